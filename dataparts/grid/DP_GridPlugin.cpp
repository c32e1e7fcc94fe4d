/*
 * Lets a user of the designer put a grid on a form, shift its columns and edit its settings. The
 * plugin makes the design actions and hands them to the session, where the action mapper finds
 * them by name and allows the ones that suit the selected entity. Placing a grid runs a dialog
 * over the owner's list sources and builds the grid on the chosen one. The two property pages copy
 * the grid's state into controls on load and write it back on apply. The source tree, the options
 * view and the dialog runners come through hooks kept in globals here, so a hook has to be set
 * before the object that uses it is built or run.
 */
#include "dataparts/grid/DP_GridPlugin.h"

#include <algorithm>
#include <utility>

#include "dataparts/DP_Common.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/platform/Control.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/forms/DP_DesignForm.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/ClassList.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntityView.h"
#include "session/client/ClientSession.h"
#include "shell/DP_Decor.h"
#include "shell/DP_ScenarioCommon.h"
#include "shell/FormLoadOptions.h"

namespace zn {

namespace {

// Balance of register and unregister calls: only the first start and the last stop do any work.
int32_t gStarts = 0;
// Empty until set. Without the tree factory no grid can be placed; without a runner the dialog's
// own Execute is used.
TGridSourceTreeFactory gSourceTreeFactory;
TGridLoadOptsFactory gLoadOptsFactory;
TGridEntityDialogRunner gEntityDialogRunner;
TGridWizardRunner gWizardRunner;

// The form position of a dialog placed at a given point.
constexpr uint8_t kPositionAtPoint = 4;

// The items of a mode combo box, their data the mode.
void FillModes(TZnComboBox& combo) {
  // The mode travels as the item's data, so SelectByData and ChosenMode do not depend on the order
  // or wording of the items.
  combo.AddItem("Запрещена"_cp, "cancel", gmmNone);
  combo.AddItem("Внутри сетки"_cp, "grid", gmmInternal);
  combo.AddItem("Через объектную форму"_cp, "form", gmmForm);
}

// The fallback is the grid's present mode, so a combo box with nothing selected, or with data
// outside the modes, changes nothing on apply. The range test relies on gmmNone and gmmForm being
// the lowest and highest mode.
TGridModifyMode ChosenMode(const TZnComboBox& combo, TGridModifyMode fallback) {
  if (combo.Selected() == nullptr) return fallback;
  const intptr_t data = combo.SelectedData();
  return data >= gmmNone && data <= gmmForm ? static_cast<TGridModifyMode>(data) : fallback;
}

}  // namespace

// --- Hooks ---------------------------------------------------------------------------------

void SetGridSourceTreeFactory(TGridSourceTreeFactory factory) { gSourceTreeFactory = std::move(factory); }
bool HasGridSourceTreeFactory() { return static_cast<bool>(gSourceTreeFactory); }
void SetGridLoadOptsFactory(TGridLoadOptsFactory factory) { gLoadOptsFactory = std::move(factory); }
void SetGridEntityDialogRunner(TGridEntityDialogRunner runner) { gEntityDialogRunner = std::move(runner); }
void SetGridWizardRunner(TGridWizardRunner runner) { gWizardRunner = std::move(runner); }

// --- TGridPlugin ---------------------------------------------------------------------------

TGridPlugin::TGridPlugin() {
  place_ = TDesignAction::Create(this, "PlaceGridAction", "Разместить сетку"_cp, "Разместить сетку"_cp, "grid", 0,
                                 [this](TObject*) { PlaceGrid(); }, {4});
  moveLeft_ = TDesignAction::Create(this, "ColumnMoveLeft", "Переместить колонку влево"_cp,
                                    "Переместить колонку влево"_cp, "left", ShortCut(VK_LEFT, kCtrlBit),
                                    [this](TObject*) { MoveColumn(-1); }, {4});
  moveRight_ = TDesignAction::Create(this, "ColumnMoveRight", "Переместить колонку вправо"_cp,
                                     "Переместить колонку вправо"_cp, "right", ShortCut(VK_RIGHT, kCtrlBit),
                                     [this](TObject*) { MoveColumn(1); }, {4});
  // The wizard cannot list the sources without the designer's tree.
  place_->SetEnabled(HasGridSourceTreeFactory());
}

std::string TGridPlugin::Caption() const { return "Сценарная сетка"_cp; }
std::string TGridPlugin::Description() const { return "Сценарная сетка и все что с ней связано"_cp; }
std::string TGridPlugin::Category() const { return "Дизайн"_cp; }

void TGridPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  // Asked again here because the factory may have been set or cleared since the constructor ran.
  place_->SetEnabled(HasGridSourceTreeFactory());
  if (TClientSession* session = SessionOf(*this))
    for (TDesignAction* action : {place_, moveLeft_, moveRight_}) session->RegisterAction(action);
}

// The second request is made only when the first gives no sources at all. If the first gives a
// single source that is not a list, the result is empty and the second is not tried.
std::vector<TCustomDataSource*> GridListSources(TCustomScenarioEntity& entity) {
  std::vector<TCustomDataSource*> all = entity.GetDataSourceList(true);
  if (all.empty()) all = entity.GetDataSourceList(false);
  std::vector<TCustomDataSource*> lists;
  for (TCustomDataSource* source : all)
    if (source != nullptr && source->GetIsList()) lists.push_back(source);
  return lists;
}

// Gives null when there is no session, tree factory or selected owner, and when the dialog is
// cancelled or ends without a source. In all these cases nothing has been created yet.
TDGrid* TGridPlugin::PlaceGrid() {
  TClientSession* session = SessionOf(*this);
  if (session == nullptr || !HasGridSourceTreeFactory()) return nullptr;
  TCustomScenarioEntity* owner = session->Selection().Primary();
  if (owner == nullptr) return nullptr;
  // Copied before the dialog runs, so the grid lands where the user clicked even if the
  // selection's point changes meanwhile.
  const TPoint point = session->Selection().ClickPoint;
  TGridPlaceDialog dialog(nullptr);
  dialog.Sources = GridListSources(*owner);
  TZnCustomPanel* mainPanel = session->Host() != nullptr ? session->Host()->GetMainPanel() : nullptr;
  if (mainPanel != nullptr) {
    dialog.SetParent(mainPanel);
    TPoint at = point;
    // The click is relative to the owner's control, while the dialog is placed in the main panel,
    // so it goes through screen coordinates. With the control at screen (300, 200) and the panel
    // at (100, 50), a click at (10, 10) is (310, 210) on screen and (210, 160) in the panel.
    // Without a control the point is used as it is.
    if (auto* control = dynamic_cast<TControl*>(owner->GetControl())) at = mainPanel->ScreenToClient(control->ClientToScreen(point));
    dialog.SetBounds(at.X, at.Y, dialog.Width(), dialog.Height());
  }
  dialog.SetPosition(kPositionAtPoint);
  const bool confirmed = gWizardRunner ? gWizardRunner(dialog) : dialog.Execute();
  TCustomDataSource* source = dialog.Result();
  if (!confirmed || source == nullptr) return nullptr;
  // Until the block below is through, a failure in any step frees the half-built grid and passes
  // the error on. Focusing comes after it, so an error there leaves the grid in place.
  auto* grid = new TDGrid(owner);
  try {
    grid->SetOwnerEntity(owner);
    grid->SetSession(session);
    grid->Realize();
    grid->SetDataSource(source);
    PlaceEntity(*grid, point);
    grid->ShowControl();
  } catch (...) {
    delete grid;
    throw;
  }
  grid->FocusControl();
  return grid;
}

// Moves the selected column by delta places among its owner's entities, in design mode only. The
// target is clamped to the ends: with three entities, index 0 and delta -1 give 0 again, and the
// method returns without touching anything.
void TGridPlugin::MoveColumn(int32_t delta) {
  TClientSession* session = SessionOf(*this);
  if (session == nullptr || !session->DesignMode() || session->Selection().Count() == 0) return;
  auto* column = dynamic_cast<TDGridColumn*>(session->Selection().Item(0));
  TCustomScenarioEntity* owner = column != nullptr ? column->OwnerEntity() : nullptr;
  if (owner == nullptr) return;
  const int32_t index = column->GetIndex();
  const int32_t target = std::clamp(index + delta, 0, owner->GetEntityCount() - 1);
  if (target == index) return;
  column->SetIndex(target);
  // The header keeps its own index, so it has to follow the column or the titles would stand over
  // the wrong cells.
  if (column->Header() != nullptr) column->Header()->SetIndex(target);
}

// --- TGridPlaceDialog -------------------------------------------------------------------------

TGridPlaceDialog::TGridPlaceDialog(TComponent* owner) : TZnMasterDialog(owner) {
  GetCaption()->SetText("Размещение сетки"_cp);
  GetIcon()->SetImageName("grid");
  page_ = AddPage("Укажите источник данных"_cp, "ds");
  // Without the factory the page stays empty, Result gives null and the dialog cannot be
  // completed.
  if (gSourceTreeFactory) {
    tree_ = gSourceTreeFactory(*page_);
    if (tree_) tree_->OnChange = [this] { UpdateDone(); };
  }
}

TGridPlaceDialog::~TGridPlaceDialog() {
  // The handler captures this dialog, so it is taken off before the dialog's parts are torn down;
  // a late change would otherwise call into a half-destroyed object.
  if (tree_) tree_->OnChange = nullptr;
}

TCustomDataSource* TGridPlaceDialog::Result() const { return tree_ ? tree_->Chosen() : nullptr; }

void TGridPlaceDialog::ChangePage(TZnMasterPage* page) {
  TZnMasterDialog::ChangePage(page);
  // The tree is filled when its page is entered, so Sources must be set between construction and
  // running the dialog, as PlaceGrid does.
  if (page == page_ && tree_) tree_->Show(Sources);
}

void TGridPlaceDialog::PageChanged() {
  TZnMasterDialog::PageChanged();
  // Comes after the base call so that the state of the buttons is decided last by whether a source
  // is chosen.
  UpdateDone();
}

void TGridPlaceDialog::UpdateDone() {
  const bool chosen = Result() != nullptr;
  OkAction().SetEnabled(chosen);
  FurtherAction().SetEnabled(chosen);
}

// --- TGridActionMapper ------------------------------------------------------------------------

void TGridActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TClientSession* session = Session();
  // While the session is locked for editing, nothing is added to what the base has allowed.
  if (session == nullptr || session->EditLock()) return;
  TCustomScenarioEntity* selected = session->Selection().Primary();
  if (selected == nullptr) return;
  // A name the session does not know is passed over silently, so an action registered elsewhere
  // may be absent.
  auto allow = [&](std::string_view name) {
    if (TZnCustomAction* action = session->Actions().FindByName(name)) AllowAction(action);
  };
  if (dynamic_cast<TDesignCustomForm*>(selected) != nullptr || dynamic_cast<TDecorPanel*>(selected) != nullptr) {
    // Offered, but enabled only while the designer's source tree can be made.
    if (TZnCustomAction* place = session->Actions().FindByName("PlaceGridAction"))
      if (auto* action = dynamic_cast<TZnAction*>(place)) action->SetEnabled(HasGridSourceTreeFactory());
    allow("PlaceGridAction");
  } else if (dynamic_cast<TDGridColumn*>(selected) != nullptr) {
    allow("ColumnMoveLeft");
    allow("ColumnMoveRight");
    allow("EditTextAction");
  } else if (dynamic_cast<TDGrid*>(selected) != nullptr) {
    allow("CreateLabelAction");
  }
}

// --- TGridPropsPanel --------------------------------------------------------------------------

TGridPropsPanel::TGridPropsPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Настройка сетки"_cp;
  ImageName = "grid";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  // gbPush makes the group the current layout, so the controls below go into it until the matching
  // PopLayout.
  AddGroupBox("Визуальные характеристики"_cp, gbColumn | gbPush);
  header_ = AddCheckBox("Показывать шапку"_cp, nullptr);
  lines_ = AddCheckBox("Показывать линии сетки"_cp, nullptr);
  rowHeight_ = AddEdit("Высота строки"_cp, ckLeft);
  slaveList_ = AddCheckBox("Задавать список дочернему источнику данных"_cp, nullptr);
  PopLayout();
}

TGridPropsPanel::~TGridPropsPanel() { MarkDestroying(); }

TDGrid* TGridPropsPanel::Grid() const { return dynamic_cast<TDGrid*>(Entity()); }

void TGridPropsPanel::LoadControls() {
  TSEPropPanel::LoadControls();
  TDGrid* grid = Grid();
  if (grid == nullptr) return;
  // The grid's control may not exist yet; then these three fields keep what they show, and
  // ApplyChanges skips them on the same condition.
  if (TZnGridCtrl* control = grid->Grid()) {
    header_->SetChecked(control->HeaderVisible() ? 1 : 0);
    lines_->SetChecked(control->DrawLines() ? 1 : 0);
    rowHeight_->SetTextNoEvent(IntToStr(control->RowHeight()));
  }
  slaveList_->SetChecked(grid->DefineSlaveList ? 1 : 0);
}

void TGridPropsPanel::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  TDGrid* grid = Grid();
  if (grid == nullptr) return;
  if (TZnGridCtrl* control = grid->Grid()) {
    control->SetHeaderVisible(header_->IsChecked());
    control->SetDrawLines(lines_->IsChecked());
    const int32_t height = StrToInt(rowHeight_->Text().Text());
    // The height is also stored as the default for grids on each apply, even when the user has not
    // changed it.
    control->SetRowHeight(height);
    // A program without its registry open (a tool, a test) keeps no defaults, as the
    // grid reads none there.
    if (ZnRegIsOpen()) TConfigStore(kGridConfigStore).WriteCell(kGridRowHeightValue, IntToCell(height));
  }
  grid->DefineSlaveList = slaveList_->IsChecked();
}

// --- TGridFormsPanel --------------------------------------------------------------------------

TGridFormsPanel::TGridFormsPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Создание/Модификация"_cp;
  ImageName = "::new::edit";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  // The pair of push and pop encloses only the two combo boxes, which share a row; the controls
  // after it go back to the column.
  PushLayout();
  NewSubLayout(lkRow, 0, 4);
  create_ = AddComboBox("Создание"_cp, ckTop, nullptr);
  modify_ = AddComboBox("Модификация / Просмотр"_cp, ckTop, nullptr);
  PopLayout();
  FillModes(*create_);
  FillModes(*modify_);
  path_ = AddDataField("view", "Просмотр объекта по пути"_cp, ckLeft, [this](TObject*) { PathButtonClicked(); });
  // The text is only a picture of pathAddr_, so typing is barred; the path changes through the
  // button alone.
  path_->SetOptions(path_->Options() | opReadOnly);
  path_->Image().SetImageName("view");
  delete_ = AddCheckBox("Удаление разрешено"_cp, nullptr);
  updateForm_ = AddCheckBox("Обновить исходную форму после закрытия формы создания/модификации"_cp, nullptr);
  if (gLoadOptsFactory) options_ = gLoadOptsFactory(*this, kGridFormOptionsMode);
}

TGridFormsPanel::~TGridFormsPanel() { MarkDestroying(); }

TDGrid* TGridFormsPanel::Grid() const { return dynamic_cast<TDGrid*>(Entity()); }

void TGridFormsPanel::LoadControls() {
  TSEPropPanel::LoadControls();
  TDGrid* grid = Grid();
  if (grid == nullptr) return;
  create_->SelectByData(grid->CreateMode);
  modify_->SelectByData(grid->ModifyMode);
  // The box says that deletion is allowed while the grid stores that it is disabled, so the value
  // is inverted here and again on apply.
  delete_->SetChecked(grid->DeleteDisabled ? 0 : 1);
  updateForm_->SetChecked(grid->UpdateFormAfterChildClose ? 1 : 0);
  // The page works on its own copy. Choosing or clearing a path does not reach the grid until
  // ApplyChanges.
  pathAddr_ = CopyAttrAddr(grid->ModifyPath());
  ShowPath();
  if (options_) {
    // A grid without options gets a set made for its source's class, placed on the grid at once
    // and not on apply. With no source or no valid class none is made, and the view is shown null.
    if (grid->FormOptions() == nullptr) {
      TCustomDataSource* source = grid->DataSource();
      if (source != nullptr && TOMAddr::IsValid(source->GetClassAddr()))
        grid->SetFormOptions(TFormLoadOptions::CreateForClass(*source->GetClassAddr(), source->AccessObject()));
    }
    options_->Show(grid->FormOptions());
  }
}

void TGridFormsPanel::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  TDGrid* grid = Grid();
  if (grid == nullptr) return;
  grid->CreateMode = ChosenMode(*create_, grid->CreateMode);
  grid->ModifyMode = ChosenMode(*modify_, grid->ModifyMode);
  grid->DeleteDisabled = !delete_->IsChecked();
  grid->UpdateFormAfterChildClose = updateForm_->IsChecked();
  // Hands over a copy, so the page keeps its address and can be applied again.
  grid->SetModifyPath(CopyAttrAddr(pathAddr_.get()));
}

void TGridFormsPanel::ShowPath() {
  TDGrid* grid = Grid();
  // The access object is needed to resolve the address into an icon and a caption; it stays null
  // without a grid or a source.
  TOMGlobal* global = grid != nullptr && grid->DataSource() != nullptr ? grid->DataSource()->AccessObject() : nullptr;
  const bool chosen = TOMAddr::IsValid(pathAddr_.get());
  if (chosen) {
    ShowEntity(*path_, pathAddr_.get(), seIcon | seCaption, global);
  } else {
    path_->SetTextNoEvent("");
    path_->Image().SetImageName("view");
  }
  // The icon tells what the next click does: clear a chosen path, or open the choice when there is
  // none.
  if (TZnButton* button = path_->FirstButton()) button->Image().SetImageName(chosen ? "res>cancel" : "view");
}

// One button with two jobs: a valid path is cleared and the click ends there, so replacing a path
// takes two clicks.
void TGridFormsPanel::PathButtonClicked() {
  if (TOMAddr::IsValid(pathAddr_.get())) {
    pathAddr_.reset();
    ShowPath();
    return;
  }
  ChoosePath();
}

void TGridFormsPanel::ChoosePath() {
  TDGrid* grid = Grid();
  TCustomDataSource* source = grid != nullptr ? grid->DataSource() : nullptr;
  const TOMTypeAddr* type = source != nullptr ? source->GetClassAddr() : nullptr;
  // This also covers a missing grid or source, since type is null then; the code below may
  // therefore use both pointers unchecked.
  if (!TOMAddr::IsValid(type)) RaiseError("В источнике данных не назначен класс"_cp);
  // The dialog takes ownership of its root, so it gets a copy and the source keeps its own
  // address.
  auto root = std::make_unique<TOMTypeAddr>();
  root->Assign(*type);
  TOMSelectEntityDialog dialog(nullptr, source->AccessObject());
  dialog.Manager().Options = kGridModifyPathFilter;
  dialog.Manager().SetRootAddr(std::move(root));
  bool confirmed = false;
  if (gEntityDialogRunner) {
    confirmed = gEntityDialogRunner(dialog);
  } else {
    dialog.SetPlaceAction(path_->FirstButton());
    confirmed = dialog.Execute();
  }
  if (!confirmed) return;
  // The result is copied because the dialog is gone when the method ends. A choice that is not an
  // attribute address fails the cast, and pathAddr_ stays as it was.
  std::unique_ptr<TOMAttrAddr> chosen = CopyAttrAddr(dynamic_cast<const TOMAttrAddr*>(dialog.Result()));
  if (chosen == nullptr) return;
  pathAddr_ = std::move(chosen);
  ShowPath();
}

// --- Start-up ---------------------------------------------------------------------------------

void RegisterGridDesign() {
  // Nested starts count: after two calls the count is 2, the first stop brings it to 1 and changes
  // nothing, and the second brings it to 0 and takes the pages out.
  if (gStarts++ > 0) return;
  RegisterOnce(GetPluginClasses(), TGridPlugin::StaticClass());
  RegisterOnce(GetActionMapperClasses(), TGridActionMapper::StaticClass());
  RegisterDesignerPage("TGridPropsPanel", TGridPropsPanel::StaticClass());
  RegisterDesignerPage("TGridFormsPanel", TGridFormsPanel::StaticClass());
}

void UnregisterGridDesign() {
  // The zero test comes first, so a stop without a start does not push the count below zero and
  // spoil the next start.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterDesignerPage("TGridPropsPanel");
  UnregisterDesignerPage("TGridFormsPanel");
  // The designer that filled the hooks goes with the program.
  gSourceTreeFactory = nullptr;
  gLoadOptsFactory = nullptr;
  gEntityDialogRunner = nullptr;
  gWizardRunner = nullptr;
}

}  // namespace zn
