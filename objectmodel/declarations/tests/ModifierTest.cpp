// Modifiers and impulses: what a socket sees in each phase of the wave, the change
// tests of the modifier kinds, the list modifier's undo copy, the parameter masks, the
// impulse records and the texts for logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/EngineFakes.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddType;
using test::ErrorOf;
using test::LiveFakeNodes;
using test::NullStrVal;
using test::StrVal;
using test::TFakeAtomVal;
using test::TFakeInnerList;
using test::TFakeOuterList;
using test::TFakeStruct;

// Counts the fake nodes around each test.
class ModifierTest : public ::testing::Test {
 protected:
  // Runs after the test body's locals are gone, so a node still counted here was leaked. A count
  // below the baseline, from a node freed twice, fails as well.
  void TearDown() override { EXPECT_EQ(LiveFakeNodes(), live_) << "every node made is freed"; }
  // Taken while the fixture is constructed, before the test makes nodes, so nodes alive from
  // elsewhere do not disturb the comparison.
  int32_t live_ = LiveFakeNodes();
};

// --- The wave's view ---------------------------------------------------------------

// An attribute with six sockets in this order: a get transport, a main, a parameter, a
// main, a parameter, a get transport. With Position 2 the wave has reached the first
// three.
class WaveViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    type_ = AddType(decl_, "Order", tkClass);
    attr_ = AddAttr(*type_, "sum");
    for (uint8_t kind : {skTrpGet, skMain, skParam, skMain, skParam, skTrpGet})
      AddSocket(*attr_)->Kind = kind;
    attr_->OrderSockets();
    // Positions count from 0 and include the one reached: orders 0, 1 and 2 are reached, 3, 4 and
    // 5 are not. Each side thus holds one transport, one main and one parameter socket, and each
    // kind can be asked about on both sides of the wave.
    modifier_.Position = 2;
  }
  // The order counts from 0, unlike the socket numbers taken by GetSocket, which start at 1.
  TSocket& Socket(int32_t order) { return *attr_->OrderedSockets()[static_cast<size_t>(order)]; }
  // "old", "new" or "none": what the socket sees.
  std::string Sees(int32_t order, bool* noValue = nullptr) {
    // The value is recognised by address and not by text, so a copy would show up as "other". The
    // reference must also be borrowed, since the modifier goes on owning its values.
    std::unique_ptr<TValRef> ref = ValueForSocket(modifier_, *attr_, Socket(order), noValue);
    if (ref == nullptr) return "none";
    EXPECT_FALSE(ref->IsOwned());
    return ref->GetVal() == modifier_.GetOldValue()   ? "old"
           : ref->GetVal() == modifier_.GetNewValue() ? "new"
                                                      : "other";
  }

  TDeclaration decl_;
  TType* type_ = nullptr;
  TAttr* attr_ = nullptr;
  TSingleModifier modifier_{StrVal("old"), nullptr, StrVal("new")};
};

TEST_F(WaveViewTest, EachPhaseShowsASocketTheOldTheNewOrNoValue) {
  struct Case {
    uint8_t phase;
    int32_t order;
    const char* sees;
  };
  // Each row names a phase, an order and the view. For example, order 2 is a reached parameter
  // socket: it sees nothing in wpUnset, nothing in wpSet and the new value in wpReset, while order
  // 4, not yet reached, still sees the old value in wpUnset.
  const Case cases[] = {
      // wpSet: reached main sockets see the new value, the others the old one; parameter
      // and transport sockets see none.
      {wpSet, 1, "new"},
      {wpSet, 3, "old"},
      {wpSet, 0, "none"},
      {wpSet, 5, "none"},
      {wpSet, 2, "none"},
      {wpSet, 4, "none"},
      // wpReset: everything sees the new value except a parameter or transport socket
      // not reached yet.
      {wpReset, 1, "new"},
      {wpReset, 3, "new"},
      {wpReset, 2, "new"},
      {wpReset, 0, "new"},
      {wpReset, 4, "none"},
      {wpReset, 5, "none"},
      // wpUnset: the old value, except at a reached parameter or transport socket.
      {wpUnset, 1, "old"},
      {wpUnset, 3, "old"},
      {wpUnset, 4, "old"},
      {wpUnset, 5, "old"},
      {wpUnset, 2, "none"},
      {wpUnset, 0, "none"},
      // The nil phases show no value anywhere.
      {wpResetNil, 1, "none"},
      {wpUnsetNil, 3, "none"},
  };
  for (const Case& c : cases) {
    modifier_.Phase = c.phase;
    EXPECT_EQ(Sees(c.order), c.sees) << WavePhaseName(c.phase) << " order " << c.order;
  }
}

TEST_F(WaveViewTest, NoValueFollowsTheViewOutsideTheFivePhaseCase) {
  for (uint8_t phase : {wpUnset, wpSet, wpReset})
    for (int32_t order = 0; order < 6; ++order) {
      modifier_.Phase = phase;
      bool noValue = false;
      const std::string sees = Sees(order, &noValue);
      // For an attribute that is not primary, the flag simply mirrors the view: it is true exactly
      // where no reference is given.
      EXPECT_EQ(noValue, sees == "none") << WavePhaseName(phase) << " order " << order;
    }
  bool noValue = false;
  // Without the flag these phases quietly show no value, as the test above checks. Asking for the
  // flag makes the same call fail, so a caller must not pass one here unless the attribute is
  // primary.
  for (uint8_t phase : {wpResetNil, wpUnsetNil}) {
    modifier_.Phase = phase;
    EXPECT_EQ(ErrorOf([&] { Sees(1, &noValue); }), "CASE OUT OF RANGE: Phase");
  }
}

TEST_F(WaveViewTest, APrimaryAttributeTellsNoValueByThePhasesOfItsOwn) {
  attr_->isPrimary = true;
  struct Case {
    uint8_t phase;
    int32_t order;
    bool noValue;
  };
  // For a primary attribute the nil phases have an answer too, and it follows their plain
  // counterparts: wpResetNil tells no value where wpReset would show none, and wpUnsetNil where
  // wpUnset would. In wpSet the flag stays false even for order 0, which sees nothing, so here the
  // flag can't be derived from the reference.
  const Case cases[] = {
      {wpResetNil, 4, true},   // parameter not reached
      {wpResetNil, 5, true},   // transport not reached
      {wpResetNil, 2, false},  // parameter reached
      {wpResetNil, 3, false},  // main
      {wpUnsetNil, 2, true},   // parameter reached
      {wpUnsetNil, 0, true},   // transport reached
      {wpUnsetNil, 4, false},  // parameter not reached
      {wpUnsetNil, 1, false},  // main
      {wpSet, 0, false},       // sees nothing, yet is not "no value"
      {wpReset, 4, true},     {wpReset, 2, false}, {wpUnset, 2, true}, {wpUnset, 3, false},
  };
  for (const Case& c : cases) {
    modifier_.Phase = c.phase;
    // Starts as the opposite of what is expected, so a call that leaves the flag untouched fails
    // in either direction.
    bool noValue = !c.noValue;
    Sees(c.order, &noValue);
    EXPECT_EQ(noValue, c.noValue) << WavePhaseName(c.phase) << " order " << c.order;
  }
}

TEST_F(WaveViewTest, APhaseBeyondTheFiveIsRefused) {
  // The five phases take the values 0 to 4. Unlike the nil phases, a value past them is an error
  // even when no flag is asked for.
  modifier_.Phase = 5;
  EXPECT_EQ(ErrorOf([&] { Sees(1); }), "CASE OUT OF RANGE: Phase");
}

TEST_F(WaveViewTest, ATransportSocketSeesNothingOfAValueThatWasAbsent) {
  // Marks the old value as absent. In wpUnset both 5 and 4 would otherwise see the old value, and
  // in wpReset both 0 and 2 the new one; the mark hides it from the transport socket of each pair
  // and changes nothing for the parameter socket.
  modifier_.OldState = 1;
  modifier_.Phase = wpUnset;
  EXPECT_EQ(Sees(5), "none");
  EXPECT_EQ(Sees(4), "old");  // a parameter socket is no trap
  modifier_.Phase = wpReset;
  EXPECT_EQ(Sees(0), "none");
  EXPECT_EQ(Sees(2), "new");
}

TEST(PhysicsMaskTest, MasksOfParameterPhysics) {
  struct Case {
    uint8_t physics;
    bool elementWise;
    uint8_t mask;
  };
  // The rows share a pattern. Bit 0x80 is in each mask; physics bit 0x04 puts 0x04 in place of
  // 0x08, the same pair that ComplexMask returns. Either 0x10 or 0x20 in the physics turns mask
  // bit 0x20 into 0x10, except in the elementWise rows, and both together leave neither. So 0x10
  // gives 0x80 + 0x10 + 0x08 = 0x98, and with elementWise 0x80 + 0x20 + 0x08 = 0xA8.
  const Case cases[] = {
      {0x10, false, 0x98}, {0x10, true, 0xA8}, {0x04, false, 0xA4}, {0x00, false, 0xA8},
      {0x20, false, 0x98}, {0x24, true, 0xA4}, {0x30, false, 0x88}, {0x80, false, 0xA8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PhysicsMask(c.physics, c.elementWise), c.mask)
        << int(c.physics) << " " << c.elementWise;
  EXPECT_EQ(ComplexMask(0), 0x08);
  EXPECT_EQ(ComplexMask(1), 0x04);
  EXPECT_EQ(ErrorOf([] { ComplexMask(2); }), "CASE OUT OF RANGE: AComplex");
}

// --- Single modifiers --------------------------------------------------------------

TEST_F(ModifierTest, ASingleModifierIsChangedWhenTheValuesDiffer) {
  auto floatVal = [](long double v) {
    return std::make_unique<TFakeAtomVal>(TAtomFloat::CreateValue(v));
  };
  struct Case {
    const char* what;
    std::unique_ptr<TCustomVal> oldValue;
    std::unique_ptr<TCustomVal> newValue;
    bool changed;
  };
  // Filled by push_back because a case owns its values and can't be copied out of a braced list.
  std::vector<Case> cases;
  cases.push_back({"both absent", nullptr, nullptr, false});
  // A null atom counts as no value when the other side is absent, so nothing has changed. An empty
  // string is a value: against an absent side, and also against a null atom further down, it is a
  // change.
  cases.push_back({"old absent, new a null atom", nullptr, NullStrVal(), false});
  cases.push_back({"new absent, old a null atom", NullStrVal(), nullptr, false});
  cases.push_back({"old absent, new a value", nullptr, StrVal("a"), true});
  cases.push_back({"new absent, old an empty value", StrVal(""), nullptr, true});
  cases.push_back(
      {"old absent, new a structure", nullptr, std::make_unique<TFakeStruct>(nullptr), true});
  cases.push_back({"equal atoms", StrVal("a"), StrVal("a"), false});
  cases.push_back({"two null atoms", NullStrVal(), NullStrVal(), false});
  cases.push_back({"different atoms", StrVal("a"), StrVal("b"), true});
  cases.push_back({"a null and an empty atom", NullStrVal(), StrVal(""), true});
  // When two atoms cannot be compared, the answer is "changed" and not an error, so the doubtful
  // case is not lost.
  cases.push_back({"atoms that cannot be compared", StrVal("1"), floatVal(1), true});
  cases.push_back(
      {"an atom and a structure", StrVal("a"), std::make_unique<TFakeStruct>(nullptr), true});
  // Structures are not compared by content: even two empty ones count as changed.
  cases.push_back({"two structures", std::make_unique<TFakeStruct>(nullptr),
                   std::make_unique<TFakeStruct>(nullptr), true});
  for (Case& c : cases) {
    TSingleModifier modifier(std::move(c.oldValue), nullptr, std::move(c.newValue));
    EXPECT_EQ(modifier.IsChanged(), c.changed) << c.what;
  }
}

TEST_F(ModifierTest, ASingleModifierHoldsReplacesAndHandsOverItsValues) {
  // The plain pointer is kept only to check identity; the owning reference made on the next line
  // frees the node.
  auto* start = new TFakeAtomVal(TAtomString::CreateValue("start"));
  TSingleModifier modifier(StrVal("old"), std::make_unique<TValRef>(start, true), StrVal("abcdef"));
  EXPECT_EQ(modifier.GetRef()->GetVal(), start);
  // Cuts the new value to three characters, so "abcdef" becomes "abc".
  modifier.ApplyPrecision(3);
  EXPECT_EQ(modifier.GetNewValue()->GetText(), "abc");
  EXPECT_EQ(modifier.GetText(), "TSingleModifier: old=old new=abc phase=wpSet");

  modifier.SetOldValue(StrVal("older"));
  EXPECT_EQ(modifier.GetOldValue()->GetText(), "older");
  // Ownership moves to the caller and the modifier is left without a new value, so NewValueRef
  // then gives no reference at all, not a reference to nothing.
  std::unique_ptr<TCustomVal> taken = modifier.TakeNewValue();
  EXPECT_EQ(taken->GetText(), "abc");
  EXPECT_EQ(modifier.GetNewValue(), nullptr);
  EXPECT_EQ(modifier.NewValueRef(false), nullptr);
  // Put back so that the checks at the end have a new value to hide from a transport.
  modifier.SetNewValue(std::move(taken));
  modifier.SetRef(nullptr);
  EXPECT_EQ(modifier.GetRef(), nullptr);
  // The references borrow; a value that was absent shows nothing to a transport.
  EXPECT_EQ(modifier.OldValueRef(true)->GetVal(), modifier.GetOldValue());
  // From here the transport view, asked for with true, is empty on both sides, while the plain
  // view still reaches the value.
  modifier.OldState = 1;
  EXPECT_EQ(modifier.OldValueRef(true), nullptr);
  EXPECT_EQ(modifier.NewValueRef(true), nullptr);
  EXPECT_EQ(modifier.NewValueRef(false)->GetVal(), modifier.GetNewValue());
}

// The modifier holds its reference in place: what it owns is freed once, when it is
// replaced or when the modifier goes, and what it borrows is never freed.
TEST_F(ModifierTest, ASingleModifiersReferenceFreesExactlyTheNodesItOwns) {
  // The counts below are relative to this: borrowed adds 1 for the whole test, and a node owned by
  // the modifier adds 1 more, so before + 2 means one of each.
  const int32_t before = LiveFakeNodes();
  auto borrowed = StrVal("borrowed");
  {
    TSingleModifier modifier(nullptr, std::make_unique<TValRef>(StrVal("a").release(), true),
                             nullptr);
    EXPECT_EQ(LiveFakeNodes(), before + 2);
    ASSERT_NE(modifier.GetRef(), nullptr);
    EXPECT_TRUE(modifier.GetRef()->IsOwned());
    EXPECT_EQ(modifier.GetRef()->GetVal()->GetText(), "a");
    // An owning reference given over an owning one: the old node goes at once.
    modifier.SetRef(std::make_unique<TValRef>(StrVal("b").release(), true));
    // Still 2: "b" came and "a" went in the same step.
    EXPECT_EQ(LiveFakeNodes(), before + 2);
    EXPECT_EQ(modifier.GetRef()->GetVal()->GetText(), "b");
    // A borrowed node in place of an owned one.
    modifier.SetRefTo(borrowed.get(), false);
    // "b" is freed and borrowed was counted already, so the count falls to 1.
    EXPECT_EQ(LiveFakeNodes(), before + 1);
    EXPECT_EQ(modifier.GetRef()->GetVal(), borrowed.get());
    EXPECT_FALSE(modifier.GetRef()->IsOwned());
    // A reference without a node (a dynamic attribute's) is still a reference.
    modifier.SetRefTo(nullptr, false);
    // A reference holding no node differs from having no reference: GetRef is not null here but
    // its value is, whereas after SetRef(nullptr) GetRef itself is null. Code that tests only the
    // value would confuse the two.
    ASSERT_NE(modifier.GetRef(), nullptr);
    EXPECT_EQ(modifier.GetRef()->GetVal(), nullptr);
    modifier.SetRefTo(StrVal("c").release(), true);
    EXPECT_EQ(LiveFakeNodes(), before + 2);
    modifier.SetRef(nullptr);
    EXPECT_EQ(modifier.GetRef(), nullptr);
    EXPECT_EQ(LiveFakeNodes(), before + 1);
    modifier.SetRef(std::make_unique<TValRef>(borrowed.get(), false));
    // Replacing a borrowed reference by an owning one must leave the borrowed node alone: borrowed
    // and "d" make 2.
    modifier.SetRefTo(StrVal("d").release(), true);
    EXPECT_EQ(LiveFakeNodes(), before + 2);
  }
  // The owned node went with the modifier; the borrowed one is still there.
  EXPECT_EQ(LiveFakeNodes(), before + 1);
  EXPECT_EQ(borrowed->GetText(), "borrowed");
  {
    TSingleModifier modifier(nullptr, std::make_unique<TValRef>(borrowed.get(), false), nullptr);
    EXPECT_EQ(modifier.GetRef()->GetVal(), borrowed.get());
  }
  // The modifier has gone again, this time with a borrowed reference, and the count has not moved.
  EXPECT_EQ(LiveFakeNodes(), before + 1);
  TSingleModifier none;
  EXPECT_EQ(none.GetRef(), nullptr);
}

TEST(ModifierTextTest, TextsOfModifiersAndTheirValues) {
  // The static form takes a null modifier, so a log line can be built without testing for one
  // first.
  EXPECT_EQ(TModifier::GetText(nullptr), "nil");
  TSingleModifier modifier(nullptr, nullptr, std::make_unique<TFakeStruct>(nullptr));
  modifier.Phase = wpResetNil;
  EXPECT_EQ(modifier.GetText(),
            "TSingleModifier: old=[nil] new="_cp + "структурное значение"_cp + " phase=wpResetNil");
  auto list = std::make_unique<TFakeInnerList>();
  list->Insert(nullptr, TAtomString::CreateValue("x").get());
  list->Insert(nullptr, TAtomString::CreateValue("y").get());
  TListModifier listModifier(std::move(list));
  listModifier.Phase = wpReset;
  // A list is described by its number of elements. The text shows the list as it stands on both
  // sides and does not work out the old one, so both say 2.
  EXPECT_EQ(listModifier.GetText(), "TListModifier: old="_cp + "список 2 элементов"_cp +
                                        " new="_cp + "список 2 элементов"_cp + " phase=wpReset");
  // An unknown phase is printed as its number and not refused, so logging a bad modifier does not
  // raise an error of its own.
  EXPECT_EQ(WavePhaseName(9), "9");
}

// --- Value-state modifiers ---------------------------------------------------------

TEST_F(ModifierTest, AValueStateModifierShowsTheValueWhereItComesOrGoes) {
  struct Case {
    uint8_t oldState, newState, phase;
    const char* result;  // "value", "none" or the error
  };
  // State 0 means the value is there and 1 that it is absent. Going from 0 to 1 the value
  // disappears, so it shows in wpUnset and no longer in wpReset; from 1 to 0 it is the other way
  // round. Equal states describe no change and are refused, and so are phases other than these
  // two.
  const Case cases[] = {
      {0, 1, wpUnset, "value"},
      {0, 1, wpReset, "none"},
      {0, 1, wpSet, "CASE OUT OF RANGE: Phase 1"},
      {1, 0, wpUnset, "none"},
      {1, 0, wpReset, "value"},
      {1, 0, wpUnsetNil, "CASE OUT OF RANGE: Phase 2"},
      {0, 0, wpUnset, "IF ... ELSE ...: (OldState = ?) and (NewState = ?)"},
      {1, 1, wpReset, "IF ... ELSE ...: (OldState = ?) and (NewState = ?)"},
  };
  for (const Case& c : cases) {
    // The constructor takes the new state before the old one, the reverse of the columns in the
    // table; swapping them would turn an appearing value into a disappearing one.
    TValueStateModifier modifier(StrVal("v"), c.newState, c.oldState);
    modifier.Phase = c.phase;
    std::string result;
    const std::string error = ErrorOf(
        [&] { result = modifier.ValueForPhase() == modifier.GetNewValue() ? "value" : "none"; });
    // A call that fails leaves result empty, so its error text is compared instead; one column of
    // the table can then hold both outcomes.
    EXPECT_EQ(error == "<no error>" ? result : error, c.result)
        << int(c.oldState) << "->" << int(c.newState) << " " << WavePhaseName(c.phase);
  }
}

TEST_F(ModifierTest, AValueStateModifierGivesATransportOnlyTheSideThatHasTheValue) {
  // New state 0 and old state 1: the value appears. Both sides are the same node, so only the
  // states can tell a transport that there was nothing before; the plain view ignores them and
  // gives a reference for either side.
  TValueStateModifier comes(StrVal("v"), 0, 1);
  EXPECT_EQ(comes.GetOldValue(), comes.GetNewValue());
  EXPECT_EQ(comes.NewValueRef(true)->GetVal(), comes.GetNewValue());
  EXPECT_EQ(comes.OldValueRef(true), nullptr);
  EXPECT_NE(comes.OldValueRef(false), nullptr);
  TValueStateModifier goes(StrVal("v"), 1, 0);
  EXPECT_EQ(goes.NewValueRef(true), nullptr);
  EXPECT_EQ(goes.OldValueRef(true)->GetVal(), goes.GetOldValue());
  EXPECT_NE(goes.NewValueRef(false), nullptr);
  // A new state of 2 is neither present nor absent. Both views are decided by the new state, so
  // even the request for the old value fails with its name.
  TValueStateModifier odd(StrVal("v"), 2, 0);
  EXPECT_EQ(ErrorOf([&] { odd.NewValueRef(true); }), "CASE OUT OF RANGE: NewState");
  EXPECT_EQ(ErrorOf([&] { odd.OldValueRef(true); }), "CASE OUT OF RANGE: NewState");
  EXPECT_TRUE(odd.IsChanged());
}

// --- List modifiers ----------------------------------------------------------------

class ListModifierTest : public ModifierTest {
 protected:
  // A list (k1=a, k2=b) whose modifier says that the element (key, data) was changed by
  // the operation.
  std::unique_ptr<TListModifier> Modifier(uint8_t kind, std::string_view key,
                                          std::string_view data) {
    // The list stands as it is after the operation. A case for an insert must therefore name an
    // element already in it, and a case for a delete one that is not.
    auto list = std::make_unique<TFakeInnerList>();
    list->Insert(TAtomString::CreateValue("k1").get(), TAtomString::CreateValue("a").get());
    list->Insert(TAtomString::CreateValue("k2").get(), TAtomString::CreateValue("b").get());
    auto modifier = std::make_unique<TListModifier>(std::move(list));
    modifier->Kind = kind;
    modifier->SetKey(TAtomString::CreateValue(key));
    modifier->SetData(TAtomString::CreateValue(data));
    return modifier;
  }
  test::TFakeFactoryScope factory_;
};

TEST_F(ListModifierTest, TheOldListIsACopyWithTheOperationUndone) {
  struct Case {
    uint8_t kind;
    const char* key;
    const char* data;
    const char* oldList;
  };
  // Undoing the insert of k2 takes it out of the copy and leaves k1=a; undoing the delete of k3
  // puts k3=c back at the end. With lmkNone there is nothing to undo and the copy equals the list.
  const Case cases[] = {
      {lmkInsert, "k2", "b", "k1=a"},
      {lmkDelete, "k3", "c", "k1=a,k2=b,k3=c"},
      {lmkNone, "k1", "a", "k1=a,k2=b"},
  };
  for (const Case& c : cases) {
    auto modifier = Modifier(c.kind, c.key, c.data);
    std::unique_ptr<TValRef> old = modifier->OldValueRef(false);
    ASSERT_NE(old, nullptr);
    // The old list is made for this call, so the reference owns it and frees it; the new one,
    // checked below, is the modifier's own list.
    EXPECT_TRUE(old->IsOwned());
    EXPECT_EQ(old->GetVal()->GetText(), c.oldList) << int(c.kind);
    EXPECT_EQ(modifier->GetList()->GetText(), "k1=a,k2=b") << "the list itself stays";
    EXPECT_EQ(modifier->NewValueRef(false)->GetVal(), modifier->GetList());
  }
}

TEST_F(ListModifierTest, UndoingAnInsertOfAnElementThatIsNotThereIsRefused) {
  // Undoing an insert means removing the element, and k9 is not in the list. The failure tells
  // that the modifier and its list do not agree, where an unchanged copy would hide it.
  auto modifier = Modifier(lmkInsert, "k9", "z");
  EXPECT_EQ(ErrorOf([&] { modifier->OldValueRef(false); }), "элемент не найден"_cp);
}

TEST_F(ListModifierTest, ATransportSeesNoListThatWasAbsent) {
  // The key has to be one that is in the list, because the last check asks for the plain old view,
  // which does carry out the undo.
  auto modifier = Modifier(lmkInsert, "k2", "b");
  modifier->OldState = 1;
  EXPECT_EQ(modifier->OldValueRef(true), nullptr);
  EXPECT_EQ(modifier->NewValueRef(true), nullptr);
  EXPECT_NE(modifier->OldValueRef(false), nullptr);
}

TEST_F(ListModifierTest, ChangesAreTheFlagAndTheOuterListsStamp) {
  auto inner = Modifier(lmkInsert, "k2", "b");
  // The kind of operation does not count as a change by itself; only the flag does.
  EXPECT_FALSE(inner->IsChanged());
  inner->Changed = true;
  EXPECT_TRUE(inner->IsChanged());
  EXPECT_TRUE(inner->IsInnerList());
  EXPECT_FALSE(inner->IsOuterChanged());

  auto list = std::make_unique<TFakeOuterList>();
  // Set before the modifier is made, which compares against the stamp it met then: 4 is unchanged,
  // 5 is a change.
  list->Stamp = 4;
  // The list moves into the modifier on the next line, so this pointer is good only while outer
  // lives.
  TFakeOuterList* outerList = list.get();
  TListModifier outer(std::move(list));
  EXPECT_FALSE(outer.IsInnerList());
  EXPECT_FALSE(outer.IsOuterChanged());
  outerList->Stamp = 5;
  EXPECT_TRUE(outer.IsOuterChanged());
}

// --- Impulses ----------------------------------------------------------------------

TEST_F(ModifierTest, AnEventRecordKeepsItsPhaseNormalised) {
  // The nil phases are folded into their plain counterparts when the record is made: wpResetNil is
  // kept as wpReset and wpUnsetNil as wpUnset. Code reading the phase back has only three values
  // to handle.
  const std::pair<uint8_t, uint8_t> cases[] = {{wpUnset, wpUnset},
                                               {wpResetNil, wpReset},
                                               {wpSet, wpSet},
                                               {wpUnsetNil, wpUnset},
                                               {wpReset, wpReset}};
  for (auto [phase, kept] : cases) {
    EXPECT_EQ(TUREventIID(phase).GetPhase(), kept) << int(phase);
    EXPECT_EQ(TURDataIID(phase, false, nullptr, nullptr).GetPhase(), kept) << int(phase);
  }
}

TEST_F(ModifierTest, ImpulseRecordsFreeOnlyWhatTheyOwn) {
  {
    // In a block of its own, so that the impulse and the object are gone before the count is taken
    // again.
    TIncomingImpulse impulse;
    impulse.SetParamIndex(3);
    impulse.SetData(std::make_unique<TDirectIID>(std::make_unique<TValRef>(StrVal("o")),
                                                 std::make_unique<TValRef>(StrVal("k")),
                                                 std::make_unique<TValRef>(StrVal("n"))));
    // A local object declared after the impulse, so it is destroyed first. The impulse may only
    // point to it; freeing it would be an error.
    TFakeStruct obj(nullptr, 4);
    impulse.SetObj(&obj);
    EXPECT_EQ(impulse.GetParamIndex(), 3);
    EXPECT_EQ(impulse.GetObj(), &obj);
    EXPECT_TRUE(impulse.GetData()->InheritsFrom(TInImpulseData::StaticClass()));
    EXPECT_EQ(TValRef::GetVal(static_cast<TDirectIID*>(impulse.GetData())->Second.get())->GetText(),
              "k");
    // Three values owned through the impulse's data, plus the object itself.
    EXPECT_EQ(LiveFakeNodes(), live_ + 4);
  }
  EXPECT_EQ(LiveFakeNodes(), live_);

  auto value = std::make_unique<TValRef>(StrVal("v"));
  auto second = std::make_unique<TValRef>(StrVal("s"));
  // With false the record only borrows, so the pointers are lent by get() and the two values
  // outlive it.
  delete new TURDataIID(wpReset, false, value.get(), second.get());
  EXPECT_EQ(LiveFakeNodes(), live_ + 2) << "a record that does not own leaves the values";
  // With true the record frees both, so they are given up by release(); with get() they would be
  // freed twice.
  delete new TURDataIID(wpReset, true, value.release(), second.release());
  EXPECT_EQ(LiveFakeNodes(), live_);

  auto key = TAtomString::CreateValue("k");
  auto data = TAtomString::CreateValue("d");
  TListInsertIID insert;
  insert.SetKey(key.get());
  insert.SetData(data.get());
  insert.SetPosition(2);
  // The checks by class info matter to code that handles a record by its base class and asks for
  // the kind at run time.
  EXPECT_TRUE(insert.InheritsFrom(TListIterateIID::StaticClass()));
  EXPECT_EQ(insert.GetKey(), key.get());
  EXPECT_EQ(insert.GetPosition(), 2);
  TTotalizeListReverseImpulse totalize(key.get(), data.get());
  EXPECT_TRUE(totalize.InheritsFrom(TListReverseImpulse::StaticClass()));
  EXPECT_EQ(totalize.GetKey(), key.get());
  EXPECT_EQ(totalize.GetData(), data.get());
}

// --- Execution points --------------------------------------------------------------

class TTestInExec : public TInExec {
 public:
  // The element number is fixed at 3, and GetParamIndex gives 2; they return as ElemNum=3 and
  // ParamI=2 in the expected texts.
  TTestInExec(TStructVal* obj, int32_t ida, TModifier* modifier)
      : TInExec(obj, ifkCalculate, 3, ida), modifier_(modifier) {}
  TModifier* GetModifier() const override { return modifier_; }
  TStructVal* GetObjPnt() const override { return GetObj(); }
  // Names the base class outright, since a plain GetAttr() would call this override again without
  // end.
  TAttr* GetAttr() const override { return TFuncPnt::GetAttr(); }
  int32_t GetElemNum() const override { return GetElem(); }
  uint8_t GetPhase() const override { return wpSet; }
  TListModifier* GetListModifier() const override { return nullptr; }
  TSingleModifier* GetSingleModifier() const override {
    // Gives null both for a missing modifier and for one of another kind.
    return dynamic_cast<TSingleModifier*>(modifier_);
  }
  int32_t GetParamIndex() const override { return 2; }

 private:
  TModifier* modifier_;
};

TEST_F(ModifierTest, TheExecutionPointsTextNamesObjectAttributeAndModifier) {
  TDeclaration decl;
  TType* type = AddType(decl, "Order", tkStruct);
  AddAttr(*type, "date");
  AddAttr(*type, "sum");
  TFakeStruct obj(type, 7);
  TSingleModifier modifier(StrVal("1"), nullptr, StrVal("2"));
  // IDA 2 is "sum", the second attribute added, and the text must name that one and not "date".
  TTestInExec point(&obj, 2, &modifier);
  EXPECT_TRUE(point.InheritsFrom(TWavePnt::StaticClass()));
  EXPECT_EQ(point.GetText(),
            "Obj: 7 , attr: Order.Attr_sum, ElemNum=3, ParamI=2 "
            "TSingleModifier: old=1 new=2 phase=wpSet");
  // With no object there is no type to look the attribute up in, so the number is left blank and
  // the attribute shrinks to a lone dot. The missing modifier prints as "nil", and the text is
  // built without failing.
  TTestInExec bare(nullptr, 1, nullptr);
  EXPECT_EQ(bare.GetText(), "Obj: , attr: ., ElemNum=3, ParamI=2 nil");
}

}  // namespace
}  // namespace zn
