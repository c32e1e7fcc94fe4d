/*
 * Offers designers an action that opens an image library window. The constructor creates the
 * action disabled and adds it to the host's main actions; SessionStarted and SessionEnding switch
 * it, and its handler calls ShowBrowser.
 */
#include "shell/plugins/DP_ImageBrowser.h"

#include "controls/images/ZnImageDialog.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/ShortCutText.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientSession.h"
#include "shell/plugins/ServicePlugins.h"

namespace zn {

TImageBrowserPlugin::TImageBrowserPlugin()
    : Caption("Браузер икон"_cp), Description("Браузер икон"_cp), Category("Системные"_cp) {
  action_ = TZnAction::CreateInCategory(this, Category, "Браузер икон"_cp, "Браузер икон"_cp, ImageName,
                                        [this](TObject*) { ShowBrowser(); });
  action_->SetShortCut(TextToShortCut("Ctrl+I"));
  action_->SetEnabled(false);
  // An application that is no session host gets no menu entry, but the action itself still exists.
  if (auto* host = dynamic_cast<TClientSessionHost*>(Application())) host->AddMainActions({action_});
}

TZnImageDialog* TImageBrowserPlugin::ShowBrowser() {
  // Each call makes another window. If attaching or showing it fails, it is deleted here, so no
  // half-prepared window stays with the plug-in.
  auto* dialog = new TZnImageDialog(this);
  try {
    AttachToMainForm(*dialog);
    dialog->SetPlaceAction(action_);
    dialog->Show();
  } catch (...) {
    delete dialog;
    throw;
  }
  return dialog;
}

void TImageBrowserPlugin::SessionStarted() {
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session != nullptr && session->IsDesigner()) action_->SetEnabled(true);
}

void TImageBrowserPlugin::SessionEnding() { action_->SetEnabled(false); }

void RegisterImageBrowserPlugin() { RegisterPluginClassOnce(TImageBrowserPlugin::StaticClass()); }

}  // namespace zn
