// Exactness levels of packed dates, times and events: to which part a value is meant.
#pragma once

#include <cstdint>
#include <string>

namespace zn {

enum TValueExactness : uint8_t {
  etnCentury = 0,
  etnYear = 1,
  etnMonth = 2,
  etnDay = 3,
  etnHour = 4,
  etnMinute = 5,
  etnSecond = 6,
};

inline constexpr uint8_t kExactnessCount = 7;

// Plain conversions: no range check.
inline TValueExactness IntToEnum(int32_t value) {
  return static_cast<TValueExactness>(value);
}
inline int32_t EnumToInt(TValueExactness level) {
  return static_cast<int32_t>(level);
}
inline TValueExactness NextLevel(TValueExactness level) {
  return static_cast<TValueExactness>(level + 1);
}

// "Столетия", "Года", ... "Секунды"; empty for a level above 6.
const std::string& ExactnessName(TValueExactness level);
// "С" (Cyrillic), "Y", "M", "D", "HH", "MM", "SS"; empty for a level above 6.
const std::string& ExactnessCode(TValueExactness level);

}  // namespace zn
