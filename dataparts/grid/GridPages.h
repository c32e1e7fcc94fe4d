// The designer's pages of the grid columns.
//
//   TDGridColumnPropPanel    "Колонка": the data-field page's own controls, then the
//                            template, for text columns the zero and auto-select flags,
//                            and the group "Сортировка" over the column's attribute in the
//                            sorting properties of the column's client source
//   TGridEditTextPropsPanel  "Свойства текста": the text look of a text column, edited on
//                            a hidden sample label that holds a copy of the column's text
//                            options
//
// Both pages edit nothing before ApplyChanges: a page that is loaded and dropped (the
// surrounding dialog cancelled) leaves the column as it was.
//
// The font, alignment and border selectors are the designer's: they are reached through
// a factory hook that the designer fills; while it is unset the page's group box is
// disabled.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "dataparts/tree/TreePages.h"
#include "shell/DataFieldDialogs.h"

namespace zn {

class TDGridColumn;
class TDGridEdit;
class TTemplateField;
class TZnCheckBox;
class TZnGroupBox;
class TZnLabel;
class TZnTextContainer;

// The designer's text selectors of the text page (bits kSelectFont, kSelectAlign,
// kSelectBorder), put into the box and bound to the sample's text; empty: none.
void SetGridTextSelectorsFactory(TTextSelectorsFactory factory);
// The selectors of that hook put into the box and bound to the text; without the hook the
// box is disabled.
void AddGridTextSelectors(TZnGroupBox& box, TZnTextContainer& text, uint8_t selectors);

class TDGridColumnPropPanel : public TDataFieldPropPanel {
  ZN_CLASS(TDGridColumnPropPanel, TDataFieldPropPanel)

 public:
  explicit TDGridColumnPropPanel(TComponent* owner = nullptr);

  TDGridColumn* Column() const;
  TTemplateField& TemplateEdit() const { return *template_; }
  TZnCheckBox& HideZeroCheck() const { return *hideZero_; }
  TZnCheckBox& AutoSelectCheck() const { return *autoSelect_; }
  TZnGroupBox& SortingBox() const { return *sorting_; }
  TZnCheckBox& SortableCheck() const { return *sortable_; }
  TZnCheckBox& DefaultSortCheck() const { return *defaultSort_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TTemplateField* template_ = nullptr;  // children
  TZnCheckBox* hideZero_ = nullptr;
  TZnCheckBox* autoSelect_ = nullptr;
  TZnGroupBox* sorting_ = nullptr;
  TZnCheckBox* sortable_ = nullptr;  // children of the group
  TZnCheckBox* defaultSort_ = nullptr;
};

class TGridEditTextPropsPanel : public TSEPropPanel {
  ZN_CLASS(TGridEditTextPropsPanel, TSEPropPanel)

 public:
  explicit TGridEditTextPropsPanel(TComponent* owner = nullptr);

  TDGridEdit* Column() const;
  TZnLabel& Sample() const { return *sample_; }
  TZnGroupBox& LooksBox() const { return *looks_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TZnLabel* sample_ = nullptr;  // children
  TZnGroupBox* looks_ = nullptr;
};

// Registers both pages under their class names, and the data-field page under its own
// name when nobody did (the columns look it up by name to drop it); the undo takes back
// what it registered and drops the selectors hook. Counted, as the grid's registration is.
void RegisterGridPages();
void UnregisterGridPages();

}  // namespace zn
