// Data-part property lists: looks and behaviour of form elements driven by data.
//
// A property slot (`TDPProp`) is a named place, keyed by a GUID of 32 hexadecimal digits,
// that the designer fills with a receiver data part; an entity keeps its slots in a
// `TDPPropList` and applies a slot's value whenever its part announces a change. The
// designer edits the slots on the page `TDPListPropPanel`.
//
// Stored form of a list (one cell): a tree with one child per slot that has a part, the
// child's number being the slot's 1-based position (slots without a part leave a gap);
// child 1 is the GUID (STR), child 2 a named-value node with "DataPartClass" and
// "DataPart". No cell at all when no slot has a part. Reading finds each slot by its GUID,
// so a list whose slots were reordered reads it back into the right slots; a GUID no slot
// carries is skipped.
//
// Invariants:
// - A slot owns its part; the part's change event reaches the list's OnPropChanged.
// - Every slot's part is bound to the list's data source.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Component.h"
#include "session/client/DesignContext.h"
#include "shell/SC_DataPart.h"

namespace zn {

class TDPPropList;
class TZnTree;
class TZnTreeItem;
class TZnPopupMenu;

class TDPProp : public TObject {
  ZN_CLASS(TDPProp, TObject)

 public:
  TDPProp(std::string_view guid, std::string_view imageName, std::string_view caption);
  ~TDPProp() override;

  TDPPropList* List() const { return list_; }
  const std::string& ImageName() const { return imageName_; }
  const std::string& Caption() const { return caption_; }
  const std::string& Guid() const { return guid_; }

  // A new slot with the same texts and a clone of the part.
  std::unique_ptr<TDPProp> Clone() const;
  // The three texts and a clone of the other's part.
  void Assign(const TDPProp& source);

  TCustomDataPart* DataPart() const { return dataPart_.get(); }
  bool HasDataPart() const { return dataPart_ != nullptr; }
  // Frees the old part, takes the new one over, hooks its change event and binds it to
  // the list's data source.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  // Passes the part's change to the list.
  void PartChanged();

  // The truth of a logic value; the default without a part, for another value and when
  // reading fails.
  bool GetBoolean(bool defaultValue);
  // The date-time of a date value; 0 otherwise.
  double GetDate();
  // A float or index value; 0 otherwise.
  double GetFloat();
  // The value's text; empty without a part or value.
  std::string GetText();

  // "DataPartClass" absent leaves the slot as it is; otherwise a part of that registered
  // class loads "DataPart" with its loading flag set and replaces the slot's part, then
  // Prepare. A part that fails to load leaves the slot as it was.
  void LoadFrom(TObjMaker& tree);
  // "DataPartClass" and "DataPart" of the part; nothing without one.
  void SaveTo(TObjMaker& tree);

 private:
  friend class TDPPropList;

  TDPPropList* list_ = nullptr;  // not owned
  std::string imageName_;
  std::string caption_;
  std::string guid_;
  std::unique_ptr<TCustomDataPart> dataPart_;
};

using TDPPropChangedEvent = std::function<void(TDPProp* prop, int32_t code)>;

class TDPPropList : public TComponent {
  ZN_CLASS(TDPPropList, TComponent)

 public:
  explicit TDPPropList(TComponent* owner = nullptr);
  ~TDPPropList() override;

  // Appends the slots in order and binds each to the list.
  void AddProps(std::vector<std::unique_ptr<TDPProp>> props);
  // The first slot whose GUID text equals the text exactly; nil if none.
  TDPProp* FindByGuid(std::string_view guid) const;
  int32_t GetCount() const { return static_cast<int32_t>(props_.size()); }
  // 0-based; "Индекс выходит за пределы" outside.
  TDPProp* GetProp(int32_t i) const;

  TCustomDataSource* DataSource() const { return dataSource_; }
  // Stores it and gives it to every slot's part.
  void SetDataSource(TCustomDataSource* source);
  void ActivateAll();
  // The loading flag of every part cleared, then Prepare.
  void PrepareAll();

  // Reads the stored form; nil changes nothing.
  void LoadFromCell(PCell cell);
  // A new packed cell (the caller's); nil when no slot has a part.
  PCell SaveToCell();

  TDPPropChangedEvent OnPropChanged;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TCustomDataSource* dataSource_ = nullptr;  // free notification
  std::vector<std::unique_ptr<TDPProp>> props_;
};

// The designer page of an entity's slots: one row per slot with its caption and its
// receiver, "Изменить" to choose the receiver in the dialog "EditDPPropDP" and "Очистить"
// to remove it. The entity must offer its list through IDPPropListOwner.
class TDPListPropPanel : public TSEPropPanel {
  ZN_CLASS(TDPListPropPanel, TSEPropPanel)

 public:
  explicit TDPListPropPanel(TComponent* owner = nullptr);
  ~TDPListPropPanel() override;

  TZnTree& List() const { return *list_; }
  TZnAction& EditAction() const { return *editAction_; }
  TZnAction& ClearAction() const { return *clearAction_; }
  TZnPopupMenu& ListMenu() const { return *popup_; }
  // The list of the edited entity; nil when it has none.
  TDPPropList* PropList() const;
  // The slot of the selected row; nil when none.
  TDPProp* SelectedProp() const;
  // The receiver text of a slot: the part's binding text, "Назначен" when that is empty,
  // empty without a part.
  static std::string ReceiverText(const TDPProp& prop);

  void LoadControls() override;
  void UpdateActions();

  // Chooses the part of the slot in the modal host dialog; true when it closed by OK and
  // the slot took the chosen part.
  bool EditProp(TDPProp& prop);

 protected:
  void EntityChanged() override { LoadControls(); }

 private:
  void RefreshRow(TZnTreeItem& item);
  void EditExecute(TObject* sender);
  void ClearExecute(TObject* sender);

  TZnTree* list_ = nullptr;  // children
  TZnAction* editAction_ = nullptr;   // owned by the panel
  TZnAction* clearAction_ = nullptr;
  TZnPopupMenu* popup_ = nullptr;     // owned by the panel
};

}  // namespace zn
