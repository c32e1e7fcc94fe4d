// Free-standing helpers that every layer calls: splitting, joining, escaping and
// shortening of texts, GUID forms, colour arithmetic, small byte, bit and range tests,
// and a few queries of the operating system and the user interface.
//
// Texts are CP1251 and positions count from 1. Colours are 32-bit values with red in the
// lowest byte, then green, then blue; the top byte is ignored. None of these routines
// keeps state, except the user-interface hooks below, which the window layer installs
// once at start-up; until then they give neutral answers (no cursor movement, no keys,
// an empty screen and clipboard).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Guid.h"
#include "foundation/platform/Types.h"

namespace zn {

class TStringList;

// A set of 8-bit characters.
class TCharSet {
 public:
  TCharSet() = default;
  // The characters of the text.
  TCharSet(std::string_view chars);
  TCharSet(const char* chars) : TCharSet(std::string_view(chars)) {}
  // Every code from lo to hi inclusive.
  static TCharSet Range(unsigned char lo, unsigned char hi);
  TCharSet& Add(char c) {
    bits_.set(static_cast<unsigned char>(c));
    return *this;
  }
  TCharSet operator+(const TCharSet& other) const;
  bool Contains(char c) const { return bits_.test(static_cast<unsigned char>(c)); }
  bool Empty() const { return bits_.none(); }

 private:
  std::bitset<256> bits_;
};

// ---------------------------------------------------------------------------
// Texts

// text empty: text = item; otherwise text + separator + item.
void AppendWithSeparator(std::string& text, std::string_view item, std::string_view separator);
std::string JoinStrings(std::span<const std::string> items, std::string_view separator,
                        bool skipEmpty);
std::string JoinStrings(const TStringList& items, std::string_view separator, bool skipEmpty);
// Adds every piece between occurrences of the separator (case-sensitive), the last one
// included even when empty; an empty text gives one empty piece.
void SplitText(std::string_view text, TStringList& list, std::string_view separator);

// Walks the pieces of a text split at one delimiter character: a delimiter at the very
// first position is skipped, empty pieces between delimiters are returned, the last piece
// only when it is not empty.
struct TEnumSubStrRec {
  std::string Text;
  char Delimiter = ',';
  int32_t Position = 1;
  std::string Current;
};
void InitEnumSubStr(TEnumSubStrRec& rec, std::string_view text, char delimiter);
bool NextSubStr(TEnumSubStrRec& rec);

// The token from the position up to the delimiter or the end; the position moves past
// the delimiter. Restart sets the position to 1 first. False (and an empty token) when
// the position already lies behind the text.
bool NextToken(std::string_view text, int32_t& position, bool restart, std::string& token,
               char delimiter);

// First element equal to the text (case-sensitive); -1 / false when none.
int32_t IndexOfText(std::string_view text, std::span<const std::string> items);
int32_t IndexOfText(std::string_view text, std::initializer_list<std::string_view> items);
bool TextInArray(std::string_view text, std::span<const std::string> items);
bool TextInArray(std::string_view text, std::initializer_list<std::string_view> items);

// True when the word occurs in the text at the position; ignoring case compares ASCII
// upper-case forms. A word running past the end of the text does not match.
bool MatchAt(std::string_view text, std::string_view word, int32_t position, bool caseSensitive);
// Scanning from the position (1 when not given), the first place where one of the words
// matches (words tried in order at each place): sets the position and the length and
// answers the word's index; -1 when none (position and length untouched).
int32_t FindWords(std::string_view text, std::span<const std::string> words, bool caseSensitive,
                  int32_t* length = nullptr, int32_t* position = nullptr);

// The text before (or after) the first (or, with last, the last) occurrence of the
// delimiter; empty when the delimiter is missing or nothing lies on that side.
void TextBeforeAfter(std::string_view text, std::string_view delimiter, bool after,
                     std::string& result, bool last = false);
// TextBeforeAfter as a value: empty unless both texts are non-empty and the delimiter
// occurs in the text.
std::string DelimCopy(std::string_view text, std::string_view delimiter, bool after, bool last);

std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText);
std::string ReplaceHashMark(std::string_view text, std::string_view value);

// Each character of the set, and the escape character itself, becomes the escape
// character followed by two lower-case hexadecimal digits of its code.
std::string EscapeChars(std::string_view text, const TCharSet& chars, char escapeChar);
// The reverse; an escape character not followed by two hexadecimal digits is replaced,
// with the (at most two) characters after it, by the escape character alone.
std::string UnescapeChars(std::string_view text, char escapeChar);
// The two above with the backslash, for the codes 0..31 and the double quote.
std::string EscapeText(std::string_view text);
std::string UnescapeText(std::string_view text);

// Shortens a text to the limit with the mark "...": mode 0 keeps the end, mode 1 the
// start and the end, mode 2 the start. Other modes give nothing for a longer text.
std::string EllipsisText(std::string_view text, int32_t limit, int32_t mode);

// The decimal digits right-aligned in the width, filled on the left; "!" in the whole
// width when they do not fit.
std::string IntToStrWidth(int64_t value, int32_t width, char fill);
std::string IntToStrZero(int64_t value, int32_t width);

// line = 1 + line feeds before the position; column = characters before it on its line,
// carriage returns not counted.
void TextPosToLineCol(std::string_view text, int32_t position, int32_t& column, int32_t& line);

// Between the ANSI (1251) and OEM (866) code pages; the length is kept.
std::string CharToOemText(std::string_view text);
std::string OemToCharText(std::string_view text);

// A file mask as a case-insensitive expression anchored at the start: Latin letters
// and digits kept, "*" as ".*", every other character escaped.
std::string MaskToRegExpr(std::string_view mask);
bool RegExprMatch(std::string_view text, std::string_view expression);
// The text of a sub-match after a successful match, else empty.
std::string RegExprGroup(std::string_view text, std::string_view expression, int32_t index);

std::string GetCRLF();

// Lower-cased and trimmed: "true", "yes", "y", "1" / "false", "no", "n", "0"; anything
// else raises EZnException "константа не распознана".
bool StrToBoolConst(std::string_view text);
bool IntInArray(int32_t value, std::span<const int32_t> values);
bool IntInArray(int32_t value, std::initializer_list<int32_t> values);
void SwapPointers(void*& a, void*& b);
std::string StrReplaceAll(std::string_view text, std::string_view oldText,
                          std::string_view newText);
// Letter case ignored by the CP1251 tables.
std::string StrReplaceAllNoCase(std::string_view text, std::string_view oldText,
                                std::string_view newText);
std::string StrRepeat(std::string_view text, int32_t count);
// 1-based position of sub in text at or after offset; 0 when none, when either text is
// empty, when offset < 1 or fewer than length(sub) characters remain.
int32_t StrPosFrom(std::string_view sub, std::string_view text, int32_t offset);

// ---------------------------------------------------------------------------
// GUIDs

TGUID NewGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GUIDToString(const TGUID& guid);
std::string NewGUIDString();
// The 16 bytes in stored order (numeric fields least significant byte first) as 32
// upper-case hexadecimal digits.
std::string GUIDToHex(const TGUID& guid);
std::string NewGUIDHex();
// Hexadecimal digit pairs (either case) into the 16 bytes in stored order, up to the
// first pair that is not hexadecimal; the bytes not converted are 0. Answers how many
// bytes were converted.
int32_t HexToGUID(std::string_view hex, TGUID& guid);
bool SameGUID(const TGUID& a, const TGUID& b);
bool IsNullGUID(const TGUID& guid);
void ClearGUID(TGUID& guid);

// ---------------------------------------------------------------------------
// Numbers, bytes and bits

int32_t GCD(int32_t a, int32_t b);
int32_t LCM(int32_t a, int32_t b);
uint8_t ClampByte(int32_t value);
// At the first differing byte, byte of a - byte of b; else 1 / -1 / 0 by the lengths.
int32_t CompareBytes(const void* a, int32_t lengthA, const void* b, int32_t lengthB);
bool AllBytesEqual(const void* buffer, int32_t length, uint8_t value);
// XOR each byte into the low byte, then rotate left by one; 0 becomes 1.
uint32_t BufferChecksum(const void* buffer, int32_t length);
bool HasFlags(uint32_t value, uint32_t mask);
void SetFlags(uint32_t* variable, uint32_t mask, bool set);
bool IsValidNumber(int32_t number, int32_t count);  // 1..count
bool IsValidIndex(int32_t index, int32_t high);     // 0..high
bool IsNonNegative(int64_t value);
int32_t SwapOneTwo(int32_t value);
// Milliseconds from tick a to tick b of a 32-bit millisecond counter that wraps.
uint32_t TickDiff(uint32_t a, uint32_t b);
// The milliseconds from one reading of GetTickCount to a later one, across the wrap.
inline uint32_t TicksElapsed(uint32_t startTick, uint32_t endTick) {
  return TickDiff(startTick, endTick);
}
// Diagnostic builds do not exist in this system: always false.
bool IsSpecialBuild();
// Places for a debugger to stop; they do nothing.
void BreakPoint1();
void BreakPoint2();
void BreakPoint5();

// ---------------------------------------------------------------------------
// Colours

uint32_t ShiftColor(uint32_t color, int32_t delta);
// weight 0..256 for b.
uint32_t BlendColors(uint32_t a, uint32_t b, int32_t weight);
uint8_t ColorToGray(uint32_t color);
void HLSToRGB(uint8_t hue, uint8_t lightness, uint8_t saturation, uint8_t& red, uint8_t& green,
              uint8_t& blue);
void MakeRGBBytes(uint8_t* bytes, uint8_t red, uint8_t green, uint8_t blue);
uint32_t ColorToRGB(uint32_t color);

// ---------------------------------------------------------------------------
// Operating system and user interface

// Handles of the window layer: a window (a 32-bit id of the layer, 0 for none) and a
// drawing surface.
using TWindowHandle = uint32_t;
using TCanvasHandle = void*;

// What the window layer provides. Unset members give the neutral answers.
struct TUiHooks {
  std::function<bool(TPoint& position)> GetCursorPos;
  // Bit 0 Shift, bit 1 Alt, bit 2 Ctrl.
  std::function<uint8_t()> GetShiftState;
  std::function<void(TWindowHandle window, char c)> PostChar;
  std::function<TRect(bool workArea)> GetScreenRect;
  std::function<void(TCanvasHandle canvas, const TRect& rect)> SetClipRect;
  std::function<void(TCanvasHandle canvas)> ClearClipRect;
  // Puts the text and the 4-byte locale entry on the clipboard in one session, closing
  // the clipboard also when it fails.
  std::function<void(std::string_view text, uint32_t localeId)> SetClipboardText;
  std::function<std::string()> GetClipboardText;
  // The modal message box; while unset the text goes to the log channel "ShowMessage".
  std::function<void(std::string_view text)> ShowMessage;
};
void InstallUiHooks(const TUiHooks& hooks);

// The cursor position; when it cannot be read, the last position obtained.
TPoint GetMousePos();
uint8_t GetCurrentShiftState();
void PostTextAsChars(TWindowHandle window, std::string_view text);
TRect GetScreenRect(bool workArea);
void SetClipRect(TCanvasHandle canvas, const TRect& rect);
void ClearClipRect(TCanvasHandle canvas);
void SetClipboardText(std::string_view text);
std::string GetClipboardText();
// Shows the text to the user and waits for the acknowledgement (see TUiHooks).
void ShowMessage(std::string_view text);

// The logged-on user (at most 99 characters).
std::string GetCurrentUserName();
// "Win32: " and the system's text for the last error code; empty when it is 0.
std::string LastErrorText();
bool IsWinNT();
int32_t WindowsMajorVersion();
// 0 normal, 1 above normal, 2 high, 3 real time, -2 idle, -1 below normal; another
// level raises "Неверный приоритет", a refusal of the system EOSError.
void SetProcessPriority(int32_t level);
std::string GetWallpaperFile();

// A method reference: its code and its object.
struct TMethod {
  const void* Code = nullptr;
  const void* Data = nullptr;
};
bool SameMethod(const TMethod& a, const TMethod& b);

}  // namespace zn
