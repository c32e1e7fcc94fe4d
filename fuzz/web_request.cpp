// The raw request target of the HTTP query gateway: the check of a static file path, the
// percent-decoding and the query parser take any bytes of a request that the listener
// accepted (at most its request limit) without crashing or reading past them.
#include <string>

#include "foundation/SqlQueryParser.h"
#include "fuzz/FuzzSupport.h"
#include "session/web/WebRequest.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The listener refuses longer requests before any of this runs.
  if (size > kMaxWebRequestBytes) return 0;
  const std::string target(reinterpret_cast<const char*>(data), size);
  const std::string file = WebFilePath(target);
  if (IsPlainWebFilePath(file)) {
    fuzz::Expect(("/" + file + "/").find("/../") == std::string::npos, "a plain path has no \"..\" step");
    fuzz::Expect(file.find('\\') == std::string::npos, "a plain path has no backslash");
  }
  std::string query;
  if (!fuzz::Try([&] { query = UrlDecode(target); })) return 0;
  fuzz::Try([&] {
    const TZnSqlQueryParser parser(query);
    fuzz::Expect(parser.Kind <= qkImage, "a known query kind");
  });
  return 0;
}
