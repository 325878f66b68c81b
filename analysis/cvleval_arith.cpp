// Arithmetic operators: +, −, ×, ÷, MOD and negation of numbers, the
// concatenation of texts and bytes, and the dispatch to the date, time and
// interval rules. Integer and Decimal results never wrap: a result beyond
// the result's type raises the range error, which names the operand read
// from the row. Division and remainder by zero give NULL.
#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"
#include "analysis/internal/cvlevalreports.h"
#include "analysis/internal/cvltypesets.h"
#include "foundation/cvlnumtext.h"

namespace cvl {

using analysis::CheckedResult;
using analysis::DivideRounded;
using analysis::IntegerOf;
using analysis::IsIntegerType;
using analysis::IsInterval;

namespace {

// Decimals are computed here as whole ten-thousandths, so 1.5 has the raw value 15000. Sums of raw
// values keep that scale, while a product of two carries it twice and a quotient of two loses it,
// which is why those cases rescale.
constexpr int64_t kScale = Currency::kScale;

// Relies on the number type codes being contiguous from SmallInt to Decimal: a code placed between
// them would be treated as a number by every operator below.
bool IsNumber(int32_t Type) {
  return Type >= kTypeSmallInt && Type <= kTypeDecimal;
}

// A BLOB is split by subtype: CLOB counts as text here, and any other subtype falls to IsByteData,
// so no value satisfies both tests.
bool IsCharacterData(const TCVLValue& V) {
  return V.GetDataType() == kTypeChar || (V.GetDataType() == kTypeBlob && V.GetSubType() == kSubTypeCLOB);
}

bool IsByteData(const TCVLValue& V) {
  return V.GetDataType() == kTypeBytes || (V.GetDataType() == kTypeBlob && V.GetSubType() != kSubTypeCLOB);
}

// The scaled integer of a Decimal, or an integer times 10,000.
Int128 Scaled(const TCVLValue& V) {
  if (V.GetDataType() == kTypeDecimal) return V.GetAsCurrency().Raw();
  return static_cast<Int128>(IntegerOf(V)) * kScale;
}

// A Decimal reaches this only from the last case of NumericDivision; NumericOperation scales the
// Float up instead when the two types meet.
Extended ExtendedOf(const TCVLValue& V) {
  if (V.GetDataType() == kTypeFloat) return V.GetAsDouble();
  if (V.GetDataType() == kTypeDecimal) return static_cast<Extended>(V.GetAsCurrency().Raw()) / kScale;
  return static_cast<Extended>(IntegerOf(V));
}

// Anything other than toADD and toSUB multiplies, so callers must pass only the three operators.
// Operands that came from 64-bit integers cannot overflow here, since even their product needs at
// most 126 bits and a sign.
Int128 Apply(TCVLTokenOperator Op, Int128 L, Int128 R) {
  switch (Op) {
    case toADD:
      return L + R;
    case toSUB:
      return L - R;
    default:
      return L * R;
  }
}

Extended Apply(TCVLTokenOperator Op, Extended L, Extended R) {
  switch (Op) {
    case toADD:
      return L + R;
    case toSUB:
      return L - R;
    default:
      return L * R;
  }
}

// The operand a range error of Token's result names: the left one, unless
// it is a constant and the right one is not (1 + i names i).
const TCVLValue& NamedOperand(const TCVLExprToken* Token, const TCVLValue& L, const TCVLValue& R) {
  const TCVLExprToken* left = Token->GetLeftToken();
  const TCVLExprToken* right = Token->GetRightToken();
  const bool leftConstant = left != nullptr && left->GetTokenType() == ttCONST;
  const bool rightConstant = right != nullptr && right->GetTokenType() == ttCONST;
  return leftConstant && !rightConstant ? R : L;
}

// The caller must already know that V is a number, because the default branch reads any other type
// as an integer. A Float of −0.0 also counts as zero.
bool IsZero(const TCVLValue& V) {
  switch (V.GetDataType()) {
    case kTypeFloat:
      return V.GetAsDouble() == 0.0;
    case kTypeDecimal:
      return V.GetAsCurrency().Raw() == 0;
    default:
      return IntegerOf(V) == 0;
  }
}

}  // namespace

// The right operand is evaluated even after a NULL left one, so an error it raises still surfaces.
// L and R point at the operand tokens' own value objects. On false the NULL result is already
// stored and the handler has only to return.
bool TCVLExprEvaluator::EvaluateArithmeticOperands(TCVLExprToken* Token, TCVLValue*& L, TCVLValue*& R) {
  L = &EvaluateLeft(Token);
  R = &Operand(Token->GetRightToken());
  if (L->GetNull() || R->GetNull()) {
    Token->GetValue()->SetAsNull(true);
    return false;
  }
  return true;
}

void TCVLExprEvaluator::NumericOperation(TCVLTokenOperator Op, const TCVLValue& L, const TCVLValue& R,
                                         TCVLValue& Result, const TCVLValue& Named) {
  const int32_t lt = L.GetDataType();
  const int32_t rt = R.GetDataType();
  // The exact result is formed in 128 bits and checked before it is narrowed: 3,000,000,000 ×
  // 4,000,000,000 is 1.2e19, beyond 64 bits, and is refused rather than wrapped.
  if (IsIntegerType(lt) && IsIntegerType(rt)) {
    const Int128 exact = Apply(Op, static_cast<Int128>(IntegerOf(L)), static_cast<Int128>(IntegerOf(R)));
    analysis::StoreInteger(Result, CheckedResult(exact, 0, Result, Named));
    return;
  }
  if (lt == kTypeFloat || rt == kTypeFloat) {
    if (lt != kTypeDecimal && rt != kTypeDecimal) {
      Result.SetAsDouble(static_cast<double>(Apply(Op, ExtendedOf(L), ExtendedOf(R))));
      return;
    }
    // A Float with a Decimal: the Decimal's scaled integer against the Float
    // times 10,000.
    const Extended l = lt == kTypeFloat ? L.GetAsDouble() * Extended{kScale} : Scaled(L);
    const Extended r = rt == kTypeFloat ? R.GetAsDouble() * Extended{kScale} : Scaled(R);
    // Both factors carry the 10,000, so a product is divided by it twice, a sum or difference
    // once. For 0.5 × 1.5, 5000 × 15000 = 75,000,000 gives 0.75; for 0.5 + 1.5, 20000 gives 2.
    const Extended result = Op == toMUL ? l * r / kScale / kScale : Apply(Op, l, r) / kScale;
    Result.SetAsDouble(static_cast<double>(result));
    return;
  }
  // Decimal with an integer or a Decimal, as scaled integers.
  Int128 raw = 0;
  if (Op != toMUL) {
    raw = Apply(Op, Scaled(L), Scaled(R));
  } else if (lt == kTypeDecimal && rt == kTypeDecimal) {
    // The product of two scaled integers has the scale twice, and one is divided away with
    // rounding half to even: 1.5 × 2.5 is 15000 × 25000 / 10000 = 37500, that is 3.75, while
    // 0.0001 × 0.5 is half a unit and becomes 0.
    raw = DivideRounded(Scaled(L) * Scaled(R), kScale);
  } else {
    // Only the Decimal is scaled, so the product already has the right scale and needs no
    // rounding: 1.5 × 3 is 15000 × 3 = 45000, that is 4.5.
    raw = lt == kTypeDecimal ? Scaled(L) * IntegerOf(R) : Scaled(R) * IntegerOf(L);
  }
  Result.SetAsCurrency(Currency::FromRaw(CheckedResult(raw, 4, Result, Named)));
}

// The divisor must not be zero; EvaluateDIV answers that case before calling. Two integers match
// neither Decimal case and reach the last line, so 7 ÷ 2 gives 3.5 and is not truncated.
void TCVLExprEvaluator::NumericDivision(const TCVLValue& L, const TCVLValue& R, TCVLValue& Result,
                                        const TCVLValue& Named) {
  const int32_t lt = L.GetDataType();
  const int32_t rt = R.GetDataType();
  if (lt == kTypeDecimal && (IsIntegerType(rt) || rt == kTypeDecimal)) {
    // Dividing by a Decimal cancels the scale, so the dividend is scaled once more first: 1.5 ÷
    // 2.5 is 15000 × 10000 / 25000 = 6000, that is 0.6. An integer divisor leaves the scale alone:
    // 1.5 ÷ 2 is 15000 / 2 = 7500.
    const Int128 raw = rt == kTypeDecimal ? DivideRounded(Scaled(L) * kScale, Scaled(R))
                                          : DivideRounded(Scaled(L), IntegerOf(R));
    Result.SetAsCurrency(Currency::FromRaw(CheckedResult(raw, 4, Result, Named)));
    return;
  }
  if (IsIntegerType(lt) && rt == kTypeDecimal) {
    // The integer is scaled twice, once to become a Decimal and once for the scale the divisor
    // cancels: 3 ÷ 1.5 is 300,000,000 / 15000 = 20000, that is 2.
    const Int128 raw = DivideRounded(static_cast<Int128>(IntegerOf(L)) * kScale * kScale, Scaled(R));
    Result.SetAsCurrency(Currency::FromRaw(CheckedResult(raw, 4, Result, Named)));
    return;
  }
  Result.SetAsDouble(static_cast<double>(ExtendedOf(L) / ExtendedOf(R)));
}

void TCVLExprEvaluator::EvaluateADD(TCVLExprToken* Token) {
  TCVLValue* L = nullptr;
  TCVLValue* R = nullptr;
  if (!EvaluateArithmeticOperands(Token, L, R)) return;
  TCVLValue& result = *Token->GetValue();
  const int32_t lt = L->GetDataType();
  const int32_t rt = R->GetDataType();
  // The left operand alone selects concatenation; the right one is then read as text or bytes to
  // match.
  if (IsCharacterData(*L)) {
    result.SetAsString(L->GetAsString() + R->GetAsString());
  } else if (IsByteData(*L)) {
    TCVLBytes bytes = L->GetAsBytes();
    const TCVLBytes right = R->GetAsBytes();
    bytes.insert(bytes.end(), right.begin(), right.end());
    result.SetAsBytes(bytes);
  } else if (IsNumber(lt) && IsNumber(rt)) {
    NumericOperation(toADD, *L, *R, result, NamedOperand(Token, *L, *R));
  } else if (IsNumber(lt) && IsInterval(rt)) {
    // The values are swapped so that the interval comes first, but Token still holds its operands
    // in their written order.
    if (!TemporalAddSub(Token, false, *R, *L, result)) result.SetAsNull(true);  // interval + number
  } else if (!TemporalAddSub(Token, false, *L, *R, result)) {
    result.SetAsNull(true);
  }
}

void TCVLExprEvaluator::EvaluateSUB(TCVLExprToken* Token) {
  TCVLValue* L = nullptr;
  TCVLValue* R = nullptr;
  if (!EvaluateArithmeticOperands(Token, L, R)) return;
  TCVLValue& result = *Token->GetValue();
  // Unlike in EvaluateADD, the operands are never swapped, since subtraction depends on their
  // order.
  if (IsNumber(L->GetDataType()) && IsNumber(R->GetDataType()))
    NumericOperation(toSUB, *L, *R, result, NamedOperand(Token, *L, *R));
  else if (!TemporalAddSub(Token, true, *L, *R, result))
    result.SetAsNull(true);
}

// An interval may stand on either side of the number; IntervalScale gets it first and has stored
// the result when it returns true.
void TCVLExprEvaluator::EvaluateMUL(TCVLExprToken* Token) {
  TCVLValue* L = nullptr;
  TCVLValue* R = nullptr;
  if (!EvaluateArithmeticOperands(Token, L, R)) return;
  TCVLValue& result = *Token->GetValue();
  const int32_t lt = L->GetDataType();
  const int32_t rt = R->GetDataType();
  if (IsNumber(lt) && IsNumber(rt))
    NumericOperation(toMUL, *L, *R, result, NamedOperand(Token, *L, *R));
  else if (IsInterval(lt) ? IntervalScale(false, *L, *R, result) : IntervalScale(false, *R, *L, result))
    return;
  else
    result.SetAsNull(true);
}

void TCVLExprEvaluator::EvaluateDIV(TCVLExprToken* Token) {
  TCVLValue* L = nullptr;
  TCVLValue* R = nullptr;
  if (!EvaluateArithmeticOperands(Token, L, R)) return;
  TCVLValue& result = *Token->GetValue();
  const int32_t lt = L->GetDataType();
  const int32_t rt = R->GetDataType();
  // This also covers an interval divided by zero. The type test must come first, because IsZero
  // would read a non-number as an integer.
  if (IsNumber(rt) && IsZero(*R))
    result.SetAsNull(true);  // tested before the dividend is read
  else if (IsNumber(lt) && IsNumber(rt))
    NumericDivision(*L, *R, result, NamedOperand(Token, *L, *R));
  else if (!IntervalScale(true, *L, *R, result))
    result.SetAsNull(true);
}

void TCVLExprEvaluator::EvaluateMOD(TCVLExprToken* Token) {
  TCVLExprToken* left = Token->GetLeftToken();
  TCVLExprToken* right = Token->GetRightToken();
  TCVLValue& L = EvaluateLeft(Token);
  TCVLValue& R = Operand(right);
  TCVLValue& result = *Token->GetValue();
  // AnyNull reads the value objects of the tokens, so both operands must have been evaluated by
  // now.
  if (AnyNull(left) || AnyNull(right)) {
    result.SetAsNull(true);
    return;
  }
  // The remainder of truncating division has the dividend's sign; a divisor
  // of −1 leaves none (and would overflow the machine's division).
  const auto remainder = [](int64_t Dividend, int64_t Divisor) {
    // Callers exclude a zero divisor first. With the dividend's sign kept, −7 MOD 3 is −1 and 7
    // MOD −3 is 1.
    return Divisor == -1 ? 0 : Dividend % Divisor;
  };
  const int32_t lt = L.GetDataType();
  if (IsIntegerType(lt) && IsIntegerType(R.GetDataType())) {
    const int64_t divisor = IntegerOf(R);
    if (divisor == 0)
      result.SetAsNull(true);
    else
      analysis::StoreInteger(result, remainder(IntegerOf(L), divisor));
  } else if (lt == kTypeYearMonthInterval) {
    const int32_t divisor = R.GetAsYearMonthInterval();
    if (divisor == 0)
      result.SetAsNull(true);
    else
      result.SetAsYearMonthInterval(static_cast<int32_t>(remainder(L.GetAsYearMonthInterval(), divisor)));
  } else if (lt == kTypeDayTimeInterval) {
    const int64_t divisor = R.GetAsDayTimeInterval();
    if (divisor == 0)
      result.SetAsNull(true);
    else
      result.SetAsDayTimeInterval(remainder(L.GetAsDayTimeInterval(), divisor));
  } else {
    result.SetAsNull(true);
  }
}

// Each signed type reaches one step further below zero than above, so negating its lowest value is
// the case that overflows; integers, Decimals and intervals are therefore negated in a wider type
// and checked before storing.
void TCVLExprEvaluator::EvaluateNEGATE(TCVLExprToken* Token) {
  TCVLValue& operand = EvaluateLeft(Token);
  TCVLValue& result = *Token->GetValue();
  if (operand.GetNull()) {
    result.SetAsNull(true);
    return;
  }
  switch (operand.GetDataType()) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      analysis::StoreInteger(result,
                             CheckedResult(-static_cast<Int128>(IntegerOf(operand)), 0, result, operand));
      break;
    case kTypeFloat:
      result.SetAsDouble(-operand.GetAsDouble());
      break;
    case kTypeDecimal:
      result.SetAsCurrency(Currency::FromRaw(
          CheckedResult(-static_cast<Int128>(operand.GetAsCurrency().Raw()), 4, result, operand)));
      break;
    case kTypeYearMonthInterval: {
      const int64_t months = -static_cast<int64_t>(operand.GetAsYearMonthInterval());
      // Only the upper bound needs a test: −2,147,483,648 months becomes 2,147,483,648 and is
      // refused, while the highest count becomes −2,147,483,647, which fits.
      if (months > INT32_MAX) result.RangeError(IntToString(months), true, kTypeYearMonthInterval, 0);
      result.SetAsYearMonthInterval(static_cast<int32_t>(months));
      break;
    }
    case kTypeDayTimeInterval:
      result.SetAsDayTimeInterval(Checked64(-static_cast<Int128>(operand.GetAsDayTimeInterval()), result, 0));
      break;
    default:
      result.SetAsNull(true);
      break;
  }
}

}  // namespace cvl
