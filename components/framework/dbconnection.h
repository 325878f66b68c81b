// The connection base: a component that connects to a data store and keeps
// the datasets that use the connection.
//
// Connected reads GetConnected; setting it runs BeforeConnect, DoConnect,
// AfterConnect (or BeforeDisconnect, DoDisconnect, AfterDisconnect), which
// descendants fill in. While the component is loading, Connected is only
// remembered and applied by Loaded. Datasets register while they use the
// connection (RegisterClient) and unregister when they stop.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "components/framework/dbcomponent.h"

namespace cvl::db {

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  using TComponent::TComponent;
  ~TCustomConnection() override = default;

  bool Connected() { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  /// The registered datasets, in the order they registered.
  int32_t DataSetCount() const noexcept { return static_cast<int32_t>(FDataSets.size()); }
  TDataSet* DataSets(int32_t index) const { return FDataSets.at(static_cast<size_t>(index)); }
  /// Adds dataSet (once).
  virtual void RegisterClient(TDataSet* dataSet);
  virtual void UnRegisterClient(TDataSet* dataSet);

  std::function<void(TCustomConnection&connection)> BeforeConnect, AfterConnect;
  std::function<void(TCustomConnection&connection)> BeforeDisconnect, AfterDisconnect;

 protected:
  virtual bool GetConnected() { return false; }
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  void Loaded() override;
  /// The Connected value set while loading.
  bool StreamedConnected() const noexcept { return FStreamedConnected; }

 private:
  std::vector<TDataSet*> FDataSets;
  bool FStreamedConnected = false;
};

}  // namespace cvl::db
