// The LIST, STR and DATE units as the program's start-up registers them: the functions of
// each unit under their bare and qualified names, with their classes, parameters and
// help texts, visible after USE only; the kinds the parser checks; and the start-up that
// fills and empties the root context's slots and the script functional's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/FunctionUnitDate.h"
#include "script/library/FunctionUnitList.h"
#include "script/library/FunctionUnitStr.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// One expected declaration, checked field by field against what the unit registered. Strings made
// with the _cp suffix hold Cp1251 text, so they compare byte for byte with the registered ones.
struct TFunctionCase {
  std::string Name;
  std::string ClassName;
  // In declared order. The whole vector is compared, so a swapped pair fails as a missing name
  // does; the order matters to scripts because unnamed arguments are bound by it.
  std::vector<std::string> Params;
  // Empty switches the exact comparison off. That is so for FORMAT, TRIMQM and IFS, whose texts
  // are checked by fragments in a test of their own.
  std::string Help;
};

// The rows may stand in any order, since the test sorts the expected names before comparing them.
struct TUnitCase {
  std::string Unit;
  std::vector<TFunctionCase> Functions;
};

// The sentence shared by the texts of DELETE, GET, GET2, GETKEY and GETVALUE. It closes each of
// them except DELETE's, where one more sentence follows, hence the leading space there.
const std::string kSafeList = "Нумерация элементов списка начинается с нуля."_cp;

// The expected contents of the three units. The name lists are compared whole, so a function added
// to a unit, renamed or removed needs its row changed here too. Odd spacing and punctuation in the
// help texts, such as the trailing comma and space of LIST's MAKE, are part of what is compared
// and must not be tidied on this side alone.
std::vector<TUnitCase> Units() {
  return {
      {"LIST",
       {
           {"COUNT", "TFD_ListCount", {"LIST"}, "Возвращает количество элементов списка LIST."_cp},
           {"DELETE", "TFD_ListDelete", {"LIST", "NUM"},
            "Удаление NUM-элемента списка LIST. "_cp + kSafeList + " Возвращает сам список."_cp},
           {"GET", "TFD_ListGet", {"LIST", "NUM"}, "Получение NUM-элемента списка LIST. "_cp + kSafeList},
           {"GET2", "TFD_ListGet2", {"LIST", "NUM"},
            "БЕЗОПАСНОЕ получение NUM-элемента списка LIST. "_cp + kSafeList},
           {"INSERT", "TFD_ListInsert", {"LIST", "POS", "VALUE"},
            "Вставка значения VALUE в список LIST в позицию POS. Возвращается список LIST."_cp},
           {"POP", "TFD_ListPop", {"LIST"}, "Извлечение последнего значения из списка LIST."_cp},
           {"PUSH", "TFD_ListPush", {"LIST", "VALUE"},
            "Добавление значения VALUE в конец списка LIST. Возвращается список LIST."_cp},
           {"EXTRACT", "TFD_ListExtract", {"LIST", "NUM"},
            "Извлечение NUM-элемента из списка LIST. Нумерация с нуля. Возвращается извлеченный элемент."_cp},
           {"INDEXOF", "TFD_ListIndexOf", {"LIST", "COND"},
            "Определение позиции значения в списке LIST, соответствующего условию COND. = -1, если не найдено."_cp},
           {"NEW", "TFD_ListNew", {"SRCLIST"},
            "Создание нового переменного списка, если передан список SRCLIST, то возвращается его копия."_cp},
           {"MAKE", "TFD_ListMake", {}, "Создание нового переменного списка, "_cp},
           {"LAST", "TFD_ListLast", {"LIST"}, "Последний элемент списка LIST."_cp},
           {"GETKEY", "TFD_ListGetKey", {"LIST", "NUM"},
            "БЕЗОПАСНОЕ получение КЛЮЧА по NUM-элемента списка LIST. "_cp + kSafeList},
           {"VALBYKEY", "TFD_ListValByKey", {"LIST", "KEY"}, "значение по ключу"_cp},
           {"POSBYKEY", "TFD_ListPosByKey", {"LIST", "KEY"}, "Position по ключу"_cp},
           {"GETVALUE", "TFD_ListGetValue", {"LIST", "NUM"},
            "БЕЗОПАСНОЕ получение ЗНАЧЕНИЯ по NUM-элемента списка LIST. "_cp + kSafeList},
       }},
      {"STR",
       {
           {"FORMAT", "TFD_StrFormat", {"STR", "LIST"}, ""},
           {"MAKE", "TFD_StrMake", {"COUNT", "CHAR"}, "Аллоцировать строку на заданное количество символов"_cp},
           {"JOIN", "TFD_StrJoin", {"LIST", "DELIM", "COND"},
            "Объединение значений из списка LIST в строку с разделителем DELIM. Если условие COND "
            "возвращает true то значение включается в функцию. Текущее значение сидит в переменной "
            "$CUR. Функция BREAK может прервать исполнение цикла."_cp},
           {"SPLIT", "TFD_StrSplit", {"STR", "DELIM", "ALLOWEMPTY"},
            "Разделение строки STR на список подстрок, используя разделитель DELIM. Логика ALLOWEMPTY "
            "разрешает пустые подстроки."_cp},
           {"LINESPLIT", "TFD_StrLineSplit", {"STR", "ALLOWEMPTY"},
            "Разделение строки STR на список строк, по символам перевода строки (распознается как "
            "CR/LF(dos,windows), так и LF(unix)). Логика ALLOWEMPTY разрешает пустые строки."_cp},
           {"DOSTOWIN", "TFD_StrDosToWin", {"STR"}, "Преобразование строки STR из кодировки DOS в кодировку Windows."_cp},
           {"WINTODOS", "TFD_StrWinToDos", {"STR"}, "Преобразование строки STR из кодировки Windows в кодировку DOS."_cp},
           {"NUM", "TFD_StrNum", {"STR"},
            "Преобразование строки STR в число. Если передана пустая строка то возвращает 0."_cp},
           {"TEMPLATE", "TFD_StrTemplate", {"TEMPL", "STR"},
            "Применение шаблона TEMPL к строке STR. Пример допустимых шаблонов: |s|*...|, |n|@990.00|, "
            "|d|D.M.YC h:m:s|."_cp},
           {"GUID", "TFD_StrGuid", {}, "Создать GUID."_cp},
           {"LOWER", "TFD_StrLower", {"STR"}, "Возвращает строку STR в нижнем регистре."_cp},
           {"UPPER", "TFD_StrUpper", {"STR"}, "Возвращает строку STR в верхнем регистре."_cp},
           {"LEN", "TFD_StrLen", {"STR"}, "Возвращает длину строки STR."_cp},
           {"CHAR", "TFD_StrChar", {"STR", "POS"}, "Получить символ с позицией POS из строки STR"_cp},
           {"POS", "TFD_StrPos", {"SUBSTR", "STR"}, "Поиск позиции строки SUBSTR в строке STR"_cp},
           {"COPY", "TFD_StrCopy", {"STR", "POS", "COUNT"},
            "Копирует COUNT символов из строки STR, начиная с позиции POS. COUNT может быть больше длины строки"_cp},
           {"PAST", "TFD_StrPast", {"STR", "PAST", "POS", "COUNT"},
            "Копирует COUNT символов из строки PAST,  в строку STR в позицию POS с заменой."_cp},
           {"PAST0", "TFD_StrPast0", {"STR", "PAST", "POS", "COUNT"},
            "Копирует COUNT символов из строки PAST,  в строку STR в позицию POS с заменой. НЕ возвращает "
            "новую строку, а изменяет переданную."_cp},
           {"EACHLINE", "TFD_EachLine", {"STR", "FUNCTOR"}, "Запускает функтора для каждой строки."_cp},
           {"TRIMQM", "TFD_StrTrimQuotationMarks", {"STR"}, ""},
           {"TOREPORTVAL", "TFD_StrToReportVal", {"STR"}, "Преобразование строки STR в строку для pagelens."_cp},
           {"REPLACE", "TFD_StrReplace", {"STR", "STR_FOR_DELETE", "STR_FOR_INSERT"}, "Замена подстроки"_cp},
           {"CHR", "TFD_StrChr", {"ORDER"}, "CHR"},
           {"TRIM", "TFD_StrTrim", {"STR"}, "Убирает все ведущие и хвостовые пробелы независимо от их числа."_cp},
           {"STRTRANS", "TFD_StrStrtrans", {"STR", "SUBSTR1", "SUBSTR2"},
            "Заменяет в исходной STR все SUBSTR1 на SUBSTR2, и возвращает результат."_cp},
           {"IFS", "TFD_StrIfs", {"SUBSTR", "STR"}, ""},
           {"NUM2HEX", "TFD_Str_NUM2HEX", {"NUM"}, "Преобразование числа NUM в Hex строку."_cp},
           {"HEX2NUM", "TFD_Str_HEX2NUM", {"STR"},
            "Преобразование HEX строки STR в число. Если передана пустая строка, то возвращает 0."_cp},
       }},
      {"DATE",
       {
           {"STRTOEVENT", "TFD_StrToEvent", {"STR"}, "Преобразование строки STR в событие (дата и время)."_cp},
           {"STRTODATE", "TFD_StrToDate", {"STR"}, "Преобразование строки STR в дату."_cp},
           {"STRTOTIME", "TFD_StrToTime", {"STR"}, "Преобразование строки STR во время ."_cp},
           {"DAYOFWEEK", "TFD_DayOfWeek", {"DATE"},
            "Возвращает номер дня недели, полученный из даты Date. 1 - понедельник, 7 - воскресенье."_cp},
           {"SHIFT", "TFD_DayShift", {"DATE", "DAYS", "MONTHS", "YEARS"}, "Сместить дату"_cp},
           {"DAY", "TFD_Day", {"DATE"}, "День даты"_cp},
           {"MONTH", "TFD_DateMonth", {"DATE"}, "Месяц даты"_cp},
           {"YEAR", "TFD_DateYear", {"DATE"}, "Год даты"_cp},
           {"DAYSINMONTH", "TFD_DaysInMonth", {"YEAR", "MONTH"}, "Дней в месяце"_cp},
           {"DAYSINMONTH2", "TFD_DaysInMonth2", {"DATE"}, "Дней в месяце"_cp},
           {"MAKE", "TFD_DayMake", {"DATE", "DAYS", "MONTHS", "YEARS"}, "Собрать дату"_cp},
       }},
  };
}

// Adds nothing to its base, which sets up the root context these tests read; the name only gives
// them a suite of their own.
class UnitRegistrationTest : public LibraryTest {};

// Walks the table twice per unit: first the complete set of names, which catches extra functions,
// then each declaration by lookup, which catches wrong details.
TEST_F(UnitRegistrationTest, EachUnitHoldsExactlyItsFunctionsUnderBothNames) {
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  ASSERT_NE(manager, nullptr);
  for (const TUnitCase& unit : Units()) {
    // Adds the unit's name to the failures below, which would otherwise look alike for every pass
    // of the loop.
    SCOPED_TRACE(unit.Unit);
    TFuncUnitCustom* found = manager->Find(unit.Unit);
    ASSERT_NE(found, nullptr);
    TContext& context = found->GetContext();
    // Once start-up is over, a unit's context must be closed to changes.
    EXPECT_TRUE(context.ReadOnly());
    TStringList names;
    // The listing is expected to hold bare names only. The qualified form is a matter of lookup
    // and must not show up as a second entry.
    ListFunctionNames(context, names);
    std::vector<std::string> registered, expected;
    for (int i = 0; i < names.Count(); ++i) registered.emplace_back(names[i]);
    for (const TFunctionCase& function : unit.Functions) expected.push_back(function.Name);
    // Only the expected side is sorted, so the listing itself has to come out in ascending byte
    // order: DAYSINMONTH before DAYSINMONTH2, and GET, GET2, GETKEY, GETVALUE, as digits precede
    // letters.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(registered, expected);
    for (const TFunctionCase& function : unit.Functions) {
      SCOPED_TRACE(function.Name);
      TFunctionDecl* bare = FindFunctionDecl(context, function.Name);
      ASSERT_NE(bare, nullptr);
      // Compares pointers, not contents: COUNT and LIST::COUNT must lead to one and the same
      // declaration, not to two equal ones.
      EXPECT_EQ(FindFunctionDecl(context, unit.Unit + "::" + function.Name), bare);
      EXPECT_EQ(bare->ClassName(), function.ClassName);
      EXPECT_EQ(bare->ParamNames(), function.Params);
      // The three help texts written from their description are checked for their words.
      if (!function.Help.empty()) {
        EXPECT_EQ(bare->Description(), function.Help);
      }
    }
  }
}

// Covers the rows whose Help is empty. Only key fragments are looked for, so the wording around
// them may change without breaking the test.
TEST_F(UnitRegistrationTest, HelpTextsWithQuotesNameWhatTheyDescribe) {
  TContext& str = GetUnitManager(*GetRootContext())->Find("STR")->GetContext();
  const std::string format = FindFunctionDecl(str, "FORMAT")->Description();
  for (const char* part : {"%n", "%%", "STR::FORMAT(", "LIST: [\""})
    EXPECT_NE(format.find(part), std::string::npos) << part;
  const std::string trim = FindFunctionDecl(str, "TRIMQM")->Description();
  // A search backwards from index 0 can match only at the start, so this is a prefix test; a text
  // that holds the sentence further on gives npos and fails.
  EXPECT_EQ(trim.rfind("Трим для кавычек. Убирает только симметричные кавычки следующих видов:"_cp, 0), 0u);
  // The plain quotes are wrapped in std::string so that the list has one element type together
  // with the _cp ones.
  for (const std::string& quote : {std::string("\""), std::string("'"), std::string("<"), std::string(">"),
                                   std::string("["), std::string("]"), "«"_cp, "»"_cp})
    EXPECT_NE(trim.find(quote), std::string::npos) << Cp1251ToUtf8(quote);
  const std::string ifs = FindFunctionDecl(str, "IFS")->Description();
  EXPECT_NE(ifs.find('"'), std::string::npos);
  EXPECT_NE(ifs.find("SUBSTR"), std::string::npos);
}

// Parsing alone is tested first, then one script is run. A function that was not brought in by USE
// is already refused by the parser, not at the call.
TEST_F(UnitRegistrationTest, FunctionsAreReachedAfterUseOnly) {
  TContext base(GetRootContext());
  auto parses = [&base](std::string_view text) {
    try {
      // A fresh child context for each text keeps the parses apart, so an earlier USE cannot make
      // a later text pass.
      TContext parse(&base);
      // The tree is never evaluated; only whether parsing threw counts. That is why COUNT()
      // without its LIST may pass below: a missing argument is no parse error.
      TValueRef tree(ParseScriptText(parse, text));
      return true;
    } catch (const EParse&) {
      // Only a parse error means refusal. An exception of another type leaves the lambda and fails
      // the test instead of passing for a refusal.
      return false;
    }
  };
  // Without USE the qualified form is refused just as the bare one is; naming the unit in the call
  // does not bring it in.
  for (const char* call : {"LIST::COUNT()", "COUNT()", "STR::LEN(STR: \"a\")", "DATE::DAY()"})
    EXPECT_FALSE(parses(call)) << call;
  EXPECT_TRUE(parses("USE LIST; LIST::COUNT(); COUNT()"));
  EXPECT_TRUE(parses("USE STR; LEN(STR: \"a\")"));
  EXPECT_TRUE(parses("USE date; DATE::DAY(); DAY()")) << "unit names in any case";
  // Here the fixture's helper supplies the USE. The sum is 2 elements + 3 characters + 1, so DAY
  // without a date answers 1.
  EXPECT_EQ(Result("COUNT(LIST: [1, 2]) + STR::LEN(STR: \"abc\") + DAY()"), "6");
}

// Each position is matched to the parameter order of the declaration. In DATE::MAKE the second
// parameter is DAYS, so 4 replaces the 15 of the date; STR::POS takes the substring first and
// finds "c" at 3, counted from 1, whereas LIST::GET counts from 0 and gives 8. One argument more
// than declared is a parse error: the fourth for COPY, the very first for LIST::MAKE.
TEST_F(UnitRegistrationTest, UnnamedArgumentsTakeTheDeclaredNamesInOrder) {
  const TScriptCase cases[] = {
      {"STR::COPY(\"abcdef\", 2, 3)", "result bcd"},
      {"STR::POS(\"c\", \"abc\")", "result 3"},
      {"STR::TEMPLATE(\"|s|*|\", \"x\")", "result x"},
      {"DATE::DAY(DATE::MAKE(DATE::STRTODATE(\"15.03.2024\"), 4))", "result 4"},
      {"LIST::GET([7, 8], 1)", "result 8"},
      {"STR::COPY(\"abcdef\", 2, 3, 4)", "EParse " + "Лишний параметр, несоответствие декларации"_cp},
      {"LIST::MAKE(1)", "EParse " + "Лишний параметр, несоответствие декларации"_cp},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
}

// The parser can judge only what it knows before the run: literals and calls with a known result
// kind. A variable passes here and its value is checked at the call, so STR::LEN refuses a literal
// 5 but accepts a variable that holds 5.
TEST_F(UnitRegistrationTest, TheParserChecksTheDeclaredKinds) {
  // An EParse, raised before anything runs; a wrong kind found during the run surfaces as an
  // EScript instead.
  const std::string refused = "EParse " + "Недопустимый тип параметра"_cp;
  const TScriptCase cases[] = {
      {"LIST::COUNT(LIST: 5)", refused},
      {"STR::LEN(STR: LIST::MAKE())", refused},
      {"STR::LEN(STR: 5)", refused},
      {"DATE::DAY(DATE: \"15.03.2024\")", refused},
      {"LIST::GET(LIST: [1], NUM: \"0\")", refused},
      {"STR::SPLIT(STR: \"a\", ALLOWEMPTY: 1)", refused},
      // A variable is of any kind, GET's result too.
      {"$x := [1, 2]; LIST::COUNT(LIST: $x)", "result 2"},
      {"$l := [\"ab\"]; STR::LEN(STR: LIST::GET(LIST: $l, NUM: 0))", "result 2"},
      // Unchecked and any-kind parameters take everything.
      {"STR::REPLACE(STR: \"aXb\", STR_FOR_DELETE: \"X\", STR_FOR_INSERT: 5)", "result a5b"},
      {"DATE::DAYOFWEEK(DATE: DATE::STRTOEVENT(STR: \"12.01.2025 10:00\"))", "result 7"},
      {"LIST::PUSH(LIST: LIST::MAKE(), VALUE: [1])", "result [[1]]"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
}

// Every unit of the root table, in its order, each found whatever the
// case of its name.
const std::vector<std::string>& RootUnits() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid for the callers that loop over it.
  static const std::vector<std::string> units = {
      "SYSTEM",     "STR",    "DB",     "OM",      "LIST",   "DEBUG",  "REGEXP",   "FILE",
      "DS",         "DIALOGS", "FR",    "SHTRIHMFRK", "MAIL", "SHMEM",  "DATE",   "EXTERNALDB",
      "DBTRASH",    "ERRORS", "LONGJOB", "STRPARSER", "CPMORION", "MATH", "XML", "EAN13", "DSCL"};
  return units;
}

// Compares the listing unsorted, so moving an entry of the root table fails the test even if no
// unit is lost.
TEST_F(UnitRegistrationTest, TheRootListsEveryUnitInTheTablesOrder) {
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  TStringList units;
  manager->ListUnits(units);
  std::vector<std::string> names;
  for (int i = 0; i < units.Count(); ++i) names.emplace_back(units[i]);
  // The listing gives the table's spelling, EAN13, although that unit calls itself Ean13.
  EXPECT_EQ(names, RootUnits());
}

// Looks every unit up by its table name and again in lower case.
TEST_F(UnitRegistrationTest, EachRootUnitIsFoundInAnyCase) {
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  for (const std::string& name : RootUnits()) {
    for (const std::string& asked : {name, AnsiLowerCase(name)}) {
      TFuncUnitCustom* unit = manager->Find(asked);
      ASSERT_NE(unit, nullptr) << asked;
      // A unit's own name need not be in capitals, so it is raised before it is compared with the
      // table's.
      EXPECT_EQ(AnsiUpperCase(unit->Name()), name);
    }
  }
  // The answer keeps the unit's own spelling, whatever spelling was asked for.
  EXPECT_EQ(manager->Find("ean13")->Name(), "Ean13");
  EXPECT_EQ(manager->Find("dialogs")->Name(), "DIALOGS");
  EXPECT_EQ(manager->Find("Dscl")->Name(), "DSCL");
}

// A plain TEST without the fixture, because it runs start-up and shutdown itself and needs to see
// the state before, between and after them.
TEST(ScriptLibraryStartUpTest, FinalizingEmptiesWhatInitializingFilled) {
  // Has to come before the root context is built, which takes its units from the slots filled
  // here.
  InitializeScriptLibrary();
  InitRootScriptContext();
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  EXPECT_NE(manager->Find("LIST"), nullptr);
  EXPECT_NE(manager->Find("STR"), nullptr);
  EXPECT_NE(manager->Find("DATE"), nullptr);
  // The root context goes before the library is finalized, the reverse of the order in which they
  // were set up. A new root is then built to show what the emptied slots leave.
  FreeRootContext();
  FinalizeScriptLibrary();
  InitRootScriptContext();
  TStringList units;
  GetUnitManager(*GetRootContext())->ListUnits(units);
  // Stops the test on a wrong count, so that the next line does not index an empty list.
  ASSERT_EQ(units.Count(), 1);
  // SYSTEM does not depend on the library's start-up and is the only unit left without it.
  EXPECT_EQ(units[0], "SYSTEM");
  // Leaves no root context behind; the rest of the test builds contexts of its own.
  FreeRootContext();

  // The script functional's table: a run's manager holds the units while they are
  // registered.
  auto unitsOfARun = [] {
    // Has no parent, so the units listed come from BuildScriptFuncUnits alone and not from a root
    // context.
    TContext context(nullptr);
    BuildScriptFuncUnits(context, nullptr);
    TStringList list;
    GetUnitManager(context)->ListUnits(list);
    std::vector<std::string> names;
    // Copied into strings, since the list and the context end with the lambda.
    for (int i = 0; i < list.Count(); ++i) names.emplace_back(list[i]);
    return names;
  };
  // With the library finalized, a run still gets these three units; the others depend on the
  // entries that start-up fills.
  EXPECT_EQ(unitsOfARun(), (std::vector<std::string>{"SYSTEM", "DB", "OMPARAMS"}));
  // A second start after a shutdown must fill the entries again. The order expected next is that
  // of the run's own table: STR is sixth there, but second in the root table.
  InitializeScriptLibrary();
  // DS acts on data sources, which a functional's run has none of.
  // All sixteen units of a run, in the order of its table.
  EXPECT_EQ(unitsOfARun(),
            (std::vector<std::string>{"SYSTEM", "DB", "OM", "LIST", "DEBUG", "STR", "OMPARAMS", "DATE", "FR",
                                      "SHTRIHMFRK", "SHMEM", "ERRORS", "STRPARSER", "MATH", "EAN13", "FILE"}));
  // Balances the second start, so that later tests in the same process begin with the library shut
  // down.
  FinalizeScriptLibrary();
}

}  // namespace
}  // namespace zn::test
