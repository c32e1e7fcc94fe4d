#include "shell/plugins/DP_TmpTesting.h"

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnForms.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnEdit.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Messages.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientSession.h"
#include "shell/plugins/ServicePlugins.h"

namespace zn {

TTmpTestingPlugin::TTmpTestingPlugin()
    : Caption("Тестирование"_cp), Description("Тестирование разрабатываемых приблуд"_cp), Category("Системные"_cp) {
  action_ = TZnAction::CreateInCategory(this, Category, "Тестирование"_cp, Description, ImageName,
                                        [this](TObject*) { ShowScratchWindow(); });
  action_->SetShortCut(ShortCut('T', kCtrlBit | kAltBit));
  if (auto* host = dynamic_cast<TClientSessionHost*>(Application())) host->AddMainActions({action_});
}

TZnForm* TTmpTestingPlugin::ShowScratchWindow() {
  auto* form = new TZnForm(this);
  try {
    form->GetCaption()->SetText("Тестирование"_cp);
    auto* host = dynamic_cast<TClientSessionHost*>(Application());
    if (TZnCustomPanel* mainPanel = host != nullptr ? host->GetMainPanel() : nullptr) {
      form->SetParent(mainPanel);
    } else {
      AttachToMainForm(*form);
    }
    form->SetPlaceAction(action_);
    TWinControl* client = form->GetClientPanel();
    TZnLayout* column = TZnLayout::CreateFor(client, false, lkColumn);
    auto* editor = new TZnEdit3(form);
    editor->Text().SetTextStyle(tsVertAlignTop | tsHorizAlignLeft | tsMultiline);
    editor->SetParent(client);
    editor->SetLayout(column);
    form->Show();
  } catch (...) {
    delete form;
    throw;
  }
  return form;
}

void TTmpTestingPlugin::SessionStarted() {
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session != nullptr && session->IsDesigner()) action_->SetEnabled(true);
}

void TTmpTestingPlugin::SessionEnding() { action_->SetEnabled(false); }

void RegisterTmpTestingPlugin() { RegisterPluginClassOnce(TTmpTestingPlugin::StaticClass()); }

}  // namespace zn
