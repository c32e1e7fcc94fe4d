// Outgoing functionals that write a stored number or date in Russian words, as printed
// forms need them: "Сто двадцать пять  рублей 00 копеек", "11 декабря 2006 г.".
//
// The number is first written with two decimals; that digit form is the result as it
// stands when it holds an exponent or an integer part longer than the 18 digits the
// words cover, so no highest triads are ever dropped silently. Every word ends with a
// blank; the currency form keeps that blank before " рубл". The date is written at the
// point attribute's precision (century, year, month, day).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// The unit's channel "omOutFunc_NumInWords", open between RegisterOutFuncNumInWords and
// UnregisterOutFuncNumInWords.
extern constinit TUnitLog gOutFuncNumInWordsLog;
void RegisterOutFuncNumInWords();
void UnregisterOutFuncNumInWords();

// The value in words, first letter in upper case; with money as roubles and kopecks.
std::string NumberInWordsText(long double value, bool money);
// The day number in words at the precision byte (0 century, 1 year, 2 month, 3 and
// finer day); genitive month names with genitive. Empty for day 0 and for a day number
// that is no date.
std::string DayNumberInWordsText(int64_t dayNumber, uint8_t precision, bool genitive);

// The base of the in-words functionals: a string result of the standard string type.
class TOutFunc_InWordsCustom : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_InWordsCustom, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;

 protected:
  // The text of the stored value (not nil) at the point.
  virtual std::string WordsFor(const TCustomVal& value, const TFuncPnt& point) const = 0;
  void FillWordsDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                     std::string_view description, int32_t sourceType) const;
};

class TOutFunc_NumInWords : public TOutFunc_InWordsCustom {
  ZN_CLASS(TOutFunc_NumInWords, TOutFunc_InWordsCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  std::string WordsFor(const TCustomVal& value, const TFuncPnt& point) const override;
};

class TOutFunc_NumInWordsValuta : public TOutFunc_InWordsCustom {
  ZN_CLASS(TOutFunc_NumInWordsValuta, TOutFunc_InWordsCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  std::string WordsFor(const TCustomVal& value, const TFuncPnt& point) const override;
};

class TOutFunc_DateInWords : public TOutFunc_InWordsCustom {
  ZN_CLASS(TOutFunc_DateInWords, TOutFunc_InWordsCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  std::string WordsFor(const TCustomVal& value, const TFuncPnt& point) const override;
};

class TOutFunc_DateInWordsGenitive : public TOutFunc_InWordsCustom {
  ZN_CLASS(TOutFunc_DateInWordsGenitive, TOutFunc_InWordsCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  std::string WordsFor(const TCustomVal& value, const TFuncPnt& point) const override;
};

}  // namespace zn
