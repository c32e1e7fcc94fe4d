/*
 * Turns a template text into a list of elements, one per place of the laid-out value, and assigns
 * the characters of a text to those elements. ReadTemplate cuts the text into prefix, kind block,
 * body and suffix, then hands the body to ReadNumberBody for numbers or to ReadBody for strings
 * and dates, which fill Elems in order. MatchText walks that list with a text and asks Fits about
 * each character, so the flags set while reading decide how matching behaves. A template without a
 * usable kind block or with a malformed number body raises, while a text that does not match is
 * reported in TMatch::State.
 */
#include "objectmodel/engine/values/ZnMaskInt.h"

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"

namespace zn::mask {

namespace {

constexpr std::string_view kDefaultTemplate = "|s|*|";

// White space of a number body: blank, tab, line feed, carriage return, form feed.
bool IsBodySpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsKindLetter(char c) {
  return c == 's' || c == 'n' || c == 'd';
}

// The kind block "|" [flag] kind digits "|" whose kind letter stands at kindPos; the
// position of its closing bar, or npos.
std::size_t KindBlockAt(std::string_view s, std::size_t kindPos) {
  // The bounds test comes first because ReadTemplate probes past the end: for a bar in the last
  // place it asks about p + 2 and p + 1.
  if (kindPos >= s.size() || !IsKindLetter(s[kindPos])) return std::string_view::npos;
  std::size_t q = kindPos + 1;
  while (q < s.size() && IsDigit(s[q])) ++q;
  return q < s.size() && s[q] == '|' ? q : std::string_view::npos;
}

[[noreturn]] void SyntaxError() {
  RaiseError("Ошибка в синтаксисе шаблона"_cp);
}

// Works in two passes: the first checks the body and finds the point, the second pushes the
// elements. PointIndex therefore counts the sign: in "@990.00" the sign is element 0, the digits 1
// to 3, the point 4 and the decimals 5 and 6.
void ReadNumberBody(TMaskTemplate& t) {
  const std::string_view b = t.Body;
  std::size_t i = 0;
  if (i < b.size() && b[i] == '@') {
    t.Elems.push_back({TElemKind::Sign, false, false, false, '@'});
    ++i;
  }
  const std::size_t runStart = i;
  while (i < b.size() && (IsDigit(b[i]) || IsBodySpace(b[i]))) ++i;
  std::size_t point = std::string_view::npos;
  // At least one digit or white space must stand before the point, so an empty body, "@" and ".00"
  // all raise.
  if (i == runStart) RaiseError("Ошибка в числовом шаблоне"_cp);
  if (i < b.size()) {
    // The first character that is neither digit nor white space is the point, whatever it is; a
    // second one, as in "0.0.0", raises in the loop below.
    point = i;
    if (point + 1 == b.size()) RaiseError("Ошибка в числовом шаблоне"_cp);
    for (std::size_t j = point + 1; j < b.size(); ++j) {
      if (!IsDigit(b[j]) && !IsBodySpace(b[j])) RaiseError("Ошибка в числовом шаблоне"_cp);
    }
    t.PointChar = b[point];
  }
  for (std::size_t j = runStart; j < b.size(); ++j) {
    const char c = b[j];
    if (j == point) {
      t.PointIndex = static_cast<int32_t>(t.Elems.size());
      t.Elems.push_back({TElemKind::Literal, true, false, true, c});
    } else if (c == '0' || c == '9') {
      t.Elems.push_back({TElemKind::Digit, c == '0', false, false, c});
    } else {
      // Digits 1 to 8 and white space are fixed text; only 0 and 9 are places to fill.
      t.Elems.push_back({TElemKind::Literal, true, false, false, c});
    }
  }
  // "." without point-mode digits and "*" with them stand for the system separator; another point
  // character is written as itself. With a system comma, "|n|0.0|" gives ',' and "|n1|0.0|" gives
  // '.'.
  const bool systemSeparator =
      (t.PointChar == '.' && !t.HasPointMode) || (t.PointChar == '*' && t.HasPointMode);
  t.OutSeparator = systemSeparator ? t.DecimalSeparator : t.PointChar;
}

void ReadBody(TMaskTemplate& t) {
  const std::string_view b = t.Body;
  const bool date = t.Kind == TMaskKind::Date;
  auto literal = [&](char c) { t.Elems.push_back({TElemKind::Literal, true, false, false, c}); };
  auto field = [&](TElemKind kind, bool required) {
    t.Elems.push_back({kind, required, true, false, 0});
  };
  for (std::size_t i = 0; i < b.size(); ++i) {
    const char c = b[i];
    switch (c) {
      case '0':
      case '9':
        t.Elems.push_back({TElemKind::Digit, c == '0', false, false, c});
        continue;
      case '#':
      case '%':
        t.Elems.push_back({TElemKind::Any, c == '#', false, false, c});
        continue;
      case 'A':
      case 'a':
        t.Elems.push_back({TElemKind::Letter, c == 'A', false, false, c});
        continue;
      case '*':
        // A run takes any number of characters, so adjacent stars collapse into one element. In a
        // date body a star is plain text.
        if (t.Kind == TMaskKind::String) {
          while (i + 1 < b.size() && b[i + 1] == '*') ++i;
          t.Elems.push_back({TElemKind::Run, false, false, false, c});
        } else {
          literal(c);
        }
        continue;
      case '\\':
        // The escaped character is consumed here, so "\0" is a fixed zero and not a digit place.
        if (i + 1 < b.size()) {
          literal(b[++i]);
        } else {
          TSysLog::WriteTo("ZnMask", "ZnMask error");
          literal(kBlank);
        }
        continue;
      default:
        break;
    }
    if (!date) {
      literal(c);
      continue;
    }
    switch (c) {
      case 'D':
        field(TElemKind::Day, true);
        t.HasDay = true;
        break;
      case 'M':
        // The pair is tested before the single letter: "MM" is one optional month name, "M" the
        // required month number. Without the extra step the second M would add a month field of
        // its own.
        if (i + 1 < b.size() && b[i + 1] == 'M') {
          ++i;
          field(TElemKind::MonthName, false);
        } else {
          field(TElemKind::Month, true);
        }
        break;
      case 'C':
        field(TElemKind::Century, true);
        break;
      case 'Y':
        field(TElemKind::Year, true);
        break;
      case 'h':
        field(TElemKind::Hour, true);
        break;
      case 'm':
        field(TElemKind::Minute, true);
        break;
      case 's':
        field(TElemKind::Second, true);
        break;
      default:
        literal(c);
        break;
    }
  }
}

}  // namespace

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || u >= 0xE0;
}

bool TMaskTemplate::IsSeparator(char c) const {
  return c == ',' || c == '.' || c == DecimalSeparator ||
         (Kind == TMaskKind::Number && c == PointChar);
}

bool TMaskTemplate::Fits(char c, const TMaskElem& e) const {
  // A blank passes on every place except fixed text, so a text with unfilled places can still be
  // matched.
  if (c == kBlank && e.Kind != TElemKind::Literal) return true;
  // Separators are interchangeable in a number: ',' fits a '.' point and fits no other element.
  if (Kind == TMaskKind::Number && IsSeparator(c)) return e.Kind == TElemKind::Literal && e.IsPoint;
  switch (e.Kind) {
    case TElemKind::Digit:
    case TElemKind::Day:
    case TElemKind::Month:
    case TElemKind::Century:
    case TElemKind::Year:
    case TElemKind::Hour:
    case TElemKind::Minute:
    case TElemKind::Second:
      return IsDigit(c);
    case TElemKind::Letter:
    case TElemKind::MonthName:
      return IsLetter(c);
    case TElemKind::Any:
    case TElemKind::Run:
      return true;
    case TElemKind::Literal:
      return c == e.Literal;
    case TElemKind::Sign:
      return c == '-';
  }
  return false;
}

TMaskTemplate ReadTemplate(std::string_view text, char decimalSeparator) {
  const std::string_view s = text.empty() ? kDefaultTemplate : text;
  TMaskTemplate t;
  t.DecimalSeparator = decimalSeparator;
  // The prefix is as long as possible: the last bar that opens a kind block followed,
  // somewhere, by one more bar.
  const std::size_t lastBar = s.rfind('|');
  // Scans from the end, so the last usable block wins. In "|s|*|" the bars at 4 and 2 open no
  // block; the bar at 0 does, with its closing bar at 2, which leaves "*" as the body.
  for (std::size_t p = s.size(); p-- > 0;) {
    if (s[p] != '|') continue;
    std::size_t kindPos = p + 2;  // with a flag character
    std::size_t close = KindBlockAt(s, kindPos);
    if (close == std::string_view::npos) {
      kindPos = p + 1;
      close = KindBlockAt(s, kindPos);
    }
    // The bar that closes the kind block cannot also end the body: "|s|" is refused, while "|s||"
    // has an empty body.
    if (close == std::string_view::npos || lastBar <= close) continue;
    t.Prefix = std::string(s.substr(0, p));
    t.Kind = s[kindPos] == 's'   ? TMaskKind::String
             : s[kindPos] == 'n' ? TMaskKind::Number
                                 : TMaskKind::Date;
    t.HasPointMode = close > kindPos + 1;
    t.Body = std::string(s.substr(close + 1, lastBar - close - 1));
    t.Suffix = std::string(s.substr(lastBar + 1));
    if (t.Kind == TMaskKind::Number) {
      ReadNumberBody(t);
    } else {
      ReadBody(t);
    }
    return t;
  }
  SyntaxError();
}

// One pass without backtracking: a character goes to the nearest required element if it fits
// there, else to the current one, and an optional element that refuses it is skipped. For the
// string body "99-0" the text "5-7" lands on elements 0, 2 and 3.
TMatch MatchText(const TMaskTemplate& t, std::string_view text) {
  TMatch m;
  const auto n = static_cast<int32_t>(t.Elems.size());
  std::vector<int32_t> filled(t.Elems.size(), 0);
  m.ElemOf.assign(text.size(), -1);
  int32_t ei = 0;
  // Puts character ti on element e and moves on (a two-character field keeps its first
  // character and moves on with its second).
  auto take = [&](std::size_t ti, int32_t e) {
    m.ElemOf[ti] = e;
    ++filled[e];
    ei = t.Elems[e].TwoChar && filled[e] == 1 ? e : e + 1;
  };
  for (std::size_t ti = 0; ti < text.size(); ++ti) {
    const char c = text[ti];
    for (;;) {
      if (ei >= n) {
        if (t.Kind != TMaskKind::String) return m;  // Failed
        m.State = TMatch::Cut;
        m.Matched = ti;
        m.ElemOf.resize(ti);
        return m;
      }
      int32_t r = ei;
      while (r < n && !t.Elems[r].Required) ++r;
      if (r < n && t.Fits(c, t.Elems[r])) {
        take(ti, r);
        break;
      }
      const TMaskElem& cur = t.Elems[ei];
      if (t.Fits(c, cur)) {
        if (cur.Kind != TElemKind::Run) {
          // The run gives way as soon as the next element accepts the character; otherwise ei
          // stays on it. For "*9" and "a5" ElemOf is 0, 1.
          take(ti, ei);
        } else if (ei + 1 < n && t.Fits(c, t.Elems[ei + 1])) {
          take(ti, ei + 1);
        } else {
          m.ElemOf[ti] = ei;
        }
        break;
      }
      if (cur.Required) return m;  // Failed
      ++ei;
    }
  }
  // Ok means that each character found a place; required elements left over after the last
  // character are not checked here.
  m.State = TMatch::Ok;
  m.Matched = text.size();
  return m;
}

}  // namespace zn::mask
