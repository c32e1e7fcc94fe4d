// The services the data layer calls, as the access layer installs them, and the users'
// checks from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "objectmodel/engine/transactions/omAccessLayer.h"

namespace zn::test {
namespace {

using AccessServicesTest = AccessTest;

TEST_F(AccessServicesTest, TheInstalledServicesReadPathsAndEmptinessOfTheData) {
  TAccessLayerServices* services = AccessLayerServices();
  ASSERT_NE(services, nullptr) << "installed by the access layer's start-up";
  Engine().BeginModify(0, false, 0.0);
  const uint32_t target = NewThing([&](TStructValImpl& o) { o.WriteValue(kNum, 0, Number(9).get()); });
  const uint32_t start = NewThing([&](TStructValImpl& o) { o.WriteValue(kRef, 0, Ref(target).get()); });
  const uint32_t blank = NewThing();
  // The path goes from start through its Ref to target and reads Num there, hence 9. The blank
  // object has no Ref, so the same path ends in null.
  std::unique_ptr<TAtomPath> path = MakeAttrPath({kRef, kNum}, {0, 0});
  EXPECT_EQ(ValAsFloat(services->GetObjValueByPath(start, *path).get(), -1), 9);
  EXPECT_EQ(services->GetObjPathValue(blank, *path), nullptr) << "an empty reference on the way";
  EXPECT_EQ(services->GetObjPathValue(start, TAtomPath()), nullptr);

  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(start);
  // Only Ref was filled on start, so the unset number and both untouched lists must count as
  // empty.
  struct TCase {
    int32_t ida;
    bool empty;
  } cases[] = {{kRef, false}, {kNum, true}, {kLinks, true}, {kTags, true}};
  for (const TCase& c : cases) EXPECT_EQ(services->IsValueEmpty(*object, c.ida, 0), c.empty) << c.ida;

  uint32_t made = 0;
  ASSERT_TRUE(services->CreateObjectOfType(*thing_, made));
  // Works on the current object, which the creation just above has set; reading it back by its IDO
  // proves the value reached that object.
  EXPECT_TRUE(services->SetCurrentAttrValue(kNum, 0, TAtomFloat::CreateValue(4)));
  EXPECT_EQ(ValAsFloat(services->GetObjAttrValue(made, *thing_->Attrs()->GetAttr(kNum), 0).get(), 0), 4);
  EXPECT_TRUE(services->SetCurrentObjectById(target));
  EXPECT_EQ(Context().GetCurrentObject()->GetIdo(), target);
  Engine().EndModify(false);
}

TEST_F(AccessServicesTest, TheSystemUserIsFoundOnlyWithItsInitialPassword) {
  TAccessLayerServices& services = RequireAccessLayerServices();
  // The setting must be in place before EnsureBuiltinUsers runs, as the login below expects the
  // system user to have this password.
  WriteSettings("[common]\nInitialUserPassword=s3\n");
  Read([&] { EXPECT_EQ(services.SystemUserIdo(), 0u) << "no users yet"; });
  EnsureBuiltinUsers(Engine());
  uint32_t system = 0;
  Read([&] {
    ASSERT_TRUE(CheckUserLogin("system", "s3", system));
    EXPECT_EQ(services.SystemUserIdo(), system);
  });
  Modify([&] {
    ASSERT_TRUE(SetCurrentObject(system));
    ASSERT_TRUE(SetUserPassword("changed"));
  });
  // The user still exists, but its password no longer matches the configured one, so the service
  // answers 0 as it did with no users.
  Read([&] { EXPECT_EQ(services.SystemUserIdo(), 0u); });
  // Without a data starter there is no engine to make the users on.
  EXPECT_THROW(services.EnsureDefaultUsers(), EZnException);
}

TEST_F(AccessServicesTest, LoginChecksRunFromManyThreadsAtOnce) {
  // Clear stored values keep the check cheap; each thread has its own read transactions.
  const std::vector<std::pair<std::string, std::string>> users = {
      {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
  std::vector<uint32_t> idos;
  Modify([&] {
    for (const auto& [login, password] : users) {
      uint32_t ido = 0;
      ASSERT_TRUE(CreateObjectOfType(*user_, &ido));
      ASSERT_TRUE(SetStringValue(kLogin, 0, login));
      ASSERT_TRUE(SetStringValue(kPassword, 0, password));
      // Kept in the order of users, so idos[t] is the object that thread t must get back.
      idos.push_back(ido);
    }
  });
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < users.size(); ++t) {
    // The index is captured by value because the loop goes on changing it; everything else is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < 50; ++i) {
        Engine().BeginRead(0, 0);
        uint32_t ido = 0;
        // Comparing the IDO as well catches a check that succeeds with another thread's user.
        const bool right = CheckUserLogin(users[t].first, users[t].second, ido) && ido == idos[t];
        // No user has the password "x", so this login must be refused each time.
        const bool refused = !CheckUserLogin(users[t].first, "x", ido);
        Engine().EndRead();
        // Threads only count failures, and the one expectation runs after the join. Four threads
        // of 50 rounds give 200 rounds, each adding at most one.
        if (!right || !refused) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zn::test
