// Errors of values computed row by row, through SQL in a session: an
// operator's value object keeps the previous row's result until the next
// one is stored, and a refused result must name the row it came from, not
// that previous result.
#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "slt/cvlsltrunner.h"

namespace cvl::slt {
namespace {

TEST(ResultErrors, ARefusedResultNamesTheOperandOfItsOwnRow) {
  TScriptRunner runner;
  size_t columns = 0;
  runner.Execute(
      "CREATE TABLE r (id INTEGER, i INTEGER, b BIGINT, s VARCHAR(20), d DECIMAL(16,2), m SMALLINT)",
      columns);
  // The first row computes without error, so that each value object holds
  // its result when the second row's is refused.
  runner.Execute(
      "INSERT INTO r VALUES (1, 5, 5, '5', 5, 5), "
      "(2, 2147483647, 3000000000, '3000000000', 900000000000.5, -32768)",
      columns);
  const std::u16string integerRange = u" is out of the range of permissible values for the Integer type)";
  struct TCase {
    const char* Sql;
    std::u16string Message;
  };
  const TCase cases[] = {
      {"SELECT i + 1 FROM r",
       u"An error occurred with the value 2147483647 (The value 2147483648" + integerRange},
      {"SELECT 1 + i FROM r",
       u"An error occurred with the value 2147483647 (The value 2147483648" + integerRange},
      {"SELECT i - -1 FROM r",
       u"An error occurred with the value 2147483647 (The value 2147483648" + integerRange},
      {"SELECT i * 2 FROM r",
       u"An error occurred with the value 2147483647 (The value 4294967294" + integerRange},
      {"SELECT -m FROM r",
       u"An error occurred with the value -32768 (The value 32768 is out of the range of permissible values "
       u"for "
       u"the SmallInt type)"},
      {"SELECT d * 10000 FROM r",
       u"An error occurred with the value 900000000000.5 (The value 9000000000005000.0000 is out of the "
       u"range of "
       u"permissible values for the Decimal type)"},
      {"SELECT d / CAST(0.0001 AS DECIMAL(10, 4)) FROM r",
       u"An error occurred with the value 900000000000.5 (The value 9000000000005000.0000 is out of the "
       u"range of "
       u"permissible values for the Decimal type)"},
      {"SELECT ABS(m) FROM r",
       u"An error occurred with the value -32768 (The value 32768 is out of the range of permissible values "
       u"for "
       u"the SmallInt type)"},
      {"SELECT CEILING(b) FROM r",
       u"An error occurred with the value 3000000000 (The value 3000000000" + integerRange},
      {"SELECT CAST(b AS INTEGER) FROM r",
       u"An error occurred with the value 3000000000 (The value 3000000000" + integerRange},
      {"SELECT CAST(s AS INTEGER) FROM r",
       u"An error occurred with the value 3000000000 (The value is out of the range of permissible values "
       u"for the "
       u"Integer type)"},
      {"UPDATE r SET i = i + 1",
       u"An error occurred with the value 2147483647 (The value 2147483648" + integerRange},
  };
  for (const TCase& c : cases) {
    try {
      runner.Execute(c.Sql, columns);
      ADD_FAILURE() << c.Sql << ": no error";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1011) << c.Sql;
      EXPECT_EQ(UTF16ToUTF8(e.GetErrorMsg()), UTF16ToUTF8(c.Message)) << c.Sql;
    }
  }
}

}  // namespace
}  // namespace cvl::slt
