// The system's actions, their lists and groups.
//
// An action adds to the class library's action an image (by name, or as an image
// object), a target (the object it currently runs for, set for one run and cleared when
// the run ends, also when the handler raises), extra shortcuts, a state byte its owner
// sets, and a stored block that keeps only what differs from the defaults given to
// CreateWithDefaults:
//   child 1 STR caption, 2 STR hint, 3 STR image name, 4 INT main shortcut (each only when
//   it differs from its default), 5 a node with the action's own data (always).
//
// Action lists hold actions, owning them or not; a list forgets an action destroyed
// elsewhere (free notification), whichever mode it is in, so that nothing is freed twice.
// An action group merges the lists of several objects: one group per object key; built
// from one group it shows that group's actions, from several one merged action per
// group key whose run reaches the equal action of every object, in ascending key order.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/images/ZnImage.h"
#include "controls/platform/Actions.h"
#include "foundation/Cells.h"
#include "foundation/ClassList.h"

namespace zn {

class TObjMaker;

// The link of a control of the set to an action.
class TZnCustomActionLink : public TWinControlActionLink {
 public:
  virtual void SetImageName(std::string_view name) { (void)name; }
  virtual void SetImage(TZnImage* image) { (void)image; }
};

// The link of a menu item to an action.
class TZnCustomMenuActionLink : public TMenuActionLink {
 public:
  virtual void SetImageName(std::string_view name) { (void)name; }
};

class TZnCustomAction : public TCustomAction {
  ZN_CLASS(TZnCustomAction, TCustomAction)

 public:
  explicit TZnCustomAction(TComponent* owner = nullptr) : TCustomAction(owner) {}
  ~TZnCustomAction() override;

  const std::string& ImageName() const { return imageName_; }
  // Nothing when equal; tells every control link and menu link, then the change.
  void SetImageName(std::string_view name);
  TZnImage* Image() const { return image_.get(); }
  // Takes the image over (the same object: nothing); tells every control link.
  void SetImage(std::unique_ptr<TZnImage> image);

  // The object the action currently runs for (not owned).
  TObject* Target = nullptr;

  std::vector<TShortCut> ExtraShortCuts;
  void AddShortCut(TShortCut shortCut) { ExtraShortCuts.push_back(shortCut); }
  // The main shortcut and the extra ones.
  int32_t GetShortCutCount() const { return static_cast<int32_t>(ExtraShortCuts.size()) + 1; }
  // 0 the main shortcut, N extra shortcut N - 1; outside "Индекс выходит за пределы".
  TShortCut GetShortCutAt(int32_t index) const;
  bool HasShortCut(TShortCut shortCut) const;
  // Every shortcut's text in index order, joined by ", "; empty texts add nothing.
  std::string GetShortCutsText() const;

  std::string DefaultHint;
  std::string DefaultImageName;
  std::string DefaultCaption;
  TShortCut DefaultShortCut = 0;
  void ResetToDefaults();

  uint8_t State() const { return state_; }
  void SetState(uint8_t state);

  // Sets Target and runs Execute.
  bool ExecuteFor(TObject* target);
  // False without running anything for a disabled or invisible action (Target stays);
  // otherwise the handler's run, Target cleared afterwards.
  bool Execute() override;
  void Assign(const TCustomAction& source) override;

  // A new packed block (the caller's).
  PCell SaveToBlock();
  // Reads the block, which stays the caller's; missing children leave the values.
  void LoadFromBlock(PCell block);

 protected:
  // The subclass's own data at the maker's node (child 5 of the block); empty here.
  virtual void SaveData(TObjMaker& maker) { (void)maker; }
  virtual void LoadData(TObjMaker& maker) { (void)maker; }
  virtual void StateChanged() {}

 private:
  std::string imageName_;
  std::unique_ptr<TZnImage> image_;
  uint8_t state_ = 0;
};

class TZnAction : public TZnCustomAction {
  ZN_CLASS(TZnAction, TZnCustomAction)

 public:
  explicit TZnAction(TComponent* owner = nullptr) : TZnCustomAction(owner) {}

  // The constructors of the set. The action belongs to the owner when one is given,
  // otherwise to the caller.
  static TZnAction* CreateInCategory(TComponent* owner, std::string_view category, std::string_view caption,
                                     std::string_view hint, std::string_view imageName, TNotifyEvent handler);
  static TZnAction* CreateNamedInCategory(TComponent* owner, std::string_view name, std::string_view category,
                                          std::string_view caption, std::string_view hint,
                                          std::string_view imageName, TNotifyEvent handler);
  static TZnAction* CreateShortCut(TComponent* owner, std::string_view caption, std::string_view imageName,
                                   TShortCut shortCut, TNotifyEvent handler);
  static TZnAction* CreateNamedShortCut(TComponent* owner, std::string_view name, std::string_view caption,
                                        std::string_view imageName, TShortCut shortCut, TNotifyEvent handler);
  // Sets the defaults and resets to them (the hint is then empty).
  static TZnAction* CreateWithDefaults(TComponent* owner, std::string_view caption, std::string_view imageName,
                                       TShortCut shortCut, TNotifyEvent handler);
};

class TZnGroupedAction : public TZnAction {
  ZN_CLASS(TZnGroupedAction, TZnAction)

 public:
  explicit TZnGroupedAction(TComponent* owner = nullptr) : TZnAction(owner) {}

  std::string GroupKey;
  void Assign(const TCustomAction& source) override;
};

class TZnActionList : public TComponent {
  ZN_CLASS(TZnActionList, TComponent)

 public:
  explicit TZnActionList(TComponent* owner = nullptr) : TComponent(owner) {}
  // Frees the actions when the list owns them.
  ~TZnActionList() override;

  // Names must differ (two empty names included) while set.
  bool UniqueNames = false;
  std::function<void(TZnActionList* list)> OnChange;

  // With UniqueNames, CheckUniqueName first; an action present already changes nothing.
  void Add(TZnCustomAction* action);
  // Add for each in order, then Changed once more.
  void AddActions(const std::vector<TZnCustomAction*>& actions);
  // Frees the action when the list owns its actions.
  void Remove(TZnCustomAction* action);
  virtual void Clear();
  int32_t Count() const { return entries_ ? static_cast<int32_t>(entries_->Actions.size()) : 0; }
  // From 0; outside "Индекс выходит за пределы".
  TZnCustomAction* GetAction(int32_t index) const;
  TZnCustomAction* FindByName(std::string_view name) const;
  TZnCustomAction* FindByCaption(std::string_view caption) const;
  TZnCustomAction* FindByShortCut(TShortCut shortCut) const;
  // ExecuteFor of every action with the shortcut, in list order, until one runs.
  bool ExecuteShortCut(TShortCut shortCut, TObject* target);
  void SetOwnsActions(bool owns);
  bool GetOwnsActions();
  // "Совпадение имени" when an action of that name is in the list.
  void CheckUniqueName(const TZnCustomAction& action) const;
  void Changed();
  // The source's entries (the current ones cleared, freed when owned); no OnChange.
  void Assign(const TZnActionList& source);

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void EnsureEntries();
  // Empties the list, freeing owned actions; no event.
  void ClearEntries();

  struct TEntries {
    std::vector<TZnCustomAction*> Actions;  // owned when Owns
    bool Owns = false;
  };
  std::unique_ptr<TEntries> entries_;
};

class TZnActionGroup : public TZnActionList {
  ZN_CLASS(TZnActionGroup, TZnActionList)

 public:
  explicit TZnActionGroup(TComponent* owner = nullptr) : TZnActionList(owner) {}

  void AddToGroup(int32_t key, TZnCustomAction* action);
  void AddListToGroup(int32_t key, const TZnActionList& list);
  void Build();
  // The list's Clear, then the groups are dropped.
  void Clear() override;
  // The handler of the merged actions.
  void ExecuteGrouped(TObject* sender);

 private:
  // The actions of each object by its key (not owned).
  std::unique_ptr<std::map<int32_t, std::vector<TZnCustomAction*>>> groups_;
};

// Keeps an action disabled while it lives (it lives as long as its owner).
class TZnActionDisabler : public TComponent {
  ZN_CLASS(TZnActionDisabler, TComponent)

 public:
  TZnActionDisabler() = default;
  TZnActionDisabler(TCustomAction* action, TComponent* owner);
  ~TZnActionDisabler() override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TCustomAction* action_ = nullptr;  // not owned
};

// The registry of stored action classes (descendants of TZnCustomAction); nil outside
// RegisterActions .. UnregisterActions.
TClassList* ActionClasses();
// Makes the registry with TZnAction and TZnGroupedAction; Unregister frees it.
void RegisterActions();
void UnregisterActions();

}  // namespace zn
