// The transaction engine over the standard store, many threads at once:
//
//   read    BeginRead, the object record and one element of the thread's object, EndRead;
//   modify  BeginModify, one recorded action that sets that element, EndModify(true),
//           which commits through the engine's commit lock into the store's journal.
//
// and, as the yardstick of the read, the same read straight through the object service
// (a read state, the object's access, its block, release), which is what the engine adds
// its session context to.
//
// Each thread works on an object of its own and on its own session context. Modify
// transactions serialise on the store's one write state, so their rates are information.
// Every rate is the transactions of all threads over the wall time of the slowest, after
// a warm-up of each kind.
#include "bench/EngineBench.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Coding.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "store/service/EnterpriseObjectService.h"

namespace zn::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kThreadCounts[] = {1, 4, 8};
constexpr int32_t kMaxThreads = 8;
constexpr int32_t kObjectType = 40;

// Sets element 1 of its object (creating the object first when asked).
class TBenchSetAction : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TBenchSetAction, TCustomTransactionAction)

 public:
  TBenchSetAction() = default;
  TBenchSetAction(uint32_t ido, int32_t value, bool create)
      : ido_(ido), value_(value), create_(create) {}

  static std::string ClassGetCaption() { return "set"; }
  static std::string ClassGetHint() { return "set"; }
  void Assign(const TOMDataAction& source, bool deep) override {
    TCustomTransactionAction::Assign(source, deep);
    const auto& other = CheckedCast<TBenchSetAction>(source);
    ido_ = other.ido_;
    value_ = other.value_;
    create_ = other.create_;
  }
  void SaveToPoint(HDSPPtr& point) const override {
    uint8_t words[8];
    PutU32(words, ido_);
    PutI32(words + 4, value_);
    point.WriteData(1, words, 8);
  }
  void LoadFromPoint(const HDSPPtr& point) override {
    int32_t size = 0;
    const auto* words = static_cast<const uint8_t*>(point.ReadItem(1, 0, size));
    if (words == nullptr || size != 8) RaiseError("set: damaged");
    ido_ = GetU32(words);
    value_ = GetI32(words + 4);
  }

 protected:
  void Execute() override {
    if (create_) PutNewObject(kObjectType, ido_);
    uint8_t word[4];
    PutI32(word, value_);
    HDSPServiceImpl::CreateByIdo(ido_)->WriteRawAt(1, word, 4);
  }

 private:
  uint32_t ido_ = 0;
  int32_t value_ = 0;
  bool create_ = false;
};

uint32_t ObjectOf(int32_t thread) {
  return static_cast<uint32_t>(10 + thread);
}

void Read(TTransactionEngineImpl& engine, uint32_t ido) {
  engine.BeginRead(0, 0);
  try {
    std::unique_ptr<HDSPServiceImpl> object = HDSPServiceImpl::CreateByIdo(ido);
    int32_t size = 0;
    if (object->Record().Ido() != ido || object->ReadRawAt(1, size) == nullptr || size != 4)
      RaiseError("read: the object is not as written");
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
}

void ServiceRead(TCustomObjService& service, uint32_t ido) {
  std::unique_ptr<TState2> state = service.OpenState(true);
  TObjAccess2Ptr access = service.ObjGet(*state, ido);
  if (access->GetObj() == nullptr) RaiseError("read: no object");
  access->Release();
}

void Modify(TTransactionEngineImpl& engine, uint32_t ido, int32_t value) {
  engine.BeginModify(0, false, 0.0);
  try {
    TBenchSetAction action(ido, value, false);
    CurrentSessionContext()->ExecuteAction(action);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

// The rate of threads x count transactions of one kind, after warmUp of them per thread.
double Rate(int32_t threads, int32_t count, int32_t warmUp,
            const std::function<void(int32_t thread, int32_t i)>& transaction) {
  std::atomic<int32_t> ready{0};
  std::atomic<bool> go{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  std::vector<std::thread> workers;
  for (int32_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      try {
        for (int32_t i = 0; i < warmUp; ++i) transaction(t, i);
        ++ready;
        while (!go.load()) std::this_thread::yield();
        for (int32_t i = 0; i < count; ++i) transaction(t, warmUp + i);
      } catch (...) {
        std::lock_guard<std::mutex> guard(failureLock);
        if (!failure) failure = std::current_exception();
        ++ready;
      }
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const auto start = Clock::now();
  go.store(true);
  for (std::thread& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failure) std::rethrow_exception(failure);
  return static_cast<double>(threads) * count / seconds;
}

}  // namespace

void PrintEngineFigures(const std::string& folder, int32_t perThread) {
  TTransactionActionList& registry = StartTransactionActionList();
  registry.Register(TBenchSetAction::StaticClass());

  auto params = std::make_unique<TObjServParams>();
  params->WorkFolder = folder + "/W";
  params->RollbackFolder = folder + "/R";
  auto engine = std::make_unique<TTransactionEngineImpl>(
      std::make_unique<test::TTestDataEngine>(), nullptr, 0,
      std::make_unique<TEnterpriseObjectService>(std::move(params)));
  engine->ZnBStart(false, false, nullptr, false);
  std::vector<double> reads, serviceReads, modifies;
  try {
    engine->BeginModify(0, false, 0.0);
    for (int32_t t = 0; t < kMaxThreads; ++t) {
      TBenchSetAction create(ObjectOf(t), 0, true);
      CurrentSessionContext()->ExecuteAction(create);
    }
    engine->EndModify(true);
    const int32_t warmUp = perThread / 10 > 0 ? perThread / 10 : 1;
    for (int32_t threads : kThreadCounts) {
      reads.push_back(Rate(threads, perThread, warmUp, [&](int32_t t, int32_t) {
        Read(*engine, ObjectOf(t));
      }));
      serviceReads.push_back(Rate(threads, perThread, warmUp, [&](int32_t t, int32_t) {
        ServiceRead(*engine->ObjService(), ObjectOf(t));
      }));
      modifies.push_back(Rate(threads, perThread, warmUp, [&](int32_t t, int32_t i) {
        Modify(*engine, ObjectOf(t), i);
      }));
    }
  } catch (...) {
    engine->ObjService()->Stop(0);
    engine.reset();
    StartTransactionActionList();
    throw;
  }
  engine->ObjService()->Stop(0);
  engine.reset();
  StartTransactionActionList();

  std::printf("engine: %d transactions per thread and kind, each thread on its own context\n",
              perThread);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    std::printf(
        "engine %d thread%s: read %9.0f tx/s, service read %9.0f tx/s, engine / service %.3f;"
        "  modify %6.0f tx/s (information)\n",
        kThreadCounts[i], kThreadCounts[i] == 1 ? " " : "s", reads[i], serviceReads[i],
        reads[i] / serviceReads[i], modifies[i]);
  }
}

}  // namespace zn::bench
