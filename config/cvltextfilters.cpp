// Text filters and word generators: records, comparison, SQL text, the
// module calls and the two lists.
#include "config/cvltextfilters.h"

#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

// ---- Text filters ----------------------------------------------------------------------------------------

TCVLTextFilter::TCVLTextFilter(TCVLConfigRoot* OwnerConfig)
    : TCVLModuleClient(OwnerConfig, kModuleTypeTextFilter) {}

std::u16string TCVLTextFilter::GetTypeName() const {
  return u"text filter";
}

void TCVLTextFilter::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLModuleClient::Assign(FromObject, CopyReferences);
  if (auto* from = dynamic_cast<TCVLTextFilter*>(&FromObject)) {
    // Assigned directly because SetFilterType ignores a change of letter case; the copy gets the
    // exact spelling.
    FFilterType = from->FFilterType;
    FModuleName = from->FModuleName;
  }
}

bool TCVLTextFilter::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  auto* other = dynamic_cast<TCVLTextFilter*>(&ObjectToCompare);
  // The null test stands before the members of other are read, so an object of another kind
  // compares as different.
  return TCVLModuleClient::Compare(ObjectToCompare, CompareID) && other != nullptr &&
         FFilterType == other->FFilterType && SameModule(*other);
}

int32_t TCVLTextFilter::GetMemorySize() {
  // The sum is formed in 64 bits and narrowed at the end. The filter type is the one part added to
  // the base size here.
  return static_cast<int32_t>(int64_t{TCVLModuleClient::GetMemorySize()} + StringSize(FFilterType));
}

void TCVLTextFilter::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  // CRCOnly affects just the base part: the type and the module name are written in both forms, so
  // a change to either alters the reduced form too.
  TCVLModuleClient::Save(Stream, CRCOnly);
  Stream.WriteString(FFilterType, 0, false, 0);
  Stream.WriteString(FModuleName, 0, false, 0);
}

void TCVLTextFilter::Load(TCVLMemoryStream& Stream) {
  TCVLModuleClient::Load(Stream);
  // Same order as in Save. Both fields are strings, so swapping the reads would go unnoticed and
  // exchange the type and the module name.
  FFilterType = ReadCheckedString(Stream);
  FModuleName = ReadCheckedString(Stream);
}

std::u16string TCVLTextFilter::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                            bool /*Restricted*/) {
  // The name is an identifier in double quotes, the type a literal in single quotes. For a filter
  // named Web of type html the text begins CREATE TEXT FILTER "Web", with TYPE 'html' on the next
  // line.
  return u"CREATE TEXT FILTER " + QuotedString(GetName(), u'"') + u"\r\nTYPE " +
         QuotedString(FFilterType, u'\'') + ModuleSQL() + DescriptionSQL();
}

std::u16string TCVLTextFilter::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP TEXT FILTER " + QuotedString(GetName(), u'"');
}

void TCVLTextFilter::SetFilterType(const std::u16string& Value) {
  // With html stored, setting HTML changes neither the field nor the modified state; setting rtf
  // does both.
  if (SameString(Value, FFilterType)) return;
  FFilterType = Value;
  SetModified(true);
}

void TCVLTextFilter::FilterText(int32_t Collation, const std::u16string& FilterType,
                                const std::u16string& TextToFilter, std::u16string& FilteredText) {
  // The module has to be open before its handle is used in the call below.
  OpenModule();
  TCVLModule* module = GetModule();
  // Passes the FilterType argument, not the type stored in this object. The result stays with the
  // module, so it must be fetched with GetText before the module is called again.
  module->CallTextFilter(GetModuleHandle(), Collation, FilterType, TextToFilter);
  FilteredText = module->GetText();
}

// ---- Word generators -------------------------------------------------------------------------------------

TCVLWordGenerator::TCVLWordGenerator(TCVLConfigRoot* OwnerConfig)
    : TCVLModuleClient(OwnerConfig, kModuleTypeWordGenerator) {}

std::u16string TCVLWordGenerator::GetTypeName() const {
  return u"word generator";
}

void TCVLWordGenerator::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLModuleClient::Assign(FromObject, CopyReferences);
  // Copies the module name from another word generator; any other source gives just the base part.
  if (auto* from = dynamic_cast<TCVLWordGenerator*>(&FromObject)) FModuleName = from->FModuleName;
}

bool TCVLWordGenerator::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  auto* other = dynamic_cast<TCVLWordGenerator*>(&ObjectToCompare);
  // SameModule needs an object, so the null test comes first and a source of another kind is
  // unequal.
  return TCVLModuleClient::Compare(ObjectToCompare, CompareID) && other != nullptr && SameModule(*other);
}

void TCVLWordGenerator::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLModuleClient::Save(Stream, CRCOnly);
  Stream.WriteString(FModuleName, 0, false, 0);
}

void TCVLWordGenerator::Load(TCVLMemoryStream& Stream) {
  TCVLModuleClient::Load(Stream);
  FModuleName = ReadCheckedString(Stream);
}

std::u16string TCVLWordGenerator::GetCreateSQL(bool /*IncludeDependentObjects*/,
                                               bool /*DependentObjectsOnly*/, bool /*Restricted*/) {
  // Callers must be ready for empty text and leave out the statement, as BuildAlterSQL does for an
  // index without text.
  if (FModuleName.empty()) return {};
  return u"CREATE WORD GENERATOR " + QuotedString(GetName(), u'"') + ModuleSQL() + DescriptionSQL();
}

std::u16string TCVLWordGenerator::GetDropSQL(bool /*IncludeDependentObjects*/,
                                             bool /*DependentObjectsOnly*/) {
  return u"DROP WORD GENERATOR " + QuotedString(GetName(), u'"');
}

namespace {

// Follows the chain from the object through its configuration root to the module host. Null at
// either step gives null, and the three dependency methods below then do nothing, so they can be
// called on an object outside a full configuration. The list belongs to the host; callers must not
// delete it.
TCVLConfigObjects* DatabaseList(const TCVLConfigObject& Object) {
  TCVLConfigRoot* root = Object.GetConfig();
  TCVLModuleHost* host = root != nullptr ? root->GetModuleHost() : nullptr;
  return host != nullptr ? &host->GetDatabaseList() : nullptr;
}

}  // namespace

// The generator does not know which text indexes name it. It hands itself to the list of
// databases, which adds the dependencies from its side; renaming and deleting go the same way.
void TCVLWordGenerator::SetDependencies() {
  if (TCVLConfigObjects* databases = DatabaseList(*this)) databases->AddDependenciesToObject(*this);
}

void TCVLWordGenerator::RenameDependencies(const std::u16string& NewName) {
  if (TCVLConfigObjects* databases = DatabaseList(*this))
    databases->RenameDependenciesToObject(*this, NewName);
}

void TCVLWordGenerator::DeleteDependencies() {
  if (TCVLConfigObjects* databases = DatabaseList(*this)) databases->DeleteDependenciesToObject(*this);
}

void TCVLWordGenerator::GetNextTextIndexWord(int32_t Collation, const std::u16string& Text, int32_t& Position,
                                             std::u16string& Word, bool SearchWords) {
  // Runs for each word asked for, so callers need not open the module themselves.
  OpenModule();
  // Position and Word are references handed on to the module, and this object stores neither. The
  // caller must keep Position from one call to the next to move through the text.
  GetModule()->CallWordGenerator(GetModuleHandle(), Collation, Text, Position, Word, SearchWords);
}

// ---- Lists -----------------------------------------------------------------------------------------------

TCVLTextFilters::TCVLTextFilters(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLTextFilters::GetTypeName() const {
  return u"text filter";
}

std::u16string TCVLTextFilters::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

// Returns a new object that belongs to this configuration but has not been added to the list here.
TCVLConfigObject* TCVLTextFilters::CreateObject() {
  return new TCVLTextFilter(GetConfig());
}

TCVLTextFilter* TCVLTextFilters::GetTextFilter(int32_t Index) const {
  return GetObject(Index);
}

// Ignores letter case, unlike TCVLTextFilter::Compare. With filters of types txt and TXT in the
// list, the one that comes first is found for either spelling. An empty list gives null.
TCVLTextFilter* TCVLTextFilters::FindByType(const std::u16string& SearchType) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (SameString(GetTextFilter(i)->GetFilterType(), SearchType)) return GetTextFilter(i);
  return nullptr;
}

// The filters stay in the list and remain usable: the next FilterText opens the module again.
void TCVLTextFilters::CloseModules() {
  for (int32_t i = 0; i < GetCount(); ++i) GetTextFilter(i)->CloseModule();
}

// Static, so the table's layout can be read without a list; GetTableName takes the name from it,
// which keeps the two in agreement.
const TCVLInformationTableStructure& TCVLTextFilters::GetTableStructure() {
  return TextFiltersTableStructure();
}

TCVLWordGenerators::TCVLWordGenerators(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLWordGenerators::GetTypeName() const {
  return u"word generator";
}

std::u16string TCVLWordGenerators::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

TCVLConfigObject* TCVLWordGenerators::CreateObject() {
  return new TCVLWordGenerator(GetConfig());
}

TCVLWordGenerator* TCVLWordGenerators::GetWordGenerator(int32_t Index) const {
  return GetObject(Index);
}

// As with the text filters, the generators stay in the list, and GetNextTextIndexWord reopens a
// module when it is next needed.
void TCVLWordGenerators::CloseModules() {
  for (int32_t i = 0; i < GetCount(); ++i) GetWordGenerator(i)->CloseModule();
}

const TCVLInformationTableStructure& TCVLWordGenerators::GetTableStructure() {
  return WordGeneratorsTableStructure();
}

}  // namespace cvl
