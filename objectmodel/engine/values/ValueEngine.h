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

#include "foundation/platform/Rtti.h"

namespace zn {

class TAtomDataAddr;
class TAtomValue;
class TType;

class TCustomVal : public TObject {
  ZN_CLASS(TCustomVal, TObject)

 public:
  // The value's type in the current declaration; not owned, nil allowed.
  virtual TType* GetType() const = 0;
  // A copy of the node, owned by the caller.
  virtual std::unique_ptr<TCustomVal> Copy() const = 0;
  // The node's text.
  virtual std::string GetText() const = 0;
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
  // The node's atom, owned by the node; nil when it has none.
  virtual TAtomValue* GetAtom() const = 0;
  // True when the node has no atom or a null one.
  virtual bool IsNull() const = 0;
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

class TListVal : public TUnitaryVal {
  ZN_CLASS(TListVal, TUnitaryVal)

 public:
  virtual int32_t Count() const = 0;
  // Removes the element (key, data); a missing one raises "элемент не найден" when
  // mustExist is set and is ignored otherwise. The atoms stay the caller's.
  virtual void FindAndDelete(const TAtomValue* key, const TAtomValue* data, bool mustExist) = 0;
  // Inserts the element (key, data) at its place; the atoms stay the caller's.
  virtual void Insert(const TAtomValue* key, const TAtomValue* data) = 0;
};

// A list kept inside a data block.
class TInnerListVal : public TListVal {
  ZN_CLASS(TInnerListVal, TListVal)

 public:
  // Adds a copy of every element of the other list.
  virtual void CopyElementsFrom(const TListVal& source) = 0;
};

// A list kept outside its object as a stored data list.
class TOuterListVal : public TListVal {
  ZN_CLASS(TOuterListVal, TListVal)

 public:
  // Changes with every change of the stored list.
  virtual uint32_t GetChangeStamp() const = 0;
};

// A reference to a node that owns it or only borrows it, as its flag says. An owning
// reference frees its node when it is destroyed or given another node.
class TValRef : public TObject {
  ZN_CLASS(TValRef, TObject)

 public:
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

 private:
  TCustomVal* node_ = nullptr;
  bool owned_ = false;
};

}  // namespace zn
