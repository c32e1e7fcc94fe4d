// The stored forms of the combo boxes' text lists, apart from the controls so that a
// reader of stored bytes can use them alone.
//
// A history block: a value block whose children 1 to n are STR cells, one text each, in
// list order. A name list: one text, each name on a line ended by CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"

namespace zn {

// The texts of the children 1 to n; a child that is no STR cell raises the cell error
// ("Ячейка не является строкой"), an empty child gives the empty text.
std::vector<std::string> ReadTextBlock(PCell block);
// A new block of the texts as STR children 1 to n (an empty block for none).
PCell MakeTextBlock(const std::vector<std::string>& texts);
// The lines of a text: CR LF, CR or LF end a line; the last line may have no end.
std::vector<std::string> SplitNameLines(std::string_view text);
// Each name followed by CR LF.
std::string JoinNameLines(const std::vector<std::string>& names);

}  // namespace zn
