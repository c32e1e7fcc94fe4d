// The program znwarden as a child: a copy of it (with the logging library) in a folder
// of its own that holds a prepared store, started from another working folder, with a
// datagram socket of the test as systemd's notify socket. Its registry and log, the
// engine and console served on a free loopback port, the notify messages, pause and
// continue by signal, the stop by SIGTERM and by a stop command file, and the libraries
// the program needs.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "server/ConsoleMessages.h"
#include "server/ZnWarden.h"
#include "server/tests/ConsolePeer.h"
#include "server/tests/EngineMix.h"
#include "server/tests/ServerFixture.h"
#include "session/transport/platform/Sockets.h"

extern char** environ;

namespace zn::test {
namespace {

namespace fs = std::filesystem;

// A datagram socket standing for systemd's notify socket.
class TNotifySocket {
 public:
  explicit TNotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
  }
  ~TNotifySocket() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  // The next message within the bound; nothing when none came.
  std::optional<std::string> Next(int ms) {
    timeval timeout{ms / 1000, (ms % 1000) * 1000};
    EXPECT_EQ(::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

class ZnWardenProgramTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    osDir_ = ToOsPath(dir_);
    TSocketHandle s = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
    ASSERT_NE(s, kNoSocket);
    port_ = LocalPort(s);
    ASSERT_TRUE(CloseSocket(s));
    WriteSettings("[common]\nNetworkPort=" + std::to_string(port_) + "\n");
    // The program and the logging library it looks for beside itself.
    for (const char* name : {"znwarden", "libznlog.so"}) {
      std::error_code error;
      const fs::path from = ToOsPath(ExpandExePath(name)), to = fs::path(osDir_) / name;
      fs::create_hard_link(from, to, error);
      if (error) fs::copy_file(from, to, error);
      ASSERT_FALSE(error) << from << ": " << error.message();
    }
    elsewhere_ = osDir_ + "/elsewhere";
    ASSERT_TRUE(fs::create_directory(elsewhere_));
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ServerFolderTest::TearDown();
  }
  // The folder with its store, the registry left to the child.
  void PrepareFolder(bool withStore) {
    if (withStore) PrepareStore();
    ZnRegCloseFile();
    DeleteFile(Path("zn.znr"));
  }
  // Starts the copy from the other folder with the parameters; NOTIFY_SOCKET is the
  // given path or unset.
  void Spawn(const std::vector<std::string>& args, const std::string& notifySocket = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("NOTIFY_SOCKET=", 0) != 0) env.emplace_back(*e);
    if (!notifySocket.empty()) env.push_back("NOTIFY_SOCKET=" + notifySocket);
    const std::string program = osDir_ + "/znwarden";
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    const std::string out = elsewhere_ + "/out", err = elsewhere_ + "/err";
    ASSERT_EQ(posix_spawn_file_actions_addchdir_np(&actions, elsewhere_.c_str()), 0);
    ASSERT_EQ(posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600), 0);
    ASSERT_EQ(posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600), 0);
    const int error =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(error, 0) << program;
  }
  std::optional<int> ExitCode(std::chrono::seconds bound = std::chrono::seconds(60)) {
    int status = 0;
    const bool ended =
        Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, bound);
    if (!ended) return std::nullopt;
    pid_ = -1;
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  static std::string Read(const std::string& osPath) {
    std::ifstream in(osPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Out() { return Read(elsewhere_ + "/out"); }
  std::string Err() { return Read(elsewhere_ + "/err"); }
  std::string Log() { return Read(osDir_ + "/znwarden.log"); }
  // The texts of the log's lines on a channel, in order.
  std::vector<std::string> LogLines(std::string_view channel) {
    const std::string marker = "] [" + std::string(channel) + "] ";
    std::vector<std::string> lines;
    const std::string text = Log();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (size_t at = line.find(marker); at != std::string::npos)
        lines.push_back(line.substr(at + marker.size()));
      start = end + 1;
    }
    return lines;
  }
  bool Logged(std::string_view channel, std::string_view text) {
    for (const std::string& line : LogLines(channel))
      if (line == text) return true;
    return false;
  }
  bool WaitStarted() {
    return Eventually([&] { return Logged("Main", "Сервер успешно запущен."); },
                      std::chrono::seconds(60));
  }
  // The listener takes connections (it binds on a thread of its own after the start).
  bool WaitListening() {
    return Eventually(
        [&] {
          TTransportClient probe;
          try {
            probe.Connect(Address());
          } catch (const std::exception&) {
            return false;
          }
          probe.Disconnect();
          return true;
        },
        std::chrono::seconds(30));
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // An engine logs in and makes a call; empty when it worked, else the error.
  std::string EngineSession() {
    try {
      TEngineClient client;
      client.Transport.Connect(Address());
      client.LogIn();
      client.OpenUsersList(userClassIdt_);
      const std::string error = CheckedUsersRequery(client);
      client.Transport.Disconnect();
      return error;
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  std::string osDir_, elsewhere_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

const std::vector<std::string> kRunLines = {"Сервер запускается ...", "Сервер успешно запущен.",
                                            "Сервер останавливается ...",
                                            "Cервер успешно остановлен."};

TEST_F(ZnWardenProgramTest, NoParametersPrintTheHelpAndEndWithZero) {
  Spawn({});
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(Out(), WardenHelpText() + "\n");
  EXPECT_EQ(Out().find('\r'), std::string::npos);
  EXPECT_FALSE(fs::exists(osDir_ + "/znwarden.log"));
}

TEST_F(ZnWardenProgramTest, AForeignRegistryEndsWithOneAndItsTextUnlessSilent) {
  PrepareFolder(false);
  const std::string foreign = "not a registry file";
  std::ofstream(osDir_ + "/zn.znr", std::ios::binary) << foreign;
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    Spawn(silent ? std::vector<std::string>{"/silent", "/name", "T"}
                 : std::vector<std::string>{"/name", "T"});
    EXPECT_EQ(ExitCode(), 1);
    if (silent)
      EXPECT_EQ(Err(), "");
    else
      EXPECT_NE(Err().find("реестр не инициализирован"), std::string::npos) << Err();
    EXPECT_FALSE(fs::exists(osDir_ + "/znwarden.log"));
    EXPECT_EQ(Read(osDir_ + "/zn.znr"), foreign);
  }
}

TEST_F(ZnWardenProgramTest, TheServiceServesReportsReadyAndStopsOnSigterm) {
  PrepareFolder(true);
  TNotifySocket notify(osDir_ + "/notify");
  Spawn({"/silent", "/name", "T"}, notify.Path());
  const std::optional<std::string> ready = notify.Next(60000);
  ASSERT_EQ(ready, "READY=1") << Log() << Err();
  // READY comes only after the start returned.
  EXPECT_EQ(LogLines("Main"),
            std::vector<std::string>(kRunLines.begin(), kRunLines.begin() + 2));
  // The program's folder became the start folder: its registry and log are there.
  EXPECT_TRUE(fs::exists(osDir_ + "/zn.znr"));
  EXPECT_FALSE(fs::exists(elsewhere_ + "/zn.znr"));
  EXPECT_FALSE(fs::exists(elsewhere_ + "/znwarden.log"));

  ASSERT_TRUE(WaitListening());
  // The same server as znhost's: the update watcher runs.
  EXPECT_TRUE(Eventually([&] {
    for (const std::string& line : LogLines("DP_FileUpdaterSrv"))
      if (line.rfind("Запущено отслеживание файлов обновления", 0) == 0) return true;
    return false;
  })) << Log();
  EXPECT_EQ(EngineSession(), "");
  {
    TConsolePeer console(port_);
    EXPECT_TRUE(console.LogIn("admin", ""));
    console.Send(kConsoleGetClients, {});
    EXPECT_EQ(console.NextCode(), kConsoleClients);
  }

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(notify.Next(60000), "STOPPING=1");
  EXPECT_EQ(ExitCode(), 0) << Err();
  EXPECT_EQ(LogLines("Main"), kRunLines);
  EXPECT_TRUE(LogLines("ZnWarden").empty()) << Log();
  EXPECT_EQ(Out(), "");
}

TEST_F(ZnWardenProgramTest, PauseDropsTheEnginesContinueServesThemAgainAndAFailureIsLogged) {
  PrepareFolder(true);
  Spawn({"/silent"});
  ASSERT_TRUE(WaitStarted()) << Log() << Err();
  ASSERT_TRUE(WaitListening());
  // An engine's connection: its hello, then it holds a slot until the server drops it.
  TTransportClient engine;
  engine.StepMs = 50;
  engine.Connect(Address());
  TCellPtr hello(StrToCell("client"));
  engine.SendFrame(hello.get());
  ASSERT_TRUE(engine.Connected());

  ASSERT_EQ(::kill(pid_, SIGUSR1), 0);
  EXPECT_TRUE(Eventually(
      [&] {
        PCell frame = nullptr;
        engine.ReadFrameWithin(100, frame);
        TCellPtr owned(frame);
        return !engine.Connected();
      },
      std::chrono::seconds(30)));
  // While paused nothing listens.
  EXPECT_TRUE(Eventually([&] { return !EngineSession().empty(); }, std::chrono::seconds(30)));

  ASSERT_EQ(::kill(pid_, SIGUSR2), 0);
  EXPECT_TRUE(Eventually([&] { return EngineSession().empty(); }, std::chrono::seconds(60)))
      << Log();

  // A continue that fails (the store's work folder is a plain file meanwhile) is logged
  // and the service goes on: a later continue serves again.
  ASSERT_EQ(::kill(pid_, SIGUSR1), 0);
  ASSERT_TRUE(Eventually([&] { return !EngineSession().empty(); }, std::chrono::seconds(30)));
  fs::path workArea;
  for (const auto& entry : fs::recursive_directory_iterator(osDir_))
    if (entry.is_directory() && entry.path().filename() == "WorkArea") workArea = entry.path();
  ASSERT_FALSE(workArea.empty());
  const fs::path aside = workArea.string() + ".aside";
  fs::rename(workArea, aside);
  std::ofstream(workArea) << "not a folder";
  ASSERT_EQ(::kill(pid_, SIGUSR2), 0);
  ASSERT_TRUE(Eventually([&] { return LogLines("Main").size() == 3; }, std::chrono::seconds(60)))
      << Log();
  EXPECT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0) << "the service goes on";
  fs::remove(workArea);
  fs::rename(aside, workArea);
  ASSERT_EQ(::kill(pid_, SIGUSR2), 0);
  EXPECT_TRUE(Eventually([&] { return EngineSession().empty(); }, std::chrono::seconds(60)))
      << Log();

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(ExitCode(), 0) << Err();
  const std::vector<std::string> lines = LogLines("Main");
  ASSERT_EQ(lines.size(), 5u) << Log();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
            std::vector<std::string>(kRunLines.begin(), kRunLines.begin() + 2));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
            std::vector<std::string>(kRunLines.begin() + 2, kRunLines.end()));
}

TEST_F(ZnWardenProgramTest, AStopCommandFileStopsTheServiceWithinOneCheck) {
  PrepareFolder(true);
  // Without a notify socket the service runs all the same.
  Spawn({"/silent", "/name", "T"});
  ASSERT_TRUE(WaitStarted()) << Log() << Err();
  std::ofstream(osDir_ + "/stop.command") << "x";
  // The check runs every 30 seconds.
  EXPECT_EQ(ExitCode(std::chrono::seconds(40)), 0) << Err();
  EXPECT_EQ(LogLines("Main"), kRunLines);
}

TEST_F(ZnWardenProgramTest, AFailedStartIsLoggedSendsNoReadyAndEndsWithOne) {
  for (bool plainWorkArea : {false, true}) {
    SCOPED_TRACE(plainWorkArea);
    // Without the store's metadata (no designer start), or with the store's work folder
    // turned into a plain file.
    PrepareFolder(plainWorkArea);
    if (plainWorkArea) {
      std::vector<fs::path> folders;
      for (const auto& entry : fs::recursive_directory_iterator(osDir_))
        if (entry.is_directory() && entry.path().filename() == "WorkArea")
          folders.push_back(entry.path());
      ASSERT_EQ(folders.size(), 1u);
      fs::remove_all(folders[0]);
      std::ofstream(folders[0]) << "not a folder";
    }
    fs::remove(osDir_ + "/znwarden.log");
    TNotifySocket notify(osDir_ + "/notify");
    Spawn({"/silent", "/name", "T"}, notify.Path());
    EXPECT_EQ(ExitCode(), 1) << Err();
    EXPECT_EQ(notify.Next(100), std::nullopt);
    EXPECT_EQ(LogLines("Main"), (std::vector<std::string>{"Сервер запускается ...",
                                                          "Ошибка в процессе запуска сервера."}))
        << Log();
    EXPECT_EQ(LogLines("ZnWarden").size(), 1u) << Log();
  }
}

// The names of the shared libraries a program's dynamic section needs.
std::vector<std::string> NeededLibraries(const std::string& path) {
  const std::string bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::vector<std::string> needed;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return needed;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return needed;
  auto section = [&](size_t i) {
    Elf64_Shdr s{};
    const size_t at = header.e_shoff + i * header.e_shentsize;
    if (at + sizeof s <= bytes.size()) std::memcpy(&s, bytes.data() + at, sizeof s);
    return s;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr dynamic = section(i);
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    const Elf64_Shdr strings = section(dynamic.sh_link);
    for (size_t at = dynamic.sh_offset;
         at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size &&
         at + sizeof(Elf64_Dyn) <= bytes.size();
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, bytes.data() + at, sizeof entry);
      if (entry.d_tag != DT_NEEDED) continue;
      const size_t name = strings.sh_offset + entry.d_un.d_val;
      if (name < bytes.size()) needed.emplace_back(bytes.c_str() + name);
    }
  }
  return needed;
}

TEST(ZnWardenLibrariesTest, TheProgramNeedsNoWindowingLibrary) {
  const std::vector<std::string> needed = NeededLibraries(ToOsPath(ExpandExePath("znwarden")));
  ASSERT_FALSE(needed.empty());
  bool systemd = false;
  for (const std::string& library : needed) {
    SCOPED_TRACE(library);
    for (const char* gui : {"libSDL2", "libcairo", "libpango", "libX11", "libGL", "libxcb"})
      EXPECT_NE(library.rfind(gui, 0), 0u);
    systemd = systemd || library.rfind("libsystemd", 0) == 0;
  }
  EXPECT_TRUE(systemd) << testing::PrintToString(needed);
}

}  // namespace
}  // namespace zn::test
