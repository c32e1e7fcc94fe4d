// The debug window's tree of synchronisation objects and its side panel.
#include "server/windows/DebugForm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/windows/tests/ServerWindowsFixture.h"
#include "session/transport/ZnSync.h"

namespace zn::testing {
namespace {

class DebugFormTest : public ServerWindowsTest {
 protected:
  void TearDown() override {
    delete form_;
    form_ = nullptr;
    ServerWindowsTest::TearDown();
  }
  TDebugForm& Form() {
    if (form_ == nullptr) form_ = new TDebugForm();
    return *form_;
  }
  static std::unique_ptr<TZnCriticalSection> Section(std::string_view group, std::string_view name,
                                                     std::string_view description = "") {
    auto section = std::make_unique<TZnCriticalSection>();
    section->SetGroupName(group);
    section->SetName(name);
    section->SetDescription(description);
    return section;
  }
  TSyncNode* Root() {
    TZnTreeItemList& roots = Form().Tree().Items();
    return roots.Count() > 0 ? static_cast<TSyncNode*>(roots.GetItem(0)) : nullptr;
  }
  // The group's node, nil when none.
  TSyncNode* GroupNode(std::string_view group) {
    TZnTreeItemList& groups = Root()->Children();
    for (int32_t i = 0; i < groups.Count(); ++i)
      if (static_cast<TSyncNode*>(groups.GetItem(i))->GetText().Text() == "[ " + std::string(group) + " ]")
        return static_cast<TSyncNode*>(groups.GetItem(i));
    return nullptr;
  }
  std::vector<std::string> ObjectNames(std::string_view group) {
    std::vector<std::string> names;
    TZnTreeItemList& objects = GroupNode(group)->Children();
    for (int32_t i = 0; i < objects.Count(); ++i) names.push_back(static_cast<TSyncNode*>(objects.GetItem(i))->GetText().Text());
    return names;
  }
  TSyncNode* ObjectNode(std::string_view group, int32_t index) {
    return static_cast<TSyncNode*>(GroupNode(group)->Children().GetItem(index));
  }
  void Tick() { Backend().Advance(1000); }

  TDebugForm* form_ = nullptr;
};

TEST_F(DebugFormTest, TheTreeFollowsTheTableOnlyWhileTheWindowShows) {
  auto first = Section("DbgTest", "Первая"_cp, "Первый замок"_cp);
  auto second = Section("DbgTest", "Вторая"_cp);
  TDebugForm& form = Form();
  EXPECT_EQ(form.Pages().TabCount(), 1);
  EXPECT_EQ(form.Pages().GetTab(0)->Text().Text(), "Объекты синхронизации"_cp);
  Tick();
  EXPECT_EQ(Root(), nullptr);  // hidden: nothing read
  form.Show();
  Tick();
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(Root()->GetText().Text(), "Объекты синхронизации"_cp);
  ASSERT_NE(GroupNode("DbgTest"), nullptr);
  EXPECT_NE(GroupNode("ZnClientTable"), nullptr);  // the client table's own lock
  EXPECT_EQ(ObjectNames("DbgTest"), (std::vector<std::string>{"Первая"_cp, "Вторая"_cp}));
  EXPECT_EQ(ObjectNode("DbgTest", 0)->StateIndex, 1);

  // A section in use, a new group and object, a freed object: all at the next tick.
  first->Enter();
  auto other = Section("DbgOther", "Третья"_cp);
  second.reset();
  Tick();
  EXPECT_EQ(ObjectNames("DbgTest"), (std::vector<std::string>{"Первая"_cp}));
  EXPECT_EQ(ObjectNode("DbgTest", 0)->StateIndex, 2);
  GroupNode("DbgTest")->SetExpanded(true);
  form.Tree().SetSelected(ObjectNode("DbgTest", 0));
  Pump();
  Dump(form, "server_debug_form");
  ASSERT_NE(GroupNode("DbgOther"), nullptr);
  EXPECT_EQ(ObjectNames("DbgOther"), (std::vector<std::string>{"Третья"_cp}));
  first->Leave();

  // Hidden again: the tree stays as it was.
  form.Hide();
  Tick();
  EXPECT_EQ(ObjectNode("DbgTest", 0)->StateIndex, 2);
}

TEST_F(DebugFormTest, TheSidePanelShowsTheSelectionAndTheBoxSetsTheFlags) {
  auto section = Section("DbgSide", "Секция"_cp, "Описание секции"_cp);
  TDebugForm& form = Form();
  form.Show();
  Tick();
  TZnCheckBox& box = form.LoggingBox();
  EXPECT_FALSE(box.GetEnabled());  // nothing selected
  EXPECT_EQ(box.Checked(), 0);

  // A group: its logging flag, the texts empty.
  SyncTable()->GetGroup(SyncTable()->FindGroup("DbgSide"))->SetTrace(true);
  Tick();
  form.Tree().SetSelected(GroupNode("DbgSide"));
  EXPECT_TRUE(box.GetEnabled());
  EXPECT_EQ(box.Checked(), 1);
  EXPECT_EQ(form.DescriptionBox().Text().Text(), "");
  EXPECT_EQ(form.StateBox().Text().Text(), "");
  // The window's own update of the box changed no flag.
  EXPECT_TRUE(section->Group()->Trace());
  box.SetChecked(0);
  box.OnChange(&box);
  EXPECT_FALSE(section->Group()->Trace());

  // An object: its description, its state, the box the opposite of its quiet flag.
  form.Tree().SetSelected(ObjectNode("DbgSide", 0));
  EXPECT_EQ(form.DescriptionBox().Text().Text(), "Описание секции"_cp);
  EXPECT_EQ(form.StateBox().Text().Text(), "Секция не используется"_cp);
  EXPECT_EQ(box.Checked(), 1);
  EXPECT_FALSE(section->Quiet());
  box.SetChecked(0);
  box.OnChange(&box);
  EXPECT_TRUE(section->Quiet());
  section->Enter();
  Tick();
  EXPECT_EQ(form.StateBox().Text().Text(), "Секция используется"_cp);
  EXPECT_EQ(box.Checked(), 0);
  EXPECT_TRUE(section->Quiet());  // the refresh's update set nothing
  section->Leave();

  // The root: all empty, the box off and disabled.
  form.Tree().SetSelected(Root());
  EXPECT_FALSE(box.GetEnabled());
  EXPECT_EQ(box.Checked(), 0);
  EXPECT_EQ(form.DescriptionBox().Text().Text(), "");
}

}  // namespace
}  // namespace zn::testing
