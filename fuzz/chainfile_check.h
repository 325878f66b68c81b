// The checks that the block-chain fuzzers and their regression test run on
// one input: the BLOB file and the published-update file of the fuzz table
// (fuzz/tables_check.h), opened from the input's bytes, verified, and every
// chain read.
//
// An input is an option byte (bit 0: Unicode; bit 1: the chains hold
// compressed values or records, inflated as a compressing column's or
// table's reader does; bit 2: open in repair and repair what verify finds),
// then the file's bytes. A reader that refuses its bytes with its
// documented error (100 for a header that does not match, 601 for a damaged
// file) is a normal outcome; so is a chain that cannot be read, whatever
// its links, or that does not inflate. Any other exception, an endless walk
// (libFuzzer's timeout) or a broken promise is a failure. The promises: an
// inflate never passes its cap (tablescheck::InflateCapped); a file
// repaired by verify verifies clean after a write and a reopen; when
// its free list is empty (as normal operation leaves it), every BLOB chain
// of such a file reads whole and a value written over the first reads
// back, and a record appended to such a log reads back as its last.
//
// Header-only so that the fuzzers and the test binary share it.
// Thread-safety: each call uses its own objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/tables_check.h"
#include "tables/cvlblobfile.h"
#include "tables/cvlpublishfile.h"

namespace cvl::chaincheck {

using storagecheck::Failure;
using tablescheck::FileBytes;
using tablescheck::FilesWith;
using tablescheck::Guarded;
using tablescheck::InflateCapped;
using tablescheck::TFuzzTable;
using tablescheck::TOutcome;
using tablescheck::TResult;

inline const std::u16string kBlobFileName = u"/fuzz/T.CVLBlb";
inline const std::u16string kLogFileName = u"/fuzz/T.CVLPbl";

inline std::string Text(const TCVLMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.GetMemory()),
                     static_cast<size_t>(Stream.GetSize()));
}

inline void Fill(TCVLMemoryStream& Stream, std::string_view Bytes) {
  Stream.SetSize(0);
  if (!Bytes.empty()) Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

// The option bit of compressed chains.
inline bool Inflates(std::string_view Input) {
  return !Input.empty() && (static_cast<uint8_t>(Input[0]) & 2) != 0;
}

// With Inflate, inflates what a chain read gave; a broken promise is kept
// in Broken (the first one).
inline void InflateRead(bool Inflate, TCVLMemoryStream& Stream, std::string& Broken) {
  if (!Inflate || !Broken.empty()) return;
  TCVLMemoryStream inflated(1);
  InflateCapped(Stream, inflated, Broken);
}

// Reads every chain that starts in the file with its own version (and
// inflates it when asked); the first that cannot be read raises. The
// result is a broken promise, or empty.
inline std::string ReadEveryBlob(TCVLBlobManager& Blobs, bool Inflate) {
  TCVLMemoryStream stream(1);
  std::string broken;
  for (int32_t number = 1; number <= Blobs.GetLastNumber(); ++number) {
    TCVLBlobBlock* block = Blobs.GetBlock(number, false, 1);
    const bool start = block->GetBlockType() == TCVLChainBlock::kFirstBlock;
    const int32_t version = block->GetVersion();
    Blobs.PutBlock(block);
    if (!start) continue;
    Blobs.ReadStream(version, number, stream);
    InflateRead(Inflate, stream, broken);
  }
  return broken;
}

// Walks the log from block 1 as a reader does (inflating each record when
// asked); records is how many. The result as for ReadEveryBlob.
inline std::string ReadEveryRecord(TCVLPublishedUpdatesManager& Log, bool Inflate, int32_t& Records) {
  TCVLMemoryStream stream(1);
  std::string broken;
  Records = 0;
  for (int32_t number = 1; number <= Log.GetLastNumber(); ++Records) {
    Log.ReadStream(number, stream);
    InflateRead(Inflate, stream, broken);
  }
  return broken;
}

// Opens the file, verifies it (repairing when asked); a repaired file is
// written, opened again and must verify clean. Then promise runs on the
// open file.
template <class TManager, class Promise>
TResult CheckChainFile(const std::u16string& Name, std::string_view Input, Promise promise) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  auto files = FilesWith(Name, Input.substr(1));
  TFuzzTable table(*files, option & 1, false);
  const bool repair = (option & 4) != 0;
  if (repair) table.States.Include(TCVLObjectState::osInRepair);
  return Guarded(
      [&]() -> TResult {
        {
          TManager file(&table);
          file.Open();
          bool found = false;
          file.Verify(found, repair);
          if (!repair) return promise(file, false);
          file.Write(false);
        }
        table.States.Exclude(TCVLObjectState::osInRepair);
        TManager again(&table);
        again.Open();
        table.Messages = 0;
        bool found = false;
        again.Verify(found, false);
        if (found || table.Messages != 0) return Failure("a repaired file does not verify clean");
        return promise(again, true);
      },
      {100, 601});
}

/// The BLOB file.
inline TResult CheckBlobFile(std::string_view Input) {
  const bool inflate = Inflates(Input);
  return CheckChainFile<TCVLBlobManager>(kBlobFileName, Input, [inflate](TCVLBlobManager& Blobs, bool Clean) {
    // Blocks are never freed in normal operation: what a free list of
    // outside bytes hands out is not verified, and no promise stands on it.
    if (!Clean || Blobs.GetFreeListHead() != 0) {
      const std::string broken = ReadEveryBlob(Blobs, inflate);
      return broken.empty() ? TResult{} : Failure(broken);
    }
    try {
      const std::string broken = ReadEveryBlob(Blobs, inflate);
      if (!broken.empty()) return Failure(broken);
      // A value over the first chain, longer than a block, reads back.
      int32_t start = 0;
      for (int32_t n = 1; n <= Blobs.GetLastNumber() && start == 0; ++n) {
        TCVLBlobBlock* block = Blobs.GetBlock(n, false, 1);
        if (block->GetBlockType() == TCVLChainBlock::kFirstBlock) start = n;
        Blobs.PutBlock(block);
      }
      const std::string value(150, 'v');
      TCVLMemoryStream stream(1);
      Fill(stream, value);
      Blobs.WriteStream(9, start, stream);
      Blobs.Write(false);
      Blobs.ReadStream(9, start, stream);
      if (Text(stream) != value) return Failure("a value written over a clean chain reads back changed");
    } catch (const ECVLException& e) {
      return Failure("a clean BLOB file fails: " + UTF16ToUTF8(e.GetMessage()));
    }
    return TResult{};
  });
}

/// The published-update file.
inline TResult CheckPublishFile(std::string_view Input) {
  const bool inflate = Inflates(Input);
  return CheckChainFile<TCVLPublishedUpdatesManager>(
      kLogFileName, Input, [inflate](TCVLPublishedUpdatesManager& Log, bool Clean) {
        int32_t records = 0;
        if (!Clean || Log.GetFreeListHead() != 0) {
          const std::string broken = ReadEveryRecord(Log, inflate, records);
          return broken.empty() ? TResult{} : Failure(broken);
        }
        try {
          // Appended after whatever the log holds, a record reads back from
          // its first block.
          const int32_t first = Log.GetNextFreeNumber();
          const std::string record(100, 'r');
          TCVLMemoryStream stream(1);
          Fill(stream, record);
          Log.WriteStream(stream);
          Log.Write(false);
          int32_t number = first;
          Log.ReadStream(number, stream);
          if (Text(stream) != record || number != Log.GetLastNumber() + 1)
            return Failure("an appended record reads back changed");
        } catch (const ECVLException& e) {
          return Failure("a clean log fails: " + UTF16ToUTF8(e.GetMessage()));
        }
        return TResult{};
      });
}

// ---- Makers of valid inputs ----------------------------------------------------------------

// Fills the stream with Length bytes of Letter, compressed when asked.
inline void FillValue(TCVLMemoryStream& Stream, size_t Length, char Letter, bool Compressed) {
  Fill(Stream, std::string(Length, Letter));
  if (!Compressed || Length == 0) return;  // an empty value is stored as it is
  TCVLCompressionManager compression;
  TCVLMemoryStream packed(1);
  compression.Compress(Stream, packed);
  Fill(Stream, Text(packed));
}

// The option byte of a maker's input.
inline std::string OptionByte(int32_t CharacterSet, bool Compressed) {
  return std::string(1, static_cast<char>((CharacterSet & 1) | (Compressed ? 2 : 0)));
}

/// A BLOB file of values (one per length, versions 1, 2, …, compressed
/// when asked), the first of them rewritten with rewrite when it is not
/// empty.
inline std::string MakeBlobFile(int32_t CharacterSet, const std::vector<size_t>& Lengths,
                                std::string_view Rewrite, bool Compressed = false) {
  auto files = std::make_unique<TCVLMemoryFileManager>();
  files->Initialize();
  TFuzzTable table(*files, CharacterSet, false);
  {
    TCVLBlobManager blobs(&table);
    blobs.CreateAndOpen();
    TCVLMemoryStream stream(1);
    int32_t first = 0;
    for (size_t i = 0; i < Lengths.size(); ++i) {
      FillValue(stream, Lengths[i], static_cast<char>('a' + i), Compressed);
      int32_t start = 0;
      blobs.WriteStream(static_cast<int32_t>(i) + 1, start, stream);
      if (i == 0) first = start;
    }
    if (!Rewrite.empty() && first > 0) {
      Fill(stream, Rewrite);
      blobs.WriteStream(1, first, stream);
    }
    blobs.Write(false);
  }
  return OptionByte(CharacterSet, Compressed) + FileBytes(*files, kBlobFileName);
}

/// A published-update file of records of the lengths (compressed when
/// asked), with a time stamp.
inline std::string MakePublishFile(int32_t CharacterSet, const std::vector<size_t>& Lengths,
                                   bool Compressed = false) {
  auto files = std::make_unique<TCVLMemoryFileManager>();
  files->Initialize();
  TFuzzTable table(*files, CharacterSet, false);
  {
    TCVLPublishedUpdatesManager log(&table);
    log.CreateAndOpen();
    TCVLMemoryStream stream(1);
    for (size_t i = 0; i < Lengths.size(); ++i) {
      FillValue(stream, Lengths[i], static_cast<char>('p' + i), Compressed);
      log.WriteStream(stream);
    }
    log.SetLastTimeStamp(int64_t{1} << 40);
    log.Write(false);
  }
  return OptionByte(CharacterSet, Compressed) + FileBytes(*files, kLogFileName);
}

}  // namespace cvl::chaincheck
