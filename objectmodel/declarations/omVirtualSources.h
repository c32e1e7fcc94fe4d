// Value sources: the virtual meta objects of the incoming sockets that feed an
// attribute's incoming functionals, and the derived structures built out of them.
//
// A source names its target (an element of an attribute, the incoming functional of
// that attribute it feeds, and for the standard sources the functional's parameter) and
// knows how to build, update and delete its socket and everything that hangs on it:
//
//   TCustomSource     the base: target, functional kind, the socket's address
//   TCustomStdSource  feeds parameter INParam of the functional
//   TConnection       the value travels along a metadata route (omMetaRoute.h) from the
//                     target's type through reference attributes to a source attribute,
//                     materialised as a chain of transport sockets (see below)
//   TSorting          a second list attribute beside a relation's list attribute that
//                     holds the same objects ordered by a key and filtered by a locker
//   TGrouping         a reference chosen (and, when allowed, created) among the objects
//                     of a list by a key; TGroupingVersion_Zero reads the older layout
//   TDirect           a direct reference source with its derived "far rule" connection
//   omMetaConstructor::TSourceFunc
//                     a constant source: a socket whose value a source functional gives
//                     with fixed parameters (not the source functional class of the
//                     functionals, zn::TSourceFunc, hence the namespace of its own)
//
// Socket chain of a connection. A route with steps s1..sn and last unit L, built from a
// base socket B into one of B's step links (0 get, 2 context, 3 second context):
//   Gi  skTrpGet on si's attribute in the type reached before step i
//   Si  skTrpSet on si's opposite attribute in the type reached after step i; set
//       sockets stop at the first step without an opposite attribute
//   F   on L's attribute in the type reached after sn: skMain for the main route,
//       skParam for the parameter routes
// B's link leads to G1 (to F without steps), G(i-1)'s get step to Gi, Gn's get step to
// F; Gi's set step leads back to S(i-1) (S0 is B), S(i-1)'s get step to Gi, Si's set step
// to S(i-1); when every step has its set socket, F's set step leads to Sn (B without
// steps), whose get step leads to F on the main route or when there are steps. A chain
// whose set sockets stop early leaves F without a set step (F and the last set socket lie
// in different types). The option bits SET, UNSET and RESET of the
// sockets follow from ActivityMode, the route's ResetCount and whether the target
// parameter waives resets and unsets (see TConnection).
//
// All writes happen inside the meta constructor's open modification session, whose
// rollback undoes a half-built structure; the objects are used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/omDeclEntityProps.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omVirtualMeta.h"

namespace zn {

class TAtomPath;
class TFuncEx;
class TIncomingFunc;
class TInParam;

// --- Route utilities ---------------------------------------------------------------

// "[nil]" for no route; otherwise for each step the separator "  «-  " and the step's
// text, the type moving on after each step (to its GetMstIDT type when set, else to the
// step attribute's value type), then the separator and the last unit's text.
std::string RouteToText(const TType* startType, const TMetaRoute* route);
// The text of one unit of a route in the type it starts from (see the .cpp).
std::string RouteUnitToText(const TMetaRouteUnit& unit, const TType* type);
// Nil for no route; otherwise a new path atom (the caller's) with one step per route
// step (IDA, GetElement) and a last step for the last unit (IDA, Element).
std::unique_ptr<TAtomPath> RouteToAtomPath(const TDeclaration& declaration,
                                           const TType* startType, const TMetaRoute* route);
// From after the socket (nil starts), the next live socket of the attribute, passive
// records left out, with option REVERSE and Element 0 or the element: true. At the end
// the socket becomes nil and the answer is false.
bool FindReverseSocket(TSocket*& socket, const TAttr& attr, int32_t element);

// The type reached after a route step from the type: its GetMstIDT type when set, else
// the value type of the step's attribute in the type; nil when the attribute is absent.
TType* RouteStepTarget(const TType& type, const TInterimMetaRouteUnit& step);

// --- TCustomSource -------------------------------------------------------------------

class TCustomSource : public TVirtualMeta {
  ZN_CLASS(TCustomSource, TVirtualMeta)

 public:
  explicit TCustomSource(TMetaConstructor* constructor);
  TCustomSource(TMetaConstructor* constructor, bool isNew);

  // An existing source of class T over the socket (its address taken over), refreshed
  // when asked.
  template <typename T>
  static std::unique_ptr<T> CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                         std::unique_ptr<TSocketAddr> addr) {
    static_assert(std::is_base_of_v<TCustomSource, T>);
    auto result = std::make_unique<T>(constructor);
    result->SetSocketAddr(std::move(addr));
    if (refresh) result->Refresh();
    return result;
  }

  // --- Virtual operations after those of TVirtualMeta, in slot order ---

  // Creates the socket structure of a new source, or updates that of an existing one,
  // inside the brackets WriteToMeta opens; sets SocketAddr.
  virtual void Build() = 0;
  // Extra description; empty in the base.
  virtual std::string GetSourceText() const;
  // Whether an edited existing source may be rewritten without deleting it; false.
  virtual bool CanUpdateInPlace();
  // Whether an existing source may be deleted and built again; true.
  virtual bool CanRecreate();

  // TargetElem and InFuncKind from the socket.
  void ReadFromMeta() override;
  // Build inside the activity lock, the unfinished-socket collection and the source's
  // conglomerate; then the target socket must be able to take the source, and the
  // activity of the target type and its children is recomputed.
  void WriteToMeta() override;
  // The session's DeleteSocket (with the conglomerate).
  void RemoveFromMeta() override;
  // The base text, then " Цель: %s(%d).%s(%d)" with the target, then " " and
  // GetSourceText when that is not empty.
  std::string GetDescription() const override;
  // An existing source that cannot be rewritten in place is deleted first (and becomes
  // new), unless it cannot be recreated: then it raises. Then Check, WriteToMeta,
  // AfterApply.
  void Apply();

  // The socket of SocketAddr; nil when new or gone.
  TSocket* GetSocket() const;
  TAttr* GetTargetAttr() const;
  TType* GetTargetType() const;
  // 0 for a new source, else the conglomerate number of its socket.
  int32_t GetCID() const;
  void SetTargetElem(std::unique_ptr<TElemAddr> addr) { TargetElem = std::move(addr); }
  void SetSocketAddr(std::unique_ptr<TSocketAddr> addr) { SocketAddr = std::move(addr); }

  std::unique_ptr<TElemAddr> TargetElem;
  uint8_t InFuncKind = ifkNone;
  std::unique_ptr<TSocketAddr> SocketAddr;  // nil while new

 protected:
  // The target's type and attribute, which must resolve.
  TType& RequireTargetType() const;
  TAttr& RequireTargetAttr() const;
  // The target's element; 0 without a target.
  int32_t TargetElement() const;
};

// --- TCustomStdSource ----------------------------------------------------------------

class TCustomStdSource : public TCustomSource {
  ZN_CLASS(TCustomStdSource, TCustomSource)

 public:
  using TCustomSource::TCustomSource;

  // Slot 13: empty.
  virtual std::string GetParamText() const;
  std::string GetSourceText() const override { return GetParamText(); }
  // Plus INParam and PackageAccess.
  void ReadFromMeta() override;

  // The target attribute's incoming functional of kind InFuncKind; nil when none.
  const TIncomingFunc* GetInFunc() const;
  // Parameter INParam of that functional's declaration; nil without functional.
  const TInParam* GetInParam() const;

  bool PackageAccess = false;
  int32_t INParam = 0;
};

// --- TConnection ---------------------------------------------------------------------

class TConnection : public TCustomStdSource {
  ZN_CLASS(TConnection, TCustomStdSource)

 public:
  using TCustomStdSource::TCustomStdSource;

  void ReadFromMeta() override;
  // The checks of the routes and their functionals, then the source's write.
  void WriteToMeta() override;
  // "Источник значения(ий) не задан" without SourceRoute.
  void Check() override;
  void Build() override;
  bool CanUpdateInPlace() override;
  bool CanRecreate() override;
  // " базовое ссылочное соединение" for the base reference connection.
  std::string GetParamText() const override;

  void SetSourceRoute(std::unique_ptr<TMetaRoute> route) { SourceRoute = std::move(route); }
  void SetTargetParamRoute(std::unique_ptr<TMetaRoute> route) {
    TargetParamRoute = std::move(route);
  }
  void SetSourceParamRoute(std::unique_ptr<TMetaRoute> route) {
    SourceParamRoute = std::move(route);
  }
  void SetSourceParam2Route(std::unique_ptr<TMetaRoute> route) {
    SourceParam2Route = std::move(route);
  }

  // SourceRoute resolved from the target's type: the source attribute (and its type).
  TAttr* GetSourceAttr(TType** sourceType = nullptr) const;
  // SourceParamRoute resolved from the source's type; nil (and nil type) without it.
  TAttr* GetSourceParamAttr(TType** type = nullptr) const;
  // The target's value type is a class, the target has an opposite attribute and the
  // target's reference socket is this connection's socket.
  bool IsBaseRefConnection() const;
  // A new outgoing functional (the caller's) of SourceRoute's Func, or of the default
  // equality functional of the source attribute.
  std::unique_ptr<TFuncEx> CreateOutFunc() const;

  // Fields in declared order.
  std::unique_ptr<TMetaRoute> TargetParamRoute;  // nil: none
  std::unique_ptr<TMetaRoute> SourceRoute;
  std::unique_ptr<TMetaRoute> SourceParamRoute;  // nil: none
  bool IgnoreSecondModify = false;
  // 0 active (the chain ends at a SET socket), 1 a transport step carries UNSET or
  // RESET, 2 passive.
  uint8_t ActivityMode = 0;
  std::unique_ptr<TMetaRoute> SourceParam2Route;  // nil: none

 private:
  class TChainBuilder;
};

// --- TSorting ------------------------------------------------------------------------

class TSorting : public TVirtualMeta {
  ZN_CLASS(TSorting, TVirtualMeta)

 public:
  explicit TSorting(TMetaConstructor* constructor);
  TSorting(TMetaConstructor* constructor, bool isNew);

  // An existing sorting by its sorting attribute (the address taken over).
  static std::unique_ptr<TSorting> CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                                std::unique_ptr<TAttrAddr> sortAttr);
  // A new sorting of the base attribute (the address taken over).
  static std::unique_ptr<TSorting> CreateForBase(TMetaConstructor* constructor,
                                                 std::unique_ptr<TAttrAddr> baseAttr);

  void ReadFromMeta() override;
  void WriteToMeta() override;
  void RemoveFromMeta() override;
  void Check() override;

  TAttr* GetSortAttr() const;
  TType* GetSortType() const;
  // The first incoming socket of the sorting attribute; nil when none.
  TSocket* GetSortSocket() const;
  // The base attribute and its type; nil when they do not resolve.
  TAttr* GetBaseAttr() const;
  TType* GetBaseType() const;
  // The base attribute's referenced type.
  TType* GetRefType() const;
  // The key and locker routes resolved from GetRefType; nil without the route.
  TAttr* ResolveKey(TType** keyType = nullptr) const;
  TAttr* GetKeyAttr() const { return ResolveKey(); }
  TAttr* ResolveLocker(TType** lockerType = nullptr) const;
  // New refreshed attribute objects of the key and the locker (nil without a route).
  std::unique_ptr<TVAttr> CreateKeyVAttr() const;
  std::unique_ptr<TVAttr> CreateLockerVAttr() const;
  // The opposite attribute of the source attribute of GetSortSocket, in the sorting
  // attribute's type.
  TAttr* GetBaseOppositeAttr() const;

  void SetSortAttrAddr(std::unique_ptr<TAttrAddr> addr) { SortAttrAddr = std::move(addr); }
  void SetAttrAddr(std::unique_ptr<TAttrAddr> addr) { AttrAddr = std::move(addr); }
  void SetKeyRoute(std::unique_ptr<TMetaRoute> route) { KeyRoute = std::move(route); }
  void SetLockerRoute(std::unique_ptr<TMetaRoute> route) { LockerRoute = std::move(route); }

  // Fields in declared order.
  bool KeyUnique = false;
  std::unique_ptr<TAttrAddr> SortAttrAddr;  // nil while new
  std::unique_ptr<TAttrAddr> AttrAddr;      // the base attribute
  std::unique_ptr<TMetaRoute> KeyRoute;     // nil: none
  std::string Name;
  std::unique_ptr<TMetaRoute> LockerRoute;  // nil: none
  int32_t SetElem = 0;
  bool Dynamic = false;

 private:
  TAttr* AttrOf(const TAttrAddr* addr) const;
  TType* TypeOf(const TAttrAddr* addr) const;
  // The route resolved from GetRefType: its last attribute and the type reached.
  TAttr* ResolveFromRefType(const TMetaRoute* route, TType** type) const;
  std::unique_ptr<TVAttr> CreateVAttrOf(const TMetaRoute* route) const;
  // The generated name when Name is empty.
  std::string MakeName() const;
  void WriteNew();
  void WriteExisting();
};

// --- TGrouping -----------------------------------------------------------------------

class TGrouping : public TCustomSource {
  ZN_CLASS(TGrouping, TCustomSource)

 public:
  using TCustomSource::TCustomSource;

  void ReadFromMeta() override;
  // Only for a new grouping; an existing one raises "пока модификация не допустима".
  void Build() override;

  // Nil when the end of ListRoute is not a list, else a refreshed sorting over that list.
  std::unique_ptr<TSorting> GetListSorting() const;
  // That sorting's key attribute; nil without sorting.
  TAttr* GetListKeyAttr() const;
  // ListRoute resolved from the target's type: the list attribute and the type reached.
  TAttr* ResolveList(TType** listType = nullptr) const;
  // A refreshed sorting over the end of ListRoute.
  std::unique_ptr<TSorting> CreateListSorting() const;
  // The socket at the end of the get chain from the grouping socket's context step has
  // option PackageAccess; false without KeyRoute.
  bool IsKeyPackageAccess() const;
  // The first incoming socket of the target attribute with the grouping's InFuncKind,
  // INParam 6 and Element 0 or the target's element; nil when none.
  TSocket* GetAutoCreateSocket() const;

  void SetKeyRoute(std::unique_ptr<TMetaRoute> route) { KeyRoute = std::move(route); }
  void SetListRoute(std::unique_ptr<TMetaRoute> route) { ListRoute = std::move(route); }
  void SetAutoCreateRoute(std::unique_ptr<TMetaRoute> route) {
    AutoCreateRoute = std::move(route);
  }

  std::unique_ptr<TMetaRoute> KeyRoute;  // nil: none
  std::unique_ptr<TMetaRoute> ListRoute;
  bool AutoCreateConst = false;
  bool AutoCreate = false;
  std::unique_ptr<TMetaRoute> AutoCreateRoute;  // nil: none
  bool MustDel = false;
};

class TGroupingVersion_Zero : public TCustomSource {
  ZN_CLASS(TGroupingVersion_Zero, TCustomSource)

 public:
  using TCustomSource::TCustomSource;

  void ReadFromMeta() override;
  // Always raises "старая версия, создание не поддерживается".
  void Build() override;

  // The first incoming socket of the target attribute with the grouping's InFuncKind,
  // INParam 6 (7: the old key socket) and Element 0 or the target's element.
  TSocket* GetAutoCreateSocket() const;
  TSocket* GetKeySocket() const;

  void SetKeyRoute(std::unique_ptr<TMetaRoute> route) { KeyRoute = std::move(route); }
  void SetListRoute(std::unique_ptr<TMetaRoute> route) { ListRoute = std::move(route); }
  void SetAutoCreateRoute(std::unique_ptr<TMetaRoute> route) {
    AutoCreateRoute = std::move(route);
  }

  std::unique_ptr<TMetaRoute> KeyRoute;
  std::unique_ptr<TMetaRoute> ListRoute;
  bool AutoCreateConst = false;
  bool AutoCreate = false;
  std::unique_ptr<TMetaRoute> AutoCreateRoute;
  bool MustDel = false;  // kept for the layout; not used
};

// --- TDirect -------------------------------------------------------------------------

class TDirect : public TCustomSource {
  ZN_CLASS(TDirect, TCustomSource)

 public:
  using TCustomSource::TCustomSource;

  void ReadFromMeta() override;
  // Only for a new source; an existing one raises "модификация не поддерживается".
  void Build() override;

  void SetRoute(std::unique_ptr<TMetaRoute> route) { Route = std::move(route); }

  std::unique_ptr<TMetaRoute> Route;
};

// --- The constant source ---------------------------------------------------------------

namespace omMetaConstructor {

class TSourceFunc : public TCustomStdSource {
  ZN_CLASS(TSourceFunc, TCustomStdSource)

 public:
  using TCustomStdSource::TCustomStdSource;

  // Plus Func from the socket's source functional.
  void ReadFromMeta() override;
  // A constant socket on the target with Func as its source functional.
  void Build() override;

  // Func := source functional number of the registry, its parameters the declared
  // defaults in parameter order.
  void SetFunc(int32_t number);
  void SetFuncProps(std::unique_ptr<TFuncProps> func) {
    Func = func != nullptr ? std::move(func) : std::make_unique<TFuncProps>();
  }

  std::unique_ptr<TFuncProps> Func = std::make_unique<TFuncProps>();
};

}  // namespace omMetaConstructor

}  // namespace zn
