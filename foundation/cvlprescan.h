// The SQL pre-scanner: a light pass over SQL text, ahead of the parser, that
// respects string literals, quoted names and comments. It cuts a script into
// statements, reads the next word or token, turns parameter markers into "?"
// while reporting their names, and classifies a statement by its first
// words. Also the dotted origin names of result columns.
//
// Text is UTF-16; positions count code units from 1 and belong to the caller,
// which the scan advances. Blanks are the code units 0 to 32; word characters
// are those of IsAlphaNumeric (cvlnumtext.h). Comments are "--" to the end of
// the line and "/*" to the next "*/" (not nested). A literal or quoted name
// runs from "'" or a double quote to the next single occurrence of the same
// quote (a doubled quote stays inside). A parameter marker is ":" followed by
// word characters or by a name in double quotes. An unterminated comment,
// literal or quoted name runs to the end of the text. Nothing here raises an
// error of its own. Pure functions; safe from any thread (a ParamFound
// callback runs on the caller's thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cvlsqltype.h"

namespace cvl {

/// Scans SQL from Pos and returns the text that the mode copies; Pos is left
/// after the last code unit consumed (past the end when the text ran out).
///  - Parameter scanning (all three modes False): everything is copied, each
///    named marker is reported to ParamFound (when set) with type 1 and
///    Params and copied as "?"; terminators are copied and do not end it.
///  - StatementMode: copies up to the next Terminator outside literals and
///    comments, which is consumed but not copied; markers stay as written.
///  - KeywordMode: returns the next word; blanks, comments, literals,
///    punctuation, braces and terminators in front of it are dropped.
///  - TokenMode: returns the next word, literal (with its quotes, line breaks
///    inside dropped) or single other character; blanks, comments, braces and
///    terminators in front of it are dropped.
/// A marker without a name copies ":" in every mode; a named marker is copied
/// in every mode and never ends the scan. KeywordMode prevails over
/// TokenMode, and either over StatementMode. Pos below 1 scans from 1; Pos
/// past the end returns an empty text and leaves Pos as it is.
std::u16string ParseSQL(std::u16string_view SQL, int32_t& Pos, TCVLParamValues* Params,
                        const TCVLParamFoundEvent& ParamFound, bool StatementMode, char16_t Terminator,
                        bool KeywordMode, bool TokenMode);

/// The next statement up to Terminator, without it; markers unchanged.
std::u16string NextSQLStatement(std::u16string_view SQL, int32_t& Pos, char16_t Terminator);
/// The next word; empty when none follows.
std::u16string NextSQLKeyword(std::u16string_view SQL, int32_t& Pos);
/// The next word, literal or punctuation character; empty when only blanks,
/// comments and ";" follow.
std::u16string NextSQLToken(std::u16string_view SQL, int32_t& Pos);

/// The statement code of SQL by its first words, compared as SameString
/// does: 0 to 106 are the ordinals of TCVLSQLStatementType, 107 is SCRIPT,
/// 108 CALL; 0 for anything unrecognised.
int32_t SQLStatementType(std::u16string_view SQL);

/// The dotted origin name of a result column. With a database name:
/// database, schema (DefaultSchemaName when SchemaName is empty), table and
/// column; without: the schema unless it is empty or the default one, then
/// table and column. Each part after the first non-empty text is preceded
/// by ".".
std::u16string BuildOrigin(std::u16string_view DatabaseName, std::u16string_view SchemaName,
                           std::u16string_view TableName, std::u16string_view ColumnName,
                           std::u16string_view DefaultSchemaName);

/// Splits Origin at its first four "." into at most four pieces, aligned
/// from the right: column; table and column; schema, table and column;
/// database, schema, table and column. Names not given are cleared; text
/// after a fourth "." is ignored.
void ParseOrigin(std::u16string_view Origin, std::u16string& DatabaseName, std::u16string& SchemaName,
                 std::u16string& TableName, std::u16string& ColumnName);

}  // namespace cvl
