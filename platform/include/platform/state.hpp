// The application's state registry: one shared value per type, reachable from any thread.
#pragma once

#include <memory>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace platform {

class StateRegistry {
 public:
  // Registers `value` as the one value of type T. When one is already there, nothing changes and
  // the result is false.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }

  // The registered value of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace platform
