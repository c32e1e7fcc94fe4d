// The document store plug-in: documents are files kept in versions by the server's blob
// store, each with an integer id, a file name, its versions (content, user, time) and at
// most one check-out holder.
//
// `TBlobStorePlugin` lives in every client and every server application and talks over
// its own channel, "TBlobStorePlugin" on both ends. This unit holds the commands on both
// ends: the server half answers them against the transaction engine's blob store, the
// client half sends them and keeps the local working copies. What needs the control set
// (the file-open dialog, the catalogue, the plug-in's action) comes through the client
// factory that the data parts install on the client side.
//
// Commands, children numbered from 1 (INT 32-bit, STR text, FLOAT a date-time, BOOL,
// FLAGS, raw = a cell holding a file's bytes, id list = a node of INT children):
//
//   code  parameters                          reply
//   1     1 INT id                            1 STR name, 2 INT last version user, 3 STR its
//                                             name, 4 FLOAT its time, 5 INT version count,
//                                             6 INT check-out user, 7 STR its name,
//                                             8 FLOAT check-out time, 9 BOOL exists,
//                                             10 INT last version size
//   2     1 STR name without folder, 2 raw    1 INT new id
//   3     1 INT id, 2 INT version (0 last),   1 INT caller, 2 STR name, 3 raw content,
//         3 INT mode (0 read, 1 modify)       4 BOOL writable, 5 BOOL held by the caller
//   4     1 INT id                            none (cancel the check-out)
//   5     1 INT id, 2 raw                     none (check in)
//   6     1 INT id, 2 INT version             1 INT user, 2 STR its name, 3 FLOAT time
//   7     1 INT id, 2 INT version, 3 INT user none (roll back)
//   8     1 INT user (0 any)                  1 id list of checked-out documents
//   9     none                                1 id list of every document
//   10    none                                1 INT caller
//   11    1 INT id                            1 FLAGS, one byte of access flags
//   12    1 INT id, 2 STR name                none (rename)
//   13    1 INT id                            none (take away)
//
// Invariants on the server:
// - The caller is always the user of the connection's server session. Versions made by a
//   create, a check-in and a roll-back carry that user; the user a peer sends with a
//   roll-back is not taken.
// - The login gate of the login plug-in keeps every command away until a login passed.
// - User names are read in a read transaction of the serving thread.
//
// On the client a refused check-in raises the server's error and leaves the local copy
// and the check-out as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/Rtti.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TServerSession;
class TTransactionEngineImpl;
class TZnBlobStoreCustom;
class TZnLocalBlobStoreCustom;

// The unit's channel "DP_BlobStore".
extern constinit TUnitLog gBlobStoreLog;

// Commands of the plug-in's channel.
inline constexpr int32_t kBlobCmdInfo = 1;
inline constexpr int32_t kBlobCmdCreate = 2;
inline constexpr int32_t kBlobCmdOpen = 3;
inline constexpr int32_t kBlobCmdCancelCheckout = 4;
inline constexpr int32_t kBlobCmdCheckIn = 5;
inline constexpr int32_t kBlobCmdVersionInfo = 6;
inline constexpr int32_t kBlobCmdRollback = 7;
inline constexpr int32_t kBlobCmdUserBlobs = 8;
inline constexpr int32_t kBlobCmdAllBlobs = 9;
inline constexpr int32_t kBlobCmdUserId = 10;
inline constexpr int32_t kBlobCmdAccess = 11;
inline constexpr int32_t kBlobCmdRename = 12;
inline constexpr int32_t kBlobCmdTakeAway = 13;

// Open modes.
inline constexpr int32_t kBlobModeRead = 0;
inline constexpr int32_t kBlobModeModify = 1;

// What command 1 answers.
struct TBlobInfo {
  bool Exists = false;
  std::string Name;
  int32_t LastVersionUser = 0;
  std::string LastVersionUserName;
  TDateTime LastVersionTime = 0.0;
  int32_t VersionCount = 0;
  int32_t CheckoutUser = 0;
  std::string CheckoutUserName;
  TDateTime CheckoutTime = 0.0;
  int32_t LastVersionSize = 0;
};

struct TBlobVersionInfo {
  int32_t User = 0;
  std::string UserName;
  TDateTime Time = 0.0;
};

// The parts of the client half that need the control set, made by the data parts.
class TBlobStorePlugin;
class TBlobStoreClientHalf {
 public:
  virtual ~TBlobStoreClientHalf() = default;
  // The file-open dialog; on OK true with the chosen file's full name.
  virtual bool ChooseFile(std::string& fileName) = 0;
  // The document catalogue, not in choose mode.
  virtual void ShowCatalogue() = 0;
};
using TBlobStoreClientFactory =
    std::function<std::unique_ptr<TBlobStoreClientHalf>(TBlobStorePlugin&)>;
// Installed by the data parts on the client; empty removes it.
void SetBlobStoreClientFactory(TBlobStoreClientFactory factory);

class TBlobStorePlugin : public TCoreNetworkPlugin {
  ZN_CLASS(TBlobStorePlugin, TCoreNetworkPlugin)

 public:
  // On the client side the client half from the factory (none while unset).
  TBlobStorePlugin();
  ~TBlobStorePlugin() override;

  // Every command is served on both sides: in local mode the client's own transport
  // carries the calls to the in-process server session.
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override;
  // Forgets the caller's id.
  void SessionStarted() override;

  // --- Client operations ---
  // The caller's id: cached; the server session's user where one is at hand (the server,
  // local mode), else command 10.
  int32_t GetUserId();
  // Id 0: false, or with mustAnswer "not Blob_GetInfo"; otherwise command 1 and true,
  // also for a missing document (Exists false).
  bool GetBlobInfo(int32_t id, TBlobInfo& info, bool mustAnswer);
  // A missing file raises "not FileExists(AFullFileName)"; the name goes without folder.
  int32_t CreateFromFile(std::string_view fullFileName);
  // The client half's file-open dialog; on OK the document made from the file, logged,
  // and true. False without a client half or on cancel.
  bool CreateFromFileDialog(int32_t& id);
  // The local copy of the version in the caller's area (area 0 for a read-only copy);
  // its full path.
  std::string OpenBlob(int32_t id, int32_t version, int32_t mode);
  // OpenBlob, then the local file opened with the program of its type, not waited for.
  void OpenDocument(int32_t id, int32_t mode, int32_t version = 0);
  // Command 4 for an id other than 0.
  void CancelCheckout(int32_t id);
  void TakeAway(int32_t id);
  // Sends the caller's local copy; the server's refusal raises.
  void CheckIn(int32_t id);
  // False for id or number 0; otherwise command 6 and true.
  bool GetVersionInfo(int32_t id, int32_t number, TBlobVersionInfo& info);
  // The name trimmed; empty raises "Имя не задано.".
  void Rename(int32_t id, std::string_view name);
  // Id or number 0 raises "параметры не заданы".
  void Rollback(int32_t id, int32_t number);
  std::vector<int32_t> GetUserBlobs(int32_t user);
  std::vector<int32_t> GetAllBlobs();
  // The client half's catalogue; nothing without one.
  void ShowCatalogue();

  // The local store of the working copies: the one set here, else the data starter's;
  // none raises.
  TZnLocalBlobStoreCustom& LocalStore() const;
  // Not owned; nil goes back to the data starter's.
  void SetLocalStore(TZnLocalBlobStoreCustom* store) { localStore_ = store; }

  TBlobStoreClientHalf* ClientHalf() const { return clientHalf_.get(); }

  // --- Server side ---
  // The server session of the commands; none raises.
  TServerSession& ServingSession() const;
  // The engine's blob store; none raises.
  TZnBlobStoreCustom& GetStore() const;

 private:
  TObjMaker& Send(int32_t command, std::initializer_list<TMakerArg> args);
  void CmdInfo(TObjMaker& params, TObjMaker& result);
  void CmdCreate(TObjMaker& params, TObjMaker& result);
  void CmdOpen(TObjMaker& params, TObjMaker& result);
  void CmdVersionInfo(TObjMaker& params, TObjMaker& result);
  void CmdRollback(TObjMaker& params);
  void CmdAccess(TObjMaker& params, TObjMaker& result);
  // The user's name (ReadUserName); empty for user 0.
  std::string UserName(int32_t user) const;
  // The user of the serving session.
  int32_t ServingUserId() const;

  int32_t userId_ = 0;
  TZnLocalBlobStoreCustom* localStore_ = nullptr;  // not owned
  std::unique_ptr<TBlobStoreClientHalf> clientHalf_;
};

// The first plug-in of the application whose class inherits TBlobStorePlugin; nil when
// none.
TBlobStorePlugin* FindBlobStorePlugin(const TCustomApplication* application);

// The user's login ("system" for 0): in the thread's session context when it has one
// (a local program reading beside its client), else in a read transaction of its own.
std::string ReadUserName(TTransactionEngineImpl& engine, uint32_t user);

// Writes the ids as INT children 1..n of the node at child index; reads them back.
void WriteIdList(TObjMaker& maker, int32_t index, const std::vector<int32_t>& ids);
std::vector<int32_t> ReadIdList(TObjMaker& maker, int32_t index);

// The unit's start-up: the channel "DP_BlobStore" and the plug-in class in the plug-in
// registry (once per life of the registry).
void RegisterDPBlobStore();
void UnregisterDPBlobStore();

}  // namespace zn
