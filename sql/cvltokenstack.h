// The stack of the tree walks that go without recursion: the first entries
// live in the walker's own frame, so that the walk of a tree of ordinary
// size allocates nothing (a statement's preparation walks its trees many
// times over).
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace cvl {

/// A last-in first-out stack of Inline entries in place, more on the heap.
/// T is a token pointer or a small pair of them.
template <typename T, size_t Inline = 32>
class TCVLTokenStack {
 public:
  TCVLTokenStack() = default;
  TCVLTokenStack(std::initializer_list<T> Items) {
    for (const T& item : Items) push_back(item);
  }
  TCVLTokenStack(const TCVLTokenStack&) = delete;
  TCVLTokenStack& operator=(const TCVLTokenStack&) = delete;

  bool empty() const noexcept { return FSize == 0; }
  size_t size() const noexcept { return FSize; }
  void push_back(const T& Item) {
    if (FSize < Inline)
      FInline[FSize] = Item;
    else
      FSpill.push_back(Item);
    ++FSize;
  }
  template <typename... TArgs>
  void emplace_back(TArgs&&... Args) {
    push_back(T(std::forward<TArgs>(Args)...));
  }
  T& back() noexcept { return FSize > Inline ? FSpill.back() : FInline[FSize - 1]; }
  void pop_back() noexcept {
    if (FSize > Inline) FSpill.pop_back();
    --FSize;
  }

 private:
  std::array<T, Inline> FInline{};
  std::vector<T> FSpill;
  size_t FSize = 0;
};

}  // namespace cvl
