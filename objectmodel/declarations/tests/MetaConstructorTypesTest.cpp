// The constructor's type operations: new types with their automatic attributes,
// ancestors added and removed with slot conflicts resolved, GUIDs, settings classes and
// the designer's permission tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/tests/MetaConstructorTypesFixture.h"

namespace zn::test {
namespace {

using MetaConstructorTypesTest = TypesFixture;

// --- New types -------------------------------------------------------------------------

TEST_F(MetaConstructorTypesTest, TheClassRootGetsTypeDeletedAndObjectAsItsFirstThreeSlots) {
  // T(n) looks a type up by its IDT, and the numbers used throughout these tests are fixed ones:
  // 29 is the class root, 30 the superclass, 31 the standard class.
  TType* root = T(29);
  // ASSERT rather than EXPECT, because the lines below read slots 1 to 3 and dereference what they
  // find; with fewer slots the test has to stop here.
  ASSERT_EQ(root->AttrCount(), 3);
  EXPECT_EQ(root->Ancestors().GetItem(1), T(28));
  const TAttr* type = root->Attrs()->GetAttr(1);
  const TAttr* deleted = root->Attrs()->GetAttr(2);
  const TAttr* object = root->Attrs()->GetAttr(3);
  EXPECT_EQ(type->Name, "Тип"_cp);
  EXPECT_EQ(type->AType, T(16));
  EXPECT_EQ(type->Physic, 0);
  EXPECT_EQ(deleted->Name, "Удален"_cp);
  EXPECT_EQ(deleted->AType, T(4));
  EXPECT_EQ(deleted->Physic, 0);
  ASSERT_NE(deleted->CalcFunc(), nullptr);
  // The functional is identified by its declaration index in the registry, so the check holds
  // whichever functional object the attribute carries.
  EXPECT_EQ(GetFuncDeclIndex(deleted->CalcFunc()), registry_.DeletedFuncIndex());
  EXPECT_EQ(object->Name, "Объект"_cp);
  EXPECT_EQ(object->AType, root);
  EXPECT_EQ(object->Physic, kOuterSingle);
  for (int32_t ida = 1; ida <= 3; ++ida) {
    EXPECT_EQ(root->Attrs()->GetState(ida), amrsBase);
    EXPECT_EQ(root->Attrs()->GetAttr(ida)->Store, sf_std);
    EXPECT_EQ(root->Attrs()->GetAttr(ida)->CID, root->CID) << "one conglomerate with the type";
  }
  EXPECT_NE(root->CID, 0);
  // The superclass and the standard class inherit the three, each holding itself in SELF.
  for (int32_t idt : {30, 31}) {
    // Both types have just the three slots before a test adds anything. Later counts build on
    // this: a superclass with 4 slots has gained exactly one attribute, one with 5 has gained two.
    ASSERT_EQ(T(idt)->AttrCount(), 3);
    EXPECT_EQ(T(idt)->Attrs()->GetState(1), amrsInherited);
    // Inheriting shares the attribute object: slot 1 of the descendant holds the same pointer as
    // the root's slot. The SELF reference cannot be checked that way, since its target type
    // differs from class to class.
    EXPECT_EQ(T(idt)->Attrs()->GetAttr(1), type);
    EXPECT_EQ(T(idt)->SelfAttr()->GetRefType(), T(idt));
    EXPECT_NE(T(idt)->CID, root->CID) << "each type is a conglomerate of its own";
  }
}

// Covers the case where the only ancestor is type 29. Such a class stays unconnected to the
// superclass in both directions: it has no slot 4 pointing there, and the superclass gains no slot
// pointing back.
TEST_F(MetaConstructorTypesTest, AClassUnderTheClassRootAloneGetsNoSuperObjectAndNoList) {
  TType* settings = MC().NewTypeDecl("Параметры"_cp, tkClass, 29);
  EXPECT_EQ(settings->AttrCount(), 3) << "no super-object reference";
  EXPECT_EQ(settings->SelfAttr()->GetRefType(), settings);
  EXPECT_EQ(T(30)->AttrCount(), 3) << "no list in the superclass";
  EXPECT_TRUE(settings->isUserClass());
}

// A class whose ancestors are not the class root alone, but that has no super-object
// reference to route through, gets its list in the superclass without a connection.
TEST_F(MetaConstructorTypesTest, AClassWithoutSlotFourGetsASuperclassListWithoutConnection) {
  TType* base = MC().NewTypeDecl("База"_cp, tkClass, 29);
  // The ancestor is given by its IDT. Since base is not the class root itself, child no longer
  // falls under the exception that spared base, although both end up with three slots of their
  // own. The superclass therefore goes from 3 slots to 4, not to 5.
  TType* child = MC().NewTypeDecl("Потомок"_cp, tkClass, base->IDT);
  EXPECT_EQ(child->AttrCount(), 3);
  TType* super = T(30);
  ASSERT_EQ(super->AttrCount(), 4) << "only the second class gets a list";
  const TAttr* list = super->Attrs()->GetAttr(4);
  EXPECT_EQ(list->AType, child);
  EXPECT_EQ(list->Physic, kOuterExternalList);
  EXPECT_TRUE(list->Name.empty());
  ASSERT_NE(list->CalcFunc(), nullptr);
  EXPECT_EQ(GetFuncDeclIndex(list->CalcFunc()), 2) << "the default functional of lists";
  EXPECT_EQ(list->RefDescr.RefCount, 1);
  EXPECT_EQ(list->RefDescr.RefKind, rkSingle);
  EXPECT_EQ(list->RefDescr.RefInverse, 1);
  EXPECT_EQ(list->RefDescr.RefRole, rrBase);
  // The expected trigger is computed by the same default rule for an inverse side of kind
  // rkSingle, so the test follows that rule if its value changes and only checks that the list
  // applies it.
  EXPECT_EQ(list->RstrLackTrgr, DefaultRestoreOnDestroyedTrigger(rkSingle, true));
  EXPECT_EQ(list->SocketCount(), 0) << "no connection";
  EXPECT_EQ(list->CID, child->CID) << "made with the class";
}

// Two levels under the standard class behave differently. The first class creates the super-object
// relation, which adds an attribute on both sides; the second inherits slot 4 and only adds a list
// to the superclass. The superclass thus grows 3, 4, 5 while both classes stay at four slots.
TEST_F(MetaConstructorTypesTest, AClassUnderTheStandardClassGetsTheSuperObjectInSlotFour) {
  TType* goods = MC().NewTypeDecl("Товар"_cp, tkClass, 31);
  ASSERT_EQ(goods->AttrCount(), 4);
  const TAttr* super = goods->Attrs()->GetAttr(4);
  EXPECT_EQ(super->Name, "суперобъект"_cp);
  EXPECT_EQ(super->AType, T(30));
  EXPECT_EQ(TMetaConstructor::GetRefKind(super), rkSingle);
  EXPECT_EQ(TMetaConstructor::GetRefUnits(super), 1);
  EXPECT_FALSE(TMetaConstructor::GetRefInverse(super));
  EXPECT_EQ(goods->SuperObjectAttr(), super);
  // The superclass holds the relation's other side, and no list of its own for the class.
  TType* other = nullptr;
  // The call returns the attribute on the other side of slot 4 and reports the type that holds it
  // through the third argument.
  const TAttr* opposite = MC().GetOppositeAttr(goods, 4, other);
  EXPECT_EQ(other, T(30));
  EXPECT_EQ(opposite->AType, goods);
  EXPECT_EQ(T(30)->AttrCount(), 4) << "the relation's side only";
  EXPECT_EQ(opposite->CID, goods->CID) << "one conglomerate with the class";

  // A class under that one has slot 4 already: it gets the superclass list instead.
  TType* book = MC().NewTypeDecl("Книга"_cp, tkClass, goods->IDT);
  EXPECT_EQ(book->AttrCount(), 4);
  ASSERT_EQ(T(30)->AttrCount(), 5);
  EXPECT_EQ(T(30)->Attrs()->GetAttr(5)->AType, book);
  // Opposites are looked up by slot number here. The list in superclass slot 5 answers with 4,
  // which is the inherited super-object slot of book and not a slot created for this list.
  EXPECT_EQ(MC().GetOppositeAttrId(T(30), 5), 4) << "filled through the super-object";
}

TEST_F(MetaConstructorTypesTest, ASettingsClassIsHeldByTheSuperclassInAccordance) {
  // With false the call hands back no type address, yet the class is still made: the last check of
  // the test finds it behind superclass slot 4. A null result is therefore no sign of failure.
  std::unique_ptr<TTypeAddr> none = MC().CreateSettingsClass("Параметры"_cp, false);
  EXPECT_EQ(none, nullptr);
  TType* settings = MC().CreateSettingsClassWithGuid("Настройки"_cp,
                                                    "{0A1B2C3D-0000-4000-8000-0000000000BB}");
  EXPECT_EQ(settings->GUID, "{0A1B2C3D-0000-4000-8000-0000000000BB}");
  ASSERT_EQ(settings->Ancestors().Count(), 1);
  EXPECT_EQ(settings->Ancestors().GetItem(1), T(29));
  TType* super = T(30);
  // Three inherited slots plus one for each of the two settings classes give 5. Slots follow the
  // order of creation, so the second class sits in slot 5 and the first in slot 4.
  ASSERT_EQ(super->AttrCount(), 5) << "one side per settings class";
  const TAttr* held = super->Attrs()->GetAttr(5);
  EXPECT_EQ(held->AType, settings);
  EXPECT_EQ(TMetaConstructor::GetRefKind(held), rkAccordance);
  EXPECT_FALSE(TMetaConstructor::GetRefInverse(held));
  EXPECT_EQ(super->Attrs()->GetAttr(4)->AType->Name, "Параметры"_cp);
}

// An atomic type goes through the same NewTypeDecl call as a class but receives no automatic
// attributes, so its slot count is 0. It still gets a conglomerate and a GUID of its own.
TEST_F(MetaConstructorTypesTest, AnAtomicTypeIsMadeFromTheRecordAsItIs) {
  TType* code = MC().NewTypeDecl("Артикул"_cp, tkUnbounded, 10);
  EXPECT_EQ(code->Kind, tkUnbounded);
  EXPECT_EQ(code->Ancestors().Count(), 1);
  EXPECT_EQ(code->Ancestors().GetItem(1), T(10));
  EXPECT_EQ(code->AttrCount(), 0);
  EXPECT_NE(code->CID, 0);
  // A generated GUID in its text form: 32 hexadecimal digits, 4 hyphens and 2 braces make 38
  // characters.
  EXPECT_EQ(code->GUID.size(), 38u);
}

TEST_F(MetaConstructorTypesTest, TheExternalDataTypeAndTypesUnderItKeepKindSix) {
  // Type 2 is the direct ancestor here. The kind asked for survives for the type with this
  // well-known GUID and for a type made under it, as the second half shows by contrast.
  TType* external = MC().NewTypeWithGuid("Внешние данные"_cp, std::string(kExternalDataTypeGUID),
                                         2, tkExternal);
  EXPECT_EQ(external->Kind, tkExternal);
  EXPECT_EQ(external->Ancestors().GetItem(1), T(2));
  EXPECT_EQ(external->GUID, kExternalDataTypeGUID);
  TType* picture = MC().NewTypeDecl("Картинка"_cp, tkExternal, external->IDT);
  EXPECT_EQ(picture->Kind, tkExternal);
  // Every other type under the atomic group keeps taking its ancestor's kind.
  TType* atom = MC().NewTypeDecl("Атом"_cp, tkExternal, 10);
  // The same tkExternal was requested, but under type 10 the request is overridden by the
  // ancestor's kind.
  EXPECT_EQ(atom->Kind, tkUnbounded);
}

// A record with two ancestors adds them in its order, each with its checks.
TEST_F(MetaConstructorTypesTest, AClassOfTwoAncestorsAddsThemInTheRecordsOrder) {
  TType* first = AddUserClass("Первый"_cp, 31);
  TType* second = AddUserClass("Второй"_cp, 31);
  TType* third = AddUserClass("Третий"_cp, 29);
  // The two ancestors use different slots, 5 and 6, so the new class can inherit both attributes
  // under their own numbers and no family has to move.
  AddAttrAt(*first, 5, "f5");
  AddAttrAt(*second, 6, "s6");
  // The type is described in a record first. SetMain names the first ancestor, AddType appends
  // further ones, and nothing is created until Apply; GetType is read only after that.
  auto both = std::make_unique<TVType>(&MC(), true);
  both->Props->SetMain("Оба"_cp, tkClass, first, 0, 0);
  both->Props->Ancestors->AddType(second);
  both->Apply();
  TType* made = both->GetType();
  ASSERT_EQ(made->Ancestors().Count(), 2);
  EXPECT_EQ(made->Ancestors().GetItem(1), first);
  EXPECT_EQ(made->Ancestors().GetItem(2), second);
  EXPECT_EQ(NameAt(made, 5), "f5");
  EXPECT_EQ(NameAt(made, 6), "s6");
  EXPECT_EQ(NameAt(made, 4), "суперобъект"_cp) << "the first ancestor's super-object";
  // Having slot 4 already, the class gets no super-object of its own but a list in the
  // superclass, filled through slot 4: the list's opposite is that reference.
  TType* super = T(30);
  // The three classes set up by the fixture left no side in the superclass, so the one slot beyond
  // the inherited three belongs to the class made by Apply.
  ASSERT_EQ(super->AttrCount(), 4);
  const TAttr* list = super->Attrs()->GetAttr(4);
  EXPECT_EQ(list->AType, made);
  EXPECT_EQ(MC().GetOppositeAttrId(super, 4), 4);
  // The list needs a main incoming socket that calculates its value, as it is filled through slot
  // 4 of the class. This is the difference from a class without slot 4, whose list has no sockets
  // at all.
  const TSocket* base = MC().GetRefSocket(super, 4);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->Kind, skMain);
  EXPECT_EQ(base->Vector, svIn);
  EXPECT_EQ(base->InFuncKind, ifkCalculate);
  EXPECT_EQ(base->INParam, 1);

  // A second ancestor outside the standard class is refused by AddAncestor's checks.
  auto wrong = std::make_unique<TVType>(&MC(), true);
  // The first ancestor is acceptable, so the error can only come from the second one, which
  // descends from the class root directly.
  wrong->Props->SetMain("Неверный"_cp, tkClass, first, 0, 0);
  wrong->Props->Ancestors->AddType(third);
  EXPECT_EQ(ErrorOf([&] { wrong->Apply(); }), "запрещено наследоваться от нестандартного класса"_cp);
}

// --- Ancestors ----------------------------------------------------------------------------

TEST_F(MetaConstructorTypesTest, AddAncestorRefusesAndChangesNothing) {
  TType* a = AddUserClass("A", 31);
  TType* b = AddUserClass("B", a->IDT);
  TType* other = AddUserClass("Other", 31);
  TType* plain = AddUserClass("Plain", 29);
  TType* plainChild = AddUserClass("PlainChild", plain->IDT);
  TType* named1 = AddUserClass("Named1", 31);
  TType* named2 = AddUserClass("Named2", 31);
  // The name attributes are put in different slots, 5 and 6, so this pair has no slot conflict and
  // is refused for its two class names alone.
  named1->PrimaryAttr = AddAttrAt(*named1, 5, "n");
  named2->PrimaryAttr = AddAttrAt(*named2, 6, "m");
  struct TCase {
    TType* type;
    TType* ancestor;
    std::string message;
  };
  // In the first row b already descends from a, so taking b as an ancestor of a would close a
  // circle. The fourth row is the reverse pair, refused because the link exists. In the last
  // message the ancestor is named first and the type second.
  const TCase cases[] = {
      {a, b, "Попытка зациклить иерархию наследования"_cp},
      {a, a, "В качестве предка передан тот же класс"_cp},
      {other, T(30), "нельзя наследоваться от суперкласса"_cp},
      {b, a, "такой предок уже есть"_cp},
      {other, T(10), "предок должен быть классом"_cp},
      {other, plain, "запрещено наследоваться от нестандартного класса"_cp},
      {named1, named2,
       Format("Конфликт атрибутов-имен классов: класс1=%s(%d) класс2=%s(%d)"_cp,
              {std::string("Named2"), named2->IDT, std::string("Named1"), named1->IDT})},
  };
  for (const TCase& c : cases) {
    std::string message;
    EXPECT_FALSE(MC().CanAddAncestor(c.type, c.ancestor, message)) << c.message;
    EXPECT_EQ(message, c.message);
    const int32_t ancestors = c.type->Ancestors().Count();
    const int32_t slots = c.type->AttrCount();
    EXPECT_EQ(ErrorOf([&] { MC().AddAncestor(c.type, c.ancestor); }), c.message);
    EXPECT_EQ(c.type->Ancestors().Count(), ancestors);
    EXPECT_EQ(c.type->AttrCount(), slots);
  }
  // The text is filled beforehand to prove that a successful check clears it, so a caller may
  // reuse one string for several checks without reading a stale reason.
  std::string message = "старый текст";
  EXPECT_TRUE(MC().CanAddAncestor(other, a, message));
  EXPECT_TRUE(message.empty());
  // The rule about non-standard classes looks at the ancestor being added, not at the type
  // receiving it: other may not take plain, but plainChild, which itself lies outside the standard
  // class, may take other.
  EXPECT_TRUE(MC().CanAddAncestor(plainChild, other, message)) << "a first-level rule passes";
}

// The type's slot 7 holds another attribute than the ancestor's: the type's family moves
// above every slot count on both sides, and the ancestor's attribute takes slot 7.
TEST_F(MetaConstructorTypesTest, AddAncestorMovesAConflictingFamilyAboveBothSides) {
  TType* p = AddUserClass("P", 31);
  AddAttrAt(*p, 7, "p7");
  // The ancestor's side is counted with its descendants. P alone ends at slot 7, but Q reaches 9,
  // while T's side ends at 7. The new number is one above the larger of the two, 9 + 1 = 10, so it
  // is free in every type that could meet it.
  TType* q = AddUserClass("Q", p->IDT);  // the ancestor's side reaches slot 9
  AddAttrAt(*q, 9, "q9");
  TType* t = AddUserClass("T", 31);
  TAttr* t5 = AddAttrAt(*t, 5, "t5");
  TAttr* t7 = AddAttrAt(*t, 7, "t7");
  TType* d = AddUserClass("D", t->IDT);  // inherits t7
  // The UID is kept before the call because the slot number is about to change; it is what still
  // identifies the attribute once it is found under number 10.
  const int32_t t7UID = t7->UID;
  TAttr* tSuper = t->Attrs()->GetAttr(4);

  MC().AddAncestor(t, p);

  ASSERT_EQ(t->Ancestors().Count(), 2);
  EXPECT_EQ(t->Ancestors().GetItem(2), p);
  EXPECT_EQ(t->Attrs()->GetAttr(7), p->Attrs()->GetAttr(7)) << "the ancestor's attribute";
  EXPECT_EQ(t->Attrs()->GetState(7), amrsInherited);
  EXPECT_EQ(NameAt(t, 10), "t7") << "one above slot 9 of the ancestor's side";
  EXPECT_EQ(t->Attrs()->GetAttr(10)->UID, t7UID) << "the same attribute under its new number";
  EXPECT_EQ(NameAt(d, 10), "t7") << "the whole family moves";
  EXPECT_EQ(NameAt(d, 7), "p7");
  EXPECT_EQ(t->Attrs()->GetAttr(5), t5) << "a slot the ancestor leaves free stays";
  EXPECT_EQ(t->Attrs()->GetAttr(4), tSuper) << "slot 4 never moves nor is inherited";
  EXPECT_EQ(NameAt(p, 10), "<hole>") << "the ancestor's side is not touched";
  EXPECT_EQ(NameAt(q, 9), "q9");
  EXPECT_EQ(NameAt(q, 7), "p7");
}

// The case without conflicts: the type is empty where the ancestor has an attribute and a
// resource, so both arrive under their old numbers. D exists before the call, which shows that
// types already below T are updated as well.
TEST_F(MetaConstructorTypesTest, AddAncestorInheritsFreeSlotsAndResources) {
  TType* p = AddUserClass("P", 31);
  AddAttrAt(*p, 6, "p6");
  auto* form = new TResource(&decl_);
  form->Name = "Форма";
  p->Resources()->Add(rrsBase, form);
  TType* t = AddUserClass("T", 31);
  TType* d = AddUserClass("D", t->IDT);
  MC().AddAncestor(t, p);
  EXPECT_EQ(t->Attrs()->GetAttr(6), p->Attrs()->GetAttr(6));
  EXPECT_EQ(d->Attrs()->GetAttr(6), p->Attrs()->GetAttr(6)) << "down into the descendants";
  ASSERT_EQ(t->ResourceCount(), 1);
  EXPECT_EQ(t->Resources()->GetResource(1), form);
  EXPECT_EQ(t->Resources()->GetState(1), rrsInherited);
  EXPECT_EQ(d->Resources()->GetResource(1), form);
}

// Resource 1 of the type is another form than the ancestor's resource 1: the type's moves
// above both sides' resource counts, and the ancestor's takes number 1.
TEST_F(MetaConstructorTypesTest, AddAncestorMovesAConflictingResource) {
  TType* p = AddUserClass("P", 31);
  auto* pForm = new TResource(&decl_);
  pForm->Name = "p";
  p->Resources()->Add(rrsBase, pForm);
  TType* t = AddUserClass("T", 31);
  auto* tForm = new TResource(&decl_);
  tForm->Name = "t";
  t->Resources()->Add(rrsBase, tForm);
  TType* d = AddUserClass("D", t->IDT);
  // The same form is entered in D as inherited, giving the conflict a family of two types. Both
  // sides have one resource, so the moved form gets number 1 + 1 = 2 in T and in D alike.
  d->Resources()->Add(rrsInherited, tForm);
  MC().AddAncestor(t, p);
  ASSERT_EQ(t->ResourceCount(), 2);
  EXPECT_EQ(NameOf(t->Resources()->GetResource(2)), "t");
  EXPECT_EQ(t->Resources()->GetState(2), rrsBase);
  EXPECT_EQ(t->Resources()->GetResource(1), pForm);
  EXPECT_EQ(t->Resources()->GetState(1), rrsInherited);
  EXPECT_EQ(d->Resources()->GetResource(1), pForm);
  EXPECT_EQ(NameOf(d->Resources()->GetResource(2)), "t");
}

// Removal is the less obvious half of the pair. Attributes received from the ancestor are turned
// into attributes of the type, so slots in use do not vanish, whereas resources that came only
// from that ancestor are dropped.
TEST_F(MetaConstructorTypesTest, RemoveAncestorRefusesTheOnlyOneAndKeepsWhatItGave) {
  TType* a = AddUserClass("A", 31);
  TType* p = AddUserClass("P", 31);
  AddAttrAt(*p, 5, "p5");
  auto* form = new TResource(&decl_);
  p->Resources()->Add(rrsBase, form);
  std::string message;
  EXPECT_FALSE(MC().CanRemoveAncestor(a, T(31), message));
  EXPECT_EQ(message, "Запрещено удалять единственного предка"_cp);
  EXPECT_EQ(ErrorOf([&] { MC().RemoveAncestor(a, T(31)); }),
            "Запрещено удалять единственного предка"_cp);
  // At this point p has not been added yet, so the refusal concerns a missing link. It must come
  // before the AddAncestor call below.
  EXPECT_EQ(ErrorOf([&] { MC().RemoveAncestor(a, p); }), "У типа нет такого предка"_cp);
  EXPECT_EQ(a->Ancestors().Count(), 1);

  MC().AddAncestor(a, p);
  ASSERT_EQ(a->Ancestors().Count(), 2);
  EXPECT_TRUE(MC().CanRemoveAncestor(a, p, message));
  MC().RemoveAncestor(a, p);
  ASSERT_EQ(a->Ancestors().Count(), 1);
  EXPECT_EQ(a->Ancestors().GetItem(1), T(31));
  ASSERT_EQ(NameAt(a, 5), "p5") << "the attribute stays, as the type's own";
  EXPECT_EQ(a->Attrs()->GetState(5), amrsBase);
  // A different pointer shows that the type now holds its own attribute; later changes to the one
  // in P do not go through this object.
  EXPECT_NE(a->Attrs()->GetAttr(5), p->Attrs()->GetAttr(5));
  // The number remains and its state becomes a hole, so higher resource numbers would not shift
  // down.
  EXPECT_EQ(a->Resources()->GetState(1), rrsHole) << "a resource only it supplied goes";
}

// Deletion marks the objects instead of freeing them at once, which is why the pointers to both
// types can still be read after the call. Deleting the upper class is enough to mark the class
// beneath it.
TEST_F(MetaConstructorTypesTest, DeleteTypeTakesTheDescendantsAndRefusesStandardTypes) {
  TType* goods = MC().NewTypeDecl("Товар"_cp, tkClass, 31);
  TType* book = MC().NewTypeDecl("Книга"_cp, tkClass, goods->IDT);
  MC().DeleteType(*goods);
  EXPECT_TRUE(goods->isDeleted);
  EXPECT_TRUE(book->isDeleted);
  EXPECT_TRUE(goods->Attrs()->GetAttr(4)->isDeleted) << "its super-object relation goes too";
  EXPECT_EQ(ErrorOf([&] { MC().DeleteType(*T(31)); }), "запрещено удалять стандартные типы"_cp);
  EXPECT_FALSE(T(31)->isDeleted);
}

// --- GUIDs, class names, settings ---------------------------------------------------------

TEST_F(MetaConstructorTypesTest, GuidsAreWrittenByIdtAndByName) {
  TType* a = AddUserClass("A", 31);
  MC().SetTypeGuid(a->IDT, "{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(a->GUID, "{11111111-2222-3333-4444-555555555555}");
  EXPECT_TRUE(MC().SetTypeGuidByName("A", "{11111111-2222-3333-4444-666666666666}"));
  EXPECT_EQ(a->GUID, "{11111111-2222-3333-4444-666666666666}");
  // An unknown name is not an error for the caller: the result is false and the reason goes to the
  // log as its latest entry.
  EXPECT_FALSE(MC().SetTypeGuidByName("Нет такого"_cp, "{11111111-2222-3333-4444-777777777777}"));
  const std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "тип не найден: Нет такого"_cp);
}

TEST_F(MetaConstructorTypesTest, TheClassNameAttrReachesTheDescendants) {
  TType* a = AddUserClass("A", 31);
  TType* b = AddUserClass("B", a->IDT);
  AddAttrAt(*a, 5, "Наименование"_cp);
  // The attribute is passed on to b by hand, so that slot 5 exists there before the class name is
  // set and the setter has a descendant to reach.
  InheritAttr(*b, *a, 5);
  MC().SetTypeClassNameAttr(a->IDT, 5);
  EXPECT_EQ(a->PrimaryAttr, a->Attrs()->GetAttr(5));
  EXPECT_EQ(b->PrimaryAttr, a->Attrs()->GetAttr(5));
  // The class already has its name attribute from the call above; choosing another slot for it is
  // refused.
  EXPECT_EQ(ErrorOf([&] { MC().SetTypeClassNameAttr(a->IDT, 4); }),
            "Строительное ограничение: запрещено менять атрибут-имя класса."_cp);
}

// The name attribute is set directly on the field, leaving AddAncestor as the only step that can
// carry it to b. The class b exists beforehand and has no name attribute in conflict with it.
TEST_F(MetaConstructorTypesTest, NewClassesUnderANamedClassTakeItsClassName) {
  TType* a = AddUserClass("A", 31);
  AddAttrAt(*a, 5, "Наименование"_cp);
  a->PrimaryAttr = a->Attrs()->GetAttr(5);
  TType* b = AddUserClass("B", 31);
  MC().AddAncestor(b, a);
  EXPECT_EQ(b->PrimaryAttr, a->Attrs()->GetAttr(5));
}

// Runs the constructor on a declaration that ends with type 29, so there is no superclass to hold
// a settings class.
class MetaConstructorNoSuperclassTest : public TypesFixture {
 protected:
  void SetUp() override {
    // Must precede the base SetUp, which prepares the types by this count; set afterwards it would
    // come too late.
    standardCount_ = 29;
    TypesFixture::SetUp();
  }
};

TEST_F(MetaConstructorNoSuperclassTest, SettingsNeedTheSuperclass) {
  EXPECT_EQ(ErrorOf([&] { MC().CreateSettingsClass("Настройки"_cp, true); }),
            "нет возможности создать настройки"_cp);
  // The refusal comes before anything is created: the count is the same as at the start.
  EXPECT_EQ(decl_.Types().Count(), 29);
}

// --- Queries and permission tests ---------------------------------------------------------

TEST_F(MetaConstructorTypesTest, SlotCountsCoverTheWholeSubtree) {
  TType* a = AddUserClass("A", 31);
  TType* b = AddUserClass("B", a->IDT);
  TType* c = AddUserClass("C", 31);
  AddAttrAt(*b, 8, "b8");
  AddAttrAt(*c, 6, "c6");
  b->Resources()->Add(rrsBase, new TResource(&decl_));
  b->Resources()->Add(rrsBase, new TResource(&decl_));
  EXPECT_EQ(MC().MaxAttrSlot(a), 8);
  TTypeList list;
  list.Add(c);
  EXPECT_EQ(MC().MaxAttrSlotOf(list), 6);
  list.Add(a);
  EXPECT_EQ(MC().MaxAttrSlotOf(list), 8);
  EXPECT_EQ(MC().MaxResSlot(a), 2);
  EXPECT_EQ(MC().MaxResSlot(c), 0);
  EXPECT_EQ(MC().MaxResSlot(nullptr), 0);
}

TEST_F(MetaConstructorTypesTest, PermissionTests) {
  TType* user = AddUserClass("A", 31);
  TType* plain = AddUserClass("P", 29);
  TType* mounted = AddUserClass("M", 31);
  // One attribute with this option is all that sets this class apart from user, and it costs the
  // class only the mount permission.
  AddAttrAt(*mounted, 5, "точка")->SetOption(TAttr::isMount, true);
  TType* atom = AddType(decl_, "Артикул"_cp, tkUnbounded, {10});
  struct TRow {
    TType* type;
    bool attr, one2one, successor, mount, userVars;
  };
  // One row per type, with its expected answers in the order of the fields above. The superclass
  // is the only standard type here that accepts attributes, and it is the only row where attr and
  // one2one differ. userVars holds for the class under the root and for the user's atomic type,
  // but not for classes under the standard class.
  const TRow rows[] = {
      {T(1), false, false, false, true, false},  {T(2), false, false, false, true, false},
      {T(9), false, false, false, true, false},  {T(10), false, false, true, true, false},
      {T(28), false, false, false, true, false}, {T(29), false, false, false, true, false},
      {T(30), true, false, false, true, false},  {T(31), false, false, true, true, false},
      {user, true, true, true, true, false},     {plain, true, true, true, true, true},
      {mounted, true, true, true, false, false}, {atom, false, false, true, true, true},
  };
  for (const TRow& r : rows) {
    // Adds the IDT to each failure message, since all rows run through the same checks.
    SCOPED_TRACE(r.type->IDT);
    EXPECT_EQ(TMetaConstructor::IsSuperclass(r.type), r.type->IDT == 30);
    // These ten tests have to agree with each other for every row, so they share one column and
    // are called through a table of function pointers.
    for (bool (*test)(const TType*) :
         {&TMetaConstructor::CanCreateAttr, &TMetaConstructor::CanCreateChild,
          &TMetaConstructor::CanCreateChild2, &TMetaConstructor::CanCreateSingleRel,
          &TMetaConstructor::CanCreateTransRel, &TMetaConstructor::CanCreateEnumRel,
          &TMetaConstructor::CanCreateEmbeddingRel, &TMetaConstructor::CanCreateAccordanceRel,
          &TMetaConstructor::CanCreateUniqueRel, &TMetaConstructor::CanCreateProjectionRel})
      EXPECT_EQ(test(r.type), r.attr);
    EXPECT_EQ(TMetaConstructor::CanCreateOne2OneRel(r.type), r.one2one);
    EXPECT_EQ(TMetaConstructor::CanCreateSuccessorClass(r.type), r.successor);
    EXPECT_EQ(TMetaConstructor::CanCreateMountPoint(r.type), r.mount);
    EXPECT_EQ(TMetaConstructor::CanHoldUserVars(r.type), r.userVars);
    // This one is asked of the constructor instance, as it also depends on whether the class
    // already has an internal relation. None of the rows has one, so the answer equals the attr
    // column.
    EXPECT_EQ(MC().CanCreateInternalRel(r.type), r.attr);
  }
}

// The internal relation of a class: a direct reference to the class and the inverse list,
// tied by their back-reference chain.
TEST_F(MetaConstructorTypesTest, AnInternalRelationIsFoundFromEitherSide) {
  TType* a = AddUserClass("A", 31);
  // The inverse side is added first on purpose and gets the lower slot. A search that simply
  // returned its first match as the direct side would swap the two results.
  TAttr* inverse = AddRefAttr(*a, "/A/", a, kOuterExternalList, rkInternal, true);
  TAttr* direct = AddRefAttr(*a, "->A", a, kOuterSingle, rkInternal, false);
  AddRelationChain(*a, *direct, *inverse);
  TAttr* attr = nullptr;
  TAttr* opposite = nullptr;
  ASSERT_TRUE(MC().HasInternalRefAttr(a, attr, opposite));
  EXPECT_EQ(attr, direct) << "the inverse side comes first and gives its opposite";
  EXPECT_EQ(opposite, inverse);
  EXPECT_FALSE(MC().CanCreateInternalRel(a));
  EXPECT_TRUE(MC().CanCreateInternalRel(T(30))) << "the superclass may hold several";

  // A relation of that kind made by the constructor is found the same way; a second one
  // is only warned about.
  TType* tree = MC().NewTypeDecl("Дерево"_cp, tkClass, 31);
  EXPECT_TRUE(MC().CanCreateInternalRel(tree));
  TAttr* parent = MC().CreateRelationAttr(tree, tree, 0, 0, 0, 0, 1, false, rkInternal);
  ASSERT_TRUE(MC().HasInternalRefAttr(tree, attr, opposite));
  EXPECT_EQ(attr, parent);
  ASSERT_NE(opposite, nullptr);
  EXPECT_TRUE(TMetaConstructor::GetRefInverse(opposite));
  EXPECT_FALSE(MC().CanCreateInternalRel(tree));
  // The log text of the warning is counted before and after the second relation: 0 entries after
  // the first one, 1 after the second. The log is read again each time because Log() returns a
  // copy here.
  const std::string second = "Будет создано второе отношение объектной иерархии"_cp;
  std::vector<std::string> log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), second), 0);
  MC().CreateRelationAttr(tree, tree, 0, 0, 0, 0, 1, false, rkInternal);
  log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), second), 1);

  TType* b = AddUserClass("B", 31);
  // Both pointers still hold the sides found in tree, so the null checks prove that an
  // unsuccessful search resets them.
  EXPECT_FALSE(MC().HasInternalRefAttr(b, attr, opposite));
  EXPECT_EQ(attr, nullptr);
  EXPECT_EQ(opposite, nullptr);
  EXPECT_TRUE(MC().CanCreateInternalRel(b));
}

}  // namespace
}  // namespace zn::test
