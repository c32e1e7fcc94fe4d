// The panel's actions: its action list and shortcuts, the action link, and the group of
// down buttons among its children.
#include "controls/core/ZnControls.h"
#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnButtons.h"

namespace zn {

// --- The action link -----------------------------------------------------------------------

void TZnActionLink::Changed() {
  TCustomAction* action = Action();
  if (action == nullptr) return;
  if (auto* panel = dynamic_cast<TZnCustomImagePanel*>(&client_))
    panel->Text().SetText(action->Caption());
  client_.ActionChange(*action);
}

// Has an effect only when the client is an image panel; for other clients the name is dropped
// without a notice.
void TZnActionLink::SetImageName(std::string_view name) {
  if (auto* panel = dynamic_cast<TZnCustomImagePanel*>(&client_)) panel->Image().SetImageName(name);
}

void TZnActionLink::SetImage(TZnImage* image) {
  if (auto* panel = dynamic_cast<TZnCustomImagePanel*>(&client_))
    panel->Image().SetImage(TZnImage::Clone(image));
}

std::unique_ptr<TZnCustomActionLink> TZnCustomPanel::CreateActionLink() {
  return std::make_unique<TZnActionLink>(*this);
}

// The link is made on the first non-null action and reused for later ones. Changed() is called by
// hand so that caption and state reach the panel at once. A null action drops the link but leaves
// the last copied caption in place.
void TZnCustomPanel::SetAction(TCustomAction* action) {
  if (action == nullptr) {
    actionLink_.reset();
    return;
  }
  if (actionLink_ == nullptr) actionLink_ = CreateActionLink();
  actionLink_->SetAction(action);
  actionLink_->Changed();
}

// --- The action list --------------------------------------------------------------------------

TZnActionList& TZnCustomPanel::GetActionList() {
  if (actionList_ == nullptr) actionList_ = std::make_unique<TZnActionList>();
  return *actionList_;
}

void TZnCustomPanel::AddAction(const std::vector<TZnCustomAction*>& actions) {
  GetActionList().AddActions(actions);
}

// The key is passed by reference and set to 0 before the action runs, which tells the WM_KEYDOWN
// loop in PanelMessage to stop climbing. A disabled or hidden action leaves the key untouched, so
// a parent's list can still take it.
void TZnCustomPanel::ExecuteShortCut(uint16_t& key, TShiftState shift) {
  if (actionList_ == nullptr || key == 0) return;
  TZnCustomAction* action = actionList_->FindByShortCut(ShortCut(key, shift));
  if (action == nullptr || !action->Enabled() || !action->Visible()) return;
  key = 0;
  action->Execute();
}

// --- Down buttons -------------------------------------------------------------------------------

TZnCustomButton* TZnCustomPanel::GetDownButton() const {
  for (int32_t i = 0; i < ControlCount(); ++i)
    if (auto* button = dynamic_cast<TZnCustomButton*>(Controls(i));
        button != nullptr && button->Down())
      return button;
  return nullptr;
}

// Counts buttons only, not all children: with a label, button A and a down button B the result is
// 1, not 2. No down button gives -1.
int32_t TZnCustomPanel::GetDownButtonIndex() const {
  int32_t count = 0;
  for (int32_t i = 0; i < ControlCount(); ++i) {
    auto* button = dynamic_cast<TZnCustomButton*>(Controls(i));
    if (button == nullptr) continue;
    if (button->Down()) return count;
    ++count;
  }
  return -1;
}

// The old button is released before the new one is pressed, so two are not down together here.
// Null just releases. Setting the current button again returns early, without
// CheckedButtonChanged.
void TZnCustomPanel::SetDownButton(TZnCustomButton* button) {
  TZnCustomButton* previous = GetDownButton();
  if (button == previous) return;
  if (previous != nullptr) previous->SetDown(false);
  if (button != nullptr) button->SetDown(true);
  CheckedButtonChanged();
}

// Uses the same button-only count as GetDownButtonIndex. An index that matches no button, -1
// included, changes nothing.
void TZnCustomPanel::SetDownButtonIndex(int32_t index) {
  int32_t count = 0;
  for (int32_t i = 0; i < ControlCount(); ++i) {
    auto* button = dynamic_cast<TZnCustomButton*>(Controls(i));
    if (button == nullptr) continue;
    if (count++ == index) {
      SetDownButton(button);
      return;
    }
  }
}

}  // namespace zn
