// A small owning list of items that copy themselves and read and write themselves to a
// value block.
//
// Stored form: a block whose children 1..n are the items, each a block that the item
// wrote with SaveTo.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TObjMaker;

class TStoredListItem : public TObject {
  ZN_CLASS(TStoredListItem, TObject)

 public:
  TStoredListItem() = default;

  // Both work on the item's own block, the maker's current level; nothing in the base.
  virtual void SaveTo(TObjMaker& block) const { (void)block; }
  virtual void LoadFrom(TObjMaker& block) { (void)block; }
  // Nothing in the base.
  virtual void Assign(const TStoredListItem& source) { (void)source; }
};

class TStoredList : public TObject {
  ZN_CLASS(TStoredList, TObject)

 public:
  TStoredList() = default;

  // A new empty item of the list's item class.
  virtual std::unique_ptr<TStoredListItem> CreateItem() const = 0;
  // Clears the items and appends a copy of each item of the other list: a new item of
  // the same class, assigned from it.
  virtual void Assign(const TStoredList& source);

  // Takes the item over; answers it.
  TStoredListItem& Add(std::unique_ptr<TStoredListItem> item);
  // Removes and frees the item; an item of another list changes nothing.
  void Remove(TStoredListItem* item);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // From 0; "Индекс выходит за пределы" outside.
  TStoredListItem* GetItem(int32_t index) const;

  // Nil for nil; else a new list of the same class assigned from it.
  static std::unique_ptr<TStoredList> Clone(const TStoredList* list);

  // Clears, then reads one item per child 1..n of the block; nil leaves the list
  // empty. A damaged block raises and leaves the list empty.
  void LoadFromCell(PCell block);
  // A new packed block (the caller's).
  PCell SaveToCell() const;

 private:
  std::vector<std::unique_ptr<TStoredListItem>> items_;
};

}  // namespace zn
