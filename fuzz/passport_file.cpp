// FINDPASSPORT over arbitrary bit files: the input's first ten bytes are the passport,
// the rest is the file. Every answer is a text; a short or cut file gives its message.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "script/library/FilePassport.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  const std::string passport(reinterpret_cast<const char*>(data), 10);
  const std::string path = fuzz::WriteInput(data + 10, size - 10, "passports.data");
  std::string answer;
  fuzz::Try([&] { answer = FindPassport(passport, path); });
  return 0;
}
