// The type operations of the meta constructor: creating types with the attributes and
// relations a new class gets, adding and removing ancestors (with the slot numbers of
// inherited attributes and resources kept unique in every hierarchy), GUIDs, class-name
// attributes, settings classes and the designer's permission tests.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaConstructorSlots.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/omVirtualSources.h"

namespace zn {

namespace {

// These IDTs are row positions, counted from 1, in the table of standard types: the 16th row is
// the model entity, rows 29 to 31 are the three classes. Inserting or reordering rows there shifts
// what the constants mean.
constexpr int32_t kModelEntityIDT = 16;
constexpr int32_t kClassRootIDT = 29;
constexpr int32_t kSuperClassIDT = 30;
constexpr int32_t kStandardClassIDT = 31;
// The attribute by which an object refers to itself. The number holds because CreateAutomaticAttrs
// adds it third to the class root.
constexpr int32_t kSelfIDA = 3;
// The super-object reference of the classes under the standard class.
constexpr int32_t kSuperObjectIDA = 4;

using metaslots::CollectSubtree;

bool LiveSlot(const TType* type, int32_t ida) {
  return metaslots::LiveAttr(type, ida) != nullptr;
}

// Returns the address of a reference, so callers use the result without a nil test.
TType* RequireType(TMetaConstructor& mc, int32_t idt) {
  return &metaslots::RequireType(mc, idt);
}


// HasIDF comes first because GetState is asked only about a slot the type has; a hole is a slot
// without a resource.
bool LiveResource(const TType* type, int32_t idf) {
  return type != nullptr && type->HasIDF(idf) && type->Resources()->GetState(idf) != rrsHole;
}

// The type or one of its descendants has a live slot IDA.
bool HasLiveSlotDeep(const TType* type, int32_t ida) {
  // Descendants count because an attribute propagated into the type goes on to them: a slot free
  // in the type may be taken in a child. The type itself must not be nil.
  if (LiveSlot(type, ida)) return true;
  TType* child = nullptr;
  while (type->NextChild(child))
    if (HasLiveSlotDeep(child, ida)) return true;
  return false;
}

// Runs f with the automatic activity recomputation of the session locked; the lock is
// released also when f fails (the recomputation then queued is of a session that is
// about to be rolled back, so its own failure gives way to f's).
template <typename F>
void WithActivityLocked(TMetaStructAlteration& alteration, F&& f) {
  // Every path below releases the lock exactly once.
  alteration.LockActivity();
  try {
    f();
  } catch (...) {
    try {
      alteration.UnlockActivity();
    } catch (...) {
    }
    throw;
  }
  // Outside the try, so that a failure here reaches the caller and is not followed by a second
  // unlock.
  alteration.UnlockActivity();
}

// A field-by-field copy of a type property record (the records have no copy of their own).
void CopyTypeProps(const TTypeProps& from, TTypeProps& to) {
  // A field added to TTypeProps needs a line here too, or CreateType silently drops it for
  // structures and classes.
  to.isDeleted = from.isDeleted;
  to.UID = from.UID;
  to.isHidden = from.isHidden;
  to.Name = from.Name;
  to.Exactness = from.Exactness;
  // The contents are copied into the target's own list: CreateType clears the copy and afterwards
  // still reads the ancestors from the original record.
  to.Ancestors->Assign(*from.Ancestors);
  to.Kind = from.Kind;
  to.PriorAnc = from.PriorAnc;
  to.IOMask = from.IOMask;
  to.Task = from.Task;
  to.NameAttr = from.NameAttr;
  to.FormCreate = from.FormCreate;
  to.FormModify = from.FormModify;
  to.FormList = from.FormList;
  to.FormSelect = from.FormSelect;
  to.GUID = from.GUID;
  to.PrimaryAttr = from.PrimaryAttr;
  to.SetIcon(CellCopy(from.GetIcon()));
}

// Nil when no declaration stands at the index; the attribute is then made without a calculating
// functional.
const TClassInfo* InFuncClass(int32_t index) {
  const TFuncDecl* decl = FuncManager().InDecls().GetItem(index);
  return decl != nullptr ? &decl->GetFuncClass() : nullptr;
}

}  // namespace

// --- Creating types --------------------------------------------------------------------

std::unique_ptr<TTypeAddr> TMetaConstructor::CreateType(const TTypeProps& props) {
  // Works on the current session without opening one, so the caller must have begun an alteration.
  // The conglomerate is closed on both paths; rolling back is left to the session's owner.
  Alteration->BeginConglomerate(0);
  std::unique_ptr<TTypeAddr> result;
  try {
    // Relies on the order of the kind constants: kinds up to tkUnbounded take their ancestors
    // straight from the record and get no automatic attributes.
    if (props.Kind <= tkUnbounded) {
      Alteration->AddType(props, &result);
    } else {
      // The type is made without ancestors; each is then added with its checks and its
      // slot merging.
      TTypeProps bare;
      CopyTypeProps(props, bare);
      bare.Ancestors->Clear();
      Alteration->AddType(bare, &result);
      // AddType has filled the address, and the new type is found again by its IDT.
      TType* type = RequireType(*this, result->IDT);
      const TDeclaration& decl = *GetDeclaration();
      std::vector<TType*> ancestors;
      for (int32_t i = 1; i <= props.Ancestors->Count(); ++i)
        ancestors.push_back(TTypeAddr::GetTypeOf(props.Ancestors->GetItem(i), decl));
      // The order of the record is kept: the first ancestor decides the automatic attributes, and
      // for a user type the later ones face a stricter check than the first.
      for (TType* ancestor : ancestors) AddAncestor(type, ancestor);
      // Must follow the ancestors, because it tests whether slot 4 was already inherited from one
      // of them.
      CreateAutomaticAttrs(type, ancestors.empty() ? nullptr : ancestors.front());
      // Read from the type and not from props, as AddAncestor may have taken the name attribute
      // over from an ancestor.
      AssignClassNameAttr(type, IDAOf(type->PrimaryAttr));
    }
  } catch (...) {
    Alteration->EndConglomerate();
    throw;
  }
  Alteration->EndConglomerate();
  return result;
}

// Three outcomes: the class root gets its three basic attributes, the first class of a branch
// under the standard class gets its own super-object reference, and other classes with a further
// ancestor than the root get a list in the superclass. Structures and the three system classes get
// no list.
void TMetaConstructor::CreateAutomaticAttrs(TType* type, const TType* firstAncestor) {
  TTypes& types = GetTypes();
  // The order of the three calls fixes the slot numbers; kSelfIDA depends on the last one being
  // third.
  if (type->IDT == kClassRootIDT) {
    // IDA 1, 2 and 3 of every class.
    AddStdAttr(type->IDT, "Тип"_cp, 0, "", 0, 0, nullptr, nullptr, 0,
               types.GetType(kModelEntityIDT));
    AddStdAttr(type->IDT, "Удален"_cp, 0, "", 0, 0, nullptr,
               InFuncClass(FuncManager().DeletedFuncIndex()), 0, types.LogicType());
    AddStdAttr(type->IDT, "Объект"_cp, 0, "", 0, 0, nullptr, nullptr,
               MakePhysics(false, 0, true, false), type);
  }
  // Nil while the standard types themselves are being made, since the standard class is the last
  // of them; the branch below is then skipped.
  const TType* standardClass = types.StandardClassType();
  if (firstAncestor != nullptr && standardClass != nullptr &&
      firstAncestor->GetISA(standardClass) && !LiveSlot(type, kSuperObjectIDA)) {
    // The single reference to the superclass's one object; it takes slot 4.
    TAttr* super = CreateRelationAttr(type, RequireType(*this, kSuperClassIDT), 0, 0, 0, 0, 1,
                                      false, rkSingle);
    // Named in a second step because CreateRelationAttr takes no name.
    SetAttrName(type->IDT, super->IDA, "суперобъект"_cp);
    return;
  }
  if (!type->isClass() || type->IDT == kClassRootIDT || type->IDT == kSuperClassIDT ||
      type->IDT == kStandardClassIDT)
    return;
  const TTypeList& ancestors = type->Ancestors();
  // A class directly under the root and nothing else stays without a list; settings classes are
  // made with that parent.
  if (ancestors.Count() == 1 && IDTOf(ancestors.GetItem(1)) == kClassRootIDT) return;
  CreateSuperclassList(type);
}

// The superclass's list of the class's objects, filled through the class's super-object
// reference. A class without that reference (not under the standard class) gets the list
// without a connection: there is no slot 4 to route through.
void TMetaConstructor::CreateSuperclassList(TType* type) {
  TType* super = GetTypes().SuperClassType();
  if (super == nullptr) return;
  // The attribute is declared in the superclass, while its value type is the new class.
  auto list = TVAttr::CreateNew(this, false, 0, type, MakePhysics(false, 2, true, false), "",
                                std::make_unique<TTypeAddr>(super->IDT));
  TAttrProps& p = *list->Props;
  // The argument true asks for the default function of a list; the mount point, a single
  // reference, passes false.
  p.CalcFunc->DeclNo = FuncManager().GetDefaultInFunc(true);
  p.X1.RefCount = 1;
  p.X1.RefKind = rkSingle;
  p.X1.RefInverse = 1;
  p.X1.RefRole = rrBase;
  list->SetDefaultTriggers();
  list->Apply();
  if (!LiveSlot(type, kSuperObjectIDA)) return;
  // The slot number is known only after Apply; both the target and the route of the connection
  // need it.
  const int32_t listIDA = list->AttrAddr->IDA;
  const TAttr* listAttr = super->Attrs()->GetAttr(listIDA);
  auto connection = std::make_unique<TConnection>(this, true);
  connection->SetTargetElem(std::make_unique<TElemAddr>(super->IDT, listIDA, 0));
  connection->InFuncKind = ifkCalculate;
  const TFunctional* calc = listAttr->CalcFunc();
  // The parameter number depends on the functional, recognised by its class name as text: renaming
  // TInFunc_Direct would silently switch this to 1. Without a functional it is 1 too.
  connection->INParam = calc != nullptr && calc->ClassName() == "TInFunc_Direct" ? 7 : 1;
  // The route ends at the object's own reference, slot 3. With the list in slot 12, say, its one
  // interim step is 12 with opposite 4, and the last unit is 3.
  std::unique_ptr<TMetaRoute> route = TMetaRoute::CreateTo(kSelfIDA, false, nullptr, 0);
  auto step = std::make_unique<TInterimMetaRouteUnit>();
  step->IDA = listIDA;
  step->OppositeIDA = kSuperObjectIDA;
  route->Path().Add(std::move(step));
  connection->SetSourceRoute(std::move(route));
  connection->Apply();
}

std::unique_ptr<TVType> TMetaConstructor::NewType(std::string_view name, uint8_t kind,
                                                  int32_t parentIDT) {
  // Parent 0 means no parent; any other number must name an existing type.
  const TType* parent = parentIDT != 0 ? RequireType(*this, parentIDT) : nullptr;
  return TVType::CreateNew(this, true, 0, parent, kind, name);
}

TType* TMetaConstructor::NewTypeDecl(std::string_view name, uint8_t kind, int32_t parentIDT) {
  // The virtual type is a temporary that dies with this statement, while callers go on using the
  // returned type.
  return NewType(name, kind, parentIDT)->GetType();
}

TType* TMetaConstructor::NewTypeWithGuid(std::string_view name, std::string_view guid,
                                         int32_t parentIDT, uint8_t kind) {
  // The GUID is set in a second edit. The caller's open session lets a failure between the two be
  // rolled back together with the type.
  TType* type = NewTypeDecl(name, kind, parentIDT);
  SetTypeGuid(type->IDT, guid);
  return type;
}

void TMetaConstructor::SetTypeGuid(int32_t idt, std::string_view guid) {
  std::unique_ptr<TVType> v = TVType::CreateById(this, true, idt);
  v->Props->GUID = guid;
  v->Apply();
}

bool TMetaConstructor::SetTypeGuidByName(std::string_view name, std::string_view guid) {
  // An unknown name is logged and answered with false, not raised as an error.
  TType* type = GetTypes().FindByName(name);
  if (type == nullptr) {
    MetaConstructorLog("тип не найден: "_cp + std::string(name));
    return false;
  }
  SetTypeGuid(type->IDT, guid);
  return true;
}

void TMetaConstructor::SetTypeClassNameAttr(int32_t idt, int32_t ida) {
  std::unique_ptr<TVType> v = TVType::CreateById(this, true, idt);
  // The record holds the slot number of the name attribute, whereas the type holds a pointer to
  // the attribute. The number is not checked here.
  v->Props->PrimaryAttr = ida;
  v->Apply();
}

void TMetaConstructor::ChangeTypeProps(int32_t idt, const TTypeProps& props) {
  Alteration->ChangeType(idt, props);
}

void TMetaConstructor::DeleteType(TType& type) {
  Alteration->DeleteType(type);
}

// --- Ancestors ---------------------------------------------------------------------------

bool TMetaConstructor::CanAddAncestor(const TType* type, const TType* ancestor,
                                      std::string& message) const {
  // The first rule that fails supplies the message, and an empty message means permission. The nil
  // test has to come first because the others read both types.
  message.clear();
  if (type == nullptr || ancestor == nullptr) {
    message = "тип не передан"_cp;
  } else if (type->isClass() && type->IDT != kClassRootIDT && !ancestor->isClass()) {
    // The class root is exempt because its own ancestor, type 28, is a structure.
    message = "предок должен быть классом"_cp;
  } else if (type->HasAncestor(ancestor)) {
    message = "такой предок уже есть"_cp;
  } else if (ancestor->IDT == kSuperClassIDT) {
    message = "нельзя наследоваться от суперкласса"_cp;
  } else if (type->isUserType() && type->Ancestors().Count() > 0 &&
             !ancestor->GetISA(GetTypes().StandardClassType())) {
    // The first ancestor of a user type escapes this rule, because the count is still 0. A class
    // already under the root may add a second ancestor only from under the standard class.
    message = "запрещено наследоваться от нестандартного класса"_cp;
  } else if (type->PrimaryAttr != nullptr && ancestor->PrimaryAttr != nullptr &&
             IDAOf(type->PrimaryAttr) != IDAOf(ancestor->PrimaryAttr)) {
    // Name attributes clash only when both types have one in different slots: 7 against 9 is
    // refused, 7 against 7 passes. A type without one takes the ancestor's later.
    message = Format("Конфликт атрибутов-имен классов: класс1=%s(%d) класс2=%s(%d)"_cp,
                     {ancestor->Name, ancestor->IDT, type->Name, type->IDT});
  } else if (ancestor == type) {
    message = "В качестве предка передан тот же класс"_cp;
  } else if (ancestor->GetISA(type)) {
    // A loop would leave the recursive walks over children, such as MaxAttrSlot, without an end.
    message = "Попытка зациклить иерархию наследования"_cp;
  }
  return message.empty();
}

// Raises before anything is changed when the ancestor is not allowed. Then it frees or matches the
// attribute slots, does the same for resources, records the ancestor and finally inherits the type
// properties.
void TMetaConstructor::AddAncestor(TType* type, TType* ancestor) {
  std::string message;
  if (!CanAddAncestor(type, ancestor, message)) RaiseError(message);
  WithActivityLocked(*Alteration, [&] {
    // Taken once, before any move. Moved families land above the highest slot of both types, so
    // beyond this bound, and are not visited again.
    const int32_t slots = std::max(type->AttrCount(), ancestor->AttrCount());
    for (int32_t n = 1; n <= slots; ++n) {
      if (!LiveSlot(ancestor, n)) continue;
      // Nobody from the type downwards uses the number, so the attribute can be handed down
      // without moving anything.
      if (!HasLiveSlotDeep(type, n)) {
        Alteration->PropagateAttr(n, *ancestor, *type, nullptr, true);
        continue;
      }
      // Slot 4 stays as it is on both sides: each branch may declare its own super-object
      // reference, and a comparison of declarers would move it away from the number the routes
      // expect.
      if (n == kSuperObjectIDA) continue;
      // The declarers of slot n on both sides; other declarers on the type's side mean
      // another attribute uses the number there: those families move away.
      TTypeList typeSide;
      TTypeList subtree;
      CollectSubtree(type, subtree);
      for (int32_t i = 1; i <= subtree.Count(); ++i) {
        TTypeList bases;
        AttrFamilyBases(subtree.GetItem(i), n, bases);
        typeSide.AddList(&bases);
      }
      TTypeList ancestorSide;
      AttrFamilyBases(ancestor, n, ancestorSide);
      // Equal sets mean the same attribute already arrived by another path, for example from a
      // common ancestor, and nothing has to move.
      if (!typeSide.SameSet(ancestorSide)) {
        // Several unrelated families may use number n in the subtree, so one is moved per round.
        // The family is collected before the move, which empties slot n, and contains the declarer
        // it started from, so the list shrinks each time.
        while (!typeSide.isEmpty()) {
          TTypeList family;
          AttrFamily(typeSide.GetItem(1), n, family);
          // The new number must be free in the family, its descendants and both types: with
          // highest slots 14, 11 and 12 it is 15. It is recalculated each round, so the next
          // family goes higher.
          const int32_t newIDA =
              1 + std::max({MaxAttrSlotOf(family), MaxAttrSlot(ancestor), MaxAttrSlot(type)});
          TTypeList bases;
          for (int32_t i = 1; i <= family.Count(); ++i)
            if (family.GetItem(i)->Attrs()->GetState(n) == amrsBase) bases.Add(family.GetItem(i));
          // Only the declarers are passed on; the inheriting members of the family are left out of
          // the list.
          MoveAttrSlots(bases, n, newIDA);
          typeSide.RemoveList(&family);
        }
      }
      Alteration->PropagateAttr(n, *ancestor, *type, nullptr, true);
      // Needed only on this path, where the type or a descendant already used the slot; a slot
      // free everywhere went the short way above.
      Alteration->MergeAncestorSockets(*ancestor, *type, n);
    }
    const int32_t resources = std::max(type->ResourceCount(), ancestor->ResourceCount());
    for (int32_t n = 1; n <= resources; ++n) {
      if (!LiveResource(ancestor, n)) continue;
      if (LiveResource(type, n)) {
        // A resource without a recorded origin starts in the type itself, so the type stands in as
        // its root.
        TType* typeRoot = FirstAssigned(type->ResourceOrigin(n), type);
        TType* ancestorRoot = FirstAssigned(ancestor->ResourceOrigin(n), ancestor);
        if (typeRoot != ancestorRoot) {
          // Moved at its root and not in the type, since the types between them share the number.
          // With highest resource slots 5 and 8 the new number is 9.
          Alteration->MoveResource(*typeRoot, n,
                                   1 + std::max(MaxResSlot(typeRoot), MaxResSlot(ancestor)));
          // The session inherits a resource only into a slot the type lacks; the slots the
          // move emptied, in the type and below, take the ancestor's resource here.
          TResource* inherited = ancestor->Resources()->GetResource(n);
          // The lambda receives itself as a parameter because it cannot refer to itself by name
          // while its type is being deduced.
          auto fill = [&](TType* t, auto& self) -> void {
            // A type whose slot is still filled ends the walk on that branch, so its children keep
            // what they have.
            if (!t->HasIDF(n) || t->Resources()->GetState(n) != rrsHole) return;
            // The ancestor's resource object itself is put in, not a copy; the inherited state
            // marks it as not the type's own.
            t->Resources()->SetResource(n, inherited);
            t->Resources()->SetState(n, rrsInherited);
            TType* child = nullptr;
            while (t->NextChild(child)) self(child, self);
          };
          fill(type, fill);
        }
      }
      Alteration->PropagateResource(n, *ancestor, *type);
    }
    // The ancestor is recorded last. The family walks above follow ancestor and child links, and
    // with the link in place they would run from one side into the other and find a single family.
    std::unique_ptr<TVType> v = TVType::CreateById(this, true, type->IDT);
    v->Props->Ancestors->AddType(ancestor);
    // Only a type without a name attribute takes the ancestor's; the check has already ensured
    // that two existing ones agree.
    if (type->PrimaryAttr == nullptr && ancestor->PrimaryAttr != nullptr)
      v->Props->PrimaryAttr = IDAOf(ancestor->PrimaryAttr);
    v->Apply();
  });
  // Runs after the ancestor is recorded and the activity lock is released.
  Alteration->InheritTypeProps(type->IDT, ancestor->IDT);
}

bool TMetaConstructor::CanRemoveAncestor(const TType* type, const TType* ancestor,
                                         std::string& message) const {
  // The last ancestor cannot be removed, so replacing it means adding the new one first and
  // removing the old one afterwards.
  message.clear();
  if (type == nullptr || ancestor == nullptr || !type->HasAncestor(ancestor))
    message = "У типа нет такого предка"_cp;
  else if (type->Ancestors().Count() == 1)
    message = "Запрещено удалять единственного предка"_cp;
  return message.empty();
}

void TMetaConstructor::RemoveAncestor(TType* type, TType* ancestor) {
  std::string message;
  if (!CanRemoveAncestor(type, ancestor, message)) RaiseError(message);
  WithActivityLocked(*Alteration, [&] {
    // A slot the type declares itself inherits nothing (slot 4 stays the type's own when
    // the ancestor has one too).
    for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      const uint8_t state = type->Attrs()->GetState(ida);
      if (state != amrsBase && state != amrsHole)
        Alteration->DetachAncestorAttr(*type, *ancestor, ida);
    }
    // A resource that only this ancestor supplies goes with it.
    for (int32_t idf = 1; idf <= type->ResourceCount(); ++idf)
      if (type->ResourceSource(idf) == ancestor && type->CountResourceSources(idf) < 2)
        Alteration->HoleResourceTree(*type, idf);
    // Written after both loops, since the sources of the resources are asked for while the
    // ancestor still belongs to the type.
    std::unique_ptr<TVType> v = TVType::CreateById(this, true, type->IDT);
    v->Props->Ancestors->Remove(ancestor->IDT, true);
    v->Apply();
  });
}

// --- Queries -------------------------------------------------------------------------------

bool TMetaConstructor::HasInternalRefAttr(TType* type, TAttr*& attr, TAttr*& opposite) {
  // Finds the first internal reference of the type and returns its direct end in attr and the
  // inverse end in opposite, whichever of the two was met. True may come with a nil attr or
  // opposite when a reference leads nowhere, so callers must test them before use.
  attr = nullptr;
  opposite = nullptr;
  if (type == nullptr) return false;
  // The opposite of an attribute, nil when its reference leads nowhere.
  auto oppositeOf = [this](TType* owner, TAttr* a, TType*& oppositeType) -> TAttr* {
    oppositeType = nullptr;
    // An opposite number of 0 means there is none, and GetOppositeAttr is then not called.
    if (owner == nullptr || a == nullptr || GetOppositeAttrId(owner, a->IDA) == 0) return nullptr;
    return GetOppositeAttr(owner, a->IDA, oppositeType);
  };
  TAttr* found = nullptr;
  while (type->NextAttr(found)) {
    if (!isInternalRefAttr(found)) continue;
    TType* owner = type;
    attr = found;
    // For an inverse end the roles are swapped: attr becomes its opposite, and owner the type that
    // holds it, so that the next lookup starts from the right type.
    if (GetRefInverse(found)) attr = oppositeOf(type, found, owner);
    TType* oppositeType = nullptr;
    opposite = oppositeOf(owner, attr, oppositeType);
    return true;
  }
  return false;
}

int32_t TMetaConstructor::MaxAttrSlot(const TType* type) const {
  if (type == nullptr) return 0;
  // The count includes holes, so the number after the result is unused in the type and everything
  // below it. A type with 12 slots and a child with 15 gives 15; ancestors are not considered.
  int32_t result = type->AttrCount();
  TType* child = nullptr;
  while (type->NextChild(child)) result = std::max(result, MaxAttrSlot(child));
  return result;
}

int32_t TMetaConstructor::MaxAttrSlotOf(const TTypeList& types) const {
  // An empty list gives 0.
  int32_t result = 0;
  for (int32_t i = 1; i <= types.Count(); ++i) result = std::max(result, MaxAttrSlot(types.GetItem(i)));
  return result;
}

int32_t TMetaConstructor::MaxResSlot(const TType* type) const {
  if (type == nullptr) return 0;
  // Works for resources as MaxAttrSlot does for attributes, holes and descendants included.
  int32_t result = type->ResourceCount();
  TType* child = nullptr;
  while (type->NextChild(child)) result = std::max(result, MaxResSlot(child));
  return result;
}

// Breadth first from the type. Upwards a slot that is not declared anew leads to the
// ancestors it comes from; downwards to the descendants that do not declare it anew.
void TMetaConstructor::AttrFamily(TType* type, int32_t ida, TTypeList& family) const {
  // Without a live slot the list is left as it was, so a caller's fresh list stays empty.
  if (!LiveSlot(type, ida)) return;
  std::vector<TType*> queue{type};
  family.AddUnique(type);
  auto visit = [&](TType* t) {
    // A type reached by several paths is taken once. If A declares slot 7, B and C inherit it and
    // D inherits from both, a walk from D yields D, B, C and A.
    if (family.Contains(t)) return;
    family.Add(t);
    queue.push_back(t);
  };
  // An index and not an iterator, because visit appends to the queue during the loop and may
  // reallocate it.
  for (size_t i = 0; i < queue.size(); ++i) {
    TType* t = queue[i];
    // A slot the type declares itself has no source above, so the walk upwards stops there.
    if (t->Attrs()->GetState(ida) != amrsBase) {
      for (int32_t a = 1; a <= t->Ancestors().Count(); ++a) {
        TType* ancestor = t->Ancestors().GetItem(a);
        // Deleted ancestors are passed over, and so are those without the slot, which cannot be
        // its source.
        if (ancestor != nullptr && !ancestor->isDeleted && LiveSlot(ancestor, ida)) visit(ancestor);
      }
    }
    TType* child = nullptr;
    while (t->NextChild(child))
      if (LiveSlot(child, ida) && child->Attrs()->GetState(ida) != amrsBase) visit(child);
  }
}

void TMetaConstructor::AttrFamilyBases(TType* type, int32_t ida, TTypeList& bases) const {
  // More than one base results when a type inherits the same slot from several declarers. Bases
  // are added to what the caller's list already holds.
  TTypeList family;
  AttrFamily(type, ida, family);
  for (int32_t i = 1; i <= family.Count(); ++i)
    if (family.GetItem(i)->Attrs()->GetState(ida) == amrsBase) bases.AddUnique(family.GetItem(i));
}

// --- Settings classes ------------------------------------------------------------------------

std::unique_ptr<TTypeAddr> TMetaConstructor::CreateSettingsClass(std::string_view name,
                                                                 bool wantAddress) {
  TType* super = GetTypes().SuperClassType();
  // Tested before the class is made, so that no settings class remains without its relation.
  if (super == nullptr) RaiseError("нет возможности создать настройки"_cp);
  TType* settings = NewTypeDecl(name, tkClass, kClassRootIDT);
  // EnsureInternalData takes the superclass's last slot for this attribute, so nothing may be
  // added to the superclass after it here.
  CreateRelationAttr(super, settings, 0, 0, 0, 0, 1, false, rkAccordance);
  return wantAddress ? std::make_unique<TTypeAddr>(settings->IDT) : nullptr;
}

TType* TMetaConstructor::CreateSettingsClassWithGuid(std::string_view name, std::string_view guid) {
  // The address must be requested, because it is dereferenced on the next line.
  std::unique_ptr<TTypeAddr> addr = CreateSettingsClass(name, true);
  SetTypeGuid(addr->IDT, guid);
  return RequireType(*this, addr->IDT);
}

// --- Permission tests ------------------------------------------------------------------------

bool TMetaConstructor::IsSuperclass(const TType* type) {
  return type != nullptr && type->IDT == kSuperClassIDT;
}

// The nine tests that follow share this answer; a stricter rule for one kind of relation belongs
// in its own test, not here.
bool TMetaConstructor::CanCreateAttr(const TType* type) {
  return type != nullptr && (type->isSuperClass() || type->isUserClass());
}

bool TMetaConstructor::CanCreateChild(const TType* type) { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateChild2(const TType* type) { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateSingleRel(const TType* type) { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateTransRel(const TType* type) { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateEnumRel(const TType* type) { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateEmbeddingRel(const TType* type) { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateAccordanceRel(const TType* type) { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateUniqueRel(const TType* type) { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateProjectionRel(const TType* type) { return CanCreateAttr(type); }

bool TMetaConstructor::CanCreateOne2OneRel(const TType* type) {
  // Narrower than CanCreateAttr: the superclass is left out.
  return type != nullptr && type->isUserClass();
}

bool TMetaConstructor::CanCreateInternalRel(TType* type) {
  if (type == nullptr) return false;
  // The superclass may hold any number of internal relations, a user class only one; either end of
  // an existing relation counts.
  if (type->isSuperClass()) return true;
  TAttr* attr = nullptr;
  TAttr* opposite = nullptr;
  return type->isUserClass() && !HasInternalRefAttr(type, attr, opposite);
}

bool TMetaConstructor::CanCreateSuccessorClass(const TType* type) {
  if (type == nullptr) return false;
  // Excluded are the roots of the type tree (1, 2, 9), the structure, the class root and the
  // superclass. The standard class, 31, may have successors.
  for (int32_t idt : {1, 2, 9, 28, 29, 30})
    if (type->IDT == idt) return false;
  return true;
}

bool TMetaConstructor::CanCreateMountPoint(const TType* type) {
  if (type == nullptr) return false;
  // One mount point per type, the same limit CreateMountPoint enforces; that method also refuses
  // declarations with the old embedding.
  TAttr* attr = nullptr;
  while (type->NextAttr(attr))
    if (attr->HasOption(TAttr::isMount)) return false;
  return true;
}

bool TMetaConstructor::CanHoldUserVars(const TType* type) {
  if (type == nullptr || !type->isUserType()) return false;
  const TDeclaration* decl = type->Declaration();
  const TType* standard = decl != nullptr ? decl->Types().StandardClassType() : nullptr;
  // Classes under the standard class cannot hold user variables. While the declaration has no
  // standard class, being a user type is enough.
  return standard == nullptr || !type->GetISA(standard);
}

}  // namespace zn
