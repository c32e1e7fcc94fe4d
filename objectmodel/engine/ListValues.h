// List values and inner lists.
//
// A list value is the node of a list attribute and a cursor on one current element (the
// list classes of values/ValueEngine.h). What every list kind shares is here: the
// uniqueness check that each kind's Add runs first, the atoms and nodes of the element
// values and keys, the text form, and the stepping helpers. The inner list keeps its
// elements inside a data block through a storage point:
//
//   element i (1-based) = child i of the point's route, a container of
//     child 1  the key's raw atom data (absent in a simple list)
//     child 2  the value's raw atom data
//
// Inner lists are kept in key order by their own Add (the insertion point behind every
// smaller or equal key); a simple list inserts in front. The cursor position counts from
// 0; Count is the place past the last element. The cached atoms of the current element
// are reloaded when the position moves. A list belongs to the thread of its session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/values/ValueEngine.h"

namespace zn {

// --- What every list shares ----------------------------------------------------------

// The uniqueness check of Add: a key-unique list that already holds the key raises
// TTR_List_Unique_Violation with copies of both atoms, unless the thread's session
// context re-executes, where "Нарушение уникальности списка... key=%s val=%s" goes to
// "ValueEngine" and the element is added all the same.
void CheckListUnique(TListVal& list, const TAtomValue* key, const TAtomValue* value);
// New atoms of the value and the key type (the key nil for a simple list); with copy
// set they hold the current element's.
std::unique_ptr<TAtomValue> NewValueAtom(TListVal& list, bool copy);
std::unique_ptr<TAtomValue> NewKeyAtom(TListVal& list, bool copy);
// Atom nodes of the value and key types with the list's method.
std::unique_ptr<TAtomVal> CreateValueNode(TListVal& list, bool copy);
std::unique_ptr<TAtomVal> CreateKeyNode(TListVal& list, bool copy);
std::unique_ptr<TAtomVal> CreateValueNodeOf(TListVal& list, std::unique_ptr<TAtomValue> atom);
// Without stopAtLast, from the last element to the past-the-end place and true;
// otherwise Move(1) and whether it moved one place.
bool ListValNext(TListVal& list, bool stopAtLast);
bool ListValPrior(TListVal& list);
// A raw cell holding the atom's raw data; for nil an empty raw cell, respectively nil.
TCellPtr AtomToCell(const TAtomValue* atom);
TCellPtr AtomToCellOrNil(const TAtomValue* atom);
// "Count=<n>" and a line "<key>  /  <value>" per element; the position comes back.
std::string ListText(TListVal& list);
// One element per line: value, tab, key (keyed lists); a line without a tab is a value.
void ListSetText(TListVal& list, std::string_view text);
// While Count > 0: First, DeleteCurrent.
void ListClear(TListVal& list);

// --- The inner list ------------------------------------------------------------------

class TInnerListValImpl final : public TInnerListVal {
 public:
  // No point.
  TInnerListValImpl() = default;
  ~TInnerListValImpl() override;
  // Over the point (taken over), or a clone of it.
  static std::unique_ptr<TInnerListValImpl> CreateOver(std::unique_ptr<THDSPoint> point);
  static std::unique_ptr<TInnerListValImpl> CreateOverClone(const THDSPoint& point);
  // Over a new owned empty block.
  static std::unique_ptr<TInnerListValImpl> CreateEmpty();
  // Over a new owned block holding a copy of the tree at the point.
  static std::unique_ptr<TInnerListValImpl> CreateCopyOf(const THDSPoint& point);

  int32_t Count() const override;
  TAtomValue* GetValueAtom() override;
  TAtomValue* GetKeyAtom() override;
  int32_t GetPosition() const override { return position_; }
  // n in 0 .. Count, else "невозможно установить заданную позицию".
  void SetPosition(int32_t n) override;
  void Add(const TAtomValue* key, const TAtomValue* value) override;
  void DeleteCurrent() override;
  bool Find(uint8_t mode, const TAtomValue* key, const TAtomValue* value) override;
  int32_t Move(int32_t delta) override;
  // "Count = 0" on an empty list; Last makes element Count - 1 current.
  void First() override;
  void Last() override;
  void PushPosition() override { positions_.push_back(position_); }
  void PopPosition() override;

  void FindAndDelete(const TAtomValue* key, const TAtomValue* data, bool mustExist) override {
    Remove(key, data, mustExist);
  }
  void Insert(const TAtomValue* key, const TAtomValue* data) override { Add(key, data); }
  void CopyElementsFrom(const TListVal& source) override;

  void ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>* take) override;
  // A copy of every element into an inner list over a clone of the point.
  void WriteToPoint(THDSPoint& point) override;
  std::string GetText() const override;
  void SetText(std::string_view text) override { ListSetText(*this, text); }
  bool IsEmpty() const override { return Count() == 0; }
  void Clear() override { ListClear(*this); }
  void Detach() override;
  // The header, then every element of the source added (elements held stay).
  void Assign(const TCustomVal& source, bool deep) override;
  std::unique_ptr<TCustomVal> NewInstance() const override;

  THDSPoint* Point() const { return point_.get(); }

 private:
  // The element matches by the mode's comparison.
  bool Matches(uint8_t operation, const TAtomValue* key, const TAtomValue* value);
  // One scan from start to Count - 1; the index of the first match, -1 for none.
  int32_t Scan(int32_t start, uint8_t operation, const TAtomValue* key, const TAtomValue* value);
  TAtomValue* LoadAtom(std::unique_ptr<TAtomValue>& atom, int32_t& cachedPosition, int32_t item,
                       bool isKey);

  std::unique_ptr<THDSPoint> point_;
  std::vector<int32_t> positions_;
  int32_t position_ = -1;
};

}  // namespace zn
