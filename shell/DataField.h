// Editable data fields: the scenario entities that show one value on a form and let the
// user change it. `TEditableDataFieldCustom` is the common base of every field kind: it
// owns one data part that produces and receives the value, five standard property slots
// that other parts can drive (visibility, unlocked state, editability, background and
// font colour), a user notifier shown around a change and an optional caption label that
// follows it.
//
// The part. Until a kind is chosen a field has none: it is then not editable, calls
// itself "Поле ввода/вывода" and stores no part. A part is attached when it is set
// (DataPartAttach): it gets the field's data source and session, and the field hears its
// changes (ShowValue), its applies (UpdateLabel), its edit requests (BeginEdit 1) and its
// writes (the forced re-query of the form's sources when ForceUpdateAfterEdit is set);
// its acceptance test is the field class's AcceptsValueKind.
//
// Field classes. The class operations of a kind (AcceptsValueKind, CanPlaceIn, the kind
// caption and image, the kind code) are static members of the kind, found by name lookup
// as a class method is inherited, and reached from a class reference through the
// descriptor that DataFieldClassOf<T>() records. Kinds register in `DataFieldClassList`,
// whose order (class-name order) is the order in which GetFieldClassesFor offers them.
//
// Stored form, after the keys of TDPListEntity: "DataPartClass" and "DataPart" with a
// part; "ValueChangeNotifier" (the notifier's tree) unless the notifier is empty.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ClassList.h"
#include "shell/DPListEntity.h"
#include "shell/SC_DataPart.h"
#include "shell/ScenarioNotifier.h"

namespace zn {

class TDecorLabel;

// The GUIDs of the five standard slots.
inline constexpr std::string_view kFieldVisibleGuid = "5BEE8C83D7F44E1FAAE5F2473FE73DC9";
inline constexpr std::string_view kFieldUnlockedGuid = "9AD04765D2A14F1DB57823A08C5BBA03";
inline constexpr std::string_view kFieldEditableGuid = "B13D2BCC46FA44C8B093FE8640789461";
inline constexpr std::string_view kFieldBackColorGuid = "B13D2BCC46FA44C8B093FE8640789462";
inline constexpr std::string_view kFieldFontColorGuid = "B13D2BCC46FA44C8B093FE8640789463";

// How the current edit was started.
inline constexpr uint8_t kEditStartRequest = 1;
inline constexpr uint8_t kEditStartNavigation = 2;

// The stored keys of a field.
inline constexpr std::string_view kFieldNotifierEntry = "ValueChangeNotifier";

class TEditableDataFieldCustom : public TDPListEntity {
  ZN_CLASS(TEditableDataFieldCustom, TDPListEntity)

 public:
  // The five slots and an empty notifier; option bit 1 (follows data) set.
  explicit TEditableDataFieldCustom(TComponent* owner = nullptr);
  // Frees the part and the notifier.
  ~TEditableDataFieldCustom() override;

  // --- The data part ---------------------------------------------------------------

  // Nil until a kind is chosen.
  TCustomDataPart* DataPart() const { return dataPart_.get(); }
  // Nothing for the same part; else DataPartDetach, the old part is freed, the new one
  // is taken over with this field as host, DataPartAttach, and when the field is
  // realised the part's Activate. Nil leaves the field without a part (and its label
  // with the field's name).
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  uint8_t EditStartKind() const { return editStartKind_; }

  // Published: after a value was written, every data source of the form is re-queried.
  bool ForceUpdateAfterEdit = false;

  TScenarioNotifier& Notifier() const { return *notifier_; }

  TDPProp& VisibleProp() const { return *visible_; }
  TDPProp& UnlockedProp() const { return *unlocked_; }
  TDPProp& EditableProp() const { return *editable_; }
  TDPProp& BackColorProp() const { return *backColor_; }
  TDPProp& FontColorProp() const { return *fontColor_; }

  // --- Editing ---------------------------------------------------------------------

  // A part exists and its CanEditNow is true.
  bool CanEdit();
  // Nothing unless CanEdit; records the start kind, begins a modification of the client
  // source when the part edits buffered and the source is not modifying yet, then
  // StartEdit.
  void BeginEdit(uint8_t kind);
  // Moves the keyboard to the next edit stop of the form after this field: an entity
  // that is no data field gets the focus, a field that can edit begins its edit (kind 2),
  // a field that cannot is passed over. With no stop left and a buffered part, every
  // modifying source of the form whose AutoApplyMode is not aamOff ends its
  // modification with apply.
  void GoToNextField();

  // --- The caption label -----------------------------------------------------------

  // Unless loading or already linked (a MasterID), a decor label with the display name
  // placed by the placement (kLabelLeft .. kLabelBelow); below the field it is
  // transparent, white, with the shadow style. Nil when nothing was made.
  TDecorLabel* CreateLabel(int32_t placement);
  // The first decor label that follows the field; nil when none.
  TDecorLabel* LinkedLabel();

  // --- Virtual operations added -----------------------------------------------------

  // Brings the field's editor into editing; nothing in the base.
  virtual void StartEdit() {}
  // Before the part is replaced; nothing in the base.
  virtual void DataPartDetach() {}
  // Binds the part to the field (see above), then UpdateLabel.
  virtual void DataPartAttach();
  // Shows the part's value in the control; nothing in the base.
  virtual void ShowValue() {}
  // Puts the display name into the linked caption label (unless the user set its text).
  virtual void UpdateLabel();

  // --- Class operations (of the kind, without an instance) --------------------------

  // Whether the kind shows values of the described kind; false in the base.
  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  // Whether the kind can be placed into the owner entity; false in the base.
  static bool ClassCanPlaceIn(const TClassInfo& cls, TCustomScenarioEntity* owner);
  // The class name in the base.
  static std::string ClassKindCaption(const TClassInfo& cls);
  // Empty in the base.
  static std::string ClassKindImage(const TClassInfo& cls);
  // The sort key of the placing dialogs (lower first); 2 in the base.
  static int32_t ClassFieldKindCode(const TClassInfo& cls);

  // The class operations of this field's own class.
  bool AcceptsValueKind(const TDPTypeFilterRec& rec) const;
  bool CanPlaceIn(TCustomScenarioEntity* owner) const;
  std::string GetKindImage() const;
  int32_t GetFieldKindCode() const;

  // --- Overrides -------------------------------------------------------------------

  // TDataFieldPropPanel, TSEDataPartPropPanel and the data-source page in front of the
  // inherited pages; the notifier page and the script-action page after them. The
  // designer's pages only when registered.
  void GetPropPanelClasses(TPropPanelClasses& list) override;
  void AfterCreateControl() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  bool IsEditable() const override;
  void UpdateControl() override;
  void UpdateRunState() override;
  // The part's binding text; "Поле ввода/вывода" without a part.
  std::string GetDisplayName() override;
  // With a part the inherited hint, CR and "Получатель: <part caption>".
  std::string GetDesignHint() override;
  // The class operation ClassKindCaption of the field's class.
  std::string GetKindCaption() override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void ForcedUpdate();
  void UnhookPart();

  std::unique_ptr<TCustomDataPart> dataPart_;
  uint8_t editStartKind_ = 0;
  std::unique_ptr<TScenarioNotifier> notifier_;
  TDPProp* visible_ = nullptr;  // the slots belong to the property list
  TDPProp* unlocked_ = nullptr;
  TDPProp* editable_ = nullptr;
  TDPProp* backColor_ = nullptr;
  TDPProp* fontColor_ = nullptr;
};

// --- Field classes and their registry -------------------------------------------------

// The class operations of one field class.
struct TDataFieldClassOps {
  bool (*AcceptsValueKind)(const TClassInfo& cls, const TDPTypeFilterRec& rec) = nullptr;
  bool (*CanPlaceIn)(const TClassInfo& cls, TCustomScenarioEntity* owner) = nullptr;
  std::string (*GetKindCaption)(const TClassInfo& cls) = nullptr;
  std::string (*GetKindImage)(const TClassInfo& cls) = nullptr;
  int32_t (*GetFieldKindCode)(const TClassInfo& cls) = nullptr;
};

// The operations of the class, or of its nearest described ancestor; those of
// TEditableDataFieldCustom for a class never described.
const TDataFieldClassOps& DataFieldClassOps(const TClassInfo& cls);
void DescribeDataFieldClass(const TClassInfo& cls, const TDataFieldClassOps& ops);

// The class reference of kind T with its class operations described.
template <typename T>
const TClassInfo& DataFieldClassOf() {
  static const bool described = [] {
    TDataFieldClassOps ops;
    ops.AcceptsValueKind = &T::ClassAcceptsValueKind;
    ops.CanPlaceIn = &T::ClassCanPlaceIn;
    ops.GetKindCaption = &T::ClassKindCaption;
    ops.GetKindImage = &T::ClassKindImage;
    ops.GetFieldKindCode = &T::ClassFieldKindCode;
    DescribeDataFieldClass(T::StaticClass(), ops);
    return true;
  }();
  (void)described;
  return T::StaticClass();
}

// The registry of field classes (descendants of TEditableDataFieldCustom), in class-name
// order; nil outside RegisterDataFields .. UnregisterDataFields.
TClassList* DataFieldClassList();
// Describes and registers kind T.
template <typename T>
void RegisterDataFieldClass() {
  TClassList* list = DataFieldClassList();
  if (list == nullptr) throw EInvalidOperation("DataFieldClassList");
  list->RegisterClass(DataFieldClassOf<T>());
}

// The registered field classes, in registry order, that accept the value kind and can be
// placed in the owner; empty when none does.
std::vector<const TClassInfo*> GetFieldClassesFor(const TDPTypeFilterRec& rec, TCustomScenarioEntity* owner);

// --- Start-up ---------------------------------------------------------------------------

// Makes the field registry and the published properties of the fields; nested calls only
// count, the matching last Unregister frees them.
void RegisterDataFields();
void UnregisterDataFields();

}  // namespace zn
