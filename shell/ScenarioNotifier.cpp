/*
 * Shows a message before and after an action, with the current value inserted into its texts, and
 * provides the panels for editing both. LoadFromCell and SaveToCell keep the two messages as nodes
 * 1 and 2 of a tree, through ReadMessage and WriteMessage. ShowMessage answers whether to go on,
 * which only a question can deny. The outer panel points its two inner panels straight at the
 * notifier's messages, so SetNotifier has to precede LoadControls and ApplyChanges.
 */
#include "shell/ScenarioNotifier.h"

#include <memory>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/widgets/ZnComboBox.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

// The children of a stored message.
constexpr int32_t kMsgKind = 1;
// Reading and writing share these numbers, and saved messages contain them, so changing one makes
// existing messages load wrongly.
constexpr int32_t kMsgCaption = 2;
constexpr int32_t kMsgText = 3;

// Modal result of Yes.
constexpr int32_t kResultYes = 6;
constexpr uint8_t kWarningButtons = 1;
constexpr uint8_t kYesNoButtons = 24;

void ReadMessage(TObjMaker& tree, int32_t index, TSNMessage& message) {
  // Resetting first means that an absent node or child leaves the default instead of an old value.
  message = TSNMessage();
  if (!tree.IsNode(index)) return;
  TMakerLevel level(tree, index);
  const int32_t kind = tree.GetCell(kMsgKind) != nullptr ? tree.ReadInt(kMsgKind) : 0;
  // A kind out of the byte's range is no kind this system shows.
  message.Kind = kind >= 0 && kind <= 255 ? static_cast<uint8_t>(kind) : snkNone;
  if (tree.GetCell(kMsgCaption) != nullptr) message.Caption = tree.ReadStr(kMsgCaption);
  if (tree.GetCell(kMsgText) != nullptr) message.Message = tree.ReadStr(kMsgText);
}

// The kind is always written, while empty texts are left out; ReadMessage copes with the missing
// children.
void WriteMessage(TObjMaker& tree, int32_t index, const TSNMessage& message) {
  TMakerLevel level(tree, index);
  tree.WriteInt(kMsgKind, message.Kind);
  if (!message.Caption.empty()) tree.WriteStr(kMsgCaption, message.Caption);
  if (!message.Message.empty()) tree.WriteStr(kMsgText, message.Message);
}

// The kinds in the order the designer lists them, with their images.
struct TKindItem {
  uint8_t Kind;
  std::string_view Image;
};
// The position matters only for display. Each item carries its kind as data, so reordering the
// rows does not change what is saved.
constexpr TKindItem kKindItems[] = {
    {snkNone, ""},           {snkOkCancel, "res>help"},     {snkYesNo, "res>help"},
    {snkInfoNotice, "res>info"}, {snkInfoBox, "res>info"},  {snkWarningNotice, "res>warning"},
    {snkWarningBox, "res>warning"}, {snkErrorNotice, "res>error"}, {snkErrorBox, "res>error"},
};

}  // namespace

std::string SNMessageKindCaption(uint8_t kind) {
  switch (kind) {
    case snkNone: return "Нет сообщения"_cp;
    case snkInfoNotice: return "Информация (всплыв. окно)"_cp;
    case snkWarningNotice: return "Предупреждение (всплыв. окно)"_cp;
    case snkErrorNotice: return "Ошибка (всплыв. окно)"_cp;
    case snkInfoBox: return "Информация (диалог)"_cp;
    case snkWarningBox: return "Предупреждение (диалог)"_cp;
    case snkErrorBox: return "Ошибка (диалог)"_cp;
    // The first letter of "Oк" is a Latin O.
    case snkOkCancel: return "Вопрос \"O"_cp + "к/Отмена\" (диалог)"_cp;
    case snkYesNo: return "Вопрос \"Да/Нет\" (диалог)"_cp;
    // An unknown kind has an empty caption rather than an error.
    default: return std::string();
  }
}

// --- TScenarioNotifier -------------------------------------------------------------------

std::string TScenarioNotifier::ApplyValueText(std::string_view text) const {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '#') {
      result += ValueText;
    } else {
      result += c;
    }
  }
  return result;
}

// Returns false only when a question was not confirmed. Notices, boxes, no message and unknown
// kinds all return true. Mind the argument order: the notices and ShowErrorMessage take the text
// first, the other calls take the caption first.
bool TScenarioNotifier::ShowMessage(const TSNMessage& message) {
  const std::string caption = ApplyValueText(message.Caption);
  const std::string text = ApplyValueText(message.Message);
  switch (message.Kind) {
    case snkInfoNotice:
      ShowInfoNotice(text, caption);
      return true;
    case snkWarningNotice:
      ShowWarningNotice(text, caption);
      return true;
    case snkErrorNotice:
      ShowErrorNotice(text, caption);
      return true;
    case snkInfoBox:
      ShowInfoMessage(caption, text);
      return true;
    case snkWarningBox:
      ShowMessageBox("res>warning", caption, text, kWarningButtons);
      return true;
    case snkErrorBox:
      ShowErrorMessage(text, caption);
      return true;
    case snkOkCancel:
      return AskConfirmation(caption, text, Anchor);
    case snkYesNo:
      // Any result other than Yes counts as a refusal.
      return ShowMessageBox("res>help", caption, text, kYesNoButtons, Anchor) == kResultYes;
    default:
      return true;
  }
}

// Anchor is not copied, so the target keeps its own place for the questions.
void TScenarioNotifier::Assign(const TScenarioNotifier& source) {
  ValueText = source.ValueText;
  Before = source.Before;
  After = source.After;
}

// A nil cell resets both messages. Reading goes into locals first, so an exception on the way
// leaves the notifier as it was. ValueText is not part of the stored tree and stays unchanged.
void TScenarioNotifier::LoadFromCell(PCell cell) {
  TSNMessage before;
  TSNMessage after;
  if (cell != nullptr) {
    auto tree = TObjMaker::CreateOn(CellCopy(cell), true);
    ReadMessage(*tree, 1, before);
    ReadMessage(*tree, 2, after);
  }
  Before = std::move(before);
  After = std::move(after);
}

PCell TScenarioNotifier::SaveToCell() const {
  auto tree = TObjMaker::CreateNew();
  WriteMessage(*tree, 1, Before);
  WriteMessage(*tree, 2, After);
  return tree->ExtractObj(true);
}

// --- TSNMessagePropPanel -----------------------------------------------------------------

TSNMessagePropPanel::TSNMessagePropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  // The callback uses caption_ and text_, which are created further down, so no kind may be
  // selected before the constructor is done.
  kind_ = AddComboBox("Тип сообщения"_cp, ckLeft, [this](TObject*) { KindChanged(); });
  for (const TKindItem& item : kKindItems) kind_->AddItem(SNMessageKindCaption(item.Kind), item.Image, item.Kind);
  caption_ = AddEdit("Заголовок"_cp, ckLeft);
  text_ = AddEdit("Сообщение"_cp, ckLeft);
}

uint8_t TSNMessagePropPanel::ChosenKind() const {
  // No selection counts as no message.
  return kind_->Selected() != nullptr ? static_cast<uint8_t>(kind_->SelectedData()) : snkNone;
}

// The texts are only disabled, not cleared. Switching the kind off and on again keeps them, and
// ApplyChanges stores them even for snkNone.
void TSNMessagePropPanel::KindChanged() {
  const bool on = ChosenKind() != snkNone;
  caption_->SetEnabled(on);
  text_->SetEnabled(on);
}

void TSNMessagePropPanel::LoadControls() {
  if (Message == nullptr) return;
  kind_->SelectByData(Message->Kind);
  caption_->Text().SetText(Message->Caption);
  text_->Text().SetText(Message->Message);
  // Called explicitly so that the enabled state fits the loaded kind without relying on the
  // selection to trigger it.
  KindChanged();
}

// Writes directly into the message that Message points to; without one, nothing happens.
void TSNMessagePropPanel::ApplyChanges() {
  if (Message == nullptr) return;
  Message->Kind = ChosenKind();
  Message->Caption = caption_->Text().Text();
  Message->Message = text_->Text().Text();
}

// --- TScenarioNotifierPropPanel ----------------------------------------------------------

TScenarioNotifierPropPanel::TScenarioNotifierPropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Настройка оповещения пользователя"_cp;
  ImageName = "bell";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  AddGroupBox("Сообщение перед действием"_cp, gbColumn | gbPush);
  // The panel lands in the group box that was just pushed. PopLayout must follow, or the second
  // group would be built inside the first.
  before_ = AddControl<TSNMessagePropPanel>();
  PopLayout();
  AddGroupBox("Сообщение после действия"_cp, gbColumn | gbPush);
  after_ = AddControl<TSNMessagePropPanel>();
  PopLayout();
}

// Keeps plain pointers into the notifier, so it must outlive their use or be detached with nil.
// The controls still show the old values until LoadControls is called.
void TScenarioNotifierPropPanel::SetNotifier(TScenarioNotifier* notifier) {
  notifier_ = notifier;
  before_->Message = notifier != nullptr ? &notifier->Before : nullptr;
  after_->Message = notifier != nullptr ? &notifier->After : nullptr;
}

void TScenarioNotifierPropPanel::LoadControls() {
  before_->LoadControls();
  after_->LoadControls();
}

void TScenarioNotifierPropPanel::ApplyChanges() {
  before_->ApplyChanges();
  after_->ApplyChanges();
}

}  // namespace zn
