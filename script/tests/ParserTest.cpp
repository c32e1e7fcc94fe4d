#include <gtest/gtest.h>

#include "script/FuncParser.h"
#include "script/tests/ScriptTestSupport.h"

namespace zn::test {
namespace {

TEST(ParserTest, Smoke) {
  EXPECT_EQ(ParsedStatement("1 + 2 * 3"), "ADD(A:1, B:MUL(A:2, B:3))");
  EXPECT_EQ(RunToText("2 + 3"), "5");
}

}  // namespace
}  // namespace zn::test
