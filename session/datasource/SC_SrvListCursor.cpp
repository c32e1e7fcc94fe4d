/*
 * Binary searches over positions find where a key falls in a keyed list, and locating turns such a
 * bound into one element under the cursor. ListLocate derives its keyed modes from ListKeyBound,
 * which probes by moving the list's own cursor. ListLocate therefore notes the position first and
 * puts it back when nothing is found, while direct callers of ListKeyBound must restore it
 * themselves.
 */
#include "session/datasource/SC_SrvListCursor.h"

#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

namespace {

constexpr uint8_t kBelow = 0;
constexpr uint8_t kAbove = 2;

// Two missing atoms count as the same. IsEqual is asked only within one atom class, so atoms of
// different classes do not match.
bool SameData(const TAtomValue* a, const TAtomValue* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return &a->AtomClass() == &b->AtomClass() && a->IsEqual(b);
}

// The first position at or after start whose data is the given one; -1 when none.
int32_t ScanForData(TListVal& list, int32_t start, const TAtomValue* data) {
  const int32_t count = list.Count();
  for (int32_t i = start; i < count; ++i) {
    list.SetPosition(i);
    if (SameData(list.GetValueAtom(), data)) return i;
  }
  return -1;
}

}  // namespace

std::unique_ptr<TAtomValue> AtomCopyOf(const TCustomVal* node) {
  const TAtomVal* atom = node != nullptr ? node->AsAtomNode() : nullptr;
  return atom != nullptr ? TAtomValue::Clone(atom->GetAtom()) : nullptr;
}

// With keys 10, 20, 20, 30 and key 20 the lower bound is 1 and the upper is 3, so ListLocate's
// modes 1, 2 and 3 land on positions 2, 0 and 3.
int32_t ListKeyBound(TListVal& list, const TAtomValue* key, bool upper) {
  if (list.IsSimple()) return 0;
  int32_t low = 0;
  int32_t high = list.Count();
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    list.SetPosition(middle);
    const uint8_t order = TAtomValue::Compare(list.GetKeyAtom(), key);
    const bool before = upper ? order != kAbove : order == kBelow;
    if (before) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool ListLocate(TListVal& list, uint8_t mode, const TAtomValue* key, const TAtomValue* data) {
  const int32_t saved = list.GetPosition();
  const int32_t count = list.Count();
  int32_t found = -1;
  if (list.IsSimple()) {
    if (mode == 0 && data != nullptr) found = ScanForData(list, 0, data);
  } else {
    switch (mode) {
      case 0: {
        const int32_t first = ListKeyBound(list, key, false);
        if (data == nullptr) {
          found = first < count ? first : -1;
          break;
        }
        // The equal keys from the first on, until the one whose data is the object.
        for (int32_t i = first; i < count && found < 0; ++i) {
          list.SetPosition(i);
          if (TAtomValue::Compare(list.GetKeyAtom(), key) != 1) break;
          if (SameData(list.GetValueAtom(), data)) found = i;
        }
        break;
      }
      case 1:
        found = ListKeyBound(list, key, true) - 1;
        break;
      case 2:
        found = ListKeyBound(list, key, false) - 1;
        break;
      case 3: {
        const int32_t first = ListKeyBound(list, key, true);
        found = first < count ? first : -1;
        break;
      }
      default:
        break;
    }
  }
  // A bound of 0 less one gives -1 in modes 1 and 2, which counts as not found.
  if (found >= 0) {
    list.SetPosition(found);
    return true;
  }
  if (saved >= 0 && saved <= count) list.SetPosition(saved);
  return false;
}

}  // namespace zn
