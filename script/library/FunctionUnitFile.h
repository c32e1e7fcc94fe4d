// The FILE unit: text files, folders, file times, programs and the report viewer, the
// value and PDO stores, bzip2 files, the passport bit file and the end of the
// application, on the machine where the script runs.
//
// Paths are system paths (CP1251, either delimiter, drive letters through the drive
// map); a relative one counts from the current directory unless a function says
// otherwise. Outside programs start with argument vectors through TFileExecuter, never
// through a shell string. A script that a client sent to a server is refused every
// function but the two stores and the MST pair, and the store names it gives must stay
// inside the store's folder.
//
// Text files are written as lines that end in CR LF; a text is split into lines at CR
// LF, a lone CR or a lone LF, and a break at the very end makes no empty last line.
// BZIP2ARC and BZIP2UNARC write into a new file beside DEST and rename it over DEST
// only when it is complete, so that a failure leaves DEST as it was.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/library/FilePassport.h"
#include "script/library/FunctionUnitSupport.h"

namespace zn {

inline constexpr std::string_view kMstLogChannel = "MstFunctions";

class TFuncUnitFile : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitFile, TFuncUnitCustom)

 public:
  TFuncUnitFile() : TFuncUnitCustom("FILE") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitFile();

// A path of the script file-system form as a system path: "file:\C\dir\a.txt" gives
// "C:\dir\a.txt" (the prefix "file:\" removed wherever it occurs, a colon put after the
// first character), so that an ordinary path gets a second colon.
std::string BranchToPath(std::string_view name);
// The lines of a text as the unit splits it.
std::vector<std::string> SplitTextLines(std::string_view text);
// Closes the MST file that MSTHEADER keeps open (data stop).
void MstCloseFile();

// Start-up: the log channels, the unit's slot in the root context, its entry in the
// script functional's units and the MST hooks of data start-up; the shutdown undoes it.
void RegisterFunctionUnitFile();
void UnregisterFunctionUnitFile();

}  // namespace zn
