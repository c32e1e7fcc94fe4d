/*
 * Rounds numbers for scripts and turns article texts into EAN-13 codes and those codes into
 * bar-code font text. The work on codes sits in two plain functions, ArticulToEan13 and
 * Ean13ToFont, which know nothing of the script; the Execute methods only fetch arguments and wrap
 * results. The output of the first is valid input for the second, since it has 13 digits. The two
 * units are registered separately, each in two places.
 */
#include "script/library/FunctionUnitMath.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "foundation/FloatEngine.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

namespace {

// A plain range test, so CP1251 letters fail it whether char is signed or not.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The two-digit code of a letter (CP1251); false for any other character.
bool LetterCode(char c, std::string& out) {
  // Without the cast a signed char would make the Cyrillic codes negative, and the comparisons
  // with 192 and 224 would miss them.
  const auto code = static_cast<uint8_t>(c);
  int32_t place = 0;
  if (code >= 'A' && code <= 'Z')
    place = code - 'A' + 1;
  else if (code >= 'a' && code <= 'z')
    place = code - 'a' + 1;
  else if (code >= 192 && code <= 223)  // А .. Я
    place = code - 192 + 1;
  else if (code >= 224)  // а .. я
    place = code - 224 + 1;
  else
    return false;
  out += static_cast<char>('0' + place / 10);
  out += static_cast<char>('0' + place % 10);
  return true;
}

bool IsDropped(char c) {
  static constexpr std::string_view kDropped = " ()*+-[]|";
  return kDropped.find(c) != std::string_view::npos;
}

// Digits stay single while letters grow to two digits, so the result can be longer than the input:
// "A-5b" gives "01", nothing, "5" and "02", that is "01502".
std::string CodeArticul(std::string_view articul) {
  std::string coded;
  for (char c : articul) {
    if (IsDigit(c))
      coded += c;
    else if (IsDropped(c))
      continue;
    else if (!LetterCode(c, coded))
      throw Exception("uncorrect articul char 0");
  }
  return coded;
}

// The parity patterns of the leading digit: L uses the left-hand set of odd parity, G
// the one of even parity.
constexpr std::array<std::string_view, 10> kParity = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                                      "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
// A digit is the index into each of these sets: 3 is D in L, N in G and d on the right-hand side.
constexpr std::string_view kLeftL = "ABCDEFGHIJ";
constexpr std::string_view kLeftG = "KLMNOPQRST";
constexpr std::string_view kRight = "abcdefghij";

}  // namespace

std::string ArticulToEan13(std::string_view articul, char pad, bool codeLetters) {
  std::string text = codeLetters ? CodeArticul(articul) : std::string(articul);
  // A text of exactly 12 characters takes the first branch and gets no padding; from 13 on the
  // rest is cut, so a full EAN-13 loses its old check digit and gets a newly computed one.
  if (text.size() < 13)
    text.insert(0, 12 - std::min<size_t>(text.size(), 12), pad);
  else
    text.resize(12);
  int32_t even = 0;
  int32_t odd = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The test runs after padding, so a pad character that is not a digit is refused here as well,
    // but only if it was really inserted.
    if (!IsDigit(text[i])) throw Exception("uncorrect articul char");
    // Positions counted from 1: i + 1 even.
    (i % 2 == 1 ? even : odd) += text[i] - '0';
  }
  // The sum is at most 54 * 3 + 54 = 216, so 1000 - sum stays positive and its last digit is what
  // the sum lacks to a multiple of ten. For "123" padded with zeros, even is 1 + 3 = 4 and odd is
  // 2, the sum is 14, 986 ends in 6, and the code is "0000000001236".
  const int32_t sum = even * 3 + odd;
  text += static_cast<char>('0' + (1000 - sum) % 10);
  return text;
}

std::string Ean13ToFont(std::string_view code) {
  if (code.empty()) return {};
  if (code.size() != 13) throw Exception("length(code) <> 13");
  for (char c : code)
    if (!IsDigit(c)) throw Exception("uncorrect code char");
  // The leading digit gets no bars of its own in the left half; it only picks the pattern for the
  // next six. All characters were checked above, so the index stays within 0 to 9. "0000000001236"
  // picks LLLLLL and gives "0AAAAAA*aabcdg+".
  const std::string_view parity = kParity[static_cast<size_t>(code[0] - '0')];
  std::string font(1, code[0]);
  for (size_t i = 1; i <= 6; ++i) {
    const std::string_view set = parity[i - 1] == 'L' ? kLeftL : kLeftG;
    font += set[static_cast<size_t>(code[i] - '0')];
  }
  font += '*';
  for (size_t i = 7; i <= 12; ++i) font += kRight[static_cast<size_t>(code[i] - '0')];
  font += '+';
  return font;
}

TMath_Round::TMath_Round() {
  Declare("ROUND", "Округлить число до заданной точности."_cp,
          {{"VALUE", FloatPhys()}, {"EXACTNESS", FloatPhys()}}, FloatPhys());
}

TValue* TMath_Round::Execute(TContext& context, TParams& params) {
  const long double value = ParamNumber(params, context, "VALUE");
  const int32_t exactness = ParamWhole(params, context, "EXACTNESS");
  // Beyond the 16 bits of the rounding's count the count is out of its range anyway; it
  // is bounded so that the rounding raises its own range error instead of wrapping.
  const auto digits = static_cast<int16_t>(std::clamp(exactness, -28, 28));
  return new TValueAtom(TAtomFloat::CreateValue(RoundToDigits(digits, value)));
}

TFDEan13_ArticulToEan13::TFDEan13_ArticulToEan13() {
  Declare("ARTICULTOEAN13",
          "Получение кода EAN13 из артикула. ARTICUL - строка, максимум 12 значимых цифр. Если длина "
          "больше 12 символов, то остальные не учитываются (отбрасываются символы справа). Если длина "
          "меньше 12 символов, то артикул дополняется символами DUMP (дополнение выполняется слева "
          "строки)."_cp,
          {{"ARTICUL", StringPhys()}, {"DUMP", StringPhys()}, {"EX", LogicPhys()}}, AnyPhys());
}

TValue* TFDEan13_ArticulToEan13::Execute(TContext& context, TParams& params) {
  const std::string articul = GetParamAsString(params, context, "ARTICUL");
  const bool codeLetters = GetParamAsBool(params, context, "EX", false);
  const std::string dump = GetParamAsString(params, context, "DUMP");
  // Only the first character of DUMP counts, and an empty or omitted text means padding with
  // zeros.
  const char pad = dump.empty() ? '0' : dump[0];
  return new TValueAtom(TAtomString::CreateValue(ArticulToEan13(articul, pad, codeLetters)));
}

TFDEan13_Ean13ToFont::TFDEan13_Ean13ToFont() {
  Declare("EAN13TOFONT",
          "Получение символов для шрифта [Code EAN13] из строки, содержащей код ean13."_cp,
          {{"EAN13", StringPhys()}}, AnyPhys());
}

TValue* TFDEan13_Ean13ToFont::Execute(TContext& context, TParams& params) {
  return new TValueAtom(TAtomString::CreateValue(Ean13ToFont(GetParamAsString(params, context, "EAN13"))));
}

void TFuncUnitMath::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TMath_Round>());
}

void TFuncUnitEan13::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFDEan13_ArticulToEan13>());
  RegisterFunction(context, std::make_unique<TFDEan13_Ean13ToFont>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitMath() {
  return std::make_unique<TFuncUnitMath>();
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitEan13() {
  return std::make_unique<TFuncUnitEan13>();
}

void RegisterFunctionUnitMath() {
  SetRootUnitSlot(TRootUnitSlot::Math, &CreateFuncUnitMath);
  SetScriptFuncUnit("TFuncUnitMath", &CreateFuncUnitMath);
}

// Takes the two entries back in the reverse of the order in which they were made.
void UnregisterFunctionUnitMath() {
  SetScriptFuncUnit("TFuncUnitMath", nullptr);
  SetRootUnitSlot(TRootUnitSlot::Math, nullptr);
}

void RegisterFunctionUnitEan13() {
  SetRootUnitSlot(TRootUnitSlot::Ean13, &CreateFuncUnitEan13);
  SetScriptFuncUnit("TFuncUnitEan13", &CreateFuncUnitEan13);
}

void UnregisterFunctionUnitEan13() {
  SetScriptFuncUnit("TFuncUnitEan13", nullptr);
  SetRootUnitSlot(TRootUnitSlot::Ean13, nullptr);
}

}  // namespace zn
