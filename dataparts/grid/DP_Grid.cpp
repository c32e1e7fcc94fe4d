/*
 * Shows the current block of rows of a client data source in a grid control and turns keys,
 * clicks, scrolling and edits into calls on that source. The source leads: a row change in the
 * control is held back and sent on as a Move, and RedrawRows, run from DataChanged, takes rows and
 * focus from the source's selection. Work that has to wait, such as moves, scrolling, edit steps
 * and pasting, is posted as a deferred call that checks LiveGrids before it touches the grid.
 * UpdateRunState switches the one control between its run and design layouts.
 */
#include "dataparts/grid/DP_Grid.h"

#include <algorithm>
#include <set>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Timers.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "dataparts/grid/DP_GridMultiField.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ZnRegistry.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntityView.h"
#include "session/client/ClientSession.h"
#include "session/client/ClientSetting.h"
#include "session/core/SC_Plugins.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/transport/AppSignals.h"
#include "shell/FormLoadOptions.h"
#include "shell/SC_ModalCaller.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

using ZnGridCtrl::TGridCell;
using ZnGridCtrl::TGridColumn;
using ZnGridCtrl::TGridRow;

namespace {

// The grids alive: a deferred call reaches only these.
std::set<const TDGrid*>& LiveGrids() {
  // Entered by the TDGrid constructor and left in BeforeDestruction and again in the destructor.
  // The deferred procedures look a pointer up here by value before they use it, so a call that
  // outlives its grid does nothing.
  static std::set<const TDGrid*> grids;
  return grids;
}

TDGrid::TDataExchangeRunner& ExchangeRunner() {
  static TDGrid::TDataExchangeRunner runner;
  return runner;
}

// The codes the setting actions post.
constexpr int32_t kSettingChoose = 0;
constexpr int32_t kSettingBack = 2;
constexpr int32_t kSettingSubset = 3;
constexpr int32_t kSettingUp = 4;

// The grid control's own options: sizeable, dotted outline in design mode, focusable; the
// arrows are the grid's own keys, not the form's.
constexpr uint32_t kGridCtrlOptions = opSizeEditor | opDesignOutline | opFocusable | opOwnKeys;

// The user kinds that may exchange data: system, designer, administrator.
bool ExchangeKind(int32_t kind) { return kind == 0 || kind == 2 || kind == 3; }

// Returns 0 to 15 for a hex digit in either case, and -1 for other characters, which
// UnescapeGridText takes as no escape.
int32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// --- Texts ----------------------------------------------------------------------------------

std::string GridCreateCaption(std::string_view classCaption) {
  return Format("Добавить \"%s\""_cp, {std::string(classCaption)});
}

// Writes a tab as \09 and a backslash as \5C, so a cell's text can never hold the tab that
// separates the cells of a copied row. The backslash has to be escaped as well: a cell that really
// contains \09 becomes \5C09 and comes back unchanged instead of turning into a tab.
std::string EscapeGridText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      out += "\\09";
    } else if (c == '\\') {
      out += "\\5C";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeGridText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a text ending in \5 keeps those two characters as
    // they are.
    if (text[i] == '\\' && i + 2 < text.size()) {
      const int32_t hi = HexDigit(text[i + 1]);
      const int32_t lo = HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For \5C this is 5 * 16 + 12 = 92, the backslash. The two digits are then skipped and the
        // loop's own step passes the backslash that opened the escape, so a decoded backslash is
        // not read as the start of another one.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // Reached by ordinary characters and also by a backslash without two hex digits behind it,
    // which is kept literally.
    out += text[i];
  }
  return out;
}

std::string CopiedNoticeText(std::string_view text) { return EllipsisText(text, 100, 1); }

// --- TZnGridCtrl ------------------------------------------------------------------------------

TZnGridCtrl::TZnGridCtrl(TComponent* owner) : TZnCellGrid(owner) {
  Constraints().SetMinWidth(5);
  Constraints().SetMinHeight(5);
  VertScroll().SetManualVisibility(true);
  VertScroll().OnScroll = [this](TObject*, uint8_t code, int32_t& position) { VertScrolled(code, position); };
}

void TZnGridCtrl::SetAutoSizeLastColumn(bool on) {
  if (on == autoSize_) return;
  autoSize_ = on;
  // Switching off does not restore the former width; ApplyDesignModeLayout does that itself from
  // the width it saved.
  if (on) FitLastColumn();
}

void TZnGridCtrl::FitLastColumn() {
  const int32_t count = GetColumnCount();
  if (!autoSize_ || count == 0) return;
  int32_t others = 0;
  // Stops before the last column, whose width is what is being worked out.
  for (int32_t i = 0; i + 1 < count; ++i) others += Column(i)->Width();
  const TRect inner = ClientPanel().GetInnerRect();
  // The last column gets what the others leave: an inner width of 400 with others of 100 and 150
  // gives 150. When the others already fill the panel it shrinks to 1 and does not go to zero or
  // below.
  const int32_t width = std::max(1, (inner.Right - inner.Left) - others);
  TGridColumn* last = Column(count - 1);
  // Bounds are set only when the width differs, so a resize that leaves the column fitting does
  // not lay it out again.
  if (last->Width() != width) last->SetBounds(last->Left(), last->Top(), width, last->Height());
}

int32_t TZnGridCtrl::RowsHeight() const {
  // The viewport of the scroll panel, not the client panel, which follows its content.
  const TRect inner = GetInnerRect();
  // The header and a visible horizontal scroll bar take their share, so the result is the height
  // left for data rows, never below zero.
  int32_t height = inner.Bottom - inner.Top - GetHeaderOffset();
  if (HorizScroll().Visible()) height -= HorizScroll().Thickness();
  return std::max(0, height);
}

// Integer division drops a partly visible row: 105 pixels with rows of 20 give 5. TDGrid uses this
// as the page size, and a row height of zero gives 0 instead of dividing by it.
int32_t TZnGridCtrl::WholeRows() const { return RowHeight() > 0 ? RowsHeight() / RowHeight() : 0; }

TSize TZnGridCtrl::GetContentSize() const {
  const TSize size = TZnCellGrid::GetContentSize();
  return TSize{std::max(5, size.cx), std::max(5, size.cy)};
}

void TZnGridCtrl::ClientResized() {
  TZnCellGrid::ClientResized();
  FitLastColumn();
  ClientPanel().Invalidate();
  // Raised last, so the listener sees the last column already fitted.
  if (OnGridResize) OnGridResize();
}

void TZnGridCtrl::FocusChanged() {
  TZnCellGrid::FocusChanged();
  if (Focused() && OnFocusEnter) OnFocusEnter();
}

void TZnGridCtrl::VertScrolled(uint8_t code, int32_t& position) {
  // The third argument is the change against the bar's present position, which the grid needs when
  // it adds several events together.
  if (OnVertScroll) OnVertScroll(code, position, position - VertScroll().Position());
}

void TZnGridCtrl::WndProc(TMessage& message) {
  // A blocked control, a missing handler, a zero delta or a handler that returns false all fall
  // through to the base class.
  if (message.Msg == WM_MOUSEWHEEL && OnWheel && !IsBlocked()) {
    // The wheel's turn sits in the high word of WParam as a signed number; only its sign is passed
    // on, so a fast turn in one message still counts as one step.
    const int32_t delta = HighWordSigned(message.WParam);
    if (delta != 0 && OnWheel(delta > 0 ? 1 : -1)) {
      message.Result = 1;
      return;
    }
  }
  TZnCellGrid::WndProc(message);
}

void TZnGridCtrl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnGridKeyDown) OnGridKeyDown(key, shift);
  // The listener consumes a key by setting it to 0; otherwise the cell grid handles it as usual.
  if (key != 0) TZnCellGrid::KeyDown(key, shift);
}

// --- TDGrid: construction ---------------------------------------------------------------------

TDGrid::TDGrid(TComponent* owner) : TScenarioEntity(owner) {
  SetOptions(Options() | kEntityFollowsData);
  LiveGrids().insert(this);
  gridActions_ = new TZnActionList(this);
  columnActions_ = new TZnActionList(this);
  columnActionsSignal_ = new TSignal(this);
  beforeCreateSignal_ = new TSignal(this);
  resizeTimer_ = new TTimer(this);
  // The timer stays off until Resized starts it, and ResizeTimerTick turns it off again, so it
  // works as a one-shot delay.
  resizeTimer_->SetEnabled(false);
  resizeTimer_->SetInterval(kGridResizeDelayMs);
  resizeTimer_->SetOnTimer([this](TTimer&) { ResizeTimerTick(); });
  MakeActions();
  MakePopup();
}

TDGrid::~TDGrid() {
  // Repeats the removal of BeforeDestruction, which costs nothing when the entry is already gone
  // and covers a destruction that did not pass through there.
  LiveGrids().erase(this);
  FreeChildren();
  FreeControl();
}

void TDGrid::BeforeDestruction() {
  // Leaves the set before the base class starts tearing down, so a deferred call that runs
  // meanwhile no longer finds the grid.
  LiveGrids().erase(this);
  TScenarioEntity::BeforeDestruction();
}

void TDGrid::MakeActions() {
  struct TSpec {
    const char* Name;
    TShortCut Key;
    const char* Image;
    std::string Caption;
    std::function<void()> Run;
  };
  // Several entries share a key: Enter belongs to Subset, Choose and Edit, Escape to Cancel and
  // Back. UpdateActions decides which of them are visible at a given moment.
  const std::vector<TSpec> specs = {
      {"New", ShortCut(VK_INSERT, 0), "new", "Создать"_cp, [this] { CreateObject(); }},
      {"Subset", ShortCut(VK_RETURN, 0), "down", "Показать подмножество"_cp, [this] { RunSettingAction(kSettingSubset); }},
      {"Choose", ShortCut(VK_RETURN, 0), "res>ok", "Выбрать"_cp, [this] { RunSettingAction(kSettingChoose); }},
      {"Edit", ShortCut(VK_RETURN, 0), "edit", "Изменить"_cp, [this] { ModifyObject(); }},
      {"Apply", ShortCut(VK_RETURN, kCtrlBit), "res>apply", "Применить редакцию"_cp, [this] { EndModification(true); }},
      {"Cancel", ShortCut(VK_ESCAPE, 0), "res>cancel", "Отменить редакцию"_cp, [this] { EndModification(false); }},
      {"Delete", ShortCut(VK_DELETE, 0), "res>cancel", "Удалить"_cp, [this] { DeleteObject(); }},
      {"Back", ShortCut(VK_ESCAPE, 0), "left", "Назад"_cp, [this] { RunSettingAction(kSettingBack); }},
      {"Up", ShortCut(VK_BACK, 0), "arrows\\up", "Подняться"_cp, [this] { RunSettingAction(kSettingUp); }},
      {"CopyRow", 0, "editcopy", "Скопировать строку от текущей колонки"_cp, [this] { CopyRow(); }},
      {"PasteRow", 0, "editpaste", "Вставить строку от текущей колонки"_cp, [this] { PasteRow(); }},
      {"Import", 0, "base::::down2", "Импорт данных"_cp, [this] { RunExchange(true); }},
      {"Export", 0, "base::::up2", "Экспорт данных"_cp, [this] { RunExchange(false); }},
  };
  for (const TSpec& spec : specs) {
    // The handler captures its own copy of the function, because specs is local and gone by the
    // time the action runs.
    auto run = spec.Run;
    TZnAction* action = TZnAction::CreateNamedShortCut(this, spec.Name, spec.Caption, spec.Image, spec.Key,
                                                        [run](TObject*) { run(); });
    // Hidden until UpdateActions has looked at the mode, the source and the setting.
    action->SetVisible(false);
    actions_.push_back(action);
    gridActions_->Add(action);
  }
}

void TDGrid::MakePopup() {
  popup_ = new TZnPopupMenu(this);
  auto item = [this](TGridActionIndex index) { TZnMenuItem::CreateForAction(popup_, &Action(index)); };
  auto separator = [this] { TZnMenuItem::CreateSeparator(popup_); };
  item(gaNew);
  item(gaEdit);
  item(gaDelete);
  separator();
  item(gaApply);
  item(gaCancel);
  separator();
  item(gaChoose);
  item(gaBack);
  item(gaUp);
  item(gaSubset);
  separator();
  item(gaCopyRow);
  item(gaPasteRow);
  item(gaImport);
  item(gaExport);
  // The closing separator divides the fixed items from the column actions that RebuildPopup
  // appends after it.
  separator();
}

void TDGrid::SetModifyPath(std::unique_ptr<TOMAttrAddr> path) { modifyPath_ = std::move(path); }

void TDGrid::SetFormOptions(std::unique_ptr<TFormLoadOptions> options) { formOptions_ = std::move(options); }

// Null both without a source and with one that is not a client source, so callers need a single
// test.
TClDataSource* TDGrid::ClientSource() const { return dynamic_cast<TClDataSource*>(DataSource()); }

bool TDGrid::ResizePending() const { return resizeTimer_->Enabled(); }

void TDGrid::SetDataExchangeRunner(TDataExchangeRunner runner) { ExchangeRunner() = std::move(runner); }

bool TDGrid::HasDataExchangeRunner() { return static_cast<bool>(ExchangeRunner()); }

// --- The control ------------------------------------------------------------------------------

void TDGrid::CreateControl() {
  TScenarioEntity::CreateControl();
  // Held by the unique pointer until the set-up is done, so an exception on the way frees the
  // control.
  auto grid = std::make_unique<TZnGridCtrl>();
  grid->SetOptions(grid->Options() | kGridCtrlOptions);
  // Default bounds and the stored row height are for a newly made grid; one being loaded is left
  // alone here.
  if (!IsLoading()) {
    grid->SetBounds(0, 0, 200, 100);
    // A program without its registry open (a tool, a test) has no stored defaults.
    if (ZnRegIsOpen()) {
      TConfigStore store(kGridConfigStore);
      if (PCell height = store.ReadCell(kGridRowHeightValue)) grid->SetRowHeight(CellToInt(height));
    }
  }
  grid->VertScroll().SetVisible(false);
  grid->SetRowCount(0);
  grid->SetFixedColumnCount(0);
  // Marks a control made during loading; AfterLoad takes the mark off again.
  grid->LoadingMark = IsLoading();
  // The handlers are bound while grid_ is still null. A resize raised by SetParent therefore ends
  // at once in Resized, which tests grid_ first.
  BindControl(*grid);
  grid->SetParent(GetOwnerPanel());
  grid_ = grid.release();
  SetControl(grid_);
  ConnectSetting();
}

void TDGrid::BindControl(TZnGridCtrl& grid) {
  grid.OnGridKeyDown = [this](uint16_t& key, TShiftState shift) { KeyPressed(key, shift); };
  grid.OnGridResize = [this] { Resized(); };
  grid.OnCellChanging = [this](ZnGridCtrl::TZnCustomGrid2&, TPoint& cell) { CellChanging(cell); };
  grid.OnFocusedCellChanged = [this](ZnGridCtrl::TZnCustomGrid2&) { CellChanged(); };
  grid.OnFocusEnter = [this] { FocusEntered(); };
  grid.Properties().OnClick = [this](TObject*, const TZnClickRecord& record) { Clicked(record); };
  grid.Properties().OnDblClick = [this](TObject*, const TZnClickRecord& record) {
    if (record.Button == mbLeft && IsRunMode()) RunDoubleClick();
  };
  grid.OnVertScroll = [this](uint8_t code, int32_t position, int32_t delta) { VertScrolled(code, position, delta); };
  grid.OnWheel = [this](int32_t step) { return Wheel(step); };
}

void TDGrid::FreeControl() {
  if (grid_ == nullptr) return;
  TZnGridCtrl* grid = grid_;
  // The member is cleared before the delete, so handlers that the dying control still calls see no
  // grid and return.
  grid_ = nullptr;
  delete grid;
}

void TDGrid::DestroyControl() {
  // A pending resize must not fire once the control is gone.
  resizeTimer_->SetEnabled(false);
  // The hook is taken off the setting that was actually connected, which settingHooked_ remembers,
  // and not off whatever GetSetting returns now.
  if (settingHooked_ != nullptr) {
    if (auto* setting = dynamic_cast<TClientSetting*>(settingHooked_))
      setting->OnSourceVisible().Disconnect(SignalMethod<&TDGrid::SettingSourceVisible>(this));
    settingHooked_ = nullptr;
  }
  TScenarioEntity::DestroyControl();
  FreeControl();
}

void TDGrid::ConnectSetting() {
  auto* setting = dynamic_cast<TClientSetting*>(GetSetting());
  // A setting already hooked is skipped, so calling this again does not connect the handler twice.
  // The FreeNotification below lets Notification forget the setting if it is destroyed first.
  if (setting == nullptr || setting == settingHooked_) return;
  setting->OnSourceVisible().Connect(SignalMethod<&TDGrid::SettingSourceVisible>(this));
  setting->FreeNotification(this);
  settingHooked_ = setting;
}

void TDGrid::Notification(TComponent* component, TComponentOperation operation) {
  TScenarioEntity::Notification(component, operation);
  // From here the component is going away, so each plain pointer to it is dropped before it can
  // dangle. columnActions_ may still be null when this runs, hence the test.
  if (operation != opRemove) return;
  if (component == settingHooked_) settingHooked_ = nullptr;
  if (component == defaultAction_) defaultAction_ = nullptr;
  if (component == caller_) caller_ = nullptr;
  if (auto* action = dynamic_cast<TZnCustomAction*>(component)) {
    if (columnActions_ != nullptr && component->Owner() != this) columnActions_->Remove(action);
  }
}

void TDGrid::AfterLoad() {
  // Column widths are noted before the base class finishes loading and put back after it. The last
  // column is left out, and the second loop checks the count again because the base call may have
  // changed it.
  std::vector<int32_t> widths;
  const int32_t count = GetColumnCount();
  for (int32_t i = 0; i + 1 < count; ++i) widths.push_back(grid_->Column(i)->Width());
  TScenarioEntity::AfterLoad();
  for (int32_t i = 0; i < static_cast<int32_t>(widths.size()) && i + 1 < GetColumnCount(); ++i) {
    TGridColumn* column = grid_->Column(i);
    column->SetBounds(column->Left(), column->Top(), widths[static_cast<size_t>(i)], column->Height());
  }
  if (grid_ != nullptr) grid_->LoadingMark = false;
}

void TDGrid::DataSourceChanged(TCustomDataSource* old) {
  TScenarioEntity::DataSourceChanged(old);
  if (grid_ != nullptr) SyncPageSize();
  // The caller keeps its own pointer to the source, so it has to follow the change.
  if (caller_ != nullptr) caller_->DataSource = DataSource();
  if (formOptions_ && formOptions_->ClassAddr() != nullptr) {
    // Form options belong to one class. They are dropped when the new source has another class or
    // none, and kept when only the source changed.
    const TOMTypeAddr* now = DataSource() != nullptr ? DataSource()->GetClassAddr() : nullptr;
    if (now == nullptr || now->IDT != formOptions_->ClassAddr()->IDT) formOptions_.reset();
  }
  for (int32_t i = 0; i < GetEntityCount(); ++i)
    if (auto* column = dynamic_cast<TDGridColumn*>(TCustomScenarioEntity::GetEntity(i))) column->SetDataSource(DataSource());
}

void TDGrid::ChildrenChanged(TCustomScenarioEntity* child, int32_t operation) {
  TScenarioEntity::ChildrenChanged(child, operation);
  // Each column gets the source again, not just the new child; other operations need nothing.
  if (operation != kChildAdded) return;
  for (int32_t i = 0; i < GetEntityCount(); ++i)
    if (auto* column = dynamic_cast<TDGridColumn*>(TCustomScenarioEntity::GetEntity(i))) column->SetDataSource(DataSource());
}

TZnImage* TDGrid::GetIcon() {
  // The default icon is made on first request, and an icon set before that is kept.
  if (TScenarioEntity::GetIcon() == nullptr) SetIcon(TZnImage::CreateByName("grid", 0));
  return TScenarioEntity::GetIcon();
}

void TDGrid::GetPropPanelClasses(TPropPanelClasses& list) {
  TScenarioEntity::GetPropPanelClasses(list);
  AddDesignerPage(list, kDataSourcePropPage);
  AddDesignerPage(list, "TGridPropsPanel");
  AddDesignerPage(list, "TGridFormsPanel");
}

void TDGrid::LoadFromMaker(TObjMaker& tree) {
  TScenarioEntity::LoadFromMaker(tree);
  if (PCell stored = TComponentSaver::FindValue(tree, kGridFormOptionsEntry)) {
    auto options = std::make_unique<TFormLoadOptions>();
    // Read after the base class has loaded, since the options need the access object of the data
    // source; without a source they get null.
    options->LoadFromCell(stored, DataSource() != nullptr ? DataSource()->AccessObject() : nullptr);
    formOptions_ = std::move(options);
  }
}

void TDGrid::SaveToMaker(TObjMaker& tree) {
  TScenarioEntity::SaveToMaker(tree);
  // Default options are left out of the stored form, and loading treats a missing entry as no
  // options.
  if (!formOptions_ || formOptions_->IsDefault()) return;
  TComponentSaver saver(tree);
  saver.WriteValue(kGridFormOptionsEntry, formOptions_->SaveToCell());
}

// --- Columns ---------------------------------------------------------------------------------

int32_t TDGrid::GetColumnCount() const { return grid_ != nullptr ? grid_->GetColumnCount() : 0; }

// Turns a column position of the control into the column entity behind it. Null means no control,
// an index outside the range (such as -1 for no focus) or a control column without such an entity,
// so callers test each result.
TDGridColumn* TDGrid::GetColumn(int32_t index) const {
  if (grid_ == nullptr || index < 0 || index >= grid_->GetColumnCount()) return nullptr;
  return dynamic_cast<TDGridColumn*>(FindEntityByControl(grid_->Column(index)));
}

TDGridColumn* TDGrid::FocusedColumn() const {
  return grid_ != nullptr ? GetColumn(grid_->FocusedCell().X) : nullptr;
}

void TDGrid::AddColumnAction(TZnCustomAction* action) {
  if (action == nullptr) return;
  // An action is listed once however many columns offer it, which also keeps the popup free of
  // doubles.
  for (int32_t i = 0; i < columnActions_->Count(); ++i)
    if (columnActions_->GetAction(i) == action) return;
  columnActions_->Add(action);
  action->FreeNotification(this);
}

void TDGrid::RemoveColumnAction(TZnCustomAction* action) {
  if (action == nullptr) return;
  columnActions_->Remove(action);
  // The default action is a plain pointer, so a removed action must not stay there for a later
  // double click.
  if (defaultAction_ == action) defaultAction_ = nullptr;
}

// Moves the focus on the program's behalf. With inCellChange_ set, CellChanging and CellChanged
// return at once; without it a new row would be turned into a Move of the source and the focus put
// back. The former value is restored, also on an exception, so nested calls keep the guard up.
void TDGrid::FocusCell(TPoint cell) {
  if (grid_ == nullptr) return;
  const bool was = inCellChange_;
  inCellChange_ = true;
  try {
    grid_->SetFocusedCell(cell);
  } catch (...) {
    inCellChange_ = was;
    throw;
  }
  inCellChange_ = was;
}

// --- Page size and resizing -------------------------------------------------------------------

int32_t TDGrid::FittingRows() const { return grid_ != nullptr ? grid_->WholeRows() : 0; }

void TDGrid::SyncPageSize() {
  TCustomDataSource* source = DataSource();
  if (source == nullptr || grid_ == nullptr || !const_cast<TDGrid*>(this)->IsRunMode()) return;
  // The page is at least one row, even when the control is too low to show a whole one.
  source->SetRowCount(std::max(1, FittingRows()));
}

void TDGrid::Resized() {
  if (grid_ == nullptr) return;
  if (!IsRunMode()) {
    // In design mode there is no data, so the rows simply fill the height.
    grid_->SetRowCount(FittingRows());
    return;
  }
  // Before the first data the new page size simply goes with the first re-query.
  if (!dataShown_) {
    SyncPageSize();
    return;
  }
  // A resize that leaves the page as it is (the client panel following its rows, or a
  // change of width) re-queries nothing; a pending one still runs.
  if (DataSource() != nullptr && DataSource()->GetRowCount() == std::max(1, FittingRows()) && !resizeTimer_->Enabled())
    return;
  // Switching off and on restarts the delay, so a window dragged by its edge leads to one re-query
  // after the last resize rather than one for each step.
  resizeTimer_->SetEnabled(false);
  resizeTimer_->SetEnabled(true);
}

void TDGrid::ResizeTimerTick() {
  resizeTimer_->SetEnabled(false);
  // A tick that arrives while the re-query below is still running is dropped, so the re-query is
  // not nested.
  if (timerBusy_) return;
  timerBusy_ = true;
  try {
    SyncPageSize();
    if (TClDataSource* source = ClientSource()) source->Requery(false);
  } catch (...) {
    timerBusy_ = false;
    throw;
  }
  timerBusy_ = false;
}

// --- Redraw -----------------------------------------------------------------------------------

void TDGrid::DataChanged() {
  TScenarioEntity::DataChanged();
  if (grid_ == nullptr) return;
  RedrawRows();
}

// Brings the control in line with the source's selection. The row count and focus come first, then
// the cells, then the actions, then a refresh of the row that lost the focus and the row that has
// it. With a scroll map only fresh rows are filled again and kept rows retain their cells; without
// one each row counts as fresh.
void TDGrid::RedrawRows() {
  TClDataSource* source = ClientSource();
  // From now on a resize goes through the delay timer instead of just setting the page size.
  dataShown_ = true;
  // Read before the row count changes, because the previously focused row needs refreshing at the
  // end.
  const TPoint remembered = grid_->FocusedCell();
  UpdateScrollBar();
  if (source == nullptr || !IsRunMode()) {
    if (source == nullptr && IsRunMode()) grid_->SetRowCount(0);
    UpdateActions();
    ChooseDefaultAction();
    return;
  }
  TDSSelection& selection = source->Selection();
  const int32_t rows = std::max(0, selection.BlockRowCount);
  const int32_t columns = GetColumnCount();
  grid_->SetRowCount(rows);
  const int32_t fit = FittingRows();
  // The source sent more rows than fit, for instance 20 into room for 15. The smaller page is set
  // and asked for asynchronously, while the rows at hand are still drawn below.
  if (fit < rows) {
    source->SetRowCount(std::max(1, fit));
    source->AsyncRequery(false);
  }
  // The column stays where the user had it and the row comes from the source. Column 4 in a grid
  // that now has 3 columns becomes 2, and with no columns at all it ends as -1.
  TPoint focus{remembered.X, selection.CurrentIndex};
  if (focus.X < 0 && columns > 0) focus.X = 0;
  if (focus.X >= columns) focus.X = columns - 1;
  TPoint previous = remembered;
  TDSScrollMap* map = selection.ScrollMap();
  const bool was = inCellChange_;
  // The focus set here is the source's own answer, so it must not be sent back to it as a new
  // Move.
  inCellChange_ = true;
  try {
    grid_->SetFocusedCell(focus);
    if (map != nullptr && map->Shift != 0 && map->Start >= 0 && map->Start <= rows) {
      grid_->RowsInserted(map->Start, map->Shift);
      // The formerly focused row moves along with the shifted rows: row 4 with a shift of -1 is
      // refreshed as row 3.
      previous.Y += map->Shift;
    }
  } catch (...) {
    inCellChange_ = was;
    throw;
  }
  inCellChange_ = was;
  const bool modifying = source->IsModifying();
  const int32_t focusedRow = grid_->FocusedCell().Y;
  for (int32_t r = 0; r < rows; ++r) {
    TGridRow& row = grid_->GetRow(r);
    const bool fresh = map == nullptr || map->IsFresh(r);
    for (int32_t c = 0; c < columns; ++c) {
      TDGridColumn* column = GetColumn(c);
      if (column == nullptr) continue;
      TGridCell* cell = row.At(c);
      if (!fresh && cell != nullptr) {
        // A kept row keeps its cells; only the modifying colour follows the focus.
        cell->SetColor(modifying && r == focusedRow ? kGridModifyingRowColor : 0);
        continue;
      }
      // Run mode turns off automatic cell creation, so a cell is made by its column the first time
      // it is needed and given its grid and position before it is filled.
      if (cell == nullptr) {
        row.SetCell(c, column->CreateCell());
        cell = row.At(c);
        cell->SetGrid(grid_);
        cell->Coord = TPoint{c, r};
      }
      cell->SetColor(modifying && r == focusedRow ? kGridModifyingRowColor : 0);
      column->FillCell(*cell);
      // With a map just the filled cells are repainted; without one InvalidateRows at the end
      // covers them all.
      if (map != nullptr) grid_->InvalidateCell(TPoint{c, r});
    }
  }
  UpdateActions();
  ChooseDefaultAction();
  for (int32_t c = 0; c < columns; ++c) {
    TDGridColumn* column = GetColumn(c);
    if (column == nullptr) continue;
    for (int32_t r : {previous.Y, focusedRow}) {
      // The previous row may have been scrolled out of the block or may never have existed, so it
      // is checked against the new count.
      if (r < 0 || r >= rows) continue;
      if (TGridCell* cell = grid_->GetRow(r).At(c)) column->RefreshCell(*cell);
    }
  }
  if (map == nullptr) {
    grid_->InvalidateRows();
  } else {
    for (int32_t r : {previous.Y, focusedRow})
      for (int32_t c = 0; c < columns; ++c) grid_->InvalidateCell(TPoint{c, r});
  }
}

// --- Scroll bar -------------------------------------------------------------------------------

void TDGrid::UpdateScrollBar() {
  if (grid_ == nullptr) return;
  TZnCustomScrollBar& bar = grid_->VertScroll();
  TClDataSource* source = ClientSource();
  // Setting the bar's values can raise its scroll event; the flag makes VertScrolled ignore what
  // the grid itself causes.
  updatingBar_ = true;
  try {
    if (source == nullptr || !IsRunMode()) {
      bar.SetVisible(false);
    } else {
      const TDSSelection& s = source->Selection();
      if (!s.Filtered) {
        // No bar is needed when the block already holds the whole list.
        const bool visible = s.BlockRowCount < s.ListLength;
        bar.SetMax(std::max(0, s.ListLength));
        bar.SetPageSize(std::max(0, s.BlockRowCount));
        // Subtracting the row's place in the block gives the block's first row: list position 57
        // at index 7 puts the bar at 50.
        bar.SetPosition(std::max(0, s.ListPosition - s.CurrentIndex));
        bar.SetVisible(visible);
      } else {
        // A filtered list is shown without its length, so the bar gets five places, 0 to 4: 2 with
        // rows on both sides, 4 with rows only before, 0 with rows only after. With neither it is
        // hidden.
        const bool before = (s.EdgeFlags & 0x01) != 0;
        const bool after = (s.EdgeFlags & 0x02) != 0;
        bar.SetMax(5);
        bar.SetPageSize(1);
        bar.SetPosition(before && after ? 2 : before ? 4 : 0);
        bar.SetVisible(before || after);
      }
    }
  } catch (...) {
    updatingBar_ = false;
    throw;
  }
  updatingBar_ = false;
}

void TDGrid::VertScrolled(uint8_t code, int32_t position, int32_t delta) {
  if (updatingBar_ || ClientSource() == nullptr || !IsRunMode()) return;
  // Events before the deferred call runs add up: each delta is against the bar's
  // position after the one before.
  scrollCode_ = code;
  scrollPosition_ = position;
  // A bar that goes from 10 to 12 and then to 15 reports 2 and 3, which become a single Move by 5.
  scrollDelta_ = scrollPending_ ? scrollDelta_ + delta : delta;
  // A call is already on its way and will pick up the values just stored.
  if (scrollPending_) return;
  scrollPending_ = true;
  PostDeferred(&TDGrid::RunPendingScroll);
}

void TDGrid::DoPendingScroll() {
  // Cleared before the Move, so scrolling that happens during it posts a call of its own.
  scrollPending_ = false;
  TClDataSource* source = ClientSource();
  if (source == nullptr) return;
  if (!source->Selection().Filtered) {
    // An unfiltered list has a true position, so the summed change is enough and the scroll code
    // does not matter.
    if (scrollDelta_ != 0) source->Move(3, scrollDelta_);
    return;
  }
  switch (scrollCode_) {
    case scLineBack:
      source->Move(3, -1);
      break;
    case scLineForward:
      source->Move(3, 1);
      break;
    case scPageBack:
      source->Move(1, -1);
      break;
    case scPageForward:
      source->Move(1, 1);
      break;
    case scTop:
      source->Move(2, -1);
      break;
    case scBottom:
      source->Move(2, 1);
      break;
    case scPosition:
    case scEnd: {
      // Matches the five places UpdateScrollBar gives a filtered list. Dragging to 0 or 4 asks for
      // the same move as Home or End, 1 or 3 the same as Page Up or Page Down, and the resting
      // place 2 gives an amount of 0.
      static constexpr int32_t kinds[5] = {2, 1, 0, 1, 2};
      static constexpr int32_t amounts[5] = {-1, -1, 0, 1, 1};
      const int32_t p = std::clamp(scrollPosition_, 0, 4);
      source->Move(kinds[p], amounts[p]);
      break;
    }
    default:
      break;
  }
}

bool TDGrid::Wheel(int32_t step) {
  TClDataSource* source = ClientSource();
  if (source == nullptr || !IsRunMode()) return false;
  // A positive step, the wheel turned away from the user, goes back one row.
  const int32_t amount = step > 0 ? -1 : 1;
  const uint8_t edge = source->Selection().EdgeFlags;
  // The source is asked to move only if its edge flags show a row in that direction. The answer is
  // true either way, so at the end of the list the wheel message is still consumed.
  if ((amount < 0 && (edge & 0x04) != 0) || (amount > 0 && (edge & 0x08) != 0)) source->Move(0, amount);
  return true;
}

// --- Deferred calls ---------------------------------------------------------------------------

void TDGrid::PostDeferred(void (*proc)(TObject*, TObject*, intptr_t)) {
  // The grid travels as the sender, a plain pointer that may be stale when the signal arrives.
  // Each procedure posted this way therefore checks LiveGrids first.
  AppSignals().PostSignal(TSignalHandler{proc, nullptr}, this);
}

void TDGrid::RunPendingMove(TObject*, TObject* sender, intptr_t) {
  auto* grid = static_cast<TDGrid*>(sender);
  // The cast above does not read the object; the lookup compares the address alone, and the grid
  // is used only after it is found.
  if (LiveGrids().count(grid) != 0) grid->DoPendingMove();
}

void TDGrid::RunPendingScroll(TObject*, TObject* sender, intptr_t) {
  auto* grid = static_cast<TDGrid*>(sender);
  if (LiveGrids().count(grid) != 0) grid->DoPendingScroll();
}

void TDGrid::RunAdvanceEdit(TObject*, TObject* sender, intptr_t) {
  auto* grid = static_cast<TDGrid*>(sender);
  if (LiveGrids().count(grid) != 0) grid->AdvanceEdit();
}

void TDGrid::DoPendingMove() {
  const int32_t amount = pendingMove_;
  // Cleared before the Move, because CellChanging posts a new move only while this is zero.
  pendingMove_ = 0;
  TClDataSource* source = ClientSource();
  if (amount != 0 && source != nullptr) source->Move(0, amount);
}

void TDGrid::PostAdvanceEdit() { PostDeferred(&TDGrid::RunAdvanceEdit); }

void TDGrid::SendMove(int32_t kind, int32_t amount) {
  if (TClDataSource* source = ClientSource()) source->Move(kind, amount);
}

// --- Cell changes -----------------------------------------------------------------------------

void TDGrid::CellChanging(TPoint& cell) {
  if (inCellChange_ || grid_ == nullptr) return;
  const TPoint current = grid_->FocusedCell();
  TClDataSource* source = ClientSource();
  if (cell.Y != current.Y && IsRunMode()) {
    const int32_t diff = cell.Y - current.Y;
    // While one move is waiting, further row changes are swallowed and not added to it.
    if (pendingMove_ == 0 && source != nullptr) {
      const uint8_t edge = source->Selection().EdgeFlags;
      if ((diff < 0 && (edge & 0x04) != 0) || (diff > 0 && (edge & 0x08) != 0)) {
        pendingMove_ = diff;
        PostDeferred(&TDGrid::RunPendingMove);
      }
    }
    // Restored whether or not a move was posted, so at the edge of the list the focus simply
    // stays.
    cell.Y = current.Y;
  }
  if (cell.X != current.X) columnChanged_ = true;
}

void TDGrid::CellChanged() {
  if (inCellChange_ || grid_ == nullptr) return;
  ChooseDefaultAction();
  const int32_t row = grid_->FocusedCell().Y;
  if (row < 0 || row >= grid_->RowCount()) return;
  for (int32_t c = 0; c < GetColumnCount(); ++c) {
    TDGridColumn* column = GetColumn(c);
    if (column == nullptr) continue;
    // A cell may not exist yet, because run mode makes cells only as RedrawRows fills them.
    if (TGridCell* cell = grid_->GetRow(row).At(c)) column->RefreshCell(*cell);
  }
}

// With DefineSlaveList on, the grid that gets the focus takes charge of the lists depending on it:
// each client source linked through a list link gets this link as its active one and is re-queried
// without waiting.
void TDGrid::FocusEntered() {
  if (!DefineSlaveList || !IsRunMode()) return;
  TCustomDataSource* source = DataSource();
  if (source == nullptr) return;
  for (TDSLink* link : source->SlaveLinks()) {
    if (link == nullptr) continue;
    auto* slave = dynamic_cast<TClDataSource*>(link->Slave());
    if (slave == nullptr || !link->IsListLink()) continue;
    slave->SetActiveLink(link);
    slave->AsyncRequery(false);
  }
}

// --- Keys and mouse ---------------------------------------------------------------------------

void TDGrid::KeyPressed(uint16_t& key, TShiftState shift) {
  TClDataSource* source = ClientSource();
  if (!IsRunMode() || source == nullptr) {
    // In run mode without a client source the key is swallowed; in design mode it is left for the
    // control.
    if (IsRunMode()) key = 0;
    return;
  }
  const TShortCut shortCut = ShortCut(key, shift);
  // Shortcuts come before navigation and typing, and the grid's own actions before those of the
  // columns.
  if (gridActions_->ExecuteShortCut(shortCut, this) || columnActions_->ExecuteShortCut(shortCut, this)) {
    key = 0;
    return;
  }
  switch (key) {
    case VK_PRIOR:
      key = 0;
      SendMove(1, -1);
      return;
    case VK_NEXT:
      key = 0;
      SendMove(1, 1);
      return;
    case VK_HOME:
      key = 0;
      SendMove(2, -1);
      return;
    case VK_END:
      key = 0;
      SendMove(2, 1);
      return;
    case VK_APPS: {
      key = 0;
      TGridCell* cell = grid_->GetFocusedCell();
      // The menu opens at the lower left corner of the focused cell, or at the panel's origin when
      // there is none.
      const TRect r = cell != nullptr ? cell->GetRect() : TRect{0, 0, 0, 0};
      ShowPopupAt(grid_->ClientPanel().ClientToScreen(TPoint{r.Left, r.Bottom}));
      return;
    }
    default:
      break;
  }
  // Only plain characters start an edit: Ctrl and Alt combinations and codes below 32, the control
  // characters, are left as they are.
  if ((shift & (kCtrlBit | kAltBit)) != 0 || TranslateKey(key, shift) < 32) return;
  TDGridColumn* column = FocusedColumn();
  if (column == nullptr) return;
  bool taken = false;
  // A modification already running goes straight to the column's editor; otherwise the column
  // decides in StartTyping whether it takes the key.
  if (ModifyMode == gmmInternal && column->CanEdit() && source->IsModifying()) {
    column->BeginEdit(kEditStartRequest);
    taken = true;
  } else {
    taken = column->StartTyping();
  }
  // The key goes again, in front of the input, so that it reaches the editor that now has
  // the focus with its character.
  if (taken) {
    // Kept aside because key must be 0 for the control to ignore this press, while the same code
    // is sent again.
    const uint16_t typed = key;
    key = 0;
    InjectKey(typed);
  }
}

void TDGrid::Clicked(const TZnClickRecord& record) {
  if (record.Button != mbRight || !IsRunMode()) return;
  ShowPopupAt(record.ScreenPoint);
}

// Tries Choose first, then the default action, and Edit if that one did not execute. Without a
// default action nothing follows Choose.
void TDGrid::RunDoubleClick() {
  if (Action(gaChoose).Execute()) return;
  if (defaultAction_ == nullptr) return;
  if (defaultAction_->Execute()) return;
  Action(gaEdit).Execute();
}

// Brings the appended menu items in line with columnActions_. Items whose action has left the list
// are deleted, then actions without an item get one, so the fixed items and the kept ones stay
// untouched.
void TDGrid::RebuildPopup() {
  for (auto it = addedItems_.begin(); it != addedItems_.end();) {
    TMenuItem* item = *it;
    bool kept = false;
    for (int32_t i = 0; i < columnActions_->Count() && !kept; ++i)
      kept = item->Action() == columnActions_->GetAction(i);
    if (kept) {
      ++it;
      continue;
    }
    delete item;
    // Erase returns the next position, so the loop must not advance by itself here.
    it = addedItems_.erase(it);
  }
  for (int32_t i = 0; i < columnActions_->Count(); ++i) {
    TZnCustomAction* action = columnActions_->GetAction(i);
    bool has = false;
    for (TMenuItem* item : addedItems_) has = has || item->Action() == action;
    if (!has) addedItems_.push_back(TZnMenuItem::CreateForAction(popup_, action));
  }
}

void TDGrid::ShowPopupAt(TPoint screen) {
  // Rebuilt at each showing, since column actions come and go between two openings.
  RebuildPopup();
  if (TClientSession* session = GetSession()) session->ShowContextMenu(*popup_, screen);
}

// --- Actions ----------------------------------------------------------------------------------

bool TDGrid::SettingAllows(int32_t code) {
  auto* setting = dynamic_cast<TClientSetting*>(GetSetting());
  return setting != nullptr && setting->GetState(code);
}

bool TDGrid::UserKindAllowsExchange() {
  TClientSession* session = GetSession();
  return session != nullptr && ExchangeKind(session->LoginInfo.UserKind);
}

bool TDGrid::EditAllowedByOptions(TClDataSource& source) {
  // Without form options there is no restriction. With them the answer depends on the type of the
  // current object, so a missing object or type means no.
  if (!formOptions_) return true;
  if (!source.HasCurrentObject()) return false;
  std::shared_ptr<TOMType> type = source.GetRefObjectType(nullptr, nullptr);
  if (type == nullptr) return false;
  return formOptions_->IsAllowedFor(TOMTypeAddr(type->Id), flpModify);
}

// Works out the visibility of the actions from the source's rights, the modify modes, the setting
// and the user kind. Design mode hides them all. It runs after each redraw and each change of the
// run state.
void TDGrid::UpdateActions() {
  if (!IsRunMode()) {
    for (TZnAction* action : actions_) action->SetVisible(false);
    return;
  }
  TClDataSource* source = ClientSource();
  const int32_t columns = GetColumnCount();
  const bool modifying = source != nullptr && source->IsModifying();
  auto show = [this](TGridActionIndex index, bool visible) { Action(index).SetVisible(visible); };

  const bool canCreate = source != nullptr && source->CanCreate();
  show(gaNew, canCreate && CreateMode != gmmNone);
  if (source != nullptr) {
    // The source's own caption wins; otherwise one is built from the class, so a class captioned X
    // gives the add text with X in quotes.
    std::string caption = source->ObjCreateString;
    if (caption.empty()) {
      std::shared_ptr<TOMType> type = source->GetClassType();
      caption = GridCreateCaption(type != nullptr ? GetEntityCaption(type.get(), source->AccessObject()) : std::string());
    }
    Action(gaNew).SetCaption(caption);
  }
  // Edit stays visible during a running modification even if the source would not allow a new one.
  bool edit = source != nullptr && (source->CanModify() || modifying) && ModifyMode != gmmNone;
  // The form options matter only when a form would open. During a modification ModifyObject edits
  // in the grid even in form mode, so they are not asked.
  if (edit && ModifyMode == gmmForm && !modifying) edit = EditAllowedByOptions(*source);
  show(gaEdit, edit);
  show(gaCopyRow, columns > 1);
  show(gaPasteRow, edit && ModifyMode == gmmInternal && columns > 1);
  show(gaDelete, source != nullptr && source->CanDelete() && !DeleteDisabled);
  show(gaApply, modifying);
  show(gaCancel, modifying);
  // The four setting actions need both a client source and a client setting; the test comes first,
  // so SettingAllows is not called without them.
  const bool setting = source != nullptr && dynamic_cast<TClientSetting*>(GetSetting()) != nullptr;
  show(gaBack, setting && SettingAllows(kSettingBack));
  show(gaUp, setting && SettingAllows(kSettingUp));
  show(gaChoose, setting && SettingAllows(kSettingChoose));
  show(gaSubset, setting && SettingAllows(kSettingSubset));
  const bool kind = UserKindAllowsExchange();
  show(gaImport, source != nullptr && kind && canCreate);
  show(gaExport, kind);
  // Visible by user kind but greyed out until a runner is set.
  Action(gaImport).SetEnabled(HasDataExchangeRunner());
  Action(gaExport).SetEnabled(HasDataExchangeRunner());
}

void TDGrid::ChooseDefaultAction() {
  // Cleared before the signal, so a handler starts from no default. A visible Choose or Subset
  // then replaces whatever was set meanwhile, and Subset wins when both are visible.
  defaultAction_ = nullptr;
  columnActionsSignal_->Fire();
  if (Action(gaChoose).Visible()) defaultAction_ = &Action(gaChoose);
  if (Action(gaSubset).Visible()) defaultAction_ = &Action(gaSubset);
}

void TDGrid::RunSettingAction(int32_t code) {
  if (auto* setting = dynamic_cast<TClientSetting*>(GetSetting())) setting->Navigate(code);
}

TSCModalFormCaller& TDGrid::EnsureCaller() {
  if (caller_ == nullptr) {
    // Made on first use and owned by the grid; Notification clears the pointer if it is destroyed
    // earlier.
    caller_ = new TSCModalFormCaller(this);
    caller_->SetEntity(this);
    caller_->OnFinished = [this](TSCModalFormCaller&, bool) {
      if (grid_ != nullptr && grid_->CanFocus()) grid_->SetFocus();
    };
  }
  // Set again on each use, because the source, the flag and the options can all change between two
  // calls. LoadOptions is a borrowed pointer; formOptions_ stays the owner.
  caller_->DataSource = DataSource();
  caller_->RefreshAfter = UpdateFormAfterChildClose;
  caller_->LoadOptions = formOptions_.get();
  return *caller_;
}

void TDGrid::CreateObject() {
  // Fired before the source is read, so a source that a handler changes is the one used.
  beforeCreateSignal_->Fire();
  TClDataSource* source = ClientSource();
  if (source == nullptr) return;
  if (CreateMode == gmmForm) {
    TSCModalFormCaller& caller = EnsureCaller();
    caller.Kind = mfcCreate;
    caller.Execute();
    return;
  }
  // In-grid creation does not start inside a running modification.
  if (CreateMode != gmmInternal || source->IsModifying()) return;
  if (grid_ != nullptr && GetColumnCount() > 0) FocusCell(TPoint{0, grid_->FocusedCell().Y});
  std::shared_ptr<TOMType> type = source->GetClassType();
  if (type == nullptr) return;
  // The subclass choice is anchored at the focused cell, or at the whole grid if no cell exists.
  TObject* anchor = grid_ != nullptr && grid_->GetFocusedCell() != nullptr ? static_cast<TObject*>(grid_->GetFocusedCell())
                                                                           : static_cast<TObject*>(grid_);
  std::shared_ptr<TOMType> chosen = ChooseSubclass(anchor, *type, {});
  // No choice means no new object; nothing has been changed in the source up to here.
  if (chosen == nullptr) return;
  const TOMTypeAddr addr(chosen->Id);
  source->BeginModify(kDSModifyCreate, &addr, false);
  // The new object's editability comes with the selections that the start of the
  // modification brings: the edit starts once they are in, as a deferred call.
  PostDeferred(&TDGrid::RunCreateEdit);
}

void TDGrid::RunCreateEdit(TObject*, TObject* sender, intptr_t) {
  auto* grid = static_cast<TDGrid*>(sender);
  if (LiveGrids().count(grid) != 0) grid->StartCreateEdit();
}

void TDGrid::StartCreateEdit() {
  TClDataSource* source = ClientSource();
  // The modification may have ended, or the control may be gone, between the posting and this
  // call.
  if (grid_ == nullptr || source == nullptr || !source->IsModifying()) return;
  for (int32_t c = 0; c < GetColumnCount(); ++c) {
    TDGridColumn* column = GetColumn(c);
    // The edit opens in the first column that allows it; if none does, the new object stays
    // without an open editor.
    if (column == nullptr || !column->CanEdit()) continue;
    FocusCell(TPoint{c, grid_->FocusedCell().Y});
    column->BeginEdit(kEditStartNewObject);
    return;
  }
}

void TDGrid::ModifyObject() {
  TClDataSource* source = ClientSource();
  if (source == nullptr) return;
  // A running modification is always continued in the grid, even where ModifyMode asks for a form.
  const TGridModifyMode mode = source->IsModifying() ? gmmInternal : ModifyMode;
  if (mode == gmmInternal) {
    TDGridColumn* column = FocusedColumn();
    // Tested before BeginModify, so a column that cannot edit does not leave an empty modification
    // open.
    if (column == nullptr || !column->CanEdit()) return;
    if (!source->IsModifying()) source->BeginModify(kDSModifyEdit, nullptr, false);
    column->BeginEdit(kEditStartRequest);
    return;
  }
  if (mode == gmmForm) {
    TSCModalFormCaller& caller = EnsureCaller();
    caller.Kind = mfcModify;
    std::unique_ptr<TOMAttrAddr> path;
    if (modifyPath_) {
      // The caller takes the path over, so it gets a copy and modifyPath_ remains for the next
      // call.
      path = std::make_unique<TOMAttrAddr>();
      path->Assign(*modifyPath_);
    }
    caller.SetPath(std::move(path));
    caller.Execute();
  }
}

void TDGrid::DeleteObject() {
  TClDataSource* source = ClientSource();
  if (source == nullptr || !source->CanDelete()) return;
  // Asked last, so the user is not bothered when the source would refuse anyway.
  if (!AskConfirmation("Удаление"_cp, "Вы уверены ?"_cp)) return;
  source->DeleteCurrent();
}

void TDGrid::EndModification(bool apply) {
  TClDataSource* source = ClientSource();
  if (source == nullptr || !source->IsModifying()) return;
  source->EndModify(apply, false);
}

// Moves the editor to the next editable column on the right, or ends the modification after the
// last one. With columns 0 and 3 of four editable, it goes from 0 to 3, and from 3 it finishes and
// puts the focus back on 0.
void TDGrid::AdvanceEdit() {
  TClDataSource* source = ClientSource();
  if (grid_ == nullptr || source == nullptr) return;
  const int32_t count = GetColumnCount();
  const int32_t from = grid_->FocusedCell().X;
  TDGridColumn* next = nullptr;
  int32_t nextIndex = -1;
  for (int32_t c = std::max(0, from + 1); c < count && next == nullptr; ++c) {
    TDGridColumn* column = GetColumn(c);
    if (column != nullptr && column->CanEdit()) {
      next = column;
      nextIndex = c;
    }
  }
  if (next == nullptr) {
    // Applies the modification if something was changed and otherwise cancels it.
    if (source->IsModifying()) source->EndModify(source->IsChanged(), false);
    int32_t first = 0;
    // The search for the first editable column comes after EndModify, when the columns'
    // editability may differ. If none can edit, the focus goes to column 0.
    for (int32_t c = 0; c < GetColumnCount(); ++c) {
      TDGridColumn* column = GetColumn(c);
      if (column != nullptr && column->CanEdit()) {
        first = c;
        break;
      }
    }
    if (grid_ != nullptr && GetColumnCount() > 0) FocusCell(TPoint{first, grid_->FocusedCell().Y});
    return;
  }
  source->Requery(false);
  // The control is tested again because the re-query may have had wide effects; the focused row is
  // also read afresh below.
  if (grid_ == nullptr) return;
  FocusCell(TPoint{nextIndex, grid_->FocusedCell().Y});
  next->BeginEdit(kEditStartNavigation);
}

void TDGrid::CopyRow() {
  if (grid_ == nullptr) return;
  std::string joined;
  bool first = true;
  for (int32_t c = std::max(0, grid_->FocusedCell().X); c < GetColumnCount(); ++c) {
    TDGridColumn* column = GetColumn(c);
    if (column == nullptr) continue;
    // The flag decides on the separator, not the text, so an empty first cell still gets its tab
    // and the later cells keep their places.
    if (!first) joined += '\t';
    first = false;
    joined += EscapeGridText(column->GetCellText());
  }
  // Empty only if there was no column or a single empty one; the clipboard then keeps its content.
  if (joined.empty()) return;
  SetClipboardText(joined);
  ShowInfoNotice(CopiedNoticeText(joined), "Скопировано в буфер обмена"_cp);
}

void TDGrid::PasteRow() {
  if (grid_ == nullptr) return;
  const std::string text = GetClipboardText();
  if (text.empty()) return;
  // Parts left over from an earlier paste are dropped, since the list and pasteColumn_ outlive
  // this call and are used up by the deferred steps.
  pasteParts_.clear();
  size_t start = 0;
  for (;;) {
    const size_t tab = text.find('\t', start);
    // Empty parts are kept: a, two tabs and b give three parts, so the column in the middle gets
    // an empty text and the last one still matches its own.
    pasteParts_.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  pasteColumn_ = std::max(0, grid_->FocusedCell().X);
  PasteNextPart();
}

// Handles one editable column for each call and posts itself for the rest. Columns that cannot
// edit are passed over in the same call, each using up its part, so the remaining texts still meet
// their own columns.
void TDGrid::PasteNextPart() {
  while (!pasteParts_.empty() && grid_ != nullptr && pasteColumn_ < GetColumnCount()) {
    const std::string part = pasteParts_.front();
    pasteParts_.erase(pasteParts_.begin());
    const int32_t c = pasteColumn_++;
    TDGridColumn* column = GetColumn(c);
    // A column that cannot edit drops its part.
    if (column == nullptr || !column->CanEdit()) continue;
    FocusCell(TPoint{c, grid_->FocusedCell().Y});
    // Unescaped only now, after the split, so a tab inside a cell's text cannot be taken for a
    // separator.
    column->PasteText(UnescapeGridText(part));
    // The next part waits for the characters just posted, so that they reach this
    // column's editor before the next editor commits it.
    if (!pasteParts_.empty()) PostDeferred(&TDGrid::RunPasteStep);
    return;
  }
  // Reached when parts or columns run out; surplus parts are thrown away.
  pasteParts_.clear();
}

void TDGrid::RunPasteStep(TObject*, TObject* sender, intptr_t) {
  auto* grid = static_cast<TDGrid*>(sender);
  if (LiveGrids().count(grid) != 0) grid->PasteNextPart();
}

void TDGrid::RunExchange(bool import) {
  TClDataSource* source = ClientSource();
  if (source == nullptr || !ExchangeRunner()) return;
  TClientSession* session = GetSession();
  // Without a session or host the runner gets a null parent.
  TZnCustomPanel* parent = session != nullptr && session->Host() != nullptr ? session->Host()->GetMainPanel() : nullptr;
  ExchangeRunner()(import, 1, *source, parent);
}

void TDGrid::SettingSourceVisible(TObject*, intptr_t param) {
  auto* state = reinterpret_cast<TSettingSourceState*>(param);
  // The signal comes for the setting's sources in general; the grid reacts to its own source
  // alone, enabling itself when that source is current and disabling itself when it is not.
  if (state == nullptr || grid_ == nullptr || state->Source == nullptr || state->Source != DataSource()) return;
  grid_->SetEnabled(state->Current);
  if (state->Current && grid_->CanFocus()) grid_->SetFocus();
}

// --- Run state --------------------------------------------------------------------------------

void TDGrid::UpdateRunState() {
  TScenarioEntity::UpdateRunState();
  if (grid_ != nullptr) {
    // Both modes start at the first row with the column kept, and going through FocusCell avoids a
    // Move of the source.
    FocusCell(TPoint{grid_->FocusedCell().X, 0});
    // The new mode has shown no data yet, so a resize before the first redraw just sets the page
    // size.
    dataShown_ = false;
    if (IsRunMode()) {
      ApplyRunModeLayout();
    } else {
      ApplyDesignModeLayout();
    }
  }
  UpdateActions();
}

void TDGrid::ApplyRunModeLayout() {
  // The size editor is the designer's: in run mode a focused grid takes its own keys.
  grid_->SetOptions(grid_->Options() & ~opSizeEditor);
  grid_->AutoCreateCells = false;
  grid_->SetRowCount(0);
  // Cells of the design mode are thrown away; RedrawRows makes new ones through the columns.
  grid_->ClearCells();
  const int32_t count = GetColumnCount();
  if (LastColumnAutoSize && count > 0) {
    // Noted before the column is stretched, so that design mode can give it its own width back.
    savedLastWidth_ = grid_->Column(count - 1)->Width();
    const TRect inner = grid_->ClientPanel().GetInnerRect();
    // Stretches only when the columns fit. Widths of 350 in a panel of 400 give the last column 50
    // more; widths of 500 stay as they are, since fitting would squeeze the last column.
    if (inner.Right - inner.Left >= grid_->Columns().GetTotalWidth()) {
      grid_->SetAutoSizeLastColumn(true);
      autoSizedByRun_ = true;
    }
  }
  SyncPageSize();
  UpdateScrollBar();
  ChooseDefaultAction();
}

void TDGrid::ApplyDesignModeLayout() {
  const int32_t count = GetColumnCount();
  if (autoSizedByRun_ && count > 0 && savedLastWidth_ > 0) {
    // Turned off before the width is put back, so that a resize raised by the new bounds does not
    // stretch the column again.
    grid_->SetAutoSizeLastColumn(false);
    TGridColumn* last = grid_->Column(count - 1);
    last->SetBounds(last->Left(), last->Top(), savedLastWidth_, last->Height());
  }
  grid_->SetAutoSizeLastColumn(false);
  autoSizedByRun_ = false;
  grid_->SetOptions(grid_->Options() | opSizeEditor);
  grid_->AutoCreateCells = true;
  grid_->SetRowCount(FittingRows());
  grid_->ClearCells();
  TZnCustomScrollBar& bar = grid_->VertScroll();
  // As in UpdateScrollBar, the flag keeps these changes from being taken for scrolling by the
  // user.
  updatingBar_ = true;
  bar.SetVisible(false);
  bar.SetMax(1);
  bar.SetPageSize(1);
  bar.SetPosition(0);
  updatingBar_ = false;
}

// --- Start-up ---------------------------------------------------------------------------------

namespace {
int32_t gGridStarts = 0;
}

void RegisterGrid() {
  // Nested starts only count; the work below is done by the first.
  if (gGridStarts++ > 0) return;
  using G = TDGrid;
  auto modeProp = [](const char* name, TGridModifyMode G::*field) {
    return OrdinalProp<G>(
        name, TPropKind::Enumeration, gmmInternal, [field](const G& o) { return static_cast<int32_t>(o.*field); },
        [field, name](G& o, int32_t v) {
          // A stored number outside the three modes is refused with the property's name, so no
          // invalid mode reaches the field.
          if (v < gmmNone || v > gmmForm) throw EConvertError(name);
          o.*field = static_cast<TGridModifyMode>(v);
        },
        {"gmmNone", "gmmInternal", "gmmForm"});
  };
  auto boolProp = [](const char* name, int32_t def, bool G::*field) {
    return OrdinalProp<G>(
        name, TPropKind::Boolean, def, [field](const G& o) { return o.*field ? 1 : 0; },
        [field](G& o, int32_t v) { o.*field = v != 0; });
  };
  RegisterPublishedProps(
      G::StaticClass(),
      {
          modeProp("CreateMode", &G::CreateMode),
          modeProp("ModifyMode", &G::ModifyMode),
          ObjectProp<G>(
              "ModifyPath", TOMAttrAddr::StaticClass(),
              [](const G& o) -> TObject* { return const_cast<TOMAttrAddr*>(o.ModifyPath()); },
              [](G& o, std::unique_ptr<TObject> v) {
                o.SetModifyPath(std::unique_ptr<TOMAttrAddr>(&dynamic_cast<TOMAttrAddr&>(*v.release())));
              }),
          boolProp("DeleteDisabled", 0, &G::DeleteDisabled),
          boolProp("LastColumnAutoSize", 1, &G::LastColumnAutoSize),
          boolProp("DefineSlaveList", 0, &G::DefineSlaveList),
          boolProp("UpdateFormAfterChildClose", 0, &G::UpdateFormAfterChildClose),
      });
  RegisterGridColumns();
  RegisterGridMultiField();
  TClassList& classes = GetScenarioEntityClasses();
  for (const TClassInfo* cls : {&TDGrid::StaticClass(), &TDGridEdit::StaticClass(), &TDGridCheck::StaticClass(),
                                &TDGridImage::StaticClass()}) {
    // The classes stay in the list after UnregisterGrid, so a later start must look before adding
    // them.
    bool known = false;
    for (int32_t i = 0; i < classes.GetCount() && !known; ++i) known = &classes.GetItem(i) == cls;
    if (!known) classes.RegisterClass(*cls);
  }
}

void UnregisterGrid() {
  if (gGridStarts == 0 || --gGridStarts > 0) return;
  // Undone in the reverse order of the registration, by the last matching call; a call without a
  // start changes nothing.
  UnregisterGridMultiField();
  UnregisterGridColumns();
  UnregisterPublishedProps(TDGrid::StaticClass());
}

}  // namespace zn
