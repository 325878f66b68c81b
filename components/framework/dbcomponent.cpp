/*
 * Keeps a tree of owned components and tells them of each other's arrival and departure.
 * Insertion, removal and destruction by the owner go through NotifyOwned, which calls the virtual
 * Notification on the owner and on the other owned components. Links made with FreeNotification
 * are independent of that tree and are kept in both components' lists, so either destructor can
 * undo them. Loading is a state bit set down the tree and cleared from the leaves up.
 */
#include "components/framework/dbcomponent.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/cvlstring.h"

namespace cvl::db {

TComponent::~TComponent() {
  FState |= csDestroying;
  // Partners forget this component first, so none of them is told twice.
  std::vector<TComponent*> partners;
  partners.swap(FFreeNotifies);
  for (TComponent* partner : partners) {
    partner->FFreeNotifies.erase(
        std::remove(partner->FFreeNotifies.begin(), partner->FFreeNotifies.end(), this),
        partner->FFreeNotifies.end());
    partner->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
}

void TComponent::SetDesigning(bool value) {
  if (value)
    FState |= csDesigning;
  else
    FState &= ~static_cast<uint32_t>(csDesigning);
}

TComponent* TComponent::FindComponent(const std::u16string& name) const {
  // Unnamed components have an empty name, so an empty search must not match them.
  if (name.empty()) return nullptr;
  for (const auto& component : FComponents)
    if (UpperCaseString(component->Name()) == UpperCaseString(name)) return component.get();
  return nullptr;
}

TComponent* TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  if (!component || component->FOwner != this)
    throw std::logic_error("InsertComponent: the component's owner is another one");
  TComponent* inserted = component.get();
  FComponents.push_back(std::move(component));
  // EndLoading skips a component without this bit, so one that joins during loading needs it to
  // have Loaded called.
  if (IsLoading()) inserted->FState |= csLoading;
  NotifyOwned(inserted, TOperation::opInsert);
  return inserted;
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find_if(FComponents.begin(), FComponents.end(),
                         [component](const auto& owned) { return owned.get() == component; });
  if (it == FComponents.end()) return nullptr;
  // Taken out of its slot before the erase, so the component is still alive while the others are
  // told.
  std::unique_ptr<TComponent> removed = std::move(*it);
  FComponents.erase(it);
  NotifyOwned(component, TOperation::opRemove);
  return removed;
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  // The two lists mirror each other, so looking in one is enough to avoid a duplicate in both.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(component);
    component->FFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component),
                      FFreeNotifies.end());
  component->FFreeNotifies.erase(
      std::remove(component->FFreeNotifies.begin(), component->FFreeNotifies.end(), this),
      component->FFreeNotifies.end());
}

void TComponent::BeginLoading() {
  FState |= csLoading;
  for (const auto& component : FComponents) component->BeginLoading();
}

void TComponent::EndLoading() {
  if (!IsLoading()) return;
  // Indexing stays valid if a Loaded override inserts components and the vector grows.
  for (size_t i = 0; i < FComponents.size(); ++i) FComponents[i]->EndLoading();
  Loaded();
}

void TComponent::Loaded() {
  FState &= ~static_cast<uint32_t>(csLoading);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove) RemoveFreeNotification(component);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    std::unique_ptr<TComponent> last = std::move(FComponents.back());
    // Off the list before the announcement, destroyed after it: with A, B and C owned, C goes
    // first while A and B are told, then B while A is told.
    FComponents.pop_back();
    last->FState |= csDestroying;
    NotifyOwned(last.get(), TOperation::opRemove);
    last.reset();
  }
}

void TComponent::NotifyOwned(TComponent* component, TOperation operation) {
  Notification(component, operation);
  for (size_t i = 0; i < FComponents.size(); ++i)
    if (FComponents[i].get() != component) FComponents[i]->Notification(component, operation);
}

}  // namespace cvl::db
