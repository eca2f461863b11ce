// Scope lists as shared, reference-counted chains: each node is one pushed scope. The HTML
// writer compares nodes by identity, so two neighbouring tokens with equal scope names but
// from different rule matches still get spans of their own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "highlight/grammar_internal.hpp"

namespace glyphite::highlight {

class ScopePool;

struct ScopeNode {
  ScopeNode* parent = nullptr;
  const ScopeName* scope = nullptr;
  ScopePool* pool = nullptr;
  std::uint32_t refs = 0;
  std::uint32_t depth = 0;  // the root scope has depth 0
};

class ScopePool {
 public:
  ScopePool() = default;
  ScopePool(const ScopePool&) = delete;
  ScopePool& operator=(const ScopePool&) = delete;
  ~ScopePool() {
    for (ScopeNode* block : blocks_) delete[] block;
  }

  ScopeNode* make(ScopeNode* parent, const ScopeName* scope) {
    if (free_.empty()) grow();
    ScopeNode* node = free_.back();
    free_.pop_back();
    node->parent = parent;
    node->scope = scope;
    node->pool = this;
    node->refs = 0;
    node->depth = parent ? parent->depth + 1 : 0;
    if (parent) ++parent->refs;
    return node;
  }

  void release(ScopeNode* node) {
    while (node && --node->refs == 0) {
      ScopeNode* parent = node->parent;
      free_.push_back(node);
      node = parent;
    }
  }

 private:
  void grow() {
    constexpr std::size_t kBlock = 1024;
    auto* block = new ScopeNode[kBlock];
    blocks_.push_back(block);
    for (std::size_t i = kBlock; i-- > 0;) free_.push_back(&block[i]);
  }

  std::vector<ScopeNode*> blocks_;
  std::vector<ScopeNode*> free_;
};

// An owning handle on a node.
class ScopeRef {
 public:
  ScopeRef() = default;
  explicit ScopeRef(ScopeNode* node) : node_(node) {
    if (node_) ++node_->refs;
  }
  ScopeRef(const ScopeRef& other) : ScopeRef(other.node_) {}
  ScopeRef(ScopeRef&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  ScopeRef& operator=(ScopeRef other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~ScopeRef() {
    if (node_) node_->pool->release(node_);
  }

  ScopeNode* get() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  ScopeNode* node_ = nullptr;
};

}  // namespace glyphite::highlight
