// The datasets of the data-aware widget tests: the framework's in-memory
// dataset with a few people, and a sorted one that answers FindNearest on
// its first column (as a dataset with an index on it would).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "components/framework/dbdataset.h"
#include "components/framework/dblinks.h"
#include "tests/components/framework/memdataset.h"

namespace cvl::uikit::test {

using db::TFieldType;
using db::TVariant;

/// People sorted by last name; FindNearest goes to the first last name at or
/// after the key, letter case ignored.
class TPeople : public db::test::TMemDataSet {
 public:
  TPeople() {
    AddColumn(u"LastName", TFieldType::ftString, 20);
    AddColumn(u"Member", TFieldType::ftBoolean);
    AddColumn(u"Birth", TFieldType::ftDate);
    AddColumn(u"Note", TFieldType::ftString, 30, true);
  }
  void AddPerson(const std::u16string& name, bool member, TVariant birth = TVariant()) {
    AddRow({name, member, birth, u"note of " + name});
  }
  void FindNearest(const std::vector<TVariant>& keyValues) override {
    CheckActive();
    const std::u16string key = Lower(keyValues.at(0).AsString());
    int32_t target = static_cast<int32_t>(Rows.size()) - 1;
    for (size_t i = 0; i < Rows.size(); ++i) {
      if (Lower(Rows[i].Values[0].AsString()) >= key) {
        target = static_cast<int32_t>(i);
        break;
      }
    }
    First();
    MoveBy(target);
  }

 private:
  static std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
  }
};

/// The last names of the people, in order (for checks).
inline std::vector<std::u16string> LastNames(const TPeople& people) {
  std::vector<std::u16string> names;
  for (const auto& row : people.Rows) names.push_back(row.Values[0].AsString());
  return names;
}

/// Three people in an open dataset with a data source.
struct TPeopleFixture {
  TPeople People;
  db::TDataSource Source;
  TPeopleFixture() {
    People.AddPerson(u"Adams", true, db::EncodeDateTime(1980, 5, 17));
    People.AddPerson(u"Smith", false);
    People.AddPerson(u"Turner", true, db::EncodeDateTime(1975, 1, 2));
    Source.SetDataSet(&People);
    People.Open();
  }
};

}  // namespace cvl::uikit::test
