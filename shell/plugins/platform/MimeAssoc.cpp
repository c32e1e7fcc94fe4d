/*
 * Finds the command line for a file extension in three steps: extension to MIME type, type to
 * desktop entry id, id to the entry's "Exec" value. Each step returns an empty string when it
 * finds nothing and accepts an empty string from the step before, so AssociatedExecLine chains
 * them without checks between. The files are read afresh on each call. SplitExecLine stands apart
 * and cuts such a value into arguments.
 */
#include "shell/plugins/platform/MimeAssoc.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr std::streamoff kMaxFileSize = 4 * 1024 * 1024;

std::string EnvOr(const char* name, const std::string& fallback) {
  // A variable that is set but empty counts as unset.
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? std::string(value) : fallback;
}

std::string Home() { return EnvOr("HOME", "/"); }

std::vector<std::string> SplitColons(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream in(list);
  std::string part;
  // Empty and relative entries are dropped: "/a::b:/c" gives "/a" and "/c".
  while (std::getline(in, part, ':'))
    if (!part.empty() && part[0] == '/') parts.push_back(part);
  return parts;
}

std::vector<std::string> DataDirs() {
  // The user's folder comes first. The searches stop at the first folder that answers, so this
  // order is the precedence.
  std::vector<std::string> dirs{EnvOr("XDG_DATA_HOME", Home() + "/.local/share")};
  for (const std::string& dir : SplitColons(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
    dirs.push_back(dir);
  return dirs;
}

std::vector<std::string> ConfigDirs() {
  std::vector<std::string> dirs{EnvOr("XDG_CONFIG_HOME", Home() + "/.config")};
  for (const std::string& dir : SplitColons(EnvOr("XDG_CONFIG_DIRS", "/etc/xdg"))) dirs.push_back(dir);
  return dirs;
}

// The lines of a readable file of bounded size; none otherwise.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return lines;
  // The stream was opened at its end, so the position is the file's size; reading needs the seek
  // back to the start.
  if (in.tellg() > kMaxFileSize) return lines;
  in.seekg(0);
  std::string line;
  while (std::getline(in, line)) {
    // Files with CRLF line ends would otherwise fail the exact comparison of group headers.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The value of the key in the group of a key file; empty when absent.
std::string KeyFileValue(const std::vector<std::string>& lines, std::string_view group, std::string_view key) {
  bool inGroup = false;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '[') {
      // Any other header ends the group, so an "Exec" under another group of the same entry is not
      // taken.
      inGroup = line == "[" + std::string(group) + "]";
      continue;
    }
    if (!inGroup) continue;
    // Only the first equals sign separates: "Exec=app --x=%f" has the value "app --x=%f". The
    // first matching key in the group wins.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (Trim(std::string_view(line).substr(0, eq)) == key) return Trim(std::string_view(line).substr(eq + 1));
  }
  return std::string();
}

std::string DesktopFilePath(std::string_view desktopId) {
  // An id with a slash is refused, so the path built below names a file directly in an
  // "applications" folder.
  if (desktopId.empty() || desktopId.find('/') != std::string_view::npos) return std::string();
  for (const std::string& dir : DataDirs()) {
    const std::string path = dir + "/applications/" + std::string(desktopId);
    std::ifstream probe(path);
    if (probe) return path;
  }
  return std::string();
}

}  // namespace

std::string MimeTypeOfExtension(std::string_view extension) {
  if (extension.empty()) return std::string();
  std::string ext = AnsiLowerCase(extension);
  if (ext[0] != '.') ext = "." + ext;
  const std::string glob = "*" + ext;
  std::string best;
  int bestWeight = -1;
  for (const std::string& dir : DataDirs()) {
    for (const std::string& line : ReadLines(dir + "/mime/globs2")) {
      if (line.empty() || line[0] == '#') continue;
      const size_t first = line.find(':');
      // A missing first colon also leaves the second one missing, so a single test covers both.
      const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
      if (second == std::string::npos) continue;
      const size_t third = line.find(':', second + 1);
      // In "50:application/pdf:*.pdf" the colons are at 2 and 18, giving weight 50, the type
      // between them and the pattern "*.pdf". A third colon, if present, ends the pattern.
      const std::string pattern = AnsiLowerCase(line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1));
      if (pattern != glob) continue;
      int weight = 0;
      if (!TryStrToInt(line.substr(0, first), weight)) continue;
      // At equal weight the earlier line stays. Starting from -1 lets a line of weight 0 count.
      if (weight > bestWeight) {
        bestWeight = weight;
        best = line.substr(first + 1, second - first - 1);
      }
    }
    // The folder of higher precedence decides when it knows the extension.
    if (!best.empty()) break;
  }
  return best;
}

std::string DefaultDesktopEntry(std::string_view mimeType) {
  if (mimeType.empty()) return std::string();
  std::vector<std::string> files;
  // All configuration folders are asked before any data folder.
  for (const std::string& dir : ConfigDirs()) files.push_back(dir + "/mimeapps.list");
  for (const std::string& dir : DataDirs()) files.push_back(dir + "/applications/mimeapps.list");
  for (const std::string& file : files) {
    const std::string value = KeyFileValue(ReadLines(file), "Default Applications", mimeType);
    std::stringstream in(value);
    std::string id;
    while (std::getline(in, id, ';')) {
      id = Trim(id);
      // An id whose entry file cannot be opened is passed over. If none in this list is usable,
      // the search goes on with the next file.
      if (!id.empty() && !DesktopFilePath(id).empty()) return id;
    }
  }
  return std::string();
}

std::string DesktopEntryExec(std::string_view desktopId) {
  const std::string path = DesktopFilePath(desktopId);
  if (path.empty()) return std::string();
  // Desktop entries are UTF-8; the system's texts are in its code page.
  return Utf8ToCp1251(KeyFileValue(ReadLines(path), "Desktop Entry", "Exec"));
}

std::string AssociatedExecLine(std::string_view extension) {
  const std::string ext = AnsiLowerCase(extension);
  std::vector<std::string> types;
  // For web pages the handler of http is tried first, and text/html only if that yields no
  // command.
  if (ext == ".htm" || ext == ".html") types = {"x-scheme-handler/http", "text/html"};
  else types = {MimeTypeOfExtension(ext)};
  for (const std::string& type : types) {
    const std::string exec = DesktopEntryExec(DefaultDesktopEntry(type));
    if (!exec.empty()) return exec;
  }
  return std::string();
}

std::vector<std::string> SplitExecLine(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Before any other character, and outside quotes, a backslash is kept as it is. The text "a
      // \"b\"" %f gives the two arguments a "b" and %f.
      if (c == '\\' && i + 1 < line.size() && std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
        current += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
    } else if (c == '"') {
      quoted = true;
      // Set at the opening quote already, so that "" yields an empty argument. Quotes may also
      // open inside a word: a"b c"d is the one argument ab cd.
      inArg = true;
    } else {
      current += c;
      inArg = true;
    }
  }
  // The last argument has no blank after it; text after an unclosed quote also ends up here.
  if (inArg) args.push_back(current);
  return args;
}

}  // namespace zn
