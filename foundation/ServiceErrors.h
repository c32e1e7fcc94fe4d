// The service error classes and the hooks of the error reporter.
//
// `EZnService` is the error of the object services: besides the message and the help
// context it carries a code byte and a flag that is set when the error is made (the
// raising code may clear it). `EZnServiceHidden` is the same error for cases the user
// is not shown.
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

  uint8_t Code = 0;
  bool Flag = true;
};

class EZnServiceHidden : public EZnService {
 public:
  using EZnService::EZnService;
};

// Tells whether an error is a user-level error.
using TErrorClassifier = bool (*)(const std::exception& error);

void RegisterIgnoredException(const std::type_info& errorClass);
void SetErrorClassifier(TErrorClassifier classifier);

}  // namespace zn
