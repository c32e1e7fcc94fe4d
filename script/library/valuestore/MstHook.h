// The set-up of the compressed archive behind the script file functions. The archive
// itself belongs to the file functions' unit, which installs its set-up and reset here;
// until then the set-up answers false and loads nothing, and the reset does nothing.
#pragma once

#include <functional>
#include <string_view>

namespace zn {

using TMstInitHook = std::function<bool(std::string_view path, std::string_view arcPath)>;
using TMstDoneHook = std::function<void()>;

// Installs both (empty: none).
void SetMstHooks(TMstInitHook init, TMstDoneHook done);
// The installed set-up; false without one.
bool MstInit(std::string_view path, std::string_view arcPath);
// The installed reset; nothing without one.
void MstDone();

}  // namespace zn
