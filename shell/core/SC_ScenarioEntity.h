// Scenario entities: the nodes of the tree that a running application shows.
//
// An entity is the non-visual half of a visual element. It lists its child entities
// (which its owner component frees), is bound to at most one control through a control
// wrapper (built by Realize), may own data sources and a data-source directory, is bound
// to one data source, carries an identification name unique within the tree of its
// directory owner, an edit order among its siblings, a link that lets a master drag it
// along, its own actions and the user actions the designer gave it. It stores itself
// into the value tree that also holds its published properties.
//
// Invariants:
// - The children list holds each child once, and a child's owner entity is the entity
//   whose list holds it.
// - The control's tag reference is this entity while the wrapper exists.
// - The merged list holds exactly the user actions this entity put into its control's
//   action list, so a second merge never adds an action twice.
// - Every error raised here leaves the entity as it was.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/ControlInterface.h"
#include "controls/lists/ZnAction.h"
#include "foundation/Cells.h"
#include "foundation/Signals.h"
#include "foundation/platform/Types.h"
#include "session/core/SC_Core.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSBase.h"

namespace zn {

class TCustomScenarioEntity;
class TDPPropList;
class TObjMaker;

// State bits of an entity.
inline constexpr uint8_t kEntityLoading = 0x01;
inline constexpr uint8_t kEntityClipboard = 0x02;
inline constexpr uint8_t kEntityRealized = 0x04;
inline constexpr uint8_t kEntityFormWindow = 0x08;
inline constexpr uint8_t kEntityFormEntity = 0x10;

// Option bits of an entity.
inline constexpr uint8_t kEntityFollowsData = 0x02;
inline constexpr uint8_t kEntityKeepsUserSettings = 0x04;

// Operations of ChildrenChanged.
inline constexpr int32_t kChildAdded = 0;
inline constexpr int32_t kChildRemoved = 1;
inline constexpr int32_t kChildMoved = 2;

// An action that runs for a data source and an entity: the entity that holds it among
// its user actions hands it both, the data source first.
class IEntityBoundAction {
 public:
  virtual void SetBoundDataSource(TCustomDataSource* source) = 0;
  virtual void SetBoundEntity(TCustomScenarioEntity* entity) = 0;

 protected:
  ~IEntityBoundAction() = default;
};

// An entity that exposes its data-part property list.
class IDPPropListOwner {
 public:
  virtual TDPPropList* GetPropList() = 0;

 protected:
  ~IDPPropListOwner() = default;
};

// An action that stands for the actions of another entity: those captioned
// RefActionCaption of the entity named RefEntityName. The entity that holds it sets its
// executor, which the action calls when it runs.
class IEntityRefAction {
 public:
  using TExecutor = std::function<void(IEntityRefAction& reference)>;

  virtual std::string GetRefEntityName() const = 0;
  virtual std::string GetRefActionCaption() const = 0;
  virtual void SetRefExecutor(TExecutor executor) = 0;

 protected:
  ~IEntityRefAction() = default;
};

// --- TScenarioEntityLink -------------------------------------------------------------

// The link of an entity to the master it follows and to the slaves that follow it. Only
// SlaveID and MasterID are stored; the master and the slaves are found again among the
// entity's siblings by those numbers.
class TScenarioEntityLink : public TCoreComponent {
  ZN_CLASS(TScenarioEntityLink, TCoreComponent)

 public:
  explicit TScenarioEntityLink(TCustomScenarioEntity* entity);
  ~TScenarioEntityLink() override;

  TCustomScenarioEntity* Entity() const { return entity_; }

  // The MasterID of the master this entity follows; 0 none.
  int32_t SlaveID = 0;
  // This entity's number as a master among its siblings; 0 not a master yet.
  int32_t MasterID = 0;

  // Makes the entity a slave of master (given a MasterID when it has none).
  void LinkTo(TCustomScenarioEntity* master);
  int32_t GetSlaveCount();
  TCustomScenarioEntity* GetSlave(int32_t i);
  TCustomScenarioEntity* GetMaster();
  bool HasMasterID() const { return MasterID != 0; }
  // Finds the master and the slaves among the siblings when they are not known yet.
  void Resolve();
  // 1 + the largest MasterID among the entity's siblings (itself included), at least 1.
  int32_t NextMasterID() const;
  void EnsureMasterID();

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void AddSlave(TCustomScenarioEntity* slave);
  void SetMaster(TCustomScenarioEntity* master);

  TCustomScenarioEntity* entity_ = nullptr;   // not owned (the owner component)
  TCustomScenarioEntity* master_ = nullptr;   // not owned, free notification
  std::unique_ptr<std::vector<TCustomScenarioEntity*>> slaves_;  // not owned
};

// --- TCustomScenarioEntity -----------------------------------------------------------

class TCustomScenarioEntity : public TCoreComponent {
  ZN_CLASS(TCustomScenarioEntity, TCoreComponent)

 public:
  explicit TCustomScenarioEntity(TComponent* owner = nullptr);
  // Frees the children, leaves the owner entity, then frees what the entity owns.
  ~TCustomScenarioEntity() override;

  // Published properties.
  std::string Name;
  int32_t Tag = 0;
  bool EditStop = false;
  int32_t EditOrder() const { return editOrder_; }
  void SetEditOrder(int32_t value);

  // --- Tree ------------------------------------------------------------------------

  TCustomScenarioEntity* OwnerEntity() const { return ownerEntity_; }
  void SetOwnerEntity(TCustomScenarioEntity* owner);
  int32_t GetEntityCount() const;
  // 0-based; outside "Индекс выходит за пределы".
  TCustomScenarioEntity* GetEntity(int32_t i) const;
  // -1 without owner.
  int32_t GetIndex() const;
  void SetIndex(int32_t n);
  // Frees every child, each after its BeforeDestruction.
  void FreeChildren();
  TSignal& ChangeSignal() const { return *changeSignal_; }

  // --- Control ---------------------------------------------------------------------

  // Nil before the view exists.
  TObject* GetControl() const;
  TControlInterface* ControlInterface() const { return control_.get(); }
  // "Компонент уже назначен" when another control is bound; the same one again does
  // nothing. Needs the wrapper (Realize).
  void SetControl(TObject* control);
  // The entity kept in the control's tag; nil when none.
  static TCustomScenarioEntity* FindEntityByControl(TObject* control);
  // The client panel of the owner's control; nil when there is none.
  TWinControl* GetOwnerPanel() const;
  // Frees the children, then DestroyControl and the wrapper; clears the realised bit.
  void ReleaseControl();
  const TRect& RecordedBounds() const { return bounds_; }
  TScenarioEntityLink& Link() const { return *link_; }

  // --- Data sources ----------------------------------------------------------------

  TCustomDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TCustomDataSource* source);
  // The own source, else the nearest owner's.
  TCustomDataSource* GetEffectiveDataSource() const;
  TDSDirectory* GetDSDirectory();
  // Takes the directory over, freeing the previous one.
  void SetDSDirectory(std::unique_ptr<TDSDirectory> directory);
  TDSDirectory* OwnDSDirectory() const { return ownDirectory_.get(); }
  // The entity itself or the nearest owner holding a directory; nil when none.
  TCustomScenarioEntity* GetDirectoryOwner();
  // A new source of CreateDataSource, registered in the directory (with withIndex at
  // the directory's count + 1) and kept in the own list; nil when the kind makes none.
  TCustomDataSource* CreateOwnDataSource(bool withIndex);
  // With ownOnly the own list of the nearest entity that has one; otherwise every
  // source of the directory, 1 to count.
  std::vector<TCustomDataSource*> GetDataSourceList(bool ownOnly);
  int32_t OwnDataSourceCount() const { return ownDSList_ ? ownDSList_->Count() : 0; }
  TCustomDataSource* OwnDataSource(int32_t i) const { return ownDSList_->Get(i); }
  int32_t DSIndex() const { return dsIndex_; }
  void SetDSIndex(int32_t index) { dsIndex_ = index; }

  // --- State -----------------------------------------------------------------------

  uint8_t Options() const { return options_; }
  void SetOptions(uint8_t flags);
  uint8_t State() const { return state_; }
  void SetState(uint8_t flags);
  bool IsLoading() const { return (state_ & kEntityLoading) != 0; }
  bool IsRealized() const { return (state_ & kEntityRealized) != 0; }
  bool ShowFlag = true;
  // The client setting of a setting form's root (not owned).
  TObject* Setting = nullptr;
  // The own setting, else the nearest owner's.
  TObject* GetSetting() const;
  // The clipboard descriptor held from loading until AfterLoad; nil when none.
  PCell ClipboardDescriptor() const { return cbDescriptor_.get(); }

  // --- Names -----------------------------------------------------------------------

  const std::string& IdentName() const { return identName_; }
  // "Сущность с таким именем уже существует" when another entity of the directory
  // owner's tree has the name.
  void SetIdentName(std::string_view name);
  TCustomScenarioEntity* FindEntityByIdentName(std::string_view name);
  // The nearest entity, itself included, that has the form entity bit.
  TCustomScenarioEntity* GetEnclosingFormEntity();
  // The first non-zero GetFormKind from entity up through its owners; 0 when none.
  static int32_t GetEntityFormKind(const TCustomScenarioEntity* entity);

  // --- Edit order ------------------------------------------------------------------

  void StoreEditOrder(int32_t value);
  void RenumberEditOrder();
  int32_t NextEditOrder() const;
  std::vector<TCustomScenarioEntity*> GetSortedChildren(bool editableOnly) const;
  std::vector<TCustomScenarioEntity*> GetEditableEntities() const;
  TCustomScenarioEntity* GetFirstEditStop() const;

  // --- Actions ---------------------------------------------------------------------

  TZnActionList& Actions() const { return *actions_; }
  TZnActionList& UserActions() const { return *userActions_; }
  void BindUserActions();
  // "Список действий в компоненте не должен владеть действиями" when the control's list
  // owns its actions.
  void MergeUserActions();
  void RunReferencedAction(IEntityRefAction& reference);

  // --- Virtual operations ----------------------------------------------------------

  virtual void CreateControl() {}
  // Frees the own data sources.
  virtual void DestroyControl();
  virtual void AfterCreateControl() {}
  virtual void AfterLoad();
  virtual void ControlAssigned();
  virtual void DataSourceChanged(TCustomDataSource* old);
  virtual void DataChanged() {}
  virtual void SelectionChanged() {}
  // A new source for this kind of entity (the caller's); nil in the base.
  virtual std::unique_ptr<TCustomDataSource> CreateDataSource() { return nullptr; }
  virtual void OptionsChanged(uint8_t mask);
  virtual void LoadFromMaker(TObjMaker& tree);
  virtual void SaveToMaker(TObjMaker& tree);
  virtual bool IsEditable() const { return false; }
  virtual void ApplyEditOrder();
  virtual void StateChanged(uint8_t mask);
  virtual void ChildrenChanged(TCustomScenarioEntity* child, int32_t operation);
  virtual int32_t GetFormKind() const { return 0; }
  virtual void LoadUserSettings(TObject* store) { (void)store; }
  virtual void SaveUserSettings(TObject* store) { (void)store; }
  virtual bool AskOwner(std::string_view question);
  virtual void Realize();
  virtual void ShowControl();
  // BeforeDestruction, then frees the entity.
  virtual void Release();
  // Runs while the entity is still whole, right before it is freed by Release or by its
  // owner's FreeChildren, so that subclasses can still reach their own overrides (a
  // destructor no longer can). Nothing in the base.
  virtual void BeforeDestruction() {}
  virtual void UpdateControl() {}
  virtual int32_t GetLayoutKind() const { return 0; }

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;
  // The user-action list's change callback.
  virtual void UserActionsChanged() {}
  // Reads the user actions of the "UserActions" value; a failing action leaves none of
  // its own behind.
  void LoadUserActions(PCell value);

 private:
  friend class TScenarioEntityLink;

  void AddChild(TCustomScenarioEntity* child);
  void RemoveChild(TCustomScenarioEntity* child);
  void ControlBoundsChanged(TObject* sender, intptr_t param);
  void DataSignalHandler(TObject* sender, intptr_t param);
  void Subscribe(TCustomDataSource* source);
  void Unsubscribe(TCustomDataSource* source);
  void BindSavedDataSource();
  void ResetDirectoryCache();
  void SaveUserActions(TObjMaker& tree);
  void SaveOwnDataSources(TObjMaker& tree);
  void LoadOwnDataSources(PCell value);

  TCustomScenarioEntity* ownerEntity_ = nullptr;                         // not owned
  std::unique_ptr<std::vector<TCustomScenarioEntity*>> children_;        // not owned
  TCustomDataSource* dataSource_ = nullptr;                              // free notification
  std::unique_ptr<TControlInterface> control_;
  std::unique_ptr<TDSDirectory> ownDirectory_;
  std::unique_ptr<TDSList> ownDSList_;                                   // owning
  TDSDirectory* cachedDirectory_ = nullptr;                              // not owned
  TScenarioEntityLink* link_ = nullptr;                                  // an owned component
  TRect bounds_{};
  uint8_t state_ = 0;
  TSignal* changeSignal_ = nullptr;                                      // an owned component
  uint8_t options_ = 0;
  int32_t dsIndex_ = 0;
  int32_t editOrder_ = 0;
  TCellPtr cbDescriptor_;
  std::string identName_;
  std::unique_ptr<TZnActionList> actions_;
  std::unique_ptr<TZnActionList> userActions_;                           // owns its actions
  std::vector<TZnCustomAction*> merged_;                                 // not owned
  TSignal* dataSignal_ = nullptr;  // the data signal subscribed to, not owned
  bool destroying_ = false;
};

// The published properties of the entity and its link.
void RegisterScenarioEntity();
void UnregisterScenarioEntity();

}  // namespace zn
