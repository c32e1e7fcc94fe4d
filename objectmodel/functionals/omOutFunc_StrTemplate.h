// Outgoing functionals that show a stored value as text: formatted by the attribute's
// own value template, or as the name or the extension part of a file name. The two
// file-name functionals write back: a new name keeps the stored extension, a new
// extension keeps the stored name (the folder of the stored text is not kept).
#pragma once

#include <memory>
#include <string>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// The unit's channel "omOutFunc_Recalc", open between RegisterOutFuncStrTemplate and
// UnregisterOutFuncStrTemplate.
extern constinit TUnitLog gOutFuncStrTemplateLog;
void RegisterOutFuncStrTemplate();
void UnregisterOutFuncStrTemplate();

// What the text functionals share: a string result of the standard string type.
class TOutFuncTextBase : public TAtomOutgoingFunc {
 public:
  TType* GetResultTypeFor(const TFuncPnt& point) const override;

 protected:
  void FillTextDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                    std::string_view description) const;
  // The stored text; empty without a stored value.
  static std::string StoredText(const TCustomVal* value);
  // The written text becomes the stored one, a new value of the standard string type.
  static void StoreText(TOutReverseExec& exec, std::string_view text);
  // The stored text as the write back finds it: the modifier's value.
  static std::string CurrentText(TOutReverseExec& exec);
  // The text of the written value.
  static std::string WrittenText(TOutReverseExec& exec);
};

class TOutFunc_StrTemplate : public TOutFuncTextBase {
  ZN_CLASS(TOutFunc_StrTemplate, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
};

class TOutFunc_StrFileNameWOExt : public TOutFuncTextBase {
  ZN_CLASS(TOutFunc_StrFileNameWOExt, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void Reverse(TOutReverseExec& exec) override;
};

class TOutFunc_StrFileNameExt : public TOutFuncTextBase {
  ZN_CLASS(TOutFunc_StrFileNameExt, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void Reverse(TOutReverseExec& exec) override;
};

}  // namespace zn
