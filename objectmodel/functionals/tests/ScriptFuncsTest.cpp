// The script functionals against frames of their own: their declarations as the
// registry holds them, the script source's text, and what a script functional does
// before it needs the script language (an empty text) and without it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/functionals/omInFuncScript.h"
#include "objectmodel/functionals/omInFunc_Blob.h"
#include "objectmodel/functionals/tests/NodeFixture.h"

namespace zn::test {
namespace {

class ScriptFuncsTest : public NodeTest {};

TEST_F(ScriptFuncsTest, TheDeclarationsNameTheParametersTheScriptsRead) {
  const TFuncManagerImpl& registry = *FunctionalRegistry();
  EXPECT_EQ(registry.IndexOfClass(&TInFunc_Blob_Make::StaticClass(), fkIncoming), 71);
  EXPECT_EQ(registry.IndexOfClass(&TInFunc_Script::StaticClass(), fkIncoming), 80);
  EXPECT_EQ(registry.IndexOfClass(&TInFunc_ScriptSource::StaticClass(), fkIncoming), 81);
  const auto* decl = dynamic_cast<const TInFuncDecl*>(registry.InDecls().GetItem(80));
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(Cp1251ToUtf8(decl->Caption()), "Вычисление скриптом");
  ASSERT_EQ(decl->Params().Count(), 21);
  const struct {
    int32_t n;
    const char* caption;
    int32_t idt;
  } params[] = {
      {1, "Текст скрипта", 10}, {2, "ParamStr1", 10},    {6, "ParamStr5", 10},   {7, "ParamNum1", 14},
      {11, "ParamNum5", 14},    {12, "ParamDate1", 11},  {16, "ParamDate5", 11}, {17, "ParamLogic1", 4},
      {21, "ParamLogic5", 4},
  };
  TInFunc_Script script;
  for (const auto& p : params) {
    EXPECT_EQ(Cp1251ToUtf8(decl->Params().GetParam(p.n)->Caption()), p.caption) << p.n;
    EXPECT_EQ(script.GetParamType(p.n, Point()), Type(p.idt)) << p.n;
  }
  EXPECT_EQ(script.GetParamType(22, Point()), Type(10)) << "any other number: a text";
  TInFunc_Blob_Make blob;
  EXPECT_EQ(blob.GetParamType(2, Point()), Type(10));
  EXPECT_EQ(blob.GetParamType(4, Point()), Type(4));
  EXPECT_EQ(RaisedBy([&] { blob.GetParamType(5, Point()); }), "CASE OUT OF RANGE: Param");
}

TEST_F(ScriptFuncsTest, TheScriptSourceKeepsTheTextOfItsParameter) {
  Target(10);
  TInFunc_ScriptSource source;
  NewFrame();
  source.CalcResult(*frame_, 1);
  EXPECT_EQ(NewText(), "") << "no source: an empty text";
  NewFrame();
  Source(1, Text("RETURN(1)"));
  source.CalcResult(*frame_, 0);
  EXPECT_EQ(NewText(), "RETURN(1)");
}

// The functionals' tests run without the script language: a text cannot run, an empty
// one needs nothing of it.
TEST_F(ScriptFuncsTest, AScriptNeedsTheScriptLanguageOnlyForAText) {
  TInFunc_Script script;
  NewFrame(5);
  Source(1, Text(""));
  script.CalcResult(*frame_, 1);
  EXPECT_EQ(Result(), 5) << "an empty text changes nothing";
  NewFrame(5);
  Source(1, Text("1"));
  EXPECT_EQ(RaisedBy([&] { script.CalcResult(*frame_, 1); }),
            "Вычисление скриптом невозможно: функции скриптов не установлены");
}

}  // namespace
}  // namespace zn::test
