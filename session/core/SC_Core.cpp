/*
 * Carries an application and its session from start to teardown. Initialize ties the loop's
 * escaping exceptions to the application, CreatePlugins fills the plug-in list, and SetSession
 * swaps sessions. SetTransport has to come before both the network plug-ins and the opening of a
 * session: the former raise an error without a transport, and the latter hands its data-source
 * group whatever transport the application holds at that moment. Events leave through virtual
 * methods that fire the matching signals.
 */
#include "session/core/SC_Core.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExceptionText.h"
#include "foundation/platform/Cp1251.h"
#include "session/core/SC_Plugins.h"
#include "session/datasource/Variables.h"

namespace zn {

constinit TUnitLog gCoreLog("SC_Core");

namespace {

// Closes an open session while it is whole, then frees it.
void FreeSession(TCustomSession* session) {
  if (session == nullptr) return;
  // The session's own destructor is too late for this: by then the subclass part is gone, and the
  // virtual DoClose would reach only the base.
  session->CloseForDestruction();
  delete session;
}

}  // namespace

// --- TCoreComponent ------------------------------------------------------------------

TCoreComponent::TCoreComponent(TComponent* owner) : TComponent(owner) {}

TCoreComponent::~TCoreComponent() {
  // Raised before the delete, so that GetConnections creates nothing new on a component that is
  // going away.
  destroying_ = true;
  delete connections_;
}

TSignalConnections* TCoreComponent::GetConnections() {
  if (connections_ == nullptr && !destroying_ && !IsDestroying())
    connections_ = new TSignalConnections(this);
  return connections_;
}

// --- TCustomApplication --------------------------------------------------------------

TCustomApplication::TCustomApplication(TComponent* owner, TMainLoop* loop)
    : TCoreComponent(owner),
      loop_(loop != nullptr ? *loop : MainLoop()),
      stateChanged_(new TSignal(this)),
      started_(new TSignal(this)),
      sessionChanged_(new TSignal(this)),
      sessionStarted_(new TSignal(this)),
      sessionEnding_(new TSignal(this)) {}

TCustomApplication::~TCustomApplication() {
  // The loop's hook holds its own share of the target, so clearing the pointer here is what stops
  // a later exception from reaching a freed application.
  if (hookTarget_) hookTarget_->Application = nullptr;
  TCustomSession* session = session_;
  // Cleared first, so that code running while the session closes gets nil from Session().
  session_ = nullptr;
  FreeSession(session);
  // Moved out first, so that a plug-in going finds no freed one in the list.
  std::vector<std::unique_ptr<TCustomPlugin>> plugins = std::move(plugins_);
  // Reset one by one, since the standard does not fix the order in which a vector destroys its
  // elements.
  for (std::unique_ptr<TCustomPlugin>& plugin : plugins) plugin.reset();
  transport_.reset();
}

void TCustomApplication::Initialize() {
  // A repeated call cuts off the target of the earlier hook before making a new one.
  if (hookTarget_) hookTarget_->Application = nullptr;
  hookTarget_ = std::make_shared<THookTarget>();
  hookTarget_->Application = this;
  loop_.SetExceptionHook([target = hookTarget_](std::exception_ptr error) {
    // An application that is gone hands the error back to the loop's own report.
    if (target->Application == nullptr) std::rethrow_exception(error);
    target->Application->OnAppException(error);
  });
}

void TCustomApplication::OnAppException(std::exception_ptr error) {
  HandleException(error);
}

void TCustomApplication::HandleException(std::exception_ptr error) {
  gCoreLog.WriteOrByName(ExceptionMessage(error));
}

void TCustomApplication::Start() {
  if (IsStarted()) RaiseError("Приложение уже запущено"_cp);
  SetState(state_ | kAppStarted);
  try {
    DoStarted();
  } catch (...) {
    // Drops only the started bit: state 4 became 5 above and returns to 4 here. Listeners of the
    // state signal hear both changes, and Start may be called again.
    SetState(state_ & ~kAppStarted);
    throw;
  }
}

void TCustomApplication::SetState(uint32_t flags) {
  if (flags == state_) return;
  state_ = flags;
  StateChanged();
}

void TCustomApplication::SetSession(TCustomSession* session) {
  if (session == session_) return;
  FreeSession(session_);
  session_ = session;
  // A session constructed with this application as owner is already among its components and is
  // not inserted twice.
  if (session != nullptr && session->Owner() != this) InsertComponent(session);
  SessionChanged();
}

// The old transport is freed at once, while the plug-ins and the session stay, so nothing may
// still hold a channel on it.
void TCustomApplication::SetTransport(std::unique_ptr<TCustomTransport> transport) {
  transport_ = std::move(transport);
}

void TCustomApplication::CreatePlugins(const TClassInfo& baseClass) {
  const TClassList& registry = GetPluginClasses();
  for (int32_t i = 0; i < registry.GetCount(); ++i) {
    const TClassInfo& pluginClass = registry.GetItem(i);
    if (!pluginClass.InheritsFrom(baseClass) || HasPluginOfClass(pluginClass)) continue;
    // A plug-in joins the list only once it is complete, so its constructor and AfterConstruction
    // can find plug-ins made earlier but not itself. If one fails, those before it stay, and a
    // repeated call skips them.
    plugins_.push_back(TCoreCustomPlugin::CreateForApp(pluginClass, *this));
  }
}

TCustomPlugin* TCustomApplication::FindPlugin(const TClassInfo& pluginClass) const {
  for (const std::unique_ptr<TCustomPlugin>& plugin : plugins_)
    if (plugin->ClassType() == pluginClass) return plugin.get();
  return nullptr;
}

// With only a plug-in of class B, derived from A, in the list, asking for A finds it here, while
// FindPlugin returns nil.
TCustomPlugin* TCustomApplication::FindPluginByBase(const TClassInfo& baseClass) const {
  for (const std::unique_ptr<TCustomPlugin>& plugin : plugins_)
    if (plugin->InheritsFrom(baseClass)) return plugin.get();
  return nullptr;
}

// An override that leaves out the base call keeps the signal from being sent; the same holds for
// the four methods below.
void TCustomApplication::StateChanged() {
  stateChanged_->Fire();
}

void TCustomApplication::SessionChanged() {
  sessionChanged_->Fire();
}

void TCustomApplication::DoSessionStarted() {
  sessionStarted_->Fire();
}

void TCustomApplication::DoSessionEnding() {
  sessionEnding_->Fire();
}

void TCustomApplication::DoStarted() {
  started_->Fire();
}

// --- TCustomSession ------------------------------------------------------------------

TCustomSession::TCustomSession(TComponent* owner)
    : TCoreComponent(owner), opened_(new TSignal(this)), vars_(new TSCVarList(this)) {}

TCustomSession::~TCustomSession() {
  CloseForDestruction();
}

void TCustomSession::Open() {
  try {
    DoOpen();
    // Set before the signal, so that handlers already see an open session.
    flags_ |= kSessionOpen;
    opened_->Fire();
  } catch (...) {
    // Keeps the first failure, so the caller learns why opening failed even when DoClose fails
    // too.
    const std::exception_ptr failure = std::current_exception();
    try {
      // DoOpen may have stopped halfway, so a subclass's DoClose must cope with parts that were
      // never opened.
      DoClose();
    } catch (...) {
      gCoreLog.WriteOrByName(ExceptionMessage(std::current_exception()));
    }
    flags_ &= ~kSessionOpen;
    std::rethrow_exception(failure);
  }
}

void TCustomSession::Close() {
  // Runs even on a session that is not open. If it throws, the open flag stays set and
  // CloseForDestruction will try again.
  DoClose();
  flags_ &= ~kSessionOpen;
}

void TCustomSession::CloseForDestruction() noexcept {
  if (!IsOpen()) return;
  try {
    Close();
  } catch (...) {
    gCoreLog.WriteOrByName(ExceptionMessage(std::current_exception()));
  }
  // Needed when Close threw before clearing the flag; otherwise the destructor would close a
  // second time.
  flags_ &= ~kSessionOpen;
}

void TCustomSession::DoOpen() {
  // The application comes from SetApplication, not from the component owner; if it is not set
  // before Open, the group is bound to nil.
  if (dsGroup_ != nullptr)
    dsGroup_->BindTransport(application_ != nullptr ? application_->Transport() : nullptr);
}

// --- Start-up ------------------------------------------------------------------------

void RegisterCore() {
  gCoreLog.Open();
}

void UnregisterCore() {
  gCoreLog.Close();
}

}  // namespace zn
