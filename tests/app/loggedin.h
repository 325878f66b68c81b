// Helpers of the application's tests: a demo root opened and logged in on its
// default database, with scripted messages and file dialogs, and rows put
// straight into the tables.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdloginprocedures.h"
#include "app/uikit/scriptedservices.h"
#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "tests/app/apptest.h"

namespace cvl::app::test {

/// A user name and password typed into the login dialog.
using TTypedLogin = std::pair<std::u16string, std::u16string>;

/// Takes the preselected (default) database; a login takes the next of
/// Logins (none left: an unexpected login) and is counted.
class TDefaultStartupDialogs : public TStartupDialogs {
 public:
  TChoiceResult ChooseDatabase(TeDM&) override { return TChoiceResult::OK; }
  bool Login(bool, std::u16string& userName, std::u16string& password) override {
    ++LoginsShown;
    if (Logins.empty()) throw std::logic_error("unexpected login");
    std::tie(userName, password) = Logins.front();
    Logins.pop_front();
    return true;
  }

  std::deque<TTypedLogin> Logins;
  int LoginsShown = 0;
};

/// A field of a row put into a table: its name and its value as text
/// (an empty text leaves the field NULL).
using TFieldValues = std::vector<std::pair<const char16_t*, std::u16string>>;

/// A demo root whose default database is open and logged in.
class TLoggedIn {
 public:
  /// Logins: what the login dialog is answered with, in turn.
  explicit TLoggedIn(const TDemoRootOptions& options = {}, std::deque<TTypedLogin> logins = {})
      : Root(options),
        DM(Root.Folders(), Root.Settings()),
        Login(DM, State, Root.Settings(), Messages, Dialogs) {
    Dialogs.Logins = std::move(logins);
    Login.DoQVDLogin();
  }

  /// Appends a row with Values to Table (opened when closed) and posts it.
  static void AddRow(TCVLTable& table, const TFieldValues& values) {
    if (!table.Active()) table.Open();
    table.Append();
    for (const auto& [field, value] : values)
      if (!value.empty()) table.FieldByName(field).SetAsString(value);
    table.Post();
  }
  /// The value of Field in the row of Table whose KeyField is Key (an SQL
  /// value), as text (the row must exist).
  static std::u16string Value(const std::u16string& table, const std::u16string& keyField,
                              const std::u16string& key, const std::u16string& field) {
    return Select(u"SELECT \"" + field + u"\" FROM \"" + table + u"\" WHERE \"" + keyField + u"\" = " + key);
  }
  /// The first column of the first row of the query SQL in the main
  /// database, as text (there must be a row).
  static std::u16string Select(const std::u16string& text) {
    TCVLQuery query;
    query.SetSessionName(kMainSessionName);
    query.SetDatabaseName(kMainDatabaseName);
    db::TStrings sql;
    sql.Add(text);
    query.SetSQL(sql);
    query.Open();
    if (query.IsEmpty()) throw std::logic_error("no such row");
    return query.Fields(0).AsString();
  }
  /// Runs SQL in the main database.
  void Run(const std::u16string& sql) { DM.QVDDatabase().Execute(sql); }

  TDemoFixture Root;
  TAppState State;
  TeDM DM;
  uikit::TScriptedMessageService Messages;
  uikit::TScriptedFileDialogService Files;
  TDefaultStartupDialogs Dialogs;
  TQVDLogin Login;
};

}  // namespace cvl::app::test
