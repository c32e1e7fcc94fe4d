// The columns of a grid: child entities of a `TDGrid` that show one value per row. A
// column is an editable data field whose data part reads the column's value for one row
// of the grid's selection at a time (the part's element is the row); its control is a
// column header of the grid control.
//
//   class          base                       shows                    adds
//   TDGridColumn   TEditableDataFieldCustom   (abstract)               Template, the header,
//                                                                      the sort indicator,
//                                                                      copy and paste
//   TDGridEdit     TDGridColumn               the value as text        the in-place editor,
//                                                                      search and filter
//   TDGridCheck    TDGridColumn               "checkbox#1" / "#0"      the toggle action
//   TDGridImage    TDGridColumn               the picture of the value ImageBorder, view
//
// Invariants:
// - The copy and paste actions are in the grid's column-action list exactly while the
//   header exists; a data part's selected actions while it is attached.
// - At most one column of a grid shows a sort indicator.
// - A text column's editor is nil or open; it closes (committing or not) before the
//   source moves or ends its modification.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/lists/ZnGridCtrl.h"
#include "shell/DataField.h"

namespace zn {

class TDGrid;
class TZnAction;
class TZnCaptionEditor;
class TZnTextContainer;
class TSignalConnections;

// The id of the column's caption slot.
inline constexpr std::string_view kGridColumnCaptionGuid = "40AC46044E40470C911DDACE6E1AD190";
// The stored key of a text column's text options.
inline constexpr std::string_view kGridTextOptsEntry = "TextOpts";
// The log channel of the image column.
inline constexpr std::string_view kGridImageLogChannel = "TDGridImage";
// The tint weight (of 256) of red over the grid colour in a cell whose value failed.
inline constexpr int32_t kGridErrorTint = 40;
// The property of the image column's border.
inline constexpr std::string_view kGridImageBorderPropKey = "73FD18C649E644C6BCD0694518A055EB";

class TDGridColumn : public TEditableDataFieldCustom {
  ZN_CLASS(TDGridColumn, TEditableDataFieldCustom)

 public:
  explicit TDGridColumn(TComponent* owner = nullptr);
  ~TDGridColumn() override;

  // Published: the display template; empty: the data part's.
  std::string Template;

  ZnGridCtrl::TGridColumn* Header() const { return header_; }
  TDGrid* GetGrid() const;
  // The column's index among the control's columns; -1 without header or grid.
  int32_t ColumnIndex() const;
  bool IsFocusedColumn() const;
  // The source is modifying, or the grid's ModifyMode is gmmInternal.
  bool EditsInGrid() const;
  // The template of the values: Template, else the part's.
  std::string EffectiveTemplate();
  uint8_t SortIndicator() const { return sortIndicator_; }
  // 0 none, 1 sorted, 2 sorted inverted; a non-zero one clears the other columns'.
  void SetSortIndicator(uint8_t state);
  TZnAction& CopyAction() const { return *copy_; }
  TZnAction& PasteAction() const { return *paste_; }
  TDPProp& CaptionProp() const { return *caption_; }
  // The header click of run mode: invert a sorted column's order, else sort by it.
  void HeaderClicked();
  void CopyCell();
  void PasteCell();

  // --- Virtual operations added -----------------------------------------------------

  virtual std::unique_ptr<ZnGridCtrl::TGridCell> CreateCell();
  virtual void FillCell(ZnGridCtrl::TGridCell& cell) = 0;
  virtual void RefreshCell(ZnGridCtrl::TGridCell& cell) { (void)cell; }
  virtual void UpdateColumnActions();
  virtual bool StartTyping() { return false; }
  virtual std::string GetCellText() { return std::string(); }
  virtual void PasteText(std::string_view text) { (void)text; }

  // --- Class operations shared by the kinds -------------------------------------------

  // A designed data form (form kind 2) inside a grid (layout kind 3).
  static bool ClassCanPlaceIn(const TClassInfo& cls, TCustomScenarioEntity* owner);
  static int32_t ClassFieldKindCode(const TClassInfo&) { return 2; }

  // --- Overrides --------------------------------------------------------------------

  void CreateControl() override;
  void DestroyControl() override;
  void UpdateControl() override;
  void UpdateRunState() override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;
  void PropChanged(TDPProp* prop) override;
  void DataPartDetach() override;
  void DataPartAttach() override;
  void ShowValue() override;
  void DataSourceChanged(TCustomDataSource* old) override;

 protected:
  // The part's row: it follows the current object for the current row and reads the
  // row's element otherwise.
  void BindPartToRow(int32_t row, bool followCurrent);
  // The row of the grid's selection that is current; -1 without one.
  int32_t CurrentRow() const;
  // An action of the kind that joins the grid's column actions with the header.
  void AddOwnAction(TZnCustomAction* action) { ownActions_.push_back(action); }
  // Hooks of the kinds to the source's signals; nothing in the base.
  virtual void SourceBeforeEndModify(bool apply) { (void)apply; }
  virtual void SourceBeforeMove() {}

 private:
  void ColumnActionsSignalled(TObject* sender, intptr_t param);
  void BeforeEndModifySignalled(TObject* sender, intptr_t param);
  void BeforeMoveSignalled(TObject* sender, intptr_t param);
  void HookSource();
  void UnhookSource();
  void AddPartActions();
  void RemovePartActions(TCustomDataPart* part);
  void HeaderKey(uint16_t& key);

  ZnGridCtrl::TGridColumn* header_ = nullptr;  // the control, freed with the view
  uint8_t sortIndicator_ = 0;
  std::string designCaption_;
  TZnAction* copy_ = nullptr;  // components of the column
  TZnAction* paste_ = nullptr;
  TDPProp* caption_ = nullptr;  // a slot of the property list
  TDGrid* hookedGrid_ = nullptr;
  TCustomDataSource* hookedSource_ = nullptr;
  TSignalConnections* links_ = nullptr;  // a component of the column
  std::vector<TZnCustomAction*> ownActions_;  // components of the column
};

// --- The text column ---------------------------------------------------------------------

class TDGridEdit : public TDGridColumn {
  ZN_CLASS(TDGridEdit, TDGridColumn)

 public:
  explicit TDGridEdit(TComponent* owner = nullptr);
  ~TDGridEdit() override;

  bool HideZeroValue = false;
  bool DenyAutoSelect = false;
  TZnTextContainer& TextOpts() const { return *textOpts_; }
  TZnCaptionEditor* Editor() const { return editor_; }
  TZnCaptionEditor* SearchEditor() const { return searchEditor_; }
  const std::string& LastSearch() const { return lastSearch_; }
  bool DisplayError() const { return displayError_; }
  TDPAction& SearchAction() const { return *search_; }
  TDPAction& ClearFilterAction() const { return *clearFilter_; }

  // Commits (or closes unwritten) an open editor.
  void CloseEditor(bool commit);
  void OpenSearch();
  void ClearFilter();
  // The text a search editor commits: located by the part (see the unit's head).
  void RunSearch(std::string_view text);

  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);

  void FillCell(ZnGridCtrl::TGridCell& cell) override;
  void RefreshCell(ZnGridCtrl::TGridCell& cell) override;
  void UpdateColumnActions() override;
  bool StartTyping() override;
  std::string GetCellText() override;
  void PasteText(std::string_view text) override;
  void StartEdit() override;
  void DataPartAttach() override;
  void DataPartDetach() override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  void CreateControl() override;
  void DestroyControl() override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;

 protected:
  void SourceBeforeEndModify(bool apply) override;
  void SourceBeforeMove() override;

 private:
  friend class TGridCellEditor;
  void EditorClosed(uint8_t marks, const std::string& text);
  void DropEditors();
  void SearchClosed(uint8_t marks, const std::string& text);
  void UpdateFilterIcon();
  void PartActionStarting(TDPAction* action);
  void PartActionDone(TDPAction* action, bool success);
  // The grid is about to create an object: a filter of this column goes.
  void BeforeCreateSignalled(TObject* sender, intptr_t param);

  std::unique_ptr<TZnTextContainer> textOpts_;
  TZnCaptionEditor* editor_ = nullptr;        // open, released when it closes
  TZnCaptionEditor* searchEditor_ = nullptr;  // open, released when it closes
  std::string lastSearch_;
  bool displayError_ = false;
  TDPAction* search_ = nullptr;  // components of the column
  TDPAction* clearFilter_ = nullptr;
};

// --- The logic column --------------------------------------------------------------------

class TDGridCheck : public TDGridColumn {
  ZN_CLASS(TDGridCheck, TDGridColumn)

 public:
  explicit TDGridCheck(TComponent* owner = nullptr);

  bool Armed() const { return armed_; }
  TZnAction& ToggleAction() const { return *toggle_; }
  void Toggle();

  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);

  void FillCell(ZnGridCtrl::TGridCell& cell) override;
  void UpdateColumnActions() override;
  void StartEdit() override;

 private:
  TZnAction* toggle_ = nullptr;  // a component of the column
  bool armed_ = false;
};

// --- The image column --------------------------------------------------------------------

class TDGridImage : public TDGridColumn {
  ZN_CLASS(TDGridImage, TDGridColumn)

 public:
  explicit TDGridImage(TComponent* owner = nullptr);

  int32_t ImageBorder = 2;
  TZnAction& ViewAction() const { return *view_; }
  void View();

  // Shows the picture cell of the value modally at the grid control. Set by the image
  // field's unit; empty: the view action shows nothing.
  using TImageViewer = std::function<void(TDGridImage& column, PCell picture)>;
  static void SetImageViewer(TImageViewer viewer);

  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);

  void FillCell(ZnGridCtrl::TGridCell& cell) override;
  void UpdateColumnActions() override;

 private:
  // The picture cell of the part's value for its element; nil without data.
  TCellPtr PictureOfValue();

  TZnAction* view_ = nullptr;  // a component of the column
};

// How a text value of a column shows: the zero hiding, the template (empty: none) and the
// text options whose set style and borders win over the defaults.
struct TGridTextLook {
  bool HideZeroValue = false;
  std::string Template;
  const TZnTextContainer* Options = nullptr;
};
// Puts the part's value for its current row into the text with the look: a missing, null
// or empty value (or a zero float) shows empty under HideZeroValue; floats are right-
// aligned unless the options set a style. False when the value could not be formatted:
// the text then holds "###".
bool ShowPartText(TCustomDataPart& part, TZnTextContainer& text, const TGridTextLook& look);

// The published properties and the column kinds in the field registry; called by
// RegisterGrid.
void RegisterGridColumns();
void UnregisterGridColumns();

}  // namespace zn
