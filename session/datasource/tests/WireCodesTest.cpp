// The command table: which codes exist, which are one-way, and which end the open
// modifications of slave sources first.
#include <gtest/gtest.h>

#include <set>

#include "session/datasource/DSWireFormat.h"

namespace zn {
namespace {

TEST(WireCodesTest, TheCommandTableGivesEachCodeItsKindAndOrder) {
  const std::set<int32_t> oneWay = {2, 5, 6, 20, -1};
  const std::set<int32_t> endsSlaves = {4, 7, 8, 9, 10, 11, 13, 15, 18};
  const std::set<int32_t> calls = {4,  7,  8,  9,  10, 11, 13, 15, 17, 18,
                                   19, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  for (int32_t code = -2; code <= 40; ++code) {
    const TDSCommandInfo* info = FindDSCommand(code);
    if (!oneWay.count(code) && !calls.count(code)) {
      EXPECT_EQ(info, nullptr) << code;
      continue;
    }
    ASSERT_NE(info, nullptr) << code;
    EXPECT_EQ(info->Kind == TDSCommandKind::OneWay, oneWay.count(code) == 1) << code;
    EXPECT_EQ(info->EndsSlaveModifications, endsSlaves.count(code) == 1) << code;
  }
  // Messages of the other direction and of the group are no client-to-server commands.
  for (int32_t code : {kDSMsgError, kDSMsgReportRow, kDSMsgRequery, kDSGroupCreateSource,
                       kDSGroupFreeSource, kDSGroupRequery, kDSGroupCollectPending}) {
    EXPECT_EQ(FindDSCommand(code), nullptr) << code;
  }
}

}  // namespace
}  // namespace zn
