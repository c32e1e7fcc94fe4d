// The attribute data part: a form field's view of one attribute of its data source's
// current object.
//
// The part names the attribute by an address relative to the source's class (a path of
// reference steps and a final attribute), may pass the value through an outgoing
// functional, reads the value from the selection the client source holds and writes
// edits back as commands of that source. When the attribute is reached through a
// reference, the user may instead choose the referenced object through a client setting;
// the chosen object is then written into the editable reference.
//
//   class                 base                  adds
//   TDPAttr               TDPCustomText         the attribute, its editable reference,
//                                               the six actions, the reference choice,
//                                               the text filter
//   TDPAttrPlugin         TCoreClientPlugin     the designer action "RefSettingAction"
//   TDPAttrActionMapper   TCustomActionMapper   when that action is offered
//
// Invariants:
// - AttrAddr and OutFunc live in the selection context, which the part owns; the context
//   sits in its source's column list only while the part has a source and a valid
//   address.
// - At most one client setting runs per part; it leaves the part on every way out of
//   SelectionFinished (handed to the session's deferred release).
// - The text filter is in its source's dynamic filters exactly while the part owns it.
// - The value is read at most once per selection the source receives (the data stamp).
//
// Main thread only; a reference choice ends asynchronously, when the setting's
// selection message arrives on the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "objectmodel/access/omAddrs.h"
#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"
#include "shell/SC_DataPart.h"

namespace zn {

class TAtomValue;
class TAttrSelectionContext;
class TClDataSource;
class TClientSetting;
class TDSFilter;
class TEntityEdit;
class TOMGlobal;
class TOMValue;
class TSettingOptions;
class TSettingPropPanel;
class TSignalConnections;
class TType;
class TZnAction;
class TZnCheckBox;
class TZnComboBox;
class TZnEdit;

enum TDPAEditMethod : uint8_t { dpaeDirect = 0, dpaeSelect = 1, dpaeFindAndSelect = 2 };

// The log channel of the unit.
inline constexpr std::string_view kAttrPartLogChannel = "DP_AttrPart";
// The identifiers of the part's long jobs.
inline constexpr std::string_view kAttrApplyJobId = "A3B67F379A1A423A83C3931A33A69E1A";
inline constexpr std::string_view kAttrSelectJobId = "ED7F7AB0FE5E4BE4921703EE22977670";
inline constexpr std::string_view kAttrClearJobId = "6F3433B73E0D4263869BECBD34D5827C";
inline constexpr std::string_view kAttrRecalcJobId = "7C0A905B52AF4A568B2FA2AEAE0E19C9";

class TDPAttr : public TDPCustomText {
  ZN_CLASS(TDPAttr, TDPCustomText)

 public:
  // With the six actions and the context (its active flag off); AutoApply on.
  explicit TDPAttr(TComponent* owner = nullptr);
  // Create, then AttrAddr set (taken over).
  static std::unique_ptr<TDPAttr> CreateForAttr(std::unique_ptr<TOMAttrAddr> addr);
  // Frees the filter (taken out of its source first), a running setting, the context.
  ~TDPAttr() override;

  // --- Published properties ---------------------------------------------------------

  const TOMAttrAddr* AttrAddr() const;
  // Normalised (elements of non-array steps cleared), given to the context; unless
  // loading: Rebind, EditRefAddr := GetDefaultEditRefAddr, UpdateActions.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr);
  const TOMAttrAddr* EditRefAddr() const { return editRefAddr_.get(); }
  // Taken over. Unless loading: a change between two addresses logs the notice and
  // drops "SelectOptions"; then UpdateEditAddr.
  void SetEditRefAddr(std::unique_ptr<TOMAttrAddr> addr);
  int32_t OutFunc() const;
  void SetOutFunc(int32_t index);
  TDPAEditMethod EditMethod() const { return editMethod_; }
  void SetEditMethod(TDPAEditMethod method);
  bool DirectEdit() const { return directEdit_; }
  void SetDirectEdit(bool flag);
  bool AutoApply = true;
  bool ApplyUnchanged = false;

  // --- Further stored settings ------------------------------------------------------

  TSettingOptions* SelectOptions() const { return selectOptions_.get(); }
  void SetSelectOptions(std::unique_ptr<TSettingOptions> options);
  TSettingOptions* SelectDirectOptions() const { return selectDirectOptions_.get(); }
  void SetSelectDirectOptions(std::unique_ptr<TSettingOptions> options);
  const TOMValue* NearParam() const;
  const TOMValue* FarParam() const;
  void SetNearParam(std::unique_ptr<TOMValue> value);
  void SetFarParam(std::unique_ptr<TOMValue> value);

  // --- State ------------------------------------------------------------------------

  TAttrSelectionContext& Context() const { return *context_; }
  TClientSetting* RunningSetting() const { return setting_.get(); }
  TDSFilter* Filter() const { return filter_.get(); }
  TDPAction& ActionNamed(std::string_view name) const;

  // EditMethod selects and EditRefAddr is valid.
  bool IsRefEdit() const;
  // The editable reference a part on AttrAddr has by default; nil when none.
  std::unique_ptr<TOMAttrAddr> GetDefaultEditRefAddr() const;
  // The context's edit address from the address, the mode and the method.
  void UpdateEditAddr();
  void UpdateDefaultAction();

  // --- The operations of the actions --------------------------------------------------

  void SelectActionExecute(TZnAction* action);
  void GoToObject(TZnAction* action);
  void ClearValue();
  void Recalc(const TOMAttrAddr* addr);
  void SelectDate(TZnAction* action);
  // Opens the reference choice for the address; the search value may be nil.
  void StartSelection(const TOMAttrAddr& refAddr, TControl* control, const TAtomValue* search);
  // The setting's end: the choice (nil members: cancelled).
  void SelectionFinished(const TOMDObjAddr* object, const TOMAttrAddr* attr);
  // The designer's route dialog over "SelectOptions".
  void ConfigureSelection();
  void SetTextFilter(std::string_view text);

  // Shows the calendar of SelectDate on the date (0: none) and answers whether the user
  // confirmed, with the chosen date (0: cleared). Set by the unit's start-up to the
  // calendar form; tests put a stand-in.
  using TDateChooser = std::function<bool(TDPAttr& part, TControl* anchor, double& date)>;
  static void SetDateChooser(TDateChooser chooser);
  // The designer's route dialog runner: true when confirmed; empty: the property host
  // dialog "TSettingDialog".
  using TSettingDialogRunner = std::function<bool(TDPAttr& part, TSettingPropPanel& panel)>;
  static void SetSettingDialogRunner(TSettingDialogRunner runner);

  // --- Class operations -------------------------------------------------------------

  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindDescription(const TClassInfo& cls);
  static const TClassInfo* ClassPropPanelClass(const TClassInfo& cls);

  // --- Overrides --------------------------------------------------------------------

  bool IsSorted() override;
  bool CanSort() override;
  void ApplySort(bool on) override;
  bool GetCanEdit() override;
  bool IsInPlaceEdit() override { return editMethod_ != dpaeSelect; }
  std::unique_ptr<TCustomVal> CreateValue() override;
  void UpdateValue() override;
  void ApplyValue() override;
  std::string GetBindingText() override;
  void ActiveChanged() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void DoChanged() override;
  void ElementChanged() override { dataStamp_ = -1; }
  void EditModeChanged() override;
  void DataSourceNotify() override { RetargetToSource(); }
  void Prepare() override;
  void SaveToMaker(TObjMaker& tree) override;
  void LoadFromMaker(TObjMaker& tree) override;
  void Activate() override;
  std::string GetTemplate() override;
  void SetObjectValue(const TOMDObjAddr& object, const TCustomVal& value) override;
  void UpdateActions() override;
  bool CanBeginEdit() override;
  bool Locate(std::string_view text) override;
  bool HasFilter() override { return filter_ != nullptr; }
  void ClearFilter() override;
  std::string GetCaption() override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TClDataSource* ClientSource() const;
  TOMGlobal* Global() const;
  std::shared_ptr<class TOMAttr> AttrEntity() const;
  // The type of the value: the functional's result with OutFunc, else the attribute's.
  TType* ValueType() const;
  TType* OutResultType() const;
  bool RunModeNow() const;
  void ResolveValueClass();
  void Rebind();
  void RetargetToSource();
  void CheckSelectOptions();
  void RegisterContext();
  void DropFilter(TCustomDataSource* source);
  void ReleaseSetting();
  // The column changed: the selection at hand holds no value for it.
  void MarkColumnStale();
  bool IsEmptyValue();
  void DataArrived(TObject* sender, intptr_t param);
  void RequiredFieldReported(TObject* sender, intptr_t param);
  void SettingSelected(TObject* sender, intptr_t param);
  // Ends an open modification with apply; without one nothing.
  void ApplyOpenModify(TClDataSource& source);
  void RequeryForm(TClDataSource& source);

  std::unique_ptr<TAttrSelectionContext> context_;
  std::unique_ptr<TOMAttrAddr> editRefAddr_;
  TDPAEditMethod editMethod_ = dpaeDirect;
  bool directEdit_ = false;
  std::unique_ptr<TClientSetting> setting_;
  std::unique_ptr<TDSFilter> filter_;
  TCustomDataSource* filterSource_ = nullptr;  // where filter_ is registered; free notification
  std::unique_ptr<TSettingOptions> selectOptions_;
  std::unique_ptr<TSettingOptions> selectDirectOptions_;
  std::unique_ptr<TAtomValue> readCopy_;
  int32_t dataStamp_ = -1;
  // The source's count of received selections when the column last changed: the rows of
  // that selection were read for the old column.
  int32_t staleStamp_ = -1;
  // The subscriptions to the data source's signals.
  TSignalConnections* sourceLinks_ = nullptr;  // a component of the part
};

// --- Plug-in and action mapper --------------------------------------------------------------

// The designer action "RefSettingAction": the route of the reference choice of the
// selected field's attribute part.
class TDPAttrPlugin : public TCoreClientPlugin {
  ZN_CLASS(TDPAttrPlugin, TCoreClientPlugin)

 public:
  TDPAttrPlugin();
  // The plug-in's caption in the designer's lists.
  std::string Caption() const;
  TDesignAction& RefSettingAction() const { return *action_; }
  // Registers the action with the session.
  void SessionStarted() override;
  // ConfigureSelection of the selected field's part; nothing when it has none.
  void EditSelection();

 private:
  TDesignAction* action_ = nullptr;  // owned by the plug-in
};

// Allows "RefSettingAction" when the selected entity is an editable data field whose
// part is an attribute part that edits a reference.
class TDPAttrActionMapper : public TCustomActionMapper {
  ZN_CLASS(TDPAttrActionMapper, TCustomActionMapper)

 public:
  TDPAttrActionMapper() = default;
  void MapActions() override;
};

// The attribute part of the entity when it is an editable data field holding one; nil
// otherwise.
TDPAttr* FieldAttrPart(TObject* entity);

// --- Start-up -------------------------------------------------------------------------------

// The published properties, the log channel, the part in the data-part registry, the
// plug-in and the mapper in their class registries, the calendar as the date choice.
// Nested calls count.
void RegisterAttrPart();
void UnregisterAttrPart();

// The unit start-up of the folder's parts; programs call it after the shell's.
void InitializeDataParts();
void FinalizeDataParts();

}  // namespace zn
