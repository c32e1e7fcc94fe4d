// The DSCL unit: a script of a client form opens a stored data form of the object model
// for one object, or runs a stored report form for one object.
//
// Both functions act on the client's forms: they run on the main thread through the
// client services (ScriptClientServices.h) and need the calling element of the script
// ("entity"). Without services (the server programs), on any other thread and without a
// calling element they raise "Доступ к сущности не возможен".
#pragma once

#include <memory>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

namespace dscl {

#define ZN_DSCL_DECL(Name)                                        \
  class Name : public TLibraryDecl {                              \
    ZN_CLASS(Name, TLibraryDecl)                                  \
                                                                  \
   public:                                                        \
    Name();                                                       \
    TValue* Execute(TContext& context, TParams& params) override; \
  };

ZN_DSCL_DECL(TFD_DataFormExecModify)
ZN_DSCL_DECL(TFD_ReportFormExec)

#undef ZN_DSCL_DECL

}  // namespace dscl

class TFuncUnitDSClient : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitDSClient, TFuncUnitCustom)

 public:
  TFuncUnitDSClient() : TFuncUnitCustom("DSCL") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDSClient();

// Start-up: the unit's slot in the root context (a script functional's run has no
// DSCL); the shutdown empties it.
void RegisterFunctionUnitDSClient();
void UnregisterFunctionUnitDSClient();

}  // namespace zn
