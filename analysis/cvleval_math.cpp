// Mathematical functions: ABS, the trigonometric, exponential and
// logarithmic functions, CEILING and FLOOR, ROUND and TRUNCATE, PI, RAND
// and SIGN. None returns a NaN or an infinity: ACOS, ASIN, COT, EXP, LOG
// and LOG10 give NULL where they are undefined or overflow, the others
// raise error 1011. Integer and Decimal results never wrap.
#include <algorithm>
#include <cmath>

#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"
#include "analysis/internal/cvlevalreports.h"
#include "analysis/internal/cvlfunctiontable.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlmath.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"

namespace cvl {

using analysis::IntegerOf;
using analysis::StoreInteger;

namespace {

// Evaluates the mathematical SQL functions: each evaluator reads its arguments through the token,
// computes, and stores the result in the token's own value. Compute holds the one-argument
// functions for two callers that differ only in how they treat failure: EvaluateGuardedMath
// answers NULL, EvaluateMath raises an error through NotFinite. Where the result depends on the
// data type, the evaluators switch on the argument's type, so that integers and Decimals are not
// passed through floating point. Some evaluators serve two functions and tell them apart by the
// token's operator.
constexpr int32_t kValueError = 1011;
constexpr double kPi = 3.141592653589793;
constexpr int64_t kScale = Currency::kScale;
// The most places a Float is rounded or cut to.
constexpr int64_t kMostFloatPlaces = 20;

// The first SQL name of a function code.
std::u16string_view FunctionName(TCVLTokenOperator Code) {
  // The names are separated by commas. Without a comma, find gives npos and substr returns the
  // whole text.
  const std::u16string_view names = analysis::FunctionEntry(Code).SQLNames;
  return names.substr(0, names.find(u','));
}

// A result that is not a finite number: error 1011 naming the function and
// its arguments.
[[noreturn]] void NotFinite(TCVLTokenOperator Code, std::u16string_view Arguments, double Result) {
  // NaN means that the function has no value for the arguments; what remains is an infinity,
  // reported as out of range.
  if (std::isnan(Result))
    throw ECVLException(
        kValueError, FormatString(u"The function %s is undefined for %s", {FunctionName(Code), Arguments}));
  throw ECVLException(kValueError, FormatString(u"The result of the function %s for %s is out of range",
                                                {FunctionName(Code), Arguments}));
}

// The functions of one number.
Extended Compute(TCVLTokenOperator Code, Extended X) {
  switch (Code) {
    case toACOS:
      return ArcCos(X);
    case toASIN:
      return ArcSin(X);
    case toATAN:
      return std::atan(X);
    case toCOS:
      return std::cos(X);
    case toCOT:
      return Cotan(X);
    case toDEGREES:
      return RadToDeg(X);
    case toEXP:
      return std::exp(X);
    case toLOG:
      return std::log(X);
    case toLOG10:
      return Log10(X);
    case toRADIANS:
      return DegToRad(X);
    case toSIN:
      return std::sin(X);
    case toSQRT:
      return std::sqrt(X);
    // Every code without a case of its own ends here, so a new one-argument function needs its
    // case above or it is computed as a tangent.
    default:  // toTAN
      return Tan(X);
  }
}

// The scaled integer of a Decimal divided by 10,000, toward minus infinity
// (Floor) or plus infinity.
int64_t WholeOfScaled(int64_t Raw, bool Floor) {
  // Division cuts toward zero, so only a remainder on the far side needs a correction. For -1.25
  // the raw value -12500 gives whole -1 and rest -2500: the floor becomes -2 and the ceiling stays
  // -1. For 1.25 the floor stays 1 and the ceiling becomes 2.
  int64_t whole = Raw / kScale;
  const int64_t rest = Raw % kScale;
  if (rest < 0 && Floor) --whole;
  if (rest > 0 && !Floor) ++whole;
  return whole;
}

int32_t SignOf(Int128 V) {
  return V < 0 ? -1 : (V > 0 ? 1 : 0);
}

}  // namespace

void TCVLExprEvaluator::EvaluateABS(TCVLExprToken* Token) {
  const TCVLValue* x = FirstArgumentOrNull(Token);
  if (x == nullptr) return;
  TCVLValue& result = *Token->GetValue();
  // Works in 128 bits because the smallest 64-bit integer has no positive counterpart in 64 bits;
  // the range is checked afterwards, on the exact magnitude.
  const auto magnitude = [](Int128 V) { return V < 0 ? -V : V; };
  switch (x->GetDataType()) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      // The absolute value of the smallest integer of a type leaves the
      // type: the range error names the argument.
      StoreInteger(result, analysis::CheckedResult(magnitude(IntegerOf(*x)), 0, result, *x));
      break;
    case kTypeFloat: {
      const double v = std::fabs(x->GetAsDouble());
      // The absolute value of a NaN is still a NaN and that of an infinity still infinite, so one
      // test after the call covers both.
      if (!std::isfinite(v)) NotFinite(toABS, FloatToSQLStr(v), v);
      result.SetAsDouble(v);
      break;
    }
    case kTypeDecimal:
      // The magnitude is taken of the scaled integer, hence the 4 decimal places given to the
      // check.
      result.SetAsCurrency(
          Currency::FromRaw(analysis::CheckedResult(magnitude(x->GetAsCurrency().Raw()), 4, result, *x)));
      break;
    case kTypeYearMonthInterval: {
      const int64_t months = magnitude(x->GetAsYearMonthInterval());
      // Tested before the cast to 32 bits: -2147483648 months has the magnitude 2147483648, one
      // more than the type holds.
      if (months > INT32_MAX) result.RangeError(IntToString(months), false, kTypeYearMonthInterval, 0);
      result.SetAsYearMonthInterval(static_cast<int32_t>(months));
      break;
    }
    case kTypeDayTimeInterval:
      result.SetAsDayTimeInterval(Checked64(magnitude(x->GetAsDayTimeInterval()), result, 0));
      break;
    default:
      result.SetAsNull(true);
      break;
  }
}

// Failure shows in two ways, and both must become NULL: the math routine throws, or it returns a
// NaN or an infinity. The logarithm of 0 is minus infinity and that of -1 a NaN, neither of which
// throws.
void TCVLExprEvaluator::EvaluateGuardedMath(TCVLExprToken* Token) {
  const TCVLValue* x = FirstArgumentOrNull(Token);
  if (x == nullptr) return;
  const double argument = x->GetAsDouble();
  TCVLValue& result = *Token->GetValue();
  double r = 0;
  try {
    r = static_cast<double>(Compute(Token->GetTokenOperator(), argument));
  } catch (const ECVLException&) {
    result.SetAsNull(true);
    return;
  }
  if (std::isfinite(r))
    result.SetAsDouble(r);
  else
    result.SetAsNull(true);
}

void TCVLExprEvaluator::EvaluateMath(TCVLExprToken* Token) {
  const TCVLValue* x = FirstArgumentOrNull(Token);
  if (x == nullptr) return;
  const double argument = x->GetAsDouble();
  const double r = static_cast<double>(Compute(Token->GetTokenOperator(), argument));
  // Checked after the narrowing to double, so a result that fits only a wider type counts as out
  // of range too. The square root of -1 arrives here as a NaN. An exception thrown by Compute
  // itself passes through unchanged.
  if (!std::isfinite(r)) NotFinite(Token->GetTokenOperator(), FloatToSQLStr(argument), r);
  Token->GetValue()->SetAsDouble(r);
}

// Both arguments are fetched before either is tested, and a NULL in one of them makes the result
// NULL.
void TCVLExprEvaluator::EvaluateMathPair(TCVLExprToken* Token) {
  const TCVLValue* first = Argument(Token, analysis::kFirstValueSlot);
  const TCVLValue* second = Argument(Token, analysis::kSecondValueSlot);
  TCVLValue& result = *Token->GetValue();
  if (first == nullptr || second == nullptr || first->GetNull() || second->GetNull()) {
    result.SetAsNull(true);
    return;
  }
  const double a = first->GetAsDouble();
  const double b = second->GetAsDouble();
  const TCVLTokenOperator code = Token->GetTokenOperator();
  // The order of the arguments matters in both functions; any code other than toATAN2 is computed
  // as a power.
  const double r = static_cast<double>(code == toATAN2 ? ArcTan2(a, b) : Power(a, b));
  if (!std::isfinite(r)) NotFinite(code, FloatToSQLStr(a) + u", " + FloatToSQLStr(b), r);
  result.SetAsDouble(r);
}

// Serves FLOOR as well. The whole number is gathered in 64 bits for every argument type and
// checked against the result before it is stored.
void TCVLExprEvaluator::EvaluateCEILING(TCVLExprToken* Token) {
  const TCVLValue* x = FirstArgumentOrNull(Token);
  if (x == nullptr) return;
  const bool floor = Token->GetTokenOperator() == toFLOOR;
  int64_t whole = 0;
  switch (x->GetDataType()) {
    case kTypeFloat:
      whole = floor ? Floor(x->GetAsDouble()) : Ceil(x->GetAsDouble());
      break;
    case kTypeDecimal:
      whole = WholeOfScaled(x->GetAsCurrency().Raw(), floor);
      break;
    default:  // an integer is its own ceiling and floor
      whole = IntegerOf(*x);
      break;
  }
  TCVLValue& result = *Token->GetValue();
  StoreInteger(result, analysis::CheckedResult(whole, 0, result, *x));
}

void TCVLExprEvaluator::EvaluatePI(TCVLExprToken* Token) {
  Token->GetValue()->SetAsDouble(kPi);
}

void TCVLExprEvaluator::EvaluateRAND(TCVLExprToken* Token) {
  TCVLValue& result = *Token->GetValue();
  if (Token->GetNumArguments() == 0) {
    result.SetAsDouble(RandomFloat());
    return;
  }
  // With a bound the call has the bound's integer type: a NULL bound, or
  // one that no whole number from 0 lies below, gives NULL.
  const TCVLValue* bound = Argument(Token, 0);
  // A missing or NULL bound is turned into 0, so that the test below handles it together with zero
  // and negative bounds.
  const int64_t limit = bound == nullptr || bound->GetNull() ? 0 : IntegerOf(*bound);
  if (limit <= 0) {
    result.SetAsNull(true);
    return;
  }
  // Random takes a 32-bit bound. Without the minimum, a bound of 4294967296 would be cast to 0;
  // with it, larger bounds act as 4294967295.
  StoreInteger(result, Random(static_cast<uint32_t>(std::min<int64_t>(limit, UINT32_MAX))));
}

void TCVLExprEvaluator::EvaluateSIGN(TCVLExprToken* Token) {
  const TCVLValue* x = FirstArgumentOrNull(Token);
  if (x == nullptr) return;
  int32_t sign = 0;
  switch (x->GetDataType()) {
    case kTypeFloat: {
      const double v = x->GetAsDouble();
      // A NaN is neither below nor above zero and would otherwise pass as sign 0. Infinities need
      // no such test, since they have a sign.
      if (std::isnan(v)) NotFinite(toSIGN, FloatToSQLStr(v), v);
      sign = v < 0.0 ? -1 : (v > 0.0 ? 1 : 0);
      break;
    }
    case kTypeDecimal:
      sign = SignOf(x->GetAsCurrency().Raw());
      break;
    default:
      sign = SignOf(IntegerOf(*x));
      break;
  }
  StoreInteger(*Token->GetValue(), sign);
}

// Serves TRUNCATE as well. Without a second argument the places are 0; a NULL second argument
// makes the result NULL, even for an integer that no rounding would change.
void TCVLExprEvaluator::EvaluateROUND(TCVLExprToken* Token) {
  const TCVLValue* x = FirstArgumentOrNull(Token);
  if (x == nullptr) return;
  TCVLValue& result = *Token->GetValue();
  int64_t places = 0;
  if (Token->GetNumArguments() > analysis::kSecondValueSlot) {
    const TCVLValue* p = Argument(Token, analysis::kSecondValueSlot);
    if (p == nullptr || p->GetNull()) {
      result.SetAsNull(true);
      return;
    }
    places = IntegerOf(*p);
  }
  const bool round = Token->GetTokenOperator() == toROUND;
  switch (x->GetDataType()) {
    case kTypeFloat: {
      // Clamped while still 64 bits wide, so a huge count cannot wrap in the cast. Negative counts
      // act as 0: rounding 1234.5 to -2 places rounds to a whole number, not to hundreds.
      const auto decimals = static_cast<int32_t>(std::clamp<int64_t>(places, 0, kMostFloatPlaces));
      const double v = x->GetAsDouble();
      const double r = static_cast<double>(round ? RoundFloat(v, decimals) : TruncateFloat(v, decimals));
      if (!std::isfinite(r)) NotFinite(Token->GetTokenOperator(), FloatToSQLStr(v), r);
      result.SetAsDouble(r);
      break;
    }
    case kTypeDecimal: {
      // A Decimal holds four places, so a request for 7 becomes 4.
      const auto decimals = static_cast<int32_t>(std::clamp<int64_t>(places, 0, 4));
      const Currency v = x->GetAsCurrency();
      result.SetAsCurrency(round ? RoundCurr(v, decimals) : TruncateCurr(v, decimals));
      break;
    }
    default:  // integers are whole already
      StoreInteger(result, IntegerOf(*x));
      break;
  }
}

}  // namespace cvl
