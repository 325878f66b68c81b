/*
 * Turns the rows of a cursor into delimited text or markup and sends them to a stream. ExportTo
 * builds one TExportRun per call; its constructor settles the columns and the encoding, and Run
 * then writes the mark, the start, the rows and the end in that order. Rows are read one after
 * another into the shared FRow, converted by FConverter and collected in the writer's buffer,
 * which goes out in pieces. The mark bypasses that buffer, so it has to be written before the
 * first flush.
 */
#include "cursors/cvltextexport.h"

#include <algorithm>
#include <memory>

#include "config/cvlcolumns.h"
#include "cursors/cvltextio.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstreambase.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "storage/cvlcursor.h"

namespace cvl {

namespace {

constexpr uint8_t kUnicodeMark[2] = {0xFF, 0xFE};

/// The text waiting to be written and its encoding.
class TTextWriter {
 public:
  TTextWriter(TCVLStream& Stream, bool Unicode, TCVLTextTransferHost& Host, const std::u16string& FileName)
      : FStream(Stream), FUnicode(Unicode), FHost(Host), FFileName(FileName) {}

  void WriteMark() { Write(kUnicodeMark, 2); }
  void Append(std::u16string_view Text) { FBuffer.append(Text); }
  /// Text between quote characters, each one inside it doubled (as
  /// QuotedString makes it), straight into the buffer.
  void AppendQuoted(std::u16string_view Text, char16_t Quote) {
    // The text a"b with the quote character " comes out as "a""b", which ReadQuoted folds back to
    // a"b on import.
    FBuffer.push_back(Quote);
    for (const char16_t c : Text) {
      if (c == Quote) FBuffer.push_back(Quote);
      FBuffer.push_back(c);
    }
    FBuffer.push_back(Quote);
  }
  void AppendLine(std::u16string_view Text) {
    FBuffer.append(Text);
    FBuffer.append(u"\r\n");
  }
  /// Writes the buffer out once it holds a piece's worth of bytes.
  void FlushWhenFull() {
    // The size is compared in bytes: two per UTF-16 unit, while one per unit is an estimate for
    // ANSI, whose real length is known only after the mapping. WriteRows calls this between rows,
    // so a piece ends at a line end and no surrogate pair is split over two conversions.
    if (FBuffer.size() * (FUnicode ? 2 : 1) >= static_cast<size_t>(kTextTransferBufferSize)) Flush();
  }
  void Flush() {
    if (FUnicode) {
      std::vector<uint8_t> bytes(FBuffer.size() * 2);
      EncodeUTF16LE(bytes.data(), FBuffer);
      Write(bytes.data(), bytes.size());
    } else {
      const std::string bytes = Environment().MapStringToAnsi(FBuffer, 0);
      Write(bytes.data(), bytes.size());
    }
    FBuffer.clear();
  }

 private:
  void Write(const void* Bytes, size_t Count) {
    if (Count == 0) return;
    if (FStream.Write(Bytes, static_cast<int32_t>(Count)) != static_cast<int32_t>(Count))
      TextExportError(FHost, FFileName, u"Error writing to the file");
  }

  TCVLStream& FStream;
  bool FUnicode;
  TCVLTextTransferHost& FHost;
  // Refers to the exporter's own string, so a writer must not outlive the exporter.
  const std::u16string& FFileName;
  std::u16string FBuffer;
};

/// One export: the columns, the conversion and the writer.
class TExportRun {
 public:
  TExportRun(TCVLTextTransferHost& Host, TCVLStream& Stream, const std::u16string& FileName,
             const std::vector<std::u16string>& Columns, const TCVLTextTransferOptions& Options)
      : FHost(Host),
        FCursor(Host.GetTransferCursor()),
        FOptions(Options),
        FColumns(SetupTextColumns(FCursor, Columns)),
        FConverter(Options),
        FWriter(Stream, Unicode(FCursor, Options), Host, FileName),
        FRow(FCursor.CreateRow(true)) {}

  bool Run() {
    FHost.StartProgress();
    bool stopped = false;
    {
      // Scope exits run in reverse order: the read lock, taken later, is released before
      // EndProgress, also when a write raises an error.
      TCVLScopeExit endProgressOnExit([&] { FHost.EndProgress(); });
      if (Unicode(FCursor, FOptions)) FWriter.WriteMark();
      WriteStart();
      FHost.LockForRead();
      TCVLScopeExit unlockForReadOnExit([&] { FHost.UnlockForRead(); });
      stopped = !WriteRows();
      // Reached after a stop by the progress callback too, so the markup is closed and the rows
      // still in the buffer are written.
      if (Markup()) FWriter.AppendLine(u"</table>");
      FWriter.Flush();
    }
    return !stopped;
  }

 private:
  // Static, so the constructor can call it while the members are still being set up. The default
  // encoding follows the cursor's character set.
  static bool Unicode(TCVLCursor& Cursor, const TCVLTextTransferOptions& Options) {
    if (Options.Encoding == kTextEncodingDefault) return Cursor.GetCharacterSet() == kTextEncodingUnicode;
    return Options.Encoding == kTextEncodingUnicode;
  }
  bool Markup() const { return FOptions.Format == kTextFormatMarkup; }
  /// Text with the quote character around it when one is given.
  std::u16string Quoted(const std::u16string& Text) const {
    return FOptions.QuoteChar != 0 ? QuotedString(Text, FOptions.QuoteChar) : Text;
  }

  void WriteStart() {
    if (Markup()) {
      FWriter.AppendLine(u"<table>");
      if (!FOptions.Headers) return;
      FWriter.AppendLine(u"<columns>");
      for (const TCVLTextColumn& slot : FColumns)
        FWriter.AppendLine(u"<column>" + Quoted(EscapeXMLString(slot.Column->GetName())) + u"</column>");
      FWriter.AppendLine(u"</columns>");
      return;
    }
    if (!FOptions.Headers) return;
    std::u16string line;
    for (size_t i = 0; i < FColumns.size(); ++i) {
      if (i > 0 && FOptions.DelimiterChar != 0) line.push_back(FOptions.DelimiterChar);
      // Names are quoted whatever the column's type; for values QuotedTextColumn decides.
      line += Quoted(FColumns[i].Column->GetName());
    }
    FWriter.AppendLine(line);
  }

  /// The value's text as the file holds it.
  std::u16string FieldText(const TCVLTextColumn& Slot) const {
    const TCVLValue& value = *FRow->GetValues().GetItem(Slot.ValueIndex);
    std::u16string text = FConverter.ToText(value);
    if (Markup()) text = EscapeXMLString(text);
    // Quoting comes after escaping, so the enclosing quote characters themselves go out unescaped.
    if (!value.GetNull() && QuotedTextColumn(*Slot.Column)) text = Quoted(text);
    return text;
  }

  /// The value's text as the delimited file holds it, quoted in the writer's
  /// buffer itself (no copy of the field).
  void AppendDelimitedField(const TCVLTextColumn& Slot) {
    const TCVLValue& value = *FRow->GetValues().GetItem(Slot.ValueIndex);
    const std::u16string text = FConverter.ToText(value);
    // NULL is left unquoted on purpose: an empty character value becomes two quote characters and
    // NULL becomes nothing, and StoreField tells them apart by that on import.
    if (FOptions.QuoteChar != 0 && !value.GetNull() && QuotedTextColumn(*Slot.Column))
      FWriter.AppendQuoted(text, FOptions.QuoteChar);
    else
      FWriter.Append(text);
  }

  void WriteRow() {
    if (Markup()) {
      FWriter.AppendLine(u"<row>");
      for (const TCVLTextColumn& slot : FColumns) {
        const std::u16string& name = slot.Column->GetName();
        FWriter.AppendLine(u"<" + name + u">" + FieldText(slot) + u"</" + name + u">");
      }
      FWriter.AppendLine(u"</row>");
      return;
    }
    for (size_t i = 0; i < FColumns.size(); ++i) {
      if (i > 0 && FOptions.DelimiterChar != 0) FWriter.Append({&FOptions.DelimiterChar, 1});
      AppendDelimitedField(FColumns[i]);
    }
    FWriter.AppendLine(u"");
  }

  /// False when the progress callback stopped the export.
  bool WriteRows() {
    // Zero is a real limit: no row is written, though the start and end of the file still are.
    const bool limited = FOptions.MaxRows >= 0;
    const int32_t toExport = limited ? FOptions.MaxRows : FCursor.GetRowCount();
    int32_t count = 0;
    FCursor.First();
    while (!FCursor.GetEOF() && !(limited && count >= toExport)) {
      FCursor.GetCurrentRow(*FRow, false);
      // Rows passed over here do not raise count, so they neither use up MaxRows nor cause a
      // progress call.
      if (FRow->GetStatus() != 1) {
        WriteRow();
        FWriter.FlushWhenFull();
        ++count;
        // Dividing as a double avoids the overflow that count * 100 could cause: 50 of 200 rows
        // gives 0.25, then 25. The cap holds if count passes toExport, and the test for zero
        // avoids a division by it.
        const int32_t percent =
            toExport > 0 ? std::min(100, static_cast<int32_t>(count / static_cast<double>(toExport) * 100.0))
                         : 100;
        if (!FHost.Progress(percent)) return false;
      }
      FCursor.Next();
    }
    return true;
  }

  TCVLTextTransferHost& FHost;
  // Must stay declared before FColumns and FWriter: members are initialised in declaration order
  // and both initialisers read the cursor.
  TCVLCursor& FCursor;
  const TCVLTextTransferOptions& FOptions;
  std::vector<TCVLTextColumn> FColumns;
  TCVLTextValueConverter FConverter;
  TTextWriter FWriter;
  std::unique_ptr<TCVLCursorRow> FRow;
};

}  // namespace

TCVLTextExporter::TCVLTextExporter(TCVLTextTransferHost& Host, const std::u16string& FileName)
    : FHost(&Host), FFileName(FileName) {}

bool TCVLTextExporter::ExportTo(TCVLStream& Stream, const std::vector<std::u16string>& ColumnsToExport,
                                const TCVLTextTransferOptions& Options) {
  TExportRun run(*FHost, Stream, FFileName, ColumnsToExport, Options);
  return run.Run();
}

}  // namespace cvl
