// The designer's context around scenario entities: what is selected, which actions the
// plug-ins allow for it, the designer's own actions and context-menu configuration, the
// property panel base of entities and the parameters of a form being opened.
//
//   TScenarioSelection   the primary entity and the list of selected entities of one
//                        client session; deferred work (keeping one form selected, the
//                        change signal) is posted to the main loop, so a burst of changes
//                        inside one message is seen once, after it
//   TContextActions      per action: allowed and excluded flags; shown = allowed and not
//                        excluded
//   TCustomActionMapper  one per registered mapper class and client session; maps the
//                        selection to allowed actions
//   TDesignAction        a plug-in's designer command with the entity form kinds (0..7)
//                        whose context menus offer it
//   TDesignMenuItem      one item of a configured context menu, owning its sub-items
//   TDesignMenuConfig    the configured menus of the form kinds 0..4
//   TSEPropPanel         the property panel that edits one entity
//   TFormLoadParams      what a form-load handler needs and gives back
//
// Stored form of a menu configuration (a value block):
//   child k (1..5)   the item tree of form kind k - 1 (absent: no configured menu)
//   an item          a NODE: child 1 its named entries "ActionName", "Caption", "Icon"
//                    (each only when not empty; the name-sorted form of named values),
//                    child 2 a NODE of its sub-items as children 1..n (absent: none)
// Items nest at most kMaxMenuDepth levels; a deeper block is refused as damaged.
//
// Invariants:
// - The selection's primary entity, its listed entities and a mapper's session are never
//   dangling: a freed entity leaves the selection (free notification).
// - A posted call of a selection that was freed before the loop took it out runs nothing.
//
// Main thread only.
#pragma once

#include <array>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnPropPanels.h"
#include "controls/lists/ZnAction.h"
#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "foundation/Signals.h"
#include "foundation/platform/Component.h"
#include "foundation/platform/Rtti.h"
#include "session/core/SC_Core.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

class TClientSession;
class TCustomPlugin;
class TObjMaker;
class TOMFormAddr;

// --- TScenarioSelection --------------------------------------------------------------

class TScenarioSelection : public TComponent {
  ZN_CLASS(TScenarioSelection, TComponent)

 public:
  explicit TScenarioSelection(TComponent* owner = nullptr);
  ~TScenarioSelection() override;

  // The listed entities, or 1 when the list is empty and a primary exists.
  int32_t Count() const;
  // From 0: the listed entity, or the primary when the list is empty; outside "Индекс
  // выходит за пределы". Callers walk the selection from Count() - 1 down to 0.
  TCustomScenarioEntity* Item(int32_t index) const;
  TCustomScenarioEntity* Primary() const { return primary_; }
  // Replaces the primary, moving the free notification.
  void SetPrimary(TCustomScenarioEntity* entity);
  // Nothing for nil. The entity becomes the primary when there is none or it was not
  // listed yet; it is appended (once), KeepOneForm is posted, then NotifyChanged.
  void Add(TCustomScenarioEntity* entity);
  // Takes the entity out; when it was the primary the first remaining entity becomes
  // the primary (none when the list is empty); then NotifyChanged. An entity that is
  // neither listed nor the primary changes nothing.
  void Remove(TCustomScenarioEntity* entity);
  bool Contains(const TCustomScenarioEntity* entity) const;
  // Deselects every selected entity whose enclosing form entity differs from that of
  // the last selected one; runs from the posted call of Add.
  void KeepOneForm();
  // When the change signal has handlers, firing it is posted to the main loop (once
  // while a firing is pending).
  void NotifyChanged();
  TSignal& ChangeSignal() const { return *changed_; }

  // The point and the mouse state of the last selecting click.
  TPoint ClickPoint{0, 0};
  uint32_t ClickShift = 0;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  static void KeepOneFormPosted(TObject* self, TObject* data, intptr_t param);
  static void ChangedPosted(TObject* self, TObject* data, intptr_t param);
  void Post(TSignalProc proc, bool& pending);
  // Removes without the change notification; true when anything changed.
  bool Forget(TCustomScenarioEntity* entity);

  TCustomScenarioEntity* primary_ = nullptr;                     // free notification
  std::unique_ptr<std::vector<TCustomScenarioEntity*>> list_;    // free notification each
  TSignal* changed_ = nullptr;                                   // a component of this one
  uint64_t serial_ = 0;        // names this selection in its posted calls
  bool keepPending_ = false;
  bool changePending_ = false;
};

// --- TContextActions -----------------------------------------------------------------

// A record of the array: the action (not owned) and its two flags.
struct TContextActionRec {
  TZnCustomAction* Action;
  bool Allowed;
  bool Excluded;
};

class TContextActions : public TRecordArray {
  ZN_CLASS(TContextActions, TRecordArray)

 public:
  TContextActions() : TRecordArray(static_cast<int32_t>(sizeof(TContextActionRec))) {}

  // Set the flag of the action's record, creating the record; nothing for nil.
  void AllowAction(TZnCustomAction* action);
  void ExcludeAction(TZnCustomAction* action);
  // A record exists, it is allowed and not excluded.
  bool IsAllowed(const TZnCustomAction* action) const;
  // The record's position; -1 when none.
  int32_t Find(const TZnCustomAction* action) const;

 private:
  TContextActionRec& Ensure(TZnCustomAction* action);
};

// --- TCustomActionMapper -------------------------------------------------------------

class TCustomActionMapper : public TCoreComponent {
  ZN_CLASS(TCustomActionMapper, TCoreComponent)

 public:
  // The session is the one CreateForSession names to this constructor, else none.
  TCustomActionMapper();

  // A mapper of the class (a TCustomActionMapper with a default constructor, else
  // EInvalidCast) for the session, without owner: the session is stored before the
  // class's constructor runs.
  static std::unique_ptr<TCustomActionMapper> CreateForSession(const TClassInfo& mapperClass,
                                                               TClientSession* session);

  TClientSession* Session() const { return session_; }

  // Called right after creation; nothing in the base.
  virtual void Init() {}
  // Called whenever the selection changed: an override allows the designer actions of
  // its plug-in that apply to the selected entity. Nothing in the base.
  virtual void MapActions() {}

  // Pass to the session's context actions.
  void AllowAction(TZnCustomAction* action);
  void ExcludeAction(TZnCustomAction* action);

 private:
  TClientSession* session_ = nullptr;  // not owned: the session owns its mappers
};

// --- TDesignAction -------------------------------------------------------------------

// Entity form kinds that a designer action may name.
inline constexpr int32_t kMaxDesignFormKind = 7;

class TDesignAction : public TZnAction {
  ZN_CLASS(TDesignAction, TZnAction)

 public:
  explicit TDesignAction(TComponent* owner = nullptr) : TZnAction(owner) {}

  // A new action owned by the plug-in; form kinds outside 0..7 are ignored.
  static TDesignAction* Create(TCustomPlugin* plugin, std::string_view name, std::string_view caption,
                               std::string_view hint, std::string_view imageName, TShortCut shortCut,
                               TNotifyEvent handler, std::initializer_list<int32_t> formKinds);

  // Bit k: offered in the context menus of form kind k.
  uint8_t FormKinds = 0;
  // Whether the context menu of the kind offers it; never for a kind outside 0..7.
  bool OfferedForKind(int32_t kind) const;
};

// --- TDesignMenuItem -----------------------------------------------------------------

// The deepest nesting of menu items that a stored configuration may hold.
inline constexpr int32_t kMaxMenuDepth = 256;

class TDesignMenuItem : public TObjList {
  ZN_CLASS(TDesignMenuItem, TObjList)

 public:
  TDesignMenuItem() : TObjList(freeObject) {}
  ~TDesignMenuItem() override;

  std::string ActionName;
  std::string Caption;
  std::string Icon;

  int32_t SubCount() const { return Count(); }
  // From 0.
  TDesignMenuItem* Sub(int32_t index) const { return ItemAs<TDesignMenuItem>(Get(index)); }
  // Appends the sub-item, which belongs to this item from then on.
  TDesignMenuItem* AddSub(std::unique_ptr<TDesignMenuItem> item);

  // Name, caption and icon, and copies of the sub-items in place of the own ones.
  void Assign(const TDesignMenuItem& source);
  // A copy; none for none.
  static std::unique_ptr<TDesignMenuItem> Clone(const TDesignMenuItem* source);

  // Replaces the item by the item node at the maker's current route (the stored form
  // above). A node nested deeper than kMaxMenuDepth raises before the item changes.
  void LoadFrom(TObjMaker& tree);
  // Writes the item into the empty NODE at the maker's current route.
  void SaveTo(TObjMaker& tree) const;
  // Shows the stored form of the item in the value-tree viewer, for diagnosis.
  void ShowItem() const;

 private:
  void LoadLevel(TObjMaker& tree, int32_t depth);
};

// --- TDesignMenuConfig ---------------------------------------------------------------

// Form kinds with a configured context menu: 0..kMenuKindCount - 1.
inline constexpr int32_t kMenuKindCount = 5;

class TDesignMenuConfig : public TObject {
  ZN_CLASS(TDesignMenuConfig, TObject)

 public:
  TDesignMenuConfig() = default;
  ~TDesignMenuConfig() override;

  // The tree of the kind; none when not configured. A kind outside 0..4 answers none.
  TDesignMenuItem* GetItem(int32_t kind) const;
  // Takes the item over and frees the previous one; a kind outside 0..4 raises "Индекс
  // выходит за пределы" (the item is freed).
  void SetItem(int32_t kind, std::unique_ptr<TDesignMenuItem> item);

  void Assign(const TDesignMenuConfig& source);
  static std::unique_ptr<TDesignMenuConfig> Clone(const TDesignMenuConfig* source);

  // Replaces every tree by those of the block (the caller's); nothing for nil. A damaged
  // block raises and leaves the configuration as it was.
  void LoadFromBlock(PCell block);
  // A new packed block (the caller's).
  PCell SaveToBlock() const;

 private:
  std::array<std::unique_ptr<TDesignMenuItem>, kMenuKindCount> items_;
};

// --- TSEPropPanel --------------------------------------------------------------------

class TSEPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TSEPropPanel, TZnPropPanelCustom)

 public:
  explicit TSEPropPanel(TComponent* owner = nullptr) : TZnPropPanelCustom(owner) {}
  ~TSEPropPanel() override;

  TCustomScenarioEntity* Entity() const { return entity_; }
  // Stores it and, when it changed, calls EntityChanged. A freed entity is forgotten.
  void SetEntity(TCustomScenarioEntity* entity);

 protected:
  // Nothing in the base.
  virtual void EntityChanged() {}
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TCustomScenarioEntity* entity_ = nullptr;  // free notification
};

// --- TFormLoadParams -----------------------------------------------------------------

class TFormLoadParams : public TObject {
  ZN_CLASS(TFormLoadParams, TObject)

 public:
  TFormLoadParams();
  // Takes the address over.
  explicit TFormLoadParams(std::unique_ptr<TOMFormAddr> formAddr);
  ~TFormLoadParams() override;

  TOMFormAddr* FormAddr() const { return formAddr_.get(); }
  // Takes the address over and frees the previous one.
  void SetFormAddr(std::unique_ptr<TOMFormAddr> addr);

  // The form entity that a form-load handler created (not owned: whoever opens the form
  // takes it).
  TCustomScenarioEntity* FormEntity = nullptr;
  // The element whose script or action asks for the form and its control, beside
  // which the form may be placed; nil when none (not owned).
  TCustomScenarioEntity* Caller = nullptr;
  TObject* AnchorControl = nullptr;
  // The action and the client setting that asked for the form, when any (not owned).
  TZnCustomAction* Action = nullptr;
  TObject* Setting = nullptr;
  // Where the form should appear; (-1, -1) unset.
  TPoint TargetPos{-1, -1};
  bool HasTargetPos() const { return TargetPos.X != -1 || TargetPos.Y != -1; }
  // Further options of the caller.
  uint32_t Options = 0;
  // The component that owns the loaded form (not owned); nil: the session's desktop
  // entity, else the session.
  TComponent* Owner = nullptr;
  // The form is loaded without building its view (no controls).
  bool NoView = false;

 private:
  std::unique_ptr<TOMFormAddr> formAddr_;
};

}  // namespace zn
