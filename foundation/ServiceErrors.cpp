/*
 * Gives the error reporter's hooks empty bodies, so registering changes nothing.
 */
#include "foundation/ServiceErrors.h"

namespace zn {

void RegisterIgnoredException(const std::type_info&) {}

void SetErrorClassifier(TErrorClassifier) {}

}  // namespace zn
