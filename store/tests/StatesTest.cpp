// States and versions of the local object service over the memory store: what each kind
// of state sees, nesting and merging, commits and their refusals, deletion, and the
// checks of ObjGet.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "foundation/Errors.h"
#include "store/service/ControlAccess.h"
#include "store/tests/ServiceTestSupport.h"

namespace zn {
namespace {

using test::MakeBlock;
using test::TextOf;

class StatesTest : public test::ServiceTest {};

TEST_F(StatesTest, WriteStatesNumberTheirVersionsFromTheStore) {
  TEnterpriseObjectService& service = StartService();
  EXPECT_EQ(Control().Store().DBVersion(), -1);
  {
    std::unique_ptr<TWriteState2> first = service.CreateWriteState();
    EXPECT_EQ(first->GetDBVersion(), 1);
    first->Commit();
    EXPECT_TRUE(first->IsQueued());
  }
  std::unique_ptr<TWriteState2> second = service.CreateWriteState();
  EXPECT_EQ(second->GetDBVersion(), 2);
  second->Rollback();
  second.reset();
  // A rolled-back state leaves its SID free: the next one gets the same number.
  EXPECT_EQ(service.CreateWriteState()->GetDBVersion(), 2);
}

TEST_F(StatesTest, AReaderKeepsTheVersionOfItsOpening) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}});
  std::unique_ptr<TReadState2> r1 = service.CreateReadState();
  std::unique_ptr<TReadState2> before;
  {
    std::unique_ptr<TWriteState2> writer = service.CreateWriteState();
    TCellPtr b(MakeBlock(1, "B"));
    writer->ObjPut(1, b.get());
    EXPECT_EQ(Read(*writer, 1), "B");
    writer->Commit();
    // Committed but not ended: the current version moves when the state is freed.
    before = service.CreateReadState();
  }
  std::unique_ptr<TReadState2> after = service.CreateReadState();
  EXPECT_EQ(Read(*r1, 1), "A");
  EXPECT_EQ(Read(*before, 1), "A");
  EXPECT_EQ(Read(*after, 1), "B");
  r1.reset();
  before.reset();
  // Folded into the base now: the reader still sees the same.
  EXPECT_EQ(Read(*after, 1), "B");
  TObjAccess2Ptr access = service.ObjGet(*after, 1);
  EXPECT_EQ(test::StampOf(access->GetObj()), 2);
  EXPECT_TRUE(CellObjIsProtected(access->GetObj()));
}

TEST_F(StatesTest, OnlyNestedWriteStatesSeeUncommittedChanges) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}});
  std::unique_ptr<TWriteState2> parent = service.CreateWriteState();
  TCellPtr b(MakeBlock(1, "B"));
  parent->ObjPut(1, b.get());
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  std::unique_ptr<TTempState2> temp = service.CreateTempState();
  EXPECT_EQ(Read(*reader, 1), "A");
  EXPECT_EQ(Read(*temp, 1), "A");
  {
    std::unique_ptr<TCustomWriteState2> nested = service.CreateNestedState(*parent);
    EXPECT_EQ(Read(*nested, 1), "B");
    TCellPtr c(MakeBlock(1, "C"));
    nested->ObjPut(1, c.get());
    EXPECT_EQ(Read(*nested, 1), "C");
    EXPECT_EQ(Read(*parent, 1), "B");
    nested->Commit();
  }
  EXPECT_EQ(Read(*parent, 1), "C");
  EXPECT_EQ(Read(*reader, 1), "A");
  EXPECT_EQ(Read(*temp, 1), "A");
  parent->Commit();
  parent.reset();
  temp.reset();
  reader.reset();
  std::unique_ptr<TReadState2> later = service.CreateReadState();
  EXPECT_EQ(Read(*later, 1), "C");
}

TEST_F(StatesTest, ARolledBackNestedStateLeavesTheParentAsItWas) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}});
  std::unique_ptr<TWriteState2> parent = service.CreateWriteState();
  TObjAccess2Ptr held = service.ObjGet(*parent, 1);  // a redirected copy held by the parent
  {
    std::unique_ptr<TCustomWriteState2> nested = service.CreateNestedState(*parent);
    TObjAccess2Ptr access = service.ObjGet(*nested, 1);
    access->GetObjForModify();
    EXPECT_EQ(TextOf(access->GetObj()), "A");
    access->Release();
    const uint32_t id = nested->NewId(idtObject);
    TCellPtr created(MakeBlock(id, "новый"_cp));
    nested->ObjPut(id, created.get());
  }
  held->Release();
  EXPECT_EQ(Read(*parent, 1), "A");
  EXPECT_EQ(parent->GetLastObjId(), 1u);
  parent->Commit();
  parent.reset();
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  EXPECT_EQ(Read(*reader, 1), "A");
  EXPECT_FALSE(reader->ObjExists(2));
}

TEST_F(StatesTest, ANestedCommitIntoAParentThatHeldTheObjectKeepsItsCounts) {
  // The parent made its own (redirected) version first; the nested one copies from it and
  // merges back into it.
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}});
  std::unique_ptr<TWriteState2> parent = service.CreateWriteState();
  TObjAccess2Ptr held = service.ObjGet(*parent, 1);
  {
    std::unique_ptr<TCustomWriteState2> nested = service.CreateNestedState(*parent);
    TObjAccess2Ptr access = service.ObjGet(*nested, 1);
    access->GetObjForModify();
    access->Release();
    held->Release();
    TCellPtr b(MakeBlock(1, "B"));
    nested->ObjPut(1, b.get());
    nested->Commit();
  }
  EXPECT_EQ(Read(*parent, 1), "B");
  parent->Commit();
  parent.reset();
  ASSERT_TRUE(WriterDrained());
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  EXPECT_EQ(Read(*reader, 1), "B");
  reader.reset();
  auto& cells = Control().CellTable();
  EXPECT_EQ(cells.FreeCount() + cells.UnusedObjectCount() + cells.UnusedCleanCount(),
            cells.Size() - 1);
}

// The texts at children 1 and 2 of an object's root NODE, "1/2" ("-" for an empty one).
std::string ChildTexts(PCell block) {
  std::string text;
  for (int32_t k : {1, 2}) {
    PRoute route = RouteMake({k});
    const PCell cell = CellObjFind(block, route);
    RouteFree(route);
    text += (k == 1 ? "" : "/") + (cell != nullptr ? CellToStr(cell) : std::string("-"));
  }
  return text;
}

std::string ReadChildren(TState2& state, uint32_t id) {
  TObjAccess2Ptr access = state.GetObj(id);
  std::string text = ChildTexts(access->GetObj());
  access->Release();
  return text;
}

// Writes a text at a child of the root of the state's own copy of the object, in place.
void WriteChild(TEnterpriseObjectService& service, TState2& state, uint32_t id, int32_t k,
                std::string_view text) {
  TObjAccess2Ptr access = service.ObjGet(state, id);
  access->GetObjForModify();
  PRoute route = RouteMake({k});
  CellObjSetCell(access->GetObj(), route, StrToCell(text));
  RouteFree(route);
  access->Release();
}

TEST_F(StatesTest, ChangesInPlaceToACopyNeverReachOlderVersions) {
  // A committed version is copied at the first write of a state; a nested state copies
  // its parent's copy, whose changed cells lie outside its block. Small objects are
  // committed into the cache's arena, large ones (a filler over the arena's largest
  // block) onto the heap: both kinds of source.
  for (const int32_t filler : {0, 40000}) {
    SCOPED_TRACE(filler);
    TEnterpriseObjectService& service = StartService();
    {
      std::unique_ptr<TWriteState2> first = service.CreateWriteState();
      TCellPtr block(MakeBlock(1, ""));
      CellObjNewNode(block.get(), EmptyRoute, 3);
      for (int32_t k : {1, 2}) {
        PRoute route = RouteMake({k});
        CellObjSetCell(block.get(), route, StrToCell(k == 1 ? "A1" : "A2"));
        RouteFree(route);
      }
      PRoute route = RouteMake({3});
      CellObjSetCell(block.get(), route, CellCreate(0, nullptr, filler));
      RouteFree(route);
      first->ReserveObjIds(1);
      first->ObjPut(1, block.get());
      first->Commit();
    }
    std::unique_ptr<TReadState2> reader = service.CreateReadState();
    std::unique_ptr<TWriteState2> writer = service.CreateWriteState();
    WriteChild(service, *writer, 1, 1, "B1");
    EXPECT_EQ(ReadChildren(*writer, 1), "B1/A2");
    EXPECT_EQ(ReadChildren(*reader, 1), "A1/A2");
    {
      std::unique_ptr<TCustomWriteState2> nested = service.CreateNestedState(*writer);
      EXPECT_EQ(ReadChildren(*nested, 1), "B1/A2");
      WriteChild(service, *nested, 1, 1, "C1");
      WriteChild(service, *nested, 1, 2, "C2");
      EXPECT_EQ(ReadChildren(*nested, 1), "C1/C2");
      EXPECT_EQ(ReadChildren(*writer, 1), "B1/A2");
      nested->Rollback();
    }
    EXPECT_EQ(ReadChildren(*writer, 1), "B1/A2");
    {
      std::unique_ptr<TCustomWriteState2> nested = service.CreateNestedState(*writer);
      WriteChild(service, *nested, 1, 2, "D2");
      EXPECT_EQ(ReadChildren(*writer, 1), "B1/A2");
      nested->Commit();
    }
    EXPECT_EQ(ReadChildren(*writer, 1), "B1/D2");
    writer->Commit();
    writer.reset();
    EXPECT_EQ(ReadChildren(*reader, 1), "A1/A2");
    reader.reset();
    std::unique_ptr<TReadState2> later = service.CreateReadState();
    EXPECT_EQ(ReadChildren(*later, 1), "B1/D2");
    // The next write starts from the copy the commit kept (its changed cells outside its
    // block); rolled back, it leaves the committed version, and the write after it copies
    // that version again.
    for (const char* text : {"E1", "F1"}) {
      std::unique_ptr<TWriteState2> next = service.CreateWriteState();
      WriteChild(service, *next, 1, 1, text);
      EXPECT_EQ(ReadChildren(*next, 1), std::string(text) + "/D2");
      EXPECT_EQ(ReadChildren(*later, 1), "B1/D2");
      next->Rollback();
    }
    later.reset();
    std::unique_ptr<TReadState2> last = service.CreateReadState();
    EXPECT_EQ(ReadChildren(*last, 1), "B1/D2");
    last.reset();
    service.Stop(0);
  }
}

TEST_F(StatesTest, ACommitWithAnAccessHeldIsRefusedAndRollsBackCleanly) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}, {2, "A2"}});
  std::unique_ptr<TWriteState2> writer = service.CreateWriteState();
  TCellPtr b(MakeBlock(1, "B"));
  writer->ObjPut(1, b.get());
  TObjAccess2Ptr held = service.ObjGet(*writer, 2);
  held->GetObjForModify();
  const test::TServiceFailure refused = test::ServiceFailureOf([&] { writer->Commit(); });
  EXPECT_EQ(refused.code, 10);
  EXPECT_EQ(refused.message, "Некорректное состояние объекта при применении модиф."_cp);
  EXPECT_TRUE(refused.critical);
  EXPECT_FALSE(writer->IsQueued());
  held->Release();
  writer->Rollback();
  writer.reset();
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  EXPECT_EQ(Read(*reader, 1), "A");
  EXPECT_EQ(Read(*reader, 2), "A2");
}

TEST_F(StatesTest, AHeldCopyIsModifiedInPlaceAndAReadersCellIsNever) {
  // The first write of a state copies the object; later ones through the same access find
  // the copy and keep it, in a top-level and in a temporary state. A reader's cell is no
  // modification however often it is asked.
  for (const bool temporary : {false, true}) {
    SCOPED_TRACE(temporary);
    TEnterpriseObjectService& service = StartService();
    CommitTexts({{1, "A"}});
    std::unique_ptr<TReadState2> reader = service.CreateReadState();
    std::unique_ptr<TCustomWriteState2> state;
    if (temporary)
      state = service.CreateTempState();
    else
      state = service.CreateWriteState();
    TObjAccess2Ptr access = service.ObjGet(*state, 1);
    access->GetObjForModify();
    const PCell copy = access->GetObj();
    for (const char* text : {"B", "C"}) {
      access->GetObjForModify();
      EXPECT_EQ(access->GetObj(), copy);
      PRoute route = RouteMake({1});
      CellObjSetCell(access->GetObj(), route, StrToCell(text));
      RouteFree(route);
    }
    access->Release();
    EXPECT_EQ(ReadChildren(*state, 1), "C/-");
    TObjAccess2Ptr read = service.ObjGet(*reader, 1);
    for (int32_t attempt = 0; attempt < 2; ++attempt)
      EXPECT_EQ(test::ServiceFailureOf([&] { read->GetObjForModify(); }).code, 92);
    EXPECT_EQ(TextOf(read->GetObj()), "A");
    read->Release();
    state->Rollback();
    state.reset();
    reader.reset();
    service.Stop(0);
  }
}

TEST_F(StatesTest, MisusedStatesAreRefused) {
  TEnterpriseObjectService& service = StartService();
  std::unique_ptr<TTempState2> temp = service.CreateTempState();
  const test::TServiceFailure topTemp = test::ServiceFailureOf([&] { temp->Commit(); });
  EXPECT_EQ(topTemp.code, 1);
  EXPECT_EQ(topTemp.message, "Нельзя применить временное состояние"_cp);

  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  EXPECT_EQ(test::ErrorOf([&] { service.CreateNestedState(*reader); }), "AParent is...");

  std::unique_ptr<TWriteState2> writer = service.CreateWriteState();
  std::unique_ptr<TCustomWriteState2> nested = service.CreateNestedState(*writer);
  const test::TServiceFailure second =
      test::ServiceFailureOf([&] { service.CreateNestedState(*writer); });
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.message, "Родительское состояние уже имеет вложенное!"_cp);
  // The writer lock is re-entrant: the same thread cannot open a second top-level state.
  EXPECT_EQ(test::ServiceFailureOf([&] { service.CreateWriteState(); }).code, 1);
  nested.reset();

  std::unique_ptr<TTempState2> locked = service.CreateTempState();
  EXPECT_FALSE(locked->IsLocked());
  locked->Lock();
  EXPECT_TRUE(locked->IsLocked());
  locked->Unlock();
  EXPECT_EQ(test::ServiceFailureOf([&] { locked->Unlock(); }).message,
            "Попытка разблокировать разблокированное состояние"_cp);
}

TEST_F(StatesTest, NestingStopsAtTheLevelLimit) {
  TEnterpriseObjectService& service = StartService();
  std::unique_ptr<TTempState2> top = service.CreateTempState();
  std::vector<std::unique_ptr<TCustomWriteState2>> chain;
  TState2* parent = top.get();
  for (int32_t level = 1; level <= controlaccess::MAX_STATE_LEVEL; ++level) {
    chain.push_back(service.CreateNestedState(*parent));
    parent = chain.back().get();
  }
  EXPECT_EQ(test::ServiceFailureOf([&] { service.CreateNestedState(*parent); }).message,
            "Слишком много вложенных состояний!"_cp);
  while (!chain.empty()) chain.pop_back();
}

TEST_F(StatesTest, TemporaryStatesAreSandboxes) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}});
  std::unique_ptr<TTempState2> temp = service.CreateTempState();
  // A fresh ring's record holds the last list identifier, so identifiers can be drawn.
  const uint32_t object = temp->NewId(idtObject);
  const uint32_t list = temp->NewId(idtList);
  EXPECT_EQ(object, 2u);
  EXPECT_EQ(list, 0x7FFFFFFFu);
  TCellPtr created(MakeBlock(object, "черновик"_cp));
  temp->ObjPut(object, created.get());
  TCellPtr b(MakeBlock(1, "B"));
  temp->ObjPut(1, b.get());
  {
    std::unique_ptr<TCustomWriteState2> nested = service.CreateNestedState(*temp);
    EXPECT_EQ(Read(*nested, 1), "B");
    TCellPtr c(MakeBlock(1, "C"));
    nested->ObjPut(1, c.get());
    nested->DeleteObj(object);
    EXPECT_FALSE(nested->ObjExists(object));
    EXPECT_TRUE(temp->ObjExists(object));
    nested->Commit();
  }
  EXPECT_EQ(Read(*temp, 1), "C");
  EXPECT_FALSE(temp->ObjExists(object));
  EXPECT_EQ(Read(*temp, object), "<nil>");
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  EXPECT_EQ(Read(*reader, 1), "A");
  temp->SetActive(false);
  EXPECT_FALSE(temp->IsActive());
  EXPECT_EQ(Control().CellTable().DynamicCells()->Value(), 0);
  EXPECT_EQ(test::ServiceFailureOf([&] { temp->GetObj(1); }).code, 1);
}

TEST_F(StatesTest, ExistenceAsksNothingOfTheStateAndHonoursDeletion) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}, {2, "B"}});
  ASSERT_TRUE(WriterDrained());
  {
    std::unique_ptr<TWriteState2> writer = service.CreateWriteState();
    EXPECT_TRUE(service.ObjExists(*writer, 1));
    EXPECT_FALSE(service.ObjExists(*writer, 3));
    writer->DeleteObj(2);
    EXPECT_FALSE(writer->ObjExists(2));
    EXPECT_EQ(Read(*writer, 2), "<nil>");
    // Deleting what the state does not see is refused.
    const test::TServiceFailure missing = test::ServiceFailureOf([&] { writer->DeleteObj(3); });
    EXPECT_EQ(missing.code, 10);
    EXPECT_TRUE(test::ServiceFailureOf([&] { writer->DeleteObj(2); }).code == 10);
    // The existence checks left no modification behind: the commit goes through.
    writer->Commit();
  }
  ASSERT_TRUE(WriterDrained());
  EXPECT_TRUE(Control().Store().ObjExists(1));
  EXPECT_FALSE(Control().Store().ObjExists(2));
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  EXPECT_TRUE(reader->ObjExists(1));
  EXPECT_FALSE(reader->ObjExists(2));
  EXPECT_EQ(Read(*reader, 2), "<nil>");
}

TEST_F(StatesTest, ADeletionInANestedStateReachesTheStore) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}});
  {
    std::unique_ptr<TWriteState2> parent = service.CreateWriteState();
    TCellPtr b(MakeBlock(1, "B"));
    parent->ObjPut(1, b.get());
    {
      std::unique_ptr<TCustomWriteState2> nested = service.CreateNestedState(*parent);
      nested->DeleteObj(1);
      nested->Commit();
    }
    EXPECT_FALSE(parent->ObjExists(1));
    parent->Commit();
  }
  ASSERT_TRUE(WriterDrained());
  EXPECT_FALSE(Control().Store().ObjExists(1));
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  EXPECT_FALSE(reader->ObjExists(1));
  // Put after a deletion brings the object back.
  reader.reset();
  CommitTexts({{1, "снова"_cp}});
  std::unique_ptr<TReadState2> again = service.CreateReadState();
  EXPECT_EQ(Read(*again, 1), "снова"_cp);
}

// A state whose accesses name another object than the one asked for.
class TMisdirectedState : public TReadState2 {
 public:
  TMisdirectedState(TCustomObjService& service, TState2& inner, uint32_t other)
      : TReadState2(service), inner_(inner), other_(other) {}
  uint32_t GetLastListId() override { return inner_.GetLastListId(); }
  uint32_t GetLastObjId() override { return inner_.GetLastObjId(); }
  int32_t GetDBVersion() override { return inner_.GetDBVersion(); }
  TObjAccess2Ptr GetObj(uint32_t) override { return inner_.GetObj(other_); }
  bool ObjExists(uint32_t id) override { return inner_.ObjExists(id); }

 private:
  TState2& inner_;
  uint32_t other_;
};

TEST_F(StatesTest, ObjGetReleasesAnAccessToAnotherObject) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "A"}, {2, "B"}});
  std::unique_ptr<TWriteState2> writer = service.CreateWriteState();
  TMisdirectedState misdirected(service, *writer, 2);
  const int32_t live = gObjAccessLiveCount.load();
  EXPECT_EQ(test::ErrorOf([&] { service.ObjGet(misdirected, 1); }),
            "TEnterpriseObjectService.ObjGet: по переданному ID=1 сервис вернул объект с другим ID=2"_cp);
  EXPECT_EQ(gObjAccessLiveCount.load(), live);
  // The modification it made holds no reference: the commit goes through.
  writer->Commit();
  EXPECT_TRUE(writer->IsQueued());
  // No object at all: an access without a cell.
  EXPECT_EQ(test::ErrorOf([&] { service.ObjGet(*writer, 9); }),
            "TEnterpriseObjectService.ObjGet: по переданному ID=9 сервис вернул объект с другим ID=0"_cp);
  EXPECT_TRUE(Logged("EnterpriseObjectService", "Ячейка = nil"));
}

TEST_F(StatesTest, StatesKeepTheServiceCountsAndReserveIdentifiers) {
  TEnterpriseObjectService& service = StartService();
  const int32_t reads = service.OpenReadStates, writes = service.OpenWriteStates,
                temps = service.OpenTempStates;
  {
    std::unique_ptr<TReadState2> reader = service.CreateReadState();
    EXPECT_EQ(service.OpenReadStates, reads + 1);
  }
  EXPECT_EQ(service.OpenReadStates, reads);
  EXPECT_EQ(service.OpenWriteStates, writes);
  EXPECT_EQ(service.OpenTempStates, temps);
  std::unique_ptr<TWriteState2> writer = service.CreateWriteState();
  EXPECT_EQ(service.OpenWriteStates, writes + 1);
  writer->ReserveObjIds(3);
  EXPECT_EQ(writer->GetLastObjId(), 3u);
  writer->ReserveObjIds(2);  // at or below: nothing drawn
  EXPECT_EQ(writer->NewId(idtObject), 4u);
  EXPECT_EQ(writer->NewId(idtList), 0x7FFFFFFFu);
  EXPECT_EQ(test::ErrorOf([&] { writer->NewId(7); }), "CASE OUT OF RANGE: IT");
}

}  // namespace
}  // namespace zn
