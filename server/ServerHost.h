// The server program's main sequence: the registry and the log, the layers of the data
// side, then the logged start-up steps, the starter, the main loop until SIGTERM or
// SIGINT, and the stop in reverse.
//
// The program runs without windows here: the steps that concern the windowing
// application and the server's windows call the window hooks, which a windowed build
// installs; without them nothing is created and the lines are still logged. Without a
// main window the loop runs the metadata step of MetaFly.h on a timer of its own.
//
// Exit codes: 1 when the registry cannot be opened (its text "реестр не инициализирован"
// on the error output, nothing logged) or the log cannot start, 1 when the start-up
// fails or an exception escapes the sequence (logged under "ZnHost"), 0 after a clean
// stop.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace zn {

// The windowing side of the sequence. Each hook may be empty; a creation hook that
// raises is logged and the start-up goes on without that window.
struct TServerWindowHooks {
  std::function<void()> InitApplication;
  std::function<void(const std::string& title)> SetTitle;
  // Answers whether the tray icon of the main window is visible.
  std::function<bool()> CreateMainWindow;
  std::function<void()> CreateDebugWindow;
  std::function<void()> HideMainWindow;
  // After the stop (also when the sequence failed): the windows go.
  std::function<void()> Finish;
};
void SetServerWindowHooks(TServerWindowHooks hooks);

// The restart check that the main loop runs every 30 seconds (empty: none).
inline constexpr uint32_t kServerCheckIntervalMs = 30000;
void SetServerCheckHook(std::function<void()> hook);
std::function<void()> ServerCheckHook();

// Runs a check on the main loop every interval: off while it runs (a long check is not
// started again meanwhile), on again after it; a check that raises is logged under
// "ZnHost". An empty check sets no timer. The loop's thread only.
class TCheckTimer {
 public:
  TCheckTimer(std::function<void()> check, uint32_t intervalMs);
  ~TCheckTimer();
  TCheckTimer(const TCheckTimer&) = delete;
  TCheckTimer& operator=(const TCheckTimer&) = delete;

 private:
  void Arm();
  void Tick();

  std::function<void()> check_;
  const uint32_t intervalMs_;
  uint32_t id_ = 0;
};

// The application title: the caption when not empty, else "ZnHost"; then " / " and the
// application title when that is not empty.
std::string MakeServerTitle(std::string_view serverCaption, std::string_view appTitle);
// The title from common\ServerCaption and common\AppTitle.
std::string ServerTitleFromSettings();

// The layers of the data side, in the order of their start-up, the server's units last;
// the finalisation ends them in reverse (each end does nothing when its start did not
// run). The foundation and the registry start-up come before and end after.
void InitializeServerHostLayers();
void FinalizeServerHostLayers();

// The whole program; answers its exit code. Call it first thing in main, before any
// thread exists: it blocks SIGTERM and SIGINT for every thread to come and waits for
// them on a thread of its own.
int ZnHostMain();

}  // namespace zn
