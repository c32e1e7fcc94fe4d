// The data tree's designer pages and dialogs on the headless backend: the look, the
// columns and the fields edit at once, the kind hierarchy and the list settings only on
// apply; the dialogs are answered by scripted steps.
#include <gtest/gtest.h>

#include "dataparts/tests/TreeFixture.h"

#include "controls/core/tests/PanelFixture.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/tree/TreePages.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::test {
namespace {

class TreePagesTest : public testing::PanelTestOn<TreeTest> {
 protected:
  void SetUp() override {
    PanelTestOn::SetUp();
    // Group boxes need the standard skin's tools.
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
  }
  void TearDown() override {
    SetTreeDialogRunner(nullptr);
    PanelTestOn::TearDown();
  }
  // Every dialog runs as Execute would: loaded, the step acts, applied when it says OK.
  void Answer(std::function<bool(TZnCustomForm&)> step) {
    AnswerTreeDialogs(std::move(step), [this](TZnCustomForm&) { ++Dialogs; });
  }
  template <typename T>
  T& Page() {
    auto* page = Make<T>(TRect{0, 0, 300, 200});
    page->SetEntity(tree_);
    page->LoadControls();
    return *page;
  }
  static std::vector<std::string> RowTexts(TZnTree& list) {
    std::vector<std::string> texts;
    for (TZnCustomTreeItem* row : list.GetAllItems()) texts.push_back(TextOf(*row));
    return texts;
  }
  int32_t Dialogs = 0;
};

TEST_F(TreePagesTest, LookPageLoadsAndAppliesTheLook) {
  auto& page = Page<TTreeVisiblePropPanel>();
  EXPECT_EQ(page.HeaderHeightSpin().Value, 20);
  EXPECT_EQ(page.IndentSpin().Value, 24);
  EXPECT_TRUE(page.LinesCheck().IsChecked());
  EXPECT_FALSE(page.CheckChildsCheck().IsChecked());
  page.HeaderCheck().SetChecked(1);
  page.HeaderHeightSpin().SetValue(31.7);
  page.ItemHeightSpin().SetValue(18);
  page.LinesCheck().SetChecked(0);
  page.GrayRowsCheck().SetChecked(1);
  page.SelectLineCheck().SetChecked(1);
  page.IndentSpin().SetValue(12.9);
  page.CheckChildsCheck().SetChecked(1);
  page.ApplyChanges();
  EXPECT_TRUE(tree_->ColumnsVisible());
  EXPECT_EQ(tree_->ColumnsHeight(), 31) << "spin values truncated";
  EXPECT_EQ(tree_->ItemHeight(), 18);
  EXPECT_FALSE(tree_->ShowLines());
  EXPECT_TRUE(tree_->ShowGrayRows());
  EXPECT_TRUE(tree_->SelectLine());
  EXPECT_EQ(tree_->Indent(), 12);
  EXPECT_TRUE(tree_->CheckChilds);
  EXPECT_EQ(control_->HeaderHeight(), 31);
  EXPECT_EQ(control_->Indent(), 12);
}

TEST_F(TreePagesTest, ColumnsPageChangesTheTreeAtOnce) {
  auto named = std::make_unique<TDPTreeColumn>();
  named->Text().SetText("Имя"_cp);
  tree_->Columns().Add(std::move(named));
  tree_->Columns().Add(std::make_unique<TDPTreeColumn>());
  auto& page = Page<TTreeColumnsPropPanel>();
  EXPECT_EQ(RowTexts(page.List()), (std::vector<std::string>{"Имя"_cp, "2"})) << "no caption: the position from 1";
  EXPECT_TRUE(page.AddAction().Enabled());
  EXPECT_FALSE(page.PropertiesAction().Enabled());
  double max = 0, step = 0;
  Answer([&](TZnCustomForm& dialog) {
    auto& columnDialog = dynamic_cast<TDPColumnPropDialog&>(dialog);
    max = columnDialog.WidthSpin().MaxValue;
    step = columnDialog.WidthSpin().Increment;
    EXPECT_EQ(columnDialog.WidthSpin().Value, 100) << "a new column is 100 wide";
    columnDialog.WidthSpin().SetValue(140.5);
    return true;
  });
  page.AddAction().Execute();
  EXPECT_EQ(max, 10000);
  EXPECT_EQ(step, 10);
  ASSERT_EQ(tree_->Columns().Count(), 3) << "changed without any apply";
  EXPECT_EQ(tree_->Columns().Get(2).Width, 140);
  EXPECT_EQ(RowTexts(page.List()).back(), "3");
  // A cancelled dialog adds nothing.
  Answer([](TZnCustomForm&) { return false; });
  page.AddAction().Execute();
  EXPECT_EQ(tree_->Columns().Count(), 3);
  // Delete asks first.
  std::vector<std::string> asked;
  SetTreeConfirm([&](std::string_view caption, std::string_view text, TObject*) {
    asked.push_back(std::string(caption) + "|" + std::string(text));
    return true;
  });
  page.List().SetSelected(page.List().Items().GetItem(0));
  EXPECT_TRUE(page.DeleteAction().Enabled());
  page.DeleteAction().Execute();
  EXPECT_EQ(asked, (std::vector<std::string>{"Удаление|Продолжить ?"_cp}));
  ASSERT_EQ(tree_->Columns().Count(), 2);
  EXPECT_EQ(tree_->Columns().Get(0).Text().Text(), "");
}

TEST_F(TreePagesTest, ItemsPageEditsACopyUntilApply) {
  DeptEmployeeKinds();
  auto& page = Page<TTreePropPanel>();
  ASSERT_EQ(page.CreateActions().size(), 2u);
  EXPECT_EQ(page.CreateActions()[0]->Caption(), "Создать \"Список объектов\""_cp);
  EXPECT_EQ(page.CreateActions()[1]->Caption(), "Создать \"Текстовая метка\""_cp);
  EXPECT_NE(page.WorkingRoot(), tree_->RootItem());
  EXPECT_EQ(page.KindTree().GetAllItems().size(), 2u);
  EXPECT_FALSE(page.PropertiesAction().Enabled());
  // A label at the top: the dialog's text becomes the label's.
  Answer([](TZnCustomForm& dialog) {
    dynamic_cast<TDPLabelPropDialog&>(dialog).Page().TextEdit().SetTextNoEvent("Метка"_cp);
    return true;
  });
  page.KindTree().ClearSelection();
  page.CreateActions()[1]->Execute();
  EXPECT_EQ(page.WorkingRoot()->GetCount(), 2);
  EXPECT_EQ(tree_->RootItem()->GetCount(), 1) << "nothing changes before apply";
  page.ApplyChanges();
  ASSERT_EQ(tree_->RootItem()->GetCount(), 2);
  auto* label = dynamic_cast<TDPTreeItemLabel*>(tree_->RootItem()->GetItem(1));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Text, "Метка"_cp);
  // Deleting every kind and applying leaves no root kind and no "Options".
  std::vector<std::string> asked;
  SetTreeConfirm([&](std::string_view, std::string_view text, TObject*) {
    asked.push_back(std::string(text));
    return true;
  });
  page.LoadControls();
  while (page.KindTree().Items().Count() > 0) {
    page.KindTree().SetSelected(page.KindTree().Items().GetItem(0));
    page.DeleteAction().Execute();
  }
  EXPECT_EQ(asked.front(), "Продолжить?"_cp);
  page.ApplyChanges();
  EXPECT_EQ(tree_->RootItem(), nullptr);
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  tree_->SaveToMaker(*maker);
  EXPECT_EQ(TComponentSaver::FindValue(*maker, "Options"), nullptr);
}

TEST_F(TreePagesTest, ListPageOffersListSourcesAndAppliesOnlyOnApply) {
  rootSource_->SetDirectoryIndex(3);
  rootSource_->SetDirectory(form_->OwnDSDirectory());
  auto root = std::make_unique<TDPTreeItemRoot>();
  auto list = std::make_unique<TDPTreeItemDSList>();
  TDPTreeItemDSList* kind = list.get();
  list->DSIndex = 0;
  root->AddChild(std::move(list));
  tree_->SetRootItem(std::move(root));
  TDPDSListPropPanel* page = Make<TDPDSListPropPanel>(TRect{0, 0, 300, 200});
  page->Kind = kind;
  page->LoadControls();
  EXPECT_EQ(page->OfferedSources(), (std::vector<TCustomDataSource*>{deptSource_, empSource_}))
      << "the root source is no list";
  EXPECT_EQ(kind->Source(), deptSource_) << "a kind without source gets the first offered one";
  EXPECT_EQ(kind->DSIndex, 1);
  EXPECT_TRUE(page->OptionsEnabled());
  // The recursive reference: single references to the class or its ancestors only.
  std::vector<std::unique_ptr<TOMAttrAddr>> candidates = page->RecursiveCandidates();
  auto has = [&](const TAttr& attr) {
    for (const auto& c : candidates)
      if (c->IDA == attr.IDA) return true;
    return false;
  };
  EXPECT_TRUE(has(*parentRef_));
  EXPECT_FALSE(has(*ownerRef_)) << "a reference to another class";
  EXPECT_FALSE(has(*subDepts_)) << "a list";
  std::string caption;
  Answer([&](TZnCustomForm& dialog) {
    caption = dialog.GetCaption()->Text();
    auto& select = dynamic_cast<TOMSelectDialog&>(dialog);
    select.LoadControls();
    for (TZnCustomTreeItem* row : select.List().GetAllItems())
      if (auto* addr = dynamic_cast<TOMAttrAddr*>(GetControlEntityAddr(row)); addr != nullptr && addr->IDA == parentRef_->IDA)
        select.List().SetSelected(row);
    return true;
  });
  page->RecursiveRefButton();
  EXPECT_EQ(caption, "Укажите рекурсивную ссылку"_cp);
  ASSERT_NE(page->ShownRecursiveRef(), nullptr);
  EXPECT_EQ(page->ShownRecursiveRef()->IDA, parentRef_->IDA);
  page->DeleteCheck().SetChecked(1);
  EXPECT_EQ(kind->RecursiveRef(), nullptr) << "nothing before apply";
  EXPECT_FALSE(kind->DeleteEnabled);
  page->ApplyChanges();
  ASSERT_NE(kind->RecursiveRef(), nullptr);
  EXPECT_EQ(kind->RecursiveRef()->IDA, parentRef_->IDA);
  EXPECT_TRUE(kind->DeleteEnabled);
  EXPECT_NE(kind->FormLoadOpts(), nullptr);
  // The button clears a shown reference.
  page->RecursiveRefButton();
  EXPECT_EQ(page->ShownRecursiveRef(), nullptr);
}

TEST_F(TreePagesTest, FieldsPageChangesTheKindAtOnce) {
  DeptEmployeeKinds();
  TDPFieldsPropPanel* page = Make<TDPFieldsPropPanel>(TRect{0, 0, 300, 200});
  page->Kind = deptKind_;
  page->LoadControls();
  ASSERT_EQ(page->List().Items().Count(), 1);
  Answer([](TZnCustomForm& dialog) { return dynamic_cast<TDPTextFieldPropDialog*>(&dialog) != nullptr; });
  page->AddTextAction().Execute();
  EXPECT_EQ(deptKind_->GetFieldCount(), 2) << "added without any apply";
  EXPECT_NE(dynamic_cast<TDPTextField*>(deptKind_->GetField(1)), nullptr);
  Answer([](TZnCustomForm&) { return false; });
  page->AddTextAction().Execute();
  EXPECT_EQ(deptKind_->GetFieldCount(), 2) << "a cancelled field is freed";
  page->AddImageAction().Execute();
  ASSERT_EQ(deptKind_->GetFieldCount(), 3);
  EXPECT_EQ(TextOf(*page->List().Items().GetItem(2)), "Картинка"_cp);
  EXPECT_FALSE(page->PropertiesAction().Enabled()) << "a picture field has no properties";
  std::vector<std::string> asked;
  SetTreeConfirm([&](std::string_view, std::string_view text, TObject*) {
    asked.push_back(std::string(text));
    return true;
  });
  page->DeleteAction().Execute();
  EXPECT_EQ(asked, (std::vector<std::string>{"Продолжить?"_cp}));
  EXPECT_EQ(deptKind_->GetFieldCount(), 2);
}

}  // namespace
}  // namespace zn::test
