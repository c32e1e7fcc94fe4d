/*
 * Maps an operation code to its name by array index, so the names must stay in TOperation order:
 * code 8 gives coEqual.
 */
#include "foundation/DataOperation.h"

namespace zn {

const std::string& OperationName(uint8_t code) {
  static const std::string names[kOperationCount] = {
      "doTransfer", "doAdd",       "doSub",  "doMul",       "doDiv",
      "loAND",      "loOR",        "loNOT",  "coEqual",     "coNotEqual",
      "coMore",     "coMoreEqual", "coLess", "coLessEqual", "coInside"};
  static const std::string none;
  return code < kOperationCount ? names[code] : none;
}

}  // namespace zn
