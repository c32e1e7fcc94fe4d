// The DS unit: a script acts on the data source it runs for, found under "datasource"
// in its chain (a plain reference). On the client: run a script on the server for the
// source's twin, at once or later; re-fetch the source, the whole form or the chain of
// its masters; apply; close. On the server: the depth of a report's recursive walk,
// the current object, the master links.
//
// A client function on a server source (and the reverse for the server functions) is
// refused: the client functions raise the value model's cast error, which the script
// sees as its internal error; the server functions raise their own script errors. A
// chain without "datasource" raises a script error naming the function.
//
// The client functions run on the main thread, the server ones on the thread that runs
// the server source's scripts; the unit locks nothing.
#pragma once

#include <memory>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

namespace ds {

#define ZN_DS_DECL(Name)                                          \
  class Name : public TLibraryDecl {                              \
    ZN_CLASS(Name, TLibraryDecl)                                  \
                                                                  \
   public:                                                        \
    Name();                                                       \
    TValue* Execute(TContext& context, TParams& params) override; \
  };

ZN_DS_DECL(TFD_ScriptExec)
ZN_DS_DECL(TFD_ScriptExecAsync)
ZN_DS_DECL(TFD_Update)
ZN_DS_DECL(TFD_UpdateCascade)
ZN_DS_DECL(TFD_Close)
ZN_DS_DECL(TFD_Apply)
ZN_DS_DECL(TFD_RepRecursLevel)
ZN_DS_DECL(TFD_SetCurrentObject)
ZN_DS_DECL(TFD_ClearMasterLinks)

#undef ZN_DS_DECL

}  // namespace ds

class TFuncUnitDS : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitDS, TFuncUnitCustom)

 public:
  TFuncUnitDS() : TFuncUnitCustom("DS") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDS();

// Start-up: the unit's slot in the root context (a script functional's run has no DS);
// the shutdown empties it.
void RegisterFunctionUnitDS();
void UnregisterFunctionUnitDS();

}  // namespace zn
