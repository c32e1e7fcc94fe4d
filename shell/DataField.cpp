/*
 * Implements the base of the editable form fields around one replaceable data part, and the table
 * by which a field class is asked about itself without an instance. Setting a part wires its
 * callbacks to the field, so changes, applies and edit requests come back as ShowValue,
 * UpdateLabel and BeginEdit; the field passes its source, control and run-state changes on to the
 * part. Loading creates the part first, then fills it, and AfterLoad ends its loading state.
 * Questions about a kind go through DataFieldClassOps, which searches up the class chain.
 * RegisterDataFields must run before kinds can register.
 */
#include "shell/DataField.h"

#include <algorithm>
#include <map>
#include <utility>

#include "controls/core/ZnImagePanel.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "session/client/ClientSession.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/DP_Decor.h"
#include "shell/DataFieldDialogs.h"

namespace zn {

namespace {

// These two keys are read back from saved forms; with another spelling, the part of a form already
// saved would not be found.
constexpr std::string_view kPartClassEntry = "DataPartClass";
constexpr std::string_view kPartEntry = "DataPart";
constexpr std::string_view kScriptActionPropPage = "TZnActionScriptPropPanel";

// Text style and colour of a label below its field.
constexpr TColor kBelowLabelColor = 16777215;
constexpr uint8_t kBelowLabelTextFlags = 6;

TClassList* gFieldRegistry = nullptr;
int32_t gFieldStarts = 0;

// Keyed by the address of the class info. The map is built on first use, so a class can be
// described before RegisterDataFields runs. Its entries do not move when others are added, so
// references handed out by DataFieldClassOps stay valid.
std::map<const TClassInfo*, TDataFieldClassOps>& FieldOpsMap() {
  static std::map<const TClassInfo*, TDataFieldClassOps> map;
  return map;
}

// The part's acceptance callback: the class operation of the host's class.
bool HostAccepts(const TClassInfo& hostClass, const TDPTypeFilterRec& rec) {
  return DataFieldClassOps(hostClass).AcceptsValueKind(hostClass, rec);
}

}  // namespace

// --- TEditableDataFieldCustom ------------------------------------------------------------

TEditableDataFieldCustom::TEditableDataFieldCustom(TComponent* owner)
    : TDPListEntity(owner), notifier_(std::make_unique<TScenarioNotifier>()) {
  // The raw slot pointers are taken before the vector is moved. Moving hands over the owning
  // pointers, not the slots themselves, so the five members stay valid as long as the property
  // list keeps its slots. The indexes below follow the order of the push_back calls.
  std::vector<std::unique_ptr<TDPProp>> slots;
  slots.push_back(std::make_unique<TDPProp>(kFieldVisibleGuid, "xeyes", "Видимость"_cp));
  slots.push_back(std::make_unique<TDPProp>(kFieldUnlockedGuid, "res>ok", "Разблокированность"_cp));
  slots.push_back(std::make_unique<TDPProp>(kFieldEditableGuid, "edit", "Редактируемость"_cp));
  slots.push_back(std::make_unique<TDPProp>(kFieldBackColorGuid, "edit", "Цвет фона"_cp));
  slots.push_back(std::make_unique<TDPProp>(kFieldFontColorGuid, "edit", "Цвет шрифта"_cp));
  visible_ = slots[0].get();
  unlocked_ = slots[1].get();
  editable_ = slots[2].get();
  backColor_ = slots[3].get();
  fontColor_ = slots[4].get();
  GetProps().AddProps(std::move(slots));
  SetOptions(Options() | kEntityFollowsData);
}

TEditableDataFieldCustom::~TEditableDataFieldCustom() {
  // The callbacks capture this field, so they are cut before the part is freed; nothing the part
  // does while dying can then reach the half-destroyed field.
  UnhookPart();
  dataPart_.reset();
}

// Counterpart of SetDataPart and DataPartAttach: a callback added there must be cleared here too,
// or it would keep pointing at a field that no longer hosts the part.
void TEditableDataFieldCustom::UnhookPart() {
  if (!dataPart_) return;
  dataPart_->OnChanged = nullptr;
  dataPart_->OnApplied = nullptr;
  dataPart_->OnEditRequest = nullptr;
  dataPart_->OnAfterApply = nullptr;
  dataPart_->SetAcceptCallback(TDPAcceptCallback());
  dataPart_->SetHostEntity(nullptr);
}

void TEditableDataFieldCustom::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  // Both pointers own the same object here, so the argument has to let go of it; otherwise its
  // destructor would free the part the field still uses. Nil for a field without a part also ends
  // here.
  if (part.get() == dataPart_.get()) {
    (void)part.release();  // the same part: it stays where it is
    return;
  }
  // Runs while the old part is still in place and wired, so an override can still read it through
  // DataPart().
  DataPartDetach();
  UnhookPart();
  // The assignment frees the old part, which UnhookPart has already cut off from the field.
  dataPart_ = std::move(part);
  if (!dataPart_) {
    // The label goes back to the name of a field without a part.
    UpdateLabel();
    return;
  }
  dataPart_->SetHostEntity(this);
  DataPartAttach();
  // A field without a control yet skips this; AfterCreateControl activates the part later.
  if (IsRealized()) dataPart_->Activate();
}

void TEditableDataFieldCustom::DataPartAttach() {
  if (dataPart_) {
    TCustomDataPart& part = *dataPart_;
    // The source and session are set before the callbacks, so a change signalled by these two
    // calls does not reach ShowValue through them.
    part.SetDataSource(DataSource());
    part.SetSession(GetSession());
    part.OnChanged = [this](TCustomDataPart*) { ShowValue(); };
    part.OnApplied = [this](TCustomDataPart*) {
      // While the form loads, the label is left alone; AfterLoad updates it once the part is
      // prepared.
      if (!IsLoading()) UpdateLabel();
    };
    part.OnEditRequest = [this](TCustomDataPart*) { BeginEdit(kEditStartRequest); };
    part.OnAfterApply = [this](TCustomDataPart*) { ForcedUpdate(); };
    part.SetAcceptCallback(TDPAcceptCallback{&ClassType(), &HostAccepts});
  }
  UpdateLabel();
}

// Collects the client sources of the owning form and re-queries them in one call through the group
// of the first one. Sources of other types are left out, and without an owner, a client source or
// a client group nothing happens.
void TEditableDataFieldCustom::ForcedUpdate() {
  if (!ForceUpdateAfterEdit) return;
  TCustomScenarioEntity* owner = GetDirectoryOwner();
  if (owner == nullptr) return;
  std::vector<TClDataSource*> list;
  for (TCustomDataSource* source : owner->GetDataSourceList(false))
    if (auto* client = dynamic_cast<TClDataSource*>(source)) list.push_back(client);
  if (list.empty()) return;
  auto* group = dynamic_cast<TDSClGroup*>(list.front()->Group());
  if (group == nullptr) return;
  group->RequeryList(list, true, false, false);
}

bool TEditableDataFieldCustom::CanEdit() {
  return dataPart_ && dataPart_->CanEditNow();
}

void TEditableDataFieldCustom::BeginEdit(uint8_t kind) {
  if (!CanEdit()) return;
  // Stored before StartEdit so that an override can ask EditStartKind how the edit began.
  editStartKind_ = kind;
  // The modification is begun before the editor starts, and on the part's own source. One already
  // running is joined, not begun again, as when a second field of the same record is entered.
  if (dataPart_->BufferedEdit()) {
    if (auto* client = dynamic_cast<TClDataSource*>(dataPart_->DataSource())) {
      if (!client->IsModifying()) client->BeginModify(kDSModifyEdit, nullptr, false);
    }
  }
  StartEdit();
}

void TEditableDataFieldCustom::GoToNextField() {
  TCustomScenarioEntity* owner = GetDirectoryOwner();
  if (owner == nullptr) return;
  const std::vector<TCustomScenarioEntity*> entities = owner->GetEditableEntities();
  // The search starts behind this field and does not wrap round. With the list A, this, B, C,
  // where B is no edit stop, C is tried next. A field missing from the list goes straight to the
  // apply step below.
  auto at = std::find(entities.begin(), entities.end(), this);
  if (at != entities.end()) {
    for (auto it = at + 1; it != entities.end(); ++it) {
      TCustomScenarioEntity* entity = *it;
      if (!entity->EditStop) continue;
      auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
      if (field == nullptr) {
        // A stop that is no data field ends the search here, even when it has no control to focus.
        if (TControlInterface* control = entity->ControlInterface()) control->SetFocus();
        return;
      }
      if (field->CanEdit()) {
        field->BeginEdit(kEditStartNavigation);
        return;
      }
    }
  }
  if (!dataPart_ || !dataPart_->BufferedEdit()) return;
  for (TCustomDataSource* source : owner->GetDataSourceList(false)) {
    auto* client = dynamic_cast<TClDataSource*>(source);
    if (client == nullptr || !client->IsModifying() || client->AutoApplyMode == aamOff) continue;
    client->EndModify(true, false);
  }
}

TDecorLabel* TEditableDataFieldCustom::CreateLabel(int32_t placement) {
  if (IsLoading() || Link().HasMasterID()) return nullptr;
  TDecorLabel* label = CreateLinkedLabel(*this, GetDisplayName(), placement);
  if (placement == kLabelBelow && label->Panel() != nullptr) {
    TZnImagePanel& panel = *label->Panel();
    panel.SetTransparent(true);
    TZnTextContainer& text = panel.Text();
    // The style and the modify flags are combined with the existing bits, so other settings of the
    // text survive.
    text.SetTextStyle(text.TextStyle() | tsShadow);
    panel.Font().SetColor(kBelowLabelColor);
    text.SetModifyFlags(text.ModifyFlags() | kBelowLabelTextFlags);
  }
  return label;
}

TDecorLabel* TEditableDataFieldCustom::LinkedLabel() {
  for (int32_t i = 0; i < Link().GetSlaveCount(); ++i)
    if (auto* label = dynamic_cast<TDecorLabel*>(Link().GetSlave(i))) return label;
  return nullptr;
}

void TEditableDataFieldCustom::UpdateLabel() {
  if (TDecorLabel* label = LinkedLabel()) label->SetLinkedText(GetDisplayName());
}

// --- Class operations ----------------------------------------------------------------------

bool TEditableDataFieldCustom::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec&) {
  return false;
}

bool TEditableDataFieldCustom::ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity*) {
  return false;
}

std::string TEditableDataFieldCustom::ClassKindCaption(const TClassInfo& cls) {
  // Receives the class that was asked about, so a kind that inherits this operation is captioned
  // with its own name, not the base's.
  return std::string(cls.Name);
}

std::string TEditableDataFieldCustom::ClassKindImage(const TClassInfo&) {
  return std::string();
}

int32_t TEditableDataFieldCustom::ClassFieldKindCode(const TClassInfo&) {
  return 2;
}

bool TEditableDataFieldCustom::AcceptsValueKind(const TDPTypeFilterRec& rec) const {
  // The class is passed twice on purpose: once to find the descriptor, which may belong to an
  // ancestor, and once so that the operation knows the actual class.
  return DataFieldClassOps(ClassType()).AcceptsValueKind(ClassType(), rec);
}

bool TEditableDataFieldCustom::CanPlaceIn(TCustomScenarioEntity* owner) const {
  return DataFieldClassOps(ClassType()).CanPlaceIn(ClassType(), owner);
}

std::string TEditableDataFieldCustom::GetKindImage() const {
  return DataFieldClassOps(ClassType()).GetKindImage(ClassType());
}

int32_t TEditableDataFieldCustom::GetFieldKindCode() const {
  return DataFieldClassOps(ClassType()).GetFieldKindCode(ClassType());
}

std::string TEditableDataFieldCustom::GetKindCaption() {
  return DataFieldClassOps(ClassType()).GetKindCaption(ClassType());
}

// --- Overrides -------------------------------------------------------------------------------

void TEditableDataFieldCustom::GetPropPanelClasses(TPropPanelClasses& list) {
  TPropPanelClasses own{&TDataFieldPropPanel::StaticClass(), &TSEDataPartPropPanel::StaticClass()};
  AddDesignerPage(own, kDataSourcePropPage);
  TPropPanelClasses inherited;
  // The inherited pages go into a list of their own because the field's pages must stand before
  // them. Pages already in the caller's list stay in front of both.
  TDPListEntity::GetPropPanelClasses(inherited);
  list.insert(list.end(), own.begin(), own.end());
  list.insert(list.end(), inherited.begin(), inherited.end());
  list.push_back(&TDataFieldNotifyPropPanel::StaticClass());
  AddDesignerPage(list, kScriptActionPropPage);
}

void TEditableDataFieldCustom::AfterCreateControl() {
  TDPListEntity::AfterCreateControl();
  if (dataPart_) dataPart_->Activate();
}

void TEditableDataFieldCustom::AfterLoad() {
  TDPListEntity::AfterLoad();
  if (dataPart_) {
    // Ends the loading state set in LoadFromMaker. The label comes last, so it shows the binding
    // text as it is after Prepare.
    dataPart_->SetLoading(false);
    dataPart_->Prepare();
  }
  UpdateLabel();
}

void TEditableDataFieldCustom::DataSourceChanged(TCustomDataSource* old) {
  TDPListEntity::DataSourceChanged(old);
  if (dataPart_) dataPart_->SetDataSource(DataSource());
}

bool TEditableDataFieldCustom::IsEditable() const {
  // Looks only at the part's edit mode, whereas CanEdit asks whether editing is possible at this
  // moment; a field can be editable here and still refuse BeginEdit.
  return dataPart_ && dataPart_->EditMode() != dpemAlwaysOff;
}

void TEditableDataFieldCustom::UpdateControl() {
  TDPListEntity::UpdateControl();
  if (dataPart_) dataPart_->Refresh();
}

void TEditableDataFieldCustom::UpdateRunState() {
  // The part hears of the access change first, so the inherited update already runs with its new
  // state.
  if (dataPart_) dataPart_->AccessChanged();
  TDPListEntity::UpdateRunState();
}

std::string TEditableDataFieldCustom::GetDisplayName() {
  if (!dataPart_) return "Поле ввода/вывода"_cp;
  return dataPart_->GetBindingText();
}

std::string TEditableDataFieldCustom::GetDesignHint() {
  std::string hint = TDPListEntity::GetDesignHint();
  if (dataPart_) hint += "\r" + Format("Получатель: %s"_cp, {dataPart_->GetCaption()});
  return hint;
}

void TEditableDataFieldCustom::LoadFromMaker(TObjMaker& tree) {
  TDPListEntity::LoadFromMaker(tree);
  // Without a class entry the field keeps whatever part it has. Otherwise the part is attached
  // first, then marked as loading, and only then given its stored content.
  if (PCell className = TComponentSaver::FindValue(tree, kPartClassEntry)) {
    // An unregistered class raises here and the field stays without a part.
    SetDataPart(CreateDataPartOfClass(CellToStr(className)));
    dataPart_->SetLoading(true);
    if (PCell stored = TComponentSaver::FindValue(tree, kPartEntry)) LoadDataPart(*dataPart_, stored);
  }
  notifier_->LoadFromCell(TComponentSaver::FindValue(tree, kFieldNotifierEntry));
}

void TEditableDataFieldCustom::SaveToMaker(TObjMaker& tree) {
  TDPListEntity::SaveToMaker(tree);
  if (dataPart_) SaveHostedDataPart(tree, *dataPart_);
  if (!notifier_->IsEmpty()) TComponentSaver::StoreValue(tree, kFieldNotifierEntry, notifier_->SaveToCell());
}

void TEditableDataFieldCustom::Notification(TComponent* component, TComponentOperation operation) {
  TDPListEntity::Notification(component, operation);
}

// --- Field classes ---------------------------------------------------------------------------

const TDataFieldClassOps& DataFieldClassOps(const TClassInfo& cls) {
  using F = TEditableDataFieldCustom;
  static const TDataFieldClassOps base{&F::ClassAcceptsValueKind, &F::ClassCanPlaceIn, &F::ClassKindCaption,
                                       &F::ClassKindImage, &F::ClassFieldKindCode};
  const auto& map = FieldOpsMap();
  // The nearest described class wins. If C derives from B and only B is described, asking for C
  // misses once and returns B's operations. Callers use the pointers unchecked, which holds
  // because DescribeDataFieldClass leaves none of them nil.
  for (const TClassInfo* c = &cls; c != nullptr; c = c->Parent) {
    auto found = map.find(c);
    if (found != map.end()) return found->second;
  }
  return base;
}

void DescribeDataFieldClass(const TClassInfo& cls, const TDataFieldClassOps& ops) {
  using F = TEditableDataFieldCustom;
  TDataFieldClassOps filled = ops;
  // A missing operation gets the default of the common base, not that of a described ancestor in
  // between. Describing a class again replaces its whole entry.
  if (filled.AcceptsValueKind == nullptr) filled.AcceptsValueKind = &F::ClassAcceptsValueKind;
  if (filled.CanPlaceIn == nullptr) filled.CanPlaceIn = &F::ClassCanPlaceIn;
  if (filled.GetKindCaption == nullptr) filled.GetKindCaption = &F::ClassKindCaption;
  if (filled.GetKindImage == nullptr) filled.GetKindImage = &F::ClassKindImage;
  if (filled.GetFieldKindCode == nullptr) filled.GetFieldKindCode = &F::ClassFieldKindCode;
  FieldOpsMap()[&cls] = filled;
}

TClassList* DataFieldClassList() {
  return gFieldRegistry;
}

std::vector<const TClassInfo*> GetFieldClassesFor(const TDPTypeFilterRec& rec, TCustomScenarioEntity* owner) {
  std::vector<const TClassInfo*> found;
  if (gFieldRegistry == nullptr) return found;
  for (int32_t i = 0; i < gFieldRegistry->GetCount(); ++i) {
    const TClassInfo& cls = gFieldRegistry->GetItem(i);
    const TDataFieldClassOps& ops = DataFieldClassOps(cls);
    // The acceptance test comes first, so CanPlaceIn is asked only of kinds that can show the
    // value.
    if (ops.AcceptsValueKind(cls, rec) && ops.CanPlaceIn(cls, owner)) found.push_back(&cls);
  }
  return found;
}

// --- Start-up --------------------------------------------------------------------------------

void RegisterDataFields() {
  // Only the first start builds anything. After two starts the count is 2; the first
  // UnregisterDataFields lowers it to 1 and returns, the second reaches 0 and frees.
  if (gFieldStarts++ > 0) return;
  gFieldRegistry = new TClassList(&TEditableDataFieldCustom::StaticClass());
  using F = TEditableDataFieldCustom;
  RegisterPublishedProps(F::StaticClass(),
                         {OrdinalProp<F>(
                             "ForceUpdateAfterEdit", TPropKind::Boolean, 0,
                             [](const F& o) { return o.ForceUpdateAfterEdit ? 1 : 0; },
                             [](F& o, int32_t v) { o.ForceUpdateAfterEdit = v != 0; })});
}

void UnregisterDataFields() {
  // A call without a matching start changes nothing, so the count cannot go below zero.
  if (gFieldStarts == 0 || --gFieldStarts > 0) return;
  UnregisterPublishedProps(TEditableDataFieldCustom::StaticClass());
  // Only the list goes; the class descriptors stay in their map. That matters because
  // DataFieldClassOf records a kind just once per run, while kinds must be registered again in the
  // list made by a later start.
  delete gFieldRegistry;
  gFieldRegistry = nullptr;
}

}  // namespace zn
