// The request side of the HTTP query gateway that needs nothing but the foundation: the
// check of a request path before a static file is looked up, and the percent-decoding of
// a path into the query text.
//
// A static file is served only when its path is plainly a file name below the folder:
// no ".." step, no backslash, no control character, and, once resolved with the links
// followed, a regular file inside the folder. Anything else is taken as a query, so that
// "GET /../zn.znr" never reads outside "htdocs/".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zn {

// The folder of static files, relative to the current folder.
inline constexpr std::string_view kWebDocsFolder = "htdocs";
// Request line and header block together, and the longest static file sent.
inline constexpr std::size_t kMaxWebRequestBytes = 8 * 1024;
inline constexpr std::size_t kMaxWebFileBytes = 64 * 1024 * 1024;

// The path as the file lookup takes it: "/" names "index.html".
std::string WebFilePath(std::string_view requestPath);
// The lexical part of the check: no ".." step, no backslash, no byte below 32 nor 127,
// not empty.
bool IsPlainWebFilePath(std::string_view filePath);
// The whole check: true, with the resolved file name, when the path names a regular file
// inside the folder (relative to the current folder) of at most kMaxWebFileBytes.
bool FindWebFile(std::string_view requestPath, std::string& fileName);

// Percent-decoding of a request path: the path's CP1251 text read as UTF-8, every "%"
// with the two characters after it one byte ("+" stays), the bytes read as UTF-8 and
// given back in CP1251. Fewer than two characters after a "%" raise EConvertError "er1",
// two that are not hexadecimal "er2".
std::string UrlDecode(std::string_view path);

}  // namespace zn
