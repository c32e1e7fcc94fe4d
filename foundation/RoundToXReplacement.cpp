/*
 * Rounds a value to a decimal place by scaling it with a power of ten, rounding to a 64-bit
 * integer and scaling back. A tolerance proportional to the scaled value lets one just short of a
 * boundary count as on it.
 */
#include "foundation/RoundToXReplacement.h"

#include <cmath>

#include "foundation/platform/Exceptions.h"

namespace zn {

namespace {

// Every entry is an integer below 2^64 times a power of two, so the literal is exact.
constexpr long double kPowers10[kMaxPower10 + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L,
};

}  // namespace

// Indexes the table directly, so n must lie in 0..kMaxPower10.
long double Power10(int32_t n) {
  return kPowers10[n];
}

// The cast truncates toward zero, so only a positive remainder steps up: 2.3 gives 3, -2.3 stays
// -2.
int64_t Ceil64(long double value) {
  int64_t r = static_cast<int64_t>(value);
  if (value - static_cast<long double>(r) > 0) ++r;
  return r;
}

int64_t Floor64(long double value) {
  int64_t r = static_cast<int64_t>(value);
  if (value - static_cast<long double>(r) < 0) --r;
  return r;
}

long double DecimalRound(int32_t digits, uint8_t mode, double maxRelErr, long double value) {
  if (std::isnan(value) || std::isinf(value) || mode == drNone) return value;
  if (maxRelErr < 0) throw Exception("DecimalRound: MaxRelErr must be >= 0.");
  if (digits < -kMaxPower10 || digits > kMaxPower10)
    throw Exception("DecimalRound: Digits must be in -27 to +27 range.");

  // Negative digits divide by an exact power, since fractions such as 0.01 have no exact binary
  // form.
  const long double p = kPowers10[digits >= 0 ? digits : -digits];
  long double s = digits >= 0 ? value * p : value / p;
  const long double e = std::fabs(s) * static_cast<long double>(maxRelErr);

  // These modes are symmetric about zero: work on the magnitude.
  bool negated = false;
  if ((mode == drHalfTowardZero || mode == drHalfAwayZero || mode == drTowardZero ||
       mode == drAwayZero) &&
      s < 0) {
    s = -s;
    negated = true;
  }
  if (std::fabs(s) > kMaxScaledValue)
    throw Exception("DecimalRound: Scaled value is too large to round.");

  // The parity of the lower neighbour picks the tie direction: under drHalfEven 2.5 goes down to
  // 2, 3.5 up to 4.
  if (mode == drHalfEven || mode == drHalfOdd) {
    const bool even = Floor64(s) % 2 == 0;
    if (mode == drHalfEven) {
      mode = even ? drHalfDown : drHalfUp;
    } else {
      mode = even ? drHalfUp : drHalfDown;
    }
  }

  long double r;
  switch (mode) {
    case drHalfUp:
    case drHalfAwayZero:
      // With maxRelErr 0.01, 2.49 gets e = 0.0249 and the sum 3.0149 gives 3.
      r = static_cast<long double>(Floor64(s + 0.5L + e));
      break;
    case drHalfDown:
    case drHalfTowardZero:
      r = static_cast<long double>(Ceil64(s - 0.5L - e));
      break;
    case drFloor:
    case drTowardZero:
      r = static_cast<long double>(Floor64(s + e));
      break;
    case drCeil:
    case drAwayZero:
      r = static_cast<long double>(Ceil64(s - e));
      break;
    default:
      r = std::trunc(s);
      break;
  }
  long double result = digits >= 0 ? r / p : r * p;
  return negated ? -result : result;
}

long double RoundToX(int32_t power, uint8_t mode, int32_t errorSteps, long double value) {
  // The sign flips: power 2 means digits -2, so drHalfUp turns 1234 into 12.34, 12, then 1200.
  return DecimalRound(-power, mode, errorSteps * kErrorStep, value);
}

}  // namespace zn
