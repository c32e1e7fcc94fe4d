// The value tree: atom nodes at storage points (the cells they leave and what they read
// back), the typed accessors, references, the node made for a physics and the debug
// texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/DataOperation.h"
#include "foundation/Routes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/omTypeAtoms.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::AddType;
using test::CellBytes;
using test::ErrorOf;
using test::ErrorOfClass;
using test::HexBytes;

// Looks up the child cell one step below the point's data and returns its bytes. The route serves
// the search only, so it can be freed before the cell is read.
std::vector<uint8_t> CellAt(const THDSPoint& point, int32_t step) {
  PRoute route = RouteMake({step});
  PCell cell = CellObjFind(point.GetData(), route);
  RouteFree(route);
  return CellBytes(cell);
}

// The standard types with the atom classes used here, a string type named "Имя", a
// structure and a class.
class ValueTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::AddStandardTypes(decl_);
    // Only types 4, 10, 11 and 15 get an atom class, next to the types added below. A later test
    // needs type 12 to stay without one, so giving it a class here would break that test.
    decl_.GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    text_ = decl_.GetType(10);
    text_->SetAtomClass(&TAtomString::StaticClass());
    date_ = decl_.GetType(11);
    date_->SetAtomClass(&TAtomDate::StaticClass());
    number_ = decl_.GetType(15);
    number_->SetAtomClass(&TAtomFloat::StaticClass());
    // A type apart from text_ with the same atom class. The nodes made by Text carry this one, so
    // the checks of a node's type and of the type name in the debug text refer to it.
    name_ = AddType(decl_, "Имя"_cp, tkUnbounded, {10});
    name_->SetAtomClass(&TAtomString::StaticClass());
    point_ = AddType(decl_, "Point", tkStruct, {28});
    order_ = AddType(decl_, "Order", tkClass, {31});
  }

  // Wraps a filled text atom in a node of name_. The node owns the atom, while the type is
  // borrowed from decl_.
  std::unique_ptr<TAtomValImpl> Text(std::string_view value) {
    return TAtomValImpl::Create(TAtomString::CreateValue(value), name_);
  }
  std::unique_ptr<TAtomValImpl> Number(long double value) {
    return TAtomValImpl::Create(TAtomFloat::CreateValue(value), number_);
  }

  // The pointers below point to types of this declaration and are valid only as long as it lives.
  TDeclaration decl_;
  TType* text_ = nullptr;
  TType* date_ = nullptr;
  TType* number_ = nullptr;
  TType* name_ = nullptr;
  TType* point_ = nullptr;
  TType* order_ = nullptr;
};

// --- Atom nodes at points ------------------------------------------------------------

TEST_F(ValueTreeTest, AtomNodesLeaveTheirRawDataWithTheFillState) {
  // In the expected cells the first byte is the size of the whole cell, its four header bytes
  // included, and the fourth byte is the state: "abc" gives 4 + 3 = 7, the ten-byte float 4 + 10 =
  // 14 (0E). A write replaces the fill part of the state and keeps the other flags: 1A (18 + empty
  // 2) becomes 19 when a value is written, and 19 becomes 1A when a null is written.
  struct TCase {
    const char* name;
    int32_t priorState;  // -1: the place was never written
    // A factory instead of a node, because the initializer list below copies its elements and a
    // unique_ptr cannot be copied.
    std::function<std::unique_ptr<TAtomVal>()> node;
    const char* cell;
  };
  const std::vector<TCase> cases = {
      {"a value at a new place", -1, [&] { return Text("abc"); }, "07 00 00 01 61 62 63"},
      {"a value over flags", 0x09, [&] { return Text("abc"); }, "07 00 00 09 61 62 63"},
      {"a value over an empty cell with flags", 0x1A, [&] { return Text("abc"); },
       "07 00 00 19 61 62 63"},
      {"a null atom", -1,
       [&] { return TAtomValImpl::Create(std::make_unique<TAtomString>(), name_); }, "04 00 00 02"},
      {"a null atom over flags", 0x19,
       [&] { return TAtomValImpl::Create(std::make_unique<TAtomString>(), name_); }, "04 00 00 1A"},
      {"an empty text has no data", -1, [&] { return Text(""); }, "04 00 00 02"},
      {"a node without an atom", -1, [&] { return TAtomValImpl::Create(nullptr, name_); },
       "04 00 00 02"},
      {"a float", -1, [&] { return Number(1); }, "0E 00 00 01 00 00 00 00 00 00 00 80 FF 3F"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
    // The state is set from the parent, before the point moves down. With -1 nothing is set, so
    // the place stays never written and the save has to create the cell.
    if (c.priorState >= 0) point->SetStateByteAt(1, static_cast<uint8_t>(c.priorState));
    point->Push(1);
    std::unique_ptr<TAtomVal> node = c.node();
    SaveToPoint(*node, *point);
    // CellAt takes step 1 from the point's current position, so the point must be back at the
    // parent before the cell is looked up.
    point->Pop();
    EXPECT_EQ(CellAt(*point, 1), HexBytes(c.cell));
  }
}

TEST_F(ValueTreeTest, AtomNodesReadNullFromNeverWrittenAndEmptyCells) {
  std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
  point->WriteRawStateAt(1, "abc", 3, 1);
  // State 2 marks the cell as empty although bytes are stored in it. A reader that looked at the
  // size instead of the state would give "old".
  point->WriteRawStateAt(2, "old", 3, 2);
  point->SetStateByteAt(4, 0x01);  // filled, without data
  struct TCase {
    int32_t step;
    bool isNull;
    const char* text;
  };
  const std::vector<TCase> cases = {
      {1, false, "abc"},  // filled
      {2, true, ""},      // empty: the bytes there are not read
      {3, true, ""},      // never written
      {4, false, ""},     // filled with no data: the empty value, not null
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.step);
    // The node starts with a value, so a read that left the atom alone for a null cell would show
    // "stale" and fail.
    std::unique_ptr<TAtomValImpl> node = Text("stale");
    point->Push(c.step);
    node->ReadFromPoint(*point, nullptr);
    point->Pop();
    // A null is read into the existing atom, which stays in the node with its null flag set. The
    // check is an assertion because the lines after it use the atom.
    ASSERT_NE(node->GetAtom(), nullptr);
    EXPECT_EQ(node->IsNull(), c.isNull);
    // The node takes its null state from the atom, so both answers have to agree, also for step 4,
    // where there is no data and yet no null.
    EXPECT_EQ(node->GetAtom()->IsNull(), c.isNull);
    EXPECT_EQ(node->GetText(), c.text);
  }

  // A node without an atom cannot tell what to read.
  TAtomValImpl bare;
  // The atom's kind decides how the raw data is read, so a node without one raises an error and
  // does not count the cell as null.
  EXPECT_EQ(ErrorOf([&] { bare.ReadFromPoint(*point, nullptr); }), "Передан пустой указатель"_cp);
}

TEST_F(ValueTreeTest, LoadingWithTakeFreesThePointThatTheNodeDidNotKeep) {
  std::unique_ptr<HDSPPtrImpl> block = HDSPPtrImpl::Create(true);
  block->WriteRawStateAt(1, "xy", 2, 1);
  // An owned point standing on cell 1 itself. The load below therefore needs no Push.
  std::unique_ptr<THDSPoint> point = block->CloneAt(1, 0);
  std::unique_ptr<TAtomValImpl> node = Text("");
  // The point is passed by reference together with the take flag, so the call can empty the
  // caller's pointer. The text is held by the node's atom and is still readable after the point is
  // gone.
  LoadFromPoint(*node, point, true);
  EXPECT_EQ(point, nullptr);
  EXPECT_EQ(node->GetText(), "xy");
  point = block->CloneAt(1, 0);
  // Without the flag the caller keeps the point, whether or not the node had a use for it.
  LoadFromPoint(*node, point, false);
  EXPECT_NE(point, nullptr);
}

// --- Node operations -----------------------------------------------------------------

// The base behaviour of a node kind that defines nothing of its own.
class TBareStruct : public TStructVal {
 public:
  // The overrides do nothing or give null, so the texts, null answers and errors the tests see
  // from this class are the inherited ones.
  void ReadFromPoint(THDSPoint&, std::unique_ptr<THDSPoint>*) override {}
  void WriteToPoint(THDSPoint&) override {}
  std::unique_ptr<TCustomVal> NewInstance() const override {
    return std::make_unique<TBareStruct>();
  }
  const TAtomDataAddr* GetAddr() const override { return nullptr; }
};

TEST_F(ValueTreeTest, ClonesCopyTheHeaderAndTheAtom) {
  std::unique_ptr<TAtomValImpl> node = Text("abc");
  node->SetMethod(vmOutside);
  node->SetComplex(vcInterval);
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(node.get(), true);
  ASSERT_NE(copy, nullptr);
  // The node is a TAtomValImpl but reports the class name TAtomVal, and its copy does the same.
  // Code that compares class names or class types must use TAtomVal.
  EXPECT_EQ(copy->ClassName(), "TAtomVal");
  EXPECT_EQ(copy->GetType(), name_);
  EXPECT_EQ(copy->GetMethod(), vmOutside);
  EXPECT_EQ(copy->GetComplex(), vcInterval);
  EXPECT_EQ(copy->GetText(), "abc");
  // The copy has an atom of its own, so a later change of one node cannot reach the other.
  EXPECT_NE(GetAtomOf(copy.get()), node->GetAtom());
  // Cloning nothing gives nothing and no error, so callers may pass an optional value on
  // unchecked.
  EXPECT_EQ(TCustomVal::Clone(nullptr, false), nullptr);

  std::unique_ptr<TSingleVal> single = CloneSingle(node.get());
  EXPECT_EQ(single->GetText(), "abc");
  EXPECT_EQ(CloneSingle(nullptr), nullptr);
}

TEST_F(ValueTreeTest, AtomNodesWorkOnTheirAtom) {
  std::unique_ptr<TAtomValImpl> node = Text("abcdef");
  EXPECT_FALSE(node->IsEmpty());
  // For a text the precision is a length in characters: 3 cuts "abcdef" to "abc".
  ApplyValPrecision(node.get(), 3);
  EXPECT_EQ(node->GetText(), "abc");
  node->SetText("xyz");
  EXPECT_EQ(node->GetString(), "xyz");
  EXPECT_EQ(DisplayTextOf(node.get()), "xyz");
  LoadFromText(*node, "q");
  EXPECT_EQ(AsText(node.get()), "q");
  // Clear makes the atom null but leaves it in the node, as the extraction below shows by still
  // giving an atom.
  node->Clear();
  EXPECT_TRUE(node->IsNull());
  EXPECT_TRUE(node->IsEmpty());
  EXPECT_TRUE(IsNullVal(node.get()));
  EXPECT_TRUE(IsNullVal(nullptr));
  EXPECT_EQ(AsText(nullptr), "");

  // Ownership of the atom passes to the caller and the node is left without one. Such a node still
  // answers reads, as null, empty and with an empty text, but a write has no atom to go to and
  // raises an error until SetAtom supplies one.
  std::unique_ptr<TAtomValue> atom = node->ExtractAtom();
  EXPECT_NE(atom, nullptr);
  EXPECT_EQ(node->GetAtom(), nullptr);
  EXPECT_TRUE(node->IsNull());
  EXPECT_TRUE(node->IsEmpty());
  EXPECT_EQ(node->GetText(), "");
  EXPECT_EQ(ErrorOf([&] { node->SetText("x"); }), "Передан пустой указатель"_cp);
  node->SetAtom(TAtomString::CreateValue("back"));
  EXPECT_EQ(node->GetText(), "back");
  DetachVal(node.get());
  EXPECT_TRUE(node->IsNull());

  // Comparisons of the atoms.
  std::unique_ptr<TAtomValImpl> two = Number(2);
  std::unique_ptr<TAtomValImpl> three = Number(3);
  EXPECT_EQ(two->Compare(*three), cmpLess);
  EXPECT_TRUE(two->CompareOp(coLess, *three));
  EXPECT_FALSE(two->IsEqual(*three));
  EXPECT_TRUE(two->IsEqual(*Number(2)));
  EXPECT_EQ(two->CompareEqual(*three), aeNotEqual);
  // Kinds that do not match give a third answer here and no error, while Compare on the same pair
  // raises one below. A caller must not read "undetermined" as "not equal".
  EXPECT_EQ(two->CompareEqual(*Text("2")), aeUndetermined);
  EXPECT_EQ(two->GetFloat(), 2);
  EXPECT_NE(ErrorOfClass<EZnException>([&] { two->Compare(*Text("2")); }), "<no error>");

  // Assign takes atom nodes only.
  std::unique_ptr<TCustomVal> reference = CreateValByPhysics(order_, 0, 0, vmOutside, 0);
  // The whole content is taken over: the type, the method and the atom. The text node turns into a
  // reference with the empty address, whose text is "0 ".
  node->Assign(*reference, false);
  EXPECT_EQ(node->GetType(), order_);
  EXPECT_EQ(node->GetMethod(), vmOutside);
  EXPECT_EQ(node->GetText(), "0 ");
  TBareStruct structure;
  EXPECT_NE(ErrorOfClass<EInvalidCast>([&] { node->Assign(structure, false); }), "<no error>");
  // The refused Assign left the text of the earlier one in place.
  EXPECT_EQ(node->GetText(), "0 ");
}

// A number kind of its own whose atoms are always null.
class TAlwaysNullNumber : public TAtomFloat {
 public:
  // The value and the stored null flag can still be set, but the answer is fixed. The class
  // reported is the one inherited from TAtomFloat, so a comparison that trusted the class and read
  // the stored flag directly would take alwaysNull(4) and Number(4) as equal.
  bool GetIsNull() const override { return true; }
};

TEST_F(ValueTreeTest, TheEqualityTestOfAtomNodesComparesTheirRawData) {
  auto bare = [] { return std::make_unique<TAtomValImpl>(); };
  auto nullNumber = [&] { return TAtomValImpl::Create(std::make_unique<TAtomFloat>(), number_); };
  // The nodes are held by unique_ptr, which makes a case movable only. That is why the cases are
  // pushed one by one and not listed in an initializer.
  struct Case {
    const char* what;
    std::unique_ptr<TAtomValImpl> a, b;
    TAtomEquality result;
  };
  std::vector<Case> cases;
  cases.push_back({"equal numbers", Number(2), Number(2), aeEqual});
  cases.push_back({"different numbers", Number(2), Number(3), aeNotEqual});
  // The order takes these as equal; the raw data differ.
  cases.push_back({"numbers within the tolerance", Number(1), Number(1 + 5e-11L), aeNotEqual});
  cases.push_back({"two null numbers", nullNumber(), nullNumber(), aeEqual});
  // The null flag counts as part of the data, so a null never equals a number, not even zero.
  cases.push_back({"a null number and zero", nullNumber(), Number(0), aeNotEqual});
  cases.push_back({"equal texts", Text("a"), Text("a"), aeEqual});
  cases.push_back({"a number and a text", Number(2), Text("2"), aeUndetermined});
  cases.push_back({"two nodes without atoms", bare(), bare(), aeEqual});
  // One missing atom makes the nodes different, not undetermined. That third answer is for two
  // atoms of unlike kinds.
  cases.push_back({"a node without an atom and a number", bare(), Number(2), aeNotEqual});
  // Two numbers are compared without the kind's virtual calls: the same answers as the
  // kind's SameData, for the raw bytes and the null flags, and a derived kind, whose null
  // flag is its own, is compared the general way.
  auto nullHolding = [&](long double value) {
    auto atom = TAtomFloat::CreateValue(value);
    // The flag is set after the value, so the atom is null with a number behind it. Two such
    // atoms, holding 5 and 7, must be equal: once both are null, the bytes no longer count.
    atom->SetNullFlag(true);
    return TAtomValImpl::Create(std::move(atom), number_);
  };
  auto alwaysNull = [&](long double value) {
    auto atom = std::make_unique<TAlwaysNullNumber>();
    atom->SetValue(value);
    return TAtomValImpl::Create(std::move(atom), number_);
  };
  // The two zeros are equal as numbers but differ in the sign bit, so comparing raw data tells
  // them apart.
  cases.push_back({"plus and minus zero", Number(0), Number(-0.0L), aeNotEqual});
  // The reverse of the zeros: a NaN is not equal to itself as a number, but the bytes of both
  // atoms are the same.
  cases.push_back({"two equal NaNs", Number(NAN), Number(NAN), aeEqual});
  cases.push_back({"null numbers holding other values", nullHolding(5), nullHolding(7), aeEqual});
  cases.push_back({"a null number holding a value and that value", nullHolding(5), Number(5),
                   aeNotEqual});
  cases.push_back({"a derived kind that is always null and a null number", alwaysNull(4),
                   nullNumber(), aeEqual});
  cases.push_back({"a derived kind that is always null and a number", alwaysNull(4), Number(4),
                   aeNotEqual});
  for (const Case& c : cases) {
    EXPECT_EQ(c.a->CompareEqual(*c.b), c.result) << c.what;
    // The same pair the other way round, since the answer must not depend on which node is asked.
    // This matters most where a derived kind meets a plain one.
    EXPECT_EQ(c.b->CompareEqual(*c.a), c.result) << c.what;
    const TAtomValue* a = c.a->GetAtom();
    const TAtomValue* b = c.b->GetAtom();
    // SameData is asked only where both atoms exist and are of the same class. Its yes or no must
    // then match the node's answer; the undetermined pair does not get here.
    if (a != nullptr && b != nullptr && TAtomValue::CheckSameClass(a, b, false)) {
      EXPECT_EQ(a->SameData(*b), c.result == aeEqual) << c.what;
    }
  }
}

TEST_F(ValueTreeTest, ANodeKindWithoutTextsSaysSo) {
  TBareStruct node;
  EXPECT_EQ(node.GetText(), "[не реализовано]"_cp);
  EXPECT_EQ(node.GetDisplayText(), "[не реализовано]"_cp);
  // Reading gives a placeholder text, so that displays and logs go on working, but writing raises
  // an error, because the value would otherwise be lost silently.
  EXPECT_EQ(ErrorOf([&] { node.SetText("x"); }), "нет реализации"_cp);
  EXPECT_FALSE(node.IsNull());
  EXPECT_FALSE(node.IsEmpty());
  // A struct is not a single value's atom.
  EXPECT_NE(ErrorOfClass<EInvalidCast>([&] { GetAtomOf(&node); }), "<no error>");
  // There is no atom to shorten and the call must simply return. An exception here would fail the
  // test.
  ApplyValPrecision(&node, 2);
}

// --- Typed accessors -----------------------------------------------------------------

TEST_F(ValueTreeTest, TypedAccessorsGiveDefaultsAndRefuseOtherKinds) {
  EXPECT_EQ(ValAsFloat(nullptr, 7.5L), 7.5L);
  TAtomValImpl bare;
  // The default stands in for a missing node only. A node without an atom counts as null and gives
  // the zero value of the kind: 0 and not 7.5, and likewise "" and false below.
  EXPECT_EQ(ValAsFloat(&bare, 7.5L), 0);
  EXPECT_EQ(ValAsString(&bare, "d"), "");
  EXPECT_EQ(ValAsString(nullptr, "d"), "d");
  EXPECT_TRUE(ValAsLogic(nullptr, true));
  EXPECT_FALSE(ValAsLogic(&bare, true));
  EXPECT_EQ(ValAsDate(nullptr, 5), 5u);
  EXPECT_EQ(ValAsEvent(&bare, 5), 0);

  std::unique_ptr<TAtomValImpl> number = Number(1.25L);
  EXPECT_EQ(ValAsFloat(number.get(), 0), 1.25L);
  // Values are not converted between kinds: a number is refused as a string even though it has a
  // text form.
  EXPECT_NE(ErrorOfClass<EInvalidCast>([&] { ValAsString(number.get(), ""); }), "<no error>");
  EXPECT_NE(ErrorOfClass<EInvalidCast>([&] { ValAsLogic(number.get(), false); }), "<no error>");
  TBareStruct structure;
  EXPECT_NE(ErrorOfClass<EInvalidCast>([&] { ValAsFloat(&structure, 0); }), "<no error>");

  // Setters and getters of each kind.
  ValSetFloat(number.get(), 4.5L);
  EXPECT_EQ(ValAsFloat(number.get(), 0), 4.5L);
  std::unique_ptr<TAtomValImpl> text = Text("");
  ValSetString(text.get(), "abc");
  EXPECT_EQ(ValAsString(text.get(), ""), "abc");
  // The node has no type. The accessors go by the kind of the atom, so this is enough for them.
  auto logic = TAtomValImpl::Create(std::make_unique<TAtomLogic>(), nullptr);
  ValSetLogic(logic.get(), true);
  EXPECT_TRUE(ValAsLogic(logic.get(), false));
  // Setting a value also clears the null state the new atom started with.
  EXPECT_FALSE(logic->IsNull());
  auto date = TAtomValImpl::Create(std::make_unique<TAtomDate>(), date_);
  ValSetDate(date.get(), 730000);
  EXPECT_EQ(ValAsDate(date.get(), 0), 730000u);
  auto time = TAtomValImpl::Create(std::make_unique<TAtomTime>(), nullptr);
  ValSetTime(time.get(), 3600);
  EXPECT_EQ(ValAsTime(time.get(), 0), 3600u);
  auto event = TAtomValImpl::Create(std::make_unique<TAtomEvent>(), nullptr);
  // The number is too large for 32 bits, so an event cut to that width on the way would show.
  ValSetEvent(event.get(), 1234567890123LL);
  EXPECT_EQ(ValAsEvent(event.get(), 0), 1234567890123LL);
  auto operation = TAtomValImpl::Create(TAtomOperation::CreateValue(coMore), nullptr);
  EXPECT_EQ(ValAsOperation(operation.get(), 0), coMore);
  EXPECT_EQ(ValAsOperation(nullptr, 3), 3);

  // A setter needs an atom of the kind to write.
  const std::string none = "Передан пустой указатель"_cp;
  EXPECT_EQ(ErrorOf([&] { ValSetFloat(nullptr, 1); }), none);
  EXPECT_EQ(ErrorOf([&] { ValSetString(&bare, "x"); }), none);
  // The refused date leaves the number untouched: the reference below still reads 4.5.
  EXPECT_NE(ErrorOfClass<EInvalidCast>([&] { ValSetDate(number.get(), 1); }), "<no error>");

  // False makes the reference a borrowing one. The node stays with its unique_ptr and must outlive
  // the reference.
  TValRef ref(number.get(), false);
  EXPECT_EQ(RefAsFloat(&ref, 9), 4.5L);
  EXPECT_EQ(RefAsFloat(nullptr, 9), 9);
  TValRef logicRef(logic.get(), false);
  EXPECT_TRUE(RefAsLogic(&logicRef));
  // This accessor takes no default, so a missing reference reads as false.
  EXPECT_FALSE(RefAsLogic(nullptr));
}

// --- References ----------------------------------------------------------------------

TEST_F(ValueTreeTest, MakeOwnedGivesABorrowingReferenceItsOwnCopy) {
  std::unique_ptr<TAtomValImpl> node = Text("abc");
  TValRef ref(node.get(), false);
  // The reference replaces its borrowed node with a clone that it owns. The original stays with
  // its owner, and writes through the reference no longer reach it.
  ref.MakeOwned();
  EXPECT_TRUE(ref.IsOwned());
  ASSERT_NE(ref.GetVal(), node.get());
  EXPECT_EQ(ref.GetVal()->GetText(), "abc");
  EXPECT_EQ(ref.GetVal()->GetType(), name_);
  ValSetString(ref.GetVal(), "changed");
  EXPECT_EQ(node->GetText(), "abc");
  // An owning reference keeps its node.
  TCustomVal* own = ref.GetVal();
  // A second call makes no new clone, so pointers taken from the reference after the first call
  // stay valid.
  ref.MakeOwned();
  EXPECT_EQ(ref.GetVal(), own);
  // A borrowing reference to nothing owns nothing.
  TValRef empty(nullptr, false);
  empty.MakeOwned();
  EXPECT_EQ(empty.GetVal(), nullptr);

  // The clone of a reference shares the node and does not own it, even when the source does. It
  // must not be used after the owning reference is gone.
  std::unique_ptr<TValRef> borrowed = TValRef::CloneRef(&ref);
  EXPECT_FALSE(borrowed->IsOwned());
  EXPECT_EQ(borrowed->GetVal(), own);
  EXPECT_EQ(TValRef::CloneRef(nullptr), nullptr);
  std::unique_ptr<TValRef> made = MakeRef(node.get(), false);
  EXPECT_EQ(made->GetVal(), node.get());

  // The two prefixes are spaced differently, "/owned/ ref" against "/not owned/ref", and the texts
  // are compared exactly.
  EXPECT_EQ(ValRefDebugText(&ref, true), "/owned/ ref: changed");
  EXPECT_EQ(ValRefDebugText(borrowed.get(), true), "/not owned/ref: changed");
  EXPECT_EQ(ValRefDebugText(nullptr, false), "[nil]");
}

// --- The node for a physics ----------------------------------------------------------

TEST_F(ValueTreeTest, TheNodeForAPhysics) {
  // A structure kept outside is an atom node over the empty data address.
  std::unique_ptr<TCustomVal> outside = CreateValByPackedPhysics(point_, 0x08);
  ASSERT_EQ(outside->ClassType(), TAtomVal::StaticClass());
  const TAtomValue* addr = GetAtomOf(outside.get());
  // The cast below relies on this class check, so a mismatch has to stop the test here.
  ASSERT_EQ(addr->ClassType(), TAtomDataAddr::StaticClass());
  EXPECT_EQ(static_cast<const TAtomDataAddr*>(addr)->GetIdo(), 0u);
  EXPECT_EQ(outside->GetText(), "0 ");
  EXPECT_EQ(outside->GetMethod(), vmOutside);
  EXPECT_EQ(outside->GetComplex(), vcSimple);
  EXPECT_EQ(outside->GetType(), point_);
  // In the packed byte 08 stands for a value kept outside and 04 for an interval: 08 gave outside
  // and simple above, 0C = 08 + 04 gives outside and interval, and 04 alone, used below, an
  // interval kept inside.
  EXPECT_EQ(CreateValByPackedPhysics(order_, 0x0C)->GetComplex(), vcInterval);

  // An atomic type gives a null atom of its kind, a range of it for an interval.
  std::unique_ptr<TCustomVal> text = CreateValByPhysics(text_, 0, 0, vmInside, vcSimple);
  ASSERT_EQ(GetAtomOf(text.get())->ClassType(), TAtomString::StaticClass());
  EXPECT_TRUE(text->IsNull());
  EXPECT_EQ(text->GetType(), text_);
  std::unique_ptr<TCustomVal> range = CreateValByPackedPhysics(date_, 0x04);
  ASSERT_EQ(GetAtomOf(range.get())->ClassType(), TAtomRange::StaticClass());
  // The range takes its item class from the atom class of the type, so a type needs that class for
  // its intervals as well.
  EXPECT_EQ(static_cast<TAtomRange*>(GetAtomOf(range.get()))->GetItemClass(),
            &TAtomDate::StaticClass());
  EXPECT_EQ(range->GetComplex(), vcInterval);

  // Each case spoils one argument and leaves the others acceptable, so that the message shows
  // which check refused it. The messages are compared in full, and changing one means changing it
  // here too.
  struct TError {
    const char* name;
    std::function<void()> make;
    std::string message;
  };
  const std::vector<TError> errors = {
      {"kept inside", [&] { CreateValByPackedPhysics(point_, 0x00); },
       "IF ... ELSE ...: vmInside: точка не реализована. М.б. и не должна быть реализована"_cp},
      {"array 2", [&] { CreateValByPhysics(text_, 2, 0, 0, 0); }, "CASE OUT OF RANGE: Struct"},
      {"list kind 3", [&] { CreateValByPhysics(text_, 0, 3, 0, 0); }, "CASE OUT OF RANGE: AElem"},
      {"method 2", [&] { CreateValByPhysics(point_, 0, 0, 2, 0); }, "CASE OUT OF RANGE: AMethod"},
      {"no type", [&] { CreateValByPhysics(nullptr, 0, 0, 1, 0); },
       "IF ... ELSE ...: AAType.isAtom, AAType.isStruct, ... "},
      {"neither atom nor structure", [&] { CreateValByPhysics(decl_.GetType(1), 0, 0, 1, 0); },
       "IF ... ELSE ...: AAType.isAtom, AAType.isStruct, ... "},
      {"an unknown complex", [&] { CreateValByPhysics(number_, 0, 0, 0, 2); },
       "CASE OUT OF RANGE: AComplex"},
  };
  for (const TError& e : errors) EXPECT_EQ(ErrorOf(e.make), e.message) << e.name;
}

TEST_F(ValueTreeTest, AtomNodesForTypesAndRawData) {
  // Eight bytes with the lowest first, which the reference atom reads as object 7.
  const uint8_t seven[] = {7, 0, 0, 0, 0, 0, 0, 0};
  std::unique_ptr<TAtomValue> ref = CreateTypeAtom(order_, 0, seven, 8);
  ASSERT_EQ(ref->ClassType(), TAtomDataAddr::StaticClass());
  EXPECT_EQ(ref->GetAsString(), "7 ");
  // Data without a type is taken as a reference, the same way as the data of a class type.
  EXPECT_EQ(CreateTypeAtom(nullptr, 0, seven, 8)->GetAsString(), "7 ");
  EXPECT_EQ(CreateTypeAtom(text_, 0, "hi", 2)->GetAsString(), "hi");
  // External data keeps its bytes in an atom of its own class, not as a reference.
  TType* external = AddType(decl_, "Внешние данные"_cp, tkExternal, {2});
  external->SetAtomClass(&TAtomExternal::StaticClass());
  std::unique_ptr<TAtomValue> blob = CreateTypeAtom(external, 0, "\x78\x9C\x01", 3);
  ASSERT_EQ(blob->ClassType(), TAtomExternal::StaticClass());
  // The size is that of the bytes handed in, so the data was stored as it came.
  EXPECT_EQ(blob->GetDataSize(), 3);

  std::unique_ptr<TAtomVal> node = CreateAtomValOfType(text_, 0, "hi", 2);
  EXPECT_EQ(node->GetType(), text_);
  EXPECT_EQ(node->GetText(), "hi");
  EXPECT_EQ(node->GetMethod(), vmInside);
  // The header takes the complexity it is given and does not check it against the atom, here a
  // single date under an interval header. The caller has to keep the two in step.
  std::unique_ptr<TAtomVal> of = CreateAtomValOf(date_, std::make_unique<TAtomDate>(), vcInterval);
  EXPECT_EQ(of->GetComplex(), vcInterval);
  EXPECT_EQ(of->GetType(), date_);
}

// An atom as one line: its class, null flag and raw data; or the error its making raised.
std::string AtomLine(const std::function<const TAtomValue*()>& make) {
  // An error becomes a line too, so two ways of making an atom can also be compared where both
  // must fail, by exception class and message.
  try {
    // The pointer is borrowed. The caller keeps the owner outside the lambda, since an atom owned
    // inside it would be gone before the line is built.
    const TAtomValue* atom = make();
    if (atom == nullptr) return "nil";
    std::string line(atom->ClassName());
    line += atom->IsNull() ? " null" : " set";
    const auto* data = static_cast<const uint8_t*>(TAtomValue::SafeData(atom));
    // An atom without data may give a null pointer, and the loop then ends before reading
    // anything.
    for (int32_t i = 0; data != nullptr && i < TAtomValue::SafeDataSize(atom); ++i)
      line += " " + std::to_string(data[i]);
    return line;
  } catch (const Exception& e) {
    return std::string("raised ") + typeid(e).name() + " " + e.Message();
  }
}

// The atom of a type and the node of a plain element are made at once for a simple atom
// of a listed type; what they hold is what the declaration's lookup by IDT, an atom made
// without data and SetData afterwards give, for every kind of type and data, and also
// for the types the direct way leaves to the lookup (a copy of a listed type, a type
// outside the table, a type without an atom class). The empty node of a physics takes
// the same way.
TEST_F(ValueTreeTest, AtomsOfTypesMadeAtOnceHoldWhatTheLookupAndSetDataGive) {
  TType* external = AddType(decl_, "Внешние данные"_cp, tkExternal, {2});
  external->SetAtomClass(&TAtomExternal::StaticClass());
  // A copy of the number type names its IDT but is not the type listed there.
  TType copy(&decl_);
  copy.Kind = number_->Kind;
  copy.IDT = number_->IDT;
  // The class differs on purpose from that of the listed number type. The lookup by IDT finds the
  // listed type and makes a float, so a direct way that trusted the copy's own class would show up
  // as a string atom.
  copy.SetAtomClass(&TAtomString::StaticClass());
  // An atomic type of the declaration that was never listed.
  TType unlisted(&decl_);
  unlisted.Kind = tkAtomic;
  unlisted.IDT = 0;
  unlisted.SetAtomClass(&TAtomString::StaticClass());
  TType beyond(&decl_);
  beyond.Kind = tkAtomic;
  // Past the end of the table, so a direct way has to check the range before it compares the
  // listed type with this one.
  beyond.IDT = decl_.Types().Count() + 5;
  beyond.SetAtomClass(&TAtomString::StaticClass());
  TType* bare = decl_.GetType(12);  // an atomic type without an atom class
  ASSERT_TRUE(bare->isAtom());
  ASSERT_EQ(bare->AtomClass(), nullptr);

  const uint8_t float10[] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  const uint8_t path[] = {7, 0, 0, 0, 0, 0, 0, 0};
  // Two four-byte dates, 1 and 9, as the bounds of an interval.
  const uint8_t days[] = {1, 0, 0, 0, 9, 0, 0, 0};
  struct TCase {
    const char* name;
    TType* type;
    uint8_t complexity;
    const void* data;
    // Kept apart from the data, because the two need not agree: one case gives a number 4 of its
    // 10 bytes, another a text pointer with size 0.
    int32_t size;
    // The state of the cell the data came from: 0 never written, 1 filled, 2 emptied. It decides
    // the null flag of the node's atom.
    uint8_t fill;
  };
  const TCase cases[] = {
      {"a filled number", number_, 0, float10, 10, 1},
      {"a never written number", number_, 0, nullptr, 0, 0},
      {"an emptied number", number_, 0, nullptr, 0, 2},
      {"a number of the wrong size", number_, 0, float10, 4, 1},
      {"a logic", decl_.GetType(4), 0, "\x01", 1, 1},
      {"a text", text_, 0, "abc", 3, 1},
      {"a text of no size", text_, 0, "abc", 0, 1},
      {"a text whose cell holds no data", name_, 0, nullptr, 0, 2},
      {"external data", external, 0, "\x78\x9C\x01", 3, 1},
      {"a reference", order_, 0, path, 8, 1},
      {"a reference never written", order_, 0, nullptr, 0, 0},
      {"data of no type", nullptr, 0, path, 8, 1},
      {"a structure type's data", point_, 0, path, 8, 1},
      {"a date interval", date_, 1, days, 8, 1},
      {"an empty date interval", date_, 1, nullptr, 0, 2},
      {"a copy of a listed type", &copy, 0, float10, 10, 1},
      {"a type not in the table", &unlisted, 0, "abc", 3, 1},
      {"a type beyond the table", &beyond, 0, "abc", 3, 1},
      {"a type without an atom class", bare, 0, "abc", 3, 1},
      {"an interval of a copy", &copy, 1, nullptr, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The lookup's way: the declaration's type at the IDT, an atom without data, then the
    // data set.
    const auto looked = [&]() -> std::unique_ptr<TAtomValue> {
      std::unique_ptr<TAtomValue> atom;
      // Atomic types and external data go through the lookup. Everything else, including no type
      // at all, is held as a data address.
      if (c.type != nullptr && (c.type->isAtom() || c.type->Kind == tkExternal)) {
        if (c.type->Declaration() == nullptr) RaiseError("AtomValueClass = nil");
        atom = CreateAtomOfType(*c.type->Declaration(), c.type->IDT, c.complexity, 0, nullptr);
      } else {
        atom = TAtomValue::CreateWithData(TAtomDataAddr::StaticClass(), nullptr, 0);
      }
      // Done as a step of its own after the atom is made. If the kind refuses the data, the error
      // becomes the expected line.
      atom->SetData(c.data, c.size);
      return atom;
    };
    // Owns the atom while AtomLine reads it. Each new assignment frees the one before, so only the
    // finished lines are carried on, never the atoms.
    std::unique_ptr<TAtomValue> kept;
    const std::string expected = AtomLine([&] { return (kept = looked()).get(); });
    // The empty node of an atomic type's physics holds the lookup's atom without data.
    if (c.type != nullptr && c.type->isAtom()) {
      std::unique_ptr<TCustomVal> empty;
      EXPECT_EQ(AtomLine([&] {
                  empty = CreateValByPhysics(c.type, 0, 0, vmInside, c.complexity);
                  return GetAtomOf(empty.get());
                }),
                AtomLine([&] {
                  return (kept = CreateAtomOfType(*c.type->Declaration(), c.type->IDT,
                                                  c.complexity, 0, nullptr))
                      .get();
                }));
    }
    // Intervals are compared through the node further down.
    if (c.complexity == 0) {
      EXPECT_EQ(AtomLine([&] { return (kept = CreateTypeAtom(c.type, 0, c.data, c.size)).get(); }),
                expected);
    }

    std::string expectedNode = AtomLine([&] {
      kept = looked();
      // The flag is written for every state, after the data, so the state of the cell has the last
      // word: the text of size 0 counts as filled, while the one from an emptied cell is null.
      kept->SetNullFlag(c.fill == vsNeverWritten || c.fill == vsEmpty);
      return kept.get();
    });
    std::unique_ptr<TCustomVal> node;
    EXPECT_EQ(AtomLine([&] {
                node = TDataEngineImpl::CreatePlainElementValue(c.type, c.complexity, c.data,
                                                                c.size, c.fill);
                return GetAtomOf(node.get());
              }),
              expectedNode);
    // The node stays nil when making it raised an error. The line comparison has covered that
    // case, and there is no header to check.
    if (node != nullptr) {
      // The node keeps the very type it was given. For the copy of the number type this is the
      // copy, although its atom comes from the listed type.
      EXPECT_EQ(node->GetType(), c.type);
      EXPECT_EQ(node->GetMethod(), vmInside);
      EXPECT_EQ(node->GetComplex(), static_cast<TValComplex>(c.complexity));
    }
  }
}

TEST_F(ValueTreeTest, DebugTextsNameTheNodeAndItsHeader) {
  std::unique_ptr<TAtomValImpl> node = Text("abc");
  EXPECT_EQ(ValDebugText(node.get(), false), "TAtomVal/Имя/vmInside/vcSimple/val ... abc"_cp);
  // The short form gives the value's text alone, without the header.
  EXPECT_EQ(ValDebugText(node.get(), true), "abc");
  EXPECT_EQ(ValDebugText(nullptr, false), "[nil]");
  // A node may lose its type and still be printed. The header changes leave the atom alone, so the
  // text still ends in "abc".
  node->SetType(nullptr);
  node->SetMethod(vmOutside);
  node->SetComplex(vcInterval);
  EXPECT_EQ(ValDebugText(node.get(), false), "TAtomVal/Type=nil/vmOutside/vcInterval/val ... abc");
}

}  // namespace
}  // namespace zn
