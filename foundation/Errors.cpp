/*
 * Builds the message for each kind of failure and throws it as EZnException, and recognises
 * flagged errors when they are caught. Among the raise routines only RaiseError can set UserError;
 * the others leave it false.
 */
#include "foundation/Errors.h"

#include <string>

#include "foundation/platform/Cp1251.h"

namespace zn {

void RaiseError(std::string_view message, bool userError) {
  throw EZnException(message, userError);
}

void RaiseErrorFmt(std::string_view fmt, FmtArgs args) { throw EZnException(Format(fmt, args)); }

void CaseOutOfRange(std::string_view text) {
  throw EZnException(std::string("CASE OUT OF RANGE: ") + std::string(text));
}

void IfElseOutOfRange(std::string_view text) {
  throw EZnException(std::string("IF ... ELSE ...: ") + std::string(text));
}

void NotImplemented() { throw EZnException("Не реализовано"_cp); }

void AlgorithmicError(std::string_view text) {
  RaiseError(std::string("Алгоритмическая ошибка ... "_cp) + std::string(text));
}

bool IsFlaggedZnException(const std::exception& e) noexcept {
  // The pointer form of dynamic_cast gives null for other exception types instead of throwing,
  // which suits a noexcept function.
  const auto* z = dynamic_cast<const EZnException*>(&e);
  return z != nullptr && z->UserError;
}

bool IsFlaggedZnException(const std::exception* e) noexcept {
  return e != nullptr && IsFlaggedZnException(*e);
}

}  // namespace zn
