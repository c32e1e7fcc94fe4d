/*
 * Lets a script drive a fiscal register through commands sent to an access object. CREATE builds
 * the access object, selects the kind, connects, sets the password and answers an atom that shares
 * it. The other functions take that atom as DEVICE, run one or more commands on it and turn the
 * command's fields into a script value. Failures pass through ExecuteChecked, which raises only
 * when the caller supplied a description, and then through the common Execute of the device
 * functions, which rebuilds most of them as plain EScript.
 */
#include "script/library/FunctionUnitFR.h"

#include <map>
#include <vector>

#include "devices/DeviceValues.h"
#include "foundation/AppConfig.h"
#include "foundation/ServiceErrors.h"
#include "foundation/SysLog.h"
#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/ClientScriptRefusal.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

namespace {

// Receives the text of each failed command that had a description, just before the exception is
// thrown. It is open only between registration and shutdown.
constinit TUnitLog gFRLog(kFRLogChannel);

}  // namespace

// --- What both register units share ------------------------------------------------------

int32_t FRDefaultOperatorPassword() {
  // The configured value wins; the built-in constant is used when the setting gives no number. It
  // is read on each call, not cached here.
  return AppConfigValue(kFRPasswordSection, kFRPasswordKey).ReadInteger(kFRDefaultOperatorPassword);
}

// Answers a reference into a static table, so it stays valid after the call. The names are matched
// exactly, in upper case. The transparent comparator lets a string_view be looked up without
// building a string.
const std::string& FRFunctionHelp(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> help = {
      {"CREATE", "Создать объект доступа к регистратору."_cp},
      {"FASTCHECK",
       "Пробить чек одной командой. При ошибке генерируется исключение. Результат - список: 0 - Сквозной номер "
       "документа1 - Порядковый номер КПК2 - КПК3 - Дата4 - Время5 - ResEKLZNumber"_cp},
      {"WORKTEST", "Проверка работоспособности. Если устройство не готово, то генерируется исключение."_cp},
      {"GETDATE", "Дата"_cp},
      {"GETTIME", "Время"_cp},
      {"CONTINUE", "Продолжить печать. Иначе генерится исключение."_cp},
      {"SMENAREP", "Сменный отчет без гашения. Если не выполнился, то генерится исключение."_cp},
      {"SMENAREPWITHGASHENIE", "Сменный отчет с гашением. Если не выполнился, то генерится исключение."_cp},
      {"MODEINFO", "Описание текущего состояния (режима)."_cp},
      {"MODEINFOEX", "Полное описание текущего состояния (режима)."_cp},
      {"CANCELCHECK",
       "Аннулировать чек. Предназначено для отмены незакрытого чека.Результат - список: 0 - true/false, 1 - код "
       "результата, 2 - расшифровка кода результата."_cp},
      {"OPENCHECK", "Открыть чек."_cp},
      {"ADMINCANCELCHECK", "Аннулировать чек. Предназначено для отмены незакрытого чека."_cp},
  };
  // An unknown name is not an error: it gets this empty text, which has to be static because a
  // reference to it is returned.
  static const std::string none;
  auto found = help.find(name);
  return found != help.end() ? found->second : none;
}

// Builds the receipt answer as a list of six items whose order is the contract with scripts:
// document number, KPK number, KPK, date, time and EKLZ number. The caller owns the list.
TValue* FRReceiptResult(int32_t documentNumber, int32_t kpkNumber, int64_t kpk, TDateTime kpkDate,
                        TDateTime kpkTime, std::string_view eklzNumber) {
  // Owns the list while it is being filled, so an exception from one of the conversions frees it;
  // Detach at the end gives it up to the caller.
  TValueRef list(new TValueListSimple());
  auto& items = static_cast<TValueListSimple&>(*list.Get());
  items.Add(new TValueAtom(TAtomFloat::CreateValue(documentNumber)));
  items.Add(new TValueAtom(TAtomFloat::CreateValue(kpkNumber)));
  // The value comes as an integer scaled by ten thousand, so 1234567 is answered as 123.4567. The
  // division is done in long double to keep the four decimals from being lost to integer division.
  items.Add(new TValueAtom(TAtomFloat::CreateValue(static_cast<long double>(kpk) / 10000.0L)));
  items.Add(new TValueAtom(TAtomDate::CreateValue(static_cast<uint32_t>(DateTimeToDayNumber(kpkDate)))));
  items.Add(new TValueAtom(TAtomTime::CreateValue(static_cast<uint32_t>(DateTimeToTimeSeconds(kpkTime)))));
  items.Add(new TValueAtom(TAtomString::CreateValue(eklzNumber)));
  return list.Detach();
}

// Describes a list whose items are atoms of any class, which suits answers that mix numbers, dates
// and text.
const TValuePhys& AtomListPhys() {
  static const TValuePhys phys = PhysOf(vpkList, "TAtomValue");
  return phys;
}

namespace fr_unit {

namespace {

// The kind command takes a byte: a number outside it names no kind either.
uint8_t KindByte(int32_t kind) {
  // A bare cast would wrap round: 300 would become 44 and could select a real kind by accident.
  // With the range check 300 and -1 both become 255.
  return kind >= 0 && kind <= 255 ? static_cast<uint8_t>(kind) : 255;
}

TValue* LogicTrue() {
  return new TValueAtom(TAtomLogic::CreateValue(true));
}

}  // namespace

// --- Access objects ------------------------------------------------------------------------

int32_t TZnDeviceAccessServerCustom::ExecuteChecked(fr::TFRDriverCommand& command, std::string_view description) {
  // A result of 0 is success. For another result the description decides: with one, the failure is
  // logged and raised with the register's own text; without one, the code is merely returned and
  // the caller may ignore it.
  const int32_t result = Execute(command);
  if (result != 0 && !description.empty()) {
    const std::string text =
        "Не удалось выполнить команду: "_cp + std::string(description) + " (ФР: "_cp + command.ResultText + ")";
    gFRLog.WriteOrByName(text);
    // RegisterFunctionUnitFR registers this exception type as an ignored one, so the text is
    // written to the unit's log by hand above.
    throw EScriptFR(text, 0);
  }
  return result;
}

// The command is freed on return and also when the check throws. Its fields are gone afterwards,
// so a caller that needs an answer from the command keeps it as a local and calls ExecuteChecked
// instead.
int32_t TZnDeviceAccessServerCustom::ExecuteAndFree(std::unique_ptr<fr::TFRDriverCommand> command,
                                                    std::string_view description) {
  return ExecuteChecked(*command, description);
}

// --- The register atom -------------------------------------------------------------------

std::unique_ptr<TAtomObjectRefFR> TAtomObjectRefFR::CreateOwning(
    std::unique_ptr<TZnDeviceAccessServerCustom> access) {
  // The unique owner becomes a shared one here, and from then on copies of the atom keep the same
  // access object alive.
  auto atom = std::make_unique<TAtomObjectRefFR>();
  atom->SetAccess(std::shared_ptr<TZnDeviceAccessServerCustom>(std::move(access)));
  return atom;
}

void TAtomObjectRefFR::SetAccess(std::shared_ptr<TZnDeviceAccessServerCustom> access) {
  // The plain pointer is taken before the share is moved; after the move the argument would be
  // empty and the base class would be given null.
  SetObject(access.get());
  access_ = std::move(access);
  ClearNull();
}

// The cast is unchecked, so the source must be an atom of this same class. Both atoms then share
// one access object, and the share held before is let go.
void TAtomObjectRefFR::AssignData(const TAtomValue& source) {
  const auto& other = static_cast<const TAtomObjectRefFR&>(source);
  SetObject(other.access_.get());
  access_ = other.access_;
}

void TAtomObjectRefFR::WriteData(const void* data, int32_t size) {
  // Null data means the nil reference: both the pointer and the share are given up, and the access
  // object is freed if this was its last holder.
  if (data == nullptr) {
    SetObject(nullptr);
    access_.reset();
    return;
  }
  // A separate plain atom decodes the bytes, so this atom stays untouched when they are refused.
  // Bytes that give the address already held are accepted and change nothing.
  TAtomObjectRef probe;
  probe.WriteData(data, size);
  if (probe.GetObject() != access_.get())
    RaiseError("Объект доступа к регистратору нельзя передать через адрес"_cp);
}

void TAtomObjectRefFR::SetAsString(std::string_view text) {
  // The share is dropped only after the base class has accepted the text, so an exception there
  // leaves the atom still holding its access object.
  TAtomObjectRef::SetAsString(text);
  access_.reset();
}

// The string must stay equal to the class name of the register atom; CREATE declares it as its
// result and the device functions as the kind of DEVICE.
const TValuePhys& RegisterObjectPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomObjectRefFR");
  return phys;
}

// --- Device functions ------------------------------------------------------------------------

TValue* TFR_CustomDeviceFunction::Execute(TContext& context, TParams& params) {
  // The order of the handlers matters. EScriptHidden passes on as it is, other script errors are
  // rebuilt as plain EScript with their message and position, and the remaining standard
  // exceptions get position 0 because they carry none.
  try {
    return ExecuteDevice(context, params);
  } catch (const EScriptHidden&) {
    throw;
  } catch (const EScript& e) {
    throw EScript(e.Message(), e.Position);
  } catch (const std::exception& e) {
    throw EScript(e.what(), 0);
  }
}

void TFR_CustomDeviceFunction::DeclareDevice(std::string_view name, std::initializer_list<TParamDecl> params,
                                             const TValuePhys& result) {
  // DEVICE is put in front of the function's own parameters, so derived classes do not list it.
  // FASTCHECK, for instance, passes eight parameters and is declared with nine.
  std::vector<std::string> names{"DEVICE"};
  std::vector<std::pair<std::string, TValuePhys>> kinds{{"DEVICE", RegisterObjectPhys()}};
  // Names and kinds are filled in the same loop to keep the two lists in step.
  for (const TParamDecl& param : params) {
    names.emplace_back(param.Name);
    kinds.emplace_back(std::string(param.Name), param.Phys);
  }
  SetDecl(name, FRFunctionHelp(name), names);
  SetTypes(UncheckedPhys(), result, std::move(kinds));
}

TZnDeviceAccessServerCustom& TFR_CustomDeviceFunction::Device(TContext& context, TParams& params,
                                                            TValueRef& holder) const {
  // The evaluated value is left in the caller's holder because the reference returned below points
  // into the object it keeps. The holder must live as long as the reference is used, or a
  // temporary DEVICE value could take the access object away with it.
  holder.Reset(EvaluateParam(params, "DEVICE", context));
  const auto* value = dynamic_cast<const TValueAtomCustom*>(holder.Get());
  const auto* atom = value != nullptr ? dynamic_cast<const TAtomObjectRefFR*>(value->GetAtom()) : nullptr;
  // Catches an empty value, a value of another kind and a register atom that holds no access
  // object, so the functions that follow never work on a null device.
  if (atom == nullptr || atom->Access() == nullptr)
    throw EScript("Функция FR::"_cp + Name() + ": параметр DEVICE не содержит объект доступа к регистратору FR"_cp,
                  0);
  return *atom->Access();
}

namespace {

// A device function that runs one command of the class with the description and gives
// true (or what Answer makes of the command).
#define ZN_FR_DEVICE_FUNCTION(Name, Function, Result)                                     \
  class Name : public TFR_CustomDeviceFunction {                                          \
    ZN_CLASS(Name, TFR_CustomDeviceFunction)                                              \
                                                                                          \
   public:                                                                                \
    Name() { DeclareDevice(Function, {}, Result); }                                       \
    TValue* ExecuteDevice(TContext& context, TParams& params) override;                   \
  };

// These lines declare classes whose sole parameter is DEVICE; the last argument is the kind of
// value the script receives. The bodies follow further down, and a new function needs a
// declaration, a body, a help entry and a line in RegisterFunctions.
ZN_FR_DEVICE_FUNCTION(TFD_WORKTEST, "WORKTEST", LogicPhys())
ZN_FR_DEVICE_FUNCTION(TFD_GetDate, "GETDATE", DatePhys())
ZN_FR_DEVICE_FUNCTION(TFD_GetTime, "GETTIME", TimePhys())
ZN_FR_DEVICE_FUNCTION(TFD_ContinuePrint, "CONTINUE", LogicPhys())
ZN_FR_DEVICE_FUNCTION(TFD_SMENAREP, "SMENAREP", LogicPhys())
ZN_FR_DEVICE_FUNCTION(TFD_SMENAREPWITHGASHENIE, "SMENAREPWITHGASHENIE", LogicPhys())
ZN_FR_DEVICE_FUNCTION(TFD_ModeInfo, "MODEINFO", StringPhys())
ZN_FR_DEVICE_FUNCTION(TFD_ModeInfoEx, "MODEINFOEX", StringPhys())
ZN_FR_DEVICE_FUNCTION(TFD_CancelCheck, "CANCELCHECK", AtomListPhys())
ZN_FR_DEVICE_FUNCTION(TFD_OpenCheck, "OPENCHECK", LogicPhys())
ZN_FR_DEVICE_FUNCTION(TFD_AdminCancelCheck, "ADMINCANCELCHECK", LogicPhys())

#undef ZN_FR_DEVICE_FUNCTION

// Runs a new command of the class on DEVICE with the description; true.
template <class Command>
TValue* RunForTrue(TZnDeviceAccessServerCustom& device, std::string_view description) {
  // The answer is true whenever no exception was raised. Callers have to pass a description, since
  // without one a refused command would be reported as true as well.
  device.ExecuteAndFree(std::make_unique<Command>(), description);
  return LogicTrue();
}

TValue* TFD_WORKTEST::ExecuteDevice(TContext& context, TParams& params) {
  // Declared before Device is called and alive to the end of the function, so the device reference
  // is good while the command runs. The functions below follow the same pattern.
  TValueRef holder;
  return RunForTrue<fr::TFRDC_WorkTest>(Device(context, params, holder), "Проверка связи с устройством."_cp);
}

TValue* TFD_GetDate::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  // The command is a local object because its Date field is read after it has run. One register
  // command supplies both date and time; GETDATE uses the first and GETTIME the second.
  fr::TFRDC_GetDateTime command;
  Device(context, params, holder).ExecuteChecked(command, "");
  return new TValueAtom(TAtomDate::CreateValue(static_cast<uint32_t>(DateTimeToDayNumber(command.Date))));
}

TValue* TFD_GetTime::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  fr::TFRDC_GetDateTime command;
  Device(context, params, holder).ExecuteChecked(command, "");
  return new TValueAtom(TAtomTime::CreateValue(static_cast<uint32_t>(DateTimeToTimeSeconds(command.Time))));
}

TValue* TFD_ContinuePrint::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  return RunForTrue<fr::TFRDC_ContinuePrint>(Device(context, params, holder), "Продолжить печать."_cp);
}

TValue* TFD_SMENAREP::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  return RunForTrue<fr::TFRDC_SmenaRep>(Device(context, params, holder), "Сменный отчет без гашения."_cp);
}

TValue* TFD_SMENAREPWITHGASHENIE::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  return RunForTrue<fr::TFRDC_SMENAREPWITHGASHENIE>(Device(context, params, holder),
                                                    "Сменный отчет с гашением."_cp);
}

TValue* TFD_ModeInfo::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  fr::TFRDC_ModeInfo command;
  Device(context, params, holder).ExecuteChecked(command, "");
  return new TValueAtom(TAtomString::CreateValue(command.Info));
}

TValue* TFD_ModeInfoEx::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  fr::TFRDC_ModeInfo command;
  // Runs the same command class as MODEINFO but reads the full text, and it passes a description,
  // so a refusal by the register reaches the script as an error.
  Device(context, params, holder).ExecuteChecked(command, "Получение полной информации о текущем состоянии."_cp);
  return new TValueAtom(TAtomString::CreateValue(command.InfoFull));
}

TValue* TFD_CancelCheck::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  fr::TFRDC_CancelCheck command;
  const int32_t result = Device(context, params, holder).ExecuteChecked(command, "Аннулирование чека."_cp);
  TValueRef list(new TValueListSimple());
  auto& items = static_cast<TValueListSimple&>(*list.Get());
  items.Add(new TValueAtom(TAtomLogic::CreateValue(result == 0)));
  items.Add(new TValueAtom(TAtomFloat::CreateValue(result)));
  items.Add(new TValueAtom(TAtomString::CreateValue(command.ResultText)));
  return list.Detach();
}

TValue* TFD_OpenCheck::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  return RunForTrue<fr::TFRDC_CHEQUEOPEN>(Device(context, params, holder), "Открыть чек."_cp);
}

TValue* TFD_AdminCancelCheck::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  // Uses a different command from CANCELCHECK under the same description, and answers plain true
  // instead of a list.
  return RunForTrue<fr::TFRDC_SysAdminCancelCheck>(Device(context, params, holder), "Аннулирование чека."_cp);
}

// Prints a whole receipt in one call: open, one sale, up to three extra lines, close. A failed
// open, sale or close raises at once, so the steps after it are not sent.
class TFD_FastCheck : public TFR_CustomDeviceFunction {
  ZN_CLASS(TFD_FastCheck, TFR_CustomDeviceFunction)

 public:
  TFD_FastCheck() {
    DeclareDevice("FASTCHECK",
                  {{"PRICE", FloatPhys()},
                   {"QUANTITY", FloatPhys()},
                   {"SUMM", FloatPhys()},
                   {"DEPARTMENT", FloatPhys()},
                   {"TOVAR", StringPhys()},
                   {"STR1", StringPhys()},
                   {"STR2", StringPhys()},
                   {"STR3", StringPhys()}},
                  AtomListPhys());
  }

  TValue* ExecuteDevice(TContext& context, TParams& params) override {
    // The parameters are read before the first command is sent, so an error in evaluating one of
    // them is raised while no receipt has been opened yet.
    const std::string goods = GetParamAsString(params, context, "TOVAR");
    const std::string lines[] = {GetParamAsString(params, context, "STR1"),
                                 GetParamAsString(params, context, "STR2"),
                                 GetParamAsString(params, context, "STR3")};
    const long double price = ParamNumber(params, context, "PRICE");
    const long double quantity = ParamNumber(params, context, "QUANTITY");
    const long double sum = ParamNumber(params, context, "SUMM");
    const int32_t department = ParamCut(params, context, "DEPARTMENT");
    TValueRef holder;
    TZnDeviceAccessServerCustom& device = Device(context, params, holder);
    device.ExecuteAndFree(std::make_unique<fr::TFRDC_CHEQUEOPEN>(), "Открыть чек."_cp);
    // Price and sum are converted to currency amounts while the quantity stays a floating number,
    // so a fractional quantity such as 0.5 is passed as it is. The sum is taken from SUMM and not
    // worked out from price and quantity.
    device.ExecuteAndFree(std::make_unique<fr::TFRDC_SALE>(department, CurrencyOfAmount(price),
                                                           static_cast<double>(quantity), CurrencyOfAmount(sum),
                                                           goods, 0, 0, 0, 0),
                          "Продажа."_cp);
    // The extra lines are a courtesy of the receipt: one the register refuses is left out.
    for (const std::string& line : lines)
      if (!line.empty()) device.ExecuteAndFree(std::make_unique<fr::TFRDC_PRINTSTRING>(line, true, true), "");
    // Kept as a local, unlike the commands before it, because the receipt numbers, date and time
    // are read from its fields once the register has closed the receipt.
    fr::TFRDC_CHEQUECLOSE close;
    device.ExecuteChecked(close, "Закрытие чека."_cp);
    return FRReceiptResult(close.DocumentNumber, close.KPKNumber, close.KPK, close.KPKDate, close.KPKTime,
                           close.EKLZNumber);
  }
};

class TFD_CreateFRObjectName : public TLibraryDecl {
  ZN_CLASS(TFD_CreateFRObjectName, TLibraryDecl)

 public:
  TFD_CreateFRObjectName() {
    Declare("CREATE", FRFunctionHelp("CREATE"),
            {{"KIND", FloatPhys()},
             {"PORT", UncheckedPhys()},
             {"RATE", UncheckedPhys()},
             {"TOUT", UncheckedPhys()},
             {"HOST", UncheckedPhys()},
             {"PSWD", UncheckedPhys()}},
            RegisterObjectPhys());
  }

  TValue* Execute(TContext& context, TParams& params) override {
    // Stands before the parameters and the access object, so a refused script neither evaluates
    // its arguments nor reaches a port.
    CheckClientScriptAllowed(context, "FR::CREATE");
    const int32_t kind = ParamCut(params, context, "KIND");
    const int32_t port = ParamCut(params, context, "PORT");
    const int32_t rate = ParamCut(params, context, "RATE");
    const int32_t timeout = ParamCut(params, context, "TOUT");
    const std::string host = GetParamAsString(params, context, "HOST");
    int32_t password = ParamCut(params, context, "PSWD");
    // Zero stands for "not given" and is replaced by the configured operator password, so a script
    // cannot ask for the password 0 itself.
    if (password == 0) password = FRDefaultOperatorPassword();
    std::unique_ptr<TZnDeviceAccessServerCustom> access;
    // Only the construction of the access object gets this prefix. The setup commands below raise
    // their own errors, each with its own description.
    try {
      access = std::make_unique<TZnDeviceAccessServerLocal>();
    } catch (const std::exception& e) {
      throw EScript("Подключение к фискальному регистратору: "_cp + e.what(), 0);
    }
    // A step that fails frees the access object, and with it the port, on the way out.
    access->ExecuteAndFree(std::make_unique<fr::TFRDC_SelectKind>(KindByte(kind)),
                           "Выбор типа фискального аппарата."_cp);
    // The message carries the port, rate and timeout to help find a wrong setting.
    access->ExecuteAndFree(std::make_unique<fr::TFRDC_Connect>(port, rate, timeout, host),
                           Format("Установка параметров связи с фискальным регистратором: port=%d, rate=%d, "
                                  "timeout=%d"_cp,
                                  {port, rate, timeout}));
    access->ExecuteAndFree(std::make_unique<fr::TFRDC_SetPassword>(password), "Установка пароля доступа"_cp);
    return new TValueAtom(TAtomObjectRefFR::CreateOwning(std::move(access)));
  }
};

}  // namespace

}  // namespace fr_unit

void TFuncUnitFR::RegisterFunctions(TContext& context) {
  using namespace fr_unit;
  // The context takes ownership of these declarations. The registered names come from the
  // constructors, so the order of the lines does not decide how a script calls them.
  RegisterFunction(context, std::make_unique<TFD_FastCheck>());
  RegisterFunction(context, std::make_unique<TFD_WORKTEST>());
  RegisterFunction(context, std::make_unique<TFD_CreateFRObjectName>());
  RegisterFunction(context, std::make_unique<TFD_GetDate>());
  RegisterFunction(context, std::make_unique<TFD_GetTime>());
  RegisterFunction(context, std::make_unique<TFD_ContinuePrint>());
  RegisterFunction(context, std::make_unique<TFD_SMENAREP>());
  RegisterFunction(context, std::make_unique<TFD_SMENAREPWITHGASHENIE>());
  RegisterFunction(context, std::make_unique<TFD_ModeInfo>());
  RegisterFunction(context, std::make_unique<TFD_ModeInfoEx>());
  RegisterFunction(context, std::make_unique<TFD_CancelCheck>());
  RegisterFunction(context, std::make_unique<TFD_OpenCheck>());
  RegisterFunction(context, std::make_unique<TFD_AdminCancelCheck>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitFR() {
  return std::make_unique<TFuncUnitFR>();
}

void RegisterFunctionUnitFR() {
  // The log comes first and the factories last, so by the time a unit can be created its log is
  // open and its exception type is known.
  gFRLog.Open();
  RegisterIgnoredException(typeid(fr_unit::EScriptFR));
  SetRootUnitSlot(TRootUnitSlot::FR, &CreateFuncUnitFR);
  // The same factory is also offered under a class name, which makes the unit reachable by that
  // name as well as through its slot in the root context.
  SetScriptFuncUnit("TFuncUnitFR", &CreateFuncUnitFR);
}

void UnregisterFunctionUnitFR() {
  // Both ways of creating the unit are withdrawn before the log is closed, in the reverse order of
  // the registration.
  SetScriptFuncUnit("TFuncUnitFR", nullptr);
  SetRootUnitSlot(TRootUnitSlot::FR, nullptr);
  gFRLog.Close();
}

}  // namespace zn
