/*
 * Turns in-memory descriptions of value sources into sockets linked inside the metadata, and reads
 * such sockets back into descriptions. The base source finds its target through the address of one
 * base socket, and its write step wraps a virtual build in a locked, unfinished conglomerate
 * before activity is recomputed. A connection adds up to four routes: the source, a parameter of
 * the target and two parameters of the source. Each route is checked first and then written as a
 * chain of transport sockets ending in a final socket. Applying an existing source either rewrites
 * it in place or deletes it and builds it as new, so the build must leave the base socket's
 * address behind for the steps that follow it.
 */
#include "objectmodel/declarations/omVirtualSources.h"

#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omVirtualSourcesRoutes.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

// The declaration of a functional held by a route; nil for none.
const TOutFuncDecl* OutDeclOf(const TFunctional* func) {
  // A nil functional passes through, because dynamic_cast of a null pointer yields null. A
  // functional whose declaration is not an outgoing one also gives nil, so callers treat both
  // cases as having nothing to check.
  const auto* ex = dynamic_cast<const TFuncEx*>(func);
  return ex != nullptr ? dynamic_cast<const TOutFuncDecl*>(ex->GetDecl()) : nullptr;
}

}  // namespace

// --- Route operations ----------------------------------------------------------------

namespace sources_detail {

int32_t StepOppositeIDA(TMetaConstructor& constructor, TType& before,
                        const TInterimMetaRouteUnit& step) {
  // An opposite named by the step itself wins. Otherwise one is derived, but only for a base
  // reference attribute that exists in the type before the step. The result 0 means there is no
  // way back, and the chain builder then ends its set chain there.
  if (step.OppositeIDA != 0) return step.OppositeIDA;
  const TAttr* attr = before.HasIDA(step.IDA) ? AttrOfType(&before, step.IDA) : nullptr;
  if (!TMetaConstructor::isBaseRefAttr(attr)) return 0;
  return constructor.GetOppositeAttrIdOf(TAttrAddr(before.IDT, step.IDA));
}

// The ends are compared first, and ignoreLastFunc relaxes that comparison alone; the steps,
// numbered from 1, are compared in full. Routes of different length are never equal.
bool SameRoute(const TMetaRoute& a, const TMetaRoute& b, bool ignoreLastFunc) {
  if (!SameUnit(&a.Last(), &b.Last(), ignoreLastFunc)) return false;
  if (a.Path().Count() != b.Path().Count()) return false;
  for (int32_t i = 1; i <= a.Path().Count(); ++i)
    if (!SameUnit(a.Path().GetUnit(i), b.Path().GetUnit(i), false)) return false;
  return true;
}

}  // namespace sources_detail

using namespace sources_detail;

// --- Route utilities ---------------------------------------------------------------

TType* RouteStepTarget(const TType& type, const TInterimMetaRouteUnit& step) {
  // The type mounted by the step takes precedence over the attribute's own type. If that mounted
  // type is not in the declaration the result is nil, with no fallback to the attribute.
  const TDeclaration* decl = type.Declaration();
  if (step.GetMstIDT != 0)
    return decl != nullptr && decl->Types().HasIDT(step.GetMstIDT) ? decl->GetType(step.GetMstIDT)
                                                                   : nullptr;
  const TAttr* attr = type.HasIDA(step.IDA) ? AttrOfType(&type, step.IDA) : nullptr;
  return attr != nullptr ? attr->AType : nullptr;
}

// Works with a nil type too: names come out empty, while a step still shows its attribute id, so a
// broken route stays readable in messages.
std::string RouteUnitToText(const TMetaRouteUnit& unit, const TType* type) {
  const TDeclaration* decl = type != nullptr ? type->Declaration() : nullptr;
  // The id is looked up before GetType is called, so an unknown type id gives an empty name.
  auto typeName = [&](int32_t idt) {
    return decl != nullptr && decl->Types().HasIDT(idt) ? NameOf(decl->GetType(idt))
                                                        : std::string();
  };
  if (const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(&unit)) {
    const TAttr* attr =
        type != nullptr && type->HasIDA(step->IDA) ? AttrOfType(type, step->IDA) : nullptr;
    std::string name = attr != nullptr ? attr->GetFullName() : std::string();
    if (attr != nullptr && attr->isDeleted) name += "(DELETED)";
    if (attr != nullptr && attr->isList()) name += "(список)"_cp;
    std::string text = Format("%s[ida=%d]", {name, step->IDA});
    if (step->GetElement != 0) text += Format("[g%d]", {step->GetElement});
    if (step->SetElement != 0) text += Format("[s%d]", {step->SetElement});
    if (step->GPA) text += "(GPA)";
    if (step->SPA) text += "(SPA)";
    // A mount that merely repeats the attribute's own reference type adds nothing, so it is
    // mentioned only when it differs or when the attribute is unknown.
    if (step->GetMstIDT != 0 && (attr == nullptr || IDTOf(attr->GetRefType()) != step->GetMstIDT))
      text += Format("[get mst переход на ... %s]"_cp, {typeName(step->GetMstIDT)});
    // The set step runs backwards, so its mounted type is compared with the type this step starts
    // from.
    if (step->SetMstIDT != 0 && IDTOf(type) != step->SetMstIDT)
      text += Format("[set mst переход на ... %s]"_cp, {typeName(step->SetMstIDT)});
    return text;
  }
  const auto& last = CheckedCast<TLastMetaRouteUnit>(unit);
  const TAttr* attr =
      type != nullptr && type->HasIDA(last.IDA) ? AttrOfType(type, last.IDA) : nullptr;
  std::string text = attr != nullptr ? attr->GetFullName() : std::string();
  // Without an attribute there is no caption, so the bare number is shown: element 5 becomes
  // "[<5>]".
  if (last.Element != 0)
    text += Format("[%s]", {attr != nullptr ? attr->GetItemCaption(last.Element)
                                            : "<" + IntToStr(last.Element) + ">"});
  if (last.PA) text += "(PA)";
  if (last.Func != nullptr) {
    const int32_t number = GetFuncDeclIndex(last.Func);
    // The equal functional is what a route end gets when none is given, so it is left out of the
    // text. Without a functional manager this cannot be decided and the functional is always
    // printed.
    if (!HasFuncManager() || !FuncManager().IsEqualFunc(number)) {
      const TOutFuncDecl* outDecl = OutDeclOf(last.Func);
      text += "(" + (outDecl != nullptr ? outDecl->Caption() : last.Func->GetText()) + ")";
    }
  }
  return text;
}

// Each unit is preceded by the separator, including the first, so a route with two steps yields
// three separated units. Once a step cannot be resolved the type becomes nil, and the units after
// it are printed without names.
std::string RouteToText(const TType* startType, const TMetaRoute* route) {
  if (route == nullptr) return "[nil]";
  const std::string separator = "  «-  "_cp;
  std::string text;
  const TType* type = startType;
  for (int32_t i = 1; i <= route->Path().Count(); ++i) {
    const TInterimMetaRouteUnit& step = *route->Path().GetUnit(i);
    text += separator + RouteUnitToText(step, type);
    type = type != nullptr ? RouteStepTarget(*type, step) : nullptr;
  }
  return text + separator + RouteUnitToText(route->Last(), type);
}

// The two lists run in parallel and the last unit is appended to both, so a route of n steps gives
// n + 1 entries. Only the get side of a step is taken; set elements, mounts, access flags and
// functionals do not enter the path.
std::unique_ptr<TAtomPath> RouteToAtomPath(const TDeclaration&, const TType*,
                                           const TMetaRoute* route) {
  if (route == nullptr) return nullptr;
  std::vector<uint16_t> attributes;
  std::vector<int32_t> elements;
  for (int32_t i = 1; i <= route->Path().Count(); ++i) {
    const TInterimMetaRouteUnit& step = *route->Path().GetUnit(i);
    attributes.push_back(static_cast<uint16_t>(step.IDA));
    elements.push_back(step.GetElement);
  }
  attributes.push_back(static_cast<uint16_t>(route->Last().IDA));
  elements.push_back(route->Last().Element);
  return MakeAtomPath(attributes, elements);
}

// The socket argument is both cursor and result: the search goes on from the value passed in, so a
// caller can repeat the call to reach further matches. A socket with element 0 matches any
// element. On failure the cursor is reset to nil.
bool FindReverseSocket(TSocket*& socket, const TAttr& attr, int32_t element) {
  while (attr.NextSocket(socket, 1))
    if (socket->HasOption(TSocket::REVERSE) && (socket->Element == 0 || socket->Element == element))
      return true;
  socket = nullptr;
  return false;
}

// --- TCustomSource -------------------------------------------------------------------

TCustomSource::TCustomSource(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}

TCustomSource::TCustomSource(TMetaConstructor* constructor, bool isNew)
    : TVirtualMeta(constructor, isNew) {}

// An empty text makes GetDescription add nothing after the target.
std::string TCustomSource::GetSourceText() const {
  return "";
}

// Together with CanRecreate returning true, this default makes Apply delete and rebuild an
// existing source on every change. A subclass that can rewrite its sockets overrides it.
bool TCustomSource::CanUpdateInPlace() {
  return false;
}

bool TCustomSource::CanRecreate() {
  return true;
}

// A new source has no socket even if an address is set, so callers must handle nil.
TSocket* TCustomSource::GetSocket() const {
  TDeclaration* decl = GetDeclaration();
  if (IsNew || decl == nullptr || SocketAddr == nullptr) return nullptr;
  return SocketAddr->GetSocket(*decl);
}

TAttr* TCustomSource::GetTargetAttr() const {
  TDeclaration* decl = GetDeclaration();
  return decl != nullptr && TargetElem != nullptr ? TargetElem->GetAttr(*decl) : nullptr;
}

TType* TCustomSource::GetTargetType() const {
  TDeclaration* decl = GetDeclaration();
  return decl != nullptr && TargetElem != nullptr ? TargetElem->GetType(*decl) : nullptr;
}

// The result 0 for a new source is what makes WriteToMeta open a fresh conglomerate; an existing
// source goes on in the conglomerate of its socket.
int32_t TCustomSource::GetCID() const {
  if (IsNew) return 0;
  const TSocket* socket = GetSocket();
  return socket != nullptr ? socket->CID : 0;
}

// For callers that cannot go on without the target: a missing type raises an error instead of
// returning nil.
TType& TCustomSource::RequireTargetType() const {
  TType* type = GetTargetType();
  if (type == nullptr) RaiseNotFound(*this);
  return *type;
}

TAttr& TCustomSource::RequireTargetAttr() const {
  TAttr* attr = GetTargetAttr();
  if (attr == nullptr) RaiseNotFound(*this);
  return *attr;
}

int32_t TCustomSource::TargetElement() const {
  return TargetElem != nullptr ? TargetElem->Element : 0;
}

// The target is not stored separately but derived from the socket: type and attribute come from
// its address, the element from its record.
void TCustomSource::ReadFromMeta() {
  TSocket* socket = GetSocket();
  if (socket == nullptr) RaiseNotFound(*this);
  SetTargetElem(std::make_unique<TElemAddr>(SocketAddr->ResolveIDT(Decl()), SocketAddr->IDA,
                                            socket->Element));
  InFuncKind = socket->InFuncKind;
}

void TCustomSource::WriteToMeta() {
  TMetaStructAlteration& alt = *Constructor->Alteration;
  {
    // Everything built belongs to the source's conglomerate (a new source gets a fresh
    // one); activity is recomputed, and the new sockets take part, only afterwards.
    alt.LockActivity();
    // The guards run in reverse order of declaration, also when Build throws: first the
    // conglomerate ends, then the unfinished state, and the activity lock is released last.
    TScopeExit unlock([&] { alt.UnlockActivity(); });
    alt.BeginUnfinished();
    TScopeExit endUnfinished([&] { alt.EndUnfinished(); });
    alt.BeginConglomerate(GetCID());
    TScopeExit endConglomerate([&] { alt.EndConglomerate(); });
    Build();
  }
  // Build has to leave the base socket's address in SocketAddr, since the compatibility check and
  // the activity recalculation below both work from it.
  if (SocketAddr == nullptr) RaiseNotFound(*this);
  TType* type = TTypeAddr::GetTypeOf(SocketAddr.get(), Decl());
  if (type == nullptr) RaiseNotFound(*this);
  if (!alt.CanActivateSource(*type, SocketAddr->IDA, SocketAddr->IDS))
    RaiseError("попытка построить несовместимый источник данных"_cp);
  // Recomputed only here, after the lock is released and the source is accepted, so the complete
  // set of sockets is taken into account.
  alt.RecalcSocketActivityLevel(*type, SocketAddr->IDA, SocketAddr->IDS);
  Constructor->FixLockerSocketIfNeeded(type, SocketAddr->IDA, SocketAddr->IDS);
}

void TCustomSource::RemoveFromMeta() {
  // The type is resolved through the address first, so a source whose type cannot be found raises
  // an error before anything is deleted.
  TType* type = TTypeAddr::GetTypeOf(SocketAddr.get(), Decl());
  if (type == nullptr) RaiseNotFound(*this);
  Constructor->Alteration->DeleteSocket(*type, SocketAddr->IDA, SocketAddr->IDS, false);
}

// Usable for error texts about incomplete sources: a missing attribute prints as an empty name,
// and a missing target element as attribute 0.
std::string TCustomSource::GetDescription() const {
  const TType* type = GetTargetType();
  const TAttr* attr = GetTargetAttr();
  std::string text =
      TVirtualMeta::GetDescription() + " " +
      Format("Цель: %s(%d).%s(%d)"_cp, {NameOf(type), TTypeAddr::GetIDTOf(TargetElem.get()),
                                        attr != nullptr ? attr->GetFullName() : std::string(),
                                        TargetElem != nullptr ? TargetElem->IDA : 0});
  const std::string extra = GetSourceText();
  if (!extra.empty()) text += " " + extra;
  return text;
}

// IsNew is tested first because updating in place only makes sense for a stored socket. When the
// update is refused and recreation is not allowed either, the error is raised before anything is
// deleted.
void TCustomSource::Apply() {
  if (!IsNew && !CanUpdateInPlace()) {
    if (!CanRecreate())
      RaiseError("Попытка удалить источник, не поддерживающий пересоздание. "_cp +
                 GetDescriptionSafe());
    // Delete still needs the old address, so it comes before the address is cleared. With IsNew
    // set, GetSocket then returns nil and GetCID returns 0, so the write that follows builds a
    // completely new source.
    Delete();
    SetSocketAddr(nullptr);
    IsNew = true;
  }
  TVirtualMeta::Apply();
}

// --- TCustomStdSource ----------------------------------------------------------------

std::string TCustomStdSource::GetParamText() const {
  return "";
}

void TCustomStdSource::ReadFromMeta() {
  TCustomSource::ReadFromMeta();
  // The inherited read has already raised an error if the socket is missing, so it is used here
  // without a check.
  const TSocket* socket = GetSocket();
  INParam = socket->INParam;
  PackageAccess = socket->HasOption(TSocket::PackageAccess);
}

// InFuncKind selects which incoming functional of the target attribute is meant, so it must be set
// before this is called. The result is nil without a target or when the functional is of another
// class.
const TIncomingFunc* TCustomStdSource::GetInFunc() const {
  const TAttr* attr = GetTargetAttr();
  return attr != nullptr ? dynamic_cast<const TIncomingFunc*>(attr->GetInFunc(InFuncKind))
                         : nullptr;
}

const TInParam* TCustomStdSource::GetInParam() const {
  const TIncomingFunc* func = GetInFunc();
  return func != nullptr ? func->GetParamDecl(INParam) : nullptr;
}

// --- TConnection: the socket chains ---------------------------------------------------

namespace {

// The role settles the kind of the final socket, which activity marks it gets, and whether
// ActivityMode 1 still counts as active for it.
enum TChainRole { crMain, crTargetParam, crSourceParam };

// The link fields of a socket record by direction: 0 get, 1 set, 2 context, 3 second
// context.
void SetLink(TSocketProps& props, int32_t direction, int32_t ida, int32_t ids) {
  // Passing 0 for both ids clears the link. A link holds no type id, because the type follows from
  // the step itself.
  switch (direction) {
    case 0:
      props.GetStepIDA = ida;
      props.GetStepIDS = ids;
      break;
    case 1:
      props.SetStepIDA = ida;
      props.SetStepIDS = ids;
      break;
    case 2:
      props.GetCtxStepIDA = ida;
      props.GetCtxStepIDS = ids;
      break;
    case 3:
      props.GetCtx2StepIDA = ida;
      props.GetCtx2StepIDS = ids;
      break;
    default:
      CaseOutOfRange("ADirection");
  }
}

// Changes only the record in memory, so the caller must apply the from socket afterwards. The to
// socket must already have an address, which is why the chain builder applies its sockets once
// before linking them.
void LinkTo(TVSocket& from, int32_t direction, const TVSocket& to) {
  SetLink(*from.Props, direction, to.SocketAddr->IDA, to.SocketAddr->IDS);
}

// The record of a transport or final socket without get and set links, functional or
// parameter; the context links stay (a final socket carries the source parameters).
void ResetChainFields(TSocketProps& props, uint8_t kind) {
  props.Kind = kind;
  props.SetFunc(nullptr);
  props.SetSourceFunc(nullptr);
  props.INParam = 0;
  props.InFuncKind = ifkNone;
  props.SET = false;
  props.UNSET = false;
  props.RESET = false;
  SetLink(props, 0, 0, 0);
  SetLink(props, 1, 0, 0);
}

// The socket is only prepared here and gets its address when it is applied. Chain sockets point
// outwards, unlike the base socket of a connection, which is created with svIn.
std::unique_ptr<TVSocket> NewSocketOn(TMetaConstructor* constructor, const TType& type,
                                      int32_t ida) {
  auto socket = std::make_unique<TVSocket>(constructor, true);
  socket->SetAttrAddr(std::make_unique<TAttrAddr>(type.IDT, ida));
  socket->Props->vector = svOut;
  return socket;
}

std::unique_ptr<TVSocket> ExistingSocket(TMetaConstructor* constructor, int32_t idt, int32_t ida,
                                         int32_t ids) {
  return TVSocket::CreateByAddr(constructor, true, std::make_unique<TSocketAddr>(idt, ida, ids));
}

// Where a socket's step leads: its type, attribute and socket (all 0 without the step).
struct TStepEnd {
  int32_t IDT = 0;
  int32_t IDA = 0;
  int32_t IDS = 0;
  explicit operator bool() const { return IDS != 0; }
};

TStepEnd StepOf(const TMetaStructAlteration& alt, const TSocketAddr& at, int32_t idt,
                int32_t direction) {
  TStepEnd end;
  const TSocket* socket = alt.GetSocketByIDs(idt, at.IDA, at.IDS);
  if (socket == nullptr) return end;
  // Callers pass 0, 2 or 3. The get step may lead into another type, so it is resolved by GetStep;
  // a failed step returns a fresh empty end, so that partly filled ids are not mistaken for a
  // result.
  if (direction == 0) {
    if (!alt.GetStep(idt, at.IDA, at.IDS, end.IDT, end.IDA, end.IDS)) return TStepEnd{};
    return end;
  }
  // Context steps stay in the socket's type.
  const TAttr* attr = socket->GetCtxAttrOf(direction == 3);
  const TSocket* target = socket->GetCtxSocketOf(direction == 3);
  if (attr == nullptr || target == nullptr) return end;
  end.IDT = idt;
  end.IDA = attr->IDA;
  end.IDS = target->IDS;
  return end;
}

}  // namespace

// Builds the sockets of one route from a base socket (see the header).
class TConnection::TChainBuilder {
 public:
  TChainBuilder(TConnection& owner, bool resetAllowed, bool unsetAllowed)
      : owner_(owner),
        ctor_(*owner.Constructor),
        alt_(*owner.Constructor->Alteration),
        decl_(*owner.GetDeclaration()),
        resetAllowed_(resetAllowed),
        unsetAllowed_(unsetAllowed) {}

  // The final socket's object, nil without a route.
  std::unique_ptr<TVSocket> Build(const TMetaRoute* route, TVSocket& base, int32_t direction,
                                  TChainRole role, TType& start);

 private:
  void DeleteStoredChain(TVSocket& base, int32_t baseIDT, int32_t direction);
  // The transport sockets of step i of the stored chain: the get socket and the set
  // socket the next socket's set step leads to (nil when there is none).
  void StoredStep(const TStepEnd& first, int32_t step, TStepEnd& get, TStepEnd& set,
                  TStepEnd& next) const;

  // Held by reference and read for its ActivityMode during Build, so the builder must not outlive
  // the connection.
  TConnection& owner_;
  TMetaConstructor& ctor_;
  TMetaStructAlteration& alt_;
  TDeclaration& decl_;
  // Both permissions come from the target's parameter and hold for all chains of this builder,
  // transport and final sockets alike.
  const bool resetAllowed_;
  const bool unsetAllowed_;
};

void TConnection::TChainBuilder::StoredStep(const TStepEnd& first, int32_t step, TStepEnd& get,
                                            TStepEnd& set, TStepEnd& next) const {
  // Walks from the start of the chain for each call. For step 2 the first pass holds G1 and finds
  // G2 as next, the second holds G2 and finds the socket after it, and the loop ends there.
  get = first;
  for (int32_t i = 1;; ++i) {
    const TSocket* socket = alt_.GetSocketByIDs(get.IDT, get.IDA, get.IDS);
    // Meeting anything but a transport get socket means the stored chain is shorter than the
    // requested step.
    if (socket == nullptr || !socket->isTrpGet())
      AlgorithmicError("функция добралась до источника значения"_cp);
    if (!alt_.GetStep(get.IDT, get.IDA, get.IDS, next.IDT, next.IDA, next.IDS))
      RaiseError("not NextGetStep");
    if (i == step) break;
    get = next;
  }
  set = TStepEnd{};
  // A get socket has no direct link to the set socket of its own step. That one is found through
  // the set link of the following socket, because the builder points socket i + 1 back to S(i).
  const TSocket* nextSocket = alt_.GetSocketByIDs(next.IDT, next.IDA, next.IDS);
  if (nextSocket != nullptr && nextSocket->SetS != nullptr && nextSocket->SetS->isTrpSet()) {
    set.IDT = next.IDT;
    alt_.SetStep(next.IDT, next.IDA, next.IDS, set.IDT, set.IDA, set.IDS);
  }
}

void TConnection::TChainBuilder::DeleteStoredChain(TVSocket& base, int32_t baseIDT,
                                                   int32_t direction) {
  // Set links at the start of a chain lead back to the base, so the base is remembered in order to
  // be skipped when the chain is marked deleted.
  const TSocket* baseSocket = base.GetSocket();
  TStepEnd p = StepOf(alt_, *base.SocketAddr, baseIDT, direction);
  if (!p) return;
  // Guards against stored links that form a loop: coming back to a place already passed raises an
  // error instead of walking forever.
  TCycleWatch<TChainPlace> watch({p.IDT, p.IDA, p.IDS});
  while (p) {
    TSocket* socket = alt_.GetSocketByIDs(p.IDT, p.IDA, p.IDS);
    if (socket == nullptr || socket == baseSocket) break;
    TMetaStructAlteration::MarkDeleted(socket);
    if (socket->SetS != nullptr && socket->SetS != baseSocket && socket->SetS->isTrpSet())
      TMetaStructAlteration::MarkDeleted(socket->SetS);
    TStepEnd next;
    // The final socket has been marked by the time no further step is found, so the whole chain
    // goes, including its end.
    if (!alt_.GetStep(p.IDT, p.IDA, p.IDS, next.IDT, next.IDA, next.IDS)) break;
    if (watch.Revisits({next.IDT, next.IDA, next.IDS}))
      RaiseSocketChainCycle(ChainPlaceName(decl_, next.IDT, next.IDA));
    p = next;
  }
  // The base keeps no link into the deleted chain.
  SetLink(*base.Props, direction, 0, 0);
  base.Apply();
}

std::unique_ptr<TVSocket> TConnection::TChainBuilder::Build(const TMetaRoute* route, TVSocket& base,
                                                            int32_t direction, TChainRole role,
                                                            TType& start) {
  TMetaConstructor* constructor = &ctor_;
  // One base can carry several chains in turn, for example the source and then the target
  // parameter. Its record is reloaded so that links written by the previous chain are kept.
  base.Refresh();
  const int32_t baseIDT = base.SocketAddr->ResolveIDT(decl_);
  if (route == nullptr) {
    DeleteStoredChain(base, baseIDT, direction);
    return nullptr;
  }
  const TStepEnd storedFirst = StepOf(alt_, *base.SocketAddr, baseIDT, direction);
  std::unique_ptr<TMetaRoute> stored =
      storedFirst ? ctor_.BuildSourceRoute(storedFirst.IDT, storedFirst.IDA, storedFirst.IDS)
                  : nullptr;

  // Mode 0 activates everything. In mode 1 the transport sockets and the target parameter still
  // get their marks, while the main and source parameter ends stay inactive. From mode 2 on
  // nothing is marked.
  const bool limitOk = owner_.ActivityMode < 2;
  const bool active = role == crTargetParam ? limitOk : owner_.ActivityMode == 0;
  const int32_t steps = route->Path().Count();

  // The stored sockets of every step, found before anything is rewritten: G(i), the
  // set socket after it, and the socket after the last step.
  std::vector<TStepEnd> storedGets, storedSets;
  // With no steps the loop below does not run, and the first stored socket is itself the final
  // one.
  TStepEnd storedNext = storedFirst;
  // A chain is rewritten only step for step: a route of another length would leave
  // stored sockets behind.
  if (stored != nullptr) {
    if (stored->Path().Count() != steps) RaiseError("Неподдерживаемая модификация соединения."_cp);
    for (int32_t i = 1; i <= steps; ++i) {
      // Only the steps must match here. A different last unit is allowed, since the final socket
      // can be replaced further down.
      if (!SameUnit(stored->Path().GetUnit(i), route->Path().GetUnit(i), false))
        RaiseError("Неподдерживаемая модификация соединения."_cp);
      TStepEnd g, s;
      StoredStep(storedFirst, i, g, s, storedNext);
      storedGets.push_back(g);
      storedSets.push_back(s);
    }
  }

  std::vector<std::unique_ptr<TVSocket>> gets;  // G1 .. Gn
  std::vector<std::unique_ptr<TVSocket>> sets;  // S1 .. Sk, k <= n
  // Turns false at the first step without a set socket and stays false, so sets is an unbroken
  // prefix. With three steps and no opposite at step 2, only S1 exists and step 3 is not even
  // asked.
  bool setChain = true;
  TType* type = &start;
  for (int32_t i = 1; i <= steps; ++i) {
    const TInterimMetaRouteUnit& step = *route->Path().GetUnit(i);
    TType* after = RouteStepTarget(*type, step);
    if (after == nullptr || !type->HasIDA(step.IDA))
      RaiseError("маршрут соединения не разрешается"_cp);
    std::unique_ptr<TVSocket> get;
    std::unique_ptr<TVSocket> set;
    if (stored != nullptr) {
      const TStepEnd& g = storedGets[static_cast<size_t>(i - 1)];
      const TStepEnd& s = storedSets[static_cast<size_t>(i - 1)];
      get = ExistingSocket(constructor, g.IDT, g.IDA, g.IDS);
      if (setChain && s) set = ExistingSocket(constructor, s.IDT, s.IDA, s.IDS);
    } else {
      // The get socket sits on the step's attribute in the type before the step, the set socket on
      // the opposite attribute in the type after it.
      get = NewSocketOn(constructor, *type, step.IDA);
      const int32_t opposite = setChain ? StepOppositeIDA(ctor_, *type, step) : 0;
      if (opposite != 0) set = NewSocketOn(constructor, *after, opposite);
    }
    // ResetCount divides the route. With three steps, a full set chain and ResetCount 1, the marks
    // go on G1, S2 and S3: the get side up to the limit, the set side beyond it.
    const bool within = limitOk && i <= route->ResetCount;
    const bool beyond = limitOk && !within;
    TSocketProps& g = *get->Props;
    ResetChainFields(g, skTrpGet);
    g.Element = step.GetElement;
    g.Mst = step.GetMstIDT;
    g.PackageAccess = step.GPA;
    g.RESET = within && resetAllowed_;
    g.UNSET = within && unsetAllowed_;
    // Applied without get and set links for now, because linking needs the addresses of neighbours
    // that may not exist yet.
    get->Apply();
    if (set != nullptr) {
      TSocketProps& s = *set->Props;
      ResetChainFields(s, skTrpSet);
      s.Element = step.SetElement;
      s.Mst = step.SetMstIDT;
      s.PackageAccess = step.SPA;
      s.RESET = beyond && resetAllowed_;
      s.UNSET = beyond && unsetAllowed_;
      set->Apply();
      sets.push_back(std::move(set));
    } else {
      setChain = false;
    }
    gets.push_back(std::move(get));
    type = after;
  }

  // The final socket.
  const TLastMetaRouteUnit& last = route->Last();
  TAttr* finalAttr = type->HasIDA(last.IDA) ? AttrOfType(type, last.IDA) : nullptr;
  if (finalAttr == nullptr) RaiseError("маршрут соединения не разрешается"_cp);
  std::unique_ptr<TVSocket> final;
  if (stored != nullptr) {
    // The stored final socket is kept only if the route still ends on the same attribute of the
    // same type. Otherwise it is marked deleted, the base drops its link, and a new one is created
    // below.
    if (storedNext.IDT == type->IDT && storedNext.IDA == last.IDA) {
      final = ExistingSocket(constructor, storedNext.IDT, storedNext.IDA, storedNext.IDS);
    } else {
      TMetaStructAlteration::MarkDeleted(
          alt_.GetSocketByIDs(storedNext.IDT, storedNext.IDA, storedNext.IDS));
      SetLink(*base.Props, direction, 0, 0);
    }
  }
  if (final == nullptr) final = NewSocketOn(constructor, *type, last.IDA);
  TSocketProps& f = *final->Props;
  ResetChainFields(f, role == crMain ? skMain : skParam);
  f.Element = last.Element;
  f.Mst = 0;
  f.PackageAccess = last.PA;
  if (last.Func != nullptr) {
    f.Func->ReadFrom(last.Func);
  } else {
    // Without a functional the equal one is used, in the list or single variant that suits the
    // final attribute.
    f.Func->DeclNo = FuncManager().GetEqualFunc(finalAttr->isList(), false);
  }
  // A main end is driven by SET, a parameter end by UNSET and RESET, each still subject to the
  // permissions of the target's parameter.
  if (role == crMain) {
    f.SET = active && resetAllowed_;
  } else {
    f.UNSET = active && unsetAllowed_;
    f.RESET = active && resetAllowed_;
  }
  final->Apply();

  // The links; S0 is the base.
  LinkTo(base, direction, steps == 0 ? *final : *gets[0]);
  // Index 0 stands for the base, so the first step needs no special case. An index beyond the
  // existing set sockets gives nil and the link is left out.
  auto setSocket = [&](int32_t i) -> TVSocket* {
    if (i == 0) return &base;
    return i <= static_cast<int32_t>(sets.size()) ? sets[static_cast<size_t>(i - 1)].get()
                                                  : nullptr;
  };
  // For two steps with a full set chain the get links run base, G1, G2, final, and the set links
  // run final, S2, S1, base. In addition G1 points back to the base and G2 to S1, while S1 gets
  // from G2 and S2 from the final socket.
  for (int32_t i = 1; i <= steps; ++i) {
    TVSocket& get = *gets[static_cast<size_t>(i - 1)];
    LinkTo(get, 0, i < steps ? *gets[static_cast<size_t>(i)] : *final);
    if (TVSocket* previous = setSocket(i - 1)) {
      LinkTo(get, 1, *previous);
      // For the first step the previous socket is the base, whose link was already written in the
      // requested direction, so it must not be touched again.
      if (i > 1) LinkTo(*previous, 0, get);
    }
    if (TVSocket* own = setSocket(i); own != nullptr && i >= 1) LinkTo(*own, 1, *setSocket(i - 1));
  }
  if (TVSocket* lastSet = setSocket(steps)) {
    LinkTo(*final, 1, *lastSet);
    // For a parameter route without steps the last set socket is the base itself. Writing its get
    // link would overwrite the link to the value source, so only a main chain may do that.
    if (role == crMain || steps > 0) LinkTo(*lastSet, 0, *final);
  }
  // The second round of applying stores the links, which exist only in memory until now.
  base.Apply();
  for (auto& get : gets) get->Apply();
  for (auto& set : sets) set->Apply();
  final->Apply();
  return final;
}

// --- TConnection ---------------------------------------------------------------------

void TConnection::ReadFromMeta() {
  TCustomStdSource::ReadFromMeta();
  TMetaStructAlteration& alt = *Constructor->Alteration;
  const TSocket* socket = GetSocket();
  const int32_t idt = SocketAddr->ResolveIDT(Decl());
  // The source route hangs on the get link of the base socket and the target parameter route on
  // its context link. A missing link leaves the route nil, so rereading also drops routes held
  // before.
  SetSourceRoute(socket->GetS != nullptr
                     ? Constructor->BuildSourceRoute(idt, IDAOf(socket->GetA), socket->GetS->IDS)
                     : nullptr);
  SetTargetParamRoute(
      socket->GetCtxS != nullptr
          ? Constructor->BuildSourceRoute(idt, IDAOf(socket->GetCtxA), socket->GetCtxS->IDS)
          : nullptr);
  SetSourceParamRoute(nullptr);
  SetSourceParam2Route(nullptr);
  int32_t t = 0, a = 0, s = 0;
  // The parameters of the source are attached to the far end of the get chain, not to the base, so
  // the chain is followed first. Their routes start in the type t reached there.
  if (alt.FollowGetChain(idt, SocketAddr->IDA, SocketAddr->IDS, t, a, s)) {
    const TSocket* end = alt.GetSocketByIDs(t, a, s);
    if (end != nullptr && end->GetCtxS != nullptr)
      SetSourceParamRoute(Constructor->BuildSourceRoute(t, IDAOf(end->GetCtxA), end->GetCtxS->IDS));
    if (end != nullptr && end->GetCtxS2 != nullptr)
      SetSourceParam2Route(
          Constructor->BuildSourceRoute(t, IDAOf(end->GetCtxA2), end->GetCtxS2->IDS));
  }
  ActivityMode = static_cast<uint8_t>(TMetaStructAlteration::SourceChainKind(*socket));
  IgnoreSecondModify = socket->HasOption(TSocket::Ignore2dModify);
}

void TConnection::Check() {
  TCustomStdSource::Check();
  // The write step tolerates a nil source route and would delete the stored chain, so its absence
  // has to be refused here.
  if (SourceRoute == nullptr) RaiseError("Источник значения(ий) не задан"_cp);
  bool changed = false;
  Constructor->Connection_Transport_Auto_Activity(*this, changed);
}

void TConnection::WriteToMeta() {
  // Without the target's functional or its parameter no source can be activated there:
  // refused before anything is written. A close-context source needs neither.
  const TInParam* param = GetInParam();
  if (param == nullptr && InFuncKind != ifkCloseCtx)
    RaiseError("попытка построить несовместимый источник данных"_cp);

  TType& targetType = RequireTargetType();
  TType* sourceType = nullptr;
  // Parameter routes of the source start at the type where the source route ends. It is resolved
  // only when such a route is given.
  if (SourceRoute != nullptr && (SourceParamRoute != nullptr || SourceParam2Route != nullptr)) {
    TAttr* source = nullptr;
    sourceType = Constructor->RouteTarget(&targetType, *SourceRoute, source);
  }
  const TMetaRoute* routes[] = {TargetParamRoute.get(), SourceRoute.get(), SourceParamRoute.get(),
                                SourceParam2Route.get()};
  // Runs parallel to routes: each entry is the type from which the route at the same index starts.
  TType* starts[] = {&targetType, &targetType, sourceType, sourceType};
  // These restrictions apply to a fully active connection only; in other modes the same routes are
  // accepted.
  if (ActivityMode == 0) {
    for (int32_t i = 0; i < 4; ++i) {
      const TMetaRoute* route = routes[i];
      if (route == nullptr) continue;
      const TOutFuncDecl* decl = OutDeclOf(route->Last().Func);
      if (decl != nullptr && decl->RefusesSetEnd() && (param == nullptr || !param->AllowsSetEnd()))
        RaiseError("в активном соединении задан параметр, который не может быть активным"_cp);
      // A route whose start type is unknown cannot be walked and skips this test.
      if (starts[i] != nullptr && Constructor->RouteHasNonRef(starts[i], *route))
        RaiseError(
            "невозможно строить активное соединение через полуссылку или отсутствует указание "
            "оппозитного атрибута при переходе через монтирование"_cp);
    }
  }
  if (SourceRoute != nullptr) {
    if (const TOutFuncDecl* decl = OutDeclOf(SourceRoute->Last().Func)) {
      // The value 2 makes a parameter mandatory and 0 forbids it; any other value accepts both,
      // since neither test fires.
      if (decl->SourceParam() == 2 && SourceParamRoute == nullptr)
        RaiseError("праметр источника необходим, но не задан"_cp);
      if (decl->TargetParam() == 2 && TargetParamRoute == nullptr)
        RaiseError("целевой праметр необходим, но не задан"_cp);
      if (decl->SourceParam() == 0 && SourceParamRoute != nullptr)
        RaiseError("праметр источника НЕ нужен, но задан"_cp);
      if (decl->TargetParam() == 0 && TargetParamRoute != nullptr)
        RaiseError("целевой праметр НЕ нужен, но задан"_cp);
    }
  }
  // The functional at the end of a parameter route is itself evaluated without parameters, so one
  // that requires them is refused.
  for (const TMetaRoute* route :
       {TargetParamRoute.get(), SourceParamRoute.get(), SourceParam2Route.get()}) {
    const TOutFuncDecl* decl = route != nullptr ? OutDeclOf(route->Last().Func) : nullptr;
    if (decl == nullptr) continue;
    if (decl->IterativeMemory())
      RaiseError("функция параметра с итеративной памятью (ЗАПРЕЩЕНО)"_cp);
    if (decl->SourceParam() == 2 || decl->TargetParam() == 2)
      RaiseError("функция параметра с параметрами (ЗАПРЕЩЕНО)"_cp);
  }
  // The inherited step calls Build, so all checks above run before the first socket is written.
  TCustomStdSource::WriteToMeta();
}

void TConnection::Build() {
  if (!IsNew) MetaConstructorLog("Внимание! Модификация соединения: "_cp + GetDescriptionSafe());
  const TInParam* param = GetInParam();
  // Without a parameter declaration, as with a close-context source, nothing is waived and both
  // marks are allowed.
  const bool resetAllowed = param == nullptr || !param->WaivesReset();
  const bool unsetAllowed = param == nullptr || !param->WaivesUnset();
  TType& type = RequireTargetType();
  TAttr& attr = RequireTargetAttr();

  std::unique_ptr<TVSocket> base;
  if (IsNew) {
    base = std::make_unique<TVSocket>(Constructor, true);
    base->SetAttrAddr(std::make_unique<TAttrAddr>(type.IDT, attr.IDA));
    // The base of a new connection starts without activity; SET is given only to the final socket
    // of the source chain.
    base->Props->Kind = skMain;
    base->Props->vector = svIn;
    base->Props->SET = false;
  } else {
    if (SocketAddr == nullptr) RaiseNotFound(*this);
    base = TVSocket::CreateByAddr(Constructor, true, CopyAsSocketAddr(SocketAddr.get()));
  }
  TSocketProps& props = *base->Props;
  props.Element = TargetElement();
  props.PackageAccess = PackageAccess;
  props.InFuncKind = InFuncKind;
  props.INParam = INParam;
  props.Ignore2dModify = IgnoreSecondModify;
  // The base must be applied before any chain is built, because the builder reads its address at
  // once.
  base->Apply();

  TChainBuilder chain(*this, resetAllowed, unsetAllowed);
  // Comes first because the returned final socket serves as the base for the chains of the source
  // parameters.
  std::unique_ptr<TVSocket> source = chain.Build(SourceRoute.get(), *base, 0, crMain, type);
  chain.Build(TargetParamRoute.get(), *base, 2, crTargetParam, type);
  if (source != nullptr) {
    TType* sourceType = TTypeAddr::GetTypeOf(source->SocketAddr.get(), Decl());
    // The two source parameters use different context links of the same socket, directions 2 and
    // 3. A nil route removes a chain stored there.
    chain.Build(SourceParamRoute.get(), *source, 2, crSourceParam, *sourceType);
    chain.Build(SourceParam2Route.get(), *source, 3, crSourceParam, *sourceType);
  }
  // The base address is handed back for the inherited write step, which resolves the type and
  // recomputes activity from it.
  SetSocketAddr(CopyAsSocketAddr(base->SocketAddr.get()));
}

// Compares the stored sockets with the wanted routes. A false result sends Apply to deletion and
// rebuilding, or to an error if the connection may not be recreated.
bool TConnection::CanUpdateInPlace() {
  const TSocket* socket = GetSocket();
  if (socket == nullptr || SourceRoute == nullptr) return false;
  TMetaStructAlteration& alt = *Constructor->Alteration;
  const int32_t idt = SocketAddr->ResolveIDT(Decl());
  std::unique_ptr<TMetaRoute> stored =
      socket->GetS != nullptr
          ? Constructor->BuildSourceRoute(idt, IDAOf(socket->GetA), socket->GetS->IDS)
          : nullptr;
  // A changed functional at the end of the source route does not prevent an update, since Build
  // rewrites it in the existing final socket.
  if (stored == nullptr || !SameRoute(*stored, *SourceRoute, true)) return false;
  // Gaining or losing the target parameter needs a rebuild. This test also ensures that the stored
  // context socket exists when its route is read below.
  if ((socket->GetCtxS != nullptr) != (TargetParamRoute != nullptr)) return false;
  if (TargetParamRoute != nullptr) {
    std::unique_ptr<TMetaRoute> storedParam =
        Constructor->BuildSourceRoute(idt, IDAOf(socket->GetCtxA), socket->GetCtxS->IDS);
    if (!SameRoute(*storedParam, *TargetParamRoute, false)) return false;
  }
  const TSocket* end = alt.ChainSource(idt, *socket);
  const bool storedParam1 = end != nullptr && end->GetCtxS != nullptr;
  const bool storedParam2 = end != nullptr && end->GetCtxS2 != nullptr;
  const bool absent1 = !storedParam1 && SourceParamRoute == nullptr;
  const bool absent2 = !storedParam2 && SourceParam2Route == nullptr;
  // With no source parameters, neither stored nor wanted, an update is enough. As soon as one is
  // involved, only a base reference connection is updated in place, since it cannot be recreated.
  if (absent1 && absent2) return true;
  return IsBaseRefConnection();
}

// The base socket of such a connection is the reference socket of its attribute, so it must be
// kept and not deleted and built anew.
bool TConnection::CanRecreate() {
  return !IsBaseRefConnection();
}

std::string TConnection::GetParamText() const {
  return IsBaseRefConnection() ? " базовое ссылочное соединение"_cp : std::string();
}

// The sourceType argument is optional. It is cleared first, so the caller gets nil rather than an
// old value when the target or the route is missing.
TAttr* TConnection::GetSourceAttr(TType** sourceType) const {
  if (sourceType != nullptr) *sourceType = nullptr;
  TType* target = GetTargetType();
  if (target == nullptr || SourceRoute == nullptr) return nullptr;
  TAttr* attr = nullptr;
  TType* type = Constructor->RouteTarget(target, *SourceRoute, attr);
  if (sourceType != nullptr) *sourceType = type;
  return attr;
}

TAttr* TConnection::GetSourceParamAttr(TType** type) const {
  if (type != nullptr) *type = nullptr;
  // Resolved in two stages: the source route gives the type in which the parameter route then
  // starts.
  TType* sourceType = nullptr;
  GetSourceAttr(&sourceType);
  if (SourceParamRoute == nullptr || sourceType == nullptr) return nullptr;
  TAttr* attr = nullptr;
  TType* reached = Constructor->RouteTarget(sourceType, *SourceParamRoute, attr);
  if (type != nullptr) *type = reached;
  return attr;
}

bool TConnection::IsBaseRefConnection() const {
  TType* type = GetTargetType();
  TAttr* attr = GetTargetAttr();
  const TSocket* socket = GetSocket();
  // A new connection has no socket and is therefore never a base reference connection, whatever
  // its target is.
  if (type == nullptr || attr == nullptr || socket == nullptr) return false;
  if (attr->AType == nullptr || !attr->AType->isClass()) return false;
  // Only a reference has an opposite attribute and a reference socket.
  if (!TMetaConstructor::isRefAttr(attr)) return false;
  if (Constructor->GetOppositeAttrId(type, attr->IDA) == 0) return false;
  // An attribute can have several sockets, so being a reference with an opposite is not enough:
  // this connection's socket must be the very one returned as the reference socket.
  return Constructor->GetRefSocket(type, attr->IDA) == socket;
}

std::unique_ptr<TFuncEx> TConnection::CreateOutFunc() const {
  int32_t number = SourceRoute != nullptr ? GetFuncDeclIndex(SourceRoute->Last().Func) : 0;
  // Number 0 means no functional is named. The equal one is then chosen by whether the source is a
  // list, as Build does for the final socket; an unresolved source counts as a single value.
  if (number == 0) {
    const TAttr* source = GetSourceAttr();
    number = FuncManager().GetEqualFunc(source != nullptr && source->isList(), false);
  }
  return FuncManager().CreateFunc(fkOutgoing, number);
}

}  // namespace zn
