// The procedure manager base: one prepared procedure call of a session, with
// its parameters. The local and remote engines implement it.
//
// Thread-safety: none; a prepared call belongs to one session.
#pragma once

#include <cstdint>

#include "storage/cvlprepared.h"

namespace cvl {

class TCVLCursor;

/// A prepared procedure call.
class TCVLProcedureManager : public TCVLPreparedObject {
 public:
  virtual uint32_t GetElapsedTime() = 0;
  /// The procedure's result cursor, or null.
  virtual TCVLCursor* Execute() = 0;
};

}  // namespace cvl
