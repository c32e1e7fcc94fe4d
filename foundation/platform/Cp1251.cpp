/*
 * Converts text between CP1251, CP866 and UTF-8, and folds and compares CP1251 strings.
 * Conversions pass through a Unicode code point: each source character is decoded to one and then
 * looked up in the target code page, and a negative lookup result becomes '?'. CP1251 to UTF-8
 * uses a table of ready byte sequences instead of encoding each character anew. The Ansi functions
 * for case and order rest on one set of 256-entry tables, while the plain UpperCase, LowerCase and
 * CompareText fold ASCII letters alone. Both table sets are built on first use and are read-only
 * afterwards.
 */
#include "foundation/platform/Cp1251.h"

#include <array>
#include <cstdint>

namespace zn {

namespace {

// CP866 bytes 0x80..0xFF as Unicode code points.
constexpr char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

// ASCII maps to itself; other characters are found by a linear search whose position gives the
// byte: U+0451 stands at index 0x71, so the answer is 0xF1. The answer is -1 when CP866 lacks the
// character, so callers must test the sign before narrowing to char.
int UnicodeToCp866(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int i = 0; i < 128; ++i)
    if (kCp866High[i] == c) return 0x80 + i;
  return -1;
}

// The lead byte carries the length mark and the top bits, each further byte six more bits. U+0416
// gives 0xC0 | 0x10 and 0x80 | 0x16, that is D0 96.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i. Returns U+FFFD for a broken one
// (consuming one byte), so that any byte string can be read.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  int extra;
  char32_t c;
  if (b < 0x80) {
    ++i;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    extra = 1;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3;
    c = b & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // The last byte needed is at i + extra, so that index must lie inside the text. A sequence cut
  // off by the end gives U+FFFD for its lead byte, and the bytes after it are decoded on their
  // own.
  if (i + extra >= text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char cb = static_cast<unsigned char>(text[i + k]);
    // Only the lead byte is consumed here, even if some continuation bytes were already accepted,
    // so a valid character right after the damage survives: D0 41 yields U+FFFD and then 'A'.
    if ((cb & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  i += extra + 1;
  return c;
}

// Indexed by the unsigned byte value; a plain char must be cast first, since a negative one would
// index outside the arrays.
struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  // Primary collation weight of each byte (case folded) and whether it is an upper-case
  // letter (the secondary key: lower case sorts first).
  std::array<uint16_t, 256> weight{};
  std::array<uint8_t, 256> isUpper{};
};

CaseTables MakeCaseTables() {
  CaseTables t;
  // Identity first, so that bytes without a case partner fold to themselves; pair then overwrites
  // the letters.
  for (int i = 0; i < 256; ++i) t.upper[i] = t.lower[i] = static_cast<unsigned char>(i);
  auto pair = [&t](int up, int low) {
    t.upper[low] = static_cast<unsigned char>(up);
    t.lower[up] = static_cast<unsigned char>(low);
    t.isUpper[up] = 1;
  };
  for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
  for (int c = 0xC0; c <= 0xDF; ++c) pair(c, c + 32);
  const int extraPairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                               {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2},
                               {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
                               {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (auto& p : extraPairs) pair(p[0], p[1]);

  // Weights: symbols and controls by byte value, then digits, then Latin letters, then
  // Cyrillic letters in alphabetical order (the letters outside Russian next to their
  // nearest Russian letter).
  for (int i = 0; i < 256; ++i) t.weight[i] = static_cast<uint16_t>(i);
  for (int d = '0'; d <= '9'; ++d) t.weight[d] = static_cast<uint16_t>(0x200 + d - '0');
  for (int c = 'a'; c <= 'z'; ++c) {
    t.weight[c] = t.weight[c - 32] = static_cast<uint16_t>(0x300 + (c - 'a'));
  }
  // Lower-case letters of the Cyrillic alphabet in order, as CP1251 bytes.
  const unsigned char cyr[] = {
      0xE0, 0xE1, 0xE2, 0xE3, 0xB4 /*ґ*/, 0xE4, 0x90 /*ђ*/, 0x83 /*ѓ*/, 0xE5, 0xB8 /*ё*/,
      0xBA /*є*/, 0xE6, 0xE7, 0xBE /*ѕ*/, 0xE8, 0xB3 /*і*/, 0xBF /*ї*/, 0xE9, 0xBC /*ј*/,
      0xEA, 0xEB, 0x9A /*љ*/, 0xEC, 0xED, 0x9C /*њ*/, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2,
      0x9E /*ћ*/, 0x9D /*ќ*/, 0xF3, 0xA2 /*ў*/, 0xF4, 0xF5, 0xF6, 0xF7, 0x9F /*џ*/, 0xF8,
      0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  uint16_t w = 0x400;
  for (unsigned char c : cyr) {
    t.weight[c] = w;
    // Needs the upper table complete, so the pairs must be registered before this loop. The order
    // of cyr is the sort order: 0xE5 gets 0x408, 0xB8 gets 0x409 and 0xE6 gets 0x40B, and their
    // capitals get the same.
    t.weight[t.upper[c]] = w;
    ++w;
  }
  return t;
}

const CaseTables& Tables() {
  // A local static is initialised once, even with several threads calling, and is ready for
  // callers that run during the start-up of other globals.
  static const CaseTables tables = MakeCaseTables();
  return tables;
}

}  // namespace

char32_t Cp1251CharToUnicode(unsigned char c) {
  return c < 0x80 ? c : detail::kCp1251High[c - 0x80];
}

namespace {

// The UTF-8 form of every CP1251 byte: its length and up to three bytes.
struct TUtf8Of1251 {
  uint8_t Length[256];
  char Bytes[256][3];
};

const TUtf8Of1251& Utf8Of1251() {
  static const TUtf8Of1251 table = [] {
    TUtf8Of1251 t{};
    for (int c = 0; c < 256; ++c) {
      std::string one;
      AppendUtf8(one, Cp1251CharToUnicode(static_cast<unsigned char>(c)));
      t.Length[c] = static_cast<uint8_t>(one.size());
      // Bytes has no terminator; Length tells how many places count. Three places suffice for code
      // points below U+10000.
      for (std::size_t k = 0; k < one.size(); ++k) t.Bytes[c][k] = one[k];
    }
    return t;
  }();
  return table;
}

}  // namespace

// Appends and keeps what out already holds. The text must not point into out, because the resize
// may move its buffer.
void AppendCp1251ToUtf8(std::string& out, std::string_view text) {
  // Sized first and written in place: documents of many megabytes pass through here.
  const TUtf8Of1251& table = Utf8Of1251();
  std::size_t size = 0;
  for (char ch : text) size += table.Length[static_cast<unsigned char>(ch)];
  const std::size_t start = out.size();
  out.resize(start + size);
  char* at = out.data() + start;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Must write exactly as many bytes as the sizing pass counted. The ASCII shortcut agrees with
    // it, since AppendUtf8 gives one byte below 0x80.
    if (c < 0x80) {
      *at++ = ch;
    } else {
      for (uint8_t k = 0; k < table.Length[c]; ++k) *at++ = table.Bytes[c][k];
    }
  }
}

std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  AppendCp1251ToUtf8(out, text);
  return out;
}

std::string Utf8ToCp1251(std::string_view text) {
  std::string out;
  // Enough for the whole result: each decoding step consumes at least one byte and adds exactly
  // one, which also guarantees that the loop ends.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = DecodeUtf8(text, i);
    int b = detail::UnicodeToCp1251(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// The result has the same length as the input, one byte for one byte, so positions in the text
// stay valid.
std::string Cp866ToCp1251(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    char32_t u = c < 0x80 ? c : kCp866High[c - 0x80];
    int b = detail::UnicodeToCp1251(u);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string Cp1251ToCp866(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Byte 0xA8 is U+0401 and becomes 0xF0; U+00AB has no entry in kCp866High and becomes '?'.
    int b = UnicodeToCp866(Cp1251CharToUnicode(static_cast<unsigned char>(ch)));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// Runs the same decoder as Utf8ToCp1251 and stops at the first broken sequence; empty text is
// valid.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = DecodeUtf8(text, i);
    if (c == 0xFFFD) {
      // A real U+FFFD is three bytes long; a broken sequence consumed one.
      if (i - start != 3) return false;
    }
  }
  return true;
}

char AnsiUpperChar(char c) { return static_cast<char>(Tables().upper[static_cast<unsigned char>(c)]); }
char AnsiLowerChar(char c) { return static_cast<char>(Tables().lower[static_cast<unsigned char>(c)]); }

std::string AnsiUpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AnsiUpperChar(c);
  return out;
}

std::string AnsiLowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AnsiLowerChar(c);
  return out;
}

// Changes 'a' to 'z' only; Cyrillic bytes pass through untouched, unlike in AnsiUpperCase.
std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// The first differing weight decides; if one text is a prefix of the other, the shorter sorts
// first. A result of 0 therefore also means equal lengths.
int ComparePrimary(std::string_view a, std::string_view b) {
  const auto& t = Tables();
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int wa = t.weight[static_cast<unsigned char>(a[i])];
    int wb = t.weight[static_cast<unsigned char>(b[i])];
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

int AnsiCompareText(std::string_view a, std::string_view b) { return ComparePrimary(a, b); }

int AnsiCompareStr(std::string_view a, std::string_view b) {
  int r = ComparePrimary(a, b);
  if (r != 0) return r;
  // Same letters: the first difference of case decides, lower case first.
  const auto& t = Tables();
  // Indexing b up to the size of a is in range because the primary comparison found equal lengths.
  // Case counts only after all letters matched: "aB" sorts before "Ab", as position 0 decides.
  for (std::size_t i = 0; i < a.size(); ++i) {
    int ua = t.isUpper[static_cast<unsigned char>(a[i])];
    int ub = t.isUpper[static_cast<unsigned char>(b[i])];
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  // Equal weights and equal case flags leave only identical bytes, so this gives 0.
  return CompareStr(a, b);
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

bool AnsiSameStr(std::string_view a, std::string_view b) { return a == b; }

// Orders by unsigned byte value, so bytes from 0x80 up sort after ASCII. The result may be any
// byte difference, not just -1, 0 or 1; callers should use its sign.
int CompareStr(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  return Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
}

int CompareText(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(a[i]);
    int cb = static_cast<unsigned char>(b[i]);
    // Folding goes to upper case, which matters for the symbols between the two letter ranges: '_'
    // (95) sorts after 'a', compared as 65.
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca - cb;
  }
  return Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
}

bool SameText(std::string_view a, std::string_view b) {
  // The length test comes first as a cheap way out; texts of different length could not compare
  // equal anyway.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

}  // namespace zn
