// A small stand-in for the configuration root, and object and list classes
// for the configuration tests: the root counts identifiers (wrapping as the
// real counter does), holds the modified flag and records the members that
// a merging load removed; the list makes members of a counting class and
// has a settable limit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "config/cvlconfigobj.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "support/cvltest.h"

namespace cvl::test {

/// The root: character set, version, modified flag, identifier counter and
/// the identifiers of removed members, in the order they were reported.
class TFakeRoot : public TCVLConfigRoot {
 public:
  explicit TFakeRoot(int32_t CharacterSet = 0) : FCharacterSet(CharacterSet) {}

  int32_t GetCharacterSet() const override { return FCharacterSet; }
  Currency GetVersion() const override { return Currency::FromRaw(20500); }
  bool GetModified() const override { return Modified; }
  void SetModified(bool Value) override { Modified = Value; }
  int32_t GetNextID() override {
    LastID = LastID == std::numeric_limits<int32_t>::max() ? 1 : LastID + 1;
    return LastID;
  }
  void ObjectRemoved(TCVLConfigObject& Object) override { RemovedIDs.push_back(Object.GetID()); }

  bool Modified = false;
  int32_t LastID = 1;
  std::vector<int32_t> RemovedIDs;

 private:
  int32_t FCharacterSet;
};

/// A plain object that counts how many of its kind are alive, so that a
/// test sees which members a list freed.
class TTestObject : public TCVLConfigObject {
 public:
  explicit TTestObject(TCVLConfigRoot* Root) : TCVLConfigObject(Root) { ++Alive; }
  ~TTestObject() override { --Alive; }
  static inline int32_t Alive = 0;
};

/// An owning list of TTestObject with a settable limit; counts the members
/// it made and its membership changes.
class TTestList : public TCVLConfigObjects {
 public:
  explicit TTestList(TCVLConfigRoot* Root, int32_t Max = std::numeric_limits<int32_t>::max())
      : TCVLConfigObjects(Root), FMax(Max) {}

  TCVLConfigObject* CreateObject() override {
    ++Made;
    return new TTestObject(GetConfig());
  }
  int32_t MaximumObjectsAllowed() const override { return FMax; }
  void ObjectsChanged() override { ++Changes; }

  /// Adds a new member named Name; returns it.
  TCVLConfigObject& AddNamed(const std::u16string& Name) {
    auto object = std::make_unique<TTestObject>(GetConfig());
    object->SetName(Name);
    Add(object.get());
    return *object.release();
  }
  /// The members' identifiers in list order.
  std::vector<int32_t> IDs() const {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < GetCount(); ++i) ids.push_back(GetObject(i)->GetID());
    return ids;
  }

  int32_t Made = 0;
  int32_t Changes = 0;

 private:
  int32_t FMax;
};

/// An object with a type word of its own, to show names in messages.
class TNamedParent : public TCVLConfigObject {
 public:
  explicit TNamedParent(TCVLConfigRoot* Root, const std::u16string& Name) : TCVLConfigObject(Root) {
    SetName(Name);
  }
  std::u16string GetTypeName() const override { return u"table"; }
};

/// The bytes of a stream, as a vector.
inline std::vector<uint8_t> StreamBytes(const TCVLMemoryStream& Stream) {
  return std::vector<uint8_t>(Stream.GetMemory(), Stream.GetMemory() + Stream.GetSize());
}

/// A stream of the character set holding Bytes, positioned at the start.
inline std::unique_ptr<TCVLMemoryStream> StreamOf(const std::vector<uint8_t>& Bytes,
                                                  int32_t CharacterSet = 0) {
  auto stream = std::make_unique<TCVLMemoryStream>(CharacterSet);
  if (!Bytes.empty()) stream->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  stream->SetPosition(0);
  return stream;
}

}  // namespace cvl::test
