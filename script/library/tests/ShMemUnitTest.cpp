// The SHMEM unit: named values in the shared memory that the chain names under
// "funcs/shmem/ctx", kept from one script to a later one; its refusal where no memory is
// installed, before any argument is evaluated; and the memory of a session as a script
// functional's runs see it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omInFuncScript.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

const std::string kUse = "USE SHMEM, STR, DATE; ";
const std::string kNoMemory = "EScript " + "Не инициализирована общая память"_cp;
const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;

// Scripts run one after another in children of a base that names the memory.
class ShMemUnitTest : public LibraryTest {
 protected:
  ShMemUnitTest() { base_->SetValue("funcs/shmem/ctx", std::make_unique<TRefObj>(&memory_), true); }
  std::string Of(const std::string& text) { return Outcome(kUse + text); }

  TContext memory_{nullptr};
};

TEST_F(ShMemUnitTest, ValuesLiveFromOneScriptToTheNext) {
  // Each step is a script of its own; the memory is the same all along.
  const TScriptCase steps[] = {
      {"SHMEM::GET(NAME: \"never\")", "result <nil>"},
      {"SHMEM::SET(NAME: \"a\", VALUE: 1)", "result 1"},
      {"SHMEM::SET(NAME: \"A\", VALUE: \"big\")", "result big"},
      {"SHMEM::GET(NAME: \"a\")", "result 1"},
      {"SHMEM::GET(NAME: \"A\")", "result big"},
      {"SHMEM::SET(NAME: \"a\", VALUE: [1, 2])", "result [1, 2]"},
      {"SHMEM::GET(\"a\")", "result [1, 2]"},
      // ADD: a sum as SYSTEM::ADD makes it, stored and returned.
      {"SHMEM::ADD(NAME: \"n\", VALUE: 5)", "result 5"},
      {"SHMEM::ADD(NAME: \"n\", VALUE: 2)", "result 7"},
      {"SHMEM::GET(NAME: \"n\")", "result 7"},
      {"SHMEM::ADD(NAME: \"n\", VALUE: \"x\")", "result 7x"},
      {"SHMEM::ADD(NAME: \"t\", VALUE: \"ab\"); SHMEM::ADD(NAME: \"t\", VALUE: 3)", "result ab3"},
      {"SHMEM::SET(NAME: \"d\", VALUE: DATE::STRTODATE(STR: \"15.03.2024\")); SHMEM::ADD(NAME: \"d\", VALUE: 3.9)",
       "result 18.03.2024"},
      {"SHMEM::ADD(NAME: \"none\")", "result (no atom)"},
      {"SHMEM::GET(NAME: \"none\")", "result (no atom)"},
      {"SHMEM::ADD(NAME: \"none\", VALUE: 4)", "result 4"},
      // What cannot be added: a list, on either side; two logic atoms.
      {"SHMEM::ADD(NAME: \"n\", VALUE: [1])", kInternal},
      {"SHMEM::ADD(NAME: \"a\", VALUE: 1)", kInternal},
      {"SHMEM::SET(NAME: \"b\", VALUE: TRUE); SHMEM::ADD(NAME: \"b\", VALUE: TRUE)", kInternal},
      {"SHMEM::GET(NAME: \"n\")", "result 7x"},
  };
  for (const TScriptCase& step : steps) EXPECT_EQ(Of(step.Text), step.Expected) << step.Text;
}

TEST_F(ShMemUnitTest, GetHandsOutTheStoredValueItself) {
  EXPECT_EQ(Of("SHMEM::SET(NAME: \"s\", VALUE: STR::COPY(STR: \"abc\", POS: 1, COUNT: 3))"), "result abc");
  EXPECT_EQ(Of("STR::PAST0(STR: SHMEM::GET(NAME: \"s\"), PAST: \"X\", POS: 1, COUNT: 1)"), "result true");
  EXPECT_EQ(Of("SHMEM::GET(NAME: \"s\")"), "result Xbc");
  // ADD stores a new value and hands out a copy of it.
  EXPECT_EQ(Of("SHMEM::ADD(NAME: \"c\", VALUE: \"ab\")"), "result ab");
  EXPECT_EQ(Of("STR::PAST0(STR: SHMEM::ADD(NAME: \"c\", VALUE: \"c\"), PAST: \"X\", POS: 1, COUNT: 1)"),
            "result true");
  EXPECT_EQ(Of("SHMEM::GET(NAME: \"c\")"), "result abc");
}

TEST_F(ShMemUnitTest, WithoutMemoryEveryFunctionRefusesBeforeItsArguments) {
  TContext root(GetRootContext());
  TContext emptyRef(GetRootContext());
  emptyRef.SetValue("funcs/shmem/ctx", std::make_unique<TRefObj>(nullptr), true);
  for (TContext* base : {&root, &emptyRef}) {
    for (const char* call : {"SHMEM::GET(NAME: ERROR(MSG: \"evaluated\"))",
                             "SHMEM::SET(NAME: \"a\", VALUE: ERROR(MSG: \"evaluated\"))",
                             "SHMEM::ADD(NAME: ERROR(MSG: \"evaluated\"), VALUE: 1)", "SHMEM::GET(NAME: \"a\")"})
      EXPECT_EQ(OutcomeIn(*base, kUse + call), kNoMemory) << call;
  }
}

// A script functional's runs in one session's transaction share the session's memory.
class ShMemFunctionalTest : public RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    TType* text = declaration_->GetType(10);
    text->SetAtomClass(&TAtomString::StaticClass());
    source_ = AddAttr(*type_, "T", text);
    script_ = &Attr("S", 80);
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

TEST_F(ShMemFunctionalTest, ALaterRunOfTheSameSessionReadsWhatAnEarlierOneLeft) {
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetText(object, "USE SHMEM; SHMEM::SET(NAME: \"k\", VALUE: 41); 1");
  EXPECT_EQ(Get(object, *script_), 1);
  SetText(object, "USE SHMEM; SHMEM::GET(NAME: \"k\") + 1");
  EXPECT_EQ(Get(object, *script_), 42);
  SetText(object, "USE SHMEM; SHMEM::ADD(NAME: \"k\", VALUE: 2) + 0");
  EXPECT_EQ(Get(object, *script_), 43);
  EXPECT_EQ(ShowValue(GetScriptVar(Context().ScriptContext(), "k")), "43");
}

TEST_F(ShMemFunctionalTest, ARunWithoutASessionHasNoMemory) {
  std::unique_ptr<TContext> context = CreateScriptContext(nullptr);
  EXPECT_EQ(OutcomeIn(*context, "USE SHMEM; SHMEM::GET(NAME: \"k\")"), kNoMemory);
}

}  // namespace
}  // namespace zn::test
