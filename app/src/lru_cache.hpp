// A map of fixed capacity that drops its least recently used entry to make room.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnwick {

// Entries live in a slot array linked from the most to the least recently used; a hash index
// maps each key to its slot.
template <class Key, class Value, class Hash = std::hash<Key>>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Finds the entry and makes it the most recently used.
  Value* get(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    move_to_front(it->second);
    return &slots_[it->second].value;
  }

  // Finds the entry without changing the order.
  const Value* peek(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &slots_[it->second].value;
  }

  // Stores the value as the most recently used entry. An equal key's old value is returned;
  // a new key at capacity first evicts the least recently used entry.
  std::optional<Value> put(Key key, Value value) {
    if (auto it = index_.find(key); it != index_.end()) {
      move_to_front(it->second);
      return std::exchange(slots_[it->second].value, std::move(value));
    }
    std::size_t slot;
    if (index_.size() >= capacity_) {
      slot = tail_;
      unlink(slot);
      index_.erase(slots_[slot].key);
      slots_[slot].key = std::move(key);
      slots_[slot].value = std::move(value);
    } else if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
      slots_[slot].key = std::move(key);
      slots_[slot].value = std::move(value);
    } else {
      slot = slots_.size();
      slots_.push_back(Slot{std::move(key), std::move(value), kNone, kNone});
    }
    link_front(slot);
    index_.emplace(slots_[slot].key, slot);
    return std::nullopt;
  }

  std::optional<Value> pop(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    std::size_t slot = it->second;
    index_.erase(it);
    unlink(slot);
    Value value = std::exchange(slots_[slot].value, Value{});
    slots_[slot].key = Key{};
    free_.push_back(slot);
    return value;
  }

  // Keys from the most to the least recently used that satisfy `pred`.
  template <class Pred>
  std::vector<Key> keys_where(Pred pred) const {
    std::vector<Key> out;
    for (std::size_t s = head_; s != kNone; s = slots_[s].next)
      if (pred(slots_[s].key)) out.push_back(slots_[s].key);
    return out;
  }

  std::vector<Key> keys() const {
    return keys_where([](const Key&) { return true; });
  }

  std::size_t size() const noexcept { return index_.size(); }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return index_.empty(); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Slot {
    Key key;
    Value value;
    std::size_t prev;
    std::size_t next;
  };

  void unlink(std::size_t s) {
    Slot& n = slots_[s];
    if (n.prev != kNone) slots_[n.prev].next = n.next; else head_ = n.next;
    if (n.next != kNone) slots_[n.next].prev = n.prev; else tail_ = n.prev;
    n.prev = n.next = kNone;
  }

  void link_front(std::size_t s) {
    slots_[s].prev = kNone;
    slots_[s].next = head_;
    if (head_ != kNone) slots_[head_].prev = s; else tail_ = s;
    head_ = s;
  }

  void move_to_front(std::size_t s) {
    if (head_ == s) return;
    unlink(s);
    link_front(s);
  }

  std::size_t capacity_;
  std::vector<Slot> slots_;
  std::vector<std::size_t> free_;
  std::size_t head_ = kNone;
  std::size_t tail_ = kNone;
  std::unordered_map<Key, std::size_t, Hash> index_;
};

}  // namespace tarnwick
