/*
 * Implements the functionals that compute a text from their parameters: joining, formatting,
 * overlaying, counting, extracting, and reading a file, plus a checksum computed from a text. Each
 * class declares its captions and parameters in FillDecl and answers a type number per parameter
 * in ParamTypeIDT, which the base's GetParamType turns into a type of the declaration. A
 * calculation, CalcResult or Calc_Again, reads its parameters through the base's helpers or a
 * source cursor, builds the result in a local string and stores it in the frame's target.
 * Parameters are numbered from 1, and their order in FillDecl must agree with the numbers used in
 * ParamTypeIDT and in the calculation.
 */
#include "objectmodel/functionals/omInFuncStrings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "foundation/AppConfig.h"
#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/FloatEngine.h"
#include "foundation/Helpers.h"
#include "foundation/ValuePhysic.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/functionals/omInFuncSimplest.h"

namespace zn {

namespace {

// Type numbers that ParamTypeIDT hands to TDeclaration::GetType by way of GetParamType. Zero must
// stay out of this set, because ParamTypeIDT answers it for a parameter that does not exist.
constexpr int32_t kLogicIDT = 4;
constexpr int32_t kUnboundedIDT = 9;
constexpr int32_t kStringIDT = 10;
constexpr int32_t kNumericTypesIDT = 14;
constexpr uint8_t kAtomShapes = 168;

// The largest text a value may hold: what fits a cell.
constexpr size_t kMaxText = CELL_MAX_SIZE;

// Adds a parameter that also allows a set source; parameters added by calling AddParam directly
// keep whatever that flag is by default. The record is returned so that a caller can set further
// flags on it, as the checksum does.
TInParamRec& Param(TInFuncDeclImpl& decl, std::string_view caption, bool multiSource, bool handlesUnset,
                   std::string_view hint = {}) {
  TInParamRec& param = decl.Params_.AddParam(caption, hint, multiSource, false);
  param.AllowsSetSource = true;
  param.HandlesUnset = handlesUnset;
  return param;
}

// A number of a parameter rounded to an integer (halves away from zero) and kept within
// 32 bits.
int32_t RoundedCount(long double value) {
  // NaN has to be caught before the clamp, since fmin would drop it and answer INT_MAX. After this
  // test a negative number becomes 0 and 5e9 becomes 2147483647, so the cast below cannot
  // overflow.
  if (!std::isfinite(static_cast<double>(value))) return 0;
  const long double clamped = std::fmax(std::fmin(value, static_cast<long double>(INT_MAX)), 0.0L);
  return static_cast<int32_t>(RoundToDigits(0, clamped));
}

}  // namespace

// --- The shared base -----------------------------------------------------------------

std::string TStringFuncBase::TextOf(const TCustomVal* value) {
  // A missing value, a value without an atom and a null atom all read as an empty text, so callers
  // test only for emptiness.
  const TAtomValue* atom = GetAtomOfOrNil(value);
  return atom != nullptr && !atom->IsNull() ? atom->GetAsString() : std::string();
}

TType* TStringFuncBase::GetParamType(int32_t n, const TFuncPnt& point) const {
  // ParamTypeIDT is the one place where a derived class lists its parameters, so a parameter added
  // in FillDecl needs a matching case there. A point without a declaration has no types to look in
  // and gets nil.
  const int32_t idt = ParamTypeIDT(n);
  if (idt == 0) CaseOutOfRangeInt("Param");
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(idt) : nullptr;
}

void TStringFuncBase::FillStringDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass,
                                     std::string_view caption, std::string_view symbol,
                                     std::string_view image, std::string_view description,
                                     uint8_t resultType) const {
  // The base fills the declaration first and Declare then sets what is particular to this
  // functional. Parameters are added by the callers after this returns.
  TAtomIncomingFunc::FillDecl(decl);
  decl.Declare(funcClass, caption, symbol, image, description, resultType, kAtomShapes);
}

long double TStringFuncBase::ParamNumber(TInFrame& frame, int32_t n) {
  // The atom points into the value, so the value must stay owned here until the number has been
  // taken. Unset and null both give 0, which the callers use as "not given".
  std::unique_ptr<TCustomVal> value = GetParamValueAt(frame, n);
  const TAtomValue* atom = GetAtomOfOrNil(value.get());
  return atom != nullptr && !atom->IsNull() ? atom->GetAsFloat() : 0;
}

bool TStringFuncBase::ParamLogic(TInFrame& frame, int32_t n) {
  std::unique_ptr<TCustomVal> value = GetParamValueAt(frame, n);
  return LogicOrFalse(value.get());
}

void TStringFuncBase::SetText(TInFrame& frame, std::string_view text) {
  frame.Single().SetNewValue(NewTargetString(frame, text));
}

void TStringFuncBase::SetTextOrNothing(TInFrame& frame, std::string_view text) {
  // An empty text leaves the target without a value, whereas SetText would store an empty string.
  // The extraction functionals use this so that "nothing found" differs from a text.
  if (text.empty())
    frame.Single().SetNewValue(nullptr);
  else
    SetText(frame, text);
}

// --- Concatenation -------------------------------------------------------------------

void TInFunc_StrConcatenation::FillDecl(TInFuncDeclImpl& decl) const {
  FillStringDecl(decl, StaticClass(), "Конкатенация строк"_cp, "s+", "caption", "");
  // The loop bound here, the range in ParamTypeIDT and the loop in CalcResult are the same ten
  // parameters and must change together.
  for (int32_t n = 1; n <= 10; ++n) Param(decl, "Конкатенируемая строка №"_cp + IntToStr(n), false, false);
}

int32_t TInFunc_StrConcatenation::ParamTypeIDT(int32_t n) const {
  return n >= 1 && n <= 10 ? kUnboundedIDT : 0;
}

void TInFunc_StrConcatenation::CalcResult(TInFrame& frame, int32_t) {
  std::string text;
  // The texts are joined in parameter order with nothing between them. An unset parameter adds
  // nothing, and with all ten unset the target still receives an empty string.
  for (int32_t n = 1; n <= 10; ++n) text += ParamText(frame, n);
  SetText(frame, text);
}

// --- Formatting ----------------------------------------------------------------------

void TInFunc_StrFormat::FillDecl(TInFuncDeclImpl& decl) const {
  FillStringDecl(decl, StaticClass(), "Форматирование строки"_cp, "str_format", "caption",
                 "Вместо идентификатора параметра (#1, #2, ...) вставляет его значение. "
                 "Сочетание ## вставляет символ #, например: Параметр ##1=#1"_cp);
  decl.Params_.AddParam("Строка формата"_cp, "", false, false);
  // The format itself is parameter 1, so placeholder #n is parameter n + 1: #1 reads parameter 2.
  // ParamTypeIDT therefore accepts one number more than kPlaceholders.
  for (int32_t n = 1; n <= kPlaceholders; ++n) Param(decl, Format("#%d", {n}), true, false);
}

int32_t TInFunc_StrFormat::ParamTypeIDT(int32_t n) const {
  return n >= 1 && n <= kPlaceholders + 1 ? kStringIDT : 0;
}

void TInFunc_StrFormat::FoldParamValue(const TAttr&, std::unique_ptr<TCustomVal>& accumulated,
                                       const TCustomVal* source) const {
  // Folds several sources into one value: the first is cloned, so the source itself is not
  // altered, and the text of each later one is appended without a separator. Separators and the
  // "##" markers are handled only in PlaceholderText, which walks the sources itself.
  if (accumulated == nullptr) {
    accumulated = TCustomVal::Clone(source, true);
    return;
  }
  const std::string text = TextOf(source);
  if (text.empty() || GetAtomOfOrNil(accumulated.get()) == nullptr) return;
  GetAtomOf(accumulated.get())->SetAsString(TextOf(accumulated.get()) + text);
}

// Joins the non-empty sources of one placeholder. Sources that start with "##" or "###" are
// instructions, not text: the first kind replaces the separator from that point on, the second
// sets a suffix. With the separator ", " the sources "a", "b", "##/", "c", "###." give "a, b/c.".
std::string TInFunc_StrFormat::PlaceholderText(TInFrame& frame, int32_t n, const std::string& separator) {
  std::string joined;
  std::string ownSeparator = separator;
  std::string suffix;
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(n + 1, ifkNone, false);
  bool first = true;
  while (sources->Next()) {
    const std::string text = TextOf(sources->Value());
    if (text.empty()) continue;
    // The longer marker must be tested first, because "###." also starts with "##" and would
    // otherwise become a separator. A source of exactly "###" fails this length test and sets the
    // separator "#".
    if (text.size() > 3 && text.compare(0, 3, "###") == 0) {
      suffix = text.substr(3);
    } else if (text.size() > 2 && text.compare(0, 2, "##") == 0) {
      ownSeparator = text.substr(2);
    } else {
      if (!first) joined += ownSeparator;
      joined += text;
      first = false;
    }
  }
  // The suffix is added only to a non-empty join, so a placeholder whose sources are all empty
  // inserts nothing. If several sources set a suffix, the last one counts.
  if (!joined.empty()) joined += suffix;
  return joined;
}

// The placeholders are "##" and "#" with one or two digits, scanned left to right; #0
// and #31 to #99 name no parameter and insert nothing.
void TInFunc_StrFormat::CalcResult(TInFrame& frame, int32_t) {
  std::unique_ptr<TCustomVal> formatValue = GetParamValueAt(frame, 1);
  std::string format = AsText(formatValue.get());
  std::string separator = ", ";
  // A leading "##" with a character after it sets the default separator and is cut off: "##;#1"
  // joins the sources of #1 with "; " and leaves the format "#1". Such a prefix is therefore not
  // read as a literal "#"; the pair has that meaning later in the format, or when it is the whole
  // format.
  if (format.size() >= 3 && format.compare(0, 2, "##") == 0) {
    separator = std::string(1, format[2]) + " ";
    format.erase(0, 3);
  }
  std::string result;
  size_t i = 0;
  while (i < format.size()) {
    const auto isDigit = [&](size_t k) { return k < format.size() && format[k] >= '0' && format[k] <= '9'; };
    // The pair is tested before the digits so that "##1" gives the literal "#1" and not the value
    // of parameter #1.
    if (format[i] == '#' && i + 1 < format.size() && format[i + 1] == '#') {
      result += '#';
      i += 2;
    } else if (format[i] == '#' && isDigit(i + 1)) {
      int32_t n = format[i + 1] - '0';
      i += 2;
      // A second digit is always taken when there is one, and a third is plain text: "#123"
      // inserts placeholder 12 followed by "3". A digit cannot directly follow a one-digit
      // placeholder as text, but "#01" also means #1 and can be followed by one.
      if (isDigit(i)) n = n * 10 + (format[i++] - '0');
      if (n >= 1 && n <= kPlaceholders) result += PlaceholderText(frame, n, separator);
    } else {
      // Any other character is copied as it stands, including a "#" that has neither a digit nor
      // another "#" after it.
      result += format[i++];
    }
    // Tested after every piece, so a format that repeats a large placeholder stops soon after
    // passing the limit instead of building the whole text first.
    if (result.size() > kMaxText) RaiseError("Размер строки превышает допустимый размер"_cp);
  }
  SetText(frame, result);
}

// --- Union ---------------------------------------------------------------------------

void TInFunc_StringUnion::FillDecl(TInFuncDeclImpl& decl) const {
  FillStringDecl(decl, StaticClass(), "Объединение строк с использованием разделителя"_cp, "SU", "caption",
                 "");
  decl.Params_.AddParam("Терминальная строка"_cp, "вставляется между строк"_cp, false, false);
  // The delimiter is parameter 1, so set number n is parameter n + 1, and the calculation walks
  // parameters 2 to 11.
  for (int32_t n = 1; n <= 10; ++n) Param(decl, "Набор строк №"_cp + IntToStr(n), true, false);
}

int32_t TInFunc_StringUnion::ParamTypeIDT(int32_t n) const {
  return n >= 1 && n <= 11 ? kStringIDT : 0;
}

void TInFunc_StringUnion::Calc_Again(TInFrame& frame) {
  const std::string delimiter = ParamText(frame, 1);
  std::string text;
  bool first = true;
  for (int32_t n = 2; n <= 11; ++n) {
    std::unique_ptr<TParamCursor> sources = frame.OpenParam(n, ifkNone, false);
    while (sources->Next()) {
      const std::string item = TextOf(sources->Value());
      // Empty items are skipped before the delimiter is written, and the first flag spans all ten
      // sets. With the delimiter "-", the sets "a", "" and "b", "c" give "a-b-c", with no doubled
      // or trailing delimiter.
      if (item.empty()) continue;
      if (!first) text += delimiter;
      text += item;
      first = false;
      if (text.size() > kMaxText) RaiseError("Размер строки превышает допустимый размер"_cp);
    }
  }
  SetText(frame, text);
}

// --- Overlay -------------------------------------------------------------------------

void TInFunc_StringReduction::FillDecl(TInFuncDeclImpl& decl) const {
  const std::string& caption = "Сведение строк"_cp;
  FillStringDecl(decl, StaticClass(), caption, caption, "caption",
                 "Посимвольное сложение строк в столбик. Символ второй строки перебивает символы второй строки."_cp);
  for (int32_t n = 1; n <= 2; ++n) Param(decl, "Сводимая строка №"_cp + IntToStr(n), false, false);
}

int32_t TInFunc_StringReduction::ParamTypeIDT(int32_t n) const {
  return n == 1 || n == 2 ? kStringIDT : 0;
}

// Aligns both texts at their right ends and lets the second cover the first: "12345" under "ab"
// gives "123ab". The result has the longer length, and a space in the covering text replaces the
// character below it like any other.
std::string TInFunc_StringReduction::Overlay(std::string_view under, std::string_view over) {
  std::string result(std::max(under.size(), over.size()), ' ');
  result.replace(result.size() - under.size(), under.size(), under);
  result.replace(result.size() - over.size(), over.size(), over);
  return result;
}

void TInFunc_StringReduction::CalcResult(TInFrame& frame, int32_t) {
  std::string result;
  for (int32_t n = 1; n <= 2; ++n) {
    std::unique_ptr<TCustomVal> value = GetParamValueAt(frame, n);
    // The first text is laid over an empty result and so comes through unchanged; the second then
    // covers it. The order of the loop decides which text wins.
    if (value != nullptr) result = Overlay(result, TextOf(value.get()));
  }
  SetText(frame, result);
}

// --- Counter -------------------------------------------------------------------------

void TInFunc_StringAutoInc::FillDecl(TInFuncDeclImpl& decl) const {
  const std::string& caption = "Строковый автоинкремент"_cp;
  FillStringDecl(decl, StaticClass(), caption, caption, "add", caption);
  Param(decl, "Предыдущее значение"_cp, false, false);
  Param(decl, "Количество позиций"_cp, false, false);
}

int32_t TInFunc_StringAutoInc::ParamTypeIDT(int32_t n) const {
  switch (n) {
    case 1:
      return kStringIDT;
    case 2:
      return kNumericTypesIDT;
    default:
      return 0;
  }
}

void TInFunc_StringAutoInc::CalcResult(TInFrame& frame, int32_t) {
  const std::string previous = ParamText(frame, 1);
  const long double width = std::trunc(ParamNumber(frame, 2));
  int64_t value = 0;
  // Only a text made wholly of decimal digits is counted on. Anything else, such as "A7" or an
  // empty text, leaves 0 and starts the count at 1.
  if (!previous.empty() && previous.find_first_not_of("0123456789") == std::string::npos)
    value = StrToInt(previous);
  std::string digits = IntToStr(value + 1);
  // The padding is bounded by what a value can hold.
  const long double bounded = std::fmin(std::fmax(width, 0.0L), static_cast<long double>(kMaxText));
  const size_t padded = static_cast<size_t>(bounded);
  // The width only pads and never cuts: "0099" with width 4 gives "0100", "999" with width 2 gives
  // "1000", and "007" with width 0 gives "8". Leading zeros of the previous value are not kept by
  // themselves.
  if (digits.size() < padded) digits.insert(0, padded - digits.size(), '0');
  SetText(frame, digits);
}

// --- Extraction ----------------------------------------------------------------------

void TInFunc_StrCopy::FillDecl(TInFuncDeclImpl& decl) const {
  const std::string& caption = "Извлечение части строки"_cp;
  FillStringDecl(decl, StaticClass(), caption, "Copy", "view", caption);
  Param(decl, "Исходная строка"_cp, true, true);
  Param(decl, "Первый символ"_cp, true, true);
  Param(decl, "Количество символов"_cp, true, true);
}

int32_t TInFunc_StrCopy::ParamTypeIDT(int32_t n) const {
  switch (n) {
    case 1:
      return kStringIDT;
    case 2:
    case 3:
      return kNumericTypesIDT;
    default:
      return 0;
  }
}

void TInFunc_StrCopy::CalcResult(TInFrame& frame, int32_t) {
  const std::string text = ParamText(frame, 1);
  const int32_t from = RoundedCount(ParamNumber(frame, 2));
  const int32_t count = RoundedCount(ParamNumber(frame, 3));
  // An unset position or count reads as 0 through ParamNumber, so leaving either out gives no
  // value rather than the whole text. Both are rounded, not truncated: a position of 2.5 means 3.
  if (text.empty() || from <= 0 || count <= 0) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  SetTextOrNothing(frame, Copy(text, from, count));
}

void TInFunc_StrCopyByDelim::FillDecl(TInFuncDeclImpl& decl) const {
  const std::string& caption = "Извлечение части строки по разделителю"_cp;
  FillStringDecl(decl, StaticClass(), caption, "DelimCopy", "view", caption);
  Param(decl, "Исходная строка"_cp, true, true);
  Param(decl, "Терминальные строки"_cp, true, true);
  Param(decl, "Взять строку после разделителя(false)"_cp, true, true);
  Param(decl, "взять последний разделитель(false)"_cp, true, true);
}

int32_t TInFunc_StrCopyByDelim::ParamTypeIDT(int32_t n) const {
  switch (n) {
    case 1:
    case 2:
      return kStringIDT;
    case 3:
    case 4:
      return kLogicIDT;
    default:
      return 0;
  }
}

void TInFunc_StrCopyByDelim::CalcResult(TInFrame& frame, int32_t) {
  const std::string text = ParamText(frame, 1);
  // With no source text the target is left without a value and the other parameters are not read.
  // An empty piece from DelimCopy ends the same way through SetTextOrNothing.
  if (text.empty()) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  const std::string delimiter = ParamText(frame, 2);
  SetTextOrNothing(frame, DelimCopy(text, delimiter, ParamLogic(frame, 3), ParamLogic(frame, 4)));
}

void TInFunc_RegExpr::FillDecl(TInFuncDeclImpl& decl) const {
  const std::string& caption = "Разбор строки по регулярному выражению"_cp;
  FillStringDecl(decl, StaticClass(), caption, "RegExpr", "view", caption);
  Param(decl, "Исходная строка"_cp, true, true);
  Param(decl, "Регулярное выражение"_cp, true, true);
  Param(decl, "Номер результата (def=1)"_cp, true, true);
}

int32_t TInFunc_RegExpr::ParamTypeIDT(int32_t n) const {
  switch (n) {
    case 1:
    case 2:
      return kStringIDT;
    case 3:
      return kNumericTypesIDT;
    default:
      return 0;
  }
}

void TInFunc_RegExpr::CalcResult(TInFrame& frame, int32_t) {
  // The target is cleared first, so each early return below leaves it without a value. Only a
  // match with a non-empty group overwrites this.
  frame.Single().SetNewValue(nullptr);
  const std::string text = ParamText(frame, 1);
  const std::string expression = ParamText(frame, 2);
  if (text.empty() || expression.empty()) return;
  TRegExpr matcher(expression);
  try {
    matcher.Compile();
  } catch (const ERegExpr& e) {
    // Only the first failure counted here is logged, as the functional may be recalculated many
    // times with the same bad expression. The later ones just leave the target empty.
    if (failCount_.fetch_add(1) == 0)
      InFuncSimplestLog().Write("Регулярное выражение некорректно: "_cp + expression);
    return;
  }
  bool matched = false;
  try {
    matched = matcher.Exec(text);
  } catch (const ERegExpr&) {
    // The matcher's limits were reached: a runaway expression counts as no match.
    matched = false;
  }
  if (!matched) return;
  const long double number = std::trunc(ParamNumber(frame, 3));
  // The number is range-checked before the cast, since converting a too large one would be
  // undefined. NaN and infinity fail the comparison as well and become -1, which the check below
  // turns into no value.
  int64_t group = std::fabs(number) <= INT_MAX ? static_cast<int64_t>(number) : -1;
  // Zero, which is also what an unset parameter reads as, selects automatically: an array
  // attribute takes the group with its current element's number, and any other takes group 1. An
  // array can thus receive one group per element from a single expression.
  if (group == 0) group = PhysicsIsArray(frame.Attr().Physic) ? frame.Exec().GetElem() : 1;
  // For "([0-9]+)-([0-9]+)" on "10-20", number 2 gives "20" and number 3 gives nothing. An
  // expression without groups has no group 1, so it yields no value by default even when it
  // matches.
  if (group < 0 || group > matcher.SubExprMatchCount()) return;
  SetTextOrNothing(frame, matcher.Match(static_cast<int32_t>(group)));
}

// --- Checksum ------------------------------------------------------------------------

void TInFunc_CRC::FillDecl(TInFuncDeclImpl& decl) const {
  const std::string& caption = "CRC от строки"_cp;
  FillStringDecl(decl, StaticClass(), caption, caption, "filter", caption, kNumericTypesIDT);
  // This is the one parameter here that also allows a reverse source.
  Param(decl, "Исходная строка"_cp, false, true).AllowsReverseSource = true;
}

int32_t TInFunc_CRC::ParamTypeIDT(int32_t n) const {
  return n == 1 ? kStringIDT : 0;
}

void TInFunc_CRC::CalcResult(TInFrame& frame, int32_t) {
  const std::string text = ParamText(frame, 1);
  const uint32_t checksum =
      text.empty() ? 0 : BufferChecksum(text.data(), static_cast<int32_t>(text.size()));
  // The checksum is widened as an unsigned number, so a set top bit does not make the result
  // negative. An empty text gives 0 without calling BufferChecksum.
  frame.Single().SetNewValue(NewTargetFloat(frame, static_cast<long double>(checksum)));
}

// --- The text of a file --------------------------------------------------------------

void TInFunc_TextFromFile::FillDecl(TInFuncDeclImpl& decl) const {
  const std::string& caption = "Текст из файла"_cp;
  FillStringDecl(decl, StaticClass(), caption, "File Text", "fileopen", caption);
  decl.Params_.AddParam("Имя файла"_cp, "Имя файла"_cp, false, false);
  decl.Params_.AddParam("При отсутствии файла"_cp, "При отсутствии файла"_cp, false, false);
}

int32_t TInFunc_TextFromFile::ParamTypeIDT(int32_t n) const {
  return n == 1 || n == 2 ? kStringIDT : 0;
}

// Takes the folders from a setting separated by semicolons, dropping blank entries and expanding
// each against the start folder. If none remain, the start folder alone is allowed, so the list is
// never empty.
std::vector<std::string> TInFunc_TextFromFile::AllowedRoots() const {
  std::vector<std::string> roots;
  const std::string setting = AppConfigValue("functionals", "TextFileRoots").ReadString("");
  TEnumSubStrRec rec;
  InitEnumSubStr(rec, setting, ';');
  while (NextSubStr(rec))
    if (const std::string root = Trim(rec.Current); !root.empty()) roots.push_back(ExpandStartPath(root));
  if (roots.empty()) roots.push_back(GetStartDir());
  return roots;
}

namespace {

// The real path of a system path (every link and ".." resolved); empty when it cannot be
// resolved.
std::string RealOsPath(std::string_view path) {
  std::string osPath;
  if (!TryToOsPath(path, osPath)) return std::string();
  // Given a null buffer, realpath allocates the result, which must be copied before free releases
  // it. It fails for a path that does not exist.
  char* resolved = realpath(osPath.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// Both paths must already be resolved, since this compares only text. The slash after the root is
// required so that "/data2/x" does not count as inside "/data"; the root "/" needs its own case
// because no second slash follows it. An empty root, one that could not be resolved, contains
// nothing.
bool LiesInside(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  if (root == "/") return true;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

// Finds the file and answers its real path if that lies in one of the roots. An empty answer has
// two meanings: refused is true only for a file that exists outside the roots, and false for one
// that was not found or not resolved.
std::string TInFunc_TextFromFile::ResolveAllowed(std::string_view name, const std::vector<std::string>& roots,
                                                 bool& refused) {
  refused = false;
  // As written: the current folder first, then the start folder.
  std::string path(name);
  if (!FileExists(path)) {
    path = ExpandStartPath(name);
    if (!FileExists(path)) return std::string();
  }
  const std::string real = RealOsPath(path);
  if (real.empty()) return std::string();
  for (const std::string& root : roots)
    if (LiesInside(real, RealOsPath(root))) return real;
  refused = true;
  return std::string();
}

bool TInFunc_TextFromFile::LoadLines(const std::string& osPath, std::string& text) {
  text.clear();
  // The path is real already: a link put in its place since is not followed, and a
  // special file does not block the open.
  const int fd = open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  // The checks use the open descriptor, so they concern the very file that is read. Folders, pipes
  // and devices are rejected, as is a file larger than a value may hold.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<uint64_t>(info.st_size) <= kMaxText;
  std::string content;
  while (ok) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried; any other error fails the load, and 0 bytes marks
    // the end. Control still reaches the close below in each of these cases.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    content.append(buffer, static_cast<size_t>(got));
    // A file that grew while read is bounded all the same.
    if (content.size() > kMaxText) ok = false;
  }
  if (close(fd) != 0) ok = false;
  if (!ok) return false;
  // Lines end at CR LF, LF or CR; each is given back with CR LF.
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) end = content.size();
    text.append(content, start, end - start);
    text += "\r\n";
    // Steps over the LF of a CR LF pair so that it does not count as an extra empty line. "a", LF,
    // "b" becomes "a", CR LF, "b", CR LF: the last line gains an ending even if the file had none,
    // and an empty file stays empty.
    if (end < content.size() && content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  // The size is tested again because normalizing can lengthen the text: each lone LF or CR grows
  // from one byte to two.
  return text.size() <= kMaxText;
}

// The second parameter's text stands in when the name is empty, the file is not found or its
// folder is not allowed. A file that was found but cannot be loaded gives the fixed message
// instead, so the two cases can be told apart in the result.
void TInFunc_TextFromFile::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> nameValue = GetParamValueAt(frame, 1);
  const std::string name = AsText(nameValue.get());
  const std::string missing = ParamText(frame, 2);
  if (name.empty()) {
    SetText(frame, missing);
    return;
  }
  bool refused = false;
  const std::string path = ResolveAllowed(name, AllowedRoots(), refused);
  if (path.empty()) {
    // The flag is exchanged only for a refusal, so a missing file neither logs nor uses up the
    // single message. Later refusals are silent but still give the substitute text.
    if (refused && !refusalLogged_.exchange(true))
      InFuncSimplestLog().Write("Чтение файла вне разрешённых папок отклонено: "_cp + name);
    SetText(frame, missing);
    return;
  }
  std::string text;
  SetText(frame, LoadLines(path, text) ? text : "Не удалось загрузить данные из файла"_cp);
}

}  // namespace zn
