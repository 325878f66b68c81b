// Fakes of the storage tests for the lock, log and configuration files: a
// lockable object with the regions of a configuration root, a root whose body
// is a list of texts and a generation number, a lock-file manager that keeps
// the session's slot itself, and a configuration-file manager whose master
// settings the test chooses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/cvldigest.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "storage/cvllockmgr.h"
#include "storage/cvlobjmgr.h"
#include "storage/cvlosfilemgr.h"

namespace cvl::test {

// Stands in for the engine's lockable objects, managed roots and file managers, so storage tests
// can drive the real lock and file managers with settings they can see and change. A manager asks
// a lockable for its offsets, ranges, indexes and waits, and the lockable only records which locks
// it is told it holds. The fake root writes and reads a small body and counts its loads and
// resets. The lock manager fake needs its object and file manager to outlive it, because its
// destructor closes it.
inline std::u16string AccessName(TCVLObjectLockType lockType) {
  switch (lockType) {
    case TCVLObjectLockType::ltShared:
      return u"shared";
    case TCVLObjectLockType::ltExclusive:
      return u"exclusive";
    case TCVLObjectLockType::ltRead:
      return u"read";
    case TCVLObjectLockType::ltWrite:
      return u"write";
    case TCVLObjectLockType::ltTransaction:
      return u"transaction";
    default:
      return u"no";
  }
}

/// The lockable parts, over the regions of a configuration root: the
/// transaction byte at 4096 and the read/write region of 4096 bytes at 4097
/// (in-process indexes 0 and 1), unless given others.
template <typename Base>
class TLockableImpl : public Base {
 public:
  // Both offsets may be equal, as for an object created with 12290 twice.
  explicit TLockableImpl(std::u16string typeName = u"configuration", std::u16string name = u"Test",
                         int64_t transactionOffset = 4096, int64_t readOffset = 4097, int32_t firstIndex = 0)
      : FTypeName(std::move(typeName)),
        FName(std::move(name)),
        FTransactionOffset(transactionOffset),
        FReadOffset(readOffset),
        FFirstIndex(firstIndex) {}

  std::u16string GetLockTypeName() const override { return FTypeName; }
  std::u16string GetLockName() const override { return FName; }
  // Shared and exclusive locks fall on the same region as read and write locks; only the
  // transaction lock has its own. With the defaults that is byte 4096, and bytes 4097 to 8192 for
  // the rest.
  int64_t GetLockSpaceOffset(TCVLObjectLockType t) const override {
    return t == TCVLObjectLockType::ltTransaction ? FTransactionOffset : FReadOffset;
  }
  int64_t GetLockSpaceRange(TCVLObjectLockType t) const override {
    return t == TCVLObjectLockType::ltTransaction ? 1 : 4096;
  }
  // Each lockable takes two neighbouring indexes, so a first index of 2 uses 2 for transactions
  // and 3 for the rest.
  int32_t GetLockIndex(TCVLObjectLockType t) const override {
    return t == TCVLObjectLockType::ltTransaction ? FFirstIndex : FFirstIndex + 1;
  }
  // A Timeout of 0 counts as set and replaces the defaults, even the 90000 of read, write and
  // transaction locks.
  int32_t GetLockTimeout(TCVLObjectLockType t) const override {
    if (Timeout >= 0) return Timeout;
    switch (t) {
      case TCVLObjectLockType::ltShared:
      case TCVLObjectLockType::ltExclusive:
        return 1000;
      case TCVLObjectLockType::ltNone:
        return 0;
      default:
        return 90000;
    }
  }
  bool GetReadOnly() const override { return ReadOnly; }
  void SetReadOnly(bool value) override { ReadOnly = value; }
  bool GetTemporary() const override { return Temporary; }
  bool GetTemporaryForSession() const override { return false; }
  TCVLObjectLockStates GetLockState() const override { return State; }
  // Only the state set changes here; no region is locked. Including a state twice leaves one
  // entry, so a single Unlock clears it.
  void Lock(TCVLObjectLockType t) override { State.Include(StateOf(t)); }
  void Unlock(TCVLObjectLockType t) override { State.Exclude(StateOf(t)); }
  int32_t GetTransactionLockCount() const override { return TransactionCount; }
  void IncTransactionLockCount() override { ++TransactionCount; }
  void DecTransactionLockCount() override {
    // Stops at 0, so an unmatched decrement cannot make the nesting depth negative.
    if (TransactionCount > 0) --TransactionCount;
  }
  // Tests compare this text word for word, for example "Cannot lock the configuration Test for
  // write access".
  [[noreturn]] void LockError(TCVLObjectLockType t) const override {
    throw ECVLException(
        300, FormatString(u"Cannot lock the %s %s for %s access", {FTypeName, FName, AccessName(t)}));
  }
  [[noreturn]] void UnlockError(TCVLObjectLockType t) const override {
    throw ECVLException(
        301, FormatString(u"Cannot unlock the %s %s for %s access", {FTypeName, FName, AccessName(t)}));
  }

  // Relies on every lock state's value being one below that of its lock type, so both enumerations
  // must keep the same order. Not meant for ltNone, which has no state.
  static TCVLObjectLockState StateOf(TCVLObjectLockType t) {
    return static_cast<TCVLObjectLockState>(static_cast<int32_t>(t) - 1);
  }

  bool ReadOnly = false;
  bool Temporary = false;
  int32_t Timeout = -1;  ///< every default wait when 0 or more
  TCVLObjectLockStates State;
  // Nesting depth of transaction locks, kept apart from State, which holds only whether one is
  // held.
  int32_t TransactionCount = 0;

 private:
  std::u16string FTypeName;
  std::u16string FName;
  int64_t FTransactionOffset;
  int64_t FReadOffset;
  int32_t FFirstIndex;
};

using TFakeLockable = TLockableImpl<TCVLLockableObject>;

/// A root whose body is a generation number and a list of texts.
class TFakeRoot : public TLockableImpl<TCVLManagedRoot> {
 public:
  explicit TFakeRoot(int32_t characterSet = 1) : FCharacterSet(characterSet) {}

  int32_t GetRootCharacterSet() const override { return FCharacterSet; }
  bool GetRootModified() const override { return Modified; }
  void SetRootModified(bool value) override { Modified = value; }
  // LoadRoot must read in this same order: generation, item count, then the items.
  void SaveRoot(TCVLMemoryStream& stream) override {
    stream.WriteInteger(Generation);
    stream.WriteInteger(static_cast<int32_t>(Items.size()));
    for (const auto& item : Items) stream.WriteString(item, 0, false, 0);
  }
  // Parses into locals and assigns them only at the end, so a damaged body throws and leaves
  // Generation and Items as they were.
  void LoadRoot(TCVLMemoryStream& stream) override {
    // Counted before parsing, so failed loads are included.
    ++Loads;
    const int32_t generation = stream.ReadInteger();
    const int32_t count = stream.ReadInteger();
    // An item takes at least 4 bytes, so 40 bytes left allow at most 10 items. Checking first
    // keeps a damaged or negative count from sizing the vector.
    if (count < 0 || count > stream.GetAvailable() / 4) throw ECVLException(100, u"Bad item count");
    std::vector<std::u16string> items(static_cast<size_t>(count));
    for (auto& item : items) {
      // The check on the count covers only the smallest items; longer ones can use up the stream
      // before the last is reached.
      if (stream.GetAvailable() < 4) throw ECVLException(100, u"Item missing");
      stream.ReadString(item, false, 0);
    }
    Generation = generation;
    Items = std::move(items);
  }
  void ValidateRoot() override {}
  void SetRootLoaded() override { Loaded = true; }
  // Only counted; Items and Generation keep their values.
  void ResetRoot() override { ++Resets; }

  /// A change as a statement makes it.
  void Change(std::u16string item) {
    Items.push_back(std::move(item));
    ++Generation;
    Modified = true;
  }

  int32_t Generation = 0;
  std::vector<std::u16string> Items;
  bool Modified = false;
  bool Loaded = false;
  int32_t Loads = 0;
  int32_t Resets = 0;

 private:
  int32_t FCharacterSet;
};

/// The operating-system manager as sessions use it for lock and
/// configuration files: not exclusive, so locks go to the operating system.
class TSharedFileManager : public TCVLOSFileManager {
 public:
  // During this call virtual functions already resolve to this class, so GetExclusiveFileAccess
  // answers false.
  explicit TSharedFileManager(TCVLFileSystem* fileSystem = nullptr) : TCVLOSFileManager(fileSystem) {
    Initialize();
  }
  bool GetExclusiveFileAccess() override { return false; }
};

/// A lock-file manager that keeps the session's slot itself.
class TTestLockManager : public TCVLLockManager {
 public:
  TTestLockManager(TCVLLockableObject* object, TCVLFileManager* fileManager, std::u16string fullName,
                   TCVLEnvironment* environment = nullptr)
      : TCVLLockManager(object, fileManager, environment), FFullName(std::move(fullName)) {}
  // Closes here because the overrides and the members below no longer exist once the base
  // destructor runs.
  ~TTestLockManager() override { Close(); }

  std::u16string GetFullFileName() override { return FFullName; }
  int32_t GetSessionLockSlot() override { return Slot; }
  void SetSessionLockSlot(int32_t value) override { Slot = value; }
  bool GetSessionChecked() override { return Checked; }
  void SetSessionChecked(bool value) override { Checked = value; }
  int32_t GetTotalLockIndexes() override { return 4; }

  // 0 until a slot is set. Nothing here clears it on closing, so a reopened session still knows
  // its former number.
  int32_t Slot = 0;
  bool Checked = false;

 private:
  std::u16string FFullName;
};

/// A configuration-file manager with master settings chosen by the test.
class TTestConfigManager : public TCVLConfigObjectManager {
 public:
  // The character set affects only the chosen signature; the default one is always taken from the
  // UTF-16 text.
  TTestConfigManager(TCVLManagedRoot* root, TCVLLockManager* lockManager, TCVLFileManager* fileManager,
                     const std::u16string& fileName, int32_t characterSet = 1)
      : TCVLConfigObjectManager(root, lockManager, fileManager) {
    SetFileName(fileName);
    SetBackupCopyFileName(fileName + u".Old");
    SetSignature(u"CVL.Engine.Signature", characterSet);
    FDefaultSignature.SetAsString(u"CVL.Engine.Signature");
    SetEncryption(false);
  }

  // Character set 1 digests the UTF-16 text and others its UTF-8 bytes, so the same text gives
  // different digests.
  void SetSignature(std::u16string_view text, int32_t characterSet = 1) {
    if (characterSet == 1) {
      FSignature.SetAsString(text);
    } else {
      FSignature.SetAsAnsiString(UTF16ToUTF8(text));
    }
  }
  // The password digest is replaced on every call, even when encryption is off; leaving out the
  // password brings back the default one.
  void SetEncryption(bool encrypted, std::u16string_view password = u"quorbinalex") {
    Encrypted = encrypted;
    FPassword.SetAsString(password);
  }

  // Returns a reference to the member, so a later SetSignature shows through it.
  const TCVLDigest& GetMasterSignatureDigest() override { return FSignature; }
  // The default signature is accepted as well, so files signed with it still validate after a test
  // has chosen another.
  bool ValidateMasterSignatureDigest(const TCVLDigest& digest) override {
    return digest.Compare(FSignature) || digest.Compare(FDefaultSignature);
  }
  bool GetMasterEncrypted() override { return Encrypted; }
  const TCVLDigest& GetMasterPasswordDigest() override { return FPassword; }

  bool Encrypted = false;

 private:
  TCVLDigest FSignature;
  TCVLDigest FDefaultSignature;
  TCVLDigest FPassword;
};

}  // namespace cvl::test
