// Engine settings: defaults, the open-state rule with its case rules, the
// log size floor, digests in both character sets and the signature check,
// buffering rules, the slow-statement list; and the function code names.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/cvlutf.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlfunc.h"
#include "storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::ExpectEngineError;

/// An engine that the test opens and closes.
class TFakeEngine : public TCVLEngineSettingsOwner {
 public:
  // The settings ask their owner for the open state, so a test opens or closes the engine by
  // flipping Opened between two setter calls.
  bool GetOpened() const override { return Opened; }
  // Hands out the list itself, not a copy, so a maximum set through the settings can be read back
  // from Statements.
  TCVLLoggedStatements* GetLoggedStatements() override { return &Statements; }
  bool Opened = false;
  TCVLLoggedStatements Statements;
};

// ExpectEngineError compares the whole message as well as code 408, so a change of wording or of
// the bracketed operation fails the guarded-settings test.
const std::u16string kOpenError =
    u"The Corvalith engine cannot be open when performing this operation (MODIFY ENGINE)";

TEST(EngineSettings, Defaults) {
  TFakeEngine engine;
  TCVLEngineManagerSettings s(&engine);
  EXPECT_EQ(s.GetCharacterSet(), 1);
  EXPECT_EQ(s.GetConfigName(), u"CVLConfig");
  EXPECT_EQ(s.GetCatalogName(), u"CVLDatabase");
  // The two arrays are paired by position and the loop runs to the length of the second, so a new
  // extension needs an entry at the same index in both.
  const std::u16string extensions[] = {
      s.GetConfigExtension(), s.GetLockExtension(),   s.GetLogExtension(),   s.GetCatalogExtension(),
      s.GetRowExtension(),    s.GetIndexExtension(),  s.GetBlobExtension(),  s.GetPublishExtension(),
      s.GetCopyExtension(),   s.GetBackupExtension(), s.GetUpdateExtension()};
  const std::u16string expected[] = {u".CVLCfg", u".CVLLck", u".CVLLog", u".CVLCat", u".CVLTbl", u".CVLIdx",
                                     u".CVLBlb", u".CVLPbl", u".Old",    u".CVLBkp", u".CVLUpd"};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(extensions[i], expected[i]);
  EXPECT_EQ(s.GetMaximumLogFileSize(), 16777216);
  // 7 is binary 111, one bit for each of the three categories the loop then tests.
  EXPECT_EQ(s.GetLogCategories(), 7);
  for (auto category : {TCVLLogCategory::lcInformation, TCVLLogCategory::lcWarning, TCVLLogCategory::lcError})
    EXPECT_TRUE(CategorySet(s.GetLogCategories(), category));
  EXPECT_EQ(s.GetBufferedFileIOFlushInterval(), 60);
  EXPECT_EQ(s.GetMinStatementExecutionTime(), 30000u);
  EXPECT_EQ(s.GetMaxLoggedStatements(), 128);
  EXPECT_EQ(s.GetTempTablesPath(), u"/tmp");
  EXPECT_TRUE(s.GetShowPasswords());
  EXPECT_FALSE(s.GetBufferedFileIO());
  EXPECT_TRUE(s.GetSignatureDigest().Compare(s.GetDefaultSignatureDigest()));
  EXPECT_EQ(s.GetSignature(), std::u16string(kDefaultSignature));
  EXPECT_EQ(s.GetEncryptionPassword(), u"quorbinalex");
  EXPECT_EQ(s.GetCommsEncryptionPassword(), u"quorbinalex");
  // SetAsString digests the UTF-16 text, which is the form that character set 1 uses; under
  // character set 0 the same password needs SetAsAnsiString to match.
  TCVLDigest password;
  password.SetAsString(u"quorbinalex");
  EXPECT_TRUE(s.GetEncryptionPasswordDigest().Compare(password));
  EXPECT_TRUE(s.GetCommsEncryptionPasswordDigest().Compare(password));
}

TEST(EngineSettings, TheLogSizeNeverFallsBelowItsFloor) {
  // With no owner there is no engine that could be open, so the setters go straight through.
  TCVLEngineManagerSettings s(nullptr);
  // A value under the floor is raised without an error: 1000 becomes 262144 (256 * 1024), while
  // 300000 is above it and is kept as given.
  s.SetMaximumLogFileSize(1000);
  EXPECT_EQ(s.GetMaximumLogFileSize(), 262144);
  s.SetMaximumLogFileSize(300000);
  EXPECT_EQ(s.GetMaximumLogFileSize(), 300000);
}

TEST(EngineSettings, GuardedSettingsRefuseChangesWhileTheEngineIsOpen) {
  TFakeEngine engine;
  TCVLEngineManagerSettings s(&engine);
  // The path has to be set before the engine opens, since the next calls compare against it while
  // changes are refused.
  s.SetConfigPath(u"/data/Config");
  engine.Opened = true;
  s.SetConfigPath(u"/DATA/config");  // the same path ignoring case: nothing happens
  EXPECT_EQ(s.GetConfigPath(), u"/data/Config");
  ExpectEngineError([&] { s.SetConfigPath(u"/other"); }, 408, kOpenError);
  ExpectEngineError([&] { s.SetSignature(u"cvl.engine.signature"); }, 408, kOpenError);  // case counts
  // The refused SetSignature must not have touched the stored digest, so the open check has to
  // come before the assignment.
  TCVLDigest unchanged;
  unchanged.SetAsString(kDefaultSignature);
  EXPECT_TRUE(s.GetSignatureDigest().Compare(unchanged));
  // The open check also wins over the floor: 1000 would be raised to 262144 on a closed engine,
  // but here it raises the error.
  ExpectEngineError([&] { s.SetMaximumLogFileSize(1000); }, 408, kOpenError);
  ExpectEngineError([&] { s.SetCharacterSet(0); }, 408, kOpenError);
  // The rule list is reached through a getter, so it has to apply the open check itself when a
  // rule is added.
  ExpectEngineError([&] { s.GetBufferedFileIOSettings().Add(u"*.CVLTbl", 4, 8, 120, false); }, 408,
                    kOpenError);
  s.SetStatementLogging(true);  // changeable at any time
  s.SetMaxLoggedStatements(64);
  EXPECT_EQ(engine.Statements.GetMaxCount(), 64);
  // The copy shares the same engine, so Assign is refused while that engine is open, even though
  // some of the settings it carries could be changed one by one. Once closed, the same call takes
  // over both the guarded path and the unguarded logging flag.
  TCVLEngineManagerSettings copy(&engine);
  ExpectEngineError([&] { copy.Assign(&s); }, 408, kOpenError);
  engine.Opened = false;
  copy.Assign(&s);
  EXPECT_EQ(copy.GetConfigPath(), u"/data/Config");
  EXPECT_TRUE(copy.GetStatementLogging());
}

TEST(EngineSettings, DigestsFollowTheCharacterSetAndTheSignatureCheckAcceptsTheDefault) {
  TCVLEngineManagerSettings s(nullptr);
  // Kept from character set 1, before the switch. It serves twice: to show that the digest changes
  // with the character set, and later as the default signature's digest once the set is 1 again.
  TCVLDigest unicode;
  unicode.Assign(s.GetSignatureDigest());
  s.SetCharacterSet(0);
  EXPECT_FALSE(s.GetSignatureDigest().Compare(unicode));
  TCVLDigest ansiDefault;
  // Under character set 0 the digest is taken over the text's single-byte form, and the default
  // digest and the password digests follow the switch without being set again.
  ansiDefault.SetAsAnsiString(UTF16ToUTF8(kDefaultSignature));
  EXPECT_TRUE(s.GetDefaultSignatureDigest().Compare(ansiDefault));
  EXPECT_TRUE(s.ValidateSignature(ansiDefault));
  TCVLDigest ansiPassword;
  ansiPassword.SetAsAnsiString("quorbinalex");
  EXPECT_TRUE(s.GetEncryptionPasswordDigest().Compare(ansiPassword));

  s.SetCharacterSet(1);
  s.SetSignature(u"First");
  // Copied out before the signature changes, so that it still stands for "First" when "Second" is
  // in force.
  TCVLDigest first;
  first.Assign(s.GetSignatureDigest());
  s.SetSignature(u"Second");
  EXPECT_FALSE(s.ValidateSignature(first));   // the old, non-default signature
  EXPECT_TRUE(s.ValidateSignature(unicode));  // the default signature
  TCVLDigest second;
  second.SetAsString(u"Second");
  EXPECT_TRUE(s.ValidateSignature(second));
}

// Patterns match without regard to case. "orders.cvltbl" fits both rules and gets 16 from the
// later one, "Items.CVLTbl" fits only the first and gets 4, and "Items.CVLIdx" fits none, which
// gives null.
TEST(EngineSettings, TheLastMatchingBufferingRuleWins) {
  TCVLEngineManagerSettings s(nullptr);
  TCVLBufferedFileIOSettings& rules = s.GetBufferedFileIOSettings();
  rules.Add(u"*.CVLTbl", 4, 8, 120, false);
  rules.Add(u"Orders*", 16, 64, 60, true);
  EXPECT_EQ(rules.Find(u"orders.cvltbl")->GetFileBufferBlockSize(), 16);
  EXPECT_EQ(rules.Find(u"Items.CVLTbl")->GetFileBufferBlockSize(), 4);
  EXPECT_EQ(rules.Find(u"Items.CVLIdx"), nullptr);
  // An update keeps the rule's place in the order. Were it moved to the end, "orders.cvltbl" would
  // now get 32 instead of 16; the 32 shows only after "Orders*" is removed.
  rules.Add(u"*.cvltbl", 32, 8, 120, false);  // the same pattern: updated in place
  EXPECT_EQ(rules.GetCount(), 2);
  EXPECT_EQ(rules.Find(u"orders.cvltbl")->GetFileBufferBlockSize(), 16);
  EXPECT_TRUE(rules.Remove(u"ORDERS*"));
  EXPECT_FALSE(rules.Remove(u"ORDERS*"));
  EXPECT_EQ(rules.Find(u"orders.cvltbl")->GetFileBufferBlockSize(), 32);
}

TEST(EngineSettings, SlowStatementsKeepNoPassword) {
  // Each pair is a statement and the text the list keeps of it. Statements inside a string are
  // handled at their own quoting level: ''x'' becomes ''<Password>'', and one level deeper the
  // quotes are four on each side. When such an inner statement can't be read, its whole string is
  // replaced; when the outer one can't, nothing is kept.
  const std::vector<std::pair<std::u16string, std::u16string>> cases{
      {u"CREATE USER \"Bob\" PASSWORD 'secret'", u"CREATE USER \"Bob\" PASSWORD '<Password>'"},
      {u"alter user Bob password 'it''s'  DESCRIPTION 'x'",
       u"alter user Bob password '<Password>'  DESCRIPTION 'x'"},
      {u"CREATE STORE S AS REMOTE USER 'u' PASSWORD 'p1' ENCRYPTION PASSWORD 'p2'",
       u"CREATE STORE S AS REMOTE USER 'u' PASSWORD '<Password>' ENCRYPTION PASSWORD '<Password>'"},
      // The word as a quoted name or inside a comment or text is no keyword.
      {u"SELECT \"PASSWORD\" 'a' FROM T /* PASSWORD 'b' */ WHERE C='PASSWORD'",
       u"SELECT \"PASSWORD\" 'a' FROM T /* PASSWORD 'b' */ WHERE C='PASSWORD'"},
      {u"SELECT 1", u"SELECT 1"},
      // Every form of the value, and the statements a string holds.
      {u"CREATE USER \"Bob\" PASSWORD \"secret\"", u"CREATE USER \"Bob\" PASSWORD '<Password>'"},
      {u"ALTER USER Bob PASSWORD secret DESCRIPTION 'x'",
       u"ALTER USER Bob PASSWORD '<Password>' DESCRIPTION 'x'"},
      {u"ALTER USER Bob PASSWORD UPPER('a' || (x)) DESCRIPTION 'x'",
       u"ALTER USER Bob PASSWORD '<Password>' DESCRIPTION 'x'"},
      {u"ALTER USER Bob PASSWORD ('se' || 'cret')", u"ALTER USER Bob PASSWORD '<Password>'"},
      {u"ALTER USER Bob PASSWORD 12345", u"ALTER USER Bob PASSWORD '<Password>'"},
      {u"EXECUTE IMMEDIATE 'CREATE USER \"C\" PASSWORD ''x'''",
       u"EXECUTE IMMEDIATE 'CREATE USER \"C\" PASSWORD ''<Password>'''"},
      {u"EXECUTE IMMEDIATE 'EXECUTE IMMEDIATE ''ALTER USER C PASSWORD ''''y'''''''",
       u"EXECUTE IMMEDIATE 'EXECUTE IMMEDIATE ''ALTER USER C PASSWORD ''''<Password>'''''''"},
      {u"EXECUTE IMMEDIATE 'ALTER USER C PASSWORD ''never closed'", u"EXECUTE IMMEDIATE '<Password>'"},
      // A column called Password is no clause.
      {u"SELECT Password FROM Users WHERE Password IS NULL",
       u"SELECT Password FROM Users WHERE Password IS NULL"},
      // Unreadable: nothing is kept.
      {u"CREATE USER B PASSWORD 'never closed", u""}};
  for (const auto& [sql, kept] : cases) {
    // A fresh list for each case, so that entry 0 is the statement just added.
    TCVLLoggedStatements list;
    list.Add(u"u", u"p", 1, u"s", u"d", u"db", sql, 10, 0);
    EXPECT_EQ(list.GetStatement(0).SQL, kept) << test::U8(sql);
  }
}

// An error about a statement, to be logged, loses the statement's password
// values wherever it quotes them; the rest stays.
TEST(EngineSettings, AnErrorLosesThePasswordsItsStatementHolds) {
  // The passwords are found in Sql and then replaced in Text. The placeholder brings its own
  // single quotes and takes the place of any quotes around the value, so "hunter2" in double
  // quotes and a bare inner-pw both end as '<Password>'. For the literal that never closes, the
  // words "never" and "closed" are each replaced, which gives two placeholders.
  const struct {
    const char16_t* Text;
    const char16_t* Sql;
    const char16_t* Kept;
  } cases[] = {
      {u"Column \"hunter2\" not found", u"CREATE USER B PASSWORD \"hunter2\"",
       u"Column '<Password>' not found"},
      {u"Expected end but found 'it''s' at 1", u"ALTER USER B PASSWORD 'it''s' X",
       u"Expected end but found '<Password>' at 1"},
      {u"Bad value inner-pw", u"EXECUTE IMMEDIATE 'CREATE USER C PASSWORD ''inner-pw'' X'",
       u"Bad value '<Password>'"},
      {u"Missing ' after never closed", u"CREATE USER B PASSWORD 'never closed",
       u"Missing ' after '<Password>' '<Password>'"},
      {u"Table T not found", u"SELECT * FROM T", u"Table T not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactPasswordsInText(c.Text, c.Sql), c.Kept) << test::U8(c.Sql);
}

TEST(EngineSettings, SlowStatementsStayLongestFirstWithinTheirMaximum) {
  TCVLLoggedStatements list;
  // Fills the list to its default maximum of 128 with times 1000 to 1127, added shortest first, so
  // finding 1127 at index 0 proves the sorting.
  for (uint32_t i = 0; i < 128; ++i) list.Add(u"u", u"p", 1, u"s", u"d", u"db", u"SQL", 1000 + i, 0);
  EXPECT_EQ(list.GetStatement(0).ExecutionTime, 1127u);
  // A full list drops its shortest entry before it takes the new one, so a new statement is kept
  // even when it is the shortest: 1000 goes, 5 lands at index 127 and 1001 moves to 126.
  list.Add(u"u", u"p", 1, u"s", u"d", u"db", u"short", 5, 0);  // shorter than every entry
  EXPECT_EQ(list.GetCount(), 128);
  EXPECT_EQ(list.GetStatement(127).SQL, u"short");
  EXPECT_EQ(list.GetStatement(126).ExecutionTime, 1001u);  // 1000 was dropped
  list.Add(u"u", u"p", 1, u"s", u"d", u"db", u"long", 5000, 0);
  EXPECT_EQ(list.GetStatement(0).SQL, u"long");
  // A value above 0 is a minimum time: entries shorter than 1100 must be gone, while the longer
  // ones may stay.
  list.Clear(1100);
  for (int32_t i = 0; i < list.GetCount(); ++i) EXPECT_GE(list.GetStatement(i).ExecutionTime, 1100u);

  TCVLLoggedStatements ten;
  for (uint32_t i = 0; i < 10; ++i) ten.Add(u"u", u"p", 1, u"s", u"d", u"db", u"SQL", i, 0);
  // A maximum above the count drops nothing. Lowering it to 3 cuts from the short end at once,
  // leaving 9, 8 and 7.
  ten.SetMaxCount(64);
  EXPECT_EQ(ten.GetCount(), 10);
  ten.SetMaxCount(3);
  EXPECT_EQ(ten.GetCount(), 3);
  EXPECT_EQ(ten.GetStatement(2).ExecutionTime, 7u);
  // 0 empties the list; read as a minimum time it would have kept all three entries.
  ten.Clear(0);
  EXPECT_EQ(ten.GetCount(), 0);
}

TEST(FunctionCodes, NamesForListedUnlistedAndUserCodes) {
  // Codes from 10000 up to the largest int32_t are user functions and carry their number in the
  // name. Below that a code without a name, such as 9, 9000 or a negative one, gives "None", the
  // same answer as code 0.
  const std::pair<int32_t, const char16_t*> cases[] = {
      {0, u"None"},
      {1, u"Open Session"},
      {9, u"None"},
      {33, u"Open Database"},
      {214, u"Set to Sequence #"},
      {500, u"Logged Event"},
      {9000, u"None"},
      {9999, u"General Callback Response"},
      {10000, u"User Function [10000]"},
      {2147483647, u"User Function [2147483647]"},
      {-5, u"None"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(GetFunctionNameForCode(code), name) << code;
}

}  // namespace
}  // namespace cvl
