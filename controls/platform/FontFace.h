// The faces the canvas draws text with: one per family, em and weight, made at first use
// and kept while the program runs. Not for use outside the canvas.
//
// Each face holds its advance for every CP1251 byte, in whole pixels: the extent of a
// string is the sum of the advances of its bytes, and a drawn line puts each glyph at
// exactly that position, so that measuring and drawing never disagree. Bytes below 0x20
// have no glyph and no advance.
#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <string_view>

#include "controls/platform/Canvas.h"

namespace zn {

struct TFontFace {
  PangoFontDescription* Description = nullptr;
  int32_t Em = 0;
  int32_t Advances[256] = {};
  TTextMetric Metric;
  // Lines of fsUnderline and fsStrikeOut: top row from the top of the cell, and height.
  int32_t UnderlineTop = 0;
  int32_t UnderlineHeight = 1;
  int32_t StrikeTop = 0;
  int32_t StrikeHeight = 1;
  // A face of the symbol font "Wingdings": its character codes stand for other glyphs.
  bool Symbols = false;
};

const TFontFace& FontFaceOf(const TFont& font);

// A one-line layout of the CP1251 text in the face (the caller unrefs it), its glyphs at
// the face's advances; the line starts at x 0, the baseline at y 0.
PangoLayout* NewLineLayout(const TFontFace& face, std::string_view text);

}  // namespace zn
