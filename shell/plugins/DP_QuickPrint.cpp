/*
 * Hands a file either to a program configured for its extension or to the desktop's association.
 * PrintFileWith loads the settings, fills a TQuickPrintStart record and passes it to the
 * replaceable starter, which does the launching. The settings live in a value-block tree and are
 * edited by the dialog as plain text, three lines per entry. The plug-in holds the current flag
 * and a stack of earlier ones, and the free functions find that plug-in before they act.
 */
#include "shell/plugins/DP_QuickPrint.h"

#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "session/client/ClientApplication.h"
#include "shell/plugins/ServicePlugins.h"

namespace zn {

namespace {

// The extensions opened by their association when no entry is used.
constexpr std::string_view kOpenedTypes[] = {".DOC", ".HTML", ".XLS", ".TXT", ".ZRP"};

// Accepts both LF and CR LF. A line end at the very end adds no further line, while blank lines in
// between are kept, because position decides a line's meaning: "a\r\n\r\nb\r\n" gives "a", "" and
// "b".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

void StartForReal(const TQuickPrintStart& start) {
  int pid = 0;
  if (start.ByAssociation) {
    pid = OpenDocument(start.File, start.Folder);
  } else {
    std::string program = start.Program;
    // A name without a separator is looked up on the path; one with a separator is used as it
    // stands. The error names start.Program because the local copy is empty by then.
    if (program.find_first_of("\\/") == std::string::npos) {
      program = FindProgramOnPath(start.Program);
      if (program.empty()) RaiseOSError(ENOENT, start.Program);
    }
    // The program itself comes first in the vector, as argv[0] by convention; the configured
    // arguments follow.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), start.Args.begin(), start.Args.end());
    TSpawnOptions options;
    options.Folder = start.Folder;
    pid = SpawnProgramArgv(program, argv, options);
  }
  DetachProgram(pid);
}

// A static inside the function is initialised on first use, so the starter is ready even for a
// caller that runs during static initialisation.
TQuickPrintStarter& Starter() {
  static TQuickPrintStarter starter = StartForReal;
  return starter;
}

TDPQuickPrint* FindQuickPrint(TCustomApplication* application) {
  if (application == nullptr) application = ClientApplication;
  if (application == nullptr) return nullptr;
  return dynamic_cast<TDPQuickPrint*>(application->FindPlugin(TDPQuickPrint::StaticClass()));
}

}  // namespace

// --- TDPQuickPrintSettings --------------------------------------------------------------

TDPQuickPrintSettings::TDPQuickPrintSettings() : maker_(TObjMaker::CreateNew()) {}

int32_t TDPQuickPrintSettings::Count() const { return maker_->ChildCount(0); }

// Entries count from 1, so the new one goes to the place after the last. Duplicate extensions are
// not refused, but Find returns the first, which hides later ones.
void TDPQuickPrintSettings::Add(std::string_view extension, std::string_view program, std::string_view format) {
  const int32_t index = Count() + 1;
  TMakerLevel level(*maker_, index);
  maker_->WriteStr(1, extension);
  maker_->WriteStr(2, program);
  maker_->WriteStr(3, format);
}

int32_t TDPQuickPrintSettings::Find(std::string_view extension) const {
  for (int32_t i = 1; i <= Count(); ++i)
    if (AnsiSameText(Extension(i), extension)) return i;
  return 0;
}

std::string TDPQuickPrintSettings::Extension(int32_t index) const {
  TMakerLevel level(*maker_, index);
  return maker_->ReadStr(1);
}

std::string TDPQuickPrintSettings::Program(int32_t index) const {
  TMakerLevel level(*maker_, index);
  return maker_->ReadStr(2);
}

std::string TDPQuickPrintSettings::Format(int32_t index) const {
  TMakerLevel level(*maker_, index);
  return maker_->ReadStr(3);
}

void TDPQuickPrintSettings::SetText(std::string_view text) {
  maker_ = TObjMaker::CreateNew();
  const std::vector<std::string> lines = SplitLines(text);
  // With four lines the second entry gets only its extension; its program and format are empty.
  // PrintFileWith treats such an entry as having no program and falls back to the association.
  for (size_t i = 0; i < lines.size(); i += 3) {
    const std::string empty;
    Add(lines[i], i + 1 < lines.size() ? lines[i + 1] : empty, i + 2 < lines.size() ? lines[i + 2] : empty);
  }
}

std::string TDPQuickPrintSettings::GetText() const {
  std::string text;
  for (int32_t i = 1; i <= Count(); ++i) {
    for (const std::string& line : {Extension(i), Program(i), Format(i)}) {
      if (!text.empty()) text += "\r\n";
      text += line;
    }
  }
  return text;
}

void TDPQuickPrintSettings::LoadFromFile(std::string_view fileName) {
  // Loads into a new tree and swaps it in only at the end, so a load that raises leaves the
  // present entries untouched.
  auto maker = TObjMaker::CreateNew();
  if (FileExists(fileName)) maker->LoadFromFile(fileName);
  maker_ = std::move(maker);
}

void TDPQuickPrintSettings::SaveToFile(std::string_view fileName) const {
  // A bare file name has no folder part, and then there is nothing to create.
  const std::string folder = ExtractFilePath(fileName);
  if (!folder.empty() && !ForceDirectories(folder)) RaiseOSError(errno, folder);
  maker_->SaveToFile(fileName);
}

// --- Starting ---------------------------------------------------------------------------

std::vector<std::string> QuickPrintArguments(std::string_view format, std::string_view fileName) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  // Tells an argument that is empty from no argument at all: a quoted pair "" sets it and yields
  // an empty argument, whereas a run of blanks yields none. An unclosed quote simply lasts to the
  // end of the format.
  bool started = false;
  for (char c : format) {
    if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (started) args.push_back(std::exchange(current, std::string()));
      started = false;
    } else {
      current += c;
      started = true;
    }
  }
  if (started) args.push_back(std::move(current));
  // Replacing after the split keeps a name with blanks in one argument: /p "%s" with C:\My
  // Docs\a.doc gives /p and C:\My Docs\a.doc. The inserted name is not scanned again, so a "%s"
  // inside it stays as it is.
  for (std::string& arg : args) {
    std::string replaced;
    for (size_t i = 0; i < arg.size(); ++i) {
      if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == 's') {
        replaced += fileName;
        ++i;
      } else {
        replaced += arg[i];
      }
    }
    arg = std::move(replaced);
  }
  return args;
}

void SetQuickPrintStarter(TQuickPrintStarter starter) {
  Starter() = starter ? std::move(starter) : TQuickPrintStarter(StartForReal);
}

std::string QuickPrintSettingsPath() { return ConcatPath(GetStartDir(), kQuickPrintSettingsFile); }

// --- TDPQuickPrintDialog ----------------------------------------------------------------

TDPQuickPrintDialog::TDPQuickPrintDialog(TComponent* owner) : TZnCustomDialog(owner), FileName(QuickPrintSettingsPath()) {
  GetCaption()->SetText("Настройки быстрой печати"_cp);
  GetIcon()->SetImageName("printer");
  SetBounds(Left(), Top(), 480, 360);
  SetButtons(dbOk | dbCancel);
  CancelAction().SetCaption("Закрыть"_cp);
  save_ = TZnAction::CreateWithDefaults(this, "Сохранить"_cp, "res>apply", 0, [this](TObject*) { SaveSettings(); });
  save_->SetHint("Сохранить"_cp);
  TBuilderTarget target(ContentLayout());
  TZnToolBar* bar = AddToolBar(0, 0, -1);
  bar->AddActionButton(save_);
  text_ = AddMemo(true, "", ckTop);
}

void TDPQuickPrintDialog::LoadSettings() {
  TDPQuickPrintSettings settings;
  settings.LoadFromFile(FileName);
  text_->SetTextNoEvent(settings.GetText());
}

// Goes through the parsed form, so a short last group is completed in the file; the memo keeps the
// text as typed.
void TDPQuickPrintDialog::SaveSettings() {
  TDPQuickPrintSettings settings;
  settings.SetText(text_->Text().Text());
  settings.SaveToFile(FileName);
}

// --- TDPQuickPrint ----------------------------------------------------------------------

TDPQuickPrint::TDPQuickPrint()
    : Caption("Быстрая печать"_cp), Description("Настройка быстрой печати"_cp), Category("Системные"_cp) {
  action_ = TZnAction::CreateInCategory(this, Category, "Быстрая печать"_cp, "Настройка быстрой печати"_cp, ImageName,
                                        [this](TObject*) { ShowSettings(); });
}

// Saves the flag in force, not the new one. Starting from off, Push(true) then Push(false) leaves
// off and on stacked; the first Pop brings back on, the second off.
void TDPQuickPrint::Push(bool flag) {
  stack_.push_back(flag_);
  flag_ = flag;
}

void TDPQuickPrint::Pop() {
  if (stack_.empty()) return;
  flag_ = stack_.back();
  stack_.pop_back();
}

bool TDPQuickPrint::PrintFile(std::string_view fileName) { return PrintFileWith(flag_, fileName); }

bool TDPQuickPrint::PrintFileWith(bool quickPrint, std::string_view fileName) {
  const std::string ext = ExtractFileExt(fileName);
  TDPQuickPrintSettings settings;
  // Read again for each file, so settings saved in the dialog apply to the next print without a
  // restart.
  settings.LoadFromFile(QuickPrintSettingsPath());
  TQuickPrintStart start;
  start.File = std::string(fileName);
  start.Folder = ExcludeTrailingPathDelimiter(ExtractFilePath(fileName));
  if (quickPrint) {
    if (const int32_t entry = settings.Find(ext); entry > 0) {
      start.Program = settings.Program(entry);
      start.Args = QuickPrintArguments(settings.Format(entry), fileName);
    }
  }
  // Reached with the flag off, without an entry for the extension, or with an entry whose program
  // is empty. The extension must then equal a listed type exactly, apart from case: report.doc is
  // opened, report.docx gives false and nothing is started.
  if (start.Program.empty()) {
    const std::string upper = AnsiUpperCase(ext);
    bool opened = false;
    for (std::string_view type : kOpenedTypes) opened = opened || upper == type;
    if (!opened) return false;
    start.ByAssociation = true;
    // An entry with an empty program may still have filled the arguments from its format.
    start.Args.clear();
  }
  // A failing start raises, so true is returned only after the starter came back normally.
  Starter()(start);
  return true;
}

void TDPQuickPrint::ShowSettings() {
  auto dialog = std::make_unique<TDPQuickPrintDialog>();
  // The cast gives null when there is no application or it hosts no sessions; the dialog is then
  // attached to the main form instead.
  auto* host = dynamic_cast<TClientSessionHost*>(Application());
  if (TZnCustomPanel* mainPanel = host != nullptr ? host->GetMainPanel() : nullptr) {
    dialog->SetParent(mainPanel);
  } else {
    AttachToMainForm(*dialog);
  }
  // The memo must be filled first, since ShowModal returns only when the dialog is closed.
  dialog->LoadSettings();
  dialog->ShowModal();
}

// --- The operations ---------------------------------------------------------------------

bool QuickPrintFile(std::string_view fileName, TCustomApplication* application) {
  if (TDPQuickPrint* plugin = FindQuickPrint(application)) return plugin->PrintFile(fileName);
  return TDPQuickPrint::PrintFileWith(false, fileName);
}

// Does nothing without a plug-in. A push and its pop must name the same application, or they reach
// different stacks.
void QuickPrintPush(bool flag, TCustomApplication* application) {
  if (TDPQuickPrint* plugin = FindQuickPrint(application)) plugin->Push(flag);
}

void QuickPrintPop(TCustomApplication* application) {
  if (TDPQuickPrint* plugin = FindQuickPrint(application)) plugin->Pop();
}

void RegisterQuickPrintPlugin() { RegisterPluginClassOnce(TDPQuickPrint::StaticClass()); }

}  // namespace zn
