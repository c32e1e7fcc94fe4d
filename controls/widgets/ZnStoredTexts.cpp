// The stored text lists of the combo boxes.
#include "controls/widgets/ZnStoredTexts.h"

#include <algorithm>

#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"

namespace zn {

std::vector<std::string> ReadTextBlock(PCell block) {
  std::vector<std::string> texts;
  if (block == nullptr) return texts;
  auto maker = TObjMaker::CreateOn(block, false);
  // The count is that of the block's own NODE, so it is bounded by the block's bytes.
  const int32_t count = maker->ChildCount(0);
  // A negative count cast to size_t would ask for a huge reserve; the loop below then runs no time
  // at all.
  texts.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t k = 1; k <= count; ++k) texts.push_back(CellToStr(maker->GetCell(k)));
  return texts;
}

PCell MakeTextBlock(const std::vector<std::string>& texts) {
  auto maker = TObjMaker::CreateNew();
  // Child numbers start at 1, as ReadTextBlock expects: texts[0] becomes child 1.
  for (size_t k = 0; k < texts.size(); ++k) maker->WriteCell(static_cast<int32_t>(k + 1), StrToCell(texts[k]));
  return maker->ExtractObj(true);
}

std::vector<std::string> SplitNameLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise add an empty line. "a\r\nb\n\nc"
    // gives "a", "b", "" and "c".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A text that ends with a line end adds no empty last name, so the output of JoinNameLines
  // splits back into the same count of names if none contains a line break.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinNameLines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\r\n";
  return text;
}

}  // namespace zn
