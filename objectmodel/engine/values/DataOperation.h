// Operation codes of the object model: transfers, arithmetic, logic and comparisons.
//
// The code is one byte wherever it is stored (an operation atom, a functional's
// parameter); only the 15 codes below exist, in this order.
#pragma once

#include <cstdint>
#include <string>

namespace zn {

enum TOperation : uint8_t {
  doTransfer = 0,
  doAdd = 1,
  doSub = 2,
  doMul = 3,
  doDiv = 4,
  loAND = 5,
  loOR = 6,
  loNOT = 7,
  coEqual = 8,
  coNotEqual = 9,
  coMore = 10,
  coMoreEqual = 11,
  coLess = 12,
  coLessEqual = 13,
  coInside = 14,
};

inline constexpr uint8_t kOperationCount = 15;

// The enumeration name of a code ("doTransfer" .. "coInside"); empty for a code outside
// 0..14.
const std::string& OperationName(uint8_t code);

}  // namespace zn
