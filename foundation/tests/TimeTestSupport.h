// Short constructors of packed values and an error catcher for the time engine tests.
#pragma once

#include <string>

#include "foundation/TimeEngine.h"
#include "foundation/platform/Exceptions.h"

namespace zn::timetest {

inline TPackedDate D(int y, int m, int d) {
  return MakePackedDate(y, m, d);
}

inline TEvent E(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return MakeEventFromParts(y, mo, d, h, mi, s);
}

// The message of the error that f raises, or "no error".
template <typename F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

}  // namespace zn::timetest
