// The system's users as data objects: objects of the standard type "Пользователь" with
// the text attributes "Login" and "Password", listed on the super-object by the reverse
// list of the user type's super-object reference.
//
// Logins compare without regard to case by the CP1251 tables, passwords exactly; the
// first user of the list whose login matches decides a login check. A password this unit
// writes is stored as a salted slow hash (omPasswords.h); a clear stored value still
// checks, so older stores keep working.
//
// The four built-in users are "system", "admin", "designer" and "user". The first three
// get the setting common\InitialUserPassword, "user" the setting
// common\InitialOrdinaryUserPassword; both are empty when unset.
//
// Unless an operation says it opens its own transaction, it runs on the calling
// thread's session context inside a transaction the caller opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

class TAttr;
class TTransactionEngineImpl;
class TType;

inline constexpr int32_t kBuiltinUserCount = 4;
// The login of built-in user 0 to 3.
std::string_view BuiltinUserLogin(int32_t index);
// The initial password of built-in user 0 to 3, from the settings.
std::string BuiltinUserPassword(int32_t index);
// The index of the first built-in user of the login (case-blind); 3 when none.
int32_t BuiltinUserIndex(std::string_view login);

// The user type and its attributes in the thread's declaration; nil where missing.
struct TUserModel {
  TType* User = nullptr;
  TAttr* Login = nullptr;
  TAttr* Password = nullptr;
};
TUserModel UserModel();

class TOMUser {
 public:
  // IDO 0 is the system user: login "system", role 0; another IDO reads its login.
  explicit TOMUser(uint32_t ido);

  uint32_t Ido = 0;
  std::string Login;
  uint8_t Role = 0;
};

// The IDOs of all users in the order of the users list; empty without a declaration, in
// a new store, and when reading fails (the failure is logged).
std::vector<uint32_t> GetUserList();
// The user's login, in a read transaction of its own.
std::string GetUserName(TTransactionEngineImpl& engine, uint32_t ido);
// The first user of the login decides: true, with its IDO, when its password matches.
// False without a declaration, in a new store and for a login no user has.
bool CheckUserLogin(std::string_view login, std::string_view password, uint32_t& ido);
// The IDO of built-in user index when it still has its initial password; 0 otherwise.
uint32_t BuiltinUserObject(int32_t index);
// The first user of the login (case-blind); 0 when none.
uint32_t FindUserByName(TTransactionEngineImpl& engine, std::string_view login);
// A new user object (it becomes current) with its login and the hash of the password.
void CreateUserObject(std::string_view login, std::string_view password);
// Sets the current object's password to the hash of the text.
bool SetUserPassword(std::string_view password);
// When the users list is empty, creates the four built-in users in index order in one
// modify transaction of its own; a failure commits none of them and passes on.
void EnsureBuiltinUsers(TTransactionEngineImpl& engine);

void RegisterUsers();
void UnregisterUsers();

}  // namespace zn
