// A lightweight list of texts with comma text and name=value access: object
// names returned by external modules, name=value parameters, identifiers of
// published updates, address lists and variable names sent over the wire.
//
// The list grows in steps of GetExpandCount entries and never shrinks its
// capacity. An entry "name=value" has its name before the first "=" and its
// value after it; an entry without "=" has an empty name and value. Names and
// values are compared with CompareStrings (case-insensitive, trailing blanks
// ignored). Save and Load use the memory stream's encodings: the count as a
// 32-bit integer, then each entry as a string with a 32-bit count.
//
// Thread-safety: none; a list belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlcommon.h"

namespace cvl {

class TCVLMemoryStream;

/// The array of a strings list; entries from the count on are unused.
using TCVLStringsArray = std::vector<std::u16string>;

/// An ordered list of texts.
class TCVLStringsList : public TCVLBaseObject {
 public:
  TCVLStringsList() = default;

  /// The array (its length is the capacity; entries 0 to count − 1 are used).
  const TCVLStringsArray& GetStrings() const noexcept { return FStrings; }
  int32_t GetCount() const noexcept { return FCount; }
  int32_t GetCapacity() const noexcept { return FCapacity; }
  /// Every entry quoted with its inner double quotes doubled, separated by ",".
  std::u16string GetCommaText() const;
  /// Empties the list and adds the items of text: quoted items end at their
  /// closing quote, other items at the next comma.
  void SetCommaText(std::u16string_view text);
  /// The entries joined with CR LF between them.
  std::u16string GetText() const;

  /// Appends value.
  void Add(std::u16string_view value);
  /// Removes the entry at index (0 to count − 1).
  void Delete(int32_t index);
  /// Deletes the first entry equal to value; false when there is none.
  bool Remove(std::u16string_view value);
  /// The index of the first entry equal to value; −1 when none.
  int32_t IndexOf(std::u16string_view value) const;
  /// Empties the list; the capacity stays.
  void Clear();
  /// The name part of the entry at index.
  std::u16string GetName(int32_t index) const;
  /// The value part of the entry at index.
  std::u16string GetValueFromIndex(int32_t index) const;
  /// The value part of the first entry named name; empty when none.
  std::u16string GetValue(std::u16string_view name) const;
  /// Gives the first entry named name the value; nothing when none is named so.
  void SetValue(std::u16string_view name, std::u16string_view value);

  /// Replaces the entries with those of source.
  void Assign(const TCVLStringsList& source);
  /// Replaces the entries with those of a list of the component layer.
  void Assign(const std::vector<std::u16string>& source);
  /// Replaces the entries of a list of the component layer with these.
  void AssignTo(std::vector<std::u16string>& dest) const;

  /// Writes the count and the entries. A stream whose character set is
  /// neither ANSI nor Unicode holds no text: an error (EGeneralException)
  /// that writes nothing.
  void Save(TCVLMemoryStream& stream) const;
  /// Replaces the entries with those read; a count or length that the stream
  /// cannot hold, or a stream that holds no text, is an error
  /// (EGeneralException) and leaves the list as it was.
  void Load(TCVLMemoryStream& stream);

  // ---- Virtual operations ---------------------------------------------------

  /// The growth step of the array: 16.
  virtual int32_t GetExpandCount() const { return 16; }
  /// Equal ignoring case and trailing blanks.
  virtual bool CompareStrings(std::u16string_view s1, std::u16string_view s2) const;
  /// s as one comma-text item: quoted (inner quotes doubled) when it holds a
  /// double quote, a comma or a code unit from 0 to 32, else unchanged.
  virtual std::u16string GetCommaString(std::u16string_view s) const;
  /// The text before the first "="; empty without "=".
  virtual std::u16string ParseName(std::u16string_view s) const;
  /// The text after the first "="; empty without "=".
  virtual std::u16string ParseValue(std::u16string_view s) const;
  /// Called after Add, Delete, Clear, SetValue and Assign; does nothing here.
  virtual void StringsModified() {}

 private:
  void CheckIndex(int32_t index) const;
  /// Raises the capacity to at least capacity, rounded up to the growth step.
  void Grow(int64_t capacity);
  void Empty() noexcept;

  TCVLStringsArray FStrings;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
};

}  // namespace cvl
