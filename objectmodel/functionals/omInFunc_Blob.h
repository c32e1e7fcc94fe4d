// The blob-making functional: keeps a blob of the session's blob store in step with a
// name and a body computed from other attributes, and its reference in the target.
//
// A body equal to the blob's last version only renames the blob; a changed body adds a
// version, or, with "always new" set, makes another blob that the target then refers
// to. A blob checked out for editing is not changed. Without a blob store the
// functional logs on its channel and leaves the target as it was.
#pragma once

#include <cstdint>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

// The unit's channel "omInFunc_Blob", open between InitializeFunctionals and
// FinalizeFunctionals.
extern constinit TUnitLog gInFuncBlobLog;

class TInFunc_Blob_Make : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_Blob_Make, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  // The target's value type is the metadata's blob type or inherits it.
  bool AcceptsTarget(const TFuncPnt& point) const override;
  // 1 and 2 the standard string type, 3 and 4 the logic type; another raises
  // "CASE OUT OF RANGE: Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
  void CalcResult(TInFrame& frame, int32_t mode) override;
};

}  // namespace zn
