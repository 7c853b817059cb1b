// A list kept as a sequence of blocks, each a std::vector of its own: a
// scan hands every file's nodes and edges over as they are, so the graph's
// lists are never laid out again. Read like one list, in block order.
#pragma once

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel::scanweave {

template <class T>
class BlockList {
 public:
  using Block = std::vector<T>;
  using value_type = T;

  template <bool Const>
  class Iterator {
    using Blocks = std::conditional_t<Const, const std::vector<Block>, std::vector<Block>>;
    using Item = std::conditional_t<Const, const T, T>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = Item*;
    using reference = Item&;

    Iterator() = default;
    // The start of block `b` of `blocks`, or the end when there is none.
    Iterator(Blocks* blocks, std::size_t b) : blocks_(blocks), block_(b) { settle(); }
    // A mutable iterator converts to a constant one.
    operator Iterator<true>() const requires(!Const) {
      Iterator<true> it;
      it.blocks_ = blocks_;
      it.block_ = block_;
      it.at_ = at_;
      it.last_ = last_;
      return it;
    }

    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    Iterator& operator++() {
      if (++at_ == last_) {
        ++block_;
        settle();
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    // The end is the one iterator without an item.
    bool operator==(const Iterator& o) const { return at_ == o.at_; }

   private:
    friend class BlockList;
    friend class Iterator<!Const>;
    // Points at the first item of block `block_`, or of the next block
    // that has one; at nothing past the last.
    void settle() {
      at_ = last_ = nullptr;
      for (; blocks_ && block_ < blocks_->size(); ++block_) {
        auto& b = (*blocks_)[block_];
        if (!b.empty()) {
          at_ = b.data();
          last_ = b.data() + b.size();
          return;
        }
      }
    }
    Blocks* blocks_ = nullptr;
    std::size_t block_ = 0;
    Item* at_ = nullptr;
    Item* last_ = nullptr;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  BlockList() = default;
  // One block holding `items`.
  BlockList(std::vector<T>&& items) { append(std::move(items)); }  // NOLINT: a list converts
  BlockList& operator=(std::vector<T>&& items) {
    clear();
    append(std::move(items));
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  iterator begin() { return iterator(&blocks_, 0); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(&blocks_, 0); }
  const_iterator end() const { return const_iterator(); }

  // Item `i` in list order; linear in the number of blocks, for the odd
  // look-up (iterate, or go block by block, to read them all). Throws
  // std::out_of_range past the end.
  const T& operator[](std::size_t i) const { return const_cast<BlockList&>(*this)[i]; }
  T& operator[](std::size_t i) {
    for (Block& b : blocks_) {
      if (i < b.size()) return b[i];
      i -= b.size();
    }
    throw std::out_of_range("BlockList index past the end");
  }

  // Takes `block` over as the last block; an empty one adds nothing.
  void append(Block&& block) {
    if (block.empty()) return;
    size_ += block.size();
    blocks_.push_back(std::move(block));
  }
  // Appends one item to the last block (a first block when there is none).
  void push_back(T item) {
    if (blocks_.empty()) blocks_.emplace_back();
    blocks_.back().push_back(std::move(item));
    ++size_;
  }
  void clear() {
    blocks_.clear();
    size_ = 0;
  }

  std::size_t block_count() const { return blocks_.size(); }
  // Block `b`, in list order: never empty. Its items may be changed
  // through `block_items`, its length only through edit_blocks.
  const Block& block(std::size_t b) const { return blocks_[b]; }
  T* block_items(std::size_t b) { return blocks_[b].data(); }

  // Lets `fn(std::vector<Block>&)` change the blocks, their lengths
  // included; blocks it leaves empty are dropped.
  template <class Fn>
  void edit_blocks(Fn fn) {
    fn(blocks_);
    std::size_t kept = 0;
    size_ = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      if (blocks_[b].empty()) continue;
      size_ += blocks_[b].size();
      if (kept != b) blocks_[kept] = std::move(blocks_[b]);
      ++kept;
    }
    blocks_.resize(kept);
  }

  // The items as one list, the blocks let go on the way.
  std::vector<T> take_all() && {
    if (blocks_.size() == 1) {
      std::vector<T> out = std::move(blocks_.front());
      clear();
      return out;
    }
    std::vector<T> out;
    out.reserve(size_);
    for (Block& b : blocks_) {
      for (T& item : b) out.push_back(std::move(item));
      b = Block();
    }
    clear();
    return out;
  }

 private:
  std::vector<Block> blocks_;  // none empty
  std::size_t size_ = 0;
};

}  // namespace quorvel::scanweave
