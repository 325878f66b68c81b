// Base tables: construction with the character set's defaults, flags, the
// settings and their rounding, the system primary key, validation, page
// sizes, privileges and dynamic creation.
#include <limits>

#include "config/cvldatatypes.h"
#include "config/cvltables.h"
#include "foundation/cvlbytes.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlstringslist.h"

namespace cvl {

namespace {
// Index page, BLOB block and published updates block sizes are rounded to this multiple in the
// setters and tested against it again in ValidateSizes.
constexpr int32_t kSizeMultiple = 8;
constexpr int32_t kMaxPublishCompression = 9;
}  // namespace

// The defaults depend on the catalog's character set, which is read through the columns, so the
// base class must be constructed first. The sizes go straight into the fields instead of through
// the setters, so filling in defaults does not mark a new table as modified.
TCVLBaseTable::TCVLBaseTable(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog)
    : TCVLVirtualTable(OwnerConfig, OwnerUser, OwnerCatalog),
      FConstraints(std::make_unique<TCVLConstraints>(OwnerConfig, OwnerCatalog)),
      FUpdatePublishIDs(std::make_unique<TCVLStringsList>()) {
  FConstraints->SetParent(this);
  FConstraints->SetOwner(this);
  const int32_t characterSet = GetColumns().GetCatalogCharacterSet();
  FIndexPageSize = GetDefaultPageSize(characterSet);
  FBlobBlockSize = GetDefaultBlockSize(characterSet);
  FPublishBlockSize = GetDefaultPublishBlockSize(characterSet);
  // This size is derived from the columns and is therefore recomputed in Validate once the columns
  // are known.
  FRowsetRowSize = RoundedSize(GetColumns().GetRowsetRowSize());
}

TCVLBaseTable::~TCVLBaseTable() = default;

// ---- Errors ----

void TCVLBaseTable::TargetConstraintError(const TCVLTargetTableColumns& TargetColumns) const {
  std::u16string names;
  for (int32_t i = 0; i < TargetColumns.GetCount(); ++i) {
    // The separator goes before every name but the first, so columns A and B appear in the message
    // as [A,B].
    if (i > 0) names += u',';
    names += TargetColumns.GetObject(i)->GetName();
  }
  MetadataError(*this,
                FormatString(u"No candidate keys exist in the %s table for the foreign key columns [%s]",
                             {GetName(), names}));
}

// The message takes its number from the field, so the rejected value must already be stored when
// this is called.
void TCVLBaseTable::InvalidPublishCompressionError() const {
  MetadataError(*this, FormatString(u"The compression %s is invalid", {IntToString(FPublishCompression)}));
}

// ---- Flags and run-time state ----

std::u16string TCVLBaseTable::GetTypeName() const {
  // A maintenance copy is reported as a plain table even when one of its temporary flags is set.
  return (GetTemporary() || GetTemporaryForSession()) && !GetMaintenance() ? u"temporary table" : u"table";
}

// The constraints keep their own copy of this flag, as they do for the two temporary flags below.
// Setting it only on the base class would leave table and constraints disagreeing.
void TCVLBaseTable::SetSystemObject(bool Value) {
  TCVLVirtualTable::SetSystemObject(Value);
  FConstraints->SetSystemObject(Value);
}

void TCVLBaseTable::SetTemporary(bool Value) {
  TCVLVirtualTable::SetTemporary(Value);
  FConstraints->SetTemporary(Value);
}

void TCVLBaseTable::SetTemporaryForSession(bool Value) {
  TCVLVirtualTable::SetTemporaryForSession(Value);
  FConstraints->SetTemporaryForSession(Value);
}

// Brings the run-time state back to its idle values. Clearing the maintaining flag makes
// FindSchemaTable and DependencyTable use this table again instead of its temporary copy.
// FAlterBackupFiles is the one flag here whose idle value is true.
void TCVLBaseTable::ResetReferences() {
  TCVLVirtualTable::ResetReferences();
  SetMaintaining(false);
  FDelayedConstraintCheck = false;
  FAlteringConstraint = false;
  FAlterState = {};
  FAlterBackupFiles = true;
  // The list exists only after GetTableObjects has been called. It is emptied but kept, so a
  // reference handed out earlier still points to a live object.
  if (FTableObjects != nullptr) FTableObjects->Clear();
}

void TCVLBaseTable::Reset() {
  TCVLVirtualTable::Reset();
  FConstraints->Reset();
}

void TCVLBaseTable::Compile() {
  TCVLVirtualTable::Compile();
  FConstraints->Compile();
}

void TCVLBaseTable::Decompile() {
  TCVLVirtualTable::Decompile();
  FConstraints->Decompile();
}

int32_t TCVLBaseTable::GetMemorySize() {
  return TCVLVirtualTable::GetMemorySize() + FConstraints->GetMemorySize();
}

int32_t TCVLBaseTable::GetMemoryCount() {
  return TCVLVirtualTable::GetMemoryCount() + FConstraints->GetMemoryCount();
}

// Created on first use and then kept, so repeated calls return the same object. ResetReferences
// tests the pointer itself rather than calling this, which avoids creating a list just to clear
// it.
TCVLBaseTableObjects& TCVLBaseTable::GetTableObjects() {
  if (FTableObjects == nullptr) FTableObjects = std::make_unique<TCVLBaseTableObjects>(GetConfig(), this);
  return *FTableObjects;
}

TCVLBaseTableDifference& TCVLBaseTable::GetTableDifference() {
  if (FTableDifference == nullptr) FTableDifference = std::make_unique<TCVLBaseTableDifference>(GetConfig());
  return *FTableDifference;
}

// ---- Settings ----

int32_t TCVLBaseTable::RoundedSize(int32_t Value) {
  // The largest multiple of 8 holds a value that would round beyond the range.
  constexpr int32_t kLargest = std::numeric_limits<int32_t>::max() / kSizeMultiple * kSizeMultiple;
  // The limit is 2147483640, that is 2147483647 / 8 * 8. A value of 2147483641 is cut to it here,
  // because its next multiple, 2147483648, does not fit in 32 bits. Smaller values are rounded up
  // below, for example 4097 to 4104.
  if (Value > kLargest) return kLargest;
  return BlockOffset(Value, kSizeMultiple);
}

// Only a real change marks the table as modified. Callers round or clamp first so that the
// comparison is made with the stored form: with 4104 stored, setting 4097 again changes nothing.
void TCVLBaseTable::SetSetting(int32_t& Field, int32_t Value) {
  if (Field == Value) return;
  Field = Value;
  SetModified(true);
}

void TCVLBaseTable::SetEncrypted(bool Value) {
  if (FEncrypted == Value) return;
  FEncrypted = Value;
  SetModified(true);
}

// Validate overwrites this with the size computed from the columns, so a value set here lasts only
// until the next validation.
void TCVLBaseTable::SetRowsetRowSize(int32_t Value) {
  SetSetting(FRowsetRowSize, RoundedSize(Value));
}

void TCVLBaseTable::SetIndexPageSize(int32_t Value) {
  SetSetting(FIndexPageSize, RoundedSize(Value));
}

void TCVLBaseTable::SetBlobBlockSize(int32_t Value) {
  SetSetting(FBlobBlockSize, RoundedSize(Value));
}

void TCVLBaseTable::SetPublishBlockSize(int32_t Value) {
  SetSetting(FPublishBlockSize, RoundedSize(Value));
}

// Buffer sizes are raised to their minimum without an error and are not rounded to a multiple,
// unlike the page and block sizes above.
void TCVLBaseTable::SetMaxRowBufferSize(int32_t Value) {
  SetSetting(FMaxRowBufferSize, std::max(Value, kMinRowBufferSize));
}

void TCVLBaseTable::SetMaxIndexBufferSize(int32_t Value) {
  SetSetting(FMaxIndexBufferSize, std::max(Value, kMinIndexBufferSize));
}

void TCVLBaseTable::SetMaxBlobBufferSize(int32_t Value) {
  SetSetting(FMaxBlobBufferSize, std::max(Value, kMinBlobBufferSize));
}

void TCVLBaseTable::SetMaxPublishBufferSize(int32_t Value) {
  SetSetting(FMaxPublishBufferSize, std::max(Value, kMinPublishBufferSize));
}

// The value is stored as given. Its range is tested only in Validate, so an out-of-range number
// stays in the field until then.
void TCVLBaseTable::SetPublishCompression(int32_t Value) {
  SetSetting(FPublishCompression, Value);
}

void TCVLBaseTable::SetPublishType(int32_t Value) {
  SetSetting(FPublishType, Value);
}

// The time and the ID follow the flag: switching on takes the current time and a new GUID,
// switching off clears both. Setting the flag to the value it already has returns early, so a
// published table keeps its ID and time.
void TCVLBaseTable::SetPublished(bool Value) {
  if (FPublished == Value) return;
  FPublished = Value;
  FPublishedOn = Value ? CurrentTimeStamp(false) : 0;
  FPublishID = Value ? GUIDAsString() : std::u16string();
  SetModified(true);
}

// Gives a published table a new ID but keeps the time at which it was published. An unpublished
// table has an empty ID and stays that way.
void TCVLBaseTable::ResetPublishID() {
  if (!FPublished) return;
  FPublishID = GUIDAsString();
  SetModified(true);
}

// ---- System primary key ----

void TCVLBaseTable::CreateSystemConstraint(bool Altering) {
  // The key is placed on the first column, so a table without columns needs its system columns
  // before column 0 can be read.
  if (GetColumns().GetCount() == 0) CreateSystemColumns();
  TCVLColumn* column = GetColumns().GetColumn(0);
  std::unique_ptr<TCVLConstraint> created =
      FConstraints->NewConstraint(kSystemPrimaryKeyName, kConstraintTypePrimaryKey);
  // The hidden flag and the reserved name together are what RemoveSystemConstraint looks for
  // later.
  created->SetHidden(true);
  created->GetConstraintColumns()->AddConstraintColumn(column);
  // The pointer is released only after Add has returned, so an exception in Add still frees the
  // constraint. The index below is handled the same way.
  FConstraints->Add(created.get());
  TCVLConstraint* constraint = created.release();
  // With Altering set, only the constraint is made. RemoveSystemConstraint must be called with the
  // matching value, since it leaves the index alone in that case too.
  if (Altering) return;
  std::unique_ptr<TCVLIndex> index = GetIndexes().NewIndex(kSystemPrimaryKeyName, kIndexTypePrimaryKey);
  index->SetHidden(true);
  // Index and constraint are linked both ways: the index holds the constraint's ID, and the
  // constraint gets a pointer to the index, through which the index is found again on removal.
  index->SetOwnerConstraintID(constraint->GetID());
  index->GetColumns().AddIndexColumn(column);
  GetIndexes().Add(index.get());
  constraint->SetEnforcingIndex(index.release());
}

// Removes at most one constraint and returns whether it found one. Both the hidden flag and the
// name must match, so a visible constraint that happens to have the same name is kept.
bool TCVLBaseTable::RemoveSystemConstraint(bool Altering) {
  for (int32_t i = 0; i < FConstraints->GetCount(); ++i) {
    TCVLConstraint* constraint = FConstraints->GetConstraint(i);
    if (!constraint->GetHidden() || !SameString(constraint->GetName(), kSystemPrimaryKeyName)) continue;
    if (!Altering) {
      // The index has to go first, because the only pointer to it used here is read from the
      // constraint that is deleted below.
      if (TCVLIndex* index = constraint->GetEnforcingIndex()) {
        GetIndexes().Remove(index);
        delete index;
      }
    }
    // Remove takes the constraint out of the list and the delete then frees it. Returning at once
    // also avoids going on with an index into a list that has just become shorter.
    FConstraints->Remove(constraint);
    delete constraint;
    return true;
  }
  return false;
}

// A primary key of any kind is enough, hidden or not. Otherwise the system key is created together
// with its index.
void TCVLBaseTable::CheckForPrimaryKeyConstraint() {
  for (int32_t i = 0; i < FConstraints->GetCount(); ++i)
    if (FConstraints->GetConstraint(i)->GetConstraintType() == kConstraintTypePrimaryKey) return;
  CreateSystemConstraint(false);
}

// ---- Validation ----

void TCVLBaseTable::ValidateSizes() const {
  const int32_t characterSet = GetColumns().GetCatalogCharacterSet();
  const std::u16string multiple = IntToString(kSizeMultiple);
  // Tests the minimum before the multiple, so a size that breaks both rules is reported as too
  // small. The setters round but do not enforce these minimums. For the multiple, 4100 fails
  // because 4100 % 8 is 4, while 4104 passes.
  const auto check = [&](int32_t Value, int32_t Minimum, const char16_t* Name) {
    if (Value < Minimum)
      MetadataError(*this, FormatString(u"The %s is below the minimum of %s", {Name, IntToString(Minimum)}));
    if (Value % kSizeMultiple != 0)
      MetadataError(*this, FormatString(u"The %s must be a multiple of %s", {Name, multiple}));
  };
  check(FIndexPageSize, GetMinPageSize(characterSet), u"index page size");
  check(FBlobBlockSize, GetMinBlockSize(characterSet), u"BLOB block size");
  check(FPublishBlockSize, GetMinPublishBlockSize(characterSet), u"published updates log block size");
  // Buffer sizes have a minimum but no multiple, which is why they do not go through the check
  // above.
  const auto minimum = [&](int32_t Value, int32_t Minimum, const char16_t* Name) {
    if (Value < Minimum)
      MetadataError(*this, FormatString(u"The %s is below the minimum of %s", {Name, IntToString(Minimum)}));
  };
  minimum(FMaxRowBufferSize, kMinRowBufferSize, u"row buffer size");
  minimum(FMaxIndexBufferSize, kMinIndexBufferSize, u"index buffer size");
  minimum(FMaxBlobBufferSize, kMinBlobBufferSize, u"BLOB buffer size");
  minimum(FMaxPublishBufferSize, kMinPublishBufferSize, u"published updates log buffer size");
}

void TCVLBaseTable::Validate() {
  TCVLVirtualTable::Validate();
  FConstraints->Validate();
  // Foreign keys are checked against other tables, which is left out while this table is being
  // maintained and for the maintenance copy itself.
  if (!GetMaintaining() && !GetMaintenance()) CheckTargetConstraints();
  // The columns may have changed since the size was last computed. The field is written directly,
  // so validating does not mark the table as modified.
  FRowsetRowSize = RoundedSize(GetColumns().GetRowsetRowSize());
  ValidateSizes();
  // Both ends are valid: 0 and 9 pass, -1 and 10 raise the error.
  if (FPublishCompression < 0 || FPublishCompression > kMaxPublishCompression)
    InvalidPublishCompressionError();
}

// ---- Page sizes and collations ----

void TCVLBaseTable::CheckPageSize(const TCVLIndex& Index) {
  // Lets the page size grow to fit an index but never shrink. Growth goes in steps of the default
  // page size, not of 8: if the default were 4096, a required size of 5000 would give 8192.
  const int32_t required = Index.GetColumns().GetRequiredPageSize();
  if (required <= FIndexPageSize) return;
  // Rounding is done in 64 bits because the next step can lie beyond the 32-bit range. The result
  // is then capped, and SetIndexPageSize brings the cap down to a multiple of 8.
  const int64_t rounded =
      BlockOffset(static_cast<int64_t>(required), GetDefaultPageSize(GetColumns().GetCatalogCharacterSet()));
  SetIndexPageSize(static_cast<int32_t>(std::min<int64_t>(rounded, std::numeric_limits<int32_t>::max())));
}

void TCVLBaseTable::UpdateConstraintCollations(const TCVLColumn& Column) {
  for (int32_t i = 0; i < GetIndexes().GetCount(); ++i) {
    TCVLIndex* index = GetIndexes().GetIndex(i);
    // Only index types from primary key to unique follow the column's collation; the others keep
    // their own. The test relies on those type numbers lying next to each other.
    if (index->GetIndexType() < kIndexTypePrimaryKey || index->GetIndexType() > kIndexTypeUnique) continue;
    TCVLIndexColumns& columns = index->GetColumns();
    for (int32_t j = 0; j < columns.GetCount(); ++j) {
      TCVLIndexColumn* indexColumn = columns.GetIndexColumn(j);
      if (indexColumn->GetSourceColumnID() == Column.GetID())
        indexColumn->SetCollation(Column.GetCollation());
    }
  }
}

// ---- Privileges and dynamic creation ----

void TCVLBaseTable::GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  // Relies on the privilege numbers running without gaps from select to drop. A privilege numbered
  // outside that range would not be granted here.
  for (int32_t number = kPrivilegeSelect; number <= kPrivilegeDrop; ++number)
    GrantPrivilege(EffectiveUser, GrantTo, number);
}

void TCVLBaseTable::GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeSelect);
  // On a system table the grant ends with select, so its rows can be read but not changed through
  // this grant.
  if (GetSystemObject()) return;
  for (int32_t number = kPrivilegeInsert; number <= kPrivilegeDelete; ++number)
    GrantPrivilege(EffectiveUser, GrantTo, number);
}

// The order matters: columns come before the key that is placed on the first of them, and the load
// function runs before Validate so that whatever it sets up is validated too. The base class
// finishes the creation last.
void TCVLBaseTable::DynamicallyCreate() {
  CreateSystemColumns();
  CreateSystemConstraint(false);
  GrantDefaultPrivileges();
  // Public read access is granted only when there is a configuration root that has a public role;
  // otherwise creation goes on without it.
  if (TCVLConfigRoot* root = GetConfig())
    if (root->GetPublicRole() != nullptr)
      GrantPrivilege(root->GetSystemUser(), root->GetPublicRole(), kPrivilegeSelect);
  if (FTableLoadClass != nullptr) FTableLoadClass(*this);
  Validate();
  TCVLVirtualTable::DynamicallyCreate();
}

}  // namespace cvl
