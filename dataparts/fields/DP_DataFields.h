// The standard data fields of designed forms: the form entities that put one value of a
// data part on a data form, and the reference buttons that open a form for the object
// or the list a reference attribute holds.
//
//   class                 control        shows
//   TDEditField           TZnData        the part's text; an edit writes it back; one
//                                        editor button per selected action (or one
//                                        drop-down button with their menu)
//   TDComboField          TZnComboBox    the values of an enumeration, in their order
//   TDCheckField          TZnCheckBox    a logic value
//   TFieldActionButton    TZnButton      the first selected action of the part
//   TDCustomRefButton     TZnButton      a reference attribute: a click opens the form
//     TDRefButton                        of the referenced object, of the list, or of a
//     TDRefIcon                          new object linked back to the current one
//
// Every field is an editable data field: it owns its part, and the five standard slots
// (visibility, unlocked state, editability, colours) drive its control. The class-level
// answers (which values a kind shows and where it may be placed) are the static class
// operations of each kind.
//
// Invariants:
// - A field owns its control from CreateControl until DestroyControl (or its end); the
//   control's children (editor buttons, the action menu) go with it.
// - The text field's saved background colour is -1 unless "###" has replaced the value;
//   it is put back before the field is stored, so an error colour is never stored.
// - A reference button remembers the form it opened modally only while that form lives
//   (free notification); the field's own form is disabled exactly for that time.
//
// Main thread only; the editor's button count and a re-query after a modal form closed
// run as deferred calls on the loop, which do nothing once the field is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "objectmodel/access/omAddrs.h"
#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"
#include "shell/DataField.h"
#include "shell/DataFieldDialogs.h"
#include "shell/FormLoadOptions.h"

namespace zn {

class TAtomClass;
class TCustomFormEntity;
class TDPAttr;
class TOMAttr;
class TOMType;
class TZnButton;
class TZnCheckBox;
class TZnComboBox;
class TZnData;
class TZnPopupMenu;
class TTemplateField;

// The sizes of new controls.
inline constexpr int32_t kEditFieldWidth = 100;
inline constexpr int32_t kEditFieldHeight = 20;
inline constexpr int32_t kComboFieldHeight = 25;
inline constexpr int32_t kFieldButtonSize = 30;
inline constexpr int32_t kRefIconSize = 40;
// The background of a value that cannot be shown: the colour blended with red.
inline constexpr int32_t kErrorColorWeight = 40;
inline constexpr std::string_view kValueErrorText = "###";
// The long job of opening a reference's form.
inline constexpr std::string_view kOpenFormJobId = "852D5AF2B6BC4FF8920841E5C2BDA453";
// The caption slot of a reference button.
inline constexpr std::string_view kRefCaptionGuid = "40AC46044E40470C911DDACE6E1AD190";
inline constexpr std::string_view kRefFormOptionsKey = "FormOptions";


// Whether a value kind byte describes a single value: every bit above the two lowest clear.
bool IsSingleValueKind(uint32_t kind);
// Whether the owner sits on a designed data form (form kind 2) in one of the layouts
// (1 the desktop layout, 2 the form, page or line layout).
bool IsOnDataForm(TCustomScenarioEntity* owner, bool desktop, bool form);

// --- TDEditField ---------------------------------------------------------------------------

class TDEditField : public TEditableDataFieldCustom {
  ZN_CLASS(TDEditField, TEditableDataFieldCustom)

 public:
  explicit TDEditField(TComponent* owner = nullptr);
  ~TDEditField() override;

  // Published properties.
  const std::string& Template() const { return template_; }
  void SetTemplate(std::string_view text);
  bool HideZeroValue = false;
  bool DenyAutoSelect = false;
  bool ShowPopupMenu() const { return showPopupMenu_; }
  void SetShowPopupMenu(bool flag);

  TZnData* Editor() const { return editor_; }
  // The menu of the drop-down button; nil until it was shown once.
  TZnPopupMenu* ActionMenu() const { return actionMenu_; }
  bool ErrorShown() const { return errorShown_; }
  // -1 while no error colour is shown.
  int64_t SavedColor() const { return savedColor_; }
  // Fills the drop-down menu with the part's selected and enabled actions.
  void FillActionMenu();
  // The end of an in-place edit with the editor's flag bits (1 accept, 2 changed,
  // 4 advance).
  void EditEnded(uint8_t code);

  // --- Class operations ---
  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static bool ClassCanPlaceIn(const TClassInfo& cls, TCustomScenarioEntity* owner);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);
  static int32_t ClassFieldKindCode(const TClassInfo& cls);

  // --- Overrides ---
  void CreateControl() override;
  void DestroyControl() override;
  void UpdateHint() override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;
  void DataPartAttach() override;
  void DataPartDetach() override;
  void ShowValue() override;
  void UpdateLabel() override;
  void PropChanged(TDPProp* prop) override;
  void UpdateRunState() override;
  void UpdateControl() override;
  void AfterLoad() override;
  void SaveToMaker(TObjMaker& tree) override;
  void StartEdit() override;
  std::string GetKindCaption() override;

 private:
  void HookPart();
  void ApplyTemplate();
  void UpdateLook();
  void SetActionButtons();
  void SetButtonCount(int32_t count);
  void ShowError();
  void RestoreColor();
  void BeforeEdit();
  void AfterEditStart();
  void EditorKey(uint16_t& key);
  void PartMessage(TDPAction* action);
  void PartNotify(TDPAction* action, bool success);
  void ShowMenu();

  std::string template_;
  bool showPopupMenu_ = false;
  TZnData* editor_ = nullptr;            // owned from CreateControl
  TZnPopupMenu* actionMenu_ = nullptr;   // a component of the editor
  int64_t savedColor_ = -1;
  bool errorShown_ = false;
  bool restoreTemplate_ = false;
  bool enterPressed_ = false;
  // The count of action buttons a deferred call is to set; -1 none pending.
  int32_t pendingButtons_ = -1;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// --- TDComboField --------------------------------------------------------------------------

class TDComboField : public TEditableDataFieldCustom {
  ZN_CLASS(TDComboField, TEditableDataFieldCustom)

 public:
  explicit TDComboField(TComponent* owner = nullptr);
  ~TDComboField() override;

  TZnComboBox* Combo() const { return combo_; }
  // The value the item carries; nil for none.
  const TAtomValue* ItemValue(int32_t index) const;
  // A choice of the item (by the user or a test) in run mode.
  void ItemChosen();

  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static bool ClassCanPlaceIn(const TClassInfo& cls, TCustomScenarioEntity* owner);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);
  static int32_t ClassFieldKindCode(const TClassInfo& cls);

  void CreateControl() override;
  void DestroyControl() override;
  void DataPartAttach() override;
  void ShowValue() override;
  void UpdateRunState() override;

 private:
  void FillItems();
  void ClearItems();

  TZnComboBox* combo_ = nullptr;  // owned from CreateControl
  std::vector<std::unique_ptr<TAtomValue>> values_;  // item i carries values_[i]
  bool showing_ = false;
};

// --- TDCheckField --------------------------------------------------------------------------

class TDCheckField : public TEditableDataFieldCustom {
  ZN_CLASS(TDCheckField, TEditableDataFieldCustom)

 public:
  explicit TDCheckField(TComponent* owner = nullptr);
  ~TDCheckField() override;

  TZnCheckBox* Box() const { return box_; }

  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static bool ClassCanPlaceIn(const TClassInfo& cls, TCustomScenarioEntity* owner);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);
  static int32_t ClassFieldKindCode(const TClassInfo& cls);

  void CreateControl() override;
  void DestroyControl() override;
  void UpdateHint() override;
  void DataPartAttach() override;
  void ShowValue() override;
  void UpdateLabel() override;
  void PropChanged(TDPProp* prop) override;
  void UpdateRunState() override;
  TZnImage* GetIcon() override;

 private:
  void UpdateCaption();
  void UpdateLook();
  void Changing(bool& allow);
  void Clicked();

  TZnCheckBox* box_ = nullptr;  // owned from CreateControl
  std::unique_ptr<TZnImage> icon_;
};

// --- TFieldActionButton ---------------------------------------------------------------------

class TFieldActionButton : public TEditableDataFieldCustom {
  ZN_CLASS(TFieldActionButton, TEditableDataFieldCustom)

 public:
  explicit TFieldActionButton(TComponent* owner = nullptr);
  ~TFieldActionButton() override;

  TZnButton* Button() const { return button_; }
  // The first selected action of the part; nil when there is none.
  TDPAction* Action() const { return action_; }

  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static bool ClassCanPlaceIn(const TClassInfo& cls, TCustomScenarioEntity* owner);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);
  static int32_t ClassFieldKindCode(const TClassInfo& cls);

  void CreateControl() override;
  void DestroyControl() override;
  void DataPartAttach() override;
  void DataPartDetach() override;
  void ShowValue() override;
  void PropChanged(TDPProp* prop) override;
  void UpdateRunState() override;
  void UpdateControl() override;

 private:
  void ChooseAction();
  void ShowAction();
  void Clicked(const TZnClickRecord& record);

  TZnButton* button_ = nullptr;   // owned from CreateControl
  TDPAction* action_ = nullptr;   // one of the part's actions
};

// --- Reference buttons -----------------------------------------------------------------------

// The designer's answers a reference button asks for: the class of a new object among
// the descendants of a type (nil: cancelled; the dialog with several candidates is the
// designer's), and bringing a form entity already open in design mode to the front.
using TRefClassChooser = std::function<std::shared_ptr<TOMType>(TOMType& type, TControl* anchor)>;

class TDCustomRefButton : public TEditableDataFieldCustom {
  ZN_CLASS(TDCustomRefButton, TEditableDataFieldCustom)

 public:
  explicit TDCustomRefButton(TComponent* owner = nullptr);
  ~TDCustomRefButton() override;

  // --- Published properties ---
  const TOMTypeAddr* SuccTypeAddr() const { return succTypeAddr_.get(); }
  void SetSuccTypeAddr(std::unique_ptr<TOMTypeAddr> addr);
  bool CanCreate = false;
  bool ModalMode = false;
  bool UpdateAfterClose = true;

  TFormLoadOptions* FormOptions() const { return formOptions_.get(); }
  void SetFormOptions(std::unique_ptr<TFormLoadOptions> options);

  TZnButton* Button() const { return button_; }
  TDPProp& CaptionProp() const { return *caption_; }
  TZnAction& ClickAction() const { return *clickAction_; }
  // The form opened modally while it is open; nil otherwise.
  TCustomScenarioEntity* ModalForm() const { return modalForm_; }
  bool EnabledByState() const { return enabledByState_; }
  bool EnabledByProp() const { return enabledByProp_; }

  // --- Derived notions ---
  TDPAttr* AttrPart() const;
  // The attribute of the part; nil without a valid address.
  std::shared_ptr<TOMAttr> RefAttr() const;
  // A single reference; "Неподдерживаемый тип ссылки" for an attribute that holds neither
  // one object nor a list.
  bool IsSingleRef() const;
  bool CanCreateHere() const;
  bool IsCreating();
  std::shared_ptr<TOMType> TargetType() const;
  // The type of the referenced object in run mode (see the unit's head); the target type
  // otherwise.
  std::shared_ptr<TOMType> ObjectType();
  // 0 create, 1 object, 2 list.
  int32_t FormPurpose();
  // The form to open for the type and the purpose; nil when none.
  std::unique_ptr<TOMFormAddr> FormFor(TOMType& type, int32_t purpose);

  // Opens the form (a click or the user action "Click").
  void OpenForm();
  void RecalcEnabled();

  // The class chooser of new objects; unset: the only creatable class, else the type.
  static void SetClassChooser(TRefClassChooser chooser);

  // --- Class operations ---
  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static int32_t ClassFieldKindCode(const TClassInfo& cls);

  // --- Virtual operation added ---
  // The button's image is the target type's icon unless the user set one.
  virtual void ShowTargetIcon();

  // --- Overrides ---
  void CreateControl() override;
  void DestroyControl() override;
  void UpdateControl() override;
  void AfterLoad() override;
  void UpdateHint() override;
  void DataChanged() override;
  void UpdateRunState() override;
  void PropChanged(TDPProp* prop) override;
  std::string GetTargetCaption() override;
  std::string GetDisplayName() override;
  TZnImage* GetIcon() override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;
  void SaveToMaker(TObjMaker& tree) override;
  void LoadFromMaker(TObjMaker& tree) override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;
  // Icon forms make the button transparent and larger with a label on it.
  virtual void InitButton(TZnButton& button, bool fresh) { (void)button, (void)fresh; }

 private:
  void ApplyEnabled();
  void AttachAttrAddr();
  void ForgetModalForm();
  void ModalFormClosed(TObject* sender, intptr_t param);
  void RequeryOwnForm();
  TClDataSource* ClientSource() const;
  void LinkNewObject(TCustomScenarioEntity& form, TOMType& type);
  void KeepDesignCaption();

  std::unique_ptr<TOMTypeAddr> succTypeAddr_;
  std::unique_ptr<TFormLoadOptions> formOptions_;
  TZnButton* button_ = nullptr;  // owned from CreateControl
  TDPProp* caption_ = nullptr;   // of the property list
  TZnAction* clickAction_ = nullptr;  // a user action of the entity
  TCustomScenarioEntity* modalForm_ = nullptr;  // free notification
  bool enabledByState_ = true;
  bool enabledByProp_ = true;
  std::string designCaption_;
  // Whether run mode shows the bound caption in place of designCaption_.
  bool boundCaptionShown_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class TDRefButton : public TDCustomRefButton {
  ZN_CLASS(TDRefButton, TDCustomRefButton)

 public:
  explicit TDRefButton(TComponent* owner = nullptr) : TDCustomRefButton(owner) {}

  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static bool ClassCanPlaceIn(const TClassInfo& cls, TCustomScenarioEntity* owner);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);
  static int32_t ClassFieldKindCode(const TClassInfo& cls);
};

class TDRefIcon : public TDCustomRefButton {
  ZN_CLASS(TDRefIcon, TDCustomRefButton)

 public:
  explicit TDRefIcon(TComponent* owner = nullptr) : TDCustomRefButton(owner) {}

  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static bool ClassCanPlaceIn(const TClassInfo& cls, TCustomScenarioEntity* owner);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);
  static int32_t ClassFieldKindCode(const TClassInfo& cls);

 protected:
  void InitButton(TZnButton& button, bool fresh) override;
};

// --- Property page of the text field -----------------------------------------------------------

class TDEditPropPanel : public TDataFieldPropPanel {
  ZN_CLASS(TDEditPropPanel, TDataFieldPropPanel)

 public:
  explicit TDEditPropPanel(TComponent* owner = nullptr);

  TZnCheckBox& HideZeroCheck() const { return *hideZero_; }
  TZnCheckBox& AutoSelectCheck() const { return *autoSelect_; }
  TZnCheckBox& PopupMenuCheck() const { return *popupMenu_; }
  TTemplateField& TemplateEdit() const { return *template_; }
  // The kind of the template field: 1 strings, 2 floats, 3 date, time and event, 0 other.
  int32_t TemplateKind() const { return templateKind_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TDEditField* Field() const;

  TTemplateField* template_ = nullptr;  // children
  TZnCheckBox* hideZero_ = nullptr;
  TZnCheckBox* autoSelect_ = nullptr;
  TZnCheckBox* popupMenu_ = nullptr;
  int32_t templateKind_ = 0;
};

// --- Property page of the reference buttons --------------------------------------------------

// "Формы": the designer's form-load options panel over a working copy of the button's
// options (made for the target type when the button has none), in mode 3 for a single
// reference that may create, 2 for another single reference, 4 for a list; then the
// create, modal and update checks. The options panel is the designer's, made by a hook
// the designer sets; unset, the page holds only the checks.
class TRefFormPanel : public TSEPropPanel {
  ZN_CLASS(TRefFormPanel, TSEPropPanel)

 public:
  explicit TRefFormPanel(TComponent* owner = nullptr);
  ~TRefFormPanel() override;

  // Makes the options panel on the parent for the options (which stay the page's) in the
  // mode; nil when it makes none.
  using TOptionsPanelFactory =
      std::function<TZnPropPanelCustom*(TWinControl& parent, TFormLoadOptions& options, int32_t mode)>;
  static void SetOptionsPanelFactory(TOptionsPanelFactory factory);

  TZnCheckBox& CreateCheck() const { return *create_; }
  TZnCheckBox& ModalCheck() const { return *modal_; }
  TZnCheckBox& UpdateCheck() const { return *update_; }
  TFormLoadOptions* WorkingOptions() const { return working_.get(); }
  TZnPropPanelCustom* OptionsPanel() const { return optionsPanel_; }
  // The mode the options panel was made in (0 before loading).
  int32_t Mode() const { return mode_; }

  // "Неизвестный тип ссылки" for an attribute that is no reference.
  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TDCustomRefButton* Button() const;

  TZnCheckBox* create_ = nullptr;  // children
  TZnCheckBox* modal_ = nullptr;
  TZnCheckBox* update_ = nullptr;
  TZnPropPanelCustom* optionsPanel_ = nullptr;  // a child, made by the factory
  std::unique_ptr<TFormLoadOptions> working_;
  int32_t mode_ = 0;
};

// --- Plug-in and action mapper -------------------------------------------------------------

// The designer actions "ShowFormsAction" and "AttrPropsAction". What they open are the
// designer's panels, reached through hooks that the designer sets; unset, the actions
// stay disabled.
class TDataFieldsPlugin : public TCoreClientPlugin {
  ZN_CLASS(TDataFieldsPlugin, TCoreClientPlugin)

 public:
  TDataFieldsPlugin();
  std::string Caption() const;
  std::string Category() const;
  TDesignAction& ShowFormsAction() const { return *showForms_; }
  TDesignAction& AttrPropsAction() const { return *attrProps_; }
  void SessionStarted() override;

  // The designer's form list of a type, next to the button ("Список форм класса \"%s\"").
  using TFormListHook = std::function<void(TDCustomRefButton& button, TOMType& type, std::string_view title)>;
  // The designer's attribute properties for a copy of the address, next to the field.
  using TAttrPropsHook = std::function<void(TEditableDataFieldCustom& field, std::unique_ptr<TOMAttrAddr> addr)>;
  static void SetFormListHook(TFormListHook hook);
  static void SetAttrPropsHook(TAttrPropsHook hook);

  void ShowForms();
  void ShowAttrProps();

 private:
  TDesignAction* showForms_ = nullptr;  // owned by the plug-in
  TDesignAction* attrProps_ = nullptr;
};

class TDataFieldsActionMapper : public TCustomActionMapper {
  ZN_CLASS(TDataFieldsActionMapper, TCustomActionMapper)

 public:
  TDataFieldsActionMapper() = default;
  void MapActions() override;
};

// --- Start-up ----------------------------------------------------------------------------

// The field kinds in the scenario-entity classes and the field registry, their published
// properties, the plug-in and the mapper. After the shell's field registry; nested calls
// count.
void RegisterStandardDataFields();
void UnregisterStandardDataFields();

}  // namespace zn
