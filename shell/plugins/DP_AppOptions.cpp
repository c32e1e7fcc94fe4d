/*
 * Builds the settings window from the registered option pages and ties it to one action. The
 * constructor asks each registered class whether it shows, adds the pages and sorts the tree once.
 * The plug-in creates the action, offers it to the host's main actions and, when a session starts,
 * to its toolbar. Opening the window also hangs a disabler on it, which holds the action off while
 * the window lives.
 */
#include "shell/plugins/DP_AppOptions.h"
#include "shell/plugins/ServicePlugins.h"

#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Messages.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientSession.h"
#include "shell/plugins/AppOptions.h"

namespace zn {

// --- TAppOptionsDialog ------------------------------------------------------------------

TAppOptionsDialog::TAppOptionsDialog(TComponent* owner, TCustomApplication* application) : TZnTreePageDialog(owner) {
  GetCaption()->SetText("Настройки программы"_cp);
  GetIcon()->SetImageName("configure");
  SetBounds(Left(), Top(), 720, 480);
  if (AppOptionPagesRegistered()) {
    TClassList& classes = AppOptionPageClasses();
    for (int32_t i = 0; i < classes.GetCount(); ++i) {
      const TAppOptionPageEntry* entry = AppOptionPageEntry(classes.GetItem(i));
      // A class in the list without an entry is passed over. The question is put to the class, so
      // a hidden page is never constructed.
      if (entry == nullptr || !entry->IsPageVisible(application)) continue;
      entry->AddPage(PageControl());
    }
  }
  // By caption, once: pages added later keep their place.
  TZnTree& tree = PageControl().Tree();
  // The caption comparison is lent to the tree for this one sort, and the former handler is put
  // back afterwards.
  const TZnTreeCompare saved = tree.OnCompare;
  tree.OnCompare = [&tree](TZnCustomTreeItem& a, TZnCustomTreeItem& b) { return tree.CompareByCaption(a, b); };
  tree.SortAll();
  tree.OnCompare = saved;
  PageControl().SelectFirstPage();
}

TAppOptionsDialog::~TAppOptionsDialog() { MarkDestroying(); }

// --- TAppOptionsPlugin ------------------------------------------------------------------

TAppOptionsPlugin::TAppOptionsPlugin()
    : Caption("Настройки приложения"_cp), Description("Отображает окно с настройками приложения."_cp),
      Category("Системные"_cp) {
  action_ = TZnAction::CreateNamedInCategory(this, kAppOptionsActionName, Category, "Настройка приложения"_cp,
                                             "Настройка приложения"_cp, ImageName,
                                             [this](TObject*) { ShowOptions(); });
  action_->SetShortCut(ShortCut('O', kCtrlBit | kAltBit));
  // Only an application that is also a session host has main actions; in others the action still
  // exists on the plug-in.
  if (auto* host = dynamic_cast<TClientSessionHost*>(Application())) host->AddMainActions({action_});
}

TAppOptionsPlugin::~TAppOptionsPlugin() = default;

TAppOptionsDialog* TAppOptionsPlugin::ShowOptions() {
  // A failure while the pages are made frees what was made and passes on.
  auto* dialog = new TAppOptionsDialog(this, Application());
  try {
    // The dialog owns the disabler, so the two go together, on the failure path below as well.
    new TZnActionDisabler(action_, dialog);
    auto* host = dynamic_cast<TClientSessionHost*>(Application());
    TZnCustomPanel* mainPanel = host != nullptr ? host->GetMainPanel() : nullptr;
    if (mainPanel != nullptr) {
      dialog->SetParent(mainPanel);
    } else {
      // Without a host panel the window goes to the main form.
      AttachToMainForm(*dialog);
    }
    dialog->SetPlaceAction(action_);
    dialog->Show();
  } catch (...) {
    delete dialog;
    throw;
  }
  return dialog;
}

void TAppOptionsPlugin::SessionStarted() {
  // Both the application and its session may be absent or of another kind; then there is no
  // toolbar to fill.
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session != nullptr) session->AddToolbarActions({action_});
}

void RegisterAppOptionsPlugin() {
  // The registry must exist before any page class is registered, so it comes first.
  RegisterAppOptions();
  RegisterPluginClassOnce(TAppOptionsPlugin::StaticClass());
}

void UnregisterAppOptionsPlugin() { UnregisterAppOptions(); }

}  // namespace zn
