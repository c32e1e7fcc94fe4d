#include "foundation/platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

std::string ToOsPath(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return Cp1251ToUtf8(p);
}

std::string FromOsPath(std::string_view osPath) {
  return IsValidUtf8(osPath) ? Utf8ToCp1251(osPath) : std::string(osPath);
}

namespace {

bool StatPath(std::string_view path, struct stat& st) {
  if (path.empty()) return false;
  return ::stat(ToOsPath(path).c_str(), &st) == 0;
}

}  // namespace

bool FileExists(std::string_view path) {
  struct stat st;
  return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(std::string_view path) {
  return !path.empty() && ::mkdir(ToOsPath(path).c_str(), 0755) == 0;
}

bool ForceDirectories(std::string_view path) {
  std::string dir = ExcludeTrailingPathDelimiter(path);
  if (dir.empty() || DirectoryExists(dir)) return !dir.empty() || path == "/";
  std::string parent = ExtractFileDir(dir);
  if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
  return CreateDir(dir) || DirectoryExists(dir);
}

bool RemoveDir(std::string_view path) {
  return !path.empty() && ::rmdir(ToOsPath(path).c_str()) == 0;
}

bool DeleteFile(std::string_view path) {
  return !path.empty() && ::unlink(ToOsPath(path).c_str()) == 0;
}

bool RenameFile(std::string_view from, std::string_view to) {
  return ::rename(ToOsPath(from).c_str(), ToOsPath(to).c_str()) == 0;
}

int64_t FileSizeOf(std::string_view path) {
  struct stat st;
  if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string GetCurrentDir() {
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return {};
  std::string s = FromOsPath(cwd);
  std::free(cwd);
  return s;
}

bool SetCurrentDir(std::string_view path) { return ::chdir(ToOsPath(path).c_str()) == 0; }

std::string ExeFileName() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) RaiseLastOSError("/proc/self/exe");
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
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsPathDelimiter(path[i - 1])) return i;
  return 0;
}

}  // namespace

std::string ExtractFilePath(std::string_view path) {
  return std::string(path.substr(0, NameStart(path)));
}

std::string ExtractFileDir(std::string_view path) {
  std::size_t i = NameStart(path);
  // Keep the delimiter of the root folder.
  if (i > 1) --i;
  return std::string(path.substr(0, i));
}

std::string ExtractFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }

std::string ExtractFileExt(std::string_view path) {
  std::size_t start = NameStart(path);
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < start) return {};
  return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  std::size_t start = NameStart(path);
  std::size_t dot = path.rfind('.');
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
  std::string target = ToOsPath(path);
  std::string tmpl = target + ".XXXXXX";
  int fd = ::mkstemp(tmpl.data());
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
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmpl.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmpl.c_str());
    throw EWriteError(Format("Cannot write file \"%s\". %s", {path, SysErrorMessage(err)}));
  }
  // Make the rename itself durable.
  std::string dir = ExtractFileDir(target);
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
  if (!cached.empty()) return cached;
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp");
  dir = ExcludeTrailingPathDelimiter(dir) + "/zenbar-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    RaiseLastOSError("Cannot create the private temporary folder " + FromOsPath(dir));
  }
  // The folder must be ours and closed to others; a planted folder or link is refused.
  struct stat st;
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
    if (::mkdir(ToOsPath(dir).c_str(), 0700) != 0 && errno != EEXIST) {
      RaiseLastOSError("Cannot create " + dir);
    }
  }
  std::string tmpl = ToOsPath(dir) + "/" + ToOsPath(prefix) + "XXXXXX" + ToOsPath(suffix);
  int fd = ::mkstemps(tmpl.data(), static_cast<int>(ToOsPath(suffix).size()));
  if (fd < 0) RaiseLastOSError("Cannot create a temporary file in " + dir);
  ::fchmod(fd, 0600);
  ::close(fd);
  return FromOsPath(tmpl);
}

void ClearPrivateTempFolder(std::string_view subFolder, int64_t olderThanSeconds) {
  std::string dir;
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
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime >= olderThanSeconds) {
      ::unlink(full.c_str());
    }
  }
  ::closedir(d);
}

}  // namespace zn
