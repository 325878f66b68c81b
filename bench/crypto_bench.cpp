// Throughput of the engine's MD5, Blowfish-CBC and CRC-32 over 1 MiB buffers,
// each beside a widely used implementation of the same work: MD5 from
// libcrypto, CRC-32 from zlib (the same reflected polynomial; zlib inverts the
// register before and after, the engine does not, which costs nothing).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "foundation/cvlbytes.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlstream.h"

namespace {

// Sizes the shared input and also gives the bytes credited per iteration, so a benchmark that
// processed another amount would report a false throughput.
constexpr int32_t kBufferSize = 1 << 20;

// Built once, on the first call, and then handed out by reference, so the engine and library sides
// read identical bytes.
const cvl::TCVLBytes& Buffer() {
  static const cvl::TCVLBytes buffer = [] {
    cvl::TCVLBytes bytes(kBufferSize);
    // The xorshift state must start non-zero: from zero, every shift and XOR gives zero again and
    // the buffer would be constant.
    uint32_t x = 2463534242u;
    for (uint8_t& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    return bytes;
  }();
  return buffer;
}

void MD5Engine(benchmark::State& state) {
  cvl::TCVLDigest digest;
  for (auto _ : state) {
    digest.SetAsBytes(Buffer());
    benchmark::DoNotOptimize(digest.GetAsBytes().data());
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(MD5Engine);

void MD5LibCrypto(benchmark::State& state) {
  cvl::TCVLDigest check;
  check.SetAsBytes(Buffer());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // One untimed digest is compared with the engine's first; on a mismatch SkipWithError keeps the
  // timed loop from running.
  EVP_Digest(Buffer().data(), Buffer().size(), md, &length, EVP_md5(), nullptr);
  if (length != 16 || !std::equal(md, md + 16, check.GetAsBytes().begin()))
    state.SkipWithError("digests differ");
  for (auto _ : state) {
    EVP_Digest(Buffer().data(), Buffer().size(), md, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(MD5LibCrypto);

void BlowfishCBCEngine(benchmark::State& state) {
  cvl::TCVLDigest password;
  password.SetAsString(u"benchmark password");
  cvl::TCVLMemoryStream stream(1);
  stream.InitEncryption(password);
  // The stream is filled once, outside the loop, so copying the buffer in is not timed; each pass
  // only rewinds and encrypts.
  stream.Write(Buffer(), 0, kBufferSize);
  for (auto _ : state) {
    stream.SetPosition(0);
    stream.Encrypt(0);
    benchmark::DoNotOptimize(stream.GetMemory());
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(BlowfishCBCEngine);

void CRC32Engine(benchmark::State& state) {
  for (auto _ : state) {
    uint32_t crc = cvl::UpdateCRC32(cvl::kCRC32Start, Buffer().data(), Buffer().size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(CRC32Engine);

void CRC32Zlib(benchmark::State& state) {
  const uLong zlib = crc32(0L, Buffer().data(), static_cast<uInt>(Buffer().size()));
  // Complementing zlib's result undoes its final inversion, leaving the raw register that the
  // engine returns. The cast matters where uLong has 64 bits: a CRC of 0 complements to
  // 0xFFFFFFFFFFFFFFFF, and only its low half, 0xFFFFFFFF, can equal a 32-bit value.
  if (static_cast<uint32_t>(~zlib) != cvl::UpdateCRC32(cvl::kCRC32Start, Buffer().data(), Buffer().size()))
    state.SkipWithError("CRCs differ");
  for (auto _ : state) {
    uLong crc = crc32(0L, Buffer().data(), static_cast<uInt>(Buffer().size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(CRC32Zlib);

}  // namespace
