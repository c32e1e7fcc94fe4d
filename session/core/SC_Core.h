// Applications and sessions: the two halves of a user's work.
//
// Each half (the client half in the engine, the server half in the server host or in
// the engine's own process) is an application object. It owns its transport, at most
// one session (the logged-in user's state) and the plug-ins made from the plug-in class
// registry (SC_Plugins.h), in creation order. The client and server subclasses give the
// side, their own session kinds and the in-process server session of local mode through
// the virtuals marked below; this unit knows them only through those.
//
// Invariants:
// - The application frees, in this order, its current session (closed first while it is
//   whole), the plug-ins in list order and then the transport: nothing that a session or
//   a plug-in holds on the transport (channels) outlives the transport.
// - A session is freed by its application (`SetSession`, destruction), which closes an
//   open session first with its own `DoClose`; a failure there is logged and the session
//   is freed all the same.
// - The loop's exception hook that `Initialize` installs reaches the application only
//   while it lives; afterwards an escaping exception takes the loop's own report.
//
// Everything here runs on the thread that owns the application: the main thread on the
// client, the connection's thread on the server.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Component.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/Rtti.h"
#include "session/transport/Transport.h"

namespace zn {

class TCustomApplication;
class TCustomPlugin;
class TCustomSession;
class TSCVarList;

// The unit's channel "SC_Core".
extern constinit TUnitLog gCoreLog;

// --- TCoreComponent ----------------------------------------------------------------

// The base of the session layer's components. Its signal connections are made on the
// first request and freed with it, so that every signal it connected to forgets it.
class TCoreComponent : public TComponent {
  ZN_CLASS(TCoreComponent, TComponent)

 public:
  explicit TCoreComponent(TComponent* owner = nullptr);
  ~TCoreComponent() override;

  // The connections of this component's methods; nil once its destruction has begun.
  TSignalConnections* GetConnections();

 private:
  TSignalConnections* connections_ = nullptr;  // owned (one of this component's components)
  bool destroying_ = false;
};

// --- TUserLoginInfo ----------------------------------------------------------------

// The user kind of a designer.
inline constexpr int32_t kUserKindDesigner = 2;

// What the login hands to the application that starts a session; each session keeps a
// copy.
struct TUserLoginInfo {
  std::string UserName;
  std::string Password;
  int32_t UserKind = 0;
  // The form configuration the session opens; empty: the configured default.
  std::string FormConfName;
};

// --- TSessionDSGroup ---------------------------------------------------------------

// What a session needs of its data-source group: binding it to the application's
// transport when the session opens (nil when the application has none).
class TSessionDSGroup {
 public:
  virtual void BindTransport(TCustomTransport* transport) = 0;

 protected:
  ~TSessionDSGroup() = default;
};

// --- TCustomApplication ------------------------------------------------------------

// State flag bits.
inline constexpr uint32_t kAppStarted = 1;

class TCustomApplication : public TCoreComponent {
  ZN_CLASS(TCustomApplication, TCoreComponent)

 public:
  // The five signals and an empty plug-in list; the exception hook goes to the loop
  // given (nil: the process's main loop).
  explicit TCustomApplication(TComponent* owner = nullptr, TMainLoop* loop = nullptr);
  // Frees the session, the plug-ins in list order, then the transport.
  ~TCustomApplication() override;

  // Installs the application's exception hook on its loop: every exception that
  // escapes a message of the loop goes to HandleException. Subclasses call it first.
  virtual void Initialize();
  // Refused with "Приложение уже запущено" when started; sets the started flag, then
  // DoStarted; when DoStarted fails the flag is cleared again and the failure goes on.
  void Start();
  // Stores the flags and calls StateChanged when they differ.
  void SetState(uint32_t flags);
  uint32_t State() const { return state_; }
  bool IsStarted() const { return (state_ & kAppStarted) != 0; }

  // Nothing for the current session; otherwise frees it, keeps the new one (nil: none)
  // as a component of the application (taking it over from any other owner) and calls
  // SessionChanged.
  void SetSession(TCustomSession* session);
  TCustomSession* Session() const { return session_; }
  // Frees the transport and keeps the new one.
  void SetTransport(std::unique_ptr<TCustomTransport> transport);
  TCustomTransport* Transport() const { return transport_.get(); }

  // Walks the plug-in class registry in name order and makes, with CreateForApp, each
  // class derived from the base that has no plug-in of exactly that class here yet.
  void CreatePlugins(const TClassInfo& baseClass);
  // The plug-in of exactly that class; nil when none.
  TCustomPlugin* FindPlugin(const TClassInfo& pluginClass) const;
  // The first plug-in in creation order whose class derives from the base; nil when none.
  TCustomPlugin* FindPluginByBase(const TClassInfo& baseClass) const;
  bool HasPluginOfClass(const TClassInfo& pluginClass) const {
    return FindPlugin(pluginClass) != nullptr;
  }
  int32_t PluginCount() const { return static_cast<int32_t>(plugins_.size()); }
  TCustomPlugin* Plugin(int32_t i) const { return plugins_.at(static_cast<size_t>(i)).get(); }

  // Each is sent with the application as sender.
  TSignal& StateChangedSignal() const { return *stateChanged_; }
  TSignal& StartedSignal() const { return *started_; }
  TSignal& SessionChangedSignal() const { return *sessionChanged_; }
  TSignal& SessionStartedSignal() const { return *sessionStarted_; }
  TSignal& SessionEndingSignal() const { return *sessionEnding_; }

  // Every exception that escaped a message of the loop. The base writes its message to
  // the log.
  virtual void HandleException(std::exception_ptr error);
  // The server half runs in this process.
  virtual bool IsLocal() const { return false; }
  // Given by the client and server applications: whether this is the client half, and on
  // the client the server session that runs in this process in local mode.
  virtual bool IsClientSide() const { return false; }
  virtual TCustomSession* InProcessServerSession() const { return nullptr; }

  TMainLoop& Loop() const { return loop_; }

 protected:
  virtual void StateChanged();
  virtual void SessionChanged();
  virtual void DoSessionStarted();
  virtual void DoSessionEnding();
  virtual void DoStarted();

 private:
  // The hook's way to the application: cleared when the application goes.
  struct THookTarget {
    TCustomApplication* Application = nullptr;
  };
  void OnAppException(std::exception_ptr error);

  TMainLoop& loop_;
  uint32_t state_ = 0;
  TSignal* stateChanged_;  // these five are components of the application
  TSignal* started_;
  TSignal* sessionChanged_;
  TSignal* sessionStarted_;
  TSignal* sessionEnding_;
  std::vector<std::unique_ptr<TCustomPlugin>> plugins_;  // in creation order
  std::unique_ptr<TCustomTransport> transport_;
  TCustomSession* session_ = nullptr;  // a component of the application
  std::shared_ptr<THookTarget> hookTarget_;
};

// --- TCustomSession ----------------------------------------------------------------

// Flag bits of a session.
inline constexpr uint32_t kSessionOpen = 1;

class TCustomSession : public TCoreComponent {
  ZN_CLASS(TCustomSession, TCoreComponent)

 public:
  // The opened signal and the variable list. The owner is its application as component
  // owner (or none).
  explicit TCustomSession(TComponent* owner = nullptr);
  // An open session is closed as far as this class goes (CloseForDestruction).
  ~TCustomSession() override;

  // DoOpen, the open flag, the opened signal. When any of it fails, DoClose runs (its
  // own failure logged), the flag is cleared and the failure goes on.
  void Open();
  // DoClose, then the open flag is cleared.
  void Close();
  // Close of an open session that is about to be freed: a failure is logged, and the
  // flag is cleared all the same. Whoever frees a session calls it while it is whole.
  void CloseForDestruction() noexcept;
  bool IsOpen() const { return (flags_ & kSessionOpen) != 0; }

  // Called by the application after the whole start of the session; nothing in the base.
  virtual void Started() {}

  TCustomApplication* Application() const { return application_; }
  // Set by the application right after creation (not owned).
  void SetApplication(TCustomApplication* application) { application_ = application; }
  TSignal& OpenedSignal() const { return *opened_; }
  // The session's global variables, replicated between the halves.
  TSCVarList& Vars() const { return *vars_; }
  // The session's data-source group, made and owned by the subclass; nil: none.
  TSessionDSGroup* DSGroup() const { return dsGroup_; }

  // A copy of the login that started the session.
  TUserLoginInfo LoginInfo;

 protected:
  // Binds the data-source group to the application's transport; subclasses call it
  // first.
  virtual void DoOpen();
  // Nothing in the base.
  virtual void DoClose() {}
  void SetDSGroup(TSessionDSGroup* group) { dsGroup_ = group; }

 private:
  TCustomApplication* application_ = nullptr;
  TSignal* opened_;    // a component of the session
  TSCVarList* vars_;  // a component of the session
  uint32_t flags_ = 0;
  TSessionDSGroup* dsGroup_ = nullptr;
};

// The unit's start-up: its log channel.
void RegisterCore();
void UnregisterCore();

}  // namespace zn
