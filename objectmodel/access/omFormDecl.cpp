/*
 * Turns form records, the default forms of a type and form histories into packed cell objects and
 * back, and walks the stored values inside a value block. Each SaveToCell builds a fresh object
 * with TObjMaker and hands it out, while the loading methods open a maker over a cell that stays
 * the caller's. The walker is a pair of functions that call each other: one opens a block and,
 * when transforming, rebuilds it, the other goes through the children of the maker's current node.
 */
#include "objectmodel/access/omFormDecl.h"

#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"

namespace zn {

namespace {

// Writes a cell made here, freeing it when the maker refuses it.
void WriteNew(TObjMaker& maker, int32_t index, PCell made) {
  TCellPtr cell(made);
  maker.WriteCell(index, cell.get());
  cell.release();
}

std::unique_ptr<TObjMaker> Reader(PCell cell) {
  return TObjMaker::CreateOn(cell, false);
}

}  // namespace

bool IsEmptyGUID(const TGUID& guid) {
  return guid == TGUID{};
}

// --- TFormDecl ---------------------------------------------------------------------

PCell TFormDecl::SaveToCell() const {
  auto maker = TObjMaker::CreateNew();
  maker->WriteBool(1, Deleted);
  WriteNew(*maker, 2, GUIDToCell(GUID));
  maker->WriteStr(3, Caption);
  maker->WriteInt(4, FormType);
  maker->WriteInt(5, FormKind);
  maker->WriteFloat(6, Order);
  return maker->ExtractObj(true);
}

void TFormDecl::ReadFromCell(PCell cell) {
  auto maker = Reader(cell);
  Deleted = maker->ReadBool(1);
  if (PCell guid = maker->GetCell(2)) GUID = CellToGUID(guid);
  Caption = maker->ReadStr(3);
  FormType = static_cast<TFormType>(maker->ReadInt(4));
  FormKind = static_cast<TFormKind>(maker->ReadInt(5));
  Order = maker->ReadFloat(6);
}

// --- TFormTypeDecl -----------------------------------------------------------------

TGUID* TFormTypeDecl::Slot(int i) {
  switch (i) {
    case 0: return &CreateForm;
    case 1: return &ModifyForm;
    case 2: return &ListForm;
    default: return &SelectForm;
  }
}

PCell TFormTypeDecl::SaveToCell() const {
  auto maker = TObjMaker::CreateNew();
  // Slot i goes to child i + 1, so SelectForm, slot 3, is child 4; an empty slot leaves its child
  // number unused and does not move the later ones up.
  for (int i = 0; i < 4; ++i)
    if (!IsEmptyGUID(*Slot(i))) WriteNew(*maker, i + 1, GUIDToCell(*Slot(i)));
  return maker->ExtractObj(true);
}

void TFormTypeDecl::ReadFromCell(PCell cell) {
  auto maker = Reader(cell);
  for (int i = 0; i < 4; ++i) {
    PCell guid = maker->GetCell(i + 1);
    *Slot(i) = guid ? CellToGUID(guid) : TGUID{};
  }
}

void TFormTypeDecl::MergeInherited(const TFormTypeDecl& other) {
  for (int i = 0; i < 4; ++i) {
    // A GUID already present wins, and a slot filled by one merge is no longer empty for the next,
    // so with several parents the first one merged decides.
    if (IsEmptyGUID(*Slot(i)) && !IsEmptyGUID(*other.Slot(i))) {
      *Slot(i) = *other.Slot(i);
      // The bit follows the slot number: ListForm is slot 2, giving 1 << 2 = 4, which is
      // kListForm.
      Flags |= static_cast<uint8_t>(1u << i);
    }
  }
}

void TFormTypeDecl::AssignOwn(const TFormTypeDecl& source) {
  // Slots the source took over from a parent are skipped and keep the target's value. With source
  // Flags 5, binary 0101, only slots 1 and 3 are copied; the target's own Flags stay as they were.
  for (int i = 0; i < 4; ++i)
    if ((source.Flags & (1u << i)) == 0) *Slot(i) = *source.Slot(i);
}

bool TFormTypeDecl::IsEmpty() const {
  for (int i = 0; i < 4; ++i)
    if (!IsEmptyGUID(*Slot(i))) return false;
  return true;
}

// --- History -----------------------------------------------------------------------

void TFormHistoryRec::Save(TObjMaker& maker) const {
  maker.WriteFloat(1, Time);
  maker.WriteStr(2, User);
  // Stored as a signed number with the same bits, so 0xFFFFFFFF is written as -1 and Load casts it
  // back.
  maker.WriteInt(3, static_cast<int32_t>(Checksum));
}

void TFormHistoryRec::Load(const TObjMaker& maker) {
  Time = maker.ReadFloat(1);
  User = maker.ReadStr(2);
  Checksum = static_cast<uint32_t>(maker.ReadInt(3));
}

bool SameHistoryRec(const TFormHistoryRec& a, const TFormHistoryRec& b) {
  return a.Time == b.Time && a.User == b.User && a.Checksum == b.Checksum;
}

PCell TFormHistory::SaveToCell() const {
  auto maker = TObjMaker::CreateNew();
  WriteNew(*maker, 1, NodeCellCreate(0));
  {
    TMakerLevel list(*maker, 1);
    for (int32_t i = 0; i < Count(); ++i) {
      TMakerLevel rec(*maker, i + 1);
      recs_[static_cast<std::size_t>(i)].Save(*maker);
    }
  }
  return maker->ExtractObj(true);
}

void TFormHistory::LoadFromCell(PCell cell) {
  recs_.clear();
  auto maker = Reader(cell);
  TMakerLevel list(*maker, 1);
  const int32_t count = maker->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel rec(*maker, i);
    TFormHistoryRec r;
    r.Load(*maker);
    recs_.push_back(std::move(r));
  }
}

// --- Walker ------------------------------------------------------------------------

namespace {

PCell WalkValueCell(PCell cell, const TCellValueProc& proc, bool transform);

void WalkValueNode(TObjMaker& maker, const TCellValueProc& proc, bool transform) {
  const int32_t count = maker.ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    PCell child = maker.GetCell(i);
    switch (CellGetType(child)) {
      case CELL_ROUTE: {
        std::unique_ptr<TCustomValue> value = CreateValueFromCell(child);
        PCell result = kCellUnchanged;
        proc(*value, result);
        // The marker still in place means the child is kept as it is. A null result is different:
        // when transforming, it goes through WriteNew and empties the child.
        if (result == kCellUnchanged) break;
        if (transform)
          WriteNew(maker, i, result);
        else
          CellFree(result);
        break;
      }
      case CELL_OBJECT: {
        // A nested object comes back as a separate rebuilt copy that replaces the child; when only
        // visiting, the call returns null and nothing is written.
        PCell rebuilt = WalkValueCell(child, proc, transform);
        if (transform) {
          TCellPtr owned(rebuilt);
          maker.WriteObj(i, owned.get());
          owned.release();
        }
        break;
      }
      case CELL_NODE: {
        TMakerLevel level(maker, i);
        WalkValueNode(maker, proc, transform);
        break;
      }
      // Other cells are left alone, including a compressed one stored as a child: only the
      // outermost block is inflated.
      default:
        break;
    }
  }
}

PCell WalkValueCell(PCell cell, const TCellValueProc& proc, bool transform) {
  if (cell == nullptr) return nullptr;
  const bool compressed = CellGetType(cell) == CELL_COMPRESSED;
  TCellPtr inflated(compressed ? CellDecompress(cell) : nullptr);
  if (!transform) {
    auto maker = TObjMaker::CreateOn(compressed ? inflated.get() : cell, false);
    WalkValueNode(*maker, proc, false);
    return nullptr;
  }
  // The maker owns what it edits here, either the freshly inflated cell or a copy of the input, so
  // replacing children does not touch the caller's block.
  auto maker = TObjMaker::CreateOn(compressed ? inflated.release() : CellObjCopy(cell), true);
  WalkValueNode(*maker, proc, true);
  TCellPtr result(maker->ExtractObj(true));
  if (!compressed) return result.release();
  return CellCompress(result.get(), CELL_COMPRESSED);
}

}  // namespace

void VisitCellValues(PCell cell, const TCellValueProc& proc) {
  WalkValueCell(cell, proc, false);
}

PCell TransformCellValues(PCell cell, const TCellValueProc& proc) {
  return WalkValueCell(cell, proc, true);
}

}  // namespace zn
