// The user notifier of a data field: a message shown before and one shown after a value
// change, each of a kind that decides how it is shown (a notice, a message box or a
// question whose answer lets the change go on).
//
// Texts. Every "#" of a message's caption and text is replaced by the notifier's value
// text when the message is shown (all occurrences, in one pass: a "#" inside the value
// text stays as it is).
//
// Stored form (one value tree): child 1 the before message, child 2 the after message;
// each a tree with child 1 the kind (INT), child 2 the caption (STR, only when not empty)
// and child 3 the text (STR, only when not empty). Absent children read as kind 0 and
// empty texts. An empty notifier is not stored by its host.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "controls/forms/ZnPropPanels.h"
#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TControl;
class TObjMaker;
class TZnComboBox;
class TZnEdit;
class TZnGroupBox;

// Message kinds.
inline constexpr uint8_t snkNone = 0;
inline constexpr uint8_t snkInfoNotice = 1;
inline constexpr uint8_t snkWarningNotice = 2;
inline constexpr uint8_t snkErrorNotice = 3;
inline constexpr uint8_t snkInfoBox = 4;
inline constexpr uint8_t snkWarningBox = 5;
inline constexpr uint8_t snkErrorBox = 6;
inline constexpr uint8_t snkOkCancel = 7;
inline constexpr uint8_t snkYesNo = 8;

struct TSNMessage {
  uint8_t Kind = snkNone;
  std::string Caption;
  std::string Message;

  // Kind 0 with empty caption and text.
  bool IsEmpty() const { return Kind == snkNone && Caption.empty() && Message.empty(); }
};

// The designer caption of a kind; empty for an unknown kind.
std::string SNMessageKindCaption(uint8_t kind);

class TScenarioNotifier : public TObject {
  ZN_CLASS(TScenarioNotifier, TObject)

 public:
  TScenarioNotifier() = default;

  // Replaces "#" in the messages; set by the host before showing.
  std::string ValueText;
  TSNMessage Before;
  TSNMessage After;
  // The control over which the questions appear (not owned; the host keeps it current).
  TControl* Anchor = nullptr;

  // Show the message; true when the change may go on (the questions' answers; true for
  // every other kind). Errors of the dialogs pass to the caller.
  bool ShowBefore() { return ShowMessage(Before); }
  bool ShowAfter() { return ShowMessage(After); }
  bool ShowMessage(const TSNMessage& message);
  // The text with every "#" replaced by the value text.
  std::string ApplyValueText(std::string_view text) const;

  bool IsEmpty() const { return Before.IsEmpty() && After.IsEmpty(); }
  void Assign(const TScenarioNotifier& source);

  // Reads the stored form; nil clears both messages.
  void LoadFromCell(PCell cell);
  // A new packed cell of the stored form (the caller's).
  PCell SaveToCell() const;
};

// --- Designer pages -------------------------------------------------------------------

// One message: the combo box "Тип сообщения" and the edits "Заголовок" and "Сообщение",
// which are enabled only for a kind other than 0.
class TSNMessagePropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TSNMessagePropPanel, TZnPropPanelCustom)

 public:
  explicit TSNMessagePropPanel(TComponent* owner = nullptr);

  // The message edited in place (not owned); set before loading.
  TSNMessage* Message = nullptr;

  TZnComboBox& KindCombo() const { return *kind_; }
  TZnEdit& CaptionEdit() const { return *caption_; }
  TZnEdit& TextEdit() const { return *text_; }
  // The kind chosen in the combo box.
  uint8_t ChosenKind() const;

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  void KindChanged();

  TZnComboBox* kind_ = nullptr;  // children
  TZnEdit* caption_ = nullptr;
  TZnEdit* text_ = nullptr;
};

// "Настройка оповещения пользователя": the groups "Сообщение перед действием" and
// "Сообщение после действия", each a message page.
class TScenarioNotifierPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TScenarioNotifierPropPanel, TZnPropPanelCustom)

 public:
  explicit TScenarioNotifierPropPanel(TComponent* owner = nullptr);

  // The notifier edited in place (not owned); set before loading.
  TScenarioNotifier* Notifier() const { return notifier_; }
  void SetNotifier(TScenarioNotifier* notifier);

  TSNMessagePropPanel& BeforePanel() const { return *before_; }
  TSNMessagePropPanel& AfterPanel() const { return *after_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TScenarioNotifier* notifier_ = nullptr;
  TSNMessagePropPanel* before_ = nullptr;  // children of the groups
  TSNMessagePropPanel* after_ = nullptr;
};

}  // namespace zn
