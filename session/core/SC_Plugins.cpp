/*
 * Builds plug-ins, connects them to their application and keeps the class registries they come
 * from. CreateForApp hands the application to a constructor without parameters through a
 * thread-local pointer; the base constructor picks it up and connects to the session signals.
 * AfterConstruction follows on the finished object, and there the network plug-ins open their
 * channels, whose messages a lambda passes to HandleCommand. The registries sit in one static
 * holder whose lock covers making and freeing the lists, not their contents.
 */
#include "session/core/SC_Plugins.h"

#include <mutex>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

namespace {

// The application that CreateForApp names to the plug-in constructor running on this
// thread; taken (and cleared) by that constructor, so a plug-in made inside it by other
// means gets none.
thread_local TCustomApplication* gPendingApplication = nullptr;

// Names the application for one scope and puts the earlier value back on the way out, also when
// creation throws before the base constructor has taken it. Normally the pointer goes from nil to
// the application, back to nil in the constructor, and nil is written again here.
class TPendingApplication {
 public:
  explicit TPendingApplication(TCustomApplication& application)
      : previous_(gPendingApplication) {
    gPendingApplication = &application;
  }
  ~TPendingApplication() { gPendingApplication = previous_; }
  TPendingApplication(const TPendingApplication&) = delete;
  TPendingApplication& operator=(const TPendingApplication&) = delete;

 private:
  TCustomApplication* previous_;
};

// The four registries, made on first use.
struct TRegistries {
  std::mutex Lock;
  // Guarded by Lock:
  std::unique_ptr<TClassList> Plugins;
  std::unique_ptr<TClassList> ServerPlugins;
  std::unique_ptr<TClassList> ActionMappers;
  std::unique_ptr<TClassList> ScenarioEntities;
};

TRegistries& Registries() {
  // A local static is built on the first call, and the language makes that safe between threads,
  // so registration does not depend on the order in which units start.
  static TRegistries registries;
  return registries;
}

// The member pointer selects the slot, so the four getters share one locked create-on-demand path.
TClassList& RegistryOf(std::unique_ptr<TClassList> TRegistries::*slot) {
  TRegistries& registries = Registries();
  std::lock_guard<std::mutex> guard(registries.Lock);
  std::unique_ptr<TClassList>& registry = registries.*slot;
  if (!registry) registry = std::make_unique<TClassList>(nullptr);
  // The lock ends with this return and the caller works on the list without it, so filling a
  // registry must not overlap with reading it.
  return *registry;
}

}  // namespace

// --- TCoreCustomPlugin ---------------------------------------------------------------

std::unique_ptr<TCoreCustomPlugin> TCoreCustomPlugin::CreateForApp(
    const TClassInfo& pluginClass, TCustomApplication& application) {
  // Checked before anything is created, so no constructor of an unrelated class runs.
  if (!pluginClass.InheritsFrom(TCoreCustomPlugin::StaticClass())) throw EInvalidCast();
  std::unique_ptr<TObject> object;
  {
    // The inner scope ends before AfterConstruction, so the pending application is restored by
    // then.
    TPendingApplication pending(application);
    object = pluginClass.CreateInstance();
  }
  auto* made = dynamic_cast<TCoreCustomPlugin*>(object.get());
  if (made == nullptr) throw EInvalidCast();
  // Ownership moves to a pointer of the derived type; nothing between the release and the new
  // owner can throw, so the object cannot leak.
  object.release();
  std::unique_ptr<TCoreCustomPlugin> plugin(made);
  // The object is whole here, so the virtual call reaches the subclass's override. If it throws,
  // the local pointer frees the plug-in.
  plugin->AfterConstruction();
  return plugin;
}

TCoreCustomPlugin::TCoreCustomPlugin() : application_(gPendingApplication) {
  gPendingApplication = nullptr;
  // Without an application there are no signals to connect to, and SessionStarted and
  // SessionEnding are not called by themselves.
  if (application_ == nullptr) return;
  // Not nil here, because the component's destruction has not begun.
  TSignalConnections& connections = *GetConnections();
  connections.Connect(application_->SessionStartedSignal(),
                      SignalMethod<&TCoreCustomPlugin::OnSessionStarted>(this));
  connections.Connect(application_->SessionEndingSignal(),
                      SignalMethod<&TCoreCustomPlugin::OnSessionEnding>(this));
}

// The connection made in the base constructor is to this fixed method; the virtual call inside it
// finds the subclass's override when the signal fires.
void TCoreCustomPlugin::OnSessionStarted(TObject*, intptr_t) {
  SessionStarted();
}

void TCoreCustomPlugin::OnSessionEnding(TObject*, intptr_t) {
  SessionEnding();
}

std::unique_ptr<TTransportConnection> TCoreCustomPlugin::OpenChannel(std::string_view ownName,
                                                                     std::string_view remoteName,
                                                                     TTransportHandler handler) {
  TCustomTransport* transport = application_ != nullptr ? application_->Transport() : nullptr;
  if (transport == nullptr) RaiseError("Транспорт приложения не создан"_cp);
  // The connection takes the remote name before the own name, the reverse of this method's
  // parameters. Both have the same type, so a swap would still compile.
  return std::make_unique<TTransportConnection>(*transport, std::move(handler), this, remoteName,
                                                ownName);
}

// --- Network plug-ins ----------------------------------------------------------------

void TCoreNetworkCustomPlugin::HandleCommand(int32_t, TObjMaker&, TObjMaker*) {}

// The names are copied, so the caller's text need not outlive the call. They are read when the
// channel opens; changing them later does not rename an open channel.
void TCoreNetworkCustomPlugin::SetChannelNames(std::string_view ownName,
                                               std::string_view remoteName) {
  ownName_ = ownName;
  remoteName_ = remoteName;
}

void TCoreNetworkCustomPlugin::AfterConstruction() {
  if (ownName_.empty() || remoteName_.empty())
    RaiseError("Не указано собственное имя или имя удаленного плагина"_cp);
  // The lambda holds a bare pointer to the plug-in, which owns the connection. HandleCommand is
  // looked up for each message, so the subclass's version receives it.
  connection_ = OpenChannel(ownName_, remoteName_,
                            [this](int32_t command, TObjMaker& params, TObjMaker* result) {
                              HandleCommand(command, params, result);
                            });
}

TCustomSession* TCoreNetworkClientPlugin::GetClientSession() const {
  return Application() != nullptr ? Application()->Session() : nullptr;
}

void TCoreNetworkPlugin::HandleCommand(int32_t, TObjMaker&, TObjMaker*) {}

// Both ends use the class name, so the two halves must register a class of the same name to meet.
// Unlike the pair above, no names need setting.
void TCoreNetworkPlugin::AfterConstruction() {
  connection_ = OpenChannel(ClassName(), ClassName(),
                            [this](int32_t command, TObjMaker& params, TObjMaker* result) {
                              HandleCommand(command, params, result);
                            });
}

bool TCoreNetworkPlugin::IsClientSide() const {
  return Application() != nullptr && Application()->IsClientSide();
}

TCustomApplication* TCoreNetworkPlugin::GetClientApp() const {
  return IsClientSide() ? Application() : nullptr;
}

TCustomApplication* TCoreNetworkPlugin::GetServerApp() const {
  // Without an application IsClientSide is false, and this branch then returns the nil application
  // itself.
  return IsClientSide() ? nullptr : Application();
}

TCustomSession* TCoreNetworkPlugin::GetServerSession() const {
  // IsClientSide is also false without an application, so the server branch below would otherwise
  // go through a nil pointer.
  if (Application() == nullptr) return nullptr;
  return IsClientSide() ? Application()->InProcessServerSession() : Application()->Session();
}

// --- Registries ----------------------------------------------------------------------

TClassList& GetPluginClasses() {
  return RegistryOf(&TRegistries::Plugins);
}

TClassList& GetServerPluginClasses() {
  return RegistryOf(&TRegistries::ServerPlugins);
}

TClassList& GetActionMapperClasses() {
  return RegistryOf(&TRegistries::ActionMappers);
}

TClassList& GetScenarioEntityClasses() {
  return RegistryOf(&TRegistries::ScenarioEntities);
}

// The getters are called only for their side effect of making the lists.
void RegisterPluginRegistries() {
  GetPluginClasses();
  GetServerPluginClasses();
  GetActionMapperClasses();
  GetScenarioEntityClasses();
}

// A getter called after this makes a new, empty list; the classes registered before are not in it.
void UnregisterPluginRegistries() {
  TRegistries& registries = Registries();
  std::lock_guard<std::mutex> guard(registries.Lock);
  registries.Plugins.reset();
  registries.ServerPlugins.reset();
  registries.ActionMappers.reset();
  registries.ScenarioEntities.reset();
}

}  // namespace zn
