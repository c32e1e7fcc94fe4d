// The action buttons of designed forms: a button entity that runs one action of its
// form's data source when it is pressed.
//
//   TDActionButton     the button control, the five looks that slots drive (caption,
//                      visibility, unlocked state, colours), the before/after notifier
//                      and the press sequence
//   TDModalFormButton  opens an object form of the data source through the modal form
//                      caller, with the button's form-load options
//
// Press sequence (Press, overridable): in run mode PrepareNotifier and the
// before-message, which may stop the press; Execute for the left button only (in either
// mode); in run mode the after-message. The user action "Click" presses with the left
// button.
//
// Invariants:
// - The button owns its control from CreateControl until DestroyControl (or its end).
// - In design mode the control is shown and enabled; in run mode its enabled state is
//   CanExecute, which the base answers with the unlocked flag.
// - A caption bound to data never reaches the stored form: the design caption is kept
//   while run mode shows the bound one and put back in design mode.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/core/ZnControls.h"
#include "session/client/DesignContext.h"
#include "shell/DPListEntity.h"
#include "shell/FormLoadOptions.h"
#include "shell/ScenarioNotifier.h"

namespace zn {

class TClDataSource;
class TSCModalFormCaller;
class TZnButton;
class TZnCheckBox;
class TZnPropPanelCustom;

// The slots of every action button, in their order.
inline constexpr std::string_view kButtonCaptionGuid = "40AC46044E40470C911DDACE6E1AD190";
inline constexpr std::string_view kButtonVisibleGuid = "5BEE8C83D7F44E1FAAE5F2473FE73DC9";
inline constexpr std::string_view kButtonUnlockedGuid = "9AD04765D2A14F1DB57823A08C5BBA03";
inline constexpr std::string_view kButtonBackColorGuid = "9AD04765D2A14F1DB57823A08C5BBA04";
inline constexpr std::string_view kButtonFontColorGuid = "9AD04765D2A14F1DB57823A08C5BBA05";
// The named entries of the stored form.
inline constexpr std::string_view kButtonNotifierKey = "ValueChangeNotifier";
inline constexpr std::string_view kButtonFormOptionsKey = "FormOptions";
// The size of a new button.
inline constexpr int32_t kActionButtonWidth = 70;
inline constexpr int32_t kActionButtonHeight = 25;
// The designer pages the buttons list by name.
inline constexpr std::string_view kButtonsFormPanelPage = "TButtonsFormPanel";

class TDActionButton : public TDPListEntity {
  ZN_CLASS(TDActionButton, TDPListEntity)

 public:
  explicit TDActionButton(TComponent* owner = nullptr);
  ~TDActionButton() override;

  TZnButton* Button() const { return button_; }
  TScenarioNotifier& Notifier() const { return *notifier_; }
  TDPProp& CaptionProp() const { return *caption_; }
  TDPProp& VisibleProp() const { return *visible_; }
  TDPProp& UnlockedProp() const { return *unlocked_; }
  TDPProp& BackColorProp() const { return *backColor_; }
  TDPProp& FontColorProp() const { return *fontColor_; }
  TZnAction& ClickAction() const { return *clickAction_; }
  // The unlocked flag: true unless a bound unlocked slot says false.
  bool Unlocked() const { return unlockedFlag_; }
  // The client half of the button's data source; nil without one.
  TClDataSource* ClientSource() const;

  // --- Virtual operations added ---
  // Whether the action may run now; the unlocked flag in the base.
  virtual bool CanExecute() { return unlockedFlag_; }
  // Runs the action; nothing in the base.
  virtual void Execute() {}
  // Called before the before-message: the control becomes the notifier's place.
  virtual void PrepareNotifier();
  // The press sequence (see the unit's head).
  virtual void Press(TMouseButton button);

  // Sets the control's enabled state: CanExecute in run mode, else true.
  void UpdateEnabled();

  // --- Overrides ---
  void CreateControl() override;
  void DestroyControl() override;
  void AfterLoad() override;
  void UpdateHint() override;
  void UpdateRunState() override;
  void DataChanged() override;
  void PropChanged(TDPProp* prop) override;
  std::string GetDesignHint() override;
  TZnImage* GetIcon() override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;

 protected:
  // The image and caption a kind gives a new control; empty leaves them.
  virtual std::string DefaultImage() const { return std::string(); }
  virtual std::string DefaultCaption() const { return std::string(); }

 private:
  TZnButton* button_ = nullptr;  // owned from CreateControl
  std::unique_ptr<TScenarioNotifier> notifier_;
  TDPProp* caption_ = nullptr;  // of the property list
  TDPProp* visible_ = nullptr;
  TDPProp* unlocked_ = nullptr;
  TDPProp* backColor_ = nullptr;
  TDPProp* fontColor_ = nullptr;
  TZnAction* clickAction_ = nullptr;  // a user action of the entity
  bool unlockedFlag_ = true;
  // The design caption while run mode shows the bound one.
  std::string designCaption_;
  bool boundCaptionShown_ = false;
};

// Modal form caller kinds of the buttons.
class TDModalFormButton : public TDActionButton {
  ZN_CLASS(TDModalFormButton, TDActionButton)

 public:
  explicit TDModalFormButton(TComponent* owner = nullptr);
  ~TDModalFormButton() override;

  // Published properties.
  bool Modal = true;
  bool UpdateAfterClose = true;

  TSCModalFormCaller& Caller() const { return *caller_; }
  TFormLoadOptions* FormOptions() const { return formOptions_.get(); }
  void SetFormOptions(std::unique_ptr<TFormLoadOptions> options);

  // The form-load options mode of the forms page: 0 in the base.
  virtual int32_t GetOptionsMode() { return 0; }

  // The caller runs with the options, Modal and UpdateAfterClose in the kind's mode.
  void Execute() override;
  std::string GetTargetCaption() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;

 protected:
  // The caller's kind (create or modify).
  virtual uint8_t CallerKind() const { return 0; }

 private:
  void PrepareCaller();

  TSCModalFormCaller* caller_ = nullptr;  // a component of the button
  std::unique_ptr<TFormLoadOptions> formOptions_;
};

// The notifier page of a button: the notifier's own page, with its caption and image.
class TABNotifyPropPanel : public TSEPropPanel {
  ZN_CLASS(TABNotifyPropPanel, TSEPropPanel)

 public:
  explicit TABNotifyPropPanel(TComponent* owner = nullptr);

  TScenarioNotifierPropPanel& NotifierPanel() const { return *panel_; }
  TDActionButton* Button() const;

  void LoadControls() override;
  void ApplyChanges() override;

 protected:
  void EntityChanged() override { LoadControls(); }

 private:
  TScenarioNotifierPropPanel* panel_ = nullptr;  // child
};

// "Формы" of the modal-form kinds: the designer's form-load options panel over a working
// copy of the button's options (made for the data source's class when the button has
// none), in the button's options mode, then the modal and update checks. The button gets
// a copy of the working options only when the page is applied. The options panel is the
// designer's, made by a hook the designer sets; unset, the page holds only the checks.
class TButtonsFormPanel : public TSEPropPanel {
  ZN_CLASS(TButtonsFormPanel, TSEPropPanel)

 public:
  explicit TButtonsFormPanel(TComponent* owner = nullptr);
  ~TButtonsFormPanel() override;

  // Makes the options panel on the parent for the options (which stay the page's) in the
  // mode; nil when it makes none.
  using TOptionsPanelFactory =
      std::function<TZnPropPanelCustom*(TWinControl& parent, TFormLoadOptions& options, int32_t mode)>;
  static void SetOptionsPanelFactory(TOptionsPanelFactory factory);

  TDModalFormButton* Button() const;
  TZnCheckBox& ModalCheck() const { return *modal_; }
  TZnCheckBox& UpdateCheck() const { return *update_; }
  // The working copy; nil before loading.
  TFormLoadOptions* WorkingOptions() const { return working_.get(); }
  TZnPropPanelCustom* OptionsPanel() const { return optionsPanel_; }

  void LoadControls() override;
  void ApplyChanges() override;

 protected:
  void EntityChanged() override { LoadControls(); }

 private:
  TZnCheckBox* modal_ = nullptr;  // children
  TZnCheckBox* update_ = nullptr;
  TZnPropPanelCustom* optionsPanel_ = nullptr;  // a child, made by the factory
  std::unique_ptr<TFormLoadOptions> working_;
};

// The subject of the modify and delete questions: the text of the current object's
// naming attribute, shortened to 100 characters (48, "...", 49); empty without a
// source, a current object or a naming attribute.
std::string ObjectNamingText(TClDataSource* source);

}  // namespace zn
