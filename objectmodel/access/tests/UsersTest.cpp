// The users as data objects: the login check, the built-in users and the stored form of
// passwords.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omPasswords.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {
namespace {

// Drives the user list against the store that AccessTest sets up: StoreUsers commits user objects
// through Modify, and Login, UserLogins and StoredPassword read them back, each in a Read of its
// own. The helpers deal in IDOs, with 0 standing for a refused login, so a test compares a login
// directly with the object it created. The built-in user tests also count journal entries to tell
// how many transactions were committed. The gate test at the end uses no store, just threads and
// TFairGate objects.
class UsersTest : public AccessTest {
 protected:
  // Committed: one user per (login, password), in order.
  std::vector<uint32_t> StoreUsers(const std::vector<std::pair<std::string, std::string>>& users) {
    std::vector<uint32_t> idos;
    Modify([&] {
      for (const auto& [login, password] : users) {
        CreateUserObject(login, password);
        // CreateUserObject leaves the new user as the context's current object, so its IDO must be
        // taken before the next round creates another.
        idos.push_back(Context().GetCurrentObject()->GetIdo());
      }
    });
    return idos;
  }
  // CheckUserLogin in a read transaction: the IDO, or 0 when refused.
  uint32_t Login(std::string_view login, std::string_view password) {
    uint32_t ido = 0;
    bool accepted = false;
    Read([&] { accepted = CheckUserLogin(login, password, ido); });
    // Flag and IDO must agree; otherwise the 0 returned here could not stand for a refusal.
    EXPECT_EQ(accepted, ido != 0);
    return ido;
  }
  std::vector<std::string> UserLogins() {
    std::vector<std::string> logins;
    Read([&] {
      for (uint32_t ido : GetUserList()) logins.push_back(TOMUser(ido).Login);
    });
    return logins;
  }
  std::string StoredPassword(uint32_t ido) {
    std::string text;
    Read([&] { text = GetObjString(ido, kPassword, 0); });
    return text;
  }
};

TEST_F(UsersTest, TheFirstUserOfTheLoginDecidesAndPasswordsAreCaseSensitive) {
  // ivan and IVAN count as one login, and the first created answers for it: "Ivan" with p2 is
  // refused although the second user has that very password.
  const std::vector<uint32_t> users =
      StoreUsers({{"ADMIN", "Pw1"}, {"ivan", "p1"}, {"IVAN", "p2"}});
  struct TCase {
    const char* login;
    const char* password;
    uint32_t ido;
  } cases[] = {
      {"admin", "Pw1", users[0]},  {"ADMIN", "Pw1", users[0]}, {"admin", "pw1", 0},
      {"nobody", "Pw1", 0},        {"Ivan", "p1", users[1]},   {"Ivan", "p2", 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Login(c.login, c.password), c.ido) << c.login << " / " << c.password;
}

TEST_F(UsersTest, ANewStoreHasNoUsersToCheck) {
  TJournalingService* service = nullptr;
  std::unique_ptr<TTransactionEngineImpl> empty =
      MakeEngine(nullptr, service, 0, std::make_unique<TAccessDataEngine>());
  // This engine is run by hand, in order: start, build the model, begin the read; at the end the
  // read closes before the service stops.
  empty->ZnBStart(false, false, nullptr, false);
  BuildModel(*empty);
  empty->BeginRead(0, 0);
  // Starts nonzero to prove that a refusal resets the IDO instead of leaving it alone.
  uint32_t ido = 7;
  EXPECT_FALSE(CheckUserLogin("system", "", ido));
  EXPECT_EQ(ido, 0u);
  EXPECT_TRUE(GetUserList().empty());
  empty->EndRead();
  empty->ObjService()->Stop(0);
}

TEST_F(UsersTest, BuiltinRolesFollowTheLoginWithoutRegardToCase) {
  struct TCase {
    const char* login;
    // guest is not one of the four built-in logins, yet it gets 3, the same index as user.
    int32_t index;
  } cases[] = {{"ADMIN", 1}, {"guest", 3}, {"user", 3}, {"System", 0}, {"Designer", 2}};
  for (const TCase& c : cases) EXPECT_EQ(BuiltinUserIndex(c.login), c.index) << c.login;
  const TOMUser system(0);
  EXPECT_EQ(system.Login, "system");
  EXPECT_EQ(system.Role, 0);
  const uint32_t admin = StoreUsers({{"Admin", ""}})[0];
  Read([&] {
    const TOMUser user(admin);
    EXPECT_EQ(user.Login, "Admin");
    EXPECT_EQ(user.Role, 1);
  });
  EXPECT_EQ(GetUserName(Engine(), admin), "Admin");
}

TEST_F(UsersTest, AnEmptyStoreGetsTheFourBuiltinUsersInOneTransaction) {
  WriteSettings("[common]\nInitialUserPassword=s3\nInitialOrdinaryUserPassword=u4\n");
  const size_t journaled = service_->Journal().size();
  EnsureBuiltinUsers(Engine());
  // Four users but one more journal entry: they are committed together.
  EXPECT_EQ(service_->Journal().size(), journaled + 1);
  EXPECT_EQ(UserLogins(), (std::vector<std::string>{"system", "admin", "designer", "user"}));
  EXPECT_NE(Login("designer", "s3"), 0u);
  EXPECT_NE(Login("user", "u4"), 0u);
  // Login opens its own Read inside this one, so read transactions must be able to nest here.
  Read([&] { EXPECT_EQ(BuiltinUserObject(0), Login("system", "s3")); });

  EnsureBuiltinUsers(Engine());
  EXPECT_EQ(service_->Journal().size(), journaled + 1) << "a list with users gets none";
}

TEST_F(UsersTest, AStoreWithAnyUserGetsNoBuiltinUsersAndAFailureCommitsNone) {
  // Makes a create fail while the built-in users are being made; the empty list below shows that
  // the transaction kept none of them. Setting it back to 0 lets StoreUsers succeed.
  data_->FailCreateAt = 3;
  EXPECT_THROW(EnsureBuiltinUsers(Engine()), EZnException);
  EXPECT_TRUE(UserLogins().empty());
  data_->FailCreateAt = 0;
  StoreUsers({{"ivan", "p"}});
  const size_t journaled = service_->Journal().size();
  EnsureBuiltinUsers(Engine());
  EXPECT_EQ(service_->Journal().size(), journaled);
  EXPECT_EQ(UserLogins(), (std::vector<std::string>{"ivan"}));
}

TEST_F(UsersTest, PasswordsAreStoredAsSaltedHashesAndClearOldValuesStillCheck) {
  // Both users get the same password, so a difference between their stored texts can come only
  // from the salt.
  const std::vector<uint32_t> users = StoreUsers({{"a", "secret"}, {"b", "secret"}});
  const std::string stored = StoredPassword(users[0]);
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_NE(StoredPassword(users[1]), stored) << "salted";
  EXPECT_EQ(Login("a", "secret"), users[0]);
  EXPECT_EQ(Login("a", stored), 0u) << "the stored text is no password";

  // A value written as it stands, as older stores hold it.
  Modify([&] {
    // SetStringValue writes to the current object, so the user is selected first. A failed ASSERT
    // leaves just the lambda, and the test goes on to the logins.
    ASSERT_TRUE(SetCurrentObject(users[1]));
    ASSERT_TRUE(SetStringValue(kPassword, 0, "Clear"));
  });
  EXPECT_EQ(Login("b", "Clear"), users[1]);
  EXPECT_EQ(Login("b", "clear"), 0u);
  EXPECT_EQ(Login("b", "Clear "), 0u);
  EXPECT_TRUE(PasswordMatches("", ""));
  EXPECT_FALSE(PasswordMatches("", "x"));
}

// The gate of the password hashes: the waiting ones go in strictly in the order they came,
// and never more than the limit at once.
TEST(FairGateTest, TheWaitingGoInInTheOrderTheyCameAndNeverMoreThanTheLimit) {
  TFairGate single(1);
  // The test itself takes the single place, so every thread below has to queue.
  single.Enter();
  std::mutex lock;
  std::vector<int> order;  // guarded by lock
  std::vector<std::thread> threads;
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&, i] {
      single.Enter();
      {
        // The mutex keeps the vector sound even if the gate wrongly lets two threads in together.
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(i);
      }
      single.Leave();
    });
    // The next one comes only once this one waits.
    ASSERT_TRUE(Eventually([&] { return single.Load().Waiting == i + 1; }));
  }
  // Lets thread 0 in; its own Leave then admits thread 1, and so on to 4.
  single.Leave();
  for (std::thread& t : threads) t.join();
  threads.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // The test's own Enter found the gate free and did not wait, so the peak is 5, not 6.
  EXPECT_EQ(single.Load().PeakWaiting, 5);

  TFairGate three(3);
  std::atomic<int> inside{0}, most{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        three.Enter();
        const int now = ++inside;
        // Raises most to now unless it is already as high. A failed exchange reloads seen: with
        // now 3 and seen 2, if another thread has stored 3 meanwhile, the loop ends.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::yield();
        // Must come before Leave; otherwise a newcomer could be counted beside this thread and
        // most could reach 4 with a correct gate.
        --inside;
        three.Leave();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_LE(three.Load().PeakInside, 3);
  EXPECT_EQ(three.Load().Inside, 0);
}

}  // namespace
}  // namespace zn::test
