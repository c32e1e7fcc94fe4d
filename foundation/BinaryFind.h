// The one binary search of every sorted container.
//
// A container supplies two operations, the count of its items and the comparison of a
// key with the item at a 0-based position (negative: the key sorts before the item), and
// gets three searches from `Find`:
//   mode 0 (exact)        stops at any equal item; a failed search leaves the index at
//                         the last item probed, which is not an insertion point;
//   mode 1 (lower bound)  the index of the first item not below the key, i.e. where the
//                         key is inserted before its equals;
//   mode 2 (upper bound)  the index just after the last item equal to the key.
// In every mode the result tells whether an equal item was met. An empty collection
// gives false and index 0.
//
// `TCustomBinaryFind` is the base class of the containers' finders; `TListBinaryFind` is
// the same search over a plain list, with the key bound into its item comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "foundation/platform/Rtti.h"

namespace zn {

enum : uint8_t { bfExact = 0, bfLowerBound = 1, bfUpperBound = 2 };

namespace detail {

// The search itself; compareAt(i) compares the key with item i.
template <typename CompareAt>
bool BinaryFind(int32_t count, uint8_t mode, int32_t& index, CompareAt&& compareAt);
// Raises the error of a mode outside 0..2 (the loop would never end).
[[noreturn]] void BadBinaryFindMode(uint8_t mode);

}  // namespace detail

class TCustomBinaryFind : public TObject {
  ZN_CLASS(TCustomBinaryFind, TObject)

 public:
  // key points to whatever the container's Compare expects (a text, an integer, ...).
  bool Find(const void* key, int32_t& index);

  // Negative when the key sorts before the item at index, 0 when equal, positive after.
  virtual int32_t Compare(const void* key, int32_t index) = 0;
  virtual int32_t GetCount() = 0;

  uint8_t Mode = bfExact;
};

// The list search record: CompareItem compares the bound key with one item.
template <typename TItem>
struct TListBinaryFind {
  std::span<const TItem> List;
  std::function<int32_t(const TItem&)> CompareItem;
  uint8_t Mode = bfExact;
  int32_t FoundIndex = 0;

  bool Find() {
    return detail::BinaryFind(
        static_cast<int32_t>(List.size()), Mode, FoundIndex,
        [this](int32_t i) { return CompareItem(List[static_cast<size_t>(i)]); });
  }
};

template <typename CompareAt>
bool detail::BinaryFind(int32_t count, uint8_t mode, int32_t& index, CompareAt&& compareAt) {
  if (mode > bfUpperBound) BadBinaryFindMode(mode);
  int32_t low = 0;
  int32_t high = count - 1;
  bool found = false;
  index = 0;
  while (high >= low) {
    const int32_t middle = (low + high) / 2;
    index = middle;
    const int32_t c = compareAt(middle);
    if (c == 0) found = true;
    switch (mode) {
      case bfExact:
        if (c < 0)
          high = middle - 1;
        else if (c == 0)
          return true;
        else
          low = middle + 1;
        break;
      case bfLowerBound:
        if (c > 0)
          low = middle + 1;
        else
          high = middle - 1;
        if (high < low && c > 0) index = middle + 1;
        break;
      default:  // bfUpperBound
        if (c < 0)
          high = middle - 1;
        else
          low = middle + 1;
        if (high < low && c >= 0) index = middle + 1;
        break;
    }
  }
  return found;
}

}  // namespace zn
