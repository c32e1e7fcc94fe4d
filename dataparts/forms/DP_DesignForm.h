// Designed form entities: the roots of the forms that users design on screen and then
// work with.
//
//   TDesignCustomForm        the common root: its own data-source directory, the refresh
//                            action (Ctrl+R), the auto-update timer, the close signal
//                            with its guard, the pending focus of the first edit stop
//   TDesignForm              a form window (TZnForm) in the session's form panel: the
//                            closing questions, the stored window size, the setting's
//                            form states, the header tools of the designer
//   TDesignObjectForm        the data form of one object
//   TDesignListForm          the data form of a list
//   TDesignDesktop           a desktop panel in the session's layout
//   TDesignFormPlugin        makes the entity of a form of type 1 or 3 and offers the
//                            designer the form's properties, export and import
//   TDesignFormActionMapper  decides when those are offered
//
// The designer's dialogs (the form properties, the form export) belong to a higher layer:
// they are reached through the hooks below, which the designer fills; while a hook is
// unset the action that opens its dialog is disabled.
//
// Invariants:
// - A close runs once at a time: the guard is set for its whole length and cleared when
//   the form stays open.
// - While the closing question is asked every data source of the form is held at
//   automatic apply off; the modes are restored afterwards, whatever the answer.
// - The timer runs only in run mode, with a positive interval, and never while loading.
// - The window size is stored only in run mode and only with CanResize.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Signals.h"
#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn {

class TClDataSource;
class TClientSession;
class TTimer;
class TZnAction;
class TZnCustomAction;
class TZnCustomPanel;
class TZnDesktopPanel;
class TZnForm;
class TZnPopupMenu;
class TOMFormAddr;

inline constexpr std::string_view kDesignFormLogChannel = "DP_DesignForm";
// The configuration store of a form's window size: the prefix, then the form's GUID.
inline constexpr std::string_view kUserFormStorePrefix = "UserForm";
// The form kind every designed form reports.
inline constexpr int32_t kDesignFormKind = 2;
// The flags of AddFormAction: a header button, an item of the form's popup menu.
inline constexpr uint8_t kFormActionButton = 0x02;
inline constexpr uint8_t kFormActionMenu = 0x04;
// The form type of a class's constructor form.
inline constexpr int32_t kConstructorFormType = 5;

// --- Hooks of the designer --------------------------------------------------------------

// The form properties dialog for the form's address; true when the user confirmed.
using TFormPropsDialogHook = std::function<bool(TClientSession& session, const TOMFormAddr& form)>;
// The form export dialog for the form's address.
using TFormExportDialogHook = std::function<void(TClientSession& session, const TOMFormAddr& form)>;
// Empty hooks: none (their actions are then disabled).
void SetFormPropsDialog(TFormPropsDialogHook hook);
void SetFormExportDialog(TFormExportDialogHook hook);
bool HasFormPropsDialog();
bool HasFormExportDialog();

// --- TDesignCustomForm ------------------------------------------------------------------

class TDesignCustomForm : public TCustomFormEntity {
  ZN_CLASS(TDesignCustomForm, TCustomFormEntity)

 public:
  explicit TDesignCustomForm(TComponent* owner = nullptr);
  ~TDesignCustomForm() override;

  // Published; milliseconds, 0 off. A change outside loading re-applies the timer rule.
  int32_t AutoUpdateInterval() const { return autoUpdateInterval_; }
  void SetAutoUpdateInterval(int32_t ms);

  TZnAction& RefreshAction() const { return *refreshAction_; }
  TTimer* AutoUpdateTimer() const { return timer_; }
  bool RefreshedOnce() const { return refreshedOnce_; }
  void SetRefreshedOnce(bool value) { refreshedOnce_ = value; }
  bool Closing() const { return closing_; }

  // The client data sources of the form's directory, in directory order.
  std::vector<TClDataSource*> FormSources();
  // Re-fetches every data source of the form (flags 1, 0, 1) and marks the form
  // refreshed; no notice.
  void RefreshAll();
  // The refresh action: RefreshAll and the notice "Данные обновлены".
  void RefreshData();
  // Ignored while a close runs; otherwise fires the close signal and runs CloseForm,
  // clearing the guard again when the form stays.
  void Close();

  // --- New virtual operations ---
  // Closes the entity: the base posts it to be freed later and reports true.
  virtual bool CloseForm();
  // The base shows the refresh action in run mode only.
  virtual void UpdateFormActions();

  // --- Overrides ---
  TSignal* GetCloseSignal() override { return closeSignal_; }
  void CreateControl() override;
  void AfterLoad() override;
  void DataChanged() override;
  void UpdateRunState() override;
  int32_t GetFormKind() const override { return kDesignFormKind; }
  void AddFormAction(TZnCustomAction* action) override { AddFormAction(action, 0); }
  // Puts the action into the form's window; the flags say where else (see above).
  virtual void AddFormAction(TZnCustomAction* action, uint8_t flags) { (void)action, (void)flags; }

 protected:
  // Starts or stops the timer by the rule above.
  void UpdateTimer();
  // Frees the entity from the loop, after the current message.
  void PostFree();

 private:
  void TimerTicked();
  void FocusFirstEditStop();
  // Posts a deferred call (focus or free) through the application signals; it does
  // nothing when the form went before it ran.
  void Defer(uint8_t kind);
  static void RunDeferred(TObject* self, TObject* data, intptr_t param);

  int32_t autoUpdateInterval_ = 0;
  TZnAction* refreshAction_ = nullptr;  // a component of the entity
  TTimer* timer_ = nullptr;             // a component of the entity, made with the view
  TSignal* closeSignal_ = nullptr;      // a component of the entity
  bool closing_ = false;
  bool focusPending_ = true;
  bool refreshedOnce_ = false;
  bool freePosted_ = false;
};

// --- TDesignForm ------------------------------------------------------------------------

class TDesignForm : public TDesignCustomForm {
  ZN_CLASS(TDesignForm, TDesignCustomForm)

 public:
  explicit TDesignForm(TComponent* owner = nullptr);
  ~TDesignForm() override;

  // Published: the user may resize the form in run mode (and its size is kept).
  bool CanResize = false;

  TZnForm* Form() const { return form_; }
  TZnAction& ConstructorAction() const { return *constructorAction_; }
  TZnPopupMenu* FormMenu() const { return menu_; }
  // The size grip in the client area's bottom-right corner: shown in run mode with
  // CanResize only.
  TZnCustomPanel* SizeGrip() const { return sizeGrip_; }
  // The header button that makes an inherited form the class's own.
  TObject* OverrideButton() const { return overrideButton_; }
  // "UserForm" and the 32 hexadecimal digits of the form's GUID; empty without a form.
  std::string SizeStoreName() const;

  // The close request of the form window: the closing algorithm (see the .cpp).
  void CloseRequested();
  // The setting's form state: 0 shown and enabled, 1 shown and disabled, 2 hidden,
  // 3 the entity freed.
  void ApplyFormState(int32_t state);
  // The class's constructor form (type 5) brought to front or opened;
  // "Форма не назначена и не найдено ни одной доступной у класса" without one.
  void OpenConstructorForm();
  // Caption, image and the override button again.
  void RefreshCaption();

  void CreateControl() override;
  void DestroyControl() override;
  void AfterLoad() override;
  void UpdateControl() override;
  void UpdateRunState() override;
  bool CloseForm() override;
  void UpdateFormActions() override;
  void AddFormAction(TZnCustomAction* action, uint8_t flags) override;
  using TDesignCustomForm::AddFormAction;
  void GetPropPanelClasses(TPropPanelClasses& list) override;
  int32_t GetLayoutKind() const override { return 2; }
  void BeforeDestruction() override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void FollowSources();
  void SourceFinished(TObject* sender, intptr_t code);
  void SourceAppliedAndClosed(TObject* sender, intptr_t closed);
  void SettingStateSignalled(TObject* sender, intptr_t param);
  void FormCloseQuery(bool& canClose);
  // Ends the open modifications on close; false when the user cancelled.
  bool EndModificationsForClose();
  void StoreSize();
  void RestoreSize();
  void DestroyForm();

  TZnForm* form_ = nullptr;              // owned by the entity, free notification
  TZnPopupMenu* menu_ = nullptr;         // a component of the entity, made on first use
  TZnAction* constructorAction_ = nullptr;  // a component of the entity
  TZnCustomAction* overrideButtonAction_ = nullptr;
  TObject* overrideButton_ = nullptr;    // a child of the header
  TZnCustomPanel* sizeGrip_ = nullptr;   // a child of the client panel
  std::vector<TClDataSource*> followed_;  // not owned, free notification
  bool sizeStored_ = false;
};

class TDesignObjectForm : public TDesignForm {
  ZN_CLASS(TDesignObjectForm, TDesignForm)

 public:
  explicit TDesignObjectForm(TComponent* owner = nullptr) : TDesignForm(owner) {}
};

// The side of a form's size grip.
inline constexpr int32_t kSizeGripSide = 12;

// The margin between a new list form's client area and its grid.
inline constexpr int32_t kNewListGridMargin = 10;

class TDesignListForm : public TDesignForm {
  ZN_CLASS(TDesignListForm, TDesignForm)

 public:
  explicit TDesignListForm(TComponent* owner = nullptr) : TDesignForm(owner) {}

  // A new form (not loading) gets a grid over its client area less the margin on each
  // side, bound to its first own data source.
  void CreateControl() override;
};

// --- TDesignDesktop ---------------------------------------------------------------------

class TDesignDesktop : public TDesignCustomForm {
  ZN_CLASS(TDesignDesktop, TDesignCustomForm)

 public:
  explicit TDesignDesktop(TComponent* owner = nullptr);
  ~TDesignDesktop() override;

  TZnDesktopPanel* Panel() const { return panel_; }
  const std::string& Caption() const { return caption_; }

  void CreateControl() override;
  void DestroyControl() override;
  void AfterLoad() override;
  void UpdateRunState() override;
  void AddFormAction(TZnCustomAction* action, uint8_t flags) override;
  using TDesignCustomForm::AddFormAction;
  void GetPropPanelClasses(TPropPanelClasses& list) override;
  int32_t GetLayoutKind() const override { return 1; }

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void DestroyPanel();

  TZnDesktopPanel* panel_ = nullptr;  // owned, free notification
  std::string caption_;
};

// --- TFormPropPanel --------------------------------------------------------------------

class TZnCheckBox;
class TZnSpinEdit;

// The designer page of a designed form ("Свойства формы"): whether the user may resize
// it (not shown for desktops) and its auto-update interval.
class TFormPropPanel : public TSEPropPanel {
  ZN_CLASS(TFormPropPanel, TSEPropPanel)

 public:
  explicit TFormPropPanel(TComponent* owner = nullptr);

  TDesignCustomForm* Form() const;
  TZnCheckBox& ResizeCheck() const { return *resize_; }
  TZnSpinEdit& IntervalEdit() const { return *interval_; }

  void LoadControls() override;
  void ApplyChanges() override;

 protected:
  void EntityChanged() override { LoadControls(); }

 private:
  TZnCheckBox* resize_ = nullptr;    // a child
  TZnSpinEdit* interval_ = nullptr;  // a child
};

// --- TDesignFormPlugin ------------------------------------------------------------------

class TDesignFormPlugin : public TCustomFormPlugin {
  ZN_CLASS(TDesignFormPlugin, TCustomFormPlugin)

 public:
  TDesignFormPlugin();
  ~TDesignFormPlugin() override;

  // Type 1 with kind 1 an object form, with kind 2 a list form, type 3 a desktop; nil
  // for anything else.
  TCustomFormEntity* CreateFormEntity() override;
  // Only forms of type 1 and 3; a desktop loaded in run mode fetches its sources once.
  void LoadForm() override;
  void SessionStarted() override;

  TDesignAction& PropsAction() const { return *propsAction_; }
  TDesignAction& ExportAction() const { return *exportAction_; }
  TDesignAction& ImportAction() const { return *importAction_; }

  // The designed form that holds the designer's selected entity; nil when none.
  static TDesignCustomForm* SelectedForm(TClientSession& session);
  // The form-file import for the selected form (see the .cpp).
  void ImportSelected();
  void ExportSelected();
  void ShowPropsOfSelected();

 private:
  TDesignAction* propsAction_ = nullptr;   // components of the plug-in
  TDesignAction* exportAction_ = nullptr;
  TDesignAction* importAction_ = nullptr;
};

// --- TDesignFormActionMapper ------------------------------------------------------------

class TDesignFormActionMapper : public TCustomActionMapper {
  ZN_CLASS(TDesignFormActionMapper, TCustomActionMapper)

 public:
  void MapActions() override;
};

// Start-up of the unit: the three entity classes, the plug-in, the mapper, the published
// properties and the log channel.
void RegisterDesignForm();
void UnregisterDesignForm();

}  // namespace zn
