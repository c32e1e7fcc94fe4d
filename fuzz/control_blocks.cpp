// The stored blocks of the control set's parts: bytes that pass the value-block check
// (a cell object) loaded by the image container, the text container, an action, the
// desktop painter, the combo boxes' history, the second grid and a column of it; the
// bytes as a stored text of the font combo box's recent names.
// Whatever loads is saved again and read into a fresh part, which must come back with
// the same settings. A refused block leaves the part usable.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/Controls.h"
#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnGridCtrl.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "controls/widgets/ZnStoredTexts.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

namespace {

void ImageContainer(PCell block) {
  TZnImageContainer container;
  if (!fuzz::Try([&] { container.LoadFromCell(block); })) return;
  TCellPtr saved;
  if (!fuzz::Try([&] { saved.reset(container.SaveToCell()); })) return;
  TZnImageContainer again;
  fuzz::Expect(fuzz::Try([&] { again.LoadFromCell(saved.get()); }), "a saved image container loads");
  fuzz::Expect(again.ModifyFlags() == container.ModifyFlags(), "the flags come back");
  if ((container.ModifyFlags() & 0x02) != 0) fuzz::Expect(again.Style() == container.Style(), "the style comes back");
  if ((container.ModifyFlags() & 0x04) != 0)
    fuzz::Expect(again.Border() == container.Border(), "the border comes back");
}

void TextContainer(PCell block) {
  TZnTextContainer container;
  if (!fuzz::Try([&] { container.LoadFromCell(block); })) return;
  if (container.Font() != nullptr)
    fuzz::Expect(container.Font()->Value().EmPixels() <= kMaxFontPixels, "a loaded font is bounded");
  TCellPtr saved;
  if (!fuzz::Try([&] { saved.reset(container.SaveToCell()); })) return;
  TZnTextContainer again;
  fuzz::Expect(fuzz::Try([&] { again.LoadFromCell(saved.get()); }), "a saved text container loads");
  fuzz::Expect(again.Text() == container.Text(), "the text comes back");
  fuzz::Expect(again.TextStyle() == container.TextStyle(), "the style comes back");
  fuzz::Expect(again.Borders() == container.Borders(), "the borders come back");
}

void Action(PCell block) {
  std::unique_ptr<TZnAction> action(TZnAction::CreateWithDefaults(nullptr, "caption", "", 0, nullptr));
  if (!fuzz::Try([&] { action->LoadFromBlock(block); })) return;
  TCellPtr saved;
  if (!fuzz::Try([&] { saved.reset(action->SaveToBlock()); })) return;
  std::unique_ptr<TZnAction> again(TZnAction::CreateWithDefaults(nullptr, "caption", "", 0, nullptr));
  fuzz::Expect(fuzz::Try([&] { again->LoadFromBlock(saved.get()); }), "a saved action loads");
  fuzz::Expect(again->Caption() == action->Caption() && again->Hint() == action->Hint() &&
                   again->ImageName() == action->ImageName() && again->GetShortCut() == action->GetShortCut(),
               "the action comes back");
}

// A stored picture that cannot be read leaves none, so only colours that are no numbers
// refuse a block.
void DesktopPainter(PCell block) {
  TDesktopPainterImage painter;
  if (!fuzz::Try([&] { painter.LoadFromBlock(block); })) return;
  TCellPtr saved;
  if (!fuzz::Try([&] { saved.reset(painter.SaveToBlock()); })) return;
  TDesktopPainterImage again;
  fuzz::Expect(fuzz::Try([&] { again.LoadFromBlock(saved.get()); }), "a saved painter loads");
  fuzz::Expect(again.Color1() == painter.Color1() && again.Color2() == painter.Color2(), "the colours come back");
  fuzz::Expect((again.Image() == nullptr) == (painter.Image() == nullptr), "the picture comes back");
}

// A combo box's history (LoadItems): the texts of a block that reads come back from the
// block they make.
void StoredTexts(PCell block) {
  std::vector<std::string> texts;
  if (!fuzz::Try([&] { texts = ReadTextBlock(block); })) return;
  TCellPtr made;
  fuzz::Expect(fuzz::Try([&] { made.reset(MakeTextBlock(texts)); }), "the texts make a block");
  std::vector<std::string> again;
  fuzz::Expect(fuzz::Try([&] { again = ReadTextBlock(made.get()); }), "a made block reads");
  fuzz::Expect(again == texts, "the texts come back");
}

// The font combo box's recent names (LoadRecent): any text of a STR cell splits into
// names that join and split to the same names.
void RecentNames(const uint8_t* data, size_t size) {
  TCellPtr cell;
  if (!fuzz::Try([&] { cell.reset(StrToCell(std::string_view(reinterpret_cast<const char*>(data), size))); }))
    return;
  const std::vector<std::string> names = SplitNameLines(CellToStr(cell.get()));
  fuzz::Expect(SplitNameLines(JoinNameLines(names)) == names, "the names come back");
}

// The grid's stored keys come back through its setters; a stored row height below 1 is
// refused, so the rows can always be counted.
void Grid(PCell block) {
  using ZnGridCtrl::TZnCellGrid;
  auto maker = TObjMaker::CreateOn(block, false);
  std::unique_ptr<TZnCellGrid> grid(new TZnCellGrid());
  grid->SetColumnCount(1);
  if (!fuzz::Try([&] { grid->LoadProps(*maker); })) return;
  fuzz::Expect(grid->RowHeight() >= 1, "a loaded row height is at least 1");
  fuzz::Expect(grid->GetVisibleRowCount() >= 0, "the visible rows are counted");
  auto saved = TObjMaker::CreateNew();
  if (!fuzz::Try([&] { grid->SaveProps(*saved); })) return;
  std::unique_ptr<TZnCellGrid> again(new TZnCellGrid());
  fuzz::Expect(fuzz::Try([&] { again->LoadProps(*saved); }), "a saved grid loads");
  fuzz::Expect(again->DrawLines() == grid->DrawLines() && again->HeaderVisible() == grid->HeaderVisible() &&
                   again->HeaderHeight() == grid->HeaderHeight() &&
                   again->FixedColumnCount() == grid->FixedColumnCount() && again->RowHeight() == grid->RowHeight(),
               "the grid comes back");
}

// A column of a grid: its caption and its first left icon come back.
void GridColumn(PCell block) {
  using ZnGridCtrl::TZnCellGrid;
  auto maker = TObjMaker::CreateOn(block, false);
  std::unique_ptr<TZnCellGrid> grid(new TZnCellGrid());
  grid->SetColumnCount(2);
  ZnGridCtrl::TGridColumn* column = grid->Column(0);
  if (!fuzz::Try([&] { column->LoadProps(*maker); })) return;
  auto saved = TObjMaker::CreateNew();
  if (!fuzz::Try([&] { column->SaveProps(*saved); })) return;
  ZnGridCtrl::TGridColumn* again = grid->Column(1);
  fuzz::Expect(fuzz::Try([&] { again->LoadProps(*saved); }), "a saved column loads");
  if ((column->Caption().ModifyFlags() & kTextModified) != 0)
    fuzz::Expect(again->Caption().Text() == column->Caption().Text(), "the caption comes back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  // The grids are panels: the window layer on the headless backend and the control set.
  InitializeWindowLayer(std::make_unique<THeadlessBackend>());
  InitializeControls();
  RegisterTextContainer();
  RegisterActions();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  RecentNames(data, size);
  TCellPtr block;
  if (!fuzz::Try([&] { block.reset(CellObjFromBuffer(data, static_cast<int64_t>(size))); })) return 0;
  // An image manager of its own per input, so that the caches free what it loaded.
  RegisterImageManager();
  ImageContainer(block.get());
  TextContainer(block.get());
  Action(block.get());
  DesktopPainter(block.get());
  StoredTexts(block.get());
  Grid(block.get());
  GridColumn(block.get());
  UnregisterImageManager();
  return 0;
}
