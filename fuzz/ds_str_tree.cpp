// A string tree read from a peer's raw cell with Next up to the end. A tree read to the
// end is written again from what Next gave, which must give the input's bytes.
#include <string>
#include <vector>

#include "fuzz/DataSourceSupport.h"
#include "session/datasource/StrTree.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartLayers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  TStrTreeWrite again;
  bool whole = false;
  {
    TStrTreeRead reader;
    reader.AttachCell(fuzz::RawCellOf(data, size));
    whole = fuzz::Try([&] {
      // Every record takes at least one byte, so the input bounds the steps.
      for (std::size_t step = 0; step <= size; ++step) {
        switch (reader.Next()) {
          case strNode:
            again.Add(reader.Name, reader.Value);
            break;
          case strChildrenBegin:
            again.BeginChildren();
            break;
          case strChildrenEnd:
            again.EndChildren();
            break;
          case strEnd:
            fuzz::Expect(reader.Next() == strEnd, "the end stays the end");
            return;
          default:
            fuzz::Expect(false, "Next gives a known record");
        }
      }
      fuzz::Expect(false, "the end is reached within the input's size");
    });
  }
  TCellPtr written = again.TakeCell();
  if (whole) {
    fuzz::Expect(fuzz::DataOf(written.get()) == std::vector<uint8_t>(data, data + size),
                 "a tree read to the end writes its bytes again");
  }
  return 0;
}
