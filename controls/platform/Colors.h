// Colours of the window layer.
//
// A colour is 0x00BBGGRR: red in the low byte. A colour whose high byte is 0xFF names a
// system colour: its low byte is the index into the system colour table (COLOR_WINDOW,
// COLOR_BTNFACE, ...), resolved when something is drawn with it. Any other high byte is
// ignored (the low 24 bits are the colour), as the foundation's ColorToRGB does.
//
// Pixels are stored as four bytes blue, green, red, alpha; PixelOf packs a resolved
// colour into the opaque 32-bit word of that layout on a little-endian machine.
#pragma once

#include <cstdint>

namespace zn {

using TColor = uint32_t;

// The high byte that marks a system colour.
inline constexpr TColor kSystemColorFlag = 0xFF000000;

// System colour indexes.
inline constexpr int32_t COLOR_SCROLLBAR = 0;
inline constexpr int32_t COLOR_BACKGROUND = 1;
inline constexpr int32_t COLOR_ACTIVECAPTION = 2;
inline constexpr int32_t COLOR_INACTIVECAPTION = 3;
inline constexpr int32_t COLOR_MENU = 4;
inline constexpr int32_t COLOR_WINDOW = 5;
inline constexpr int32_t COLOR_WINDOWFRAME = 6;
inline constexpr int32_t COLOR_MENUTEXT = 7;
inline constexpr int32_t COLOR_WINDOWTEXT = 8;
inline constexpr int32_t COLOR_CAPTIONTEXT = 9;
inline constexpr int32_t COLOR_ACTIVEBORDER = 10;
inline constexpr int32_t COLOR_INACTIVEBORDER = 11;
inline constexpr int32_t COLOR_APPWORKSPACE = 12;
inline constexpr int32_t COLOR_HIGHLIGHT = 13;
inline constexpr int32_t COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int32_t COLOR_BTNFACE = 15;
inline constexpr int32_t COLOR_BTNSHADOW = 16;
inline constexpr int32_t COLOR_GRAYTEXT = 17;
inline constexpr int32_t COLOR_BTNTEXT = 18;
inline constexpr int32_t COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int32_t COLOR_BTNHIGHLIGHT = 20;
inline constexpr int32_t COLOR_3DDKSHADOW = 21;
inline constexpr int32_t COLOR_3DLIGHT = 22;
inline constexpr int32_t COLOR_INFOTEXT = 23;
inline constexpr int32_t COLOR_INFOBK = 24;
inline constexpr int32_t COLOR_HOTLIGHT = 26;
inline constexpr int32_t COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr int32_t COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr int32_t COLOR_MENUHILIGHT = 29;
inline constexpr int32_t COLOR_MENUBAR = 30;
// The number of entries of the table; an index at or above it reads as black.
inline constexpr int32_t kSystemColorCount = 31;

// The colour that names a system colour (clBtnFace = SystemColor(COLOR_BTNFACE)).
constexpr TColor SystemColor(int32_t index) {
  return kSystemColorFlag | static_cast<TColor>(index & 0xFF);
}

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
inline constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
inline constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
inline constexpr TColor clHighlight = SystemColor(COLOR_HIGHLIGHT);
inline constexpr TColor clHighlightText = SystemColor(COLOR_HIGHLIGHTTEXT);
inline constexpr TColor clGrayText = SystemColor(COLOR_GRAYTEXT);
inline constexpr TColor clInfoBk = SystemColor(COLOR_INFOBK);

// The colour of a system colour index (0x00BBGGRR); black outside the table. The table
// is fixed: the layer shows the same colours on every machine, so that pixels compare.
TColor GetSysColor(int32_t index);

// The 0x00BBGGRR value a colour draws with: a system colour looked up, any other colour
// its low 24 bits.
TColor ResolveColor(TColor color);

// The opaque pixel word (bytes blue, green, red, 0xFF in memory) of a colour, resolved.
uint32_t PixelOf(TColor color);
// The colour (0x00BBGGRR) of a pixel word; the alpha byte is dropped.
TColor ColorOfPixel(uint32_t pixel);

}  // namespace zn
