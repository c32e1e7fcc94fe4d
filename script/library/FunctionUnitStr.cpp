/*
 * Implements the string functions of the script language: formatting, joining, splitting,
 * conversions, search and cutting. Each class declares its name, help text and parameter kinds in
 * its constructor; Execute reads the parameters, does the work or hands it to a foundation helper,
 * and as a rule returns a new value owned by the caller. Texts have one byte per character, so
 * lengths and positions count bytes, and positions start from 1. JOIN and EACHLINE run script
 * expressions for every element through a TElementScope and obey its continue and break
 * exceptions. PAST0 alone changes the text it was given.
 */
#include "script/library/FunctionUnitStr.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FloatEngine.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/ZnMask.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

namespace {

// FORMAT puts this mark where a placeholder cannot be filled instead of raising, so the rest of
// the text still comes out.
const std::string& FormatError() {
  return "#ошибка#"_cp;
}

TValue* NewText(std::string_view text) {
  return new TValueAtom(TAtomString::CreateValue(text));
}

TValue* NewFloat(long double value) {
  return new TValueAtom(TAtomFloat::CreateValue(value));
}

TValue* NewLogic(bool value) {
  return new TValueAtom(TAtomLogic::CreateValue(value));
}

std::string Text(const TParams& params, TContext& context, std::string_view name) {
  return TFunctionDecl::GetParamAsString(params, context, name);
}

// Compares codes directly, so it does not depend on the locale and takes characters above 127,
// which std::isdigit must not be given as a negative char.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The text of an element value: empty for nothing and for an atom value without an atom;
// a value that is no atom value raises the value model's error.
std::string ElementText(const TValue* value) {
  if (value == nullptr) return {};
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value);
  // JOIN lets this go out to the script, which ends the join. Placeholder tests the class before
  // it calls here, so FORMAT shows its mark for such an element.
  if (atomValue == nullptr) throw EInvalidCast();
  const TAtomValue* atom = atomValue->GetAtom();
  return atom != nullptr ? atom->GetAsString() : std::string();
}

// The replacement of "%n": the text of element n (from 1) evaluated in the context, the
// empty text when it evaluates to nothing, the error mark when the element cannot be had.
std::string Placeholder(std::string_view digits, TValueListCustom* list, TContext& context) {
  // Without a list every numbered placeholder becomes the mark, while "%%" still becomes "%".
  if (list == nullptr) return FormatError();
  int64_t number = 0;
  for (char c : digits) {
    // The number is at most INT32_MAX before each step, so the step cannot overflow 64 bits,
    // however many digits follow. "%9999999999" passes the limit at its tenth digit and gives the
    // mark; leading zeros do no harm, and "%01" is element 1.
    number = number * 10 + (c - '0');
    if (number > INT32_MAX) return FormatError();
  }
  // Elements count from 1 in the text and from 0 in the list. With three elements "%0" and "%4"
  // give the mark, and "%3" reads index 2.
  if (number < 1 || number > list->GetCount()) return FormatError();
  try {
    // The element is evaluated each time its number is met, so "%1 %1" runs the expression twice.
    TValueRef element(list->GetItem(static_cast<int32_t>(number - 1)));
    if (!element) return FormatError();
    TValueRef value(element->Evaluate(context));
    if (value && dynamic_cast<const TValueAtomCustom*>(value.Get()) == nullptr) return FormatError();
    return ElementText(value.Get());
  } catch (const EScriptHidden&) {
    // Let through before the next handler, which would turn it into the mark and so swallow it.
    // Other standard exceptions of the element's expression do end as the mark.
    throw;
  } catch (const std::exception&) {
    return FormatError();
  }
}

// "%%" becomes "%", "%n" the placeholder's text; the scan goes on after the match in the
// source, so an inserted text is never searched again.
std::string FormatText(std::string_view text, TValueListCustom* list, TContext& context) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t percent = text.find('%', i);
    // A percent sign that is the last character has nothing after it to choose by, so it is copied
    // with the rest. With the list ["x"], "100%% of %1%" becomes "100% of x%".
    if (percent == std::string_view::npos || percent + 1 >= text.size()) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, percent - i));
    const char next = text[percent + 1];
    if (next == '%') {
      out += '%';
      i = percent + 2;
    } else if (IsDigit(next)) {
      // All digits that follow belong to the number: "%12" is element 12 and cannot mean element 1
      // followed by a "2".
      std::size_t end = percent + 1;
      while (end < text.size() && IsDigit(text[end])) ++end;
      out += Placeholder(text.substr(percent + 1, end - percent - 1), list, context);
      i = end;
    } else {
      // Before any other character the percent sign stands for itself, and the scan resumes at
      // that character: "5% a" stays as it is.
      out += '%';
      i = percent + 1;
    }
  }
  return out;
}

// Appends a segment as a string atom, unless it is empty and empty segments are not wanted.
class TSegmentList {
 public:
  explicit TSegmentList(bool allowEmpty) : list_(new TValueListSimple()), allowEmpty_(allowEmpty) {}

  void Add(std::string_view segment) {
    if (segment.empty() && !allowEmpty_) return;
    static_cast<TValueListSimple*>(list_.Get())->Add(NewText(segment));
  }
  // Gives the list away and leaves this object without one, so Add must not be called afterwards.
  TValue* Detach() { return list_.Detach(); }

 private:
  TValueRef list_;
  bool allowEmpty_;
};

// The segments between the occurrences of the delimiter; a search restarts one character
// after the start of the last match, so overlapping delimiters give empty segments.
void SplitText(std::string_view text, std::string_view delim, TSegmentList& segments) {
  // An empty delimiter would be found at every position, so the whole text becomes the only
  // segment. An empty text then still obeys the rule on empty segments.
  if (delim.empty()) {
    segments.Add(text);
    return;
  }
  std::size_t segmentStart = 0;
  std::size_t searchFrom = 0;
  for (std::size_t match; (match = text.find(delim, searchFrom)) != std::string_view::npos;) {
    // With overlapping matches the next one may start before the current segment does, and then
    // there is no text to take. "aaa" split by "aa" matches at 0 and at 1 and gives three empty
    // segments, counting the rest; "xaay" gives "x" and "y".
    segments.Add(match > segmentStart ? text.substr(segmentStart, match - segmentStart) : std::string_view());
    segmentStart = match + delim.size();
    searchFrom = match + 1;
  }
  // The rest is added even when nothing is left: "a," split by "," gives "a" and an empty segment.
  segments.Add(segmentStart < text.size() ? text.substr(segmentStart) : std::string_view());
}

// The lines of the text: a line ends at LF or at CR LF, a lone CR is a character of its
// line; the rest after the last line end is the last line.
template <class TAdd>
void SplitLines(std::string_view text, TAdd add) {
  // The views passed to `add` point into the text and must not outlive it. "a" CR LF "b" LF gives
  // "a", "b" and an empty last line, and an empty text gives one empty line.
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      add(text.substr(lineStart, i - lineStart));
      lineStart = i + 1;
    } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      add(text.substr(lineStart, i - lineStart));
      lineStart = i + 2;
      // Steps over the LF of the pair; otherwise it would end a second, empty line of its own.
      ++i;
    }
  }
  add(text.substr(lineStart));
}

bool IsQuoteChar(char c) {
  // The codes are those of the quote marks listed in TRIMQM's help text. The cast matters for 171
  // and 187: where char is signed they are negative and would match no case.
  switch (static_cast<unsigned char>(c)) {
    case 34: case 39: case 60: case 62: case 91: case 93: case 171: case 187:
      return true;
    default:
      return false;
  }
}

// The count of PAST's characters that land on the text (at most its length); nothing is
// written for a count of 0 or less, and a position below 1 is refused.
void PasteInto(TAtomString& atom, std::string_view past, int32_t position, int32_t count) {
  // Cutting comes before the test for 0, so an empty PAST also ends here without a write. A COUNT
  // of 10 with PAST "ab" becomes 2. When nothing is to be written the position is not looked at,
  // so a bad one passes unnoticed.
  if (count > static_cast<int64_t>(past.size())) count = static_cast<int32_t>(past.size());
  if (count <= 0) return;
  atom.WriteAt(past, position, count);
}

}  // namespace

// --- Formatting and joining ----------------------------------------------------------------

TFD_StrFormat::TFD_StrFormat() {
  Declare("FORMAT",
          "Форматирование строки STR по списку LIST: каждое вхождение %n (n - номер элемента "
          "списка, начиная с единицы) заменяется текстом n-го элемента списка LIST, %% заменяется "
          "на %. Пример: STR::FORMAT(STR: \"Привет, %1!\", LIST: [\"мир\"]) возвращает "
          "\"Привет, мир!\"."_cp,
          {{"STR", StringPhys()}, {"LIST", ListPhys()}}, StringPhys());
}

TValue* TFD_StrFormat::Execute(TContext& context, TParams& params) {
  const std::string text = Text(params, context, "STR");
  TListArg list(params, context, "LIST");
  return NewText(FormatText(text, list.List(), context));
}

TFD_StrMake::TFD_StrMake() {
  Declare("MAKE", "Аллоцировать строку на заданное количество символов"_cp,
          {{"COUNT", FloatPhys()}, {"CHAR", StringPhys()}}, StringPhys());
}

TValue* TFD_StrMake::Execute(TContext& context, TParams& params) {
  const int32_t count = ParamWhole(params, context, "COUNT");
  // Only the first character of CHAR is used: "ab" with a COUNT of 3 gives "aaa".
  const std::string fill = Text(params, context, "CHAR");
  // Without a character the text still gets its length, in blanks.
  return NewText(StringOfChar(fill.empty() ? ' ' : fill[0], count));
}

TFD_StrJoin::TFD_StrJoin() {
  Declare("JOIN",
          "Объединение значений из списка LIST в строку с разделителем DELIM. Если условие COND "
          "возвращает true то значение включается в функцию. Текущее значение сидит в переменной "
          "$CUR. Функция BREAK может прервать исполнение цикла."_cp,
          {{"LIST", ListPhys()}, {"DELIM", StringPhys()}, {"COND", LogicPhys()}}, StringPhys());
}

TValue* TFD_StrJoin::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  // A missing list gives no value at all, and DELIM is not evaluated; a list without elements
  // gives the empty text.
  if (arg.List() == nullptr) return nullptr;
  const std::string delim = Text(params, context, "DELIM");
  // The node of the expression is taken, not its value, because COND is evaluated again for every
  // element with $CUR set to it.
  TValue* condition = GetParamNode(params, "COND");
  TElementScope scope(context);
  std::string result;
  std::unique_ptr<TValueListIteratorCustom> iterator = arg.List()->CreateIterator();
  while (iterator->Next()) {
    try {
      // The element is evaluated once, and the same value serves as $CUR and as the joined text.
      TValueRef value(scope.Evaluate(iterator->Current()));
      if (condition != nullptr) {
        // SetCurrent takes over a reference, so one is added for it; `value` keeps its own for the
        // text below.
        scope.SetCurrent(TValue::AddRef(value.Get()));
        if (!scope.Holds(condition)) continue;
      }
      const std::string text = ElementText(value.Get());
      // Leading empty texts add no delimiters.
      if (result.empty()) {
        // The test looks at the text so far, not at the element's place in the list. With the
        // delimiter ",", the texts "", "a", "", "b" give "a,,b": the first adds nothing, the later
        // empty one still brings its delimiter.
        result = text;
      } else {
        result += delim;
        result += text;
      }
    } catch (const EScriptContinue&) {
    } catch (const EScriptBreak&) {
      // The break may come from the element or from the condition. The current element is left
      // out, and the text joined so far is returned.
      break;
    }
  }
  return NewText(result);
}

// --- Splitting -------------------------------------------------------------------------------

TFD_StrSplit::TFD_StrSplit() {
  Declare("SPLIT",
          "Разделение строки STR на список подстрок, используя разделитель DELIM. Логика "
          "ALLOWEMPTY разрешает пустые подстроки."_cp,
          {{"STR", StringPhys()}, {"DELIM", StringPhys()}, {"ALLOWEMPTY", LogicPhys()}}, StringListPhys());
}

TValue* TFD_StrSplit::Execute(TContext& context, TParams& params) {
  const std::string text = Text(params, context, "STR");
  const std::string delim = Text(params, context, "DELIM");
  // Empty segments are kept unless the script asks otherwise: "a,,b" split by "," gives three
  // elements, and two with ALLOWEMPTY false.
  TSegmentList segments(GetParamAsBool(params, context, "ALLOWEMPTY", true));
  SplitText(text, delim, segments);
  return segments.Detach();
}

TFD_StrLineSplit::TFD_StrLineSplit() {
  Declare("LINESPLIT",
          "Разделение строки STR на список строк, по символам перевода строки (распознается как "
          "CR/LF(dos,windows), так и LF(unix)). Логика ALLOWEMPTY разрешает пустые строки."_cp,
          {{"STR", StringPhys()}, {"ALLOWEMPTY", LogicPhys()}}, StringListPhys());
}

TValue* TFD_StrLineSplit::Execute(TContext& context, TParams& params) {
  const std::string text = Text(params, context, "STR");
  TSegmentList segments(GetParamAsBool(params, context, "ALLOWEMPTY", true));
  SplitLines(text, [&segments](std::string_view line) { segments.Add(line); });
  return segments.Detach();
}

TFD_EachLine::TFD_EachLine() {
  Declare("EACHLINE", "Запускает функтора для каждой строки."_cp,
          {{"STR", StringPhys()}, {"FUNCTOR", StringPhys()}}, AnyPhys());
}

TValue* TFD_EachLine::Execute(TContext& context, TParams& params) {
  const std::string text = Text(params, context, "STR");
  // A text that is blank throughout gives an atom value without an atom, and the functor does not
  // run. After a normal pass the function returns no value at all.
  if (Trim(text).empty()) return new TValueAtom(nullptr);
  // The lines are views into `text`, a copy local to this call, so nothing the functor does can
  // change them during the loop.
  std::vector<std::string_view> lines;
  SplitLines(text, [&lines](std::string_view line) {
    // Empty lines never reach the functor; a line of blanks is not empty and does.
    if (!line.empty()) lines.push_back(line);
  });
  // Taken as a node, like COND in JOIN, and evaluated once for each line with that line as the
  // current value.
  TValue* functor = GetParamNode(params, "FUNCTOR");
  TElementScope scope(context);
  for (std::string_view line : lines) {
    scope.SetCurrent(NewText(line));
    try {
      // The functor's result is not wanted, but it comes with a reference that has to be released,
      // or every line would leak a value.
      TValue::Release(scope.Evaluate(functor));
    } catch (const EScriptContinue&) {
    } catch (const EScriptBreak&) {
      break;
    }
  }
  return nullptr;
}

// --- Code pages, numbers, templates ------------------------------------------------------------

TFD_StrDosToWin::TFD_StrDosToWin() {
  Declare("DOSTOWIN", "Преобразование строки STR из кодировки DOS в кодировку Windows."_cp,
          {{"STR", StringPhys()}}, AnyPhys());
}

TValue* TFD_StrDosToWin::Execute(TContext& context, TParams& params) {
  return NewText(OemToCharText(Text(params, context, "STR")));
}

TFD_StrWinToDos::TFD_StrWinToDos() {
  Declare("WINTODOS", "Преобразование строки STR из кодировки Windows в кодировку DOS."_cp,
          {{"STR", StringPhys()}}, AnyPhys());
}

TValue* TFD_StrWinToDos::Execute(TContext& context, TParams& params) {
  return NewText(CharToOemText(Text(params, context, "STR")));
}

TFD_StrNum::TFD_StrNum() {
  Declare("NUM", "Преобразование строки STR в число. Если передана пустая строка то возвращает 0."_cp,
          {{"STR", StringPhys()}}, AnyPhys());
}

TValue* TFD_StrNum::Execute(TContext& context, TParams& params) {
  // Trimmed first, so a text of blanks counts as empty and gives 0 without going to the parser.
  const std::string text = Trim(Text(params, context, "STR"));
  return NewFloat(text.empty() ? 0 : ParseLooseNumber(text));
}

TFD_StrTemplate::TFD_StrTemplate() {
  Declare("TEMPLATE",
          "Применение шаблона TEMPL к строке STR. Пример допустимых шаблонов: |s|*...|, |n|@990.00|, "
          "|d|D.M.YC h:m:s|."_cp,
          {{"TEMPL", StringPhys()}, {"STR", StringPhys()}}, StringPhys());
}

TValue* TFD_StrTemplate::Execute(TContext& context, TParams& params) {
  const std::string templ = Text(params, context, "TEMPL");
  const std::string value = Text(params, context, "STR");
  std::string text;
  // The value goes first and the mask second, the reverse of the script's parameter order; the
  // result is written into the third argument.
  FormatByMask(value, templ, text);
  return NewText(text);
}

TFD_StrGuid::TFD_StrGuid() {
  Declare("GUID", "Создать GUID."_cp, {}, StringPhys());
}

TValue* TFD_StrGuid::Execute(TContext&, TParams&) {
  return NewText(NewGUIDHex());
}

TFD_Str_NUM2HEX::TFD_Str_NUM2HEX() {
  Declare("NUM2HEX", "Преобразование числа NUM в Hex строку."_cp, {{"NUM", FloatPhys()}}, AnyPhys());
}

TValue* TFD_Str_NUM2HEX::Execute(TContext& context, TParams& params) {
  // A negative number gives the eight digits of its 32-bit two's complement.
  const auto bits = static_cast<uint32_t>(ParamWhole(params, context, "NUM"));
  // The 1 asks for at least one digit and no padding: 255 gives "FF", 0 gives "0" and -1 gives
  // "FFFFFFFF".
  return NewText(IntToHex(bits, 1));
}

TFD_Str_HEX2NUM::TFD_Str_HEX2NUM() {
  Declare("HEX2NUM",
          "Преобразование HEX строки STR в число. Если передана пустая строка, то возвращает 0."_cp,
          {{"STR", StringPhys()}}, AnyPhys());
}

TValue* TFD_Str_HEX2NUM::Execute(TContext& context, TParams& params) {
  // "1F" is read as "$1F" and gives 31. A text that cannot be read gives 0, the same as "0" or an
  // empty text, so a script cannot tell them apart by the result.
  const std::string text = Trim(Text(params, context, "STR"));
  // Digits only: a prefix of the text's own ("0x", "$") or a sign makes it unreadable.
  return NewFloat(text.empty() ? 0 : StrToIntDef("$" + text, 0));
}

TFD_StrChr::TFD_StrChr() {
  Declare("CHR", "CHR", {{"ORDER", FloatPhys()}}, StringPhys());
}

TValue* TFD_StrChr::Execute(TContext& context, TParams& params) {
  // Only the low eight bits count, so no order is refused for its size: 321 gives the character
  // 65, "A", and -1 the character 255. An order of 0 gives a text of one zero byte, not an empty
  // text.
  const int64_t order = WholeNumber64(ParamNumber(params, context, "ORDER"));
  return NewText(std::string(1, static_cast<char>(static_cast<uint8_t>(order & 0xFF))));
}

// --- Case, length, search, parts -----------------------------------------------------------------

TFD_StrLower::TFD_StrLower() {
  Declare("LOWER", "Возвращает строку STR в нижнем регистре."_cp, {{"STR", StringPhys()}}, StringPhys());
}

TValue* TFD_StrLower::Execute(TContext& context, TParams& params) {
  return NewText(AnsiLowerCase(Text(params, context, "STR")));
}

TFD_StrUpper::TFD_StrUpper() {
  Declare("UPPER", "Возвращает строку STR в верхнем регистре."_cp, {{"STR", StringPhys()}}, StringPhys());
}

TValue* TFD_StrUpper::Execute(TContext& context, TParams& params) {
  return NewText(AnsiUpperCase(Text(params, context, "STR")));
}

TFD_StrLen::TFD_StrLen() {
  Declare("LEN", "Возвращает длину строки STR."_cp, {{"STR", StringPhys()}}, FloatPhys());
}

TValue* TFD_StrLen::Execute(TContext& context, TParams& params) {
  return NewFloat(static_cast<long double>(Text(params, context, "STR").size()));
}

TFD_StrChar::TFD_StrChar() {
  Declare("CHAR", "Получить символ с позицией POS из строки STR"_cp,
          {{"STR", StringPhys()}, {"POS", FloatPhys()}}, StringPhys());
}

TValue* TFD_StrChar::Execute(TContext& context, TParams& params) {
  const std::string text = Text(params, context, "STR");
  const int32_t position = ParamWhole(params, context, "POS");
  // A position outside the text gives the empty text.
  if (position < 1 || static_cast<std::size_t>(position) > text.size()) return NewText("");
  // POS counts from 1 and the string's index from 0: POS 2 of "abc" reads index 1, "b".
  return NewText(std::string(1, text[static_cast<std::size_t>(position) - 1]));
}

TFD_StrPos::TFD_StrPos() {
  Declare("POS", "Поиск позиции строки SUBSTR в строке STR"_cp,
          {{"SUBSTR", StringPhys()}, {"STR", StringPhys()}}, FloatPhys());
}

TValue* TFD_StrPos::Execute(TContext& context, TParams& params) {
  const std::string sub = Text(params, context, "SUBSTR");
  const std::string text = Text(params, context, "STR");
  // Counts from 1, with 0 for a substring that is not there: "b" in "abc" gives 2. IFS relies on
  // that 0 for its answer.
  return NewFloat(Pos(sub, text));
}

TFD_StrIfs::TFD_StrIfs() {
  Declare("IFS", "Возвращает \"истину\", если подстрока SUBSTR входит в строку STR."_cp,
          {{"SUBSTR", StringPhys()}, {"STR", StringPhys()}}, LogicPhys());
}

TValue* TFD_StrIfs::Execute(TContext& context, TParams& params) {
  const std::string sub = Text(params, context, "SUBSTR");
  const std::string text = Text(params, context, "STR");
  return NewLogic(Pos(sub, text) > 0);
}

TFD_StrCopy::TFD_StrCopy() {
  Declare("COPY",
          "Копирует COUNT символов из строки STR, начиная с позиции POS. COUNT может быть больше "
          "длины строки"_cp,
          {{"STR", StringPhys()}, {"POS", FloatPhys()}, {"COUNT", FloatPhys()}}, StringPhys());
}

TValue* TFD_StrCopy::Execute(TContext& context, TParams& params) {
  const std::string text = Text(params, context, "STR");
  const int32_t position = ParamWhole(params, context, "POS");
  const int32_t count = ParamWhole(params, context, "COUNT");
  // A COUNT beyond the end takes what is left, as the help text promises: "abcdef" from 3 with a
  // COUNT of 100 gives "cdef".
  return NewText(Copy(text, position, count));
}

TFD_StrPast::TFD_StrPast() {
  Declare("PAST", "Копирует COUNT символов из строки PAST,  в строку STR в позицию POS с заменой."_cp,
          {{"STR", StringPhys()}, {"PAST", StringPhys()}, {"POS", FloatPhys()}, {"COUNT", FloatPhys()}},
          StringPhys());
}

TValue* TFD_StrPast::Execute(TContext& context, TParams& params) {
  // The paste goes into a new atom made from STR, so the script's own value stays as it was. With
  // "abcdef", PAST "XY", POS 3 and COUNT 5 the count is cut to 2 and the result is "abXYef".
  std::unique_ptr<TAtomString> atom = TAtomString::CreateValue(Text(params, context, "STR"));
  const std::string past = Text(params, context, "PAST");
  const int32_t position = ParamWhole(params, context, "POS");
  const int32_t count = ParamWhole(params, context, "COUNT");
  PasteInto(*atom, past, position, count);
  return new TValueAtom(std::move(atom));
}

TFD_StrPast0::TFD_StrPast0() {
  Declare("PAST0",
          "Копирует COUNT символов из строки PAST,  в строку STR в позицию POS с заменой. НЕ "
          "возвращает новую строку, а изменяет переданную."_cp,
          {{"STR", StringPhys()}, {"PAST", StringPhys()}, {"POS", FloatPhys()}, {"COUNT", FloatPhys()}},
          LogicPhys());
}

TValue* TFD_StrPast0::Execute(TContext& context, TParams& params) {
  // Holds the value itself and not a copy of its text, since the change has to be seen by whoever
  // else refers to it.
  TValueRef value(EvaluateParam(params, "STR", context));
  if (value) {
    auto* atomValue = dynamic_cast<TValueAtomCustom*>(value.Get());
    if (atomValue == nullptr) throw EInvalidCast();
    if (TAtomValue* atom = atomValue->GetAtom()) {
      // Only a string atom can be written in place; a number, for instance, raises here, although
      // PAST would work on its text.
      auto* text = dynamic_cast<TAtomString*>(atom);
      if (text == nullptr) throw EInvalidCast();
      // Asked before the other parameters are evaluated and before the atom is touched. PasteInto
      // writes to the atom directly, past the value, so this is the function's only check for a
      // value that may not be changed.
      value->CheckWritable();
      const std::string past = Text(params, context, "PAST");
      const int32_t position = ParamWhole(params, context, "POS");
      const int32_t count = ParamWhole(params, context, "COUNT");
      PasteInto(*text, past, position, count);
    }
  }
  // True does not mean that something was written: it is also the answer for a missing STR, a
  // value without an atom and a COUNT of 0.
  return NewLogic(true);
}

TFD_StrTrimQuotationMarks::TFD_StrTrimQuotationMarks() {
  Declare("TRIMQM",
          "Трим для кавычек. Убирает только симметричные кавычки следующих видов: \", ', <, >, [, ], "
          "«, » (одна и та же кавычка в начале и в конце строки), после удаления пробелов по краям."_cp,
          {{"STR", StringPhys()}}, AnyPhys());
}

TValue* TFD_StrTrimQuotationMarks::Execute(TContext& context, TParams& params) {
  const std::string trimmed = Trim(Text(params, context, "STR"));
  // The loop narrows a view and copies nothing, so `trimmed` has to live until the result is made.
  std::string_view text = trimmed;
  // Takes off one pair a turn, and both ends must be the same character: "'a'" inside double
  // quotes loses both pairs, while <a> stays whole. The length test keeps a lone quote from
  // counting as both ends. Blanks uncovered inside a pair are not trimmed.
  while (text.size() >= 2 && IsQuoteChar(text.front()) && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return NewText(text);
}

TFD_StrToReportVal::TFD_StrToReportVal() {
  Declare("TOREPORTVAL", "Преобразование строки STR в строку для pagelens."_cp, {{"STR", StringPhys()}},
          AnyPhys());
}

TValue* TFD_StrToReportVal::Execute(TContext& context, TParams& params) {
  // The control characters, the double quote and the backslash as "\" and two digits.
  return NewText(EscapeText(Text(params, context, "STR")));
}

TFD_StrReplace::TFD_StrReplace() {
  Declare("REPLACE", "Замена подстроки"_cp,
          {{"STR", StringPhys()}, {"STR_FOR_DELETE", UncheckedPhys()}, {"STR_FOR_INSERT", UncheckedPhys()}},
          StringPhys());
}

TValue* TFD_StrReplace::Execute(TContext& context, TParams& params) {
  const std::string text = Text(params, context, "STR");
  const std::string from = Text(params, context, "STR_FOR_DELETE");
  const std::string to = Text(params, context, "STR_FOR_INSERT");
  return NewText(StrReplaceAll(text, from, to));
}

TFD_StrTrim::TFD_StrTrim() {
  Declare("TRIM", "Убирает все ведущие и хвостовые пробелы независимо от их числа."_cp,
          {{"STR", StringPhys()}}, StringPhys());
}

TValue* TFD_StrTrim::Execute(TContext& context, TParams& params) {
  return NewText(Trim(Text(params, context, "STR")));
}

TFD_StrStrtrans::TFD_StrStrtrans() {
  Declare("STRTRANS", "Заменяет в исходной STR все SUBSTR1 на SUBSTR2, и возвращает результат."_cp,
          {{"STR", StringPhys()}, {"SUBSTR1", StringPhys()}, {"SUBSTR2", StringPhys()}}, StringPhys());
}

TValue* TFD_StrStrtrans::Execute(TContext& context, TParams& params) {
  const std::string text = Text(params, context, "STR");
  const std::string from = Text(params, context, "SUBSTR1");
  const std::string to = Text(params, context, "SUBSTR2");
  // Calls the replacement that ignores case, where REPLACE calls the plain one; otherwise the two
  // functions work alike.
  return NewText(StrReplaceAllNoCase(text, from, to));
}

void TFuncUnitString::RegisterFunctions(TContext& context) {
  // Scripts find only the functions listed here, so a new class needs its own line. The order does
  // not follow the order of the classes above.
  RegisterFunction(context, std::make_unique<TFD_StrFormat>());
  RegisterFunction(context, std::make_unique<TFD_StrMake>());
  RegisterFunction(context, std::make_unique<TFD_StrJoin>());
  RegisterFunction(context, std::make_unique<TFD_StrSplit>());
  RegisterFunction(context, std::make_unique<TFD_StrLineSplit>());
  RegisterFunction(context, std::make_unique<TFD_StrDosToWin>());
  RegisterFunction(context, std::make_unique<TFD_StrWinToDos>());
  RegisterFunction(context, std::make_unique<TFD_StrNum>());
  RegisterFunction(context, std::make_unique<TFD_StrTemplate>());
  RegisterFunction(context, std::make_unique<TFD_StrGuid>());
  RegisterFunction(context, std::make_unique<TFD_StrLower>());
  RegisterFunction(context, std::make_unique<TFD_StrUpper>());
  RegisterFunction(context, std::make_unique<TFD_StrLen>());
  RegisterFunction(context, std::make_unique<TFD_StrChar>());
  RegisterFunction(context, std::make_unique<TFD_StrPos>());
  RegisterFunction(context, std::make_unique<TFD_StrCopy>());
  RegisterFunction(context, std::make_unique<TFD_StrPast>());
  RegisterFunction(context, std::make_unique<TFD_StrPast0>());
  RegisterFunction(context, std::make_unique<TFD_EachLine>());
  RegisterFunction(context, std::make_unique<TFD_StrTrimQuotationMarks>());
  RegisterFunction(context, std::make_unique<TFD_StrToReportVal>());
  RegisterFunction(context, std::make_unique<TFD_StrReplace>());
  RegisterFunction(context, std::make_unique<TFD_StrChr>());
  RegisterFunction(context, std::make_unique<TFD_StrTrim>());
  RegisterFunction(context, std::make_unique<TFD_StrStrtrans>());
  RegisterFunction(context, std::make_unique<TFD_StrIfs>());
  RegisterFunction(context, std::make_unique<TFD_Str_NUM2HEX>());
  RegisterFunction(context, std::make_unique<TFD_Str_HEX2NUM>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitString() {
  return std::make_unique<TFuncUnitString>();
}

void RegisterFunctionUnitStr() {
  // The same factory is entered twice, in the root context's slot and under the unit's class name,
  // so both ways lead to the same set of functions.
  SetRootUnitSlot(TRootUnitSlot::String, &CreateFuncUnitString);
  SetScriptFuncUnit("TFuncUnitString", &CreateFuncUnitString);
}

void UnregisterFunctionUnitStr() {
  // Undoes the start-up in reverse order. The name must match the one entered there, or the
  // factory would stay listed.
  SetScriptFuncUnit("TFuncUnitString", nullptr);
  SetRootUnitSlot(TRootUnitSlot::String, nullptr);
}

}  // namespace zn
