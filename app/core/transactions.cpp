// Writing many rows in one transaction.
#include "app/core/transactions.h"

#include <exception>

#include "components/cvldatabase.h"

namespace cvl::app {

void InOneTransaction(TCVLDatabase& database, const std::vector<std::u16string>& tables,
                      const std::function<void()>& work) {
  // Whoever started the active transaction also ends it; a failure of work passes through to them.
  if (database.GetInTransaction()) {
    work();
    return;
  }
  database.StartTransaction(tables);
  try {
    work();
  } catch (...) {
    // The failure is kept before Commit is tried, so an exception from Commit, caught below,
    // cannot take its place: the caller gets the one from work.
    const std::exception_ptr failure = std::current_exception();
    try {
      database.Commit();
    } catch (...) {
      database.Rollback();  // a failed commit leaves the transaction active
    }
    std::rethrow_exception(failure);
  }
  try {
    database.Commit();
  } catch (...) {
    database.Rollback();
    throw;
  }
}

void AllOrNothing(TCVLDatabase& database, const std::vector<std::u16string>& tables,
                  const std::function<void()>& work) {
  if (database.GetInTransaction()) {
    work();
    return;
  }
  database.StartTransaction(tables);
  try {
    work();
    database.Commit();
  } catch (...) {
    // Reached from a failing work or a failing Commit; Rollback runs only while a transaction is
    // still active.
    if (database.GetInTransaction()) database.Rollback();
    throw;
  }
}

}  // namespace cvl::app
