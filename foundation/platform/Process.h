// Starting outside programs.
//
// Programs are started with an argument vector (posix_spawn), never through a shell, so
// no argument is ever parsed as a command. Names and arguments are system (CP1251)
// texts, converted to UTF-8 at this boundary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zn {

// The full path of an executable file of that name in one of the absolute folders of
// PATH (relative entries, the working folder among them, are skipped); empty when none.
std::string FindProgramOnPath(std::string_view name);
// Starts the program with the arguments (argv[0] is the program's file name); answers
// its process id. Raises EOSError when it cannot be started.
int SpawnProgram(std::string_view program, const std::vector<std::string>& args);
// Waits until the process ends; answers its exit code (-1 when it died of a signal).
int WaitForProgram(int pid);
// Leaves the process running and reaps it in the background when it ends.
void DetachProgram(int pid);

}  // namespace zn
