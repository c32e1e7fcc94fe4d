/*
 * Lets a script drive a fiscal register by sending adapter commands to a device server. CREATE
 * tests the link, sets the password and wraps an access object in a register atom; the device
 * functions take that atom as DEVICE, get the access object out of it and run a command through
 * ExecuteChecked. A command object carries the request and, after the exchange, the reply, so its
 * fields are read only once it has run. Errors rise as EScriptFR, and the shared Execute of the
 * device functions turns them into plain EScript. FASTCHECK can also do without the atom and
 * address a server by itself.
 */
#include "script/library/FunctionUnitShtrihMFRK.h"

#include <vector>

#include "devices/DeviceValues.h"
#include "devices/znCmdServer.h"
#include "devices/znShtrihMFrkAdapter.h"
#include "foundation/ServiceErrors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/ClientScriptRefusal.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/FunctionUnitFR.h"

namespace zn {

namespace {

// The same channel name as the FR unit's: both units write their refusals there.
constinit TUnitLog gShtrihMLog(kFRLogChannel);

}  // namespace

namespace shtrihm_unit {

namespace {

TValue* LogicTrue() {
  return new TValueAtom(TAtomLogic::CreateValue(true));
}

// One kind serves both the DEVICE parameters and the result of CREATE, so what CREATE returns fits
// where a device is asked for.
const TValuePhys& RegisterObjectPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomObjectRefFR");
  return phys;
}

}  // namespace

// --- Access objects ------------------------------------------------------------------------

int32_t TZnDeviceAccessServerCustom::ExecuteChecked(TZnAdapterCommand& command, std::string_view description) {
  // Two failures are told apart: an exception means the exchange itself broke, a result other than
  // 0 means the register refused the command. An empty description turns off the raise for the
  // second case only, and the caller then gets the number back and has to deal with it.
  int32_t result = 0;
  try {
    result = Execute(command);
  } catch (const std::exception& e) {
    // With the description "Открыть чек." the text begins "Открыть чек.: ошибка при выполнении
    // команды: " and ends with the reason. This path does not write to the unit's log, unlike the
    // refusal below.
    throw EScriptFR(Format("%s: ошибка при выполнении команды: %s"_cp, {description, std::string_view(e.what())}), 0);
  }
  if (result != 0 && !description.empty()) {
    const std::string text =
        "Не удалось выполнить команду: "_cp + std::string(description) + " (ФР: "_cp + command.ResultText + ")";
    // Logged before the throw, so the record does not depend on who catches the exception or on
    // whether the script shows it.
    gShtrihMLog.WriteOrByName(text);
    throw EScriptFR(text, 0);
  }
  return result;
}

int32_t TZnDeviceAccessServerCustom::ExecuteAndFree(std::unique_ptr<TZnAdapterCommand> command,
                                                    std::string_view description) {
  // The command goes with this call and only the number outlives it. A function that needs the
  // reply's fields keeps the command as its own local and calls ExecuteChecked.
  return ExecuteChecked(*command, description);
}

int32_t TZnDeviceAccessServerCommands::Execute(TZnAdapterCommand& command) {
  // The outcome is read from the command, not from the call: the exchange leaves it in Result,
  // where ExecuteChecked takes 0 for success.
  ExecuteDeviceCommand(Host, Port, "штрих-м фрк"_cp, command);
  return command.Result;
}

// --- The register atom -------------------------------------------------------------------

std::unique_ptr<TAtomObjectRefFR> TAtomObjectRefFR::CreateOwning(
    std::unique_ptr<TZnDeviceAccessServerCustom> access) {
  // The sole ownership becomes shared ownership here, which lets later copies of the atom use the
  // same access object.
  auto atom = std::make_unique<TAtomObjectRefFR>();
  atom->SetAccess(std::shared_ptr<TZnDeviceAccessServerCustom>(std::move(access)));
  return atom;
}

void TAtomObjectRefFR::SetAccess(std::shared_ptr<TZnDeviceAccessServerCustom> access) {
  // The pointer is taken before the move, which leaves `access` empty. The base class keeps the
  // bare pointer and access_ the ownership, so both must name the same object after every change.
  // ClearNull then marks the atom as holding a value.
  SetObject(access.get());
  access_ = std::move(access);
  ClearNull();
}

void TAtomObjectRefFR::AssignData(const TAtomValue& source) {
  // The cast is unchecked, so the source must be an atom of this class. The base gets its new
  // pointer before access_ lets go of the old object, which may be freed at that moment if this
  // atom was its last owner.
  const auto& other = static_cast<const TAtomObjectRefFR&>(source);
  SetObject(other.access_.get());
  access_ = other.access_;
}

void TAtomObjectRefFR::WriteData(const void* data, int32_t size) {
  if (data == nullptr) {
    SetObject(nullptr);
    access_.reset();
    return;
  }
  // An address carries no ownership, so an object cannot be taken over this way. The probe reads
  // the pointer out of the data in the base class's own format; writing back the pointer already
  // held changes nothing, and a different one raises.
  TAtomObjectRef probe;
  probe.WriteData(data, size);
  if (probe.GetObject() != access_.get())
    RaiseError("Объект доступа к регистратору нельзя передать через адрес"_cp);
}

void TAtomObjectRefFR::SetAsString(std::string_view text) {
  // The base class goes first: if it raises, the access object is still held. Afterwards the atom
  // has none, and Device refuses it as DEVICE.
  TAtomObjectRef::SetAsString(text);
  access_.reset();
}

// --- Device functions ------------------------------------------------------------------------

TValue* TFR_CustomDeviceFunction::Execute(TContext& context, TParams& params) {
  // The handlers are tried in order, so EScriptHidden must stay first: it leaves unchanged, before
  // a broader handler can replace it with a new exception.
  try {
    return ExecuteDevice(context, params);
  } catch (const EScriptHidden&) {
    throw;
  } catch (const EScript& e) {
    // A new plain EScript is thrown instead of rethrowing, so a derived class such as EScriptFR is
    // dropped while its text and position are kept.
    throw EScript(e.Message(), e.Position);
  } catch (const std::exception& e) {
    throw EScript(e.what(), 0);
  }
}

void TFR_CustomDeviceFunction::DeclareDevice(std::string_view name, std::initializer_list<TParamDecl> params,
                                             const TValuePhys& result) {
  // DEVICE is put in front of the function's own parameters, in the names and in the kinds alike,
  // and both lists keep the same order. FASTCHECK passes eleven parameters and ends up with
  // twelve, PRICE being the second; a function that passes none takes DEVICE alone.
  std::vector<std::string> names{"DEVICE"};
  std::vector<std::pair<std::string, TValuePhys>> kinds{{"DEVICE", RegisterObjectPhys()}};
  for (const TParamDecl& param : params) {
    names.emplace_back(param.Name);
    kinds.emplace_back(std::string(param.Name), param.Phys);
  }
  SetDecl(name, FRFunctionHelp(name), names);
  SetTypes(UncheckedPhys(), result, std::move(kinds));
}

TZnDeviceAccessServerCustom& TFR_CustomDeviceFunction::Device(TContext& context, TParams& params,
                                                            TValueRef& holder) const {
  // The returned reference points at an object owned by the atom inside this value. The caller
  // therefore declares the holder itself and keeps it until its command has run; a holder local to
  // this method would let the value go too early.
  holder.Reset(EvaluateParam(params, "DEVICE", context));
  // A dynamic_cast of a null pointer gives null, so a missing DEVICE, a value that is no atom, an
  // atom of another class and an atom without an access object all end in the one error below.
  const auto* value = dynamic_cast<const TValueAtomCustom*>(holder.Get());
  const auto* atom = value != nullptr ? dynamic_cast<const TAtomObjectRefFR*>(value->GetAtom()) : nullptr;
  if (atom == nullptr || atom->Access() == nullptr)
    throw EScript("Функция SHTRIHMFRK::"_cp + Name() +
                      ": параметр DEVICE не содержит объект доступа к регистратору SHTRIHMFRK"_cp,
                  0);
  return *atom->Access();
}

namespace {

// Makes a function class whose only parameter is DEVICE; what is left to write for it is
// ExecuteDevice.
#define ZN_SHTRIHM_DEVICE_FUNCTION(Name, Function, Result)                                \
  class Name : public TFR_CustomDeviceFunction {                                          \
    ZN_CLASS(Name, TFR_CustomDeviceFunction)                                              \
                                                                                          \
   public:                                                                                \
    Name() { DeclareDevice(Function, {}, Result); }                                       \
    TValue* ExecuteDevice(TContext& context, TParams& params) override;                   \
  };

ZN_SHTRIHM_DEVICE_FUNCTION(TFD_WORKTEST, "WORKTEST", LogicPhys())
ZN_SHTRIHM_DEVICE_FUNCTION(TFD_GetDate, "GETDATE", DatePhys())
ZN_SHTRIHM_DEVICE_FUNCTION(TFD_GetTime, "GETTIME", TimePhys())
ZN_SHTRIHM_DEVICE_FUNCTION(TFD_ContinuePrint, "CONTINUE", LogicPhys())
ZN_SHTRIHM_DEVICE_FUNCTION(TFD_SMENAREP, "SMENAREP", LogicPhys())
ZN_SHTRIHM_DEVICE_FUNCTION(TFD_SMENAREPWITHGASHENIE, "SMENAREPWITHGASHENIE", LogicPhys())
ZN_SHTRIHM_DEVICE_FUNCTION(TFD_ModeInfo, "MODEINFO", StringPhys())
ZN_SHTRIHM_DEVICE_FUNCTION(TFD_ModeInfoEx, "MODEINFOEX", StringPhys())
ZN_SHTRIHM_DEVICE_FUNCTION(TFD_CancelCheck, "CANCELCHECK", AtomListPhys())
ZN_SHTRIHM_DEVICE_FUNCTION(TFD_OpenCheck, "OPENCHECK", LogicPhys())
ZN_SHTRIHM_DEVICE_FUNCTION(TFD_AdminCancelCheck, "ADMINCANCELCHECK", LogicPhys())

#undef ZN_SHTRIHM_DEVICE_FUNCTION

template <class Command>
TValue* RunForTrue(TZnDeviceAccessServerCustom& device, std::string_view description) {
  // Returning true is right only because a refusal has raised by then, and that needs a
  // description that is not empty. With an empty one a refused command would come back as true as
  // well.
  device.ExecuteAndFree(std::make_unique<Command>(), description);
  return LogicTrue();
}

TValue* TFD_WORKTEST::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  return RunForTrue<zna::TFRDC_WorkTest>(Device(context, params, holder), "Проверка связи с устройством."_cp);
}

TValue* TFD_GetDate::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  // GETDATE and GETTIME send the same command and take one half of its reply each. They are two
  // separate exchanges, so around midnight the halves may belong to different days: a date read at
  // 23:59:59 can be followed by a time of 00:00:00.
  zna::TFRDC_GetDateTime command;
  Device(context, params, holder).ExecuteChecked(command, "");
  return new TValueAtom(TAtomDate::CreateValue(static_cast<uint32_t>(DateTimeToDayNumber(command.Date))));
}

TValue* TFD_GetTime::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  zna::TFRDC_GetDateTime command;
  Device(context, params, holder).ExecuteChecked(command, "");
  return new TValueAtom(TAtomTime::CreateValue(static_cast<uint32_t>(DateTimeToTimeSeconds(command.Time))));
}

TValue* TFD_ContinuePrint::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  return RunForTrue<zna::TFRDC_ContinuePrint>(Device(context, params, holder), "Продолжить печать."_cp);
}

TValue* TFD_SMENAREP::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  return RunForTrue<zna::TFRDC_SmenaRep>(Device(context, params, holder), "Сменный отчет без гашения."_cp);
}

TValue* TFD_SMENAREPWITHGASHENIE::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  return RunForTrue<zna::TFRDC_SMENAREPWITHGASHENIE>(Device(context, params, holder),
                                                     "Сменный отчет с гашением."_cp);
}

TValue* TFD_ModeInfo::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  zna::TFRDC_ModeInfo command;
  Device(context, params, holder).ExecuteChecked(command, "");
  return new TValueAtom(TAtomString::CreateValue(command.Info));
}

TValue* TFD_ModeInfoEx::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  // The same command as MODEINFO's; the differences are the description and the field read from
  // the reply, InfoFull in place of Info.
  zna::TFRDC_ModeInfo command;
  Device(context, params, holder).ExecuteChecked(command, "Получение полной информации о текущем состоянии."_cp);
  return new TValueAtom(TAtomString::CreateValue(command.InfoFull));
}

TValue* TFD_CancelCheck::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  zna::TFRDC_CancelCheck command;
  // The description is not empty, so a refusal raises here and the list is built only for a result
  // of 0: true, 0 and the register's result text.
  const int32_t result = Device(context, params, holder).ExecuteChecked(command, "Аннулирование чека."_cp);
  // The reference owns the list while it is being filled, so an exception on the way frees it;
  // Detach hands it to the caller at the end.
  TValueRef list(new TValueListSimple());
  auto& items = static_cast<TValueListSimple&>(*list.Get());
  items.Add(new TValueAtom(TAtomLogic::CreateValue(result == 0)));
  items.Add(new TValueAtom(TAtomFloat::CreateValue(result)));
  items.Add(new TValueAtom(TAtomString::CreateValue(command.ResultText)));
  return list.Detach();
}

TValue* TFD_OpenCheck::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  return RunForTrue<zna::TFRDC_CHEQUEOPEN>(Device(context, params, holder), "Открыть чек."_cp);
}

TValue* TFD_AdminCancelCheck::ExecuteDevice(TContext& context, TParams& params) {
  TValueRef holder;
  // The description is the same as CANCELCHECK's, so the error texts of the two functions do not
  // tell which command was refused. Success gives a plain true here, not a list.
  return RunForTrue<zna::TFRDC_SysAdminCancelCheck>(Device(context, params, holder), "Аннулирование чека."_cp);
}

// Prints a receipt with a single sale in one command, on the register in DEVICE or on a server
// named by HOST and PORT.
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
                   {"STR3", StringPhys()},
                   {"PASSW", FloatPhys()},
                   {"HOST", StringPhys()},
                   {"PORT", FloatPhys()}},
                  AtomListPhys());
  }

  TValue* ExecuteDevice(TContext& context, TParams& params) override {
    // The receipt's parameters are evaluated before a device is chosen, so an expression that
    // raises stops the function before any command is sent. The texts come first, then the
    // numbers, which a script can notice if its expressions have side effects.
    const std::string goods = GetParamAsString(params, context, "TOVAR");
    const std::string line1 = GetParamAsString(params, context, "STR1");
    const std::string line2 = GetParamAsString(params, context, "STR2");
    const std::string line3 = GetParamAsString(params, context, "STR3");
    const std::string host = GetParamAsString(params, context, "HOST");
    const long double price = ParamNumber(params, context, "PRICE");
    const long double quantity = ParamNumber(params, context, "QUANTITY");
    const long double sum = ParamNumber(params, context, "SUMM");
    const int32_t department = ParamCut(params, context, "DEPARTMENT");
    const int32_t password = ParamCut(params, context, "PASSW");
    const int32_t port = ParamCut(params, context, "PORT");
    // With a host the receipt goes to that server, and DEVICE is not needed.
    TValueRef holder;
    // Either `own` or `holder` keeps the device alive. Both are declared outside the branch
    // because `device` refers into one of them until the end of the method.
    std::unique_ptr<TZnDeviceAccessServerCommands> own;
    if (!host.empty()) {
      // Asked for only when the script names the server itself; for a register atom CREATE asks
      // the same before it builds one.
      CheckClientScriptAllowed(context, "SHTRIHMFRK::FASTCHECK");
      own = std::make_unique<TZnDeviceAccessServerCommands>(host, port);
    }
    // Device is called only when there is no host, so a missing or wrong DEVICE raises nothing if
    // HOST is given.
    TZnDeviceAccessServerCustom& device = own ? *own : Device(context, params, holder);
    // PASSW goes into the command as it is; a 0 is not replaced by the default operator password,
    // as CREATE does with PSWD.
    zna::TFRDC_Salecheque command(department, CurrencyOfAmount(price), static_cast<double>(quantity),
                                  CurrencyOfAmount(sum), goods, line1, line2, line3, password);
    device.ExecuteChecked(command, "Чек с одной продажей."_cp);
    // Reached only when the register accepted the receipt, since ExecuteChecked raises otherwise;
    // the fields are the command's reply.
    return FRReceiptResult(command.DocumentNumber, command.KPKNumber, command.KPK, command.KPKDate,
                           command.KPKTime, command.EKLZNumber);
  }
};

// Makes the register atom that the device functions take. It derives from TLibraryDecl directly,
// having no DEVICE to ask for, and so stays outside the error conversion of
// TFR_CustomDeviceFunction.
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
    // Comes first, so a refused script neither evaluates its parameters nor reaches the network.
    CheckClientScriptAllowed(context, "SHTRIHMFRK::CREATE");
    const int32_t port = ParamCut(params, context, "PORT");
    const std::string host = GetParamAsString(params, context, "HOST");
    int32_t password = ParamCut(params, context, "PSWD");
    // A PSWD of 0 stands for the default operator password, so 0 itself cannot be set through
    // CREATE.
    if (password == 0) password = FRDefaultOperatorPassword();
    std::unique_ptr<TZnDeviceAccessServerCustom> access;
    try {
      // The constructor only stores the host and the port. The first exchange is the link test
      // below, which is where a wrong address shows up.
      access = std::make_unique<TZnDeviceAccessServerCommands>(host, port);
    } catch (const std::exception& e) {
      throw EScript("Подключение к фискальному регистратору: "_cp + e.what(), 0);
    }
    // The link is tested before the password is sent, and the description names the address: host
    // "kassa" and port 5000 give "kassa/5000". If this command or the next one raises, the access
    // object is freed and no atom comes into being.
    access->ExecuteAndFree(std::make_unique<zna::TFRDC_WorkTest>(),
                           Format("Проверка связи с фискальным регистратором %s/%d "_cp, {std::string_view(host), port}));
    access->ExecuteAndFree(std::make_unique<zna::TFRDC_SetPassword>(password), "Установка пароля доступа"_cp);
    return new TValueAtom(TAtomObjectRefFR::CreateOwning(std::move(access)));
  }
};

}  // namespace

}  // namespace shtrihm_unit

void TFuncUnitShtrihMFRK::RegisterFunctions(TContext& context) {
  using namespace shtrihm_unit;
  // A function class is reachable from a script only through its line here, so a new function
  // needs one besides its declaration and its body.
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

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitShtrihMFRK() {
  return std::make_unique<TFuncUnitShtrihMFRK>();
}

void RegisterFunctionUnitShtrihMFRK() {
  // The log is opened before the unit becomes reachable through its slots, and the shutdown closes
  // it only after both slots are empty, so no function found through them runs without it.
  gShtrihMLog.Open();
  RegisterIgnoredException(typeid(shtrihm_unit::EScriptFR));
  SetRootUnitSlot(TRootUnitSlot::ShtrihMFRK, &CreateFuncUnitShtrihMFRK);
  SetScriptFuncUnit("TFuncUnitShtrihMFRK", &CreateFuncUnitShtrihMFRK);
}

void UnregisterFunctionUnitShtrihMFRK() {
  // The name must be the one used at start-up, or that entry would keep the factory.
  SetScriptFuncUnit("TFuncUnitShtrihMFRK", nullptr);
  SetRootUnitSlot(TRootUnitSlot::ShtrihMFRK, nullptr);
  gShtrihMLog.Close();
}

}  // namespace zn
