// Text encoding layer.
//
// Inside the system every text is 8-bit in the Windows Cyrillic code page (CP1251): one
// character is one byte, positions and lengths count bytes. The source code is UTF-8, so
// Russian literals are converted at compile time by the `_cp` literal:
//
//     RaiseError("Размер ячейки >8Mb"_cp);
//
// gives a const std::string& of CP1251 bytes. A character that CP1251 cannot hold stops
// the compilation.
//
// Conversion to UTF-8 happens only where text leaves for the operating system or a
// person (file names, terminal, log files, libraries that speak UTF-8). The tables map
// all 256 bytes; 0x98, which the code page leaves undefined, maps to U+0098 so that the
// round trip CP1251 -> UTF-8 -> CP1251 is exact for every byte. Characters with no
// CP1251 (or CP866) form become '?'.
//
// Case mapping and locale-aware comparison follow CP1251 tables (Latin and Cyrillic,
// Ё/ё and the other Cyrillic letters of the code page included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zn {

namespace detail {

// CP1251 bytes 0x80..0xFF as Unicode code points.
inline constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// The CP1251 byte of a code point; -1 when the code page has none.
constexpr int UnicodeToCp1251(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(c - 0x0410 + 0xC0);
  for (int i = 0; i < 128; ++i)
    if (kCp1251High[i] == c) return 0x80 + i;
  return -1;
}

template <std::size_t N>
struct Utf8Literal {
  char text[N]{};
  consteval Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <std::size_t N>
struct Cp1251Bytes {
  char data[N]{};
  std::size_t length = 0;
};

template <std::size_t N>
consteval Cp1251Bytes<N> ConvertLiteral(const Utf8Literal<N>& in) {
  Cp1251Bytes<N> out;
  std::size_t i = 0;
  const std::size_t n = N - 1;  // the literal's terminating zero is not text
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(in.text[i]);
    char32_t c = 0;
    int extra = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      throw "invalid UTF-8 in a _cp literal";
    }
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= n) throw "truncated UTF-8 in a _cp literal";
      unsigned char cb = static_cast<unsigned char>(in.text[i]);
      if ((cb & 0xC0) != 0x80) throw "invalid UTF-8 in a _cp literal";
      c = (c << 6) | (cb & 0x3F);
    }
    int w = UnicodeToCp1251(c);
    if (w < 0) throw "character without a CP1251 form in a _cp literal";
    out.data[out.length++] = static_cast<char>(w);
  }
  out.data[out.length] = 0;
  return out;
}

template <Utf8Literal S>
struct Cp1251Storage {
  static constexpr auto value = ConvertLiteral(S);
};

}  // namespace detail

// "текст"_cp: the CP1251 bytes of a UTF-8 source literal. The bytes are made at compile
// time; the string object holding them is built once, at first use.
template <detail::Utf8Literal S>
const std::string& operator""_cp() {
  static const std::string text(detail::Cp1251Storage<S>::value.data,
                                detail::Cp1251Storage<S>::value.length);
  return text;
}

// Conversions between the system's CP1251 text and the outside world.
std::string Cp1251ToUtf8(std::string_view text);
// Cp1251ToUtf8 appended to out.
void AppendCp1251ToUtf8(std::string& out, std::string_view text);
std::string Utf8ToCp1251(std::string_view text);
std::string Cp866ToCp1251(std::string_view text);
std::string Cp1251ToCp866(std::string_view text);
// True when the bytes are valid UTF-8 (ASCII included).
bool IsValidUtf8(std::string_view text);
// The Unicode code point of one CP1251 byte.
char32_t Cp1251CharToUnicode(unsigned char c);

// Case mapping by the CP1251 tables.
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
// ASCII-only case mapping (bytes above 127 stay).
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Locale-aware comparison in Russian alphabetical order (Latin, then Cyrillic with Ё
// right after Е). Result negative, zero or positive.
int AnsiCompareStr(std::string_view a, std::string_view b);   // case decides only a tie
int AnsiCompareText(std::string_view a, std::string_view b);  // case-insensitive
bool AnsiSameText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
// Ordinal comparisons: CompareStr by unsigned bytes, CompareText with ASCII letters folded.
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

}  // namespace zn
