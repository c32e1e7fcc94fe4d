// The recalculation button over the fields' fixture: the stored list and the option
// blocks, the run against the real server half (commands in order, a missing source
// skipped, an invalid attribute ending the run before the refresh), and the settings page
// working on a copy of the options.
#include "dataparts/tests/DataFieldsFixture.h"

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnForms.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/lists/ZnTree.h"
#include "dataparts/fields/DP_Buttons.h"
#include "dataparts/fields/DP_Recalc.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/Values.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

class RecalcTest : public DataFieldsTest {
 protected:
  void SetUp() override {
    DataFieldsTest::SetUp();
    RegisterActionButtons();
    RegisterRecalc();
  }
  void TearDown() override {
    UnregisterRecalc();
    UnregisterActionButtons();
    DataFieldsTest::TearDown();
  }

  TRecalcButton& Button() {
    auto* button = new TRecalcButton(&Form());
    button->SetOwnerEntity(&Form());
    button->SetSession(session_);
    button->SetDataSource(source_);
    button->Realize();
    button->ShowControl();
    Pump();
    return *button;
  }
  // An option on the directory index and the attribute (nil: none).
  static std::unique_ptr<TRecalcOption> Option(int32_t index, uint8_t kind, std::unique_ptr<TOMAttrAddr> attr) {
    auto option = std::make_unique<TRecalcOption>();
    option->DSIndex = index;
    option->Kind = kind;
    option->SetAttr(std::move(attr));
    return option;
  }
  static std::unique_ptr<TRecalcOptions> Options(std::vector<std::unique_ptr<TRecalcOption>> list) {
    auto options = std::make_unique<TRecalcOptions>();
    for (auto& option : list) options->Add(std::move(option));
    return options;
  }
  // "<kind>/<index>/<attribute text or ->" per option.
  static Strings Describe(const TRecalcOptions* options) {
    Strings lines;
    for (int32_t i = 0; options != nullptr && i < options->Count(); ++i) {
      const TRecalcOption& o = *options->Option(i);
      lines.push_back(std::to_string(o.Kind) + "/" + std::to_string(o.DSIndex) + "/" +
                      (o.Attr() != nullptr ? o.Attr()->GetText() : "-"));
    }
    return lines;
  }
};

TEST_F(RecalcTest, AnOptionBlockHoldsKindIndexAndTheAddressOnlyWhenSet) {
  struct TCase {
    bool attr;
    int32_t children;
  } const cases[] = {{true, 3}, {false, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.attr);
    std::vector<std::unique_ptr<TRecalcOption>> list;
    list.push_back(Option(3, 2, c.attr ? Addr(*name_) : nullptr));
    list.push_back(Option(1, 0, Addr(*numberAttr_)));
    auto options = Options(std::move(list));
    auto tree = TObjMaker::CreateOn(options->SaveToCell(), true);
    ASSERT_EQ(tree->ChildCount(0), 2);
    tree->Enter(1);
    EXPECT_EQ(tree->ChildCount(0), c.children);
    EXPECT_EQ(tree->ReadInt(1), 2);
    EXPECT_EQ(tree->ReadInt(2), 3);
    tree->Leave();
    TRecalcOptions read;
    read.LoadFromCell(tree->Obj());
    EXPECT_EQ(Describe(&read), Describe(options.get()));
    // A clone is a list of the same class with copies of the items.
    std::unique_ptr<TStoredList> clone = TStoredList::Clone(options.get());
    ASSERT_NE(dynamic_cast<TRecalcOptions*>(clone.get()), nullptr);
    EXPECT_NE(clone->GetItem(1), options->GetItem(1));
    EXPECT_EQ(Describe(static_cast<TRecalcOptions*>(clone.get())), Describe(options.get()));
  }
  EXPECT_EQ(TStoredList::Clone(nullptr), nullptr);
  EXPECT_EQ(RecalcKindCaption(0), "Реинициализация"_cp);
  EXPECT_EQ(RecalcKindCaption(1), "Пересчет одиночного значния"_cp);
  EXPECT_EQ(RecalcKindCaption(2), "Пересчет списка значений"_cp);
  EXPECT_EQ(RecalcKindCaption(7), "");
}

TEST_F(RecalcTest, TheButtonStoresItsOptionsOnlyWhenItHasSome) {
  auto& button = Button();
  EXPECT_EQ(button.Button()->Image().ImageName(), "calc::::apply");
  EXPECT_EQ(button.Button()->Text().Text(), "Пересчет"_cp);
  auto empty = TObjMaker::CreateNew();
  button.SaveToMaker(*empty);
  EXPECT_EQ(TComponentSaver::FindValue(*empty, kRecalcOptionsKey), nullptr);
  std::vector<std::unique_ptr<TRecalcOption>> list;
  list.push_back(Option(1, 1, Addr(*name_)));
  button.SetRecalcOptions(Options(std::move(list)));
  auto tree = TObjMaker::CreateNew();
  button.SaveToMaker(*tree);
  ASSERT_NE(TComponentSaver::FindValue(*tree, kRecalcOptionsKey), nullptr);
  TRecalcButton loaded;
  loaded.LoadFromMaker(*tree);
  EXPECT_EQ(Describe(loaded.RecalcOptions()), Describe(button.RecalcOptions()));
}

TEST_F(RecalcTest, ARunAppliesOpenModificationsSkipsMissingSourcesAndRefreshesOnceAtTheEnd) {
  // The unit's log channel is made again on the recording log.
  LogRecorder log;
  log.Start();
  InitSysLog(0, "client.log", "");
  UnregisterRecalc();
  RegisterRecalc();
  auto& button = Button();
  std::vector<std::unique_ptr<TRecalcOption>> list;
  list.push_back(Option(1, 1, Addr(*name_)));
  list.push_back(Option(7, 0, Addr(*name_)));  // no such source in the directory
  list.push_back(Option(1, 2, Addr(*numberAttr_)));
  button.SetRecalcOptions(Options(std::move(list)));
  source_->BeginModify(1, nullptr, false);
  Sync();
  TakeCommands();
  button.Press(mbLeft);
  Strings commands = TakeCommands();
  // The required-field check goes before the applying end, and the source re-queries
  // itself after it.
  EXPECT_EQ(commands, (Strings{"17", "9 apply", "102", "19 kind 1", "19 kind 2", "104", "102"}));
  EXPECT_FALSE(source_->IsModifying());
  UnregisterRecalc();
  EXPECT_EQ(log.Lines(kRecalcLogChannel), Strings{"В настройках назначен отсутствующий источник данных"_cp});
  RegisterRecalc();
  log.Stop();
}

TEST_F(RecalcTest, AnInvalidAttributeEndsTheRunAfterTheOptionsBeforeItWithoutARefresh) {
  auto& button = Button();
  std::vector<std::unique_ptr<TRecalcOption>> list;
  list.push_back(Option(1, 1, Addr(*name_)));
  list.push_back(Option(1, 1, nullptr));
  list.push_back(Option(1, 2, Addr(*numberAttr_)));
  button.SetRecalcOptions(Options(std::move(list)));
  TakeCommands();
  std::string error;
  try {
    button.Press(mbLeft);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Адрес атрибута некорректный"_cp);
  EXPECT_EQ(TakeCommands(), Strings{"19 kind 1"});
  // Without options a run does nothing.
  button.SetRecalcOptions(nullptr);
  button.Press(mbLeft);
  EXPECT_EQ(TakeCommands(), Strings{});
}

TEST_F(RecalcTest, TheSettingsPageWorksOnACopyThatTheButtonGetsOnApply) {
  auto& button = Button();
  std::vector<std::unique_ptr<TRecalcOption>> list;
  list.push_back(Option(1, 1, Addr(*name_)));
  list.push_back(Option(1, 2, Addr(*numberAttr_)));
  button.SetRecalcOptions(Options(std::move(list)));
  TRecalcPropPanel page;
  page.SetEntity(&button);
  ASSERT_EQ(page.List().Items().Count(), 2);
  EXPECT_EQ(static_cast<TZnTreeItem*>(page.List().Items().GetItem(0))->GetValue(0).GetText().Text(), "Пересчет одиночного значния"_cp);
  EXPECT_EQ(static_cast<TZnTreeItem*>(page.List().Items().GetItem(0))->GetValue(2).GetText().Text(), "Имя"_cp);
  // Without the designer's option dialog nothing can be added or edited.
  EXPECT_FALSE(page.AddAction().Enabled());
  page.List().SetSelected(page.List().Items().GetItem(0));
  EXPECT_FALSE(page.EditAction().Enabled());
  EXPECT_TRUE(page.DeleteAction().Enabled());
  page.DeleteOption();
  EXPECT_EQ(page.List().Items().Count(), 1);
  EXPECT_EQ(button.RecalcOptions()->Count(), 2);
  // The dialog's answer: the number attribute as a list recalculation.
  TRecalcPropPanel::SetOptionEditor([&](TRecalcButton& owner, TRecalcOption& option) {
    EXPECT_EQ(&owner, &button);
    EXPECT_EQ(option.DSIndex, 1);  // the button's own source
    option.Kind = 0;
    option.SetAttr(Addr(*name_));
    return true;
  });
  page.UpdateActions();
  page.AddOption();
  EXPECT_EQ(page.List().Items().Count(), 2);
  EXPECT_EQ(Describe(button.RecalcOptions()).size(), 2u);
  page.ApplyChanges();
  EXPECT_EQ(Describe(button.RecalcOptions()), (Strings{Describe(page.Working())}));
  EXPECT_EQ(Describe(button.RecalcOptions()).front().substr(0, 4), "2/1/");
  EXPECT_EQ(Describe(button.RecalcOptions()).back().substr(0, 4), "0/1/");
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

TEST_F(RecalcTest, InDesignModeAClickOpensTheSettingsDialogWithTheButtonsPage) {
  session_->SetDesignMode(true);
  auto& button = Button();
  std::string name;
  std::string page;
  Backend().AddIdleAction([&] {
    auto* dialog = testing::LivePanel<TZnPropHostDialog>();
    if (dialog == nullptr) return;
    name = dialog->Name();
    auto* panel = dynamic_cast<TRecalcPropPanel*>(dialog->PropPanel());
    page = panel != nullptr && panel->Button() == &button ? "bound" : "other";
    dialog->SetModalResult(mrCancel);
  });
  TakeCommands();
  button.Press(mbLeft);
  Pump();
  EXPECT_EQ(name, "RecalcPropDialog");
  EXPECT_EQ(page, "bound");
  EXPECT_EQ(TakeCommands(), Strings{});
}

}  // namespace
}  // namespace zn::test
