// The selection snapshot: what a data source shows at a moment. The server half builds a
// `TDSSelection` (a window of rows around the current object, the window's place in the
// whole list, the allowed operations and the column values of each row) and sends it as
// one selection block; the client half keeps the last one it received. The layouts of
// the selection block, the group reply and the report row are in DSWireFormat.h.
//
// Reading takes bytes from a peer: every size and count is checked before anything is
// allocated, value blocks are validated before they are kept, address cells must make
// the address class expected, and a selection is read into a new object that replaces
// the old contents only once it was read whole. A failed read leaves the selection as it
// was. The objects are used by one thread at a time; only the stamp counter is shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Rtti.h"
#include "foundation/platform/Streams.h"
#include "session/datasource/SC_DSFilter.h"

namespace zn {

class TOMAttrAddr;
class TOMDObjAddr;

// One object of a row: its value tuple (a value block, owned) and its address.
class TDSSelectionObj : public TObject {
  ZN_CLASS(TDSSelectionObj, TObject)

 public:
  TDSSelectionObj();
  ~TDSSelectionObj() override;

  PCell Key() const { return key_.get(); }
  TOMDObjAddr* ObjAddr() const { return objAddr_.get(); }
  // Replace and free the old one; a value block is packed.
  void SetKey(TCellPtr key);
  void SetObjAddr(std::unique_ptr<TOMDObjAddr> addr);

  // The key must be nil or a value block that passes validation; the address cell nil or
  // a data-object address. Nothing changes when the read fails.
  void ReadFrom(TCellReadStream& stream);
  void WriteTo(TStream& stream) const;

 private:
  TCellPtr key_;
  std::unique_ptr<TOMDObjAddr> objAddr_;
};

class TDSSelectionRow : public TObject {
  ZN_CLASS(TDSSelectionRow, TObject)

 public:
  TDSSelectionRow();
  ~TDSSelectionRow() override;

  TDSSelectionObj& Main() const { return *main_; }
  int32_t ExtraCount() const { return static_cast<int32_t>(extra_.size()); }
  TDSSelectionObj* GetExtraAt(int32_t i) const {
    return extra_.at(static_cast<std::size_t>(i)).get();
  }
  // The entry whose address equals addr, or a new one with a copy of it (no key).
  TDSSelectionObj& GetExtra(const TOMDObjAddr& addr);

  // The value block of the column values; nil until a value is set or read.
  TObjMaker* Cells() const { return cells_.get(); }
  // The cell of the column (not copied); nil without Cells or without that child.
  PCell GetCell(int32_t column) const;
  // Stores the cell (taken over) as the column's value, creating Cells when needed.
  void SetCell(int32_t column, TCellPtr cell);

  // A column value must be nil or an atom's transfer block. Nothing changes when the
  // read fails.
  void ReadFrom(TCellReadStream& stream);
  void WriteTo(TStream& stream) const;

 private:
  std::unique_ptr<TDSSelectionObj> main_;
  std::vector<std::unique_ptr<TDSSelectionObj>> extra_;
  std::unique_ptr<TObjMaker> cells_;
};

// Which rows of a window were built anew after the window moved: a row below Start kept
// its index; the others moved by Shift.
class TDSScrollMap : public TObject {
  ZN_CLASS(TDSScrollMap, TObject)

 public:
  int32_t Start = 0;
  int32_t Shift = 0;

  int32_t Count() const { return static_cast<int32_t>(fresh_.size()); }
  // The index the row had in the previous window, or -1 when it had none.
  int32_t MapIndex(int32_t i) const;
  // Stores both, then each row is fresh exactly when it had no previous index.
  void SetShift(int32_t start, int32_t shift);
  // New flags are true. A negative count raises.
  void SetCount(int32_t n);
  // False beyond Count.
  bool IsFresh(int32_t i) const;
  // Nothing beyond Count.
  void SetFresh(int32_t i);

  void ReadFrom(TCellReadStream& stream);
  void WriteTo(TStream& stream) const;

 private:
  std::vector<bool> fresh_;
};

class TDSSelection : public TObject {
  ZN_CLASS(TDSSelection, TObject)

 public:
  TDSSelection();
  ~TDSSelection() override;

  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  // Grows the rows to index + 1 and creates the row of an empty slot. A negative index
  // raises.
  TDSSelectionRow& GetRow(int32_t index);
  // The row at CurrentIndex; nil when that is negative, not below RowCount or an empty
  // slot.
  TDSSelectionRow* CurrentRow() const;
  // New slots are empty, cut ones freed. A negative count raises.
  void SetRowCount(int32_t n);

  TOMAttrAddr* KeyAttr() const { return keyAttr_.get(); }
  TDSScrollMap* ScrollMap() const { return scrollMap_.get(); }
  TObjMaker* Marks() const { return marks_.get(); }
  // Replace and free the old one.
  void SetKeyAttr(std::unique_ptr<TOMAttrAddr> addr);
  void SetScrollMap(std::unique_ptr<TDSScrollMap> map);
  void ClearMarks();

  // Records whether a column allows choosing its value: the column is known by its
  // choice attribute (nil: nothing is recorded) and its outgoing functional. True is
  // written as a BOOL at the column's node of the marks, false clears that node; false
  // creates no marks.
  void SetMark(const TOMAttrAddr* choiceAttr, int32_t outFunc, bool flag);
  // False without marks, without a choice attribute or where nothing is marked.
  bool GetMark(const TOMAttrAddr* choiceAttr, int32_t outFunc) const;

  // Reads a whole selection block into a new selection and only then takes its contents
  // over; a failed read leaves everything as it was. The marks object is kept when the
  // block has marks.
  void ReadFrom(TCellReadStream& stream);
  // Packs the marks first, so that they are written as one block.
  void WriteTo(TStream& stream);

  bool Filtered = false;
  int32_t CurrentIndex = 0;
  int32_t BlockRowCount = 0;
  int32_t ListPosition = 0;
  int32_t ListLength = 0;
  uint8_t Access = 0;
  uint8_t ModifyMode = 0;
  uint8_t EdgeFlags = 0;
  int32_t Stamp = 0;
  int32_t ActiveLink = 0;
  // Set by the client for a selection that came as a report row.
  bool FromReport = false;

 private:
  void TakeContents(TDSSelection& source);

  std::vector<std::unique_ptr<TDSSelectionRow>> rows_;
  std::unique_ptr<TDSScrollMap> scrollMap_;
  std::unique_ptr<TOMAttrAddr> keyAttr_;
  std::unique_ptr<TObjMaker> marks_;
};

// --- Group reply and report row ---------------------------------------------------------

// Collects the group reply: the state number, then the selection of each source.
class TDSGroupReplyWriter {
 public:
  explicit TDSGroupReplyWriter(int32_t stateNumber);

  void Add(int32_t sourceNumber, TDSSelection& selection);
  // The reply as one raw cell; the writer is emptied.
  TCellPtr TakeCell() { return stream_.TakeCell(); }

 private:
  TCellWriteStream stream_;
};

struct TDSGroupReplyEntry {
  int32_t SourceNumber = 0;
  std::unique_ptr<TDSSelection> Selection;
};

struct TDSGroupReply {
  int32_t StateNumber = 0;
  // In the order of the reply.
  std::vector<TDSGroupReplyEntry> Entries;
};

// The reply in a raw cell; a source number without a whole selection after it raises.
TDSGroupReply ReadGroupReply(PCell cell);

// A report row block of a selection that holds exactly one row (any other count raises).
TCellPtr WriteReportRow(TDSSelection& selection);
// The selection of a report row block, marked FromReport; a block whose row count is
// not 1, or with bytes after the selection, raises.
std::unique_ptr<TDSSelection> ReadReportRow(PCell cell);

// --- Stamps -----------------------------------------------------------------------------

// A counter of selection stamps: every Next gives a distinct value, the first 1, each
// higher than those before (until the 32-bit range wraps), from any thread.
class TDSStampCounter {
 public:
  int32_t Next() { return last_.fetch_add(1, std::memory_order_relaxed) + 1; }

 private:
  std::atomic<int32_t> last_{0};
};

// The process-wide stamp of the next selection built by any server data source.
int32_t NextSelectionStamp();

}  // namespace zn
