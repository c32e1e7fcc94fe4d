// The passport bit file of the FILE unit's FINDPASSPORT, and the unit's log channel,
// which the lookup writes to. Kept apart from the unit so that the lookup can be run
// over arbitrary files on the foundation alone.
//
// Layout: from offset 0 a table of 10,000 entries of 4 bytes, one per series 0 to 9999,
// whose last two bytes (offset 4 x series + 2) hold the series' bank number as an
// unsigned 16-bit big-endian integer; bank b begins at 40000 + b x 125004 with 4 bytes
// that are not read, followed by 125,000 bytes holding one bit for each number 0 to
// 999,999: bit (n mod 8), from the lowest, of the byte at bank start + 4 + (n div 8).
#pragma once

#include <string>
#include <string_view>

#include "foundation/SysLog.h"

namespace zn {

inline constexpr std::string_view kFileLogChannel = "FunctionUnitFile";

// The FILE unit's channel; the unit opens and closes it.
extern constinit TUnitLog gFileLog;

// The answer of FINDPASSPORT for the passport over the bit file (empty: the program's
// "passports_out.data"): "true", "false" or the text of what went wrong. A series or
// number that is no unsigned whole number answers "Invalid passport format: " and the
// passport. Only a file that cannot be opened raises.
std::string FindPassport(std::string_view passport, std::string_view fileName);

}  // namespace zn
