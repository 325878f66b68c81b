// The column lists of the DataTypes, Collations, Users, Roles and UserRoles
// tables.
#include "config/cvlinfotables.h"

namespace cvl {

namespace {

using infocolumns::Clob;
using infocolumns::Plain;
using infocolumns::VarChar;

/// Description and Attributes, then the SQL texts.
void AddAuthorizationColumns(std::vector<TCVLInformationColumn>& Columns) {
  // The four columns go to the end of the list, so index numbers that the caller has already given
  // to its leading columns stay right. The two SQL texts ignore case, while Description and
  // Attributes do not.
  for (TCVLInformationColumn column :
       {Clob(u"Description"), Clob(u"Attributes"), Clob(u"CreateSQL", true), Clob(u"DropSQL", true)})
    Columns.push_back(column);
}

}  // namespace

const TCVLInformationTableStructure& DataTypesTableStructure() {
  // Position 1 is Name, because 0 stands for the row identifier, which the list leaves out.
  static const TCVLInformationTableStructure structure{
      u"DataTypes", {VarChar(u"Name", 40), Clob(u"Description"), Plain(u"BinarySize", kTypeInteger)}, {1}};
  return structure;
}

const TCVLInformationTableStructure& CollationsTableStructure() {
  static const TCVLInformationTableStructure structure{
      u"Collations", {VarChar(u"Name", 40), Clob(u"Description")}, {1}};
  return structure;
}

const TCVLInformationTableStructure& UsersTableStructure() {
  static const TCVLInformationTableStructure structure = [] {
    // VarChar always returns a column that is not withheld, so the flag is set on a separate copy,
    // and this must happen before the column is copied into the list below. The password is also
    // compared with regard to case, unlike Name.
    TCVLInformationColumn password = VarChar(u"Password", 40, false);
    password.Withheld = true;
    TCVLInformationTableStructure users{
        u"Users", {VarChar(u"Name", 40), password, Plain(u"PasswordLastChanged", kTypeTimeStamp)}, {1}};
    // Adds columns 4 to 7 after PasswordLastChanged.
    AddAuthorizationColumns(users.Columns);
    return users;
  }();
  return structure;
}

const TCVLInformationTableStructure& RolesTableStructure() {
  static const TCVLInformationTableStructure structure = [] {
    // With Name alone in front, the shared columns take positions 2 to 5.
    TCVLInformationTableStructure roles{u"Roles", {VarChar(u"Name", 40)}, {1}};
    AddAuthorizationColumns(roles.Columns);
    return roles;
  }();
  return structure;
}

const TCVLInformationTableStructure& UserRolesTableStructure() {
  // The columns are written out because this table has the SQL texts but neither Description nor
  // Attributes. Name and GrantedTo are indexed, GrantedBy is not.
  static const TCVLInformationTableStructure structure{
      u"UserRoles",
      {VarChar(u"Name", 40), VarChar(u"GrantedTo", 40), VarChar(u"GrantedBy", 40), Clob(u"CreateSQL", true),
       Clob(u"DropSQL", true)},
      {1, 2}};
  return structure;
}

}  // namespace cvl
