// A report row read from a peer's raw cell. A row that reads holds exactly one row; it is
// written again, and that block must read again and write the same bytes.
#include "fuzz/DataSourceSupport.h"
#include "session/datasource/SC_DataSource.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartLayers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  TCellPtr input = fuzz::RawCellOf(data, size);
  std::unique_ptr<TDSSelection> row;
  if (!fuzz::Try([&] { row = ReadReportRow(input.get()); })) return 0;
  fuzz::Expect(row->RowCount() == 1 && row->FromReport, "a report row holds one row");
  TCellPtr first;
  fuzz::Expect(fuzz::Try([&] { first = WriteReportRow(*row); }), "a report row writes");
  std::unique_ptr<TDSSelection> again;
  fuzz::Expect(fuzz::Try([&] { again = ReadReportRow(first.get()); }), "a written row reads");
  TCellPtr second;
  fuzz::Expect(fuzz::Try([&] { second = WriteReportRow(*again); }), "a row read again writes");
  fuzz::Expect(fuzz::DataOf(first.get()) == fuzz::DataOf(second.get()),
               "a report row writes the same bytes twice");
  return 0;
}
