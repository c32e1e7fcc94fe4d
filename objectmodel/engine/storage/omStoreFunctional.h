// Store functionals: where the values of an attribute live and how they are read and
// written, one object per storage mode of the metadata.
//
//   mode 0  TStoreStd             in the object's own data block
//   mode 1  TStoreDynamic         computed by the attribute's calculation functional on
//                                 every read, optionally kept in the object's value cache
//   mode 2  TStoreUserObject      the session's current user object
//   mode 3  TStoreUserVarsObject  one step below the user object: each user's own values
//   mode 4  TStoreOpenCtx         the open parameter of the computation in progress
//
// Every operation works on one element (struct value, IDA, element index; element 0 is a
// single value, array elements count from 1). An attribute is stored at the child of the
// struct value's route whose index is its IDA (the attribute position); its element e at
// the route extended by (IDA, e), where e = 0 adds no step.
//
// Pending elements. While the data engine initialises an object, an element may be
// pending (fill state 3): its value is being computed by a modifier in memory. The cell
// holds no pointer: it holds a 4-byte handle into the session's table of pending
// modifiers (TPendingModifiers), which is all a reader can follow; a modifier that goes
// is forgotten by the table (the modifiers' hook, installed by the unit's start-up). A
// handle the table does not hold (a modifier that was closed or freed, a cell that
// reached another session) is refused with a clear error, and a session whose table ever issued a handle checks
// before its commit that no object it wrote holds a pending cell: such a block is never
// written to the store.
//
// The five instances are made by the unit's start-up in mode order and serve every
// thread. They keep no state but the dynamic store's lock, which is held only around
// the value cache's lookup and store, never while a value is computed; the per-thread
// data they use comes from the calling thread's session context.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/SysLog.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/values/ValueEngine.h"

namespace zn {

class TAttr;
class THDSPoint;
class TStructValImpl;

// The unit's channel "omStoreFunctional".
extern constinit TUnitLog gStoreFunctionalLog;

// --- The session's pending modifiers -------------------------------------------------

class TPendingModifiers {
 public:
  // A new handle of the modifier (not owned) made for a pending cell of the object (0:
  // none), which is noted for a walk of its whole block (NoteObject).
  // Handles count up from 1 and are never given out twice in a session.
  uint32_t Attach(TModifier& modifier, uint32_t ido);
  // The modifier of the handle; raises "Ссылка на модификатор не найдена (handle=%d)"
  // for a handle the table does not hold.
  TModifier& Resolve(uint32_t handle) const;
  // Drops every handle of the modifier (it is closing); its cells then refuse readers.
  void Forget(const TModifier& modifier);
  // Whether a handle was ever issued, and the objects that got pending cells.
  bool EverUsed() const { return next_ > 1; }
  const std::set<uint32_t>& Objects() const { return objects_; }
  // Notes an object written while pending cells exist in the session in a way that may
  // have put them anywhere in its block (a tree copied in, children moved): the commit
  // walks the whole block.
  void NoteObject(uint32_t ido) {
    if (EverUsed() && ido != 0) Note(ido);
  }
  // Notes the place of the object's block (the route extended by the non-zero steps)
  // where a pending cell was written: unless the whole block is to be walked, the commit
  // looks at these places only, so that its cost follows what was written, not the
  // object's size.
  void NotePlace(uint32_t ido, PRoute route, int32_t step1, int32_t step2);
  // Whether the commit walks the object's whole block; else the places noted for it.
  bool WalksWholeObject(uint32_t ido) const { return whole_.count(ido) != 0; }
  // The places noted for the object (none when it is walked whole or not noted).
  const std::set<std::vector<int32_t>>* PlacesOf(uint32_t ido) const {
    auto found = places_.find(ido);
    return found != places_.end() ? &found->second : nullptr;
  }
  // After a commit that found no pending cell: the objects and places noted so far are
  // forgotten (the handles stay); later writes note them anew.
  void ForgetObjects();
  // The number of handles held now.
  std::size_t Count() const { return live_.size(); }

 private:
  struct TLive {
    uint32_t Handle;
    TModifier* Modifier;
  };
  void Note(uint32_t ido) {
    if (ido == lastObject_) return;
    objects_.insert(ido);
    whole_.insert(ido);
    places_.erase(ido);
    lastObject_ = ido;
  }

  uint32_t next_ = 1;
  // The handles held, in the order they were given, which is the order of the handles.
  // The wave's points close in the reverse order of their opening, so the handles of a
  // closing modifier are found at the end.
  std::vector<TLive> live_;
  std::set<uint32_t> objects_;
  // Of objects_, those whose whole block the commit walks, and the written places of the
  // others.
  std::set<uint32_t> whole_;
  std::map<uint32_t, std::set<std::vector<int32_t>>> places_;
  uint32_t lastObject_ = 0;  // the object noted whole last (already in whole_), 0 for none
};

// Raises "Применение сессии данных отменено: объект %d содержит незавершённое значение"
// when one of the table's objects alive in the thread's current state still holds a
// pending cell: anywhere in its block for an object noted whole, at one of its noted
// places for the others.
void CheckNoPendingCells(const TPendingModifiers& table);

// --- The store functionals -----------------------------------------------------------

class TStoreFunctional {
 public:
  virtual ~TStoreFunctional() = default;
  TStoreFunctional() = default;
  TStoreFunctional(const TStoreFunctional&) = delete;
  TStoreFunctional& operator=(const TStoreFunctional&) = delete;

  // The designer's caption; empty for the mode it sets by itself.
  virtual std::string Caption() const = 0;
  // Fill state of the element, 0 .. 3.
  virtual uint8_t GetState(TStructValImpl& value, int32_t ida, int32_t element) = 0;
  virtual bool GetSpareFlag(TStructValImpl&, int32_t, int32_t) { return false; }
  virtual bool GetValueStateFlag(TStructValImpl&, int32_t, int32_t) { return false; }
  // The writers of a store that keeps no data raise the algorithmic error "недопустимый
  // вызов".
  virtual void SetState(TStructValImpl& value, int32_t ida, uint8_t fill, int32_t element);
  virtual void SetSpareFlag(TStructValImpl& value, int32_t ida, bool flag, int32_t element);
  virtual void SetValueStateFlag(TStructValImpl& value, int32_t ida, bool flag, int32_t element);
  virtual bool GetRecalcFlag(TStructValImpl&, int32_t, int32_t) { return false; }
  virtual void SetRecalcFlag(TStructValImpl& value, int32_t ida, bool flag, int32_t element);
  // A new node of the element, owned by the caller; nil for none.
  virtual std::unique_ptr<TCustomVal> ReadValue(TStructValImpl& value, int32_t ida,
                                                int32_t element) = 0;
  virtual void WriteValue(TStructValImpl& value, int32_t ida, const TCustomVal* node,
                          int32_t element);
  virtual void WritePending(TStructValImpl& value, int32_t ida, int32_t element,
                            TModifier& modifier);
  // The modifier of a pending element (asked only after GetState gave 3).
  virtual TModifier& ReadPendingRef(TStructValImpl& value, int32_t ida, int32_t element);
  // What kind of store it is: asked of every target of a wave, so a field and not a
  // virtual call. Only the standard store stores; only the dynamic one computes.
  bool IsDynamic() const { return dynamic_; }
  bool IsStored() const { return stored_; }

 protected:
  struct TKind {
    bool Stored = false;
    bool Dynamic = false;
  };
  explicit TStoreFunctional(TKind kind) : stored_(kind.Stored), dynamic_(kind.Dynamic) {}

 private:
  const bool stored_ = false;
  const bool dynamic_ = false;
};

class TStoreStd final : public TStoreFunctional {
 public:
  TStoreStd() : TStoreFunctional(TKind{.Stored = true}) {}
  std::string Caption() const override;
  uint8_t GetState(TStructValImpl& value, int32_t ida, int32_t element) override;
  bool GetSpareFlag(TStructValImpl& value, int32_t ida, int32_t element) override;
  bool GetValueStateFlag(TStructValImpl& value, int32_t ida, int32_t element) override;
  void SetState(TStructValImpl& value, int32_t ida, uint8_t fill, int32_t element) override;
  void SetSpareFlag(TStructValImpl& value, int32_t ida, bool flag, int32_t element) override;
  void SetValueStateFlag(TStructValImpl& value, int32_t ida, bool flag, int32_t element) override;
  bool GetRecalcFlag(TStructValImpl& value, int32_t ida, int32_t element) override;
  void SetRecalcFlag(TStructValImpl& value, int32_t ida, bool flag, int32_t element) override;
  // Atoms, outer lists, embedded structures and inner lists through the data engine's
  // element factory; an array attribute at element 0 as an array value. A list gets the
  // caption "<type>(idt=<n>).<attribute>(ida=<n>)".
  std::unique_ptr<TCustomVal> ReadValue(TStructValImpl& value, int32_t ida,
                                        int32_t element) override;
  // ReadValue with the attribute the value's type has at the IDA; found, when given, is
  // the cell the value's point found at (IDA, element), not written since.
  std::unique_ptr<TCustomVal> ReadValueOf(TStructValImpl& value, TAttr& attr, int32_t ida,
                                          int32_t element, const PCell* found);
  // Whether ReadValueOf reads the attribute's element as a plain atom, from the element's
  // own cell: an array's element or a single attribute's element 0 that is no list, kept
  // inside, of no structure type.
  // Inline: every read of an old value under a modifier asks it.
  static bool IsPlainOwnCell(const TAttr& attr, int32_t element) {
    if (attr.isArray() ? element == 0 : element != 0) return false;
    return HoldsPlainAtoms(attr);
  }
  // Whether the attribute's elements are plain atoms: no list, kept inside, of no
  // structure type.
  static bool HoldsPlainAtoms(const TAttr& attr) {
    if (attr.ListKind() != 0 || attr.isOuter()) return false;
    const TType* refType = attr.GetRefType();
    return refType == nullptr || !refType->isStruct();
  }
  // The atom node ReadValueOf makes for such an element whose cell is given (nil: never
  // written).
  static std::unique_ptr<TCustomVal> PlainValueOfCell(const TAttr& attr, PCell cell);
  // An atom's raw data (fill 1, none and fill 2 for a null atom), an outer list's IDL (4
  // bytes, fill 1; fill 2 without one), nil as fill 2, a structure's or an inner list's
  // tree; another class raises "TStructVal.WriteValue ... частично не реализована / Val
  // ..." with its class name.
  void WriteValue(TStructValImpl& value, int32_t ida, const TCustomVal* node,
                  int32_t element) override;
  // The handle of the modifier in the session's table, fill 3.
  void WritePending(TStructValImpl& value, int32_t ida, int32_t element,
                    TModifier& modifier) override;
  TModifier& ReadPendingRef(TStructValImpl& value, int32_t ida, int32_t element) override;
};

class TStoreDynamic final : public TStoreFunctional {
 public:
  TStoreDynamic() : TStoreFunctional(TKind{.Dynamic = true}) {}
  std::string Caption() const override;
  uint8_t GetState(TStructValImpl&, int32_t, int32_t) override { return 1; }
  // The calculation functional's value (nil without one), from the object's value cache
  // when the attribute is cacheable.
  std::unique_ptr<TCustomVal> ReadValue(TStructValImpl& value, int32_t ida,
                                        int32_t element) override;

 private:
  std::unique_ptr<TCustomVal> Compute(TStructValImpl& value, TAttr& attr, int32_t element);

  // Guarded by lock_: the value caches hung on the objects' cells.
  std::recursive_mutex lock_;
};

class TStoreUserObject : public TStoreFunctional {
 public:
  std::string Caption() const override { return std::string(); }
  // 1 with a session user, else 2.
  uint8_t GetState(TStructValImpl& value, int32_t ida, int32_t element) override;
  // An atom node of the user type over the address of the session's user (IDO 0 without
  // one).
  std::unique_ptr<TCustomVal> ReadValue(TStructValImpl& value, int32_t ida,
                                        int32_t element) override;
};

class TStoreUserVarsObject final : public TStoreUserObject {
 public:
  std::string Caption() const override;
  // The user's address with the step (the user type's "Переменные пользователя", 1).
  std::unique_ptr<TCustomVal> ReadValue(TStructValImpl& value, int32_t ida,
                                        int32_t element) override;
};

class TStoreOpenCtx final : public TStoreFunctional {
 public:
  std::string Caption() const override;
  uint8_t GetState(TStructValImpl&, int32_t, int32_t) override { return 1; }
  // A clone of the innermost value pushed under the attribute's key; nil for none.
  std::unique_ptr<TCustomVal> ReadValue(TStructValImpl& value, int32_t ida,
                                        int32_t element) override;
};

// The stores by mode, made by the unit's start-up in mode order and only read by every
// thread afterwards; inline below, as every read and write of an attribute looks its
// store up.
extern std::array<std::unique_ptr<TStoreFunctional>, 5> gStoresByMode;
[[noreturn]] void RaiseNoStoreOfMode();

// The store of a mode, and the store of the attribute's storage mode; both raise for a
// mode without a store.
inline TStoreFunctional& StoreByMode(uint8_t mode) {
  if (mode >= gStoresByMode.size() || !gStoresByMode[mode]) RaiseNoStoreOfMode();
  return *gStoresByMode[mode];
}
inline TStoreFunctional& StoreOfAttr(const TAttr& attr) {
  return StoreByMode(attr.Store);
}
// The child index of the attribute under the struct value's route: the IDA.
inline int32_t AttrPosition(const TStructValImpl&, int32_t ida) {
  return ida;
}
// Element 0 of every attribute of the value's type, read through its store and written
// by the node into the point at the attribute's position.
void WriteAllAttrs(TStructValImpl& value, THDSPoint& point);
// Pushes the attribute position on the value's point.
void PushAttrStep(TStructValImpl& value, int32_t ida);

// The key under which an open parameter's value is pushed on the session's value stack:
// the open-parameter attribute itself. A constant socket of a dynamic attribute names it
// as its context step (GetCtxA: an attribute of the socket's own type); its value is
// the socket's source functional's.
const void* OpenParamKey(const TAttr* attr);

// Start-up: the channel and the five stores in mode order; shutdown frees them.
void RegisterStoreFunctionals();
void UnregisterStoreFunctionals();

}  // namespace zn
