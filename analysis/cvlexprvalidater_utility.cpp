// The utility statements: backups and updates, comparing and migrating
// databases, importing and exporting tables, server sessions, RESET and
// ENABLE. Each checks the clauses that must be literals.
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// RESET's object kind for session statistics.
constexpr int32_t kResetSessionStatistics = 18;

}  // namespace

void TCVLExprValidater::ValidateBACKUPDB(TCVLExprToken* Statement) {
  CheckLiteral(ArgumentOf(Statement, kBackupDescription), &TCVLExprValidater::CheckStringTypes);
  CheckLiteral(ArgumentOf(Statement, kBackupCompression), &TCVLExprValidater::CheckIntegerTypes);
}

void TCVLExprValidater::ValidateSAVEDBUPDATES(TCVLExprToken* Statement) {
  CheckLiteral(ArgumentOf(Statement, kSaveUpdatesDescription), &TCVLExprValidater::CheckStringTypes);
  CheckLiteral(ArgumentOf(Statement, kSaveUpdatesCompression), &TCVLExprValidater::CheckIntegerTypes);
}

void TCVLExprValidater::ValidateCOMPAREDB(TCVLExprToken* Statement) {
  CheckNonEmptyLiteral(ArgumentOf(Statement, kCompareStatementTerm),
                       u"the statement termination character cannot be empty");
}

// The migrator's parameters are constants of any type.
void TCVLExprValidater::ValidateMIGRATEDB(TCVLExprToken* Statement) {
  const TCVLExprToken* parameters = ArgumentOf(Statement, kMigrateParameters);
  for (int32_t i = 0; parameters != nullptr && i < parameters->GetNumArguments(); ++i) {
    const TCVLExprToken* pair = parameters->GetArgumentTokens(i);
    TCVLExprToken* value = pair != nullptr ? pair->GetRightToken() : nullptr;
    if (value == nullptr) continue;
    CheckTokenType(value, {ttCONST});
    ValidateNextToken(value);
  }
}

void TCVLExprValidater::ValidateIMPORTEXPORTTABLE(TCVLExprToken* Statement) {
  using V = TCVLExprValidater;
  CheckNonEmptyLiteral(ArgumentOf(Statement, kTransferDelimiter), u"the delimiter character cannot be empty");
  CheckNonEmptyLiteral(ArgumentOf(Statement, kTransferQuote), u"the quote character cannot be empty");
  // The formats follow CAST's order from their own first slot.
  const auto format = [Statement](int32_t Slot) {
    return ArgumentOf(Statement, kTransferFirstFormat + Slot - kCastDateFormat);
  };
  CheckLiteral(format(kCastDateFormat), &V::CheckStringTypes);
  if (TCVLExprToken* timeFormat = format(kCastTimeFormat)) {
    CheckLiteral(timeFormat, &V::CheckStringTypes);
    // AM and PM are the format's last two slots.
    const int32_t count = timeFormat->GetNumArguments();
    if (count >= 2) {
      CheckLiteral(timeFormat->GetArgumentTokens(count - 2), &V::CheckStringTypes);
      CheckLiteral(timeFormat->GetArgumentTokens(count - 1), &V::CheckStringTypes);
    }
  }
  CheckNonEmptyLiteral(format(kCastDecimalChar), u"the decimal character cannot be empty");
  const TCVLExprToken* booleans = format(kCastBooleanLiterals);
  CheckLiteral(ArgumentOf(booleans, kBooleanTrueText), &V::CheckStringTypes);
  CheckLiteral(ArgumentOf(booleans, kBooleanFalseText), &V::CheckStringTypes);
  if (TCVLExprToken* maxRows = ArgumentOf(Statement, kTransferMaxRows)) {
    CheckTokenType(maxRows, {ttCONST, ttUNARY});
    if (maxRows->GetTokenType() == ttUNARY) CheckTokenType(maxRows->GetLeftToken(), {ttCONST});
    ValidateNextToken(maxRows);
    CheckIntegerTypes(maxRows);
  }
}

void TCVLExprValidater::ValidateRESET(TCVLExprToken* Statement) {
  if (Statement->GetTokenID() == kResetSessionStatistics)
    CheckLiteral(ArgumentOf(Statement, kResetValue), &TCVLExprValidater::CheckIntegerTypes);
}

void TCVLExprValidater::ValidateSESSION(TCVLExprToken* Statement) {
  CheckLiteral(ArgumentOf(Statement, kSessionValue), &TCVLExprValidater::CheckIntegerTypes, true, Statement);
}

// Only the limits of statement logging are checked; ENABLE TRIGGER, JOB,
// DEFAULTS and GENERATED name objects.
void TCVLExprValidater::ValidateENABLE(TCVLExprToken* Statement) {
  if (Statement->GetTokenID() != kKindStatementLogging) return;
  for (int32_t slot : {kLoggingMinimumExecution, kLoggingMaximumLogged}) {
    TCVLExprToken* limit = ArgumentOf(Statement, slot);
    if (limit == nullptr) continue;
    ValidateNextToken(limit);
    CheckTokenType(limit, {ttCONST});
    CheckIntegerTypes(limit);
  }
}

}  // namespace cvl
