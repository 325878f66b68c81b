// The stack of the tree walks that go without recursion: the first entries
// live in the walker's own frame, so that the walk of a tree of ordinary
// size allocates nothing (a statement's preparation walks its trees many
// times over). Beside it the list of a node's members that a preparation
// gathers again and again (a query's FROM tables, a table's joins), its
// first entries in place too.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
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
      ::new (static_cast<void*>(&FInline.Items[FSize])) T(Item);
    else
      FSpill.push_back(Item);
    ++FSize;
  }
  template <typename... TArgs>
  void emplace_back(TArgs&&... Args) {
    push_back(T(std::forward<TArgs>(Args)...));
  }
  T& back() noexcept { return FSize > Inline ? FSpill.back() : FInline.Items[FSize - 1]; }
  void pop_back() noexcept {
    if (FSize > Inline) FSpill.pop_back();
    --FSize;
  }

 private:
  static_assert(std::is_trivially_destructible_v<T>, "an entry is dropped without its destructor");
  // The room is not cleared when the stack is made: an entry is made in
  // place when pushed, and only those below FSize are read (a walk over a
  // few tokens would clear the whole room first otherwise).
  union TRoom {
    TRoom() noexcept {}
    T Items[Inline];
  } FInline;
  std::vector<T> FSpill;
  size_t FSize = 0;
};

/// A list that grows at its end: Inline entries in place, all of them on
/// the heap once more come. Read as an array (iterators are pointers).
template <typename T, size_t Inline = 8>
class TCVLTokenList {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;
  using const_reverse_iterator = std::reverse_iterator<const T*>;

  TCVLTokenList() = default;
  TCVLTokenList(const TCVLTokenList& Other) { *this = Other; }
  TCVLTokenList& operator=(const TCVLTokenList& Other) {
    if (this == &Other) return *this;
    FInline = Other.FInline;
    FHeap = Other.FHeap;
    FSize = Other.FSize;
    return *this;
  }

  bool empty() const noexcept { return FSize == 0; }
  size_t size() const noexcept { return FSize; }
  void push_back(const T& Item) {
    if (FHeap.empty() && FSize < Inline) {
      FInline[FSize] = Item;
    } else {
      if (FHeap.empty()) FHeap.assign(FInline.begin(), FInline.end());
      FHeap.push_back(Item);
    }
    ++FSize;
  }
  T* data() noexcept { return FHeap.empty() ? FInline.data() : FHeap.data(); }
  const T* data() const noexcept { return FHeap.empty() ? FInline.data() : FHeap.data(); }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + FSize; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + FSize; }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  T& operator[](size_t Index) noexcept { return data()[Index]; }
  const T& operator[](size_t Index) const noexcept { return data()[Index]; }
  const T& front() const noexcept { return data()[0]; }
  const T& back() const noexcept { return data()[FSize - 1]; }

 private:
  std::array<T, Inline> FInline{};
  std::vector<T> FHeap;  ///< every entry once more than Inline came
  size_t FSize = 0;
};

}  // namespace cvl
