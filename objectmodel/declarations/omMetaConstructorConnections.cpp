// The meta constructor's socket-level maintenance: creating connections, reverse
// sockets, the automatic correction of connection activity, the locker fix, the removal
// of dead socket slots, open and close contexts, and the one-line socket description.
#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncDecl.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/omVirtualSources.h"

namespace zn {

namespace {

// Connection_Transport_Auto_Activity compares this with the last step of a route: on an attribute
// with an inverse reference, a route ending at attribute 3 keeps its settings.
constexpr int32_t kSelfIDA = 3;

// Matches the exact class name only, so a descendant does not count; a nil functional gives false.
// Use IsFuncOf where descendants should match too.
bool IsFuncClass(const TFunctional* func, std::string_view name) {
  return func != nullptr && func->ClassName() == name;
}

// The functional is of the class or of a descendant of it.
bool IsFuncOf(const TFunctional* func, std::string_view name) {
  // The walk starts at the functional's own class and climbs through Parent. A nil functional
  // gives a nil start, so the loop is skipped and the answer is false.
  for (const TClassInfo* info = func != nullptr ? &func->ClassType() : nullptr; info != nullptr;
       info = info->Parent)
    if (info->Name == name) return true;
  return false;
}

// The declaration of parameter n of an incoming functional; nil without one.
const TInParam* ParamOf(const TFunctional* func, int32_t n) {
  // dynamic_cast of a nil pointer yields nil, so callers may pass the result of CalcFunc() or
  // GetInFunc() unchecked. An outgoing functional also ends as nil here.
  const auto* in = dynamic_cast<const TIncomingFunc*>(func);
  return in != nullptr ? in->GetParamDecl(n) : nullptr;
}

const TOutFuncDecl* OutDeclOf(const TFunctional* func) {
  // Two casts must both hold: the functional is a TFuncEx and its declaration is an outgoing one.
  // CanMakeReverse takes nil from here as "cannot accept a reverse".
  const auto* ex = dynamic_cast<const TFuncEx*>(func);
  return ex != nullptr ? dynamic_cast<const TOutFuncDecl*>(ex->GetDecl()) : nullptr;
}

// The socket of the slot; nil for a missing type, attribute or slot.
TSocket* SocketAt(const TTypes& types, int32_t idt, int32_t ida, int32_t ids) {
  // Each Has check comes before its Get, so a wrong address turns into nil at the first missing
  // level. Neither the slot state nor isDeleted is tested here; callers that care must do so
  // themselves.
  const TType* type = types.HasIDT(idt) ? types.GetType(idt) : nullptr;
  const TAttr* attr = type != nullptr && type->HasIDA(ida) ? type->Attrs()->GetAttr(ida) : nullptr;
  return attr != nullptr && attr->HasIDS(ids) ? attr->Sockets()->GetSocket(ids) : nullptr;
}

// The socket's REVERSE option written through a socket object.
void SetReverseFlag(TMetaConstructor& mc, int32_t idt, int32_t ida, int32_t ids, bool on) {
  // Both callers, MakeReverse and ClearReverse, open an alteration before coming here, and close
  // it with false if anything below throws. Keep that bracket around any new call.
  std::unique_ptr<TVSocket> v =
      TVSocket::CreateByAddr(&mc, true, std::make_unique<TSocketAddr>(idt, ida, ids));
  v->Props->REVERSE = on;
  v->Apply();
}

// Accepts nil, so the result of SocketAt can go straight in. CanMakeReverse relies on this: its
// isDeleted test is evaluated only after the socket is known to exist.
bool IsInMain(const TSocket* socket) {
  return socket != nullptr && socket->isIn() && socket->isMain();
}

// The incoming functionals whose one-step connections through a base reference get
// their transport flag set automatically.
bool TakesTransportActivity(const TFunctional* func, int32_t param) {
  static const char* const kClasses[] = {
      "TInFunc_AnySimpleEqual",   "TInFunc_AnySimpleEqualWithoutUnset",
      "TInFunc_NumTotalize",      "TInFunc_ListOfValues",
      "TInFunc_AtomMaximum",      "TInFunc_AtomMinimum",
      "TInFunc_AdditiveAnalytic", "TInFunc_LogicAND",
      "TInFunc_LogicOR",          "TInFunc_DetalizationCustom",
      "TInFunc_NumMultiplicative", "TInFunc_NumDivision",
      "TInFunc_NumAdditive",      "TInFunc_StrFormat"};
  if (func == nullptr) return false;
  // TInFunc_Direct and its descendants qualify for parameter 1 only. This returns before the list
  // is tried, so parameter 2 of such a functional gives false even if a name below would match.
  if (IsFuncOf(func, "TInFunc_Direct")) return param == 1;
  for (const char* name : kClasses)
    if (IsFuncOf(func, name)) return true;
  return false;
}

// Every step of every socket that leads to the socket is cleared, so that no socket keeps
// a link to one that is freed.
void DropLinksTo(const TDeclaration& decl, const TSocket* target) {
  TType* type = nullptr;
  for (int32_t idt = 1; idt <= decl.Types().Count(); ++idt) {
    type = decl.GetType(idt);
    for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      // Inherited attribute records share the sockets of their owner, so visiting only base and
      // redefined ones reaches the sockets without going over the same object again for each
      // descendant.
      if (type->Attrs()->GetState(ida) != amrsBase && type->Attrs()->GetState(ida) != amrsRedefined)
        continue;
      const TAttr* attr = type->Attrs()->GetAttr(ida);
      if (attr == nullptr) continue;
      for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
        if (attr->Sockets()->GetState(ids) != srsBase) continue;
        TSocket* s = attr->Sockets()->GetSocket(ids);
        if (s == nullptr || s == target) continue;
        // The attribute and socket pointers of a link are cleared as a pair, so that no link is
        // left half set. The four links are tested independently because one socket may point at
        // the target through several of them, for instance as both its source and its context.
        if (s->GetS == target) std::tie(s->GetA, s->GetS) = std::make_tuple(nullptr, nullptr);
        if (s->SetS == target) std::tie(s->SetA, s->SetS) = std::make_tuple(nullptr, nullptr);
        if (s->GetCtxS == target)
          std::tie(s->GetCtxA, s->GetCtxS) = std::make_tuple(nullptr, nullptr);
        if (s->GetCtxS2 == target)
          std::tie(s->GetCtxA2, s->GetCtxS2) = std::make_tuple(nullptr, nullptr);
      }
    }
  }
}

// Socket slot IDS of the attribute holds nothing live: absent, a hole or a deleted socket.
bool SocketSlotDead(const TType& type, int32_t ida, int32_t ids) {
  // The hole test precedes GetAttr, so a hole is treated like a missing attribute: attr becomes
  // nil and the slot counts as dead.
  const TAttr* attr = type.HasIDA(ida) && !type.Attrs()->isHole(ida) ? type.Attrs()->GetAttr(ida)
                                                                     : nullptr;
  if (attr == nullptr || !attr->HasIDS(ids)) return true;
  switch (attr->Sockets()->GetState(ids)) {
    case srsBase:
    case srsInherited: {
      const TSocket* socket = attr->Sockets()->GetSocket(ids);
      return socket == nullptr || socket->isDeleted;
    }
    case srsHole:
      return true;
    default:
      // An unknown state goes to CaseOutOfRange instead of being reported as dead, because
      // OptimizeSockets deletes slots on the strength of that answer.
      CaseOutOfRange("Attr.Sockets.State[AIDS]");
  }
}

}  // namespace

// Looks up an outgoing functional by exact class name and creates it on first use. The result is
// owned by routeFuncs_, and routes store the bare pointer, so entries must stay there as long as a
// route may use them. A name that cannot be created returns nil and is not remembered, so the next
// call tries again.
const TFunctional* TMetaConstructor::RouteFunc(std::string_view className) {
  for (const auto& func : routeFuncs_)
    if (func->ClassName() == className) return func.get();
  std::unique_ptr<TFuncEx> func = FuncManager().CreateFuncByName(fkOutgoing, className);
  if (func == nullptr) return nullptr;
  routeFuncs_.push_back(std::move(func));
  return routeFuncs_.back().get();
}

// --- Creating connections --------------------------------------------------------------------

std::unique_ptr<TSocketAddr> TMetaConstructor::CreateConnection(
    uint8_t activity, TType* type, uint8_t inFuncKind, std::unique_ptr<TMetaRoute> lockerRoute,
    std::unique_ptr<TMetaRoute> keyRoute, bool mainPA, const TFunctional* outFunc,
    int32_t mainUnit, int32_t mainIDA, bool packageAccess, int32_t param, int32_t element,
    int32_t targetIDA) {
  auto connection = std::make_unique<TConnection>(this, true);
  // The type is dereferenced without a check, so callers must pass a real one. Element 0 addresses
  // the attribute without naming a unit.
  connection->SetTargetElem(std::make_unique<TElemAddr>(type->IDT, targetIDA, element));
  connection->InFuncKind = inFuncKind;
  connection->INParam = param;
  connection->PackageAccess = packageAccess;
  connection->ActivityMode = activity;
  connection->SetSourceRoute(TMetaRoute::CreateTo(mainIDA, mainPA, outFunc, mainUnit));
  // Mind the order: keyRoute becomes the first parameter route and lockerRoute the second, though
  // lockerRoute comes first in the argument list. Both are moved from, so the caller no longer
  // owns them.
  connection->SetSourceParamRoute(std::move(keyRoute));
  connection->SetSourceParam2Route(std::move(lockerRoute));
  // Apply comes after all fields and routes are set, since it works from the complete connection.
  connection->Apply();
  // The connection is local and dies on return, so its address is handed out as a copy owned by
  // the caller.
  return CopyAsSocketAddr(connection->SocketAddr.get());
}

// Activity is fixed at 2, the value Connection_Transport_Auto_Activity demands for ifkCloseCtx, so
// a later correction pass finds nothing to change in it. The param ends up in INParam, which
// CollectOpenContexts reads as the UID of the open context to close.
std::unique_ptr<TSocketAddr> TMetaConstructor::CreateCloseContextConnection(
    int32_t param, TType* type, bool mainPA, bool packageAccess, int32_t mainUnit,
    int32_t mainIDA, int32_t element, int32_t targetIDA) {
  return CreateConnection(2, type, ifkCloseCtx, nullptr, nullptr, mainPA, nullptr, mainUnit,
                          mainIDA, packageAccess, param, element, targetIDA);
}

// --- Reverse sockets -------------------------------------------------------------------------

bool TMetaConstructor::CanMakeReverse(int32_t idt, int32_t ida, std::string& message,
                                      int32_t ids) {
  // The checks run from the cheapest to those that walk the chain, and the first failure decides
  // the message. On success the message stays empty. Nothing is changed, so this can be called
  // outside an alteration.
  message.clear();
  TSocket* socket = SocketAt(GetTypes(), idt, ida, ids);
  if (!IsInMain(socket) || socket->isDeleted) {
    message = "только для входящего main сокета"_cp;
    return false;
  }
  if (socket->InFuncKind != ifkCalculate) {
    message = "только для Calc функции"_cp;
    return false;
  }
  const TAttr* attr = AttrOfType(GetTypes().GetType(idt), ida);
  const TInParam* param = ParamOf(attr->CalcFunc(), socket->INParam);
  if (param == nullptr || !param->CanReverse()) {
    message = "параметр не может отработать реверс"_cp;
    return false;
  }
  // The source chain is followed only when a Get link exists. An unconnected socket leaves source
  // nil and is refused with the message about the outgoing functional.
  const TSocket* source = socket->GetS != nullptr ? Alteration->ChainSource(idt, *socket) : nullptr;
  const TOutFuncDecl* out = source != nullptr ? OutDeclOf(source->Func()) : nullptr;
  if (out == nullptr || !out->Reversible()) {
    message = "исходящий функционал не может принять реверс"_cp;
    return false;
  }
  // A route that passes through a list needs more from the parameter than CanReverse: it must also
  // support the iterative reverse. A route without a list trip skips this demand.
  if (TMetaStructAlteration::ChainHasListTrip(*socket) && !param->IterativeReverse()) {
    message =
        "путь к источнику идет через списковый транспорт, но параметр не поддерживает "
        "итеративный реверс"_cp;
    return false;
  }
  return true;
}

void TMetaConstructor::MakeReverse(int32_t idt, int32_t ida, int32_t ids) {
  TSocket* socket = SocketAt(GetTypes(), idt, ida, ids);
  // This test comes first so that a repeated call only logs and opens no alteration. Refusals from
  // CanMakeReverse are likewise logged, not thrown.
  if (socket != nullptr && socket->HasOption(TSocket::REVERSE)) {
    MetaConstructorLog("сокет уже реверсный"_cp);
    return;
  }
  std::string message;
  if (!CanMakeReverse(idt, ida, message, ids)) {
    MetaConstructorLog("реверс не может быть назначен сокету ... "_cp + message);
    return;
  }
  BeginAlteration();
  try {
    const TAttr* attr = AttrOfType(GetTypes().GetType(idt), ida);
    const auto* calc = dynamic_cast<const TIncomingFunc*>(attr->CalcFunc());
    // A functional declared single-source skips the clearing of other reverse sockets. When the
    // calculation is not an incoming functional, the stricter branch is taken.
    if (calc == nullptr || !calc->IsSingleSource()) {
      // At most one reverse socket per unit; a unit-0 socket of an array stands for the
      // whole array, not for a unit.
      std::vector<int32_t> others;
      // The slot numbers are collected first and changed afterwards, so the NextSocket walk is
      // finished before any Apply touches the attribute's sockets.
      TSocket* other = nullptr;
      while (attr->NextSocket(other, 0)) {
        if (other == socket || !other->HasOption(TSocket::REVERSE)) continue;
        // For a socket of unit 2 in an array, another reverse socket of unit 2 is cleared, while
        // those of unit 1 and unit 0 stay. On a plain attribute, another reverse socket with unit
        // 0 is cleared.
        const bool sameUnit = other->Element == 0 ? !attr->isArray()
                                                  : other->Element == socket->Element;
        if (sameUnit) others.push_back(other->IDS);
      }
      for (int32_t otherIDS : others) SetReverseFlag(*this, idt, ida, otherIDS, false);
    }
    // The new flag is set last, after the competing ones are gone, so at no point do two sockets
    // of the unit hold it because of this call.
    SetReverseFlag(*this, idt, ida, ids, true);
  } catch (...) {
    EndAlteration(false);
    throw;
  }
  EndAlteration(true);
}

// CanMakeReverse is not consulted here, so the flag can also be taken off a socket that no longer
// meets the conditions for having it. A missing socket and one without the flag get the same log
// line.
void TMetaConstructor::ClearReverse(int32_t idt, int32_t ida, int32_t ids) {
  TSocket* socket = SocketAt(GetTypes(), idt, ida, ids);
  if (socket == nullptr || !socket->HasOption(TSocket::REVERSE)) {
    MetaConstructorLog("сокет не обладает признаком реверса"_cp);
    return;
  }
  BeginAlteration();
  try {
    SetReverseFlag(*this, idt, ida, ids, false);
  } catch (...) {
    EndAlteration(false);
    throw;
  }
  EndAlteration(true);
}

// --- Automatic activity of connections -------------------------------------------------------

void TMetaConstructor::Connection_Transport_Auto_Activity(TConnection& connection,
                                                          bool& changed) {
  // Works only on the connection object; changed tells the caller whether an Apply is needed. Once
  // set, it survives the later early returns, so a partial correction is still reported.
  changed = false;
  TType* type = connection.GetTargetType();
  TAttr* attr = connection.GetTargetAttr();
  TMetaRoute* route = connection.SourceRoute.get();
  if (type == nullptr || attr == nullptr || route == nullptr) return;
  // Reports a change only when the mode really differs from 2. CorrectConnections applies and
  // rescans on every reported change, so a false report would cost a needless Apply.
  auto makePassive = [&] {
    if (connection.ActivityMode != 2) {
      connection.ActivityMode = 2;
      changed = true;
    }
  };
  if (connection.InFuncKind == ifkCloseCtx || attr->Store == sf_dynamic) return makePassive();
  const TFunctional* func = attr->GetInFunc(connection.InFuncKind);
  const TInParam* param = ParamOf(func, connection.INParam);
  // No return here: the route's functional may still need replacing below. The reset count is then
  // left alone, because mode 2 stops at the later ActivityMode test.
  if (param != nullptr && param->AlwaysActive()) makePassive();

  if (IsFuncOf(func, "TInFunc_AdditiveAnalytic")) {
    TAttr* end = nullptr;
    RouteTarget(type, *route, end);
    // When both ends calculate with the additive analytic functional or a descendant, the last
    // step must carry the matching outgoing one. That side is compared by exact class, so once
    // replaced it is not replaced again.
    if (end != nullptr && IsFuncOf(end->CalcFunc(), "TInFunc_AdditiveAnalytic") &&
        !IsFuncClass(route->Last().Func, "TOutFunc_AdditiveAnalytic")) {
      if (const TFunctional* additive = RouteFunc("TOutFunc_AdditiveAnalytic")) {
        route->Last().Func = additive;
        changed = true;
      }
    }
  }
  if (!TakesTransportActivity(func, connection.INParam)) return;
  if (attr->isList() && isRefAttr(attr) && connection.InFuncKind == ifkCalculate) return;
  if (GetRefInverse(attr) && route->Last().IDA == kSelfIDA) return;
  // Only one-step routes in mode 0 or 1 go further. A route of two steps, or a connection already
  // made passive above, keeps its reset count.
  if (route->Path().Count() != 1 || connection.ActivityMode >= 2) return;

  const TAttr* step = AttrOfType(type, route->Path().GetUnit(1)->IDA);
  if (!isBaseRefAttr(step)) return;
  bool transport = false;
  // A single reference counts as transport only when its opposite attribute is not single, that
  // is, many objects may refer to the same one. With a single opposite nothing more is done; a
  // step that is not single goes on with transport false.
  if (step->isSingle()) {
    TType* oppositeType = nullptr;
    const TAttr* opposite = GetOppositeAttrId(type, step->IDA) != 0
                                ? GetOppositeAttr(type, step->IDA, oppositeType)
                                : nullptr;
    if (opposite == nullptr) {
      MetaConstructorLog(
          "TMetaConstructor.Connection_Transport_Auto_Activity... транспортный атрибут не "
          "распознан"_cp);
      return;
    }
    if (opposite->isSingle()) return;
    transport = true;
  }
  if (IsFuncOf(func, "TInFunc_DetalizationEx") || IsFuncOf(func, "TInFunc_DetalizationSimple")) {
    // Parameter 1 is asked whichever parameter the connection feeds, and only mode 0 is raised to
    // 1; an explicit mode is kept.
    const TInParam* first = ParamOf(func, 1);
    if (first != nullptr && first->DetalizationActive() && connection.ActivityMode == 0) {
      connection.ActivityMode = 1;
      changed = true;
    }
  }
  // For example, a single reference whose opposite is a list gives 1. If the route held 0, it is
  // set to 1 and changed is reported; the next run finds 1 and reports nothing.
  const int32_t resetCount = transport ? 1 : 0;
  if (changed || route->ResetCount != resetCount) {
    route->ResetCount = resetCount;
    changed = true;
  }
}

void TMetaConstructor::CorrectConnections() {
  TDeclaration& decl = *GetDeclaration();
  // Correcting sockets must not add or remove types or attributes. The counts taken here are
  // compared with those at the end, and a difference raises an error.
  int32_t tc1 = 0, ac1 = 0, tc2 = 0, ac2 = 0;
  decl.CountTypesAndAttrs(tc1, ac1);
  // A socket whose correction does not hold once applied (its chain reads back
  // otherwise) is corrected once: the scan must come to an end.
  std::set<std::tuple<int32_t, int32_t, int32_t>> corrected;
  bool again = true;
  while (again) {
    // One correction ends all three loops and the scan starts again from type 1. Apply may alter
    // the declaration, so the type, attribute and socket pointers read before it are not used
    // afterwards.
    again = false;
    for (int32_t idt = 1; !again && idt <= decl.Types().Count(); ++idt) {
      TType* type = decl.GetType(idt);
      if (type->isDeleted) continue;
      for (int32_t ida = 1; !again && ida <= type->AttrCount(); ++ida) {
        const uint8_t state = type->Attrs()->GetState(ida);
        if (state != amrsBase && state != amrsRedefined) continue;
        const TAttr* attr = type->Attrs()->GetAttr(ida);
        if (attr == nullptr || attr->isDeleted) continue;
        for (int32_t ids = 1; !again && ids <= attr->SocketCount(); ++ids) {
          if (attr->Sockets()->GetState(ids) != srsBase) continue;
          const TSocket* socket = attr->Sockets()->GetSocket(ids);
          if (socket == nullptr || socket->isDeleted || socket->isHidden || !IsInMain(socket))
            continue;
          // Tested before the connection is built. As each address is applied at most once, the
          // number of rescans is bounded by the number of sockets.
          if (corrected.count({idt, ida, ids}) != 0) continue;
          auto connection = TCustomSource::CreateByAddr<TConnection>(
              this, true, std::make_unique<TSocketAddr>(idt, ida, ids));
          bool changed = false;
          Connection_Transport_Auto_Activity(*connection, changed);
          if (!changed) continue;
          const TInParam* param = connection->GetInParam();
          // Logged before Apply, while the type, attribute and socket it reads are still the ones
          // the scan found.
          MetaConstructorLogFmt(
              "Осуществлена коррекция соединения: %d(%s).%d(%s).%d Func=%s Param=%s"_cp,
              {idt, type->Name, ida, attr->GetFullName(), ids,
               ClassNameOf(attr->GetInFunc(socket->InFuncKind)),
               param != nullptr ? param->Caption() : std::string()});
          corrected.insert({idt, ida, ids});
          connection->Apply();
          again = true;
        }
      }
    }
  }
  decl.CountTypesAndAttrs(tc2, ac2);
  if (tc1 != tc2 || ac1 != ac2) RaiseError("(tc1 <> tc2) or (ac1 <> ac2)");
}

// --- Locker sockets --------------------------------------------------------------------------

bool TMetaConstructor::NeedsLockerFix(TType* type, int32_t ida, int32_t ids) {
  // The case to fix is narrow: the attribute calculates with exactly this class, and the socket's
  // direct upstream is the end of the chain with exactly TOutFunc_EqualWithLogicLocker. Because
  // the match is exact, the test turns false once FixLockerSocket has put TInFunc_AnySimpleEqual
  // in place.
  const TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || !IsFuncClass(attr->CalcFunc(), "TInFunc_AnySimpleEqualWithoutUnset"))
    return false;
  if (!attr->HasIDS(ids) || attr->Sockets()->GetState(ids) == srsInherited) return false;
  const TSocket* socket = attr->Sockets()->GetSocket(ids);
  if (!IsInMain(socket)) return false;
  const TSocket* upstream = socket->GetS;
  return upstream != nullptr && upstream->GetS == nullptr &&
         IsFuncClass(upstream->Func(), "TOutFunc_EqualWithLogicLocker");
}

// The slot number is unused because the functional belongs to the attribute: one call changes the
// calculation for all its sockets.
void TMetaConstructor::FixLockerSocket(int32_t idt, int32_t ida, int32_t /*ids*/) {
  const TFuncDelcList& decls = FuncManager().InDecls();
  // Index 0 means the class is not registered, so GetItem is reached only with a valid position.
  const int32_t index = FuncManager().IndexOfClassName(fkIncoming, "TInFunc_AnySimpleEqual");
  const TClassInfo* funcClass = index != 0 ? &decls.GetItem(index)->GetFuncClass() : nullptr;
  // Without the functional the attribute would lose its calculation: refused.
  if (funcClass == nullptr) RaiseError("функционал TInFunc_AnySimpleEqual не зарегистрирован"_cp);
  SetAttrFunc(idt, ida, ifkCalculate, funcClass);
  const TType* type = GetTypes().GetType(idt);
  MetaConstructorLog(type->Name + "." + AttrOfType(type, ida)->GetFullName() +
                     ": автоматическая корректировка функционала"_cp);
}

void TMetaConstructor::FixLockerSocketIfNeeded(TType* type, int32_t ida, int32_t ids) {
  if (NeedsLockerFix(type, ida, ids)) FixLockerSocket(type->IDT, ida, ids);
}

// Only addresses are gathered, nothing is changed. An attribute with two matching sockets appears
// twice; fixing the first replaces the functional, so FixLockerSocketIfNeeded then passes over the
// second.
std::unique_ptr<TAddrList> TMetaConstructor::FindLockerSocketsToFix() {
  auto list = std::make_unique<TAddrList>();
  TDeclaration& decl = *GetDeclaration();
  TType* type = nullptr;
  while (decl.NextType(type)) {
    for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      const uint8_t state = type->Attrs()->GetState(ida);
      if (state == amrsInherited || state == amrsHole) continue;
      const TAttr* attr = type->Attrs()->GetAttr(ida);
      if (attr == nullptr) continue;
      TSocket* socket = nullptr;
      while (attr->NextSocket(socket, 0))
        if (NeedsLockerFix(type, ida, socket->IDS))
          list->Add(std::make_unique<TSocketAddr>(type->IDT, ida, socket->IDS));
    }
  }
  return list;
}

// --- Socket optimisation ---------------------------------------------------------------------

void TMetaConstructor::OptimizeSockets() {
  TDeclaration& decl = *GetDeclaration();
  // The alteration is opened at the first removal, so a run that finds nothing dead opens none.
  // This flag also tells the handler and the end of the method whether there is one to close.
  bool opened = false;
  int32_t removed = 0;
  try {
    MetaConstructorLog("------------Оптимизация сокетов--------------"_cp);
    MetaConstructorLogFmt("Всего классов: %d"_cp, {decl.Types().Count()});
    for (int32_t idt = 1; idt <= decl.Types().Count(); ++idt) {
      TType* type = decl.GetType(idt);
      MetaConstructorLogFmt("Текущий класс: %s(%d)"_cp, {type->Name, idt});
      if (type->isDeleted) continue;
      for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
        const uint8_t state = type->Attrs()->GetState(ida);
        if (state != amrsBase && state != amrsRedefined) continue;
        // Slots are visited from the highest down, so removing one does not disturb the numbers
        // still to be visited. The attribute is read afresh for each slot.
        for (int32_t ids = type->Attrs()->GetAttr(ida)->SocketCount(); ids >= 1; --ids) {
          const TAttr* attr = type->Attrs()->GetAttr(ida);
          if (!attr->HasIDS(ids)) continue;
          switch (attr->Sockets()->GetState(ids)) {
            case srsInherited:
              continue;
            case srsBase: {
              const TSocket* socket = attr->Sockets()->GetSocket(ids);
              // A live socket is dismissed here, before the costly search through the whole
              // attribute family.
              if (socket != nullptr && !socket->isDeleted) continue;
              break;
            }
            case srsHole:
              break;
            default:
              MetaConstructorLog("Неизвестное состояние сокета."_cp);
              break;
          }
          // The types that own an attribute object in the slot below the family's
          // declarers; inherited records share their owner's sockets.
          TTypeList bases;
          AttrFamilyBases(type, ida, bases);
          TTypeList holders;
          for (int32_t n = 1; n <= bases.Count(); ++n) TypesWithAttr(bases.GetItem(n), ida, holders);
          // A slot goes only if every holder in the family has it dead. If slot 4 is a hole here
          // but live in one descendant, it stays in all of them, which keeps slot numbers aligned
          // across the family.
          bool dead = holders.Count() > 0;
          for (int32_t n = 1; n <= holders.Count() && dead; ++n)
            dead = SocketSlotDead(*holders.GetItem(n), ida, ids);
          if (!dead) continue;
          // Descendants first: an inherited record is emptied before the socket it shares
          // is freed.
          std::vector<TType*> owners;
          for (int32_t n = 1; n <= holders.Count(); ++n) owners.push_back(holders.GetItem(n));
          // The order relies on a descendant having a higher IDT than its ancestor: types 12, 7
          // and 3 are handled in that sequence.
          std::sort(owners.begin(), owners.end(),
                    [](const TType* a, const TType* b) { return a->IDT > b->IDT; });
          if (!opened) {
            BeginAlteration();
            opened = true;
          }
          for (TType* owner : owners) {
            TAttr* own = owner->Attrs()->GetAttr(ida);
            if (!own->HasIDS(ids)) continue;
            // The slot is tested again just before deletion, because deletions made for earlier
            // owners may have touched shared records.
            if (!SocketSlotDead(*owner, ida, ids))
              AlgorithmicError(Format("Ожидался удаленный сокет: %s(%d).%s(%d).%d(%s)"_cp,
                                      {owner->Name, owner->IDT, own->GetFullName(), ida, ids, ""}));
            // Only a base slot has a socket of its own to free. Links to it must be cleared before
            // Delete, while the pointer can still be compared with a living socket.
            if (own->Sockets()->GetState(ids) == srsBase)
              DropLinksTo(decl, own->Sockets()->GetSocket(ids));
            own->Sockets()->Delete(ids);
          }
          // Counts slot positions, not deletions: one slot dropped from three types adds 1.
          ++removed;
          if (removed % 10 == 0) MetaConstructorLogFmt("Оптимизировано: %d сокетов"_cp, {removed});
        }
      }
    }
    if (removed > 0) MetaConstructorLogFmt("Оптимизировано %d сокетных мест."_cp, {removed});
    MetaConstructorLog("------------Оптимизация сокетов завершена--------------"_cp);
    MetaConstructorLog("");
    MetaConstructorLog("");
  } catch (...) {
    if (opened) {
      EndAlteration(false);
      throw;
    }
    // Nothing was removed: the optimisation is given up and the check still runs.
  }
  int32_t errors = 0;
  // The integrity check runs while the alteration is still open, and also when no slot was
  // removed.
  decl.CheckIntegrity(false, errors);
  if (opened) EndAlteration(true);
}

// --- Open and close contexts -----------------------------------------------------------------

void TMetaConstructor::CollectOpenContexts(TType* type, int32_t ida,
                                           std::vector<std::pair<const TAttr*, int32_t>>* visited, bool close,
                                           std::unique_ptr<TAddrList>& list, int32_t unit) {
  // The list is created on demand and otherwise added to, so a caller can gather several
  // attributes into one list.
  if (list == nullptr) list = std::make_unique<TAddrList>();
  std::vector<std::pair<const TAttr*, int32_t>> own;
  // The outermost call passes nil and lends its local vector to the whole recursion; inner calls
  // share it, so it must outlive them.
  if (visited == nullptr) visited = &own;
  const TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr) return;
  // Each unit of an array is walked on its own: the visited entries name the unit.
  if (attr->isArray() && unit == 0) {
    // An array of 3 units called with unit 0 becomes three walks, for units 1, 2 and 3, all adding
    // to the same list.
    for (int32_t u = 1; u <= attr->ElementCount; ++u)
      CollectOpenContexts(type, ida, visited, close, list, u);
    return;
  }
  const std::pair<const TAttr*, int32_t> entry{attr, unit};
  // Stops the recursion when attributes depend on each other in a circle. Since the unit is part
  // of the entry, having walked unit 1 does not block unit 2.
  if (std::find(visited->begin(), visited->end(), entry) != visited->end()) return;
  visited->push_back(entry);
  auto addOpenContext = [&](const TAttr* far, const TType* farType) {
    // Only attributes stored as sf_openctx are reported. AddUnique keeps one entry when several
    // routes lead to the same context.
    if (far == nullptr || farType == nullptr || far->Store != sf_openctx) return;
    std::unique_ptr<TDeclEntityAddr> addr = std::make_unique<TAttrAddr>(farType->IDT, far->IDA);
    list->AddUnique(addr);
  };
  // The attribute at the far end of a link from a socket of the type (context links stay
  // in the socket's own type), the link followed to its source.
  auto follow = [&](TType* from, const TAttr* stepAttr, const TSocket* stepSocket) {
    if (from == nullptr || stepAttr == nullptr || stepSocket == nullptr) return;
    TSocket* endSocket = nullptr;
    TAttr* endAttr = nullptr;
    TType* endType = nullptr;
    FollowToSourceDecl(from->IDT, stepAttr->IDA, stepSocket->IDS, endSocket, endAttr, endType);
    addOpenContext(endAttr, endType);
  };
  TSocket* socket = nullptr;
  std::vector<TSocket*> sockets;
  while (attr->NextSocket(socket, 0)) sockets.push_back(socket);
  for (TSocket* s : sockets) {
    // A socket with unit 0 serves every unit. When walking unit 2, sockets of units 0 and 2 are
    // taken and those of unit 1 are passed over.
    if (!IsInMain(s) || (s->Element != 0 && s->Element != unit)) continue;
    if (s->InFuncKind != ifkInit && s->InFuncKind != ifkCalculate && s->InFuncKind != ifkLimit)
      continue;
    follow(type, s->GetCtxA, s->GetCtxS);
    follow(type, s->GetCtxA2, s->GetCtxS2);
    if (s->GetS == nullptr) continue;
    TSocket* sourceSocket = nullptr;
    TAttr* sourceAttr = nullptr;
    TType* sourceType = nullptr;
    FollowToSourceDecl(type->IDT, ida, s->IDS, sourceSocket, sourceAttr, sourceType);
    // The source socket may have contexts of its own. They are followed from the source's type,
    // because context links are relative to the type that holds the socket.
    if (sourceSocket != nullptr) {
      follow(sourceType, sourceSocket->GetCtxA, sourceSocket->GetCtxS);
      follow(sourceType, sourceSocket->GetCtxA2, sourceSocket->GetCtxS2);
    }
    addOpenContext(sourceAttr, sourceType);
    // The recursion gathers what the source itself depends on, with closing always on: the
    // caller's close flag governs only the starting attribute. A source in the same attribute is
    // not entered again.
    if (sourceAttr != nullptr && sourceAttr != attr)
      CollectOpenContexts(sourceType, sourceAttr->IDA, visited, true, list,
                          sourceSocket != nullptr ? sourceSocket->Element : 0);
  }
  // Closing comes after collection, because it works by removing entries already in the list.
  if (!close) return;
  for (TSocket* s : sockets) {
    if (!IsInMain(s) || s->InFuncKind != ifkCloseCtx) continue;
    // INParam of a close-context socket is used as the UID of the entity to remove, and the search
    // repeats until no entry with that UID is left.
    int32_t index = 0;
    while (list->FindByUID(*GetDeclaration(), s->INParam, index)) list->Delete(index);
  }
}

// Param 0 accepts any parameter. Sockets with unit 0 match whatever unit is asked for, while
// asking for unit 0 returns only those. Addresses are appended without a uniqueness test, so
// repeated calls on one list may repeat entries.
void TMetaConstructor::GetCloseContextSockets(TType* type, int32_t ida,
                                              std::unique_ptr<TAddrList>& list, int32_t param,
                                              int32_t unit) {
  if (list == nullptr) list = std::make_unique<TAddrList>();
  const TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr) return;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0)) {
    if (!IsInMain(socket) || socket->InFuncKind != ifkCloseCtx) continue;
    if (param != 0 && socket->INParam != param) continue;
    if (socket->Element != 0 && socket->Element != unit) continue;
    list->Add(std::make_unique<TSocketAddr>(type->IDT, ida, socket->IDS));
  }
}

// --- Socket description ----------------------------------------------------------------------

void TMetaConstructor::DescribeSocket(int32_t idt, int32_t ida, std::string& text,
                                      bool withSource, int32_t ids) {
  text.clear();
  // This is a diagnostic text, so a std::exception raised on the way is appended to it instead of
  // reaching the caller.
  try {
    const TSocket* socket = SocketAt(GetTypes(), idt, ida, ids);
    if (socket == nullptr) AlgorithmicError("Socket = nil");
    // A question mark stands for a part not determined. A constant socket returns early, so its
    // line keeps them for flags, direction and link.
    std::string kind = "?", deleted = "?", flags = "?", direction = "?", link = "?",
                source = "?", unitPart = "?";
    switch (socket->Kind) {
      case skMain:
        kind = "основн"_cp;
        break;
      case skParam:
        kind = "контекст"_cp;
        break;
      case skTrpGet:
      case skTrpSet:
        kind = "трансп"_cp;
        break;
      case skConstant:
        kind = "конст"_cp;
        break;
      default:
        CaseOutOfRange("Socket.Kind");
    }
    if (socket->isDeleted) deleted = "[DELETED]";
    if (socket->isConstant()) {
      text = Format("%s %s %s %s %s", {"<-" + kind, kind, flags, direction, link});
      return;
    }
    direction = socket->Vector == svOut ? "->" : socket->Vector == svIn ? "<-" : "?";
    // The placeholder is dropped before the letters are added: SET with RESET gives "SR", and no
    // option gives an empty string.
    flags.clear();
    if (socket->HasOption(TSocket::SET)) flags += "S";
    if (socket->HasOption(TSocket::UNSET)) flags += "U";
    if (socket->HasOption(TSocket::RESET)) flags += "R";
    // A nil attribute becomes an empty string, so a chain whose far end is not found still yields
    // a description.
    auto attrText = [](const TAttr* attr) {
      return attr != nullptr ? attr->PhysicsCaption(attr->ElementCount) + attr->GetFullName()
                             : std::string();
    };
    TSocket* consumer = nullptr;
    TAttr* consumerAttr = nullptr;
    TType* consumerType = nullptr;
    FollowToConsumer(idt, ida, ids, consumer, consumerAttr, consumerType);
    link = Format("соединение к: [%s.%s.%d] "_cp,
                  {NameOf(consumerType), attrText(consumerAttr),
                   consumer != nullptr ? consumer->Element : 0});
    // Only an incoming socket has a source to look for; for others withSource appends the
    // placeholder.
    if (socket->isIn()) {
      TSocket* sourceSocket = nullptr;
      TAttr* sourceAttr = nullptr;
      TType* sourceType = nullptr;
      FollowToSourceDecl(idt, ida, ids, sourceSocket, sourceAttr, sourceType);
      source = "источник: ["_cp + attrText(sourceAttr) + "]";
    }
    // The unit takes two characters, so lines align in a list: unit 7 becomes " 7", unit 12 stays
    // "12", and unit 0 shows as two spaces.
    unitPart = socket->Element != 0 ? Format("%2d", {socket->Element}) : "  ";
    text = Format("%s %s %s %s %s", {unitPart, kind, flags, direction, link});
    if (socket->isDeleted) text = deleted + "! " + text;
    if (withSource) text += " " + source;
  } catch (const std::exception& e) {
    text += Format(". Ошибка при получении опиcания - %s"_cp, {std::string(e.what())});
  }
}

}  // namespace zn
