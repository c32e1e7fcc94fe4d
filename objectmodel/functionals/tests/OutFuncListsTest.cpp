// The list outgoing functionals over lists and frames built by hand: the figures of an
// empty and of a filled list, the positions found by a key (at, from or after it), the
// declarations, and the list written back element by element (insert, erase, delete,
// update, totalize) with the changes each step propagates.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omOutFuncLists.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn::test {
namespace {

using TElements = std::vector<std::string>;

// "key:data" of every element from the first ("-" for no key).
TElements Elements(TListVal& list) {
  // The walk moves the list's own position, which the key and value reads depend on, so after the
  // call the list stands on its last element. Two lists compare equal only if keys, data and order
  // all agree, and an empty list gives no elements.
  TElements elements;
  for (int32_t i = 0; i < list.Count(); ++i) {
    list.SetPosition(i);
    const TAtomValue* key = list.GetKeyAtom();
    elements.push_back((key != nullptr ? key->GetAsString() : "-") + ":" + list.GetValueAtom()->GetAsString());
  }
  return elements;
}

// A null atom becomes "-", the mark Elements also uses for an element without a key.
std::string AtomText(const TAtomValue* atom) {
  return atom != nullptr ? atom->GetAsString() : "-";
}

// The expected text is taken from a logic atom itself, so the table below does not depend on how
// true and false are spelled.
std::string LogicText(bool value) {
  return TAtomLogic::CreateValue(value)->GetAsString();
}

// The reverse point of a list write: the impulse and the written list's modifier.
class TTestListReverse final : public TOutReverseExec {
 public:
  TTestListReverse(std::unique_ptr<TListVal> list, const TReverseImpulse& impulse)
      : modifier(std::move(list)), impulse_(impulse) {}
  // The method is const but the write back has to change the modifier, hence the cast. It is well
  // defined because the tests create these objects as non-const locals. The caller gets a borrowed
  // pointer and must not free it.
  TModifier* GetModifier() const override { return const_cast<TListModifier*>(&modifier); }
  bool isReverseAllowed() const override { return true; }
  const TReverseImpulse& Impulse() const override { return impulse_; }

  // Takes over the list given to the constructor. It is public because the tests have moved their
  // list away by then and can look at the written result only through this member.
  TListModifier modifier;

 private:
  // Held by reference, so the impulse must outlive this object; the tests below create it first.
  const TReverseImpulse& impulse_;
};

// A write back through a frame that notes each propagated change as "+key:data" or
// "-key:data", from the modifier.
class TTestListFrame final : public TOutListFrame {
 public:
  TTestListFrame(TTestListReverse& exec, TAttr* attr) : TOutListFrame(exec), attr_(attr) {}
  // The kind, key and data are turned into text at once, since the one modifier describes a
  // different change at the next step. An update of 1:x to 1:z therefore leaves two entries,
  // "-1:x" and "+1:z". A kind that is neither insert nor delete shows as "?" and fails the
  // comparison.
  void PropagateListChange() override {
    const TListModifier& modifier = List();
    propagated.push_back(std::string(modifier.Kind == lmkInsert ? "+" : modifier.Kind == lmkDelete ? "-" : "?") +
                         AtomText(modifier.GetKey()) + ":" + AtomText(modifier.GetData()));
  }
  TAttr* Attr() const override { return attr_; }
  int32_t Element() const override { return 0; }
  // A fixed object address. The refusal test checks only that an error names some object, so the 7
  // is not compared anywhere.
  std::unique_ptr<TAtomDataAddr> ObjectAddr() const override { return TAtomDataAddr::CreateIdo(7); }

  TElements propagated;

 private:
  TAttr* attr_;
};

// Gives the tests a list attribute L with text data and number keys. Some tests change its key
// type, key byte or uniqueness option; googletest builds a new fixture for each test, and SetUp
// adds the attribute again.
class OutFuncListsTest : public FrameTest {
 protected:
  void SetUp() override {
    // Must come first: decl_, type_ and number_ are used below but are not set here.
    FrameTest::SetUp();
    text_ = decl_.GetType(10);
    text_->SetAtomClass(&TAtomString::StaticClass());
    date_ = decl_.GetType(11);
    date_->SetAtomClass(&TAtomDate::StaticClass());
    list_ = AddAttr(*type_, "L", text_, MakePhysics(false, 1, false, false));
    // This is the key type of the attribute, which the functionals see through a point. The lists
    // made by List carry a key type of their own, so changing one does not change the other.
    list_->KeyType = number_;
  }

  // A bound instance of the registry's outgoing class.
  template <typename T>
  static std::unique_ptr<TListOutgoingFunc> Make() {
    return MakeOut<T, TListOutgoingFunc>();
  }
  // A list of the value type keyed by numbers (none: a list without keys).
  std::unique_ptr<TInnerListValImpl> List(const std::vector<std::pair<std::optional<long double>, std::string>>& items,
                                          TType* valueType = nullptr, bool keyed = true) {
    std::unique_ptr<TInnerListValImpl> list = TInnerListValImpl::CreateEmpty();
    // The value type has to be set before the loop, because the data atoms are created from the
    // list's own type.
    list->SetType(valueType != nullptr ? valueType : text_);
    if (keyed) list->SetKeyType(number_);
    for (const auto& [key, data] : items) {
      // A missing key is passed to Insert as a null pointer, which the tests use for a list built
      // with keyed set to false. Both atoms are freed at the end of the pass.
      std::unique_ptr<TAtomValue> k = key ? TAtomFloat::CreateValue(*key) : nullptr;
      std::unique_ptr<TAtomValue> d = Data(list->GetType(), data);
      list->Insert(k.get(), d.get());
    }
    return list;
  }
  // An atom of the type read from the text.
  static std::unique_ptr<TAtomValue> Data(TType* type, std::string_view text) {
    // The atom starts without data and its class follows the type, so the same helper turns "ab"
    // into a text, "4" into a number and "01.01.2020" into a date.
    std::unique_ptr<TAtomValue> atom = CreateTypeAtom(type, 0, nullptr, 0);
    atom->SetAsString(text);
    return atom;
  }
  // What the functional gives for the list (nil: a missing list), with K as the target
  // parameter: "value" or "value/second"; nullopt when the result holds no value.
  std::optional<std::string> Read(TListOutgoingFunc& func, TListVal* list, std::optional<long double> key = std::nullopt) {
    // The call record holds plain pointers to the point, the list and the target, so these locals
    // have to live until Calculate has returned. Without a key the target stays null, which is how
    // a missing K reaches the functional.
    TWavePnt point(nullptr, ifkNone, 0, list_->IDA);
    point.Init(type_, list_, ifkNone, 0);
    std::unique_ptr<TCustomVal> target = key ? Number(number_, *key) : nullptr;
    TOutCallRec call;
    call.Point = &point;
    call.Value = list;
    call.TargetValue = target.get();
    std::unique_ptr<TOutResult> result = func.Calculate(call);
    // There are two ways to give nothing: no result at all, or a result whose value reference is
    // empty. Both become nullopt, so the tests do not tell them apart.
    if (result == nullptr) return std::nullopt;
    std::unique_ptr<TValRef> value = result->ExtractValue();
    if (TValRef::GetVal(value.get()) == nullptr) return std::nullopt;
    std::string text = AsText(value->GetVal());
    // The second value stays in the result after the first is extracted. For the first element of
    // 1:b, 2:a, 3:c it is the key, which makes the text "b/1".
    if (result->Second != nullptr) text += "/" + AsText(result->Second->GetVal());
    return text;
  }

  TType* text_ = nullptr;
  TType* date_ = nullptr;
  TAttr* list_ = nullptr;
};

// The counts have a value even for an empty list, "0" and false, while the element, key, minimum
// and maximum functionals give no value there.
TEST_F(OutFuncListsTest, FiguresOfAnEmptyAndOfAFilledList) {
  std::unique_ptr<TInnerListValImpl> empty = List({});
  // The data does not follow the key order: the smallest text "a" sits at key 2, so the minimum
  // cannot be confused with the first element "b".
  std::unique_ptr<TInnerListValImpl> filled = List({{1, "b"}, {2, "a"}, {3, "c"}});
  using TRead = std::optional<std::string>;
  const struct {
    std::unique_ptr<TListOutgoingFunc> func;
    TRead ofEmpty, ofFilled;
  } cases[] = {
      {Make<TOutFunc_ListElementCount>(), "0", "3"},
      {Make<TOutFunc_ListElementCountMoreZero>(), LogicText(false), LogicText(true)},
      {Make<TOutFunc_ListFirstElement>(), std::nullopt, "b/1"},
      {Make<TOutFunc_ListLastElement>(), std::nullopt, "c/3"},
      {Make<TOutFunc_FirtsListKey>(), std::nullopt, "1"},
      {Make<TOutFunc_LastListKey>(), std::nullopt, "3"},
      {Make<TOutFunc_ListElementMin>(), std::nullopt, "a"},
      {Make<TOutFunc_ListElementMax>(), std::nullopt, "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.func->ClassName());
    EXPECT_EQ(Read(*c.func, empty.get()), c.ofEmpty);
    EXPECT_EQ(Read(*c.func, filled.get()), c.ofFilled);
    EXPECT_EQ(Read(*c.func, nullptr), c.ofEmpty) << "no list reads as an empty one";
  }
  std::unique_ptr<TListOutgoingFunc> byKey = Make<TOutFunc_ListElementPosByKey>();
  // Positions count from one, so key 2, at index 1 in the list, gives "2".
  EXPECT_EQ(Read(*byKey, filled.get(), 2), "2");
  EXPECT_EQ(Read(*byKey, empty.get(), 2), std::nullopt);
  // Of equal elements the first is the smallest and the largest.
  std::unique_ptr<TInnerListValImpl> numbers = List({{1, "4"}, {2, "-1"}, {3, "4"}, {4, "-1"}}, number_);
  EXPECT_EQ(Read(*Make<TOutFunc_ListElementMin>(), numbers.get()), "-1");
  EXPECT_EQ(Read(*Make<TOutFunc_ListElementMax>(), numbers.get()), "4");
  EXPECT_EQ(Elements(*filled), (TElements{"1:b", "2:a", "3:c"})) << "reading changes no element";
}

// The two "greater key" positions give the first element at or after K, and after K.
TEST_F(OutFuncListsTest, PositionsByKeyAtOrAfterIt) {
  // The keys hold a duplicate 3 and gaps at 2 and 4. For K = 3 the exact search stops at the first
  // 3, position 2, and the search after K passes both and gives 4. For K = 4 the exact search
  // finds nothing and the other two give position 4. Past the last key, K = 6, none of them gives
  // a position.
  std::unique_ptr<TInnerListValImpl> list = List({{1, "a"}, {3, "b"}, {3, "c"}, {5, "d"}});
  std::unique_ptr<TListOutgoingFunc> at = Make<TOutFunc_ListElementPosByKey>();
  std::unique_ptr<TListOutgoingFunc> from = Make<TOutFunc_ListElementPosByMoreEqualKey>();
  std::unique_ptr<TListOutgoingFunc> after = Make<TOutFunc_ListElementPosByMoreKey>();
  using TRead = std::optional<std::string>;
  const std::nullopt_t none = std::nullopt;
  const struct {
    long double key;
    TRead at, from, after;
  } cases[] = {
      {0, none, "1", "1"}, {1, "1", "1", "2"}, {2, none, "2", "2"}, {3, "2", "2", "4"},
      {4, none, "4", "4"}, {5, "4", "4", none}, {6, none, none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.key));
    EXPECT_EQ(Read(*at, list.get(), c.key), c.at);
    EXPECT_EQ(Read(*from, list.get(), c.key), c.from);
    EXPECT_EQ(Read(*after, list.get(), c.key), c.after);
  }
  // Without K, or in a list without keys, no position.
  std::unique_ptr<TInnerListValImpl> simple = List({{std::nullopt, "a"}}, nullptr, false);
  for (TListOutgoingFunc* func : {at.get(), from.get(), after.get()}) {
    EXPECT_EQ(Read(*func, list.get()), std::nullopt) << func->ClassName();
    // A key is passed here, so the missing position comes from the list having no keys and not
    // from a missing K.
    EXPECT_EQ(Read(*func, simple.get(), 0), std::nullopt) << func->ClassName();
  }
}

TEST_F(OutFuncListsTest, TheEqualityRefersToTheListAndRefusesAListImpulseCall) {
  std::unique_ptr<TListOutgoingFunc> equal = Make<TOutFunc_ListEqual>();
  std::unique_ptr<TInnerListValImpl> list = List({{1, "a"}});
  TOutCallRec call;
  call.Value = list.get();
  std::unique_ptr<TOutResult> result = equal->Calculate(call);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Value->GetVal(), list.get());
  // The result only refers to the caller's list, so the list must outlive it. An owning reference
  // would free the list a second time, since the unique pointer above already frees it.
  EXPECT_FALSE(result->Value->IsOwned());
  // The record is otherwise unchanged, so the mark alone causes the refusal.
  call.ListImpulseMark = true;
  EXPECT_EQ(RaisedBy([&] { equal->Calculate(call); }), "недопустимый вызов");

  TOutKeySpec key;
  list_->KeyComplex = 1;
  // The key specification follows the attribute: its number key type gives the type 15, and its
  // key byte is carried over.
  equal->GetKeySpec(TFuncPnt(type_, list_, ifkNone, 0), key);
  EXPECT_EQ(key.TypeIDT, 15);
  EXPECT_EQ(key.KeyComplex, 1);
}

TEST_F(OutFuncListsTest, DeclarationsShapesAndTheKeyParameter) {
  const struct {
    std::unique_ptr<TListOutgoingFunc> func;
    const char* caption;
    const char* symbol;
    int32_t sourceType;
    bool notActive, keyEqual;
    uint8_t shapes;  // at a base list of texts keyed by numbers
  } cases[] = {
      {Make<TOutFunc_ListEqual>(), "Равно", "=", 1, false, true, 152},
      {Make<TOutFunc_ListElementCount>(), "Количество элементов в списке", "Count", 1, true, false, 40},
      {Make<TOutFunc_ListElementCountMoreZero>(), "Количество элементов в списке больше нуля", "Count > 0", 1,
       true, false, 40},
      {Make<TOutFunc_ListFirstElement>(), "Первый элемент списка", "1st", 1, true, true, 168},
      {Make<TOutFunc_ListLastElement>(), "Последний элемент списка", "Last", 1, true, true, 168},
      {Make<TOutFunc_FirtsListKey>(), "Значение первого ключа", "First Key", 1, true, false, 168},
      {Make<TOutFunc_LastListKey>(), "Значение последнего ключа", "Last Key", 1, true, false, 168},
      {Make<TOutFunc_ListElementMin>(), "Минимальный элемент списка", "min", 2, true, false, 168},
      {Make<TOutFunc_ListElementMax>(), "Максимальный элемент списка", "name", 2, true, false, 168},
      {Make<TOutFunc_ListElementPosByKey>(), "Позиция элемента в списке с заданым ключом", "Pos", 1, true, false,
       40},
      {Make<TOutFunc_ListElementPosByMoreEqualKey>(), "Позиция элемента в списке с большим или равным ключом",
       "Pos", 1, true, false, 40},
      {Make<TOutFunc_ListElementPosByMoreKey>(), "Позиция элемента в списке с большим ключом", "Pos", 1, true,
       false, 40},
  };
  // The point refers to the attribute, so the later changes to its KeyComplex and KeyType take
  // effect without building a new point.
  const TFuncPnt point(type_, list_, ifkNone, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.func->ClassName());
    const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(c.func->GetDecl());
    ASSERT_NE(decl, nullptr);
    // The declaration keeps its texts in code page 1251 while the literals here are UTF-8, hence
    // the conversion before comparing.
    EXPECT_EQ(Cp1251ToUtf8(decl->Caption()), c.caption);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Symbol), c.symbol);
    EXPECT_EQ(decl->SourceType(), c.sourceType);
    EXPECT_EQ(decl->SourceShapes(), 156);
    EXPECT_EQ(decl->NotActive(), c.notActive);
    EXPECT_EQ(decl->KeyEqual, c.keyEqual);
    EXPECT_FALSE(decl->Reversible());
    EXPECT_EQ(c.func->GetShapes(point), c.shapes);
  }
  // From here on the functionals are picked by their row in the table above, for example 5 for the
  // first key and 9 for the position by key. A row inserted anywhere but at the end shifts these
  // indexes.
  const auto& equal = dynamic_cast<const TOutFuncDeclImpl&>(*cases[0].func->GetDecl());
  EXPECT_EQ(Cp1251ToUtf8(equal.Fields.Description), "Дублирование хранимого значения");
  EXPECT_TRUE(equal.ListPassThrough);
  EXPECT_EQ(dynamic_cast<const TOutFuncDeclImpl&>(*cases[2].func->GetDecl()).ComparisonKind, 4);
  // The result type depends on what is read: the equality gives the attribute's value type, a
  // count gives the number type, and a key functional gives the key type.
  EXPECT_EQ(cases[0].func->GetResultTypeFor(point), text_);
  EXPECT_EQ(cases[1].func->GetResultTypeFor(point), number_);
  EXPECT_EQ(cases[5].func->GetResultTypeFor(point), number_) << "the key type";

  // The key functionals' shapes follow the key byte; the position's key is the key type.
  list_->KeyComplex = 1;
  // The same functional gave 168 with key byte 0. Byte 1 gives 164, and byte 2 is outside the
  // handled cases and raises an error.
  EXPECT_EQ(cases[5].func->GetShapes(point), 164);
  list_->KeyComplex = 2;
  EXPECT_EQ(RaisedBy([&] { cases[6].func->GetShapes(point); }), "CASE OUT OF RANGE: AComplex");
  list_->KeyComplex = 0;
  TOutParamSpec spec;
  const auto& position = dynamic_cast<const TOutFuncDeclImpl&>(*cases[9].func->GetDecl());
  EXPECT_EQ(position.TargetParam(), 2);
  EXPECT_EQ(Cp1251ToUtf8(position.TargetParamCaption), "Ключ");
  cases[9].func->GetTargetParamSpec(point, spec);
  EXPECT_EQ(spec.TypeIDT, 15);
  EXPECT_EQ(spec.Shapes, 40);
  list_->KeyType = nullptr;
  // With no key type on the attribute the parameter falls back to the value type, so the type
  // changes from 15 to 10.
  cases[11].func->GetTargetParamSpec(point, spec);
  EXPECT_EQ(spec.TypeIDT, 10) << "the value type of a list without keys";
  // The equality takes no target parameter, so asking for its specification raises an error and
  // does not return an empty one.
  EXPECT_EQ(RaisedBy([&] { cases[0].func->GetTargetParamSpec(point, spec); }),
            "исходящий функционал не требует наличия дальнего параметра");
}

// The list's equality written back: each impulse class and the changes propagated.
TEST_F(OutFuncListsTest, AWriteBackAppliesEachListImpulse) {
  // Erase removes elements only where both key and data match: from 1:x, 1:y, 1:x, 2:x, erasing
  // 1:x leaves 1:y and 2:x and reports two removals. Erasing a missing element does nothing.
  // Update and totalize replace a present element as a removal followed by an insertion, and
  // simply insert when the key is absent.
  std::unique_ptr<TListOutgoingFunc> equal = Make<TOutFunc_ListEqual>();
  enum TKind { Insert, Erase, Delete, Update, Totalize };
  const struct {
    const char* name;
    std::vector<std::pair<std::optional<long double>, std::string>> list;
    TKind kind;
    long double key;
    std::string data;
    bool unique;
    TElements after, propagated;
  } cases[] = {
      {"insert", {{1, "a"}}, Insert, 2, "b", false, {"1:a", "2:b"}, {"+2:b"}},
      {"erase every equal element", {{1, "x"}, {1, "y"}, {1, "x"}, {2, "x"}}, Erase, 1, "x", false,
       {"1:y", "2:x"}, {"-1:x", "-1:x"}},
      {"erase one under unique keys", {{1, "x"}, {1, "x"}}, Erase, 1, "x", true, {"1:x"}, {"-1:x"}},
      {"erase a missing element", {{1, "x"}}, Erase, 1, "z", false, {"1:x"}, {}},
      {"delete", {{1, "x"}, {1, "y"}}, Delete, 1, "y", false, {"1:x"}, {"-1:y"}},
      {"update a present key", {{1, "x"}, {2, "y"}}, Update, 1, "z", false, {"1:z", "2:y"}, {"-1:x", "+1:z"}},
      {"update an absent key", {{1, "x"}}, Update, 2, "z", false, {"1:x", "2:z"}, {"+2:z"}},
      {"totalize texts", {{1, "ab"}}, Totalize, 1, "c", false, {"1:abc"}, {"-1:ab", "+1:abc"}},
      {"totalize an absent key", {{1, "ab"}}, Totalize, 2, "c", false, {"1:ab", "2:c"}, {"+2:c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Uniqueness is set on the attribute and not on the list, so the hand-built list can still
    // hold 1:x twice; the option then makes erase stop after one element. It is set on each pass
    // so that one row does not affect the next.
    list_->SetOption(TAttr::KeyUnique, c.unique);
    std::unique_ptr<TAtomValue> key = TAtomFloat::CreateValue(c.key);
    std::unique_ptr<TAtomValue> data = Data(text_, c.data);
    std::unique_ptr<TReverseImpulse> impulse;
    // The class of the impulse alone selects the operation, as all five are built from the same
    // key and data. They receive plain pointers, and the two atoms live until the end of the pass,
    // after the write back.
    switch (c.kind) {
      case Insert:
        impulse = std::make_unique<TInsertListReverseImpulse>(key.get(), data.get());
        break;
      case Erase:
        impulse = std::make_unique<TEraseListReverseImpulse>(key.get(), data.get());
        break;
      case Delete:
        impulse = std::make_unique<TDeleteListReverseImpulse>(key.get(), data.get());
        break;
      case Update:
        impulse = std::make_unique<TUpdateListReverseImpulse>(key.get(), data.get());
        break;
      case Totalize:
        impulse = std::make_unique<TTotalizeListReverseImpulse>(key.get(), data.get());
        break;
    }
    TTestListReverse exec(List(c.list), *impulse);
    TTestListFrame frame(exec, list_);
    equal->ReverseList(frame);
    // The final list and the reported changes are checked separately, because a correct list with
    // a missing or misordered report would still mislead whoever follows the changes.
    EXPECT_EQ(Elements(*exec.modifier.GetList()), c.after);
    EXPECT_EQ(frame.propagated, c.propagated);
  }
  list_->SetOption(TAttr::KeyUnique, false);
}

TEST_F(OutFuncListsTest, AWriteBackRefusesWithoutChangingTheList) {
  std::unique_ptr<TListOutgoingFunc> equal = Make<TOutFunc_ListEqual>();
  std::unique_ptr<TAtomValue> nine = TAtomFloat::CreateValue(9);
  std::unique_ptr<TAtomValue> one = TAtomFloat::CreateValue(1);
  std::unique_ptr<TAtomValue> z = Data(text_, "z");
  // Runs one write back that is expected to fail and returns the message, the code and the list as
  // it stands afterwards. The list is moved in, so it has to be read back from the modifier.
  const auto refused = [&](std::unique_ptr<TInnerListValImpl> list, const TReverseImpulse& impulse) {
    TTestListReverse exec(std::move(list), impulse);
    TTestListFrame frame(exec, list_);
    std::string message;
    // Only ETransactError carries a code, an attribute and an object, so it has its own handler.
    // The code stays -1 when another exception or none at all is raised.
    int32_t code = -1;
    try {
      equal->ReverseList(frame);
    } catch (const ETransactError& e) {
      message = Cp1251ToUtf8(e.BaseMessage());
      code = e.Code();
      EXPECT_EQ(e.Attr(), list_);
      EXPECT_NE(e.Object(), nullptr);
    } catch (const std::exception& e) {
      message = Cp1251ToUtf8(e.what());
    }
    // A refusal must come before the first step is reported. This matters most for totalize, which
    // reports a removal before its insertion: a later failure would leave a removal announced that
    // was never completed.
    EXPECT_TRUE(frame.propagated.empty()) << message;
    return std::make_tuple(message, code, Elements(*exec.modifier.GetList()));
  };

  // Unlike erase, which passes over a missing element, delete treats it as an error.
  TDeleteListReverseImpulse missing(nine.get(), z.get());
  EXPECT_EQ(refused(List({{1, "x"}}), missing),
            std::make_tuple(std::string("Элемент списка не найден Key=TAtomFloat: 9 Val=TAtomString: z"), 1,
                            TElements{"1:x"}));

  // Stored data that is neither a text nor a float is not totalized; the element stays.
  std::unique_ptr<TAtomValue> day = Data(date_, "02.01.2020");
  TTotalizeListReverseImpulse dates(one.get(), day.get());
  std::unique_ptr<TInnerListValImpl> dated = List({{1, "01.01.2020"}}, date_);
  // The texts are taken now because the list is moved away in the next call.
  const TElements before = Elements(*dated);
  auto [message, code, after] = refused(std::move(dated), dates);
  EXPECT_EQ(code, 1);
  // Only the start of the message is compared; what follows it is left open.
  EXPECT_EQ(message.rfind("Накопление в элементе списка невозможно", 0), 0u) << message;
  EXPECT_EQ(after, before);
  // Nor are a text and a number added.
  std::unique_ptr<TAtomValue> two = TAtomFloat::CreateValue(2);
  TTotalizeListReverseImpulse mixed(one.get(), two.get());
  EXPECT_EQ(std::get<2>(refused(List({{1, "ab"}}), mixed)), TElements{"1:ab"});

  // A uniqueness violation names the attribute and the object.
  std::unique_ptr<TInnerListValImpl> unique = List({{1, "x"}});
  // Here the list itself enforces unique keys, unlike the attribute option used in the previous
  // test. It is switched on after the list is filled, and inserting 1:z then collides with the
  // existing key 1.
  unique->SetKeyUnique(true);
  TInsertListReverseImpulse again(one.get(), z.get());
  EXPECT_EQ(std::get<1>(refused(std::move(unique), again)), 1);

  std::unique_ptr<TCustomVal> value = Number(number_, 1);
  // The two impulses fail at different points, as their messages show: the first is not a list
  // impulse at all, while the second is one but is none of the five operations.
  TSingleReverseImpulse single(value.get());
  EXPECT_EQ(std::get<0>(refused(List({}), single)), "IF ... ELSE ...: LI is ...");
  TIterateListReverseImpulse bare(one.get(), z.get());
  EXPECT_EQ(std::get<0>(refused(List({}), bare)), "IF ... ELSE ...: ILI is ...");
}

// The base's accumulation of numbers: a sum in place of the element.
TEST_F(OutFuncListsTest, AccumulatingNumbersSumsThem) {
  std::unique_ptr<TListOutgoingFunc> equal = Make<TOutFunc_ListEqual>();
  std::unique_ptr<TAtomValue> one = TAtomFloat::CreateValue(1);
  std::unique_ptr<TAtomValue> three = TAtomFloat::CreateValue(3);
  // Needed only to build the reverse point. AccumulateElement is called directly with the key and
  // the added value, so the impulse's class selects nothing here.
  TTotalizeListReverseImpulse impulse(one.get(), three.get());
  TTestListReverse exec(List({{1, "2"}, {2, "7"}}, number_), impulse);
  TTestListFrame frame(exec, list_);
  equal->AccumulateElement(frame, one.get(), three.get());
  EXPECT_EQ(Elements(*exec.modifier.GetList()), (TElements{"1:5", "2:7"}));
  // The sum 2 + 3 = 5 replaces the element, so it is reported as the old value removed and the new
  // one inserted. The element at key 2 is not touched.
  EXPECT_EQ(frame.propagated, (TElements{"-1:2", "+1:5"}));
  // An absent added value adds nothing.
  frame.propagated.clear();
  equal->AccumulateElement(frame, one.get(), nullptr);
  EXPECT_EQ(Elements(*exec.modifier.GetList()), (TElements{"1:5", "2:7"}));
}

TEST_F(OutFuncListsTest, TheRegistryHoldsEachListClassAtItsNumber) {
  // These are the numbers by which the engine test picks a functional, such as 8 for the count and
  // 29 for the first element, so a change here must be made there too.
  const std::pair<const TClassInfo*, int32_t> classes[] = {
      {&TOutFunc_ListEqual::StaticClass(), 2},
      {&TOutFunc_ListElementCount::StaticClass(), 8},
      {&TOutFunc_ListElementCountMoreZero::StaticClass(), 11},
      {&TOutFunc_LastListKey::StaticClass(), 25},
      {&TOutFunc_ListLastElement::StaticClass(), 28},
      {&TOutFunc_ListFirstElement::StaticClass(), 29},
      {&TOutFunc_ListElementPosByKey::StaticClass(), 57},
      {&TOutFunc_ListElementPosByMoreEqualKey::StaticClass(), 58},
      {&TOutFunc_ListElementPosByMoreKey::StaticClass(), 59},
      {&TOutFunc_FirtsListKey::StaticClass(), 66},
      {&TOutFunc_ListElementMax::StaticClass(), 105},
      {&TOutFunc_ListElementMin::StaticClass(), 106},
  };
  for (const auto& [funcClass, number] : classes) {
    // The table is checked in both directions, from class to number and from number to a created
    // object. The class is compared by address, which relies on one class record per class.
    EXPECT_EQ(FunctionalRegistry()->IndexOfClass(funcClass, fkOutgoing), number) << funcClass->Name;
    std::unique_ptr<TFuncEx> func = FunctionalRegistry()->CreateFunc(fkOutgoing, number);
    ASSERT_NE(func, nullptr) << funcClass->Name;
    EXPECT_EQ(&func->ClassType(), funcClass);
  }
  // The registry's choice of an equality for these arguments is number 2, the list equality in the
  // table above.
  EXPECT_EQ(FunctionalRegistry()->GetEqualFunc(true, false), 2);
}

}  // namespace
}  // namespace zn::test
