// Index lists: members, the owning table, the choice of an index for a
// comparison or a CONTAINS search, and the information table's columns.
#include <memory>

#include "config/cvlindexes.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlstring.h"

namespace cvl {

TCVLIndexes::TCVLIndexes(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLConfigObjectsOf(OwnerConfig, OwnerCatalog) {}

int32_t TCVLIndexes::MaximumObjectsAllowed() const {
  return 512;
}

std::u16string TCVLIndexes::GetTypeName() const {
  return u"index";
}

std::u16string TCVLIndexes::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

TCVLConfigObject* TCVLIndexes::CreateObject() {
  return new TCVLIndex(GetConfig(), GetCatalog());
}

TCVLColumns* TCVLIndexes::GetColumns() const {
  return FOwner != nullptr ? &FOwner->GetTableColumns() : nullptr;
}

int32_t TCVLIndexes::GetIndexPageSize() const {
  return FOwner != nullptr ? FOwner->GetTableIndexPageSize() : 0;
}

TCVLIndex* TCVLIndexes::GetIndex(int32_t Index) const {
  return GetObject(Index);
}

std::unique_ptr<TCVLIndex> TCVLIndexes::NewIndex(const std::u16string& Name, int32_t IndexType) {
  std::unique_ptr<TCVLIndex> index(GetNewObject());
  index->SetName(Name);
  index->SetIndexType(IndexType);
  return index;
}

int32_t TCVLIndexes::GetIndexNumberForType(int32_t IndexType) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetIndex(i)->GetIndexType() == IndexType) return i;
  return -1;
}

namespace {

// The references a comparison or search names: the arguments of a row
// value, else the token itself.
int32_t ReferenceCount(const TCVLExprToken& Token) {
  return Token.GetTokenType() == ttROWVALUE ? Token.GetNumArguments() : 1;
}

const TCVLExprToken* Reference(const TCVLExprToken& Token, int32_t Position) {
  return Token.GetTokenType() == ttROWVALUE ? Token.GetArgumentTokens(Position) : &Token;
}

// Whether index column Column serves the reference Argument of a
// comparison: the same source column, and the same collation unless the
// column holds no characters. A reference bound through a view carries the
// name of the column that holds its values (its origin name) and that
// column's position; a view's computed column keeps its own name, which a
// stored column may share, but stands after the stored columns, so the
// position tells them apart.
bool ServesComparison(const TCVLIndexColumn& Column, const TCVLExprToken& Argument) {
  const TCVLColumn* source = Column.FindSourceColumn();
  if (source == nullptr) return false;
  if (Column.GetCollation() != Argument.GetCollation() && source->GetDataType() == kTypeChar) return false;
  if (Argument.GetOriginName().empty()) return SameString(source->GetName(), Argument.GetName());
  return SameString(source->GetName(), Argument.GetOriginName()) &&
         Argument.GetPosition() == source->GetBindPosition();
}

// Whether text index column Column serves the reference Argument of a
// search: the same collation (a default one also without the ignore-case
// flag that text indexes add) and the same column (told as a comparison
// tells it).
bool ServesSearch(const TCVLIndexColumn& Column, const TCVLExprToken& Argument) {
  const TCVLColumn* source = Column.FindSourceColumn();
  if (source == nullptr) return false;
  bool collation = Column.GetCollation() == Argument.GetCollation();
  if (!collation && Column.GetDefaultCollation()) {
    int32_t withoutFlag = Column.GetCollation();
    ClearLocaleFlag(withoutFlag, kCaseInsensitiveFlag);
    collation = withoutFlag == Argument.GetCollation();
  }
  if (!collation) return false;
  if (Argument.GetOriginName().empty()) return SameString(source->GetName(), Argument.GetName());
  return SameString(source->GetName(), Argument.GetOriginName()) &&
         Argument.GetPosition() == source->GetBindPosition();
}

}  // namespace

int32_t TCVLIndexes::GetIndexNumberForToken(const TCVLExprToken& Token) const {
  const int32_t count = ReferenceCount(Token);
  const bool rowValue = Token.GetTokenType() == ttROWVALUE;
  int32_t best = -1;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TCVLIndex* index = GetIndex(i);
    const TCVLIndexColumns& columns = index->GetColumns();
    if (index->GetIndexType() == kIndexTypeText || count < 1 || columns.GetCount() < count) continue;
    bool serves = true;
    for (int32_t p = 0; p < count && serves; ++p) {
      const TCVLExprToken* argument = Reference(Token, p);
      const TCVLIndexColumn& column = *columns.GetIndexColumn(p);
      serves = argument != nullptr && ServesComparison(column, *argument) &&
               (!rowValue || column.GetDescending() == columns.GetIndexColumn(0)->GetDescending());
    }
    if (serves && (best < 0 || columns.GetKeySize() < GetIndex(best)->GetColumns().GetKeySize())) best = i;
  }
  return best;
}

int32_t TCVLIndexes::GetTextIndexNumberForToken(const TCVLExprToken& Token) const {
  const int32_t count = ReferenceCount(Token);
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TCVLIndex* index = GetIndex(i);
    const TCVLIndexColumns& columns = index->GetColumns();
    if (index->GetIndexType() != kIndexTypeText || count < 1 || columns.GetCount() < count) continue;
    bool serves = true;
    for (int32_t p = 0; p < count && serves; ++p) {
      const TCVLExprToken* argument = Reference(Token, p);
      serves = argument != nullptr && ServesSearch(*columns.GetIndexColumn(p), *argument);
    }
    if (serves) return i;
  }
  return -1;
}

const TCVLInformationTableStructure& TCVLIndexes::GetTableStructure() {
  static const TCVLInformationTableStructure structure{
      u"Indexes",
      {
          {u"TableName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Name", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Description", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Type", kTypeChar, kSubTypeNone, 15, 0, true},
          {u"OwnerConstraint", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"IndexedWordLength", kTypeInteger, 0, 0, 0, false},
          {u"FilterTypeColumn", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"WordGenerator", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"CreateSQL", kTypeBlob, kSubTypeCLOB, 0, 0, true},
          {u"DropSQL", kTypeBlob, kSubTypeCLOB, 0, 0, true},
      },
      {1, 2, 4}};
  return structure;
}

}  // namespace cvl
