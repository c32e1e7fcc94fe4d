// The server application and session: the login check, the read-only seance, the
// application channel (clock and error snapshots) and the global variables, in the
// engine's own process (local mode) and over TCP through the test host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/CoreTestSupport.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/SC_Setting.h"
#include "session/datasource/Variables.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// A wrong password, an unknown name and an empty password share this one text, so the answer does
// not tell which part was wrong.
const std::string kAuthFailed = "Ошибка авторизации. Проверьте имя и пароль."_cp;
// Raised for a login on a connection that already has a session, even when name and password are
// right.
const std::string kSecondStart = "Повторный запуск сессии"_cp;

// Users "admin"/"p" and "readonly"/"r" stored with hashed passwords; two global variables
// and a local one in the process-wide access object; the host's applications log in
// through the fixture's engine.
class ServerSessionTest : public AccessTest {
 protected:
  // Creating a user leaves it as the context's current object, and that is where its address is
  // read from before the next user replaces it.
  void SetUp() override {
    AccessTest::SetUp();
    Modify([&] {
      CreateUserObject("admin", "p");
      admin_ = Context().GetCurrentObject()->GetIdo();
      CreateUserObject("readonly", "r");
      readonly_ = Context().GetCurrentObject()->GetIdo();
    });
    // The access object is shared by the whole process, so variables left by another test would
    // shift the numbers of those added here.
    OMGlobal()->ClearCaches();
    // The local variable stands between the globals on purpose: by position the three are 1, 2 and
    // 3, so a list of globals reads 1, 3 and shows the gap. The first letter of the name picks the
    // class.
    for (const char* name : {"G1", "L", "G2"}) {
      std::shared_ptr<TOMCustomVar> var;
      if (name[0] == 'G')
        var = std::make_shared<TOMGlobalVar>();
      else
        var = std::make_shared<TOMLocalVar>();
      var->SetName(name);
      OMGlobal()->AddVar(var);
    }
  }
  void TearDown() override {
    OMGlobal()->ClearCaches();
    AccessTest::TearDown();
  }

  // A host whose applications use the fixture's engine, log in through the channel
  // "TestLogin" (command 1: name, password) and run the extra setup.
  std::unique_ptr<TTestServerHost> MakeHost(int32_t firstClientNumber = 1,
                                            std::function<void(TServerApplication&)> more = {}) {
    // The function holds this and a copy of more, so it does not depend on MakeHost's arguments,
    // but the host must not outlive the fixture. The extra setup runs last, on an application that
    // already has its engine and the test login.
    return std::make_unique<TTestServerHost>(
        [this, more](TServerApplication& app) {
          app.Engine = &Engine();
          RegisterTestLogin(app);
          if (more) more(app);
        },
        firstClientNumber);
  }
  // A refusal on the server comes out of Call as an exception on the client, so a test that
  // expects one wraps this in ExceptionTextOf; a bare Login counts on success.
  static void Login(TTestClient& client, std::string_view name, std::string_view password) {
    client.Transport->Call("TestLogin", 1, {name, password});
  }

  // A server session of local mode on the client's transport, owned by the test.
  std::unique_ptr<TServerSession> LocalSession(TCustomApplication& clientApp,
                                               std::string_view name, std::string_view password) {
    // The application and the login data have to be set before Open, which does the login check.
    // The session keeps using clientApp, so the application must be declared first and die last.
    auto session = std::make_unique<TServerSession>(nullptr, &Engine());
    session->SetApplication(&clientApp);
    session->LoginInfo.UserName = name;
    session->LoginInfo.Password = password;
    session->Open();
    return session;
  }

  std::string StoredHash(uint32_t ido) {
    std::string text;
    Read([&] { text = GetObjString(ido, kPassword, 0); });
    return text;
  }
  // Every line of every channel that reached the log.
  Strings AllLogLines() const {
    // Unlike LogLines, which picks one channel, this takes them all, so a text can be shown to be
    // absent from the whole log.
    Strings lines;
    for (const TWrite& w : rec_.Writes()) lines.push_back(w.line);
    return lines;
  }

  // Addresses of the two stored users, filled by SetUp and compared with what a session reports
  // after login.
  uint32_t admin_ = 0;
  uint32_t readonly_ = 0;
};

// A client application of local mode: the client half whose transport the server session
// shares.
class TLocalClientApp : public TCustomApplication {
 public:
  // The application takes over the client's transport and works on the client's loop, so the
  // client must be declared before it and can back just one application.
  explicit TLocalClientApp(TTestClient& client) : TCustomApplication(nullptr, &client.Loop) {
    SetTransport(std::move(client.Owned));
  }
  bool IsClientSide() const override { return true; }
  bool IsLocal() const override { return true; }
};

TEST_F(ServerSessionTest, LoginOverTcpOpensTheUsersSeanceAndARefusalLeavesTheConnectionReady) {
  // Numbering starts at 7 so that the number seen in the seance cannot be confused with the 1 that
  // local mode gives.
  std::unique_ptr<TTestServerHost> host = MakeHost(7);
  TTestClient client;
  client.Transport->Connect(host->Address());

  struct Case {
    const char* name;
    const char* password;
    std::string error;
  };
  const Case refusals[] = {{"admin", "wrong", kAuthFailed},
                           {"nobody", "p", kAuthFailed},
                           {"admin", "", kAuthFailed}};
  // All three refusals and the later success use one connection, so a session left over from a
  // refusal would turn the next attempt into the second-start error.
  for (const Case& c : refusals) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.password);
    EXPECT_EQ(ExceptionTextOf([&] { Login(client, c.name, c.password); }), c.error);
    ASSERT_TRUE(host->WithApp(0, [&](TServerApplication& app) {
      EXPECT_EQ(app.GetSession(), nullptr) << "a refused session is freed";
      EXPECT_EQ(app.AppChannel(), nullptr);
    }));
  }

  EXPECT_EQ(ExceptionTextOf([&] { Login(client, "admin", "p"); }), "") << "the retry succeeds";
  ASSERT_TRUE(host->WithApp(0, [&](TServerApplication& app) {
    TServerSession* session = app.GetSession();
    // A failed ASSERT leaves just this lambda, not the test; it is here to keep the lines below
    // from using a null session.
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->IsOpen());
    EXPECT_EQ(session->GetUserAddr(), admin_);
    EXPECT_EQ(session->GetSeance().UserAddr, admin_);
    EXPECT_EQ(session->GetSeance().ClientNumber, 7) << "the host's client number";
    EXPECT_FALSE(session->GetSeance().ReadOnly);
    EXPECT_TRUE(session->LoginInfo.Password.empty()) << "the password is dropped";
    EXPECT_NE(app.AppChannel(), nullptr);
  }));
  EXPECT_EQ(ExceptionTextOf([&] { Login(client, "admin", "p"); }), kSecondStart);
  ASSERT_TRUE(host->WithApp(0, [&](TServerApplication& app) {
    EXPECT_EQ(app.GetSession()->GetUserAddr(), admin_) << "the first session stays";
  }));
  client.Transport->Disconnect();
  // The host notices the disconnect in its own time, so the count is polled rather than read once.
  EXPECT_TRUE(Eventually([&] { return host->Finished() == 1; }));
}

TEST_F(ServerSessionTest, BehindALoginGateNothingButTheLoginRunsUntilALoginPassed) {
  // Counts runs of the "Counted" handler, not of the clock command. It is declared before the host
  // because the handler holds a reference to it.
  int32_t clockCalls = 0;
  std::unique_ptr<TTestServerHost> host = MakeHost(1, [&clockCalls](TServerApplication& app) {
    // Until a login has passed, command 1 of "TestGate" is the one message let through; other
    // commands of that channel are refused as well.
    app.SetLoginGate("TestGate", 1);
    // The handler is registered on the application's own transport, which is why it can capture a
    // plain pointer to the application.
    TServerApplication* raw = &app;
    app.Transport()->RegisterHandler(
        "TestGate",
        [raw](int32_t, TObjMaker& params, TObjMaker*) {
          // The gate does not judge the password itself: the handler has to report the outcome.
          // LoginFailed must come before RaiseError, since the raise leaves the handler.
          if (params.ReadStr(1) != "p") {
            raw->LoginFailed();
            RaiseError("Ошибка авторизации"_cp);
          }
          raw->LoginPassed();
        },
        nullptr);
    app.Transport()->RegisterHandler(
        "Counted", [&clockCalls](int32_t, TObjMaker&, TObjMaker*) { ++clockCalls; }, nullptr);
  });
  TTestClient client;
  client.Transport->Connect(host->Address());
  // The gate and the handler above refuse with the same text, so the message alone does not show
  // which of them answered; the run count and the log at the end do.
  const std::string refused = "Ошибка авторизации"_cp;

  EXPECT_EQ(ExceptionTextOf([&] { client.Transport->Call("Counted", 1, TTransportArgs()); }), refused);
  EXPECT_EQ(ExceptionTextOf([&] { client.Transport->Call("TestGate", 2, TTransportArgs()); }), refused)
      << "another command of the login's channel";
  // A post has no reply to carry an error, so its refusal shows only in the run count checked
  // below.
  client.Transport->Post("Counted", 1, TTransportArgs());
  // Name and password are right here, but "TestLogin" is not the gate's channel, so they do not
  // help.
  EXPECT_EQ(ExceptionTextOf([&] { Login(client, "admin", "p"); }), refused) << "the session's login too";

  // Two failed attempts are timed together: the first is answered at once or later, but the second
  // waits out the pause, so the sum is at least kLoginPauseMs.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ExceptionTextOf([&] { client.Transport->Call("TestGate", 1, {"x"}); }), refused);
  EXPECT_EQ(ExceptionTextOf([&] { client.Transport->Call("TestGate", 1, {"y"}); }), refused);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLoginPauseMs))
      << "the second attempt is read a pause after the first failed";
  EXPECT_EQ(ExceptionTextOf([&] { client.Transport->Call("TestGate", 1, {"p"}); }), "");
  EXPECT_EQ(ExceptionTextOf([&] { client.Transport->Call("Counted", 1, TTransportArgs()); }), "");
  Login(client, "admin", "p");
  ASSERT_TRUE(host->WithApp(0, [&](TServerApplication& app) {
    // "Counted" was sent three times: a call and a post before the gate opened, and one call
    // after. Only the last may have run.
    EXPECT_EQ(clockCalls, 1) << "nothing refused ran";
    EXPECT_NE(app.GetSession(), nullptr);
  }));
  // Four messages were refused by the gate: the "Counted" call, command 2 of "TestGate", the
  // "Counted" post and the session's login. They leave a single line, which names the first of
  // them.
  const Strings lines = LogLines("SC_Server");
  ASSERT_EQ(lines.size(), 1u) << "the refusals are logged once";
  EXPECT_NE(lines[0].find("Counted"), std::string::npos);
}

TEST_F(ServerSessionTest, OnlyTheReadonlyLoginInAnyCaseGivesAReadOnlySeance) {
  TTestClient client(true);
  TLocalClientApp app(client);
  struct Case {
    const char* name;
    const char* password;
    bool readOnly;
  };
  // The mixed spellings check two things at once: the stored user is found in any case, and the
  // read-only flag follows the name in any case. "ADMIN" shows that a different spelling by itself
  // does not make a seance read-only.
  const Case cases[] = {{"readonly", "r", true},
                        {"ReadOnly", "r", true},
                        {"READONLY", "r", true},
                        {"admin", "p", false},
                        {"ADMIN", "p", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One application serves five sessions in turn, so each must be gone before the next opens.
    std::unique_ptr<TServerSession> session = LocalSession(app, c.name, c.password);
    EXPECT_EQ(session->GetSeance().ReadOnly, c.readOnly);
    EXPECT_EQ(session->GetUserAddr(), c.readOnly ? readonly_ : admin_);
    EXPECT_EQ(session->GetSeance().ClientNumber, 1) << "local mode";
    EXPECT_EQ(CurrentServerSession(), session.get());
    // Destroying the session has to clear the current-session pointer, which would otherwise refer
    // to freed memory.
    session.reset();
    EXPECT_EQ(CurrentServerSession(), nullptr);
  }
}

TEST_F(ServerSessionTest, AFailedLoginIsLoggedWithNameAndPeerButNeverWithPasswordOrHash) {
  const std::string hash = StoredHash(admin_);
  // An empty hash would be found at position 0 of every line, so the search below would say
  // nothing about a leak.
  ASSERT_FALSE(hash.empty());
  ASSERT_NE(hash, "p") << "stored hashed";
  std::unique_ptr<TTestServerHost> host = MakeHost();
  TTestClient client;
  client.Transport->Connect(host->Address());

  // This would succeed if the server compared the received text directly with the stored one.
  EXPECT_EQ(ExceptionTextOf([&] { Login(client, "admin", hash); }), kAuthFailed)
      << "the stored hash is no password";
  EXPECT_EQ(ExceptionTextOf([&] { Login(client, "admin", "secret-typo"); }), kAuthFailed);

  const Strings lines = LogLines("SC_Server");
  // One line for each of the two attempts, both carrying the name that was tried and the address
  // of the connection.
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("\"admin\""), std::string::npos) << line;
    EXPECT_NE(line.find("(127.0.0.1)"), std::string::npos) << "the peer: " << line;
  }
  // The search covers the other channels too, because a layer below the session could log the
  // message it received.
  for (const std::string& line : AllLogLines()) {
    EXPECT_EQ(line.find(hash), std::string::npos) << line;
    EXPECT_EQ(line.find("secret-typo"), std::string::npos) << line;
  }
}

TEST_F(ServerSessionTest, TheClockAnswersEightRawBytesOfTheServersNowOnlyAfterTheLogin) {
  std::unique_ptr<TTestServerHost> host = MakeHost();
  TTestClient client;
  client.Transport->Connect(host->Address());

  // Without a session the command is not an error: the call returns normally and the reply just
  // lacks cell 1.
  TObjMaker& before = client.Transport->Call("SrvApp", kSrvAppClock, TTransportArgs());
  EXPECT_EQ(before.GetCell(1), nullptr) << "no application channel before the login";

  Login(client, "admin", "p");
  TObjMaker& reply = client.Transport->Call("SrvApp", kSrvAppClock, TTransportArgs());
  PCell cell = reply.GetCell(1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(CellGetType(cell), CELL_NONE);
  // The eight bytes are a double in the machine's own layout, copied out with memcpy because the
  // cell's data need not be aligned for a double.
  ASSERT_EQ(CellGetDataSize(cell), 8);
  double clock = 0;
  std::memcpy(&clock, CellGetData(cell), sizeof clock);
  // TDateTime counts days, so the difference times 86400 is in seconds: 0.00001 of a day would be
  // 0.864 and still pass.
  EXPECT_LT(std::fabs(clock - Now()) * 86400.0, 1.0);

  TObjMaker& other = client.Transport->Call("SrvApp", 77, TTransportArgs());
  EXPECT_EQ(other.GetCell(1), nullptr) << "an unknown command answers empty";
  TObjMaker& session = client.Transport->Call("SrvSession", 77, TTransportArgs());
  EXPECT_EQ(session.GetCell(1), nullptr);
}

// A snapshot block as the client sends it.
TCellPtr SnapshotBlock(std::string_view caption, std::string_view text, TDateTime time,
                       std::vector<uint8_t> picture) {
  // The block is built by the same class the server loads it with, so a test varies the parts
  // without spelling out the cell layout.
  TErrorSnap snap;
  snap.Caption = caption;
  snap.Text = text;
  snap.Time = time;
  snap.SetImage(CellCreate(CELL_NONE, picture.data(), static_cast<int32_t>(picture.size())));
  // ToBlock hands over a new cell, and the returned pointer frees it.
  return TCellPtr(snap.ToBlock());
}

std::string ReadText(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
  // proves that the file exists. Binary mode keeps picture bytes and line breaks as stored.
  std::ifstream in(ToOsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ServerSessionTest, AClientSnapshotIsFiledUnderItsPeerWithTheServersLogTail) {
  // The server's log file: the recording library is bound again with a file of the test.
  const std::string logFile = Path("server.log");
  rec_.Stop();
  rec_.Start();
  InitSysLog(0, logFile, "");
  // The tail reaches back to a stamp at least two seconds before the snapshot, here 10:00:28 or
  // earlier. The walk from the end passes 10:00:29, stops at 10:00:27 and so drops the 09:00:00
  // line.
  const TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(10, 0, 30, 0);
  {
    // The inner scope closes the stream, so the lines are on disk before the server reads the
    // file.
    std::ofstream out(ToOsPath(logFile));
    out << "== Log started\n[1] 09:00:00 : old\n[1] 10:00:27 : kept\n[1] 10:00:29 : late\n";
  }

  int32_t errors = 0;
  std::unique_ptr<TTestServerHost> host = MakeHost(1, [&errors](TServerApplication& app) {
    // Host name and address are set by hand to make the folder name predictable; the colon in the
    // name must turn into an underscore.
    app.PeerHostName = "pc:1";
    app.PeerIP = "10.0.0.5";
    app.OnClientError = [&errors] { ++errors; };
  });
  TTestClient client;
  client.Transport->Connect(host->Address());
  TCellPtr block = SnapshotBlock("Ошибка"_cp, "client text", when, {0xFF, 0xD8, 1, 2});

  // The post consumes its cell, and the block is sent again after the login, so a copy goes out
  // each time.
  client.Transport->Post("SrvApp", kSrvAppErrorSnapshot, {CellCopy(block.get())});  // taken over
  client.Transport->Call("SrvApp", kSrvAppClock, TTransportArgs());  // the post is handled before the reply
  EXPECT_FALSE(DirectoryExists(Path("Errors"))) << "nothing is stored before a login";
  EXPECT_EQ(errors, 0);

  Login(client, "admin", "p");
  client.Transport->Post("SrvApp", kSrvAppErrorSnapshot, {CellCopy(block.get())});  // taken over
  // As before the login, the answered call shows that the post ahead of it has been handled, so
  // the counter and the files can be checked without waiting.
  client.Transport->Call("SrvApp", kSrvAppClock, TTransportArgs());
  EXPECT_EQ(errors, 1);

  const std::string folder = Path("Errors/pc_1 (10.0.0.5)");
  ASSERT_TRUE(DirectoryExists(folder));
  struct stat info {};
  ASSERT_EQ(::stat(ToOsPath(folder).c_str(), &info), 0);
  // The mask drops the file type bits; what remains must be access for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A second snapshot with the same time yields the file name, so the test does not repeat the
  // naming format.
  TErrorSnap named;
  named.Time = when;
  const std::string base = folder + "/" + named.BaseName();
  EXPECT_EQ(ReadText(base + ".jpg"), std::string("\xFF\xD8\x01\x02", 4));
  const std::string log = ReadText(base + ".log");
  // The tail is joined to the client's text by a header line with a zero time and 88 equals signs.
  // The log's last line break is not carried over.
  const std::string tail = "\n\rServer [0] 00:00:00 : " + std::string(88, '=') +
                           "\n\r[1] 10:00:27 : kept\n[1] 10:00:29 : late";
  EXPECT_EQ(log, "client text" + tail);
}

TEST_F(ServerSessionTest, SnapshotsAreBoundedPerConnectionAndTheirNamesMadeSafe) {
  // This application has no connection and no login; SnapshotFolder and StoreErrorSnapshot are
  // called on it directly, past the check the message handler makes.
  TServerApplication app;
  // The slash and the control character each become an underscore, giving "a_b_", and the name is
  // cut at 100 characters: those 4 and 96 of the 200 letters. In the address "::1" both colons are
  // replaced, giving "__1".
  app.PeerHostName = std::string("a/b\x01") + std::string(200, 'h');
  app.PeerIP = "::1";
  EXPECT_EQ(app.SnapshotFolder(), "Errors/a_b_" + std::string(96, 'h') + " (__1)");

  app.PeerHostName = "host";
  app.PeerIP = "10.0.0.1";
  struct Case {
    const char* what;
    TDateTime time;
  };
  // None of these can be used for a file name, so the server's own time takes their place and the
  // snapshot is still stored.
  const Case times[] = {{"not a number", std::nan("")},
                        {"infinite", INFINITY},
                        {"before 1900", EncodeDate(1899, 12, 31)},
                        {"far beyond 9999", 1e9}};
  for (const Case& c : times) {
    SCOPED_TRACE(c.what);
    TCellPtr block = SnapshotBlock("c", "t", c.time, {1});
    // Storing may cross into the next second, so the expected name is computed just before and
    // just after, and either one will do.
    TErrorSnap before, after;
    before.Time = Now();
    ASSERT_TRUE(app.StoreErrorSnapshot(block.get()));
    after.Time = Now();
    const std::string folder = Path("Errors/host (10.0.0.1)/");
    EXPECT_TRUE(FileExists(folder + before.BaseName() + ".jpg") ||
                FileExists(folder + after.BaseName() + ".jpg"))
        << "named by the server's now";
  }
  const TDateTime day = EncodeDate(2020, 1, 1);
  // The four snapshots above already count towards the limit. Each further one is a second later
  // than the last, for example 00:00:04 for a count of 4, so every one gets a name of its own.
  int32_t stored = app.StoredSnapshots();
  for (; stored < kMaxStoredSnapshots; ++stored) {
    TCellPtr block = SnapshotBlock("c", "t", day + stored / 86400.0, {1});
    ASSERT_TRUE(app.StoreErrorSnapshot(block.get()));
  }
  // Noon is a time that the loop has not used, so the missing file below shows that nothing was
  // written rather than that a name was taken.
  TCellPtr extra = SnapshotBlock("c", "t", day + 0.5, {1});
  EXPECT_FALSE(app.StoreErrorSnapshot(extra.get()));
  TErrorSnap named;
  named.Time = day + 0.5;
  EXPECT_FALSE(FileExists(Path("Errors/host (10.0.0.1)/" + named.BaseName() + ".log")));
  EXPECT_EQ(LogLines("SC_Server").size(), 1u) << "the dropped one is logged";
}

TEST(ErrorSnap, TheBlockCarriesTheFourPartsAndLoadingTakesOnlyWhatIsThere) {
  TErrorSnap snap;
  snap.Caption = "cap";
  snap.Text = "text";
  // 45000.25 has an exact binary form, and the time travels as raw bytes, so it can be compared
  // for equality after loading.
  snap.Time = 45000.25;
  const uint8_t bytes[] = {9, 8, 7};
  snap.SetImage(CellCreate(CELL_NONE, bytes, 3));
  TCellPtr block(snap.ToBlock());
  {
    // The maker only reads over the block here; the block keeps its owner and is loaded from
    // below.
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block.get(), false);
    EXPECT_EQ(CellGetType(maker->GetCell(1)), CELL_STR);
    EXPECT_EQ(CellGetType(maker->GetCell(2)), CELL_STR);
    EXPECT_EQ(CellGetType(maker->GetCell(3)), CELL_NONE);
    EXPECT_EQ(CellGetDataSize(maker->GetCell(3)), 8);
  }
  TErrorSnap loaded;
  loaded.LoadFromBlock(block.get());
  EXPECT_EQ(loaded.Caption, "cap");
  EXPECT_EQ(loaded.Text, "text");
  EXPECT_EQ(loaded.Time, 45000.25);
  ASSERT_NE(loaded.Image(), nullptr);
  EXPECT_TRUE(CellEqual(loaded.Image(), snap.Image()));

  // The block goes into an object that is already filled, so what is missing or unusable must
  // leave the old value: the caption is replaced, the absent text stays and so does the time.
  std::unique_ptr<TObjMaker> partial = TObjMaker::CreateNew();
  partial->WriteStr(1, "only caption");
  partial->WriteInt(3, 5);  // not 8 raw bytes: ignored
  TCellPtr partialBlock(partial->ExtractObj(true));
  loaded.LoadFromBlock(partialBlock.get());
  EXPECT_EQ(loaded.Caption, "only caption");
  EXPECT_EQ(loaded.Text, "text");
  EXPECT_EQ(loaded.Time, 45000.25);

  // A missing part is tolerated, but a cell that is no block at all raises. The size 2 counts the
  // terminating zero.
  TCellPtr notABlock(CellCreate(CELL_STR, "x", 2));
  EXPECT_THROW(loaded.LoadFromBlock(notABlock.get()), EZnException);
}

TEST(ErrorSnap, TwoSnapshotsOfOneSecondKeepBothFiles) {
  // The call is used for its unique name: the file it makes is deleted and a directory takes its
  // place.
  std::string folder = CreatePrivateTempFile("", "snaps", "");
  DeleteFile(folder);
  ASSERT_TRUE(CreateDir(folder));
  const uint8_t image[] = {1, 2};
  for (const char* text : {"first", "second", "third"}) {
    TErrorSnap snap;
    snap.Folder = folder;
    // All three share one second and therefore one base name. Save must then find a free name
    // instead of overwriting: the second gets " (2)" and the third " (3)".
    snap.Time = EncodeDate(2024, 1, 1) + EncodeTime(12, 0, 0, 0);
    snap.Text = text;
    snap.SetImage(CellCreate(CELL_NONE, image, 2));
    snap.Save();
  }
  TErrorSnap named;
  named.Time = EncodeDate(2024, 1, 1) + EncodeTime(12, 0, 0, 0);
  const std::string base = IncludeTrailingPathDelimiter(folder) + named.BaseName();
  const std::pair<std::string, std::string> expected[] = {
      {base, "first"}, {base + " (2)", "second"}, {base + " (3)", "third"}};
  // The number has to be the same for the log and the picture, or the two files of one snapshot
  // could no longer be matched.
  for (const auto& [name, text] : expected) {
    SCOPED_TRACE(name);
    std::ifstream in(ToOsPath(name + ".log"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    EXPECT_TRUE(FileExists(name + ".jpg"));
  }
  // With an error code the removal does not throw, so a failed cleanup cannot fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(ToOsPath(folder), ignored);
}

TEST(ErrorSnap, TheLogTailStartsTwoSecondsBeforeTheSnapshotOrAtTheLastStart) {
  const std::string file = CreatePrivateTempFile("", "snaplog", "");
  struct Case {
    const char* what;
    const char* log;
    const char* kept;
  };
  // The snapshot is taken at 12:00:00, so a stamp counts as early enough up to and including
  // 11:59:58. In the first case the walk from the end stops there and does not go on to 11:59:00;
  // in the second 11:59:59 is too late and the start marker decides; in the third neither exists,
  // so the whole file is kept.
  const Case cases[] = {
      {"the first stamp two seconds before", "[1] 11:59:00 a\n[2] 11:59:58 b\n[3] 11:59:59 c\n",
       "[2] 11:59:58 b\n[3] 11:59:59 c"},
      {"the last start when no stamp is early enough", "x\n== Log started\n[1] 11:59:59 d\n",
       "== Log started\n[1] 11:59:59 d"},
      {"everything when neither", "one\n[1] 12:00:01 two\n", "one\n[1] 12:00:01 two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out(ToOsPath(file), std::ios::trunc);
      out << c.log;
    }
    TErrorSnap snap;
    snap.Time = EncodeDate(2024, 1, 1) + EncodeTime(12, 0, 0, 0);
    snap.Text = "T";
    snap.AddLogTail(file, "L");
    EXPECT_EQ(snap.Text, "T\n\rL [0] 00:00:00 : " + std::string(88, '=') + "\n\r" + c.kept);
  }
  DeleteFile(file);
  // The file has just been deleted; a log that cannot be read raises instead of adding an empty
  // tail.
  TErrorSnap missing;
  EXPECT_THROW(missing.AddLogTail(file, "L"), EZnException);
}

TEST(ErrorSnap, AHugeLogIsReadOnlyOverItsLastFourMegabytes) {
  const std::string file = CreatePrivateTempFile("", "biglog", "");
  // Two megabytes more than the window, so the start of the file lies well outside what is read.
  constexpr size_t kLogSize = 6 * 1024 * 1024;
  // Filler lines of 100 bytes without a time stamp or a start marker.
  const std::string filler = std::string(99, 'f') + "\n";
  // The snapshot below is at 10:00:08, which puts the limit at 10:00:06. The line of 10:00:07 is
  // too late, 10:00:05 starts the tail, and 09:00:00 is not reached.
  const std::string stamped = "[1] 09:00:00 early\n[1] 10:00:05 a\n[1] 10:00:07 b\nlast\n";
  struct Case {
    const char* what;
    std::string end;     // the file's last bytes, after the filler
    bool cutAtWindow;    // the tail is what follows the first line break of the last 4 MB
  };
  const Case cases[] = {
      {"the walk finds its stamp near the end", stamped, false},
      {"no stamp and no start: the window from its first whole line", "tail\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    log.reserve(kLogSize + c.end.size());
    // This start marker lies before the window. If the whole file were read, the second case would
    // begin its tail here instead of at the window.
    log += "== Log started\n";
    // An odd first part so that the window's start falls inside a line.
    log += std::string(37, 'x') + "\n";
    while (log.size() + c.end.size() < kLogSize) log += filler;
    log += c.end;
    {
      std::ofstream out(ToOsPath(file), std::ios::binary | std::ios::trunc);
      out << log;
    }
    TErrorSnap snap;
    snap.Time = EncodeDate(2024, 1, 1) + EncodeTime(10, 0, 8, 0);
    snap.AddLogTail(file, "L");
    std::string kept;
    if (c.cutAtWindow) {
      const size_t start = log.size() - static_cast<size_t>(kMaxLogTailBytes);
      // If the window began exactly at a line, searching for the next line break would skip a
      // whole line and the expectation below would be wrong.
      ASSERT_NE(log[start - 1], '\n') << "the window must start inside a line";
      // The broken line at the window's start is left out, and the tail begins after its line
      // break.
      kept = log.substr(log.find('\n', start) + 1);
    } else {
      kept = log.substr(log.find("[1] 10:00:05"));
    }
    kept.pop_back();  // the lines are joined by line breaks, without a last one
    const std::string head = "\n\rL [0] 00:00:00 : " + std::string(88, '=') + "\n\r";
    // Sizes are compared first and the texts through EXPECT_TRUE, because a failed EXPECT_EQ would
    // print both strings of up to four megabytes.
    ASSERT_EQ(snap.Text.size(), head.size() + kept.size());
    EXPECT_TRUE(snap.Text == head + kept);
  }
  DeleteFile(file);
}

// Reads the variable list that the server publishes.
class TClientVars {
 public:
  // The remote name ties this list to the one the server publishes. Set it up before connecting,
  // so that it is already there when the server sends its variables during the login.
  explicit TClientVars(TCustomTransport& transport) {
    list.Tree().RemoteName = "SrvGlobalVars";
    list.Tree().SetName("ClGlobalVars");
    list.Tree().SetTransport(&transport);
  }
  std::vector<int32_t> VarIds() const {
    // Entries without a variable address are skipped, so the result can be shorter than the list.
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i)
      if (TOMVarAddr* addr = list.GetAddr(i)) ids.push_back(addr->VarId);
    return ids;
  }
  TSCVarList list;
};

TEST_F(ServerSessionTest, TheGlobalVariablesArePublishedOnceInModelOrderToTheClient) {
  TTestClient client;
  std::unique_ptr<TTestServerHost> host = MakeHost();
  TClientVars vars(*client.Transport);
  client.Transport->Connect(host->Address());
  Login(client, "admin", "p");
  // The answered call makes sure that what the server sent before it has arrived; Deliver then
  // hands it to the list on this side.
  client.Transport->Call("SrvApp", kSrvAppClock, TTransportArgs());
  client.Deliver();
  EXPECT_EQ(vars.VarIds(), (std::vector<int32_t>{1, 3})) << "the globals, not the local one";

  ASSERT_TRUE(host->WithApp(0, [&](TServerApplication& app) {
    TServerSession& session = *app.GetSession();
    EXPECT_EQ(session.Vars().Count(), 2);
    // Opening the session has published the list once already, so a second run must recognise both
    // entries and add nothing.
    session.PublishGlobalVars();
    EXPECT_EQ(session.Vars().Count(), 2) << "a listed variable is skipped";
    EXPECT_EQ(session.GetDSGroup()->GlobalVars(), &session.Vars());
  }));
}

TEST_F(ServerSessionTest, InLocalModeAVariableListedBeforeTheOpeningIsNotAddedAgain) {
  TTestClient client(true);
  TLocalClientApp app(client);
  auto session = std::make_unique<TServerSession>(nullptr, &Engine());
  session->SetApplication(&app);
  session->LoginInfo.UserName = "admin";
  session->LoginInfo.Password = "p";
  // Number 3 is the second global. Open then adds only number 1 behind it, so the result is 3, 1
  // and not the model's order: existing entries keep their place.
  session->Vars().AddVar(std::make_unique<TOMVarAddr>(3));
  session->Open();
  ASSERT_EQ(session->Vars().Count(), 2);
  EXPECT_EQ(session->Vars().GetAddr(0)->VarId, 3);
  EXPECT_EQ(session->Vars().GetAddr(1)->VarId, 1);
}

TEST_F(ServerSessionTest, TheGroupReadsThroughTheSessionsSeanceAndVariables) {
  TTestClient client(true);
  TLocalClientApp app(client);
  std::unique_ptr<TServerSession> session = LocalSession(app, "admin", "p");
  TDSSrvGroup* group = session->GetDSGroup();
  ASSERT_NE(group, nullptr);
  // Addresses are compared, not contents: the group has to work on the session's own seance and
  // list, since a copy would miss later changes.
  EXPECT_EQ(group->Seance, &session->GetSeance());
  EXPECT_EQ(group->Engine, &Engine());
  EXPECT_EQ(group->GlobalVars(), &session->Vars());
  EXPECT_EQ(group->Owner(), session.get());
  EXPECT_EQ(group->Transport(), app.Transport());
}

// Command 3 of the session channel makes the server half of a setting: the session's
// component, in its group, with its channel on the application's transport; a number
// below 1 or one in use makes nothing.
TEST_F(ServerSessionTest, CommandThreeCreatesTheServerSettingInTheSessionsGroup) {
  TTestClient client(true);
  TLocalClientApp app(client);
  std::unique_ptr<TServerSession> session = LocalSession(app, "admin", "p");
  auto params = TObjMaker::CreateNew();
  // Cell 1 carries the number of the setting, which also becomes the end of its channel's name.
  params->WriteInt(1, 2);
  session->HandleMessage(kSrvSessionCreateSetting, *params, nullptr);
  TServerSetting* setting = nullptr;
  // The command gets no reply object here, so the new setting is found by searching the session's
  // components.
  for (int32_t i = 0; i < session->ComponentCount(); ++i)
    if (auto* found = dynamic_cast<TServerSetting*>(session->Component(i))) setting = found;
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->Number(), 2);
  EXPECT_EQ(setting->Group, session->GetDSGroup());
  EXPECT_EQ(setting->Transport(), app.Transport());
  EXPECT_NE(app.Transport()->FindHandler("TServerSetting2"), nullptr);

  const int32_t components = session->ComponentCount();
  // 2 is in use by now, and 0 and -1 are below the lowest number. Each must raise before a
  // component is added, so the count stays the same.
  for (int32_t number : {2, 0, -1}) {
    params->WriteInt(1, number);
    EXPECT_THROW(session->HandleMessage(kSrvSessionCreateSetting, *params, nullptr), EZnException)
        << number;
    EXPECT_EQ(session->ComponentCount(), components) << number;
  }
  // The setting belongs to the session and dies with it. Its channel must leave the transport too,
  // because the application lives on and would otherwise pass messages to a freed object.
  session.reset();
  EXPECT_EQ(app.Transport()->FindHandler("TServerSetting2"), nullptr);
}

}  // namespace
}  // namespace zn::test
