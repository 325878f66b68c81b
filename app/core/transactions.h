// Writing many rows in one transaction: each row posted on its own is a
// commit of the database's journal, while the rows of one transaction
// reach the files in a single commit. The import and the reconciliation
// write thousands of rows this way.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cvl {
class TCVLDatabase;
}

namespace cvl::app {

/// Runs Work in one transaction of Database over Tables and commits it.
/// When Work fails, the rows it wrote until then are committed all the same,
/// as they would stay had each been posted on its own, and the failure goes
/// on. Inside a transaction that is already active, Work runs in it.
void InOneTransaction(TCVLDatabase& database, const std::vector<std::u16string>& tables,
                      const std::function<void()>& work);

/// Runs Work in one transaction of Database over Tables and commits it;
/// when Work fails, nothing it wrote stays (the transaction is rolled back)
/// and the failure goes on. Inside a transaction that is already active,
/// Work runs in it.
void AllOrNothing(TCVLDatabase& database, const std::vector<std::u16string>& tables,
                  const std::function<void()>& work);

}  // namespace cvl::app
