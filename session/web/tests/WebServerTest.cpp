// The gateway as a listener: when it listens and where, what its replies hold byte for
// byte, the static files, the refused and undecodable requests, one query at a time,
// and a load of many clients beside two connections that misbehave.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "session/web/ZnWebServer.h"
#include "session/web/tests/WebFixture.h"

namespace zn::test {
namespace {

// Counts of the hooks: what is open now and the most that was open at once.
struct THookCount {
  std::atomic<int> Open{0};
  std::atomic<int> Most{0};
  std::atomic<int> Total{0};
  // Called with a positive delta on entry and a negative one on leaving, from the threads that run
  // the queries, hence the atomics.
  void operator()(int delta) {
    // fetch_add returns the value before the addition, so adding delta again gives the count this
    // very call produced, even if another thread changes Open right after.
    const int now = Open.fetch_add(delta) + delta;
    if (delta > 0) {
      Total.fetch_add(1);
      int most = Most.load();
      // Raises Most without a lock. A failed exchange reloads most, so the loop ends either when
      // now is stored or when another thread has already stored a value at least as high.
      while (now > most && !Most.compare_exchange_weak(most, now)) {
      }
    }
  }
};

// For /proc/self/fd the count includes the descriptor that the iteration itself opens. The tests
// therefore compare such counts only with each other, never with an absolute number.
int CountEntries(const char* folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Opens a blocking loopback connection with no HTTP on top, for clients that must misbehave.
// Returns -1 on failure; otherwise the caller closes the descriptor.
int ConnectRaw(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The peer closed the connection (a read gives end of file or a reset) within the time.
bool ClosedByPeer(int fd, int timeoutMs) {
  // One deadline covers the whole call. The remaining time is worked out anew on each pass, so a
  // peer that keeps sending cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative number away from poll, which would take it as a wait without end.
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    // Data that arrives before the close is read and dropped; only the end of the stream or an
    // error answers the question.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
}

// --- When and where it listens ------------------------------------------------------------

class WebLifeTest : public SysLogTest {
 protected:
  void SetUp() override { SysLogTest::SetUp(); }
  void TearDown() override {
    // The registered server is a local of the test body, so the registration must not carry over
    // into the next test.
    SetWebGateway(nullptr);
    SysLogTest::TearDown();
  }
};

TEST_F(WebLifeTest, WithoutAHostNothingListens) {
  TWebFolder folder("");
  TZnWebServer server;
  EXPECT_FALSE(server.HasListener());
  SetWebGateway(&server);
  folder.Start();
  EXPECT_FALSE(server.IsListening());
  EXPECT_FALSE(CanConnect(folder.Port()));
  // A direct call must not open the port either. The stop further down is then made on a server
  // that never listened.
  server.StartListening();
  EXPECT_FALSE(CanConnect(folder.Port()));
  folder.Stop();
  server.StopListening();
}

TEST_F(WebLifeTest, ListensFromTheStartsEndToTheStopsBeginningOnThePortReadAnew) {
  TWebFolder folder("127.0.0.1");
  TZnWebServer server;
  ASSERT_TRUE(server.HasListener());
  // Registration comes before Start, because it is through the registered gateway that the
  // folder's start and stop make the server listen and close.
  SetWebGateway(&server);
  EXPECT_FALSE(CanConnect(folder.Port()));
  folder.Start();
  EXPECT_TRUE(server.IsListening());
  EXPECT_EQ(server.BoundAddress(), "127.0.0.1");
  EXPECT_EQ(server.BoundPort(), folder.Port());
  EXPECT_TRUE(CanConnect(folder.Port()));
  EXPECT_EQ(Get(folder.Port(), "/HELLO").StatusLine, "HTTP/1.0 200 OK");
  folder.Stop();
  EXPECT_FALSE(server.IsListening());
  EXPECT_FALSE(CanConnect(folder.Port()));

  const uint16_t old = folder.Port();
  // The same server object goes through a second start with a new port in the settings, so a port
  // remembered from the first start would show up here.
  folder.WriteSettings("127.0.0.1", FreeLoopbackPort());
  // If the free port came out the same, the two connection checks below would contradict each
  // other, so the test stops here.
  ASSERT_NE(folder.Port(), old);
  folder.Start();
  EXPECT_TRUE(CanConnect(folder.Port()));
  EXPECT_FALSE(CanConnect(old));
  folder.Stop();
}

TEST_F(WebLifeTest, BindsTheNamedAddressOnly) {
  // 127.0.0.2 is an address of this machine (all of 127/8 is), and not 127.0.0.1.
  TWebFolder folder("127.0.0.2");
  TZnWebServer server;
  // The folder only supplies the settings here; the server is started directly, without
  // registration or a store start.
  server.StartListening();
  EXPECT_EQ(server.BoundAddress(), "127.0.0.2");
  EXPECT_TRUE(CanConnect(folder.Port(), "127.0.0.2"));
  EXPECT_FALSE(CanConnect(folder.Port(), "127.0.0.1"));
  server.StopListening();
  EXPECT_TRUE(rec_.Lines("ZnWebServer").size() >= 1);
}

TEST_F(WebLifeTest, AHostThatIsNoAddressHereListensOnLoopbackAndSaysSoOnce) {
  // The first host is no address at all. The second is well formed but comes from a block reserved
  // for documentation, so no interface here should have it and the bind fails.
  for (const char* host : {"yes", "192.0.2.1"}) {
    SCOPED_TRACE(host);
    TWebFolder folder(host);
    // The recorder keeps lines across both passes of the loop, so only those added after this
    // point are counted.
    const std::size_t before = rec_.Lines("ZnWebServer").size();
    TZnWebServer server;
    // Two rounds on one server object: both must fall back to loopback, but the message may be
    // logged only in the first.
    for (int i = 0; i < 2; ++i) {
      server.StartListening();
      EXPECT_EQ(server.BoundAddress(), "127.0.0.1");
      EXPECT_TRUE(CanConnect(folder.Port()));
      server.StopListening();
    }
    const std::vector<std::string> lines = rec_.Lines("ZnWebServer");
    // A line counts as the fallback message only if it names both the loopback address and the
    // setting at fault.
    const auto fallbacks = std::count_if(lines.begin() + static_cast<long>(before), lines.end(),
                                         [](const std::string& l) {
                                           return l.find("127.0.0.1") != std::string::npos &&
                                                  l.find("WebServerHost") != std::string::npos;
                                         });
    EXPECT_EQ(fallbacks, 1);
    DoneSysLog();
  }
}

// --- Requests and replies on one prepared store --------------------------------------------

class WebServerTest : public SysLogTest {
 protected:
  // One store and one server serve the whole suite. The time-out is set before the server exists,
  // and the gateway is registered before Start so that the start makes it listen.
  static void SetUpTestSuite() {
    folder_ = new TWebFolder("127.0.0.1");
    SetWebConnectionTimeout(2);
    server_ = new TZnWebServer();
    SetWebGateway(server_);
    folder_->Start();
    model_ = new TWebModel(BuildWebModel());
    folder_->WriteFile("htdocs/index.html", kIndex);
    folder_->WriteFile("htdocs/big.bin", std::string(kBigFile, 'b'));
  }
  static void TearDownTestSuite() {
    delete model_;
    // Stop comes while the gateway is still registered, so that it stops listening with the store.
    // Only then is it unregistered and deleted.
    folder_->Stop();
    SetWebGateway(nullptr);
    delete server_;
    delete folder_;
    SetWebConnectionTimeout(0);
  }
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "test.log", "");
    // The hooks write into this fixture's counters, and each test has a fixture of its own, so the
    // totals start from zero in every test.
    SetWebQueryHooks({[this](int d) { locks_(d); }, [this](int d) { transactions_(d); }});
  }
  void TearDown() override {
    // The server outlives the test, and the hooks hold a pointer to this fixture, so they are
    // taken out before it is destroyed.
    SetWebQueryHooks({});
    SysLogTest::TearDown();
  }
  static uint16_t Port() { return folder_->Port(); }
  static const TWebModel& M() { return *model_; }
  // Reads the stored name straight from the engine, past the web server, so a test can check what
  // a query really wrote.
  static std::string StoredName(uint32_t ido) {
    TTransactionEngineImpl& engine = *GlobalTransactionEngine();
    engine.BeginRead(0, 0);
    std::string text;
    // EndRead has to match BeginRead on the failing path as well, or the read would stay open for
    // the following tests; the error then goes on to the caller.
    try {
      text = GetObjString(ido, M().Name, 0);
    } catch (...) {
      engine.EndRead();
      throw;
    }
    engine.EndRead();
    return text;
  }
  std::string ObjectQuery(uint32_t ido) const { return "/OBJECT%20" + std::to_string(ido); }
  // The keywords follow the numbers without a space: object 12, attribute 5 and value v0 give
  // "/MODIFY%2012ATTR%205VALUEv0". The value is not escaped, so it must be plain text.
  std::string Modify(uint32_t ido, const std::string& value) const {
    return "/MODIFY%20" + std::to_string(ido) + "ATTR%20" + std::to_string(M().Name) +
           "VALUE" + value;
  }

  // Holds a blank line of its own, so comparing the whole body also shows that only the first
  // blank line of a reply ends its headers.
  static constexpr const char* kIndex = "<html>index\r\n\r\nbody</html>";
  // 32 MiB, so that the server cannot finish sending to a client that does not read and has to
  // wait on it.
  static constexpr std::size_t kBigFile = 32 * 1024 * 1024;
  static TWebFolder* folder_;
  static TZnWebServer* server_;
  static TWebModel* model_;
  THookCount locks_, transactions_;
};

TWebFolder* WebServerTest::folder_ = nullptr;
TZnWebServer* WebServerTest::server_ = nullptr;
TWebModel* WebServerTest::model_ = nullptr;

TEST_F(WebServerTest, RepliesAreTheStatusLineTheCloseLineAndTheBody) {
  const THttpReply file = Get(Port(), "/");
  EXPECT_EQ(file.StatusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(file.Body, kIndex);
  EXPECT_TRUE(file.ClosedByPeer);
  // The one header line the library cannot leave out.
  EXPECT_EQ(file.Headers, (std::vector<std::string>{"Connection: close"}));
  EXPECT_EQ(Get(Port(), "/index.html").Body, kIndex);

  // No such file: the path is a query.
  const THttpReply query = Get(Port(), ObjectQuery(M().GoodsObjects[0]));
  EXPECT_EQ(query.StatusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(query.Headers, (std::vector<std::string>{"Connection: close"}));
  EXPECT_NE(query.Body.find("<IDO_" + std::to_string(M().GoodsObjects[0])), std::string::npos);
  // Three requests were made, two for the static page and one query. Only the query may open a
  // transaction.
  EXPECT_EQ(transactions_.Total.load(), 1);
}

TEST_F(WebServerTest, OtherMethodsGetAnEmptyDocument) {
  // The target is a valid object query, so the missing "IDO_" shows that the method alone keeps
  // the query from being answered.
  for (const char* method : {"POST", "HEAD", "PUT"}) {
    SCOPED_TRACE(method);
    const THttpReply r = Exchange(Port(), std::string(method) + " " +
                                              ObjectQuery(M().GoodsObjects[0]) +
                                              " HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(r.StatusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(r.Body.find("IDO_"), std::string::npos) << r.Body;
  }
  const THttpReply post = Exchange(Port(), "POST " + ObjectQuery(M().GoodsObjects[0]) +
                                               " HTTP/1.0\r\n\r\n");
  // Without a request body the reply is compared byte for byte: the XML declaration, a line feed,
  // then one more line end.
  EXPECT_EQ(post.Body, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n\r\n");
}

TEST_F(WebServerTest, PathsOutsideTheFolderAreNoFiles) {
  // Written beside htdocs, not in it, so a path that climbs one level would reach a file that
  // exists. A refusal cannot be confused with a missing file.
  folder_->WriteFile("outside.txt", "secret bytes");
  // The same climb in several spellings: plain, with an escaped slash, by way of a subfolder and
  // with a backslash.
  for (const char* target : {"/../outside.txt", "/..%2Foutside.txt", "/sub/../../outside.txt",
                             "/..\\outside.txt", "/../zn.znr"}) {
    SCOPED_TRACE(target);
    const THttpReply r = Get(Port(), target);
    EXPECT_EQ(r.StatusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(r.Body.find("secret"), std::string::npos);
    // rfind with position 0 matches only at the start of the body, so this checks that the reply
    // begins with the XML declaration.
    EXPECT_EQ(r.Body.rfind("<?xml", 0), 0u) << "answered as a query: " << r.Body;
  }
}

TEST_F(WebServerTest, UndecodablePathsEndAfterTheStatusLineWithoutLockOrTransaction) {
  for (const char* target : {"/OBJECT%4", "/OBJECT%G1", "/%"}) {
    SCOPED_TRACE(target);
    const THttpReply r = Get(Port(), target);
    EXPECT_EQ(r.StatusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(r.Body, "");
    // An empty body alone would also fit a reply cut off inside its headers; the blank line proves
    // that the head was finished.
    EXPECT_NE(r.Raw.find("\r\n\r\n"), std::string::npos);
  }
  EXPECT_EQ(locks_.Total.load(), 0);
  EXPECT_EQ(transactions_.Total.load(), 0);
}

TEST_F(WebServerTest, ARequestOverTheLimitRunsNoQuery) {
  // The filler of 9000 digits makes the request line alone too long. The object query in front is
  // valid, so only the length can stop it.
  const std::string target = ObjectQuery(M().GoodsObjects[0]) + "%20" + std::string(9000, '0');
  const THttpReply longLine = Get(Port(), target);
  // Only the success line is excluded; which error the server answers with is left open.
  EXPECT_NE(longLine.StatusLine, "HTTP/1.0 200 OK");
  const THttpReply longHeaders = Exchange(
      Port(), "GET " + ObjectQuery(M().GoodsObjects[0]) + " HTTP/1.0\r\nX-Big: " +
                  std::string(20000, 'h') + "\r\n\r\n");
  EXPECT_NE(longHeaders.StatusLine, "HTTP/1.0 200 OK");
  // Just over the limit together, though each part alone is within it.
  const THttpReply overTogether = Exchange(
      Port(), "GET " + ObjectQuery(M().GoodsObjects[0]) + " HTTP/1.0\r\nX-A: " +
                  std::string(4500, 'a') + "\r\nX-B: " + std::string(4500, 'b') + "\r\n\r\n");
  EXPECT_NE(overTogether.StatusLine, "HTTP/1.0 200 OK");
  // The count is still zero after three refused requests, so none of them got as far as a
  // transaction. The one that fits then brings it to exactly one.
  EXPECT_EQ(transactions_.Total.load(), 0);
  // Within the limit the headers are read and ignored.
  const THttpReply within = Exchange(
      Port(), "GET " + ObjectQuery(M().GoodsObjects[0]) + " HTTP/1.0\r\nX-A: " +
                  std::string(3000, 'a') + "\r\n\r\n");
  EXPECT_EQ(within.StatusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(transactions_.Total.load(), 1);
}

TEST_F(WebServerTest, QueriesRunOneAtATime) {
  const uint32_t ido = M().GoodsObjects[2];
  std::vector<std::string> values;
  for (int i = 0; i < 8; ++i) values.push_back("v" + std::to_string(i));
  // Sized before the threads start: each client writes only its own element and the vector never
  // grows, so no lock is needed. The bodies are read after the joins.
  std::vector<std::string> bodies(8);
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&, i] { bodies[i] = Get(Port(), Modify(ido, values[i])).Body; });
  for (std::thread& t : clients) t.join();
  for (const std::string& body : bodies) EXPECT_NE(body.find("Value modified"), std::string::npos);
  // Total and Most belong together: eight transactions ran, yet no two were open at the same
  // moment. The lock hook must show the same.
  EXPECT_EQ(transactions_.Total.load(), 8);
  EXPECT_EQ(transactions_.Most.load(), 1);
  EXPECT_EQ(locks_.Most.load(), 1);
  // The order of the clients is not fixed, so any of the eight values may be the last one, but it
  // must be one of them in full.
  EXPECT_NE(std::find(values.begin(), values.end(), StoredName(ido)), values.end());
}

// Many clients at once, a connection that sends half a request line and falls silent,
// and one that sends a request for a large file and never reads: every reply arrives and
// is right, the two are closed after the time-out, and no thread or descriptor is left.
TEST_F(WebServerTest, ALoadOfClientsBesideSilentAndNonReadingConnections) {
  // The suite's server already listens, so it is stopped first to get the counts of the process
  // without it. The counts after the restart are those of an idle listener.
  server_->StopListening();
  const int fdsBefore = CountEntries("/proc/self/fd");
  const int tasksBefore = CountEntries("/proc/self/task");
  server_->StartListening();
  const int tasksListening = CountEntries("/proc/self/task");
  const int fdsListening = CountEntries("/proc/self/fd");

  const int silent = ConnectRaw(Port());
  ASSERT_GE(silent, 0);
  // Nine bytes without a line end: the request never becomes complete, and the server can only
  // wait for the rest. MSG_NOSIGNAL turns a closed peer into an error instead of a signal that
  // ends the process.
  ASSERT_EQ(::send(silent, "GET /OBJE", 9, MSG_NOSIGNAL), 9);
  const int stalled = ConnectRaw(Port());
  ASSERT_GE(stalled, 0);
  const int small = 4096;
  // Set before the request goes out, so the small receive buffer fills early in the reply and the
  // server's sending stalls soon.
  ASSERT_EQ(::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  const std::string big = "GET /big.bin HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(stalled, big.data(), big.size(), MSG_NOSIGNAL), static_cast<ssize_t>(big.size()));
  const auto started = std::chrono::steady_clock::now();

  const int kThreads = 16, kRequests = 100;
  std::atomic<int> right{0};
  std::mutex wrongLock;
  std::vector<std::string> wrong;
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        std::string target, expected;
        // Out of ten requests one writes, three read an object, two ask for a type, two select and
        // two fetch the static page. A client's 100 requests thus hold 10 writes.
        switch (i % 10) {
          case 0:
            // The writes go to object 1 while the object queries read object 0, so what the
            // readers expect does not depend on how the threads interleave.
            target = Modify(M().GoodsObjects[1], "t" + std::to_string(t));
            expected = "Value modified";
            break;
          case 1: case 2: case 3:
            target = ObjectQuery(M().GoodsObjects[0]);
            expected = "<IDO_" + std::to_string(M().GoodsObjects[0]);
            break;
          case 4: case 5:
            target = "/TYPE%20" + std::to_string(M().Goods);
            expected = "type_name=\"" + "Товар"_cp + "\"";
            break;
          case 6: case 7:
            target = "/SELECT%20*%20FROM%20" + std::to_string(M().Goods);
            expected = "object_count=\"4\"";
            break;
          default:
            target = "/";
            expected = kIndex;
            break;
        }
        const THttpReply r = Get(Port(), target);
        // The static page must match as a whole. For queries a fragment that marks the right
        // answer is enough.
        const bool ok = r.StatusLine == "HTTP/1.0 200 OK" &&
                        (target == "/" ? r.Body == expected : r.Body.find(expected) != std::string::npos);
        if (ok) {
          right.fetch_add(1);
        } else {
          // Guards the list all clients share; the check macros are left to the main thread, after
          // the joins.
          std::lock_guard<std::mutex> guard(wrongLock);
          wrong.push_back(target + " -> " + r.Raw.substr(0, 200));
        }
      }
    });
  for (std::thread& c : clients) c.join();
  const auto loadTime = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(right.load(), kThreads * kRequests);
  // At most five wrong replies are printed, as one broken feature could otherwise give hundreds of
  // them.
  for (std::size_t i = 0; i < wrong.size() && i < 5; ++i) ADD_FAILURE() << wrong[i];
  EXPECT_LT(loadTime, std::chrono::seconds(120));

  // The silent one is closed by the time-out (2 s here). So is the stalled one: its
  // connection's thread ends and its socket is closed on the server's side while the
  // client still has not read (a read would keep the connection alive).
  EXPECT_TRUE(ClosedByPeer(silent, 15000));
  EXPECT_TRUE(WaitFor([&] { return CountEntries("/proc/self/task") == tasksListening; }, 20000))
      << CountEntries("/proc/self/task") << " threads, " << tasksListening << " when listening";
  // The server side of both is closed: only the client's two sockets are beyond the
  // descriptors of the idle listener.
  EXPECT_TRUE(WaitFor([&] { return CountEntries("/proc/self/fd") == fdsListening + 2; }, 20000))
      << CountEntries("/proc/self/fd") << " descriptors, " << fdsListening << " when listening";
  ::close(silent);
  ::close(stalled);

  // With the gateway stopped the process is back to its counts before it started.
  server_->StopListening();
  // The client threads are joined by now, so a higher count can only come from threads of the
  // gateway. The wait allows for threads that are still ending.
  EXPECT_TRUE(WaitFor([&] { return CountEntries("/proc/self/task") == tasksBefore; }, 10000))
      << CountEntries("/proc/self/task") << " threads, " << tasksBefore << " before";
  EXPECT_TRUE(WaitFor([&] { return CountEntries("/proc/self/fd") == fdsBefore; }, 10000))
      << CountEntries("/proc/self/fd") << " descriptors, " << fdsBefore << " before";
  // The server is shared by the suite, so it is left listening for whichever test runs next.
  server_->StartListening();
}

}  // namespace
}  // namespace zn::test
