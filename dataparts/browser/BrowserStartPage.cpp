/*
 * Lays out link tiles in a grid and turns clicks on them into navigation. Each tile keeps its
 * address in the hint of its button, so the click handlers need no table of tiles: they read the
 * hint of the sender and pass it to OpenLink or ShowLinkMenu.
 */
#include "dataparts/browser/BrowserStartPage.h"

#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constexpr TColor kWhite = 0xFFFFFF;
// Used for both the width and the height of a tile's button.
constexpr int32_t kTileSize = 80;
constexpr TTextStyle kTileCaptionStyle = 18;

}  // namespace

TControl* TBrowserStartPage::CreatePage(std::string_view, TWinControl* parent) {
  auto* page = new TZnPanel(this);
  page->SetColor(kWhite);
  page->SetSkinType(1);
  page->SetFrame(fsSunken);
  page->SetFrameWidth(1);
  page->SetOptions(page->Options() | opFullRepaint);
  page->SetParent(parent);
  TZnLayout* grid = TZnLayout::CreateFor(page, false, lkGrid);
  TBuilderTarget target(*grid);
  AddLinkTile("ds", "Данные"_cp, "data:1");
  AddLinkTile("colors", "Схемы объектной модели"_cp, "omscheme:");
  AddLinkTile("classes", "Классы"_cp, "start:");
  AddLinkTile("accessuser:::::password", "Права доступа"_cp, "omaccess:");
  return page;
}

std::string TBrowserStartPage::GetCaption() { return "Стартовая страница"_cp; }

TZnButton* TBrowserStartPage::AddLinkTile(std::string_view imageName, std::string_view caption,
                                          std::string_view address) {
  // Saves the grid as the current layout while the button and its label go into a column of their
  // own. The matching PopLayout must run on the error path too, or the next tile would land inside
  // this column.
  PushLayout();
  NewSubLayout(lkColumn, 0, 0);
  TZnButton* button = nullptr;
  try {
    button = AddButton(0, "", imageName, nullptr, "", ckLeft);
    button->SetFlat(true);
    button->SetColor(kWhite);
    button->Image().SetBorder(5);
    button->SetLayoutSize(TSize{kTileSize, kTileSize});
    button->SetWidthMode(2);
    button->SetHeightMode(2);
    // The hint is also the link target, so changing its text changes where the tile leads.
    button->SetHint(address);
    button->SetShowHint(true);
    // The handler gets clicks of more than one mouse button; all but the left go to
    // LinkMouseClick, which drops everything except a plain right click.
    button->Properties().OnClick = [this](TObject* sender, const TZnClickRecord& record) {
      if (record.Button == mbLeft)
        LinkClick(sender);
      else
        LinkMouseClick(sender, record);
    };
    TZnImagePanel* label = AddLabel(caption, "", kTileCaptionStyle);
    label->SetColor(kWhite);
  } catch (...) {
    PopLayout();
    throw;
  }
  PopLayout();
  return button;
}

void TBrowserStartPage::LinkClick(TObject* sender) {
  // A sender that is no button has no address and is ignored.
  if (auto* button = dynamic_cast<TZnButton*>(sender)) OpenLink(button->Hint(), kBrowseCurrentTab);
}

void TBrowserStartPage::LinkMouseClick(TObject* sender, const TZnClickRecord& record) {
  auto* button = dynamic_cast<TZnButton*>(sender);
  if (button == nullptr || record.Button != mbRight || (record.Shift & (ssShift | ssAlt | ssCtrl)) != 0) return;
  ShowLinkMenu(button->Hint(), record.ScreenPoint);
}

void RegisterBrowserStartPage() { RegisterBrowserClass<TBrowserStartPage>(); }

}  // namespace zn
