// A selection block read from a peer's raw cell. A read that succeeds is written; that
// block must read again and write the same bytes. The input is read a second time into
// the selection already read (which replaces its contents, keeping the marks object), and
// the selection is then used the way the client shows it.
#include "fuzz/DataSourceSupport.h"
#include "session/datasource/SC_DataSource.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartLayers();
  return 0;
}

namespace {

TCellPtr Written(TDSSelection& selection) {
  TCellWriteStream stream;
  selection.WriteTo(stream);
  return stream.TakeCell();
}

void ReadInto(TDSSelection& selection, PCell cell) {
  TCellReadStream stream;
  stream.AttachCell(cell);
  selection.ReadFrom(stream);
}

// What the client reads of a selection: the current row, every row's object and values,
// the marks and the scroll map's flags.
void Use(TDSSelection& selection) {
  if (TDSSelectionRow* row = selection.CurrentRow()) (void)row->Main().Key();
  for (int32_t i = 0; i < selection.RowCount() && i < 64; ++i) {
    TDSSelectionRow& row = selection.GetRow(i);
    fuzz::TouchCell(row.Main().Key(), 2);
    for (int32_t column = 1; column <= 8; ++column) fuzz::TouchCell(row.GetCell(column), 1);
  }
  if (TObjMaker* marks = selection.Marks()) fuzz::WalkObject(marks->Obj(), 2);
  if (TDSScrollMap* map = selection.ScrollMap()) {
    for (int32_t i = -1; i <= map->Count() && i < 64; ++i) {
      (void)map->IsFresh(i);
      (void)map->MapIndex(i);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  TCellPtr input = fuzz::RawCellOf(data, size);
  TDSSelection selection;
  if (!fuzz::Try([&] { ReadInto(selection, input.get()); })) return 0;
  TCellPtr first = Written(selection);
  TDSSelection again;
  fuzz::Expect(fuzz::Try([&] { ReadInto(again, first.get()); }), "a written selection reads");
  TCellPtr second = Written(again);
  fuzz::Expect(fuzz::DataOf(first.get()) == fuzz::DataOf(second.get()),
               "a selection writes the same bytes twice");
  fuzz::Expect(fuzz::Try([&] { ReadInto(selection, input.get()); }),
               "the same block reads into a selection that holds one");
  TCellPtr third = Written(selection);
  fuzz::Expect(fuzz::DataOf(first.get()) == fuzz::DataOf(third.get()),
               "a selection read over another writes the same bytes");
  fuzz::Try([&] { Use(selection); });
  return 0;
}
