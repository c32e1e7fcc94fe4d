/*
 * Rethrows a stored exception so that its type can select the text returned.
 */
#include "foundation/ExceptionText.h"

namespace zn {

std::string ExceptionMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace zn
