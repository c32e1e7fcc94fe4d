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
// The steps call the data engine directly and record no action, so the transaction
// engine stores none of their transactions (a transaction with an empty record is
// discarded at its end): every transaction starts from the object as it was created,
// its sources and its total never written. A full recalculation thus reads N sources
// that hold no value, and a delta gives one source its first value. For the same
// reason the closing check of the total against the sum of the sources, in a read
// transaction, compares two zeros.
#include <chrono>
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
    // Every source 1, one transaction (discarded like the others: it records no action).
    Modify([&](TDataEngineImpl& data, TStructValImpl& object) {
      for (TAttr* source : sources_) Set(data, object, *source, 1);
    });
  }
  ~TotalSide() {
    engine_->ObjService()->Stop(0);
    engine_.reset();
    SetFuncManager(nullptr);
  }

  // One modify transaction: the total is first calculated (untimed: the previous
  // transactions were discarded, so the total was never written), then one full
  // recalculation of it, or one change of a source to the value, is timed.
  double Recalculate() {
    return Modify([&](TDataEngineImpl& data, TStructValImpl& object) { data.Recalc(object, *totalAttr_, 0); });
  }
  double Change(long double value) {
    return Modify([&](TDataEngineImpl& data, TStructValImpl& object) {
      Set(data, object, *sources_[sources_.size() / 2], value);
    });
  }
  // The total and the sum of its sources, as a read transaction sees them (the object
  // as created: the modify transactions above stored nothing).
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
  // Runs the step in a modify transaction after the total was calculated; answers the
  // step's time.
  template <typename F>
  double Modify(F&& step) {
    double seconds = 0;
    engine_->BeginModify(0, false, 0.0);
    try {
      TDataEngineImpl& data = engine_->DataEngine();
      data.SetCurrentObject(TStructValImpl::CreateByIdo(ido_));
      TStructValImpl& object = *ThreadContextImpl().GetCurrentObject();
      if (object.GetState(totalAttr_->IDA, 0) != 1) data.Recalc(object, *totalAttr_, 0);
      if (object.GetState(totalAttr_->IDA, 0) != 1) Fail("the total is not calculated");
      const auto start = Clock::now();
      step(data, object);
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } catch (...) {
      engine_->EndModify(false);
      throw;
    }
    engine_->EndModify(true);
    return seconds;
  }
  static void Set(TDataEngineImpl& data, TStructValImpl& object, TAttr& attr, long double value) {
    std::unique_ptr<TAtomValue> atom = TAtomFloat::CreateValue(value);
    data.SetValue(object, attr, nullptr, 0, 0, nullptr, atom.get(), 0);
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

}  // namespace

int main(int argc, char** argv) {
  const int32_t runs = argc > 1 ? std::atoi(argv[1]) : 50;
  if (runs < 1) Fail("M must be a positive number of transactions");
  const int32_t sizes[2] = {1000, 10000};
  double full[2] = {0, 0};
  double delta[2] = {0, 0};
  try {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
    InitializeFunctionals();
    for (int i = 0; i < 2; ++i) {
      TotalSide side(sizes[i]);
      std::vector<double> fullTimes;
      std::vector<double> deltaTimes;
      side.Recalculate();  // untimed
      side.Change(0);
      for (int32_t run = 0; run < runs; ++run) {
        fullTimes.push_back(side.Recalculate());
        deltaTimes.push_back(side.Change(2 + run));
      }
      const auto [total, sum] = side.Check();
      if (total != sum)
        Fail("the total " + std::to_string(static_cast<double>(total)) + " is not the sum " +
             std::to_string(static_cast<double>(sum)));
      full[i] = Median(fullTimes);
      delta[i] = Median(deltaTimes);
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
  std::printf("median of %d modify transactions each, store in memory\n", runs);
  double perSource[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const double ratio = full[i] / delta[i];
    perSource[i] = ratio / sizes[i];
    std::printf("N = %5d  full %9.3f ms, delta %7.3f ms, full / delta %8.1f, per source %.4f\n",
                sizes[i], full[i] * 1000, delta[i] * 1000, ratio, perSource[i]);
  }
  const double kept = perSource[1] / perSource[0];
  std::printf("per-source ratio at 10000 / at 1000: %.2f (goal: at least 0.5)%s\n", kept,
              kept >= 0.5 ? "" : "  -- GOAL MISSED");
  return 0;
}
