// Named-value trees: the storage form of settings, records and published properties.
//
// A named-value node is the node at a maker's current route. In the form written here
// child 1 is empty and children 2..N+1 are the entries in ascending name order (the
// locale comparison AnsiCompareStr, case-sensitive; equal names are one entry); an entry
// is a NODE of child 1 the name (STR) and child 2 the value (any cell, a nested cell
// object included). Nodes of the old list form (child 1 is an entry, entries in any
// order) are read by a linear scan and are never reordered by a read.
//
// On top of it TComponentSaver saves and loads the published properties of an object
// (foundation/platform/PublishedProps.h):
//   integer, enumeration, boolean  INT of the ordinal, when it differs from the declared
//                                  default (always without one)
//   string                         STR, when not empty
//   set                            STR of the element names joined by ",", always
//   TCustomValue object            the value's own cell, when it exists and is not empty
//   other object                   a packed nested cell object of its properties, when
//                                  it exists
//   other kinds                    "Неподдерживаемый тип свойства"
//
// A saver works on one maker at a time and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/Cells.h"

namespace zn {

class TObjMaker;
class TObject;

class TComponentSaver {
 public:
  // A saver for named values only (no object).
  explicit TComponentSaver(TObjMaker& maker) : maker_(maker) {}
  TComponentSaver(TObject& object, TObjMaker& maker) : object_(&object), maker_(maker) {}

  // True when child 1 of the node is empty (the name-sorted form).
  static bool IsSortedForm(const TObjMaker& maker);
  // Binary search of the sorted form: true when found; position is the entry's index,
  // or the index at which the name keeps the order.
  static bool FindPosition(const TObjMaker& maker, std::string_view name, int32_t& position);
  // The value cell under the name (not copied), or nil.
  static PCell FindValue(const TObjMaker& maker, std::string_view name);
  // Stores the cell under the name in the sorted form, replacing an old value. The tree
  // takes the cell over; when storing raises, the cell is freed.
  static void StoreValue(TObjMaker& maker, std::string_view name, PCell cell);

  static void LoadObject(TObject& object, TObjMaker& maker);
  static void SaveObject(TObject& object, TObjMaker& maker);
  static void LoadFromCell(TObject& object, PCell cell);
  // A new packed cell object of the object's properties; the caller owns it.
  static PCell SaveToCell(TObject& object);

  PCell ReadValue(std::string_view name) const { return FindValue(maker_, name); }
  void WriteValue(std::string_view name, PCell cell) { StoreValue(maker_, name, cell); }

  void LoadProperties();
  void SaveProperties();

 private:
  TObject* object_ = nullptr;  // not owned
  TObjMaker& maker_;           // not owned
};

}  // namespace zn
