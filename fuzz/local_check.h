// The check that the store file header fuzzer and its regression test run
// on one input: the header reader of the store listings
// (local/cvllocalstoremgr.h), which reads the header of a backup or update
// file into a listing entry.
//
// An input is an option byte (bit 0: ANSI texts, else Unicode; bit 1: an
// update file, else a backup file), then the file's bytes. The reader
// answers whether it could read the header; a header it cannot read is a
// normal outcome ("refused"). Any exception is a failure, and so is a
// broken promise: an entry never holds more than 4096 tables, every table
// text read is a name, a tab and a size, and the load's reader of an update
// header answers only entries whose items lie inside the file.
// A backup file also goes through the restore's reader (ReadBackupHeader),
// which promises that the catalog image lies inside the header and that
// every entry it keeps has a size of 0 or more and an image that starts
// between the end of the header and the end of the file.
//
// Header-only so that the fuzzer and the test binary share it; the maker at
// the end writes the valid files the seeds are made of.
// Thread-safety: each call uses its own objects.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvldigest.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "fuzz/storage_check.h"
#include "local/cvllocalstoremgr.h"

namespace cvl::localcheck {

using storagecheck::Failure;
using storagecheck::Guarded;
using storagecheck::OutcomeName;
using storagecheck::TOutcome;
using storagecheck::TResult;

/// The signature the fuzzed files are signed with.
inline const TCVLDigest& FuzzSignature() {
  struct TSignature : TCVLDigest {
    TSignature() { SetAsString(u"Store file signature"); }
  };
  static const TSignature digest;
  return digest;
}

/// The restore's reading of a backup file's header: a failure when it
/// keeps something that the file does not hold.
inline TResult CheckRestoreHeader(TCVLMemoryStream& File, int32_t CharacterSet) {
  File.SetPosition(0);
  int32_t length = 0;
  if (File.ReadInteger(length) != 4 || length < TCVLDigest::kDigestSize || length > File.GetSize() - 4)
    return {TOutcome::Refused, "header length"};
  TCVLMemoryStream header(CharacterSet);
  header.SetSize(length);
  header.SetPosition(0);
  header.CopyFromStream(File, length);
  header.SetPosition(TCVLDigest::kDigestSize);
  TCVLBackupContents contents;
  const int64_t imagesStart = 4 + static_cast<int64_t>(length);
  if (!ReadBackupHeader(header, imagesStart, File.GetSize(), contents)) return {TOutcome::Refused, "restore"};
  if (contents.CatalogSize < 0 || contents.CatalogStart + static_cast<int64_t>(contents.CatalogSize) > length)
    return Failure("the catalog image lies outside the header");
  if (contents.Tables.size() > static_cast<size_t>(kMaxBackupTables)) return Failure("too many entries kept");
  for (const TCVLBackupTableEntry& entry : contents.Tables)
    if (entry.Size < 0 || entry.Offset < imagesStart || entry.Offset > File.GetSize())
      return Failure("an entry's image lies outside the file");
  return {};
}

/// The update header's reader of the load: it reads no more than the
/// listing's reader does, and every entry it answers has its items between
/// the header's end and the file's end.
inline TResult CheckUpdateEntries(TCVLMemoryStream& File, int32_t CharacterSet, bool ListingRead) {
  TCVLStoreFile fields;
  std::vector<TCVLUpdateTableEntry> entries;
  const TCVLHeaderRead read = ReadUpdateFileHeader(File, CharacterSet, FuzzSignature(), fields, entries);
  if (read != TCVLHeaderRead::hrRead) {
    if (!entries.empty()) return Failure("a refused update header answered entries");
    return {TOutcome::Refused, "update header not read"};
  }
  if (!ListingRead) return Failure("the load read an update header that the listing refused");
  File.SetPosition(0);
  int32_t headerLength = 0;
  File.ReadInteger(headerLength);
  for (const TCVLUpdateTableEntry& entry : entries) {
    if (entry.Size < 0) return Failure("an entry with a negative size");
    if (entry.Size > 0 &&
        (entry.Offset < 4 + static_cast<int64_t>(headerLength) || entry.Offset + entry.Size > File.GetSize()))
      return Failure("an entry's items outside the file's items");
  }
  return {};
}

inline TResult CheckStoreFileHeader(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  const int32_t characterSet = (option & 1) != 0 ? 0 : 1;
  const bool update = (option & 2) != 0;
  return Guarded(
      [&]() -> TResult {
        TCVLMemoryStream file(-1);
        const std::string_view bytes = Input.substr(1);
        file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (!update) {
          const TResult restore = CheckRestoreHeader(file, characterSet);
          if (restore.Outcome == TOutcome::Failed) return restore;
        }
        TCVLStoreFile entry;
        const bool read = LoadStoreFileHeader(file, characterSet, FuzzSignature(), update, entry);
        if (entry.GetNumTables() > kMaxBackupTables)
          return Failure("an entry holds " + std::to_string(entry.GetNumTables()) + " tables");
        if (update) {
          const TResult entries = CheckUpdateEntries(file, characterSet, read);
          if (entries.Outcome == TOutcome::Failed) return entries;
        }
        if (!read) return {TOutcome::Refused, "header not read"};
        for (int32_t i = 0; i < entry.GetNumTables(); ++i)
          if (entry.GetTable(i).find(u'\t') == std::u16string::npos)
            return Failure("a table text without a tab");
        return {};
      },
      {});
}

// ---- The maker of the seeds ----------------------------------------------------------------

/// What a made header holds.
struct THeaderSpec {
  bool Update = false;
  int32_t Tables = 2;
  bool Catalog = true;
  bool ForeignSignature = false;
};

/// The bytes of a backup or update file signed with Signature: the header
/// length, the header and Tail (standing for the images).
inline std::string MakeStoreFile(const TCVLDigest& Signature, int32_t CharacterSet, const THeaderSpec& Spec,
                                 const std::string& Tail = "IMAGES") {
  TCVLMemoryStream header(CharacterSet);
  TCVLDigest digest;
  if (Spec.ForeignSignature) {
    digest.SetAsString(u"another signature");
  } else {
    digest.Assign(Signature);
  }
  digest.Save(header);
  for (const char16_t* text : {u"Nightly", u"Main", u"Data"}) header.WriteString(text, 0, false, 0);
  header.WriteLargeInt(123456789);
  header.WriteString(u"Administrator", 0, false, 0);
  header.WriteInteger(6);
  if (!Spec.Update) {
    header.WriteBoolean(Spec.Catalog);
    header.WriteInteger(Spec.Catalog ? 12 : 0);
    if (Spec.Catalog) {
      header.WriteCurrency(Currency::FromRaw(20500));
      header.WriteInteger(7);
    }
  }
  header.WriteInteger(Spec.Tables);
  for (int32_t i = 0; i < Spec.Tables; ++i) {
    header.WriteString(u"T" + IntToString(i), 0, false, 0);
    if (!Spec.Update) header.WriteLongWord(77);
    header.WriteLargeInt(1000);
    header.WriteLargeInt(100 + i);
  }
  const auto length = static_cast<int32_t>(header.GetSize());
  std::string bytes(4 + static_cast<size_t>(length), '\0');
  std::memcpy(bytes.data(), &length, 4);
  std::memcpy(bytes.data() + 4, header.GetMemory(), static_cast<size_t>(length));
  return bytes + Tail;
}

/// A fuzzer input: the option byte, then the file.
inline std::string MakeStoreFileInput(int32_t CharacterSet, const THeaderSpec& Spec) {
  const char option = static_cast<char>((CharacterSet == 0 ? 1 : 0) | (Spec.Update ? 2 : 0));
  return std::string(1, option) + MakeStoreFile(FuzzSignature(), CharacterSet, Spec);
}

}  // namespace cvl::localcheck
