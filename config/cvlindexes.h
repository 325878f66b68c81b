// Indexes of catalog tables and result tables.
//
// An index has a kind (0 ordinary, 1 primary key, 2 foreign key, 3 unique
// (1 to 3 made and owned by their constraints), 4 text index) and its
// columns in key order, each a column of the table with its collation and
// direction. From the columns the index derives the bytes of one key and
// the smallest index page size that holds four keys; a base table whose
// index page size is smaller refuses the index. A text index also has the
// length its words are cut to, an optional column giving each row's text
// filter type, and its word generator; it builds the words of a text.
//
// The index list answers which index serves a comparison of a column or a
// row value (the smallest key among those that fit) and which text index
// serves a CONTAINS search. Records (full and reduced), the CREATE, ALTER
// and DROP INDEX texts and the alter state are the index's own.
//
// Word generators and text filters belong to the configuration; indexes
// reach them through TCVLTextIndexServices, which the configuration root
// hands out.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcolumns.h"
#include "foundation/cvlwords.h"

namespace cvl {

inline constexpr int32_t kIndexTypeOrdinary = 0;
inline constexpr int32_t kIndexTypePrimaryKey = 1;
inline constexpr int32_t kIndexTypeForeignKey = 2;
inline constexpr int32_t kIndexTypeUnique = 3;
inline constexpr int32_t kIndexTypeText = 4;

/// Text index words: the default length they are cut to, and its bounds.
inline constexpr int32_t kDefaultTextWordLength = 30;
inline constexpr int32_t kMinTextWordLength = 1;
inline constexpr int32_t kMaxTextWordLength = 1024;

/// The hidden indexes that result tables get for ORDER BY, DISTINCT and
/// GROUP BY.
inline constexpr char16_t kOrderByIndexName[] = u"__OrderBy";
inline constexpr char16_t kDistinctIndexName[] = u"__Distinct";
inline constexpr char16_t kGroupByIndexName[] = u"__GroupBy";

class TCVLIndex;
class TCVLIndexes;

/// The word generators and text filters of the configuration, as text
/// indexes use them.
class TCVLTextIndexServices {
 public:
  virtual ~TCVLTextIndexServices() = default;
  /// The word generator of that name (ignoring case) or identifier; null
  /// when there is none.
  virtual TCVLConfigObject* FindWordGenerator(const std::u16string& Name) = 0;
  virtual TCVLConfigObject* FindWordGeneratorByID(int32_t ID) = 0;
  /// The configuration's default word generator (a system object: the
  /// engine's own word splitter).
  virtual TCVLConfigObject* GetDefaultWordGenerator() = 0;
  /// The next word of Value from an external word generator, from the
  /// 1-based Position on, which it advances; empty when none is left.
  virtual void GetNextTextIndexWord(TCVLConfigObject& Generator, const std::u16string& Value,
                                    int32_t Collation, bool SearchWords, std::u16string& Word,
                                    int32_t& Position) = 0;
  /// Filters Text with the text filter of FilterType; false when no filter
  /// has that type.
  virtual bool FilterText(const std::u16string& FilterType, const std::u16string& Text, int32_t Collation,
                          std::u16string& FilteredText) = 0;
};

/// What an index list asks of the table that owns it.
class TCVLIndexesOwner {
 public:
  virtual ~TCVLIndexesOwner() = default;
  /// The table's columns, which index columns refer to.
  virtual TCVLColumns& GetTableColumns() const = 0;
  /// The index page size of a base table; 0 for a table whose indexes are
  /// not held to one.
  virtual int32_t GetTableIndexPageSize() const = 0;
};

/// One column of an index: a column of the table (by identifier), its
/// collation and direction. Its name is the source column's.
class TCVLIndexColumn : public TCVLCatalogObject {
 public:
  TCVLIndexColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);

  /// The column of the table with the source identifier; error 401 when
  /// the table has none.
  virtual TCVLColumn* GetSourceColumn() const;
  [[noreturn]] virtual void BlobColumnError() const;
  [[noreturn]] virtual void NonCharColumnError() const;

  std::u16string GetTypeName() const override;
  bool GetNameRequired() const override;
  /// The source column's name (empty without one).
  std::u16string GetName() const override;
  bool NameIs(std::u16string_view Name) const override;
  void ResetReferences() override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// No base comparison: the source columns (by identifier with CompareID,
  /// else by name), collation, default-collation flag and direction.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  /// BLOB and CLOB columns only in text indexes, character and CLOB
  /// columns only there.
  void Validate() override;
  TCVLConfigObject* GetDependencyParentObject() override;
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  /// The quoted column name, its collation and DESC.
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;

  /// A different column becomes the source: a character or CLOB column
  /// gives its collation (with the ignore-case flag in a text index).
  void SetSourceColumn(TCVLColumn* Value);
  int32_t GetSourceColumnID() const noexcept { return FSourceColumnID; }
  int32_t GetCollation() const noexcept { return FCollation; }
  /// An explicit collation, only for a character or CLOB source column.
  void SetCollation(int32_t Value);
  /// The collation was taken from the column and follows it.
  bool GetDefaultCollation() const noexcept { return FDefaultCollation; }
  bool GetDescending() const noexcept { return FDescending; }
  void SetDescending(bool Value);
  /// When ColumnToReset is the source column: a default collation follows
  /// the column again; a column without collation gets 0.
  void ResetCollation(TCVLColumn& ColumnToReset);
  /// The index the column belongs to (null when detached).
  TCVLIndex* GetIndex() const;
  /// The source column, or null when it cannot be found.
  TCVLColumn* FindSourceColumn() const;

 private:
  bool IsSourceColumn(const TCVLConfigObject& Object) const;
  /// The column's collation, with the ignore-case flag in a text index.
  int32_t CollationFrom(const TCVLColumn& Column) const;

  mutable TCVLColumn* FSourceColumn = nullptr;  ///< cached, not saved
  int32_t FSourceColumnID = 0;
  int32_t FCollation = 0;
  bool FDefaultCollation = false;
  bool FDescending = false;
};

/// The columns of one index, with the key size and required page size.
class TCVLIndexColumns : public TCVLConfigObjectsOf<TCVLIndexColumn, TCVLCatalogObjects> {
 public:
  TCVLIndexColumns(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  /// A column may be indexed twice.
  bool CheckForDuplicate(const TCVLConfigObject& NewObject,
                         const TCVLConfigObject& ExistingObject) const override;
  void ObjectsChanged() override;
  void Validate() override;
  void Load(TCVLMemoryStream& Stream) override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// ", ".
  std::u16string GetCreateSQLSeparator() const override;
  /// "IndexColumns".
  std::u16string GetTableName() const override;

  TCVLIndexColumn* GetIndexColumn(int32_t Index) const;
  /// A new index column on Column added at the end.
  TCVLIndexColumn& AddIndexColumn(TCVLColumn* Column, bool Descending = false);

  /// Key size, then required page size.
  void SetupKeyInformation();
  /// Text index: character width × word length + 3; any other: the sum of
  /// the source columns' index sizes.
  void CalculateKeySize();
  /// 4 × (key size + 10) + 11, rounded up to a multiple of 8.
  void CalculateRequiredPageSize();
  int32_t GetKeySize() const noexcept { return FKeySize; }
  /// A different key size (while a table is altered) also gives a new
  /// required page size.
  void SetKeySize(int32_t Value);
  int32_t GetRequiredPageSize() const noexcept { return FRequiredPageSize; }

  /// The structure of the "IndexColumns" information table.
  static const TCVLInformationTableStructure& GetTableStructure();

 private:
  int32_t FKeySize = 0;
  int32_t FRequiredPageSize = 0;
};

/// One index.
class TCVLIndex : public TCVLCatalogObject, public TCVLColumnDependent {
 public:
  /// Ordinary, no columns, word length 30.
  TCVLIndex(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLIndex() override;

  [[noreturn]] virtual void MinTextWordLengthError() const;
  [[noreturn]] virtual void MaxTextWordLengthError() const;
  [[noreturn]] virtual void TextFilterTypeColumnError() const;

  // ---- Overrides of the object base ----

  std::u16string GetTypeName() const override;
  /// The character set of the index list (the root's without one).
  int32_t GetConfigCharacterSet() const override;
  void SetHidden(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  /// Error 200 for an index owned by a constraint.
  void CheckSystemObject() const override;
  /// Also forgets the cached filter type column and word generator.
  void ResetReferences() override;
  void Reset() override;
  /// Type, columns, owner constraint, word length, filter type column and
  /// word generator; the unique-keys flag waits for the next Validate.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  void Validate() override;
  /// Only an index without an owner constraint is selected by itself.
  void AddObjects(TCVLSelectedConfigObjects& Selection) override;
  /// The objects of the index's own table that rely on it (the constraints
  /// it enforces) depend on it.
  void SetDependencies() override;
  /// The table.
  TCVLConfigObject* GetDependencyParentObject() override;
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  void DeleteDependenciesToObject(TCVLConfigObject& Object) override;
  int32_t GetMemorySize() override;
  int32_t GetMemoryCount() override;
  /// CREATE INDEX or CREATE TEXT INDEX; empty for a constraint's index.
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  void BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                     char16_t StatementTerminator) override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  /// An ordinary or text index on the altered column is rebuilt.
  void ColumnAltered(TCVLColumn& Column, TCVLAlterStates& States) override;

  // ---- Fields ----

  int32_t GetIndexType() const noexcept { return FIndexType; }
  void SetIndexType(int32_t Value);
  /// True after Validate exactly for a primary key's index.
  bool GetUniqueKeys() const noexcept { return FUniqueKeys; }
  TCVLIndexColumns& GetColumns() const noexcept { return *FIndexColumns; }
  int32_t GetOwnerConstraintID() const noexcept { return FOwnerConstraintID; }
  void SetOwnerConstraintID(int32_t Value);
  int32_t GetTextWordLength() const noexcept { return FTextWordLength; }
  void SetTextWordLength(int32_t Value);
  /// The column holding each row's filter type (null for none); error 401
  /// when its identifier names no column of the table.
  TCVLColumn* GetTextFilterTypeColumn() const;
  void SetTextFilterTypeColumn(TCVLColumn* Value);
  int32_t GetTextFilterTypeColumnID() const noexcept { return FTextFilterTypeColumnID; }
  /// The word generator named (from 2.03) or numbered (before), else the
  /// configuration's default; null without text index services.
  TCVLConfigObject* GetWordGenerator() const;
  void SetWordGenerator(TCVLConfigObject* Value);
  const std::u16string& GetWordGeneratorName() const noexcept { return FWordGeneratorName; }
  int32_t GetWordGeneratorID() const noexcept { return FWordGeneratorID; }
  /// A hidden "__OrderBy", "__Distinct" or "__GroupBy".
  bool GetResultSetIndex() const;
  bool GetAltered() const noexcept { return FAltered; }
  void SetAltered(bool Value) noexcept { FAltered = Value; }
  TCVLAlterStates GetAlterStates() const noexcept { return FAlterState; }
  void SetAlterStates(TCVLAlterStates Value) noexcept { FAlterState = Value; }
  bool GetRequiresRebuild() const noexcept { return FRequiresRebuild; }
  void SetRequiresRebuild(bool Value) noexcept { FRequiresRebuild = Value; }

  // ---- Text words ----

  /// The words of Value, with the collation of the first column, cut to
  /// the word length. SearchWords: Value is a search text (a "*" stays).
  std::unique_ptr<TCVLWordList> BuildWordList(const std::u16string& Value, bool SearchWords) const;
  /// Text through the configuration's filter of FilterType; unchanged when
  /// no filter has that type.
  void FilterText(const std::u16string& FilterType, const std::u16string& TextToFilter,
                  std::u16string& FilteredText) const;

  // ---- Columns, ALTER and SQL text ----

  /// Every index column on ColumnToReset brings its collation up to date.
  void ResetCollation(TCVLColumn& ColumnToReset);
  /// What an ALTER INDEX must redo for this new definition of OldIndex.
  TCVLAlterStates GetAlterState(TCVLIndex& OldIndex);
  std::u16string GetSQL(bool IncludeExtensions) const;
  /// Appends, after CR LF each, what NewIndex changes of the extensions.
  void GetExtensionsAlterSQL(const TCVLIndex& NewIndex, std::u16string& SQL) const;
  TCVLIndexes* GetIndexes() const;

 private:
  /// Error 100: the table's index page size is below the required one.
  [[noreturn]] void PageSizeError() const;
  bool NamesWordGenerator(const TCVLConfigObject& Object) const;
  /// The catalog version that decides how the word generator is kept.
  bool WordGeneratorByName() const;
  std::u16string TableName() const;

  int32_t FIndexType = kIndexTypeOrdinary;
  bool FUniqueKeys = false;
  std::unique_ptr<TCVLIndexColumns> FIndexColumns;
  int32_t FOwnerConstraintID = 0;
  int32_t FTextWordLength = kDefaultTextWordLength;
  int32_t FTextFilterTypeColumnID = 0;
  mutable TCVLColumn* FTextFilterTypeColumn = nullptr;  ///< cached, not saved
  int32_t FWordGeneratorID = 0;
  std::u16string FWordGeneratorName;
  mutable TCVLConfigObject* FWordGenerator = nullptr;  ///< cached, not saved
  bool FAltered = false;
  TCVLAlterStates FAlterState;
  bool FRequiresRebuild = false;
  std::u16string FAlterSQL;
};

/// The indexes of a table.
class TCVLIndexes : public TCVLConfigObjectsOf<TCVLIndex, TCVLCatalogObjects> {
 public:
  TCVLIndexes(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  /// At most 512 indexes of one table.
  int32_t MaximumObjectsAllowed() const override;
  /// "Indexes".
  std::u16string GetTableName() const override;

  /// The column list of the owning table (null without one).
  virtual TCVLColumns* GetColumns() const;

  TCVLIndex* GetIndex(int32_t Index) const;
  /// A new empty index of the name and type (not yet added).
  std::unique_ptr<TCVLIndex> NewIndex(const std::u16string& Name, int32_t IndexType);
  /// The position of the first index of the type; -1 for none.
  int32_t GetIndexNumberForType(int32_t IndexType) const;
  /// The index that serves a comparison of the column reference or row
  /// value Token: among those that fit, the smallest key, the earlier on a
  /// tie; -1 for none. Text indexes never serve.
  int32_t GetIndexNumberForToken(const TCVLExprToken& Token) const;
  /// The first text index on the column reference or row value Token; -1
  /// for none.
  int32_t GetTextIndexNumberForToken(const TCVLExprToken& Token) const;

  TCVLIndexesOwner* GetOwner() const noexcept { return FOwner; }
  void SetOwner(TCVLIndexesOwner* Value) noexcept { FOwner = Value; }
  /// The owner's index page size (0 without an owner).
  int32_t GetIndexPageSize() const;

  /// The structure of the "Indexes" information table.
  static const TCVLInformationTableStructure& GetTableStructure();

 private:
  TCVLIndexesOwner* FOwner = nullptr;
};

}  // namespace cvl
