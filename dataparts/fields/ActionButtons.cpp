/*
 * Runs the buttons of designed forms and the designer pages that edit them. A click on the control
 * or the user action ends in Press, which calls the kind's Execute. Bound looks reach the control
 * through PropChanged and UpdateRunState, which share the saved design caption and its flag. The
 * modal kind keeps one form caller and copies its current settings into it before each use. Of the
 * pages, one edits the button's notifier directly, the other works on a copy of the form options
 * until it is applied.
 */
#include "dataparts/fields/ActionButtons.h"

#include <exception>
#include <utility>
#include <vector>

#include "controls/core/SkinTools.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/SC_ModalCaller.h"

namespace zn {

namespace {

// The control options of a button: sizeable through a size editor, dotted outline in
// design mode, full repaint on resize.
constexpr uint32_t kButtonPanelOptions = opSizeEditor | opDesign | opFullRepaint;
constexpr uint16_t kButtonImageStyle = 9;
// The longest subject text of the questions.
constexpr int32_t kSubjectLimit = 100;

// The current colour is both the parser's fallback and the result when parsing throws, so
// unreadable text leaves the control's colour unchanged.
TColor SlotColor(TDPProp& prop, TColor current) {
  try {
    return ParseColorText(prop.GetText(), current);
  } catch (const std::exception&) {
    return current;
  }
}

}  // namespace

// --- TDActionButton ------------------------------------------------------------------------

TDActionButton::TDActionButton(TComponent* owner)
    : TDPListEntity(owner), notifier_(std::make_unique<TScenarioNotifier>()) {
  std::vector<std::unique_ptr<TDPProp>> slots;
  slots.push_back(std::make_unique<TDPProp>(kButtonCaptionGuid, "caption", "Заголовок"_cp));
  slots.push_back(std::make_unique<TDPProp>(kButtonVisibleGuid, "xeyes", "Видимость"_cp));
  slots.push_back(std::make_unique<TDPProp>(kButtonUnlockedGuid, "res>ok", "Разблокированность"_cp));
  slots.push_back(std::make_unique<TDPProp>(kButtonBackColorGuid, "res>ok", "Цвет фона"_cp));
  slots.push_back(std::make_unique<TDPProp>(kButtonFontColorGuid, "res>ok", "Цвет шрифта"_cp));
  // The indexes follow the order of the push_back calls above, so a slot inserted there shifts
  // them. The pointers are taken before the vector is moved away and stay valid, since moving a
  // unique_ptr does not move its object.
  caption_ = slots[0].get();
  visible_ = slots[1].get();
  unlocked_ = slots[2].get();
  backColor_ = slots[3].get();
  fontColor_ = slots[4].get();
  GetProps().AddProps(std::move(slots));
  auto* click = new TZnAction();
  click->SetName("Click");
  click->SetCaption("Нажатие кнопки"_cp);
  click->OnExecute = [this](TObject*) { Press(mbLeft); };
  UserActions().Add(click);
  clickAction_ = click;
}

TDActionButton::~TDActionButton() {
  FreeChildren();
  delete button_;
  button_ = nullptr;
}

TClDataSource* TDActionButton::ClientSource() const {
  return dynamic_cast<TClDataSource*>(DataSource());
}

void TDActionButton::PrepareNotifier() {
  notifier_->Anchor = button_;
}

void TDActionButton::Press(TMouseButton button) {
  // Read once, so that the after-message follows the mode in which the press began, even if
  // Execute changes it.
  const bool runMode = IsRunMode();
  if (runMode) {
    PrepareNotifier();
    if (!notifier_->ShowBefore()) return;
  }
  if (button == mbLeft) Execute();
  if (runMode) notifier_->ShowAfter();
}

void TDActionButton::UpdateEnabled() {
  if (button_ == nullptr) return;
  button_->SetEnabled(IsRunMode() ? CanExecute() : true);
}

void TDActionButton::CreateControl() {
  TDPListEntity::CreateControl();
  auto button = std::make_unique<TZnButton>();
  button->SetVisible(false);
  button->SetOptions(button->Options() | kButtonPanelOptions);
  button->Image().SetStyle(kButtonImageStyle);
  // Size, default image and default caption are for newly placed buttons. They are skipped while a
  // form loads, so that they do not compete with the stored looks.
  if (!IsLoading()) button->SetBounds(button->Left(), button->Top(), kActionButtonWidth, kActionButtonHeight);
  button->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) { Press(record.Button); };
  button->SetParent(GetOwnerPanel());
  SetControl(button.get());
  // Until this release the local unique_ptr owns the control, so an exception in the steps above
  // frees it. From here on DestroyControl or the destructor must delete it.
  button_ = button.release();
  if (!IsLoading()) {
    if (const std::string image = DefaultImage(); !image.empty()) button_->Image().SetImageName(image);
    if (const std::string text = DefaultCaption(); !text.empty()) button_->Text().SetText(text);
  }
  UpdateEnabled();
}

void TDActionButton::DestroyControl() {
  TDPListEntity::DestroyControl();
  // The notifier only points at the control, so the anchor is cleared before the delete; otherwise
  // it would dangle. An anchor set to something else is left alone.
  if (notifier_->Anchor == button_) notifier_->Anchor = nullptr;
  delete button_;
  button_ = nullptr;
}

void TDActionButton::AfterLoad() {
  TDPListEntity::AfterLoad();
  UpdateHint();
}

void TDActionButton::UpdateHint() {
  TDPListEntity::UpdateHint();
  // During loading only the inherited part runs; AfterLoad calls this method again.
  if (IsLoading() || button_ == nullptr) return;
  const std::string hint = GetUserHint();
  button_->SetHint(hint);
  button_->SetShowHint(!hint.empty());
}

// Brings the control in line with the mode. For a design caption "Save" bound to the text "Order
// 7", the first call in run mode keeps "Save" and shows "Order 7", a second call keeps "Save"
// untouched, and the return to design mode puts "Save" back and clears the flag.
void TDActionButton::UpdateRunState() {
  TDPListEntity::UpdateRunState();
  if (button_ == nullptr) return;
  if (!IsRunMode()) {
    // Without the flag check, a button that never showed a bound caption would have its text
    // overwritten by an empty or outdated designCaption_.
    if (boundCaptionShown_) button_->Text().SetText(designCaption_);
    boundCaptionShown_ = false;
    button_->SetVisible(true);
    button_->SetEnabled(true);
    return;
  }
  if (caption_->HasDataPart()) {
    // Saved once: a second run-state change must not take the bound text for it.
    if (!boundCaptionShown_) designCaption_ = button_->Text().Text();
    boundCaptionShown_ = true;
    button_->Text().SetText(caption_->GetText());
  }
  // An unbound visibility slot does not touch the control here.
  if (visible_->HasDataPart()) button_->SetVisible(visible_->GetBoolean(true));
  UpdateEnabled();
}

void TDActionButton::DataChanged() {
  TDPListEntity::DataChanged();
  // A kind may let CanExecute depend on the data, so the enabled state is worked out again after
  // each change.
  UpdateEnabled();
}

void TDActionButton::PropChanged(TDPProp* prop) {
  // Handled before the check for a control: a value that arrives while there is none is still kept
  // in the flag, and CreateControl applies it through UpdateEnabled.
  if (prop == unlocked_) {
    unlockedFlag_ = prop->GetBoolean(true);
    UpdateEnabled();
    return;
  }
  if (button_ == nullptr || prop == nullptr) return;
  if (prop == caption_) {
    // In design mode the design caption stays on show; UpdateRunState fetches the slot's text when
    // run mode begins.
    if (!IsRunMode()) return;
    if (!boundCaptionShown_) designCaption_ = button_->Text().Text();
    boundCaptionShown_ = true;
    button_->Text().SetText(prop->GetText());
  } else if (prop == visible_) {
    if (IsRunMode()) button_->SetVisible(prop->GetBoolean(true));
  } else if (prop == backColor_) {
    // Unlike caption and visibility, the colours are applied in design mode too.
    button_->SetColor(SlotColor(*prop, button_->Color()));
  } else if (prop == fontColor_) {
    button_->Font().SetColor(SlotColor(*prop, button_->Font().Color()));
  }
}

std::string TDActionButton::GetDesignHint() {
  const std::string text = button_ != nullptr ? button_->Text().Text() : std::string();
  return Format("%s\rПодпись: %s"_cp, {TDPListEntity::GetDesignHint(), text});
}

TZnImage* TDActionButton::GetIcon() {
  return button_ != nullptr ? button_->Image().GetImage() : nullptr;
}

void TDActionButton::LoadFromMaker(TObjMaker& tree) {
  TDPListEntity::LoadFromMaker(tree);
  // Without a stored entry the notifier keeps its present state; SaveToMaker writes none for an
  // empty notifier.
  if (PCell stored = TComponentSaver::FindValue(tree, kButtonNotifierKey)) notifier_->LoadFromCell(stored);
}

void TDActionButton::SaveToMaker(TObjMaker& tree) {
  // The stored caption is the design one, also while run mode shows a bound caption.
  std::string shown;
  const bool swap = button_ != nullptr && boundCaptionShown_;
  if (swap) {
    shown = button_->Text().Text();
    button_->Text().SetText(designCaption_);
  }
  // Puts the bound caption back on the control when the method ends, also when saving throws. It
  // must come before the inherited save, which runs while the design caption is in place.
  TScopeExit restore([&] {
    if (swap) button_->Text().SetText(shown);
  });
  TDPListEntity::SaveToMaker(tree);
  if (!notifier_->IsEmpty()) TComponentSaver::StoreValue(tree, kButtonNotifierKey, notifier_->SaveToCell());
}

void TDActionButton::GetPropPanelClasses(TPropPanelClasses& list) {
  // The order of the calls sets the order of the list: the data source page, the inherited pages,
  // then the notifier page.
  AddDesignerPage(list, kDataSourcePropPage);
  TDPListEntity::GetPropPanelClasses(list);
  list.push_back(&TABNotifyPropPanel::StaticClass());
}

// --- TDModalFormButton ---------------------------------------------------------------------

TDModalFormButton::TDModalFormButton(TComponent* owner)
    : TDActionButton(owner), caller_(new TSCModalFormCaller(this)) {
  // Gives the focus back to the button once the caller has finished, whatever result it reports.
  // The control may be gone or unable to take the focus by then, hence both checks.
  caller_->OnFinished = [this](TSCModalFormCaller&, bool) {
    if (Button() != nullptr && Button()->CanFocus()) Button()->SetFocus();
  };
}

TDModalFormButton::~TDModalFormButton() {
  // The caller is a component of the button and is not freed here, so it outlives this part of the
  // object. Clearing the handler keeps a late finish from reaching a half-destroyed button.
  caller_->OnFinished = nullptr;
}

void TDModalFormButton::SetFormOptions(std::unique_ptr<TFormLoadOptions> options) {
  formOptions_ = std::move(options);
}

// Must run before each use of the caller. LoadOptions points at the options this button owns, and
// SetFormOptions, loading or a new data source can replace or drop them, which leaves the earlier
// pointer stale.
void TDModalFormButton::PrepareCaller() {
  caller_->SetEntity(this);
  caller_->DataSource = DataSource();
  caller_->LoadOptions = formOptions_.get();
  caller_->Modal = Modal;
  caller_->RefreshAfter = UpdateAfterClose;
  caller_->Kind = CallerKind();
  caller_->AnchorControl = Button();
}

void TDModalFormButton::Execute() {
  PrepareCaller();
  caller_->Execute();
}

// The inherited caption wins. Only when it is empty in run mode is the caller asked which form it
// would open, and that form's caption is used. A missing source, address or declaration, or an
// exception, gives the empty text.
std::string TDModalFormButton::GetTargetCaption() {
  std::string text = TDActionButton::GetTargetCaption();
  if (!text.empty() || !IsRunMode()) return text;
  try {
    PrepareCaller();
    std::unique_ptr<TOMFormAddr> form = caller_->GetFormAddress();
    TClDataSource* source = ClientSource();
    TOMGlobal* global = source != nullptr ? source->AccessObject() : nullptr;
    if (!TOMAddr::IsValid(form.get()) || global == nullptr) return text;
    std::shared_ptr<TOMForm> entity = global->GetForm(*form);
    std::shared_ptr<const TFormDecl> decl = entity != nullptr ? entity->GetDecl() : nullptr;
    return decl != nullptr ? FormCaption(form->IDT, *decl, global) : text;
  } catch (const std::exception&) {
    return text;
  }
}

void TDModalFormButton::DataSourceChanged(TCustomDataSource* old) {
  TDActionButton::DataSourceChanged(old);
  caller_->DataSource = DataSource();
  // Options made for another class no longer fit.
  if (!formOptions_ || !TOMAddr::IsValid(formOptions_->ClassAddr())) return;
  // Options made for a class survive only if the new source reports that same class; having no
  // source or no class drops them as well. Options without a valid class address have already been
  // kept by the return above.
  const TOMTypeAddr* cls = DataSource() != nullptr ? DataSource()->GetClassAddr() : nullptr;
  if (cls == nullptr || !formOptions_->ClassAddr()->IsEqual(*cls)) formOptions_.reset();
}

void TDModalFormButton::LoadFromMaker(TObjMaker& tree) {
  TDActionButton::LoadFromMaker(tree);
  if (PCell stored = TComponentSaver::FindValue(tree, kButtonFormOptionsKey)) {
    // The new options are filled before they replace the old ones, so a failed load leaves the
    // button's options as they were.
    auto options = std::make_unique<TFormLoadOptions>();
    TClDataSource* source = ClientSource();
    options->LoadFromCell(stored, source != nullptr ? source->AccessObject() : nullptr);
    formOptions_ = std::move(options);
  }
}

void TDModalFormButton::SaveToMaker(TObjMaker& tree) {
  TDActionButton::SaveToMaker(tree);
  // Default options are not stored, so a new button loaded from such a form has no options object
  // at all.
  if (formOptions_ && !formOptions_->IsDefault())
    TComponentSaver::StoreValue(tree, kButtonFormOptionsKey, formOptions_->SaveToCell());
}

void TDModalFormButton::GetPropPanelClasses(TPropPanelClasses& list) {
  AddDesignerPage(list, kButtonsFormPanelPage);
  TDActionButton::GetPropPanelClasses(list);
}

// --- TABNotifyPropPanel --------------------------------------------------------------------

TABNotifyPropPanel::TABNotifyPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  panel_ = AddControl<TScenarioNotifierPropPanel>();
  Caption = panel_->Caption;
  ImageName = panel_->ImageName;
}

TDActionButton* TABNotifyPropPanel::Button() const {
  return dynamic_cast<TDActionButton*>(Entity());
}

void TABNotifyPropPanel::LoadControls() {
  TDActionButton* button = Button();
  // The panel gets the button's own notifier, not a copy. An entity that is not an action button
  // gives it nil, which ApplyChanges checks before it writes.
  panel_->SetNotifier(button != nullptr ? &button->Notifier() : nullptr);
  if (button != nullptr) panel_->LoadControls();
}

void TABNotifyPropPanel::ApplyChanges() {
  if (Button() != nullptr && panel_->Notifier() != nullptr) panel_->ApplyChanges();
}

// --- TButtonsFormPanel --------------------------------------------------------------------

namespace {

// One factory serves all pages; a change affects a page the next time it loads its controls.
TButtonsFormPanel::TOptionsPanelFactory gOptionsPanelFactory;

}  // namespace

TButtonsFormPanel::TButtonsFormPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Формы"_cp;
  ImageName = "forms";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  modal_ = AddCheckBox("Показывать форму модально"_cp, nullptr);
  update_ = AddCheckBox("Обновить исходную форму после закрытия"_cp, nullptr);
}

// The explicit delete is needed because working_ is destroyed right after this body, before the
// base class destructor runs. A panel left to the base would outlive the options it refers to.
TButtonsFormPanel::~TButtonsFormPanel() {
  // The options panel works on the page's options: it goes first.
  delete optionsPanel_;
  optionsPanel_ = nullptr;
}

void TButtonsFormPanel::SetOptionsPanelFactory(TOptionsPanelFactory factory) {
  gOptionsPanelFactory = std::move(factory);
}

TDModalFormButton* TButtonsFormPanel::Button() const {
  return dynamic_cast<TDModalFormButton*>(Entity());
}

void TButtonsFormPanel::LoadControls() {
  TDModalFormButton* button = Button();
  if (button == nullptr) return;
  TClDataSource* source = button->ClientSource();
  TOMGlobal* global = source != nullptr ? source->AccessObject() : nullptr;
  const TOMTypeAddr* cls = button->DataSource() != nullptr ? button->DataSource()->GetClassAddr() : nullptr;
  // The working copy comes from the button's own options, else from fresh ones for the source's
  // class, else from blank ones. The button itself is not changed by loading the page.
  if (button->FormOptions() != nullptr) {
    working_ = TFormLoadOptions::Clone(button->FormOptions(), global);
  } else if (TOMAddr::IsValid(cls)) {
    working_ = TFormLoadOptions::CreateForClass(*cls, global);
  } else {
    working_ = std::make_unique<TFormLoadOptions>();
  }
  // The panel refers to the options it was made for: a new copy needs a new panel.
  delete optionsPanel_;
  optionsPanel_ = nullptr;
  if (gOptionsPanelFactory) {
    optionsPanel_ = gOptionsPanelFactory(*this, *working_, button->GetOptionsMode());
    if (optionsPanel_ != nullptr) optionsPanel_->LoadControls();
  }
  modal_->SetChecked(button->Modal ? 1 : 0);
  update_->SetChecked(button->UpdateAfterClose ? 1 : 0);
}

void TButtonsFormPanel::ApplyChanges() {
  TDModalFormButton* button = Button();
  if (button == nullptr || working_ == nullptr) return;
  // The options panel applies its edits to the working copy first; cloning before that would hand
  // the button the state without them.
  if (optionsPanel_ != nullptr) optionsPanel_->ApplyChanges();
  TClDataSource* source = button->ClientSource();
  // The button gets its own clone, so the page keeps its working copy and can be edited and
  // applied again.
  button->SetFormOptions(TFormLoadOptions::Clone(working_.get(), source != nullptr ? source->AccessObject() : nullptr));
  button->Modal = modal_->Checked() != 0;
  button->UpdateAfterClose = update_->Checked() != 0;
}

// --- Subjects ------------------------------------------------------------------------------

std::string ObjectNamingText(TClDataSource* source) {
  if (source == nullptr || !source->HasCurrentObject()) return std::string();
  TOMGlobal* global = source->AccessObject();
  const TOMTypeAddr* cls = source->GetClassAddr();
  if (global == nullptr || !TOMAddr::IsValid(cls)) return std::string();
  std::shared_ptr<TOMType> type = global->GetTypeByAddr(*cls);
  TType* decl = type != nullptr ? type->Decl() : nullptr;
  TAttr* naming = decl != nullptr ? decl->GetNameAttr() : nullptr;
  if (naming == nullptr) return std::string();
  std::unique_ptr<TCustomVal> value = source->GetAttrValue(TOMAttrAddr(decl->IDT, 0, naming->IDA), 0, nullptr);
  if (value == nullptr || value->IsNull()) return std::string();
  return EllipsisText(value->GetText(), kSubjectLimit, 1);
}

}  // namespace zn
