// Levels of a data tree fetched on demand, the look passed to the control, design mode,
// and the template sources following the selection.
#include <climits>

#include "dataparts/tests/TreeFixture.h"

namespace zn::test {
namespace {

// Null when the level has no TDSListGroups or holds no group for the kind: dynamic_cast passes a
// null Groups() through, so a level not filled yet can be asked too.
TDSListGroup* GroupOf(TZnTreeItemList& list, TDPTreeItemDSListCustom* kind) {
  auto* groups = dynamic_cast<TDSListGroups*>(list.Groups());
  return groups != nullptr ? groups->FindByKind(kind) : nullptr;
}

// SetUp empties the log after BuildForm, so it holds only what Open causes: UpdateRunState
// rebuilds the tree, then the re-query of the form's sources brings data.
TEST_F(TreeTest, RunModeAsksOnlyForTheTopLevelAndSelectsTheFirstRowOnce) {
  DeptEmployeeKinds();
  Open();
  std::vector<std::string> log = TakeLog();
  EXPECT_EQ(LinesOf(log, kDSGroupCreateSource).size(), 1u) << "one group: the top level's";
  EXPECT_EQ(Texts(TopRows()), "Отдел А, Отдел Б"_cp);
  ASSERT_NE(control_->GetSelected(), nullptr);
  EXPECT_EQ(TextOf(*control_->GetSelected()), "Отдел А"_cp);
  EXPECT_FALSE(tree_->SelectPending());
  EXPECT_EQ(empKind_->Groups(), nullptr) << "the employees are asked for only when a department expands";
  for (int32_t i = 0; i < TopRows().Count(); ++i) {
    // ChildrenOrNil can tell that no child list exists, while Children() returns a reference. The
    // expand mark therefore has to come from the kind, before any employee is known.
    EXPECT_EQ(TopRows().GetItem(i)->ChildrenOrNil(), nullptr);
    EXPECT_TRUE(TopRows().GetItem(i)->GetHasChildren()) << "the kind has child kinds";
  }
  // A later re-query of the level selects nothing anew.
  control_->ClearSelection();
  // The level's own group source is re-queried, not the form's deptSource_. With the selection
  // cleared just before, a second automatic selection would show up as a selected row.
  GroupOf(TopRows(), deptKind_)->Source()->Requery();
  EXPECT_EQ(control_->GetSelected(), nullptr);
}

// The log is checked whole and in order: the first expansion creates a source, links it and
// queries, and the second only queries.
TEST_F(TreeTest, ExpandingMakesOneGroupLinkedToTheRowsObjectAndReusesIt) {
  DeptEmployeeKinds();
  Open();
  TZnCustomTreeItem* b = RowNamed(TopRows(), "Отдел Б"_cp);
  ASSERT_NE(b, nullptr);
  TakeLog();
  b->SetExpanded(true);
  std::vector<std::string> log = TakeLog();
  TDSListGroup* group = GroupOf(b->Children(), empKind_);
  ASSERT_NE(group, nullptr);
  ASSERT_NE(group->Source(), nullptr);
  const std::string n = Src(group->Source());
  // "100" is logged before the new source's channel is watched, so the source's own lines follow
  // it. The 5 and 24 pair comes once per link of empSource_, in the order BuildForm adds them: the
  // root object first, then the row's department. The query has to come last, once both links have
  // their objects.
  EXPECT_EQ(log, (std::vector<std::string>{"100", "5@" + n, "24@" + n + " root", "5@" + n,
                                           "24@" + n + " Отдел Б"_cp, "102"}))
      << "linked to the row's object, not to the template source's current one (Отдел А)";
  // The row count of a group source stays INT_MAX and is not the number of rows found, which is
  // three here.
  EXPECT_EQ(group->Source()->GetRowCount(), INT_MAX);
  EXPECT_TRUE(group->Source()->GetIsList());
  EXPECT_TRUE(SameAs(group->Source()->GetClassAddr(), empSource_->GetClassAddr()));
  // Only Сидоров was made for Отдел Б, yet all three show, so the row texts cannot prove which
  // department was linked. The 24 line above does that.
  EXPECT_EQ(Texts(b->Children()), "Иванов, Петров, Сидоров"_cp);
  EXPECT_TRUE(RecordOfRow(b)->ChildrenLoaded);
  EXPECT_EQ(RecordOfRow(b->Children().GetItem(0))->Group, group);
  // Expanding again re-queries the same group.
  b->SetExpanded(false);
  b->SetExpanded(true);
  log = TakeLog();
  // The log was last emptied before the collapse, so this also shows that collapsing sends
  // nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"102"}));
  EXPECT_EQ(GroupOf(b->Children(), empKind_), group);
  EXPECT_EQ(b->Children().Count(), 3);
}

TEST_F(TreeTest, HasItemsAsksTheServerAndLeavesTheGroupAttached) {
  DeptEmployeeKinds();
  Open();
  TZnCustomTreeItem* a = RowNamed(TopRows(), "Отдел А"_cp);
  TakeLog();
  // The question is put to a list that has no group yet, so HasItems has to make and link one
  // itself, without the re-query that would bring rows.
  EXPECT_TRUE(empKind_->HasItems(a->Children()));
  std::vector<std::string> log = TakeLog();
  TDSListGroup* group = GroupOf(a->Children(), empKind_);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(LinesOf(log, kDSCmdHasObjects), (std::vector<std::string>{"29@" + Src(group->Source())}));
  EXPECT_TRUE(LinesOf(log, kDSGroupRequery).empty());
  EXPECT_EQ(a->Children().Count(), 0) << "no rows until the level is filled";
  a->SetExpanded(true);
  EXPECT_EQ(GroupOf(a->Children(), empKind_), group);
  EXPECT_EQ(a->Children().Count(), 3);
}

TEST_F(TreeTest, SelectionMakesThePathCurrentTopDownAndDeactivatesBelow) {
  DeptEmployeeKinds();
  Open();
  TZnCustomTreeItem* a = RowNamed(TopRows(), "Отдел А"_cp);
  TZnCustomTreeItem* b = RowNamed(TopRows(), "Отдел Б"_cp);
  b->SetExpanded(true);
  TakeLog();
  // These are the numbers of the form's template sources. The group sources that fill the levels
  // have numbers of their own, so a 27 sent to one of those would fail the comparisons.
  const std::string dept = Src(deptSource_);
  const std::string emp = Src(empSource_);
  // An employee under B: B to the departments, then the employee to the employees.
  control_->SetSelected(RowNamed(b->Children(), "Петров"_cp));
  EXPECT_EQ(LinesOf(TakeLog(), kDSCmdSetShownObject),
            (std::vector<std::string>{"27@" + dept + " Отдел Б"_cp, "27@" + emp + " Петров"_cp}));
  // The same path again sends nothing; another employee only to the employees.
  control_->SetSelected(RowNamed(b->Children(), "Иванов"_cp));
  EXPECT_EQ(LinesOf(TakeLog(), kDSCmdSetShownObject), (std::vector<std::string>{"27@" + emp + " Иванов"_cp}));
  // A department: itself, then the employees have no current object.
  control_->SetSelected(a);
  // "-" is how the recorder writes an empty object. Without that second line the employee source
  // would keep Иванов, chosen under Б, while А is the current department.
  EXPECT_EQ(LinesOf(TakeLog(), kDSCmdSetShownObject),
            (std::vector<std::string>{"27@" + dept + " Отдел А"_cp, "27@" + emp + " -"}));
}

TEST_F(TreeTest, DesignModeShowsOneRowPerKindExpandedWithoutMenuOrData) {
  DeptEmployeeKinds();
  Open();
  TakeLog();
  session_->SetDesignMode(true);
  tree_->UpdateRunState();
  std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(LinesOf(log, kDSGroupCreateSource).empty());
  EXPECT_TRUE(LinesOf(log, kDSGroupRequery).empty());
  ASSERT_EQ(TopRows().Count(), 1);
  TZnCustomTreeItem* row = TopRows().GetItem(0);
  EXPECT_EQ(KindOfRow(row), deptKind_);
  EXPECT_TRUE(row->Expanded());
  ASSERT_EQ(row->Children().Count(), 1);
  EXPECT_EQ(KindOfRow(row->Children().GetItem(0)), empKind_);
  // A design row has a kind but no record, so code that reads a row's object must check
  // RecordOfRow for null first.
  EXPECT_EQ(RecordOfRow(row), nullptr);
  EXPECT_EQ(control_->PopupMenu(), nullptr);
  EXPECT_FALSE(deptKind_->Ready());
  EXPECT_EQ(deptKind_->Groups(), nullptr);
  // Back in run mode the data come again, with the popup menu.
  session_->SetDesignMode(false);
  // The same two calls as in Open, in the same order: the mode change takes effect on the rows
  // through UpdateRunState, and the sources bring the data after it.
  tree_->UpdateRunState();
  group().RequeryList({deptSource_, empSource_}, false, true, false);
  EXPECT_EQ(Texts(TopRows()), "Отдел А, Отдел Б"_cp);
  EXPECT_EQ(control_->PopupMenu(), &tree_->PopupMenu());
}

TEST_F(TreeTest, LookPropertiesReachTheControlOnlyWhenTheyChange) {
  tree_->SetColumnsVisible(true);
  EXPECT_TRUE(control_->ShowHeader());
  EXPECT_EQ(control_->HeaderHeight(), 20);
  EXPECT_EQ(control_->Indent(), 24);
  EXPECT_EQ(control_->ImageSize(), 24);
  EXPECT_TRUE(control_->ShowLines());
  // SetControl puts a value straight on the control, behind the tree's back. SetSame gives the
  // tree the value it already has, and ControlKept tells whether the control's value survived.
  struct TCase {
    const char* Name;
    std::function<void()> SetControl;
    std::function<void()> SetSame;
    std::function<bool()> ControlKept;
  };
  // Each control value must differ from the tree's, or an unwanted call would go unseen. For
  // Indent the tree holds 24 and the control gets 7: a call passed on would turn 7 back into 24.
  const std::vector<TCase> cases = {
      {"Indent", [this] { control_->SetIndent(7); }, [this] { tree_->SetIndent(tree_->Indent()); },
       [this] { return control_->Indent() == 7; }},
      {"ItemHeight", [this] { control_->SetImageSize(9); }, [this] { tree_->SetItemHeight(tree_->ItemHeight()); },
       [this] { return control_->ImageSize() == 9; }},
      {"ShowGrayRows", [this] { control_->SetStripedRows(true); },
       [this] { tree_->SetShowGrayRows(tree_->ShowGrayRows()); }, [this] { return control_->StripedRows(); }},
      {"SelectLine", [this] { control_->SetRowSelect(true); }, [this] { tree_->SetSelectLine(tree_->SelectLine()); },
       [this] { return control_->RowSelect(); }},
  };
  // Nothing is reset between cases, so after the loop the control still holds all four foreign
  // values, which the last checks need.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.SetControl();
    c.SetSame();
    EXPECT_TRUE(c.ControlKept()) << "an unchanged property makes no control call";
  }
  // A change passes every look property on.
  tree_->SetColumnsHeight(31);
  // One changed height overwrites the rest too: indent 7 and image size 9 return to 24, and
  // striped rows and row selection go from true to false.
  EXPECT_EQ(control_->HeaderHeight(), 31);
  EXPECT_EQ(control_->Indent(), 24);
  EXPECT_EQ(control_->ImageSize(), 24);
  EXPECT_FALSE(control_->StripedRows());
  EXPECT_FALSE(control_->RowSelect());
}

}  // namespace
}  // namespace zn::test
