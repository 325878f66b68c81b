// The frame fuzzer's check (fuzz/comms_check.h), the store-reply fuzzer's
// (fuzz/storereply_check.h) and the statement-reply fuzzer's
// (fuzz/stmtreply_check.h) over the kept inputs and the seeds:
// hostile frames and replies that must be refused, the seed files, and the
// valid frames and replies the seeds were made from.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"
#include "fuzz/comms_check.h"
#include "fuzz/stmtreply_check.h"
#include "fuzz/storereply_check.h"
#include "storage/cvlstoremgr.h"
#include "support/cvlfuzztargets.h"

namespace cvl {
namespace {

using commscheck::OutcomeName;
using commscheck::TResult;

using TTarget = test::TFuzzTarget<TResult>;
const TTarget kTargets[] = {{"commsframe", commscheck::CheckCommsFrame},
                            {"storereply", storereplycheck::CheckStoreReply},
                            {"stmtreply", stmtreplycheck::CheckStatementReply}};

// Frames as the code writes them today, named: plain, compressed at each
// kind of level, enciphered by the connection and by the login code, and
// written while a connection is being initialised.
std::vector<std::pair<std::string, std::string>> MakeSeeds() {
  using commscheck::MakeFrame;
  std::string text;
  for (int i = 0; i < 60; ++i) text += "row " + std::to_string(i) + " of the members table;";
  return {
      {"empty", MakeFrame(0, 0, 800, "")},
      {"one_byte", MakeFrame(0, 0, 251, "a")},
      {"small_level6", MakeFrame(0, 6, 251, text.substr(0, 10))},
      {"medium_level1", MakeFrame(4, 6, 251, text.substr(0, 500))},
      {"large_level6", MakeFrame(0, 6, 251, text)},
      {"encrypted", MakeFrame(1, 0, 251, text.substr(0, 100))},
      {"login_enciphered", MakeFrame(0, 0, 3, text.substr(0, 40))},
      {"login_initializing", MakeFrame(2, 0, 3, text.substr(0, 40))},
      {"encrypted_compressed_limit", MakeFrame(9, 9, 251, text)},
  };
}

// The inputs kept in tests/client_server/fuzz_regressions/commsframe/ are
// refused (or read) without a failure: a size near the format's limit, a
// frame over a small limit, a damaged zlib body, a body cut short; those in
// storereply/: counts beyond what was asked or what the reply holds,
// negative sizes and counts, a listing announcing more entries than follow;
// those in stmtreply/: parameter and name counts and string lengths beyond
// the reply, a flag that is no Boolean.
TEST(CommsFuzzRegressionTest, EveryKeptInputPassesItsCheck) {
  EXPECT_GT(test::ExpectKeptInputsPass(kTargets, "tests/client_server/fuzz_regressions", true), 0);
}

TEST(CommsFuzzRegressionTest, EverySeedIsRead) {
  test::ExpectSeedsLoad(kTargets);
}

// What the code writes today is read back whole; cut within the header or
// by one byte it is refused. With CVL_WRITE_FUZZ_SEEDS=1 in the environment
// the frames are also written as the seeds in fuzz/seeds/commsframe/.
TEST(CommsFuzzRegressionTest, WrittenFramesAreReadAndTheirTruncationsRefused) {
  const bool write = test::WritingFuzzSeeds();
  for (const auto& [name, bytes] : MakeSeeds()) {
    SCOPED_TRACE(name);
    const TResult whole = commscheck::CheckCommsFrame(bytes);
    EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
    for (const size_t cut : {size_t{20}, bytes.size() - 1}) {
      const TResult part = commscheck::CheckCommsFrame(bytes.substr(0, cut));
      EXPECT_STREQ(OutcomeName(part.Outcome), "refused") << "cut at " << cut << ": " << part.Detail;
    }
    if (write) test::WriteFuzzSeed("commsframe", name, bytes);
  }
}

// Replies as a server writes them today are read; cut by one byte they are
// refused. With CVL_WRITE_FUZZ_SEEDS=1 they are also written as the seeds in
// fuzz/seeds/storereply/.
TEST(CommsFuzzRegressionTest, WrittenStoreRepliesAreReadAndTheirTruncationsRefused) {
  using storereplycheck::MakeInput;
  const auto integer = [](int32_t Value) {
    TCVLMemoryStream stream(1);
    stream.WriteInteger(Value);
    return std::string(reinterpret_cast<const char*>(stream.GetMemory()), 4);
  };
  TCVLStoreFilesList list;
  for (const char16_t* name : {u"a.bak", u"b.upd"}) {
    auto file = std::make_unique<TCVLStoreFile>();
    file->SetName(name);
    file->SetSize(1234);
    list.AddStoreFile(std::move(file));
  }
  TCVLMemoryStream listing(1);
  list.Save(listing);
  TCVLMemoryStream size(1);
  size.WriteLargeInt(70000);
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"chunk_part", MakeInput(storereplycheck::kChunk, 100, integer(6) + "abcdef")},
      {"chunk_end", MakeInput(storereplycheck::kChunk, 100, integer(0))},
      {"size",
       MakeInput(storereplycheck::kSize, 0, std::string(reinterpret_cast<const char*>(size.GetMemory()), 8))},
      {"written", MakeInput(storereplycheck::kWritten, 65536, integer(65536))},
      {"listing", MakeInput(storereplycheck::kList, 0,
                            std::string(reinterpret_cast<const char*>(listing.GetMemory()),
                                        static_cast<size_t>(listing.GetSize())))},
  };
  const bool write = test::WritingFuzzSeeds();
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    const TResult whole = storereplycheck::CheckStoreReply(bytes);
    EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
    const TResult part = storereplycheck::CheckStoreReply(bytes.substr(0, bytes.size() - 1));
    EXPECT_STREQ(OutcomeName(part.Outcome), "refused") << part.Detail;
    if (write) test::WriteFuzzSeed("storereply", name, bytes);
  }
}

// The replies of a statement's, procedure's and script's requests as the
// server writes them are read; cut by one byte they are refused. With
// CVL_WRITE_FUZZ_SEEDS=1 they are also written as the seeds in
// fuzz/seeds/stmtreply/.
TEST(CommsFuzzRegressionTest, WrittenStatementRepliesAreReadAndTheirTruncationsRefused) {
  using stmtreplycheck::MakeInput;
  const auto written = [](const std::function<void(TCVLMemoryStream&)>& Write) {
    TCVLMemoryStream stream(1);
    Write(stream);
    return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                       static_cast<size_t>(stream.GetSize()));
  };
  std::unique_ptr<TCVLParamValues> params = stmtreplycheck::MakeClientParams();
  params->GetItem(0)->SetAsInteger(5);
  params->GetItem(1)->SetAsInteger(10);
  params->GetItem(2)->SetAsString(u"ten");
  std::unique_ptr<TCVLParamValues> prepared = stmtreplycheck::MakeClientParams(2);
  prepared->GetItem(1)->SetAsInteger(4);
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"prepare", MakeInput(stmtreplycheck::kPrepare, written([&](TCVLMemoryStream& Out) {
                              Out.WriteInteger(3);
                              prepared->Save(Out);
                            }))},
      {"statement", MakeInput(stmtreplycheck::kStatement, written([&](TCVLMemoryStream& Out) {
                                params->SaveOutputParams(Out);
                                Out.WriteBoolean(true);
                                Out.WriteString(u"plan text", 0, false, 0);
                                Out.WriteInteger(3);
                                Out.WriteInteger(12);
                                Out.WriteBoolean(false);
                              }))},
      {"routine", MakeInput(stmtreplycheck::kRoutine, written([&](TCVLMemoryStream& Out) {
                              params->SaveOutputParams(Out);
                              Out.WriteInteger(7);
                            }))},
      {"breakpoint",
       MakeInput(stmtreplycheck::kBoolean, written([](TCVLMemoryStream& Out) { Out.WriteBoolean(true); }))},
      {"names", MakeInput(stmtreplycheck::kNames, written([](TCVLMemoryStream& Out) {
                            TCVLStringsList names;
                            names.Add(u"i");
                            names.Add(u"Total");
                            names.Save(Out);
                          }))},
      {"variable", MakeInput(stmtreplycheck::kVariable, written([](TCVLMemoryStream& Out) {
                               Out.WriteString(u"i", 0, false, 0);
                               Out.WriteInteger(0);
                               Out.WriteInteger(3);
                               Out.WriteInteger(11);
                               Out.WriteString(u"INTEGER", 0, false, 0);
                               Out.WriteInteger(0);
                               Out.WriteString(u"2", 0, false, 0);
                             }))},
  };
  const bool write = test::WritingFuzzSeeds();
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    const TResult whole = stmtreplycheck::CheckStatementReply(bytes);
    EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
    // A parameter list's last value cut short is the value reader's to
    // judge (the value fuzzers'): the prepare is only read whole here.
    if (name != "prepare") {
      const TResult part = stmtreplycheck::CheckStatementReply(bytes.substr(0, bytes.size() - 1));
      EXPECT_STREQ(OutcomeName(part.Outcome), "refused") << part.Detail;
    }
    if (write) test::WriteFuzzSeed("stmtreply", name, bytes);
  }
}

}  // namespace
}  // namespace cvl
