/*
 * Builds an engine manager that makes local evaluators: both constructors install the same factory
 * once the base class is constructed, so a further constructor has to make the call too.
 */
#include "evaluator/cvllocalengine.h"

#include "evaluator/cvllocaleval.h"
#include "foundation/cvlenv.h"
#include "storage/cvlfilesystem.h"

namespace cvl {

TCVLLocalEngineManager::TCVLLocalEngineManager() {
  SetEvaluatorFactory(LocalEvaluatorFactory());
}

TCVLLocalEngineManager::TCVLLocalEngineManager(std::unique_ptr<TCVLEnvironment> Environment,
                                               std::unique_ptr<TCVLFileSystem> FileSystem)
    : TCVLEngineManager(std::move(Environment), std::move(FileSystem)) {
  SetEvaluatorFactory(LocalEvaluatorFactory());
}

TCVLLocalEngineManager::~TCVLLocalEngineManager() = default;

}  // namespace cvl
