/*
 * Turns a stored number or date into Russian words and delivers them as a string result. Calculate
 * in the shared base filters out absent and null values, then calls the subclass's WordsFor, which
 * feeds one of two free text functions: one for numbers, with or without currency, and one for day
 * numbers. Declarations are layered the same way: FillWordsDecl lays the base settings first and
 * then the subclass's class, texts and source type.
 */
#include "objectmodel/functionals/omOutFunc_NumInWords.h"

#include <cmath>
#include <string>

#include "foundation/FloatEngine.h"
#include "foundation/TimeEngine.h"
#include "foundation/ValueExactness.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"

namespace zn {

constinit TUnitLog gOutFuncNumInWordsLog("omOutFunc_NumInWords");

void RegisterOutFuncNumInWords() {
  gOutFuncNumInWordsLog.Open();
}

void UnregisterOutFuncNumInWords() {
  gOutFuncNumInWordsLog.Close();
}

namespace {

constexpr int32_t kStringIDT = 10;
constexpr int32_t kDateIDT = 11;
constexpr int32_t kNumericTypesIDT = 14;
constexpr uint8_t kSingleBase = 168;  // non-array, single, base
// The triads the words cover: six, 18 digits.
constexpr size_t kMaxWordedDigits = 18;

// The form digit of a number's last two digits: 0 for the teens, else the units digit.
int32_t FormDigit(std::string_view digits) {
  if (digits.empty()) return 0;
  const int32_t units = digits.back() - '0';
  // Russian endings follow the units digit except in the teens: 21 gives 1, 5 gives 5, but 12
  // gives 0.
  const bool teen = digits.size() >= 2 && digits[digits.size() - 2] == '1';
  return teen ? 0 : units;
}

// Form 1 takes the singular, 2 to 4 the few form, and the rest, 0 included, the many form, so 11
// and 20 share one ending.
std::string_view RoubleEnding(int32_t form) {
  if (form == 1) return "ь"_cp;
  if (form >= 2 && form <= 4) return "я"_cp;
  return "ей"_cp;
}

std::string_view KopeckEnding(int32_t form) {
  if (form == 1) return "йка"_cp;
  if (form >= 2 && form <= 4) return "йки"_cp;
  return "ек"_cp;
}

}  // namespace

std::string NumberInWordsText(long double value, bool money) {
  TFormatSettings fs = FormatSettings();
  // The search for the dot below needs a point whatever the locale's separator is.
  fs.DecimalSeparator = '.';
  // Rounding to two decimals happens before the split, so it can carry into the whole part:
  // 345.999 becomes "346.00" and reads as 346 even without money.
  const std::string fixed = FloatToStrF(value, TFloatFormat::ffFixed, 18, 2, fs);
  if (fixed.find('E') != std::string::npos) return fixed;
  const size_t dot = fixed.find('.');
  if (dot == std::string::npos) return fixed;
  const std::string whole = fixed.substr(0, dot);
  const std::string kopecks = fixed.substr(dot + 1);
  // The minus is not a digit, so it must not count against the 18 that the words cover.
  const size_t digits = whole.size() - (!whole.empty() && whole[0] == '-' ? 1 : 0);
  // Words for the low triads only would name another number: the digits stand.
  if (digits > kMaxWordedDigits) return fixed;
  std::string result = NumberToWords(whole);
  if (money) {
    const std::string_view unsignedWhole = std::string_view(whole).substr(whole.size() - digits);
    result += " рубл"_cp;
    // For 345.32 the roubles get form 5 and the kopecks, from "32", form 2; the kopecks themselves
    // stay in digits.
    result += RoubleEnding(FormDigit(unsignedWhole));
    result += " " + kopecks + " копе"_cp;
    result += KopeckEnding(FormDigit(kopecks));
  }
  // Raising one byte raises a whole letter, because the text is in the single-byte code page 1251.
  if (!result.empty()) result[0] = AnsiUpperChar(result[0]);
  return result;
}

std::string DayNumberInWordsText(int64_t dayNumber, uint8_t precision, bool genitive) {
  // The range is checked on the 64-bit number, before the cast below could cut it.
  if (dayNumber <= 0 || dayNumber > DayLimit) return std::string();
  const TPackedDate date = DayNumberToDate(static_cast<int32_t>(dayNumber));
  const auto level = static_cast<TValueExactness>(precision < etnDay ? precision : static_cast<uint8_t>(etnDay));
  return PackedDateToWords(date, genitive ? 1 : 0, level);
}

// --- TOutFunc_InWordsCustom ----------------------------------------------------------

void TOutFunc_InWordsCustom::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceShapes_ = kSingleBase;
}

void TOutFunc_InWordsCustom::FillWordsDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                           std::string_view caption, std::string_view description,
                                           int32_t sourceType) const {
  // The qualified name keeps this call from being virtual; a plain FillDecl would reach the
  // subclass's override, which calls back here without end.
  TOutFunc_InWordsCustom::FillDecl(decl);
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Description = description;
  decl.SourceType_ = sourceType;
}

TType* TOutFunc_InWordsCustom::GetResultTypeFor(const TFuncPnt& point) const {
  return StandardTypeAtPoint(point, kStringIDT);
}

std::unique_ptr<TOutResult> TOutFunc_InWordsCustom::Calculate(const TOutCallRec& call) {
  if (call.Point == nullptr) return nullptr;
  const TAtomValue* atom = GetAtomOfOrNil(call.Value);
  // An absent or null value still gives a result, an empty string; only a call without a point
  // gives none.
  const std::string text = atom != nullptr && !atom->IsNull() ? WordsFor(*call.Value, *call.Point) : std::string();
  return NewResultString(*call.Point, text);
}

void TOutFunc_NumInWords::FillDecl(TOutFuncDeclImpl& decl) const {
  FillWordsDecl(decl, StaticClass(), "Прописью"_cp, "Прописью целая часть числа ... 345,321 -> стриста цорок пять"_cp,
                kNumericTypesIDT);
}

std::string TOutFunc_NumInWords::WordsFor(const TCustomVal& value, const TFuncPnt&) const {
  return NumberInWordsText(NumberOrZero(&value), false);
}

void TOutFunc_NumInWordsValuta::FillDecl(TOutFuncDeclImpl& decl) const {
  FillWordsDecl(decl, StaticClass(), "Прописью + рубли/копейки"_cp,
                "Прописью... 345 -> стриста цорок пять рублей 00 копеек"_cp, kNumericTypesIDT);
}

std::string TOutFunc_NumInWordsValuta::WordsFor(const TCustomVal& value, const TFuncPnt&) const {
  return NumberInWordsText(NumberOrZero(&value), true);
}

namespace {

// A date atom holds its day number; any other number is taken as one.
int64_t DayNumberOf(const TCustomVal& value) {
  if (const auto* date = dynamic_cast<const TAtomDate*>(GetAtomOfOrNil(&value))) return date->GetValue();
  const long double number = NumberOrZero(&value);
  // The bounds are tested before the cast, since converting a NaN or an oversized floating value
  // to an integer is undefined. Such input gives 0, hence an empty text. The fraction is dropped:
  // 40000.75 becomes 40000.
  return std::isfinite(number) && std::fabs(number) < 1e12L ? static_cast<int64_t>(number) : 0;
}

}  // namespace

void TOutFunc_DateInWords::FillDecl(TOutFuncDeclImpl& decl) const {
  FillWordsDecl(decl, StaticClass(), "Прописью / именительный падеж"_cp,
                "Прописью. 2006.12.11 -> 11 декабрь 2006 г."_cp, kDateIDT);
}

std::string TOutFunc_DateInWords::WordsFor(const TCustomVal& value, const TFuncPnt& point) const {
  return DayNumberInWordsText(DayNumberOf(value), point.ExactnessKind(), false);
}

void TOutFunc_DateInWordsGenitive::FillDecl(TOutFuncDeclImpl& decl) const {
  FillWordsDecl(decl, StaticClass(), "Прописью / родительный падеж"_cp,
                "Прописью. 2006.12.11 -> 11 декабря 2006 г."_cp, kDateIDT);
}

std::string TOutFunc_DateInWordsGenitive::WordsFor(const TCustomVal& value, const TFuncPnt& point) const {
  return DayNumberInWordsText(DayNumberOf(value), point.ExactnessKind(), true);
}

}  // namespace zn
