// Attribute and resource edits of the modification session: new attributes carried down
// the subtree, changes that give a descendant its own copy, the propagation modes,
// replacing an own attribute by an identical inherited one, moving an attribute to a new
// number with everything that names it, detaching an ancestor, display orders, the
// physics mask, and moving resources with the descendants' own copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/MetaStructAlterationFixture.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddType;
using test::AlterationTest;
using test::ErrorOf;

// T (32) with four attributes of its own; C (33) under T; G (34) under C.
class AlterationAttrTest : public AlterationTest {
 protected:
  void SetUp() override {
    AlterationTest::SetUp();
    NewUserType("T", tkStruct, {28});
    NewUserType("C", tkStruct, {32});
    NewUserType("G", tkStruct, {33});
    for (int32_t i = 1; i <= 4; ++i) NewAttr(32, "f" + std::to_string(i));
  }
  void ChangeAttr(int32_t idt, int32_t ida, const std::function<void(TAttrProps&)>& edit) {
    std::unique_ptr<TAttrProps> props = PropsOf(*Attr(idt, ida));
    edit(*props);
    alt_->ChangeAttr(idt, ida, *props);
  }
};

TEST_F(AlterationAttrTest, ANewAttributeIsInheritedUnderItsNumberThroughTheWholeSubtree) {
  // The session gave the first four to C and G already; G2 (35) comes later and has no
  // slots at all.
  ASSERT_EQ(Attrs(33).Count(), 4);
  NewUserType("G2", tkStruct, {33});
  const int32_t ida = NewAttr(32, "sum", 15);
  EXPECT_EQ(ida, 5);
  TAttr* attr = Attr(32, 5);
  EXPECT_EQ(State(32, 5), amrsBase);
  EXPECT_EQ(attr->Name, "sum");
  EXPECT_EQ(attr->AType, &Type(15));
  EXPECT_NE(attr->UID, 0);
  for (int32_t idt : {33, 34, 35}) {
    EXPECT_EQ(State(idt, 5), amrsInherited) << idt;
    EXPECT_EQ(Attr(idt, 5), attr) << idt;
    EXPECT_EQ(Attr(idt, 5)->IDA, 5);
  }
  for (int32_t gap = 1; gap <= 4; ++gap) EXPECT_EQ(State(35, gap), amrsHole) << gap;

  // An explicit number beyond the slots leaves holes before it, in the subtree too.
  std::unique_ptr<TAttrAddr> addr;
  TAttrProps props;
  props.SetMain("far", 0, &Type(10), 0);
  alt_->AddAttr(32, props, &addr, 8);
  EXPECT_EQ(addr->IDA, 8);
  EXPECT_EQ(addr->GetAttr(*decl_), Attr(32, 8));
  for (int32_t idt : {32, 33, 34}) {
    EXPECT_EQ(State(idt, 6), amrsHole);
    EXPECT_EQ(State(idt, 7), amrsHole);
  }
  EXPECT_EQ(Attr(34, 8), Attr(32, 8));
  // A hole may be filled by number.
  alt_->AddAttr(32, props, &addr, 6);
  EXPECT_EQ(State(32, 6), amrsBase);
  EXPECT_EQ(Attr(33, 6), Attr(32, 6));
}

TEST_F(AlterationAttrTest, AnExplicitNumberOfALiveSlotIsRefused) {
  TAttrProps props;
  props.SetMain("x", 0, &Type(10), 0);
  TAttr* before = Attr(32, 2);
  EXPECT_EQ(ErrorOf([&] { alt_->AddAttr(32, props, nullptr, 2); }), "ошибка алгоритма"_cp);
  EXPECT_EQ(Attr(32, 2), before);
  EXPECT_EQ(Attrs(32).Count(), 4);
}

TEST_F(AlterationAttrTest, ChangingAnInheritedAttributeGivesTheDescendantItsOwnCopy) {
  TAttr* base = Attr(32, 4);
  ChangeAttr(33, 4, [](TAttrProps& p) { p.IOMask = "99"; });
  EXPECT_EQ(State(33, 4), amrsRedefined);
  TAttr* copy = Attr(33, 4);
  EXPECT_NE(copy, base);
  EXPECT_EQ(copy->IOMask, "99");
  EXPECT_NE(copy->UID, 0);
  EXPECT_NE(copy->UID, base->UID);
  EXPECT_EQ(decl_->EntityByUID(copy->UID), copy);
  EXPECT_EQ(base->IOMask, "");  // the ancestor's stays as it was
  EXPECT_EQ(decl_->EntityByUID(base->UID), base);
  // G inherits through C now.
  EXPECT_EQ(State(34, 4), amrsInherited);
  EXPECT_EQ(Attr(34, 4), copy);
  // A record equal to the attribute changes nothing.
  ChangeAttr(34, 4, [](TAttrProps&) {});
  EXPECT_EQ(State(34, 4), amrsInherited);
}

TEST_F(AlterationAttrTest, ANameChangeReachesACopyByTheModeOfItsSlotsOrigin) {
  // C's copy comes from T (mode index 0: Name always). E1 and E2 (36, 37) have P (35)
  // and T as ancestors and their own copies of P's attribute 4: the change from T
  // reaches them by mode index 1 (Name only while unchanged).
  ChangeAttr(33, 4, [](TAttrProps& p) { p.IOMask = "c"; });
  const int32_t p = NewUserType("P", tkStruct, {28});
  NewAttr(p, "f4", 10, 0, 4);
  for (const char* name : {"E1", "E2"}) {
    const int32_t e = NewUserType(name, tkStruct, {p, 32});
    TAttrs& attrs = Attrs(e);
    while (attrs.Count() < 3) attrs.Add(amrsHole, nullptr, 0);
    TAttr* copy = Attr(p, 4)->CopyForRedefinition().release();
    if (std::string(name) == "E2") copy->Name = "own";
    attrs.Add(amrsRedefined, copy, p);
  }
  ChangeAttr(32, 4, [](TAttrProps& p) { p.Name = "renamed"; });
  EXPECT_EQ(Attr(32, 4)->Name, "renamed");
  EXPECT_EQ(Attr(33, 4)->Name, "renamed");
  // Mode index 0 copies every property of modes (1, x): C's own mask is T's again.
  EXPECT_EQ(Attr(33, 4)->IOMask, "");
  EXPECT_EQ(Attr(34, 4), Attr(33, 4));
  EXPECT_EQ(Attr(36, 4)->Name, "renamed");
  EXPECT_EQ(Attr(37, 4)->Name, "own");
  EXPECT_EQ(Attr(p, 4)->Name, "f4");
}

TEST_F(AlterationAttrTest, AnOwnAttributeEqualToANewlyInheritedOneIsReplacedByIt) {
  // C and D (35, under T) declared attribute 5 before T does: C's equals T's, D's not.
  const int32_t d = NewUserType("D", tkStruct, {32});
  NewAttr(d, "f1"), NewAttr(d, "f2"), NewAttr(d, "f3"), NewAttr(d, "f4");
  NewAttr(33, "x", 10);
  NewAttr(d, "y", 10);
  TAttr* cOwn = Attr(33, 5);
  const int32_t cUID = cOwn->UID;
  ASSERT_EQ(State(33, 5), amrsBase);
  NewAttr(32, "x", 10);
  TAttr* base = Attr(32, 5);
  EXPECT_EQ(State(33, 5), amrsInherited);
  EXPECT_EQ(Attr(33, 5), base);
  EXPECT_EQ(Attr(34, 5), base);  // G followed C
  // The base attribute answers for C's former number; nothing refers to the freed one.
  EXPECT_EQ(base->UID, cUID);
  EXPECT_EQ(decl_->EntityByUID(cUID), base);
  EXPECT_EQ(State(d, 5), amrsRedefined);
  EXPECT_EQ(Attr(d, 5)->Name, "y");
}

TEST_F(AlterationAttrTest, DisplayOrdersAreGivenToNewStoredAttributesWhenSwitchedOn) {
  alt_->AutoOrderAttrs = true;
  Attrs(32).SetIDV(2, 7);
  const int32_t stored = NewAttr(32, "stored");
  EXPECT_EQ(Attrs(32).GetIDV(stored), 8);
  TAttrProps props;
  props.SetMain("dynamic", 0, &Type(10), 0);
  props.Store = sf_dynamic;
  std::unique_ptr<TAttrAddr> addr;
  alt_->AddAttr(32, props, &addr);
  EXPECT_EQ(Attrs(32).GetIDV(addr->IDA), 0);
  // The inheriting slots get numbers of their own type.
  EXPECT_EQ(Attrs(33).GetIDV(stored), 1);
  alt_->AutoOrderAttrs = false;
  EXPECT_EQ(Attrs(32).GetIDV(NewAttr(32, "unnumbered")), 0);
}

// --- Moving ------------------------------------------------------------------------

// T's attribute 5 ("moved") has two sockets, is T's name and primary attribute, and a
// socket of C's own attribute 6 reads from it; G has its own copy of 5 with a socket of
// its own.
class AlterationMoveAttrTest : public AlterationAttrTest {
 protected:
  void SetUp() override {
    AlterationAttrTest::SetUp();
    NewAttr(32, "moved");
    NewAttr(33, "c6");
    moved = Attr(32, 5);
    s1 = AddSocket(*moved);
    s2 = AddSocket(*moved);
    Type(32).NameAttr = moved;
    Type(32).PrimaryAttr = moved;
    Attrs(32).SetIDV(5, 3);
    reader = AddSocket(*Attr(33, 6));
    reader->GetA = moved;
    reader->GetS = s2;
    gCopy = alt_->RedefineAttr(Type(34), 5, amrsRedefined);
    gSocket = AddSocket(*gCopy);
    uid = moved->UID;
  }
  TAttr *moved, *gCopy;
  TSocket *s1, *s2, *reader, *gSocket;
  int32_t uid = 0;
};

TEST_F(AlterationMoveAttrTest, AMovedAttributeKeepsItsIdentityAndEverythingThatNamesItFollows) {
  ASSERT_EQ(alt_->MaxSocketCount(Type(32), 5), 3);
  const int32_t toIDA = 7;  // 1 + the largest slot count of the subtree (C has 6)
  alt_->MoveAttr(Type(32), 5, toIDA);
  TAttr* now = Attr(32, toIDA);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(State(32, toIDA), amrsBase);
  EXPECT_EQ(now->Name, "moved");
  EXPECT_EQ(now->UID, uid);
  EXPECT_EQ(decl_->EntityByUID(uid), now);
  EXPECT_EQ(Attrs(32).GetIDV(toIDA), 3);
  EXPECT_EQ(now->Sockets()->GetSocket(1), s1);
  EXPECT_EQ(now->Sockets()->GetSocket(2), s2);
  EXPECT_EQ(now->Sockets()->GetState(1), srsBase);
  EXPECT_EQ(Type(32).NameAttr, now);
  EXPECT_EQ(Type(32).PrimaryAttr, now);
  EXPECT_EQ(reader->GetA, now);
  for (int32_t idt : {32, 33, 34}) EXPECT_EQ(State(idt, 5), amrsHole) << idt;
  EXPECT_EQ(Attr(33, toIDA), now);
  EXPECT_EQ(State(33, toIDA), amrsInherited);
  // G's own socket moved with its own copy; T's sockets reach it as inherited ones.
  EXPECT_EQ(State(34, toIDA), amrsRedefined);
  TSockets& g = Sockets(34, toIDA);
  EXPECT_EQ(g.GetSocket(3), gSocket);
  EXPECT_EQ(g.GetState(3), srsBase);
  EXPECT_EQ(g.GetSocket(1), s1);
  EXPECT_EQ(g.GetState(1), srsInherited);
  int32_t typeCount = 0, attrCount = 0, errors = 0;
  decl_->CountTypesAndAttrs(typeCount, attrCount);
  decl_->CheckIntegrity(false, errors);
  EXPECT_EQ(errors, 0);
}

TEST_F(AlterationMoveAttrTest, OnlyABaseAttributeInsideTheSlotsMoves) {
  Attrs(32).Add(amrsHole, nullptr, 0);  // 6 is a hole in T
  struct {
    int32_t IDT, From;
    const char* Message;
  } const cases[] = {
      {33, 5, "Перемещать можно только базовый атрибуты."},  // inherited
      {34, 5, "Перемещать можно только базовый атрибуты."},  // redefined
      {32, 9, "нет атрибута."},
      {32, 6, "нормо-дырка не ожидалась."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { alt_->MoveAttr(Type(c.IDT), c.From, 10); }), test::Cp(c.Message))
        << c.IDT << "." << c.From;
  EXPECT_EQ(Attrs(32).Count(), 6);
}

TEST_F(AlterationMoveAttrTest, RemovingASlotLeavesNothingThatNamesTheFreedAttribute) {
  alt_->RemoveAttrSlot(Type(32), 5);
  for (int32_t idt : {32, 33, 34}) EXPECT_EQ(State(idt, 5), amrsHole) << idt;
  EXPECT_EQ(Type(32).NameAttr, nullptr);
  EXPECT_EQ(Type(32).PrimaryAttr, nullptr);
  EXPECT_EQ(reader->GetA, nullptr);
  EXPECT_EQ(reader->GetS, nullptr);  // the step's socket went with the attribute
  EXPECT_EQ(decl_->EntityByUID(uid), nullptr);
}

// --- Detaching an ancestor ---------------------------------------------------------

TEST_F(AlterationAttrTest, DetachingTheOnlyAncestorOfAnAttributeMakesItTheTypesOwn) {
  TAttr* base = Attr(32, 4);
  TSocket* socket = AddSocket(*base);
  alt_->DetachAncestorAttr(Type(33), Type(32), 4);
  EXPECT_EQ(State(33, 4), amrsBase);
  TAttr* own = Attr(33, 4);
  EXPECT_NE(own, base);
  EXPECT_EQ(own->Sockets()->GetState(1), srsHole);  // the ancestor's socket stays behind
  EXPECT_EQ(base->Sockets()->GetSocket(1), socket);
  EXPECT_EQ(Attr(34, 4), own);  // G follows C's attribute
  // Not an ancestor that provides the attribute: nothing happens.
  alt_->DetachAncestorAttr(Type(34), Type(32), 4);
  EXPECT_EQ(State(34, 4), amrsInherited);
}

// --- Physics masks -----------------------------------------------------------------

TEST(AlterationPhysicsTest, ListKindAndIntervalBitMustBeAccepted) {
  struct {
    uint8_t Physics, Mask;
    bool Fits;
  } const cases[] = {
      {0x00, 0x28, true},  {0x10, 0x28, false}, {0x10, 0x18, true},  {0x20, 0x18, true},
      {0x04, 0x28, false}, {0x04, 0x24, true},  {0x00, 0x68, false}, {0x80, 0x28, true},
      {0x08, 0x28, true},  {0x30, 0x68, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMetaStructAlteration::PhysicsFitsMask(c.Physics, c.Mask), c.Fits)
        << int(c.Physics) << "/" << int(c.Mask);
  EXPECT_EQ(ErrorOf([] { TMetaStructAlteration::PhysicsFitsMask(0x30, 0x28); }),
            "CASE OUT OF RANGE: Phys_Get_Element(AValPhys)");
}

// --- Resources ---------------------------------------------------------------------

// T's form 1 is inherited by C; G (under C) holds its own copy, which H (35, under G)
// inherits.
class AlterationResourceTest : public AlterationAttrTest {
 protected:
  void SetUp() override {
    AlterationAttrTest::SetUp();
    NewUserType("H", tkStruct, {34});
    form = new TResource(decl_.get());
    form->Name = "form";
    Type(32).Resources()->Add(rrsBase, form);
    Type(33).Resources()->Add(rrsInherited, form);
    copy = form->CopyForRedefinition().release();
    copy->Name = "G's form";
    Type(34).Resources()->Add(rrsRedefined, copy);
    Type(35).Resources()->Add(rrsInherited, copy);
  }
  TResources& Res(int32_t idt) { return *Type(idt).Resources(); }
  TResource* form;
  TResource* copy;
};

TEST_F(AlterationResourceTest, MovingAResourceCarriesTheDescendantsOwnCopiesAlong) {
  alt_->MoveResource(Type(32), 1, 2);
  for (int32_t idt : {32, 33, 34, 35}) EXPECT_EQ(Res(idt).GetState(1), rrsHole) << idt;
  EXPECT_EQ(Res(32).GetState(2), rrsBase);
  EXPECT_EQ(Res(32).GetResource(2), form);
  EXPECT_EQ(form->IDF, 2);
  EXPECT_EQ(Res(33).GetState(2), rrsInherited);
  EXPECT_EQ(Res(33).GetResource(2), form);
  EXPECT_EQ(Res(34).GetState(2), rrsRedefined);
  EXPECT_EQ(Res(34).GetResource(2), copy);
  EXPECT_EQ(Res(35).GetState(2), rrsInherited);
  EXPECT_EQ(Res(35).GetResource(2), copy);
  // A number the type has already is refused.
  Res(32).Add(rrsHole, nullptr);
  EXPECT_EQ(ErrorOf([&] { alt_->MoveResource(Type(32), 2, 3); }),
            "недопустимая ситуация для ресурсов"_cp);
}

TEST_F(AlterationResourceTest, RedefiningAnInheritedResourceRepointsItsInheritors) {
  TType& k = Type(NewUserType("K", tkStruct, {33}));
  k.Resources()->Add(rrsInherited, form);
  TResource* own = alt_->RedefineResource(Type(33), 1);
  EXPECT_NE(own, form);
  EXPECT_EQ(Res(33).GetState(1), rrsRedefined);
  EXPECT_EQ(own->Name, "form");
  EXPECT_NE(own->UID, form->UID);
  EXPECT_EQ(k.Resources()->GetResource(1), own);
  EXPECT_EQ(Res(34).GetResource(1), copy);               // G's own stays
  EXPECT_EQ(alt_->RedefineResource(Type(32), 1), form);  // a base slot is left alone

  // A new form of T reaches the whole subtree.
  TResource* next = new TResource(decl_.get());
  Res(32).Add(rrsBase, next);
  alt_->PropagateResource(2, Type(32), Type(33));
  EXPECT_EQ(Res(33).GetResource(2), next);
  EXPECT_EQ(Res(34).GetResource(2), next);
  EXPECT_EQ(Res(35).GetResource(2), next);
  EXPECT_EQ(k.Resources()->GetResource(2), next);

  alt_->HoleResource(Type(33), 1);
  EXPECT_EQ(Res(33).GetState(1), rrsHole);
  EXPECT_EQ(k.Resources()->GetState(1), rrsHole);
  EXPECT_EQ(Res(32).GetResource(1), form);
}

}  // namespace
}  // namespace zn
