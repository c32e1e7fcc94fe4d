// The client session: the client half of one logged-in user's work.
//
// The client application makes one when a session starts, opens it, calls Started at
// the end of the start and frees it when the session ends. Opening starts the data
// layer in the mode of the user kind, converts the scenario files, opens the access
// layer, builds the desktop frame (a desktop panel between four dock hosts inside the
// main panel), opens the session channel and the replicated global variables and makes
// one action mapper per registered class. During the session it opens forms and the
// desktop, loads and saves scenario-entity trees, keeps the session's actions and tool
// bars, stores the desktop layout per user and runs the designer's selection, context
// actions and context menus.
//
// Invariants:
// - RunMode is true exactly when neither DesignMode nor EditLock is set; EditModeChanged
//   runs once for every change of RunMode, never for a flag change that keeps it.
// - The stored layout is written only after it has been read in this session, so a
//   session that failed before Started never overwrites it.
// - The open-form list holds only live entities: one freed elsewhere leaves it.
// - Entity trees nest at most kMaxEntityTreeDepth levels; a deeper node fails like any
//   failing node, so that a damaged resource cannot exhaust the stack.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/Types.h"
#include "session/core/SC_Core.h"

namespace zn {

class TClDataSource;
class TClientSetting;
class TContextActions;
class TCustomActionMapper;
class TCustomDataSource;
class TCustomScenarioEntity;
class TCustomTransport;
class TDesignMenuConfig;
class TDesktopPainterImage;
class TDockHostPanel;
class TDSClGroup;
class TFormLoadParams;
class TObjMaker;
class TOMAttrAddr;
class TDesignMenuItem;
class TOMFormAddr;
class TScenarioSelection;
class TSCToolbarManager;
class TSizeEditor;
class TSpacerTool;
class TTransportConnection;
class TZnActionList;
class TZnCustomAction;
class TZnCustomPanel;
class TZnDesktopPanel;
class TZnLayout;
class TZnPopupMenu;

// The names of the four dock hosts of the desktop frame.
inline constexpr std::string_view kDockHostTop = "A1DB03A104724A399C6AD6ACFD0A5257";
inline constexpr std::string_view kDockHostLeft = "4495EB45C90A43EBB03EF219661C0B03";
inline constexpr std::string_view kDockHostRight = "F5604AEE472143808C3AF334BCC9B195";
inline constexpr std::string_view kDockHostBottom = "0602B88699CB4E4A980C990BE135641C";

// The session channel's names.
inline constexpr std::string_view kClientSessionChannel = "ClSession";
inline constexpr std::string_view kServerSessionChannel = "SrvSession";
// The session channel's command that makes the server half of a setting (argument 1 its
// number).
inline constexpr int32_t kCreateSettingCommand = 3;

// The configuration store of the layout and its keys.
inline constexpr std::string_view kSessionLayoutStore = "TClientSession";
inline constexpr std::string_view kLayoutDesignerMenus = "DesignerMenus";
inline constexpr std::string_view kLayoutToolbars = "Toolbars";
inline constexpr std::string_view kLayoutDockHosts = "DockHosts";
inline constexpr std::string_view kLayoutLastDesktop = "LastDesktop";
inline constexpr std::string_view kLayoutPainterPrefix = "Painter.";

// Option bits of LoadEntityTree and SaveEntityTree: each entity carries its designer's
// load flag during the load or save (the entity base's clipboard state, under which it
// stores its data source as a descriptor); the entities are not realised (no controls).
inline constexpr uint32_t kTreeDesignLoad = 0x01;
inline constexpr uint32_t kTreeNoRealize = 0x02;

// The deepest nesting of a stored entity tree that is loaded.
inline constexpr int32_t kMaxEntityTreeDepth = 256;

// The number of entity form kinds that have a designer context menu (0 to 4).
inline constexpr int32_t kContextMenuKinds = 5;

// The sides of the desktop frame, in the order of the stored "DockHosts" block.
enum TDockSide : int32_t { dsLeft = 0, dsTop = 1, dsRight = 2, dsBottom = 3 };

// What the session needs of the client application that made it. The client
// application implements it; a session whose application does not fails to open
// ("Приложение сессии не является клиентским").
class TClientSessionHost {
 public:
  // The main form's root panel, the parent of the desktop frame.
  virtual TZnCustomPanel* GetMainPanel() = 0;
  // Adds actions to the main panel's action list, so that their shortcuts work in the
  // whole application.
  virtual void AddMainActions(const std::vector<TZnCustomAction*>& actions) = 0;
  // The application's title (common\AppTitle wins over the text).
  virtual void SetTitle(std::string_view text) = 0;
  // The application's loop-back transport, on which client data sources get a channel.
  virtual TCustomTransport* GetLoopBackTransport() = 0;

 protected:
  ~TClientSessionHost() = default;
};

// The step of the opening that brings the scenario files up to date; by default
// ConvertScenario (shell/scenario/ScenarioConvert.h). Empty restores the default.
using TScenarioOpener = std::function<void(bool designer)>;
void SetScenarioOpener(TScenarioOpener opener);

// The start mode of the data layer for a user kind: 0 → 0, 1 → 3, 2 → 2, 3 → 1; another
// kind raises "CASE OUT OF RANGE: AUSerKind".
uint8_t UserKindToStartMode(int32_t userKind);

// The name an unnamed action gets as a tool: "A" and the decimal value of its caption's
// checksum taken as a signed number, without the minus sign.
std::string ActionNameFromCaption(std::string_view caption);

class TClientSession;

// The main tool bar as the plug-ins see it: each action given becomes a tool of the
// session's toolbar manager (named first when it has no name).
class TMainTBEmulator : public TObject {
  ZN_CLASS(TMainTBEmulator, TObject)

 public:
  explicit TMainTBEmulator(TClientSession& session) : session_(session) {}
  void AddAction(TZnCustomAction* action);

 private:
  TClientSession& session_;
};

class TClientSession : public TCustomSession {
  ZN_CLASS(TClientSession, TCustomSession)

 public:
  // Owned by the application (its component); the parts of the data model, then
  // UpdateRunMode once.
  explicit TClientSession(TCustomApplication& application);
  // SaveLayout (failures ignored), then everything the session made.
  ~TClientSession() override;

  TCustomApplication* GetApplication() const { return Application(); }
  // The application as the session's host; nil when it is none.
  TClientSessionHost* Host() const;
  TDSClGroup& GetDSGroup() const { return *group_; }
  bool IsDesigner() const { return LoginInfo.UserKind == kUserKindDesigner; }

  // LoadLayout, the tool bars, the base, ShowDesktop.
  void Started() override;

  // --- Actions --------------------------------------------------------------------

  // Unique names: a second action of a listed name raises "Совпадение имени".
  TZnActionList& Actions() const { return *actions_; }
  // Into the session list and the main panel's actions.
  void RegisterAction(TZnCustomAction* action);
  void RegisterActions(const std::vector<TZnCustomAction*>& actions);
  // Each becomes a tool of the toolbar manager; an unnamed one is named first
  // (ActionNameFromCaption).
  void AddToolbarActions(const std::vector<TZnCustomAction*>& actions);
  TSCToolbarManager& ToolbarManager() const { return *toolbars_; }
  TMainTBEmulator& ToolbarEmulator() const { return *emulator_; }

  // --- Data sources and settings ---------------------------------------------------

  // A new client source of the group, with a channel on the loop-back transport.
  TClDataSource* CreateDataSource();
  // Raises the setting counter by one and returns the new number (the settings
  // themselves are made on top of it).
  int32_t NextSettingNumber() { return ++settingCounter_; }
  int32_t SettingCounter() const { return settingCounter_; }
  // A new client setting numbered by NextSettingNumber, on the application's transport,
  // in the session's group, opening its forms through OpenForm; command 3 with the
  // number on the session channel makes its server half. The caller (the reference
  // field) frees it.
  std::unique_ptr<TClientSetting> CreateSetting();

  // --- Forms -----------------------------------------------------------------------

  // Fires the form-load signal with the parameters as the current ones; "Форма не
  // загружена" when no handler put a form entity there; otherwise the entity joins the
  // open forms and the form-opened signal fires with the parameters.
  void OpenForm(TFormLoadParams& params);
  int32_t OpenFormCount() const { return static_cast<int32_t>(openForms_.size()); }
  TCustomScenarioEntity* GetOpenForm(int32_t index) const;
  // The parameters of the OpenForm in progress; nil outside one.
  TFormLoadParams* CurrentLoadParams() const { return currentParams_; }

  // The signals carry the session as sender; form-load and form-opened the parameters
  // as the argument.
  TSignal& FormLoadSignal() const { return *formLoad_; }
  TSignal& FormOpenedSignal() const { return *formOpened_; }
  TSignal& LayoutSignal() const { return *layoutSignal_; }
  TSignal& EditModeSignal() const { return *editMode_; }

  // --- Desktop ---------------------------------------------------------------------

  // While open and with an address: frees the current desktop, opens the desktop form
  // and keeps it; the title becomes its caption; a designer's address goes under
  // "LastDesktop".
  void ShowDesktop();
  // Nothing when it is the same object; otherwise keeps it and ShowDesktop.
  void SetDesktopAddr(std::unique_ptr<TOMFormAddr> addr);
  void SetDesktop(TCustomScenarioEntity* entity);
  // A designer's desktop: the stored one, the root type's first form of type 4, or a
  // new one captioned "Рабочий стол конструктора".
  void OpenDesignerDesktop();
  const TOMFormAddr* DesktopAddr() const { return desktopAddr_.get(); }
  TCustomScenarioEntity* Desktop() const { return desktop_; }

  // The frame; nil before the opening built it.
  TZnDesktopPanel* DesktopPanel() const { return desktopPanel_; }
  TDockHostPanel* DockHost(TDockSide side) const { return hosts_[side]; }
  TZnLayout* DesktopLayout() const { return desktopLayout_; }
  TDesktopPainterImage& Painter() const { return *painter_; }

  // --- Entity trees ----------------------------------------------------------------

  // The entity of the stored tree (existing reused at the root), or nil; failed tells
  // whether any node was left out (then the notice was shown).
  TCustomScenarioEntity* LoadEntityTree(TObjMaker& tree, TCustomScenarioEntity* existing,
                                        bool& failed, uint32_t options, TComponent* owner,
                                        TCustomScenarioEntity* parent);
  void SaveEntityTree(TObjMaker& tree, TCustomScenarioEntity& entity, uint32_t options);
  // Links every source of the entity's nearest data-source list to the master through
  // the reference attribute.
  void LinkEntityToMaster(TCustomScenarioEntity& entity, TCustomDataSource& master,
                          const TOMAttrAddr* reference);

  // --- Modes -----------------------------------------------------------------------

  bool RunMode() const { return runMode_; }
  bool DesignMode() const { return designMode_; }
  bool EditLock() const { return editLock_; }
  void SetDesignMode(bool on);
  void SetEditLock(bool on);
  void UpdateRunMode();

  // --- Layout ----------------------------------------------------------------------

  void MarkLayoutChanged() { painterChanged_ = true; }
  // The layout signal, then SaveLayout.
  void LayoutChanged();
  void LoadLayout();
  void SaveLayout();
  bool LayoutLoaded() const { return layoutLoaded_; }
  bool PainterChanged() const { return painterChanged_; }

  // --- Designer context ------------------------------------------------------------

  TScenarioSelection& Selection() const;
  TContextActions& ContextActions() const;
  int32_t ActionMapperCount() const;
  TCustomActionMapper* ActionMapper(int32_t index) const;
  // The entity becomes the selection's primary, the point and mouse state are kept, the
  // context menu of its form kind is made up to date and popped up at the point.
  void SelectEntityAt(TCustomScenarioEntity* entity, TPoint point, uint32_t mouseState);
  void MapContextActions();
  void BuildContextMenu();
  void UpdateContextMenu();
  // Takes the configuration over; every menu is rebuilt on its next use.
  void SetMenuConfig(std::unique_ptr<TDesignMenuConfig> config);
  TDesignMenuConfig* MenuConfig() const;
  // The menu built for the form kind; nil when none was built yet.
  TZnPopupMenu* ContextMenu(int32_t formKind) const;
  // The data source of the selected entity: its own, else the first of its list.
  TCustomDataSource* GetSelectionDataSource() const;
  // Called before a designer change; nothing here.
  virtual void NoteChange(TComponent* component, std::string_view caption);
  // Pops the menu up at the screen point and returns when it closed.
  virtual void ShowContextMenu(TZnPopupMenu& menu, TPoint point);

 protected:
  void DoOpen() override;
  void DoClose() override;
  void Notification(TComponent* component, TComponentOperation operation) override;
  // After every change of RunMode.
  virtual void EditModeChanged();

 private:
  // The designer context: the selection, the context actions, the action mappers and
  // the menu configuration.
  struct TDesignerParts;

  TClientSessionHost& RequireHost() const;
  void StartDataLayer(bool local, uint8_t startMode);
  void BuildDesktopFrame();
  TDockHostPanel* MakeDockHost(std::string_view name, uint8_t orientation, uint8_t side,
                               TZnLayout* layout);
  void FreeDesktopFrame();
  void PublishGlobalVars();
  void CreateActionMappers();
  void HandleServerMessage(int32_t command, TObjMaker& params, TObjMaker* result);
  void SizeEditorChanged(TObject* sender, intptr_t param);
  void SizeEditorMoved(TObject* sender, intptr_t param);
  // The entity whose panel the editor edits (or is about to); nil when none.
  TCustomScenarioEntity* EntityOfEditor(const TSizeEditor& editor) const;
  // One node of a stored tree at the maker's route; nil when it failed (then failed is
  // set and the entity freed, unless it was the caller's).
  TCustomScenarioEntity* LoadNode(TObjMaker& node, TCustomScenarioEntity* existing,
                                  bool& failed, uint32_t options, TComponent* owner,
                                  TCustomScenarioEntity* parent, int32_t depth);
  // The view and child 3; every failure of it is logged and ignored.
  void LoadView(TCustomScenarioEntity& entity, TObjMaker& node);
  void SaveNode(TObjMaker& node, TCustomScenarioEntity& entity, uint32_t options,
                int32_t depth);
  void AddConfiguredItem(TObject* parent, const TDesignMenuItem& config,
                         std::vector<TZnCustomAction*>& used);
  void StoreLastDesktop();
  std::string PainterKey() const;

  TDSClGroup* group_ = nullptr;        // a component of the session
  TZnActionList* actions_ = nullptr;   // a component of the session
  TSignal* formLoad_ = nullptr;        // these four are components of the session
  TSignal* formOpened_ = nullptr;
  TSignal* layoutSignal_ = nullptr;
  TSignal* editMode_ = nullptr;
  std::vector<TCustomScenarioEntity*> openForms_;  // owned, free notification
  std::unique_ptr<TOMFormAddr> desktopAddr_;
  TCustomScenarioEntity* desktop_ = nullptr;       // free notification
  TFormLoadParams* currentParams_ = nullptr;       // the caller's
  std::unique_ptr<TDesignerParts> designer_;
  int32_t settingCounter_ = 0;
  bool rebuildMenus_ = true;
  TZnPopupMenu* menus_[kContextMenuKinds] = {};    // components of the session
  bool layoutLoaded_ = false;
  bool painterChanged_ = false;
  bool runMode_ = false;
  bool designMode_ = false;
  bool editLock_ = false;
  bool editModeInitialized_ = false;
  std::unique_ptr<TTransportConnection> channel_;
  std::unique_ptr<TSCToolbarManager> toolbars_;
  TSpacerTool* spacer_ = nullptr;                  // a component of the toolbar manager
  std::vector<std::unique_ptr<TObject>> tools_;    // the action tools the session made
  TZnCustomPanel* frame_ = nullptr;                // a child of the main panel, owned
  TZnDesktopPanel* desktopPanel_ = nullptr;        // inside the frame
  TDockHostPanel* hosts_[4] = {};                  // inside the frame, by TDockSide
  TZnLayout* desktopLayout_ = nullptr;             // the desktop panel's
  std::unique_ptr<TDesktopPainterImage> painter_;
  std::unique_ptr<TMainTBEmulator> emulator_;
  bool dataStarted_ = false;
  bool accessOpened_ = false;
};

// Start-up of the unit: the session class in the class registry.
void RegisterClientSession();
void UnregisterClientSession();

}  // namespace zn
