// The process's engine with its configuration in memory, a session
// component "Comps" logged in as the administrator, the in-memory database
// "Sales" and a database component over it, for the query, script and
// stored-procedure components. The session connects in one of the modes
// (local for now).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"
#include "config/cvlconfigroot.h"
#include "foundation/cvlerror.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"

namespace cvl::test {

enum class TSessionMode { kLocal };

inline std::string ModeName(const ::testing::TestParamInfo<TSessionMode>& Info) {
  switch (Info.param) {
    case TSessionMode::kLocal:
      return "Local";
  }
  return "Unknown";
}

/// The message an action raised (empty when none).
template <typename F>
std::u16string RaisedMessage(F&& Action) {
  try {
    Action();
  } catch (const Exception& E) {
    return E.GetMessage();
  }
  return {};
}

class TComponentsTest : public ::testing::TestWithParam<TSessionMode> {
 protected:
  void SetUp() override {
    Engine().SetActive(false);
    Engine().SetConfigMemory(true);
    Session = std::make_unique<TCVLSession>();
    Session->SetSessionName(u"Comps");
    Session->SetLoginUser(u"Administrator");
    Session->SetLoginPassword(TCVLSecuritySettings{}.AdminPassword);
    Session->Open();
    Session->Execute(u"CREATE DATABASE \"Sales\" IN MEMORY");
    Database = std::make_unique<TCVLDatabase>(Session.get());
    Database->SetDatabaseName(u"Sales");
    Database->SetDatabase(u"Sales");
    Database->Open();
  }
  void TearDown() override {
    Database.reset();
    Session.reset();
    Engine().SetActive(false);
  }
  static TCVLEngineInstance& Engine() { return DefaultEngine().Instance(); }

  /// A component of the database "Sales" in the session "Comps".
  template <typename T>
  std::unique_ptr<T> Make() {
    auto component = std::make_unique<T>();
    component->SetSessionName(u"Comps");
    component->SetDatabaseName(u"Sales");
    return component;
  }
  /// Runs SQL in "Sales"; the rows affected.
  int32_t Run(const std::u16string& SQL) { return Database->Execute(SQL); }
  /// The cursors open in "Sales".
  int32_t OpenCursors() const {
    int32_t count = 0;
    int32_t handle = 0;
    TCVLCursor* cursor = nullptr;
    while (Database->GetHandle()->GetCursors().NextObject(handle, cursor)) ++count;
    return count;
  }

  std::unique_ptr<TCVLSession> Session;
  std::unique_ptr<TCVLDatabase> Database;
};

}  // namespace cvl::test
