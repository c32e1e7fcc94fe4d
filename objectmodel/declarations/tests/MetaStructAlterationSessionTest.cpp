// The modification session: the open-session check, the nesting counters
// (conglomerates, activity lock, unfinished sockets), type changes carried down by the
// property modes, logical deletion with its conglomerates, roles and atom classes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/MetaStructAlterationFixture.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddType;
using test::AlterationTest;
using test::ErrorOf;
using test::InheritAttr;

const char* const kNotOpen = "Сесиия модификации метаданных должна быть открыта (not hvAlteration)";

std::unique_ptr<TTypeProps> TypeProps(std::string_view name, uint8_t kind) {
  auto props = std::make_unique<TTypeProps>();
  props->Name = name;
  props->Kind = kind;
  return props;
}

// --- Session ---------------------------------------------------------------------

TEST_F(AlterationTest, EditsOutsideAnOpenSessionAreRefusedAndChangeNothing) {
  alt_->AlterationDeep = 0;
  EXPECT_FALSE(alt_->IsOpen());
  const int32_t count = decl_->Types().Count();
  EXPECT_EQ(ErrorOf([&] { alt_->AddType(*TypeProps("T", tkClass)); }), test::Cp(kNotOpen));
  EXPECT_EQ(decl_->Types().Count(), count);
  TType& user = *AddType(*decl_, "U", tkStruct, {28});
  test::Fill(user, 4);
  EXPECT_EQ(ErrorOf([&] { alt_->DeleteAttr(user, 4); }), test::Cp(kNotOpen));
  EXPECT_FALSE(user.Attrs()->GetAttr(4)->isDeleted);
  EXPECT_EQ(ErrorOf([&] { alt_->ChangeType(user.IDT, *TypeProps("V", tkStruct)); }),
            test::Cp(kNotOpen));
  EXPECT_EQ(user.Name, "U");

  for (int32_t depth : {1, 2}) {
    alt_->AlterationDeep = depth;
    EXPECT_TRUE(alt_->IsOpen()) << depth;
    EXPECT_NO_THROW(alt_->CheckOpen());
  }
}

TEST_F(AlterationTest, AddTypeAppendsTheTypeAndAnswersItsAddress) {
  std::unique_ptr<TTypeProps> props = TypeProps("Заказ"_cp, tkClass);
  props->Ancestors->AddIDT(29);
  props->PriorAnc = 29;
  std::unique_ptr<TTypeAddr> addr;
  alt_->AddType(*props, &addr);
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->IDT, 32);
  TType& type = Type(32);
  EXPECT_EQ(type.Name, "Заказ"_cp);
  EXPECT_TRUE(type.HasAncestor(&Type(29)));
  EXPECT_EQ(type.PriorAncestor(), 29);
  EXPECT_NE(type.UID, 0);
  EXPECT_EQ(decl_->EntityByUID(type.UID), &type);
}

// --- Conglomerates ---------------------------------------------------------------

TEST_F(AlterationTest, ConglomerateNumbersStartAboveTheLargestStoredOne) {
  // The largest CID sits deep, on a socket.
  TType& user = *AddType(*decl_, "U", tkStruct, {28});
  TAttr* attr = AddAttr(user, "a");
  AddSocket(*attr)->CID = 12;
  user.CID = 3;

  alt_->BeginConglomerate(0);
  EXPECT_EQ(alt_->CurrentCID, 13);
  EXPECT_TRUE(alt_->InConglomerate());
  const int32_t first = NewUserType("A", tkStruct, {28});
  EXPECT_EQ(Type(first).CID, 13);
  alt_->BeginConglomerate(7);  // nested: the outer number stays
  EXPECT_EQ(alt_->CurrentCID, 13);
  EXPECT_EQ(Type(NewUserType("B", tkStruct, {28})).CID, 13);
  alt_->EndConglomerate();
  EXPECT_EQ(alt_->CurrentCID, 13);
  alt_->EndConglomerate();
  EXPECT_EQ(alt_->CurrentCID, 0);
  EXPECT_FALSE(alt_->InConglomerate());
  EXPECT_EQ(Type(NewUserType("C", tkStruct, {28})).CID, 0);
  EXPECT_EQ(ErrorOf([&] { alt_->EndConglomerate(); }), "ConglomerateLockDeep = 0");
  EXPECT_EQ(alt_->ConglomerateLockDeep, 0);

  // Another session object on the declaration as loaded: an explicit number is used as
  // it is and does not move LastCID.
  for (int32_t idt = 33; idt <= decl_->Types().Count(); ++idt) Type(idt).CID = 0;
  auto other = NewSession(*decl_);
  other->BeginConglomerate(5);
  EXPECT_EQ(other->CurrentCID, 5);
  EXPECT_EQ(other->LastCID, 12);
  other->EndConglomerate();
  other->BeginConglomerate(0);
  EXPECT_EQ(other->CurrentCID, 13);
  other->EndConglomerate();
}

TEST_F(AlterationTest, AConglomerateInADeclarationWithoutNumbersIsRefusedAndLeavesNoTrace) {
  for (int32_t attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(ErrorOf([&] { alt_->BeginConglomerate(0); }), "Отсутствие CID."_cp) << attempt;
    EXPECT_EQ(alt_->ConglomerateLockDeep, 0);
    EXPECT_EQ(alt_->CurrentCID, 0);
    EXPECT_FALSE(alt_->InConglomerate());
  }
  // An empty declaration may start at 1.
  TDeclaration empty;
  auto session = NewSession(empty);
  session->BeginConglomerate(0);
  EXPECT_EQ(session->CurrentCID, 1);
  session->EndConglomerate();
}

// --- Activity lock and unfinished sockets ----------------------------------------

TEST_F(AlterationTest, UnlockingAnUnlockedSessionRaisesAndKeepsTheDepthAtZero) {
  EXPECT_EQ(ErrorOf([&] { alt_->UnlockActivity(); }), "ActivityLockDeep = 0");
  EXPECT_EQ(alt_->ActivityLockDeep, 0);
  alt_->LockActivity();
  EXPECT_TRUE(alt_->IsActivityLocked());  // the extra unlock did not eat this lock
  alt_->LockActivity();
  alt_->UnlockActivity();
  EXPECT_TRUE(alt_->IsActivityLocked());
  alt_->UnlockActivity();
  EXPECT_FALSE(alt_->IsActivityLocked());
}

TEST_F(AlterationTest, UnfinishedSocketsAreMarkedUntilTheOutermostEnd) {
  TSocket a, b, c;
  alt_->BeginUnfinished();
  EXPECT_TRUE(alt_->IsCollectingUnfinished());
  alt_->AddUnfinished(a);
  alt_->BeginUnfinished();  // nested: the list is kept
  alt_->AddUnfinished(b);
  alt_->EndUnfinished();
  EXPECT_TRUE(a.isUnfinished && b.isUnfinished);
  alt_->EndUnfinished();
  EXPECT_FALSE(alt_->IsCollectingUnfinished());
  EXPECT_FALSE(a.isUnfinished || b.isUnfinished);
  EXPECT_EQ(alt_->UnfinishedSockets().size(), 2u);
  alt_->BeginUnfinished();  // a new outermost collection starts empty
  EXPECT_TRUE(alt_->UnfinishedSockets().empty());
  alt_->AddUnfinished(c);
  alt_->EndUnfinished();
  EXPECT_FALSE(c.isUnfinished);
}

// --- Type changes ----------------------------------------------------------------

// T (IDT 32) and P (33); C (34) under T, its priority ancestor; G (35) under C; E (36)
// under P and T with P as priority ancestor.
class AlterationTypeChangeTest : public AlterationTest {
 protected:
  void SetUp() override {
    AlterationTest::SetUp();
    NewUserType("T", tkStruct, {28});
    NewUserType("P", tkStruct, {28});
    NewUserType("C", tkStruct, {32});
    NewUserType("G", tkStruct, {34});
    NewUserType("E", tkStruct, {33, 32});
  }
  void Change(int32_t idt, const std::function<void(TTypeProps&)>& edit) {
    std::unique_ptr<TTypeProps> props = PropsOf(Type(idt));
    edit(*props);
    alt_->ChangeType(idt, *props);
  }
};

TEST_F(AlterationTypeChangeTest, AChangeReachesDescendantsByTheModeOfTheirRelation) {
  // Exactness has modes (1, 3): always into the priority line, elsewhere only while the
  // descendant still has the old value.
  Change(32, [](TTypeProps& p) { p.Exactness = 5; });
  EXPECT_EQ(Type(32).Exactness, 5);
  EXPECT_EQ(Type(34).Exactness, 5);
  EXPECT_EQ(Type(35).Exactness, 5);  // carried on from C
  EXPECT_EQ(Type(36).Exactness, 5);  // E still had the old value 0

  Type(36).Exactness = 9;  // E's own value now
  Type(34).Exactness = 9;  // C's too
  Change(32, [](TTypeProps& p) { p.Exactness = 6; });
  EXPECT_EQ(Type(34).Exactness, 6);  // mode 1 overrides
  EXPECT_EQ(Type(35).Exactness, 6);
  EXPECT_EQ(Type(36).Exactness, 9);  // mode 3 keeps E's own value

  // The name (modes 2, 2) is never carried down.
  Change(32, [](TTypeProps& p) { p.Name = "T2"; });
  EXPECT_EQ(Type(32).Name, "T2");
  EXPECT_EQ(Type(34).Name, "C");
}

TEST_F(AlterationTypeChangeTest, AnUnchangedRecordChangesAndPropagatesNothing) {
  Type(34).IOMask = "own";  // differs from T's: a propagation would overwrite it
  Change(32, [](TTypeProps&) {});
  EXPECT_EQ(Type(34).IOMask, "own");
  Change(32, [](TTypeProps& p) { p.IOMask = "x"; });
  EXPECT_EQ(Type(34).IOMask, "x");
}

TEST_F(AlterationTypeChangeTest, PropagationStopsAtADescendantThatDidNotChange) {
  // G inherits through C; C already has the value, so nothing changes in C and the
  // change stops there: G keeps its own.
  Type(34).Task = "t";
  Type(35).Task = "g";
  Change(32, [](TTypeProps& p) { p.Task = "t"; });
  EXPECT_EQ(Type(35).Task, "g");
}

TEST_F(AlterationTypeChangeTest, InheritingTypePropsCopiesOnlyTheAlwaysCopiedProperties) {
  // With the default modes nothing is always copied from a new ancestor.
  Type(33).Exactness = 4;
  alt_->InheritTypeProps(34, 33);
  EXPECT_EQ(Type(34).Exactness, 0);

  alt_->PropMan().MetaType().Exactness->SetMode(1, 1);
  Type(33).IOMask = "p";  // mode 3: copied only where it already agrees
  Type(33).Name = "P";
  alt_->InheritTypeProps(34, 33);
  EXPECT_EQ(Type(34).Exactness, 4);
  EXPECT_EQ(Type(35).Exactness, 4);  // carried on to C's descendants
  EXPECT_EQ(Type(34).IOMask, "");
  EXPECT_EQ(Type(34).Name, "C");
}

// --- Deletion ----------------------------------------------------------------------

TEST_F(AlterationTest, StandardTypesAndStandardAttributesOfLiveTypesCannotBeDeleted) {
  EXPECT_EQ(ErrorOf([&] { alt_->DeleteType(Type(14)); }), "запрещено удалять стандартные типы"_cp);
  EXPECT_FALSE(Type(14).isDeleted);
  TType& user = *AddType(*decl_, "U", tkClass, {29});
  test::Fill(user, 4);
  ASSERT_TRUE(user.isUserClass());
  EXPECT_EQ(ErrorOf([&] { alt_->DeleteAttr(user, 2); }),
            "стандартные атрибуты можно удалять только в удаленном типе"_cp);
  EXPECT_FALSE(user.Attrs()->GetAttr(2)->isDeleted);
}

// T (32) with its own attribute 5 and a base socket; C (33) under T redefines 5 and has
// its own attribute 6 with a base socket; U (34) is unrelated, its attribute 5 shares
// T's conglomerate.
class AlterationDeletionTest : public AlterationTest {
 protected:
  void SetUp() override {
    AlterationTest::SetUp();
    T = AddType(*decl_, "T", tkStruct, {28});
    test::Fill(*T, 4);
    tAttr = AddAttr(*T, "a", &Type(10));
    tSocket = AddSocket(*tAttr);
    T->CID = 40;
    C = AddType(*decl_, "C", tkStruct, {32});
    for (int32_t ida = 1; ida <= 4; ++ida) InheritAttr(*C, *T, ida);
    cCopy = tAttr->CopyForRedefinition().release();
    C->Attrs()->Add(amrsRedefined, cCopy, 32);
    cAttr = AddAttr(*C, "own");
    cSocket = AddSocket(*cAttr);
    U = AddType(*decl_, "U", tkStruct, {28});
    test::Fill(*U, 4);
    uAttr = AddAttr(*U, "shares");
    uAttr->CID = 40;
  }
  TType *T, *C, *U;
  TAttr *tAttr, *cCopy, *cAttr, *uAttr;
  TSocket *tSocket, *cSocket;
};

TEST_F(AlterationDeletionTest, DeletingATypeDeletesItsSubtreeItsOwnEntitiesAndItsConglomerate) {
  const int32_t cSlots = C->AttrCount();
  alt_->DeleteType(*T);
  EXPECT_TRUE(T->isDeleted);
  EXPECT_TRUE(C->isDeleted);
  EXPECT_TRUE(tAttr->isDeleted);
  EXPECT_TRUE(T->Attrs()->GetAttr(1)->isDeleted);  // its standard ones go with it
  EXPECT_TRUE(cCopy->isDeleted);
  EXPECT_TRUE(cAttr->isDeleted);
  EXPECT_TRUE(tSocket->isDeleted);
  EXPECT_TRUE(cSocket->isDeleted);
  EXPECT_TRUE(uAttr->isDeleted);  // shares T's conglomerate
  EXPECT_FALSE(U->isDeleted);
  EXPECT_FALSE(U->Attrs()->GetAttr(4)->isDeleted);
  // Slots keep their numbers and states.
  EXPECT_EQ(C->AttrCount(), cSlots);
  EXPECT_EQ(C->Attrs()->GetState(5), amrsRedefined);
  EXPECT_EQ(C->Attrs()->GetAttr(5), cCopy);
  EXPECT_EQ(T->Attrs()->GetAttr(5), tAttr);
}

TEST_F(AlterationDeletionTest, ARedefinedCopyThatAnotherLiveAncestorProvidesStaysAlive) {
  // P (35) also provides attribute 5 to C.
  TType& P = *AddType(*decl_, "P", tkStruct, {28});
  test::Fill(P, 5);
  C->Ancestors().Add(&P);
  TSocket* copySocket = AddSocket(*cCopy);
  alt_->DeleteAttr(*T, 5);
  EXPECT_TRUE(tAttr->isDeleted);
  EXPECT_TRUE(tSocket->isDeleted);
  EXPECT_FALSE(cCopy->isDeleted);
  EXPECT_TRUE(copySocket->isDeleted);  // the copy's own sockets go
  EXPECT_FALSE(C->isDeleted);
}

TEST_F(AlterationDeletionTest, ASocketIsDeletedOnlyThroughItsOwnSlotAndCascadesUnlessAsked) {
  // A socket shared as inherited is not deleted through the inheriting attribute.
  TAttr* copy = cAttr->CopyForRedefinition().release();
  TType& D = *AddType(*decl_, "D", tkStruct, {33});
  for (int32_t ida = 1; ida <= 5; ++ida) InheritAttr(D, *C, ida);
  D.Attrs()->Add(amrsRedefined, copy, 33);
  alt_->DeleteSocket(D, 6, 1, false);
  EXPECT_FALSE(cSocket->isDeleted);
  cSocket->CID = 40;
  alt_->DeleteSocket(*C, 6, 1, true);  // no cascade: T stays
  EXPECT_TRUE(cSocket->isDeleted);
  EXPECT_FALSE(T->isDeleted);
  tSocket->CID = 40;
  alt_->DeleteSocket(*T, 5, 1, false);
  EXPECT_TRUE(T->isDeleted);
  EXPECT_TRUE(uAttr->isDeleted);
}

TEST_F(AlterationDeletionTest, DeletingARoleDeletesItsConglomerate) {
  TRoleProps props;
  props.Name = "r";
  std::unique_ptr<TRoleAddr> addr;
  alt_->BeginConglomerate(40);
  alt_->AddRole(props, &addr);
  alt_->EndConglomerate();
  TRoleEntity& role = *addr->GetRole(*decl_);
  EXPECT_EQ(role.Name, "r");
  EXPECT_EQ(role.CID, 40);
  alt_->DeleteRole(role);
  EXPECT_TRUE(role.isDeleted);
  EXPECT_TRUE(T->isDeleted);

  props.Name = "renamed";
  alt_->ChangeRole(addr->RoleID, props);
  EXPECT_EQ(role.Name, "renamed");
}

// --- Atom classes ----------------------------------------------------------------

TEST_F(AlterationTest, AtomClassOfATypeIsThatOfTheFirstStandardTypeItIs) {
  const int32_t external = NewUserType("Внешние данные"_cp, tkExternal, {2});
  Type(external).GUID = "{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}";
  const int32_t money = NewUserType("Деньги"_cp, tkUnbounded, {15});
  const int32_t myString = NewUserType("s", tkUnbounded, {10});
  struct {
    int32_t IDT;
    const TAtomClass* Class;
  } const cases[] = {
      {4, &TAtomLogic::StaticClass()},
      {5, &TAtomChar::StaticClass()},
      {6, &TAtomOperation::StaticClass()},
      {7, &TAtomDayOfWeek::StaticClass()},
      {8, &TAtomMonthOfYear::StaticClass()},
      {10, &TAtomString::StaticClass()},
      {11, &TAtomDate::StaticClass()},
      {12, &TAtomTime::StaticClass()},
      {13, &TAtomEvent::StaticClass()},
      {14, &TAtomFloat::StaticClass()},
      {15, &TAtomFloat::StaticClass()},
      {27, &TAtomFloat::StaticClass()},
      {money, &TAtomFloat::StaticClass()},
      {myString, &TAtomString::StaticClass()},
      {external, &TAtomExternal::StaticClass()},
      {1, nullptr},
      {9, nullptr},
      {28, nullptr},
      {31, nullptr},
      {0, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMetaStructAlteration::AtomClassOfType(*decl_, c.IDT), c.Class) << c.IDT;
}

}  // namespace
}  // namespace zn
