/*
 * Converts between the stored template string and its letter, count and text. Parsing fills the
 * result only after the whole frame has been checked, so a rejected string yields untouched
 * defaults; formatting builds the frame from a kind.
 */
#include "controls/forms/ZnTemplateText.h"

#include <limits>

namespace zn {

namespace {

bool IsKindLetter(char c) { return c == 's' || c == 'n' || c == 'd'; }

char LetterOf(uint8_t kind) {
  switch (kind) {
    case tkString:
      return 's';
    case tkNumber:
      return 'n';
    case tkDate:
      return 'd';
    default:
      return 0;
  }
}

}  // namespace

TTemplateParts ParseTemplateText(std::string_view s) {
  TTemplateParts parts;
  // The shortest match is "|n||": bar, letter, bar, empty text, bar.
  if (s.size() < 4 || s.front() != '|' || s.back() != '|' || !IsKindLetter(s[1])) return parts;
  size_t i = 2;
  int64_t count = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    count = count * 10 + (s[i] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however many digits follow.
    if (count > std::numeric_limits<int32_t>::max()) return parts;
  }
  // The bar after the count must not be the closing one.
  if (i >= s.size() - 1 || s[i] != '|') return parts;
  parts.Letter = s[1];
  parts.Count = static_cast<int32_t>(count);
  // Bars inside the text survive: "|s|a|b|" gives "a|b".
  parts.Text = std::string(s.substr(i + 1, s.size() - 1 - (i + 1)));
  // An explicit 0 counts as missing too: "|n|0.00|" and "|n0|0.00|" both give count 1 and "0*00".
  if (parts.Letter == 'n' && parts.Count == 0) {
    parts.Count = 1;
    if (const size_t dot = parts.Text.find('.'); dot != std::string::npos) parts.Text[dot] = '*';
  }
  return parts;
}

std::string FormatTemplateText(uint8_t kind, int32_t& count, std::string_view text) {
  const char letter = LetterOf(kind);
  if (text.empty() || letter == 0) return std::string();
  // With the count written out, the next parse leaves a "." in the text alone.
  if (kind == tkNumber && count == 0) count = 1;
  std::string out = "|";
  out += letter;
  if (count != 0) out += std::to_string(count);
  out += '|';
  out += text;
  out += '|';
  return out;
}

}  // namespace zn
