#include "foundation/platform/Exceptions.h"

#include <cerrno>
#include <cstring>

#include "foundation/platform/Cp1251.h"

namespace zn {

void Abort() { throw EAbort(); }

std::string SysErrorMessage(int code) {
  char buf[256];
  // GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(code, buf, sizeof buf);
  return Utf8ToCp1251(text ? text : "");
}

void RaiseOSError(int code, std::string_view text) {
  std::string msg = SysErrorMessage(code);
  if (!text.empty()) msg = std::string(text) + ": " + msg;
  throw EOSError(msg, code);
}

void RaiseLastOSError(std::string_view text) { RaiseOSError(errno, text); }

}  // namespace zn
