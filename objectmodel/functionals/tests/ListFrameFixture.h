// A frame double over a list target whose sources carry keys: the sources of each
// parameter (the impulse's own socket apart), the target's count each time a parameter
// is opened, a failure at the n-th propagation, and a hook told of every propagation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/functionals/omIncomingFuncs.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn::test {

// A source: its key (nil without) and its value.
struct TSourcePair {
  std::unique_ptr<TCustomVal> key;
  std::unique_ptr<TCustomVal> value;
};

class TPairCursor final : public TParamCursor {
 public:
  explicit TPairCursor(const std::vector<TSourcePair>* pairs) : pairs_(pairs) {}
  bool Next() override {
    if (pairs_ == nullptr || next_ >= pairs_->size()) return false;
    current_ = &(*pairs_)[next_++];
    return true;
  }
  TCustomVal* Value() const override { return current_->value.get(); }
  TCustomVal* Key() const override { return current_->key.get(); }

 private:
  const std::vector<TSourcePair>* pairs_;
  size_t next_ = 0;
  const TSourcePair* current_ = nullptr;
};

// A frame over a list target whose sources carry keys; it notes the target's count
// each time a parameter is opened and may fail the n-th propagation.
class TListFrame final : public TInFrame {
 public:
  explicit TListFrame(TTestExec& exec) : TInFrame(exec), exec_(exec) {}

  const TInImpulseData* ImpulseData() const override { return impulse.get(); }
  int32_t ImpulseParam() const override { return impulseParam; }
  std::unique_ptr<TParamCursor> OpenParam(int32_t n, uint8_t, bool onlyTriggering) override {
    countsAtOpen.push_back(exec_.list->GetList()->Count());
    auto& table = onlyTriggering ? triggering : sources;
    const auto found = table.find(n);
    return std::make_unique<TPairCursor>(found != table.end() ? &found->second : nullptr);
  }
  void PropagateListChange() override {
    if (++propagated == failAt) RaiseError("сбой распространения"_cp);
    if (OnPropagate) OnPropagate(*exec_.list);
  }
  bool CheckAtomDomain(const TAtomValue*) override { return true; }
  std::string PointText() const override { return "Obj: 7"; }
  std::string ObjectPath() const override { return "7"; }
  std::unique_ptr<TAtomDataAddr> ObjectAddr() const override { return TAtomDataAddr::CreateIdo(7); }

  std::unique_ptr<TInImpulseData> impulse;
  int32_t impulseParam = 0;
  std::map<int32_t, std::vector<TSourcePair>> sources;
  std::map<int32_t, std::vector<TSourcePair>> triggering;
  std::vector<int32_t> countsAtOpen;
  int32_t propagated = 0;
  int32_t failAt = 0;
  // Told of every propagated change, with the modifier as it is then.
  std::function<void(const TListModifier&)> OnPropagate;

 private:
  TTestExec& exec_;
};

}  // namespace zn::test
