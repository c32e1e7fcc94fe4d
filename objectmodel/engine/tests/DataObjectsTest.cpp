// Data objects over the memory store: creation under a drawn or a given IDO with the
// exact record bytes, reading in read states without making the object writable,
// writes through the writable copy, the plain handle, the declarations' metadata object
// over the engine's handle, and the open-access counter.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omEngineFactory.h"
#include "objectmodel/declarations/omReexecTransactions.h"
#include "objectmodel/engine/EngineFactory.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/tests/StoreContext.h"
#include "store/local/IndexKeeper.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::HexBytes;
using test::ServiceCodeOf;

// Returns the whole record as a vector, so that a failed comparison with HexBytes covers every
// byte.
std::vector<uint8_t> RecordBytes(THDSPoint& point) {
  TObjRecordBytes record{};
  CopyObjRecord(point, record);
  return {record.begin(), record.end()};
}

std::string RawText(const THDSPoint& point, int32_t step) {
  int32_t size = 0;
  const auto* data = static_cast<const char*>(point.ReadRawAt(step, size));
  return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : "<nil>";
}

class DataObjectsTest : public test::StoreContextTest {};

// The inner block ends the lives of the point and the handle before the commit, so the counter can
// be checked at its starting value.
TEST_F(DataObjectsTest, ANewObjectTakesTheGivenIdoOrTheNextOneDrawn) {
  TCustomWriteState2& state = Context().OpenWrite();
  {
    std::unique_ptr<HDSPServiceImpl> point = HDSPServiceImpl::CreateObject(40, 57);
    EXPECT_EQ(point->GetID(), 57u);
    EXPECT_EQ(state.GetLastObjId(), 57u);
    // The first four bytes are the IDO, 57 = 0x39, and the next four the type, 40 = 0x28, both
    // with the low byte first. The four bytes at offset 8 hold the version, still 0 because
    // nothing is committed.
    EXPECT_EQ(RecordBytes(*point), HexBytes("39 00 00 00 28 00 00 00 00 00 00 00 00 00 00 00 "
                                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(gOpenObjectAccessCount.load(), objects_ + 1);

    // The returned point is a temporary that dies with the statement, so it adds nothing lasting
    // to the open-access counter.
    EXPECT_EQ(HDSPServiceImpl::CreateObject(40, 0)->GetID(), 58u);
    EXPECT_EQ(HDSPServiceImpl::CreateObject(40, 10)->GetID(), 10u);
    EXPECT_EQ(state.GetLastObjId(), 58u) << "an IDO below the counter draws none";
    std::unique_ptr<TDObjHandle> handle = TDObjHandle::CreateNew(41, 0);
    // The given 10 left the counter at 58, so the next drawn IDO is 59 and not 11.
    EXPECT_EQ(handle->GetID(), 59u);
    EXPECT_EQ(handle->Header().Idt(), 41u);
  }
  EXPECT_EQ(gOpenObjectAccessCount.load(), objects_);
  Context().Commit();

  // Read states read the committed record without asking for modification.
  Context().OpenRead();
  std::unique_ptr<HDSPServiceImpl> point = HDSPServiceImpl::CreateByIdo(57);
  // Only the byte at offset 8 differs from the record before the commit: the version went from 0
  // to 1.
  EXPECT_EQ(RecordBytes(*point), HexBytes("39 00 00 00 28 00 00 00 01 00 00 00 00 00 00 00 "
                                          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(point->Record().Version(), 1);
  TDObjHandle handle(57);
  // Offset 4 of the header is the type, the same place as in the record bytes above.
  EXPECT_EQ(GetU32(static_cast<const uint8_t*>(handle.GetHeader()) + 4), 40u);
  // Writing is what a read state refuses.
  EXPECT_EQ(ServiceCodeOf([&] { point->WriteRawAt(1, "x", 1); }), 92);
  // Asking for the writable record or header is refused by itself, before any byte is changed.
  EXPECT_EQ(ServiceCodeOf([&] { point->RecordForWrite(); }), 92);
  EXPECT_EQ(ServiceCodeOf([&] { handle.GetHeaderW(); }), 92);
  EXPECT_EQ(RecordBytes(*point)[8], 1) << "the failed writes left the record";
}

// Both a drawn and a given IDO are tried, since the two must fail alike. The last IDO staying at 5
// shows that the failure comes before a number is drawn.
TEST_F(DataObjectsTest, CreationOutsideAWriteStateFailsAtTheCastAndDrawsNothing) {
  Context().OpenWrite();
  HDSPServiceImpl::CreateObject(40, 5);
  Context().Commit();
  TState2& reader = Context().OpenRead();
  EXPECT_THROW(HDSPServiceImpl::CreateObject(40, 0), EInvalidCast);
  EXPECT_THROW(HDSPServiceImpl::CreateObject(40, 9), EInvalidCast);
  EXPECT_THROW(TDObjHandle::CreateNew(40, 0), EInvalidCast);
  EXPECT_EQ(reader.GetLastObjId(), 5u);
  Context().CloseState();
  EXPECT_THROW(HDSPServiceImpl::CreateObject(40, 0), EInvalidCast) << "no state at all";
  EXPECT_EQ(gOpenObjectAccessCount.load(), objects_);
}

TEST_F(DataObjectsTest, WritesGoToTheWritableCopyAndEveryPointHasItsOwnAccess) {
  Context().OpenWrite();
  {
    std::unique_ptr<HDSPServiceImpl> point = HDSPServiceImpl::CreateObject(40, 0);
    point->WriteRawAt(1, "ab", 2);
    // The setters work directly on the point's writable bytes: RecordBytes below sees the changes
    // with no step to store them back.
    TObjRecord record = point->RecordForWrite();
    record.SetUserIdo(7);
    record.SetChangeNumber(0x01020304);
    record.SetChangeTime(1.5);
    record.SetFlag(kObjRecInRecycleBin, 1);
    // User 7 stands at offset 12 and the change number at 16, stored as 04 03 02 01. The time 1.5
    // takes the eight bytes from 20, ending in F8 3F, and the flag sets byte 30.
    EXPECT_EQ(RecordBytes(*point), HexBytes("01 00 00 00 28 00 00 00 00 00 00 00 07 00 00 00 "
                                            "04 03 02 01 00 00 00 00 00 00 F8 3F 00 00 01 00"));
    // The clone is placed on step 1, so its own step 0 is the value that the point reads at step
    // 1. It holds an access of its own, hence the count of two.
    std::unique_ptr<THDSPoint> clone = point->CloneAt(1, 0);
    EXPECT_EQ(gOpenObjectAccessCount.load(), objects_ + 2);
    EXPECT_EQ(RawText(*clone, 0), "ab");
    point.reset();
    clone->WriteRaw("cd", 2);
    EXPECT_EQ(RawText(*clone, 0), "cd") << "the clone outlives the point it came from";
  }
  Context().Commit();
  Context().OpenRead();
  // The object was created with IDO 0 and drew 1, as its record bytes showed.
  std::unique_ptr<HDSPServiceImpl> point = HDSPServiceImpl::CreateByIdo(1);
  EXPECT_EQ(RawText(*point, 1), "cd");
  EXPECT_EQ(point->Record().ChangeTime(), 1.5);
  EXPECT_EQ(point->Record().Flag(kObjRecInRecycleBin), 1);
  // A value of the same size would be overwritten in place: it asks for modification
  // first all the same, which the read state refuses.
  EXPECT_EQ(ServiceCodeOf([&] { point->WriteRawStateAt(1, "xy", 2, vsFilled); }), 92);
  EXPECT_EQ(RawText(*point, 1), "cd");
}

TEST_F(DataObjectsTest, TheStateNumberIsTheAttachmentOfTheObjectsCell) {
  Context().OpenWrite();
  std::unique_ptr<HDSPServiceImpl> point = HDSPServiceImpl::CreateObject(40, 0);
  EXPECT_EQ(point->GetStateNumber(), nullptr);
  auto attachment = std::make_unique<TObjAttachment>();
  // The raw address is taken before the move, because the unique_ptr is empty afterwards.
  TObjAttachment* raw = attachment.get();
  point->SetStateNumber(std::move(attachment));
  EXPECT_EQ(point->GetStateNumber().get(), raw);
  EXPECT_EQ(point->Clone()->GetStateNumber().get(), raw) << "one cell, one attachment";
}

// The steps build on each other: the point stays open on object 1 through the failed calls and is
// closed only for the last checks.
TEST_F(DataObjectsTest, MisuseAndMissingObjectsRaise) {
  Context().OpenWrite();
  std::unique_ptr<HDSPServiceImpl> point = HDSPServiceImpl::CreateObject(40, 0);
  EXPECT_EQ(ErrorOf([&] { point->SetData(nullptr); }), "нельзя менять указатель на объект"_cp);
  EXPECT_EQ(ErrorOf([] { TDObjHandle handle(0); }), "AIDO = ni");
  // The service refuses an IDO it holds nothing for; the counter goes back down.
  EXPECT_NE(ErrorOf([] { HDSPServiceImpl::CreateByIdo(77); }), "<no error>");
  // The one access left is that of the point; neither the refused handle nor the failed open kept
  // one.
  EXPECT_EQ(gOpenObjectAccessCount.load(), objects_ + 1);
  // A failed open keeps what the point had open.
  EXPECT_NE(ErrorOf([&] { point->Open(77); }), "<no error>");
  EXPECT_EQ(point->GetID(), 1u);

  point->Close();
  EXPECT_FALSE(point->IsOpen());
  EXPECT_EQ(point->GetData(), nullptr);
  EXPECT_EQ(ErrorOf([&] { point->WriteRaw("a", 1); }), "HDSPService: объект не открыт"_cp);
  TDObjHandle closed;
  EXPECT_EQ(ErrorOf([&] { closed.GetHeader(); }), "TDObjCustom: объект не открыт"_cp);
  // A null access gives a closed point instead of an error.
  EXPECT_EQ(HDSPServiceImpl::CreateFromAccess(nullptr)->IsOpen(), false);
}

// OpenObject on an open handle changes nothing, while Reopen moves it. Two handles on one object
// still count as two accesses.
TEST_F(DataObjectsTest, AHandleReopensOnTheObjectOfAnother) {
  Context().OpenWrite();
  std::unique_ptr<TDObjHandle> first = TDObjHandle::CreateNew(40, 0);
  std::unique_ptr<TDObjHandle> second = TDObjHandle::CreateNew(41, 0);
  first->OpenObject(2);
  EXPECT_EQ(first->GetID(), 1u) << "an open handle stays on its object";
  first->Reopen(*second);
  EXPECT_EQ(first->GetID(), 2u);
  EXPECT_EQ(second->GetID(), 2u);
  // Reopen gave up the access to object 1 and took one to object 2, so the sum is unchanged.
  EXPECT_EQ(gOpenObjectAccessCount.load(), objects_ + 2);
  first->CloseObject();
  // Closing twice lowers the counter only once, as the next count shows.
  first->CloseObject();
  EXPECT_FALSE(first->IsOpen());
  EXPECT_EQ(gOpenObjectAccessCount.load(), objects_ + 1);
  // The header for writing is the writable block.
  static_cast<uint8_t*>(second->GetHeaderW())[kObjRecDeleted] = 1;
  EXPECT_EQ(second->Header().Flag(kObjRecDeleted), 1);
}

// A handle of another class than the engine's. Its methods do nothing, as it only has to make the
// cast in ServicePoint fail.
class TForeignHandle : public TDObjCustom {
 public:
  const void* GetHeader() override { return nullptr; }
  void* GetHeaderW() override { return nullptr; }
  void OpenObject(int32_t) override {}
  void CloseObject() override {}
};

// The container is written compressed and read back in a later read state. GetData gives the
// compressed bytes, GetMeta the unpacked container.
TEST_F(DataObjectsTest, TheMetadataObjectKeepsItsContainerThroughTheEnginesHandle) {
  TEngineFactory& factory = EngineFactory();
  TCellPtr container(CellObjCreate(0));
  CellObjSetCell(container.get(), EmptyRoute, StrToCell("meta"));
  TCellPtr compressed(CompressCellObject(container.get(), CELL_COMPRESSED));
  Context().OpenWrite();
  {
    // The returned handle is dropped at once, but the object stays in the open write state, where
    // the metadata object opens it by its IDO.
    TDObjHandle::CreateNew(40, 2);
    TMDObj md(std::make_unique<TDObjHandle>());
    md.OpenObject(2);
    EXPECT_EQ(md.GetData(), nullptr);
    md.WriteData(compressed.get(), CellGetDataSize(compressed.get()));
    EXPECT_EQ(CellBytes(md.GetData()), CellBytes(compressed.get()));
    EXPECT_EQ(gOpenObjectAccessCount.load(), objects_ + 2) << "the handle and its point";
  }
  Context().Commit();
  Context().OpenRead();
  {
    TMDObj md(std::make_unique<TDObjHandle>());
    md.OpenObject(2);
    TCellPtr meta(md.GetMeta());
    // The comparison is with a copy of the original container, not with the compressed cell that
    // was written.
    TCellPtr expected(CellObjCopy(container.get()));
    EXPECT_EQ(CellBytes(meta.get()), CellBytes(expected.get()));
  }
  TForeignHandle foreign;
  EXPECT_THROW(factory.ServicePoint(foreign), EInvalidCast);
  TDObjHandle closed;
  EXPECT_EQ(ErrorOf([&] { factory.ServicePoint(closed); }), "TDObjCustom: объект не открыт"_cp);
}

}  // namespace
}  // namespace zn
