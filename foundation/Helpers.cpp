/*
 * Gathers general helpers for texts, GUIDs, numbers, bits, colours and the operating system, most
 * of them independent functions that work on their arguments alone. Text positions are 1-based,
 * and texts are handled byte by byte. The enumeration functions keep their progress in a record or
 * position owned by the caller. The shared state is the installed user interface hooks and the
 * last mouse position, both under one mutex; the user interface functions take a copy of the hooks
 * and fall back to a neutral result when the wanted hook is absent.
 */
#include "foundation/Helpers.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <pwd.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// Folds Latin letters alone, independent of the locale; other bytes, Cyrillic ones included, pass
// through and are compared exactly by MatchAt.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

}  // namespace

// ---------------------------------------------------------------------------
// TCharSet

TCharSet::TCharSet(std::string_view chars) {
  for (char c : chars) Add(c);
}

TCharSet TCharSet::Range(unsigned char lo, unsigned char hi) {
  TCharSet s;
  // The counter is wider than a byte on purpose: with hi = 255 an unsigned char would wrap to 0
  // and the loop would never end. With lo above hi the set stays empty.
  for (unsigned c = lo; c <= hi; ++c) s.bits_.set(c);
  return s;
}

TCharSet TCharSet::operator+(const TCharSet& other) const {
  TCharSet s = *this;
  s.bits_ |= other.bits_;
  return s;
}

// ---------------------------------------------------------------------------
// Texts

void AppendWithSeparator(std::string& text, std::string_view item, std::string_view separator) {
  // The emptiness of the text built so far decides about the separator, so leading empty items
  // leave no trace: "", "a" joins to "a", while "a", "", "b" with a comma joins to "a,,b".
  if (text.empty()) {
    text = item;
  } else {
    text += separator;
    text += item;
  }
}

std::string JoinStrings(std::span<const std::string> items, std::string_view separator,
                        bool skipEmpty) {
  std::string result;
  for (const std::string& item : items)
    if (!skipEmpty || !item.empty()) AppendWithSeparator(result, item, separator);
  return result;
}

std::string JoinStrings(const TStringList& items, std::string_view separator, bool skipEmpty) {
  std::string result;
  for (int i = 0; i < items.Count(); ++i)
    if (!skipEmpty || !items[i].empty()) AppendWithSeparator(result, items[i], separator);
  return result;
}

// Adds one item more than there are separators, empty ones included: "a,,b" gives "a", "" and "b",
// and an empty text gives one empty item. The list is not cleared first.
void SplitText(std::string_view text, TStringList& list, std::string_view separator) {
  // An empty separator would be found at the same place again and again, so the loop below would
  // not end.
  if (separator.empty()) {
    list.Add(text);
    return;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t p = text.find(separator, start);
    if (p == std::string_view::npos) {
      list.Add(text.substr(start));
      return;
    }
    list.Add(text.substr(start, p - start));
    start = p + separator.size();
  }
}

// Must run before the first NextSubStr. One leading delimiter is skipped, no more: ",a" starts at
// "a", while ",,a" first yields an empty piece.
void InitEnumSubStr(TEnumSubStrRec& rec, std::string_view text, char delimiter) {
  rec.Text = text;
  rec.Delimiter = delimiter;
  rec.Current.clear();
  rec.Position = !rec.Text.empty() && rec.Text[0] == delimiter ? 2 : 1;
}

// Yields the next piece and moves Position behind its delimiter. "a,b" gives "a" with Position 3,
// then "b" with Position 4, then false. A trailing delimiter adds no empty piece at the end.
bool NextSubStr(TEnumSubStrRec& rec) {
  const int32_t len = static_cast<int32_t>(rec.Text.size());
  rec.Current.clear();
  if (rec.Position < 1 || rec.Position > len) return false;
  std::size_t start = static_cast<std::size_t>(rec.Position - 1);
  std::size_t p = rec.Text.find(rec.Delimiter, start);
  if (p == std::string::npos) {
    rec.Current = rec.Text.substr(start);
    rec.Position = len + 1;
    return !rec.Current.empty();
  }
  rec.Current = rec.Text.substr(start, p - start);
  // One step turns the 0-based index into a 1-based position, the other passes the delimiter.
  rec.Position = static_cast<int32_t>(p) + 2;
  return true;
}

// Like NextSubStr, but the state is just the caller's position and a leading delimiter counts:
// ",a" yields "" and then "a". The text must stay the same between calls. An empty token with a
// true result is a real piece; the end is reported by false.
bool NextToken(std::string_view text, int32_t& position, bool restart, std::string& token,
               char delimiter) {
  if (restart || position < 1) position = 1;
  token.clear();
  const int32_t len = static_cast<int32_t>(text.size());
  if (position > len) return false;
  std::size_t start = static_cast<std::size_t>(position - 1);
  std::size_t p = text.find(delimiter, start);
  if (p == std::string_view::npos) {
    token = text.substr(start);
    position = len + 1;
  } else {
    token = text.substr(start, p - start);
    position = static_cast<int32_t>(p) + 2;
  }
  return true;
}

// Exact comparison, case included; of duplicate items the first one's index is returned, and -1
// means absent.
int32_t IndexOfText(std::string_view text, std::span<const std::string> items) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return static_cast<int32_t>(i);
  return -1;
}

int32_t IndexOfText(std::string_view text, std::initializer_list<std::string_view> items) {
  int32_t i = 0;
  for (std::string_view item : items) {
    if (item == text) return i;
    ++i;
  }
  return -1;
}

bool TextInArray(std::string_view text, std::span<const std::string> items) {
  return IndexOfText(text, items) >= 0;
}

bool TextInArray(std::string_view text, std::initializer_list<std::string_view> items) {
  return IndexOfText(text, items) >= 0;
}

// The empty word is tested first and so matches at any position, even one below 1. A word that
// runs past the end of the text does not match.
bool MatchAt(std::string_view text, std::string_view word, int32_t position, bool caseSensitive) {
  if (word.empty()) return true;
  if (position < 1) return false;
  std::size_t at = static_cast<std::size_t>(position - 1);
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (at + i >= text.size()) return false;
    char t = text[at + i];
    char w = word[i];
    if (!caseSensitive) {
      t = AsciiUpper(t);
      w = AsciiUpper(w);
    }
    if (t != w) return false;
  }
  return true;
}

// The leftmost match wins, and at the same place the word listed first. With "ab" listed before
// "abc" the longer word is never reported, so longer words belong in front. On success *position
// holds the place found, and the caller must move it on to search further. Without a match both
// outputs keep their values.
int32_t FindWords(std::string_view text, std::span<const std::string> words, bool caseSensitive,
                  int32_t* length, int32_t* position) {
  int32_t from = position != nullptr && *position >= 1 ? *position : 1;
  const int32_t len = static_cast<int32_t>(text.size());
  for (int32_t p = from; p <= len; ++p) {
    for (std::size_t w = 0; w < words.size(); ++w) {
      if (MatchAt(text, words[w], p, caseSensitive)) {
        if (position != nullptr) *position = p;
        if (length != nullptr) *length = static_cast<int32_t>(words[w].size());
        return static_cast<int32_t>(w);
      }
    }
  }
  return -1;
}

void TextBeforeAfter(std::string_view text, std::string_view delimiter, bool after,
                     std::string& result, bool last) {
  // The result is cleared before the search, so text must not be a view into it. It stays empty
  // when the delimiter is missing, which cannot be told from an empty part.
  result.clear();
  if (delimiter.empty()) return;
  // For "a.b.c" and the part after ".", the last delimiter gives "c" and the first gives "b.c".
  std::size_t p = last ? text.rfind(delimiter) : text.find(delimiter);
  if (p == std::string_view::npos) return;
  result = after ? text.substr(p + delimiter.size()) : text.substr(0, p);
}

std::string DelimCopy(std::string_view text, std::string_view delimiter, bool after, bool last) {
  std::string result;
  if (!text.empty()) TextBeforeAfter(text, delimiter, after, result, last);
  return result;
}

std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText) {
  return StringReplace(text, oldText, newText, rfReplaceAll);
}

std::string ReplaceHashMark(std::string_view text, std::string_view value) {
  return ReplaceAll(text, "#", value);
}

// The escape character is escaped as well, whether or not it is in the set; otherwise
// UnescapeChars could not tell it from the start of a code. With a backslash as the escape, a line
// feed becomes \0a.
std::string EscapeChars(std::string_view text, const TCharSet& chars, char escapeChar) {
  static const char hexLower[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == escapeChar || chars.Contains(c)) {
      unsigned char b = static_cast<unsigned char>(c);
      out += escapeChar;
      out += hexLower[b >> 4];
      out += hexLower[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeChars(std::string_view text, char escapeChar) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != escapeChar) {
      out += c;
      ++i;
      continue;
    }
    // Digits beyond the end of the text count as invalid, so a cut-off code is never read out of
    // bounds. A complete code such as \41 gives 4 * 16 + 1 = 65, the letter A.
    int hi = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
    } else {
      out += escapeChar;
    }
    i += 3;  // the escape and at most two characters after it
  }
  return out;
}

namespace {

// Control characters and the double quote. The set is built once at first use, so it does not
// depend on the order in which static objects start. The backslash need not be listed, since
// EscapeChars adds its own escape character.
const TCharSet& EscapedTextChars() {
  static const TCharSet set = TCharSet::Range(0, 31).Add('"');
  return set;
}

}  // namespace

std::string EscapeText(std::string_view text) {
  return EscapeChars(text, EscapedTextChars(), '\\');
}

std::string UnescapeText(std::string_view text) {
  return UnescapeChars(text, '\\');
}

// The limit is the length of the whole result, mark included. The mode says where text is dropped:
// 0 at the start, 1 in the middle, 2 at the end. A text that fits is returned whole in any mode.
std::string EllipsisText(std::string_view text, int32_t limit, int32_t mode) {
  if (static_cast<int64_t>(text.size()) <= limit) return std::string(text);
  // At a limit of 3 or less the mark would leave no room for text, so the text is cut without one.
  const std::string mark = limit > 3 ? "..." : "";
  const int32_t markLen = static_cast<int32_t>(mark.size());
  auto head = [&](int32_t n) { return n > 0 ? std::string(text.substr(0, n)) : std::string(); };
  auto tail = [&](int32_t n) {
    return n > 0 ? std::string(text.substr(text.size() - static_cast<std::size_t>(n)))
                 : std::string();
  };
  switch (mode) {
    case 0:
      return mark + tail(limit - markLen);
    case 1: {
      // The head gives up its share of the mark and the tail takes the rest, so the parts add up
      // to the limit. For a limit of 10 this is 5 - 2 = 3, giving 3 characters, the mark and 4
      // characters.
      int32_t k = static_cast<int32_t>(Round(limit / 2.0L) - Round(markLen / 2.0L));
      return head(k) + mark + tail(limit - k - markLen);
    }
    case 2:
      return head(limit - markLen) + mark;
    default:
      return {};
  }
}

// A number that does not fit is shown as exclamation marks over the full width instead of being
// cut to a wrong value: 12345 in width 3 gives "!!!". A minus sign counts towards the width.
std::string IntToStrWidth(int64_t value, int32_t width, char fill) {
  std::string digits = IntToStr(value);
  if (static_cast<int64_t>(digits.size()) > width) return StringOfChar('!', width);
  return StringOfChar(fill, width - static_cast<int32_t>(digits.size())) + digits;
}

std::string IntToStrZero(int64_t value, int32_t width) {
  return IntToStrWidth(value, width, '0');
}

void TextPosToLineCol(std::string_view text, int32_t position, int32_t& column, int32_t& line) {
  line = 1;
  column = 0;
  const std::size_t end = position > 1 ? std::min<std::size_t>(position - 1, text.size()) : 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else if (text[i] != '\r') {
      ++column;
    }
  }
}

std::string CharToOemText(std::string_view text) {
  return Cp1251ToCp866(text);
}

std::string OemToCharText(std::string_view text) {
  return Cp866ToCp1251(text);
}

// The asterisk is the one wildcard. Other characters apart from Latin letters and digits get a
// backslash and stand for themselves, the question mark too: a*.t becomes (?i)^a.*\.t. The
// expression is anchored at its start alone.
std::string MaskToRegExpr(std::string_view mask) {
  std::string out = "(?i)^";
  for (char c : mask) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (c == '*') {
      out += ".*";
    } else {
      out += '\\';
      out += c;
    }
  }
  return out;
}

bool RegExprMatch(std::string_view text, std::string_view expression) {
  TRegExpr re(expression);
  return re.Exec(text);
}

// An empty result means either that nothing matched or that the group itself is empty;
// RegExprMatch tells the two apart.
std::string RegExprGroup(std::string_view text, std::string_view expression, int32_t index) {
  TRegExpr re(expression);
  if (!re.Exec(text)) return {};
  return re.Match(index);
}

std::string GetCRLF() {
  return "\r\n";
}

// Case and surrounding blanks do not matter. There is no default: an empty or unknown text raises
// the error, and the function relies on RaiseError not returning.
bool StrToBoolConst(std::string_view text) {
  std::string s = AnsiLowerCase(Trim(text));
  if (s == "true" || s == "yes" || s == "y" || s == "1") return true;
  if (s == "false" || s == "no" || s == "n" || s == "0") return false;
  RaiseError("константа не распознана"_cp);
}

bool IntInArray(int32_t value, std::span<const int32_t> values) {
  for (int32_t v : values)
    if (v == value) return true;
  return false;
}

bool IntInArray(int32_t value, std::initializer_list<int32_t> values) {
  return IntInArray(value, std::span<const int32_t>(values.begin(), values.size()));
}

void SwapPointers(void*& a, void*& b) {
  std::swap(a, b);
}

std::string StrReplaceAll(std::string_view text, std::string_view oldText,
                          std::string_view newText) {
  return ReplaceAll(text, oldText, newText);
}

std::string StrReplaceAllNoCase(std::string_view text, std::string_view oldText,
                                std::string_view newText) {
  return StringReplace(text, oldText, newText, rfReplaceAll | rfIgnoreCase);
}

std::string StrRepeat(std::string_view text, int32_t count) {
  std::string out;
  // Must come before the reserve, where a negative count would turn into a huge unsigned size.
  if (count <= 0) return out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) out += text;
  return out;
}

int32_t StrPosFrom(std::string_view sub, std::string_view text, int32_t offset) {
  if (sub.empty() || text.empty() || offset < 1) return 0;
  // Too few characters are left for a match. For 5 characters, offset 4 and a sub of 3, only 2
  // remain, so the answer is 0, which here means not found.
  if (static_cast<int64_t>(text.size()) - (offset - 1) < static_cast<int64_t>(sub.size())) return 0;
  return Pos(sub, text, offset);
}

// ---------------------------------------------------------------------------
// GUIDs

TGUID NewGUID() {
  uint8_t bytes[16];
  std::size_t got = 0;
  // The system may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on until all 16 are filled. Any other failure raises, so a partly random GUID is never
  // returned.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError("getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
  TGUID g = GetGUID(bytes);
  // Version 4 (random) and the standard variant.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);
  // The top two bits become 10, which puts this byte in the range 0x80 to 0xBF; 0xFF, for example,
  // becomes 0xBF.
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return g;
}

std::string GUIDToString(const TGUID& g) {
  std::string s = "{" + IntToHex(g.D1, 8) + "-" + IntToHex(g.D2, 4) + "-" + IntToHex(g.D3, 4) + "-";
  for (int i = 0; i < 8; ++i) {
    // The hyphen after the first two bytes completes the usual 8-4-4-4-12 grouping.
    if (i == 2) s += '-';
    s += IntToHex(g.D4[i], 2);
  }
  return s + "}";
}

std::string NewGUIDString() {
  return GUIDToString(NewGUID());
}

// Plain hex digits in the byte order of PutGUID, the form HexToGUID reads back. The braced text of
// GUIDToString does not suit that function: its first character is no hex digit, so nothing would
// be decoded.
std::string GUIDToHex(const TGUID& guid) {
  uint8_t bytes[kGuidSize];
  PutGUID(bytes, guid);
  return BinToHex(bytes, sizeof bytes);
}

std::string NewGUIDHex() {
  return GUIDToHex(NewGUID());
}

// Returns how many bytes were decoded, and 16 means a complete GUID. Decoding stops at the first
// bad pair or a lone last digit, and the remaining bytes are zero: "0AFF1" gives 2. The guid is
// overwritten in any case, so callers must check the count. Text after 32 digits is ignored.
int32_t HexToGUID(std::string_view hex, TGUID& guid) {
  uint8_t bytes[16] = {};
  int32_t n = 0;
  while (n < 16 && static_cast<std::size_t>(2 * n + 1) < hex.size()) {
    int hi = HexDigitValue(hex[2 * n]);
    int lo = HexDigitValue(hex[2 * n + 1]);
    if (hi < 0 || lo < 0) break;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
  }
  guid = GetGUID(bytes);
  return n;
}

bool SameGUID(const TGUID& a, const TGUID& b) {
  return a == b;
}

bool IsNullGUID(const TGUID& guid) {
  return guid == TGUID{};
}

void ClearGUID(TGUID& guid) {
  guid = TGUID{};
}

// ---------------------------------------------------------------------------
// Numbers, bytes and bits

int32_t GCD(int32_t a, int32_t b) {
  // Euclid's remainders give the same result as the repeated subtractions, in far
  // fewer steps.
  uint64_t x = a < 0 ? -static_cast<int64_t>(a) : a;
  // Widened before the negation, because the magnitude of -2^31 does not fit in 32 bits.
  uint64_t y = b < 0 ? -static_cast<int64_t>(b) : b;
  // With one argument zero the sum is the other's magnitude; two zeros give 0, which LCM must not
  // divide by.
  if (x == 0 || y == 0) return static_cast<int32_t>(static_cast<uint32_t>(x + y));
  // For 12 and 18 the pairs run (18,12), (12,6), (6,0), so the result is 6. A smaller first
  // argument just costs one extra round.
  while (y != 0) {
    uint64_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(x));
}

int32_t LCM(int32_t a, int32_t b) {
  // Both zero would make GCD return 0 and the division below fail. A single zero is harmless: the
  // product is 0.
  if (a == 0 && b == 0) return 0;
  // 32-bit arithmetic, wrapping as the original integer type does.
  uint32_t product = static_cast<uint32_t>(a) * static_cast<uint32_t>(b);
  return static_cast<int32_t>(product) / GCD(a, b);
}

uint8_t ClampByte(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Orders by the first differing byte, taken as unsigned, and then by length, so a prefix comes
// before the longer buffer. Callers should use the sign alone, as the size of the result varies.
int32_t CompareBytes(const void* a, int32_t lengthA, const void* b, int32_t lengthB) {
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  const int32_t n = lengthA < lengthB ? lengthA : lengthB;
  for (int32_t i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return static_cast<int32_t>(pa[i]) - static_cast<int32_t>(pb[i]);
  if (lengthA > lengthB) return 1;
  if (lengthA < lengthB) return -1;
  return 0;
}

// A length of zero or less gives true, since no byte differs.
bool AllBytesEqual(const void* buffer, int32_t length, uint8_t value) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  for (int32_t i = 0; i < length; ++i)
    if (p[i] != value) return false;
  return true;
}

// Byte i of n ends up rotated left by (n - i) mod 32 in the sum, and XOR is linear: the
// sum is the XOR of rotl(x[j], (n - j) mod 32) over j < 32, where x[j] is the XOR of the
// bytes whose index is j mod 32. The bytes are XORed together 32 at a time in four
// 64-bit lanes (lane bytes keep their memory order), which gives the byte-at-a-time
// result exactly.
uint32_t BufferChecksum(const void* buffer, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
  uint64_t lanes[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t word;
      // Copying instead of casting the pointer allows a buffer of any alignment.
      std::memcpy(&word, p + i + 8 * k, sizeof word);
      lanes[k] ^= word;
    }
  }
  uint8_t x[32];
  std::memcpy(x, lanes, sizeof x);
  // The index i is a multiple of 32 here, so j is the byte's index modulo 32 and the tail falls
  // into the right slots.
  for (std::size_t j = 0; i + j < n; ++j) x[j] ^= p[i + j];
  uint32_t sum = 0;
  for (std::size_t j = 0; j < 32; ++j) {
    // For a short buffer n - j wraps below zero, but the low five bits remain correct because 32
    // divides the range of the type. A single byte 0x41 has n = 1 and shift 1, giving 0x82.
    const unsigned shift = static_cast<unsigned>((n - j) & 31);
    const uint32_t byte = x[j];
    // A zero shift is handled apart, because shifting a 32-bit value by 32 is undefined.
    sum ^= shift == 0 ? byte : (byte << shift) | (byte >> (32 - shift));
  }
  // Zero is never returned: an empty buffer, or one whose bits cancel out, gives 1.
  return sum == 0 ? 1 : sum;
}

bool HasFlags(uint32_t value, uint32_t mask) {
  // Every bit of the mask must be set: value 6 has mask 2 but not mask 3. An empty mask counts as
  // not set.
  return mask != 0 && (value & mask) == mask;
}

void SetFlags(uint32_t* variable, uint32_t mask, bool set) {
  if (variable == nullptr) return;
  if (set) {
    *variable |= mask;
  } else {
    *variable &= ~mask;
  }
}

bool IsValidNumber(int32_t number, int32_t count) {
  return number >= 1 && number <= count;
}

// The upper bound is the last valid index, not the count as in IsValidNumber; -1 stands for an
// empty list.
bool IsValidIndex(int32_t index, int32_t high) {
  return index >= 0 && index <= high;
}

bool IsNonNegative(int64_t value) {
  return value >= 0;
}

int32_t SwapOneTwo(int32_t value) {
  return value == 1 ? 2 : value == 2 ? 1 : 0;
}

// The first argument is the earlier reading: from 0xFFFFFFF0 to 0x10 the result is 0x20.
uint32_t TickDiff(uint32_t a, uint32_t b) {
  // Unsigned difference: exact across the wrap of the counter.
  return b - a;
}

bool IsSpecialBuild() {
  return false;
}

void BreakPoint1() {}
void BreakPoint2() {}
void BreakPoint5() {}

// ---------------------------------------------------------------------------
// Colours

namespace {

// A colour keeps red in the lowest byte, then green, then blue; the three readers and MakeColor
// must agree on this layout.
int32_t Red(uint32_t c) {
  return static_cast<int32_t>(c & 0xFF);
}
int32_t Green(uint32_t c) {
  return static_cast<int32_t>((c >> 8) & 0xFF);
}
int32_t Blue(uint32_t c) {
  return static_cast<int32_t>((c >> 16) & 0xFF);
}
// Channels are clamped before they are shifted into place, so one that is out of range cannot
// spill into its neighbour. The top byte of the result is zero.
uint32_t MakeColor(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(ClampByte(r)) | static_cast<uint32_t>(ClampByte(g)) << 8 |
         static_cast<uint32_t>(ClampByte(b)) << 16;
}

}  // namespace

// Clamping makes the shift irreversible near the limits: 250 raised by 10 is 255, and lowering
// that by 10 gives 245.
uint32_t ShiftColor(uint32_t color, int32_t delta) {
  return MakeColor(Red(color) + delta, Green(color) + delta, Blue(color) + delta);
}

uint32_t BlendColors(uint32_t a, uint32_t b, int32_t weight) {
  auto mix = [weight](int32_t x, int32_t y) {
    // Weight 0 gives a and 256 gives b exactly. In between each term is cut separately, so equal
    // channels can come out one lower: 255 with 255 at weight 128 gives 127 + 127 = 254.
    return (((256 - weight) * x) >> 8) + (weight * y) / 256;
  };
  return MakeColor(mix(Red(a), Red(b)), mix(Green(a), Green(b)), mix(Blue(a), Blue(b)));
}

uint8_t ColorToGray(uint32_t color) {
  // The weights add up to 1, so white stays 255; pure blue becomes 51.
  long double v = 0.3L * Red(color) + 0.5L * Green(color) + 0.2L * Blue(color);
  return ClampByte(static_cast<int32_t>(Round(v)));
}

// All three inputs use the scale 0 to 255, with the hue circle 255 steps long: red lies at 0,
// green at 85 and blue at 170. Without saturation the hue is irrelevant and the lightness becomes
// the grey level.
void HLSToRGB(uint8_t hue, uint8_t lightness, uint8_t saturation, uint8_t& red, uint8_t& green,
              uint8_t& blue) {
  const long double h = hue, l = lightness, s = saturation;
  if (saturation == 0) {
    red = green = blue = lightness;
    return;
  }
  const long double m2 =
      l <= 127.5L ? (l * (s + 255) + 127.5L) / 255 : l + s - (l * s + 127.5L) / 255;
  const long double m1 = 2 * l - m2;
  // Follows one channel round the hue circle: it climbs from m1 to m2 over a sixth, holds m2 for a
  // third, falls back over a sixth and stays at m1. The three channels use the same curve, a third
  // of the circle apart, so h + 85 and h - 85 must be wrapped first.
  auto channel = [&](long double x) {
    if (x < 0) x += 255;
    if (x > 255) x -= 255;
    long double v;
    if (x < 42.5L) {
      v = m1 + ((m2 - m1) * x + 21.25L) / 42.5L;
    } else if (x < 127.5L) {
      v = m2;
    } else if (x < 170) {
      v = m1 + ((m2 - m1) * (170 - x) + 21.25L) / 42.5L;
    } else {
      v = m1;
    }
    // The clamp is needed: lightness 255 at full saturation makes m1 255.5, which reaches 256
    // here.
    return ClampByte(static_cast<int32_t>(Round((v * 255 + 127.5L) / 255)));
  };
  red = channel(h + 85);
  green = channel(h);
  blue = channel(h - 85);
}

// The caller's buffer must hold at least three bytes.
void MakeRGBBytes(uint8_t* bytes, uint8_t red, uint8_t green, uint8_t blue) {
  bytes[0] = red;
  bytes[1] = green;
  bytes[2] = blue;
}

uint32_t ColorToRGB(uint32_t color) {
  return color & 0xFFFFFF;
}

// ---------------------------------------------------------------------------
// Operating system and user interface

namespace {

// Guards both the hooks and the last mouse position.
std::mutex gUiMutex;
TUiHooks gUiHooks;
TPoint gLastMousePos;

// Callers work on this copy with the mutex released. A hook may therefore call back into these
// functions or install other hooks without a deadlock, as the mutex is not recursive.
TUiHooks CurrentHooks() {
  std::lock_guard<std::mutex> lock(gUiMutex);
  return gUiHooks;
}

}  // namespace

void InstallUiHooks(const TUiHooks& hooks) {
  std::lock_guard<std::mutex> lock(gUiMutex);
  gUiHooks = hooks;
}

// A successful reading is remembered, so when the hook is absent or fails, the last known position
// is returned.
TPoint GetMousePos() {
  TUiHooks hooks = CurrentHooks();
  TPoint p;
  if (hooks.GetCursorPos && hooks.GetCursorPos(p)) {
    std::lock_guard<std::mutex> lock(gUiMutex);
    gLastMousePos = p;
    return p;
  }
  std::lock_guard<std::mutex> lock(gUiMutex);
  return gLastMousePos;
}

uint8_t GetCurrentShiftState() {
  TUiHooks hooks = CurrentHooks();
  // Only the three lowest bits of the hook's answer are passed on.
  return hooks.GetShiftState ? static_cast<uint8_t>(hooks.GetShiftState() & 7) : 0;
}

void PostTextAsChars(TWindowHandle window, std::string_view text) {
  TUiHooks hooks = CurrentHooks();
  if (!hooks.PostChar) return;
  // One call per byte, in text order. The hooks were copied once, so the whole text goes through
  // the same hook even if others are installed meanwhile.
  for (char c : text) hooks.PostChar(window, c);
}

TRect GetScreenRect(bool workArea) {
  TUiHooks hooks = CurrentHooks();
  return hooks.GetScreenRect ? hooks.GetScreenRect(workArea) : TRect{};
}

void SetClipRect(TCanvasHandle canvas, const TRect& rect) {
  TUiHooks hooks = CurrentHooks();
  if (hooks.SetClipRect) hooks.SetClipRect(canvas, rect);
}

void ClearClipRect(TCanvasHandle canvas) {
  TUiHooks hooks = CurrentHooks();
  if (hooks.ClearClipRect) hooks.ClearClipRect(canvas);
}

void SetClipboardText(std::string_view text) {
  // The user's locale is Russian (LANG_RUSSIAN, SUBLANG_DEFAULT).
  constexpr uint32_t kRussianLocale = 0x0419;
  TUiHooks hooks = CurrentHooks();
  if (hooks.SetClipboardText) hooks.SetClipboardText(text, kRussianLocale);
}

std::string GetClipboardText() {
  TUiHooks hooks = CurrentHooks();
  return hooks.GetClipboardText ? hooks.GetClipboardText() : std::string();
}

// Without a user interface the message goes to the log, so it is not lost.
void ShowMessage(std::string_view text) {
  TUiHooks hooks = CurrentHooks();
  if (hooks.ShowMessage) {
    hooks.ShowMessage(text);
  } else {
    TSysLog::WriteTo("ShowMessage", text);
  }
}

std::string GetCurrentUserName() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // The entry's strings live in buf, so the name must be converted before the buffer is gone. An
  // unknown user is reported as success with a null entry, which is why found is tested too.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr)
    return {};
  std::string name = Utf8ToCp1251(found->pw_name);
  // The cut follows the conversion to the single-byte code page, so it cannot split a character.
  if (name.size() > 99) name.resize(99);
  return name;
}

std::string LastErrorText() {
  // Saved first, since the calls below may change errno.
  const int code = errno;
  if (code == 0) return {};
  std::string text;
  try {
    // A failure while building the message must not replace the error being reported, so it ends
    // in an empty text.
    text = TrimRight(SysErrorMessage(code));
  } catch (...) {
    return {};
  }
  return "Win32: " + text;
}

bool IsWinNT() {
  return true;
}

int32_t WindowsMajorVersion() {
  return 5;
}

// Levels run from -2, the weakest, to 3, the strongest, while nice values run the other way.
// Levels above 0 ask for a negative nice value, which the system normally refuses to an
// unprivileged process, and the refusal is raised as an error.
void SetProcessPriority(int32_t level) {
  int niceValue;
  switch (level) {
    case -2:
      niceValue = 19;
      break;
    case -1:
      niceValue = 10;
      break;
    case 0:
      niceValue = 0;
      break;
    case 1:
      niceValue = -5;
      break;
    case 2:
      niceValue = -10;
      break;
    case 3:
      niceValue = -20;
      break;
    default:
      // There is no fallback level: RaiseError must not return, or niceValue would be used unset.
      RaiseError("Неверный приоритет"_cp);
  }
  if (setpriority(PRIO_PROCESS, 0, niceValue) != 0) RaiseLastOSError("setpriority");
}

std::string GetWallpaperFile() {
  return {};
}

// Both parts count: the same code bound to two objects makes two different methods.
bool SameMethod(const TMethod& a, const TMethod& b) {
  return a.Code == b.Code && a.Data == b.Data;
}

}  // namespace zn
