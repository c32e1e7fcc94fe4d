// Shortcuts read back from their text, the inverse of ShortCutToText (Actions.h), for the
// fields in which a designer types a shortcut.
#pragma once

#include <string_view>

#include "controls/platform/Actions.h"

namespace zn {

// The shortcut of a text such as "Ctrl+Alt+C" (the modifiers in any order, letters in any
// case); 0 for an empty text and for one that names no key.
TShortCut TextToShortCut(std::string_view text);

}  // namespace zn
