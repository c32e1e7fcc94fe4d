#include "objectmodel/engine/storage/omStoreFunctional.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omSourceFunc.h"
#include "objectmodel/engine/ArrayValues.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/transactions/omSessionContext.h"

namespace zn {

constinit TUnitLog gStoreFunctionalLog("omStoreFunctional");

std::array<std::unique_ptr<TStoreFunctional>, 5> gStoresByMode;

void RaiseNoStoreOfMode() {
  CaseOutOfRange("AStoreKind");
}

namespace {

[[noreturn]] void RaiseInvalidCall() {
  AlgorithmicError("недопустимый вызов"_cp);
}

THDSPoint& PointOf(TStructValImpl& value) {
  if (!value.HasPoint()) RaiseTransactError("нет объекта данных"_cp);
  return *value.Point();
}

// The execution point of a dynamic computation: the value's attribute element with the
// modifier that receives the result (phase 0, no parameter).
class TRecalcInExec final : public TInExec {
 public:
  TRecalcInExec(TStructValImpl& value, TModifier& modifier, TAttr& attr, int32_t element)
      : TInExec(&value, 2, element, attr.IDA),
        value_(value),
        modifier_(modifier),
        attr_(attr),
        element_(element) {}

  TModifier* GetModifier() const override { return &modifier_; }
  TStructVal* GetObjPnt() const override { return &value_; }
  TAttr* GetAttr() const override { return &attr_; }
  int32_t GetElemNum() const override { return element_; }
  uint8_t GetPhase() const override { return 0; }
  TListModifier* GetListModifier() const override {
    return ModifierAs<TListModifier>(&modifier_);
  }
  TSingleModifier* GetSingleModifier() const override {
    return ModifierAs<TSingleModifier>(&modifier_);
  }
  int32_t GetParamIndex() const override { return 0; }

 private:
  TStructValImpl& value_;
  TModifier& modifier_;
  TAttr& attr_;
  int32_t element_;
};

// Whether any cell of the object's block is pending: a leaf whose state byte (its type
// byte) has the pending fill; a NODE counts as filled. The walk keeps its own stack.
bool HasPendingCell(const THDSPoint& object) {
  return CellObjHasLeafType(object.GetData(), vsFillMask, vsPending);
}

// A tree copied into the value's object may carry pending cells of the session.
void NoteTreeCopied(const TStructValImpl& value) {
  if (TSessionContextImpl* context = ThreadContextImplOrNil())
    context->PendingModifiers().NoteObject(value.GetIdo());
}

// Whether a cell at one of the places is pending, each found along its route.
bool HasPendingCellAt(const THDSPoint& object, const std::set<std::vector<int32_t>>& places) {
  PCell block = object.GetData();
  for (const std::vector<int32_t>& place : places) {
    PRoute route = RouteMake(std::span<const int32_t>(place.data(), place.size()));
    PCell cell = CellObjFind(block, route);
    RouteFree(route);
    if (cell != nullptr && CellGetType(cell) != CELL_NODE &&
        (CellGetType(cell) & vsFillMask) == vsPending) {
      return true;
    }
  }
  return false;
}

}  // namespace

// --- TPendingModifiers ---------------------------------------------------------------

uint32_t TPendingModifiers::Attach(TModifier& modifier, uint32_t ido) {
  if (next_ == UINT32_MAX) RaiseError("Исчерпаны номера ссылок на модификаторы"_cp);
  const uint32_t handle = next_;
  live_.push_back({handle, &modifier});
  ++next_;
  ++modifier.pendingHandles_;
  if (ido != 0) Note(ido);
  return handle;
}

TModifier& TPendingModifiers::Resolve(uint32_t handle) const {
  auto it = std::lower_bound(live_.begin(), live_.end(), handle,
                             [](const TLive& live, uint32_t h) { return live.Handle < h; });
  if (it == live_.end() || it->Handle != handle)
    RaiseError(
        Format("Ссылка на модификатор не найдена (handle=%d)"_cp, {static_cast<int64_t>(handle)}));
  return *it->Modifier;
}

void TPendingModifiers::Forget(const TModifier& modifier) {
  uint32_t left = modifier.pendingHandles_;
  if (left == 0) return;
  // The count may say more than this table holds (a table that was reset): the walk
  // then goes to the start.
  for (std::size_t i = live_.size(); i-- > 0 && left > 0;) {
    if (live_[i].Modifier != &modifier) continue;
    live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
    --left;
  }
  modifier.pendingHandles_ = 0;
}

void TPendingModifiers::NotePlace(uint32_t ido, PRoute route, int32_t step1, int32_t step2) {
  if (ido == 0 || whole_.count(ido) != 0) return;
  std::vector<int32_t> place;
  const int32_t length = RouteLength(route);
  place.reserve(static_cast<std::size_t>(length) + 2);
  for (int32_t i = 0; i < length; ++i) place.push_back(RouteAt(route, i));
  for (const int32_t step : {step1, step2})
    if (step != 0) place.push_back(step);
  objects_.insert(ido);
  places_[ido].insert(std::move(place));
}

void TPendingModifiers::ForgetObjects() {
  objects_.clear();
  whole_.clear();
  places_.clear();
  lastObject_ = 0;
}

void CheckNoPendingCells(const TPendingModifiers& table) {
  TSessionContextImpl& context = ThreadContextImpl();
  for (uint32_t ido : table.Objects()) {
    if (!context.IsObjectAlive(ido)) continue;
    std::unique_ptr<HDSPServiceImpl> object = HDSPServiceImpl::CreateByIdo(ido);
    const std::set<std::vector<int32_t>>* places = table.PlacesOf(ido);
    const bool pending = table.WalksWholeObject(ido) || places == nullptr
                             ? HasPendingCell(*object)
                             : HasPendingCellAt(*object, *places);
    if (pending)
      RaiseError(
          Format("Применение сессии данных отменено: объект %d содержит незавершённое "
                 "значение"_cp,
                 {static_cast<int64_t>(ido)}));
  }
}

// --- TStoreFunctional ----------------------------------------------------------------

void TStoreFunctional::SetState(TStructValImpl&, int32_t, uint8_t, int32_t) {
  RaiseInvalidCall();
}
void TStoreFunctional::SetSpareFlag(TStructValImpl&, int32_t, bool, int32_t) {
  RaiseInvalidCall();
}
void TStoreFunctional::SetValueStateFlag(TStructValImpl&, int32_t, bool, int32_t) {
  RaiseInvalidCall();
}
void TStoreFunctional::SetRecalcFlag(TStructValImpl&, int32_t, bool, int32_t) {
  RaiseInvalidCall();
}
void TStoreFunctional::WriteValue(TStructValImpl&, int32_t, const TCustomVal*, int32_t) {
  RaiseInvalidCall();
}
void TStoreFunctional::WritePending(TStructValImpl&, int32_t, int32_t, TModifier&) {
  RaiseInvalidCall();
}
TModifier& TStoreFunctional::ReadPendingRef(TStructValImpl&, int32_t, int32_t) {
  RaiseInvalidCall();
}

// --- TStoreStd -----------------------------------------------------------------------

std::string TStoreStd::Caption() const {
  return "Стандартный"_cp;
}

uint8_t TStoreStd::GetState(TStructValImpl& value, int32_t ida, int32_t element) {
  return PointOf(value).GetFillAt(AttrPosition(value, ida), element);
}

bool TStoreStd::GetSpareFlag(TStructValImpl& value, int32_t ida, int32_t element) {
  return PointOf(value).GetSpareFlagAt(AttrPosition(value, ida), element);
}

bool TStoreStd::GetValueStateFlag(TStructValImpl& value, int32_t ida, int32_t element) {
  return PointOf(value).GetValueStateFlagAt(AttrPosition(value, ida), element);
}

void TStoreStd::SetState(TStructValImpl& value, int32_t ida, uint8_t fill, int32_t element) {
  PointOf(value).SetFillAt(AttrPosition(value, ida), element, fill);
}

void TStoreStd::SetSpareFlag(TStructValImpl& value, int32_t ida, bool flag, int32_t element) {
  PointOf(value).SetSpareFlagAt(AttrPosition(value, ida), element, flag);
}

void TStoreStd::SetValueStateFlag(TStructValImpl& value, int32_t ida, bool flag, int32_t element) {
  PointOf(value).SetValueStateFlagAt(AttrPosition(value, ida), element, flag);
}

bool TStoreStd::GetRecalcFlag(TStructValImpl& value, int32_t ida, int32_t element) {
  return PointOf(value).GetRecalcFlagAt(AttrPosition(value, ida), element);
}

void TStoreStd::SetRecalcFlag(TStructValImpl& value, int32_t ida, bool flag, int32_t element) {
  PointOf(value).SetRecalcFlagAt(AttrPosition(value, ida), element, flag);
}

std::unique_ptr<TCustomVal> TStoreStd::ReadValue(TStructValImpl& value, int32_t ida,
                                                 int32_t element) {
  return ReadValueOf(value, *value.GetAttr(ida), ida, element, nullptr);
}

std::unique_ptr<TCustomVal> TStoreStd::PlainValueOfCell(const TAttr& attr, PCell cell) {
  int32_t size = 0;
  uint8_t fill = 0;
  const void* data = THDSPoint::RawOfCell(cell, size, fill);
  return TDataEngineImpl::CreatePlainElementValue(attr.GetRefType(), attr.isInterval() ? 1 : 0,
                                                  data, size, fill);
}

std::unique_ptr<TCustomVal> TStoreStd::ReadValueOf(TStructValImpl& value, TAttr& attr,
                                                   int32_t ida, int32_t element,
                                                   const PCell* found) {
  THDSPoint& point = PointOf(value);
  const int32_t position = AttrPosition(value, ida);
  std::unique_ptr<TCustomVal> node;
  const int32_t item = attr.isArray() ? element : 0;
  if ((!attr.isArray() || element != 0) && HoldsPlainAtoms(attr)) {
    // A plain atom is read where it lies, without a point of its own; the cell the
    // caller found is the one read when it is the element's.
    return PlainValueOfCell(
        attr, found != nullptr && item == element ? *found : point.FindCellAt(position, item));
  }
  if (!attr.isArray() || element != 0) {
    std::unique_ptr<THDSPoint> at = point.CloneAt(position, item);
    node = TDataEngineImpl::CreateElementValue(&value.Addr(), *at, attr.HasOption(TAttr::KeyUnique),
                                               attr.KeyComplex, attr.KeyType,
                                               attr.isOuter() ? 1 : 0, attr.isInterval() ? 1 : 0,
                                               attr.GetRefType(), attr.ListKind(), element, ida);
  } else {
    std::unique_ptr<TArrayVal> array = TArrayVal::CreateAt(point, position);
    std::unique_ptr<TAtomDataAddr> address = CloneAsDataAddr(&value.Addr());
    address->AddStepOf(static_cast<uint16_t>(ida), 0, 0);
    array->SetAddr(std::move(address));
    array->SetType(attr.GetRefType());
    array->SetMethod(attr.isOuter() ? vmOutside : vmInside);
    array->ListKind = attr.ListKind();
    array->KeyType = attr.KeyType;
    array->KeyComplex = attr.KeyComplex;
    array->KeyUnique = attr.HasOption(TAttr::KeyUnique);
    node = std::move(array);
  }
  if (auto* list = dynamic_cast<TListVal*>(node.get())) {
    const TType* type = value.GetType();
    list->SetCaption(
        Format("%s(idt=%d).%s(ida=%d)", {NameOf(type), IDTOf(type), attr.GetFullName(), ida}));
  }
  return node;
}

void TStoreStd::WriteValue(TStructValImpl& value, int32_t ida, const TCustomVal* node,
                           int32_t element) {
  THDSPoint& point = PointOf(value);
  const int32_t position = AttrPosition(value, ida);
  if (node == nullptr) {
    point.WriteRawStateAt(position, element, nullptr, 0, vsEmpty);
  } else if (const TAtomVal* atom = node->AsAtomNode()) {
    // SafeData and SafeDataSize in one: a nil or null atom has no data; the atom is asked
    // once whether it is null, as every atom's data is written here.
    const TAtomValue* held = atom->GetAtom();
    const bool absent = held == nullptr || held->IsNull();
    const void* data = absent ? nullptr : held->GetData();
    const int32_t size = absent ? 0 : held->GetDataSize();
    if (data != nullptr && size > 0)
      point.WriteRawStateAt(position, element, data, size, vsFilled);
    else
      point.WriteRawStateAt(position, element, nullptr, 0, vsEmpty);
  } else if (const auto* outer = dynamic_cast<const TOuterListValImpl*>(node)) {
    if (outer->GetListId() != 0) {
      uint8_t bytes[4];
      PutI32(bytes, static_cast<int32_t>(outer->GetListId()));
      point.WriteRawStateAt(position, element, bytes, 4, vsFilled);
    } else {
      point.WriteRawStateAt(position, element, nullptr, 0, vsEmpty);
    }
  } else if (const auto* structure = dynamic_cast<const TStructValImpl*>(node)) {
    std::unique_ptr<THDSPoint> target = point.CloneAt(position, element);
    if (structure->HasPoint())
      CopyTree(*structure->Point(), *target);
    else
      target->WriteRawState(nullptr, 0, vsEmpty);
    NoteTreeCopied(value);
  } else if (const auto* inner = dynamic_cast<const TInnerListValImpl*>(node)) {
    if (inner->Point() != nullptr)
      CopyTreeToAt(*inner->Point(), point, position, element);
    else
      point.WriteRawStateAt(position, element, nullptr, 0, vsEmpty);
    NoteTreeCopied(value);
  } else {
    RaiseError("TStructVal.WriteValue ... частично не реализована / Val ..."_cp +
               std::string(node->ClassName()));
  }
}

void TStoreStd::WritePending(TStructValImpl& value, int32_t ida, int32_t element,
                             TModifier& modifier) {
  THDSPoint& point = PointOf(value);
  TPendingModifiers& table = ThreadContextImpl().PendingModifiers();
  const uint32_t ido = value.GetIdo();
  const uint32_t handle = table.Attach(modifier, 0);
  const int32_t position = AttrPosition(value, ida);
  uint8_t bytes[4];
  PutI32(bytes, static_cast<int32_t>(handle));
  point.WriteRawStateAt(position, element, bytes, 4, vsPending);
  // The commit looks at this place only when the point is the object's own, whose route
  // is a route in the object's block; any other point's cell is found by a walk.
  const auto* own = dynamic_cast<const HDSPServiceImpl*>(&point);
  if (own != nullptr && own->GetID() == ido)
    table.NotePlace(ido, point.Route(), position, element);
  else
    table.NoteObject(ido);
}

TModifier& TStoreStd::ReadPendingRef(TStructValImpl& value, int32_t ida, int32_t element) {
  int32_t size = 0;
  const auto* data = static_cast<const uint8_t*>(
      PointOf(value).ReadRawAt(AttrPosition(value, ida), element, size));
  if (data == nullptr || size < 4) RaiseError("Ссылка на модификатор не найдена"_cp);
  return ThreadContextImpl().PendingModifiers().Resolve(static_cast<uint32_t>(GetI32(data)));
}

// --- TStoreDynamic -------------------------------------------------------------------

std::string TStoreDynamic::Caption() const {
  return "Динамически вычисляемое"_cp;
}

std::unique_ptr<TCustomVal> TStoreDynamic::ReadValue(TStructValImpl& value, int32_t ida,
                                                     int32_t element) {
  TAttr& attr = *value.GetAttr(ida);
  if (dynamic_cast<TCalcIncomingFunc*>(attr.CalcFunc()) == nullptr) return nullptr;
  TSessionContextImpl& context = ThreadContextImpl();
  const bool cacheable = !attr.isArray() && attr.isSingle() && attr.AType != nullptr &&
                         attr.AType->isAtom() && value.HasPoint();
  const bool mayCache = cacheable && value.Addr().GetLayer() == 0 && !value.HasSteps();
  const bool shared = !attr.isArray() && !attr.isUserDependent && !value.HasSteps();
  const auto ido = static_cast<int32_t>(value.GetIdo());
  const int32_t state = context.StateNumber();
  const auto user = static_cast<int32_t>(context.User());
  const TDeclaration* declaration = context.GetDeclaration();
  const int32_t stamp = declaration != nullptr ? declaration->VersionNum : 0;
  const int32_t size = value.GetType() != nullptr ? value.GetType()->AttrCount() : 0;
  if (mayCache) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (const std::shared_ptr<TValCacheSingleObj2> cache = value.Point()->GetValueCache())
      if (const TCustomVal* hit = cache->Get(ido, state, shared, size, user, element, ida, stamp))
        return TCustomVal::Clone(hit, false);
  }
  std::unique_ptr<TCustomVal> result = Compute(value, attr, element);
  ApplyValPrecision(result.get(), attr.Exactness);
  if (mayCache) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (const std::shared_ptr<TValCacheSingleObj2> cache = value.Point()->EnsureValueCache())
      cache->Put(ido, state, result.get(), shared, size, user, element, ida, stamp);
  }
  return result;
}

std::unique_ptr<TCustomVal> TStoreDynamic::Compute(TStructValImpl& value, TAttr& attr,
                                                   int32_t element) {
  auto& calc = static_cast<TCalcIncomingFunc&>(*attr.CalcFunc());
  TSessionContextImpl& context = ThreadContextImpl();
  // The open parameters of the constant sockets bound to this element, popped again
  // however the computation ends.
  int32_t pushed = 0;
  TScopeExit pop([&context, &pushed] { context.ValueStack().Pop(pushed); });
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0)) {
    if (!socket->isConstant() || socket->GetCtxA == nullptr) continue;
    if (socket->Element != 0 && (element > 255 || socket->Element != element)) continue;
    const auto* source = dynamic_cast<const TSourceFunc*>(socket->SourceFunc());
    if (source == nullptr) continue;
    const TFuncPnt at(value.GetType(), &attr, ifkCalculate, element);
    std::unique_ptr<TCustomVal> parameter = source->GetValue(
        &value, calc.GetParamDecl(socket->INParam), SourceParamType(&calc, socket->INParam, at));
    context.ValueStack().Push(OpenParamKey(socket->GetCtxA), std::move(parameter));
    ++pushed;
  }
  context.EnterLoopTrap();
  TScopeExit leave([&context] { context.LeaveLoopTrap(); });

  std::unique_ptr<TModifier> modifier;
  if (attr.isList()) {
    std::unique_ptr<TInnerListValImpl> list;
    if (value.HasPoint()) {
      std::unique_ptr<THDSPoint> at =
          value.Point()->CloneAt(AttrPosition(value, attr.IDA), element);
      list = TInnerListValImpl::CreateCopyOf(*at);
    } else {
      list = TInnerListValImpl::CreateEmpty();
    }
    list->SetType(attr.AType);
    list->SetKeyType(attr.KeyType);
    list->SetKeyComplex(attr.KeyComplex);
    list->SetKeyUnique(attr.HasOption(TAttr::KeyUnique));
    modifier = std::make_unique<TListModifier>(std::move(list));
  } else {
    modifier = std::make_unique<TSingleModifier>();
  }
  TRecalcInExec point(value, *modifier, attr, element);
  calc.CalcResult(point, 1);
  return TCustomVal::Clone(modifier->GetNewValue(), false);
}

// --- The user stores -----------------------------------------------------------------

namespace {

// The node of the session user's address, with the user type of the declaration.
std::unique_ptr<TAtomValImpl> UserNode() {
  const TSessionContextImpl* context =
      dynamic_cast<const TSessionContextImpl*>(CurrentSessionContext());
  const uint32_t user = context != nullptr ? context->User() : 0;
  TDeclaration* declaration = ThreadDeclaration();
  TType* userType =
      declaration != nullptr ? declaration->Types().FindByName("Пользователь"_cp) : nullptr;
  auto node = TAtomValImpl::Create(TAtomDataAddr::CreateIdo(user), userType);
  node->SetMethod(vmOutside);
  return node;
}

}  // namespace

uint8_t TStoreUserObject::GetState(TStructValImpl&, int32_t, int32_t) {
  const auto* context = dynamic_cast<const TSessionContextImpl*>(CurrentSessionContext());
  return context != nullptr && context->User() != 0 ? vsFilled : vsEmpty;
}

std::unique_ptr<TCustomVal> TStoreUserObject::ReadValue(TStructValImpl&, int32_t, int32_t) {
  return UserNode();
}

std::string TStoreUserVarsObject::Caption() const {
  return "Разделяется между пользователями"_cp;
}

std::unique_ptr<TCustomVal> TStoreUserVarsObject::ReadValue(TStructValImpl&, int32_t, int32_t) {
  std::unique_ptr<TAtomValImpl> node = UserNode();
  const TAttr* vars = node->GetType() != nullptr
                          ? node->GetType()->FindAttr("Переменные пользователя"_cp)
                          : nullptr;
  if (vars == nullptr) RaiseError("нет атрибута \"Переменные пользователя\""_cp);
  static_cast<TAtomDataAddr*>(node->GetAtom())->AddStepOf(static_cast<uint16_t>(vars->IDA), 1, 0);
  return node;
}

// --- TStoreOpenCtx -------------------------------------------------------------------

std::string TStoreOpenCtx::Caption() const {
  return "Открытый параметр"_cp;
}

std::unique_ptr<TCustomVal> TStoreOpenCtx::ReadValue(TStructValImpl& value, int32_t ida, int32_t) {
  const TAttr* attr = value.GetAttr(ida);
  auto* context = dynamic_cast<TSessionContextImpl*>(CurrentSessionContext());
  if (context == nullptr) return nullptr;
  return TCustomVal::Clone(context->ValueStack().Find(OpenParamKey(attr)), false);
}

// --- Lookups -------------------------------------------------------------------------

void WriteAllAttrs(TStructValImpl& value, THDSPoint& point) {
  const TType* type = value.GetType();
  if (type == nullptr) return;
  for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
    if (type->Attrs()->isHole(ida) || type->Attrs()->GetAttr(ida) == nullptr) continue;
    std::unique_ptr<TCustomVal> node = value.GetAttrVal(ida, 0);
    if (node == nullptr) continue;
    point.Push(AttrPosition(value, ida));
    TScopeExit pop([&point] { point.Pop(); });
    node->WriteToPoint(point);
  }
}

void PushAttrStep(TStructValImpl& value, int32_t ida) {
  PointOf(value).Push(AttrPosition(value, ida));
}

const void* OpenParamKey(const TAttr* attr) {
  return attr;
}

namespace {

// A modifier that goes takes the handles of its pending cells with it.
void ForgetGoneModifier(const TModifier& modifier) {
  if (TSessionContextImpl* context = ThreadContextImplOrNil())
    context->PendingModifiers().Forget(modifier);
}

}  // namespace

void RegisterStoreFunctionals() {
  gStoreFunctionalLog.Open();
  SetModifierGoneHook(&ForgetGoneModifier);
  gStoresByMode[sf_std] = std::make_unique<TStoreStd>();
  gStoresByMode[sf_dynamic] = std::make_unique<TStoreDynamic>();
  gStoresByMode[sf_user] = std::make_unique<TStoreUserObject>();
  gStoresByMode[sf_uservars] = std::make_unique<TStoreUserVarsObject>();
  gStoresByMode[sf_openctx] = std::make_unique<TStoreOpenCtx>();
}

void UnregisterStoreFunctionals() {
  SetModifierGoneHook(nullptr);
  for (auto& store : gStoresByMode) store.reset();
  gStoreFunctionalLog.Close();
}

}  // namespace zn
