// The REGEXP, XML, STRPARSER and LONGJOB units as the start-up registers them: every
// function under its bare and qualified name, in the unit's order, with its class, its
// parameters and its help text byte for byte; STRPARSER also in a script functional's
// run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// Compares registered function units with a hand-written table, so a changed name, class,
// parameter list or help text shows up as a failure. Units() builds the table as TUnitCase entries
// holding TFunctionCase rows. The first test takes the manager of the root context, finds each
// unit in it and holds its declarations against the rows; the second builds the units of a script
// functional in a context of its own and checks which ones are present. Neither test runs a
// script, so what the functions compute is not covered here.
struct TFunctionCase {
  std::string Name;
  std::string ClassName;
  std::vector<std::string> Params;
  std::string Help;
};

// Unit serves twice: as the key given to the manager and as the prefix of qualified names, so
// REGEXP with NEW is also looked up as REGEXP::NEW.
struct TUnitCase {
  std::string Unit;
  std::vector<TFunctionCase> Functions;
};

// Russian help texts go through _cp because descriptions are held in CP1251 and the comparison is
// exact: one lost space fails the test. A function added to one of these units needs a row here
// too, or the count check fails.
std::vector<TUnitCase> Units() {
  // NEWJOB and NEWCOUNTEDJOB both end their help with this text. It begins with a space because it
  // is appended right after a full stop.
  const std::string jobTail =
      " Объект нужно сохранить в переменную, иначе он сразу освободится. CanCancel - возможность прервать работу (см. "
      "ф-ю LONGJOB::CANCELED)."_cp;
  return {
      {"REGEXP",
       {
           {"NEW", "TFD_RegExpNew", {"STR"}, "Создание нового рег. выражения из строки STR."_cp},
           {"EXEC", "TFD_RegExpExec", {"REGEXP", "STR"},
            "Исполнить регулярное выражение REGEXP над строкой STR. Возвращает логику, true - если выражение подошло."_cp},
           {"MATCH", "TFD_RegExpMatch", {"REGEXP", "NUM"},
            "Взять NUM-результат выборки из регулярного выражения REGEXP."_cp},
       }},
      {"XML",
       {
           {"LOAD_FROM_TEXT", "TFD_XMLLoadFromText", {"STR"}, "Загрузка XML документа из строки STR."_cp},
           {"GET_NAME", "TFD_XMLGetName", {"NODE"}, "Получить имя текущего элемента NODE"_cp},
           {"GET_CHILD_COUNT", "TFD_XMLGetChildCount", {"NODE"}, "Количество дочерних элементов в NODE"_cp},
           {"GET_CHILD", "TFD_XMLGetChild", {"NODE", "INDEX"},
            "Получение дочернего элемента от переданного NODE по индексу INDEX"_cp},
           {"GET_CHILD_BY_NAME", "TFD_XMLGetChildByName", {"NODE", "NAME"},
            "Получение дочернего элемента NODE по имени NAME."_cp},
           {"GET_ATTR_BY_NAME", "TFD_XMLGetAttrByName", {"NODE", "NAME"},
            "Получение значения атрибута по имени. Если запрошенного атрибута нет, то возвращается nil."_cp},
           {"GET_ATTR_COUNT", "TFD_XMLGetAttrCount", {"NODE"}, "Получение количества атрибутов в текущем элементе."_cp},
           {"GET_ATTR_NAME", "TFD_XMLGetAttrName", {"NODE", "INDEX"}, "Получение имени атрибута по индексу."_cp},
           {"GET_ATTR_VALUE", "TFD_XMLGetAttrValue", {"NODE", "INDEX"}, "Получение значения атрибута по индексу."_cp},
           {"IS_NODE", "TFD_XMLIsNode", {"ELEM"},
            "Переданный элемент является узлом? У узла есть имя, атрибуты и дочерние элементы. Функция возвращает "
            "BOOL."_cp},
           {"HAS_TEXT", "TFD_XMLHasText", {"ELEM"},
            "Переданный элемент является текстом? Над текстом допустима операция GET_TEXT. Функция возвращает BOOL."_cp},
           {"GET_TEXT", "TFD_XMLGetText", {"ELEM"},
            "Получить текст текущего элемента. Возможность получения текста можно проверить функцией HAS_TEXT. "
            "Возвращает строку."_cp},
       }},
      {"STRPARSER",
       {
           {"MAKE", "TStrParser_Make", {"TEXT"}, "Создать парсер. TEXT - текст для разбора."_cp},
           {"SKIPCHARS", "TStrParser_Skipchars", {"PARSER", "CHARS"}, "SkipChars"},
           {"DOSTR", "TStrParser_DoStr", {"PARSER", "STR", "CASESENS"},
            "проверить строку STR, CASESENS - чуствительность к регистру символов)"_cp},
           {"GETWORD", "TStrParser_GetWord", {"PARSER"}, "получение слова (от A -...)"_cp},
           {"DONUMBER", "TStrParser_DoNumber", {"PARSER", "ISINT"},
            "получение числа, IsInt = true - целочисленное значение иначе с плавающей точкой. Само число в "
            "LastNumber"_cp},
           {"LASTNUMBER", "TStrParser_LastNumber", {"PARSER"}, "Последнее число, выбранное функцией DONUMBER."_cp},
           {"EOF", "TStrParser_EOF", {"PARSER"}, "Завершен ли разбор."_cp},
           {"DOSTRTERM", "TStrParser_DoStrTerm", {"PARSER", "TERM"},
            "Взять строку от текущей позиции до терминального символа."_cp},
           {"BLOCKBEGIN", "TStrParser_BlockBegin", {"PARSER"},
            "Начать блок разбора. Работа с блоками.Например, с текущей позиции допустимо несколько сложных "
            "конструкций,если при разборе первого варианта возникает ошибка, можно отменить блок,и попробовать "
            "разобрать следующий вариант }"_cp},
           {"BLOCKEND", "TStrParser_BlockEnd", {"PARSER", "APPLY"}, "Закончить блок разбора."_cp},
       }},
      {"LONGJOB",
       {
           {"NEWJOB", "TFD_LongJobNewJob", {"CAPTION", "CANCANCEL"},
            "Создает объект простой работы с неизвестным временем исполнения и количеством шагов."_cp + jobTail},
           {"NEWCOUNTEDJOB", "TFD_LongJobNewCountedJob", {"CAPTION", "COUNT", "CANCANCEL"},
            "Создает объект работы с известным количеством шагов COUNT."_cp + jobTail},
           {"CANCELED", "TFD_LongJobCanceled", {"JOB"}, "Возвращает true, если работа JOB прервана пользователем."_cp},
           {"SETCOUNT", "TFD_LongJobSetCount", {"JOB", "COUNT"},
            "Установить очередной шаг в COUNT работы JOB. Возвращает переданную JOB."_cp},
       }},
  };
}

class OwningUnitsRegistrationTest : public LibraryTest {};

// The count and the lookups complete each other: the count catches a function the table lacks, the
// lookups catch a row the unit lacks.
TEST_F(OwningUnitsRegistrationTest, EachUnitHoldsItsFunctionsInOrderUnderBothNames) {
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  // Fatal, since the loop dereferences the pointer. The same holds for found and bare below: a
  // missing unit or function ends the whole test, while a failed EXPECT lets the remaining rows be
  // compared.
  ASSERT_NE(manager, nullptr);
  for (const TUnitCase& unit : Units()) {
    SCOPED_TRACE(unit.Unit);
    TFuncUnitCustom* found = manager->Find(unit.Unit);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), unit.Unit);
    TContext& context = found->GetContext();
    EXPECT_TRUE(context.ReadOnly());
    TStringList names;
    ListFunctionNames(context, names);
    // Each function counts once here although it can be found under two names; REGEXP, for
    // example, must give 3 and not 6.
    EXPECT_EQ(names.Count(), static_cast<int>(unit.Functions.size()));
    for (const TFunctionCase& function : unit.Functions) {
      SCOPED_TRACE(function.Name);
      TFunctionDecl* bare = FindFunctionDecl(context, function.Name);
      ASSERT_NE(bare, nullptr);
      // Compares pointers, not contents: the qualified name has to lead to the very declaration
      // found under the bare name, not to an equal one.
      EXPECT_EQ(FindFunctionDecl(context, unit.Unit + "::" + function.Name), bare);
      EXPECT_EQ(bare->ClassName(), function.ClassName);
      // The vectors are compared whole, so the order of parameters matters as well as their names.
      EXPECT_EQ(bare->ParamNames(), function.Params);
      // The message is converted to UTF-8 only to be readable on failure; the comparison itself is
      // on the CP1251 bytes.
      EXPECT_EQ(bare->Description(), function.Help) << Cp1251ToUtf8(bare->Description());
    }
  }
}

// Covers the smaller set of units: STRPARSER has to be there, while three units that the test
// above finds through the root context must not be.
TEST_F(OwningUnitsRegistrationTest, AScriptFunctionalsRunHoldsStrParser) {
  TContext context(nullptr);
  // Has to come before GetUnitManager, which looks for the manager in this same context.
  BuildScriptFuncUnits(context, nullptr);
  TFuncUnitMan* manager = GetUnitManager(context);
  ASSERT_NE(manager, nullptr);
  EXPECT_NE(manager->Find("STRPARSER"), nullptr);
  // The name is streamed into the message because the loop has no SCOPED_TRACE to tell which unit
  // turned up.
  for (const char* absent : {"REGEXP", "XML", "LONGJOB"}) EXPECT_EQ(manager->Find(absent), nullptr) << absent;
}

}  // namespace
}  // namespace zn::test
