// Plug-ins: which classes each application makes and in what order, how they are found,
// what they hear of sessions and of their channels, and what is refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "session/core/tests/CoreTestSupport.h"

namespace zn::test {
namespace {

using PluginsTest = CoreTest;
using Strings = std::vector<std::string>;

// A packed request (call id given) or one-way message (call id 0) with one INT parameter.
PCell MakeMessage(std::string_view channel, int32_t command, int32_t param, uint32_t callId) {
  auto maker = TObjMaker::CreateNew();
  maker->WriteStr(MSG_CHANNEL, channel);
  maker->WriteInt(MSG_COMMAND, command);
  // The parameter goes into a nested object. Leave returns to the top level, where the call id and
  // reply flag belong.
  maker->Enter(MSG_PARAMS);
  maker->WriteInt(1, param);
  maker->Leave();
  // A call id of 0 leaves both fields out, so the receiver has no call to answer.
  if (callId != 0) {
    maker->WriteInt(MSG_CALL_ID, static_cast<int32_t>(callId));
    maker->WriteBool(MSG_IS_REPLY, false);
  }
  // The caller takes over the returned cell; the tests put it into a TCellPtr at once.
  return maker->ExtractObj(true);
}

TEST_F(PluginsTest, EachSideMakesTheClassesOfItsBasesInNameOrderAndOnlyOnce) {
  struct Case {
    bool clientSide;
    std::vector<const TClassInfo*> bases;
    Strings made;
  };
  // Name order holds within one CreatePlugins call, not across calls: on the server side the first
  // base gives TPlugB and the second adds TPlugA after it. TPlugC descends from neither base and
  // is left out.
  const Case cases[] = {
      {true, {&TCoreCustomPlugin::StaticClass()}, {"TPlugA", "TPlugB", "TPlugC"}},
      {false,
       {&TCoreNetworkPlugin::StaticClass(), &TCoreNetworkServerPlugin::StaticClass()},
       {"TPlugB", "TPlugA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientSide ? "client" : "server");
    TTestApp app(c.clientSide);
    // Has to come before CreatePlugins, because a network plug-in cannot be made for an
    // application that has no transport.
    app.SetTransport(std::make_unique<TRecordingTransport>());
    for (const TClassInfo* base : c.bases) app.CreatePlugins(*base);
    EXPECT_EQ(PluginNames(app), c.made);
    for (const TClassInfo* base : c.bases) app.CreatePlugins(*base);
    EXPECT_EQ(PluginNames(app), c.made) << "a second call makes nothing";
    for (int32_t i = 0; i < app.PluginCount(); ++i)
      EXPECT_EQ(static_cast<TCoreCustomPlugin*>(app.Plugin(i))->Application(), &app);
  }
}

TEST_F(PluginsTest, FindPluginWantsTheExactClassFindPluginByBaseTheFirstDescendant) {
  TTestApp app;
  app.SetTransport(std::make_unique<TRecordingTransport>());
  app.CreatePlugins(TCoreCustomPlugin::StaticClass());
  // The positions follow the name order of creation: 0 is TPlugA, 1 is TPlugB and 2 is TPlugC.
  TCustomPlugin* a = app.Plugin(0);
  TCustomPlugin* b = app.Plugin(1);
  TCustomPlugin* c = app.Plugin(2);

  // TPlugB descends from this class, yet the exact search passes it over; the search by base below
  // finds it.
  EXPECT_EQ(app.FindPlugin(TCoreNetworkPlugin::StaticClass()), nullptr);
  EXPECT_EQ(app.FindPlugin(TPlugB::StaticClass()), b);
  EXPECT_TRUE(app.HasPluginOfClass(TPlugC::StaticClass()));
  EXPECT_FALSE(app.HasPluginOfClass(TCoreClientPlugin::StaticClass()));

  // All three plug-ins descend from this base, so the first in the list wins.
  EXPECT_EQ(app.FindPluginByBase(TCoreCustomPlugin::StaticClass()), a);
  EXPECT_EQ(app.FindPluginByBase(TCoreNetworkPlugin::StaticClass()), b);
  EXPECT_EQ(app.FindPluginByBase(TCoreClientPlugin::StaticClass()), c);
  EXPECT_EQ(app.FindPluginByBase(TServerPlugin::StaticClass()), nullptr);
}

TEST_F(PluginsTest, SessionSignalsReachThePluginsInReverseCreationOrder) {
  TTestApp app;
  OpenClientSession(app);

  // Called directly, since TTestApp makes this step public. The plug-ins were created as A, B, C
  // and hear of the session as C, B, A, for its start and its end alike.
  app.DoSessionStarted();
  EXPECT_EQ(gCoreEvents, (Strings{"started TPlugC", "started TPlugB", "started TPlugA"}));
  gCoreEvents.clear();
  app.DoSessionEnding();
  EXPECT_EQ(gCoreEvents, (Strings{"ending TPlugC", "ending TPlugB", "ending TPlugA"}));
}

TEST_F(PluginsTest, MessagesOnAPluginsChannelReachItsHandler) {
  TTestApp app(false);
  auto owned = std::make_unique<TRecordingTransport>();
  // Taken before the move: the application owns the transport afterwards, and the test still needs
  // it to dispatch messages and read Sent.
  TRecordingTransport& transport = *owned;
  app.SetTransport(std::move(owned));
  app.CreatePlugins(TCoreNetworkPlugin::StaticClass());
  app.CreatePlugins(TCoreNetworkServerPlugin::StaticClass());
  auto* b = static_cast<TCoreNetworkPlugin*>(app.FindPlugin(TPlugB::StaticClass()));
  auto* a = static_cast<TCoreNetworkCustomPlugin*>(app.FindPlugin(TPlugA::StaticClass()));
  ASSERT_NE(b->Connection(), nullptr);
  // TPlugB sets no channel names, so both ends carry its class name. TPlugA names its two ends
  // differently in its constructor.
  EXPECT_EQ(b->Connection()->OwnName, "TPlugB");
  EXPECT_EQ(b->Connection()->RemoteName, "TPlugB");
  EXPECT_EQ(a->Connection()->OwnName, "TPlugA");
  EXPECT_EQ(a->Connection()->RemoteName, "TPlugAClient");
  gCoreEvents.clear();

  // The last argument is the call id: 0 makes this a one-way message, while the 5 below makes a
  // call that expects a reply.
  TCellPtr post(MakeMessage("TPlugB", 7, 1, 0));
  transport.Dispatch(post.get());
  TCellPtr call(MakeMessage("TPlugA", 9, 41, 5));
  transport.Dispatch(call.get());
  EXPECT_EQ(gCoreEvents, (Strings{"TPlugB command 7", "TPlugA command 9"}));

  ASSERT_EQ(transport.Sent.size(), 1u) << "only the call is answered";
  // The reply carries the call's id 5, and its parameter 1 is the 41 that was sent plus the one
  // TAnsweringPlugin adds.
  auto reply = TObjMaker::CreateOn(transport.Sent[0].get(), false);
  EXPECT_EQ(reply->ReadStr(MSG_CHANNEL), "TPlugA") << "a reply names the channel it answers";
  EXPECT_EQ(reply->ReadInt(MSG_CALL_ID), 5);
  EXPECT_TRUE(reply->ReadBool(MSG_IS_REPLY));
  reply->Enter(MSG_PARAMS);
  EXPECT_EQ(reply->ReadInt(1), 42);
}

TEST_F(PluginsTest, ANetworkPluginTellsItsSideAndTheServerSessionItCanUse) {
  // Declared before the applications so that it outlives them; they only point to it and do not
  // own it.
  TTestSession serverSession("in-process");
  struct Case {
    bool clientSide;
    bool clientApp;     // GetClientApp gives the application
    bool serverApp;     // GetServerApp gives it
    bool inProcess;     // GetServerSession gives the in-process session, else the app's
  };
  for (const Case& c : {Case{true, true, false, true}, Case{false, false, true, false}}) {
    SCOPED_TRACE(c.clientSide ? "client" : "server");
    TTestApp app(c.clientSide);
    // Set on both sides, and each application also gets a session of its own, so the server case
    // shows that a plug-in there passes over the in-process session.
    app.ServerSession = &serverSession;
    app.SetTransport(std::make_unique<TRecordingTransport>());
    auto* own = new TTestSession("own", &app);
    app.SetSession(own);
    app.CreatePlugins(TCoreNetworkPlugin::StaticClass());
    auto* b = static_cast<TCoreNetworkPlugin*>(app.FindPlugin(TPlugB::StaticClass()));
    EXPECT_EQ(b->IsClientSide(), c.clientSide);
    EXPECT_EQ(b->GetClientApp(), c.clientApp ? &app : nullptr);
    EXPECT_EQ(b->GetServerApp(), c.serverApp ? &app : nullptr);
    EXPECT_EQ(b->GetServerSession(), c.inProcess ? &serverSession : own);
  }
}

TEST_F(PluginsTest, RefusalsOfTheRegistryAndOfPluginsThatCannotBeMade) {
  TTestApp app;
  app.SetTransport(std::make_unique<TRecordingTransport>());
  // Used only by the case that makes TPlugB, whose channel needs a transport to be connected to.
  TTestApp bare;  // without a transport
  struct Case {
    const char* what;
    std::function<void()> body;
    std::string message;
  };
  const Case cases[] = {
      {"a class registered twice",
       [] { GetPluginClasses().RegisterClass(TPlugA::StaticClass()); },
       "Класс \"TPlugA\" уже зарегистрирован"_cp},
      {"a network plug-in without names",
       [&] { TCoreCustomPlugin::CreateForApp(TPlugNoNames::StaticClass(), app); },
       "Не указано собственное имя или имя удаленного плагина"_cp},
      {"a network plug-in of an application without transport",
       [&] { TCoreCustomPlugin::CreateForApp(TPlugB::StaticClass(), bare); },
       "Транспорт приложения не создан"_cp},
      {"a class that is no application plug-in",
       [&] { TCoreCustomPlugin::CreateForApp(TTestApp::StaticClass(), app); },
       EInvalidCast().what()},
  };
  // The whole message is compared. ExceptionTextOf gives an empty text when nothing was raised, so
  // a refusal that did not happen fails here too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExceptionTextOf(c.body), c.message);
  }
  // A refused plug-in must leave nothing behind: no entry in the application's list and no handler
  // under an empty channel name on the transport.
  EXPECT_EQ(app.PluginCount(), 0);
  EXPECT_EQ(app.Transport()->FindHandler(""), nullptr);
  // The rejected second registration must not disturb the first, which is still found by name.
  EXPECT_EQ(GetPluginClasses().ClassByName("TPlugA"), TPlugA::StaticClass());
}

}  // namespace
}  // namespace zn::test
