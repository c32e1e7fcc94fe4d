/*
 * Exercises the routines that raise EZnException, their twins that can stand inside expressions,
 * and IsFlaggedZnException. Raised runs a callable and hands back the caught error, so that the
 * tests can inspect its message and its UserError flag. The flag is clear unless the raising call
 * asks for it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {
namespace {

// Runs f, which must raise EZnException; answers it.
EZnException Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZnException& e) {
    // Returned by value, because the caught object does not outlive the handler.
    return e;
  }
  // ADD_FAILURE records the failure without leaving the function, so an empty error is still
  // returned for the caller to examine.
  ADD_FAILURE() << "no EZnException";
  return EZnException("");
}

TEST(RaiseRoutines, BuildTheirMessagesWithTheUserFlagClear) {
  struct Case {
    std::function<void()> raise;
    std::string message;
  } cases[] = {
      {[] { RaiseError("Объект защищен от записи"_cp); }, "Объект защищен от записи"_cp},
      {[] {
         RaiseErrorFmt("%s: %d", {"n", 5});
       },
       "n: 5"},
      {[] { CaseOutOfRange("CellGetType(ACell)"); }, "CASE OUT OF RANGE: CellGetType(ACell)"},
      {[] { IfElseOutOfRange("a > b"); }, "IF ... ELSE ...: a > b"},
      {[] { NotImplemented(); }, "Не реализовано"_cp},
      {[] { AlgorithmicError("x"); }, "Алгоритмическая ошибка ... x"_cp},
  };
  for (const Case& c : cases) {
    EZnException e = Raised(c.raise);
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_FALSE(e.UserError) << c.message;
  }
}

TEST(RaiseRoutines, CarryTheUserFlagWhenAsked) {
  EXPECT_TRUE(Raised([] { RaiseError("отказ"_cp, true); }).UserError);
  EXPECT_FALSE(Raised([] { RaiseError("отказ"_cp); }).UserError);
}

TEST(RaiseRoutines, TwinsCloseBranchesInsideExpressions) {
  // The twin is declared with a result, so it fits the conditional operator beside 10, yet it
  // raises instead of delivering a value.
  auto pick = [](int k) -> int32_t { return k == 1 ? 10 : CaseOutOfRangeInt("k"); };
  EXPECT_EQ(pick(1), 10);
  EXPECT_EQ(Raised([&] { pick(2); }).Message(), "CASE OUT OF RANGE: k");
  auto name = [](int k) -> std::string {
    // The template argument gives both branches the type std::string.
    return k == 1 ? std::string("one") : AlgorithmicErrorAs<std::string>("k");
  };
  EXPECT_EQ(Raised([&] { name(0); }).Message(), "Алгоритмическая ошибка ... k"_cp);
  EXPECT_EQ(Raised([] { (void)AlgorithmicErrorInt("i"); }).Message(),
            "Алгоритмическая ошибка ... i"_cp);
}

// Adds nothing to its parent; it shows that the flag also counts on descendants of EZnException.
class EDerived : public EZnException {
 public:
  using EZnException::EZnException;
};

TEST(IsFlaggedZnException, OnlyFlaggedErrorsOfTheSystemsClassCount) {
  EXPECT_TRUE(IsFlaggedZnException(EZnException("m", true)));
  EXPECT_TRUE(IsFlaggedZnException(EDerived("m", true)));
  EXPECT_FALSE(IsFlaggedZnException(EZnException("m", false)));
  // Another class with the same message is not flagged.
  EXPECT_FALSE(IsFlaggedZnException(Exception("m")));
  EXPECT_FALSE(IsFlaggedZnException(EConvertError("m")));
  // The cast selects the overload that takes a pointer, for which null simply means not flagged.
  EXPECT_FALSE(IsFlaggedZnException(static_cast<const std::exception*>(nullptr)));
  EZnException flagged("m", true);
  EXPECT_TRUE(IsFlaggedZnException(&flagged));
}

}  // namespace
}  // namespace zn
