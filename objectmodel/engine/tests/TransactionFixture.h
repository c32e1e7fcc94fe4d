// The fixture of the transaction engine's tests: an engine over a journaling service on
// the memory store, started, with the test action registered as class 1 and the engine's
// factory installed; the recording logging library is bound, so the tests read back what
// reached the log. The thread has no session context before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"

namespace zn::test {

class TransactionTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/engine-tests.log", "");
    TTransactionActionList& registry = StartTransactionActionList();
    registry.Register(TTestAction::StaticClass());
    engine_ = MakeEngine(nullptr, service_, watchFlags_, MakeDataEngine(), ServiceParams());
    engine_->ZnBStart(false, false, nullptr, false);
  }
  void TearDown() override {
    EXPECT_EQ(CurrentSessionContext(), nullptr);
    SetCurrentSessionContext(nullptr);
    TTestAction::OnExecute = nullptr;
    engine_->ObjService()->Stop(0);
    engine_.reset();
    StartTransactionActionList();
    SysLogTest::TearDown();
  }

  // A started-to-be engine over a new journaling service on the memory store, with the
  // data engine given (nil: a TTestDataEngine) and the store's parameters (nil: the
  // small ones of MemoryParams).
  static std::unique_ptr<TTransactionEngineImpl> MakeEngine(
      std::unique_ptr<TTransactionEngineParams> params, TJournalingService*& service,
      uint8_t watchFlags = 0, std::unique_ptr<TDataEngineImpl> dataEngine = nullptr,
      std::unique_ptr<TObjServParams> serviceParams = nullptr) {
    auto owned = std::make_unique<TJournalingService>(serviceParams != nullptr
                                                          ? std::move(serviceParams)
                                                          : MemoryParams());
    service = owned.get();
    if (!dataEngine) dataEngine = std::make_unique<TTestDataEngine>();
    return std::make_unique<TTransactionEngineImpl>(std::move(dataEngine), std::move(params),
                                                    watchFlags, std::move(owned));
  }
  // The data engine of the fixture's engine; nil: a TTestDataEngine.
  virtual std::unique_ptr<TDataEngineImpl> MakeDataEngine() { return nullptr; }
  // The parameters of the fixture's memory store; nil: MemoryParams.
  virtual std::unique_ptr<TObjServParams> ServiceParams() { return nullptr; }

  TTransactionEngineImpl& Engine() { return *engine_; }
  TSessionContextImpl& Context() { return ThreadContextImpl(); }

  // The lines written to a channel, as UTF-8 for readable failures.
  std::vector<std::string> LogLines(std::string_view channel) {
    std::vector<std::string> lines;
    for (const std::string& line : rec_.Lines(channel)) lines.push_back(Cp1251ToUtf8(line));
    return lines;
  }
  bool Logged(std::string_view channel, std::string_view utf8Line) {
    for (const std::string& line : LogLines(channel))
      if (line == utf8Line) return true;
    return false;
  }

  // The body in a modify transaction, committed when it recorded anything.
  void Modify(const std::function<void()>& body) {
    Engine().BeginModify(0, false, 0.0);
    try {
      body();
    } catch (...) {
      Engine().EndModify(false);
      throw;
    }
    Engine().EndModify(true);
  }
  // The body in a read transaction.
  void Read(const std::function<void()>& body) {
    Engine().BeginRead(0, 0);
    try {
      body();
    } catch (...) {
      Engine().EndRead();
      throw;
    }
    Engine().EndRead();
  }

  // A committed transaction that creates the object with its first value.
  void CreateObject(uint32_t ido, int32_t value) {
    Engine().BeginModify(0, false, 0.0);
    auto action = std::make_unique<TTestAction>("create", ido, value);
    action->Create = true;
    Context().ExecuteAction(*action);
    Engine().EndModify(true);
  }
  // The values of the object as a read transaction sees them.
  std::vector<int32_t> ValuesOf(uint32_t ido) {
    Engine().BeginRead(0, 0);
    std::vector<int32_t> values = ObjectValues(*HDSPServiceImpl::CreateByIdo(ido));
    Engine().EndRead();
    return values;
  }

  TJournalingService* service_ = nullptr;  // the engine's
  uint8_t watchFlags_ = 0;                  // the metadata watch flags of the engine
  std::unique_ptr<TTransactionEngineImpl> engine_;
};

}  // namespace zn::test
