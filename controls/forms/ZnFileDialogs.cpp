/*
 * Puts up file, folder and colour dialogs behind a replaceable service. The free functions ask
 * DialogService(), which is either the standard service, building a modal dialog per call, or an
 * installed one such as TZnScriptedDialogs, which answers from queues. Results reach the caller's
 * variables only on acceptance, so a cancel leaves them as they were. In the file and folder
 * dialogs an item's TagObject is an index into a parallel vector (entries_ or paths_), so items
 * and vector must be changed together. Paths pass through NormalizeDialogPath before use, and
 * colours are 24-bit values with red in the low byte.
 */
#include "controls/forms/ZnFileDialogs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "controls/core/ZnControls.h"
#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Application.h"
#include "controls/platform/Canvas.h"
#include "controls/widgets/ZnComboBox.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr TTextStyle kLabelStyle = tsHorizAlignLeft | tsVertAlignCenter;
// White. It fills custom colour slots for which no valid text is given.
constexpr uint32_t kDefaultCustomColor = 0xFFFFFF;

// The dialog over the main form with its handles made, as the message routines show theirs.
template <typename T>
void PrepareDialog(T& dialog, std::string_view title) {
  AttachToMainForm(dialog);
  dialog.GetCaption()->SetText(title);
}

// Strips spaces and tabs only; other white space stays. A blank string gives an empty one, since b
// stops at e and the second loop then has nothing to do.
std::string Trimmed(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// The parent folder of a normalised path; the root stays.
std::string ParentFolder(const std::string& folder) {
  const std::size_t pos = folder.rfind('/');
  // "/a/b" gives "/a"; for "/a" the last slash is at 0, and cutting there would leave an empty
  // string, so the root is returned instead.
  if (pos == std::string::npos || pos == 0) return "/";
  return folder.substr(0, pos);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // No second slash after the root: "/" and "a" give "/a", "/a" and "b" give "/a/b".
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// True for a leading path delimiter or a drive letter with a colon, as in "C:\x.txt". The cast
// matters because CP1251 letters above 127 may be negative as char, which isalpha does not accept.
bool IsAbsoluteName(std::string_view name) {
  if (name.empty()) return false;
  if (IsPathDelimiter(name[0])) return true;
  return name.size() >= 2 && name[1] == ':' &&
         std::isalpha(static_cast<unsigned char>(name[0])) != 0;
}

// A listed entry whose CP1251 name names it again; others have no system path.
bool NameableEntry(const std::string& folder, const TDirEntry& entry) {
  // Names with a leading dot are left out, which covers "." and ".." as well as hidden entries.
  if (entry.Name.empty() || entry.Name[0] == '.') return false;
  const std::string path = JoinPath(folder, entry.Name);
  return entry.IsDir ? DirectoryExists(path) : FileExists(path);
}

// The extension of the default-extension option without "*" and the dot.
std::string BareExtension(std::string_view ext) {
  // "*.txt" and ".txt" both give "txt". "*.*" gives an empty string, which AcceptNames takes as no
  // default extension.
  std::size_t b = 0;
  while (b < ext.size() && (ext[b] == '*' || ext[b] == '.')) ++b;
  return std::string(ext.substr(b));
}

std::string CurrentFolder() {
  std::string folder;
  // The root is the fallback, so callers get an absolute folder even when the current directory
  // cannot be normalised.
  if (NormalizeDialogPath(GetCurrentDir(), folder)) return folder;
  return "/";
}

// The 48 basic colours: seven hues in six shades, then a column of greys.
std::vector<uint32_t> BasicColors() {
  static const uint32_t kHues[7] = {0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00,
                                    0xFFFF00, 0xFF0000, 0xFF00FF};
  static const int kShade[6] = {64, 128, 192, 255, 160, 96};  // the last two mix with white
  std::vector<uint32_t> colors;
  for (int row = 0; row < 6; ++row) {
    for (uint32_t hue : kHues) {
      uint32_t c = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        // Shifts bind tighter than &, so this takes one byte of the hue. The loop scales the three
        // channels separately.
        const uint32_t v = hue >> shift & 0xFF;
        uint32_t out = 0;
        if (row < 4) {
          // Darkens towards black: 0x80 in row 0 becomes 128 * 64 / 255 = 32. Row 3 has shade 255
          // and keeps the pure hue.
          out = v * static_cast<uint32_t>(kShade[row]) / 255;
        } else {
          // Lightens towards white by the shade's share of the distance left to 255: in row 4 a
          // channel of 0 becomes 160, one of 128 becomes 128 + 127 * 160 / 255 = 207, and 255
          // stays.
          out = v + (255 - v) * static_cast<uint32_t>(kShade[row]) / 255;
        }
        c |= (out & 0xFF) << shift;
      }
      colors.push_back(c);
    }
    // The grey ends the row as its eighth colour, from 0 (black) in row 0 to 5 * 51 = 255 (white)
    // in row 5. The colour dialog therefore has to show this list in 8 columns to keep the hues in
    // line.
    const uint32_t grey = static_cast<uint32_t>(row) * 51;
    colors.push_back(grey | grey << 8 | grey << 16);
  }
  return colors;
}

// --- The standard service ------------------------------------------------------------------

class TStandardDialogService : public IZnDialogService {
 public:
  bool OpenFiles(const TFileDialogParams& params, std::vector<std::string>& files) override {
    return RunFileDialog(false, params, files);
  }
  bool SaveFile(const TFileDialogParams& params, std::string& file) override {
    std::vector<std::string> files;
    if (!RunFileDialog(true, params, files)) return false;
    // front() is valid because RunFileDialog returns true only with at least one file.
    file = files.front();
    return true;
  }
  bool SelectFolder(std::string_view title, std::string& folder) override {
    auto dialog = std::make_unique<TZnFolderDialog>();
    PrepareDialog(*dialog, title);
    // A start folder that is missing or cannot be normalised makes SelectPath return false without
    // touching the selection; the current folder is tried next.
    if (!dialog->SelectPath(folder.empty() ? CurrentFolder() : folder))
      dialog->SelectPath(CurrentFolder());
    if (!dialog->Execute()) return false;
    folder = dialog->SelectedPath();
    return true;
  }
  bool SelectColor(uint32_t& color, std::vector<std::string>& customColors) override {
    auto dialog = std::make_unique<TZnColorDialog>();
    PrepareDialog(*dialog, "Цвет"_cp);
    dialog->SetColor(color);
    dialog->SetCustomColors(ParseCustomColors(customColors));
    if (!dialog->Execute()) return false;
    color = dialog->Color();
    // The caller's texts are replaced as a whole, one per slot in slot order, so entries that
    // could not be parsed do not survive an accepted dialog.
    customColors.clear();
    for (int32_t i = 0; i < kCustomColorCount; ++i)
      customColors.push_back(
          CustomColorText(i, dialog->CustomColors()[static_cast<std::size_t>(i)]));
    return true;
  }

 private:
  static bool RunFileDialog(bool save, const TFileDialogParams& params,
                            std::vector<std::string>& files) {
    // The dialog has no owner; the unique_ptr destroys it on return, so the file names are copied
    // out before that.
    auto dialog = std::make_unique<TZnFileDialog>(nullptr, save, params);
    std::string title = params.Title;
    if (title.empty()) title = save ? "Сохранить как"_cp : "Открыть"_cp;
    PrepareDialog(*dialog, title);
    if (!dialog->Execute() || dialog->Files().empty()) return false;
    files = dialog->Files();
    return true;
  }
};

TStandardDialogService& Standard() {
  // Built on first use, so it does not depend on the order in which statics of other units are
  // initialised.
  static TStandardDialogService service;
  return service;
}

// The installed service, not owned. Null stands for the standard one.
IZnDialogService* gService = nullptr;

}  // namespace

// --- The service ---------------------------------------------------------------------------

IZnDialogService& StandardDialogService() {
  return Standard();
}

IZnDialogService& DialogService() {
  return gService != nullptr ? *gService : Standard();
}

IZnDialogService* SetDialogService(IZnDialogService* service) {
  IZnDialogService* previous = gService;
  // Installing the standard service is stored as null, so that state has a single form. The
  // returned previous value may be null too, and can be passed back here to restore it.
  gService = service == &Standard() ? nullptr : service;
  return previous;
}

bool OpenFileDialog(const TFileDialogParams& params, std::string& file) {
  TFileDialogParams one = params;
  // Works on a copy without the multi-select flag, since just one name is handed back. The
  // caller's params stay unchanged.
  one.Options &= ~fdAllowMultiSelect;
  std::vector<std::string> files;
  if (!DialogService().OpenFiles(one, files) || files.empty()) return false;
  file = files.front();
  return true;
}

bool SaveFileDialog(const TFileDialogParams& params, std::string& file) {
  return DialogService().SaveFile(params, file);
}

bool SelectFolderDialog(std::string_view title, std::string& folder) {
  return DialogService().SelectFolder(title, folder);
}

bool SelectColorDialog(uint32_t& color, std::vector<std::string>& customColors) {
  return DialogService().SelectColor(color, customColors);
}

// --- Helpers -------------------------------------------------------------------------------

std::vector<TFileFilter> ParseFileFilter(std::string_view filter) {
  // The text is cut at "|" into alternating captions and pattern lists. "Text|*.txt;*.log|All|*"
  // gives four parts and so two filters.
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= lets a trailing "|" yield one last empty part; the loop ends by the break once no
  // further bar is found.
  while (start <= filter.size()) {
    const std::size_t bar = filter.find('|', start);
    const std::size_t end = bar == std::string_view::npos ? filter.size() : bar;
    parts.emplace_back(filter.substr(start, end - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::vector<TFileFilter> result;
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    TFileFilter f;
    f.Text = parts[i];
    // A caption without a pattern part matches all names.
    const std::string patterns = i + 1 < parts.size() ? parts[i + 1] : std::string("*");
    std::size_t p = 0;
    while (p <= patterns.size()) {
      const std::size_t semi = patterns.find(';', p);
      const std::size_t e = semi == std::string::npos ? patterns.size() : semi;
      std::string one = Trimmed(std::string_view(patterns).substr(p, e - p));
      // Empty pieces, as in "*.a;;*.b", are dropped. If nothing is left, the filter falls back to
      // "*" below, so Patterns is never empty.
      if (!one.empty()) f.Patterns.push_back(std::move(one));
      if (semi == std::string::npos) break;
      p = semi + 1;
    }
    if (f.Patterns.empty()) f.Patterns.emplace_back("*");
    if (f.Text.empty() && i + 1 >= parts.size() && !result.empty()) break;  // a trailing "|"
    result.push_back(std::move(f));
  }
  return result;
}

// Compares without regard to case and over the whole name. "?" stands for exactly one character,
// "*" for any run of them, an empty one included.
bool MatchesFilePattern(std::string_view name, std::string_view pattern) {
  // "*.*" stands for every name, also one without a dot, as on the original platform.
  if (pattern == "*.*" || pattern == "*") return true;
  const std::string n = AnsiLowerCase(name);
  const std::string p = AnsiLowerCase(pattern);
  // Greedy matching with one back-track point for the last "*".
  std::size_t ni = 0;
  std::size_t pi = 0;
  std::size_t star = std::string::npos;
  std::size_t mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++ni;
      ++pi;
    } else if (pi < p.size() && p[pi] == '*') {
      // Remembers the star and first lets it match nothing; mark is the place in the name where
      // its run ends so far.
      star = pi++;
      mark = ni;
    } else if (star != std::string::npos) {
      // On a mismatch the last star takes one more character and matching restarts behind it. With
      // "*.gz" and "a.tar.gz" the first dot fails at "t", so the star grows until it covers
      // "a.tar". Earlier stars need no retry.
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up; it matches if nothing but stars was left of the pattern.
  return pi == p.size();
}

// Gives an absolute path without ".", ".." or a trailing slash: "/a/../b/" becomes "/b". Returns
// false for an empty, unconvertible or relative path and then leaves result alone.
bool NormalizeDialogPath(std::string_view path, std::string& result) {
  if (path.empty()) return false;
  std::string os;
  if (!TryToOsPath(path, os)) return false;
  // Purely textual: the disk is not read, the path need not exist, and links are not resolved.
  // Callers check for existence themselves.
  std::string normal = std::filesystem::path(os).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (normal.empty() || normal[0] != '/') return false;
  result = FromOsPath(normal);
  return true;
}

// Slot 0 with 0x0000FF gives "ColorA=0000FF". The index has to be a valid slot number, as it is
// added to 'A' unchecked.
std::string CustomColorText(int32_t index, uint32_t color) {
  std::string text = "Color";
  text += static_cast<char>('A' + index);
  text += '=';
  text += IntToHex(color & 0xFFFFFF, 6);
  return text;
}

// Reads the form written by CustomColorText: "ColorB=0000FF" puts 0x0000FF into slot 1. Malformed
// texts are skipped, and their slots keep white or an earlier value. When a slot occurs twice the
// later text wins, which TZnScriptedDialogs::SelectColor relies on.
std::array<uint32_t, kCustomColorCount> ParseCustomColors(const std::vector<std::string>& texts) {
  std::array<uint32_t, kCustomColorCount> colors;
  colors.fill(kDefaultCustomColor);
  for (const std::string& text : texts) {
    // Eight characters are the least for prefix, slot letter, "=" and one digit; the size test
    // comes first so that text[6] exists.
    if (text.size() < 8 || text.compare(0, 5, "Color") != 0 || text[6] != '=') continue;
    const int32_t index = std::toupper(static_cast<unsigned char>(text[5])) - 'A';
    if (index < 0 || index >= kCustomColorCount) continue;
    const std::string digits = text.substr(7);
    // Eight hex digits just fill 32 bits; more would push the leading ones out of value.
    if (digits.size() > 8) continue;
    uint32_t value = 0;
    bool ok = true;
    for (char c : digits) {
      const int d =
          std::isxdigit(static_cast<unsigned char>(c)) != 0
              ? (std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                                                                  : std::toupper(c) - 'A' + 10)
              : -1;
      if (d < 0) {
        ok = false;
        break;
      }
      value = value << 4 | static_cast<uint32_t>(d);
    }
    // Stored only when the whole number was readable, and cut to 24 bits.
    if (ok) colors[static_cast<std::size_t>(index)] = value & 0xFFFFFF;
  }
  return colors;
}

// --- TZnFileDialog -------------------------------------------------------------------------

TZnFileDialog::TZnFileDialog(TComponent* owner, bool save, const TFileDialogParams& params)
    : TZnCustomDialog(owner), save_(save), params_(params) {
  SetButtons(dbOk | dbCancel);
  OkButton().Text().SetText(save ? "Сохранить"_cp : "Открыть"_cp);
  filters_ = ParseFileFilter(params_.Filter);
  if (filters_.empty()) filters_.push_back(TFileFilter{"Все файлы (*.*)"_cp, {"*"}});

  TBuilderTarget target(ContentLayout());
  ContentLayout().SetMargin(6);
  ContentLayout().SetSpacing(4);
  TZnLayout* top = NewSubLayout(ContentLayout(), lkRow, 0, 4);
  top->SetHeightMode(1);
  {
    TBuilderTarget row(*top);
    upButton_ = AddButton(
        3, "..", "", [this](TObject*, const TZnClickRecord&) { GoUp(); }, "", ckLeft);
    upButton_->SetHint("На уровень вверх"_cp);
    folderLabel_ = AddLabel("", "", kLabelStyle);
  }
  list_ = AddTree(true, "", ckLeft);
  // Saving takes one name, so the flag counts only when opening. AcceptNames reads MultiSelect
  // back to decide whether to cut the typed names down.
  list_->MultiSelect = !save && (params_.Options & fdAllowMultiSelect) != 0;
  list_->OnSelectionChange = [this](TZnCustomTree&) { ListSelectionChanged(); };
  // One action serves double click and the list's default action: OpenSelected enters a folder or
  // accepts a file.
  openAction_ = TZnAction::CreateWithDefaults(this, "Открыть"_cp, "", 0,
                                              [this](TObject*) { OpenSelected(); });
  list_->DblClickAction = openAction_;
  list_->DefaultAction = openAction_;
  nameEdit_ = AddEdit("Имя файла:"_cp, ckLeft);
  filterBox_ = AddComboBox("Тип файлов:"_cp, ckLeft, [this](TObject*) {
    if (!filling_) FillList();
  });
  // Keeps the filter box callback from calling FillList while the items are added and the choice
  // is set, as no folder has been opened yet. LoadControls does the first fill.
  filling_ = true;
  for (std::size_t i = 0; i < filters_.size(); ++i)
    filterBox_->AddItem(filters_[i].Text, "", static_cast<intptr_t>(i));
  // FilterIndex counts from 1: 2 selects filters_[1]. Zero or a value past the end selects the
  // first filter.
  const int32_t choice =
      params_.FilterIndex >= 1 && params_.FilterIndex <= static_cast<int32_t>(filters_.size())
          ? params_.FilterIndex - 1
          : 0;
  filterBox_->SetItemIndex(choice);
  filling_ = false;
  SetBounds(Left(), Top(), 560, 420);
  SetFocusedControl(list_);
}

TZnFileDialog::~TZnFileDialog() = default;

void TZnFileDialog::LoadControls() {
  TZnCustomDialog::LoadControls();
  // The start folder and name are set once; a later load must not throw away where the user has
  // gone since.
  if (started_) return;
  started_ = true;
  // The first folder: the initial one, else that of the name, else the current folder.
  std::string name = params_.FileName;
  bool shown = !params_.InitialDir.empty() && SetFolder(params_.InitialDir);
  // "/home/a/x.txt" opens /home/a unless the initial folder was already shown, and leaves "x.txt"
  // in the edit. A relative name goes into the edit as it is.
  if (IsAbsoluteName(name)) {
    std::string full;
    if (NormalizeDialogPath(name, full)) {
      if (!shown) shown = SetFolder(ParentFolder(full));
      name = ExtractFileName(full);
    }
  }
  if (!shown) SetFolder(CurrentFolder());
  nameEdit_->SetTextNoEvent(name);
  SetFocusedControl(nameEdit_);
}

// Moves the dialog to another folder, or returns false with the old one still shown: the checks
// all come before the first change of state.
bool TZnFileDialog::SetFolder(std::string_view folder) {
  std::string normal;
  if (!NormalizeDialogPath(folder, normal) || !DirectoryExists(normal)) return false;
  std::vector<TDirEntry> listing;
  // Read here just to learn whether the folder can be listed; FillList reads it again for the
  // entries.
  if (!ListDirectory(normal, listing)) return false;
  folder_ = normal;
  folderLabel_->Text().SetText(folder_);
  upButton_->SetEnabled(folder_ != "/");
  FillList();
  return true;
}

// Rebuilds entries_ and the list from folder_ and the chosen filter. Folders come first and ignore
// the patterns, so that the user can still move around under a narrow filter.
void TZnFileDialog::FillList() {
  std::vector<TDirEntry> listing;
  if (!ListDirectory(folder_, listing)) listing.clear();
  int32_t choice = filterBox_->GetItemIndex();
  if (choice < 0 || choice >= static_cast<int32_t>(filters_.size())) choice = 0;
  const std::vector<std::string>& patterns = filters_[static_cast<std::size_t>(choice)].Patterns;

  entries_.clear();
  for (const TDirEntry& e : listing)
    if (e.IsDir && NameableEntry(folder_, e)) entries_.push_back(TEntry{e.Name, true});
  for (const TDirEntry& e : listing) {
    if (e.IsDir || !NameableEntry(folder_, e)) continue;
    const bool match = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
      return MatchesFilePattern(e.Name, p);
    });
    if (match) entries_.push_back(TEntry{e.Name, false});
  }

  // From here the old items' tags no longer fit the new entries_. The flag makes
  // ListSelectionChanged return before it would look one up.
  filling_ = true;
  list_->BeginUpdate();
  try {
    list_->ClearSelection();
    list_->Items().Clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      TZnTreeItem* item =
          TZnTreeItem::Create(list_, entries_[i].Name, entries_[i].IsDir ? "res>folder" : "");
      // The link from the item back to entries_, used by selection, opening and AcceptNames.
      item->TagObject = static_cast<intptr_t>(i);
    }
  } catch (...) {
    // Pairs the BeginUpdate and clears the flag before passing the exception on; otherwise later
    // selection changes would be ignored.
    list_->EndUpdate();
    filling_ = false;
    throw;
  }
  list_->EndUpdate();
  // Cleared only after EndUpdate, so that a selection event raised there is still ignored.
  filling_ = false;
}

std::vector<std::string> TZnFileDialog::ListedNames() const {
  std::vector<std::string> names;
  for (const TEntry& e : entries_) names.push_back(e.Name);
  return names;
}

// Selects the listed entries with exactly these names; names not listed are passed over. With
// several matches the last one in list order ends up focused.
void TZnFileDialog::SelectNames(const std::vector<std::string>& names) {
  list_->BeginUpdate();
  list_->ClearSelection();
  for (int32_t i = 0; i < list_->Items().Count(); ++i) {
    TZnCustomTreeItem* item = list_->Items().GetItem(i);
    const std::string& name = entries_[static_cast<std::size_t>(item->TagObject)].Name;
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      item->SetSelected(true);
      list_->SetFocusedItem(item);
    }
  }
  list_->EndUpdate();
}

void TZnFileDialog::ListSelectionChanged() {
  if (filling_) return;
  std::vector<std::string> files;
  for (int32_t i = 0; i < list_->GetSelectedCount(); ++i) {
    const TEntry& e = entries_[static_cast<std::size_t>(list_->GetSelectedItem(i)->TagObject)];
    if (!e.IsDir) files.push_back(e.Name);
  }
  // With only folders selected the typed name stays, so that browsing does not wipe a name meant
  // for saving.
  if (files.empty()) return;
  if (files.size() == 1) {
    // A single name is shown without quotes even if it has spaces, as TypedNames takes unquoted
    // text as one name.
    nameEdit_->SetTextNoEvent(files.front());
    return;
  }
  std::string text;
  for (const std::string& f : files) {
    if (!text.empty()) text += ' ';
    // Several names are shown as "a.txt" "b.txt", the form TypedNames splits again.
    text += '"' + f + '"';
  }
  nameEdit_->SetTextNoEvent(text);
}

void TZnFileDialog::OpenSelected() {
  // The focused item goes before the selected one; with neither, nothing happens.
  TZnCustomTreeItem* item = list_->FocusedItem();
  if (item == nullptr) item = list_->GetSelected();
  if (item == nullptr) return;
  const TEntry& e = entries_[static_cast<std::size_t>(item->TagObject)];
  if (e.IsDir) {
    // JoinPath builds a new string before SetFolder runs. The refill clears entries_, so e must
    // not be used after this call.
    SetFolder(JoinPath(folder_, e.Name));
    return;
  }
  OkAction().Execute();
}

void TZnFileDialog::GoUp() {
  if (folder_ != "/") SetFolder(ParentFolder(folder_));
}

// Splits the edit's text into names. Without a quote the trimmed text is one name; otherwise the
// quoted pieces count and the text between them is ignored. Empty pairs are skipped, and an
// unclosed quote ends the search.
std::vector<std::string> TZnFileDialog::TypedNames() const {
  const std::string text = nameEdit_->Text().Text();
  std::vector<std::string> names;
  if (text.find('"') == std::string::npos) {
    std::string one = Trimmed(text);
    if (!one.empty()) names.push_back(std::move(one));
    return names;
  }
  std::size_t pos = 0;
  while ((pos = text.find('"', pos)) != std::string::npos) {
    const std::size_t end = text.find('"', pos + 1);
    if (end == std::string::npos) break;
    std::string one = text.substr(pos + 1, end - pos - 1);
    if (!one.empty()) names.push_back(std::move(one));
    // Continues behind the closing quote, so that it is not taken for the next opening one.
    pos = end + 1;
  }
  return names;
}

// Resolves a typed name against folder_: "../x.txt" in /a/b gives "/a/x.txt". An absolute name
// stands by itself. Returns an empty string when the path cannot be normalised.
std::string TZnFileDialog::FullPathOf(std::string_view name) const {
  std::string full;
  if (!NormalizeDialogPath(IsAbsoluteName(name) ? std::string(name) : JoinPath(folder_, name),
                           full))
    return {};
  return full;
}

// Turns the typed names into files_ and returns true, or returns false to keep the dialog open:
// after entering a folder, after an error message, or when the user declines to overwrite. files_
// is set only at the very end, so a refused attempt leaves it unchanged.
bool TZnFileDialog::AcceptNames() {
  std::vector<std::string> names = TypedNames();
  if (names.empty()) {
    // Nothing typed: a selected folder is entered.
    TZnCustomTreeItem* item = list_->GetSelected();
    if (item != nullptr && entries_[static_cast<std::size_t>(item->TagObject)].IsDir)
      OpenSelected();
    return false;
  }
  if (names.size() > 1 && !list_->MultiSelect) names.resize(1);
  if (names.size() == 1) {
    const std::string full = FullPathOf(names.front());
    // A single typed folder is entered instead of accepted; ".." thus moves one level up.
    if (!full.empty() && DirectoryExists(full)) {
      SetFolder(full);
      nameEdit_->SetTextNoEvent("");
      return false;
    }
  }
  std::vector<std::string> files;
  for (const std::string& name : names) {
    std::string full = FullPathOf(name);
    if (full.empty()) {
      ShowErrorMessage(Format("Неверный путь: \"%s\""_cp, {name}), GetCaption()->Text());
      return false;
    }
    const std::string ext = BareExtension(params_.DefaultExt);
    // With "*.txt" as default, "report" is saved as "report.txt", while "report.v1" already has an
    // extension and stays. When opening, nothing is added.
    if (save_ && !ext.empty() && ExtractFileExt(ExtractFileName(full)).empty()) full += "." + ext;
    if (!save_ && (params_.Options & fdFileMustExist) != 0 && !FileExists(full)) {
      ShowErrorMessage(Format("Файл \"%s\" не найден"_cp, {full}), GetCaption()->Text());
      return false;
    }
    files.push_back(std::move(full));
  }
  // Comes after the extension was added, so the question concerns the file that will really be
  // written. front() exists because names was not empty.
  if (save_ && (params_.Options & fdOverwritePrompt) != 0 && FileExists(files.front())) {
    const int32_t answer = ShowMessageBox(
        "res>warning", GetCaption()->Text(),
        Format("Файл \"%s\" уже существует. Заменить?"_cp, {ExtractFileName(files.front())}),
        dbYes | dbNo);
    if (answer != mrYes) return false;
  }
  files_ = std::move(files);
  return true;
}

void TZnFileDialog::ExecuteDialogAction(TZnAction& action) {
  // OK passes on to the base class only once the names are accepted; other actions, such as
  // Cancel, go through without the check.
  if (&action == &OkAction() && !AcceptNames()) return;
  TZnCustomDialog::ExecuteDialogAction(action);
}

// --- TZnFolderDialog -----------------------------------------------------------------------

TZnFolderDialog::TZnFolderDialog(TComponent* owner) : TZnCustomDialog(owner) {
  SetButtons(dbOk | dbCancel);
  TBuilderTarget target(ContentLayout());
  ContentLayout().SetMargin(6);
  tree_ = AddTree(false, "", ckLeft);
  // Folders are read when first opened, so the tree never has to scan the whole disk.
  tree_->OnExpanding = [this](TZnCustomTreeItem& item, bool& expanded) {
    if (expanded) Expanding(item);
  };
  tree_->OnSelectionChange = [this](TZnCustomTree&) { UpdateOkState(); };
  TZnTreeItem* root = TZnTreeItem::Create(tree_, "/", "res>folder");
  paths_.push_back("/");
  // Index 0 in paths_, which has just received "/".
  root->TagObject = 0;
  // Marks the root as expandable though its children have not been read yet; without it the user
  // could not open it.
  root->SetHasChildren(true);
  SetBounds(Left(), Top(), 360, 420);
  SetFocusedControl(tree_);
  UpdateOkState();
}

TZnFolderDialog::~TZnFolderDialog() = default;

// Returns a copy, which Expanding needs: it appends to paths_ while still using the folder, and
// growth of the vector would invalidate a reference.
std::string TZnFolderDialog::PathOf(const TZnCustomTreeItem& item) const {
  return paths_[static_cast<std::size_t>(item.TagObject)];
}

void TZnFolderDialog::Expanding(TZnCustomTreeItem& item) {
  // Already filled. Reading again would add the same subfolders twice.
  if (item.ChildrenOrNil() != nullptr && item.ChildrenOrNil()->Count() > 0) return;
  const std::string folder = PathOf(item);
  std::vector<TDirEntry> listing;
  if (!ListDirectory(folder, listing)) listing.clear();
  bool any = false;
  for (const TDirEntry& e : listing) {
    if (!e.IsDir || !NameableEntry(folder, e)) continue;
    TZnTreeItem* child = TZnTreeItem::Create(&item, e.Name, "res>folder");
    // The tag is taken before the push, so it is the index the child's path is about to get.
    // paths_ only grows, which keeps the tags of older items valid.
    child->TagObject = static_cast<intptr_t>(paths_.size());
    paths_.push_back(JoinPath(folder, e.Name));
    child->SetHasChildren(true);
    any = true;
  }
  // No subfolder to show, so the item stops offering to expand.
  if (!any) item.SetHasChildren(false);
}

// Walks down from the root one name at a time, "/home/a" by way of "home" and "a", and selects the
// deepest level found. It still returns true when it stops at a parent; false means that the path
// is no existing folder. For "/" the loop does not run and the root is selected.
bool TZnFolderDialog::SelectPath(std::string_view folder) {
  std::string normal;
  if (!NormalizeDialogPath(folder, normal) || !DirectoryExists(normal)) return false;
  TZnCustomTreeItem* item = tree_->Items().GetItem(0);
  std::size_t pos = 1;
  while (pos < normal.size()) {
    std::size_t end = normal.find('/', pos);
    if (end == std::string::npos) end = normal.size();
    const std::string name = normal.substr(pos, end - pos);
    pos = end + 1;
    // Called directly, because the children are needed for the search before the item is expanded.
    // A repeated call from the OnExpanding event then finds them and returns.
    Expanding(*item);
    TZnCustomTreeItem* next = nullptr;
    if (TZnTreeItemList* children = item->ChildrenOrNil()) {
      for (int32_t i = 0; i < children->Count() && next == nullptr; ++i)
        if (auto* child = dynamic_cast<TZnTreeItem*>(children->GetItem(i));
            child != nullptr && child->GetText().Text() == name)
          next = child;
    }
    if (next == nullptr) break;  // a hidden or unnamed level: stop at its parent
    item->SetExpanded(true);
    item = next;
  }
  tree_->ClearSelection();
  item->SetSelected(true);
  tree_->SetFocusedItem(item);
  tree_->ScrollIntoView(item);
  UpdateOkState();
  return true;
}

std::string TZnFolderDialog::SelectedPath() const {
  TZnCustomTreeItem* item = tree_->GetSelected();
  return item != nullptr ? PathOf(*item) : std::string();
}

void TZnFolderDialog::UpdateOkState() {
  // OK needs a selection, as SelectedPath would otherwise give an empty string.
  OkAction().SetEnabled(tree_->GetSelected() != nullptr);
}

// --- TZnColorCells -------------------------------------------------------------------------

TZnColorCells::TZnColorCells(TComponent* owner) : TZnCustomPanel(owner) {
  SetFrameWidth(0);
  SetOptions(Options() | opFocusable);
}

void TZnColorCells::SetColors(std::vector<uint32_t> colors, int32_t columns) {
  colors_ = std::move(colors);
  // At least one column, since CellRect divides by columns_.
  columns_ = std::max(1, columns);
  // Rounds up: 48 colours in 8 columns give (48 + 7) / 8 = 6 rows, 49 would give 7. An empty list
  // still gets the height of one row below.
  const int32_t rows = (static_cast<int32_t>(colors_.size()) + columns_ - 1) / columns_;
  const TSize size{columns_ * kCellSize, std::max(1, rows) * kCellSize};
  SetBounds(Left(), Top(), size.cx, size.cy);
  SetLayoutSize(size);
  SetWidthMode(2);
  SetHeightMode(2);
  Invalidate();
}

void TZnColorCells::SetCellColor(int32_t index, uint32_t color) {
  if (index < 0 || index >= static_cast<int32_t>(colors_.size())) return;
  colors_[static_cast<std::size_t>(index)] = color;
  InvalidateRect(CellRect(index));
}

// An index outside the cells means no selection (-1). The old and the new cell are both repainted.
// OnSelect is not called here, only from MouseDown, so code can move the selection without
// changing the dialog's colour.
void TZnColorCells::SetSelected(int32_t index) {
  if (index < -1 || index >= static_cast<int32_t>(colors_.size())) index = -1;
  if (index == selected_) return;
  if (selected_ >= 0) InvalidateRect(CellRect(selected_));
  selected_ = index;
  if (selected_ >= 0) InvalidateRect(CellRect(selected_));
}

TRect TZnColorCells::CellRect(int32_t index) const {
  const int32_t col = index % columns_;
  const int32_t row = index / columns_;
  return TRect{col * kCellSize, row * kCellSize, (col + 1) * kCellSize, (row + 1) * kCellSize};
}

int32_t TZnColorCells::CellAt(int32_t x, int32_t y) const {
  // Tested before dividing: integer division rounds towards zero, so a small negative coordinate
  // would land in cell 0.
  if (x < 0 || y < 0) return -1;
  const int32_t col = x / kCellSize;
  const int32_t row = y / kCellSize;
  // Without this a point right of the last column would count as a cell of the next row.
  if (col >= columns_) return -1;
  const int32_t index = row * columns_ + col;
  // The last row may be only partly filled; its free places give -1.
  return index < static_cast<int32_t>(colors_.size()) ? index : -1;
}

void TZnColorCells::PaintForeground(TCanvas& canvas) {
  for (int32_t i = 0; i < static_cast<int32_t>(colors_.size()); ++i) {
    const TRect cell = CellRect(i);
    if (!RectsMeet(cell, canvas.ClipRect())) continue;
    // The swatch 3 pixels inside the cell with a black outline; the selected cell is
    // outlined at its edge as well.
    const TRect swatch{cell.Left + 3, cell.Top + 3, cell.Right - 3, cell.Bottom - 3};
    canvas.FillRect(swatch, static_cast<TColor>(colors_[static_cast<std::size_t>(i)]));
    // Set again in each round, after the swatch has been filled, for the frames that follow.
    canvas.Brush.Color = clBlack;
    canvas.FrameRect(TRect{swatch.Left - 1, swatch.Top - 1, swatch.Right + 1, swatch.Bottom + 1});
    if (i == selected_) {
      canvas.FrameRect(cell);
      // A second ring just inside the first. With the swatch outline 2 pixels in, the three frames
      // lie side by side as one thick border.
      canvas.FrameRect(TRect{cell.Left + 1, cell.Top + 1, cell.Right - 1, cell.Bottom - 1});
    }
  }
}

void TZnColorCells::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  const int32_t index = CellAt(x, y);
  if (index < 0) return;
  SetSelected(index);
  // Also called when the clicked cell was already selected, so a click brings its colour back
  // after the channels were edited.
  if (OnSelect) OnSelect(*this);
}

// --- TZnColorDialog ------------------------------------------------------------------------

TZnColorDialog::TZnColorDialog(TComponent* owner) : TZnCustomDialog(owner) {
  SetButtons(dbOk | dbCancel);
  // Before the custom cells are made, as they take their first colours from custom_.
  custom_.fill(kDefaultCustomColor);
  TBuilderTarget target(ContentLayout());
  ContentLayout().SetMargin(8);
  TZnLayout* row = NewSubLayout(ContentLayout(), lkRow, 0, 12);
  TZnLayout* left = NewSubLayout(*row, lkColumn, 0, 4);
  {
    TBuilderTarget column(*left);
    AddLabel("Основные цвета:"_cp, "", kLabelStyle)->SetHeightMode(1);
    basic_ = AddControl<TZnColorCells>();
    basic_->SetColors(BasicColors(), 8);
    basic_->OnSelect = [this](TZnColorCells& cells) {
      // Selected() is a valid index here, because MouseDown calls OnSelect only after selecting a
      // real cell.
      SetColor(cells.Colors()[static_cast<std::size_t>(cells.Selected())]);
    };
    AddLabel("Дополнительные цвета:"_cp, "", kLabelStyle)->SetHeightMode(1);
    customCells_ = AddControl<TZnColorCells>();
    customCells_->SetColors(std::vector<uint32_t>(custom_.begin(), custom_.end()), 8);
    // Gives AddCustom a slot to start from.
    customCells_->SetSelected(0);
    customCells_->OnSelect = [this](TZnColorCells& cells) {
      SetColor(cells.Colors()[static_cast<std::size_t>(cells.Selected())]);
    };
  }
  TZnLayout* right = NewSubLayout(*row, lkColumn, 0, 4);
  {
    TBuilderTarget column(*right);
    sample_ = AddControl<TZnPanel>();
    sample_->SetBounds(0, 0, 120, 60);
    sample_->SetLayoutSize(TSize{120, 60});
    sample_->SetWidthMode(2);
    sample_->SetHeightMode(2);
    const std::string cp[3] = {"Красный:"_cp, "Зеленый:"_cp, "Синий:"_cp};
    for (std::size_t i = 0; i < 3; ++i) {
      channels_[i] = AddEdit(cp[i], ckLeft);
      channels_[i]->OnChange = [this](TObject*, TObject*) { ChannelsEdited(); };
    }
    addButton_ = AddButton(
        1, "Добавить в набор"_cp, "", [this](TObject*, const TZnClickRecord&) { AddCustom(); }, "",
        ckLeft);
  }
  SetBounds(Left(), Top(), 520, 300);
  // Comes last, since SetColor writes to the sample and the three edits, which have to exist by
  // then.
  SetColor(0);
}

TZnColorDialog::~TZnColorDialog() = default;

// Takes the low 24 bits and brings sample and edits in line. ChannelsEdited does not use it, as
// that would rewrite the text the user is typing.
void TZnColorDialog::SetColor(uint32_t color) {
  color_ = color & 0xFFFFFF;
  sample_->SetColor(static_cast<TColor>(color_));
  sample_->Invalidate();
  ShowChannels();
}

void TZnColorDialog::SetCustomColors(const std::array<uint32_t, kCustomColorCount>& colors) {
  // custom_ and the cells hold the same colours; AddCustom likewise updates both.
  custom_ = colors;
  for (int32_t i = 0; i < kCustomColorCount; ++i)
    customCells_->SetCellColor(i, custom_[static_cast<std::size_t>(i)]);
}

void TZnColorDialog::ShowChannels() {
  // Makes ChannelsEdited return while the edits are being filled; otherwise it could combine new
  // channels with old ones.
  showing_ = true;
  // Channel i is byte i, red first: 0x0080FF shows as 255, 128 and 0.
  for (std::size_t i = 0; i < 3; ++i)
    channels_[i]->SetTextNoEvent(IntToStr(color_ >> (8 * i) & 0xFF));
  showing_ = false;
}

void TZnColorDialog::ChannelsEdited() {
  if (showing_) return;
  uint32_t color = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    int32_t v = 0;
    // A half-typed or empty channel is no error yet: the last valid colour and its sample stay.
    // ApplyChanges is the strict check.
    if (!TryStrToInt(Trimmed(channels_[i]->Text().Text()), v) || v < 0 || v > 255) return;
    color |= static_cast<uint32_t>(v) << (8 * i);
  }
  color_ = color;
  sample_->SetColor(static_cast<TColor>(color_));
  sample_->Invalidate();
}

void TZnColorDialog::AddCustom() {
  int32_t slot = customCells_->Selected();
  if (slot < 0) slot = 0;
  custom_[static_cast<std::size_t>(slot)] = color_;
  customCells_->SetCellColor(slot, color_);
  // Moves on to the next slot, and from the last one back to the first, so repeated adding fills
  // the set in order.
  customCells_->SetSelected((slot + 1) % kCustomColorCount);
}

// Reads the channels once more and, unlike ChannelsEdited, throws on a bad one: 300 raises
// EConvertError. color_ changes only after all three have passed.
void TZnColorDialog::ApplyChanges() {
  TZnCustomDialog::ApplyChanges();
  uint32_t color = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string text = Trimmed(channels_[i]->Text().Text());
    const int32_t v = StrToInt(text);
    if (v < 0 || v > 255) throw EConvertError(Format("'%s' is not a valid integer value", {text}));
    color |= static_cast<uint32_t>(v) << (8 * i);
  }
  color_ = color;
}

// --- TZnScriptedDialogs --------------------------------------------------------------------

TZnScriptedDialogs::TZnScriptedDialogs() {
  // Takes over as the service for the lifetime of the object. Nested objects have to be destroyed
  // in reverse order, or the wrong service is put back.
  previous_ = SetDialogService(this);
}

TZnScriptedDialogs::~TZnScriptedDialogs() {
  SetDialogService(previous_);
}

// Answers are used up in the order queued, with a separate queue for each kind of dialog. An empty
// list counts as a cancel in OpenFiles.
void TZnScriptedDialogs::QueueOpen(std::vector<std::string> files) {
  open_.push_back(TAnswer{true, std::move(files), 0});
}
void TZnScriptedDialogs::QueueOpenCancel() {
  open_.push_back(TAnswer{});
}
void TZnScriptedDialogs::QueueSave(std::string file) {
  save_.push_back(TAnswer{true, {std::move(file)}, 0});
}
void TZnScriptedDialogs::QueueSaveCancel() {
  save_.push_back(TAnswer{});
}
void TZnScriptedDialogs::QueueFolder(std::string folder) {
  folder_.push_back(TAnswer{true, {std::move(folder)}, 0});
}
void TZnScriptedDialogs::QueueFolderCancel() {
  folder_.push_back(TAnswer{});
}
void TZnScriptedDialogs::QueueColor(uint32_t color, std::vector<std::string> customColors) {
  color_.push_back(TAnswer{true, std::move(customColors), color});
}
void TZnScriptedDialogs::QueueColorCancel() {
  color_.push_back(TAnswer{});
}

// Answers not yet used over the four queues; 0 means that the expected dialogs were all asked for.
int32_t TZnScriptedDialogs::Pending() const {
  return static_cast<int32_t>(open_.size() + save_.size() + folder_.size() + color_.size());
}

bool TZnScriptedDialogs::Take(std::deque<TAnswer>& queue, TAnswer& answer) {
  // False means that nothing is queued, which is not a cancel: the caller then passes the request
  // on to the earlier service.
  if (queue.empty()) return false;
  answer = std::move(queue.front());
  queue.pop_front();
  return true;
}

static IZnDialogService& ShownService(IZnDialogService* previous) {
  // Null stands for the standard service. Asking DialogService() instead would return the scripted
  // object itself and recurse without end.
  return previous != nullptr ? *previous : StandardDialogService();
}

bool TZnScriptedDialogs::OpenFiles(const TFileDialogParams& params,
                                   std::vector<std::string>& files) {
  // Recorded before the queue is looked at, so requests passed on to the earlier service are
  // listed too.
  OpenRequests.push_back(params);
  TAnswer answer;
  if (!Take(open_, answer)) return ShownService(previous_).OpenFiles(params, files);
  if (!answer.Ok || answer.Texts.empty()) return false;
  files = std::move(answer.Texts);
  return true;
}

bool TZnScriptedDialogs::SaveFile(const TFileDialogParams& params, std::string& file) {
  SaveRequests.push_back(params);
  TAnswer answer;
  if (!Take(save_, answer)) return ShownService(previous_).SaveFile(params, file);
  if (!answer.Ok) return false;
  // QueueSave stores exactly one text with Ok set, so front() exists.
  file = answer.Texts.front();
  return true;
}

bool TZnScriptedDialogs::SelectFolder(std::string_view title, std::string& folder) {
  FolderTitles.emplace_back(title);
  TAnswer answer;
  if (!Take(folder_, answer)) return ShownService(previous_).SelectFolder(title, folder);
  if (!answer.Ok) return false;
  folder = answer.Texts.front();
  return true;
}

bool TZnScriptedDialogs::SelectColor(uint32_t& color, std::vector<std::string>& customColors) {
  ColorRequests.push_back(color);
  TAnswer answer;
  if (!Take(color_, answer)) return ShownService(previous_).SelectColor(color, customColors);
  if (!answer.Ok) return false;
  color = answer.Color & 0xFFFFFF;
  // The custom colours come back whole, as the dialog gives them: the queued ones over
  // those handed in.
  std::vector<std::string> merged = customColors;
  // Queued texts go last because ParseCustomColors lets the later one win: "ColorA=000000" handed
  // in and "ColorA=0000FF" queued give 0000FF. Slots named in neither become white.
  merged.insert(merged.end(), answer.Texts.begin(), answer.Texts.end());
  const auto colors = ParseCustomColors(merged);
  customColors.clear();
  for (int32_t i = 0; i < kCustomColorCount; ++i)
    customColors.push_back(CustomColorText(i, colors[static_cast<std::size_t>(i)]));
  return true;
}

}  // namespace zn
