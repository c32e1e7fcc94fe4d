// Decimal rounding of 80-bit floats.
//
// A binary float cannot hold most decimal fractions (2.675 is stored a little below
// 2.675), so rounding it as a decimal needs an allowance: `DecimalRound` widens the
// rounding threshold by a relative error, so that a value within that error of a
// decimal half is rounded as that half.
#pragma once

#include <cstdint>

namespace zn {

// Rounding modes of DecimalRound.
enum : uint8_t {
  drNone = 0,      // the value unchanged
  drHalfEven = 1,  // halves to even
  drHalfOdd = 2,   // halves to odd
  drHalfUp = 3,    // halves toward plus infinity
  drHalfDown = 4,  // halves toward minus infinity
  drHalfTowardZero = 5,
  drHalfAwayZero = 6,
  drFloor = 7,  // always toward minus infinity
  drCeil = 8,   // always toward plus infinity
  drTowardZero = 9,
  drAwayZero = 10,
};

// 10^0 .. 10^27, exact in the 80-bit format.
inline constexpr int32_t kMaxPower10 = 27;
long double Power10(int32_t n);  // 0 <= n <= 27

// A scaled value above this magnitude cannot be rounded.
inline constexpr long double kMaxScaledValue = 9223372036854775805.0L;
// The size of one step of the 80-bit mantissa, relative to the value.
inline constexpr double kErrorStep = 1.3383120566796875e-19;

// Truncation, plus one when the fraction is positive / minus one when it is negative.
int64_t Ceil64(long double value);
int64_t Floor64(long double value);

// Rounds to `digits` decimals (a negative count rounds to tens, hundreds, ...) in one of
// the modes above, treating a value within `maxRelErr` (relative, >= 0) of a threshold
// as lying on it. Raises Exception for a negative error, |digits| > 27 and a scaled value
// too large to round. NaN, infinities and mode 0 give the value unchanged.
long double DecimalRound(int32_t digits, uint8_t mode, double maxRelErr, long double value);
// DecimalRound(-power, mode, errorSteps x kErrorStep, value): power -2 means two decimals.
long double RoundToX(int32_t power, uint8_t mode, int32_t errorSteps, long double value);

}  // namespace zn
