/*
 * Looks up the name or code of an exactness level in a fixed table indexed by the level's number,
 * so both tables must keep the order of TValueExactness.
 */
#include "foundation/ValueExactness.h"

#include "foundation/platform/Cp1251.h"

namespace zn {

const std::string& ExactnessName(TValueExactness level) {
  static const std::string* names[kExactnessCount] = {
      &"Столетия"_cp, &"Года"_cp, &"Месяца"_cp, &"Дни"_cp, &"Часы"_cp, &"Минуты"_cp, &"Секунды"_cp};
  static const std::string none;
  // The bound is needed because NextLevel(etnSecond) gives 7, one past the table.
  return level < kExactnessCount ? *names[level] : none;
}

const std::string& ExactnessCode(TValueExactness level) {
  static const std::string* codes[kExactnessCount] = {&"С"_cp,  &"Y"_cp,  &"M"_cp, &"D"_cp,
                                                      &"HH"_cp, &"MM"_cp, &"SS"_cp};
  static const std::string none;
  return level < kExactnessCount ? *codes[level] : none;
}

}  // namespace zn
