/*
 * Shows values of data parts in editors, combo boxes, check boxes and buttons on designed forms,
 * and writes user input back. CreateControl builds the control and binds it to the entity;
 * ShowValue then carries the part's value to the control, while control events carry input to the
 * part's SetText between the notifier's before and after messages. Reference buttons instead work
 * out a class and a form and open it. Work that must wait until the current message is over is
 * posted with the owner's alive_ token. Hooks and the start count are shared by the whole process.
 */
#include "dataparts/fields/DP_DataFields.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnTemplateField.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "dataparts/DP_AttrPart.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/LongJobs.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/ZnMask.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/client/ClientSession.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/transport/AppSignals.h"
#include "shell/DP_Decor.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn {

namespace {

// The panel options of every field control: sizeable through a size editor, dotted
// outline in design mode, full repaint on resize.
constexpr uint32_t kFieldPanelOptions = opSizeEditor | opDesign | opFullRepaint;
constexpr std::string_view kPopupButtonImage = "res>ctl_combo_down";
// The standard types a text field hides an empty value of.
constexpr int32_t kDateTypeIdt = 11;
constexpr int32_t kNumberTypeIdt = 15;
// The kind of the value layout a field may be placed in.
constexpr int32_t kDesktopLayout = 1;
constexpr int32_t kFormLayout = 2;
constexpr int32_t kDataFormKind = 2;

// Starts not yet matched by a stop; the class lists, properties and hooks below follow its first
// and last step.
int32_t gStarts = 0;
// These four hooks are supplied through static setters and may be empty, so each use tests its
// hook first. The last UnregisterStandardDataFields empties them, which also releases whatever
// they captured.
TRefClassChooser gClassChooser;
TRefFormPanel::TOptionsPanelFactory gOptionsPanelFactory;
TDataFieldsPlugin::TFormListHook gFormListHook;
TDataFieldsPlugin::TAttrPropsHook gAttrPropsHook;

// A call posted to the loop that runs only while its owner lives: the owner keeps the
// token, the call holds it weakly.
class TGuardedCall : public TObject {
 public:
  TGuardedCall(std::weak_ptr<int> alive, std::function<void()> call) : alive_(std::move(alive)), call_(std::move(call)) {}
  // The posted object is taken into a unique_ptr at once, so it is freed whether the call runs,
  // throws or is skipped because its owner has gone.
  static void Run(TObject*, TObject* sender, intptr_t) {
    std::unique_ptr<TGuardedCall> self(static_cast<TGuardedCall*>(sender));
    if (!self->alive_.expired()) self->call_();
  }

 private:
  std::weak_ptr<int> alive_;
  std::function<void()> call_;
};

// Until PostSignal returns, the raw pointer belongs to this function, and a throw must free it
// here. After that Run is the one to free it, so deleting it on success would free it twice.
void PostGuarded(const std::shared_ptr<int>& alive, std::function<void()> call) {
  auto* posted = new TGuardedCall(alive, std::move(call));
  try {
    AppSignals().PostSignal(TSignalHandler{&TGuardedCall::Run, nullptr}, posted);
  } catch (...) {
    delete posted;
    throw;
  }
}

// The colour a slot's text names; the current colour when it names none or cannot be read.
TColor SlotColor(TDPProp& prop, TColor current) {
  try {
    return ParseColorText(prop.GetText(), current);
  } catch (const std::exception&) {
    return current;
  }
}

// A fresh control of a field: hidden, with the field options, sized unless loading,
// under the owner's client panel and bound to the entity.
void BindFieldControl(TCustomScenarioEntity& entity, TZnCustomPanel& control, int32_t width, int32_t height) {
  // Hidden first, so the control does not appear unsized or at the wrong place while it is being
  // set up. The callers still hold it in a unique_ptr during this call and release it only
  // afterwards, so a throw here frees the control.
  control.SetVisible(false);
  // The designer sizes the control; its content does not.
  control.SetWidthMode(2);
  control.SetHeightMode(2);
  control.SetOptions(control.Options() | kFieldPanelOptions);
  // During loading the default size is not applied, so it cannot replace bounds that come from the
  // stored form.
  if (!entity.IsLoading()) control.SetBounds(control.Left(), control.Top(), width, height);
  control.SetParent(entity.GetOwnerPanel());
  entity.SetControl(&control);
}

// The stop routine leaves classes in the lists, so a second start finds them here by address and
// adds nothing.
void RegisterOnce(TClassList& list, const TClassInfo& cls) {
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (&list.GetItem(i) == &cls) return;
  list.RegisterClass(cls);
}

bool InheritsFromAny(const TAtomClass* cls, std::initializer_list<const TAtomClass*> bases) {
  if (cls == nullptr) return false;
  for (const TAtomClass* base : bases)
    if (cls->InheritsFrom(*base)) return true;
  return false;
}

// The part's own source decides which model is used; the global model serves a field with no part,
// no source or a source without an access object. The result can still be null, and callers that
// use it directly test for that.
TOMGlobal* GlobalOf(TCustomDataPart* part) {
  if (part != nullptr && part->DataSource() != nullptr)
    if (TOMGlobal* global = part->DataSource()->AccessObject()) return global;
  return OMGlobal();
}

// The type is the standard type idt or a kind of it.
bool IsKindOfStd(TOMGlobal* global, const TType* type, int32_t idt) {
  if (global == nullptr || type == nullptr || global->GetDeclaration() == nullptr) return false;
  const TType* standard = global->GetDeclaration()->TypeOrNil(idt);
  return standard != nullptr && type->GetISA(standard);
}

// A missing atom counts as empty, just as a null or empty one does.
bool PartValueEmpty(TCustomDataPart& part) {
  TAtomValue* atom = part.GetAtomValue();
  return atom == nullptr || TAtomValue::IsNullOrEmpty(atom);
}

// The enclosing form entity's control is switched.
void SetFormEnabled(TCustomScenarioEntity& entity, bool enabled) {
  // A plain switch, not a counter: one enabling call undoes any number of disabling ones. A
  // blocking action or a modal form that disables the form needs a matching call that enables it,
  // or the user is locked out.
  TCustomScenarioEntity* form = entity.GetEnclosingFormEntity();
  if (form == nullptr) return;
  if (TControlInterface* control = form->ControlInterface()) control->SetEnabled(enabled);
}

// The two atoms compare equal; atoms that cannot be compared do not.
bool SameAtom(const TAtomValue* a, const TAtomValue* b) {
  try {
    return TAtomValue::Compare(a, b) == cmpEqual;
  } catch (const std::exception&) {
    return false;
  }
}

bool NoModifiers(TShiftState shift) {
  return (shift & (ssShift | ssCtrl | ssAlt)) == 0;
}

}  // namespace

// Only the two lowest bits may be set: 0 to 3 pass, while 4 leaves 4 after the mask and is
// refused, as is 7.
bool IsSingleValueKind(uint32_t kind) {
  return (kind & ~3u) == 0;
}

// The two flags name the layouts the caller accepts. A class that passes false and true is refused
// in layout 1 and accepted in layout 2, and an entity outside a data form is refused whatever the
// flags say.
bool IsOnDataForm(TCustomScenarioEntity* owner, bool desktop, bool form) {
  if (owner == nullptr || TCustomScenarioEntity::GetEntityFormKind(owner) != kDataFormKind) return false;
  const int32_t layout = owner->GetLayoutKind();
  return (desktop && layout == kDesktopLayout) || (form && layout == kFormLayout);
}

// --- TDEditField ------------------------------------------------------------------------------

TDEditField::TDEditField(TComponent* owner) : TEditableDataFieldCustom(owner) {
  SetOptions(Options() | kEntityFollowsData);
  EditStop = true;
}

// The token goes first, so a call already posted finds it expired and does not touch this object.
// The editor is deleted here because a base destructor no longer reaches this class's
// DestroyControl.
TDEditField::~TDEditField() {
  alive_.reset();
  FreeChildren();
  delete editor_;
  editor_ = nullptr;
}

// Before the control exists the text is only kept; CreateControl applies it later through
// HookPart.
void TDEditField::SetTemplate(std::string_view text) {
  if (template_ == text) return;
  template_ = std::string(text);
  if (editor_ != nullptr) ApplyTemplate();
}

void TDEditField::SetShowPopupMenu(bool flag) {
  if (showPopupMenu_ == flag) return;
  showPopupMenu_ = flag;
  if (editor_ != nullptr) UpdateLook();
}

// The value must be single and its class one of these five or derived from one of them; a null
// class is refused.
bool TDEditField::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec& rec) {
  return IsSingleValueKind(rec.SourceWord) &&
         InheritsFromAny(rec.ValueClass, {&TAtomString::StaticClass(), &TAtomFloat::StaticClass(),
                                          &TAtomDate::StaticClass(), &TAtomTime::StaticClass(),
                                          &TAtomEvent::StaticClass()});
}

bool TDEditField::ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity* owner) {
  return IsOnDataForm(owner, true, true);
}

std::string TDEditField::ClassKindCaption(const TClassInfo&) {
  return "Текстовое поле"_cp;
}

std::string TDEditField::ClassKindImage(const TClassInfo&) {
  return "attribute";
}

int32_t TDEditField::ClassFieldKindCode(const TClassInfo&) {
  return 1;
}

std::string TDEditField::GetKindCaption() {
  return ClassKindCaption(ClassType());
}

// editor_ is set only after binding, so methods called back during the binding see no editor and
// return early. The label and the part's callbacks follow once the editor can be reached.
void TDEditField::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  auto editor = std::make_unique<TZnData>();
  editor->OnEditEnd = [this](TObject*, uint8_t code) { EditEnded(code); };
  editor->OnBeforeEdit = [this](TObject*) { BeforeEdit(); };
  editor->OnEditStart = [this](TObject*) { AfterEditStart(); };
  // Only Enter without Shift, Ctrl or Alt is passed on; other keys stay with the editor untouched.
  editor->Properties().OnKeyDown = [this](TObject*, uint16_t& key, TShiftState shift) {
    if (key == VK_RETURN && NoModifiers(shift)) EditorKey(key);
  };
  // The designer sizes the field: the editor keeps its own height, down to a field's.
  editor->SetHeightMode(2);
  editor->Constraints().SetMinHeight(kEditFieldHeight);
  BindFieldControl(*this, *editor, kEditFieldWidth, kEditFieldHeight);
  editor_ = editor.release();
  CreateLabel(kLabelAbove);
  HookPart();
}

// The action menu is owned by the editor and goes with it, so its pointer is dropped as well.
// FillActionMenu makes a new one for the next editor.
void TDEditField::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  actionMenu_ = nullptr;
  delete editor_;
  editor_ = nullptr;
}

// Nothing is done during loading; AfterLoad calls this again. An empty text also switches the
// showing off, so no blank hint pops up.
void TDEditField::UpdateHint() {
  if (IsLoading() || editor_ == nullptr) return;
  const std::string hint = GetUserHint();
  editor_->SetHint(hint);
  editor_->SetShowHint(!hint.empty());
}

// The general page is exchanged in its place, so the editor page appears where it stood and the
// order of the others does not change.
void TDEditField::GetPropPanelClasses(TPropPanelClasses& list) {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  std::replace(list.begin(), list.end(), &TDataFieldPropPanel::StaticClass(),
               static_cast<const TClassInfo*>(&TDEditPropPanel::StaticClass()));
}

// An editor made later is hooked by CreateControl instead. During loading the type test is left
// out, so a stored HideZeroValue is not overridden; a part attached in the designer switches it on
// for the two listed standard types and kinds of them.
void TDEditField::DataPartAttach() {
  TEditableDataFieldCustom::DataPartAttach();
  if (editor_ != nullptr) HookPart();
  auto* attr = dynamic_cast<TDPAttr*>(DataPart());
  if (attr == nullptr || IsLoading()) return;
  TOMGlobal* global = GlobalOf(attr);
  if (global == nullptr || !TOMAddr::IsValid(attr->AttrAddr())) return;
  try {
    std::shared_ptr<TOMAttr> entity = global->GetAttr(*attr->AttrAddr());
    const TType* type = entity != nullptr && entity->Decl() != nullptr ? entity->Decl()->AType : nullptr;
    if (IsKindOfStd(global, type, kDateTypeIdt) || IsKindOfStd(global, type, kNumberTypeIdt)) HideZeroValue = true;
  } catch (const EZnException&) {
    // An address the model no longer has: nothing to decide from.
  }
}

// The callbacks capture this field, so they are cleared while DataPart still returns the part.
// Left in place, the part could call into a field that no longer shows it or no longer exists.
void TDEditField::DataPartDetach() {
  if (TCustomDataPart* part = DataPart()) {
    part->OnMessage = nullptr;
    part->OnNotify = nullptr;
  }
  TEditableDataFieldCustom::DataPartDetach();
}

// Runs after creation, attachment and label updates. Assigning replaces the former callbacks, so
// repeated runs still leave one of each.
void TDEditField::HookPart() {
  ApplyTemplate();
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  part->OnMessage = [this](TDPAction* action) { PartMessage(action); };
  part->OnNotify = [this](TDPAction* action, bool success) { PartNotify(action, success); };
}

// The field's own template wins over the part's, and with neither the editor shows text through
// "*". The mask kind is taken from the template before that fallback; kind 3 or DenyAutoSelect
// turns the selection of all text off.
void TDEditField::ApplyTemplate() {
  if (editor_ == nullptr) return;
  std::string templ = template_;
  if (templ.empty() && DataPart() != nullptr) templ = DataPart()->GetTemplate();
  editor_->Text().DisplayFormat = templ.empty() ? std::string("*") : templ;
  editor_->SelectAllOnEdit = !(MaskKind(templ) == 3 || DenyAutoSelect);
}

// Without a part the editor is emptied, and during typing it is left alone. Otherwise it gets the
// part's text, a blank for a hidden empty value, or the error text if reading fails. The NoEvent
// setters are used because this text comes from the part and must not be taken for input.
void TDEditField::ShowValue() {
  if (editor_ == nullptr) return;
  TCustomDataPart* part = DataPart();
  if (part == nullptr) {
    editor_->SetTextNoEvent("");
    UpdateLook();
    return;
  }
  // What the user is typing is not replaced under the caret.
  if (editor_->Text().IsEditing()) return;
  // Blanking applies in run mode only. BeforeEdit puts the real text back when an edit begins, so
  // the user edits the value and not the blank.
  if (IsRunMode() && HideZeroValue && PartValueEmpty(*part)) {
    editor_->SetTextNoEvent("");
  } else {
    try {
      editor_->SetValueTextNoEvent(part->GetText());
      errorShown_ = false;
      // A value that shows again takes its own background back.
      RestoreColor();
    } catch (const std::exception&) {
      ShowError();
    }
  }
  UpdateLook();
}

void TDEditField::ShowError() {
  if (editor_ == nullptr) return;
  editor_->SetTextNoEvent(kValueErrorText);
  // A negative saved colour means that none is kept. The test makes a second error in a row keep
  // the original background; saving again would store the tinted one, and the tint could then
  // never be removed.
  if (savedColor_ < 0) {
    savedColor_ = editor_->Color();
    editor_->SetColor(static_cast<TColor>(BlendColors(ColorToRGB(editor_->Color()), 0x0000FF, kErrorColorWeight)));
  }
  errorShown_ = true;
}

// Does nothing unless a colour was saved, so it can be called before saving or switching state
// without knowing whether an error is showing. The mark is cleared even when the editor has gone.
void TDEditField::RestoreColor() {
  if (savedColor_ < 0) return;
  if (editor_ != nullptr) editor_->SetColor(static_cast<TColor>(savedColor_));
  savedColor_ = -1;
}

void TDEditField::UpdateLabel() {
  TEditableDataFieldCustom::UpdateLabel();
  if (editor_ != nullptr) HookPart();
}

// Slots are recognised by their address. The three logical slots count as true when they give no
// value, and a colour that cannot be read leaves the present one. Editable goes through UpdateLook
// because it acts together with the run state and the part.
void TDEditField::PropChanged(TDPProp* prop) {
  if (editor_ == nullptr || prop == nullptr) return;
  if (prop == &VisibleProp()) {
    editor_->SetVisible(prop->GetBoolean(true));
  } else if (prop == &UnlockedProp()) {
    editor_->SetEnabled(prop->GetBoolean(true));
  } else if (prop == &EditableProp()) {
    UpdateLook();
  } else if (prop == &BackColorProp()) {
    editor_->SetColor(SlotColor(*prop, editor_->Color()));
  } else if (prop == &FontColorProp()) {
    editor_->Font().SetColor(SlotColor(*prop, editor_->Font().Color()));
  }
}

// The error tint is removed before the base switches state. On return to design mode the text is
// cleared and the editor made visible and enabled again, because slots may have hidden or disabled
// it during the run and the designer must still reach it.
void TDEditField::UpdateRunState() {
  RestoreColor();
  TEditableDataFieldCustom::UpdateRunState();
  if (editor_ == nullptr) return;
  if (!IsRunMode()) {
    editor_->SetTextNoEvent("");
    editor_->SetVisible(true);
    editor_->SetEnabled(true);
  }
  UpdateLook();
}

void TDEditField::UpdateControl() {
  TEditableDataFieldCustom::UpdateControl();
  UpdateLook();
}

// The hint is set here because UpdateHint skips its work while loading. A field edited in place
// that also has a default action loses the semi-multiline style.
void TDEditField::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  UpdateHint();
  TCustomDataPart* part = DataPart();
  if (editor_ != nullptr && part != nullptr && part->IsInPlaceEdit() && part->DefaultAction() != nullptr) {
    TZnTextContainer& text = editor_->Text();
    text.SetTextStyle(text.TextStyle() & ~tsSemiMultiline);
  }
}

// The tint belongs to a failed value and not to the design, so it is taken off before the base
// stores the field.
void TDEditField::SaveToMaker(TObjMaker& tree) {
  RestoreColor();
  TEditableDataFieldCustom::SaveToMaker(tree);
}

// A part edited in place, or one without a default action, gets the focus and an editing caret.
// For the others the default action runs, except when the start came from navigation: then only
// the focus moves, so stepping through the fields does not set off actions.
void TDEditField::StartEdit() {
  if (editor_ == nullptr) return;
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  if (part->DefaultAction() == nullptr || part->IsInPlaceEdit()) {
    editor_->SetFocus();
    editor_->StartEdit(emInPlace);
  } else if (EditStartKind() == kEditStartNavigation) {
    editor_->SetFocus();
  } else {
    part->DefaultAction()->ExecuteFor(editor_);
  }
}

// Prepares the text before the caret appears. ShowValue may have blanked an empty value, so its
// real text is fetched again, and a failure to read it leaves the editor empty.
void TDEditField::BeforeEdit() {
  TCustomDataPart* part = DataPart();
  if (editor_ == nullptr || part == nullptr) return;
  if (HideZeroValue && IsRunMode() && PartValueEmpty(*part)) {
    try {
      editor_->SetValueTextNoEvent(part->GetText());
    } catch (const std::exception&) {
      editor_->SetTextNoEvent("");
    }
  }
  // The error text is not a value to edit, so typing starts from nothing and without the mask. The
  // flag tells EditEnded to put the template back.
  if (errorShown_) {
    editor_->SetTextNoEvent("");
    editor_->Text().DisplayFormat = "*";
    restoreTemplate_ = true;
  }
}

// The Enter mark is cleared at each start, so one left by an earlier edit cannot move the focus
// later. The error raised outside run mode leaves through the editor's start event.
void TDEditField::AfterEditStart() {
  enterPressed_ = false;
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  // The part's modification check: outside run mode nothing may be edited; a buffered
  // part opens the modification its edit will write into.
  if (!IsRunMode()) RaiseError("Не допустима модификация"_cp);
  if (part->BufferedEdit()) {
    auto* client = dynamic_cast<TClDataSource*>(part->DataSource());
    if (client != nullptr && !client->IsModifying()) client->BeginModify(kDSModifyEdit, nullptr, false);
  }
}

void TDEditField::EditEnded(uint8_t code) {
  // The flag is copied and cleared before anything can throw, so a failed edit does not pass it on
  // to the next one.
  const bool restore = restoreTemplate_;
  restoreTemplate_ = false;
  TCustomDataPart* part = DataPart();
  if (part != nullptr && editor_ != nullptr) {
    try {
      Notifier().Anchor = editor_;
      Notifier().ValueText = part->GetBindingText();
      // A refusal in the before-message skips the write, the after-message and the move to the
      // next field; the template is still put back below when that was asked for.
      if (Notifier().ShowBefore()) {
        const bool advance = (code & 4) != 0;
        enterPressed_ = advance;
        // Bit 4 asks to move on, bit 2 writes by itself and bit 1 writes only together with 4. So
        // code 5 writes and moves on, code 2 writes and stays, code 4 moves on without writing,
        // and code 1 does neither.
        if (((code & 1) != 0 && enterPressed_) || (code & 2) != 0) part->SetText(editor_->Text().GetValueText());
        if (HideZeroValue && PartValueEmpty(*part)) editor_->SetTextNoEvent("");
        Notifier().ShowAfter();
        auto* client = dynamic_cast<TClDataSource*>(part->DataSource());
        // Asked after the write and the after-message, either of which may have led to an apply
        // that closed the form. There is then no next field to go to.
        const bool closed = client != nullptr && client->ClosedByApply;
        if (advance && !closed) GoToNextField();
      }
    } catch (...) {
      // A value that could not be written shows as an error; the error goes on.
      ApplyTemplate();
      ShowError();
      throw;
    }
  }
  if (restore) {
    ApplyTemplate();
    ShowError();
  }
}

// For a part not edited in place, Enter runs the default action instead of ending an edit. The key
// is zeroed as handled, and the mark set before the action lets PartNotify move on once it
// succeeds.
void TDEditField::EditorKey(uint16_t& key) {
  TCustomDataPart* part = DataPart();
  if (part == nullptr || part->IsInPlaceEdit() || part->DefaultAction() == nullptr) return;
  key = 0;
  enterPressed_ = true;
  part->DefaultAction()->ExecuteFor(editor_);
}

// A blocking action disables the whole form until PartNotify reports its end.
void TDEditField::PartMessage(TDPAction* action) {
  if (action != nullptr && action->Blocking) SetFormEnabled(*this, false);
}

// Ends what PartMessage began: the form is enabled first and only then is the editor given the
// focus. The move to the next field needs the default action, success and the Enter mark together,
// and the mark is cleared on both paths so that it serves one action only.
void TDEditField::PartNotify(TDPAction* action, bool success) {
  if (action == nullptr || !action->Blocking) {
    enterPressed_ = false;
    return;
  }
  SetFormEnabled(*this, true);
  if (editor_ != nullptr) editor_->SetFocus();
  TCustomDataPart* part = DataPart();
  if (part != nullptr && action == part->DefaultAction() && success && enterPressed_) {
    // Posted instead of called, so the focus moves after the notifying action has returned.
    PostGuarded(alive_, [this] { GoToNextField(); });
  }
  enterPressed_ = false;
}

// Read-only and focusable are decided separately. In run mode an editable part that is not edited
// in place ends up both read-only and focusable: the text cannot be typed over, but the field can
// be reached and its action started. In design mode the editor is always read-only and focusable.
void TDEditField::UpdateLook() {
  if (editor_ == nullptr) return;
  TCustomDataPart* part = DataPart();
  const bool runMode = IsRunMode();
  const bool canEdit = runMode && CanEdit();
  const bool editable = EditableProp().GetBoolean(true);
  const bool inPlace = part != nullptr && part->IsInPlaceEdit();
  uint32_t options = editor_->Options();
  if (editable && canEdit && inPlace) {
    options &= ~opReadOnly;
  } else {
    options |= opReadOnly;
  }
  if (canEdit || !runMode) {
    options |= opFocusable;
  } else {
    options &= ~opFocusable;
  }
  editor_->SetOptions(options);
  // A false Editable slot also locks the part itself, so the restriction is not confined to the
  // typing in this editor.
  if (part != nullptr) part->SetLocked(!editable);
  SetActionButtons();
}

// Brings the buttons right of the editor in line with the part's actions. It runs at the end of
// each UpdateLook, so it reuses existing buttons and changes the count only when it differs.
void TDEditField::SetActionButtons() {
  TCustomDataPart* part = DataPart();
  if (showPopupMenu_) {
    SetButtonCount(1);
    TZnButton* button = editor_->RightButtons(0);
    if (button == nullptr) button = editor_->NewButtonAt(1, 0);
    // The button may have carried an action before the menu option was switched on; it is removed
    // so that a click opens the menu only.
    button->SetAction(nullptr);
    button->Image().SetImageName(kPopupButtonImage);
    button->SetHint("Выпадающее меню с действиями"_cp);
    button->SetShowHint(true);
    button->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) {
      if (record.Button == mbLeft) ShowMenu();
    };
    return;
  }
  std::vector<TDPAction*> shown;
  if (part != nullptr) {
    for (int32_t i = 0; i < part->Actions().Count(); ++i) {
      auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i));
      // Buttons need actions that are visible and selected. The menu built by FillActionMenu asks
      // for selected and enabled ones instead, so the two can list different actions.
      if (action != nullptr && action->Visible() && action->Selected) shown.push_back(action);
    }
  }
  const auto needed = static_cast<int32_t>(shown.size());
  if (editor_->RightButtonCount() < needed) {
    SetButtonCount(needed);
  } else if (editor_->RightButtonCount() > needed) {
    // The button being clicked may be among those to go: they go after this message.
    pendingButtons_ = needed;
    // The count is read when the call runs, so the latest wish wins. If a first change wants 2
    // buttons and a second 1, the first call sets 1 and stores -1, and the second call then finds
    // nothing to do.
    PostGuarded(alive_, [this] {
      if (editor_ != nullptr && pendingButtons_ >= 0) SetButtonCount(pendingButtons_);
      pendingButtons_ = -1;
    });
  }
  for (int32_t i = 0; i < needed; ++i) {
    TZnButton* button = editor_->RightButtons(i);
    if (button == nullptr) button = editor_->NewButtonAt(1, i);
    // A button left from the menu mode still has the handler that opens the menu. The text is
    // emptied after the action is set, so the button carries no caption.
    button->Properties().OnClick = nullptr;
    button->SetAction(shown[static_cast<size_t>(i)]);
    button->Text().SetText("");
  }
}

void TDEditField::SetButtonCount(int32_t count) {
  if (editor_ != nullptr && editor_->RightButtonCount() != count) editor_->SetRightButtonCount(count);
}

// The menu is made once per editor, which owns it, but its items are rebuilt at each showing, so
// they match the actions enabled at that moment.
void TDEditField::FillActionMenu() {
  if (editor_ == nullptr) return;
  if (actionMenu_ == nullptr) actionMenu_ = new TZnPopupMenu(editor_);
  while (actionMenu_->Items().Count() > 0) delete actionMenu_->Items().Items(0);
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  for (int32_t i = 0; i < part->Actions().Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i));
    if (action != nullptr && action->Selected && action->Enabled()) TZnMenuItem::CreateForAction(actionMenu_, action);
  }
}

void TDEditField::ShowMenu() {
  FillActionMenu();
  TZnButton* button = editor_ != nullptr ? editor_->RightButtons(0) : nullptr;
  if (button == nullptr || actionMenu_ == nullptr) return;
  // The menu opens at the lower left corner of the button, in screen coordinates.
  const TRect r = button->GetScreenBounds();
  static_cast<TPopupMenuBase&>(*actionMenu_).Popup(*button, TPoint{r.Left, r.Bottom});
}

// --- TDComboField -----------------------------------------------------------------------------

TDComboField::TDComboField(TComponent* owner) : TEditableDataFieldCustom(owner) {}

TDComboField::~TDComboField() {
  FreeChildren();
  delete combo_;
  combo_ = nullptr;
}

// TEnumAtom itself is refused and only classes derived from it are accepted.
bool TDComboField::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec& rec) {
  return IsSingleValueKind(rec.SourceWord) && rec.ValueClass != nullptr &&
         rec.ValueClass != &TEnumAtom::StaticClass() && rec.ValueClass->InheritsFrom(TEnumAtom::StaticClass());
}

bool TDComboField::ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity* owner) {
  return IsOnDataForm(owner, true, true);
}

std::string TDComboField::ClassKindCaption(const TClassInfo&) {
  return "Выпадающий список"_cp;
}

std::string TDComboField::ClassKindImage(const TClassInfo&) {
  return "button:combo_down";
}

int32_t TDComboField::ClassFieldKindCode(const TClassInfo&) {
  return 2;
}

void TDComboField::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  auto combo = std::make_unique<TZnComboBox>();
  // showing_ is raised while code changes the selection, so only a change made by the user counts
  // as a choice and is written to the part.
  combo->OnItemChange = [this](TObject*) {
    if (!showing_) ItemChosen();
  };
  BindFieldControl(*this, *combo, kEditFieldWidth, kComboFieldHeight);
  combo_ = combo.release();
  CreateLabel(kLabelAbove);
  FillItems();
}

void TDComboField::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  delete combo_;
  combo_ = nullptr;
  values_.clear();
}

// Both calls can change the selection, hence the guard around them. The values are dropped with
// the items because an item refers to its value by position; the caller has already made sure that
// combo_ exists.
void TDComboField::ClearItems() {
  showing_ = true;
  combo_->SetSelected(nullptr);
  combo_->Clear();
  showing_ = false;
  values_.clear();
}

// The value class comes from the part or, failing that, from the value it holds now. With neither,
// the list stays empty and read-only.
void TDComboField::FillItems() {
  if (combo_ == nullptr) return;
  ClearItems();
  TCustomDataPart* part = DataPart();
  const TAtomClass* cls = part != nullptr ? part->ValueClass() : nullptr;
  if (cls == nullptr && part != nullptr) {
    if (TAtomValue* atom = part->GetAtomValue()) cls = &atom->AtomClass();
  }
  if (part == nullptr || cls == nullptr) {
    combo_->SetOptions(combo_->Options() | opReadOnly);
    return;
  }
  const TAtomValue* value = nullptr;
  showing_ = true;
  // The walk starts from null and hands each value back in to get the next, until none is left.
  // The copy is stored before the item is added, so the number given to the item is its own
  // position: for the third value the size is 3 and the number 2.
  while (TEnumAtom::NextValue(*cls, value)) {
    values_.push_back(TAtomValue::Clone(value));
    combo_->AddItem(value->GetAsString(), "", static_cast<intptr_t>(values_.size() - 1));
  }
  showing_ = false;
  uint32_t options = combo_->Options();
  if (part->CanEditNow()) {
    options &= ~opReadOnly;
  } else {
    options |= opReadOnly;
  }
  combo_->SetOptions(options);
}

// An index outside the list, including the -1 of no selection, gives null, which ItemChosen takes
// as nothing to write.
const TAtomValue* TDComboField::ItemValue(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(values_.size()) ? values_[static_cast<size_t>(index)].get() : nullptr;
}

void TDComboField::DataPartAttach() {
  TEditableDataFieldCustom::DataPartAttach();
  FillItems();
}

// When the before-message is refused, the combo box already shows the new choice, so ShowValue
// puts the part's value back. Otherwise the chosen value goes to the part as text.
void TDComboField::ItemChosen() {
  TCustomDataPart* part = DataPart();
  if (combo_ == nullptr || part == nullptr || !IsRunMode()) return;
  const TAtomValue* value = ItemValue(combo_->GetItemIndex());
  if (value == nullptr) return;
  Notifier().Anchor = combo_;
  Notifier().ValueText = part->GetBindingText();
  if (!Notifier().ShowBefore()) {
    ShowValue();
    return;
  }
  part->SetText(value->GetAsString());
  Notifier().ShowAfter();
}

void TDComboField::ShowValue() {
  if (combo_ == nullptr) return;
  TCustomDataPart* part = DataPart();
  const TAtomValue* atom = part != nullptr ? part->GetAtomValue() : nullptr;
  // A value not stored yet is none of the values.
  if (atom != nullptr && atom->IsNull()) atom = nullptr;
  // Stays -1 when the value is missing, null or not in the list, which clears the selection. With
  // three values and the second one equal to the part's, the loop stops at index 1.
  int32_t index = -1;
  for (size_t i = 0; atom != nullptr && i < values_.size(); ++i) {
    if (SameAtom(values_[i].get(), atom)) {
      index = static_cast<int32_t>(i);
      break;
    }
  }
  showing_ = true;
  combo_->SetItemIndex(index);
  showing_ = false;
}

// Design mode shows no choice, and the guard keeps this clearing from being written to the part.
void TDComboField::UpdateRunState() {
  TEditableDataFieldCustom::UpdateRunState();
  if (combo_ != nullptr && !IsRunMode()) {
    showing_ = true;
    combo_->SetItemIndex(-1);
    showing_ = false;
  }
}

// --- TDCheckField -----------------------------------------------------------------------------

TDCheckField::TDCheckField(TComponent* owner) : TEditableDataFieldCustom(owner) {}

TDCheckField::~TDCheckField() {
  FreeChildren();
  delete box_;
  box_ = nullptr;
}

// The class must be exactly TAtomLogic; derived classes are refused, unlike in the text and combo
// fields.
bool TDCheckField::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec& rec) {
  return IsSingleValueKind(rec.SourceWord) && rec.ValueClass == &TAtomLogic::StaticClass();
}

bool TDCheckField::ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity* owner) {
  return IsOnDataForm(owner, true, true);
}

std::string TDCheckField::ClassKindCaption(const TClassInfo&) {
  return "Чекбокс"_cp;
}

std::string TDCheckField::ClassKindImage(const TClassInfo&) {
  return "checkbox#1";
}

int32_t TDCheckField::ClassFieldKindCode(const TClassInfo&) {
  return 0;
}

void TDCheckField::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  auto box = std::make_unique<TZnCheckBox>();
  // A click passes through two steps: Changing asks the before-message and can stop the tick, then
  // Clicked reads the new state and writes it. The caption is drawn by the box itself, so no label
  // is created here.
  box->OnChanging = [this](TObject*, bool& allow) { Changing(allow); };
  box->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) {
    if (record.Button == mbLeft) Clicked();
  };
  BindFieldControl(*this, *box, kEditFieldWidth, kEditFieldHeight);
  box_ = box.release();
  UpdateCaption();
}

void TDCheckField::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  delete box_;
  box_ = nullptr;
}

void TDCheckField::UpdateHint() {
  if (IsLoading() || box_ == nullptr) return;
  const std::string hint = GetUserHint();
  box_->SetHint(hint);
  box_->SetShowHint(!hint.empty());
}

void TDCheckField::UpdateCaption() {
  if (box_ == nullptr) return;
  box_->Text().SetText(DataPart() != nullptr ? GetDisplayName() : std::string());
}

void TDCheckField::DataPartAttach() {
  TEditableDataFieldCustom::DataPartAttach();
  UpdateCaption();
  UpdateLook();
}

void TDCheckField::UpdateLabel() {
  TEditableDataFieldCustom::UpdateLabel();
  UpdateCaption();
}

// In design mode the tick is refused. Without a part the incoming decision is left as it was;
// otherwise the answer to the before-message decides.
void TDCheckField::Changing(bool& allow) {
  TCustomDataPart* part = DataPart();
  if (!IsRunMode()) {
    allow = false;
    return;
  }
  if (part == nullptr) return;
  Notifier().Anchor = box_;
  Notifier().ValueText = part->GetBindingText();
  allow = Notifier().ShowBefore();
}

// Runs after the box has changed, so Checked gives the new state, and a state other than 0 is
// written as "true". A read-only box can still receive the click, so the option is tested before
// writing.
void TDCheckField::Clicked() {
  TCustomDataPart* part = DataPart();
  if (box_ == nullptr || part == nullptr || !IsRunMode() || (box_->Options() & opReadOnly) != 0) return;
  part->SetText(box_->Checked() != 0 ? "true" : "false");
  Notifier().ShowAfter();
}

void TDCheckField::ShowValue() {
  if (box_ == nullptr) return;
  TCustomDataPart* part = DataPart();
  const auto* logic = part != nullptr ? dynamic_cast<const TAtomLogic*>(part->GetAtomValue()) : nullptr;
  // A missing part, a value of another class or design mode all show an empty box.
  const bool checked = logic != nullptr && IsRunMode() && logic->GetValue();
  // SetChecked fires no click: the value is only shown.
  box_->SetChecked(checked ? 1 : 0);
  UpdateLook();
}

// Design mode leaves the box focusable and unticked so that it can be handled as an object. In run
// mode it loses the focus and becomes read-only as soon as the part or the Editable slot forbids
// changes.
void TDCheckField::UpdateLook() {
  if (box_ == nullptr) return;
  uint32_t options = box_->Options();
  TCustomDataPart* part = DataPart();
  if (!IsRunMode()) {
    box_->SetChecked(0);
    options &= ~opReadOnly;
    options |= opFocusable;
  } else if (part == nullptr || !part->CanEditNow() || !EditableProp().GetBoolean(true)) {
    options |= opReadOnly;
    options &= ~opFocusable;
  } else {
    options &= ~opReadOnly;
    options |= opFocusable;
  }
  box_->SetOptions(options);
}

void TDCheckField::PropChanged(TDPProp* prop) {
  if (box_ == nullptr || prop == nullptr) return;
  if (prop == &VisibleProp()) {
    box_->SetVisible(prop->GetBoolean(true));
  } else if (prop == &UnlockedProp()) {
    box_->SetEnabled(prop->GetBoolean(true));
  } else if (prop == &EditableProp()) {
    UpdateLook();
  }
}

void TDCheckField::UpdateRunState() {
  TEditableDataFieldCustom::UpdateRunState();
  if (box_ == nullptr) return;
  UpdateLook();
  // The Unlocked slot may have disabled the box during the run; the designer needs it enabled.
  if (!IsRunMode()) box_->SetEnabled(true);
}

TZnImage* TDCheckField::GetIcon() {
  if (!icon_) icon_ = TZnImage::CreateByName("checkbox", 0);
  return icon_.get();
}

// --- TFieldActionButton -----------------------------------------------------------------------

TFieldActionButton::TFieldActionButton(TComponent* owner) : TEditableDataFieldCustom(owner) {}

TFieldActionButton::~TFieldActionButton() {
  FreeChildren();
  delete button_;
  button_ = nullptr;
}

bool TFieldActionButton::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec&) {
  return true;
}

bool TFieldActionButton::ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity* owner) {
  return IsOnDataForm(owner, true, true);
}

std::string TFieldActionButton::ClassKindCaption(const TClassInfo&) {
  return "Кнопка действия"_cp;
}

std::string TFieldActionButton::ClassKindImage(const TClassInfo&) {
  return "button:special_field";
}

int32_t TFieldActionButton::ClassFieldKindCode(const TClassInfo&) {
  return 2;
}

void TFieldActionButton::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  auto button = std::make_unique<TZnButton>();
  button->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) { Clicked(record); };
  BindFieldControl(*this, *button, kFieldButtonSize, kFieldButtonSize);
  button_ = button.release();
  ChooseAction();
}

void TFieldActionButton::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  delete button_;
  button_ = nullptr;
}

// Takes the first selected action of the part; the loop ends as soon as one is found. The choice
// is made anew after changes of part, value, slot or run state, and clearing it first keeps an
// action that is no longer selected from surviving.
void TFieldActionButton::ChooseAction() {
  action_ = nullptr;
  if (TCustomDataPart* part = DataPart()) {
    for (int32_t i = 0; i < part->Actions().Count() && action_ == nullptr; ++i) {
      auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i));
      if (action != nullptr && action->Selected) action_ = action;
    }
  }
  ShowAction();
}

void TFieldActionButton::ShowAction() {
  if (button_ == nullptr) return;
  TZnTextContainer& text = button_->Text();
  // A caption marked as modified is kept, while an unmarked one follows the chosen action. The
  // picture is replaced whenever the action names one.
  const bool userText = (text.ModifyFlags() & kTextModified) != 0;
  if (action_ != nullptr) {
    if (!userText) text.SetText(action_->Caption());
    if (!action_->ImageName().empty()) button_->Image().SetImageName(action_->ImageName());
  }
  if (IsRunMode()) {
    // In run mode the action must exist and be enabled and visible, and the Unlocked slot must
    // allow it. In design mode the button is enabled even without an action, so that it can be
    // selected.
    button_->SetEnabled(action_ != nullptr && action_->Enabled() && action_->Visible() &&
                        UnlockedProp().GetBoolean(true));
  } else {
    button_->SetEnabled(true);
  }
  std::string hint = GetUserHint();
  // A button without text borrows the action's caption as its hint, unless the user gave a hint of
  // their own.
  if (hint.empty() && action_ != nullptr && text.Text().empty()) hint = action_->Caption();
  button_->SetHint(hint);
  button_->SetShowHint(!hint.empty());
}

// The action's state is tested again at the click, since it may have changed after the button was
// last refreshed.
void TFieldActionButton::Clicked(const TZnClickRecord& record) {
  if (record.Button != mbLeft || !NoModifiers(record.Shift) || !IsRunMode()) return;
  if (action_ != nullptr && action_->Enabled() && action_->Visible()) action_->ExecuteFor(button_);
}

void TFieldActionButton::DataPartAttach() {
  TEditableDataFieldCustom::DataPartAttach();
  if (TCustomDataPart* part = DataPart()) {
    part->OnMessage = [this](TDPAction* action) {
      if (action != nullptr && action->Blocking) SetFormEnabled(*this, false);
    };
    part->OnNotify = [this](TDPAction* action, bool) {
      if (action == nullptr || !action->Blocking) return;
      SetFormEnabled(*this, true);
      if (button_ != nullptr) button_->SetFocus();
    };
  }
  ChooseAction();
}

// The chosen action belongs to the part's list, so its pointer is dropped together with the
// callbacks before the part is let go.
void TFieldActionButton::DataPartDetach() {
  if (TCustomDataPart* part = DataPart()) {
    part->OnMessage = nullptr;
    part->OnNotify = nullptr;
  }
  action_ = nullptr;
  TEditableDataFieldCustom::DataPartDetach();
}

void TFieldActionButton::ShowValue() {
  ChooseAction();
}

// Visibility is followed in run mode only. Other slots need no branch, because ChooseAction ends
// in ShowAction, which reads the Unlocked slot itself.
void TFieldActionButton::PropChanged(TDPProp* prop) {
  if (button_ != nullptr && prop == &VisibleProp() && IsRunMode()) button_->SetVisible(prop->GetBoolean(true));
  ChooseAction();
}

void TFieldActionButton::UpdateRunState() {
  TEditableDataFieldCustom::UpdateRunState();
  ChooseAction();
}

void TFieldActionButton::UpdateControl() {
  TEditableDataFieldCustom::UpdateControl();
  ChooseAction();
}

// --- TDCustomRefButton -------------------------------------------------------------------------

TDCustomRefButton::TDCustomRefButton(TComponent* owner) : TEditableDataFieldCustom(owner) {
  std::vector<std::unique_ptr<TDPProp>> slots;
  slots.push_back(std::make_unique<TDPProp>(kRefCaptionGuid, "caption", "Заголовок"_cp));
  // The pointer is taken before the vector is moved away; the slot lives on the heap, so the
  // pointer stays valid in its new place.
  caption_ = slots[0].get();
  GetProps().AddProps(std::move(slots));
  auto* click = new TZnAction();
  click->SetName("Click");
  click->SetCaption("Нажатие кнопки"_cp);
  click->OnExecute = [this](TObject*) { OpenForm(); };
  UserActions().Add(click);
  clickAction_ = click;
}

// Posted calls are cut off first, then the link to an open modal form. Otherwise that form could
// still signal its closing to a button already partly destroyed.
TDCustomRefButton::~TDCustomRefButton() {
  alive_.reset();
  ForgetModalForm();
  FreeChildren();
  delete button_;
  button_ = nullptr;
}

void TDCustomRefButton::SetSuccTypeAddr(std::unique_ptr<TOMTypeAddr> addr) {
  succTypeAddr_ = std::move(addr);
  if (button_ != nullptr && !IsLoading()) ShowTargetIcon();
}

void TDCustomRefButton::SetFormOptions(std::unique_ptr<TFormLoadOptions> options) {
  formOptions_ = std::move(options);
}

void TDCustomRefButton::SetClassChooser(TRefClassChooser chooser) {
  gClassChooser = std::move(chooser);
}

bool TDCustomRefButton::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec&) {
  return false;
}

int32_t TDCustomRefButton::ClassFieldKindCode(const TClassInfo&) {
  return 1;
}

TDPAttr* TDCustomRefButton::AttrPart() const {
  return dynamic_cast<TDPAttr*>(DataPart());
}

// Null covers a part that is not an attribute, an invalid address and an attribute the model no
// longer has, so callers need a single test.
std::shared_ptr<TOMAttr> TDCustomRefButton::RefAttr() const {
  TDPAttr* part = AttrPart();
  TOMGlobal* global = GlobalOf(part);
  if (part == nullptr || global == nullptr || !TOMAddr::IsValid(part->AttrAddr())) return nullptr;
  try {
    return global->GetAttr(*part->AttrAddr());
  } catch (const EZnException&) {
    return nullptr;
  }
}

// There are three outcomes: true for a selectable reference, false for a list of objects with a
// target class, and an error for anything else. State and caption updates catch the error; opening
// the form lets it reach the user.
bool TDCustomRefButton::IsSingleRef() const {
  std::shared_ptr<TOMAttr> attr = RefAttr();
  if (attr != nullptr && attr->IsSelectableRef()) return true;
  if (attr != nullptr && attr->IsObjectAttr() && attr->Target() != nullptr) return false;
  RaiseError("Неподдерживаемый тип ссылки"_cp);
}

bool TDCustomRefButton::CanCreateHere() const {
  std::shared_ptr<TOMAttr> attr = RefAttr();
  return attr != nullptr && attr->IsObjectAttr() && attr->IsSelectableRef();
}

// An object is created only when the attribute permits it, the CanCreate option is on, the form is
// running and the reference is still empty. Once it has a value, the same button opens that
// object.
bool TDCustomRefButton::IsCreating() {
  TCustomDataPart* part = DataPart();
  return CanCreateHere() && CanCreate && part != nullptr && IsRunMode() && PartValueEmpty(*part);
}

// The class chosen in the form options comes first, then the explicitly set one, then the target
// declared by the attribute. The first valid address decides, even if the model then finds no type
// for it.
std::shared_ptr<TOMType> TDCustomRefButton::TargetType() const {
  TOMGlobal* global = GlobalOf(DataPart());
  if (global == nullptr) return nullptr;
  if (formOptions_ && TOMAddr::IsValid(formOptions_->ClassAddr())) return global->GetTypeByAddr(*formOptions_->ClassAddr());
  if (TOMAddr::IsValid(succTypeAddr_.get())) return global->GetTypeByAddr(*succTypeAddr_);
  std::shared_ptr<TOMAttr> attr = RefAttr();
  if (attr == nullptr || attr->Target() == nullptr) return nullptr;
  return global->GetType(attr->Target()->Id);
}

TClDataSource* TDCustomRefButton::ClientSource() const {
  return dynamic_cast<TClDataSource*>(DataPart() != nullptr ? DataPart()->DataSource() : nullptr);
}

std::shared_ptr<TOMType> TDCustomRefButton::ObjectType() {
  std::shared_ptr<TOMType> target = TargetType();
  // The source is asked for the actual class only when it could differ: in run mode, for a single
  // reference, and when the target class has descendants. IsSingleRef being true also proves that
  // AttrPart is not null, which the calls below rely on.
  if (target == nullptr || !IsRunMode() || !IsSingleRef() || !target->HasDescendants()) return target;
  TClDataSource* source = ClientSource();
  if (source == nullptr || !source->HasCurrentObject()) return target;
  std::shared_ptr<TOMType> actual = source->GetRefObjectType(AttrPart()->AttrAddr(), source->GetCurrentObjAddr());
  if (actual == nullptr) return target;
  // A descendant is returned so that its own form can be opened; an object outside the target's
  // line is reported as an error.
  if (actual->Decl()->GetISA(target->Decl())) return actual;
  RaiseError(Format("По ссылке \"%s\" лежит объект класса \"%s\" не наследник класса ссылки \"%s\""_cp,
                    {AttrPart()->AttrAddr()->GetText(), actual->Decl()->Name, target->Decl()->Name}));
}

int32_t TDCustomRefButton::FormPurpose() {
  if (!IsSingleRef()) return dfList;
  return IsCreating() ? dfCreate : dfModify;
}

// A form chosen in the options has priority over the default form of the class. It is copied
// because the options keep theirs while the caller needs one it can give away; null means that
// neither exists.
std::unique_ptr<TOMFormAddr> TDCustomRefButton::FormFor(TOMType& type, int32_t purpose) {
  TOMGlobal& global = type.Global();
  const TOMTypeAddr addr(type.Id);
  if (formOptions_) {
    if (TOMFormAddr* chosen = formOptions_->FindForm(addr, purpose, &global)) {
      auto copy = std::make_unique<TOMFormAddr>();
      copy->Assign(*chosen);
      return copy;
    }
  }
  std::shared_ptr<TOMForm> form = FindDefaultForm(global, addr, purpose);
  if (form == nullptr) return nullptr;
  return std::make_unique<TOMFormAddr>(type.Id, form->GUID());
}

// Works out the class, the purpose and the form, asks the before-message, opens the form and links
// it to this button's source. The order matters: creation may change the class and with it the
// form, and the message must name the form that will really be opened.
void TDCustomRefButton::OpenForm() {
  TClientSession* session = GetSession();
  TDPAttr* part = AttrPart();
  if (session == nullptr || part == nullptr) return;
  const bool runMode = IsRunMode();
  std::shared_ptr<TOMType> type = ObjectType();
  if (type == nullptr) RaiseError("Форма не назначена и не найдено ни одной доступной у класса"_cp);
  const bool single = IsSingleRef();
  const bool creating = IsCreating();
  const int32_t purpose = FormPurpose();
  std::unique_ptr<TOMFormAddr> form = FormFor(*type, purpose);
  // In design mode a form that is already open is brought forward, and no second copy is opened.
  if (!runMode && form != nullptr && ActivateFormEntity(*session, *form)) return;
  if (creating) {
    // The chooser may narrow the class before the object is created; no chooser or no choice keeps
    // the class. The form is then looked up again, because another class can have another form.
    std::shared_ptr<TOMType> chosen = gClassChooser ? gClassChooser(*type, button_) : nullptr;
    if (chosen != nullptr) type = chosen;
    form = FormFor(*type, purpose);
  }
  TOMGlobal& global = type->Global();
  if (runMode && form != nullptr) {
    std::shared_ptr<TOMForm> entity = global.GetForm(*form);
    std::shared_ptr<const TFormDecl> decl = entity != nullptr ? entity->GetDecl() : nullptr;
    Notifier().Anchor = button_;
    Notifier().ValueText = decl != nullptr ? decl->Caption : std::string();
    if (!Notifier().ShowBefore()) return;
  }
  {
    TLongJob job(kOpenFormJobId, "Открытие формы"_cp, ljkUnknown, 0, 0);
    // A class without a form gets a new one in design mode, for an object or a list according to
    // the reference. In run mode no form is made, and the check below reports the missing one.
    if (!runMode && form == nullptr) {
      std::shared_ptr<TOMType> target = TargetType();
      if (target != nullptr) {
        global.BeginMetaChange();
        try {
          form = AddTypeForm(global, *target, "", ftClass, single ? fkObject : fkList);
        } catch (...) {
          global.CancelMetaChange();
          throw;
        }
        // Outside the guard: a failed end has closed the change itself, and its error is
        // the one the user must see.
        global.EndMetaChange();
      }
    }
    if (form == nullptr) RaiseError("Форма не назначена и не найдено ни одной доступной у класса"_cp);
    TFormLoadParams params(std::move(form));
    params.Caller = this;
    params.AnchorControl = button_;
    session->OpenForm(params);
    TCustomScenarioEntity* opened = params.FormEntity;
    TClDataSource* source = ClientSource();
    // The link makes the opened form depend on this button's source through the attribute; it is
    // set before the requery below so that the queries can use it.
    if (opened != nullptr && source != nullptr) session->LinkEntityToMaster(*opened, *source, part->AttrAddr());
    if (runMode && opened != nullptr) {
      // A button follows one modal form at a time, so the ties to the former one are cut before
      // the new one is stored.
      ForgetModalForm();
      if (ModalMode) {
        modalForm_ = opened;
        // Asks to be told when the form is freed; Notification then clears the pointer and enables
        // this form again.
        opened->FreeNotification(this);
        if (auto* formEntity = dynamic_cast<TCustomFormEntity*>(opened)) {
          if (TSignal* closed = formEntity->GetCloseSignal())
            GetConnections()->Connect(*closed, SignalMethod<&TDCustomRefButton::ModalFormClosed>(this));
        }
      }
      // The new object is started before the requery, so the sources are queried with the creation
      // already under way.
      if (creating) LinkNewObject(*opened, *type);
      std::vector<TClDataSource*> list;
      for (TCustomDataSource* each : opened->GetDataSourceList(false))
        if (auto* client = dynamic_cast<TClDataSource*>(each)) list.push_back(client);
      if (!list.empty()) session->GetDSGroup().RequeryList(list, false, false, false);
    }
    // The own form is disabled last. Had an earlier step thrown, it would otherwise stay disabled
    // with no modal form to release it.
    if (ModalMode && runMode && modalForm_ != nullptr) SetFormEnabled(*this, false);
  }
  // Shown after the long job has ended with its block, so the message does not appear while the
  // job is still running.
  if (runMode) Notifier().ShowAfter();
}

// Starts the creation of an object in the opened form and, where the attribute has an inverse,
// points the new object back at the current one.
void TDCustomRefButton::LinkNewObject(TCustomScenarioEntity& form, TOMType& type) {
  TClDataSource* found = nullptr;
  for (TCustomDataSource* each : form.GetDataSourceList(false)) {
    auto* client = dynamic_cast<TClDataSource*>(each);
    const TOMTypeAddr* classAddr = client != nullptr ? client->GetClassAddr() : nullptr;
    if (classAddr == nullptr) continue;
    std::shared_ptr<TOMType> own = type.Global().GetTypeByAddr(*classAddr);
    if (own == nullptr) continue;
    // An exact class match ends the search, while the first source of an ancestor class is only
    // kept in reserve. For sources of classes Base and then the wanted type, Base is noted first
    // and then replaced.
    if (own->Id == type.Id) {
      found = client;
      break;
    }
    if (found == nullptr && type.Decl()->GetISA(own->Decl())) found = client;
  }
  if (found == nullptr)
    RaiseError(Format("Источник данных типа \"%s\" в загружаемой форме не найден"_cp, {type.Decl()->Name}));
  const TOMTypeAddr* classAddr = found->GetClassAddr();
  // A source found through an ancestor class is switched to the wanted class before BeginModify
  // creates in it.
  if (classAddr == nullptr || classAddr->IDT != type.Id) found->SetClassAddr(std::make_unique<TOMTypeAddr>(type.Id));
  const TOMTypeAddr newType(type.Id);
  found->BeginModify(kDSModifyCreate, &newType, false);
  std::shared_ptr<TOMAttr> attr = RefAttr();
  std::shared_ptr<TOMAttr> inverse = attr != nullptr ? attr->GetInverseAttr() : nullptr;
  TClDataSource* own = ClientSource();
  const TOMDObjAddr* current = own != nullptr ? own->GetCurrentObjAddr() : nullptr;
  // Without an inverse attribute or a current object there is nothing to point back to; the new
  // object stays open but is not linked here.
  if (inverse == nullptr || current == nullptr) return;
  TOMDObjAddr object;
  object.Assign(*current);
  // The address combines the new object's class, the element of this button's attribute and the
  // inverse attribute. The value written there is the address of the object this form currently
  // shows.
  const TOMAttrAddr back(type.Id, AttrPart()->AttrAddr()->Elem, inverse->Id);
  found->SetAttrValue(back, PackAtomValue(object.GetDataAddr()), false, 0);
}

// Undoes both ties OpenForm made, the close signal and the free notification, before dropping the
// pointer. A form without a close signal had only the second.
void TDCustomRefButton::ForgetModalForm() {
  if (modalForm_ == nullptr) return;
  if (auto* formEntity = dynamic_cast<TCustomFormEntity*>(modalForm_)) {
    if (TSignal* closed = formEntity->GetCloseSignal())
      if (TSignalConnections* links = GetConnections()) links->Disconnect(*closed);
  }
  modalForm_->RemoveFreeNotification(this);
  modalForm_ = nullptr;
}

void TDCustomRefButton::ModalFormClosed(TObject*, intptr_t) {
  if (!UpdateAfterClose) return;
  // The requery waits until the close signal has been fully handled, and it is dropped if this
  // button goes away in the meantime.
  PostGuarded(alive_, [this] { RequeryOwnForm(); });
}

void TDCustomRefButton::RequeryOwnForm() {
  TCustomScenarioEntity* owner = GetDirectoryOwner();
  TClientSession* session = GetSession();
  if (owner == nullptr || session == nullptr) return;
  std::vector<TClDataSource*> list;
  for (TCustomDataSource* each : owner->GetDataSourceList(false))
    if (auto* client = dynamic_cast<TClDataSource*>(each)) list.push_back(client);
  if (!list.empty()) session->GetDSGroup().RequeryList(list, true, false, false);
}

// Covers each way the modal form can be freed, not only a regular close, so the form that was
// disabled for it becomes usable again.
void TDCustomRefButton::Notification(TComponent* component, TComponentOperation operation) {
  TEditableDataFieldCustom::Notification(component, operation);
  if (operation == opRemove && component == modalForm_) {
    modalForm_ = nullptr;
    SetFormEnabled(*this, true);
  }
}

// In design mode the button is enabled. In run mode it needs a current object; a list then needs
// no more, while a single reference must hold a value or be allowed to create one. So an empty
// reference with CanCreate off gives a disabled button.
void TDCustomRefButton::RecalcEnabled() {
  if (!IsRunMode()) {
    enabledByState_ = true;
    ApplyEnabled();
    return;
  }
  TClDataSource* source = ClientSource();
  bool state = source != nullptr && source->HasCurrentObject();
  if (state) {
    bool single = false;
    try {
      single = IsSingleRef();
    } catch (const EZnException&) {
      single = false;
    }
    std::shared_ptr<TOMAttr> attr = RefAttr();
    if (single && attr != nullptr) {
      if (attr->GetRelKind() == rkEmbedding) {
        // An embedded object is there or not by the model: the state stays as it was.
        state = enabledByState_;
      } else {
        state = !PartValueEmpty(*DataPart()) || (CanCreateHere() && CanCreate);
      }
    }
  }
  enabledByState_ = state;
  ApplyEnabled();
}

// The state of the data and the Unlocked slot are kept apart, so a change of one does not lose the
// other; both must be true.
void TDCustomRefButton::ApplyEnabled() {
  if (button_ != nullptr) button_->SetEnabled(enabledByState_ && enabledByProp_);
}

void TDCustomRefButton::ShowTargetIcon() {
  if (button_ == nullptr) return;
  std::shared_ptr<TOMType> target = TargetType();
  // A picture already named on the button is kept; the class icon only fills the gap.
  if (target != nullptr && target->Decl() != nullptr && target->Decl()->Icon() != nullptr &&
      button_->Image().ImageName().empty()) {
    if (auto image = TZnImage::CreateFromCell(target->Decl()->Icon())) button_->Image().SetImage(std::move(image));
  }
}

void TDCustomRefButton::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  auto button = std::make_unique<TZnButton>();
  button->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) {
    if (record.Button == mbLeft) OpenForm();
  };
  BindFieldControl(*this, *button, kFieldButtonSize, kFieldButtonSize);
  button_ = button.release();
  // Tells InitButton whether this is a newly placed button. A loading one must not have its stored
  // look replaced by the defaults of TDRefIcon.
  InitButton(*button_, !IsLoading());
  UpdateControl();
}

void TDCustomRefButton::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  delete button_;
  button_ = nullptr;
}

void TDCustomRefButton::UpdateControl() {
  TEditableDataFieldCustom::UpdateControl();
  ShowTargetIcon();
  AttachAttrAddr();
}

// The button owns a copy of the part's attribute address: a drag from the button or a
// designer tool finds on it the attribute the button shows. Without a valid address the
// button carries none.
void TDCustomRefButton::AttachAttrAddr() {
  if (button_ == nullptr) return;
  TDPAttr* part = AttrPart();
  if (part == nullptr || !TOMAddr::IsValid(part->AttrAddr())) {
    ShowEntity(*button_, nullptr, seAttach);
    return;
  }
  TOMAttrAddr copy;
  copy.Assign(*part->AttrAddr());
  ShowEntity(*button_, &copy, seAttach);
}

void TDCustomRefButton::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  UpdateHint();
}

void TDCustomRefButton::UpdateHint() {
  if (IsLoading() || button_ == nullptr) return;
  const std::string hint = GetUserHint();
  button_->SetHint(hint);
  button_->SetShowHint(!hint.empty());
}

void TDCustomRefButton::DataChanged() {
  TEditableDataFieldCustom::DataChanged();
  RecalcEnabled();
}

void TDCustomRefButton::UpdateRunState() {
  TEditableDataFieldCustom::UpdateRunState();
  RecalcEnabled();
  bool list = false;
  try {
    list = RefAttr() != nullptr && !IsSingleRef();
  } catch (const EZnException&) {
    list = false;
  }
  // For a list, the part is switched to the named outgoing function when that is found at a
  // positive index. The comparison with the present one avoids setting it again at each state
  // change.
  if (list && HasFuncManager()) {
    const int32_t index = FuncManager().IndexOfClassName(fkOutgoing, "TOutFunc_ListElementCountMoreZero");
    if (index > 0 && AttrPart()->OutFunc() != index) AttrPart()->SetOutFunc(index);
  }
  if (button_ == nullptr) return;
  if (!IsRunMode()) {
    // The caption is put back only if a run replaced it, so a caption edited in the designer is
    // not overwritten by an older copy. Both enabled flags are reset too, leaving no lock from the
    // run in the design.
    if (boundCaptionShown_) button_->Text().SetText(designCaption_);
    boundCaptionShown_ = false;
    enabledByState_ = true;
    enabledByProp_ = true;
    ApplyEnabled();
    button_->SetVisible(true);
  } else if (caption_->HasDataPart()) {
    KeepDesignCaption();
  }
}

// Saved once per run: a second run-state change must not take the bound text for it.
void TDCustomRefButton::KeepDesignCaption() {
  if (!boundCaptionShown_) designCaption_ = button_->Text().Text();
  boundCaptionShown_ = true;
}

void TDCustomRefButton::PropChanged(TDPProp* prop) {
  if (button_ == nullptr || prop == nullptr) return;
  if (prop == caption_) {
    // The design caption must be saved before the bound text overwrites it, as this change can
    // arrive before the run-state update has saved it.
    if (IsRunMode()) KeepDesignCaption();
    button_->Text().SetText(prop->GetText());
  } else if (prop == &VisibleProp()) {
    button_->SetVisible(prop->GetBoolean(true));
  } else if (prop == &UnlockedProp()) {
    enabledByProp_ = prop->GetBoolean(true);
    ApplyEnabled();
  } else if (prop == &BackColorProp()) {
    button_->SetColor(SlotColor(*prop, button_->Color()));
  } else if (prop == &FontColorProp()) {
    button_->Font().SetColor(SlotColor(*prop, button_->Font().Color()));
  }
}

// Outside design mode an empty base text is replaced by the caption of the form a click would
// open, found by the same class and purpose steps as in OpenForm. Model errors give the base text,
// since a caption request should not fail.
std::string TDCustomRefButton::GetTargetCaption() {
  std::string text = TEditableDataFieldCustom::GetTargetCaption();
  if (!text.empty() || !IsRunMode()) return text;
  try {
    std::shared_ptr<TOMType> type = ObjectType();
    std::unique_ptr<TOMFormAddr> form = type != nullptr ? FormFor(*type, FormPurpose()) : nullptr;
    if (form == nullptr) return text;
    std::shared_ptr<TOMForm> entity = type->Global().GetForm(*form);
    std::shared_ptr<const TFormDecl> decl = entity != nullptr ? entity->GetDecl() : nullptr;
    return decl != nullptr ? FormCaption(form->IDT, *decl, &type->Global()) : text;
  } catch (const EZnException&) {
    return text;
  }
}

std::string TDCustomRefButton::GetDisplayName() {
  std::shared_ptr<TOMType> type = TargetType();
  if (type == nullptr || type->Decl() == nullptr) return TEditableDataFieldCustom::GetDisplayName();
  return type->Decl()->Name;
}

TZnImage* TDCustomRefButton::GetIcon() {
  return button_ != nullptr ? button_->Image().GetImage() : nullptr;
}

void TDCustomRefButton::GetPropPanelClasses(TPropPanelClasses& list) {
  // Added before the base adds its own, so the forms page comes ahead of them.
  list.push_back(&TRefFormPanel::StaticClass());
  TEditableDataFieldCustom::GetPropPanelClasses(list);
}

void TDCustomRefButton::SaveToMaker(TObjMaker& tree) {
  TEditableDataFieldCustom::SaveToMaker(tree);
  // Options equal to the default are left out of the stored form.
  if (formOptions_ && !formOptions_->IsDefault())
    TComponentSaver::StoreValue(tree, kRefFormOptionsKey, formOptions_->SaveToCell());
}

void TDCustomRefButton::LoadFromMaker(TObjMaker& tree) {
  TEditableDataFieldCustom::LoadFromMaker(tree);
  if (PCell stored = TComponentSaver::FindValue(tree, kRefFormOptionsKey)) {
    // The options are read completely before they replace the present ones, so a failed load
    // leaves those as they were. Without a stored value nothing changes.
    auto options = std::make_unique<TFormLoadOptions>();
    options->LoadFromCell(stored, GlobalOf(DataPart()));
    formOptions_ = std::move(options);
  }
}

// --- The two forms ----------------------------------------------------------------------------

bool TDRefButton::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec& rec) {
  return rec.ValueClass != nullptr && rec.ValueClass->InheritsFrom(TAtomDataAddr::StaticClass());
}

// Accepts the form layout only, while TDRefIcon accepts the desktop layout only, so at most one of
// the two is offered for a given place.
bool TDRefButton::ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity* owner) {
  return IsOnDataForm(owner, false, true);
}

std::string TDRefButton::ClassKindCaption(const TClassInfo&) {
  return "Кнопка класса"_cp;
}

std::string TDRefButton::ClassKindImage(const TClassInfo&) {
  return "button:classes";
}

int32_t TDRefButton::ClassFieldKindCode(const TClassInfo&) {
  return 1;
}

bool TDRefIcon::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec& rec) {
  return rec.ValueClass != nullptr && rec.ValueClass->InheritsFrom(TAtomDataAddr::StaticClass());
}

bool TDRefIcon::ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity* owner) {
  return IsOnDataForm(owner, true, false);
}

std::string TDRefIcon::ClassKindCaption(const TClassInfo&) {
  return "Икона класса"_cp;
}

std::string TDRefIcon::ClassKindImage(const TClassInfo&) {
  return "classes";
}

int32_t TDRefIcon::ClassFieldKindCode(const TClassInfo&) {
  return 1;
}

// The transparent look, the icon size and the label below are given to a newly placed icon only.
void TDRefIcon::InitButton(TZnButton& button, bool fresh) {
  if (!fresh) return;
  button.SetOptions(button.Options() | opTransparent);
  button.SetBounds(button.Left(), button.Top(), kRefIconSize, kRefIconSize);
  CreateLabel(kLabelBelow);
}

// --- TDEditPropPanel ---------------------------------------------------------------------------

TDEditPropPanel::TDEditPropPanel(TComponent* owner) : TDataFieldPropPanel(owner) {
  Caption = "Редактор"_cp;
  ImageName = "attribute";
  TZnLayout* column = OwnLayout();
  TBuilderTarget target(*column);
  template_ = AddCaptionedControl<TTemplateField>("Шаблон"_cp, ckLeft);
  hideZero_ = AddCheckBox("Скрыть нулевые значения"_cp, nullptr);
  autoSelect_ = AddCheckBox("Автовыделение текста при фокусировке"_cp, nullptr);
  popupMenu_ = AddCheckBox("Показ выпадающего меню с действиями вместо кнопок"_cp, nullptr);
}

TDEditField* TDEditPropPanel::Field() const {
  return dynamic_cast<TDEditField*>(Entity());
}

// The template editor needs the kind of value it formats: taken from the part's value class, or
// from the value at hand when the class is not known, and 0 without a part. The part's own
// template is passed as the inherited one, beside the field's.
void TDEditPropPanel::LoadControls() {
  TDataFieldPropPanel::LoadControls();
  TDEditField* field = Field();
  if (field == nullptr) return;
  TCustomDataPart* part = field->DataPart();
  templateKind_ = 0;
  if (part != nullptr) {
    const TAtomClass* cls = part->ValueClass();
    if (cls == nullptr) {
      if (TAtomValue* atom = part->GetAtomValue()) cls = &atom->AtomClass();
    }
    templateKind_ = AtomValueFormatKind(cls);
  }
  template_->SetKind(static_cast<uint8_t>(templateKind_));
  template_->SetInheritedTemplate(part != nullptr ? part->GetTemplate() : std::string());
  template_->SetTemplateText(field->Template());
  hideZero_->SetChecked(field->HideZeroValue ? 1 : 0);
  // The check box says the opposite of the member: it is ticked when selection is not denied.
  // ApplyChanges turns it round again.
  autoSelect_->SetChecked(field->DenyAutoSelect ? 0 : 1);
  popupMenu_->SetChecked(field->ShowPopupMenu() ? 1 : 0);
}

// HideZeroValue is a plain member that refreshes nothing when set, so the value is shown again at
// the end.
void TDEditPropPanel::ApplyChanges() {
  TDataFieldPropPanel::ApplyChanges();
  TDEditField* field = Field();
  if (field == nullptr) return;
  field->SetTemplate(template_->GetTemplateText());
  field->HideZeroValue = hideZero_->Checked() != 0;
  field->DenyAutoSelect = autoSelect_->Checked() == 0;
  field->SetShowPopupMenu(popupMenu_->Checked() != 0);
  field->ShowValue();
}

// --- TRefFormPanel --------------------------------------------------------------------------------

TRefFormPanel::TRefFormPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Формы"_cp;
  ImageName = "::new::edit";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  create_ = AddCheckBox("Возможность создавать объект по ссылке при его отсутствии"_cp, nullptr);
  modal_ = AddCheckBox("Модальное открытие формы"_cp, nullptr);
  update_ = AddCheckBox("Обновить исходную форму после закрытия (только для модального открытия формы)"_cp, nullptr);
}

TRefFormPanel::~TRefFormPanel() {
  // The options panel works on the page's options: it goes first.
  delete optionsPanel_;
  optionsPanel_ = nullptr;
}

void TRefFormPanel::SetOptionsPanelFactory(TOptionsPanelFactory factory) {
  gOptionsPanelFactory = std::move(factory);
}

TDCustomRefButton* TRefFormPanel::Button() const {
  return dynamic_cast<TDCustomRefButton*>(Entity());
}

void TRefFormPanel::LoadControls() {
  TDCustomRefButton* button = Button();
  if (button == nullptr) return;
  std::shared_ptr<TOMAttr> attr = button->RefAttr();
  const bool single = attr != nullptr && attr->IsSelectableRef();
  const bool list = attr != nullptr && !single && attr->IsObjectAttr() && attr->Target() != nullptr;
  if (!single && !list) RaiseError("Неизвестный тип ссылки"_cp);
  const bool canCreate = button->CanCreateHere();
  // A list gives 4, a single reference that may create gives 3 and any other single reference
  // gives 2.
  mode_ = list ? 4 : (canCreate ? 3 : 2);
  TOMGlobal* global = GlobalOf(button->DataPart());
  if (button->FormOptions() != nullptr) {
    // The page works on a copy, so the button's options stay unchanged until ApplyChanges. A
    // button without options starts from those of its target class, or from empty ones if it has
    // no target.
    working_ = TFormLoadOptions::Clone(button->FormOptions(), global);
  } else if (std::shared_ptr<TOMType> target = button->TargetType()) {
    working_ = TFormLoadOptions::CreateForClass(TOMTypeAddr(target->Id), global);
  } else {
    working_ = std::make_unique<TFormLoadOptions>();
  }
  delete optionsPanel_;
  optionsPanel_ = nullptr;
  if (gOptionsPanelFactory) {
    optionsPanel_ = gOptionsPanelFactory(*this, *working_, mode_);
    if (optionsPanel_ != nullptr) optionsPanel_->LoadControls();
  }
  create_->SetVisible(canCreate);
  create_->SetChecked(button->CanCreate ? 1 : 0);
  modal_->SetChecked(button->ModalMode ? 1 : 0);
  update_->SetChecked(button->UpdateAfterClose ? 1 : 0);
}

// The embedded page writes into the working copy first, and the button then gets a clone, so the
// page can be applied again. CanCreate is left alone when the attribute cannot create, since its
// check box is hidden then.
void TRefFormPanel::ApplyChanges() {
  TDCustomRefButton* button = Button();
  if (button == nullptr || working_ == nullptr) return;
  if (optionsPanel_ != nullptr) optionsPanel_->ApplyChanges();
  button->SetFormOptions(TFormLoadOptions::Clone(working_.get(), GlobalOf(button->DataPart())));
  if (button->CanCreateHere()) button->CanCreate = create_->Checked() != 0;
  button->ModalMode = modal_->Checked() != 0;
  button->UpdateAfterClose = update_->Checked() != 0;
}

// --- Plug-in and action mapper -----------------------------------------------------------------

namespace {

// Null when the plug-in has no application or the session is not a client session; callers then do
// nothing.
TClientSession* SessionOf(const TCoreCustomPlugin& plugin) {
  TCustomApplication* app = plugin.Application();
  return dynamic_cast<TClientSession*>(app != nullptr ? app->Session() : nullptr);
}

}  // namespace

TDataFieldsPlugin::TDataFieldsPlugin() {
  showForms_ = TDesignAction::Create(this, "ShowFormsAction", "Показать формы класса"_cp, "Показать формы класса"_cp,
                                     "forms", 0, [this](TObject*) { ShowForms(); }, {4});
  attrProps_ = TDesignAction::Create(this, "AttrPropsAction", "Свойства атрибута"_cp, "Свойства атрибута"_cp,
                                     "attribute", 0, [this](TObject*) { ShowAttrProps(); }, {4});
}

std::string TDataFieldsPlugin::Caption() const {
  return "Стандартные поля ввода вывода"_cp;
}

std::string TDataFieldsPlugin::Category() const {
  return "Дизайн"_cp;
}

// The actions are enabled by the hooks present at this moment, so a hook has to be set before the
// session starts for its action to be usable.
void TDataFieldsPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  showForms_->SetEnabled(static_cast<bool>(gFormListHook));
  attrProps_->SetEnabled(static_cast<bool>(gAttrPropsHook));
  if (TClientSession* session = SessionOf(*this)) session->RegisterActions({showForms_, attrProps_});
}

void TDataFieldsPlugin::SetFormListHook(TFormListHook hook) {
  gFormListHook = std::move(hook);
}

void TDataFieldsPlugin::SetAttrPropsHook(TAttrPropsHook hook) {
  gAttrPropsHook = std::move(hook);
}

// The hook is tested again here because it may have been cleared after the session started.
void TDataFieldsPlugin::ShowForms() {
  TClientSession* session = SessionOf(*this);
  auto* button = session != nullptr ? dynamic_cast<TDCustomRefButton*>(session->Selection().Primary()) : nullptr;
  if (button == nullptr || !gFormListHook) return;
  std::shared_ptr<TOMType> type = button->TargetType();
  if (type == nullptr) return;
  gFormListHook(*button, *type, Format("Список форм класса \"%s\""_cp, {type->Decl()->Name}));
}

void TDataFieldsPlugin::ShowAttrProps() {
  TClientSession* session = SessionOf(*this);
  auto* field = session != nullptr ? dynamic_cast<TEditableDataFieldCustom*>(session->Selection().Primary()) : nullptr;
  TDPAttr* part = FieldAttrPart(field);
  if (part == nullptr || !gAttrPropsHook || !TOMAddr::IsValid(part->AttrAddr())) return;
  // The hook receives its own copy of the address, so it does not depend on the part staying
  // attached.
  auto copy = std::make_unique<TOMAttrAddr>();
  copy->Assign(*part->AttrAddr());
  gAttrPropsHook(*field, std::move(copy));
}

// Each action is allowed by its own condition: text editing for reference buttons and check boxes,
// a label for fields on a data form, the form list for reference buttons, and attribute properties
// where the address is valid.
void TDataFieldsActionMapper::MapActions() {
  TClientSession* session = Session();
  if (session == nullptr) return;
  TObject* selected = session->Selection().Primary();
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(selected);
  if (field == nullptr) return;
  const bool refButton = dynamic_cast<TDCustomRefButton*>(selected) != nullptr;
  TZnActionList& actions = session->Actions();
  if (refButton || dynamic_cast<TDCheckField*>(selected) != nullptr) AllowAction(actions.FindByName("EditTextAction"));
  if (TCustomScenarioEntity::GetEntityFormKind(field->OwnerEntity()) == kDataFormKind)
    AllowAction(actions.FindByName("CreateLabelAction"));
  if (refButton) AllowAction(actions.FindByName("ShowFormsAction"));
  TDPAttr* part = FieldAttrPart(field);
  if (part != nullptr && TOMAddr::IsValid(part->AttrAddr())) AllowAction(actions.FindByName("AttrPropsAction"));
}

// --- Start-up ------------------------------------------------------------------------------------

void RegisterStandardDataFields() {
  // Nested starts only raise the count; the work below runs on the step from 0 to 1.
  if (gStarts++ > 0) return;
  using E = TDEditField;
  // The accessors are plain function pointers, so the lambdas passed in must capture nothing. The
  // setter goes through them, which lets ShowPopupMenu use its method and update a live editor.
  auto boolProp = [](const char* name, bool (*get)(const E&), void (*set)(E&, bool)) {
    return OrdinalProp<E>(
        name, TPropKind::Boolean, 0, [get](const E& o) { return get(o) ? 1 : 0; },
        [set](E& o, int32_t v) { set(o, v != 0); });
  };
  RegisterPublishedProps(
      E::StaticClass(),
      {
          TextProp<E>(
              "Template", [](const E& o) { return o.Template(); },
              [](E& o, std::string_view v) { o.SetTemplate(v); }),
          boolProp("HideZeroValue", [](const E& o) { return o.HideZeroValue; }, [](E& o, bool v) { o.HideZeroValue = v; }),
          boolProp("DenyAutoSelect", [](const E& o) { return o.DenyAutoSelect; },
                   [](E& o, bool v) { o.DenyAutoSelect = v; }),
          boolProp("ShowPopupMenu", [](const E& o) { return o.ShowPopupMenu(); },
                   [](E& o, bool v) { o.SetShowPopupMenu(v); }),
      });
  using R = TDCustomRefButton;
  // Reads and writes the member directly through a pointer captured by value. The third argument
  // differs between properties: UpdateAfterClose passes 1, the other two 0.
  auto refBool = [](const char* name, int32_t def, bool R::*member) {
    return OrdinalProp<R>(
        name, TPropKind::Boolean, def, [member](const R& o) { return (o.*member) ? 1 : 0; },
        [member](R& o, int32_t v) { o.*member = v != 0; });
  };
  RegisterPublishedProps(
      R::StaticClass(),
      {
          ObjectProp<R>(
              "SuccTypeAddr", TOMTypeAddr::StaticClass(),
              [](const R& o) -> TObject* { return const_cast<TOMTypeAddr*>(o.SuccTypeAddr()); },
              [](R& o, std::unique_ptr<TObject> v) {
                o.SetSuccTypeAddr(std::unique_ptr<TOMTypeAddr>(&dynamic_cast<TOMTypeAddr&>(*v.release())));
              }),
          refBool("CanCreate", 0, &R::CanCreate),
          refBool("ModalMode", 0, &R::ModalMode),
          refBool("UpdateAfterClose", 1, &R::UpdateAfterClose),
      });
  // The scenario-entity classes, then the placing registry, each in its own order.
  TClassList& entities = GetScenarioEntityClasses();
  for (const TClassInfo* cls :
       {&TDEditField::StaticClass(), &TDComboField::StaticClass(), &TDCheckField::StaticClass(),
        &TDRefButton::StaticClass(), &TDRefIcon::StaticClass(), &TFieldActionButton::StaticClass()})
    RegisterOnce(entities, *cls);
  // This order differs from that of the entity classes above, with the check box ahead of the text
  // field; the reference and action buttons come last.
  RegisterDataFieldClass<TDCheckField>();
  RegisterDataFieldClass<TDEditField>();
  RegisterDataFieldClass<TDComboField>();
  (void)DataFieldClassOf<TDCustomRefButton>();
  RegisterDataFieldClass<TDRefButton>();
  RegisterDataFieldClass<TDRefIcon>();
  RegisterDataFieldClass<TFieldActionButton>();
  RegisterOnce(GetPluginClasses(), TDataFieldsPlugin::StaticClass());
  RegisterOnce(GetActionMapperClasses(), TDataFieldsActionMapper::StaticClass());
}

void UnregisterStandardDataFields() {
  // An unmatched call at 0 does nothing, and while other starts remain only the count drops. The
  // last one withdraws the properties and empties the hooks, while the classes stay listed and
  // RegisterOnce passes over them at the next start.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TDCustomRefButton::StaticClass());
  UnregisterPublishedProps(TDEditField::StaticClass());
  gClassChooser = nullptr;
  gOptionsPanelFactory = nullptr;
  gFormListHook = nullptr;
  gAttrPropsHook = nullptr;
}

}  // namespace zn
