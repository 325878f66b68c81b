// Errors at the component boundary, the field-type map, parameter lists both
// ways and the SQL literal texts of framework values.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "components/cvlcompconv.h"
#include "components/cvlcomperrors.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlparam.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprlexer.h"

namespace cvl {
namespace {

using db::TFieldType;
using db::TParamType;

// The two sources convert differently. An engine exception hands over its code, text, line and
// column unchanged, while any other standard exception has no engine code or position and gets
// 9999 with line and column 0.
TEST(ComponentErrors, EngineAndOtherExceptionsConvert) {
  const ECVLException engine(700, u"Expected FROM", 3, 12);
  const ECVLError fromEngine(engine);
  EXPECT_EQ(fromEngine.GetErrorCode(), 700);
  EXPECT_EQ(fromEngine.GetErrorMsg(), u"Expected FROM");
  EXPECT_EQ(fromEngine.GetErrorLine(), 3);
  EXPECT_EQ(fromEngine.GetErrorColumn(), 12);
  // The composed message must match too, so conversion may not wrap the text or add a prefix to
  // it.
  EXPECT_EQ(fromEngine.GetMessage(), engine.GetMessage());

  const ECVLError fromOther(std::runtime_error("disk on fire"));
  EXPECT_EQ(fromOther.GetErrorCode(), 9999);
  EXPECT_EQ(fromOther.GetErrorMsg(), u"disk on fire");
  EXPECT_EQ(fromOther.GetErrorLine(), 0);
  EXPECT_EQ(fromOther.GetErrorColumn(), 0);
}

// CVLCall runs the callable and translates whatever leaves it: an engine abort becomes db::EAbort,
// other engine errors become ECVLError, and a normal result is passed through.
TEST(ComponentErrors, BoundaryTurnsAbortSilentAndKeepsConvertedErrors) {
  EXPECT_THROW(CVLCall([] { throw ECVLAbortException(u"stop"); }), db::EAbort);
  try {
    CVLCall([] { throw ECVLException(1000, u"cursor", 0, 0); });
    FAIL() << "no error";
  } catch (const ECVLError& e) {
    EXPECT_EQ(e.GetErrorCode(), 1000);
  }
  // An error converted by an inner call keeps its engine code outside.
  try {
    // The outer call receives an ECVLError here, no longer an ECVLException. If it handled that
    // like a foreign exception, the code would turn from 505 into 9999 and the line from 2 into 0.
    CVLCall([] { CVLCall([] { throw ECVLException(505, u"server", 2, 4); }); });
    FAIL() << "no error";
  } catch (const ECVLError& e) {
    EXPECT_EQ(e.GetErrorCode(), 505);
    EXPECT_EQ(e.GetErrorLine(), 2);
  }
  EXPECT_EQ(CVLCall([] { return 42; }), 42);
}

// The map from field type to engine type loses detail: ftCurrency becomes a float and ftWord a
// plain integer, so the field type cannot be recovered from the result. A type without an engine
// counterpart, such as ftFMTBcd, gives kTypeUnknown instead of an error.
TEST(ComponentConversions, FieldTypeMap) {
  struct Case {
    TFieldType Type;
    int32_t DataType;
    int32_t SubType;
  };
  const Case cases[] = {
      {TFieldType::ftCurrency, kTypeFloat, 0},
      {TFieldType::ftAutoInc, kTypeInteger, 0},
      {TFieldType::ftFMTBcd, kTypeUnknown, 0},
      {TFieldType::ftGuid, kTypeChar, kSubTypeGUID},
      {TFieldType::ftBytes, kTypeBytes, kSubTypeFixed},
      {TFieldType::ftWideMemo, kTypeBlob, kSubTypeCLOB},
      {TFieldType::ftFixedWideChar, kTypeChar, kSubTypeFixed},
      {TFieldType::ftDateTime, kTypeTimeStamp, 0},
      {TFieldType::ftWord, kTypeInteger, 0},
      {TFieldType::ftGraphic, kTypeBlob, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldTypeToNativeDataType(c.Type), c.DataType) << static_cast<int>(c.Type);
    EXPECT_EQ(FieldTypeToNativeSubType(c.Type), c.SubType) << static_cast<int>(c.Type);
  }
}

// Two maps lead back from the engine and they disagree on purpose in this table. The one for
// setting parameters looks at the character set, the one for loading does not take it: ANSI text
// without a sub-type is ftString when set but ftWideString when loaded.
TEST(ComponentConversions, EngineTypeToFieldTypeBySetParamAndLoadParams) {
  struct Case {
    int32_t DataType, SubType, CharacterSet;
    TFieldType SetParamType, LoadedType;
  };
  const Case cases[] = {
      // GUID text: the GUID type is ANSI only when set, always when loaded.
      {kTypeChar, kSubTypeGUID, kCharacterSetUnicode, TFieldType::ftWideString, TFieldType::ftGuid},
      {kTypeChar, kSubTypeGUID, kCharacterSetANSI, TFieldType::ftGuid, TFieldType::ftGuid},
      {kTypeChar, kSubTypeFixed, kCharacterSetUnicode, TFieldType::ftFixedWideChar, TFieldType::ftFixedChar},
      {kTypeChar, 0, kCharacterSetANSI, TFieldType::ftString, TFieldType::ftWideString},
      {kTypeBlob, kSubTypeCLOB, kCharacterSetUnicode, TFieldType::ftWideMemo, TFieldType::ftMemo},
      {kTypeBytes, kSubTypeGUID, kCharacterSetUnicode, TFieldType::ftGuid, TFieldType::ftGuid},
      {kTypeYearMonthInterval, 6, kCharacterSetUnicode, TFieldType::ftInteger, TFieldType::ftInteger},
      {kTypeDayTimeInterval, 248, kCharacterSetUnicode, TFieldType::ftLargeint, TFieldType::ftLargeint},
      {15, 0, kCharacterSetUnicode, TFieldType::ftUnknown, TFieldType::ftUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NativeToParamFieldType(c.DataType, c.SubType, c.CharacterSet), c.SetParamType) << c.DataType;
    EXPECT_EQ(NativeToLoadedFieldType(c.DataType, c.SubType), c.LoadedType) << c.DataType;
  }
  EXPECT_EQ(TranslateParamType(3), TParamType::ptInputOutput);
  // A number outside the known parameter types must fall back to ptUnknown and not be cast into
  // the enumeration.
  EXPECT_EQ(TranslateParamType(7), TParamType::ptUnknown);
}

/// A lexer that reads one SQL text; a syntax error fails the test.
class TLiteralLexer : public TCVLExprLexer {
 public:
  explicit TLiteralLexer(const std::u16string& Text) { ResetLexer(Text); }

 protected:
  // The exception is not caught in the test body, so googletest reports it as a failure. The
  // position arguments are dropped because the texts read here are single literals.
  void ExpressionError(const std::u16string& Msg, int32_t, int32_t) override {
    throw ECVLException(700, Msg);
  }
};

// Adds a parameter to the list and returns a reference to the list's own element, so the caller
// can chain the value setter. Name and types are in place before that value is stored.
TCVLParamValue& AddEngineParam(TCVLParamValues& values, const std::u16string& name, int32_t paramType,
                               int32_t dataType) {
  TCVLParamValue* value = values.CreateNew();
  value->SetName(name);
  value->SetParamType(paramType);
  value->SetDataType(dataType);
  return *value;
}

TEST(ComponentConversions, ParameterListsBothWays) {
  TCVLParamValues engine(kCharacterSetUnicode);
  AddEngineParam(engine, u"Name", kParamTypeInput, kTypeChar).SetAsString(u"O'Brien");
  TCVLParamValue& amount = AddEngineParam(engine, u"Amount", kParamTypeOutput, kTypeDecimal);
  amount.SetScale(2);
  amount.SetAsCurrency(Currency::FromRaw(12300));
  // Type 9 matches no framework parameter type. It separates the two directions below: LoadParams
  // keeps the parameter as ptUnknown (three entries), SetParamValues leaves it out (two). It comes
  // last so that Amount has index 1 in both lists.
  AddEngineParam(engine, u"Odd", 9, kTypeInteger).SetAsInteger(1);

  db::TParams loaded;
  LoadParams(loaded, engine);
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded[0].DataType(), TFieldType::ftWideString);
  EXPECT_EQ(loaded[0].AsString(), u"O'Brien");
  EXPECT_EQ(loaded[1].ParamType(), TParamType::ptOutput);
  EXPECT_EQ(loaded[1].AsCurrency().Raw(), 12300);
  EXPECT_EQ(loaded[2].ParamType(), TParamType::ptUnknown);

  // Added from the engine list: a parameter of no known type is skipped,
  // a Decimal parameter's size is its scale.
  db::TParams added;
  SetParamValues(added, engine);
  ASSERT_EQ(added.Count(), 2);
  EXPECT_EQ(added[1].DataType(), TFieldType::ftBCD);
  EXPECT_EQ(added[1].Size(), 2);

  // Back to the engine: types from the field types, values as variants.
  db::TParams params;
  params.CreateParam(TFieldType::ftFixedChar, u"Code", TParamType::ptInput).SetValue(u"AB");
  params.CreateParam(TFieldType::ftBCD, u"Price", TParamType::ptUnknown).SetValue(Currency::FromRaw(50000));
  params[0].SetSize(4);
  // For a BCD parameter the size carries the scale, the reverse of Amount above: size 3 must
  // arrive as engine scale 3, with the raw value 50000 untouched.
  params[1].SetSize(3);
  TCVLParamValues created(kCharacterSetUnicode);
  CreateNewParams(params, created);
  ASSERT_EQ(created.GetCount(), 2);
  EXPECT_EQ(created.ParamAt(0).GetDataType(), kTypeChar);
  EXPECT_EQ(created.ParamAt(0).GetSubType(), kSubTypeFixed);
  EXPECT_EQ(created.ParamAt(0).GetParamType(), kParamTypeInput);
  EXPECT_EQ(created.ParamAt(1).GetScale(), 3);
  EXPECT_EQ(created.ParamAt(1).GetAsCurrency().Raw(), 50000);

  // Price was created as ptUnknown; this step turns such a parameter into an input.
  UpdateParamTypes(params);
  EXPECT_EQ(params[1].ParamType(), TParamType::ptInput);
}

TEST(ComponentConversions, InputAndOutputAssignmentsByPosition) {
  TCVLParamValues engine(kCharacterSetUnicode);
  // This parameter starts without name or type, so that the checks show both being taken from the
  // framework parameter at the same position.
  AddEngineParam(engine, u"", kParamTypeUnknown, kTypeUnknown);
  AddEngineParam(engine, u"B", kParamTypeOutput, kTypeInteger).SetAsInteger(7);

  db::TParams params;
  params.CreateParam(TFieldType::ftInteger, u"A", TParamType::ptInput).SetValue(5);
  params.CreateParam(TFieldType::ftInteger, u"B", TParamType::ptOutput).SetValue(0);
  // C has no engine parameter at its position. Its -1 must survive AssignOutputParams, which has
  // to stop at the shorter list.
  params.CreateParam(TFieldType::ftInteger, u"C", TParamType::ptResult).SetValue(-1);

  AssignInputParams(params, engine);
  EXPECT_EQ(engine.ParamAt(0).GetName(), u"A");
  EXPECT_EQ(engine.ParamAt(0).GetDataType(), kTypeInteger);
  EXPECT_EQ(engine.ParamAt(0).GetAsInteger(), 5);
  EXPECT_TRUE(engine.ParamAt(1).GetNull());  // an output value is cleared, not assigned

  engine.ParamAt(1).SetAsInteger(8);
  AssignOutputParams(params, engine);  // three framework parameters, two engine ones
  EXPECT_EQ(params[0].AsInteger(), 5);
  EXPECT_EQ(params[1].AsInteger(), 8);
  EXPECT_EQ(params[2].AsInteger(), -1);

  params[1].SetValue(11);
  // Unlike AssignInputParams, which clears an output parameter, SaveParams writes its value
  // through: 11 replaces the 8 set above.
  SaveParams(params, engine);
  EXPECT_EQ(engine.ParamAt(1).GetAsInteger(), 11);
}

// Where possible a value is written and read back, so writer and reader are held to the same
// format; fixed texts pin the format itself.
TEST(ComponentConversions, SQLLiteralsBothWays) {
  using L = TCVLSQLLiterals;
  const std::u16string literal = L::QuotedSQLStr(u"O'Brien");
  EXPECT_EQ(literal, u"'O''Brien'");
  // The engine's own lexer reads the literal, proving that the doubled quote is undone to a single
  // one.
  TLiteralLexer lexer(literal);
  ASSERT_EQ(lexer.NextToken(), tkString);
  EXPECT_EQ(lexer.GetTokenAsString(), u"O'Brien");

  const db::TDateTime stamp{45000.5};  // 2023-03-15 12:00
  EXPECT_EQ(L::DateToSQLStr(stamp), u"2023-03-15");
  // The day fraction .5 is 12 hours. With true the text ends at the minutes; the text made with
  // false must read back to exactly the same stamp.
  EXPECT_EQ(L::DateTimeToSQLStr(stamp, true), u"2023-03-15 12:00");
  EXPECT_EQ(L::SQLStrToDateTime(L::DateTimeToSQLStr(stamp, false)), stamp);
  EXPECT_EQ(L::SQLStrToDate(u"2023-03-15").Value, 45000.0);
  EXPECT_EQ(L::SQLStrToCurr(L::CurrToSQLStr(Currency::FromRaw(31400), 2)).Raw(), 31400);
  EXPECT_EQ(L::SQLStrToBinary(L::BinaryToSQLStr({0x0A, 0xFF})), (db::TBytes{0x0A, 0xFF}));
  // 17 months are 1 * 12 + 5, written as years, a dash and months padded to two digits. An unknown
  // interval type gives an empty text, not an error.
  EXPECT_EQ(L::YearMonthIntervalToSQLStr(17, TCVLYearMonthIntervalType::ymYearMonth), u"1-05");
  EXPECT_EQ(L::YearMonthIntervalToSQLStr(17, TCVLYearMonthIntervalType::ymUnknown), u"");
  // Day-time intervals count milliseconds: 1:30 is 90 minutes, and 90 * 60 * 1000 = 5400000.
  EXPECT_EQ(L::SQLStrToDayTimeInterval(u"1:30", TCVLDayTimeIntervalType::dtHourMinute), 5400000);
  EXPECT_TRUE(L::SQLStrToBoolean(u"true"));

  struct Bad {
    std::function<void()> Read;
    const char16_t* Message;
  };
  // Several rows are plausible texts in another notation: a day-first date, a decimal comma, an
  // exponent in a currency. The readers must refuse them and not convert a leading part.
  const Bad bad[] = {
      {[] { L::SQLStrToBoolean(u"yes"); }, u"Invalid SQL-formatted boolean string"},
      {[] { L::SQLStrToDate(u"15.03.2023"); }, u"Invalid SQL-formatted date string"},
      {[] { L::SQLStrToTime(u"noon"); }, u"Invalid SQL-formatted time string"},
      {[] { L::SQLStrToDateTime(u"x"); }, u"Invalid SQL date/time values"},
      {[] { L::SQLStrToFloat(u"1,5"); }, u"Invalid SQL-formatted float string"},
      {[] { L::SQLStrToCurr(u"1e3"); }, u"Invalid SQL-formatted currency string"},
      {[] { L::SQLStrToBinary(u"0G"); }, u"Invalid SQL-formatted binary string"},
      {[] { L::SQLStrToYearMonthInterval(u"a", TCVLYearMonthIntervalType::ymYear); },
       u"Invalid SQL-formatted year-month interval string"},
      {[] { L::SQLStrToDayTimeInterval(u"a", TCVLDayTimeIntervalType::dtDay); },
       u"Invalid SQL-formatted day-time interval string"},
  };
  for (const Bad& b : bad) {
    try {
      b.Read();
      // ADD_FAILURE lets the remaining rows run, where FAIL would leave the test at the first
      // reader that accepts its text.
      ADD_FAILURE() << "no error";
    } catch (const db::EConvertError& e) {
      EXPECT_EQ(e.GetMessage(), b.Message);
    }
  }
}

}  // namespace
}  // namespace cvl
