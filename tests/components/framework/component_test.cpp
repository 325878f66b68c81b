// Components and their owners, connections, parameters and index
// definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/framework/dbcomponent.h"
#include "components/framework/dbconnection.h"
#include "components/framework/dbparams.h"
#include "tests/components/framework/framework_support.h"
#include "tests/components/framework/memdataset.h"

namespace cvl::db {
namespace {

// A component that writes down its notifications and its end.
class Probe : public TComponent {
 public:
  // The expected log shows a new component by its name, so its owner must hear of it after this
  // constructor has set that name.
  Probe(TComponent* owner, std::u16string name, std::vector<std::u16string>* log)
      : TComponent(owner), FLog(log) {
    SetName(name);
  }
  // The name is still readable here, since the base part is destroyed after this body. The log
  // must outlive the probe that writes to it.
  ~Probe() override { FLog->push_back(u"~" + Name()); }

 protected:
  // The base class is called first, as it may have its own work to do. What is not an insertion is
  // logged with a minus.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    FLog->push_back(Name() + (operation == TOperation::opInsert ? u" +" : u" -") + component->Name());
  }
  void Loaded() override {
    TComponent::Loaded();
    FLog->push_back(Name() + u" loaded");
  }

 private:
  std::vector<std::u16string>* FLog;
};

// An owner's own Notification is not called for the components it destroys
// in its destructor: its derived part is gone by then.
TEST(ComponentTest, OwnersDestroyWhatTheyOwnAndTellTheOthers) {
  // Declared outside the block so that the destructors at its end can still write to it.
  std::vector<std::u16string> log;
  {
    Probe owner(nullptr, u"owner", &log);
    // Creating b later is logged twice, as "owner +b" and "a +b": the component already there is
    // told as well as the owner.
    Probe* a = CreateComponent<Probe>(owner, u"a", &log);
    CreateComponent<Probe>(owner, u"b", &log);
    EXPECT_EQ(owner.FindComponent(u"B")->Name(), u"b");
    EXPECT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(a->Owner(), &owner);

    // Loading ends with the owned components first.
    owner.BeginLoading();
    // Loading reaches the owned components through their owner, without a call on them.
    EXPECT_TRUE(a->IsLoading());
    owner.EndLoading();
    EXPECT_FALSE(a->IsLoading());

    // A component told about another one hears of its end.
    Probe outsider(nullptr, u"outsider", &log);
    // Declared after outsider, so it is destroyed first, while outsider is still there to be told.
    Probe watched(nullptr, u"watched", &log);
    // The two have no owner in common, so without this request outsider would not hear of the
    // other's end.
    outsider.FreeNotification(&watched);
    log.push_back(u"--");
    // Removal hands the component to the caller alive. The notices "owner -a" and "b -a" come at
    // this point, and "~a" only when the pointer is reset.
    std::unique_ptr<TComponent> removed = owner.RemoveComponent(a);
    EXPECT_EQ(removed.get(), a);
    removed.reset();
    EXPECT_EQ(owner.RemoveComponent(a), nullptr);
  }
  // After the mark, the block's locals end in reverse order of declaration. The owner's own
  // destructor runs before the base part destroys b, which gives "~owner" before "~b" and no
  // "owner -b".
  EXPECT_EQ(log,
            (std::vector<std::u16string>{u"owner +a", u"owner +b", u"a +b", u"a loaded", u"b loaded",
                                         u"owner loaded", u"--", u"owner -a", u"b -a", u"~a", u"~watched",
                                         u"outsider -watched", u"~outsider", u"~owner", u"~b"}));
}

// The smallest working connection: a flag stands for the link, and the base class decides when the
// hooks are called.
class Store : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  // Counts the calls that reach DoConnect, which tells an ignored Open from a repeated one.
  int Connects = 0;

 protected:
  bool GetConnected() override { return FOpen; }
  void DoConnect() override {
    ++Connects;
    FOpen = true;
  }
  void DoDisconnect() override { FOpen = false; }

 private:
  bool FOpen = false;
};

TEST(ConnectionTest, ConnectsAndKeepsItsDataSets) {
  Store store;
  std::vector<std::string> events;
  store.BeforeConnect = [&](TCustomConnection&) { events.push_back("before connect"); };
  store.AfterDisconnect = [&](TCustomConnection&) { events.push_back("after disconnect"); };
  store.BeginLoading();
  // While loading, Open only notes the wish; the connection is made when EndLoading is called.
  store.Open();
  EXPECT_FALSE(store.Connected());
  store.EndLoading();
  EXPECT_TRUE(store.Connected());
  // Opening an open connection does nothing, so the count stays at 1 and no second event is
  // recorded.
  store.Open();
  EXPECT_EQ(store.Connects, 1);
  store.Close();
  EXPECT_EQ(events, (std::vector<std::string>{"before connect", "after disconnect"}));

  test::TMemDataSet one, two;
  store.RegisterClient(&one);
  store.RegisterClient(&two);
  // Registering a data set again adds no second entry, so the list remains one, two.
  store.RegisterClient(&one);
  ASSERT_EQ(store.DataSetCount(), 2);
  EXPECT_EQ(store.DataSets(1), &two);
  // The entries behind the removed one move up: two goes from index 1 to 0.
  store.UnRegisterClient(&one);
  EXPECT_EQ(store.DataSetCount(), 1);
  EXPECT_EQ(store.DataSets(0), &two);
}

// Names are matched without regard to case. A parameter's type can be left open until its first
// value.
TEST(ParamsTest, ParametersByNameAndValue) {
  TParams params;
  TParam& id = params.CreateParam(TFieldType::ftUnknown, u"Id", TParamType::ptInput);
  params.CreateParam(TFieldType::ftInteger, u"Count", TParamType::ptOutput);
  EXPECT_FALSE(id.Bound());
  // The first value both binds the parameter and settles its open type. The next one, the text
  // "8", is converted to that type instead of changing it.
  id.SetValue(int64_t{7});
  EXPECT_TRUE(id.Bound());
  EXPECT_EQ(id.DataType(), TFieldType::ftLargeint);  // taken from the value while unknown
  id.SetValue(u"8");
  EXPECT_EQ(id.DataType(), TFieldType::ftLargeint);
  EXPECT_EQ(id.AsInteger(), 8);
  EXPECT_EQ(&params.ParamByName(u"id"), &id);
  try {
    params.ParamByName(u"missing");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.GetMessage(), u"Parameter 'missing' not found");
  }
  EXPECT_EQ(params.FindParam(u"missing"), nullptr);

  // AssignValues copies the values of equally named parameters only.
  TParams other;
  // COUNT matches Count and "x" arrives there, although that parameter was created as an integer.
  // Its direction stays ptOutput, and extra, having no partner, is not added, so two parameters
  // remain.
  other.CreateParam(TFieldType::ftUnknown, u"COUNT", TParamType::ptInput).SetAsString(u"x");
  other.CreateParam(TFieldType::ftUnknown, u"extra", TParamType::ptInput).SetAsInteger(1);
  params.AssignValues(other);
  EXPECT_EQ(params.ParamByName(u"Count").AsString(), u"x");
  EXPECT_EQ(params.ParamByName(u"Count").ParamType(), TParamType::ptOutput);
  EXPECT_EQ(params.Count(), 2);

  // The copy has parameters of its own: setting one to 100 leaves the 8 in the original.
  TParams copy(params);
  copy[0].SetAsInteger(100);
  EXPECT_EQ(params[0].AsInteger(), 8);
  EXPECT_EQ(copy.ParamByName(u"Count").AsString(), u"x");

  int changes = 0;
  params.OnChange = [&] { ++changes; };
  // Update brackets nest. The removal is reported once, when the outer bracket closes, and not at
  // the first EndUpdate.
  params.BeginUpdate();
  params.BeginUpdate();
  params.RemoveParam(&id);
  params.EndUpdate();
  EXPECT_EQ(changes, 0);
  params.EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(params.Count(), 1);
  // Fixes the number behind the last kind of parameter, so that a reordered enumeration is
  // noticed.
  EXPECT_EQ(static_cast<int32_t>(TParamType::ptResult), 4);
}

// Reads counts how often the definitions are fetched and Changes how often a change is reported,
// which shows whether work was repeated.
class IndexedDataSet : public test::TMemDataSet {
 public:
  IndexedDataSet() : Indexes(this) {}
  TIndexDefs Indexes;
  int Reads = 0;
  int Changes = 0;
  // Clearing first makes a repeated read replace the definitions instead of doubling them. Without
  // the bracket, the clear and both additions could be reported one by one.
  void UpdateIndexDefs() override {
    ++Reads;
    Indexes.BeginUpdate();
    Indexes.Clear();
    Indexes.Add(u"Primary", u"Id", ixPrimary | ixUnique);
    Indexes.Add(u"By name", u"Last;First", 0);
    Indexes.EndUpdate();
  }
  void DefChanged() override { ++Changes; }
};

TEST(IndexDefsTest, IndexesForFields) {
  IndexedDataSet ds;
  // The first call fetches the definitions and marks them as current, so the second has nothing to
  // do.
  ds.Indexes.Update();
  ds.Indexes.Update();
  EXPECT_EQ(ds.Reads, 1);
  EXPECT_EQ(ds.Changes, 1);  // one report for the whole bracket
  // Case and blanks around the semicolon are ignored. An index also serves its leading fields:
  // "Last" finds the index on Last;First, while "First" alone does not.
  EXPECT_EQ(ds.Indexes.FindIndexForFields(u"last ; first").Name, u"By name");
  EXPECT_EQ(ds.Indexes.FindIndexForFields(u"Last").Name, u"By name");
  // GetIndexForFields answers null where FindIndexForFields raises an error.
  EXPECT_EQ(ds.Indexes.GetIndexForFields(u"First"), nullptr);
  EXPECT_EQ(ds.Indexes.Find(u"primary").Options, static_cast<uint32_t>(ixPrimary | ixUnique));
  EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { ds.Indexes.FindIndexForFields(u"First"); }),
            u"No index for fields 'First'");
  EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { ds.Indexes.Find(u"none"); }), u"Index 'none' not found");
  // Marking the definitions as out of date is what makes the next Update fetch them again.
  ds.Indexes.SetUpdated(false);
  ds.Indexes.Update();
  EXPECT_EQ(ds.Reads, 2);
}

}  // namespace
}  // namespace cvl::db
