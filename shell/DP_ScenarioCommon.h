// Form plug-ins, form entities, their add-ons and the placing of new entities on a form.
//
//   TCustomFormPlugin   answers the client session's form-load signal: builds the form's
//                       entity tree from its resource (a loose resource file of the form
//                       first, else the form configuration) or, without a resource, makes
//                       an empty form entity of its kind (CreateFormEntity)
//   TCustomFormEntity   the root entity of an opened form: its form and type addresses,
//                       where its resource came from, whether loading it went wrong; it
//                       saves its resource back and keeps the settings of its add-ons
//   TFormPlugin         a small per-form add-on with settings of its own
//   TEntityPlacer       lays new entities out in rows inside a platform entity
//
// Stored form of the add-on settings: the form entity's named value "Plugins" is a packed
// named-value tree with one entry per add-on that wrote something, under the add-on's
// name, whose value is the packed named-value tree the add-on wrote. The entry is left
// out when no add-on wrote anything.
//
// Invariants:
// - A plug-in's load parameters are set only while it serves a request, and restored to
//   what they were afterwards, also when loading fails.
// - An add-on is in the list of exactly the form entity it names; the entity frees the
//   add-ons it still lists.
// - A form loaded with errors asks before its resource is saved; a refusal on close is
//   remembered once (the skip-save flag) and consumed by the next save on close.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Types.h"
#include "session/client/ScenarioEntity.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TClientSession;
class TComponentSaver;
class TCustomFormEntity;
class TFormLoadParams;
class TOMFormAddr;
class TOMTypeAddr;

// The log channels of the unit.
inline constexpr std::string_view kFormPluginLogChannel = "TCustomFormPlugin";
inline constexpr std::string_view kFormEntityLogChannel = "TCustomFormEntity";
// The named value of a form entity that keeps its add-ons' settings.
inline constexpr std::string_view kFormPluginsEntry = "Plugins";
// The image of the questions asked before saving a form that was loaded with errors.
inline constexpr std::string_view kFormQuestionImage = "res>help";
// The button sets of those questions: Cancel, Yes and No on close; Yes and No otherwise.
inline constexpr uint8_t kCloseQuestionButtons = 28;
inline constexpr uint8_t kSaveQuestionButtons = 24;

// --- TCustomFormPlugin -----------------------------------------------------------------

class TCustomFormPlugin : public TCoreClientPlugin {
  ZN_CLASS(TCustomFormPlugin, TCoreClientPlugin)

 public:
  // Marks the plug-in as a form plug-in; each session that starts gets its form-load
  // signal connected to the plug-in.
  TCustomFormPlugin();

  bool IsFormPlugin() const { return formPlugin_; }
  // The parameters being served; nil outside a request.
  TFormLoadParams* LoadParams() const { return params_; }
  // The session of the request being served; nil outside one.
  TClientSession* LoadSession() const { return session_; }

  // A new, empty form entity of the plug-in's kind (the caller's); nil in the base.
  virtual TCustomFormEntity* CreateFormEntity() { return nullptr; }
  // Builds the entity of the served parameters and stores it as their result.
  virtual void LoadForm();

  void SessionStarted() override;

 private:
  void FormLoadSignalled(TObject* sender, intptr_t param);
  // The owner of a loaded tree: the one the request names, else the desktop entity,
  // else the session.
  TComponent* RequestOwner(TClientSession& session) const;
  void LoadFromResource(TClientSession& session, PCell resource);
  void CreateEmptyForm(TClientSession& session);

  TFormLoadParams* params_ = nullptr;   // the caller's, while serving
  TClientSession* session_ = nullptr;   // while serving
  bool formPlugin_ = false;
};

// --- TFormPlugin -----------------------------------------------------------------------

class TFormPlugin : public TObject {
  ZN_CLASS(TFormPlugin, TObject)

 public:
  TFormPlugin() = default;
  // Leaves the entity's list.
  ~TFormPlugin() override;

  std::string Name;

  TCustomFormEntity* FormEntity() const { return formEntity_; }
  // Leaves the old entity's list and joins the new one's (nil: none); joining reads
  // the add-on's stored entry when the entity has one.
  void SetFormEntity(TCustomFormEntity* entity);

  // Both work on the add-on's own named-value tree; nothing in the base.
  virtual void LoadSettings(TComponentSaver& reader) { (void)reader; }
  virtual void SaveSettings(TComponentSaver& writer) { (void)writer; }

 private:
  friend class TCustomFormEntity;
  TCustomFormEntity* formEntity_ = nullptr;  // not owned; it lists this add-on
};

// --- TCustomFormEntity -----------------------------------------------------------------

class TCustomFormEntity : public TScenarioEntity {
  ZN_CLASS(TCustomFormEntity, TScenarioEntity)

 public:
  // Sets the form-entity state bit.
  explicit TCustomFormEntity(TComponent* owner = nullptr);
  // Frees the add-ons it still lists.
  ~TCustomFormEntity() override;

  // --- Addresses -------------------------------------------------------------------

  TOMFormAddr* FormAddr() const { return formAddr_.get(); }
  // Takes the address over and frees the previous one.
  void SetFormAddr(std::unique_ptr<TOMFormAddr> addr);
  // The type address: the one set, else the type of the form address, made on first
  // use; nil without either.
  TOMTypeAddr* GetTypeAddr();
  // Takes the address over.
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr);

  // --- Resource --------------------------------------------------------------------

  const std::string& ResourceName() const { return resourceName_; }
  void SetResourceName(std::string_view name) { resourceName_ = std::string(name); }
  bool LoadedFromFile() const { return loadedFromFile_; }
  void SetLoadedFromFile(bool value) { loadedFromFile_ = value; }
  bool HasLoadErrors() const { return loadErrors_; }
  void SetLoadErrors(bool value) { loadErrors_ = value; }
  bool SkipSave() const { return skipSave_; }
  // The next save on close saves nothing (a form whose resource was replaced under it).
  void MarkSkipSave() { skipSave_ = true; }
  // The caption of the form's declaration; the resource name when there is none.
  std::string GetFormName() const;

  // Without load errors true; otherwise asks whether to save on close: Cancel keeps the
  // form open (false), No remembers to skip the save.
  virtual bool CanClose();
  // Writes the entity tree as the form's resource: into the loose file it came from,
  // else into the form configuration; clears the load-errors flag.
  virtual void SaveFormResource();
  // Adds an action to the form window; nothing in the base.
  virtual void AddFormAction(TZnCustomAction* action) { (void)action; }
  // The signal that the form fires when its window closes; nil in the base, since only
  // designed forms have a window that closes on its own.
  virtual TSignal* GetCloseSignal() { return nullptr; }
  // A consumed skip-save flag saves nothing; otherwise SaveFormResource.
  void SaveOnClose();
  // Whether the session's save signal saves the form: without load errors yes, while
  // the application terminates no, else the user's answer.
  bool ShouldSaveOnSignal();

  // --- Add-ons ---------------------------------------------------------------------

  // Takes the add-on over (it leaves a previous entity); it reads its stored entry.
  void AddFormPlugin(TFormPlugin* addon);
  // Hands the add-on back to the caller, out of the list.
  void RemoveFormPlugin(TFormPlugin* addon);
  int32_t FormPluginCount() const { return static_cast<int32_t>(addons_.size()); }
  TFormPlugin* FormPlugin(int32_t index) const { return addons_.at(static_cast<size_t>(index)); }
  // The stored "Plugins" value kept from loading; nil when none.
  PCell PluginSettings() const { return pluginSettings_.get(); }

  // --- Overrides -------------------------------------------------------------------

  void CreateControl() override;
  void DestroyControl() override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  // Outside run mode a realised form saves on close; its errors are ignored.
  void BeforeDestruction() override;

 private:
  friend class TFormPlugin;
  void SaveSignalled(TObject* sender, intptr_t param);
  void ReadAddonSettings(TFormPlugin& addon);
  void Forget(TFormPlugin* addon);

  std::unique_ptr<TOMFormAddr> formAddr_;
  std::unique_ptr<TOMTypeAddr> typeAddr_;
  std::string resourceName_;
  bool loadedFromFile_ = false;
  bool loadErrors_ = false;
  bool skipSave_ = false;
  // The user answered the close question since the last save.
  bool closeAnswered_ = false;
  bool saveConnected_ = false;
  TCellPtr pluginSettings_;
  std::vector<TFormPlugin*> addons_;  // owned
};

// --- Open forms ------------------------------------------------------------------------

// The first open form entity of the session whose form address equals the address; nil
// when none.
TCustomFormEntity* FindOpenFormEntity(TClientSession& session, const TOMFormAddr& addr);
// Such a form, when its control is a windowless form, is focused and brought to the
// front; true when one was found.
bool ActivateFormEntity(TClientSession& session, const TOMFormAddr& addr);

// --- TEntityPlacer ---------------------------------------------------------------------

class TEntityPlacer : public TObject {
  ZN_CLASS(TEntityPlacer, TObject)

 public:
  // Places in the platform from the point; a negative step is the design grid step
  // (DesignGridStep of the control set).
  explicit TEntityPlacer(TCustomScenarioEntity* platform, TPoint start = TPoint{0, 0},
                         int32_t step = -1);

  // "Не указана PlatformEntity" without a platform. Snaps the position to the step from
  // the platform's inner edges (halves to even), wraps to a new row below the tallest
  // entity of the row when the entity would cross the right edge, gives the entity's
  // control its bounds and moves on by its width and the step.
  void Place(TCustomScenarioEntity& entity);

  TCustomScenarioEntity* Platform() const { return platform_; }
  TPoint Next() const { return TPoint{x_, y_}; }
  int32_t RowBottom() const { return rowBottom_; }
  int32_t Step() const { return step_; }

 private:
  TCustomScenarioEntity* platform_;  // not owned
  int32_t x_;
  int32_t y_;
  int32_t rowBottom_;
  int32_t step_;
};

// Places the entity in its owner entity from the point (a negative step: the design grid
// step); the position after it.
TPoint PlaceEntity(TCustomScenarioEntity& entity, TPoint point, int32_t step = -1);

// Start-up of the unit: its log channels.
void RegisterScenarioCommon();
void UnregisterScenarioCommon();

}  // namespace zn
