// Waits and retries: a full ring of SIDs makes a new write state wait and time out, the
// service retries state opening and object access while the engine is busy, and gives up
// with the attempts it made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "foundation/Errors.h"
#include "store/service/ControlAccess.h"
#include "store/tests/ServiceTestSupport.h"

namespace zn {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class ServiceWaitsTest : public test::ServiceTest {
 protected:
  // One reader on the first SID, then write states until the ring of five is full.
  std::unique_ptr<TReadState2> FillRing(TEnterpriseObjectService& service) {
    std::unique_ptr<TReadState2> reader = service.CreateReadState();
    for (uint32_t i = 1; i <= 4; ++i) CommitTexts({{i, "x"}});
    EXPECT_EQ(Control().StateTable().Snapshot().SidsInUse, 5);
    return reader;
  }
};

TEST_F(ServiceWaitsTest, AFullRingTimesOutANewWriter) {
  TEnterpriseObjectService& service = StartService([](TObjServParams& p) {
    p.SessionCount = 5;
    p.WaitOpenSession = 300;
  });
  std::unique_ptr<TReadState2> reader = FillRing(service);
  const auto start = steady_clock::now();
  const test::TServiceFailure timeout =
      test::ServiceFailureOf([&] { service.CreateWriteState(); });
  const auto waited = steady_clock::now() - start;
  EXPECT_EQ(timeout.code, 9);
  EXPECT_EQ(timeout.message, "Открытие сессии записи - таймаут!"_cp);
  EXPECT_TRUE(timeout.hidden);
  EXPECT_FALSE(timeout.critical);
  EXPECT_GE(waited, milliseconds(280));
  EXPECT_LT(waited, milliseconds(3000));
  EXPECT_TRUE(LoggedPart("ControlAccess", "Таблица состояний полна! всего=5 состояний."));
  EXPECT_TRUE(LoggedPart("ControlAccess", "Не дождались состояния записи!"));
  // The failed writer gave the writer lock back.
  reader.reset();
  std::unique_ptr<TWriteState2> next = service.CreateWriteState();
  EXPECT_EQ(next->GetDBVersion(), 5);
}

TEST_F(ServiceWaitsTest, OpenStateRetriesABusyRing) {
  TEnterpriseObjectService& service = StartService([](TObjServParams& p) {
    p.SessionCount = 5;
    p.WaitOpenSession = 100;
    p.StateTryCount = 3;
  });
  std::unique_ptr<TReadState2> reader = FillRing(service);
  EXPECT_EQ(test::ErrorOf([&] { service.OpenState(false); }),
            "Сервер был занят. Попробуйте выполнить действие позднее. (Выполнено 3 попыток исполнить действие)"_cp);
  EXPECT_EQ(Lines("EnterpriseObjectService"),
            (std::vector<std::string>{"Не удалось открыть состояние. Ждем 200 ms",
                                      "Не удалось открыть состояние. Ждем 400 ms",
                                      "Не удалось открыть состояние. Ждем 600 ms"}));
  // A reader never waits for the ring.
  EXPECT_NE(service.OpenState(true), nullptr);
}

TEST_F(ServiceWaitsTest, ClosingTheOldestReaderLetsAWaitingWriterIn) {
  TEnterpriseObjectService& service = StartService([](TObjServParams& p) {
    p.SessionCount = 5;
    p.WaitOpenSession = 20000;
  });
  std::unique_ptr<TReadState2> reader = FillRing(service);
  std::atomic<bool> opened{false};
  std::thread writer([&] {
    std::unique_ptr<TState2> state = service.OpenState(false);
    opened = state != nullptr;
  });
  ASSERT_TRUE(test::Eventually(
      [&] { return LoggedPart("ControlAccess", "Таблица состояний полна!"); }));
  EXPECT_FALSE(opened);
  reader.reset();
  writer.join();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(Logged("ControlAccess", "Ожидание завершено"));
  EXPECT_TRUE(Logged("ControlAccess", "После ожидания выдан SID=1"));
}

TEST_F(ServiceWaitsTest, OpenStateWithoutAttemptsIsBusyAtOnce) {
  TEnterpriseObjectService& service =
      StartService([](TObjServParams& p) { p.StateTryCount = 0; });
  EXPECT_EQ(test::ErrorOf([&] { service.OpenState(true); }),
            "Сервер был занят. Попробуйте выполнить действие позднее. (Выполнено 0 попыток исполнить действие)"_cp);
}

// A state whose accesses fail with a non-critical service error.
class TBusyState : public TReadState2 {
 public:
  explicit TBusyState(TCustomObjService& service) : TReadState2(service) {}
  uint32_t GetLastListId() override { return 0; }
  uint32_t GetLastObjId() override { return 0; }
  int32_t GetDBVersion() override { return 0; }
  TObjAccess2Ptr GetObj(uint32_t) override {
    ++calls;
    RaiseServiceError("занято"_cp, 70);
  }
  bool ObjExists(uint32_t) override { return false; }
  int32_t calls = 0;
};

TEST_F(ServiceWaitsTest, ObjGetRetriesANonCriticalErrorWithGrowingPauses) {
  TEnterpriseObjectService& service = StartService([](TObjServParams& p) {
    p.CellTryCount = 3;
    p.CellTryPause = 10;
  });
  TBusyState busy(service);
  EXPECT_EQ(test::ErrorOf([&] { service.ObjGet(busy, 1); }),
            "ObjGet. не удалось получить объект из сервиса, исполнено 3 попыток"_cp);
  EXPECT_EQ(busy.calls, 3);
  EXPECT_EQ(Lines("EnterpriseObjectService"),
            (std::vector<std::string>{"Некритичная ошибка сервиса:занято", "ObjGet. Sleep 10 ms",
                                      "Некритичная ошибка сервиса:занято", "ObjGet. Sleep 20 ms",
                                      "Некритичная ошибка сервиса:занято"}));
  // One attempt: the error at once, without a pause.
  service.Params().CellTryCount = 1;
  TBusyState once(service);
  EXPECT_EQ(test::ErrorOf([&] { service.ObjGet(once, 1); }),
            "ObjGet. не удалось получить объект из сервиса, исполнено 1 попыток"_cp);
  EXPECT_EQ(once.calls, 1);
}

TEST_F(ServiceWaitsTest, ACriticalErrorIsNotRetried) {
  TEnterpriseObjectService& service = StartService();
  class TBrokenState : public TBusyState {
   public:
    using TBusyState::TBusyState;
    TObjAccess2Ptr GetObj(uint32_t) override {
      ++calls;
      RaiseServiceError("сломано"_cp, 92);
    }
  } broken(service);
  EXPECT_EQ(test::ServiceFailureOf([&] { service.ObjGet(broken, 1); }).code, 92);
  EXPECT_EQ(broken.calls, 1);
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

// Temporary states on the oldest SID hold the collector back only while the ring has room;
// then it waits for them and closes those that are not locked.
TEST_F(ServiceWaitsTest, TheCollectorClosesUnlockedTemporaryStatesOfANearlyFullRing) {
  TEnterpriseObjectService& service = StartService([](TObjServParams& p) {
    p.SessionCount = 5;
    p.WaitCloseTempStates = 100;
  });
  std::unique_ptr<TTempState2> temp = service.CreateTempState();
  std::unique_ptr<TTempState2> locked = service.CreateTempState();
  locked->Lock();
  CommitTexts({{1, "1"}});
  CommitTexts({{1, "2"}});
  EXPECT_TRUE(temp->IsActive());
  EXPECT_EQ(Control().StateTable().Snapshot().SidsInUse, 3);
  // Four SIDs in use: the collector waits, closes the unlocked one and stops at the other.
  CommitTexts({{1, "3"}});
  EXPECT_FALSE(temp->IsActive());
  EXPECT_TRUE(locked->IsActive());
  EXPECT_EQ(Control().StateTable().Snapshot().SidsInUse, 4);
  EXPECT_EQ(Read(*locked, 1), "<nil>");  // it sees the data of its opening

  // Unlocked and freed, the last one lets the collector fold everything.
  locked->Unlock();
  locked.reset();
  auto snapshot = Control().StateTable().Snapshot();
  EXPECT_EQ(snapshot.SidsInUse, 1);
  EXPECT_EQ(snapshot.Oldest, snapshot.Current);
  temp.reset();
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  EXPECT_EQ(Read(*reader, 1), "3");
}

}  // namespace
}  // namespace zn
