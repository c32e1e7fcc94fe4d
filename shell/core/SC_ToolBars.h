// The user's tool bars: named bars of tool links that dock at the main window's edges or
// float, put together from the tools the application registers, and their stored layout.
//
// A tool is one kind of item (an action, a separator); a link is one placement of a tool
// on one bar and owns the control shown there. The manager owns the bars, each bar owns
// its links and, once realized, its panel; the tools belong to their creators and leave
// the manager's list and their links' bars when they are freed.
//
// Stored layout (a cell object): child 1 a node of the bars (from 1, in order), child 2
// INT the next bar number. A bar: 1 STR caption, 2 node of its links, 3 STR dock host
// name, 4 BOOL auto-hide, 5 the floating rectangle as 16 raw bytes (left, top, right,
// bottom, little-endian 32-bit; only when not all zero), 6 INT button size (30 when
// absent). A link: 1 STR tool GUID, 2 BOOL the stored flag, 3 node of the tool's own data,
// 4 the control-state cell object.
//
// A tool whose availability changes asks the bars showing it to update their visibility
// through one deferred application signal; a bar freed meanwhile leaves the queue.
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
#include "session/core/SC_Core.h"

namespace zn {

class TDockToolbar;
class TObjMaker;
class TSCTBTool;
class TSCToolbar;
class TZnCustomAction;
class TZnCustomPanel;

inline constexpr int32_t kDefaultButtonSize = 30;
inline constexpr const char* kActionToolGuid = "419E5C2842AE44D8903B531D21C5DFCB";
inline constexpr const char* kSpacerToolGuid = "D4CC50316BCB497B89480ED2A8731EC1";

// --- TToolList ------------------------------------------------------------------------

// The registered tools, in registration order; not owned.
class TToolList {
 public:
  TToolList() = default;
  TToolList(const TToolList&) = delete;
  TToolList& operator=(const TToolList&) = delete;
  ~TToolList();

  int32_t Count() const { return static_cast<int32_t>(tools_.size()); }
  TSCTBTool* Item(int32_t index) const;
  // The first tool of the GUID; nil when none.
  TSCTBTool* Find(std::string_view guid) const;
  void Add(TSCTBTool& tool);
  void Remove(TSCTBTool& tool);

 private:
  std::vector<TSCTBTool*> tools_;
};

// --- TToolLink ------------------------------------------------------------------------

class TToolLink : public TComponent {
  ZN_CLASS(TToolLink, TComponent)

 public:
  TToolLink() = default;
  // Takes the control's state, frees the control through the tool, leaves the tool's
  // and the bar's lists.
  ~TToolLink() override;

  TSCTBTool* Tool() const { return tool_; }
  // Joins the tool's placements (leaving the former tool's).
  void SetTool(TSCTBTool* tool);
  TSCToolbar* Bar() const { return bar_; }
  // The control the tool made; the link forgets it when it is freed elsewhere.
  TZnCustomPanel* Control() const { return control_; }
  void SetControl(TZnCustomPanel* control);
  // An object the tool keeps with the link; owned.
  TObject* Attached() const { return attached_.get(); }
  void SetAttached(std::unique_ptr<TObject> object) { attached_ = std::move(object); }
  // The control state taken last (a cell object, owned); nil when none.
  PCell ControlState() const { return state_.get(); }
  void SetControlState(PCell state) { state_.reset(state); }

  // The tool's control when there is none, then its saved state put into it.
  void CreateControl();
  // The control's state taken, then the control freed through the tool.
  void FreeControl();
  // The state of the existing control into a new cell; nothing without control.
  void TakeControlState();

  // Reads the link at the maker's level, its tool looked up in the list; raises when the
  // tool is not registered.
  void LoadFromMaker(TObjMaker& maker, const TToolList& tools);
  void SaveToMaker(TObjMaker& maker);

  bool Stored = false;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  friend class TSCToolbar;
  friend class TSCTBTool;

  TSCTBTool* tool_ = nullptr;         // not owned
  TSCToolbar* bar_ = nullptr;         // not owned; set while in its list
  TZnCustomPanel* control_ = nullptr; // owned through the tool
  std::unique_ptr<TObject> attached_;
  TCellPtr state_;
};

// --- TSCTBTool ------------------------------------------------------------------------

class TSCTBTool : public TCoreComponent {
  ZN_CLASS(TSCTBTool, TCoreComponent)

 public:
  explicit TSCTBTool(TComponent* owner = nullptr);
  // Its links leave their bars and are freed; it leaves the list it is registered in.
  ~TSCTBTool() override;

  const std::string& Guid() const { return guid_; }
  const std::vector<TToolLink*>& Links() const { return links_; }
  // Whether one bar layout may hold the tool more than once.
  bool SeveralPlacements() const { return several_; }
  bool Available() const { return available_; }
  // When it changes, StateChanged.
  void SetAvailable(bool flag);

  virtual std::string GetCaption() const = 0;
  virtual std::string GetCategory() const = 0;
  virtual std::string GetImageName() const { return {}; }
  virtual void ReservedHookA(TObject*) {}
  virtual void ReservedHookB(TObject*) {}
  virtual void ReservedHookC(TObject*) {}
  // Refreshes one link's control.
  virtual void UpdateLink(TToolLink&) {}
  // A new control for the link on its bar's panel.
  virtual TZnCustomPanel* CreateLinkControl(TToolLink& link) = 0;
  // Detaches the link's control and frees it.
  virtual void FreeLinkControl(TToolLink& link);
  // Every bar showing the tool updates its visibility later.
  virtual void StateChanged();
  // The tool's data of a link at the maker's level.
  virtual void SaveLink(TToolLink&, TObjMaker&) {}
  virtual void LoadLink(TToolLink&, TObjMaker&) {}
  // A control's state from and into a cell object at the maker's level.
  virtual void LoadControlState(TToolLink&, TObjMaker&) {}
  virtual void SaveControlState(TToolLink&, TObjMaker&) {}

 protected:
  void SetGuid(std::string_view guid) { guid_ = guid; }
  void SetSeveralPlacements(bool flag) { several_ = flag; }

 private:
  friend class TToolLink;
  friend class TToolList;

  std::string guid_;
  std::vector<TToolLink*> links_;  // not owned
  TToolList* list_ = nullptr;      // the list it is registered in
  bool several_ = false;
  bool available_ = true;
};

// A square flat button bound to an action, caption hidden, sized to the bar's buttons.
class TActionTool : public TSCTBTool {
  ZN_CLASS(TActionTool, TSCTBTool)

 public:
  // The GUID is kActionToolGuid followed by the action's name.
  explicit TActionTool(TZnCustomAction& action, TComponent* owner = nullptr);
  ~TActionTool() override;

  TZnCustomAction* Action() const { return action_; }

  std::string GetCaption() const override;
  std::string GetCategory() const override;
  std::string GetImageName() const override;
  // The button's width and height become the bar's button size.
  void UpdateLink(TToolLink& link) override;
  TZnCustomPanel* CreateLinkControl(TToolLink& link) override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TZnCustomAction* action_;  // not owned; nil once freed
};

// The separator; a bar may hold it any number of times.
class TSpacerTool : public TSCTBTool {
  ZN_CLASS(TSpacerTool, TSCTBTool)

 public:
  explicit TSpacerTool(TComponent* owner = nullptr);

  std::string GetCaption() const override;
  std::string GetCategory() const override { return {}; }
  TZnCustomPanel* CreateLinkControl(TToolLink& link) override;
};

// --- TSCToolbar -----------------------------------------------------------------------

class TSCToolbar : public TCoreComponent {
  ZN_CLASS(TSCToolbar, TCoreComponent)

 public:
  explicit TSCToolbar(TComponent* owner = nullptr);
  // Keeps the panel's bounds as the floating rectangle, frees the links, then the panel.
  ~TSCToolbar() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);
  int32_t LinkCount() const { return static_cast<int32_t>(links_.size()); }
  TToolLink* Link(int32_t index) const;
  // A new link of the tool at the end; its control is made when the bar is realized.
  TToolLink* AddLink(TSCTBTool& tool);
  // Frees the link (see ~TToolLink).
  void RemoveLink(TToolLink* link);
  // Nil until Realize.
  TDockToolbar* Panel() const { return panel_; }
  int32_t Number() const { return number_; }
  int32_t ButtonSize() const { return buttonSize_; }
  // When it changes, every link's tool refreshes the link and a floating bar fits its
  // window again.
  void SetButtonSize(int32_t size);
  // The tools the stored links are looked up in; set by the manager.
  const TToolList* Tools() const { return tools_; }

  // The name of the host the panel is docked in (followed while realized).
  std::string DockHostName;
  // Hide the bar when none of its tools is available.
  bool AutoHide = false;
  // All zero: none.
  TRect FloatingRect{0, 0, 0, 0};

  // Makes the panel (docked by the host name, else floating) and the links' controls
  // once; then UpdateVisibility.
  void Realize();
  // Shows the panel unless it hides itself for want of an available tool.
  void UpdateVisibility();

  void LoadFromMaker(TObjMaker& maker);
  void SaveToMaker(TObjMaker& maker);

 protected:
  // A panel freed with the window it is docked in is forgotten.
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  friend class TSCToolbarManager;
  friend class TToolLink;

  void PanelDockChanged();
  void FitFloatingWindow();
  // The panel's layout again after its buttons changed size.
  void Relayout();
  void Detach(TToolLink& link);

  std::string caption_;
  std::vector<std::unique_ptr<TToolLink>> links_;
  TDockToolbar* panel_ = nullptr;  // owned as a component
  const TToolList* tools_ = nullptr;
  int32_t number_ = 0;
  int32_t buttonSize_ = kDefaultButtonSize;
};

// --- TSCToolbarManager ----------------------------------------------------------------

class TSCToolbarManager : public TCoreComponent {
  ZN_CLASS(TSCToolbarManager, TCoreComponent)

 public:
  explicit TSCToolbarManager(TComponent* owner = nullptr);
  ~TSCToolbarManager() override;

  TToolList& Tools() { return tools_; }
  // "Повторный GUID" when a registered tool has the GUID; else appended.
  void RegisterTool(TSCTBTool& tool);

  int32_t ToolbarCount() const { return static_cast<int32_t>(bars_.size()); }
  TSCToolbar* Toolbar(int32_t index) const;
  // Appends the bar, gives it the tools and the next number.
  TSCToolbar* AddToolbar(std::unique_ptr<TSCToolbar> bar);
  // Takes the bar out; the caller gets it.
  std::unique_ptr<TSCToolbar> RemoveToolbar(TSCToolbar* bar);
  int32_t NextNumber() const { return nextNumber_; }

  // Replaces the bars by the stored ones (the cell stays the caller's).
  void LoadFromCell(PCell cell);
  // A new cell object of the layout, owned by the caller.
  PCell SaveToCell();
  void RealizeAll();

 private:
  TToolList tools_;
  std::vector<std::unique_ptr<TSCToolbar>> bars_;
  int32_t nextNumber_ = 1;
};

// The tool bar classes for the class registry.
void RegisterToolBars();

}  // namespace zn
