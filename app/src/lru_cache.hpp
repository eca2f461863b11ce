// A map of fixed capacity that drops its least recently used entry to make room.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnwick {

template <class Key, class Value, class Hash = std::hash<Key>>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Finds the entry and makes it the most recently used.
  Value* get(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }

  // Finds the entry without changing the order.
  const Value* peek(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }

  // Stores the value as the most recently used entry. An equal key's old value is returned;
  // a new key at capacity first evicts the least recently used entry.
  std::optional<Value> put(Key key, Value value) {
    if (auto it = index_.find(key); it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return std::exchange(it->second->second, std::move(value));
    }
    if (order_.size() >= capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(std::move(key), std::move(value));
    index_.emplace(order_.front().first, order_.begin());
    return std::nullopt;
  }

  std::optional<Value> pop(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    Value value = std::move(it->second->second);
    order_.erase(it->second);
    index_.erase(it);
    return value;
  }

  // Keys from the most to the least recently used.
  std::vector<Key> keys() const {
    std::vector<Key> out;
    out.reserve(order_.size());
    for (const auto& entry : order_) out.push_back(entry.first);
    return out;
  }

  template <class Pred>
  std::vector<Key> keys_where(Pred pred) const {
    std::vector<Key> out;
    for (const auto& entry : order_)
      if (pred(entry.first)) out.push_back(entry.first);
    return out;
  }

  std::size_t size() const noexcept { return order_.size(); }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return order_.empty(); }

 private:
  using Entry = std::pair<Key, Value>;
  std::size_t capacity_;
  std::list<Entry> order_;
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace tarnwick
