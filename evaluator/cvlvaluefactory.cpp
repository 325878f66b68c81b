#include "evaluator/cvlvaluefactory.h"

namespace cvl {

TCVLTableReferenceValue::~TCVLTableReferenceValue() = default;

TCVLQueryReferenceValue::~TCVLQueryReferenceValue() = default;

TCVLValueFactory::~TCVLValueFactory() = default;

}  // namespace cvl
