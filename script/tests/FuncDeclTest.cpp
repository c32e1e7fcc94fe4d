/*
 * Tests how script functions are declared, gathered into units and found by name, first with small
 * units written in C++, then with the built-in SYSTEM unit and with units run from script files. A
 * unit fills its context through RegisterFunctions when GetContext is first called, and a
 * TFuncUnitMan finds units by name regardless of case. Lookups climb from a context to its
 * parents, so the script tests put a unit manager or a file store into a base context above the
 * root and run text against it. The counters gFreed and gRegistered are shared by the tests, and a
 * test that checks one must zero it first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/FuncDecl.h"
#include "script/FuncUnitSystem.h"
#include "script/tests/ScriptTestSupport.h"
#include "script/vfs/VFS.h"

namespace zn::test {
namespace {

// Counts destroyed TCountedDecl objects, which shows whether a declaration known under two names
// is freed exactly once.
std::atomic<int> gFreed{0};
// Counts runs of RegisterFunctions. It is atomic because several threads may ask for the context
// at the same time.
std::atomic<int> gRegistered{0};

// Serves only for registration and lookup, so Execute has nothing to return.
class TCountedDecl : public TFunctionDecl {
 public:
  TCountedDecl() { SetDecl("ADD", "", {"A", "B"}); }
  ~TCountedDecl() override { ++gFreed; }
  TValue* Execute(TContext&, TParams&) override { return nullptr; }
};

class TCountingUnit : public TFuncUnitCustom {
 public:
  TCountingUnit() : TFuncUnitCustom("Counting") {}

 protected:
  void RegisterFunctions(TContext& context) override {
    ++gRegistered;
    // Widens the window in which a second thread could also build the context.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    // The context takes ownership of the declaration, so its destruction follows that of the unit.
    RegisterFunction(context, std::make_unique<TCountedDecl>());
  }
};

TEST(FuncDeclTest, AUnitRegistersBareAndQualifiedNamesOfOneDeclaration) {
  gFreed = 0;
  {
    // The unit lives in an inner block so that gFreed can be checked after its destruction.
    TCountingUnit unit;
    TContext& context = unit.GetContext();
    TFunctionDecl* bare = FindFunctionDecl(context, "ADD");
    ASSERT_NE(bare, nullptr);
    // The qualifier is the unit's name in capitals. Both names lead to the same object, not to
    // copies.
    EXPECT_EQ(FindFunctionDecl(context, "COUNTING::ADD"), bare);
    EXPECT_EQ(bare->Context(), &context);
    EXPECT_EQ(&unit.GetContext(), &context);
    // Registration has to be over by now, as a context that has been built accepts no further
    // changes.
    EXPECT_TRUE(context.ReadOnly());
    TStringList names;
    ListFunctionNames(context, names);
    // Two names are registered, but the listing leaves out the qualified one.
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names[0], "ADD");
  }
  // Freeing the declaration once per name would give 2 here, or crash.
  EXPECT_EQ(gFreed.load(), 1);
}

// The qualifier comes from a unit found up the context chain, and a context without a parent has
// none. The test uses ListContextNames because ListFunctionNames leaves out qualified names and
// could not show their absence.
TEST(FuncDeclTest, WithoutAUnitInTheChainOnlyTheBareName) {
  TContext context(nullptr);
  RegisterFunction(context, std::make_unique<TCountedDecl>());
  TStringList names;
  ListContextNames(context, names);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names[0], "funcs/ADD");
}

TEST(FuncDeclTest, ThreadsAskingAtOnceBuildTheContextOnce) {
  gRegistered = 0;
  TFuncUnitMan manager;
  manager.SetThreadSafe(true);
  manager.Add(std::make_unique<TCountingUnit>());
  TFuncUnitCustom* unit = manager.Find("counting");
  ASSERT_NE(unit, nullptr);
  // Holds the threads back until all eight exist, so that their GetContext calls overlap as far as
  // possible.
  std::atomic<bool> go{false};
  std::vector<TContext*> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed
      // here.
      seen[static_cast<std::size_t>(i)] = &unit->GetContext();
    });
  go = true;
  // The joins must come before the checks, since only then are all slots and the counter final.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(gRegistered.load(), 1);
  // A single registration is not enough: every thread must also have received that same context.
  for (TContext* context : seen) EXPECT_EQ(context, seen[0]);
  TStringList units;
  manager.ListUnits(units);
  ASSERT_EQ(units.Count(), 1);
  // Created as "Counting" and found as "counting", the unit is listed in capitals.
  EXPECT_EQ(units[0], "COUNTING");
}

// A unit of any name without functions.
class TNamedUnit : public TFuncUnitCustom {
 public:
  explicit TNamedUnit(std::string_view name) : TFuncUnitCustom(name) {}

 protected:
  void RegisterFunctions(TContext&) override {}
};

TEST(FuncDeclTest, UnitsAreListedInTheOrderTheyWereAdded) {
  TFuncUnitMan manager;
  // These names are neither in alphabetical order nor in one case, so a sorted listing would put
  // ALPHA first and fail the test.
  for (const char* name : {"Zeta", "alpha", "Mid"}) manager.Add(std::make_unique<TNamedUnit>(name));
  // A unit added again under a known name takes the old one's place in the listing.
  auto again = std::make_unique<TNamedUnit>("ZETA");
  // The raw pointer is taken before the move, to check later that Find returns the new unit and
  // not the old one.
  TFuncUnitCustom* replacement = again.get();
  manager.Add(std::move(again));
  TStringList units;
  manager.ListUnits(units);
  ASSERT_EQ(units.Count(), 3);
  EXPECT_EQ(units[0], "ZETA");
  EXPECT_EQ(units[1], "ALPHA");
  EXPECT_EQ(units[2], "MID");
  EXPECT_EQ(manager.Find("zeta"), replacement);
}

TEST(FuncDeclTest, TheSystemUnitListsItsFunctionsUnqualified) {
  // SYSTEM belongs to the unit manager of the root context, which is why contexts made below the
  // root can call its functions.
  auto* manager = GetUnitManager(*GetRootContext());
  ASSERT_NE(manager, nullptr);
  TFuncUnitCustom* system = manager->Find("system");
  ASSERT_NE(system, nullptr);
  TStringList names;
  ListFunctionNames(system->GetContext(), names);
  // Adding a function to SYSTEM changes this count; SystemFunctionsCarryTheirDeclarations has a
  // table that needs the new entry too.
  EXPECT_EQ(names.Count(), 36);
  bool hasAdd = false;
  for (int i = 0; i < names.Count(); ++i) {
    EXPECT_EQ(names[i].find("::"), std::string::npos);
    hasAdd = hasAdd || names[i] == "ADD";
  }
  EXPECT_TRUE(hasAdd);
  // An empty child has no functions of its own, so both names must resolve through its parent.
  TContext child(GetRootContext());
  EXPECT_EQ(FindFunctionDecl(child, "ADD"), FindFunctionDecl(child, "SYSTEM::ADD"));
  EXPECT_NE(FindFunctionDecl(child, "ADD"), nullptr);
}

// Takes no parameters and gives 5, so a 5 in a script's result shows that this function ran and
// not the script's own one.
class TFive : public TFunctionDecl {
 public:
  TFive() { SetDecl("F", "", {}); }
  TValue* Execute(TContext&, TParams&) override { return new TValueAtom(TAtomFloat::CreateValue(5)); }
  void GetResultPhys(TContext&, TParams&, TValuePhys& phys) override { phys = PhysOf(vpkAny); }
};

class TFiveUnit : public TFuncUnitCustom {
 public:
  TFiveUnit() : TFuncUnitCustom("FIVE") {}

 protected:
  void RegisterFunctions(TContext& context) override { RegisterFunction(context, std::make_unique<TFive>()); }
};

// Gives the context a unit manager that holds the unit FIVE.
void SetFiveUnitManager(TContext& context) {
  auto manager = std::make_unique<TFuncUnitMan>();
  manager->Add(std::make_unique<TFiveUnit>());
  SetUnitManager(context, std::move(manager));
}

TEST(FuncDeclTest, AUnitUsedLaterInANearerContextWins) {
  TContext base(GetRootContext());
  SetFiveUnitManager(base);
  // The first pass calls the script's f, so $s becomes 0 * 10 + 1 = 1, and then uses FIVE inside
  // the block. In the second pass the same call finds the nearer F: 1 * 10 + 5 = 15. If the
  // function were bound once and kept, the result would be 11.
  EXPECT_EQ(RunToText("FUNC f() (1); $s := 0; FOREACH [1,2] DO LITEBLOCK(LIST: [$s := $s * 10 + f(), "
                      "IF $CUR = 1 THEN USE five]); $s",
                      &base),
            "15");
}

TEST(FuncDeclTest, ParametersTakeTheNameOfTheUnitNearestAtTheCall) {
  TContext base(GetRootContext());
  SetFiveUnitManager(base);
  // The body reads its parameter by a qualified name held in $q. The first call finds 1 under
  // SYSTEM::X; after USE the same parameter is called FIVE::X and gives 2, so the result is 1 * 10
  // + 2 = 12. The final 2 also shows that f is still the script's function, as F would give 5.
  EXPECT_EQ(RunToText("FUNC f(x) (SCRIPTEXEC(SCRIPT: $q)); $q := \"SYSTEM::X\"; $a := f(1); "
                      "USE five; $q := \"FIVE::X\"; $a * 10 + f(2)",
                      &base),
            "12");
}

TEST(FuncDeclTest, PhysMatchesDeclaredAgainstActual) {
  struct TCase {
    TValuePhys declared, actual;
    bool matches;
  };
  // The numbers are kinds. Within kind 1 differing type names do not match, but an actual kind 7
  // is accepted for a declared kind 1. A declared kind 0 accepts kind 2 as well as 0, whereas a
  // declared kind 7 refuses 0.
  const TCase cases[] = {
      {PhysOf(1, "TAtomFloat"), PhysOf(1, "TAtomString"), false},
      {PhysOf(1, "TAtomFloat"), PhysOf(7), true},
      {PhysOf(1, "TAtomFloat"), PhysOf(2), false},
      {PhysOf(1, "TAtomFloat"), PhysOf(1, "TAtomFloat"), true},
      {PhysOf(7), PhysOf(0), false},
      {PhysOf(0), PhysOf(0), true},
      {PhysOf(0), PhysOf(2, "var"), true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PhysMatches(c.declared, c.actual), c.matches)
        << int(c.declared.Kind) << c.declared.TypeName << "/" << int(c.actual.Kind) << c.actual.TypeName;
}

// A parameter set with one constant under X.
struct TOneParam {
  explicit TOneParam(std::unique_ptr<TAtomValue> atom) { params.SetParam("X", new TValueAtom(std::move(atom))); }
  TParams params;
  TContext context{nullptr};
};

TEST(FuncDeclTest, TypedGetters) {
  // Halves go to the nearest even number: 2.5 gives 2 but 3.5 gives 4. Rounding halves away from
  // zero would fail on 2.5 and -2.5.
  const std::pair<long double, int64_t> rounds[] = {{2.5L, 2}, {3.5L, 4}, {-2.5L, -2}, {0.4L, 0}};
  for (const auto& [number, rounded] : rounds) {
    TOneParam one(TAtomFloat::CreateValue(number));
    EXPECT_EQ(TFunctionDecl::GetParamAsRoundInt(one.params, one.context, "X", 9), rounded);
  }
  TOneParam none(TAtomFloat::CreateValue(1));
  // Y is not in the set, so the given default 9 comes back; the string getter takes no default and
  // gives an empty string.
  EXPECT_EQ(TFunctionDecl::GetParamAsRoundInt(none.params, none.context, "Y", 9), 9);
  EXPECT_EQ(TFunctionDecl::GetParamAsString(none.params, none.context, "Y"), "");
  // The default applies only to an absent parameter. X is present but holds a number, so the cast
  // fails instead of falling back.
  EXPECT_THROW(TFunctionDecl::GetParamAsBool(none.params, none.context, "X", false), EInvalidCast);

  // A number is taken as an ido after rounding: 41.6 becomes 42.
  TOneParam ido(TAtomFloat::CreateValue(41.6L));
  auto address = TFunctionDecl::GetParamAsObjAddr(ido.params, ido.context, "X");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->GetIdo(), 42u);

  // An empty string and a logical value are refused with different messages, so the two cases are
  // told apart by text.
  const std::pair<std::unique_ptr<TAtomValue>, const char*> refused[] = {
      {TAtomString::CreateValue(""), "DSS::SetCurrentObject - адрес объекта не получен 1"},
      {TAtomLogic::CreateValue(true), "GetParamAsObjAddr - адрес объекта не получен"},
  };
  for (const auto& [atom, message] : refused) {
    TParams params;
    // The table keeps its atom, so the parameter set is given a clone of its own.
    params.SetParam("X", new TValueAtom(TAtomValue::Clone(atom.get())));
    TContext context(nullptr);
    try {
      TFunctionDecl::GetParamAsObjAddr(params, context, "X");
      ADD_FAILURE() << message;
    } catch (const EScript& e) {
      EXPECT_EQ(Cp1251ToUtf8(e.Message()), message);
    }
  }
}

TEST(FuncDeclTest, TheFileStoreMustBeThere) {
  TContext context(nullptr);
  try {
    // No context in the chain holds a store, and that raises an error instead of giving a null
    // reference.
    GetFileStore(context);
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(Cp1251ToUtf8(e.Message()), "Не удалось получить хранилище файлов");
  }
  TVFSLocal local;
  context.SetValue("filestore", std::make_unique<TRefObj>(&local), true);
  // Comparing addresses shows that the context refers to this very store and not to a copy.
  EXPECT_EQ(&GetFileStore(context), &local);
}

// The 36 functions of SYSTEM as the editor shows them.
TEST(FuncDeclTest, SystemFunctionsCarryTheirDeclarations) {
  TContext child(GetRootContext());
  struct TCase {
    const char* name;
    const char* params;
    const char* description;  // UTF-8; nullptr: not checked here
  };
  // The parameters are written as GetInfo joins them, so a row must keep their order: "ADD(A, B)",
  // or "BREAK()" when there are none.
  const TCase cases[] = {
      {"__USE", "LIST", nullptr},
      {"NEWVAR", "NAME, VALUE", nullptr},
      {"VAR", "NAME", "Взять значение переменной. Расширенный синтаксис: $<VARNAME>"},
      {"VARSET", "NAME, VALUE", nullptr},
      {"BLOCK", "LIST", nullptr},
      {"LITEBLOCK", "LIST", nullptr},
      {"__FOREACH", "LIST, FUNC", nullptr},
      {"__WHILE", "COND, FUNC",
       "Цикл While. Исполняется, пока условние верно. Возвращает значение переменной $RESULT. "
       "Функция Break прерывает исполнение цикла.Доступен расширенный синтаксис в виде: WHILE "
       "<LOGIC> DO <OPERATION>"},
      {"BREAK", "", "Прервать исполнение текущего блока."},
      {"CONTINUE", "", nullptr},
      {"RETURN", "VAL", nullptr},
      {"ERROR", "MSG", "Генерация ошибки исполнения скрипта."},
      {"__IF", "LOGIC, TRUE, FALSE", nullptr},
      {"NEWFUNC", "NAME, PARAMLIST, FUNCLIST", nullptr},
      {"NOT", "VAL", "Логическое \"НЕ\""},
      {"NEG", "VAL", "Отрицание (минус)"},
      {"ADD", "A, B", "Сумма A и B"},
      {"SUB", "A, B", "Разность двух чисел A и B."},
      {"MUL", "A, B", nullptr},
      {"MAX", "A, B", nullptr},
      {"MIN", "A, B", nullptr},
      {"DIV", "A, B", nullptr},
      {"MOD", "A, B", "Остаток от деления чисел"},
      {"AND", "A, B", "Логическое \"И\""},
      {"OR", "A, B", "Логическое \"ИЛИ\""},
      {"EQUAL", "A, B", nullptr},
      {"NOTEQUAL", "A, B", nullptr},
      {"LESS", "A, B", nullptr},
      {"LESSEQUAL", "A, B", "Значение A меньше или равно B"},
      {"MORE", "A, B", nullptr},
      {"MOREEQUAL", "A, B", nullptr},
      {"ISNIL", "VALUE", "Проверка на nil значения VALUE"},
      {"ISEMPTY", "VALUE", nullptr},
      {"RANDOM", "RANGE", "Random"},
      {"USEFILEUNIT", "FILENAME", "Подключить модуль из файла FileName."},
      {"SCRIPTEXEC", "SCRIPT, PARAM", nullptr},
  };
  // Guards the table itself. The loop checks only the rows present, so a forgotten row would
  // otherwise go unnoticed.
  ASSERT_EQ(std::size(cases), 36u);
  for (const TCase& c : cases) {
    TFunctionDecl* decl = FindFunctionDecl(child, c.name);
    ASSERT_NE(decl, nullptr) << c.name;
    EXPECT_EQ(decl->GetInfo(), std::string(c.name) + "(" + c.params + ")");
    if (c.description != nullptr) {
      EXPECT_EQ(Cp1251ToUtf8(decl->Description()), c.description);
    }
  }
  // Declared types: (kind, type name) of a parameter, then of the result.
  struct TTypeCase {
    const char* name;
    const char* param;
    int kind;
    const char* type;
    int resultKind;
    const char* resultType;
  };
  // OTHER and X are parameters that their functions do not declare, and they come back as kind 0
  // without a type name. Kind 0 alone does not prove a name unknown, though: FUNC of __FOREACH is
  // declared and has it too.
  const TTypeCase types[] = {
      {"__USE", "LIST", 1, "TAtomString", 0, ""},
      {"NEWVAR", "NAME", 1, "TAtomString", 7, ""},
      {"NEWVAR", "VALUE", 7, "", 7, ""},
      {"NEWVAR", "OTHER", 0, "", 7, ""},
      {"BLOCK", "LIST", 2, "", 7, ""},
      {"__FOREACH", "LIST", 2, "", 7, ""},
      {"__FOREACH", "FUNC", 0, "", 7, ""},
      {"__WHILE", "COND", 1, "TAtomLogic", 7, ""},
      {"__WHILE", "FUNC", 7, "", 7, ""},
      {"BREAK", "X", 0, "", 0, ""},
      {"RETURN", "VAL", 7, "", 7, ""},
      {"__IF", "LOGIC", 1, "TAtomLogic", 7, ""},
      {"__IF", "TRUE", 7, "", 7, ""},
      {"NEWFUNC", "PARAMLIST", 2, "TAtomString", 0, ""},
      {"NEWFUNC", "FUNCLIST", 2, "", 0, ""},
      {"USEFILEUNIT", "FILENAME", 1, "TAtomString", 0, ""},
      {"SCRIPTEXEC", "PARAM", 1, "TAtomString", 7, ""},
      {"NOT", "VAL", 1, "TAtomLogic", 1, "TAtomLogic"},
      {"NEG", "VAL", 1, "TAtomFloat", 1, "TAtomFloat"},
      {"ADD", "A", 1, "", 1, ""},
      {"SUB", "B", 1, "TAtomFloat", 1, "TAtomFloat"},
      {"MOD", "A", 1, "TAtomFloat", 1, "TAtomFloat"},
      {"AND", "B", 1, "TAtomLogic", 1, "TAtomLogic"},
      {"EQUAL", "A", 1, "", 1, "TAtomLogic"},
      {"ISNIL", "VALUE", 7, "", 1, "TAtomLogic"},
      {"RANDOM", "RANGE", 1, "TAtomFloat", 1, "TAtomFloat"},
  };
  for (const TTypeCase& t : types) {
    TFunctionDecl* decl = FindFunctionDecl(child, t.name);
    TValuePhys param, result;
    decl->GetParamPhys(child, t.param, param);
    // The result type is asked for with an empty parameter set, so these rows hold what is known
    // without actual arguments.
    TParams none;
    decl->GetResultPhys(child, none, result);
    EXPECT_EQ(param.Kind, t.kind) << t.name << " " << t.param;
    EXPECT_EQ(param.TypeName, t.type) << t.name << " " << t.param;
    EXPECT_EQ(result.Kind, t.resultKind) << t.name;
    EXPECT_EQ(result.TypeName, t.resultType) << t.name;
  }
}

// --- Script-file units --------------------------------------------------------------------

class ScriptFileUnitTest : public testing::Test {
 protected:
  ScriptFileUnitTest() {
    // The cell belongs to this constructor, which frees it once WriteFile is done with it.
    PCell text = StrToCell(
        "FUNC twice(x) (x * 2); NEWVAR(NAME: \"k\", VALUE: 10)");
    local_.WriteFile("\\lib.znl", text);
    CellFree(text);
    // The mount name becomes the path prefix: a file written as \lib.znl in the local store is
    // local:\lib.znl for scripts.
    root_.Mount("local", &local_);
    base_.SetValue("filestore", std::make_unique<TRefObj>(&root_), true);
  }

  // The order of the members matters. The context is destroyed first, then the root store it
  // refers to, and last the local store mounted there.
  TVFSLocal local_;
  TVFSRoot root_;
  TContext base_{GetRootContext()};
};

TEST_F(ScriptFileUnitTest, AFileUnitGivesItsFunctionsAndReadOnlyVariables) {
  // Four backslashes become two in the C++ literal and one in the script's string. The file sets k
  // to 10, so twice($k) gives 20.
  EXPECT_EQ(RunToText("USEFILEUNIT(FILENAME: \"local:\\\\lib.znl\"); twice($k)", &base_), "20");
  try {
    // The variable belongs to the unit's context, which scripts may read but not assign to.
    TValueRef result(RunText("USEFILEUNIT(FILENAME: \"local:\\\\lib.znl\"); $k := 1", &base_));
    ADD_FAILURE();
  } catch (const EScript& e) {
    EXPECT_EQ(Cp1251ToUtf8(e.Message()), "Изменение значения запрещено");
  }
}

TEST_F(ScriptFileUnitTest, AUnitWhoseRunFailsIsBuiltAgainOnTheNextUse) {
  PCell text = StrToCell("NEWVAR(NAME: \"n\", VALUE: 1); ERROR(MSG: \"broken\")");
  local_.WriteFile("\\bad.znl", text);
  CellFree(text);
  TFuncUnitMan manager;
  // This unit is given its text directly; the file written above is what the USEFILEUNIT call
  // further down reads.
  manager.Add(std::make_unique<TScriptUnit>("local:\\bad.znl", "ERROR(MSG: \"broken\")", &base_));
  TFuncUnitCustom* unit = manager.Find("local:\\bad.znl");
  // The second attempt must fail with the same error. If the failed run left the context marked as
  // built, GetContext would return it half filled without raising anything.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      unit->GetContext();
      ADD_FAILURE();
    } catch (const EScript& e) {
      EXPECT_EQ(e.Message(), "broken");
    }
  }
  try {
    TValueRef result(RunText("USEFILEUNIT(FILENAME: \"local:\\\\bad.znl\")", &base_));
    ADD_FAILURE();
  } catch (const EParse& e) {
    // The unit is first built while the text is read.
    EXPECT_EQ(e.Message(), "broken");
  }
}

// The file is looked up while the text is being parsed, so the failure is an EParse and nothing of
// the script has run.
TEST_F(ScriptFileUnitTest, AMissingFileFailsTheParse) {
  try {
    TValueRef result(RunText("USEFILEUNIT(FILENAME: \"local:\\\\none.znl\")", &base_));
    ADD_FAILURE();
  } catch (const EParse& e) {
    // The path in the message has a single backslash, since both levels of escaping are resolved
    // by then.
    EXPECT_EQ(Cp1251ToUtf8(e.Message()), "UseFileUnit: Не найден файл \"local:\\none.znl\"");
  }
}

}  // namespace
}  // namespace zn::test
