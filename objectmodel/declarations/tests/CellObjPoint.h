// A value point over a real cell object, for tests of code that saves into points: entry
// i is child i of the root, the data of (i, j) for j > 0 child j of entry i's node, as
// the engine's point places them. Unlike the engine's point it writes untyped cells and
// knows no value state; what the tests check here is only what the code under test
// writes and how the block travels.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Cells.h"
#include "foundation/Routes.h"
#include "objectmodel/declarations/omEngineFactory.h"

namespace zn::test {

class TCellObjPoint : public HDSPPtr {
 public:
  // Over a new empty block that the point owns, or over a borrowed one.
  TCellObjPoint() : block_(CellObjCreate(0)), owned_(true) {}
  explicit TCellObjPoint(PCell block) : block_(block), owned_(false) {}
  ~TCellObjPoint() override {
    if (owned_) CellObjFree(block_);
  }

  PCell ReadData(int32_t index) const override { return Find({index}); }
  void WriteData(int32_t index, const void* data, int32_t size) override {
    PRoute route = RouteMake({index});
    PCell cell = CellCreate(CELL_NONE, data, size);
    try {
      CellObjSetCell(block_, route, cell);
    } catch (...) {
      CellFree(cell);
      RouteFree(route);
      throw;
    }
    RouteFree(route);
  }
  const void* ReadItem(int32_t index, int32_t item, int32_t& size) const override {
    PCell cell = item == 0 ? Find({index}) : Find({index, item});
    size = CellGetDataSize(cell);
    return CellGetData(cell);
  }
  PCell GetCellObj() const override { return block_; }

 private:
  PCell Find(std::initializer_list<int32_t> indices) const {
    PRoute route = RouteMake(indices);
    PCell cell = CellObjFind(block_, route);
    RouteFree(route);
    return cell;
  }

  PCell block_;
  bool owned_;
};

// Makes only points; the other engine objects are not needed by the tests that use it.
class TCellObjPointFactory : public TEngineFactory {
 public:
  std::unique_ptr<HDSPPtr> NewPoint() override { return std::make_unique<TCellObjPoint>(); }
  std::unique_ptr<HDSPPtr> PointOver(PCell cellObject) override {
    return std::make_unique<TCellObjPoint>(cellObject);
  }
  std::unique_ptr<HDSPService> ServicePoint(TDObjCustom&) override { return nullptr; }
  std::unique_ptr<TInnerListVal> NewInnerList() override { return nullptr; }
};

}  // namespace zn::test
