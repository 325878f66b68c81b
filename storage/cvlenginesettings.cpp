// Engine settings: defaults, the change rules and the digests.
#include "storage/cvlenginesettings.h"

#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"

namespace cvl {
namespace {

constexpr std::u16string_view kModifyEngine = u"MODIFY ENGINE";

}  // namespace

// Works in unsigned arithmetic, so that bit 31 can be set like the others; a category outside 0 to
// 31 changes nothing. With categories 1 and lcError (bit 2) the result is 1 | 4 = 5.
void SetCategory(int32_t& categories, TCVLLogCategory category) noexcept {
  const auto bit = static_cast<int32_t>(category);
  if (bit >= 0 && bit < 32)
    categories = static_cast<int32_t>(static_cast<uint32_t>(categories) | (1u << bit));
}

bool CategorySet(int32_t categories, TCVLLogCategory category) noexcept {
  const auto bit = static_cast<int32_t>(category);
  return bit >= 0 && bit < 32 && (static_cast<uint32_t>(categories) & (1u << bit)) != 0;
}

TCVLEngineManagerSettings::TCVLEngineManagerSettings(TCVLEngineSettingsOwner* owner,
                                                     TCVLEnvironment* environment)
    : FOwner(owner), FBufferedFileIOSettings(this) {
  FTempTablesPath = (environment != nullptr ? *environment : Environment()).GetTempDirectory();
  // At construction every digest is of the UTF-16LE form.
  FSignatureDigest.SetAsString(FSignature);
  FDefaultSignatureDigest.SetAsString(kDefaultSignature);
  FEncryptionPasswordDigest.SetAsString(FEncryptionPassword);
  FCommsEncryptionPasswordDigest.SetAsString(FCommsEncryptionPassword);
}

void TCVLEngineManagerSettings::OpenError(std::u16string_view operation) {
  throw ECVLException(408, FormatString(u"The %s %s cannot be open when performing this operation (%s)",
                                        {u"Corvalith", u"engine", operation}));
}

// Does not return when the owner is open, since OpenError throws. The setters therefore call it
// before they store, and a refused change leaves the field as it was.
void TCVLEngineManagerSettings::CheckNotOpened(std::u16string_view operation) {
  if (FOwner != nullptr && FOwner->GetOpened()) OpenError(operation);
}

// The same text gives different digests in the two forms: the letter A is digested as one UTF-8
// byte for character set 0 and as one two-byte UTF-16 unit for 1. For another value the digest
// keeps its former content.
void TCVLEngineManagerSettings::ComputeDigest(TCVLDigest& digest, std::u16string_view text) const {
  if (FCharacterSet == 1) {
    digest.SetAsUnicodeString(text);
  } else if (FCharacterSet == 0) {
    digest.SetAsAnsiString(UTF16ToUTF8(text));
  }
}

bool TCVLEngineManagerSettings::SetText(std::u16string& field, std::u16string_view value,
                                        bool caseSensitive) {
  // Equality is tested before the open check, so setting the current value again succeeds even
  // while the owner is open. Without caseSensitive, "cvlconfig" over "CVLConfig" counts as no
  // change: the old spelling stays and false is returned.
  if (caseSensitive ? SameStringSensitive(field, value) : SameString(field, value)) return false;
  CheckNotOpened(kModifyEngine);
  field = value;
  return true;
}

// T is deduced from both arguments, so field and value must have exactly the same type. As in
// SetText, an unchanged value passes without the open check.
template <typename T>
void TCVLEngineManagerSettings::SetValue(T& field, T value) {
  if (field == value) return;
  CheckNotOpened(kModifyEngine);
  field = value;
}

void TCVLEngineManagerSettings::SetCharacterSet(int32_t value) {
  if (FCharacterSet == value) return;
  CheckNotOpened(kModifyEngine);
  // Stored before the digests are computed, because ComputeDigest reads it. The default signature
  // is digested again too: its text is fixed, but its form follows the character set, and
  // ValidateSignature compares against it.
  FCharacterSet = value;
  ComputeDigest(FDefaultSignatureDigest, kDefaultSignature);
  ComputeDigest(FSignatureDigest, FSignature);
  ComputeDigest(FEncryptionPasswordDigest, FEncryptionPassword);
  ComputeDigest(FCommsEncryptionPasswordDigest, FCommsEncryptionPassword);
}

void TCVLEngineManagerSettings::SetBufferedFileIO(bool value) {
  SetValue(FBufferedFileIO, value);
}
void TCVLEngineManagerSettings::SetBufferedFileIOFlushInterval(int32_t value) {
  SetValue(FBufferedFileIOFlushInterval, value);
}

// Case counts here because the digest depends on the exact text. The digest is recomputed only
// after a real change, so that text and digest stay a pair; the two password setters work the same
// way.
void TCVLEngineManagerSettings::SetSignature(std::u16string_view value) {
  if (SetText(FSignature, value, true)) ComputeDigest(FSignatureDigest, FSignature);
}
void TCVLEngineManagerSettings::SetEncryptionPassword(std::u16string_view value) {
  if (SetText(FEncryptionPassword, value, true))
    ComputeDigest(FEncryptionPasswordDigest, FEncryptionPassword);
}
void TCVLEngineManagerSettings::SetCommsEncryptionPassword(std::u16string_view value) {
  if (SetText(FCommsEncryptionPassword, value, true))
    ComputeDigest(FCommsEncryptionPasswordDigest, FCommsEncryptionPassword);
}

void TCVLEngineManagerSettings::SetConfigMemory(bool value) {
  SetValue(FConfigMemory, value);
}
void TCVLEngineManagerSettings::SetConfigMemorySessionIsolation(bool value) {
  SetValue(FConfigMemorySessionIsolation, value);
}
// This and the other name, extension and path setters ignore a change of letter case alone and
// store any other value as given, so an extension must bring its own leading dot.
void TCVLEngineManagerSettings::SetConfigPath(std::u16string_view value) {
  SetText(FConfigPath, value, false);
}
void TCVLEngineManagerSettings::SetConfigName(std::u16string_view value) {
  SetText(FConfigName, value, false);
}
void TCVLEngineManagerSettings::SetConfigExtension(std::u16string_view value) {
  SetText(FConfigExtension, value, false);
}
void TCVLEngineManagerSettings::SetLockExtension(std::u16string_view value) {
  SetText(FLockExtension, value, false);
}
void TCVLEngineManagerSettings::SetLogExtension(std::u16string_view value) {
  SetText(FLogExtension, value, false);
}
void TCVLEngineManagerSettings::SetMaximumLogFileSize(int32_t value) {
  // The value is raised to the minimum before it is compared. With 262144 already stored, a call
  // with 1000 is therefore no change and raises no error even while the owner is open.
  SetValue(FMaximumLogFileSize, value < kMinimumLogFileSize ? kMinimumLogFileSize : value);
}
void TCVLEngineManagerSettings::SetLogCategories(int32_t value) {
  SetValue(FLogCategories, value);
}
void TCVLEngineManagerSettings::SetCatalogName(std::u16string_view value) {
  SetText(FCatalogName, value, false);
}
void TCVLEngineManagerSettings::SetCatalogExtension(std::u16string_view value) {
  SetText(FCatalogExtension, value, false);
}
void TCVLEngineManagerSettings::SetRowExtension(std::u16string_view value) {
  SetText(FRowExtension, value, false);
}
void TCVLEngineManagerSettings::SetIndexExtension(std::u16string_view value) {
  SetText(FIndexExtension, value, false);
}
void TCVLEngineManagerSettings::SetBlobExtension(std::u16string_view value) {
  SetText(FBlobExtension, value, false);
}
void TCVLEngineManagerSettings::SetPublishExtension(std::u16string_view value) {
  SetText(FPublishExtension, value, false);
}
void TCVLEngineManagerSettings::SetCopyExtension(std::u16string_view value) {
  SetText(FCopyExtension, value, false);
}
void TCVLEngineManagerSettings::SetBackupExtension(std::u16string_view value) {
  SetText(FBackupExtension, value, false);
}
void TCVLEngineManagerSettings::SetUpdateExtension(std::u16string_view value) {
  SetText(FUpdateExtension, value, false);
}
void TCVLEngineManagerSettings::SetTempTablesPath(std::u16string_view value) {
  SetText(FTempTablesPath, value, false);
}
void TCVLEngineManagerSettings::SetShowPasswords(bool value) {
  SetValue(FShowPasswords, value);
}
void TCVLEngineManagerSettings::SetShowCatalogInfo(bool value) {
  SetValue(FShowCatalogInfo, value);
}
void TCVLEngineManagerSettings::SetCacheModuleLibraries(bool value) {
  SetValue(FCacheModuleLibraries, value);
}

// Not guarded by CheckNotOpened: an open owner is instead the case in which its list is adjusted
// at once. Raising the limit from 10000 to 30000 with entries of 50000, 40000 and 20000 drops the
// last one. A session's copy has no list, so only its own value changes.
void TCVLEngineManagerSettings::SetMinStatementExecutionTime(uint32_t value) {
  if (value == 0 || value == FMinStatementExecutionTime) return;
  FMinStatementExecutionTime = value;
  if (FOwner != nullptr && FOwner->GetOpened() && FOwner->GetLoggedStatements() != nullptr)
    FOwner->GetLoggedStatements()->Clear(value);
}

// Follows the pattern of SetMinStatementExecutionTime. Going from 128 to 10 on an open engine
// keeps the ten longest statements, since the list is ordered longest first.
void TCVLEngineManagerSettings::SetMaxLoggedStatements(int32_t value) {
  if (value <= 0 || value == FMaxLoggedStatements) return;
  FMaxLoggedStatements = value;
  if (FOwner != nullptr && FOwner->GetOpened() && FOwner->GetLoggedStatements() != nullptr)
    FOwner->GetLoggedStatements()->SetMaxCount(value);
}

// The built-in signature stays valid after SetSignature has chosen another. The digest passed in
// must be made in the form of the current character set, or it will not match.
bool TCVLEngineManagerSettings::ValidateSignature(const TCVLDigest& digest) const {
  return digest.Compare(FSignatureDigest) || digest.Compare(FDefaultSignatureDigest);
}

void TCVLEngineManagerSettings::Assign(const TCVLEngineManagerSettings* fromSettings) {
  if (fromSettings == nullptr || fromSettings == this) return;
  // One check covers the whole copy, so a refusal comes before any field is touched. FOwner is not
  // copied: the target goes on asking its own owner whether it is open.
  CheckNotOpened(kModifyEngine);
  const TCVLEngineManagerSettings& f = *fromSettings;
  FCharacterSet = f.FCharacterSet;
  FBufferedFileIO = f.FBufferedFileIO;
  FBufferedFileIOSettings.Assign(f.FBufferedFileIOSettings);
  FSignature = f.FSignature;
  // The digests are copied, not recomputed; they fit because FCharacterSet, which determines their
  // form, is copied as well.
  FSignatureDigest.Assign(f.FSignatureDigest);
  FDefaultSignatureDigest.Assign(f.FDefaultSignatureDigest);
  FEncryptionPassword = f.FEncryptionPassword;
  FEncryptionPasswordDigest.Assign(f.FEncryptionPasswordDigest);
  FCommsEncryptionPassword = f.FCommsEncryptionPassword;
  FCommsEncryptionPasswordDigest.Assign(f.FCommsEncryptionPasswordDigest);
  FConfigMemory = f.FConfigMemory;
  FConfigMemorySessionIsolation = f.FConfigMemorySessionIsolation;
  FConfigPath = f.FConfigPath;
  FConfigName = f.FConfigName;
  FConfigExtension = f.FConfigExtension;
  FLockExtension = f.FLockExtension;
  FLogExtension = f.FLogExtension;
  FMaximumLogFileSize = f.FMaximumLogFileSize;
  FLogCategories = f.FLogCategories;
  FCatalogName = f.FCatalogName;
  FCatalogExtension = f.FCatalogExtension;
  FRowExtension = f.FRowExtension;
  FIndexExtension = f.FIndexExtension;
  FBlobExtension = f.FBlobExtension;
  FPublishExtension = f.FPublishExtension;
  FCopyExtension = f.FCopyExtension;
  FBackupExtension = f.FBackupExtension;
  FUpdateExtension = f.FUpdateExtension;
  FTempTablesPath = f.FTempTablesPath;
  FShowPasswords = f.FShowPasswords;
  FShowCatalogInfo = f.FShowCatalogInfo;
  FCacheModuleLibraries = f.FCacheModuleLibraries;
  FStatementLogging = f.FStatementLogging;
  // Plain stores are enough for these two: their setters touch the statement list only while the
  // owner is open, which the check above has ruled out.
  FMinStatementExecutionTime = f.FMinStatementExecutionTime;
  FMaxLoggedStatements = f.FMaxLoggedStatements;
}

}  // namespace cvl
