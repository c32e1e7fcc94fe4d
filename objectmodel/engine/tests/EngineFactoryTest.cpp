// The engine's factory as the declarations use it: points over data blocks in memory,
// into which declaration code saves its actions and from which it loads them again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omEngineFactory.h"
#include "objectmodel/declarations/omTrAction_Meta.h"
#include "objectmodel/engine/EngineFactory.h"

namespace zn {
namespace {

using test::CellBytes;
using test::HexBytes;

// The data at (index, item) of the declarations' view, as text.
std::string ItemText(const HDSPPtr& point, int32_t index, int32_t item) {
  int32_t size = 0;
  const auto* data = static_cast<const char*>(point.ReadItem(index, item, size));
  return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : "<nil>";
}

// The engine's start-up installed its factory; the tests use it as the declarations do.
class EngineFactoryTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(CellHeapBlockCount(), cells_); }
  int64_t cells_ = CellHeapBlockCount();
};

TEST_F(EngineFactoryTest, PointsOwnTheirNewBlockAndBorrowAGivenOne) {
  std::unique_ptr<HDSPPtr> point = EngineFactory().NewPoint();
  point->WriteData(2, "ab", 2);
  TCellPtr packed(CellObjCopy(point->GetCellObj()));
  EXPECT_EQ(CellBytes(packed.get()), HexBytes("1E 00 00 64 0C 00 00 00 04 00 00 00 "
                                              "0C 00 00 FE 00 00 00 00 18 00 00 00 "
                                              "06 00 00 00 61 62"));
  point.reset();

  std::unique_ptr<HDSPPtr> over = EngineFactory().PointOver(packed.get());
  EXPECT_EQ(ItemText(*over, 2, 0), "ab");
  EXPECT_EQ(over->GetCellObj(), packed.get());
  over.reset();
  EXPECT_EQ(CellGetSize(packed.get()), 30) << "the given block stays the caller's";
}

TEST_F(EngineFactoryTest, ASavedActionLoadsBackThroughTheEnginesPoints) {
  TCellPtr container(CellObjCreate(4));
  PRoute route = RouteMake({1});
  CellObjSetCell(container.get(), route, CellCreate(CELL_STR, "meta", 5));
  RouteFree(route);
  TActionNewMeta action;
  action.SetMeta(container.get());

  TCellPtr stored = action.SaveToCellObj();
  TActionNewMeta rebuilt;
  TCustomTransactionAction::LoadFromCellObj(rebuilt, stored.get());
  ASSERT_NE(rebuilt.Cell(), nullptr);
  EXPECT_EQ(CellBytes(rebuilt.Cell()), CellBytes(action.Cell()));
  TCellPtr meta(rebuilt.GetMeta());
  TCellPtr expected(CellObjCopy(container.get()));
  EXPECT_EQ(CellBytes(meta.get()), CellBytes(expected.get()));
}

}  // namespace
}  // namespace zn
