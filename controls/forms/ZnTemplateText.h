// The stored form of a value's display template, which the template field reads and
// writes:
//
//   "|" kind letter [count] "|" template text "|"
//
// the kind letter "s" string, "n" number, "d" date; the count optional decimal digits;
// the template text anything up to the last bar (the whole text matches
// ^\|([snd])([0-9]+)?\|(.*)\|$). What the template characters mean is the value template
// engine's business; here the text is only carried.
//
// A number template read without a count gets count 1 and its first "." becomes "*".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zn {

// Template kinds.
inline constexpr uint8_t tkString = 1;
inline constexpr uint8_t tkNumber = 2;
inline constexpr uint8_t tkDate = 3;

struct TTemplateParts {
  // "s", "n" or "d"; 0 for an empty or malformed text.
  char Letter = 0;
  int32_t Count = 0;
  std::string Text;
};

// An empty or malformed text (a count beyond 32 bits included) gives empty parts.
TTemplateParts ParseTemplateText(std::string_view stored);

// "|%s%s|%s|" of the kind's letter, the count (left out when 0) and the text; a number
// kind with count 0 takes count 1 (written back into count). An empty text, or a kind
// other than 1 to 3, gives an empty text.
std::string FormatTemplateText(uint8_t kind, int32_t& count, std::string_view text);

}  // namespace zn
