// The recalculation button: an action button that asks the server, option by option, to
// re-initialise or recalculate an attribute of a data source of its form, then re-fetches
// every data source of the session; in design mode a click opens its settings.
//
//   TRecalcOption       one option: the data source's index in the form's directory
//                       (1-based), the attribute, the kind (0 re-initialisation,
//                       1 single value, 2 list of values)
//   TRecalcOptions      the stored list of the options
//   TRecalcButton       the button; its options are stored under "Options" when it has
//                       any
//   TRecalcPropPanel    the settings page: works on a copy of the options, which the
//                       button gets only when the page is applied
//   TRecalcPlugin       the designer action "PlaceRecalcButton", with its mapper
//
// Stored form of an option (a block): child 1 INT Kind, child 2 INT DSIndex, child 3 the
// stored value of the attribute address (only when there is one).
//
// Main thread only; the run is one long job while the server works.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dataparts/fields/ActionButtons.h"
#include "dataparts/fields/StoredList.h"
#include "objectmodel/access/omAddrs.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TZnTree;
class TZnTreeItem;
class TZnPopupMenu;

inline constexpr std::string_view kRecalcJobId = "E09DE380C5AF4781BAEDD66D3A74CD76";
inline constexpr std::string_view kRecalcOptionsKey = "Options";
inline constexpr std::string_view kRecalcLogChannel = "DP_Recalc";
inline constexpr std::string_view kRecalcDialogName = "RecalcPropDialog";

// The caption of a kind; empty for an unknown kind.
std::string RecalcKindCaption(int32_t kind);

class TRecalcOption : public TStoredListItem {
  ZN_CLASS(TRecalcOption, TStoredListItem)

 public:
  TRecalcOption() = default;

  int32_t DSIndex = 0;
  uint8_t Kind = 0;
  // Nil when none was set.
  const TOMAttrAddr* Attr() const { return attr_.get(); }
  // Replaces (and frees) the address.
  void SetAttr(std::unique_ptr<TOMAttrAddr> attr) { attr_ = std::move(attr); }

  void SaveTo(TObjMaker& block) const override;
  // A kind outside 0..255 or a damaged address raises.
  void LoadFrom(TObjMaker& block) override;
  // Kind, DSIndex and a copy of the address.
  void Assign(const TStoredListItem& source) override;

 private:
  std::unique_ptr<TOMAttrAddr> attr_;
};

class TRecalcOptions : public TStoredList {
  ZN_CLASS(TRecalcOptions, TStoredList)

 public:
  TRecalcOptions() = default;
  std::unique_ptr<TStoredListItem> CreateItem() const override { return std::make_unique<TRecalcOption>(); }
  TRecalcOption* Option(int32_t index) const { return static_cast<TRecalcOption*>(GetItem(index)); }
};

class TRecalcButton : public TDActionButton {
  ZN_CLASS(TRecalcButton, TDActionButton)

 public:
  explicit TRecalcButton(TComponent* owner = nullptr);
  ~TRecalcButton() override;

  // Nil when none was ever set. (Named apart from the entity's option flags.)
  TRecalcOptions* RecalcOptions() const { return recalcOptions_.get(); }
  // Replaces (and frees) the options.
  void SetRecalcOptions(std::unique_ptr<TRecalcOptions> options) { recalcOptions_ = std::move(options); }

  // Design mode: the settings dialog. Run mode: the options in order inside the long
  // job, then every source of the session fetched again. An invalid attribute raises
  // "Адрес атрибута некорректный" and ends the run there (no refresh); an option whose
  // source is missing is logged and skipped.
  void Execute() override;
  // The settings dialog "RecalcPropDialog" with one settings page, run modally.
  void ShowSettings();

  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;

 protected:
  std::string DefaultImage() const override { return "calc::::apply"; }
  std::string DefaultCaption() const override;

 private:
  std::unique_ptr<TRecalcOptions> recalcOptions_;
};

// The option dialog of the settings page (the kind, the data source chosen among the
// button's directory and the attribute chosen in the entity chooser); true when it closed
// by OK and the option took the chosen values. RegisterRecalc installs the option dialog
// (TRecalcOptionDialog::EditOption); unset, adding and editing options is disabled.
using TRecalcOptionEditor = std::function<bool(TRecalcButton& button, TRecalcOption& option)>;

class TRecalcPropPanel : public TSEPropPanel {
  ZN_CLASS(TRecalcPropPanel, TSEPropPanel)

 public:
  explicit TRecalcPropPanel(TComponent* owner = nullptr);
  ~TRecalcPropPanel() override;

  static void SetOptionEditor(TRecalcOptionEditor editor);

  TRecalcButton* Button() const;
  // The working copy; nil before loading.
  TRecalcOptions* Working() const { return working_.get(); }
  TZnTree& List() const { return *list_; }
  TZnAction& AddAction() const { return *add_; }
  TZnAction& EditAction() const { return *edit_; }
  TZnAction& DeleteAction() const { return *delete_; }
  // The option of the selected row; nil when none.
  TRecalcOption* SelectedOption() const;

  void LoadControls() override;
  void ApplyChanges() override;
  void UpdateActions();

  void AddOption();
  void EditOption();
  void DeleteOption();

 protected:
  void EntityChanged() override { LoadControls(); }

 private:
  void RefreshRow(TZnTreeItem& item);

  std::unique_ptr<TRecalcOptions> working_;
  TZnTree* list_ = nullptr;  // children
  TZnAction* add_ = nullptr;  // owned by the panel
  TZnAction* edit_ = nullptr;
  TZnAction* delete_ = nullptr;
  TZnPopupMenu* popup_ = nullptr;  // owned by the panel
};

class TRecalcPlugin : public TCoreClientPlugin {
  ZN_CLASS(TRecalcPlugin, TCoreClientPlugin)

 public:
  TRecalcPlugin();
  std::string Caption() const;
  std::string Description() const;
  std::string Category() const;
  std::string ImageName() const { return "button"; }
  TDesignAction& PlaceAction() const { return *place_; }
  void SessionStarted() override;

  // A new button under the selected entity, placed at the selection's point and shown;
  // on failure it is freed and the error goes on. Nil without a session or selection.
  TRecalcButton* PlaceButton();

 private:
  TDesignAction* place_ = nullptr;  // owned by the plug-in
};

class TRecalcActionMapper : public TCustomActionMapper {
  ZN_CLASS(TRecalcActionMapper, TCustomActionMapper)

 public:
  TRecalcActionMapper() = default;
  // "PlaceRecalcButton" when the selected entity lies in a designed data form (form
  // kind 2) in a layout of kind 1 or 2.
  void MapActions() override;
};

// The plug-in, the mapper and the button in their class registries, the log channel;
// nested calls count.
void RegisterRecalc();
void UnregisterRecalc();

}  // namespace zn
