/*
 * Turns a change of the connected state into the descendant's connect or disconnect step between
 * its two events, and keeps a duplicate-free list of the datasets using the connection.
 */
#include "components/framework/dbconnection.h"

#include <algorithm>

namespace cvl::db {

void TCustomConnection::SetConnected(bool value) {
  if (IsLoading()) {
    FStreamedConnected = value;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    if (AfterConnect) AfterConnect(*this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(*this);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(*this);
  }
}

void TCustomConnection::RegisterClient(TDataSet* dataSet) {
  if (dataSet && std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end())
    FDataSets.push_back(dataSet);
}

void TCustomConnection::UnRegisterClient(TDataSet* dataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataSet), FDataSets.end());
}

void TCustomConnection::Loaded() {
  // The loading bit must go first, or SetConnected would only store the value again.
  TComponent::Loaded();
  if (FStreamedConnected) SetConnected(true);
}

}  // namespace cvl::db
