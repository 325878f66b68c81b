// The zip facility: unsafe archives refused whole before anything is written,
// whole extraction, archives of bare names with deflate, zipped folders.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/uikit/zipfile.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::uikit {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TScratch;
using test::WriteFile;

// Builds archives in scratch folders and checks what TZipFile makes of them, by the files on disk
// and by EZipError. Craft writes archives straight through libzip, so entry names and link
// attributes are set without TZipFile having a say. EntriesOf reads names and compression methods
// back the same way, so TZipFile's output is judged by libzip as well as by its own extraction.
// FilesBelow lists a folder in sorted order, which lets a test compare all that an extraction left
// in one step.
struct TCraftedEntry {
  std::string Name;
  std::string Data;
  bool Symlink = false;
};

// Writes an archive of Entries exactly as named (stored, no compression).
void Craft(const fs::path& archive, const std::vector<TCraftedEntry>& entries) {
  int code = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  // ASSERT macros return from the function they stand in, so this helper has to be void; a failure
  // here ends Craft alone and the calling test goes on.
  ASSERT_NE(zip, nullptr);
  for (const TCraftedEntry& entry : entries) {
    // The final 0 leaves the buffer with the caller: libzip does not copy it and reads it only in
    // zip_close, so the entries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(zip, entry.Data.data(), entry.Data.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(zip, entry.Name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << entry.Name;
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    // For Unix entries the upper 16 bits of the external attributes hold the file mode: 0120000
    // marks a symbolic link and 0777 is its permissions. The entry's data is then the link's
    // target.
    if (entry.Symlink)
      zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (0120777u) << 16);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

// Gives name and compression method in archive order. ASSERT cannot be used in a function that
// returns a value, hence EXPECT with an early return.
std::vector<std::pair<std::string, int32_t>> EntriesOf(const fs::path& archive) {
  std::vector<std::pair<std::string, int32_t>> entries;
  int code = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  EXPECT_NE(zip, nullptr);
  if (zip == nullptr) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    entries.emplace_back(stat.name, stat.comp_method);
  }
  // Closes the archive without writing. The names in stat belong to libzip, so they were copied
  // into strings before this point.
  zip_discard(zip);
  return entries;
}

// Folders are listed too, as relative paths with forward slashes, and a missing folder gives the
// same empty list as an empty one. The iterator's order is unspecified, so the result is sorted.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    files.push_back(entry.path().lexically_relative(folder).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

// An entry that is absolute, climbs out or is a symbolic link refuses the
// whole archive: the safe entry before it is not written either.
TEST(ZipTest, AnUnsafeEntryRefusesTheWholeArchive) {
  // The first five rows spell a place outside the target in different ways: sub/../../evil goes
  // down one folder and up two, ending one level above it.
  const struct {
    const char* Label;
    TCraftedEntry Evil;
  } cases[] = {
      {"parent", {"../evil", "x"}},
      {"deep parent", {"sub/../../evil", "x"}},
      {"backslash parent", {"..\\evil", "x"}},
      {"absolute", {"/tmp/cvl_uikit_evil", "x"}},
      {"drive", {"C:/evil", "x"}},
      {"symlink", {"link", "/etc/passwd", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TScratch scratch;
    const fs::path archive = scratch.Path() / "a.zip";
    Craft(archive, {{"good.txt", "good"}, c.Evil});
    // Neither folder exists yet, and ../evil seen from inner would land in out. Checking that out
    // is absent therefore catches both a stray file and a folder created too early.
    const fs::path target = scratch.Path() / "out" / "inner";
    EXPECT_THROW(TZipFile::ExtractZipFile(archive, target), EZipError);
    EXPECT_FALSE(fs::exists(scratch.Path() / "out")) << "something was written";
    EXPECT_FALSE(fs::exists(scratch.Path() / "out" / "evil"));
    EXPECT_FALSE(fs::exists("/tmp/cvl_uikit_evil"));
  }
}

// A symbolic link already in the folder does not carry an entry out of it.
TEST(ZipTest, AnEntryThroughALinkInTheFolderIsRefused) {
  TScratch scratch;
  fs::create_directories(scratch.Path() / "outside");
  fs::create_directories(scratch.Path() / "out");
  fs::create_directory_symlink(scratch.Path() / "outside", scratch.Path() / "out" / "link");
  const fs::path archive = scratch.Path() / "a.zip";
  // The name link/evil has no climbing part; only the link already on disk would lead it to the
  // outside folder.
  Craft(archive, {{"good.txt", "good"}, {"link/evil", "x"}});
  EXPECT_THROW(TZipFile::ExtractZipFile(archive, scratch.Path() / "out"), EZipError);
  EXPECT_EQ(FilesBelow(scratch.Path() / "outside"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(scratch.Path() / "out" / "good.txt"));
}

TEST(ZipTest, ANormalArchiveExtractsWhole) {
  TScratch scratch;
  const fs::path archive = scratch.Path() / "a.zip";
  // The literal has nine characters, so a length of 10 takes in its closing NUL as well: zero
  // bytes at both ends must survive.
  const std::string binary("\0\1\2\xFF data", 10);
  // There is no entry for sub/deep, so that folder has to come from the path of bin.dat.
  Craft(archive, {{"people.csv", "a,b\r\n"}, {"sub/", ""}, {"sub/deep/bin.dat", binary}, {"empty/", ""}});
  const fs::path out = scratch.Path() / "out";
  WriteFile(out / "people.csv", "old content");  // overwritten
  TZipFile::ExtractZipFile(archive, out);
  EXPECT_EQ(FilesBelow(out),
            (std::vector<std::string>{"empty", "people.csv", "sub", "sub/deep", "sub/deep/bin.dat"}));
  EXPECT_EQ(ReadFile(out / "people.csv"), "a,b\r\n");
  EXPECT_EQ(ReadFile(out / "sub/deep/bin.dat"), binary);
}

// Data that fails its check leaves the files it would replace as they were.
TEST(ZipTest, DamagedDataLeavesTheFolderAsItWas) {
  TScratch scratch;
  const fs::path archive = scratch.Path() / "a.zip";
  Craft(archive, {{"first.txt", "first new"}, {"second.txt", "second new content"}});
  std::string bytes = ReadFile(archive);
  // Craft stores data uncompressed, so the text can be found in the archive as it stands and one
  // letter changed without altering any length.
  const size_t data = bytes.find("second new content");
  ASSERT_NE(data, std::string::npos);
  bytes[data] = 'S';  // the CRC no longer matches
  WriteFile(archive, bytes);
  const fs::path out = scratch.Path() / "out";
  WriteFile(out / "first.txt", "first old");
  WriteFile(out / "second.txt", "second old");
  // The damage is in the second entry, so first.txt keeping its old text shows that no file is
  // replaced before the later data has passed. The exact listing also rules out leftover temporary
  // files.
  EXPECT_THROW(TZipFile::ExtractZipFile(archive, out), EZipError);
  EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"first.txt", "second.txt"}));
  EXPECT_EQ(ReadFile(out / "first.txt"), "first old");
  EXPECT_EQ(ReadFile(out / "second.txt"), "second old");
}

TEST(ZipTest, NotAnArchiveIsAnError) {
  TScratch scratch;
  WriteFile(scratch.Path() / "a.zip", "PK not really");
  EXPECT_THROW(TZipFile::ExtractZipFile(scratch.Path() / "a.zip", scratch.Path() / "out"), EZipError);
  EXPECT_THROW(TZipFile::ExtractZipFile(scratch.Path() / "missing.zip", scratch.Path() / "out"), EZipError);
  EXPECT_FALSE(fs::exists(scratch.Path() / "out"));
}

TEST(ZipTest, AddedFilesAreStoredUnderBareNamesWithDeflate) {
  TScratch scratch;
  WriteFile(scratch.Path() / "data/QVD.Cat", std::string(5000, 'c'));
  WriteFile(scratch.Path() / "data/deep/Names.QVDTbl", "rows");
  WriteFile(scratch.Path() / "other/Names.QVDTbl", "again");
  const fs::path archive = scratch.Path() / "backup.zip";
  TZipFile zip;
  zip.Open(archive);
  zip.Add(scratch.Path() / "data/QVD.Cat");
  zip.Add(scratch.Path() / "data/deep/Names.QVDTbl");
  // The entry name is only the last part of the path, so deep/Names.QVDTbl and other/Names.QVDTbl
  // collide. A refused Add does not spoil the archive: Close still writes the two files accepted
  // earlier.
  EXPECT_THROW(zip.Add(scratch.Path() / "other/Names.QVDTbl"), EZipError) << "a second file of one name";
  EXPECT_THROW(zip.Add(scratch.Path() / "data/missing"), EZipError);
  zip.Close();
  EXPECT_EQ(EntriesOf(archive), (std::vector<std::pair<std::string, int32_t>>{
                                    {"QVD.Cat", ZIP_CM_DEFLATE}, {"Names.QVDTbl", ZIP_CM_DEFLATE}}));
  EXPECT_LT(fs::file_size(archive), 1000u) << "deflated";
  TZipFile::ExtractZipFile(archive, scratch.Path() / "back");
  EXPECT_EQ(ReadFile(scratch.Path() / "back/QVD.Cat"), std::string(5000, 'c'));
  EXPECT_EQ(ReadFile(scratch.Path() / "back/Names.QVDTbl"), "rows");
}

TEST(ZipTest, AnArchiveAppearsOnlyOnClose) {
  TScratch scratch;
  const fs::path archive = scratch.Path() / "a.zip";
  WriteFile(scratch.Path() / "f.txt", "f");
  {
    // Leaving the block destroys the object without a Close, which must drop the added file.
    TZipFile zip;
    zip.Open(archive);
    zip.Add(scratch.Path() / "f.txt");
  }
  EXPECT_FALSE(fs::exists(archive));
  // An archive without entries is still an archive.
  TZipFile empty;
  empty.Open(archive);
  empty.Close();
  EXPECT_TRUE(TZipReader::OpenFile(archive).Entries().empty());
  TZipFile closed;
  EXPECT_THROW(closed.Add(scratch.Path() / "f.txt"), EZipError);
}

TEST(ZipTest, AFolderIsZippedWhole) {
  TScratch scratch;
  const fs::path pictures = scratch.Path() / "pictures";
  WriteFile(pictures / "a.jpg", "jpeg a");
  WriteFile(pictures / "2016/b.jpg", "jpeg b");
  fs::create_directories(pictures / "empty");
  WriteFile(scratch.Path() / "outside.jpg", "jpeg outside");
  fs::create_symlink(scratch.Path() / "outside.jpg", pictures / "linked.jpg");
  // This link points at the parent of pictures, so following it would lead back into pictures
  // again and again.
  fs::create_directory_symlink(scratch.Path(), pictures / "loop");
  const fs::path archive = pictures / "self.zip";  // left out of itself
  TZipFile::ZipDirectoryContents(archive, pictures);
  std::vector<std::string> names;
  // Names are collected unsorted, so the archive's order is part of the check: by path, each
  // folder before its contents.
  for (const auto& [name, method] : EntriesOf(archive)) {
    names.push_back(name);
    if (name.back() != '/') {
      EXPECT_EQ(method, ZIP_CM_DEFLATE) << name;
    }
  }
  // A link to a file is stored by its content; a link to a folder is not followed.
  EXPECT_EQ(names, (std::vector<std::string>{"2016/", "2016/b.jpg", "a.jpg", "empty/", "linked.jpg"}));
  TZipFile::ExtractZipFile(archive, scratch.Path() / "back");
  EXPECT_EQ(ReadFile(scratch.Path() / "back/2016/b.jpg"), "jpeg b");
  EXPECT_TRUE(fs::is_directory(scratch.Path() / "back/empty"));
  // The target's content was taken in while zipping, so a regular file comes back that no longer
  // depends on outside.jpg.
  EXPECT_FALSE(fs::is_symlink(scratch.Path() / "back/linked.jpg"));
  EXPECT_EQ(ReadFile(scratch.Path() / "back/linked.jpg"), "jpeg outside");
  EXPECT_THROW(TZipFile::ZipDirectoryContents(scratch.Path() / "x.zip", scratch.Path() / "missing"),
               EZipError);
}

}  // namespace
}  // namespace cvl::uikit
