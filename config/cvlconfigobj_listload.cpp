// Object lists: the record of an owning list (the count of stored members,
// then their records) and the merging load that refreshes the members in
// place, matched by identifier, so that they keep their identity.
#include <memory>

#include "config/cvlconfigobj.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstream.h"

namespace cvl {

void TCVLConfigObjects::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  if (!GetListOwnsObjects()) return;
  int32_t stored = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (!GetObject(i)->GetSystemObject()) ++stored;
  }
  Stream.WriteInteger(stored);
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (!GetObject(i)->GetSystemObject()) GetObject(i)->Save(Stream, CRCOnly);
  }
}

void TCVLConfigObjects::LoadMember(TCVLMemoryStream& Stream, TCVLConfigObject& Object, int32_t LoadedFrom,
                                   int32_t LoadedTo) {
  // Two records of one identifier would merge into one member.
  const int32_t id = Object.PeekID(Stream);
  for (int32_t i = LoadedFrom; i < LoadedTo; ++i) {
    if (GetObject(i)->GetID() == id) DamagedRecordError();
  }
  const int32_t start = Stream.GetPosition32();
  Object.Load(Stream);
  // A record that takes no bytes would let a count run without end.
  if (Stream.GetPosition32() == start) DamagedRecordError();
}

void TCVLConfigObjects::Load(TCVLMemoryStream& Stream) {
  if (!GetListOwnsObjects()) return;
  const int32_t stored = ReadCheckedInteger(Stream);
  // Every record takes at least one byte: a count beyond the bytes left is
  // damage, never a reason to make that many members.
  if (stored < 0 || stored > Stream.GetAvailable()) DamagedRecordError();
  if (stored > 0 && GetCount() == 0) {
    // A fresh list: the members are made one by one as their records come.
    for (int32_t k = 0; k < stored; ++k) {
      std::unique_ptr<TCVLConfigObject> owned(GetNewObject());
      LoadMember(Stream, *owned, 0, k);
      TCVLConfigObject* object = owned.release();  // the list owns it now
      object->SetPosition(k);
      InsertAt(k, object);
    }
    SetModified(true);
  } else {
    MergeLoad(Stream, stored);
  }
  ObjectsChanged();
}

void TCVLConfigObjects::MergeLoad(TCVLMemoryStream& Stream, int32_t StoredCount) {
  int32_t first = 0;  // the position after the last system member
  for (int32_t i = 0; i < GetCount(); ++i) {
    GetObject(i)->SetLoaded(false);
    if (GetObject(i)->GetSystemObject()) first = i + 1;
  }
  TCVLScopeExit renumberOnFailure([&] { Renumber(0); });
  for (int32_t k = 0; k < StoredCount; ++k) {
    const int32_t position = first + k;
    const int32_t id = PeekID(Stream);
    TCVLConfigObject* object = nullptr;
    for (int32_t i = position; i < GetCount() && !object; ++i) {
      if (GetObject(i)->GetID() == id) object = TakeAt(i);
    }
    if (!object) object = GetNewObject();
    object->SetPosition(position);
    InsertAt(position, object);
    LoadMember(Stream, *object, first, position);
  }
  renumberOnFailure.Release();
  for (int32_t i = GetCount() - 1; i >= 0; --i) {
    TCVLConfigObject* member = GetObject(i);
    if (member->GetLoaded() || member->GetSystemObject()) continue;
    if (GetConfig()) GetConfig()->ObjectRemoved(*member);
    delete TakeAt(i);
  }
  Renumber(0);
}

}  // namespace cvl
