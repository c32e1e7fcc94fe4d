// The modification session: socket edits, socket chains and source activity.
#include <algorithm>

#include "foundation/Errors.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"

namespace zn {

void TMetaStructAlteration::EnsureSocketSlots(TType&, int32_t, int32_t) { NotImplemented(); }
int32_t TMetaStructAlteration::MaxSocketCount(const TType&, int32_t) const { NotImplemented(); }
void TMetaStructAlteration::HoleSocket(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::AddSocket(int32_t, int32_t, const TSocketProps&, std::unique_ptr<TSocketAddr>*, int32_t) { NotImplemented(); }
void TMetaStructAlteration::ChangeSocket(int32_t, int32_t, int32_t, const TSocketProps&) { NotImplemented(); }
void TMetaStructAlteration::MoveSocket(TType&, int32_t, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::PropagateSocket(TType&, TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::PropagateSocketToChildren(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::PropagateSocketAll(TType&, TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::MergeSocket(TType&, TType&, bool&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::MoveAttrSockets(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::MergeAncestorSockets(TType&, TType&, int32_t) { NotImplemented(); }
std::unique_ptr<TTypeList> TMetaStructAlteration::CollectSocketOwners(TType&, int32_t, int32_t) { NotImplemented(); }
std::unique_ptr<TTypeList> TMetaStructAlteration::ConflictingSocketOwners(TType&, TType&, bool&, int32_t, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::RenumberSocketGroups(TTypeList&, TType&, TType*, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::DetachInheritedSocket(TType&, TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::DetachInheritedSocketBelow(TType&, int32_t, int32_t) { NotImplemented(); }
bool TMetaStructAlteration::EmbedPathMatches(TType&, int32_t, int32_t, const TEmbedPath*) const { NotImplemented(); }
void TMetaStructAlteration::RecalcSocketActivity(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::RecalcSocketActivityLevel(TType&, int32_t, int32_t) { NotImplemented(); }
bool TMetaStructAlteration::CanSocketBeActive(TType&, int32_t, int32_t) { NotImplemented(); }
bool TMetaStructAlteration::CanActivateSource(TType&, int32_t, int32_t) { NotImplemented(); }
bool TMetaStructAlteration::SourcesIndependent(TType&, int32_t, int32_t, int32_t) const { NotImplemented(); }
void TMetaStructAlteration::SetSourcePassive(TType&, int32_t, int32_t, bool, bool) { NotImplemented(); }

// --- Socket chains ----------------------------------------------------------------------
//
// A chain is walked position by position (IDT, IDA, IDS): a step names its attribute and
// socket, and the step's kind says in which type they are: a get transport reads from
// its narrowing type (else the attribute's value type) and a set transport writes into
// it; every other step stays in the socket's own type.

TSocket* TMetaStructAlteration::GetSocketByIDs(int32_t idt, int32_t ida, int32_t ids) const {
  const TAttr* attr = Decl().GetType(idt)->Attrs()->GetAttr(ida);
  return attr != nullptr ? attr->Sockets()->GetSocket(ids) : nullptr;
}

namespace {

// The type a transport step goes to: the narrowing type, else the attribute's value type.
int32_t FarTypeIDT(const TSocket& socket, const TDeclaration& declaration, int32_t idt,
                   int32_t ida) {
  if (socket.Mst != nullptr) return socket.Mst->IDT;
  return IDTOf(declaration.GetType(idt)->Attrs()->GetAttr(ida)->AType);
}

// One step through direction 0 (get) or 1 (set).
bool StepFrom(const TDeclaration& declaration, const TSocket* socket, int32_t direction,
              int32_t idt, int32_t ida, int32_t& nextIDT, int32_t& nextIDA, int32_t& nextIDS) {
  if (socket == nullptr) return false;
  const TSocket* stepSocket = direction == 0 ? socket->GetS : socket->SetS;
  const TAttr* stepAttr = direction == 0 ? socket->GetA : socket->SetA;
  if (stepSocket == nullptr) return false;
  switch (socket->Kind) {
    case skMain:
    case skParam:
    case skConstant:
      nextIDT = idt;
      break;
    case skTrpGet:
      nextIDT = direction == 0 ? FarTypeIDT(*socket, declaration, idt, ida) : idt;
      break;
    case skTrpSet:
      nextIDT = direction == 0 ? idt : FarTypeIDT(*socket, declaration, idt, ida);
      break;
    default:
      CaseOutOfRange("Socket.Kind");
  }
  nextIDA = IDAOf(stepAttr);
  nextIDS = stepSocket->IDS;
  return true;
}

}  // namespace

bool TMetaStructAlteration::GetStep(int32_t idt, int32_t ida, int32_t ids, int32_t& nextIDT,
                                    int32_t& nextIDA, int32_t& nextIDS) const {
  return StepFrom(Decl(), GetSocketByIDs(idt, ida, ids), 0, idt, ida, nextIDT, nextIDA, nextIDS);
}

bool TMetaStructAlteration::SetStep(int32_t idt, int32_t ida, int32_t ids, int32_t& nextIDT,
                                    int32_t& nextIDA, int32_t& nextIDS) const {
  return StepFrom(Decl(), GetSocketByIDs(idt, ida, ids), 1, idt, ida, nextIDT, nextIDA, nextIDS);
}

bool TMetaStructAlteration::FollowGetChain(int32_t idt, int32_t ida, int32_t ids, int32_t& lastIDT,
                                           int32_t& lastIDA, int32_t& lastIDS) const {
  lastIDT = idt;
  lastIDA = ida;
  lastIDS = ids;
  bool stepped = false;
  int32_t t = 0, a = 0, s = 0;
  while (GetStep(lastIDT, lastIDA, lastIDS, t, a, s)) {
    lastIDT = t;
    lastIDA = a;
    lastIDS = s;
    stepped = true;
  }
  return stepped;
}

bool TMetaStructAlteration::FollowSetChain(int32_t idt, int32_t ida, int32_t ids, int32_t& lastIDT,
                                           int32_t& lastIDA, int32_t& lastIDS) const {
  lastIDT = idt;
  lastIDA = ida;
  lastIDS = ids;
  bool stepped = false;
  int32_t t = 0, a = 0, s = 0;
  while (SetStep(lastIDT, lastIDA, lastIDS, t, a, s)) {
    lastIDT = t;
    lastIDA = a;
    lastIDS = s;
    stepped = true;
  }
  return stepped;
}

TSocket* TMetaStructAlteration::ChainSource(int32_t idt, const TSocket& socket, TAttr** attr,
                                            TType** type) const {
  if (socket.GetS == nullptr || socket.GetA == nullptr)
    AlgorithmicError("ChainSource: not assigned(ASocket.GetS)");
  int32_t t = 0, a = 0, s = 0;
  FollowGetChain(idt, socket.GetA->IDA, socket.GetS->IDS, t, a, s);
  TType* endType = Decl().GetType(t);
  TAttr* endAttr = endType->Attrs()->GetAttr(a);
  if (attr != nullptr) *attr = endAttr;
  if (type != nullptr) *type = endType;
  return endAttr != nullptr ? endAttr->Sockets()->GetSocket(s) : nullptr;
}

void TMetaStructAlteration::EndOfSetChain(int32_t idt, int32_t ida, int32_t ids, TType*& type,
                                          TAttr*& attr, TSocket*& socket) const {
  int32_t t = 0, a = 0, s = 0;
  FollowSetChain(idt, ida, ids, t, a, s);
  type = Decl().GetType(t);
  attr = type->Attrs()->GetAttr(a);
  socket = attr != nullptr ? attr->Sockets()->GetSocket(s) : nullptr;
}

bool TMetaStructAlteration::ChainHasListTrip(const TSocket& socket) {
  for (const TSocket* p = &socket; p->GetS != nullptr; p = p->GetS)
    if (p->GetS->isTransport() && p->GetA != nullptr && p->GetA->isList()) return true;
  return false;
}

bool TMetaStructAlteration::ChainHasPackageAccess(const TSocket& socket) {
  for (const TSocket* p = &socket; p != nullptr; p = p->GetS)
    if (p->HasOption(TSocket::PackageAccess)) return true;
  return false;
}

namespace {

// The element count of a package step: the attribute's count when the socket reads the
// whole package.
int32_t PackageOf(const TAttr* attr, const TSocket* socket) {
  return attr != nullptr && socket != nullptr && socket->HasOption(TSocket::PackageAccess)
             ? attr->ElementCount
             : 0;
}

// The widest package from the socket upstream, counting each socket's set step too.
int32_t ChainPackage(const TAttr* attr, const TSocket* socket) {
  int32_t result = 0;
  while (socket != nullptr) {
    result = std::max({result, PackageOf(attr, socket), PackageOf(socket->SetA, socket->SetS)});
    attr = socket->GetA;
    socket = socket->GetS;
  }
  return result;
}

}  // namespace

int32_t TMetaStructAlteration::MaxPackageElementCount(const TAttr* attr, const TSocket& socket) {
  const TSocket* last = &socket;
  while (last->GetS != nullptr) last = last->GetS;
  return std::max({PackageOf(attr, &socket), ChainPackage(socket.GetA, socket.GetS),
                   ChainPackage(socket.GetCtxA, socket.GetCtxS),
                   ChainPackage(last->GetCtxA, last->GetCtxS)});
}

// --- Source activity: the pure rules --------------------------------------------------------

bool TMetaStructAlteration::SocketIsSource(const TSocket* socket) {
  return socket != nullptr && (socket->isMain() || socket->isConstant()) && socket->isIn();
}

namespace {

bool UnsetOrReset(const TSocket& socket) {
  return socket.HasOption(TSocket::UNSET) || socket.HasOption(TSocket::RESET);
}

}  // namespace

// 2: the value reaches the source unchanged; 1: some transport step of the chain may
// unset or reset it; 0: the chain ends at a socket that sets it, which decides alone.
int32_t TMetaStructAlteration::SourceChainKind(const TSocket& socket) {
  if (socket.isConstant()) return 2;
  int32_t result = 2;
  const TSocket* last = &socket;
  for (; last->GetS != nullptr; last = last->GetS)
    if (last->GetS->isTransport() && UnsetOrReset(*last->GetS)) result = 1;
  if (last->HasOption(TSocket::SET)) return 0;
  if (result == 1) return 1;
  for (const TSocket* p = last; p->SetS != nullptr; p = p->SetS)
    if (p->SetS->isTransport() && UnsetOrReset(*p->SetS)) return 1;
  return 2;
}

bool TMetaStructAlteration::TypesCompatible(const TType* required, const TType* given) {
  if (required == nullptr || given == nullptr) return false;
  if (required->isClass()) return given->isClass() && TType::isRelated(required, given);
  const TDeclaration* declaration = required->Declaration();
  if (declaration != nullptr && declaration->Types().HasIDT(14)) {
    const TType* numeric = declaration->Types().NumericTypes();
    if (required->GetISA(numeric)) required = numeric;
  }
  return given->GetISA(required);
}

bool TMetaStructAlteration::isInnerClassRef(const TAttr* attr) {
  return attr != nullptr && attr->AType != nullptr && attr->AType->isClass() && !attr->isOuter();
}

}  // namespace zn
