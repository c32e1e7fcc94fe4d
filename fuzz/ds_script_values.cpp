// A script value read from a peer's raw cell. A value that reads is written; that block
// must read again and write the same bytes (the first write is the canonical form: a
// packed atom may read from bytes that its class writes otherwise).
#include <vector>

#include "fuzz/DataSourceSupport.h"
#include "script/values/ScriptTree.h"
#include "session/datasource/StrTree.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartLayers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  TCellPtr input = fuzz::RawCellOf(data, size);
  TValue* value = nullptr;
  if (!fuzz::Try([&] { value = CellToScriptValue(input.get()); })) return 0;
  TValueRef first(value);
  TCellPtr written;
  if (!fuzz::Try([&] { written = ScriptValueToCell(first.Get()); })) return 0;
  TValue* again = nullptr;
  fuzz::Expect(fuzz::Try([&] { again = CellToScriptValue(written.get()); }),
               "a written value reads again");
  TValueRef second(again);
  TCellPtr rewritten;
  fuzz::Expect(fuzz::Try([&] { rewritten = ScriptValueToCell(second.Get()); }),
               "a value read from a written block writes");
  fuzz::Expect(fuzz::DataOf(written.get()) == fuzz::DataOf(rewritten.get()),
               "a value writes the same bytes twice");
  return 0;
}
