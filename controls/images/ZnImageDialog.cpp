/*
 * Lets the user browse the image stores, import, export, copy and delete images, watch the image
 * caches, and fill the slots of a layered image. In the main dialog a change of the tree selection
 * reloads the grid, and a change of the grid selection clones the image for the preview, which a
 * timer steps through its frames. Stores are reached through ImageMan() by the index kept on a
 * tree root, and folders by a path rebuilt from the item texts. The import dialog decodes a file
 * and builds the result cell when its changes are applied; its caller writes that cell to the
 * store. The selector runs the main dialog and takes over the chosen image while that dialog still
 * exists.
 */
#include "controls/images/ZnImageDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/ZnMasterDialog.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/images/Cache.h"
#include "controls/images/ZnImageStore.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Application.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Timers.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"
#include "store/blobs/ZnImageImport.h"

namespace zn {

namespace {

// GetText is called on a non-const item, hence the cast. An item of another class gives an empty
// text.
std::string TreeItemText(const TZnCustomTreeItem& item) {
  auto* treeItem = dynamic_cast<const TZnTreeItem*>(&item);
  return treeItem != nullptr ? const_cast<TZnTreeItem*>(treeItem)->GetText().Text() : std::string();
}

// The file name of a store entry for export: the characters that are no part of a file
// name on any platform replaced, the extension dropped, so that the file stays inside
// the chosen folder whatever the registry value's name holds.
std::string ExportFileName(std::string_view entryName) {
  std::string name = ValidFileName(entryName, '_');
  const std::size_t dot = name.rfind('.');
  // A dot in first place is no extension mark, so ".ico" stays whole while "photo.ico" becomes
  // "photo".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  // Cutting ".." at its last dot leaves ".", which is caught here like an empty name and becomes
  // "_".
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

}  // namespace

// --- TZnImageList --------------------------------------------------------------------------

TZnImageList::TZnImageList(TComponent* owner) : TZnCustomScrollPanel(owner) {
  SetFrameWidth(1);
  SetTabStop(true);
  SetOptions(Options() | opFocusable);
  ClientPanel().SetColor(clWhite);
  // Both bars start hidden; UpdateScrollBars shows the vertical one once the rows are higher than
  // the client.
  HorizScroll().SetVisible(false);
  VertScroll().SetVisible(false);
}

TZnImageList::~TZnImageList() {
  // The items go while the handler is already gone, so their removal cannot report to a dialog
  // that is being destroyed.
  OnChange = nullptr;
  items_.clear();
}

// The reference stays valid when more items are added, because the vector holds pointers and
// growing it moves only those. Inside BeginUpdate the layout and repaint are left to EndUpdate.
TZnImageListItem& TZnImageList::AddItem() {
  items_.push_back(std::make_unique<TZnImageListItem>(this));
  if (updateCount_ == 0) {
    UpdateScrollBars();
    ClientPanel().Invalidate();
  }
  return *items_.back();
}

// Destroys the item, so a caller must copy what it needs from it beforehand, as DeleteImage does.
// A pointer that is not in the list changes nothing.
void TZnImageList::RemoveItem(TZnImageListItem* item) {
  auto it =
      std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == item; });
  if (it == items_.end()) return;
  items_.erase(it);
  // The index is kept where possible: removing the last of five items with index 4 selected moves
  // it to 3, and removing the sole item gives -1.
  if (selected_ >= ItemCount()) selected_ = ItemCount() - 1;
  if (updateCount_ == 0) {
    UpdateScrollBars();
    ClientPanel().Invalidate();
  }
  // Reported even when the index is the same number, since another item may now stand at it.
  if (OnChange) OnChange(*this);
}

void TZnImageList::Clear() {
  items_.clear();
  // The event is raised only when a selection was lost, even inside an update block. LoadImages
  // therefore calls GridChanged itself after filling the grid.
  const bool changed = selected_ != -1;
  selected_ = -1;
  if (updateCount_ == 0) {
    UpdateScrollBars();
    ClientPanel().Invalidate();
  }
  if (changed && OnChange) OnChange(*this);
}

TZnImageListItem* TZnImageList::Selected() const {
  return selected_ >= 0 && selected_ < ItemCount()
             ? items_[static_cast<std::size_t>(selected_)].get()
             : nullptr;
}

// Never less than 1, because the row calculations divide by it, even for a client narrower than
// one cell.
int32_t TZnImageList::ColumnCount() const {
  const TRect inner = ClientPanel().GetInnerRect();
  return std::max(1, (inner.Right - inner.Left) / kCellWidth);
}

int32_t TZnImageList::ContentHeight() const {
  const int32_t columns = ColumnCount();
  // Rounds the rows up: 10 items in 4 columns give (10 + 3) / 4 = 3 rows.
  return (ItemCount() + columns - 1) / columns * kCellHeight;
}

// Client coordinates with the scroll position taken off, so a cell scrolled out at the top has a
// negative offset. With 4 columns, index 5 is row 1, column 1.
TRect TZnImageList::CellRect(int32_t index) const {
  const TRect inner = ClientPanel().GetInnerRect();
  const int32_t columns = ColumnCount();
  const int32_t left = inner.Left + index % columns * kCellWidth;
  const int32_t top = inner.Top + index / columns * kCellHeight - VertScroll().Position();
  return TRect{left, top, left + kCellWidth, top + kCellHeight};
}

// The reverse of CellRect; -1 stands for a point outside the client or on no item.
int32_t TZnImageList::IndexAt(const TPoint& point) const {
  const TRect inner = ClientPanel().GetInnerRect();
  const int32_t x = point.X - inner.Left;
  const int32_t y = point.Y - inner.Top + VertScroll().Position();
  if (x < 0 || y < 0 || point.X >= inner.Right || point.Y >= inner.Bottom) return -1;
  const int32_t columns = ColumnCount();
  const int32_t col = x / kCellWidth;
  // The strip to the right of the last whole column belongs to no cell. Without this test column 3
  // of a three-column grid would count as the first cell of the next row.
  if (col >= columns) return -1;
  // Computed in 64 bits so that a large row number cannot overflow before the comparison with the
  // item count.
  const int64_t index = static_cast<int64_t>(y / kCellHeight) * columns + col;
  return index < ItemCount() ? static_cast<int32_t>(index) : -1;
}

void TZnImageList::RepaintCell(int32_t index) {
  // Inside an update block nothing is repainted singly, since EndUpdate invalidates the whole
  // client.
  if (index < 0 || index >= ItemCount() || updateCount_ > 0) return;
  ClientPanel().InvalidateRect(CellRect(index));
}

// Moves by the least distance that shows the whole row. With cells 40 high, a page of 100 and
// position 0, a row at 80 ends at 120 and so moves the position to 20.
void TZnImageList::ScrollCellIntoView(int32_t index) {
  if (index < 0) return;
  const TRect inner = ClientPanel().GetInnerRect();
  const int32_t page = inner.Bottom - inner.Top;
  const int32_t top = index / ColumnCount() * kCellHeight;
  int32_t position = VertScroll().Position();
  if (top < position) {
    position = top;
  } else if (top + kCellHeight > position + page) {
    position = top + kCellHeight - page;
  }
  if (position != VertScroll().Position()) VertScroll().SetPosition(std::max(0, position));
}

// An index out of range means no selection, so a click on empty space, which IndexAt answers with
// -1, deselects.
void TZnImageList::SetItemIndex(int32_t index) {
  if (index < -1 || index >= ItemCount()) index = -1;
  if (index == selected_) return;
  // The old cell is invalidated before selected_ changes and the new one after it, so both get
  // repainted. OnChange comes last, when the grid is already consistent.
  RepaintCell(selected_);
  selected_ = index;
  RepaintCell(selected_);
  ScrollCellIntoView(selected_);
  if (OnChange) OnChange(*this);
}

void TZnImageList::BeginUpdate() {
  ++updateCount_;
}

void TZnImageList::EndUpdate() {
  // A surplus call is ignored. Blocks may nest, and just the outermost end does the delayed work.
  if (updateCount_ == 0) return;
  if (--updateCount_ > 0) return;
  UpdateScrollBars();
  ClientPanel().Invalidate();
}

// Fits the vertical bar to the rows and keeps the position in range. The base part runs even
// inside an update block, the rest waits for EndUpdate.
void TZnImageList::UpdateScrollBars() {
  TZnCustomScrollPanel::UpdateScrollBars();
  if (updateCount_ > 0) return;
  const TRect inner = ClientPanel().GetInnerRect();
  const int32_t page = std::max(0, inner.Bottom - inner.Top);
  const int32_t content = ContentHeight();
  TZnPanelScroll& vert = VertScroll();
  vert.SetMax(content);
  vert.SetPageSize(page);
  // Realigned only when the visibility really changes; the bar's width alters the client and with
  // it perhaps the column count.
  if (vert.Visible() != (content > page)) {
    vert.SetVisible(content > page);
    // The client takes or gives the bar's room; the range follows at the next update.
    if (TZnLayout* layout = OwnLayout()) layout->Realign();
    Invalidate();
  }
  // After items were removed the old position may lie past the end: content 300 and page 200 allow
  // at most 100.
  if (vert.Position() > std::max(0, content - page)) vert.SetPosition(std::max(0, content - page));
  // A new column count moves every cell.
  const int32_t columns = ColumnCount();
  if (columns != lastColumns_) {
    lastColumns_ = columns;
    ClientPanel().Invalidate();
  }
}

void TZnImageList::ClientResized() {
  TZnCustomScrollPanel::ClientResized();
  RequestScrollUpdate();
}

// The arrows have four consecutive key codes, so one range test covers them. The message ends here
// and does not reach the base class.
void TZnImageList::WndProc(TMessage& message) {
  // The arrow keys stay with the grid.
  if (message.Msg == CM_CHILDKEY && message.WParam >= VK_LEFT && message.WParam <= VK_DOWN) {
    message.Result = 0;
    return;
  }
  TZnCustomScrollPanel::WndProc(message);
}

void TZnImageList::Scrolled(TZnCustomScrollBar& bar, int32_t& position) {
  // The bar is taken to hold the old position while the argument is the new one: going from 0 to
  // 30 gives -30, which moves the content up.
  const int32_t delta = bar.Position() - position;
  if (&bar == &VertScroll() && delta != 0) ScrollClient(ClientPanel().GetInnerRect(), 0, delta);
}

void TZnImageList::PaintClient(TCanvas& canvas) {
  const TRect inner = ClientPanel().GetInnerRect();
  const TRect clip = IntersectRects(canvas.ClipRect(), inner);
  if (IsRectEmpty(clip) || items_.empty()) return;
  const int32_t columns = ColumnCount();
  // Remembered so that UpdateScrollBars can tell whether the cells have moved since they were
  // painted.
  lastColumns_ = columns;
  const int32_t scroll = VertScroll().Position();
  // Only the rows that meet the clip are visited.
  const int32_t firstRow = std::max(0, (clip.Top - inner.Top + scroll) / kCellHeight);
  // The clip's bottom edge is exclusive, hence the -1; without it a clip ending exactly on a row
  // border would visit one row too many.
  const int32_t lastRow = (clip.Bottom - 1 - inner.Top + scroll) / kCellHeight;
  const bool focused = Focused();
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    for (int32_t col = 0; col < columns; ++col) {
      const int32_t index = row * columns + col;
      // Indices rise from here on, so the first one past the end finishes the whole painting.
      if (index >= ItemCount()) return;
      const TRect cell = CellRect(index);
      if (!RectsMeet(cell, clip)) continue;
      // The 2-pixel margin leaves the selection's frame and fill visible around the picture.
      const TRect image{cell.Left + 2, cell.Top + 2, cell.Right - 2, cell.Bottom - 2};
      if (index == selected_) {
        canvas.FillRect(cell, focused ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
        canvas.Brush.Color = GetSysColor(COLOR_HIGHLIGHT);
        canvas.FrameRect(cell);
      }
      items_[static_cast<std::size_t>(index)]->Image().Draw(canvas, image);
    }
  }
}

// With nothing selected the index is -1, and Left, Right and Up then lead to item 0. Up from the
// first row also goes to item 0, and Down without a full row below goes to the last item.
void TZnImageList::KeyDown(uint16_t& key, TShiftState shift) {
  const int32_t last = ItemCount() - 1;
  const int32_t columns = ColumnCount();
  int32_t index = selected_;
  switch (key) {
    case VK_LEFT:
      index = std::max(0, index - 1);
      break;
    case VK_RIGHT:
      index = std::min(last, index + 1);
      break;
    case VK_UP:
      index = std::max(0, index - columns);
      break;
    case VK_DOWN:
      index = std::min(last, index + columns);
      break;
    case VK_DELETE:
      if (OnDeleteKey) OnDeleteKey(*this);
      key = 0;
      return;
    default:
      TZnCustomScrollPanel::KeyDown(key, shift);
      return;
  }
  // A zero key marks the press as handled.
  key = 0;
  if (last >= 0) SetItemIndex(index);
}

void TZnImageList::KeyPress(char& key) {
  TZnCustomScrollPanel::KeyPress(key);
  // The cast keeps Cyrillic letters, whose codes lie above 127, from counting as negative where
  // char is signed. A space or any character above it chooses the selected image.
  if (static_cast<unsigned char>(key) >= ' ' && OnChoose) {
    key = 0;
    OnChoose(*this);
  }
}

TPoint TZnImageList::ToClient(int32_t x, int32_t y) const {
  return TPoint{x - ClientPanel().Left(), y - ClientPanel().Top()};
}

void TZnImageList::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  // Records that a press began in this grid. MouseMove asks for it besides the button state, so
  // dragging in with a button pressed elsewhere does not select.
  leftDown_ = true;
  SetItemIndex(IndexAt(ToClient(x, y)));
}

void TZnImageList::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseMove(shift, x, y);
  if ((shift & ssLeft) != 0 && leftDown_) SetItemIndex(IndexAt(ToClient(x, y)));
}

void TZnImageList::DoDblClick(const TZnClickRecord& record) {
  TZnCustomScrollPanel::DoDblClick(record);
  if (OnChoose) OnChoose(*this);
}

// Entering the grid selects the first item, so there is a visible starting point for the arrow
// keys.
void TZnImageList::DoEnter() {
  TZnCustomScrollPanel::DoEnter();
  if (selected_ < 0 && ItemCount() > 0) SetItemIndex(0);
}

// --- TZnImagePreview -----------------------------------------------------------------------

TZnImagePreview::TZnImagePreview(TComponent* owner, TZnImageDialog& dialog)
    : TZnCustomPanel(owner), dialog_(dialog) {
  SetFrameWidth(1);
  SetColor(clWhite);
}

// Fits the base picture into the inner rectangle less 5 pixels on each side, keeping its
// proportions and enlarging small ones. A 100x50 picture in a 200x150 area has the factors 2 and
// 3, so it is drawn as 200x100 in the centre. No picture, or a side of 0, gives an empty
// rectangle.
TRect TZnImagePreview::DrawRect() {
  TZnImage* image = dialog_.PreviewImage();
  if (image == nullptr || image->IsEmpty()) return TRect{};
  const TZnImageHeader info = image->BasePart().GetInfo();
  TRect area = GetInnerRect();
  area = TRect{area.Left + 5, area.Top + 5, area.Right - 5, area.Bottom - 5};
  const double fx = info.Width >= 1 ? static_cast<double>(area.Right - area.Left) / info.Width : 0;
  const double fy =
      info.Height >= 1 ? static_cast<double>(area.Bottom - area.Top) / info.Height : 0;
  const double f = std::max(0.0, std::min(fx, fy));
  const auto w = static_cast<int32_t>(info.Width * f);
  const auto h = static_cast<int32_t>(info.Height * f);
  const int32_t cx = area.Left + (area.Right - area.Left) / 2;
  const int32_t cy = area.Top + (area.Bottom - area.Top) / 2;
  // The right and bottom edges are built from the left and top ones, so an odd width is not lost
  // in the halving.
  return TRect{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
}

void TZnImagePreview::PaintForeground(TCanvas& canvas) {
  TZnCustomPanel::PaintForeground(canvas);
  TZnImage* image = dialog_.PreviewImage();
  if (image == nullptr || image->IsEmpty()) return;
  const TRect r = DrawRect();
  if (!IsRectEmpty(r)) {
    image->BasePart().SetFrame(dialog_.PreviewFrame());
    image->Draw(canvas, r);
  }
  // The frame number is written without a background so that it does not cover the picture; the
  // solid style is put back for later drawing.
  canvas.Brush.Style = TBrushStyle::bsClear;
  canvas.TextOut(5, 5, IntToStr(dialog_.PreviewFrame()));
  canvas.Brush.Style = TBrushStyle::bsSolid;
}

// --- TZnImageDialog ------------------------------------------------------------------------

TZnImageDialog::TZnImageDialog(TComponent* owner) : TZnCustomDialog(owner) {
  StorePlacement = true;
  struct TActionRow {
    const char* image;
    std::string caption;
    std::string hint;
    std::string category;
    void (TZnImageDialog::*step)();
  };
  // In tool bar order.
  const TActionRow rows[7] = {
      {"image", "Простой импорт"_cp, "Простой импорт"_cp, "Импорт"_cp,
       &TZnImageDialog::SimpleImport},
      {"image:::::idea", "Импорт"_cp, "Импорт"_cp, "Импорт"_cp, &TZnImageDialog::Import},
      {"image:::::place", "Экспорт"_cp, "Экспорт"_cp, "Экспорт"_cp, &TZnImageDialog::Export},
      {"folder:::::add", "Создать папку"_cp, "Создать папку"_cp, "Папки"_cp,
       &TZnImageDialog::CreateFolder},
      {"folder:::::delete", "Удалить папку"_cp, "Удалить папку"_cp, "Папки"_cp,
       &TZnImageDialog::DeleteFolder},
      {"image:::::delete", "Удалить изображение"_cp, "Удалить изображение"_cp, "Изображения"_cp,
       &TZnImageDialog::DeleteImage},
      {"res>help", "Показать статистику"_cp, "Статистика"_cp, "Статистика"_cp,
       &TZnImageDialog::ShowStatistics},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    // Copied into a local that the lambda captures by value, because rows is gone when the
    // constructor returns.
    auto step = rows[i].step;
    actions_[i] =
        TZnAction::CreateInCategory(this, rows[i].category, rows[i].caption, rows[i].hint,
                                    rows[i].image, [this, step](TObject*) { (this->*step)(); });
  }

  folderMenu_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateHeader(folderMenu_, "Папка"_cp);
  TZnMenuItem::CreateForAction(folderMenu_, &CreateFolderAction());
  TZnMenuItem::CreateForAction(folderMenu_, &DeleteFolderAction());
  TZnMenuItem::CreateSeparator(folderMenu_);
  TZnMenuItem::CreateForAction(folderMenu_, &SimpleImportAction());
  TZnMenuItem::CreateForAction(folderMenu_, &ImportAction());
  TZnMenuItem::CreateForAction(folderMenu_, &ExportAction());
  imageMenu_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateHeader(imageMenu_, "Изображение"_cp);
  TZnMenuItem::CreateForAction(imageMenu_, &DeleteImageAction());
  copyItem_ =
      TZnMenuItem::CreateWithImageName(imageMenu_, nullptr, "Скопировать"_cp, ":::image::image");
  // The copy targets are built each time the menu opens, as the folders in the tree may have
  // changed since.
  imageMenu_->OnPopup = [this](TObject*) { FillCopyItem(); };

  GetCaption()->SetText("Изображения"_cp);
  GetIcon()->SetImageName("image");

  // Controls added below go into the layout of the innermost TBuilderTarget, so the braces decide
  // which column or row a control lands in. Moving a call out of its block moves the control.
  TBuilderTarget target(ContentLayout());
  ContentLayout().SetMargin(4);
  ContentLayout().SetSpacing(4);
  toolBar_ = AddToolBar(0, 0, -1);
  for (TZnAction* action : actions_) toolBar_->AddActionButton(action);
  TZnLayout* row = NewSubLayout(ContentLayout(), lkRow, 0, 0);
  TZnLayout* left = NewSubLayout(*row, lkColumn, 0, 0);
  left->SetWidthMode(2);
  left->SetWidth(200);
  {
    TBuilderTarget column(*left);
    tree_ = AddTree(false, "", ckLeft);
    tree_->SetStripedRows(true);
    tree_->SetPopupMenu(folderMenu_);
    tree_->OnSelectionChange = [this](TZnCustomTree&) { TreeChanged(); };
    AddSpacer(true);
    // Added through a factory because the preview's constructor also needs the dialog it reads its
    // picture and frame from.
    preview_ =
        static_cast<TZnImagePreview*>(AddControl([this](TComponent* owner) -> TZnCustomPanel* {
          return new TZnImagePreview(owner, *this);
        }));
    preview_->SetBounds(0, 0, 200, 150);
    preview_->SetLayoutHeight(150);
    preview_->SetHeightMode(2);
  }
  {
    TBuilderTarget inRow(*row);
    AddSpacer(true);
    grid_ = AddControl<TZnImageList>();
    grid_->SetPopupMenu(imageMenu_);
    grid_->OnChange = [this](TZnImageList&) { GridChanged(); };
    // Delete and choosing go through the actions, so the grid runs the same steps as the tool bar
    // and the OK button.
    grid_->OnDeleteKey = [this](TZnImageList&) { DeleteImageAction().Execute(); };
    grid_->OnChoose = [this](TZnImageList&) { OkAction().Execute(); };
  }
  info_ = AddEdit("", ckLeft);
  info_->SetOptions(info_->Options() | opReadOnly);

  timer_ = std::make_unique<TTimer>(nullptr);
  // Stopped until ShowSelection finds a picture with at least two frames.
  timer_->SetEnabled(false);
  timer_->SetOnTimer([this](TTimer&) { AnimationTick(); });

  SetBounds(Left(), Top(), 640, 480);
  // Nothing is selected yet, so both calls leave their actions disabled.
  UpdateFolderActions();
  UpdateImageActions();
}

TZnImageDialog::~TZnImageDialog() {
  // Stopped first so that no tick reaches the preview while the dialog is being taken apart.
  timer_->SetEnabled(false);
  // The base saves only what it knows once this part is gone: the folder and picture
  // are saved here, under the same store name.
  if (StorePlacement && prepared_) {
    // An exception must not leave a destructor, so a failed save ends in the log.
    try {
      TConfigStore store(StoreName());
      SaveSelection(store);
    } catch (const std::exception& e) {
      TSysLog::WriteToFmt("Forms", "%s \"%s\": %s"_cp,
                          {"Не удалось сохранить положение формы"_cp, StoreName(), e.what()});
    }
  }
  // The controls outlive this destructor body, and an event from their own teardown would run
  // methods of a dialog already gone.
  if (grid_ != nullptr) grid_->OnChange = nullptr;
  if (tree_ != nullptr) tree_->OnSelectionChange = nullptr;
}

// Has to be called before LoadControls, which builds the tree and the dialog's name from the
// filter just once.
void TZnImageDialog::AddStore(int32_t index) {
  filter_.push_back(index);
}

// The image belongs to the grid item, so the pointer is good only until the grid is reloaded or
// the item removed.
TZnImage* TZnImageDialog::SelectedImage() const {
  TZnImageListItem* item = grid_->Selected();
  return item != nullptr ? &item->Image() : nullptr;
}

void TZnImageDialog::LoadControls() {
  // The tree and the name are set up on the first call only; the base call at the end runs each
  // time.
  if (!prepared_) {
    prepared_ = true;
    // Each store filter keeps its own placement.
    std::string name = "TZnImageDialog";
    // Stores 1 and 3 give "TZnImageDialog_1_3". The name must stand before the base call below,
    // which loads the stored placement.
    for (int32_t index : filter_) name += "_" + IntToStr(index);
    SetName(name);
    // A window that is not modal has no result to confirm, so it keeps just the closing action.
    if (!IsModal()) {
      OkAction().SetVisible(false);
      OkAction().SetEnabled(false);
      CancelAction().SetCaption("Закрыть"_cp);
    }
    LoadTree();
    UpdateFolderActions();
    LoadImages();
    // A first choice for when nothing is stored; the placement loaded afterwards may select
    // another folder.
    if (tree_->GetSelected() == nullptr && tree_->Items().Count() > 0) {
      TZnCustomTreeItem* first = tree_->Items().GetItem(0);
      first->SetSelected(true);
      tree_->SetFocusedItem(first);
    }
  }
  TZnCustomDialog::LoadControls();  // the stored placement
}

void TZnImageDialog::SavePlacement(TConfigStore& store) {
  TZnCustomDialog::SavePlacement(store);
  SaveSelection(store);
}

void TZnImageDialog::SaveSelection(TConfigStore& store) {
  // Before the tree is loaded there is no selection worth keeping, and returning leaves the stored
  // one untouched. The same holds when no folder is selected.
  if (!prepared_) return;
  TZnCustomTreeItem* item = tree_->GetSelected();
  if (item == nullptr) return;
  store.WriteCell("Store", IntToCell(StoreIndexOf(*item)));
  store.WriteCell("Path", StrToCell(FolderPathOf(*item)));
  store.WriteCell("Image", IntToCell(grid_->ItemIndex()));
}

// Store and path are both needed, and the lack of either ends the restoring. A missing image
// number counts as -1, no selection.
void TZnImageDialog::LoadPlacement(TConfigStore& store) {
  TZnCustomDialog::LoadPlacement(store);
  PCell storeCell = store.ReadCell("Store");
  if (storeCell == nullptr) return;
  const int32_t storeIndex = CellToInt(storeCell);
  PCell pathCell = store.ReadCell("Path");
  if (pathCell == nullptr) return;
  const std::string path = CellToStr(pathCell);
  PCell imageCell = store.ReadCell("Image");
  const int32_t image = imageCell != nullptr ? CellToInt(imageCell) : -1;
  // The folder goes first: selecting it fills the grid through TreeChanged, and the image number
  // is an index into that list. A number past its end selects nothing.
  if (SelectFolder(storeIndex, path)) grid_->SetItemIndex(image);
}

// --- Tree ---

int32_t TZnImageDialog::StoreIndexOf(const TZnCustomTreeItem& item) const {
  // Climbs to the root, because AddStoreRoot puts the store index on that item alone.
  const TZnCustomTreeItem* root = &item;
  while (root->GetParentItem() != nullptr) root = root->GetParentItem();
  return static_cast<int32_t>(root->TagObject);
}

// Climbs from the item and stops before the root, so the store's name is not part of the path and
// a root gives "". The names come innermost first and are joined in reverse: "Small" inside
// "Icons" becomes "Icons\Small".
std::string TZnImageDialog::FolderPathOf(const TZnCustomTreeItem& item) const {
  std::vector<std::string> names;
  for (const TZnCustomTreeItem* p = &item; p->GetParentItem() != nullptr; p = p->GetParentItem())
    names.push_back(TreeItemText(*p));
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += '\\';
    path += *it;
  }
  return path;
}

// Finds a folder by store index and path. Without a match the selection stays as it was and the
// result is false.
bool TZnImageDialog::SelectFolder(int32_t storeIndex, std::string_view path) {
  // Depth-first over the tree.
  std::vector<TZnCustomTreeItem*> stack;
  // Pushed from last to first, so that the stack hands the items out in tree order.
  for (int32_t i = tree_->Items().Count() - 1; i >= 0; --i)
    stack.push_back(tree_->Items().GetItem(i));
  while (!stack.empty()) {
    TZnCustomTreeItem* item = stack.back();
    stack.pop_back();
    if (StoreIndexOf(*item) == storeIndex && FolderPathOf(*item) == path) {
      tree_->ClearSelection();
      item->SetSelected(true);
      tree_->SetFocusedItem(item);
      return true;
    }
    if (TZnTreeItemList* children = item->ChildrenOrNil())
      for (int32_t i = children->Count() - 1; i >= 0; --i) stack.push_back(children->GetItem(i));
  }
  return false;
}

// Rebuilds the tree from the filtered stores in the order they were added, or from stores 1 to
// StoreCount() without a filter. EndUpdate is called on the error path as well, since an unmatched
// BeginUpdate would leave the tree in its update state.
void TZnImageDialog::LoadTree() {
  tree_->BeginUpdate();
  try {
    tree_->ClearSelection();
    tree_->Items().Clear();
    if (filter_.empty()) {
      for (int32_t i = 1; i <= ImageMan()->StoreCount(); ++i) AddStoreRoot(i);
    } else {
      for (int32_t index : filter_) AddStoreRoot(index);
    }
    tree_->FullExpand();
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
}

void TZnImageDialog::AddStoreRoot(int32_t index) {
  TImageCustomStore* store = ImageMan() != nullptr ? ImageMan()->Stores(index) : nullptr;
  if (store == nullptr) return;  // a missing store is skipped
  TZnTreeItem* root = TZnTreeItem::Create(tree_, store->GetName(), "res>folder");
  root->TagObject = index;
  AddFolders(*root, index, "");
}

// Adds the subfolders of one folder and then those below each of them. From "" the paths passed
// down are "\A" and then "\A\B".
void TZnImageDialog::AddFolders(TZnCustomTreeItem& item, int32_t storeIndex,
                                const std::string& path) {
  TImageCustomStore* store = ImageMan()->Stores(storeIndex);
  // The names are gathered and the enumeration is closed before going deeper, so this method never
  // has two enumerations open at once.
  std::vector<std::string> folders;
  TImageItemEnumRec rec;
  store->BeginEnum(path, rec);
  try {
    while (store->EnumNext(rec))
      if (rec.IsFolder) folders.push_back(rec.Name);
  } catch (...) {
    store->EndEnum(rec);
    throw;
  }
  store->EndEnum(rec);
  for (const std::string& name : folders) {
    TZnTreeItem* child = TZnTreeItem::Create(&item, name, "res>folder");
    AddFolders(*child, storeIndex, path.empty() || path == "\\" ? "\\" + name : path + "\\" + name);
  }
}

// Null when no folder is selected or there is no image manager; the actions that use it return
// quietly then.
TImageCustomStore* TZnImageDialog::CurrentStore() const {
  TZnCustomTreeItem* item = tree_->GetSelected();
  return item != nullptr && ImageMan() != nullptr ? ImageMan()->Stores(StoreIndexOf(*item))
                                                  : nullptr;
}

std::string TZnImageDialog::CurrentFolderPath() const {
  TZnCustomTreeItem* item = tree_->GetSelected();
  return item != nullptr ? FolderPathOf(*item) : std::string();
}

void TZnImageDialog::TreeChanged() {
  UpdateFolderActions();
  LoadImages();
}

void TZnImageDialog::UpdateFolderActions() {
  TZnCustomTreeItem* item = tree_->GetSelected();
  for (TZnAction* a :
       {&SimpleImportAction(), &ImportAction(), &ExportAction(), &CreateFolderAction()})
    a->SetEnabled(item != nullptr);
  // A root stands for a whole store, so it cannot be deleted as a folder.
  DeleteFolderAction().SetEnabled(item != nullptr && item->GetParentItem() != nullptr);
}

void TZnImageDialog::UpdateImageActions() {
  const bool selected = grid_->Selected() != nullptr;
  DeleteImageAction().SetEnabled(selected);
  // In a window that is not modal, LoadControls has switched the OK action off, and this test
  // keeps a selection from enabling it again.
  if (!prepared_ || IsModal()) OkAction().SetEnabled(selected);
}

// --- Grid ---

void TZnImageDialog::LoadImages() {
  UpdateImageActions();
  // Groups the whole fill into one scroll bar update and one repaint.
  grid_->BeginUpdate();
  try {
    grid_->Clear();
    TZnCustomTreeItem* item = tree_->GetSelected();
    TImageCustomStore* store = CurrentStore();
    if (item != nullptr && store != nullptr) {
      const int32_t storeIndex = StoreIndexOf(*item);
      const std::string folder = FolderPathOf(*item);
      // As in AddFolders, the names are collected and the enumeration closed before the images are
      // read.
      std::vector<std::string> names;
      TImageItemEnumRec rec;
      store->BeginEnum(folder, rec);
      try {
        while (store->EnumNext(rec))
          if (!rec.IsFolder) names.push_back(rec.Name);
      } catch (...) {
        store->EndEnum(rec);
        throw;
      }
      store->EndEnum(rec);
      for (const std::string& name : names) {
        // The item is added before its image is read, so an entry without readable content still
        // shows as an empty cell and can be deleted by its name.
        TZnImageListItem& gridItem = grid_->AddItem();
        gridItem.Info = TIconInfo{name, storeIndex};
        const std::string path = ConcatPath(folder, name);
        TCellPtr cell(store->ReadImage(path));
        if (cell == nullptr) continue;
        // A single picture is referred to by store and path, while a layered image is loaded from
        // the cell. A cell of another type leaves the item's image empty.
        if (CellGetType(cell.get()) == kPictureCellType) {
          gridItem.Image().BasePart().SetAddress(MakeImageAddress(storeIndex, path));
        } else if (CellGetType(cell.get()) == kZnImageCellType) {
          gridItem.Image().LoadFromCell(cell.get());
        }
      }
    }
  } catch (...) {
    // Balances BeginUpdate before the error goes on; otherwise the grid would stay in its update
    // block and stop repainting.
    grid_->EndUpdate();
    throw;
  }
  grid_->EndUpdate();
  // Called directly because adding items raises no event and clearing an unselected grid raises
  // none either.
  GridChanged();
}

void TZnImageDialog::GridChanged() {
  ShowSelection();
  UpdateImageActions();
}

// Restarts the preview for the current grid selection, from frame 0 and moving forwards.
void TZnImageDialog::ShowSelection() {
  TZnImage* image = SelectedImage();
  previewFrame_ = 0;
  previewDirection_ = 1;
  if (image == nullptr || image->IsEmpty()) {
    previewImage_.reset();
    timer_->SetEnabled(false);
  } else {
    // The preview gets a clone of its own, so its frame changes do not touch the grid's image and
    // it does not depend on the grid item's lifetime.
    previewImage_ = TZnImage::Clone(image);
    const TZnImageHeader info = previewImage_->BasePart().GetInfo();
    if (info.FrameCount < 2) {
      timer_->SetEnabled(false);
    } else {
      // Pictures with several frames but no animation mode or rate are stepped once a second.
      // Otherwise 25 frames per second give 40 ms, and rates above 1000 are held at 1 ms.
      uint32_t interval = 1000;
      if (info.FramesPerSecond > 0 && info.AnimationMode != 0)
        interval = static_cast<uint32_t>(std::max(1, 1000 / info.FramesPerSecond));
      timer_->SetInterval(interval);
      timer_->SetEnabled(true);
    }
  }
  preview_->Invalidate();
  // Comes after the clone is set, because the text takes its dimensions from it.
  ShowInfo();
}

void TZnImageDialog::ShowInfo() {
  TZnImageListItem* item = grid_->Selected();
  std::string text;
  if (item != nullptr && previewImage_ != nullptr) {
    TImageCustomStore* store = ImageMan()->Stores(item->Info.StoreIndex);
    const TZnImageHeader info = previewImage_->BasePart().GetInfo();
    // A store with the prefix "res" and a 16x16 image "help" give "res>help, 16x16".
    text = Format("%s>%s, %dx%d", {store != nullptr ? store->Prefix() : std::string(),
                                   item->Info.Name, info.Width, info.Height});
  }
  info_->SetTextNoEvent(text);
}

// Moves the preview on by one frame. Mode 2 runs back and forth, turning at both ends: three
// frames give 0, 1, 2, 1, 0, 1. The other modes wrap round: 0, 1, 2, 0.
void TZnImageDialog::AnimationTick() {
  if (previewImage_ == nullptr) return;
  const TZnImageHeader info = previewImage_->BasePart().GetInfo();
  const int32_t count = info.FrameCount;
  if (count < 1) return;
  if (info.AnimationMode == 2) {
    previewFrame_ += previewDirection_;
    if (previewFrame_ > 0 && previewFrame_ >= count - 1) {
      previewFrame_ = count - 1;
      previewDirection_ = -previewDirection_;
    } else if (previewFrame_ <= 0) {
      previewFrame_ = 0;
      previewDirection_ = -previewDirection_;
    }
  } else {
    previewFrame_ = (previewFrame_ + 1) % count;
  }
  preview_->Invalidate();
}

// --- Actions ---

void TZnImageDialog::CreateFolder() {
  TZnCustomTreeItem* item = tree_->GetSelected();
  TImageCustomStore* store = CurrentStore();
  if (item == nullptr || store == nullptr) return;
  std::string name;
  if (!InputTextDialog("Введите название папки"_cp, "", name, &CreateFolderAction(),
                       idTextRequired))
    return;
  const std::string folder = FolderPathOf(*item);
  // Directly under a root the folder path is empty and the name stands alone. The store comes
  // before the tree, so an error here adds no item for a folder that was not created.
  store->CreateFolder(folder.empty() ? name : folder + "\\" + name);
  TZnTreeItem* child = TZnTreeItem::Create(item, name, "res>folder");
  item->SetExpanded(true);
  tree_->ClearSelection();
  // Selecting the new folder also reloads the grid through TreeChanged.
  child->SetSelected(true);
  tree_->SetFocusedItem(child);
}

void TZnImageDialog::DeleteFolder() {
  TZnCustomTreeItem* item = tree_->GetSelected();
  if (item == nullptr || item->GetParentItem() == nullptr) return;
  // Path and store are taken while the item still has its place in the tree, from which both are
  // worked out.
  const std::string path = FolderPathOf(*item);
  TImageCustomStore* store = ImageMan()->Stores(StoreIndexOf(*item));
  // Deselecting empties the grid, which releases its pictures.
  tree_->ClearSelection();
  if (store != nullptr) store->DeleteFolder(path);
  // The tree item goes last, so that it stays visible if the store fails to delete the folder.
  item->OwnerList()->Delete(item->GetIndex());
}

void TZnImageDialog::DeleteImage() {
  TZnImageListItem* item = grid_->Selected();
  if (item == nullptr) return;
  TZnCustomTreeItem* folder = tree_->GetSelected();
  // A copy, because RemoveItem destroys the item and its Info with it.
  const TIconInfo info = item->Info;
  const std::string path =
      ConcatPath(folder != nullptr ? FolderPathOf(*folder) : std::string(), info.Name);
  // Removed before the store entry: this frees the item's picture and, through OnChange, gives the
  // preview another image or none, so neither still refers to the entry being deleted.
  grid_->RemoveItem(item);
  if (TImageCustomStore* store = ImageMan()->Stores(info.StoreIndex)) store->DeleteItem(path);
}

// Rebuilds the copy targets from the present tree. Remove only takes a sub-item out of the menu,
// so it is deleted separately.
void TZnImageDialog::FillCopyItem() {
  while (copyItem_->Count() > 0) {
    TMenuItem* sub = copyItem_->Items(copyItem_->Count() - 1);
    copyItem_->Remove(sub);
    delete sub;
  }
  copyItem_->SetEnabled(grid_->Selected() != nullptr);
  if (grid_->Selected() == nullptr) return;
  // One sub-menu per tree item, each with its "Копировать сюда".
  for (TZnCustomTreeItem* item : tree_->GetAllItems()) {
    TZnMenuItem* folder =
        TZnMenuItem::CreateWithImageName(copyItem_, nullptr, TreeItemText(*item), "folder");
    // The handler keeps a bare pointer to the tree item. It holds because the list is made anew at
    // each opening of the menu.
    TZnMenuItem::CreateWithImageName(
        folder, [this, item](TObject*) { CopyImageTo(*item); }, "Копировать сюда"_cp, "ok");
  }
}

// Reads the selected image from its store and writes it under the same name to the target's store
// and folder. The image's own folder is the selected tree item, from which LoadImages filled the
// grid.
void TZnImageDialog::CopyImageTo(TZnCustomTreeItem& target) {
  TZnImageListItem* item = grid_->Selected();
  TZnCustomTreeItem* folder = tree_->GetSelected();
  if (item == nullptr || folder == nullptr) return;
  TImageCustomStore* from = ImageMan()->Stores(item->Info.StoreIndex);
  TImageCustomStore* to = ImageMan()->Stores(StoreIndexOf(target));
  if (from == nullptr || to == nullptr) return;
  TCellPtr cell(from->ReadImage(ConcatPath(FolderPathOf(*folder), item->Info.Name)));
  if (cell == nullptr) return;
  to->WriteImage(cell.get(), ConcatPath(FolderPathOf(target), item->Info.Name));
}

void TZnImageDialog::SimpleImport() {
  TImageCustomStore* store = CurrentStore();
  if (store == nullptr) return;
  TFileDialogParams params;
  params.Title = "Импорт изображения"_cp;
  params.Filter =
      "Все изображения (*.ico; *.bmp; *.jpg; *.png; *.zni)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG;*.ZNI|Все файлы (*.*)|*.*"_cp;
  params.Options = fdAllowMultiSelect | fdFileMustExist;
  std::vector<std::string> files;
  if (!DialogService().OpenFiles(params, files)) return;
  // The folder is noted once, before the loop, so that all chosen files go to the same place.
  const std::string folder = CurrentFolderPath();
  {
    // The progress window lives in this block only and is gone before the grid is reloaded.
    std::unique_ptr<TZnProgressDialog> progress =
        TZnProgressDialog::CreateWithCaption("Подождите..."_cp);
    progress->SetCount(static_cast<int32_t>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
      progress->SetPosition(static_cast<int32_t>(i));
      // Each file has its own try block, so a failure in reading or writing one does not stop the
      // rest.
      try {
        TCellPtr cell(TZnImageImport::LoadFromFile(files[i]));
        if (cell != nullptr)
          store->WriteImage(cell.get(), ConcatPath(folder, ExtractFileNameNoExt(files[i])));
      } catch (const std::exception&) {
        // A file that is no picture is skipped, as the import promises.
      }
    }
  }
  LoadImages();
}

void TZnImageDialog::Import() {
  TImageCustomStore* store = CurrentStore();
  if (store == nullptr) return;
  auto dialog = std::make_unique<TZnImageImportDialog>();
  AttachToMainForm(*dialog);
  dialog->SetPlaceAction(&ImportAction());
  // Cancelling and a missing result are treated alike: the store and the grid stay unchanged.
  if (!dialog->Execute() || dialog->ResultCell() == nullptr) return;
  // The cell belongs to the dialog, so it is written while the dialog still exists.
  store->WriteImage(dialog->ResultCell(), ConcatPath(CurrentFolderPath(), dialog->ResultName()));
  LoadImages();
}

// Writes each image in the grid as a file of its own, with the stored cell unchanged as content.
// SimpleImport offers the same ".zni" extension, so such files can be picked there again.
void TZnImageDialog::Export() {
  std::string target;
  if (!SelectFolderDialog("Укажите папку для выгрузки икон"_cp, target)) return;
  TZnCustomTreeItem* folder = tree_->GetSelected();
  const std::string folderPath = folder != nullptr ? FolderPathOf(*folder) : std::string();
  for (int32_t i = 0; i < grid_->ItemCount(); ++i) {
    const TIconInfo& info = grid_->Items(i).Info;
    TImageCustomStore* store = ImageMan()->Stores(info.StoreIndex);
    // An entry whose store or content can no longer be found is passed over, and the others are
    // still written.
    if (store == nullptr) continue;
    TCellPtr cell(store->ReadImage(ConcatPath(folderPath, info.Name)));
    if (cell == nullptr) continue;
    CellSaveToFile(cell.get(),
                   IncludeTrailingPathDelimiter(target) + ExportFileName(info.Name) + ".zni");
  }
}

void TZnImageDialog::ShowStatistics() {
  // Show returns at once and the window stays open, so it must outlive this method and is not held
  // by a local pointer as the import dialog is.
  auto* window = new TZnImageStateDialog(nullptr);
  AttachToMainForm(*window);
  window->SetPlaceAction(&StatisticsAction());
  window->Show();
}

// --- TCacheInfoPanel and the statistics window -------------------------------------------

void TCacheInfoPanel::Refresh() {
  // Without an image manager the panel has no cache, and its fields stay as they are.
  if (Cache == nullptr) return;
  Used->SetTextNoEvent(IntToStr(Cache->UsedCount()));
  Locks->SetTextNoEvent(IntToStr(Cache->LockCount()));
  Memory->SetTextNoEvent(IntToStr(Cache->MemorySize()));
}

namespace {

TZnEdit* AddReadOnlyField(std::string_view caption) {
  TZnEdit* edit = AddEdit(caption, ckLeft);
  edit->SetOptions(edit->Options() | opReadOnly);
  return edit;
}

// PushLayout and PopLayout form a pair: in between, the box's own column is the current layout and
// receives the three fields. Leaving out the pop would place later controls inside this box.
TCacheInfoPanel* AddCachePanel(std::string_view caption, TCustomCache* cache) {
  PushLayout();
  auto* box = AddControl<TCacheInfoPanel>();
  box->Caption().SetText(caption);
  NewLayout(box, lkColumn, 5, -1);
  box->Cache = cache;
  box->Used = AddReadOnlyField("Объекты"_cp);
  box->Locks = AddReadOnlyField("Открыто"_cp);
  box->Memory = AddReadOnlyField("Память (байт)"_cp);
  PopLayout();
  return box;
}

}  // namespace

TZnImageStateDialog::TZnImageStateDialog(TComponent* owner) : TZnForm(owner) {
  GetIcon()->SetImageName("res>help");
  GetCaption()->SetText("Статистика изображений"_cp);
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetMargin(6);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  TZnLayout* row = NewSubLayout(*column, lkRow, 0, 6);
  {
    TBuilderTarget inRow(*row);
    // There may be no manager; the panels then get a null cache, which their Refresh accepts.
    TZnImageMan* man = ImageMan();
    sourcePanel_ =
        AddCachePanel("КЭШ источников"_cp, man != nullptr ? &man->SourceCache() : nullptr);
    modifyPanel_ =
        AddCachePanel("КЭШ модификаций"_cp, man != nullptr ? &man->ModifyCache() : nullptr);
  }
  liveField_ = AddReadOnlyField("Открыто в данный момент"_cp);
  SetBounds(Left(), Top(), 560, 220);
  timer_ = std::make_unique<TTimer>(nullptr);
  // The figures are filled in by the ticks, not by the constructor.
  timer_->SetOnTimer([this](TTimer&) { Refresh(); });
}

TZnImageStateDialog::~TZnImageStateDialog() {
  // Stopped before the fields go, because each tick writes to them.
  timer_->SetEnabled(false);
}

void TZnImageStateDialog::Refresh() {
  sourcePanel_->Refresh();
  modifyPanel_->Refresh();
  liveField_->SetTextNoEvent(IntToStr(ImageMan() != nullptr ? ImageMan()->LiveImageCount() : 0));
}

// --- TZnImportPreview ----------------------------------------------------------------------

TZnImportPreview::TZnImportPreview(TComponent* owner, TZnImageImportDialog& dialog)
    : TZnCustomPanel(owner), dialog_(dialog) {
  SetFrameWidth(0);
  SetColor(clWhite);
}

void TZnImportPreview::PaintForeground(TCanvas& canvas) {
  TZnCustomPanel::PaintForeground(canvas);
  const TDecodedImage* bitmap = dialog_.Bitmap();
  if (bitmap == nullptr) return;
  const TRect r = dialog_.BitmapRect();
  const TPixelSurface& s = bitmap->Surface;
  const bool blend = dialog_.TransparencyBox().Checked() != 0;
  // Pixel by pixel over the clip: source-over with the picture's alpha when blending.
  const TRect clip = IntersectRects(canvas.ClipRect(), r);
  for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
    // A pixel takes four bytes in the order blue, green, red, alpha.
    const uint8_t* row = s.Row(y - r.Top);
    for (int32_t x = clip.Left; x < clip.Right; ++x) {
      const uint8_t* p = row + (x - r.Left) * 4;
      uint32_t b = p[0];
      uint32_t g = p[1];
      uint32_t red = p[2];
      if (blend) {
        const uint32_t a = p[3];
        // A TColor has red in its lowest byte, the reverse of the surface, hence the different
        // shifts here and in SetPixel.
        const TColor under = canvas.GetPixel(x, y);
        // Blue 200 with alpha 128 over white gives (200 * 128 + 255 * 127) / 255 = 227. Alpha 255
        // keeps the picture's value and 0 the background's.
        b = (b * a + (under >> 16 & 0xFF) * (255 - a)) / 255;
        g = (g * a + (under >> 8 & 0xFF) * (255 - a)) / 255;
        red = (red * a + (under & 0xFF) * (255 - a)) / 255;
      }
      canvas.SetPixel(x, y, static_cast<TColor>(red | g << 8 | b << 16));
    }
  }
  canvas.Brush.Color = clBlack;
  // Drawn one pixel outside the picture, for which LoadFile leaves room in the preview's size.
  canvas.FrameRect(TRect{r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1});
  const int32_t count = std::max(1, dialog_.FrameCount());
  canvas.Pen.Color = clRed;
  canvas.Pen.Style = TPenStyle::psSolid;
  const int32_t w = r.Right - r.Left;
  const int32_t h = r.Bottom - r.Top;
  // Runs to count inclusive, so the start and the end of the division are marked too. The step is
  // a whole number: 100 pixels in 3 frames give lines at 0, 33, 66 and 99.
  for (int32_t k = 0; k <= count; ++k) {
    if (dialog_.Horizontal()) {
      const int32_t x = r.Left + k * (w / count);
      canvas.MoveTo(x, r.Top);
      canvas.LineTo(x, r.Bottom);
    } else {
      const int32_t y = r.Top + k * (h / count);
      canvas.MoveTo(r.Left, y);
      canvas.LineTo(r.Right, y);
    }
  }
}

// --- TZnImageImportDialog ------------------------------------------------------------------

TZnImageImportDialog::TZnImageImportDialog(TComponent* owner) : TZnCustomDialog(owner) {
  GetCaption()->SetText("Расширенный импорт изображения"_cp);
  GetIcon()->SetImageName("image");
  TBuilderTarget target(ContentLayout());
  ContentLayout().SetMargin(6);
  TZnLayout* row = NewSubLayout(ContentLayout(), lkRow, 0, 0);
  {
    TBuilderTarget inRow(*row);
    previewBox_ = AddControl<TZnScrollBox>();
    previewBox_->SetBounds(0, 0, 400, 300);
    previewBox_->SetLayoutWidth(400);
    previewBox_->SetWidthMode(2);
    preview_ = new TZnImportPreview(previewBox_, *this);
    preview_->SetParent(&previewBox_->InnerPanel());
    // A placeholder size until LoadFile sets one from the picture.
    preview_->SetBounds(0, 0, 1, 1);
    AddSpacer(true);
  }
  TZnLayout* right = NewSubLayout(*row, lkColumn, 0, 4);
  right->SetWidthMode(2);
  right->SetWidth(200);
  {
    TBuilderTarget column(*right);
    nameField_ =
        AddDataField("res>folder", "Изображение"_cp, ckTop, [this](TObject*) { ChooseFile(); });
    // Opens a group that becomes the current layout, and each such group needs its PopLayout
    // before the next one begins.
    AddGroupBox("Характеристики"_cp, gbColumn | gbPush);
    transparency_ = AddCheckBox("прозрачность"_cp, [this](TObject*) { preview_->Invalidate(); });
    PopLayout();
    AddGroupBox("Деление"_cp, gbColumn | gbPush);
    TZnLayout* buttons = NewSubLayout(*CurrentLayout(), lkRow, 0, 4);
    {
      TBuilderTarget inButtons(*buttons);
      horizButton_ = AddButton(
          1, "горизонтально"_cp, "",
          [this](TObject*, const TZnClickRecord&) { SetHorizontal(true); }, "", ckLeft);
      vertButton_ = AddButton(
          1, "вертикально"_cp, "",
          [this](TObject*, const TZnClickRecord&) { SetHorizontal(false); }, "", ckLeft);
    }
    frameEdit_ = AddEdit("Кол. кадров"_cp, ckLeft);
    frameEdit_->OnChange = [this](TObject*, TObject*) { FrameCountEdited(); };
    PopLayout();
    AddGroupBox("Анимация"_cp, gbColumn | gbPush);
    typeBox_ = AddComboBox("Тип"_cp, ckLeft, nullptr);
    // The last argument becomes the item's TagObject, which ApplyChanges stores as the animation
    // mode. In the main dialog's preview, mode 2 is the one that runs back and forth.
    typeBox_->AddItem("Нет"_cp, "", 0);
    typeBox_->AddItem("Прямая"_cp, "", 1);
    typeBox_->AddItem("Реверсивная"_cp, "", 2);
    typeBox_->SetItemIndex(0);
    fpsEdit_ = AddEdit("FPS", ckLeft);
    fpsEdit_->SetTextNoEvent("5");
    PopLayout();
  }
  SetBounds(Left(), Top(), 640, 420);
  // Brings buttons and frame field in line with the starting values; the next call disables OK
  // until a picture is loaded.
  SyncControls();
  UpdateOkState();
}

TZnImageImportDialog::~TZnImageImportDialog() = default;

void TZnImageImportDialog::ChooseFile() {
  TFileDialogParams params;
  params.Title = "Импорт изображения"_cp;
  params.Filter =
      "Все изображения (*.ico;*.bmp; *.jpg; *.png)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG|Все файлы (*.*)|*.*"_cp;
  params.Options = fdFileMustExist;
  std::string file;
  if (!OpenFileDialog(params, file)) return;
  LoadFile(file);
}

void TZnImageImportDialog::LoadFile(std::string_view fileName) {
  const int32_t format = TZnImageImport::FormatByExt(fileName);
  // One range test serves all supported kinds, so it depends on the format constants between these
  // two being consecutive.
  if (format < kImageFormatJpeg || format > kImageFormatIco)
    RaiseError("Формат изображения пока не поддерживается"_cp);
  TFileStream stream(fileName, fmOpenRead);
  // Decoded into a local first: if the file cannot be read, the exception leaves the earlier
  // picture and its settings in place.
  auto bitmap = std::make_unique<TDecodedImage>(TZnImageImport::LoadBitmap(format, stream));
  bitmap_ = std::move(bitmap);
  // The file name without its extension is the suggested name, which the user may edit before it
  // becomes the result name.
  nameField_->SetTextNoEvent(ExtractFileNameNoExt(fileName));
  const TPixelSurface& s = bitmap_->Surface;
  // The paint box holds the picture and its frame; the inner panel takes its size, at
  // most 400 x 400.
  previewBox_->InnerPanel().SetBounds(0, 0, std::min(400, s.Width + 2),
                                      std::min(400, s.Height + 2));
  // Two pixels more than the picture in each direction leave one on every side for the black
  // frame.
  preview_->SetBounds(0, 0, s.Width + 2, s.Height + 2);
  // Only a starting value: 32-bit pictures begin with transparency on, and the user may switch it.
  transparency_->SetChecked(bitmap_->Is32Bit ? 1 : 0);
  preview_->Invalidate();
  UpdateOkState();
}

// In the preview's coordinates. The preview is two pixels larger than the picture, so left and top
// normally come to 1.
TRect TZnImageImportDialog::BitmapRect() const {
  if (bitmap_ == nullptr) return TRect{};
  const int32_t w = bitmap_->Surface.Width;
  const int32_t h = bitmap_->Surface.Height;
  const int32_t left = (preview_->Width() - w) / 2;
  const int32_t top = (preview_->Height() - h) / 2;
  return TRect{left, top, left + w, top + h};
}

// Allows no more frames than there are pixels along the division: a picture 16 wide, divided
// horizontally into 40, counts as 16 frames.
int32_t TZnImageImportDialog::EffectiveFrameCount() const {
  if (bitmap_ == nullptr) return frameCount_;
  const int32_t length = horizontal_ ? bitmap_->Surface.Width : bitmap_->Surface.Height;
  return std::max(1, std::min(frameCount_, length));
}

void TZnImageImportDialog::SetHorizontal(bool horizontal) {
  if (horizontal == horizontal_) return;
  horizontal_ = horizontal;
  SyncControls();
  preview_->Invalidate();
}

void TZnImageImportDialog::FrameCountEdited() {
  // SyncControls is writing to the field itself; taking that for typing would lead back into this
  // method.
  if (syncing_) return;
  int32_t value = 0;
  // Text that is no number, or a number below 1, counts as one frame.
  if (!TryStrToInt(frameEdit_->Text().Text(), value) || value < 1) value = 1;
  // The field is not rewritten when the count is unchanged, so it may be empty for a moment while
  // the count is 1.
  if (value == frameCount_) return;
  frameCount_ = value;
  preview_->Invalidate();
  SyncControls();
}

// Writes the present settings to the buttons and the field. syncing_ is set throughout, so that
// FrameCountEdited ignores what happens here.
void TZnImageImportDialog::SyncControls() {
  syncing_ = true;
  horizButton_->SetDown(horizontal_);
  vertButton_->SetDown(!horizontal_);
  // Text that is already right is left alone, so the field is not reset under the user's typing.
  if (frameEdit_->Text().Text() != IntToStr(frameCount_))
    frameEdit_->SetTextNoEvent(IntToStr(frameCount_));
  syncing_ = false;
}

void TZnImageImportDialog::UpdateOkState() {
  OkAction().SetEnabled(bitmap_ != nullptr);
}

// Builds the result from the decoded picture and the fields. An error on the way leaves by
// exception before resultCell_ is replaced.
void TZnImageImportDialog::ApplyChanges() {
  TZnCustomDialog::ApplyChanges();
  if (bitmap_ == nullptr) RaiseError("Файл изображения не выбран"_cp);
  // Raises the conversion error for text that is no integer, before the frames are cut.
  const int32_t fps = StrToInt(fpsEdit_->Text().Text());
  resultName_ = nameField_->Text().Text();
  // The frame count is the limited one, so a count beyond the picture's length never reaches the
  // division.
  std::unique_ptr<IZnBitmap> picture =
      TZnImageImport::FromBitmap(*bitmap_, EffectiveFrameCount(), horizontal_);
  auto* bitmap = dynamic_cast<TZnBitmap*>(picture.get());
  if (bitmap == nullptr) RaiseError("Формат изображения пока не поддерживается"_cp);
  if (transparency_->Checked() != 0) bitmap->SetFormatFlags(bitmap->FormatFlags() | kZnBitmapAlpha);
  bitmap->SetFramesPerSecond(fps);
  TZnTreeItem* type = typeBox_->Selected();
  bitmap->SetAnimationMode(static_cast<uint8_t>(type != nullptr ? type->TagObject : 0));
  resultCell_.reset(bitmap->SaveToCell());
}

// --- TZnImageSelector ----------------------------------------------------------------------

namespace {

// Both rectangles are in thousandths of the square: Area is where the mouse finds the slot, Part
// is where its picture is drawn.
struct TSlotRow {
  TRect Area;
  TRect Part;
};
// First the whole square, then the quarters clockwise from the top left, then the centre. The
// quarter pictures are larger than their mouse areas and overlap. HitTest depends on this order.
constexpr TSlotRow kSlots[6] = {
    {{0, 0, 1000, 1000}, {0, 0, 1000, 1000}},    {{100, 100, 500, 500}, {0, 0, 600, 600}},
    {{500, 100, 900, 500}, {400, 0, 1000, 600}}, {{500, 500, 900, 900}, {400, 400, 1000, 1000}},
    {{100, 500, 500, 900}, {0, 400, 600, 1000}}, {{300, 300, 700, 700}, {200, 200, 800, 800}},
};

// The sum of the differences of the four edges, which is 0 for equal rectangles.
int32_t RectDistance(const TRect& a, const TRect& b) {
  return std::abs(a.Left - b.Left) + std::abs(a.Top - b.Top) + std::abs(a.Right - b.Right) +
         std::abs(a.Bottom - b.Bottom);
}

}  // namespace

TZnImageSelector::TZnImageSelector(TComponent* owner)
    : TZnCustomPanel(owner), image_(std::make_unique<TZnImage>()) {
  SetSkinType(2);
  SetOptions(Options() | 0x80);
  // Needs image_, whose parts it lays out, so the image is made in the initialiser list.
  BuildSlots();
  Constraints().SetMinHeight(100);
}

TZnImageSelector::~TZnImageSelector() = default;

// Lays out mouse areas and image parts together, because a slot's number is also used as the
// number of its part.
void TZnImageSelector::BuildSlots() {
  if (single_) {
    slots_.assign(1, kSlots[0].Area);
    image_->SetPartCount(1);
    image_->Part(0).SetRect(kSlots[0].Part);
    return;
  }
  slots_.clear();
  image_->SetPartCount(6);
  for (int32_t i = 0; i < 6; ++i) {
    slots_.push_back(kSlots[i].Area);
    image_->Part(i).SetRect(kSlots[i].Part);
  }
}

void TZnImageSelector::SetSingle(bool single) {
  if (single == single_) return;
  single_ = single;
  BuildSlots();
  Invalidate();
}

void TZnImageSelector::SetMargin(int32_t margin) {
  if (margin == margin_) return;
  margin_ = margin;
  Invalidate();
}

void TZnImageSelector::SetHotSlot(int32_t slot) {
  // Mouse moves within one slot end here, so they cause no repainting.
  if (slot == hotSlot_) return;
  hotSlot_ = slot;
  Invalidate();
}

void TZnImageSelector::SetSlot(int32_t index, const TRect& rect) {
  // Changes the mouse area alone, not the picture part. An index out of range throws
  // std::out_of_range.
  slots_.at(static_cast<std::size_t>(index)) = rect;
}

void TZnImageSelector::SetSlotCount(int32_t count) {
  slots_.resize(static_cast<std::size_t>(std::max(0, count)));
}

void TZnImageSelector::SetChoices(const std::vector<int32_t>& stores) {
  // Store indices handed to the image dialog as its filter; with none given it lists all stores.
  choices_ = stores;
}

// The largest centred square inside the margin: an inner area of 300x200 with margin 10 leaves
// 280x180 and so a side of 180. Too large a margin gives side 0, an empty rectangle that
// PaintForeground skips.
TRect TZnImageSelector::SquareRect() const {
  TRect r = GetInnerRect();
  r = TRect{r.Left + margin_, r.Top + margin_, r.Right - margin_, r.Bottom - margin_};
  const int32_t cx = r.Left + (r.Right - r.Left) / 2;
  const int32_t cy = r.Top + (r.Bottom - r.Top) / 2;
  const int32_t side = std::min(std::max(0, r.Right - r.Left), std::max(0, r.Bottom - r.Top));
  return TRect{cx - side / 2, cy - side / 2, cx - side / 2 + side, cy - side / 2 + side};
}

// Turns thousandths into pixels. Each edge is rounded from the square's corner, not from the
// slot's width, so neighbouring slots share an edge without gap or overlap: in a square of 150 the
// value 500 is 75 for both.
TRect TZnImageSelector::SlotRect(int32_t index, const TRect& square) const {
  const double w = std::max(0, square.Right - square.Left) / 1000.0;
  const double h = std::max(0, square.Bottom - square.Top) / 1000.0;
  const TRect& s = slots_.at(static_cast<std::size_t>(index));
  // Nearest integer, halves to even.
  auto round = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
  return TRect{square.Left + round(w * s.Left), square.Top + round(h * s.Top),
               square.Left + round(w * s.Right), square.Top + round(h * s.Bottom)};
}

int32_t TZnImageSelector::HitTest(const TPoint& point) const {
  const TRect square = SquareRect();
  // Goes from the last slot to the first, so that the centre wins over the quarters and the whole
  // square gets what is left. The point (400, 400) of a 1000-pixel square lies in slots 0, 1 and
  // 5, and the answer is 5.
  for (int32_t i = SlotCount() - 1; i >= 0; --i) {
    const TRect r = SlotRect(i, square);
    if (point.X >= r.Left && point.X < r.Right && point.Y >= r.Top && point.Y < r.Bottom) return i;
  }
  return -1;
}

void TZnImageSelector::PaintForeground(TCanvas& canvas) {
  TZnCustomPanel::PaintForeground(canvas);
  const TRect square = SquareRect();
  if (IsRectEmpty(square)) return;
  image_->Draw(canvas, square);
  // The number is checked against the present count, because the slots may have become fewer since
  // the mouse moved.
  if (!GetEnabled() || hotSlot_ < 0 || hotSlot_ >= SlotCount()) return;
  // The hot slot: a 2-pixel red strip inside its rectangle.
  const TRect r = SlotRect(hotSlot_, square);
  canvas.Brush.Color = clRed;
  canvas.Brush.Style = TBrushStyle::bsSolid;
  canvas.FrameRect(r);
  canvas.FrameRect(TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1});
}

void TZnImageSelector::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseMove(shift, x, y);
  SetHotSlot(HitTest(TPoint{x, y}));
}

void TZnImageSelector::MouseLeave() {
  TZnCustomPanel::MouseLeave();
  SetHotSlot(-1);
}

void TZnImageSelector::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseUp(button, shift, x, y);
  // The slot under the pointer at release counts, wherever the button went down.
  const int32_t slot = HitTest(TPoint{x, y});
  if (slot < 0) return;
  if (button == mbLeft) {
    PickImage(slot);
  } else if (button == mbRight) {
    ClearSlot(slot);
  }
}

void TZnImageSelector::ClearSlot(int32_t slot) {
  // An empty source takes the picture out, but the part and its place remain.
  image_->Part(slot).SetSource(TZnImageSource{});
  Changed();
}

// Runs the image dialog and puts the choice into the clicked slot. The chosen image belongs to the
// dialog's grid, so it is used here only while the dialog exists.
void TZnImageSelector::PickImage(int32_t slot) {
  auto dialog = std::make_unique<TZnImageDialog>();
  AttachToMainForm(*dialog);
  dialog->SetPlaceAction(this);
  for (int32_t index : choices_) dialog->AddStore(index);
  if (!dialog->Execute()) return;
  TZnImage* chosen = dialog->SelectedImage();
  if (chosen == nullptr) return;
  // A single-layer image fills the clicked slot; one with several layers replaces the whole
  // content, whichever slot was clicked.
  if (chosen->PartCount() < 2) {
    const TZnImageSource source = chosen->BasePart().GetSource();
    // A picture with a store address stays a reference to that store entry. Without one its
    // content has to be taken along as a cell.
    if (source.Address.StoreIndex != 0) {
      image_->Part(slot).SetSource(source);
    } else {
      TCellPtr cell(chosen->BasePart().PackCell());
      image_->Part(slot).SetSourceCell(cell.get());
    }
  } else {
    SetImage(chosen);
  }
  Changed();
}

// Empties the slots, then gives each layer of the image to the part whose rectangle is nearest. A
// layer {0, 0, 500, 500} is 200 away from slot 1's part {0, 0, 600, 600} and 1000 from the whole
// square, so it goes to slot 1. If two layers choose the same part, the later one is assigned over
// the earlier. OnChange is not called; PickImage reports the change itself.
void TZnImageSelector::SetImage(const TZnImage* image) {
  for (int32_t i = 0; i < image_->PartCount(); ++i) image_->Part(i).SetSource(TZnImageSource{});
  if (image != nullptr) {
    auto& given = const_cast<TZnImage&>(*image);
    for (int32_t i = 0; i < given.PartCount(); ++i) {
      TImagePart& part = given.Part(i);
      int32_t best = -1;
      int32_t bestDistance = 0;
      for (int32_t k = 0; k < image_->PartCount(); ++k) {
        const int32_t d = RectDistance(image_->Part(k).GetRect(), part.GetRect());
        // With equal distances the earlier part stays chosen. The best < 0 test takes the first
        // part whatever its distance.
        if (best < 0 || d < bestDistance) {
          best = k;
          bestDistance = d;
        }
      }
      if (best >= 0) image_->Part(best).Assign(part);
    }
  }
  Invalidate();
}

// Returns a new image that the caller owns, reduced to the filled slots; the selector keeps its
// empty parts for later picks.
std::unique_ptr<TZnImage> TZnImageSelector::GetImage() const {
  std::unique_ptr<TZnImage> copy = TZnImage::Clone(image_.get());
  if (copy == nullptr) copy = std::make_unique<TZnImage>();
  // From last to first, since a deletion shifts the numbers of the parts after it.
  for (int32_t i = copy->PartCount() - 1; i >= 0; --i)
    if (copy->Part(i).IsEmpty()) copy->DeletePart(i);
  return copy;
}

void TZnImageSelector::Changed() {
  if (OnChange) OnChange(this);
  Invalidate();
}

}  // namespace zn
