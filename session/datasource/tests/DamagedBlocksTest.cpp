// Blocks from a peer that once broke a reader or the writing of what it read: each reads
// (or is refused) cleanly, and what reads writes again to the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/tests/TestSupport.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/tests/StreamTestSupport.h"

namespace zn {
namespace {

using test::DataOf;
using test::HexBytes;
using test::RawCell;

using TBytes = std::vector<uint8_t>;

// An empty selection up to its marks field, which the cases append.
const char* const kSelectionHead =
    "01000000 00 00000000 00000000 00000000 00000000 06 00000000 00 00000000 00000000 00 "
    "00000000";

TBytes CellField(PCell cell) {
  TCellWriteStream stream;
  WriteCell(stream, cell);
  TCellPtr taken = stream.TakeCell();
  return DataOf(taken.get());
}

TBytes WriteOf(TDSSelection& selection) {
  TCellWriteStream stream;
  selection.WriteTo(stream);
  TCellPtr cell = stream.TakeCell();
  return DataOf(cell.get());
}

class DamagedBlocksTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(CellHeapBlockCount(), blocks_) << "every cell is freed"; }
  int64_t blocks_ = CellHeapBlockCount();
};

TEST_F(DamagedBlocksTest, MarksWithTheSendersWriteProtectionReadAndWriteAgain) {
  auto maker = TObjMaker::CreateNew();
  maker->WriteBool(3, true);
  TCellPtr marks(maker->ExtractObj(true));
  CellObjSetProtected(marks.get(), true);
  TBytes block = HexBytes(kSelectionHead);
  const TBytes field = CellField(marks.get());
  block.insert(block.end(), field.begin(), field.end());

  TCellPtr cell = RawCell(block);
  TCellReadStream stream;
  stream.AttachCell(cell.get());
  TDSSelection selection;
  selection.ReadFrom(stream);
  ASSERT_NE(selection.Marks(), nullptr);
  EXPECT_EQ(WriteOf(selection), block);
  TDSGroupReplyWriter reply(7);
  reply.Add(2, selection);
  TCellPtr replyCell = reply.TakeCell();
  EXPECT_EQ(ReadGroupReply(replyCell.get()).Entries.size(), 1u);
}

}  // namespace
}  // namespace zn
