/*
 * Drives one routine through paired steps: opening compiles it and closing undoes that, while
 * initializing and resetting hand the tokens of a SQL body to the evaluator. Those tokens come
 * from the routine's definition, so initializing belongs after the open and resetting before the
 * close. An external routine passes through both token steps untouched.
 */
#include "tables/cvlroutinemgr.h"

#include <exception>
#include <functional>

#include "config/cvlroutines.h"
#include "tables/internal/cvlmanagerguards.h"

namespace cvl {

using tables_detail::TCVLContextGuard;
using tables_detail::TCVLSystemUserGuard;

namespace {

// The function code of a failure logged while closing.
constexpr int32_t kNoFunction = 0;

}  // namespace

TCVLRoutineManager::TCVLRoutineManager(TCVLTableDatabase* OwnerDatabaseManager, TCVLRoutine* RoutineToManage)
    : TCVLSchemaObjectManager(OwnerDatabaseManager, RoutineToManage),
      FTableDatabase(OwnerDatabaseManager),
      FRoutine(RoutineToManage) {}

TCVLRoutineManager::~TCVLRoutineManager() = default;

void TCVLRoutineManager::InternalOpen() {
  // Declared first so that it covers both the compile and the module load, and ends on an
  // exception too.
  TCVLSystemUserGuard system(*FTableDatabase);
  FRoutine->Compile();
  if (FRoutine->GetImplementationType() == kRoutineExternal) FRoutine->OpenModule();
}

void TCVLRoutineManager::InternalInitialize() {
  TCVLSystemUserGuard system(*FTableDatabase);
  if (FRoutine->GetImplementationType() != kRoutineSQL) return;
  TCVLContextGuard context(*this);
  GetEvaluator().InitializeTokens(FRoutine->GetDefinition().GetTokens());
}

// Unlike InternalInitialize, this does not switch to the System user; it only enters the manager's
// context.
void TCVLRoutineManager::InternalReset() {
  if (FRoutine->GetImplementationType() != kRoutineSQL) return;
  TCVLContextGuard context(*this);
  GetEvaluator().ResetTokens(FRoutine->GetDefinition().GetTokens());
}

// Each step is tried on its own, so that a module that cannot be unloaded
// still lets the definition go.
void TCVLRoutineManager::InternalClose() {
  auto logged = [this](const std::function<void()>& Step) {
    try {
      Step();
    } catch (const std::exception& E) {
      FTableDatabase->HandleException(E, kNoFunction);
    }
  };
  // Undoes InternalOpen in reverse order: the module goes before the definition.
  if (FRoutine->GetImplementationType() == kRoutineExternal) logged([this] { FRoutine->CloseModule(); });
  logged([this] { FRoutine->Decompile(); });
}

}  // namespace cvl
