// Helpers of the object service's tests: a fixture with the store's start-up and the
// recording logging library bound, an enterprise service over the memory store with
// small tables, and blocks that carry a text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Routes.h"
#include "foundation/ServiceErrors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "store/Store.h"
#include "store/service/EnterpriseObjectService.h"
#include "store/standard/WriteManager.h"

namespace zn::test {

// A data object's block: a 32-byte record (word 0 the identifier, word 2 the version
// stamp) and a text at the root.
inline PCell MakeBlock(uint32_t id, std::string_view text) {
  PCell block = CellObjCreate(32);
  PutU32(CellObjGetProps(block), id);
  CellObjSetCell(block, EmptyRoute, StrToCell(text));
  return block;
}

inline std::string TextOf(PCell block) {
  return block != nullptr ? CellToStr(CellObjFind(block, EmptyRoute)) : std::string("<nil>");
}

inline uint32_t IdOf(PCell block) {
  return block != nullptr ? GetU32(CellObjGetProps(block)) : 0;
}

inline int32_t StampOf(PCell block) {
  return block != nullptr ? GetI32(CellObjGetProps(block) + 8) : 0;
}

// The service error that f raises (code -1 when it raises none).
struct TServiceFailure {
  int32_t code = -1;
  std::string message;
  bool hidden = false;
  bool critical = false;
};

inline TServiceFailure ServiceFailureOf(const std::function<void()>& f) {
  TServiceFailure failure;
  try {
    f();
  } catch (const EZnService& e) {
    failure.code = e.ServiceCode();
    failure.message = e.Message();
    failure.hidden = e.Hidden;
    failure.critical = e.IsCritical();
  }
  return failure;
}

// Small tables: a service that shows its limits quickly.
inline void SmallService(TObjServParams& p) {
  p.InMemory = true;
  p.CacheSize = 1 << 20;
  p.StaticObjMaxSize = 32768;
  p.CellTableSize = 1000;
  p.SessionCount = 10;
  p.WaitGetObject = 10;
  p.WaitOpenSession = 300;
  p.WaitCloseTempStates = 100;
  p.CellTryCount = 3;
  p.CellTryPause = 10;
  p.StateTryCount = 3;
}

// Commits the texts of the objects in one write state of the service; answers its DB
// version.
inline int32_t CommitTextsIn(TCustomObjService& service,
                             const std::vector<std::pair<uint32_t, std::string>>& objects) {
  std::unique_ptr<TWriteState2> state = service.CreateWriteState();
  for (const auto& [id, text] : objects) {
    TCellPtr block(MakeBlock(id, text));
    state->ReserveObjIds(id);
    state->ObjPut(id, block.get());
  }
  const int32_t version = state->GetDBVersion();
  state->Commit();
  return version;
}

// The text of an object in a state ("<nil>" without one).
inline std::string ReadText(TState2& state, uint32_t id) {
  TObjAccess2Ptr access = state.GetObj(id);
  std::string text = TextOf(access->GetObj());
  access->Release();
  return text;
}

class ServiceTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/store-tests.log", "");
    InitializeStore();
  }
  void TearDown() override {
    if (service_ && service_->HasControl()) {
      service_->Stop(0);
    }
    service_.reset();
    FinalizeStore();
    SysLogTest::TearDown();
  }

  TEnterpriseObjectService& StartService(
      const std::function<void(TObjServParams&)>& tweak = nullptr) {
    auto params = std::make_unique<TObjServParams>();
    SmallService(*params);
    if (tweak) tweak(*params);
    service_ = std::make_unique<TEnterpriseObjectService>(std::move(params));
    service_->Start();
    return *service_;
  }

  TEnterpriseObjectService& Service() { return *service_; }
  TServiceControl& Control() { return service_->Control(); }

  int32_t CommitTexts(const std::vector<std::pair<uint32_t, std::string>>& objects) {
    return CommitTextsIn(*service_, objects);
  }

  std::string Read(TState2& state, uint32_t id) { return ReadText(state, id); }

  // Waits until the writer has emptied its queue and written the last cell it took.
  bool WriterDrained() {
    auto& writer = static_cast<TWriteManager&>(Control().Writer());
    return Eventually([&] {
      if (writer.IsDraining()) return false;
      auto snapshot = Control().StateTable().Snapshot();
      return snapshot.QueueHead == 0 && snapshot.QueueTail == 0;
    });
  }

  // The lines of a channel, as UTF-8 for readable failures.
  std::vector<std::string> Lines(std::string_view channel) {
    std::vector<std::string> lines;
    for (const std::string& line : rec_.Lines(channel)) lines.push_back(Cp1251ToUtf8(line));
    return lines;
  }
  bool Logged(std::string_view channel, std::string_view utf8Line) {
    for (const std::string& line : Lines(channel))
      if (line == utf8Line) return true;
    return false;
  }
  bool LoggedPart(std::string_view channel, std::string_view utf8Part) {
    for (const std::string& line : Lines(channel))
      if (line.find(utf8Part) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<TEnterpriseObjectService> service_;
};

}  // namespace zn::test
