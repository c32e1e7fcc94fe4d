// The first grid of ZnExtCtrls and its cell grid: a window of equal rows onto data that
// the grid's owner supplies.
//
// `TZnCustomGrid` paints, on the client panel of a scroll panel, a header row of columns
// and `RowCount` screen rows of `RowHeight` pixels below it; with `FixedColumn` the first
// column does not scroll horizontally and is painted as row-header buttons. The vertical
// bar counts data rows: a data row is a screen row plus the bar's `Position`. The grid
// never scrolls vertically by itself: its owner follows the bar and calls `ScrollRows`,
// which moves the pixels of the rows area, so that only the rows that came into view are
// painted and filled. Painting visits only the cells that meet the clip, so a frame costs
// what the window shows, not what the data holds.
//
// `TZnCellGrid` keeps one cell object with an optional picture and text per column of
// every screen row. Invariant after every change of the row or column count and after
// every `ScrollRows`: there are `RowCount` rows, every row has one cell per column, each
// knowing its (column, screen row), and there is one row tag per row.
//
// Column 0 never becomes the focused column through the mouse or the keys. The grid owns
// its columns; the cell grid owns its rows and cells. These classes are kept apart from
// the like-named classes of the second grid by their namespace. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/core/GridPaint.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnScrollBars.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/widgets/ZnTextContainer.h"

namespace zn::ZnExtCtrls {

class TZnCustomGrid;
class TGridColumn;

// "No cell": the value of HotCell, PressedCell and CenterCell when unset.
inline constexpr TPoint kNoCell{-1, -1};

// The icons at one side of a column header; the list owns them.
class TColumnIconList {
 public:
  explicit TColumnIconList(TGridColumn& column) : column_(column) {}
  int32_t Count() const { return static_cast<int32_t>(icons_.size()); }
  TZnImageContainer& Get(int32_t index) const { return *icons_.at(static_cast<size_t>(index)); }
  // Adds a new icon (image style 9) whose changes repaint the header cell.
  TZnImageContainer& Add();
  void Delete(int32_t index);

 private:
  TGridColumn& column_;
  std::vector<std::unique_ptr<TZnImageContainer>> icons_;
};

class TGridColumn {
 public:
  explicit TGridColumn(TZnCustomGrid& grid);
  virtual ~TGridColumn();
  TGridColumn(const TGridColumn&) = delete;
  TGridColumn& operator=(const TGridColumn&) = delete;

  TZnCustomGrid& Grid() const { return grid_; }
  int32_t Width() const { return width_; }
  // When changed, stores it and tells the grid (ColumnResized).
  void SetWidth(int32_t width);
  TZnTextContainer& Caption() const { return *caption_; }
  bool Pressed() const { return pressed_; }
  // Pressed adds tsActive to the caption and image style 0x40 to every left icon.
  void SetPressed(bool pressed);
  TColumnIconList& LeftIcons() { return leftIcons_; }
  TColumnIconList& RightIcons() { return rightIcons_; }
  int32_t Index() const;
  void InvalidateHeader();
  // The header cell's content: left icons, right icons (the last first), the caption
  // between them.
  virtual void Paint(TCanvas& canvas, const TRect& rect);

 private:
  TZnCustomGrid& grid_;
  int32_t width_ = 100;
  std::unique_ptr<TZnTextContainer> caption_;
  bool pressed_ = false;
  TColumnIconList rightIcons_;
  TColumnIconList leftIcons_;
};

class TZnCustomGrid : public TZnScrollPanel {
  ZN_CLASS(TZnCustomGrid, TZnScrollPanel)

 public:
  explicit TZnCustomGrid(TComponent* owner = nullptr);
  ~TZnCustomGrid() override;

  int32_t RowHeight() const { return rowHeight_; }
  // Rows are counted by dividing by it: a height below 1 is refused.
  void SetRowHeight(int32_t height);
  int32_t RowCount() const { return rowCount_; }
  void SetRowCount(int32_t count);
  bool FixedColumn() const { return fixedColumn_; }
  void SetFixedColumn(bool fixed);
  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  void SetColumnCount(int32_t count);
  TGridColumn& Column(int32_t index) const { return *columns_.at(static_cast<size_t>(index)); }
  int32_t IndexOfColumn(const TGridColumn* column) const;
  int32_t TotalColumnWidth() const;

  // Cells as (column, screen row); screen row -1 is the header.
  TPoint HotCell() const { return hotCell_; }
  void SetHotCell(TPoint cell);
  TPoint PressedCell() const { return pressedCell_; }
  // When set, GetCenter answers this cell's centre.
  TPoint CenterCell = kNoCell;
  // The current cell as (column, data row).
  TPoint FocusedCell() const { return focusedCell_; }
  void SetFocusedCell(TPoint cell);

  // --- Geometry (client-panel coordinates) ---
  // An empty rectangle for a column beyond the last.
  TRect CellRect(int32_t column, int32_t row) const;
  // (column, screen row), or (-1, -1).
  TPoint CellAt(TPoint point) const;
  void InvalidateCell(TPoint cell);
  TPoint DataToScreen(TPoint cell) const;
  TPoint ScreenToData(TPoint cell) const;
  int32_t VisibleRowCount() const;
  // The centre of CenterCell when set, else the panel's centre.
  TPoint GetCenter() const override;
  // Called by TGridColumn::SetWidth; the owner realigns and repaints after changing widths.
  void ColumnResized(int32_t index, int32_t delta);
  // A copy of the grid's font for a text of the grid.
  TZnFont* NewTextFont() const;

  // --- Virtual operations ---
  virtual void RowCountChanged() {}
  virtual void ColumnCountChanged() {}
  virtual void PaintCell(const TGridCellPaint& paint);
  // The rows moved by n (positive: the content moved down by n rows).
  virtual void ScrollRows(int32_t n);

  // --- Scroll panel and panel overrides ---
  void Scrolled(TZnCustomScrollBar& bar, int32_t& position) override;
  void PaintClient(TCanvas& canvas) override;
  void GetClientContentSize(TSize& size) override;
  void UpdateScrollBars() override;
  void FocusChanged() override;
  void WndProc(TMessage& message) override;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseLeave() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  // The grid's font changed: its copies in the texts follow.
  virtual void GridFontChanged();

 private:
  friend class TGridColumn;
  void FontSignalled(TObject* sender, intptr_t param);
  // The number of frozen columns (0 or 1).
  int32_t FrozenCount() const;
  // The client panel's inner rectangle less the frozen column.
  TRect ScrollingArea() const;
  void PaintHeader(TCanvas& canvas, const TRect& inner, const TRect& area);
  void PaintRows(TCanvas& canvas, const TRect& area);
  // Keeps the data row in view with the page given.
  void ScrollRowIntoView(int32_t row, int32_t page);
  TPoint CellAtGridPoint(int32_t x, int32_t y) const;

  std::vector<std::unique_ptr<TGridColumn>> columns_;
  int32_t rowHeight_ = 20;
  int32_t rowCount_ = 20;
  bool fixedColumn_ = true;
  TPoint hotCell_ = kNoCell;
  TPoint pressedCell_ = kNoCell;
  TPoint focusedCell_{1, 0};
  TGridColumn* pressedHeader_ = nullptr;  // the header pressed at the last mouse down
  bool destroying_ = false;
};

class TZnCellGrid;

class TGridCell {
 public:
  TGridCell(TZnCellGrid& grid, int32_t column, int32_t row);
  virtual ~TGridCell();
  TGridCell(const TGridCell&) = delete;
  TGridCell& operator=(const TGridCell&) = delete;

  TZnCellGrid& Grid() const { return grid_; }
  TPoint Position() const { return position_; }
  void SetPosition(TPoint position) { position_ = position; }
  // Made on first use.
  TZnTextContainer& Text();
  TZnImageContainer& Image();
  bool HasText() const { return text_ != nullptr && !text_->IsEmpty(); }
  bool HasImage() const { return image_ != nullptr && !image_->IsEmpty(); }
  TZnTextContainer* TextOrNil() const { return text_.get(); }
  // The width the text needs in one line, plus 1; 0 without a text.
  int32_t TextWidth();
  virtual void Paint(const TGridCellPaint& paint);

 private:
  void Changed();

  std::unique_ptr<TZnTextContainer> text_;
  std::unique_ptr<TZnImageContainer> image_;
  TZnCellGrid& grid_;
  TPoint position_;
};

class TZnCellGrid : public TZnCustomGrid {
  ZN_CLASS(TZnCellGrid, TZnCustomGrid)

 public:
  explicit TZnCellGrid(TComponent* owner = nullptr);
  ~TZnCellGrid() override;

  // None outside the rows or the columns (negative indices included).
  TGridCell* GetCell(int32_t column, int32_t row) const;
  // 0 outside the rows.
  int32_t GetRowTag(int32_t row) const;
  // Outside the rows the list-index error.
  void SetRowTag(int32_t row, int32_t value);
  void SyncCells();
  int32_t ColumnFitWidth(int32_t column);
  // Widens every column but the first to its texts; never narrows one.
  void AutoFitColumns();

  void RowCountChanged() override;
  void ColumnCountChanged() override;
  void PaintCell(const TGridCellPaint& paint) override;
  void ScrollRows(int32_t n) override;

 protected:
  void GridFontChanged() override;

 private:
  using TRow = std::vector<std::unique_ptr<TGridCell>>;
  void Renumber();

  std::vector<TRow> rows_;
  std::vector<int32_t> tags_;
};

}  // namespace zn::ZnExtCtrls
