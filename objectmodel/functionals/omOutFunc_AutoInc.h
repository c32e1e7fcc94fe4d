// The counters: a read of a number attribute through one of these, while a modification
// runs, yields the stored number and raises the stored number by 1, so that each use of
// a socket draws a fresh number (the number of a new document).
//
// The deferred counter posts its increment behind the transaction action now executing:
// two reads inside one action see the same number, and each posted increment sets the
// counter to that number plus 1. The immediate counter executes the increment at once.
// The counter's scope is the element of the object the value is read at. Outside a
// modification, and while stored transactions are executed again (whose recorded
// increments replay by themselves), a read counts nothing.
#pragma once

#include <memory>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/omOutFuncTests.h"

namespace zn {

class TOMDataAction;

// The unit's channel "omOutFunc_AutoInc", open between RegisterOutFuncAutoInc and
// UnregisterOutFuncAutoInc.
extern constinit TUnitLog gOutFuncAutoIncLog;
void RegisterOutFuncAutoInc();
void UnregisterOutFuncAutoInc();

class TOutFunc_NumberAutoInc : public TOutFunc_CustomNumber {
  ZN_CLASS(TOutFunc_NumberAutoInc, TOutFunc_CustomNumber)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;

 protected:
  // Posts the current-object setting and the increment.
  virtual void Increment(const TOutCallRec& call, long double next);
};

class TOutFunc_NumberAutoInc2 : public TOutFunc_NumberAutoInc {
  ZN_CLASS(TOutFunc_NumberAutoInc2, TOutFunc_NumberAutoInc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  // Executes the increment at the point's object at once.
  void Increment(const TOutCallRec& call, long double next) override;
};

}  // namespace zn
