// Plug-ins: feature modules whose classes register at start-up and which every
// application makes from the registry (TCustomApplication::CreatePlugins, SC_Core.h).
//
//   class                      base                       adds
//   TCustomPlugin              TCoreComponent             its name: the class name
//   TCoreCustomPlugin          TCustomPlugin              its application; SessionStarted,
//                                                         SessionEnding
//   TCoreClientPlugin          TCoreCustomPlugin          only the client half needs it
//   TCoreNetworkCustomPlugin   TCoreCustomPlugin          a channel pair with names of the
//                                                         subclass; HandleCommand
//   TCoreNetworkClientPlugin   TCoreNetworkCustomPlugin   client half of such a pair
//   TCoreNetworkServerPlugin   TCoreNetworkCustomPlugin   server half of such a pair
//   TCoreNetworkPlugin         TCoreCustomPlugin          a channel named after the class
//                                                         on both ends; HandleCommand
//   TServerPlugin              TCustomPlugin              ForDesigner; Activate
//
// A plug-in of an application is made by `TCoreCustomPlugin::CreateForApp`: the
// application is known before the class's default constructor runs (so constructors can
// reach it), and the network plug-ins open their channels right after construction, when
// the subclass has named them. Plug-ins hear SessionStarted and SessionEnding through the
// application's signals, in the reverse of their creation order (the last connected
// handler is called first).
//
// Registries: four class registries without a base class, kept sorted by class name,
// made on first use (at the latest by the unit's start-up) and freed by its shutdown; a
// reference to one is valid until then. They are filled at start-up and only read later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/ClassList.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Rtti.h"
#include "session/core/SC_Core.h"
#include "session/transport/Transport.h"

namespace zn {

class TCustomPlugin : public TCoreComponent {
  ZN_CLASS(TCustomPlugin, TCoreComponent)

 public:
  // Plug-ins belong to their owning list, never to a component owner.
  TCustomPlugin() : TCoreComponent(nullptr) {}

  std::string_view Name() const { return ClassName(); }
};

class TCoreCustomPlugin : public TCustomPlugin {
  ZN_CLASS(TCoreCustomPlugin, TCustomPlugin)

 public:
  // The plug-in of the class (a TCoreCustomPlugin with a default constructor, else
  // EInvalidCast) made for the application: the application is stored before the class's
  // constructor runs, AfterConstruction follows it. A failure frees the plug-in.
  static std::unique_ptr<TCoreCustomPlugin> CreateForApp(const TClassInfo& pluginClass,
                                                         TCustomApplication& application);

  // Takes the application that CreateForApp names (none otherwise) and connects
  // SessionStarted and SessionEnding to its signals.
  TCoreCustomPlugin();

  TCustomApplication* Application() const { return application_; }

  // Empty in the base.
  virtual void SessionStarted() {}
  virtual void SessionEnding() {}

 protected:
  // Runs once the whole object is built; nothing in the base.
  virtual void AfterConstruction() {}
  // A channel pair on the application's transport whose messages go to handler; raises
  // "Транспорт приложения не создан" without a transport.
  std::unique_ptr<TTransportConnection> OpenChannel(std::string_view ownName,
                                                    std::string_view remoteName,
                                                    TTransportHandler handler);

 private:
  void OnSessionStarted(TObject* sender, intptr_t param);
  void OnSessionEnding(TObject* sender, intptr_t param);

  TCustomApplication* application_ = nullptr;
};

// The base of plug-ins that only the client half needs.
class TCoreClientPlugin : public TCoreCustomPlugin {
  ZN_CLASS(TCoreClientPlugin, TCoreCustomPlugin)

 public:
  TCustomApplication* GetPluginClientApp() const { return Application(); }
};

class TCoreNetworkCustomPlugin : public TCoreCustomPlugin {
  ZN_CLASS(TCoreNetworkCustomPlugin, TCoreCustomPlugin)

 public:
  // Every message of the plug-in's channel; empty in the base.
  virtual void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result);

  const std::string& OwnChannelName() const { return ownName_; }
  const std::string& RemoteChannelName() const { return remoteName_; }
  TTransportConnection* Connection() const { return connection_.get(); }

 protected:
  // Set by the subclass's constructor.
  void SetChannelNames(std::string_view ownName, std::string_view remoteName);
  // Opens the channel from the own name to the remote name; raises "Не указано
  // собственное имя или имя удаленного плагина" when either is empty.
  void AfterConstruction() override;

 private:
  std::string ownName_;
  std::string remoteName_;
  std::unique_ptr<TTransportConnection> connection_;
};

// The client half of a pair with different channel names.
class TCoreNetworkClientPlugin : public TCoreNetworkCustomPlugin {
  ZN_CLASS(TCoreNetworkClientPlugin, TCoreNetworkCustomPlugin)

 public:
  TCustomApplication* GetClientApp() const { return Application(); }
  TCustomSession* GetClientSession() const;
};

// The server half of such a pair.
class TCoreNetworkServerPlugin : public TCoreNetworkCustomPlugin {
  ZN_CLASS(TCoreNetworkServerPlugin, TCoreNetworkCustomPlugin)
};

class TCoreNetworkPlugin : public TCoreCustomPlugin {
  ZN_CLASS(TCoreNetworkPlugin, TCoreCustomPlugin)

 public:
  // Every message of the plug-in's channel; empty in the base.
  virtual void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result);

  // The side of the application, and the application on that side (nil on the other).
  bool IsClientSide() const;
  TCustomApplication* GetClientApp() const;
  TCustomApplication* GetServerApp() const;
  // The server session the plug-in can use: on the client the one that runs in this
  // process in local mode (nil in network mode), on the server the application's.
  TCustomSession* GetServerSession() const;
  TTransportConnection* Connection() const { return connection_.get(); }

 protected:
  // Opens the channel named after the class on both ends.
  void AfterConstruction() override;

 private:
  std::unique_ptr<TTransportConnection> connection_;
};

// Made per server process and per local session; Activate runs once right after
// creation.
class TServerPlugin : public TCustomPlugin {
  ZN_CLASS(TServerPlugin, TCustomPlugin)

 public:
  virtual void Activate() = 0;

  bool ForDesigner = false;
};

// --- Registries ----------------------------------------------------------------------

// The plug-in classes of every plug-in unit.
TClassList& GetPluginClasses();
// Classes derived from TServerPlugin.
TClassList& GetServerPluginClasses();
// The action-mapper classes, one instance of each per client session.
TClassList& GetActionMapperClasses();
// The scenario entity classes, found by name when a scenario is loaded.
TClassList& GetScenarioEntityClasses();

// The unit's start-up makes the registries, its shutdown frees them.
void RegisterPluginRegistries();
void UnregisterPluginRegistries();

}  // namespace zn
