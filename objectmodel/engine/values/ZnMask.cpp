// Value templates: formatting, parsing and editing by a template (ZnMaskInt.h).
//
// Each public call reads its template into a TMaskTemplate of its own; the only
// process-wide state is the decimal separator captured at registration, so calls need
// no lock and a failing call changes nothing.
//
// A number is laid out from its decimal separator outwards: the integer digits right to
// left over the elements left of the point character, then a left fill of required "0"
// places, then the fraction left to right. Literals (spaces) are written between the
// digits they separate, and in a fill only once a required digit beyond them is written.
#include "objectmodel/engine/values/ZnMask.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "foundation/Errors.h"
#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/ZnMaskInt.h"

namespace zn {

using mask::IsDigit;
using mask::kBlank;
using mask::TElemKind;
using mask::TMaskElem;
using mask::TMaskKind;
using mask::TMaskTemplate;
using mask::TMatch;

namespace {

std::atomic<char> gDecimalSeparator{','};

TMaskTemplate Read(std::string_view templ) {
  return mask::ReadTemplate(templ, gDecimalSeparator.load());
}

std::string WithoutBlanks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), kBlank), s.end());
  return s;
}

// The body of a template text: the text without as many characters as prefix and suffix
// have at its two ends.
std::string BodyOf(const TMaskTemplate& t, std::string_view text) {
  const std::size_t start = std::min(t.Prefix.size(), text.size());
  const std::size_t end =
      text.size() >= start + t.Suffix.size() ? text.size() - t.Suffix.size() : start;
  return std::string(text.substr(start, end - start));
}

bool AllZeros(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '0'; });
}

// --- Numbers ---------------------------------------------------------------------------

const std::string& BadInput() {
  return "Неверное входное значение"_cp;
}
const std::string kNumberToLong = "Number to Long";

// The own character of an element that a character does not fit ("" for the sign).
std::string OwnChar(const TMaskElem& e) {
  return e.Kind == TElemKind::Sign ? std::string() : std::string(1, e.Literal);
}

// Required "0" places from element e leftwards (step -1) or rightwards (+1), each
// bringing the literals passed since the last one; the first optional element ends it.
std::string Fill(const TMaskTemplate& t, int32_t e, int step) {
  std::string out, pending;
  for (; e >= 0 && e < static_cast<int32_t>(t.Elems.size()); e += step) {
    const TMaskElem& el = t.Elems[e];
    if (el.Kind == TElemKind::Digit && el.Required) {
      out = step < 0 ? "0" + pending + out : out + pending + "0";
      pending.clear();
    } else if (el.Kind == TElemKind::Literal) {
      pending = step < 0 ? std::string(1, el.Literal) + pending : pending + el.Literal;
    } else {
      break;
    }
  }
  return out;
}

// Lays out an unsigned number text (digits, optionally the system separator and digits)
// into the body. False, with the reason in failure, when it does not fit.
bool LayoutNumber(const TMaskTemplate& t, std::string_view number, bool negative,
                  bool keepLeadingZeros, std::string& out, std::string& failure) {
  const auto n = static_cast<int32_t>(t.Elems.size());
  const std::size_t sep = number.find(t.DecimalSeparator);
  const std::string_view intPart = number.substr(0, sep);
  const std::string_view frac =
      sep == std::string_view::npos ? std::string_view() : number.substr(sep);
  // Integer digits, right to left.
  std::string integer;
  int32_t e = t.PointIndex >= 0 ? t.PointIndex - 1 : n - 1;
  for (auto i = static_cast<int32_t>(intPart.size()) - 1; i >= 0;) {
    const char c = intPart[i];
    if (!IsDigit(c)) {
      failure = BadInput();
      return false;
    }
    if (!keepLeadingZeros && AllZeros(intPart.substr(0, i + 1))) break;
    if (e < 0) {
      failure = kNumberToLong;
      return false;
    }
    const TMaskElem& el = t.Elems[e];
    if (el.Kind == TElemKind::Digit) {
      integer.insert(integer.begin(), c);
      --i;
    } else {
      integer.insert(0, OwnChar(el));
    }
    --e;
  }
  const std::string left = Fill(t, e, -1);
  // The fraction, left to right from the separator.
  std::string fraction;
  e = t.PointIndex;
  for (std::size_t j = 0; j < frac.size(); ++j) {
    const char c = frac[j];
    if (!IsDigit(c) && c != t.DecimalSeparator) {
      failure = BadInput();
      return false;
    }
    const bool restZero = AllZeros(frac.substr(j + 1));
    if (restZero && c == t.DecimalSeparator) {
      // The point is written only when a required decimal follows.
      fraction += Fill(t, e, +1);
      break;
    }
    while (e >= 0 && e < n && !t.Fits(c, t.Elems[e])) fraction += OwnChar(t.Elems[e++]);
    if (e < 0 || e >= n) {
      failure = kNumberToLong;
      return false;
    }
    fraction += c == t.DecimalSeparator ? t.OutSeparator : c;
    ++e;
    if (restZero) {
      fraction += Fill(t, e, +1);
      break;
    }
  }
  const bool signed_ = negative && !t.Elems.empty() && t.Elems[0].Kind == TElemKind::Sign;
  out = (signed_ ? "-" : "") + left + integer + fraction;
  const std::size_t point = out.find(t.PointChar);
  if (point != std::string::npos) out[point] = t.OutSeparator;
  return true;
}

TFormatSettings NumberSettings(const TMaskTemplate& t) {
  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = t.DecimalSeparator;
  return fs;
}

std::string FormatNumber(const TMaskTemplate& t, std::string_view value) {
  const bool negative = !value.empty() && value[0] == '-';
  if (negative) value.remove_prefix(1);
  int32_t decimals = 0;
  for (std::size_t k = t.PointIndex < 0 ? t.Elems.size() : t.PointIndex; k < t.Elems.size(); ++k) {
    if (t.Elems[k].Kind == TElemKind::Digit) ++decimals;
  }
  const TFormatSettings fs = NumberSettings(t);
  long double x = 0;
  if (!TryStrToFloat(value, x, fs) || !std::isfinite(x)) {
    RaiseError("Error use FloatToStrF or StrToFloat in template!");
  }
  // Rounded to the decimals, halves to even.
  const long double scale = std::pow(10.0L, static_cast<long double>(decimals));
  const long double scaled = std::nearbyintl(x * scale) / scale;
  if (std::isfinite(scaled)) x = scaled;
  const std::string number = FloatToStrF(x, TFloatFormat::ffFixed, 15, decimals, fs);
  std::string out, failure;
  if (!LayoutNumber(t, number, negative, false, out, failure)) {
    RaiseError("Не удалось перевести из числа в шаблон"_cp);
  }
  return out;
}

std::string ParseNumber(const TMaskTemplate& t, std::string_view body) {
  std::string sign;
  std::size_t i = 0;
  if (!body.empty() && body[0] == '-') {
    sign = "-";
    i = 1;
  }
  std::size_t sep = std::string_view::npos;
  for (std::size_t k = i; k < body.size(); ++k) {
    if (t.IsSeparator(body[k])) {
      sep = k;
      break;
    }
  }
  std::string integer;
  for (std::size_t k = i; k < std::min(sep, body.size()); ++k) {
    if (IsDigit(body[k])) integer += body[k];
  }
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
  if (integer.empty() && sep != std::string_view::npos && sep > 0 && body[sep - 1] == '0') {
    integer = "0";
  }
  std::string fraction;
  if (sep != std::string_view::npos) {
    std::size_t last = sep;
    for (std::size_t k = body.size(); k-- > sep + 1;) {
      if (t.IsSeparator(body[k])) {
        last = k;
        break;
      }
    }
    for (std::size_t k = last + 1; k < body.size(); ++k) {
      if (IsDigit(body[k])) fraction += body[k];
    }
    fraction.erase(fraction.find_last_not_of('0') + 1);
  }
  std::string value = sign + integer;
  if (!fraction.empty()) value += t.DecimalSeparator + fraction;
  if (value.empty() && AllZeros(body)) value = "0";
  return value;
}

// --- Dates -----------------------------------------------------------------------------

std::string TwoDigits(uint8_t v) {
  return v < 10 ? "0" + IntToStr(v) : IntToStr(v);
}

uint8_t* EventPart(TEvent& ev, TElemKind kind) {
  switch (kind) {
    case TElemKind::Day:
      return &ev.Date.Day;
    case TElemKind::Month:
      return &ev.Date.Month;
    case TElemKind::Century:
      return &ev.Date.Century;
    case TElemKind::Year:
      return &ev.Date.YearInCentury;
    case TElemKind::Hour:
      return &ev.Time.Hour;
    case TElemKind::Minute:
      return &ev.Time.Minute;
    case TElemKind::Second:
      return &ev.Time.Second;
    default:
      return nullptr;
  }
}

// The event of a value text; a text that is no event raises "Ошибка перевода".
TEvent ValueEvent(std::string_view value) {
  if (value.empty()) return MinEvent;
  try {
    return StrToEvent(value);
  } catch (const EConvertError&) {
    RaiseError("Ошибка перевода"_cp);
  }
}

std::string FormatDate(const TMaskTemplate& t, std::string_view value) {
  TEvent ev = ValueEvent(value);
  std::string out;
  for (const TMaskElem& el : t.Elems) {
    if (const uint8_t* part = EventPart(ev, el.Kind)) {
      out += TwoDigits(*part);
    } else if (el.Kind == TElemKind::MonthName) {
      // A month outside 1..12 has no name and writes nothing.
      if (ev.Date.Month >= 1 && ev.Date.Month <= 12)
        out += MonthName(ev.Date.Month, t.HasDay ? 1 : 0);
    } else if (el.Kind == TElemKind::Literal) {
      out += el.Literal;
    }
  }
  return out;
}

// The month whose name starts at pos, the longest of the 24 names that matches; 0 when
// none does. pos moves behind the name.
int32_t ReadMonthName(std::string_view text, std::size_t& pos) {
  int32_t month = 0;
  std::size_t length = 0;
  for (int32_t form = 0; form <= 1; ++form) {
    for (int32_t m = 1; m <= 12; ++m) {
      const std::string& name = MonthName(m, form);
      if (name.size() > length && text.substr(pos, name.size()) == name) {
        month = m;
        length = name.size();
      }
    }
  }
  pos += length;
  return month;
}

bool ParseDateBody(const TMaskTemplate& t, std::string_view body, std::string& value) {
  TEvent ev{{kUnknownPart, kUnknownPart, kUnknownPart, kUnknownPart},
            {kUnknownPart, kUnknownPart, kUnknownPart}};
  std::size_t pos = 0;
  for (const TMaskElem& el : t.Elems) {
    if (uint8_t* part = EventPart(ev, el.Kind)) {
      if (body.size() - pos < 2 || !IsDigit(body[pos]) || !IsDigit(body[pos + 1])) return false;
      *part = static_cast<uint8_t>((body[pos] - '0') * 10 + (body[pos + 1] - '0'));
      pos += 2;
    } else if (el.Kind == TElemKind::MonthName) {
      const int32_t month = ReadMonthName(body, pos);
      if (month <= 0) return false;
      ev.Date.Month = static_cast<uint8_t>(month);
    } else {
      if (pos >= body.size() || !t.Fits(body[pos], el)) return false;
      ++pos;
    }
  }
  value = EventToText(ev);
  return true;
}

// --- Strings ---------------------------------------------------------------------------

std::string FormatString(const TMaskTemplate& t, std::string_view value) {
  TMatch m = mask::MatchText(t, value);
  if (m.State == TMatch::Failed) RaiseError("Строка не подходит для данного шаблона"_cp);
  std::string out(value.substr(0, m.Matched));
  if (m.State == TMatch::Cut) {
    m = mask::MatchText(t, out);
    if (m.State != TMatch::Ok) RaiseError("Строка не подходит для данного шаблона"_cp);
  }
  const int32_t start = out.empty() ? 0 : m.ElemOf.back() + 1;
  for (std::size_t k = static_cast<std::size_t>(start); k < t.Elems.size(); ++k) {
    const TMaskElem& el = t.Elems[k];
    if (el.Kind == TElemKind::Literal) {
      out += el.Literal;
    } else if (el.Required) {
      out += el.Kind == TElemKind::Digit ? '0' : kBlank;
    }
  }
  return out;
}

std::string ParseString(const TMaskTemplate& t, std::string_view body) {
  const TMatch m = mask::MatchText(t, body);
  if (m.State == TMatch::Failed) RaiseError("Строка не коректна для данного шаблона"_cp);
  std::vector<bool> filled(t.Elems.size(), false);
  for (std::size_t i = 0; i < m.ElemOf.size(); ++i) {
    const TMaskElem& el = t.Elems[m.ElemOf[i]];
    if (el.Kind == TElemKind::Literal || body[i] != kBlank) filled[m.ElemOf[i]] = true;
  }
  for (std::size_t k = 0; k < t.Elems.size(); ++k) {
    if (t.Elems[k].Required && !filled[k]) RaiseError("Строка не закончена"_cp);
  }
  return std::string(body);
}

// --- Editing ---------------------------------------------------------------------------

// The state of one key on the body of a template text. Caret counts from 1 in the body.
struct TEdit {
  const TMaskTemplate& T;
  std::string Body;
  int32_t Caret;
  int32_t SelLength;
  int32_t Key;

  int32_t Length() const { return static_cast<int32_t>(Body.size()); }
  bool IsDeleteKey() const { return Key == kMaskKeyBackspace || Key == kMaskKeyDelete; }
  char KeyChar() const { return static_cast<char>(Key); }
};

bool IsLiteralPlace(const TMaskTemplate& t, const TMatch& m, int32_t place) {
  const auto i = static_cast<std::size_t>(place - 1);
  return i < m.ElemOf.size() && m.ElemOf[i] >= 0 && t.Elems[m.ElemOf[i]].Kind == TElemKind::Literal;
}

// Removes the character at place (from 1) with the other half of a CR LF pair; answers
// the place where the removed text started.
int32_t RemoveWithLineBreak(std::string& s, int32_t place) {
  auto i = static_cast<std::size_t>(place - 1);
  std::size_t count = 1;
  if (s[i] == '\n' && i > 0 && s[i - 1] == '\r') {
    --i;
    count = 2;
  } else if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
    count = 2;
  }
  s.erase(i, count);
  return static_cast<int32_t>(i + 1);
}

void EditString(TEdit& ed) {
  const TMaskTemplate& t = ed.T;
  TMatch m = mask::MatchText(t, ed.Body);
  if (ed.SelLength > 0) {
    for (int32_t p = ed.Caret + ed.SelLength - 1; p >= ed.Caret; --p) {
      if (!IsLiteralPlace(t, m, p)) ed.Body.erase(static_cast<std::size_t>(p - 1), 1);
    }
    if (ed.IsDeleteKey()) return;
    m = mask::MatchText(t, ed.Body);
  }
  if (ed.Key == kMaskKeyBackspace) {
    for (int32_t p = ed.Caret - 1; p >= 1; --p) {
      if (!IsLiteralPlace(t, m, p)) {
        ed.Caret = RemoveWithLineBreak(ed.Body, p);
        return;
      }
    }
    return;
  }
  if (ed.Key == kMaskKeyDelete) {
    for (int32_t p = ed.Caret; p <= ed.Length(); ++p) {
      if (!IsLiteralPlace(t, m, p)) {
        // A caret between CR and LF goes to the start of the pair it deleted.
        ed.Caret = std::min(ed.Caret, RemoveWithLineBreak(ed.Body, p));
        return;
      }
    }
    return;
  }
  const auto at = static_cast<std::size_t>(ed.Caret - 1);
  std::string inserted = ed.Body;
  inserted.insert(at, 1, ed.KeyChar());
  if (mask::MatchText(t, inserted).State == TMatch::Ok) {
    ed.Body = inserted;
  } else if (at < ed.Body.size()) {
    std::string replaced = ed.Body;
    replaced[at] = ed.KeyChar();
    if (mask::MatchText(t, replaced).State != TMatch::Ok) return;
    ed.Body = replaced;
  } else {
    return;
  }
  ++ed.Caret;
  m = mask::MatchText(t, ed.Body);
  while (ed.Caret <= ed.Length() && IsLiteralPlace(t, m, ed.Caret)) ++ed.Caret;
}

// A number read from a text: the sign, digits and the first separator (as the system's),
// with the text position (from 0) of each of its characters.
struct TRawNumber {
  std::string Text;
  std::vector<int32_t> From;
};

TRawNumber ReadRawNumber(const TMaskTemplate& t, std::string_view body) {
  TRawNumber raw;
  bool separator = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (IsDigit(c) || (c == '-' && raw.Text.empty())) {
      raw.Text += c;
    } else if (t.IsSeparator(c) && !separator) {
      separator = true;
      raw.Text += t.DecimalSeparator;
    } else {
      continue;
    }
    raw.From.push_back(static_cast<int32_t>(i));
  }
  return raw;
}

// How many characters of the raw number stand before the caret.
int32_t RawCaret(const TRawNumber& raw, int32_t caret) {
  int32_t k = 0;
  while (k < static_cast<int32_t>(raw.From.size()) && raw.From[k] < caret - 1) ++k;
  return k;
}

// Lays out a raw number without rounding and without dropping leading zeros.
bool LayoutRaw(const TMaskTemplate& t, const std::string& raw, std::string& out) {
  const bool negative = !raw.empty() && raw[0] == '-';
  std::string failure;
  return LayoutNumber(t, std::string_view(raw).substr(negative ? 1 : 0), negative, true, out,
                      failure);
}

// The caret behind the rawCaret-th character of the raw number in a laid-out text; a fill
// that added characters in front moves it along. A layout that shows no character of the
// number (a template without digit places) puts the caret at the first place.
int32_t CaretInLayout(const TMaskTemplate& t, const std::string& laid, const std::string& raw,
                      int32_t rawCaret) {
  const TRawNumber now = ReadRawNumber(t, laid);
  if (now.From.empty()) return 1;
  int32_t k = rawCaret + std::max<int32_t>(0, static_cast<int32_t>(now.Text.size() - raw.size()));
  if (k <= 0) return now.From[0] + 1;
  k = std::min<int32_t>(k, static_cast<int32_t>(now.From.size()));
  return now.From[k - 1] + 2;
}

bool IsNumberPlace(const TMaskTemplate& t, char c) {
  return IsDigit(c) || c == '-' || t.IsSeparator(c);
}

void EditNumber(TEdit& ed) {
  const TMaskTemplate& t = ed.T;
  const char key = ed.KeyChar();
  if (!ed.IsDeleteKey() && !IsDigit(key) && key != '-' && !t.IsSeparator(key)) return;
  const TRawNumber read = ReadRawNumber(t, ed.Body);
  std::string raw = read.Text;
  int32_t rawCaret = RawCaret(read, ed.Caret);
  const std::size_t sep = raw.find(t.DecimalSeparator);

  if (ed.SelLength > 0) {
    const bool keepSeparator =
        t.PointIndex < 0 ||
        (t.PointIndex + 1 < static_cast<int32_t>(t.Elems.size()) &&
         t.Elems[t.PointIndex + 1].Kind == TElemKind::Digit && t.Elems[t.PointIndex + 1].Required);
    std::string kept;
    int32_t keptBefore = 0;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      const int32_t place = read.From[k] + 1;
      const bool inside = place >= ed.Caret && place < ed.Caret + ed.SelLength;
      const bool drop = inside && (IsDigit(raw[k]) || (k == sep && !keepSeparator));
      if (drop) continue;
      if (place < ed.Caret) ++keptBefore;
      kept += raw[k];
    }
    raw = kept;
    rawCaret = keptBefore;
    if (ed.IsDeleteKey()) {
      std::string laid;
      if (LayoutRaw(t, raw, laid)) {
        ed.Body = laid;
        ed.Caret = CaretInLayout(t, laid, raw, rawCaret);
      }
      return;
    }
  }

  if (ed.IsDeleteKey()) {
    int32_t k = -1;
    if (ed.Key == kMaskKeyBackspace) {
      for (int32_t j = rawCaret - 1; j >= 0 && k < 0; --j) {
        if (IsDigit(raw[j])) k = j;
      }
    } else {
      for (int32_t j = rawCaret; j < static_cast<int32_t>(raw.size()) && k < 0; ++j) {
        if (IsDigit(raw[j])) k = j;
      }
    }
    if (k < 0) return;
    raw.erase(static_cast<std::size_t>(k), 1);
    std::string laid;
    if (!LayoutRaw(t, raw, laid)) return;
    ed.Body = laid;
    ed.Caret = CaretInLayout(t, laid, raw, k);
    return;
  }

  if (t.IsSeparator(key)) {
    const std::size_t textSep = raw.find(t.DecimalSeparator);
    if (textSep != std::string::npos) {
      const TRawNumber now = ReadRawNumber(t, ed.Body);
      ed.Caret = now.From[textSep] + 2;
      return;
    }
  }
  if (raw.size() >= 2 && raw[0] == '0' && raw[1] == t.DecimalSeparator) {
    raw.erase(0, 1);
    if (rawCaret > 0) --rawCaret;
  }
  raw.insert(static_cast<std::size_t>(rawCaret), 1, t.IsSeparator(key) ? t.DecimalSeparator : key);
  std::string laid;
  if (LayoutRaw(t, raw, laid)) {
    ed.Body = laid;
    ed.Caret = CaretInLayout(t, laid, raw, rawCaret + 1);
  } else if (IsDigit(key)) {
    // It no longer fits: the digit overwrites the next digit of the text.
    int32_t p = ed.Caret;
    while (p <= ed.Length() && !IsDigit(ed.Body[p - 1])) ++p;
    if (p > ed.Length()) return;
    ed.Body[p - 1] = key;
    ed.Caret = p + 1;
  } else {
    return;
  }
  while (ed.Caret <= ed.Length() && !IsNumberPlace(t, ed.Body[ed.Caret - 1])) ++ed.Caret;
}

// Keeps every two-character date field of the body within its range.
void CheckDateFields(const TMaskTemplate& t, const TMatch& m, std::string& body) {
  for (std::size_t i = 0; i + 1 < m.ElemOf.size(); ++i) {
    const int32_t e = m.ElemOf[i];
    if (e < 0 || m.ElemOf[i + 1] != e || !t.Elems[e].TwoChar) continue;
    if (!IsDigit(body[i]) || !IsDigit(body[i + 1])) continue;
    int32_t v = (body[i] - '0') * 10 + (body[i + 1] - '0');
    switch (t.Elems[e].Kind) {
      case TElemKind::Day:
        v = v == 0 ? 1 : std::min(v, 31);
        break;
      case TElemKind::Month:
        v = v == 0 ? 1 : std::min(v, 12);
        break;
      case TElemKind::Hour:
        v = std::min(v, 23);
        break;
      case TElemKind::Minute:
      case TElemKind::Second:
        v = std::min(v, 59);
        break;
      default:
        break;
    }
    body[i] = static_cast<char>('0' + v / 10);
    body[i + 1] = static_cast<char>('0' + v % 10);
    ++i;
  }
}

void EditDate(TEdit& ed) {
  const TMaskTemplate& t = ed.T;
  const TMatch m = mask::MatchText(t, ed.Body);
  if (m.State != TMatch::Ok) return;
  // A place that holds a digit of a field; month names are not edited by keys.
  auto digitPlace = [&](int32_t p) {
    if (p < 1 || p > ed.Length() || m.ElemOf[p - 1] < 0) return false;
    const TMaskElem& el = t.Elems[m.ElemOf[p - 1]];
    return el.Kind != TElemKind::Literal && t.Fits('0', el) && IsDigit(ed.Body[p - 1]);
  };
  bool changed = false;
  if (ed.SelLength > 0) {
    for (int32_t p = ed.Caret; p < ed.Caret + ed.SelLength; ++p) {
      if (digitPlace(p)) ed.Body[p - 1] = '0';
    }
    changed = true;
  }
  if (ed.Key == kMaskKeyBackspace && ed.SelLength == 0) {
    for (int32_t p = ed.Caret - 1; p >= 1; --p) {
      if (digitPlace(p)) {
        ed.Body[p - 1] = '0';
        ed.Caret = p;
        changed = true;
        break;
      }
    }
  } else if (ed.Key == kMaskKeyDelete && ed.SelLength == 0) {
    for (int32_t p = ed.Caret; p <= ed.Length(); ++p) {
      if (digitPlace(p)) {
        ed.Body[p - 1] = '0';
        changed = true;
        break;
      }
    }
  } else if (!ed.IsDeleteKey() && IsDigit(ed.KeyChar())) {
    for (int32_t p = ed.Caret; p <= ed.Length(); ++p) {
      if (digitPlace(p)) {
        ed.Body[p - 1] = ed.KeyChar();
        ed.Caret = p + 1;
        while (ed.Caret <= ed.Length() && !digitPlace(ed.Caret)) ++ed.Caret;
        changed = true;
        break;
      }
    }
  }
  if (changed) CheckDateFields(t, m, ed.Body);
}

}  // namespace

void RegisterValueTemplates() {
  gDecimalSeparator.store(FormatSettings().DecimalSeparator);
}

void FormatByMask(std::string_view value, std::string_view templ, std::string& text) {
  const TMaskTemplate t = Read(templ);
  std::string body;
  switch (t.Kind) {
    case TMaskKind::String:
      body = FormatString(t, value);
      break;
    case TMaskKind::Number:
      body = FormatNumber(t, value);
      break;
    case TMaskKind::Date:
      body = FormatDate(t, value);
      break;
  }
  text = WithoutBlanks(t.Prefix + body + t.Suffix);
}

void ParseByMask(std::string_view text, std::string_view templ, std::string& value) {
  const TMaskTemplate t = Read(templ);
  const std::string body = BodyOf(t, text);
  switch (t.Kind) {
    case TMaskKind::String:
      value = WithoutBlanks(ParseString(t, body));
      return;
    case TMaskKind::Number:
      value = ParseNumber(t, body);
      return;
    case TMaskKind::Date: {
      std::string result;
      if (!ParseDateBody(t, body, result)) {
        value = WithoutBlanks(body);
        RaiseError("Не удалось перевести шаблона в дату"_cp);
      }
      value = result;
      return;
    }
  }
}

bool MaskEditKey(std::string_view templ, std::string& text, int32_t key, int32_t selLength,
                 int32_t& caret) {
  const TMaskTemplate t = Read(templ);
  const auto prefix = static_cast<int32_t>(t.Prefix.size());
  TEdit ed{t, BodyOf(t, text), caret - prefix, std::max(selLength, 0), key};
  if (ed.Caret > ed.Length() + 1) return false;
  if (ed.Caret < 1) {
    // A selection that starts in the prefix acts from the body's first place.
    if (ed.SelLength == 0) return false;
    ed.SelLength = std::max(0, ed.SelLength - (1 - ed.Caret));
    ed.Caret = 1;
  }
  ed.SelLength = std::min(ed.SelLength, ed.Length() + 1 - ed.Caret);
  const std::string before = ed.Body;
  switch (t.Kind) {
    case TMaskKind::String:
      EditString(ed);
      break;
    case TMaskKind::Number:
      EditNumber(ed);
      break;
    case TMaskKind::Date:
      EditDate(ed);
      break;
  }
  const bool changed = t.Kind == TMaskKind::Number && ed.Body != before;
  // Blanks before the caret move it back with them.
  const auto caretIndex = static_cast<std::size_t>(std::max(ed.Caret - 1, 0));
  const auto blanksBefore =
      std::count(ed.Body.begin(), ed.Body.begin() + std::min(caretIndex, ed.Body.size()), kBlank);
  text = t.Prefix + WithoutBlanks(ed.Body) + t.Suffix;
  caret = ed.Caret - static_cast<int32_t>(blanksBefore) + prefix;
  return changed;
}

bool MaskCaretAllowed(std::string_view templ, std::string_view text, int32_t caret) {
  const TMaskTemplate t = Read(templ);
  const std::string body = BodyOf(t, text);
  const int32_t place = caret - static_cast<int32_t>(t.Prefix.size());
  const auto length = static_cast<int32_t>(body.size());
  if (place < 1 || place > length + 1) return false;
  if (t.Kind != TMaskKind::Date) return true;
  const TMatch m = mask::MatchText(t, body);
  if (m.State != TMatch::Ok) return false;
  if (place <= length && !IsLiteralPlace(t, m, place)) return true;
  // On a literal or behind the body: allowed only when no editable place follows.
  for (int32_t p = place; p <= length; ++p) {
    if (!IsLiteralPlace(t, m, p)) return false;
  }
  return true;
}

int32_t MaskKind(std::string_view templ) {
  return static_cast<int32_t>(Read(templ).Kind);
}

}  // namespace zn
