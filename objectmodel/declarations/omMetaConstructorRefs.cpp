// The meta constructor's reference-side operations: the socket that ties a reference to
// its relation and the opposite attribute, relations with their conventional names,
// socket chains turned into metadata routes, the value source behind a socket and the
// selection lists of functionals that fit an attribute.
//
// A reference is tied to its relation through sockets. A non-inverse reference carries a
// transport socket whose upstream attribute is SELF (IDA 3) and whose downstream
// attribute is the other side; an inverse reference carries the svIn main socket of the
// back-reference connection, whose upstream transport reads from SELF of the other class
// and whose chain leads back through the set socket on the other side.
#include <memory>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncDeclList.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"

namespace zn {

namespace {

constexpr std::string_view kDirectFuncClass = "TInFunc_Direct";

TDeclaration& RequireDecl(const TMetaConstructor& mc) {
  TDeclaration* decl = mc.GetDeclaration();
  if (decl == nullptr) RaiseError("Нет метаданных"_cp);
  return *decl;
}

// The value type is the class root (IDT 29) or inherits from it.
bool HoldsObjects(const TAttr& attr) {
  const TDeclaration* decl = attr.Declaration();
  if (attr.AType == nullptr || decl == nullptr) return false;
  const TType* root = decl->Types().ClassBaseType();
  return root != nullptr && attr.AType->GetISA(root);
}

// The socket of an inverse reference: the main svIn socket of the back-reference
// connection, whose upstream socket reads from SELF.
bool IsInverseRefSocket(const TSocket& socket) {
  return socket.isMain() && socket.isIn() && socket.GetS != nullptr &&
         socket.GetS->GetA != nullptr && socket.GetS->GetA->isSelfAttr();
}

// The socket of a non-inverse reference: a transport reading from SELF whose downstream
// attribute is the other side of a relation (no sorting).
bool IsDirectRefSocket(const TSocket& socket) {
  if (!socket.isTransport() || socket.GetA == nullptr || !socket.GetA->isSelfAttr()) return false;
  const TAttr* down = socket.SetA;
  if (down == nullptr || TMetaConstructor::isSortingAttr(down)) return false;
  return TMetaConstructor::isBaseRefAttr(down) || down->HasOption(TAttr::isMount) ||
         HoldsObjects(*down);
}

// The attribute of the step in the type; a route naming an attribute the type lacks
// cannot be resolved.
TAttr* StepAttr(const TType& type, int32_t ida) {
  TAttr* attr = type.HasIDA(ida) ? type.Attrs()->GetAttr(ida) : nullptr;
  if (attr == nullptr)
    RaiseErrorFmt("маршрут не разрешается: в типе %s(%d) нет атрибута %d"_cp,
                  {type.Name, type.IDT, ida});
  return attr;
}

// The type a route step moves to: its get narrowing, else the attribute's value type.
TType* TypeAfterStep(const TDeclaration& decl, const TInterimMetaRouteUnit& unit,
                     const TAttr& attr) {
  TType* next = unit.GetMstIDT != 0
                    ? decl.Types().HasIDT(unit.GetMstIDT) ? decl.GetType(unit.GetMstIDT) : nullptr
                    : attr.AType;
  if (next == nullptr)
    RaiseErrorFmt("маршрут не разрешается: шаг по атрибуту %s не ведет к типу"_cp,
                  {attr.GetFullName()});
  return next;
}

// The interim unit of the step from the get socket at attribute ida to the socket the
// step leads to: the back link (that socket's set socket) gives the set fields, the get
// socket itself the get fields. The set sockets of a chain lead back one by one, each to
// the one the get socket of its step leads back to; a set socket that does not is an
// earlier step's (a step without an opposite attribute has none), and the step then has
// no set fields. A mount point has no opposite to derive from a relation: a step over it
// names the attribute of its set socket, as the route that built the chain did.
std::unique_ptr<TInterimMetaRouteUnit> StepUnit(const TDeclaration& decl, int32_t idt, int32_t ida,
                                                const TSocket& get, const TSocket* next) {
  const TSocket* back = next != nullptr ? next->SetS : nullptr;
  if (back != nullptr && back->SetS != get.SetS) back = nullptr;
  auto unit = std::make_unique<TInterimMetaRouteUnit>(
      ida, back != nullptr && back->HasOption(TSocket::PackageAccess),
      back != nullptr ? IDTOf(back->Mst) : 0, back != nullptr ? back->Element : 0,
      get.HasOption(TSocket::PackageAccess), IDTOf(get.Mst), get.Element);
  const TType* type = decl.Types().HasIDT(idt) ? decl.GetType(idt) : nullptr;
  const TAttr* attr = type != nullptr && type->HasIDA(ida) ? type->Attrs()->GetAttr(ida) : nullptr;
  if (back != nullptr && attr != nullptr && attr->HasOption(TAttr::isMount))
    unit->OppositeIDA = IDAOf(next->SetA);
  return unit;
}

}  // namespace

// --- References -------------------------------------------------------------------------

namespace {

// The walk of GetRefSocket under one of the two rules.
TSocket* FindTie(const TAttr& attr, bool inverseRule) {
  TSocket* found = nullptr;
  int32_t ids = 0;
  while (attr.NextSocketIDS(ids, 0)) {
    TSocket* socket = attr.Sockets()->GetSocket(ids);
    const bool candidate = inverseRule ? IsInverseRefSocket(*socket)
                                       : IsDirectRefSocket(*socket) && socket->SetA != &attr;
    if (!candidate) continue;
    const bool declared = attr.Sockets()->GetState(ids) == srsBase;
    if (found == nullptr || declared) found = socket;
    if (declared) break;
  }
  return found;
}

}  // namespace

// The side decides the rule. A relation entered on its inverse side computes its direct
// side, which then carries the back-reference socket and the inverse side the transport
// to it: when the side's own rule finds nothing, the other rule is tried. A transport
// that leads back to the attribute itself (the get transport of a back reference) ties
// nothing.
TSocket* TMetaConstructor::GetRefSocket(TType* type, int32_t ida) {
  TAttr* attr = AttrOfType(type, ida);
  if (!isRefAttr(attr)) RaiseError("атрибут не является ссылочным"_cp);
  const bool inverse = GetRefInverse(attr);
  TSocket* found = FindTie(*attr, inverse);
  return found != nullptr ? found : FindTie(*attr, !inverse);
}

namespace {

// The position (type, attribute) of the opposite attribute; false when there is none.
bool OppositePos(TMetaConstructor& mc, TType* type, int32_t ida, int32_t& oppIDT, int32_t& oppIDA) {
  oppIDT = 0;
  oppIDA = 0;
  TSocket* socket = mc.GetRefSocket(type, ida);
  if (socket == nullptr) return false;
  TMetaStructAlteration& alt = *mc.Alteration;
  int32_t t = 0, a = 0, s = 0;
  if (!socket->isMain()) {
    // The downstream attribute of the reference socket.
    if (socket->SetA == nullptr || !alt.SetStep(type->IDT, ida, socket->IDS, t, a, s)) return false;
    oppIDT = t;
    oppIDA = a;
    return oppIDA != 0;
  }
  // The downstream attribute of the upstream socket's upstream socket.
  int32_t t1 = 0, a1 = 0, s1 = 0;
  if (!alt.GetStep(type->IDT, ida, socket->IDS, t1, a1, s1)) return false;
  if (!alt.GetStep(t1, a1, s1, t, a, s)) return false;
  const TSocket* far = alt.GetSocketByIDs(t, a, s);
  if (far == nullptr || far->SetA == nullptr) return false;
  int32_t t3 = 0, a3 = 0, s3 = 0;
  oppIDT = alt.SetStep(t, a, s, t3, a3, s3) ? t3 : t;
  oppIDA = far->SetA->IDA;
  return oppIDA != 0;
}

}  // namespace

int32_t TMetaConstructor::GetOppositeAttrId(TType* type, int32_t ida) {
  int32_t idt = 0, result = 0;
  OppositePos(*this, type, ida, idt, result);
  return result;
}

TAttr* TMetaConstructor::GetOppositeAttr(TType* type, int32_t ida, TType*& oppositeType) {
  oppositeType = nullptr;
  int32_t idt = 0, oppIDA = 0;
  TAttr* result = nullptr;
  if (OppositePos(*this, type, ida, idt, oppIDA)) {
    const TDeclaration& decl = RequireDecl(*this);
    TType* found = decl.Types().HasIDT(idt) ? decl.GetType(idt) : nullptr;
    result = found != nullptr && found->HasIDA(oppIDA) ? found->Attrs()->GetAttr(oppIDA) : nullptr;
    if (result != nullptr) oppositeType = found;
  }
  if (result == nullptr) RaiseError("Оппозитный атрибут не получен"_cp);
  return result;
}

int32_t TMetaConstructor::GetOppositeAttrIdOf(const TAttrAddr& addr) {
  const TDeclaration& decl = RequireDecl(*this);
  return GetOppositeAttrId(addr.GetType(decl), addr.IDA);
}

TAttr* TMetaConstructor::GetOppositeAttrOf(const TAttrAddr& addr, TType*& oppositeType) {
  const TDeclaration& decl = RequireDecl(*this);
  return GetOppositeAttr(addr.GetType(decl), addr.IDA, oppositeType);
}

int32_t TMetaConstructor::GetOppositeAttrIdByIdt(int32_t idt, int32_t ida) {
  return GetOppositeAttrId(RequireDecl(*this).GetType(idt), ida);
}

TAttr* TMetaConstructor::GetSortingBaseAttr(TType* type, int32_t ida) {
  TType* oppositeType = nullptr;
  TAttr* opposite = GetOppositeAttr(type, ida, oppositeType);
  return AttrOfType(type, GetOppositeAttrId(oppositeType, opposite->IDA));
}

TAttr* TMetaConstructor::FindRefAttrTo(const TType* type, const TType* target) {
  if (type == nullptr || target == nullptr) return nullptr;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr))
    if (isBaseRefAttr(attr) && IDTOf(attr->AType) == target->IDT) return attr;
  return nullptr;
}

TSocket* TMetaConstructor::FindSocket(const TAttr* attr, uint8_t kind, int32_t unit, int32_t param,
                                      int32_t vectorTest) {
  if (attr == nullptr) return nullptr;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0)) {
    if (socket->Kind != kind) continue;
    if (param != 0 && socket->INParam != param) continue;
    if (unit != -1 && socket->Element != unit) continue;
    if (vectorTest == 0 && !socket->isOut()) continue;
    if (vectorTest == 1 && socket->isOut()) continue;
    return socket;
  }
  return nullptr;
}

// --- Socket chains ------------------------------------------------------------------------

bool TMetaConstructor::FollowToSource(int32_t idt, int32_t ida, int32_t ids, int32_t& endIDT,
                                      int32_t& endIDA, int32_t& endIDS) {
  return Alteration->FollowGetChain(idt, ida, ids, endIDT, endIDA, endIDS);
}

namespace {

void ResolvePos(const TDeclaration& decl, int32_t idt, int32_t ida, int32_t ids, TSocket*& socket,
                TAttr*& attr, TType*& type) {
  type = decl.Types().HasIDT(idt) ? decl.GetType(idt) : nullptr;
  attr = type != nullptr && type->HasIDA(ida) ? type->Attrs()->GetAttr(ida) : nullptr;
  socket = attr != nullptr && attr->HasIDS(ids) ? attr->Sockets()->GetSocket(ids) : nullptr;
}

}  // namespace

bool TMetaConstructor::FollowToSourceDecl(int32_t idt, int32_t ida, int32_t ids, TSocket*& socket,
                                          TAttr*& attr, TType*& type) {
  int32_t t = 0, a = 0, s = 0;
  const bool stepped = FollowToSource(idt, ida, ids, t, a, s);
  ResolvePos(RequireDecl(*this), t, a, s, socket, attr, type);
  return stepped;
}

bool TMetaConstructor::FollowToConsumer(int32_t idt, int32_t ida, int32_t ids, TSocket*& socket,
                                        TAttr*& attr, TType*& type) {
  int32_t t = 0, a = 0, s = 0;
  const bool stepped = Alteration->FollowSetChain(idt, ida, ids, t, a, s);
  ResolvePos(RequireDecl(*this), t, a, s, socket, attr, type);
  return stepped;
}

std::unique_ptr<TVSocket> TMetaConstructor::SourceSocketOf(const TTypeAddr& typeAddr, int32_t ida,
                                                           int32_t ids) {
  int32_t t = 0, a = 0, s = 0;
  FollowToSource(typeAddr.ResolveIDT(RequireDecl(*this)), ida, ids, t, a, s);
  return TVSocket::CreateByAddr(this, true, std::make_unique<TSocketAddr>(t, a, s));
}

// --- Routes -------------------------------------------------------------------------------

std::unique_ptr<TMetaRoute> TMetaConstructor::BuildSourceRoute(int32_t idt, int32_t ida,
                                                               int32_t ids) {
  if (ids == 0) return nullptr;
  auto route = std::make_unique<TMetaRoute>();
  route->ResetCount = 0;
  TSocket* socket = Alteration->GetSocketByIDs(idt, ida, ids);
  TCycleWatch<TChainPlace> watch({idt, ida, ids});
  while (socket != nullptr && socket->isTrpGet()) {
    int32_t t = 0, a = 0, s = 0;
    if (!Alteration->GetStep(idt, ida, ids, t, a, s)) RaiseError("not NextGetStep");
    if (watch.Revisits({t, a, s})) RaiseSocketChainCycle(ChainPlaceName(RequireDecl(*this), t, a));
    TSocket* next = Alteration->GetSocketByIDs(t, a, s);
    route->Path().Add(StepUnit(RequireDecl(*this), idt, ida, *socket, next));
    if (socket->HasOption(TSocket::UNSET) || socket->HasOption(TSocket::RESET)) ++route->ResetCount;
    idt = t;
    ida = a;
    ids = s;
    socket = next;
  }
  if (socket == nullptr) AlgorithmicError("BuildSourceRoute: Socket = nil");
  TLastMetaRouteUnit& last = route->Last();
  last.IDA = ida;
  last.Element = socket->Element;
  last.Func = socket->Func();
  last.PA = socket->HasOption(TSocket::PackageAccess);
  return route;
}

void TMetaConstructor::WalkRouteSteps(int32_t idt, int32_t ida, int32_t ids, int32_t count,
                                      TInterimMetaRouteUnit& unit, int32_t& curIDT, int32_t& curIDA,
                                      int32_t& curIDS, int32_t& nextIDT, int32_t& nextIDA,
                                      int32_t& nextIDS) {
  curIDT = nextIDT = idt;
  curIDA = nextIDA = ida;
  curIDS = nextIDS = ids;
  for (int32_t i = 1; i <= count; ++i) {
    curIDT = nextIDT;
    curIDA = nextIDA;
    curIDS = nextIDS;
    TSocket* socket = Alteration->GetSocketByIDs(curIDT, curIDA, curIDS);
    if (socket == nullptr || !socket->isTrpGet())
      AlgorithmicError("функция добралась до источника значения"_cp);
    if (!Alteration->GetStep(curIDT, curIDA, curIDS, nextIDT, nextIDA, nextIDS))
      RaiseError("not NextGetStep");
    if (i == count)
      unit.Assign(*StepUnit(RequireDecl(*this), curIDT, curIDA, *socket,
                            Alteration->GetSocketByIDs(nextIDT, nextIDA, nextIDS)));
  }
}

TType* TMetaConstructor::RouteTarget(TType* type, const TMetaRoute& route, TAttr*& attr) {
  attr = nullptr;
  if (type == nullptr) return nullptr;
  const TDeclaration& decl = RequireDecl(*this);
  for (int32_t i = 1; i <= route.Path().Count(); ++i) {
    const TInterimMetaRouteUnit& unit = *route.Path().GetUnit(i);
    type = TypeAfterStep(decl, unit, *StepAttr(*type, unit.IDA));
  }
  if (route.Last().IDA != 0) attr = StepAttr(*type, route.Last().IDA);
  return type;
}

bool TMetaConstructor::RouteHasNonRef(TType* type, const TMetaRoute& route) {
  if (type == nullptr) return false;
  const TDeclaration& decl = RequireDecl(*this);
  for (int32_t i = 1; i <= route.Path().Count(); ++i) {
    const TInterimMetaRouteUnit& unit = *route.Path().GetUnit(i);
    const TAttr* attr = StepAttr(*type, unit.IDA);
    // A mount point carries no reference description and no opposite of its own: a step
    // through it has a way back (its set socket) only when it names the opposite
    // attribute itself. Its element plays no part: a mount point is a single reference.
    const bool mountWithOpposite = attr->HasOption(TAttr::isMount) && unit.OppositeIDA != 0;
    if (!isRefAttr(attr) && !mountWithOpposite) return true;
    type = TypeAfterStep(decl, unit, *attr);
  }
  return false;
}

// --- Relations ----------------------------------------------------------------------------

std::unique_ptr<TRelation> TMetaConstructor::CreateRelation(bool keep, TType* typeA,
                                                            int32_t elemANumber, int32_t elemAType,
                                                            int32_t elemBNumber, int32_t elemBType,
                                                            int32_t units, bool inverse,
                                                            TRelKind kind, std::string_view nameB,
                                                            std::string_view nameA, TType* typeB) {
  if (typeA == nullptr || typeB == nullptr) RaiseError("класс отношения не задан"_cp);
  TDeclaration& decl = RequireDecl(*this);
  // An embedding is owned through the mount point of its owner, which is made first.
  if (kind == rkEmbedding && decl.isNewEmbedding()) {
    TType* owner = inverse ? typeA : typeB;
    if (GetMountPointAttr(owner->IDT) == nullptr) {
      CalcCachedProps(false);
      if (GetMountPointAttr(owner->IDT) == nullptr) {
        CreateMountPoint(owner->IDT);
        CalcCachedProps(false);
      }
    }
  }
  auto relation = std::make_unique<TRelation>(this, true);
  relation->Name = nameA;
  relation->BackName = nameB;
  relation->SetTypeA(std::make_unique<TTypeAddr>(typeA->IDT));
  relation->SetTypeB(std::make_unique<TTypeAddr>(typeB->IDT));
  relation->Kind = kind;
  relation->Inverse = inverse;
  relation->RefCount = units;
  // A key element is (attribute, element number) in its class; it is given when its
  // attribute is.
  if (elemAType != 0)
    relation->SetKeyA(std::make_unique<TElemAddr>(typeA->IDT, elemAType, elemANumber));
  if (elemBType != 0)
    relation->SetKeyB(std::make_unique<TElemAddr>(typeB->IDT, elemBType, elemBNumber));
  relation->Apply();
  if (!keep) return nullptr;
  return relation;
}

std::unique_ptr<TRelation> TMetaConstructor::CreateRelationNamed(
    bool keep, const TVType& typeA, int32_t elemANumber, int32_t elemAType, int32_t elemBNumber,
    int32_t elemBType, int32_t units, bool inverse, TRelKind kind, const TVType& typeB) {
  TType* a = typeA.GetType();
  TType* b = typeB.GetType();
  if (a == nullptr || b == nullptr) RaiseError("класс отношения не задан"_cp);
  // The direct side is named after the class it refers to, the inverse side after the
  // class whose objects it lists.
  const std::string direct = "->" + (inverse ? a->Name : b->Name);
  const std::string listed = Format("/%s/", {inverse ? b->Name : a->Name});
  const std::string& nameA = inverse ? listed : direct;
  const std::string& nameB = inverse ? direct : listed;
  return CreateRelation(keep, a, elemANumber, elemAType, elemBNumber, elemBType, units, inverse,
                        kind, nameB, nameA, b);
}

TAttr* TMetaConstructor::CreateRelationAttr(TType* typeA, TType* typeB, int32_t elemANumber,
                                            int32_t elemAType, int32_t elemBNumber,
                                            int32_t elemBType, int32_t units, bool inverse,
                                            TRelKind kind) {
  std::unique_ptr<TRelation> relation =
      CreateRelation(true, typeA, elemANumber, elemAType, elemBNumber, elemBType, units, inverse,
                     kind, "", "", typeB);
  // The first side is the one in type A unless the relation is inverse.
  return inverse ? relation->GetOppositeAttr() : relation->GetAttr();
}

// --- Sources --------------------------------------------------------------------------------

std::unique_ptr<TCustomSource> TMetaConstructor::GetSource(const TSocketAddr& addr) {
  const TDeclaration& decl = RequireDecl(*this);
  TSocket* socket = addr.GetSocket(decl);
  if (!TMetaStructAlteration::SocketIsSource(socket))
    RaiseError("сокет не является сокетом источника"_cp);
  std::unique_ptr<TSocketAddr> own = CopyAsSocketAddr(&addr);
  switch (socket->Kind) {
    case skConstant:
      return TCustomSource::CreateByAddr<omMetaConstructor::TSourceFunc>(this, true,
                                                                         std::move(own));
    case skMain: {
      const TAttr* attr = addr.GetAttr(decl);
      const TFunctional* func = attr->GetInFunc(socket->InFuncKind);
      const bool direct = func != nullptr && func->ClassName() == kDirectFuncClass;
      if (direct && socket->INParam == 5)
        return TCustomSource::CreateByAddr<TGrouping>(this, true, std::move(own));
      if (direct && socket->INParam == 2)
        return TCustomSource::CreateByAddr<TDirect>(this, true, std::move(own));
      return TCustomSource::CreateByAddr<TConnection>(this, true, std::move(own));
    }
    default:
      CaseOutOfRange("AKind");
  }
}

void TMetaConstructor::DeleteSource(const TSocketAddr& addr) {
  std::unique_ptr<TCustomSource> source = GetSource(addr);
  source->Delete();
}

// --- Functionals --------------------------------------------------------------------------

bool TMetaConstructor::IsValueTypeCompatible(const TType* required, const TType* given) const {
  return TMetaStructAlteration::TypesCompatible(required, given);
}

TRelKind TMetaConstructor::RelKindOfDirectParam(int32_t funcIndex, int32_t param) const {
  const TFuncDecl* decl = FuncManager().InDecls().GetItem(funcIndex);
  if (decl == nullptr || decl->GetFuncClass().Name != kDirectFuncClass) return rkAccordance;
  switch (param) {
    case 1:
    case 4:
      return rkSingle;
    case 2:
      return rkTransfer;
    case 3:
    case 6:
    case 8:
      return rkBUNG;
    case 5:
      return rkChain;
    default:
      return rkAccordance;
  }
}

std::unique_ptr<TInFuncDeclList> TMetaConstructor::GetInFuncDeclList(const TFuncPnt& point,
                                                                     bool limits) {
  auto list = std::make_unique<TInFuncDeclList>();
  const TFuncDelcList& decls = FuncManager().InDecls();
  for (int32_t n = 1; n <= decls.Count(); ++n) {
    const TFuncDecl* decl = decls.GetItem(n);
    if (decl == nullptr) continue;
    const bool isLimit = decl->GetFuncClass().InheritsFrom(TLimitIncomingFunc::StaticClass());
    if (isLimit == limits && InFuncFits(point, n, false, true)) list->Add(decl);
  }
  return list;
}

bool TMetaConstructor::OutFuncFits(uint8_t physics, const TType* type, int32_t index) const {
  const auto* decl = dynamic_cast<const TOutFuncDecl*>(FuncManager().OutDecls().GetItem(index));
  if (decl == nullptr || type == nullptr || type->Declaration() == nullptr) return false;
  const TTypes& types = type->Declaration()->Types();
  if (!types.HasIDT(decl->SourceType()) || !type->GetISA(types.GetType(decl->SourceType())))
    return false;
  return TMetaStructAlteration::PhysicsFitsMask(physics, decl->SourceShapes());
}

std::unique_ptr<TInFuncDeclList> TMetaConstructor::GetOutFuncDeclList(uint8_t physics,
                                                                      const TType* type) {
  auto list = std::make_unique<TInFuncDeclList>();
  const TFuncDelcList& decls = FuncManager().OutDecls();
  for (int32_t n = 1; n <= decls.Count(); ++n)
    if (OutFuncFits(physics, type, n)) list->Add(decls.GetItem(n));
  return list;
}

}  // namespace zn
