// Positioning a list value's cursor by key, as the server data sources need it, and the
// copy of a value node's atom that their lists and filters read.
//
// A keyed list holds its elements in ascending key order. The searches here find a
// place by binary search over positions (SetPosition, then the key atom), so they cost
// a logarithmic number of reads and do not depend on how a list kind answers its own
// Find. A list without keys (a simple list) has no order: the modes then fall back to a
// linear walk for the element whose data is the given object.
//
// Locate modes:
//   0  the first element whose key is not below the key; with a data address, the
//      element with an equal key whose data is that object
//   1  the last element whose key is not above it
//   2  the last element whose key is below it
//   3  the first element whose key is above it
// The cursor moves only when the element is found; otherwise it stays where it was.
#pragma once

#include <cstdint>
#include <memory>

namespace zn {

class TAtomValue;
class TCustomVal;
class TListVal;

// The first position whose key is not below (upper false) or above (upper true) the
// key, in 0 .. Count; a list without keys answers 0.
int32_t ListKeyBound(TListVal& list, const TAtomValue* key, bool upper);

// A copy of the atom of an atom node; nil for nil or another kind of node.
std::unique_ptr<TAtomValue> AtomCopyOf(const TCustomVal* node);

// Puts the cursor by the mode (above) and answers whether an element was found. Mode
// 0 with data on a list without keys walks the list for that data.
bool ListLocate(TListVal& list, uint8_t mode, const TAtomValue* key, const TAtomValue* data);

}  // namespace zn
