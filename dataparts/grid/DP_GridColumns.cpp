/*
 * Shows one field of a data source as a grid column, where the user can edit, search, copy or view
 * it. A column owns a header in the grid control and has one data part, which BindPartToRow points
 * at a row before that row is read or written. Filling runs from row to part to cell; editing runs
 * back through an in-place editor or an action of the part. Actions join the grid in CreateControl
 * and leave through hookedGrid_ in DestroyControl or the destructor. Signals of the source close
 * an open editor before the row moves or the modification ends.
 */
#include "dataparts/grid/DP_GridColumns.h"

#include <algorithm>

#include "controls/forms/ZnEditCtrls.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Windows.h"
#include "dataparts/grid/DP_Grid.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/ValueEngine.h"
#include "session/client/ClientSession.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/DataFieldDialogs.h"
#include "shell/SC_DataPartProps.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

using ZnGridCtrl::TGridCell;
using ZnGridCtrl::TGridColumn;

namespace {

constinit TUnitLog gImageLog("TDGridImage");

// The viewer is one function shared by the image columns, built on first use. Until SetImageViewer
// stores one it is empty, and View then opens nothing.
TDGridImage::TImageViewer& ImageViewer() {
  static TDGridImage::TImageViewer viewer;
  return viewer;
}

// The header's options: sizeable, dotted outline in design mode.
constexpr uint32_t kHeaderOptions = opSizeEditor | opDesignOutline;

// Marks of an editor's end.
constexpr uint8_t kEndCommit = 0x01;
// The text of a cell whose value cannot be formatted.
constexpr std::string_view kCellErrorText = "###";
// The marks are bits that add up. Enter gives 0x05 (commit and go on), and 0x07 once StartEdit's
// handler finds the text differs from the start text; Ctrl+Enter gives 0x01. Esc after typing
// gives 0x02, which has no commit bit, so nothing is written.
constexpr uint8_t kEndChanged = 0x02;
constexpr uint8_t kEndGoOn = 0x04;

// The colour a property text names ("#RRGGBB"); the default for any other text.
TColor TextColor(std::string_view text, TColor fallback) {
  // The text is trimmed first, so blanks around a seven-character colour do no harm. "#FF8000" is
  // read into rgb as 0xFF8000 and comes back as 0x0080FF: red FF moves to the low byte, green 80
  // stays in the middle, blue 00 goes to the high byte. One character that is no hex digit gives
  // the fallback for the whole text.
  std::string t = Trim(text);
  if (t.size() != 7) return fallback;
  uint32_t rgb = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = t[i];
    int32_t d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return fallback;
    rgb = rgb * 16 + static_cast<uint32_t>(d);
  }
  // The text is red, green, blue; a colour holds blue, green, red from the high byte down.
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

}  // namespace

// The in-place editor of a cell or of a search: it reports how it ended. A commit is the
// default end (Enter, Ctrl+Enter, a focus loss, a newer editor committing it); only Esc
// and an explicit discard end without it; only Enter adds the go-on mark.
class TGridCellEditor : public TZnCaptionEditor {
  ZN_CLASS(TGridCellEditor, TZnCaptionEditor)

 public:
  explicit TGridCellEditor(TComponent* owner = nullptr) : TZnCaptionEditor(owner) {
    // The editor does not write its text back by itself: the text leaves through OnEnded, and the
    // column decides there whether it is stored, searched for or dropped.
    WriteBack = false;
    Grow = false;
    SetPopupWindow(false);
    OnClose = [this](TObject*) {
      if (OnEnded) {
        // The handler is moved out and the member emptied before the call, so it runs at most once
        // even if the close is signalled again, and it stays alive while it runs although the
        // column may open another editor inside it.
        auto ended = std::move(OnEnded);
        OnEnded = nullptr;
        ended(Marks, Text().Text());
      }
    };
  }
  uint8_t Marks = kEndCommit;
  std::function<void(uint8_t marks, const std::string& text)> OnEnded;

  void Discard() {
    // The marks are cleared before Close, since the close handler passes on whatever they hold at
    // that moment.
    Marks = 0;
    Close();
  }
  void CommitNow() {
    Marks |= kEndCommit;
    Commit();
  }
  void WndProc(TMessage& m) override {
    // The marks must be set before the base class sees the key, because its handling may close the
    // editor and report them at once. Enter without Ctrl asks to go on to the next edit; with Ctrl
    // it only commits. Other keys leave the marks as they were.
    if (m.Msg == WM_KEYDOWN && !Closed()) {
      const bool ctrl = (GetShiftState() & kCtrlBit) != 0;
      if (m.WParam == VK_RETURN) Marks = ctrl ? kEndCommit : kEndCommit | kEndGoOn;
      if (m.WParam == VK_ESCAPE) Marks = 0;
    }
    TZnCaptionEditor::WndProc(m);
  }
};

// --- TDGridColumn -----------------------------------------------------------------------------

TDGridColumn::TDGridColumn(TComponent* owner) : TEditableDataFieldCustom(owner) {
  std::vector<std::unique_ptr<TDPProp>> slots;
  slots.push_back(std::make_unique<TDPProp>(kGridColumnCaptionGuid, "caption", "Заголовок"_cp));
  caption_ = slots[0].get();
  GetProps().AddProps(std::move(slots));
  copy_ = TZnAction::CreateNamedShortCut(this, "Copy", "Скопировать"_cp, "editcopy", ShortCut('C', kCtrlBit),
                                         [this](TObject*) { CopyCell(); });
  copy_->AddShortCut(ShortCut(VK_INSERT, kCtrlBit));
  paste_ = TZnAction::CreateNamedShortCut(this, "Paste", "Вставить"_cp, "editpaste", ShortCut('V', kCtrlBit),
                                          [this](TObject*) { PasteCell(); });
  paste_->AddShortCut(ShortCut(VK_INSERT, kShiftBit));
  links_ = new TSignalConnections(this);
}

// DestroyControl sets hookedGrid_ and header_ to null, so after a normal teardown the grid part is
// skipped and there is no header left to delete. RemovePartActions has to run while hookedGrid_ is
// still set, as it returns at once without it.
TDGridColumn::~TDGridColumn() {
  UnhookSource();
  if (hookedGrid_ != nullptr) {
    // A column deleted in the designer goes without its view being destroyed first: it
    // leaves the grid's lists and signals here, or they would keep calling freed memory.
    hookedGrid_->RemoveColumnAction(copy_);
    hookedGrid_->RemoveColumnAction(paste_);
    for (TZnCustomAction* action : ownActions_) hookedGrid_->RemoveColumnAction(action);
    RemovePartActions(DataPart());
    hookedGrid_->ColumnActionsSignal().DisconnectObject(this);
    hookedGrid_->BeforeCreateSignal().DisconnectObject(this);
  }
  delete header_;
  header_ = nullptr;
}

TDGrid* TDGridColumn::GetGrid() const { return dynamic_cast<TDGrid*>(OwnerEntity()); }

// Gives the place of the header in the grid control, or -1 while the column has no grid, no grid
// control or no header. Callers use a result of 0 or more as proof that GetGrid() and its Grid()
// are not null.
int32_t TDGridColumn::ColumnIndex() const {
  TDGrid* grid = GetGrid();
  if (grid == nullptr || grid->Grid() == nullptr || header_ == nullptr) return -1;
  return grid->Grid()->Columns().IndexOf(header_);
}

bool TDGridColumn::IsFocusedColumn() const {
  TDGrid* grid = GetGrid();
  const int32_t index = ColumnIndex();
  // The test of the index comes first: with -1 the grid pointer may be null, and the short circuit
  // keeps it from being followed.
  return index >= 0 && grid->Grid()->FocusedCell().X == index;
}

// Cells are editable in place if the source is already in a modification or if the grid is set to
// modify internally; either one is enough.
bool TDGridColumn::EditsInGrid() const {
  TDGrid* grid = GetGrid();
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  return (source != nullptr && source->IsModifying()) || (grid != nullptr && grid->ModifyMode == gmmInternal);
}

// The column's own Template wins over that of the data part; with neither the result is empty, and
// ShowPartText then falls back to the "*" format.
std::string TDGridColumn::EffectiveTemplate() {
  if (!Template.empty()) return Template;
  return DataPart() != nullptr ? DataPart()->GetTemplate() : std::string();
}

void TDGridColumn::SetSortIndicator(uint8_t state) {
  // The state is kept even without a header, so that CreateControl can put the mark on a header
  // made later. 0 is no mark, 1 the sorted list, 2 the sorted list inverted.
  sortIndicator_ = state;
  if (header_ != nullptr) {
    TZnImageContainer& icon = header_->RightIcons().GetIcon(0);
    if (state == 0) {
      icon.Clear();
    } else {
      icon.SetImageName(state == 1 ? "res>ctl_scroll_down" : "res>ctl_scroll_up");
    }
    header_->Invalidate();
  }
  // A set mark clears those of the other columns, so the grid shows one sorted column. The calls
  // below pass 0 and return here, which keeps the recursion one level deep.
  if (state == 0) return;
  TDGrid* grid = GetGrid();
  if (grid == nullptr) return;
  for (int32_t i = 0; i < grid->GetColumnCount(); ++i) {
    TDGridColumn* other = grid->GetColumn(i);
    if (other != nullptr && other != this && other->sortIndicator_ != 0) other->SetSortIndicator(0);
  }
}

// The first click sorts by this column; a click on a column already sorted only flips the
// direction and asks the source for the list again. In design mode, or for a part that cannot
// sort, a click does nothing.
void TDGridColumn::HeaderClicked() {
  if (!IsRunMode() || DataPart() == nullptr || !DataPart()->CanSort()) return;
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (source == nullptr) return;
  if (DataPart()->IsSorted()) {
    source->SetInvertList(!source->GetInvertList());
    source->Requery(false);
  } else {
    DataPart()->ApplySort(true);
  }
}

int32_t TDGridColumn::CurrentRow() const {
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  return source != nullptr ? source->Selection().CurrentIndex : -1;
}

// The part is shared by the rows of the column and keeps the last row it was given. Call this
// before reading or writing a value for a row, as filling another cell in between leaves the part
// on that other row. followCurrent is true where the row is the current one of the source and the
// part may be edited there.
void TDGridColumn::BindPartToRow(int32_t row, bool followCurrent) {
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  part->SetUseCurrent(followCurrent);
  part->SetElement(row);
}

std::unique_ptr<TGridCell> TDGridColumn::CreateCell() { return std::make_unique<TGridCell>(); }

void TDGridColumn::UpdateColumnActions() {
  TCustomDataPart* part = DataPart();
  TDGrid* grid = GetGrid();
  if (part == nullptr || grid == nullptr) {
    copy_->SetVisible(false);
    paste_->SetVisible(false);
    return;
  }
  TClientSession* session = GetSession();
  // In design mode the actions of the part show while this column is selected. In run mode
  // selected is false, so they are hidden first, and UpdateActions of the part may bring them back
  // for the focused column when it can be edited.
  const bool selected = session != nullptr && !IsRunMode() && session->Selection().Contains(this);
  for (int32_t i = 0; i < part->Actions().Count(); ++i) part->Actions().GetAction(i)->SetVisible(selected);
  const bool focused = IsFocusedColumn();
  if (focused && EditsInGrid()) part->UpdateActions();
  copy_->SetVisible(focused);
  // Pasting needs more than copying: the part must be editable now and the grid must modify
  // internally, so a modification of the source alone does not offer it.
  paste_->SetVisible(focused && part->CanEditNow() && grid->ModifyMode == gmmInternal);
}

void TDGridColumn::CopyCell() {
  // An empty cell leaves the clipboard as it was. TDGridEdit raises an error here when there is no
  // focused row, which also happens before the clipboard is touched.
  const std::string text = GetCellText();
  if (text.empty()) return;
  SetClipboardText(text);
  ShowInfoNotice(CopiedNoticeText(text), "Скопировано в буфер обмена"_cp);
}

void TDGridColumn::PasteCell() {
  const std::string text = GetClipboardText();
  if (text.empty()) return;
  BeginEdit(kEditStartRequest);
  PasteText(text);
}

bool TDGridColumn::ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity* owner) {
  return owner != nullptr && owner->GetLayoutKind() == 3 && TCustomScenarioEntity::GetEntityFormKind(owner) == 2;
}

void TDGridColumn::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  if (DataPart() != nullptr) DataPart()->SetActive(true);
  auto header = std::make_unique<TGridColumn>();
  // The header starts hidden and is shown by UpdateRunState in design mode or by a change of the
  // visible property.
  header->SetVisible(false);
  header->SetOptions(header->Options() | kHeaderOptions);
  // The default size of 100 by 21 is for a new column only; while loading, the bounds are left
  // alone.
  if (!IsLoading()) header->SetBounds(header->Left(), header->Top(), 100, 21);
  header->Properties().OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) { HeaderKey(key); };
  header->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) {
    if (record.Button == mbLeft) HeaderClicked();
  };
  header->SetParent(GetOwnerPanel());
  // Up to here the unique pointer frees the header if a call fails; from now on header_ owns it,
  // and DestroyControl or the destructor deletes it.
  header_ = header.release();
  SetControl(header_);
  // The sort state outlives the header, so it is applied again to the new one. It needs header_ to
  // be set already.
  SetSortIndicator(sortIndicator_);
  UpdateControl();
  if (TDGrid* grid = GetGrid()) {
    // hookedGrid_ is set before AddPartActions, which does nothing without it. It remembers the
    // grid that took the actions, so that they are removed from that same grid even if GetGrid()
    // gives another answer later.
    hookedGrid_ = grid;
    AddPartActions();
    grid->AddColumnAction(copy_);
    grid->AddColumnAction(paste_);
    for (TZnCustomAction* action : ownActions_) grid->AddColumnAction(action);
    grid->ColumnActionsSignal().Connect(SignalMethod<&TDGridColumn::ColumnActionsSignalled>(this));
  }
  HookSource();
}

void TDGridColumn::DestroyControl() {
  if (hookedGrid_ != nullptr) {
    hookedGrid_->RemoveColumnAction(copy_);
    hookedGrid_->RemoveColumnAction(paste_);
    for (TZnCustomAction* action : ownActions_) hookedGrid_->RemoveColumnAction(action);
    hookedGrid_->ColumnActionsSignal().Disconnect(SignalMethod<&TDGridColumn::ColumnActionsSignalled>(this));
    // This must come before hookedGrid_ is cleared, or the part's actions would stay in the grid.
    RemovePartActions(DataPart());
    hookedGrid_ = nullptr;
  }
  TEditableDataFieldCustom::DestroyControl();
  TGridColumn* header = header_;
  // The member is cleared before the delete, so code that runs while the header goes finds no
  // header and returns, for example ColumnIndex with -1.
  header_ = nullptr;
  delete header;
}

void TDGridColumn::UpdateControl() {
  TEditableDataFieldCustom::UpdateControl();
  if (header_ == nullptr) return;
  // The display name is only a default: it is written as long as the caption has no data part of
  // its own and its text carries no mark of having been modified.
  if (!caption_->HasDataPart() && (header_->Caption().ModifyFlags() & kTextModified) == 0)
    header_->Caption().SetText(GetDisplayName());
  if (IsRunMode()) header_->SetClickable(DataPart() != nullptr && DataPart()->CanSort());
}

void TDGridColumn::UpdateRunState() {
  TEditableDataFieldCustom::UpdateRunState();
  if (header_ == nullptr) return;
  if (IsRunMode()) {
    header_->SetOptions(header_->Options() & ~opFocusable);
    // A caption bound to data is overwritten by PropChanged while running, so the design text is
    // put aside here and restored on return to design mode, where the copy is then emptied.
    if (caption_->HasDataPart()) designCaption_ = header_->Caption().Text();
    header_->SetClickable(DataPart() != nullptr && DataPart()->CanSort());
  } else {
    header_->SetOptions(header_->Options() | opFocusable);
    if (!designCaption_.empty()) header_->Caption().SetText(designCaption_);
    designCaption_.clear();
    header_->SetVisible(true);
  }
}

void TDGridColumn::GetPropPanelClasses(TPropPanelClasses& list) {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  // The column page takes the field page's place: the fields list that page by its class.
  const TClassInfo* fieldPage = &TDataFieldPropPanel::StaticClass();
  // The field page is removed first and the column page goes to the front. If the designer page is
  // not found, the field page is gone all the same.
  list.erase(std::remove(list.begin(), list.end(), fieldPage), list.end());
  if (const TClassInfo* page = FindDesignerPage("TDGridColumnPropPanel")) list.insert(list.begin(), page);
}

void TDGridColumn::PropChanged(TDPProp* prop) {
  if (header_ == nullptr || prop == nullptr) return;
  if (prop == caption_) {
    header_->Caption().SetText(prop->GetText());
  } else if (prop == &VisibleProp()) {
    header_->SetVisible(prop->GetBoolean(true));
  } else if (prop == &BackColorProp()) {
    // A text that is no colour leaves the header's present colour, since that is passed as the
    // fallback.
    header_->SetColor(TextColor(prop->GetText(), header_->Color()));
  }
}

void TDGridColumn::AddPartActions() {
  TCustomDataPart* part = DataPart();
  if (part == nullptr || hookedGrid_ == nullptr) return;
  for (int32_t i = 0; i < part->Actions().Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i));
    // Only actions marked Selected are offered in the grid. RefreshCell uses the same mark when it
    // makes the cell's buttons.
    if (action != nullptr && action->Selected) hookedGrid_->AddColumnAction(action);
  }
}

// Goes through all actions of the part, not just the Selected ones, so an action whose mark was
// taken away after AddPartActions still leaves the grid.
void TDGridColumn::RemovePartActions(TCustomDataPart* part) {
  if (part == nullptr || hookedGrid_ == nullptr) return;
  for (int32_t i = 0; i < part->Actions().Count(); ++i) hookedGrid_->RemoveColumnAction(part->Actions().GetAction(i));
}

void TDGridColumn::DataPartDetach() {
  TEditableDataFieldCustom::DataPartDetach();
  // DataPart() has to name the leaving part still after the base call, since its actions are found
  // through it.
  RemovePartActions(DataPart());
}

void TDGridColumn::DataPartAttach() {
  TEditableDataFieldCustom::DataPartAttach();
  AddPartActions();
}

void TDGridColumn::ShowValue() {
  TEditableDataFieldCustom::ShowValue();
  TCustomDataPart* part = DataPart();
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  uint8_t state = 0;
  // The mark follows the data, not the click: unsorted gives 0, sorted gives 1, and sorted with an
  // inverted list gives 2.
  if (part != nullptr && part->IsSorted()) state = source != nullptr && source->GetInvertList() ? 2 : 1;
  // Only the change from 0 to 0 is skipped. A set state is applied again even when it is the same,
  // because SetSortIndicator also clears the marks of the other columns.
  if (state != sortIndicator_ || state != 0) SetSortIndicator(state);
}

void TDGridColumn::DataSourceChanged(TCustomDataSource* old) {
  // The old source is let go before the base class handles the change. The new one is hooked only
  // if the header exists; otherwise CreateControl does it later.
  UnhookSource();
  TEditableDataFieldCustom::DataSourceChanged(old);
  if (header_ != nullptr) HookSource();
}

void TDGridColumn::HookSource() {
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  // Hooking the same source twice would run each handler twice, so a source already hooked is left
  // as it is.
  if (source == nullptr || source == hookedSource_) return;
  UnhookSource();
  links_->Connect(source->OnBeforeEndModify, SignalMethod<&TDGridColumn::BeforeEndModifySignalled>(this));
  links_->Connect(source->OnBeforeMove, SignalMethod<&TDGridColumn::BeforeMoveSignalled>(this));
  hookedSource_ = source;
}

void TDGridColumn::UnhookSource() {
  if (hookedSource_ == nullptr) return;
  links_->DisconnectAll();
  hookedSource_ = nullptr;
}

void TDGridColumn::ColumnActionsSignalled(TObject*, intptr_t) { UpdateColumnActions(); }
void TDGridColumn::BeforeEndModifySignalled(TObject*, intptr_t param) { SourceBeforeEndModify(param != 0); }
void TDGridColumn::BeforeMoveSignalled(TObject*, intptr_t) { SourceBeforeMove(); }

// In design mode Enter or a printable key on the header opens the caption editor. Enter translates
// to 13, below 32, so it only opens the editor; "A" opens it and is then typed into it. Keys held
// with Ctrl or Alt are left to others.
void TDGridColumn::HeaderKey(uint16_t& key) {
  if (IsRunMode() || header_ == nullptr) return;
  const bool printable = TranslateKey(key, GetShiftState()) >= 32 && (GetShiftState() & (kCtrlBit | kAltBit)) == 0;
  if (key == VK_RETURN || printable) {
    const uint16_t typed = key;
    // The key is marked as handled before the editor opens, so that the header does not process it
    // as well.
    key = 0;
    header_->EditCaption();
    // A printable key goes again into the caption editor that now has the focus.
    if (printable) InjectKey(typed);
  }
}

// --- TDGridEdit -------------------------------------------------------------------------------

TDGridEdit::TDGridEdit(TComponent* owner) : TDGridColumn(owner), textOpts_(std::make_unique<TZnTextContainer>()) {
  textOpts_->SetBorders(TRect{4, 0, 4, 0});
  textOpts_->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  // The flags are cleared after the default borders and style are set, so these do not count as
  // the user's choice. ShowPartText lets the value decide the alignment until the text style is
  // marked as modified.
  textOpts_->SetModifyFlags(0);
  search_ = new TDPAction(this);
  search_->SetName("Search");
  search_->SetCaption("Поиск значения"_cp);
  search_->SetImageName("view");
  search_->SetShortCut(ShortCut('F', kCtrlBit));
  search_->OnExecute = [this](TObject*) { OpenSearch(); };
  clearFilter_ = new TDPAction(this);
  clearFilter_->SetName("ClearFilter");
  clearFilter_->SetCaption("Отменить фильтр"_cp);
  clearFilter_->SetImageName("filter::::res>cancel");
  // Both actions use Ctrl+F. This works because UpdateColumnActions makes at most one of them
  // visible: the search without a filter, this one with a filter.
  clearFilter_->SetShortCut(ShortCut('F', kCtrlBit));
  clearFilter_->OnExecute = [this](TObject*) { ClearFilter(); };
  clearFilter_->SetVisible(false);
  AddOwnAction(search_);
  AddOwnAction(clearFilter_);
}

TDGridEdit::~TDGridEdit() { DropEditors(); }

void TDGridEdit::DropEditors() {
  // The editors close without reaching back into a column that is going.
  for (TZnCaptionEditor** slot : {&editor_, &searchEditor_}) {
    auto* editor = static_cast<TGridCellEditor*>(*slot);
    *slot = nullptr;
    if (editor == nullptr) continue;
    // Without the handler the discard closes the editor silently; with it, EditorClosed would fill
    // a cell and use the grid during teardown.
    editor->OnEnded = nullptr;
    editor->Discard();
  }
}

void TDGridEdit::CreateControl() {
  TDGridColumn::CreateControl();
  if (TDGrid* grid = GetGrid()) grid->BeforeCreateSignal().Connect(SignalMethod<&TDGridEdit::BeforeCreateSignalled>(this));
}

void TDGridEdit::BeforeCreateSignalled(TObject*, intptr_t) {
  if (DataPart() != nullptr && DataPart()->HasFilter()) ClearFilter();
}

void TDGridEdit::DestroyControl() {
  // The editors go first, while the header and the grid hooks they rely on still exist.
  DropEditors();
  if (TDGrid* grid = GetGrid()) grid->BeforeCreateSignal().DisconnectObject(this);
  TDGridColumn::DestroyControl();
}

bool TDGridEdit::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec& rec) {
  // The class must be exactly one of these five; a class derived from one of them is not accepted.
  const TAtomClass* c = rec.ValueClass;
  return c == &TAtomString::StaticClass() || c == &TAtomFloat::StaticClass() || c == &TAtomDate::StaticClass() ||
         c == &TAtomTime::StaticClass() || c == &TAtomEvent::StaticClass();
}
std::string TDGridEdit::ClassKindCaption(const TClassInfo&) { return "Текстовое поле"_cp; }
std::string TDGridEdit::ClassKindImage(const TClassInfo&) { return "attribute"; }

void TDGridEdit::DataPartAttach() {
  TDGridColumn::DataPartAttach();
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  // Both handlers hold this column, so DataPartDetach must clear them: the part may live on and
  // would call a deleted column.
  part->OnMessage = [this](TDPAction* action) { PartActionStarting(action); };
  part->OnNotify = [this](TDPAction* action, bool success) { PartActionDone(action, success); };
}

void TDGridEdit::DataPartDetach() {
  if (TCustomDataPart* part = DataPart()) {
    part->OnMessage = nullptr;
    part->OnNotify = nullptr;
  }
  TDGridColumn::DataPartDetach();
}

// A blocking action disables the whole directory owner while it runs. PartActionDone enables it
// again whether or not the action succeeded, so a failure does not leave the form locked.
void TDGridEdit::PartActionStarting(TDPAction* action) {
  if (action == nullptr || !action->Blocking) return;
  if (TCustomScenarioEntity* owner = GetDirectoryOwner())
    if (TControlInterface* control = owner->ControlInterface()) control->SetEnabled(false);
}

void TDGridEdit::PartActionDone(TDPAction* action, bool success) {
  if (action == nullptr) return;
  TDGrid* grid = GetGrid();
  if (action->Blocking) {
    if (TCustomScenarioEntity* owner = GetDirectoryOwner())
      if (TControlInterface* control = owner->ControlInterface()) control->SetEnabled(true);
    // The focus goes back to the grid only after the control is enabled again, because a disabled
    // window cannot take it.
    if (grid != nullptr && grid->Grid() != nullptr && grid->Grid()->CanFocus()) grid->Grid()->SetFocus();
  }
  // Only success of the part's default action moves the edit on; another action of the part leaves
  // the user in the cell.
  if (success && grid != nullptr && DataPart() != nullptr && action == DataPart()->DefaultAction()) grid->AdvanceEdit();
}

void TDGridEdit::FillCell(TGridCell& cell) {
  TCustomDataPart* part = DataPart();
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (part == nullptr || source == nullptr) return;
  const int32_t row = cell.Coord.Y;
  const bool current = row == source->Selection().CurrentIndex;
  // The current row is bound as current, the others just by their index. This leaves the part on
  // the row filled last, so code that writes binds the row again first.
  BindPartToRow(row, current);
  const bool failed = !ShowPartText(*part, cell.GetText(), TGridTextLook{HideZeroValue, EffectiveTemplate(), textOpts_.get()});
  if (failed) {
    TDGrid* grid = GetGrid();
    const TColor base = grid != nullptr && grid->Grid() != nullptr ? grid->Grid()->Color() : clWhite;
    cell.SetColor(BlendColors(base, clRed, kGridErrorTint));
  }
  // Only the current row sets this flag. StartEdit reads it to edit a value that could not be
  // shown with the plain "*" format instead of the template.
  if (current) displayError_ = failed;
}

// Puts the part's value into the text container and returns false if it could not be read or
// formatted. Exceptions derived from std::exception end here, so one bad value does not stop the
// painting of the other cells.
bool ShowPartText(TCustomDataPart& part, TZnTextContainer& text, const TGridTextLook& look) {
  bool failed = false;
  std::string shown;
  bool isFloat = false;
  try {
    // GetValue is called before GetAtomValue here and in the other columns; keep that order, as
    // the atom is read for the row the part was just bound to.
    TCustomVal* value = part.GetValue();
    TAtomValue* atom = part.GetAtomValue();
    isFloat = dynamic_cast<TAtomFloat*>(atom) != nullptr;
    bool empty = value == nullptr || atom == nullptr || atom->GetIsNull() || atom->GetIsEmpty();
    if (!empty && isFloat && look.HideZeroValue) empty = atom->GetAsFloat() == 0;
    // Null, empty and zero values are hidden only with HideZeroValue: a float 0 then shows
    // nothing, and without it the part's own text for 0. An empty text takes the "*" format, so
    // the template leaves no bare separators in a blank cell.
    if (!(look.HideZeroValue && empty)) shown = part.GetText();
    const std::string_view tmpl = shown.empty() ? std::string_view() : std::string_view(look.Template);
    text.DisplayFormat.assign(tmpl.empty() ? std::string_view("*") : tmpl);
    text.SetValueText(shown);
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) {
    text.DisplayFormat.assign(1, '*');
    text.SetText(kCellErrorText);
  }
  TTextStyle style = tsVertAlignCenter | tsEllipsis;
  const uint8_t flags = look.Options != nullptr ? look.Options->ModifyFlags() : 0;
  // A style set by the user is taken whole. Otherwise numbers go to the right and the rest to the
  // left; when the read fails before the atom is known, isFloat is still false and "###" stands on
  // the left.
  if ((flags & kTextStyleModified) != 0) {
    style = look.Options->TextStyle();
  } else {
    style |= isFloat ? tsHorizAlignRight : tsHorizAlignLeft;
  }
  text.SetTextStyle(style);
  if (look.Options != nullptr) text.SetBorders(look.Options->Borders());
  return !failed;
}

void TDGridEdit::RefreshCell(TGridCell& cell) {
  TDGrid* grid = GetGrid();
  TCustomDataPart* part = DataPart();
  const bool focusedCell = grid != nullptr && grid->Grid() != nullptr && cell.Coord == grid->Grid()->FocusedCell();
  // Setting the count to 0 removes the buttons a cell kept from the time it had the focus.
  if (!focusedCell || part == nullptr || !EditsInGrid()) {
    cell.SetButtonCount(0);
    return;
  }
  std::vector<TZnCustomAction*> shown;
  for (int32_t i = 0; i < part->Actions().Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i));
    if (action != nullptr && action->Selected && action->Enabled() && action->Visible()) shown.push_back(action);
  }
  cell.SetButtonCount(static_cast<int32_t>(shown.size()));
  for (size_t i = 0; i < shown.size(); ++i) cell.GetButton(static_cast<int32_t>(i)).SetAction(shown[i]);
  part->SetAnchor(grid->Grid());
}

void TDGridEdit::StartEdit() {
  TCustomDataPart* part = DataPart();
  TDGrid* grid = GetGrid();
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (part == nullptr || grid == nullptr || grid->Grid() == nullptr || source == nullptr) return;
  // A part that is not edited in place, such as one that opens a choice, runs its default action
  // instead. Without a default action the editor below is used after all.
  if (!part->IsInPlaceEdit() && part->DefaultAction() != nullptr) {
    part->SetAnchor(grid->Grid());
    part->DefaultAction()->Execute();
    return;
  }
  TZnGridCtrl& control = *grid->Grid();
  const int32_t index = ColumnIndex();
  const int32_t row = source->Selection().CurrentIndex;
  // The row comes from the source, not from the grid's focus, and may be -1 or lie past the rows
  // the grid has.
  if (index < 0 || row < 0 || row >= control.RowCount()) return;
  grid->FocusCell(TPoint{index, row});
  TGridCell* cell = control.GetCell(TPoint{index, row});
  if (cell == nullptr) return;
  // An editor still open commits first. That must happen before the part is bound and the start
  // text read, since the commit binds the part and changes its value.
  CloseEditor(true);
  BindPartToRow(row, true);
  const std::string start = part->GetText();
  auto* editor = new TGridCellEditor();
  editor_ = editor;
  TRect r = cell->GetContentRect();
  editor->SetTarget(&control);
  editor->SetTextContainer(&cell->GetText());
  editor->Text().DisplayFormat = displayError_ ? std::string("*") : (Template.empty() ? std::string("*") : Template);
  editor->SetTextNoEvent(start);
  // The editor lies one pixel inside the cell on each side: a content rectangle from 10 to 110
  // gives left 11 and width 98. A cell too narrow for that still gets a width of 1.
  editor->SetBounds(r.Left + 1, r.Top + 1, std::max(1, r.Right - r.Left - 2), std::max(1, r.Bottom - r.Top - 2));
  // The start text is held by value, to be compared at the end. Only a text that differs gets the
  // changed mark, without which EditorClosed writes nothing.
  editor->OnEnded = [this, start](uint8_t marks, const std::string& text) {
    editor_ = nullptr;
    EditorClosed(text == start ? marks : static_cast<uint8_t>(marks | kEndChanged), text);
  };
  editor->ShowOver(control.ClientPanel());
  editor->SetVisible(true);
  if (editor->CanFocus()) editor->SetFocus();
  const std::string tmpl = EffectiveTemplate();
  // With a date template the whole text is not selected, so that typing changes it from the caret
  // on. The test is for "dd" or "yy" in lower case.
  const bool dateTemplate = !tmpl.empty() && (tmpl.find("dd") != std::string::npos || tmpl.find("yy") != std::string::npos);
  if (!DenyAutoSelect && !dateTemplate && editor->Text().IsEditing()) editor->Text().SelectAll();
}

void TDGridEdit::EditorClosed(uint8_t marks, const std::string& text) {
  TDGrid* grid = GetGrid();
  // A text the user left as it was is not written again.
  if ((marks & kEndCommit) != 0 && (marks & kEndChanged) != 0 && DataPart() != nullptr) {
    auto* source = dynamic_cast<TClDataSource*>(DataSource());
    // Painting may have moved the part to another row while the editor was open, so it is bound to
    // the current row again before the write.
    if (source != nullptr) BindPartToRow(source->Selection().CurrentIndex, true);
    // The editor that closes would only log a refusal of the write: the user is told here,
    // and the edit goes no further.
    try {
      DataPart()->SetText(text);
    } catch (const EAbort&) {
      return;
    } catch (const std::exception& e) {
      ShowErrorNotice(e.what());
      return;
    }
  }
  // Reached also when the text was unchanged: Enter then writes nothing but still goes on to the
  // next edit.
  if ((marks & kEndGoOn) != 0 && grid != nullptr) grid->PostAdvanceEdit();
  if ((marks & kEndCommit) == 0 && grid != nullptr) {
    // The cell shows the stored value again.
    if (auto* source = dynamic_cast<TClDataSource*>(DataSource())) {
      const int32_t row = source->Selection().CurrentIndex;
      if (grid->Grid() != nullptr && ColumnIndex() >= 0 && row >= 0 && row < grid->Grid()->RowCount())
        if (TGridCell* cell = grid->Grid()->GetCell(TPoint{ColumnIndex(), row})) {
          FillCell(*cell);
          cell->Invalidate();
        }
    }
  }
}

void TDGridEdit::CloseEditor(bool commit) {
  if (editor_ == nullptr) return;
  // The local copy is needed because the editor's end handler sets editor_ to null in the middle
  // of the commit or discard.
  auto* editor = static_cast<TGridCellEditor*>(editor_);
  if (commit) {
    editor->CommitNow();
  } else {
    editor->Discard();
  }
  editor_ = nullptr;
}

void TDGridEdit::SourceBeforeEndModify(bool apply) { CloseEditor(apply); }
// The text typed belongs to the row being left. It is committed before the move, while
// CurrentIndex still names that row; afterwards it would be written to the new one.
void TDGridEdit::SourceBeforeMove() { CloseEditor(true); }

bool TDGridEdit::StartTyping() {
  search_->SetVisible(true);
  return search_->Execute();
}

void TDGridEdit::OpenSearch() {
  TCustomDataPart* part = DataPart();
  TDGrid* grid = GetGrid();
  if (part == nullptr || grid == nullptr || grid->Grid() == nullptr) return;
  // The column is sorted before the search when its part allows it, so a search can change the
  // order of the list even if nothing is found.
  if (part->CanSort() && !part->IsSorted()) part->ApplySort(true);
  TZnGridCtrl& control = *grid->Grid();
  TRect r;
  if (TGridCell* cell = control.GetFocusedCell(); cell != nullptr && ColumnIndex() == control.FocusedCell().X) {
    r = cell->GetRect();
  } else {
    // If the focus is in another column, the search box lies over this column's first row. The
    // lower bound of 0 replaces an index of -1.
    r = control.GetCellRect(TPoint{std::max(0, ColumnIndex()), 0});
  }
  // The old search ends without the commit mark, so SearchClosed does not run it. Its handler has
  // cleared searchEditor_ by the time the new editor is stored.
  if (searchEditor_ != nullptr) static_cast<TGridCellEditor*>(searchEditor_)->Discard();
  auto* editor = new TGridCellEditor();
  searchEditor_ = editor;
  editor->SetTarget(&control);
  editor->Text().DisplayFormat = part->GetTemplate().empty() ? std::string("*") : part->GetTemplate();
  editor->SetTextNoEvent(lastSearch_);
  editor->Image().SetImageName("view");
  editor->SetBounds(r.Left, r.Top, std::max(1, r.Right - r.Left), std::max(1, r.Bottom - r.Top));
  editor->OnEnded = [this](uint8_t marks, const std::string& text) {
    searchEditor_ = nullptr;
    SearchClosed(marks, text);
  };
  editor->ShowOver(control.ClientPanel());
  editor->SetVisible(true);
  if (editor->CanFocus()) editor->SetFocus();
  if (editor->Text().IsEditing()) editor->Text().SelectAll();
}

void TDGridEdit::SearchClosed(uint8_t marks, const std::string& text) {
  // Losing the focus counts as a commit, so leaving the search box runs the search as Enter does;
  // only Esc or a newer search drops it.
  if ((marks & kEndCommit) == 0) return;
  RunSearch(text);
}

void TDGridEdit::RunSearch(std::string_view text) {
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  // The text is kept even if nothing is found or the search fails, and OpenSearch offers it again,
  // selected.
  lastSearch_ = std::string(text);
  try {
    if (part->Locate(text)) {
      search_->SetVisible(false);
      clearFilter_->SetVisible(true);
    } else {
      ShowInfoNotice("Ничего не найдено"_cp, "Поиск"_cp);
      // A search without a result takes away the filter too, so the user sees the full list and
      // not an empty one.
      part->ClearFilter();
    }
  } catch (const std::exception& e) {
    ShowErrorNotice(e.what(), "Поиск"_cp);
  }
  // Runs after success, no result and failure alike, since the icon depends on what HasFilter says
  // now and not on how the search went.
  UpdateFilterIcon();
}

void TDGridEdit::ClearFilter() {
  if (DataPart() != nullptr) DataPart()->ClearFilter();
  clearFilter_->SetVisible(false);
  search_->SetVisible(true);
  UpdateFilterIcon();
}

void TDGridEdit::UpdateFilterIcon() {
  if (Header() == nullptr) return;
  // Icon 1 is for the filter and icon 0 for the sort mark, so a column that is sorted and filtered
  // shows both.
  TZnImageContainer& icon = Header()->RightIcons().GetIcon(1);
  if (DataPart() != nullptr && DataPart()->HasFilter()) {
    icon.SetImageName("filter");
  } else {
    icon.Clear();
  }
  Header()->Invalidate();
}

void TDGridEdit::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  TCustomDataPart* part = DataPart();
  const bool focused = IsFocusedColumn();
  const bool can = part != nullptr && part->CanBeginEdit();
  const bool filter = part != nullptr && part->HasFilter();
  search_->SetVisible(focused && can && !filter);
  clearFilter_->SetVisible(focused && can && filter);
  // Columns connected to the grid's signal each get this call. Only the focused one may set the
  // default action, or the last one called would win.
  if (focused) {
    if (TDGrid* grid = GetGrid()) grid->SetDefaultAction(&grid->Action(gaEdit));
  }
}

std::string TDGridEdit::GetCellText() {
  TDGrid* grid = GetGrid();
  TZnGridCtrl* control = grid != nullptr ? grid->Grid() : nullptr;
  const int32_t row = control != nullptr ? control->FocusedCell().Y : -1;
  // Covers a missing grid and an empty one, where the focused row lies outside the rows.
  // RaiseError must not return, as the control is used right after it.
  if (control == nullptr || row < 0 || row >= control->RowCount())
    RaiseError("Нет данных для копирование в буфер обмена"_cp);
  TGridCell* cell = control->GetCell(TPoint{ColumnIndex(), row});
  // The text is taken from the cell and not from the part, so copying does not move the part to
  // another row, and a cell in error gives its "###".
  return cell != nullptr && cell->GetValueCount() > 0 ? cell->GetText().Text() : std::string();
}

void TDGridEdit::PasteText(std::string_view text) {
  BeginEdit(kEditStartRequest);
  // No editor opens if the part is edited through an action or the edit is refused; the paste then
  // ends here.
  if (editor_ == nullptr) return;
  // The edit takes no control characters: a text holding one (a TAB restored from a
  // copied row) would lose it as typed characters, so it goes to the part as it is.
  const bool control = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 32; });
  if (!control) {
    PostTextAsChars(editor_->Handle(), text);
    return;
  }
  // The editor is discarded first, so that its own text is not written over the pasted one. The
  // discard also fills the cell again, and the part is bound afresh before the write.
  CloseEditor(false);
  if (auto* source = dynamic_cast<TClDataSource*>(DataSource())) BindPartToRow(source->Selection().CurrentIndex, true);
  if (DataPart() != nullptr) DataPart()->SetText(text);
}

void TDGridEdit::LoadFromMaker(TObjMaker& tree) {
  TDGridColumn::LoadFromMaker(tree);
  // Without a stored entry the defaults from the constructor stay in force.
  if (PCell stored = TComponentSaver::FindValue(tree, kGridTextOptsEntry)) {
    std::unique_ptr<TObjMaker> sub = TObjMaker::CreateOn<TObjMaker>(stored, false);
    TComponentSaver saver(*sub);
    textOpts_->LoadProps(saver);
  }
}

void TDGridEdit::SaveToMaker(TObjMaker& tree) {
  TDGridColumn::SaveToMaker(tree);
  std::unique_ptr<TObjMaker> sub = TObjMaker::CreateNew<TObjMaker>();
  TComponentSaver subSaver(*sub);
  textOpts_->SaveProps(subSaver);
  TComponentSaver saver(tree);
  saver.WriteValue(kGridTextOptsEntry, sub->ExtractObj(true));
}

void TDGridEdit::GetPropPanelClasses(TPropPanelClasses& list) {
  TDGridColumn::GetPropPanelClasses(list);
  AddDesignerPage(list, "TGridEditTextPropsPanel");
}

// --- TDGridCheck ------------------------------------------------------------------------------

TDGridCheck::TDGridCheck(TComponent* owner) : TDGridColumn(owner) {
  toggle_ = TZnAction::CreateNamedShortCut(this, "Toggle", "Изменить значение"_cp, "checkbox#1", ShortCut(VK_SPACE, 0),
                                           [this](TObject*) { Toggle(); });
  toggle_->SetVisible(false);
  AddOwnAction(toggle_);
}

bool TDGridCheck::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec& rec) {
  return rec.ValueClass == &TAtomLogic::StaticClass();
}
std::string TDGridCheck::ClassKindCaption(const TClassInfo&) { return "Логическое поле"_cp; }
std::string TDGridCheck::ClassKindImage(const TClassInfo&) { return "checkbox#1"; }

void TDGridCheck::FillCell(TGridCell& cell) {
  TCustomDataPart* part = DataPart();
  if (part == nullptr || DataSource() == nullptr) return;
  BindPartToRow(cell.Coord.Y, false);
  bool on = false;
  try {
    // The comma calls GetValue for its effect and then takes the atom. A null value or one that
    // fails to load is shown as an unticked box.
    TAtomValue* atom = (part->GetValue(), part->GetAtomValue());
    on = TAtomLogic::GetValue(dynamic_cast<TAtomLogic*>(atom)) && !atom->GetIsNull();
  } catch (const std::exception&) {
    on = false;
  }
  cell.GetImage().SetImageName(on ? "checkbox#1" : "checkbox#0");
  // Once the focus has left the column, the next fill takes back the arming of StartEdit, so a
  // later visit starts afresh.
  if (!IsFocusedColumn()) armed_ = false;
}

void TDGridCheck::Toggle() {
  TCustomDataPart* part = DataPart();
  TDGrid* grid = GetGrid();
  if (part == nullptr || grid == nullptr || grid->Grid() == nullptr) return;
  BindPartToRow(grid->Grid()->FocusedCell().Y, false);
  // Any text other than "true" becomes "true", an empty one included, so the first toggle of an
  // unset value ticks it.
  part->SetText(part->GetText() != "true" ? "true" : "false");
}

// No editor opens for a check box. Arriving by navigation or by a first request arms the cell, and
// the next request moves on to the next edit. Thus the user stops here once, can press Space to
// toggle, and then goes on.
void TDGridCheck::StartEdit() {
  TDGrid* grid = GetGrid();
  const uint8_t kind = EditStartKind();
  if (armed_ && kind == kEditStartRequest) {
    armed_ = false;
    if (grid != nullptr) grid->AdvanceEdit();
    return;
  }
  if (kind == kEditStartRequest || kind == kEditStartNavigation) armed_ = true;
}

void TDGridCheck::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  TDGrid* grid = GetGrid();
  const bool focused = IsFocusedColumn();
  // Toggling is also offered when only creation is internal, so that a new row can be filled in a
  // grid that does not otherwise modify in place.
  const bool internal = grid != nullptr && (grid->ModifyMode == gmmInternal || grid->CreateMode == gmmInternal);
  toggle_->SetVisible(focused && CanEdit() && internal);
  if (focused && grid != nullptr) grid->SetDefaultAction(toggle_);
}

// --- TDGridImage ------------------------------------------------------------------------------

TDGridImage::TDGridImage(TComponent* owner) : TDGridColumn(owner) {
  // VK_F1 + 2 is the F3 key, as the codes of the function keys follow one another.
  view_ = TZnAction::CreateNamedShortCut(this, "View", "Просмотр"_cp, "view", ShortCut(VK_F1 + 2, 0),
                                         [this](TObject*) { View(); });
  view_->SetVisible(false);
  AddOwnAction(view_);
}

void TDGridImage::SetImageViewer(TImageViewer viewer) { ImageViewer() = std::move(viewer); }

bool TDGridImage::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec& rec) {
  return rec.ValueClass == &TAtomExternal::StaticClass();
}
std::string TDGridImage::ClassKindCaption(const TClassInfo&) { return "Изображение"_cp; }
std::string TDGridImage::ClassKindImage(const TClassInfo&) { return "image"; }

// Builds a cell tree from the bytes of the value. The result is null if there is no part, no
// external value, or a null or zero-length one; damaged data may raise instead, so both callers
// catch it.
TCellPtr TDGridImage::PictureOfValue() {
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return TCellPtr();
  part->GetValue();
  auto* atom = dynamic_cast<TAtomExternal*>(part->GetAtomValue());
  if (atom == nullptr || atom->GetIsNull() || atom->GetSize() == 0) return TCellPtr();
  return TCellPtr(CellObjFromBuffer(atom->GetData(), atom->GetSize()));
}

void TDGridImage::FillCell(TGridCell& cell) {
  if (DataPart() == nullptr || DataSource() == nullptr) return;
  BindPartToRow(cell.Coord.Y, false);
  TZnImageContainer& image = cell.GetImage();
  try {
    TCellPtr picture = PictureOfValue();
    if (picture == nullptr) {
      // The cell's image is cleared and not just left, or a picture from an earlier fill would
      // stay in a row that has none.
      image.Clear();
      return;
    }
    image.LoadImageFromCell(picture.get());
    image.SetBorder(ImageBorder);
  } catch (const std::exception&) {
    // A picture that cannot be loaded is only logged and the cell left blank; a message here could
    // come up for each row painted.
    gImageLog.WriteOrByName("Ошибка при загрузке изображения"_cp);
    image.Clear();
  }
}

void TDGridImage::View() {
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (DataPart() == nullptr || source == nullptr) return;
  BindPartToRow(source->Selection().CurrentIndex, false);
  TCellPtr picture;
  try {
    picture = PictureOfValue();
  } catch (const std::exception&) {
    gImageLog.WriteOrByName("Ошибка при загрузке изображения"_cp);
    return;
  }
  // The viewer gets a bare pointer that is valid only during the call, as the picture is released
  // when this method ends.
  if (picture != nullptr && ImageViewer()) ImageViewer()(*this, picture.get());
}

void TDGridImage::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  const bool focused = IsFocusedColumn();
  view_->SetVisible(focused);
  if (focused)
    if (TDGrid* grid = GetGrid()) grid->SetDefaultAction(view_);
}

// --- Start-up ---------------------------------------------------------------------------------

void RegisterGridColumns() {
  gImageLog.Open();
  using C = TDGridColumn;
  using E = TDGridEdit;
  RegisterPublishedProps(C::StaticClass(),
                         {TextProp<C>(
                             "Template", [](const C& o) { return o.Template; },
                             [](C& o, std::string_view v) { o.Template = std::string(v); })});
  auto boolProp = [](const char* name, bool E::*field) {
    // The lambdas copy the member pointer, so they stay usable after this function returns. The
    // property holds 0 or 1, and any value other than 0 sets the field.
    return OrdinalProp<E>(
        name, TPropKind::Boolean, 0, [field](const E& o) { return o.*field ? 1 : 0; },
        [field](E& o, int32_t v) { o.*field = v != 0; });
  };
  RegisterPublishedProps(E::StaticClass(),
                         {boolProp("HideZeroValue", &E::HideZeroValue), boolProp("DenyAutoSelect", &E::DenyAutoSelect)});
  RegisterPublishedProps(TDGridImage::StaticClass(),
                         {OrdinalProp<TDGridImage>(
                             "ImageBorder", TPropKind::Integer, 2, [](const TDGridImage& o) { return o.ImageBorder; },
                             [](TDGridImage& o, int32_t v) { o.ImageBorder = v; })});
  if (TClassList* fields = DataFieldClassList()) {
    for (const TClassInfo* cls : {&DataFieldClassOf<TDGridEdit>(), &DataFieldClassOf<TDGridCheck>(),
                                  &DataFieldClassOf<TDGridImage>()}) {
      bool known = false;
      // A class already in the list is not added twice. This matters when registering again, since
      // UnregisterGridColumns takes out the properties but leaves the classes in the list.
      for (int32_t i = 0; i < fields->GetCount() && !known; ++i) known = &fields->GetItem(i) == cls;
      if (!known) fields->RegisterClass(*cls);
    }
  }
}

// Takes the properties back in the reverse order, derived classes before TDGridColumn, and closes
// the log that RegisterGridColumns opened.
void UnregisterGridColumns() {
  UnregisterPublishedProps(TDGridImage::StaticClass());
  UnregisterPublishedProps(TDGridEdit::StaticClass());
  UnregisterPublishedProps(TDGridColumn::StaticClass());
  gImageLog.Close();
}

}  // namespace zn
