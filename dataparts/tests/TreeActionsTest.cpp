// The list kinds' actions (which are offered where, their captions, create, edit,
// delete, double click), the background child check and the cells of the rows.
#include "controls/forms/ZnForms.h"
#include "controls/platform/Timers.h"
#include "dataparts/tests/TreeFixture.h"
#include "dataparts/tree/TreePages.h"
#include "objectmodel/access/omEntityView.h"
#include "session/client/ClientSetting.h"
#include "session/datasource/SC_SettingStruct.h"
#include "shell/SC_ModalCaller.h"

namespace zn::test {
namespace {

// The flags of one list kind in the order Offered fills them, which is also the order of the
// expected braces in the case table. A new flag has to go into both. The defaulted comparison lets
// one EXPECT_EQ check all five, and the stream operator names them in a failure message.
struct TOffer {
  bool Inside, Here, Edit, Delete, Choose;
  friend bool operator==(const TOffer&, const TOffer&) = default;
  friend std::ostream& operator<<(std::ostream& out, const TOffer& o) {
    return out << "inside " << o.Inside << " here " << o.Here << " edit " << o.Edit << " delete " << o.Delete
               << " choose " << o.Choose;
  }
};

// Reads the visibility as it stands at the call, so the tree must have been told of the selection
// first; flags read earlier belong to the previous row.
TOffer Offered(TDPTreeItemDSListCustom& kind) {
  return {kind.CreateInsideAction().Visible(), kind.CreateHereAction().Visible(), kind.EditAction().Visible(),
          kind.DeleteAction().Visible(), kind.ChooseAction().Visible()};
}

// The same selection is judged from both kinds. With a department selected, the department kind
// offers create here, edit and delete, while the employee kind offers create inside, because
// employees are its children. With nothing selected, the department kind switches to create
// inside, since a new top row goes into the tree itself.
TEST_F(TreeTest, ActionsAreOfferedByTheSelectedRowsPlace) {
  DeptEmployeeKinds();
  deptKind_->DeleteEnabled = true;
  Open();
  TZnCustomTreeItem* b = RowNamed(TopRows(), "Отдел Б"_cp);
  b->SetExpanded(true);
  struct TCase {
    const char* Name;
    // A function rather than a pointer, so the row is looked up when its case runs and not when
    // the table is built.
    std::function<TZnCustomTreeItem*()> Row;
    TOffer Depts, Emps;
  };
  const std::vector<TCase> cases = {
      {"a department", [&] { return b; }, {false, true, true, true, false}, {true, false, false, false, false}},
      {"an employee", [&] { return b->Children().GetItem(0); }, {false, false, false, false, false},
       {false, false, true, false, false}},
      {"nothing", [] { return nullptr; }, {true, false, false, false, false}, {false, false, false, false, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without clearing, the "nothing" case, whose row is null, would keep the employee of the case
    // before it selected.
    control_->ClearSelection();
    if (TZnCustomTreeItem* row = c.Row()) control_->SetSelected(row);
    tree_->NotifySelection();
    EXPECT_EQ(Offered(*deptKind_), c.Depts);
    EXPECT_EQ(Offered(*empKind_), c.Emps);
  }
}

TEST_F(TreeTest, CreateActionsAreCaptionedAfterTheClassOrTheSourcesText) {
  empSource_->ObjCreateString = "Принять на работу"_cp;
  DeptEmployeeKinds();
  Open();
  const std::string caption = GetEntityCaption(global_->GetType(thingT_->IDT).get(), global_.get());
  // An empty class caption would still match on both sides below, so the comparison would prove
  // nothing about the name.
  ASSERT_FALSE(caption.empty());
  EXPECT_EQ(deptKind_->CreateInsideAction().Caption(), "Создать \""_cp + caption + "\"");
  EXPECT_EQ(deptKind_->CreateHereAction().Caption(), "Создать \""_cp + caption + "\" в этом списке"_cp);
  EXPECT_EQ(empKind_->CreateInsideAction().Caption(), "Принять на работу"_cp);
}

// The runner only records the call and returns, so the caller stays with the kind until
// CallerClosed. That is what lets the test try a second create while the first is still open.
TEST_F(TreeTest, CreateOpensOneCallerAndRecursiveListsPassTheParent) {
  DeptEmployeeKinds();
  // Makes the department list recursive over its parent reference. This is why a create inside a
  // selected department carries one initial value, and a create beside a top row carries none.
  deptKind_->SetRecursiveRef(std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, parentRef_->IDA));
  Open();
  std::vector<std::pair<uint8_t, int32_t>> calls;
  std::string initial;
  SetTreeCallerRunner([&](TSCModalFormCaller& caller) {
    calls.emplace_back(caller.Kind, caller.InitialValueCount());
    initial = caller.CreateOption != 0 ? "insert" : "";
  });
  control_->SetSelected(RowNamed(TopRows(), "Отдел А"_cp));
  deptKind_->CreateInsideAction().Execute();
  EXPECT_EQ(calls, (std::vector<std::pair<uint8_t, int32_t>>{{mfcCreate, 1}})) << "Родитель := the selected one";
  EXPECT_EQ(initial, "insert");
  ASSERT_NE(deptKind_->Caller(), nullptr);
  EXPECT_EQ(deptKind_->Caller()->LoadOptions, deptKind_->FormLoadOpts());
  // A second create while the caller is open does nothing.
  deptKind_->CreateHereAction().Execute();
  EXPECT_EQ(calls.size(), 1u);
  deptKind_->CallerClosed();
  EXPECT_EQ(deptKind_->Caller(), nullptr);
  // In this list at the top level: no parent.
  deptKind_->CreateHereAction().Execute();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (std::pair<uint8_t, int32_t>{mfcCreate, 0}));
  deptKind_->CallerClosed();
}

// The same action runs twice, first refused and then confirmed. The refused run must send no
// delete command, and the confirmed one must send exactly one, to the department source.
TEST_F(TreeTest, DeleteAsksFirstAndDeletesOnYes) {
  DeptEmployeeKinds();
  deptKind_->DeleteEnabled = true;
  Open();
  std::vector<std::string> asked;
  // The handler captures this by reference, so changing it later turns the answer from no to yes
  // without installing a second handler.
  bool answer = false;
  SetTreeConfirm([&](std::string_view caption, std::string_view text, TObject*) {
    asked.push_back(std::string(caption) + "|" + std::string(text));
    return answer;
  });
  // Drops the commands that opening the tree has logged, so that the checks below see those of the
  // delete alone.
  TakeLog();
  deptKind_->DeleteAction().Execute();
  EXPECT_EQ(asked, (std::vector<std::string>{"Удаление|Продолжить ?"_cp}));
  EXPECT_TRUE(LinesOf(TakeLog(), kDSCmdDeleteCurrent).empty());
  answer = true;
  deptKind_->DeleteAction().Execute();
  EXPECT_EQ(LinesOf(TakeLog(), kDSCmdDeleteCurrent), (std::vector<std::string>{"11@" + Src(deptSource_)}));
}

TEST_F(TreeTest, DoubleClickRunsTheRowsDefaultAction) {
  DeptEmployeeKinds();
  Open();
  std::vector<uint8_t> callers;
  SetTreeCallerRunner([&](TSCModalFormCaller& caller) { callers.push_back(caller.Kind); });
  int32_t dialogs = 0;
  SetTreeDialogRunner([&](TZnCustomForm&) {
    ++dialogs;
    return false;
  });
  control_->ClearSelection();
  tree_->TreeDblClick();
  EXPECT_TRUE(callers.empty()) << "empty space: nothing";
  control_->SetSelected(RowNamed(TopRows(), "Отдел Б"_cp));
  tree_->TreeDblClick();
  EXPECT_EQ(callers, (std::vector<uint8_t>{mfcModify})) << "run mode: edit";
  // Gives up the edit caller before the mode changes, since a kind keeps its caller until told
  // that it closed.
  deptKind_->CallerClosed();
  session_->SetDesignMode(true);
  // The tree is told to take up the new mode before the next double click, which then opens a
  // dialog instead of a second caller.
  tree_->UpdateRunState();
  control_->SetSelected(TopRows().GetItem(0));
  tree_->TreeDblClick();
  EXPECT_EQ(dialogs, 1) << "design mode: the kind's properties";
  EXPECT_EQ(callers.size(), 1u);
  // The runner refers to the local counter, so it is removed before the counter goes out of scope.
  SetTreeDialogRunner(nullptr);
}

// A reference choice runs over the tree's form: the run opens the form (its sources join
// the run) and the tree's rows then offer Choose, which tells the server half to take
// the current object (navigation code 0). A run that holds none of the tree's sources
// offers no Choose, and a double click there runs nothing.
TEST_F(TreeTest, ChooseServesAReferenceChoiceOverTheTreesSources) {
  StandInForSettings();
  DeptEmployeeKinds();
  Open();
  std::vector<uint8_t> callers;
  SetTreeCallerRunner([&](TSCModalFormCaller& caller) { callers.push_back(caller.Kind); });
  std::unique_ptr<TClientSetting> setting = session_->CreateSetting();
  // The server half's handler is looked up by name just below, so the creation message has to be
  // delivered before that.
  wire_.Deliver();
  const std::string peer = "TServerSetting" + std::to_string(setting->Number());
  THandlerRec* rec = wire_.Transport->FindHandler(peer);
  ASSERT_NE(rec, nullptr);
  std::vector<int32_t> navigations;
  // A copy of the original handler, captured by value in the wrapper. A reference to the record's
  // handler would make the wrapper call itself without end once it is installed. Passing each
  // message on keeps the server half working while navigation codes are noted.
  TTransportHandler recorder = rec->Handler;
  rec->Handler = [&navigations, recorder](int32_t message, TObjMaker& args, TObjMaker* result) {
    if (message == kSettingNavigate) navigations.push_back(args.ReadInt(1));
    recorder(message, args, result);
  };
  setting->MousePos = [] { return TPoint{0, 0}; };
  // Hands the run the form that already holds the tree, so opening a form brings in this tree's
  // sources.
  setting->OnOpenForm = [&](TFormLoadParams& params) { params.FormEntity = form_; };
  TZnCustomTreeItem* b = RowNamed(TopRows(), "Отдел Б"_cp);
  ASSERT_NE(b, nullptr);
  b->SetExpanded(true);
  ASSERT_GT(b->Children().Count(), 0);
  TZnCustomTreeItem* employee = b->Children().GetItem(0);
  // Selects the row, or nothing for null, notifies the tree and returns whether Choose is visible
  // for departments first and employees second.
  auto offered = [&](TZnCustomTreeItem* row) {
    control_->ClearSelection();
    if (row != nullptr) control_->SetSelected(row);
    tree_->NotifySelection();
    return std::pair{deptKind_->ChooseAction().Visible(), empKind_->ChooseAction().Visible()};
  };
  auto doubleClick = [&](TZnCustomTreeItem* row) {
    control_->SetSelected(row);
    tree_->TreeDblClick();
    // Navigation travels as a message, so the recorder sees it only after delivery.
    wire_.Deliver();
  };

  // No run: Choose is nowhere, a double click edits.
  EXPECT_EQ(offered(b), (std::pair{false, false}));
  doubleClick(b);
  EXPECT_EQ(callers, (std::vector<uint8_t>{mfcModify}));
  deptKind_->CallerClosed();
  callers.clear();

  // A run the form serves before it has opened any source: nothing to choose from.
  form_->Setting = setting.get();
  EXPECT_EQ(offered(b), (std::pair{false, false}));
  doubleClick(b);
  EXPECT_TRUE(callers.empty()) << "the default action is Choose, and it is not offered";
  EXPECT_TRUE(navigations.empty());

  // The run opens the form for departments: every source of its directory joins.
  auto options = std::make_unique<TSettingOptions>();
  // One step for the department type with one form entry, which is what OpenSourceForType needs
  // here to come back with the department source.
  auto option = std::make_unique<TSettingOption>();
  option->SetTypeAddr(std::make_unique<TOMTypeAddr>(thingT_->IDT));
  auto form = std::make_unique<TSettingForm>();
  form->SetTypeAddr(std::make_unique<TOMTypeAddr>(thingT_->IDT));
  form->SetFormAddr(std::make_unique<TOMFormAddr>(thingT_->IDT, TGUID{7, 0, 0, {1}}));
  form->DSIndex = 1;
  option->AddForm(std::move(form));
  options->Add(std::move(option));
  setting->SetOptions(std::move(options));
  ASSERT_EQ(setting->OpenSourceForType(TOMTypeAddr(thingT_->IDT), 0), deptSource_);
  EXPECT_EQ(form_->Setting, setting.get());
  struct TCase {
    const char* Name;
    TZnCustomTreeItem* Row;
    std::pair<bool, bool> Choose;
  };
  const TCase cases[] = {
      {"a department", b, {true, false}},
      {"an employee", employee, {false, true}},
      {"nothing", nullptr, {false, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(offered(c.Row), c.Choose);
  }
  // The last case left nothing selected, so the department is selected again before Choose is
  // executed.
  offered(b);
  EXPECT_TRUE(deptKind_->ChooseAction().Execute());
  wire_.Deliver();
  EXPECT_EQ(navigations, (std::vector<int32_t>{0}));
  doubleClick(employee);
  EXPECT_EQ(navigations, (std::vector<int32_t>{0, 0})) << "under a run the default action is Choose";
  EXPECT_TRUE(callers.empty());
  // The form drops its pointer before the run is destroyed, so it never refers to a dead object;
  // the delivery after that handles whatever the destruction has sent.
  form_->Setting = nullptr;
  setting.reset();
  wire_.Deliver();
}

// The memory store keeps no sub-department lists: a row's recursive group stays empty,
// so the row shows the child kinds' lists instead.
TEST_F(TreeTest, ARecursiveListAsksForSubObjectsFirstThenShowsTheChildKinds) {
  DeptEmployeeKinds();
  deptKind_->SetRecursiveRef(std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, parentRef_->IDA));
  Open();
  TZnCustomTreeItem* a = RowNamed(TopRows(), "Отдел А"_cp);
  TakeLog();
  a->SetExpanded(true);
  std::vector<std::string> log = TakeLog();
  auto* groups = dynamic_cast<TDSListGroups*>(a->Children().Groups());
  ASSERT_NE(groups, nullptr);
  TDSListGroup* group = groups->FindByKind(deptKind_);
  ASSERT_NE(group, nullptr) << "the sub-objects are asked for first";
  ASSERT_FALSE(group->Source()->MasterLinks().empty());
  // The link joins the two ends of one relation: the slave side is the parent reference of the
  // sub-departments, the master side the list on the parent that mirrors it.
  TDSLink* link = group->Source()->MasterLinks().front();
  EXPECT_TRUE(SameAs(link->GetSlaveRefAddr(), deptKind_->RecursiveRef()));
  ASSERT_NE(link->GetMasterRefAddr(), nullptr);
  EXPECT_EQ(link->GetMasterRefAddr()->IDA, subDepts_->IDA) << "the reference's reverse list";
  const std::string n = Src(group->Source());
  ASSERT_FALSE(LinesOf(log, kDSCmdSetLinkObject).empty());
  // The first link command names the expanded department, which shows that the sub-object list was
  // bound to that row before the employee list was.
  EXPECT_EQ(LinesOf(log, kDSCmdSetLinkObject).front(), "24@" + n + " Отдел А"_cp);
  ASSERT_NE(groups->FindByKind(empKind_), nullptr) << "no sub-objects: the child kinds' lists";
  EXPECT_EQ(Texts(a->Children()), "Иванов, Петров, Сидоров"_cp);
}

TEST_F(TreeTest, ChildCheckWalksStaleRowsOnePerTickAndStops) {
  DeptEmployeeKinds();
  Open();
  EXPECT_FALSE(tree_->ChildTimer().Enabled()) << "off by default";
  // Three more departments join the two of the model, giving the five rows that the tick loop
  // below counts on.
  for (const char* name : {"Отдел В", "Отдел Г", "Отдел Д"}) NewDept(Cp(name));
  tree_->CheckChilds = true;
  // A form as the tree's parent makes the busy mark observable. The command hook samples the count
  // while a check is running, so 1 there and 0 afterwards shows that the mark is set and released
  // around each check.
  TZnForm form(nullptr);
  control_->SetParent(&form);
  std::vector<int32_t> busy;
  OnCommand = [&](int32_t code) {
    if (code == kDSCmdHasObjects) busy.push_back(form.BusyCount());
  };
  tree_->UpdateRunState();
  // The requery leaves the rows without a child mark, so the scan has work to do and the timer
  // runs.
  group().RequeryList({deptSource_, empSource_}, false, true, false);
  ASSERT_EQ(TopRows().Count(), 5);
  EXPECT_TRUE(tree_->ChildTimer().Enabled());
  EXPECT_EQ(tree_->ChildTimer().Interval(), 50u);
  for (int32_t i = 0; i < TopRows().Count(); ++i) EXPECT_FALSE(TopRows().GetItem(i)->GetHasChildren());
  // Tick 1 settles row 0 and tick 5 settles row 4. The timer stays on even after the fifth,
  // because only a further scan that finds nothing stale can stop it.
  for (int32_t tick = 1; tick <= 5; ++tick) {
    SCOPED_TRACE(tick);
    TakeLog();
    tree_->CheckChildsTick();
    EXPECT_EQ(LinesOf(TakeLog(), kDSCmdHasObjects).size(), 1u) << "one row per row list per tick";
    EXPECT_TRUE(TopRows().GetItem(tick - 1)->GetHasChildren());
    EXPECT_TRUE(tree_->ChildTimer().Enabled());
  }
  tree_->CheckChildsTick();
  EXPECT_TRUE(LinesOf(TakeLog(), kDSCmdHasObjects).empty());
  EXPECT_FALSE(tree_->ChildTimer().Enabled()) << "a full scan found none stale";
  EXPECT_EQ(busy, (std::vector<int32_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(form.BusyCount(), 0);
  // A late tick of a stopped timer does nothing; a failing check still ends the busy mark.
  tree_->CheckChildsTick();
  EXPECT_EQ(form.BusyCount(), 0);
  group().RequeryList({deptSource_}, false, true, false);
  tree_->StartChildCheck();
  OnCommand = [](int32_t code) {
    if (code == kDSCmdHasObjects) throw EZnException("refused");
  };
  // A row is stale when its record's stamp differs from the group's. The refusal can only be
  // provoked when a check is really due, so the throwing part depends on this.
  const bool stale = tree_->GroupStamp() != RecordOfRow(TopRows().GetItem(0))->Stamp;
  if (stale) {
    EXPECT_THROW(tree_->CheckChildsTick(), EZnException);
    EXPECT_EQ(form.BusyCount(), 0);
    EXPECT_FALSE(tree_->ChildTimer().Enabled());
  }
  OnCommand = nullptr;
  // The tree is taken off the local form before that form is destroyed at the end of the test.
  control_->SetParent(nullptr);
}

TEST_F(TreeTest, CellsShowThePartsTextThroughTheTemplateOrNothing) {
  // Only department Б gets a number, so А has a null in the same column and one pair of rows
  // covers both the hidden and the shown value.
  Change([&] { Store(deptB_, *thingT_, *numberAttr_, *TAtomFloat::CreateValue(5)); });
  auto root = std::make_unique<TDPTreeItemRoot>();
  auto depts = ListKind(1, *thingT_, *name_);
  // The fields added to the kind follow the name in cell 0, so the number is cell 1, the templated
  // name cell 2 and the picture cell 3.
  auto number = TextField(*thingT_, *numberAttr_);
  number->HideZeroValue = true;
  depts->AddField(std::move(number));
  auto named = TextField(*thingT_, *name_);
  // A template of just the asterisk gives back the plain text: cell 2 of Б reads exactly as its
  // name.
  named->Template = "*";
  depts->AddField(std::move(named));
  depts->AddField(std::make_unique<TDPImageField>());
  root->AddChild(std::move(depts));
  tree_->SetRootItem(std::move(root));
  Open();
  TZnCustomTreeItem* a = RowNamed(TopRows(), "Отдел А"_cp);
  TZnCustomTreeItem* b = RowNamed(TopRows(), "Отдел Б"_cp);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TextOf(*a, 1), "") << "a null value is hidden";
  EXPECT_FALSE(TextOf(*b, 1).empty());
  EXPECT_EQ(TextOf(*b, 2), "Отдел Б"_cp);
  EXPECT_EQ(dynamic_cast<TZnTreeItem&>(*b).GetValue(2).GetText().Borders(), (TRect{4, 4, 4, 4}));
  EXPECT_EQ(b->FindValue(3), nullptr) << "a picture field draws nothing";
}

}  // namespace
}  // namespace zn::test
