/*
 * Edits the two colours and the picture of a desktop painter, either in a two-tab option page or
 * in a modal dialog. TDesktopOptions copies the painter's state in LoadControls, lets the buttons
 * change only that copy and writes it back in ApplyChanges, so a painter must be bound before
 * either call. Storing is left to the code around it: the option page stores the system painter
 * through the application, while the user's painter is saved by marking the session's layout
 * changed. The plug-in reaches its dialog from the session start through opened forms, the
 * desktop's mouse signal and a context menu.
 */
#include "shell/plugins/DP_DesktopOptions.h"
#include "shell/plugins/ServicePlugins.h"

#include <vector>

#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/images/ZnImage.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Messages.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/Cells.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "session/client/DesignContext.h"
#include "shell/core/SC_ScenarioEntity.h"
#include "store/blobs/ZnImageImport.h"

namespace zn {

namespace {

// A neutral grey behind the preview. The chosen colours appear on the two buttons only, not in the
// view.
constexpr TColor kViewBackground = 0xA8A8A8;

}  // namespace

// --- TDesktopOptions --------------------------------------------------------------------

TDesktopOptions::TDesktopOptions(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Настройка рабочего стола"_cp;
  ImageName = "desktop";
  TZnLayout* row = TZnLayout::CreateFor(this, false, lkRow);
  row->SetSpacing(4);
  TBuilderTarget target(*row);
  // gbPush makes the following controls go into this group until PopLayout, which returns to the
  // row so that the next group stands beside this one.
  AddGroupBox("Цвет подложки"_cp, gbColumn | gbPush);
  color1_ = AddButton(1, "Цвет 1"_cp, "", [this](TObject*, const TZnClickRecord&) { ChooseColor(0); }, "", ckLeft);
  color2_ = AddButton(1, "Цвет 2"_cp, "", [this](TObject*, const TZnClickRecord&) { ChooseColor(1); }, "", ckLeft);
  PopLayout();
  AddGroupBox("Изображение"_cp, gbColumn | gbPush);
  view_ = AddControl<TZnImagePanel>();
  view_->SetFrame(fsSunken);
  view_->SetFrameWidth(1);
  view_->SetDoubleBuffered(true);
  view_->SetColor(kViewBackground);
  view_->Constraints().SetMinWidth(160);
  view_->Constraints().SetMinHeight(120);
  load_ = AddButton(1, "Загрузить"_cp, "fileopen", [this](TObject*, const TZnClickRecord&) { ChoosePicture(); }, "",
                    ckLeft);
  wallpaper_ = AddButton(1, "Взять с рабочего стола Windows"_cp, "",
                         [this](TObject*, const TZnClickRecord&) { TakeWallpaper(); }, "", ckLeft);
  clear_ = AddButton(1, "Очистить"_cp, "eraser", [this](TObject*, const TZnClickRecord&) { ClearPicture(); }, "",
                     ckLeft);
  PopLayout();
}

TDesktopOptions::~TDesktopOptions() = default;

// An empty image object counts as no picture, so ApplyChanges clears the painter's picture instead
// of giving it an empty copy.
TZnImage* TDesktopOptions::ViewImage() const {
  TZnImage* image = view_->Image().GetImage();
  return TZnImage::IsEmpty(image) ? nullptr : image;
}

// Keeps the stored value and the button in step; ApplyChanges reads colors_, not the button. The
// index must be 0 or 1, the size of colors_.
void TDesktopOptions::SetButtonColor(int32_t index, TColor color) {
  colors_[index] = color;
  (index == 0 ? color1_ : color2_)->SetColor(color);
}

void TDesktopOptions::LoadControls() {
  // Without a painter the controls stay as they are, and ApplyChanges likewise does nothing.
  if (painter_ == nullptr) return;
  SetButtonColor(0, painter_->Color1());
  SetButtonColor(1, painter_->Color2());
  // A clone, so that loading or clearing a picture in the view leaves the painter's own one alone
  // until ApplyChanges.
  view_->Image().SetImage(TZnImage::Clone(painter_->Image()));
}

void TDesktopOptions::ApplyChanges() {
  if (painter_ == nullptr) return;
  painter_->SetColor1(colors_[0]);
  painter_->SetColor2(colors_[1]);
  TZnImage* shown = ViewImage();
  painter_->SetImage(shown != nullptr ? TZnImage::Clone(shown) : nullptr);
}

void TDesktopOptions::ChooseColor(int32_t index) {
  // The dialog edits this local copy, so a cancelled choice leaves colors_ and the button
  // unchanged. The list of custom colours starts empty on each call and is not kept.
  uint32_t color = colors_[index];
  std::vector<std::string> custom;
  if (SelectColorDialog(color, custom)) SetButtonColor(index, color);
}

void TDesktopOptions::ChoosePicture() {
  TFileDialogParams params;
  params.Title = "Укажите картинку рабочего стола"_cp;
  params.Filter = "Изображения (bmp, jpg, png, ico)|*.bmp;*.jpg;*.png;*.ico|Все файлы (*.*)|*.*"_cp;
  params.Options = fdFileMustExist;
  std::string file;
  if (OpenFileDialog(params, file)) LoadPictureFile(file);
}

void TDesktopOptions::TakeWallpaper() {
  const std::string file = GetWallpaperFile();
  // A missing file ends here quietly, whereas LoadPictureFile would raise on it.
  if (file.empty() || !FileExists(file)) return;
  LoadPictureFile(file);
}

void TDesktopOptions::ClearPicture() { view_->Image().SetImage(nullptr); }

void TDesktopOptions::LoadPictureFile(std::string_view fileName) {
  // The file is read and the image created before SetImage is called, so if either step raises,
  // the view keeps its previous picture.
  TCellPtr cell(TZnImageImport::LoadFromFile(fileName));
  view_->Image().SetImage(TZnImage::CreateFromCell(cell.get()));
}

// --- TDesktopAppOptPanel ----------------------------------------------------------------

TDesktopAppOptPanel::TDesktopAppOptPanel(TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = "Настройка рабочих столов"_cp;
  ImageName = "desktop";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  pages_ = AddControl<TZnPageControl>();
  struct TTab {
    std::string Caption;
    const char* Image;
    TDesktopOptions** Options;
  };
  // Each entry carries the address of the member to fill, so the loop sets user_ from the first
  // tab and system_ from the second.
  for (const TTab& t : {TTab{"Пользовательский"_cp, "accessuser", &user_}, TTab{"Системный"_cp, "object", &system_}}) {
    TZnTab* tab = pages_->AddTab(t.Caption, t.Image);
    auto* page = dynamic_cast<TZnCustomPanel*>(tab->Page());
    TZnLayout* inPage = TZnLayout::CreateFor(page, false, lkColumn);
    TBuilderTarget pageTarget(*inPage);
    *t.Options = AddControl<TDesktopOptions>();
  }
}

// An explicitly set Application wins over the global one. Both can be nil, which is why the
// callers check the result or use a dynamic_cast that passes nil through.
TCustomApplication* TDesktopAppOptPanel::App() const {
  if (Application != nullptr) return Application;
  return ClientApplication;
}

TClientSession* TDesktopAppOptPanel::Session() const {
  TCustomApplication* app = App();
  return app != nullptr ? dynamic_cast<TClientSession*>(app->Session()) : nullptr;
}

// Binds the painters anew on each load, before the tabs read through them. A tab whose application
// or session is absent gets nil, and its load then does nothing.
void TDesktopAppOptPanel::LoadControls() {
  auto* client = dynamic_cast<TClientApplication*>(App());
  system_->SetPainter(client != nullptr ? &client->Painter() : nullptr);
  TClientSession* session = Session();
  user_->SetPainter(session != nullptr ? &session->Painter() : nullptr);
  system_->LoadControls();
  user_->LoadControls();
}

// The two halves are independent: without a session the system tab is still applied and stored. In
// each half the tab writes into its painter first, so that the store or the layout mark follows
// the new values.
void TDesktopAppOptPanel::ApplyChanges() {
  if (auto* client = dynamic_cast<TClientApplication*>(App())) {
    system_->ApplyChanges();
    client->StorePainter();
  }
  if (TClientSession* session = Session()) {
    user_->ApplyChanges();
    session->MarkLayoutChanged();
  }
}

// --- TDesktopUserOptPlugin --------------------------------------------------------------

TDesktopUserOptPlugin::TDesktopUserOptPlugin() : Caption("Настройка рабочего стола"_cp), Category("Системные"_cp) {
  action_ = TZnAction::CreateInCategory(this, Category, "Настройка"_cp, "", "configure",
                                        [this](TObject*) { ShowDesktopDialog(); });
}

TDesktopUserOptPlugin::~TDesktopUserOptPlugin() = default;

TClientSession* TDesktopUserOptPlugin::Session() const {
  return Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
}

// The desktop panel is reached through the forms the session opens, so the plug-in listens for
// those rather than looking for a panel here.
void TDesktopUserOptPlugin::SessionStarted() {
  if (TClientSession* session = Session())
    GetConnections()->Connect(session->FormOpenedSignal(), SignalMethod<&TDesktopUserOptPlugin::OnFormOpened>(this));
}

// The signal passes a TFormLoadParams pointer as an integer. Forms whose control is not a desktop
// panel are ignored.
void TDesktopUserOptPlugin::OnFormOpened(TObject*, intptr_t param) {
  auto* params = reinterpret_cast<TFormLoadParams*>(param);
  if (params == nullptr || params->FormEntity == nullptr) return;
  if (auto* desktop = dynamic_cast<TZnDesktopPanel*>(params->FormEntity->GetControl())) HookDesktop(*desktop);
}

void TDesktopUserOptPlugin::HookDesktop(TZnDesktopPanel& desktop) {
  GetConnections()->Connect(desktop.MouseSignal(), SignalMethod<&TDesktopUserOptPlugin::OnDesktopMouse>(this));
}

void TDesktopUserOptPlugin::OnDesktopMouse(TObject*, intptr_t param) {
  const auto* record = reinterpret_cast<const TZnClickRecord*>(param);
  if (record == nullptr || record->Button != mbRight) return;
  // Only a plain right press opens the menu; one with Shift, Alt or Ctrl held is left alone.
  if ((record->Shift & (kShiftBit | kAltBit | kCtrlBit)) != 0) return;
  TClientSession* session = Session();
  if (session == nullptr || !session->RunMode()) return;
  // Built once and reused for later presses. The plug-in owns the menu, and its single item runs
  // the same action as the plug-in's own command.
  if (menu_ == nullptr) {
    menu_ = new TZnPopupMenu(this);
    TZnMenuItem::CreateForAction(menu_, action_);
  }
  session->ShowContextMenu(*menu_, record->ScreenPoint);
}

void TDesktopUserOptPlugin::ShowDesktopDialog() {
  TClientSession* session = Session();
  if (session == nullptr) return;
  // The dialog lives only for this call, because Execute returns after it is closed. The options
  // panel is created with the dialog as owner and so must not be deleted separately.
  auto dialog = std::make_unique<TZnPropHostDialog>();
  dialog->SetName(kDesktopDialogName);
  auto* host = dynamic_cast<TClientSessionHost*>(Application());
  // Prefers the host's main panel as parent and falls back to the main form when there is no
  // client host or it has no main panel.
  if (TZnCustomPanel* mainPanel = host != nullptr ? host->GetMainPanel() : nullptr) {
    dialog->SetParent(mainPanel);
  } else {
    AttachToMainForm(*dialog);
  }
  dialog->SetButtons(dbOk | dbCancel);
  auto* options = new TDesktopOptions(dialog.get());
  // Has to be bound before Execute: with a nil painter the panel would neither load nor apply
  // anything.
  options->SetPainter(&session->Painter());
  options->SetBounds(0, 0, 520, 220);
  dialog->SetPropPanel(options);
  dialog->GetCaption()->SetText(options->Caption);
  dialog->GetIcon()->SetImageName(options->ImageName);
  dialog->FitToContent();
  dialog->SetPosition(poParentCenter);
  // Marks the layout only when Execute returns true, so a cancelled dialog does not cause the
  // session's layout to be saved.
  if (dialog->Execute()) session->MarkLayoutChanged();
}

void RegisterDesktopOptions() {
  RegisterPluginClassOnce(TDesktopUserOptPlugin::StaticClass());
  RegisterAppOptionPage<TDesktopAppOptPanel>();
}

}  // namespace zn
