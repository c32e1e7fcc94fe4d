// Call-stack dumps to a log channel.
//
// `GetCallStack` collects the return addresses of the current thread, innermost first,
// from glibc's backtrace: at most 100 frames are inspected; unless all modules are asked
// for, frames outside the program's own files (the program and the libraries in its
// folder) are left out and do not count against the skip count; the first `skipCount`
// collected frames are skipped. Frame 0 is in GetCallStack itself, so LogCallStack's
// skip count of 2 leaves out the two frames of the dump.
#pragma once

#include <cstdint>
#include <string_view>

namespace zn {

// Start-up and shutdown of the lock that keeps the lines of two dumps apart.
void RegisterDebugStack();
void UnregisterDebugStack();

// Writes the header line (when not empty) and one line per frame (the symbol text of the
// frame, empty while the symbol lookup is off) to the channel, "Stack" when empty.
void LogCallStack(std::string_view channelName, std::string_view header);

// A malloc'ed array of return addresses ending with a null entry; FreeCallStack releases
// it and clears the variable.
void** GetCallStack(bool allModules, int32_t skipCount);
void FreeCallStack(void**& stack);

}  // namespace zn
