// The merging load of object lists: identities kept, members reordered to
// the stored order, removed members reported and freed, system members kept
// in front; and damaged bodies refused with error 100.
#include <memory>
#include <string>
#include <vector>

#include "config_support.h"

namespace cvl::test {
namespace {

/// A list loaded from the body that another list with the given members
/// (identifier and name) saves.
struct LoadFixture : ::testing::Test {
  TFakeRoot Root;
  TTestObject Anchor{&Root};
  TTestList List{&Root};

  void SetUp() override { List.SetParent(&Anchor); }

  /// The full body of a list holding these members, in this order.
  static std::unique_ptr<TCVLMemoryStream> Body(
      TFakeRoot& Root, const std::vector<std::pair<int32_t, std::u16string>>& Members) {
    TTestList source(&Root);
    for (const auto& [id, name] : Members) {
      auto object = std::make_unique<TTestObject>(&Root);
      object->SetID(id);
      object->SetName(name);
      source.Add(object.release());
    }
    auto stream = std::make_unique<TCVLMemoryStream>(0);
    source.Save(*stream, false);
    stream->SetPosition(0);
    return stream;
  }

  /// The members as (identifier, name), in list order.
  std::vector<std::pair<int32_t, std::u16string>> Members() const {
    std::vector<std::pair<int32_t, std::u16string>> members;
    for (int32_t i = 0; i < List.GetCount(); ++i) {
      members.emplace_back(List.GetObject(i)->GetID(), List.GetObject(i)->GetName());
      EXPECT_EQ(List.GetObject(i)->GetPosition(), i);
    }
    return members;
  }
};

TEST_F(LoadFixture, AnEmptyListMakesItsMembers) {
  auto body = Body(Root, {{4, u"a"}, {2, u"b"}});
  List.Load(*body);
  EXPECT_EQ(Members(), (std::vector<std::pair<int32_t, std::u16string>>{{4, u"a"}, {2, u"b"}}));
  EXPECT_EQ(List.GetObject(0)->GetParent(), &List);
  EXPECT_EQ(body->GetAvailable(), 0);
}

TEST_F(LoadFixture, TheMergingLoadKeepsIdentitiesReordersAndDropsTheMissing) {
  List.Load(*Body(Root, {{4, u"a"}, {5, u"b"}, {6, u"c"}, {7, u"d"}}));
  TCVLConfigObject* a = List.GetObject(0);
  TCVLConfigObject* c = List.GetObject(2);
  const int32_t alive = TTestObject::Alive;
  const int32_t made = List.Made;

  // b and d disappeared, c moved in front of a, e is new; a is renamed.
  List.Load(*Body(Root, {{6, u"c"}, {4, u"a2"}, {8, u"e"}}));
  EXPECT_EQ(Members(), (std::vector<std::pair<int32_t, std::u16string>>{{6, u"c"}, {4, u"a2"}, {8, u"e"}}));
  EXPECT_EQ(List.GetObject(0), c);
  EXPECT_EQ(List.GetObject(1), a);
  EXPECT_EQ(List.Made, made + 1);
  EXPECT_EQ(Root.RemovedIDs, (std::vector<int32_t>{7, 5}));  // reported last first
  EXPECT_EQ(TTestObject::Alive, alive - 1);                  // two freed, one made
}

TEST_F(LoadFixture, SystemMembersStayInFrontAndACountOfZeroDropsTheRest) {
  auto system = std::make_unique<TTestObject>(&Root);
  system->SetName(u"sys");
  system->SetSystemObject(true);
  TCVLConfigObject* sys = system.get();
  List.Add(system.release());
  List.Load(*Body(Root, {{9, u"x"}, {10, u"y"}}));
  EXPECT_EQ(List.GetObject(0), sys);
  EXPECT_EQ(List.GetCount(), 3);
  EXPECT_EQ(List.GetObject(2)->GetID(), 10);

  // A list holding only its system member saves 0; loading 0 keeps it.
  auto empty = StreamOf({0, 0, 0, 0});
  List.Load(*empty);
  EXPECT_EQ(List.GetCount(), 1);
  EXPECT_EQ(List.GetObject(0), sys);
  EXPECT_EQ(Root.RemovedIDs, (std::vector<int32_t>{10, 9}));
}

TEST_F(LoadFixture, DamagedBodiesRaiseError100WithoutMakingMembersTheyDoNotHold) {
  const std::vector<uint8_t> record = {3, 0, 0, 0, 1, 0, 0, 0, 0x61, 0, 0, 0, 0, 0, 0};  // ID 3, "a"
  auto body = [&](std::vector<uint8_t> count, int copies, size_t cut = 0) {
    std::vector<uint8_t> bytes = count;
    for (int i = 0; i < copies; ++i) bytes.insert(bytes.end(), record.begin(), record.end());
    bytes.resize(bytes.size() - cut);
    return bytes;
  };
  struct Case {
    const char* Label;
    std::vector<uint8_t> Bytes;
    bool Merging;  // load into a list that already holds a member
  };
  const Case cases[] = {
      {"no count", {}, false},
      {"count cut short", {1, 0}, false},
      {"negative count", body({0xFF, 0xFF, 0xFF, 0xFF}, 1), false},
      {"huge count, small body", body({0xFF, 0xFF, 0xFF, 0x7F}, 1), false},
      {"count beyond the records", body({2, 0, 0, 0}, 1), false},
      {"last record cut", body({1, 0, 0, 0}, 1, 1), false},
      {"one identifier twice", body({2, 0, 0, 0}, 2), false},
      {"merging: count beyond the records", body({2, 0, 0, 0}, 1), true},
      {"merging: identifier cut", std::vector<uint8_t>{1, 0, 0, 0, 3, 0}, true},
      {"merging: one identifier twice", body({2, 0, 0, 0}, 2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TTestList list(&Root);
    if (c.Merging) list.AddNamed(u"existing");
    const int32_t before = list.GetCount();
    auto stream = StreamOf(c.Bytes);
    const ECVLException e = CatchCVL([&] { list.Load(*stream); });
    EXPECT_EQ(e.GetErrorCode(), 100);
    EXPECT_LE(list.Made, 2);
    for (int32_t i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.GetObject(i)->GetPosition(), i);
    EXPECT_LE(list.GetCount(), before + 2);
  }
}

}  // namespace
}  // namespace cvl::test
