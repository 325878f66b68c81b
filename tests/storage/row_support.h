// Helpers of the row tests: a column list laid out as a table's, and row
// values over a buffer of their own whose BLOB chains live in a map and
// whose computed columns double an integer column.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "config/cvlcolumns.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "storage/cvlrow.h"

namespace cvl::test {

/// A column list without a catalog, in the character set given.
inline std::unique_ptr<TCVLColumns> MakeColumns(int32_t CharacterSet) {
  auto columns = std::make_unique<TCVLColumns>(nullptr, nullptr);
  columns->SetCatalogCharacterSet(CharacterSet);
  return columns;
}

/// Gives every column an identifier (its position + 1) and lays out the row.
inline void LayOut(TCVLColumns& Columns) {
  for (int32_t i = 0; i < Columns.GetCount(); ++i) Columns.GetColumn(i)->SetID(i + 1);
  Columns.SetupColumnInformation();
}

/// BLOB chains in memory: block number -> stored bytes.
struct TBlobStore {
  std::map<int32_t, TCVLBytes> Chains;
  int32_t NextBlock = 1;
  int32_t Reads = 0;
  int32_t Writes = 0;
  std::vector<int32_t> Versions;  // the row version of each read and write
};

/// Row values over a buffer of the column list's row size. ComputedSource
/// is the position of the integer column that computed columns double.
class TTestRowValues : public TCVLRowValues {
 public:
  TTestRowValues(int32_t CharacterSet, TCVLColumns& Columns, bool CreateComputed, TBlobStore* Blobs = nullptr)
      : TCVLRowValues(CharacterSet, Columns, CreateComputed), Buffer(CharacterSet), FBlobs(Blobs) {
    Buffer.SetSize(Columns.GetRowsetRowSize());
    SetBufferStream(&Buffer);
    Clear();
  }

  void ReadBlobStream(int32_t BlockNumber, TCVLMemoryStream& Stream, bool) override {
    ++FBlobs->Reads;
    const TCVLBytes& bytes = FBlobs->Chains.at(BlockNumber);
    Stream.SetSize(static_cast<int64_t>(bytes.size()));
    Stream.SetPosition(0);
    if (!bytes.empty()) Stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& Stream, int32_t,
                       int32_t& StoredSize) override {
    ++FBlobs->Writes;
    FBlobs->Versions.push_back(RowVersion);
    if (BlockNumber == 0) BlockNumber = FBlobs->NextBlock++;
    FBlobs->Chains[BlockNumber] = TCVLBytes(Stream.GetMemory(), Stream.GetMemory() + Stream.GetSize());
    StoredSize = static_cast<int32_t>(Stream.GetSize());
  }
  void Evaluate(TCVLExprToken*, TCVLValue& Target) override {
    ++Evaluations;
    const TCVLValue& source = *GetItem(ComputedSource);
    if (source.GetNull())
      Target.SetAsNull(true);
    else
      Target.SetAsInteger(source.GetAsInteger() * 2);
  }

  TCVLMemoryStream Buffer;
  int32_t ComputedSource = 0;
  int32_t Evaluations = 0;

 private:
  TBlobStore* FBlobs;
};

/// The bytes of a stream.
inline std::vector<uint8_t> Bytes(const TCVLMemoryStream& Stream) {
  return std::vector<uint8_t>(Stream.GetMemory(), Stream.GetMemory() + Stream.GetSize());
}

}  // namespace cvl::test
