// The text scanner: a 1-based position over a CP1251 text with a stack of saved
// positions, so that a parser can try a form and go back when it fails. The query
// parser, the date and time parsers, formulas and script helpers read through it.
//
// One scanner belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Helpers.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

// A parse failure; Position is -1 when no position is given.
class EZnParse : public Exception {
 public:
  explicit EZnParse(std::string_view message, int32_t position = -1)
      : Exception(message), Position(position) {}
  int32_t Position = -1;
};

class TZnParser {
 public:
  TZnParser() = default;
  explicit TZnParser(std::string_view text) : Text(text) {}

  // A new text; the position goes back to 1 (the saved positions stay).
  void SetText(std::string_view text);
  // The position lies behind the last character.
  bool Eof() const;
  void PushPos();
  // Pops the last saved position (1 when none is saved) and, unless drop, moves to it.
  int32_t PopPos(bool drop = false);

  // When the text at the position starts with the word (exactly, or with ASCII letters
  // compared without case), moves past it.
  bool Accept(std::string_view word, bool caseSensitive = true);
  // Moves past characters of the set, at most `atMost` of them (0: no limit).
  int32_t SkipChars(const TCharSet& chars, int32_t atMost = 0);
  int32_t SkipBlanks();
  // The run of characters with codes above 64 ('@') at the position.
  std::string ReadLetters();
  // The text from the position to the end; the position stays.
  std::string ReadRest() const;
  // The text up to the first place where one of the stop words begins (case-sensitive,
  // also inside a word), or to the end; the position stays at that stop word.
  std::string ReadUntil(std::initializer_list<std::string_view> stopWords);
  std::string ReadUntil(const std::vector<std::string>& stopWords);
  // A number at the position: an optional leading "-" or "$", then digits and, unless
  // integer only, points (never first). A "$" text is hexadecimal ("$10" is 16, letters
  // end it), any other a float with "." or "," as separator. True with the value, moving
  // past it; false with the position unchanged. Never raises.
  bool ReadNumber(bool integerOnly, long double& value);
  // A bracketed block with nesting (no nesting when the words are equal); gives the
  // inner text and stays after the closing word. False with the position unchanged when
  // no block starts here or it is not closed, or when a word is empty.
  bool ReadBlock(std::string_view opening, std::string_view closing, std::string& inner);
  // ReadBlock that raises EZnParse "Ождается строка" (position -1) when it fails.
  std::string ExpectBlock(std::string_view opening, std::string_view closing);

  int32_t Position = 1;
  std::string Text;
  std::vector<int32_t> SavedPositions;

 private:
  template <typename Words>
  std::string ReadUntilWords(const Words& stopWords);
};

}  // namespace zn
