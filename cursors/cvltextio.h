// What the text import and export of a cursor share: the owner's services
// that reach beyond the abstract cursor (batched writing, the read lock,
// progress, the name of the table or view in messages), the import and
// export errors, the columns of one transfer and the conversion of values
// to and from their text form under the transfer's options.
//
// Two file formats exist: 0, delimited text with an optional header line of
// column names, and 1, a small XML-like markup (cvltextimport.h,
// cvltextexport.h). Encoding -1 chooses the cursor's character set on
// export and detects it on import; 0 is ANSI text (the engine's 8-bit text,
// UTF-8 bytes), 1 Unicode (UTF-16LE, written after the mark FF FE).
//
// Thread-safety: none; a transfer runs on the thread of the cursor's session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/cvlformat.h"

namespace cvl {

class TCVLColumn;
class TCVLCursor;
class TCVLValue;
struct TCVLTextTransferOptions;

inline constexpr int32_t kTextFormatDelimited = 0;
inline constexpr int32_t kTextFormatMarkup = 1;
inline constexpr int32_t kTextEncodingDefault = -1;
inline constexpr int32_t kTextEncodingANSI = 0;
inline constexpr int32_t kTextEncodingUnicode = 1;
/// Bytes read or written at a time.
inline constexpr int32_t kTextTransferBufferSize = 65536;
inline constexpr int32_t kImportErrorCode = 904;
inline constexpr int32_t kExportErrorCode = 905;
/// The characters a field may hold beyond what its column's length allows,
/// and all that a number, date, time, Boolean or interval field, a column
/// name or a tag may hold.
inline constexpr int32_t kTextFieldSlack = 1024;
/// The characters a BLOB or CLOB field may hold.
inline constexpr int32_t kTextLongFieldLimit = 1073741823;

/// What import and export need of the cursor's owner beyond the abstract
/// cursor. The local cursor implements it over its table manager and
/// session.
class TCVLTextTransferHost {
 public:
  virtual ~TCVLTextTransferHost() = default;
  virtual TCVLCursor& GetTransferCursor() = 0;
  /// The type name ("table", "view") and name of the table or view that
  /// messages name.
  virtual std::u16string GetControllerTypeName() = 0;
  virtual std::u16string GetControllerName() = 0;
  /// Batched writing of imported rows.
  virtual void BeginUpdate() = 0;
  virtual void FlushUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void AbortUpdate() = 0;
  /// Rows written between two FlushUpdate calls (at least 1 is used).
  virtual int32_t GetBatchSize() = 0;
  /// The table's read lock, held for a whole export.
  virtual void LockForRead() = 0;
  virtual void UnlockForRead() = 0;
  /// The session's progress bracket; Progress answers whether to go on.
  virtual void StartProgress() = 0;
  virtual bool Progress(int32_t PercentDone) = 0;
  virtual void EndProgress() = 0;
};

/// Error 904: "Error importing the file <file> into the <type> <name> at
/// line <line> and column <column> (<message>)".
[[noreturn]] void TextImportError(TCVLTextTransferHost& Host, const std::u16string& FileName, int32_t Line,
                                  int32_t Column, const std::u16string& Message);
/// Error 905: "Error exporting the <type> <name> to the file <file> (<message>)".
[[noreturn]] void TextExportError(TCVLTextTransferHost& Host, const std::u16string& FileName,
                                  const std::u16string& Message);

/// One column of a transfer: the cursor's column and the position of its
/// value in a cursor row. An empty slot (no column) skips its field.
struct TCVLTextColumn {
  TCVLColumn* Column = nullptr;
  int32_t ValueIndex = -1;
};

/// The named cursor columns in the given order (an unknown name raises the
/// column list's not-found error); with no names every cursor column that
/// is not hidden, in cursor order.
std::vector<TCVLTextColumn> SetupTextColumns(TCVLCursor& Cursor, const std::vector<std::u16string>& Names);
/// The cursor column of that name (ignoring case); an empty slot when the
/// cursor has none.
TCVLTextColumn FindTextColumn(TCVLCursor& Cursor, const std::u16string& Name);
/// The most characters a field for the column may hold: a BLOB or CLOB
/// kTextLongFieldLimit, a character column its length, a bytes column twice
/// its length, each plus kTextFieldSlack; any other type kTextFieldSlack.
int32_t TextFieldLimit(const TCVLColumn& Column);
/// Whether a value of the column is written between quote characters
/// (character columns and CLOBs).
bool QuotedTextColumn(const TCVLColumn& Column);

/// Values to and from their text form under a transfer's options. An empty
/// date or time format, AM or PM text, Boolean word or decimal character
/// takes the IMPORT and EXPORT statements' default ("yyyy-mm-dd",
/// "hh:mm:ss.zzz", "AM", "PM", "TRUE", "FALSE", "."). A bad format raises
/// error 1400.
class TCVLTextValueConverter {
 public:
  explicit TCVLTextValueConverter(const TCVLTextTransferOptions& Options);

  /// The value's text; empty for NULL.
  std::u16string ToText(const TCVLValue& Value) const;
  /// Stores Text in Value by the value's data type; the failure's message
  /// ("Improperly-formatted ... value" or the conversion error's), empty
  /// when stored.
  std::u16string FromText(TCVLValue& Value, const std::u16string& Text) const;

 private:
  /// FromText without catching the conversion errors.
  std::u16string Store(TCVLValue& Value, const std::u16string& Text) const;

  TCVLDateFormat FDateFormat;
  TCVLTimeFormat FTimeFormat;
  char16_t FDecimalChar;
  std::u16string FTrueStr;
  std::u16string FFalseStr;
};

}  // namespace cvl
