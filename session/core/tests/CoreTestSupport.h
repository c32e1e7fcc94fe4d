// Stand-ins of the applications' tests: plug-in classes registered once as "TPlugA"
// (server half of a channel pair), "TPlugB" (a channel named after its class) and
// "TPlugC" (client only), an application whose side a test chooses, a session whose
// steps a test can make fail, a data-source group that records its binding and a
// transport that records what it sends. All of them write what happens to them into
// one event list, so a test reads the order back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "session/core/SC_Core.h"
#include "session/core/SC_Plugins.h"
#include "session/transport/Transport.h"

namespace zn::test {

// What happened to the stand-ins, in order.
inline std::vector<std::string> gCoreEvents;

template <typename Base>
class TRecordedPlugin : public Base {
 public:
  ~TRecordedPlugin() override { gCoreEvents.push_back("free " + name_); }
  void SessionStarted() override { gCoreEvents.push_back("started " + name_); }
  void SessionEnding() override { gCoreEvents.push_back("ending " + name_); }

 protected:
  void AfterConstruction() override {
    Base::AfterConstruction();
    name_ = std::string(this->ClassName());
  }

 private:
  std::string name_;
};

// A network plug-in's handler records the command and answers its parameter 1 plus one.
template <typename Base>
class TAnsweringPlugin : public TRecordedPlugin<Base> {
 public:
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override {
    gCoreEvents.push_back(std::string(this->ClassName()) + " command " + std::to_string(command));
    if (result != nullptr) result->WriteInt(1, params.ReadInt(1) + 1);
  }
};

class TPlugA : public TAnsweringPlugin<TCoreNetworkServerPlugin> {
  ZN_CLASS(TPlugA, TCoreNetworkServerPlugin)

 public:
  TPlugA() { SetChannelNames("TPlugA", "TPlugAClient"); }
};

class TPlugB : public TAnsweringPlugin<TCoreNetworkPlugin> {
  ZN_CLASS(TPlugB, TCoreNetworkPlugin)
};

class TPlugC : public TRecordedPlugin<TCoreClientPlugin> {
  ZN_CLASS(TPlugC, TCoreClientPlugin)
};

// A network plug-in whose constructor names no channels; never registered.
class TPlugNoNames : public TCoreNetworkClientPlugin {
  ZN_CLASS(TPlugNoNames, TCoreNetworkClientPlugin)
};

// Registers the three test plug-ins once per process.
inline void RegisterTestPlugins() {
  static bool registered = false;
  if (registered) return;
  GetPluginClasses().RegisterClasses(
      {&TPlugA::StaticClass(), &TPlugB::StaticClass(), &TPlugC::StaticClass()});
  registered = true;
}

// Keeps a copy of every frame it sends; records its end.
class TRecordingTransport : public TCustomTransport {
 public:
  ~TRecordingTransport() override { gCoreEvents.push_back("free transport"); }
  std::vector<TCellPtr> Sent;

 protected:
  void SendFrame(PCell& frame, uint32_t) override { Sent.emplace_back(CellCopy(frame)); }
};

class TTestApp : public TCustomApplication {
  ZN_CLASS(TTestApp, TCustomApplication)

 public:
  explicit TTestApp(bool clientSide = true, TMainLoop* loop = nullptr)
      : TCustomApplication(nullptr, loop), ClientSide(clientSide) {}

  bool IsClientSide() const override { return ClientSide; }
  TCustomSession* InProcessServerSession() const override { return ServerSession; }
  void HandleException(std::exception_ptr error) override {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Handled.push_back(e.what());
    }
  }

  using TCustomApplication::DoSessionEnding;
  using TCustomApplication::DoSessionStarted;

  bool ClientSide;
  TCustomSession* ServerSession = nullptr;  // not owned
  bool FailStarted = false;
  std::vector<std::string> Handled;

 protected:
  void DoStarted() override {
    TCustomApplication::DoStarted();
    if (FailStarted) RaiseError("started failed");
  }
};

// Records the transport it is bound to.
class TTestDSGroup : public TSessionDSGroup {
 public:
  void BindTransport(TCustomTransport* transport) override {
    gCoreEvents.push_back("bind");
    Bound = transport;
  }
  TCustomTransport* Bound = nullptr;
};

class TTestSession : public TCustomSession {
  ZN_CLASS(TTestSession, TCustomSession)

 public:
  explicit TTestSession(std::string name, TComponent* owner = nullptr)
      : TCustomSession(owner), Name(std::move(name)) {}
  ~TTestSession() override { gCoreEvents.push_back("free " + Name); }

  void UseGroup(TSessionDSGroup* group) { SetDSGroup(group); }

  std::string Name;
  bool FailOpen = false;
  bool FailClose = false;

 protected:
  void DoOpen() override {
    TCustomSession::DoOpen();
    gCoreEvents.push_back("open " + Name);
    if (FailOpen) RaiseError("open failed");
  }
  void DoClose() override {
    gCoreEvents.push_back("close " + Name);
    if (FailClose) RaiseError("close failed");
  }
};

// Makes every test start with an empty event list and the test plug-ins registered.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestPlugins();
    gCoreEvents.clear();
  }
};

// Gives the client application a recording transport, every registered plug-in and an
// open session "S", then clears the event list.
inline TTestSession& OpenClientSession(TTestApp& app) {
  app.SetTransport(std::make_unique<TRecordingTransport>());
  app.CreatePlugins(TCoreCustomPlugin::StaticClass());
  auto* session = new TTestSession("S", &app);
  app.SetSession(session);
  session->Open();
  gCoreEvents.clear();
  return *session;
}

// The application's plug-in names in creation order.
inline std::vector<std::string> PluginNames(const TCustomApplication& app) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < app.PluginCount(); ++i) names.emplace_back(app.Plugin(i)->Name());
  return names;
}

// The message of any exception the body raises, or "" when it raised none. Named apart
// from the foundation's ErrorOf, which takes only the system's own exceptions, so that a
// unit that sees both never picks the other one.
template <typename F>
std::string ExceptionTextOf(F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace zn::test
