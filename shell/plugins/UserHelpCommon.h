// Help files: resolving a help reference, and opening the file in the program the desktop
// associates with its type, optionally at an anchor.
//
// A reference is a path (relative paths are taken from the start folder) or "#N", the
// file of the setting common\helpfileN. The target handed to the program is the absolute
// path, with "#anchor" when there is an anchor, and in browser mode a file URL
// ("file://" followed by the absolute path).
//
// The program is started with an argument vector, never through a shell: its "Exec" line
// is split into arguments and the target takes the place of the first placeholder ("%1"
// to "%9", or "%f", "%F", "%u", "%U" of a desktop entry) as one argument, or is appended;
// the other field codes of desktop entries go. A target with control characters is
// refused.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

// The program and its arguments (the target among them); an empty program starts nothing.
struct THelpCommand {
  std::string Program;
  std::vector<std::string> Args;
  bool Empty() const { return Program.empty(); }
};

// "#N": the setting common\helpfileN (empty when missing); any other name as it is.
std::string ResolveHelpFile(std::string_view name);
// The associated command line of the extension (lower-cased); empty when none.
std::string GetAssociatedCommand(std::string_view extension);
std::string MakeHelpTarget(std::string_view file, std::string_view anchor, bool browserMode);
// The associated program of the absolute file's type with the target in place.
THelpCommand BuildHelpCommand(std::string_view file, std::string_view anchor, bool browserMode);
// Nothing for an empty name; "Файл \"<name>\" не найден" when the file is missing;
// otherwise the built command is started and not waited for.
void OpenHelpFile(std::string_view file, std::string_view anchor, bool browserMode);
void ShowHelp(std::string_view name, std::string_view anchor, bool browserMode);
// The command that ShowHelp would start, as text (arguments with blanks quoted); empty
// when the name resolves to nothing or no program is associated.
std::string HelpCommandText(std::string_view name, std::string_view anchor, bool browserMode);

// Seams: the association lookup (by extension) and the start of the program. Empty
// functions restore the desktop's lookup and the real start.
using THelpAssociation = std::function<std::string(std::string_view extension)>;
using THelpStarter = std::function<void(const std::string& program, const std::vector<std::string>& args)>;
void SetHelpAssociation(THelpAssociation association);
void SetHelpStarter(THelpStarter starter);

}  // namespace zn
