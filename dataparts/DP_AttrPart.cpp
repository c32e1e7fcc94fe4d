/*
 * Connects a text data part to one attribute of an object in a client data source: it shows the
 * value, writes it back, and runs the choice of a referenced object. The attribute address,
 * outgoing function and parameters live in context_, which the data source reads as a column, so a
 * change to them marks the column stale until the next selection. A write goes from ApplyValue
 * straight to the source, or, when a reference is edited, to StartSelection, whose setting answers
 * later through SettingSelected and SelectionFinished. An address change goes through Rebind,
 * which resolves the value class, the choice attribute and the signal links to the source. The end
 * of the file holds the design-time plug-in and the start-up and shutdown of the data parts, where
 * the attribute part is counted and registered first.
 */
#include "dataparts/DP_AttrPart.h"

#include "dataparts/fields/DP_DataFields.h"
#include "dataparts/fields/DP_Buttons.h"
#include "dataparts/fields/DP_Recalc.h"
#include "dataparts/fields/DP_ScriptButton.h"
#include "dataparts/fields/DP_ButtonsPlugin.h"
#include "dataparts/fields/DP_UserHelpButton.h"
#include "dataparts/forms/DP_DesignForm.h"
#include "dataparts/design/DP_GridImagePropAdapter.h"
#include "dataparts/design/DP_GanttPages.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/grid/DP_GridPlugin.h"
#include "dataparts/grid/GridPages.h"
#include "dataparts/image/DP_Image.h"

#include "dataparts/DP_AttrPropPanel.h"
#include "dataparts/gantt/GanttTree.h"
#include "dataparts/tree/DP_Tree.h"
#include "dataparts/parts/DP_CalcPart.h"
#include "dataparts/parts/DP_ListValuePart.h"
#include "dataparts/parts/DP_Search.h"
#include "dataparts/parts/DP_VarsPart.h"

#include <cmath>
#include <utility>

#include "controls/core/ZnControls.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/TimeEngine.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/client/ClientSession.h"
#include "session/client/ClientSetting.h"
#include "session/client/DesignContext.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/DataValueFormula.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_DSFilter.h"
#include "session/datasource/SC_SettingStruct.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnForms.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/widgets/ZnCalendar.h"
#include "dataparts/SettingDialogs.h"
#include "session/core/SC_Core.h"
#include "shell/DataField.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

namespace {

// These keys name the values that SaveToMaker stores and LoadFromMaker looks up, so changing a
// string cuts off data already stored under it.
constexpr std::string_view kSelectOptionsKey = "SelectOptions";
constexpr std::string_view kSelectDirectOptionsKey = "SelectDirectOptions";
constexpr std::string_view kNearParamKey = "OutFuncNearParam";
constexpr std::string_view kFarParamKey = "OutFuncFarParam";
// LoadFromMaker reads this key and turns it into an edit method; SaveToMaker does not write it.
constexpr std::string_view kCanSelectRefKey = "CanSelectRef";
// The standard attribute that holds an object's type, and the standard types the part
// looks at.
constexpr int32_t kTypeAttrIda = 1;
constexpr int32_t kStringTypeIdt = 10;
constexpr int32_t kDateTypeIdt = 11;
constexpr int32_t kTimeTypeIdt = 12;
constexpr int32_t kEventTypeIdt = 13;
// The message that carries a released setting to the loop, which frees it.
constexpr uint32_t kReleaseSettingMessage = WM_USER + 0x3A1;

constinit TUnitLog gLog("DP_AttrPart");
// Counts RegisterAttrPart calls not yet matched by UnregisterAttrPart; the first call in and the
// last one out do the work.
int32_t gStarts = 0;
TDPAttr::TDateChooser gDateChooser;
TDPAttr::TSettingDialogRunner gSettingDialogRunner;

// Deep copy through default construction and Assign, so T needs both. Null stays null, which lets
// callers pass optional addresses without a test of their own.
template <typename T>
std::unique_ptr<T> CopyOf(const T* value) {
  if (value == nullptr) return nullptr;
  auto copy = std::make_unique<T>();
  copy->Assign(*value);
  return copy;
}

// Two null addresses count as equal and a null never equals a real one; otherwise IsEqual decides.
bool SameAddr(const TOMAttrAddr* a, const TOMAttrAddr* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->IsEqual(*b);
}

// The name of the part's actions in list order.
constexpr std::string_view kActionNames[] = {"Select", "Go", "Clear", "Calc", "CalcRef", "SelectDate"};

// Null when there is no model or no declaration, so callers can pass the result of Global()
// unchecked.
TType* TypeOf(TOMGlobal* global, int32_t idt) {
  if (global == nullptr || global->GetDeclaration() == nullptr) return nullptr;
  return global->GetDeclaration()->TypeOrNil(idt);
}

// The type is the standard type idt or a kind of it.
bool IsKindOfStd(TOMGlobal* global, const TType* type, int32_t idt) {
  // A null type, or a standard type the model does not have, gives false, not an error.
  TType* standard = TypeOf(global, idt);
  return type != nullptr && standard != nullptr && type->GetISA(standard);
}

// The calendar form on the application's main panel, on the date; the chosen date.
bool ChooseDateInCalendar(TDPAttr& part, TControl* anchor, double& date) {
  (void)anchor;
  // The form is modal, and date is written back after mrOk alone; on any other result the caller's
  // date keeps its old value.
  TZnCalendarForm form;
  TClientSession* session = part.Session();
  TClientSessionHost* host = session != nullptr ? session->Host() : nullptr;
  if (host != nullptr && host->GetMainPanel() != nullptr) form.SetParent(host->GetMainPanel());
  form.SetDate(date);
  if (form.ShowModal() != mrOk) return false;
  date = form.Date();
  return true;
}

// Runs from the application's loop and takes ownership of the pointer that ReleaseSetting gave up.
void ReleaseSettingParam(uintptr_t param) {
  delete reinterpret_cast<TClientSetting*>(param);
}

}  // namespace

// --- Construction ---------------------------------------------------------------------

TDPAttr::TDPAttr(TComponent* owner)
    : TDPCustomText(owner), context_(std::make_unique<TAttrSelectionContext>(nullptr, nullptr)) {
  struct TActionRow {
    std::string_view Caption;
    std::string_view Hint;
    std::string_view Image;
  };
  // Row i belongs to kActionNames[i], so the two tables must keep the same order and length. Row
  // 1, for instance, supplies the caption, hint and image of "Go".
  const TActionRow rows[] = {
      {"Выбор объекта из списка"_cp, "Выбор"_cp, "view"},
      {"Перейти на объект"_cp, "Перейти"_cp, "ref16"},
      {"Очистить значение атрибута"_cp, "Очистить"_cp, "eraser"},
      {"Пересчитать значение атрибута"_cp, "Пересчет"_cp, "calc"},
      {"Пересчитать значение редактируемой ссылки"_cp, "Пересчет ссылки"_cp, "calc"},
      {"Выбор даты"_cp, "Выбор даты"_cp, "date"},
  };
  // The names set here are the keys by which ActionNamed finds the actions later, so this loop has
  // to run before the first ActionNamed call below.
  for (size_t i = 0; i < std::size(rows); ++i) {
    auto* action = new TDPAction();
    action->SetName(kActionNames[i]);
    action->SetCaption(rows[i].Caption);
    action->SetHint(rows[i].Hint);
    action->SetImageName(rows[i].Image);
    Actions().Add(action);
  }
  TDPAction& select = ActionNamed("Select");
  select.Selected = true;
  select.Blocking = true;
  select.OnExecute = [this](TObject* sender) { SelectActionExecute(dynamic_cast<TZnAction*>(sender)); };
  ActionNamed("Go").OnExecute = [this](TObject* sender) { GoToObject(dynamic_cast<TZnAction*>(sender)); };
  ActionNamed("Clear").OnExecute = [this](TObject*) { ClearValue(); };
  // The address is read when the action runs, not when the handler is made, so a later SetAttrAddr
  // is followed.
  ActionNamed("Calc").OnExecute = [this](TObject*) { Recalc(AttrAddr()); };
  ActionNamed("CalcRef").OnExecute = [this](TObject*) { Recalc(EditRefAddr()); };
  ActionNamed("SelectDate").OnExecute = [this](TObject* sender) { SelectDate(dynamic_cast<TZnAction*>(sender)); };
  sourceLinks_ = new TSignalConnections(this);
}

// With no owner given, the returned pointer is what keeps the part alive.
std::unique_ptr<TDPAttr> TDPAttr::CreateForAttr(std::unique_ptr<TOMAttrAddr> addr) {
  auto part = std::make_unique<TDPAttr>();
  part->SetAttrAddr(std::move(addr));
  return part;
}

// Undoes the links to outside objects while the members still exist: the filter leaves its source,
// the running setting can no longer call back into this part, and the context leaves the data
// source.
TDPAttr::~TDPAttr() {
  DropFilter(filterSource_);
  if (setting_) {
    setting_->OnSelected().DisconnectObject(this);
    setting_.reset();
  }
  context_->SetSource(nullptr);
}

void TDPAttr::Notification(TComponent* component, TComponentOperation operation) {
  // The source is being destroyed, so the filter is just dropped here; DropFilter would call
  // RemoveDynamicFilter on it.
  if (operation == opRemove && component == filterSource_) {
    // The source's filter list goes with it.
    filterSource_ = nullptr;
    filter_.reset();
  }
  // The context must not stay registered with a source that is going away.
  if (operation == opRemove && component == DataSource()) context_->SetSource(nullptr);
  TDPCustomText::Notification(component, operation);
}

// A missing action raises EInvalidOperation with its name, so callers use the reference without a
// check. A misspelt name therefore shows up on first use.
TDPAction& TDPAttr::ActionNamed(std::string_view name) const {
  auto* action = dynamic_cast<TDPAction*>(Actions().FindByName(name));
  if (action == nullptr) throw EInvalidOperation(std::string(name));
  return *action;
}

// --- Properties ---------------------------------------------------------------------

const TOMAttrAddr* TDPAttr::AttrAddr() const {
  return context_->AttrAddr();
}

// Takes ownership of the address and rebinds the part to it. While loading, the address is only
// stored and the column marked; Prepare performs the same binding later. Outside loading, the edit
// reference is replaced by the default derived from the new address, so a caller wanting another
// one must call SetEditRefAddr afterwards.
void TDPAttr::SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) {
  if (addr != nullptr) {
    if (TOMGlobal* global = Global(); global != nullptr && TOMAddr::IsValid(addr.get())) {
      try {
        ClearNonArrayElems(*global, *addr);
      } catch (const EZnException&) {
        // An address that names nothing in the model stays as it is; it shows no value.
      }
    }
  }
  context_->SetAttrAddr(std::move(addr));
  MarkColumnStale();
  if (Loading()) return;
  Rebind();
  SetEditRefAddr(GetDefaultEditRefAddr());
  // Comes last because the visibility of "Select" and "CalcRef" depends on the edit reference set
  // just above.
  UpdateActions();
}

// The selection options describe steps for one particular reference, so replacing it with a
// different one drops them and logs a warning. Setting an equal address, or going from or to null,
// keeps them. selectDirectOptions_ is not touched here.
void TDPAttr::SetEditRefAddr(std::unique_ptr<TOMAttrAddr> addr) {
  // Compared before the assignment, since editRefAddr_ is overwritten by the next statement.
  const bool changed = editRefAddr_ != nullptr && addr != nullptr && !SameAddr(editRefAddr_.get(), addr.get());
  editRefAddr_ = std::move(addr);
  if (Loading()) return;
  if (changed) {
    TSysLog::WriteTo(" ", "Внимание! Настройка сеттинга сброшена из-за изменения атрибута."_cp);
    selectOptions_.reset();
  }
  UpdateEditAddr();
}

int32_t TDPAttr::OutFunc() const {
  return context_->OutFunc();
}

// Another function may return another type, so the value class is resolved again and the column
// has to be read anew.
void TDPAttr::SetOutFunc(int32_t index) {
  if (index == context_->OutFunc()) return;
  context_->SetOutFunc(index);
  MarkColumnStale();
  if (!Loading()) ResolveValueClass();
}

void TDPAttr::SetEditMethod(TDPAEditMethod method) {
  if (method == editMethod_) return;
  editMethod_ = method;
  if (Loading()) return;
  // The edit method decides both which attribute is tested for editability and whether "Select" is
  // the default action, so both are refreshed.
  UpdateEditAddr();
  UpdateDefaultAction();
}

void TDPAttr::SetDirectEdit(bool flag) {
  if (flag == directEdit_) return;
  directEdit_ = flag;
  // Buffered editing is kept as the exact opposite of direct editing.
  SetBufferedEdit(!flag);
}

void TDPAttr::SetSelectOptions(std::unique_ptr<TSettingOptions> options) {
  selectOptions_ = std::move(options);
  // The first step of the options can supply the choice attribute, so that attribute is worked out
  // again.
  if (!Loading()) UpdateEditAddr();
}

void TDPAttr::SetSelectDirectOptions(std::unique_ptr<TSettingOptions> options) {
  selectDirectOptions_ = std::move(options);
}

const TOMValue* TDPAttr::NearParam() const {
  return context_->Param1();
}

const TOMValue* TDPAttr::FarParam() const {
  return context_->Param2();
}

void TDPAttr::SetNearParam(std::unique_ptr<TOMValue> value) {
  context_->SetParam1(std::move(value));
  MarkColumnStale();
}

void TDPAttr::SetFarParam(std::unique_ptr<TOMValue> value) {
  context_->SetParam2(std::move(value));
  MarkColumnStale();
}

// Forgets the value read so far and remembers the selection it came from. If SelectionCount is 7
// now, staleStamp_ becomes 7 and UpdateValue shows nothing while the count is still 7; at 8 the
// value may be read again. Without a client source the stamp is -1.
void TDPAttr::MarkColumnStale() {
  readCopy_.reset();
  dataStamp_ = -1;
  TClDataSource* client = ClientSource();
  staleStamp_ = client != nullptr ? client->SelectionCount : -1;
}

// --- Model lookups ----------------------------------------------------------------------

TClDataSource* TDPAttr::ClientSource() const {
  // Null when the source is absent or is of another kind; the methods that read or write data test
  // for this.
  return dynamic_cast<TClDataSource*>(DataSource());
}

// The model of the data source goes first, and the global one serves a part that has no source or
// whose source has no model.
TOMGlobal* TDPAttr::Global() const {
  if (DataSource() != nullptr) {
    if (TOMGlobal* global = DataSource()->AccessObject()) return global;
  }
  return OMGlobal();
}

// Gives null for an invalid address, a missing model, or an address that the model rejects with an
// exception, so callers need just one null test.
std::shared_ptr<TOMAttr> TDPAttr::AttrEntity() const {
  const TOMAttrAddr* addr = AttrAddr();
  TOMGlobal* global = Global();
  if (!TOMAddr::IsValid(addr) || global == nullptr) return nullptr;
  try {
    return global->GetAttr(*addr);
  } catch (const EZnException&) {
    return nullptr;
  }
}

// Function index 0 means that no outgoing function is applied. The result type can depend on the
// attribute and on the element addressed, so the function is created and asked about that very
// point.
TType* TDPAttr::OutResultType() const {
  if (OutFunc() == 0 || !HasFuncManager()) return nullptr;
  std::shared_ptr<TOMAttr> attr = AttrEntity();
  if (attr == nullptr) return nullptr;
  std::unique_ptr<TFuncEx> made = FuncManager().CreateFunc(fkOutgoing, OutFunc());
  auto* func = dynamic_cast<TOutgoingFunc*>(made.get());
  if (func == nullptr) return nullptr;
  std::unique_ptr<TFuncPnt> point = attr->CreateFuncPnt(fkOutgoing, AttrAddr()->Elem);
  return point != nullptr ? func->GetResultTypeFor(*point) : nullptr;
}

// With an outgoing function the type is that of its result, and it may be null; there is no fall
// back to the attribute's own type here, unlike in CreateValue.
TType* TDPAttr::ValueType() const {
  if (OutFunc() != 0) return OutResultType();
  std::shared_ptr<TOMAttr> attr = AttrEntity();
  return attr != nullptr && attr->Decl() != nullptr ? attr->Decl()->AType : nullptr;
}

// False both in design mode and without a session, so a false result alone does not prove design
// mode.
bool TDPAttr::RunModeNow() const {
  return Session() != nullptr && Session()->RunMode();
}

void TDPAttr::ResolveValueClass() {
  TType* type = ValueType();
  SetValueClass(type != nullptr ? type->AtomClass() : nullptr);
}

// --- Addresses ----------------------------------------------------------------------------

bool TDPAttr::IsRefEdit() const {
  // The method alone is not enough: without a valid edit reference the part behaves as a direct
  // editor even under dpaeSelect.
  return (editMethod_ == dpaeSelect || editMethod_ == dpaeFindAndSelect) && TOMAddr::IsValid(editRefAddr_.get());
}

// Finds the reference whose change would make the part show another object's value. An address
// without steps qualifies itself if it is a single value of a user class. With steps, the last
// step becomes the final attribute: a path through attributes 5 and 7 to attribute 9 gives a path
// through 5 that ends at 7.
std::unique_ptr<TOMAttrAddr> TDPAttr::GetDefaultEditRefAddr() const {
  const TOMAttrAddr* addr = AttrAddr();
  if (!TOMAddr::IsValid(addr)) return nullptr;
  if (addr->StepCount() == 0) {
    std::shared_ptr<TOMAttr> attr = AttrEntity();
    TAttr* decl = attr != nullptr ? attr->Decl() : nullptr;
    if (decl == nullptr || !decl->isSingle() || decl->AType == nullptr || !decl->AType->isUserClass()) return nullptr;
    return CopyOf(addr);
  }
  auto ref = std::make_unique<TOMAttrAddr>();
  ref->Assign(*addr);
  // Steps are numbered from 1, so the index of the last one equals StepCount().
  const TOMAddrStep last = addr->GetStep(addr->StepCount());
  ref->SetStepCount(addr->StepCount() - 1);
  ref->IDA = last.IDA;
  ref->Elem = last.Elem;
  return ref;
}

// Picks the attribute whose mark in the selection decides whether the part can be edited. Direct
// editing uses the shown attribute; a reference method uses the first step of usable options, or
// else the edit reference. If that gives nothing, the shown attribute is taken.
void TDPAttr::UpdateEditAddr() {
  std::unique_ptr<TOMAttrAddr> edit;
  const TOMAttrAddr* addr = AttrAddr();
  if (TOMAddr::IsValid(addr) && EditMode() == dpemAuto) {
    if (editMethod_ != dpaeDirect) {
      if (selectOptions_ != nullptr && selectOptions_->IsUsable(Global()))
        edit = CopyOf(selectOptions_->GetItem(0).AttrAddr.get());
      else
        edit = CopyOf(editRefAddr_.get());
    }
    if (edit == nullptr) edit = CopyOf(addr);
  }
  // Null is passed on when the edit mode is not dpemAuto or the address is invalid, and GetCanEdit
  // then answers false.
  context_->SetChoiceAttr(std::move(edit));
}

void TDPAttr::UpdateDefaultAction() {
  SetDefaultAction(IsRefEdit() ? &ActionNamed("Select") : nullptr);
}

// --- Binding ------------------------------------------------------------------------------

void TDPAttr::Rebind() {
  ResolveValueClass();
  UpdateEditAddr();
  UpdateDefaultAction();
  DataSourceChanged(DataSource());
  DoApplied();
}

void TDPAttr::RegisterContext() {
  // A column without a valid address is not registered, since it would ask the source for nothing.
  if (DataSource() != nullptr && TOMAddr::IsValid(AttrAddr())) {
    context_->SetSource(DataSource());
    context_->SetKind(Active() ? 1 : 0);
  }
}

void TDPAttr::ActiveChanged() {
  context_->SetKind(Active() ? 1 : 0);
}

void TDPAttr::Activate() {
  RegisterContext();
}

// When the part meets a source of another class, its address is moved over to that class.
// SetAttrAddr leads back here through Rebind and DataSourceChanged, and the IDT comparison ends
// that loop once the address is on the source's class.
void TDPAttr::RetargetToSource() {
  TCustomDataSource* source = DataSource();
  const TOMAttrAddr* addr = AttrAddr();
  if (source == nullptr || !TOMAddr::IsValid(addr)) return;
  const TOMTypeAddr* classAddr = source->GetClassAddr();
  if (!TOMAddr::IsValid(classAddr) || classAddr->IDT == addr->IDT) return;
  TOMGlobal* global = Global();
  if (global == nullptr) return;
  std::unique_ptr<TOMAttrAddr> moved = RetargetAttrAddr(*global, *addr, *classAddr);
  if (moved != nullptr) SetAttrAddr(std::move(moved));
}

// Drops selection options that cannot start from the class of the source. It judges a list by its
// first item: the source's class must be that item's class or a kind of it.
void TDPAttr::CheckSelectOptions() {
  TCustomDataSource* source = DataSource();
  if (source == nullptr || !TOMAddr::IsValid(AttrAddr())) return;
  TOMGlobal* global = Global();
  const TOMTypeAddr* classAddr = source->GetClassAddr();
  if (global == nullptr || !TOMAddr::IsValid(classAddr)) return;
  TType* sourceClass = global->GetMetaTypeOf(*classAddr);
  auto fits = [&](const TSettingOptions& options) {
    const TOMAttrAddr* first = options.GetItem(0).AttrAddr.get();
    if (!TOMAddr::IsValid(first)) return false;
    TType* stepType = global->GetMetaTypeOf(TOMTypeAddr(first->IDT));
    return sourceClass != nullptr && stepType != nullptr && sourceClass->GetISA(stepType);
  };
  for (std::unique_ptr<TSettingOptions>* options : {&selectOptions_, &selectDirectOptions_}) {
    // Empty lists are passed over because fits reads item 0.
    if (*options == nullptr || (*options)->Count() == 0) continue;
    if (fits(**options)) continue;
    gLog.WriteOrByName(Format("Внимание! Ошибка в настройке выбора атрибута \"%s\". Настройка сброшена!"_cp,
                              {AttrAddrToText(*global, *AttrAddr())}));
    options->reset();
  }
}

// The filter object must still exist when the source takes it off its list, so it is reset last.
// The source is a parameter because DataSourceChanged needs to name the old one. Without a filter
// nothing happens.
void TDPAttr::DropFilter(TCustomDataSource* source) {
  if (filter_ == nullptr) return;
  if (auto* client = dynamic_cast<TClDataSource*>(source)) client->RemoveDynamicFilter(*filter_);
  if (filterSource_ != nullptr) RemoveFreeNotification(filterSource_);
  filterSource_ = nullptr;
  filter_.reset();
}

// Serves a real change of source as well as the refresh from Rebind; comparing old with the
// current source tells them apart. The address and options are fitted to the source first, so that
// the later steps work with their final values.
void TDPAttr::DataSourceChanged(TCustomDataSource* old) {
  TDPCustomText::DataSourceChanged(old);
  RetargetToSource();
  CheckSelectOptions();
  if (old != DataSource()) DropFilter(old);
  // Both handlers are disconnected before they are connected, so a refresh on the same source does
  // not make them fire twice.
  sourceLinks_->DisconnectHandler(SignalMethod<&TDPAttr::DataArrived>(this));
  sourceLinks_->DisconnectHandler(SignalMethod<&TDPAttr::RequiredFieldReported>(this));
  if (TClDataSource* client = ClientSource()) {
    sourceLinks_->Connect(client->OnSelectionChanged, SignalMethod<&TDPAttr::DataArrived>(this));
    sourceLinks_->Connect(client->OnRequiredMissing, SignalMethod<&TDPAttr::RequiredFieldReported>(this));
  }
  if (old != DataSource()) {
    // Detaches the context before RegisterContext joins it to the new source, and marks the column
    // because its value came from the old one.
    context_->SetSource(nullptr);
    MarkColumnStale();
  }
  UpdateDefaultAction();
  UpdateActions();
  if (TOMAddr::IsValid(AttrAddr())) RegisterContext();
}

void TDPAttr::DataArrived(TObject*, intptr_t) {
  DoChanged();
}

void TDPAttr::RequiredFieldReported(TObject*, intptr_t param) {
  const auto* reported = reinterpret_cast<const TOMAttrAddr*>(param);
  // While a reference is edited, the user fills in the reference and not the shown attribute, so
  // the report is matched against the edit reference.
  const TOMAttrAddr* own = IsRefEdit() ? EditRefAddr() : AttrAddr();
  if (reported != nullptr && own != nullptr && reported->IsEqual(*own)) DoEditRequest();
}

void TDPAttr::DoChanged() {
  // Visibility of "Clear" depends on whether the value is empty, so the actions are refreshed
  // before the base class passes the change on.
  UpdateActions();
  TDPCustomText::DoChanged();
}

void TDPAttr::EditModeChanged() {
  UpdateActions();
  UpdateEditAddr();
  UpdateDefaultAction();
}

// Completes the work that the setters put off while loading.
void TDPAttr::Prepare() {
  ResolveValueClass();
  Rebind();
  UpdateActions();
  UpdateDefaultAction();
  // Just a missing edit reference is filled in, so one that was set or loaded is kept.
  if (editRefAddr_ == nullptr) {
    editRefAddr_ = GetDefaultEditRefAddr();
    UpdateEditAddr();
  }
}

// --- Sorting and editability ----------------------------------------------------------------

bool TDPAttr::IsSorted() {
  TClDataSource* client = ClientSource();
  const TOMAttrAddr* addr = AttrAddr();
  if (client == nullptr || !TOMAddr::IsValid(addr)) return false;
  // The address is valid at this point, so a source without a default sort attribute gives false.
  return SameAddr(addr, client->SortingProps().DefaultSortAttr());
}

bool TDPAttr::CanSort() {
  TClDataSource* client = ClientSource();
  const TOMAttrAddr* addr = AttrAddr();
  // Only attributes of the source's own class can be sorted by; an address that goes through a
  // reference is refused.
  if (client == nullptr || !TOMAddr::IsValid(addr) || addr->StepCount() != 0) return false;
  return client->SortingProps().IsSortable(*addr);
}

void TDPAttr::ApplySort(bool on) {
  // Switching the sort off does nothing here: an order ends when another attribute becomes the
  // default one.
  if (!on || IsSorted()) return;
  TClDataSource* client = ClientSource();
  if (client == nullptr || !CanSort()) RaiseError("Сортировка запрещена"_cp);
  TDSSortingProps& props = client->SortingProps();
  // Kept for the failure case: if the query fails, the former sort attribute comes back, so that
  // the properties agree with the order before the call.
  std::unique_ptr<TOMAttrAddr> previous = CopyOf(props.DefaultSortAttr());
  props.SetDefaultSortAttr(CopyOf(AttrAddr()));
  try {
    client->Requery(false);
  } catch (...) {
    props.SetDefaultSortAttr(std::move(previous));
    throw;
  }
}

bool TDPAttr::GetCanEdit() {
  TClDataSource* client = ClientSource();
  // The choice attribute is null whenever UpdateEditAddr found editing impossible, which makes
  // this the single place where that answer takes effect.
  if (!TOMAddr::IsValid(AttrAddr()) || client == nullptr || context_->ChoiceAttr() == nullptr) return false;
  return client->Selection().GetMark(context_->ChoiceAttr(), OutFunc());
}

// A new edit cannot begin while the source has a modification open.
bool TDPAttr::CanBeginEdit() {
  TClDataSource* client = ClientSource();
  return client != nullptr && !client->IsModifying();
}

// --- The value ------------------------------------------------------------------------------

std::unique_ptr<TCustomVal> TDPAttr::CreateValue() {
  const TOMAttrAddr* addr = AttrAddr();
  if (OutFunc() != 0) {
    TType* result = OutResultType();
    const TAtomClass* cls = result != nullptr ? result->AtomClass() : nullptr;
    if (cls != nullptr) return TAtomValImpl::Create(cls->Create(), result);
  }
  std::shared_ptr<TOMAttr> attr = AttrEntity();
  TAttr* decl = attr != nullptr ? attr->Decl() : nullptr;
  if (decl == nullptr || decl->AType == nullptr) {
    // Nothing known about the attribute: a string atom shows its text.
    return TAtomValImpl::Create(TAtomString::StaticClass().Create(), nullptr);
  }
  // The address names a single element of the attribute, so one atom is enough even when the
  // attribute as a whole is an array.
  if (addr->Elem != 0) {
    const TAtomClass* cls = decl->AType->AtomClass();
    // A type without an atom class of its own is held as a data address.
    if (cls == nullptr) cls = &TAtomDataAddr::StaticClass();
    return TAtomValImpl::Create(cls->Create(), decl->AType);
  }
  uint8_t physics = decl->Physic;
  // An external list is held as an inner list.
  if (PhysicsListKind(physics) == 2) physics = MakePhysics(PhysicsIsArray(physics), 1, PhysicsIsOuter(physics), PhysicsFourth(physics));
  return CreateValByPackedPhysics(decl->AType, physics);
}

// Reads the value for the current selection at most once: dataStamp_ holds the SelectionCount last
// handled, and an equal count returns at once. MarkColumnStale sets it to -1 to force another
// read.
void TDPAttr::UpdateValue() {
  TClDataSource* client = ClientSource();
  TCustomVal* value = PeekValue();
  if (client == nullptr) {
    if (value != nullptr) value->Clear();
    readCopy_.reset();
    return;
  }
  if (client->SelectionCount == dataStamp_) return;
  // dataStamp_ is left alone on this path, so a later call tries again.
  if (context_->Changed || client->Columns().IsChanged() || client->SelectionCount == staleStamp_) {
    // The selection at hand was built for the columns before this one changed: its row
    // keys do not hold the new path. The value shows again with the next selection.
    if (value != nullptr) value->Clear();
    readCopy_.reset();
    return;
  }
  dataStamp_ = client->SelectionCount;
  std::shared_ptr<TOMAttr> attr = AttrEntity();
  TAttr* decl = attr != nullptr ? attr->Decl() : nullptr;
  if (decl != nullptr && decl->AType != nullptr && decl->AType->isClass() && !decl->isOuter()) {
    readCopy_.reset();
    return;
  }
  if (value == nullptr || context_->Number() == 0) return;
  if (UseCurrent()) {
    readCopy_.reset();
    if (!client->HasCurrentObject()) {
      value->Clear();
      return;
    }
    client->GetCurrentColumnValue(*context_, *value);
    // ApplyValue compares the edited atom with this copy to find out whether the user changed
    // anything. It has to be a clone, because the atom in the value is the one being edited.
    if (TAtomVal* node = value->AsAtomNode(); node != nullptr && node->GetAtom() != nullptr)
      readCopy_ = TAtomValue::Clone(node->GetAtom());
  } else {
    client->ReadColumnValue(*context_, Element(), *value);
  }
}

bool TDPAttr::IsEmptyValue() {
  TCustomVal* value = GetValue();
  if (value == nullptr) return true;
  TAtomVal* node = value->AsAtomNode();
  // A value without an atom node, such as a list, is judged by its own IsEmpty below.
  if (node != nullptr) return TAtomValue::IsNullOrEmpty(node->GetAtom());
  return value->IsEmpty();
}

void TDPAttr::ApplyOpenModify(TClDataSource& source) {
  if (source.IsModifying()) source.ApplyModify();
}

void TDPAttr::RequeryForm(TClDataSource& source) {
  TCustomScenarioEntity* host = HostEntity();
  if (host == nullptr || Session() == nullptr) {
    source.Requery(false);
    return;
  }
  // Other sources of the form may show data that depends on the write, so the form's client
  // sources are queried again together. If the list comes out empty, the given source is used
  // alone.
  std::vector<TClDataSource*> list;
  for (TCustomDataSource* each : host->GetDataSourceList(false))
    if (auto* client = dynamic_cast<TClDataSource*>(each)) list.push_back(client);
  if (list.empty()) list.push_back(&source);
  Session()->GetDSGroup().RequeryList(list, false, false, false);
}

// Writes the edited value, or, when a reference is edited, uses it as the search text for choosing
// an object. An unchanged value is skipped unless ApplyUnchanged is set or there is no copy to
// compare with.
void TDPAttr::ApplyValue() {
  TLongJob job(kAttrApplyJobId, "Установка значения"_cp, ljkUnknown, 0, 0);
  TCustomVal* value = PeekValue();
  TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
  TAtomValue* atom = node != nullptr ? node->GetAtom() : nullptr;
  bool changed = true;
  // A Compare result of 1 means equal. With no readCopy_, changed keeps its initial true and the
  // value is written.
  if (readCopy_ != nullptr) changed = TAtomValue::Compare(atom, readCopy_.get()) != 1 || ApplyUnchanged;
  const bool empty = TAtomValue::IsNullOrEmpty(atom);
  TClDataSource* client = ClientSource();
  // A reference counts as required unless the source has an option for it that says otherwise;
  // this decides below between clearing it and opening the choice.
  bool required = true;
  if (IsRefEdit()) {
    if (client != nullptr && client->GetClassAddr() != nullptr && TOMAddr::IsValid(client->GetClassAddr())) {
      if (TDSAttrOption* option = client->AttrOptions().Find(*editRefAddr_)) required = option->Required();
    }
    // An empty text goes on even when unchanged, since for a reference it still means either
    // clearing or opening the choice.
    if (!empty && !changed) return;
  } else if (!changed) {
    return;
  }
  TDPCustomText::ApplyValue();
  if (IsRefEdit()) {
    if (empty && !required) {
      ClearValue();
      return;
    }
    // An empty required reference opens the choice without a search; other text is passed on as
    // the value to look for.
    StartSelection(*editRefAddr_, Anchor(), empty ? nullptr : atom);
    // The choice ends later in SelectionFinished. The silent EAbort stops the current apply, so
    // callers do not treat the typed text as a written value.
    throw EAbort();
  }
  if (client == nullptr) RaiseError("Не допустима модификация"_cp);
  // A null atom is written as a null cell, which is how an empty value reaches the source.
  client->SetColumnValue(*context_, TCellPtr(atom != nullptr ? PackAtomValue(*atom).release() : nullptr),
                         directEdit_, false);
  if (directEdit_) {
    RequeryForm(*client);
    return;
  }
  if (AutoApply) ApplyOpenModify(*client);
  // True when AutoApply is off, or when the apply left the modification open; the query then shows
  // the pending value.
  if (client->IsModifying()) client->Requery(false);
}

// Writes to the object given, not to the current one, and skips the comparison with readCopy_ and
// the reference choice that ApplyValue makes.
void TDPAttr::SetObjectValue(const TOMDObjAddr& object, const TCustomVal& value) {
  TClDataSource* client = ClientSource();
  const TOMAttrAddr* addr = AttrAddr();
  if (client == nullptr || !TOMAddr::IsValid(addr)) return;
  const TAtomVal* node = value.AsAtomNode();
  const TAtomValue* atom = node != nullptr ? node->GetAtom() : nullptr;
  client->SetObjectAttrValue(object, *addr, TCellPtr(atom != nullptr ? PackAtomValue(*atom).release() : nullptr), 0);
  DoAfterApply();
}

// --- Reference choice -------------------------------------------------------------------------

void TDPAttr::StartSelection(const TOMAttrAddr& refAddr, TControl* control, const TAtomValue* search) {
  TDPAction& select = ActionNamed("Select");
  DoMessage(&select);
  try {
    // Raised before setting_ is assigned, and outside the inner try, so a second start leaves the
    // running choice as it was.
    if (setting_ != nullptr) RaiseError("Процесс выбора уже запущен"_cp);
    TClDataSource* client = ClientSource();
    if (client == nullptr || Session() == nullptr) RaiseError("Не допустима модификация"_cp);
    // The chosen object is written into an open modification, so one is opened now if needed.
    if (!client->IsModifying()) client->BeginModify(kDSModifyEdit, nullptr, false);
    const bool searching = search != nullptr && !TAtomValue::IsNullOrEmpty(search);
    std::unique_ptr<TClientSetting> setting = Session()->CreateSetting();
    setting->SetBoundSource(client);
    setting->SetRefAttr(CopyOf(&refAddr));
    setting->Anchor = control;
    // A plain choice walks through the full list of steps. A search uses the direct options, or
    // else just the first step of the normal ones; if neither exists, the setting gets no options.
    if (!searching) {
      setting->SetOptions(TSettingOptions::Copy(selectOptions_.get()));
    } else if (selectDirectOptions_ != nullptr) {
      setting->SetOptions(TSettingOptions::Copy(selectDirectOptions_.get()));
    } else if (selectOptions_ != nullptr && selectOptions_->Count() > 0) {
      auto first = std::make_unique<TSettingOptions>();
      first->Add(TSettingOption::Copy(&selectOptions_->GetItem(0)));
      setting->SetOptions(std::move(first));
    }
    // The handler is connected and setting_ filled before Bind, so a result reported during Bind
    // would already find its receiver.
    setting->OnSelected().Connect(SignalMethod<&TDPAttr::SettingSelected>(this));
    setting_ = std::move(setting);
    try {
      if (searching) {
        // The shown attribute within its own class: the final attribute of AttrAddr.
        TOMAttrAddr own(AttrAddr()->IDT, AttrAddr()->Elem, AttrAddr()->IDA);
        if (AttrAddr()->StepCount() > 0) {
          TOMGlobal* global = Global();
          std::shared_ptr<TOMAttr> attr = AttrEntity();
          // The search runs inside the class that owns the attribute. If the path starts at type
          // 20 and its final attribute 9 belongs to type 35, the address searched by is attribute
          // 9 of type 35, without steps.
          if (attr != nullptr) own.IDT = attr->Owner().Decl() != nullptr ? attr->Owner().Decl()->IDT : own.IDT;
          (void)global;
        }
        setting_->Bind(&own, search);
      } else {
        setting_->Bind(nullptr, nullptr);
      }
    } catch (...) {
      // A setting that could not be bound is removed, otherwise the next start would fail as
      // already running.
      setting_->OnSelected().DisconnectObject(this);
      setting_.reset();
      throw;
    }
  } catch (...) {
    DoNotify(&select, false);
    throw;
  }
}

// A null parameter means that the choice ended without an object. SelectionFinished is called in
// that case too, because the action still has to be answered and the setting released.
void TDPAttr::SettingSelected(TObject*, intptr_t param) {
  const auto* choice = reinterpret_cast<const TSettingChoice*>(param);
  if (choice == nullptr) {
    SelectionFinished(nullptr, nullptr);
  } else {
    SelectionFinished(choice->Object, choice->Attr);
  }
}

// Called while the setting is still sending OnSelected, so it must not be deleted on the spot.
// setting_ is emptied at once, which allows a new choice, and the object itself is freed from the
// loop. Without an application there is no loop, and it is deleted directly. A second call finds
// null and returns.
void TDPAttr::ReleaseSetting() {
  if (setting_ == nullptr) return;
  setting_->OnSelected().DisconnectObject(this);
  TClientSetting* released = setting_.release();
  TCustomApplication* app = Session() != nullptr ? Session()->GetApplication() : nullptr;
  if (app != nullptr) {
    app->Loop().PostMessage(kReleaseSettingMessage, reinterpret_cast<uintptr_t>(released), 0, &ReleaseSettingParam);
  } else {
    delete released;
  }
}

void TDPAttr::SelectionFinished(const TOMDObjAddr* object, const TOMAttrAddr* attr) {
  TDPAction& select = ActionNamed("Select");
  TClDataSource* client = ClientSource();
  try {
    if (directEdit_ && (client == nullptr || !client->IsModifying()))
      RaiseError("Прямой сеттинг пока не реализован"_cp);
    TLongJob job(kAttrSelectJobId, "Выбор объекта"_cp, ljkUncounted, 0, 0);
    if (object != nullptr && attr != nullptr && client != nullptr) {
      try {
        TOMDObjAddr copy;
        // Works on a copy of the object address, from which the data address is packed into the
        // cell.
        copy.Assign(*object);
        client->SetAttrValue(*attr, TCellPtr(PackAtomValue(copy.GetDataAddr()).release()), false, 0);
        if (AutoApply)
          ApplyOpenModify(*client);
        else
          client->Requery(false);
        DoAfterApply();
      } catch (...) {
        DoNotify(&select, false);
        // The outer handler calls ReleaseSetting again for the same exception, which is harmless
        // because setting_ is null by then.
        ReleaseSetting();
        throw;
      }
    }
  } catch (...) {
    ReleaseSetting();
    throw;
  }
  DoNotify(&select, true);
  ReleaseSetting();
}

void TDPAttr::SelectActionExecute(TZnAction* action) {
  // Outside run mode the same button edits the selection options instead of choosing an object.
  if (!RunModeNow()) {
    ConfigureSelection();
    return;
  }
  if (TOMAddr::IsValid(editRefAddr_.get())) StartSelection(*editRefAddr_, dynamic_cast<TControl*>(action != nullptr ? action->Target : nullptr), nullptr);
}

// Lets the user edit the steps of the reference choice. Editing starts from a copy, so cancelling
// leaves selectOptions_ as it was. If there are no usable options, default ones are built for the
// edit reference.
void TDPAttr::ConfigureSelection() {
  if (!TOMAddr::IsValid(editRefAddr_.get())) return;
  TOMGlobal* global = Global();
  auto panel = std::make_unique<TSettingPropPanel>(nullptr, global);
  if (selectOptions_ != nullptr && selectOptions_->IsUsable(global))
    panel->SetOptions(TSettingOptions::Copy(selectOptions_.get()));
  else
    panel->SetOptions(TSettingOptions::DefaultOptions(*editRefAddr_, global));
  panel->SetRefAddr(CopyOf(editRefAddr_.get()));
  bool confirmed = false;
  if (gSettingDialogRunner) {
    // A runner gets the bare panel with its controls loaded, and the panel stays owned by this
    // method.
    panel->LoadControls();
    confirmed = gSettingDialogRunner(*this, *panel);
  } else {
    auto dialog = std::make_unique<TZnPropHostDialog>();
    dialog->SetName("TSettingDialog");
    dialog->SetButtons(dbOk | dbCancel);
    AttachToMainForm(*dialog);
    // The panel becomes the dialog's child and goes with it.
    TSettingPropPanel* hosted = panel.release();
    dialog->SetPropPanel(hosted);
    confirmed = dialog->ShowModal() == mrOk;
    // The options are copied inside this branch because hosted is destroyed with the dialog on
    // return.
    if (confirmed) SetSelectOptions(TSettingOptions::Copy(hosted->Options()));
    return;
  }
  if (confirmed) SetSelectOptions(TSettingOptions::Copy(panel->Options()));
}

// --- Clearing and recalculation -------------------------------------------------------------

void TDPAttr::ClearValue() {
  TClDataSource* client = ClientSource();
  if (directEdit_ && (client == nullptr || !client->IsModifying())) RaiseError("Прямая очистка пока не реализована"_cp);
  TLongJob job(kAttrClearJobId, "Очистка значения"_cp, ljkUnknown, 0, 0);
  const TOMAttrAddr* addr = IsRefEdit() ? EditRefAddr() : AttrAddr();
  if (!TOMAddr::IsValid(addr) || client == nullptr) return;
  if (!client->IsModifying()) client->BeginModify(kDSModifyEdit, nullptr, false);
  client->ClearAttrValue(*addr);
  if (AutoApply)
    ApplyOpenModify(*client);
  else
    client->Requery(false);
}

// Pending changes are applied before the source recalculates, and the whole group is refreshed
// afterwards because other sources may show the results.
void TDPAttr::Recalc(const TOMAttrAddr* addr) {
  TLongJob job(kAttrRecalcJobId, "Пересчет"_cp, ljkUnknown, 0, 0);
  TClDataSource* client = ClientSource();
  if (client == nullptr) return;
  ApplyOpenModify(*client);
  client->Recalc(Active() ? 2 : 1, addr);
  if (TDSClGroup* group = client->ClGroup()) group->RefreshAll();
}

// --- Going to the object ----------------------------------------------------------------------

void TDPAttr::GoToObject(TZnAction* action) {
  TClientSession* session = Session();
  TOMGlobal* global = Global();
  TClDataSource* client = ClientSource();
  const bool run = RunModeNow();
  std::shared_ptr<TOMType> type;
  if (run) {
    if (client == nullptr || !TOMAddr::IsValid(editRefAddr_.get())) return;
    // Builds the path to the type attribute of the referenced object: the class of the edit
    // reference, one step over the reference itself, then attribute kTypeAttrIda.
    TOMAttrAddr typeAddr;
    static_cast<TOMTypeAddr&>(typeAddr).Assign(static_cast<const TOMTypeAddr&>(*editRefAddr_));
    typeAddr.AddStep(editRefAddr_->IDA, editRefAddr_->Elem);
    typeAddr.IDA = kTypeAttrIda;
    typeAddr.Elem = 0;
    std::unique_ptr<TCustomVal> value = client->GetAttrValue(typeAddr, 0, nullptr);
    TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
    if (node == nullptr || node->IsNull()) return;
    // The id arrives as a floating number, so it is cut to a whole one and checked against 1 to
    // 2147483647 before the cast. 12.0 becomes type 12, while 0 leaves type null and ends in the
    // error below.
    const long double id = std::trunc(node->GetAtom()->GetAsFloat());
    // A type id that names no type of the model opens nothing.
    if (global != nullptr && id >= 1 && id <= 2147483647.0L) type = global->GetType(static_cast<int32_t>(id));
  } else {
    std::shared_ptr<TOMAttr> ref =
        global != nullptr && TOMAddr::IsValid(editRefAddr_.get()) ? global->GetAttr(*editRefAddr_) : nullptr;
    if (ref != nullptr && ref->Target() != nullptr) type = global->GetType(ref->Target()->Decl() != nullptr ? ref->Target()->Decl()->IDT : 0);
  }
  std::shared_ptr<TOMForm> form;
  if (type != nullptr && global != nullptr && type->Decl() != nullptr)
    form = FindDefaultForm(*global, TOMTypeAddr(type->Decl()->IDT), dfModify);
  if (form == nullptr || session == nullptr) RaiseError("Не удалось получить форму объекта"_cp);
  TFormLoadParams params(CopyOf(dynamic_cast<TOMFormAddr*>(&form->CreateAddr())));
  params.Action = action;
  params.AnchorControl = action != nullptr ? action->Target : nullptr;
  session->OpenForm(params);
  TCustomScenarioEntity* entity = params.FormEntity;
  if (entity == nullptr || client == nullptr) return;
  // The new form's sources are tied to this source through the reference before they are queried,
  // so the query already follows the current object.
  session->LinkEntityToMaster(*entity, *client, editRefAddr_.get());
  if (!run) return;
  std::vector<TClDataSource*> list;
  for (TCustomDataSource* each : entity->GetDataSourceList(false))
    if (auto* source = dynamic_cast<TClDataSource*>(each)) list.push_back(source);
  if (!list.empty()) session->GetDSGroup().RequeryList(list, false, false, false);
}

// --- Dates --------------------------------------------------------------------------------------

void TDPAttr::SetDateChooser(TDateChooser chooser) {
  gDateChooser = std::move(chooser);
}

void TDPAttr::SetSettingDialogRunner(TSettingDialogRunner runner) {
  gSettingDialogRunner = std::move(runner);
}

// Offers the current date, or 0 if the value is null or not a date. Without a chooser nothing
// happens.
void TDPAttr::SelectDate(TZnAction* action) {
  if (!gDateChooser) return;
  TDateTime date = 0;
  TAtomValue* atom = GetAtomValue();
  if (atom != nullptr && !atom->GetIsNull() && atom->AtomClass().InheritsFrom(TAtomDate::StaticClass()))
    date = static_cast<TAtomDate*>(atom)->GetDateTime();
  TControl* anchor = dynamic_cast<TControl*>(action != nullptr ? action->Target : nullptr);
  if (!gDateChooser(*this, anchor, date)) return;
  // A date of 0 coming back from the chooser means no date and clears the value.
  if (date == 0) {
    ClearValue();
    return;
  }
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  DecodeDate(date, year, month, day);
  auto twoDigits = [](int32_t n) { return (n < 10 ? std::string("0") : std::string()) + IntToStr(n); };
  // The date is handed on as day.month.year text: day 5, month 3, year 2024 gives "05.03.2024".
  SetText(Format("%s.%s.%s", {twoDigits(day), twoDigits(month), IntToStr(year)}));
}

// --- Text filter and search ---------------------------------------------------------------------

void TDPAttr::SetTextFilter(std::string_view text) {
  TClDataSource* client = ClientSource();
  if (client == nullptr) return;
  TOMGlobal* global = Global();
  TType* type = ValueType();
  // The type must be the standard string type itself; a kind of it is refused too.
  if (type == nullptr || type->IDT != kStringTypeIdt) RaiseError("Фильтрация возможна только в текстовых полях"_cp);
  // Serves just to obtain the formula text of the address; the filter that joins the source is
  // made further down.
  TDSFilter probe;
  probe.Global = global;
  const std::string filterText =
      probe.AddrText(*AttrAddr(), 0) + ">=\"" + EscapeFormulaText(text, "\"") + "\"";
  // A filter already in the source gets a new text and an update, so one part never adds a second
  // filter.
  if (filter_ != nullptr) {
    filter_->SetText(filterText);
    client->UpdateDynamicFilter(*filter_);
  } else {
    auto filter = std::make_unique<TDSFilter>();
    filter->Global = global;
    filter->SetClassAddr(CopyOf(client->GetClassAddr()));
    filter->SetText(filterText);
    client->AddDynamicFilter(*filter);
    filter_ = std::move(filter);
    filterSource_ = client;
    // Asks for the notice on which Notification drops filter_ when the source is destroyed.
    FreeNotification(client);
  }
  client->Requery(false);
}

// An empty text removes the filter and reloads, a plain text searches for a row, and a text with
// an asterisk sets the filter. "abc" is searched for, "abc*" filters. True after a filter means
// that at least one row is left.
bool TDPAttr::Locate(std::string_view text) {
  TClDataSource* client = ClientSource();
  if (client == nullptr || !TOMAddr::IsValid(AttrAddr())) return false;
  if (text.empty()) {
    DropFilter(filterSource_);
    client->AsyncRequery(false);
    return true;
  }
  if (text.find('*') == std::string_view::npos) return client->Search(*AttrAddr(), text);
  SetTextFilter(text);
  return client->Selection().RowCount() > 0;
}

void TDPAttr::ClearFilter() {
  if (filter_ == nullptr) return;
  // Saved first, because DropFilter sets filterSource_ to null and the source is still needed for
  // the query.
  TCustomDataSource* source = filterSource_;
  DropFilter(source);
  if (auto* client = dynamic_cast<TClDataSource*>(source)) client->Requery(false);
}

// --- Texts ----------------------------------------------------------------------------------------

std::string TDPAttr::GetBindingText() {
  TOMGlobal* global = Global();
  if (global == nullptr || !TOMAddr::IsValid(AttrAddr())) return std::string();
  try {
    return GetAttrPathText(*global, *AttrAddr());
  } catch (const EZnException&) {
    // A path that cannot be resolved in the model is shown as the plain text of the address, so
    // captions and messages still have something to name.
    return AttrAddr()->GetText();
  }
}

std::string TDPAttr::GetCaption() {
  return Format("Атрибут \"%s\""_cp, {GetBindingText()});
}

// The input mask belongs to the attribute's own type, so with an outgoing function it is used only
// if it still suits the result. A date attribute keeps it for a date, time or event result;
// another attribute keeps it for a numeric result. Otherwise the mask is empty.
std::string TDPAttr::GetTemplate() {
  std::shared_ptr<TOMAttr> attr = AttrEntity();
  if (attr == nullptr) return TDPCustomText::GetTemplate();
  std::string mask = attr->GetIOMask();
  if (OutFunc() == 0 || mask.empty()) return mask;
  TOMGlobal* global = Global();
  TType* result = OutResultType();
  TType* own = attr->Decl() != nullptr ? attr->Decl()->AType : nullptr;
  const bool ownIsDate = IsKindOfStd(global, own, kDateTypeIdt) || IsKindOfStd(global, own, kTimeTypeIdt) ||
                         IsKindOfStd(global, own, kEventTypeIdt);
  const bool resultIsDate = IsKindOfStd(global, result, kDateTypeIdt) || IsKindOfStd(global, result, kTimeTypeIdt) ||
                            IsKindOfStd(global, result, kEventTypeIdt);
  if (ownIsDate) return resultIsDate ? mask : std::string();
  const bool resultIsNumber = result != nullptr && result->AtomClass() != nullptr &&
                              result->AtomClass()->InheritsFrom(TAtomFloat::StaticClass());
  return resultIsNumber ? mask : std::string();
}

std::string TDPAttr::ClassKindCaption(const TClassInfo&) {
  return "Атрибут"_cp;
}

std::string TDPAttr::ClassKindDescription(const TClassInfo&) {
  return "Ввод/вывод значения атрибута"_cp;
}

const TClassInfo* TDPAttr::ClassPropPanelClass(const TClassInfo&) {
  return &TDPAttrPropPanel::StaticClass();
}

// --- Actions ---------------------------------------------------------------------------------------

void TDPAttr::UpdateActions() {
  const bool run = RunModeNow();
  // Not simply the opposite of run: without a session both are false, and the actions that need
  // either one stay hidden.
  const bool designer = Session() != nullptr && !Session()->RunMode();
  const bool canEdit = EditMode() != dpemAlwaysOff && GetCanEdit();
  const bool readOnly = Locked();
  // Visible to the designer even without edit rights, because there it opens the selection
  // options.
  ActionNamed("Select").SetVisible((canEdit || designer) && IsRefEdit() && !readOnly);
  ActionNamed("Clear").SetVisible(run && canEdit && !readOnly && !IsEmptyValue());
  ActionNamed("Calc").SetVisible(run && canEdit && !readOnly);
  ActionNamed("CalcRef").SetVisible(TOMAddr::IsValid(editRefAddr_.get()) && run && !readOnly);
  ActionNamed("Go").SetVisible(true);
  TType* type = TOMAddr::IsValid(AttrAddr()) && Session() != nullptr ? ValueType() : nullptr;
  const bool isDate = IsKindOfStd(Global(), type, kDateTypeIdt);
  TDPAction& date = ActionNamed("SelectDate");
  // The designer sees the date button but cannot press it, as enabling needs run mode and edit
  // rights.
  date.SetVisible(isDate && (designer || canEdit) && !readOnly);
  date.SetEnabled(run && canEdit);
}

// --- Storing -------------------------------------------------------------------------------------

void TDPAttr::SaveToMaker(TObjMaker& tree) {
  TDPCustomText::SaveToMaker(tree);
  if (selectOptions_ != nullptr) TComponentSaver::StoreValue(tree, kSelectOptionsKey, selectOptions_->SaveToBlock());
  if (selectDirectOptions_ != nullptr)
    TComponentSaver::StoreValue(tree, kSelectDirectOptionsKey, selectDirectOptions_->SaveToBlock());
  if (NearParam() != nullptr) TComponentSaver::StoreValue(tree, kNearParamKey, SaveToCell(NearParam()));
  if (FarParam() != nullptr) TComponentSaver::StoreValue(tree, kFarParamKey, SaveToCell(FarParam()));
}

// Runs after the base class has loaded its part of the tree. A key that is absent leaves the
// member as it was.
void TDPAttr::LoadFromMaker(TObjMaker& tree) {
  TDPCustomText::LoadFromMaker(tree);
  auto loadOptions = [&tree](std::string_view key) -> std::unique_ptr<TSettingOptions> {
    PCell cell = TComponentSaver::FindValue(tree, key);
    if (cell == nullptr) return nullptr;
    try {
      auto options = std::make_unique<TSettingOptions>();
      options->LoadFromBlock(cell);
      return options;
    } catch (const EZnException&) {
      // A damaged step list is skipped; the rest of the part loads.
      return nullptr;
    }
  };
  if (auto options = loadOptions(kSelectOptionsKey)) selectOptions_ = std::move(options);
  if (auto options = loadOptions(kSelectDirectOptionsKey)) selectDirectOptions_ = std::move(options);
  auto loadParam = [&tree](std::string_view key) -> std::unique_ptr<TOMValue> {
    PCell cell = TComponentSaver::FindValue(tree, key);
    if (cell == nullptr) return nullptr;
    auto value = std::make_unique<TOMValue>();
    // The cell is checked before it is unpacked into the value.
    TOMValue::CheckCell(cell);
    LoadFromCell(*value, cell);
    return value;
  };
  // Goes through the setter so that the column is marked stale together with the parameter.
  if (auto value = loadParam(kNearParamKey)) SetNearParam(std::move(value));
  if (auto value = loadParam(kFarParamKey)) SetFarParam(std::move(value));
  if (PCell old = TComponentSaver::FindValue(tree, kCanSelectRefKey))
    SetEditMethod(CellToInt(old) != 0 ? dpaeFindAndSelect : dpaeDirect);
}

// --- Plug-in and action mapper ---------------------------------------------------------------------

TDPAttr* FieldAttrPart(TObject* entity) {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
  return field != nullptr ? dynamic_cast<TDPAttr*>(field->DataPart()) : nullptr;
}

namespace {

TClientSession* SessionOf(const TCoreCustomPlugin& plugin) {
  TCustomApplication* app = plugin.Application();
  return dynamic_cast<TClientSession*>(app != nullptr ? app->Session() : nullptr);
}

}  // namespace

TDPAttrPlugin::TDPAttrPlugin() {
  action_ = TDesignAction::Create(this, "RefSettingAction", "Сценарий выбора ссылки"_cp, "Сценарий выбора ссылки"_cp,
                                  "ref16::::configure", 0, [this](TObject*) { EditSelection(); }, {4});
}

std::string TDPAttrPlugin::Caption() const {
  return "Получаеть данных из атрибута"_cp;
}

// The action is registered once the base class has started and a session exists to hold it.
void TDPAttrPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientSession* session = SessionOf(*this)) session->RegisterAction(action_);
}

void TDPAttrPlugin::EditSelection() {
  TClientSession* session = SessionOf(*this);
  if (session == nullptr) return;
  // Acts on the primary selected field and does nothing for a field without an attribute part.
  if (TDPAttr* part = FieldAttrPart(session->Selection().Primary())) part->ConfigureSelection();
}

// Allows the action just for a field that edits a reference, since for other fields there is no
// choice to configure.
void TDPAttrActionMapper::MapActions() {
  TClientSession* session = Session();
  if (session == nullptr) return;
  TDPAttr* part = FieldAttrPart(session->Selection().Primary());
  if (part == nullptr || !part->IsRefEdit()) return;
  AllowAction(session->Actions().FindByName("RefSettingAction"));
}

// --- Start-up --------------------------------------------------------------------------------------

void RegisterAttrPart() {
  // A repeated call only raises the count; the rest runs for the first.
  if (gStarts++ > 0) return;
  gLog.Open();
  using A = TDPAttr;
  // Published properties carry ordinals, so booleans are passed as 1 and 0, and any non-zero value
  // is read as true.
  auto boolProp = [](const char* name, int32_t def, bool (*get)(const A&), void (*set)(A&, bool)) {
    return OrdinalProp<A>(
        name, TPropKind::Boolean, def, [get](const A& o) { return get(o) ? 1 : 0; },
        [set](A& o, int32_t v) { set(o, v != 0); });
  };
  auto addrProp = [](const char* name, const TOMAttrAddr* (A::*get)() const,
                     void (A::*set)(std::unique_ptr<TOMAttrAddr>)) {
    return ObjectProp<A>(
        name, TOMAttrAddr::StaticClass(),
        [get](const A& o) -> TObject* { return const_cast<TOMAttrAddr*>((o.*get)()); },
        [set](A& o, std::unique_ptr<TObject> v) {
          (o.*set)(std::unique_ptr<TOMAttrAddr>(&dynamic_cast<TOMAttrAddr&>(*v.release())));
        });
  };
  RegisterPublishedProps(
      A::StaticClass(),
      {
          addrProp("AttrAddr", &A::AttrAddr, &A::SetAttrAddr),
          addrProp("EditRefAddr", &A::EditRefAddr, &A::SetEditRefAddr),
          OrdinalProp<A>("OutFunc", TPropKind::Integer, 0, [](const A& o) { return o.OutFunc(); },
                         [](A& o, int32_t v) { o.SetOutFunc(v); }),
          boolProp("AutoApply", 1, [](const A& o) { return o.AutoApply; }, [](A& o, bool v) { o.AutoApply = v; }),
          OrdinalProp<A>(
              "EditMethod", TPropKind::Enumeration, dpaeDirect, [](const A& o) { return o.EditMethod(); },
              [](A& o, int32_t v) {
                // The number may come from stored data, so it is checked against the first and
                // last method before the cast to the enumeration.
                if (v < dpaeDirect || v > dpaeFindAndSelect) throw EConvertError("EditMethod");
                o.SetEditMethod(static_cast<TDPAEditMethod>(v));
              },
              {"dpaeDirect", "dpaeSelect", "dpaeFindAndSelect"}),
          boolProp("DirectEdit", 0, [](const A& o) { return o.DirectEdit(); }, [](A& o, bool v) { o.SetDirectEdit(v); }),
          boolProp("ApplyUnchanged", 0, [](const A& o) { return o.ApplyUnchanged; },
                   [](A& o, bool v) { o.ApplyUnchanged = v; }),
      });
  RegisterDataPartClass<TDPAttr>();
  for (const auto& [registry, cls] : {std::pair{&GetPluginClasses(), &TDPAttrPlugin::StaticClass()},
                                      std::pair{&GetActionMapperClasses(), &TDPAttrActionMapper::StaticClass()}}) {
    // UnregisterAttrPart leaves these classes in their registries, so on a new start they are
    // looked up first to avoid a double entry.
    bool known = false;
    for (int32_t i = 0; i < registry->GetCount() && !known; ++i) known = &registry->GetItem(i) == cls;
    if (!known) registry->RegisterClass(*cls);
  }
  // A chooser set through SetDateChooser before start-up is kept.
  if (!gDateChooser) gDateChooser = &ChooseDateInCalendar;
}

void UnregisterAttrPart() {
  // A call without a matching start changes nothing, and the count does not fall below zero.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TDPAttr::StaticClass());
  gLog.Close();
}

void InitializeDataParts() {
  RegisterAttrPart();
  RegisterGrid();
  RegisterGridPages();
  RegisterGridDesign();
  RegisterDesignForm();
  // The standard fields and the reference buttons.
  RegisterStandardDataFields();
  // The action buttons and the recalculation button.
  RegisterActionButtons();
  RegisterRecalc();
  // The script button and the plug-in placing the button kinds.
  RegisterScriptButton();
  RegisterButtonsPlugin();
  RegisterDPTree();
  RegisterGanttTree();
  // The Gantt tree's designer pages, dialogs and marker colour property.
  RegisterGanttPages();
  // The help button.
  RegisterUserHelpButton();
  // The variable, calculator, list-value and search parts.
  RegisterVarsPart();
  RegisterCalcPart();
  RegisterListValuePart();
  RegisterSearchPart();
  // The image field.
  RegisterDPImage();
}

// The calls here run in the reverse order of InitializeDataParts, so the attribute part,
// registered first, is the last to go.
void FinalizeDataParts() {
  UnregisterDPImage();
  UnregisterSearchPart();
  UnregisterCalcPart();
  UnregisterVarsPart();
  UnregisterUserHelpButton();
  UnregisterGanttPages();
  UnregisterGanttTree();
  UnregisterDPTree();
  UnregisterButtonsPlugin();
  UnregisterScriptButton();
  UnregisterRecalc();
  UnregisterActionButtons();
  UnregisterStandardDataFields();
  UnregisterDesignForm();
  UnregisterGridDesign();
  UnregisterGridPages();
  UnregisterGrid();
  UnregisterAttrPart();
}

}  // namespace zn
