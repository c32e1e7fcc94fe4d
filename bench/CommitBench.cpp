// zn_commit_bench [folder] [R]: what the commit's look for pending cells costs on an object
// of 1,000 and of 10,000 values, over the standard store through the transaction engine.
//
// In a fresh sub-folder of the folder (default "zn-commit-bench" in the working folder;
// removed afterwards), an object of each size is committed with that many values. Then,
// R times (default 2000) in one modify transaction: a handle of the session's pending
// table is given for value 1, the value is written pending and then given its value, as
// a modification does, and CheckNoPendingCells runs over the table. It is timed twice:
//
//   places   the table as the engine fills it: the place written pending is looked at;
//   whole    the object noted for a walk of its whole block, which is what every commit
//            that wrote a pending cell did before the places were noted (and what a
//            commit still does after a tree was copied into the object).
//
// It prints the median of five rounds in microseconds per check and the ratio of the two
// sizes for each (the goal for places: the same cost at both sizes).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "foundation/Errors.h"
#include "foundation/Foundation.h"
#include "foundation/LongJobMan.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "store/Store.h"
#include "store/service/EnterpriseObjectService.h"

namespace zn::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int32_t kObjectType = 40;
constexpr int32_t kSizes[] = {1000, 10000};

[[noreturn]] void Fail(const std::string& text) { FailProgram("zn_commit_bench", text); }

// Makes the object with `count` raw values at positions 1..count.
class TFillAction : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TFillAction, TCustomTransactionAction)

 public:
  TFillAction() = default;
  TFillAction(uint32_t ido, int32_t count) : ido_(ido), count_(count) {}

  static std::string ClassGetCaption() { return "fill"; }
  static std::string ClassGetHint() { return "fill"; }
  void Assign(const TOMDataAction& source, bool deep) override {
    TCustomTransactionAction::Assign(source, deep);
    const auto& other = CheckedCast<TFillAction>(source);
    ido_ = other.ido_;
    count_ = other.count_;
  }
  void SaveToPoint(HDSPPtr& point) const override {
    uint8_t words[8];
    PutU32(words, ido_);
    PutI32(words + 4, count_);
    point.WriteData(1, words, 8);
  }
  void LoadFromPoint(const HDSPPtr& point) override {
    int32_t size = 0;
    const auto* words = static_cast<const uint8_t*>(point.ReadItem(1, 0, size));
    if (words == nullptr || size != 8) RaiseError("fill: damaged");
    ido_ = GetU32(words);
    count_ = GetI32(words + 4);
  }

 protected:
  void Execute() override {
    PutNewObject(kObjectType, ido_);
    std::unique_ptr<HDSPServiceImpl> object = HDSPServiceImpl::CreateByIdo(ido_);
    for (int32_t i = 1; i <= count_; ++i) {
      uint8_t word[4];
      PutI32(word, i);
      object->WriteRawStateAt(i, word, 4, vsFilled);
    }
  }

 private:
  uint32_t ido_ = 0;
  int32_t count_ = 0;
};

// Microseconds per check of the object, its value 1 written pending and then given its
// value before each; whole notes the object for the walk of its whole block.
double CheckTime(uint32_t ido, int32_t repeats, bool whole) {
  TSessionContextImpl& context = ThreadContextImpl();
  TPendingModifiers& table = context.PendingModifiers();
  TSingleModifier modifier;
  std::unique_ptr<HDSPServiceImpl> object = HDSPServiceImpl::CreateByIdo(ido);
  Clock::duration spent{};
  for (int32_t i = 0; i < repeats; ++i) {
    const uint32_t handle = table.Attach(modifier, 0);
    uint8_t word[4];
    PutI32(word, static_cast<int32_t>(handle));
    object->WriteRawStateAt(1, word, 4, vsPending);
    if (whole)
      table.NoteObject(ido);
    else
      table.NotePlace(ido, object->Route(), 1, 0);
    PutI32(word, i);
    object->WriteRawStateAt(1, word, 4, vsFilled);
    table.Forget(modifier);
    const auto start = Clock::now();
    CheckNoPendingCells(table);
    spent += Clock::now() - start;
    table.ForgetObjects();
  }
  return std::chrono::duration<double, std::micro>(spent).count() / repeats;
}

}  // namespace
}  // namespace zn::bench

int main(int argc, char** argv) {
  using namespace zn;
  using namespace zn::bench;
  const std::string base = argc > 1 ? argv[1] : "zn-commit-bench";
  const int32_t repeats = argc > 2 ? std::atoi(argv[2]) : 2000;
  if (repeats < 1) Fail("R must be a positive number of checks");
  std::error_code error;
  std::filesystem::create_directories(base, error);
  const std::string folder = base + "/run-" + std::to_string(::getpid());
  std::filesystem::remove_all(folder, error);
  if (!std::filesystem::create_directories(folder, error)) Fail("cannot create " + folder);
  std::vector<double> places[2], whole[2];
  try {
    SetLongJobManagerFolderForTests(folder);
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
    InitializeFunctionals();
    TTransactionActionList& registry = StartTransactionActionList();
    registry.Register(TFillAction::StaticClass());
    auto params = std::make_unique<TObjServParams>();
    params->WorkFolder = FromOsPath(folder) + "/W";
    params->RollbackFolder = FromOsPath(folder) + "/R";
    auto engine = std::make_unique<TTransactionEngineImpl>(
        std::make_unique<test::TTestDataEngine>(), nullptr, 0,
        std::make_unique<TEnterpriseObjectService>(std::move(params)));
    engine->ZnBStart(false, false, nullptr, false);
    engine->BeginModify(0, false, 0.0);
    for (std::size_t s = 0; s < std::size(kSizes); ++s) {
      TFillAction fill(static_cast<uint32_t>(10 + s), kSizes[s]);
      CurrentSessionContext()->ExecuteAction(fill);
    }
    engine->EndModify(true);
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t s = 0; s < std::size(kSizes); ++s) {
        const auto ido = static_cast<uint32_t>(10 + s);
        engine->BeginModify(0, false, 0.0);
        places[s].push_back(CheckTime(ido, repeats, false));
        whole[s].push_back(CheckTime(ido, repeats, true));
        engine->EndModify(false);
      }
    }
    engine->ObjService()->Stop(0);
    engine.reset();
    StartTransactionActionList();
    FinalizeFunctionals();
    FinalizeEngine();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  std::filesystem::remove_all(folder, error);
  std::printf("the commit's check for pending cells, %d checks per round, median of %d rounds\n",
              repeats, kRounds);
  const double p0 = Median(places[0]), p1 = Median(places[1]);
  const double w0 = Median(whole[0]), w1 = Median(whole[1]);
  std::printf("places: %8.2f us at %d values, %8.2f us at %d values, ratio %.2f (goal: about 1)\n",
              p0, kSizes[0], p1, kSizes[1], p1 / p0);
  std::printf("whole:  %8.2f us at %d values, %8.2f us at %d values, ratio %.2f (the walk)\n",
              w0, kSizes[0], w1, kSizes[1], w1 / w0);
  return 0;
}
