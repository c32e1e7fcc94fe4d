// The server half of a user's work: the server application of one client connection and
// its session.
//
// On the server host every accepted connection gets a thread of its own. That thread
// makes one TServerApplication (no component owner), sets its ClientNumber, makes it the
// thread's current server application, calls Initialize (which makes the connection's
// TServCoreTransport and the server-side network plug-ins), binds the connection to the
// transport (GetServTransport()->SetClient) and hands every frame it reads to the
// application's HandleFrame (which keeps the login gate, below, and then hands the frame
// to the transport), until the connection ends or a frame is refused. After each frame it
// asks TakeLoginPause and, when that answers true, waits kLoginPauseMs before it reads the
// next frame, outside any lock it holds for dispatching. At the end it frees the
// application and clears the thread's current application. In local mode the client
// application makes a TServerSession itself, next to its client session, on its own
// transport.
//
// Invariants:
// - An application holds at most one session; a second StartSession is refused and
//   changes nothing.
// - With a login gate set (the login plug-in of the server sets it), no frame other than
//   the gate's own command on the gate's channel reaches a handler until a login passed
//   on the connection: calls get the error reply "Ошибка авторизации", one-way messages
//   are dropped, and the first refusal is logged.
// - The application channel ("SrvApp" to "ClApp") exists only while a session that opened
//   is held: a peer that never logged in reaches no command of it, and a failed login
//   leaves nothing behind, so the next attempt on the same connection starts clean.
// - The session's copy of the login keeps no password once the login was checked, and no
//   password reaches the log.
// - A seance is read-only exactly when the login name equals "readonly" without regard to
//   case, the comparison by which the user was matched; nothing the client sends changes it.
// - The session's data-source group gets the session's variable list as its global
//   variables, and then the seance, before the global variables are published.
// - The thread's current server session is the session from its construction to its
//   destruction; the current server application is the server host's to set.
//
// Everything runs on the one thread that owns the application.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Component.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/Rtti.h"
#include "session/core/SC_Core.h"
#include "session/core/SC_Seance.h"
#include "session/transport/CoreTransport.h"
#include "session/transport/Transport.h"

namespace zn {

class TDSSrvGroup;
class TServerSession;
class TServerSetting;
class TTransactionEngineImpl;

// The unit's channel "SC_Server".
extern constinit TUnitLog gServerLog;

// Messages of the application channel.
inline constexpr int32_t kSrvAppErrorSnapshot = 2;  // one-way: argument 1 the snapshot block
inline constexpr int32_t kSrvAppClock = 3;          // reply child 1: 8 raw bytes, a TDateTime

// Messages of the session channel.
inline constexpr int32_t kSrvSessionCreateSetting = 3;  // one-way: argument 1 the number

// The pause before the next read of a connection whose login failed.
inline constexpr int32_t kLoginPauseMs = 1000;

// Error snapshots a connection may store; later ones are logged and dropped.
inline constexpr int32_t kMaxStoredSnapshots = 20;
// The longest host name a snapshot folder takes.
inline constexpr size_t kMaxSnapshotHostName = 100;

// The most of a log's end that a snapshot reads.
inline constexpr int64_t kMaxLogTailBytes = 4 * 1024 * 1024;

// --- TErrorSnap ----------------------------------------------------------------------

// An error snapshot: what a user saw and what the program was doing when an unexpected
// error came. Its block (what travels as argument 1 of message 2 on the application
// channel): child 1 caption (text), 2 log text (text), 3 time (raw cell of the 8 bytes of
// a TDateTime), 4 the picture (a cell holding the JPEG bytes).
class TErrorSnap : public TObject {
  ZN_CLASS(TErrorSnap, TObject)

 public:
  TErrorSnap() = default;
  ~TErrorSnap() override;
  TErrorSnap(const TErrorSnap&) = delete;
  TErrorSnap& operator=(const TErrorSnap&) = delete;

  // A new block of the four children (a child for each part present), owned by the caller.
  PCell ToBlock() const;
  // Takes each child of the block that is present with the right cell type; the others
  // keep their values. A cell that is no value block raises.
  void LoadFromBlock(PCell block);
  // Appends the tail of the log file, labelled, to Text: the lines from the first one
  // within 2 seconds before the snapshot's time of day, or from the last start of the
  // log, to the end. Only the last kMaxLogTailBytes of the file are read, from after the
  // first line break in them. A missing or unreadable file raises.
  void AddLogTail(std::string_view logFile, std::string_view label);
  // Writes "Ошибка в <time>" (made a valid file name) with ".log" (Text) and ".jpg" (the
  // picture's bytes) into Folder, resolved against the start folder and made with its
  // missing parents (mode 0700). Failures raise.
  void Save() const;
  // The base file name Save writes, without extension.
  std::string BaseName() const;

  // Owned; nil: no picture.
  void SetImage(PCell image);
  PCell Image() const { return image_; }

  std::string Caption;
  std::string Text;
  TDateTime Time = 0;
  std::string Folder = "Errors";

 private:
  PCell image_ = nullptr;  // owned
};

// --- TServerApplication ------------------------------------------------------------

class TServerApplication : public TCustomApplication {
  ZN_CLASS(TServerApplication, TCustomApplication)

 public:
  // No component owner; the loop is the one the exception hook goes to (nil: the
  // process's main loop).
  explicit TServerApplication(TMainLoop* loop = nullptr);
  // Frees the application channel, then the session; the base frees the plug-ins and the
  // transport.
  ~TServerApplication() override;

  // The base Initialize, a new TServCoreTransport as the transport, then the plug-ins
  // of TCoreNetworkPlugin and of TCoreNetworkServerPlugin.
  void Initialize() override;
  // Refused with "Повторный запуск сессии" when a session exists. Makes the session with
  // a copy of the login, opens it, opens the application channel, DoSessionStarted and
  // the session's Started; when any step fails the session (and the channel) is freed
  // and the failure goes on.
  void StartSession(const TUserLoginInfo& login);
  // The application channel's handler: 2 stores a client's error snapshot, then
  // OnClientError; 3 answers the server's clock; any other command does nothing.
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* result);
  // Loads the snapshot of the block, files it under the connection's peer, appends the
  // server's log tail and saves it. Beyond kMaxStoredSnapshots per application it is
  // logged and dropped (answers false); a stored one answers true.
  bool StoreErrorSnapshot(PCell block);

  // One frame read from the connection (it stays the caller's): refused by the login gate
  // (see above), else handed to the transport's HandleFrame. False when the frame was no
  // message and the connection was ended.
  bool HandleFrame(PCell frame);
  // Until LoginPassed only the command on the channel reaches a handler.
  void SetLoginGate(std::string_view channel, int32_t command);
  // A login passed on the connection: every frame reaches its handler from now on.
  void LoginPassed() { authorized_ = true; }
  // A login failed: the next TakeLoginPause answers true.
  void LoginFailed() { loginPause_ = true; }
  // True once after each LoginFailed: the server host pauses before its next read.
  bool TakeLoginPause() { return std::exchange(loginPause_, false); }
  bool IsAuthorized() const { return authorized_ || gateChannel_.empty(); }

  TCustomTransport* GetTransport() const { return Transport(); }
  // The transport as its own class; nil before Initialize.
  TServCoreTransport* GetServTransport() const;
  TServerSession* GetSession() const;
  // The program's log file; empty when the log is not initialised.
  static std::string GetLogFileName();
  // The connection's peer as "<host> (<IP>)", each part made a valid file name part.
  std::string PeerText() const;
  // The folder, under the start folder, of the snapshots of the connection's peer:
  // "Errors/" and PeerText.
  std::string SnapshotFolder() const;

  // The connection's slot in the client table; set by the server host.
  int32_t ClientNumber = 0;
  // Called after a client's error snapshot was stored.
  std::function<void()> OnClientError;
  // The engine that the session logs in and reads through; nil: the global engine.
  TTransactionEngineImpl* Engine = nullptr;
  // Engine, else the global engine; none raises "нет ядра транзакций".
  TTransactionEngineImpl& GetEngine() const;
  // The peer's host name and IP; empty: asked of the connection. Tests set them.
  std::string PeerHostName;
  std::string PeerIP;

  // The application channel; nil while no session has opened.
  TTransportConnection* AppChannel() const { return appChannel_.get(); }
  int32_t StoredSnapshots() const { return storedSnapshots_; }

 private:
  THostInfo Peer() const;
  // Whether the frame (a checked message) may reach its handler before the login.
  bool AdmittedBeforeLogin(TObjMaker& message) const;

  std::string gateChannel_;  // empty: no gate
  int32_t gateCommand_ = 0;
  bool authorized_ = false;
  bool loginPause_ = false;
  bool refusalLogged_ = false;
  std::unique_ptr<TTransportConnection> appChannel_;
  int32_t storedSnapshots_ = 0;
};

// --- TServerSession ----------------------------------------------------------------

class TServerSession : public TCustomSession {
  ZN_CLASS(TServerSession, TCustomSession)

 public:
  // The base, then the thread's current server session becomes this one, then the
  // seance and the data-source group. The engine (nil: the application's or the global one) is what
  // the login check and the seance use.
  explicit TServerSession(TComponent* owner = nullptr, TTransactionEngineImpl* engine = nullptr);
  // Clears the thread's current server session (when it is this one), closes an open
  // session, frees the group and then the seance.
  ~TServerSession() override;

  // The "SrvSession" channel's handler: 3 creates the server half of a setting
  // (CreateSetting with argument 1); any other command does nothing.
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* result);
  // A server setting of the session (its component) in the session's group, with the
  // number, on the application's transport. A number below 1, or one in use, raises and
  // nothing is made.
  TServerSetting* CreateSetting(int32_t number);
  // Names the variable list's tree ("SrvGlobalVars" to "ClGlobalVars") on the
  // application's transport, lets the list load user values inside a read level of the
  // seance, adds every global variable of the object model not yet listed (in model
  // order) and flushes the values to the client.
  void PublishGlobalVars();

  TDSSrvGroup* GetDSGroup() const { return group_; }
  TSCSeance& GetSeance() const { return *seance_; }
  uint32_t GetUserAddr() const { return UserAddr; }
  // The engine of the login check and of the seance.
  TTransactionEngineImpl& Engine() const;

  // The IDO of the logged-in user's object; 0 before the login was checked.
  uint32_t UserAddr = 0;

 protected:
  // The base (the group bound to the transport), the seance's client number, "SrvSession",
  // the login check (first opening only), the seance's user and read-only flag, the
  // group's global variables, seance and engine, PublishGlobalVars.
  void DoOpen() override;
  // BeforeClose, the base, then "SrvSession" goes.
  void DoClose() override;
  // Called first by DoClose; empty.
  virtual void BeforeClose() {}

 private:
  // The login check in a read transaction without a user: UserAddr, or the refusal.
  void CheckLogin();
  // The application's peer for the log; "local" in local mode.
  std::string PeerText() const;

  TTransactionEngineImpl* engine_;
  std::unique_ptr<TSCSeance> seance_;
  TDSSrvGroup* group_ = nullptr;  // a component of the session
  std::unique_ptr<TTransportConnection> sessionChannel_;
};

// --- Thread variables ----------------------------------------------------------------

// The server application of the calling thread (set by the server host's client thread).
TServerApplication* CurrentServerApplication();
void SetCurrentServerApplication(TServerApplication* application);
// The server session of the calling thread: the latest one constructed and not yet freed.
TServerSession* CurrentServerSession();

// The engine given, else the global engine; none raises "нет ядра транзакций".
TTransactionEngineImpl& EngineOrGlobal(TTransactionEngineImpl* engine);

// The login name that makes a seance read-only.
bool IsReadOnlyLogin(std::string_view login);

// The unit's start-up: its log channel.
void RegisterServer();
void UnregisterServer();

}  // namespace zn
