// The abstract store's checks, the memory store, and the writer thread that drains the
// committed versions into the store once they are folded.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/Errors.h"
#include "store/service/MemoryZnStore.h"
#include "store/standard/WriteManager.h"
#include "store/tests/ServiceTestSupport.h"

namespace zn {
namespace {

using test::MakeBlock;

// Runs the memory store first by itself and then behind a started enterprise service. The first
// two cases build the store directly and take it through Init, Start and Stop, since it accepts
// work only in the right state. The other cases call StartService, change data through write
// states and reach the store, the state table and the writer through Control(). A commit and its
// arrival in the store are separate steps, so cases wait on WriterDrained before they look for
// committed data there.
class StoreAndWriterTest : public test::ServiceTest {};

TEST_F(StoreAndWriterTest, AMemoryStoreHandsOutIdentifiersAndKeepsCopies) {
  TMemoryZnStore store(TZnSParams{});
  EXPECT_EQ(store.TakeObjId(), 1u);
  EXPECT_EQ(store.TakeObjId(), 2u);
  // List ids count down from 0x7FFFFFFF while object ids count up from 1, so the two kinds share
  // one number range from opposite ends.
  EXPECT_EQ(store.TakeListId(), 0x7FFFFFFFu);
  EXPECT_EQ(store.TakeListId(), 0x7FFFFFFEu);
  EXPECT_EQ(store.DBVersion(), -1);
  // Blocks only while working.
  const char* wrongState = "ожидолось другое состояние хранилища данных";
  // The expected text is a plain UTF-8 literal, so the CP1251 message is converted first; the _cp
  // literals further down are compared directly.
  EXPECT_EQ(Cp1251ToUtf8(test::ErrorOf([&] { store.ObjRead(1); })), wrongState);
  store.Init(false);
  EXPECT_EQ(Cp1251ToUtf8(test::ErrorOf([&] { store.Init(false); })), wrongState);
  store.Start();
  EXPECT_EQ(store.State(), zssWorking);
  EXPECT_EQ(store.ObjRead(5), nullptr);
  EXPECT_FALSE(store.ObjExists(5));

  TCellPtr block(MakeBlock(5, "пять"_cp));
  // The block was made with id 5, so writing it under 6 is refused: the id passed must match the
  // one in the cell's header.
  EXPECT_EQ(test::ErrorOf([&] { store.ObjWrite(6, block.get()); }),
            "!!! TCustomZnStore.ObjWrite: Ошибка использования хранилища. Переданный дескриптор не соответствует заголовку."_cp);
  store.ObjWrite(5, block.get());
  TCellPtr list(MakeBlock(0x7FFFFFFE, "список"_cp));
  store.ObjWrite(0x7FFFFFFE, list.get());
  EXPECT_TRUE(store.ObjExists(5));
  // This id was handed out above but never written; taking an id does not create an object.
  EXPECT_FALSE(store.ObjExists(0x7FFFFFFF));
  TCellPtr read(store.ObjRead(5));
  ASSERT_NE(read, nullptr);
  // A read gives a cell of its own, which the caller holds and frees through TCellPtr, not the
  // block that was written.
  EXPECT_NE(read.get(), block.get());
  EXPECT_TRUE(CellObjIsPacked(read.get()));
  EXPECT_EQ(test::TextOf(read.get()), "пять"_cp);
  EXPECT_EQ(test::TextOf(TCellPtr(store.ObjRead(0x7FFFFFFE)).get()), "список"_cp);
  store.ObjFree(5);
  EXPECT_FALSE(store.ObjExists(5));
  store.Stop();
  store.Done();
  store.Erase();
}

TEST_F(StoreAndWriterTest, TheStoreRefusesVersionsBelowItsStart) {
  TMemoryZnStore store(TZnSParams{});
  store.Init(false);
  store.Start();
  store.SetDBVersion(4);
  // The restart makes 4 the start version, the lower bound behind both refusals below; 4 itself is
  // still accepted, 3 is not.
  store.Stop();
  store.Start();
  EXPECT_EQ(store.DBVersionByStart(), 4);
  TCellPtr record(CellObjCreate(20));
  store.AddTransaction(4, record.get(), false);
  EXPECT_EQ(store.LastTransactionId(), 4);
  // AddTransaction writes the id into word 0 of the very record it is given.
  EXPECT_EQ(GetI32(CellObjGetProps(record.get())), 4);
  EXPECT_EQ(test::ErrorOf([&] { store.AddTransaction(3, record.get(), false); }),
            "DBVersion > AID");
  EXPECT_EQ(test::ErrorOf([&] { store.SetDBVersion(3); }), "FDBVersionByStart > AValue");
  EXPECT_EQ(store.DBVersion(), 4);

  TZnSParams readOnly;
  readOnly.ReadOnly = true;
  TMemoryZnStore locked(readOnly);
  locked.StartOptimization();
  EXPECT_FALSE(locked.Optimizing());
  store.StartOptimization();
  EXPECT_TRUE(store.Optimizing());
}

TEST_F(StoreAndWriterTest, TheWriterStoresFoldedVersionsOnly) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}, {2, "B"}});
  ASSERT_TRUE(WriterDrained());
  // Opened before the second commit, this reader stays on version 1 and holds back the folding of
  // version 2.
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  {
    std::unique_ptr<TWriteState2> writer = service.CreateWriteState();
    TCellPtr changed(MakeBlock(1, "A2"));
    writer->ObjPut(1, changed.get());
    writer->DeleteObj(2);
    writer->Commit();
    EXPECT_EQ(writer->GetDBVersion(), 2);
  }
  // The reader keeps the commit from being folded: the writer stops at it and leaves the
  // store as it was.
  Control().Writer().Signal();
  const uint32_t head = Control().StateTable().Snapshot().QueueHead;
  ASSERT_NE(head, 0u);
  {
    // The table is shared with other threads, so the section is held for the lookup and released
    // before the store is read.
    controlaccess::TSectionLock lock(Control().CellTable().Section());
    EXPECT_EQ(Control().CellTable().GetCell(head)->GetStatus(), controlaccess::cstIntermediate);
  }
  EXPECT_TRUE(Control().Store().ObjExists(2));
  TCellPtr old(Control().Store().ObjRead(1));
  EXPECT_EQ(test::TextOf(old.get()), "A");
  // The stamp is the version that wrote the object: 1 here, and 2 once the second commit has been
  // stored.
  EXPECT_EQ(test::StampOf(old.get()), 1);

  reader.reset();
  ASSERT_TRUE(WriterDrained());
  TCellPtr stored(Control().Store().ObjRead(1));
  EXPECT_EQ(test::TextOf(stored.get()), "A2");
  EXPECT_EQ(test::StampOf(stored.get()), 2);
  EXPECT_TRUE(CellObjIsPacked(stored.get()));
  EXPECT_FALSE(Control().Store().ObjExists(2));
  auto& writer = static_cast<TWriteManager&>(Control().Writer());
  // Two writes for version 1 (A and B), then one write (A2) and one deletion for version 2: 2 + 1
  // + 1 = 4.
  EXPECT_EQ(writer.WriteOperationCount()->Value(), 4);
  EXPECT_GT(writer.WritedTotalSize()->Value(), 0);
}

TEST_F(StoreAndWriterTest, StoppingWithAnOpenStateIsRefused) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}});
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  EXPECT_EQ(test::ErrorOfClass<EZnService>([&] { Control().Shutdown(false); }),
            "Некоорректное завершение! Есть открытые состояния"_cp);
  // The refused shutdown leaves the service usable: once the reader is gone, an ordinary Stop goes
  // through.
  reader.reset();
  service.Stop(0);
  EXPECT_FALSE(service.HasControl());
}

TEST_F(StoreAndWriterTest, TheServiceStopsCleanlyAndClearsItsData) {
  TEnterpriseObjectService& service = StartService();
  EXPECT_TRUE(service.Active());
  // A GUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(service.InstanceGUID().size(), 38u);
  CommitTexts({{1, "A"}, {2, "B"}});
  {
    std::unique_ptr<TReadState2> reader = service.CreateReadState();
    EXPECT_EQ(Read(*reader, 1), "A");
  }
  ASSERT_TRUE(WriterDrained());
  service.ClearData();
  EXPECT_FALSE(Control().Store().ObjExists(1));
  EXPECT_EQ(Control().Store().DBVersion(), -1);
  auto snapshot = Control().StateTable().Snapshot();
  EXPECT_EQ(snapshot.SidsInUse, 1);
  EXPECT_EQ(snapshot.Current, 1);
  {
    std::unique_ptr<TReadState2> reader = service.CreateReadState();
    EXPECT_FALSE(reader->ObjExists(1));
    EXPECT_EQ(Read(*reader, 1), "<nil>");
  }
  // Numbering starts over after the clear, so this commit gets version 1 again, as the first one
  // did.
  EXPECT_EQ(CommitTexts({{1, "C"}}), 1);
  service.Stop(0);
  // Checked after Stop so that lines logged during the shutdown count too; none may report a cell
  // left unfreed or not written out.
  for (const std::string& line : Lines("ControlAccess")) {
    EXPECT_EQ(line.find("Неосвобожденная ячейка"), std::string::npos) << line;
    EXPECT_EQ(line.find("не выгруженные ячейки"), std::string::npos) << line;
  }
  EXPECT_TRUE(Lines("DATManager_new").empty());
}

TEST_F(StoreAndWriterTest, ACommittedTransactionIsStampedOnACopy) {
  TEnterpriseObjectService& service = StartService();
  TCellPtr record(CellObjCreate(20));
  PutI32(CellObjGetProps(record.get()), 99);
  // The store stamps the record it receives, so the service has to hand it a copy for the caller's
  // 99 to survive.
  service.CommitTransaction(7, record.get(), false);
  EXPECT_EQ(Control().Store().LastTransactionId(), 7);
  // The caller's record is not touched.
  EXPECT_EQ(GetI32(CellObjGetProps(record.get())), 99);
  // The memory store keeps no journal.
  EXPECT_EQ(service.GetTransactionVersion(), 0);
  EXPECT_EQ(service.GetCursorTransactionId(), 0);
  service.FetchLast();
  EXPECT_EQ(service.Cursor(), nullptr);
  EXPECT_FALSE(service.IsReexecPending());
  std::string info;
  service.GetInfo(info);
  EXPECT_EQ(info, "TEnterpriseObjectService.GetInfo - не реализована"_cp);
}

TEST_F(StoreAndWriterTest, TheWriterRunsOnceAndReportsWhenItDoesNot) {
  StartService();
  TWriteManagerCustom& writer = Control().Writer();
  EXPECT_TRUE(writer.IsRunning());
  // A second Start on a running writer fails with code 2 and is logged as well; the running thread
  // is left to the Stop below.
  const test::TServiceFailure twice = test::ServiceFailureOf([&] { writer.Start(); });
  EXPECT_EQ(twice.code, 2);
  EXPECT_TRUE(Logged("ControlAccess", "Error #2 : "));
  writer.Stop();
  EXPECT_FALSE(writer.IsRunning());
  // Signalling a stopped writer raises an error instead of being ignored. Stop is not final, as
  // the Start after it shows.
  EXPECT_EQ(test::ServiceFailureOf([&] { writer.Signal(); }).message,
            "Внимание! Поток записи не работает!"_cp);
  writer.Start();
  EXPECT_TRUE(writer.IsRunning());
}

}  // namespace
}  // namespace zn
