// The start folder and the small path operations built on it.
//
// Every relative path of the system (settings, stores, the log file, the job manager)
// resolves against one base folder, the start folder: the working folder remembered when
// the foundation starts (RegisterStartDir), or the working folder at the first use when
// none was remembered. Later changes of the working folder do not move it.
//
// Paths are system texts (CP1251). They may use the backslash as stored settings do;
// `ConcatPath` joins with a backslash, because registry key paths and script paths are
// joined with it too, and file names become '/'-separated only at the file-system
// boundary (ToOsPath). A path is absolute when it starts with '/' or '\' or with a drive
// letter and a colon; the drive map of the file-system boundary says which folder a
// letter stands for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

// Start-up of the module: remembers the current folder; its shutdown forgets it.
void RegisterStartDir();
void UnregisterStartDir();

std::string GetStartDir();
// Stores the current folder as the start folder.
void RememberStartDir();
// Makes the start folder current again; false when that fails.
bool RestoreStartDir();

// False for "X:..." (a drive letter and a colon), "\..." (network paths included) and
// "/..."; true for everything else, the empty path included.
bool IsRelativePath(std::string_view path);
// folder without one trailing delimiter + '\' + name without one leading delimiter; when
// either is empty, the other alone after that trimming.
std::string ConcatPath(std::string_view folder, std::string_view name);

// A relative path joined to the start folder, the program's folder or the temporary
// folder "temp" of the start folder; an absolute path unchanged. An empty path gives the
// folder itself.
std::string ExpandStartPath(std::string_view path);
std::string ExpandExePath(std::string_view path);
std::string ExpandTempPath(std::string_view path);
// The folder of the running program's file, without a trailing delimiter.
std::string GetExeDir();
// The folders an optional library of the system is looked for in, in order, as paths of
// the file system: the program's own folder (when it is known), then the system's
// library folders. Absolute paths only, so the working folder never counts.
std::vector<std::string> OptionalLibraryFolders();
// The folder "temp" inside the start folder.
std::string GetTempFolder();
// The system's temporary folder: $TMPDIR, else /tmp.
std::string GetTempDir();

// Kinds of GetSpecialFolder.
enum : int32_t { sfTemp = 0, sfDocuments = 1, sfAppData = 2, sfPrograms = 3 };
// 0 GetTempDir; 1 the user's documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs,
// else $HOME/Documents); 2 the user's application data ($XDG_DATA_HOME, else
// $HOME/.local/share); 3 the folder of installed programs (/opt). Another kind raises
// "CASE OUT OF RANGE: ". Without a home folder the call raises EOSError.
std::string GetSpecialFolder(int32_t kind);

// name placed in the folder of path.
std::string SiblingPath(std::string_view path, std::string_view name);
std::string ExtractFileNameNoExt(std::string_view path);
// Each of  " * / : < > ? \ |  replaced by the replacement; every other byte stays.
std::string ValidFileName(std::string_view name, char replacement);
// True for a path without a drive letter, and for one whose drive the drive map has and
// whose folder's file system answers a size query; false otherwise.
bool DriveReady(std::string_view path);

}  // namespace zn
