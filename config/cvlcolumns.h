// Columns of catalog tables, views, result sets and cursors.
//
// A column holds its type (data type, subtype, length, byte size, scale,
// collation), whether it is required and the error it then raises, and its
// kind of value: identity, generated (computed and stored), computed (not
// stored) or defaulted, with the catalog-bound expression of each kind and
// the columns and functions those expressions read. The type setters keep
// the type consistent through the size rules of the foundation (a
// variable-length value adds a 2-byte length prefix; characters take one
// byte under ANSI and two under Unicode).
//
// A column list lays out the row of its table: a 17-byte row header, then
// every stored column in list order as a presence byte followed by the
// value (8 bytes for a BLOB or CLOB: its reference into the BLOB file); a
// computed column takes no bytes. It also keeps ready-made selections of
// the columns of each kind. Layout and selections are valid after the
// list's Validate, Assign or Load.
//
// The full record goes into the catalog body; the reduced record (name,
// Hidden, type, size, identity and computed flags, compression) enters the
// table's structure checksum. Columns write their own CREATE, ALTER and
// DROP clauses for the table's statements.
//
// A column's position is its place in its list; a table's list holds the
// row-identifier column "__RowID" at position 0.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcatalogobj.h"
#include "config/cvlinfotables.h"
#include "foundation/cvlset.h"

namespace cvl {

class TCVLColumn;
class TCVLColumns;

/// The row-identifier column of every table and result table.
inline constexpr char16_t kRowIDColumnName[] = u"__RowID";
/// Bytes of the row header in front of the first column.
inline constexpr int32_t kRowHeaderSize = 17;
/// Bytes a BLOB or CLOB value takes in a row: its reference into the BLOB file.
inline constexpr int32_t kBlobReferenceSize = 8;
/// Bounds of a character or byte column's length, a Decimal's scale and a
/// BLOB's compression level.
inline constexpr int32_t kMinColumnLength = 1;
inline constexpr int32_t kMaxColumnLength = 1024;
inline constexpr int32_t kMinColumnScale = 0;
inline constexpr int32_t kMaxColumnScale = 4;
inline constexpr int32_t kMaxBlobCompression = 9;
/// The largest 32-bit value: sizes and counts beyond it are held at it.
inline constexpr int32_t kMaxInt32 = 2147483647;

/// What an ALTER TABLE must redo, in the bit order the table managers read.
enum class TCVLAlterState : int32_t {
  asRebuild = 0,
  asRebuildAll = 1,
  asRebuildRows = 2,
  asRebuildIndexes = 3,
  asRebuildAllIndexes = 4,
  asRebuildUpdates = 5,
  asIdentityColumnsAltered = 6,
  asColumnsAltered = 7,
  asColumnAdded = 8,
  asColumnAltered = 9,
  asColumnDropped = 10,
  asIndexesAltered = 11,
  asIndexesDropped = 12,
  asConstraintsAltered = 13,
  asKeyConstraintAdded = 14,
  asKeyConstraintAltered = 15,
  asKeyConstraintDropped = 16,
  asCheckConstraintAdded = 17,
  asCheckConstraintAltered = 18,
  asCheckConstraintDropped = 19,
  asIndexAltered = 20,
  asRebuildIndex = 21,
};
using TCVLAlterStates = TCVLSet<TCVLAlterState>;

/// Error 100 of Object with Msg (the object's ValidateError; should an
/// override return, the plain error 100).
[[noreturn]] void MetadataError(const TCVLConfigObject& Object, const std::u16string& Msg);

/// A non-owning selection of columns.
class TCVLSelectedColumns : public TCVLSelectedConfigObjects {
 public:
  using TCVLSelectedConfigObjects::TCVLSelectedConfigObjects;
  TCVLColumn* GetColumn(int32_t Index) const;
};

/// An object that depends on columns (an index, a constraint) and hears
/// when the type, collation or expression of one of them changes in an
/// ALTER TABLE.
class TCVLColumnDependent {
 public:
  virtual ~TCVLColumnDependent() = default;
  /// Marks the dependent altered, brings what it derives from Column up to
  /// date and adds what the ALTER must redo to States.
  virtual void ColumnAltered(TCVLColumn& Column, TCVLAlterStates& States) = 0;
};

/// One column.
class TCVLColumn : public TCVLCatalogObject, public TCVLColumnExprOwner {
 public:
  /// Data type 0, subtype 0, increment 1.
  TCVLColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLColumn() override;

  // ---- Errors of validation (error 100 with the column's text) ----

  [[noreturn]] virtual void InvalidColumnTypeError() const;
  [[noreturn]] virtual void MinColumnLengthError() const;
  [[noreturn]] virtual void MaxColumnLengthError() const;
  [[noreturn]] virtual void MinColumnScaleError() const;
  [[noreturn]] virtual void MaxColumnScaleError() const;
  [[noreturn]] virtual void InvalidIdentityTypeError() const;
  [[noreturn]] virtual void InvalidIdentityDefaultError() const;
  [[noreturn]] virtual void InvalidIdentityRestartError() const;
  [[noreturn]] virtual void InvalidBlobCompressionError() const;
  [[noreturn]] virtual void InvalidGeneratedTypeError() const;
  [[noreturn]] virtual void InvalidGeneratedDefaultError() const;

  // ---- Overrides of the object base ----

  std::u16string GetTypeName() const override;
  /// The character set of the column's list (the root's without one).
  int32_t GetConfigCharacterSet() const override;
  void SetHidden(bool Value) override;
  void SetReadOnly(bool Value) override;
  void SetDependencies() override;
  void RenameDependencies(const std::u16string& NewName) override;
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  int32_t GetMemorySize() override;
  /// Every field of the column; expressions are made or freed to match.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The base comparison, then type, required flag, error, the three kinds
  /// of expression with their flags, identity and compression.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  /// Error 200 for "__RowID".
  void CheckSystemObject() const override;
  /// The quoted name and the definition with its description.
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  void BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                     char16_t StatementTerminator) override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  // ---- What column expressions ask ----

  int32_t GetDataType() const override { return FDataType; }
  int32_t GetSubType() const override { return FSubType; }
  TCVLVirtualTable* GetColumnTable() const override;
  std::u16string GetColumnTableName() const override;
  std::u16string GetColumnSchemaName() const override;
  TCVLExprParser* GetListParser() const override;
  TCVLExprValidater* GetListValidater() const override;
  TCVLExprBuilder* GetListBuilder() const override;
  bool BindListColumn(TCVLExprToken& Token) const override;
  void ColumnFound(TCVLExprToken* Token) override;
  void FunctionFound(TCVLExprToken* Token) override;
  void SetupExpressionReferences() override;
  void ClearExpressionReferences() override;
  void DefaultColumnFound(TCVLExprToken* Token) override;
  void DefaultFunctionFound(TCVLExprToken* Token) override;
  void SetupDefaultExpressionReferences() override;
  void ClearDefaultExpressionReferences() override;

  // ---- Type ----

  /// Each setter applies the size rules and marks the column modified when
  /// the value differs.
  void SetDataType(int32_t Value);
  void SetSubType(int32_t Value);
  int32_t GetLength() const noexcept { return FLength; }
  void SetLength(int32_t Value);
  /// Bytes of the value (without the presence byte).
  int32_t GetSize() const noexcept { return FSize; }
  int32_t GetScale() const noexcept { return FScale; }
  void SetScale(int32_t Value);
  int32_t GetCollation() const noexcept { return FCollation; }
  void SetCollation(int32_t Value);
  bool GetIgnoreCase() const;
  void SetIgnoreCase(bool Value);
  bool GetIgnoreAccent() const;
  void SetIgnoreAccent(bool Value);
  bool GetIgnoreKana() const;
  void SetIgnoreKana(bool Value);
  bool GetIgnoreWidth() const;
  void SetIgnoreWidth(bool Value);
  /// The type's display name ("VarChar").
  std::u16string GetDataTypeName() const;
  /// Bytes the column takes in a row: the presence byte and the value (a
  /// BLOB reference for data type 3).
  int32_t GetRowsetSize() const noexcept { return 1 + (FDataType == kTypeBlob ? kBlobReferenceSize : FSize); }
  /// The column's share of an index key: size + 1.
  int32_t GetIndexSize() const;
  /// Offset of the column's slot in a row (set by the list's layout).
  int32_t GetRowOffset() const noexcept { return FRowOffset; }
  void SetRowOffset(int32_t Value) noexcept { FRowOffset = Value; }
  /// Copies the data type, subtype, length, scale and collation into Token.
  void AssignTypeTo(TCVLExprToken& Token) const;
  /// Takes the type attributes of a select column or other typed token.
  void AssignTypeFrom(const TCVLExprToken& Token);

  // ---- Required, identity, compression ----

  bool GetRequired() const noexcept { return FRequired; }
  void SetRequired(bool Value);
  int32_t GetErrorCode() const noexcept { return FErrorCode; }
  void SetErrorCode(int32_t Value);
  const std::u16string& GetErrorMessage() const noexcept { return FErrorMessage; }
  void SetErrorMessage(const std::u16string& Value);
  bool GetIdentity() const noexcept { return FIdentity; }
  void SetIdentity(bool Value);
  bool GetDefaultIdentity() const noexcept { return FDefaultIdentity; }
  void SetDefaultIdentity(bool Value);
  int32_t GetSeedValue() const noexcept { return FSeedValue; }
  void SetSeedValue(int32_t Value);
  int32_t GetIncrementValue() const noexcept { return FIncrementValue; }
  void SetIncrementValue(int32_t Value);
  int32_t GetBlobCompression() const noexcept { return FBlobCompression; }
  void SetBlobCompression(int32_t Value);

  // ---- Generated, computed and default values ----

  bool GetGenerated() const noexcept { return FGenerated; }
  /// Setting clears Computed, makes the expression and the reference
  /// selections and makes the column read-only.
  void SetGenerated(bool Value);
  bool GetComputed() const noexcept { return FComputed; }
  /// Setting clears Generated, makes the expression and the reference
  /// selections and makes the column read-only.
  void SetComputed(bool Value);
  bool GetDefaulted() const noexcept { return FDefaulted; }
  void SetDefaulted(bool Value);
  /// The expressions, null while their flag is clear.
  TCVLGeneratedColumnExpr* GetGenerateExpr() const noexcept { return FGenerateExpr.get(); }
  TCVLComputedColumnExpr* GetComputeExpr() const noexcept { return FComputeExpr.get(); }
  TCVLDefaultColumnExpr* GetDefaultExpr() const noexcept { return FDefaultExpr.get(); }
  /// The columns of the list and the functions the generated or computed
  /// expression reads (null unless one of the flags is set).
  TCVLSelectedColumns* GetReferencedColumns() const noexcept { return FReferencedColumns.get(); }
  TCVLSelectedConfigObjects* GetReferencedFunctions() const noexcept { return FReferencedFunctions.get(); }
  bool GetReferencesFunctions() const noexcept { return FReferencesFunctions; }
  /// The same for the default expression (null unless defaulted).
  TCVLSelectedColumns* GetReferencedDefaultColumns() const noexcept {
    return FReferencedDefaultColumns.get();
  }
  TCVLSelectedConfigObjects* GetReferencedDefaultFunctions() const noexcept {
    return FReferencedDefaultFunctions.get();
  }
  /// The generated and computed columns that read this one, made on first
  /// request.
  TCVLSelectedColumns& GetReferencingColumns();
  bool GetHasReferencingColumns() const;

  // ---- Origin (columns of views and results) ----

  const std::u16string& GetOrigin() const noexcept { return FOrigin; }
  /// Stored when it differs ignoring case.
  void SetOrigin(const std::u16string& Value);
  bool GetOriginUnique() const noexcept { return FOriginUnique; }
  void SetOriginUnique(bool Value) noexcept { FOriginUnique = Value; }
  bool GetOriginKey() const noexcept { return FOriginKey; }
  void SetOriginKey(bool Value) noexcept { FOriginKey = Value; }
  /// The position its values have in a row of the base table (0: the
  /// column's own position).
  int32_t GetOriginPosition() const noexcept { return FOriginPosition; }
  void SetOriginPosition(int32_t Value) noexcept { FOriginPosition = Value; }
  /// The position a bound reference takes: the origin position when set.
  int32_t GetBindPosition() const noexcept { return FOriginPosition != 0 ? FOriginPosition : GetPosition(); }

  // ---- ALTER TABLE and the table managers (run-time, never saved) ----

  /// What the ALTER TABLE must redo for this new definition of OldColumn;
  /// dependents of the column hear of a changed type or expression.
  TCVLAlterStates GetAlterState(TCVLColumn& OldColumn);
  int32_t GetOldPosition() const noexcept { return FOldPosition; }
  void SetOldPosition(int32_t Value) noexcept { FOldPosition = Value; }
  bool GetAlterRestartIdentity() const noexcept { return FAlterRestartIdentity; }
  /// Error 100 when asked of a column that is not an identity column.
  void SetAlterRestartIdentity(bool Value);
  int32_t GetLastValue() const noexcept { return FLastValue; }
  void SetLastValue(int32_t Value) noexcept { FLastValue = Value; }

  // ---- SQL text ----

  /// The definition after the name: type, collation, compression, value
  /// kind, NOT NULL with its error, and the description when asked.
  std::u16string GetSQL(bool IncludeDescription) const;
  /// Appends " DESCRIPTION " and NewColumn's quoted description.
  void GetExtensionsAlterSQL(const TCVLColumn& NewColumn, std::u16string& SQL) const;

  TCVLColumns* GetColumns() const;

 private:
  /// The owning catalog for a new expression of the column.
  template <typename TExpr>
  std::unique_ptr<TExpr> NewExpr();
  /// Makes or frees the shared reference selections of the generated or
  /// computed expression.
  void MakeReferences();
  void FreeReferences();
  /// The expressions' text without trailing blanks and line breaks.
  static std::u16string ExprText(const TCVLCompiledExpr* Expr);
  /// Adds the column of Token's position in the list to Selection unless
  /// it is this column.
  void AddFoundColumn(const TCVLExprToken* Token, TCVLSelectedColumns* Selection);
  void AddFoundFunction(const TCVLExprToken* Token, TCVLSelectedConfigObjects* Selection);
  void Changed() { SetModified(true); }

  int32_t FRowOffset = 0;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FSize = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
  bool FRequired = false;
  int32_t FErrorCode = 0;
  std::u16string FErrorMessage;
  bool FGenerated = false;
  std::unique_ptr<TCVLGeneratedColumnExpr> FGenerateExpr;
  bool FIdentity = false;
  bool FDefaultIdentity = false;
  int32_t FSeedValue = 0;
  int32_t FIncrementValue = 1;
  bool FComputed = false;
  std::unique_ptr<TCVLComputedColumnExpr> FComputeExpr;
  std::unique_ptr<TCVLSelectedColumns> FReferencedColumns;
  std::unique_ptr<TCVLSelectedColumns> FReferencingColumns;
  bool FReferencesFunctions = false;
  std::unique_ptr<TCVLSelectedConfigObjects> FReferencedFunctions;
  bool FDefaulted = false;
  std::unique_ptr<TCVLDefaultColumnExpr> FDefaultExpr;
  std::unique_ptr<TCVLSelectedColumns> FReferencedDefaultColumns;
  std::unique_ptr<TCVLSelectedConfigObjects> FReferencedDefaultFunctions;
  int32_t FBlobCompression = 0;
  std::u16string FOrigin;
  bool FOriginUnique = false;
  bool FOriginKey = false;
  int32_t FOriginPosition = 0;
  int32_t FOldPosition = 0;
  bool FAlterRestartIdentity = false;
  int32_t FLastValue = 0;
  std::u16string FAlterSQL;
};

/// The columns of a table, view, result set or cursor.
class TCVLColumns : public TCVLConfigObjectsOf<TCVLColumn, TCVLCatalogObjects> {
 public:
  TCVLColumns(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLColumns() override;

  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  /// At most 2048 columns of one table.
  int32_t MaximumObjectsAllowed() const override;
  /// The list validation, then the row layout.
  void Validate() override;
  /// The list operations, then the row layout.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  void Load(TCVLMemoryStream& Stream) override;
  /// The list compile, then the referencing selections.
  void Compile() override;
  /// "TableColumns".
  std::u16string GetTableName() const override;
  int32_t GetMemorySize() override;

  TCVLColumn* GetColumn(int32_t Index) const;
  /// The column of that name (ignoring case), or null.
  TCVLColumn* FindColumn(const std::u16string& Name) const;
  /// A new column of the name and type added at the end.
  TCVLColumn& AddColumn(const std::u16string& Name, int32_t DataType, int32_t SubType = 0, int32_t Length = 0,
                        int32_t Scale = 0);

  /// Lays out the row (offsets and RowsetRowSize) and fills the selections
  /// that exist.
  void SetupColumnInformation();
  /// Every column's referencing selection from the generated and computed
  /// columns that read it.
  void SetupReferencingColumns();
  /// 17 plus the row bytes of the stored columns (before rounding).
  int32_t GetRowsetRowSize() const noexcept { return FRowsetRowSize; }

  /// The columns of each kind in list order, made on first request; each
  /// "Has" answers false until the selection exists and holds a column.
  TCVLSelectedColumns& GetBlobColumns();
  TCVLSelectedColumns& GetRequiredColumns();
  TCVLSelectedColumns& GetGeneratedColumns();
  TCVLSelectedColumns& GetIdentityColumns();
  TCVLSelectedColumns& GetComputedColumns();
  TCVLSelectedColumns& GetDefaultColumns();
  bool GetHasBlobColumns() const { return Has(FBlobColumns); }
  bool GetHasRequiredColumns() const { return Has(FRequiredColumns); }
  bool GetHasGeneratedColumns() const { return Has(FGeneratedColumns); }
  bool GetHasIdentityColumns() const { return Has(FIdentityColumns); }
  bool GetHasComputedColumns() const { return Has(FComputedColumns); }
  bool GetHasDefaultColumns() const { return Has(FDefaultColumns); }

  /// The structure of the "TableColumns" information table.
  static const TCVLInformationTableStructure& GetTableStructure();

  /// The table whose columns these are (null for a result set or cursor).
  TCVLVirtualTable* GetTable() const noexcept { return FTable; }
  void SetTable(TCVLVirtualTable* Value) noexcept { FTable = Value; }
  /// What column expressions compile with when the list has no catalog.
  TCVLExprParser* GetParser() const noexcept { return FParser; }
  void SetParser(TCVLExprParser* Value) noexcept { FParser = Value; }
  TCVLExprValidater* GetValidater() const noexcept { return FValidater; }
  void SetValidater(TCVLExprValidater* Value) noexcept { FValidater = Value; }
  TCVLExprBuilder* GetBuilder() const noexcept { return FBuilder; }
  void SetBuilder(TCVLExprBuilder* Value) noexcept { FBuilder = Value; }

 private:
  static bool Has(const std::unique_ptr<TCVLSelectedColumns>& Selection) {
    return Selection != nullptr && Selection->GetCount() > 0;
  }
  TCVLSelectedColumns& Selection(std::unique_ptr<TCVLSelectedColumns>& Slot);

  std::unique_ptr<TCVLSelectedColumns> FBlobColumns;
  std::unique_ptr<TCVLSelectedColumns> FRequiredColumns;
  std::unique_ptr<TCVLSelectedColumns> FGeneratedColumns;
  std::unique_ptr<TCVLSelectedColumns> FIdentityColumns;
  std::unique_ptr<TCVLSelectedColumns> FComputedColumns;
  std::unique_ptr<TCVLSelectedColumns> FDefaultColumns;
  int32_t FRowsetRowSize = 0;
  TCVLVirtualTable* FTable = nullptr;
  TCVLExprParser* FParser = nullptr;
  TCVLExprValidater* FValidater = nullptr;
  TCVLExprBuilder* FBuilder = nullptr;
};

}  // namespace cvl
