// The check that the update-stream fuzzer and its regression test run on
// one input: the sized items of published-update records as a table reads
// them from a cached-updates stream or an update file, and each record
// taken apart field by field (tables/internal/cvlupdaterecord.h).
//
// An input is an option byte (bit 0: Unicode texts; bit 1: the items are
// compressed), a 32-bit total of the items' bytes, then the items. A reader
// that refuses its bytes (an item or record that its bytes cannot hold, or
// compressed bytes that do not inflate or inflate past the cap: 1201) is a
// normal outcome. Any other exception, or a broken promise, is a failure.
// The promises: no reader moves past the end of what it reads; compressed
// items inflate as the table's load does, and never past the cap
// (tablescheck::InflateCapped); the fields read from a record's front,
// written again, read back the same; the items read take exactly the total.
//
// Header-only so that the fuzzer and the test binary share it.
// Thread-safety: each call uses its own objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlstream.h"
#include "fuzz/storage_check.h"
#include "fuzz/tables_check.h"
#include "storage/cvlcompressmgr.h"
#include "tables/internal/cvlupdaterecord.h"

namespace cvl::updatecheck {

using storagecheck::Failure;
using storagecheck::Guarded;
using storagecheck::TOutcome;
using storagecheck::TResult;

inline constexpr int32_t kDecompressError = 1201;

/// What a writer writes in front of a record's entries.
inline std::string HeaderBytes(int32_t CharacterSet, const updaterecord::THeader& Header) {
  TCVLMemoryStream stream(CharacterSet);
  stream.WriteInteger(static_cast<int32_t>(Header.PublishIDs.size()));
  for (const std::u16string& id : Header.PublishIDs) stream.WriteString(id, 0, false, 0);
  stream.WriteInteger(Header.Operation);
  stream.WriteLargeInt(Header.TimeStamp);
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<size_t>(stream.GetSize()));
}

// Takes one record apart; false when its bytes cannot hold it.
inline bool ReadRecord(TCVLMemoryStream& Record, std::string& Broken) {
  updaterecord::THeader header;
  Record.SetPosition(0);
  if (!updaterecord::ReadHeader(Record, header)) return false;
  const int32_t end = Record.GetPosition32();
  if (end > Record.GetSize()) {
    Broken = "the header reader moved past the record";
    return false;
  }
  // Written again and read back, the header gives the same fields (a text
  // that is not valid in its character set is read as its replacement).
  const std::string again = HeaderBytes(Record.GetCharacterSet(), header);
  TCVLMemoryStream written(Record.GetCharacterSet());
  written.Write(again.data(), static_cast<int32_t>(again.size()));
  written.SetPosition(0);
  updaterecord::THeader reread;
  if (!updaterecord::ReadHeader(written, reread) || written.GetAvailable() != 0 ||
      reread.PublishIDs != header.PublishIDs || reread.Operation != header.Operation ||
      reread.TimeStamp != header.TimeStamp) {
    Broken = "a header written again reads back otherwise";
    return false;
  }
  if (!updaterecord::SkipEntries(Record)) return false;
  if (header.Operation == updaterecord::kUpdate && !updaterecord::SkipEntries(Record)) return false;
  if (Record.GetPosition() > Record.GetSize()) {
    Broken = "the entry reader moved past the record";
    return false;
  }
  return true;
}

inline TResult CheckUpdateStream(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  const int32_t characterSet = (option & 1) != 0 ? kCharacterSetUnicode : 0;
  const bool compressed = (option & 2) != 0;
  return Guarded(
      [&]() -> TResult {
        TCVLMemoryStream source(-1);
        if (Input.size() > 1) source.Write(Input.data() + 1, static_cast<int32_t>(Input.size() - 1));
        source.SetPosition(0);
        int32_t total = 0;
        if (source.ReadInteger(total) != 4 || total < 0) return {TOutcome::Refused, "no total"};
        TCVLMemoryStream item(-1);
        TCVLMemoryStream record(characterSet);
        int64_t consumed = 0;
        while (consumed < total) {
          if (!updaterecord::ReadItem(source, total - consumed, item)) return {TOutcome::Refused, "an item"};
          consumed += item.GetSize() + 4;
          if (consumed > total) return Failure("an item beyond the total was read");
          if (compressed) {
            std::string broken;
            const bool inflated = tablescheck::InflateCapped(item, record, broken);
            if (!broken.empty()) return Failure(broken);
            if (!inflated) return {TOutcome::Refused, "an item that does not inflate"};
          } else {
            record.SetSize(0);
            item.SaveToStream(record, 0);
          }
          std::string broken;
          if (!ReadRecord(record, broken)) {
            if (!broken.empty()) return Failure(broken);
            return {TOutcome::Refused, "a record"};
          }
        }
        if (consumed != total) return Failure("the items do not take the total");
        return TResult{};
      },
      kDecompressError);
}

// ---- Makers of valid inputs ----------------------------------------------------------------

/// One record: the header, then (for an update and a delete) one key entry
/// and (for an insert and an update) an integer and a text entry.
inline std::string MakeRecord(int32_t CharacterSet, int32_t Operation, int64_t TimeStamp,
                              const std::vector<std::u16string>& PublishIDs) {
  updaterecord::THeader header;
  header.PublishIDs = PublishIDs;
  header.Operation = Operation;
  header.TimeStamp = TimeStamp;
  TCVLMemoryStream stream(CharacterSet);
  const std::string front = HeaderBytes(CharacterSet, header);
  stream.Write(front.data(), static_cast<int32_t>(front.size()));
  if (Operation != updaterecord::kInsert) {
    stream.WriteInteger(1);
    stream.WriteString(u"ID", 0, false, 0);
    stream.WriteInteger(kTypeInteger);
    stream.WriteInteger(0);
    stream.WriteByte(0);
    stream.WriteInteger(7);
  }
  if (Operation != updaterecord::kDelete) {
    stream.WriteInteger(2);
    stream.WriteString(u"Count", 0, false, 0);
    stream.WriteInteger(kTypeInteger);
    stream.WriteInteger(0);
    stream.WriteByte(1);
    stream.WriteString(u"Name", 0, false, 0);
    stream.WriteInteger(kTypeChar);
    stream.WriteInteger(0);
    stream.WriteByte(0);
    stream.WriteString(u"Ada", 0, false, 0);
  }
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<size_t>(stream.GetSize()));
}

/// An input of the records as items, compressed when asked.
inline std::string MakeUpdateStream(int32_t CharacterSet, bool Compressed,
                                    const std::vector<std::string>& Records) {
  TCVLCompressionManager compression;
  std::string items;
  for (const std::string& record : Records) {
    std::string bytes = record;
    if (Compressed) {
      TCVLMemoryStream in(-1);
      TCVLMemoryStream out(-1);
      in.Write(record.data(), static_cast<int32_t>(record.size()));
      in.SetPosition(0);
      compression.Compress(in, out);
      bytes.assign(reinterpret_cast<const char*>(out.GetMemory()), static_cast<size_t>(out.GetSize()));
    }
    TCVLMemoryStream size(-1);
    size.WriteInteger(static_cast<int32_t>(bytes.size()));
    items += std::string(reinterpret_cast<const char*>(size.GetMemory()), 4) + bytes;
  }
  TCVLMemoryStream front(-1);
  front.WriteByte(
      static_cast<uint8_t>((CharacterSet == kCharacterSetUnicode ? 1 : 0) | (Compressed ? 2 : 0)));
  front.WriteInteger(static_cast<int32_t>(items.size()));
  return std::string(reinterpret_cast<const char*>(front.GetMemory()), 5) + items;
}

}  // namespace cvl::updatecheck
