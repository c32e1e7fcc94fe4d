// A virtual X server of a test's own: Start spawns Xvfb on a display number it picks
// (-displayfd) with one screen of 24 bits (1024 x 768 unless another size is given), waits a bounded time for that
// number, and Display answers ":<number>"; the destructor ends the server. Tests that
// need a real X display (the SDL backend, the programs) start one each, so that they
// never depend on a display of the machine and never meet one another's windows.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace zn::testing {

class TXvfb {
 public:
  // How long Start waits for the server's display number.
  static constexpr int kStartBoundMs = 20000;

  // The screen as Xvfb takes it: "<width>x<height>x<depth>".
  explicit TXvfb(std::string screen = "1024x768x24") : screen_(std::move(screen)) {}
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;
  ~TXvfb() { Stop(); }

  // Starts Xvfb and waits (bounded) for the display number it picked; the error text
  // when it could not.
  std::string Start() {
    int fds[2];
    if (pipe(fds) != 0) return std::string("pipe: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", screen_,
                                  "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = 0;
      return std::string("Xvfb did not start: ") + std::strerror(rc);
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
    while (number.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
      return "Xvfb gave no display number within " + std::to_string(kStartBoundMs) + " ms";
    display_ = ":" + number.substr(0, number.find('\n'));
    return std::string();
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  const std::string& Display() const { return display_; }

 private:
  std::string screen_;
  pid_t pid_ = 0;
  std::string display_;
};

}  // namespace zn::testing
