// Object-model tree manager benchmark (zn_tree_manager_bench): a TOMTreeManager filling a
// TZnTree in a 1920 x 1080 window of the headless backend from declarations of 200 and of
// 2,000 classes with 20 number attributes each, options "atom attributes" (so that every
// class item asks whether it has children). For each: Refresh(nil) with the root nil
// (every type an item), then Refresh(nil) again with every item reused; then a class of
// 1,000 attributes expanded, collapsed and expanded again (the second expansion reuses
// the 1,000 items). It prints the times, the cost per item, and the ratio of the refill
// per item of 2,000 classes to that of 200 (goal: at most 1.5; leftovers are found by
// key, not by a scan of all items for each child).
//
//   build/bin/zn_tree_manager_bench [rounds]      (3 by default; the best round counts)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ControlBenchSupport.h"
#include "controls/core/ZnControls.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/lists/ZnTree.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/Foundation.h"
#include "foundation/platform/MainLoop.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "store/Store.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {
namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::time_point since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

// An access object over a declaration of the benchmark's own, without a meta
// constructor (nothing here asks for the inverse of a relation).
class TBenchGlobal : public TOMGlobal {
 public:
  explicit TBenchGlobal(TDeclaration& declaration) : declaration_(declaration) {}
  TMetaConstructor* MetaConstructor() const override { return nullptr; }
  TDeclaration* GetDeclaration() const override { return &declaration_; }

 private:
  TDeclaration& declaration_;
};

TType* AddType(TDeclaration& decl, const std::string& name, uint8_t kind) {
  auto* type = new TType(&decl);
  type->Name = name;
  type->Kind = kind;
  decl.Types().Add(type);
  return type;
}

void AddAttrs(TType& type, TType* valueType, int32_t count) {
  for (int32_t i = 1; i <= count; ++i) {
    auto* attr = new TAttr(type.Declaration());
    attr->Name = "A" + std::to_string(i);
    attr->AType = valueType;
    type.Attrs()->Add(amrsBase, attr, 0);
  }
}

// Type 1 the number type, type 2 the class of 1,000 attributes, then the classes.
std::unique_ptr<TDeclaration> MakeDeclaration(int32_t classes) {
  auto decl = std::make_unique<TDeclaration>();
  TType* number = AddType(*decl, "N", tkUnbounded);
  AddAttrs(*AddType(*decl, "Wide", tkClass), number, 1000);
  for (int32_t i = 1; i <= classes; ++i) AddAttrs(*AddType(*decl, "C" + std::to_string(i), tkClass), number, 20);
  return decl;
}

struct TResult {
  double Fill = 1e300;
  double Refill = 1e300;
  double Expand = 1e300;
  double Reexpand = 1e300;
  int32_t Items = 0;
};

TResult Run(int32_t classes, int32_t rounds) {
  std::unique_ptr<TDeclaration> decl = MakeDeclaration(classes);
  TBenchGlobal global(*decl);
  const TWindowHandle top = bench::StartControlBench(std::make_unique<THeadlessBackend>(),
                                                     std::make_unique<TSkinStandart>(), 1920, 1080);
  auto* root = new TZnCustomPanel();
  root->SetBounds(0, 0, 1920, 1080);
  root->SetParentWindow(top);
  TResult result;
  for (int32_t round = 0; round < rounds; ++round) {
    auto* tree = new TZnTree();
    tree->SetBounds(0, 0, 1920, 1080);
    tree->SetParent(root);
    MainLoop().ProcessMessages();
    {
      TOMTreeManager manager(nullptr, &global);
      manager.SetTree(tree);
      manager.Options = OptionBit(otAtomAttrs);
      auto t0 = TClock::now();
      manager.Refresh(nullptr);
      MainLoop().ProcessMessages();
      result.Fill = std::min(result.Fill, Ms(t0));
      t0 = TClock::now();
      manager.Refresh(nullptr);
      MainLoop().ProcessMessages();
      result.Refill = std::min(result.Refill, Ms(t0));
      result.Items = tree->Items().Count();
      TZnCustomTreeItem* wide = tree->Items().GetItem(1);
      t0 = TClock::now();
      wide->SetExpanded(true);
      MainLoop().ProcessMessages();
      result.Expand = std::min(result.Expand, Ms(t0));
      wide->SetExpanded(false);
      MainLoop().ProcessMessages();
      t0 = TClock::now();
      wide->SetExpanded(true);
      MainLoop().ProcessMessages();
      result.Reexpand = std::min(result.Reexpand, Ms(t0));
    }
    delete tree;
  }
  delete root;
  bench::EndControlBench();
  return result;
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  const int32_t rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 100) : 3;
  zn::InitializeFoundation();
  zn::InitializeEngineValues();
  zn::InitializeDeclarations();
  zn::InitializeStore();
  zn::InitializeEngine();
  zn::InitializeAccess();
  const zn::TResult small = zn::Run(200, rounds);
  const zn::TResult large = zn::Run(2000, rounds);
  std::printf("TOMTreeManager over classes of 20 attributes, best of %d rounds\n", rounds);
  for (const zn::TResult* r : {&small, &large}) {
    std::printf("%5d items: fill %8.2f ms (%.2f us/item)  refill %8.2f ms (%.2f us/item)\n", r->Items, r->Fill,
                1000.0 * r->Fill / r->Items, r->Refill, 1000.0 * r->Refill / r->Items);
  }
  const double ratio = (large.Refill / large.Items) / (small.Refill / small.Items);
  std::printf("refill per item, 2,000 classes to 200: ratio %.3f (goal at most 1.5): %s\n", ratio,
              ratio <= 1.5 ? "yes" : "no");
  std::printf("a class of 1,000 attributes: expand %.2f ms  expand again (items reused) %.2f ms\n",
              large.Expand, large.Reexpand);
  zn::FinalizeAccess();
  zn::FinalizeEngine();
  zn::FinalizeStore();
  zn::FinalizeDeclarations();
  zn::FinalizeEngineValues();
  zn::FinalizeFoundation();
  return 0;
}
