// The cost of keeping a total current: one class with N number attributes and a total
// (TInFunc_NumTotalize) fed by one main socket from each, all of the total's precision,
// the cached properties computed by the meta constructor, the transaction engine over a
// store in memory. For N = 1,000 and 10,000 it times, each as the median of M modify
// transactions (default 50):
//
//   full   one recalculation of the total, which reads every source (mode 1);
//   delta  one change of one source, which the total applies as new minus old (mode 0);
//
// and prints both, the ratio full / delta and that ratio per source (divided by N). A
// delta costs the same whatever N, so the per-source ratio stays put from N = 1,000 to
// 10,000 (the goal: at 10,000 at least half of it at 1,000); a delta that reread the
// sources would make it fall tenfold.
//
// A step is timed by the CPU time of the thread that runs it, so that the other work of a
// shared machine (the thread being put aside) does not count; the medians of the wall
// clock are printed beside. The deltas are timed in a run of their own, after the full
// recalculations: a delta timed right after a full recalculation pays for the caches that
// the recalculation (N sources read) filled with other things, which grows with N without
// being the delta's work. That figure is printed too, on a line of its own. A delta costs
// little beside its transaction's commit, so the run of deltas is ten times as long (10 M
// transactions), which steadies its median.
//
// Every step runs as a recorded action (a recalculation, a set of a source), so each
// transaction is stored and the next starts from the values the last one left; the
// closing check reads the total and the sum of the sources in a read transaction.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFunctionals.h"
#include "bench/BenchSupport.h"
#include "foundation/Foundation.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "store/Store.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zn;

[[noreturn]] void Fail(const std::string& text) { zn::bench::FailProgram("totalize bench", text); }

using zn::bench::Median;

double ThreadSeconds() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) Fail("the thread's CPU time cannot be read");
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The time of one timed step: the thread's CPU time and the wall clock.
struct TStepTime {
  double thread = 0;
  double wall = 0;
};

long double NumberOf(const TCustomVal* value) {
  const TAtomValue* atom = GetAtomOfOrNil(value);
  return atom != nullptr && !atom->IsNull() ? atom->GetAsFloat() : 0;
}

class TotalSide {
 public:
  explicit TotalSide(int32_t sources)
      : total_(CreateInDecl<TInFunc_NumTotalize>()),
        functionals_({total_.get()}, [this](int32_t) { return total_->CreateFunc(); }) {
    SetFuncManager(&functionals_);
    engine_ = std::make_unique<TTransactionEngineImpl>(
        std::make_unique<bench::TBenchDataEngine>(), nullptr, 0,
        std::make_unique<test::TJournalingService>(test::MemoryParams()));
    engine_->ZnBStart(false, false, nullptr, false);
    engine_->SetMetadataFromDeclaration(MakeDeclaration(sources), false);
    engine_->BeginModify(0, false, 0.0);
    TActionCreateNewObject create;
    create.SetTypeId(type_->IDT);
    CurrentSessionContext()->ExecuteAction(create);
    ido_ = create.Ido();
    engine_->EndModify(true);
    // Every source 1, one transaction.
    Modify([&] {
      for (TAttr* source : sources_) Set(*source, 1);
    });
  }
  ~TotalSide() {
    engine_->ObjService()->Stop(0);
    engine_.reset();
    SetFuncManager(nullptr);
  }

  // One modify transaction timing one full recalculation of the total, or one change
  // of a source to the value.
  TStepTime Recalculate() {
    return Modify([&] {
      TActionRecalc action;
      action.SetPath(PathTo(*totalAttr_));
      CurrentSessionContext()->ExecuteAction(action);
    });
  }
  TStepTime Change(long double value) {
    return Modify([&] { Set(*sources_[sources_.size() / 2], value); });
  }
  // The total and the sum of its sources, as a read transaction sees them.
  std::pair<long double, long double> Check() {
    engine_->BeginRead(0, 0);
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido_);
    long double sum = 0;
    for (TAttr* source : sources_) sum += NumberOf(object->GetAttrVal(source->IDA, 0).get());
    const long double total = NumberOf(object->GetAttrVal(totalAttr_->IDA, 0).get());
    engine_->EndRead();
    return {total, sum};
  }

 private:
  // Runs the step in a modify transaction on the object as current, after the total
  // was calculated (untimed, only while it was never calculated); answers the step's
  // time.
  template <typename F>
  TStepTime Modify(F&& step) {
    TStepTime time;
    engine_->BeginModify(0, false, 0.0);
    try {
      TDataEngineImpl& data = engine_->DataEngine();
      data.SetCurrentObject(TStructValImpl::CreateByIdo(ido_));
      TStructValImpl& object = *ThreadContextImpl().GetCurrentObject();
      if (object.GetState(totalAttr_->IDA, 0) != 1) data.Recalc(object, *totalAttr_, 0);
      if (object.GetState(totalAttr_->IDA, 0) != 1) Fail("the total is not calculated");
      const auto start = Clock::now();
      const double threadStart = ThreadSeconds();
      step();
      time.thread = ThreadSeconds() - threadStart;
      time.wall = std::chrono::duration<double>(Clock::now() - start).count();
    } catch (...) {
      engine_->EndModify(false);
      throw;
    }
    engine_->EndModify(true);
    return time;
  }
  static std::unique_ptr<TAtomPath> PathTo(const TAttr& attr) {
    return TAtomPath::CreateSteps({static_cast<uint16_t>(attr.IDA)}, {});
  }
  // Sets the attribute of the current object through a recorded action.
  static void Set(const TAttr& attr, long double value) {
    TActionSetAtomValue action;
    action.SetPath(PathTo(attr));
    std::unique_ptr<TAtomValue> atom = TAtomFloat::CreateValue(value);
    action.SetData(atom->GetData(), atom->GetDataSize());
    CurrentSessionContext()->ExecuteAction(action);
  }

  std::unique_ptr<TDeclaration> MakeDeclaration(int32_t count) {
    auto decl = std::make_unique<TDeclaration>();
    TType* number = bench::AddStandardTypes(*decl);
    type_ = bench::AddClass(*decl, "Totals");
    for (const char* name : {"type", "deleted", "self"}) bench::AddNumber(*type_, number, name);
    totalAttr_ = bench::AddNumber(*type_, number, "total");
    totalAttr_->Exactness = 2;
    totalAttr_->SetCalcFunc(total_->CreateFunc());
    for (int32_t i = 1; i <= count; ++i) {
      TAttr* source = bench::AddNumber(*type_, number, "s" + std::to_string(i));
      source->Exactness = 2;
      bench::Feed(*source, *totalAttr_);
      sources_.push_back(source);
    }
    TAttr* attr = nullptr;
    while (type_->NextAttr(attr)) attr->OrderSockets();
    // The cached properties (the sockets' precision flags among them) as the meta
    // constructor computes them.
    decl->MetaConstructorVersion = 16;
    decl->isPropCalced = true;
    TMetaConstructor constructor(std::make_unique<TMetaConstructorParams>(true, false));
    constructor.SetMetaRef(TMetaObjectRef::CreateNew(decl.get(), true, false));
    decl->isPropCalced = false;
    constructor.CalcCachedProps(true);
    TSocket* socket = nullptr;
    while (totalAttr_->NextSocket(socket, 0))
      if (socket->isIn() && socket->isCalcAgain) Fail("a source of the total's precision recalculates");
    return decl;
  }

  std::unique_ptr<TInFuncDeclImpl> total_;
  bench::TBenchFuncManager functionals_;
  std::unique_ptr<TTransactionEngineImpl> engine_;
  TType* type_ = nullptr;
  TAttr* totalAttr_ = nullptr;
  std::vector<TAttr*> sources_;
  uint32_t ido_ = 0;
};

TStepTime Medians(const std::vector<TStepTime>& times) {
  std::vector<double> thread;
  std::vector<double> wall;
  for (const TStepTime& time : times) {
    thread.push_back(time.thread);
    wall.push_back(time.wall);
  }
  return {Median(thread), Median(wall)};
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t runs = argc > 1 ? std::atoi(argv[1]) : 50;
  if (runs < 1 || runs > 100000) Fail("M must be a number of transactions from 1 to 100000");
  const int32_t sizes[2] = {1000, 10000};
  // Medians: [N] of the thread's CPU time, of the wall clock, and of the deltas timed
  // right after a full recalculation.
  TStepTime full[2];
  TStepTime delta[2];
  TStepTime deltaAfterFull[2];
  try {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
    InitializeFunctionals();
    for (int i = 0; i < 2; ++i) {
      TotalSide side(sizes[i]);
      std::vector<TStepTime> fullTimes;
      std::vector<TStepTime> deltaTimes;
      std::vector<TStepTime> afterFullTimes;
      side.Recalculate();  // untimed
      side.Change(0);
      long double value = 2;
      for (int32_t run = 0; run < runs; ++run) {
        fullTimes.push_back(side.Recalculate());
        afterFullTimes.push_back(side.Change(value++));
      }
      for (int32_t run = 0; run < 10 * runs; ++run) deltaTimes.push_back(side.Change(value++));
      const auto [total, sum] = side.Check();
      if (total != sum)
        Fail("the total " + std::to_string(static_cast<double>(total)) + " is not the sum " +
             std::to_string(static_cast<double>(sum)));
      full[i] = Medians(fullTimes);
      delta[i] = Medians(deltaTimes);
      deltaAfterFull[i] = Medians(afterFullTimes);
    }
    FinalizeFunctionals();
    FinalizeEngine();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  std::printf("medians of %d modify transactions (the deltas: %d), store in memory; the "
              "thread's CPU time (wall clock in brackets)\n",
              runs, 10 * runs);
  double perSource[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const double ratio = full[i].thread / delta[i].thread;
    perSource[i] = ratio / sizes[i];
    std::printf("N = %5d  full %9.3f ms (%9.3f), delta %7.3f ms (%7.3f), full / delta %8.1f, "
                "per source %.4f\n",
                sizes[i], full[i].thread * 1000, full[i].wall * 1000, delta[i].thread * 1000,
                delta[i].wall * 1000, ratio, perSource[i]);
  }
  for (int i = 0; i < 2; ++i)
    std::printf("N = %5d  a delta right after a full recalculation %7.3f ms (%7.3f)\n", sizes[i],
                deltaAfterFull[i].thread * 1000, deltaAfterFull[i].wall * 1000);
  const double kept = perSource[1] / perSource[0];
  std::printf("per-source ratio at 10000 / at 1000: %.2f (goal: at least 0.5)%s\n", kept,
              kept >= 0.5 ? "" : "  -- GOAL MISSED");
  return 0;
}
