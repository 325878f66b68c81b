// The local engine: the engine manager whose local sessions run their
// statements, triggers, constraints, generated columns and jobs through the
// local evaluator. Whatever makes an engine for local sessions (the
// components, the server, tools) makes this one, so that no session falls
// back to the plain evaluator of the layers below, which runs nothing.
//
// Thread-safety: that of the engine manager.
#pragma once

#include <memory>

#include "storage/cvlenginemgr.h"

namespace cvl {

class TCVLLocalEngineManager : public TCVLEngineManager {
 public:
  /// As the engine manager's constructors, with LocalEvaluatorFactory()
  /// installed as the engine's evaluator factory.
  TCVLLocalEngineManager();
  explicit TCVLLocalEngineManager(std::unique_ptr<TCVLEnvironment> Environment,
                                  std::unique_ptr<TCVLFileSystem> FileSystem = nullptr);
  ~TCVLLocalEngineManager() override;
};

}  // namespace cvl
