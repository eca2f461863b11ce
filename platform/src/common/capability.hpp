// The capability check: which framework operations the pages may call. Host commands are not
// checked; framework and plugin operations run only when the capability lists their key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform {

class Capability {
 public:
  Capability() = default;
  explicit Capability(const std::vector<std::string>& keys);

  // Framework operations are named facility.operation after one of the framework's own
  // facilities or plugins; any other name, a dotted one included, is the host's to answer.
  static bool is_operation(std::string_view name);
  // Nothing when the capability lists `key`, else the refusal text.
  std::optional<std::string> refusal(std::string_view key) const;

 private:
  std::unordered_set<std::string> keys_;
};

}  // namespace platform
