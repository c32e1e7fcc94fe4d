// The data tree on the headless backend: placing one from the designer's action, and the
// background child check driven by the window layer's virtual clock.
#include "dataparts/tests/TreeFixture.h"
// After the session fixture: its names of the test library must not meet the panel
// fixture's namespace.
#include "controls/forms/ZnForms.h"
#include "controls/platform/Timers.h"
#include "dataparts/tests/DataFieldsFixture.h"

namespace zn::test {
namespace {

class TreeOnScreenTest : public testing::PanelTestOn<TreeTest> {
 protected:
  void TearDown() override {
    // The tree's control goes while the window layer is still there.
    FreeForm();
    PanelTestOn::TearDown();
  }
};

TEST_F(TreeOnScreenTest, PlacingATreeMakesA150By100ControlAtTheClickPoint) {
  std::unique_ptr<TCoreCustomPlugin> plugin = TCoreCustomPlugin::CreateForApp(TTreePlugin::StaticClass(), *app_);
  plugin->SessionStarted();
  TZnCustomAction* action = session_->Actions().FindByName("PlaceTreeAction");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action, &dynamic_cast<TTreePlugin&>(*plugin).PlaceTreeAction());
  session_->SetDesignMode(true);
  TTestDataForm owner;
  owner.SetSession(session_);
  owner.Parent = &Root();
  owner.SetDataSource(source_);
  owner.Realize();
  owner.ShowControl();
  session_->Selection().SetPrimary(&owner);
  session_->Selection().ClickPoint = TPoint{37, 52};
  // The mapper allows the action on the designed form; the session's context mapping
  // then shows it.
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateForSession(TActionTreeMapper::StaticClass(), session_);
  mapper->MapActions();
  ASSERT_TRUE(session_->ContextActions().IsAllowed(action));
  action->SetVisible(true);
  EXPECT_TRUE(action->Execute());
  ASSERT_EQ(owner.GetEntityCount(), 1);
  auto* tree = dynamic_cast<TDPTree*>(owner.GetEntity(0));
  ASSERT_NE(tree, nullptr);
  auto* control = dynamic_cast<TZnTree*>(tree->GetControl());
  ASSERT_NE(control, nullptr);
  // The point snaps to the design grid; the size is the new control's.
  EXPECT_EQ(control->BoundsRect(), (TRect{35, 50, 185, 150}));
  EXPECT_EQ(control->Parent(), owner.Panel());
  EXPECT_TRUE(control->Visible());
  EXPECT_EQ(control->Options() & kTreeControlOptions, kTreeControlOptions);
  EXPECT_EQ(tree->DataSource(), source_) << "the selection's source";
  EXPECT_EQ(tree->GetSession(), session_);
  Pump();
  Dump(Root(), "placed_tree");

  // An owner without a control of its own cannot take the tree: nothing is left behind.
  TTestDataForm bare;
  bare.SetSession(session_);
  session_->Selection().SetPrimary(&bare);
  EXPECT_THROW(action->Execute(), EZnException);
  EXPECT_EQ(bare.GetEntityCount(), 0);
  session_->Selection().SetPrimary(nullptr);
}

TEST_F(TreeOnScreenTest, TheChildCheckRunsOnTheClockOneRowPerTickThenStops) {
  DeptEmployeeKinds();
  for (const char* name : {"Отдел В", "Отдел Г", "Отдел Д"}) NewDept(Cp(name));
  TZnForm form(nullptr);
  control_->SetParent(&form);
  // When each 29 comes, on the virtual clock, and whether the form was busy then.
  std::vector<uint64_t> checks;
  std::vector<int32_t> busy;
  OnCommand = [&](int32_t code) {
    if (code != kDSCmdHasObjects) return;
    checks.push_back(Backend().VirtualClock().Now());
    busy.push_back(form.BusyCount());
  };

  // Off by default: the timer never runs.
  Open();
  ASSERT_EQ(TopRows().Count(), 5);
  Backend().Advance(1000);
  EXPECT_TRUE(checks.empty());
  EXPECT_FALSE(tree_->ChildTimer().Enabled());

  // On: one stale row per 50 ms tick, then a tick that finds none stale stops it.
  tree_->CheckChilds = true;
  tree_->UpdateRunState();
  group().RequeryList({deptSource_, empSource_}, false, true, false);
  ASSERT_EQ(TopRows().Count(), 5);
  for (int32_t i = 0; i < TopRows().Count(); ++i) EXPECT_FALSE(TopRows().GetItem(i)->GetHasChildren());
  const uint64_t start = Backend().VirtualClock().Now();
  Backend().Advance(49);
  EXPECT_TRUE(checks.empty()) << "no tick before the interval";
  Backend().Advance(1000);
  EXPECT_EQ(checks, (std::vector<uint64_t>{start + 50, start + 100, start + 150, start + 200, start + 250}));
  EXPECT_EQ(busy, (std::vector<int32_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(form.BusyCount(), 0);
  for (int32_t i = 0; i < TopRows().Count(); ++i) EXPECT_TRUE(TopRows().GetItem(i)->GetHasChildren()) << i;
  EXPECT_FALSE(tree_->ChildTimer().Enabled()) << "the full scan found none stale";
  Backend().Advance(1000);
  EXPECT_EQ(checks.size(), 5u);
  OnCommand = nullptr;
  control_->SetParent(nullptr);
}

}  // namespace
}  // namespace zn::test
