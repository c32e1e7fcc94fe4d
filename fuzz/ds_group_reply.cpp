// A group reply read from a peer's raw cell. A reply that reads is written again from its
// state number and selections; that block must read again and write the same bytes, with
// the sources in the same order.
#include <vector>

#include "fuzz/DataSourceSupport.h"
#include "session/datasource/SC_DataSource.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartLayers();
  return 0;
}

namespace {

TCellPtr Written(TDSGroupReply& reply) {
  TDSGroupReplyWriter writer(reply.StateNumber);
  for (TDSGroupReplyEntry& entry : reply.Entries) writer.Add(entry.SourceNumber, *entry.Selection);
  return writer.TakeCell();
}

std::vector<int32_t> Sources(const TDSGroupReply& reply) {
  std::vector<int32_t> numbers;
  for (const TDSGroupReplyEntry& entry : reply.Entries) numbers.push_back(entry.SourceNumber);
  return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  TCellPtr input = fuzz::RawCellOf(data, size);
  TDSGroupReply reply;
  if (!fuzz::Try([&] { reply = ReadGroupReply(input.get()); })) return 0;
  TCellPtr first = Written(reply);
  TDSGroupReply again;
  fuzz::Expect(fuzz::Try([&] { again = ReadGroupReply(first.get()); }), "a written reply reads");
  fuzz::Expect(again.StateNumber == reply.StateNumber && Sources(again) == Sources(reply),
               "a reply reads back its state and sources in order");
  TCellPtr second = Written(again);
  fuzz::Expect(fuzz::DataOf(first.get()) == fuzz::DataOf(second.get()),
               "a reply writes the same bytes twice");
  return 0;
}
