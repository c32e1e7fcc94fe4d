// Code addresses as text, for the lines of call-stack dumps.
//
// The symbol lookup is in-process (the dynamic loader's dladdr and the C++ demangler);
// it is on from this module's start-up to its shutdown, and an address asked outside
// that time gives no text. Function names are known for the program's exported symbols
// (the programs are linked with their symbols exported) and for shared libraries; other
// addresses are shown as the module and an offset.
#pragma once

#include <cstdint>

namespace zn {

void RegisterDebugSymbols();
void UnregisterDebugSymbols();

// Writes a zero-terminated text for address into buffer (at most bufferSize bytes,
// cut when longer):  "function+0x1f (module)", "module+0x1a2b" without a symbol, or
// "0x7f12..." outside every module. Leaves the buffer as it was when the lookup is off.
void GetSymbolInfo(const void* address, char* buffer, int32_t bufferSize);

}  // namespace zn
