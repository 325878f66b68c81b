// Components: objects with a name and an owner, told when components they
// know come and go, and loaded in two steps.
//
// Ownership: an owner holds the components made with CreateComponent (or
// handed to InsertComponent) and destroys them, last first, when it is
// destroyed. A component without owner belongs to whoever holds its
// unique_ptr. RemoveComponent hands an owned component back (to free it
// early or move it).
//
// Notifications: a component inserted into or removed from an owner is
// announced to the owner's other components (Notification with opInsert or
// opRemove); a component that another one asked to be told about
// (FreeNotification) announces its destruction to it. A notification of a
// component being destroyed comes from its destructor: the receiver compares
// the pointer and must not call into it.
//
// Loading stands in for reading a stored form: BeginLoading marks the
// component and what it owns as loading (property setters then only store
// what they are given), the properties are set in code, and EndLoading calls
// Loaded on the owned components and then on the component itself, which
// act on the stored values.
//
// Thread-safety: none; a component belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvl::db {

enum class TOperation : int32_t { opInsert = 0, opRemove = 1 };

/// Component states (a bit set).
enum TComponentStateFlag : uint32_t { csLoading = 1, csDestroying = 2, csDesigning = 4 };

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr) : FOwner(owner) {}
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return FOwner; }
  const std::u16string& Name() const noexcept { return FName; }
  void SetName(const std::u16string& name) { DoSetName(name); }

  uint32_t ComponentState() const noexcept { return FState; }
  bool IsLoading() const noexcept { return (FState & csLoading) != 0; }
  bool IsDestroying() const noexcept { return (FState & csDestroying) != 0; }
  bool IsDesigning() const noexcept { return (FState & csDesigning) != 0; }
  /// Marks the component as being used in a design environment.
  void SetDesigning(bool value);

  int32_t ComponentCount() const noexcept { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t index) const { return FComponents.at(static_cast<size_t>(index)).get(); }
  /// The owned component of that name (case-insensitive), or none.
  TComponent* FindComponent(const std::u16string& name) const;

  /// Takes ownership of component, whose Owner must be this component, and
  /// announces it to the other owned components.
  TComponent* InsertComponent(std::unique_ptr<TComponent> component);
  /// Gives up ownership of component (announced as removed); empty when this
  /// component does not own it.
  std::unique_ptr<TComponent> RemoveComponent(TComponent* component);

  /// Asks component to tell this one (Notification opRemove) when it is
  /// destroyed; both sides forget each other when either goes.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  void BeginLoading();
  void EndLoading();

 protected:
  /// Called once loading ends; the base clears the loading state.
  virtual void Loaded();
  /// component was inserted into or removed from this component's owner, or
  /// is being destroyed while this one asked to be told.
  virtual void Notification(TComponent* component, TOperation operation);
  /// Stores the name; descendants act on a new name.
  virtual void DoSetName(const std::u16string& name) { FName = name; }
  /// Destroys the owned components, last first (destructors of descendants
  /// call it when their components must go before their own members).
  void DestroyComponents();

 private:
  void NotifyOwned(TComponent* component, TOperation operation);

  TComponent* FOwner;
  std::u16string FName;
  uint32_t FState = 0;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

/// Makes a T owned by owner (T's constructor takes the owner first).
template <typename T, typename... Args>
T* CreateComponent(TComponent& owner, Args&&... args) {
  auto component = std::make_unique<T>(&owner, std::forward<Args>(args)...);
  T* made = component.get();
  owner.InsertComponent(std::move(component));
  return made;
}

}  // namespace cvl::db
