// The published-update record as bytes: the readers of its fields and of
// the sized items that carry records in update files and cached-updates
// streams. Record bytes come from other databases' files, so every reader
// checks a count or size against the bytes left before it trusts it, and
// answers false when the bytes cannot hold what they claim.
//
// Format: docs/formats/update-record.md.
//
// Thread-safety: none; each call works on its caller's streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvl {

class TCVLMemoryStream;
class TCVLStream;

namespace updaterecord {

/// Record operations.
inline constexpr int32_t kInsert = 1;
inline constexpr int32_t kUpdate = 2;
inline constexpr int32_t kDelete = 3;

/// The fewest bytes of a text (its count) and of an entry (an empty name,
/// the data type, the subtype and a null flag).
inline constexpr int32_t kMinTextSize = 4;
inline constexpr int32_t kMinEntrySize = kMinTextSize + 4 + 4 + 1;

/// The fields in front of the entries.
struct THeader {
  std::vector<std::u16string> PublishIDs;
  int32_t Operation = 0;
  int64_t TimeStamp = 0;
};

/// The head of one entry; its saved value follows.
struct TEntryHead {
  std::u16string Name;
  int32_t DataType = 0;
  int32_t SubType = 0;
};

/// Reads the publish IDs, the operation (1 to 3) and the time stamp from the
/// stream's position.
bool ReadHeader(TCVLMemoryStream& Stream, THeader& Header);
/// Reads an entry count that the bytes left can hold.
bool ReadEntryCount(TCVLMemoryStream& Stream, int32_t& Count);
bool ReadEntryHead(TCVLMemoryStream& Stream, TEntryHead& Head);
/// Whether the bytes left hold a whole value saved for DataType (its null
/// flag, then its datum: a count the bytes hold for the counted types);
/// false for an unknown data type. The position stays.
bool ValueFits(TCVLMemoryStream& Stream, int32_t DataType);
/// Reads past a value saved for DataType; false when it does not fit.
bool SkipValue(TCVLMemoryStream& Stream, int32_t DataType);
/// Reads past the entries of one list (count, then each entry).
bool SkipEntries(TCVLMemoryStream& Stream);
/// Reads one item (a size, then that many bytes) from Source into Record
/// (from its start, positioned at 0). The item may take at most Limit bytes
/// with its size; the source's bytes left bound it too. False when the size
/// is negative or beyond either bound, or the source ends early.
bool ReadItem(TCVLStream& Source, int64_t Limit, TCVLMemoryStream& Record);

}  // namespace updaterecord
}  // namespace cvl
