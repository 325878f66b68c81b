// Spill files: memory files that move to a disk file past a size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "storage/cvlspillfilemgr.h"
#include "storage_support.h"

namespace cvl {
namespace {

constexpr int64_t kSpillSize = 40000;  // between two and three memory chunks

class SpillFiles : public ::testing::Test {
 protected:
  SpillFiles() : FManager(FFiles, kSpillSize) {}
  void SetUp() override { FManager.Initialize(); }

  static std::string ReadAll(TCVLFileStream& stream) {
    std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
    return bytes;
  }
  // Writes Count random letters at Offset into the stream and into its model.
  static void WriteBoth(TCVLFileStream& stream, std::string& model, std::mt19937& random, int64_t offset,
                        int32_t count) {
    std::string bytes(static_cast<size_t>(count), '\0');
    for (char& byte : bytes) byte = static_cast<char>('a' + random() % 26);
    stream.SetPosition(offset);
    ASSERT_EQ(stream.Write(bytes.data(), count), count);
    if (model.size() < static_cast<size_t>(offset + count))
      model.resize(static_cast<size_t>(offset + count), '\0');
    model.replace(static_cast<size_t>(offset), bytes.size(), bytes);
  }
  static TCVLSpillFile& File(TCVLFileStream& stream) {
    auto* file = dynamic_cast<TCVLSpillFile*>(stream.GetFileObject());
    if (file == nullptr) throw std::runtime_error("not a spill file");
    return *file;
  }
  bool FolderEmpty(const std::string& folder) const {
    return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
  }

  test::TScratchFolder FFolder;
  test::TFaultFileSystem FFiles;
  TCVLSpillFileManager FManager;
};

// Writes, overwrites, gaps and size changes on both sides of the move give
// the bytes a plain model gives; a small file never reaches the disk, and a
// moved one leaves no name behind in its folder.
TEST_F(SpillFiles, ContentMatchesAModelBeforeAndAfterTheMove) {
  auto stream = FManager.CreateFile(FFolder.Name("R.Tbl"), {});
  std::string model;
  std::mt19937 random(7);
  const auto write = [&](int64_t offset, int32_t count) { WriteBoth(*stream, model, random, offset, count); };
  write(0, 96);
  write(16384, 8192);
  write(100, 50);
  stream->SetSize(30000);
  model.resize(30000, '\0');
  EXPECT_FALSE(File(*stream).GetSpilled());
  EXPECT_EQ(FFiles.GetWrites(), 0);
  EXPECT_EQ(ReadAll(*stream), model);

  write(35000, 8000);  // past the spill size: the bytes move
  EXPECT_TRUE(File(*stream).GetSpilled());
  EXPECT_TRUE(FolderEmpty(FFolder.Path()));
  write(10, 20);
  write(60000, 100);  // a gap reads as zeros
  stream->SetSize(50000);
  model.resize(50000);
  stream->SetSize(52000);
  model.resize(52000, '\0');
  EXPECT_EQ(stream->GetSize(), 52000);
  EXPECT_EQ(ReadAll(*stream), model);

  stream.reset();
  auto again = FManager.OpenFile(FFolder.Name("R.Tbl"), {});  // kept until deleted, like a memory file
  EXPECT_EQ(ReadAll(*again), model);
  again.reset();
  FManager.DeleteFile(FFolder.Name("R.Tbl"));
  EXPECT_EQ(FManager.GetNumFiles(), 0);
  EXPECT_TRUE(FolderEmpty(FFolder.Path()));
}

// A moved file cut in size keeps its disk bytes for the writes after the
// cut: what it reads still follows the model through cuts, writes in
// place, writes past the size over the old bytes, growth and reads past
// the size, in any order.
TEST_F(SpillFiles, ACutFileReadsOnlyWhatWasWrittenSinceWhateverFollows) {
  auto stream = FManager.CreateFile(FFolder.Name("R.Tbl"), {});
  std::string model;
  std::mt19937 random(65);
  const auto write = [&](int64_t offset, int32_t count) { WriteBoth(*stream, model, random, offset, count); };
  const auto resize = [&](int64_t size) {
    stream->SetSize(size);
    model.resize(static_cast<size_t>(size), '\0');
  };
  write(0, 3 * static_cast<int32_t>(kSpillSize));
  ASSERT_TRUE(File(*stream).GetSpilled());
  for (int32_t step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const int64_t size = static_cast<int64_t>(model.size());
    switch (random() % 5) {
      case 0:  // a cut, often to nothing but a header
        resize(random() % 3 == 0 ? 64 : static_cast<int64_t>(random() % (size + 1)));
        break;
      case 1:  // grown over the bytes the disk still holds
        resize(size + static_cast<int64_t>(random() % 20000));
        break;
      case 2:  // past the size, a gap before it
        write(size + static_cast<int64_t>(random() % 9000), 1 + static_cast<int32_t>(random() % 5000));
        break;
      default:  // in place or just on from the size
        write(static_cast<int64_t>(random() % (size + 1)), 1 + static_cast<int32_t>(random() % 9000));
        break;
    }
    ASSERT_EQ(stream->GetSize(), static_cast<int64_t>(model.size()));
    ASSERT_EQ(ReadAll(*stream), model);
    // A read from before the size to past it ends at the size.
    std::string tail(100, '\0');
    stream->SetPosition(std::max<int64_t>(0, static_cast<int64_t>(model.size()) - 10));
    const int32_t read = stream->Read(tail.data(), 100);
    ASSERT_EQ(read, static_cast<int32_t>(std::min<size_t>(10, model.size())));
  }
}

TEST_F(SpillFiles, ANewSizePastTheLimitMovesAndCreateNewEmpties) {
  auto stream = FManager.CreateFile(FFolder.Name("sub/R.Idx"), {});  // the folder is made on the move
  stream->Write("abc", 3);
  stream->SetSize(kSpillSize + 1);
  EXPECT_TRUE(File(*stream).GetSpilled());
  EXPECT_EQ(ReadAll(*stream), std::string("abc") + std::string(static_cast<size_t>(kSpillSize - 2), '\0'));
  auto fresh = File(*stream).CreateNew();
  EXPECT_EQ(fresh->GetSize(), 0);
  fresh->Write("xy", 2);
  EXPECT_EQ(ReadAll(*fresh), "xy");
}

// A disk that refuses the file: the write that would move it raises, and
// the bytes already written stay readable in memory.
TEST_F(SpillFiles, AFailedMoveRaisesAndKeepsTheContent) {
  auto stream = FManager.CreateFile(FFolder.Name("R.Tbl"), {});
  const std::string start(1000, 'q');
  stream->Write(start.data(), static_cast<int32_t>(start.size()));
  FFiles.RefuseReadWriteOpens(EACCES);
  const std::string big(static_cast<size_t>(kSpillSize), 'z');
  EXPECT_ANY_THROW(stream->Write(big.data(), static_cast<int32_t>(big.size())));
  EXPECT_FALSE(File(*stream).GetSpilled());
  EXPECT_EQ(ReadAll(*stream), start);
}

}  // namespace
}  // namespace cvl
