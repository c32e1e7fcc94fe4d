// The container reader of the index keepers: a file of outside bytes loaded as a keeper,
// every value and every item walked in both modes (mode 1 inflates each top-level item
// as a compressed cell object), a value written inside an item so that closing it packs
// the item back, then the tree saved, loaded again and handed out.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "fuzz/FuzzSupport.h"
#include "store/local/IndexKeeper.h"

using namespace zn;

namespace {

// The values of the current node, then its items `depth` levels down; at most `budget`
// nodes.
void Walk(TContainerIndexKeeper& keeper, int depth, int& budget) {
  if (--budget < 0) return;
  const int32_t values = keeper.ValueCount();
  for (int32_t n = 0; n <= values + 1 && n <= 64; ++n) {
    (void)keeper.Exists(n);
    const int32_t size = keeper.DataSize(n);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size > 0 ? size : 0) + 1);
    keeper.ReadData(n, bytes.data(), size);
    fuzz::Try([&] { (void)keeper.ReadValue(n).AsString(); });
  }
  if (depth <= 0) return;
  const int32_t containers = keeper.ContainerCount();
  for (int32_t c = 1; c <= containers && c <= 16 && budget > 0; ++c) {
    const int32_t items = keeper.ItemCount(c);
    for (int32_t i = 1; i <= items && i <= 16 && budget > 0; ++i) {
      if (!fuzz::Try([&] { keeper.OpenChild(c, i); })) continue;
      Walk(keeper, depth - 1, budget);
      fuzz::Try([&] { keeper.CloseChild(); });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  const std::string path = fuzz::WriteInput(data, size, "keeper.zno");
  const std::string saved = fuzz::WriteInput(nullptr, 0, "saved.zno");
  std::unique_ptr<TContainerIndexKeeper> keeper = CreateEmptyKeeper();
  if (!fuzz::Try([&] { keeper->LoadFromFile(path); })) return 0;
  for (int32_t mode : {0, 1}) {
    keeper->SetMode(mode);
    int budget = 256;
    Walk(*keeper, 4, budget);
    if (keeper->ContainerCount() > 0 && keeper->ItemCount(1) > 0 &&
        fuzz::Try([&] { keeper->OpenChild(1, 1); })) {
      fuzz::Try([&] { keeper->WriteValue(1, TKeeperValue(int32_t{7})); });
      // Closing stores the packed item into the tree, which a file may have marked as
      // protected from writing: that refusal still closes the item.
      fuzz::Try([&] { keeper->CloseChild(); });
      fuzz::Expect(!keeper->IsChildOpen(), "a refused close leaves no item open");
    }
  }
  if (fuzz::Try([&] { keeper->SaveToFile(saved); })) {
    std::unique_ptr<TContainerIndexKeeper> again = CreateEmptyKeeper();
    fuzz::Expect(fuzz::Try([&] { again->LoadFromFile(saved); }), "a saved keeper loads");
  }
  PCell obj = nullptr;
  if (fuzz::Try([&] { obj = keeper->ExtractObject(); }) && obj) {
    fuzz::Expect(fuzz::Try([&] { CellObjValidate(obj); }), "a keeper hands out a valid object");
    CellFree(obj);
  }
  return 0;
}
