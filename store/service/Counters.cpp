/*
 * Formats counters as text and allocates new ones.
 */
#include "store/service/Counters.h"

#include "foundation/platform/SysUtils.h"

namespace zn::counters {

std::string TCounter::GetText() const {
  return Format("%s = %d", {Name, Value()});
}

std::unique_ptr<TCounter> NewCounter(std::string_view name, std::string_view group,
                                     int32_t value) {
  // The constructor takes group before name, unlike this function; either order would compile.
  return std::make_unique<TCounter>(group, name, value);
}

}  // namespace zn::counters
