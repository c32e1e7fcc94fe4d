// The login plug-in's server half over a real connection through the test host: the
// authorization, the session start, the metadata check, the update chunks, the store's
// touch and the login gate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "shell/login/DP_Login.h"
#include "shell/login/FileUpdater.h"
#include "foundation/MD5.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// The tests expect this one text both for a wrong password and for a call made before
// authorization, so the reply alone does not tell the two apart.
const std::string kRefused = "Ошибка авторизации"_cp;

// Users "admin"/"p", "system"/"s", "designer"/"d" and "ivan"/"i"; the metadata identifier
// "META-5"; a host whose applications use the fixture's engine and carry a test channel
// "Probe" that counts its calls; one client connected to it.
class LoginPluginTest : public AccessTest {
 protected:
  // The users and the metadata version are in place before the host exists, because its
  // applications work on the fixture's engine as soon as they are made. The client connects last,
  // since it needs the host's address.
  void SetUp() override {
    AccessTest::SetUp();
    Modify([&] {
      for (const auto& [name, password] : {std::pair{"admin", "p"}, std::pair{"system", "s"},
                                           std::pair{"designer", "d"}, std::pair{"ivan", "i"}}) {
        CreateUserObject(name, password);
        // The order of the list above becomes the index used by the tests: users_[0] is admin and
        // users_[3] is ivan.
        users_.push_back(Context().GetCurrentObject()->GetIdo());
      }
    });
    decl_->Version = "META-5";
    // The callback fits out an application of the host. It captures this and lends out the
    // fixture's engine, so the host must not outlive the fixture's own state.
    host_ = std::make_unique<TTestServerHost>([this](TServerApplication& app) {
      app.Engine = &Engine();
      app.Transport()->RegisterHandler(
          "Probe", [this](int32_t, TObjMaker&, TObjMaker*) { ++probes_; }, nullptr);
    });
    client_.Transport->Connect(host_->Address());
  }
  // The client lets go first, then the host with its applications, and only then the engine they
  // point to.
  void TearDown() override {
    client_.Transport->Disconnect();
    host_.reset();
    AccessTest::TearDown();
  }

  // Sends a request on the plug-in's channel. A refusal on the server comes back as an exception
  // here, which is why the tests wrap the refused calls in Raised.
  TObjMaker& Call(int32_t code, std::initializer_list<TMakerArg> args) {
    return client_.Transport->Call("TAppLoginPlugin", code, args);
  }
  // Most tests call this first, since the gate refuses other requests on a connection that has not
  // been authorized.
  TObjMaker& Authorize(std::string_view user, std::string_view password) {
    return Call(kLoginAuthorize, {user, password, kLoginBuildStamp});
  }

  std::vector<uint32_t> users_;  // admin, system, designer, ivan
  std::unique_ptr<TTestServerHost> host_;
  TTestClient client_;
  int32_t probes_ = 0;  // counted on the host's thread, read after a reply
};

TEST_F(LoginPluginTest, AuthorizationAnswersTheUserTheKindOfItsNameAndTheBuild) {
  struct Case {
    const char* user;
    const char* password;
    size_t ido;  // index in users_
    int32_t kind;
  };
  // Two names are spelled in another case than at their creation, so a match shows that names
  // ignore case. For "SYSTEM" the reply must hold users_[1] and kind 0.
  const Case cases[] = {{"admin", "p", 0, 3}, {"SYSTEM", "s", 1, 0}, {"Designer", "d", 2, 2},
                        {"ivan", "i", 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    TObjMaker& reply = Authorize(c.user, c.password);
    EXPECT_EQ(reply.ReadInt(1), static_cast<int32_t>(users_[c.ido]));
    EXPECT_EQ(reply.ReadInt(2), c.kind);
    EXPECT_EQ(reply.ReadInt(3), kLoginBuildStamp);
    // The cell type is checked beside the text, so that an absent value has to arrive as an empty
    // string cell.
    EXPECT_EQ(CellGetType(reply.GetCell(4)), CELL_STR);
    EXPECT_EQ(reply.ReadStr(4), "") << "the model has no desktops";
    EXPECT_EQ(CellGetType(reply.GetCell(5)), CELL_STR);
    EXPECT_EQ(reply.ReadStr(5), "") << "the model has no configuration";
  }
  // "P" differs from the stored "p" in case alone: unlike names, passwords are compared exactly.
  const TRaised wrong = Raised([&] { Authorize("admin", "P"); });
  EXPECT_EQ(wrong.Message, kRefused);
  EXPECT_FALSE(wrong.UserError);
}

TEST_F(LoginPluginTest, ARefusedNameWithControlCharactersStaysOneLogLine) {
  EXPECT_EQ(Raised([&] { Authorize("adm\nin\r\x01", "p"); }).Message, kRefused);
  const std::vector<std::string> lines = LogLines("DP_Login");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"adm?in??\""), std::string::npos) << lines[0];
}

TEST_F(LoginPluginTest, TheUsersDesktopsAndConfigurationAreAnsweredWhenTheModelHasThem) {
  TType* text = decl_->GetType(10);
  // Both attributes get their GUID constant as well as a caption. Without them, as in the first
  // test, cells 4 and 5 are empty strings.
  TAttr* desktops = AddAttr(*user_, "Рабочие столы"_cp, text);
  desktops->GUID = std::string(metastd::kDesktopsGUID);
  TAttr* configuration = AddAttr(*user_, "Конфигурация"_cp, text);
  configuration->GUID = std::string(metastd::kConfigurationGUID);
  uint32_t olga = 0;
  Modify([&] {
    CreateUserObject("olga", "o");
    TStructValImpl* user = Context().GetCurrentObject();
    // The identifier is taken while the new user is still the current object of the change.
    olga = user->GetIdo();
    user->WriteValue(desktops->IDA, 0, Text("A1,B2").get());
    user->WriteValue(configuration->IDA, 0, Text("conf").get());
  });
  TObjMaker& reply = Authorize("olga", "o");
  EXPECT_EQ(reply.ReadInt(1), static_cast<int32_t>(olga));
  EXPECT_EQ(reply.ReadStr(4), "A1,B2");
  EXPECT_EQ(reply.ReadStr(5), "conf");
}

TEST_F(LoginPluginTest, TheSessionTakesItsKindFromTheNameAndItsUserFromItsOwnCheck) {
  Authorize("ivan", "i");
  // The peer claims the administrator's kind and admin's object under ivan's name. Neither claim
  // may count: the session must show the kind of an ordinary user and users_[3].
  Call(kLoginStartSession, {"ivan", "i", kLoginKindAdmin, static_cast<int32_t>(users_[0])});
  ASSERT_TRUE(host_->WithApp(0, [&](TServerApplication& app) {
    TServerSession* session = app.GetSession();
    // A failed ASSERT leaves only this lambda, which is enough to keep the null session from being
    // read in the next lines.
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->LoginInfo.UserKind, kLoginKindUser);
    EXPECT_EQ(session->GetUserAddr(), users_[3]) << "not the object the peer named";
  }));
  // The credentials are right this time, so the refusal is due to the session that already runs: a
  // connection starts one session only.
  EXPECT_EQ(Raised([&] { Call(kLoginStartSession, {"ivan", "i", 1, 0}); }).Message,
            "Повторный запуск сессии"_cp);
}

TEST_F(LoginPluginTest, AStartWithAnotherPasswordThanTheAuthorizedIsRefused) {
  // The connection is authorized as admin, yet the start names ivan with a wrong password. The
  // start checks its own name and password, with its own message, and does not lean on the earlier
  // success.
  Authorize("admin", "p");
  EXPECT_EQ(Raised([&] { Call(kLoginStartSession, {"ivan", "wrong", 1, 0}); }).Message,
            "Ошибка авторизации. Проверьте имя и пароль."_cp);
  // The refused start must leave no half-made session behind.
  ASSERT_TRUE(host_->WithApp(0, [&](TServerApplication& app) {
    EXPECT_EQ(app.GetSession(), nullptr);
  }));
}

TEST_F(LoginPluginTest, TheMetadataIsCompatibleUpToTheServersIdentifierAndTask) {
  Authorize("admin", "p");
  const std::string task = decl_->GUID;
  struct Case {
    std::string metadata;
    std::string task;
    bool compatible;
  };
  // The identifiers compare as strings, and a client may be older but not newer: "META-4" sorts
  // before "META-5" and passes, while "META-5" with one more byte, be it 1 or 0xC0, sorts after it
  // and fails. An empty task is accepted, the server's own GUID too, and a foreign GUID fails even
  // with an equal version.
  const Case cases[] = {{"META-5", "", true},
                        {"META-4", "", true},
                        {"META-5" + std::string(1, '\0' + 1), "", false},
                        {"META-5\xC0", "", false},
                        {"META-5", task, true},
                        {"META-5", "{00000000-0000-0000-0000-000000000000}", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metadata + " / " + c.task);
    EXPECT_EQ(Call(kLoginCheckMetadata, {c.metadata, c.task}).ReadBool(1), c.compatible);
  }
}

TEST_F(LoginPluginTest, UpdateChunksAreReadOnlyInsideTheTwoFoldersAndOnlyAsTheFileHoldsThem) {
  ASSERT_TRUE(ForceDirectories(Path("client/update")));
  ASSERT_TRUE(ForceDirectories(Path("client/init/sub")));
  // Secret lies beside the two update folders and its file does exist, so the climbing names below
  // cannot be refused merely because their target is missing.
  ASSERT_TRUE(ForceDirectories(Path("client/Secret")));
  WriteBytes(Path("client/update/a.bin"), {1, 2, 3, 4, 5});
  WriteBytes(Path("client/init/sub/b.bin"), {9, 8});
  WriteBytes(Path("client/Secret/c.bin"), {7});
  Authorize("admin", "p");

  struct Read {
    bool init;
    const char* name;
    int32_t offset, length;
    std::vector<uint8_t> bytes;
  };
  // Offset 1 and length 3 give the bytes 2, 3, 4 of the five. Offset 5 with length 0 sits exactly
  // at the end of the file and is still valid, with an empty result. Both kinds of slash separate
  // folders.
  const Read reads[] = {{false, "a.bin", 1, 3, {2, 3, 4}},
                        {false, "a.bin", 0, 5, {1, 2, 3, 4, 5}},
                        {false, "a.bin", 5, 0, {}},
                        {true, "sub\\b.bin", 0, 2, {9, 8}},
                        {true, "sub/b.bin", 1, 1, {8}}};
  for (const Read& r : reads) {
    SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.offset));
    PCell cell = Call(kLoginReadUpdateChunk, {r.init, r.name, r.offset, r.length}).GetCell(1);
    ASSERT_NE(cell, nullptr);
    // The chunk travels as raw bytes in an untyped cell, so its length comes from the cell's size
    // and zero bytes need no special care.
    EXPECT_EQ(CellGetType(cell), CELL_NONE);
    const uint8_t* data = CellGetData(cell);
    EXPECT_EQ(std::vector<uint8_t>(data, data + CellGetDataSize(cell)), r.bytes);
  }

  // The refusals cover absolute and drive names, climbing out with either slash, empty and missing
  // names, negative numbers and ranges past the end. Offset 3 with length 3 would need six bytes
  // of a five-byte file, and is refused instead of cut short. The fourth name goes from sub up to
  // init, up to client and down into Secret.
  const Read refused[] = {{false, "/etc/passwd", 0, 1, {}},
                          {false, "C:a.bin", 0, 1, {}},
                          {false, "../Secret/c.bin", 0, 1, {}},
                          {true, "sub\\..\\..\\Secret\\c.bin", 0, 1, {}},
                          {false, "", 0, 1, {}},
                          {false, "missing.bin", 0, 1, {}},
                          {false, "a.bin", -1, 1, {}},
                          {false, "a.bin", 0, -1, {}},
                          {false, "a.bin", 3, 3, {}},
                          {false, "a.bin", 0, CELL_MAX_SIZE, {}},
                          // A folder is no update file, not even for no bytes.
                          {true, "sub", 0, 0, {}},
                          {true, "sub", 0, 1, {}},
                          {false, ".", 0, 0, {}}};
  for (const Read& r : refused) {
    SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.offset) + ", " +
                 std::to_string(r.length));
    // Any message will do here; the test does not fix the wording for each reason.
    EXPECT_NE(Raised([&] { Call(kLoginReadUpdateChunk, {r.init, r.name, r.offset, r.length}); })
                  .Message,
              "");
  }
}

TEST_F(LoginPluginTest, TheUpdateListHoldsTheUpdateFolderThenTheInitFolderWithRelativeNames) {
  ASSERT_TRUE(ForceDirectories(Path("client/update/sub dir")));
  ASSERT_TRUE(ForceDirectories(Path("client/init")));
  WriteBytes(Path("client/update/z.bin"), {1, 2, 3});
  WriteBytes(Path("client/update/sub dir/a b.dll"), {4});
  WriteBytes(Path("client/init/first.ini"), {5, 6});
  Authorize("admin", "p");
  PCell block = Call(kLoginUpdateList, {}).GetCell(1);
  ASSERT_NE(block, nullptr);
  TFileList list;
  list.LoadFromBlock(block);
  std::vector<std::string> entries;
  for (const TFileInfo& info : list.Items)
    entries.push_back(info.Name + " " + std::to_string(info.Size) + (info.Init ? " init" : ""));
  // Names are relative to their own folder and use backslashes. The whole update folder comes
  // before the init folder, whose entries carry the Init mark, so first.ini stands last although
  // it would sort before z.bin.
  EXPECT_EQ(entries,
            (std::vector<std::string>{"sub dir\\a b.dll 1", "z.bin 3", "first.ini 2 init"}));
  // Item 1 is z.bin, and its digest is the MD5 of its three content bytes.
  EXPECT_EQ(list.Items[1].Digest, MD5Buffer("\x01\x02\x03", 3));
}

// The data start writes the clients' metadata under "Client\\Update\\meta" and the update
// folder's default is "client\\update": one folder whichever of the two came first.
TEST_F(LoginPluginTest, TheClientsMetadataFileIsInTheUpdateListWhateverTheCaseOfTheFolder) {
  // The first round starts with no folder at all, the second with the lower-case one already made.
  for (const char* first : {"", "client/update"}) {
    SCOPED_TRACE(first);
    // Both spellings are removed, because on a case-sensitive file system they can be two folders
    // and the first round's would leak into the second.
    for (const char* folder : {"Client", "client"})
      if (DirectoryExists(Path(folder))) RemoveDirEx(Path(folder));
    if (*first != 0) {
      ASSERT_TRUE(ForceDirectories(Path(first)));
    }
    const std::string meta = GlobalInfo().GetServerUpdatePath();
    ASSERT_TRUE(ForceDirectories(meta));
    WriteBytes(ConcatPath(meta, "MetaClient.xml"), {7, 8, 9});
    Authorize("admin", "p");
    PCell block = Call(kLoginUpdateList, {}).GetCell(1);
    ASSERT_NE(block, nullptr);
    TFileList list;
    list.LoadFromBlock(block);
    // Exactly one entry: the file is neither missed nor listed twice through two spellings of the
    // folder.
    ASSERT_EQ(list.Items.size(), 1u);
    EXPECT_EQ(list.Items[0].Name, "meta\\MetaClient.xml");
    EXPECT_EQ(list.Items[0].Size, 3u);
    // The name goes back just as the list gave it, so a listed name must be readable without any
    // change.
    PCell chunk = Call(kLoginReadUpdateChunk, {false, "meta\\MetaClient.xml", 0, 3}).GetCell(1);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(CellGetDataSize(chunk), 3u);
  }
}

TEST_F(LoginPluginTest, TouchingTheStoreLeavesNoStateOpenAndUnknownCodesAreLogged) {
  Authorize("admin", "p");
  // Counted after the authorization, so that only the touch itself lies between the two readings.
  const int32_t before = service_->OpenReadStates.load();
  TObjMaker& touched = Call(kLoginTouchStore, {});
  EXPECT_EQ(touched.GetCell(1), nullptr);
  EXPECT_EQ(service_->OpenReadStates.load(), before);

  // Codes without a request behind them do not raise. Each gets an empty reply and leaves one log
  // line, three in all.
  for (int32_t code : {5, 1, 4}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Call(code, {}).GetCell(1), nullptr);
  }
  EXPECT_EQ(LogLines("DP_Login"), Strings(3, "неизвестный запрос..."));
}

TEST_F(LoginPluginTest, BeforeAnAuthorizationNothingElseRunsAndFailuresArePaced) {
  struct Refused {
    const char* channel;
    int32_t code;
  };
  // The targets are the plug-in's own requests, another channel and the application's channel, so
  // the gate has to stand before all of them and not inside the plug-in's handler alone.
  const Refused refused[] = {{"TAppLoginPlugin", kLoginCheckMetadata},
                             {"TAppLoginPlugin", kLoginStartSession},
                             {"Probe", 1},
                             {"SrvApp", kSrvAppClock}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.channel);
    // The arguments hold a valid name and password, which must not help: only the authorize
    // request opens the gate.
    EXPECT_EQ(Raised([&] { client_.Transport->Call(r.channel, r.code, {"admin", "p", 3, 1}); })
                  .Message,
              kRefused);
  }
  // A post brings back no reply, so its refusal shows only in the probe count checked further
  // down.
  client_.Transport->Post("Probe", 1, TTransportArgs());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Raised([&] { Authorize("admin", "guess-1"); }).Message, kRefused);
  EXPECT_EQ(Raised([&] { Authorize("admin", "guess-2"); }).Message, kRefused);
  // Only a lower bound is checked: the two failures together must take at least one pause. An
  // upper bound would depend on the load of the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLoginPauseMs));

  // Earlier failures do not lock the connection; the right password still opens it.
  Authorize("admin", "p");
  client_.Transport->Call("Probe", 1, TTransportArgs());
  EXPECT_EQ(probes_, 1) << "only the call after the authorization ran";
  ASSERT_TRUE(host_->WithApp(0, [&](TServerApplication& app) {
    EXPECT_EQ(app.GetSession(), nullptr) << "the refused start ran nothing";
  }));
  // The log names the user in quotes but must not hold the password that was tried.
  for (const std::string& line : LogLines("DP_Login")) {
    EXPECT_EQ(line.find("guess"), std::string::npos) << line;
    EXPECT_NE(line.find("\"admin\""), std::string::npos) << line;
  }
  // One line for each of the two wrong passwords. The gate turned away four calls and a post, yet
  // it writes a single line under its own name.
  EXPECT_EQ(LogLines("DP_Login").size(), 2u);
  EXPECT_EQ(LogLines("SC_Server").size(), 1u) << "the refusals of the gate, once";
}

// A client application of local mode on the client's transport.
class TLocalClientApp : public TCustomApplication {
 public:
  // Takes the transport out of the test client and keeps using its loop, so the client must be
  // declared before the application and outlive it.
  explicit TLocalClientApp(TTestClient& client) : TCustomApplication(nullptr, &client.Loop) {
    SetTransport(std::move(client.Owned));
  }
  bool IsClientSide() const override { return true; }
};

// Records the messages that reach it.
class TRecordingClientHalf : public TLoginClientHalf {
 public:
  // Keeps a reference to the caller's list, which therefore has to outlive the plug-in that owns
  // this half.
  explicit TRecordingClientHalf(std::vector<int32_t>& codes) : codes_(codes) {}
  void HandleCommand(int32_t command, TObjMaker&, TObjMaker*) override { codes_.push_back(command); }

 private:
  std::vector<int32_t>& codes_;
};

TEST(LoginClientHalf, IsMadeByTheFactoryOnlyOnTheClientSideAndGetsItsMessages) {
  std::vector<int32_t> codes;
  int32_t made = 0;
  // The factory is global and captures locals of this test by reference, so it is cleared again
  // before they go out of scope.
  SetLoginClientFactory([&](TAppLoginPlugin&) {
    ++made;
    return std::make_unique<TRecordingClientHalf>(codes);
  });
  {
    TTestClient client(true);
    TLocalClientApp app(client);
    app.CreatePlugins(TCoreNetworkPlugin::StaticClass());
    auto* plugin = dynamic_cast<TAppLoginPlugin*>(app.FindPlugin(TAppLoginPlugin::StaticClass()));
    ASSERT_NE(plugin, nullptr);
    EXPECT_NE(plugin->ClientHalf(), nullptr);
    // In local mode the call arrives at the client half, which records code 4 once.
    app.Transport()->Call("TAppLoginPlugin", 4, TTransportArgs());
    EXPECT_EQ(codes, std::vector<int32_t>{4});

    // The factory is still set while the server application makes its plug-ins. The null half here
    // and the count of 1 at the end show that the side of the application decides.
    TServerApplication server;
    server.Initialize();
    auto* serverPlugin =
        dynamic_cast<TAppLoginPlugin*>(server.FindPlugin(TAppLoginPlugin::StaticClass()));
    ASSERT_NE(serverPlugin, nullptr);
    EXPECT_EQ(serverPlugin->ClientHalf(), nullptr);
    EXPECT_FALSE(server.IsAuthorized()) << "the server's plug-in sets the gate";
  }
  SetLoginClientFactory(nullptr);
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace zn::test
