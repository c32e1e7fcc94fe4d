// The binding to the name-declension library libpadeg.so (padeg/PadegApi.h).
//
// The library is optional: RegisterPadeg looks for it by absolute path in the program's
// own folder, then in the system's library folders (never the working folder), and
// binds its three entry points; it is usable (Available) only when all three are there.
// The binding is made once at start-up and only read afterwards; UnregisterPadeg frees
// the library at the end. Without the library the callers leave names as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/SysLog.h"

namespace zn {

extern constinit TUnitLog gPadegLog;

void RegisterPadeg();
void UnregisterPadeg();
// Binds the library at that absolute path instead, freeing the old binding first; an
// empty path leaves it unbound. Answers whether it is usable. For tests and tools.
bool BindPadegLibrary(const std::string& path);

bool PadegAvailable();
// The name in the case (2 genitive .. 5 ablative) through "GetFIOPadegFSAS"; a negative
// answer of the library raises its error (PadegErrorText).
std::string PadegDeclineName(std::string_view name, int32_t padeg);
// "GetSex": 1 a man, 0 a woman, -1 unknown; other negative answers raise.
int32_t PadegSexOf(std::string_view name);
// Both raise "Библиотека Padeg не инициализирована. Возможно отсутствует padeg.dll." when
// the library is not usable.

// The text of a negative answer: -1 "Недопустимое значение падежа", -2 "Недопустимое
// значение рода", -3 "Размер буфера недостаточен для размещения результата
// преобразования ФИО", any other "Неизвестная ошибка".
std::string PadegErrorText(int32_t code);

}  // namespace zn
