#include "devices/DeviceValues.h"

#include <cmath>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

std::string CurrencyText(int64_t units) {
  // The magnitude without negating INT64_MIN.
  const uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::string text = units < 0 ? "-" : "";
  text += std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) {
    text += FormatSettings().DecimalSeparator;
    text += fraction;
  }
  return text;
}

int64_t CurrencyOfAmount(long double amount) {
  if (!std::isfinite(amount)) RaiseError("Сумма не является конечным числом"_cp);
  const long double units = amount * 10000.0L;
  // 2^63 is the first value past the range, -2^63 its lowest; the rounded value is
  // checked, since just below 2^63 the extended format still holds halves.
  constexpr long double kLimit = 9223372036854775808.0L;
  const long double rounded = std::nearbyintl(units);
  if (!(rounded >= -kLimit && rounded < kLimit))
    RaiseErrorFmt("Сумма %s вне допустимого диапазона"_cp, {FloatToStr(amount)});
  return static_cast<int64_t>(rounded);
}

double AmountOfCurrency(int64_t units) {
  return static_cast<double>(units) / 10000.0;
}

}  // namespace zn
