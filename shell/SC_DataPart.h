// Data parts: the non-visual value sources and receivers behind form fields.
//
// A data part knows where a value comes from, produces it as a value node, turns it into
// text, takes a new value or text from the user and writes it back through the form's
// client data source. A field entity, a grid or tree column or a property slot owns one
// part and shows what it produces; the kind of part is chosen at design time from the
// registry `DataPartClassList` and can be swapped without changing the host.
//
//   class                      base                 adds
//   TCustomDataPart            TCoreComponent       the value node, the binding to a data
//                                                   source and a session, the actions,
//                                                   the host's events; storing
//   TDPCustomText              TCustomDataPart      Template; text input with date and
//                                                   time completion
//   TDPAction                  TZnAction            Selected, the blocking flag; storing
//   TDataPartPropPanel         TZnPropPanelCustom   the edited part, the "Редакция" box
//   TSelectDataPartPropPanel   TZnPropPanelCustom   the choice of a part's kind
//
// Class operations (the kind's caption, description and property panel) are static
// members of the kind, found by name lookup as a class method is inherited, and reached
// from a class reference through the descriptor that DataPartClassOf<T>() records.
//
// Stored form of a part (a named-value tree): its published properties ("Name", "Tag",
// "EditMode", and "Template" for text parts) and, under "Actions", a tree whose child i
// (1-based, list order) holds the published properties ("Name", "Selected") of the i-th
// action. A host stores its part under "DataPartClass" (the class name) and "DataPart"
// (the part's tree) and re-creates it from the registry.
//
// Invariants:
// - The value node belongs to the part; a failed write leaves the node that was pending.
// - The data source, session, anchor and host entity are not owned: each is forgotten
//   when it is freed.
// - The default action is one of the part's own actions or nil.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/forms/ZnPropPanels.h"
#include "controls/lists/ZnAction.h"
#include "foundation/Cells.h"
#include "foundation/ClassList.h"
#include "session/core/SC_Core.h"

namespace zn {

class TAtomClass;
class TAtomValue;
class TClientSession;
class TControl;
class TCustomDataSource;
class TCustomScenarioEntity;
class TCustomVal;
class TObjMaker;
class TOMDObjAddr;
class TCustomDataPart;
class TDPAction;
class TZnCheckBox;
class TZnComboBox;
class TZnGroupBox;
class TZnLayout;

enum TDPEditMode : uint8_t { dpemAuto = 0, dpemAlwaysOff = 1, dpemAlwaysOn = 2 };

// What kind of value a host is offered: the atom class of the values, the object type
// (a type id) and a word of the value's source that the hosts fill and read.
struct TDPTypeFilterRec {
  const TAtomClass* ValueClass = nullptr;
  uint32_t ObjectType = 0;
  uint32_t SourceWord = 0;
};

// Clears the descriptor before it is filled.
void InitDPTypeFilterRec(TDPTypeFilterRec& rec);

// The host class's acceptance test: a class operation of the host's class, called with
// that class.
struct TDPAcceptCallback {
  const TClassInfo* HostClass = nullptr;
  bool (*Accepts)(const TClassInfo& hostClass, const TDPTypeFilterRec& rec) = nullptr;
};

using TDPNotifyEvent = std::function<void(TCustomDataPart* sender)>;
using TDPActionEvent = std::function<void(TDPAction* action)>;
using TDPActionDoneEvent = std::function<void(TDPAction* action, bool success)>;

// --- TDPAction -------------------------------------------------------------------------

class TDPAction : public TZnAction {
  ZN_CLASS(TDPAction, TZnAction)

 public:
  explicit TDPAction(TComponent* owner = nullptr) : TZnAction(owner) {}

  // Published: whether the host shows the action ("Включено" in the designer).
  bool Selected = false;
  // Not stored: the action runs a long interaction during which the host's form is
  // disabled.
  bool Blocking = false;

  // The published properties; "TDPAction.Name не заполнено" for a nameless action.
  virtual void SaveToMaker(TObjMaker& tree);
  // The published properties; "TDPAction.Name при загрузке не совпало с родным" when the
  // name changed while loading.
  virtual void LoadFromMaker(TObjMaker& tree);
};

// --- TCustomDataPart -------------------------------------------------------------------

class TCustomDataPart : public TCoreComponent {
  ZN_CLASS(TCustomDataPart, TCoreComponent)

 public:
  // The follow-current and buffered-edit flags set, the action list made.
  explicit TCustomDataPart(TComponent* owner = nullptr);
  // Frees the value node; the actions go with the part.
  ~TCustomDataPart() override;

  // --- Published properties ---------------------------------------------------------

  std::string Name;
  int32_t Tag = 0;
  TDPEditMode EditMode() const { return editMode_; }
  // Nothing when unchanged; else EditModeChanged.
  void SetEditMode(TDPEditMode mode);

  // --- Binding ---------------------------------------------------------------------

  int32_t Element() const { return element_; }
  void SetElement(int32_t element);
  TCustomDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TCustomDataSource* source);
  bool UseCurrent() const { return useCurrent_; }
  // Stores the flag; no hook.
  void SetUseCurrent(bool flag) { useCurrent_ = flag; }
  bool Active() const { return active_; }
  void SetActive(bool active);
  TClientSession* Session() const { return session_; }
  void SetSession(TClientSession* session);
  TControl* Anchor() const { return anchor_; }
  void SetAnchor(TControl* anchor);
  TCustomScenarioEntity* HostEntity() const { return hostEntity_; }
  void SetHostEntity(TCustomScenarioEntity* entity);
  bool Locked() const { return locked_; }
  // Nothing when unchanged; else UpdateActions.
  void SetLocked(bool locked);
  bool Loading() const { return loading_; }
  void SetLoading(bool loading) { loading_ = loading; }
  bool BufferedEdit() const { return bufferedEdit_; }
  void SetBufferedEdit(bool flag) { bufferedEdit_ = flag; }
  const TAtomClass* ValueClass() const { return valueClass_; }
  void SetValueClass(const TAtomClass* valueClass) { valueClass_ = valueClass; }
  TDPAction* DefaultAction() const { return defaultAction_; }
  // One of the part's own actions, or nil; EInvalidOperation for another action.
  void SetDefaultAction(TDPAction* action);
  void SetAcceptCallback(const TDPAcceptCallback& callback) { accept_ = callback; }

  TZnActionList& Actions() const { return *actions_; }

  // Events of the host; set and cleared by it.
  TDPActionDoneEvent OnNotify;
  TDPActionEvent OnMessage;
  TDPNotifyEvent OnChanged;
  TDPNotifyEvent OnApplied;
  TDPNotifyEvent OnEditRequest;
  TDPNotifyEvent OnAfterApply;

  // --- The value -------------------------------------------------------------------

  // The node, made by CreateValue on first use; UpdateValue runs on every call.
  TCustomVal* GetValue();
  // The node, made when missing, without a refresh.
  TCustomVal* EnsureValue();
  // The node as it is; nil before the first use.
  TCustomVal* PeekValue() const { return value_.get(); }
  // The atom of the node; nil when it is no atom node or there is none.
  TAtomValue* GetAtomValue();
  // Frees the old node, takes the new one over, then ApplyAndNotify.
  void SetValue(std::unique_ptr<TCustomVal> value);
  // ApplyValue, then OnAfterApply.
  void ApplyAndNotify();
  // False when EditMode is dpemAlwaysOff, else GetCanEdit.
  bool CanEditNow();
  void DoEditRequest();
  void DoAfterApply();
  // True without an acceptance callback, else its answer.
  bool AcceptsValue(const TDPTypeFilterRec& rec) const;

  // A data part as source: stored into a temporary tree and read back.
  virtual void Assign(const TObject& source);

  // --- Class operations -------------------------------------------------------------

  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindDescription(const TClassInfo& cls);
  static const TClassInfo* ClassPropPanelClass(const TClassInfo& cls);
  // The class operations of this part's own class.
  std::string GetKindCaption() const;
  std::string GetKindDescription() const;
  const TClassInfo* GetPropPanelClass() const;

  // --- Virtual operations ----------------------------------------------------------

  virtual bool IsSorted() { return false; }
  virtual bool CanSort() { return false; }
  // "Сортировка запрещена" when sorting is asked for and the source is not sorted yet.
  virtual void ApplySort(bool on);
  virtual bool GetCanEdit() { return false; }
  virtual bool IsInPlaceEdit() { return false; }
  virtual std::unique_ptr<TCustomVal> CreateValue() = 0;
  virtual std::string GetText() { return std::string(); }
  virtual void SetText(std::string_view text) { (void)text; }
  virtual void UpdateValue() {}
  // "Не допустима модификация" outside run mode; with the buffered-edit flag the client
  // source is put into edit mode first. The pending node is kept either way.
  virtual void ApplyValue();
  virtual std::string GetBindingText() { return std::string(); }
  virtual void ActiveChanged() {}
  // Moves the data subscription from the old source to the new one.
  virtual void DataSourceChanged(TCustomDataSource* old);
  virtual void DoMessage(TDPAction* action);
  virtual void DoNotify(TDPAction* action, bool success);
  virtual void DoChanged();
  virtual void ElementChanged() {}
  virtual void DoApplied();
  virtual void EditModeChanged() {}
  // Reaction to the data source's new data; nothing in the base.
  virtual void DataSourceNotify() {}
  virtual void Prepare() {}
  virtual void SaveToMaker(TObjMaker& tree);
  virtual void LoadFromMaker(TObjMaker& tree);
  virtual void Activate() {}
  virtual std::string GetTemplate() { return std::string(); }
  virtual void SetObjectValue(const TOMDObjAddr& object, const TCustomVal& value) {
    (void)object;
    (void)value;
  }
  virtual void UpdateActions() {}
  virtual bool CanBeginEdit() { return false; }
  virtual bool Locate(std::string_view text) {
    (void)text;
    return false;
  }
  virtual bool HasFilter() { return false; }
  virtual void ClearFilter() {}
  // The class name in the base.
  virtual std::string GetCaption();
  virtual void AccessChanged() { UpdateActions(); }
  virtual void Refresh() { UpdateActions(); }

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;
  // Frees the old node and takes the new one over, without writing anything.
  void ReplaceValue(std::unique_ptr<TCustomVal> value);

 private:
  void DataSignalHandler(TObject* sender, intptr_t param);
  void LoadActions(PCell value);

  int32_t element_ = 0;
  TCustomDataSource* dataSource_ = nullptr;  // free notification
  bool useCurrent_ = true;
  bool active_ = false;
  std::unique_ptr<TZnActionList> actions_;   // owns its actions
  TClientSession* session_ = nullptr;        // free notification
  TDPEditMode editMode_ = dpemAuto;
  TControl* anchor_ = nullptr;               // free notification
  TDPAcceptCallback accept_;
  bool loading_ = false;
  TCustomScenarioEntity* hostEntity_ = nullptr;  // free notification
  bool locked_ = false;
  std::unique_ptr<TCustomVal> value_;
  const TAtomClass* valueClass_ = nullptr;
  TDPAction* defaultAction_ = nullptr;       // one of actions_, free notification
  bool bufferedEdit_ = true;
};

// --- TDPCustomText ---------------------------------------------------------------------

class TDPCustomText : public TCustomDataPart {
  ZN_CLASS(TDPCustomText, TCustomDataPart)

 public:
  explicit TDPCustomText(TComponent* owner = nullptr) : TCustomDataPart(owner) {}

  const std::string& Template() const { return template_; }
  // DoApplied when the text changed.
  void SetTemplate(std::string_view text);

  // The node's display text; empty without a node.
  std::string GetText() override;
  // Sets the value from the text: a date, time or event atom completes the typed parts
  // that are not given from the previous value ("Ошибка перевода" for a text that is no
  // date or time, the value kept); any other atom reads the text. Then ApplyAndNotify.
  void SetText(std::string_view text) override;
  std::string GetTemplate() override { return template_; }

 private:
  std::string template_;
};

// --- Class descriptors and the registry -----------------------------------------------

// The class operations of one data-part class.
struct TDataPartClassOps {
  std::string (*GetKindCaption)(const TClassInfo& cls) = nullptr;
  std::string (*GetKindDescription)(const TClassInfo& cls) = nullptr;
  const TClassInfo* (*GetPropPanelClass)(const TClassInfo& cls) = nullptr;
};

// The operations of the class, or of its nearest described ancestor; those of
// TCustomDataPart for a class never described.
const TDataPartClassOps& DataPartClassOps(const TClassInfo& cls);
void DescribeDataPartClass(const TClassInfo& cls, const TDataPartClassOps& ops);

// The class reference of kind T with its class operations described.
template <typename T>
const TClassInfo& DataPartClassOf() {
  static const bool described = [] {
    TDataPartClassOps ops;
    ops.GetKindCaption = &T::ClassKindCaption;
    ops.GetKindDescription = &T::ClassKindDescription;
    ops.GetPropPanelClass = &T::ClassPropPanelClass;
    DescribeDataPartClass(T::StaticClass(), ops);
    return true;
  }();
  (void)described;
  return T::StaticClass();
}

// The registry of data-part classes (descendants of TCustomDataPart), in class-name
// order; nil outside RegisterDataParts .. UnregisterDataParts.
TClassList* DataPartClassList();
// Describes and registers kind T.
template <typename T>
void RegisterDataPartClass() {
  TClassList* list = DataPartClassList();
  if (list == nullptr) throw EInvalidOperation("DataPartClassList");
  list->RegisterClass(DataPartClassOf<T>());
}
// The registered class of the name; 'Класс "%s" не зарегистрирован' otherwise.
const TClassInfo& FindDataPartClass(std::string_view className);
// A new part of the registered class, made with no owner.
std::unique_ptr<TCustomDataPart> CreateDataPartOfClass(std::string_view className);

// --- Helpers of hosts -----------------------------------------------------------------

// Nil for nil; else a new part of the same class assigned from it (freed again when
// assigning fails).
std::unique_ptr<TCustomDataPart> CloneDataPart(const TCustomDataPart* part);
// LoadFromMaker over the value tree held in the cell (which stays the caller's).
void LoadDataPart(TCustomDataPart& part, PCell cell);
// A new packed cell of the part's tree (the caller's).
PCell SaveDataPart(TCustomDataPart& part);
// Writes "DataPartClass" and "DataPart" of the part into the named-value tree.
void SaveHostedDataPart(TObjMaker& tree, TCustomDataPart& part);
// The part that "DataPartClass" and "DataPart" describe: made from the registry with no
// owner, loaded with the loading flag set, then Prepare; nil when "DataPartClass" is
// absent. A class that is not registered raises and nothing is made.
std::unique_ptr<TCustomDataPart> LoadHostedDataPart(TObjMaker& tree);

// --- Property panels --------------------------------------------------------------------

// The base of every kind's property panel: the edited part and the "Редакция" box.
class TDataPartPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TDataPartPropPanel, TZnPropPanelCustom)

 public:
  explicit TDataPartPropPanel(TComponent* owner = nullptr);
  ~TDataPartPropPanel() override;

  TCustomDataPart* DataPart() const { return dataPart_; }
  // Nothing when unchanged; else stores it and DataPartChanged. A freed part is
  // forgotten.
  void SetDataPart(TCustomDataPart* part);
  void SetEditCheckVisible(bool flag);
  TZnCheckBox& EditCheck() const { return *editCheck_; }

  // Checked when EditMode is not dpemAlwaysOff.
  void LoadControls() override;
  // Checked: dpemAuto; unchecked: dpemAlwaysOff.
  void ApplyChanges() override;
  virtual void DataPartChanged() { LoadControls(); }

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TCustomDataPart* dataPart_ = nullptr;  // free notification
  TZnCheckBox* editCheck_ = nullptr;     // a child
};

// The page that chooses the kind of a part ("Получатель"): the combo box "Тип получателя"
// lists the caption of every registered kind in registry order, after "[Не выбран]" when
// no part is allowed; the group "Свойства получателя" holds the chosen kind's own
// property panel over the working part. The working part is the panel's own until
// TakePanelDataPart hands it over; the edited part is never changed.
class TSelectDataPartPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TSelectDataPartPropPanel, TZnPropPanelCustom)

 public:
  explicit TSelectDataPartPropPanel(TComponent* owner = nullptr);
  ~TSelectDataPartPropPanel() override;

  // Set by the opener before loading: the edited part (not owned; forgotten when freed),
  // the source that new parts get when there is no old one, whether the kind panels show
  // their "Редакция" box and whether "[Не выбран]" is offered.
  TCustomDataPart* EditedPart() const { return editedPart_; }
  void SetEditedPart(TCustomDataPart* part);
  TCustomDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TCustomDataSource* source);
  bool ShowEditCheck = true;
  bool AllowNone = false;
  // The panel's change event: the kind was changed.
  std::function<void(TSelectDataPartPropPanel* sender)> OnChanged;

  TCustomDataPart* WorkingPart() const { return working_.get(); }
  // Hands the working part over; the panel is left without one.
  std::unique_ptr<TCustomDataPart> TakePanelDataPart();
  TZnComboBox& KindCombo() const { return *combo_; }
  TZnGroupBox& PropsBox() const { return *box_; }
  // The chosen kind's property panel; nil when the kind has none or there is no part.
  TDataPartPropPanel* KindPanel() const { return kindPanel_; }

  // The working part becomes a clone of the edited part, bound to its data source; the
  // combo box shows its kind and the kind's panel is built.
  void LoadControls() override;
  // The kind panel's Apply action.
  void ApplyChanges() override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void FillKinds();
  void ShowWorkingKind();
  void KindChosen();
  void FreeKindPanel();
  void BuildKindPanel();

  TCustomDataPart* editedPart_ = nullptr;    // free notification
  TCustomDataSource* dataSource_ = nullptr;  // free notification
  std::unique_ptr<TCustomDataPart> working_;
  TZnComboBox* combo_ = nullptr;             // children
  TZnGroupBox* box_ = nullptr;
  TZnLayout* boxLayout_ = nullptr;           // the box's
  TDataPartPropPanel* kindPanel_ = nullptr;  // a child of the box
  bool filling_ = false;
};

// --- Start-up ---------------------------------------------------------------------------

// Makes the registry and the published properties of the parts and their actions; nested
// calls only count, the matching last Unregister frees them.
void RegisterDataParts();
void UnregisterDataParts();

}  // namespace zn
