// The system's users (see the head of omUsers.h).
#include "objectmodel/access/omUsers.h"

#include <exception>
#include <memory>

#include "foundation/AppConfig.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omPasswords.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"

namespace zn {

namespace {

// Constant initialization makes the log usable whatever order static objects are constructed in.
constinit TUnitLog gLog("omUsers");

constexpr std::string_view kBuiltinLogins[kBuiltinUserCount] = {"system", "admin", "designer",
                                                                 "user"};

// The store holds no committed object yet: a read state sees version 0, the first write
// state is numbered 1.
bool IsNewStore(const TSessionContextImpl& context) {
  // State 1 therefore counts as new for a writer, which is still filling it, but not for a reader,
  // which sees the first commit there.
  return context.StateNumber() <= (context.IsWriteState() ? 1 : 0);
}

// The thread's context when it has a declaration and the store is not new.
const TSessionContextImpl* UsableContext() {
  const auto* context = dynamic_cast<const TSessionContextImpl*>(CurrentSessionContext());
  if (context == nullptr || context->GetDeclaration() == nullptr || IsNewStore(*context))
    return nullptr;
  return context;
}

}  // namespace

std::string_view BuiltinUserLogin(int32_t index) {
  if (index < 0 || index >= kBuiltinUserCount) CaseOutOfRange("AIndex");
  return kBuiltinLogins[index];
}

std::string BuiltinUserPassword(int32_t index) {
  // Called only for its range check. Without it an index such as 7 would quietly read
  // InitialUserPassword.
  BuiltinUserLogin(index);
  const std::string_view key = index == 3 ? "InitialOrdinaryUserPassword" : "InitialUserPassword";
  return AppConfigValue("common", key).ReadString("");
}

int32_t BuiltinUserIndex(std::string_view login) {
  for (int32_t i = 0; i < kBuiltinUserCount; ++i)
    if (AnsiSameText(kBuiltinLogins[i], login)) return i;
  // An unknown login gives the same index as "user", so the result alone does not tell a caller
  // whether the login is built in.
  return 3;
}

TUserModel UserModel() {
  // The attributes are looked up only after the type is found, so a non-null Login or Password
  // also proves that the declaration and the type exist.
  TUserModel model;
  TDeclaration* declaration = ThreadDeclaration();
  if (declaration == nullptr) return model;
  model.User = declaration->Types().FindByGUID(metastd::kUserTypeGUID);
  if (model.User == nullptr) return model;
  model.Login = model.User->FindAttrByGUID(metastd::kLoginGUID);
  model.Password = model.User->FindAttrByGUID(metastd::kPasswordGUID);
  return model;
}

TOMUser::TOMUser(uint32_t ido) : Ido(ido) {
  // The system user needs no declaration and no stored object; Role keeps its default 0.
  if (ido == 0) {
    Login = BuiltinUserLogin(0);
    return;
  }
  const TUserModel model = UserModel();
  if (model.Login == nullptr) RaiseError("нет атрибута Login пользователя"_cp);
  Login = GetObjString(ido, model.Login->IDA, 0);
  // The role is the login's built-in index, compared without regard to case: "Admin" gives 1, and
  // a login outside the built-in four, such as "guest", gives 3.
  Role = static_cast<uint8_t>(BuiltinUserIndex(Login));
}

std::vector<uint32_t> GetUserList() {
  std::vector<uint32_t> users;
  if (UsableContext() == nullptr) return users;
  const TUserModel model = UserModel();
  if (model.User == nullptr) return users;
  try {
    // node owns the list; the cast pointer below only borrows it and is valid while node lives.
    std::unique_ptr<TCustomVal> node = TypeObjectList(*model.User);
    auto* list = dynamic_cast<TListVal*>(node.get());
    if (list == nullptr || list->Count() == 0) return users;
    // The loop reads an element before it advances, so it relies on the count check above and on
    // starting at the first element.
    list->First();
    do {
      users.push_back(AtomIdoOrNil(list->GetValueAtom()));
    } while (ListValNext(*list, true));
  } catch (const std::exception& e) {
    gLog.Write("Список пользователей не прочитан: "_cp + e.what());
    // Drops what was read before the failure, so callers get the whole list or an empty one, never
    // a part that looks complete.
    users.clear();
  }
  return users;
}

std::string GetUserName(TTransactionEngineImpl& engine, uint32_t ido) {
  engine.BeginRead(0, 0);
  std::string login;
  try {
    // The login is copied out while the transaction is open. Both the normal path and the catch
    // end the read, so a failing TOMUser leaves no transaction behind.
    login = TOMUser(ido).Login;
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  return login;
}

bool CheckUserLogin(std::string_view login, std::string_view password, uint32_t& ido) {
  // Cleared first, so every false return leaves 0 here and not a value from the caller's earlier
  // use.
  ido = 0;
  const TUserModel model = UserModel();
  if (model.Login == nullptr || model.Password == nullptr) return false;
  for (uint32_t user : GetUserList()) {
    if (!AnsiSameText(GetObjString(user, model.Login->IDA, 0), login)) continue;
    // A wrong password ends the search at once: with two users called "admin", the second is not
    // tried even if the password given is its own.
    if (!PasswordMatches(GetObjString(user, model.Password->IDA, 0), password)) return false;
    ido = user;
    return true;
  }
  return false;
}

uint32_t BuiltinUserObject(int32_t index) {
  uint32_t ido = 0;
  // The check uses the configured password, so changing that setting after the user was created
  // also gives 0, although the stored password is untouched.
  return CheckUserLogin(BuiltinUserLogin(index), BuiltinUserPassword(index), ido) ? ido : 0;
}

uint32_t FindUserByName(TTransactionEngineImpl& engine, std::string_view login) {
  // The list is read on the thread's current context, while GetUserName opens and ends a separate
  // read transaction for each user tested.
  for (uint32_t user : GetUserList())
    if (AnsiSameText(GetUserName(engine, user), login)) return user;
  return 0;
}

void CreateUserObject(std::string_view login, std::string_view password) {
  const TUserModel model = UserModel();
  if (model.User == nullptr || model.Login == nullptr || model.Password == nullptr)
    RaiseError("в метаданных нет пользователей"_cp);
  uint32_t ido = 0;
  // Must come before the two writes below: they name no object and go to the current one, which is
  // the object created here.
  if (!CreateObjectOfType(*model.User, &ido)) RaiseError("not DoAction_CreateObject");
  SetStringValue(model.Login->IDA, 0, login);
  SetUserPassword(password);
}

bool SetUserPassword(std::string_view password) {
  const TUserModel model = UserModel();
  if (model.Password == nullptr) RaiseError("нет атрибута Password пользователя"_cp);
  // The hash is made here, so callers pass clear text; passing a hash would store a hash of a
  // hash.
  return SetStringValue(model.Password->IDA, 0, HashPassword(password));
}

void EnsureBuiltinUsers(TTransactionEngineImpl& engine) {
  // Works in two steps: a read transaction finds out whether users exist, and only after it has
  // ended does a modify transaction create them. A declaration without the user type ends the work
  // after the first step.
  engine.BeginRead(0, 0);
  bool hasUsers = false;
  try {
    const TUserModel model = UserModel();
    if (model.User == nullptr) {
      engine.EndRead();
      return;
    }
    // In a new store the list is not read at all; hasUsers stays false and the built-in users are
    // created.
    if (UsableContext() != nullptr) {
      std::unique_ptr<TCustomVal> node = TypeObjectList(*model.User);
      const auto* list = dynamic_cast<const TListVal*>(node.get());
      hasUsers = list != nullptr && list->Count() > 0;
    }
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  if (hasUsers) return;
  engine.BeginModify(0, false, 0.0);
  try {
    // One transaction spans all four, so an error at the third user also discards the first two.
    for (int32_t i = 0; i < kBuiltinUserCount; ++i)
      CreateUserObject(BuiltinUserLogin(i), BuiltinUserPassword(i));
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

void RegisterUsers() {
  gLog.Open();
}

void UnregisterUsers() {
  gLog.Close();
}

}  // namespace zn
