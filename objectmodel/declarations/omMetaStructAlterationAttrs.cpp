// The modification session: attribute and resource edits and their inheritance.
//
// Every operation keeps the slot tables of a subtree consistent with its ancestors: an
// inherited slot refers to the object of the ancestor it comes from, an own slot (base
// or redefined) owns its object, and a number, once given, means the same attribute (or
// resource) in the whole subtree. Descendants are found afresh at each step.
#include <functional>
#include <memory>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"

namespace zn {

namespace {

std::vector<TType*> DirectDescendants(const TType& type) {
  return TMetaStructAlteration::DirectDescendants(type);
}

// A number beyond the type's slots counts as a hole too, and that test comes first so the table is
// not asked about a slot it lacks. With three slots, number 5 gives true from HasIDA alone.
bool IsHole(const TType& type, int32_t ida) {
  return !type.HasIDA(ida) || type.Attrs()->isHole(ida);
}

// Ownership is read from the state alone. RemoveAttrSlot frees the object of a slot in one of
// these two states, so a slot's state and pointer have to change together.
bool OwnState(uint8_t state) {
  return state == amrsBase || state == amrsRedefined;
}

// Takes a copy of the property values that outlives later edits of the attribute. Callers that
// need the old values for a merge must call it before they change anything.
std::unique_ptr<TAttrProps> PropsOfAttr(const TAttr& attr) {
  auto props = std::make_unique<TAttrProps>();
  props->ReadFrom(attr);
  return props;
}

// Re-points, through inherited slots only, the descendants that share oldAttr to newAttr.
void RepointInherited(const TType& type, int32_t ida, const TAttr* oldAttr, TAttr* newAttr) {
  for (TType* child : DirectDescendants(type)) {
    TAttrs& attrs = *child->Attrs();
    // A child failing one of these tests cuts off its whole branch, since the slots below it refer
    // to that child's object or to another ancestor's. A type reached along two paths is skipped
    // the second time, because its slot no longer holds oldAttr.
    if (!attrs.HasIDA(ida) || attrs.GetState(ida) != amrsInherited || attrs.GetAttr(ida) != oldAttr)
      continue;
    attrs.SetAttr(ida, newAttr);
    RepointInherited(*child, ida, oldAttr, newAttr);
  }
}

void RepointInheritedResource(const TType& type, int32_t id, const TResource* oldResource,
                              TResource* newResource) {
  for (TType* child : DirectDescendants(type)) {
    TResources& resources = *child->Resources();
    // The same cut-off as for attributes: the walk goes on only below a slot that still shares the
    // old resource.
    if (!resources.HasIDF(id) || resources.GetState(id) != rrsInherited ||
        resources.GetResource(id) != oldResource)
      continue;
    resources.SetResource(id, newResource);
    RepointInheritedResource(*child, id, oldResource, newResource);
  }
}

// Whether an incoming functional of the kind is replaced by one of an unrelated class.
bool FuncClassChanges(const TFunctional* current, const TFuncProps& props) {
  // Equal declaration numbers settle the question before any class is looked up, so an unchanged
  // choice of functional never counts as a replacement.
  const int32_t currentNo = GetFuncDeclIndex(current);
  if (currentNo == props.DeclNo) return false;
  const TClassInfo* newClass = props.GetFuncClass();
  // The numbers differ here, so a missing functional or class on either side is treated as a real
  // change.
  if (current == nullptr || newClass == nullptr) return true;
  const TClassInfo& oldClass = current->ClassType();
  // Kinship in either direction is enough: moving to a base class or to a derived class keeps the
  // sources, while two sibling classes count as unrelated.
  return !oldClass.InheritsFrom(*newClass) && !newClass->InheritsFrom(oldClass);
}

}  // namespace

// --- Attribute slots --------------------------------------------------------------------

TAttr* TMetaStructAlteration::RedefineAttr(TType& type, int32_t ida, uint8_t newState) {
  // Turns an inherited slot into one that owns a copy. If A owns the attribute and B and C below
  // it inherit, redefining at B gives B the copy, moves C to that copy and leaves A untouched. A
  // slot that is not inherited is returned as it is, so repeated calls are harmless.
  CheckOpen();
  TAttrs& attrs = *type.Attrs();
  if (attrs.GetState(ida) != amrsInherited) return attrs.GetAttr(ida);
  if (newState != amrsBase && newState != amrsRedefined) CaseOutOfRange("ANewState");
  TAttr* inherited = attrs.GetAttr(ida);
  std::unique_ptr<TAttr> copy = inherited->CopyForRedefinition();
  attrs.SetAttr(ida, copy.get());  // an inherited record frees nothing
  TAttr* own = copy.release();
  // The state changes after the pointer. In the other order the slot would for a moment count as
  // owner of the ancestor's object.
  attrs.SetState(ida, newState);
  RepointInherited(type, ida, inherited, own);
  return own;
}

// Pads the type and its subtree with holes up to count. This keeps the numbers aligned, so that an
// attribute appended next gets the same number in a descendant as in the ancestor. Existing slots
// are not touched, and descendants may already be longer.
void TMetaStructAlteration::EnsureAttrSlots(TType& type, int32_t count) {
  TAttrs& attrs = *type.Attrs();
  while (attrs.Count() < count) attrs.Add(amrsHole, nullptr, 0);
  for (TType* child : DirectDescendants(type)) EnsureAttrSlots(*child, count);
}

// The display order is the slot's IDV: a stored attribute without one gets the next.
void TMetaStructAlteration::AssignAttrOrder(TType& type, int32_t ida) {
  // Acts only on a filled slot and only while automatic ordering is on. An order already given is
  // kept, because a nonzero IDV returns below.
  if (!AutoOrderAttrs || IsHole(type, ida)) return;
  TAttrs& attrs = *type.Attrs();
  if (attrs.GetIDV(ida) != 0 || attrs.GetAttr(ida)->Store != sf_std) return;
  // The next order is one above the largest in this type, not the first free one: with orders 1, 5
  // and 0 the slot holding 0 gets 6. Gaps are not filled.
  uint16_t largest = 0;
  for (int32_t i = 1; i <= attrs.Count(); ++i) largest = std::max(largest, attrs.GetIDV(i));
  attrs.SetIDV(ida, static_cast<uint16_t>(largest + 1));
}

// The order belongs to the slot and not to the attribute object, so types sharing one attribute
// can show it in different places. It must therefore be copied type by type, and while the old
// slot is still filled: a hole at fromIDA ends the walk for that branch.
void TMetaStructAlteration::CopyAttrOrder(TType& type, int32_t fromIDA, int32_t toIDA) {
  CheckOpen();
  if (IsHole(type, fromIDA)) return;
  TAttrs& attrs = *type.Attrs();
  if (attrs.HasIDA(toIDA)) attrs.SetIDV(toIDA, attrs.GetIDV(fromIDA));
  for (TType* child : DirectDescendants(type)) CopyAttrOrder(*child, fromIDA, toIDA);
}

// The moved attribute takes over the registry number of the one it replaces. Only an
// own attribute at the target can: a descendant that still inherits the target keeps
// its copy's number on the copy, which clears its registry slot when it is freed.
void TMetaStructAlteration::MoveAttrPlacement(TType& type, int32_t fromIDA, int32_t toIDA) {
  CheckOpen();
  if (IsHole(type, fromIDA)) return;
  TAttrs& attrs = *type.Attrs();
  if (OwnState(attrs.GetState(fromIDA)) && attrs.HasIDA(toIDA) && OwnState(attrs.GetState(toIDA))) {
    TAttr& from = *attrs.GetAttr(fromIDA);
    TAttr* to = attrs.GetAttr(toIDA);
    // A zero UID means there is no registry number to hand over. The other tests keep an attribute
    // from being registered over itself or over nothing.
    if (from.UID != 0 && to != nullptr && to != &from) {
      Decl().RegisterEntity(to, from.UID);
      // Cleared once the number has passed on. ReplaceAttrRefs returns early on a zero UID, so the
      // later removal of the old attribute leaves the new registry entry alone.
      from.UID = 0;
    }
  }
  // The walk goes on even when this type had nothing to hand over, since a descendant further down
  // may hold own copies under both numbers.
  for (TType* child : DirectDescendants(type)) MoveAttrPlacement(*child, fromIDA, toIDA);
}

void TMetaStructAlteration::RemoveAttrSlot(TType& type, int32_t ida) {
  TAttrs& attrs = *type.Attrs();
  // A type without the slot ends the walk in its branch. Otherwise the number is emptied
  // throughout the subtree, including own copies made by descendants.
  if (!attrs.HasIDA(ida)) return;
  TAttrsRecord record;
  attrs.MakeHole(ida, record);
  // Only a base or redefined slot hands its object over for freeing; an inherited one merely
  // pointed at the object of an ancestor.
  std::unique_ptr<TAttr> owned(OwnState(record.State) ? record.Attr : nullptr);
  for (TType* child : DirectDescendants(type)) RemoveAttrSlot(*child, ida);
  // References go after the slots of the subtree are emptied and before the object is freed on
  // return. ReplaceAttrRefs raises an error if it still finds the attribute in a slot that is not
  // inherited.
  if (owned) ReplaceAttrRefs(owned.get(), nullptr);
}

// Deleted types and attributes are searched as well: they stay in the declaration and
// are saved with it, so none may keep a reference to an attribute that is freed.
void TMetaStructAlteration::ReplaceAttrRefs(TAttr* oldAttr, TAttr* newAttr) {
  // Null must not reach the search below: it would match each empty reference and each hole, and
  // fill them with newAttr.
  if (oldAttr == nullptr) {
    AlterationLog("not assigned(AFrom) ... ошибка или нет пока не ясно"_cp);
    return;
  }
  TDeclaration& declaration = Decl();
  TTypes& types = declaration.Types();
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    TType& type = *types.GetType(idt);
    if (type.NameAttr == oldAttr) type.NameAttr = newAttr;
    if (type.PrimaryAttr == oldAttr) type.PrimaryAttr = newAttr;
    TAttrs& attrs = *type.Attrs();
    for (int32_t ida = 1; ida <= attrs.Count(); ++ida) {
      TAttr* attr = attrs.GetAttr(ida);
      if (attr == nullptr) continue;
      TSockets& sockets = *attr->Sockets();
      for (int32_t ids = 1; ids <= sockets.Count(); ++ids) {
        TSocket* socket = sockets.GetSocket(ids);
        if (socket == nullptr) continue;
        // A step to an attribute that goes takes its socket along: the socket goes too.
        struct {
          TAttr** Attr;
          TSocket** Socket;
        } const steps[] = {{&socket->GetA, &socket->GetS},
                           {&socket->SetA, &socket->SetS},
                           {&socket->GetCtxA, &socket->GetCtxS},
                           {&socket->GetCtxA2, &socket->GetCtxS2}};
        for (const auto& step : steps) {
          if (*step.Attr != oldAttr) continue;
          RedefineAttr(type, ida, amrsRedefined);
          *step.Attr = newAttr;
          if (newAttr == nullptr) *step.Socket = nullptr;
        }
      }
    }
  }
  // A second pass over the slot tables themselves. The owner's slot must already have been emptied
  // by the caller, so what still refers to the attribute can only be an inherited slot; any other
  // state raises an error.
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    TAttrs& attrs = *types.GetType(idt)->Attrs();
    for (int32_t ida = 1; ida <= attrs.Count(); ++ida) {
      if (attrs.GetAttr(ida) != oldAttr) continue;
      if (attrs.GetState(ida) != amrsInherited) RaiseError("Ожидался унаследованный атрибут"_cp);
      attrs.SetAttr(ida, newAttr);
      // An inherited slot without an object would break the tables, so it becomes a hole and its
      // number stays taken.
      if (newAttr == nullptr) attrs.SetState(ida, amrsHole);
    }
  }
  // The registry: the new attribute answers for the old one's number, and no slot keeps
  // an attribute that is about to go. The new one's former number, if any, is given up.
  const int32_t uid = oldAttr->UID;
  if (uid == 0) return;
  TDeclList& registry = declaration.UIDRegistry();
  if (newAttr == nullptr) {
    // The entry is cleared only while it still names the old attribute; the number may have passed
    // to another object in the meantime.
    if (registry.Entity(uid) == oldAttr) declaration.SetEntity(uid, nullptr);
    return;
  }
  if (newAttr->UID != uid) {
    if (newAttr->UID > 0 && registry.Entity(newAttr->UID) == newAttr)
      declaration.SetEntity(newAttr->UID, nullptr);
    declaration.RegisterEntity(newAttr, uid);
  } else {
    // The replacement already carries this number, as a clone does, so only the registry's pointer
    // has to change.
    declaration.SetEntity(uid, newAttr);
  }
}

bool TMetaStructAlteration::AttrEqualsInherited(const TAttr& own, const TAttr& inherited) const {
  // Decides whether a descendant's own copy can be dropped in favour of the inherited attribute.
  // Properties are compared first, then sockets number by number, and a difference in either keeps
  // the copy.
  if (PropsOfAttr(own)->Changed(inherited)) return false;
  const TSockets& a = *own.Sockets();
  const TSockets& b = *inherited.Sockets();
  if (a.Count() != b.Count()) return false;
  for (int32_t ids = 1; ids <= a.Count(); ++ids) {
    // A socket declared by the copy itself would be lost with it, so it alone makes the two
    // unequal.
    if (a.GetState(ids) == srsBase) return false;
    // The copy must add nothing: a hole has to face a hole, and a filled socket has to be plainly
    // inherited. A socket redefined in the copy therefore counts as a difference even if its
    // contents match.
    switch (b.GetState(ids)) {
      case srsHole:
        if (a.GetState(ids) != srsHole) return false;
        break;
      case srsBase:
      case srsInherited:
        if (a.GetState(ids) != srsInherited) return false;
        break;
      default:
        CaseOutOfRange("A2.Sockets.State[IDS]");
    }
  }
  return true;
}

// --- Attributes -------------------------------------------------------------------------

void TMetaStructAlteration::AddAttr(int32_t idt, const TAttrProps& props,
                                    std::unique_ptr<TAttrAddr>* addr, int32_t ida) {
  CheckOpen();
  TDeclaration& declaration = Decl();
  TType& type = *declaration.GetType(idt);
  // Pads only up to the slot before the wanted one, so that the append below lands exactly on it.
  // For number 5 in a type with two slots, 3 and 4 become holes and Add returns 5. If slot 5
  // exists as a hole, it is filled instead.
  if (ida > 0) EnsureAttrSlots(type, ida - 1);
  TAttrs& attrs = *type.Attrs();
  if (ida > 0 && attrs.HasIDA(ida) && !attrs.isHole(ida)) RaiseError("ошибка алгоритма"_cp);
  auto attr = std::make_unique<TAttr>(&declaration);
  // The properties are applied before the attribute enters the table, so if this raises, the
  // attribute is freed and no slot refers to it.
  props.ApplyTo(declaration, *attr);
  int32_t n = ida;
  if (ida > 0 && attrs.HasIDA(ida)) {
    attrs.SetAttr(ida, attr.get());
    attrs.SetState(ida, amrsBase);
  } else {
    n = attrs.Add(amrsBase, attr.get(), 0);
    if (ida != 0 && n != ida) {
      TAttrsRecord record;
      attrs.MakeHole(n, record);  // the attribute stays with attr and is freed
      RaiseError("ошибка алгоритма"_cp);
    }
  }
  // From here the slot owns the attribute. Releasing it earlier would leak it on the error path
  // above.
  TAttr& added = *attr.release();
  StampCID(added);
  AssignAttrOrder(type, n);
  // No old values are passed, because a new attribute has none. A descendant that already uses the
  // number for an attribute of its own is settled in PropagateAttr.
  for (TType* child : DirectDescendants(type)) PropagateAttr(n, type, *child, nullptr, false);
  if (addr != nullptr) *addr = std::make_unique<TAttrAddr>(idt, n);
}

void TMetaStructAlteration::ChangeAttr(int32_t idt, int32_t ida, const TAttrProps& props) {
  CheckOpen();
  TDeclaration& declaration = Decl();
  TType& type = *declaration.GetType(idt);
  if (type.Attrs()->isHole(ida)) RaiseError("нормо-дырка не ожидалась."_cp);
  // Tested before the redefinition, so an edit that changes nothing does not leave the type with a
  // copy of its own, cut off from later changes above.
  if (!props.Changed(*type.Attrs()->GetAttr(ida))) return;
  TAttr& attr = *RedefineAttr(type, ida, amrsRedefined);
  // A source feeding a functional that is replaced by an unrelated one cannot stay
  // active: its parameter means something else now.
  for (uint8_t kind : {ifkInit, ifkCalculate, ifkLimit}) {
    const TFuncProps* funcProps = TAttrProps::FuncDeclOfKind(props, kind);
    // Has to run before the new properties are applied, while the attribute still holds the
    // functional that is about to be replaced.
    if (!FuncClassChanges(attr.GetInFunc(kind), *funcProps)) continue;
    int32_t ids = 0;
    while (attr.NextSocketIDS(ids, 1)) {
      const TSocket* socket = attr.Sockets()->GetSocket(ids);
      if (SocketIsSource(socket) && socket->InFuncKind == kind)
        SetSourcePassive(type, ida, ids, true, false);
    }
  }
  TAttr& own = *type.Attrs()->GetAttr(ida);
  // Saved just before the overwrite. Descendants compare their values with these to tell a value
  // they merely followed from one they set themselves.
  std::unique_ptr<TAttrProps> old = PropsOfAttr(own);
  props.ApplyTo(declaration, own);
  AssignAttrOrder(type, ida);
  for (TType* child : DirectDescendants(type)) PropagateAttr(ida, type, *child, old.get(), false);
}

void TMetaStructAlteration::MoveAttr(TType& type, int32_t fromIDA, int32_t toIDA) {
  TAttrs& attrs = *type.Attrs();
  if (!attrs.HasIDA(fromIDA)) RaiseError("нет атрибута."_cp);
  if (attrs.isHole(fromIDA)) RaiseError("нормо-дырка не ожидалась."_cp);
  if (attrs.GetState(fromIDA) != amrsBase)
    RaiseError("Перемещать можно только базовый атрибуты."_cp);
  // The new number lies beyond the type's slots: the moved attribute is appended there.
  if (toIDA <= attrs.Count()) RaiseError("ошибка в алгоритме"_cp);
  EnsureAttrSlots(type, toIDA - 1);
  const TAttrsRecord from = attrs.GetRecord(fromIDA);
  // The clone keeps the UID: it is the same attribute under its new number.
  std::unique_ptr<TAttr> clone = from.Attr->CloneAsAttr();
  // The record keeps its origin and display order. In a type with four slots and target 7, the
  // call above makes 5 and 6 holes and this append must return 7.
  const int32_t n = attrs.AddRecord({amrsBase, clone.get(), from.Origin, from.IDV});
  TAttr* moved = clone.release();
  if (n != toIDA) RaiseError("ошибка в алгоритме"_cp);
  std::unique_ptr<TAttrProps> old = PropsOfAttr(*from.Attr);
  // Descendants receive the new number first, so the steps that follow can carry sockets, order
  // and registry numbers from one slot to the other while both are filled.
  for (TType* child : DirectDescendants(type)) PropagateAttr(toIDA, type, *child, old.get(), false);
  MoveAttrSockets(type, fromIDA, toIDA);
  CopyAttrOrder(type, fromIDA, toIDA);
  MoveAttrPlacement(type, fromIDA, toIDA);
  TAttrsRecord taken;
  attrs.MakeHole(fromIDA, taken);
  // Holds the old object until the end of the method: inherited slots and references still point
  // at it until the two calls below have finished.
  std::unique_ptr<TAttr> former(taken.Attr);
  // The type's own slot is already a hole, so this call matters for the descendants: it empties
  // the number there and frees their own copies.
  RemoveAttrSlot(type, fromIDA);
  ReplaceAttrRefs(former.get(), moved);
}

// Carries an attribute one level down and then recurses. A slot that inherits from more than one
// ancestor is first given its own copy, with newAncestor adding one to the count. The merge then
// decides which properties follow the base.
void TMetaStructAlteration::PropagateAttr(int32_t ida, TType& base, TType& descendant,
                                          const TAttrProps* old, bool newAncestor) {
  if (IsHole(base, ida)) return;
  TAttrs& attrs = *descendant.Attrs();
  std::unique_ptr<TAttrProps> snapshot;
  // Taken before the merge can alter the slot, since the next level down must compare with what
  // this descendant held until now. A hole leaves it null, and MergeAttr then falls back on the
  // base's values.
  if (!IsHole(descendant, ida)) snapshot = PropsOfAttr(*attrs.GetAttr(ida));
  // A slot fed by two ancestors gets its own copy.
  if (attrs.HasIDA(ida) && attrs.GetState(ida) == amrsInherited &&
      descendant.CountAncestorsWithAttr(ida) + (newAncestor ? 1 : 0) > 1)
    RedefineAttr(descendant, ida, amrsRedefined);
  bool changed = false;
  MergeAttr(base, descendant, changed, old, ida, ida);
  if (attrs.GetState(ida) == amrsBase) {
    // The descendant declared an attribute of its own under the same number.
    TAttr* inherited = base.Attrs()->GetAttr(ida);
    TAttr* own = attrs.GetAttr(ida);
    // An equal attribute is given up and the slot inherits. A different one stays but becomes
    // redefined, so from now on it counts as a variant of the ancestor's attribute.
    if (AttrEqualsInherited(*own, *inherited)) {
      TAttrsRecord record;
      attrs.MakeHole(ida, record);
      std::unique_ptr<TAttr> freed(own);
      // The slot is already a hole at this point, so the replacement finds no owner still holding
      // the attribute. Deeper slots that shared it move to the inherited one before it is freed.
      ReplaceAttrRefs(own, inherited);
      attrs.SetAttr(ida, inherited);
      attrs.SetState(ida, amrsInherited);
      attrs.SetIDV(ida, record.IDV);
    } else {
      attrs.SetState(ida, amrsRedefined);
    }
  }
  AssignAttrOrder(descendant, ida);
  // An own copy that did not change shields its subtree.
  if (!changed && attrs.GetState(ida) == amrsRedefined) return;
  // Reached also when the slot shares the base's object and nothing was copied, because own copies
  // may lie deeper and still have to be merged.
  for (TType* child : DirectDescendants(descendant))
    PropagateAttr(ida, descendant, *child, snapshot.get(), false);
}

void TMetaStructAlteration::MergeAttr(TType& base, TType& descendant, bool& changed,
                                      const TAttrProps* old, int32_t idaDescendant,
                                      int32_t idaBase) {
  int32_t modeIndex = 1;
  // Picks which of the two modes of each property applies: 0 when the descendant's slot comes from
  // this very base, 1 otherwise, including a merge between two attributes of the same type.
  if (&descendant != &base && descendant.HasIDA(idaDescendant) &&
      descendant.InheritedFrom(idaDescendant) == base.IDT)
    modeIndex = 0;
  std::unique_ptr<TAttrProps> own;
  // Without old values the base's current ones stand in. A property that matches them as a rule
  // matches the base already, so in effect only the properties copied unconditionally still
  // change.
  if (old == nullptr) {
    own = PropsOfAttr(*base.Attrs()->GetAttr(idaBase));
    old = own.get();
  }
  MergeAttrProps(base, descendant, changed, modeIndex, old, idaDescendant, idaBase);
}

void TMetaStructAlteration::MergeAttrProps(TType& base, TType& descendant, bool& changed,
                                           int32_t modeIndex, const TAttrProps* old,
                                           int32_t idaDescendant, int32_t idaBase) {
  changed = false;
  TAttr& b = *base.Attrs()->GetAttr(idaBase);
  TAttrs& attrs = *descendant.Attrs();
  const int32_t ida = idaDescendant;
  // A missing slot or a hole simply starts to inherit, with no property compared. Both count as a
  // change, so the caller goes on to the levels below.
  if (!attrs.HasIDA(ida)) {
    EnsureAttrSlots(descendant, ida - 1);
    attrs.Add(amrsInherited, &b, base.IDT);
    changed = true;
    return;
  }
  if (attrs.isHole(ida)) {
    attrs.SetAttr(ida, &b);
    attrs.SetState(ida, amrsInherited);
    changed = true;
    return;
  }
  // The descendant shares the base's object, so an edit made there is already visible here.
  if (attrs.GetAttr(ida) == &b) return;
  if (old == nullptr) AlgorithmicError("MergeAttrProps: not assigned(AOld)");
  const TMetaAttribute& meta = propMan_->MetaAttribute();
  // One property: copied (into the descendant's own copy) when its mode allows and the
  // values differ.
  auto merge = [&](const TMetaProp* prop, const std::function<bool(const TAttr&)>& equalsOld,
                   const std::function<bool(const TAttr&)>& equalsBase,
                   const std::function<void(TAttr&)>& copy) {
    // Mode 1 copies whenever the values differ; mode 3 copies only while the descendant still has
    // the old value; other modes copy nothing. If a name goes from A to B in the base, then under
    // mode 3 a descendant with A gets B, and one with C keeps C.
    const uint8_t mode = prop->GetMode(modeIndex);
    const TAttr& d = *attrs.GetAttr(ida);
    if (!(mode == 1 || (mode == 3 && equalsOld(d))) || equalsBase(d)) return;
    // The first real difference turns an inherited slot into an own copy, so the shared object is
    // never written to. Later properties read the slot again and work on that copy.
    copy(*RedefineAttr(descendant, ida, amrsRedefined));
    changed = true;
  };
  auto option = [&](const TMetaProp* prop, int32_t bit, bool oldValue) {
    merge(
        prop, [&](const TAttr& d) { return d.HasOption(bit) == oldValue; },
        [&](const TAttr& d) { return d.HasOption(bit) == b.HasOption(bit); },
        [&](TAttr& d) { d.SetOption(bit, b.HasOption(bit)); });
  };
  // Functionals are compared by declaration number only: with equal numbers the descendant keeps
  // its own instance, whatever else differs. On a change it gets a clone, so the two attributes
  // never own the same functional.
  auto func = [&](const TMetaProp* prop, uint8_t kind, const TFuncProps& oldFunc,
                  void (TAttr::*set)(std::unique_ptr<TFunctional>)) {
    merge(
        prop, [&](const TAttr& d) { return GetFuncDeclIndex(d.GetInFunc(kind)) == oldFunc.DeclNo; },
        [&](const TAttr& d) {
          return GetFuncDeclIndex(d.GetInFunc(kind)) == GetFuncDeclIndex(b.GetInFunc(kind));
        },
        [&](TAttr& d) { (d.*set)(CloneFunctional(b.GetInFunc(kind))); });
  };
  // Types are compared by number, since the saved properties hold a type address where the
  // attribute holds the type itself.
  const int32_t oldAType = TTypeAddr::GetIDTOf(old->AType.get());
  const int32_t oldKeyType = TTypeAddr::GetIDTOf(old->KeyType.get());

  merge(
      meta.Name, [&](const TAttr& d) { return d.Name == old->Name; },
      [&](const TAttr& d) { return d.Name == b.Name; }, [&](TAttr& d) { d.Name = b.Name; });
  merge(
      meta.Physic, [&](const TAttr& d) { return d.Physic == old->Physic; },
      [&](const TAttr& d) { return d.Physic == b.Physic; }, [&](TAttr& d) { d.Physic = b.Physic; });
  merge(
      meta.AType, [&](const TAttr& d) { return IDTOf(d.AType) == oldAType; },
      [&](const TAttr& d) { return IDTOf(d.AType) == IDTOf(b.AType); },
      [&](TAttr& d) { d.SetAType(b.AType); });
  merge(
      meta.Exactness,
      [&](const TAttr& d) { return d.Exactness == static_cast<uint16_t>(old->Exactness); },
      [&](const TAttr& d) { return d.Exactness == b.Exactness; },
      [&](TAttr& d) { d.Exactness = b.Exactness; });
  option(meta.isDynamic, TAttr::isDynamic, old->isDynamic);
  option(meta.isAutoFill, TAttr::isAutoFill, old->isAutoFill);
  option(meta.isLateFill, TAttr::isLateFill, old->isLateFill);
  func(meta.InitFunc, ifkInit, *old->InitFunc, &TAttr::SetInitFunc);
  func(meta.CalcFunc, ifkCalculate, *old->CalcFunc, &TAttr::SetCalcFunc);
  func(meta.LimitFunc, ifkLimit, *old->LimitFunc, &TAttr::SetLimitFunc);
  merge(
      meta.ElementCount, [&](const TAttr& d) { return d.ElementCount == old->ElementCount; },
      [&](const TAttr& d) { return d.ElementCount == b.ElementCount; },
      [&](TAttr& d) { d.ElementCount = b.ElementCount; });
  merge(
      meta.ElementNames, [&](const TAttr& d) { return d.ElementNames.Text() == old->ElementNames; },
      [&](const TAttr& d) { return d.ElementNames.Text() == b.ElementNames.Text(); },
      [&](TAttr& d) { d.ElementNames.SetText(b.ElementNames.Text()); });
  merge(
      meta.KeyType, [&](const TAttr& d) { return IDTOf(d.KeyType) == oldKeyType; },
      [&](const TAttr& d) { return IDTOf(d.KeyType) == IDTOf(b.KeyType); },
      [&](TAttr& d) { d.KeyType = b.KeyType; });
  merge(
      meta.KeyComplex, [&](const TAttr& d) { return d.KeyComplex == old->KeyComplex; },
      [&](const TAttr& d) { return d.KeyComplex == b.KeyComplex; },
      [&](TAttr& d) { d.KeyComplex = b.KeyComplex; });
  merge(
      meta.KeyEtn, [&](const TAttr& d) { return d.KeyEtn == static_cast<uint16_t>(old->KeyEtn); },
      [&](const TAttr& d) { return d.KeyEtn == b.KeyEtn; }, [&](TAttr& d) { d.KeyEtn = b.KeyEtn; });
  option(meta.KeyUnique, TAttr::KeyUnique, old->KeyUnique);
  merge(
      meta.X1, [&](const TAttr& d) { return d.RefDescr == old->X1; },
      [&](const TAttr& d) { return d.RefDescr == b.RefDescr; },
      [&](TAttr& d) { d.RefDescr = b.RefDescr; });
  merge(
      meta.VTL_LEGAL, [&](const TAttr& d) { return old->VTL_LEGAL->SameAs(d.VTL_LEGAL); },
      [&](const TAttr& d) { return d.VTL_LEGAL.SameSet(b.VTL_LEGAL); },
      [&](TAttr& d) { d.VTL_LEGAL.Assign(b.VTL_LEGAL); });
  merge(
      meta.VTL_TABOO, [&](const TAttr& d) { return old->VTL_TABOO->SameAs(d.VTL_TABOO); },
      [&](const TAttr& d) { return d.VTL_TABOO.SameSet(b.VTL_TABOO); },
      [&](TAttr& d) { d.VTL_TABOO.Assign(b.VTL_TABOO); });
  merge(
      meta.DelTrigger, [&](const TAttr& d) { return d.DelTrigger == old->DelTrigger; },
      [&](const TAttr& d) { return d.DelTrigger == b.DelTrigger; },
      [&](TAttr& d) { d.DelTrigger = b.DelTrigger; });
  merge(
      meta.RstrDelTrgr, [&](const TAttr& d) { return d.RstrDelTrgr == old->RstrDelTrgr; },
      [&](const TAttr& d) { return d.RstrDelTrgr == b.RstrDelTrgr; },
      [&](TAttr& d) { d.RstrDelTrgr = b.RstrDelTrgr; });
  merge(
      meta.RstrLackTrgr, [&](const TAttr& d) { return d.RstrLackTrgr == old->RstrLackTrgr; },
      [&](const TAttr& d) { return d.RstrLackTrgr == b.RstrLackTrgr; },
      [&](TAttr& d) { d.RstrLackTrgr = b.RstrLackTrgr; });
  merge(
      meta.IOMask, [&](const TAttr& d) { return d.IOMask == old->IOMask; },
      [&](const TAttr& d) { return d.IOMask == b.IOMask; }, [&](TAttr& d) { d.IOMask = b.IOMask; });
  merge(
      meta.Store, [&](const TAttr& d) { return d.Store == old->Store; },
      [&](const TAttr& d) { return d.Store == b.Store; }, [&](TAttr& d) { d.Store = b.Store; });
  merge(
      meta.EVisibility, [&](const TAttr& d) { return d.EVisibility == old->EVisibility; },
      [&](const TAttr& d) { return d.EVisibility == b.EVisibility; },
      [&](TAttr& d) { d.EVisibility = b.EVisibility; });
  option(meta.isObjHEntry, TAttr::isObjHEntry, old->isObjHEntry);
  merge(
      meta.isHidden, [&](const TAttr& d) { return d.isHidden == old->isHidden; },
      [&](const TAttr& d) { return d.isHidden == b.isHidden; },
      [&](TAttr& d) { d.isHidden = b.isHidden; });
  merge(
      meta.GUID, [&](const TAttr& d) { return d.GUID == old->GUID; },
      [&](const TAttr& d) { return d.GUID == b.GUID; },
      [&](TAttr& d) { d.GUID = b.GUID.substr(0, 38); });
}

void TMetaStructAlteration::DetachAncestorAttr(TType& type, TType& ancestor, int32_t ida) {
  // Must run while the ancestor is still linked, because both this test and the count of ancestors
  // below include it.
  if (!type.IsAttrInheritedFrom(ida, ancestor.IDT)) return;
  TAttrs& attrs = *type.Attrs();
  // The slot may refer to the departing ancestor's object, so the type takes a copy before its
  // sockets are detached one by one.
  if (attrs.GetState(ida) == amrsInherited) RedefineAttr(type, ida, amrsRedefined);
  const int32_t count = attrs.GetAttr(ida)->SocketCount();
  for (int32_t ids = 1; ids <= count; ++ids) DetachInheritedSocket(type, ancestor, ida, ids);
  // A count of one means the departing ancestor was the only source. With another one left, the
  // attribute stays redefined and goes on following that one.
  if (type.CountAncestorsWithAttr(ida) == 1) {
    // The copy becomes the type's own attribute.
    if (attrs.GetState(ida) != amrsRedefined) RaiseError("Ошибочное состояние атрибута"_cp);
    attrs.SetState(ida, amrsBase);
  }
}

// Mask bits: 0x40 refuses every value; 0x20 a single value, 0x10 a list; 0x04 an
// interval, 0x08 a plain value.
bool TMetaStructAlteration::PhysicsFitsMask(uint8_t physics, uint8_t mask) {
  if ((mask & 0x40) != 0) return false;
  uint8_t required = 0;
  switch (PhysicsListKind(physics)) {
    case 0:
      required = 0x20;
      break;
    case 1:
    case 2:
      required = 0x10;
      break;
    default:
      CaseOutOfRange("Phys_Get_Element(AValPhys)");
  }
  // Each value needs one bit from each pair. A single plain value needs 0x20 and 0x08, together
  // 0x28: mask 0x2C accepts it, while 0x24 refuses it because 0x08 is missing.
  required |= PhysicsFourth(physics) ? 0x04 : 0x08;
  return (mask & required) == required;
}

// --- Resources --------------------------------------------------------------------------

void TMetaStructAlteration::EnsureResourceSlots(TType& type, int32_t count) {
  TResources& resources = *type.Resources();
  while (resources.Count() < count) resources.Add(rrsHole, nullptr);
  for (TType* child : DirectDescendants(type)) EnsureResourceSlots(*child, count);
}

TResource* TMetaStructAlteration::RedefineResource(TType& type, int32_t id) {
  CheckOpen();
  TResources& resources = *type.Resources();
  // Holes and own resources come back as they are, so a caller can get null here. Unlike
  // attributes, a copied resource has only one possible state, redefined.
  if (resources.GetState(id) != rrsInherited) return resources.GetResource(id);
  TResource* inherited = resources.GetResource(id);
  std::unique_ptr<TResource> copy = inherited->CopyForRedefinition();
  resources.SetResource(id, copy.get());
  TResource* own = copy.release();
  resources.SetState(id, rrsRedefined);
  RepointInheritedResource(type, id, inherited, own);
  return own;
}

void TMetaStructAlteration::PropagateResource(int32_t id, TType& base, TType& descendant) {
  TResources& baseResources = *base.Resources();
  if (!baseResources.HasIDF(id) || baseResources.GetState(id) == rrsHole) return;
  TResources& resources = *descendant.Resources();
  if (resources.HasIDF(id) && resources.GetState(id) == rrsInherited &&
      descendant.CountResourceSources(id) > 1)
    RedefineResource(descendant, id);
  bool changed = false;
  InheritResource(base, descendant, changed, id);
  // Attributes settle a clash of numbers by comparing the two; for resources an own base resource
  // under an inherited number is an error.
  if (resources.GetState(id) == rrsBase) RaiseError("недопустимая ситуация для ресурсов"_cp);
  // An untouched own copy stops the walk, as the slots below inherit from it and not from the
  // base.
  if (!changed && resources.GetState(id) == rrsRedefined) return;
  for (TType* child : DirectDescendants(descendant)) PropagateResource(id, descendant, *child);
}

// A descendant's own copy of the resource is kept: it shields its subtree as a
// redefined attribute does. An inherited slot that refers to another object than the
// base's while the base is its first source is re-pointed.
void TMetaStructAlteration::InheritResource(TType& base, TType& descendant, bool& changed,
                                            int32_t id) {
  changed = false;
  TResources& resources = *descendant.Resources();
  TResource* own = base.Resources()->GetResource(id);
  // With several ancestors offering the number, only the first source may fill the slot; a call
  // for another one leaves it alone and reports no change.
  if (resources.HasIDF(id) && descendant.ResourceSource(id) != &base) return;
  if (!resources.HasIDF(id)) {
    EnsureResourceSlots(descendant, id - 1);
    resources.Add(rrsInherited, own);
    changed = true;
    return;
  }
  if (resources.GetResource(id) == own) return;
  if (resources.GetState(id) == rrsInherited) {
    resources.SetResource(id, own);
    changed = true;
  }
}

void TMetaStructAlteration::MoveResource(TType& type, int32_t fromID, int32_t toID) {
  CheckOpen();
  TResources& resources = *type.Resources();
  // The type does not have the resource, but descendants may, so the move is tried separately in
  // each branch.
  if (!resources.HasIDF(fromID) || resources.GetState(fromID) == rrsHole) {
    for (TType* child : DirectDescendants(type)) MoveResource(*child, fromID, toID);
    return;
  }
  EnsureResourceSlots(type, toID - 1);
  if (resources.HasIDF(toID)) RaiseError("недопустимая ситуация для ресурсов"_cp);
  TResourcesRecord record;
  resources.MakeHole(fromID, record);
  // The record moves as a whole, so the resource keeps its state and the same object passes to the
  // new slot without being copied. With four slots and target 6, slot 5 becomes a hole and this
  // must return 6.
  const int32_t n = resources.AddRecord(record);
  if (n != toID) RaiseError("ошибка в алгоритме"_cp);
  // Gives descendants an inherited slot at the new number before the old ones are emptied; the
  // step below relies on finding it there.
  for (TType* child : DirectDescendants(type)) PropagateResource(toID, type, *child);
  // The old number empties in the subtree. A descendant's own copy moves with the
  // resource to the new number, where the slots that inherit through it now find it.
  std::function<void(TType&)> carry = [&](TType& parent) {
    for (TType* child : DirectDescendants(parent)) {
      std::unique_ptr<TResource> gone;  // freed after the slots below let go of it
      TResources& own = *child->Resources();
      if (!own.HasIDF(fromID)) {
        carry(*child);
        continue;
      }
      const uint8_t state = own.GetState(fromID);
      // Its subtree is skipped as well, since the number means that other resource there.
      if (state == rrsBase) continue;  // a resource of the descendant's own, not this one
      TResourcesRecord taken;
      // For an inherited slot this is enough: the object belongs to an ancestor, so nothing is
      // freed.
      own.MakeHole(fromID, taken);
      if (state == rrsRedefined && taken.Resource != nullptr && own.HasIDF(toID)) {
        TResource* previous = own.GetResource(toID);
        const uint8_t previousState = own.GetState(toID);
        if (previousState == rrsRedefined || previousState == rrsBase) {
          gone.reset(taken.Resource);  // the slot has its own already; cannot happen here
        } else {
          own.SetResource(toID, taken.Resource);
          own.SetState(toID, rrsRedefined);
          // Slots further down took the ancestor's resource when the new number was propagated.
          // They are moved to this copy, and a deeper copy takes its own branch over when the walk
          // reaches it.
          RepointInheritedResource(*child, toID, previous, taken.Resource);
        }
      } else if (state == rrsRedefined) {
        gone.reset(taken.Resource);
      }
      carry(*child);
    }
  };
  carry(type);
}

void TMetaStructAlteration::HoleResource(TType& type, int32_t id) {
  // The descendants first: their inherited slots may refer to the resource freed here.
  TResources& resources = *type.Resources();
  TResourcesRecord record;
  if (resources.HasIDF(id)) resources.MakeHole(id, record);
  // An inherited record frees nothing here. Any other hands its resource over, and it lives until
  // the method returns, after the descendants have let go of it.
  std::unique_ptr<TResource> owned(record.State != rrsInherited ? record.Resource : nullptr);
  // No state is checked on the way down: a descendant's redefined copy is removed and freed too,
  // and so is a resource of its own under this number.
  for (TType* child : DirectDescendants(type)) HoleResource(*child, id);
}

}  // namespace zn
