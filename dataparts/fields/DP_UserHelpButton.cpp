/*
 * Opens a help reference after a button press that really got as far as Execute. Press and Execute
 * work together through one flag, since the base press does not tell its caller whether the action
 * was stopped. The settings page keeps no controls for the values itself: it hosts a shared help
 * page and copies the three values in before loading and out after applying.
 */
#include "dataparts/fields/DP_UserHelpButton.h"

#include "controls/forms/ZnButtons.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "shell/plugins/DP_UserHelp.h"
#include "shell/plugins/UserHelpCommon.h"

namespace zn {

inline constexpr int32_t kUserHelpButtonSize = 40;

// --- TUserHelpButton -------------------------------------------------------------------

TUserHelpButton::TUserHelpButton(TComponent* owner) : TDActionButton(owner) {}

TUserHelpButton::~TUserHelpButton() = default;

void TUserHelpButton::Execute() {
  TDActionButton::Execute();
  executed_ = true;
}

void TUserHelpButton::Press(TMouseButton button) {
  // Execute is public and also sets the flag when called outside a press, so a leftover true must
  // be cleared before the base press decides.
  executed_ = false;
  TDActionButton::Press(button);
  // Still false when the base press ended without reaching Execute; no help opens then.
  if (!executed_) return;
  executed_ = false;
  ShowHelp(FileName, Anchor, BrowserMode);
}

void TUserHelpButton::CreateControl() {
  TDActionButton::CreateControl();
  // A loading button is skipped so that its stored bounds are not overwritten by the default size.
  if (!IsLoading() && Button() != nullptr)
    Button()->SetBounds(Button()->Left(), Button()->Top(), kUserHelpButtonSize, kUserHelpButtonSize);
}

std::string TUserHelpButton::GetKindCaption() { return "Кнопка помощи"_cp; }

void TUserHelpButton::GetPropPanelClasses(TPropPanelClasses& list) {
  // Added before the base call, so the help page precedes the pages the base appends.
  list.push_back(&TUserHelpButtonPropPanel::StaticClass());
  TDActionButton::GetPropPanelClasses(list);
}

// --- TUserHelpButtonPropPanel ----------------------------------------------------------

TUserHelpButtonPropPanel::TUserHelpButtonPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  panel_ = new TUserHelpPropPanel(this);
  panel_->SetParent(this);
  panel_->SetLayout(column);
  Caption = panel_->Caption;
  ImageName = panel_->ImageName;
}

TUserHelpButtonPropPanel::~TUserHelpButtonPropPanel() = default;

void TUserHelpButtonPropPanel::LoadControls() {
  TSEPropPanel::LoadControls();
  // With an entity of another class the page's values stay as they were.
  if (auto* button = dynamic_cast<TUserHelpButton*>(Entity()))
    panel_->Values = {button->FileName, button->Anchor, button->BrowserMode};
  panel_->LoadControls();
}

void TUserHelpButtonPropPanel::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  // Has to run before the copy below, which reads the values this call brings up to date from the
  // page.
  panel_->ApplyChanges();
  if (auto* button = dynamic_cast<TUserHelpButton*>(Entity())) {
    button->FileName = panel_->Values.FileName;
    button->Anchor = panel_->Values.Anchor;
    button->BrowserMode = panel_->Values.BrowserMode;
  }
}

// --- Start-up --------------------------------------------------------------------------

namespace {

int32_t gStarts = 0;

// Classes are compared by the address of their class info. The check matters because unregistering
// leaves the class in the registry, and a later start-up comes here again.
void RegisterEntityOnce(const TClassInfo& cls) {
  TClassList& registry = GetScenarioEntityClasses();
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (&registry.GetItem(i) == &cls) return;
  registry.RegisterClass(cls);
}

}  // namespace

void RegisterUserHelpButton() {
  if (gStarts++ > 0) return;
  RegisterEntityOnce(TUserHelpButton::StaticClass());
  using B = TUserHelpButton;
  RegisterPublishedProps(
      B::StaticClass(),
      {TextProp<B>("FileName", [](const B& o) { return o.FileName; }, [](B& o, std::string_view v) { o.FileName = std::string(v); }),
       TextProp<B>("Anchor", [](const B& o) { return o.Anchor; }, [](B& o, std::string_view v) { o.Anchor = std::string(v); }),
       OrdinalProp<B>("BrowserMode", TPropKind::Boolean, 1, [](const B& o) { return o.BrowserMode ? 1 : 0; },
                      [](B& o, int32_t v) { o.BrowserMode = v != 0; })});
}

void UnregisterUserHelpButton() {
  // An extra call at 0 is ignored, so the count never turns negative; only the last matching call
  // removes the properties.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TUserHelpButton::StaticClass());
}

}  // namespace zn
