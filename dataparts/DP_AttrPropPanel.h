// The designer page of the attribute data part: how the value is edited (typing,
// choosing the object of the editable reference), the attribute and the editable
// reference chosen in the entity selection dialog, the apply flags, and the outgoing
// functional with its near and far parameters.
//
// The page keeps copies of both addresses while it is open; the part changes only when
// the page is applied. The function combo lists "[Нет функции]" (data 0) and then the
// outgoing functionals offered for the attribute whose result the part's host accepts
// (data: the functional's number).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "objectmodel/access/omAddrs.h"
#include "shell/SC_DataPart.h"

namespace zn {

class TDPAttr;
class TOMGlobal;
class TOMSelectEntityDialog;
class TZnCheckBox;
class TZnComboBox;
class TZnData;
class TZnEdit;

class TDPAttrPropPanel : public TDataPartPropPanel {
  ZN_CLASS(TDPAttrPropPanel, TDataPartPropPanel)

 public:
  explicit TDPAttrPropPanel(TComponent* owner = nullptr);
  ~TDPAttrPropPanel() override;

  TDPAttr* Part() const;

  TZnCheckBox& TypeCheck() const { return *typeCheck_; }
  TZnCheckBox& SelectCheck() const { return *selectCheck_; }
  TZnData& AttrField() const { return *attrField_; }
  TZnData& EditRefField() const { return *editRefField_; }
  TZnCheckBox& AutoApplyCheck() const { return *autoApply_; }
  TZnCheckBox& DirectEditCheck() const { return *directEdit_; }
  TZnCheckBox& ApplyUnchangedCheck() const { return *applyUnchanged_; }
  TZnComboBox& FuncCombo() const { return *funcCombo_; }
  TZnEdit& NearEdit() const { return *nearEdit_; }
  TZnEdit& FarEdit() const { return *farEdit_; }

  // The addresses the page shows now (nil: none).
  const TOMAttrAddr* ShownAttrAddr() const { return attrAddr_.get(); }
  const TOMAttrAddr* ShownEditRefAddr() const { return editRefAddr_.get(); }

  // Whether the checks and the editable-reference field are shown (on by default).
  bool EditSettingsEnabled() const { return editSettings_; }
  void SetEditSettingsEnabled(bool flag);

  void LoadControls() override;
  void ApplyChanges() override;

  // The entity selection dialog over the source's class, the source's transfer
  // references as further roots; the choice becomes the page's attribute, its default
  // editable reference the page's one, and the function is reset.
  void ChooseAttribute();
  // The same dialog offering references only; the choice becomes the editable reference.
  void ChooseEditRef();
  // "[Нет функции]", then the accepted outgoing functionals of the shown attribute.
  void FillFunctions();
  // Shows the parameter fields the chosen functional has, captioned "%s (%s)".
  void ShowParamCaptions();

  // Runs the entity dialog and answers whether it was confirmed. Empty: shown modally
  // over the main form. Tests put a stand-in.
  using TEntityDialogRunner = std::function<bool(TOMSelectEntityDialog& dialog)>;
  static void SetEntityDialogRunner(TEntityDialogRunner runner);

 private:
  TOMGlobal* Global() const;
  // The source's class address; "В источнике данных не назначен класс" without one.
  std::unique_ptr<TOMAddr> SourceClassAddr() const;
  // The chosen attribute address, nil when the dialog was cancelled or chose another kind.
  std::unique_ptr<TOMAttrAddr> RunEntityDialog(bool refsOnly);
  void ShowAddr(TZnData& field, const TOMAttrAddr* addr);
  void UpdateSelectCheck();
  void FuncChosen();
  // The outgoing functional chosen in the combo, made for the shown attribute's point;
  // nil for none.
  struct TParamInfo {
    bool Present = false;
    std::string Caption;
    int32_t TypeIDT = 0;
  };
  void ReadParams(int32_t func, TParamInfo& nearInfo, TParamInfo& farInfo) const;
  std::unique_ptr<class TOMValue> BuildParam(const TParamInfo& info, const std::string& text) const;

  std::unique_ptr<TOMAttrAddr> attrAddr_;
  std::unique_ptr<TOMAttrAddr> editRefAddr_;
  bool editSettings_ = true;
  bool filling_ = false;
  // Children of the page.
  TZnCheckBox* typeCheck_ = nullptr;
  TZnCheckBox* selectCheck_ = nullptr;
  TZnData* attrField_ = nullptr;
  TZnData* editRefField_ = nullptr;
  TZnCheckBox* autoApply_ = nullptr;
  TZnCheckBox* directEdit_ = nullptr;
  TZnCheckBox* applyUnchanged_ = nullptr;
  TZnComboBox* funcCombo_ = nullptr;
  TZnEdit* nearEdit_ = nullptr;
  TZnEdit* farEdit_ = nullptr;
};

// The option set of the editable-reference choice: the entity options without atom
// attributes, so that only references and lists (with their elements) are offered.
extern const uint32_t kEditRefEntityOptions;

}  // namespace zn
