// The template field: the editor of a value's display template, which may be inherited
// from a more general level. A check box ("Переопределить") turns the override on; an
// editable combo box shows the inherited text greyed out while the override is off, and
// the template in force while it is on, offering the typical templates of the value's
// kind. The field reads and writes the stored form of ZnTemplateText.h.
//
// Three texts are kept: the inherited one, the own one (the last the user gave, kept
// while the override is off) and the current one (the template in force: the own text,
// or the inherited one while there is no own text, when overridden; empty otherwise).
// OnChange fires only for the user's toggling or editing, never for texts set from code.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "controls/core/ZnControls.h"

namespace zn {

class TZnCheckBox;
class TZnComboBox;

class TTemplateField : public TZnCustomPanel {
  ZN_CLASS(TTemplateField, TZnCustomPanel)

 public:
  explicit TTemplateField(TComponent* owner = nullptr);
  ~TTemplateField() override;

  TZnComboBox& ComboBox() const { return *combo_; }
  TZnCheckBox& CheckBox() const { return *check_; }
  const std::string& InheritedText() const { return inherited_; }
  const std::string& CurrentText() const { return current_; }
  const std::string& OwnText() const { return own_; }
  uint8_t Kind() const { return kind_; }
  int32_t Count() const { return count_; }

  // The current and the own text become the stored text's text part, the count is
  // taken; the override is on exactly when that text is not empty.
  void SetTemplateText(std::string_view stored);
  // The inherited text becomes the stored text's text part; the override state is
  // refreshed the same way.
  void SetInheritedTemplate(std::string_view stored);
  // The stored form of the current text; empty while there is none.
  std::string GetTemplateText();
  // Nothing when unchanged; otherwise the combo box offers the kind's templates.
  void SetKind(uint8_t kind);

  TZnNotifyHandler OnChange;

 private:
  void Refresh();
  void ApplyOverride();
  void RefillItems();
  void CheckClicked();
  void ItemChosen();
  void EditFinished(uint8_t code);
  void TakeUserText();

  TZnComboBox* combo_ = nullptr;  // a child
  TZnCheckBox* check_ = nullptr;  // a child
  std::string inherited_;
  std::string current_;
  std::string own_;
  uint8_t kind_ = 0;
  int32_t count_ = 0;
  bool refilling_ = false;
};

}  // namespace zn
