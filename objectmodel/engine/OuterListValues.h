// Outer list values: the list value of an attribute whose list is kept outside the
// object, as a stored data list (storage/DataLists.h) named by its IDL; the object's
// element stores only the IDL (4 bytes).
//
// The value is a cursor over the data list. It opens the list lazily in the thread's
// session context, creates it at the first insertion, and reads the current element's
// key and value into the cached atoms. Element cells: for a list created here (tag 1)
// and for a keyed list of any tag, the key cell holds the key (an empty cell when the
// list has no key type) and the data cell the value; a simple list of another tag keeps
// the value in its key cell and has no data cell.
//
// Tag 1 means sorted by (key, value) with the atoms' comparison and searched here by
// binary search; any other tag leaves order and search to the data list, with the
// comparison callbacks installed on it. Two values with the same IDL share the stored
// list. A value belongs to the thread of its session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Cells.h"
#include "objectmodel/engine/storage/DataLists.h"
#include "objectmodel/engine/values/ValueEngine.h"

namespace zn {

inline constexpr uint32_t kSortedListTag = 1;

class TOuterListValImpl final : public TOuterListVal {
 public:
  TOuterListValImpl() = default;
  ~TOuterListValImpl() override;
  static std::unique_ptr<TOuterListValImpl> CreateOfId(uint32_t idl);

  uint32_t GetListId() const { return listId_; }
  // Nothing when unchanged; otherwise the data list goes, the id is taken and the caches
  // are invalid.
  void SetListId(uint32_t idl);
  // Opens the list (id not 0) in the thread's session context; nothing when open.
  void EnsureOpen() const;
  // With id 0 a new stored list of tag 1 in the session's write state; its id is taken.
  void EnsureCreated();
  // Takes the list over with the comparison callbacks installed.
  void SetDataList(std::unique_ptr<TDataList> list) const;
  // With an id the stored list is removed and the id becomes 0.
  void DropStorage();
  bool IsSorted() const;
  TDataList* DataList() const { return dataList_.get(); }
  void SetCaption(std::string_view caption) override;

  int32_t Count() const override;
  bool IsSimple() const override;
  TAtomValue* GetValueAtom() override;
  TAtomValue* GetKeyAtom() override;
  int32_t GetPosition() const override;
  void SetPosition(int32_t n) override;
  void Add(const TAtomValue* key, const TAtomValue* value) override;
  void DeleteCurrent() override;
  bool Find(uint8_t mode, const TAtomValue* key, const TAtomValue* value) override;
  int32_t Move(int32_t delta) override;
  void First() override { SetPosition(0); }
  void Last() override { SetPosition(Count() - 1); }
  void PushPosition() override;
  void PopPosition() override;
  // "count <> 0" on a list with elements; an empty list of tag 0 is removed (id 0), one
  // of tag 1 is kept.
  void FreeStorage() override;
  void LockList() override;
  void UnlockList() override;

  void FindAndDelete(const TAtomValue* key, const TAtomValue* data, bool mustExist) override;
  void Insert(const TAtomValue* key, const TAtomValue* data) override { Add(key, data); }
  // The session's change count of the stored list; 0 for id 0.
  uint32_t GetChangeStamp() const override;

  // The id as a 32-bit index atom (no data: 0); the point is never kept.
  void ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>* take) override;
  // A copy of every element into an inner list over a clone of the point.
  void WriteToPoint(THDSPoint& point) override;
  std::string GetText() const override;
  void SetText(std::string_view text) override;
  bool IsEmpty() const override { return Count() == 0; }
  void Clear() override;
  // The header and the source's id: both then refer to the same stored list.
  void Assign(const TCustomVal& source, bool deep) override;
  // The caches go and the list is closed, to be opened again at next use.
  void Refresh() override;
  void Detach() override;
  std::unique_ptr<TCustomVal> NewInstance() const override;

  // The order of two cells (-1, 0, 1) and the equality of two value cells, as the data
  // list's callbacks and the sorted search use them.
  int32_t CompareCells(PCell a, PCell b) const;
  bool SameValueCells(PCell a, PCell b) const;

 private:
  // The order of the given (key, value) against the current element.
  int32_t KeyDataCompare(const TAtomValue* key, const TAtomValue* value);
  bool FindSorted(uint8_t mode, const TAtomValue* key, const TAtomValue* value);
  int32_t CompareAtomCells(PCell a, PCell b, bool values) const;
  // Loads the atom from the cell (no cell: no data).
  static void LoadCell(TAtomValue& atom, PCell cell);
  bool StepForward();
  bool StepBack();
  TDataList& Open() const;

  uint32_t listId_ = 0;
  mutable std::unique_ptr<TDataList> dataList_;
  // The atoms the comparisons load cells into; made at first use.
  mutable std::unique_ptr<TAtomValue> cmpValue1_;
  mutable std::unique_ptr<TAtomValue> cmpValue2_;
  mutable std::unique_ptr<TAtomValue> cmpKey1_;
  mutable std::unique_ptr<TAtomValue> cmpKey2_;
};

}  // namespace zn
