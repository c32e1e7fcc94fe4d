// The engine's value blocks: a block of outside bytes (a cell object, as a data object
// keeps an attribute's values in it) read through the engine's value nodes. The first
// three bytes pick the atom kind of the values, that of the keys (0: a list without
// keys) and the flags (bit 0 unique keys, bit 1 ranges of values); the rest is the block.
// The block is read as an inner list of (key, value) elements, walked with its cursor
// and searched for its own first element; a copy of it is written into a new block,
// which reads back to the same elements. The first children are read as atom nodes; a
// node's atom written into a new block reads back to the same atom.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "fuzz/ModelSupport.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/storage/StoragePoints.h"

using namespace zn;

namespace {

// Lists longer than this are only walked: a copy inserts each element in order.
constexpr int32_t kCopiedElements = 512;
constexpr int32_t kReadNodes = 16;

std::string RawOf(const TAtomValue* atom) {
  if (atom == nullptr) return "-";
  const auto* data = static_cast<const char*>(TAtomValue::SafeData(atom));
  const int32_t size = TAtomValue::SafeDataSize(atom);
  return (atom->IsNull() ? "n" : "v") + std::string(data != nullptr ? data : "", data ? size : 0);
}

// Every element's raw key and value, from the first; false when one does not read.
bool Elements(TListVal& list, std::vector<std::pair<std::string, std::string>>& out) {
  return fuzz::Try([&] {
    for (int32_t i = 0; i < list.Count(); ++i) {
      list.SetPosition(i);
      out.emplace_back(RawOf(list.GetKeyAtom()), RawOf(list.GetValueAtom()));
    }
  });
}

void Walk(TInnerListValImpl& list) {
  for (int32_t i = 0; i < list.Count() && i < 256; ++i) {
    fuzz::Try([&] {
      list.SetPosition(i);
      if (const TAtomValue* key = list.GetKeyAtom()) {
        (void)key->GetAsString();
        (void)key->GetDisplayText();
      }
      const TAtomValue* value = list.GetValueAtom();
      (void)value->GetAsString();
      (void)value->GetDisplayText();
    });
  }
  fuzz::Try([&] { (void)ListText(list); });
  fuzz::Try([&] { list.Last(); });
  fuzz::Try([&] { (void)list.Move(-3); });
  // Searched for its own first element in every mode.
  if (list.Count() == 0) return;
  std::unique_ptr<TAtomValue> key, value;
  if (!fuzz::Try([&] {
        list.First();
        key = NewKeyAtom(list, true);
        value = NewValueAtom(list, true);
      }))
    return;
  for (uint8_t mode = 0; mode <= 3; ++mode) {
    fuzz::Try([&] { (void)list.Find(mode, key.get(), nullptr); });
    fuzz::Try([&] { (void)list.Find(mode, key.get(), value.get()); });
    fuzz::Try([&] { (void)list.Find(mode, nullptr, value.get()); });
  }
}

void CopyAndWrite(TInnerListValImpl& list) {
  if (list.Count() > kCopiedElements) return;
  std::unique_ptr<TInnerListValImpl> copy = TInnerListValImpl::CreateEmpty();
  if (!fuzz::Try([&] { copy->Assign(list, true); })) return;
  fuzz::Expect(copy->Count() == list.Count(), "a copy has every element");
  std::vector<std::pair<std::string, std::string>> copied;
  fuzz::Expect(Elements(*copy, copied), "a copy's elements read");

  std::unique_ptr<HDSPPtrImpl> block = HDSPPtrImpl::Create(true);
  fuzz::Expect(fuzz::Try([&] { copy->WriteToPoint(*block); }), "a copy writes");
  std::unique_ptr<TInnerListValImpl> back = TInnerListValImpl::CreateOver(std::move(block));
  back->AssignHeader(*copy);
  std::vector<std::pair<std::string, std::string>> written;
  fuzz::Expect(Elements(*back, written), "a written list's elements read");
  fuzz::Expect(written == copied, "a written list reads back to its elements");
}

void ReadNodes(PCell block, TType* type, TValComplex complex) {
  const auto over = HDSPPtrImpl::CreateOver(block, false);
  const int32_t count = over->ChildCount();
  for (int32_t i = 1; i <= count && i <= kReadNodes; ++i) {
    std::unique_ptr<TAtomVal> node = CreateAtomValOfType(type, complex, nullptr, 0);
    std::unique_ptr<THDSPoint> at = over->CloneAt(i, 0);
    if (!fuzz::Try([&] { node->ReadFromPoint(*at, nullptr); })) continue;
    fuzz::Try([&] { (void)node->GetText(); });
    std::unique_ptr<HDSPPtrImpl> fresh = HDSPPtrImpl::Create(true);
    fuzz::Expect(fuzz::Try([&] { node->WriteToPoint(*fresh); }), "a node that reads writes");
    std::unique_ptr<TAtomVal> again = CreateAtomValOfType(type, complex, nullptr, 0);
    fuzz::Expect(fuzz::Try([&] { again->ReadFromPoint(*fresh, nullptr); }), "a written node reads");
    const bool emptyWritten =
        node->GetAtom()->IsNull() || TAtomValue::SafeDataSize(node->GetAtom()) == 0;
    fuzz::Expect(emptyWritten ? again->IsNull() : RawOf(again->GetAtom()) == RawOf(node->GetAtom()),
                 "a written node reads back to its atom");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  fuzz::TInputReader in(data, size);
  const uint8_t valuePick = in.Byte();
  const uint8_t keyPick = in.Byte();
  const uint8_t flags = in.Byte();
  const std::string_view rest = in.Rest();
  TCellPtr block;
  if (!fuzz::Try(
          [&] { block.reset(CellObjFromBuffer(rest.data(), static_cast<int64_t>(rest.size()))); }))
    return 0;
  TType* valueType = fuzz::TypeOfClass(valuePick);
  const TValComplex complex =
      (flags & 2) != 0 && fuzz::ClassAt(valuePick).IsFixedSize() ? vcInterval : vcSimple;

  std::unique_ptr<TInnerListValImpl> list =
      TInnerListValImpl::CreateOver(HDSPPtrImpl::CreateOver(block.get(), false));
  list->SetType(valueType);
  list->SetComplex(complex);
  list->SetKeyType(keyPick == 0 ? nullptr : fuzz::TypeOfClass(keyPick - 1u));
  list->SetKeyUnique((flags & 1) != 0);
  Walk(*list);
  CopyAndWrite(*list);
  list.reset();
  ReadNodes(block.get(), valueType, complex);
  return 0;
}
