// The outgoing bases (the parameter checks, the shapes by attribute and the list
// impulses) and the standard limit's error text, over the frame doubles.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/ValuePhysic.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omLimitFuncs.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn::test {
namespace {

// An atom reader declaring its source parameter, and a list and an array reader declaring
// nothing; none gives a value.
class TSourcedOut final : public TAtomOutgoingFunc {
  ZN_CLASS(TSourcedOut, TAtomOutgoingFunc)

 public:
  // The base fills the declaration first and the source parameter is added on top, so the base's
  // own settings are kept and cannot overwrite this one.
  void FillDecl(TOutFuncDeclImpl& decl) const override {
    TAtomOutgoingFunc::FillDecl(decl);
    // This is what CheckSourceParam and the flags of the declaration rest on: the list reader
    // below leaves it out, and the same call raises there.
    decl.SourceParam_ = 1;
  }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec&) override { return nullptr; }
};

class TPlainListOut final : public TListOutgoingFunc {
  ZN_CLASS(TPlainListOut, TListOutgoingFunc)

 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec&) override { return nullptr; }
};

class TPlainArrayOut final : public TArrayAtomOutgoingFunc {
  ZN_CLASS(TPlainArrayOut, TArrayAtomOutgoingFunc)

 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec&) override { return nullptr; }
};

// A limit whose rule answers as told.
class TToldLimit final : public TStdLimitIncomingFunc {
  ZN_CLASS(TToldLimit, TStdLimitIncomingFunc)

 public:
  bool DoCheckValue(TInFrame&, TModifier&) override { return Passes; }
  bool DoCheckCondition(TWavePnt&, const TIncomingImpulse*, const TCustomVal*) override { return Passes; }
  // Static, because the instances are made by the declaration and the test has no constructor to
  // pass the answer through. It is shared by all instances and keeps its value, so it is set
  // before each check.
  static inline bool Passes = false;
};

class OutgoingBasesTest : public FrameTest {
 protected:
  // S as a list (or single), base or complex, array or not.
  void Shape(bool list, bool complex, bool array = false) {
    attr_->Physic = MakePhysics(array, list ? 1 : 0, false, complex);
  }
};

// The default shapes follow the base class: 4 + 8 + 32 + 128 = 172 for the atom reader, 4 + 8 + 16
// + 128 = 156 for the list, with 16 in place of 32, and 8 + 32 + 64 = 104 for the array reader.
TEST_F(OutgoingBasesTest, DeclarationsAskedForParametersTheyDoNotUse) {
  auto sourced = CreateOutDecl<TSourcedOut>();
  auto list = CreateOutDecl<TPlainListOut>();
  auto sourcedFunc = sourced->CreateFunc();
  auto listFunc = list->CreateFunc();
  // Plain references into the functionals above, which stay owned by their pointers. The reference
  // form of the cast throws on a wrong class instead of giving null.
  auto& withSource = dynamic_cast<TOutgoingFuncBase&>(*sourcedFunc);
  auto& without = dynamic_cast<TOutgoingFuncBase&>(*listFunc);
  EXPECT_EQ(sourced->SourceShapes(), 172);
  EXPECT_EQ(list->SourceShapes(), 156);
  EXPECT_EQ(CreateOutDecl<TPlainArrayOut>()->SourceShapes(), 104);
  // A new functional starts without flags, so it reports neither parameter as present, even though
  // its declaration asks for a source.
  EXPECT_EQ(withSource.CallFlags, 0);
  EXPECT_FALSE(withSource.HasSourceValue() || withSource.HasTargetValue());

  // The check gives back the very declaration the functional was made from, compared by address.
  EXPECT_EQ(&withSource.CheckSourceParam(), sourced.get());
  TOutParamSpec spec;
  const TFuncPnt point = Point();
  EXPECT_EQ(RaisedBy([&] { without.CheckSourceParam(); }),
            "исходящий функционал не требует наличия ближнего параметра");
  // The flag true asks for a second source parameter. The declaration has just the first, so this
  // raises although CheckSourceParam above succeeded.
  EXPECT_EQ(RaisedBy([&] { withSource.GetSourceParamSpec(point, spec, true); }),
            "исходящий функционал не требует наличия ближнего параметра2");
  EXPECT_EQ(RaisedBy([&] { withSource.GetTargetParamSpec(point, spec); }),
            "исходящий функционал не требует наличия дальнего параметра");
}

TEST_F(OutgoingBasesTest, ShapesFollowTheAttribute) {
  auto list = CreateOutDecl<TPlainListOut>();
  // The point's shape takes 4 for complex or 8 for base, 16 for a list or 32 for a single value,
  // and 128 in each row. The list reader keeps the 4 or 8 from the attribute but has 16 in place
  // of 32: a single base value gives 8 + 16 + 128 = 152.
  const struct {
    bool list, complex, array;
    uint8_t point, listBase;
  } cases[] = {
      {false, false, false, 8 | 32 | 128, 152},
      {false, true, false, 4 | 32 | 128, 148},
      {true, false, false, 8 | 16 | 128, 152},
      // A socket reads an array one element at a time: the value is no array.
      {false, false, true, 8 | 32 | 128, 152},
      {true, true, true, 4 | 16 | 128, 148},
  };
  for (const auto& c : cases) {
    Shape(c.list, c.complex, c.array);
    // The point is asked for again after each change of shape, so both answers are taken from the
    // current attribute.
    EXPECT_EQ(TOutgoingFuncBase::PointShapes(Point()), c.point);
    EXPECT_EQ(list->Prototype().GetShapes(Point()), c.listBase);
  }
}

TEST_F(OutgoingBasesTest, ListImpulsesCarryTheModifiersElement) {
  auto list = CreateOutDecl<TPlainListOut>();
  const auto& func = dynamic_cast<const TListOutgoingFunc&>(list->Prototype());
  TListModifier modifier;
  // Key and data get different numbers, so an impulse that swapped them would be caught below.
  modifier.SetKey(TAtomFloat::CreateValue(3));
  modifier.SetData(TAtomFloat::CreateValue(4));
  // The kind has not been set yet, so it is neither insert nor delete and the call raises. A null
  // modifier ends in the same error, not in a crash.
  EXPECT_EQ(RaisedBy([&] { func.CreateListImpulse(&modifier); }),
            "CASE OUT OF RANGE: Rec.ListModifier.Kind");
  EXPECT_EQ(RaisedBy([&] { func.CreateListImpulse(nullptr); }),
            "CASE OUT OF RANGE: Rec.ListModifier.Kind");
  for (const uint8_t kind : {lmkInsert, lmkDelete}) {
    modifier.Kind = kind;
    std::unique_ptr<TInImpulseData> impulse = func.CreateListImpulse(&modifier);
    const auto* element = dynamic_cast<const TListInsDelIID*>(impulse.get());
    ASSERT_NE(element, nullptr);
    // Both kinds share the base class tested above, so the exact class needs its own check. The
    // comparison works both ways: an insert must be the insert class and a delete must not be.
    EXPECT_EQ(kind == lmkInsert, dynamic_cast<const TListInsertIID*>(element) != nullptr);
    EXPECT_EQ(element->GetKey(), modifier.GetKey());
    EXPECT_EQ(element->GetData(), modifier.GetData());
  }
}

class StdLimitTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    string_ = decl_.GetType(10);
    // Type 10 is given its atom class here, before a test body builds nodes of it through Text.
    string_->SetAtomClass(&TAtomString::StaticClass());
  }
  std::unique_ptr<TCustomVal> Text(std::string_view text) {
    return CreateAtomValOf(string_, TAtomString::CreateValue(text), vcSimple);
  }
  TType* string_ = nullptr;
};

TEST_F(StdLimitTest, DeclaresTheErrorTextParameter) {
  auto decl = CreateInDecl<TToldLimit>();
  // An assertion, since the next line takes the item at place 1 and everything after it follows
  // that pointer. Parameters are counted from 1.
  ASSERT_EQ(decl->Params().Count(), 1);
  const TInParamRec* param = decl->Params_.Item(1);
  EXPECT_EQ(Cp1251ToUtf8(param->Caption()), "Текст ошибки");
  EXPECT_EQ(Cp1251ToUtf8(param->Hint), "Текст ошибки, который будет сгенерирован при нарушении ограничения");
  // Several sources are allowed for the one parameter, which is what lets the next test join
  // texts.
  EXPECT_TRUE(param->AcceptsSeveral());
  EXPECT_EQ(decl->Prototype().GetParamType(1, Point()), string_);
  // The sum is 8 + 32 + 128, a single base value that is no array.
  EXPECT_EQ(decl->Prototype().GetParamShapes(1, Point()), 168);
}

// Sources A and B give the text AB in their order, and no sources give an empty text. The last row
// passes the check and still gets its text, so a caller must go by the returned answer and not by
// whether the text is empty.
TEST_F(StdLimitTest, TheTextJoinsEverySourceAndIsReadWhateverTheAnswer) {
  auto decl = CreateInDecl<TToldLimit>();
  auto func = decl->CreateFunc();
  auto& limit = dynamic_cast<TToldLimit&>(*func);
  const struct {
    std::vector<std::string> sources;
    bool passes;
  } cases[] = {{{"A", "B"}, false}, {{}, false}, {{"A"}, true}};
  for (const auto& c : cases) {
    // A new frame for each row keeps the sources and the recorded kinds of one row out of the
    // next.
    TTestFrame& frame = NewFrame();
    // The sources go under index 1, the place of the error text parameter. The frame takes over
    // the nodes.
    for (const std::string& text : c.sources) frame.sources[1].push_back(Text(text));
    TToldLimit::Passes = c.passes;
    // Filled beforehand so that the row without sources shows the text being cleared, not merely
    // left alone.
    std::string text = "stale";
    EXPECT_EQ(limit.CheckValue(frame, exec_->single, text), c.passes);
    std::string joined;
    for (const std::string& part : c.sources) joined += part;
    EXPECT_EQ(text, joined);
    // The whole list is compared, so exactly one entry is expected, and it must be of the limit
    // kind.
    EXPECT_EQ(frame.kinds, std::vector<uint8_t>{ifkLimit});
  }
}

}  // namespace
}  // namespace zn::test
