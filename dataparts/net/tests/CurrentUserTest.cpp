// The current-user plug-in's exchange "DP_CurrentUser" over TCP and in local mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataparts/net/tests/DocumentFixture.h"

namespace zn::test {
namespace {

TEST_F(DocumentTest, TheUserExchangeAnswersIdsAndNames) {
  TClient& u1 = Connect("u1", "p1");
  // The reply holds the ids as children of node 1, one integer each for the three users the
  // fixture makes: admin, u1 and readonly.
  TObjMaker& ids = u1.Transport().Call(kCurrentUserChannel, kUsersCmdIds, {});
  ASSERT_TRUE(ids.IsNode(1));
  ASSERT_EQ(ids.ChildCount(1), 3);
  {
    TMakerLevel level(ids, 1);
    for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(CellGetType(ids.GetCell(i)), CELL_INT) << i;
  }
  EXPECT_EQ(u1.App->Users().GetUserIds(), users_);

  struct Case {
    int32_t user;
    std::string name;
  };
  // Id 0 belongs to no created user, yet the raw command answers it with "system", while the
  // client's GetUserName refuses the same id further down.
  for (const Case& c : {Case{0, "system"}, Case{Admin(), "admin"}, Case{U1(), "u1"}}) {
    EXPECT_EQ(u1.Transport().Call(kCurrentUserChannel, kUsersCmdName, {c.user}).ReadStr(1), c.name);
  }
  std::string name;
  u1.App->Users().GetUserName(users_[2], name);
  EXPECT_EQ(name, "readonly");
  EXPECT_EQ(ErrorOf([&] { u1.App->Users().GetUserName(0, name); }), "AIDO = ni");
  // A command number the plug-in does not know gets a reply without a first cell, not an error.
  EXPECT_EQ(u1.Transport().Call(kCurrentUserChannel, 3, {Admin()}).GetCell(1), nullptr);
  EXPECT_EQ(u1.App->Users().GetCurrentUserId(), U1());
}

TEST_F(DocumentTest, TheCurrentUserOfALocalClientIsItsServerSessions) {
  TClient& local = Connect("admin", "p", true);
  // An unchanged LastCallId shows that the id was found without a call. GetUserIds is asked only
  // after the comparison, so it may send one.
  const uint32_t calls = local.Transport().LastCallId;
  EXPECT_EQ(local.App->Users().GetCurrentUserId(), Admin());
  EXPECT_EQ(local.Transport().LastCallId, calls);
  EXPECT_EQ(local.App->Users().GetUserIds(), users_);
}

}  // namespace
}  // namespace zn::test
