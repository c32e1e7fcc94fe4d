// Value templates: reading a template and matching a text against it.
//
// A template is "prefix|f k digits|body|suffix": an optional flag character f (ignored),
// the kind k ("s" string, "n" number, "d" date), optional digits (the point mode), the
// body that lays the value out, and fixed texts before and after. When several blocks
// of three bars could be the template, the last one is (the prefix is the longest
// possible); the body runs to the last bar. The empty template stands for "|s|*|".
//
// The body is read into elements, one per place of the laid-out text (a date field
// takes two characters). A number body is an optional sign position "@", digits and
// white space, and optionally one point character followed by digits and white space.
//
// Everything a call needs (the template read, the point character, the separators) is
// in a TMaskTemplate made by that call; nothing is kept between calls, so calls on
// several threads need no lock and a failing call leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zn::mask {

// The blank character: an unfilled required place while a text is built; removed from
// every result.
inline constexpr char kBlank = '\0';

enum class TMaskKind : uint8_t { String = 1, Number = 2, Date = 3 };

enum class TElemKind : uint8_t {
  Digit,
  Any,
  Letter,
  Sign,
  Run,
  Literal,
  Day,
  Month,
  MonthName,
  Century,
  Year,
  Hour,
  Minute,
  Second,
};

struct TMaskElem {
  TElemKind Kind = TElemKind::Literal;
  bool Required = false;
  bool TwoChar = false;
  bool IsPoint = false;  // the point character of a number body
  char Literal = 0;      // the character of a literal
};

struct TMaskTemplate {
  TMaskKind Kind = TMaskKind::String;
  std::string Prefix;
  std::string Suffix;
  std::string Body;
  bool HasPointMode = false;
  char PointChar = '.';
  char OutSeparator = ',';
  char DecimalSeparator = ',';  // the system's, captured when the unit registered
  int32_t PointIndex = -1;      // the element of the point character; -1 none
  bool HasDay = false;
  std::vector<TMaskElem> Elems;

  bool IsSeparator(char c) const;
  // Whether c may stand at the element.
  bool Fits(char c, const TMaskElem& e) const;
};

// Reads a template; raises "Ошибка в синтаксисе шаблона" or "Ошибка в числовом шаблоне".
TMaskTemplate ReadTemplate(std::string_view text, char decimalSeparator);

bool IsDigit(char c);
// Latin A-Z, a-z and the lower-case Cyrillic letters (0xE0-0xFF in CP1251).
bool IsLetter(char c);

// The result of matching a text against the elements of a string or date template.
struct TMatch {
  enum Status { Ok, Cut, Failed } State = Failed;
  // For Cut: the number of characters that matched before the elements ran out.
  std::size_t Matched = 0;
  // The element of each character (for Ok and Cut, of the first Matched characters).
  std::vector<int32_t> ElemOf;
};

TMatch MatchText(const TMaskTemplate& t, std::string_view text);

}  // namespace zn::mask
