// The data module: every engine component the application uses, with the
// settings the application gives them. The engine runs the application's
// own file extensions and never shows user passwords; the main session
// keeps its configuration in the application folder, the startup session
// in the startup folder. The passwords come from the settings file.
//
// ConfigureDataEngine and ConfigureDataSession are also used by the demo
// root's builder, so the files it makes are the ones the module opens.
#pragma once

#include <memory>
#include <string>

#include "app/core/appfolders.h"
#include "app/core/appsettings.h"

namespace cvl {
class TCVLEngine;
class TCVLSession;
class TCVLDatabase;
}  // namespace cvl

namespace cvl::app {

inline constexpr char16_t kMainSessionName[] = u"QVDSession";
inline constexpr char16_t kStartupSessionName[] = u"QVDStartupSession";
inline constexpr char16_t kMainDatabaseName[] = u"QVDDatabase";
inline constexpr char16_t kStartupDatabaseName[] = u"QVDStartupDB";
/// The main database's stored name (replaced by StartupInfo.Name).
inline constexpr char16_t kDefaultMainDatabase[] = u"Church Data 2020";
/// The row file whose presence the program checks before it starts.
inline constexpr char kStartupTableFile[] = "StartupInfo.QVDTbl";

enum class TDataSession { Main, Startup };

/// The engine's settings (stopped-only: call before a session connects).
void ConfigureDataEngine(TCVLEngine& engine, const TAppFolders& folders, const TAppSettings& settings);
/// A session's name, login and local and remote settings.
void ConfigureDataSession(TCVLSession& session, TDataSession which, const TAppFolders& folders,
                          const TAppSettings& settings);

/// The data module's engine, sessions and databases.
class TeDM {
 public:
  TeDM(const TAppFolders& folders, const TAppSettings& settings);
  ~TeDM();
  TeDM(const TeDM&) = delete;
  TeDM& operator=(const TeDM&) = delete;

  TCVLEngine& QVDDataEngine() { return *FEngine; }
  TCVLSession& QVDSession() { return *FSession; }
  TCVLSession& QVDStartupSession() { return *FStartupSession; }
  TCVLDatabase& QVDDatabase() { return *FDatabase; }
  TCVLDatabase& QVDStartup() { return *FStartup; }

 private:
  std::unique_ptr<TCVLEngine> FEngine;
  std::unique_ptr<TCVLSession> FSession;
  std::unique_ptr<TCVLSession> FStartupSession;
  std::unique_ptr<TCVLDatabase> FDatabase;
  std::unique_ptr<TCVLDatabase> FStartup;
};

}  // namespace cvl::app
