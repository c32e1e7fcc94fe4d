// The DEBUG, ERRORS, MATH, Ean13, OM, SHMEM, DS, DIALOGS and DSCL units as the start-up
// registers them:
// each unit's functions under their bare and qualified names, in order, with their
// classes, parameters and help texts byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// Compares the registered service units with a table of expected functions, then runs three short
// scripts to see how names are resolved. Units() supplies the table, and the first test looks up
// each unit in the root context's manager and checks its declarations row by row. One help text is
// left empty in the table and checked by fragments after the loop, which relies on the loop having
// found that unit and function. The second test shows that a unit must be named in USE before its
// functions can be called.
struct TFunctionCase {
  std::string Name;
  std::string ClassName;
  std::vector<std::string> Params;
  std::string Help;
};

// Unit is also the prefix of the qualified names, so the table's EAN13 gives EAN13::EAN13TOFONT.
struct TUnitCase {
  std::string Unit;  // the name the manager keys it by
  // What the unit's Name() returns. It differs from the key in one entry only: the unit found
  // under EAN13 calls itself Ean13.
  std::string OwnName;
  std::vector<TFunctionCase> Functions;
};

// An empty Help means that the description is not compared for that row, as with SOCKETSETFLAG.
// Other texts must match exactly, including double spaces, and the Russian ones go through _cp
// because descriptions are CP1251.
std::vector<TUnitCase> Units() {
  // Stands in the middle of the help of SCRIPTEXEC and SCRIPTEXECASYNC. The space at its end
  // separates it from the sentence appended after it.
  const std::string onServer = "Параметр PARAM на сервере доступен в переменной $PARAM. "_cp;
  return {
      {"DEBUG", "DEBUG",
       {
           {"SYSLOG", "TFD_SysLog", {"MSG", "MODULE"},
            "Вывести сообщение MSG в системный лог. Можно указать имя модуля MODULE, породившего это сообщение."_cp},
           {"SLEEP", "TFD_Sleep", {"MSEC"}, "Засыпание на MSEC милисекунд."_cp},
       }},
      {"ERRORS", "ERRORS", {{"SKIP", "TFD_SkipWrite", {"BODY"}, "Игнорировать ошибке в скриптовом блоке"_cp}}},
      {"MATH", "MATH", {{"ROUND", "TMath_Round", {"VALUE", "EXACTNESS"}, "Округлить число до заданной точности."_cp}}},
      {"EAN13", "Ean13",
       {
           {"ARTICULTOEAN13", "TFDEan13_ArticulToEan13", {"ARTICUL", "DUMP", "EX"},
            "Получение кода EAN13 из артикула. ARTICUL - строка, максимум 12 значимых цифр. Если длина больше 12 "
            "символов, то остальные не учитываются (отбрасываются символы справа). Если длина меньше 12 символов, "
            "то артикул дополняется символами DUMP (дополнение выполняется слева строки)."_cp},
           {"EAN13TOFONT", "TFDEan13_Ean13ToFont", {"EAN13"},
            "Получение символов для шрифта [Code EAN13] из строки, содержащей код ean13."_cp},
       }},
      {"OM", "OM",
       {
           {"SOCKETSETFLAG", "TFD_SocketSetFlag", {"IDT", "IDA", "IDS", "FLAG", "VALUE"}, ""},
           {"ATTRUNITCOUNT", "TFD_AttrUnitCount", {"IDA", "IDT"}, "Количество юнитов в атрибуте"_cp},
       }},
      {"SHMEM", "SHMEM",
       {
           {"GET", "TFD_Get", {"NAME"}, "Получение значения по имени NAME из общей памяти."_cp},
           // With a Latin "c".
           {"SET", "TFD_Set", {"NAME", "VALUE"}, "Размещение значения "_cp + "c" + " именем NAME в общей памяти."_cp},
           {"ADD", "TFShMem_Add", {"NAME", "VALUE"}, "Добавление значения к текущему значению в глобальной памяти."_cp},
       }},
      {"DS", "DS",
       {
           {"SCRIPTEXEC", "TFD_ScriptExec", {"SCRIPT", "PARAM"},
            "Исполнить скрипт SCRIPT на сервере. "_cp + onServer + "Возвращает результат исполнения скрипта."_cp},
           {"SCRIPTEXECASYNC", "TFD_ScriptExecAsync", {"SCRIPT", "PARAM"},
            "АСИНХРОННО Исполнить скрипт SCRIPT на сервере. "_cp + onServer + "Возвращает результат TRUE."_cp},
           {"UPDATE", "TFD_Update", {"ALL", "FORCERESELECT"},
            "Обновить данные источника данных. ALL: Boolean - обновить все источники данных формы (по умолчанию "
            "false). Ничего не возвращает."_cp},
           {"UPDATECASCADE", "TFD_UpdateCascade", {"FORCERESELECT"},
            "Обновить данные в каскаде источников данных до рабочего стола.  Ничего не возвращает."_cp},
           {"CLOSE", "TFD_Close", {"APPLY"}, "Закрывает DS вместе с формой."_cp},
           {"APPLY", "TFD_Apply", {}, "Применить. Ничего не возвращает."_cp},
           {"REPRECURSLEVEL", "TFD_RepRecursLevel", {},
            "Возвращает уровень вложенности при печати в отчете рекурсивного списка."_cp},
           {"SETCURRENTOBJECT", "TFD_SetCurrentObject", {"OBJECT"}, "Установить текущий объект."_cp},
           {"CLEARMASTERLINKS", "TFD_ClearMasterLinks", {}, "Отвязка источника данных от родительских источниках."_cp},
       }},
      {"DIALOGS", "DIALOGS",
       {
           {"HINTINFO", "TFD_HintInfo", {"TEXT", "CAPTION"},
            "Вывод информационного всплывающего сообщения TEXT с заголовком CAPTION."_cp},
           {"OPENFILETEXT", "TFD_OpenFileText", {"CAPTION"}, "Открыть текст из файла. CAPTION - заголовок диалога."_cp},
           {"OPENFILE", "TFD_OpenFile", {"CAPTION"},
            "Открыть файл. CAPTION - заголовок диалога. Результат - путь к файлу."_cp},
           {"DLGQUESTION", "TFD_DlgQuestion", {"TEXT", "CAPTION"},
            "Диалог-вопрос с заголовком CAPTION и текстом вопроса TEXT. Возвращает TRUE если пользователь нажал "
            "кнопку \"Да\""_cp},
           {"APPMSGS", "TFD_APPMSGS", {}, "Application.ProcessMessages"},
           {"SETFOCUS", "TFD_SetFocus", {"ENT_NAME"},
            "Установка фокуса на именованную сущность. См. свойства сущности->Идентификационное имя."_cp},
           {"CLICK", "TFD_Click", {"ENT_NAME"}, "Клик. См. свойства сущности->Идентификационное имя."_cp},
       }},
      {"DSCL", "DSCL",
       {
           {"DATAFORMEXECMODIFY", "TFD_DataFormExecModify",
            {"CLASSINDEX", "FORMUID", "OBJECT", "MODAL", "PARAMS", "LEFT", "TOP"},
            "Исполнить форму. Вызывать на клиентской стороне."_cp},
           {"REPORTFORMEXEC", "TFD_ReportFormExec", {"CLASSINDEX", "FORMUID", "OBJECT", "QPRINT", "PARAMS"},
            "Выполнить отёт. Вызывать на клиентской стороне."_cp},
       }},
  };
}

class ServiceUnitsRegistrationTest : public LibraryTest {};

// Lookups by name find a missing or renamed function, and the count finds an extra one, so a new
// function in a unit needs a new row in Units().
TEST_F(ServiceUnitsRegistrationTest, EachUnitHoldsItsFunctionsInOrderUnderBothNames) {
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  // The pointer is used in the loop and again after it, so a missing manager has to end the test
  // here.
  ASSERT_NE(manager, nullptr);
  for (const TUnitCase& unit : Units()) {
    // Puts the unit's name into the message of any failure inside the loop; the inner trace adds
    // the function's name.
    SCOPED_TRACE(unit.Unit);
    TFuncUnitCustom* found = manager->Find(unit.Unit);
    ASSERT_NE(found, nullptr);
    // Compared with OwnName and not with the key used for Find, since the two may differ in letter
    // case.
    EXPECT_EQ(found->Name(), unit.OwnName);
    TContext& context = found->GetContext();
    TStringList names;
    ListFunctionNames(context, names);
    // Functions are counted once, not once per name: MATH has to give 1 although ROUND also
    // answers to MATH::ROUND.
    EXPECT_EQ(names.Count(), static_cast<int>(unit.Functions.size()));
    for (const TFunctionCase& function : unit.Functions) {
      SCOPED_TRACE(function.Name);
      TFunctionDecl* bare = FindFunctionDecl(context, function.Name);
      ASSERT_NE(bare, nullptr);
      // Both names must give the same declaration object; an equal copy registered under the
      // second name would fail.
      EXPECT_EQ(FindFunctionDecl(context, unit.Unit + "::" + function.Name), bare);
      EXPECT_EQ(bare->ClassName(), function.ClassName);
      EXPECT_EQ(bare->ParamNames(), function.Params);
      // Without this condition the empty entry of SOCKETSETFLAG would be compared with its real
      // description and fail.
      if (!function.Help.empty()) {
        EXPECT_EQ(bare->Description(), function.Help);
      }
    }
  }
  // The result of Find and of FindFunctionDecl is used without a check because the loop has
  // already asserted both for OM and SOCKETSETFLAG. Keep this after the loop, and keep that row in
  // the table.
  const std::string flagHelp =
      FindFunctionDecl(manager->Find("OM")->GetContext(), "SOCKETSETFLAG")->Description();
  // A prefix test: rfind with position 0 returns 0 only if the description begins with this text.
  EXPECT_EQ(flagHelp.rfind("Установить флаг сокету. Флаги:"_cp, 0), 0u);
  // The words may stand anywhere in the text and in any order; only their presence is required.
  for (const char* word : {"set", "unset", "reset", "true", "false"})
    EXPECT_NE(flagHelp.find(word), std::string::npos) << word;
}

// Each script is complete in itself, so a USE in one does not help the next.
TEST_F(ServiceUnitsRegistrationTest, QualifiedNamesNeedTheUnitInUse) {
  // USE MATH makes the bare name ROUND callable. EXACTNESS is left out, and 1.5 then rounds to the
  // whole number 2.
  EXPECT_EQ(Outcome("USE MATH; ROUND(VALUE: 1.5)"), "result 2");
  // USE spells the unit Ean13 and the call spells it EAN13, so both spellings have to reach the
  // same unit.
  EXPECT_EQ(Outcome("USE Ean13; EAN13::EAN13TOFONT(EAN13: \"\")"), "result ");
  // The same ROUND call as above, but qualified and without USE: the prefix alone does not bring
  // the unit in, and the script is refused while parsing. Only the start of the outcome is
  // checked, so the wording of the error may change.
  EXPECT_EQ(Outcome("MATH::ROUND(VALUE: 1.5)").rfind("EParse ", 0), 0u);
}

}  // namespace
}  // namespace zn::test
