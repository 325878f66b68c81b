// The log file: the first record and the header, the ring's wrap, reading a
// wrapped ring from the oldest event, texts cut to their limits, records of
// one-byte characters, a read-only log, and damaged headers and records.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/cvlendian.h"
#include "lock_support.h"
#include "storage/cvllogmgr.h"
#include "storage_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::ReadDisk;
using test::TFakeLockable;
using test::TScratchFolder;
using test::TSharedFileManager;
using test::TTestLockManager;

/// A session's log: the configuration's lock file and the log object with
/// its own regions.
struct TLogSession {
  TLogSession(const TScratchFolder& folder, int32_t characterSet = 1)
      : Log(u"log", u"Events", 4096 + 4097 + 100000, 4096 + 4097 + 100001, 2),
        Locks(&Root, &Files, folder.Name("CVLConfig.CVLLck")),
        Manager(&Log, &Locks, &Files, characterSet) {
    Manager.SetFileName(folder.Name("CVLConfig.CVLLog"));
    Locks.Open();
    Manager.Open();
  }
  std::vector<int32_t> ReadCodes() {
    std::vector<int32_t> codes;
    Manager.BeginRead();
    try {
      TCVLLogEvent event;
      for (bool more = Manager.First(event); more; more = Manager.Next(event))
        codes.push_back(event.ErrorCode);
    } catch (...) {
      Manager.EndRead();
      throw;
    }
    Manager.EndRead();
    return codes;
  }
  void Append(int32_t code) {
    TCVLLogEvent event;
    event.ErrorCode = code;
    event.Description = u"Event";
    Manager.LogEvent(event);
  }

  TFakeLockable Root;
  TFakeLockable Log;
  TSharedFileManager Files;
  TTestLockManager Locks;
  TCVLLogManager Manager;
};

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> result;
  for (int32_t i = from; i <= to; ++i) result.push_back(i);
  return result;
}

TEST(LogFile, TheFirstEventLandsAtOffsetFourAndTheHeaderReadsTwo) {
  TScratchFolder folder;
  TLogSession s(folder);
  EXPECT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLLog")).size(), 0u);
  EXPECT_TRUE(s.ReadCodes().empty());  // an empty file has no events
  TCVLLogEvent event;
  event.Category = 1;
  event.FunctionCode = 30;
  event.ErrorCode = 404;
  event.Description = u"Ab";
  event.Encrypted = true;
  s.Manager.LogEvent(event);
  const std::string file = ReadDisk(folder.Bytes("CVLConfig.CVLLog"));
  ASSERT_EQ(file.size(), 4u + 1024u);
  EXPECT_EQ(LoadLE<int32_t>(file.data()), 2);
  EXPECT_EQ(LoadLE<int32_t>(file.data() + 4), 1);     // category
  EXPECT_EQ(LoadLE<int32_t>(file.data() + 8), 30);    // function code
  EXPECT_EQ(LoadLE<int32_t>(file.data() + 12), 404);  // error code
  EXPECT_EQ(LoadLE<int32_t>(file.data() + 16), 2);    // description count
  EXPECT_EQ(file.substr(20, 4), std::string("A\0b\0", 4));
  TCVLLogEvent read;
  s.Manager.BeginRead();
  ASSERT_TRUE(s.Manager.First(read));
  EXPECT_TRUE(read.Compare(event));
  EXPECT_EQ(read.GetCategoryName(), u"Warning");
  EXPECT_EQ(read.GetFunctionName(), u"Create Database");
  EXPECT_FALSE(s.Manager.Next(read));
  s.Manager.EndRead();
  EXPECT_TRUE(s.Log.State.Empty());
}

TEST(LogFile, TheFourthEventOfAThreeRecordRingOverwritesRecordOne) {
  TScratchFolder folder;
  TLogSession s(folder);
  s.Manager.SetMaximumFileSize(4 + 3 * 1024);
  for (int32_t code = 1; code <= 4; ++code) s.Append(code);
  const std::string file = ReadDisk(folder.Bytes("CVLConfig.CVLLog"));
  EXPECT_EQ(file.size(), 4u + 3u * 1024u);
  EXPECT_EQ(LoadLE<int32_t>(file.data()), 2);
  EXPECT_EQ(LoadLE<int32_t>(file.data() + 4 + 8), 4);  // record 1 holds event 4
  EXPECT_EQ(s.ReadCodes(), (std::vector<int32_t>{2, 3, 4}));
}

TEST(LogFile, AWrappedRingReadsFromTheOldestEventAcrossBatches) {
  for (int32_t characterSet : {0, 1}) {
    SCOPED_TRACE(characterSet);
    TScratchFolder folder;
    TLogSession s(folder, characterSet);
    const int32_t recordSize = s.Manager.GetRecordSize();
    s.Manager.SetMaximumFileSize(4 + 100 * recordSize);
    for (int32_t code = 1; code <= 108; ++code) s.Append(code);
    // Records 9 to 100 hold events 9 to 100 (more than one batch, the last
    // one short), records 1 to 8 events 101 to 108.
    EXPECT_EQ(s.ReadCodes(), Range(9, 108));
    // A second reader sees the same through its own header read.
    TLogSession other(folder, characterSet);
    EXPECT_EQ(other.ReadCodes(), Range(9, 108));
    EXPECT_EQ(other.Manager.GetNextEventNumber(), 9);
  }
}

TEST(LogFile, AReaderNoticesEventsAppendedByAnotherSession) {
  TScratchFolder folder;
  TLogSession a(folder), b(folder);
  int32_t changes = 0;
  b.Manager.SetLogEventsChanged([&](TCVLLockableObject&) { ++changes; });
  a.Append(1);
  b.Manager.BeginRead();
  b.Manager.EndRead();
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(b.Manager.CheckForChanges());
  b.Append(2);  // appends after a's event, not over it
  a.Append(3);
  EXPECT_EQ(b.ReadCodes(), (std::vector<int32_t>{1, 2, 3}));
}

TEST(LogFile, TextsAreCutToTheirLimitsAndOneByteRecordsStayWithinTheirPlace) {
  for (int32_t characterSet : {0, 1}) {
    SCOPED_TRACE(characterSet);
    TScratchFolder folder;
    TLogSession s(folder, characterSet);
    TCVLLogEvent event;
    event.Category = 5;
    event.Description = std::u16string(400, u'd');
    event.ProductType = std::u16string(20, u'p');
    event.UserName = std::u16string(40, u'u');
    event.ProcessName = std::u16string(40, u'r');
    event.SessionName = std::u16string(40, u's');
    event.SessionDescription = std::u16string(80, u'e');
    event.Address = std::u16string(20, u'a');
    s.Manager.LogEvent(event);
    s.Append(7);
    TCVLLogEvent read;
    s.Manager.BeginRead();
    ASSERT_TRUE(s.Manager.First(read));
    EXPECT_EQ(read.GetCategoryName(), u"");
    EXPECT_EQ(read.ProductType.size(), 10u);
    EXPECT_EQ(read.UserName.size(), 30u);
    EXPECT_EQ(read.SessionDescription.size(), 60u);
    EXPECT_EQ(read.Address.size(), 16u);
    // All texts at their limits take 545 bytes with one-byte characters: the
    // description gives way so that the record keeps its 512.
    EXPECT_EQ(read.Description.size(), characterSet == 1 ? 300u : 300u - 33u);
    ASSERT_TRUE(s.Manager.Next(read));
    EXPECT_EQ(read.ErrorCode, 7);
    s.Manager.EndRead();
  }
}

TEST(LogFile, OneByteRecordsKeepTheirPlaceWhenShortTextsAreWideInUTF8) {
  // With one-byte characters each of these three-byte characters takes
  // three bytes: even without a description the other texts overflow the
  // 512 bytes of the record, so they give way too.
  TScratchFolder folder;
  TLogSession s(folder, 0);
  TCVLLogEvent event;
  event.ErrorCode = 9;
  event.Description = std::u16string(300, u'\u20AC');
  event.ProductType = std::u16string(10, u'\u20AC');
  event.UserName = std::u16string(30, u'\u20AC');
  event.ProcessName = std::u16string(30, u'\u20AC');
  event.SessionName = std::u16string(30, u'\u20AC');
  event.SessionDescription = std::u16string(60, u'\u20AC');
  event.Address = std::u16string(16, u'\u20AC');
  event.Encrypted = true;
  s.Manager.LogEvent(event);
  s.Append(7);
  EXPECT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLLog")).size(), 4u + 2 * 512u);
  TCVLLogEvent read;
  s.Manager.BeginRead();
  ASSERT_TRUE(s.Manager.First(read));
  EXPECT_EQ(read.ErrorCode, 9);
  EXPECT_EQ(read.Description, u"");
  EXPECT_EQ(read.ProductType, event.ProductType);
  EXPECT_EQ(read.UserName, event.UserName);
  EXPECT_TRUE(read.Encrypted);  // the last field is inside the record
  ASSERT_TRUE(s.Manager.Next(read));
  EXPECT_EQ(read.ErrorCode, 7);
  s.Manager.EndRead();
}

TEST(LogFile, AppendingToAReadOnlyLogRaises101) {
  TScratchFolder folder;
  TLogSession s(folder);
  s.Log.ReadOnly = true;
  ExpectEngineError([&] { s.Append(1); }, 101,
                    u"There was an error updating the log Events (The file is read-only)");
  EXPECT_TRUE(s.Log.State.Empty());
}

TEST(LogFile, DamagedHeadersAndRecordsRaise100WhenReadAndADamagedHeaderIsMovedAsideByAnAppend) {
  struct TCase {
    const char* Name;
    size_t Offset;
    int32_t Value;
    bool OnRead;  ///< raised while reading events (else at the header)
  };
  const TCase cases[] = {
      {"next event number 0", 0, 0, false},
      {"next event number beyond the file", 0, 4, false},
      {"next event number that overflows", 0, 0x7FFFFFFF, false},
      {"description count negative", 4 + 12, -1, true},
      {"description count beyond the record", 4 + 12, 600, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchFolder folder;
    {
      TLogSession writer(folder);
      writer.Append(1);
      writer.Append(2);
    }
    std::string file = ReadDisk(folder.Bytes("CVLConfig.CVLLog"));
    StoreLE<int32_t>(file.data() + c.Offset, c.Value);
    test::WriteDisk(folder.Bytes("CVLConfig.CVLLog"), file);
    TLogSession s(folder);
    try {
      s.ReadCodes();
      ADD_FAILURE() << "no error";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 100);
    }
    EXPECT_TRUE(s.Log.State.Empty());  // the read lock was given back
    if (!c.OnRead) {
      // An append moves the damaged log aside (its bytes kept under the
      // damaged-file name) and starts a new one, then warns.
      std::vector<std::u16string> warnings;
      s.Manager.SetOnWarning([&](const std::u16string& text) { warnings.push_back(text); });
      s.Append(3);
      EXPECT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLLog.Old")), file);
      EXPECT_EQ(s.ReadCodes(), std::vector<int32_t>{3});
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0],
                u"The log file " + folder.Name("CVLConfig.CVLLog") +
                    u" was damaged (The next event number lies outside the log file) and has been "
                    u"moved aside to " +
                    folder.Name("CVLConfig.CVLLog.Old") + u"; a new log was started");
      EXPECT_TRUE(s.Log.State.Empty());
    }
  }
}

}  // namespace
}  // namespace cvl
