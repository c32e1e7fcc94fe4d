// Operations on stored data: the presence kind of a data point and the operation codes
// of the object model (transfers, arithmetic, logic and comparisons).
#pragma once

#include <cstdint>
#include <string>

namespace zn {

// The presence kind of an item: 1 when it is present (not nil), 2 when it is absent.
constexpr uint8_t PresenceKind(const void* item) {
  return item != nullptr ? 1 : 2;
}

// The code is one byte wherever it is stored (an operation atom, a functional's
// parameter); only these 15 codes exist, in this order.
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
