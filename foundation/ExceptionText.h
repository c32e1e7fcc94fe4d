// The message of an exception caught as a whole (catch (...), a stored exception_ptr).
#pragma once

#include <exception>
#include <string>

namespace zn {

// Its what(), or "unknown exception" for one that is no std::exception.
std::string ExceptionMessage(std::exception_ptr error);

}  // namespace zn
