/*
 * Decides when each action button of a designed form may run and carries out the delete, finishing
 * and create-in-grid actions; the create and modify kinds only supply a caller kind and inherit
 * their execution. A press goes to the button's client data source, or for the grid kind to a grid
 * found by that source, and a missing source or grid makes it do nothing. The kinds that call
 * FollowData have their enabled state taken from CanExecute again as data changes. Registration is
 * counted and has to be paired.
 */
#include "dataparts/fields/DP_Buttons.h"

#include "controls/forms/ZnButtons.h"
#include "dataparts/grid/DP_Grid.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "session/core/SC_Plugins.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/SC_ModalCaller.h"

namespace zn {

namespace {

int32_t gStarts = 0;
// The form purpose the modify button's options must allow: the object form.
constexpr int32_t kObjectFormPurpose = 1;

// Classes are compared by the address of their class info. The last UnregisterActionButtons leaves
// the entity classes in the list, so a later start meets them again and must not add them twice.
void RegisterOnce(TClassList& list, const TClassInfo& cls) {
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (&list.GetItem(i) == &cls) return;
  list.RegisterClass(cls);
}

// The flag is added to the options the base constructor has set; assigning it alone would drop
// those.
void FollowData(TCustomScenarioEntity& entity) {
  entity.SetOptions(entity.Options() | kEntityFollowsData);
}

}  // namespace

// --- TDCreateButton ------------------------------------------------------------------------

TDCreateButton::TDCreateButton(TComponent* owner) : TDModalFormButton(owner) {
  FollowData(*this);
}

bool TDCreateButton::CanExecute() {
  if (!IsRunMode()) return true;
  TClDataSource* source = ClientSource();
  return Unlocked() && source != nullptr && source->CanCreate();
}

uint8_t TDCreateButton::CallerKind() const {
  return mfcCreate;
}

std::string TDCreateButton::DefaultCaption() const {
  return "Создать"_cp;
}

// --- TDModifyButton ------------------------------------------------------------------------

TDModifyButton::TDModifyButton(TComponent* owner) : TDModalFormButton(owner) {
  FollowData(*this);
}

// Without form options there is no restriction, and an unknown class is not held against the
// button either. Only a known class is checked against the options, so a locked button or an
// invalid object address is answered before the source is asked for a type.
bool TDModifyButton::CanExecute() {
  if (!IsRunMode()) return true;
  TClDataSource* source = ClientSource();
  if (!Unlocked() || source == nullptr || !TOMAddr::IsValid(source->GetCurrentObjAddr())) return false;
  TFormLoadOptions* options = FormOptions();
  if (options == nullptr) return true;
  try {
    std::shared_ptr<TOMType> type = source->GetRefObjectType(nullptr, nullptr);
    if (type == nullptr) return true;
    return options->IsAllowedFor(TOMTypeAddr(type->Id), kObjectFormPurpose);
  } catch (const std::exception&) {
    // A class the server cannot name: nothing to open.
    return false;
  }
}

void TDModifyButton::PrepareNotifier() {
  TDModalFormButton::PrepareNotifier();
  Notifier().ValueText = ObjectNamingText(ClientSource());
}

uint8_t TDModifyButton::CallerKind() const {
  return mfcModify;
}

std::string TDModifyButton::DefaultCaption() const {
  return "Изменить"_cp;
}

// --- TDDeleteButton ------------------------------------------------------------------------

TDDeleteButton::TDDeleteButton(TComponent* owner) : TDActionButton(owner) {
  FollowData(*this);
  Notifier().Before = DefaultQuestion();
}

// SaveToMaker compares against this text and leaves an equal question out of the stored form.
// Changing the wording here therefore also changes the question of stored forms that relied on the
// default.
TSNMessage TDDeleteButton::DefaultQuestion() {
  TSNMessage message;
  message.Kind = snkYesNo;
  message.Caption = "Удаление"_cp;
  message.Message = "Удаляется \"#\".\r\nПродолжить?"_cp;
  return message;
}

bool TDDeleteButton::CanExecute() {
  if (!IsRunMode()) return true;
  TClDataSource* source = ClientSource();
  return Unlocked() && source != nullptr && source->CanDelete();
}

void TDDeleteButton::Execute() {
  TClDataSource* source = ClientSource();
  if (!IsRunMode() || source == nullptr) return;
  // An edit still open is ended before the deletion, so DeleteCurrent does not run inside a
  // modification.
  if (source->IsModifying()) source->EndModify(true, false);
  // Read before DeleteCurrent, so the decision to close rests on the source as it was when the
  // button was pressed.
  const bool list = source->GetIsList();
  source->DeleteCurrent();
  // A form of one object has nothing left to show.
  if (!list) source->Finish(dsfOk);
}

void TDDeleteButton::PrepareNotifier() {
  TDActionButton::PrepareNotifier();
  Notifier().ValueText = ObjectNamingText(ClientSource());
}

void TDDeleteButton::SaveToMaker(TObjMaker& tree) {
  const TSNMessage standard = DefaultQuestion();
  TSNMessage& before = Notifier().Before;
  // One differing field is enough to store the whole message: with the standard kind and text but
  // another caption, this is false and the plain save below runs.
  const bool isDefault =
      before.Kind == standard.Kind && before.Caption == standard.Caption && before.Message == standard.Message;
  if (!isDefault) {
    TDActionButton::SaveToMaker(tree);
    return;
  }
  // Left out while stored, put back afterwards, also when storing fails.
  before = TSNMessage();
  TScopeExit restore([&] { before = standard; });
  TDActionButton::SaveToMaker(tree);
}

std::string TDDeleteButton::DefaultCaption() const {
  return "Удалить"_cp;
}

// --- The finishing buttons -----------------------------------------------------------------

void TDFinishButton::Execute() {
  if (TClDataSource* source = ClientSource()) source->Finish(code_);
}

TDOkButton::TDOkButton(TComponent* owner) : TDFinishButton(owner, dsfOk) {}

std::string TDOkButton::DefaultCaption() const {
  return "Ок"_cp;
}

TDApplyButton::TDApplyButton(TComponent* owner) : TDFinishButton(owner, dsfApply) {
  FollowData(*this);
}

// Apply has work only while the source is being modified, which is why this finishing kind follows
// data while OK and Cancel do not.
bool TDApplyButton::CanExecute() {
  if (!IsRunMode()) return true;
  TClDataSource* source = ClientSource();
  return Unlocked() && source != nullptr && source->IsModifying();
}

std::string TDApplyButton::DefaultCaption() const {
  return "Применить"_cp;
}

TDCancelButton::TDCancelButton(TComponent* owner) : TDFinishButton(owner, dsfCancel) {}

std::string TDCancelButton::DefaultCaption() const {
  return "Отмена"_cp;
}

// --- TGridCreateButton ---------------------------------------------------------------------

TGridCreateButton::TGridCreateButton(TComponent* owner) : TDActionButton(owner) {
  FollowData(*this);
}

bool TGridCreateButton::CanExecute() {
  if (!IsRunMode()) return true;
  TClDataSource* source = ClientSource();
  return Unlocked() && source != nullptr && source->CanCreate();
}

namespace {

// Searches depth first and does not look inside a grid bound to another source. With a foreign
// grid first and then a panel holding the wanted grid, the first is skipped and the second is
// entered and gives the result.
TDGrid* FindGridIn(const TCustomScenarioEntity& entity, const TCustomDataSource* source) {
  for (int32_t i = 0; i < entity.GetEntityCount(); ++i) {
    TCustomScenarioEntity* child = entity.GetEntity(i);
    if (auto* grid = dynamic_cast<TDGrid*>(child)) {
      if (grid->DataSource() == source) return grid;
      continue;
    }
    if (TDGrid* found = FindGridIn(*child, source)) return found;
  }
  return nullptr;
}

}  // namespace

// The null test on the source matters: without it a grid that has no source would compare equal to
// a button that has none.
TDGrid* TGridCreateButton::FindGridOfSource() {
  TCustomScenarioEntity* root = GetDirectoryOwner();
  if (root == nullptr || DataSource() == nullptr) return nullptr;
  return FindGridIn(*root, DataSource());
}

void TGridCreateButton::Execute() {
  TDGrid* grid = FindGridOfSource();
  if (grid == nullptr) return;
  if (grid->Grid() != nullptr && grid->Grid()->CanFocus()) grid->Grid()->SetFocus();
  grid->Action(gaNew).Execute();
}

std::string TGridCreateButton::DefaultCaption() const {
  return "Создать в сетке"_cp;
}

// --- Start-up ------------------------------------------------------------------------------

void RegisterActionButtons() {
  // The first call sees 0 and registers; a second one sees 1, raises the count to 2 and returns.
  if (gStarts++ > 0) return;
  using M = TDModalFormButton;
  auto boolProp = [](const char* name, bool M::*member) {
    return OrdinalProp<M>(
        name, TPropKind::Boolean, 1, [member](const M& o) { return (o.*member) ? 1 : 0; },
        [member](M& o, int32_t v) { o.*member = v != 0; });
  };
  RegisterPublishedProps(M::StaticClass(), {boolProp("Modal", &M::Modal), boolProp("UpdateAfterClose", &M::UpdateAfterClose)});
  TClassList& entities = GetScenarioEntityClasses();
  for (const TClassInfo* cls : {&TDCreateButton::StaticClass(), &TDModifyButton::StaticClass(),
                                &TDDeleteButton::StaticClass(), &TDOkButton::StaticClass(),
                                &TDApplyButton::StaticClass(), &TDCancelButton::StaticClass(),
                                &TGridCreateButton::StaticClass()})
    RegisterOnce(entities, *cls);
  RegisterDesignerPage(kButtonsFormPanelPage, TButtonsFormPanel::StaticClass());
}

void UnregisterActionButtons() {
  // A surplus call at 0 returns without making the count negative. From 2 the count drops to 1 and
  // everything stays registered; from 1 it reaches 0 and the cleanup runs.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TDModalFormButton::StaticClass());
  // The page is taken away only while this panel class still holds it, so another class registered
  // under the same page name is left in place.
  if (FindDesignerPage(kButtonsFormPanelPage) == &TButtonsFormPanel::StaticClass())
    UnregisterDesignerPage(kButtonsFormPanelPage);
}

}  // namespace zn
