// Typed reads of data objects, searches in their lists and reads along paths.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/tests/AccessFixture.h"

namespace zn::test {
namespace {

using DObjValuesTest = AccessTest;

// Gives the message of whatever f throws, or an empty string if it throws nothing, so a missing
// error shows up as a text mismatch.
std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST_F(DObjValuesTest, TypedReadsGiveDefaultsForUnwrittenAttributesAndTheValuesOfWrittenOnes) {
  // The objects are made and read inside one open modification, so the getters must see values
  // that have not been committed yet.
  Engine().BeginModify(0, false, 0.0);
  // The second argument fixes the object's id at 7, the number that the reference rows of the
  // table expect.
  const uint32_t seven = NewThing({}, 7);
  const uint32_t blank = NewThing();
  const int64_t seconds = EventToSeconds(MakeEventFromParts(2024, 3, 5, 10, 20, 30));
  const uint32_t full = NewThing([&](TStructValImpl& o) {
    o.WriteValue(kNum, 0, Number(2.5).get());
    o.WriteValue(kText, 0, Text("abc").get());
    o.WriteValue(kFlag, 0, TAtomValImpl::Create(TAtomLogic::CreateValue(true), nullptr).get());
    o.WriteValue(kDay, 0, TAtomValImpl::Create(TAtomDate::CreateValue(739000), nullptr).get());
    o.WriteValue(kWhen, 0, TAtomValImpl::Create(TAtomEvent::CreateValue(seconds), nullptr).get());
    o.WriteValue(kRef, 0, Ref(seven).get());
  });
  // Each row turns its getter's result into text, so that getters of different types share one
  // loop. The forms are those of std::to_string: 2.5 becomes "2.500000" and true becomes "1". The
  // unwritten column is read from blank, the written one from full.
  struct TCase {
    const char* name;
    std::function<std::string(uint32_t)> read;
    std::string unwritten;
    std::string written;
  } cases[] = {
      {"float", [](uint32_t o) { return std::to_string(static_cast<double>(GetObjFloat(o, kNum, 0))); },
       "0.000000", "2.500000"},
      {"string", [](uint32_t o) { return GetObjString(o, kText, 0); }, "", "abc"},
      {"logic", [](uint32_t o) { return std::to_string(GetObjLogic(o, kFlag, 0)); }, "0", "1"},
      {"date", [](uint32_t o) { return std::to_string(GetObjDateDay(o, kDay, 0)); }, "0", "739000"},
      {"packed date",
       [](uint32_t o) { return PackedDateToText(GetObjDate(o, kDay, 0)); },
       PackedDateToText(DayNumberToDate(0)), PackedDateToText(DayNumberToDate(739000))},
      {"event", [](uint32_t o) { return std::to_string(GetObjEventSeconds(o, kWhen, 0)); }, "0",
       std::to_string(seconds)},
      {"event record", [](uint32_t o) { return EventToText(GetObjEvent(o, kWhen, 0)); },
       EventToText(SecondsToEvent(0)), "05.03.2024 10:20:30"},
      {"reference or nil", [](uint32_t o) { return std::to_string(GetObjRefIdoOrNil(o, kRef, 0)); },
       "0", "7"},
      {"referenced object",
       [](uint32_t o) {
         // The getter hands over ownership of the referenced object, and null stands for an
         // unwritten reference, so it is tested before GetIdo is called.
         std::unique_ptr<TStructValImpl> s = GetObjRefStruct(o, kRef, 0);
         return s == nullptr ? std::string("nothing") : std::to_string(s->GetIdo());
       },
       "nothing", "7"},
      {"null or empty", [](uint32_t o) { return std::to_string(GetObjIsNullOrEmpty(o, kNum, 0)); },
       "1", "0"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.read(blank), c.unwritten) << c.name;
    EXPECT_EQ(c.read(full), c.written) << c.name;
  }
  EXPECT_EQ(GetObjRefIdo(full, kRef, 0), seven);
  Engine().EndModify(false);
}

TEST_F(DObjValuesTest, TheFirstListAtomIsACopyThatOutlivesTheListAndKeysFindValues) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t empty = NewThing();
  const uint32_t three = NewThing([&](TStructValImpl& o) {
    std::unique_ptr<TCustomVal> node = o.GetAttrVal(kTags, 0);
    auto& tags = dynamic_cast<TListVal&>(*node);
    // The keys are added as 2, 1, 3 on purpose: the first atom is "a" only if the list orders its
    // elements by key and not by time of adding.
    tags.Add(TAtomFloat::CreateValue(2).get(), TAtomString::CreateValue("b").get());
    tags.Add(TAtomFloat::CreateValue(1).get(), TAtomString::CreateValue("a").get());
    tags.Add(TAtomFloat::CreateValue(3).get(), TAtomString::CreateValue("c").get());
    // The filled node belongs to the caller; writing it back is what stores its three elements in
    // the object.
    o.WriteValue(kTags, 0, &tags);
  });
  EXPECT_EQ(GetObjFirstListAtom(empty, kTags, 0), nullptr);
  EXPECT_EQ(GetObjListCount(empty, kTags, 0), 0);
  // The call returns an atom of its own. The list node it was read from exists only inside the
  // getter, so a pointer into that node would dangle by the time the text is compared.
  std::unique_ptr<TAtomValue> first = GetObjFirstListAtom(three, kTags, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetAsString(), "a") << "read after the list node was freed";
  EXPECT_EQ(GetObjListCount(three, kTags, 0), 3);
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(three);
  // Key 3 was added last with "c". The value found and the key atom are both temporaries that live
  // to the end of the statement, long enough for GetAsString.
  EXPECT_EQ(GetListValueByKey(*object, kTags, 0, *TAtomFloat::CreateValue(3))->GetAsString(), "c");
  EXPECT_EQ(GetListValueByKey(*object, kTags, 0, *TAtomFloat::CreateValue(9)), nullptr);
  // kLinks was never written on this object; a search there gives 0, the id that stands for no
  // object.
  EXPECT_EQ(FindListIdoByKey(three, kLinks, 0, *TAtomFloat::CreateValue(1)), 0u) << "empty list";
  Engine().EndModify(false);
}

TEST_F(DObjValuesTest, AGetterOnANodeOfAnotherClassRaisesTheInvalidCast) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t ido = NewThing([&](TStructValImpl& o) { o.WriteValue(kText, 0, Text("x").get()); });
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
  // The attribute numbers are valid and the values readable: it is the class of the node that
  // doesn't fit the getter. A mismatch must raise an error and not pass for a default, which is
  // kept for unwritten values.
  EXPECT_THROW(GetStructListCount(*object, kNum, 0), EInvalidCast) << "a list getter on an atom";
  EXPECT_THROW(GetStructRefIdo(*object, kText, 0), EInvalidCast) << "a string is no reference";
  EXPECT_THROW(GetStructFloat(*object, kTags, 0), EInvalidCast) << "an atom getter on a list";
  Engine().EndModify(false);
}

TEST_F(DObjValuesTest, ADesignatorIsAnIntegerAStructValueOrADataAddress) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t ido = NewThing();
  std::unique_ptr<TStructValImpl> value = TStructValImpl::CreateByIdo(ido);
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(ido);
  struct TCase {
    const char* name;
    TDObjDesignator designator;
    // Whether the reference made its own struct value. Given a struct value it merely borrows it,
    // so the caller must keep that alive; in the other cases it builds one from the id and frees
    // it.
    bool owns;
  } cases[] = {{"signed", int64_t{ido}, true},
               {"unsigned, high bits dropped", uint64_t{ido} | (uint64_t{1} << 40), true},
               {"struct value", static_cast<TObject*>(value.get()), false},
               {"data address", static_cast<TObject*>(address.get()), true}};
  // The second row sets bit 40 above the id. Only the low 32 bits count, so the same object must
  // be found.
  for (const TCase& c : cases) {
    std::unique_ptr<TDObjRef> ref = DObjRefFromVariant(c.designator);
    EXPECT_EQ(ref->Owns(), c.owns) << c.name;
    EXPECT_EQ(ref->GetVal()->GetIdo(), ido) << c.name;
  }
  // Comparing pointers, not ids, shows that a passed struct value is used itself and not replaced
  // by a second one for the same object.
  EXPECT_EQ(DObjRefFromVariant(static_cast<TObject*>(value.get()))->GetVal(), value.get());
  std::unique_ptr<TAtomString> other = TAtomString::CreateValue("x");
  // A string atom is a TObject too, so it passes the variant's type and must be turned down by its
  // class. The empty variant fails one step earlier, hence the different message.
  EXPECT_EQ(ErrorText([&] { DObjRefFromVariant(static_cast<TObject*>(other.get())); }),
            "IF ... ELSE ...: Obj is ");
  EXPECT_EQ(ErrorText([&] { DObjRefFromVariant(std::monostate{}); }),
            "CASE OUT OF RANGE: VarType(ADObj)");
  Engine().EndModify(false);
}

TEST_F(DObjValuesTest, AListSearchPassesOverUnreadableObjectsAndLeavesTheCursorOnTheLast) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t other = NewThing([&](TStructValImpl& o) { o.WriteValue(kText, 0, Text("x").get()); });
  const uint32_t wanted =
      NewThing([&](TStructValImpl& o) { o.WriteValue(kText, 0, Text("want").get()); });
  // 999 names no object, yet the reference is stored all the same: the count of 3 below confirms
  // that the list holds it.
  const uint32_t holder =
      NewThing([&](TStructValImpl& o) { AddRefs(o, kLinks, {other, 999, wanted}); });
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(holder);
  std::unique_ptr<TCustomVal> node = object->GetAttrVal(kLinks, 0);
  auto* list = dynamic_cast<TListVal*>(node.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 3);
  // The list keeps its references in IDO order: the missing object comes last but one
  // or last; the search must pass over it either way.
  std::unique_ptr<TStructValImpl> found = FindListObjectByString(list, kText, 0, "want");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetIdo(), wanted);
  EXPECT_EQ(FindListIdoByString(list, kText, 0, "want"), wanted);
  EXPECT_EQ(FindListObjectByString(list, kText, 0, "none"), nullptr);
  // Positions count from 0, so 2 is the last of three. The search for "none" ran through the whole
  // list and left the cursor there; callers that go on using the same list must expect it to have
  // moved.
  EXPECT_EQ(list->GetPosition(), 2) << "on the last element";
  // Neither readable object has kNum written, so the search by number runs over defaults and must
  // not take one for a match with 1.
  EXPECT_EQ(FindListObjectByFloat(list, kNum, 0, 1), nullptr);
  EXPECT_EQ(FindListObjectByString(nullptr, kText, 0, "want"), nullptr);
  Engine().EndModify(false);
}

TEST_F(DObjValuesTest, PathReadsStepThroughReferencesAndMissingElementsAreZero) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t target = NewThing([&](TStructValImpl& o) { o.WriteValue(kNum, 0, Number(42).get()); });
  const uint32_t start = NewThing([&](TStructValImpl& o) { o.WriteValue(kRef, 0, Ref(target).get()); });
  // The first step reads the reference in kRef, element 0, and goes on in the object it names; the
  // second reads kNum there. The second step has no element number, so 0 is used, and the value is
  // the target's 42.
  std::unique_ptr<TCustomVal> value = GetObjValueAtSteps(start, {kRef, kNum}, {0});
  EXPECT_EQ(ValAsFloat(value.get(), -1), 42);
  // A path that ends on a reference gives the reference itself and does not enter the object, so
  // its id can be read from the atom. With no element numbers at all, 0 is used again.
  std::unique_ptr<TCustomVal> reference = GetObjValueAtPath(start, *AtomPathFromArrays({kRef}, {}));
  EXPECT_EQ(AtomIdoOrNil(GetAtomOfOrNil(reference.get())), target);
  // The text "7" is not converted to an id: an atom that is no reference gives 0, just as a null
  // one does.
  EXPECT_EQ(AtomIdoOrNil(TAtomString::CreateValue("7").get()), 0u);
  EXPECT_EQ(AtomIdoOrNil(nullptr), 0u);
  Engine().EndModify(false);
}

}  // namespace
}  // namespace zn::test
