#include "evaluator/cvlvaluefactory.h"

namespace cvl {

TCVLTableReferenceValue::~TCVLTableReferenceValue() = default;

TCVLValueFactory::~TCVLValueFactory() = default;

}  // namespace cvl
