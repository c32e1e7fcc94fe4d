// The system's own error class and the raise routines through which code reports a
// failure.
//
// `EZnException` adds one flag to the base error: `UserError` marks an error expected in
// normal use (a refusal the user caused) as opposed to an internal fault. The RPC layer
// carries the flag with the message; the client shows a flagged error without further
// reporting. The raise routines never return, so they close branches in expressions:
//
//     default: CaseOutOfRange("CellGetType(ACell)");
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

class EZnException : public Exception {
 public:
  explicit EZnException(std::string_view message, bool userError = false)
      : Exception(message), UserError(userError) {}

  bool UserError = false;
};

[[noreturn]] void RaiseError(std::string_view message, bool userError = false);
[[noreturn]] void RaiseErrorFmt(std::string_view fmt, FmtArgs args);
// "CASE OUT OF RANGE: " + the source text of the selector that had an unexpected value.
[[noreturn]] void CaseOutOfRange(std::string_view text);
// "IF ... ELSE ...: " + the text of the condition chain that fell through.
[[noreturn]] void IfElseOutOfRange(std::string_view text);
// "Не реализовано".
[[noreturn]] void NotImplemented();
// "Алгоритмическая ошибка ... " + text: a broken internal invariant.
[[noreturn]] void AlgorithmicError(std::string_view text);

// Twins with a result type, for use inside expressions.
template <typename T>
[[noreturn]] T CaseOutOfRangeAs(std::string_view text) {
  CaseOutOfRange(text);
}
template <typename T>
[[noreturn]] T AlgorithmicErrorAs(std::string_view text) {
  AlgorithmicError(text);
}
[[noreturn]] inline int32_t CaseOutOfRangeInt(std::string_view text) {
  CaseOutOfRange(text);
}
[[noreturn]] inline int32_t AlgorithmicErrorInt(std::string_view text) {
  AlgorithmicError(text);
}

// True when e is an EZnException (or a descendant) whose UserError is set.
bool IsFlaggedZnException(const std::exception& e) noexcept;
bool IsFlaggedZnException(const std::exception* e) noexcept;

}  // namespace zn
