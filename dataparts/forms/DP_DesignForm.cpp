/*
 * Implements the forms that a client session shows at run time and edits in design mode: windows,
 * list windows with a grid, and a desktop panel. TDesignFormPlugin picks the class from the form's
 * declaration; CreateControl then builds the window or panel and a data source where none exists,
 * and AfterLoad places and shows the result. UpdateRunState switches the same objects between
 * designing and running. A user's close request passes through the pending edits of the data
 * sources and ends in a posted release, so the form outlives the event that closed it.
 * RegisterDesignForm makes the classes and their stored properties known and is paired with
 * UnregisterDesignForm.
 */
#include "dataparts/forms/DP_DesignForm.h"

#include <algorithm>
#include <map>
#include <exception>
#include <utility>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/ZnForms.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Timers.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "dataparts/grid/DP_Grid.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omFormFiles.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "session/client/ClientSetting.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/transport/AppSignals.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

constinit TUnitLog gLog(kDesignFormLogChannel);
// Number of RegisterDesignForm calls not yet balanced by UnregisterDesignForm; only the first
// start and the last stop do any work.
int32_t gStarts = 0;

// Built on first use, so the hook can be set whatever the initialization order of the units. An
// empty hook means that no dialog is installed, and callers test for that before calling it.
TFormPropsDialogHook& PropsHook() {
  static TFormPropsDialogHook hook;
  return hook;
}
TFormExportDialogHook& ExportHook() {
  static TFormExportDialogHook hook;
  return hook;
}

// The modal results of the closing question.
constexpr int32_t kAnswerCancel = 2;
constexpr int32_t kAnswerYes = 6;
constexpr int32_t kAnswerNo = 7;
// Yes, No and Cancel.
constexpr uint8_t kYesNoCancel = 28;
// The setting's action that goes back to the previous step.
constexpr int32_t kSettingActionBack = 2;

// The declaration of the form of the address; nil when the access layer knows none.
std::shared_ptr<const TFormDecl> DeclOf(const TOMFormAddr* addr) {
  TOMGlobal* global = OMGlobal();
  // Text addresses and addresses without a target are turned away before the access layer is
  // asked, so callers may pass whatever address they hold, including none.
  if (global == nullptr || addr == nullptr || addr->IsText || !addr->HasTarget()) return nullptr;
  try {
    std::shared_ptr<TOMForm> form = global->GetForm(*addr);
    return form ? form->GetDecl() : nullptr;
  } catch (const EZnException& e) {
    // A failed lookup is logged and then reads like an unknown form, so callers need only one path
    // for a missing declaration.
    gLog.WriteOrByName(e.what());
    return nullptr;
  }
}

// The panel the session's forms live in: its desktop panel, else the host's main panel.
TWinControl* FormPanelOf(TClientSession* session) {
  if (session == nullptr) return nullptr;
  if (TZnDesktopPanel* desktop = session->DesktopPanel()) return desktop;
  if (TClientSessionHost* host = session->Host()) return host->GetMainPanel();
  return nullptr;
}

// The live designed forms with the serial each got when made: a deferred call names its
// form by both, so that a call that comes after the form went (or after another form took
// its address) does nothing.
std::map<const TDesignCustomForm*, uint64_t>& LiveForms() {
  static std::map<const TDesignCustomForm*, uint64_t> forms;
  return forms;
}
// Raised before use, so the first form gets 1. If form 5 is freed and form 6 lands at the same
// address, a ticket made for 5 finds serial 6 there and is dropped.
uint64_t gFormSerial = 0;

// dkFocus ends in FocusFirstEditStop, dkFree in Release.
enum TDeferredKind : uint8_t { dkFocus, dkFree };

// Payload of one posted call. Form serves only as a lookup key until RunDeferred has matched it
// and Serial against LiveForms; reading through it earlier could touch a freed form.
class TFormTicket : public TObject {
  ZN_CLASS(TFormTicket, TObject)

 public:
  TFormTicket(TDesignCustomForm* form, uint64_t serial, TDeferredKind kind)
      : Form(form), Serial(serial), Kind(kind) {}
  TDesignCustomForm* Form;
  uint64_t Serial;
  TDeferredKind Kind;
};

// The size grip in the bottom-right corner of a resizable form: a press there sizes the
// form by its right and bottom sides, as its border does.
class TFormSizeGrip : public TZnCustomPanel {
  ZN_CLASS(TFormSizeGrip, TZnCustomPanel)

 public:
  explicit TFormSizeGrip(TZnForm& form) : form_(form) {
    // Without opFocusable the grip is no stop for the keyboard focus, and being transparent it
    // lets the client area show between its dots.
    SetOptions((Options() | opTransparent) & ~opFocusable);
    SetFrameWidth(0);
    Cursor().SetKind(kDiagonalCursor);
  }

 protected:
  void PaintBackground(TCanvas&) override {}
  // Three diagonal rows of dots, a dark dot with a light one below and right of it.
  void PaintForeground(TCanvas& canvas) override {
    const int32_t right = Width() - 1;
    const int32_t bottom = Height() - 1;
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t dot = 0; dot <= row; ++dot) {
        // With a width and height of 16, right and bottom are 15, so row 2 puts its dots at
        // (4,12), (8,8) and (12,4), while row 0 has the single dot (12,12) nearest the corner. The
        // rows hold 1, 2 and 3 dots.
        const int32_t x = right - 3 - 4 * (row - dot);
        const int32_t y = bottom - 3 - 4 * dot;
        // The light square is drawn first so that the dark one covers the corner where the two
        // overlap.
        canvas.FillRect(TRect{x + 1, y + 1, x + 3, y + 3}, kGripLight);
        canvas.FillRect(TRect{x, y, x + 2, y + 2}, kGripShade);
      }
  }
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    // A maximized form, or one whose sizing border is switched off, treats the press as an
    // ordinary panel click.
    if (button == mbLeft && (form_.Options() & opBorderSizing) != 0 && !form_.Maximized()) {
      // The press arrives in the grip's own coordinates and is turned into screen coordinates,
      // which do not shift when the grip moves along with the corner.
      form_.BeginSizingAt(fsRight | fsBottom, ClientToScreen(TPoint{x, y}));
      return;
    }
    TZnCustomPanel::MouseDown(button, shift, x, y);
  }

 private:
  // The cursor kind of sizing by the bottom-right corner.
  static constexpr uint8_t kDiagonalCursor = 6;
  static constexpr TColor kGripShade = 0x808080;
  static constexpr TColor kGripLight = 0xFFFFFF;
  // The grip sits inside this form's client panel and is freed with the form, so the reference
  // stays valid for the grip's whole life.
  TZnForm& form_;
};

// Compares classes by the address of their class info. The registries keep their classes after
// UnregisterDesignForm, so a second start would otherwise enter each class twice.
void RegisterOnce(TClassList& list, const TClassInfo& cls) {
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (&list.GetItem(i) == &cls) return;
  list.RegisterClass(cls);
}

}  // namespace

// Replaces the dialog set before; UnregisterDesignForm passes nullptr to drop it.
void SetFormPropsDialog(TFormPropsDialogHook hook) { PropsHook() = std::move(hook); }
void SetFormExportDialog(TFormExportDialogHook hook) { ExportHook() = std::move(hook); }
bool HasFormPropsDialog() { return static_cast<bool>(PropsHook()); }
bool HasFormExportDialog() { return static_cast<bool>(ExportHook()); }

// --- TDesignCustomForm ------------------------------------------------------------------

TDesignCustomForm::TDesignCustomForm(TComponent* owner) : TCustomFormEntity(owner) {
  // From here on Defer accepts this form; the destructor takes the entry out again.
  LiveForms()[this] = ++gFormSerial;
  // The form hears every new selection of its data source (the first focuses its edit stop).
  SetOptions(Options() | kEntityFollowsData);
  // The directory has to exist before the constructor of TDesignForm runs, which hangs its change
  // handler on it.
  SetDSDirectory(std::make_unique<TDSDirectory>());
  closeSignal_ = new TSignal(this);
  refreshAction_ = TZnAction::CreateShortCut(this, "Обновить данные"_cp, "res>apply",
                                             ShortCut('R', 4), [this](TObject*) { RefreshData(); });
  // Stays hidden until UpdateFormActions finds the form in run mode.
  refreshAction_->SetVisible(false);
}

// Removing the entry cancels the tickets still waiting for this form: RunDeferred no longer finds
// it and only frees them.
TDesignCustomForm::~TDesignCustomForm() { LiveForms().erase(this); }

// Posts a focus or free request instead of acting at once, so the caller's event can finish on a
// live form. A form that is not in LiveForms posts nothing.
void TDesignCustomForm::Defer(uint8_t kind) {
  auto it = LiveForms().find(this);
  if (it == LiveForms().end()) return;
  auto* ticket = new TFormTicket(this, it->second, static_cast<TDeferredKind>(kind));
  try {
    // The handler is static and gets no instance, because the form may be gone when it runs. Once
    // posted, the ticket belongs to RunDeferred; only if posting throws is it deleted here.
    AppSignals().PostSignal(TSignalHandler{&TDesignCustomForm::RunDeferred, nullptr}, ticket);
  } catch (...) {
    delete ticket;
    throw;
  }
}

void TDesignCustomForm::RunDeferred(TObject*, TObject* data, intptr_t) {
  // Takes ownership first, so that every return below frees the ticket.
  std::unique_ptr<TFormTicket> ticket(dynamic_cast<TFormTicket*>(data));
  if (!ticket) return;
  // Looks up the bare pointer value and compares serials before the form itself is touched.
  auto it = LiveForms().find(ticket->Form);
  if (it == LiveForms().end() || it->second != ticket->Serial) return;
  TDesignCustomForm* form = ticket->Form;
  if (ticket->Kind == dkFocus)
    form->FocusFirstEditStop();
  else
    form->Release();
}

void TDesignCustomForm::SetAutoUpdateInterval(int32_t ms) {
  // Negative values become 0, which means no automatic update: -5 is kept as 0. During loading the
  // timer is left alone, and AfterLoad starts it.
  autoUpdateInterval_ = std::max(0, ms);
  if (!IsLoading()) UpdateTimer();
}

// Returns a fresh list of the client data sources, without owning them; sources of other classes
// are left out. The directory counts from 1, hence the loop from 1 up to and including Count().
std::vector<TClDataSource*> TDesignCustomForm::FormSources() {
  std::vector<TClDataSource*> list;
  TDSDirectory* directory = OwnDSDirectory();
  if (directory == nullptr) return list;
  for (int32_t i = 1; i <= directory->Count(); ++i)
    if (auto* source = dynamic_cast<TClDataSource*>(directory->GetSource(i))) list.push_back(source);
  return list;
}

void TDesignCustomForm::RefreshAll() {
  TClientSession* session = GetSession();
  std::vector<TClDataSource*> sources = FormSources();
  if (session != nullptr && !sources.empty()) session->GetDSGroup().RequeryList(sources, true, false, true);
  // Set even when there was nothing to query. TDesignDesktop::UpdateRunState requeries only after
  // this flag is set.
  refreshedOnce_ = true;
}

void TDesignCustomForm::RefreshData() {
  RefreshAll();
  ShowInfoNotice("Данные обновлены"_cp);
}

// Does the timed refresh without a notice and without touching refreshedOnce_, unlike RefreshData.
void TDesignCustomForm::TimerTicked() {
  TClientSession* session = GetSession();
  std::vector<TClDataSource*> sources = FormSources();
  if (session == nullptr || sources.empty()) return;
  try {
    session->GetDSGroup().RequeryList(sources, true, true, true);
  } catch (const std::exception& e) {
    // A failing timed refresh must not stop the timer or end the loop.
    gLog.WriteOrByName(e.what());
  }
}

// Single place that decides whether the timer runs: loading finished, interval above 0 and run
// mode. Call it after a change to any of the three. Before CreateControl has made the timer it
// does nothing, and CreateControl calls it at its end.
void TDesignCustomForm::UpdateTimer() {
  if (timer_ == nullptr) return;
  const bool on = !IsLoading() && autoUpdateInterval_ > 0 && IsRunMode();
  if (on) timer_->SetInterval(static_cast<uint32_t>(autoUpdateInterval_));
  timer_->SetEnabled(on);
}

void TDesignCustomForm::Close() {
  // The close signal and CloseForm can lead back here, for example through a data source that
  // reports its end; the flag turns such a nested call into nothing.
  if (closing_) return;
  closing_ = true;
  // Fires before CloseForm is asked, so listeners hear it even when CloseForm then answers false.
  closeSignal_->Fire();
  bool closed = false;
  try {
    closed = CloseForm();
  } catch (...) {
    closing_ = false;
    throw;
  }
  // A refused close clears the flag so that a later attempt gets through. After a successful one
  // it stays set until the posted release arrives.
  if (!closed) closing_ = false;
}

// The base form has nothing to ask or hide and just posts its release; TDesignForm replaces this
// with its own steps.
bool TDesignCustomForm::CloseForm() {
  PostFree();
  return true;
}

void TDesignCustomForm::PostFree() {
  // Several paths may ask for the release, such as CloseForm and the closed state of a setting;
  // the flag keeps it to one ticket, as a second release must not follow the first.
  if (freePosted_) return;
  freePosted_ = true;
  Defer(dkFree);
}

void TDesignCustomForm::UpdateFormActions() { refreshAction_->SetVisible(IsRunMode()); }

void TDesignCustomForm::CreateControl() {
  TCustomFormEntity::CreateControl();
  TClientSession* session = GetSession();
  // Only a form without sources gets a default one, so a repeated call keeps the source made
  // earlier.
  if (OwnDataSourceCount() == 0) {
    if (TCustomDataSource* source = CreateOwnDataSource(true)) {
      auto* client = dynamic_cast<TClDataSource*>(source);
      // The default source gets its own copy of the type address, so it does not depend on the
      // lifetime of the form's address.
      if (TOMTypeAddr* type = GetTypeAddr(); type != nullptr && client != nullptr)
        client->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
      std::shared_ptr<const TFormDecl> decl = DeclOf(FormAddr());
      // Without a declaration the source is treated as not being a list.
      if (client != nullptr) client->SetIsList(decl != nullptr && decl->FormKind == fkList);
      source->DeleteProtect = true;
      SetDataSource(source);
    }
  }
  if (session != nullptr)
    if (TFormLoadParams* params = session->CurrentLoadParams(); params != nullptr && params->Setting != nullptr)
      Setting = params->Setting;
  UpdateFormActions();
  // Made once and kept over repeated calls. It starts disabled, and UpdateTimer below decides
  // whether it may run.
  if (timer_ == nullptr) {
    timer_ = new TTimer(this);
    timer_->SetEnabled(false);
    timer_->SetOnTimer([this](TTimer&) { TimerTicked(); });
  }
  UpdateTimer();
}

void TDesignCustomForm::AfterLoad() {
  TCustomFormEntity::AfterLoad();
  // UpdateTimer kept the timer off as long as IsLoading() held; this call lets a loaded interval
  // take effect.
  UpdateTimer();
}

void TDesignCustomForm::DataChanged() {
  // Only the first change of data after the flag was set moves the focus; later ones leave the
  // user where he is. The move is posted, so it happens after the base class has handled the new
  // data.
  if (focusPending_) {
    focusPending_ = false;
    Defer(dkFocus);
  }
  TCustomFormEntity::DataChanged();
}

void TDesignCustomForm::FocusFirstEditStop() {
  // A form without an edit stop, or whose stop has no windowed control, keeps its focus as it is.
  TCustomScenarioEntity* stop = GetFirstEditStop();
  auto* control = stop != nullptr ? dynamic_cast<TWinControl*>(stop->GetControl()) : nullptr;
  if (control == nullptr) return;
  if (IZnForm* form = FindOwningForm(control)) form->FocusControl(control);
}

void TDesignCustomForm::UpdateRunState() {
  TCustomFormEntity::UpdateRunState();
  if (auto* source = dynamic_cast<TCustomDataSource*>(DataSource())) {
    TOMTypeAddr* own = GetTypeAddr();
    const TOMTypeAddr* cls = source->GetClassAddr();
    // Fixes the source to the form's own type only where the source's class differs from it. A
    // source of class 10 in a form of type 12 gets 12; if both are 12 it gets 0.
    if (own != nullptr && cls != nullptr) source->SetFixedType(cls->IDT != own->IDT ? own->IDT : 0);
  }
  UpdateFormActions();
  UpdateTimer();
}

// --- TDesignForm ------------------------------------------------------------------------

TDesignForm::TDesignForm(TComponent* owner) : TDesignCustomForm(owner) {
  // Made here because CreateControl adds it to the menu. It shows in design mode only, see
  // UpdateFormActions.
  constructorAction_ = TZnAction::CreateShortCut(this, "Конструкторская форма"_cp, "form", 0,
                                                 [this](TObject*) { OpenConstructorForm(); });
  constructorAction_->SetVisible(false);
  // Sources registered after the form was made or loaded are followed as they come;
  // while loading AfterLoad follows them all at once.
  if (TDSDirectory* directory = OwnDSDirectory())
    directory->OnChange = [this](TDSArray&) {
      // Before the window exists nothing is connected; CreateControl or AfterLoad follows the
      // sources that came by then.
      if (!IsLoading() && form_ != nullptr) FollowSources();
    };
}

TDesignForm::~TDesignForm() {
  // The sources leave the directory while the base frees them: this part is gone by then.
  if (TDSDirectory* directory = OwnDSDirectory()) directory->OnChange = nullptr;
  // The children go first, while the window that holds their controls still exists.
  FreeChildren();
  DestroyForm();
}

void TDesignForm::DestroyForm() {
  if (form_ == nullptr) return;
  // The field is cleared before the delete because the window reports its removal to Notification;
  // that call, and whatever else runs meanwhile, must already see no window.
  TZnForm* form = std::exchange(form_, nullptr);
  sizeGrip_ = nullptr;  // freed with the form
  delete form;
}

void TDesignForm::Notification(TComponent* component, TComponentOperation operation) {
  TDesignCustomForm::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == form_) {
    // The window can also be destroyed from outside, for instance with its parent; clearing the
    // pointer keeps the destructor from deleting it again.
    form_ = nullptr;
    sizeGrip_ = nullptr;  // freed with the form
  }
  // A freed source must leave the list. Otherwise FollowSources would take a new source at the
  // same address for one already connected and skip it.
  std::erase(followed_, component);
}

std::string TDesignForm::SizeStoreName() const {
  // An empty name tells StoreSize and RestoreSize to do nothing. With an address the name carries
  // the form's GUID, so each form keeps a size of its own.
  if (FormAddr() == nullptr) return std::string();
  return std::string(kUserFormStorePrefix) + GUIDToHex(FormAddr()->GUID);
}

void TDesignForm::CreateControl() {
  TDesignCustomForm::CreateControl();
  TClientSession* session = GetSession();
  // The window and its handlers are built once; the actions, the caption and the following of
  // sources after this block run on every call and tolerate repetition.
  if (form_ == nullptr) {
    form_ = new TZnForm();
    // Asks for notice of the window's removal, on which Notification relies to clear form_.
    FreeNotification(form_);
    // Kept hidden while it is being filled; AfterLoad shows it, or the setting through
    // ApplyFormState.
    form_->SetVisible(false);
    form_->SetParent(FormPanelOf(session));
    form_->SetPosition(poNone);
    if (session != nullptr)
      if (TFormLoadParams* params = session->CurrentLoadParams(); params != nullptr && params->Action != nullptr)
        form_->SetPlaceAction(params->Action);
    form_->SetOptions(form_->Options() | opBorderSizing);
    TZnFormClientPanel& client = form_->ClientPanel();
    client.SetOptions(client.Options() | opDesignGrid | opDesignOutline);
    form_->OnCloseQuery = [this](TObject*, bool& canClose) { FormCloseQuery(canClose); };
    form_->Header().IconButton().OnClick = [this](TControl&) {
      if (menu_ == nullptr) return;
      if (!IsRunMode())
        if (TMenuItem* single = menu_->SingleActiveItem()) {
          single->Click();
          return;
        }
      const TPoint at = GetCursorPos();
      menu_->Popup(at.X, at.Y);
    };
    form_->Header().OnTextClick = [this](TObject*, int32_t) {
      if (TClientSession* s = GetSession(); s != nullptr && !IsRunMode()) s->SelectEntityAt(this, GetCursorPos(), 0);
    };
    form_->Header().OnTextDblClick = [this](TObject*, int32_t) {
      TClientSession* s = GetSession();
      // The properties dialog belongs to the designer: it needs design mode, a form address and an
      // installed hook.
      if (s == nullptr || IsRunMode() || FormAddr() == nullptr || !PropsHook()) return;
      // If the dialog returns false, nothing on the form is refreshed; after true the hint,
      // caption, actions and run state are brought up to date.
      if (!PropsHook()(*s, *FormAddr())) return;
      UpdateHint();
      RefreshCaption();
      UpdateFormActions();
      UpdateRunState();
    };
    TZnButton* override = form_->Header().AddButton("res>warning", "Форма предка!\rНажмите чтобы переопределить."_cp);
    overrideButton_ = override;
    override->OnClick = [this, override](TControl&) {
      if (ShowMessageBox("res>help", "Переопределить форму"_cp, "Продолжить ?"_cp, 24, override) != kAnswerYes)
        return;
      TOMGlobal* global = OMGlobal();
      if (global == nullptr || FormAddr() == nullptr) return;
      if (std::shared_ptr<TOMForm> form = global->GetForm(*FormAddr())) {
        // The redefinition runs as one metadata change: a throw in SetRedefined cancels it,
        // otherwise it is ended below. EndMetaChange stands outside the try block, so its own
        // failure is not followed by a cancel.
        global->BeginMetaChange();
        try {
          form->SetRedefined(true);
        } catch (...) {
          global->CancelMetaChange();
          throw;
        }
        global->EndMetaChange();
      }
      override->SetVisible(false);
    };
    auto* grip = new TFormSizeGrip(*form_);
    sizeGrip_ = grip;
    grip->SetVisible(false);
    grip->SetParent(&client);
    // The inner max keeps the grip at 0 when the client area is smaller than the grip. The anchors
    // set afterwards hold it to the corner as the form is resized.
    grip->SetBounds(std::max(0, client.Width() - kSizeGripSide), std::max(0, client.Height() - kSizeGripSide),
                    kSizeGripSide, kSizeGripSide);
    grip->SetAnchors(akRight | akBottom);
    SetControl(form_);
    // Inside a setting, the setting decides when the form is shown, disabled or freed, and tells
    // so through this signal.
    if (auto* setting = dynamic_cast<TClientSetting*>(GetSetting()))
      GetConnections()->Connect(setting->OnEntityState(), SignalMethod<&TDesignForm::SettingStateSignalled>(this));
  }
  AddFormAction(constructorAction_, kFormActionMenu);
  AddFormAction(&RefreshAction(), kFormActionMenu);
  RefreshCaption();
  // A new form has its sources now; a loaded one follows them after loading.
  if (!IsLoading()) FollowSources();
}

void TDesignForm::DestroyControl() {
  // The size is read from the window, so it has to be stored before the window goes.
  if (IsRunMode()) StoreSize();
  TDesignCustomForm::DestroyControl();
  DestroyForm();
}

void TDesignForm::BeforeDestruction() {
  // Last chance to store the size while the object is still whole. If CloseForm or DestroyControl
  // has stored it already, sizeStored_ makes this call do nothing.
  if (form_ != nullptr && IsRunMode()) StoreSize();
  TDesignCustomForm::BeforeDestruction();
}

// The flags are bits and may be combined: a header button, a menu item or both. Whatever they say,
// the action is also added to the window's own action list.
void TDesignForm::AddFormAction(TZnCustomAction* action, uint8_t flags) {
  if (action == nullptr || form_ == nullptr) return;
  if ((flags & kFormActionButton) != 0) {
    std::string image = action->ImageName();
    TZnButton* button = form_->Header().AddButton(image, action->Caption());
    button->SetAction(action);
  }
  if ((flags & kFormActionMenu) != 0) {
    // The menu is made with the first action that needs it; until then a click on the header icon
    // does nothing.
    if (menu_ == nullptr) menu_ = new TZnPopupMenu(this);
    bool present = false;
    // CreateControl may run more than once, so an action that already has an item gets no second
    // one.
    for (int32_t i = 0; i < menu_->Items().Count() && !present; ++i)
      present = menu_->Items().Items(i)->Action() == action;
    if (!present) TZnMenuItem::CreateForAction(menu_, action);
  }
  form_->AddActions({action});
}

void TDesignForm::AfterLoad() {
  TDesignCustomForm::AfterLoad();
  TClientSession* session = GetSession();
  if (form_ == nullptr) return;
  if (session != nullptr)
    if (TFormLoadParams* params = session->CurrentLoadParams(); params != nullptr && params->HasTargetPos()) {
      TPoint at = params->TargetPos;
      if (TWinControl* parent = form_->Parent()) {
        at = parent->ScreenToClient(at);
        // Keeps the form inside its parent: with a parent 800 wide and a form 300 wide, a left
        // edge of 650 becomes 500. For a form wider than the parent the inner max gives 0, which
        // also keeps the upper bound of clamp from falling below the lower.
        at.X = std::clamp(at.X, 0, std::max(0, parent->Width() - form_->Width()));
        at.Y = std::clamp(at.Y, 0, std::max(0, parent->Height() - form_->Height()));
      }
      form_->SetBounds(at.X, at.Y, form_->Width(), form_->Height());
    }
  FollowSources();
  if (!IsRunMode())
    if (TCustomScenarioEntity* stop = GetFirstEditStop())
      if (auto* control = dynamic_cast<TWinControl*>(stop->GetControl())) form_->SetActiveControl(control, false);
  // Shown last, so that the window appears in its final place and with its sources connected.
  form_->SetVisible(true);
}

// Connects the sources that are not yet followed and may be called as often as needed. Without the
// check against followed_ a source would be connected twice and report its end twice.
void TDesignForm::FollowSources() {
  for (TClDataSource* source : FormSources()) {
    if (std::find(followed_.begin(), followed_.end(), source) != followed_.end()) continue;
    followed_.push_back(source);
    // Needed so that Notification learns of the source's removal and takes it out of followed_.
    FreeNotification(source);
    GetConnections()->Connect(source->OnFinish, SignalMethod<&TDesignForm::SourceFinished>(this));
    GetConnections()->Connect(source->OnApplyAndClose, SignalMethod<&TDesignForm::SourceAppliedAndClosed>(this));
  }
}

void TDesignForm::SourceFinished(TObject*, intptr_t code) {
  // Other finish codes leave the form open. This path goes straight to Close, without the
  // questions of CloseRequested, because the source has ended its modification itself.
  if (code == dsfOk || code == dsfCancel) Close();
}

void TDesignForm::SourceAppliedAndClosed(TObject*, intptr_t closed) {
  Close();
  // The parameter carries the address of a bool owned by the sender, or 0 if it wants no answer.
  // True tells it that a form took care of closing.
  if (closed != 0) *reinterpret_cast<bool*>(closed) = true;
}

void TDesignForm::SettingStateSignalled(TObject*, intptr_t param) {
  const auto* state = reinterpret_cast<const TSettingEntityState*>(param);
  // The signal names the entity it concerns; forms other than that one ignore it.
  if (state == nullptr || state->Entity != this) return;
  ApplyFormState(state->State);
}

void TDesignForm::ApplyFormState(int32_t state) {
  // Handled before the check for a window, because the form must also be freed when it has none.
  if (state == kSettingEntityClosed) {
    PostFree();
    return;
  }
  if (form_ == nullptr) return;
  switch (state) {
    case kSettingEntityCurrent:
      form_->SetVisible(true);
      form_->SetEnabled(true);
      break;
    // Visible without being current: the form can be seen but takes no input.
    case kSettingEntityVisible:
      form_->SetVisible(true);
      form_->SetEnabled(false);
      break;
    case kSettingEntityHidden:
      form_->SetVisible(false);
      break;
    default:
      break;
  }
}

void TDesignForm::FormCloseQuery(bool& canClose) {
  // The window never closes on its own: the entity decides and frees it.
  canClose = false;
  CloseRequested();
}

// The user's way of closing. In design mode CanClose may refuse; in both modes
// EndModificationsForClose may, and then the form stays open. Close is reached only after both
// have agreed.
void TDesignForm::CloseRequested() {
  if (Closing()) return;
  if (!IsRunMode() && !CanClose()) return;
  if (!EndModificationsForClose()) return;
  Close();
}

bool TDesignForm::EndModificationsForClose() {
  // Returns true when the form may close. Changes to existing objects are applied without asking;
  // only a newly created object leads to a question.
  std::vector<TClDataSource*> sources = FormSources();
  std::vector<TClDataSource*> changed;
  // A source counts as changed only if it is being modified and really differs; an opened but
  // untouched edit must not raise a question.
  for (TClDataSource* source : sources)
    if (source->IsModifying() && source->IsChanged()) changed.push_back(source);
  if (changed.empty()) {
    // Nothing to keep: open modifications without changes end without applying.
    for (TClDataSource* source : sources)
      if (source->IsModifying()) {
        // The flag is up while EndModify runs and is taken back only if that throws, because then
        // the form stays and the source goes on working.
        source->SetClosingFlag(true);
        try {
          source->EndModify(false, false);
        } catch (...) {
          source->SetClosingFlag(false);
          throw;
        }
      }
    return true;
  }
  bool created = false;
  for (TClDataSource* source : changed)
    if (source->HasNewObject()) created = true;
  bool apply = true;
  if (created) {
    // Automatic applying is off while the question is on screen, so that the new object is not
    // saved before the user has answered. Modes and sources are filled in the same order, so
    // modes[i] belongs to sources[i] on both ways of restoring.
    std::vector<TAutoApplyMode> modes;
    for (TClDataSource* source : sources) {
      modes.push_back(source->AutoApplyMode);
      source->AutoApplyMode = aamOff;
    }
    int32_t answer = kAnswerCancel;
    try {
      answer = ShowMessageBox("res>help", "Закрытие формы"_cp, "Сохранить созданный объект ?"_cp, kYesNoCancel,
                              form_);
    } catch (...) {
      for (size_t i = 0; i < sources.size(); ++i) sources[i]->AutoApplyMode = modes[i];
      throw;
    }
    for (size_t i = 0; i < sources.size(); ++i) sources[i]->AutoApplyMode = modes[i];
    // Any answer but Yes or No, such as Cancel, keeps the form open with every modification still
    // running.
    if (answer != kAnswerYes && answer != kAnswerNo) return false;
    // The answer holds for all sources being modified, not just the one with the new object: No
    // discards the other changes too.
    apply = answer == kAnswerYes;
  }
  for (TClDataSource* source : sources) {
    if (!source->IsModifying()) continue;
    source->SetClosingFlag(true);
    try {
      // Sources end one after another. If one fails, those before it have already ended, the error
      // is shown and the form stays open for the rest.
      source->EndModify(apply, false);
    } catch (const std::exception& e) {
      source->SetClosingFlag(false);
      gLog.WriteOrByName(e.what());
      ShowErrorNotice(e.what(), "Закрытие формы"_cp);
      return false;
    }
  }
  return true;
}

bool TDesignForm::CloseForm() {
  if (auto* setting = dynamic_cast<TClientSetting*>(GetSetting())) {
    // In a setting, closing means a step back. Returning false makes Close clear its flag; the
    // release comes later, when the setting reports the closed state to ApplyFormState.
    setting->Navigate(kSettingActionBack);
    return false;
  }
  if (form_ != nullptr) {
    if (IsRunMode()) StoreSize();
    // The release is only posted, so the window is hidden now and does not linger until it runs.
    form_->SetVisible(false);
  }
  PostFree();
  return true;
}

void TDesignForm::UpdateFormActions() {
  TDesignCustomForm::UpdateFormActions();
  constructorAction_->SetVisible(!IsRunMode());
}

void TDesignForm::UpdateControl() {
  TDesignCustomForm::UpdateControl();
  RefreshCaption();
}

void TDesignForm::UpdateRunState() {
  TDesignCustomForm::UpdateRunState();
  if (form_ == nullptr) return;
  if (IsRunMode()) {
    // Every entry into run mode allows the size to be stored once more.
    sizeStored_ = false;
    RestoreSize();
    uint32_t options = form_->Options();
    form_->SetOptions(CanResize ? options | opBorderSizing : options & ~opBorderSizing);
  } else {
    // The size goes to the store before Restore, since the stored data include whether the form
    // was maximized.
    StoreSize();
    if (form_->Maximized()) form_->Restore();
    // The designer can size the form whatever CanResize says.
    form_->SetOptions(form_->Options() | opBorderSizing);
  }
  if (sizeGrip_ != nullptr) {
    sizeGrip_->SetVisible(IsRunMode() && CanResize);
    // Controls added to the client area later could otherwise cover the grip.
    if (sizeGrip_->Visible()) sizeGrip_->BringToFront();
  }
  RefreshCaption();
}

void TDesignForm::StoreSize() {
  // Stores at most once per run. The first caller wins, so a store made while closing is not
  // overwritten during destruction.
  if (!CanResize || form_ == nullptr || sizeStored_) return;
  const std::string name = SizeStoreName();
  if (name.empty()) return;
  try {
    // The normal bounds are those the form returns to from the maximized state. With edges at 100
    // and 700 the stored width is 600, even while the form fills its parent.
    const TRect bounds = form_->GetNormalBounds();
    TConfigStore store(name);
    store.WriteCell("Width", IntToCell(std::max(0, bounds.Right - bounds.Left)));
    store.WriteCell("Height", IntToCell(std::max(0, bounds.Bottom - bounds.Top)));
    store.WriteCell("Maximized", BoolToCell(form_->Maximized() ? 1 : 0));
    // Set only after all three values are written, so a failed attempt leaves room for another
    // one. Failures are logged only, as a lost size must not keep a form from closing.
    sizeStored_ = true;
  } catch (const std::exception& e) {
    gLog.WriteOrByName(e.what());
  }
}

void TDesignForm::RestoreSize() {
  if (!CanResize || form_ == nullptr) return;
  const std::string name = SizeStoreName();
  if (name.empty()) return;
  try {
    TConfigStore store(name);
    // The current size is the default, so a value missing from the store changes nothing.
    int32_t width = form_->Width();
    int32_t height = form_->Height();
    if (PCell cell = store.ReadCell("Width")) width = CellToInteger(cell);
    if (PCell cell = store.ReadCell("Height")) height = CellToInteger(cell);
    bool maximized = false;
    if (PCell cell = store.ReadCell("Maximized")) maximized = CellToBool(cell, false);
    // Only the size comes from the store; the position stays. Maximizing follows afterwards, so
    // the stored size is what the form later returns to.
    form_->SetBounds(form_->Left(), form_->Top(), width, height);
    if (maximized && !form_->Maximized()) form_->Maximize();
  } catch (const std::exception& e) {
    gLog.WriteOrByName(e.what());
  }
}

// Brings the icon, caption, hints and override button in line with the form's metadata and mode.
// It may be called at any time and does nothing without a window.
void TDesignForm::RefreshCaption() {
  if (form_ == nullptr) return;
  if (TZnImageContainer* icon = form_->GetIcon())
    if (std::shared_ptr<TOMType> type = GetTypeAddr() != nullptr && OMGlobal() != nullptr
                                            ? OMGlobal()->GetType(GetTypeAddr()->IDT)
                                            : nullptr)
      if (std::unique_ptr<IZnImage> image = TypeImage(*type)) icon->SetImage(std::move(image));
  if (TZnTextContainer* caption = form_->GetCaption()) caption->SetText(GetFormName());
  // The configuration the resource came from; a loose resource file belongs to none.
  const std::string hint = !LoadedFromFile() && !ResourceName().empty()
                               ? Format("Конфигурация: %s"_cp, {ResourceName()})
                               : std::string();
  form_->Header().SetHint(hint);
  // The menu button names the configuration to the designer only.
  TZnButton& menuButton = form_->Header().IconButton();
  menuButton.SetHint(hint);
  menuButton.SetShowHint(!IsRunMode() && !hint.empty());
  // A lookup that fails counts as not inherited, which hides the override button.
  bool inherited = false;
  if (TOMGlobal* global = OMGlobal(); global != nullptr && FormAddr() != nullptr && FormAddr()->HasTarget())
    try {
      if (std::shared_ptr<TOMForm> form = global->GetForm(*FormAddr())) inherited = form->IsInherited();
    } catch (const EZnException& e) {
      gLog.WriteOrByName(e.what());
    }
  if (auto* button = dynamic_cast<TZnButton*>(overrideButton_)) button->SetVisible(!IsRunMode() && inherited);
}

void TDesignForm::OpenConstructorForm() {
  TClientSession* session = GetSession();
  TOMTypeAddr* typeAddr = GetTypeAddr();
  TOMGlobal* global = OMGlobal();
  std::shared_ptr<TOMForm> found;
  if (global != nullptr && typeAddr != nullptr)
    if (std::shared_ptr<TOMType> type = global->GetType(typeAddr->IDT))
      for (const std::shared_ptr<TOMForm>& form : type->Forms())
        if (std::shared_ptr<const TFormDecl> decl = form->GetDecl();
            decl != nullptr && !decl->Deleted && decl->FormType == kConstructorFormType) {
          found = form;
          break;
        }
  if (!found) RaiseError("Форма не назначена и не найдено ни одной доступной у класса"_cp);
  auto addr = std::make_unique<TOMFormAddr>(found->OwnerType().Id, found->GUID());
  if (session == nullptr) return;
  // If the form is already open it is activated and no second one is made. This must come before
  // the address is moved into the load parameters.
  if (ActivateFormEntity(*session, *addr)) return;
  TFormLoadParams params(std::move(addr));
  // CreateControl of the opened form hands this action to its window as the place action.
  params.Action = constructorAction_;
  session->OpenForm(params);
}

void TDesignForm::GetPropPanelClasses(TPropPanelClasses& list) {
  TDesignCustomForm::GetPropPanelClasses(list);
  list.push_back(&TFormPropPanel::StaticClass());
  AddDesignerPage(list, kUserActionsPropPage);
}

// --- TDesignListForm -------------------------------------------------------------------

void TDesignListForm::CreateControl() {
  TDesignForm::CreateControl();
  // Only a new form gets a ready-made grid; one that is being loaded does not. The grid also needs
  // the window and the first data source, which the base call above has to provide.
  if (IsLoading() || Form() == nullptr || OwnDataSourceCount() == 0) return;
  auto* grid = new TDGrid(this);
  try {
    grid->SetOwnerEntity(this);
    grid->SetDataSource(OwnDataSource(0));
    // Comes after the owner and the data source are set; the grid control asked for below is taken
    // from the realized grid.
    grid->Realize();
    TZnFormClientPanel& client = Form()->ClientPanel();
    if (TZnGridCtrl* control = grid->Grid()) {
      control->SetBounds(kNewListGridMargin, kNewListGridMargin,
                         std::max(0, client.Width() - 2 * kNewListGridMargin),
                         std::max(0, client.Height() - 2 * kNewListGridMargin));
      // The margins stay when the client area changes (the header's layout, a resize).
      control->SetAnchors(akLeft | akTop | akRight | akBottom);
    }
  } catch (...) {
    // A grid that could not be finished is released, so the form keeps no half-built child.
    grid->Release();
    throw;
  }
}

// --- TDesignDesktop ---------------------------------------------------------------------

TDesignDesktop::TDesignDesktop(TComponent* owner) : TDesignCustomForm(owner) {}

TDesignDesktop::~TDesignDesktop() {
  // As in TDesignForm, the children go before the panel that holds their controls.
  FreeChildren();
  DestroyPanel();
}

void TDesignDesktop::DestroyPanel() {
  if (panel_ == nullptr) return;
  // Cleared before the delete, so that Notification finds no panel to react to.
  TZnDesktopPanel* panel = std::exchange(panel_, nullptr);
  delete panel;
}

void TDesignDesktop::Notification(TComponent* component, TComponentOperation operation) {
  TDesignCustomForm::Notification(component, operation);
  if (operation == opRemove && component == panel_) panel_ = nullptr;
}

void TDesignDesktop::CreateControl() {
  TClientSession* session = GetSession();
  // Opening a desktop lifts the session's edit lock; while it is on, TDesignFormActionMapper
  // allows no actions.
  if (session != nullptr) session->SetEditLock(false);
  TDesignCustomForm::CreateControl();
  if (panel_ == nullptr) {
    panel_ = new TZnDesktopPanel();
    FreeNotification(panel_);
    if (session != nullptr && session->DesktopPanel() != nullptr) {
      TZnDesktopPanel* host = session->DesktopPanel();
      panel_->SetParent(host);
      // The desktop fills the session's desktop panel and shares its layout and painter. Without
      // such a panel it goes straight to the panel that FormPanelOf finds.
      panel_->SetBounds(0, 0, host->Width(), host->Height());
      if (session->DesktopLayout() != nullptr) panel_->SetLayout(session->DesktopLayout());
      panel_->SetPainter(&session->Painter());
    } else {
      panel_->SetParent(FormPanelOf(session));
    }
    panel_->SetFrame(fsSolid);
    panel_->SetFrameWidth(0);
    if (TZnImageContainer* icon = panel_->GetIcon()) icon->SetImageName("desktop");
    panel_->SetVisible(true);
    SetControl(panel_);
  }
  AddFormAction(&RefreshAction(), kFormActionMenu);
  if (!IsLoading()) caption_ = Format("Рабочий стол \"%s\""_cp, {GetFormName()});
}

void TDesignDesktop::DestroyControl() {
  TDesignCustomForm::DestroyControl();
  DestroyPanel();
}

void TDesignDesktop::AddFormAction(TZnCustomAction* action, uint8_t flags) {
  (void)flags;
  // The panel has no header buttons or icon menu here, so the flags make no difference and the
  // action goes to the panel itself.
  if (action != nullptr && panel_ != nullptr) panel_->AddActions({action});
}

void TDesignDesktop::AfterLoad() {
  TDesignCustomForm::AfterLoad();
  if (panel_ != nullptr) panel_->SetVisible(true);
  const std::string name = GetFormName();
  if (IsRunMode()) ShowInfoNotice(name, "Добро пожаловать в ..."_cp);
  caption_ = Format("Рабочий стол \"%s\""_cp, {name});
  if (panel_ != nullptr)
    if (TZnTextContainer* caption = panel_->GetCaption()) caption->SetText(caption_);
}

void TDesignDesktop::UpdateRunState() {
  TDesignCustomForm::UpdateRunState();
  TClientSession* session = GetSession();
  // Requeries on entering run mode only after a first refresh. For a desktop being loaded,
  // TDesignFormPlugin::LoadForm makes that first query and then sets the flag.
  if (session != nullptr && IsRunMode() && RefreshedOnce()) session->GetDSGroup().RequeryAll();
}

void TDesignDesktop::GetPropPanelClasses(TPropPanelClasses& list) {
  TDesignCustomForm::GetPropPanelClasses(list);
  list.push_back(&TFormPropPanel::StaticClass());
  AddDesignerPage(list, kUserActionsPropPage);
}

// --- TFormPropPanel --------------------------------------------------------------------

TFormPropPanel::TFormPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Свойства формы"_cp;
  ImageName = "form::::view";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  resize_ = AddCheckBox("Пользователь может изменять размер"_cp, nullptr);
  interval_ = AddSpinEdit("Интервал автообновления в миллисекундах (0 - выключено)"_cp, 0);
  interval_->MinValue = 0;
}

// Null when the edited entity is no designed form; loading and applying then do nothing.
TDesignCustomForm* TFormPropPanel::Form() const { return dynamic_cast<TDesignCustomForm*>(Entity()); }

void TFormPropPanel::LoadControls() {
  TDesignCustomForm* form = Form();
  if (form == nullptr) return;
  auto* designed = dynamic_cast<TDesignForm*>(form);
  // CanResize belongs to TDesignForm, so the box is hidden for a desktop, which has only the
  // update interval.
  resize_->SetVisible(designed != nullptr);
  resize_->SetChecked(designed != nullptr && designed->CanResize ? 1 : 0);
  // Set silently, so that filling the page does not look like a change made by the user.
  interval_->SetValueSilently(form->AutoUpdateInterval());
}

void TFormPropPanel::ApplyChanges() {
  TDesignCustomForm* form = Form();
  if (form == nullptr) return;
  if (auto* designed = dynamic_cast<TDesignForm*>(form)) designed->CanResize = resize_->Checked() != 0;
  // Goes through the setter, which bars negative values and adjusts the timer at once.
  form->SetAutoUpdateInterval(static_cast<int32_t>(interval_->Value));
}

// --- TDesignFormPlugin ------------------------------------------------------------------

TDesignFormPlugin::TDesignFormPlugin() {
  propsAction_ = TDesignAction::Create(this, "FormProp", "Свойства формы"_cp, "", "form::::view", 0,
                                       [this](TObject*) { ShowPropsOfSelected(); }, {2, 3, 4});
  exportAction_ = TDesignAction::Create(this, "FormExportAction", "Экспорт формы"_cp, "", "form::::arrows\\place",
                                        0, [this](TObject*) { ExportSelected(); }, {2, 3, 4});
  importAction_ = TDesignAction::Create(this, "FormImportAction", "Импорт формы"_cp, "",
                                        "form::::arrows\\reference", 0, [this](TObject*) { ImportSelected(); },
                                        {2, 3, 4});
}

TDesignFormPlugin::~TDesignFormPlugin() = default;

// Chooses the class from the declared type and kind: class forms become an object or a list form,
// desktop forms a desktop. Any other combination, or an unknown address, gives nullptr.
TCustomFormEntity* TDesignFormPlugin::CreateFormEntity() {
  TFormLoadParams* params = LoadParams();
  std::shared_ptr<const TFormDecl> decl = DeclOf(params != nullptr ? params->FormAddr() : nullptr);
  if (decl == nullptr) return nullptr;
  // A declaration was found, so params cannot be null from here on.
  TComponent* owner = params->Owner;
  if (decl->FormType == ftClass && decl->FormKind == fkObject) return new TDesignObjectForm(owner);
  if (decl->FormType == ftClass && decl->FormKind == fkList) return new TDesignListForm(owner);
  if (decl->FormType == ftDesktop) return new TDesignDesktop(owner);
  return nullptr;
}

void TDesignFormPlugin::LoadForm() {
  TFormLoadParams* params = LoadParams();
  std::shared_ptr<const TFormDecl> decl = DeclOf(params != nullptr ? params->FormAddr() : nullptr);
  // Forms of other types are left untouched; the base class does not get to load them.
  if (decl == nullptr || (decl->FormType != ftClass && decl->FormType != ftDesktop)) return;
  TCustomFormPlugin::LoadForm();
  auto* desktop = dynamic_cast<TDesignDesktop*>(params->FormEntity);
  TClientSession* session = LoadSession();
  if (desktop == nullptr || session == nullptr || !session->RunMode()) return;
  std::vector<TClDataSource*> sources = desktop->FormSources();
  // In a running session the desktop's sources are queried here, once loading is complete, and the
  // desktop is marked so that later switches to run mode requery.
  if (!sources.empty()) session->GetDSGroup().RequeryList(sources, false, false, false);
  desktop->SetRefreshedOnce(true);
}

void TDesignFormPlugin::SessionStarted() {
  TCustomFormPlugin::SessionStarted();
  TCustomApplication* application = Application();
  auto* session = application != nullptr ? dynamic_cast<TClientSession*>(application->Session()) : nullptr;
  if (session == nullptr) return;
  propsAction_->SetEnabled(HasFormPropsDialog());
  exportAction_->SetEnabled(HasFormExportDialog());
  // Registers an action only if the session knows none of that name, so a repeated start adds no
  // duplicates.
  for (TZnCustomAction* action : {static_cast<TZnCustomAction*>(propsAction_), static_cast<TZnCustomAction*>(exportAction_),
                                  static_cast<TZnCustomAction*>(importAction_)})
    if (session->Actions().FindByName(action->Name()) == nullptr) session->RegisterAction(action);
}

TDesignCustomForm* TDesignFormPlugin::SelectedForm(TClientSession& session) {
  // Climbs from the primary selection through its owners to the nearest designed form. A selected
  // grid gives the form it sits on, a selected form gives itself.
  for (TCustomScenarioEntity* entity = session.Selection().Primary(); entity != nullptr;
       entity = entity->OwnerEntity())
    if (auto* form = dynamic_cast<TDesignCustomForm*>(entity)) return form;
  return nullptr;
}

void TDesignFormPlugin::ShowPropsOfSelected() {
  auto* session = dynamic_cast<TClientSession*>(Application() != nullptr ? Application()->Session() : nullptr);
  if (session == nullptr || !PropsHook()) return;
  TDesignCustomForm* form = SelectedForm(*session);
  if (form == nullptr || form->FormAddr() == nullptr) return;
  // After an accepted dialog UpdateControl brings the caption and icon up to date.
  if (PropsHook()(*session, *form->FormAddr())) form->UpdateControl();
}

void TDesignFormPlugin::ExportSelected() {
  auto* session = dynamic_cast<TClientSession*>(Application() != nullptr ? Application()->Session() : nullptr);
  if (session == nullptr || !ExportHook()) return;
  TDesignCustomForm* form = SelectedForm(*session);
  if (form == nullptr || form->FormAddr() == nullptr) return;
  // If the form declines to be saved, the export is dropped as well.
  if (!form->ShouldSaveOnSignal()) return;
  // The hook gets only the address, not the live form, so the current design has to be saved
  // before it runs.
  form->SaveFormResource();
  ExportHook()(*session, *form->FormAddr());
}

void TDesignFormPlugin::ImportSelected() {
  auto* session = dynamic_cast<TClientSession*>(Application() != nullptr ? Application()->Session() : nullptr);
  TOMGlobal* global = OMGlobal();
  if (session == nullptr || global == nullptr) return;
  TDesignCustomForm* form = SelectedForm(*session);
  if (form == nullptr || form->FormAddr() == nullptr || form->GetTypeAddr() == nullptr) return;
  TFileDialogParams dialog;
  dialog.Title = "Укажите файл формы для импорта ресурса"_cp;
  dialog.Filter = "Формы (*.znf)|*.znf|Все Файлы|*.*"_cp;
  dialog.Options = fdFileMustExist;
  std::string file;
  if (!OpenFileDialog(dialog, file)) return;
  TOMFormAddr addr;
  // The address and type are copied because the form that holds them is released before the
  // reopening below.
  addr.Assign(*form->FormAddr());
  const TOMTypeAddr type(form->GetTypeAddr()->IDT);
  try {
    ImportForm(*global, type, file, &addr);
  } catch (const EAbort&) {
    return;  // the user refused the mismatching type: nothing changed
  }
  // Must come before the release: the old design still in memory would otherwise be saved over the
  // imported one.
  form->MarkSkipSave();
  form->Release();
  auto again = std::make_unique<TOMFormAddr>();
  again->Assign(addr);
  TFormLoadParams params(std::move(again));
  session->OpenForm(params);
  ShowInfoNotice("Форма успешно импортирована"_cp);
}

// --- TDesignFormActionMapper ------------------------------------------------------------

void TDesignFormActionMapper::MapActions() {
  TClientSession* session = Session();
  // While editing is locked no action is allowed at all.
  if (session == nullptr || session->EditLock()) return;
  TCustomScenarioEntity* entity = session->Selection().Primary();
  if (entity == nullptr) return;
  TZnActionList& actions = session->Actions();
  AllowAction(actions.FindByName("VisualProps"));
  bool anyForm = false;
  // Looks at every selected item, so a single form in a mixed selection is enough to withhold
  // deletion.
  for (int32_t i = 0; i < session->Selection().Count(); ++i)
    if (dynamic_cast<TDesignCustomForm*>(session->Selection().Item(i)) != nullptr) anyForm = true;
  if (!anyForm) AllowAction(actions.FindByName("DeleteAction"));
  // The form actions need a selection that is a form or lies within one.
  if (TDesignFormPlugin::SelectedForm(*session) == nullptr) return;
  // The designer's dialogs may come after the session started.
  if (TZnCustomAction* props = actions.FindByName("FormProp")) props->SetEnabled(HasFormPropsDialog());
  if (TZnCustomAction* exporting = actions.FindByName("FormExportAction")) exporting->SetEnabled(HasFormExportDialog());
  for (std::string_view name : {"FormProp", "FormExportAction", "FormImportAction"})
    AllowAction(actions.FindByName(name));
}

// --- Start-up ---------------------------------------------------------------------------

void RegisterDesignForm() {
  if (gStarts++ > 0) return;
  gLog.Open();
  // The interval is written through its setter, so a value read from a resource is limited in the
  // same way as one typed by the user.
  RegisterPublishedProps(TDesignCustomForm::StaticClass(),
                         {OrdinalProp<TDesignCustomForm>(
                             "AutoUpdateInterval", TPropKind::Integer, 0,
                             [](const TDesignCustomForm& o) { return o.AutoUpdateInterval(); },
                             [](TDesignCustomForm& o, int32_t v) { o.SetAutoUpdateInterval(v); })});
  RegisterPublishedProps(TDesignForm::StaticClass(),
                         {OrdinalProp<TDesignForm>(
                             "CanResize", TPropKind::Boolean, 0, [](const TDesignForm& o) { return o.CanResize ? 1 : 0; },
                             [](TDesignForm& o, int32_t v) { o.CanResize = v != 0; })});
  TClassList& entities = GetScenarioEntityClasses();
  for (const TClassInfo* cls :
       {&TDesignObjectForm::StaticClass(), &TDesignListForm::StaticClass(), &TDesignDesktop::StaticClass()})
    RegisterOnce(entities, *cls);
  RegisterOnce(GetPluginClasses(), TDesignFormPlugin::StaticClass());
  RegisterOnce(GetActionMapperClasses(), TDesignFormActionMapper::StaticClass());
}

void UnregisterDesignForm() {
  // After two starts the first stop goes from 2 to 1 and returns, and the second reaches 0 and
  // cleans up. A stop without a start does nothing.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TDesignForm::StaticClass());
  UnregisterPublishedProps(TDesignCustomForm::StaticClass());
  // The hooks are emptied so that no dialog code set from elsewhere is held beyond the last stop.
  SetFormPropsDialog(nullptr);
  SetFormExportDialog(nullptr);
  gLog.Close();
  // The class registries keep their classes until the session layer frees them.
}

}  // namespace zn
