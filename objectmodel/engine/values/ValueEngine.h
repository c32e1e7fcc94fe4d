// Value nodes: the tree form of attribute values, as the rest of the system sees them.
//
// A node is an atom (TAtomVal), a structure (TStructVal), a list (TListVal: inner lists
// kept inside a data block, outer lists kept as stored data lists) or an array. Nodes
// are made by the engine; code below the engine reaches them through these classes and
// creates the ones it needs through the engine's factory (omEngineFactory.h). A node
// belongs to whoever got it from a factory or a getter; a TValRef decides per instance
// whether it owns its node. Nodes are used by the thread of their session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Errors.h"
#include "foundation/SmallBlocks.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

class TAtomDataAddr;
class TAtomVal;
class THDSPoint;
class TType;

// Whether a structure is embedded in its owner (vmInside) or kept outside as an object of
// its own, reached by a data address (vmOutside).
enum TValMethod : uint8_t { vmInside = 0, vmOutside = 1 };
// Whether an atom value is a single value (vcSimple) or a range (vcInterval).
enum TValComplex : uint8_t { vcSimple = 0, vcInterval = 1 };

// The base of every node. The header (type, method, complex) is kept here; each virtual
// operation's body here is what a kind of node that does not define it does. Reading
// and writing through a storage point (THDSPoint, the engine's cursor into a data block)
// belong to the engine: only the engine calls those two.
class TCustomVal : public TObject {
  ZN_CLASS(TCustomVal, TObject)

 public:
  // The value's type in the current declaration; not owned, nil allowed.
  virtual TType* GetType() const { return type_; }
  void SetType(TType* type) { type_ = type; }
  // The node as an atom node, nil for every other kind: one virtual call where the wave
  // asks it of every value, in place of a cast.
  virtual TAtomVal* AsAtomNode() { return nullptr; }
  const TAtomVal* AsAtomNode() const { return const_cast<TCustomVal*>(this)->AsAtomNode(); }
  TValMethod GetMethod() const { return method_; }
  void SetMethod(TValMethod method) { method_ = method; }
  TValComplex GetComplex() const { return complex_; }
  void SetComplex(TValComplex complex) { complex_ = complex; }

  // Loads the value from the point's current route. take is nil, or the variable that
  // owns the point: a node that keeps its point moves it out of that variable.
  virtual void ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>* take) = 0;
  // Writes the value at the point's current route.
  virtual void WriteToPoint(THDSPoint& point) = 0;
  virtual std::string GetText() const { return "[не реализовано]"_cp; }
  // The sort text: its byte order follows the order of the values.
  virtual std::string GetDisplayText() const { return "[не реализовано]"_cp; }
  // Drops what the node holds of storage (points, caches).
  virtual void Detach() {}
  virtual bool IsNull() const { return false; }
  virtual void SetText(std::string_view) { RaiseError("нет реализации"_cp); }
  // Copies a node of the same class; deep also copies what the node holds of storage.
  virtual void Assign(const TCustomVal& source, bool) { AssignHeader(source); }
  virtual void AssignHeader(const TCustomVal& source) {
    type_ = source.GetType();
    method_ = source.method_;
    complex_ = source.complex_;
  }
  // Absent or empty.
  virtual bool IsEmpty() const { return false; }
  // Makes the value absent (atoms) or removes every item (lists).
  virtual void Clear() {}
  // Drops cached state, so that the next read goes to storage.
  virtual void Refresh() {}
  // A new node of this node's class in the class's initial state.
  virtual std::unique_ptr<TCustomVal> NewInstance() const = 0;

  // nil for nil; otherwise NewInstance, then Assign(node, deep). The copy is the
  // caller's.
  static std::unique_ptr<TCustomVal> Clone(const TCustomVal* node, bool deep) {
    if (node == nullptr) return nullptr;
    std::unique_ptr<TCustomVal> copy = node->NewInstance();
    copy->Assign(*node, deep);
    return copy;
  }

 private:
  TType* type_ = nullptr;
  TValMethod method_ = vmInside;
  TValComplex complex_ = vcSimple;
};

// A value that is not an array.
class TUnitaryVal : public TCustomVal {
  ZN_CLASS(TUnitaryVal, TCustomVal)
};

// A value that is neither an array nor a list.
class TSingleVal : public TUnitaryVal {
  ZN_CLASS(TSingleVal, TUnitaryVal)
};

// The three answers of an equality test of two atom nodes.
enum TAtomEquality : uint8_t { aeEqual, aeNotEqual, aeUndetermined };

class TAtomVal : public TSingleVal {
  ZN_CLASS(TAtomVal, TSingleVal)

 public:
  // Atom nodes are made and freed at every step of a wave: their blocks are recycled
  // per thread.
  ZN_SMALL_BLOCK_NEW
  using TCustomVal::AsAtomNode;
  TAtomVal* AsAtomNode() final { return this; }
  // The node's atom, owned by the node; nil when it has none.
  virtual TAtomValue* GetAtom() const = 0;
  // Frees the held atom and takes over the new one.
  virtual void SetAtom(std::unique_ptr<TAtomValue> atom) = 0;
  // Hands the atom to the caller; the node is left without one.
  virtual std::unique_ptr<TAtomValue> ExtractAtom() = 0;
  // True when the node has no atom or a null one.
  bool IsNull() const override = 0;
  virtual void ApplyPrecision(uint16_t precision) = 0;
  // Whether the two atoms hold the same value, or that it cannot be told.
  virtual TAtomEquality CompareEqual(const TAtomVal& other) const = 0;
};

// The node of a data object or of a structure embedded in one.
class TStructVal : public TSingleVal {
  ZN_CLASS(TStructVal, TSingleVal)

 public:
  // The data address of the place the node stands for (the object's IDO and the steps
  // into it), owned by the node; nil when it has none.
  virtual const TAtomDataAddr* GetAddr() const = 0;
};

// A list of elements, each a value atom and, in a keyed list, a key atom; also a cursor
// on one current element. The header's type is the type of the element values. Every
// list kind defines the cursor; its Add runs the uniqueness check of the lists
// (CheckListUnique, objectmodel/engine/ListValues.h) first.
class TListVal : public TUnitaryVal {
  ZN_CLASS(TListVal, TUnitaryVal)

 public:
  virtual int32_t Count() const = 0;
  // Removes the element (key, data); a missing one raises "элемент не найден" when
  // mustExist is set and is ignored otherwise. The atoms stay the caller's.
  virtual void FindAndDelete(const TAtomValue* key, const TAtomValue* data, bool mustExist) = 0;
  // Inserts the element (key, data) at its place; the atoms stay the caller's.
  virtual void Insert(const TAtomValue* key, const TAtomValue* data) = 0;

  // --- The key description (nil key type: a simple list, without keys) ---
  TType* GetKeyType() const { return keyType_; }
  void SetKeyType(TType* type) { keyType_ = type; }
  uint8_t GetKeyComplex() const { return keyComplex_; }
  void SetKeyComplex(uint8_t complex) { keyComplex_ = complex; }
  // Keys must be unique.
  bool GetKeyUnique() const { return keyUnique_; }
  void SetKeyUnique(bool unique) { keyUnique_ = unique; }
  bool HasKey() const { return keyType_ != nullptr; }
  // A name for diagnostics ("<type>(idt=<n>).<attribute>(ida=<n>)" for an attribute's list).
  const std::string& GetCaption() const { return caption_; }
  virtual void SetCaption(std::string_view caption) { caption_ = caption; }
  // The base header, then the key description and the caption.
  void AssignHeader(const TCustomVal& source) override {
    TUnitaryVal::AssignHeader(source);
    if (const auto* list = dynamic_cast<const TListVal*>(&source)) {
      keyType_ = list->keyType_;
      keyComplex_ = list->keyComplex_;
      keyUnique_ = list->keyUnique_;
      caption_ = list->caption_;
    }
  }

  // --- The cursor ---
  // The list has no keys.
  virtual bool IsSimple() const { return keyType_ == nullptr; }
  // The value and key atoms of the current element, owned by the list and valid until
  // the position changes; nil when there is none (the key always for a simple list).
  virtual TAtomValue* GetValueAtom() = 0;
  virtual TAtomValue* GetKeyAtom() = 0;
  // 0-based; Count is the place past the last element.
  virtual int32_t GetPosition() const = 0;
  virtual void SetPosition(int32_t) {}
  // Inserts (key, value) at the place its order gives; the atoms stay the caller's.
  virtual void Add(const TAtomValue* key, const TAtomValue* value) = 0;
  virtual void DeleteCurrent() = 0;
  // Positions by key and value by the mode (0 first equal, 1 last equal, 2 before, 3
  // the insertion point); true when found.
  virtual bool Find(uint8_t mode, const TAtomValue* key, const TAtomValue* value) = 0;
  // Moves by delta within the list; answers the places moved.
  virtual int32_t Move(int32_t delta) = 0;
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual void PushPosition() = 0;
  virtual void PopPosition() = 0;
  // Gives up the list's storage when it is empty.
  virtual void FreeStorage() {}
  // Holds and releases a stable snapshot of a stored list.
  virtual void LockList() {}
  virtual void UnlockList() {}

  // Find(0, key, value), then DeleteCurrent; a missing element raises "элемент не найден"
  // when must is set and is left alone otherwise.
  void Remove(const TAtomValue* key, const TAtomValue* value, bool must) {
    if (Find(0, key, value)) {
      DeleteCurrent();
      return;
    }
    if (must) RaiseError("элемент не найден"_cp);
  }
  // Find(0, key, nil).
  bool ContainsKey(const TAtomValue* key) { return Find(0, key, nullptr); }

  // Count > 0 and the position on an element.
  bool HasCurrent() const {
    const int32_t n = Count();
    const int32_t position = GetPosition();
    return n > 0 && position >= 0 && position <= n - 1;
  }
  bool IsAtStart() const { return GetPosition() == 0; }
  bool IsAtEnd() const { return GetPosition() >= Count() - 1; }

 private:
  TType* keyType_ = nullptr;
  uint8_t keyComplex_ = 0;
  bool keyUnique_ = false;
  std::string caption_;
};

// The cursor caches of the engine's lists: the atoms of the current element and the
// positions they were loaded for (-1: invalid).
class TListValEx : public TListVal {
  ZN_CLASS(TListValEx, TListVal)

 public:
  // Invalidates both caches.
  void Refresh() override { InvalidateCaches(); }
  // Frees both cache atoms.
  void Detach() override {
    valueAtom_.reset();
    keyAtom_.reset();
    InvalidateCaches();
  }

 protected:
  void InvalidateCaches() {
    valuePosition_ = -1;
    keyPosition_ = -1;
  }
  std::unique_ptr<TAtomValue> valueAtom_;
  std::unique_ptr<TAtomValue> keyAtom_;
  int32_t valuePosition_ = -1;
  int32_t keyPosition_ = -1;
};

// A list kept inside a data block.
class TInnerListVal : public TListValEx {
  ZN_CLASS(TInnerListVal, TListValEx)

 public:
  // Adds a copy of every element of the other list.
  virtual void CopyElementsFrom(const TListVal& source) = 0;
};

// A list kept outside its object as a stored data list.
class TOuterListVal : public TListValEx {
  ZN_CLASS(TOuterListVal, TListValEx)

 public:
  // Changes with every change of the stored list.
  virtual uint32_t GetChangeStamp() const = 0;
};

// A reference to a node that owns it or only borrows it, as its flag says. An owning
// reference frees its node when it is destroyed or given another node. Final, so that
// freeing one through its own type needs no virtual call.
class TValRef final : public TObject {
  ZN_CLASS(TValRef, TObject)

 public:
  // References are made and freed at every step of a wave: their blocks are recycled
  // per thread.
  ZN_SMALL_BLOCK_NEW
  TValRef() = default;
  TValRef(TCustomVal* node, bool owned) : node_(node), owned_(owned) {}
  // An owning reference to the node.
  explicit TValRef(std::unique_ptr<TCustomVal> node) : node_(node.release()), owned_(true) {}
  TValRef(const TValRef&) = delete;
  TValRef& operator=(const TValRef&) = delete;
  ~TValRef() override { SetVal(nullptr); }

  TCustomVal* GetVal() const { return node_; }
  // The node of a reference; nil for nil.
  static TCustomVal* GetVal(const TValRef* ref) { return ref != nullptr ? ref->node_ : nullptr; }
  bool IsOwned() const { return owned_; }
  void SetOwned(bool owned) { owned_ = owned; }
  // Frees the held node when owned, then holds the new one; the flag stays.
  void SetVal(TCustomVal* node) {
    if (node == node_) return;
    TCustomVal* old = node_;
    node_ = node;
    if (owned_) delete old;
  }
  // Hands the node to the caller and clears the flag, so that the caller owns it; the
  // reference goes on borrowing it.
  TCustomVal* Release() {
    owned_ = false;
    return node_;
  }
  // A borrowing reference holds a private copy (not deep) of its node instead and owns
  // it; the borrowed node is left as it is. Nothing for an owning reference.
  void MakeOwned() {
    if (owned_) return;
    node_ = TCustomVal::Clone(node_, false).release();
    owned_ = true;
  }
  // A new borrowing reference to the same node; nil for nil.
  static std::unique_ptr<TValRef> CloneRef(const TValRef* ref) {
    return ref != nullptr ? std::make_unique<TValRef>(ref->node_, false) : nullptr;
  }

 private:
  TCustomVal* node_ = nullptr;
  bool owned_ = false;
};

}  // namespace zn
