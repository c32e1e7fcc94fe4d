// Grids on a form of the headless backend over a client source whose server half is a
// stand-in: the test writes the selection the next re-query hands out (window rows,
// current row, list position and length, the estimated-count flag, access and edge
// flags, an optional scroll map), and every command the source sends is recorded with
// the parameters the tests look at ("7 0 1", "8 mode 2", "9 apply", "102", ...).
//
// The columns hold test parts (TGridTestPart) whose value in a row comes from a table of
// the test; a part records what it is asked to write ("4 <name>=<text>") and marks the
// source changed, as a column value command would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnStandartSkin.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/client/DesignContext.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/tests/DataSourceTestSupport.h"
#include "session/transport/AppSignals.h"
#include "session/transport/CoreTransport.h"
#include "shell/DataField.h"
#include "shell/SC_DataPart.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::testing {

// The value of a column in the rows of the window, as the test sets it.
class TGridTestPart : public TDPCustomText {
  ZN_CLASS(TGridTestPart, TDPCustomText)

 public:
  explicit TGridTestPart(TComponent* owner = nullptr) : TDPCustomText(owner) {}

  const TAtomClass* AtomKind = &TAtomString::StaticClass();
  bool CanEdit = true;
  bool Sortable = false;
  bool Sorted = false;
  // Rows whose value cannot be formatted.
  std::set<int32_t> Failing;
  std::map<int32_t, std::string> Values;
  // What Locate answers; a non-empty error is raised instead.
  bool Found = true;
  std::string LocateError;
  bool Filtered = false;
  std::vector<std::string>* Log = nullptr;

  // A new atom kind; the node is made again on its next use.
  void SetKind(const TAtomClass& kind) {
    AtomKind = &kind;
    ReplaceValue(nullptr);
  }
  std::unique_ptr<TCustomVal> CreateValue() override { return TAtomValImpl::Create(AtomKind->Create(), nullptr); }
  int32_t Row() const {
    auto* source = dynamic_cast<TClDataSource*>(DataSource());
    return UseCurrent() && source != nullptr ? source->Selection().CurrentIndex : Element();
  }
  void UpdateValue() override {
    TCustomVal* node = PeekValue();
    if (node == nullptr) return;
    TAtomValue* atom = node->AsAtomNode()->GetAtom();
    const int32_t row = Row();
    if (Failing.count(row) != 0) throw EZnException("no format");
    auto it = Values.find(row);
    if (it == Values.end()) {
      TAtomValue::SetNull(atom);
    } else {
      atom->SetAsString(it->second);
    }
  }
  std::string GetText() override {
    GetValue();
    return TDPCustomText::GetText();
  }
  void SetText(std::string_view text) override {
    if (Log != nullptr) Log->push_back("4 " + Name + "=" + std::string(text));
    Values[Row()] = std::string(text);
    if (auto* source = dynamic_cast<TClDataSource*>(DataSource())) source->Changed = true;
  }
  bool GetCanEdit() override { return CanEdit; }
  std::string GetBindingText() override { return Name; }
  bool IsInPlaceEdit() override { return true; }
  bool CanSort() override { return Sortable; }
  bool IsSorted() override { return Sorted; }
  void ApplySort(bool on) override {
    if (Log != nullptr) Log->push_back("sort " + Name);
    Sorted = on;
    if (auto* source = dynamic_cast<TClDataSource*>(DataSource())) source->Requery(false);
  }
  bool CanBeginEdit() override { return true; }
  // A new selection: the host shows the value again, as the real parts do.
  void DataSourceNotify() override { DoChanged(); }
  bool Locate(std::string_view text) override {
    if (Log != nullptr) Log->push_back("locate " + std::string(text));
    if (!LocateError.empty()) throw EZnException(LocateError);
    Filtered = Found && text.find('*') != std::string_view::npos;
    return Found;
  }
  bool HasFilter() override { return Filtered; }
  void ClearFilter() override {
    if (Log != nullptr) Log->push_back("clear " + Name);
    Filtered = false;
  }
};

// A text column that counts its fills.
class TCountingEdit : public TDGridEdit {
  ZN_CLASS(TCountingEdit, TDGridEdit)

 public:
  explicit TCountingEdit(TComponent* owner = nullptr) : TDGridEdit(owner) {}
  void FillCell(ZnGridCtrl::TGridCell& cell) override {
    ++Fills;
    TDGridEdit::FillCell(cell);
  }
  int32_t Fills = 0;
};

// What the next re-query hands out.
struct TGridWindow {
  int32_t Rows = 5;
  int32_t Current = 0;
  int32_t ListPosition = 0;
  int32_t ListLength = 5;
  bool Filtered = false;
  uint8_t Access = kDSAccessCreate | kDSAccessEdit | kDSAccessDelete;
  uint8_t Edge = 0;
  // The window holds at most the page size of the source, as the server clamps it; off,
  // it holds Rows whatever the page.
  bool ClampToPage = true;
  // With a map: the first moved row and the shift.
  bool Map = false;
  int32_t MapStart = 0;
  int32_t MapShift = 0;
};

class GridTest : public DialogTestOn<ClientSessionTest> {
 protected:
  void SetUp() override {
    DialogTestOn<ClientSessionTest>::SetUp();
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    RegisterDataParts();
    RegisterDataFields();
    RegisterGrid();
    prompts_ = std::make_unique<TRecordedPrompts>();
    TDGrid::SetDataExchangeRunner(nullptr);
    // The desktop is the active form, so that its panels take the focus.
    Desktop().SetActive(true);
    // The loop-back frames of the test application, as the client application takes them.
    MainLoop().SetWindowProc([this](TLoopMessage& message) {
      bool handled = false;
      static_cast<TLoobBackTransport*>(app_->GetLoopBackTransport())->HandleWindowMessage(message, handled);
    });
  }

  void TearDown() override {
    ClearPages();
    MainLoop().SetWindowProc(nullptr);
    TDGrid::SetDataExchangeRunner(nullptr);
    form_.reset();
    slaves_.clear();
    if (source_ != nullptr) {
      delete source_;
      source_ = nullptr;
      for (const std::string& channel : channels_) transport_.UnregisterHandler(channel);
      transport_.UnregisterHandler(kServerGroupChannel);
    }
    prompts_.reset();
    UnregisterGrid();
    UnregisterDataFields();
    UnregisterDataParts();
    DialogTestOn<ClientSessionTest>::TearDown();
  }

  // --- The source -------------------------------------------------------------------

  TClDataSource& Source() {
    if (source_ != nullptr) return *source_;
    transport_.LocalMode = true;
    transport_.RegisterHandler(
        kServerGroupChannel, [this](int32_t c, TObjMaker& p, TObjMaker* r) { GroupCommand(c, p, r); }, nullptr);
    group_.SetTransport(&transport_);
    source_ = group_.AddSource();
    source_->SetIsList(true);
    // Deferred re-queries travel on the application's loop-back transport.
    source_->SetLoopBack(app_->GetLoopBackTransport());
    return *source_;
  }

  // The source's class in a model of the test's own, made on first use: "Вещь" with the
  // one descendant "Стол" and a list "Части" of objects of "Часть" (the master reference
  // of a slave list), "Мебель" with the descendants "Стул" and "Шкаф". Answers the class.
  TType& GiveSourceAClass(const std::string& name = "Вещь"_cp) {
    if (!model_) {
      model_ = zn::test::MakeValueModel();
      TDeclaration& decl = *model_;
      auto add = [&](const std::string& type, int32_t base) {
        return classes_[type] = zn::test::AddType(decl, type, tkClass, {base});
      };
      TType* thing = add("Вещь"_cp, 31);
      add("Стол"_cp, thing->IDT);
      TType* furniture = add("Мебель"_cp, 31);
      add("Стул"_cp, furniture->IDT);
      add("Шкаф"_cp, furniture->IDT);
      part_ = add("Часть"_cp, 31);
      parts_ = zn::test::AddAttr(*thing, "Части"_cp, part_, PhysExternalListOuter);
      // The list side of a relation, as the constructor marks it.
      parts_->RefDescr.RefRole = rrBase;
      parts_->RefDescr.RefInverse = 1;
      global_ = std::make_unique<zn::test::TModelGlobal>(decl);
      group_.Global = global_.get();
    }
    TType& type = ClassNamed(name);
    Source().SetClassAddr(std::make_unique<TOMTypeAddr>(type.IDT));
    return type;
  }
  TType& ClassNamed(const std::string& name) { return *classes_.at(name); }
  // A second list source of the group, a slave of the grid's source through its list
  // "Части" (GiveSourceAClass first).
  TClDataSource& SlaveList() {
    TClDataSource* slave = group_.AddSource();
    slave->SetIsList(true);
    slave->SetLoopBack(app_->GetLoopBackTransport());
    slave->SetClassAddr(std::make_unique<TOMTypeAddr>(part_->IDT));
    TDSLink* link = slave->CreateLink();
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(ClassNamed("Вещь"_cp).IDT, 0, parts_->IDA));
    link->SetMaster(&Source());
    slaves_.emplace_back(slave);
    return *slave;
  }

  // A page on the desktop over the entity, loaded as the designer's dialog loads it; kept
  // until ClearPages, which a test's tear-down runs before it unregisters the pages.
  template <class T>
  T& Page(TCustomScenarioEntity& entity, int32_t width = 420, int32_t height = 260) {
    auto page = std::make_unique<T>();
    T& result = *page;
    page->SetBounds(0, 0, width, height);
    page->SetParent(&Desktop());
    page->SetVisible(true);
    page->SetEntity(&entity);
    page->LoadControls();
    pages_.push_back(std::move(page));
    Pump();
    return result;
  }
  void ClearPages() { pages_.clear(); }

  std::vector<std::string> TakeCommands() {
    std::vector<std::string> taken;
    taken.swap(Commands);
    return taken;
  }

  // --- The form and the grid --------------------------------------------------------

  // A realised designed data form 600 x 400 with the source in its directory.
  TSessionPanelEntity& Form() {
    if (form_) return *form_;
    form_ = std::make_unique<TSessionPanelEntity>();
    form_->Kind = 2;
    form_->SetState(form_->State() | kEntityFormEntity);
    form_->Realize();
    form_->Panel()->SetBounds(0, 0, 600, 400);
    form_->Panel()->SetVisible(true);
    form_->SetDSDirectory(std::make_unique<TDSDirectory>());
    return *form_;
  }

  // A grid on the form with one text column per name (test parts), in run mode, its
  // client area holding `rows` whole rows below the header.
  TDGrid& MakeGrid(const std::vector<std::string>& columns, int32_t rows = 9, bool withSource = true,
                   int32_t userKind = 0) {
    TRecordingSession& session = NewSession(userKind);
    session_ = &session;
    auto* grid = new TDGrid(&Form());
    grid->SetOwnerEntity(&Form());
    grid->SetSession(&session);
    if (withSource) grid->SetDataSource(&Source());
    grid->Realize();
    grid_ = grid;
    for (const std::string& name : columns) AddColumn<TCountingEdit>(name);
    Resize(rows);
    Pump();
    session.UpdateRunMode();
    // Run mode starts over the whole grid, as after a form's loading.
    grid->UpdateRunState();
    Pump();
    if (withSource) Requery();
    Commands.clear();
    // The form takes the focus of its panels again once they exist.
    Desktop().SetActive(false);
    Desktop().SetActive(true);
    return *grid;
  }

  template <class T>
  T& AddColumn(const std::string& name) {
    auto* column = new T(grid_);
    column->SetOwnerEntity(grid_);
    column->SetSession(session_);
    auto part = std::make_unique<TGridTestPart>();
    part->Name = name;
    part->Log = &Commands;
    column->SetDataPart(std::move(part));
    column->SetDataSource(grid_->DataSource());
    column->Realize();
    column->Header()->SetVisible(true);
    return *column;
  }

  // The grid control sized so that `rows` whole rows (and half of one more) fit.
  void Resize(int32_t rows) {
    TZnGridCtrl& control = *grid_->Grid();
    const TRect inner = control.ClientPanel().GetInnerRect();
    const int32_t chrome = control.Height() - (inner.Bottom - inner.Top);
    control.SetBounds(10, 10, 400, chrome + control.GetHeaderOffset() + rows * control.RowHeight() + control.RowHeight() / 2);
    control.SetVisible(true);
  }

  TDGridColumn& Column(int32_t i) const { return *grid_->GetColumn(i); }
  TGridTestPart& PartOf(int32_t i) const { return *dynamic_cast<TGridTestPart*>(Column(i).DataPart()); }
  // The values of the column's rows, row 0 first.
  void SetValues(int32_t column, const std::vector<std::string>& values) {
    for (size_t r = 0; r < values.size(); ++r) PartOf(column).Values[static_cast<int32_t>(r)] = values[r];
  }
  ZnGridCtrl::TGridCell* Cell(int32_t column, int32_t row) const { return grid_->Grid()->GetCell(TPoint{column, row}); }
  std::string CellText(int32_t column, int32_t row) const {
    ZnGridCtrl::TGridCell* cell = Cell(column, row);
    return cell != nullptr ? cell->GetText().Text() : std::string("<none>");
  }

  // The source re-queries; the stand-in hands out Window.
  void Requery() {
    Source().Requery(false);
    Pump();
  }

  // Keys go to the grid control, which has the focus.
  void GridKey(uint16_t key, uint8_t shift = 0) {
    FocusGrid();
    Key(key, shift);
  }
  // The window layer's focus straight on the control: the desktop of the tests is no
  // active form that would hand it on.
  void FocusGrid() {
    if (!grid_->Grid()->Focused()) ::zn::SetFocus(grid_->Grid()->Handle());
  }
  // The visible actions of the grid, by name, in list order.
  std::vector<std::string> VisibleActions() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < kGridActionCount; ++i) {
      TZnAction& action = grid_->Action(static_cast<TGridActionIndex>(i));
      if (action.Visible()) names.push_back(action.Name());
    }
    return names;
  }
  std::vector<TShownPrompt> Prompts() const { return ShownPrompts(); }

  TGridWindow Window;
  uint8_t ModifyMode = 0;
  // The class address of the last create (8 mode 2) and the sources of each re-query.
  int32_t CreatedClass = 0;
  std::vector<std::vector<int32_t>> Requeried;
  std::vector<std::string> Commands;
  std::vector<std::unique_ptr<TSEPropPanel>> pages_;  // see Page
  TDGrid* grid_ = nullptr;
  TRecordingSession* session_ = nullptr;

 private:
  void GroupCommand(int32_t code, TObjMaker& params, TObjMaker* result) {
    if (code == kDSGroupRequery) {
      Commands.push_back("102");
      std::vector<int32_t>& sources = Requeried.emplace_back();
      params.Enter(TDSGroupRequeryParam::Sources);
      for (int32_t i = 1; i <= params.ChildCount(0); ++i) sources.push_back(params.ReadInt(i));
      params.Leave();
      TDSGroupReplyWriter reply(++stamp_);
      const int32_t page = source_->GetRowCount();
      const int32_t rows = Window.ClampToPage && page > 0 ? std::min(Window.Rows, page) : Window.Rows;
      TDSSelection selection;
      selection.ModifyMode = ModifyMode;
      selection.Access = Window.Access;
      selection.EdgeFlags = Window.Edge;
      selection.BlockRowCount = rows;
      selection.CurrentIndex = Window.Current;
      selection.ListPosition = Window.ListPosition;
      selection.ListLength = Window.ListLength;
      selection.Filtered = Window.Filtered;
      for (int32_t r = 0; r < rows; ++r) selection.GetRow(r).Main().SetObjAddr(TOMDObjAddr::CreateByID(100 + r));
      if (Window.Map) {
        auto map = std::make_unique<TDSScrollMap>();
        map->SetCount(rows);
        map->SetShift(Window.MapStart, Window.MapShift);
        selection.SetScrollMap(std::move(map));
      }
      if (std::find(sources.begin(), sources.end(), source_->Number()) != sources.end() || sources.empty())
        reply.Add(source_->Number(), selection);
      // A slave list gets an empty window.
      for (int32_t number : sources)
        if (number != source_->Number()) {
          TDSSelection empty;
          reply.Add(number, empty);
        }
      result->SetCell(kDSReplyResult, reply.TakeCell().release());
      return;
    }
    if (code != kDSGroupCreateSource) return;
    const int32_t number = params.ReadInt(TDSGroupSourceParam::Number);
    channels_.push_back("TSrvDataSource" + std::to_string(number));
    transport_.RegisterHandler(
        channels_.back(), [this](int32_t c, TObjMaker& p, TObjMaker* r) { SourceCommand(c, p, r); }, nullptr);
  }

  void SourceCommand(int32_t c, TObjMaker& p, TObjMaker*) {
    if (c == kDSCmdSetColumns) return;
    std::string line = std::to_string(c);
    if (c == kDSCmdMove) line += " " + std::to_string(p.ReadInt(1)) + " " + std::to_string(p.ReadInt(2));
    if (c == kDSCmdBeginModify) {
      ModifyMode = static_cast<uint8_t>(p.ReadInt(1));
      line += " mode " + std::to_string(ModifyMode);
      TOMTypeAddr created;
      if (PCell typeAddr = p.GetCell(TDSBeginModifyParam::TypeAddr)) LoadFromCell(created, typeAddr);
      CreatedClass = created.IDT;
    }
    if (c == kDSCmdEndModify) {
      ModifyMode = 0;
      line += p.ReadBool(1) ? " apply" : " cancel";
    }
    Commands.push_back(line);
  }

  TMainLoop loop_;
  TClientCoreTransport transport_{nullptr, &loop_};
  TDSClGroup group_;
  TClDataSource* source_ = nullptr;
  std::vector<std::string> channels_;
  int32_t stamp_ = 0;
  std::unique_ptr<TSessionPanelEntity> form_;
  std::unique_ptr<TRecordedPrompts> prompts_;
  std::unique_ptr<TDeclaration> model_;
  std::unique_ptr<TOMGlobal> global_;
  std::map<std::string, TType*> classes_;
  TType* part_ = nullptr;
  TAttr* parts_ = nullptr;
  std::vector<std::unique_ptr<TClDataSource>> slaves_;
};

}  // namespace zn::testing
