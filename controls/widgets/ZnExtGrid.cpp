/*
 * Draws and drives a column grid with a header strip, an optional frozen first column and a
 * focused cell, then adds a version whose cells hold text and images. Cell rows count from the top
 * of the window, with the header as row -1; the focused cell alone is kept as a data row, and the
 * vertical scroll position converts between the two. Mouse and key handlers move the hot, pressed
 * and focused cells, which invalidate the rectangles given by CellRect, and painting works from
 * the same geometry. TZnCellGrid stores cells for the window rows only, so ScrollRows has to shift
 * that store together with the pixels.
 */
#include "controls/widgets/ZnExtGrid.h"

#include <algorithm>
#include <iterator>

#include "controls/platform/Control.h"
#include "controls/platform/Messages.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/Signals.h"
#include "foundation/platform/Exceptions.h"

namespace zn::ZnExtCtrls {

namespace {

constexpr TColor kLineColor = 0x808080;
constexpr uint16_t kIconStyle = 9;
constexpr uint16_t kIconPressed = 0x40;
constexpr TRect kTextBorders{4, 0, 4, 0};
constexpr TTextStyle kTextStyle = tsVertAlignCenter | tsEllipsis;

// Half-open test: with a count of 3 it accepts 0, 1 and 2, and with a count of 0 nothing. Header
// row -1 fails it too, which MouseDown relies on.
bool Within(int32_t value, int32_t count) { return value >= 0 && value < count; }

// A text of the grid: its own copy of the grid's font, the grid's borders and style.
std::unique_ptr<TZnTextContainer> NewGridText(TZnFont* font) {
  auto text = std::make_unique<TZnTextContainer>();
  // The font comes in as a raw pointer; FontOwned hands its lifetime to the text, so a caller must
  // pass a fresh font and not keep it.
  text->SetFont(font);
  text->FontOwned = true;
  text->SetBorders(kTextBorders);
  text->SetTextStyle(kTextStyle);
  return text;
}

// Paints a text with a transparent brush, in the colour given when asked, and leaves
// the text as it was without a change report.
void PaintText(TZnTextContainer& text, TCanvas& canvas, const TRect& rect, bool useColor, TColor color) {
  const TBrushStyle oldBrush = canvas.Brush.Style;
  canvas.Brush.Style = TBrushStyle::bsClear;
  const bool oldUse = text.UseTextColor;
  const TColor oldColor = text.TextColor;
  // The temporary colours are set inside an update that ends with false. A change report here
  // would run OnChange, which invalidates the very cell being painted.
  text.BeginUpdate();
  auto restore = [&] {
    text.UseTextColor = oldUse;
    text.TextColor = oldColor;
    text.EndUpdate(false);
    canvas.Brush.Style = oldBrush;
  };
  // The text and the shared canvas brush are put back on both paths, so a failing paint does not
  // leave a clear brush for the next painter.
  try {
    text.UseTextColor = useColor;
    text.TextColor = color;
    text.Paint(canvas, rect);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace

// --- TColumnIconList -------------------------------------------------------------------------

TZnImageContainer& TColumnIconList::Add() {
  // The icon is held by pointer, so the returned reference stays valid while further icons are
  // added; it ends when Delete removes that icon.
  auto icon = std::make_unique<TZnImageContainer>();
  icon->SetStyle(kIconStyle);
  icon->OnChange = [this](TObject*) { column_.InvalidateHeader(); };
  icons_.push_back(std::move(icon));
  column_.InvalidateHeader();
  return *icons_.back();
}

void TColumnIconList::Delete(int32_t index) {
  if (!Within(index, Count())) throw EListError(Format("List index out of bounds (%d)", {index}));
  icons_.erase(icons_.begin() + index);
  column_.InvalidateHeader();
}

// --- TGridColumn -----------------------------------------------------------------------------

TGridColumn::TGridColumn(TZnCustomGrid& grid)
    : grid_(grid), caption_(NewGridText(grid.NewTextFont())), rightIcons_(*this), leftIcons_(*this) {
  // The handler captures this column, so the column must stay at one address; the grid holds
  // columns through unique_ptr for that.
  caption_->OnChange = [this](TObject*) { InvalidateHeader(); };
}

TGridColumn::~TGridColumn() { caption_->OnChange = nullptr; }

void TGridColumn::SetWidth(int32_t width) {
  if (width == width_) return;
  // The change is taken before width_ is overwritten, and the hook runs after, so it already sees
  // the new width. Going from 80 to 100 reports +20.
  const int32_t delta = width - width_;
  width_ = width;
  grid_.ColumnResized(Index(), delta);
}

void TGridColumn::SetPressed(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  const TTextStyle style = caption_->TextStyle();
  caption_->SetTextStyle(pressed ? (style | tsActive) : (style & ~tsActive));
  // Only the left icons follow the pressed look; the right icons keep their style.
  for (int32_t i = 0; i < leftIcons_.Count(); ++i) {
    TZnImageContainer& icon = leftIcons_.Get(i);
    icon.SetStyle(pressed ? (icon.Style() | kIconPressed) : (icon.Style() & ~kIconPressed));
  }
  InvalidateHeader();
}

int32_t TGridColumn::Index() const { return grid_.IndexOfColumn(this); }

void TGridColumn::InvalidateHeader() {
  // The index is -1 while the column is not yet in the grid's list, as during its own
  // construction, and the request is then dropped.
  const int32_t index = Index();
  if (index >= 0) grid_.InvalidateCell(TPoint{index, -1});
}

// Left icons are laid out from the left edge inwards, right icons from the right edge inwards, and
// the caption gets what remains. In a face from 0 to 100 with one 16 wide icon on each side, the
// caption runs from 16 to 84. Empty icons take no room, but an icon outside the clip still moves
// the edge, so a partial repaint keeps the same layout.
void TGridColumn::Paint(TCanvas& canvas, const TRect& rect) {
  const int32_t h = std::max(0, rect.Bottom - rect.Top);
  const TRect clip = canvas.ClipRect();
  int32_t left = rect.Left;
  for (int32_t i = 0; i < leftIcons_.Count(); ++i) {
    TZnImageContainer& icon = leftIcons_.Get(i);
    if (icon.IsEmpty()) continue;
    const TRect r{left, rect.Top, left + icon.MeasureSize(0, h).cx, rect.Bottom};
    if (RectsMeet(r, clip)) icon.Paint(canvas, r);
    left = r.Right;
  }
  int32_t right = rect.Right;
  for (int32_t i = rightIcons_.Count() - 1; i >= 0; --i) {
    TZnImageContainer& icon = rightIcons_.Get(i);
    if (icon.IsEmpty()) continue;
    const TRect r{right - icon.MeasureSize(0, h).cx, rect.Top, right, rect.Bottom};
    if (RectsMeet(r, clip)) icon.Paint(canvas, r);
    right = r.Left;
  }
  const TRect text{left, rect.Top, right, rect.Bottom};
  if (caption_->IsEmpty() || IsRectEmpty(text) || !RectsMeet(text, clip)) return;
  PaintText(*caption_, canvas, text, false, 0);
}

// --- TZnCustomGrid ---------------------------------------------------------------------------

TZnCustomGrid::TZnCustomGrid(TComponent* owner) : TZnScrollPanel(owner) {
  Font().SetName("Tahoma");
  ClientPanel().Font().SetName("Tahoma");
  HorizScroll().LineStep = 10;
  SetSkinType(skEditor);
  ClientPanel().SetColor(0xFFFFFF);
  SetFrame(fsSunken);
  // Connected last, so the font name set above does not call back into a grid still being built.
  FontSignal().Connect(SignalMethod<&TZnCustomGrid::FontSignalled>(this));
}

TZnCustomGrid::~TZnCustomGrid() {
  // Set before the columns go, because their changes may still reach InvalidateCell, which returns
  // early on this flag. The columns refer to the grid, so they are removed here while it still
  // exists.
  destroying_ = true;
  FontSignal().Disconnect(SignalMethod<&TZnCustomGrid::FontSignalled>(this));
  while (!columns_.empty()) columns_.pop_back();
}

// Returns a new copy that the caller owns; NewGridText passes it on to the text.
TZnFont* TZnCustomGrid::NewTextFont() const { return new TZnFont(Font().Value()); }

void TZnCustomGrid::FontSignalled(TObject*, intptr_t) {
  if (!destroying_) GridFontChanged();
}

void TZnCustomGrid::GridFontChanged() {
  // Captions hold their own font copies, so a change of the grid font has to be written into each.
  // A font set on a single caption is overwritten by this.
  for (auto& column : columns_) {
    if (TZnFont* font = column->Caption().Font()) font->Assign(TZnFont(Font().Value()));
  }
}

void TZnCustomGrid::SetRowHeight(int32_t height) {
  // Heights below 1 are ignored because CellAt, VisibleRowCount and PaintRows divide by the row
  // height.
  if (height < 1 || height == rowHeight_) return;
  rowHeight_ = height;
  RequestScrollUpdate();
  InvalidateClient();
}

void TZnCustomGrid::SetRowCount(int32_t count) {
  count = std::max(0, count);
  if (count == rowCount_) return;
  rowCount_ = count;
  RowCountChanged();
  InvalidateClient();
}

void TZnCustomGrid::SetFixedColumn(bool fixed) {
  if (fixed == fixedColumn_) return;
  fixedColumn_ = fixed;
  InvalidateClient();
}

void TZnCustomGrid::SetColumnCount(int32_t count) {
  count = std::max(0, count);
  if (count == ColumnCount()) return;
  while (ColumnCount() < count) columns_.push_back(std::make_unique<TGridColumn>(*this));
  while (ColumnCount() > count) {
    // pressedHeader_ is a plain pointer into columns_. It is cleared before its column is freed,
    // or the next MouseUp would call a dead object.
    if (pressedHeader_ == columns_.back().get()) pressedHeader_ = nullptr;
    columns_.pop_back();
  }
  // Runs once the list has its final length, since the cell grid sizes its rows from
  // ColumnCount().
  ColumnCountChanged();
  RequestScrollUpdate();
  InvalidateClient();
}

int32_t TZnCustomGrid::IndexOfColumn(const TGridColumn* column) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].get() == column) return static_cast<int32_t>(i);
  return -1;
}

int32_t TZnCustomGrid::TotalColumnWidth() const {
  int32_t total = 0;
  for (const auto& column : columns_) total += column->Width();
  return total;
}

int32_t TZnCustomGrid::FrozenCount() const { return fixedColumn_ && !columns_.empty() ? 1 : 0; }

// The part of the client that moves sideways: everything right of the frozen column, header strip
// included.
TRect TZnCustomGrid::ScrollingArea() const {
  TRect area = ClientPanel().GetInnerRect();
  if (FrozenCount() > 0) area.Left += columns_.front()->Width();
  return area;
}

// Gives client coordinates for a window row, with row -1 landing on the header at y 0. With a
// frozen column of 30, then widths 100 and 50, scroll position 20 and row height 18, cell (2, 0)
// starts at 30 - 20 + 100 = 110 and spans 110 to 160 by 18 to 36. A bad column gives an empty
// rectangle; the row is not checked.
TRect TZnCustomGrid::CellRect(int32_t column, int32_t row) const {
  if (!Within(column, ColumnCount())) return TRect{0, 0, 0, 0};
  const int32_t frozen = FrozenCount();
  int32_t x = 0;
  for (int32_t i = 0; i < std::min(column, frozen); ++i) x += columns_[static_cast<size_t>(i)]->Width();
  if (column >= frozen) {
    x -= HorizScroll().Position();
    for (int32_t i = frozen; i < column; ++i) x += columns_[static_cast<size_t>(i)]->Width();
  }
  const int32_t y = (row + 1) * rowHeight_;
  return TRect{x, y, x + columns_[static_cast<size_t>(column)]->Width(), y + rowHeight_};
}

TPoint TZnCustomGrid::CellAt(TPoint point) const {
  // Division truncates towards zero, so a point slightly above the client also yields row -1; the
  // rectangle test below rejects it.
  const int32_t row = point.Y / rowHeight_ - 1;
  // Columns are tried from the left, so the frozen column wins over a scrolled column whose
  // rectangle lies beneath it.
  for (int32_t c = 0; c < ColumnCount(); ++c) {
    if (PtInRect(CellRect(c, row), point)) return TPoint{c, row};
  }
  return kNoCell;
}

TPoint TZnCustomGrid::CellAtGridPoint(int32_t x, int32_t y) const {
  return CellAt(TPoint{x - ClientPanel().Left(), y - ClientPanel().Top()});
}

void TZnCustomGrid::InvalidateCell(TPoint cell) {
  if (destroying_ || IsDestroyingControl()) return;
  const TRect r = CellRect(cell.X, cell.Y);
  if (!IsRectEmpty(r)) InvalidateClientRect(r);
}

// Changes a data row to a window row: at scroll position 5, data row 7 is window row 2. Columns
// are the same in both.
TPoint TZnCustomGrid::DataToScreen(TPoint cell) const { return TPoint{cell.X, cell.Y - VertScroll().Position()}; }

TPoint TZnCustomGrid::ScreenToData(TPoint cell) const { return TPoint{cell.X, cell.Y + VertScroll().Position()}; }

int32_t TZnCustomGrid::VisibleRowCount() const {
  const TRect inner = ClientPanel().GetInnerRect();
  // The header takes one row and a partly shown last row is not counted: 200 pixels at row height
  // 18 give 11 - 1 = 10.
  return std::max(0, (inner.Bottom - inner.Top) / rowHeight_ - 1);
}

TPoint TZnCustomGrid::GetCenter() const {
  // CenterCell is a window cell; its client rectangle is shifted by the panel's origin to give a
  // point in the grid's coordinates.
  if (CenterCell == kNoCell) return TZnScrollPanel::GetCenter();
  const TRect r = CellRect(CenterCell.X, CenterCell.Y);
  return TPoint{ClientPanel().Left() + (r.Left + r.Right) / 2, ClientPanel().Top() + (r.Top + r.Bottom) / 2};
}

// Empty hook called by TGridColumn::SetWidth with the column index and the width change.
void TZnCustomGrid::ColumnResized(int32_t, int32_t) {}

void TZnCustomGrid::SetHotCell(TPoint cell) {
  if (cell == hotCell_) return;
  const TPoint old = hotCell_;
  hotCell_ = cell;
  // Both the cell that loses the hot look and the one that gains it need a repaint; a negative X
  // means there is none.
  if (old.X >= 0) InvalidateCell(old);
  if (cell.X >= 0) InvalidateCell(cell);
}

// Takes a data cell. The old cell is invalidated before the field changes, as its place is worked
// out from the field.
void TZnCustomGrid::SetFocusedCell(TPoint cell) {
  if (cell == focusedCell_) return;
  InvalidateCell(DataToScreen(focusedCell_));
  // The vertical bar's Max serves as the number of data rows. The outer max comes last, so an
  // empty range of 0 gives row 0 and not -1. The column is taken as passed.
  cell.Y = std::max(0, std::min(cell.Y, VertScroll().Max() - 1));
  focusedCell_ = cell;
  InvalidateCell(DataToScreen(focusedCell_));
  ScrollRowIntoView(focusedCell_.Y, rowCount_);
}

// Scrolls by the least amount that shows the row. With position 0 and a page of 10, row 12 moves
// the position to 3, which shows rows 3 to 12; a row already on the page moves nothing.
void TZnCustomGrid::ScrollRowIntoView(int32_t row, int32_t page) {
  TZnCustomScrollBar& bar = VertScroll();
  if (row < bar.Position())
    bar.SetPosition(row);
  else if (row > bar.Position() + page - 1)
    bar.SetPosition(row - page + 1);
}

void TZnCustomGrid::PaintCell(const TGridCellPaint& paint) {
  if (!paint.Focused) return;
  // The background differs with keyboard focus, which is why FocusChanged invalidates the focused
  // cell.
  const TVisualState state = Focused() ? 2 : 1;
  PaintWithTool(skItem, *paint.Canvas, [&](TSkinToolCustom& tool) { tool.PaintBackground(paint.Rect, state); });
}

// Moves the painted rows by n rows, down for positive n, and leaves the header in place. At row
// height 18, n = -1 shifts the pixels up by 18.
void TZnCustomGrid::ScrollRows(int32_t n) {
  if (n == 0 || rowCount_ <= 0) return;
  const TRect inner = ClientPanel().GetInnerRect();
  const TRect rows{inner.Left, rowHeight_, inner.Right, (rowCount_ + 1) * rowHeight_};
  if (!IsRectEmpty(rows)) ScrollClient(rows, 0, n * rowHeight_);
  if (hotCell_.Y >= 0) {
    // The hot look went with the pixels: the cell it went to is painted plainly, and the
    // hot cell, which stays under the pointer, with it.
    InvalidateCell(TPoint{hotCell_.X, hotCell_.Y + n});
    InvalidateCell(hotCell_);
  }
}

void TZnCustomGrid::Scrolled(TZnCustomScrollBar& bar, int32_t& position) {
  if (&bar != &HorizScroll()) return;
  const TRect area = ScrollingArea();
  // The bar still reports its old position at this point and the new one is in position. Going
  // from 40 to 60 shifts the area by -20, to the left; the frozen column lies outside the area and
  // stays.
  const int32_t old = bar.Position();
  if (!IsRectEmpty(area) && old != position) ScrollClient(area, old - position, 0);
}

void TZnCustomGrid::PaintClient(TCanvas& canvas) {
  const TRect inner = ClientPanel().GetInnerRect();
  const TRect area = ScrollingArea();
  PaintHeader(canvas, inner, area);
  PaintRows(canvas, area);
}

void TZnCustomGrid::PaintHeader(TCanvas& canvas, const TRect& inner, const TRect& area) {
  const TRect strip{inner.Left, inner.Top, inner.Right, inner.Top + rowHeight_};
  if (!RectsMeet(strip, canvas.ClipRect())) return;
  const int32_t frozen = FrozenCount();
  const int32_t hs = -HorizScroll().Position();
  canvas.Save();
  try {
    PaintWithTool(skGridHeader, canvas, [&](TSkinToolCustom& tool) {
      // x adds up unscrolled widths; the scroll offset is applied to each rectangle on its own, so
      // frozen sections keep their place.
      int32_t x = inner.Left;
      for (int32_t c = 0; c < ColumnCount(); ++c) {
        TGridColumn& column = *columns_[static_cast<size_t>(c)];
        TRect r{x, strip.Top, x + column.Width(), strip.Bottom};
        x = r.Right;
        if (c >= frozen) r = OffsetRect(r, hs, 0);
        if (RectsMeet(r, canvas.ClipRect())) {
          TVisualState state = hotCell_ == TPoint{c, -1} ? vsHot : 0;
          if (column.Pressed()) state |= vsDown;
          tool.PaintFrame(r, fsRaised, 1, fsRight | fsBottom, state);
          TRect face = r;
          tool.GetInnerRect(r, fsRaised, face, 1, fsRight | fsBottom);
          tool.PaintBackground(face, state);
          const TBrushStyle old = canvas.Brush.Style;
          canvas.Brush.Style = TBrushStyle::bsClear;
          column.Paint(canvas, face);
          canvas.Brush.Style = old;
        }
        // Once the last frozen section is painted, the clip shrinks to the scrolling area, so
        // later sections cannot draw over it. With no frozen column, c never equals -1 and the
        // clip stays whole.
        if (c == frozen - 1) canvas.IntersectClipRect(area);
      }
      // Fills the strip behind the last section. Widths summing to 180 at scroll position 20 end
      // at 160, so a client 300 wide gets a filler from 160 to 300. When all columns are frozen,
      // the scroll offset does not count.
      const int32_t end = x + (ColumnCount() > frozen ? hs : 0);
      if (end < inner.Right) {
        const TRect rest{std::max(end, inner.Left), strip.Top, inner.Right, strip.Bottom};
        tool.PaintFrame(rest, fsRaised, 1, fsBottom, 0);
        TRect face = rest;
        tool.GetInnerRect(rest, fsRaised, face, 1, fsBottom);
        tool.PaintBackground(face, 0);
      }
    });
  } catch (...) {
    canvas.Restore();
    throw;
  }
  canvas.Restore();
}

void TZnCustomGrid::PaintRows(TCanvas& canvas, const TRect& area) {
  const int32_t frozen = FrozenCount();
  const int32_t hs = -HorizScroll().Position();
  const int32_t total = TotalColumnWidth();
  const int32_t scroll = VertScroll().Position();
  // Only the rows that meet the clip are visited: a frame costs what the window shows.
  const TRect clip = canvas.ClipRect();
  // Row j begins at (j + 1) * rowHeight_, hence the - 1. At height 18 a clip from 40 to 80 gives
  // rows 1 to 4; row 4 begins at 90 and is dropped by the RectsMeet test below.
  const int32_t first = std::max(0, clip.Top / rowHeight_ - 1);
  const int32_t last = std::min(rowCount_ - 1, clip.Bottom / rowHeight_);
  for (int32_t j = first; j <= last; ++j) {
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      TRect cell = CellRect(i, j);
      if (!RectsMeet(cell, clip)) continue;
      // The last pixel column and pixel row of a cell belong to the grid lines.
      --cell.Right;
      --cell.Bottom;
      // Clips can only be narrowed, so each cell saves and restores the canvas to give the next
      // one the full clip.
      canvas.Save();
      try {
        if (i >= frozen) {
          canvas.IntersectClipRect(area);
        } else {
          const TVisualState state = hotCell_ == TPoint{i, j} ? vsHot : 0;
          PaintWithTool(skButton, canvas, [&](TSkinToolCustom& tool) { tool.PaintBackground(cell, state); });
        }
        // The vertical line lies just outside the reduced cell, so it has to be drawn before the
        // clip is cut down to the cell.
        canvas.FillRect(TRect{cell.Right, cell.Top, cell.Right + 1, cell.Bottom + 1}, kLineColor);
        canvas.IntersectClipRect(cell);
        // j is a window row and focusedCell_.Y a data row, so the scroll position is subtracted
        // before they are compared.
        PaintCell(TGridCellPaint{&canvas, i, j, cell, focusedCell_.X == i && focusedCell_.Y - scroll == j});
      } catch (...) {
        canvas.Restore();
        throw;
      }
      canvas.Restore();
    }
    // The last pixel row of row j: at height 18, row 0 spans 18 to 36 and its line is at 35.
    const int32_t y = (j + 2) * rowHeight_ - 1;
    const TRect line{0, y, total + hs, y + 1};
    if (RectsMeet(line, clip)) canvas.FillRect(line, kLineColor);
  }
}

void TZnCustomGrid::GetClientContentSize(TSize& size) {
  TZnScrollPanel::GetClientContentSize(size);
  if (columns_.empty()) return;
  size = TSize{std::max(0, size.cx), std::max(rowHeight_, size.cy)};
}

void TZnCustomGrid::UpdateScrollBars() {
  const int32_t total = TotalColumnWidth();
  const TRect inner = ClientPanel().GetInnerRect();
  const int32_t width = std::max(0, inner.Right - inner.Left);
  // Shown only when the columns do not fit; a total equal to the width still hides the bar.
  HorizScroll().SetVisible(width < total);
  HorizScroll().SetMax(total);
  HorizScroll().SetPageSize(width);
}

void TZnCustomGrid::AlignControls(TControl* control, TRect& rect) {
  TZnScrollPanel::AlignControls(control, rect);
  // A new layout can change the client width, from which the bar's page size and visibility are
  // worked out.
  if (!IsDestroyingControl()) RequestScrollUpdate();
}

void TZnCustomGrid::FocusChanged() {
  TZnScrollPanel::FocusChanged();
  if (!destroying_ && !IsDestroyingControl()) InvalidateCell(DataToScreen(focusedCell_));
}

void TZnCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnScrollPanel::MouseDown(button, shift, x, y);
  if (button != mbLeft || IsDestroyingControl()) return;
  pressedCell_ = CellAtGridPoint(x, y);
  pressedHeader_ = nullptr;
  if (pressedCell_.Y == -1 && pressedCell_.X >= 0) {
    // The column is remembered by pointer, so MouseUp releases the header that was pressed even
    // when the pointer has moved off it.
    pressedHeader_ = columns_[static_cast<size_t>(pressedCell_.X)].get();
    pressedHeader_->SetPressed(true);
  }
  // Column 0 does not take the focus from the mouse, whether it is frozen or not, and neither do
  // the header or rows past the row count.
  if (pressedCell_.X > 0 && Within(pressedCell_.Y, rowCount_)) SetFocusedCell(ScreenToData(pressedCell_));
}

void TZnCustomGrid::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnScrollPanel::MouseMove(shift, x, y);
  const TPoint cell = CellAtGridPoint(x, y);
  // Only header sections and cells of column 0 have a hot look.
  SetHotCell(cell.X >= 0 && (cell.Y == -1 || cell.X == 0) ? cell : kNoCell);
  if ((shift & (ssLeft | ssRight | ssMiddle)) == 0) return;
  pressedCell_ = cell;
  // Dragging can scroll: over the header at scroll position 5, window row -1 becomes data row 4,
  // and SetFocusedCell brings that row into view.
  if (cell.X > 0) SetFocusedCell(ScreenToData(cell));
}

void TZnCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft) {
    TGridColumn* header = pressedHeader_;
    // The press is forgotten before the base call, so whatever that call runs finds no header or
    // cell still pressed.
    pressedHeader_ = nullptr;
    if (header != nullptr) header->SetPressed(false);
    pressedCell_ = kNoCell;
  }
  TZnScrollPanel::MouseUp(button, shift, x, y);
}

void TZnCustomGrid::MouseLeave() {
  TZnScrollPanel::MouseLeave();
  SetHotCell(kNoCell);
}

void TZnCustomGrid::KeyDown(uint16_t& key, TShiftState shift) {
  TZnScrollPanel::KeyDown(key, shift);
  const TPoint f = focusedCell_;
  switch (key) {
    case VK_LEFT:
      // The lower limit of 1 keeps the arrow key from entering column 0.
      SetFocusedCell(TPoint{std::max(1, f.X - 1), f.Y});
      break;
    case VK_RIGHT:
      SetFocusedCell(TPoint{std::min(ColumnCount() - 1, f.X + 1), f.Y});
      break;
    case VK_UP:
      SetFocusedCell(TPoint{f.X, std::max(0, f.Y - 1)});
      break;
    case VK_DOWN:
      SetFocusedCell(TPoint{f.X, std::min(VertScroll().Max() - 1, f.Y + 1)});
      break;
    default:
      break;
  }
  // Runs for other keys too and when the focus did not move, so a focused row that was scrolled
  // away comes back. It measures with the bar's page size, where SetFocusedCell uses the row
  // count.
  ScrollRowIntoView(focusedCell_.Y, VertScroll().PageSize());
}

void TZnCustomGrid::WndProc(TMessage& message) {
  // The four arrow key codes are consecutive, so one range test covers them.
  if (message.Msg == CM_CHILDKEY && message.WParam >= VK_LEFT && message.WParam <= VK_DOWN) {
    // The arrow keys move the focused cell: they stay with the grid.
    message.Result = 0;
    return;
  }
  TZnScrollPanel::WndProc(message);
}

// --- TGridCell -------------------------------------------------------------------------------

TGridCell::TGridCell(TZnCellGrid& grid, int32_t column, int32_t row) : grid_(grid), position_{column, row} {}

TGridCell::~TGridCell() {
  // The handlers capture this cell and are cut before its members go.
  if (text_ != nullptr) text_->OnChange = nullptr;
  if (image_ != nullptr) image_->OnChange = nullptr;
}

TZnTextContainer& TGridCell::Text() {
  // Created on first use, so cells without text cost little. OnChange is attached after setup,
  // which therefore reports nothing.
  if (text_ == nullptr) {
    text_ = NewGridText(grid_.NewTextFont());
    text_->OnChange = [this](TObject*) { Changed(); };
  }
  return *text_;
}

TZnImageContainer& TGridCell::Image() {
  if (image_ == nullptr) {
    image_ = std::make_unique<TZnImageContainer>();
    image_->SetBorder(2);
    image_->SetStyle(kIconStyle);
    image_->OnChange = [this](TObject*) { Changed(); };
  }
  return *image_;
}

// Repaints at the stored position, so Renumber must run whenever cells change rows.
void TGridCell::Changed() { grid_.InvalidateCell(position_); }

// Measures the width the text needs on one line; a cell without text needs 0.
int32_t TGridCell::TextWidth() {
  if (!HasText()) return 0;
  const int32_t column = position_.X;
  const int32_t width = Within(column, grid_.ColumnCount()) ? grid_.Column(column).Width() : 0;
  TPixelSurface surface;
  // A one pixel surface, four bytes long, is enough because the canvas is only measured with.
  surface.Width = 1;
  surface.Height = 1;
  surface.Pixels.assign(4, 0xFF);
  TCanvas canvas(surface);
  const TTextStyle style = text_->TextStyle();
  text_->BeginUpdate();
  int32_t preferred = 0;
  try {
    // Wrapping and ellipsis are switched off so the measure is not fitted to the present column
    // width. The update ends with false on both paths, so measuring causes no repaint.
    text_->SetTextStyle(style & ~(tsWordWrap | tsEllipsis));
    preferred = text_->GetPreferredSize(canvas, TRect{0, 0, width, grid_.RowHeight()}).cx;
  } catch (...) {
    text_->SetTextStyle(style);
    text_->EndUpdate(false);
    throw;
  }
  text_->SetTextStyle(style);
  text_->EndUpdate(false);
  // The added pixel is the one PaintRows takes from the cell for the vertical line.
  return preferred + 1;
}

void TGridCell::Paint(const TGridCellPaint& paint) {
  TCanvas& canvas = *paint.Canvas;
  const TRect& rect = paint.Rect;
  TRect textRect = rect;
  if (HasImage()) {
    TRect picture = rect;
    // Beside a text the image gets just its measured width and the text starts where it ends;
    // alone, it gets the whole cell.
    if (HasText()) {
      picture.Right = picture.Left + image_->MeasureSize(0, std::max(0, rect.Bottom - rect.Top)).cx;
      textRect.Left = picture.Right;
    }
    image_->Paint(canvas, picture);
  }
  if (!HasText() || IsRectEmpty(textRect)) return;
  // The cell sets black or white itself, so the text's own colour does not show here.
  PaintText(*text_, canvas, textRect, true, paint.Focused ? clWhite : clBlack);
}

// --- TZnCellGrid -----------------------------------------------------------------------------

TZnCellGrid::TZnCellGrid(TComponent* owner) : TZnCustomGrid(owner) { RowCountChanged(); }

// Cells refer to the grid, so they are freed before the base class part is torn down.
TZnCellGrid::~TZnCellGrid() { rows_.clear(); }

// Takes a window row and returns nullptr outside the store, so callers must test the result.
TGridCell* TZnCellGrid::GetCell(int32_t column, int32_t row) const {
  if (!Within(row, static_cast<int32_t>(rows_.size()))) return nullptr;
  const TRow& cells = rows_[static_cast<size_t>(row)];
  return Within(column, static_cast<int32_t>(cells.size())) ? cells[static_cast<size_t>(column)].get() : nullptr;
}

int32_t TZnCellGrid::GetRowTag(int32_t row) const {
  return Within(row, static_cast<int32_t>(tags_.size())) ? tags_[static_cast<size_t>(row)] : 0;
}

void TZnCellGrid::SetRowTag(int32_t row, int32_t value) {
  // Writing outside the rows throws, whereas GetRowTag answers 0 there.
  if (!Within(row, static_cast<int32_t>(tags_.size()))) throw EListError(Format("List index out of bounds (%d)", {row}));
  tags_[static_cast<size_t>(row)] = value;
}

// Fits the store to the row and column counts. Cells inside both limits are kept with their
// content, surplus ones are freed from the end, and new ones are created with their position.
void TZnCellGrid::SyncCells() {
  const int32_t columns = ColumnCount();
  rows_.resize(static_cast<size_t>(RowCount()));
  for (int32_t r = 0; r < RowCount(); ++r) {
    TRow& cells = rows_[static_cast<size_t>(r)];
    if (static_cast<int32_t>(cells.size()) > columns) cells.resize(static_cast<size_t>(columns));
    for (int32_t c = static_cast<int32_t>(cells.size()); c < columns; ++c)
      cells.push_back(std::make_unique<TGridCell>(*this, c, r));
  }
}

void TZnCellGrid::RowCountChanged() {
  tags_.resize(static_cast<size_t>(RowCount()), 0);
  SyncCells();
}

void TZnCellGrid::ColumnCountChanged() { SyncCells(); }

void TZnCellGrid::Renumber() {
  for (size_t r = 0; r < rows_.size(); ++r) {
    TRow& cells = rows_[r];
    for (size_t c = 0; c < cells.size(); ++c)
      if (cells[c] != nullptr) cells[c]->SetPosition(TPoint{static_cast<int32_t>(c), static_cast<int32_t>(r)});
  }
}

// Shifts cells and tags along with the pixels. With 10 rows and n = -2, the first two rows are
// freed, the other eight move up, and two blank rows with tag 0 come in at the bottom. With n = 2,
// two blank rows go in at the top and RowCountChanged cuts the twelve back to ten.
void TZnCellGrid::ScrollRows(int32_t n) {
  TZnCustomGrid::ScrollRows(n);
  const int32_t count = RowCount();
  if (n < 0) {
    // The shift is capped at the row count, so a jump longer than the window replaces every row.
    const auto k = static_cast<size_t>(std::min(-n, count));
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(std::min(k, rows_.size())));
    tags_.erase(tags_.begin(), tags_.begin() + static_cast<std::ptrdiff_t>(std::min(k, tags_.size())));
    tags_.insert(tags_.end(), k, 0);
  } else if (n > 0) {
    const auto k = static_cast<size_t>(std::min(n, count));
    std::vector<TRow> fresh(k);
    // Rows own their cells through unique_ptr and cannot be copied, hence the move iterators.
    rows_.insert(rows_.begin(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    tags_.insert(tags_.begin(), k, 0);
  }
  Renumber();
  RowCountChanged();
}

int32_t TZnCellGrid::ColumnFitWidth(int32_t column) {
  if (!Within(column, ColumnCount())) return 0;
  // Starts from the current width, so a fit can widen a column but not narrow it. Only rows held
  // in the window are measured.
  int32_t width = Column(column).Width();
  for (int32_t r = 0; r < RowCount(); ++r) {
    if (TGridCell* cell = GetCell(column, r)) width = std::max(width, cell->TextWidth());
  }
  return width;
}

void TZnCellGrid::AutoFitColumns() {
  // Column 0 keeps its width.
  for (int32_t c = 1; c < ColumnCount(); ++c) Column(c).SetWidth(ColumnFitWidth(c));
}

void TZnCellGrid::PaintCell(const TGridCellPaint& paint) {
  // The base paints the focus background first, so the cell's image and text come out on top of
  // it.
  TZnCustomGrid::PaintCell(paint);
  if (TGridCell* cell = GetCell(paint.Column, paint.Row)) cell->Paint(paint);
}

void TZnCellGrid::GridFontChanged() {
  TZnCustomGrid::GridFontChanged();
  for (TRow& cells : rows_) {
    for (auto& cell : cells) {
      // TextOrNil is used because Text() would create a text in every empty cell.
      TZnTextContainer* text = cell != nullptr ? cell->TextOrNil() : nullptr;
      if (text != nullptr && text->Font() != nullptr) text->Font()->Assign(TZnFont(Font().Value()));
    }
  }
}

}  // namespace zn::ZnExtCtrls
