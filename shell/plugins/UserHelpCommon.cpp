/*
 * Turns a help reference into a running program. ShowHelp resolves the name, OpenHelpFile checks
 * the file and has BuildHelpCommand merge the associated command line with the target, and the
 * result goes to the set starter or to a real, detached process. HelpCommandText follows the same
 * route up to the built command and returns it as text. The replaceable lookup and starter are
 * process-wide state.
 */
#include "shell/plugins/UserHelpCommon.h"

#include <utility>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/SysUtils.h"
#include "shell/plugins/platform/MimeAssoc.h"

namespace zn {

namespace {

// Created on first use, so a setter may run before this file's other statics would exist.
THelpAssociation& Association() {
  static THelpAssociation association;
  return association;
}

THelpStarter& Starter() {
  static THelpStarter starter;
  return starter;
}

// The absolute path of a help file as the system names it (start folder, drive map).
std::string AbsoluteHelpPath(std::string_view file) { return ExpandStartPath(file); }

bool IsPlaceholder(std::string_view code) {
  return code.size() == 2 && code[0] == '%' &&
         ((code[1] >= '1' && code[1] <= '9') || std::string_view("fFuU").find(code[1]) != std::string_view::npos);
}

// The argument with its field codes done: the first placeholder (when placed is false)
// becomes the target, "%%" a percent sign, any other code goes.
std::string ExpandArgument(std::string_view arg, const std::string& target, bool& placed) {
  // With target "/h/a.pdf", "--file=%f" becomes "--file=/h/a.pdf". Once the target is placed, a
  // further placeholder is dropped like any unknown code.
  std::string out;
  for (size_t i = 0; i < arg.size(); ++i) {
    // A percent sign at the very end has no code letter after it and is copied as it is.
    if (arg[i] != '%' || i + 1 >= arg.size()) {
      out += arg[i];
      continue;
    }
    const std::string_view code = arg.substr(i, 2);
    ++i;
    if (code == "%%") {
      out += '%';
    } else if (IsPlaceholder(code) && !placed) {
      out += target;
      placed = true;
    }
  }
  return out;
}

std::string QuotedIfNeeded(const std::string& text) {
  // Empty text is quoted too, so that an empty argument stays visible. Backslashes are doubled
  // only when quotes are added.
  if (!text.empty() && text.find_first_of(" \t\"") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void SetHelpAssociation(THelpAssociation association) { Association() = std::move(association); }
void SetHelpStarter(THelpStarter starter) { Starter() = std::move(starter); }

std::string ResolveHelpFile(std::string_view name) {
  // The whole name must match: "#12" reads "helpfile12", while "#12a" comes back unchanged as a
  // path.
  TRegExpr number("^#(\\d+)$");
  if (!number.Exec(name)) return std::string(name);
  const TACValue& setting = AppConfigValue("common", "helpfile" + number.Match(1));
  return setting.IsMissing() ? std::string() : setting.Value;
}

std::string GetAssociatedCommand(std::string_view extension) {
  const std::string ext = AnsiLowerCase(extension);
  // An empty function tests false, which leads on to the desktop's lookup.
  if (const THelpAssociation& association = Association()) return association(ext);
  return AssociatedExecLine(ext);
}

std::string MakeHelpTarget(std::string_view file, std::string_view anchor, bool browserMode) {
  std::string target = ToOsPath(AbsoluteHelpPath(file));
  if (!anchor.empty()) target += "#" + std::string(anchor);
  if (browserMode) target = "file://" + target;
  return target;
}

THelpCommand BuildHelpCommand(std::string_view file, std::string_view anchor, bool browserMode) {
  THelpCommand command;
  const std::string line = GetAssociatedCommand(ExtractFileExt(AbsoluteHelpPath(file)));
  std::vector<std::string> parts = SplitExecLine(line);
  // Without an associated program the command stays empty; callers test this with Empty().
  if (parts.empty()) return command;
  const std::string target = MakeHelpTarget(file, anchor, browserMode);
  // The unsigned type matters: as signed values, Cyrillic bytes from 0x80 up would be negative and
  // count as control characters.
  for (unsigned char c : target)
    if (c < 0x20 || c == 0x7F) RaiseError("Недопустимый символ в пути файла помощи"_cp);
  bool placed = false;
  command.Program = ExpandArgument(parts[0], target, placed);
  // The flag starts anew, so only a placeholder among the arguments decides whether the target is
  // appended below.
  placed = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string arg = ExpandArgument(parts[i], target, placed);
    // A lone field code that expands to nothing is no argument.
    if (arg.empty() && parts[i].size() == 2 && parts[i][0] == '%') continue;
    command.Args.push_back(arg);
  }
  // "viewer -x" thus gets the target as its last argument, while "viewer %f" does not get it
  // twice.
  if (!placed) command.Args.push_back(target);
  return command;
}

void OpenHelpFile(std::string_view file, std::string_view anchor, bool browserMode) {
  if (file.empty()) return;
  // Checked before the command is built, so a missing file is reported even when no program is
  // associated with its type.
  if (!FileExists(AbsoluteHelpPath(file))) RaiseErrorFmt("Файл \"%s\" не найден"_cp, {std::string(file)});
  const THelpCommand command = BuildHelpCommand(file, anchor, browserMode);
  if (command.Empty()) return;
  if (const THelpStarter& starter = Starter()) {
    starter(command.Program, command.Args);
    return;
  }
  DetachProgram(SpawnProgram(command.Program, command.Args));
}

void ShowHelp(std::string_view name, std::string_view anchor, bool browserMode) {
  const std::string file = ResolveHelpFile(name);
  if (!file.empty()) OpenHelpFile(file, anchor, browserMode);
}

std::string HelpCommandText(std::string_view name, std::string_view anchor, bool browserMode) {
  const std::string file = ResolveHelpFile(name);
  if (file.empty()) return std::string();
  THelpCommand command;
  // A failure while building gives empty text here, whereas ShowHelp passes it on to its caller.
  // The file's existence is not checked on this route.
  try {
    command = BuildHelpCommand(file, anchor, browserMode);
  } catch (const std::exception&) {
    return std::string();
  }
  if (command.Empty()) return std::string();
  std::string text = QuotedIfNeeded(command.Program);
  for (const std::string& arg : command.Args) text += " " + QuotedIfNeeded(arg);
  return text;
}

}  // namespace zn
