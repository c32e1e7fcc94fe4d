// The second grid: a grid of cells drawn on a scroll panel under a header of column
// panels, and its cell grid, whose rows hold cell objects with stacked values and small
// action buttons.
//
// `TZnCustomGrid2` shows `RowCount` rows of `RowHeight` pixels from the top of its client
// panel down (below the header when it is visible); it never scrolls vertically: its owner
// keeps `RowCount` at the rows that fit and scrolls its data itself. Horizontally the
// columns after the first `FixedColumnCount` ones scroll, sliding under the fixed ones.
// Painting visits only the cells that meet the region to be painted, so a frame costs
// what the window shows, not what the data holds.
//
// Invariants:
// - The column list holds exactly the `TGridColumn` children of the client panel, in
//   display order; each knows the grid (`Grid`), and a column joins a grid once.
// - `TZnCellGrid` keeps `RowCount` rows; after every change of the row or column count,
//   `ClearCells` and `RowsInserted` each row knows its index and each cell its position.
// - A cell button is pressed only between a press over it and the next button-up that
//   reaches the grid or the next loss of the capture, whichever comes first.
//
// The classes of this unit are kept apart from the like-named classes of the first grid
// by their namespace. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/GridPaint.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnScrollBars.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnTextContainer.h"

namespace zn::ZnGridCtrl {

class TZnCustomGrid2;
class TGridColumn;
class TGridCell;
class TZnCellGrid;
class TGCButton;

using zn::TGridCellPaint;

using TGridEvent = std::function<void(TZnCustomGrid2& grid)>;
using TGridCellChangingEvent = std::function<void(TZnCustomGrid2& grid, TPoint& cell)>;

// --- Column heads ---------------------------------------------------------------------------

// The image containers at one side of a column head; it owns them.
class TColumnIconList {
 public:
  explicit TColumnIconList(TGridColumn& column) : column_(column) {}
  int32_t Count() const { return static_cast<int32_t>(icons_.size()); }
  // The container of the slot, made on first use (stretched, proportional).
  TZnImageContainer& GetIcon(int32_t index);
  // The container of the slot, nil when none was made.
  TZnImageContainer* IconOrNil(int32_t index) const;

 private:
  TGridColumn& column_;
  std::vector<std::unique_ptr<TZnImageContainer>> icons_;
};

class TGridColumn : public TZnCustomPanel {
  ZN_CLASS(TGridColumn, TZnCustomPanel)

 public:
  explicit TGridColumn(TComponent* owner = nullptr);
  ~TGridColumn() override;

  TZnTextContainer& Caption() const { return *caption_; }
  TColumnIconList& LeftIcons() { return leftIcons_; }
  TColumnIconList& RightIcons() { return rightIcons_; }
  TZnCustomGrid2* Grid() const { return grid_; }
  bool Pressed() const { return pressed_; }
  void SetPressed(bool pressed);
  bool Clickable() const { return clickable_; }
  void SetClickable(bool clickable);
  int32_t BaseWidth = 0;

  int32_t GetIndex() const;
  bool IsFocused() const;
  // Moves the column in its grid's list and rearranges the grid.
  void SetIndex(int32_t index);
  bool EditCaption();

  void PaintForeground(TCanvas& canvas) override;
  void SaveProps(TObjMaker& block) override;
  void LoadProps(TObjMaker& block) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  friend class TZnCustomGrid2;
  friend class TGridColumns;
  void ApplyClickable();

  std::unique_ptr<TZnTextContainer> caption_;
  bool pressed_ = false;
  TColumnIconList rightIcons_;
  TColumnIconList leftIcons_;
  TZnCustomGrid2* grid_ = nullptr;
  bool clickable_ = false;
  bool tracking_ = false;
};

// The column panels of a grid in display order; the list owns them.
class TGridColumns {
 public:
  ~TGridColumns();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TGridColumn* GetColumn(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  int32_t GetTotalWidth() const;
  int32_t IndexOf(const TGridColumn* column) const;
  void Add(TGridColumn* column) { items_.push_back(column); }
  void Remove(TGridColumn* column);
  void Move(int32_t from, int32_t to);
  // Frees every column, the last first.
  void FreeAll();

 private:
  std::vector<TGridColumn*> items_;
};

// --- The grid ------------------------------------------------------------------------------

class TZnCustomGrid2 : public TZnScrollPanel {
  ZN_CLASS(TZnCustomGrid2, TZnScrollPanel)

 public:
  explicit TZnCustomGrid2(TComponent* owner = nullptr);
  ~TZnCustomGrid2() override;

  int32_t RowHeight() const { return rowHeight_; }
  void SetRowHeight(int32_t height);
  int32_t RowCount() const { return rowCount_; }
  void SetRowCount(int32_t count);
  int32_t GetColumnCount() const { return columns_.Count(); }
  void SetColumnCount(int32_t count);
  TGridColumns& Columns() { return columns_; }
  TGridColumn* Column(int32_t index) const { return columns_.GetColumn(index); }
  TPoint FocusedCell() const { return focusedCell_; }
  void SetFocusedCell(TPoint cell);
  void SetFocusedColumn(int32_t column);
  uint8_t LayoutMode() const { return layoutMode_; }
  void SetLayoutMode(uint8_t mode);
  int32_t HeaderHeight() const { return headerHeight_; }
  void SetHeaderHeight(int32_t height);
  bool HeaderVisible() const { return headerVisible_; }
  void SetHeaderVisible(bool visible);
  int32_t FixedColumnCount() const { return fixedColumnCount_; }
  void SetFixedColumnCount(int32_t count);
  bool DrawLines() const { return drawLines_; }
  void SetDrawLines(bool draw);
  TColor LineColor = 0xC0C0C0;

  TGridEvent OnViewChanged;
  TGridCellChangingEvent OnCellChanging;
  TGridEvent OnFocusedCellChanged;

  // --- Geometry (client-panel coordinates) ---
  int32_t GetHeaderOffset() const { return headerVisible_ ? headerHeight_ : 0; }
  TRect GetRowsRect() const;
  int32_t GetVisibleRowCount() const;
  TRect GetCellRect(TPoint cell) const;
  TPoint CellPointAt(TPoint point) const;
  int32_t GetFixedWidth() const;
  void InvalidateCell(TPoint cell);
  void InvalidateRows();
  void ArrangeColumns();
  void ColumnsChanged();
  TPoint GetGridCenter() const;

  // --- Virtual operations ---
  virtual void RowCountChanged() {}
  virtual void ColumnCountChanged() {}
  virtual void PaintCell(const TGridCellPaint& paint);
  // Rows were inserted before the index (a negative count: removed at it).
  virtual void RowsInserted(int32_t index, int32_t count);
  virtual void ViewChanged();
  virtual void CellChanging(TPoint& cell);
  virtual void FocusedCellChanged();

  // --- Scroll panel and panel overrides ---
  void ClientAligned(TControl* control) override;
  void Scrolled(TZnCustomScrollBar& bar, int32_t& position) override;
  void PaintClient(TCanvas& canvas) override;
  void ClientResized() override;
  void GetClientContentSize(TSize& size) override;
  void UpdateScrollBars() override;
  void FocusChanged() override;
  void SaveProps(TObjMaker& block) override;
  void LoadProps(TObjMaker& block) override;
  void WndProc(TMessage& message) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void AlignControls(TControl* control, TRect& rect) override;
  void VisibleChanging() override;
  // Stores a row height without a repaint; one below 1 is refused, since rows are
  // counted by dividing by it.
  void StoreRowHeight(int32_t height) {
    if (height >= 1) rowHeight_ = height;
  }
  // A point of the grid's client area in the client panel's coordinates.
  TPoint ToClientPanel(int32_t x, int32_t y) const;

 private:
  void LoadGridKeys(TObjMaker& block);
  void ControlListChanged(TControl* control, bool inserted);
  void FocusCellAt(int32_t x, int32_t y);
  void ScrollColumnIntoView(int32_t column);
  void PlaceColumn(TGridColumn& column, int32_t x, int32_t width);

  TGridColumns columns_;
  int32_t rowHeight_ = 20;
  int32_t rowCount_ = 20;
  TPoint focusedCell_{0, 0};
  uint8_t layoutMode_ = 0;
  int32_t headerHeight_ = 20;
  int32_t scrollOffset_ = 0;
  bool placing_ = false;
  bool headerVisible_ = true;
  int32_t fixedColumnCount_ = 1;
  bool drawLines_ = true;
  bool arranging_ = false;
  bool mouseHeld_ = false;
  bool destroying_ = false;
};

// --- The cell grid --------------------------------------------------------------------------

class TGridCellValue {
 public:
  explicit TGridCellValue(TGridCell& cell) : cell_(cell) {}
  TGridCell& Cell() const { return cell_; }
  TZnImageContainer& GetImage();
  TZnTextContainer& GetText();
  TZnImageContainer* ImageOrNil() const { return image_.get(); }
  TZnTextContainer* TextOrNil() const { return text_.get(); }
  // Takes the grid's font again and drops the layout.
  void FontChanged();

 private:
  void Changed();

  std::unique_ptr<TZnImageContainer> image_;
  std::unique_ptr<TZnTextContainer> text_;
  TGridCell& cell_;
};

class TGCButton : public TZnObject {
  ZN_CLASS(TGCButton, TZnObject)

 public:
  TGCButton(TGridCell& cell, int32_t index);
  ~TGCButton() override;

  bool Pressed() const { return pressed_; }
  void SetPressed(bool pressed);
  TGridCell& Cell() const { return cell_; }
  int32_t Index() const { return index_; }
  TZnImageContainer& Image() const { return *image_; }
  TZnCustomAction* Action() const { return action_; }
  void SetAction(TZnCustomAction* action);
  std::function<void(TGCButton& button)> OnClick;

  // In cell coordinates.
  TRect GetRect() const;
  void Click();
  void Paint(TCanvas& canvas, const TRect& rect);
  TPoint GetScreenCenter() const override;

 private:
  friend class TGCButtonActionLink;
  bool pressed_ = false;
  TGridCell& cell_;
  std::unique_ptr<TZnImageContainer> image_;
  int32_t index_ = 0;
  TZnCustomAction* action_ = nullptr;
  std::unique_ptr<TZnCustomActionLink> link_;
};

// The link of a cell button to its action: only the image reaches the button.
class TGCButtonActionLink : public TZnCustomActionLink {
 public:
  // A client that is not a TGCButton raises the invalid-cast error.
  explicit TGCButtonActionLink(TObject* client);
  void SetImageName(std::string_view name) override;
  void SetImage(TZnImage* image) override;
  // The caption, enabled and visible states are not shown by a cell button.
  void Changed() override {}

 private:
  TGCButton& button_;
};

using TGridCellDrawEvent = std::function<void(TGridCell& cell, const TGridCellPaint& paint)>;

class TGridCell : public TZnObject {
  ZN_CLASS(TGridCell, TZnObject)

 public:
  TGridCell();
  ~TGridCell() override;

  TZnCustomGrid2* Grid() const { return grid_; }
  void SetGrid(TZnCustomGrid2* grid);
  TPoint Coord{0, 0};
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool TextCut = false;
  TGridCellDrawEvent OnDraw;

  int32_t GetValueCount() const { return static_cast<int32_t>(values_.size()); }
  TGridCellValue& GetValue(int32_t index);
  TZnTextContainer& GetText() { return GetValue(0).GetText(); }
  TZnImageContainer& GetImage() { return GetValue(0).GetImage(); }
  int32_t GetButtonCount() const { return static_cast<int32_t>(buttons_.size()); }
  void SetButtonCount(int32_t count);
  TGCButton& GetButton(int32_t index);
  TGCButton* ButtonOrNil(int32_t index) const;

  TRect GetRect() const;
  TRect GetContentRect() const;
  bool IsFocusedColumn() const;
  bool IsFocusedRow() const;
  TPoint CellToScreen(TPoint point) const;
  TPoint ScreenToCell(TPoint point) const;
  void Invalidate();
  // Releases every pressed button.
  void ReleaseButtons();

  // --- Virtual operations ---
  virtual void Paint(const TGridCellPaint& paint);
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  TPoint GetScreenCenter() const override;

 private:
  void GridFontChanged(TObject* sender, intptr_t param);
  void PaintValue(TGridCellValue& value, const TRect& band, const TGridCellPaint& paint);
  TGCButton* ButtonAt(int32_t x, int32_t y) const;

  TZnCustomGrid2* grid_ = nullptr;
  TColor color_ = 0;
  std::vector<std::unique_ptr<TGCButton>> buttons_;
  std::vector<std::unique_ptr<TGridCellValue>> values_;
};

// The cells of one row; the row owns them. Slot c holds the cell of column c, or nil.
class TGridRow {
 public:
  int32_t Index = 0;
  TZnCellGrid* Grid = nullptr;
  int32_t Count() const { return static_cast<int32_t>(cells_.size()); }
  TGridCell* At(int32_t column) const;
  // Grows the row to the slot and stores the cell; another cell in the slot is freed.
  void SetCell(int32_t column, std::unique_ptr<TGridCell> cell);
  void SetCell(int32_t column, TGridCell* cell) { SetCell(column, std::unique_ptr<TGridCell>(cell)); }

 private:
  std::vector<std::unique_ptr<TGridCell>> cells_;
};

// The cell in the slot of the row's list; nil outside it.
TGridCell* CellAt(const TGridRow* row, int32_t column);

class TZnCellGrid : public TZnCustomGrid2 {
  ZN_CLASS(TZnCellGrid, TZnCustomGrid2)

 public:
  explicit TZnCellGrid(TComponent* owner = nullptr);
  ~TZnCellGrid() override;

  bool AutoCreateCells = false;
  // Outside 0 .. RowCount - 1 the list-index error.
  TGridRow& GetRow(int32_t row) const;
  TGridCell* GetFocusedCell() const;
  TGridCell* GetCell(TPoint cell) const;
  TGridCell* HintCell() const { return hintCell_; }
  void SyncCells();
  void ClearCells();
  // Releases every pressed button of the grid's cells.
  void ReleaseCellButtons();

  void RowCountChanged() override;
  void ColumnCountChanged() override;
  void PaintCell(const TGridCellPaint& paint) override;
  void RowsInserted(int32_t index, int32_t count) override;
  void WndProc(TMessage& message) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  TGridCell* CellUnder(int32_t x, int32_t y, TPoint& cellPoint) const;
  void UpdateHint(TGridCell* cell);

  std::vector<std::unique_ptr<TGridRow>> rows_;
  TGridCell* hintCell_ = nullptr;  // not owned
  bool inButtonUp_ = false;
};

// A text wrapped for a hint: broken after a blank or a hyphen into lines of at most
// width characters joined by CR LF; a word longer than the width stays whole.
std::string WrapHintText(std::string_view text, size_t width);

}  // namespace zn::ZnGridCtrl
