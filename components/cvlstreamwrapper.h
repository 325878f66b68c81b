// An engine stream over a framework stream (not owned), so that engine
// operations (cursor stream load and save, store file transfers) work on
// any framework stream. Each operation forwards and answers what the
// framework stream answers.
#pragma once

#include <cstdint>

#include "components/framework/dbstream.h"
#include "foundation/cvlstreambase.h"

namespace cvl {

class TCVLStreamWrapper : public TCVLStream {
 public:
  explicit TCVLStreamWrapper(db::TStream& SourceStream) : FStream(&SourceStream) {}

  int64_t GetPosition() const override;
  void SetPosition(int64_t Value) override;
  int64_t GetSize() const override;
  void SetSize(int64_t Value) override;
  int64_t Seek(int64_t Offset, TCVLStreamOrigin Origin) override;
  int32_t Read(TCVLBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const TCVLBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

 private:
  db::TStream* FStream;
};

}  // namespace cvl
