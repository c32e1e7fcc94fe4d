// The search data part: a one-line search over the list of the field's data source. The
// user types a text into a text field; when the field applies it, the data source makes
// current the first object of its list whose chosen attribute matches the text (the
// server reads the text as a value of the attribute's type, finds the object and the
// source re-queries).
//
//   class                    base                 adds
//   TDPSearch                TDPCustomText        the searched attribute "AttrAddr"
//   TDPSearchPropPanel       TDataPartPropPanel   the attribute, chosen in the entity
//                                                 chooser over the source's class
//   TObjectSearcherPlugin    TCoreClientPlugin    the designer action "PlaceSearchAction"
//   TSearchActionMapper      TCustomActionMapper  where that action is offered
//
// Invariants:
// - Without a valid AttrAddr the part has no value and cannot be edited.
// - The text goes to the server as typed: a "*" is no mask here.
// - A refused search (a source that holds no list, a text that is no value of the
//   attribute's type) raises the server's message to the host and leaves the current
//   object where it was.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "objectmodel/access/omAddrs.h"
#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"
#include "shell/SC_DataPart.h"

namespace zn {

class TDEditField;
class TOMSelectEntityDialog;
class TZnData;

class TDPSearch : public TDPCustomText {
  ZN_CLASS(TDPSearch, TDPCustomText)

 public:
  // A search writes nothing into the current object, so applying opens no modification.
  explicit TDPSearch(TComponent* owner = nullptr);
  ~TDPSearch() override;
  // A new part that takes the address over.
  static std::unique_ptr<TDPSearch> CreateForAttr(std::unique_ptr<TOMAttrAddr> addr);

  // Published; owned. Setting it drops the value node (it is made again for the new
  // address) and tells the host.
  const TOMAttrAddr* AttrAddr() const { return attrAddr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr);

  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindDescription(const TClassInfo& cls);
  static const TClassInfo* ClassPropPanelClass(const TClassInfo& cls);

  // With a valid address an empty string of the standard string type; otherwise none.
  std::unique_ptr<TCustomVal> CreateValue() override;
  bool GetCanEdit() override;
  bool IsInPlaceEdit() override { return true; }
  // The inherited check, then the value's text is searched for AttrAddr.
  void ApplyValue() override;
  // 'Поиск по "<caption of AttrAddr>"'.
  std::string GetBindingText() override;

 private:
  std::unique_ptr<TOMAttrAddr> attrAddr_;
};

// The page of the part: the data field "Атрибут", whose button opens the entity chooser
// rooted at the class of the part's data source.
class TDPSearchPropPanel : public TDataPartPropPanel {
  ZN_CLASS(TDPSearchPropPanel, TDataPartPropPanel)

 public:
  explicit TDPSearchPropPanel(TComponent* owner = nullptr);
  ~TDPSearchPropPanel() override;

  TZnData& AttrField() const { return *attrField_; }
  // The shown address; nil when none.
  const TOMAttrAddr* ShownAddr() const { return shown_.get(); }

  // Runs the chooser: true on OK. Unset: the chooser's own modal run at the button.
  using TChooserRunner = std::function<bool(TOMSelectEntityDialog& dialog)>;
  static void SetChooserRunner(TChooserRunner runner);

  // "В источнике данных не назначен класс" without a valid class of the part's source;
  // a chosen attribute is shown.
  void ChooseAttribute();
  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TDPSearch* Part() const;
  void Show(std::unique_ptr<TOMAttrAddr> addr);

  TZnData* attrField_ = nullptr;  // a child
  std::unique_ptr<TOMAttrAddr> shown_;
};

// The designer action "PlaceSearchAction": a ready search field on the selected entity.
class TObjectSearcherPlugin : public TCoreClientPlugin {
  ZN_CLASS(TObjectSearcherPlugin, TCoreClientPlugin)

 public:
  TObjectSearcherPlugin();
  std::string Caption() const;
  std::string Description() const;
  std::string Category() const;
  std::string ImageName() const { return "classes"; }
  TDesignAction& PlaceSearchAction() const { return *action_; }
  void SessionStarted() override;
  // "Нет источника данных" when the selected entity sees no source; otherwise a text
  // field with a search part without attribute, bound to the first source, placed at the
  // selection's point, shown and focused. A failure frees the field; nil without a
  // session or selection.
  TDEditField* PlaceSearch();

 private:
  TDesignAction* action_ = nullptr;  // owned by the plug-in
};

// Offers "PlaceSearchAction" on a designed form or a decor panel, unless the session's
// edit lock is set.
class TSearchActionMapper : public TCustomActionMapper {
  ZN_CLASS(TSearchActionMapper, TCustomActionMapper)

 public:
  TSearchActionMapper() = default;
  void MapActions() override;
};

// The published property, the part in the data-part registry, the plug-in and the
// mapper in their class registries. Nested calls count.
void RegisterSearchPart();
void UnregisterSearchPart();

}  // namespace zn
