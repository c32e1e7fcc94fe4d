// The name-declension outgoing functionals: a full name (surname, first name,
// patronymic) shown in another grammatical case, and the test whether it is a man's.
// The declension library (Padeg.h) does the linguistic work; without it a name stays as
// it is and every name counts as a man's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objectmodel/functionals/omOutFuncTests.h"

namespace zn {

// The four case functionals: the stored text in case Padeg() of the library.
class TOutFunc_StrPadegFIOGenitive : public TOutFunc_StrToStrCustom {
  ZN_CLASS(TOutFunc_StrPadegFIOGenitive, TOutFunc_StrToStrCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  void ConvertText(std::string& text) const override;
  uint8_t GetShapes(const TFuncPnt&) const override { return 168; }

 protected:
  virtual int32_t Padeg() const { return 2; }
};

class TOutFunc_StrPadegFIODative : public TOutFunc_StrPadegFIOGenitive {
  ZN_CLASS(TOutFunc_StrPadegFIODative, TOutFunc_StrToStrCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  int32_t Padeg() const override { return 3; }
};

class TOutFunc_StrPadegFIOAccusative : public TOutFunc_StrPadegFIOGenitive {
  ZN_CLASS(TOutFunc_StrPadegFIOAccusative, TOutFunc_StrToStrCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  int32_t Padeg() const override { return 4; }
};

class TOutFunc_StrPadegFIOAblative : public TOutFunc_StrPadegFIOGenitive {
  ZN_CLASS(TOutFunc_StrPadegFIOAblative, TOutFunc_StrToStrCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  int32_t Padeg() const override { return 5; }
};

// Whether the stored name is a man's: true also when the library cannot tell or is
// missing.
class TOutFunc_StrFIOGetSex : public TOutTestFuncBase {
  ZN_CLASS(TOutFunc_StrFIOGetSex, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.LogicType(); }
  uint8_t GetShapes(const TFuncPnt&) const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
};

}  // namespace zn
