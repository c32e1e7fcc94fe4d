// The FR unit: scripts drive a fiscal register attached to this computer. CREATE makes a
// register object (an access object over the register facade of devices/uFRDriver.h);
// the other twelve functions take it as DEVICE and print receipts and reports or read
// the register's date, time and state.
//
// Ownership. The script value of CREATE is an atom value holding a `TAtomObjectRefFR`,
// an object-reference atom that owns its access object. The value model copies atoms
// (LIST::NEW, a clone of a value) by assigning them; a register atom shares its access
// object with its copies (shared ownership), so the object, and with it the register's
// port, is freed exactly once, when the last atom that holds it goes. Raw pointer data
// is never taken over: only a copy of another register atom brings an object in.
//
// Errors. A command run with a description that the register refuses raises EScriptFR
// "Не удалось выполнить команду: <description> (ФР: <result text>)", logged on the
// channel "FunctionUnitFR"; without a description the command's outputs are taken as
// they are. Inside a device function every error reaches the script as EScript with its
// own message; CREATE lets EScriptFR pass as it is.
//
// A register object belongs to the thread of the script that holds it; nothing is
// locked.
//
// The same-named classes of the SHTRIHMFRK unit (FunctionUnitShtrihMFRK.h) are other
// classes: each unit's live in a namespace of its own. What both share (help texts, the
// receipt's result list, the default operator password) is declared here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/uFRDriver.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionUnitSupport.h"

namespace zn {

inline constexpr std::string_view kFRLogChannel = "FunctionUnitFR";
// The register's default operator password, used when a script gives none (or 0).
inline constexpr std::string_view kFRPasswordSection = "devices";
inline constexpr std::string_view kFRPasswordKey = "FROperatorPassword";
inline constexpr int32_t kFRDefaultOperatorPassword = 30;

int32_t FRDefaultOperatorPassword();

// The help text of each of the thirteen functions, by name.
const std::string& FRFunctionHelp(std::string_view name);
// The receipt's results: document number, KPK number, KPK / 10,000, the KPK date and
// time of day, the EKLZ number.
TValue* FRReceiptResult(int32_t documentNumber, int32_t kpkNumber, int64_t kpk, TDateTime kpkDate,
                        TDateTime kpkTime, std::string_view eklzNumber);
// The declared kind of the receipt's and CANCELCHECK's lists.
const TValuePhys& AtomListPhys();

namespace fr_unit {

class EScriptFR : public EScript {
 public:
  using EScript::EScript;
};

class TZnDeviceAccessServerCustom : public TObject {
  ZN_CLASS(TZnDeviceAccessServerCustom, TObject)

 public:
  TZnDeviceAccessServerCustom() = default;
  explicit TZnDeviceAccessServerCustom(std::string_view) {}

  virtual int32_t Execute(fr::TFRDriverCommand& command) = 0;
  // Execute; a result other than 0 with a description raises EScriptFR (see above).
  virtual int32_t ExecuteChecked(fr::TFRDriverCommand& command, std::string_view description);
  // ExecuteChecked; the command is freed in every case.
  int32_t ExecuteAndFree(std::unique_ptr<fr::TFRDriverCommand> command, std::string_view description);
};

// An access object over a facade of its own, made with it.
class TZnDeviceAccessServerLocal : public TZnDeviceAccessServerCustom {
  ZN_CLASS(TZnDeviceAccessServerLocal, TZnDeviceAccessServerCustom)

 public:
  TZnDeviceAccessServerLocal() = default;
  int32_t Execute(fr::TFRDriverCommand& command) override { return driver_.Execute(command); }

 private:
  TFRDriver driver_;
};

class TAtomObjectRefFR : public TAtomObjectRef {
  ZN_ATOM_CLASS(TAtomObjectRefFR, TAtomObjectRef)

 public:
  TAtomObjectRefFR() = default;
  // A register atom that owns the access object.
  static std::unique_ptr<TAtomObjectRefFR> CreateOwning(std::unique_ptr<TZnDeviceAccessServerCustom> access);

  TZnDeviceAccessServerCustom* Access() const { return access_.get(); }
  // Replaces the object; the old one is freed when no other atom shares it.
  void SetAccess(std::shared_ptr<TZnDeviceAccessServerCustom> access);

  // A copy shares the source's object.
  void AssignData(const TAtomValue& source) override;
  // Nil drops the object; the pointer of the object held keeps it; any other pointer
  // raises, since an object of unknown ownership is never taken over.
  void WriteData(const void* data, int32_t size) override;
  // As the object reference reads it (the nil reference only); the object is dropped.
  void SetAsString(std::string_view text) override;

 private:
  std::shared_ptr<TZnDeviceAccessServerCustom> access_;
};

// The declared kind of DEVICE: an atom of class TAtomObjectRefFR.
const TValuePhys& RegisterObjectPhys();

// The base of the device functions: DEVICE is their first parameter.
class TFR_CustomDeviceFunction : public TLibraryDecl {
  ZN_CLASS(TFR_CustomDeviceFunction, TLibraryDecl)

 public:
  // ExecuteDevice; every error inside it raised again as EScript with its message.
  TValue* Execute(TContext& context, TParams& params) final;
  virtual TValue* ExecuteDevice(TContext& context, TParams& params) = 0;

 protected:
  // Declares DEVICE (a register object) before the parameters.
  void DeclareDevice(std::string_view name, std::initializer_list<TParamDecl> params, const TValuePhys& result);
  // The access object of DEVICE; the holder keeps the value alive for the call. A
  // missing DEVICE, or one without a register object of this unit, raises EScript.
  TZnDeviceAccessServerCustom& Device(TContext& context, TParams& params, TValueRef& holder) const;
};

}  // namespace fr_unit

class TFuncUnitFR : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitFR, TFuncUnitCustom)

 public:
  TFuncUnitFR() : TFuncUnitCustom("FR") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitFR();

// Start-up: the log channel, the ignored error class, the unit's slots in the root
// context and a script functional's run; the shutdown empties them.
void RegisterFunctionUnitFR();
void UnregisterFunctionUnitFR();

}  // namespace zn
