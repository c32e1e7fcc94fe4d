// The service error classes and the hooks of the error reporter.
//
// `EZnService` is the error of the object services: besides the message and the help
// context it carries a code byte and a flag that is set when the error is made (the
// raising code may clear it). `EZnServiceHidden` is the same error for cases the user
// is not shown.
//
// The object services raise it with a service code (kept both in `Code` and in the help
// context), the hidden mark and the critical mark (`Flag`): callers retry a busy service
// (an error without the critical mark) and give up on a broken one.
//
// The error reporter of the interactive programs ignores registered error classes and
// asks a classifier whether an error is a user-level one. This program has no such
// reporter: both hooks accept their argument and do nothing.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>
#include <typeinfo>

#include "foundation/platform/Exceptions.h"

namespace zn {

class EZnService : public Exception {
 public:
  explicit EZnService(std::string_view message, int32_t helpContext = 0)
      : Exception(message, helpContext) {}
  // A service error: the code goes into the help context and into Code.
  EZnService(std::string_view message, uint8_t code, bool hidden, bool critical)
      : Exception(message, code), Code(code), Flag(critical), Hidden(hidden) {}

  // The service code; also the help context.
  int32_t ServiceCode() const { return HelpContext; }
  // The critical mark: a broken service rather than a busy one.
  bool IsCritical() const { return Flag; }

  uint8_t Code = 0;
  bool Flag = true;
  // Not shown to the user and not logged when raised.
  bool Hidden = false;
};

class EZnServiceHidden : public EZnService {
 public:
  explicit EZnServiceHidden(std::string_view message, int32_t helpContext = 0)
      : EZnService(message, helpContext) {
    Hidden = true;
  }
  EZnServiceHidden(std::string_view message, uint8_t code, bool critical)
      : EZnService(message, code, true, critical) {}
};

// Tells whether an error is a user-level error.
using TErrorClassifier = bool (*)(const std::exception& error);

void RegisterIgnoredException(const std::type_info& errorClass);
void SetErrorClassifier(TErrorClassifier classifier);

}  // namespace zn
