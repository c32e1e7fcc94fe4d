// Writes the seeds of the control blocks target into <folder>/control_blocks/: the stored
// blocks of an image container (image, style and border), of a text container (text,
// style, borders and font), of an action (caption, hint, image name, shortcut and its
// data node), of the desktop painter (colours and picture), a combo box's history, of
// the second grid (lines, header, fixed columns, row height) and of one of its columns
// (caption and icon). Run once by hand (zn_fuzz_control_seeds fuzz/corpus) when the blocks gain
// something new; the files it writes are the committed seeds.
#include <cstdio>
#include <memory>
#include <string>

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
#include "foundation/Foundation.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"

using namespace zn;

namespace {

std::string gFolder;

// The whole packed block, as the target reads it.
void WriteBlock(const std::string& name, PCell block) {
  TCellPtr owned(block);
  if (block == nullptr) return;
  WriteFileAtomic(gFolder + "/" + name, block, static_cast<std::size_t>(CellGetSize(block)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  InitializeFoundation();
  RegisterImageManager();
  RegisterTextContainer();
  gFolder = std::string(argv[1]) + "/control_blocks";
  if (!ForceDirectories(gFolder)) {
    std::fprintf(stderr, "cannot create %s\n", gFolder.c_str());
    return 1;
  }

  TZnImageContainer image;
  image.SetImageName("res>ctl_checkbox#1");
  image.SetStyle(9);
  image.SetBorder(2);
  image.SetModifyFlags(7);
  WriteBlock("image_container", image.SaveToCell());

  TZnTextContainer text;
  text.SetText("ab\r\ncd");
  text.SetTextStyle(tsWordWrap | tsHorizAlignCenter);
  text.SetBorders(TRect{1, 2, 3, 4});
  auto* font = new TZnFont();
  font->SetName("Arial");
  font->SetSize(12);
  font->SetStyle(fsBold);
  text.FontOwned = true;
  text.SetFont(font);
  text.SetModifyFlags(15);
  WriteBlock("text_container", text.SaveToCell());

  TZnAction* action = TZnAction::CreateShortCut(nullptr, "caption", "res>help", scCtrl | 'F', nullptr);
  WriteBlock("action", action->SaveToBlock());
  delete action;

  TDesktopPainterImage painter;
  painter.SetColor1(0x102030);
  painter.SetColor2(0x405060);
  painter.SetImage(TZnImage::CreateByName("res>ctl_checkbox#1", kDefaultImageStore));
  WriteBlock("desktop_painter", painter.SaveToBlock());

  WriteBlock("stored_texts", MakeTextBlock({"find", "Поиск"_cp, ""}));

  InitializeWindowLayer(std::make_unique<THeadlessBackend>());
  InitializeControls();
  {
    ZnGridCtrl::TZnCellGrid grid;
    grid.SetColumnCount(1);
    grid.SetDrawLines(false);
    grid.SetHeaderHeight(24);
    grid.SetFixedColumnCount(0);
    grid.SetRowHeight(18);
    auto block = TObjMaker::CreateNew();
    grid.SaveProps(*block);
    WriteBlock("grid", block->ExtractObj(true));
    ZnGridCtrl::TGridColumn& column = *grid.Column(0);
    column.Caption().SetText("Name");
    column.Caption().SetModifyFlags(kTextModified);
    column.LeftIcons().GetIcon(0).SetImageName("res>ctl_checkbox#1");
    column.LeftIcons().GetIcon(0).SetModifyFlags(1);
    auto columnBlock = TObjMaker::CreateNew();
    column.SaveProps(*columnBlock);
    WriteBlock("grid_column", columnBlock->ExtractObj(true));
  }
  FinalizeControls();
  FinalizeWindowLayer();

  UnregisterTextContainer();
  UnregisterImageManager();
  return 0;
}
