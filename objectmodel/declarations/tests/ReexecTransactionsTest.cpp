/*
 * Replays pending transactions through TReexecTransactions against a fake engine and a fake object
 * service, and checks the calls, log lines and signals that result. The service writes into the
 * fixture's calls_, while the engine keeps a list of its own, so the order between the two lists
 * is not compared. TListener, connected to the four signals, records what they carry and can
 * change Action, which steers the replay. The last part drives TMDObj over a fake handle and
 * service point, which it gets from a factory installed for that test and removed at its end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/LongJobs.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omReexecTransactions.h"
#include "objectmodel/declarations/tests/CellObjPoint.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/declarations/tests/TrActionFakes.h"
#include "store/local/IndexKeeper.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::TCalls;

// What a listener saw of one signal.
struct TSeen {
  std::string signal;
  // CurrentID at the moment of the signal: 0 at the begin, and at an error still the last
  // transaction that went through.
  int64_t currentID;
  // Action as proposed by the replay, recorded before the listener changes it.
  uint8_t action;
  int32_t jobPosition;  // -1 without a job
};

// Listens to all four signals; may set Action on one of them.
class TListener : public TObject {
 public:
  // The signals are connected to this object's address and reexec is held by reference, so both
  // objects must outlive the call of Execute.
  explicit TListener(TReexecTransactions& reexec) : reexec_(reexec) {
    reexec.OnBegin().Connect(SignalMethod<&TListener::Begin>(this));
    reexec.OnProgress().Connect(SignalMethod<&TListener::Progress>(this));
    reexec.OnError().Connect(SignalMethod<&TListener::Error>(this));
    reexec.OnEnd().Connect(SignalMethod<&TListener::End>(this));
  }
  void Begin(TObject*, intptr_t p) { Note("begin", p); }
  void Progress(TObject*, intptr_t p) { Note("progress", p); }
  void Error(TObject*, intptr_t p) { Note("error", p); }
  void End(TObject*, intptr_t p) { Note("end", p); }

  std::vector<TSeen> seen;
  // Empty by default, which equals none of the four names, so Action is then left as it came.
  std::string setOn;  // the signal on which Action becomes setTo
  uint8_t setTo = 0;
  const TReexecParam* param = nullptr;
  std::string jobID, jobCaption;
  int32_t jobSteps = -1;

 private:
  // The signal passes the address of a TReexecParam as an integer. The record is copied out of it,
  // and writing back through the same pointer is how a listener answers the replay.
  void Note(const char* signal, intptr_t p) {
    auto* param = reinterpret_cast<TReexecParam*>(p);
    this->param = param;
    // The job is asked for during the signal because Job() is null once Execute has returned; what
    // the tests need of it is copied below.
    const TLongJob* job = reexec_.Job();
    seen.push_back({signal, param->CurrentID, param->Action, job ? job->Position : -1});
    if (job != nullptr) {
      jobID = job->ID;
      jobCaption = job->Caption;
      jobSteps = job->StepCount;
    }
    // Done after the record is stored, so seen shows the value before the answer. The comparison
    // is by text, since setOn is a std::string.
    if (setOn == signal) param->Action = setTo;
  }
  TReexecTransactions& reexec_;
};

class ReexecTransactionsTest : public test::FuncRegistryTest {
 protected:
  void SetUp() override {
    FuncRegistryTest::SetUp();
    // Taken as a baseline, so that the check in TearDown concerns the jobs of this test alone.
    jobs_ = LiveLongJobCount();
  }
  void TearDown() override {
    // Runs for each test of the fixture, including those where Execute raises or stops early, so a
    // job leaked on such a path shows up here.
    EXPECT_EQ(LiveLongJobCount(), jobs_) << "the replay's job is freed";
    FuncRegistryTest::TearDown();
  }
  std::vector<std::string> Lines() { return rec_.Lines("omReexecTransactions"); }
  // The engine's and the service's calls, in order.
  TCalls calls_;
  int32_t jobs_ = 0;
};

TEST_F(ReexecTransactionsTest, PendingTransactionsAreReplayedInOrderAsOneJob) {
  test::TFakeObjService service({998, 999, 1000}, calls_);
  test::TFakeTransactionEngine engine(&service);
  TReexecTransactions reexec;
  TListener listener(reexec);

  // True tells the caller that the start may go on.
  EXPECT_TRUE(reexec.Execute(nullptr, engine));

  // The store is not new: its metadata is reloaded before the loop.
  EXPECT_EQ(engine.calls, (TCalls{"BeginModify", "Rollback", "ReloadMetadata", "EnterReexecMode",
                                  "Reexec 998", "Reexec 999", "Reexec 1000", "LeaveReexecMode"}));
  EXPECT_EQ(calls_, (TCalls{"ReexecFinished", "Stop 1", "Start"}));
  // Of 998, 999 and 1000 just 1000 leaves a line, being a multiple of 500.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"выполнилась транзакция c ID = 1000"_cp}));
  EXPECT_EQ(listener.jobID, "209687D9-22C2-478F-AD4F-12B6CBE2CBD3");
  EXPECT_EQ(listener.jobCaption, "Переисполнение транзакций"_cp);
  // StepCount equals the last position, not the number of transactions: three transactions take
  // the positions 0, 1 and 2.
  EXPECT_EQ(listener.jobSteps, 2);
  // Must be an assertion that ends the test, because the loop below indexes expected by the size
  // of seen.
  ASSERT_EQ(listener.seen.size(), 5u);
  // The progress of the last transaction already carries raStopDone; the end signal repeats that
  // action, the last ID and the last position.
  const struct {
    const char* signal;
    int64_t currentID;
    uint8_t action;
    int32_t position;
  } expected[] = {{"begin", 0, raContinue, 0},     {"progress", 998, raContinue, 0},
                  {"progress", 999, raContinue, 1}, {"progress", 1000, raStopDone, 2},
                  {"end", 1000, raStopDone, 2}};
  for (std::size_t i = 0; i < listener.seen.size(); ++i) {
    EXPECT_EQ(listener.seen[i].signal, expected[i].signal) << i;
    EXPECT_EQ(listener.seen[i].currentID, expected[i].currentID) << i;
    EXPECT_EQ(listener.seen[i].action, expected[i].action) << i;
    EXPECT_EQ(listener.seen[i].jobPosition, expected[i].position) << i;
  }
  // The job is gone when Execute returns, before reexec itself is destroyed.
  EXPECT_EQ(reexec.Job(), nullptr);
}

TEST_F(ReexecTransactionsTest, EveryFiveHundredthTransactionIsLoggedAndFailedActionsCounted) {
  test::TFakeObjService service({499, 500, 501}, calls_);
  test::TFakeTransactionEngine engine(&service);
  // Failed actions per transaction: 1 for 499 and 1 for 501 add up to the 2 in the closing log
  // line. They do not end the replay, since 500 is still logged after 499.
  engine.failures = {{499, 1}, {501, 1}};
  TReexecTransactions reexec;
  EXPECT_TRUE(reexec.Execute(nullptr, engine));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"выполнилась транзакция c ID = 500"_cp,
                                               "Ошибок переисполнения: 2"_cp}));
}

TEST_F(ReexecTransactionsTest, ATransactionThatRaisesEndsTheReplayAndTheStartGoesOn) {
  test::TFakeObjService service({998, 999, 1000}, calls_);
  test::TFakeTransactionEngine engine(&service);
  engine.raising = {999};
  // The failures of 998 come before the raising 999, so their sum of 3 must survive the broken
  // replay and still be logged.
  engine.failures = {{998, 3}};
  TReexecTransactions reexec;
  TListener listener(reexec);

  EXPECT_TRUE(reexec.Execute(nullptr, engine));
  // 1000 is not tried after 999 raises, but the reexecution mode is left all the same.
  EXPECT_EQ(engine.calls, (TCalls{"BeginModify", "Rollback", "ReloadMetadata", "EnterReexecMode",
                                  "Reexec 998", "Reexec 999", "LeaveReexecMode"}));
  EXPECT_EQ(calls_, (TCalls{"ReexecFinished", "Stop 1", "Start"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Ошибка на транзакции ID=999"_cp,
                                               "Ошибок переисполнения: 3"_cp}));
  // Begin, progress for 998, error and end: the raising 999 gets no progress signal.
  ASSERT_EQ(listener.seen.size(), 4u);
  EXPECT_EQ(listener.seen[2].signal, "error");
  EXPECT_EQ(listener.seen[2].action, raStopError);
  // The signal still names 998, the last one completed, while the log line names the failing 999.
  EXPECT_EQ(listener.seen[2].currentID, 998);
  EXPECT_EQ(listener.seen[3].signal, "end");
}

TEST_F(ReexecTransactionsTest, ListenersDecideWhatFollowsAFailure) {
  struct TCase {
    const char* title;
    uint8_t action;
    std::string error;
    TCalls replayed;
  };
  // The listener answers the error on 999. raContinue goes on to 1000, raStopDone ends quietly,
  // and 7, which is no known action, makes Execute itself raise after the same two transactions.
  const TCase cases[] = {
      {"go on", raContinue, "<no error>", {"Reexec 998", "Reexec 999", "Reexec 1000"}},
      {"stop, done", raStopDone, "<no error>", {"Reexec 998", "Reexec 999"}},
      {"another value", 7, "CASE OUT OF RANGE: reexec.Action", {"Reexec 998", "Reexec 999"}},
  };
  for (const TCase& c : cases) {
    calls_.clear();
    test::TFakeObjService service({998, 999, 1000}, calls_);
    test::TFakeTransactionEngine engine(&service);
    engine.raising = {999};
    TReexecTransactions reexec;
    TListener listener(reexec);
    listener.setOn = "error";
    listener.setTo = c.action;

    // ErrorOf gives the text "<no error>" when nothing is raised, so quiet and raising cases share
    // one comparison.
    EXPECT_EQ(ErrorOf([&] { reexec.Execute(nullptr, engine); }), c.error) << c.title;
    TCalls expected = {"BeginModify", "Rollback", "ReloadMetadata", "EnterReexecMode"};
    expected.insert(expected.end(), c.replayed.begin(), c.replayed.end());
    // Expected in the raising case too: the mode must be left on the way out of an exception, or a
    // later entry into it would fail.
    expected.push_back("LeaveReexecMode");
    EXPECT_EQ(engine.calls, expected) << c.title;
    EXPECT_FALSE(engine.inReexec) << c.title;
  }
}

TEST_F(ReexecTransactionsTest, AListenerThatStopsAtTheBeginSkipsMetadataAndLoop) {
  test::TFakeObjService service({998, 999}, calls_);
  test::TFakeTransactionEngine engine(&service);
  TReexecTransactions reexec;
  TListener listener(reexec);
  listener.setOn = "begin";
  listener.setTo = raStopDone;

  EXPECT_TRUE(reexec.Execute(nullptr, engine));
  EXPECT_TRUE(engine.calls.empty());
  // Although no transaction ran, the service is still told that the replay is finished and is
  // restarted.
  EXPECT_EQ(calls_, (TCalls{"ReexecFinished", "Stop 1", "Start"}));
  ASSERT_EQ(listener.seen.size(), 2u);
  EXPECT_EQ(listener.seen[1].signal, "end");
}

TEST_F(ReexecTransactionsTest, WithoutPendingTransactionsNothingRuns) {
  test::TFakeObjService service({998}, calls_);
  // The service still lists 998; the flag alone decides that there is nothing to do. No signal is
  // sent, and the result is true.
  service.pending = false;
  test::TFakeTransactionEngine engine(&service);
  TReexecTransactions reexec;
  TListener listener(reexec);
  EXPECT_TRUE(reexec.Execute(nullptr, engine));
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(listener.seen.empty());
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ReexecTransactionsTest, AReplayStillPendingAfterTheRestartStopsTheStart) {
  test::TFakeObjService service({5}, calls_);
  // The replay and the restart run through as usual, but the service reports pending work again,
  // so Execute logs the reason and returns false.
  service.pendingAfterRestart = true;
  test::TFakeTransactionEngine engine(&service);
  TReexecTransactions reexec;
  EXPECT_FALSE(reexec.Execute(nullptr, engine));
  EXPECT_EQ(calls_, (TCalls{"ReexecFinished", "Stop 1", "Start"}));
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"Ошибка: режим переисполнения активен второй раз."_cp}));
}

TEST_F(ReexecTransactionsTest, TheMetadataToReplayOnComesFromTheContainerOrTheStore) {
  // A new store has no metadata of its own to reload.
  {
    test::TFakeObjService service({1}, calls_);
    test::TFakeTransactionEngine engine(&service);
    // BeginModify and Rollback stay; just the ReloadMetadata between them and the replay drops
    // out.
    engine.context.newStore = true;
    TReexecTransactions reexec;
    EXPECT_TRUE(reexec.Execute(nullptr, engine));
    EXPECT_EQ(engine.calls, (TCalls{"BeginModify", "Rollback", "EnterReexecMode", "Reexec 1",
                                    "LeaveReexecMode"}));
  }
  // A given container is loaded and installed without a transaction.
  auto d = std::make_unique<TDeclaration>();
  test::AddStandardTypes(*d);
  d->GUID = "{5E6F7A8B-1111-4222-8333-444455556666}";
  d->VersionNum = 12;
  TCellPtr container(TomDeclarationKeeper::SaveToCellObj(*d));
  // A copy of the bytes taken beforehand, to show at the end that Execute leaves the caller's
  // container unchanged.
  const std::vector<uint8_t> before = CellBytes(container.get());
  test::TFakeObjService service({1}, calls_);
  test::TFakeTransactionEngine engine(&service);
  TReexecTransactions reexec;
  EXPECT_TRUE(reexec.Execute(container.get(), engine));
  EXPECT_EQ(engine.calls,
            (TCalls{"SetMetadata", "EnterReexecMode", "Reexec 1", "LeaveReexecMode"}));
  const TDeclaration* installed = engine.context.GetDeclaration();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->GUID, d->GUID);
  EXPECT_EQ(installed->VersionNum, 12);
  EXPECT_TRUE(installed->isPropCalced);
  EXPECT_TRUE(engine.context.metaByTransaction);
  EXPECT_EQ(CellBytes(container.get()), before);
}

TEST_F(ReexecTransactionsTest, ASecondEntryIntoTheReexecutionModeFailsTheReplay) {
  test::TFakeObjService service({1}, calls_);
  test::TFakeTransactionEngine engine(&service);
  // The engine is already in the mode, so entering it raises. Unlike a raising transaction, this
  // error leaves Execute, and the service is neither finished nor restarted.
  engine.inReexec = true;
  TReexecTransactions reexec;
  EXPECT_EQ(ErrorOf([&] { reexec.Execute(nullptr, engine); }),
            "Попытка повторного входа в режим переисполнения"_cp);
  EXPECT_EQ(reexec.Job(), nullptr);
  EXPECT_TRUE(calls_.empty());
}

// --- The store's metadata object -----------------------------------------------------

// The engine's handle of a data object and a point over its data.
class TFakeDataObject : public TDObjCustom {
 public:
  explicit TFakeDataObject(TCalls& calls) : calls_(calls) {}
  const void* GetHeader() override { return header_; }
  void* GetHeaderW() override { return header_; }
  void OpenObject(int32_t ido) override { calls_.push_back("open " + std::to_string(ido)); }
  void CloseObject() override { calls_.push_back("close"); }
  TCellPtr data;

 private:
  uint8_t header_[32] = {};
  TCalls& calls_;
};

class TFakeServicePoint : public HDSPService {
 public:
  explicit TFakeServicePoint(TFakeDataObject& object) : object_(object) {}
  // Builds a new cell from the given type, data and size; the reset releases the one written
  // before.
  void WriteData(PCell cell, int32_t size) override {
    object_.data.reset(CellCreate(CellGetType(cell), CellGetData(cell), size));
  }
  // Lends the object's cell without giving it away; null until something has been written.
  PCell GetData() const override { return object_.data.get(); }

 private:
  TFakeDataObject& object_;
};

class TServicePointFactory : public test::TCellObjPointFactory {
 public:
  std::unique_ptr<HDSPService> ServicePoint(TDObjCustom& object) override {
    // Counts the points made, which shows how often TMDObj asks for one. The cast by reference
    // raises if the object is of another class.
    ++made;
    return std::make_unique<TFakeServicePoint>(dynamic_cast<TFakeDataObject&>(object));
  }
  int32_t made = 0;
};

TEST_F(ReexecTransactionsTest, TheMetadataObjectHasNoHeaderAndKeepsTheCompressedContainer) {
  TServicePointFactory factory;
  // The installed factory is a local of this test, so it has to be taken out again before the test
  // returns.
  SetEngineFactory(&factory);
  auto handle = std::make_unique<TFakeDataObject>(calls_);
  // Kept because the handle is moved into md; the pointer is good as long as md lives, that is,
  // inside the block below.
  TFakeDataObject* object = handle.get();
  {
    TMDObj md(std::move(handle));
    EXPECT_EQ(ErrorOf([&] { md.GetHeader(); }), "TMDObj.GetHeader - некорректный вызов"_cp);
    EXPECT_EQ(ErrorOf([&] { md.GetHeaderW(); }), "TMDObj.GetHeaderW - некорректный вызов"_cp);
    EXPECT_EQ(ErrorOf([&] { md.GetData(); }), "TMDObj: объект не открыт"_cp);

    md.OpenObject(3);
    EXPECT_TRUE(md.IsOpen());
    // An open object without data gives null from both methods, whereas before the opening GetData
    // raises.
    EXPECT_EQ(md.GetData(), nullptr);
    EXPECT_EQ(md.GetMeta(), nullptr);

    TCellPtr container(CellObjCreate(0));
    TCellPtr compressed(CompressCellObject(container.get(), CELL_NONE));
    md.WriteData(compressed.get(), CellGetDataSize(compressed.get()));
    EXPECT_EQ(CellBytes(md.GetData()), CellBytes(compressed.get()));
    EXPECT_EQ(md.GetData(), object->data.get());
    // The stored cell stays compressed and GetMeta unpacks it into a new cell that the caller must
    // free, hence the TCellPtr.
    TCellPtr meta(md.GetMeta());
    EXPECT_EQ(CellBytes(meta.get()), CellBytes(container.get()));
    EXPECT_EQ(ErrorOf([&] { md.GetHeader(); }), "TMDObj.GetHeader - некорректный вызов"_cp);

    md.CloseObject();
    EXPECT_FALSE(md.IsOpen());
    // Left open on purpose: the end of the block destroys md, which has to close it.
    md.OpenObject(3);
  }
  // The object still open at the end is closed once.
  EXPECT_EQ(calls_, (TCalls{"open 3", "close", "open 3", "close"}));
  // One point for each of the two openings.
  EXPECT_EQ(factory.made, 2);
  SetEngineFactory(nullptr);
}

}  // namespace
}  // namespace zn
