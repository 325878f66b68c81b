// Views: the lists of views and derived tables and the six information
// tables of views.
#include "config/cvlinfotables.h"
#include "config/cvlviews.h"
#include "config/internal/cvltablelists.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstring.h"

namespace cvl {

using tablelists::CheckRenameInSchemaLists;
using tablelists::CheckSchemaLists;
using tablelists::TCheckGuard;

// ---- TCVLViews ----

std::u16string TCVLViews::GetTypeName() const {
  return u"view";
}

TCVLConfigObject* TCVLViews::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLView(GetConfig(), OwnerUser, GetCatalog());
}

// A view's name must be free among the schema's tables as well as among the views. The call into
// the table list can lead back here for the same object; the flag makes that nested call return at
// once, so the two lists cannot call each other without end.
void TCVLViews::CheckForDuplicateObject(const TCVLConfigObject& NewObject) const {
  if (FCheckingDuplicates) return;
  // The guard lowers the flag on every way out, also when a duplicate raises an error. A flag left
  // up would make all later checks of this list return early and let duplicates in.
  TCheckGuard guard(FCheckingDuplicates);
  TCVLPrivilegedCatalogObjects::CheckForDuplicateObject(NewObject);
  // Does nothing when the list's parent is not a TCVLTableSchema; then only the list's own check
  // above counts.
  CheckSchemaLists<TCVLTableSchema>(*this, NewObject, {&TCVLTableSchema::GetSchemaTables});
}

// Unlike the duplicate check this needs no flag: the helper calls the base CheckRename of the
// table list by its qualified name, so the table list never sends the check back.
void TCVLViews::CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const {
  TCVLPrivilegedCatalogObjects::CheckRename(ObjectToRename, NewName);
  CheckRenameInSchemaLists<TCVLTableSchema>(*this, ObjectToRename, NewName,
                                            {&TCVLTableSchema::GetSchemaTables});
}

void TCVLViews::Add(TCVLConfigObject* NewObject) {
  // Runs before the base class touches the list, so an error raised here leaves the list as it
  // was.
  CheckVirtualTableLockSlot(*this, NewObject);
  TCVLPrivilegedCatalogObjects::Add(NewObject);
}

void TCVLViews::Insert(int32_t InsertPos, TCVLConfigObject* NewObject) {
  CheckVirtualTableLockSlot(*this, NewObject);
  // Like the lock slot check, this comes before the insertion, so a refused view has not yet moved
  // any other object's position.
  CheckVirtualTableRoom(*this);
  TCVLPrivilegedCatalogObjects::Insert(InsertPos, NewObject);
}

// Passes a change of the list on to the schema, which refreshes its virtual tables. A list under
// another kind of parent has nothing to refresh.
void TCVLViews::ObjectsChanged() {
  if (auto* schema = dynamic_cast<TCVLTableSchema*>(GetParent())) schema->RefreshVirtualTables();
}

TCVLView* TCVLViews::GetView(int32_t Index) const {
  return GetObject(Index);
}

// ---- TCVLTemporaryViews ----

std::u16string TCVLTemporaryViews::GetTypeName() const {
  return u"derived table";
}

// The value is dropped and no base class is called, so changes to derived tables leave no modified
// mark through this method.
void TCVLTemporaryViews::SetModified(bool /*Value*/) {}

TCVLConfigObject* TCVLTemporaryViews::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLView(GetConfig(), OwnerUser, GetCatalog());
}

// A derived table is checked against four lists: its own, then tables, temporary tables and views.
// The first clash ends the search by raising an error, which is reworded below if its code is 400.
void TCVLTemporaryViews::CheckForDuplicateObject(const TCVLConfigObject& NewObject) const {
  if (FCheckingDuplicates) return;
  TCheckGuard guard(FCheckingDuplicates);
  try {
    TCVLPrivilegedCatalogObjects::CheckForDuplicateObject(NewObject);
    CheckSchemaLists<TCVLTableSchema>(
        *this, NewObject,
        {&TCVLTableSchema::GetSchemaTables, &TCVLTableSchema::GetSchemaTemporaryTables,
         &TCVLTableSchema::GetSchemaViews});
  } catch (const ECVLException& e) {
    // The derived table is known by the name its query gave it.
    if (e.GetErrorCode() == 400) DuplicateObjectError(NewObject);
    // Reached only for codes other than 400, since DuplicateObjectError throws. The bare throw
    // passes the caught error on unchanged.
    throw;
  }
}

// Keeps code 400, so a caller that tests the code sees an ordinary duplicate error; only the name
// in the message differs, being taken from GetInternalName.
void TCVLTemporaryViews::DuplicateObjectError(const TCVLConfigObject& Object) const {
  throw ECVLException(
      400, FormatString(u"The %s %s already exists", {Object.GetTypeName(), Object.GetInternalName()}));
}

TCVLView* TCVLTemporaryViews::GetView(int32_t Index) const {
  return GetObject(Index);
}

// ---- Information tables ----

const TCVLInformationTableStructure& TCVLViews::GetTableStructure() {
  using namespace infocolumns;
  // Built at the first call and shared by all later ones, so the returned reference stays valid
  // until the program ends. CreateSQL and DropSQL pass true and compare ignoring case, while
  // Definition, Description and Attributes keep the default of Clob and compare with regard to
  // case.
  static const TCVLInformationTableStructure structure{
      u"Views",
      {VarChar(u"Name", 40), Clob(u"Description"), Clob(u"Attributes"), Decimal2(u"Version"),
       Clob(u"Definition"), Plain(u"Updateable", kTypeBoolean), Plain(u"WithCheck", kTypeBoolean),
       Clob(u"CreateSQL", true), Clob(u"DropSQL", true)},
      {1}};
  return structure;
}

const TCVLInformationTableStructure& TCVLTemporaryViews::GetTableStructure() {
  using namespace infocolumns;
  // Narrower than the structure for stored views: a derived table has no columns here for version,
  // attributes, check option or SQL texts.
  static const TCVLInformationTableStructure structure{
      u"TemporaryViews",
      {VarChar(u"Name", 40), Clob(u"Description"), Clob(u"Definition"), Plain(u"Updateable", kTypeBoolean)},
      {1}};
  return structure;
}

const TCVLInformationTableStructure& TCVLViewColumns::GetTableStructure() {
  using namespace infocolumns;
  // The VarChar columns leave out the third argument and so compare ignoring case: a search for
  // the view name "orders" also matches "Orders". The integer columns are made by Plain with
  // length and scale 0.
  static const TCVLInformationTableStructure structure{
      u"ViewColumns",
      {VarChar(u"ViewName", 40), VarChar(u"Name", 40), VarChar(u"Origin", 120), VarChar(u"Type", 30),
       VarChar(u"Collation", 40), Plain(u"Length", kTypeInteger), Plain(u"Precision", kTypeInteger),
       Plain(u"Scale", kTypeInteger), Plain(u"OrdinalPos", kTypeInteger)},
      {1, 2}};
  return structure;
}

const TCVLInformationTableStructure& TCVLViewIndexes::GetTableStructure() {
  using namespace infocolumns;
  static const TCVLInformationTableStructure structure{
      u"ViewIndexes",
      {VarChar(u"ViewName", 40), VarChar(u"Name", 40), Clob(u"Description"), VarChar(u"Type", 15),
       Clob(u"CreateSQL", true), Clob(u"DropSQL", true)},
      {1, 2}};
  return structure;
}

const TCVLInformationTableStructure& TCVLViewIndexColumns::GetTableStructure() {
  using namespace infocolumns;
  static const TCVLInformationTableStructure structure{
      u"ViewIndexColumns",
      {VarChar(u"ViewName", 40), VarChar(u"IndexName", 40), VarChar(u"ColumnName", 40),
       Plain(u"Descending", kTypeBoolean), VarChar(u"Collation", 40), Plain(u"OrdinalPos", kTypeInteger)},
      {1, 2, 3}};
  return structure;
}

const TCVLInformationTableStructure& TCVLViewPrivileges::GetTableStructure() {
  using namespace infocolumns;
  static const TCVLInformationTableStructure structure{
      u"ViewPrivileges",
      {VarChar(u"Name", 40), VarChar(u"Privilege", 15), VarChar(u"GrantedTo", 40), VarChar(u"GrantedBy", 40)},
      {1, 3}};
  return structure;
}

}  // namespace cvl
