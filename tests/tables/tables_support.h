// Helpers of the table storage tests: a table that owns its files the way
// a table manager does (definition, session settings, logs, progress, the
// redo journal), with a column list of a row ID, a text and an identity
// column.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcolumns.h"
#include "foundation/cvlendian.h"
#include "foundation/cvltype.h"
#include "fuzz/standin_table.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlosfilemgr.h"
#include "tables/cvlredojournal.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablefile.h"
#include "tests/storage/row_support.h"
#include "tests/storage/storage_support.h"

namespace cvl::test {

/// A table as its files see it; it keeps what is logged and reported, and
/// can stop the progress at a percentage.
class TTestTable : public tablescheck::TStandInTable, public TCVLRowsetRowOwner {
 public:
  /// withText: a fourth column, a CLOB.
  TTestTable(TCVLFileManager& files, std::u16string path, int32_t characterSet = 1, bool withText = false)
      : TStandInTable(files, characterSet, u"Customers", std::move(path)) {
    CheckSum = 0x12345678;
    SystemObject = false;
    MaxRowBufferSize = 0;
    Columns = MakeColumns(characterSet);
    Columns->AddColumn(u"__RowID", kTypeInteger);
    Columns->AddColumn(u"Name", kTypeChar, kSubTypeNone, 20);
    Columns->AddColumn(u"Counter", kTypeInteger);
    Columns->GetColumn(2)->SetIdentity(true);
    if (withText) Columns->AddColumn(u"Notes", kTypeBlob, kSubTypeCLOB);
    LayOut(*Columns);
  }

  bool GetTableTemporary() const override { return Temporary; }
  bool GetSuppressCreateWarning() const override { return false; }
  bool GetTableReadOnly() const override { return ReadOnly; }
  void SetTableReadOnly(bool value) override { ReadOnly = value; }
  TCVLObjectStates GetTableObjectState() const override { return ObjectState; }
  int32_t GetBlobBlockSize() const override { return BlobBlockSize; }
  int64_t GetMaxBlobBufferSize() const override { return MaxBlobBufferSize; }
  int32_t GetPublishBlockSize() const override { return PublishBlockSize; }
  int64_t GetMaxPublishBufferSize() const override { return MaxPublishBufferSize; }
  void SetTimeStamp(int64_t value) override { TimeStamp = std::max(TimeStamp, value); }
  TCVLRedoJournal* GetRedoJournal() const override { return Journal; }
  bool CheckForChanges() override {
    bool changed = false;
    for (TCVLTableFileManager* file : FilesToCheck) changed = file->CheckForChanges() || changed;
    return changed;
  }
  void LogEvent(TCVLLogCategory, int32_t, int32_t, const std::u16string& text) override {
    Events.push_back(text);
  }
  void LogMessage(const std::u16string& text) override { Messages.push_back(text); }
  void StatusMessage(const std::u16string& text) override { Statuses.push_back(text); }
  void StartProgress() override { ++ProgressStarts; }
  bool CheckProgressInterval(int32_t percent) override {
    Percents.push_back(percent);
    return StopAtPercent < 0 || percent < StopAtPercent;
  }
  void EndProgress() override { ++ProgressEnds; }

  void ReadBlobStream(int32_t, int32_t blockNumber, TCVLMemoryStream& stream, bool) override {
    const TCVLBytes& bytes = Blobs.Chains.at(blockNumber);
    stream.SetSize(static_cast<int64_t>(bytes.size()));
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), stream.GetMemory());
  }
  void WriteBlobStream(int32_t rowVersion, int32_t& blockNumber, TCVLMemoryStream& stream, int32_t,
                       int32_t& storedSize) override {
    Blobs.Versions.push_back(rowVersion);
    if (blockNumber == 0) blockNumber = Blobs.NextBlock++;
    Blobs.Chains[blockNumber] = TCVLBytes(stream.GetMemory(), stream.GetMemory() + stream.GetSize());
    storedSize = static_cast<int32_t>(stream.GetSize());
  }
  void EvaluateRow(TCVLRowValues&, TCVLExprToken*, TCVLValue&) override {
    ADD_FAILURE() << "no evaluation expected";
  }

  bool Temporary = false;
  bool ReadOnly = false;
  int32_t BlobBlockSize = 128;
  int64_t MaxBlobBufferSize = 4096;
  int32_t PublishBlockSize = 128;
  int64_t MaxPublishBufferSize = 4096;
  /// The engine's time stamp as the files raise it.
  int64_t TimeStamp = 0;
  TCVLObjectStates ObjectState;
  TCVLRedoJournal* Journal = nullptr;
  std::vector<TCVLTableFileManager*> FilesToCheck;
  std::vector<std::u16string> Events;
  std::vector<std::u16string> Messages;  // hides the count of the base
  std::vector<std::u16string> Statuses;
  std::vector<int32_t> Percents;
  int32_t StopAtPercent = -1;
  int32_t ProgressStarts = 0;
  int32_t ProgressEnds = 0;
  TBlobStore Blobs;
};

/// The operating-system file manager as the engine runs it for unbuffered
/// files: locks go to the system, rows are locked above 128,000,000,000.
class TEngineFileManager : public TCVLOSFileManager {
 public:
  explicit TEngineFileManager(TCVLFileSystem* fileSystem = nullptr) : TCVLOSFileManager(fileSystem) {
    Initialize();
  }
  bool GetExclusiveFileAccess() override { return false; }
  int64_t GetMaximumLockedFileSize() override { return 128000000000; }
};

/// A second kind of table file: pages of 512 bytes after a 1,024-byte
/// header area, each page a link and a payload number.
class TTestPageFile : public TCVLTableFileManager {
 public:
  class TPage : public TCVLTableFileBuffer {
   public:
    using TCVLTableFileBuffer::TCVLTableFileBuffer;
    int32_t Payload = 0;
    void Save() override {
      TCVLTableFileBuffer::Save();
      GetBufferStream().WriteInteger(Payload);
    }
    void Load() override {
      TCVLTableFileBuffer::Load();
      Payload = GetBufferStream().ReadInteger();
    }
    void Initialize() override {
      TCVLTableFileBuffer::Initialize();
      Payload = 0;
    }
  };

  explicit TTestPageFile(TCVLTableFileOwner* owner) : TCVLTableFileManager(owner) {}
  std::u16string GetFileExtension() override { return u".Pages"; }
  int32_t GetAvailableHeaderSize() override { return 1024; }
  std::u16string GetBufferName() override { return u"index page"; }
  std::unique_ptr<TCVLTableFileBuffer> CreateBuffer() override { return std::make_unique<TPage>(this); }
  int32_t CalculateMaxBufferCount() override { return MaxBuffers; }
  int32_t CalculateMaxReadAheadBufferCount() override { return 8; }
  int32_t GetBufferSize() override { return 512; }
  int32_t GetBufferStreamSize() override { return 512; }

  /// Sets page number's payload (appending when number is NextNumber).
  void SetPayload(int32_t number, int32_t payload) {
    bool changes = false;
    auto* page = static_cast<TPage*>(GetBuffer(number, false, 0, 1, changes));
    ASSERT_NE(page, nullptr);
    page->Payload = payload;
    page->SetModified(true);
    PutBuffer(page);
  }
  int32_t Payload(int32_t number) {
    bool changes = false;
    auto* page = static_cast<TPage*>(GetBuffer(number, false, 0, 1, changes));
    if (page == nullptr) return -1;
    const int32_t payload = page->Payload;
    PutBuffer(page);
    return payload;
  }

  /// Creates the file with pages 1 to count (page n's payload n times
  /// factor) written, and leaves the cache empty.
  void CreateWritten(int32_t count, int32_t factor = 1) {
    CreateAndOpen();
    for (int32_t n = 1; n <= count; ++n) SetPayload(n, n * factor);
    Write(false);
    FreeBuffers(false);
  }

  int32_t MaxBuffers = 8;
};

/// Row values of the test table over a buffer of their own.
inline std::unique_ptr<TTestRowValues> NewRow(TTestTable& table, int32_t rowID, const std::u16string& name,
                                              int32_t counter) {
  auto values =
      std::make_unique<TTestRowValues>(table.Settings.GetCharacterSet(), *table.Columns, false, &table.Blobs);
  values->GetItem(0)->SetAsInteger(rowID);
  values->GetItem(1)->SetAsString(name);
  values->GetItem(2)->SetAsInteger(counter);
  return values;
}

/// The little-endian 32-bit number at offset of a file's bytes.
inline int32_t IntAt(const std::string& bytes, size_t offset) {
  return LoadLE<int32_t>(bytes.data() + offset);
}

/// Size bytes that count up from seed and start again every period bytes.
inline std::string PatternBytes(size_t size, char seed, size_t period) {
  std::string value(size, '\0');
  for (size_t i = 0; i < size; ++i) value[i] = static_cast<char>(seed + static_cast<char>(i % period));
  return value;
}

/// The whole content of a memory stream.
inline std::string StreamBytes(const TCVLMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<size_t>(stream.GetSize()));
}

/// Changes the file at path behind its manager: the 32-bit number at
/// offset, or with byte the single byte there.
inline void PokeDisk(const std::string& path, size_t offset, int32_t value, bool byte = false) {
  std::string disk = ReadDisk(path);
  if (byte)
    disk[offset] = static_cast<char>(value);
  else
    StoreLE<int32_t>(disk.data() + offset, value);
  WriteDisk(path, disk);
}

}  // namespace cvl::test
