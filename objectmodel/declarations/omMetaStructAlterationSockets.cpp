// The modification session: socket edits, socket chains and source activity.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omSourceFunc.h"

namespace zn {

namespace {

std::vector<TType*> DirectDescendants(const TType& type) {
  return TMetaStructAlteration::DirectDescendants(type);
}

// The type's attribute IDA; nil for a hole or a number beyond its map.
TAttr* AttrOf(const TType& type, int32_t ida) {
  return type.HasIDA(ida) ? type.Attrs()->GetAttr(ida) : nullptr;
}

// A missing attribute, a number past the attribute's last slot and a slot in state srsHole all
// count as the same absence. The order of the tests matters, since the state is read only once the
// attribute and the slot are known to exist.
bool SocketSlotIsHole(const TAttr* attr, int32_t ids) {
  return attr == nullptr || !attr->HasIDS(ids) || attr->Sockets()->GetState(ids) == srsHole;
}

// Writes a whole record (socket, state, passive mask, order, mark) into slot IDS.
void PutRecord(TSockets& sockets, int32_t ids, const TSocketsRecord& record) {
  sockets.SetSocket(ids, record.Socket);
  sockets.SetState(ids, record.State);
  sockets.SetPassive(ids, record.Passive);
  sockets.SetOrder(ids, record.Order);
  sockets.SetMarked(ids, record.Mark != 0);
}

}  // namespace

// --- Socket slots -----------------------------------------------------------------------

void TMetaStructAlteration::EnsureSocketSlots(TType& type, int32_t ida, int32_t count) {
  // Callers pass ids - 1 so that the next Add lands exactly on ids. For ids = 5 on an attribute
  // with 2 slots, count is 4, two holes are added and the following Add gives slot 5. With ids = 0
  // the count is -1 and nothing grows.
  TAttr* attr = AttrOf(type, ida);
  if (attr != nullptr && attr->SocketCount() < count) {
    // The attribute is redefined only when slots are really short, so a type that already has
    // enough keeps its attribute state. The holes go into the attribute that RedefineAttr returns,
    // which need not be the one looked up above.
    attr = RedefineAttr(type, ida, amrsRedefined);
    while (attr->SocketCount() < count) attr->Sockets()->Add(srsHole, nullptr);
  }
  // Descendants are padded even when this type lacks the attribute or was already long enough,
  // because a slot number must mean the same socket all the way down the hierarchy.
  for (TType* child : DirectDescendants(type)) EnsureSocketSlots(*child, ida, count);
}

namespace {

// Empties, below the type, every slot that shares the socket.
void DropSharedSocket(const TType& type, int32_t ida, int32_t ids, const TSocket* socket) {
  // A slot is emptied only if it is marked inherited and holds this very socket object, so a
  // descendant's own socket under the same number stays. The walk goes on below a child that does
  // not match, because a deeper type may still share the socket.
  for (TType* child : DirectDescendants(type)) {
    const TAttr* attr = AttrOf(*child, ida);
    if (attr != nullptr && attr->HasIDS(ids) && attr->Sockets()->GetState(ids) == srsInherited &&
        attr->Sockets()->GetSocket(ids) == socket) {
      // The record is thrown away on purpose: the pointer in it belongs to the owner's slot, and
      // ClearSocketSlot frees the socket once, after this walk.
      TSocketsRecord record;
      attr->Sockets()->MakeHole(ids, record);
    }
    DropSharedSocket(*child, ida, ids, socket);
  }
}

}  // namespace

// Empties socket slot IDS of the type's own attribute IDA. A base socket goes with it,
// after the descendants' slots that share it are emptied: no slot keeps a freed socket.
void TMetaStructAlteration::ClearSocketSlot(TType& type, int32_t ida, int32_t ids) {
  TSocketsRecord record;
  // The attribute must exist here, as it is used without a check. HoleSocket and MergeSocket call
  // RedefineAttr just before, so that the hole is made in the type's own attribute and not in one
  // it takes from an ancestor.
  type.Attrs()->GetAttr(ida)->Sockets()->MakeHole(ids, record);
  // An inherited slot only refers to its ancestor's socket, so emptying it ends the work; going on
  // would free a socket that its owner still holds.
  if (record.State != srsBase || record.Socket == nullptr) return;
  DropSharedSocket(type, ida, ids, record.Socket);
  FreeSocket(record.Socket);
}

// Gives the largest slot count found in the type and everything below it. Holes count too, since
// they occupy numbers, so result + 1 is unused in the whole subtree: with 3 slots here and 5 in a
// child the result is 5 and 6 is free.
int32_t TMetaStructAlteration::MaxSocketCount(const TType& type, int32_t ida) const {
  const TAttr* attr = AttrOf(type, ida);
  int32_t result = attr != nullptr ? attr->SocketCount() : 0;
  for (TType* child : DirectDescendants(type))
    result = std::max(result, MaxSocketCount(*child, ida));
  return result;
}

// Empties the slot in the type and in all its descendants, whatever state it has there. When a
// base socket is cleared, ClearSocketSlot has already emptied the slots sharing it, so the
// recursion finds holes there and leaves those attributes alone.
void TMetaStructAlteration::HoleSocket(TType& type, int32_t ida, int32_t ids) {
  if (!SocketSlotIsHole(AttrOf(type, ida), ids)) {
    RedefineAttr(type, ida, amrsRedefined);
    ClearSocketSlot(type, ida, ids);
  }
  for (TType* child : DirectDescendants(type)) HoleSocket(*child, ida, ids);
}

// --- Socket editing ---------------------------------------------------------------------

void TMetaStructAlteration::AddSocket(int32_t idt, int32_t ida, const TSocketProps& props,
                                      std::unique_ptr<TSocketAddr>* addr, int32_t ids) {
  // With ids = 0 the socket takes whatever number Add returns; with a positive ids it must end up
  // at exactly that number. For ids = 4, an attribute with 2 slots is padded to 3 and Add gives 4,
  // while one with 6 slots has its slot 4 filled in place, provided it is a hole.
  CheckOpen();
  TDeclaration& declaration = Decl();
  TType& type = *declaration.GetType(idt);
  if (type.Attrs()->isHole(ida)) RaiseError("нормо-дырка не ожидалась."_cp);
  EnsureSocketSlots(type, ida, ids - 1);
  RedefineAttr(type, ida, amrsRedefined);
  {
    const TAttr& attr = *type.Attrs()->GetAttr(ida);
    // The wanted slot may exist only as a hole; otherwise SetRecord below would replace a socket
    // that this type and its descendants may still use.
    if (ids > 0 && attr.HasIDS(ids) && attr.Sockets()->GetState(ids) != srsHole)
      RaiseError("ошибка алгоритма"_cp);
  }
  // The unique_ptr keeps the new socket until a slot has accepted it, so an error raised while the
  // properties are applied or the number is checked frees it rather than leaking it.
  auto socket = std::make_unique<TSocket>(&declaration);
  props.ApplyTo(this, type, true, *socket, ida);
  TSockets& sockets = *type.Attrs()->GetAttr(ida)->Sockets();
  int32_t n = ids;
  if (ids > 0 && sockets.HasIDS(ids)) {
    sockets.SetRecord(ids, socket.get(), srsBase);
  } else {
    n = sockets.Add(srsBase, socket.get());
    if (ids != 0 && n != ids) {
      TSocketsRecord record;
      sockets.MakeHole(n, record);  // the socket stays with socket and is freed
      RaiseError("ошибка алгоритма"_cp);
    }
  }
  // From here the slot owns the socket, and ClearSocketSlot is what later frees it. The release
  // comes after the last number check, so the error path above never leaves two owners.
  TSocket& added = *socket.release();
  StampCID(added);
  // The number actually given, n, is passed on rather than ids, because ids may be 0.
  for (TType* child : DirectDescendants(type)) PropagateSocket(type, *child, n, ida);
  if (addr != nullptr) *addr = std::make_unique<TSocketAddr>(idt, ida, n);
  if (IsCollectingUnfinished()) AddUnfinished(added);
}

// Only the type that owns a socket changes it: descendants share the socket object, so
// a change through one that inherits it would change its ancestor's socket.
void TMetaStructAlteration::ChangeSocket(int32_t idt, int32_t ida, int32_t ids,
                                         const TSocketProps& props) {
  CheckOpen();
  TType& type = *Decl().GetType(idt);
  const TAttr* found = type.Attrs()->GetAttr(ida);
  if (found == nullptr || found->Sockets()->GetSocket(ids) == nullptr)
    RaiseError("нормо-дырка не ожидалась."_cp);
  TAttr& attr = *type.Attrs()->GetAttr(ida);
  TSocket& socket = *attr.Sockets()->GetSocket(ids);
  // Unchanged properties return before the ownership test, so passing an inherited socket with the
  // values it already has is accepted without an error.
  if (!props.Changed(socket)) return;
  // Both tests are needed. A slot can be srsInherited inside a redefined attribute, or it can read
  // srsBase only because the whole attribute is inherited; in either case the socket belongs to an
  // ancestor.
  if (attr.Sockets()->GetState(ids) != srsBase || type.Attrs()->GetState(ida) == amrsInherited)
    RaiseError("менять свойства можно только у базового сокета"_cp);
  props.ApplyTo(this, type, true, socket, ida);
}

// Moves the record, with its state, passive mask, order and mark, to another number. The socket
// object itself is kept: MakeHole only hands it over, so pointers from other sockets' chains to it
// still hold.
void TMetaStructAlteration::MoveSocket(TType& type, int32_t ida, int32_t fromIDS, int32_t toIDS) {
  CheckOpen();
  RedefineAttr(type, ida, amrsRedefined);
  // Padding stops one short of the target so that AddRecord lands on it. Moving slot 2 to 7 in an
  // attribute of 4 slots pads it to 6, and the record then becomes slot 7. If slot 7 already
  // exists, it is overwritten in place.
  EnsureSocketSlots(type, ida, toIDS - 1);
  TSockets& sockets = *type.Attrs()->GetAttr(ida)->Sockets();
  TSocketsRecord record;
  sockets.MakeHole(fromIDS, record);
  if (sockets.HasIDS(toIDS)) {
    PutRecord(sockets, toIDS, record);
  } else if (sockets.AddRecord(record) != toIDS) {
    RaiseError("алгоритмическая ошибка"_cp);
  }
  RecalcSocketActivity(type, ida, toIDS);
  // Each child first receives the socket under the new number and only then loses the old one. The
  // old slot in a child that inherits is just a reference, so emptying it frees nothing.
  for (TType* child : DirectDescendants(type)) {
    PropagateSocket(type, *child, toIDS, ida);
    HoleSocket(*child, ida, fromIDS);
  }
}

// --- Socket inheritance -----------------------------------------------------------------

void TMetaStructAlteration::MergeSocket(TType& base, TType& descendant, bool& changed, int32_t ids,
                                        int32_t ida) {
  // Brings one slot of the descendant into line with the base. A hole in the base empties the
  // descendant's slot, a socket in the base fills a hole with a shared inherited reference, and
  // where both hold a socket the descendant's stays. The flag changed tells PropagateSocket
  // whether types further down may be affected.
  changed = false;
  const TAttr* b = AttrOf(base, ida);
  TAttr* a = AttrOf(descendant, ida);
  if (b == nullptr || a == nullptr) return;
  // A number beyond the base's slots is treated as a hole, so a base with fewer slots than the
  // descendant is handled like one whose slot was emptied.
  const uint8_t baseState =
      b->HasIDS(ids) ? b->Sockets()->GetState(ids) : static_cast<uint8_t>(srsHole);
  if (baseState != srsBase && baseState != srsInherited && baseState != srsHole)
    CaseOutOfRange("srcA.Sockets.State[AIDS]");
  TSocket* baseSocket = baseState == srsHole ? nullptr : b->Sockets()->GetSocket(ids);
  if (a->HasIDS(ids)) {
    const bool hole = a->Sockets()->GetState(ids) == srsHole;
    if (baseState == srsHole) {
      if (hole) return;
      RedefineAttr(descendant, ida, amrsRedefined);
      ClearSocketSlot(descendant, ida, ids);
      changed = true;
      return;
    }
    if (!hole) return;  // the descendant keeps what it has
    RedefineAttr(descendant, ida, amrsRedefined)
        ->Sockets()
        ->SetRecord(ids, baseSocket, srsInherited);
  } else {
    // The descendant has no such slot yet, so it is padded to ids - 1 and the Add below creates
    // slot ids. When the base has a hole, a hole is added as well, which keeps the numbering equal
    // and counts as a change.
    EnsureSocketSlots(descendant, ida, ids - 1);
    TAttr& own = *RedefineAttr(descendant, ida, amrsRedefined);
    own.Sockets()->Add(baseState == srsHole ? srsHole : srsInherited, baseSocket);
  }
  RecalcSocketActivity(descendant, ida, ids);
  changed = true;
}

// Merges the slot into one descendant and carries on below it, with that descendant as the base
// for the next level. Each type is therefore compared with its direct ancestor and not with the
// type where the change began.
void TMetaStructAlteration::PropagateSocket(TType& base, TType& descendant, int32_t ids,
                                            int32_t ida) {
  bool changed = false;
  MergeSocket(base, descendant, changed, ids, ida);
  // The walk stops at a type whose own redefined attribute did not change, as it has nothing new
  // to pass on. A type that merely inherits the attribute also reports no change, but the walk
  // must pass through it, since a type below may have redefined the attribute.
  if (!changed && descendant.HasIDA(ida) && descendant.Attrs()->GetState(ida) == amrsRedefined)
    return;
  for (TType* child : DirectDescendants(descendant)) PropagateSocket(descendant, *child, ids, ida);
}

void TMetaStructAlteration::PropagateSocketToChildren(TType& type, int32_t ida, int32_t ids) {
  for (TType* child : DirectDescendants(type)) PropagateSocket(type, *child, ids, ida);
}

// Differs from PropagateSocket in two ways: a hole in the base is skipped, so this walk never
// empties a slot, and the walk does not stop where nothing changed, so it reaches every
// descendant.
void TMetaStructAlteration::PropagateSocketAll(TType& base, TType& descendant, int32_t ids,
                                               int32_t ida) {
  if (!SocketSlotIsHole(AttrOf(base, ida), ids)) {
    bool changed = false;
    MergeSocket(base, descendant, changed, ids, ida);
  }
  for (TType* child : DirectDescendants(descendant))
    PropagateSocketAll(descendant, *child, ids, ida);
}

// Only the own sockets of own attributes move; inherited ones arrive at the new number
// through the propagation from their owner.
void TMetaStructAlteration::MoveAttrSockets(TType& type, int32_t fromIDA, int32_t toIDA) {
  CheckOpen();
  TAttrs& attrs = *type.Attrs();
  if (!attrs.HasIDA(fromIDA) || attrs.isHole(fromIDA)) return;
  const TAttr* to = AttrOf(type, toIDA);
  TAttr& from = *attrs.GetAttr(fromIDA);
  // The count is fixed before the loop, because the body empties slots of the source attribute and
  // adds slots to the target one.
  const int32_t count = std::max(from.SocketCount(), to != nullptr ? to->SocketCount() : 0);
  for (int32_t ids = 1; ids <= count; ++ids) {
    if (SocketSlotIsHole(&from, ids) || attrs.GetState(fromIDA) == amrsInherited ||
        from.Sockets()->GetState(ids) == srsInherited)
      continue;
    // Sockets already holding this number in the target attribute are first moved to fresh
    // numbers, in all types connected through inheritance. The moved socket can then keep its
    // number without meeting a foreign one in this type or below.
    std::unique_ptr<TTypeList> owners = CollectSocketOwners(type, toIDA, ids);
    RenumberSocketGroups(*owners, type, nullptr, ids, toIDA);
    RedefineAttr(type, toIDA, amrsRedefined);
    TSocketsRecord record;
    // The two branches differ in how the target slot comes about. Here the padding goes up to ids
    // itself, so that PutRecord has an existing slot to write into; in the other branch it stops
    // at ids - 1 and AddRecord appends the slot.
    if (type.HasSocketDeep(toIDA, ids)) {
      EnsureSocketSlots(type, toIDA, ids);
      from.Sockets()->MakeHole(ids, record);
      PutRecord(*attrs.GetAttr(toIDA)->Sockets(), ids, record);
    } else {
      EnsureSocketSlots(type, toIDA, ids - 1);
      from.Sockets()->MakeHole(ids, record);
      attrs.GetAttr(toIDA)->Sockets()->AddRecord(record);
    }
    RecalcSocketActivity(type, toIDA, ids);
    PropagateSocketToChildren(type, toIDA, ids);
  }
  // Descendants follow once this type's sockets have moved and spread, so that each then only has
  // to move the sockets it owns itself.
  for (TType* child : DirectDescendants(type)) MoveAttrSockets(*child, fromIDA, toIDA);
}

// Merges the sockets of an ancestor's attribute into a type, number by number. A number used for
// different sockets on the two sides is first freed on the type's side by renumbering, and then
// the ancestor's socket is passed down.
void TMetaStructAlteration::MergeAncestorSockets(TType& ancestor, TType& type, int32_t ida) {
  CheckOpen();
  const TAttr* a = AttrOf(ancestor, ida);
  const TAttr* t = AttrOf(type, ida);
  const int32_t count =
      std::max(a != nullptr ? a->SocketCount() : 0, t != nullptr ? t->SocketCount() : 0);
  if (count == 0) return;
  // When both types see the same attribute object there can be no clash of numbers between them,
  // so the sockets are only passed on to redefined attributes further down.
  if (a == t) {
    for (int32_t ids = 1; ids <= count; ++ids) PropagateSocketAll(ancestor, type, ids, ida);
    return;
  }
  for (int32_t ids = 1; ids <= count; ++ids) {
    // The ancestor's attribute is looked up again on each pass, because the renumbering in an
    // earlier pass may have redefined attributes.
    if (SocketSlotIsHole(AttrOf(ancestor, ida), ids)) continue;
    if (type.HasSocketDeep(ida, ids)) {
      bool noConflict = false;
      std::unique_ptr<TTypeList> owners =
          ConflictingSocketOwners(ancestor, type, noConflict, ids, ida, ida);
      // The ancestor goes along as the second type so that the new number also lies above every
      // slot in its subtree. Without that, the moved socket could clash with another of the
      // ancestor's sockets.
      if (!noConflict && owners) RenumberSocketGroups(*owners, type, &ancestor, ids, ida);
    }
    PropagateSocket(ancestor, type, ids, ida);
  }
}

// A walk over the inheritance graph, each type once: up from an inherited socket to
// where it is declared, down into every descendant.
std::unique_ptr<TTypeList> TMetaStructAlteration::CollectSocketOwners(TType& type, int32_t ida,
                                                                      int32_t ids) {
  auto result = std::make_unique<TTypeList>();
  std::vector<const TType*> visited;
  std::function<void(TType&)> walk = [&](TType& t) {
    // The graph has several inheritance paths, and the walk goes both up and down, so without this
    // list it would go back and forth between a type and its ancestor forever.
    if (std::find(visited.begin(), visited.end(), &t) != visited.end()) return;
    visited.push_back(&t);
    const TAttr* attr = AttrOf(t, ida);
    const uint8_t state = attr != nullptr && attr->HasIDS(ids) ? attr->Sockets()->GetState(ids)
                                                               : static_cast<uint8_t>(srsHole);
    // A base socket counts as the type's own only if the attribute is its own too. If the
    // attribute is inherited, the slot is the ancestor's seen from below, and the walk goes up to
    // find who declares it.
    if (state == srsBase) {
      if (t.Attrs()->GetState(ida) == amrsInherited) {
        TType* ancestor = nullptr;
        while (t.NextAncestorWithAttr(ancestor, ida)) walk(*ancestor);
      } else {
        result->AddUnique(&t);
      }
    } else if (state == srsInherited) {
      // An inherited slot must have at least one ancestor with a filled slot of that number.
      // Finding none means the hierarchy is inconsistent, and going on would renumber an
      // incomplete group.
      bool found = false;
      TType* ancestor = nullptr;
      while (t.NextAncestorWithAttr(ancestor, ida)) {
        const TAttr* up = ancestor->Attrs()->GetAttr(ida);
        if (up->HasIDS(ids) && up->Sockets()->GetState(ids) != srsHole) {
          found = true;
          walk(*ancestor);
        }
      }
      if (!found) RaiseError("Предок соединителя не получен"_cp);
    }
    // Going down from every type reached, ancestors included, is what joins owners into a group.
    // If A and D each own the slot and C inherits from both, a walk from A goes down to C, up to
    // D, and returns both A and D.
    for (TType* child : DirectDescendants(t)) walk(*child);
  };
  walk(type);
  return result;
}

std::unique_ptr<TTypeList> TMetaStructAlteration::ConflictingSocketOwners(
    TType& ancestor, TType& type, bool& noConflict, int32_t ids, int32_t idaType,
    int32_t idaAncestor) {
  // A null result has two meanings, told apart by noConflict: false means the ancestor has no
  // socket at this number, true means both sides agree or the type has only a hole. A returned
  // list names the owners to renumber and may be empty.
  noConflict = false;
  if (SocketSlotIsHole(AttrOf(ancestor, idaAncestor), ids)) return nullptr;
  // The value 0xFF marks a slot that does not exist, as distinct from one that exists as a hole.
  // Only an existing hole passes the no-conflict test below when no owners are found.
  const TAttr* own = AttrOf(type, idaType);
  const uint8_t ownState = own != nullptr && own->HasIDS(ids) ? own->Sockets()->GetState(ids)
                                                              : static_cast<uint8_t>(0xFF);
  // A type that declares the socket itself is in conflict with the ancestor's whatever the
  // ancestor's owners are, so its whole group is returned without comparing.
  if (type.Attrs()->GetState(idaType) != amrsInherited && ownState == srsBase)
    return CollectSocketOwners(type, idaType, ids);
  std::unique_ptr<TTypeList> typeOwners = CollectSocketOwners(type, idaType, ids);
  std::unique_ptr<TTypeList> ancestorOwners = CollectSocketOwners(ancestor, idaAncestor, ids);
  if ((!typeOwners->isEmpty() && typeOwners->SameSet(*ancestorOwners)) ||
      (typeOwners->isEmpty() && ownState == srsHole)) {
    noConflict = true;
    return nullptr;
  }
  // Owners common to both sides keep their number, and only those on the type's side alone have to
  // move: with type owners A and B and ancestor owner A, B remains.
  typeOwners->RemoveList(ancestorOwners.get());
  return typeOwners;
}

// Each connected group of owners gets its own fresh number, above every number in use
// in the subtrees involved.
void TMetaStructAlteration::RenumberSocketGroups(TTypeList& owners, TType& type, TType* other,
                                                 int32_t ids, int32_t ida) {
  // The caller's list is used up: each pass takes the first owner, finds everyone connected to it,
  // removes them and moves them together. The loop ends when no owner is left.
  while (!owners.isEmpty()) {
    TType& first = *owners.GetItem(1);
    std::unique_ptr<TTypeList> group = CollectSocketOwners(first, ida, ids);
    owners.RemoveList(group.get());
    // Removes the first owner even if its group does not contain it, so that every pass shortens
    // the list and the loop ends.
    if (owners.Contains(&first)) owners.Delete(owners.IndexOf(&first));
    // The new number must be free in every subtree involved. With 4 slots under the type, 6 under
    // the other type and 5 under a group member, largest is 6 and the group moves to 7.
    int32_t largest =
        std::max(MaxSocketCount(type, ida), other != nullptr ? MaxSocketCount(*other, ida) : 0);
    for (int32_t i = 1; i <= group->Count(); ++i)
      largest = std::max(largest, MaxSocketCount(*group->GetItem(i), ida));
    // The number is settled before the first move, because every move lengthens the attributes.
    // All members get the same number, so a descendant that inherits the slot from two of them
    // still finds it under one number.
    for (int32_t i = 1; i <= group->Count(); ++i)
      MoveSocket(*group->GetItem(i), ida, ids, largest + 1);
  }
}

// Removes a socket that the type has only through the given ancestor. That ancestor still counts
// among those with the socket here, so a count of 2 or more means it also arrives another way and
// the slot stays.
void TMetaStructAlteration::DetachInheritedSocket(TType& type, TType& ancestor, int32_t ida,
                                                  int32_t ids) {
  TAttr* attr = AttrOf(type, ida);
  if (attr == nullptr || !attr->HasIDS(ids)) return;
  const uint8_t state = attr->Sockets()->GetState(ids);
  if (state == srsBase || state == srsHole) return;
  if (!type.TypeHasSocket(ancestor.IDT, ida, ids) || type.CountAncestorsWithSocket(ida, ids) >= 2)
    return;
  // The hole must be made in the type's own attribute. If the attribute is itself inherited,
  // emptying the slot would change the ancestor's.
  if (type.Attrs()->GetState(ida) == amrsInherited) RaiseError("Некорректное извлечение сокета"_cp);
  TSocketsRecord record;
  attr->Sockets()->MakeHole(ids, record);  // the socket stays with its owner
  for (TType* child : DirectDescendants(type)) {
    const TAttr* below = AttrOf(*child, ida);
    if (below != nullptr && below->HasIDS(ids) && below->Sockets()->GetState(ids) == srsBase)
      RaiseError("Неверное состояние сокета"_cp);
    DetachInheritedSocketBelow(*child, ida, ids);
  }
}

void TMetaStructAlteration::DetachInheritedSocketBelow(TType& type, int32_t ida, int32_t ids) {
  TAttr* attr = AttrOf(type, ida);
  if (attr != nullptr && attr->HasIDS(ids)) {
    const uint8_t state = attr->Sockets()->GetState(ids);
    if (state == srsBase) RaiseError("Неверное состояние сокета"_cp);
    if (state == srsInherited) {
      // Here any remaining ancestor with the socket is enough to keep it, since the slot of the
      // type above has already been emptied and no longer counts. The branch ends there, because
      // types below can still inherit the socket from this one.
      if (type.CountAncestorsWithSocket(ida, ids) > 0) return;
      if (type.Attrs()->GetState(ida) == amrsInherited)
        RaiseError("Некорректное извлечение сокета"_cp);
      TSocketsRecord record;
      attr->Sockets()->MakeHole(ids, record);
    }
  }
  // Reached also when this type has no such slot or only a hole, as a type further down may still
  // carry an inherited one.
  for (TType* child : DirectDescendants(type)) DetachInheritedSocketBelow(*child, ida, ids);
}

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

// The socket after p on its chain, its get step (direction 0) or set step (1); a walk
// that comes round to a socket it reached before raises the damage error.
const TSocket* NextWatched(TCycleWatch<const TSocket*>& watch, const TSocket* p,
                           int32_t direction) {
  const TSocket* next = direction == 0 ? p->GetS : p->SetS;
  if (next != nullptr && watch.Revisits(next))
    RaiseSocketChainCycle(NameOf(direction == 0 ? p->GetA : p->SetA));
  return next;
}

// One step through direction 0 (get) or 1 (set).
bool StepFrom(const TDeclaration& declaration, const TSocket* socket, int32_t direction,
              int32_t idt, int32_t ida, int32_t& nextIDT, int32_t& nextIDA, int32_t& nextIDS) {
  // When there is no step, the result is false and the three outputs are left as they were. The
  // kind that decides the type is that of the socket being left, not of the one being reached.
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
    // For a get transport in type 10 that narrows to type 20, the get step leads into type 20 and
    // the set step stays in 10. For a set transport it is the other way round.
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

// Steps in one direction while there is a step.
bool TMetaStructAlteration::FollowChain(int32_t direction, int32_t idt, int32_t ida, int32_t ids,
                                        int32_t& lastIDT, int32_t& lastIDA,
                                        int32_t& lastIDS) const {
  // The outputs begin as the starting place, so they name a valid position even if no step is
  // possible. The return value only tells whether the walk moved, and callers interested in the
  // end may ignore it.
  lastIDT = idt;
  lastIDA = ida;
  lastIDS = ids;
  bool stepped = false;
  int32_t t = 0, a = 0, s = 0;
  TCycleWatch<TChainPlace> watch({idt, ida, ids});
  while (direction == 0 ? GetStep(lastIDT, lastIDA, lastIDS, t, a, s)
                        : SetStep(lastIDT, lastIDA, lastIDS, t, a, s)) {
    // The place is checked before it is accepted, so a chain that closes on itself raises an error
    // naming that place instead of looping forever.
    if (watch.Revisits({t, a, s})) RaiseSocketChainCycle(ChainPlaceName(Decl(), t, a));
    lastIDT = t;
    lastIDA = a;
    lastIDS = s;
    stepped = true;
  }
  return stepped;
}

bool TMetaStructAlteration::FollowGetChain(int32_t idt, int32_t ida, int32_t ids, int32_t& lastIDT,
                                           int32_t& lastIDA, int32_t& lastIDS) const {
  return FollowChain(0, idt, ida, ids, lastIDT, lastIDA, lastIDS);
}

bool TMetaStructAlteration::FollowSetChain(int32_t idt, int32_t ida, int32_t ids, int32_t& lastIDT,
                                           int32_t& lastIDA, int32_t& lastIDS) const {
  return FollowChain(1, idt, ida, ids, lastIDT, lastIDA, lastIDS);
}

TSocket* TMetaStructAlteration::ChainSource(int32_t idt, const TSocket& socket, TAttr** attr,
                                            TType** type) const {
  if (socket.GetS == nullptr || socket.GetA == nullptr)
    AlgorithmicError("ChainSource: not assigned(ASocket.GetS)");
  int32_t t = 0, a = 0, s = 0;
  // The walk begins one step in, at the socket's own get step within type idt. A chain of a single
  // step makes FollowGetChain return false, but t, a and s still name its end, so the result is
  // not tested.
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

// Looks at each step together with the attribute it reads from: a transport step over a list
// attribute means the source passes through many objects. The starting socket itself is not
// tested, only the steps after it.
bool TMetaStructAlteration::ChainHasListTrip(const TSocket& socket) {
  TCycleWatch<const TSocket*> watch(&socket);
  for (const TSocket* p = &socket; p->GetS != nullptr; p = NextWatched(watch, p, 0))
    if (p->GetS->isTransport() && p->GetA != nullptr && p->GetA->isList()) return true;
  return false;
}

bool TMetaStructAlteration::ChainHasPackageAccess(const TSocket& socket) {
  TCycleWatch<const TSocket*> watch(&socket);
  for (const TSocket* p = &socket; p != nullptr; p = NextWatched(watch, p, 0))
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
  TCycleWatch<const TSocket*> watch(socket);
  while (socket != nullptr) {
    result = std::max({result, PackageOf(attr, socket), PackageOf(socket->SetA, socket->SetS)});
    // The attribute must be taken before the socket moves on, because GetA belongs to the step
    // just being left. After both lines, attr and socket again describe the same place.
    attr = socket->GetA;
    socket = NextWatched(watch, socket, 0);
  }
  return result;
}

}  // namespace

// Takes the largest of four: the socket itself, its get chain, its context chain and the context
// chain of the chain's last socket. Counts of 1, 8, 0 and 4 give 8; 0 means that no step reads a
// whole package.
int32_t TMetaStructAlteration::MaxPackageElementCount(const TAttr* attr, const TSocket& socket) {
  const TSocket* last = &socket;
  TCycleWatch<const TSocket*> watch(last);
  while (last->GetS != nullptr) last = NextWatched(watch, last, 0);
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
  TCycleWatch<const TSocket*> up(last);
  for (; last->GetS != nullptr; last = NextWatched(up, last, 0))
    if (last->GetS->isTransport() && UnsetOrReset(*last->GetS)) result = 1;
  // This test comes before the one for 1, so a chain whose end carries SET gives 0 even if a
  // transport step on the way may unset or reset the value.
  if (last->HasOption(TSocket::SET)) return 0;
  if (result == 1) return 1;
  // From the chain's end the walk goes back along the set steps, since a transport on the writing
  // side can unset or reset the value just as one on the reading side can.
  TCycleWatch<const TSocket*> back(last);
  for (const TSocket* p = last; p->SetS != nullptr; p = NextWatched(back, p, 1))
    if (p->SetS->isTransport() && UnsetOrReset(*p->SetS)) return 1;
  return 2;
}

bool TMetaStructAlteration::TypesCompatible(const TType* required, const TType* given) {
  if (required == nullptr || given == nullptr) return false;
  if (required->isClass()) return given->isClass() && TType::isRelated(required, given);
  const TDeclaration* declaration = required->Declaration();
  if (declaration != nullptr && declaration->Types().HasIDT(14)) {
    const TType* numeric = declaration->Types().NumericTypes();
    // A required type that falls under the numeric type is widened to it, so a source of one
    // numeric type is accepted where another is asked for.
    if (required->GetISA(numeric)) required = numeric;
  }
  return given->GetISA(required);
}

bool TMetaStructAlteration::isInnerClassRef(const TAttr* attr) {
  return attr != nullptr && attr->AType != nullptr && attr->AType->isClass() && !attr->isOuter();
}

bool TMetaStructAlteration::EmbedPathMatches(TType& type, int32_t ida, int32_t ids,
                                             const TEmbedPath* path) const {
  if (path == nullptr || path->Count() == 0)
    RaiseError("(not assigned(AEmbed)) or (AEmbed.Len = 0)");
  const TSocket* socket = GetSocketByIDs(type.IDT, ida, ids);
  if (socket == nullptr || socket->isOut()) return false;
  switch (socket->Kind) {
    case skMain:
      break;
    case skParam:
    case skTrpGet:
    case skTrpSet:
    case skConstant:
      return false;
    default:
      CaseOutOfRange("Socket.Kind");
  }
  if (socket->GetS == nullptr) return false;
  // From here (idt, a, s) is the place of socket->GetS, one step ahead of socket. The loop moves
  // both together, so its first test always looks at the transport that stands at the current
  // place.
  int32_t idt = type.IDT, a = IDAOf(socket->GetA), s = socket->GetS->IDS;
  for (int32_t i = 1; i <= path->Count(); ++i) {
    // A chain with fewer transports than the path has units does not match. A longer chain does,
    // as only as many of its steps as the path has units are compared.
    if (socket->GetS == nullptr || !socket->GetS->isTransport()) return false;
    int32_t nextIDT = 0, nextIDA = 0, nextIDS = 0;
    int32_t setIDT = 0, setIDA = 0, setIDS = 0;
    if (!GetStep(idt, a, s, nextIDT, nextIDA, nextIDS) ||
        !SetStep(nextIDT, nextIDA, nextIDS, setIDT, setIDA, setIDS))
      continue;  // this element is passed over; the position stays
    const TEmbedMetaRouteUnit& unit = *path->GetUnit(i);
    const TSocket* target = GetSocketByIDs(setIDT, setIDA, setIDS);
    // A unit is compared with the far end of the transport's set step: the type, the attribute and
    // the element number there must all agree.
    if (unit.IDT != setIDT || unit.IDA != setIDA || target == nullptr ||
        unit.IDE != target->Element)
      return false;
    idt = nextIDT;
    a = nextIDA;
    s = nextIDS;
    socket = socket->GetS;
  }
  return true;
}

// --- Source activity ----------------------------------------------------------------------

namespace {

// The shape set of values of a physics byte: non-array always, a list or a single value,
// a range (complex) or a plain (base) value.
uint8_t ShapesOfPhysics(uint8_t physics) {
  // One bit is set in each of three groups, so a single plain value gives 128 + 32 + 8 = 168 and a
  // list of ranges gives 128 + 16 + 4 = 148.
  return static_cast<uint8_t>(128 | (PhysicsIsList(physics) ? 16 : 32) |
                              (PhysicsFourth(physics) ? 4 : 8));
}

// All asked bits must be present, not just some. A parameter with shapes 188 takes a source of
// 168, but one with 148 does not, as the two share only bit 128.
bool FlagsInclude(uint8_t value, uint8_t flags) {
  return (value & flags) == flags;
}

const TIncomingFunc* IncomingOf(const TAttr& attr, uint8_t kind) {
  return dynamic_cast<const TIncomingFunc*>(attr.GetInFunc(kind));
}

// Whether every step after the socket on its chain carries the option: counted over the
// sockets of the get chain that lead further, and over those of the end's set chain.
bool AllStepsCarry(const TSocket& socket, int32_t option) {
  if (socket.isConstant()) return true;
  int32_t steps = 0;
  int32_t carrying = 0;
  const TSocket* last = &socket;
  TCycleWatch<const TSocket*> up(last);
  for (const TSocket* p = NextWatched(up, &socket, 0); p != nullptr; p = NextWatched(up, p, 0)) {
    last = p;
    if (p->GetS == nullptr) continue;
    ++steps;
    if (p->HasOption(option)) ++carrying;
  }
  TCycleWatch<const TSocket*> back(last);
  for (const TSocket* p = NextWatched(back, last, 1); p != nullptr; p = NextWatched(back, p, 1))
    if (p->SetS != nullptr && p->HasOption(option)) ++carrying;
  return carrying == steps;
}

}  // namespace

void TMetaStructAlteration::RecalcSocketActivity(TType& type, int32_t ida, int32_t ids) {
  const TAttr* attr = AttrOf(type, ida);
  if (SocketSlotIsHole(attr, ids)) return;
  const TSocket* socket = attr->Sockets()->GetSocket(ids);
  if (socket == nullptr || socket->InFuncKind == ifkCloseCtx || !SocketIsSource(socket)) return;
  // While activity is locked, only the address is noted in pending_ and the slot keeps its present
  // state. Numbers are stored rather than pointers, so the entry does not depend on the attribute
  // object staying the same.
  if (IsActivityLocked()) {
    pending_.push_back(std::make_unique<TSocketAddr>(type.IDT, ida, ids));
    return;
  }
  const bool active = CanSocketBeActive(type, ida, ids);
  // The slot stores a passive mask, so 0 means active and the answer of CanSocketBeActive is
  // inverted when it is written. If nothing changes the method returns first, because RedefineAttr
  // would give the type its own attribute for no reason.
  const bool activeNow = type.Attrs()->GetAttr(ida)->Sockets()->isPassive(ids) == 0;
  if (active == activeNow) return;
  RedefineAttr(type, ida, amrsRedefined)->Sockets()->SetPassive(ids, active ? 0 : 1);
}

void TMetaStructAlteration::RecalcSocketActivityLevel(TType& type, int32_t ida, int32_t ids) {
  RecalcSocketActivity(type, ida, ids);
  for (TType* child : DirectDescendants(type)) RecalcSocketActivity(*child, ida, ids);
}

// Expects a filled slot whose socket is a source, which both RecalcSocketActivity and
// SetSourcePassive check first. It tests the functional and rival sources of the same parameter,
// then leaves the rules about the chain itself to CanActivateSource.
bool TMetaStructAlteration::CanSocketBeActive(TType& type, int32_t ida, int32_t ids) {
  TAttr& attr = *type.Attrs()->GetAttr(ida);
  const TSocket& socket = *attr.Sockets()->GetSocket(ids);
  const uint8_t state = attr.Sockets()->GetState(ids);
  if (state == srsBase && type.Attrs()->GetState(ida) == amrsInherited) return true;
  const TIncomingFunc* func = IncomingOf(attr, socket.InFuncKind);
  if (func == nullptr) return false;
  if (state == srsInherited) {
    // The functional here must still be of the kind the socket was declared for.
    const TType* owner = type.SocketOwner(ida, ids);
    const TAttr* ownerAttr = owner != nullptr ? AttrOf(*owner, ida) : nullptr;
    const TFunctional* ownerFunc =
        ownerAttr != nullptr ? ownerAttr->GetInFunc(socket.InFuncKind) : nullptr;
    if (ownerFunc == nullptr || !func->ClassType().InheritsFrom(ownerFunc->ClassType()))
      return false;
  }
  const TInParam* param = func->GetParamDecl(socket.INParam);
  if (param == nullptr) return false;
  bool competitor = false;
  int32_t other = 0;
  while (!competitor && attr.NextSocketIDS(other, 1)) {
    if (other == ids) continue;
    const TSocket& s2 = *attr.Sockets()->GetSocket(other);
    // A rival is an incoming main socket for the same parameter of the same functional whose value
    // could coincide with this one's. The kind tests must come first, because SourcesIndependent
    // raises an error for a socket that is not a source, just as it does for two equal numbers.
    competitor = s2.isMain() && s2.isIn() && s2.INParam == socket.INParam &&
                 s2.InFuncKind == socket.InFuncKind && !SourcesIndependent(type, ida, other, ids);
  }
  // A parameter that accepts several sources ignores rivals, but the source must still pass the
  // rules of CanActivateSource.
  return (!competitor || param->AcceptsSeveral()) && CanActivateSource(type, ida, ids);
}

bool TMetaStructAlteration::CanActivateSource(TType& type, int32_t ida, int32_t ids) {
  TDeclaration& declaration = Decl();
  TAttr& attr = *type.Attrs()->GetAttr(ida);
  const TSocket& socket = *attr.Sockets()->GetSocket(ids);
  // A close-context socket feeds no parameter, so none of the parameter rules below apply: it is
  // enough that the end of its chain and the closing attribute have related types.
  if (socket.InFuncKind == ifkCloseCtx) {
    // A close-context socket names the closing attribute by its UID.
    TAttr* end = nullptr;
    if (socket.GetS == nullptr) return false;
    ChainSource(type.IDT, socket, &end);
    const auto* closing = dynamic_cast<const TAttr*>(declaration.EntityByUID(socket.INParam));
    return end != nullptr && closing != nullptr && end->AType != nullptr &&
           closing->AType != nullptr && TType::isRelated(end->AType, closing->AType);
  }
  const TIncomingFunc* func = IncomingOf(attr, socket.InFuncKind);
  if (func == nullptr) return false;
  const TInParam* param = func->GetParamDecl(socket.INParam);
  if (param == nullptr) return false;
  const int32_t kind = SourceChainKind(socket);
  const bool listTrip = ChainHasListTrip(socket);

  const TOutgoingFunc* out = nullptr;
  uint8_t shapes = 0;
  TType* delivered = nullptr;
  if (socket.isConstant()) {
    const auto* source = dynamic_cast<const TSourceFunc*>(socket.SourceFunc());
    shapes = ShapesOfPhysics(source != nullptr ? source->GetPhysics() : 0);
  } else if (socket.isMain()) {
    if (socket.GetS == nullptr) return false;
    TAttr* endAttr = nullptr;
    TType* endType = nullptr;
    TSocket* end = ChainSource(type.IDT, socket, &endAttr, &endType);
    if (end == nullptr || endAttr == nullptr) return false;
    out = dynamic_cast<const TOutgoingFunc*>(end->Func());
    if (out != nullptr) {
      // funcPnt_ is shared scratch state of the session. It is filled for the chain's end here and
      // for the socket itself further down, so each question to a functional must directly follow
      // its own initialisation.
      funcPnt_->InitFromSocket(endType, endAttr, *end);
      shapes = out->GetShapes(*funcPnt_);
      funcPnt_->InitFromSocket(endType, endAttr, *end);
      delivered = out->GetResultTypeFor(*funcPnt_);
    } else {
      // With no outgoing functional at the end, the attribute's own value is delivered, so the
      // shapes and the type come from the attribute.
      shapes = ShapesOfPhysics(endAttr->Physic);
      delivered = endAttr->AType;
    }
  } else {
    return false;
  }
  const bool reverse = socket.HasOption(TSocket::REVERSE);
  if (!param->AllowsReverse() && reverse) return false;
  if (!param->AllowsReverseList() && reverse && listTrip) return false;
  // A parameter for a single value refuses a chain that passes through a list. It also refuses
  // package access, except into an array attribute with element 0.
  if (!param->AcceptsSeveral() &&
      !(!listTrip && (!ChainHasPackageAccess(socket) || (attr.isArray() && socket.Element == 0))))
    return false;
  // If the value may be unset, reset or set on its way, each of the two cases must be covered
  // separately: either the parameter waives it or the chain's steps carry the matching option.
  // Covering only one of them is not enough.
  if (kind != 2 && !((param->WaivesUnset() || AllStepsCarry(socket, TSocket::UNSET)) &&
                     (param->WaivesReset() || AllStepsCarry(socket, TSocket::RESET))))
    return false;
  if (kind == 1 && !func->ParamAcceptsUnsetSource(socket.INParam)) return false;
  if (kind == 0 && !param->AllowsSetEnd() && !socket.isConstant() && out != nullptr &&
      out->GetDecl() != nullptr && out->GetDecl()->RefusesSetEnd())
    return false;
  // Only a main source has a delivered type to compare; a constant leaves delivered null and would
  // always fail TypesCompatible.
  if (socket.isMain()) {
    funcPnt_->InitFromSocket(&type, &attr, socket);
    if (!TypesCompatible(func->GetParamType(socket.INParam, *funcPnt_), delivered)) return false;
  }
  funcPnt_->InitFromSocket(&type, &attr, socket);
  // Every shape the source can produce must be accepted by the parameter, so a partial overlap is
  // refused.
  if (!FlagsInclude(func->GetParamShapes(socket.INParam, *funcPnt_), shapes)) return false;
  return func->GetParamMode(socket.INParam) != 1 ||
         (socket.isMain() && out != nullptr && out->GetDecl() != nullptr &&
          out->GetDecl()->AllowsMode1());
}

// True when the two sources can never deliver the same value: different elements of an
// array, or chains that part through different attributes, elements or unrelated types.
bool TMetaStructAlteration::SourcesIndependent(TType& type, int32_t ida, int32_t ids1,
                                               int32_t ids2) const {
  if (ids1 == ids2) RaiseError("AIDS1 = AIDS2");
  // Both chains are followed side by side until they part or can no longer be compared. Any doubt
  // gives false, which makes CanSocketBeActive treat the two sources as rivals.
  const TAttr& attr = *type.Attrs()->GetAttr(ida);
  const TSocket* socket1 = attr.Sockets()->GetSocket(ids1);
  const TSocket* socket2 = attr.Sockets()->GetSocket(ids2);
  if (!SocketIsSource(socket1)) RaiseError("not SocketIsSource(Socket1)");
  if (!SocketIsSource(socket2)) RaiseError("not SocketIsSource(Socket2)");
  // Element numbers of 256 and above stand for no particular element.
  if (attr.isArray() && (socket1->Element != socket2->Element || socket1->Element >= 256))
    return true;
  // A constant has no chain along which to part, so on the same element, or without an array, it
  // is taken as possibly overlapping.
  if (socket1->isConstant() || socket2->isConstant()) return false;
  const TSocket* p1 = socket1;
  const TSocket* p2 = socket2;
  // The second chain moves in step with the first: watching the first bounds both.
  TCycleWatch<const TSocket*> watch(p1);
  for (;;) {
    // Only the first pass can get here with no next step, because later passes begin from a
    // transport whose GetS was already found to be set.
    if (p1->GetS == nullptr)
      AlgorithmicError("выход из функции должен быть осуществлен до данной точки"_cp);
    const TSocket* n1 = NextWatched(watch, p1, 0);
    const TSocket* n2 = p2->GetS;
    if (n2 == nullptr || !n1->isTransport() || !n2->isTransport()) return false;
    if (n1->Mst != nullptr && n2->Mst != nullptr && !TType::isRelated(n1->Mst, n2->Mst))
      return true;
    const TSocket* far1 = n1->GetS;
    const TSocket* far2 = n2->GetS;
    if (far1 == nullptr || far2 == nullptr || !isInnerClassRef(far1->SetA) ||
        !isInnerClassRef(far2->SetA))
      return false;
    // Different attributes prove independence only after both steps are known to go through inner
    // class references; for any other attribute the lines above have already answered false.
    if (IDAOf(p1->GetA) != IDAOf(p2->GetA)) return true;
    const int32_t e1 = far1->SetS != nullptr ? far1->SetS->Element : 0;
    const int32_t e2 = far2->SetS != nullptr ? far2->SetS->Element : 0;
    if (e1 != e2) return true;
    p1 = n1;
    p2 = n2;
  }
}

// Making a source passive is always allowed, while activating it must pass CanSocketBeActive. The
// change is then offered to the descendants, each of which is judged by its own functional and its
// own rival sources.
void TMetaStructAlteration::SetSourcePassive(TType& type, int32_t ida, int32_t ids, bool passive,
                                             bool log) {
  const TAttr* attr = AttrOf(type, ida);
  if (SocketSlotIsHole(attr, ids)) return;
  const TSocket* socket = attr->Sockets()->GetSocket(ids);
  if (!SocketIsSource(socket)) {
    if (log) AlterationLog("сокет не является началом источника данных"_cp);
    return;
  }
  // A type already in the wanted state ends the walk, so descendants below it are not visited even
  // if their state differs.
  if ((attr->Sockets()->isPassive(ids) != 0) == passive) return;
  if (passive || CanSocketBeActive(type, ida, ids)) {
    CheckOpen();
    RedefineAttr(type, ida, amrsRedefined)->Sockets()->SetPassive(ids, passive ? 1 : 0);
    // Descendants are called with log off: one that cannot activate the source just keeps it
    // passive, and only the type the caller named reports a refusal.
    for (TType* child : DirectDescendants(type)) SetSourcePassive(*child, ida, ids, passive, false);
  } else if (log) {
    AlterationLog("источник не может быть активирован"_cp);
  }
}

}  // namespace zn
