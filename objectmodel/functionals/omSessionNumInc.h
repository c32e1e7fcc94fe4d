// Running row numbers: each read of an attribute through one of these raises a counter
// of the reader's session and yields the new number (or the number in words). The
// counter is named by the type that declares the point's attribute and the attribute's
// full name, so the number and the in-words variant on one attribute share one counter
// and two attributes of one name declared in different types count apart. The relative
// variant restarts whenever the object differs from the one it last counted. A server
// selection puts the session's counters aside while it is built, so numbers start at 1
// in every selection.
#pragma once

#include <memory>
#include <string>

#include "objectmodel/functionals/omOutFuncSimplest.h"

namespace zn {

class TSessionNumInc : public TOutFunc_AtomEqual {
  ZN_CLASS(TSessionNumInc, TOutFunc_AtomEqual)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  // The name of the point's counter: the declaring type's name, ".", the attribute's
  // full name.
  static std::string CounterNameOf(const TFuncPnt& point);

 protected:
  void FillNumIncDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                      std::string_view description) const;
  // The next number of the point's counter; the relative variant keys it by the object.
  virtual int32_t NextNumber(const TOutCallRec& call);
  int32_t NextNumberFor(const TOutCallRec& call, const TAtomDataAddr* key);

  // Built at the first use; an instance serves one read.
  std::string CounterName;
};

class TSessionNumIncRelative : public TSessionNumInc {
  ZN_CLASS(TSessionNumIncRelative, TSessionNumInc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  int32_t NextNumber(const TOutCallRec& call) override;
};

class TSessionNumIncInWords : public TOutFunc_AtomEqual {
  ZN_CLASS(TSessionNumIncInWords, TOutFunc_AtomEqual)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  // The standard string type.
  TType* GetResultTypeFor(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
};

}  // namespace zn
