// The metadata container's reader: a block of outside bytes taken as a container (a
// packed cell object, as a declaration file, a transaction or the store holds it) and
// loaded as a declaration, without the user's notifier. A declaration that loads is
// checked and counted, and saved: a save may refuse a value its field cannot hold, but
// what it writes loads again and saves to the same bytes.
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Cells.h"
#include "fuzz/ModelSupport.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"

using namespace zn;

namespace {

std::vector<uint8_t> BytesOf(PCell cell) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(cell);
  return std::vector<uint8_t>(bytes, bytes + CellGetSize(cell));
}

void Use(const TDeclaration& d) {
  int32_t errors = 0;
  fuzz::Try([&] { d.CheckIntegrity(false, errors); });
  int32_t types = 0;
  int32_t attrs = 0;
  fuzz::Try([&] { d.CountTypesAndAttrs(types, attrs); });
  (void)d.MaxUID();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartModel();
  SetMetaLoadNotifier(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  TCellPtr obj;
  if (!fuzz::Try([&] { obj.reset(CellObjFromBuffer(data, static_cast<int64_t>(size))); })) return 0;
  std::unique_ptr<TDeclaration> loaded;
  if (!fuzz::Try([&] { loaded = TomDeclarationKeeper::LoadFromCellObj(obj.get()); })) return 0;
  Use(*loaded);
  TCellPtr saved;
  if (!fuzz::Try([&] { saved.reset(TomDeclarationKeeper::SaveToCellObj(*loaded)); })) return 0;
  std::unique_ptr<TDeclaration> again;
  fuzz::Expect(fuzz::Try([&] { again = TomDeclarationKeeper::LoadFromCellObj(saved.get()); }),
               "a saved declaration loads");
  TCellPtr resaved;
  fuzz::Expect(fuzz::Try([&] { resaved.reset(TomDeclarationKeeper::SaveToCellObj(*again)); }),
               "a declaration loaded from a save saves");
  fuzz::Expect(BytesOf(saved.get()) == BytesOf(resaved.get()),
               "a declaration loaded from a save saves to the same bytes");
  return 0;
}
