// The checks that the storage fuzzers and the storage regression test run on
// one input: the storage area's readers of file bytes. The configuration and
// catalog file manager opens the bytes as its file, the log manager reads
// them as its ring of events, and the compression manager inflates them. Each
// reader works on a memory file (or memory stream) that holds the input.
//
// An input is an option byte, then the bytes read. A reader that refuses its
// bytes with its documented engine error (100 for a damaged configuration
// file or log, 1201 for a damaged zlib stream) is a normal outcome. Any other
// exception, or a reader whose result breaks what it promises (a loaded
// configuration that does not survive a change and a reload, a log that
// reads a record twice or loses the event just appended, an inflate whose
// output does not deflate and inflate to itself), is a failure, described in
// readable form. Crashes, leaks, hangs and single allocations beyond the
// fuzzer's malloc limit are left to the sanitizers and to libFuzzer.
//
// Header-only so that the fuzzers and the test binary share it; the file
// makers at the end write the valid files the seeds are made of.
// Thread-safety: each call uses its own objects; calls may run on several
// threads at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvldigest.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvllockmgr.h"
#include "storage/cvllogmgr.h"
#include "storage/cvlmemfilemgr.h"
#include "storage/cvlobjmgr.h"

namespace cvl::storagecheck {

/// What happened to one input.
enum class TOutcome {
  Loaded,   ///< read, and the reader kept its promises afterwards
  Refused,  ///< refused with the reader's documented error
  Failed    ///< anything else: see Detail
};

/// The outcome of one check and, for a failure, what went wrong.
struct TResult {
  TOutcome Outcome = TOutcome::Loaded;
  std::string Detail;
};

inline TResult Failure(std::string Detail) {
  return {TOutcome::Failed, std::move(Detail)};
}

/// The outcome's name, for messages.
inline const char* OutcomeName(TOutcome Outcome) {
  switch (Outcome) {
    case TOutcome::Loaded:
      return "loaded";
    case TOutcome::Refused:
      return "refused";
    case TOutcome::Failed:
      return "failed";
  }
  return "?";
}

/// Runs Check; an ECVLException with one of the codes Refusals is a
/// refusal, any other exception a failure.
template <typename Check>
TResult Guarded(Check check, std::initializer_list<int32_t> Refusals) {
  try {
    return check();
  } catch (const ECVLException& e) {
    for (const int32_t refusal : Refusals)
      if (e.GetErrorCode() == refusal) return {TOutcome::Refused, UTF16ToUTF8(e.GetMessage())};
    return Failure("error " + std::to_string(e.GetErrorCode()) + ": " + UTF16ToUTF8(e.GetMessage()));
  } catch (const Exception& e) {
    return Failure("exception: " + UTF16ToUTF8(e.GetMessage()));
  } catch (const std::exception& e) {
    return Failure(std::string("exception: ") + e.what());
  }
}

/// Guarded with one refusal code.
template <typename Check>
TResult Guarded(Check check, int32_t Refusal) {
  return Guarded(check, {Refusal});
}

// ---- The session's objects -----------------------------------------------------------------

/// A lockable object with the regions of one object of a lock file: the
/// transaction byte at TransactionOffset, the read/write region of 4096 bytes
/// after it, and the in-process locks FirstIndex and FirstIndex + 1.
template <typename Base>
class TLockable : public Base {
 public:
  TLockable(std::u16string TypeName, int64_t TransactionOffset, int32_t FirstIndex)
      : FTypeName(std::move(TypeName)), FTransactionOffset(TransactionOffset), FFirstIndex(FirstIndex) {}

  std::u16string GetLockTypeName() const override { return FTypeName; }
  std::u16string GetLockName() const override { return u"Fuzz"; }
  int64_t GetLockSpaceOffset(TCVLObjectLockType t) const override {
    return t == TCVLObjectLockType::ltTransaction ? FTransactionOffset : FTransactionOffset + 1;
  }
  int64_t GetLockSpaceRange(TCVLObjectLockType t) const override {
    return t == TCVLObjectLockType::ltTransaction ? 1 : 4096;
  }
  int32_t GetLockIndex(TCVLObjectLockType t) const override {
    return t == TCVLObjectLockType::ltTransaction ? FFirstIndex : FFirstIndex + 1;
  }
  int32_t GetLockTimeout(TCVLObjectLockType) const override { return 0; }
  bool GetReadOnly() const override { return FReadOnly; }
  void SetReadOnly(bool value) override { FReadOnly = value; }
  bool GetTemporary() const override { return false; }
  bool GetTemporaryForSession() const override { return false; }
  TCVLObjectLockStates GetLockState() const override { return FState; }
  void Lock(TCVLObjectLockType t) override { FState.Include(StateOf(t)); }
  void Unlock(TCVLObjectLockType t) override { FState.Exclude(StateOf(t)); }
  int32_t GetTransactionLockCount() const override { return FTransactionCount; }
  void IncTransactionLockCount() override { ++FTransactionCount; }
  void DecTransactionLockCount() override {
    if (FTransactionCount > 0) --FTransactionCount;
  }
  [[noreturn]] void LockError(TCVLObjectLockType) const override {
    throw ECVLException(300, u"Cannot lock the " + FTypeName + u" Fuzz");
  }
  [[noreturn]] void UnlockError(TCVLObjectLockType) const override {
    throw ECVLException(301, u"Cannot unlock the " + FTypeName + u" Fuzz");
  }

 private:
  static TCVLObjectLockState StateOf(TCVLObjectLockType t) {
    return static_cast<TCVLObjectLockState>(static_cast<int32_t>(t) - 1);
  }

  std::u16string FTypeName;
  int64_t FTransactionOffset;
  int32_t FFirstIndex;
  bool FReadOnly = false;
  TCVLObjectLockStates FState;
  int32_t FTransactionCount = 0;
};

/// A root whose body is a generation number and a list of texts; a body that
/// does not hold them is refused (the manager reports it as error 100).
class TRoot : public TLockable<TCVLManagedRoot> {
 public:
  explicit TRoot(int32_t CharacterSet) : TLockable(u"configuration", 4096, 0), FCharacterSet(CharacterSet) {}

  int32_t GetRootCharacterSet() const override { return FCharacterSet; }
  bool GetRootModified() const override { return Modified; }
  void SetRootModified(bool value) override { Modified = value; }
  void SaveRoot(TCVLMemoryStream& stream) override {
    stream.WriteInteger(Generation);
    stream.WriteInteger(static_cast<int32_t>(Items.size()));
    for (const std::u16string& item : Items) stream.WriteString(item, 0, false, 0);
  }
  void LoadRoot(TCVLMemoryStream& stream) override {
    if (stream.GetAvailable() < 8) throw ECVLException(100, u"The body is shorter than its counts");
    const int32_t generation = stream.ReadInteger();
    const int32_t count = stream.ReadInteger();
    if (count < 0 || count > stream.GetAvailable() / 4) throw ECVLException(100, u"Bad item count");
    std::vector<std::u16string> items(static_cast<size_t>(count));
    for (std::u16string& item : items) {
      if (stream.GetAvailable() < 4) throw ECVLException(100, u"Item missing");
      stream.ReadString(item, false, 0);
    }
    Generation = generation;
    Items = std::move(items);
  }
  void ValidateRoot() override {}
  void SetRootLoaded() override {}
  void ResetRoot() override {}

  int32_t Generation = 0;
  std::vector<std::u16string> Items;
  bool Modified = false;

 private:
  int32_t FCharacterSet;
};

/// A lock-file manager that keeps the session's slot itself.
class TLocks : public TCVLLockManager {
 public:
  TLocks(TCVLLockableObject* Object, TCVLFileManager* Files) : TCVLLockManager(Object, Files) {}
  ~TLocks() override { Close(); }

  std::u16string GetFullFileName() override { return u"CVLConfig.CVLLck"; }
  int32_t GetSessionLockSlot() override { return FSlot; }
  void SetSessionLockSlot(int32_t value) override { FSlot = value; }
  bool GetSessionChecked() override { return FChecked; }
  void SetSessionChecked(bool value) override { FChecked = value; }
  int32_t GetTotalLockIndexes() override { return 4; }

 private:
  int32_t FSlot = 0;
  bool FChecked = false;
};

inline constexpr std::u16string_view kConfigFileName = u"CVLConfig.CVLCfg";
inline constexpr std::u16string_view kLogFileName = u"CVLConfig.CVLLog";
inline constexpr std::u16string_view kSignature = u"CVL.Engine.Signature";
inline constexpr std::u16string_view kPassword = u"quorbinalex";

/// A configuration-file manager with the built-in signature and password,
/// encrypting or not.
class TConfigManager : public TCVLConfigObjectManager {
 public:
  TConfigManager(TRoot* Root, TCVLLockManager* Locks, TCVLFileManager* Files, bool Encrypted)
      : TCVLConfigObjectManager(Root, Locks, Files), FEncrypted(Encrypted) {
    SetFileName(kConfigFileName);
    if (Root->GetRootCharacterSet() == 1) {
      FSignature.SetAsString(kSignature);
    } else {
      FSignature.SetAsAnsiString(UTF16ToUTF8(kSignature));
    }
    FPassword.SetAsString(kPassword);
  }

  const TCVLDigest& GetMasterSignatureDigest() override { return FSignature; }
  bool ValidateMasterSignatureDigest(const TCVLDigest& digest) override { return digest.Compare(FSignature); }
  bool GetMasterEncrypted() override { return FEncrypted; }
  const TCVLDigest& GetMasterPasswordDigest() override { return FPassword; }

 private:
  bool FEncrypted;
  TCVLDigest FSignature;
  TCVLDigest FPassword;
};

/// One session's view of the configuration file in a memory file manager.
struct TConfigSession {
  TConfigSession(TCVLFileManager& Files, int32_t CharacterSet, bool Encrypted)
      : Root(CharacterSet), Locks(&Root, &Files), Config(&Root, &Locks, &Files, Encrypted) {}
  void Open() {
    Locks.Open();
    Config.Initialize();
    Config.Open();
  }

  TRoot Root;
  TLocks Locks;
  TConfigManager Config;
};

/// One session's view of the log file in a memory file manager; the log's
/// regions lie after the configuration's.
struct TLogSession {
  TLogSession(TCVLFileManager& Files, int32_t CharacterSet)
      : Root(u"configuration", 4096, 0),
        Log(u"log", 4096 + 4097, 2),
        Locks(&Root, &Files),
        Manager(&Log, &Locks, &Files, CharacterSet) {
    Manager.SetFileName(kLogFileName);
    Locks.Open();
    Manager.Open();
  }

  TLockable<TCVLLockableObject> Root;
  TLockable<TCVLLockableObject> Log;
  TLocks Locks;
  TCVLLogManager Manager;
};

/// Puts Bytes into the memory file Name.
inline void PutFile(TCVLFileManager& Files, std::u16string_view Name, std::string_view Bytes) {
  std::unique_ptr<TCVLFileStream> stream =
      Files.CreateFile(Name, TCVLFileOptions{TCVLFileOption::foLockable});
  if (!Bytes.empty()) stream->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

/// The content of the memory file Name.
inline std::string FileBytes(TCVLFileManager& Files, std::u16string_view Name) {
  std::unique_ptr<TCVLFileStream> stream = Files.OpenFile(Name, TCVLFileOptions{TCVLFileOption::foLockable});
  std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
  stream->SetPosition(0);
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

inline std::unique_ptr<TCVLMemoryFileManager> MemoryFiles() {
  auto files = std::make_unique<TCVLMemoryFileManager>();
  files->Initialize();
  return files;
}

inline std::string Content(const TCVLMemoryStream& Stream) {
  const uint8_t* memory = Stream.GetMemory();
  if (memory == nullptr || Stream.GetSize() <= 0) return {};
  return std::string(reinterpret_cast<const char*>(memory), static_cast<size_t>(Stream.GetSize()));
}

// ---- The configuration file ------------------------------------------------------------------

/// Option byte: bit 0 an ANSI root (else Unicode), bit 1 an engine that
/// encrypts. The bytes are the configuration file. What opens must take a
/// change and load again, in a second session, as the first one saved it.
inline TResult CheckConfigFile(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  const int32_t characterSet = (option & 1) != 0 ? 0 : 1;
  const bool encrypted = (option & 2) != 0;
  return Guarded(
      [&]() -> TResult {
        std::unique_ptr<TCVLMemoryFileManager> files = MemoryFiles();
        PutFile(*files, kConfigFileName, Input.substr(1));
        TConfigSession first(*files, characterSet, encrypted);
        first.Open();
        const int32_t counter = first.Config.GetUpdateCounter();
        first.Config.BeginUpdate();
        first.Root.Items.push_back(u"x");
        ++first.Root.Generation;
        first.Root.Modified = true;
        first.Config.EndUpdate();
        if (first.Config.GetUpdateCounter() == counter) return Failure("a change left the update counter");
        TConfigSession second(*files, characterSet, encrypted);
        second.Open();
        if (second.Root.Generation != first.Root.Generation || second.Root.Items != first.Root.Items)
          return Failure("a second session loads other items than the first one saved");
        if (second.Config.GetUpdateCounter() != first.Config.GetUpdateCounter())
          return Failure("a second session reads another update counter");
        return {};
      },
      100);
}

// ---- The log file ------------------------------------------------------------------------------

/// Reads every event from the oldest to the newest, counting them and
/// keeping the newest in Last; false when there are more events than the
/// file has whole records (Records).
inline bool ReadEvents(TCVLLogManager& Manager, int64_t Records, int64_t& Count, TCVLLogEvent& Last) {
  Count = 0;
  Manager.BeginRead();
  try {
    TCVLLogEvent event;
    for (bool more = Manager.First(event); more; more = Manager.Next(event)) {
      if (++Count > Records) break;
      Last.Assign(event);
    }
  } catch (...) {
    Manager.EndRead();
    throw;
  }
  Manager.EndRead();
  return Count <= Records;
}

/// The whole records of a log file of Size bytes.
inline int64_t WholeRecords(int64_t Size, int32_t RecordSize) {
  return Size < TCVLLogManager::kHeaderSize ? 0 : (Size - TCVLLogManager::kHeaderSize) / RecordSize;
}

/// Option byte: bit 0 an ANSI log (else Unicode); bits 1-3 a ring of that
/// many records (0: the default maximum size). The bytes are the log file.
/// Every whole record is read once; an event appended afterwards is read
/// back as the newest, and every whole record is again read once.
inline TResult CheckLogFile(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  const int32_t characterSet = (option & 1) != 0 ? 0 : 1;
  const int32_t ring = (option >> 1) & 7;
  return Guarded(
      [&]() -> TResult {
        std::unique_ptr<TCVLMemoryFileManager> files = MemoryFiles();
        PutFile(*files, kLogFileName, Input.substr(1));
        TLogSession s(*files, characterSet);
        const int32_t recordSize = s.Manager.GetRecordSize();
        if (ring != 0) s.Manager.SetMaximumFileSize(TCVLLogManager::kHeaderSize + ring * recordSize);
        int64_t count = 0;
        TCVLLogEvent newest;
        const int64_t records = WholeRecords(static_cast<int64_t>(Input.size()) - 1, recordSize);
        if (!ReadEvents(s.Manager, records, count, newest) || count != records)
          return Failure("read " + std::to_string(count) + " events of " + std::to_string(records) +
                         " whole records");
        TCVLLogEvent appended;
        appended.Category = 2;
        appended.FunctionCode = 30;
        appended.ErrorCode = 404;
        appended.Description = u"Appended by the check";
        appended.DateTime = 63000000000000;
        appended.UserName = u"Fuzz";
        appended.Encrypted = true;
        s.Manager.LogEvent(appended);
        const int64_t after =
            WholeRecords(static_cast<int64_t>(FileBytes(*files, kLogFileName).size()), recordSize);
        if (!ReadEvents(s.Manager, after, count, newest) || count != after)
          return Failure("after an append, read " + std::to_string(count) + " events of " +
                         std::to_string(after) + " whole records");
        if (count == 0 || !newest.Compare(appended))
          return Failure("the event just appended is not the newest read");
        return {};
      },
      100);
}

// ---- Inflate ----------------------------------------------------------------------------------------

/// The most bytes one byte of deflate data can stand for.
inline constexpr int64_t kMaxInflateRatio = 1032;

/// The bytes an inflate's output holds before its position, by option.
inline int32_t OutputPrefix(uint8_t Option) {
  static constexpr int32_t kPrefixes[] = {0, 1, 7, 65537};
  return kPrefixes[Option & 3];
}

/// Option byte: bits 0-1 the bytes the output already holds before its
/// position (0, 1, 7, 65537); bits 2-3 the bytes of input skipped before the
/// zlib stream (the input's position); bits 4-7 the level (mod 10) of the
/// deflate that follows. The bytes are inflated: a refusal leaves the output
/// as it was; a success appends at most 1032 bytes per byte taken and leaves
/// both positions after what was read and written. Then what was inflated
/// (or, after a refusal, the input) is deflated and inflated again and must
/// come back unchanged.
inline TResult CheckInflate(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  const std::string_view bytes = Input.substr(1);
  const int32_t prefix = OutputPrefix(option);
  const auto skip = static_cast<int32_t>(std::min<size_t>((option >> 2) & 3, bytes.size()));
  const int32_t level = (option >> 4) % 10;
  std::string plain(bytes);
  TResult result = Guarded(
      [&]() -> TResult {
        TCVLCompressionManager compression;
        TCVLMemoryStream in(-1);
        if (!bytes.empty()) in.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        in.SetPosition(skip);
        TCVLMemoryStream out(-1);
        const std::string before(static_cast<size_t>(prefix), '\x5A');
        if (prefix > 0) out.Write(before.data(), prefix);
        try {
          compression.Decompress(in, out);
        } catch (const ECVLException& e) {
          if (e.GetErrorCode() == 1201 && Content(out) != before)
            return Failure("a refused inflate changed its output");
          throw;
        }
        const std::string written = Content(out);
        if (written.compare(0, before.size(), before) != 0)
          return Failure("the inflate overwrote its output");
        const int64_t taken = in.GetPosition() - skip;
        const auto made = static_cast<int64_t>(written.size()) - prefix;
        if (taken < 1 || in.GetPosition() > static_cast<int64_t>(bytes.size()))
          return Failure("the input's position is " + std::to_string(in.GetPosition()) + " of " +
                         std::to_string(bytes.size()) + " bytes");
        if (out.GetPosition() != static_cast<int64_t>(written.size()))
          return Failure("the output's position is not after what was written");
        if (made > kMaxInflateRatio * taken)
          return Failure(std::to_string(taken) + " bytes inflated to " + std::to_string(made));
        plain = written.substr(before.size());
        return {};
      },
      1201);
  if (result.Outcome == TOutcome::Failed) return result;
  TResult again = Guarded(
      [&]() -> TResult {
        TCVLCompressionManager compression;
        compression.SetCompressionLevel(level);
        TCVLMemoryStream in(-1);
        if (!plain.empty()) in.Write(plain.data(), static_cast<int32_t>(plain.size()));
        in.SetPosition(0);
        TCVLMemoryStream packed(-1);
        compression.Compress(in, packed);
        packed.SetPosition(0);
        TCVLMemoryStream out(-1);
        compression.Decompress(packed, out);
        if (Content(out) != plain)
          return Failure("deflate and inflate at level " + std::to_string(level) +
                         " did not give the bytes back");
        if (packed.GetPosition() != packed.GetSize())
          return Failure("inflate stopped before the end of a whole zlib stream");
        return {};
      },
      -1);
  return again.Outcome == TOutcome::Failed ? again : result;
}

// ---- Valid files, for the seeds ---------------------------------------------------------------

/// A configuration file as the manager writes it, with the items given,
/// behind the option byte that reads it.
inline std::string MakeConfigFile(int32_t CharacterSet, bool Encrypted,
                                  const std::vector<std::u16string>& Items, int32_t Changes) {
  std::unique_ptr<TCVLMemoryFileManager> files = MemoryFiles();
  TConfigSession s(*files, CharacterSet, Encrypted);
  s.Root.Items = Items;
  s.Open();
  for (int32_t i = 0; i < Changes; ++i) {
    s.Config.BeginUpdate();
    ++s.Root.Generation;
    s.Root.Modified = true;
    s.Config.EndUpdate();
  }
  const char option = static_cast<char>((CharacterSet == 0 ? 1 : 0) | (Encrypted ? 2 : 0));
  return option + FileBytes(*files, kConfigFileName);
}

/// A log file after Count events appended to a ring of Ring records (0: the
/// default size), behind the option byte that reads it so.
inline std::string MakeLogFile(int32_t CharacterSet, int32_t Ring, int32_t Count) {
  std::unique_ptr<TCVLMemoryFileManager> files = MemoryFiles();
  {
    TLogSession s(*files, CharacterSet);
    if (Ring != 0)
      s.Manager.SetMaximumFileSize(TCVLLogManager::kHeaderSize + Ring * s.Manager.GetRecordSize());
    for (int32_t i = 1; i <= Count; ++i) {
      TCVLLogEvent event;
      event.Category = i % 3;
      event.FunctionCode = i;
      event.ErrorCode = 100 * i;
      event.Description = u"Event " + UTF8ToUTF16(std::to_string(i));
      event.DateTime = 63000000000000 + i;
      event.ProductType = u"Server";
      event.UserName = u"Admin";
      event.ProcessName = u"cvlserver";
      event.SessionName = u"Session";
      event.Address = u"127.0.0.1";
      s.Manager.LogEvent(event);
    }
  }
  const char option = static_cast<char>((CharacterSet == 0 ? 1 : 0) | ((Ring & 7) << 1));
  return option + FileBytes(*files, kLogFileName);
}

/// Plain deflated at Level as one zlib stream, behind an option byte with
/// the same level and the output prefix given.
inline std::string MakeZlibStream(std::string_view Plain, int32_t Level, uint8_t Prefix) {
  TCVLCompressionManager compression;
  compression.SetCompressionLevel(Level);
  TCVLMemoryStream in(-1);
  if (!Plain.empty()) in.Write(Plain.data(), static_cast<int32_t>(Plain.size()));
  in.SetPosition(0);
  TCVLMemoryStream packed(-1);
  compression.Compress(in, packed);
  const char option = static_cast<char>((Level << 4) | (Prefix & 3));
  return option + Content(packed);
}

}  // namespace cvl::storagecheck
