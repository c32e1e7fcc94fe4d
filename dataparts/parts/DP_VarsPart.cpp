/*
 * Binds a field to one variable of a data source instead of an attribute of the current object.
 * TDPVar reads lazily: the source's signals lower the loaded flag and fire the change event, and
 * the next UpdateValue copies the held value into the part's own node. ApplyValue goes the other
 * way and then requeries a client source. The property page swaps the variable for another from
 * the source's list. PlaceVar runs a dialog that narrows source, variable and field kind in that
 * order, then builds the field around a new part.
 */
#include "dataparts/parts/DP_VarsPart.h"

#include <utility>

#include "dataparts/DP_Common.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/widgets/ZnComboBox.h"
#include "dataparts/fields/RecalcOptionDialog.h"
#include "dataparts/parts/PartsCommon.h"
#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "session/client/ClientSession.h"
#include "session/client/ScenarioEntity.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/Variables.h"
#include "shell/DP_ScenarioCommon.h"
#include "shell/DataField.h"

namespace zn {

namespace {

int32_t gStarts = 0;
TVarPlaceDialog::TSourceChoiceFactory gSourceChoiceFactory;
TVarPlaceDialog::TRunner gRunner;

// Used wherever a part must own its address, since the addresses in lists and dialogs are
// borrowed; nil stays nil.
std::unique_ptr<TOMVarAddr> CopyAddr(const TOMVarAddr* addr) {
  if (addr == nullptr) return nullptr;
  auto copy = std::make_unique<TOMVarAddr>();
  copy->Assign(*addr);
  return copy;
}

TOMGlobal* GlobalOfSource(TCustomDataSource* source) {
  if (source != nullptr)
    if (TOMGlobal* global = source->AccessObject()) return global;
  return OMGlobal();
}

// The variable's entity; nil for an address that names none.
std::shared_ptr<TOMCustomVar> VarOf(TOMGlobal* global, const TOMVarAddr* addr) {
  if (global == nullptr || !TOMAddr::IsValid(addr)) return nullptr;
  try {
    // A lookup that fails with EZnException counts as no variable, so callers need just a nil
    // test; other exceptions pass through.
    return global->GetVar(*addr);
  } catch (const EZnException&) {
    return nullptr;
  }
}

// Nil passes through every step, so the result of a failed variable lookup can be handed in
// directly.
TType* ValueTypeOf(const TOMCustomVar* var) {
  if (var == nullptr) return nullptr;
  std::shared_ptr<TOMType> type = var->GetValueType();
  return type != nullptr ? type->Decl() : nullptr;
}

// Every variable address of the source's own list, in slot order.
std::vector<const TOMVarAddr*> VarsOfSource(TCustomDataSource& source) {
  // The pointers are borrowed from the source's list. Slots without an address are skipped, so a
  // position here is no slot number: with slots 0 and 2 filled, slot 2 comes out at position 1.
  std::vector<const TOMVarAddr*> list;
  TSCVarList& vars = source.Vars();
  for (int32_t slot = 0; slot < vars.Count(); ++slot)
    if (const TOMVarAddr* addr = vars.GetAddr(slot)) list.push_back(addr);
  return list;
}

}  // namespace

// --- TDPVar ---------------------------------------------------------------------------------

TDPVar::TDPVar(TComponent* owner) : TDPCustomText(owner) {
  // Applying writes a variable, not the current object: no modification is opened.
  SetBufferedEdit(false);
  // One holder keeps the connections to the source, its variables and the session, which is why
  // the code below drops them handler by handler and not all at once.
  links_ = new TSignalConnections(this);
}

TDPVar::~TDPVar() {
  // No signal may reach the part once its destruction has begun.
  links_->DisconnectAll();
}

std::unique_ptr<TDPVar> TDPVar::CreateForVar(std::unique_ptr<TOMVarAddr> addr) {
  auto part = std::make_unique<TDPVar>();
  part->SetVarAddr(std::move(addr));
  return part;
}

void TDPVar::Notification(TComponent* component, TComponentOperation operation) {
  // The test is against heard_, the source whose signals were connected, because that pointer must
  // not be used after the source is gone.
  if (operation == opRemove && component == heard_) {
    // The source's signals go with it.
    links_->DisconnectHandler(SignalMethod<&TDPVar::VarChanged>(this));
    links_->DisconnectHandler(SignalMethod<&TDPVar::FirstSelection>(this));
    heard_ = nullptr;
  }
  TDPCustomText::Notification(component, operation);
}

TOMGlobal* TDPVar::Global() const {
  return GlobalOfSource(DataSource());
}

std::shared_ptr<TOMCustomVar> TDPVar::Variable() const {
  return VarOf(Global(), varAddr_.get());
}

// Without a variable, or with one that has no value type, the part is left without a value class.
void TDPVar::ResolveValueClass() {
  TType* type = ValueTypeOf(Variable().get());
  SetValueClass(type != nullptr ? type->AtomClass() : nullptr);
}

// The new address is stored first because ResolveValueClass looks the variable up through it.
// Lowering loaded_ makes the next UpdateValue read the new variable.
void TDPVar::SetVarAddr(std::unique_ptr<TOMVarAddr> addr) {
  varAddr_ = std::move(addr);
  // A node made for the old variable's type does not fit the new one.
  ReplaceValue(nullptr);
  ResolveValueClass();
  loaded_ = false;
  DoApplied();
}

std::string TDPVar::ClassKindCaption(const TClassInfo&) {
  return "Переменная"_cp;
}

std::string TDPVar::ClassKindDescription(const TClassInfo&) {
  return "Ввод/вывод значения переменной источника данных"_cp;
}

const TClassInfo* TDPVar::ClassPropPanelClass(const TClassInfo&) {
  return &TDPVarPropPanel::StaticClass();
}

std::unique_ptr<TCustomVal> TDPVar::CreateValue() {
  std::shared_ptr<TOMCustomVar> var = Variable();
  if (var == nullptr) return nullptr;
  // The node is shaped by the variable itself, from its value type and its GetValPhys word, so
  // that held values can be assigned to it.
  return CreateValByPackedPhysics(ValueTypeOf(var.get()), var->GetValPhys());
}

bool TDPVar::GetCanEdit() {
  // Only the address is tested; the variable itself is not looked up.
  return TOMAddr::IsValid(varAddr_.get());
}

std::string TDPVar::GetBindingText() {
  if (!TOMAddr::IsValid(varAddr_.get())) return std::string();
  return GetEntityCaption(varAddr_.get(), Global());
}

std::string TDPVar::GetTemplate() {
  TType* type = ValueTypeOf(Variable().get());
  return type != nullptr ? type->IOMask : std::string();
}

void TDPVar::UpdateValue() {
  // Once loaded, further updates leave the node alone, so a text being edited is not overwritten
  // until a signal lowers the flag.
  if (loaded_) return;
  TCustomVal* value = PeekValue();
  if (value == nullptr) return;
  TCustomDataSource* source = DataSource();
  if (source == nullptr || !TOMAddr::IsValid(varAddr_.get())) {
    // The flag stays down here, so the variable is read as soon as a source and a valid address
    // are there.
    value->Clear();
    return;
  }
  // A variable that holds nothing clears the node, and that counts as loaded too.
  if (TCustomVal* held = source->GetVarValue(*varAddr_).GetVal())
    value->Assign(*held, true);
  else
    value->Clear();
  loaded_ = true;
}

void TDPVar::ApplyValue() {
  TDPCustomText::ApplyValue();
  TCustomDataSource* source = DataSource();
  TCustomVal* value = PeekValue();
  if (source == nullptr || value == nullptr || !TOMAddr::IsValid(varAddr_.get())) return;
  // The write starts from the variable's current value and replaces just its node. The node is
  // cloned, so later editing in the part cannot reach the stored value before the next apply.
  TOMValue copy;
  copy.Assign(source->GetVarValue(*varAddr_));
  copy.SetVal(TCustomVal::Clone(value, true));
  source->SetVarValue(*varAddr_, copy);
  // The requery follows SetVarValue so that it runs with the new value; sources of other kinds are
  // not requeried.
  if (auto* client = dynamic_cast<TClDataSource*>(source)) client->AsyncRequery(false);
}

void TDPVar::DataSourceChanged(TCustomDataSource* old) {
  TDPCustomText::DataSourceChanged(old);
  // The old source's handlers go before the new ones are connected, or the part would keep hearing
  // a source it no longer shows. The ModeChanged connection belongs to the session and is left in
  // place.
  links_->DisconnectHandler(SignalMethod<&TDPVar::VarChanged>(this));
  links_->DisconnectHandler(SignalMethod<&TDPVar::FirstSelection>(this));
  if (heard_ != nullptr) RemoveFreeNotification(heard_);
  heard_ = DataSource();
  if (heard_ != nullptr) {
    // Asks for the opRemove notice that Notification uses to forget a source destroyed before the
    // part.
    FreeNotification(heard_);
    links_->Connect(heard_->Vars().OnChange(), SignalMethod<&TDPVar::VarChanged>(this));
    if (auto* client = dynamic_cast<TClDataSource*>(heard_))
      links_->Connect(client->OnSelectionChanged, SignalMethod<&TDPVar::FirstSelection>(this));
  }
  loaded_ = false;
}

void TDPVar::VarChanged(TObject*, intptr_t param) {
  const auto* changed = reinterpret_cast<const TOMVarAddr*>(param);
  // The signal's parameter is the address of the changed variable. The source reports its whole
  // list through one signal, so a change of a different variable is ignored here.
  if (changed == nullptr || varAddr_ == nullptr || !changed->IsEqual(*varAddr_)) return;
  loaded_ = false;
  DoChanged();
}

void TDPVar::FirstSelection(TObject*, intptr_t) {
  // Works once per source: it disconnects itself, so later selection changes do not reread the
  // variable. DataSourceChanged connects it again for the next source.
  if (auto* client = dynamic_cast<TClDataSource*>(heard_))
    links_->Disconnect(client->OnSelectionChanged);
  // The variables the server set up with the source are on the client by now.
  loaded_ = false;
  DoChanged();
}

void TDPVar::Activate() {
  TDPCustomText::Activate();
  if (TClientSession* session = Session()) {
    // Disconnecting first keeps a single connection however often the part is activated.
    links_->DisconnectHandler(SignalMethod<&TDPVar::ModeChanged>(this));
    links_->Connect(session->EditModeSignal(), SignalMethod<&TDPVar::ModeChanged>(this));
  }
}

void TDPVar::ModeChanged(TObject*, intptr_t) {
  // Leaving run mode is ignored. The loaded flag is not touched, so this fires the change event
  // without rereading the variable.
  if (Session() != nullptr && Session()->RunMode()) DoChanged();
}

// --- TDPVarPropPanel -------------------------------------------------------------------------

TDPVarPropPanel::TDPVarPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  TBuilderTarget target(*OwnLayout());
  combo_ = AddComboBox("Переменная"_cp, ckLeft, nullptr);
}

TDPVarPropPanel::~TDPVarPropPanel() {
  MarkDestroying();
}

TDPVar* TDPVarPropPanel::Part() const {
  return dynamic_cast<TDPVar*>(DataPart());
}

void TDPVarPropPanel::LoadControls() {
  TDataPartPropPanel::LoadControls();
  // Cleared before the tests below, so that a page without a part or source shows an empty list
  // and no leftovers.
  combo_->Clear();
  TDPVar* part = Part();
  if (part == nullptr || part->DataSource() == nullptr) return;
  TOMGlobal* global = GlobalOfSource(part->DataSource());
  TZnTreeItem* current = nullptr;
  for (const TOMVarAddr* addr : VarsOfSource(*part->DataSource())) {
    // The item starts without texts; ShowEntity fills it and attaches the address, which
    // ApplyChanges later reads back from the selected item.
    TZnTreeItem* item = combo_->AddItem("", "", 0);
    ShowEntity(*item, const_cast<TOMVarAddr*>(addr), seIcon | seCaption | seAttach, global);
    if (part->VarAddr() != nullptr && addr->IsEqual(*part->VarAddr())) current = item;
  }
  // When the part's variable is not in the source's list this selects nothing, and ApplyChanges
  // then keeps the part's address.
  combo_->SetSelected(current);
}

void TDPVarPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  TDPVar* part = Part();
  if (part == nullptr || combo_->Selected() == nullptr) return;
  const auto* addr = dynamic_cast<const TOMVarAddr*>(GetControlEntityAddr(combo_->Selected()));
  // The attached address is borrowed from the source's list, so the part gets a copy of its own.
  if (addr != nullptr) part->SetVarAddr(CopyAddr(addr));
}

// --- TVarPlaceDialog -------------------------------------------------------------------------

void TVarPlaceDialog::SetSourceChoiceFactory(TSourceChoiceFactory factory) {
  gSourceChoiceFactory = std::move(factory);
}

void TVarPlaceDialog::SetRunner(TRunner runner) {
  gRunner = std::move(runner);
}

bool TVarPlaceDialog::Run(TVarPlaceDialog& dialog) {
  // An installed runner replaces the modal run and decides the result; PlaceVar therefore checks
  // the choice again afterwards.
  return gRunner ? gRunner(dialog) : dialog.Execute();
}

TVarPlaceDialog::TVarPlaceDialog(TComponent* owner) : TZnPropDialog(owner) {
  SetName("TVarPlaceDialog");
  StorePlacement = true;
  GetCaption()->SetText("Размещение переменной"_cp);
  GetIcon()->SetImageName("globalvar::::place");
  SetButtons(dbOk | dbCancel);
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  if (gSourceChoiceFactory) sourceChoice_ = gSourceChoiceFactory(PropArea());
  // With a source chooser the user can switch sources. The plain combo box is disabled and has no
  // handler, so it just displays the source given to Setup.
  if (sourceChoice_) {
    sourceChoice_->OnChange = [this] { SourceChosen(sourceChoice_->Chosen()); };
  } else {
    plainSources_ = AddComboBox("1) Источник данных"_cp, ckTop, nullptr);
    plainSources_->SetEnabled(false);
  }
  varTree_ = AddTree(true, "2) Переменная"_cp, ckTop);
  kindTree_ = AddTree(true, "3) Тип поля"_cp, ckTop);
  for (TZnTree* tree : {varTree_, kindTree_}) tree->DblClickAction = &OkAction();
  // Changes run downwards: a new variable refills the kinds, and a new kind updates the OK button.
  varTree_->OnSelectionChange = [this](TZnCustomTree&) { FillKinds(); };
  kindTree_->OnSelectionChange = [this](TZnCustomTree&) { UpdateOk(); };
  UpdateOk();
}

TVarPlaceDialog::~TVarPlaceDialog() {
  MarkDestroying();
  // These callbacks capture the dialog and use members such as kinds_, so they are cut before
  // teardown can fire them.
  if (sourceChoice_) sourceChoice_->OnChange = nullptr;
  varTree_->OnSelectionChange = nullptr;
  kindTree_->OnSelectionChange = nullptr;
}

TOMGlobal* TVarPlaceDialog::Global() const {
  return GlobalOfSource(chosen_);
}

void TVarPlaceDialog::Setup(const std::vector<TCustomDataSource*>& sources, TCustomDataSource* preselected,
                            TCustomScenarioEntity* target) {
  sources_ = sources;
  target_ = target;
  if (sourceChoice_) {
    sourceChoice_->Show(sources_, preselected);
  } else {
    plainSources_->Clear();
    // The source pointer is stored as the item's data, by which SelectByData finds the preselected
    // source.
    for (TCustomDataSource* source : sources_)
      plainSources_->AddItem(GetEntityCaption(source, source->AccessObject()), "", reinterpret_cast<intptr_t>(source));
    plainSources_->SelectByData(reinterpret_cast<intptr_t>(preselected));
  }
  // Called explicitly because the plain combo box has no handler that would fill the variable
  // tree.
  SourceChosen(preselected);
}

void TVarPlaceDialog::SourceChosen(TCustomDataSource* source) {
  chosen_ = source;
  varTree_->BeginUpdate();
  varTree_->Items().Clear();
  if (source != nullptr) {
    TOMGlobal* global = Global();
    for (const TOMVarAddr* addr : VarsOfSource(*source)) {
      auto* item = CreateTreeItem<TZnTreeItem>(varTree_);
      ShowEntity(*item, const_cast<TOMVarAddr*>(addr), seIcon | seCaption | seAttach, global);
    }
  }
  varTree_->EndUpdate();
  // Runs for a nil source as well, so the kinds of a previously chosen variable do not linger.
  FillKinds();
}

const TOMVarAddr* TVarPlaceDialog::ChosenVar() const {
  TZnCustomTreeItem* item = varTree_->GetSelected();
  return item != nullptr ? dynamic_cast<const TOMVarAddr*>(GetControlEntityAddr(item)) : nullptr;
}

const TClassInfo* TVarPlaceDialog::ChosenFieldClass() const {
  TZnCustomTreeItem* item = kindTree_->GetSelected();
  // Tree index and kinds_ index are the same number, because FillKinds adds to both in one loop.
  // No selection gives -1 and so nil.
  const int32_t index = item != nullptr ? item->GetIndex() : -1;
  return index >= 0 && index < static_cast<int32_t>(kinds_.size()) ? kinds_[static_cast<size_t>(index)] : nullptr;
}

void TVarPlaceDialog::FillKinds() {
  kindTree_->BeginUpdate();
  kindTree_->Items().Clear();
  // Must be cleared together with the tree, or the indexes used by ChosenFieldClass would point at
  // old classes.
  kinds_.clear();
  std::shared_ptr<TOMCustomVar> var = VarOf(Global(), ChosenVar());
  if (var != nullptr) {
    TType* type = ValueTypeOf(var.get());
    // The filter describes the variable's value, and with the target entity it decides which field
    // classes are listed. A variable without a type is passed with no value class and type number
    // 0.
    TDPTypeFilterRec rec;
    InitDPTypeFilterRec(rec);
    rec.SourceWord = var->GetValPhys();
    rec.ValueClass = type != nullptr ? type->AtomClass() : nullptr;
    rec.ObjectType = type != nullptr ? static_cast<uint32_t>(type->IDT) : 0;
    for (const TClassInfo* cls : GetFieldClassesFor(rec, target_)) {
      const TDataFieldClassOps& ops = DataFieldClassOps(*cls);
      TZnTreeItem::Create(kindTree_, ops.GetKindCaption(*cls), ops.GetKindImage(*cls));
      kinds_.push_back(cls);
    }
  }
  kindTree_->EndUpdate();
  // Preselecting the first kind means that picking a variable is enough to enable OK.
  if (kindTree_->Items().Count() > 0) kindTree_->SetSelected(kindTree_->Items().GetItem(0));
  // Needed for the empty list, where nothing is selected and the button must still be switched
  // off.
  UpdateOk();
}

void TVarPlaceDialog::UpdateOk() {
  // Testing the kind is enough, since kinds are listed just for a variable that was found.
  OkAction().SetEnabled(ChosenFieldClass() != nullptr);
}

void TVarPlaceDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  // Setup has already settled the source, so the user starts at the variable.
  SetActiveControl(varTree_, false);
}

// --- Plug-in and mapper --------------------------------------------------------------------

TVarsPlugin::TVarsPlugin() {
  action_ = TDesignAction::Create(this, "PlaceVarAction", "Разместить переменную"_cp, "Разместить переменную"_cp,
                                  "globalvar::::place", 0, [this](TObject*) { PlaceVar(); }, {4});
}

std::string TVarsPlugin::Caption() const {
  return "Переменные"_cp;
}

std::string TVarsPlugin::Description() const {
  return "Получатель, предназначенный для работы со сценарными переменными"_cp;
}

std::string TVarsPlugin::Category() const {
  return "Дизайн"_cp;
}

void TVarsPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientSession* session = SessionOf(*this)) session->RegisterAction(action_);
}

namespace {

// The dialog in the application's main panel at the selection's point, fitted in place.
void PlaceDialogAtSelection(TVarPlaceDialog& dialog, TClientSession& session, TCustomScenarioEntity& target) {
  TClientSessionHost* host = session.Host();
  TWinControl* panel = host != nullptr ? host->GetMainPanel() : nullptr;
  // Without a host or main panel the dialog is attached to the main form and the click point is
  // not used.
  if (panel == nullptr) {
    AttachToMainForm(dialog);
    return;
  }
  dialog.SetParent(panel);
  TPoint point = session.Selection().ClickPoint;
  // The click point is relative to the target's control and is moved to the panel through screen
  // coordinates. With the control at screen (300, 200) and the panel at (100, 50), a click at (10,
  // 20) is (310, 220) on screen and (210, 170) in the panel. A target without a control keeps the
  // point unchanged.
  if (auto* control = dynamic_cast<TControl*>(target.GetControl())) point = panel->ScreenToClient(control->ClientToScreen(point));
  dialog.SetBounds(point.X, point.Y, dialog.Width(), dialog.Height());
  dialog.SetPosition(poFitted);
}

}  // namespace

// Returns nil when there is no session, no selection or no confirmed choice, and raises when the
// target sees no source or the class makes no editable field. The dialog lives to the end of the
// method because the chosen address is borrowed from it and copied while building the field.
TEditableDataFieldCustom* TVarsPlugin::PlaceVar() {
  TClientSession* session = SessionOf(*this);
  if (session == nullptr) return nullptr;
  TCustomScenarioEntity* target = session->Selection().Primary();
  if (target == nullptr) return nullptr;
  const std::vector<TCustomDataSource*> sources = PlacingSourcesOf(*target);
  if (sources.empty()) RaiseError("Нет источника данных"_cp);
  // The target's own source comes first; the first reachable one is the fallback.
  TCustomDataSource* preselected = target->DataSource() != nullptr ? target->DataSource() : sources.front();
  TVarPlaceDialog dialog;
  PlaceDialogAtSelection(dialog, *session, *target);
  dialog.Setup(sources, preselected, target);
  if (!TVarPlaceDialog::Run(dialog)) return nullptr;
  const TClassInfo* fieldClass = dialog.ChosenFieldClass();
  const TOMVarAddr* var = dialog.ChosenVar();
  if (fieldClass == nullptr || var == nullptr) return nullptr;
  TEntityPlacer placer(target, session->Selection().ClickPoint);
  // The smart pointer frees the object if it proves to be of the wrong class. It lets go just
  // before the try block, whose catch then takes over the cleanup.
  std::unique_ptr<TObject> made = fieldClass->CreateInstance();
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(made.get());
  if (field == nullptr) RaiseError("Неверный класс сущности"_cp);
  made.release();
  try {
    target->InsertComponent(field);
    field->SetOwnerEntity(target);
    field->SetDataPart(TDPVar::CreateForVar(CopyAddr(var)));
    if (auto* scenario = dynamic_cast<TScenarioEntity*>(field)) scenario->SetSession(session);
    field->SetDataSource(dialog.ChosenSource());
    field->Realize();
    placer.Place(*field);
    field->ShowControl();
  } catch (...) {
    FreeUnplacedField(*field);
    throw;
  }
  // Outside the try block, so an error while focusing does not remove the placed field.
  if (auto* scenario = dynamic_cast<TScenarioEntity*>(field)) scenario->FocusControl();
  return field;
}

void TVarsActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TClientSession* session = Session();
  if (session == nullptr) return;
  TCustomScenarioEntity* selected = session->Selection().Primary();
  // Keeps the action from being offered where PlaceVar would raise for want of a data source.
  if (selected == nullptr || selected->GetLayoutKind() == 0 || PlacingSourcesOf(*selected).empty()) return;
  AllowAction(session->Actions().FindByName("PlaceVarAction"));
}

// --- Start-up ----------------------------------------------------------------------------------

void RegisterVarsPart() {
  if (gStarts++ > 0) return;
  using P = TDPVar;
  RegisterPublishedProps(
      P::StaticClass(),
      {
          ObjectProp<P>(
              "VarAddr", TOMVarAddr::StaticClass(),
              [](const P& o) -> TObject* { return const_cast<TOMVarAddr*>(o.VarAddr()); },
              [](P& o, std::unique_ptr<TObject> v) {
                // Loading uses the ordinary setter, so the value class is resolved and the loaded
                // flag lowered as for any new address.
                o.SetVarAddr(TakeAs<TOMVarAddr>(std::move(v)));
              }),
      });
  TClassList* parts = DataPartClassList();
  if (parts == nullptr) throw EInvalidOperation("DataPartClassList");
  RegisterOnce(*parts, DataPartClassOf<TDPVar>());
  RegisterOnce(GetPluginClasses(), TVarsPlugin::StaticClass());
  RegisterOnce(GetActionMapperClasses(), TVarsActionMapper::StaticClass());
}

void UnregisterVarsPart() {
  // An unmatched call finds 0 and returns; otherwise just the call that brings the count to 0
  // removes the published property.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TDPVar::StaticClass());
}

}  // namespace zn
