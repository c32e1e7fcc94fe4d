// The constructor's attribute operations: new attributes with their property set, single
// properties, raising into an ancestor, merging two attributes into one slot, and the
// class-name attribute that keys the lists of a class.
#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/tests/MetaConstructorTypesFixture.h"

namespace zn::test {
namespace {

using MetaConstructorAttrsTest = TypesFixture;

// Turns a registered incoming number into the class that the constructor calls expect. The item is
// dereferenced unchecked, so a registry must be installed and must hold the number.
const TClassInfo* InClass(int32_t number) {
  return &FuncManager().InDecls().GetItem(number)->GetFuncClass();
}

// --- New attributes and single properties ---------------------------------------------------

TEST_F(MetaConstructorAttrsTest, NewAttrWritesEveryPropertyAtTheNextSlotOfTheSubtree) {
  TType* a = AddUserClass("A", 31);
  TType* b = AddUserClass("B", a->IDT);
  // The descendant reaches higher than A itself. If the new number were taken from A alone, it
  // could land on a slot that B already uses; counting the subtree gives 7 + 1 = 8.
  AddAttrAt(*b, 7, "b7");
  // The bare integers are, in order, exactness 3, element count 4 and key complex 2. T(10) is the
  // key type and the final T(15) the value type, as the checks below read them back.
  TAttr* attr = MC().NewAttrDecl(a->IDT, "Остаток"_cp, sf_dynamic, 3, "Комментарий"_cp, 4, 2,
                                 T(10), InClass(sources::kInNumAdditive),
                                 MakePhysics(true, 0, false, false), T(15));
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attr->IDA, 8) << "one above the descendant's slots";
  EXPECT_EQ(a->Attrs()->GetAttr(8), attr);
  // The pointers are compared, not the contents: a descendant's inherited slot refers to the
  // ancestor's attribute object, so a later change to it shows in both types.
  EXPECT_EQ(b->Attrs()->GetAttr(8), attr) << "inherited at once";
  EXPECT_EQ(attr->Name, "Остаток"_cp);
  EXPECT_EQ(attr->Store, sf_dynamic);
  EXPECT_EQ(attr->Exactness, 3);
  EXPECT_EQ(attr->AuxText, "Комментарий"_cp);
  EXPECT_EQ(attr->ElementCount, 4);
  EXPECT_EQ(attr->KeyComplex, 2);
  EXPECT_EQ(attr->KeyType, T(10));
  EXPECT_EQ(GetFuncDeclIndex(attr->CalcFunc()), sources::kInNumAdditive);
  EXPECT_TRUE(attr->isArray());
  EXPECT_EQ(attr->AType, T(15));

  TAttr* simple = MC().NewAttrSimple(a->IDT, "Код"_cp, T(10), sf_std, 0);
  EXPECT_EQ(simple->IDA, 9);
  EXPECT_EQ(simple->Physic, 0);
  EXPECT_EQ(simple->CalcFunc(), nullptr);
  EXPECT_EQ(simple->KeyType, nullptr);
  // The result is not used here, so the attribute is looked up by its slot. Slots 8 and 9 are
  // taken by the two calls before, which leaves 10.
  MC().AddStdAttr(a->IDT, "Цена"_cp, 2, "", 0, 0, nullptr, nullptr, 0, T(15));
  EXPECT_EQ(NameAt(a, 10), "Цена"_cp);
  EXPECT_EQ(a->Attrs()->GetAttr(10)->Store, sf_std);

  // A functional class the registry does not hold is refused before anything is made.
  EXPECT_EQ(ErrorOf([&] {
              MC().NewAttrDecl(a->IDT, "x", sf_std, 0, "", 0, 0, nullptr,
                               &rel::TInFunc_TestPlain::StaticClass(), 0, T(10));
            }),
            "функционал не зарегистрирован: TInFunc_TestPlain"_cp);
  EXPECT_EQ(a->AttrCount(), 10);
}

// The setters take a type number and a slot number. The pointer kept from creation shows the new
// name, store kind and GUID, so the attribute is edited in place and not replaced.
TEST_F(MetaConstructorAttrsTest, SinglePropertiesGoThroughTheVirtualAttribute) {
  TType* a = AddUserClass("A", 31);
  TAttr* attr = MC().NewAttrSimple(a->IDT, "Код"_cp, T(15), sf_std, 0);
  const int32_t ida = attr->IDA;
  MC().SetAttrName(a->IDT, ida, "Номер"_cp);
  EXPECT_EQ(attr->Name, "Номер"_cp);
  MC().SetAttrStoreKind(a->IDT, ida, sf_user);
  EXPECT_EQ(attr->Store, sf_user);
  MC().SetAttrGuid(a->IDT, ida, "{0A1B2C3D-0000-4000-8000-0000000000AA}");
  EXPECT_EQ(attr->GUID, "{0A1B2C3D-0000-4000-8000-0000000000AA}");
  MC().SetAttrEntityFlag(a->IDT, ida);
  EXPECT_EQ(attr->EVisibility, 1);
  TAttr* ref = AddRefAttr(*a, "->A", a, kOuterSingle, rkSingle, false);
  ref->RstrLackTrgr = DefaultRestoreOnDestroyedTrigger(rkSingle, false);
  // Writes a single byte inside the reference description: Extra[0] becomes 9, while the reference
  // kind given at creation must survive.
  MC().SetAttrDerivedByte(a->IDT, ref->IDA, 9);
  EXPECT_EQ(a->Attrs()->GetAttr(ref->IDA)->RefDescr.Extra[0], 9);
  EXPECT_EQ(a->Attrs()->GetAttr(ref->IDA)->RefDescr.RefKind, rkSingle) << "the other bytes stay";

  // Function kind 2 selects the calculating functional and leaves the initial one empty; kind 1,
  // used on the second attribute below, does the reverse.
  MC().SetAttrFunc(a->IDT, ida, 2, InClass(sources::kInNumAdditive));
  EXPECT_EQ(GetFuncDeclIndex(attr->CalcFunc()), sources::kInNumAdditive);
  EXPECT_EQ(attr->InitFunc(), nullptr);
  MC().SetAttrFunc(a->IDT, ida, 2, nullptr);
  EXPECT_EQ(attr->CalcFunc(), nullptr) << "nil clears";
  TAttr* other = MC().NewAttrSimple(a->IDT, "Другой"_cp, T(15), sf_std, 0);
  MC().SetAttrFunc(a->IDT, other->IDA, 1, InClass(sources::kInNumAdditive));
  EXPECT_EQ(GetFuncDeclIndex(other->InitFunc()), sources::kInNumAdditive);
  EXPECT_EQ(other->CalcFunc(), nullptr);
  // A null class merely clears under a valid kind, so the error here can come from the kind alone:
  // it is checked even when there is nothing to set.
  for (int32_t kind : {0, 4})
    EXPECT_EQ(ErrorOf([&] { MC().SetAttrFunc(a->IDT, ida, kind, nullptr); }),
              "CASE OUT OF RANGE: AFuncKind");
}

// --- Raising ----------------------------------------------------------------------------

TEST_F(MetaConstructorAttrsTest, RaiseAttrRefusals) {
  TType* p = AddUserClass("P", 31);
  TType* t = AddUserClass("T", p->IDT);
  TType* stranger = AddUserClass("S", 31);
  AddAttrAt(*p, 5, "p5");
  InheritAttr(*t, *p, 5);
  AddAttrAt(*t, 6, "t6");
  TAttr* ref = AddRefAttr(*t, "->S", stranger, kOuterSingle, rkSingle, false);
  struct TCase {
    TType* type;
    int32_t ida;
    TType* ancestor;
    std::string message;
  };
  // One reason per row: S is no ancestor of T; slot 5 of T is inherited from P, so T has nothing
  // of its own to raise; the third attribute is a reference; and type 31, though a true ancestor
  // of P, is a standard class.
  const TCase cases[] = {
      {t, 6, stranger, "Переданные типы не находятся в прямородственном отношении"_cp},
      {t, 5, p, "Невозможно поднять атрибут в предка"_cp},
      {t, ref->IDA, p, "Алгоритм для ссылочных атрибутов возможен, но не реализован"_cp},
      {p, 5, T(31), "Запрещено поднимать атрибуты в стандартный класс."_cp},
  };
  for (const TCase& c : cases) {
    std::string message;
    EXPECT_FALSE(MC().CanRaiseAttr(c.type, c.ida, message, c.ancestor)) << c.message;
    EXPECT_EQ(message, c.message);
    // Taken before the raising call, so the comparison after it shows that a refused raise leaves
    // no new slot in the ancestor.
    const int32_t slots = c.ancestor->AttrCount();
    // RaiseAttr repeats the check itself and raises with the same text that CanRaiseAttr hands
    // back, so a caller who skips the question is still stopped.
    EXPECT_EQ(ErrorOf([&] { MC().RaiseAttr(c.type, c.ida, c.ancestor); }), c.message);
    EXPECT_EQ(c.ancestor->AttrCount(), slots);
  }
}

TEST_F(MetaConstructorAttrsTest, RaisingIntoAFreeSlotKeepsTheNumber) {
  TType* p = AddUserClass("P", 31);
  TType* t = AddUserClass("T", p->IDT);
  TType* sibling = AddUserClass("S", p->IDT);
  TAttr* own = AddAttrAt(*t, 6, "Вес"_cp);
  // A property set apart from the name, so that the raised attribute can be seen to carry its
  // settings along.
  own->Exactness = 3;
  // The sibling has a slot of its own, but not number 6. Only a clash on the very number being
  // raised forces a move, so 6 can be kept.
  AddAttrAt(*sibling, 5, "s5");
  MC().RaiseAttr(t, 6, p);
  ASSERT_EQ(NameAt(p, 6), "Вес"_cp);
  const TAttr* raised = p->Attrs()->GetAttr(6);
  EXPECT_EQ(p->Attrs()->GetState(6), amrsBase);
  EXPECT_EQ(raised->Exactness, 3);
  EXPECT_EQ(t->Attrs()->GetAttr(6), raised) << "the type's own copy gives way";
  EXPECT_EQ(t->Attrs()->GetState(6), amrsInherited);
  EXPECT_EQ(sibling->Attrs()->GetAttr(6), raised);
  EXPECT_EQ(NameAt(sibling, 5), "s5");
}

// A sibling of the type uses the number for another attribute: the attribute moves to a
// slot above every slot count of the hierarchies involved and is raised there.
TEST_F(MetaConstructorAttrsTest, RaisingIntoATakenSlotMovesTheAttributeFirst) {
  TType* p = AddUserClass("P", 31);
  TType* t = AddUserClass("T", p->IDT);
  TType* sibling = AddUserClass("S", p->IDT);
  AddAttrAt(*t, 6, "Вес"_cp);
  TType* d = AddUserClass("D", t->IDT);  // inherits it
  AddAttrAt(*sibling, 6, "s6");
  // Sets the highest slot of the hierarchy. The target becomes 9 + 1 = 10; without this attribute
  // the highest slot would be 6.
  AddAttrAt(*sibling, 9, "s9");
  MC().RaiseAttr(t, 6, p);
  EXPECT_EQ(NameAt(p, 10), "Вес"_cp) << "one above slot 9 of the sibling";
  EXPECT_EQ(p->Attrs()->GetState(10), amrsBase);
  EXPECT_EQ(t->Attrs()->GetAttr(10), p->Attrs()->GetAttr(10));
  EXPECT_EQ(d->Attrs()->GetAttr(10), p->Attrs()->GetAttr(10));
  // The old slot stays behind as a hole, in T and in D which had inherited it. Slots are not
  // closed up, so other attributes keep their numbers.
  EXPECT_EQ(NameAt(t, 6), "<hole>");
  EXPECT_EQ(NameAt(d, 6), "<hole>");
  EXPECT_EQ(NameAt(sibling, 6), "s6") << "the sibling keeps its own";
  // The sibling receives the raised attribute like any other descendant of P, next to its own s6
  // and s9.
  EXPECT_EQ(sibling->Attrs()->GetAttr(10), p->Attrs()->GetAttr(10));
}

// --- Merging ------------------------------------------------------------------------------

TEST_F(MetaConstructorAttrsTest, MergeRefusals) {
  TType* p1 = AddUserClass("P1", 31);
  TType* t = AddUserClass("T", p1->IDT);
  // Declares all the candidates in the one type T with a chosen value type. The tests below then
  // alter one trait at a time and compare the result with slot 5.
  auto addPair = [&](const char* name, int32_t ida, TType* type) {
    TAttr* attr = AddAttrAt(*t, ida, name);
    attr->AType = type;
    return attr;
  };
  TAttr* base = addPair("base", 5, T(10));
  base->KeyType = T(15);
  base->KeyComplex = 1;
  // Slots 6 to 9 have no key although the base has one, yet the table expects messages about
  // storage, physics, value type and reference. Those checks must therefore run before the key
  // checks; reordering them changes which message appears.
  TAttr* dynamic = addPair("dynamic", 6, T(10));
  dynamic->Store = sf_dynamic;
  TAttr* array = addPair("array", 7, T(10));
  array->Physic = MakePhysics(true, 0, false, false);
  addPair("number", 8, T(15));
  TAttr* ref = addPair("ref", 9, T(10));
  ref->RefDescr.RefKind = rkSingle;
  TAttr* noKey = addPair("noKey", 10, T(10));
  (void)noKey;
  // Same complex as the base but another key type, 10 against 15. The next one has it the other
  // way round: key type 15 as in the base, complex 2 against 1.
  TAttr* otherKey = addPair("otherKey", 11, T(10));
  otherKey->KeyType = T(10);
  otherKey->KeyComplex = 1;
  TAttr* otherComplex = addPair("otherComplex", 12, T(10));
  otherComplex->KeyType = T(15);
  otherComplex->KeyComplex = 2;
  // Matches the base in every trait compared before, so it reaches the last check: both attributes
  // are declared in T itself, and that alone refuses the merge.
  TAttr* sameKey = addPair("sameKey", 13, T(10));
  sameKey->KeyType = T(15);
  sameKey->KeyComplex = 1;
  // A slot without an attribute. It is within the range of T, so it fails on its state, whereas 99
  // lies past the end and counts as not passed at all.
  t->Attrs()->Add(amrsHole, nullptr, 0);  // 14
  struct TCase {
    int32_t a, b;
    std::string message;
  };
  // Slots 1, 2 and 3 are the TYPE, DELETED and SELF attributes, which can't be merged. SELF is
  // tried on both sides, since either argument may be the forbidden one.
  const TCase cases[] = {
      {5, 5, "Передан тот же атрибут"_cp},
      {3, 5, "Недопустимо для SELF атрибута"_cp},
      {5, 3, "Недопустимо для SELF атрибута"_cp},
      {1, 5, "Недопустимо для TYPE атрибута"_cp},
      {2, 5, "Недопустимо для DELETED атрибута"_cp},
      {99, 5, "атрибут не передан"_cp},
      {5, 14, "недопустимое состояние атрибута"_cp},
      {5, 6, "Системы хранения сводимых атрибутов должны совпадать"_cp},
      {5, 7, "атрибуты несовместимы по физике значения"_cp},
      {5, 8, "атрибуты несовместимы по типу значения"_cp},
      {5, 9, "атрибуты несовместимы свойствам ссылки"_cp},
      {5, 10, "атрибуты несовместимы по типу ключа"_cp},
      {5, 11, "атрибуты несовместимы по типу ключа"_cp},
      {5, 12, "атрибуты несовместимы по комплексу ключа"_cp},
      {5, 13, "атрибуты не могут быть сведены, так как базы обявлены в одном типе"_cp},
  };
  for (const TCase& c : cases) {
    std::string message;
    EXPECT_FALSE(MC().CanMergeAttrs(t, c.a, message, c.b)) << c.a << " " << c.b;
    EXPECT_EQ(message, c.message) << c.a << " " << c.b;
    // MergeAttrs makes the same checks before it touches anything, and raises with the text that
    // CanMergeAttrs reports.
    EXPECT_EQ(ErrorOf([&] { MC().MergeAttrs(t, c.a, c.b); }), c.message);
  }
  // Slot 14 is the hole added last, so an unchanged count means that none of the refused merges
  // opened a new slot.
  EXPECT_EQ(t->AttrCount(), 14) << "nothing moved";
}

// Two ancestors declare alike attributes under different numbers; merged in their common
// descendant, both families meet in one new slot.
TEST_F(MetaConstructorAttrsTest, MergingPutsBothFamiliesIntoOneNewSlot) {
  TType* p1 = AddUserClass("P1", 31);
  TType* p2 = AddUserClass("P2", 31);
  AddAttrAt(*p1, 5, "Код"_cp);
  AddAttrAt(*p2, 7, "Код"_cp);
  TType* t = AddUserClass("T", p1->IDT);
  // The second ancestor brings slot 7 into T beside slot 5 from P1. The two bases now lie in
  // different types, so the refusal for bases declared in one type doesn't apply.
  MC().AddAncestor(t, p2);
  ASSERT_EQ(NameAt(t, 5), "Код"_cp);
  ASSERT_EQ(NameAt(t, 7), "Код"_cp);
  std::string message;
  EXPECT_TRUE(MC().CanMergeAttrs(t, 5, message, 7)) << message;
  MC().MergeAttrs(t, 5, 7);
  // The counts are 5 for P1 and 7 for P2 and T, so the common slot is 7 + 1 = 8. P1 gets number 8
  // as well, although its own slots ended at 5: the number must be the same in both families for T
  // to see a single attribute.
  EXPECT_EQ(NameAt(p1, 8), "Код"_cp) << "one above both families' slot counts";
  EXPECT_EQ(NameAt(p2, 8), "Код"_cp);
  EXPECT_EQ(NameAt(t, 8), "Код"_cp);
  // Both old numbers become holes, in T and in the ancestor that declared them, so nothing can
  // still reach the attribute under 5 or 7.
  EXPECT_EQ(NameAt(t, 5), "<hole>");
  EXPECT_EQ(NameAt(t, 7), "<hole>");
  EXPECT_EQ(NameAt(p1, 5), "<hole>");
  EXPECT_EQ(NameAt(p2, 7), "<hole>");
}

// The tree is A with children B and D, and C under B. A type is listed where it declares the slot
// itself, not where it merely inherits it.
TEST_F(MetaConstructorAttrsTest, TypesWithAttrListsTheOwnDeclarations) {
  TType* a = AddUserClass("A", 31);
  TType* b = AddUserClass("B", a->IDT);
  TType* c = AddUserClass("C", b->IDT);
  TType* d = AddUserClass("D", a->IDT);
  (void)c;
  (void)d;
  TTypeList list;
  MC().TypesWithAttr(a, 3, list);
  ASSERT_EQ(list.Count(), 4) << "SELF is redefined in each";
  // The list is filled by the call and reused, so it is cleared to let each count stand for one
  // call.
  list.Clear();
  MC().TypesWithAttr(a, 1, list);
  EXPECT_EQ(list.Count(), 0) << "TYPE is inherited everywhere below the class root";
  list.Clear();
  // Slot 4 is declared in A and inherited by the other three, which leaves A as the single entry.
  // List items are counted from 1.
  MC().TypesWithAttr(a, 4, list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetItem(1), a);
}

// --- Class-name attribute -----------------------------------------------------------------

TEST_F(MetaConstructorAttrsTest, AClassNameMustBeASingleAtomOfAUserClass) {
  TType* a = AddUserClass("A", 31);
  // The two attributes fail for different reasons: slot 5 is a list and slot 6 an array value, and
  // each has its own message.
  AddAttrAt(*a, 5, "Список"_cp)->Physic = kOuterExternalList;
  AddAttrAt(*a, 6, "Массив"_cp)->Physic = MakePhysics(true, 0, false, false);
  EXPECT_EQ(ErrorOf([&] { MC().AssignClassNameAttr(a, 5); }),
            "Ошибка: попытка сделать список имененем класса."_cp);
  EXPECT_EQ(ErrorOf([&] { MC().AssignClassNameAttr(a, 6); }),
            "Ошибка: попытка сделать неатомарный атрибут имененем класса."_cp);
  EXPECT_EQ(ErrorOf([&] { MC().AssignClassNameAttr(T(30), 1); }),
            "Назначение атрибута-имени класса доступно только для пользовательских классов"_cp);
  // 0 means that no name attribute is chosen. It passes for the very type that was just refused
  // with 1, so the zero case is settled before the test for a user class.
  MC().AssignClassNameAttr(T(30), 0);  // none: nothing
}

// The superclass's list of a class is held through the class's super-object reference:
// naming the class keys that list by the name.
TEST_F(MetaConstructorAttrsTest, AClassNameKeysTheListsThatHoldTheClass) {
  TType* a = AddUserClass("A", 31);
  AddAttrAt(*a, 5, "Наименование"_cp);
  // B and C are made through the constructor, which adds a list for each to the superclass, in
  // slots 4 and 5. A comes from the fixture's helper and has no list there, which is why the count
  // stops at 5.
  TType* b = MC().NewTypeDecl("B", tkClass, a->IDT);
  TType* c = MC().NewTypeDecl("C", tkClass, b->IDT);
  TType* super = T(30);
  ASSERT_EQ(super->AttrCount(), 5) << "the lists of B and C";
  ASSERT_EQ(super->Attrs()->GetAttr(4)->AType, b);
  // Kept to compare with the count after naming, which may add sockets to the list but must not
  // lose any.
  const int32_t sockets = super->Attrs()->GetAttr(4)->SocketCount();

  MC().SetTypeClassNameAttr(b->IDT, 5);

  EXPECT_EQ(IDAOf(b->PrimaryAttr), 5);
  EXPECT_EQ(IDAOf(c->PrimaryAttr), 5) << "the descendants take it";
  const TAttr* list = super->Attrs()->GetAttr(4);
  EXPECT_EQ(list->KeyType, T(10)) << "the list is keyed by the name's type";
  const TSocket* base = MC().GetRefSocket(super, 4);
  ASSERT_NE(base, nullptr);
  // The connection is built anew from the address of the list's base socket: owner type, slot and
  // socket number. What it answers is thus what the metadata holds, not what the naming call left
  // in memory.
  auto connection = TCustomSource::CreateByAddr<TConnection>(
      &MC(), true, std::make_unique<TSocketAddr>(super->IDT, 4, base->IDS));
  EXPECT_EQ(connection->GetSourceParamAttr(), b->Attrs()->GetAttr(5));
  // The last step of the source route does the key comparison. Its functional is the class
  // registered as outgoing number 17, the number that KeyEqualFuncIndex answers.
  ASSERT_NE(connection->SourceRoute, nullptr);
  ASSERT_NE(connection->SourceRoute->Last().Func, nullptr);
  EXPECT_EQ(connection->SourceRoute->Last().Func->ClassName(),
            "TOutFunc_EqualWithKeyAndLogicLocker");
  // C's list is keyed too: C got the name from B.
  const TSocket* cBase = MC().GetRefSocket(super, 5);
  ASSERT_NE(cBase, nullptr);
  auto cConnection = TCustomSource::CreateByAddr<TConnection>(
      &MC(), true, std::make_unique<TSocketAddr>(super->IDT, 5, cBase->IDS));
  // The key parameter points to slot 5 as C sees it. Naming B therefore had to reach the lists of
  // its descendants, not just the list of B.
  EXPECT_EQ(cConnection->GetSourceParamAttr(), c->Attrs()->GetAttr(5));
  EXPECT_EQ(super->Attrs()->GetAttr(5)->KeyType, T(10));

  // A class made under a named one takes the name, and its new list is keyed at once.
  TType* d = MC().NewTypeDecl("D", tkClass, c->IDT);
  EXPECT_EQ(IDAOf(d->PrimaryAttr), 5);
  // The list of D is the sixth slot of the superclass. No naming call is made for D: the inherited
  // name alone is enough to key the list while the type is being made.
  ASSERT_EQ(super->AttrCount(), 6);
  ASSERT_EQ(super->Attrs()->GetAttr(6)->AType, d);
  EXPECT_EQ(super->Attrs()->GetAttr(6)->KeyType, T(10));
  const TSocket* dBase = MC().GetRefSocket(super, 6);
  ASSERT_NE(dBase, nullptr);
  auto dConnection = TCustomSource::CreateByAddr<TConnection>(
      &MC(), true, std::make_unique<TSocketAddr>(super->IDT, 6, dBase->IDS));
  EXPECT_EQ(dConnection->GetSourceParamAttr(), d->Attrs()->GetAttr(5));

  // Once keyed, the list is left alone.
  const int32_t keyed = list->SocketCount();
  // Naming the class again with the same attribute must change nothing. A second round of keying
  // would show up as extra sockets.
  MC().AssignClassNameAttr(b, 5);
  EXPECT_EQ(list->SocketCount(), keyed);
  EXPECT_GE(keyed, sockets);
}

}  // namespace
}  // namespace zn::test
