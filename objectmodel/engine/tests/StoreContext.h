// The tests of data objects and data lists run inside a small session context over the
// enterprise object service on the memory store: the context holds one state at a time
// (a write state or a read state) and the session's list manager, and is the thread's
// context while the fixture lives. The recording logging library is bound, so the tests
// read back what reached the log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ServiceErrors.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/engine/tests/ContextBase.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/storage/DataListAccess.h"
#include "store/service/EnterpriseObjectService.h"

namespace zn::test {

class TStoreContext : public TTestContextBase {
 public:
  explicit TStoreContext(TCustomObjService& service) : service_(service) {}

  // A new top-level write or read state; the one held before must be gone.
  TCustomWriteState2& OpenWrite() {
    state_ = service_.CreateWriteState();
    return static_cast<TCustomWriteState2&>(*state_);
  }
  TState2& OpenRead() {
    state_ = service_.CreateReadState();
    return *state_;
  }
  // Commits the write state and lets it go.
  void Commit() {
    dynamic_cast<TCustomWriteState2&>(*state_).Commit();
    state_.reset();
  }
  void CloseState() { state_.reset(); }
  TState2& State() const { return *state_; }

  TCustomObjService& ObjService() const override { return service_; }
  TState2* GetState() const override { return state_.get(); }
  TDataListMan& DataListMan() const override { return manager_; }

 private:
  TCustomObjService& service_;
  std::unique_ptr<TState2> state_;
  mutable TDataListMan manager_;
};

// A started service, the context over it as the thread's context, and the open access
// counters checked to be back where they were.
class StoreContextTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/engine-tests.log", "");
    service_ = std::make_unique<TEnterpriseObjectService>(MemoryParams());
    service_->Start();
    context_ = std::make_unique<TStoreContext>(*service_);
    SetCurrentSessionContext(context_.get());
  }
  void TearDown() override {
    SetCurrentSessionContext(nullptr);
    context_.reset();
    service_->Stop(0);
    service_.reset();
    EXPECT_EQ(gOpenObjectAccessCount.load(), objects_);
    EXPECT_EQ(gOpenListAccessCount.load(), lists_);
    SysLogTest::TearDown();
  }

  TStoreContext& Context() { return *context_; }

  // The lines written to a channel, as UTF-8 for readable failures.
  std::vector<std::string> LogLines(std::string_view channel) {
    std::vector<std::string> lines;
    for (const std::string& line : rec_.Lines(channel)) lines.push_back(Cp1251ToUtf8(line));
    return lines;
  }

  std::unique_ptr<TEnterpriseObjectService> service_;
  std::unique_ptr<TStoreContext> context_;
  int32_t objects_ = gOpenObjectAccessCount.load();
  int32_t lists_ = gOpenListAccessCount.load();
};

// The code of the service error that f raises; -1 for none.
inline int32_t ServiceCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZnService& e) {
    return e.ServiceCode();
  }
  return -1;
}

}  // namespace zn::test
