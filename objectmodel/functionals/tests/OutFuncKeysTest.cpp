// The key lookups over keyed lists built by hand: equal, smaller and smaller-or-equal
// keys, with and without a key, the month and year variants, FAR's relation numbers
// and its parameter, the list selectors, the declarations and the registry numbers of
// these and of the date part functionals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/functionals/omOutFuncDateParts.h"
#include "objectmodel/functionals/omOutFuncKeys.h"
#include "objectmodel/functionals/tests/FrameFixture.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn::test {
namespace {

using TRead = std::optional<std::string>;

// Looks values up in keyed lists through the list functionals and compares the answers with tables
// of texts. ReadWith is the common path: the list goes into the call as its value, the key node as
// its target value, and the resulting atom comes back as text. The date tests share one list, A, B
// and C under three dates of 2023, while the FAR and selector tests build lists of object
// addresses with Addr, whose layer carries the relation number. A further test repeats the basic
// lookups on a list of the data engine, inside a modification. The remaining tests pin the
// declarations and the registry numbers.
std::unique_ptr<TAtomDataAddr> Addr(uint32_t ido, int32_t layer = 0) {
  std::unique_ptr<TAtomDataAddr> addr = TAtomDataAddr::CreateIdo(ido);
  addr->SetLayer(layer);
  return addr;
}

// What the functional gives for the list with the key node as the target parameter;
// nullopt when the result holds no value. The element's value as its text, or "#ido"
// for an object address.
TRead ReadWith(TOutgoingFunc& func, TListVal* list, TCustomVal* key, TAttr* attr, TType* type) {
  TWavePnt point(nullptr, ifkNone, 0, attr->IDA);
  point.Init(type, attr, ifkNone, 0);
  TOutCallRec call;
  call.Point = &point;
  // List and key are lent to the record and stay owned by the caller. Either may be null, and the
  // tests use both cases.
  call.Value = list;
  call.TargetValue = key;
  std::unique_ptr<TOutResult> result = func.Calculate(call);
  // The atom belongs to result, which has to stay alive until the text has been built from it.
  const TAtomValue* atom = GetAtomOfOrNil(TValRef::GetVal(result->Value.get()));
  if (atom == nullptr) return std::nullopt;
  // An empty reference becomes "#0" and so stays distinct from no value at all, a difference the
  // FAR table depends on.
  if (const auto* addr = dynamic_cast<const TAtomDataAddr*>(atom)) return "#" + std::to_string(addr->GetIdo());
  // No code page conversion is needed, since the texts stored by these tests are plain ASCII
  // letters.
  return atom->GetAsString();
}
class OutFuncKeysTest : public FrameTest {
 protected:
  // Runs anew for each test, so a test may change list_, as the declarations test does, without
  // affecting the others.
  void SetUp() override {
    FrameTest::SetUp();
    text_ = decl_.GetType(10);
    text_->SetAtomClass(&TAtomString::StaticClass());
    date_ = decl_.GetType(11);
    date_->SetAtomClass(&TAtomDate::StaticClass());
    list_ = AddAttr(*type_, "L", text_, MakePhysics(false, 1, false, false));
    list_->KeyType = date_;
    // Has to come last: DateList uses text_ and date_, which are set above.
    dates_ = DateList({{"01.01.2023", "A"}, {"01.03.2023", "B"}, {"01.05.2023", "C"}});
  }

  // A list of texts keyed by dates.
  std::unique_ptr<TInnerListValImpl> DateList(const std::vector<std::pair<const char*, const char*>>& items) {
    std::unique_ptr<TInnerListValImpl> list = TInnerListValImpl::CreateEmpty();
    // Element and key types are set before the first insertion.
    list->SetType(text_);
    list->SetKeyType(date_);
    for (const auto& [key, data] : items) {
      std::unique_ptr<TAtomValue> k = TAtomDate::CreatePacked(StrToPackedDate(key));
      std::unique_ptr<TAtomValue> d = TAtomString::CreateValue(data);
      // Both atoms are destroyed at the end of each pass; the pointers are valid for the insertion
      // alone.
      list->Insert(k.get(), d.get());
    }
    return list;
  }

  // With a date key (nil: none) over the dates list.
  TRead Read(TOutgoingFunc& func, const char* key) {
    // The node owns the key atom and lives until ReadWith has returned. A nil key becomes a null
    // node.
    std::unique_ptr<TCustomVal> node =
        key != nullptr ? CreateAtomValOf(date_, TAtomDate::CreatePacked(StrToPackedDate(key)), vcSimple) : nullptr;
    // The list is passed on without moving its cursor back, so each lookup starts wherever the
    // previous one ended.
    return ReadWith(func, dates_.get(), node.get(), list_, type_);
  }

  TType* text_ = nullptr;
  TType* date_ = nullptr;
  TAttr* list_ = nullptr;
  std::unique_ptr<TInnerListValImpl> dates_;
};

// Key 01.03.2023 is stored with B: the strictly smaller lookup gives A, the other two basic ones
// B. Key 15.04.2023 is not stored, so the equal lookup gives nothing and the others fall back to
// B. In this table the LastByNil variants differ from their plain counterparts in the nil row
// alone, where they give the last element, C.
TEST_F(OutFuncKeysTest, EqualSmallerAndSmallerOrEqualKeys) {
  std::unique_ptr<TOutgoingFunc> smaller = MakeOut<TOutFunc_ValBySmalleKey>();
  std::unique_ptr<TOutgoingFunc> equalOrSmaller = MakeOut<TOutFunc_ValByEqualOrSmalleKey>();
  std::unique_ptr<TOutgoingFunc> equal = MakeOut<TOutFunc_ValByEqualKey>();
  std::unique_ptr<TOutgoingFunc> smallerLast = MakeOut<TOutFunc_ValBySmalleKey_LastByNil>();
  std::unique_ptr<TOutgoingFunc> equalOrSmallerLast = MakeOut<TOutFunc_ValByEqualOrSmalleKey_LastByNil>();
  const std::nullopt_t none = std::nullopt;
  const struct {
    const char* key;  // nil: no key
    TRead smaller, equalOrSmaller, equal, smallerLast, equalOrSmallerLast;
  } cases[] = {
      {nullptr, none, none, none, "C", "C"},
      {"31.12.2022", none, none, none, none, none},
      {"01.01.2023", none, "A", "A", none, "A"},
      {"01.03.2023", "A", "B", "B", "A", "B"},
      // Keys between and after the stored ones: the nearest one below, wherever the
      // failed search left the cursor.
      {"15.04.2023", "B", "B", none, "B", "B"},
      {"01.05.2023", "B", "C", "C", "B", "C"},
      {"20.06.2023", "C", "C", none, "C", "C"},
  };
  // All five functionals run over the same list in each row, so they also have to cope with the
  // cursor left by one another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? c.key : "nil");
    EXPECT_EQ(Read(*smaller, c.key), c.smaller);
    EXPECT_EQ(Read(*equalOrSmaller, c.key), c.equalOrSmaller);
    EXPECT_EQ(Read(*equal, c.key), c.equal);
    EXPECT_EQ(Read(*smallerLast, c.key), c.smallerLast);
    EXPECT_EQ(Read(*equalOrSmallerLast, c.key), c.equalOrSmallerLast);
  }
  // An empty list or none gives nothing, with or without a key.
  std::unique_ptr<TInnerListValImpl> empty = DateList({});
  // The LastByNil variant is used because without a key it goes for the last element, and here
  // there is none to take.
  EXPECT_EQ(ReadWith(*equalOrSmallerLast, empty.get(), nullptr, list_, type_), none);
  EXPECT_EQ(ReadWith(*equalOrSmallerLast, nullptr, nullptr, list_, type_), none);
  // A null key atom counts as no key.
  std::unique_ptr<TAtomValue> null = TAtomDate::CreateValue(0);
  TAtomValue::SetNull(null.get());
  // This node exists and has the date type, only its atom is null, unlike the nil row above, which
  // passes no node.
  std::unique_ptr<TCustomVal> nullKey = CreateAtomValOf(date_, std::move(null), vcSimple);
  // C is the last element, so the null date was not used as a search key.
  EXPECT_EQ(ReadWith(*smallerLast, dates_.get(), nullKey.get(), list_, type_), "C");
}

// The bound is the start of a period, and the answer is the last element strictly below it. For
// 20.05.2023 the previous-month variant looks below 01.05.2023 and finds B, as C lies exactly on
// the bound; the current-month one looks below 01.06.2023 and finds C. The previous-year variant
// looks below 01.01.2023 and finds nothing, because A lies on that day. For 01.03.2023 the
// current-year variant gives C although its key, 01.05.2023, is later than the one asked for.
TEST_F(OutFuncKeysTest, MonthAndYearVariantsStayBelowTheStartOfTheKeysOrTheNextPeriod) {
  std::unique_ptr<TOutgoingFunc> month = MakeOut<TOutFunc_ValBySmalleKeyMonth>();
  std::unique_ptr<TOutgoingFunc> thisMonth = MakeOut<TOutFunc_ValBySmalleEqualKeyMonth>();
  std::unique_ptr<TOutgoingFunc> year = MakeOut<TOutFunc_ValBySmalleKeyYear>();
  std::unique_ptr<TOutgoingFunc> thisYear = MakeOut<TOutFunc_ValBySmalleEqualKeyYear>();
  const std::nullopt_t none = std::nullopt;
  const struct {
    const char* key;
    TRead month, thisMonth, year, thisYear;
  } cases[] = {
      {"20.05.2023", "B", "C", none, "C"},
      {"01.03.2023", "A", "B", none, "C"},
      {"31.01.2023", none, "A", none, "C"},
      {"15.01.2024", "C", "C", "C", "C"},
      {nullptr, none, none, none, none},
  };
  // The nil row expects nothing from all four: none of them falls back to the last element.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? c.key : "nil");
    EXPECT_EQ(Read(*month, c.key), c.month);
    EXPECT_EQ(Read(*thisMonth, c.key), c.thisMonth);
    EXPECT_EQ(Read(*year, c.key), c.year);
    EXPECT_EQ(Read(*thisYear, c.key), c.thisYear);
  }
}

// FAR over a list of object addresses keyed by numbers: key 1 holds #10 (relation 1)
// and #11 (relation 2), key 2 holds #12 (relation 0).
TEST_F(OutFuncKeysTest, FarPicksTheRelationAmongEqualKeys) {
  TAttr* refs = AddAttr(*type_, "R", type_, MakePhysics(false, 1, false, false));
  // The keys are numbers here, so FAR is tested apart from the date list of the fixture.
  refs->KeyType = number_;
  std::unique_ptr<TInnerListValImpl> list = TInnerListValImpl::CreateEmpty();
  list->SetType(type_);
  list->SetKeyType(number_);
  const struct {
    long double key;
    uint32_t ido;
    // Stored as the layer of the address; FAR compares its parameter with it.
    int32_t layer;
  } items[] = {{1, 10, 1}, {1, 11, 2}, {2, 12, 0}};
  for (const auto& item : items) {
    std::unique_ptr<TAtomValue> key = TAtomFloat::CreateValue(item.key);
    std::unique_ptr<TAtomValue> data = Addr(item.ido, item.layer);
    list->Insert(key.get(), data.get());
  }
  std::unique_ptr<TOutgoingFunc> far = MakeOut<TOutFunc_FAR>();
  // Refers into far, so it is valid only as long as far exists.
  TFuncExOps& ops = *FuncOps(far.get());
  const struct {
    // Relation 0 asks for no particular relation: with key 1 it gives #10, whose relation is 1.
    // The value 1.6 gives #11, so the parameter is rounded to 2 and not cut down to 1. Relation 2
    // with key 2 gives "#0", because #12 has relation 0.
    long double relation;
    std::optional<long double> key;
    TRead read;
  } cases[] = {
      {0, 1, "#10"}, {1, 1, "#10"}, {2, 1, "#11"}, {1.6, 1, "#11"},
      // No element of the key has the relation, or no element has the key, before,
      // between or behind the keys there: an empty reference ("#0"), never an element
      // of another key or relation.
      {2, 2, "#0"}, {0, 3, "#0"}, {0, 0, "#0"}, {0, 1.5, "#0"}, {3, 1, "#0"},
      // Without a key: no value.
      {2, std::nullopt, std::nullopt},
  };
  std::unique_ptr<TInnerListValImpl> empty = TInnerListValImpl::CreateEmpty();
  // Typed like the filled list, so that the missing elements are the only difference between the
  // two.
  empty->SetType(type_);
  empty->SetKeyType(number_);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.relation));
    // One FAR serves all rows and keeps its parameter between calls, so each row sets it again
    // before reading.
    ops.SetParam(1, TAtomFloat::CreateValue(c.relation));
    // A row without a key passes a null node, which has to give no value instead of the empty
    // reference.
    std::unique_ptr<TCustomVal> key = c.key ? Number(number_, *c.key) : nullptr;
    EXPECT_EQ(ReadWith(*far, list.get(), key.get(), refs, type_), c.read);
    // An empty list holds no element of any key.
    EXPECT_EQ(ReadWith(*far, empty.get(), key.get(), refs, type_), c.key ? TRead("#0") : std::nullopt);
  }
  // The empty reference is of the list's element type, the class a grouping creates.
  {
    // The last row of the table left relation 2 behind. The call is written out here because
    // ReadWith returns text only and would lose the type of the value.
    ops.SetParam(1, TAtomFloat::CreateValue(0));
    std::unique_ptr<TCustomVal> key = Number(number_, 3);
    TWavePnt point(nullptr, ifkNone, 0, refs->IDA);
    point.Init(type_, refs, ifkNone, 0);
    TOutCallRec call;
    call.Point = &point;
    call.Value = empty.get();
    call.TargetValue = key.get();
    std::unique_ptr<TOutResult> result = far->Calculate(call);
    const TCustomVal* value = TValRef::GetVal(result->Value.get());
    // Even the empty reference has to come as a value node, and the next line dereferences it.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetType(), type_);
  }
  // The parameter.
  EXPECT_EQ(far->GetParamCount(), 1);
  // Parameters count from 1; the calls below with 0 and 2 are both out of range.
  EXPECT_EQ(Cp1251ToUtf8(ops.GetParamCaption(1)), "№ реляции");
  EXPECT_EQ(ops.GetParamDomain(1), "0 OR 1 OR 2");
  EXPECT_EQ(far->CreateDefaultParam(1)->GetAsFloat(), 0);
  // The functional and its declaration have to agree on the comparison kind, so both are checked.
  EXPECT_EQ(far->GetCompareKind(), 1);
  EXPECT_EQ(dynamic_cast<const TOutFuncDeclImpl*>(far->GetDecl())->ComparisonKind, 1);
  // Three different accessors are tried with a number outside 1 to 1, and each has to raise the
  // same message.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { ops.GetParamCaption(2); }, [&] { far->GetParam(0); }, [&] { far->CreateDefaultParam(2); }})
    EXPECT_EQ(RaisedBy(call), "CASE OUT OF RANGE: index");
  // The setter does not refuse a number as the getters do: the 2 set under number 3 is read back
  // as parameter 1.
  ops.SetParam(3, TAtomFloat::CreateValue(2));
  EXPECT_EQ(far->GetParam(1)->GetAsFloat(), 2) << "kept whatever the number";
  // A second instance is taken from the registry, since far now holds 2 and could no longer show
  // the starting value.
  std::unique_ptr<TFuncEx> fresh = FunctionalRegistry()->CreateFunc(fkOutgoing, 27);
  ASSERT_NE(fresh->GetParam(1), nullptr);
  EXPECT_EQ(fresh->GetParam(1)->GetAsFloat(), 0) << "a new FAR starts at relation 0";
}

// The stored value 5 reaches only the object at the chosen end of the list #7, #8.
TEST_F(OutFuncKeysTest, ListSelectorsPassTheValueToTheObjectAtTheirEnd) {
  TAttr* refs = AddAttr(*type_, "R", type_, MakePhysics(false, 1, false, false));
  std::unique_ptr<TInnerListValImpl> list = TInnerListValImpl::CreateEmpty();
  list->SetType(type_);
  for (uint32_t ido : {8u, 7u}) {
    std::unique_ptr<TAtomValue> data = Addr(ido);
    // Inserted without a key, as this list has no key type.
    list->Insert(nullptr, data.get());
  }
  // Both ends have to be different objects for the cases below to tell the two selectors apart.
  ASSERT_EQ(list->Count(), 2);
  list->First();
  // The first object is asked from the list instead of being assumed, so the test does not depend
  // on the order in which elements without a key are kept.
  const uint32_t first = dynamic_cast<TAtomDataAddr*>(list->GetValueAtom())->GetIdo();
  const uint32_t last = first == 7 ? 8 : 7;
  std::unique_ptr<TInnerListValImpl> empty = TInnerListValImpl::CreateEmpty();
  empty->SetType(type_);
  std::unique_ptr<TCustomVal> stored = Number(number_, 5);
  // The point describes the number attribute whose value is passed on, not the list of objects.
  TWavePnt point(nullptr, ifkNone, 0, attr_->IDA);
  point.Init(type_, attr_, ifkNone, 0);
  // The object's address goes in as the source value and the list as the target value. A null
  // object leaves the source out completely.
  auto read = [&](TOutgoingFunc& func, TCustomVal* value, std::unique_ptr<TAtomValue> object,
                  TListVal* within) -> TSrc {
    std::unique_ptr<TCustomVal> source = object != nullptr ? CreateAtomValOf(type_, std::move(object), vcSimple)
                                                           : nullptr;
    TOutCallRec call;
    call.Point = &point;
    call.Value = value;
    call.SourceValue = source.get();
    call.TargetValue = within;
    // The result is a temporary that lives to the end of this statement, so Held has to take the
    // number out within it.
    return Held(TValRef::GetVal(func.Calculate(call)->Value.get()));
  };
  std::unique_ptr<TOutgoingFunc> byFirst = MakeOut<TOutFunc_SelByListFirst>();
  std::unique_ptr<TOutgoingFunc> byLast = MakeOut<TOutFunc_SelByListLast>();
  // Each selector is tried with the object at its own end, which gets the 5, and with the one at
  // the other end, which gets nothing.
  EXPECT_EQ(read(*byFirst, stored.get(), Addr(first), list.get()), 5);
  EXPECT_EQ(read(*byFirst, stored.get(), Addr(last), list.get()), std::nullopt);
  EXPECT_EQ(read(*byLast, stored.get(), Addr(last), list.get()), 5);
  EXPECT_EQ(read(*byLast, stored.get(), Addr(first), list.get()), std::nullopt);
  // From here on one input at a time is empty or missing: the list has no elements, then there is
  // no stored value, no object and no list. Each of these gives no value, never the 5.
  EXPECT_EQ(read(*byFirst, stored.get(), Addr(first), empty.get()), std::nullopt);
  EXPECT_EQ(read(*byFirst, nullptr, Addr(first), list.get()), std::nullopt);
  EXPECT_EQ(read(*byFirst, stored.get(), nullptr, list.get()), std::nullopt);
  EXPECT_EQ(read(*byFirst, stored.get(), Addr(first), nullptr), std::nullopt);
  (void)refs;
}

// Checks ten lookups at the list attribute and then the two selectors. Result type and shapes are
// asked for at a point, as they depend on the attribute.
TEST_F(OutFuncKeysTest, Declarations) {
  const struct {
    std::unique_ptr<TOutgoingFunc> func;
    const char* caption;
    int32_t keyType;
  } lookups[] = {
      {MakeOut<TOutFunc_ValBySmalleKey>(), "значение с меньшим ключом", 11},
      {MakeOut<TOutFunc_ValByEqualOrSmalleKey>(), "значение с равным или меньшим ключом", 11},
      {MakeOut<TOutFunc_ValBySmalleKey_LastByNil>(),
       "значение с равным ключом, при пустом ключе берется последний элемент списка", 11},
      {MakeOut<TOutFunc_ValByEqualOrSmalleKey_LastByNil>(),
       "значение с равным или меньшим ключом, при пустом ключе берется последний элемент списка", 11},
      {MakeOut<TOutFunc_ValByEqualKey>(), "значение с равным ключом", 11},
      {MakeOut<TOutFunc_ValBySmalleKeyMonth>(), "текущее значение предыдущего месяца", 11},
      {MakeOut<TOutFunc_ValBySmalleEqualKeyMonth>(), "текущее значение месяца", 11},
      {MakeOut<TOutFunc_ValBySmalleKeyYear>(), "текущее значение предыдущего года", 11},
      {MakeOut<TOutFunc_ValBySmalleEqualKeyYear>(), "текущее значение года", 11},
      {MakeOut<TOutFunc_FAR>(), "FAR (значение с равным ключом)", 11},
  };
  const TFuncPnt point(type_, list_, ifkNone, 0);
  list_->KeyType = number_;  // the month and year variants keep "Дата" whatever the key
  for (const auto& c : lookups) {
    SCOPED_TRACE(c.func->ClassName());
    const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(c.func->GetDecl());
    // Stops the test before the null pointer would be used below.
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(Cp1251ToUtf8(decl->Caption()), c.caption);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Description), c.caption);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Symbol), c.caption);
    EXPECT_EQ(decl->SourceType(), 1);
    EXPECT_EQ(decl->SourceShapes(), 156);
    EXPECT_TRUE(decl->NotActive());
    EXPECT_FALSE(decl->Reversible());
    EXPECT_EQ(decl->TargetParam(), 2);
    EXPECT_EQ(Cp1251ToUtf8(decl->TargetParamCaption), "ключ");
    const auto& base = dynamic_cast<const TOutgoingFuncBase&>(*c.func);
    EXPECT_EQ(c.func->GetShapes(point), 168) << "one element of a base list";
    // A lookup gives one element, so its result type is the element type of the list and not the
    // key type.
    EXPECT_EQ(base.GetResultTypeFor(point), text_);
    TOutParamSpec spec;
    base.GetTargetParamSpec(point, spec);
    // The month and year variants are recognised by their class names. They expect a key of type
    // 11 although the list is keyed by numbers at this moment; the others, FAR included, follow
    // the list and expect 15.
    const bool byDate = std::string(c.func->ClassName()).find("Month") != std::string::npos ||
                        std::string(c.func->ClassName()).find("Year") != std::string::npos;
    EXPECT_EQ(spec.TypeIDT, byDate ? 11 : 15);
    EXPECT_EQ(spec.Shapes, 40);
  }
  // The point still refers to list_, so the changed storage kind shows through the same point: the
  // shapes go from 168 to 164.
  list_->Physic = MakePhysics(false, 1, false, true);
  EXPECT_EQ(MakeOut<TOutFunc_ValByEqualKey>()->GetShapes(point), 164) << "one element of a complex list";

  // The elements of a braced list are const, so the functionals are used in place and not moved
  // out.
  for (auto& func : {MakeOut<TOutFunc_SelByListLast>(), MakeOut<TOutFunc_SelByListFirst>()}) {
    SCOPED_TRACE(func->ClassName());
    const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(func->GetDecl());
    ASSERT_NE(decl, nullptr);
    // Searching backwards from position 0 finds the text only at the very start, so this checks
    // the prefix and leaves the differing rest of the captions open.
    EXPECT_EQ(Cp1251ToUtf8(decl->Caption()).rfind("[НЕ ИСПОЛЬЗОВАТЬ] взятие ", 0), 0u);
    EXPECT_EQ(decl->SourceType(), 1);
    EXPECT_EQ(decl->SourceShapes(), 44);
    EXPECT_EQ(decl->SourceParam(), 2);
    EXPECT_EQ(decl->TargetParam(), 2);
    EXPECT_EQ(Cp1251ToUtf8(decl->SourceParamCaption), "адрес объекта");
    EXPECT_EQ(Cp1251ToUtf8(decl->TargetParamCaption), "список/сортировка");
    EXPECT_FALSE(decl->Reversible());
    const auto& base = dynamic_cast<const TOutgoingFuncBase&>(*func);
    TOutParamSpec source, target;
    base.GetSourceParamSpec(point, source, false);
    base.GetTargetParamSpec(point, target);
    // Source and target have the same type, 29; what separates the object address from the list is
    // the shapes, 40 against 24.
    EXPECT_EQ(source.TypeIDT, 29);
    EXPECT_EQ(source.Shapes, 40);
    EXPECT_EQ(target.TypeIDT, 29);
    EXPECT_EQ(target.Shapes, 24);
  }
}

// The stored lists of the data engine find the nearest smaller key the same way.
class StoredListKeysTest : public RegistryWaveTest {};

// Repeats the three basic lookups on a list kept by the engine, with number keys in place of
// dates.
TEST_F(StoredListKeysTest, LookupsOverASortedStoredList) {
  TType* text = declaration_->GetType(10);
  text->SetAtomClass(&TAtomString::StaticClass());
  TAttr* attr = AddAttr(*type_, "L", text, PhysExternalList);
  attr->KeyType = number_;
  std::unique_ptr<TOutgoingFunc> smaller = MakeOut<TOutFunc_ValBySmalleKey>();
  std::unique_ptr<TOutgoingFunc> equalOrSmaller = MakeOut<TOutFunc_ValByEqualOrSmalleKey>();
  std::unique_ptr<TOutgoingFunc> equal = MakeOut<TOutFunc_ValByEqualKey>();
  // The modification is open before the list is created, and the inner block destroys the list
  // before EndModify is called.
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TOuterListValImpl> list = TOuterListValImpl::CreateOfId(0);
    list->SetType(text);
    list->SetKeyType(number_);
    // The keys are added out of order as 5, 1, 3, while the expected answers need them sorted: key
    // 4 has to find B under 3, and key 6 has to find C under 5, the greatest key and not the last
    // one added.
    for (const auto& [key, data] : {std::pair{5, "C"}, std::pair{1, "A"}, std::pair{3, "B"}})
      list->Add(TAtomFloat::CreateValue(key).get(), TAtomString::CreateValue(data).get());
    const std::nullopt_t none = std::nullopt;
    const struct {
      long double key;
      TRead smaller, equalOrSmaller, equal;
    } cases[] = {
        {0, none, none, none}, {1, none, "A", "A"}, {2, "A", "A", none}, {3, "A", "B", "B"},
        {4, "B", "B", none},   {5, "B", "C", "C"},  {6, "C", "C", none},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<double>(c.key));
      std::unique_ptr<TCustomVal> key = Number(number_, c.key);
      // The three lookups follow one another on the same list with nothing resetting its position
      // in between.
      EXPECT_EQ(ReadWith(*smaller, list.get(), key.get(), attr, type_), c.smaller);
      EXPECT_EQ(ReadWith(*equalOrSmaller, list.get(), key.get(), attr, type_), c.equalOrSmaller);
      EXPECT_EQ(ReadWith(*equal, list.get(), key.get(), attr, type_), c.equal);
    }
  }
  Engine().EndModify(false);
}

// Checks the numbers in both directions, from class to number and from number to a new functional.
// The engine test of the date parts uses 61 and 69 as well, so the numbers there and here have to
// change together.
TEST(KeyAndDatePartRegistryTest, RegistryNumbersGiveTheRealClasses) {
  const struct {
    // A reference to the class information itself, because the check further down compares
    // addresses.
    const TClassInfo& funcClass;
    int32_t number;
  } cases[] = {
      {TOutFunc_ValBySmalleKey::StaticClass(), 15},
      {TOutFunc_ValByEqualOrSmalleKey::StaticClass(), 16},
      {TOutFunc_ValBySmalleKey_LastByNil::StaticClass(), 21},
      {TOutFunc_ValByEqualOrSmalleKey_LastByNil::StaticClass(), 22},
      {TOutFunc_SelByListLast::StaticClass(), 23},
      {TOutFunc_SelByListFirst::StaticClass(), 24},
      {TOutFunc_ValByEqualKey::StaticClass(), 26},
      {TOutFunc_FAR::StaticClass(), 27},
      {TOutFunc_DataMonthFirstDate::StaticClass(), 34},
      {TOutFunc_DataMonthLastDate::StaticClass(), 35},
      {TOutFunc_DataYearFirstDate::StaticClass(), 36},
      {TOutFunc_DataYearLastDate::StaticClass(), 37},
      {TOutFunc_ValBySmalleKeyMonth::StaticClass(), 41},
      {TOutFunc_ValBySmalleEqualKeyMonth::StaticClass(), 42},
      {TOutFunc_ValBySmalleKeyYear::StaticClass(), 43},
      {TOutFunc_ValBySmalleEqualKeyYear::StaticClass(), 44},
      {TOutFunc_DataMonth::StaticClass(), 46},
      {TOutFunc_DataYear::StaticClass(), 47},
      {TOutFunc_DataDay::StaticClass(), 48},
      {TOutFunc_EventDate::StaticClass(), 61},
      {TOutFunc_TimeHour::StaticClass(), 62},
      {TOutFunc_TimeMinute::StaticClass(), 63},
      {TOutFunc_TimeSecond::StaticClass(), 64},
      {TOutFunc_TimeIsAfterNoon::StaticClass(), 65},
      {TOutFunc_EventTime::StaticClass(), 69},
      {TOutFunc_DataKvartal::StaticClass(), 104},
  };
  const TFuncManagerImpl& registry = *FunctionalRegistry();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.funcClass.Name);
    EXPECT_EQ(registry.IndexOfClass(&c.funcClass, fkOutgoing), c.number);
    std::unique_ptr<TFuncEx> func = registry.CreateFunc(fkOutgoing, c.number);
    // The checks below use the functional, so a number that creates nothing ends the test here.
    ASSERT_NE(func, nullptr);
    // Compares the identity of the class information, so another class registered under the same
    // name would not pass.
    EXPECT_EQ(&func->ClassType(), &c.funcClass);
    // A number may also be held by a placeholder; these have to lead to working classes.
    EXPECT_FALSE(FuncOps(func.get())->IsPlaceholder());
  }
}

}  // namespace
}  // namespace zn::test
