// The check of the root folder at start: a root, or a file in it, that the
// program may not write is named before anything is written there. The
// check runs in a child process as a user without the rights of root (which
// may write anything), as a user meets it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/appfolders.h"
#include "app/core/qvdloginprocedures.h"
#include "app/uikit/services.h"
#include "foundation/cvlutf.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;

// Records the messages shown.
class TShownMessages : public uikit::TMessageService {
 public:
  void Show(uikit::TMessageKind, const std::u16string& text) override { Texts.push_back(text); }
  bool Confirm(const std::u16string&) override { return false; }
  std::vector<std::u16string> Texts;
};

// What the check shows for Folders when run by the user "nobody": its
// message, or "" when the root may be written.
std::string CheckedAsNobody(const TAppFolders& folders) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "(no pipe)";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    int code = 0;
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) code = 3;
    if (code == 0) {
      TShownMessages messages;
      const bool writable = CheckRootWritable(folders, messages);
      const std::string text = messages.Texts.empty() ? "" : UTF16ToUTF8(messages.Texts[0]);
      (void)!::write(pipe[1], text.data(), text.size());
      code = writable == text.empty() ? 0 : 4;
    }
    ::_exit(code);
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(the check's process failed: " + std::to_string(status) + ")";
  return text;
}

TEST(RootFolderTest, AReadOnlyRootOrFileInItIsNamedBeforeAnythingIsWritten) {
  uikit::test::TScratch scratch;
  fs::permissions(scratch.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const TAppFolders folders(scratch.Path() / "root");
  folders.CreateFolders();
  const fs::path settings = folders.Root() / "QVD Settings.conf";
  const fs::path rows = folders.Data() / "Individuals.QVDTbl";
  uikit::test::WriteFile(settings, "");
  uikit::test::WriteFile(rows, "");
  const auto open = [&](const fs::path& path) {
    fs::permissions(path, fs::is_directory(path) ? fs::perms::all
                                                 : fs::perms::all & ~fs::perms::owner_exec &
                                                       ~fs::perms::group_exec & ~fs::perms::others_exec);
  };
  const auto readOnly = [](const fs::path& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  };
  const auto message = [&](const fs::path& unwritable) {
    return "The folder " + folders.Root().string() +
           " must be writable: QVD keeps its data and settings there.\rIt cannot write " +
           unwritable.string() + ".";
  };
  struct TCase {
    const char* Name;
    fs::path ReadOnly;  // empty: everything may be written
  };
  for (const TCase& c : {TCase{"all writable", {}}, TCase{"the root", folders.Root()},
                         TCase{"a database folder", folders.Startup()}, TCase{"a settings file", settings},
                         TCase{"a table's file", rows}}) {
    SCOPED_TRACE(c.Name);
    for (const fs::path& path : {folders.Root(), folders.Startup(), folders.Data(), settings, rows})
      open(path);
    if (!c.ReadOnly.empty()) readOnly(c.ReadOnly);
    EXPECT_EQ(CheckedAsNobody(folders), c.ReadOnly.empty() ? "" : message(c.ReadOnly));
  }
  // A root not made yet is no refusal: the program makes it.
  EXPECT_EQ(TAppFolders(scratch.Path() / "new root").FirstUnwritable(), std::nullopt);
  open(folders.Root());
}

}  // namespace
}  // namespace cvl::app
