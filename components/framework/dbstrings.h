// A list of texts: the SQL text of a query or a script, an execution plan,
// and the names that components list (tables, databases, sessions …).
//
// Text joins the lines with line feeds; SetText splits at CR LF, CR or LF (a
// break at the very end adds no empty line). OnChange runs after every
// change, or once at the outermost EndUpdate when something changed inside
// the bracket. Names are found case-insensitively (IndexOf).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cvl::db {

class TStrings {
 public:
  TStrings() = default;
  /// Copies the lines, not the handler.
  TStrings(const TStrings& other) : FItems(other.FItems) {}
  TStrings& operator=(const TStrings& other);

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  const std::u16string& Strings(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
  const std::u16string& operator[](int32_t index) const { return Strings(index); }
  void SetStrings(int32_t index, const std::u16string& value);
  const std::vector<std::u16string>& Items() const noexcept { return FItems; }

  /// Appends value; its index.
  int32_t Add(const std::u16string& value);
  void Insert(int32_t index, const std::u16string& value);
  void Delete(int32_t index);
  void Clear();
  /// The index of the first line equal to value ignoring case, or -1.
  int32_t IndexOf(std::u16string_view value) const;

  std::u16string Text() const;
  void SetText(std::u16string_view text);
  /// Takes the lines of source.
  void Assign(const TStrings& source) { *this = source; }

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  std::function<void()> OnChange;

 private:
  void Changed();

  std::vector<std::u16string> FItems;
  int32_t FUpdateCount = 0;
  bool FChanged = false;
};

}  // namespace cvl::db
