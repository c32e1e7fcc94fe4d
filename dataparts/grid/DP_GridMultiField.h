// The multi-value column of a grid: each cell of the column shows several values one
// below the other, one sub-cell per value, each with its own data part, template, zero
// hiding and text look. The grid cell gives value i the band from i*h/n to (i+1)*h/n of
// its height h (rounded).
//
//   class                  base                 role
//   TGMFValue              TObject              one sub-cell: its part, template, zero
//                                               flag and text options
//   TDGridMultiField       TDGridColumn         the column; owns the sub-cells in order
//   TGMFSubCellsPanel      TSEPropPanel         "Список под-ячеек": add, edit, delete
//   TGMFValuePropDialog    TZnTreePageDialog    "Свойства под-ячейки"
//
// Invariants:
// - The column holds no data part of its own once it is loaded or attached: a part it
//   receives like a plain column becomes (a copy of) its first sub-cell unless it has
//   sub-cells already, and the part itself is dropped under the converting guard: at
//   once without a view; with one on the next turn of the loop (the field activates the
//   part right after attaching it) or before a fill or a save, whichever comes first;
//   while the column is loading in AfterLoad, once the part's own block has been read.
// - Without a part of its own the column is not editable: its cells are only shown.
// - Every sub-cell's part has the column as its host, the column's source and session,
//   and the column class's acceptance test.
//
// Stored form, after the column's own keys: "Values" (only with sub-cells), a block with
// child i the named tree of sub-cell i: "DataPart" {1 class name, 2 the part's block},
// the published "HideZeroValue" and "Template", and "TextOpts".
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnPropPanels.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "session/client/DesignContext.h"

namespace zn {

class TDGridMultiField;
class TSelectDataPartPropPanel;
class TTemplateField;
class TZnAction;
class TZnCheckBox;
class TZnGroupBox;
class TZnLabel;
class TZnPopupMenu;
class TZnTextContainer;
class TZnToolBar;
class TZnTree;

// The stored key of the sub-cells.
inline constexpr std::string_view kGridMultiValuesEntry = "Values";

class TGMFValue : public TObject {
  ZN_CLASS(TGMFValue, TObject)

 public:
  explicit TGMFValue(TDGridMultiField* column = nullptr);
  ~TGMFValue() override;

  // Published.
  bool HideZeroValue = false;
  std::string Template;

  TCustomDataPart* DataPart() const { return part_.get(); }
  // The old part goes; the new one is bound to the column (see the unit's head) and,
  // when the column's view exists, activated. Nil leaves the sub-cell without a part.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  TZnTextContainer& TextOpts() const { return *textOpts_; }
  TDGridMultiField* Column() const { return column_; }
  // The part is bound to the new column.
  void SetColumn(TDGridMultiField* column);
  // Template, else the part's.
  std::string EffectiveTemplate();
  // "Ячейка", or `Ячейка "<binding text>"` when the part has one.
  std::string ItemCaption();

  void SaveToMaker(TObjMaker& tree);
  // A "DataPart" of an unregistered class raises and leaves the sub-cell without one.
  void LoadFromMaker(TObjMaker& tree);

 private:
  void BindPart();

  std::unique_ptr<TCustomDataPart> part_;
  std::unique_ptr<TZnTextContainer> textOpts_;
  TDGridMultiField* column_ = nullptr;
};

class TDGridMultiField : public TDGridColumn {
  ZN_CLASS(TDGridMultiField, TDGridColumn)

 public:
  explicit TDGridMultiField(TComponent* owner = nullptr);
  ~TDGridMultiField() override;

  int32_t ValueCount() const { return static_cast<int32_t>(values_.size()); }
  TGMFValue& Value(int32_t index) const { return *values_.at(static_cast<size_t>(index)); }
  // Appends the sub-cell (the column becomes its column) and refreshes the view.
  TGMFValue& AddValue(std::unique_ptr<TGMFValue> value);
  // Takes the sub-cell out and frees it; nothing for one of another column.
  void DeleteValue(TGMFValue* value);
  void ClearValues();
  bool Converting() const { return converting_; }

  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);
  static int32_t ClassFieldKindCode(const TClassInfo&) { return 3; }

  // --- Overrides --------------------------------------------------------------------

  void AfterCreateControl() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;
  void DataPartAttach() override;
  void FillCell(ZnGridCtrl::TGridCell& cell) override;
  void UpdateColumnActions() override;
  // The binding texts of the sub-cells' parts, non-empty ones joined by ", ".
  std::string GetDisplayName() override;
  std::string GetDesignHint() override;
  TZnImage* GetIcon() override;

 private:
  // The column's own part becomes its first sub-cell (see the unit's head).
  void ConvertOwnPart();
  void DropOwnPart();
  void Redraw();

  std::vector<std::unique_ptr<TGMFValue>> values_;
  bool converting_ = false;
};

// --- The designer's page and dialog ------------------------------------------------------

class TGMFSubCellsPanel : public TSEPropPanel {
  ZN_CLASS(TGMFSubCellsPanel, TSEPropPanel)

 public:
  explicit TGMFSubCellsPanel(TComponent* owner = nullptr);
  ~TGMFSubCellsPanel() override;

  TDGridMultiField* Column() const;
  TZnTree& List() const { return *list_; }
  TZnToolBar& ToolBar() const { return *toolBar_; }
  TZnPopupMenu& Menu() const { return *menu_; }
  TZnAction& AddAction() const { return *add_; }
  TZnAction& PropertiesAction() const { return *properties_; }
  TZnAction& DeleteAction() const { return *delete_; }
  TGMFValue* SelectedValue() const;

  void LoadControls() override;

 private:
  void AddValue();
  void EditValue();
  void DeleteValue();
  void UpdateActions();

  TZnTree* list_ = nullptr;  // children
  TZnToolBar* toolBar_ = nullptr;
  TZnPopupMenu* menu_ = nullptr;  // owned by the page
  TZnAction* add_ = nullptr;      // owned by the page
  TZnAction* properties_ = nullptr;
  TZnAction* delete_ = nullptr;
};

class TGMFValuePropDialog : public TZnTreePageDialog {
  ZN_CLASS(TGMFValuePropDialog, TZnTreePageDialog)

 public:
  explicit TGMFValuePropDialog(TComponent* owner = nullptr);
  ~TGMFValuePropDialog() override;

  // Set before loading: the edited sub-cell (not owned).
  TGMFValue* Value = nullptr;

  TTemplateField& TemplateEdit() const { return *template_; }
  TZnCheckBox& HideZeroCheck() const { return *hideZero_; }
  TZnGroupBox& LooksBox() const { return *looks_; }
  TZnLabel& Sample() const { return *sample_; }
  TSelectDataPartPropPanel& PartPage() const { return *partPage_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TTemplateField* template_ = nullptr;  // children of the property area
  TZnCheckBox* hideZero_ = nullptr;
  TZnGroupBox* looks_ = nullptr;
  TZnLabel* sample_ = nullptr;
  TSelectDataPartPropPanel* partPage_ = nullptr;
};

// The column kind in the scenario-entity classes and the data-field kinds, its page under
// its class name, the published properties of the sub-cells; nested calls count.
void RegisterGridMultiField();
void UnregisterGridMultiField();

}  // namespace zn
