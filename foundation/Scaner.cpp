/*
 * Moves a 1-based position over a text and cuts pieces out of it. Accept, SkipChars, ReadLetters
 * and ReadUntil test the text at Position and step past what they took, so calls in a row consume
 * it from left to right. PushPos and PopPos save and restore Position for trying another form,
 * while ReadNumber and ReadBlock leave it unchanged on failure by themselves. Characters are read
 * at Position - 1, since std::string counts from 0.
 */
#include "foundation/Scaner.h"

#include "foundation/FloatEngine.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

void TZnParser::SetText(std::string_view text) {
  Text = text;
  Position = 1;
}

bool TZnParser::Eof() const {
  return Position > static_cast<int32_t>(Text.size());
}

void TZnParser::PushPos() {
  SavedPositions.push_back(Position);
}

int32_t TZnParser::PopPos(bool drop) {
  // An empty stack gives 1, so without drop an unmatched call goes back to the start of the text.
  int32_t p = 1;
  if (!SavedPositions.empty()) {
    p = SavedPositions.back();
    SavedPositions.pop_back();
  }
  if (!drop) Position = p;
  return p;
}

bool TZnParser::Accept(std::string_view word, bool caseSensitive) {
  if (!MatchAt(Text, word, Position, caseSensitive)) return false;
  Position += static_cast<int32_t>(word.size());
  return true;
}

int32_t TZnParser::SkipChars(const TCharSet& chars, int32_t atMost) {
  int32_t n = 0;
  while (!Eof() && (atMost <= 0 || n < atMost) && chars.Contains(Text[Position - 1])) {
    ++Position;
    ++n;
  }
  return n;
}

int32_t TZnParser::SkipBlanks() {
  static const TCharSet blank(" ");
  return SkipChars(blank);
}

// The cast lets CP1251 letters with codes above 127 belong to the run; as signed chars they would
// be negative and end it.
std::string TZnParser::ReadLetters() {
  const int32_t start = Position;
  while (!Eof() && static_cast<unsigned char>(Text[Position - 1]) > 64) ++Position;
  return Text.substr(start - 1, Position - start);
}

std::string TZnParser::ReadRest() const {
  if (Position < 1 || Eof()) return {};
  return Text.substr(Position - 1);
}

template <typename Words>
std::string TZnParser::ReadUntilWords(const Words& stopWords) {
  const int32_t start = Position;
  const int32_t len = static_cast<int32_t>(Text.size());
  int32_t p = start;
  for (; p <= len; ++p) {
    bool stop = false;
    for (const auto& w : stopWords) {
      if (!std::string_view(w).empty() && MatchAt(Text, w, p, true)) {
        stop = true;
        break;
      }
    }
    if (stop) break;
  }
  // A position that was already further behind the end is brought back to one past the last
  // character.
  if (p > len + 1) p = len + 1;
  Position = p;
  return start <= len ? Text.substr(start - 1, p - start) : std::string();
}

std::string TZnParser::ReadUntil(std::initializer_list<std::string_view> stopWords) {
  return ReadUntilWords(stopWords);
}

std::string TZnParser::ReadUntil(const std::vector<std::string>& stopWords) {
  return ReadUntilWords(stopWords);
}

bool TZnParser::ReadNumber(bool integerOnly, long double& value) {
  // Allowed: "$", "-", the digits and, unless integer only, ".". Hexadecimal letters
  // are not allowed, so they end a number; "$" and "-" only start one, and "." cannot.
  const int32_t start = Position;
  int32_t p = start;
  const int32_t len = static_cast<int32_t>(Text.size());
  while (p <= len) {
    const char c = Text[p - 1];
    const bool first = p == start;
    if (c >= '0' && c <= '9') {
    } else if (c == '$' || c == '-') {
      // A sign after the first character ends the number: "1-2" gives 1 and stays at the minus.
      if (!first) break;
    } else if (c == '.' && !integerOnly) {
      if (first) break;
    } else {
      break;
    }
    ++p;
  }
  if (p == start) return false;
  const std::string number = Text.substr(start - 1, p - start);
  // The scan also lets through texts such as "-" or "1.2.3"; rejecting them is left to the
  // conversion, whose Exception turns into false.
  try {
    if (number[0] == '$') {
      value = StrToInt(number);
    } else {
      value = StrToFloatAnySep(number);
    }
  } catch (const Exception&) {
    Position = start;
    return false;
  }
  Position = p;
  return true;
}

bool TZnParser::ReadBlock(std::string_view opening, std::string_view closing, std::string& inner) {
  inner.clear();
  const int32_t start = Position;
  if (opening.empty() || closing.empty() || !Accept(opening, true)) return false;
  const int32_t innerStart = Position;
  // With equal words, such as quotes, the next one closes the block; the opening test would
  // otherwise count it as a deeper level.
  const bool nested = opening != closing;
  int32_t depth = 1;
  while (!Eof()) {
    if (nested && Accept(opening, true)) {
      ++depth;
    } else if (Accept(closing, true)) {
      if (--depth == 0) {
        // For "(a(b)c)d" the depth goes 1, 2, 1, 0; Position is then 8, innerEnd 7, and inner is
        // "a(b)c".
        const int32_t innerEnd = Position - static_cast<int32_t>(closing.size());
        inner = Text.substr(innerStart - 1, innerEnd - innerStart);
        return true;
      }
    } else {
      ++Position;
    }
  }
  Position = start;
  return false;
}

std::string TZnParser::ExpectBlock(std::string_view opening, std::string_view closing) {
  std::string inner;
  if (!ReadBlock(opening, closing, inner)) throw EZnParse("Ождается строка"_cp, -1);
  return inner;
}

}  // namespace zn
