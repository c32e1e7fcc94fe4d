/*
 * Keeps user commands as actions, gathers them in lists and merges them across groups. An action
 * passes changes of its image to the links that show it, saves only what differs from its
 * defaults, and runs for an optional target. A list holds plain pointers, deletes its actions only
 * when told to own them, and uses free notifications to forget those destroyed elsewhere. A group
 * builds its list from several sets, with one merged action per GroupKey that runs the matching
 * originals. RegisterActions and UnregisterActions create and delete the shared class list.
 */
#include "controls/lists/ZnAction.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// The child numbers of a saved block. SaveToBlock and LoadFromBlock share them, so changing one
// makes blocks saved earlier read wrongly.
constexpr int32_t kChildCaption = 1;
constexpr int32_t kChildHint = 2;
constexpr int32_t kChildImageName = 3;
constexpr int32_t kChildShortCut = 4;
constexpr int32_t kChildData = 5;

[[noreturn]] void IndexError(int32_t index) {
  RaiseErrorFmt("Индекс выходит за пределы (%d)"_cp, {index});
}

// Null until RegisterActions has run and again after UnregisterActions, which deletes the list.
TClassList* gActionClasses = nullptr;

}  // namespace

// --- TZnCustomAction ----------------------------------------------------------------------

TZnCustomAction::~TZnCustomAction() = default;

void TZnCustomAction::SetImageName(std::string_view name) {
  // An unchanged name ends here, so neither the links nor Change hear of it.
  if (name == imageName_) return;
  imageName_ = name;
  for (int32_t i = 0; i < ClientCount(); ++i) {
    TBasicActionLink* link = Client(i);
    // Control links and menu links are separate types, so each link is tested for both. SetImage
    // below reaches control links only.
    if (auto* control = dynamic_cast<TZnCustomActionLink*>(link)) control->SetImageName(imageName_);
    if (auto* menu = dynamic_cast<TZnCustomMenuActionLink*>(link)) menu->SetImageName(imageName_);
  }
  Change();
}

void TZnCustomAction::SetImage(std::unique_ptr<TZnImage> image) {
  // If the argument already holds the action's own image, two owners would delete it twice, so the
  // argument gives it up. Two nulls also end here, without a call of Change.
  if (image.get() == image_.get()) {
    (void)image.release();  // held already
    return;
  }
  image_ = std::move(image);
  for (int32_t i = 0; i < ClientCount(); ++i) {
    // The links get a plain pointer while the action stays the owner; it is null when the image
    // has been taken away.
    if (auto* control = dynamic_cast<TZnCustomActionLink*>(Client(i))) control->SetImage(image_.get());
  }
  Change();
}

// Index 0 is the main shortcut and the extra ones follow from 1. With two extra shortcuts, 0 to 2
// are valid and 3 raises the index error.
TShortCut TZnCustomAction::GetShortCutAt(int32_t index) const {
  if (index == 0) return GetShortCut();
  if (index < 0 || index > static_cast<int32_t>(ExtraShortCuts.size())) IndexError(index);
  return ExtraShortCuts[static_cast<size_t>(index - 1)];
}

bool TZnCustomAction::HasShortCut(TShortCut shortCut) const {
  if (shortCut == GetShortCut()) return true;
  return std::find(ExtraShortCuts.begin(), ExtraShortCuts.end(), shortCut) != ExtraShortCuts.end();
}

std::string TZnCustomAction::GetShortCutsText() const {
  std::string text;
  for (int32_t i = 0; i < GetShortCutCount(); ++i) {
    const std::string item = ShortCutToText(GetShortCutAt(i));
    // The comma depends on the text so far, not on the index, so a main shortcut without text
    // leaves no comma at the front.
    if (!text.empty()) text += ", ";
    text += item;
  }
  return text;
}

// Goes through the setters, so an image name that changes reaches the links as well. Extra
// shortcuts and the image object are left alone.
void TZnCustomAction::ResetToDefaults() {
  SetCaption(DefaultCaption);
  SetImageName(DefaultImageName);
  SetHint(DefaultHint);
  SetShortCut(DefaultShortCut);
}

void TZnCustomAction::SetState(uint8_t state) {
  if (state == state_) return;
  state_ = state;
  StateChanged();
}

bool TZnCustomAction::ExecuteFor(TObject* target) {
  // Set before the run so that the handler can read which object it works on.
  Target = target;
  return Execute();
}

bool TZnCustomAction::Execute() {
  // A disabled or hidden action answers false, which lets ExecuteShortCut try the next action with
  // the same shortcut.
  if (!Enabled() || !Visible()) return false;
  bool handled = false;
  try {
    handled = TCustomAction::Execute();
  } catch (...) {
    // A handler that throws must not leave its target behind for a later run, so it is cleared
    // here just as after a normal return.
    Target = nullptr;
    throw;
  }
  Target = nullptr;
  return handled;
}

void TZnCustomAction::Assign(const TCustomAction& source) {
  TCustomAction::Assign(source);
  const auto* other = dynamic_cast<const TZnCustomAction*>(&source);
  // A source of another action type has given all it can through the base Assign, and there is
  // nothing to copy from itself.
  if (other == nullptr || other == this) return;
  SetImageName(other->imageName_);
  // Each action owns its image, so the source's is cloned; sharing the pointer would delete it
  // twice.
  SetImage(TZnImage::Clone(other->image_.get()));
  Target = other->Target;
  ExtraShortCuts = other->ExtraShortCuts;
  DefaultHint = other->DefaultHint;
  DefaultImageName = other->DefaultImageName;
  DefaultCaption = other->DefaultCaption;
  DefaultShortCut = other->DefaultShortCut;
}

// Only values that differ from the defaults are written. An action with default caption, hint and
// image name but a changed shortcut gives a block with children 4 and 5 alone.
PCell TZnCustomAction::SaveToBlock() {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  if (Caption() != DefaultCaption) maker->WriteStr(kChildCaption, Caption());
  if (Hint() != DefaultHint) maker->WriteStr(kChildHint, Hint());
  if (imageName_ != DefaultImageName) maker->WriteStr(kChildImageName, imageName_);
  if (GetShortCut() != DefaultShortCut) maker->WriteInt(kChildShortCut, GetShortCut());
  // Child 5 is written even when SaveData adds nothing, so that there is a node to enter. What
  // SaveData writes goes inside it, apart from the four numbers above.
  maker->WriteCell(kChildData, NodeCellCreate(0));
  maker->Enter(kChildData);
  SaveData(*maker);
  maker->Leave();
  return maker->ExtractObj(true);
}

// A child missing from the block leaves the property as it is and does not reset it. The saved
// state therefore comes back in full only on an action that stands at its defaults. A null block
// changes nothing.
void TZnCustomAction::LoadFromBlock(PCell block) {
  if (block == nullptr) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
  if (maker->GetCell(kChildCaption) != nullptr) SetCaption(maker->ReadStr(kChildCaption));
  if (maker->GetCell(kChildHint) != nullptr) SetHint(maker->ReadStr(kChildHint));
  if (maker->GetCell(kChildImageName) != nullptr) SetImageName(maker->ReadStr(kChildImageName));
  // Only the low 16 bits of the stored integer are kept: 0x10041 becomes 0x0041.
  if (maker->GetCell(kChildShortCut) != nullptr)
    SetShortCut(static_cast<TShortCut>(maker->ReadInt(kChildShortCut) & 0xFFFF));
  maker->Enter(kChildData);
  LoadData(*maker);
  maker->Leave();
}

// --- TZnAction ------------------------------------------------------------------------------

TZnAction* TZnAction::CreateInCategory(TComponent* owner, std::string_view category, std::string_view caption,
                                       std::string_view hint, std::string_view imageName, TNotifyEvent handler) {
  auto* action = new TZnAction(owner);
  action->SetCategory(category);
  action->SetCaption(caption);
  action->SetHint(hint);
  action->SetImageName(imageName);
  action->OnExecute = std::move(handler);
  return action;
}

TZnAction* TZnAction::CreateNamedInCategory(TComponent* owner, std::string_view name, std::string_view category,
                                            std::string_view caption, std::string_view hint,
                                            std::string_view imageName, TNotifyEvent handler) {
  TZnAction* action = CreateInCategory(owner, category, caption, hint, imageName, std::move(handler));
  action->SetName(name);
  return action;
}

TZnAction* TZnAction::CreateShortCut(TComponent* owner, std::string_view caption, std::string_view imageName,
                                     TShortCut shortCut, TNotifyEvent handler) {
  auto* action = new TZnAction(owner);
  action->SetCaption(caption);
  // The caption doubles as the hint. The Default fields are not filled here, unlike in
  // CreateWithDefaults.
  action->SetHint(caption);
  action->SetImageName(imageName);
  action->SetShortCut(shortCut);
  action->OnExecute = std::move(handler);
  return action;
}

TZnAction* TZnAction::CreateNamedShortCut(TComponent* owner, std::string_view name, std::string_view caption,
                                          std::string_view imageName, TShortCut shortCut, TNotifyEvent handler) {
  TZnAction* action = CreateShortCut(owner, caption, imageName, shortCut, std::move(handler));
  action->SetName(name);
  return action;
}

TZnAction* TZnAction::CreateWithDefaults(TComponent* owner, std::string_view caption, std::string_view imageName,
                                         TShortCut shortCut, TNotifyEvent handler) {
  auto* action = new TZnAction(owner);
  action->DefaultCaption = caption;
  action->DefaultImageName = imageName;
  action->DefaultShortCut = shortCut;
  action->OnExecute = std::move(handler);
  // The defaults must be filled first, since this call copies them into the live properties. Until
  // one of these is changed, SaveToBlock finds no difference in them and leaves them out.
  action->ResetToDefaults();
  return action;
}

void TZnGroupedAction::Assign(const TCustomAction& source) {
  TZnAction::Assign(source);
  // The group key is copied only from another grouped action; any other source leaves the present
  // key in place.
  if (const auto* other = dynamic_cast<const TZnGroupedAction*>(&source)) GroupKey = other->GroupKey;
}

// --- TZnActionList ----------------------------------------------------------------------------

TZnActionList::~TZnActionList() { ClearEntries(); }

void TZnActionList::EnsureEntries() {
  if (entries_ == nullptr) entries_ = std::make_unique<TEntries>();
}

// Empties the list without calling OnChange, which suits the destructor and Assign; Clear adds the
// call.
void TZnActionList::ClearEntries() {
  if (entries_ == nullptr) return;
  std::vector<TZnCustomAction*> actions;
  // The pointers are moved out first, so a notification that arrives while an action is being
  // deleted finds an empty list and cannot disturb this loop.
  actions.swap(entries_->Actions);
  for (TZnCustomAction* action : actions) {
    RemoveFreeNotification(action);
    if (entries_->Owns) delete action;
  }
}

void TZnActionList::Changed() {
  if (OnChange) OnChange(this);
}

void TZnActionList::CheckUniqueName(const TZnCustomAction& action) const {
  // An empty name counts like any other, so two unnamed actions clash.
  if (FindByName(action.Name()) != nullptr) RaiseError("Совпадение имени"_cp);
}

void TZnActionList::Add(TZnCustomAction* action) {
  if (action == nullptr) return;
  // This check comes before the search for the pointer. With UniqueNames set, adding the same
  // action again raises an error; otherwise the second call does nothing.
  if (UniqueNames) CheckUniqueName(*action);
  EnsureEntries();
  std::vector<TZnCustomAction*>& actions = entries_->Actions;
  if (std::find(actions.begin(), actions.end(), action) != actions.end()) return;
  actions.push_back(action);
  // Asks to be told when the action is destroyed, so that Notification can drop the pointer.
  FreeNotification(action);
  Changed();
}

void TZnActionList::AddActions(const std::vector<TZnCustomAction*>& actions) {
  for (TZnCustomAction* action : actions) Add(action);
  // Each Add that succeeds has already called OnChange, so three new actions give four calls, and
  // an empty vector gives one.
  Changed();
}

void TZnActionList::Remove(TZnCustomAction* action) {
  if (entries_ == nullptr || action == nullptr) return;
  std::vector<TZnCustomAction*>& actions = entries_->Actions;
  auto found = std::find(actions.begin(), actions.end(), action);
  if (found == actions.end()) return;
  RemoveFreeNotification(action);
  // The pointer leaves the list before the action is deleted, so neither Notification nor OnChange
  // meets a dead entry. In an owning list the caller's pointer is dead after this call.
  actions.erase(found);
  if (entries_->Owns) delete action;
  Changed();
}

void TZnActionList::Clear() {
  ClearEntries();
  Changed();
}

TZnCustomAction* TZnActionList::GetAction(int32_t index) const {
  // While entries_ is null, Count() must answer 0, so that every index is refused before entries_
  // is used.
  if (index < 0 || index >= Count()) IndexError(index);
  return entries_->Actions[static_cast<size_t>(index)];
}

TZnCustomAction* TZnActionList::FindByName(std::string_view name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetAction(i)->Name() == name) return GetAction(i);
  return nullptr;
}

TZnCustomAction* TZnActionList::FindByCaption(std::string_view caption) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetAction(i)->Caption() == caption) return GetAction(i);
  return nullptr;
}

TZnCustomAction* TZnActionList::FindByShortCut(TShortCut shortCut) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetAction(i)->HasShortCut(shortCut)) return GetAction(i);
  return nullptr;
}

bool TZnActionList::ExecuteShortCut(TShortCut shortCut, TObject* target) {
  // A handler may change the list: the index is checked on every round.
  for (int32_t i = 0; i < Count(); ++i) {
    TZnCustomAction* action = GetAction(i);
    // An action that has the shortcut but is disabled, hidden or does not handle it does not end
    // the search; the first one that handles it does.
    if (action->HasShortCut(shortCut) && action->ExecuteFor(target)) return true;
  }
  return false;
}

void TZnActionList::SetOwnsActions(bool owns) {
  EnsureEntries();
  // The flag is read when an action is removed, not when it is added, so a change applies to those
  // already in the list too.
  entries_->Owns = owns;
}

bool TZnActionList::GetOwnsActions() {
  // Makes the entries if there are none, so that the flag has a place to be read from; this is why
  // the getter is not const.
  EnsureEntries();
  return entries_->Owns;
}

void TZnActionList::Assign(const TZnActionList& source) {
  // Without this test the list would empty itself before copying.
  if (&source == this) return;
  ClearEntries();
  if (source.entries_ == nullptr) return;
  EnsureEntries();
  // Only the pointers are copied: both lists then refer to the same actions, this list keeps its
  // own Owns flag, and OnChange is not called.
  entries_->Actions = source.entries_->Actions;
  for (TZnCustomAction* action : entries_->Actions) FreeNotification(action);
}

void TZnActionList::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || entries_ == nullptr) return;
  // An action destroyed elsewhere is forgotten, owned or not: it must not be freed again.
  std::vector<TZnCustomAction*>& actions = entries_->Actions;
  actions.erase(std::remove(actions.begin(), actions.end(), component), actions.end());
}

// --- TZnActionGroup ---------------------------------------------------------------------------

void TZnActionGroup::AddToGroup(int32_t key, TZnCustomAction* action) {
  // The groups keep plain pointers and ask for no free notification, so the actions must live as
  // long as the groups refer to them.
  if (groups_ == nullptr) groups_ = std::make_unique<std::map<int32_t, std::vector<TZnCustomAction*>>>();
  (*groups_)[key].push_back(action);
}

void TZnActionGroup::AddListToGroup(int32_t key, const TZnActionList& list) {
  for (int32_t i = 0; i < list.Count(); ++i) AddToGroup(key, list.GetAction(i));
}

// Fills the list from the groups. A single group gives its own actions; several give one merged
// action for each GroupKey found in any of them. With "copy" and "paste" in group 1 and "copy" in
// group 2, the list gets two actions.
void TZnActionGroup::Build() {
  if (groups_ == nullptr || groups_->empty()) return;
  if (groups_->size() == 1) {
    // These actions belong to others, so the list must not delete them.
    SetOwnsActions(false);
    for (TZnCustomAction* action : groups_->begin()->second) Add(action);
    return;
  }
  // The merged actions are made here and belong to this list alone, so it has to delete them.
  SetOwnsActions(true);
  struct TByName {
    bool operator()(const std::string& a, const std::string& b) const { return AnsiCompareStr(a, b) < 0; }
  };
  // This order is also the order of the merged actions in the list. Keys that AnsiCompareStr finds
  // equal share one entry.
  std::map<std::string, TZnGroupedAction*, TByName> byKey;
  for (const auto& [key, actions] : *groups_) {
    for (TZnCustomAction* action : actions) {
      auto* grouped = dynamic_cast<TZnGroupedAction*>(action);
      // Actions without a group key are left out. A later action with the same key replaces the
      // earlier one, so the model comes from the highest group number that has the key.
      if (grouped != nullptr && !grouped->GroupKey.empty()) byKey[grouped->GroupKey] = grouped;
    }
  }
  for (const auto& [name, model] : byKey) {
    auto merged = std::make_unique<TZnGroupedAction>();
    TZnGroupedAction* added = merged.get();
    Add(merged.release());  // the list owns it from here on
    added->Assign(*model);
    // Set after Assign, so that no handler copied from the model can take its place. The handler
    // keeps a pointer to this group, which owns the action.
    added->OnExecute = [this](TObject* sender) { ExecuteGrouped(sender); };
  }
}

void TZnActionGroup::Clear() {
  // The merged actions go before the groups, which their handlers read.
  TZnActionList::Clear();
  groups_.reset();
}

void TZnActionGroup::ExecuteGrouped(TObject* sender) {
  auto* merged = dynamic_cast<TZnGroupedAction*>(sender);
  if (merged == nullptr || groups_ == nullptr) return;
  // Key and target are copied before the loop, since a handler run below may change the merged
  // action.
  const std::string key = merged->GroupKey;
  TObject* target = merged->Target;
  for (const auto& [groupKey, actions] : *groups_) {
    for (TZnCustomAction* action : actions) {
      auto* grouped = dynamic_cast<TZnGroupedAction*>(action);
      // Every match runs, in ascending group number, whatever the others answer. A disabled or
      // hidden one is passed over by its own Execute.
      if (grouped != nullptr && grouped->GroupKey == key) grouped->ExecuteFor(target);
    }
  }
}

// --- TZnActionDisabler ------------------------------------------------------------------------

TZnActionDisabler::TZnActionDisabler(TCustomAction* action, TComponent* owner)
    : TComponent(owner), action_(action) {
  if (action_ == nullptr) return;
  // Lets the action be destroyed first: Notification then clears action_, and the destructor
  // leaves it alone.
  FreeNotification(action_);
  action_->SetEnabled(false);
}

TZnActionDisabler::~TZnActionDisabler() {
  if (action_ == nullptr) return;
  RemoveFreeNotification(action_);
  // The action ends up enabled whatever its state was before the constructor, since that state is
  // not kept.
  action_->SetEnabled(true);
}

void TZnActionDisabler::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == action_) action_ = nullptr;
}

// --- Start-up ---------------------------------------------------------------------------------

TClassList* ActionClasses() { return gActionClasses; }

void RegisterActions() {
  // A repeated call keeps the existing list, so pointers from ActionClasses stay valid.
  if (gActionClasses != nullptr) return;
  auto classes = std::make_unique<TClassList>(&TZnCustomAction::StaticClass());
  classes->RegisterClasses({&TZnAction::StaticClass(), &TZnGroupedAction::StaticClass()});
  // The global is set only once both classes are registered; if registering throws, it stays null
  // and a later call can start again.
  gActionClasses = classes.release();
}

void UnregisterActions() {
  delete gActionClasses;
  // Null again, so that RegisterActions can make a new list; a pointer taken from ActionClasses
  // earlier is dead by now.
  gActionClasses = nullptr;
}

}  // namespace zn
