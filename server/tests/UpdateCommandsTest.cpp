// The updater's server plug-in as engines reach it: a started server on a loopback port,
// logged-in test peers calling "FileUpdaterSrv", the watcher's passes stepped by the
// test. Also the start without the delta tool, the refusals of what clients send, and
// many clients fetching large files at once.
#include "server/FileUpdaterServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/MD5.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/tests/TestSupport.h"
#include "server/ServerListener.h"
#include "server/ZnHostStarter.h"
#include "server/tests/EngineClients.h"
#include "server/tests/ListeningFixture.h"
#include "server/tests/ServerFixture.h"
#include "server/tests/UpdateTestSupport.h"
#include "session/transport/platform/Sockets.h"

namespace zn::test {
namespace {

namespace fs = std::filesystem;

// One megabyte, 1048576 bytes, is the most a peer here asks for in one request unless a test
// passes its own chunk, so a 20 MB file takes 20 requests.
constexpr int32_t kChunk = 1 << 20;

// Copies the bytes out, so that the result does not depend on the cell or the reply that holds it.
// A cell of size 0 gives an empty vector.
std::vector<uint8_t> CellData(PCell cell) {
  const uint8_t* data = CellGetData(cell);
  return std::vector<uint8_t>(data, data + CellGetDataSize(cell));
}

// A logged-in peer of the updater's channel.
struct TUpdaterPeer {
  TEngineClient Client;

  // Connects first, since the login goes over that connection. A failure of either throws out of
  // the constructor, so a peer that exists is logged in.
  explicit TUpdaterPeer(const std::string& address) {
    Client.Transport.Connect(address);
    Client.LogIn();
  }
  TObjMaker& Call(int32_t command, std::initializer_list<TMakerArg> args) {
    return Client.Call("FileUpdaterSrv", command, args);
  }
  // Fetches one stored version, chosen by its digest, range by range, and joins the parts in
  // order. The last range is cut to what is left, and a size of 0 sends no request.
  std::vector<uint8_t> Whole(const std::string& name, const TDigest& digest, int64_t size,
                             int32_t chunk = kChunk) {
    std::vector<uint8_t> bytes;
    for (int64_t offset = 0; offset < size; offset += chunk) {
      // The minimum is taken in 64 bits because size is 64-bit. The result is at most chunk, so it
      // fits the 32-bit count.
      const int32_t count = static_cast<int32_t>(std::min<int64_t>(chunk, size - offset));
      const std::vector<uint8_t> part = CellData(
          Call(kFUWholeChunk, {name, DigestToCell(digest), static_cast<int32_t>(offset), count}).ReadCell(1));
      // A part of another length would shift everything after it, so the fetch ends here instead
      // of returning bytes that merely compare unequal.
      if (part.size() != static_cast<size_t>(count)) throw Exception("short chunk");
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
  }
  // The newest version rebuilt from the base's bytes and the fetched delta, in the folder.
  std::vector<uint8_t> ByDelta(const std::string& name, const std::vector<uint8_t>& base,
                               const std::string& folder, TDigest* newestOut = nullptr) {
    // The reply carries the newest version's digest and the size of the delta that leads to it
    // from base. Both are read out before the loop sends its next calls.
    TObjMaker& info = Call(kFUDeltaInfo, {name, DigestToCell(DigestOf(base))});
    const TDigest newest = CellToDigest(info.ReadCell(1));
    const int32_t size = info.ReadInt(2);
    if (newestOut != nullptr) *newestOut = newest;
    std::vector<uint8_t> delta;
    for (int32_t offset = 0; offset < size; offset += kChunk) {
      const int32_t count = std::min(kChunk, size - offset);
      // Each piece names the same pair of versions, with the newest digest as the info reply gave
      // it. A version stored in the meantime therefore does not change which delta is being
      // fetched.
      const std::vector<uint8_t> part =
          CellData(Call(kFUDeltaChunk, {name, DigestToCell(newest), DigestToCell(DigestOf(base)),
                                        offset, count})
                       .ReadCell(1));
      delta.insert(delta.end(), part.begin(), part.end());
    }
    // The three file names below are fixed, so peers working at the same time each need a folder
    // of their own.
    ForceDirectories(folder);
    WriteBytes(ConcatPath(folder, "base"), base);
    WriteBytes(ConcatPath(folder, "delta"), delta);
    // Called with false, the tool applies the delta to the base and writes the rebuilt file to
    // "out", which is read back as the result.
    RunDeltaToolItself(false, ConcatPath(folder, "base"), ConcatPath(folder, "delta"),
                       ConcatPath(folder, "out"));
    return FileBytes(ConcatPath(folder, "out"));
  }
};

// A folder that cannot be opened counts as 0, because the error_code form then yields the end
// iterator. For /proc/self/fd the count includes the descriptor of the listing itself, which
// cancels out when two counts are compared.
size_t CountEntries(const char* folder) {
  std::error_code error;
  size_t n = 0;
  for (auto it = fs::directory_iterator(folder, error); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// Each test gets a free loopback port and a prepared store, but no running server. A test calls
// StartServer itself, after putting in place the files that the watcher should find first.
class UpdateCommandsTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    // Port 0 lets the system choose a free port. Its number is read from the socket, which is then
    // closed so that the server can bind the same port from the settings.
    TSocketHandle s = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
    ASSERT_NE(s, kNoSocket);
    port_ = LocalPort(s);
    ASSERT_TRUE(CloseSocket(s));
    // The data start's copy of the clients' metadata goes outside the update folders
    // (by default it joins the client update folder), so that they hold only the files
    // a test puts there.
    WriteSettings("[common]\nNetworkPort=" + std::to_string(port_) +
                  "\n[meta]\nServerUpdatePath=client-meta\n");
    PrepareStore();
    SetServerListenerFactory(MakeConfiguredListener);
  }
  // The peers go first, so their connections are closed before the server stops. Stop does nothing
  // on a starter that is not running, so tests that never started the server or stopped it
  // themselves end here too.
  void TearDown() override {
    peers_.clear();
    ZnHostStarter()->Stop();
    SetServerListenerFactory(nullptr);
    ServerFolderTest::TearDown();
  }
  void StartServer() {
    ZnHostStarter()->Start();
    // The port may be bound only after Start has returned, so this waits for it. A peer that
    // connected earlier could be refused.
    ASSERT_TRUE(Eventually([] { return ZnHostStarter()->Listener()->IsBound(); }));
    ASSERT_NE(FileUpdaterService(), nullptr);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The vector holds pointers, so a returned reference stays valid when later peers make it grow.
  // The vector has no lock, so threads build their own peers instead of calling this.
  TUpdaterPeer& Peer() {
    peers_.push_back(std::make_unique<TUpdaterPeer>(Address()));
    return *peers_.back();
  }
  void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(ForceDirectories(ExtractFileDir(Path(path))));
    WriteBytes(Path(path), bytes);
  }
  // Waits for a whole pass of the watcher that began after this call.
  void StepPass() {
    TUpdateThread& watcher = FileUpdaterService()->Watcher();
    // One pass is not enough, as the first to end may have looked at the folders before this call.
    // If pass 5 is under way, the first round ends with it, and the second waits for pass 6, which
    // began later.
    for (int i = 0; i < 2; ++i) {
      // The count is read before the wake, so a pass that ends right after it is not missed.
      const int64_t passes = watcher.PassCount();
      watcher.Wake();
      ASSERT_TRUE(Eventually([&] { return watcher.PassCount() > passes; }, std::chrono::seconds(60)));
    }
  }

  uint16_t port_ = 0;
  std::vector<std::unique_ptr<TUpdaterPeer>> peers_;
  // The name under which the store knows client/update/bin/app.exe: relative to the update folder
  // and with a backslash.
  const std::string app_ = "bin\\app.exe";
  const std::vector<uint8_t> a_ = Content(1, 300000);
  // Made from the same content as a_ with a part changed, so a delta between the two can be far
  // smaller than the file.
  const std::vector<uint8_t> b_ = Changed(Content(1, 300000), 1000, 2000, 2);
};

TEST_F(UpdateCommandsTest, TheListIsEmptyBeforeTheFirstPass) {
  // This service is built directly, without a started server, so the command is answered before
  // any pass has filled the list.
  TFileUpdaterService service;
  auto params = TObjMaker::CreateNew();
  auto result = TObjMaker::CreateNew();
  service.HandleCommand(kFUFileList, *params, result.get());
  EXPECT_EQ(result->ChildCount(0), 0);
  const std::string cache = service.CacheFolder();
  EXPECT_TRUE(DirectoryExists(cache));
  struct stat info {};
  ASSERT_EQ(::stat(ToOsPath(cache).c_str(), &info), 0);
  // The mask leaves the permission bits, and 0700 means that the owner alone may enter the cache
  // folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(ExtractFileDir(cache), PrivateTempDir());
}

TEST_F(UpdateCommandsTest, TheFiveCommandsServeTheStore) {
  Put("client/update/bin/app.exe", a_);
  StartServer();
  StepPass();
  // The pass in between makes a_ a stored version of its own. Without it the store would see just
  // b_, and there would be no older version to ask for or to build a delta from.
  Put("client/update/bin/app.exe", b_);
  Put("client/init/first.dll", Content(3, 10));
  StepPass();
  TUpdaterPeer& peer = Peer();

  // 1: one NODE per file, the first folder's first.
  PCell block = peer.Call(kFUFileList, {}).ReadCell(1);
  ASSERT_NE(block, nullptr);
  auto list = TObjMaker::CreateOn(block, false);
  ASSERT_EQ(list->ChildCount(0), 2);
  struct TRow {
    std::string name;
    TDigest digest;
    int32_t size;
    bool init;
  } rows[] = {{"first.dll", DigestOf(Content(3, 10)), 10, true},
              {app_, DigestOf(b_), static_cast<int32_t>(b_.size()), false}};
  // The list's items count from 1 and the rows from 0.
  for (int32_t i = 1; i <= 2; ++i) {
    const TRow& row = rows[i - 1];
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(list->IsNode(i));
    TMakerLevel level(*list, i);
    EXPECT_EQ(CellGetType(list->ReadCell(1)), CELL_STR);
    EXPECT_EQ(list->ReadStr(1), row.name);
    PCell digest = list->ReadCell(2);
    // The digest travels as an untyped cell, so its type is checked here and its value is read
    // through CellToDigest.
    EXPECT_EQ(CellGetType(digest), CELL_NONE);
    EXPECT_EQ(CellToDigest(digest), row.digest);
    EXPECT_EQ(list->ReadInt(3), row.size);
    EXPECT_EQ(CellGetType(list->ReadCell(4)), CELL_BOOL);
    EXPECT_EQ(list->ReadBool(4), row.init);
  }
  TFileList parsed;
  parsed.LoadFromBlock(block);
  ASSERT_EQ(parsed.Count(), 2);
  EXPECT_TRUE(parsed.Items[0].Init);

  // 2: the newest, whether the client's is known, the size.
  struct TInfoCase {
    TDigest client;
    bool known;
  } infos[] = {{DigestOf(a_), true}, {DigestOf(b_), true}, {DigestOf(Content(9, 9)), false}};
  // The newest digest and size are the same in each case, whatever the client holds. Only the flag
  // differs: true for the older and the newest version, false for content that was never stored.
  for (const TInfoCase& c : infos) {
    TObjMaker& info = peer.Call(kFUVersionInfo, {app_, DigestToCell(c.client)});
    EXPECT_EQ(CellToDigest(info.ReadCell(1)), DigestOf(b_));
    EXPECT_EQ(info.ReadBool(2), c.known);
    EXPECT_EQ(info.ReadInt(3), static_cast<int32_t>(b_.size()));
  }

  // 3: exact ranges of any stored version; past the end an error.
  EXPECT_EQ(peer.Whole(app_, DigestOf(b_), static_cast<int64_t>(b_.size())), b_);
  // With 70000 bytes a request, the 300000 bytes come in five parts, the last at offset 280000
  // with 20000 bytes.
  EXPECT_EQ(peer.Whole(app_, DigestOf(a_), static_cast<int64_t>(a_.size()), 70000), a_);
  const int32_t size = static_cast<int32_t>(b_.size());
  EXPECT_EQ(CellData(peer.Call(kFUWholeChunk, {app_, DigestToCell(DigestOf(b_)), size - 5, 5}).ReadCell(1)),
            std::vector<uint8_t>(b_.end() - 5, b_.end()));
  // An empty range exactly at the end is still inside the file. The next check asks for 6 bytes
  // from 5 before the end, one too many, and gets an error.
  EXPECT_EQ(CellGetDataSize(peer.Call(kFUWholeChunk, {app_, DigestToCell(DigestOf(b_)), size, 0}).ReadCell(1)), 0);
  EXPECT_EQ(ErrorOf([&] { peer.Call(kFUWholeChunk, {app_, DigestToCell(DigestOf(b_)), size - 5, 6}); }),
            Format("Участок %d, %d вне файла (%d байт)"_cp, {size - 5, 6, size}));

  // 4 and 5: a delta from the client's version rebuilds the newest.
  TDigest newest{};
  EXPECT_EQ(peer.ByDelta(app_, a_, Path("peer"), &newest), b_);
  EXPECT_EQ(newest, DigestOf(b_));
  // Shows that the delta really builds on the base: it stays under 20000 bytes for a file of
  // 300000.
  EXPECT_LT(FileSizeOf(ConcatPath(Path("peer"), "delta")), 20000);

  // What the store does not know answers the store's message.
  const TDigest unknown = DigestOf(Content(9, 9));
  const std::string notFound = "Файл \"%s\" с версией %s не найден в хранилише"_cp;
  const std::string noFile = "Нет файла \"nope.dll\" в хранилище"_cp;
  struct TErrorCase {
    const char* what;
    std::function<void()> call;
    std::string message;
  } errors[] = {
      {"2 name", [&] { peer.Call(kFUVersionInfo, {"nope.dll", DigestToCell(unknown)}); }, noFile},
      {"3 name", [&] { peer.Call(kFUWholeChunk, {"nope.dll", DigestToCell(unknown), 0, 1}); },
       Format(notFound, {"nope.dll", MD5ToHex(unknown)})},
      {"3 digest", [&] { peer.Call(kFUWholeChunk, {app_, DigestToCell(unknown), 0, 1}); },
       Format(notFound, {app_, MD5ToHex(unknown)})},
      {"4 name", [&] { peer.Call(kFUDeltaInfo, {"nope.dll", DigestToCell(unknown)}); }, noFile},
      {"4 digest", [&] { peer.Call(kFUDeltaInfo, {app_, DigestToCell(unknown)}); },
       Format(notFound, {app_, MD5ToHex(unknown)})},
      {"5 digest",
       [&] { peer.Call(kFUDeltaChunk, {app_, DigestToCell(DigestOf(b_)), DigestToCell(unknown), 0, 1}); },
       Format(notFound, {app_, MD5ToHex(unknown)})},
  };
  // For an unknown name, commands 2 and 4 say that there is no such file, while command 3 answers
  // with the message about the missing version, even though the name is what is wrong.
  for (const TErrorCase& c : errors) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf(c.call), c.message);
  }
}

TEST_F(UpdateCommandsTest, UnsoundNamesAndRangesAreRefused) {
  Put("client/update/x", a_);
  StartServer();
  StepPass();
  // Files a name could reach outside the store and the cache folder.
  Put("x", Content(5, 100));
  WriteBytes(ConcatPath(ExtractFileDir(FileUpdaterService()->CacheFolder()), "x"), Content(5, 100));
  TUpdaterPeer& peer = Peer();
  const TDigest digest = DigestOf(a_);
  const std::string refused = "Недопустимое имя файла обновления \"%s\""_cp;
  // The last name is written as two literals because a hex escape takes every hex digit that
  // follows, and "b" is one.
  for (const std::string name : {"..\\x", "\\x", "C:\\x", "a/b", "a\\..\\b", "", "a\x01" "b"}) {
    SCOPED_TRACE(name);
    std::string shown = name;
    // The error text shows the control character as a question mark, so the expected message does
    // too.
    std::replace(shown.begin(), shown.end(), '\x01', '?');
    const std::string message = Format(refused, {shown});
    EXPECT_EQ(ErrorOf([&] { peer.Call(kFUVersionInfo, {name, DigestToCell(digest)}); }), message);
    EXPECT_EQ(ErrorOf([&] { peer.Call(kFUWholeChunk, {name, DigestToCell(digest), 0, 1}); }), message);
    EXPECT_EQ(ErrorOf([&] { peer.Call(kFUDeltaInfo, {name, DigestToCell(digest)}); }), message);
    EXPECT_EQ(ErrorOf([&] {
                peer.Call(kFUDeltaChunk, {name, DigestToCell(digest), DigestToCell(digest), 0, 1});
              }),
              message);
  }
  // The name and digest sent with these are valid, so the range alone causes the refusal: a
  // negative offset, a negative count, one byte over the limit, and a very large count.
  struct TRange {
    int32_t offset, count;
  } ranges[] = {{-1, 1}, {0, -1}, {0, kMaxUpdateChunk + 1}, {0, CELL_MAX_SIZE}};
  for (const TRange& r : ranges) {
    SCOPED_TRACE(std::to_string(r.offset) + " " + std::to_string(r.count));
    const std::string message =
        Format("Недопустимый участок файла обновления: %d, %d"_cp, {r.offset, r.count});
    EXPECT_EQ(ErrorOf([&] { peer.Call(kFUWholeChunk, {"x", DigestToCell(digest), r.offset, r.count}); }),
              message);
    EXPECT_EQ(ErrorOf([&] {
                peer.Call(kFUDeltaChunk, {"x", DigestToCell(digest), DigestToCell(digest), r.offset, r.count});
              }),
              message);
  }
  // A digest that is no 16-byte untyped cell.
  EXPECT_EQ(ErrorOf([&] { peer.Call(kFUVersionInfo, {"x", "not a digest"}); }),
            "Неверная контрольная сумма файла обновления"_cp);
  // The connection still serves.
  EXPECT_EQ(peer.Whole("x", digest, static_cast<int64_t>(a_.size())), a_);
}

TEST_F(UpdateCommandsTest, ManyClientsFetchLargeFilesAtOnce) {
  const int kClients = 10;
  const std::vector<uint8_t> old = Content(7, 20 << 20);
  const std::vector<uint8_t> now = Changed(old, 5 << 20, 1 << 20, 8);
  const std::string big = "big.bin";
  // Taken before the server starts, as the level to which descriptors and threads must return
  // after the stop.
  const size_t fds = CountEntries("/proc/self/fd");
  const size_t threads = CountEntries("/proc/self/task");
  TCountingDeltaRunner runner;
  Put("client/update/big.bin", old);
  StartServer();
  StepPass();
  Put("client/update/big.bin", now);
  StepPass();
  const std::string oldData = TFVSVersion(FileUpdaterService()->Store().Folder(), 1, big).DataPath();
  // Copied now, because the service no longer exists when the folder is checked after the stop.
  const std::string cache = FileUpdaterService()->CacheFolder();

  // While the clients fetch, the watcher stores a new version of another file.
  Put("client/update/other.bin", Content(9, 4 << 20));
  std::atomic<int> wrong{0};
  std::mutex lock;
  std::string firstError;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] {
      // An exception that left the thread function would end the whole process, so it is counted,
      // and the first message is kept for the report.
      try {
        TUpdaterPeer peer(Address());
        const bool wholeRight = peer.Whole(big, DigestOf(now), static_cast<int64_t>(now.size())) == now;
        const bool deltaRight = peer.ByDelta(big, old, Path("peer" + std::to_string(i))) == now;
        if (!wholeRight || !deltaRight) ++wrong;
      } catch (const std::exception& e) {
        ++wrong;
        std::lock_guard<std::mutex> guard(lock);
        if (firstError.empty()) firstError = e.what();
      }
    });
  // Only wakes the watcher and does not wait, so that its pass runs alongside the fetching
  // clients. StepPass after the joins makes sure the new file is stored before it is checked.
  FileUpdaterService()->Watcher().Wake();
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0) << firstError;
  StepPass();
  EXPECT_EQ(FileUpdaterService()->Store().GetLastDigest("other.bin"), DigestOf(Content(9, 4 << 20)));

  // The old version was rebuilt whole once, for every client's delta.
  const std::vector<std::string> decodes = runner.Decodes();
  EXPECT_EQ(std::count(decodes.begin(), decodes.end(), oldData), 1);
  // Every command 4 built its delta anew.
  const std::vector<std::string> encodes = runner.Encodes();
  // Counts the runs whose input path begins with the cache folder, which leaves out runs on files
  // elsewhere. Ten clients give ten.
  EXPECT_EQ(std::count_if(encodes.begin(), encodes.end(),
                          [&](const std::string& input) { return input.rfind(cache, 0) == 0; }),
            kClients);

  ZnHostStarter()->Stop();
  EXPECT_EQ(FileUpdaterService(), nullptr);
  EXPECT_FALSE(DirectoryExists(cache));
  EXPECT_TRUE(Eventually([&] {
    // A thread of the store's preparation may end meanwhile, so at most as many.
    return CountEntries("/proc/self/fd") <= fds && CountEntries("/proc/self/task") <= threads;
  })) << CountEntries("/proc/self/fd") << " fds, " << CountEntries("/proc/self/task") << " threads, not " << fds << ", " << threads;
}

// --- Start-up without the tool ---------------------------------------------------------

class UpdateStartTest : public ListeningTest {};

TEST_F(UpdateStartTest, WithoutTheDeltaToolTheListenerDoesNotListen) {
  ASSERT_TRUE(ForceDirectories(Path("nothing")));
  // The value is copied into a string because setenv may invalidate the pointer that getenv
  // returned.
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath != nullptr ? oldPath : "";
  // The search path now holds one empty folder, so the tool cannot be found.
  ASSERT_EQ(::setenv("PATH", ToOsPath(Path("nothing")).c_str(), 1), 0);
  EXPECT_FALSE(DeltaToolExists());
  StartListener();
  const std::string line =
      "TFileUpdaterServerPlugin: Для функционирования обновления программы необходима программа xdelta.exe"_cp;
  // The outcome is kept and checked only after PATH has been restored, since the variable belongs
  // to the whole process and later tests need it.
  const bool logged = Eventually([&] { return Count("ServerThread", line) == 1; });
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(logged) << ::testing::PrintToString(Lines("ServerThread"));
  EXPECT_FALSE(listener_->IsListening());
  EXPECT_FALSE(listener_->IsBound());
  EXPECT_EQ(FileUpdaterService(), nullptr);
}

}  // namespace
}  // namespace zn::test
