// The SHTRIHMFRK unit: the FR unit's thirteen functions for a Shtrih-M register that a
// device server serves on another computer. Every command travels there as an adapter
// command (devices/znShtrihMFrkAdapter.h) through the device command client
// (devices/znCmdServer.h), each in an exchange and on a connection of its own, made on
// the script's thread; nothing stays open between commands.
//
// The register object holds the server's host and port: an atom of this unit's
// `TAtomObjectRefFR`, which shares its access object with its copies as the FR unit's
// does (FunctionUnitFR.h). Both atom classes carry the name TAtomObjectRefFR, so the
// parser lets either pass as DEVICE; at run time a function takes only its own unit's
// atom, by class.
//
// Errors. A command that fails on its way (no connection, a reply that is not the
// command's) raises EScriptFR "<description>: ошибка при выполнении команды: <reason>";
// one the register refuses raises EScriptFR "Не удалось выполнить команду: <description>
// (ФР: <result text>)", logged on the channel "FunctionUnitFR". Inside a device function
// they reach the script as EScript with the same text; CREATE lets EScriptFR pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/znAdapterCustom.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionUnitSupport.h"

namespace zn {

namespace shtrihm_unit {

class EScriptFR : public EScript {
 public:
  using EScript::EScript;
};

class TZnDeviceAccessServerCustom : public TObject {
  ZN_CLASS(TZnDeviceAccessServerCustom, TObject)

 public:
  virtual int32_t Execute(TZnAdapterCommand& command) = 0;
  // Execute; a failure on the way, or a result other than 0 with a description, raises
  // EScriptFR (see above).
  virtual int32_t ExecuteChecked(TZnAdapterCommand& command, std::string_view description);
  // ExecuteChecked; the command is freed in every case.
  int32_t ExecuteAndFree(std::unique_ptr<TZnAdapterCommand> command, std::string_view description);
};

// The device server at a host and port.
class TZnDeviceAccessServerCommands : public TZnDeviceAccessServerCustom {
  ZN_CLASS(TZnDeviceAccessServerCommands, TZnDeviceAccessServerCustom)

 public:
  TZnDeviceAccessServerCommands(std::string_view host, int32_t port) : Host(host), Port(port) {}
  // One exchange with the server; the command takes over what the server returns.
  int32_t Execute(TZnAdapterCommand& command) override;

  const std::string Host;
  const int32_t Port;
};

class TAtomObjectRefFR : public TAtomObjectRef {
  ZN_ATOM_CLASS(TAtomObjectRefFR, TAtomObjectRef)

 public:
  TAtomObjectRefFR() = default;
  static std::unique_ptr<TAtomObjectRefFR> CreateOwning(std::unique_ptr<TZnDeviceAccessServerCustom> access);

  TZnDeviceAccessServerCustom* Access() const { return access_.get(); }
  void SetAccess(std::shared_ptr<TZnDeviceAccessServerCustom> access);

  void AssignData(const TAtomValue& source) override;
  void WriteData(const void* data, int32_t size) override;
  void SetAsString(std::string_view text) override;

 private:
  std::shared_ptr<TZnDeviceAccessServerCustom> access_;
};

class TFR_CustomDeviceFunction : public TLibraryDecl {
  ZN_CLASS(TFR_CustomDeviceFunction, TLibraryDecl)

 public:
  TValue* Execute(TContext& context, TParams& params) final;
  virtual TValue* ExecuteDevice(TContext& context, TParams& params) = 0;

 protected:
  void DeclareDevice(std::string_view name, std::initializer_list<TParamDecl> params, const TValuePhys& result);
  TZnDeviceAccessServerCustom& Device(TContext& context, TParams& params, TValueRef& holder) const;
};

}  // namespace shtrihm_unit

class TFuncUnitShtrihMFRK : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitShtrihMFRK, TFuncUnitCustom)

 public:
  TFuncUnitShtrihMFRK() : TFuncUnitCustom("SHTRIHMFRK") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitShtrihMFRK();

// Start-up: the log channel, the ignored error class, the unit's slots in the root
// context and a script functional's run; the shutdown empties them.
void RegisterFunctionUnitShtrihMFRK();
void UnregisterFunctionUnitShtrihMFRK();

}  // namespace zn
