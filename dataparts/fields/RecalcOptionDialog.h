// The option dialog of the recalculation button's settings page: the kind, the data
// source (among the sources of the button's directory) and the attribute of that
// source's class, chosen in the entity chooser.
//
// Invariants:
// - The dialog works on its own copy of the attribute address; the option changes only
//   when the dialog is applied (OK).
// - Choosing another kind or another source clears the shown attribute, so an attribute
//   never outlives the source it was chosen for.
// - OK is enabled exactly while a valid attribute address is shown.
//
// The source combo is the designer's, made by a factory the designer sets; unset, a plain
// combo lists the directory's sources and stays disabled, so the option keeps its source.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "objectmodel/access/omAddrs.h"

namespace zn {

class TControl;
class TCustomDataSource;
class TOMGlobal;
class TOMSelectEntityDialog;
class TRecalcButton;
class TRecalcOption;
class TZnComboBox;
class TZnData;

// The entity kinds the attribute chooser offers (bits 2, 4, 5, 7, 8, 10, 12, 18, 19, 20).
inline constexpr uint32_t kRecalcEntityFilter = 1840564;

// The designer's data-source combo box.
class IRecalcSourceCombo {
 public:
  virtual ~IRecalcSourceCombo() = default;
  virtual TControl& Control() = 0;
  // The offered sources and the chosen one (nil: none).
  virtual void Show(const std::vector<TCustomDataSource*>& sources, TCustomDataSource* chosen) = 0;
  virtual TCustomDataSource* Chosen() = 0;
  // Set by the dialog: the user chose another source.
  std::function<void()> OnChange;
};

class TRecalcOptionDialog : public TZnPropDialog {
  ZN_CLASS(TRecalcOptionDialog, TZnPropDialog)

 public:
  explicit TRecalcOptionDialog(TComponent* owner = nullptr);
  ~TRecalcOptionDialog() override;

  // Makes the combo inside the parent; nil makes none.
  using TSourceComboFactory = std::function<std::unique_ptr<IRecalcSourceCombo>(TWinControl& parent)>;
  static void SetSourceComboFactory(TSourceComboFactory factory);
  // Runs the attribute chooser: true on OK. Unset: the chooser's own modal run.
  using TChooserRunner = std::function<bool(TOMSelectEntityDialog& dialog)>;
  static void SetChooserRunner(TChooserRunner runner);

  // The option editor of the settings page: the dialog over the option, placed at the
  // button's control; true when it closed by OK (the option then holds the choice).
  static bool EditOption(TRecalcButton& button, TRecalcOption& option);

  TRecalcButton* Button = nullptr;  // not owned
  TRecalcOption* Option = nullptr;  // not owned

  TZnComboBox& KindCombo() const { return *kind_; }
  // The designer's combo; nil when its factory is unset.
  IRecalcSourceCombo* SourceCombo() const { return sourceCombo_.get(); }
  // The stand-in combo; nil when the designer's combo is there.
  TZnComboBox* PlainSourceCombo() const { return plainSources_; }
  TZnData& AttrField() const { return *attrField_; }
  // The shown attribute; nil when none.
  const TOMAttrAddr* Attr() const { return attr_.get(); }
  // The chosen source; nil when none.
  TCustomDataSource* ChosenSource() const;
  const std::vector<TCustomDataSource*>& Sources() const { return sources_; }

  // The kind's and the source's changes clear the attribute.
  void KindChanged();
  void SourceChanged();
  // The chooser over the chosen source's class; on OK its address is shown.
  void ChooseAttribute();

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  void ShowAttr(std::unique_ptr<TOMAttrAddr> attr);
  void UpdateOk();
  TOMGlobal* Global() const;

  TZnComboBox* kind_ = nullptr;  // children
  TZnComboBox* plainSources_ = nullptr;
  TZnData* attrField_ = nullptr;
  std::unique_ptr<IRecalcSourceCombo> sourceCombo_;
  std::vector<TCustomDataSource*> sources_;  // of the button's directory, in index order
  std::unique_ptr<TOMAttrAddr> attr_;
  // Set while the controls are filled: their change events are not the user's.
  bool loading_ = false;
};

}  // namespace zn
