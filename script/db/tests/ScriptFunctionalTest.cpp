// The script functional over the real data engine, registry and script language: an
// attribute computed by the script text of its first parameter, the script reading its
// object and the functional's parameters, the parsed-script cache shared by attributes,
// and the failures that stop the modification.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"
#include "script/FuncParser.h"
#include "script/values/ScriptRun.h"

namespace zn {
namespace {

constexpr int32_t kScript = 80;

// "S", a number computed by a script whose text comes from "T"; "N" feeds parameter 7
// (ParamNum1).
class ScriptFunctionalTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    text_ = declaration_->GetType(10);
    text_->SetAtomClass(&TAtomString::StaticClass());
    source_ = test::AddAttr(*type_, "T", text_);
    number_param_ = &Attr("N");
    script_ = &Attr("S", kScript);
    Feed(*source_, *script_, 1);
    Feed(*number_param_, *script_, 7);
  }
  void TearDown() override {
    SetScriptParser(&ParseScriptText);
    RegistryWaveTest::TearDown();
  }
  void SetText(TStructValImpl& object, TAttr& attr, std::string_view text) {
    bool changed = false;
    std::unique_ptr<TAtomValue> atom = TAtomString::CreateValue(text);
    Data().SetValue(object, attr, &changed, 0, 0, nullptr, atom.get(), 0);
  }
  // The message of what setting the text raises; empty when nothing is raised.
  std::string ErrorOfText(TStructValImpl& object, std::string_view text) {
    try {
      SetText(object, *source_, text);
    } catch (const std::exception& e) {
      return Cp1251ToUtf8(e.what());
    }
    return {};
  }

  TType* text_ = nullptr;
  TAttr* source_ = nullptr;
  TAttr* number_param_ = nullptr;
  TAttr* script_ = nullptr;
};

TEST_F(ScriptFunctionalTest, TheScriptComputesTheAttributeFromItsParameters) {
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetText(object, *source_, "5");
  EXPECT_EQ(Get(object, *script_), 5);
  SetText(object, *source_, "");
  EXPECT_EQ(Get(object, *script_), 5) << "an empty text changes nothing";
  Set(object, *number_param_, 8);
  SetText(object, *source_, "PARAMNUM6");
  EXPECT_EQ(Get(object, *script_), 8) << "function N reads parameter N + 1";
  Set(object, *number_param_, 9);
  EXPECT_EQ(Get(object, *script_), 9) << "recalculated when the parameter changes";
  SetText(object, *source_, "PARAMSTR1");
  EXPECT_EQ(Get(object, *script_), 9) << "a parameter without value gives nothing: no change";
}

TEST_F(ScriptFunctionalTest, TheScriptSeesItsObject) {
  TAttr& reference = *test::AddAttr(*type_, "R", type_, 0x08);  // a reference, kept outside
  reference.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, kScript));
  TAttr& text = *test::AddAttr(*type_, "RT", text_);
  Feed(text, reference, 1);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetText(object, text, "$__CUROBJECT");
  std::unique_ptr<TCustomVal> value = object.GetAttrVal(reference.IDA, 0);
  const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value.get()));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->GetAsString(), object.Addr().GetAsString());
}

TEST_F(ScriptFunctionalTest, AttributesWithOneTextParseItOnce) {
  TAttr& other = Attr("S2", kScript);
  Feed(*source_, other, 1);
  CalcAndInstall();
  int parsed = 0;
  SetScriptParser([&parsed](TContext& context, std::string_view text) {
    ++parsed;
    return ParseScriptText(context, text);
  });
  TStructValImpl& object = Begin();
  SetText(object, *source_, "4242");
  EXPECT_EQ(Get(object, *script_), 4242);
  EXPECT_EQ(Get(object, other), 4242);
  EXPECT_EQ(parsed, 1);
}

TEST_F(ScriptFunctionalTest, AForeignResultOrABadTextFailsTheModification) {
  CalcAndInstall();
  TStructValImpl& object = Begin();
  const std::string mismatch = ErrorOfText(object, "\"abc\"");
  EXPECT_NE(mismatch.find("Ошибка атомарных типов: "), std::string::npos) << mismatch;
  EXPECT_NE(mismatch.find("TAtomFloat"), std::string::npos) << mismatch;
  EXPECT_NE(mismatch.find("TAtomString"), std::string::npos) << mismatch;
  EXPECT_THROW(SetText(object, *source_, "1 +"), EParse);
}

}  // namespace
}  // namespace zn
