// Metadata routes: how a value travels through the object model.
//
// A route starts at a socket and follows transport sockets from attribute to attribute
// up to the attribute (and socket) that is the value's source. It is a path of interim
// units, one per transport step from the route's start, and a last unit for the source
// end. Route trees merge several routes that share their beginnings, as the designer
// shows them; a leaf of a tree turns back into a route. An embedding path is the simpler
// chain of (type, attribute, element) steps through embedded objects.
//
// Routes name the model by identifiers only, so they stay valid across metadata
// changes. The one exception is TLastMetaRouteUnit::Func, which identifies the outgoing
// functional in memory: it is compared by identity and never stored.
//
// Routes, trees and paths belong to one caller and use no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Lists.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TFunctional;

// --- Units -------------------------------------------------------------------------

// One step of a route.
class TMetaRouteUnit : public TObject {
  ZN_CLASS(TMetaRouteUnit, TObject)

 public:
  TMetaRouteUnit() = default;
  TMetaRouteUnit(const TMetaRouteUnit&) = delete;
  TMetaRouteUnit& operator=(const TMetaRouteUnit&) = delete;

  // --- Virtual operations, in slot order ---

  // The base is true. The units compare their fields with a unit of their own class
  // (another class is not equal); ignoreFunc leaves out the last unit's Func.
  virtual bool IsEqual(const TMetaRouteUnit& other, bool ignoreFunc) const;
  // Copies all fields from a unit of the same class (EInvalidCast for another); the base
  // copies nothing.
  virtual void Assign(const TMetaRouteUnit& source);
};

// One transport step.
class TInterimMetaRouteUnit : public TMetaRouteUnit {
  ZN_CLASS(TInterimMetaRouteUnit, TMetaRouteUnit)

 public:
  TInterimMetaRouteUnit() = default;
  // OppositeIDA 0.
  TInterimMetaRouteUnit(int32_t ida, bool spa, int32_t setMstIDT, int32_t setElement, bool gpa,
                        int32_t getMstIDT, int32_t getElement);

  bool IsEqual(const TMetaRouteUnit& other, bool ignoreFunc) const override;
  void Assign(const TMetaRouteUnit& source) override;

  int32_t IDA = 0;          // the attribute passed through, in the type the step reached
  int32_t GetMstIDT = 0;    // IDT of the Mst of the step's transport-get socket; 0 none
  int32_t SetElement = 0;   // Element of the transport-set socket on the opposite attribute
  int32_t GetElement = 0;   // Element of the step's transport-get socket
  int32_t SetMstIDT = 0;    // IDT of the Mst of the transport-set socket; 0 none
  bool GPA = false;         // PackageAccess of the transport-get socket
  bool SPA = false;         // PackageAccess of the transport-set socket
  int32_t OppositeIDA = 0;  // the attribute carrying the set socket; 0: from the relation
};

// The source end of a route.
class TLastMetaRouteUnit : public TMetaRouteUnit {
  ZN_CLASS(TLastMetaRouteUnit, TMetaRouteUnit)

 public:
  TLastMetaRouteUnit() = default;
  TLastMetaRouteUnit(int32_t ida, const TFunctional* func, bool pa, int32_t element)
      : PA(pa), IDA(ida), Element(element), Func(func) {}

  bool IsEqual(const TMetaRouteUnit& other, bool ignoreFunc) const override;
  void Assign(const TMetaRouteUnit& source) override;

  bool PA = false;                    // PackageAccess of the final socket
  int32_t IDA = 0;                    // the attribute reached; 0 none
  int32_t Element = 0;                // Element of the final socket
  const TFunctional* Func = nullptr;  // the outgoing functional there, by identity; not owned
};

// One embedding step.
class TEmbedMetaRouteUnit : public TMetaRouteUnit {
  ZN_CLASS(TEmbedMetaRouteUnit, TMetaRouteUnit)

 public:
  TEmbedMetaRouteUnit() = default;
  TEmbedMetaRouteUnit(int32_t idt, int32_t ide, int32_t ida) : IDE(ide), IDA(ida), IDT(idt) {}

  bool IsEqual(const TMetaRouteUnit& other, bool ignoreFunc) const override;
  void Assign(const TMetaRouteUnit& source) override;

  int32_t IDE = 0;
  int32_t IDA = 0;
  int32_t IDT = 0;
};

// A new unit of the unit's class assigned from it; nil for nil.
std::unique_ptr<TMetaRouteUnit> CloneUnit(const TMetaRouteUnit* unit);
// CloneUnit checked to be an interim unit (EInvalidCast otherwise); nil for nil.
std::unique_ptr<TInterimMetaRouteUnit> CloneAsInterim(const TMetaRouteUnit* unit);
// False when a is nil or the two are of different classes; else a.IsEqual(b).
bool SameUnit(const TMetaRouteUnit* a, const TMetaRouteUnit* b, bool ignoreFunc);

// --- Routes ------------------------------------------------------------------------

// The interim units of a route, from its start; positions from 1.
class TMetaRoutePath : public TObject {
  ZN_CLASS(TMetaRoutePath, TObject)

 public:
  TMetaRoutePath() = default;
  TMetaRoutePath(const TMetaRoutePath&) = delete;
  TMetaRoutePath& operator=(const TMetaRoutePath&) = delete;

  // Appends; answers the position.
  int32_t Add(std::unique_ptr<TInterimMetaRouteUnit> unit);
  int32_t AddStep(int32_t ida, int32_t getElement, bool spa, int32_t setMstIDT, int32_t setElement,
                  bool gpa, int32_t getMstIDT);
  // Puts the unit at position 1.
  void InsertFirst(std::unique_ptr<TInterimMetaRouteUnit> unit);
  // Replaces the content by clones of the other path's units.
  void Assign(const TMetaRoutePath& path);
  int32_t Count() const { return units_.Count(); }
  TInterimMetaRouteUnit* GetUnit(int32_t n) const {
    return ItemAs<TInterimMetaRouteUnit>(units_.GetItem(n));
  }

 private:
  TIndexList units_{freeObject};
};

class TMetaRoute : public TObject {
  ZN_CLASS(TMetaRoute, TObject)

 public:
  // An empty path and a last unit with every field 0 or nil.
  TMetaRoute() = default;
  TMetaRoute(const TMetaRoute&) = delete;
  TMetaRoute& operator=(const TMetaRoute&) = delete;

  // A route whose last unit has these fields.
  static std::unique_ptr<TMetaRoute> CreateTo(int32_t ida, bool pa, const TFunctional* func,
                                              int32_t element);
  // ResetCount, the last unit and the path of the other route.
  void Assign(const TMetaRoute& route);
  // Nil for nil.
  static std::unique_ptr<TMetaRoute> Clone(const TMetaRoute* route);

  TLastMetaRouteUnit& Last() const { return *last_; }
  TMetaRoutePath& Path() const { return *path_; }

  // The number of steps whose socket has option UNSET or RESET.
  int32_t ResetCount = 0;

 private:
  std::unique_ptr<TLastMetaRouteUnit> last_ = std::make_unique<TLastMetaRouteUnit>();
  std::unique_ptr<TMetaRoutePath> path_ = std::make_unique<TMetaRoutePath>();
};

// --- Route trees -------------------------------------------------------------------

// A node of a tree of route units; the top node has no unit. A node owns its unit and
// its children.
class TMetaRouteTree : public TObject {
  ZN_CLASS(TMetaRouteTree, TObject)

 public:
  TMetaRouteTree() = default;
  // A node owning the unit (nil for a top node).
  explicit TMetaRouteTree(std::unique_ptr<TMetaRouteUnit> unit) : unit_(std::move(unit)) {}
  TMetaRouteTree(const TMetaRouteTree&) = delete;
  TMetaRouteTree& operator=(const TMetaRouteTree&) = delete;

  // Appends the node, makes this its parent and answers its position, which it keeps.
  int32_t AddChild(std::unique_ptr<TMetaRouteTree> node);
  TMetaRouteTree* GetChild(int32_t n) const { return ItemAs<TMetaRouteTree>(children_.GetItem(n)); }
  int32_t ChildCount() const { return children_.Count(); }
  // Nil when there are no children.
  TMetaRouteTree* LastChild() const { return ItemAs<TMetaRouteTree>(children_.Last()); }
  // Frees child n; the later children move up and take their new positions.
  void DeleteChild(int32_t n);
  void DeleteLastChild() { DeleteChild(ChildCount()); }
  bool isTop() const { return unit_ == nullptr; }

  TMetaRouteUnit* Unit() const { return unit_.get(); }
  // Frees the old unit.
  void SetUnit(std::unique_ptr<TMetaRouteUnit> unit) { unit_ = std::move(unit); }
  TMetaRouteTree* Parent() const { return parent_; }
  int32_t Position() const { return position_; }

  // The unit becomes a clone of the other node's unit, the children clones of the
  // other's children, recursively.
  void Assign(const TMetaRouteTree& tree);
  // A new node of the node's class assigned from it; nil for nil.
  static std::unique_ptr<TMetaRouteTree> CloneTree(const TMetaRouteTree* node);
  // The route that leads to the node: a last unit at the node gives the route's last
  // unit (IDA 0 otherwise), and the interim units from the top down to the node (or its
  // parent) its path. A unit on the way that is no interim unit raises EInvalidCast.
  // Nil for nil.
  static std::unique_ptr<TMetaRoute> ToRoute(const TMetaRouteTree* node);
  // Merges the tree source into target: each child of source merges into the first
  // child of target that matches it, or is appended as a clone. False, and nothing
  // changed, when the two nodes' units differ; exactly one of them a top node raises
  // "ATree.isTop or isTop".
  static bool Merge(TMetaRouteTree& target, const TMetaRouteTree& source);

 private:
  int32_t position_ = 0;
  std::unique_ptr<TMetaRouteUnit> unit_;
  TMetaRouteTree* parent_ = nullptr;
  TIndexList children_{freeObject};
};

// --- Embedding paths ---------------------------------------------------------------

// A chain of embedding steps; positions from 1.
class TEmbedPath : public TObject {
  ZN_CLASS(TEmbedPath, TObject)

 public:
  TEmbedPath() = default;
  TEmbedPath(const TEmbedPath&) = delete;
  TEmbedPath& operator=(const TEmbedPath&) = delete;

  int32_t Add(std::unique_ptr<TEmbedMetaRouteUnit> unit);
  int32_t AddStep(int32_t idt, int32_t ida, int32_t ide);
  // Replaces the content by clones of the other path's units.
  void Assign(const TEmbedPath& path);
  // Nil for nil.
  static std::unique_ptr<TEmbedPath> Clone(const TEmbedPath* path);
  int32_t Count() const { return units_.Count(); }
  TEmbedMetaRouteUnit* GetUnit(int32_t n) const {
    return ItemAs<TEmbedMetaRouteUnit>(units_.GetItem(n));
  }
  // The class name, ": ", then "idt=%d, ida=%d, ide=%d;  " per step.
  std::string Text() const;

 private:
  TIndexList units_{freeObject};
};

}  // namespace zn
