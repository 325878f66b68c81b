// What a dataset answers a provider by default.
#include "components/framework/dbconsts.h"
#include "components/framework/dbdataset.h"
#include "foundation/cvlutf.h"

namespace cvl::db {

void TDataSet::PSExecute() {
  DatabaseError(SProviderExecuteNotSupported);
}

// Raises without looking at its arguments, so resultSet is never filled here.
int32_t TDataSet::PSExecuteStatement(const std::u16string& /*sql*/, TParams* /*params*/,
                                     std::unique_ptr<TDataSet>* /*resultSet*/) {
  DatabaseError(SProviderExecuteNotSupported);
}

// Returns to the first record after settling a pending edit; a closed dataset is left closed.
void TDataSet::PSReset() {
  if (!Active()) return;
  CheckBrowseMode();
  First();
}

// Rethrows the exception only to read its message; a null pointer or an unknown type leaves the
// message empty. The result has an empty context and code 0, keeps the original exception, and
// takes over the code of previous: a previous code of 5 becomes PreviousError 5.
EUpdateError TDataSet::PSGetUpdateException(std::exception_ptr error, const EUpdateError* previous) {
  std::u16string message;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Exception& e) {
    message = e.GetMessage();
  } catch (const std::exception& e) {
    message = UTF8ToUTF16(e.what());
  } catch (...) {
  }
  return EUpdateError(std::move(message), {}, 0, previous ? previous->ErrorCode() : 0, std::move(error));
}

}  // namespace cvl::db
