// What the client session adds to scenario entities: the link to the session, the run
// and edit mode of the designer, the designer's hints, per-user settings keyed by the
// entity's GUID and selection by a right click in design mode.
//
// The session is given when the entity is loaded; an entity without one takes the first
// one found up its owner entities and keeps it. Only entities of a class with the option
// kEntityKeepsUserSettings store a GUID (the named entry "GUID") and per-user settings:
// a GUID is made the first time such an entity is created or loaded outside run mode;
// its settings are read from the configuration store "<user>_<GUID as 32 hexadecimal
// digits in memory order>" after loading and written there before it is freed, both
// only in run mode. The settings are written in BeforeDestruction, while the entity is
// whole: free an entity with Release (or through its owner), not with a bare delete, or
// its settings are not written.
//
// The pages of the designer that entities list in their property dialogs come by class
// name from the page registry below, which the designer fills; a page that no one
// registered is not listed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/images/ZnImage.h"
#include "foundation/platform/Guid.h"
#include "foundation/platform/Rtti.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

class TClientSession;
class TConfigStore;

// The class names of the designer pages that entities list.
inline constexpr std::string_view kDataSourcePropPage = "TSEDSPropPanel";
inline constexpr std::string_view kUserActionsPropPage = "TSEUserActionsPanel";

using TPropPanelClasses = std::vector<const TClassInfo*>;

class TScenarioEntity : public TCustomScenarioEntity {
  ZN_CLASS(TScenarioEntity, TCustomScenarioEntity)

 public:
  explicit TScenarioEntity(TComponent* owner = nullptr);
  // Frees the icon.
  ~TScenarioEntity() override;

  // --- Session and tree ------------------------------------------------------------

  // The own session, else the first one up the owner entities, which is then kept; nil
  // when none.
  TClientSession* GetSession();
  // A freed session is forgotten.
  void SetSession(TClientSession* session);
  // The session is in run mode; false without a session.
  bool IsRunMode();
  TScenarioEntity* GetOwnerEntity() const;
  // The child entity (0-based) as a TScenarioEntity; nil for a child of another class.
  TScenarioEntity* GetEntity(int32_t index) const;
  // Whether the entity is among the owners (the entity itself is not).
  bool IsOwnedBy(const TCustomScenarioEntity* entity) const;
  // The entity itself or the nearest owner of that class (or derived from it).
  TCustomScenarioEntity* FindOwnerOfClass(const TClassInfo& entityClass);

  // --- GUID and user settings ------------------------------------------------------

  const TGUID& EntityGUID() const { return guid_; }
  void SetEntityGUID(const TGUID& guid) { guid_ = guid; }
  bool HasGUID() const;
  bool KeepsUserSettings() const { return (Options() & kEntityKeepsUserSettings) != 0; }
  // A new GUID when the GUID is empty and the session is not in run mode.
  void EnsureGUID();
  // "<user>_<GUID hex>"; empty without a session.
  std::string UserSettingsStoreName();

  // --- Hints and icon --------------------------------------------------------------

  // The user hint, or the target caption when it is empty.
  std::string GetUserHint();
  // Stores it; UpdateHint when it changed.
  void SetUserHint(std::string_view hint);
  // Replaces and frees the icon.
  void SetIcon(std::unique_ptr<TZnImage> icon);
  // A new list filled by GetPropPanelClasses.
  TPropPanelClasses GetPropPanelClassList();
  // Makes the control the only design selection and focuses it; nothing without one.
  void FocusControl();

  // --- Virtual operations added ----------------------------------------------------

  virtual void UpdateRunState();
  // The class name.
  virtual std::string GetDisplayName();
  // "« <kind caption> »", and with a data source a CR and "Источник данных: <caption>".
  virtual std::string GetDesignHint();
  // The icon; none unless a subclass set one.
  virtual TZnImage* GetIcon() { return icon_.get(); }
  // Nothing in the base.
  virtual void GetPropPanelClasses(TPropPanelClasses& list) { (void)list; }
  virtual void UpdateHint() {}
  virtual std::string GetTargetCaption() { return std::string(); }
  // The class name.
  virtual std::string GetKindCaption();

  // --- Overrides -------------------------------------------------------------------

  void CreateControl() override;
  void DestroyControl() override;
  void ControlAssigned() override;
  void Realize() override;
  void AfterLoad() override;
  void SelectionChanged() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  // A new client source of the session, marked as made while loading when the entity
  // is loading; nil without a session.
  std::unique_ptr<TCustomDataSource> CreateDataSource() override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  // Writes the user settings (run mode, GUID, the class option); a failure is logged.
  void BeforeDestruction() override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;
  // Clears the control's hint when the entity is realised, not going and in run mode.
  void ClearHintInRunMode();
  // Every user action gets the run mode as its state.
  void UpdateActionRunState();

 private:
  void EditModeSignalled(TObject* sender, intptr_t param);
  void ControlClicked(TObject* sender, intptr_t param);
  void ConnectEditMode();

  TClientSession* session_ = nullptr;  // free notification
  TGUID guid_;
  std::unique_ptr<TZnImage> icon_;
  std::string userHint_;
  bool going_ = false;
  bool settingsSaved_ = false;
};

// --- Designer pages ------------------------------------------------------------------

// The designer registers its pages under their class names; a name registered again is
// replaced.
void RegisterDesignerPage(std::string_view className, const TClassInfo& pageClass);
void UnregisterDesignerPage(std::string_view className);
// The page class of the name; nil when none is registered.
const TClassInfo* FindDesignerPage(std::string_view className);
// Appends the registered page of the name; nothing when none is registered.
void AddDesignerPage(TPropPanelClasses& list, std::string_view className);

}  // namespace zn
