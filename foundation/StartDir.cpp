/*
 * Resolves the program's folders and joins paths to them. One start folder is shared by the whole
 * process behind a mutex; the relative-path expansions and the temp folder under it all go through
 * GetStartDir, which fills it on first use. The user's folders are looked up afresh on each call,
 * from the environment first and then from the password database or fixed defaults. Text from the
 * system passes FromOsPath on its way in, and ToOsPath or TryToOsPath turns a path back before a
 * system call.
 */
#include "foundation/StartDir.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"

namespace zn {

namespace {

// Guards gStartDir, where an empty text means that no folder is remembered.
std::mutex gStartDirLock;
std::string gStartDir;

bool HasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// An environment value that is an absolute folder, in system text; empty otherwise.
std::string AbsoluteEnvFolder(const char* name) {
  const char* v = std::getenv(name);
  // A relative value counts as unset, so the result cannot depend on the working folder.
  if (v == nullptr || v[0] != '/') return {};
  return ExcludeTrailingPathDelimiter(FromOsPath(v));
}

std::string HomeDir() {
  std::string home = AbsoluteEnvFolder("HOME");
  if (!home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system states no limit; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // The texts in pw point into buf, so pw_dir must be copied out before buf goes.
  int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
  // A user without an entry gives rc 0 and a null found, so ENOENT stands in for the missing error
  // code.
  if (found == nullptr || pw.pw_dir == nullptr || pw.pw_dir[0] != '/')
    RaiseOSError(rc != 0 ? rc : ENOENT, "home folder");
  return ExcludeTrailingPathDelimiter(FromOsPath(pw.pw_dir));
}

// XDG_DOCUMENTS_DIR from the user's user-dirs.dirs: a line XDG_DOCUMENTS_DIR="..." whose
// value is absolute or starts with $HOME. Empty when there is none.
std::string XdgDocumentsDir(const std::string& home) {
  std::string config = AbsoluteEnvFolder("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  // A missing file needs no check: the first getline fails and the result is empty.
  std::ifstream in(ToOsPath(config + "/user-dirs.dirs"));
  const std::string key = "XDG_DOCUMENTS_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    // The key must start the line, so indented and commented lines are passed over. The first
    // match decides: if its value is malformed, later lines are not tried.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    // With home /home/u, "$HOME/Docs" becomes /home/u/Docs.
    if (value.compare(0, 5, "$HOME") == 0)
      value = home + value.substr(5);
    else if (value.empty() || value[0] != '/')
      return {};
    return ExcludeTrailingPathDelimiter(FromOsPath(value));
  }
  return {};
}

}  // namespace

void RegisterStartDir() {
  RememberStartDir();
}

void UnregisterStartDir() {
  std::lock_guard<std::mutex> guard(gStartDirLock);
  gStartDir.clear();
}

std::string GetStartDir() {
  std::lock_guard<std::mutex> guard(gStartDirLock);
  // Test and store happen under one lock, so threads racing for the first use all get the same
  // folder.
  if (gStartDir.empty()) gStartDir = GetCurrentDir();
  return gStartDir;
}

void RememberStartDir() {
  std::string dir = GetCurrentDir();
  std::lock_guard<std::mutex> guard(gStartDirLock);
  gStartDir = dir;
}

bool RestoreStartDir() {
  // GetStartDir returns a copy and has released the lock by the time the folder changes. With
  // nothing remembered it takes the current folder, so the call then stays where it is.
  return SetCurrentDir(GetStartDir());
}

bool IsRelativePath(std::string_view path) {
  if (HasDriveLetter(path)) return false;
  return path.empty() || (path[0] != '\\' && path[0] != '/');
}

std::string ConcatPath(std::string_view folder, std::string_view name) {
  std::string_view f = folder;
  std::string_view n = name;
  if (!f.empty() && IsPathDelimiter(f.back())) f.remove_suffix(1);
  if (!n.empty() && IsPathDelimiter(n.front())) n.remove_prefix(1);
  // The tests look at the untrimmed arguments, so a folder that is only a delimiter still counts:
  // "\" and "a" give "\a", not the relative "a".
  if (folder.empty()) return std::string(n);
  if (name.empty()) return std::string(f);
  std::string r;
  r.reserve(f.size() + 1 + n.size());
  r.append(f).append(1, '\\').append(n);
  return r;
}

namespace {

std::string ExpandAgainst(std::string_view path, const std::string& base) {
  if (path.empty()) return base;
  if (!IsRelativePath(path)) return std::string(path);
  return ConcatPath(base, path);
}

}  // namespace

std::string ExpandStartPath(std::string_view path) {
  return ExpandAgainst(path, GetStartDir());
}
std::string ExpandExePath(std::string_view path) {
  return ExpandAgainst(path, GetExeDir());
}
std::string ExpandTempPath(std::string_view path) {
  return ExpandAgainst(path, GetTempFolder());
}

std::string GetExeDir() {
  return ExtractFileDir(ExeFileName());
}

std::vector<std::string> OptionalLibraryFolders() {
  std::vector<std::string> folders;
  try {
    // Converted here because the callers get file-system paths, unlike the system texts returned
    // by the other functions.
    folders.push_back(ToOsPath(GetExeDir()));
  } catch (const Exception&) {
    // The program's folder is unknown: only the system folders remain.
  }
  const std::string arch = ZN_LIBRARY_ARCH;
  for (const char* base : {"/usr/local/lib", "/usr/lib", "/lib"}) {
    // The architecture's subfolder goes before its parent, for example /usr/lib/x86_64-linux-gnu
    // before /usr/lib; an empty name adds none.
    if (!arch.empty()) folders.push_back(std::string(base) + "/" + arch);
    folders.push_back(base);
  }
  return folders;
}

std::string GetTempFolder() {
  return ConcatPath(GetStartDir(), "temp");
}

std::string GetTempDir() {
  std::string dir = AbsoluteEnvFolder("TMPDIR");
  return dir.empty() ? std::string("/tmp") : dir;
}

std::string GetSpecialFolder(int32_t kind) {
  switch (kind) {
    case sfTemp:
      return GetTempDir();
    case sfDocuments: {
      // The home folder is needed for both the configuration lookup and the fallback, so it is
      // resolved first and its error comes before either.
      std::string home = HomeDir();
      std::string docs = XdgDocumentsDir(home);
      return docs.empty() ? home + "/Documents" : docs;
    }
    case sfAppData: {
      std::string data = AbsoluteEnvFolder("XDG_DATA_HOME");
      // HomeDir runs only when the variable gives nothing, so a user without a home folder can
      // still be served by XDG_DATA_HOME.
      return data.empty() ? HomeDir() + "/.local/share" : data;
    }
    case sfPrograms:
      return "/opt";
    default:
      CaseOutOfRange("Kind");
  }
}

std::string SiblingPath(std::string_view path, std::string_view name) {
  // No delimiter is added, so the join relies on the one that ExtractFilePath leaves at the end.
  return ExtractFilePath(path) + std::string(name);
}

std::string ExtractFileNameNoExt(std::string_view path) {
  return ChangeFileExt(ExtractFileName(path), "");
}

std::string ValidFileName(std::string_view name, char replacement) {
  constexpr std::string_view kReserved = "\"*/:<>?\\|";
  std::string r(name);
  // Works byte by byte and keeps the length: "a:b?.txt" with '_' becomes "a_b_.txt".
  for (char& c : r)
    if (kReserved.find(c) != std::string_view::npos) c = replacement;
  return r;
}

bool DriveReady(std::string_view path) {
  if (!HasDriveLetter(path)) return true;
  // The drive answers when the drive map has its letter and the folder's file system
  // tells its size.
  std::string folder;
  struct statvfs info {};
  // Only the letter and colon are mapped, so the rest of the path need not exist. statvfs runs
  // only after the mapping has filled folder.
  return TryToOsPath(path.substr(0, 2), folder) && ::statvfs(folder.c_str(), &info) == 0;
}

}  // namespace zn
