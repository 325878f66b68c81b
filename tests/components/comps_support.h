// A session component logged in as the administrator and a database
// component over an in-memory database, in either mode (remote_support.h),
// for the query, script and stored-procedure components.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "components/cvlsession.h"
#include "foundation/cvlerror.h"
#include "remote_support.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"

namespace cvl::test {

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
    Both = std::make_unique<TModeSession>(GetParam());
    Session = &Both->Session();
    Database = &Both->Database();
  }
  void TearDown() override { Both.reset(); }

  /// A component of the fixture's database component in its session.
  template <typename T>
  std::unique_ptr<T> Make() {
    auto component = std::make_unique<T>();
    component->SetSessionName(Session->GetSessionName());
    component->SetDatabaseName(TModeSession::kDatabaseName);
    return component;
  }
  /// Runs SQL in the database through its component; the rows affected.
  int32_t Run(const std::u16string& SQL) { return Database->Execute(SQL); }
  /// The cursors open in the database.
  int32_t OpenCursors() const {
    int32_t count = 0;
    int32_t handle = 0;
    TCVLCursor* cursor = nullptr;
    while (Database->GetHandle()->GetCursors().NextObject(handle, cursor)) ++count;
    return count;
  }

  std::unique_ptr<TModeSession> Both;
  TCVLSession* Session = nullptr;
  TCVLDatabase* Database = nullptr;
};

}  // namespace cvl::test
