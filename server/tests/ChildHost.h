// The program znhost started as a child in a folder of its own, its standard output and
// error in the files "out" and "err" there. Shared by the server's tests and the soak
// program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/StartDir.h"
#include "foundation/platform/FileSystem.h"

extern char** environ;

namespace zn::test {

// The environment of this process with DISPLAY set to the entry given ("DISPLAY=:5"), or
// without DISPLAY for an empty one, whatever the test's own environment holds.
inline std::vector<char*> EnvironmentWithDisplay(std::string& entry) {
  std::vector<char*> entries;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).substr(0, 8) != "DISPLAY=") entries.push_back(*e);
  if (!entry.empty()) entries.push_back(entry.data());
  entries.push_back(nullptr);
  return entries;
}

// Starts the znhost beside this program with the folder as its working folder, on the
// X display given or without one; 0 with the child's pid set, else the error code of the
// spawn.
inline int SpawnZnHost(const std::string& folder, pid_t& pid, const std::string& display = "") {
  posix_spawn_file_actions_t actions;
  int error = posix_spawn_file_actions_init(&actions);
  if (error != 0) return error;
  const std::string osFolder = ToOsPath(folder);
  error = posix_spawn_file_actions_addchdir_np(&actions, osFolder.c_str());
  if (error == 0)
    error = posix_spawn_file_actions_addopen(&actions, 1, "out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (error == 0)
    error = posix_spawn_file_actions_addopen(&actions, 2, "err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string program = ToOsPath(ExpandExePath("znhost"));
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  std::string entry = display.empty() ? std::string() : "DISPLAY=" + display;
  std::vector<char*> environment = EnvironmentWithDisplay(entry);
  if (error == 0)
    error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

}  // namespace zn::test
