// Columns: the columns and functions that a column's expressions read, and
// the dependencies that follow from them.
#include "config/cvlcolumns.h"

#include <initializer_list>

namespace cvl {

namespace {

// Records which columns and functions a column's expressions read, and passes dependencies, new
// IDs and new names along those records. The found methods add one object for each name, the setup
// methods then sort and deduplicate, and the clear methods empty the selections. The generate and
// compute expressions share one pair of selections, while the default expression has its own.
// Methods that work on another object's dependencies call Compile() before they read the
// selections. Objects are matched by ID, and a missing selection counts as empty.
bool Holds(const TCVLConfigObjects* Selection, int32_t ID) {
  for (int32_t i = 0; Selection != nullptr && i < Selection->GetCount(); ++i)
    if (Selection->GetObject(i)->GetID() == ID) return true;
  return false;
}

// An expression such as A + A reports the same column twice; afterwards the selection holds it
// once.
void SortAndDeduplicate(TCVLSelectedConfigObjects* Selection) {
  if (Selection == nullptr) return;
  Selection->SortByID();
  Selection->RemoveDuplicates();
}

}  // namespace

// ---- Names found while an expression compiles ----

void TCVLColumn::AddFoundColumn(const TCVLExprToken* Token, TCVLSelectedColumns* Selection) {
  const TCVLColumns* columns = GetColumns();
  if (Token == nullptr || Selection == nullptr || columns == nullptr || Token->GetSourceToken() != nullptr)
    return;
  const int32_t position = Token->GetPosition();
  // The position is an index into this column's own list. With five columns, 0 to 4 are accepted,
  // and -1 or 5 is ignored without an error.
  if (position < 0 || position >= columns->GetCount()) return;
  TCVLColumn* column = columns->GetColumn(position);
  // A column that names itself is not recorded, which is why RenameDependenciesToObject tests for
  // the column itself separately.
  if (column != this) Selection->Add(column);
}

void TCVLColumn::AddFoundFunction(const TCVLExprToken* Token, TCVLSelectedConfigObjects* Selection) {
  TCVLConfigObject* function = FoundFunction(Token);
  if (Selection != nullptr && function != nullptr) Selection->Add(function);
}

void TCVLColumn::ColumnFound(TCVLExprToken* Token) {
  AddFoundColumn(Token, FReferencedColumns.get());
}

void TCVLColumn::FunctionFound(TCVLExprToken* Token) {
  // Set before the lookup, so the flag is true even when no object is found for the function and
  // the selection stays empty. Functions in a default expression do not set it.
  FReferencesFunctions = true;
  AddFoundFunction(Token, FReferencedFunctions.get());
}

void TCVLColumn::SetupExpressionReferences() {
  SortAndDeduplicate(FReferencedColumns.get());
  SortAndDeduplicate(FReferencedFunctions.get());
}

void TCVLColumn::ClearExpressionReferences() {
  // The links back from the referenced columns have to go while this selection still tells which
  // columns those are.
  if (FReferencedColumns) {
    for (int32_t i = 0; i < FReferencedColumns->GetCount(); ++i) {
      TCVLColumn* referenced = FReferencedColumns->GetColumn(i);
      // Asked first so that a column without a list of referencing columns is passed over.
      if (!referenced->GetHasReferencingColumns()) continue;
      TCVLSelectedColumns& referencing = referenced->GetReferencingColumns();
      for (int32_t k = 0; k < referencing.GetCount(); ++k) {
        if (referencing.GetObject(k)->GetID() == GetID()) {
          referencing.Delete(k);
          // Delete has shifted the later entries, and one entry for each referencing column is
          // assumed, so the search ends here.
          break;
        }
      }
    }
    FReferencedColumns->Clear();
  }
  FReferencesFunctions = false;
  if (FReferencedFunctions) FReferencedFunctions->Clear();
}

void TCVLColumn::DefaultColumnFound(TCVLExprToken* Token) {
  AddFoundColumn(Token, FReferencedDefaultColumns.get());
}

void TCVLColumn::DefaultFunctionFound(TCVLExprToken* Token) {
  AddFoundFunction(Token, FReferencedDefaultFunctions.get());
}

void TCVLColumn::SetupDefaultExpressionReferences() {
  SortAndDeduplicate(FReferencedDefaultColumns.get());
  SortAndDeduplicate(FReferencedDefaultFunctions.get());
}

// No back links are removed here, so emptying the selections is enough.
void TCVLColumn::ClearDefaultExpressionReferences() {
  if (FReferencedDefaultColumns) FReferencedDefaultColumns->Clear();
  if (FReferencedDefaultFunctions) FReferencedDefaultFunctions->Clear();
}

// ---- Dependencies ----

void TCVLColumn::SetDependencies() {
  // The objects of the column's own table depend on it.
  TCVLConfigObject* table = GetColumnTable() != nullptr ? GetColumns()->GetParent() : nullptr;
  // Without a table there is no parent to ask, and nothing happens.
  if (table != nullptr) table->AddDependenciesToObject(*this);
}

void TCVLColumn::RenameDependencies(const std::u16string& NewName) {
  TCVLConfigObject* table = GetColumnTable() != nullptr ? GetColumns()->GetParent() : nullptr;
  if (table != nullptr) table->RenameDependenciesToObject(*this, NewName);
}

void TCVLColumn::AddDependenciesToObject(TCVLConfigObject& Object) {
  Compile();
  // The flags decide whether a selection counts: these two only for a generated or computed
  // column, the next two only for a column with a default.
  if (FGenerated || FComputed) {
    if (FReferencedColumns) FReferencedColumns->AddDependenciesToObject(Object);
    if (FReferencedFunctions) FReferencedFunctions->AddDependenciesToObject(Object);
  }
  if (FDefaulted) {
    FReferencedDefaultColumns->AddDependenciesToObject(Object);
    FReferencedDefaultFunctions->AddDependenciesToObject(Object);
  }
}

void TCVLColumn::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  Compile();
  // Goes through all four selections whatever the flags say, and skips those that do not exist.
  for (TCVLSelectedConfigObjects* selection : std::initializer_list<TCVLSelectedConfigObjects*>{
           FReferencedColumns.get(), FReferencedFunctions.get(), FReferencedDefaultColumns.get(),
           FReferencedDefaultFunctions.get()})
    if (selection != nullptr) selection->ResetDependenciesToObject(Object, NewID);
}

void TCVLColumn::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  Compile();
  const bool isColumn = dynamic_cast<TCVLColumn*>(&Object) != nullptr;
  // The symbols are searched by the old name, so this must run while Object still bears it.
  const std::u16string oldName = Object.GetName();
  auto rename = [&](TCVLCompiledExpr* Expr, TCVLTokenType Type) {
    if (Expr != nullptr) Expr->RenameSymbols(Type, oldName, NewName);
  };
  if (FGenerated || FComputed) {
    // The column itself is accepted without a lookup, because AddFoundColumn never records it.
    const bool column = isColumn && (&Object == this || Holds(FReferencedColumns.get(), Object.GetID()));
    const bool function = !isColumn && Holds(FReferencedFunctions.get(), Object.GetID());
    if (column || function) {
      // The token type keeps the two kinds apart: renaming a column asks for column references
      // only, and a function of the same name keeps its name.
      const TCVLTokenType type = column ? ttCOLUMNREF : ttFUNCREF;
      if (FComputed) rename(FComputeExpr.get(), type);
      if (FGenerated) rename(FGenerateExpr.get(), type);
      Changed();
    }
  }
  if (FDefaulted) {
    const bool column = isColumn && Holds(FReferencedDefaultColumns.get(), Object.GetID());
    const bool function = !isColumn && Holds(FReferencedDefaultFunctions.get(), Object.GetID());
    if (column || function) {
      rename(FDefaultExpr.get(), column ? ttCOLUMNREF : ttFUNCREF);
      Changed();
    }
  }
}

}  // namespace cvl
