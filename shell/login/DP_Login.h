// The login plug-in: the one path by which a session starts.
//
// `TAppLoginPlugin` lives in every client and every server application and talks over its
// own channel, "TAppLoginPlugin" on both ends. This unit holds its server half: it checks
// a user's name and password (message 2), starts the connection's server session (3),
// touches the object service (6), reads chunks of the client's update files (8) and
// compares the client's metadata with the server's (9). The client half (the login
// dialog, the actions, the desktop choice) is the shell's: it is made through the client
// factory when the plug-in is created on the client side.
//
// Messages on the channel, children numbered from 1:
//
//   code  parameters                                   reply
//   2     1 STR user, 2 STR password, 3 INT 12345       1 INT user object, 2 INT user kind,
//                                                        3 INT 12345, 4 STR desktops,
//                                                        5 STR configuration
//   3     1 STR user, 2 STR password, 3 INT kind,       none
//         4 INT user object
//   6     none                                          none
//   7     none                                          1 the update list (FileUpdater.h):
//                                                        the client update folder's files,
//                                                        then the init folder's
//   8     1 BOOL init folder, 2 STR relative name,      1 a raw cell of exactly length bytes
//         3 INT offset, 4 INT length
//   9     1 STR metadata identifier, 2 STR task          1 BOOL compatible
//         identifier
//
// Invariants on the server:
// - The plug-in sets the application's login gate on code 2: until a 2 succeeded on the
//   connection no other frame reaches any handler, and after a failed 2 the server host
//   pauses before it reads the next frame.
// - A session starts only through the session's own check of name and password; the user
//   kind comes from the user name and the user object from that check, whatever the peer
//   sends in message 3.
// - Code 8 reads only regular files inside the two client update folders (settings
//   "update", "ClientUpdatePath" and "ClientInitPath", by default "client\update" and
//   "client\init" under the start folder), only bytes the file holds, and never more than one cell carries.
// - No password reaches the log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Rtti.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TServerApplication;
class TTransactionEngineImpl;

// The unit's channel "DP_Login".
extern constinit TUnitLog gLoginLog;

// Codes of the plug-in's channel.
inline constexpr int32_t kLoginAuthorize = 2;
inline constexpr int32_t kLoginStartSession = 3;
inline constexpr int32_t kLoginTouchStore = 6;
inline constexpr int32_t kLoginUpdateList = 7;
inline constexpr int32_t kLoginReadUpdateChunk = 8;
inline constexpr int32_t kLoginCheckMetadata = 9;
// The build stamp that both halves of one build send.
inline constexpr int32_t kLoginBuildStamp = 12345;

// User kinds of the login.
inline constexpr int32_t kLoginKindSystem = 0;
inline constexpr int32_t kLoginKindUser = 1;
inline constexpr int32_t kLoginKindDesigner = 2;
inline constexpr int32_t kLoginKindAdmin = 3;
// The kind of a user name: "system" 0, "admin" 3, "designer" 2 (without regard to case),
// any other 1.
int32_t LoginKindOfName(std::string_view userName);

// The client update folder (init false) or the init folder, absolute: the settings of
// "update", "ClientUpdatePath" (default "client\update") and "ClientInitPath" (default
// "client\init"), relative to the start folder.
std::string ClientUpdateFolder(bool init);

// The result of an authorization.
struct TAuthorizeContext {
  std::string User;
  std::string Password;
  int32_t UserKind = 0;
  std::string Spare;
  uint32_t UserIdo = 0;
  std::string Desktops;
  std::string Configuration;
};

// The client half of the plug-in, made by the shell on the client side.
class TLoginClientHalf {
 public:
  virtual ~TLoginClientHalf() = default;
  // Every message of the channel on the client.
  virtual void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) = 0;
};
class TAppLoginPlugin;
using TLoginClientFactory = std::function<std::unique_ptr<TLoginClientHalf>(TAppLoginPlugin&)>;
// Installed by the shell's client; unset on the server. Empty removes it.
void SetLoginClientFactory(TLoginClientFactory factory);

class TAppLoginPlugin : public TCoreNetworkPlugin {
  ZN_CLASS(TAppLoginPlugin, TCoreNetworkPlugin)

 public:
  // On the client side the client half from the factory (none while unset); on the
  // server side the application's login gate on code 2.
  TAppLoginPlugin();
  ~TAppLoginPlugin() override;

  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override;

  // In a read transaction of its own: the login check, then the user kind from the name,
  // the user object's desktops and configuration. A refused login raises "Ошибка
  // авторизации".
  void Authorize(TAuthorizeContext& context);
  // The server's answer to the client's metadata: the client's identifier is at most the
  // server declaration's in byte order, and the task identifier is empty or the
  // declaration's.
  bool CheckMetadata(std::string_view metadataId, std::string_view taskId);
  // A new raw cell of exactly length bytes of the file at offset; the refusals raise.
  PCell ReadUpdateChunk(bool initFolder, std::string_view relativeName, int32_t offset,
                        int32_t length);

  TLoginClientHalf* ClientHalf() const { return clientHalf_.get(); }

 private:
  TServerApplication* ServerApp() const;
  TTransactionEngineImpl& Engine() const;
  void CmdAuthorize(TObjMaker& params, TObjMaker* result);
  void CmdStartSession(TObjMaker& params);
  void CmdTouchStore();

  std::unique_ptr<TLoginClientHalf> clientHalf_;
};

// The unit's start-up: the channel "DP_Login" and the plug-in class in the plug-in
// registry (once per life of the registry).
void RegisterDPLogin();
void UnregisterDPLogin();

}  // namespace zn
