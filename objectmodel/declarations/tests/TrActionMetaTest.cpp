/*
 * Checks how the metadata actions apply new metadata to a session, put the old back on failure,
 * describe themselves, and survive saving, loading and cloning. Test metadata starts as a
 * declaration, is packed into a container cell, compressed by SetMeta, and turned back into an
 * installed declaration by ExecuteNow, which also passes the compressed cell to the data engine.
 * An action finds its session through the global current context, so the fixture sets a fake one
 * before each test and clears it afterwards. The fixture also compares the number of live cells
 * before and after, so a leak on an error path fails the test too. The last test leaves the
 * fixture's context aside and runs ApplyNewMetadata against a fake transaction engine.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Routes.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omTrAction_Meta.h"
#include "objectmodel/declarations/tests/CellObjPoint.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/EngineFakes.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/declarations/tests/TrActionFakes.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::TCalls;

// Metadata with the GUID of the running declaration is accepted, with another it is refused. One
// test compares this pointer itself, so its cases must use the constant and not a copy of the
// text.
constexpr const char* kApp = "{5E6F7A8B-1111-4222-8333-444455556666}";
constexpr const char* kOtherApp = "{0F0F0F0F-2222-4333-8444-555566667777}";

// A declaration of the standard types with one cell of its own (so that a declaration
// left alive shows in the cell count).
std::unique_ptr<TDeclaration> MakeDeclaration(const char* guid, int32_t versionNum) {
  auto d = std::make_unique<TDeclaration>();
  test::AddStandardTypes(*d);
  d->GUID = guid;
  d->VersionNum = versionNum;
  d->SetExtData(IntToCell(versionNum));
  return d;
}

// The temporary declaration lives until the end of the full expression, long enough to be saved.
// The caller owns the resulting cell.
TCellPtr Container(const char* guid, int32_t versionNum) {
  return TCellPtr(TomDeclarationKeeper::SaveToCellObj(*MakeDeclaration(guid, versionNum)));
}

std::unique_ptr<TActionNewMeta> NewMetaAction(const char* guid, int32_t versionNum) {
  auto action = std::make_unique<TActionNewMeta>();
  // Freed on return, while the action goes on with the compressed copy that SetMeta made.
  TCellPtr container = Container(guid, versionNum);
  action->SetMeta(container.get());
  return action;
}

// Entry 1 of a point holding the bytes as its data.
template <typename T>
std::unique_ptr<T> LoadedFrom(const std::vector<uint8_t>& entry) {
  // The point is gone when the function returns, so the action must hold its own copy of the
  // bytes. If the load throws, the exception reaches the caller and the half-made action is freed.
  test::TCellObjPoint point;
  point.WriteData(1, entry.data(), static_cast<int32_t>(entry.size()));
  auto action = std::make_unique<T>();
  action->LoadFromPoint(point);
  return action;
}

// A raw cell of that total size.
std::vector<uint8_t> RawCellOfSize(int32_t totalSize) {
  // The header counts towards the total, so it is taken off to get the data size; a total below
  // CELL_HEADER_SIZE would give a negative size.
  TCellPtr cell(CellCreate(CELL_NONE, nullptr, totalSize - CELL_HEADER_SIZE));
  return CellBytes(cell.get());
}

// Each test starts with no metadata installed and must leave no cell behind. Locals of a test are
// destroyed before TearDown, so what they own does not disturb the count.
class TrActionMetaTest : public test::FuncRegistryTest {
 protected:
  void SetUp() override {
    FuncRegistryTest::SetUp();
    SetCurrentSessionContext(&context_);
    // Counted last, so cells made by the base fixture or by the members are part of the baseline
    // and are not taken for leaks.
    cells_ = CellHeapBlockCount();
  }
  void TearDown() override {
    SetCurrentSessionContext(nullptr);
    // The context outlives TearDown, so the metadata it still holds has to be dropped before
    // counting; otherwise its cells would look like a leak.
    context_.meta.reset();
    EXPECT_EQ(CellHeapBlockCount(), cells_) << "every cell made is freed";
    FuncRegistryTest::TearDown();
  }
  std::vector<std::string> MetaLines() { return rec_.Lines("omTrAction_Meta"); }

  test::TFakeFactoryScope factory_;
  test::TFakeSessionContext context_;
  int64_t cells_ = 0;
};

// --- Applying metadata ---------------------------------------------------------------

TEST_F(TrActionMetaTest, MetadataOfTheSameApplicationIsInstalledAndStored) {
  struct TCase {
    const char* title;
    // When false, nothing is installed beforehand and currentVersion is not used.
    bool hasCurrent;
    int32_t currentVersion;
    int32_t newVersion;
    bool warns;
  };
  const TCase cases[] = {
      {"the first metadata of the system", false, 0, 3, false},
      {"a newer version", true, 5, 6, false},
      {"the same version", true, 5, 5, false},
      {"an older version", true, 5, 4, true},
  };
  for (const TCase& c : cases) {
    // The cases share one context, so the metadata, the store record and the log are cleared;
    // without that the store count would be 2 in the second case.
    context_.meta.reset();
    context_.data.Reset();
    rec_.Reset();
    if (c.hasCurrent) context_.Install(MakeDeclaration(kApp, c.currentVersion), false);

    auto action = NewMetaAction(kApp, c.newVersion);
    action->ExecuteNow();

    const TDeclaration* installed = context_.GetDeclaration();
    ASSERT_NE(installed, nullptr) << c.title;
    EXPECT_EQ(installed->VersionNum, c.newVersion) << c.title;
    EXPECT_EQ(installed->GUID, kApp) << c.title;
    EXPECT_TRUE(installed->isPropCalced) << c.title;
    // The flag is false before each action, by default in the first case and through Install in
    // the others, so true here comes from the action.
    EXPECT_TRUE(context_.metaByTransaction) << c.title;
    // The held compressed cell itself reaches the store, with the new metadata installed.
    EXPECT_EQ(context_.data.storeCalls, 1) << c.title;
    EXPECT_EQ(context_.data.storedBytes, CellBytes(action->Cell())) << c.title;
    EXPECT_EQ(context_.data.storedSize, CellGetDataSize(action->Cell())) << c.title;
    // Proves the order of steps: the new metadata is installed first and written to the store
    // second.
    EXPECT_EQ(context_.data.metadataWhileStoring, installed) << c.title;
    // Only a strictly smaller version warns: 4 over 5 does, 5 over 5 does not. The older metadata
    // is installed and stored all the same.
    const std::vector<std::string> warning = {
        "Внимание! Версия применяемых метаданных меньше текущей!"_cp};
    EXPECT_EQ(MetaLines(), c.warns ? warning : std::vector<std::string>{}) << c.title;
  }
}

TEST_F(TrActionMetaTest, ForeignMetadataIsRefusedAndTheRunningMetadataStays) {
  TDeclaration* running = context_.Install(MakeDeclaration(kApp, 5), false);
  // Older as well: the refusal comes first and nothing is warned of.
  auto action = NewMetaAction(kOtherApp, 1);
  EXPECT_EQ(ErrorOf([&] { action->ExecuteNow(); }),
            "Попытка применить чужеродные метаданные."_cp);
  EXPECT_EQ(context_.GetDeclaration(), running);
  // Installed with false, so a refusal that came after the exchange of metadata would show here.
  EXPECT_FALSE(context_.metaByTransaction);
  EXPECT_EQ(context_.data.storeCalls, 0);
  EXPECT_TRUE(MetaLines().empty());
  // The refused declaration and the container are freed: the fixture counts the cells.
}

TEST_F(TrActionMetaTest, AFailedStoreWritePutsThePreviousMetadataBack) {
  // Covers both things there are to go back to: an earlier declaration, and none at all.
  for (const bool hadMetadata : {true, false}) {
    context_.meta.reset();
    context_.data.Reset();
    // Must follow Reset, which switches the failure off.
    context_.data.failStore = true;
    // Set by hand because the second case installs nothing and would otherwise take over whatever
    // the first one left.
    context_.metaByTransaction = false;
    TDeclaration* previous =
        hadMetadata ? context_.Install(MakeDeclaration(kApp, 5), false) : nullptr;

    auto action = NewMetaAction(kApp, 6);
    EXPECT_EQ(ErrorOf([&] { action->ExecuteNow(); }), "сбой записи в хранилище"_cp);

    // The new metadata was current while it was written, and is gone afterwards.
    ASSERT_NE(context_.data.metadataWhileStoring, nullptr);
    // Only the address is compared, as the declaration it pointed to is no longer held by anyone.
    EXPECT_NE(context_.data.metadataWhileStoring, previous);
    EXPECT_EQ(context_.GetDeclaration(), previous) << hadMetadata;
    EXPECT_FALSE(context_.metaByTransaction) << hadMetadata;
    if (previous != nullptr) {
      EXPECT_EQ(previous->VersionNum, 5);
    }
  }
}

TEST_F(TrActionMetaTest, ABrokenOrMissingContainerFailsAndChangesNothing) {
  TDeclaration* running = context_.Install(MakeDeclaration(kApp, 5), true);
  struct TCase {
    const char* title;
    std::unique_ptr<TActionNewMeta> action;
    std::string error;
  };
  // The first action never got a cell. The second loads without complaint, because its 40 bytes
  // are one whole cell, and fails only when ExecuteNow tries to inflate them.
  TCase cases[] = {
      {"no container", std::make_unique<TActionNewMeta>(), "Объект не передан"_cp},
      {"not a zlib stream", LoadedFrom<TActionNewMeta>(RawCellOfSize(40)), "data error"},
  };
  for (TCase& c : cases) {
    std::string error;
    // An action that throws nothing leaves the text empty, and the comparison below then fails.
    try {
      c.action->ExecuteNow();
    } catch (const Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.error) << c.title;
    EXPECT_EQ(context_.GetDeclaration(), running) << c.title;
    EXPECT_EQ(context_.data.storeCalls, 0) << c.title;
  }
  // Outside a session there is nothing to apply the metadata to.
  SetCurrentSessionContext(nullptr);
  // Only the global pointer was cleared. The fixture's context still holds its metadata, so the
  // last check can show that it was not touched.
  auto action = NewMetaAction(kApp, 6);
  EXPECT_EQ(ErrorOf([&] { action->ExecuteNow(); }),
            "Алгоритмическая ошибка ... нет контекста сессии"_cp);
  EXPECT_EQ(ErrorOf([] { TActionMetaOnNewMetaAfter().ExecuteNow(); }),
            "Алгоритмическая ошибка ... нет контекста сессии"_cp);
  EXPECT_EQ(context_.GetDeclaration(), running);
}

// --- Texts and class operations ------------------------------------------------------

TEST_F(TrActionMetaTest, DescriptionsGiveTheCellSizeInKilobytes) {
  // The size of the whole cell in bytes, header included. It is divided by 1024 and shown with two
  // decimals and a comma: 1536 gives 1,50 and 4 gives 0,00.
  struct TCase {
    int32_t totalSize;
    std::string meta;
    std::string scenario;
  };
  const TCase cases[] = {
      {2048, "метаданные 2,00 Кбайт"_cp, "сценарий 2,00 Кбайт"_cp},
      {1536, "метаданные 1,50 Кбайт"_cp, "сценарий 1,50 Кбайт"_cp},
      {4, "метаданные 0,00 Кбайт"_cp, "сценарий 0,00 Кбайт"_cp},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(LoadedFrom<TActionNewMeta>(RawCellOfSize(c.totalSize))->GetDescription(), c.meta);
    EXPECT_EQ(LoadedFrom<TActionNewScenario>(RawCellOfSize(c.totalSize))->GetDescription(),
              c.scenario);
  }
  // An action without a cell is described with size zero and does not fail.
  EXPECT_EQ(TActionNewMeta().GetDescription(), "метаданные 0,00 Кбайт"_cp);
  EXPECT_EQ(TActionMetaOnNewMetaAfter().GetDescription(), "реакция на создание метаданных"_cp);
}

TEST_F(TrActionMetaTest, CaptionsHintsAndReplayMarks) {
  struct TCase {
    // Held by the base class, so the checks below go through the common interface of the actions.
    std::unique_ptr<TCustomTransactionAction> action;
    std::string caption;
  };
  TCase cases[] = {
      {std::make_unique<TActionNewMeta>(), "Новые метаданные"_cp},
      {std::make_unique<TActionNewScenario>(), "Новый сценарий"_cp},
      {std::make_unique<TActionMetaOnNewMetaAfter>(), "действия после применения метаданных"_cp},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.action->GetCaption(), c.caption);
    EXPECT_EQ(c.action->GetHint(), c.caption);
    EXPECT_FALSE(c.action->isReexecutable()) << c.caption;
    EXPECT_EQ(c.action->GetTargetObj(), nullptr) << c.caption;
  }
}

TEST_F(TrActionMetaTest, TheScenarioActionOnlyLogsAndTheFollowUpAsksTheDataEngine) {
  // Loaded from raw bytes that are no real scenario, which is enough because executing it does not
  // look at them.
  auto scenario = LoadedFrom<TActionNewScenario>(RawCellOfSize(64));
  scenario->ExecuteNow();
  EXPECT_EQ(rec_.Lines("TActionNewScenario"),
            (std::vector<std::string>{"Действие ничего не делает, потому что уже устарело"_cp}));
  // Nothing was installed in this test, so a null here shows that the scenario action put nothing
  // in place.
  EXPECT_EQ(context_.GetDeclaration(), nullptr);

  // Run twice to show that each execution reaches the data engine and that the action keeps no
  // memory of having run.
  TActionMetaOnNewMetaAfter after;
  after.ExecuteNow();
  after.ExecuteNow();
  EXPECT_EQ(context_.data.afterCalls, 2);
  EXPECT_EQ(context_.data.storeCalls, 0);
}

// --- The held cell -------------------------------------------------------------------

TEST_F(TrActionMetaTest, SetMetaHoldsTheZlibStreamOfThePackedContainer) {
  TCellPtr packed = Container(kApp, 7);
  ASSERT_TRUE(CellObjIsPacked(packed.get()));
  // The same container before packing: a few cells set one by one.
  TCellPtr loose(CellObjCreate(0));
  {
    // The route is a plain handle with no owner, so the block has to free it itself.
    PRoute route = RouteMake({1});
    CellObjSetCell(loose.get(), route, StrToCell("часть"_cp));
    RouteFree(route);
  }
  ASSERT_FALSE(CellObjIsPacked(loose.get()));
  // The copy of a loose container comes out packed, which gives the bytes to expect from SetMeta
  // for the loose one.
  TCellPtr loosePacked(CellObjCopy(loose.get()));

  for (PCell container : {packed.get(), loose.get()}) {
    // A packed container is compressed as it is, a loose one in its packed form, so what comes
    // back is packed in both cases.
    const std::vector<uint8_t> expected =
        CellBytes(container == packed.get() ? packed.get() : loosePacked.get());
    TActionNewMeta action;
    action.SetMeta(container);
    ASSERT_NE(action.Cell(), nullptr);
    EXPECT_EQ(CellGetType(action.Cell()), CELL_NONE);
    // The stream is the cell's data without the header; inflated, it gives the complete bytes of
    // the packed container.
    EXPECT_EQ(InflateBuffer(CellGetData(action.Cell()), CellGetDataSize(action.Cell())), expected);
    // GetMeta makes a new cell that the caller must free, hence the owning pointer.
    TCellPtr back(action.GetMeta());
    EXPECT_EQ(CellBytes(back.get()), expected);
  }

  TActionNewMeta action;
  // The second call replaces the first cell, and the fixture's count would show it if the first
  // were not freed.
  action.SetMeta(packed.get());
  action.SetMeta(loose.get());
  TCellPtr back(action.GetMeta());
  EXPECT_EQ(CellBytes(back.get()), CellBytes(loosePacked.get()));
  action.SetMeta(nullptr);
  EXPECT_EQ(action.Cell(), nullptr);
  // Asking an empty action for its metadata gives null, whereas executing such an action raises an
  // error.
  EXPECT_EQ(action.GetMeta(), nullptr);
}

TEST_F(TrActionMetaTest, SavedActionsHoldTheWholeCellInEntryOneAndLoadItBackIdentically) {
  auto meta = NewMetaAction(kApp, 7);
  auto scenario = LoadedFrom<TActionNewScenario>(RawCellOfSize(100));
  // The element type is spelled out because the two pointers have different types and the list
  // could not be deduced.
  for (TCustomTransactionAction* action :
       std::initializer_list<TCustomTransactionAction*>{meta.get(), scenario.get()}) {
    // The cell is read through the concrete classes, so the address tells which of the two is at
    // hand.
    PCell held = action == meta.get() ? meta->Cell() : scenario->Cell();
    test::TCellObjPoint point;
    action->SaveToPoint(point);
    int32_t size = 0;
    // The pointer leads to data held by the point and size is filled in by the call, so the bytes
    // are copied out while the point is alive.
    const auto* data = static_cast<const uint8_t*>(point.ReadItem(1, 0, size));
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), CellBytes(held));

    // The action's class object creates an empty action of the same class, which makes the
    // unchecked casts below valid.
    std::unique_ptr<TCustomTransactionAction> copy = action->TransactionActionClass().Create();
    copy->LoadFromPoint(point);
    PCell loaded = action == meta.get() ? static_cast<TActionNewMeta&>(*copy).Cell()
                                        : static_cast<TActionNewScenario&>(*copy).Cell();
    EXPECT_EQ(CellBytes(loaded), CellBytes(held));
    // Equal bytes at another address: each action has a cell of its own to free.
    EXPECT_NE(loaded, held);
  }
  // An empty entry leaves the action without a cell.
  test::TCellObjPoint empty;
  TActionNewMeta none;
  none.LoadFromPoint(empty);
  EXPECT_EQ(none.Cell(), nullptr);
}

TEST_F(TrActionMetaTest, StoredDataThatIsNotOneWholeCellIsRefused) {
  const std::string error = "Размер объекта в заголовке не совпадает с размером данных"_cp;
  std::vector<uint8_t> longer = RawCellOfSize(16);
  // Changes the low byte of the stored total size, so the header says 20 while 16 bytes are there.
  longer[0] = 20;  // the header claims more than is stored
  std::vector<uint8_t> trailing = RawCellOfSize(16);
  // The opposite mismatch: the header says 16 and 17 bytes are stored.
  trailing.push_back(0);
  for (const std::vector<uint8_t>& entry :
       {test::HexBytes("01 02 03"), longer, trailing}) {
    // The error comes from loading, so damaged data is refused before an action could be executed.
    // The three bytes of the first entry are refused with the same text.
    EXPECT_EQ(ErrorOf([&] { LoadedFrom<TActionNewMeta>(entry); }), error);
    EXPECT_EQ(ErrorOf([&] { LoadedFrom<TActionNewScenario>(entry); }), error);
  }
}

TEST_F(TrActionMetaTest, AJournalledActionComesBackByItsClassNumber) {
  // The data engine's registration places them at 11, 12 and 18.
  TTransactionActionList& list = StartTransactionActionList();
  // Numbers follow the order of registration starting at 1, so the base class fills the other
  // places and the eleventh call gives TActionNewMeta number 11.
  for (int32_t n = 1; n <= 18; ++n) {
    const TTransactionActionClass* actionClass = &TCustomTransactionAction::StaticClass();
    if (n == 11) actionClass = &TActionNewMeta::StaticClass();
    if (n == 12) actionClass = &TActionNewScenario::StaticClass();
    if (n == 18) actionClass = &TActionMetaOnNewMetaAfter::StaticClass();
    list.Register(*actionClass);
  }
  auto action = NewMetaAction(kApp, 7);
  const int32_t number = list.IndexOf(action->ClassType());
  EXPECT_EQ(number, 11);
  EXPECT_EQ(list.IndexOf(TActionNewScenario::StaticClass()), 12);
  EXPECT_EQ(list.IndexOf(TActionMetaOnNewMetaAfter::StaticClass()), 18);

  TCellPtr stored = action->SaveToCellObj();
  // The way back from a journal: the number gives the class, the class an empty action, and the
  // stored cell its contents.
  std::unique_ptr<TCustomTransactionAction> rebuilt = list.GetClass(number).Create();
  TCustomTransactionAction::LoadFromCellObj(*rebuilt, stored.get());
  // A cast to a reference throws if the class is wrong, so a mistaken number fails the test here.
  auto& back = dynamic_cast<TActionNewMeta&>(*rebuilt);
  EXPECT_EQ(CellBytes(back.Cell()), CellBytes(action->Cell()));
  EXPECT_FALSE(back.isReexecutable());
}

TEST_F(TrActionMetaTest, AssignCopiesTheCellDeepOnly) {
  auto source = NewMetaAction(kApp, 7);
  // Set to something other than what a new action is expected to hold, to see whether cloning
  // carries it over.
  source->Recorded = true;
  std::unique_ptr<TOMDataAction> clone = TOMDataAction::Clone(*source, true);
  auto& copy = dynamic_cast<TActionNewMeta&>(*clone);
  EXPECT_EQ(CellBytes(copy.Cell()), CellBytes(source->Cell()));
  EXPECT_NE(copy.Cell(), source->Cell());
  EXPECT_TRUE(copy.Recorded);
  // The source is destroyed before the copy is read, so a copy that shared the source's cell would
  // be found out.
  source.reset();
  TCellPtr back(copy.GetMeta());
  // Compared with a container built anew, which works because equal declarations are saved to
  // equal bytes.
  EXPECT_EQ(CellBytes(back.get()), CellBytes(Container(kApp, 7).get()));

  // An empty source empties the copy.
  copy.Assign(TActionNewMeta(), true);
  EXPECT_EQ(copy.Cell(), nullptr);

  TActionNewScenario scenario;
  // The scenario is of the wrong class as well, yet the error names the kind of cloning: that is
  // checked before the class. With a deep copy the class mismatch itself raises EInvalidCast, in
  // both directions.
  EXPECT_EQ(ErrorOf([&] { copy.Assign(scenario, false); }),
            "данный тип клонирования не поддерживается"_cp);
  EXPECT_THROW(copy.Assign(scenario, true), EInvalidCast);
  EXPECT_THROW(scenario.Assign(copy, true), EInvalidCast);
  TActionMetaOnNewMetaAfter after;
  // This action has no cell to copy, so the deep assignment just has to go through without an
  // error.
  after.Assign(TActionMetaOnNewMetaAfter(), true);
}

// --- Applying through a transaction of its own ---------------------------------------

TEST_F(TrActionMetaTest, ApplyNewMetadataCommitsOnlyAnExecutedAction) {
  struct TCase {
    const char* title;
    const char* guid;
    // The answer the fake context gives after running the action; false does not keep the action
    // from running.
    bool executes;
    std::string error;
    TCalls calls;
  };
  const TCase cases[] = {
      {"applied", kApp, true, "<no error>", {"BeginModify", "Commit"}},
      {"not executed", kApp, false, "действие не выполнено"_cp, {"BeginModify", "Rollback"}},
      {"refused", kOtherApp, true, "Попытка применить чужеродные метаданные."_cp,
       {"BeginModify", "Rollback"}},
  };
  for (const TCase& c : cases) {
    // A new engine for each case starts with an empty call list and zero counters. Its BeginModify
    // replaces the fixture's context as the current session.
    test::TFakeTransactionEngine engine;
    engine.context.executeResult = c.executes;
    TDeclaration* running = engine.context.Install(MakeDeclaration(kApp, 1), false);
    TCellPtr container = Container(c.guid, 2);

    EXPECT_EQ(ErrorOf([&] { ApplyNewMetadata(engine, container.get()); }), c.error) << c.title;
    // The transaction is ended exactly once in each case, also when the action throws: by a commit
    // after success, by a rollback otherwise.
    EXPECT_EQ(engine.calls, c.calls) << c.title;
    // The count is 1 for the refused metadata too, because the context raises it before running
    // the action.
    EXPECT_EQ(engine.context.executed, 1) << c.title;
    // Compares pointers, not texts. The case that reports no execution counts as applied as well:
    // the fake context has already run the action, and the fake rollback does not bring the old
    // metadata back.
    const bool applied = c.guid == kApp;
    EXPECT_EQ(engine.context.GetDeclaration() == running, !applied) << c.title;
    EXPECT_EQ(engine.context.data.storeCalls, applied ? 1 : 0) << c.title;
    // The container stays the caller's and unchanged.
    EXPECT_EQ(CellBytes(container.get()), CellBytes(Container(c.guid, 2).get())) << c.title;
  }
}

}  // namespace
}  // namespace zn
