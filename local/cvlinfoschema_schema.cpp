// The Information loaders of the schema as a whole: "SchemaObjects",
// "SchemaDifference" and "Dependencies".
#include "config/cvlcatalog.h"
#include "config/cvlschema.h"
#include "foundation/cvlstring.h"
#include "local/cvlinfoschema.h"
#include "local/cvltableload.h"

namespace cvl {

namespace {

/// The nearest privileged object that holds Object (itself when it is
/// one); null for none.
TCVLPrivilegedConfigObject* PrivilegedHolder(TCVLConfigObject* Object) {
  // Starts at Object itself, so a privileged object is its own holder, while a part without
  // privileges climbs its parents until one has them and is judged by that one.
  for (TCVLConfigObject* current = Object; current != nullptr; current = current->GetParent())
    if (auto* privileged = dynamic_cast<TCVLPrivilegedConfigObject*>(current)) return privileged;
  return nullptr;
}

}  // namespace

/// A privileged object when the user may see it; any other object when the
/// privileged object that holds it is visible to the user.
void TCVLInformationSchema::LoadSchemaObjectsTable() {
  // Builds the schema's object list anew and writes one row with the SQL texts for each object the
  // user may see.
  TCVLTableLoad& rows = Rows();
  TCVLSchemaObjects& objects = DefaultSchema().GetSchemaObjects();
  // The list belongs to the schema and outlives this call, so it is emptied and built again to
  // match the catalog as it is now.
  objects.Clear();
  objects.Build();
  for (int32_t i = 0; i < objects.GetCount(); ++i) {
    TCVLConfigObject& object = *objects.GetConfigObject(i);
    TCVLPrivilegedConfigObject* holder = PrivilegedHolder(&object);
    // With a holder, Listed decides. Without one there is no privilege to test, and only an
    // administrator gets the row.
    if (holder != nullptr ? !Listed(*holder) : !FAdministrator) continue;
    rows.BeginRow();
    SetObjectNames(object);
    // The first argument turns false for an object with mutual dependencies, unlike the other
    // loaders, which pass true for tables, columns and constraints. The CreateSQL of the same
    // object can therefore differ between the tables.
    rows.SetText(u"CreateSQL", object.GetCreateSQL(!object.GetHasMutualDependencies(), false, false));
    rows.SetText(u"PostCreateSQL", object.GetPostCreateSQL(), true);
    rows.SetText(u"PreDropSQL", object.GetPreDropSQL(), true);
    rows.SetText(u"DropSQL", object.GetDropSQL(true, false));
    rows.AppendRow();
  }
}

void TCVLInformationSchema::LoadSchemaDifferenceTable() {
  TCVLTableLoad& rows = Rows();
  // Read as it stands: no comparison is started here, so an empty difference list gives an empty
  // table.
  const TCVLSchemaDifference& difference = DefaultSchema().GetSchemaDifference();
  for (int32_t i = 0; i < difference.GetCount(); ++i) {
    TCVLConfigObject& object = *difference.GetConfigObject(i);
    TCVLPrivilegedConfigObject* holder = PrivilegedHolder(&object);
    // The same rule as in LoadSchemaObjectsTable, so a difference does not reveal an object that
    // the other table hides.
    if (holder != nullptr ? !Listed(*holder) : !FAdministrator) continue;
    rows.BeginRow();
    SetObjectNames(object);
    rows.SetText(u"AlterSQL", object.GetAlterSQL());
    rows.AppendRow();
  }
}

void TCVLInformationSchema::LoadDependenciesTable() {
  // Walks each listed table and then its parts; the parts need no check of their own, since the
  // table has passed Listed.
  ForEachTable([&](TCVLBaseTable& table) {
    AddDependencies(table);
    const TCVLColumns& columns = table.GetColumns();
    // Starts at 1, so the column at index 0 gets no dependency rows. LoadTableColumnsTable starts
    // at 0 instead and leaves columns out by their hidden flag.
    for (int32_t i = 1; i < columns.GetCount(); ++i) AddDependencies(*columns.GetColumn(i));
    const TCVLConstraints& constraints = table.GetConstraints();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) AddDependencies(*constraints.GetConstraint(i));
    const TCVLIndexes& indexes = table.GetIndexes();
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      TCVLIndex& index = *indexes.GetIndex(i);
      // Indexes of the key and unique kinds are passed over; the constraints themselves were
      // handled in the loop above.
      if (index.GetIndexType() == kIndexTypeOrdinary || index.GetIndexType() == kIndexTypeText)
        AddDependencies(index);
    }
  });
  ForEachView([&](TCVLView& view) {
    AddDependencies(view);
    const TCVLColumns& columns = view.GetColumns();
    for (int32_t i = 1; i < columns.GetCount(); ++i) AddDependencies(*columns.GetColumn(i));
    const TCVLIndexes& indexes = view.GetIndexes();
    // A view's indexes are taken whatever their type, as a view has no constraint loop here.
    for (int32_t i = 0; i < indexes.GetCount(); ++i) AddDependencies(*indexes.GetIndex(i));
  });
  // Routines have no ForEach helper, so the Listed check stands in the loop itself.
  const TCVLRoutines& routines = DefaultSchema().GetRoutines();
  for (int32_t i = 0; i < routines.GetCount(); ++i)
    if (TCVLRoutine* routine = routines.GetRoutine(i); Listed(*routine)) AddDependencies(*routine);
}

// Visibility of Object is the caller's task; this method judges only the entries of its list.
void TCVLInformationSchema::AddDependencies(TCVLConfigObject& Object) {
  // Brings the list up to date first; otherwise the test below and the rows would show an earlier
  // state.
  Object.UpdateDependencies();
  if (!Object.GetHasDependencies()) return;
  TCVLTableLoad& rows = Rows();
  const TCVLSelectedConfigObjects& dependencies = Object.GetDependencies();
  for (int32_t i = 0; i < dependencies.GetCount(); ++i) {
    TCVLConfigObject& entry = *dependencies.GetConfigObject(i);
    auto* privileged = dynamic_cast<TCVLPrivilegedConfigObject*>(&entry);
    // An object the user may see can be linked to one they may not. Of two privileged entries with
    // only one visible, a single row is written, and the name of the other stays out.
    if (!FAdministrator && privileged != nullptr && !Listed(*privileged)) continue;
    rows.BeginRow();
    // Object fills the first four columns and the entry the Dependent ones, so an object with
    // three visible entries gives three rows that start alike.
    SetObjectNames(Object);
    rows.SetText(u"DependentParentName", entry.GetParentName());
    rows.SetText(u"DependentParentType", ProperCaseString(entry.GetParentTypeName()));
    rows.SetText(u"DependentName", entry.GetName());
    rows.SetText(u"DependentType", ProperCaseString(entry.GetTypeName()));
    rows.AppendRow();
  }
}

}  // namespace cvl
