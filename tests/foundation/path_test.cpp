/*
 * Checks the path, ordering and statistics helpers of the foundation library against tables of
 * cases. Each test walks its table, calls the helper once per row and streams the input into the
 * failure message, so a failing row can be found without a debugger. The helpers work on strings
 * and numbers alone, and the tests share no state, so they can run in any order. Many rows pin
 * behaviour at the edges: empty names, dots in folder names, blanks, and numbers near the limits
 * of 64 bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/cvlerror.h"
#include "foundation/cvlpath.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::U8;

// Only a "/" in first place makes a path absolute. A leading blank is not trimmed, so " /data"
// counts as relative, and so does a path that starts with a backslash.
TEST(PathTest, IsRelativePathOnlyARootIsAbsolute) {
  struct Case {
    std::u16string path;
    bool relative;
  };
  const Case cases[] = {
      {u"", true},     {u"data", true},   {u"/data", false}, {u"/", false},     {u"d/x", true},
      {u"db/x", true}, {u"\\data", true}, {u"./x", true},    {u" /data", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRelativePath(c.path), c.relative) << U8(c.path);
}

// Names are cut at the last "/", which belongs to neither half. Without a slash ExtractFilePath
// returns the whole name rather than an empty one, so callers cannot take a non-empty result as
// proof of a folder.
TEST(PathTest, SplittingNames) {
  struct Case {
    std::u16string name, path, file, ext;
  };
  const Case cases[] = {
      {u"/a/b/c.txt", u"/a/b", u"c.txt", u".txt"},
      {u"c.txt", u"c.txt", u"c.txt", u".txt"},
      {u"/a/b/", u"/a/b", u"", u""},
      {u"/a/b/c.tar.gz", u"/a/b", u"c.tar.gz", u".gz"},
      {u"noext", u"noext", u"noext", u""},
      {u"/a.b/c", u"/a.b", u"c", u""},  // a "." in a folder is no extension
      {u"/data.v2/QVD", u"/data.v2", u"QVD", u""},
      {u"/x.", u"", u"x.", u"."},
      {u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << U8(c.name);
    EXPECT_EQ(ExtractFileName(c.name), c.file) << U8(c.name);
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << U8(c.name);
  }
}

// A given extension is removed only if it matches, ignoring case; an empty one removes whatever
// extension is there. ".b/x" ends "/a.b/x" as text but crosses a slash, so nothing is cut.
TEST(PathTest, ExtractFileRoot) {
  struct Case {
    std::u16string name, extension, root;
  };
  const Case cases[] = {
      {u"/a/x.CVLBkp", u".cvlbkp", u"/a/x"}, {u"/a/x.CVLBkp", u".CVLUpd", u"/a/x.CVLBkp"},
      {u"/a/x.CVLBkp", u"", u"/a/x"},        {u"/a.b/x", u"", u"/a.b/x"},
      {u"/a.b/x", u".b/x", u"/a.b/x"},       {u"x", u"", u"x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileRoot(c.name, c.extension), c.root) << U8(c.name) << " " << U8(c.extension);
  }
}

TEST(PathTest, ChangeAndEnsureFileExt) {
  struct Change {
    std::u16string name, extension, result;
  };
  // A bare name without a dot stays as it is, while a name in a folder gains the extension. An
  // empty extension removes the old one.
  const Change changes[] = {
      {u"t.old", u".new", u"t.new"},
      {u"t", u".new", u"t"},
      {u"/data.v2/QVD", u".Old", u"/data.v2/QVD.Old"},  // never a name outside the folder
      {u"/a/b.c.d", u".e", u"/a/b.c.e"},
      {u"/a/b.x", u"", u"/a/b"},
  };
  for (const Change& c : changes) {
    EXPECT_EQ(ChangeFileExt(c.name, c.extension), c.result) << U8(c.name);
  }

  struct Ensure {
    std::u16string name, oldExtension, newExtension, result;
  };
  // Blanks are trimmed and the old extension is dropped if it matches, ignoring case; then the new
  // one is appended. With no match it is added behind: "t.x" becomes "t.x.new".
  const Ensure ensures[] = {
      {u" t.Old ", u".old", u".new", u"t.new"},
      {u"t", u"", u".new", u"t.new"},
      {u"t.x", u".old", u".new", u"t.x.new"},
      {u"t.old", u"", u".new", u"t.old.new"},
      {u"/b.old/t", u".old/t", u".new", u"/b.old/t.new"},
  };
  for (const Ensure& c : ensures) {
    EXPECT_EQ(EnsureFileExt(c.name, c.oldExtension, c.newExtension), c.result) << U8(c.name);
  }
}

TEST(PathTest, TrailingSlash) {
  struct Case {
    std::u16string path, included, excluded;
  };
  // Blanks are trimmed first, and an empty result stays empty in both directions, so a blank path
  // never turns into the root "/".
  const Case cases[] = {
      {u" /a ", u"/a/", u"/a"},
      {u"/a/", u"/a/", u"/a"},
      {u"/a/b/", u"/a/b/", u"/a/b"},
      {u"/a/b", u"/a/b/", u"/a/b"},
      {u"", u"", u""},
      {u"   ", u"", u""},
      {u"/", u"/", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IncludeTrailingBackslash(c.path), c.included) << U8(c.path);
    EXPECT_EQ(ExcludeTrailingBackslash(c.path), c.excluded) << U8(c.path);
  }
}

TEST(PathTest, Orderings) {
  EXPECT_EQ(CompareLocks(5, 6), -1);
  EXPECT_EQ(CompareLocks(6, 6), 0);
  EXPECT_EQ(CompareLocks(7, 6), 1);
  // Signed 64-bit: a large offset must not wrap to a small one.
  EXPECT_EQ(CompareLocks(128000000000LL + 1, 1), 1);
  // Comparing by subtraction would fail here: the smallest value minus the largest wraps to 1,
  // which has the wrong sign.
  EXPECT_EQ(CompareLocks(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()), -1);

  EXPECT_EQ(CompareFileNames(u"/A/T.CVLTBL", u"/a/t.cvltbl"), 0);
  // Ignoring case, "a" sorts before "B"; by character code "B" would come first.
  EXPECT_EQ(CompareFileNames(u"/a/a", u"/a/B"), -1);
  EXPECT_EQ(CompareFileNamesSensitive(u"/A/T.CVLTBL", u"/a/t.cvltbl"), -1);
  EXPECT_EQ(CompareFileNamesSensitive(u"/a/t", u"/a/t"), 0);
  EXPECT_EQ(CompareFileNamesSensitive(u"/a/b", u"/a/a"), 1);
}

TEST(PathTest, Statistics) {
  struct Case {
    int64_t a, b, hitRatio, average;  // results in ten-thousandths
  };
  // The hit ratio is a / (a + b) and the average is b / a, both kept to two decimals. For 87 and
  // 13 that gives 0.87, raw 8700, and 0.1494, which rounds to 0.15, raw 1500.
  const Case cases[] = {
      {87, 13, 8700, 1500},                        // average of 87 items totalling 13
      {0, 0, 0, 0},           {2, 1, 6700, 5000},  // 0.6667 rounds to 0.67; 1/2
      {3, 10, 2300, 33300},                        // 3/13 = 0.2308 -> 0.23; 10/3 = 3.3333 -> 3.33
      {0, 10, 0, 0},          {-5, 3, 0, 0},       // no hits and misses to speak of; no count
      {1, 199, 100, 1990000},                      // 0.005 to 0.0050, then half away from zero to 0.01
      {8, 0, 10000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CalculateHitRatio(c.a, c.b).Raw(), c.hitRatio) << c.a << " " << c.b;
    EXPECT_EQ(CalculateAverage(c.a, c.b).Raw(), c.average) << c.a << " " << c.b;
  }
  // Two roundings: 0.004999 is 0.0050 to four places, then 0.01.
  EXPECT_EQ(CalculateHitRatio(4999, 995001).Raw(), 100);
  // Figures that overflow 64 bits when summed or scaled stay exact; an
  // average beyond the Currency range gives its largest value.
  const int64_t big = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(CalculateHitRatio(big, big).Raw(), 5000);
  EXPECT_EQ(CalculateAverage(3, 100000000000000LL).Raw(), 333333333333333300LL);
  // Two decimals leave the last two raw digits zero, hence the division and multiplication by 100.
  EXPECT_EQ(CalculateAverage(1, big).Raw(), big / 100 * 100);
  EXPECT_EQ(CalculateAverage(1, -big).Raw(), -(big / 100 * 100));
}

TEST(PathTest, NamesThatBecomeFileNamesStayInsideTheirFolder) {
  struct Case {
    std::u16string name;
    bool safe;
  };
  // Only the whole names "." and ".." are refused, so "..x" passes. The name with an embedded zero
  // needs its explicit length, or the string would end at "a".
  const Case cases[] = {
      {u"CVLConfig.CVLCfg", true},
      {u"..x", true},
      {u"a b", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"a/b", false},
      {u"../x", false},
      {u"/etc", false},
      {u"x/..", false},
      {std::u16string(u"a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.name));
    EXPECT_EQ(IsSafeFileNamePart(c.name), c.safe);
    if (c.safe) {
      EXPECT_EQ(SafeJoinFileName(u"/data", c.name), u"/data/" + c.name);
    } else {
      try {
        SafeJoinFileName(u"/data", c.name);
        ADD_FAILURE() << "accepted";
      } catch (const ECVLException& e) {
        EXPECT_EQ(e.GetErrorCode(), kInvalidFileNameError);
        EXPECT_NE(U8(e.GetMessage()).find("cannot be used as a file name"), std::string::npos);
      }
    }
  }
  // An empty folder adds no slash, which would otherwise make the name absolute.
  EXPECT_EQ(SafeJoinFileName(u"", u"x"), u"x");
}

}  // namespace
}  // namespace cvl
