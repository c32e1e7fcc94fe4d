// The DEBUG unit (a line to the system log, a pause of the running script) and the
// ERRORS unit (a block of script whose errors are logged and swallowed).
//
// SKIP evaluates its BODY itself, so that the errors of the calls inside it are caught;
// the control signals of BREAK, CONTINUE and RETURN are no errors and pass on. The
// ERRORS unit's log channel "FunctionUnitErrors" is opened by its start-up and closed by
// its shutdown; it keeps nothing but its name, so every thread writes to it at once.
#pragma once

#include <memory>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

// DEBUG::SYSLOG: MSG under the channel MODULE ("no message", "no module" when empty).
class TFD_SysLog : public TLibraryDecl {
  ZN_CLASS(TFD_SysLog, TLibraryDecl)

 public:
  TFD_SysLog();
  TValue* Execute(TContext& context, TParams& params) override;
};

// DEBUG::SLEEP: the thread waits MSEC milliseconds (cut; a negative or missing MSEC 0).
class TFD_Sleep : public TLibraryDecl {
  ZN_CLASS(TFD_Sleep, TLibraryDecl)

 public:
  TFD_Sleep();
  TValue* Execute(TContext& context, TParams& params) override;
};

// ERRORS::SKIP: BODY's value; nothing, with a line on "FunctionUnitErrors", when it
// raises.
class TFD_SkipWrite : public TLibraryDecl {
  ZN_CLASS(TFD_SkipWrite, TLibraryDecl)

 public:
  TFD_SkipWrite();
  TValue* Execute(TContext& context, TParams& params) override;
};

class TFuncUnitDebug : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitDebug, TFuncUnitCustom)

 public:
  TFuncUnitDebug() : TFuncUnitCustom("DEBUG") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

class TFuncUnitErrors : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitErrors, TFuncUnitCustom)

 public:
  TFuncUnitErrors() : TFuncUnitCustom("ERRORS") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

// The name of the ERRORS unit's log channel.
inline constexpr std::string_view kErrorsLogChannel = "FunctionUnitErrors";

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDebug();
std::unique_ptr<TFuncUnitCustom> CreateFuncUnitErrors();

// Start-up: each unit's slot in the root context and its entry in the script
// functional's units (ERRORS also opens its log channel); the shutdown undoes both.
void RegisterFunctionUnitDebug();
void UnregisterFunctionUnitDebug();
void RegisterFunctionUnitErrors();
void UnregisterFunctionUnitErrors();

}  // namespace zn
