// Block cache: random 4 KiB reads of a warm 64 MiB file through a buffered
// file (every block cached) against plain pread of the same offsets (the
// file in the system's page cache). The ratio of the two times is the
// cache's cost per hit over a copy from the page cache. Like for like: both
// copy 4 KiB of a warm file into the caller's buffer; nothing is written.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/cvlutf.h"
#include "storage/cvlosbuffered.h"

namespace {

constexpr int64_t kFileSize = 64 << 20;
constexpr int32_t kReadSize = 4096;

/// A buffered manager whose cache holds the whole file.
class TWholeFileManager : public cvl::TCVLBufferedOSFileManager {
 public:
  int64_t GetMaximumFileBufferSize(std::u16string_view) override { return 2 * kFileSize; }
};

struct TFixture {
  std::string Path;
  std::vector<int64_t> Offsets;

  TFixture() {
    std::string folder = (std::filesystem::temp_directory_path() / "cvlbenchXXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    Path = folder + "/cache.bin";
    const int fd = ::open(Path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    std::vector<char> chunk(1 << 20);
    std::mt19937 rng(1);
    for (auto& c : chunk) c = static_cast<char>(rng());
    for (int64_t at = 0; at < kFileSize; at += static_cast<int64_t>(chunk.size())) {
      if (::pwrite(fd, chunk.data(), chunk.size(), at) != static_cast<ssize_t>(chunk.size())) std::abort();
    }
    ::close(fd);
    Offsets.resize(1 << 16);
    for (auto& offset : Offsets) offset = static_cast<int64_t>(rng() % (kFileSize / kReadSize)) * kReadSize;
  }
  ~TFixture() { std::filesystem::remove_all(std::filesystem::path(Path).parent_path()); }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_BlockCacheHit4K(benchmark::State& state) {
  TFixture& fixture = Fixture();
  TWholeFileManager manager;
  manager.Initialize();
  auto stream = manager.OpenFile(cvl::UTF8ToUTF16(fixture.Path), {cvl::TCVLFileOption::foReadOnly});
  std::vector<char> buffer(kReadSize);
  for (int64_t at = 0; at < kFileSize; at += kReadSize) {  // warm: every block cached
    stream->SetPosition(at);
    stream->Read(buffer.data(), kReadSize);
  }
  size_t i = 0;
  for (auto _ : state) {
    stream->SetPosition(fixture.Offsets[i++ & (fixture.Offsets.size() - 1)]);
    benchmark::DoNotOptimize(stream->Read(buffer.data(), kReadSize));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadSize);
}
BENCHMARK(BM_BlockCacheHit4K);

void BM_PRead4K(benchmark::State& state) {
  TFixture& fixture = Fixture();
  const int fd = ::open(fixture.Path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(kReadSize);
  for (int64_t at = 0; at < kFileSize; at += kReadSize) {  // warm: in the page cache
    if (::pread(fd, buffer.data(), kReadSize, at) != kReadSize) std::abort();
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ::pread(fd, buffer.data(), kReadSize, fixture.Offsets[i++ & (fixture.Offsets.size() - 1)]));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadSize);
  ::close(fd);
}
BENCHMARK(BM_PRead4K);

}  // namespace
