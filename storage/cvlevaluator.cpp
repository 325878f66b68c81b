// The plain evaluator's operations that do more than nothing.
#include "storage/cvlevaluator.h"

#include "config/cvljobs.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"

namespace cvl {

void TCVLLocalEvaluator::RunJob(TCVLEvaluatorContext&, TCVLJob& Job) {
  throw ECVLException(
      402, FormatString(u"The %s %s cannot be run by this session", {Job.GetTypeName(), Job.GetName()}));
}

}  // namespace cvl
