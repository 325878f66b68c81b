// Selections and differences: name and identifier order, repeats, the
// dependency numbering (chains, mutual references, cycles), the
// dependencies of a selection held inside an object, and the difference
// between two selections with its SQL in dependency order.
#include <memory>
#include <string>
#include <vector>

#include "config/cvldifference.h"
#include "config_support.h"

namespace cvl::test {
namespace {

/// An object whose dependents (the objects that reference it) and
/// definition a test sets; its alter text says what a difference asked.
class TDepObject : public TCVLConfigObject {
 public:
  TDepObject(TCVLConfigRoot* Root, const std::u16string& Name = {}, int32_t ID = 0) : TCVLConfigObject(Root) {
    SetName(Name);
    SetID(ID);
  }
  void SetDependencies() override {
    for (TCVLConfigObject* dependent : Dependents) GetDependencies().Add(dependent);
  }
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override {
    TCVLConfigObject::Assign(FromObject, CopyReferences);
    if (auto* source = dynamic_cast<TDepObject*>(&FromObject)) Definition = source->Definition;
  }
  void BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target, char16_t Terminator) override {
    switch (Kind) {
      case TCVLConfigChangeKind::ckCreate:
        FAlter = u"CREATE " + GetName() + Terminator;
        break;
      case TCVLConfigChangeKind::ckAlter:
        FAlter = static_cast<TDepObject*>(Target)->Definition == Definition
                     ? u""
                     : u"ALTER " + GetName() + Terminator;
        break;
      case TCVLConfigChangeKind::ckDrop:
        FAlter = u"DROP " + GetName() + Terminator;
        break;
    }
  }
  std::u16string GetAlterSQL() override { return FAlter; }

  std::vector<TCVLConfigObject*> Dependents;
  int32_t Definition = 0;

 private:
  std::u16string FAlter;
};

/// A kind that selections cannot copy.
class TUncopied : public TDepObject {
 public:
  using TDepObject::TDepObject;
};

/// A selection of the given objects (added as they are, so that hidden ones
/// reach the difference), copying TDepObject only.
class TTestSelection : public TCVLSelectedConfigObjects {
 public:
  TTestSelection(TCVLConfigRoot* Root, std::vector<TDepObject*> Objects)
      : TCVLSelectedConfigObjects(Root), FObjects(std::move(Objects)) {}
  void SelectObjects() override {
    for (TDepObject* object : FObjects) {
      object->SetDependencyOrder(0);
      Add(object);
    }
  }
  TCVLConfigObject* CopyObject(TCVLConfigObject& Object) override {
    if (dynamic_cast<TUncopied*>(&Object)) return nullptr;
    return new TDepObject(GetConfig());
  }

 private:
  std::vector<TDepObject*> FObjects;
};

std::vector<std::u16string> Names(const TCVLSelectedConfigObjects& Selection) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < Selection.GetCount(); ++i) names.push_back(Selection.GetConfigObject(i)->GetName());
  return names;
}

std::vector<std::u16string> AlterTexts(const TCVLSelectedConfigObjects& Selection) {
  std::vector<std::u16string> texts;
  for (int32_t i = 0; i < Selection.GetCount(); ++i)
    texts.push_back(Selection.GetConfigObject(i)->GetAlterSQL());
  return texts;
}

TEST(Selections, SortingByIdentifierRemovesRepeatsAndNamesSortIgnoringCase) {
  TFakeRoot root;
  TDepObject a(&root, u"b", 7), b(&root, u"A", 3), c(&root, u"c ", 5);
  TCVLSelectedConfigObjects selection(&root);
  for (TCVLConfigObject* o : std::vector<TCVLConfigObject*>{&a, &b, &a, &c}) selection.Add(o);
  selection.SortByID();
  selection.RemoveDuplicates();
  ASSERT_EQ(selection.GetCount(), 3);
  EXPECT_EQ(selection.GetConfigObject(0)->GetID(), 3);
  EXPECT_EQ(selection.GetConfigObject(1)->GetID(), 5);
  EXPECT_EQ(selection.GetConfigObject(2)->GetID(), 7);
  selection.SortByName();
  EXPECT_EQ(Names(selection), (std::vector<std::u16string>{u"A", u"b", u"c"}));
}

struct OrderCase {
  const char* Label;
  std::vector<std::pair<std::u16string, int32_t>> Objects;  // name and identifier
  std::vector<std::pair<int32_t, int32_t>> References;      // (i, j): object i references object j
  std::vector<std::u16string> Expected;
};

TEST(Selections, DependencyOrder) {
  const OrderCase cases[] = {
      {"a chain follows its references, not the identifiers",
       {{u"C", 1}, {u"B", 2}, {u"A", 3}},
       {{0, 1}, {1, 2}},
       {u"A", u"B", u"C"}},
      // Y and X reference each other and are both ordered in the first pass,
      // lower identifier first; V waits for Y until the second pass.
      {"a mutual pair is ordered in one pass",
       {{u"V", 3}, {u"Y", 4}, {u"X", 5}, {u"W", 9}},
       {{0, 1}, {1, 2}, {2, 1}},
       {u"Y", u"X", u"W", u"V"}},
      {"a cycle of three is numbered in identifier order after the free objects",
       {{u"A", 1}, {u"B", 2}, {u"C", 3}, {u"D", 4}},
       {{0, 1}, {1, 2}, {2, 0}},
       {u"D", u"A", u"B", u"C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TFakeRoot root;
    std::vector<std::unique_ptr<TDepObject>> owned;
    std::vector<TDepObject*> objects;
    for (const auto& [name, id] : c.Objects) {
      owned.push_back(std::make_unique<TDepObject>(&root, name, id));
      objects.push_back(owned.back().get());
    }
    for (const auto& [from, to] : c.References) objects[to]->Dependents.push_back(objects[from]);
    TTestSelection selection(&root, objects);
    selection.Build();
    EXPECT_TRUE(selection.GetBuilt());
    EXPECT_EQ(Names(selection), c.Expected);
  }
}

TEST(Selections, ASelectionInsideAnObjectMakesItsHolderADependent) {
  TFakeRoot root;
  TDepObject column(&root, u"col", 4), index(&root, u"idx", 9), other(&root, u"other", 5);
  TCVLSelectedConfigObjects columns(&root);
  columns.SetParent(&index);
  columns.Add(&other);
  columns.Add(&column);
  columns.AddDependenciesToObject(column);
  ASSERT_EQ(column.GetDependencies().GetCount(), 1);
  EXPECT_EQ(column.GetDependencies().GetConfigObject(0), &index);
  // A new identifier for a member is taken over and the order kept.
  columns.ResetDependenciesToObject(column, 2);
  EXPECT_EQ(column.GetID(), 2);
  EXPECT_EQ(columns.GetConfigObject(0), &column);
}

TEST(Differences, CreatesAndAltersInDependencyOrderThenDropsInReverse) {
  TFakeRoot root;
  // Current objects.
  TDepObject a(&root, u"A", 10), b(&root, u"B", 11), d1(&root, u"D1", 12), d2(&root, u"D2", 13),
      hiddenSource(&root, u"H", 14);
  d1.Dependents = {&d2};  // D2 references D1
  hiddenSource.SetHidden(true);
  // Wanted objects: A changed, B unchanged, N new and referencing M, M new;
  // a hidden new object and one of a kind that cannot be copied.
  TDepObject a2(&root, u"a", 20), b2(&root, u"B", 21), n(&root, u"N", 22), m(&root, u"M", 23),
      hiddenTarget(&root, u"HT", 24);
  TUncopied uncopied(&root, u"U", 25);
  a2.Definition = 1;
  m.Dependents = {&n};
  hiddenTarget.SetHidden(true);
  TTestSelection source(&root, {&a, &b, &d1, &d2, &hiddenSource});
  TTestSelection target(&root, {&a2, &b2, &n, &m, &hiddenTarget, &uncopied});
  TCVLConfigObjectsDifference difference(&root);
  difference.Build(source, target, u';');
  EXPECT_EQ(AlterTexts(difference),
            (std::vector<std::u16string>{u"ALTER A;", u"CREATE M;", u"CREATE N;", u"DROP D2;", u"DROP D1;"}));
  // The altered object is the current one; the created ones are copies the
  // difference owns.
  EXPECT_EQ(difference.GetConfigObject(0), &a);
  ASSERT_EQ(difference.GetNewObjects().GetCount(), 2);
  EXPECT_NE(difference.GetConfigObject(1), &m);
  // Building again starts afresh (and frees the earlier copies).
  difference.Build(source, target, u';');
  EXPECT_EQ(difference.GetCount(), 5);
  EXPECT_EQ(difference.GetNewObjects().GetCount(), 2);
  difference.Clear();
  EXPECT_EQ(difference.GetNewObjects().GetCount(), 0);
}

}  // namespace
}  // namespace cvl::test
