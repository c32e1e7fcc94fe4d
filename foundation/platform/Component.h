// Components: objects that belong to an owner, and free notification.
//
// A component made with an owner belongs to it: the owner destroys its components, the
// last inserted first, when it is destroyed itself, and a component destroyed earlier
// leaves its owner's list on its way out. A component without an owner belongs to its
// creator. Ownership is therefore decided per object at creation, as in a window tree;
// the pointer a creator gets back from `new` owns the component only when no owner was
// given.
//
// Notification. The owner is told of every component inserted into it and removed from
// it (opInsert, opRemove). `FreeNotification`(other) links two components so that each
// is told (opRemove) when the other is destroyed; the link is dropped at that moment or
// by `RemoveFreeNotification`. A notification of a destroyed component arrives from its
// destructor: the receiver may compare the pointer with those it keeps and forget it,
// but must not call the component any more.
//
// Components are used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/platform/Rtti.h"

namespace zn {

enum TComponentOperation : uint8_t { opInsert, opRemove };

class TComponent : public TObject {
  ZN_CLASS(TComponent, TObject)

 public:
  explicit TComponent(TComponent* owner = nullptr);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  // Tells the linked components, destroys the owned ones (last first), then leaves the
  // owner.
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
  // Owned component i, 0-based in insertion order.
  TComponent* Component(int32_t i) const { return components_.at(static_cast<size_t>(i)); }
  // True from the start of destruction on.
  bool IsDestroying() const { return destroying_; }

  // Takes the component over from its old owner, if any (nothing for itself or nil).
  void InsertComponent(TComponent* component);
  // Releases an owned component: it belongs to the caller afterwards.
  void RemoveComponent(TComponent* component);

  // Links this component and the other both ways (once; nothing for nil or itself).
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  // The base does nothing; receivers override it to forget a component that goes.
  virtual void Notification(TComponent* component, TComponentOperation operation);

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;    // owned, in insertion order
  std::vector<TComponent*> freeNotifies_;  // linked both ways, each once
  bool destroying_ = false;
};

}  // namespace zn
