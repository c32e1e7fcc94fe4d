// Fonts of the window layer: which file a font name draws with, and the font list.
//
// A name is resolved by fontconfig. The names the control set uses by habit are sent to
// the DejaVu families of fonts-dejavu-core first, so that text measures alike on every
// machine with that package: "Tahoma", "MS Sans Serif", "Arial" and "Small Fonts" draw
// with DejaVu Sans, "Courier New" with DejaVu Sans Mono, "Time New Roman" (so spelt where
// the system names it) with DejaVu Serif; bold takes the Bold file. Any other name is
// what fontconfig answers for it. A missing font never stops the program: fontconfig's
// nearest match is drawn with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zn {

// The family (UTF-8) the layer asks fontconfig for when a font has this name (CP1251).
std::string FontFamilyFor(std::string_view name);
// The file fontconfig draws the font with (UTF-8 path); empty when fontconfig has none.
std::string ResolveFontFile(std::string_view name, bool bold);

// The installed font families, sorted, CP1251 (a family without a CP1251 form is left
// out); read from fontconfig at first use.
const std::vector<std::string>& ScreenFonts();
// Replaces the list (tests); an empty list reads fontconfig again at the next use.
void SetScreenFonts(std::vector<std::string> fonts);

}  // namespace zn
