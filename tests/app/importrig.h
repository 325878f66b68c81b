// A demo root opened as the main window opens it, with the import's
// controller over scripted dialogs and messages, and helpers that write
// export files.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/ekrvdatamodule.h"
#include "app/core/ekrvmain.h"
#include "app/core/qvdimport.h"
#include "app/core/qvdloginprocedures.h"
#include "app/uikit/scriptedservices.h"
#include "components/cvlcomps.h"
#include "tests/app/apptest.h"

namespace cvl::app::test {

// The start-up of a root with one StartupInfo row asks no dialog.
class TNoStartupDialogs : public TStartupDialogs {
 public:
  TChoiceResult ChooseDatabase(TeDM&) override { throw std::logic_error("unexpected database choice"); }
  bool Login(bool, std::u16string&, std::u16string&) override { throw std::logic_error("unexpected login"); }
};

class TScriptedImportDialogs : public TImportDialogs {
 public:
  TImportWay WhereAreTheFiles(TImportWay) override { return Way; }
  TImportWay Way = TImportWay::Folder;
};

inline TDemoRootOptions OneLocalRow() {
  TDemoRootOptions options;
  options.DefaultStartupRows = false;
  options.StartupRows = {
      {kDefaultMainDatabase, u"Church Data 2020", u"/data/", u"Local", u"", u"", true, false}};
  return options;
}

/// A line of Count comma-separated fields, the given ones by column (from 1).
inline std::string CsvLine(size_t count, const std::map<size_t, std::string>& fields) {
  std::string line;
  for (size_t column = 1; column <= count; ++column) {
    if (column > 1) line += ',';
    const auto found = fields.find(column);
    if (found != fields.end()) line += found->second;
  }
  return line;
}

/// The header line of an export of Count columns ("c1,c2,...").
inline std::string CsvHeader(size_t count) {
  std::string line;
  for (size_t column = 1; column <= count; ++column)
    line += (column > 1 ? ",c" : "c") + std::to_string(column);
  return line;
}

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

/// The open main database of a demo root and the import over it; the
/// load-status texts are recorded as they change.
class TImportRig {
 public:
  explicit TImportRig(const TDemoRootOptions& options = OneLocalRow())
      : Root(options),
        DM(Root.Folders(), Root.Settings()),
        Login(DM, State, Root.Settings(), Messages, StartupDialogs),
        Main(DM, State, Root.Folders(), Login),
        Import(DM, Root.Folders(), Login, Messages, Files, Dialogs) {
    Main.FormCreate();
    Main.FormShow();
    Login.OnTextsChanged = [this, last = Login.Texts().LoadStatusLabel]() mutable {
      const std::u16string& text = Login.Texts().LoadStatusLabel;
      if (text != last) Statuses.push_back(text);
      last = text;
    };
  }

  /// Loads the export files of Folder (picked as its people.csv).
  void LoadFolder(const std::filesystem::path& folder) {
    Dialogs.Way = TImportWay::Folder;
    Files.Files.push_back(FolderText(folder) + u"people.csv");
    Import.LoadeKrvFilesButtonClick();
  }

  /// The Indiv ID Num of the local person Last, First (0 when none).
  int32_t IndivIdOf(const std::u16string& last, const std::u16string& first) {
    TCVLTable people;
    NameMainTable(people, u"Individuals", u"Last Name and First Name Order");
    people.Open();
    const int32_t id = people.FindKey({db::TVariant(last), db::TVariant(first)})
                           ? people.FieldByName(u"Indiv ID Num").AsInteger()
                           : 0;
    people.Close();
    return id;
  }

  TDemoFixture Root;
  TAppState State;
  TeDM DM;
  uikit::TScriptedMessageService Messages;
  uikit::TScriptedFileDialogService Files;
  TNoStartupDialogs StartupDialogs;
  TScriptedImportDialogs Dialogs;
  TQVDLogin Login;
  TeKrvMain Main;
  TQVDImport Import;
  std::vector<std::u16string> Statuses;
};

}  // namespace cvl::app::test
