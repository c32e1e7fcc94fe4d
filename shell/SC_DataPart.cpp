/*
 * Implements data parts, components that hold a value and take typed text into it, together with
 * the registry that makes them by class name and the panels that set them up. A change lands in
 * value_ first; ApplyAndNotify then checks the session, may open the data source for editing and
 * raises the after-apply event. Storing runs through a maker tree, and cloning and hosted loading
 * reuse that same path. The selection panel edits a clone, so the host's part stays untouched
 * until the host takes the result. RegisterDataParts has to run before parts can be made by class
 * name, and UnregisterDataParts balances it.
 */
#include "shell/SC_DataPart.h"

#include <array>
#include <map>
#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "store/blobs/ZnImageServices.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "session/client/ClientSession.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

namespace {

// Entry names shared by the saving and the loading code. A changed name makes trees stored earlier
// read as if the entry were absent: actions keep their own state, and a hosted part comes back as
// null.
constexpr std::string_view kActionsEntry = "Actions";
constexpr std::string_view kPartClassEntry = "DataPartClass";
constexpr std::string_view kPartEntry = "DataPart";

// The start-up count and the registry it made.
int32_t gStarts = 0;
// Owned by hand: RegisterDataParts makes it on the first start, UnregisterDataParts deletes it on
// the last stop, and it is null outside that span.
TClassList* gRegistry = nullptr;

// The map is a local static, made on first use, so a class can be described before
// RegisterDataParts runs and whatever the order in which units initialise. Keys are descriptor
// addresses, not names.
std::map<const TClassInfo*, TDataPartClassOps>& ClassOpsMap() {
  static std::map<const TClassInfo*, TDataPartClassOps> map;
  return map;
}

// A maker owning a copy of a stored value, so that reading never touches the tree the
// value lies in.
std::unique_ptr<TObjMaker> MakerOnCopy(PCell value) {
  return TObjMaker::CreateOn(CellCopy(value), true);
}

// --- Typed dates and times ----------------------------------------------------------

// A seven-byte event record: four date bytes (century, year in century, month, day),
// then three time bytes (hour, minute, second).
using TEventBytes = std::array<uint8_t, 7>;

// The number of parts a piece of text has, read as the time engine reads them: pieces
// divided by runs of the separator, at most three.
int32_t CountParts(std::string_view piece, char separator) {
  // No text means no part at all, while text without a separator is one part.
  if (piece.empty()) return 0;
  int32_t parts = 1;
  bool inSeparator = false;
  for (char c : piece) {
    if (c == separator) {
      inSeparator = true;
    } else if (inSeparator) {
      ++parts;
      inSeparator = false;
    }
  }
  return parts < 3 ? parts : 3;
}

// The typed text as a record whose parts the text does not give hold 255. The values
// are the time engine's; which parts are given follows the text's shape: a date first
// (unless the text has a colon and no dot), then after blanks a time.
TEventBytes ParseTypedEvent(std::string_view text) {
  // The time engine decides whether the text is valid and what it means; the shape is looked at
  // only afterwards. A conversion error is turned into the user-facing message, so callers see one
  // kind of failure.
  TEvent event;
  try {
    event = StrToEvent(text);
  } catch (const EConvertError&) {
    RaiseError("Ошибка перевода"_cp);
  }
  TEventBytes bytes{};
  // The record is filled in full first. The steps below then overwrite those parts that the engine
  // supplied though the text did not give them.
  event.WriteBytes(bytes.data());

  // Trimming takes control characters as well as blanks, so a stray tab or line end at either side
  // does not upset the counting. The unsigned cast matters for Cp1251 letters, which could
  // otherwise compare as negative and be trimmed away.
  std::string_view rest = text;
  while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= ' ') rest.remove_prefix(1);
  while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= ' ') rest.remove_suffix(1);
  // "12:30" has a colon and no dot, so it is a time alone. "5.3 12:30" has a dot and starts with a
  // date, and a bare "15" has neither and therefore counts as a day.
  const bool hasDate = !(rest.find('.') == std::string_view::npos && rest.find(':') != std::string_view::npos);
  int32_t dateParts = 0;
  if (hasDate) {
    // The first blank ends the date. In "5.3 12:30" the date piece is "5.3" with 2 parts, and
    // "12:30" is left over for the time; without a blank nothing is left and the time has 0 parts.
    const size_t blank = rest.find(' ');
    dateParts = CountParts(rest.substr(0, blank), '.');
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  const int32_t timeParts = CountParts(rest, ':');

  // Date parts in the order they are typed: day, month, then the year's two bytes.
  if (dateParts < 1) bytes[3] = kUnknownPart;
  // The record runs from century to day while the typed order starts at the day, hence the falling
  // indexes. For "5.3" two parts are given: bytes 3 and 2 stay, and bytes 0 and 1 are marked
  // unknown.
  if (dateParts < 2) bytes[2] = kUnknownPart;
  // Century and year in century are typed as one part, so they are known or unknown together.
  if (dateParts < 3) bytes[0] = bytes[1] = kUnknownPart;
  // Time bytes start at index 4. With "12:30" the count is 2, so only byte 6, the second, is
  // marked; with 0 parts all three are.
  for (int32_t i = timeParts; i < 3; ++i) bytes[4 + i] = kUnknownPart;
  return bytes;
}

// Decides which atoms SetText merges part by part. PreviousEvent has a branch for the same three
// classes and raises for others, so a class added here needs a branch there too.
bool IsCalendarClass(const TAtomClass& cls) {
  return cls.InheritsFrom(TAtomDate::StaticClass()) || cls.InheritsFrom(TAtomTime::StaticClass()) ||
         cls.InheritsFrom(TAtomEvent::StaticClass());
}

// The previous value as a record, from seven zero bytes: a date fills the date bytes, a
// time the time bytes, an event all of them; a null atom leaves them zero.
TEventBytes PreviousEvent(const TAtomValue& atom) {
  TEventBytes bytes{};
  const TAtomClass& cls = atom.AtomClass();
  if (cls.InheritsFrom(TAtomDate::StaticClass())) {
    if (!atom.GetIsNull()) static_cast<const TAtomDate&>(atom).GetPacked().WriteBytes(bytes.data());
  } else if (cls.InheritsFrom(TAtomTime::StaticClass())) {
    // A packed time writes its bytes past the four date bytes, so that it lines up with the event
    // layout; the date bytes stay zero.
    if (!atom.GetIsNull()) static_cast<const TAtomTime&>(atom).GetPacked().WriteBytes(bytes.data() + 4);
  } else if (cls.InheritsFrom(TAtomEvent::StaticClass())) {
    if (!atom.GetIsNull()) static_cast<const TAtomEvent&>(atom).GetPacked().WriteBytes(bytes.data());
  } else {
    RaiseError("Недопустимый тип значения"_cp);
  }
  return bytes;
}

}  // namespace

void InitDPTypeFilterRec(TDPTypeFilterRec& rec) {
  rec = TDPTypeFilterRec();
}

// --- TDPAction -------------------------------------------------------------------------

void TDPAction::SaveToMaker(TObjMaker& tree) {
  // LoadActions finds an action by its stored name, so an action saved without one could not be
  // matched again.
  if (Name().empty()) RaiseError("TDPAction.Name не заполнено"_cp);
  TComponentSaver::SaveObject(*this, tree);
}

void TDPAction::LoadFromMaker(TObjMaker& tree) {
  // Loading may set the published Name, so the action's own name is kept beforehand and compared
  // afterwards. A mismatch means that the entry belongs to another action.
  const std::string own = Name();
  TComponentSaver::LoadObject(*this, tree);
  if (Name() != own) RaiseError("TDPAction.Name при загрузке не совпало с родным"_cp);
}

// --- TCustomDataPart -------------------------------------------------------------------

TCustomDataPart::TCustomDataPart(TComponent* owner)
    : TCoreComponent(owner), actions_(std::make_unique<TZnActionList>()) {
  // The list frees its actions, so other references to them, such as defaultAction_, must be
  // dropped when an action goes.
  actions_->SetOwnsActions(true);
}

// The reference to the default action is cleared before the list that owns the action is freed, so
// it does not dangle while the list is being torn down.
TCustomDataPart::~TCustomDataPart() {
  value_.reset();
  defaultAction_ = nullptr;
  actions_.reset();
}

// As in the setters below, an equal value returns early and raises no change hook. Otherwise the
// field is set before the hook runs, so the hook already sees the new state.
void TCustomDataPart::SetEditMode(TDPEditMode mode) {
  if (mode == editMode_) return;
  editMode_ = mode;
  EditModeChanged();
}

void TCustomDataPart::SetElement(int32_t element) {
  if (element == element_) return;
  element_ = element;
  ElementChanged();
}

// The old source is passed to DataSourceChanged because dataSource_ already holds the new one by
// then. The part does not own the source: it asks for a free notification and drops the reference
// when the source goes.
void TCustomDataPart::SetDataSource(TCustomDataSource* source) {
  if (source == dataSource_) return;
  TCustomDataSource* old = dataSource_;
  if (old != nullptr) RemoveFreeNotification(old);
  dataSource_ = source;
  if (source != nullptr) FreeNotification(source);
  DataSourceChanged(old);
}

void TCustomDataPart::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  ActiveChanged();
}

void TCustomDataPart::SetSession(TClientSession* session) {
  if (session == session_) return;
  if (session_ != nullptr) RemoveFreeNotification(session_);
  session_ = session;
  if (session_ != nullptr) FreeNotification(session_);
}

void TCustomDataPart::SetAnchor(TControl* anchor) {
  if (anchor == anchor_) return;
  if (anchor_ != nullptr) RemoveFreeNotification(anchor_);
  anchor_ = anchor;
  if (anchor_ != nullptr) FreeNotification(anchor_);
}

void TCustomDataPart::SetHostEntity(TCustomScenarioEntity* entity) {
  if (entity == hostEntity_) return;
  if (hostEntity_ != nullptr) RemoveFreeNotification(hostEntity_);
  hostEntity_ = entity;
  if (hostEntity_ != nullptr) FreeNotification(hostEntity_);
}

void TCustomDataPart::SetLocked(bool locked) {
  if (locked == locked_) return;
  locked_ = locked;
  UpdateActions();
}

void TCustomDataPart::SetDefaultAction(TDPAction* action) {
  if (action != nullptr) {
    // The default action has to come from this part's own list; a foreign one is refused before
    // anything changes. Null skips the search and clears the default.
    bool own = false;
    for (int32_t i = 0; i < actions_->Count() && !own; ++i) own = actions_->GetAction(i) == action;
    if (!own) throw EInvalidOperation("TCustomDataPart.DefaultAction");
  }
  if (action == defaultAction_) return;
  if (defaultAction_ != nullptr) RemoveFreeNotification(defaultAction_);
  defaultAction_ = action;
  // An action removed from the list is freed there: the reference must not outlive it.
  if (defaultAction_ != nullptr) FreeNotification(defaultAction_);
}

void TCustomDataPart::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == dataSource_) {
    // The source's signals go with it; only the reference is dropped.
    dataSource_ = nullptr;
  }
  // These tests are independent rather than chained, because one component may fill several of the
  // roles, and then each reference to it has to be cleared.
  if (component == session_) session_ = nullptr;
  if (component == anchor_) anchor_ = nullptr;
  if (component == hostEntity_) hostEntity_ = nullptr;
  if (component == defaultAction_) defaultAction_ = nullptr;
}

// --- The value --------------------------------------------------------------------------

TCustomVal* TCustomDataPart::EnsureValue() {
  if (!value_) value_ = CreateValue();
  return value_.get();
}

// Reading refreshes: UpdateValue runs on each call once there is a node. Code that needs a pending
// value left as it is uses EnsureValue instead.
TCustomVal* TCustomDataPart::GetValue() {
  EnsureValue();
  if (value_) UpdateValue();
  return value_.get();
}

// Null in two cases: the part has no value, or its value is not an atom node.
TAtomValue* TCustomDataPart::GetAtomValue() {
  TCustomVal* value = GetValue();
  if (value == nullptr) return nullptr;
  TAtomVal* atom = value->AsAtomNode();
  return atom != nullptr ? atom->GetAtom() : nullptr;
}

// Swaps the node without applying it. SetValue does the same and then applies, so SetText uses
// this one to avoid applying twice.
void TCustomDataPart::ReplaceValue(std::unique_ptr<TCustomVal> value) {
  value_ = std::move(value);
}

void TCustomDataPart::SetValue(std::unique_ptr<TCustomVal> value) {
  value_ = std::move(value);
  ApplyAndNotify();
}

// The after-apply event is raised only when ApplyValue returns; if it throws, listeners hear
// nothing.
void TCustomDataPart::ApplyAndNotify() {
  ApplyValue();
  DoAfterApply();
}

// Checks that the session is in run mode and, for buffered editing, puts a client source into edit
// mode. The value itself is not written here: it remains in value_ afterwards.
void TCustomDataPart::ApplyValue() {
  // The source's refreshes while it goes into edit mode may make a node of their own:
  // the pending one is kept aside and put back, whatever happens.
  std::unique_ptr<TCustomVal> pending = std::move(value_);
  try {
    if (session_ == nullptr || !session_->RunMode()) RaiseError("Не допустима модификация"_cp);
    if (bufferedEdit_) {
      if (auto* client = dynamic_cast<TClDataSource*>(dataSource_)) {
        // A source already being modified is left in its present modification, so several applied
        // values share one edit.
        if (!client->IsModifying()) client->BeginModify(kDSModifyEdit, nullptr, false);
      }
    }
  } catch (...) {
    // The pending value goes back before the error travels on, so a refused edit does not lose
    // what was entered.
    value_ = std::move(pending);
    throw;
  }
  value_ = std::move(pending);
}

// dpemAlwaysOff settles the answer without asking GetCanEdit. Both other modes leave the decision
// to it.
bool TCustomDataPart::CanEditNow() {
  if (editMode_ == dpemAlwaysOff) return false;
  return GetCanEdit();
}

void TCustomDataPart::DoEditRequest() {
  if (OnEditRequest) OnEditRequest(this);
}

void TCustomDataPart::DoAfterApply() {
  if (OnAfterApply) OnAfterApply(this);
}

// Without a complete filter, both the function and the host class, each value type is accepted.
bool TCustomDataPart::AcceptsValue(const TDPTypeFilterRec& rec) const {
  if (accept_.Accepts == nullptr || accept_.HostClass == nullptr) return true;
  return accept_.Accepts(*accept_.HostClass, rec);
}

// Copies by storing the source and loading the result, so only what SaveToMaker writes is carried
// over. The data source is not passed along here, and the selection panel sets it on its clone
// itself. The const_cast is needed because SaveToMaker is not const.
void TCustomDataPart::Assign(const TObject& source) {
  auto* part = dynamic_cast<const TCustomDataPart*>(&source);
  if (part == nullptr) throw EInvalidCast();
  auto tree = TObjMaker::CreateNew();
  const_cast<TCustomDataPart*>(part)->SaveToMaker(*tree);
  LoadFromMaker(*tree);
}

// --- Class operations ---------------------------------------------------------------

std::string TCustomDataPart::ClassKindCaption(const TClassInfo& cls) {
  return std::string(cls.Name);
}

std::string TCustomDataPart::ClassKindDescription(const TClassInfo& cls) {
  (void)cls;
  return std::string();
}

const TClassInfo* TCustomDataPart::ClassPropPanelClass(const TClassInfo& cls) {
  (void)cls;
  return nullptr;
}

// The question goes through the class operations of the object's real class, so an instance and
// the registry listing give the same answer for a kind.
std::string TCustomDataPart::GetKindCaption() const {
  return DataPartClassOps(ClassType()).GetKindCaption(ClassType());
}

std::string TCustomDataPart::GetKindDescription() const {
  return DataPartClassOps(ClassType()).GetKindDescription(ClassType());
}

const TClassInfo* TCustomDataPart::GetPropPanelClass() const {
  return DataPartClassOps(ClassType()).GetPropPanelClass(ClassType());
}

// --- Virtual operations -------------------------------------------------------------

void TCustomDataPart::ApplySort(bool on) {
  // Switching the sort off is accepted in any state; only switching it on requires IsSorted.
  if (on && !IsSorted()) RaiseError("Сортировка запрещена"_cp);
}

void TCustomDataPart::DataSourceChanged(TCustomDataSource* old) {
  (void)old;
  // The handler is disconnected before it is connected again, so the part does not keep hearing
  // the source it has left. Sources that are not client sources get no connection.
  if (TSignalConnections* connections = GetConnections())
    connections->DisconnectHandler(SignalMethod<&TCustomDataPart::DataSignalHandler>(this));
  if (auto* client = dynamic_cast<TClDataSource*>(dataSource_))
    GetConnections()->Connect(client->OnSelectionChanged, SignalMethod<&TCustomDataPart::DataSignalHandler>(this));
}

void TCustomDataPart::DataSignalHandler(TObject* sender, intptr_t param) {
  (void)sender;
  (void)param;
  DataSourceNotify();
}

void TCustomDataPart::DoMessage(TDPAction* action) {
  if (OnMessage) OnMessage(action);
}

void TCustomDataPart::DoNotify(TDPAction* action, bool success) {
  if (OnNotify) OnNotify(action, success);
}

void TCustomDataPart::DoChanged() {
  if (OnChanged) OnChanged(this);
}

void TCustomDataPart::DoApplied() {
  if (OnApplied) OnApplied(this);
}

std::string TCustomDataPart::GetCaption() {
  return std::string(ClassName());
}

// --- Storing ----------------------------------------------------------------------------

void TCustomDataPart::SaveToMaker(TObjMaker& tree) {
  TComponentSaver::SaveObject(*this, tree);
  auto list = TObjMaker::CreateNew();
  // Actions are stored in a list of their own under numbers from 1, the numbering LoadActions
  // walks. An entry in the list that is not a TDPAction stops the save.
  for (int32_t i = 0; i < actions_->Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(actions_->GetAction(i));
    if (action == nullptr) throw EInvalidCast();
    list->Enter(i + 1);
    action->SaveToMaker(*list);
    list->Leave();
  }
  TComponentSaver::StoreValue(tree, kActionsEntry, list->ExtractObj(true));
}

void TCustomDataPart::LoadFromMaker(TObjMaker& tree) {
  TComponentSaver::LoadObject(*this, tree);
  // A tree without the actions entry is accepted, and the actions then keep the state they have.
  if (PCell value = TComponentSaver::FindValue(tree, kActionsEntry)) LoadActions(value);
}

// Entries are matched to existing actions by name, not by position, so reordering a kind's actions
// does not disturb stored data. Loading never adds an action: it only sets the state of those the
// part already has. Empty numbers and entries without a name are skipped.
void TCustomDataPart::LoadActions(PCell value) {
  auto list = MakerOnCopy(value);
  const int32_t count = list->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (list->GetCell(i) == nullptr) continue;
    TMakerLevel level(*list, i);
    PCell name = TComponentSaver::FindValue(*list, "Name");
    if (name == nullptr) continue;
    auto* action = dynamic_cast<TDPAction*>(actions_->FindByName(CellToStr(name)));
    // An entry of an action this kind does not have is left alone.
    if (action != nullptr) action->LoadFromMaker(*list);
  }
}

// --- TDPCustomText -----------------------------------------------------------------------

void TDPCustomText::SetTemplate(std::string_view text) {
  if (text == template_) return;
  template_ = std::string(text);
  DoApplied();
}

std::string TDPCustomText::GetText() {
  TCustomVal* value = GetValue();
  return value != nullptr ? value->GetDisplayText() : std::string();
}

// Date and time values are merged with the previous value, other atoms take the text directly, and
// values without an atom use their own SetText. When CreateValue gives no node, nothing is changed
// or applied.
void TDPCustomText::SetText(std::string_view text) {
  TCustomVal* value = EnsureValue();
  if (value == nullptr) return;
  TAtomVal* node = value->AsAtomNode();
  TAtomValue* atom = node != nullptr ? node->GetAtom() : nullptr;
  if (atom != nullptr && IsCalendarClass(atom->AtomClass())) {
    // Parsed first: a text that is no date or time leaves the value as it was.
    TEventBytes typed = ParseTypedEvent(text);
    // Parts left out of the text come from the old value. With the old bytes 20,24,3,5,10,20,30,
    // typing "12:45" gives 255,255,255,255,12,45,255 and ends as 20,24,3,5,12,45,30: the same day,
    // a new hour and minute, the old second. Over a null value the missing parts become 0.
    const TEventBytes previous = PreviousEvent(*atom);
    for (size_t i = 0; i < typed.size(); ++i)
      if (typed[i] == kUnknownPart) typed[i] = previous[i];
    // The merged event goes into a fresh node, and the old one is replaced only once the new one
    // is complete. An error on the way therefore leaves the current value in place.
    std::unique_ptr<TCustomVal> made = CreateValue();
    TAtomVal* madeNode = made != nullptr ? made->AsAtomNode() : nullptr;
    if (madeNode == nullptr || madeNode->GetAtom() == nullptr) RaiseError("Недопустимый тип значения"_cp);
    madeNode->GetAtom()->SetAsEvent(TEvent::FromBytes(typed.data()));
    ReplaceValue(std::move(made));
  } else if (atom != nullptr) {
    atom->SetAsString(text);
  } else {
    value->SetText(text);
  }
  ApplyAndNotify();
}

// --- Class descriptors and the registry ---------------------------------------------

const TDataPartClassOps& DataPartClassOps(const TClassInfo& cls) {
  static const TDataPartClassOps base{&TCustomDataPart::ClassKindCaption, &TCustomDataPart::ClassKindDescription,
                                      &TCustomDataPart::ClassPropPanelClass};
  const auto& map = ClassOpsMap();
  for (const TClassInfo* c = &cls; c != nullptr; c = c->Parent) {
    auto found = map.find(c);
    if (found != map.end()) return found->second;
  }
  return base;
}

void DescribeDataPartClass(const TClassInfo& cls, const TDataPartClassOps& ops) {
  // Missing operations are filled with the base ones, so callers can use the three pointers
  // without testing them. Describing a class again replaces its earlier entry.
  TDataPartClassOps filled = ops;
  if (filled.GetKindCaption == nullptr) filled.GetKindCaption = &TCustomDataPart::ClassKindCaption;
  if (filled.GetKindDescription == nullptr) filled.GetKindDescription = &TCustomDataPart::ClassKindDescription;
  if (filled.GetPropPanelClass == nullptr) filled.GetPropPanelClass = &TCustomDataPart::ClassPropPanelClass;
  ClassOpsMap()[&cls] = filled;
}

// Null before the first RegisterDataParts and after the last UnregisterDataParts, so callers have
// to test it, as FillKinds does.
TClassList* DataPartClassList() {
  return gRegistry;
}

const TClassInfo& FindDataPartClass(std::string_view className) {
  if (gRegistry == nullptr) RaiseErrorFmt("Класс \"%s\" не зарегистрирован"_cp, {className});
  return gRegistry->ClassByName(className);
}

std::unique_ptr<TCustomDataPart> CreateDataPartOfClass(std::string_view className) {
  std::unique_ptr<TObject> made = FindDataPartClass(className).CreateInstance();
  auto* part = dynamic_cast<TCustomDataPart*>(made.get());
  if (part == nullptr) throw EInvalidCast();
  // Ownership is released only after the cast has succeeded; on a failed cast the first pointer
  // still frees the object.
  made.release();
  return std::unique_ptr<TCustomDataPart>(part);
}

// --- Helpers of hosts -----------------------------------------------------------------

std::unique_ptr<TCustomDataPart> CloneDataPart(const TCustomDataPart* part) {
  if (part == nullptr) return nullptr;
  // The clone is made of the part's real class, not the static one, so a derived kind keeps its
  // own stored properties. A null part gives a null clone.
  std::unique_ptr<TCustomDataPart> clone = NewOfOwnClass(*part);
  clone->Assign(*part);
  return clone;
}

void LoadDataPart(TCustomDataPart& part, PCell cell) {
  auto tree = MakerOnCopy(cell);
  part.LoadFromMaker(*tree);
}

PCell SaveDataPart(TCustomDataPart& part) {
  auto tree = TObjMaker::CreateNew();
  part.SaveToMaker(*tree);
  return tree->ExtractObj(true);
}

void SaveHostedDataPart(TObjMaker& tree, TCustomDataPart& part) {
  // The class name is stored beside the part, because loading has to make an instance of the right
  // class before it can read the part's own tree.
  TComponentSaver::StoreValue(tree, kPartClassEntry, StrToCell(part.ClassName()));
  TComponentSaver::StoreValue(tree, kPartEntry, SaveDataPart(part));
}

std::unique_ptr<TCustomDataPart> LoadHostedDataPart(TObjMaker& tree) {
  PCell className = TComponentSaver::FindValue(tree, kPartClassEntry);
  // No class entry means that no part was stored, which is a normal result and not an error. A
  // class entry without a part entry gives a part in its initial state.
  if (className == nullptr) return nullptr;
  std::unique_ptr<TCustomDataPart> part = CreateDataPartOfClass(CellToStr(className));
  part->SetLoading(true);
  if (PCell stored = TComponentSaver::FindValue(tree, kPartEntry)) LoadDataPart(*part, stored);
  part->SetLoading(false);
  // Prepare comes after the loading state has ended, so it works with the properties already read.
  part->Prepare();
  return part;
}

// --- TDataPartPropPanel ---------------------------------------------------------------

TDataPartPropPanel::TDataPartPropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  editCheck_ = AddCheckBox("Редакция"_cp, nullptr);
}

// The part is not owned here; only the request to be told of its removal is withdrawn. The part
// must therefore still exist or have announced its removal, which sets dataPart_ to null.
TDataPartPropPanel::~TDataPartPropPanel() {
  if (dataPart_ != nullptr) TComponent::RemoveFreeNotification(dataPart_);
}

void TDataPartPropPanel::SetDataPart(TCustomDataPart* part) {
  if (part == dataPart_) return;
  if (dataPart_ != nullptr) TComponent::RemoveFreeNotification(dataPart_);
  dataPart_ = part;
  if (dataPart_ != nullptr) TComponent::FreeNotification(dataPart_);
  DataPartChanged();
}

void TDataPartPropPanel::SetEditCheckVisible(bool flag) {
  editCheck_->SetVisible(flag);
}

void TDataPartPropPanel::LoadControls() {
  if (dataPart_ == nullptr) return;
  // The box has two states for three modes: dpemAuto and dpemAlwaysOn both show as checked.
  editCheck_->SetChecked(dataPart_->EditMode() != dpemAlwaysOff ? 1 : 0);
}

void TDataPartPropPanel::ApplyChanges() {
  if (dataPart_ == nullptr) return;
  // A checked box is written as dpemAuto, an unchecked one as dpemAlwaysOff.
  dataPart_->SetEditMode(editCheck_->IsChecked() ? dpemAuto : dpemAlwaysOff);
}

void TDataPartPropPanel::Notification(TComponent* component, TComponentOperation operation) {
  TZnPropPanelCustom::Notification(component, operation);
  if (operation == opRemove && component == dataPart_) dataPart_ = nullptr;
}

// --- TSelectDataPartPropPanel --------------------------------------------------------

TSelectDataPartPropPanel::TSelectDataPartPropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Получатель"_cp;
  ImageName = "list:apply";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  combo_ = AddComboBox("Тип получателя"_cp, ckLeft, [this](TObject*) { KindChosen(); });
  box_ = AddGroupBox("Свойства получателя"_cp, gbColumn | gbPush);
  boxLayout_ = CurrentLayout();
  PopLayout();
  // The group fills the page: the kind panels it hosts come and go and differ in size.
  box_->SetHeightMode(0);
  box_->SetLayoutHeight(100);
}

// The kind panel is freed by hand because it refers to working_. Members are destroyed before the
// base class releases its children, so the panel would otherwise outlive its part and withdraw its
// notification from a freed object.
TSelectDataPartPropPanel::~TSelectDataPartPropPanel() {
  // The kind panel goes with the panel's children; the working part after it.
  FreeKindPanel();
  if (editedPart_ != nullptr) TComponent::RemoveFreeNotification(editedPart_);
  if (dataSource_ != nullptr) TComponent::RemoveFreeNotification(dataSource_);
}

void TSelectDataPartPropPanel::SetEditedPart(TCustomDataPart* part) {
  if (part == editedPart_) return;
  if (editedPart_ != nullptr) TComponent::RemoveFreeNotification(editedPart_);
  editedPart_ = part;
  if (editedPart_ != nullptr) TComponent::FreeNotification(editedPart_);
}

void TSelectDataPartPropPanel::SetDataSource(TCustomDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_ != nullptr) TComponent::RemoveFreeNotification(dataSource_);
  dataSource_ = source;
  if (dataSource_ != nullptr) TComponent::FreeNotification(dataSource_);
}

// Hands the working part to the caller and leaves this panel without one. The kind panel is
// detached first, as it would otherwise keep a pointer to a part that is no longer held here.
// Edits still in the controls are not collected: ApplyChanges does that and has to come before.
std::unique_ptr<TCustomDataPart> TSelectDataPartPropPanel::TakePanelDataPart() {
  if (kindPanel_ != nullptr) kindPanel_->SetDataPart(nullptr);
  return std::move(working_);
}

void TSelectDataPartPropPanel::LoadControls() {
  // The kind panel goes first, since it points to the working part that the next line replaces.
  FreeKindPanel();
  working_ = CloneDataPart(editedPart_);
  // The clone does not receive the data source through storing, so it is set here. A clone exists
  // only if editedPart_ is not null, which makes the access valid.
  if (working_) working_->SetDataSource(editedPart_->DataSource());
  FillKinds();
  ShowWorkingKind();
  BuildKindPanel();
}

void TSelectDataPartPropPanel::ApplyChanges() {
  if (kindPanel_ != nullptr) kindPanel_->ExecuteApply();
}

void TSelectDataPartPropPanel::FillKinds() {
  // While this is set, KindChosen ignores the combo, so filling the list is not taken for a choice
  // by the user. The catch clears it too, or the combo would stay deaf after an error.
  filling_ = true;
  try {
    combo_->Clear();
    if (AllowNone) combo_->AddItem("[Не выбран]"_cp, "", 0);
    if (TClassList* list = DataPartClassList()) {
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        const TClassInfo& cls = list->GetItem(i);
        // Each item carries the address of its class descriptor, and the empty choice carries 0.
        // ShowWorkingKind and KindChosen rely on this pairing, with 0 meaning no working part.
        combo_->AddItem(DataPartClassOps(cls).GetKindCaption(cls), "", reinterpret_cast<intptr_t>(&cls));
      }
    }
  } catch (...) {
    filling_ = false;
    throw;
  }
  filling_ = false;
}

void TSelectDataPartPropPanel::ShowWorkingKind() {
  filling_ = true;
  const intptr_t data = working_ ? reinterpret_cast<intptr_t>(&working_->ClassType()) : 0;
  combo_->SetSelected(dynamic_cast<TZnTreeItem*>(combo_->Items().FindByData(data)));
  filling_ = false;
}

void TSelectDataPartPropPanel::KindChosen() {
  if (filling_) return;
  const auto* chosen = reinterpret_cast<const TClassInfo*>(combo_->SelectedData());
  const TClassInfo* current = working_ ? &working_->ClassType() : nullptr;
  // Choosing the present kind again changes nothing, so the settings are kept and no question is
  // asked.
  if (chosen == current) return;
  if (working_ &&
      !AskConfirmation("Изменение"_cp, "Изменение типа получателя приведет \rк потере настроек текущего.\r\rПродолжить ?"_cp)) {
    // On refusal the combo already shows the new kind, so it is set back to the kind of the
    // working part.
    ShowWorkingKind();
    return;
  }
  // The source is read before the old part is destroyed. A source set on the part wins over the
  // panel's own.
  TCustomDataSource* source = working_ && working_->DataSource() != nullptr ? working_->DataSource() : dataSource_;
  FreeKindPanel();
  working_.reset();
  if (chosen != nullptr) {
    std::unique_ptr<TObject> made = chosen->CreateInstance();
    auto* part = dynamic_cast<TCustomDataPart*>(made.get());
    if (part == nullptr) throw EInvalidCast();
    made.release();
    working_.reset(part);
    working_->SetDataSource(source);
  }
  BuildKindPanel();
  if (OnChanged) OnChanged(this);
}

void TSelectDataPartPropPanel::FreeKindPanel() {
  TDataPartPropPanel* panel = kindPanel_;
  // The field is cleared before the delete, so code that runs during the destruction finds no
  // panel instead of a half-destroyed one.
  kindPanel_ = nullptr;
  delete panel;
}

void TSelectDataPartPropPanel::BuildKindPanel() {
  // Without a working part, or for a kind with no panel class, the group stays empty and
  // kindPanel_ stays null, which the other methods test for.
  if (!working_) return;
  const TClassInfo* panelClass = working_->GetPropPanelClass();
  if (panelClass == nullptr) return;
  TBuilderTarget target(*boxLayout_);
  TZnCustomPanel* made = AddControl(*panelClass);
  kindPanel_ = dynamic_cast<TDataPartPropPanel*>(made);
  if (kindPanel_ == nullptr) {
    delete made;
    throw EInvalidCast();
  }
  kindPanel_->SetEditCheckVisible(ShowEditCheck);
  kindPanel_->SetDataPart(working_.get());
}

void TSelectDataPartPropPanel::Notification(TComponent* component, TComponentOperation operation) {
  TZnPropPanelCustom::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == editedPart_) editedPart_ = nullptr;
  if (component == dataSource_) dataSource_ = nullptr;
  // Covers a kind panel destroyed from elsewhere; FreeKindPanel has already cleared the field by
  // the time it deletes.
  if (component == kindPanel_) kindPanel_ = nullptr;
}

// --- Start-up ---------------------------------------------------------------------------

void RegisterDataParts() {
  // Starts are counted, and only the first does the work. After two starts the first stop brings
  // the count from 2 to 1 and keeps everything, and the second brings it to 0 and takes it down.
  if (gStarts++ > 0) return;
  gRegistry = new TClassList(&TCustomDataPart::StaticClass());
  using P = TCustomDataPart;
  RegisterPublishedProps(
      P::StaticClass(),
      {
          TextProp<P>("Name", [](const P& o) { return o.Name; }, [](P& o, std::string_view v) { o.Name = v; }),
          OrdinalProp<P>("Tag", TPropKind::Integer, 0, [](const P& o) { return o.Tag; },
                         [](P& o, int32_t v) { o.Tag = v; }),
          OrdinalProp<P>(
              "EditMode", TPropKind::Enumeration, dpemAuto, [](const P& o) { return o.EditMode(); },
              [](P& o, int32_t v) {
                // The number may come from stored data, so it is checked before the cast; a value
                // outside the enumeration must not reach SetEditMode.
                if (v < dpemAuto || v > dpemAlwaysOn) throw EConvertError("EditMode");
                o.SetEditMode(static_cast<TDPEditMode>(v));
              },
              {"dpemAuto", "dpemAlwaysOff", "dpemAlwaysOn"}),
      });
  using T = TDPCustomText;
  RegisterPublishedProps(T::StaticClass(),
                         {TextProp<T>("Template", [](const T& o) { return o.Template(); },
                                      [](T& o, std::string_view v) { o.SetTemplate(v); })});
  using A = TDPAction;
  RegisterPublishedProps(
      A::StaticClass(),
      {
          TextProp<A>("Name", [](const A& o) { return o.Name(); }, [](A& o, std::string_view v) { o.SetName(v); }),
          OrdinalProp<A>("Selected", TPropKind::Boolean, 0, [](const A& o) { return o.Selected ? 1 : 0; },
                         [](A& o, int32_t v) { o.Selected = v != 0; }),
      });
}

void UnregisterDataParts() {
  // A stop without a start is ignored and does not drive the count below zero, which would spoil
  // the next start.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TDPAction::StaticClass());
  UnregisterPublishedProps(TDPCustomText::StaticClass());
  UnregisterPublishedProps(TCustomDataPart::StaticClass());
  delete gRegistry;
  // Reset so that DataPartClassList reports no registry and a later start can make a new one.
  gRegistry = nullptr;
}

}  // namespace zn
