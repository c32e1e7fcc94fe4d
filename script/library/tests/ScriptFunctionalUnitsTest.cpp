// A script functional's run holds the library's units: an attribute computed by a
// script that calls LIST, STR and DATE functions, over the real data engine and registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

constexpr int32_t kScript = 80;

// "S", a number computed by the script whose text comes from "T".
class ScriptFunctionalUnitsTest : public RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    TType* text = declaration_->GetType(10);
    text->SetAtomClass(&TAtomString::StaticClass());
    source_ = AddAttr(*type_, "T", text);
    script_ = &Attr("S", kScript);
    Feed(*source_, *script_, 1);
  }
  void SetText(TStructValImpl& object, std::string_view text) {
    bool changed = false;
    std::unique_ptr<TAtomValue> atom = TAtomString::CreateValue(text);
    Data().SetValue(object, *source_, &changed, 0, 0, nullptr, atom.get(), 0);
  }

  TLibraryRoot root_;
  TAttr* source_ = nullptr;
  TAttr* script_ = nullptr;
};

TEST_F(ScriptFunctionalUnitsTest, TheScriptReachesListStrAndDate) {
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetText(object, "USE LIST, STR, DATE; LIST::COUNT(LIST: [1, 2, 3]) + STR::LEN(STR: \"abcd\") * 10 + "
                  "DATE::DAY(DATE: DATE::STRTODATE(STR: \"15.03.2024\")) * 100");
  EXPECT_EQ(Get(object, *script_), 1543);
  SetText(object, "USE LIST, STR; LIST::COUNT(LIST: STR::SPLIT(STR: \"a;b\", DELIM: \";\"))");
  EXPECT_EQ(Get(object, *script_), 2);
}

}  // namespace
}  // namespace zn::test
