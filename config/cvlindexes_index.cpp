// Indexes: fields, validation, the text index's filter type column, word
// generator and words, the alter state and the dependencies.
#include <memory>

#include "config/cvlindexes.h"
#include "foundation/cvlcastcache.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// Implements one index of a table: its fields, its column list, validation, word extraction for
// text indexes and dependency tracking. The filter type column and the word generator are kept as
// an ID or a name, while the pointers beside them are caches that the getters fill on demand and
// ResetReferences drops. Settings that depend on the table or catalog are reached through the
// parent list, which may be absent, so those lookups have fallbacks. The methods that alter or
// register dependencies leave out index types other than ordinary and text.
constexpr int64_t kVersion203 = 20300;  // from here on the word generator is kept by name

}  // namespace

TCVLIndex::TCVLIndex(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog),
      FIndexColumns(std::make_unique<TCVLIndexColumns>(OwnerConfig, OwnerCatalog)) {
  FIndexColumns->SetParent(this);
}

TCVLIndex::~TCVLIndex() = default;

std::u16string TCVLIndex::GetTypeName() const {
  return u"index";
}

// Null when the index does not sit in a list, as with one just built on its own, so callers test
// the result before using it.
TCVLIndexes* TCVLIndex::GetIndexes() const {
  return ClassCast<TCVLIndexes>(GetParent());
}

int32_t TCVLIndex::GetConfigCharacterSet() const {
  const TCVLIndexes* indexes = GetIndexes();
  return indexes != nullptr ? indexes->GetConfigCharacterSet() : TCVLCatalogObject::GetConfigCharacterSet();
}

std::u16string TCVLIndex::TableName() const {
  const TCVLIndexes* indexes = GetIndexes();
  return indexes != nullptr && indexes->GetParent() != nullptr ? indexes->GetParent()->GetName()
                                                               : std::u16string();
}

void TCVLIndex::SetHidden(bool Value) {
  if (Value == GetHidden()) return;
  TCVLCatalogObject::SetHidden(Value);
  SetModified(true);
}

// The column list keeps its own copy of this flag, so it is passed on here. The two temporary
// flags below work the same way.
void TCVLIndex::SetSystemObject(bool Value) {
  TCVLCatalogObject::SetSystemObject(Value);
  FIndexColumns->SetSystemObject(Value);
}

void TCVLIndex::SetTemporary(bool Value) {
  TCVLCatalogObject::SetTemporary(Value);
  FIndexColumns->SetTemporary(Value);
}

void TCVLIndex::SetTemporaryForSession(bool Value) {
  TCVLCatalogObject::SetTemporaryForSession(Value);
  FIndexColumns->SetTemporaryForSession(Value);
}

// An index that belongs to a constraint is treated like a system object even when its own flag is
// not set, which keeps it from being changed apart from the constraint.
void TCVLIndex::CheckSystemObject() const {
  if (FOwnerConstraintID != 0) SystemObjectError();
  TCVLCatalogObject::CheckSystemObject();
}

// Only the cached pointers go. The stored IDs and name stay, so the next getter call looks the
// objects up again.
void TCVLIndex::ResetReferences() {
  TCVLCatalogObject::ResetReferences();
  FTextFilterTypeColumn = nullptr;
  FWordGenerator = nullptr;
}

void TCVLIndex::Reset() {
  TCVLCatalogObject::Reset();
  FIndexColumns->Reset();
}

// The name alone is not enough: a visible index that happens to carry one of these three names is
// not a result set index.
bool TCVLIndex::GetResultSetIndex() const {
  if (!GetHidden()) return false;
  const std::u16string name = GetName();
  return SameString(name, kOrderByIndexName) || SameString(name, kDistinctIndexName) ||
         SameString(name, kGroupByIndexName);
}

// ---- Fields ----

void TCVLIndex::SetIndexType(int32_t Value) {
  if (Value == FIndexType) return;
  FIndexType = Value;
  SetModified(true);
}

// Zero means that no constraint owns the index. Any other value makes CheckSystemObject raise its
// error and AddObjects leave the index out of a selection.
void TCVLIndex::SetOwnerConstraintID(int32_t Value) {
  if (Value == FOwnerConstraintID) return;
  FOwnerConstraintID = Value;
  SetModified(true);
}

void TCVLIndex::SetTextWordLength(int32_t Value) {
  if (Value == FTextWordLength) return;
  FTextWordLength = Value;
  SetModified(true);
}

// Resolves the stored ID through the owning table's columns and caches the hit. A failed lookup
// leaves the cache null, so the next call tries again, for example once the index has been placed
// in a table.
TCVLColumn* TCVLIndex::GetTextFilterTypeColumn() const {
  if (FTextFilterTypeColumnID == 0) return nullptr;
  if (FTextFilterTypeColumn != nullptr) return FTextFilterTypeColumn;
  const TCVLIndexes* indexes = GetIndexes();
  TCVLColumns* columns = indexes != nullptr ? indexes->GetColumns() : nullptr;
  if (columns != nullptr) FTextFilterTypeColumn = columns->FindByID(FTextFilterTypeColumnID, true);
  return FTextFilterTypeColumn;
}

void TCVLIndex::SetTextFilterTypeColumn(TCVLColumn* Value) {
  // The pointer is replaced before the ID test, because a different column object may carry the
  // same ID. Only a changed ID counts as a modification.
  FTextFilterTypeColumn = Value;
  const int32_t id = Value != nullptr ? Value->GetID() : 0;
  if (id == FTextFilterTypeColumnID) return;
  FTextFilterTypeColumnID = id;
  SetModified(true);
}

// Decides which of the two stored forms is in use, and Save, Load and Validate all rely on it. A
// raw version of 20300 selects the name and 20299 the ID. The list's catalog version is preferred,
// with the configuration's version used when there is no list.
bool TCVLIndex::WordGeneratorByName() const {
  const TCVLIndexes* indexes = GetIndexes();
  const Currency version = indexes != nullptr ? indexes->GetCatalogVersion() : GetConfigVersion();
  return version.Raw() >= kVersion203;
}

// Looks in the cache first, then searches by name or ID, then takes the default generator. The
// result is null if there are no text index services or if no default exists either.
TCVLConfigObject* TCVLIndex::GetWordGenerator() const {
  if (FWordGenerator != nullptr) return FWordGenerator;
  TCVLTextIndexServices* services = GetConfig() != nullptr ? GetConfig()->GetTextIndexServices() : nullptr;
  if (services == nullptr) return nullptr;
  if (WordGeneratorByName()) {
    if (!FWordGeneratorName.empty()) FWordGenerator = services->FindWordGenerator(FWordGeneratorName);
  } else if (FWordGeneratorID != 0) {
    FWordGenerator = services->FindWordGeneratorByID(FWordGeneratorID);
  }
  // Reached both when no generator is set and when the stored one cannot be found. The default is
  // cached like a real hit, but the stored name or ID is left as it was.
  if (FWordGenerator == nullptr) FWordGenerator = services->GetDefaultWordGenerator();
  return FWordGenerator;
}

void TCVLIndex::SetWordGenerator(TCVLConfigObject* Value) {
  FWordGenerator = Value;
  // Null clears both stored forms whatever the version, whereas a real object fills only the form
  // that WordGeneratorByName selects.
  if (Value == nullptr) {
    FWordGeneratorName.clear();
    FWordGeneratorID = 0;
    SetModified(true);
  } else if (WordGeneratorByName()) {
    if (SameString(Value->GetName(), FWordGeneratorName)) return;
    FWordGeneratorName = Value->GetName();
    SetModified(true);
  } else if (Value->GetID() != FWordGeneratorID) {
    FWordGeneratorID = Value->GetID();
  }
}

// ---- Validation ----

void TCVLIndex::MinTextWordLengthError() const {
  MetadataError(*this,
                FormatString(u"The word size is below the minimum of %s", {IntToString(kMinTextWordLength)}));
}

void TCVLIndex::MaxTextWordLengthError() const {
  MetadataError(*this,
                FormatString(u"The word size is above the maximum of %s", {IntToString(kMaxTextWordLength)}));
}

void TCVLIndex::TextFilterTypeColumnError() const {
  MetadataError(*this, u"The text filter type column must be a CHAR column");
}

void TCVLIndex::PageSizeError() const {
  MetadataError(*this, FormatString(u"The index page size is below the required of %s",
                                    {IntToString(FIndexColumns->GetRequiredPageSize())}));
}

// Checks the base object and the columns first, then the page size, and then the text settings. It
// can also change the index, since it refreshes FUniqueKeys and may store a default word
// generator.
void TCVLIndex::Validate() {
  TCVLCatalogObject::Validate();
  FIndexColumns->Validate();
  const TCVLIndexes* indexes = GetIndexes();
  const int32_t pageSize = indexes != nullptr ? indexes->GetIndexPageSize() : 0;
  // A page size of 0 means that no owning table is known, so there is nothing to compare with and
  // the check is skipped.
  if (pageSize > 0 && pageSize < FIndexColumns->GetRequiredPageSize()) PageSizeError();
  FUniqueKeys = FIndexType == kIndexTypePrimaryKey;
  if (FIndexType != kIndexTypeText) return;
  if (FTextWordLength < kMinTextWordLength) MinTextWordLengthError();
  if (FTextWordLength > kMaxTextWordLength) MaxTextWordLengthError();
  const TCVLColumn* filterType = GetTextFilterTypeColumn();
  // A null column passes. That covers an index with no filter type column as well as an ID that
  // does not resolve.
  if (filterType != nullptr && filterType->GetDataType() != kTypeChar) TextFilterTypeColumnError();
  // Tests the stored name or ID rather than GetWordGenerator, which would hide an empty setting
  // behind the default. When nothing is stored, the default is written into the index, so that the
  // index then names it explicitly.
  const bool none = WordGeneratorByName() ? FWordGeneratorName.empty() : FWordGeneratorID == 0;
  TCVLTextIndexServices* services = GetConfig() != nullptr ? GetConfig()->GetTextIndexServices() : nullptr;
  if (none && services != nullptr && services->GetDefaultWordGenerator() != nullptr)
    SetWordGenerator(services->GetDefaultWordGenerator());
}

// ---- Text words ----

std::unique_ptr<TCVLWordList> TCVLIndex::BuildWordList(const std::u16string& Value, bool SearchWords) const {
  // The first column's collation governs the whole word list, and 0 stands in when the index has
  // no columns.
  const int32_t collation =
      FIndexColumns->GetCount() > 0 ? FIndexColumns->GetIndexColumn(0)->GetCollation() : int32_t{0};
  auto words = std::make_unique<TCVLWordList>(collation);
  TCVLConfigObject* generator = GetWordGenerator();
  TCVLTextIndexServices* services = GetConfig() != nullptr ? GetConfig()->GetTextIndexServices() : nullptr;
  // Only a generator that is not a system object is called through the services. A system
  // generator, or none, means the built-in word splitter.
  const bool external = generator != nullptr && services != nullptr && !generator->GetSystemObject();
  // A negative length cast directly to size_t would become a huge number and turn the cut below
  // off, so it is taken as 0.
  const size_t wordLength = FTextWordLength > 0 ? static_cast<size_t>(FTextWordLength) : 0;
  // Positions count from 1. The variable is passed to each word call, which moves it past the word
  // it returns.
  int32_t position = 1;
  std::u16string word;
  for (;;) {
    const int32_t before = position;
    if (external)
      services->GetNextTextIndexWord(*generator, Value, collation, SearchWords, word, position);
    else
      GetNextTextIndexWord(collation, Value, position, SearchWords, word);
    if (word.empty()) break;
    // Long words are shortened, not dropped: with a word length of 3, "running" is added as "run".
    words->Add(word.substr(0, wordLength));
    // A generator that hands out words without moving on would never end.
    if (position <= before) break;
  }
  return words;
}

void TCVLIndex::FilterText(const std::u16string& FilterType, const std::u16string& TextToFilter,
                           std::u16string& FilteredText) const {
  const int32_t collation =
      FIndexColumns->GetCount() > 0 ? FIndexColumns->GetIndexColumn(0)->GetCollation() : int32_t{0};
  TCVLTextIndexServices* services = GetConfig() != nullptr ? GetConfig()->GetTextIndexServices() : nullptr;
  // Without services, or when they report that they did not filter the text, the caller gets the
  // original text back, so FilteredText is set on this path too.
  if (services == nullptr || !services->FilterText(FilterType, TextToFilter, collation, FilteredText))
    FilteredText = TextToFilter;
}

// ---- Columns and ALTER ----

void TCVLIndex::ResetCollation(TCVLColumn& ColumnToReset) {
  for (int32_t i = 0; i < FIndexColumns->GetCount(); ++i)
    FIndexColumns->GetIndexColumn(i)->ResetCollation(ColumnToReset);
}

void TCVLIndex::ColumnAltered(TCVLColumn& Column, TCVLAlterStates& States) {
  if (FIndexType != kIndexTypeOrdinary && FIndexType != kIndexTypeText) return;
  FAltered = true;
  // Adds to the states already collected, so several indexes can report into the same set.
  States = States + TCVLAlterStates{TCVLAlterState::asRebuild, TCVLAlterState::asRebuildIndexes,
                                    TCVLAlterState::asIndexesAltered};
  ResetCollation(Column);
}

// Called on the new definition with the old one as argument. A change of description alone gives
// only asIndexAltered, while a change to the columns also asks for a rebuild.
TCVLAlterStates TCVLIndex::GetAlterState(TCVLIndex& OldIndex) {
  FAltered = true;
  TCVLAlterStates states{TCVLAlterState::asIndexAltered};
  bool rebuild = !FIndexColumns->Compare(*OldIndex.FIndexColumns, true);
  // These settings decide which words a text index holds. Going from a word length of 5 to 8 needs
  // a rebuild, because the stored words were cut at 5.
  if (FIndexType == kIndexTypeText)
    rebuild = rebuild || FTextWordLength != OldIndex.FTextWordLength ||
              FTextFilterTypeColumnID != OldIndex.FTextFilterTypeColumnID ||
              FWordGeneratorID != OldIndex.FWordGeneratorID ||
              !SameString(FWordGeneratorName, OldIndex.FWordGeneratorName);
  if (rebuild) states.Include(TCVLAlterState::asRebuildIndex);
  return states;
}

// ---- Dependencies ----

void TCVLIndex::SetDependencies() {
  TCVLConfigObject* table = GetDependencyParentObject();
  // Without an owning table the parent object is the index itself, and registering would make it
  // depend on itself.
  if (table != this) table->AddDependenciesToObject(*this);
}

TCVLConfigObject* TCVLIndex::GetDependencyParentObject() {
  const TCVLIndexes* indexes = GetIndexes();
  return indexes != nullptr && indexes->GetParent() != nullptr ? indexes->GetParent() : this;
}

void TCVLIndex::AddObjects(TCVLSelectedConfigObjects& Selection) {
  if (FOwnerConstraintID == 0) TCVLCatalogObject::AddObjects(Selection);
}

// A matching name is not enough, as a column or another object may share it. The services must
// return this very object for the name.
bool TCVLIndex::NamesWordGenerator(const TCVLConfigObject& Object) const {
  if (FWordGeneratorName.empty() || !SameString(Object.GetName(), FWordGeneratorName)) return false;
  TCVLTextIndexServices* services = GetConfig() != nullptr ? GetConfig()->GetTextIndexServices() : nullptr;
  return services != nullptr && services->FindWordGenerator(FWordGeneratorName) == &Object;
}

void TCVLIndex::AddDependenciesToObject(TCVLConfigObject& Object) {
  if (FIndexType != kIndexTypeOrdinary && FIndexType != kIndexTypeText) return;
  FIndexColumns->AddDependenciesToObject(Object);
  if (FIndexType != kIndexTypeText) return;
  // The type test comes before the ID test because an object of another kind may have the same
  // number as the column.
  const bool filterType = FTextFilterTypeColumnID != 0 && dynamic_cast<TCVLColumn*>(&Object) != nullptr &&
                          Object.GetID() == FTextFilterTypeColumnID;
  if (filterType || NamesWordGenerator(Object)) Object.GetDependencies().Add(this);
}

void TCVLIndex::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  if (FIndexType != kIndexTypeOrdinary && FIndexType != kIndexTypeText) return;
  FIndexColumns->ResetDependenciesToObject(Object, NewID);
  if (FIndexType == kIndexTypeText && dynamic_cast<TCVLColumn*>(&Object) != nullptr &&
      Object.GetID() == FTextFilterTypeColumnID)
    FTextFilterTypeColumnID = NewID;
}

// Must run while the object still answers to its old name, since NamesWordGenerator compares that
// name with the stored one and looks it up.
void TCVLIndex::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  if (FIndexType != kIndexTypeText || !NamesWordGenerator(Object)) return;
  FWordGeneratorName = NewName;
  SetModified(true);
}

// Must run while the services can still find the generator. Afterwards the name is empty, so
// GetWordGenerator falls back to the default.
void TCVLIndex::DeleteDependenciesToObject(TCVLConfigObject& Object) {
  if (FIndexType != kIndexTypeText || !NamesWordGenerator(Object)) return;
  FWordGeneratorName.clear();
  FWordGenerator = nullptr;
  SetModified(true);
}

int32_t TCVLIndex::GetMemorySize() {
  // Summed in 64 bits so that the addition cannot overflow, then capped at the 32-bit maximum.
  // Each name character counts 2 bytes, so a name of 20 characters adds 40.
  const int64_t size = int64_t{TCVLCatalogObject::GetMemorySize()} + FIndexColumns->GetMemorySize() +
                       static_cast<int64_t>(FWordGeneratorName.size()) * 2;
  return size > kMaxInt32 ? kMaxInt32 : static_cast<int32_t>(size);
}

int32_t TCVLIndex::GetMemoryCount() {
  return TCVLCatalogObject::GetMemoryCount() + FIndexColumns->GetMemoryCount();
}

}  // namespace cvl
