/*
 * Works through the argument pairs in order, handing each to a retrying rename helper, and turns
 * the outcome into an exit code. Message boxes, waiting and starting the engine go through the
 * caller's callbacks. The first pair that fails ends the run: pairs before it stay moved, later
 * ones are not tried.
 */
#include "updater/UpdaterCore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

std::string Utf8(std::string_view cp1251) { return Cp1251ToUtf8(cp1251); }

// One rename of the copy over the destination, retried; true once it is in place.
bool MoveIntoPlace(const std::string& copy, const std::string& destination, int32_t attempts,
                   int32_t pauseMs, const TUpdaterActions& actions) {
  for (int32_t attempt = 1; attempt <= attempts; ++attempt) {
    if (std::rename(copy.c_str(), destination.c_str()) == 0) return true;
    std::fprintf(stderr, "updater: %s -> %s: %s\n", copy.c_str(), destination.c_str(),
                 std::strerror(errno));
    // No pause follows the last attempt, so 3 failed attempts wait twice. With no Pause set the
    // retries run back to back.
    if (attempt < attempts && actions.Pause) actions.Pause(pauseMs);
  }
  return false;
}

}  // namespace

int RunUpdater(const std::vector<std::string>& args, int32_t attempts, int32_t pauseMs,
               const TUpdaterActions& actions) {
  const std::string caption = Utf8("Ошибка"_cp);
  if (args.size() < 3) {
    actions.ShowError(caption, Utf8("Запуск запрещен"_cp));
    return kUpdaterRefused;
  }
  // The division drops an unpaired last argument: 4 arguments give (4 - 1) / 2 = 1 pair, 5 give 2.
  const size_t pairs = (args.size() - 1) / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const std::string& copy = args[1 + 2 * i];
    const std::string& destination = args[2 + 2 * i];
    if (MoveIntoPlace(copy, destination, attempts, pauseMs, actions)) continue;
    // The record names the versions that were fetched, one of which is not installed.
    if (std::remove(actions.RecordPath.c_str()) != 0 && errno != ENOENT)
      std::fprintf(stderr, "updater: %s: %s\n", actions.RecordPath.c_str(),
                   std::strerror(errno));
    actions.ShowError(caption, Utf8("Не удалось обновить некоторые файлы."_cp));
    return kUpdaterFailed;
  }
  // An empty engine path skips the start and still counts as done.
  if (!args[0].empty()) actions.Start(args[0]);
  return kUpdaterDone;
}

}  // namespace zn
