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
  while (p->GetS != nullptr) p = p->GetS;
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

void TGrouping::Build() {
  if (!IsNew) RaiseError("пока модификация не допустима"_cp);
  TType& targetType = RequireTargetType();
  TAttr& target = RequireTargetAttr();
  if (ListRoute == nullptr) RaiseError("Источник значения(ий) не задан"_cp);
  const int32_t element = TargetElement();

  // Preparation.
  TType* listType = nullptr;
  TAttr* list = ResolveOrRaise(*Constructor, &targetType, *ListRoute, &listType);
  TType* listOppositeType = nullptr;
  TAttr* listOpposite = OppositeOf(*Constructor, listType, list, &listOppositeType);
  TAttr* targetOpposite = OppositeOf(*Constructor, &targetType, &target);
  TType* common = CommonType(target.GetRefType(), list->GetRefType());
  TAttr* key = GetListKeyAttr();
  const bool byArrayRef =
      key != nullptr && key == listOpposite && key->isArray() && TMetaConstructor::isRefAttr(key);

  // The grouping connection (parameter 5).
  std::unique_ptr<TFuncEx> far = NamedFunc(fkOutgoing, "TOutFunc_FAR");
  {
    auto grouping = std::make_unique<TConnection>(Constructor, true);
    grouping->SetTargetElem(std::make_unique<TElemAddr>(targetType.IDT, target.IDA, element));
    grouping->InFuncKind = InFuncKind;
    grouping->INParam = 5;
    grouping->PackageAccess = element == 0 && target.isArray();
    grouping->ActivityMode = 1;
    auto route = TMetaRoute::Clone(ListRoute.get());
    route->ResetCount = route->Path().Count();
    if (list->isList()) {
      route->Last().Func = far.get();
      auto keyRoute = TMetaRoute::Clone(KeyRoute.get());
      if (keyRoute != nullptr) {
        TAttr* keyEnd = nullptr;
        Constructor->RouteTarget(&targetType, *keyRoute, keyEnd);
        keyRoute->Last().PA =
            keyRoute->Last().Element == 0 && keyEnd != nullptr && keyEnd->isArray();
      }
      grouping->SetTargetParamRoute(std::move(keyRoute));
    }
    grouping->SetSourceRoute(std::move(route));
    grouping->Apply();
    SetSocketAddr(CopyAsSocketAddr(grouping->SocketAddr.get()));
  }

  // Parameter 6: whether objects may be created.
  const TElemAddr targetAddr(targetType.IDT, target.IDA, element);
  const bool constantFalse = AutoCreateConst && !AutoCreate;
  if (!AutoCreateConst) {
    auto create = std::make_unique<TConnection>(Constructor, true);
    create->SetTargetElem(std::make_unique<TElemAddr>(targetAddr.IDT, targetAddr.IDA, element));
    create->InFuncKind = InFuncKind;
    create->INParam = 6;
    create->ActivityMode = 0;
    create->SetSourceRoute(TMetaRoute::Clone(AutoCreateRoute.get()));
    create->Apply();
  } else if (constantFalse) {
    ApplyConstant(Constructor, targetAddr, InFuncKind, 6, LogicText(false));
  }

  // The back connections that create the objects.
  if (!constantFalse) {
    if (listOpposite == nullptr || targetOpposite == nullptr || common == nullptr)
      RaiseError("источник значения для Back соединения не найден"_cp);
    // The first step: from the common type back over the target's opposite.
    auto firstStep = [&] {
      auto step = std::make_unique<TInterimMetaRouteUnit>();
      step->IDA = targetOpposite->IDA;
      step->SetElement = element;
      step->SPA = element == 0 && target.isArray();
      step->SetMstIDT = common == target.AType ? 0 : common->IDT;
      const TAttr* inCommon = AttrOfType(common, targetOpposite->IDA);
      step->GetMstIDT = inCommon != nullptr && inCommon->AType == &targetType ? 0 : targetType.IDT;
      step->GetElement = 0;
      step->GPA = false;
      return step;
    };
    {
      auto back = std::make_unique<TConnection>(Constructor, true);
      back->InFuncKind = ifkCalculate;
      back->INParam = 3;
      back->ActivityMode = 0;
      back->PackageAccess = listOpposite->isArray();
      int32_t backElement = 0;
      auto route = std::make_unique<TMetaRoute>();
      route->Path().Add(firstStep());
      bool found = false;
      for (int32_t i = 1; i <= ListRoute->Path().Count(); ++i) {
        const TInterimMetaRouteUnit& step = *ListRoute->Path().GetUnit(i);
        const TType* at = &targetType;
        for (int32_t j = 1; j < i && at != nullptr; ++j)
          at = RouteStepTarget(*at, *ListRoute->Path().GetUnit(j));
        const TAttr* stepAttr = at != nullptr ? AttrOfType(at, step.IDA) : nullptr;
        if (TMetaConstructor::GetRefKind(stepAttr) == rkEmbedding) {
          route->Path().Add(CloneAsInterim(&step));
          continue;
        }
        route->Last().IDA = step.IDA;
        route->Last().Element = step.GetElement;
        route->Last().PA = step.GPA;
        found = true;
        break;
      }
      if (!found) RaiseError("источник значения для Back соединения не найден"_cp);
      route->ResetCount = 0;
      if (byArrayRef) {
        back->PackageAccess = true;
        route->Last().PA = true;
        route->Last().Element = 0;
        backElement = 0;
      }
      back->SetTargetElem(std::make_unique<TElemAddr>(common->IDT, listOpposite->IDA, backElement));
      back->SetSourceRoute(std::move(route));
      back->Apply();
    }
    if (!byArrayRef && list->isList() && KeyRoute != nullptr) {
      auto back = std::make_unique<TConnection>(Constructor, true);
      back->InFuncKind = ifkCalculate;
      back->INParam = 3;
      back->ActivityMode = 0;
      auto route = TMetaRoute::Clone(KeyRoute.get());
      route->Path().InsertFirst(firstStep());
      std::unique_ptr<TSorting> sorting = CreateListSorting();
      TType* keyType = nullptr;
      TAttr* sortKey = sorting != nullptr ? sorting->ResolveKey(&keyType) : nullptr;
      if (sortKey == nullptr) RaiseError("источник значения для Back соединения не найден"_cp);
      if (!TMetaConstructor::isRefAttr(sortKey)) {
        const TFunctional* calc = sortKey->CalcFunc();
        if (calc != nullptr && !IsFuncOfClass(calc, "TInFunc_AtomBack"))
          RaiseError(
              "Группировка с автосозданием не может быть построена: целевой ключ - вычисляемый "
              "атрибут. Варианты: снимите функционал / постройте группировку без автосоздания / "
              "измените схему метаданных"_cp);
        auto keyAttr = TVAttr::CreateByAddr(
            Constructor, true, std::make_unique<TAttrAddr>(keyType->IDT, sortKey->IDA));
        keyAttr->Props->SetFuncDecl(ifkCalculate, FuncNumber(fkIncoming, "TInFunc_AtomBack"));
        keyAttr->Apply();
        back->INParam = 1;
      }
      // The sorting's key steps, walked from the common type, each reversed and put in
      // front (so they end up first and in reverse order).
      TType* walked = common;
      const TMetaRoute& sortKeyRoute = *sorting->KeyRoute;
      for (int32_t i = 1; i <= sortKeyRoute.Path().Count() && walked != nullptr; ++i) {
        const TInterimMetaRouteUnit& step = *sortKeyRoute.Path().GetUnit(i);
        TAttr* stepAttr = AttrOfType(walked, step.IDA);
        auto reversed = std::make_unique<TInterimMetaRouteUnit>();
        reversed->IDA = Constructor->GetOppositeAttrId(walked, step.IDA);
        reversed->SetMstIDT = step.GetMstIDT;
        reversed->SetElement = step.GetElement;
        reversed->GetElement = step.SetElement;
        if (i == 1) {
          TType* oppositeType = nullptr;
          TAttr* opposite = OppositeOf(*Constructor, walked, stepAttr, &oppositeType);
          reversed->GetMstIDT =
              opposite != nullptr && opposite->AType == walked ? step.SetMstIDT : walked->IDT;
        } else {
          reversed->GetMstIDT = step.SetMstIDT;
        }
        reversed->SPA = false;
        reversed->GPA = false;
        route->Path().InsertFirst(std::move(reversed));
        walked = RouteStepTarget(*walked, step);
      }
      const TAttr* keyEnd = AttrOfType(common, sortKeyRoute.Last().IDA);
      if (keyEnd == nullptr) RaiseError("источник значения для Back соединения не найден"_cp);
      back->SetTargetElem(
          std::make_unique<TElemAddr>(common->IDT, keyEnd->IDA, sortKeyRoute.Last().Element));
      back->PackageAccess = keyEnd->isArray() && sortKeyRoute.Last().Element == 0;
      back->SetSourceRoute(std::move(route));
      back->Apply();
    }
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
