/*
 * Stores a selection snapshot in memory and turns it into a byte block and back. A selection reads
 * its rows, a row its objects and column values, and each WriteTo puts the fields in exactly the
 * order in which the matching ReadFrom takes them, so both must change together. The readers fill
 * local objects and move them into the members at the end, so an error halfway leaves the old
 * contents. The group reply and the report row wrap the same selection block, and a process-wide
 * counter supplies the stamps.
 */
#include "session/datasource/SC_DataSource.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "session/datasource/DSWireFormat.h"

namespace zn {

namespace {

// A cell that must be a value block: nil, or a cell object that passes validation, since
// later walks read its nested cells where they lie.
TCellPtr ReadValueBlock(TCellReadStream& stream) {
  // The type is tested before CellObjValidate, which expects an object cell. Nil passes as an
  // absent block, and the callers keep it as no key or no marks.
  TCellPtr cell = stream.ReadCell();
  if (!cell) return cell;
  if (CellGetType(cell.get()) != CELL_OBJECT) {
    RaiseErrorFmt("Ячейка потока не является блоком значений: тип %d"_cp,
                  {static_cast<int32_t>(CellGetType(cell.get()))});
  }
  CellObjValidate(cell.get());
  return cell;
}

// A value cell of an address of exactly the class T, or nil; a cell of another kind
// raises before anything is kept.
template <typename T>
std::unique_ptr<T> ReadAddr(TCellReadStream& stream) {
  // The smart pointer still owns the cell after CreateFromCell, so the cell is freed on return and
  // on a raise, and the caller owns just the new address.
  TCellPtr cell = stream.ReadCell();
  if (!cell) return nullptr;
  if (CellGetType(cell.get()) != CELL_ROUTE) {
    RaiseErrorFmt("Ячейка потока не является значением: тип %d"_cp,
                  {static_cast<int32_t>(CellGetType(cell.get()))});
  }
  return TCustomValue::CreateFromCell<T>(cell.get());
}

// SaveToCell makes a temporary cell for the address; WriteCellAndFree takes it over, so nothing is
// left to free here.
void WriteAddr(TStream& stream, const TCustomValue* addr) {
  WriteCellAndFree(stream, TCellPtr(SaveToCell(addr)));
}

// A column value: nil, or an atom's transfer block (a raw cell starting with the class
// code). Anything else would be stored into the row's value block as a cell that later
// walks of the block take for a node or a nested object.
TCellPtr ReadColumnValue(TCellReadStream& stream) {
  // A nil cell stands for a column without a value and skips the check. Any other cell must be raw
  // and long enough for the smallest atom block, so a raw cell shorter than kAtomBlockMinDataSize
  // raises.
  TCellPtr cell = stream.ReadCell();
  if (cell && (CellGetType(cell.get()) != CELL_NONE ||
               CellGetDataSize(cell.get()) < kAtomBlockMinDataSize)) {
    RaiseError("Неверный блок значения колонки в потоке"_cp);
  }
  return cell;
}

// Serves both a negative row index in GetRow and a negative count in SetRowCount; the message
// carries the number as it was given.
[[noreturn]] void RaiseBadIndex(int32_t index) {
  RaiseErrorFmt("Индекс строки выборки вне допустимого диапазона: %d"_cp, {index});
}

}  // namespace

// --- TDSSelectionObj --------------------------------------------------------------------

TDSSelectionObj::TDSSelectionObj() = default;
TDSSelectionObj::~TDSSelectionObj() = default;

// Takes over the key. WriteTo sends the key with a plain WriteCell, so the block has to be packed
// by the time it is stored; nil, other cell types and blocks already packed are kept unchanged.
void TDSSelectionObj::SetKey(TCellPtr key) {
  // A block is written to the stream as its bytes alone, so one that still has cells
  // apart from its block is packed now.
  if (key && CellGetType(key.get()) == CELL_OBJECT && !CellObjIsPacked(key.get())) {
    PCell block = key.get();
    CellObjPack(block);  // frees the unpacked object once the copy is made
    // CellObjPack has put a new pointer into block and freed the old cell, so the old pointer is
    // released, not freed again. Until the pack has succeeded, key remains the owner, so a raise
    // there leaks nothing.
    key.release();
    key.reset(block);
  }
  key_ = std::move(key);
}

void TDSSelectionObj::SetObjAddr(std::unique_ptr<TOMDObjAddr> addr) {
  objAddr_ = std::move(addr);
}

// Both parts are read into locals first. If the address cell raises, the key just read is freed
// and the object keeps its old key and address.
void TDSSelectionObj::ReadFrom(TCellReadStream& stream) {
  TCellPtr key = ReadValueBlock(stream);
  std::unique_ptr<TOMDObjAddr> addr = ReadAddr<TOMDObjAddr>(stream);
  key_ = std::move(key);
  objAddr_ = std::move(addr);
}

void TDSSelectionObj::WriteTo(TStream& stream) const {
  WriteCell(stream, key_.get());
  WriteAddr(stream, objAddr_.get());
}

// --- TDSSelectionRow --------------------------------------------------------------------

TDSSelectionRow::TDSSelectionRow() : main_(std::make_unique<TDSSelectionObj>()) {}
TDSSelectionRow::~TDSSelectionRow() = default;

// A linear search by address; entries without an address are passed over. Entries are held by
// pointer, so a reference returned earlier stays valid when extra_ grows, until a ReadFrom
// replaces the list.
TDSSelectionObj& TDSSelectionRow::GetExtra(const TOMDObjAddr& addr) {
  for (const auto& entry : extra_) {
    if (entry->ObjAddr() && entry->ObjAddr()->IsEqual(addr)) return *entry;
  }
  // The new entry gets an address of its own, so the caller's addr may go away after the call.
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->Assign(addr);
  auto entry = std::make_unique<TDSSelectionObj>();
  entry->SetObjAddr(std::move(copy));
  extra_.push_back(std::move(entry));
  return *extra_.back();
}

// Columns count from 1. Zero and negative numbers answer nil here, while SetCell raises on them.
PCell TDSSelectionRow::GetCell(int32_t column) const {
  if (!cells_ || column <= 0) return nullptr;
  return cells_->GetCell(column);
}

// The column is checked before Cells is created, so a bad number changes nothing. If the store
// raises, the smart pointer still holds the cell and frees it.
void TDSSelectionRow::SetCell(int32_t column, TCellPtr cell) {
  if (column <= 0) RaiseErrorFmt("Неверный номер колонки: %d"_cp, {column});
  if (!cells_) cells_ = TObjMaker::CreateNew();
  // The value block owns the cell once SetCell returns.
  cells_->SetCell(column, cell.get());
  cell.release();
}

void TDSSelectionRow::ReadFrom(TCellReadStream& stream) {
  auto main = std::make_unique<TDSSelectionObj>();
  main->ReadFrom(stream);
  std::vector<std::unique_ptr<TDSSelectionObj>> extra;
  // ReadCount gets the least size that one object takes in the stream, so a count that the
  // remaining bytes cannot hold is refused before reserve allocates for it.
  const int32_t extraCount = stream.ReadCount(kDSSelectionObjMinSize);
  extra.reserve(static_cast<std::size_t>(extraCount));
  for (int32_t i = 0; i < extraCount; ++i) {
    extra.push_back(std::make_unique<TDSSelectionObj>());
    extra.back()->ReadFrom(stream);
  }
  std::unique_ptr<TObjMaker> cells = TObjMaker::CreateNew();
  const int32_t valueCount = stream.ReadCount(kWireNilCellSize);
  // Values travel by position, without column numbers: the third cell belongs to column 3. A nil
  // cell keeps its place in the stream but makes no child, and GetCell then answers nil for that
  // column.
  for (int32_t column = 1; column <= valueCount; ++column) {
    TCellPtr value = ReadColumnValue(stream);
    if (!value) continue;
    cells->SetCell(column, value.get());
    value.release();
  }
  main_ = std::move(main);
  extra_ = std::move(extra);
  cells_ = std::move(cells);
}

// Mirrors ReadFrom: main object, count and extra objects, count and values. A row without Cells
// writes a value count of 0.
void TDSSelectionRow::WriteTo(TStream& stream) const {
  main_->WriteTo(stream);
  WriteInt32(stream, ExtraCount());
  for (const auto& entry : extra_) entry->WriteTo(stream);
  const int32_t valueCount = cells_ ? cells_->ChildCount(0) : 0;
  WriteInt32(stream, valueCount);
  for (int32_t column = 1; column <= valueCount; ++column)
    WriteCell(stream, cells_->GetCell(column));
}

// --- TDSScrollMap -----------------------------------------------------------------------

int32_t TDSScrollMap::MapIndex(int32_t i) const {
  // Example with Start 2 and Count 10: for Shift 3, rows 0 and 1 keep their index, rows 2 to 4
  // give -1 and row 5 gives 2. For Shift -3, row 2 gives 5, row 6 gives 9, and rows 7 to 9 give
  // -1.
  if (i < Start) return i;
  // 64-bit arithmetic: Start, Shift and i may come from a peer.
  const int64_t wide = i;
  if (Shift <= 0) {
    if (wide >= static_cast<int64_t>(Count()) + Shift) return -1;
  } else if (wide < static_cast<int64_t>(Start) + Shift) {
    return -1;
  }
  const int64_t previous = wide - Shift;
  return previous > INT32_MAX ? -1 : static_cast<int32_t>(previous);
}

// Start and Shift are stored first because MapIndex reads them. The flags are computed for the
// present Count, so SetCount has to come before this call; flags set earlier with SetFresh are
// overwritten.
void TDSScrollMap::SetShift(int32_t start, int32_t shift) {
  Start = start;
  Shift = shift;
  for (int32_t i = 0; i < Count(); ++i) fresh_[static_cast<std::size_t>(i)] = MapIndex(i) < 0;
}

// Growing keeps the existing flags and adds true ones, shrinking cuts the tail. The flags are not
// recomputed from Start and Shift here.
void TDSScrollMap::SetCount(int32_t n) {
  if (n < 0) RaiseErrorFmt("Неверное число строк карты прокрутки: %d"_cp, {n});
  fresh_.resize(static_cast<std::size_t>(n), true);
}

bool TDSScrollMap::IsFresh(int32_t i) const {
  return i >= 0 && i < Count() && fresh_[static_cast<std::size_t>(i)];
}

void TDSScrollMap::SetFresh(int32_t i) {
  if (i >= 0 && i < Count()) fresh_[static_cast<std::size_t>(i)] = true;
}

// The flags come from the stream as they were sent and are not derived again from Start and Shift,
// so rows marked by SetFresh arrive too.
void TDSScrollMap::ReadFrom(TCellReadStream& stream) {
  const int32_t start = stream.ReadInt32();
  const int32_t shift = stream.ReadInt32();
  const int32_t count = stream.ReadCount(kDSScrollFlagSize);
  std::vector<bool> fresh(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) fresh[static_cast<std::size_t>(i)] = stream.ReadBool();
  Start = start;
  Shift = shift;
  fresh_ = std::move(fresh);
}

void TDSScrollMap::WriteTo(TStream& stream) const {
  WriteInt32(stream, Start);
  WriteInt32(stream, Shift);
  WriteInt32(stream, Count());
  for (bool flag : fresh_) WriteBool(stream, flag);
}

// --- TDSSelection -----------------------------------------------------------------------

TDSSelection::TDSSelection() = default;
TDSSelection::~TDSSelection() = default;

// GetRow(4) on an empty selection makes five slots and creates the row of the last one; slots 0 to
// 3 stay empty. Rows are held by pointer, so references to other rows survive the growth.
TDSSelectionRow& TDSSelection::GetRow(int32_t index) {
  if (index < 0) RaiseBadIndex(index);
  if (index >= RowCount()) rows_.resize(static_cast<std::size_t>(index) + 1);
  auto& slot = rows_[static_cast<std::size_t>(index)];
  if (!slot) slot = std::make_unique<TDSSelectionRow>();
  return *slot;
}

// CurrentIndex is a public field that may also come from a stream, where it is not compared with
// the row count. The range is therefore tested at each use.
TDSSelectionRow* TDSSelection::CurrentRow() const {
  if (CurrentIndex < 0 || CurrentIndex >= RowCount()) return nullptr;
  return rows_[static_cast<std::size_t>(CurrentIndex)].get();
}

void TDSSelection::SetRowCount(int32_t n) {
  if (n < 0) RaiseBadIndex(n);
  rows_.resize(static_cast<std::size_t>(n));
}

void TDSSelection::SetKeyAttr(std::unique_ptr<TOMAttrAddr> addr) {
  keyAttr_ = std::move(addr);
}

void TDSSelection::SetScrollMap(std::unique_ptr<TDSScrollMap> map) {
  scrollMap_ = std::move(map);
}

void TDSSelection::ClearMarks() {
  marks_.reset();
}

// Nothing is done when the mark already has the wanted state. For false on an unmarked column this
// return comes before marks_ is created.
void TDSSelection::SetMark(const TOMAttrAddr* choiceAttr, int32_t outFunc, bool flag) {
  if (!choiceAttr || GetMark(choiceAttr, outFunc) == flag) return;
  // A differing true flag means that the node is not marked yet, and the other way round:
  // only true creates marks.
  if (!marks_) marks_ = TObjMaker::CreateNew();
  TMakerLevel level(*marks_, 0);
  EnterValueRoute(*marks_, *choiceAttr, outFunc);
  if (flag)
    marks_->WriteBool(0, true);
  else
    marks_->Delete(0, false);
}

bool TDSSelection::GetMark(const TOMAttrAddr* choiceAttr, int32_t outFunc) const {
  if (!marks_ || !choiceAttr) return false;
  TMakerLevel level(*marks_, 0);
  EnterValueRoute(*marks_, *choiceAttr, outFunc);
  return marks_->ReadBool(0);
}

// Everything goes into the local selection, and TakeContents at the end is the single step that
// changes this one. The order of the reads is the layout of the block.
void TDSSelection::ReadFrom(TCellReadStream& stream) {
  TDSSelection read;
  read.Stamp = stream.ReadInt32();
  read.Filtered = stream.ReadBool();
  read.CurrentIndex = stream.ReadInt32();
  read.BlockRowCount = stream.ReadInt32();
  read.ListPosition = stream.ReadInt32();
  read.ListLength = stream.ReadInt32();
  read.Access = ReadByte(stream);
  // The mode travels as a 32-bit number and just its low byte is kept, so 258 would be read as 2.
  read.ModifyMode = static_cast<uint8_t>(stream.ReadInt32() & 0xFF);
  read.EdgeFlags = ReadByte(stream);
  read.keyAttr_ = ReadAddr<TOMAttrAddr>(stream);
  read.ActiveLink = stream.ReadInt32();
  if (stream.ReadBool()) {
    read.scrollMap_ = std::make_unique<TDSScrollMap>();
    read.scrollMap_->ReadFrom(stream);
  }
  // The row count is checked against the least size of a row before the reserve, and each row then
  // checks the counts inside itself.
  const int32_t rowCount = stream.ReadCount(kDSSelectionRowMinSize);
  read.rows_.reserve(static_cast<std::size_t>(rowCount));
  for (int32_t i = 0; i < rowCount; ++i) {
    read.rows_.push_back(std::make_unique<TDSSelectionRow>());
    read.rows_.back()->ReadFrom(stream);
  }
  TCellPtr marks = ReadValueBlock(stream);
  if (marks) {
    // The maker is created as owner of the block. The smart pointer lets go only after that, so a
    // raise in CreateOn still frees the block.
    read.marks_ = TObjMaker::CreateOn(marks.get(), true);
    marks.release();
  }
  TakeContents(read);
}

// Moves the owned parts and copies the plain fields; source is left without its rows. FromReport
// is not touched, since it is no part of the block. A field added to the block must be added here
// as well, or a read would drop it.
void TDSSelection::TakeContents(TDSSelection& source) {
  Filtered = source.Filtered;
  CurrentIndex = source.CurrentIndex;
  BlockRowCount = source.BlockRowCount;
  ListPosition = source.ListPosition;
  ListLength = source.ListLength;
  Access = source.Access;
  ModifyMode = source.ModifyMode;
  EdgeFlags = source.EdgeFlags;
  Stamp = source.Stamp;
  ActiveLink = source.ActiveLink;
  rows_ = std::move(source.rows_);
  scrollMap_ = std::move(source.scrollMap_);
  keyAttr_ = std::move(source.keyAttr_);
  if (!source.marks_) {
    // A block without marks drops the marks object, so a pointer got earlier from Marks() is then
    // dead. When both sides have marks the object survives and just its block is exchanged.
    marks_.reset();
  } else if (!marks_) {
    marks_ = std::move(source.marks_);
  } else {
    // The marks object stays; it takes the new block over.
    marks_->SetObj(source.marks_->ExtractObj(false));
    // The block was extracted from the source's maker, so this maker must be the one that frees
    // it.
    marks_->OwnsObj = true;
  }
}

// Not const, because the marks may be packed in place on the way. The scroll map is optional and
// is preceded by a flag; the marks come last, as a nil cell when there are none.
void TDSSelection::WriteTo(TStream& stream) {
  WriteInt32(stream, Stamp);
  WriteBool(stream, Filtered);
  WriteInt32(stream, CurrentIndex);
  WriteInt32(stream, BlockRowCount);
  WriteInt32(stream, ListPosition);
  WriteInt32(stream, ListLength);
  WriteByte(stream, Access);
  WriteInt32(stream, ModifyMode);
  WriteByte(stream, EdgeFlags);
  WriteAddr(stream, keyAttr_.get());
  WriteInt32(stream, ActiveLink);
  WriteBool(stream, scrollMap_ != nullptr);
  if (scrollMap_) scrollMap_->WriteTo(stream);
  WriteInt32(stream, RowCount());
  // An empty slot is written as a row that holds nothing, as a new row would be.
  const TDSSelectionRow emptyRow;
  for (const auto& row : rows_) (row ? *row : emptyRow).WriteTo(stream);
  if (marks_ && marks_->Obj()) {
    // A block read from a peer is packed already and may carry its sender's write
    // protection, under which packing would refuse.
    if (!CellObjIsPacked(marks_->Obj())) marks_->Pack();
    WriteCell(stream, marks_->Obj());
  } else {
    WriteCell(stream, nullptr);
  }
}

// --- Group reply and report row ---------------------------------------------------------

TDSGroupReplyWriter::TDSGroupReplyWriter(int32_t stateNumber) {
  WriteInt32(stream_, stateNumber);
}

// An entry is the source number followed directly by its selection, with no entry count or length,
// so entries are added one after another to the same stream.
void TDSGroupReplyWriter::Add(int32_t sourceNumber, TDSSelection& selection) {
  WriteInt32(stream_, sourceNumber);
  selection.WriteTo(stream_);
}

TDSGroupReply ReadGroupReply(PCell cell) {
  TCellReadStream stream;
  stream.AttachCell(cell);
  TDSGroupReply reply;
  reply.StateNumber = stream.ReadInt32();
  // The reply carries no entry count, so the loop runs to the end of the cell. A cell with just
  // the state number gives an empty list; an incomplete entry raises from the reads.
  while (!stream.AtEnd()) {
    TDSGroupReplyEntry entry;
    entry.SourceNumber = stream.ReadInt32();
    entry.Selection = std::make_unique<TDSSelection>();
    entry.Selection->ReadFrom(stream);
    reply.Entries.push_back(std::move(entry));
  }
  return reply;
}

// The row count is checked before anything is written, since ReadReportRow refuses a block with
// any other count.
TCellPtr WriteReportRow(TDSSelection& selection) {
  if (selection.RowCount() != 1) {
    RaiseErrorFmt("Строка отчёта должна содержать одну строку выборки, а не %d"_cp,
                  {selection.RowCount()});
  }
  TCellWriteStream stream;
  selection.WriteTo(stream);
  return stream.TakeCell();
}

std::unique_ptr<TDSSelection> ReadReportRow(PCell cell) {
  TCellReadStream stream;
  stream.AttachCell(cell);
  auto selection = std::make_unique<TDSSelection>();
  selection->ReadFrom(stream);
  // The whole cell must be used up: bytes left after the selection are an error here, whereas in a
  // group reply they would start the next entry.
  if (selection->RowCount() != 1 || !stream.AtEnd()) {
    RaiseError("Неверный блок строки отчёта в потоке"_cp);
  }
  selection->FromReport = true;
  return selection;
}

// --- Stamps -----------------------------------------------------------------------------

int32_t NextSelectionStamp() {
  // One counter for the process, created on the first call. Its first stamp is 1, so the 0 of a
  // new TDSSelection differs from it.
  static TDSStampCounter counter;
  return counter.Next();
}

}  // namespace zn
