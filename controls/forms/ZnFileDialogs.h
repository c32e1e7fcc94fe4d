// The open, save, folder and colour dialogs of the control set, and the one service
// through which every part of the system shows them.
//
// Callers go through `DialogService()` (or the routines below, which do): the standard
// service runs the dialogs of this unit modally over the application's main form; a test
// installs `TZnScriptedDialogs`, whose queued answers the next dialog of each kind takes
// without showing anything. With no answer queued the scripted service passes the call
// on to the service it replaced, so the dialog shows.
//
// Paths. Callers give and receive system paths (CP1251, drive letters and backslashes
// allowed on the way in); the dialogs go through the foundation's drive map and hand
// back full paths with '/' as the folder delimiter. A name on disk that has no CP1251
// form (or is no valid UTF-8) is never listed, since no system path could name it.
//
// Filters are pairs of a text and its patterns separated by "|" ("Все файлы (*.*)|*.*"),
// several patterns in one pair separated by ";"; patterns match case-blind with "*" and
// "?". Folders are listed before files, each part in the name order of the folder listing;
// names that start with a dot are hidden.
//
// Colours are 0x00BBGGRR. Custom colours travel as the texts "ColorA=RRGGBB" ...
// "ColorP=..." (six hex digits of the colour value, as the platform's colour dialog kept
// them); a text that does not parse keeps its slot's default (white).
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"

namespace zn {

class TZnColorCells;
class TZnComboBox;
class TZnEdit;
class TZnImagePanel;
class TZnTree;
class TZnCustomTreeItem;

// Options of the file dialogs.
inline constexpr uint32_t fdAllowMultiSelect = 0x01;  // open: several files at once
inline constexpr uint32_t fdFileMustExist = 0x02;     // open: a name typed must exist
inline constexpr uint32_t fdOverwritePrompt = 0x04;   // save: an existing file asks first

struct TFileDialogParams {
  std::string Title;
  std::string Filter;
  int32_t FilterIndex = 1;  // 1-based choice of the filter
  // Appended (with a dot) to a saved name without an extension; "png", ".png" and
  // "*.png" mean the same.
  std::string DefaultExt;
  std::string InitialDir;
  // The name shown at first; with a folder part that folder is the first one shown
  // unless InitialDir names one.
  std::string FileName;
  uint32_t Options = 0;
};

// The number of custom colours of the colour dialog.
inline constexpr int32_t kCustomColorCount = 16;

class IZnDialogService {
 public:
  virtual ~IZnDialogService() = default;
  // True with at least one full path when confirmed; files is left alone otherwise.
  virtual bool OpenFiles(const TFileDialogParams& params, std::vector<std::string>& files) = 0;
  // True with the full path when confirmed.
  virtual bool SaveFile(const TFileDialogParams& params, std::string& file) = 0;
  // The folder is the one selected at first (empty: the current folder) and, when
  // confirmed, the chosen one.
  virtual bool SelectFolder(std::string_view title, std::string& folder) = 0;
  // The colour and the custom colours ("ColorA=..." texts, any number, read by their
  // letter) go in; when confirmed the chosen colour and all 16 custom colours come out.
  virtual bool SelectColor(uint32_t& color, std::vector<std::string>& customColors) = 0;
};

// The installed service; the standard one when none is installed.
IZnDialogService& DialogService();
// Installs the service (nullptr: the standard one) and returns the one it replaces
// (nullptr when that was the standard one).
IZnDialogService* SetDialogService(IZnDialogService* service);
IZnDialogService& StandardDialogService();

// The service's calls for one file.
bool OpenFileDialog(const TFileDialogParams& params, std::string& file);
bool SaveFileDialog(const TFileDialogParams& params, std::string& file);
bool SelectFolderDialog(std::string_view title, std::string& folder);
bool SelectColorDialog(uint32_t& color, std::vector<std::string>& customColors);

// --- Helpers the dialogs share ----------------------------------------------------------

struct TFileFilter {
  std::string Text;
  std::vector<std::string> Patterns;
};
// The pairs of a filter text; a last text without patterns gets "*".
std::vector<TFileFilter> ParseFileFilter(std::string_view filter);
// Case-blind match of "*" and "?" patterns over CP1251 names.
bool MatchesFilePattern(std::string_view name, std::string_view pattern);
// A system path as the dialogs show and return it: mapped through the drive map and
// back, '/' as delimiter, no trailing delimiter but for the root. False for a path that
// names nothing here.
bool NormalizeDialogPath(std::string_view path, std::string& result);
// "ColorX=RRGGBB" for slot index (0-based) and value.
std::string CustomColorText(int32_t index, uint32_t color);
// The 16 custom colours that the texts give, white where none parses.
std::array<uint32_t, kCustomColorCount> ParseCustomColors(const std::vector<std::string>& texts);

// --- TZnFileDialog -------------------------------------------------------------------------

// The open and save dialog: the current folder, its list of folders and matching files,
// the name edit and the filter choice. A folder is entered by a double click, Enter or
// OK while it is the selection; ".." goes up. OK checks the names and closes only when
// they may be taken.
class TZnFileDialog : public TZnCustomDialog {
  ZN_CLASS(TZnFileDialog, TZnCustomDialog)

 public:
  TZnFileDialog(TComponent* owner, bool save, const TFileDialogParams& params);
  ~TZnFileDialog() override;

  bool IsSave() const { return save_; }
  const std::string& Folder() const { return folder_; }
  // Shows the folder (a system path); false when it cannot be read (nothing changes).
  bool SetFolder(std::string_view folder);
  TZnTree& List() const { return *list_; }
  TZnEdit& NameEdit() const { return *nameEdit_; }
  TZnComboBox& FilterBox() const { return *filterBox_; }
  TZnImagePanel& FolderLabel() const { return *folderLabel_; }
  TZnButton& UpButton() const { return *upButton_; }
  // The names the list shows, in order.
  std::vector<std::string> ListedNames() const;
  // Selects the listed names (others deselected), as a click would.
  void SelectNames(const std::vector<std::string>& names);
  // The chosen full paths after OK.
  const std::vector<std::string>& Files() const { return files_; }

  void ExecuteDialogAction(TZnAction& action) override;
  // The first showing lists the first folder: the initial one, else that of the initial
  // name, else the current folder.
  void LoadControls() override;

 private:
  struct TEntry {
    std::string Name;
    bool IsDir = false;
  };
  void FillList();
  void ListSelectionChanged();
  void OpenSelected();
  void GoUp();
  // True when the names may be taken (files_ set); false keeps the dialog open.
  bool AcceptNames();
  std::vector<std::string> TypedNames() const;
  std::string FullPathOf(std::string_view name) const;

  bool save_;
  TFileDialogParams params_;
  std::vector<TFileFilter> filters_;
  std::string folder_;
  std::vector<TEntry> entries_;  // by the items' tags
  std::vector<std::string> files_;
  TZnImagePanel* folderLabel_ = nullptr;  // children of the client panel
  TZnButton* upButton_ = nullptr;
  TZnTree* list_ = nullptr;
  TZnEdit* nameEdit_ = nullptr;
  TZnComboBox* filterBox_ = nullptr;
  TZnAction* openAction_ = nullptr;  // owned by the dialog
  bool filling_ = false;
  bool started_ = false;
};

// --- TZnFolderDialog -----------------------------------------------------------------------

// A tree of folders from the root "/", each level read when it is first expanded.
class TZnFolderDialog : public TZnCustomDialog {
  ZN_CLASS(TZnFolderDialog, TZnCustomDialog)

 public:
  explicit TZnFolderDialog(TComponent* owner = nullptr);
  ~TZnFolderDialog() override;

  TZnTree& Tree() const { return *tree_; }
  // Expands the path down to the folder and selects it; false when it is no folder.
  bool SelectPath(std::string_view folder);
  // The path of the selected item; empty when none.
  std::string SelectedPath() const;
  // The path of an item of the tree.
  std::string PathOf(const TZnCustomTreeItem& item) const;

 private:
  void Expanding(TZnCustomTreeItem& item);
  void UpdateOkState();

  TZnTree* tree_ = nullptr;         // a child of the client panel
  std::vector<std::string> paths_;  // by the items' tags
};

// --- TZnColorDialog ------------------------------------------------------------------------

// The colour dialog: 48 basic colours, the 16 custom colours, the red, green and blue
// edits for any colour, a sample of the current colour and "Добавить в набор", which puts
// the current colour into the selected custom slot.
class TZnColorDialog : public TZnCustomDialog {
  ZN_CLASS(TZnColorDialog, TZnCustomDialog)

 public:
  explicit TZnColorDialog(TComponent* owner = nullptr);
  ~TZnColorDialog() override;

  uint32_t Color() const { return color_; }
  void SetColor(uint32_t color);
  const std::array<uint32_t, kCustomColorCount>& CustomColors() const { return custom_; }
  void SetCustomColors(const std::array<uint32_t, kCustomColorCount>& colors);
  TZnColorCells& BasicCells() const { return *basic_; }
  TZnColorCells& CustomCells() const { return *customCells_; }
  TZnEdit& ChannelEdit(int32_t index) const { return *channels_[static_cast<std::size_t>(index)]; }
  TZnPanel& Sample() const { return *sample_; }
  TZnButton& AddCustomButton() const { return *addButton_; }

  // Reads the edits; a channel that is no number from 0 to 255 raises the conversion error.
  void ApplyChanges() override;

 private:
  void ShowChannels();
  void ChannelsEdited();
  void AddCustom();

  uint32_t color_ = 0;
  std::array<uint32_t, kCustomColorCount> custom_{};
  TZnColorCells* basic_ = nullptr;  // children of the client panel
  TZnColorCells* customCells_ = nullptr;
  std::array<TZnEdit*, 3> channels_{};
  TZnPanel* sample_ = nullptr;
  TZnButton* addButton_ = nullptr;
  bool showing_ = false;
};

// A grid of colour cells; a click selects one.
class TZnColorCells : public TZnCustomPanel {
  ZN_CLASS(TZnColorCells, TZnCustomPanel)

 public:
  explicit TZnColorCells(TComponent* owner = nullptr);

  static constexpr int32_t kCellSize = 18;

  void SetColors(std::vector<uint32_t> colors, int32_t columns);
  const std::vector<uint32_t>& Colors() const { return colors_; }
  void SetCellColor(int32_t index, uint32_t color);
  int32_t Columns() const { return columns_; }
  int32_t Selected() const { return selected_; }
  void SetSelected(int32_t index);
  // The cell's rectangle in the panel; the cell at a point, -1 for none.
  TRect CellRect(int32_t index) const;
  int32_t CellAt(int32_t x, int32_t y) const;
  std::function<void(TZnColorCells& cells)> OnSelect;

 protected:
  void PaintForeground(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  std::vector<uint32_t> colors_;
  int32_t columns_ = 1;
  int32_t selected_ = -1;
};

// --- Scripted answers ----------------------------------------------------------------------

// Installs itself while it lives and restores the service it replaced. Each queued
// answer is taken by the next dialog of its kind, in order; the requests are kept for
// the caller to check.
class TZnScriptedDialogs : public IZnDialogService {
 public:
  TZnScriptedDialogs();
  ~TZnScriptedDialogs() override;
  TZnScriptedDialogs(const TZnScriptedDialogs&) = delete;
  TZnScriptedDialogs& operator=(const TZnScriptedDialogs&) = delete;

  void QueueOpen(std::vector<std::string> files);
  void QueueOpenCancel();
  void QueueSave(std::string file);
  void QueueSaveCancel();
  void QueueFolder(std::string folder);
  void QueueFolderCancel();
  void QueueColor(uint32_t color, std::vector<std::string> customColors = {});
  void QueueColorCancel();
  // Answers not taken yet, of all kinds.
  int32_t Pending() const;

  // What the dialogs were asked, in order (also those passed on to be shown).
  std::vector<TFileDialogParams> OpenRequests;
  std::vector<TFileDialogParams> SaveRequests;
  std::vector<std::string> FolderTitles;
  std::vector<uint32_t> ColorRequests;

  bool OpenFiles(const TFileDialogParams& params, std::vector<std::string>& files) override;
  bool SaveFile(const TFileDialogParams& params, std::string& file) override;
  bool SelectFolder(std::string_view title, std::string& folder) override;
  bool SelectColor(uint32_t& color, std::vector<std::string>& customColors) override;

 private:
  struct TAnswer {
    bool Ok = false;
    std::vector<std::string> Texts;
    uint32_t Color = 0;
  };
  static bool Take(std::deque<TAnswer>& queue, TAnswer& answer);

  IZnDialogService* previous_ = nullptr;
  std::deque<TAnswer> open_;
  std::deque<TAnswer> save_;
  std::deque<TAnswer> folder_;
  std::deque<TAnswer> color_;
};

}  // namespace zn
