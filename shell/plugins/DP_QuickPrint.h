// Quick print: how a produced file (a report, an export, a text) is handed on. Normally
// the desktop opens it with the program associated with its type; in quick-print mode a
// program configured for the file's extension is started, typically one that prints it
// at once.
//
// Settings: "QuickPrintSettings.zno" in the start folder, a value-block file whose root
// children are the entries, each with three STR children: the extension with its dot
// (compared case-blind), the program, the parameter format ("%s" standing for the full
// file name). In the dialog they are three lines per entry.
//
// Starting the program: the parameter format is split into arguments first (at blanks
// outside double quotes, the quotes dropped), then every "%s" in an argument is replaced
// by the file name as plain text; the program gets that argument vector, never a shell
// and never a printf format, so no file name can add a command or an argument. A file
// opened by its association goes to the desktop's opener, which never runs it as a
// program.
//
// The quick-print flag is per plug-in, that is per client application; callers bracket
// their work with QuickPrintPush and QuickPrintPop.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "foundation/ObjectMaker.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TZnAction;
class TZnMemo;

inline constexpr std::string_view kQuickPrintSettingsFile = "QuickPrintSettings.zno";

// The settings: one entry per extension.
class TDPQuickPrintSettings {
 public:
  TDPQuickPrintSettings();

  int32_t Count() const;
  void Add(std::string_view extension, std::string_view program, std::string_view format);
  // The 1-based index of the first entry for the extension (case-blind); 0 when none.
  int32_t Find(std::string_view extension) const;
  std::string Extension(int32_t index) const;
  std::string Program(int32_t index) const;
  std::string Format(int32_t index) const;

  // Replaces the entries by those of the text form: three lines per entry, a last group
  // of fewer lines filled with empty values; an empty text gives none.
  void SetText(std::string_view text);
  // Three lines per entry, joined by CR LF.
  std::string GetText() const;

  // A missing file gives no entries; a damaged file or one over the value-block limit
  // raises.
  void LoadFromFile(std::string_view fileName);
  // Makes missing folders first.
  void SaveToFile(std::string_view fileName) const;

 private:
  std::unique_ptr<TObjMaker> maker_;
};

// What is started for a file.
struct TQuickPrintStart {
  // The file itself, by its association; else the program with the arguments.
  bool ByAssociation = false;
  std::string File;
  std::string Program;
  std::vector<std::string> Args;
  // The file's folder.
  std::string Folder;
};

// The arguments of a parameter format for a file (see the head of the file).
std::vector<std::string> QuickPrintArguments(std::string_view format, std::string_view fileName);

// Starts what the record names; a failure raises. Tests replace it by a recorder (empty
// restores the real one).
using TQuickPrintStarter = std::function<void(const TQuickPrintStart& start)>;
void SetQuickPrintStarter(TQuickPrintStarter starter);

class TDPQuickPrintDialog : public TZnCustomDialog {
  ZN_CLASS(TDPQuickPrintDialog, TZnCustomDialog)

 public:
  explicit TDPQuickPrintDialog(TComponent* owner = nullptr);

  TZnMemo& SettingsText() const { return *text_; }
  TZnAction& SaveAction() const { return *save_; }
  // The settings file; the start folder's by default.
  std::string FileName;

  // The text form of the file (empty when there is none).
  void LoadSettings();
  // Parses the text and writes the file; the dialog stays open.
  void SaveSettings();

 private:
  TZnMemo* text_ = nullptr;  // children
  TZnAction* save_ = nullptr;
};

class TDPQuickPrint : public TCoreClientPlugin {
  ZN_CLASS(TDPQuickPrint, TCoreClientPlugin)

 public:
  TDPQuickPrint();

  const std::string Caption;
  const std::string Description;
  const std::string ImageName = "printer";
  const std::string Category;

  TZnAction& SettingsAction() const { return *action_; }
  bool QuickPrint() const { return flag_; }
  int32_t StackDepth() const { return static_cast<int32_t>(stack_.size()); }
  void Push(bool flag);
  // The flag from the top of the stack; an empty stack leaves it as it is.
  void Pop();
  // True when a program was started for the file (see the head of the file).
  bool PrintFile(std::string_view fileName);
  // The same with the flag given.
  static bool PrintFileWith(bool quickPrint, std::string_view fileName);
  // The settings dialog, modal.
  void ShowSettings();

 private:
  TZnAction* action_ = nullptr;  // a component of the plug-in
  bool flag_ = false;
  std::vector<bool> stack_;
};

// The settings file of the start folder.
std::string QuickPrintSettingsPath();

// The operations of the client application's plug-in (the application given, else the
// process's client application). Without a plug-in the flag counts as off and the stack
// as empty.
bool QuickPrintFile(std::string_view fileName, TCustomApplication* application = nullptr);
void QuickPrintPush(bool flag, TCustomApplication* application = nullptr);
void QuickPrintPop(TCustomApplication* application = nullptr);

void RegisterQuickPrintPlugin();

}  // namespace zn
