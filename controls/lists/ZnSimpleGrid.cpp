/*
 * Lays out and paints a matrix of owned cells on top of the second grid. Construction hides the
 * header, picks layout mode 1 and turns row fitting on, so that a resize computes the row height
 * again from the inner height. PaintCell lets the base grid paint first and then asks the cell in
 * that slot, if there is one, to draw over it. The matrix is stored by row and then by column,
 * while the accessors take the column first.
 */
#include "controls/lists/ZnSimpleGrid.h"

#include <algorithm>
#include <cmath>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn::ZnSimpleGrid {

TIconCell::TIconCell(std::string_view imageName, int32_t value) {
  image_ = std::make_unique<TZnImageContainer>();
  image_->SetStyle(isStretch | isProportional);
  image_->SetImageName(imageName);
  image_->SetBorder(1);
  Value = value;
}

void TIconCell::Draw(const TGridCellPaint& paint) {
  TSimpleCell::Draw(paint);
  image_->Paint(*paint.Canvas, paint.Rect);
}

TZnSimpleGrid::TZnSimpleGrid(TComponent* owner) : TZnCustomGrid2(owner) {
  SetHeaderVisible(false);
  SetLayoutMode(1);
  SetFitRows(true);
  SetFixedColumnCount(0);
}

TZnSimpleGrid::~TZnSimpleGrid() { rows_.clear(); }

TSimpleCell* TZnSimpleGrid::GetCell(int32_t column, int32_t row) const {
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  const auto& cells = rows_[static_cast<size_t>(row)];
  if (static_cast<size_t>(column) >= cells.size()) return nullptr;
  return cells[static_cast<size_t>(column)].get();
}

void TZnSimpleGrid::SetCell(int32_t column, int32_t row, std::unique_ptr<TSimpleCell> cell) {
  if (row < 0 || column < 0) throw EListError(Format("List index out of bounds (%d)", {row < 0 ? row : column}));
  if (static_cast<size_t>(row) >= rows_.size()) rows_.resize(static_cast<size_t>(row) + 1);
  auto& cells = rows_[static_cast<size_t>(row)];
  if (static_cast<size_t>(column) >= cells.size()) cells.resize(static_cast<size_t>(column) + 1);
  auto& slot = cells[static_cast<size_t>(column)];
  // Storing the cell that the slot already holds: the argument must let go of it, or both owners
  // would free the same object.
  if (slot.get() == cell.get()) {
    (void)cell.release();
    return;
  }
  slot = std::move(cell);
}

TSimpleCell* TZnSimpleGrid::GetFocusedCell() const { return GetCell(FocusedCell().X, FocusedCell().Y); }

void TZnSimpleGrid::SetFitRows(bool fit) {
  fitRows_ = fit;
  if (fit) FitRowHeight();
}

void TZnSimpleGrid::FitRowHeight() {
  if (RowCount() <= 0) return;
  const TRect inner = GetInnerRect();
  const double height = std::max(0, inner.Bottom - inner.Top);
  // The remainder stays empty below the last row: 100 pixels for 3 rows give 33 each and leave 1.
  const int32_t fitted = static_cast<int32_t>(std::trunc(height / RowCount()));
  StoreRowHeight(std::max(1, fitted));
}

void TZnSimpleGrid::PaintCell(const TGridCellPaint& paint) {
  TZnCustomGrid2::PaintCell(paint);
  if (TSimpleCell* cell = GetCell(paint.Column, paint.Row)) cell->Draw(paint);
}

void TZnSimpleGrid::Resize() {
  TZnCustomGrid2::Resize();
  if (fitRows_ && !IsDestroyingControl()) FitRowHeight();
}

}  // namespace zn::ZnSimpleGrid
