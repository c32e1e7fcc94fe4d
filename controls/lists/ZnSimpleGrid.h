// The simple grid: the second grid without a header, its columns sharing the width and
// its rows fitted to its height, holding small self-drawing cells for pickers that show a
// few choices as a matrix.
//
// The cell matrix is kept apart from RowCount and the column count: cells outside them
// stay but are never painted, and the matrix never shrinks. The grid owns its cells.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnGridCtrl.h"

namespace zn::ZnSimpleGrid {

using ZnGridCtrl::TGridCellPaint;

class TSimpleCell {
 public:
  TSimpleCell() = default;
  virtual ~TSimpleCell() = default;
  TSimpleCell(const TSimpleCell&) = delete;
  TSimpleCell& operator=(const TSimpleCell&) = delete;

  // A number kept for the user: the choice that the cell stands for.
  int32_t Value = 0;
  virtual void Draw(const TGridCellPaint& paint) { (void)paint; }
};

// A cell showing an image.
class TIconCell : public TSimpleCell {
 public:
  TIconCell(std::string_view imageName, int32_t value);
  TZnImageContainer& Image() const { return *image_; }
  void Draw(const TGridCellPaint& paint) override;

 private:
  std::unique_ptr<TZnImageContainer> image_;
};

class TZnSimpleGrid : public ZnGridCtrl::TZnCustomGrid2 {
  ZN_CLASS(TZnSimpleGrid, ZnGridCtrl::TZnCustomGrid2)

 public:
  explicit TZnSimpleGrid(TComponent* owner = nullptr);
  ~TZnSimpleGrid() override;

  // Nil outside the matrix or for an empty slot.
  TSimpleCell* GetCell(int32_t column, int32_t row) const;
  // Grows the matrix to the slot; a different cell that stood there is freed.
  void SetCell(int32_t column, int32_t row, std::unique_ptr<TSimpleCell> cell);
  TSimpleCell* GetFocusedCell() const;
  bool FitRows() const { return fitRows_; }
  void SetFitRows(bool fit);
  // The row height from the inner height shared by the rows; kept without rows, and
  // never below one pixel, since rows are counted by dividing by it.
  void FitRowHeight();

  void PaintCell(const TGridCellPaint& paint) override;

 protected:
  void Resize() override;

 private:
  std::vector<std::vector<std::unique_ptr<TSimpleCell>>> rows_;
  bool fitRows_ = false;
};

}  // namespace zn::ZnSimpleGrid
