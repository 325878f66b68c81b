// The part the prepared-object bases share: the parameter values of a
// prepared statement, procedure call or script, made on first use by the
// implementation's CreateParamValues (a constructor cannot ask its
// descendant) and freed with the object, and the wishes for progress, status
// and log messages that the caller sets before running it.
//
// Thread-safety: none; a prepared object belongs to one session.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/cvlcommon.h"
#include "foundation/cvlparam.h"

namespace cvl {

/// Parameter values and message wishes of a prepared object.
class TCVLPreparedObject : public TCVLHandleObject {
 public:
  ~TCVLPreparedObject() override;

  /// The implementation's parameter list (made once, on the first call).
  virtual std::unique_ptr<TCVLParamValues> CreateParamValues() = 0;
  /// The parameter values, made by CreateParamValues on the first call.
  TCVLParamValues& GetParamValues();

  bool GetWantProgress() const noexcept { return FWantProgress; }
  void SetWantProgress(bool Value) noexcept { FWantProgress = Value; }
  bool GetWantStatusMessages() const noexcept { return FWantStatusMessages; }
  void SetWantStatusMessages(bool Value) noexcept { FWantStatusMessages = Value; }
  bool GetWantLogMessages() const noexcept { return FWantLogMessages; }
  void SetWantLogMessages(bool Value) noexcept { FWantLogMessages = Value; }

 private:
  std::unique_ptr<TCVLParamValues> FParamValues;
  bool FWantProgress = false;
  bool FWantStatusMessages = false;
  bool FWantLogMessages = false;
};

}  // namespace cvl
