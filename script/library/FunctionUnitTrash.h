// The DBTRASH unit: the number of objects in the recycle bin of the calling thread's
// session context, and their release for good from the front of the bin. Without a
// session context the functions fail; the script sees its internal error.
#pragma once

#include <memory>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

class TFuncUnitDBTrash : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitDBTrash, TFuncUnitCustom)

 public:
  TFuncUnitDBTrash() : TFuncUnitCustom("DBTRASH") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDBTrash();

// Start-up: the unit's slot in the root context.
void RegisterFunctionUnitDBTrash();
void UnregisterFunctionUnitDBTrash();

}  // namespace zn
