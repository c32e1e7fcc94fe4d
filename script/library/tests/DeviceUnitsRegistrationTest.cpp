// The FR, SHTRIHMFRK and CPMORION units as the start-up registers them: every function
// under its bare and qualified name, with its class, its parameters
// (DEVICE first in a register unit's device function) and its help text byte for byte;
// the declared kinds the parser checks; FR and SHTRIHMFRK also in a script functional's
// run, CPMORION only in the root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// Compares the registered device units with a table written out by hand. Units builds that table,
// taking the two register units from the shared RegisterFunctions, and the first test looks up
// each entry through the unit manager of the root context. The second test asks the same
// declarations for the kind of single parameters and then confirms with whole scripts what the
// parser makes of them. The third builds the units for a fresh context and checks which of them
// are there.
struct TFunctionCase {
  std::string Name;
  std::string ClassName;
  std::vector<std::string> Params;
  std::string Help;
};

// The thirteen functions of a register unit; FASTCHECK's parameters are the unit's.
std::vector<TFunctionCase> RegisterFunctions(const std::vector<std::string>& fastCheck) {
  // Apart from FASTCHECK and CREATE, the functions of a register unit take the device alone, so
  // they share this list.
  const std::vector<std::string> device{"DEVICE"};
  // The help texts are converted to CP1251 here because they are compared as bytes with what the
  // unit registered. Texts that run together without a space, such as the numbered list of
  // FASTCHECK, must stay exactly so.
  return {
      {"FASTCHECK", "TFD_FastCheck", fastCheck,
       "Пробить чек одной командой. При ошибке генерируется исключение. Результат - список: 0 - Сквозной номер "
       "документа1 - Порядковый номер КПК2 - КПК3 - Дата4 - Время5 - ResEKLZNumber"_cp},
      {"WORKTEST", "TFD_WORKTEST", device,
       "Проверка работоспособности. Если устройство не готово, то генерируется исключение."_cp},
      {"CREATE", "TFD_CreateFRObjectName", {"KIND", "PORT", "RATE", "TOUT", "HOST", "PSWD"},
       "Создать объект доступа к регистратору."_cp},
      {"GETDATE", "TFD_GetDate", device, "Дата"_cp},
      {"GETTIME", "TFD_GetTime", device, "Время"_cp},
      {"CONTINUE", "TFD_ContinuePrint", device, "Продолжить печать. Иначе генерится исключение."_cp},
      {"SMENAREP", "TFD_SMENAREP", device, "Сменный отчет без гашения. Если не выполнился, то генерится исключение."_cp},
      {"SMENAREPWITHGASHENIE", "TFD_SMENAREPWITHGASHENIE", device,
       "Сменный отчет с гашением. Если не выполнился, то генерится исключение."_cp},
      {"MODEINFO", "TFD_ModeInfo", device, "Описание текущего состояния (режима)."_cp},
      {"MODEINFOEX", "TFD_ModeInfoEx", device, "Полное описание текущего состояния (режима)."_cp},
      {"CANCELCHECK", "TFD_CancelCheck", device,
       "Аннулировать чек. Предназначено для отмены незакрытого чека.Результат - список: 0 - true/false, 1 - код "
       "результата, 2 - расшифровка кода результата."_cp},
      {"OPENCHECK", "TFD_OpenCheck", device, "Открыть чек."_cp},
      {"ADMINCANCELCHECK", "TFD_AdminCancelCheck", device,
       "Аннулировать чек. Предназначено для отмены незакрытого чека."_cp},
  };
}

struct TUnitCase {
  std::string Unit;
  // The test compares the size of this list with the number of names the unit reports, so a
  // function added to a unit needs a row here too.
  std::vector<TFunctionCase> Functions;
};

std::vector<TUnitCase> Units() {
  // The order counts: the names are compared as a list, and a script that passes arguments by
  // position depends on it.
  const std::vector<std::string> fastCheck{"DEVICE", "PRICE", "QUANTITY", "SUMM", "DEPARTMENT",
                                           "TOVAR",  "STR1",  "STR2",     "STR3"};
  // SHTRIHMFRK takes the nine parameters of FR and adds three for the connection at the end,
  // twelve in all, so the shared ones keep their positions.
  std::vector<std::string> remote = fastCheck;
  for (const char* name : {"PASSW", "HOST", "PORT"}) remote.emplace_back(name);
  return {
      {"FR", RegisterFunctions(fastCheck)},
      {"SHTRIHMFRK", RegisterFunctions(remote)},
      {"CPMORION",
       {
           {"OPEN", "TFD_CPMO_Create", {"ID"}, "Создание объекта ЧПМ Орион 100. ID - номер com-порта."_cp},
           {"GETLOG", "TFD_CPMO_GetLog", {"CPM"}, "Чтение лога в XML из ЧПМ CPM"_cp},
           {"PULLDATABASE", "TFD_CPMO_PullDataBase", {"CPM"}, "Получение базы данных товаров из ЧПМ в формате XML"_cp},
           {"PUSHDATABASE", "TFD_CPMO_PushDataBase", {"CPM", "XML"}, "Передача базы данных товаров в формате XML в ЧПМ"_cp},
           {"GETFWVERSION", "TFD_CPMO_GetFWVersion", {"CPM"}, "Получить версию прошивки ЧПМ CPM"_cp},
           {"GETSERIAL", "TFD_CPMO_GetSerial", {"CPM"}, "Получить серийный номер ЧПМ CPM"_cp},
       }},
  };
}

std::string PhysText(const TValuePhys& phys) {
  // Joins the kind and the type name with one space so that a row can hold both as one string.
  // With no type name the space remains, which is why the unchecked case is written "0 " with a
  // trailing space.
  return std::to_string(phys.Kind) + " " + phys.TypeName;
}

class DeviceUnitsRegistrationTest : public LibraryTest {};

TEST_F(DeviceUnitsRegistrationTest, EachUnitHoldsItsFunctionsInOrderUnderBothNames) {
  // Asserted and not merely expected, since the loop below works through this pointer.
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  ASSERT_NE(manager, nullptr);
  for (const TUnitCase& unit : Units()) {
    SCOPED_TRACE(unit.Unit);
    TFuncUnitCustom* found = manager->Find(unit.Unit);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), unit.Unit);
    TContext& context = found->GetContext();
    // The unit's context has to be closed to changes once its functions are registered, or a
    // script could replace a declaration that others use.
    EXPECT_TRUE(context.ReadOnly());
    TStringList names;
    ListFunctionNames(context, names);
    // Equal counts together with the lookups below mean that the unit holds no function beyond the
    // table. They also show that a function is listed once, although it can be found under two
    // names.
    ASSERT_EQ(names.Count(), static_cast<int>(unit.Functions.size()));
    for (const TFunctionCase& function : unit.Functions) {
      SCOPED_TRACE(function.Name);
      TFunctionDecl* bare = FindFunctionDecl(context, function.Name);
      ASSERT_NE(bare, nullptr);
      // The same pointer is expected, not an equal declaration: the qualified name is a second way
      // to one object, so the two cannot drift apart.
      EXPECT_EQ(FindFunctionDecl(context, unit.Unit + "::" + function.Name), bare);
      EXPECT_EQ(bare->ClassName(), function.ClassName);
      EXPECT_EQ(bare->ParamNames(), function.Params);
      // The comparison is on the raw bytes; only the label is turned into UTF-8 for the reader.
      EXPECT_EQ(bare->Description(), function.Help) << Cp1251ToUtf8(bare->Description());
    }
  }
}

TEST_F(DeviceUnitsRegistrationTest, TheDeclaredKindsOfDevicesAndResults) {
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  // Kind 1 with a class name makes the parser check the argument, kind 0 leaves it alone. Both
  // register units name the same class, so the parser cannot tell their objects apart.
  const std::string registerObject = "1 TAtomObjectRefFR";
  const std::string cpm = "1 CPMOrion100";
  const std::string unchecked = "0 ";
  // The rows with the parameter OTHER ask for a name the function does not have. Where the unit
  // looks at the name, the answer is unchecked; the three functions at the end answer the same for
  // whatever they are asked.
  const struct {
    std::string Unit, Function, Param, Expected;
  } cases[] = {
      {"FR", "WORKTEST", "DEVICE", registerObject},
      {"FR", "FASTCHECK", "DEVICE", registerObject},
      {"FR", "FASTCHECK", "PRICE", "1 TAtomFloat"},
      {"FR", "FASTCHECK", "TOVAR", "1 TAtomString"},
      {"FR", "CREATE", "KIND", "1 TAtomFloat"},
      {"FR", "CREATE", "PORT", unchecked},
      {"SHTRIHMFRK", "GETDATE", "DEVICE", registerObject},
      {"SHTRIHMFRK", "FASTCHECK", "HOST", "1 TAtomString"},
      {"CPMORION", "OPEN", "ID", "1 TAtomString"},
      {"CPMORION", "OPEN", "OTHER", unchecked},
      {"CPMORION", "GETLOG", "CPM", cpm},
      {"CPMORION", "GETLOG", "OTHER", unchecked},
      {"CPMORION", "PUSHDATABASE", "XML", "1 TAtomString"},
      {"CPMORION", "PUSHDATABASE", "OTHER", unchecked},
      // These three describe every parameter, whatever its name, as a device.
      {"CPMORION", "PULLDATABASE", "ANYNAME", cpm},
      {"CPMORION", "GETFWVERSION", "X", cpm},
      {"CPMORION", "GETSERIAL", "CPM", cpm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Unit + "::" + c.Function + " " + c.Param);
    TContext& context = manager->Find(c.Unit)->GetContext();
    TFunctionDecl* decl = FindFunctionDecl(context, c.Function);
    ASSERT_NE(decl, nullptr);
    // A fresh record for each row keeps the kind of the previous parameter from passing for an
    // answer.
    TValuePhys phys;
    decl->GetParamPhys(context, c.Param, phys);
    EXPECT_EQ(PhysText(phys), c.Expected);
  }
  // A register object passes the parser's check for the other unit's DEVICE too, a float
  // does not.
  EXPECT_EQ(Outcome("USE FR, SHTRIHMFRK; SHTRIHMFRK::WORKTEST(DEVICE: FR::CREATE(KIND: 1))"),
            "EScript " + "Внутренняя ошибка скрипта"_cp);
  // The script above got past the parser and failed only in the run, because CREATE refuses kind
  // 1; that is why it ends in EScript. These two are refused as EParse before anything runs, so
  // neither needs a device.
  EXPECT_EQ(Outcome("USE FR; FR::WORKTEST(DEVICE: 5)"), "EParse " + "Недопустимый тип параметра"_cp);
  EXPECT_EQ(Outcome("USE CPMORION; CPMORION::GETSERIAL(CPM: \"5\")"), "EParse " + "Недопустимый тип параметра"_cp);
}

TEST_F(DeviceUnitsRegistrationTest, AScriptFunctionalsRunHoldsTheRegisterUnitsOnly) {
  // The context has no parent, so a unit found in it was put there by BuildScriptFuncUnits and not
  // inherited from the root.
  TContext context(nullptr);
  BuildScriptFuncUnits(context, nullptr);
  TFuncUnitMan* manager = GetUnitManager(context);
  ASSERT_NE(manager, nullptr);
  for (const char* unit : {"FR", "SHTRIHMFRK"}) {
    TFuncUnitCustom* found = manager->Find(unit);
    ASSERT_NE(found, nullptr) << unit;
    // Finding one function shows that the unit arrived with its contents and not just as a name.
    EXPECT_NE(FindFunctionDecl(found->GetContext(), "FASTCHECK"), nullptr) << unit;
  }
  EXPECT_EQ(manager->Find("CPMORION"), nullptr);
}

}  // namespace
}  // namespace zn::test
