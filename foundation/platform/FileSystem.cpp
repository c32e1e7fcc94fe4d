/*
 * Turns CP1251 paths, with or without a drive letter, into UTF-8 file-system names and runs the
 * POSIX calls on them. A path goes through TryToOsPath, which asks the drive map for the letter's
 * folder and joins the rest below it; functions that answer bool mostly reach it through OsPathOf,
 * which also refuses the empty path. Names that come back from the system return through
 * FromOsPath. The drive map, the removal filter and the cached temporary folder belong to the
 * whole process and are guarded by mutexes or atomics. Failure reasons travel in errno, so nothing
 * may overwrite it before it is reported.
 */
#include "foundation/platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

// --- Drive map --------------------------------------------------------------------------

namespace {

// Plain ASCII ranges, independent of the locale, so a Cyrillic CP1251 letter is refused. Callers
// rely on this before they index the 26 slots.
bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char DriveUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The letters SetDriveFolder set, over the setting source and the default.
struct TDriveOverrides {
  // Held only while slots are read or written. DriveFolderOf lets go of it before calling the
  // setting source, so a source that calls SetDriveFolder does not deadlock.
  std::mutex lock;
  // Members under lock:
  std::array<bool, 26> set{};              // by letter - 'A'
  std::array<std::string, 26> folders{};   // when set; empty: the letter is removed
};

// Built on first use, so the map also works when called while other files' static objects are
// being constructed.
TDriveOverrides& DriveOverrides() {
  static TDriveOverrides overrides;
  return overrides;
}

// Stored with release and loaded with acquire, so a thread that sees a new source also sees what
// was prepared before it was set.
std::atomic<TDriveSettingSource> gDriveSettingSource{nullptr};

// True, with the letter's folder, when the letter is mapped.
bool DriveFolderOf(char letter, std::string& folder) {
  if (!IsDriveLetter(letter)) return false;
  const char upper = DriveUpper(letter);
  const std::size_t slot = static_cast<std::size_t>(upper - 'A');
  {
    TDriveOverrides& overrides = DriveOverrides();
    std::lock_guard<std::mutex> guard(overrides.lock);
    // An override decides alone: an empty one ends the search here, so a removed letter does not
    // fall through to the source or the default.
    if (overrides.set[slot]) {
      folder = overrides.folders[slot];
      return !folder.empty();
    }
  }
  // The pointer is loaded once, so the source tested is the one called, even when another thread
  // replaces it in between.
  if (TDriveSettingSource source = gDriveSettingSource.load(std::memory_order_acquire)) {
    // A separate string, so whatever a source writes before answering false does not reach the
    // caller.
    std::string mapped;
    if (source(upper, mapped)) {
      folder = std::move(mapped);
      return !folder.empty();
    }
  }
  if (upper != 'C') return false;
  folder = "/";
  return true;
}

// The file-system name of a path without a drive: backslashes become '/', the text UTF-8.
std::string PlainOsPath(std::string_view path) {
  std::string p(path);
  // Done while the text is still CP1251, where each character is one byte and a backslash byte is
  // a backslash.
  for (char& c : p)
    if (c == '\\') c = '/';
  return Cp1251ToUtf8(p);
}

// The drive's folder followed by the parts of rest, "." dropped and ".." taking back
// the part before it but never the folder itself; a trailing delimiter of rest stays.
std::string JoinDrivePath(std::string_view folder, std::string_view rest) {
  // With folder "/mnt/d" and rest "\a\.\..\b\", the leading delimiter gives an empty part that is
  // dropped, "a" is pushed, "." is dropped, ".." pops "a" and "b" is pushed; the result is
  // "/mnt/d/b/". The parts are views into rest.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsPathDelimiter(rest[end])) ++end;
    const std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      // With nothing left to take back, ".." is ignored, which keeps the path inside the drive's
      // folder.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result = PlainOsPath(folder);
  // Also covers an empty rest, for which rest.back() below would be undefined.
  if (parts.empty()) return result;
  // The root folder already ends in '/', so "C:\docs" becomes "/docs" and not "//docs".
  if (result.empty() || result.back() != '/') result += '/';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '/';
    result += Cp1251ToUtf8(parts[i]);
  }
  if (IsPathDelimiter(rest.back())) result += '/';
  return result;
}

}  // namespace

std::string GetDriveFolder(char letter) {
  std::string folder;
  return DriveFolderOf(letter, folder) ? folder : std::string();
}

void SetDriveFolder(char letter, std::string_view folder) {
  if (!IsDriveLetter(letter))
    throw EConvertError(Format("Неверная буква диска: %s"_cp, {std::string(1, letter)}));
  TDriveOverrides& overrides = DriveOverrides();
  std::lock_guard<std::mutex> guard(overrides.lock);
  const std::size_t slot = static_cast<std::size_t>(DriveUpper(letter) - 'A');
  // The flag is set for an empty folder too: flag set and folder empty is what marks a removed
  // letter.
  overrides.set[slot] = true;
  overrides.folders[slot] = std::string(folder);
}

void ResetDriveFolders() {
  TDriveOverrides& overrides = DriveOverrides();
  std::lock_guard<std::mutex> guard(overrides.lock);
  overrides.set.fill(false);
  for (std::string& folder : overrides.folders) folder.clear();
}

void SetDriveSettingSource(TDriveSettingSource source) {
  gDriveSettingSource.store(source, std::memory_order_release);
}

bool TryToOsPath(std::string_view path, std::string& osPath) {
  // A network path: two delimiters written the original platform's way ("//x" is a
  // path of this file system, which reads it as "/x").
  if (path.size() >= 2 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1]) &&
      (path[0] == '\\' || path[1] == '\\')) {
    // No system call has run at this point, so errno is set by hand for callers that report it.
    errno = ENOENT;
    return false;
  }
  // No delimiter is needed after the colon: "D:x" and "D:\x" give the same name, since no current
  // folder is kept per drive.
  if (path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0])) {
    std::string folder;
    if (!DriveFolderOf(path[0], folder)) {
      errno = ENOENT;
      return false;
    }
    osPath = JoinDrivePath(folder, path.substr(2));
    return true;
  }
  osPath = PlainOsPath(path);
  return true;
}

std::string ToOsPath(std::string_view path) {
  std::string osPath;
  if (!TryToOsPath(path, osPath)) RaiseOSError(ENOENT, path);
  return osPath;
}

std::string FromOsPath(std::string_view osPath) {
  return IsValidUtf8(osPath) ? Utf8ToCp1251(osPath) : std::string(osPath);
}

namespace {

// The file-system name of a path for the functions that answer false: false (errno
// ENOENT) for the empty path and for one that names nothing here.
bool OsPathOf(std::string_view path, std::string& osPath) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  return TryToOsPath(path, osPath);
}

// Follows links, so a dangling link counts as missing. st is filled only when the answer is true;
// callers must test that first.
bool StatPath(std::string_view path, struct stat& st) {
  std::string os;
  return OsPathOf(path, os) && ::stat(os.c_str(), &st) == 0;
}

}  // namespace

bool FileExists(std::string_view path) {
  struct stat st;
  // Anything that is not a folder counts as a file, devices and pipes included.
  return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool FileIsReadOnly(std::string_view path) {
  struct stat st;
  return StatPath(path, st) && !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool SetFileReadOnly(std::string_view path, bool readOnly) {
  struct stat st;
  if (!StatPath(path, st)) return false;
  // Only the owner's write bit changes: clearing read-only turns 0444 into 0644, and setting it
  // turns 0664 into 0464.
  const mode_t mode = readOnly ? (st.st_mode & ~mode_t{S_IWUSR}) : (st.st_mode | S_IWUSR);
  std::string os;
  // The mask drops the file-type bits that stat reports along with the mode and keeps the
  // permission and set-id bits.
  return OsPathOf(path, os) && ::chmod(os.c_str(), mode & 07777) == 0;
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(std::string_view path) {
  std::string os;
  return OsPathOf(path, os) && ::mkdir(os.c_str(), 0755) == 0;
}

bool ForceDirectories(std::string_view path) {
  // Without this cut, the parent of "/a/b/" would come out as "/a/b", the same folder, and not as
  // "/a".
  std::string dir = ExcludeTrailingPathDelimiter(path);
  if (dir.empty() || DirectoryExists(dir)) return !dir.empty() || path == "/";
  std::string parent = ExtractFileDir(dir);
  // Works upwards first: for "/a/b/c" with only "/a" present, the inner call creates "/a/b" and
  // then this one creates "/a/b/c". The comparison with dir stops the recursion at a path that is
  // its own parent, such as "/".
  if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
  // The second test accepts a folder that another process created in the meantime, when mkdir
  // fails but the wanted folder is there.
  return CreateDir(dir) || DirectoryExists(dir);
}

namespace {

// The filter runs while this is held and the mutex is not recursive, so a filter must not call
// DeleteFile, RemoveDir or SetRemovalFilterForTests itself.
std::mutex gRemovalFilterLock;
std::function<bool(std::string_view)> gRemovalFilter;
// Lets removals skip the mutex when no filter is set.
std::atomic<bool> gHasRemovalFilter{false};

// False, with errno EACCES, when the test filter refuses the path.
bool RemovalAllowed(std::string_view path) {
  if (!gHasRemovalFilter.load()) return true;
  std::lock_guard<std::mutex> guard(gRemovalFilterLock);
  // Tested again under the lock, because the filter may have been emptied after the flag was read.
  if (!gRemovalFilter || gRemovalFilter(path)) return true;
  errno = EACCES;
  return false;
}

}  // namespace

void SetRemovalFilterForTests(std::function<bool(std::string_view path)> mayRemove) {
  std::lock_guard<std::mutex> guard(gRemovalFilterLock);
  gRemovalFilter = std::move(mayRemove);
  gHasRemovalFilter.store(static_cast<bool>(gRemovalFilter));
}

bool RemoveDir(std::string_view path) {
  std::string os;
  // The filter sees the path as the caller wrote it, not the file-system name, and a refusal comes
  // before the system is asked.
  return OsPathOf(path, os) && RemovalAllowed(path) && ::rmdir(os.c_str()) == 0;
}

bool DeleteFile(std::string_view path) {
  std::string os;
  return OsPathOf(path, os) && RemovalAllowed(path) && ::unlink(os.c_str()) == 0;
}

bool IsSymLink(std::string_view path) {
  struct stat st;
  std::string os;
  // lstat looks at the link itself, so a dangling link is recognised too.
  return OsPathOf(path, os) && ::lstat(os.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void CopyFile(std::string_view source, std::string_view target, bool failIfExists) {
  // Both names first: a refused one raises before anything is open.
  const std::string osSource = ToOsPath(source);
  const std::string osTarget = ToOsPath(target);
  int in = ::open(osSource.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) RaiseLastOSError(source);
  struct stat st {};
  // Asks the open descriptor and not the path, so the mode belongs to the very file being read.
  // Opening a folder read-only succeeds, hence the explicit EISDIR.
  const int statErr = ::fstat(in, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
  if (statErr != 0) {
    ::close(in);
    RaiseOSError(statErr, source);
  }
  // O_EXCL makes the check and the creation one step, so a target that appears at the last moment
  // is still refused.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
  int out = ::open(osTarget.c_str(), flags, st.st_mode & 0777);
  if (out < 0) {
    // Saved before close, which may change errno.
    int err = errno;
    ::close(in);
    RaiseOSError(err, target);
  }
  char buf[65536];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    // write may take fewer bytes than asked, so the loop goes on from done until the whole block
    // is out.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    // The break above leaves only the inner loop; this one ends the copy.
    if (err != 0) break;
  }
  ::close(in);
  // close can be the first to report a failed write, so its result counts, but an earlier error is
  // kept.
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) RaiseOSError(err, target);
}

bool ListDirectory(std::string_view folder, std::vector<TDirEntry>& entries) {
  // Cleared before anything can fail, so a false answer leaves no old entries behind.
  entries.clear();
  std::string osFolder;
  if (!OsPathOf(folder, osFolder)) return false;
  DIR* d = ::opendir(osFolder.c_str());
  if (!d) return false;
  if (osFolder.back() != '/') osFolder += '/';
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = osFolder + name;
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) continue;  // gone since it was listed
    TDirEntry entry;
    entry.Name = FromOsPath(name);
    // Taken before st is replaced by the link's target, so a link to a folder is both IsLink and
    // IsDir.
    entry.IsLink = S_ISLNK(st.st_mode);
    struct stat target;
    // A link shows what it points to; a dangling one stays a plain entry.
    if (entry.IsLink && ::stat(full.c_str(), &target) == 0) st = target;
    entry.IsDir = S_ISDIR(st.st_mode);
    entry.ReadOnly = (st.st_mode & S_IWUSR) == 0;
    entry.Size = static_cast<int64_t>(st.st_size);
    entry.ModifiedTime = static_cast<int64_t>(st.st_mtime);
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const TDirEntry& a, const TDirEntry& b) {
    int c = AnsiCompareText(a.Name, b.Name);
    // Names equal but for case, such as "a.txt" and "A.txt", still get a fixed order that does not
    // depend on readdir.
    if (c == 0) c = CompareStr(a.Name, b.Name);
    return c < 0;
  });
  return true;
}

std::string ExistingCaseOf(std::string_view path) {
  // A path that exists as written needs no folder listing.
  if (path.empty() || FileExists(path) || DirectoryExists(path)) return std::string(path);
  std::string done;
  size_t i = 0;
  while (i < path.size() && IsPathDelimiter(path[i])) done += path[i++];
  // Turns false at the first part without a match; from then on parts are copied without looking
  // at the disk.
  bool matching = true;
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !IsPathDelimiter(path[end])) ++end;
    std::string part(path.substr(i, end - i));
    // Empty parts from doubled delimiters, "." and ".." have no letter case to look up and pass
    // through.
    if (matching && !part.empty() && part != "." && part != "..") {
      const std::string exact = done + part;
      if (!FileExists(exact) && !DirectoryExists(exact)) {
        std::vector<TDirEntry> entries;
        bool found = false;
        // done holds the parts already corrected, so each level is listed under its real name:
        // "/Data/readme.TXT" first finds "data" in "/", then "ReadMe.txt" in "/data/". A relative
        // path starts in ".".
        if (ListDirectory(done.empty() ? std::string(".") : done, entries)) {
          for (const TDirEntry& entry : entries) {
            if (AnsiCompareText(entry.Name, part) == 0) {
              part = entry.Name;
              found = true;
              break;
            }
          }
        }
        matching = found;
      }
    }
    done += part;
    if (end < path.size()) done += path[end];
    i = end + 1;
  }
  return done;
}

int32_t UnixTimeToFileDate(int64_t unixTime) {
  time_t t = static_cast<time_t>(unixTime);
  struct tm lt {};
  if (::localtime_r(&t, &lt) == nullptr) return 0;
  const int year = lt.tm_year + 1900;
  // The year has seven bits, 0 to 127, which gives 1980 to 2107.
  if (year < 1980 || year > 2107) return 0;
  // For 2024-03-15 13:45:30 local time, date is 44 << 9 | 3 << 5 | 15 = 22639 and time is 13 << 11
  // | 45 << 5 | 15 = 28079, together 1483697583.
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                        (static_cast<uint32_t>(lt.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(lt.tm_mday);
  const uint32_t time = (static_cast<uint32_t>(lt.tm_hour) << 11) |
                        (static_cast<uint32_t>(lt.tm_min) << 5) |
                        static_cast<uint32_t>(lt.tm_sec / 2);
  // From 2044 on the year offset reaches 64 and sets the top bit, so the result is negative;
  // comparing dates by order needs the unsigned value.
  return static_cast<int32_t>((date << 16) | time);
}

bool RenameFile(std::string_view from, std::string_view to) {
  std::string osFrom, osTo;
  return OsPathOf(from, osFrom) && OsPathOf(to, osTo) && ::rename(osFrom.c_str(), osTo.c_str()) == 0;
}

int64_t FileSizeOf(std::string_view path) {
  struct stat st;
  // A folder answers -1 as well, so 0 means an existing empty file.
  if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string GetCurrentDir() {
  // With a null buffer and size 0 the C library allocates the text itself, to be released with
  // free.
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return {};
  std::string s = FromOsPath(cwd);
  std::free(cwd);
  return s;
}

bool SetCurrentDir(std::string_view path) {
  std::string os;
  return OsPathOf(path, os) && ::chdir(os.c_str()) == 0;
}

std::string ExeFileName() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) RaiseLastOSError("/proc/self/exe");
    // readlink cuts silently and adds no terminator, so a full buffer cannot be told from a cut
    // name. A result of 256 bytes is read again with room for 512.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return FromOsPath(buf);
    }
    buf.resize(buf.size() * 2);  // possibly cut: try again with more room
  }
}

namespace {

// Index just after the last delimiter; 0 when none.
std::size_t NameStart(std::string_view path) {
  // i stays one above the index tested, so the unsigned counter ends at 0 without wrapping.
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsPathDelimiter(path[i - 1])) return i;
  return 0;
}

}  // namespace

std::string ExtractFilePath(std::string_view path) {
  return std::string(path.substr(0, NameStart(path)));
}

std::string ExtractFileDir(std::string_view path) {
  // For "/a/b.txt" the name starts at 3 and the result is "/a"; for "/b.txt" it starts at 1 and
  // "/" is kept; a bare name gives an empty folder.
  std::size_t i = NameStart(path);
  // Keep the delimiter of the root folder.
  if (i > 1) --i;
  return std::string(path.substr(0, i));
}

std::string ExtractFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }

std::string ExtractFileExt(std::string_view path) {
  std::size_t start = NameStart(path);
  std::size_t dot = path.rfind('.');
  // A dot in a folder name does not count: in "/a.b/c" the dot is at 2 and the name starts at 5,
  // so there is no extension.
  if (dot == std::string_view::npos || dot < start) return {};
  return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  std::size_t start = NameStart(path);
  std::size_t dot = path.rfind('.');
  // ext is appended as given and must bring its own dot: "/a/b.txt" with ".bak" gives "/a/b.bak".
  // An empty ext removes the extension.
  std::string_view base = (dot == std::string_view::npos || dot < start) ? path : path.substr(0, dot);
  return std::string(base) + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string p(path);
  if (p.empty() || !IsPathDelimiter(p.back())) p += PathDelim;
  return p;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && IsPathDelimiter(p.back())) p.pop_back();
  return p;
}

void WriteFileAtomic(std::string_view path, const void* data, std::size_t size) {
  std::string target;
  std::string tmpl;
  int fd = -1;
  if (TryToOsPath(path, target)) {
    // In the target's own folder, because rename cannot move a file to another file system.
    tmpl = target + ".XXXXXX";
    // Replaces the X's in place, so tmpl then holds the real name needed for the rename and the
    // clean-up.
    fd = ::mkstemp(tmpl.data());
  }
  if (fd < 0) {
    throw EFCreateError(Format("Cannot create file \"%s\". %s", {path, SysErrorMessage(errno)}));
  }
  // Keep the permissions an existing file had; a new one gets the usual 0644.
  struct stat st;
  ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  const char* p = static_cast<const char*>(data);
  std::size_t left = size;
  int err = 0;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushed before the rename, or a crash could leave the target's name on content that never
  // reached the disk.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // Replaces the target in one step: others see the whole old file or the whole new one.
  if (err == 0 && ::rename(tmpl.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmpl.c_str());
    throw EWriteError(Format("Cannot write file \"%s\". %s", {path, SysErrorMessage(err)}));
  }
  // Make the rename itself durable.
  std::string dir = ExtractFileDir(target);
  // A failure from here on is ignored, since the new content is already in place.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::string PrivateTempDir() {
  static std::mutex lock;
  static std::string cached;
  std::lock_guard<std::mutex> guard(lock);
  // The cache is filled only after the checks below have passed, so a failed call is tried afresh
  // next time.
  if (!cached.empty()) return cached;
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp");
  dir = ExcludeTrailingPathDelimiter(dir) + "/zenbar-" + std::to_string(::getuid());
  // An existing folder is no error here; the check below decides whether it may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    RaiseLastOSError("Cannot create the private temporary folder " + FromOsPath(dir));
  }
  // The folder must be ours and closed to others; a planted folder or link is refused.
  struct stat st;
  // lstat reports a link as a link, so S_ISDIR fails for it. 077 covers the group and other bits:
  // 0700 passes, 0750 does not.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    throw EOSError("The private temporary folder " + FromOsPath(dir) + " is not safe to use");
  }
  cached = FromOsPath(dir);
  return cached;
}

std::string CreatePrivateTempFile(std::string_view subFolder, std::string_view prefix,
                                  std::string_view suffix) {
  std::string dir = PrivateTempDir();
  if (!subFolder.empty()) {
    dir += PathDelim;
    dir += subFolder;
    // Creates one level only, so the parent of a nested sub-folder must exist already.
    if (::mkdir(ToOsPath(dir).c_str(), 0700) != 0 && errno != EEXIST) {
      RaiseLastOSError("Cannot create " + dir);
    }
  }
  // The prefix and the suffix are parts of a name, not paths.
  const std::string osSuffix = PlainOsPath(suffix);
  std::string tmpl = ToOsPath(dir) + "/" + PlainOsPath(prefix) + "XXXXXX" + osSuffix;
  int fd = ::mkstemps(tmpl.data(), static_cast<int>(osSuffix.size()));
  if (fd < 0) RaiseLastOSError("Cannot create a temporary file in " + dir);
  ::fchmod(fd, 0600);
  ::close(fd);
  // The file stays on disk, closed; the caller removes it or leaves it to ClearPrivateTempFolder.
  return FromOsPath(tmpl);
}

void ClearPrivateTempFolder(std::string_view subFolder, int64_t olderThanSeconds) {
  std::string dir;
  // Cleaning is best effort: without a usable private folder it ends quietly.
  try {
    dir = ToOsPath(PrivateTempDir() + PathDelim + std::string(subFolder));
  } catch (const Exception&) {
    return;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  time_t now = ::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = dir + "/" + name;
    struct stat st;
    // Only regular files go; links and sub-folders stay. With an age of 3600, a file modified
    // exactly 3600 seconds ago is removed.
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime >= olderThanSeconds) {
      ::unlink(full.c_str());
    }
  }
  ::closedir(d);
}

}  // namespace zn
