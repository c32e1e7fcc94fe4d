// The updater program's work, apart from its start-up so that tests can run it with small
// attempt counts and pauses.
//
// The engine starts the program when some of the files it fetched could not be put in
// place while it ran, and ends itself. The arguments (after the program's own name) are
// the engine's program path, then pairs of (downloaded copy, destination). Each copy is
// moved over its destination with one rename, retried while it fails; the destination is
// never deleted first, so a failure leaves it as it was and the copy beside it. Only when
// every pair is in place is the engine started again; otherwise the update record
// "files.lst" of the working folder is removed, so that the engine's next check measures
// the files on disk instead of trusting a record that names versions not installed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

// What the updater does outside itself; tests record them.
struct TUpdaterActions {
  // An error message box (and the same text on the error output); UTF-8 texts.
  std::function<void(std::string_view caption, std::string_view text)> ShowError;
  // Starts the program without arguments and does not wait for it.
  std::function<void(const std::string& program)> Start;
  // Waits between two attempts.
  std::function<void(int32_t ms)> Pause;
  // The update record that a failed update removes: "files.lst" of the working folder.
  std::string RecordPath = "files.lst";
};

// The updater's exit codes.
inline constexpr int kUpdaterDone = 0;
inline constexpr int kUpdaterRefused = 2;
inline constexpr int kUpdaterFailed = 1;

// Runs the updater over its arguments (the program's own name not among them) with up to
// attempts renames per pair, pauseMs apart. Fewer than three arguments: "Запуск запрещен".
int RunUpdater(const std::vector<std::string>& args, int32_t attempts, int32_t pauseMs,
               const TUpdaterActions& actions);

}  // namespace zn
