// The registry start-up: the step of program start that opens the process's registry
// and then starts the system log.
//
// Every program calls it once, after InitializeFoundation and before anything reads a
// setting, so that the first lookup of the configuration sees the registry's ini text.
// The registry is closed by the foundation's finalisation.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/SysLog.h"

namespace zn {

// The registry file of a program, in its start folder.
inline constexpr std::string_view kRegistryFileName = "zn.znr";

// Opens "zn.znr" of the start folder with the default growth step (a missing file is
// created), reads common\LogInitAddr (the first lookup, which loads the configuration)
// and starts the system log on the default log file with the given modes (the engine
// program {0, 1}, the server all three) and that
// address. When the registry cannot be opened it raises the silent abort EAbort
// "реестр не инициализирован": the program's start-up ends there, showing nothing. The
// log's own errors ("Лог уже инициализирован", "Не удалось инициализировать системный
// журнал") stop the start-up too.
void RunRegistryStartup(uint8_t logModes = slmMode0 | slmMode1);

}  // namespace zn
