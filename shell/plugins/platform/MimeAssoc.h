// The program the desktop associates with a file type, read the way the desktop's own
// tools read it (the XDG shared MIME database and mimeapps.list files): the file type of
// an extension from the "mime/globs2" files, the default application of that type from
// the "[Default Applications]" sections, and the "Exec" line of its desktop entry.
//
// Folders, in order of precedence: $XDG_CONFIG_HOME (~/.config), $XDG_CONFIG_DIRS
// (/etc/xdg) for mimeapps.list; $XDG_DATA_HOME (~/.local/share), $XDG_DATA_DIRS
// (/usr/local/share:/usr/share) for "mime/" and "applications/". Files larger than 4 MB
// are not read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zn {

// The MIME type of a file extension (".pdf", any case); empty when none is known.
std::string MimeTypeOfExtension(std::string_view extension);
// The desktop entry id of the type's default application (the first listed that exists);
// empty when none.
std::string DefaultDesktopEntry(std::string_view mimeType);
// The "Exec" line of the [Desktop Entry] group of the entry; empty when none.
std::string DesktopEntryExec(std::string_view desktopId);
// The "Exec" line of the default program of the extension; ".htm" and ".html" take the
// default web browser (the handler of http, else of text/html). Empty when none.
std::string AssociatedExecLine(std::string_view extension);

// Splits an "Exec" value into arguments: blanks separate, double quotes group, and inside
// quotes a backslash makes the next of '"', '`', '$' and '\' literal.
std::vector<std::string> SplitExecLine(std::string_view line);

}  // namespace zn
