/*
 * Decides whether a request path names a static file and, separately, decodes a path into query
 * text. FindWebFile first tests the text of the path, then resolves folder and file on disk and
 * compares the results, so links are judged by where they lead. It works on the path as received,
 * without percent-decoding; UrlDecode is for paths that turned out to be no file.
 */
#include "session/web/WebRequest.h"

#include <filesystem>
#include <system_error>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The step between two slashes (or the ends) is "..".
bool HasParentStep(std::string_view path) {
  std::size_t start = 0;
  // The bound is inclusive so that the step after a last "/" is examined too. "/a/.." gives "",
  // "a" and "..", while a name such as "a..b" is one step and passes.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The resolved path lies inside the resolved folder.
bool IsInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // the trailing empty step of "a/b/"
    // Comparing whole steps keeps "/x/htdocs2/a" from passing as a file of "/x/htdocs".
    if (f == file.end() || *f != *d) return false;
  }
  return f != file.end();
}

}  // namespace

std::string WebFilePath(std::string_view requestPath) {
  if (requestPath == "/") return "index.html";
  return std::string(requestPath);
}

bool IsPlainWebFilePath(std::string_view filePath) {
  if (filePath.empty()) return false;
  for (const char c : filePath) {
    // Where char is signed, CP1251 letters are negative and would count as below 32 without the
    // cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || c == '\\') return false;
  }
  return !HasParentStep(filePath);
}

bool FindWebFile(std::string_view requestPath, std::string& fileName) {
  const std::string path = WebFilePath(requestPath);
  if (!IsPlainWebFilePath(path)) return false;
  // With an error code, a missing folder or file gives false instead of an exception.
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::canonical(std::filesystem::path(std::string(kWebDocsFolder)), error);
  if (error) return false;
  // The folder and the path joined as the lookup has always joined them ("htdocs/" and
  // the path with its leading "/"), then resolved with every link followed.
  const std::filesystem::path file = std::filesystem::canonical(
      std::filesystem::path(std::string(kWebDocsFolder) + "/" + path), error);
  if (error || !IsInside(file, folder)) return false;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (error || !std::filesystem::is_regular_file(status)) return false;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > kMaxWebFileBytes) return false;
  fileName = file.string();
  return true;
}

std::string UrlDecode(std::string_view path) {
  const std::string utf8 = Cp1251ToUtf8(path);
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '%') {
      bytes += utf8[i];
      continue;
    }
    // The "%" and two more characters must remain: "%4" at the end raises.
    if (utf8.size() - i < 3) throw EConvertError("er1");
    const int high = HexDigit(utf8[i + 1]);
    const int low = HexDigit(utf8[i + 2]);
    if (high < 0 || low < 0) throw EConvertError("er2");
    bytes += static_cast<char>(high * 16 + low);
    // Decoded bytes are not scanned again, so "%2541" gives "%41".
    i += 2;
  }
  return Utf8ToCp1251(bytes);
}

}  // namespace zn
