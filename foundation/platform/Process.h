// Starting outside programs, and the pipes between them and us.
//
// Programs are started with an argument vector (posix_spawn), never through a shell, so
// no argument is ever parsed as a command. Names and arguments are system (CP1251)
// texts, converted to UTF-8 at this boundary.
//
// Every descriptor made here is close-on-exec: a started program gets exactly the
// descriptors named in its spawn options (under the same numbers) and its standard
// ones, whatever other threads start at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

// The full path of an executable file of that name in one of the absolute folders of
// PATH (relative entries, the working folder among them, are skipped); empty when none.
std::string FindProgramOnPath(std::string_view name);
// True for a regular file that we may execute.
bool IsExecutableFile(std::string_view path);

struct TSpawnOptions {
  // The working folder of the program; empty: ours.
  std::string Folder;
  // Descriptors the program inherits under the same numbers.
  std::vector<int> InheritedHandles;
  // The descriptor the program gets as its standard error; -1: ours.
  int StdError = -1;
};

// Starts the program with the arguments (argv[0] is the program's file name); answers
// its process id. Raises EOSError when it cannot be started.
int SpawnProgram(std::string_view program, const std::vector<std::string>& args);
// The same with the whole argument vector given (argv[0] included) and the options.
int SpawnProgramArgv(std::string_view program, const std::vector<std::string>& argv,
                     const TSpawnOptions& options);
// Waits until the process ends; answers its exit code (-1 when it died of a signal).
int WaitForProgram(int pid);
// Leaves the process running and reaps it in the background when it ends.
void DetachProgram(int pid);
// Starts the desktop's opener (xdg-open) with the path as its one argument, in the
// folder when one is given; answers its process id. Raises EOSError "Программа xdg-open
// не найдена" when there is none.
int OpenDocument(std::string_view path, std::string_view folder = {});

// Splits a command line by the Windows rules: blanks and tabs separate arguments; double
// quotes group (a pair "" inside quotes is one quote); 2n backslashes before a quote
// give n backslashes and the quote acts, 2n+1 give n and a literal quote; other
// backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view line);

int CurrentProcessId();
// The system's identifier of the calling thread.
int CurrentThreadId();

// An anonymous pipe; both ends close-on-exec. Raises EOSError.
void CreatePipe(int& readEnd, int& writeEnd);
// Closes a descriptor that is not -1 and sets it to -1.
void CloseDescriptor(int& fd);
// Writes the whole block unless the pipe breaks or fails; answers the bytes written. A
// reader that has gone makes the write fail, never ends the process (no SIGPIPE).
std::size_t WritePipe(int fd, const void* data, std::size_t size);
// Waits at most timeoutMs for data and reads what is there, up to count bytes. Answers
// the bytes read, 0 when nothing came in time, -1 when the pipe was closed or failed.
int32_t ReadPipe(int fd, void* buffer, int32_t count, int32_t timeoutMs);

}  // namespace zn
