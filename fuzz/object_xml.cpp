// The XML form of cell objects (the text the scenario clipboard carries): a text of
// outside bytes read as a new object, which is walked; what reads is written as XML
// again, which must read to the same object.
#include <string>

#include "foundation/Cells.h"
#include "fuzz/ModelSupport.h"
#include "objectmodel/access/omObjectXml.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  const std::string_view text = fuzz::TextOf(data, size);
  (void)IsObjectXml(text);
  TCellPtr obj;
  if (!fuzz::Try([&] { obj = ObjectFromXml(text); })) return 0;
  fuzz::Expect(obj != nullptr && fuzz::Try([&] { CellObjValidate(obj.get()); }),
               "an object read from XML is valid");
  fuzz::WalkObject(obj.get(), 3);
  std::string xml;
  fuzz::Expect(fuzz::Try([&] { xml = ObjectToXml(obj.get()); }), "an object read writes as XML");
  TCellPtr again;
  fuzz::Expect(fuzz::Try([&] { again = ObjectFromXml(xml); }), "written XML reads");
  fuzz::Expect(CellEqual(again.get(), obj.get()), "written XML reads to the same object");
  return 0;
}
