// The Information loaders of views and routines: "Views",
// "TemporaryViews", "ViewPrivileges", "ViewColumns", "ViewIndexes",
// "ViewIndexColumns", "Procedures", "ProcedurePrivileges",
// "ProcedureParams", "Functions", "FunctionPrivileges" and
// "FunctionParams".
#include "config/cvlcatalog.h"
#include "config/cvlschema.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "local/cvlinfoschema.h"
#include "local/cvltableload.h"

namespace cvl {

namespace {

// Writes both statements into the row in progress, so BeginRow must come first and AppendRow
// after. The view and routine loaders call it only once ShowsBody has agreed, while the index
// loader calls it for each row it adds.
void SetCreateAndDrop(TCVLTableLoad& Rows, TCVLConfigObject& Object) {
  Rows.SetText(u"CreateSQL", Object.GetCreateSQL(true, false, false));
  Rows.SetText(u"DropSQL", Object.GetDropSQL(true, false));
}

/// The listed routines of one kind.
template <class TList>
void ForEachRoutine(const TList& Routines, const std::function<bool(TCVLRoutine&)>& Listed,
                    const std::function<void(TCVLRoutine&)>& Each) {
  // Listed is asked before Each, so a rejected routine never reaches the row code. The list type
  // is a template parameter, so procedure and function lists need no common type, only GetCount
  // and GetObject.
  for (int32_t i = 0; i < Routines.GetCount(); ++i)
    if (TCVLRoutine* routine = Routines.GetObject(i); Listed(*routine)) Each(*routine);
}

}  // namespace

// The callback has no filter of its own: which views get a row is left to ForEachView.
void TCVLInformationSchema::LoadViewsTable() {
  TCVLTableLoad& rows = Rows();
  ForEachView([&](TCVLView& view) {
    rows.BeginRow();
    rows.SetText(u"Name", view.GetName());
    rows.SetText(u"Description", view.GetDescription(), true);
    rows.SetText(u"Attributes", view.GetAttributes(), true);
    rows.Column(u"Version").SetAsCurrency(view.GetUserVersion());
    rows.SetBoolean(u"Updateable", view.GetUpdateable());
    rows.SetBoolean(u"WithCheck", view.GetWithCheck());
    // A view whose body may not be shown still gets its row; only Definition, CreateSQL and
    // DropSQL stay unset in it.
    if (ShowsBody(view)) {
      rows.SetText(u"Definition", view.GetDefinition().GetExpression());
      SetCreateAndDrop(rows, view);
    }
    rows.AppendRow();
  });
}

// Walks the default schema's list of temporary views directly, not through ForEachView, and so has
// to ask Listed itself before it begins a row.
void TCVLInformationSchema::LoadTemporaryViewsTable() {
  TCVLTableLoad& rows = Rows();
  const TCVLTemporaryViews& views = DefaultSchema().GetTemporaryViews();
  for (int32_t i = 0; i < views.GetCount(); ++i) {
    TCVLView& view = *views.GetView(i);
    if (!Listed(view)) continue;
    rows.BeginRow();
    // Temporary views appear under their internal name, where the other view loaders write
    // GetName.
    rows.SetText(u"Name", view.GetInternalName());
    rows.SetText(u"Description", view.GetDescription(), true);
    // Only the definition depends on ShowsBody here; this loader sets no CreateSQL or DropSQL at
    // all.
    if (ShowsBody(view)) rows.SetText(u"Definition", view.GetDefinition().GetExpression());
    rows.SetBoolean(u"Updateable", view.GetUpdateable());
    rows.AppendRow();
  }
}

void TCVLInformationSchema::LoadViewPrivilegesTable() {
  ForEachView([&](TCVLView& view) { AddPrivileges(view); });
}

// Adds one row per visible column of each view, so a view whose columns are all hidden leaves no
// trace in this table.
void TCVLInformationSchema::LoadViewColumnsTable() {
  TCVLTableLoad& rows = Rows();
  ForEachView([&](TCVLView& view) {
    const TCVLColumns& columns = view.GetColumns();
    for (int32_t i = 0; i < columns.GetCount(); ++i) {
      TCVLColumn& column = *columns.GetColumn(i);
      // The test comes before BeginRow, so a skipped column leaves no half-filled row behind.
      if (column.GetHidden()) continue;
      rows.BeginRow();
      rows.SetText(u"ViewName", view.GetName());
      rows.SetText(u"Name", column.GetName());
      rows.SetText(u"Origin", column.GetOrigin());
      SetTypeDetails(column.GetDataType(), column.GetSubType(), column.GetLength(), column.GetScale(),
                     column.GetCollation());
      // This is the column's own position and not a count of the rows written, so skipping a
      // hidden column does not renumber those after it.
      rows.SetInteger(u"OrdinalPos", column.GetPosition());
      rows.AppendRow();
    }
  });
}

// Lists the visible indexes of each view. A view without indexes adds no row.
void TCVLInformationSchema::LoadViewIndexesTable() {
  TCVLTableLoad& rows = Rows();
  ForEachView([&](TCVLView& view) {
    const TCVLIndexes& indexes = view.GetIndexes();
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      TCVLIndex& index = *indexes.GetIndex(i);
      if (index.GetHidden()) continue;
      rows.BeginRow();
      rows.SetText(u"ViewName", view.GetName());
      rows.SetText(u"Name", index.GetName());
      rows.SetText(u"Description", index.GetDescription(), true);
      // Every row gets the same type, as nothing else is listed in this loader.
      rows.SetText(u"Type", u"Index");
      SetCreateAndDrop(rows, index);
      rows.AppendRow();
    }
  });
}

// The owner column's name is passed along with the view's name, because AddIndexColumns is given
// only the index list and cannot tell from it whose indexes they are.
void TCVLInformationSchema::LoadViewIndexColumnsTable() {
  ForEachView([&](TCVLView& view) { AddIndexColumns(u"ViewName", view.GetName(), view.GetIndexes()); });
}

// Fills "Procedures" or "Functions" with the same row layout; the flag picks the list to walk and
// adds the result's type details for functions. A column added to the shared part is therefore
// written for both tables.
void TCVLInformationSchema::AddRoutines(bool Functions) {
  TCVLTableLoad& rows = Rows();
  auto listed = [this](TCVLRoutine& Routine) { return Listed(Routine); };
  auto each = [&](TCVLRoutine& routine) {
    rows.BeginRow();
    rows.SetText(u"Name", routine.GetName());
    rows.SetText(u"Description", routine.GetDescription(), true);
    rows.SetText(u"Attributes", routine.GetAttributes(), true);
    rows.Column(u"Version").SetAsCurrency(routine.GetUserVersion());
    const int32_t implementation = routine.GetImplementationType();
    // Asked once per routine and used twice, for the definition below and for the SQL statements
    // at the end of the row, so the two cannot disagree.
    const bool body = ShowsBody(routine);
    // Any other implementation type leaves Implementation, Definition and ModuleName unset, but
    // the row is still added. For an external routine the module name is written even when the
    // body is withheld.
    if (implementation == kRoutineSQL || implementation == kRoutineExternal) {
      rows.SetText(u"Implementation", implementation == kRoutineSQL ? u"SQL" : u"External");
      if (body) rows.SetText(u"Definition", routine.GetRoutineBody(), true);
      if (implementation == kRoutineExternal) rows.SetText(u"ModuleName", routine.GetModuleName());
    }
    rows.SetInteger(u"NumParams", routine.GetParams().GetCount());
    if (Functions) {
      const TCVLRoutineParam& result = routine.GetResultParam();
      SetTypeDetails(result.GetDataType(), result.GetSubType(), result.GetLength(), result.GetScale(),
                     result.GetCollation(), true);
    }
    if (body) SetCreateAndDrop(rows, routine);
    rows.AppendRow();
  };
  if (Functions)
    ForEachRoutine(DefaultSchema().GetFunctions(), listed, each);
  else
    ForEachRoutine(DefaultSchema().GetProcedures(), listed, each);
}

// Adds one row per parameter, in list order, for the procedures or functions that are listed. A
// routine without parameters adds none, and a function's result parameter is not read here.
void TCVLInformationSchema::AddRoutineParams(bool Functions) {
  TCVLTableLoad& rows = Rows();
  // The two tables name their owner column differently; it is the one column name in the row that
  // depends on the flag.
  const std::u16string ownerColumn = Functions ? u"FunctionName" : u"ProcedureName";
  auto listed = [this](TCVLRoutine& Routine) { return Listed(Routine); };
  auto each = [&](TCVLRoutine& routine) {
    const TCVLRoutineParams& params = routine.GetParams();
    for (int32_t position = 0; position < params.GetCount(); ++position) {
      const TCVLRoutineParam& param = *params.GetParam(position);
      rows.BeginRow();
      rows.SetText(ownerColumn, routine.GetName());
      rows.SetText(u"Name", param.GetName());
      rows.SetText(u"Description", param.GetDescription(), true);
      rows.SetText(u"Mode", ParamModeName(param.GetParamType()), true);
      SetTypeDetails(param.GetDataType(), param.GetSubType(), param.GetLength(), param.GetScale(),
                     param.GetCollation());
      // Positions count from zero within each routine: three parameters get 0, 1 and 2.
      rows.SetInteger(u"OrdinalPos", position);
      rows.AppendRow();
    }
  };
  if (Functions)
    ForEachRoutine(DefaultSchema().GetFunctions(), listed, each);
  else
    ForEachRoutine(DefaultSchema().GetProcedures(), listed, each);
}

void TCVLInformationSchema::LoadProceduresTable() {
  AddRoutines(false);
}

void TCVLInformationSchema::LoadProcedurePrivilegesTable() {
  // Uses the same Listed test as AddRoutines, so a procedure left out of "Procedures" has no
  // privilege rows here either.
  auto listed = [this](TCVLRoutine& Routine) { return Listed(Routine); };
  ForEachRoutine(DefaultSchema().GetProcedures(), listed,
                 [&](TCVLRoutine& routine) { AddPrivileges(routine); });
}

void TCVLInformationSchema::LoadProcedureParamsTable() {
  AddRoutineParams(false);
}

void TCVLInformationSchema::LoadFunctionsTable() {
  AddRoutines(true);
}

void TCVLInformationSchema::LoadFunctionPrivilegesTable() {
  // Functions are filtered just as in AddRoutines, which keeps the privilege rows in step with the
  // rows of "Functions".
  auto listed = [this](TCVLRoutine& Routine) { return Listed(Routine); };
  ForEachRoutine(DefaultSchema().GetFunctions(), listed,
                 [&](TCVLRoutine& routine) { AddPrivileges(routine); });
}

void TCVLInformationSchema::LoadFunctionParamsTable() {
  AddRoutineParams(true);
}

}  // namespace cvl
