// The current-user plug-in: the ids and names of the system's users for the client, and
// the current user's id on every side.
//
// `TDPUsers` lives in every client and every server application. Besides its own channel
// it serves the exchange "DP_CurrentUser" on the application's transport:
//
//   code  parameters   reply
//   1     none         1 id list (a node of INT children) of every user object
//   2     1 INT user   1 STR the user's name ("system" for 0)
//
// Other codes are left unanswered. The server reads in a read transaction of the serving
// thread, only after the login (the login plug-in's gate). What needs the control set
// (the action "Текущий пользователь" and the user documents dialog) comes through the
// client factory that the data parts install on the client side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Rtti.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TServerSession;

// The unit's channel "DP_Users".
extern constinit TUnitLog gUsersLog;

// The exchange's channel and codes.
inline constexpr std::string_view kCurrentUserChannel = "DP_CurrentUser";
inline constexpr int32_t kUsersCmdIds = 1;
inline constexpr int32_t kUsersCmdName = 2;

struct TUserInfo {
  std::string Name;
};

// The parts of the client half that need the control set, made by the data parts.
class TDPUsers;
class TUsersClientHalf {
 public:
  virtual ~TUsersClientHalf() = default;
  // The client's session started (after the plug-in forgot what it cached).
  virtual void SessionStarted() = 0;
  // The documents the user holds.
  virtual void ShowUserBlobs(int32_t user) = 0;
};
using TUsersClientFactory = std::function<std::unique_ptr<TUsersClientHalf>(TDPUsers&)>;
// Installed by the data parts on the client; empty removes it.
void SetUsersClientFactory(TUsersClientFactory factory);

class TDPUsers : public TCoreNetworkPlugin {
  ZN_CLASS(TDPUsers, TCoreNetworkPlugin)

 public:
  // Registers "DP_CurrentUser" on the application's transport; on the client side also
  // makes the client half.
  TDPUsers();
  ~TDPUsers() override;

  void SessionStarted() override;

  // The exchange's server side.
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* result);

  // --- Client operations ---
  std::vector<int32_t> GetUserIds();
  // User 0 raises "AIDO = ni"; otherwise code 2.
  void GetUserName(int32_t user, std::string& name);
  // The server session's user where one is at hand (the server, local mode); in network
  // mode what the document store plug-in reports for the caller.
  int32_t GetCurrentUserId();
  // The client half's user documents dialog of the current user.
  void ShowCurrentUserBlobs();

  TUsersClientHalf* ClientHalf() const { return clientHalf_.get(); }

 private:
  TServerSession& ServingSession() const;

  bool registered_ = false;
  std::unique_ptr<TUsersClientHalf> clientHalf_;
};

// The application's plug-in of class TDPUsers; nil when none.
TDPUsers* FindUsersPlugin(const TCustomApplication* application);

// The unit's start-up: the channel "DP_Users" and the plug-in class in the plug-in
// registry (once per life of the registry).
void RegisterDPUsers();
void UnregisterDPUsers();

}  // namespace zn
