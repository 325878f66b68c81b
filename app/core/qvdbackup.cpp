// Backup and restore: the statements, the zip archives, the exclusive-use
// checks and the main window's two commands.
#include "app/core/qvdbackup.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>

#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdloginprocedures.h"
#include "app/uikit/services.h"
#include "app/uikit/zipfile.h"
#include "components/cvlcomperrors.h"
#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "components/cvlsession.h"
#include "components/framework/dblinks.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using uikit::TMessageKind;

std::tm LocalTime(std::chrono::system_clock::time_point now) {
  // localtime_r fills the caller's struct, while localtime shares one static buffer between calls.
  // tm_mon counts from 0 and tm_year from 1900, so callers add 1 and 1900.
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

// Days since 1899-12-30, the time of day as the fraction.
db::TDateTime LocalDateTime(std::chrono::system_clock::time_point now) {
  const std::tm local = LocalTime(now);
  // Uses the local date and time, not UTC. 1900-01-01 06:00 is two days after the epoch plus 21600
  // / 86400 of a day, so it gives 2.25.
  const std::chrono::year_month_day date{std::chrono::year(local.tm_year + 1900),
                                         std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                         std::chrono::day(static_cast<unsigned>(local.tm_mday))};
  const std::chrono::sys_days epoch = std::chrono::year(1899) / std::chrono::December / 30;
  const double days = (std::chrono::sys_days(date) - epoch).count();
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return db::TDateTime{days + seconds / 86400.0};
}

namespace {

std::u16string Text(TCVLTable& table, const char16_t* field) {
  return table.FieldByName(field).AsString();
}

fs::path PathOf(const std::u16string& text) {
  return fs::path(UTF16ToUTF8(text));
}

// A folder named by the user or the settings, without a trailing separator.
fs::path FolderOf(const std::u16string& text) {
  fs::path folder = PathOf(text).lexically_normal();
  // A trailing separator leaves an empty filename: "/data/backup/" becomes "/data/backup". The
  // root itself is kept, as it has no folder name to reduce to.
  if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
    folder = folder.parent_path();
  return folder;
}

bool SameText(const std::u16string& a, const std::u16string& b) {
  return UpperCaseString(a) == UpperCaseString(b);
}

// A new empty folder inside Parent for an extraction.
fs::path NewTemporaryFolder(const fs::path& parent) {
  for (int i = 0; i < 1000; ++i) {
    const fs::path folder = parent / (".restore-" + std::to_string(i));
    std::error_code error;
    // create_directory returns false without an error when the folder already exists, and then the
    // next number is tried. A real error stops at once instead of being met 1000 times.
    if (fs::create_directory(folder, error)) return folder;
    if (error) throw uikit::EZipError(u"The folder " + UTF8ToUTF16(folder.string()) + u" cannot be made");
  }
  throw uikit::EZipError(u"No temporary folder can be made in " + UTF8ToUTF16(parent.string()));
}

}  // namespace

// ---- Names and statements ----------------------------------------------------------------------

std::u16string BackupDateText(std::chrono::system_clock::time_point now) {
  const std::tm local = LocalTime(now);
  // The date goes into backup names, so two backups of one local day get the same name. 7 March
  // 2024 gives 03-07-2024. Three ints of at most 11 characters, two dashes and the end mark need
  // 36 of the 48 bytes.
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  return UTF8ToUTF16(text);
}

std::u16string QuotedIdentifier(const std::u16string& name) {
  // A quote inside the name is doubled so that it does not end the identifier: a"b becomes "a""b".
  std::u16string out = u"\"";
  for (char16_t c : name) {
    out += c;
    if (c == u'"') out += u'"';
  }
  return out + u"\"";
}

bool SafeBackupName(const std::u16string& name) {
  // The name becomes part of file names as well as statements, so separators and control
  // characters are refused: "East/West" returns false.
  if (name.empty()) return false;
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\') return false;
  return true;
}

std::u16string BackupStatement(const std::u16string& database, const std::u16string& dateText) {
  // For database Main on 03-07-2024 the backup is named "Main Backup 03-07-2024".
  // BackupButtonClick builds the same text plus the extension to look it up in the store, so the
  // two must change together.
  return u"BACKUP DATABASE " + QuotedIdentifier(database) + u" AS " +
         QuotedIdentifier(database + u" Backup " + dateText) + u" TO STORE " +
         QuotedIdentifier(kBackupStoreName) + u" INCLUDE CATALOG ";
}

std::u16string RestoreStatement(const std::u16string& database, const std::u16string& file) {
  return u"RESTORE DATABASE " + QuotedIdentifier(database) + u" FROM " + QuotedIdentifier(file) +
         u" IN STORE " + QuotedIdentifier(kBackupStoreName) + u" INCLUDE CATALOG";
}

std::u16string BackupFileTitle(const std::u16string& storeFileName) {
  const std::u16string extension = kBackupExtension;
  // The length test comes first so that the substr position cannot wrap below zero. A name that is
  // nothing but the extension is returned whole.
  if (storeFileName.size() > extension.size() &&
      SameText(storeFileName.substr(storeFileName.size() - extension.size()), extension))
    return storeFileName.substr(0, storeFileName.size() - extension.size());
  return storeFileName;
}

const std::vector<std::u16string>& ZipBackupFileNames() {
  // Built once, on the first call. ZipFileBackupClick adds files in this order, and
  // RestoreZipButtonClick accepts no entry outside the list, so a table added here counts for
  // both. Blob adds a third file for a table; RowFirst puts its row file before its index file.
  static const std::vector<std::u16string> names = [] {
    struct TTable {
      const char16_t* Name;
      bool Blob;
      bool RowFirst;
    };
    static const TTable tables[] = {
        {u"Activities", false, false},
        {u"AddressChanges", false, false},
        {u"Archive", true, false},
        {u"Attendance", false, false},
        {u"BackupInfo", false, false},
        {u"ChildRegistry", false, false},
        {u"ContribPledges", false, false},
        {u"ContribRecords", false, false},
        {u"ContribSplits", false, false},
        {u"DeletedNames", false, false},
        {u"EventCast", false, false},
        {u"FamilyRecords", true, false},
        {u"GivingBreakdown", false, false},
        {u"GlobalPreferences", true, false},
        {u"HotList", false, false},
        {u"Individuals", true, false},
        {u"InterestFile", true, false},
        {u"Learning", true, false},
        {u"LearningTD", true, false},
        {u"LearningTM", true, false},
        {u"NomComID", false, false},
        {u"NomComMembers", false, false},
        {u"NomComOffices", false, false},
        {u"Offices", false, false},
        {u"OfficesHistory", false, false},
        {u"OfficesInterest", false, false},
        {u"Organizations", true, false},
        {u"PickLists", true, false},
        {u"PictorialDirectoryInfo", true, false},
        {u"PlacesBlackouts", false, false},
        {u"PlacesInfo", true, false},
        {u"PlacesReservations", true, false},
        {u"Prayers", true, false},
        {u"PrintNamesMacros", true, false},
        {u"QuickList", false, false},
        {u"Schools", false, false},
        {u"SentE-Mails", true, false},
        {u"SMSParams", false, true},
        {u"Talents", false, false},
        {u"TempDepositID", false, false},
        {u"UPR", false, false},
        {u"User1", false, false},
        {u"User2", false, false},
        {u"VisitorAttendance", false, false},
        {u"Visits", true, false},
        {u"WorshipEventElements", false, false},
        {u"WorshipEvents", true, false},
        {u"WorshipGroups", true, false},
        {u"WorshipPraise", false, false},
        {u"WorshipTemplateElements", false, false},
        {u"WorshipTemplates", false, false},
        {u"xFamilyRecords", false, false},
        {u"xIndividuals", false, false},
        {u"BulkMail", false, true},
        {u"AgeGroups", false, true},
        {u"CheckInParms", false, true},
        {u"CheckInItem", false, true},
        {u"BGCheck", false, true},
        {u"Documents", true, true},
    };
    std::vector<std::u16string> list = {
        u"QVD2020.JTW", std::u16string(CatalogNameOf(TDataSession::Main)) + kCatalogExtension};
    for (const TTable& table : tables) {
      const std::u16string index = table.Name + std::u16string(kTableIndexExtension);
      const std::u16string rows = table.Name + std::u16string(kTableExtension);
      list.push_back(table.RowFirst ? rows : index);
      list.push_back(table.RowFirst ? index : rows);
      if (table.Blob) list.push_back(table.Name + std::u16string(kTableBlobExtension));
    }
    return list;
  }();
  return names;
}

bool OKToUseExclusively(TCVLTable& table) {
  bool ok = true;
  try {
    // The open succeeds only if nobody else holds the table, which makes it the test for exclusive
    // use. Any exception counts as no.
    table.Close();
    table.SetExclusive(true);
    table.Open();
  } catch (...) {
    ok = false;
  }
  try {
    // Runs after a failure too, so that the table ends closed and shared again, ready for a normal
    // open. A failure here also returns false.
    table.Close();
    table.SetExclusive(false);
  } catch (...) {
    ok = false;
  }
  return ok;
}

void UpdateBackupInfo(TeDM& dm, const std::function<void(TCVLTable&)>& apply) {
  TCVLTable& info = dm.tbBackup();
  info.Open();
  // Set up after Open, so the table is closed again even when apply or Post throws.
  TCVLScopeExit close([&] { info.Close(); });
  // The table is used as a single row: the first is edited, and one is appended only when there is
  // none.
  info.First();
  if (info.Eof())
    info.Append();
  else
    info.Edit();
  apply(info);
  info.Post();
}

// ---- The backup dialog --------------------------------------------------------------------------

TBackupData::TBackupData(TeDM& dm, const TAppSettings& settings, uikit::TMessageService& messages,
                         uikit::TFileDialogService& files, TClock clock)
    : FDM(dm),
      FSettings(settings),
      FMessages(messages),
      FFiles(files),
      FClock(std::move(clock)),
      FBUPath(settings.BackupDataPath) {}

void TBackupData::SetLabel(const std::u16string& text) {
  // The text is stored before the callback runs, so a handler that reads the label sees the new
  // one. The callback may be unset.
  FLabel = {text, true};
  if (OnLabelChanged) OnLabelChanged();
}

std::u16string TBackupData::DatabaseName() const {
  return Text(FDM.tbStartup(), u"Name");
}

void TBackupData::FormShow() {
  // Cleared on each showing, since TQVDBackup resets its counters only if DataBackedUp is true
  // afterwards.
  FBackupFailed = false;
  FDataBackedUp = false;
}

void TBackupData::BackupButtonClick() {
  const std::u16string name = DatabaseName();
  if (FSettings.BackupDataPath.empty()) {
    FMessages.Show(TMessageKind::Plain, kNoBackupPathText);
    return;
  }
  SetLabel(u"Backing up " + name + u" to " + FSettings.BackupDataPath);
  if (!SafeBackupName(name)) {
    FMessages.Show(TMessageKind::Warning, kUnsafeNameText);
    return;
  }
  // A backup of the same day has the same name: replaced only when the user
  // says so.
  const std::u16string dateText = BackupDateText(FClock());
  // The one dateText serves this lookup and the statement, so both name the same backup even if
  // midnight passes during the question.
  const std::u16string file = name + u" Backup " + dateText + kBackupExtension;
  if (StoreHolds(file) && !FMessages.Confirm(u"The backup \"" + file +
                                             u"\" was made earlier today. Replace it with a new backup?")) {
    SetLabel(u"Not backed up: the earlier backup of today is kept.");
    return;
  }
  // Everything below depends on this call returning: if it throws, no date is recorded and
  // FDataBackedUp is not set.
  FDM.QVDSession().Execute(BackupStatement(name, dateText));
  const db::TDateTime now = LocalDateTime(FClock());
  UpdateBackupInfo(
      FDM, [&](TCVLTable& info) { info.FieldByName(u"Last External Backup Date").SetAsDateTime(now); });
  SetLabel(u"Finished.");
  FDataBackedUp = true;
}

bool TBackupData::StoreHolds(const std::u16string& file) const {
  TCVLQuery query;
  query.SetSessionName(kMainSessionName);
  query.SetDatabaseName(u"Configuration");
  db::TStrings sql;
  // Files lists the store chosen by this statement, so it must run before the Select, on the same
  // session and database settings.
  sql.Add(u"SET FILES STORE TO " + QuotedIdentifier(kBackupStoreName));
  query.SetSQL(sql);
  query.ExecSQL();
  sql.Clear();
  sql.Add(u"Select Name From Files");
  query.SetSQL(sql);
  query.Open();
  bool found = false;
  for (query.First(); !query.Eof() && !found; query.Next())
    found = SameText(query.FieldByName(u"Name").AsString(), file);
  query.Close();
  return found;
}

void TBackupData::ZipFileBackupClick() {
  if (!FMessages.Confirm(u"You can only use the ZIP backup function if:\r\r" +
                         std::u16string(kZipConditionsText)))
    return;
  const std::optional<std::u16string> folder =
      FFiles.ChooseFolder(u"Browse for Internal Backup Path...", FSettings.BackupDataPath);
  if (!folder || folder->empty()) return;
  const std::u16string name = DatabaseName();
  if (!SafeBackupName(name)) {
    FMessages.Show(TMessageKind::Warning, kUnsafeNameText);
    return;
  }
  // For Main on 7 March 2024 the archive is "Main QVD 2020 Backup 03-07-2024.zip". This command
  // does not set FDataBackedUp, so on its own it does not make TQVDBackup reset its counters.
  const fs::path archive =
      FolderOf(*folder) / PathOf(name + u" QVD 2020 Backup " + BackupDateText(FClock()) + u".zip");
  SetLabel(u"Backing up " + name + u" to " + *folder);
  // The files of the list that the database has (a database made with
  // fewer tables has fewer files).
  const fs::path data = FolderOf(Text(FDM.tbStartup(), u"Path"));
  uikit::TZipFile zip;
  zip.Open(archive);
  for (const std::u16string& file : ZipBackupFileNames()) {
    const fs::path path = data / PathOf(file);
    std::error_code error;
    // The error_code form answers false for a missing file instead of throwing.
    if (fs::is_regular_file(path, error)) zip.Add(path);
  }
  zip.Close();
  SetLabel(u"Finished.");
}

void TBackupData::BackupPicturesButtonClick() {
  if (!FMessages.Confirm(u"You can only backup your pictures here if:\r\r" +
                         std::u16string(kZipConditionsText)))
    return;
  if (FSettings.BackupDataPath.empty()) {
    FMessages.Show(TMessageKind::Plain, kNoBackupPathText);
    return;
  }
  if (FSettings.PicturesPath.empty()) {
    FMessages.Show(TMessageKind::Plain, kNoPicturesPathText);
    return;
  }
  // Named by date alone, without the database name, because the pictures folder comes from the
  // settings and not from the database.
  const fs::path archive = FolderOf(FSettings.BackupDataPath) /
                           PathOf(u"QVD Pictures Backup " + BackupDateText(FClock()) + u".zip");
  SetLabel(u"Backing up pictures to " + FSettings.BackupDataPath);
  uikit::TZipFile::ZipDirectoryContents(archive, FolderOf(FSettings.PicturesPath));
  SetLabel(u"Finished.");
}

// ---- The backup file choice ---------------------------------------------------------------------

TFindBackupFile::TFindBackupFile()
    : FQuery(std::make_unique<TCVLQuery>()), FSource(std::make_unique<db::TDataSource>()) {
  FQuery->SetSessionName(kMainSessionName);
  FQuery->SetDatabaseName(u"Configuration");
  FSource->SetDataSet(FQuery.get());
}

TFindBackupFile::~TFindBackupFile() {
  // The source refers to the query, so it goes first.
  FSource.reset();
  FQuery.reset();
}

void TFindBackupFile::FormActivate() {
  db::TStrings sql;
  sql.Add(u"SET FILES STORE TO " + QuotedIdentifier(kBackupStoreName));
  // As in StoreHolds, the store is set before Files is read. One query object serves both: ExecSQL
  // for the statement without rows, Open for the Select.
  FQuery->SetSQL(sql);
  FQuery->ExecSQL();
  sql.Clear();
  sql.Add(u"Select * From Files");
  FQuery->SetSQL(sql);
  FQuery->Open();
  // The extension in any letter case.
  FQuery->SetFilterText(u"UPPER(Name) Like '%" + UpperCaseString(kBackupExtension) + u"'");
  FQuery->SetFiltered(true);
}

// ---- The restore dialog -------------------------------------------------------------------------

TRestoreData::TRestoreData(TeDM& dm, TAppState& state, const TAppSettings& settings,
                           uikit::TMessageService& messages, uikit::TFileDialogService& files,
                           TBackupRestoreDialogs& dialogs)
    : FDM(dm), FState(state), FSettings(settings), FMessages(messages), FFiles(files), FDialogs(dialogs) {}

void TRestoreData::SetLabel(const std::u16string& text) {
  FLabel = {text, true};
  if (OnLabelChanged) OnLabelChanged();
}

std::optional<std::u16string> TRestoreData::ChooseZipFile() {
  uikit::TOpenDialogOptions options;
  options.Title = u"Choose the Zip File to Restore";
  options.InitialDir = FSettings.BackupDataPath;
  options.Filter = u"Zip Files : (*.Zip)|*.Zip";
  options.DefaultExt = u"ZIP";
  std::optional<std::u16string> chosen = FFiles.OpenFile(options);
  // Folds an empty name into no choice, so callers need to test only whether there is a value.
  if (chosen && chosen->empty()) chosen.reset();
  return chosen;
}

void TRestoreData::FormActivate() {
  FDescription = Text(FDM.tbStartup(), u"Description");
}

void TRestoreData::RestoreCVLButtonClick() {
  std::u16string file;
  {
    // The block ends the file query before the database is closed and restored; only the chosen
    // name is kept.
    TFindBackupFile find;
    find.FormActivate();
    if (!FDialogs.FindBackupFile(find) || find.BUQuery().IsEmpty()) {
      SetLabel(u"Unable to restore.");
      return;
    }
    // The store lists the file with its extension, but RestoreStatement takes the name without it.
    file = BackupFileTitle(find.BUQuery().FieldByName(u"Name").AsString());
  }
  const std::u16string name = Text(FDM.tbStartup(), u"Name");
  if (!SafeBackupName(name) || !SafeBackupName(file)) {
    FMessages.Show(TMessageKind::Warning, kUnsafeNameText);
    return;
  }
  TCVLTable& upr = FDM.tbUPR();
  // The login mark is cleared while the database is still open, since the next step closes it.
  // Reconnect logs in again afterwards.
  if (FDM.tbStartup().FieldByName(u"LoginRequired").AsBoolean() && upr.RecordCount() > 1 &&
      upr.FieldByName(u"Logged In").AsBoolean()) {
    upr.Edit();
    upr.FieldByName(u"Logged In").SetAsBoolean(false);
    upr.Post();
  }
  // The restore replaces the database's files, so this program must let go of them first.
  FDM.QVDDatabase().Close();
  SetLabel(u"Restoring QVD Data Files...");
  try {
    FDM.QVDSession().Execute(RestoreStatement(name, file));
    // Set only once Execute has returned; TQVDBackup tells of a finished restore by this flag.
    FRestored = true;
    SetLabel(u"Finished.");
  } catch (const ECVLError& error) {
    // An engine error is shown and ends here, with FRestored not set. Other exceptions get the
    // same label and go on to the caller.
    SetLabel(u"Unable to restore.");
    FMessages.Show(TMessageKind::Plain, u"Can't complete the restore because of database engine error # " +
                                            UTF8ToUTF16(std::to_string(error.GetErrorCode())));
    FMessages.Show(TMessageKind::Plain, u"Error Msg : " + error.GetErrorMsg());
  } catch (...) {
    SetLabel(u"Unable to restore.");
    throw;
  }
}

void TRestoreData::RestoreZipButtonClick() {
  if (!FMessages.Confirm(u"You can only use the ZIP restore function if:\r\r" +
                         std::u16string(kZipConditionsText)))
    return;
  const std::optional<std::u16string> chosen = ChooseZipFile();
  // Only the backup's own files, each once, under the names the engine
  // expects; anything else refuses the whole archive.
  std::map<std::string, std::u16string> names;  // stored name -> expected name
  // A cancelled choice starts as not valid and so ends in the same message as an unfit archive.
  bool valid = chosen.has_value();
  if (valid) {
    try {
      const uikit::TZipReader reader = uikit::TZipReader::OpenFile(PathOf(*chosen));
      // Keyed by upper case, so entries stored in another letter case still match; the value keeps
      // the spelling to restore.
      std::map<std::u16string, std::u16string> known;
      for (const std::u16string& name : ZipBackupFileNames()) known.emplace(UpperCaseString(name), name);
      std::map<std::u16string, int> seen;
      for (const uikit::TZipEntry& entry : reader.Entries()) {
        const std::u16string upper = UpperCaseString(UTF8ToUTF16(entry.Name));
        const auto it = known.find(upper);
        // The count is by upper-case name, so two entries that differ only in letter case are
        // duplicates. An entry with a folder in front of its name is not in the list and refuses
        // the archive too.
        if (entry.IsFolder || it == known.end() || ++seen[upper] > 1) {
          valid = false;
          break;
        }
        names.emplace(entry.Name, it->second);
      }
      valid = valid && !names.empty();
    } catch (const uikit::EZipError&) {
      valid = false;
    }
  }
  if (!valid) {
    FMessages.Show(TMessageKind::Information, kNoValidZipText);
    return;
  }
  // The engine lets go of the database's files only when no session of the
  // program uses them; the reconnection afterwards opens the session again.
  FDM.QVDDatabase().Close();
  FDM.QVDSession().Close();
  SetLabel(u"Restoring QVD Data Files...");
  const fs::path data = FolderOf(FState.CurrentDataPath);
  // Made inside the data folder, so the moves below are renames within one folder tree. Extraction
  // finishes there before any data file is replaced.
  const fs::path temporary = NewTemporaryFolder(data);
  // Runs on success and when a later step throws; errors are ignored so that a failed removal does
  // not hide the result.
  TCVLScopeExit removeTemporary([&] {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
  });
  uikit::TZipFile::ExtractZipFile(PathOf(*chosen), temporary);
  for (const auto& [stored, expected] : names) {
    std::error_code error;
    // rename replaces a file already there, and the moved file takes the spelling from the list.
    // Data files the archive lacks stay as they are.
    fs::rename(temporary / fs::path(stored), data / PathOf(expected), error);
    if (error)
      throw uikit::EZipError(u"The file " + expected + u" cannot be restored: " +
                             UTF8ToUTF16(error.message()));
  }
  FRestored = true;
  SetLabel(u"Finished.");
}

void TRestoreData::RestorePicsButtonClick() {
  if (FSettings.PicturesPath.empty()) {
    FMessages.Show(TMessageKind::Plain, kNoPicturesPathText);
    return;
  }
  const std::optional<std::u16string> chosen = ChooseZipFile();
  if (!chosen) return;
  SetLabel(u"Restoring pictures...");
  // FRestored is left alone, since no database file has changed and the main window need not
  // announce a restore.
  uikit::TZipFile::ExtractZipFile(PathOf(*chosen), FolderOf(FSettings.PicturesPath));
  SetLabel(u"Finished.");
}

// ---- The main window's commands -----------------------------------------------------------------

TQVDBackup::TQVDBackup(TeDM& dm, TAppState& state, TQVDLogin& login, const TAppSettings& settings,
                       uikit::TMessageService& messages, uikit::TFileDialogService& files,
                       TBackupRestoreDialogs& dialogs, TClock clock)
    : FDM(dm),
      FState(state),
      FLogin(login),
      FSettings(settings),
      FMessages(messages),
      FFiles(files),
      FDialogs(dialogs),
      FClock(std::move(clock)) {}

bool TQVDBackup::OKToBackup() {
  // tbFamilyInfo stands for the whole database: if it opens exclusively, the backup may go on.
  return OKToUseExclusively(FDM.tbFamilyInfo());
}

bool TQVDBackup::OKToRestore() {
  return OKToUseExclusively(FDM.tbFamilyInfo());
}

void TQVDBackup::RememberUser() {
  // Must run before CloseDataFiles, as it reads the current rows. The login in Reconnect takes the
  // values from FState; with tbUPR closed, the user name is empty.
  FState.ReLoginDescription = Text(FDM.tbStartup(), u"Description");
  FState.ReLoginUser = FDM.tbUPR().Active() ? Text(FDM.tbUPR(), u"User Name") : std::u16string();
}

void TQVDBackup::Reconnect() {
  // The database must be open before the files and the login that depend on it.
  FDM.QVDDatabase().Open();
  // Logs in too, taking the user remembered before the backup or restore:
  // a second login would ask for the password again.
  FLogin.SetConnectionsAndOpenFiles();
  FLogin.RefreshLoadStatus();
}

void TQVDBackup::BackupButtonClick() {
  // Declared outside the inner block so that DataBackedUp can still be read after the
  // reconnection.
  TBackupData form(FDM, FSettings, FMessages, FFiles, FClock);
  if (!OKToBackup()) {
    FDialogs.BackupWarning();
    return;
  }
  RememberUser();
  FDM.CloseDataFiles();
  FDM.QVDDatabase().Close();
  {
    // The block's end runs Reconnect, so the database is open again before UpdateBackupInfo below
    // writes to it.
    TCVLScopeExit reconnect([&] { Reconnect(); });  // also after a failed backup
    form.FormShow();
    FDialogs.Backup(form);
  }
  if (form.DataBackedUp()) {
    // The counters start again from zero after a finished backup. If the dialog was left without
    // one, or made only a ZIP or pictures archive, they stay.
    const db::TDateTime now = LocalDateTime(FClock());
    UpdateBackupInfo(FDM, [&](TCVLTable& info) {
      info.FieldByName(u"Last External Backup Date").SetAsDateTime(now);
      info.FieldByName(u"Current Record Talley").SetAsInteger(0);
      info.FieldByName(u"Current Session Talley").SetAsInteger(0);
      info.FieldByName(u"Deposit Record Printed").SetAsBoolean(false);
    });
  }
}

void TQVDBackup::RestoreButtonClick() {
  RememberUser();
  FDM.CloseDataFiles();
  // Unlike the backup, the restore disconnects before its exclusive test, so the test and the
  // warning both lie inside the block that reconnects.
  FDM.QVDDatabase().Close();
  bool restored = false;
  {
    TCVLScopeExit reconnect([&] { Reconnect(); });  // also after a failed restore
    if (OKToRestore()) {
      // Opened again because the dialog reads tbStartup and tbUPR.
      FDM.OpenMainDataFiles(FMessages);
      TRestoreData form(FDM, FState, FSettings, FMessages, FFiles, FDialogs);
      form.FormActivate();
      FDialogs.Restore(form);
      // Copied out because form is destroyed before the reconnection at the block's end.
      restored = form.Restored();
    } else {
      FDialogs.RestoreWarning();
    }
  }
  if (!restored) return;
  // The count of the last reconciliation was of the data the restore
  // replaced.
  TStatusTexts texts = FLogin.Texts();
  // The texts are fetched, changed in one flag and set back, so the other status texts stay.
  texts.MatchStatusVisible = false;
  FLogin.SetTexts(texts);
  // Told again once the main window shows the restored data.
  FMessages.Show(TMessageKind::Information, kRestoreFinishedText);
}

}  // namespace cvl::app
