/*
 * Exercises LruCache of a fixed capacity: a put past capacity drops the least recently used key,
 * get promotes a key while peek does not, a put on an existing key returns its old value and
 * promotes it, and pop removes one key without reordering the rest.
 */
#include "lru_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(LruCache, EvictsTheLeastRecentlyUsedAndLookupsProtect) {
  LruCache<int, std::string> cache(3);
  cache.put(1, "a");
  cache.put(2, "b");
  cache.put(3, "c");
  ASSERT_NE(cache.get(1), nullptr);  // 2 is now the oldest
  cache.put(4, "d");
  EXPECT_EQ(cache.get(2), nullptr);
  // keys() runs newest first: 4 was just put, 1 was promoted by the get, and 3 is the oldest left.
  EXPECT_EQ(cache.keys(), (std::vector<int>{4, 1, 3}));
  EXPECT_EQ(cache.size(), 3u);
}

TEST(LruCache, ReplacingAKeyReturnsTheOldValueAndPromotes) {
  LruCache<int, std::string> cache(2);
  cache.put(1, "a");
  cache.put(2, "b");
  EXPECT_EQ(cache.put(1, "a2"), "a");
  cache.put(3, "c");  // evicts 2, not the refreshed 1
  EXPECT_EQ(cache.peek(2), nullptr);
  const std::string* refreshed = cache.peek(1);
  ASSERT_NE(refreshed, nullptr);
  EXPECT_EQ(*refreshed, "a2");
}

TEST(LruCache, PopRemovesWithoutDisturbingOrder) {
  LruCache<int, std::string> cache(3);
  cache.put(1, "a");
  cache.put(2, "b");
  cache.put(3, "c");
  EXPECT_EQ(cache.pop(2), "b");
  EXPECT_EQ(cache.pop(2), std::nullopt);
  // With 2 gone, 3 and 1 keep their order, newest first.
  EXPECT_EQ(cache.keys(), (std::vector<int>{3, 1}));
  cache.put(4, "d");
  cache.put(5, "e");  // 1 is the oldest left
  EXPECT_EQ(cache.keys(), (std::vector<int>{5, 4, 3}));
}

}  // namespace
}  // namespace tarnwick
