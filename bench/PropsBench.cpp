// Property model benchmark (zn_props_bench).
//
// Selections: TSelectionProps over 1,000 and over 10 objects of one class, each with 60
// integer descriptors from 3 adapters (20 each): one selection of 1,000 against 100
// selections of 10 (the same descriptors made into memory of the same size), per object
// (goal: within 1.3 of each other: every object's list is built once and the common keys
// are found by key, not by a scan); and one change of the first object's descriptor
// copied to all 1,000 objects.
//
// Sheet: a TPropEditorSimplePanel of 400 x 800 on the headless backend showing an object of
// 200 integer properties in 20 categories: the first SelectObject (rows, editors and
// categories made) against selecting a second object of that class (every row reused, no
// control made); goal: the second at most a quarter of the first.
//
//   build/bin/zn_props_bench [rounds]      (5 by default; the best round counts)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ControlBenchSupport.h"
#include "controls/core/ZnControls.h"
#include "controls/images/ZnStandartSkin.h"
#include "designer/properties/ComProps.h"
#include "designer/properties/StdProps.h"
#include "designer/properties/ZnPropEditor.h"
#include "foundation/Foundation.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/SysUtils.h"

namespace zn {
namespace {

using namespace ComProps;
using namespace StdProps;
using TClock = std::chrono::steady_clock;

double Ms(TClock::time_point since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

class TBenchObj : public TObject {
  ZN_CLASS(TBenchObj, TObject)

 public:
  std::vector<int32_t> Values = std::vector<int32_t>(200, 0);
};

std::string KeyOf(int32_t n) {
  return Format("%.32d", {n});
}

// Adapter First of descriptors [First, First + Count): keys, categories of 10 each.
template <int32_t First, int32_t Count>
class TBenchAdapter : public TComPropAdapter {
 public:
  TBenchAdapter() {
    for (int32_t i = First; i < First + Count; ++i)
      AddProp(TComPropCustom::CreateProp<TCPropInteger>(KeyOf(i), "Group " + std::to_string(i / 10), "",
                                                        "P" + std::to_string(i)));
  }
  static bool Accepts(TObject* o) { return dynamic_cast<TBenchObj*>(o) != nullptr; }
  void ReadProp(TComPropCustom& d) override {
    static_cast<TCPropInteger&>(d).SetValue(Object().Values[static_cast<size_t>(std::stoi(d.Key))]);
  }
  void WriteProp(TComPropCustom& d) override {
    Object().Values[static_cast<size_t>(std::stoi(d.Key))] = static_cast<TCPropInteger&>(d).Value;
  }

 private:
  TBenchObj& Object() { return *static_cast<TBenchObj*>(Entity()); }
};

#define ZN_BENCH_ADAPTER(Name, First, Count)  \
  class Name : public TBenchAdapter<First, Count> { \
    ZN_CLASS(Name, TComPropAdapter)            \
  };
ZN_BENCH_ADAPTER(TBenchA, 0, 20)
ZN_BENCH_ADAPTER(TBenchB, 20, 20)
ZN_BENCH_ADAPTER(TBenchC, 40, 20)
ZN_BENCH_ADAPTER(TSheetA, 0, 70)
ZN_BENCH_ADAPTER(TSheetB, 70, 70)
ZN_BENCH_ADAPTER(TSheetC, 140, 60)
#undef ZN_BENCH_ADAPTER

// The milliseconds of making `count` selections over n objects each, all kept until the
// clock stops, so that both sizes build the same number of descriptors into memory of the
// same size.
double SelectionRound(TPropMan& man, int32_t n, int32_t count) {
  std::vector<TBenchObj> objects(static_cast<size_t>(n) * static_cast<size_t>(count));
  std::vector<std::vector<TObject*>> lists(static_cast<size_t>(count));
  for (size_t i = 0; i < objects.size(); ++i) lists[i / static_cast<size_t>(n)].push_back(&objects[i]);
  std::vector<std::unique_ptr<TSelectionProps>> selections;
  selections.reserve(static_cast<size_t>(count));
  const auto start = TClock::now();
  for (const auto& list : lists) selections.push_back(man.NewSelection(list));
  const double ms = Ms(start);
  if (selections.front()->CommonProps()->Count() != 60) std::abort();
  return ms;
}

void Selections(int32_t rounds) {
  TPropMan man;
  man.RegisterAdapters({&AdapterClassOf<TBenchA>(), &AdapterClassOf<TBenchB>(), &AdapterClassOf<TBenchC>()});
  // A round of each first grows the heap, so that no measured round pays for new pages;
  // then the two sizes alternate and the best of each counts.
  SelectionRound(man, 1000, 1);
  SelectionRound(man, 10, 100);
  double big = 1e300, small = 1e300;
  for (int32_t r = 0; r < rounds; ++r) {
    big = std::min(big, SelectionRound(man, 1000, 1));
    small = std::min(small, SelectionRound(man, 10, 100));
  }
  const double perBig = big / 1000, perSmall = small / 1000;
  std::printf("one selection of 1000 objects: %.3f ms (%.4f ms per object)\n", big, perBig);
  std::printf("100 selections of 10 objects:  %.3f ms (%.4f ms per object)\n", small, perSmall);
  std::printf("per-object ratio 1000 / 10: %.2f (goal: at most 1.3)\n", perBig / perSmall);

  std::vector<TBenchObj> objects(1000);
  std::vector<TObject*> list;
  for (TBenchObj& o : objects) list.push_back(&o);
  std::unique_ptr<TSelectionProps> selection = man.NewSelection(list);
  auto& first = static_cast<TCPropInteger&>(*selection->CommonProps()->FindProp(KeyOf(7)));
  double best = 1e300;
  for (int32_t r = 0; r < rounds; ++r) {
    first.Value = r + 1;
    const auto start = TClock::now();
    first.FireChanged();
    best = std::min(best, Ms(start));
  }
  if (objects.back().Values[7] != rounds) std::abort();
  std::printf("one change copied to 1000 objects: %.3f ms\n", best);
}

void Sheet(int32_t rounds) {
  const TWindowHandle top = bench::StartControlBench(std::make_unique<THeadlessBackend>(),
                                                     std::make_unique<TSkinStandart>(), 400, 800);
  double first = 1e300, second = 1e300;
  for (int32_t r = 0; r < rounds; ++r) {
    auto* root = new TZnCustomPanel();
    root->SetBounds(0, 0, 400, 800);
    root->SetParentWindow(top);
    auto* panel = new ZnPropEditor::TPropEditorSimplePanel();
    panel->SetBounds(0, 0, 400, 800);
    panel->SetParent(root);
    panel->RegisterAdapters({&AdapterClassOf<TSheetA>(), &AdapterClassOf<TSheetB>(), &AdapterClassOf<TSheetC>()});
    MainLoop().ProcessMessages();
    TBenchObj a, b;
    auto start = TClock::now();
    panel->SelectObject(&a);
    MainLoop().ProcessMessages();
    first = std::min(first, Ms(start));
    if (panel->Rows().size() != 200) std::abort();
    start = TClock::now();
    panel->SelectObject(&b);
    MainLoop().ProcessMessages();
    second = std::min(second, Ms(start));
    if (panel->Rows().size() != 200) std::abort();
    delete root;
  }
  std::printf("sheet, first object of 200 properties: %.2f ms\n", first);
  std::printf("sheet, second object of that class:   %.2f ms\n", second);
  std::printf("second / first: %.3f (goal: at most 0.25)\n", second / first);
  bench::EndControlBench();
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  const int32_t rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  zn::InitializeFoundation();
  zn::Selections(rounds);
  zn::Sheet(rounds);
  zn::FinalizeFoundation();
  return 0;
}
