// Parameter values of the prepared-object bases.
#include "storage/cvlprepared.h"

#include "foundation/cvlerror.h"

namespace cvl {

TCVLPreparedObject::~TCVLPreparedObject() = default;

TCVLParamValues& TCVLPreparedObject::GetParamValues() {
  if (!FParamValues) FParamValues = CreateParamValues();
  if (!FParamValues) throw EGeneralException(u"The prepared object made no parameter values");
  return *FParamValues;
}

}  // namespace cvl
