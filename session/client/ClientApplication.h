// The client application: the client half of the engine, one per process.
//
// Program start makes it, calls Initialize once and runs the loop. It owns the main form,
// the client transport (TCP in network mode, in-process calls in local mode), the loop-back
// transport through which components post work to themselves, and the application channel
// ("ClApp" to "SrvApp"). It starts and ends the user's session, in local mode together with
// the in-process server session and one instance of every server plug-in class, keeps the
// process clock in step with the server's, shows and reports unexpected errors, and ends the
// program when a stop file appears or the process is asked to stop (SIGTERM, SIGINT).
//
// Loop-back commands on the application's own channel, handled on the main thread after the
// current message:
//
//   command  argument 1        effect
//   1        INT ticket        frees the object posted under the ticket
//   2        none              Start: the started flag and the started signal
//   3        INT ticket        runs the callback posted under the ticket
//
// Objects and callbacks never travel as addresses: the application keeps them under a
// ticket until their message comes (or the application goes), so a message that is never
// handled loses nothing and frees nothing twice.
//
// Invariants:
// - At most one session at a time: a client session or an in-process server session
//   existing refuses StartSession with "Повторный запуск сессии" and changes nothing.
// - A session start that fails is undone by EndSession before the failure goes on; after
//   EndSession the client transport is inactive and disconnected and no in-process server
//   session or server plug-in is left.
// - The machine's clock is never set: SyncClock only moves the process's clock offset
//   (foundation/platform/DateUtils.h), and only to a server time that is a finite date of
//   the years 1900 to 9999.
//
// Main thread only; other threads reach it through posted messages.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/MainLoop.h"
#include "session/client/ClientSession.h"
#include "session/core/SC_Core.h"
#include "session/transport/CoreTransport.h"
#include "shell/core/znform.h"

namespace zn {

class TClientSession;
class TDesktopPainterImage;
class TServerPlugin;
class TServerSession;
class TTransportConnection;
class TZnActionList;
class TZnCustomAction;
class TZnCustomPanel;
class TZnMainForm;

// The unit's channel "SC_Client".
extern constinit TUnitLog gClientLog;

// The application channel's names.
inline constexpr std::string_view kClientAppChannel = "ClApp";
inline constexpr std::string_view kServerAppChannel = "SrvApp";

// The loop-back commands (see the head of the file).
inline constexpr int32_t kLoopBackFreeObject = 1;
inline constexpr int32_t kLoopBackStart = 2;
inline constexpr int32_t kLoopBackCallback = 3;

// How often the stop files are looked for, and their names in the order looked for.
inline constexpr uint32_t kStopFileIntervalMs = 60000;
inline constexpr std::string_view kStopFileNames[] = {"stop", "cancel.command", "stop.command"};

// The long job shown while a session ends.
inline constexpr std::string_view kEndSessionJobId = "01F421BF-C0C4-49FF-9261-31BB052F123A";

// The configuration key of the painter settings, in the store named after the class.
inline constexpr std::string_view kPainterKey = "Painter";

// The image stores that the application registers with the image manager.
inline constexpr int32_t kSystemImagesStore = 2;
inline constexpr int32_t kImageCollectionStore = 3;

// The range of server times SyncClock accepts: 01.01.1900 up to the end of 31.12.9999.
bool IsAcceptedServerTime(TDateTime value);

class TClientApplication : public TCustomApplication, public TClientSessionHost {
  ZN_CLASS(TClientApplication, TCustomApplication)

 public:
  // Hooks the application signals (messages, exit), makes the transports, the channels,
  // the painter and the stop-file timer, and becomes ClientApplication. The loop is the
  // one everything runs on (nil: the process's main loop).
  explicit TClientApplication(TComponent* owner = nullptr, TMainLoop* loop = nullptr);
  // The application channel, the in-process server plug-ins and the painter go, the
  // loop-back channel is unregistered, EndSession runs; the base frees the rest.
  ~TClientApplication() override;

  // Once: the base, then the main form with the painter and the title, the image stores,
  // the plug-ins and the long-job manager's owner window. A second call raises
  // "Форма уже создана".
  void Initialize() override;

  // Starts the user's session (see the head of the file); a failure is undone first.
  void StartSession(bool local, const TUserLoginInfo& login);
  // Ends the current session; nothing to end does nothing.
  void EndSession();
  TClientSession* GetSession() const;

  bool IsLocal() const override { return localMode_; }
  bool IsClientSide() const override { return true; }
  TCustomSession* InProcessServerSession() const override;
  TServerSession* GetServerSession() const { return serverSession_; }
  int32_t ServerPluginCount() const { return static_cast<int32_t>(serverPlugins_.size()); }
  TServerPlugin* ServerPlugin(int32_t i) const { return serverPlugins_.at(static_cast<size_t>(i)).get(); }
  bool SessionStarted() const { return sessionStarted_; }

  TClientCoreTransport* GetTransport() const;
  TLoobBackTransport& LoopBack() const { return *loopBack_; }
  TTransportConnection& AppChannel() const { return *appChannel_; }
  TZnMainForm* MainForm() const { return mainForm_; }
  // The main form's root panel; nil before Initialize.
  TZnCustomPanel* GetMainPanel() override;
  TZnActionList* GetActionList();
  // Into the main panel's action list, so that their shortcuts work everywhere.
  void AddMainActions(const std::vector<TZnCustomAction*>& actions) override;
  TCustomTransport* GetLoopBackTransport() override { return loopBack_; }

  // common\AppTitle when set, else the text; the main form's caption.
  void SetTitle(std::string_view text) override;
  const std::string& Title() const { return title_; }

  // A deferred call on the loop (TAppSignals::PostSignal).
  void PostSignal(const TSignalHandler& callback, TObject* component);
  // Loop-back command 1: the object is freed after the current message (the application
  // holds it until then).
  void PostFreeEntity(TObject* entity);
  // The same for the object the variable holds; the variable is cleared first.
  template <typename T>
  void FreeEntityLater(T*& entity) {
    T* held = entity;
    entity = nullptr;
    PostFreeEntity(held);
  }
  // Loop-back command 3: the callback runs after the current message.
  void PostCallback(std::function<void()> callback);
  // Objects and callbacks posted and not yet handled.
  int32_t PendingLoopBackCount() const {
    return static_cast<int32_t>(pendingObjects_.size() + pendingCallbacks_.size());
  }

  // An EAbort is ignored; any other error is shown as an error notice, after an error
  // snapshot unless it is an EZnException flagged as a user's error.
  void HandleException(std::exception_ptr error) override;
  // A snapshot captioned "Ошибка" with the log's tail labelled "Client": saved locally in
  // local mode or without a connection, else posted to the server as command 2.
  void SendErrorSnapshot();
  // In network mode: asks the server's time (command 3) and keeps the difference to the
  // system clock as the process's clock offset.
  void SyncClock();
  // Ends the loop; Terminating becomes true.
  void Terminate();
  bool Terminating() const { return terminating_; }

  TDesktopPainterImage& Painter() const { return *painter_; }
  void LoadPainter();
  void StorePainter();

  // The loop's window procedure, which the application installs: the stop request of the
  // signal waiter, then the loop-back transport, then the client transport. It is the
  // window procedure and not the message signal's handler because that signal cannot mark
  // a message handled, and the window procedure sees every message after it: the frames
  // are taken in one place only.
  void HandleWindowMessage(TLoopMessage& message, bool& handled);
  // Fired with every message that the loop takes out (the TLoopMessage* as parameter),
  // from the application signals' message signal.
  TSignal& WindowMessageSignal() const { return *windowMessage_; }

  // One look for the stop files (see kStopFileNames); the timer calls it.
  void CheckStopFile();
  // The folder looked in: the program's folder unless a test sets another.
  std::string StopFileFolder;

  // From the client transport on the main thread: the error message, then EndSession.
  void ConnectionLost();

  // The main form's activation and close events.
  void MainFormActivate();
  void MainFormClose(TCloseAction& action);
  std::function<void(TCloseAction& action)> OnMainFormClose;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;
  // The sessions StartSession makes, owned by the application; a subclass may make its
  // own kinds.
  virtual TClientSession* NewClientSession();
  virtual TServerSession* NewServerSession();

 private:
  void HandleLoopBack(int32_t command, TObjMaker& params, TObjMaker* result);
  void HandleServerMessage(int32_t command, TObjMaker& params, TObjMaker* result);
  void OnAppMessage(TObject* sender, intptr_t param);
  void OnExitSignal(TObject* sender, intptr_t param);
  void OnPainterChanged(TObject* sender, intptr_t param);
  void OnStartPosted(TObject* sender, intptr_t param);
  void CreateServerPlugins(bool forDesigner);
  // common\AppIcon, a file relative to the start folder, as the main window's icons; a
  // file that cannot be read is logged and leaves the window without one.
  void LoadAppIcon(TWindowHandle window);
  void RegisterImageStores();
  int32_t NextTicket();

  TMainLoop& loop_;
  TZnMainForm* mainForm_ = nullptr;  // owned
  TSignal* windowMessage_ = nullptr;  // a component of the application
  TLoobBackTransport* loopBack_ = nullptr;  // a component of the application
  std::unique_ptr<TTransportConnection> loopBackChannel_;
  std::unique_ptr<TTransportConnection> appChannel_;
  TServerSession* serverSession_ = nullptr;  // a component of the application
  std::vector<std::unique_ptr<TServerPlugin>> serverPlugins_;
  std::unique_ptr<TDesktopPainterImage> painter_;
  uint32_t stopTimer_ = 0;
  std::string title_ = "Zenbar";
  bool localMode_ = false;
  bool sessionStarted_ = false;
  bool terminating_ = false;
  bool startPosted_ = false;
  // What loop-back messages carry by ticket.
  int32_t lastTicket_ = 0;
  std::map<int32_t, TObject*> pendingObjects_;  // owned until freed by command 1
  std::map<int32_t, std::function<void()>> pendingCallbacks_;
};

// The process's client application; nil when none lives.
extern TClientApplication* ClientApplication;

// The message that a stop signal posts to the loop (TStopSignalWaiter, with
// PostClientTerminate as its stop handler); the client application terminates on it.
inline constexpr uint32_t WM_CLIENT_TERMINATE = WM_USER + 12;
// Posts WM_CLIENT_TERMINATE to the loop (nil: the process's main loop); any thread.
void PostClientTerminate(TMainLoop* loop = nullptr);

// The unit's start-up: its log channel.
void RegisterClientApplication();
void UnregisterClientApplication();

}  // namespace zn
