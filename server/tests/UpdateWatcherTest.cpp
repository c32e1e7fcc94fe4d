// The watcher of the update folders, its passes stepped by the test: start-up, new,
// changed, touched, reverted and held-open files, one store for both folders, and the list.
#include "server/FileUpdaterServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MD5.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/tests/TestSupport.h"
#include "server/tests/ServerFixture.h"
#include "server/tests/UpdateTestSupport.h"

namespace zn::test {
namespace {

// Drives a watcher over temporary init and update folders and checks three results after each
// pass: the version number in the store, the list of files and the log lines. Most tests call Pass
// themselves, so a file can be written, changed or held between two passes; the last one runs the
// real thread and wakes it. The fixture's helpers read the store through its folder and copy the
// list under the watcher's lock. File names in the store and the list use backslashes, while the
// tests put files with forward slashes.
const std::string kFound = "Найдена новая версия файла \"%s\". Помещаем в версионное хранилище."_cp;

// A child process that holds a file open until Release.
class THolder {
 public:
  // The pipe is the release signal: the parent keeps the write end, and the child blocks reading
  // until that end is closed. The constructor returns only after the wait for the child's open
  // file, so a pass that follows finds the file held.
  explicit THolder(const std::string& path) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Converted before the fork, so the child only makes plain system calls and allocates nothing,
    // which matters when the parent has other threads.
    const std::string os = ToOsPath(path);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      const int fd = ::open(os.c_str(), O_RDONLY);
      char c;
      ::write(fds[0], "", 0);
      // Nothing is ever sent; read returns 0 once no write end is left open. That is why the child
      // closes its own copy of fds[1] first: with it open, the loop would never end.
      while (::read(fds[0], &c, 1) > 0) {
      }
      if (fd >= 0) ::close(fd);
      ::_exit(fd >= 0 ? 0 : 1);
    }
    ::close(fds[0]);
    release_ = fds[1];
    // The child has the file open once its descriptor shows in its table.
    EXPECT_TRUE(Eventually([&] { return OpenIn(pid_, os); }));
  }
  ~THolder() { Release(); }
  // Closing the write end lets the child finish, and waitpid returns only after it has exited, so
  // the file is no longer held when this returns. The exit code is 0 only if the child could open
  // the file. A second call does nothing, so the destructor may follow an explicit call.
  void Release() {
    if (release_ < 0) return;
    ::close(release_);
    release_ = -1;
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

 private:
  // Looks for a link in /proc/<pid>/fd that equals the path as text. The kernel shows resolved
  // absolute paths there, so a path through a symbolic link would not match. A folder that can't
  // be read counts as not open.
  static bool OpenIn(pid_t pid, const std::string& os) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
      std::error_code e;
      if (std::filesystem::read_symlink(entry.path(), e) == std::filesystem::path(os)) return true;
    }
    return false;
  }
  pid_t pid_ = -1;
  int release_ = -1;
};

class UpdateWatcherTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    ASSERT_TRUE(ForceDirectories(Path("init")));
    ASSERT_TRUE(ForceDirectories(Path("update")));
    store_ = std::make_unique<TFileVersionStore>(Path("fvs"));
    watcher_ = std::make_unique<TUpdateThread>(*store_, Path("init"), Path("update"));
  }
  // The watcher was built on *store_, so it goes first; store_ lives until the fixture itself is
  // destroyed.
  void TearDown() override {
    watcher_.reset();
    ServerFolderTest::TearDown();
  }
  void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(ForceDirectories(ExtractFileDir(Path(path))));
    WriteBytes(Path(path), bytes);
  }
  // The newest version number of a name, or 0 when the store has no folder for it, so 0 in a test
  // means "not stored yet".
  int32_t LastVersion(const std::string& name) {
    if (!TFVSFile::Exists(store_->Folder(), FVSFolderName(name))) return 0;
    return TFVSFile(store_->Folder(), FVSFolderName(name)).LastVersion();
  }
  // Returns a copy taken under the watcher's lock, so the tests can inspect it after the lock is
  // released. Before the first pass there may be no list, which reads as empty.
  std::vector<TFileInfo> List() {
    std::lock_guard<std::mutex> guard(watcher_->Lock());
    return watcher_->List() != nullptr ? watcher_->List()->Items : std::vector<TFileInfo>{};
  }
  // Polls until a line equal to the whole text appears on the channel; part of a line does not
  // match.
  bool Logged(const std::string& line) {
    return Eventually([&] {
      const auto lines = Lines("DP_FileUpdaterSrv");
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  size_t FoundCount(const std::string& name) {
    const auto lines = Lines("DP_FileUpdaterSrv");
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), Format(kFound, {name})));
  }

  std::unique_ptr<TFileVersionStore> store_;
  std::unique_ptr<TUpdateThread> watcher_;
};

TEST_F(UpdateWatcherTest, StartUpChecksTheStoreBetweenItsTwoLines) {
  // The fixture makes only init and update, so the store folder has to be made here to hold the
  // stray file.
  ASSERT_TRUE(ForceDirectories(Path("fvs")));
  WriteBytes(ConcatPath(Path("fvs"), "stray"), {1});
  ASSERT_TRUE(FileExists(ConcatPath(Path("fvs"), "stray")));
  watcher_->StartUp();
  const std::string started = Format("Запущено отслеживание файлов обновления в папках: %s, %s"_cp,
                                     {Path("init"), Path("update")});
  ASSERT_TRUE(Logged(started));
  // The channels are written apart, so only the watcher's own two lines have an order.
  const std::vector<std::string> lines = Lines("DP_FileUpdaterSrv");
  const auto check = std::find(lines.begin(), lines.end(),
                               "Провека целостности версионного хранилища файлов обновления."_cp);
  // This also fails when the check line is missing: find then gives end(), which is not before the
  // start line found above.
  EXPECT_LT(check, std::find(lines.begin(), lines.end(), started));
  EXPECT_TRUE(Eventually([&] {
    const auto store = Lines("FileVersionStore");
    return std::find(store.begin(), store.end(),
                     Format("Удаляется ошибочный файл \"%s\""_cp,
                            {ConcatPath(Path("fvs"), "stray")})) != store.end();
  }));
  EXPECT_FALSE(FileExists(ConcatPath(Path("fvs"), "stray")));
}

TEST_F(UpdateWatcherTest, ANewFileIsStoredAndListedInOnePass) {
  EXPECT_TRUE(List().empty());
  const std::vector<uint8_t> bytes = Content(1, 3000);
  Put("update/sub/a.bin", bytes);
  watcher_->Pass();
  EXPECT_EQ(LastVersion("sub\\a.bin"), 1);
  EXPECT_TRUE(Logged(Format(kFound, {"sub\\a.bin"})));
  const std::vector<TFileInfo> list = List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "sub\\a.bin");
  EXPECT_EQ(list[0].Digest, DigestOf(bytes));
  EXPECT_EQ(list[0].Size, 3000u);
  EXPECT_FALSE(list[0].Init);
}

TEST_F(UpdateWatcherTest, OneNameInBothFoldersIsOneStoredFileListedTwice) {
  const std::vector<uint8_t> bytes = Content(2, 500);
  Put("init/x.dll", bytes);
  Put("update/x.dll", bytes);
  Put("update/y.dll", Content(3, 10));
  watcher_->Pass();
  // The second folder's equal copy adds no version; storing it again would give 2.
  EXPECT_EQ(LastVersion("x.dll"), 1);
  const std::vector<TFileInfo> list = List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "x.dll");
  EXPECT_TRUE(list[0].Init);
  EXPECT_EQ(list[1].Name, "x.dll");
  EXPECT_FALSE(list[1].Init);
  EXPECT_EQ(list[2].Name, "y.dll");
  EXPECT_EQ(list[0].Digest, list[1].Digest);
}

TEST_F(UpdateWatcherTest, ChangedTouchedAndRevertedContents) {
  // b differs from a only within bytes 100 to 149 of 20000.
  const std::vector<uint8_t> a = Content(4, 20000), b = Changed(a, 100, 50, 5);
  Put("update/app.exe", a);
  watcher_->Pass();
  Put("update/app.exe", b);
  watcher_->Pass();
  EXPECT_EQ(LastVersion("app.exe"), 2);
  // Once version 2 is stored, the older version 1 is the one held as a delta.
  EXPECT_TRUE(TFVSVersion(store_->Folder(), 1, "app.exe").IsDelta());
  ASSERT_EQ(List().size(), 1u);
  EXPECT_EQ(List()[0].Digest, DigestOf(b));

  // A new time, the same bytes: nothing added.
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
  // UTIME_OMIT keeps the access time; only the modification time moves, to 12345 seconds after the
  // epoch.
  ASSERT_EQ(::utimensat(AT_FDCWD, ToOsPath(Path("update/app.exe")).c_str(), times, 0), 0);
  watcher_->Pass();
  EXPECT_EQ(LastVersion("app.exe"), 2);
  // One line for a and one for b; the touched file adds no third.
  EXPECT_EQ(FoundCount("app.exe"), 2u);

  // The earlier content put back is the newest again.
  Put("update/app.exe", a);
  watcher_->Pass();
  // Going back to the bytes of version 1 adds version 3 instead of reusing the old number.
  EXPECT_EQ(LastVersion("app.exe"), 3);
  EXPECT_EQ(store_->GetLastDigest("app.exe"), DigestOf(a));
  EXPECT_EQ(List()[0].Digest, DigestOf(a));
}

TEST_F(UpdateWatcherTest, AFileHeldOpenIsStoredAfterItWasClosed) {
  Put("update/held.dll", Content(6, 1000));
  Put("update/free.dll", Content(7, 1000));
  {
    // An open for reading is enough to count as held. The end of the block destroys the holder,
    // which waits for the child, so the pass after it meets a closed file.
    THolder holder(Path("update/held.dll"));
    watcher_->Pass();
    EXPECT_EQ(LastVersion("held.dll"), 0);
    // A held file does not keep the pass from storing the others.
    EXPECT_EQ(LastVersion("free.dll"), 1);
    // Not stored yet, so not listed.
    ASSERT_EQ(List().size(), 1u);
    EXPECT_EQ(List()[0].Name, "free.dll");
    watcher_->Pass();
    EXPECT_EQ(LastVersion("held.dll"), 0);
  }
  // Closed, not changed again: the next pass stores it.
  watcher_->Pass();
  EXPECT_EQ(LastVersion("held.dll"), 1);
  ASSERT_EQ(List().size(), 2u);
}

TEST_F(UpdateWatcherTest, WithoutLeasesAFileIsStoredOnceItStaysTheSameForAPass) {
  // In this mode a file must look the same in two passes running. The first pass sees 100 bytes,
  // the second 120, so neither stores it; the third sees the 120 bytes again and does.
  watcher_->HeldOpenCheck = THeldOpenCheck::Stable;
  Put("update/a.dll", Content(8, 100));
  watcher_->Pass();
  EXPECT_EQ(LastVersion("a.dll"), 0);
  Put("update/a.dll", Content(9, 120));  // still being written
  watcher_->Pass();
  EXPECT_EQ(LastVersion("a.dll"), 0);
  watcher_->Pass();
  EXPECT_EQ(LastVersion("a.dll"), 1);
  // Version 1 already holds the second content, so the half-written state never reached the store.
  EXPECT_EQ(store_->GetLastDigest("a.dll"), DigestOf(Content(9, 120)));
}

TEST_F(UpdateWatcherTest, AFileWhoseStoringFailedIsTriedAgain) {
  Put("update/a.dll", Content(10, 5000));
  watcher_->Pass();
  Put("update/a.dll", Content(11, 5000));
  {
    TCountingDeltaRunner runner;
    // Counted from the runner's construction, so storing the second content fails on its first
    // delta run. The next pass gets a higher run number and reaches the real tool, though the file
    // itself has not changed since.
    runner.FailAt = 1;
    watcher_->Pass();
    EXPECT_EQ(LastVersion("a.dll"), 1);
    EXPECT_TRUE(Logged("delta tool failed"));
    watcher_->Pass();
  }
  EXPECT_EQ(LastVersion("a.dll"), 2);
  EXPECT_EQ(List()[0].Digest, DigestOf(Content(11, 5000)));
}

// The folders are written as the settings' defaults ("client\\init", "client\\update") while
// the data start made "Client/Update/meta": each step takes the case of what exists, the
// start-up line names the folders found, and every pass finds them again, so a folder
// made later in another case is watched and one in the written case wins over it.
TEST_F(UpdateWatcherTest, TheFoldersAreFoundWhateverTheCaseOfTheirSettings) {
  ASSERT_TRUE(RemoveDir(Path("init")));
  ASSERT_TRUE(RemoveDir(Path("update")));
  const std::vector<uint8_t> meta = Content(13, 700);
  Put("Client/Update/meta/MetaClient.xml", meta);
  TUpdateThread watcher(*store_, Path("client\\init"), Path("client\\update"));
  watcher.StartUp();
  // No init folder exists yet, so its last step stays as written, while "Client" and "Update" take
  // the case found on disk.
  EXPECT_TRUE(Logged(Format("Запущено отслеживание файлов обновления в папках: %s, %s"_cp,
                            {Path("Client\\init"), Path("Client\\Update")})));
  auto names = [&] {
    std::vector<std::string> shown;
    std::lock_guard<std::mutex> guard(watcher.Lock());
    if (watcher.List() != nullptr)
      for (const TFileInfo& info : watcher.List()->Items)
        shown.push_back((info.Init ? "init " : "update ") + info.Name);
    return shown;
  };
  watcher.Pass();
  EXPECT_EQ(LastVersion("meta\\MetaClient.xml"), 1);
  EXPECT_EQ(names(), std::vector<std::string>{"update meta\\MetaClient.xml"});

  struct TStep {
    const char* What;
    const char* Put;
    std::vector<std::string> Listed;
  };
  // The steps build on one tree. After the second, Client/INIT and Client/Update are still on
  // disk, but "client" now matches exactly and holds no init folder, so a.dll and the metadata
  // file drop out of the list.
  const TStep steps[] = {
      {"the init folder made after the start in another case", "Client/INIT/a.dll",
       {"init a.dll", "update meta\\MetaClient.xml"}},
      // "client" then exists as written too, so the init folder is looked for in it.
      {"the update folder made in the written case", "client/update/b.dll", {"update b.dll"}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    Put(step.Put, Content(14, 50));
    watcher.Pass();
    EXPECT_EQ(names(), step.Listed);
  }
}

TEST_F(UpdateWatcherTest, TheThreadPassesUntilTerminated) {
  // A minute between passes, so the passes awaited below come from Wake and not from the timer.
  watcher_->SleepMs = 60000;
  watcher_->Start();
  ASSERT_TRUE(Eventually([&] { return watcher_->PassCount() >= 1; }));
  Put("update/a.dll", Content(12, 10));
  // A whole pass after the file was written.
  for (int i = 0; i < 2; ++i) {
    // Read before Wake, so a quick pass is not missed. The first pass counted may have begun
    // before the file was written; the second began after that one, so it sees the file.
    const int64_t passes = watcher_->PassCount();
    watcher_->Wake();
    ASSERT_TRUE(Eventually([&] { return watcher_->PassCount() > passes; }));
  }
  EXPECT_EQ(List().size(), 1u);
  // Terminate has to return within 5 seconds although the thread may have most of its 60-second
  // sleep ahead.
  EXPECT_TRUE(EndsWithin<bool>(std::chrono::seconds(5), [&] {
    watcher_->Terminate();
    return true;
  }));
}

}  // namespace
}  // namespace zn::test
