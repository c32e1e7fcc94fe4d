// The derived value sources of omVirtualSources.h that are built out of connections:
// sortings, groupings, direct references and constant sources. Each one is read back
// from the attributes and sockets it left in the metadata, and a new one writes those
// through the connections it makes; the metadata keeps no record of the source object.
//
// TSorting      a second list attribute (the sorting attribute, role rrSorting) beside a
//               relation's base list attribute. Its one incoming socket reads, through
//               one get socket, the final socket F of a connection that walks one step
//               over the base attribute back from the referenced objects' SELF (IDA 3);
//               F's context and second context steps are the key and the locker routes,
//               both resolved from the base attribute's referenced type.
// TGrouping     a reference chosen among the objects of a list by a key: the grouping
//               connection (parameter 5 of the target's functional: the list route, for
//               a list attribute with the key route as the target's parameter), the
//               permission to create objects (parameter 6: a route or a constant; no
//               socket means true), the back connections that put a created object into
//               the list and give it its key, and the deletion flag (parameter 9). Only a
//               new grouping can be built.
// TDirect       a direct reference (parameter 2) with the "far rule" connection that runs
//               back from the source's opposite (parameter 4).
// omMetaConstructor::TSourceFunc
//               a constant socket whose value its source functional gives.
//
// Builds run inside the meta constructor's open modification session, whose rollback
// undoes a half-built structure; each step of a build reads what the steps before it
// wrote, so their order is part of the result.
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/omVirtualSourcesRoutes.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

using namespace sources_detail;

namespace {

constexpr int32_t kSelfIDA = 3;

// A registered functional by its class name; nil when the registry has none of it.
std::unique_ptr<TFuncEx> NamedFunc(int32_t kind, std::string_view name) {
  return FuncManager().CreateFuncByName(kind, name);
}

// The registry number of the functional class of that name; 0 when none.
int32_t FuncNumber(int32_t kind, std::string_view name) {
  return FuncManager().IndexOfClassName(kind, name);
}

bool IsFuncOfClass(const TFunctional* func, std::string_view name) {
  return func != nullptr && func->ClassName() == name;
}

// The route resolved from the type; an unresolvable one raises.
TAttr* ResolveOrRaise(TMetaConstructor& constructor, TType* type, const TMetaRoute& route,
                      TType** reached = nullptr) {
  TAttr* attr = nullptr;
  TType* end = type != nullptr ? constructor.RouteTarget(type, route, attr) : nullptr;
  if (end == nullptr || attr == nullptr) RaiseError("маршрут не разрешается"_cp);
  if (reached != nullptr) *reached = end;
  return attr;
}

// The route built from the step of a socket at (IDT, socket); nil without the step.
std::unique_ptr<TMetaRoute> RouteOfStep(TMetaConstructor& constructor, int32_t idt,
                                        const TAttr* stepAttr, const TSocket* stepSocket) {
  if (stepAttr == nullptr || stepSocket == nullptr) return nullptr;
  return constructor.BuildSourceRoute(idt, stepAttr->IDA, stepSocket->IDS);
}

// The more general of two types: the one the other inherits from; the first when they
// are not related.
TType* CommonType(TType* a, TType* b) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  if (a->GetISA(b)) return b;
  return a;
}

// The opposite attribute of an attribute; nil (and nil type) when it has none.
TAttr* OppositeOf(TMetaConstructor& constructor, TType* type, const TAttr* attr,
                  TType** oppositeType = nullptr) {
  if (oppositeType != nullptr) *oppositeType = nullptr;
  if (type == nullptr || attr == nullptr || !TMetaConstructor::isRefAttr(attr)) return nullptr;
  if (constructor.GetOppositeAttrId(type, attr->IDA) == 0) return nullptr;
  TType* found = nullptr;
  TAttr* opposite = constructor.GetOppositeAttr(type, attr->IDA, found);
  if (oppositeType != nullptr) *oppositeType = found;
  return opposite;
}

}  // namespace

// --- TSorting ------------------------------------------------------------------------

TSorting::TSorting(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}

TSorting::TSorting(TMetaConstructor* constructor, bool isNew) : TVirtualMeta(constructor, isNew) {}

std::unique_ptr<TSorting> TSorting::CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                                 std::unique_ptr<TAttrAddr> sortAttr) {
  auto result = std::make_unique<TSorting>(constructor);
  result->SetSortAttrAddr(std::move(sortAttr));
  if (refresh) result->Refresh();
  return result;
}

std::unique_ptr<TSorting> TSorting::CreateForBase(TMetaConstructor* constructor,
                                                  std::unique_ptr<TAttrAddr> baseAttr) {
  auto result = std::make_unique<TSorting>(constructor, true);
  result->SetAttrAddr(std::move(baseAttr));
  return result;
}

TAttr* TSorting::AttrOf(const TAttrAddr* addr) const {
  TDeclaration* decl = GetDeclaration();
  return decl != nullptr && addr != nullptr ? addr->GetAttr(*decl) : nullptr;
}

TType* TSorting::TypeOf(const TAttrAddr* addr) const {
  TDeclaration* decl = GetDeclaration();
  return decl != nullptr ? TTypeAddr::GetTypeOf(addr, *decl) : nullptr;
}

TAttr* TSorting::GetSortAttr() const {
  return AttrOf(SortAttrAddr.get());
}

TType* TSorting::GetSortType() const {
  return TypeOf(SortAttrAddr.get());
}

TSocket* TSorting::GetSortSocket() const {
  const TAttr* attr = GetSortAttr();
  if (attr == nullptr) return nullptr;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0))
    if (socket->isIn()) return socket;
  return nullptr;
}

TAttr* TSorting::GetBaseAttr() const {
  return AttrOf(AttrAddr.get());
}

TType* TSorting::GetBaseType() const {
  return TypeOf(AttrAddr.get());
}

TType* TSorting::GetRefType() const {
  const TAttr* base = GetBaseAttr();
  return base != nullptr ? base->GetRefType() : nullptr;
}

TAttr* TSorting::ResolveFromRefType(const TMetaRoute* route, TType** type) const {
  if (type != nullptr) *type = nullptr;
  TType* refType = GetRefType();
  if (route == nullptr || refType == nullptr) return nullptr;
  TAttr* attr = nullptr;
  TType* reached = Constructor->RouteTarget(refType, *route, attr);
  if (type != nullptr) *type = reached;
  return attr;
}

TAttr* TSorting::ResolveKey(TType** keyType) const {
  return ResolveFromRefType(KeyRoute.get(), keyType);
}

TAttr* TSorting::ResolveLocker(TType** lockerType) const {
  return ResolveFromRefType(LockerRoute.get(), lockerType);
}

std::unique_ptr<TVAttr> TSorting::CreateVAttrOf(const TMetaRoute* route) const {
  TType* type = nullptr;
  TAttr* attr = ResolveFromRefType(route, &type);
  if (attr == nullptr) return nullptr;
  return TVAttr::CreateByAddr(Constructor, true, std::make_unique<TAttrAddr>(type->IDT, attr->IDA));
}

std::unique_ptr<TVAttr> TSorting::CreateKeyVAttr() const {
  return CreateVAttrOf(KeyRoute.get());
}

std::unique_ptr<TVAttr> TSorting::CreateLockerVAttr() const {
  return CreateVAttrOf(LockerRoute.get());
}

TAttr* TSorting::GetBaseOppositeAttr() const {
  const TSocket* socket = GetSortSocket();
  TType* sortType = GetSortType();
  if (socket == nullptr || sortType == nullptr || socket->GetA == nullptr) return nullptr;
  TType* found = nullptr;
  return Constructor->GetOppositeAttr(sortType, socket->GetA->IDA, found);
}

void TSorting::ReadFromMeta() {
  SetKeyRoute(nullptr);
  SetLockerRoute(nullptr);
  TAttr* sortAttr = GetSortAttr();
  TType* sortType = GetSortType();
  if (sortAttr == nullptr || sortType == nullptr) RaiseNotFound(*this);
  KeyUnique = sortAttr->HasOption(TAttr::KeyUnique);
  Dynamic = sortAttr->Store == sf_dynamic;
  // The base attribute: the opposite of the opposite of the sorting attribute.
  TAttr* base = Constructor->GetSortingBaseAttr(sortType, sortAttr->IDA);
  if (base == nullptr) RaiseNotFound(*this);
  SetAttrAddr(std::make_unique<TAttrAddr>(sortType->IDT, base->IDA));

  // The sorting socket reads through one get socket from the final socket F.
  const TSocket* socket = GetSortSocket();
  const TSocket* get = socket != nullptr ? socket->GetS : nullptr;
  const TSocket* final = get != nullptr ? get->GetS : nullptr;
  SetElem = final != nullptr && final->SetS != nullptr ? final->SetS->Element : 0;
  TType* refType = GetRefType();
  if (final != nullptr && refType != nullptr) {
    SetKeyRoute(RouteOfStep(*Constructor, refType->IDT, final->GetCtxA, final->GetCtxS));
    SetLockerRoute(RouteOfStep(*Constructor, refType->IDT, final->GetCtxA2, final->GetCtxS2));
    if (KeyRoute != nullptr) ResolveOrRaise(*Constructor, refType, *KeyRoute);
    if (LockerRoute != nullptr) ResolveOrRaise(*Constructor, refType, *LockerRoute);
  }
  Name = sortAttr->Name;
}

void TSorting::Check() {
  const TAttr* base = GetBaseAttr();
  if (base == nullptr) RaiseNotFound(*this);
  if (TMetaConstructor::GetRefRole(base) != rrBase)
    RaiseError("сортировка строится только относительно базового атрибута отношения"_cp);
  if (!base->isList()) RaiseError("в качестве базового атрибута должен быть выбран список"_cp);
  if (KeyRoute == nullptr && LockerRoute == nullptr)
    RaiseError("ключ или блокиратор должен быть указан"_cp);
}

std::string TSorting::MakeName() const {
  std::string name;
  if (KeyRoute != nullptr) {
    const TAttr* key = ResolveKey();
    name = "sort_by_" + (key != nullptr ? key->GetFullName() : std::string());
  }
  if (LockerRoute != nullptr) {
    const TAttr* locker = ResolveLocker();
    if (!name.empty()) name += "/";
    name += "filter_by_" + (locker != nullptr ? locker->GetFullName() : std::string());
  }
  if (Dynamic) name += " Dynamic";
  return name;
}

void TSorting::WriteToMeta() {
  if (Name.empty()) Name = MakeName();
  if (IsNew)
    WriteNew();
  else
    WriteExisting();
}

void TSorting::WriteNew() {
  TMetaStructAlteration& alt = *Constructor->Alteration;
  TType* baseType = GetBaseType();
  TAttr* base = GetBaseAttr();
  if (baseType == nullptr || base == nullptr) RaiseNotFound(*this);
  {
    alt.BeginConglomerate(0);
    TScopeExit endConglomerate([&] { alt.EndConglomerate(); });
    if (!base->isList()) RaiseError("базовый атрибут должен быть списком"_cp);

    // The sorting attribute: the base attribute's properties under a new identity.
    auto sortAttr = std::make_unique<TVAttr>(Constructor, true);
    sortAttr->SetTypeAddr(std::make_unique<TTypeAddr>(baseType->IDT));
    TAttrProps& props = *sortAttr->Props;
    props.ReadFrom(*base);
    props.UID = 0;
    props.GUID.clear();
    props.X1.RefRole = rrSorting;
    props.Name = Name;
    if (KeyRoute != nullptr) {
      const TAttr* key = ResolveKey();
      if (key == nullptr) RaiseError("маршрут не разрешается"_cp);
      props.KeyUnique = KeyUnique;
      props.SetKeyType(key->AType != nullptr ? std::make_unique<TTypeAddr>(key->AType->IDT)
                                             : nullptr);
      props.KeyComplex = key->isInterval() ? 1 : 0;
      props.KeyEtn = static_cast<int16_t>(key->Exactness);
    } else {
      props.SetKeyType(nullptr);
    }
    props.DelTrigger = dtNothing;
    props.RstrDelTrgr = dtNothing;
    props.RstrLackTrgr = dtNothing;
    sortAttr->Apply();
    SetSortAttrAddr(std::make_unique<TAttrAddr>(*sortAttr->AttrAddr, sortAttr->AttrAddr->IDA));

    // The connection that keeps it filled: one step over the base attribute back from
    // the referenced objects' SELF, keyed and filtered by the source parameters.
    TAttr* sort = GetSortAttr();
    TType* refType = base->GetRefType();
    TType* oppositeType = nullptr;
    TAttr* opposite = OppositeOf(*Constructor, baseType, base, &oppositeType);
    auto connection = std::make_unique<TConnection>(Constructor, true);
    connection->SetTargetElem(std::make_unique<TElemAddr>(baseType->IDT, sort->IDA, 0));
    connection->InFuncKind = ifkCalculate;
    connection->INParam = IsFuncOfClass(sort->CalcFunc(), "TInFunc_Direct") ? 7 : 1;
    connection->PackageAccess = false;
    connection->ActivityMode = 0;
    std::unique_ptr<TFuncEx> keyEqual =
        NamedFunc(fkOutgoing, "TOutFunc_EqualWithKeyAndLogicLocker");
    auto route = TMetaRoute::CreateTo(kSelfIDA, false, keyEqual.get(), 0);
    auto step = std::make_unique<TInterimMetaRouteUnit>();
    step->IDA = base->IDA;
    step->SetMstIDT = opposite != nullptr && opposite->AType == baseType ? 0 : baseType->IDT;
    step->GetMstIDT = refType != base->AType ? IDTOf(refType) : 0;
    if (opposite == nullptr || !opposite->isArray()) SetElem = 0;
    step->SetElement = SetElem;
    const uint8_t kind = TMetaConstructor::GetRefKind(sort);
    step->SPA =
        (kind == rkEmbedding || kind == rkChaotic || kind == rkEnumeration || kind == rkTransfer) &&
        SetElem == 0;
    route->Path().Add(std::move(step));
    route->ResetCount = 0;
    connection->SetSourceRoute(std::move(route));
    connection->SetSourceParamRoute(TMetaRoute::Clone(KeyRoute.get()));
    connection->SetSourceParam2Route(TMetaRoute::Clone(LockerRoute.get()));
    connection->Apply();
  }
  Constructor->SyncSortingValueTypesOf(baseType, base->IDA);
}

void TSorting::WriteExisting() {
  TMetaStructAlteration& alt = *Constructor->Alteration;
  TAttr* sort = GetSortAttr();
  TType* sortType = GetSortType();
  if (sort == nullptr || sortType == nullptr) RaiseNotFound(*this);
  alt.BeginConglomerate(sort->CID);
  TScopeExit endConglomerate([&] { alt.EndConglomerate(); });
  auto attr = TVAttr::CreateByAddr(Constructor, true,
                                   std::make_unique<TAttrAddr>(sortType->IDT, sort->IDA));
  TAttrProps& props = *attr->Props;
  props.Name = Name;
  props.KeyUnique = KeyUnique;
  if (props.X1.RefRole == rrSorting) {
    props.DelTrigger = dtNothing;
    props.RstrDelTrgr = dtNothing;
    props.RstrLackTrgr = dtNothing;
  }
  if (Dynamic) {
    props.Store = sf_dynamic;
    props.Physic = static_cast<uint8_t>(MakePhysics(PhysicsIsArray(props.Physic), 1,
                                                    PhysicsIsOuter(props.Physic),
                                                    PhysicsFourth(props.Physic)));
  }
  attr->Apply();

  if (Dynamic) {
    TSocket* socket = GetSortSocket();
    if (socket == nullptr) RaiseNotFound(*this);
    auto connection = TCustomSource::CreateByAddr<TConnection>(
        Constructor, true, std::make_unique<TSocketAddr>(sortType->IDT, sort->IDA, socket->IDS));
    if (connection->ActivityMode != 2) {
      connection->ActivityMode = 2;
      connection->Apply();
    }
  }
}

void TSorting::RemoveFromMeta() {
  TType* type = GetSortType();
  if (type == nullptr || GetSortAttr() == nullptr) RaiseNotFound(*this);
  Constructor->Alteration->DeleteAttr(*type, SortAttrAddr->IDA);
}

// --- TGrouping -----------------------------------------------------------------------

namespace {

// The first incoming socket of the attribute with the functional kind, the parameter and
// Element 0 or the element.
TSocket* FindParamSocket(const TAttr* attr, uint8_t inFuncKind, int32_t param, int32_t element) {
  if (attr == nullptr) return nullptr;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0))
    if (socket->isIn() && socket->InFuncKind == inFuncKind && socket->INParam == param &&
        (socket->Element == 0 || socket->Element == element))
      return socket;
  return nullptr;
}

// The constant of a logical source functional: parameter 1 read as a logic atom.
bool ConstantIsTrue(const TSocket& socket) {
  const auto* func = dynamic_cast<const TFuncEx*>(socket.SourceFunc());
  const TAtomValue* param = func != nullptr ? func->GetParam(1) : nullptr;
  if (param == nullptr) return false;
  auto logic = TAtomLogic::CreateValue(false);
  try {
    logic->SetAsString(param->GetAsString());
  } catch (const Exception&) {
    return false;
  }
  return logic->IsEqual(TAtomLogic::CreateValue(true).get());
}

// The permission to create objects from its socket (parameter 6): a constant, a route,
// or without a socket the constant true.
void ReadAutoCreate(TMetaConstructor& constructor, int32_t idt, const TSocket* socket,
                    bool& isConst, bool& value, std::unique_ptr<TMetaRoute>& route) {
  route.reset();
  if (socket != nullptr && socket->isConstant()) {
    isConst = true;
    value = ConstantIsTrue(*socket);
  } else if (socket != nullptr) {
    isConst = false;
    route = RouteOfStep(constructor, idt, socket->GetA, socket->GetS);
  } else {
    isConst = true;
    value = true;
  }
}

std::string LogicText(bool value) {
  return TAtomLogic::CreateValue(value)->GetAsString();
}

// A constant source of TAtomConstSourceFunc with the text as its parameter 1.
void ApplyConstant(TMetaConstructor* constructor, const TElemAddr& target, uint8_t inFuncKind,
                   int32_t param, const std::string& text) {
  auto source = std::make_unique<omMetaConstructor::TSourceFunc>(constructor, true);
  source->SetTargetElem(std::make_unique<TElemAddr>(target.IDT, target.IDA, target.Element));
  source->InFuncKind = inFuncKind;
  source->INParam = param;
  source->PackageAccess = false;
  source->SetFunc(FuncNumber(fkSource, "TAtomConstSourceFunc"));
  if (source->Func->ParamCount() >= 1) source->Func->GetParam(1)->SetAsString(text);
  source->Apply();
}

}  // namespace

TAttr* TGrouping::ResolveList(TType** listType) const {
  if (listType != nullptr) *listType = nullptr;
  TType* target = GetTargetType();
  if (target == nullptr || ListRoute == nullptr) return nullptr;
  TAttr* attr = nullptr;
  TType* type = Constructor->RouteTarget(target, *ListRoute, attr);
  if (listType != nullptr) *listType = type;
  return attr;
}

std::unique_ptr<TSorting> TGrouping::CreateListSorting() const {
  TType* listType = nullptr;
  TAttr* list = ResolveList(&listType);
  if (list == nullptr) return nullptr;
  return TSorting::CreateByAddr(Constructor, true,
                                std::make_unique<TAttrAddr>(listType->IDT, list->IDA));
}

std::unique_ptr<TSorting> TGrouping::GetListSorting() const {
  const TAttr* list = ResolveList();
  if (list == nullptr || !list->isList()) return nullptr;
  return CreateListSorting();
}

TAttr* TGrouping::GetListKeyAttr() const {
  std::unique_ptr<TSorting> sorting = GetListSorting();
  return sorting != nullptr ? sorting->GetKeyAttr() : nullptr;
}

bool TGrouping::IsKeyPackageAccess() const {
  if (KeyRoute == nullptr) return false;
  const TSocket* socket = GetSocket();
  const TSocket* p = socket != nullptr ? socket->GetCtxS : nullptr;
  if (p == nullptr) return false;
  TCycleWatch<const TSocket*> watch(p);
  while (p->GetS != nullptr) {
    if (watch.Revisits(p->GetS)) RaiseSocketChainCycle(NameOf(p->GetA));
    p = p->GetS;
  }
  return p->HasOption(TSocket::PackageAccess);
}

TSocket* TGrouping::GetAutoCreateSocket() const {
  return FindParamSocket(GetTargetAttr(), InFuncKind, 6, TargetElement());
}

void TGrouping::ReadFromMeta() {
  TCustomSource::ReadFromMeta();
  const TSocket* socket = GetSocket();
  const int32_t idt = SocketAddr->ResolveIDT(Decl());
  SetListRoute(RouteOfStep(*Constructor, idt, socket->GetA, socket->GetS));
  SetKeyRoute(RouteOfStep(*Constructor, idt, socket->GetCtxA, socket->GetCtxS));
  ReadAutoCreate(*Constructor, idt, GetAutoCreateSocket(), AutoCreateConst, AutoCreate,
                 AutoCreateRoute);
}

// --- TGrouping::Build and its steps ---

namespace {

// What the steps of a new grouping's build share, found before anything is written: the
// target, the list attribute that the list route reaches, the opposites of both, and the
// type that holds the list's opposite (the more general of the two referenced types).
struct TGroupingPlan {
  TType& TargetType;
  TAttr& Target;
  int32_t Element;
  TAttr* List;
  TAttr* ListOpposite;
  TAttr* TargetOpposite;
  TType* Common;
  // The list's sorting key is the list's own opposite, an array of references.
  bool ByArrayRef;
};

TGroupingPlan PlanGrouping(TGrouping& grouping, TType& targetType, TAttr& target,
                           int32_t element) {
  TMetaConstructor& constructor = *grouping.Constructor;
  TType* listType = nullptr;
  TAttr* list = ResolveOrRaise(constructor, &targetType, *grouping.ListRoute, &listType);
  TAttr* listOpposite = OppositeOf(constructor, listType, list);
  TAttr* targetOpposite = OppositeOf(constructor, &targetType, &target);
  TType* common = CommonType(target.GetRefType(), list->GetRefType());
  TAttr* key = grouping.GetListKeyAttr();
  const bool byArrayRef =
      key != nullptr && key == listOpposite && key->isArray() && TMetaConstructor::isRefAttr(key);
  return {targetType, target, element, list, listOpposite, targetOpposite, common, byArrayRef};
}

// The grouping connection (parameter 5): the list route into the target, through the FAR
// functional and with the key route as the target's parameter when the list is a list
// attribute. Its socket becomes the grouping's socket.
void ApplyGroupingConnection(TGrouping& grouping, const TGroupingPlan& plan) {
  TMetaConstructor* constructor = grouping.Constructor;
  // Outlives the connection, whose route points at it.
  std::unique_ptr<TFuncEx> far = NamedFunc(fkOutgoing, "TOutFunc_FAR");
  auto connection = std::make_unique<TConnection>(constructor, true);
  connection->SetTargetElem(
      std::make_unique<TElemAddr>(plan.TargetType.IDT, plan.Target.IDA, plan.Element));
  connection->InFuncKind = grouping.InFuncKind;
  connection->INParam = 5;
  connection->PackageAccess = plan.Element == 0 && plan.Target.isArray();
  connection->ActivityMode = 1;
  auto route = TMetaRoute::Clone(grouping.ListRoute.get());
  route->ResetCount = route->Path().Count();
  if (plan.List->isList()) {
    route->Last().Func = far.get();
    auto keyRoute = TMetaRoute::Clone(grouping.KeyRoute.get());
    if (keyRoute != nullptr) {
      TAttr* keyEnd = nullptr;
      constructor->RouteTarget(&plan.TargetType, *keyRoute, keyEnd);
      keyRoute->Last().PA = keyRoute->Last().Element == 0 && keyEnd != nullptr && keyEnd->isArray();
    }
    connection->SetTargetParamRoute(std::move(keyRoute));
  }
  connection->SetSourceRoute(std::move(route));
  connection->Apply();
  grouping.SetSocketAddr(CopyAsSocketAddr(connection->SocketAddr.get()));
}

// Parameter 6, whether objects may be created: a connection from the auto-create route,
// or the constant false; the constant true needs no socket.
void ApplyAutoCreate(TGrouping& grouping, const TElemAddr& targetAddr) {
  if (!grouping.AutoCreateConst) {
    auto create = std::make_unique<TConnection>(grouping.Constructor, true);
    create->SetTargetElem(
        std::make_unique<TElemAddr>(targetAddr.IDT, targetAddr.IDA, targetAddr.Element));
    create->InFuncKind = grouping.InFuncKind;
    create->INParam = 6;
    create->ActivityMode = 0;
    create->SetSourceRoute(TMetaRoute::Clone(grouping.AutoCreateRoute.get()));
    create->Apply();
  } else if (!grouping.AutoCreate) {
    ApplyConstant(grouping.Constructor, targetAddr, grouping.InFuncKind, 6, LogicText(false));
  }
}

// The first step of both back connections: from the common type back over the target's
// opposite.
std::unique_ptr<TInterimMetaRouteUnit> FirstBackStep(const TGroupingPlan& plan) {
  auto step = std::make_unique<TInterimMetaRouteUnit>();
  step->IDA = plan.TargetOpposite->IDA;
  step->SetElement = plan.Element;
  step->SPA = plan.Element == 0 && plan.Target.isArray();
  step->SetMstIDT = plan.Common == plan.Target.AType ? 0 : plan.Common->IDT;
  const TAttr* inCommon = AttrOfType(plan.Common, plan.TargetOpposite->IDA);
  step->GetMstIDT =
      inCommon != nullptr && inCommon->AType == &plan.TargetType ? 0 : plan.TargetType.IDT;
  step->GetElement = 0;
  step->GPA = false;
  return step;
}

// Appends the list route's leading embedding steps to the route and makes its last unit
// the first step that is no embedding; false when every step is an embedding.
bool AppendListStepsToFirstReference(const TGrouping& grouping, const TType& targetType,
                                     TMetaRoute& route) {
  const TMetaRoute& listRoute = *grouping.ListRoute;
  for (int32_t i = 1; i <= listRoute.Path().Count(); ++i) {
    const TInterimMetaRouteUnit& step = *listRoute.Path().GetUnit(i);
    const TType* at = &targetType;
    for (int32_t j = 1; j < i && at != nullptr; ++j)
      at = RouteStepTarget(*at, *listRoute.Path().GetUnit(j));
    const TAttr* stepAttr = at != nullptr ? AttrOfType(at, step.IDA) : nullptr;
    if (TMetaConstructor::GetRefKind(stepAttr) == rkEmbedding) {
      route.Path().Add(CloneAsInterim(&step));
      continue;
    }
    route.Last().IDA = step.IDA;
    route.Last().Element = step.GetElement;
    route.Last().PA = step.GPA;
    return true;
  }
  return false;
}

// The back connection that puts a created object into the list: the list's opposite in
// the common type, calculated (parameter 3) from the target back to the list's first
// reference.
void ApplyListBackConnection(TGrouping& grouping, const TGroupingPlan& plan) {
  auto back = std::make_unique<TConnection>(grouping.Constructor, true);
  back->InFuncKind = ifkCalculate;
  back->INParam = 3;
  back->ActivityMode = 0;
  back->PackageAccess = plan.ListOpposite->isArray();
  auto route = std::make_unique<TMetaRoute>();
  route->Path().Add(FirstBackStep(plan));
  if (!AppendListStepsToFirstReference(grouping, plan.TargetType, *route))
    RaiseError("источник значения для Back соединения не найден"_cp);
  route->ResetCount = 0;
  if (plan.ByArrayRef) {
    back->PackageAccess = true;
    route->Last().PA = true;
    route->Last().Element = 0;
  }
  back->SetTargetElem(std::make_unique<TElemAddr>(plan.Common->IDT, plan.ListOpposite->IDA, 0));
  back->SetSourceRoute(std::move(route));
  back->Apply();
}

// A sorting key that is no reference is filled back from the created object by
// TInFunc_AtomBack: a key with another calculation refuses the build. True when the key
// got that functional.
bool MakeKeyAtomBack(TMetaConstructor* constructor, TType* keyType, TAttr* sortKey) {
  if (TMetaConstructor::isRefAttr(sortKey)) return false;
  const TFunctional* calc = sortKey->CalcFunc();
  if (calc != nullptr && !IsFuncOfClass(calc, "TInFunc_AtomBack"))
    RaiseError(
        "Группировка с автосозданием не может быть построена: целевой ключ - вычисляемый "
        "атрибут. Варианты: снимите функционал / постройте группировку без автосоздания / "
        "измените схему метаданных"_cp);
  auto keyAttr = TVAttr::CreateByAddr(constructor, true,
                                      std::make_unique<TAttrAddr>(keyType->IDT, sortKey->IDA));
  keyAttr->Props->SetFuncDecl(ifkCalculate, FuncNumber(fkIncoming, "TInFunc_AtomBack"));
  keyAttr->Apply();
  return true;
}

// The sorting's key steps, walked from the common type, each reversed and put in front
// of the route (so they end up first and in reverse order).
void PrependReversedKeySteps(TMetaConstructor& constructor, TType* common,
                             const TMetaRoute& sortKeyRoute, TMetaRoute& route) {
  TType* walked = common;
  for (int32_t i = 1; i <= sortKeyRoute.Path().Count() && walked != nullptr; ++i) {
    const TInterimMetaRouteUnit& step = *sortKeyRoute.Path().GetUnit(i);
    TAttr* stepAttr = AttrOfType(walked, step.IDA);
    auto reversed = std::make_unique<TInterimMetaRouteUnit>();
    reversed->IDA = constructor.GetOppositeAttrId(walked, step.IDA);
    reversed->SetMstIDT = step.GetMstIDT;
    reversed->SetElement = step.GetElement;
    reversed->GetElement = step.SetElement;
    if (i == 1) {
      TAttr* opposite = OppositeOf(constructor, walked, stepAttr);
      reversed->GetMstIDT =
          opposite != nullptr && opposite->AType == walked ? step.SetMstIDT : walked->IDT;
    } else {
      reversed->GetMstIDT = step.SetMstIDT;
    }
    reversed->SPA = false;
    reversed->GPA = false;
    route.Path().InsertFirst(std::move(reversed));
    walked = RouteStepTarget(*walked, step);
  }
}

// The back connection that gives a created object its key: the end of the list
// sorting's key in the common type, calculated from the target's key route with the
// sorting's key steps reversed in front.
void ApplyKeyBackConnection(TGrouping& grouping, const TGroupingPlan& plan) {
  auto back = std::make_unique<TConnection>(grouping.Constructor, true);
  back->InFuncKind = ifkCalculate;
  back->INParam = 3;
  back->ActivityMode = 0;
  auto route = TMetaRoute::Clone(grouping.KeyRoute.get());
  route->Path().InsertFirst(FirstBackStep(plan));
  std::unique_ptr<TSorting> sorting = grouping.CreateListSorting();
  TType* keyType = nullptr;
  TAttr* sortKey = sorting != nullptr ? sorting->ResolveKey(&keyType) : nullptr;
  if (sortKey == nullptr) RaiseError("источник значения для Back соединения не найден"_cp);
  if (MakeKeyAtomBack(grouping.Constructor, keyType, sortKey)) back->INParam = 1;
  const TMetaRoute& sortKeyRoute = *sorting->KeyRoute;
  PrependReversedKeySteps(*grouping.Constructor, plan.Common, sortKeyRoute, *route);
  const TAttr* keyEnd = AttrOfType(plan.Common, sortKeyRoute.Last().IDA);
  if (keyEnd == nullptr) RaiseError("источник значения для Back соединения не найден"_cp);
  back->SetTargetElem(
      std::make_unique<TElemAddr>(plan.Common->IDT, keyEnd->IDA, sortKeyRoute.Last().Element));
  back->PackageAccess = keyEnd->isArray() && sortKeyRoute.Last().Element == 0;
  back->SetSourceRoute(std::move(route));
  back->Apply();
}

}  // namespace

// The grouping connection, the permission to create, the back connections that create
// the objects (unless creating is the constant false) and the deletion flag, in that
// order: each later step reads the metadata the earlier ones wrote.
void TGrouping::Build() {
  if (!IsNew) RaiseError("пока модификация не допустима"_cp);
  TType& targetType = RequireTargetType();
  TAttr& target = RequireTargetAttr();
  if (ListRoute == nullptr) RaiseError("Источник значения(ий) не задан"_cp);
  const TGroupingPlan plan = PlanGrouping(*this, targetType, target, TargetElement());
  ApplyGroupingConnection(*this, plan);
  const TElemAddr targetAddr(targetType.IDT, target.IDA, plan.Element);
  ApplyAutoCreate(*this, targetAddr);
  const bool constantFalse = AutoCreateConst && !AutoCreate;
  if (!constantFalse) {
    if (plan.ListOpposite == nullptr || plan.TargetOpposite == nullptr || plan.Common == nullptr)
      RaiseError("источник значения для Back соединения не найден"_cp);
    ApplyListBackConnection(*this, plan);
    if (!plan.ByArrayRef && plan.List->isList() && KeyRoute != nullptr)
      ApplyKeyBackConnection(*this, plan);
  }
  if (MustDel) ApplyConstant(Constructor, targetAddr, InFuncKind, 9, LogicText(true));
}

// --- TGroupingVersion_Zero -----------------------------------------------------------

TSocket* TGroupingVersion_Zero::GetAutoCreateSocket() const {
  return FindParamSocket(GetTargetAttr(), InFuncKind, 6, TargetElement());
}

TSocket* TGroupingVersion_Zero::GetKeySocket() const {
  return FindParamSocket(GetTargetAttr(), InFuncKind, 7, TargetElement());
}

void TGroupingVersion_Zero::ReadFromMeta() {
  TCustomSource::ReadFromMeta();
  const TSocket* socket = GetSocket();
  const int32_t idt = SocketAddr->ResolveIDT(Decl());
  SetListRoute(RouteOfStep(*Constructor, idt, socket->GetA, socket->GetS));
  const TSocket* key = GetKeySocket();
  SetKeyRoute(key != nullptr ? RouteOfStep(*Constructor, idt, key->GetA, key->GetS) : nullptr);
  ReadAutoCreate(*Constructor, idt, GetAutoCreateSocket(), AutoCreateConst, AutoCreate,
                 AutoCreateRoute);
}

void TGroupingVersion_Zero::Build() {
  RaiseError("старая версия, создание не поддерживается"_cp);
}

// --- TDirect -------------------------------------------------------------------------

void TDirect::ReadFromMeta() {
  TCustomSource::ReadFromMeta();
  const TSocket* socket = GetSocket();
  SetRoute(RouteOfStep(*Constructor, SocketAddr->ResolveIDT(Decl()), socket->GetA, socket->GetS));
}

void TDirect::Build() {
  if (!IsNew) RaiseError("модификация не поддерживается"_cp);
  if (Route == nullptr) RaiseError("Источник значения(ий) не задан"_cp);
  TType& targetType = RequireTargetType();
  TAttr& target = RequireTargetAttr();
  const int32_t element = TargetElement();
  Route->ResetCount = Route->Path().Count();

  {
    auto direct = std::make_unique<TConnection>(Constructor, true);
    direct->SetTargetElem(std::make_unique<TElemAddr>(targetType.IDT, target.IDA, element));
    direct->InFuncKind = InFuncKind;
    direct->INParam = 2;
    direct->PackageAccess = element == 0 && target.isArray();
    direct->ActivityMode = 0;
    direct->SetSourceRoute(TMetaRoute::Clone(Route.get()));
    direct->Apply();
    SetSocketAddr(CopyAsSocketAddr(direct->SocketAddr.get()));
  }

  // The far-rule connection runs the other way: from the source's opposite back to the
  // first attribute of the route that is no embedding.
  TType* finalType = nullptr;
  TAttr* last = ResolveOrRaise(*Constructor, &targetType, *Route, &finalType);
  TAttr* lastOpposite = OppositeOf(*Constructor, finalType, last);
  TType* common = CommonType(target.AType, last->GetRefType());
  TAttr* targetOpposite = OppositeOf(*Constructor, &targetType, &target);
  if (lastOpposite == nullptr || common == nullptr)
    RaiseError("цель для построения производного FAR_RULE соединения не найдена"_cp);

  auto far = std::make_unique<TConnection>(Constructor, true);
  far->InFuncKind = ifkCalculate;
  far->INParam = 4;
  far->PackageAccess = false;
  far->ActivityMode = 2;
  auto route = TMetaRoute::CreateTo(lastOpposite->IDA, false, nullptr, 0);
  auto first = std::make_unique<TInterimMetaRouteUnit>();
  first->IDA = target.IDA;
  first->GetElement = element;
  first->GetMstIDT = common == target.AType ? 0 : common->IDT;
  const TAttr* inCommon =
      targetOpposite != nullptr ? AttrOfType(common, targetOpposite->IDA) : nullptr;
  first->SetMstIDT = inCommon != nullptr && inCommon->AType == &targetType ? 0 : targetType.IDT;
  first->SetElement = 0;
  route->Path().Add(std::move(first));
  TType* at = &targetType;
  bool found = false;
  for (int32_t i = 1; i <= Route->Path().Count() && at != nullptr; ++i) {
    const TInterimMetaRouteUnit& step = *Route->Path().GetUnit(i);
    TAttr* stepAttr = AttrOfType(at, step.IDA);
    if (TMetaConstructor::GetRefKind(stepAttr) == rkEmbedding) {
      auto reversed = std::make_unique<TInterimMetaRouteUnit>();
      reversed->IDA = Constructor->GetOppositeAttrId(at, step.IDA);
      reversed->GetElement = step.SetElement;
      reversed->SetElement = step.GetElement;
      reversed->GetMstIDT = step.SetMstIDT;
      reversed->SetMstIDT = step.GetMstIDT;
      route->Path().InsertFirst(std::move(reversed));
      at = RouteStepTarget(*at, step);
      continue;
    }
    far->SetTargetElem(std::make_unique<TElemAddr>(at->IDT, step.IDA, step.GetElement));
    found = true;
    break;
  }
  if (!found) RaiseError("цель для построения производного FAR_RULE соединения не найдена"_cp);
  far->SetSourceRoute(std::move(route));
  far->Apply();
}

// --- The constant source ---------------------------------------------------------------

namespace omMetaConstructor {

void TSourceFunc::ReadFromMeta() {
  TCustomStdSource::ReadFromMeta();
  auto func = std::make_unique<TFuncProps>();
  func->ReadFrom(GetSocket()->SourceFunc());
  SetFuncProps(std::move(func));
}

void TSourceFunc::SetFunc(int32_t number) {
  auto func = std::make_unique<TFuncProps>();
  func->DeclNo = number;
  std::unique_ptr<TFuncEx> made = FuncManager().CreateFunc(fkSource, number);
  if (made != nullptr)
    for (int32_t n = 1; n <= made->GetParamCount(); ++n)
      func->AddParam(made->CreateDefaultParam(n));
  SetFuncProps(std::move(func));
}

void TSourceFunc::Build() {
  TType& type = RequireTargetType();
  TAttr& attr = RequireTargetAttr();
  auto socket = std::make_unique<TVSocket>(Constructor, true);
  socket->SetAttrAddr(std::make_unique<TAttrAddr>(type.IDT, attr.IDA));
  TSocketProps& props = *socket->Props;
  props.Kind = skConstant;
  props.Element = TargetElement();
  props.PackageAccess = PackageAccess;
  props.vector = svIn;
  props.SET = false;
  props.InFuncKind = InFuncKind;
  props.INParam = INParam;
  auto func = std::make_unique<TFuncProps>();
  func->Assign(*Func);
  props.SetSourceFunc(std::move(func));
  socket->Apply();
  SetSocketAddr(CopyAsSocketAddr(socket->SocketAddr.get()));
}

}  // namespace omMetaConstructor

}  // namespace zn
