// The transaction browser's client half: the action "Список транзакций" of designers and
// administrators, the questions to the server half (DP_TransactBrowserSrv.h) and the
// reply cache, and the list's range, filter and export rules.
//
// Cache: committed transactions never change, so the detailed reply of each number is
// kept (a private copy) until the session ends; a refresh over a range asks the server
// only for the numbers not seen yet.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/RegExpr.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnPropPanels.h"
#include "foundation/platform/Rtti.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TZnAction;
class TZnCheckBox;
class TZnEdit;
class TZnPopupMenu;
class TTransactBrowserPlugin;
class TTransactListDialog;

inline constexpr std::string_view kTransactJobId = "13ECE6A238F2462A863AD5FDFE9D6790";

// One row of the list: number, time, user, text.
struct TTransactRow {
  std::string Number, Time, User, Text;
};

// The range of a refresh: from the texts of "C" and "По" and the last number. "По" may be
// "+<digits>", counted from the first number; the last number cuts both ends. A text that
// is no number raises the conversion error.
struct TTransactRange {
  int32_t From = 0;
  int32_t To = 0;
};
TTransactRange TransactRange(std::string_view fromText, std::string_view toText, int32_t last);
// The range edits' first values: the last 501 numbers.
TTransactRange DefaultTransactRange(int32_t last);

// The list's filter: empty passes every row; a mask ("*" any text, a match at the start,
// any case) or, with the flag, a regular expression searched anywhere; a row passes when
// any one of its four texts matches. One compiled expression serves every row.
class TTransactFilter {
 public:
  TTransactFilter(std::string_view text, bool regularExpression);
  bool Passes(const TTransactRow& row);

 private:
  std::unique_ptr<TRegExpr> expression_;
};
// Refuses a regular expression that does not compile: "Не правильно задано регулярное
// выражение".
void CheckTransactFilter(std::string_view text, bool regularExpression);

// The saved list: the four texts joined by tabs, lines ended by CR LF, in the system's
// 8-bit code page (the texts are kept in it already).
std::string TransactExportText(const std::vector<TTransactRow>& rows);

class TTransactBrowserPlugin : public TCoreNetworkClientPlugin {
  ZN_CLASS(TTransactBrowserPlugin, TCoreNetworkClientPlugin)

 public:
  TTransactBrowserPlugin();
  ~TTransactBrowserPlugin() override;

  const std::string Caption;
  const std::string Description;
  const std::string Category;
  const std::string ImageName = "scroll:special_field";

  TZnAction& ListAction() const { return *action_; }

  void SessionStarted() override;
  void SessionEnding() override;

  // Command 1.
  int32_t LastTransactionNumber();
  // The reply block of command 2 for the number (nil when it cannot be loaded); detailed
  // replies come from the cache when it holds the number. The block stays valid until the
  // next call.
  PCell GetTransactionRows(int32_t number, bool detailed);
  // The rows of the numbers of the range that pass the filter; stops early (keeping what
  // it listed) when cancelled answers true before a number.
  std::vector<TTransactRow> ListRows(const TTransactRange& range, TTransactFilter& filter,
                                     const std::function<bool(int32_t step)>& cancelled = {});
  size_t CachedCount() const { return cache_.size(); }
  // A new list window, parented to the main panel, placed at the action and shown.
  TTransactListDialog* ShowList();

  // The single client half of the process; nil when none.
  static TTransactBrowserPlugin* Instance();

 protected:
  // One request to the server half; tests count them.
  virtual TObjMaker& CallServer(int32_t command, std::initializer_list<TMakerArg> args);

 private:
  TZnAction* action_ = nullptr;  // owned as a component
  std::map<int32_t, TCellPtr> cache_;
  TCellPtr last_;  // the block handed out last when it is not cached
};

// "Настройка фильтра": the filter text and the regular-expression flag.
class TTBFilterDialog : public TZnPropDialog {
  ZN_CLASS(TTBFilterDialog, TZnPropDialog)

 public:
  explicit TTBFilterDialog(TComponent* owner = nullptr);
  ~TTBFilterDialog() override;

  std::string FilterText;
  bool RegularExpression = false;

  TZnEdit& FilterEdit() const { return *edit_; }
  TZnCheckBox& FlagBox() const { return *flag_; }

  void LoadControls() override;
  // Refuses a regular expression that does not compile, which keeps the dialog open.
  void ApplyChanges() override;

 private:
  TZnEdit* edit_ = nullptr;
  TZnCheckBox* flag_ = nullptr;
};

// "Список транзакций": the rows of a range of transactions, filtered, saved as text.
class TTransactListDialog : public TZnCustomListDialog {
  ZN_CLASS(TTransactListDialog, TZnCustomListDialog)

 public:
  TTransactListDialog(TTransactBrowserPlugin& plugin, TComponent* owner = nullptr);
  ~TTransactListDialog() override;

  TZnEdit& FromEdit() const { return *from_; }
  TZnEdit& ToEdit() const { return *to_; }
  TZnEdit& TotalEdit() const { return *total_; }
  TZnButton& RefreshButton() const { return *refreshButton_; }
  TZnButton& FilterButton() const { return *filterButton_; }
  TZnButton& SaveButton() const { return *saveButton_; }
  const std::string& FilterText() const { return filterText_; }
  bool RegularExpression() const { return regularExpression_; }

  // The last number into "Всего", the first time also the default range; then Refresh.
  void LoadControls() override;
  void Refresh();
  // The filter dialog over the window's parent; OK takes its values and refreshes.
  void EditFilter();
  void SetFilter(std::string_view text, bool regularExpression);
  // The save dialog, then the list's rows as text.
  void SaveToFile();
  // The rows of the list in order.
  std::vector<TTransactRow> Rows() const;

 private:
  TTransactBrowserPlugin& plugin_;
  TZnEdit* from_ = nullptr;  // children of the tool bar
  TZnEdit* to_ = nullptr;
  TZnEdit* total_ = nullptr;
  TZnButton* refreshButton_ = nullptr;
  TZnButton* filterButton_ = nullptr;
  TZnButton* saveButton_ = nullptr;
  TZnPopupMenu* popup_ = nullptr;  // owned by the dialog
  TZnAction* refreshAction_ = nullptr;
  std::string filterText_;
  bool regularExpression_ = false;
  bool firstShow_ = true;
};

// The unit's start-up: the client half in the plug-in registry (once).
void RegisterTransactBrowser();

}  // namespace zn
