// The check that the cursor-batch fuzzer and the client/server regression
// test run on one input: the part of a cursor reply that a remote cursor
// reads (client_server/cvlcursorwire.h): the cursor-state block, then the
// row batch whose entries are rows of a cursor whose columns cover every
// layout of a row buffer (fuzz/row_check.h).
//
// An input is an option byte (bit 0: the Unicode character set, else ANSI),
// then the reply's bytes. A block refused with error 1011 is a normal
// outcome. A read batch must leave its rows at the current entry's offset
// and hold whole entries; every entry's row number and row are then read as
// the cursor reads them (the plain row form; a row refused with 1011 is a
// refusal) and every value of a loaded row is readable. Anything else is a
// failure, described in readable form.
//
// Header-only so that the fuzzer and the test binary share it; MakeCursorReply
// writes the valid replies the seeds are made of.
// Thread-safety: each call uses its own objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client_server/cvlcursorwire.h"
#include "foundation/cvlstream.h"
#include "fuzz/row_check.h"

namespace cvl::storagecheck {

/// A reply with State and Rows rows of the check's cursor (each value set
/// from its row's number), forward or Backward.
inline std::string MakeCursorReply(int32_t CharacterSet, int32_t Rows, bool Backward,
                                   const TCVLCursorStateBlock& State) {
  TRowCheckCursor cursor(CharacterSet);
  TCVLMemoryStream rows(CharacterSet);
  auto row = cursor.CreateRow(false);
  for (int32_t number = 1; number <= Rows; ++number) {
    row->Initialize();
    row->SetNumber(number);
    TCVLCursorRowValues& values = row->GetValues();
    values.GetRowValue(1).SetAsInteger(number * 10);
    values.GetRowValue(2).SetAsString(u"row " + std::u16string(1, static_cast<char16_t>(u'0' + number % 10)));
    values.GetRowValue(8).SetAsDouble(number / 4.0);
    rows.WriteInteger(number);
    row->Save(rows);
  }
  TCVLMemoryStream reply(CharacterSet);
  reply.WriteByte(static_cast<uint8_t>(CharacterSet));
  SaveCursorStateBlock(reply, State);
  reply.WriteBoolean(!Backward && Rows > 0);
  reply.WriteBoolean(Backward && Rows > 0);
  const auto length = static_cast<int32_t>(rows.GetSize());
  reply.WriteInteger(length);
  if (length > 0) reply.Write(rows.GetMemory(), length);
  reply.WriteInteger(Backward && Rows > 0 ? length - (4 + cursor.GetColumns().GetRowsetRowSize()) : 0);
  return std::string(reinterpret_cast<const char*>(reply.GetMemory()), static_cast<size_t>(reply.GetSize()));
}

inline TResult CheckCursorReply(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const int32_t characterSet = static_cast<uint8_t>(Input[0]) & 1;
  return Guarded(
      [&]() -> TResult {
        TRowCheckCursor cursor(characterSet);
        TCVLMemoryStream stream(characterSet);
        if (Input.size() > 1) stream.Write(Input.data() + 1, static_cast<int32_t>(Input.size() - 1));
        stream.SetPosition(0);
        const TCVLCursorStateBlock state = LoadCursorStateBlock(stream);
        if (state.ActiveIndex < -1 || state.RowCount < 0 || state.TotalRowCount < 0)
          return Failure("the state block kept a negative index or count");
        const int32_t entry = 4 + cursor.GetColumns().GetRowsetRowSize();
        TCVLMemoryStream rows(characterSet);
        const TCVLRowBatch batch = LoadRowBatch(stream, entry, rows);
        if (rows.GetSize() % entry != 0) return Failure("the rows are no whole number of entries");
        if (rows.GetPosition() != batch.Offset) return Failure("the rows do not stand at the current entry");
        if (batch.Offset < 0 || (rows.GetSize() > 0 && batch.Offset > rows.GetSize() - entry))
          return Failure("the current entry lies outside the rows");
        rows.SetPosition(0);
        auto row = cursor.CreateRow(false);
        while (rows.GetAvailable() > 0) {
          if (rows.GetAvailable() < entry) return Failure("an entry is cut short");
          rows.ReadInteger();
          const int64_t start = rows.GetPosition();
          row->Load(rows);
          if (rows.GetPosition() != start + entry - 4) return Failure("a row did not take its entry's bytes");
          ReadRow(*row);
        }
        return {};
      },
      1011);
}

}  // namespace cvl::storagecheck
