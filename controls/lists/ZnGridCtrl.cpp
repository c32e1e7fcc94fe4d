/*
 * Draws a table inside the client panel of a scroll panel: header columns are real child controls,
 * while cells are plain objects with no window of their own. Columns enter the grid's list through
 * the control-change message, and their widths drive cell rectangles, hit tests, painting and the
 * horizontal bar. Painting runs from PaintClient through PaintCell to the cell, its values and its
 * buttons; a change in a text or image container travels back through the cell to InvalidateCell.
 * Mouse input is turned from grid to panel to cell coordinates. The cell grid keeps a row array
 * beside the base grid's row count, and SyncCells must bring them together after every change of
 * either count.
 */
#include "controls/lists/ZnGridCtrl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "controls/platform/Application.h"
#include "controls/platform/Control.h"
#include "controls/platform/Windows.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::ZnGridCtrl {

namespace {

constexpr TColor kFocusMarkColor = 0xE06828;
constexpr TColor kColumnColor = 0xE0E0E0;
constexpr TColor kCellButtonColor = 0xE0E0E0;
// Counted in characters, not pixels: it is the line length UpdateHint gives to WrapHintText.
constexpr size_t kHintWidth = 100;

[[noreturn]] void RaiseListIndex(int32_t index) {
  throw EListError(Format("List index out of bounds (%d)", {index}));
}

}  // namespace

// --- TColumnIconList -------------------------------------------------------------------------

TZnImageContainer& TColumnIconList::GetIcon(int32_t index) {
  // Asking for an icon creates it. An index past the end grows the list with empty slots, so index
  // 2 on an empty list leaves slots 0 and 1 null; a negative index raises.
  if (index < 0) RaiseListIndex(index);
  if (static_cast<size_t>(index) >= icons_.size()) icons_.resize(static_cast<size_t>(index) + 1);
  auto& slot = icons_[static_cast<size_t>(index)];
  if (slot == nullptr) {
    slot = std::make_unique<TZnImageContainer>();
    slot->SetStyle(isStretch | isProportional);
    slot->OnChange = [this](TObject*) { column_.Invalidate(); };
    column_.Invalidate();
  }
  return *slot;
}

// Looks without creating, so painting, pressing and saving do not fill the list with empty
// containers. Callers must expect null both for a bad index and for a slot never asked for.
TZnImageContainer* TColumnIconList::IconOrNil(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= icons_.size()) return nullptr;
  return icons_[static_cast<size_t>(index)].get();
}

// --- TGridColumn -----------------------------------------------------------------------------

TGridColumn::TGridColumn(TComponent* owner) : TZnCustomPanel(owner), rightIcons_(*this), leftIcons_(*this) {
  SetSkinType(skGridHeader);
  SetBounds(Left(), Top(), 100, 20);
  caption_ = std::make_unique<TZnTextContainer>();
  caption_->SetFont(new TZnFont(Font().Value()));
  caption_->FontOwned = true;
  caption_->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  caption_->SetBorders(TRect{4, 0, 4, 0});
  caption_->SetModified(false);
  // SaveProps writes the caption only when these flags are not 0, so they are cleared once the
  // set-up above is done. OnChange is attached after that, which keeps the set-up from
  // invalidating the column.
  caption_->SetModifyFlags(0);
  caption_->OnChange = [this](TObject*) { Invalidate(); };
  SetDoubleBuffered(true);
  SetSides(fsRight | fsBottom);
  SetColor(kColumnColor);
  ApplyClickable();
}

TGridColumn::~TGridColumn() {
  // The parent's removal notice comes after this part is gone: the column leaves now.
  if (grid_ != nullptr) {
    // Clearing the link to the grid afterwards marks the column as out of the list. FreeAll clears
    // it before deleting, so this branch is skipped when the grid itself frees its columns.
    grid_->Columns().Remove(this);
    grid_->InvalidateClient();
    grid_ = nullptr;
  }
  // The handler captures this column, so it is detached before the caption is destroyed with the
  // other members.
  if (caption_ != nullptr) caption_->OnChange = nullptr;
}

void TGridColumn::ApplyClickable() { SetOption(0, clickable_); }

// The pressed look is spread over three places: the panel's visual state, the active flag of the
// caption and the pressed flag of the left icons. Right icons keep their style. Slots without an
// icon are passed over.
void TGridColumn::SetPressed(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  SetVisualState(pressed ? VisualState() | vsDown : VisualState() & ~vsDown);
  caption_->SetTextStyle(pressed ? caption_->TextStyle() | tsActive : caption_->TextStyle() & ~tsActive);
  for (int32_t i = 0; i < leftIcons_.Count(); ++i) {
    if (TZnImageContainer* icon = leftIcons_.IconOrNil(i))
      icon->SetStyle(pressed ? icon->Style() | isPressed : icon->Style() & ~isPressed);
  }
  Invalidate();
}

void TGridColumn::SetClickable(bool clickable) {
  if (clickable == clickable_) return;
  clickable_ = clickable;
  ApplyClickable();
}

int32_t TGridColumn::GetIndex() const { return grid_ != nullptr ? grid_->Columns().IndexOf(this) : -1; }

bool TGridColumn::IsFocused() const {
  return grid_ != nullptr && GetIndex() == grid_->FocusedCell().X;
}

// The index is the place the column has after the move, and one out of range raises from Move.
// Only the header order and the layout change here; cells stay under their column numbers. Without
// a grid nothing happens.
void TGridColumn::SetIndex(int32_t index) {
  if (grid_ == nullptr) return;
  grid_->Columns().Move(GetIndex(), index);
  grid_->ColumnsChanged();
}

bool TGridColumn::EditCaption() {
  TZnCustomPanel::EditCaption(caption_.get());
  return true;
}

// Icons take their space from both ends and the caption gets what is left. With an inner width of
// 100 and one icon 16 wide on each side, the text runs from 16 to 84. Each icon's width is
// measured for the full inner height.
void TGridColumn::PaintForeground(TCanvas& canvas) {
  TZnCustomPanel::PaintForeground(canvas);
  const TRect inner = GetInnerRect();
  const int32_t h = std::max(0, inner.Bottom - inner.Top);
  int32_t left = inner.Left;
  for (int32_t i = 0; i < leftIcons_.Count(); ++i) {
    TZnImageContainer* icon = leftIcons_.IconOrNil(i);
    if (icon == nullptr || icon->IsEmpty()) continue;
    const int32_t w = icon->MeasureSize(0, h).cx;
    icon->Paint(canvas, TRect{left, inner.Top, left + w, inner.Top + h});
    left += w;
  }
  int32_t right = inner.Right;
  for (int32_t i = 0; i < rightIcons_.Count(); ++i) {
    TZnImageContainer* icon = rightIcons_.IconOrNil(i);
    if (icon == nullptr || icon->IsEmpty()) continue;
    const int32_t w = icon->MeasureSize(0, h).cx;
    // Right icons are laid from the edge inwards, so icon 0 is the rightmost.
    icon->Paint(canvas, TRect{right - w, inner.Top, right, inner.Top + h});
    right -= w;
  }
  const TRect text{left, inner.Top, right, inner.Bottom};
  // When the icons use up the whole width the text rectangle is empty and the caption is not
  // painted.
  if (caption_->IsEmpty() || IsRectEmpty(text) || !RectsMeet(text, canvas.ClipRect())) return;
  const TBrushStyle old = canvas.Brush.Style;
  // A clear brush lets the header background show through behind the letters; the canvas is
  // shared, so the old style is put back afterwards.
  canvas.Brush.Style = TBrushStyle::bsClear;
  caption_->Paint(canvas, text);
  canvas.Brush.Style = old;
}

void TGridColumn::SaveProps(TObjMaker& block) {
  TZnCustomPanel::SaveProps(block);
  TComponentSaver saver(block);
  // Only a caption or icon marked as modified is stored, so an untouched column adds neither key.
  // Of all the icons only left icon 0 is kept.
  if (caption_->ModifyFlags() != 0) {
    if (PCell cell = caption_->SaveToCell()) saver.WriteValue("Caption", cell);
  }
  TZnImageContainer* icon = leftIcons_.IconOrNil(0);
  if (icon != nullptr && icon->ModifyFlags() != 0) {
    if (PCell cell = icon->SaveToCell()) saver.WriteValue("Image", cell);
  }
}

void TGridColumn::LoadProps(TObjMaker& block) {
  {
    // The saver lives in its own scope so that it is finished with the block before the base class
    // reads from it.
    TComponentSaver saver(block);
    if (PCell cell = saver.ReadValue("Caption")) caption_->LoadFromCell(cell);
    // GetIcon makes the icon when the stored value is there; without the value the column stays
    // without one.
    if (PCell cell = saver.ReadValue("Image")) leftIcons_.GetIcon(0).LoadFromCell(cell);
  }
  TZnCustomPanel::LoadProps(block);
}

void TGridColumn::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseDown(button, shift, x, y);
  // The state is checked after the base call because a handler run from there may have begun
  // destroying the column.
  if (button != mbLeft || !clickable_ || IsDestroyingControl()) return;
  tracking_ = true;
  SetPressed(true);
}

void TGridColumn::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseMove(shift, x, y);
  // While the button is held the pressed look follows the pointer: it goes when the pointer leaves
  // the column and returns when it comes back.
  if (tracking_) SetPressed(PtInRect(ClientRect(), TPoint{x, y}));
}

void TGridColumn::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // The pressed look ends before the base class handles the release, so handlers called from there
  // see the column already raised.
  if (tracking_) {
    tracking_ = false;
    SetPressed(false);
  }
  TZnCustomPanel::MouseUp(button, shift, x, y);
}

// --- TGridColumns ----------------------------------------------------------------------------

TGridColumns::~TGridColumns() { FreeAll(); }

// Widths count even when the header is hidden, because the columns still define the cell widths
// then.
int32_t TGridColumns::GetTotalWidth() const {
  int32_t total = 0;
  for (TGridColumn* column : items_) total += column->Width();
  return total;
}

int32_t TGridColumns::IndexOf(const TGridColumn* column) const {
  auto it = std::find(items_.begin(), items_.end(), column);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

// A column that is not in the list is ignored, so the column's destructor and the control-list
// notification may both ask for the removal.
void TGridColumns::Remove(TGridColumn* column) {
  auto it = std::find(items_.begin(), items_.end(), column);
  if (it != items_.end()) items_.erase(it);
}

// Both indexes are checked before anything changes. The target is the final position: moving 0 to
// 2 in A B C D gives B C A D.
void TGridColumns::Move(int32_t from, int32_t to) {
  const int32_t n = Count();
  if (from < 0 || from >= n) RaiseListIndex(from);
  if (to < 0 || to >= n) RaiseListIndex(to);
  TGridColumn* column = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, column);
}

// Each column is taken out of the list and loses its grid before it is deleted, so its destructor
// does not reach back into the list being emptied. Going from the back also avoids shifting the
// rest.
void TGridColumns::FreeAll() {
  while (!items_.empty()) {
    TGridColumn* column = items_.back();
    items_.pop_back();
    column->grid_ = nullptr;
    delete column;
  }
}

// --- TZnCustomGrid2 --------------------------------------------------------------------------

TZnCustomGrid2::TZnCustomGrid2(TComponent* owner) : TZnScrollPanel(owner) {
  Font().SetName("Tahoma");
  ClientPanel().Font().SetName("Tahoma");
  HorizScroll().LineStep = 10;
  SetSkinType(skEditor);
  ClientPanel().SetColor(0xFFFFFF);
  ClientPanel().SetDoubleBuffered(true);
  SetFrame(fsSunken);
  SetOptions(Options() | opFocusedInside);
}

TZnCustomGrid2::~TZnCustomGrid2() {
  // Set before the columns go: their removal notices still arrive at the grid, and
  // ControlListChanged and ArrangeColumns return at once on this flag.
  destroying_ = true;
  columns_.FreeAll();
}

void TZnCustomGrid2::SetRowHeight(int32_t height) {
  // Heights below 1 are refused because row lookup and the visible row count divide by this value.
  if (height < 1 || height == rowHeight_) return;
  rowHeight_ = height;
  InvalidateRows();
}

void TZnCustomGrid2::SetRowCount(int32_t count) {
  if (count == rowCount_) return;
  // A negative count becomes 0. RowCountChanged runs before the repaint is requested, so a
  // descendant has its rows in step with the new count by then.
  rowCount_ = std::max(0, count);
  RowCountChanged();
  InvalidateRows();
}

// Columns are added and removed at the right end. Neither loop changes the list itself: a new
// column joins when SetParent makes the client panel report it, and a deleted one leaves in its
// own destruction. Both loops rely on this to end.
void TZnCustomGrid2::SetColumnCount(int32_t count) {
  count = std::max(0, count);
  const int32_t before = columns_.Count();
  if (count == before) return;
  while (columns_.Count() < count) {
    auto* column = new TGridColumn(this);
    column->SetParent(&ClientPanel());  // joins through the control-list notification
  }
  while (columns_.Count() > count) {
    TGridColumn* column = columns_.GetColumn(columns_.Count() - 1);
    delete column;  // leaves the list through the control-list notification
  }
  // Comes before the layout so that the cell grid has cells for the new columns before anything is
  // arranged or repainted.
  ColumnCountChanged();
  ArrangeColumns();
  RequestScrollUpdate();
  InvalidateClient();
}

void TZnCustomGrid2::SetHeaderHeight(int32_t height) {
  if (height == headerHeight_) return;
  headerHeight_ = height;
  if (headerVisible_) ViewChanged();
}

void TZnCustomGrid2::SetHeaderVisible(bool visible) {
  if (visible == headerVisible_) return;
  headerVisible_ = visible;
  ArrangeColumns();
  ViewChanged();
  InvalidateClient();
}

// The count may be larger than the number of columns; GetFixedWidth, ArrangeColumns and
// PaintClient cut it to the columns there are, so it can be set before the columns exist.
void TZnCustomGrid2::SetFixedColumnCount(int32_t count) {
  if (count == fixedColumnCount_) return;
  fixedColumnCount_ = count;
  ArrangeColumns();
  InvalidateClient();
}

void TZnCustomGrid2::SetDrawLines(bool draw) {
  if (draw == drawLines_) return;
  drawLines_ = draw;
  InvalidateRows();
}

// Mode 1 stretches the columns over the grid's width in proportion to their base widths; any other
// value keeps each column's own width and lets the grid scroll.
void TZnCustomGrid2::SetLayoutMode(uint8_t mode) {
  if (mode == layoutMode_) return;
  layoutMode_ = mode;
  ArrangeColumns();
}

TRect TZnCustomGrid2::GetRowsRect() const {
  TRect r = ClientPanel().GetInnerRect();
  r.Top += GetHeaderOffset();
  // A panel lower than the header would give a rectangle with its bottom above its top; it is made
  // empty instead.
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

int32_t TZnCustomGrid2::GetVisibleRowCount() const {
  const TRect r = GetRowsRect();
  // Counts whole rows only: 105 pixels with a row height of 20 give 5.
  return std::max(0, r.Bottom - r.Top) / rowHeight_;
}

// Client panel coordinates, with horizontal scrolling applied to the columns that are not fixed.
// With widths 100, 50, 80, one fixed column and a scroll position of 30, column 2 runs from 120 to
// 200. A column out of range gives an empty rectangle; the row is not checked, so callers check it
// themselves.
TRect TZnCustomGrid2::GetCellRect(TPoint cell) const {
  if (cell.X < 0 || cell.X >= columns_.Count()) return TRect{0, 0, 0, 0};
  int32_t left = 0;
  for (int32_t c = 0; c < cell.X; ++c) left += columns_.GetColumn(c)->Width();
  if (cell.X >= fixedColumnCount_) left -= HorizScroll().Position();
  const int32_t top = GetHeaderOffset() + cell.Y * rowHeight_;
  return TRect{left, top, left + columns_.GetColumn(cell.X)->Width(), top + rowHeight_};
}

TPoint TZnCustomGrid2::CellPointAt(TPoint point) const {
  // Division rounds toward zero, so a point just above the rows also yields row 0. With a header
  // of 20 and rows of 20, y 5 gives row 0, whose rectangle starts at 20, and the test below
  // rejects it. The row may lie past the last one; FocusCellAt and GetCell check that.
  const int32_t row = (point.Y - GetHeaderOffset()) / rowHeight_;
  // Columns are tried from the left, so a fixed column wins over a scrolled one lying beneath it.
  for (int32_t c = 0; c < columns_.Count(); ++c) {
    if (PtInRect(GetCellRect(TPoint{c, row}), point)) return TPoint{c, row};
  }
  return TPoint{-1, -1};
}

int32_t TZnCustomGrid2::GetFixedWidth() const {
  int32_t width = 0;
  const int32_t n = std::min(fixedColumnCount_, columns_.Count());
  for (int32_t c = 0; c < n; ++c) width += columns_.GetColumn(c)->Width();
  return width;
}

void TZnCustomGrid2::InvalidateCell(TPoint cell) {
  const TRect r = GetCellRect(cell);
  // An empty rectangle covers the focus at column -1 and other cells without a column. Without a
  // window handle there is nothing on the screen to refresh.
  if (IsRectEmpty(r) || !ClientPanel().HandleAllocated()) return;
  InvalidateClientRect(r);
}

void TZnCustomGrid2::InvalidateRows() {
  if (!ClientPanel().HandleAllocated()) return;
  InvalidateClientRect(GetRowsRect());
}

void TZnCustomGrid2::PlaceColumn(TGridColumn& column, int32_t x, int32_t width) {
  // While scrolling, a column keeps its pixels and moves without a repaint or a raise.
  if (placing_ && column.HandleAllocated()) {
    // The window is moved directly, without redraw, since Scrolled shifts the picture itself.
    // SWP_NOZORDER makes the HWND_TOP argument have no effect. SetBounds is the fallback when the
    // call fails.
    if (!SetWindowPos(column.Handle(), HWND_TOP, x, 0, width, headerHeight_,
                      SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOZORDER))
      column.SetBounds(x, 0, width, headerHeight_);
    return;
  }
  column.SetBounds(x, 0, width, headerHeight_);
  column.BringToFront();
}

// Moving a column can trigger alignment, which calls ClientAligned and so this method again; the
// arranging flag and the disabled alignment stop that loop. Both are restored on failure too,
// otherwise the grid would never lay out its columns again.
void TZnCustomGrid2::ArrangeColumns() {
  if (arranging_ || destroying_) return;
  arranging_ = true;
  TZnScrollClientPanel& client = ClientPanel();
  client.DisableAlign();
  try {
    const int32_t n = columns_.Count();
    if (layoutMode_ == 1) {
      const TRect inner = GetInnerRect();
      const int32_t w = std::max(0, inner.Right - inner.Left);
      int64_t base = 0;
      // BaseWidth is the width a column had when it joined, and the stretching does not write it,
      // so repeated resizing does not pile up rounding errors.
      for (int32_t c = 0; c < n; ++c) base += columns_.GetColumn(c)->BaseWidth;
      const float scale = base == 0 ? 0.0f : static_cast<float>(w) / static_cast<float>(base);
      std::vector<int32_t> widths(static_cast<size_t>(n));
      int32_t sum = 0;
      for (int32_t c = 0; c < n; ++c) {
        // Fractions are cut off and the lost pixels are handed out below, one per column from the
        // left. Three base widths of 30 in 100 pixels give 33 each, sum 99, rest 1, and so 34, 33,
        // 33.
        widths[static_cast<size_t>(c)] =
            static_cast<int32_t>(static_cast<float>(columns_.GetColumn(c)->BaseWidth) * scale);
        sum += widths[static_cast<size_t>(c)];
      }
      int32_t rest = w - sum;
      // A zero base leaves every width 0 and the remainder unspread only when there are
      // no columns; the spread is bounded by the remainder.
      for (int32_t c = 0; n > 0 && rest != 0; c = (c + 1) % n) {
        if (rest > 0) {
          ++widths[static_cast<size_t>(c)];
          --rest;
        } else {
          --widths[static_cast<size_t>(c)];
          ++rest;
        }
      }
      int32_t x = 0;
      for (int32_t c = 0; c < n; ++c) {
        PlaceColumn(*columns_.GetColumn(c), x, widths[static_cast<size_t>(c)]);
        x += widths[static_cast<size_t>(c)];
      }
    } else {
      int32_t x = 0;
      const int32_t fixed = std::min(fixedColumnCount_, n);
      for (int32_t c = 0; c < fixed; ++c) {
        TGridColumn& column = *columns_.GetColumn(c);
        const int32_t width = column.Width();
        PlaceColumn(column, x, width);
        x += width;
      }
      // The offset kept by the grid is used here rather than the bar's position, because during
      // Scrolled the bar still reports the old one.
      x -= scrollOffset_;
      for (int32_t c = fixed; c < n; ++c) {
        TGridColumn& column = *columns_.GetColumn(c);
        const int32_t width = column.Width();
        PlaceColumn(column, x, width);
        x += width;
      }
      // The fixed columns cover the scrollable ones that slide under them.
      if (!placing_) {
        for (int32_t c = 0; c < fixed; ++c) columns_.GetColumn(c)->BringToFront();
      }
    }
    // Hidden columns keep their bounds, so the cells below do not change width when the header is
    // switched off.
    for (int32_t c = 0; c < n; ++c) columns_.GetColumn(c)->SetVisible(headerVisible_);
  } catch (...) {
    client.EnableAlign();
    arranging_ = false;
    throw;
  }
  client.EnableAlign();
  arranging_ = false;
}

void TZnCustomGrid2::ColumnsChanged() {
  ArrangeColumns();
  ViewChanged();
  InvalidateClient();
}

// The centre of the focused cell in client panel coordinates. Without a valid focused column the
// rectangle is empty and the result is the point 0, 0.
TPoint TZnCustomGrid2::GetGridCenter() const {
  const TRect r = GetCellRect(focusedCell_);
  return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

// CellChanging gets the cell by reference, so a handler can redirect the move, or refuse it by
// putting the current cell back; the second comparison catches that. The range is not checked
// here. Handlers of FocusedCellChanged already see the new cell.
void TZnCustomGrid2::SetFocusedCell(TPoint cell) {
  if (cell == focusedCell_) return;
  CellChanging(cell);
  if (cell == focusedCell_) return;
  const TPoint old = focusedCell_;
  focusedCell_ = cell;
  FocusedCellChanged();
  InvalidateCell(old);
  InvalidateCell(cell);
  ScrollColumnIntoView(cell.X);
}

void TZnCustomGrid2::SetFocusedColumn(int32_t column) {
  if (column == focusedCell_.X) return;
  SetFocusedCell(TPoint{column, focusedCell_.Y});
}

// Moves the bar by the smallest step that shows the column; fixed columns need none. In a panel
// 300 wide with 50 fixed, a column at 280 to 360 scrolls by 60.
void TZnCustomGrid2::ScrollColumnIntoView(int32_t column) {
  if (column < fixedColumnCount_ || column >= columns_.Count()) return;
  TRect area = ClientPanel().GetInnerRect();
  area.Left += GetFixedWidth();
  const TRect r = GetCellRect(TPoint{column, focusedCell_.Y});
  int32_t d = r.Right > area.Right ? r.Right - area.Right : 0;
  // The left edge has priority when the column is wider than the free area: for a column at 100 to
  // 400 in that same panel the step drops from 100 to 50, which puts its left edge right beside
  // the fixed part.
  if (r.Left - d < area.Left) d = r.Left - area.Left;
  if (d != 0) HorizScroll().SetPosition(HorizScroll().Position() + d);
}

// The base grid paints only the focus mark; the cell grid calls this first and draws the content
// over it. With grid lines on, the mark fills the whole body; without them it gets a frame and
// fills the inside.
void TZnCustomGrid2::PaintCell(const TGridCellPaint& paint) {
  if (!paint.Focused) return;
  TCanvas& canvas = *paint.Canvas;
  PaintWithTool(skItem, canvas, [&](TSkinToolCustom& tool) {
    tool.FrameColor = kFocusMarkColor;
    tool.BackgroundColor = kFocusMarkColor;
    // The mark looks different when the grid itself has the focus, which is why FocusChanged
    // invalidates the focused cell.
    const TVisualState state = Focused() ? 2 : 1;
    TRect fill = paint.Rect;
    if (!drawLines_) {
      tool.PaintFrame(paint.Rect, fsRaised, 1, kAllSides, state);
      tool.GetInnerRect(paint.Rect, fsRaised, fill, 1, kAllSides);
    }
    tool.PaintBackground(fill, state);
  });
}

void TZnCustomGrid2::RowsInserted(int32_t index, int32_t count) {
  const TPoint focused = focusedCell_;
  // The focus is parked at column -1 so that the old mark is invalidated before the pixels are
  // shifted, and put back after the scroll. Change handlers therefore run for both steps.
  SetFocusedCell(TPoint{-1, focused.Y});
  const TRect rows = GetRowsRect();
  const TRect area{rows.Left, GetHeaderOffset() + index * rowHeight_, rows.Right,
                   GetHeaderOffset() + rowCount_ * rowHeight_};
  // While updates are locked in the grid or in its panel the picture is not scrolled. A negative
  // count shifts the rows up.
  if (!IsRectEmpty(area) && (InternalState() & isUpdateLocked) == 0 &&
      (ClientPanel().InternalState() & isUpdateLocked) == 0)
    ScrollClient(area, 0, count * rowHeight_);
  SetFocusedCell(focused);
}

void TZnCustomGrid2::ViewChanged() {
  if (OnViewChanged) OnViewChanged(*this);
}

void TZnCustomGrid2::CellChanging(TPoint& cell) {
  if (OnCellChanging) OnCellChanging(*this, cell);
}

void TZnCustomGrid2::FocusedCellChanged() {
  if (OnFocusedCellChanged) OnFocusedCellChanged(*this);
}

// A column whose height was changed passes it on to the header height, and the following layout
// gives it to every other column.
void TZnCustomGrid2::ClientAligned(TControl* control) {
  if (auto* column = dynamic_cast<TGridColumn*>(control)) {
    SetHeaderHeight(column->Height());
    InvalidateClient();
  }
  ArrangeColumns();
  RequestScrollUpdate();
}

void TZnCustomGrid2::AlignControls(TControl* control, TRect& rect) {
  TZnScrollPanel::AlignControls(control, rect);
  if (!IsDestroyingControl()) RequestScrollUpdate();
}

// Called with the new position while the bar still holds the old one. The offset is stored first,
// then the header windows are moved, then the picture right of the fixed columns is shifted by the
// difference: from 30 to 50 it goes 20 pixels to the left. Other bars are ignored.
void TZnCustomGrid2::Scrolled(TZnCustomScrollBar& bar, int32_t& position) {
  if (&bar != &HorizScroll()) return;
  TRect area = ClientPanel().GetInnerRect();
  area.Left += GetFixedWidth();
  const int32_t old = bar.Position();
  scrollOffset_ = position;
  placing_ = true;
  try {
    ArrangeColumns();
  } catch (...) {
    placing_ = false;
    throw;
  }
  placing_ = false;
  if (!IsRectEmpty(area)) ScrollClient(area, old - position, 0);
}

void TZnCustomGrid2::PaintClient(TCanvas& canvas) {
  const TZnScrollClientPanel& client = ClientPanel();
  const TRegion& region = client.UpdateRegion();
  // The update region is more exact than the clip box: two distant dirty cells have a large common
  // box, but the cells between them need no painting. The box serves when no region is known.
  auto meets = [&](const TRect& r) { return region.IsEmpty() ? RectsMeet(r, canvas.ClipRect()) : region.Intersects(r); };
  const TRect inner = client.GetInnerRect();
  const int32_t dx = -HorizScroll().Position();
  const int32_t n = columns_.Count();
  const int32_t fixed = std::min(std::max(fixedColumnCount_, 0), n);
  // Left edges are summed once per paint, because GetCellRect would add up the widths again for
  // each cell.
  std::vector<int32_t> lefts(static_cast<size_t>(n));
  int32_t total = 0;
  for (int32_t c = 0; c < n; ++c) {
    lefts[static_cast<size_t>(c)] = total;
    total += columns_.GetColumn(c)->Width();
  }
  // Scrolled cells are clipped to this area, so that they cannot paint over the fixed columns they
  // slide under.
  TRect area = inner;
  area.Left = inner.Left + GetFixedWidth();

  if (headerVisible_) {
    // The strip is painted under the header controls and shows where no column covers it, such as
    // right of the last one.
    const TRect strip{inner.Left, inner.Top, inner.Right, inner.Top + headerHeight_};
    if (meets(strip)) {
      PaintWithTool(skGridHeader, canvas, [&](TSkinToolCustom& tool) {
        tool.PaintFrame(strip, fsRaised, 1, fsBottom, 0);
        TRect in = strip;
        tool.GetInnerRect(strip, fsRaised, in, 1, fsBottom);
        tool.PaintBackground(in, 0);
      });
    }
  }

  // Only the rows meeting the clip are visited: the frame's cost follows the window.
  const TRect clip = canvas.ClipRect();
  const int32_t top0 = GetHeaderOffset();
  int32_t first = 0;
  int32_t last = rowCount_ - 1;
  if (rowHeight_ > 0 && !IsRectEmpty(clip)) {
    // One extra row on each side makes up for the rounding of the division; the exact test follows
    // per cell. With header and rows of 20 and a clip from 100 to 160, rows 3 to 8 are visited.
    first = std::max(0, (clip.Top - top0) / rowHeight_ - 1);
    last = std::min(rowCount_ - 1, (clip.Bottom - top0) / rowHeight_ + 1);
  }
  for (int32_t r = first; r <= last; ++r) {
    const int32_t y = top0 + r * rowHeight_;
    for (int32_t c = 0; c < n; ++c) {
      const bool isFixed = c < fixed;
      const int32_t x = lefts[static_cast<size_t>(c)] + (isFixed ? 0 : dx);
      const TRect cellRect{x, y, x + columns_.GetColumn(c)->Width(), y + rowHeight_};
      if (!meets(cellRect)) continue;
      TRect body = cellRect;
      // Grid lines take the last pixel at the right and at the bottom, so the cell's content gets
      // a body one pixel smaller both ways.
      if (drawLines_) {
        --body.Right;
        --body.Bottom;
      }
      // The clip is narrowed for each cell, first to the scrolled area and then to the body, so it
      // must be restored before the next cell, also when a handler raises.
      canvas.Save();
      try {
        if (isFixed) {
          PaintWithTool(skButton, canvas, [&](TSkinToolCustom& tool) { tool.PaintBackground(body, 0); });
        } else {
          canvas.IntersectClipRect(area);
        }
        // Drawn before the clip shrinks to the body, since the line lies just outside it.
        if (drawLines_) canvas.FillRect(TRect{cellRect.Right - 1, cellRect.Top, cellRect.Right, cellRect.Bottom}, LineColor);
        canvas.IntersectClipRect(body);
        PaintCell(TGridCellPaint{&canvas, c, r, body, c == focusedCell_.X && r == focusedCell_.Y});
      } catch (...) {
        canvas.Restore();
        throw;
      }
      canvas.Restore();
    }
    if (drawLines_) {
      // The row line runs under all columns at once and ends at the scrolled right edge of the
      // last one.
      const TRect line{0, y + rowHeight_ - 1, total + dx, y + rowHeight_};
      if (meets(line)) canvas.FillRect(line, LineColor);
    }
  }
}

void TZnCustomGrid2::ClientResized() {
  TZnScrollPanel::ClientResized();
  if (layoutMode_ == 1) ArrangeColumns();
  ViewChanged();
}

void TZnCustomGrid2::GetClientContentSize(TSize& size) {
  TZnScrollPanel::GetClientContentSize(size);
  if (columns_.Count() == 0) return;
  // The width is reported as 0 because UpdateScrollBars takes the horizontal range from the
  // columns instead; the height is at least one row.
  size = TSize{0, std::max(rowHeight_, size.cy)};
}

void TZnCustomGrid2::UpdateScrollBars() {
  const int32_t total = columns_.GetTotalWidth();
  const TRect inner = ClientPanel().GetInnerRect();
  const int32_t width = std::max(0, inner.Right - inner.Left);
  // The bar shows only when the columns are wider than the panel: 500 pixels of columns in a panel
  // of 300 give a maximum of 500 and a page of 300.
  HorizScroll().SetVisible(width < total);
  HorizScroll().SetMax(total);
  HorizScroll().SetPageSize(width);
}

void TZnCustomGrid2::FocusChanged() {
  TZnScrollPanel::FocusChanged();
  if (!destroying_ && !IsDestroyingControl()) InvalidateCell(focusedCell_);
}

void TZnCustomGrid2::VisibleChanging() {
  TZnScrollPanel::VisibleChanging();
  // A focus inside the fixed columns moves to the first scrollable one. The field is written
  // directly, so neither the changing nor the changed handler runs.
  if (Showing() && focusedCell_.X >= 0 && focusedCell_.X < fixedColumnCount_) focusedCell_.X = fixedColumnCount_;
}

void TZnCustomGrid2::SaveProps(TObjMaker& block) {
  TZnScrollPanel::SaveProps(block);
  TComponentSaver saver(block);
  saver.WriteValue("DrawLines", BoolToCell(drawLines_ ? -1 : 0));
  saver.WriteValue("HeaderVisible", BoolToCell(headerVisible_ ? -1 : 0));
  saver.WriteValue("HeaderHeight", IntToCell(headerHeight_));
  // This key holds the number of fixed columns, whatever its name suggests; LoadGridKeys reads it
  // back into the same field.
  saver.WriteValue("DefaultColumnCount", IntToCell(fixedColumnCount_));
  saver.WriteValue("RowHeight", IntToCell(rowHeight_));
}

void TZnCustomGrid2::LoadProps(TObjMaker& block) {
  LoadGridKeys(block);
  TZnScrollPanel::LoadProps(block);
}

// Every key is optional, and a missing one leaves the current value. The setters are used so that
// loading into a visible grid also arranges and repaints it.
void TZnCustomGrid2::LoadGridKeys(TObjMaker& block) {
  TComponentSaver saver(block);
  if (PCell cell = saver.ReadValue("DrawLines")) SetDrawLines(CellToBool(cell, drawLines_));
  if (PCell cell = saver.ReadValue("HeaderVisible")) SetHeaderVisible(CellToBool(cell, headerVisible_));
  if (PCell cell = saver.ReadValue("HeaderHeight")) SetHeaderHeight(CellToInt(cell));
  if (PCell cell = saver.ReadValue("DefaultColumnCount")) SetFixedColumnCount(CellToInt(cell));
  // Rows are divided by the height: a stored height below 1 is refused.
  if (PCell cell = saver.ReadValue("RowHeight")) StoreRowHeight(CellToInt(cell));
}

TPoint TZnCustomGrid2::ToClientPanel(int32_t x, int32_t y) const {
  return TPoint{x - ClientPanel().Left(), y - ClientPanel().Top()};
}

// A click below the last row or beside the columns leaves the focus where it is.
void TZnCustomGrid2::FocusCellAt(int32_t x, int32_t y) {
  const TPoint cell = CellPointAt(ToClientPanel(x, y));
  if (cell.X >= 0 && cell.X < columns_.Count() && cell.Y >= 0 && cell.Y < rowCount_) SetFocusedCell(cell);
}

void TZnCustomGrid2::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnScrollPanel::MouseDown(button, shift, x, y);
  if (IsDestroyingControl()) return;
  // Remembers that the press began in this grid, so that a drag entering with a button already
  // down does not move the focus.
  mouseHeld_ = true;
  if (button == mbLeft || button == mbRight) FocusCellAt(x, y);
}

void TZnCustomGrid2::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnScrollPanel::MouseMove(shift, x, y);
  if (mouseHeld_ && (shift & (ssLeft | ssRight | ssMiddle)) != 0) FocusCellAt(x, y);
}

void TZnCustomGrid2::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  mouseHeld_ = false;
  TZnScrollPanel::MouseUp(button, shift, x, y);
}

void TZnCustomGrid2::KeyDown(uint16_t& key, TShiftState shift) {
  TZnScrollPanel::KeyDown(key, shift);
  const TPoint f = focusedCell_;
  switch (key) {
    case VK_LEFT:
      // The arrow keys keep the column between the first scrollable one and the last. With 2 fixed
      // of 5 columns, Left at column 2 and Right at column 4 ask for the current cell, and
      // SetFocusedCell then does nothing.
      SetFocusedCell(TPoint{std::max(fixedColumnCount_, f.X - 1), f.Y});
      break;
    case VK_RIGHT:
      SetFocusedCell(TPoint{std::min(columns_.Count() - 1, f.X + 1), f.Y});
      break;
    case VK_UP:
      SetFocusedCell(TPoint{f.X, f.Y - 1});
      break;
    case VK_DOWN:
      SetFocusedCell(TPoint{f.X, f.Y + 1});
      break;
    default:
      break;
  }
}

void TZnCustomGrid2::ControlListChanged(TControl* control, bool inserted) {
  if (destroying_) return;
  // Serves a column that leaves the panel alive. One being deleted has already removed itself in
  // its destructor, so the search then finds nothing.
  if (!inserted) {
    // A column being destroyed is no TGridColumn any more: it is found by its address.
    for (int32_t i = 0; i < columns_.Count(); ++i) {
      TGridColumn* column = columns_.GetColumn(i);
      if (static_cast<TControl*>(column) != control) continue;
      columns_.Remove(column);
      column->grid_ = nullptr;
      InvalidateClient();
      return;
    }
    return;
  }
  auto* column = dynamic_cast<TGridColumn*>(control);
  if (column == nullptr) return;
  {
    if (columns_.IndexOf(column) >= 0) RaiseError("Колонка повторно пытается добавиться в список"_cp);
    // The width at joining becomes the column's share when mode 1 stretches the columns.
    column->BaseWidth = column->Width();
    column->grid_ = this;
    columns_.Add(column);
  }
  InvalidateClient();
}

void TZnCustomGrid2::WndProc(TMessage& message) {
  switch (message.Msg) {
    case CM_CONTROLCHANGE:
      // Columns join from the client panel, whose notifications reach the grid.
      ControlListChanged(reinterpret_cast<TControl*>(message.WParam), message.LParam != 0);
      break;
    case CM_CHILDKEY:
      // The four arrow keys have consecutive codes, so one range covers them. The message is
      // answered with 0 and ends here instead of going through the base class.
      if (message.WParam >= VK_LEFT && message.WParam <= VK_DOWN) {
        message.Result = 0;
        return;
      }
      break;
    default:
      break;
  }
  TZnScrollPanel::WndProc(message);
}

// --- Cell values -----------------------------------------------------------------------------

TZnImageContainer& TGridCellValue::GetImage() {
  // Made on first use, so a cell with text only carries no image container; ImageOrNil is there
  // for looking without creating.
  if (image_ == nullptr) {
    image_ = std::make_unique<TZnImageContainer>();
    image_->SetBorder(2);
    image_->SetStyle(isStretch | isProportional);
    image_->OnChange = [this](TObject*) { Changed(); };
  }
  return *image_;
}

TZnTextContainer& TGridCellValue::GetText() {
  if (text_ == nullptr) {
    text_ = std::make_unique<TZnTextContainer>();
    TZnCustomGrid2* grid = cell_.Grid();
    // The value gets its own copy of the grid's font, or a default font while its cell is outside
    // a grid. FontChanged refreshes the copy when the grid's font changes.
    text_->SetFont(grid != nullptr ? new TZnFont(grid->Font().Value()) : new TZnFont());
    text_->FontOwned = true;
    text_->SetBorders(TRect{4, 0, 4, 0});
    text_->SetTextStyle(tsVertAlignCenter | tsEllipsis);
    text_->OnChange = [this](TObject*) { Changed(); };
  }
  return *text_;
}

void TGridCellValue::FontChanged() {
  if (text_ == nullptr) return;
  if (TZnCustomGrid2* grid = cell_.Grid()) {
    // Only a font the container owns is overwritten; one lent from elsewhere belongs to its owner.
    // The layout is dropped in either case, since it was measured with the earlier font.
    if (text_->Font() != nullptr && text_->FontOwned) text_->Font()->Assign(TZnFont(grid->Font().Value()));
  }
  text_->ResetLayout();
}

void TGridCellValue::Changed() { cell_.Invalidate(); }

// --- Cell buttons ----------------------------------------------------------------------------

TGCButton::TGCButton(TGridCell& cell, int32_t index) : cell_(cell), index_(index) {
  image_ = std::make_unique<TZnImageContainer>();
  image_->SetBorder(1);
  image_->SetStyle(isStretch | isProportional);
  image_->OnChange = [this](TObject*) { cell_.Invalidate(); };
  // Made after the image, because the link writes into the button's image container.
  link_ = std::make_unique<TGCButtonActionLink>(this);
}

TGCButton::~TGCButton() {
  // The link goes first, so that an action can no longer send an image to a button whose container
  // is being destroyed.
  link_.reset();
  image_->OnChange = nullptr;
}

void TGCButton::SetPressed(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  cell_.Invalidate();
}

// The action is not owned. Its image object has priority over its image name, and the object is
// cloned so that button and action do not share one. Setting null only detaches the action; the
// last picture stays.
void TGCButton::SetAction(TZnCustomAction* action) {
  if (action == action_) return;
  action_ = action;
  link_->SetAction(action);
  if (action == nullptr) return;
  if (TZnImage* image = action->Image()) {
    image_->SetImage(TZnImage::Clone(image));
  } else {
    image_->SetImageName(action->ImageName());
  }
}

// Cell coordinates, with the cell's top left corner as origin. Buttons are squares of the cell's
// height, packed to the right: in a cell of 100 by 20 with two buttons, button 0 takes 60 to 80
// and button 1 takes 80 to 100.
TRect TGCButton::GetRect() const {
  const TRect r = cell_.GetRect();
  const int32_t h = r.Bottom - r.Top;
  const int32_t s = std::max(0, h);
  const int32_t left = (r.Right - r.Left) - (cell_.GetButtonCount() - index_) * s;
  return TRect{left, 0, left + s, h};
}

void TGCButton::Click() {
  if (OnClick) OnClick(*this);
  // The action runs after the button's own handler and gets the button as its target, from which
  // its handler can tell where it was called.
  if (action_ != nullptr) action_->ExecuteFor(this);
}

void TGCButton::Paint(TCanvas& canvas, const TRect& rect) {
  TRect inner = rect;
  PaintWithTool(skButton, canvas, [&](TSkinToolCustom& tool) {
    TColor parent = cell_.Color();
    // Colour 0 means the cell has none of its own, so the panel's colour is used as the
    // surroundings.
    if (parent == 0 && cell_.Grid() != nullptr) parent = cell_.Grid()->ClientPanel().Color();
    tool.ParentColor = parent;
    tool.BackgroundColor = kCellButtonColor;
    const TVisualState state = pressed_ ? 1 : 0;
    tool.PaintFrame(rect, fsRaised, 1, fsLeft, state);
    tool.GetInnerRect(rect, fsRaised, inner, 1, fsLeft);
    tool.PaintBackground(inner, state);
  });
  image_->SetStyle(pressed_ ? image_->Style() | isPressed : image_->Style() & ~isPressed);
  if (!image_->IsEmpty()) image_->Paint(canvas, inner);
}

TPoint TGCButton::GetScreenCenter() const {
  const TRect r = GetRect();
  return cell_.CellToScreen(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
}

// The client is checked while the reference member is being bound, so a link to something other
// than a cell button raises and is never created.
TGCButtonActionLink::TGCButtonActionLink(TObject* client)
    : button_([client]() -> TGCButton& {
        auto* button = dynamic_cast<TGCButton*>(client);
        if (button == nullptr) throw EInvalidCast();
        return *button;
      }()) {}

void TGCButtonActionLink::SetImageName(std::string_view name) { button_.image_->SetImageName(name); }

void TGCButtonActionLink::SetImage(TZnImage* image) {
  button_.image_->SetImage(image != nullptr ? TZnImage::Clone(image) : nullptr);
}

// --- TGridCell -------------------------------------------------------------------------------

TGridCell::TGridCell() = default;

TGridCell::~TGridCell() {
  // The grid's font signal holds a pointer to this cell, so a cell must disconnect before it goes.
  if (grid_ != nullptr) grid_->FontSignal().Disconnect(SignalMethod<&TGridCell::GridFontChanged>(this));
}

void TGridCell::SetGrid(TZnCustomGrid2* grid) {
  if (grid == grid_) return;
  // One handler value serves both calls: the cell leaves the old grid's signal before joining the
  // new one's, so it listens to one grid at a time.
  const TSignalHandler handler = SignalMethod<&TGridCell::GridFontChanged>(this);
  if (grid_ != nullptr) grid_->FontSignal().Disconnect(handler);
  grid_ = grid;
  if (grid_ != nullptr) grid_->FontSignal().Connect(handler);
}

void TGridCell::GridFontChanged(TObject*, intptr_t) {
  for (auto& value : values_) {
    if (value != nullptr) value->FontChanged();
  }
}

void TGridCell::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Invalidate();
}

// Creates the value and any empty slots before it. Paint divides the height by the number of
// slots, so asking for value 2 in an empty cell makes three bands, two of them blank.
TGridCellValue& TGridCell::GetValue(int32_t index) {
  if (index < 0) RaiseListIndex(index);
  if (static_cast<size_t>(index) >= values_.size()) values_.resize(static_cast<size_t>(index) + 1);
  auto& slot = values_[static_cast<size_t>(index)];
  if (slot == nullptr) slot = std::make_unique<TGridCellValue>(*this);
  return *slot;
}

void TGridCell::SetButtonCount(int32_t count) {
  if (count == GetButtonCount()) return;
  // Shrinking destroys the buttons at the end; growing adds empty slots that GetButton fills
  // later. A negative count becomes 0.
  buttons_.resize(static_cast<size_t>(std::max(0, count)));
  Invalidate();
}

TGCButton& TGridCell::GetButton(int32_t index) {
  if (index < 0 || index >= GetButtonCount()) RaiseListIndex(index);
  auto& slot = buttons_[static_cast<size_t>(index)];
  if (slot == nullptr) slot = std::make_unique<TGCButton>(*this, index);
  return *slot;
}

TGCButton* TGridCell::ButtonOrNil(int32_t index) const {
  if (index < 0 || index >= GetButtonCount()) return nullptr;
  return buttons_[static_cast<size_t>(index)].get();
}

TRect TGridCell::GetRect() const { return grid_ != nullptr ? grid_->GetCellRect(Coord) : TRect{0, 0, 0, 0}; }

TRect TGridCell::GetContentRect() const {
  TRect r = GetRect();
  // Takes off one square of the cell's height per button, as in TGCButton::GetRect: 100 by 20 with
  // two buttons leaves a width of 60.
  r.Right -= GetButtonCount() * std::max(0, r.Bottom - r.Top);
  return r;
}

bool TGridCell::IsFocusedColumn() const { return grid_ != nullptr && Coord.X == grid_->FocusedCell().X; }
bool TGridCell::IsFocusedRow() const { return grid_ != nullptr && Coord.Y == grid_->FocusedCell().Y; }

TPoint TGridCell::CellToScreen(TPoint point) const {
  if (grid_ == nullptr) return point;
  const TRect r = GetRect();
  return grid_->ClientPanel().ClientToScreen(TPoint{point.X + r.Left, point.Y + r.Top});
}

TPoint TGridCell::ScreenToCell(TPoint point) const {
  if (grid_ == nullptr) return point;
  const TRect r = GetRect();
  const TPoint p = grid_->ClientPanel().ScreenToClient(point);
  return TPoint{p.X - r.Left, p.Y - r.Top};
}

void TGridCell::Invalidate() {
  // Relies on Coord, which SyncCells and SetCell keep equal to the cell's place; a stale one would
  // refresh a different cell.
  if (grid_ != nullptr) grid_->InvalidateCell(Coord);
}

void TGridCell::ReleaseButtons() {
  for (auto& button : buttons_) {
    if (button != nullptr) button->SetPressed(false);
  }
}

TPoint TGridCell::GetScreenCenter() const {
  const TRect r = GetRect();
  return CellToScreen(TPoint{(r.Right - r.Left) / 2, (r.Bottom - r.Top) / 2});
}

void TGridCell::Paint(const TGridCellPaint& paint) {
  // A draw handler replaces the whole content, buttons included; only the focus mark painted
  // earlier by the grid remains.
  if (OnDraw) {
    OnDraw(*this, paint);
    return;
  }
  const int32_t n = GetValueCount();
  if (n == 0) return;
  // For 25 pixels and two values the step is 12.5 and the bands are 0 to 12 and 12 to 25.
  // Neighbours round the same edge, so there are no gaps or overlaps.
  const double step = static_cast<double>(std::max(0, paint.Rect.Bottom - paint.Rect.Top)) / n;
  for (int32_t i = 0; i < n; ++i) {
    // Value i takes i*h/n to (i+1)*h/n, rounded to the nearest pixel (halves to even).
    const TRect band{paint.Rect.Left, paint.Rect.Top + static_cast<int32_t>(std::nearbyint(i * step)), paint.Rect.Right,
                     paint.Rect.Top + static_cast<int32_t>(std::nearbyint((i + 1) * step))};
    if (TGridCellValue* value = values_[static_cast<size_t>(i)].get()) PaintValue(*value, band, paint);
  }
}

void TGridCell::PaintValue(TGridCellValue& value, const TRect& band, const TGridCellPaint& paint) {
  TCanvas& canvas = *paint.Canvas;
  if (color_ != 0) {
    if (paint.Focused) {
      PaintWithTool(skItem, canvas, [&](TSkinToolCustom& tool) {
        // The cell's colour would hide the focus mark beneath it, so a focused cell is filled with
        // its own colour darkened by black.
        tool.BackgroundColor = BlendColors(0x000000, color_, 128);
        tool.PaintBackground(band, 2);
      });
    } else {
      canvas.FillRect(band, color_);
    }
  }
  TZnImageContainer* image = value.ImageOrNil();
  TZnTextContainer* text = value.TextOrNil();
  const bool hasImage = image != nullptr && !image->IsEmpty();
  const bool hasText = text != nullptr && !text->IsEmpty();
  TRect imageRect{band.Left, band.Top, band.Left, band.Top};
  const int32_t bandHeight = std::max(0, band.Bottom - band.Top);
  if (hasImage) {
    imageRect = band;
    // With text beside it the image is only as wide as it measures for this height; alone it may
    // use the whole band.
    if (hasText) imageRect.Right = imageRect.Left + image->MeasureSize(0, bandHeight).cx;
    image->Paint(canvas, imageRect);
  }
  const int32_t s = bandHeight;
  const int32_t count = GetButtonCount();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t left = band.Right - (count - i) * s;
    // GetButton creates a button not yet asked for, so every slot counted is also drawn.
    GetButton(i).Paint(canvas, TRect{left, band.Top, left + s, band.Bottom});
  }
  if (!hasText) return;
  TRect textRect = band;
  textRect.Right -= count * s;
  if (hasImage) textRect.Left = imageRect.Right;
  const TBrushStyle oldBrush = canvas.Brush.Style;
  canvas.Brush.Style = TBrushStyle::bsClear;
  // The text colour is changed just for this paint. It is done inside an update because a change
  // reported through OnChange would invalidate the cell while it is being painted.
  text->BeginUpdate();
  try {
    text->UseTextColor = paint.Focused && grid_ != nullptr && grid_->HasInternalState(9);
    text->TextColor = 0xFFFFFF;
    text->Paint(canvas, textRect);
    text->UseTextColor = false;
    // Records whether the text was wider than its space. UpdateHint reads this later, so the hint
    // decision rests on the last paint.
    TextCut = std::max(0, textRect.Right - textRect.Left) < text->MeasureSize(canvas).cx;
  } catch (...) {
    text->UseTextColor = false;
    text->EndUpdate(false);
    canvas.Brush.Style = oldBrush;
    throw;
  }
  text->EndUpdate(false);
  canvas.Brush.Style = oldBrush;
}

// Takes cell coordinates and passes over slots without a button; MouseDown fills them before it
// asks.
TGCButton* TGridCell::ButtonAt(int32_t x, int32_t y) const {
  for (int32_t i = 0; i < GetButtonCount(); ++i) {
    TGCButton* button = buttons_[static_cast<size_t>(i)].get();
    const TRect r = button != nullptr ? button->GetRect() : TRect{0, 0, 0, 0};
    if (button != nullptr && PtInRect(r, TPoint{x, y})) return button;
  }
  return nullptr;
}

void TGridCell::MouseDown(TMouseButton, TShiftState, int32_t x, int32_t y) {
  // Buttons that were never asked for are made here so that every slot can be hit.
  for (int32_t i = 0; i < GetButtonCount(); ++i) GetButton(i);
  if (TGCButton* button = ButtonAt(x, y)) button->SetPressed(true);
}

void TGridCell::MouseMove(TShiftState, int32_t, int32_t) {}

// A click needs the press and the release on the same button. The pressed state is cleared first
// and Click comes last, so the cell touches nothing of its own after the handlers have run.
void TGridCell::MouseUp(TMouseButton, TShiftState, int32_t x, int32_t y) {
  TGCButton* button = ButtonAt(x, y);
  if (button == nullptr || !button->Pressed()) return;
  button->SetPressed(false);
  button->Click();
}

// --- Rows ------------------------------------------------------------------------------------

TGridCell* TGridRow::At(int32_t column) const {
  if (column < 0 || column >= Count()) return nullptr;
  return cells_[static_cast<size_t>(column)].get();
}

void TGridRow::SetCell(int32_t column, std::unique_ptr<TGridCell> cell) {
  if (column < 0) RaiseListIndex(column);
  if (static_cast<size_t>(column) >= cells_.size()) cells_.resize(static_cast<size_t>(column) + 1);
  auto& slot = cells_[static_cast<size_t>(column)];
  // Putting in the cell already held would free it and keep a dead pointer, so the second owner
  // just lets go.
  if (slot.get() == cell.get()) {
    (void)cell.release();
  } else {
    slot = std::move(cell);
  }
  // A stored cell takes its place and grid from the row, so Index and Grid must be set on the row
  // beforehand. A null cell empties the slot.
  if (slot != nullptr) {
    slot->Coord = TPoint{column, Index};
    slot->SetGrid(Grid);
  }
}

TGridCell* CellAt(const TGridRow* row, int32_t column) { return row != nullptr ? row->At(column) : nullptr; }

// --- TZnCellGrid -----------------------------------------------------------------------------

TZnCellGrid::TZnCellGrid(TComponent* owner) : TZnCustomGrid2(owner) {
  ClientPanel().SetShowHint(true);
  SyncCells();
}

TZnCellGrid::~TZnCellGrid() {
  hintCell_ = nullptr;
  // Cells disconnect from the grid's font signal as they are destroyed, so they go while the grid
  // is still there.
  rows_.clear();
}

TGridRow& TZnCellGrid::GetRow(int32_t row) const {
  if (row < 0 || row >= RowCount() || static_cast<size_t>(row) >= rows_.size() || rows_[static_cast<size_t>(row)] == nullptr)
    RaiseListIndex(row);
  return *rows_[static_cast<size_t>(row)];
}

TGridCell* TZnCellGrid::GetCell(TPoint cell) const {
  if (cell.X < 0 || cell.X >= GetColumnCount() || cell.Y < 0 || cell.Y >= RowCount()) return nullptr;
  // The row count can be ahead of the row array until SyncCells has run, so both limits are
  // checked.
  if (static_cast<size_t>(cell.Y) >= rows_.size()) return nullptr;
  return CellAt(rows_[static_cast<size_t>(cell.Y)].get(), cell.X);
}

TGridCell* TZnCellGrid::GetFocusedCell() const { return GetCell(FocusedCell()); }

// Brings the rows into step with both counts: surplus rows are freed, missing ones made, and
// numbers and coordinates rewritten, since an insertion or removal shifts them. Cells beyond the
// column count are not freed; they are out of reach for GetCell and appear again when the columns
// return.
void TZnCellGrid::SyncCells() {
  const size_t count = static_cast<size_t>(std::max(0, RowCount()));
  // The hint cell is a bare pointer, so it is forgotten before its row is freed.
  if (rows_.size() > count && hintCell_ != nullptr && hintCell_->Coord.Y >= static_cast<int32_t>(count))
    hintCell_ = nullptr;
  rows_.resize(count);
  const int32_t columns = GetColumnCount();
  for (size_t r = 0; r < count; ++r) {
    auto& row = rows_[r];
    if (row == nullptr) row = std::make_unique<TGridRow>();
    row->Index = static_cast<int32_t>(r);
    row->Grid = this;
    for (int32_t c = 0; c < columns; ++c) {
      if (TGridCell* cell = row->At(c)) {
        cell->Coord = TPoint{c, row->Index};
      } else if (AutoCreateCells) {
        auto fresh = std::make_unique<TGridCell>();
        fresh->SetGrid(this);
        row->SetCell(c, std::move(fresh));
      }
    }
  }
}

void TZnCellGrid::ClearCells() {
  hintCell_ = nullptr;
  rows_.clear();
  SyncCells();
  InvalidateRows();
}

void TZnCellGrid::ReleaseCellButtons() {
  for (auto& row : rows_) {
    if (row == nullptr) continue;
    for (int32_t c = 0; c < row->Count(); ++c) {
      if (TGridCell* cell = row->At(c)) cell->ReleaseButtons();
    }
  }
}

void TZnCellGrid::RowCountChanged() {
  TZnCustomGrid2::RowCountChanged();
  SyncCells();
}

void TZnCellGrid::ColumnCountChanged() {
  TZnCustomGrid2::ColumnCountChanged();
  SyncCells();
}

void TZnCellGrid::PaintCell(const TGridCellPaint& paint) {
  TZnCustomGrid2::PaintCell(paint);
  if (TGridCell* cell = GetCell(TPoint{paint.Column, paint.Row})) cell->Paint(paint);
}

// Shifts the row objects without changing the row count. SyncCells then restores the length: two
// rows inserted into five push the last two out, and two removed are made up by new ones at the
// end. The base call moves the picture last, when the cells already match it.
void TZnCellGrid::RowsInserted(int32_t index, int32_t count) {
  if (count == 0) return;
  const int32_t rows = static_cast<int32_t>(rows_.size());
  hintCell_ = nullptr;
  if (count < 0) {
    if (index < 0 || index > rows) RaiseListIndex(index);
    // A removal reaching past the end is cut: 10 rows from index 3 of 5 removes 2.
    const int32_t n = std::min(-count, rows - index);
    rows_.erase(rows_.begin() + index, rows_.begin() + index + n);
  } else {
    if (index < 0 || index > rows) RaiseListIndex(index);
    for (int32_t i = 0; i < count; ++i) rows_.insert(rows_.begin() + index, std::unique_ptr<TGridRow>());
  }
  SyncCells();
  TZnCustomGrid2::RowsInserted(index, count);
}

TGridCell* TZnCellGrid::CellUnder(int32_t x, int32_t y, TPoint& cellPoint) const {
  cellPoint = CellPointAt(ToClientPanel(x, y));
  return GetCell(cellPoint);
}

void TZnCellGrid::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TPoint at{0, 0};
  // The cell gets the press before the base class moves the focus, and its pointer is not used
  // again after its handlers have run.
  if (TGridCell* cell = CellUnder(x, y, at)) {
    const TPoint p = cell->ScreenToCell(ClientToScreen(TPoint{x, y}));
    cell->MouseDown(button, shift, p.X, p.Y);
  }
  if (IsDestroyingControl()) return;
  TZnCustomGrid2::MouseDown(button, shift, x, y);
}

void TZnCellGrid::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TPoint at{0, 0};
  TGridCell* cell = CellUnder(x, y, at);
  if (cell != nullptr) {
    const TPoint p = cell->ScreenToCell(ClientToScreen(TPoint{x, y}));
    cell->MouseMove(shift, p.X, p.Y);
  }
  UpdateHint(cell);
  TZnCustomGrid2::MouseMove(shift, x, y);
}

void TZnCellGrid::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // The base goes first here, and the cell is looked up only afterwards, because handlers run by
  // the base may have replaced the rows.
  TZnCustomGrid2::MouseUp(button, shift, x, y);
  if (IsDestroyingControl()) return;
  TPoint at{0, 0};
  if (TGridCell* cell = CellUnder(x, y, at)) {
    const TPoint p = cell->ScreenToCell(ClientToScreen(TPoint{x, y}));
    cell->MouseUp(button, shift, p.X, p.Y);
  }
}

void TZnCellGrid::UpdateHint(TGridCell* cell) {
  if (cell != nullptr && cell->TextCut) {
    // Mouse moves within one cell must not start the hint again each time.
    if (cell == hintCell_) return;
    const std::string text = cell->GetValueCount() > 0 ? cell->GetText().Text() : std::string();
    const std::string wrapped = WrapHintText(text, kHintWidth);
    ClientPanel().SetHint(wrapped);
    ActivateHint(cell->CellToScreen(TPoint{0, 0}), wrapped);
    hintCell_ = cell;
    return;
  }
  // Without a hint of its own showing, the grid leaves the panel's hint text alone.
  if (hintCell_ == nullptr) return;
  ClientPanel().SetHint("");
  CancelHint();
  hintCell_ = nullptr;
}

void TZnCellGrid::WndProc(TMessage& message) {
  const uint32_t msg = message.Msg;
  const bool buttonUp = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP;
  // Capture lost outside a button release means the press was broken off, so pressed buttons come
  // up without a click.
  if (msg == WM_CAPTURECHANGED && !inButtonUp_) ReleaseCellButtons();
  if (!buttonUp) {
    TZnCustomGrid2::WndProc(message);
    return;
  }
  // The release of the capture inside a button-up is part of that release: the cell still
  // sees its pressed button, and every pressed button is cleared afterwards.
  inButtonUp_ = true;
  try {
    // The cell's MouseUp runs inside this call and needs the button still pressed to count a
    // click; hence the flag around it.
    TZnCustomGrid2::WndProc(message);
  } catch (...) {
    inButtonUp_ = false;
    ReleaseCellButtons();
    throw;
  }
  inButtonUp_ = false;
  if (!IsDestroyingControl()) ReleaseCellButtons();
}

// --- Hint wrapping ---------------------------------------------------------------------------

std::string WrapHintText(std::string_view text, size_t width) {
  // Width 0 turns wrapping off. For "one two three" with width 7 the last fitting break is the
  // blank after "two", so the result is "one two" and "three" on two lines.
  if (width == 0) return std::string(text);
  std::string out;
  size_t start = 0;
  while (text.size() - start > width) {
    // The last break (after a blank or a hyphen) that keeps the line within the width.
    size_t cut = std::string_view::npos;
    // A blank right after the width ends a full line; a hyphen stays on its line.
    for (size_t i = start; i <= start + width && i < text.size(); ++i) {
      // A blank may sit just past the width because it is dropped, but a hyphen stays visible and
      // must fit: with width 3, "ab-cd" breaks after the hyphen, while in "abc-d" the hyphen no
      // longer fits.
      if (text[i] == ' ' || (text[i] == '-' && i < start + width)) cut = i + 1;
    }
    if (cut == std::string_view::npos) {
      // A word longer than the width stays whole: the line ends at the word's end.
      size_t i = start + width;
      while (i < text.size() && text[i] != ' ' && text[i] != '-') ++i;
      // The remaining text is one long word, which is appended whole after the loop.
      if (i >= text.size()) break;
      cut = i + 1;
    }
    size_t end = cut;
    while (end > start && text[end - 1] == ' ') --end;  // blanks at a break are dropped
    out.append(text.substr(start, end - start));
    out.append("\r\n");
    start = cut;
    while (start < text.size() && text[start] == ' ') ++start;
  }
  // Holds the last line, already within the width or unbreakable. After trailing blanks it is
  // empty, and the result ends with a line break.
  out.append(text.substr(start));
  return out;
}

}  // namespace zn::ZnGridCtrl
