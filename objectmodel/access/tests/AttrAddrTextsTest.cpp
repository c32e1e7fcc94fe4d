// Attribute address texts (parseable and readable) over an access object of the test's
// own, the conversions to data paths and value routes, carrying addresses over to other
// types, and value kinds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectMaker.h"
#include "foundation/Routes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "objectmodel/access/tests/TestGlobal.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::ErrorOf;
using test::InheritAttr;
using test::TTestGlobal;

// Passed to AddAttr for reference attributes, whose reference details are then filled in by Ref.
// The other constant marks arrays, whose ElementCount is set right after the call.
constexpr uint8_t kRefPhys = 0x08;
constexpr uint8_t kArrayPhys = 0x80;

// IDAs of "Договор".
enum : int32_t { kSum = 1, kWhere, kArr, kNamed, kParen, kPlace2, kEmb, kNoName };
// IDAs of "Место".
enum : int32_t { kPlaceName = 1, kDotted, kVals };

// The model adds to the small declaration
//   "Место" (33): 1 "Имя" string, 2 "a.b:c" number, 3 "Vals" array of 3 numbers
//   "Договор" (34): 1 "Сумма", 2 "Где" reference to "Место", 3 "Arr" array of 5 without
//     item names, 4 "Named" array with the items "первый", "второй", 5 "f(x)", 6 "Place2"
//     a second reference to "Место", 7 "Emb" an embedding of "Место" with the items "A",
//     "B", 8 a reference to "Место" without a name
//   "B" (35): 1 "Общий", 2 "Ссылка" reference to "Место"; "S1" (36) and "S2" (37) inherit
//     both, "S1" adds 3 "Свой"; "U" (38): 1 "Другой"
// The relation data is set by hand: no change is committed.
class AttrAddrTextsTest : public test::MetaConstructorTest {
 protected:
  void SetUp() override {
    MetaConstructorTest::SetUp();
    TType* text = Decl().GetType(10);
    TType* number = Decl().GetType(15);
    // The AddAttr calls pass no number, so the attributes are numbered in the order of the calls.
    // Keep that order in step with the enums above, or the addresses in the tests will point at
    // other attributes.
    place_ = AddType(Decl(), "Место"_cp, tkClass, {31});
    AddAttr(*place_, "Имя"_cp, text);
    AddAttr(*place_, "a.b:c", number);
    AddAttr(*place_, "Vals", number, kArrayPhys)->ElementCount = 3;
    deal_ = AddType(Decl(), "Договор"_cp, tkClass, {31});
    AddAttr(*deal_, "Сумма"_cp, number);
    Ref(AddAttr(*deal_, "Где"_cp, place_, kRefPhys));
    AddAttr(*deal_, "Arr", number, kArrayPhys)->ElementCount = 5;
    TAttr* named = AddAttr(*deal_, "Named", number, kArrayPhys);
    named->ElementCount = 2;
    named->ElementNames.Add("первый"_cp);
    named->ElementNames.Add("второй"_cp);
    AddAttr(*deal_, "f(x)", number);
    Ref(AddAttr(*deal_, "Place2", place_, kRefPhys));
    TAttr* emb = Ref(AddAttr(*deal_, "Emb", place_, kRefPhys));
    // Has to follow Ref, which sets rkSingle for every attribute it is given.
    emb->RefDescr.RefKind = rkEmbedding;
    emb->ElementNames.Add("A");
    emb->ElementNames.Add("B");
    // The empty name is intended: the texts of this attribute can only be built from the name of
    // its target class.
    Ref(AddAttr(*deal_, "", place_, kRefPhys));

    base_ = AddType(Decl(), "B", tkClass, {31});
    AddAttr(*base_, "Общий"_cp, number);
    Ref(AddAttr(*base_, "Ссылка"_cp, place_, kRefPhys));
    s1_ = AddType(Decl(), "S1", tkClass, {base_->IDT});
    s2_ = AddType(Decl(), "S2", tkClass, {base_->IDT});
    // Both heirs receive attributes 1 and 2 of the base under the same numbers, which is what lets
    // an address move between them unchanged. The attribute added to S1 afterwards gets number 3,
    // and S2 has none with that number.
    for (TType* type : {s1_, s2_})
      for (int32_t ida : {1, 2}) InheritAttr(*type, *base_, ida);
    AddAttr(*s1_, "Свой"_cp, number);
    other_ = AddType(Decl(), "U", tkClass, {31});
    AddAttr(*other_, "Другой"_cp, number);
    // Built on the constructor object that the base SetUp provides, after the model has been
    // filled.
    global_ = std::make_unique<TTestGlobal>(*ctor_);
  }
  void TearDown() override {
    // Goes first because it was built on an object that belongs to the base fixture.
    global_.reset();
    MetaConstructorTest::TearDown();
  }
  // Fills in the reference description as a single base reference and returns the same attribute,
  // so that the call can wrap AddAttr.
  static TAttr* Ref(TAttr* attr) {
    attr->RefDescr.RefCount = 1;
    attr->RefDescr.RefKind = rkSingle;
    attr->RefDescr.RefRole = rrBase;
    return attr;
  }
  // An address of the type with the steps (IDA, element) and the attribute.
  static std::unique_ptr<TOMAttrAddr> Addr(const TType* type, std::vector<TOMAddrStep> steps,
                                           int32_t ida, int32_t elem = 0) {
    // Note the order of the arguments: the constructor takes the element before the attribute,
    // while this helper takes them the other way round.
    auto addr = std::make_unique<TOMAttrAddr>(type->IDT, elem, ida);
    for (const TOMAddrStep& step : steps) addr->AddStep(step.IDA, step.Elem);
    return addr;
  }
  std::unique_ptr<TOMAttrAddr> Parse(std::string_view text) {
    // All texts are read as starting from "Договор"; the text itself does not name its starting
    // type.
    return TextToAttrAddr(*global_, text, TOMTypeAddr(deal_->IDT));
  }

  TType* place_ = nullptr;
  TType* deal_ = nullptr;
  TType* base_ = nullptr;
  TType* s1_ = nullptr;
  TType* s2_ = nullptr;
  TType* other_ = nullptr;
  std::unique_ptr<TTestGlobal> global_;
};

// Characters that have a meaning in the syntax are written as a backslash and exactly two hex
// digits: the dot is 2e, the colon 3a, the parentheses 28 and 29. Thus a\2eb\3ac reads as a, dot,
// b, colon, c, although b and c are hex digits too. An element is written as its caption and then
// its number in plain angle brackets. Without item names the caption is itself <3>, so it is
// escaped, giving Arr:\3c3\3e<3>.
TEST_F(AttrAddrTextsTest, ParseableTextsReadBackToTheSameAddress) {
  struct TCase {
    std::unique_ptr<TOMAttrAddr> addr;
    std::string text;
  } cases[] = {
      {Addr(deal_, {}, kSum), "Сумма"_cp},
      {Addr(deal_, {}, kParen), "f\\28x\\29"},
      {Addr(deal_, {{kWhere, 0}}, kPlaceName), "Место(Где).Имя"_cp},
      {Addr(deal_, {{kWhere, 0}}, kDotted), "Место(Где).a\\2eb\\3ac"_cp},
      {Addr(deal_, {}, kArr, 3), "Arr:\\3c3\\3e<3>"},
      {Addr(deal_, {}, kNamed, 2), "Named:второй<2>"_cp},
      // An element of an attribute that is neither an array nor an embedding.
      {Addr(deal_, {{kWhere, 2}}, kPlaceName), "Место(Где):2.Имя"_cp},
      {Addr(deal_, {}, kPlace2), "Место(Place2)"_cp},
      // Element captions on two items: the first number ends at its own ">".
      {Addr(deal_, {{kEmb, 1}}, kVals, 2), "Место(Emb):A<1>.Vals:\\3c2\\3e<2>"_cp},
  };
  for (const TCase& c : cases) {
    // The model texts are in code page 1251 and are converted only for the trace output.
    SCOPED_TRACE(Cp1251ToUtf8(c.text));
    EXPECT_EQ(AttrAddrToText(*global_, *c.addr), c.text);
    std::unique_ptr<TOMAttrAddr> back = Parse(c.text);
    EXPECT_TRUE(back->IsEqual(*c.addr)) << back->GetText();
    // Checked separately because the comparison says nothing about the text flag: a successful
    // reading must give a numeric address.
    EXPECT_FALSE(back->IsText);
  }
}

// The element number may stand alone (arr:3) or in angle brackets; in the second case the caption
// before it is not checked. In an item with parentheses the name inside decides, so x(Place2) is
// accepted although no class is called x. With empty parentheses or none, the target name is
// searched: "место" fits attributes 2, 6, 7 and 8, and the first, 2, is taken.
TEST_F(AttrAddrTextsTest, TheReaderIgnoresCaseAndFindsAStepByItsTargetName) {
  struct TCase {
    std::string text;
    std::unique_ptr<TOMAttrAddr> addr;
  } cases[] = {
      {"сУММА"_cp, Addr(deal_, {}, kSum)},
      {"arr:3", Addr(deal_, {}, kArr, 3)},
      {"  Arr : 4 ", Addr(deal_, {}, kArr, 4)},
      {"Named:что угодно<1>"_cp, Addr(deal_, {}, kNamed, 1)},
      // A target class name alone: the first object attribute with that Target.
      {"место.имя"_cp, Addr(deal_, {{kWhere, 0}}, kPlaceName)},
      {"Место().Имя"_cp, Addr(deal_, {{kWhere, 0}}, kPlaceName)},
      {"x(Place2).Vals:3"_cp, Addr(deal_, {{kPlace2, 0}}, kVals, 3)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Cp1251ToUtf8(c.text));
    EXPECT_TRUE(Parse(c.text)->IsEqual(*c.addr));
  }
}

// An attribute name with parentheses has to be escaped: the plain f(x) is taken apart as an item
// of the syntax, and the message names only f. Texts with no item in them, empty or made of dots,
// get the general address error.
TEST_F(AttrAddrTextsTest, TheReaderRefusesWhatNamesNothing) {
  struct TCase {
    std::string text;
    std::string message;
  } cases[] = {
      {"x", "Атрибут \"x\" не найден в классе \"Договор\""_cp},
      {"Место(Где).zz"_cp, "Атрибут \"zz\" не найден в классе \"Место\""_cp},
      {"f(x)", "Атрибут \"f\" не найден в классе \"Договор\""_cp},
      // The last item names an attribute, not a target class.
      {"Место"_cp, "Атрибут \"Место\" не найден в классе \"Договор\""_cp},
      {"", "Ошибка в адресе атрибута"_cp},
      {"...", "Ошибка в адресе атрибута"_cp},
  };
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf([&] { Parse(c.text); }), c.message);
  // Only the class of the exception is checked here, not its wording. The helper returns "<no
  // error>" when nothing of that class is thrown.
  EXPECT_NE(test::ErrorOfClass<EConvertError>([&] { Parse("Arr:abc"); }), "<no error>");
  TOMTypeAddr text(deal_->IDT);
  text.IsText = true;
  // A type address that is only a text gives no type to search in, so it is refused even though
  // the attribute name itself is right.
  EXPECT_EQ(ErrorOf([&] { TextToAttrAddr(*global_, "Сумма"_cp, text); }), "TA.IsText !");
}

// The readable text puts a blank before the parenthesis, escapes nothing and omits the number when
// the item has a name. It therefore cannot always be read back: in "a.b:c" the dot and colon of
// the name look like separators. A text address is returned as it stands by both functions, and an
// address with attribute 0 gives an empty text.
TEST_F(AttrAddrTextsTest, ReadableTextsAndElementCaptions) {
  auto textAddr = std::make_unique<TOMAttrAddr>(deal_->IDT, 0, kSum);
  textAddr->IsText = true;
  textAddr->Text = "\"Договор\".\"Сумма\""_cp;
  // Copied now because the address is moved into the table below, after which textAddr is null.
  const std::string shown = textAddr->Text;
  struct TCase {
    std::unique_ptr<TOMAttrAddr> addr;
    std::string path;
    std::string parseable;
  } cases[] = {
      {Addr(deal_, {{kWhere, 0}}, kPlaceName), "Место (Где).Имя"_cp, "Место(Где).Имя"_cp},
      {Addr(deal_, {}, kArr, 3), "Arr:<3>", "Arr:\\3c3\\3e<3>"},
      {Addr(deal_, {}, kNamed, 1), "Named:первый"_cp, "Named:первый<1>"_cp},
      {Addr(deal_, {{kWhere, 2}}, kDotted), "Место (Где):2.a.b:c"_cp,
       "Место(Где):2.a\\2eb\\3ac"_cp},
      {Addr(deal_, {}, kNoName), "Место"_cp, "Место()"_cp},
      {std::move(textAddr), shown, shown},
      {std::make_unique<TOMAttrAddr>(deal_->IDT, 0, 0), "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Cp1251ToUtf8(c.path));
    EXPECT_EQ(GetAttrPathText(*global_, *c.addr), c.path);
    EXPECT_EQ(AttrAddrToText(*global_, *c.addr), c.parseable);
  }
  EXPECT_EQ(AttrPathTextOf(*global_, *deal_, *deal_->Attrs()->GetAttr(kNamed), 2),
            "Named:второй"_cp);
  // An address that names no attribute of the model.
  EXPECT_EQ(ErrorOf([&] {
              // An attribute number missing from the model is an error, unlike number 0, which
              // gives an empty text above.
              GetAttrPathText(*global_, *Addr(deal_, {{kWhere, 0}}, 99));
            }),
            "Атрибут не найден в классе"_cp);

  std::shared_ptr<TOMType> deal = global_->GetType(deal_->IDT);
  // Element 0 stands for the attribute as a whole, so the caption is just its name. Items without
  // a name show their number in angle brackets instead.
  EXPECT_EQ(AttrElemCaption(*deal->GetAttr(kNamed), 0), "Named");
  EXPECT_EQ(AttrElemCaption(*deal->GetAttr(kNamed), 2), "Named:второй"_cp);
  EXPECT_EQ(AttrElemCaption(*deal->GetAttr(kArr), 4), "Arr:<4>");
}

TEST_F(AttrAddrTextsTest, PathsRoutesAndNumericTexts) {
  // The conversions get no access object and work on the numbers alone. Attribute 3 is an array of
  // numbers in the model, not a reference, and it still serves as a step.
  const std::unique_ptr<TOMAttrAddr> owned = Addr(deal_, {{3, 0}}, 7, 2);
  const TOMAttrAddr& addr = *owned;
  std::unique_ptr<TAtomPath> path = AttrAddrToAtomPath(addr);
  ASSERT_EQ(path->GetCount(), 2);
  EXPECT_EQ(path->GetStep(1), (TPathStep{3, 0, 0}));
  // The attribute becomes the last step of the path, and the element is the third number of a
  // step.
  EXPECT_EQ(path->GetStep(2), (TPathStep{7, 0, 2}));
  EXPECT_EQ(AtomPathText(*path), "3.7:2");
  EXPECT_EQ(AttrAddrNumericText(addr), "3.7:2");
  // A path holds no type, so the type is passed in again. The last step turns back into the
  // attribute and its element.
  EXPECT_TRUE(AtomPathToAttrAddr(deal_->IDT, *path)->IsEqual(addr));
  EXPECT_EQ(AtomPathText(TAtomPath()), "");
  std::unique_ptr<TOMAttrAddr> none = AtomPathToAttrAddr(5, TAtomPath());
  EXPECT_EQ(none->IDA, 0);
  EXPECT_EQ(none->StepCount(), 0);

  // The route extends what the maker has, and saves no level.
  auto maker = TObjMaker::CreateNew();
  maker->StepInto(9);
  EnterValueRoute(*maker, addr, 0);
  // After the 9 already there, each step adds four levels. The third of them is the element plus
  // one: 1 for element 0, 3 for element 2. The last level comes from the third argument in the
  // same way, 0 giving 1. The second level is 2 for a step on the way and 1 for the final
  // attribute.
  EXPECT_EQ(RouteToStr(maker->Route()), RouteToStr(RouteMake({9, 3, 2, 1, 1, 7, 1, 3, 1})));
  EnterValueRoute(*maker, *Addr(deal_, {}, 4), 2);
  // The route had 9 levels and one attribute adds 4, which makes 13. The argument 2 gives the last
  // level 3.
  EXPECT_EQ(RouteLength(maker->Route()), 13);
  EXPECT_EQ(RouteLast(maker->Route()), 3);
  // There is no saved level to return to, so Leave has to fail. A caller who wants to come back
  // must save its position before entering the route.
  EXPECT_ANY_THROW(maker->Leave());
}

TEST_F(AttrAddrTextsTest, ElementsOfAttributesThatAreNoArraysAreCleared) {
  std::unique_ptr<TOMAttrAddr> addr = Addr(deal_, {{kWhere, 2}}, kVals, 3);
  // Changes the address in place. The reference step loses its element 2, while the array
  // attribute at the end keeps 3.
  ClearNonArrayElems(*global_, *addr);
  EXPECT_TRUE(addr->IsEqual(*Addr(deal_, {{kWhere, 0}}, kVals, 3)));
  std::unique_ptr<TOMAttrAddr> dotted = Addr(deal_, {{kEmb, 1}}, kDotted, 4);
  ClearNonArrayElems(*global_, *dotted);
  // Item names do not make an array: the embedding has the items A and B, and its element 1 is
  // cleared like the one of a plain number.
  EXPECT_TRUE(dotted->IsEqual(*Addr(deal_, {{kEmb, 0}}, kDotted, 0)));
}

TEST_F(AttrAddrTextsTest, AnAddressMovesToATypeThatHasTheSamePathOrBecomesItsText) {
  struct TCase {
    const char* name;
    std::unique_ptr<TOMAttrAddr> addr;
    const TType* to;
    // An address that cannot move is not dropped but turned into a text with quoted names: the
    // starting type, then the target types of the path joined by a hyphen, then the attribute
    // after a dot.
    std::string text;  // empty: moved with the same path
  } cases[] = {
      {"inherited by the sibling", Addr(s1_, {}, 1), s2_, ""},
      {"path through an inherited reference", Addr(s1_, {{2, 0}}, kPlaceName), s2_, ""},
      {"to the common ancestor", Addr(s1_, {}, 1), base_, ""},
      {"own attribute", Addr(s1_, {}, 3), s2_, "\"S1\".\"Свой\""_cp},
      {"unrelated type", Addr(s1_, {}, 1), other_, "\"S1\".\"Общий\""_cp},
      {"own reference of the type", Addr(deal_, {{kWhere, 0}}, kPlaceName), s1_,
       "\"Договор\"-\"Место\".\"Имя\""_cp},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TOMTypeAddr to(c.to->IDT);
    // The check and the move have to agree: the path exists in the target type exactly in those
    // cases where no text is expected.
    EXPECT_EQ(SamePathInType(*global_, *c.addr, to), c.text.empty());
    std::unique_ptr<TOMAttrAddr> moved = RetargetAttrAddr(*global_, *c.addr, to);
    ASSERT_NE(moved, nullptr);
    if (!c.text.empty()) {
      EXPECT_TRUE(moved->IsText);
      EXPECT_EQ(moved->Text, c.text);
      EXPECT_EQ(AttrAddrToText(*global_, *moved), c.text);
      // A moved address may be such a text, so callers have to look at IsText before they ask the
      // model for the attribute.
      EXPECT_EQ(ErrorOf([&] { global_->GetAttr(*moved); }), "AA.IsText !");
      continue;
    }
    EXPECT_FALSE(moved->IsText);
    EXPECT_EQ(moved->IDT, c.to->IDT);
    // With the old type put back, the comparison proves that nothing but IDT was changed by the
    // move.
    moved->IDT = c.addr->IDT;
    EXPECT_TRUE(moved->IsEqual(*c.addr));
  }
  EXPECT_TRUE(SameAttrInType(*global_, s1_->IDT, 3, s1_->IDT));
  EXPECT_FALSE(SameAttrInType(*global_, s1_->IDT, 3, base_->IDT));
  // A type number that the model does not know gives false, not an error.
  EXPECT_FALSE(SameAttrInType(*global_, s1_->IDT, 1, 999));
  TOMTypeAddr textType(s2_->IDT);
  textType.IsText = true;
  EXPECT_EQ(ErrorOf([&] { SamePathInType(*global_, *Addr(s1_, {}, 1), textType); }), "TA.IsText !");
  // The same text type that makes SamePathInType raise an error gives a null result here, so
  // callers have to test the pointer.
  EXPECT_EQ(RetargetAttrAddr(*global_, *Addr(s1_, {}, 1), textType), nullptr);
  // Nothing for the same type and for addresses that are not valid.
  EXPECT_EQ(RetargetAttrAddr(*global_, *Addr(s1_, {}, 1), TOMTypeAddr(s1_->IDT)), nullptr);
  EXPECT_EQ(RetargetAttrAddr(*global_, *Addr(s1_, {}, 0), TOMTypeAddr(s2_->IDT)), nullptr);
  EXPECT_EQ(RetargetAttrAddr(*global_, *Addr(s1_, {}, 1), TOMTypeAddr(0)), nullptr);
}

// Shows that the format kind is found through the ancestors: this class counts as a string,
// whereas atom codes are not passed on to descendants.
class TLongString : public TAtomString {
  ZN_ATOM_CLASS(TLongString, TAtomString)
};

TEST(AttrAddrValueKindsTest, CodesAndFormatKinds) {
  struct TCase {
    uint8_t code;
    uint8_t kind;
  } kinds[] = {{0x00, 0x94}, {0xA8, 0x00}, {0x80, 0x14}, {0x20, 0x84}, {0x08, 0x90}, {0x57, 0x94}};
  // The result starts as 0x94, and three bits of the code each clear one bit of it: 0x80 clears
  // 0x80, 0x20 clears 0x10 and 0x08 clears 0x04. So 0x80 gives 0x14, 0xA8 has all three and gives
  // 0, and 0x57 has none of them and leaves 0x94.
  for (const TCase& c : kinds) EXPECT_EQ(MakeValueKind(c.code), c.kind) << int(c.code);

  struct TFormat {
    const TAtomClass* atomClass;
    int32_t kind;
  } formats[] = {
      {&TAtomString::StaticClass(), 1},
      {&TLongString::StaticClass(), 1},
      {&TAtomFloat::StaticClass(), 2},
      {&TAtomDate::StaticClass(), 3},
      {&TAtomTime::StaticClass(), 3},
      {&TAtomEvent::StaticClass(), 3},
      {&TAtomLogic::StaticClass(), 0},
      {&TAtomDataAddr::StaticClass(), 0},
      {nullptr, 0},
  };
  for (const TFormat& f : formats) EXPECT_EQ(AtomValueFormatKind(f.atomClass), f.kind);
  TType date;
  date.SetAtomClass(&TAtomDate::StaticClass());
  // The kind of a type is that of its atom class, and a null type gives 0 just as a null class
  // does.
  EXPECT_EQ(TypeFormatKind(&date), 3);
  EXPECT_EQ(TypeFormatKind(nullptr), 0);
}

using AttrAddrValuesTest = test::AccessTest;

TEST_F(AttrAddrValuesTest, ValuesAreReadAlongTheAddressFromAnObjectOrItsAddress) {
  // The objects are created and read back inside one modification, which is closed only after the
  // last check.
  Engine().BeginModify(0, false, 0.0);
  // Created before the other object, which needs its number to refer to it.
  const uint32_t seven =
      NewThing([&](TStructValImpl& o) { o.WriteValue(test::kNum, 0, Number(7).get()); });
  const uint32_t first = NewThing([&](TStructValImpl& o) {
    o.WriteValue(test::kNum, 0, Number(2.5).get());
    o.WriteValue(test::kRef, 0, Ref(seven).get());
  });
  const TOMAttrAddr num(thing_->IDT, 0, test::kNum);
  TOMAttrAddr viaRef(thing_->IDT, 0, test::kNum);
  // The step leads through the reference, so the final attribute is read from the object referred
  // to: 7, not the 2.5 of the first object itself.
  viaRef.AddStep(test::kRef, 0);
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(first);
  EXPECT_EQ(ValAsFloat(ReadStructValueByAttrAddr(*object, num).get(), 0), 2.5L);
  EXPECT_EQ(ValAsFloat(ReadStructValueByAttrAddr(*object, viaRef).get(), 0), 7);
  std::unique_ptr<TOMDObjAddr> firstAddr = TOMDObjAddr::CreateByID(first);
  EXPECT_EQ(ValAsFloat(ReadObjValueByAddr(*firstAddr, viaRef).get(), 0), 7);
  // The reference of the second object leads nowhere.
  std::unique_ptr<TOMDObjAddr> sevenAddr = TOMDObjAddr::CreateByID(seven);
  // A missing reference on the way ends the reading with a null pointer and no exception, so the
  // result has to be tested before use.
  EXPECT_EQ(ReadObjValueByAddr(*sevenAddr, viaRef), nullptr);
  Engine().EndModify(false);
}

}  // namespace
}  // namespace zn
