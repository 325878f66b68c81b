// The application's state for the whole run, the texts of the main
// window's labels, and the end of the program that the start-up and login
// may ask for.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace cvl::app {

/// The program ends here (its message, if any, has been shown).
class EEndProgram : public std::exception {
 public:
  const char* what() const noexcept override { return "the program ends"; }
};

/// ModuleState values: which window has the user's attention.
inline constexpr uint8_t kModuleNone = 0;
inline constexpr uint8_t kModuleLoggedIn = 1;
inline constexpr uint8_t kModuleMainWindow = 0x1F;
inline constexpr uint8_t kModuleMainClosed = 0x26;

/// The application's state for the whole run.
struct TAppState {
  uint8_t ModuleState = kModuleNone;
  bool DatabaseChosen = false;
  bool LoggedIn = false;
  std::u16string CurrentDescription;
  std::u16string CurrentDataPath;
  /// Remembered before a backup or restore so that the next login needs no
  /// password: the database description and the user name.
  std::u16string ReLoginDescription;
  std::u16string ReLoginUser;
  /// The long command that runs now ("import"; empty: none), see
  /// TeKrvMain::RunLongCommand.
  std::u16string RunningCommand;
};

/// The texts of the main window's labels and status bar.
struct TStatusTexts {
  std::u16string FileLabel = u"No data files installed";
  std::u16string NameCountLabel = u"Families/Names : 0/0";
  std::u16string LoadStatusLabel = u"No eKorvane info loaded";
  std::u16string MatchStatusLabel = u"Names matched:";
  bool MatchStatusVisible = true;
  bool operator==(const TStatusTexts&) const = default;
};

inline constexpr char16_t kNoStartupText[] =
    u"You can't use the eKorvane Reconciliation tool\runtil there is a QVD file already in existence.";
inline constexpr char16_t kNoDatabaseText[] = u"You need to set up a QVD file first!";
inline constexpr char16_t kCannotOpenText[] = u"Can't open data files.";
inline constexpr char16_t kInvalidLoginText[] = u"Invalid User Name or Password! Try again please...";
inline constexpr char16_t kLoginFailedText[] =
    u"You did not enter a valid user name and/or password.\rThe QVD program will be terminated.";

}  // namespace cvl::app
