// The loaders of "Backups", "Updates" and "Files": the files of the
// stores the session chose with SET BACKUPS STORE, SET UPDATES STORE and
// SET FILES STORE. Each is empty while no store is chosen.
#include <string>
#include <vector>

#include "foundation/cvlenv.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlvalue.h"
#include "local/cvlconfigdb.h"
#include "local/cvllocalsession.h"
#include "local/cvltableload.h"
#include "storage/cvlstoremgr.h"

namespace cvl {

namespace {

/// Runs Action on each file of the chosen store that matches Pattern; the
/// store manager is closed in any case.
template <class TAction>
void ForEachStoreFile(TCVLConfigLoad& Load, const std::u16string& StoreName, const std::u16string& Pattern,
                      TAction Action) {
  if (StoreName.empty()) return;
  TCVLStoreManager* store = Load.Session.OpenStore(StoreName, TCVLLockType::ltShared, false);
  TCVLScopeExit closeStoreOnExit([&] { Load.Session.CloseStore(store); });
  store->RefreshFiles(Pattern);
  TCVLStoreFilesList& files = store->GetFilesList();
  for (int32_t i = 0; i < files.GetNumStoreFiles(); ++i) Action(files.GetStoreFile(i));
}

/// The columns "Backups" and "Updates" share.
void SetArchiveColumns(TCVLTableLoad& Rows, const TCVLStoreFile& File, const std::u16string& Extension) {
  Rows.SetText(u"Name", ExtractFileRoot(File.GetName(), Extension));
  Rows.SetText(u"Description", File.GetDescription(), true);
  Rows.SetText(u"DatabaseName", File.GetDatabaseName());
  Rows.SetText(u"DatabasePath", File.GetDatabasePath(), true);
  Rows.SetTimeStamp(u"CreatedOn", File.GetCreatedOn());
  Rows.SetText(u"CreatedBy", File.GetCreatedBy());
  Rows.SetInteger(u"CompressionLevel", File.GetCompressionLevel());
  Rows.SetBigInt(u"Size", File.GetSize());
  Rows.SetInteger(u"NumTables", File.GetNumTables());
  std::vector<std::u16string> tables;
  for (int32_t i = 0; i < File.GetNumTables(); ++i) tables.push_back(File.GetTable(i));
  Rows.SetText(u"Tables", StringsArrayToString(tables, File.GetNumTables()));
}

}  // namespace

void LoadBackupsTable(TCVLConfigLoad& Load) {
  const std::u16string& extension = Load.Session.GetSettings().GetBackupExtension();
  ForEachStoreFile(Load, Load.Session.GetBackupsStore(), u"*" + extension, [&](const TCVLStoreFile& File) {
    Load.Rows.BeginRow();
    SetArchiveColumns(Load.Rows, File, extension);
    Load.Rows.SetBoolean(u"IncludesCatalog", File.GetIncludesCatalog());
    Load.Rows.Column(u"CatalogVersion").SetAsCurrency(File.GetCatalogVersion());
    Load.Rows.AppendRow();
  });
}

void LoadUpdatesTable(TCVLConfigLoad& Load) {
  const std::u16string& extension = Load.Session.GetSettings().GetUpdateExtension();
  ForEachStoreFile(Load, Load.Session.GetUpdatesStore(), u"*" + extension, [&](const TCVLStoreFile& File) {
    Load.Rows.BeginRow();
    SetArchiveColumns(Load.Rows, File, extension);
    Load.Rows.AppendRow();
  });
}

void LoadStoreFilesTable(TCVLConfigLoad& Load) {
  ForEachStoreFile(Load, Load.Session.GetFilesStore(), u"*.*", [&](const TCVLStoreFile& File) {
    Load.Rows.BeginRow();
    Load.Rows.SetText(u"Name", File.GetName());
    Load.Rows.SetTimeStamp(u"CreatedOn", File.GetCreatedOn());
    Load.Rows.SetTimeStamp(u"ModifiedOn", File.GetModifiedOn());
    Load.Rows.SetBigInt(u"Size", File.GetSize());
    Load.Rows.AppendRow();
  });
}

}  // namespace cvl
