// The interleaving functionals split a number by the side the object stands on: the
// layer word of the object's data address marks layer 2 as the negative side (an
// expense) and layer 1 as the positive side (an income). One amount attribute thus
// feeds signed totals, income-only and expense-only totals; another layer passes the
// number unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// The unit's channel "omOutFunc_Recalc", open between RegisterOutFuncInterleaving and
// UnregisterOutFuncInterleaving.
extern constinit TUnitLog gOutFuncInterleavingLog;
void RegisterOutFuncInterleaving();
void UnregisterOutFuncInterleaving();

// The shared read: the stored number X (0 without one) taken through Split with the
// layer of the point object's address.
class TOutFuncInterleavingBase : public TAtomOutgoingFunc {
 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  virtual long double Split(long double x, int32_t layer) const = 0;

 protected:
  void FillSplitDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption) const;
};

class TOutFunc_InterleavingSignum : public TOutFuncInterleavingBase {
  ZN_CLASS(TOutFunc_InterleavingSignum, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  long double Split(long double x, int32_t layer) const override { return layer == 2 ? -x : x; }
};

class TOutFunc_InterleavingOnlyComing : public TOutFuncInterleavingBase {
  ZN_CLASS(TOutFunc_InterleavingOnlyComing, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  long double Split(long double x, int32_t layer) const override { return layer == 2 ? 0 : x; }
};

class TOutFunc_InterleavingOnlyExpense : public TOutFuncInterleavingBase {
  ZN_CLASS(TOutFunc_InterleavingOnlyExpense, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  long double Split(long double x, int32_t layer) const override { return layer == 1 ? 0 : x; }
};

}  // namespace zn
