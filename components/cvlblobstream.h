// Two adapters between the framework's streams and the engine's.
//
// TCVLBlobStream is the stream a TCVLDataSet hands out for a BLOB field of
// its active record buffer: it reads and writes the BLOB content of the
// field's value in the buffer's cursor row. Opened for writing it empties
// the value first; opened for reading it refuses writes with the framework's
// read-only field message. Without a record buffer every operation answers
// 0 and changes nothing.
#pragma once

#include <cstdint>

#include "components/framework/dbfields.h"
#include "components/framework/dbstream.h"

namespace cvl::db {
class TRecordData;
}

namespace cvl {

class TCVLDataSet;
class TCVLRowValue;

class TCVLBlobStream : public db::TStream {
 public:
  /// Field must belong to a TCVLDataSet. Mode other than read needs a
  /// dataset in edit, insert or set-key state and a writable field (unless
  /// the field was already modified); an engine failure while the value is
  /// prepared raises ECVLError (the engine's abort leaves an empty stream).
  TCVLBlobStream(db::TField& Field, db::TBlobStreamMode Mode);
  /// Marks the field modified after a write, releases the loaded content
  /// of an unmodified value, and raises the field-change event after a
  /// change (an error there goes to the dataset's exception handling).
  ~TCVLBlobStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, db::TSeekOrigin Origin) override;
  int64_t Size() override;
  /// Resizes without the read-only check (as a framework stream may).
  void SetSize(int64_t NewSize) override;
  /// Cuts the content at the position.
  void Truncate();

 private:
  void CheckCanModify() const;

  db::TField* FField;
  TCVLDataSet* FDataSet;
  db::TRecordData* FBuffer = nullptr;
  int32_t FFieldNo;
  db::TBlobStreamMode FCreateMode;
  bool FModified = false;
  TCVLRowValue* FRowValue = nullptr;
};

}  // namespace cvl
