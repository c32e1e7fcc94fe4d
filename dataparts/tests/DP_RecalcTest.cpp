// The recalculation button over the fields' fixture: the stored list and the option
// blocks, the run against the real server half (commands in order, a missing source
// skipped, an invalid attribute ending the run before the refresh), and the settings page
// working on a copy of the options.
#include "dataparts/tests/DataFieldsFixture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnForms.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/fields/DP_Buttons.h"
#include "dataparts/fields/DP_Recalc.h"
#include "dataparts/fields/RecalcOptionDialog.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/Values.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// Adds the action-button and recalculation registrations to the data-fields fixture, plus helpers
// that build option lists and render them as text. Comparing the rendered text lets two separately
// allocated lists be checked by content instead of by pointer.
class RecalcTest : public DataFieldsTest {
 protected:
  void SetUp() override {
    DataFieldsTest::SetUp();
    RegisterActionButtons();
    RegisterRecalc();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the recalculation first, then the action buttons, and the base
    // fixture last.
    UnregisterRecalc();
    UnregisterActionButtons();
    DataFieldsTest::TearDown();
  }

  TRecalcButton& Button() { return Placed<TRecalcButton>(); }
  // An option on the directory index and the attribute (nil: none).
  static std::unique_ptr<TRecalcOption> Option(int32_t index, uint8_t kind, std::unique_ptr<TOMAttrAddr> attr) {
    // The address moves into the option, so a test that needs it again for a comparison has to
    // build another one. The arguments go index first, then kind, while Describe prints the kind
    // first: Option(1, 2, a) reads back as "2/1/...".
    auto option = std::make_unique<TRecalcOption>();
    option->DSIndex = index;
    option->Kind = kind;
    option->SetAttr(std::move(attr));
    return option;
  }
  static std::unique_ptr<TRecalcOptions> Options(std::vector<std::unique_ptr<TRecalcOption>> list) {
    auto options = std::make_unique<TRecalcOptions>();
    // Moves each option out of the by-value vector, keeping the order. The run and the settings
    // page tests rely on that order.
    for (auto& option : list) options->Add(std::move(option));
    return options;
  }
  // "<kind>/<index>/<attribute text or ->" per option.
  static Strings Describe(const TRecalcOptions* options) {
    Strings lines;
    // A null list gives no lines, the same as a list without options, so tests that care about the
    // difference compare the pointer with nullptr. The null check has to stay ahead of Count() in
    // the condition.
    for (int32_t i = 0; options != nullptr && i < options->Count(); ++i) {
      const TRecalcOption& o = *options->Option(i);
      lines.push_back(std::to_string(o.Kind) + "/" + std::to_string(o.DSIndex) + "/" +
                      (o.Attr() != nullptr ? o.Attr()->GetText() : "-"));
    }
    return lines;
  }
};

// Saves two options to a cell, looks at the raw tree and loads it back, once with an address on
// the first option and once without. The second option has its address in both cases, which shows
// that a shorter block does not disturb the one after it.
TEST_F(RecalcTest, AnOptionBlockHoldsKindIndexAndTheAddressOnlyWhenSet) {
  struct TCase {
    bool attr;
    // Expected child nodes in the first option's block: kind and index make 2, and a set address
    // makes 3.
    int32_t children;
  } const cases[] = {{true, 3}, {false, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.attr);
    std::vector<std::unique_ptr<TRecalcOption>> list;
    // Index 3 and kind 2 differ on purpose. The block stores the kind first, so ReadInt(1) must
    // give 2 and ReadInt(2) must give 3; equal values would hide a swap.
    list.push_back(Option(3, 2, c.attr ? Addr(*name_) : nullptr));
    list.push_back(Option(1, 0, Addr(*numberAttr_)));
    auto options = Options(std::move(list));
    auto tree = TObjMaker::CreateOn(options->SaveToCell(), true);
    ASSERT_EQ(tree->ChildCount(0), 2);
    // Steps into the first option's block, so the child count and the reads below are relative to
    // it. The matching Leave comes before the tree is handed to LoadFromCell.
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
    // Must be an ASSERT: the static_cast two lines down is valid only when this dynamic_cast
    // succeeds.
    ASSERT_NE(dynamic_cast<TRecalcOptions*>(clone.get()), nullptr);
    EXPECT_NE(clone->GetItem(1), options->GetItem(1));
    EXPECT_EQ(Describe(static_cast<TRecalcOptions*>(clone.get())), Describe(options.get()));
  }
  EXPECT_EQ(TStoredList::Clone(nullptr), nullptr);
  EXPECT_EQ(RecalcKindCaption(0), "Реинициализация"_cp);
  EXPECT_EQ(RecalcKindCaption(1), "Пересчет одиночного значния"_cp);
  EXPECT_EQ(RecalcKindCaption(2), "Пересчет списка значений"_cp);
  // Kinds run from 0 to 2; a value outside them gives an empty caption instead of an error.
  EXPECT_EQ(RecalcKindCaption(7), "");
}

TEST_F(RecalcTest, TheButtonStoresItsOptionsOnlyWhenItHasSome) {
  auto& button = Button();
  EXPECT_EQ(button.Button()->Image().ImageName(), "calc::::apply");
  EXPECT_EQ(button.Button()->Text().Text(), "Пересчет"_cp);
  auto empty = TObjMaker::CreateNew();
  button.SaveToMaker(*empty);
  // A button without options writes no key at all, rather than a key with an empty list.
  EXPECT_EQ(TComponentSaver::FindValue(*empty, kRecalcOptionsKey), nullptr);
  std::vector<std::unique_ptr<TRecalcOption>> list;
  list.push_back(Option(1, 1, Addr(*name_)));
  button.SetRecalcOptions(Options(std::move(list)));
  auto tree = TObjMaker::CreateNew();
  button.SaveToMaker(*tree);
  ASSERT_NE(TComponentSaver::FindValue(*tree, kRecalcOptionsKey), nullptr);
  // A fresh button that gets its options only from the tree, so equal descriptions prove the round
  // trip through the maker.
  TRecalcButton loaded;
  loaded.LoadFromMaker(*tree);
  EXPECT_EQ(Describe(loaded.RecalcOptions()), Describe(button.RecalcOptions()));
}

TEST_F(RecalcTest, ARunAppliesOpenModificationsSkipsMissingSourcesAndRefreshesOnceAtTheEnd) {
  // The unit's log channel is made again on the recording log.
  LogRecorder log;
  log.Start();
  InitSysLog(0, "client.log", "");
  // SetUp has already registered the unit, so it is taken down before being registered a second
  // time.
  UnregisterRecalc();
  RegisterRecalc();
  auto& button = Button();
  std::vector<std::unique_ptr<TRecalcOption>> list;
  // The missing source stands between two good options. Both "19" commands in the expected list
  // therefore show that the run carried on past it instead of stopping there.
  list.push_back(Option(1, 1, Addr(*name_)));
  list.push_back(Option(7, 0, Addr(*name_)));  // no such source in the directory
  list.push_back(Option(1, 2, Addr(*numberAttr_)));
  button.SetRecalcOptions(Options(std::move(list)));
  // Leaves the source in modification, which gives the run something to apply before its first
  // option.
  source_->BeginModify(1, nullptr, false);
  Sync();
  // Drops the commands caused by the preparation, so the list taken after the press holds only
  // what the run sent.
  TakeCommands();
  button.Press(mbLeft);
  // The two good options give "19 kind 1" and "19 kind 2" in list order. The open modification is
  // applied before them, and the closing "104", "102" pair comes once after both, not once per
  // option.
  Strings commands = TakeCommands();
  // The required-field check goes before the applying end, and the source re-queries
  // itself after it.
  EXPECT_EQ(commands, (Strings{"17", "9 apply", "102", "19 kind 1", "19 kind 2", "104", "102"}));
  EXPECT_FALSE(source_->IsModifying());
  UnregisterRecalc();
  // Exactly one line is expected, for the option with index 7; the two good options log nothing on
  // this channel.
  EXPECT_EQ(log.Lines(kRecalcLogChannel), Strings{"В настройках назначен отсутствующий источник данных"_cp});
  // Registers the unit again so that TearDown has something to unregister.
  RegisterRecalc();
  log.Stop();
}

// The option without an address is the second of three. The first has already sent its command
// when the exception leaves Press, and nothing takes it back; the third is not reached, so neither
// "19 kind 2" nor the closing "104", "102" appears.
TEST_F(RecalcTest, AnInvalidAttributeEndsTheRunAfterTheOptionsBeforeItWithoutARefresh) {
  auto& button = Button();
  std::vector<std::unique_ptr<TRecalcOption>> list;
  list.push_back(Option(1, 1, Addr(*name_)));
  list.push_back(Option(1, 1, nullptr));
  list.push_back(Option(1, 2, Addr(*numberAttr_)));
  button.SetRecalcOptions(Options(std::move(list)));
  TakeCommands();
  // Starts empty, so a press that throws nothing fails the comparison below.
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
  // The editor is a static hook of the panel class, not a setting of one page, so it is cleared
  // before the page under test is built.
  TRecalcPropPanel::SetOptionEditor(nullptr);
  TRecalcPropPanel page;
  page.SetEntity(&button);
  ASSERT_EQ(page.List().Items().Count(), 2);
  // Value 0 of a row is the caption of the kind and value 2 the caption of the attribute.
  EXPECT_EQ(static_cast<TZnTreeItem*>(page.List().Items().GetItem(0))->GetValue(0).GetText().Text(), "Пересчет одиночного значния"_cp);
  EXPECT_EQ(static_cast<TZnTreeItem*>(page.List().Items().GetItem(0))->GetValue(2).GetText().Text(), "Имя"_cp);
  // Without an option editor nothing can be added or edited.
  EXPECT_FALSE(page.AddAction().Enabled());
  // Selecting a row is what makes Delete available. Edit needs an editor as well, so it stays
  // disabled here.
  page.List().SetSelected(page.List().Items().GetItem(0));
  EXPECT_FALSE(page.EditAction().Enabled());
  EXPECT_TRUE(page.DeleteAction().Enabled());
  page.DeleteOption();
  EXPECT_EQ(page.List().Items().Count(), 1);
  // The deletion touched only the page's working list; the button still has both options.
  EXPECT_EQ(button.RecalcOptions()->Count(), 2);
  // The dialog's answer: the number attribute as a list recalculation.
  TRecalcPropPanel::SetOptionEditor([&](TRecalcButton& owner, TRecalcOption& option) {
    // The hook receives the page's own button and a new option that already carries a source
    // index. Returning true accepts the option into the working list.
    EXPECT_EQ(&owner, &button);
    EXPECT_EQ(option.DSIndex, 1);  // the button's own source
    option.Kind = 0;
    option.SetAttr(Addr(*name_));
    return true;
  });
  // The editor was installed after the page was bound, so the action states are refreshed before
  // adding.
  page.UpdateActions();
  page.AddOption();
  EXPECT_EQ(page.List().Items().Count(), 2);
  // Both lists have two entries at this point: the page has the remaining option plus the added
  // one, the button its original pair. The count alone cannot tell them apart, which is why the
  // contents are checked after the apply.
  EXPECT_EQ(Describe(button.RecalcOptions()).size(), 2u);
  page.ApplyChanges();
  EXPECT_EQ(Describe(button.RecalcOptions()), (Strings{Describe(page.Working())}));
  // The kind 1 option was deleted, so the kind 2 one moves to the front, and the added kind 0
  // option goes to the end.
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
  // Queued before the press because the check has to run while the dialog is open; setting the
  // modal result is what ends the dialog.
  Backend().AddIdleAction([&] {
    auto* dialog = testing::LivePanel<TZnPropHostDialog>();
    // With no dialog open the strings stay empty and the expectations below fail.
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

namespace zn::test {
namespace {

// The option dialog with the attribute chooser scripted: each run records the chooser's
// root and filter and picks the address of Pick (nil: picks nothing) and answers Confirm.
class RecalcDialogTest : public RecalcTest {
 protected:
  void SetUp() override {
    RecalcTest::SetUp();
    // A static hook that replaces the chooser's modal run. It captures this fixture, so TearDown
    // has to clear it before the fixture goes away.
    TRecalcOptionDialog::SetChooserRunner([this](TOMSelectEntityDialog& chooser) {
      Roots.push_back(chooser.Manager().RootAddr() != nullptr ? chooser.Manager().RootAddr()->GetText() : "none");
      Filters.push_back(chooser.Manager().Options);
      chooser.LoadControls();
      // Selecting comes after LoadControls. A null Pick leaves the chooser's selection alone.
      if (Pick) chooser.Manager().SelectEntity(Pick.get());
      return Confirm;
    });
  }
  void TearDown() override {
    TRecalcOptionDialog::SetChooserRunner(nullptr);
    // The combo factory is static too, and one test installs a lambda that refers to its own local
    // variable; clearing it here keeps that lambda from reaching the next test.
    TRecalcOptionDialog::SetSourceComboFactory(nullptr);
    RecalcTest::TearDown();
  }
  static std::string Text(const TOMAttrAddr* addr) { return addr != nullptr ? addr->GetText() : "-"; }
  // The next modal run of the option dialog: the step, then OK (when enabled) or Cancel.
  void DuringDialog(std::function<void(TRecalcOptionDialog&)> step, bool ok) {
    // The step is moved into the action because the action runs later, after this call has
    // returned.
    Backend().AddIdleAction([step = std::move(step), ok] {
      auto* dialog = testing::LivePanel<TRecalcOptionDialog>();
      if (dialog == nullptr) return;
      step(*dialog);
      // Asking for OK while the action is disabled ends in a cancel, so a step that leaves the
      // attribute invalid cannot force the option through.
      dialog->SetModalResult(ok && dialog->OkAction().Enabled() ? mrOk : mrCancel);
    });
  }

  std::unique_ptr<TOMAttrAddr> Pick;
  bool Confirm = true;
  // Grows by one entry per chooser run within a test, as Filters does, so a test with several runs
  // looks at back().
  Strings Roots;
  std::vector<uint32_t> Filters;
};

TEST_F(RecalcDialogTest, TheChooserListsTheSourcesClassAndOkNeedsAValidAttribute) {
  auto& button = Button();
  TRecalcOption option;
  option.DSIndex = 1;
  option.Kind = 1;
  // The dialog is driven directly, without a modal run. Button and Option are set before
  // LoadControls, which fills the controls from them.
  TRecalcOptionDialog dialog;
  dialog.Button = &button;
  dialog.Option = &option;
  dialog.LoadControls();
  EXPECT_EQ(dialog.GetCaption()->Text(), "Перерасчет"_cp);
  EXPECT_EQ(dialog.KindCombo().Items().Count(), 3);
  // The position in the kind combo equals the kind value, so kind 1 selects item 1 of the three.
  EXPECT_EQ(dialog.KindCombo().GetItemIndex(), 1);
  EXPECT_EQ(dialog.ChosenSource(), source_);
  EXPECT_FALSE(dialog.OkAction().Enabled()) << "no attribute yet";

  Pick = Addr(*name_);
  dialog.ChooseAttribute();
  // The chooser is rooted at the class of the chosen source, so it starts from that class's type
  // address.
  EXPECT_EQ(Roots, Strings{TOMTypeAddr(thingT_->IDT).GetText()});
  EXPECT_EQ(Filters, std::vector<uint32_t>{1840564u});
  EXPECT_EQ(Text(dialog.Attr()), Text(Pick.get()));
  EXPECT_EQ(dialog.AttrField().Text().Text(), "Имя"_cp);
  EXPECT_TRUE(dialog.OkAction().Enabled());
  // A cancelled chooser keeps the attribute.
  Confirm = false;
  // A different attribute is picked but the chooser answers no, so the name attribute chosen
  // earlier must survive.
  Pick = Addr(*numberAttr_);
  dialog.ChooseAttribute();
  EXPECT_EQ(Text(dialog.Attr()), Text(Addr(*name_).get()));
  Confirm = true;
  // Another kind clears the attribute, and OK with it.
  dialog.KindCombo().SetItemIndex(2);
  EXPECT_EQ(dialog.Attr(), nullptr);
  EXPECT_EQ(dialog.AttrField().Text().Text(), "");
  EXPECT_FALSE(dialog.OkAction().Enabled());
  EXPECT_EQ(option.Attr(), nullptr) << "the option changes only on apply";

  // The change of kind dropped the attribute, so one has to be chosen again before the apply.
  Pick = Addr(*numberAttr_);
  dialog.ChooseAttribute();
  dialog.ApplyChanges();
  EXPECT_EQ(option.Kind, 2);
  EXPECT_EQ(option.DSIndex, 1);
  EXPECT_EQ(Text(option.Attr()), Text(Pick.get()));
  // Equal text but different pointers: the option's address does not depend on how long the dialog
  // lives.
  EXPECT_NE(option.Attr(), dialog.Attr()) << "the option holds its own copy";
}

TEST_F(RecalcDialogTest, LoadingAnOptionShowsItsAttributeWithOkEnabled) {
  auto& button = Button();
  struct TCase {
    const char* name;
    std::unique_ptr<TOMAttrAddr> attr;
    bool ok;
  };
  std::vector<TCase> cases;
  cases.push_back({"attribute", Addr(*numberAttr_), true});
  cases.push_back({"none", nullptr, false});
  // A default-constructed address is not null but fails IsValid, and the dialog must treat it like
  // no attribute: OK stays disabled.
  cases.push_back({"invalid", std::make_unique<TOMAttrAddr>(), false});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Computed before the address is moved into the option on the next line, after which c.attr is
    // null. IsValid accepts a null pointer, so the "none" case needs no branch of its own.
    const std::string expected = TOMAddr::IsValid(c.attr.get()) ? Text(c.attr.get()) : "-";
    auto option = Option(1, 2, std::move(c.attr));
    TRecalcOptionDialog dialog;
    dialog.Button = &button;
    dialog.Option = option.get();
    dialog.LoadControls();
    EXPECT_EQ(dialog.KindCombo().GetItemIndex(), 2);
    EXPECT_EQ(TOMAddr::IsValid(dialog.Attr()) ? Text(dialog.Attr()) : "-", expected);
    EXPECT_EQ(dialog.OkAction().Enabled(), c.ok);
  }
}

// The designer's combo as the dialog gets it: a panel, the offered sources and a choice
// the test makes.
class TScriptedSourceCombo : public IRecalcSourceCombo {
 public:
  explicit TScriptedSourceCombo(TWinControl& parent) : panel_(new TZnCustomPanel()) { panel_->SetParent(&parent); }
  TControl& Control() override { return *panel_; }
  void Show(const std::vector<TCustomDataSource*>& sources, TCustomDataSource* chosen) override {
    // Only records what the dialog passes and does not call OnChange, so filling the combo is not
    // mistaken for a choice by the user.
    Offered = sources;
    Current = chosen;
  }
  TCustomDataSource* Chosen() override { return Current; }
  void Choose(TCustomDataSource* source) {
    // Current changes before OnChange runs, so a handler that asks Chosen() already gets the new
    // source.
    Current = source;
    if (OnChange) OnChange();
  }
  std::vector<TCustomDataSource*> Offered;
  TCustomDataSource* Current = nullptr;

 private:
  TZnCustomPanel* panel_;  // a child of the parent
};

TEST_F(RecalcDialogTest, TheSourceComboOffersTheDirectoryAndAnotherSourceClearsTheAttribute) {
  auto& button = Button();
  // A second source of another class, registered under index 2 beside source_ at index 1. Its
  // class address is what the chooser is later rooted at.
  zn::TClDataSource* owners = group().AddSource();
  owners->SetClassAddr(std::make_unique<TOMTypeAddr>(owner_->IDT));
  owners->SetDirectoryIndex(2);
  Form().OwnDSDirectory()->Register(*owners);

  // Without the designer's combo a disabled plain one lists the sources.
  {
    // Index 2 must resolve to the new source, which the last check of this block confirms.
    auto option = Option(2, 0, nullptr);
    TRecalcOptionDialog dialog;
    dialog.Button = &button;
    dialog.Option = option.get();
    dialog.LoadControls();
    EXPECT_EQ(dialog.SourceCombo(), nullptr);
    ASSERT_NE(dialog.PlainSourceCombo(), nullptr);
    EXPECT_FALSE(dialog.PlainSourceCombo()->GetEnabled());
    EXPECT_EQ(dialog.PlainSourceCombo()->Items().Count(), 2);
    EXPECT_EQ(dialog.ChosenSource(), owners);
  }

  TScriptedSourceCombo* combo = nullptr;
  TRecalcOptionDialog::SetSourceComboFactory([&](TWinControl& parent) {
    auto made = std::make_unique<TScriptedSourceCombo>(parent);
    // The dialog receives ownership of the combo; this raw pointer is only for the test to drive
    // it and is valid while the dialog keeps it.
    combo = made.get();
    return made;
  });
  auto option = Option(1, 1, Addr(*name_));
  TRecalcOptionDialog dialog;
  dialog.Button = &button;
  dialog.Option = option.get();
  dialog.LoadControls();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(dialog.PlainSourceCombo(), nullptr);
  EXPECT_EQ(combo->Offered, (std::vector<TCustomDataSource*>{source_, owners}));
  EXPECT_EQ(combo->Current, source_);
  EXPECT_TRUE(dialog.OkAction().Enabled());
  // Fires OnChange as a user's choice would. The name attribute was chosen for source_, so the
  // dialog drops it and disables OK.
  combo->Choose(owners);
  EXPECT_EQ(dialog.Attr(), nullptr);
  EXPECT_FALSE(dialog.OkAction().Enabled());
  Pick = std::make_unique<TOMAttrAddr>(owner_->IDT, 0, ownerDept_->IDA);
  dialog.ChooseAttribute();
  EXPECT_EQ(Roots.back(), TOMTypeAddr(owner_->IDT).GetText());
  EXPECT_TRUE(dialog.OkAction().Enabled());
  dialog.ApplyChanges();
  // The option follows the combo from index 1 to 2, while the untouched kind stays 1.
  EXPECT_EQ(option->DSIndex, 2);
  EXPECT_EQ(option->Kind, 1);
  EXPECT_EQ(Text(option->Attr()), Text(Pick.get()));
}

TEST_F(RecalcDialogTest, ThePageAddsAndEditsOptionsThroughTheDialog) {
  auto& button = Button();
  TRecalcPropPanel page;
  page.SetEntity(&button);
  // This test installs no option editor, so an enabled Add shows that one is already in place
  // after SetUp.
  EXPECT_TRUE(page.AddAction().Enabled());
  Pick = Addr(*name_);
  // The step is queued first because AddOption opens the dialog itself. Within the step the kind
  // is set before the attribute, since changing the kind clears the attribute.
  DuringDialog([](TRecalcOptionDialog& dialog) {
    dialog.KindCombo().SetItemIndex(2);
    dialog.ChooseAttribute();
  }, true);
  page.AddOption();
  ASSERT_EQ(page.List().Items().Count(), 1);
  // The step never touches the source, so index 1 is the one the new option started with.
  EXPECT_EQ(Describe(page.Working()), Strings{"2/1/" + Text(Pick.get())});
  EXPECT_EQ(static_cast<TZnTreeItem*>(page.List().Items().GetItem(0))->GetValue(2).GetText().Text(), "Имя"_cp);
  // A dialog closed without a valid attribute adds nothing.
  DuringDialog([](TRecalcOptionDialog&) {}, true);
  // The empty step asks for OK, but without an attribute the action is disabled and the dialog
  // ends as cancelled.
  page.AddOption();
  EXPECT_EQ(page.List().Items().Count(), 1);
  // Edit: another kind, then a cancelled dialog leaves the option as it was.
  page.List().SetSelected(page.List().Items().GetItem(0));
  EXPECT_TRUE(page.EditAction().Enabled());
  Pick = Addr(*numberAttr_);
  DuringDialog([](TRecalcOptionDialog& dialog) {
    dialog.KindCombo().SetItemIndex(0);
    dialog.ChooseAttribute();
  }, true);
  page.EditOption();
  EXPECT_EQ(Describe(page.Working()), Strings{"0/1/" + Text(Pick.get())});
  EXPECT_EQ(static_cast<TZnTreeItem*>(page.List().Items().GetItem(0))->GetValue(0).GetText().Text(), "Реинициализация"_cp);
  // Changing the kind also clears the dialog's attribute. The cancel must keep both changes away
  // from the option, which still reads kind 0 with the number attribute.
  DuringDialog([](TRecalcOptionDialog& dialog) { dialog.KindCombo().SetItemIndex(1); }, false);
  page.EditOption();
  EXPECT_EQ(Describe(page.Working()), Strings{"0/1/" + Text(Pick.get())});
  EXPECT_EQ(button.RecalcOptions(), nullptr) << "the button gets the options on apply";
  page.ApplyChanges();
  EXPECT_EQ(Describe(button.RecalcOptions()), Describe(page.Working()));
}

}  // namespace
}  // namespace zn::test
