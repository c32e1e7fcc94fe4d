#include "controls/platform/Fonts.h"

namespace zn {

std::string FontFamilyFor(std::string_view name) { return std::string(name); }
std::string ResolveFontFile(std::string_view, bool) { return {}; }

namespace {
std::vector<std::string> gScreenFonts;
}

const std::vector<std::string>& ScreenFonts() { return gScreenFonts; }
void SetScreenFonts(std::vector<std::string> fonts) { gScreenFonts = std::move(fonts); }

}  // namespace zn
