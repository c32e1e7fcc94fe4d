// The cell table: allocation from the free chain and the unused queues, index and count
// checks, the release of bases into the unused-object queue and eviction.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "foundation/Cells.h"
#include "store/service/ControlAccess.h"
#include "store/service/EnterpriseObjectService.h"
#include "store/service/ServiceControl.h"
#include "store/tests/ServiceTestSupport.h"

namespace zn {
namespace {

using namespace controlaccess;

class CellTableTest : public test::ServiceTest {
 protected:
  TControlAccessTable& Table() { return Control().CellTable(); }
};

TEST_F(CellTableTest, ATableOfFiveServesThreeCellsAndKeepsOneFree) {
  StartService([](TObjServParams& p) { p.CellTableSize = 5; });
  TSectionLock lock(Table().Section());
  for (int i = 0; i < 3; ++i) EXPECT_NE(Table().Allocate(), 0u);
  EXPECT_EQ(Table().FreeCount(), 1u);
  const test::TServiceFailure full = test::ServiceFailureOf([&] { Table().Allocate(); });
  EXPECT_EQ(full.code, 93);
  EXPECT_EQ(full.message, "Нет свободных ячеек!"_cp);
  EXPECT_TRUE(full.hidden);
  EXPECT_FALSE(full.critical);
  // Hidden errors are not logged.
  EXPECT_FALSE(LoggedPart("ControlAccess", "Нет свободных ячеек"));

  for (uint32_t number : {5u, 6u}) {
    const test::TServiceFailure bad = test::ServiceFailureOf([&] { Table().GetCell(number); });
    EXPECT_EQ(bad.code, 90) << number;
    EXPECT_EQ(bad.message, "Неверный индекс ячейки! "_cp);
    EXPECT_TRUE(bad.critical);
  }
  EXPECT_EQ(Table().GetCell(0), nullptr);
  EXPECT_TRUE(Logged("ControlAccess", "Error #90 : Неверный индекс ячейки! "));

  TStaticObjAccess* cell = Table().GetCell(1);
  const test::TServiceFailure count = test::ServiceFailureOf([&] { cell->Release(); });
  EXPECT_EQ(count.code, 91);
  EXPECT_EQ(count.message, "Ошибка проверки счетчика у объекта!"_cp);
  cell->SetCount(MAX_CELL_COUNT);
  EXPECT_EQ(test::ServiceFailureOf([&] { cell->AddRef(); }).code, 91);
  cell->SetCount(0);
}

TEST_F(CellTableTest, ReleasedBasesAreCachedEvictedAndReused) {
  // Three cells: a commit of one new object needs two (its empty base and the copy).
  TEnterpriseObjectService& service =
      StartService([](TObjServParams& p) { p.CellTableSize = 4; });
  CommitTexts({{1, "один"_cp}});
  ASSERT_TRUE(WriterDrained());
  // The folded copy was released by the writer into the unused-object queue; the empty
  // base went back to the free chain.
  EXPECT_EQ(Table().UnusedObjectCount(), 1u);
  EXPECT_EQ(Table().FreeCount(), 2u);
  uint32_t first = 0;
  {
    TSectionLock lock(Table().Section());
    first = Control().DAT().Get(1);
    TStaticObjAccess* cell = Table().GetCell(first);
    ASSERT_TRUE(cell->IsUnusedObject());
    const test::TServiceFailure twice = test::ServiceFailureOf([&] { cell->OnZeroCount(); });
    EXPECT_EQ(twice.code, 10);
    EXPECT_EQ(twice.message, "Постановка в очередь освобожденной ячейки!"_cp);

    // Eviction unloads the least recently released object into the unused-clean queue.
    bool toArena = false;
    EXPECT_GT(Table().EvictOne(toArena), 0);
    EXPECT_TRUE(toArena);
    EXPECT_TRUE(cell->IsUnusedClean());
    EXPECT_EQ(cell->GetID(), 1u);
    EXPECT_EQ(cell->GetVersion(), 1);
    std::string dump;
    cell->Dump(dump);
    EXPECT_NE(dump.find(" IDO=1 DBV=1 "), std::string::npos) << Cp1251ToUtf8(dump);
  }
  // The second object's copy takes the evicted cell: object 1 loses its descriptor.
  CommitTexts({{2, "два"_cp}});
  ASSERT_TRUE(WriterDrained());
  EXPECT_EQ(Control().DAT().Get(1), 0u);
  EXPECT_EQ(Control().DAT().Get(2), first);
  // A third one takes the cached objects themselves; every object is read back.
  CommitTexts({{3, "три"_cp}});
  ASSERT_TRUE(WriterDrained());
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  EXPECT_EQ(Read(*reader, 1), "один"_cp);
  EXPECT_EQ(Read(*reader, 2), "два"_cp);
  EXPECT_EQ(Read(*reader, 3), "три"_cp);
  EXPECT_EQ(Read(*reader, 1), "один"_cp);
  reader.reset();
  EXPECT_EQ(Table().UnusedObjectCount() + Table().UnusedCleanCount() + Table().FreeCount(), 3u);
}

TEST_F(CellTableTest, EvictingABaseWithANewerVersionKeepsItOutOfTheCleanQueue) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}});
  ASSERT_TRUE(WriterDrained());
  // A reader keeps the base visible while a newer version is committed.
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  CommitTexts({{1, "B"}});
  // The reader's release queues the old base, whose next version is committed now.
  EXPECT_EQ(Read(*reader, 1), "A");
  TSectionLock lock(Table().Section());
  TStaticObjAccess* base = Table().GetCell(Control().DAT().Get(1));
  ASSERT_TRUE(base->IsUnusedObject());
  ASSERT_NE(base->GetNextVersion(), 0u);
  bool toArena = false;
  EXPECT_GT(Table().EvictOne(toArena), 0);
  EXPECT_FALSE(base->IsUnused());
  EXPECT_EQ(Table().UnusedCleanCount(), 0u);
  EXPECT_EQ(base->GetMemory(), camNotLoaded);
  EXPECT_EQ(base->GetVersion(), 1);
}

TEST_F(CellTableTest, TheDumpOfALoadingCellDoesNotAskItsVersion) {
  StartService();
  TSectionLock lock(Table().Section());
  TStaticObjAccess* cell = Table().GetCell(Table().Allocate());
  cell->SetMemory(camLoading);
  std::string dump;
  cell->Dump(dump);
  EXPECT_NE(dump.find(" IDO=NO DBV=NO Память = заружается;"_cp), std::string::npos)
      << Cp1251ToUtf8(dump);
  // Every Russian word of the dump is CP1251, the flags' caption as well.
  EXPECT_NE(dump.find(" Флаги Un=0 St=0 IsUnOb=0 IsUnCl=0 Счетчик = "_cp), std::string::npos)
      << Cp1251ToUtf8(dump);
  EXPECT_EQ(cell->GetID(), 0u);
  EXPECT_EQ(test::ServiceFailureOf([&] { cell->GetVersion(); }).code, 92);
  EXPECT_EQ(test::ServiceFailureOf([&] { cell->GetObj(); }).code, 92);
  cell->SetMemory(camNotLoaded);
  Table().FreeChain().Push(cell->TableIndex);
}

// The object service's access answers a loaded cell's block without the cell's virtual
// GetObj: for every memory state of a static and a dynamic cell it must answer what the
// cell answers, the same block or the same refusal.
TEST_F(CellTableTest, TheAccessAnswersWhatItsCellAnswersInEveryMemoryState) {
  StartService();
  TCellPtr ownBlock(CellObjCreate(4));
  TCellPtr prevBlock(CellObjCreate(4));
  TStaticObjAccess* prev = nullptr;
  TStaticObjAccess* cell = nullptr;
  {
    TSectionLock lock(Table().Section());
    prev = Table().GetCell(Table().Allocate());
    cell = Table().GetCell(Table().Allocate());
  }
  prev->SetMemory(camAccess);
  prev->SetBlock(prevBlock.get());
  auto dynamic = std::make_unique<TDynamicObjAccess>(&Control());

  struct TCase {
    const char* name;
    bool dynamicCell;
    uint8_t memory;
    PCell block;
    bool redirectToPrev;
  };
  const TCase cases[] = {
      {"static not loaded", false, camNotLoaded, nullptr, false},
      {"static loading", false, camLoading, nullptr, false},
      {"static loaded", false, camAccess, ownBlock.get(), false},
      {"static loaded without a block", false, camAccess, nullptr, false},
      {"static redirected", false, camRedirect, nullptr, true},
      {"static redirected without a previous", false, camRedirect, nullptr, false},
      {"dynamic not loaded", true, camNotLoaded, nullptr, false},
      {"dynamic loaded", true, camAccess, ownBlock.get(), false},
      {"dynamic loaded without a block", true, camAccess, nullptr, false},
      {"dynamic redirected", true, camRedirect, nullptr, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TObjAccess* target = c.dynamicCell ? static_cast<TObjAccess*>(dynamic.get()) : cell;
    target->SetMemory(c.memory);
    target->SetBlock(c.block);
    target->SetLevel(0);
    target->SetPrevVersion(c.redirectToPrev ? prev->TableIndex : 0);
    // Two references: the access gives one back, and the count never reaches zero.
    target->SetCount(2);
    PCell fromCell = nullptr;
    const test::TServiceFailure cellFailure =
        test::ServiceFailureOf([&] { fromCell = target->GetObj(); });
    PCell fromAccess = nullptr;
    test::TServiceFailure accessFailure;
    {
      TEOSObjAccess access(target);
      accessFailure = test::ServiceFailureOf([&] { fromAccess = access.GetObj(); });
    }
    EXPECT_EQ(accessFailure.code, cellFailure.code);
    EXPECT_EQ(accessFailure.message, cellFailure.message);
    EXPECT_EQ(fromAccess, fromCell);

    if (c.memory == camAccess && c.block != nullptr) {
      EXPECT_EQ(fromAccess, c.block);
    }
    if (c.redirectToPrev) {
      EXPECT_EQ(fromAccess, prevBlock.get());
    }
    EXPECT_EQ(target->GetCount(), 1);
    // Only a modification's own loaded copy is held for modify already.
    const uint8_t status = target->GetStatus();
    for (const uint8_t held : {uint8_t{cstModification}, uint8_t{cstBase}}) {
      target->SetStatus(held);
      target->SetCount(2);
      TEOSObjAccess access(target);
      EXPECT_EQ(access.HoldsCopyForModify(), held == cstModification && c.memory == camAccess);
    }
    target->SetStatus(status);
    // Back to a cell that owns no block, so that nothing frees the test's blocks.
    target->SetMemory(camNotLoaded);
    target->SetBlock(nullptr);
    target->SetPrevVersion(0);
    target->SetCount(0);
  }
  dynamic.reset();
  prev->SetMemory(camNotLoaded);
  prev->SetBlock(nullptr);
  TSectionLock lock(Table().Section());
  Table().FreeChain().Push(prev->TableIndex);
  Table().FreeChain().Push(cell->TableIndex);
}

}  // namespace
}  // namespace zn
