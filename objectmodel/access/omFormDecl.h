// Form records: the declaration of one form of a type, the default forms of a type and
// the history of a form's resource, with their stored forms (packed cell objects); and
// a walker over the stored values inside a value block.
//
//   TFormDecl       1 BOOL Deleted (-1 true), 2 GUID, 3 STR Caption, 4 INT FormType,
//                   5 INT FormKind, 6 FLOAT Order (precision -1)
//   TFormTypeDecl   1..4 GUID CreateForm, ModifyForm, ListForm, SelectForm, each written
//                   only when not empty; Flags are not stored
//   TFormHistory    child 1 a node of one record per child, oldest first; a record is a
//                   node of 1 FLOAT Time, 2 STR User, 3 INT Checksum
//
// An all-zero GUID means "none".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Guid.h"

namespace zn {

class TCustomValue;
class TObjMaker;

enum TFormType : uint8_t {
  ftNone, ftClass, ftReport, ftDesktop, ftConstructDesktop, ftConstruct, ftFolder
};
enum TFormKind : uint8_t { fkNone, fkObject, fkList };

bool IsEmptyGUID(const TGUID& guid);

class TFormDecl {
 public:
  TGUID GUID;
  std::string Caption;
  TFormKind FormKind = fkNone;
  TFormType FormType = ftNone;
  bool Deleted = false;
  double Order = 0;  // a date-time: the moment of creation unless changed

  // A new packed cell object; the caller owns it.
  PCell SaveToCell() const;
  // Missing children give false, empty, 0; the GUID is read only when child 2 exists.
  void ReadFromCell(PCell cell);
  void Assign(const TFormDecl& other) { *this = other; }
};

class TFormTypeDecl {
 public:
  // Bits of Flags: the slot's GUID was taken over from a parent configuration.
  static constexpr uint8_t kCreateForm = 1, kModifyForm = 2, kListForm = 4, kSelectForm = 8;

  TGUID CreateForm;
  TGUID ModifyForm;
  TGUID ListForm;
  TGUID SelectForm;
  uint8_t Flags = 0;

  PCell SaveToCell() const;
  // A missing child reads as the empty GUID.
  void ReadFromCell(PCell cell);
  // Fills each empty slot from the other record's non-empty one and marks it in Flags.
  void MergeInherited(const TFormTypeDecl& other);
  // Copies the source's GUIDs whose bit in the source's Flags is clear.
  void AssignOwn(const TFormTypeDecl& source);
  bool IsEmpty() const;

 private:
  // The four slots in the order CreateForm, ModifyForm, ListForm, SelectForm.
  TGUID* Slot(int i);
  const TGUID* Slot(int i) const { return const_cast<TFormTypeDecl*>(this)->Slot(i); }
};

class TFormHistoryRec {
 public:
  TFormHistoryRec() = default;
  TFormHistoryRec(std::string user, uint32_t checksum, double time)
      : User(std::move(user)), Time(time), Checksum(checksum) {}

  std::string User;  // the operating-system user who stored the resource
  double Time = 0;
  uint32_t Checksum = 0;  // BufferChecksum of the whole stored resource cell

  // Children 1..3 of the maker's current node.
  void Save(TObjMaker& maker) const;
  void Load(const TObjMaker& maker);
};

bool SameHistoryRec(const TFormHistoryRec& a, const TFormHistoryRec& b);

class TFormHistory {
 public:
  int32_t Count() const { return static_cast<int32_t>(recs_.size()); }
  // From 0.
  TFormHistoryRec& GetRec(int32_t index) { return recs_.at(static_cast<std::size_t>(index)); }
  const TFormHistoryRec& GetRec(int32_t index) const {
    return recs_.at(static_cast<std::size_t>(index));
  }
  void Add(TFormHistoryRec rec) { recs_.push_back(std::move(rec)); }
  void Clear() { recs_.clear(); }

  PCell SaveToCell() const;
  // Empties the list, then appends one record per child of child 1.
  void LoadFromCell(PCell cell);

 private:
  std::vector<TFormHistoryRec> recs_;
};

// --- Walker over the stored values of a value block --------------------------------

// The marker a callback leaves in its result place for "no change".
inline const PCell kCellUnchanged = reinterpret_cast<PCell>(static_cast<intptr_t>(-1));

// Called with the value rebuilt from its cell (freed after the call) and the result
// place, preset to kCellUnchanged; a cell put there replaces the value's cell and is
// taken over.
using TCellValueProc = std::function<void(TCustomValue& value, PCell& result)>;

// Calls the callback for every stored value (cells of type 10) of the block, inside
// NODEs and nested cell objects, a compressed block (type 17) inflated first.
void VisitCellValues(PCell cell, const TCellValueProc& proc);
// A copy of the block in which every stored value has passed through the callback,
// packed, and compressed again when the input was; the given block is never changed.
// The caller owns the result.
PCell TransformCellValues(PCell cell, const TCellValueProc& proc);

}  // namespace zn
