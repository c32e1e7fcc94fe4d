// Money in device commands: a currency value is a signed 64-bit count of units of
// 1/10,000. Commands carry amounts as decimal texts or floats; these are the two ways
// between the forms, shared by both command families.
#pragma once

#include <cstdint>
#include <string>

namespace zn {

// The amount of the units as the system writes a currency: the integer part, then the
// decimal separator and up to four decimals without trailing zeros ("12,3456", "1,5",
// "-7").
std::string CurrencyText(int64_t units);
// An amount (in currency, not units) as units: times 10,000 rounded to the nearest unit,
// halves to even. A value that is not finite or whose units do not fit in 64 bits
// raises EZnException.
int64_t CurrencyOfAmount(long double amount);
// The units as an amount.
double AmountOfCurrency(int64_t units);

}  // namespace zn
