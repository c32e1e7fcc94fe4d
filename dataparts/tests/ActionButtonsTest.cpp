// Action buttons on a designed data form over the fields' fixture: the press sequence
// with its messages, the kinds' looks and enabled states, the form-edit buttons against
// a real server half (the OK button with a required field left empty), the delete
// button's question and stored form, and the grid search of the create-in-grid button.
#include "dataparts/tests/DataFieldsFixture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnForms.h"
#include "controls/forms/tests/DialogFixture.h"
#include "dataparts/fields/DP_Buttons.h"
#include "dataparts/grid/DP_Grid.h"
#include "foundation/Signals.h"
#include "objectmodel/access/ComponentSaver.h"
#include "session/datasource/SC_DSColumns.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// A button that counts its runs.
class TCountingButton : public TDActionButton {
  ZN_CLASS(TCountingButton, TDActionButton)

 public:
  explicit TCountingButton(TComponent* owner = nullptr) : TDActionButton(owner) {}
  // The override replaces the button's own action with a bare count, so Runs shows whether a press
  // got as far as executing, apart from the messages shown around it.
  void Execute() override { ++Runs; }
  int32_t Runs = 0;
};

// The codes the source's finish signal fired with.
class TFinishes : public TObject {
 public:
  // The signal passes its code as an intptr_t; it is narrowed to int32_t here so that Codes
  // compares directly with lists of dsf constants. Codes keeps the firing order.
  void Heard(TObject*, intptr_t code) { Codes.push_back(static_cast<int32_t>(code)); }
  std::vector<int32_t> Codes;
};

// Fixture for the button tests: it adds a second text attribute to the thing's class, registers
// the buttons for the length of a test, and offers helpers that answer modal boxes and record
// finish codes.
class ActionButtonsTest : public DataFieldsTest {
 protected:
  // The base call goes first because thingT_ is dereferenced on the next line and has to exist by
  // then.
  void ExtendModel(TDeclaration& decl) override {
    DataFieldsTest::ExtendModel(decl);
    code_ = AddAttr(*thingT_, "Код"_cp, decl.GetType(kStringIdt));
  }
  // The registration is counted, so this call needs its one matching UnregisterActionButtons in
  // TearDown. A test that registers or unregisters by itself must leave the balance as it found
  // it.
  void SetUp() override {
    DataFieldsTest::SetUp();
    RegisterActionButtons();
  }
  // Undoes SetUp in reverse. The listener comes off first, while source_ is still there, and
  // before finishes_ goes away with the fixture. This runs for tests that never called
  // HearFinishes too.
  void TearDown() override {
    source_->OnFinish.DisconnectObject(&finishes_);
    UnregisterActionButtons();
    DataFieldsTest::TearDown();
  }

  template <typename T>
  T& Button() {
    return Placed<T>();
  }

  // The question boxes of the coming modal runs are answered in turn with the results;
  // their captions and texts are kept.
  struct TAsked {
    std::string Caption;
    std::string Text;
  };
  // Call this before the press: Press stays inside the modal run until the box closes, so the
  // answer has to come from an idle action queued beforehand. Each step answers one box and queues
  // the rest. With {mrYes, mrYes} the first action closes the question and the second closes the
  // message after it. The action holds asked by reference, so the vector must outlive it; the
  // results are copied.
  void Answer(std::vector<TAsked>& asked, std::vector<int32_t> results) {
    if (results.empty()) return;
    Backend().AddIdleAction([this, &asked, results] {
      auto* box = testing::LivePanel<TZnMessageBox>();
      // With no box open the chain ends and the remaining answers are dropped. This is the normal
      // end when a refused question means that no second message comes.
      if (box == nullptr) return;
      asked.push_back({box->GetCaption()->Text(), box->TextPanel().Text().Text()});
      box->SetModalResult(results.front());
      // The next box opens only once this run ended.
      Answer(asked, std::vector<int32_t>(results.begin() + 1, results.end()));
    });
  }
  static Strings Captions(const std::vector<TAsked>& asked) {
    Strings captions;
    for (const TAsked& a : asked) captions.push_back(a.Caption);
    return captions;
  }
  // Connecting is left to the test, so Codes stays empty in tests that do not call this. TearDown
  // disconnects in either case.
  void HearFinishes() { source_->OnFinish.Connect(SignalMethod<&TFinishes::Heard>(&finishes_)); }
  // Makes the code attribute required through an option of the source, which takes the option
  // over. Call it before the modification begins, as the OK test does, so that the rule is in
  // force when the button applies.
  void RequireCode() {
    auto option = std::make_unique<TDSAttrOption>();
    option->SetAttrAddr(Addr(*code_));
    option->SetRequired(true);
    source_->AttrOptions().Add(std::move(option));
    Sync();
  }
  // Turns the presence of a key into a word, so that case tables can name the expected state and a
  // failure prints it readably. The stored value itself is not looked at.
  static std::string Named(TObjMaker& tree, std::string_view key) {
    return TComponentSaver::FindValue(tree, key) != nullptr ? "stored" : "absent";
  }

  // The "Код" attribute that ExtendModel adds to the thing's class. It may stay empty until
  // RequireCode is called.
  TAttr* code_ = nullptr;
  TFinishes finishes_;
};

// In run mode the question comes first and a refusal ends the press: mrNo gives one caption and no
// run. A right press goes through both messages but leaves Runs at 0. Design mode shows no
// messages, yet a left press still runs the button.
TEST_F(ActionButtonsTest, APressAsksBeforeRunsOnlyForTheLeftButtonAndTellsAfterInRunMode) {
  struct TCase {
    const char* name;
    bool runMode;
    TMouseButton button;
    int32_t answer;  // of the before-question
    Strings shown;  // the captions of the messages shown
    int32_t runs;
  } const cases[] = {
      {"run, left, yes", true, mbLeft, mrYes, {"Вопрос"_cp, "После"_cp}, 1},
      {"run, left, refused", true, mbLeft, mrNo, {"Вопрос"_cp}, 0},
      {"run, right", true, mbRight, mrYes, {"Вопрос"_cp, "После"_cp}, 0},
      {"design, left", false, mbLeft, mrYes, {}, 1},
      {"design, right", false, mbRight, mrYes, {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode is switched before the button is placed, so the button starts its life in the mode
    // of the case.
    session_->SetDesignMode(!c.runMode);
    auto& button = Button<TCountingButton>();
    button.Notifier().Before = TSNMessage{snkYesNo, "Вопрос"_cp, "Дальше?"_cp};
    button.Notifier().After = TSNMessage{snkYesNo, "После"_cp, "Сделано"_cp};
    std::vector<TAsked> asked;
    // Two answers are queued for each run-mode case: the case's own for the question, and mrYes to
    // close the message after it. In the refused case the second finds no box and is dropped.
    // Design cases queue none because no box may open there.
    if (c.runMode) Answer(asked, {c.answer, mrYes});
    button.Press(c.button);
    Pump();
    EXPECT_EQ(Captions(asked), c.shown);
    EXPECT_EQ(button.Runs, c.runs);
    button.Release();
    Pump();
  }
}

TEST_F(ActionButtonsTest, AClickOnTheControlAndTheClickActionPressWithTheLeftButton) {
  auto& button = Button<TCountingButton>();
  Click(*button.Button(), 10, 10);
  Pump();
  EXPECT_EQ(button.Runs, 1);
  // With the extra argument 1 the click must not run the button, so the count stays at 1 instead
  // of reaching 2.
  Click(*button.Button(), 10, 10, 1);
  Pump();
  EXPECT_EQ(button.Runs, 1);
  // The action runs the button before Execute returns, which is why no Pump stands between the
  // call and the check.
  button.ClickAction().Execute();
  EXPECT_EQ(button.Runs, 2);
}

TEST_F(ActionButtonsTest, TheSlotsTheSizeAndTheDesignHintOfABaseButton) {
  auto& button = Button<TCountingButton>();
  Strings guids;
  // The identifiers are gathered in slot order and compared as a whole list, so a slot added,
  // removed or moved fails the test just as a changed identifier does.
  for (int32_t i = 0; i < button.GetProps().GetCount(); ++i) guids.push_back(button.GetProps().GetProp(i)->Guid());
  EXPECT_EQ(guids, (Strings{"40AC46044E40470C911DDACE6E1AD190", "5BEE8C83D7F44E1FAAE5F2473FE73DC9",
                            "9AD04765D2A14F1DB57823A08C5BBA03", "9AD04765D2A14F1DB57823A08C5BBA04",
                            "9AD04765D2A14F1DB57823A08C5BBA05"}));
  EXPECT_EQ(button.Button()->Width(), 70);
  EXPECT_EQ(button.Button()->Height(), 25);
  button.Button()->Text().SetText("Жми"_cp);
  const std::string hint = button.GetDesignHint();
  // Compares the tail of the hint alone, since the caption line comes last and the text before it
  // is not the subject here. The hint must be at least as long as the expected ending, or the
  // subtraction wraps and substr throws.
  EXPECT_EQ(hint.substr(hint.size() - std::string("\rПодпись: Жми"_cp).size()), "\rПодпись: Жми"_cp);
  EXPECT_EQ(button.ClickAction().Caption(), "Нажатие кнопки"_cp);
}

TEST_F(ActionButtonsTest, EachKindHasItsLookAndFollowsDataOrNot) {
  struct TCase {
    // A function and not a button, because the kinds are different types and each button should be
    // made within its own case, not while the table is built.
    std::function<TDActionButton&()> make;
    const char* image;
    const char* caption;
    bool follows;
  };
  const TCase cases[] = {
      {[&]() -> TDActionButton& { return Button<TDCreateButton>(); }, "new", "Создать", true},
      {[&]() -> TDActionButton& { return Button<TDModifyButton>(); }, "view", "Изменить", true},
      {[&]() -> TDActionButton& { return Button<TDDeleteButton>(); }, "cancel", "Удалить", true},
      {[&]() -> TDActionButton& { return Button<TDOkButton>(); }, "ok", "Ок", false},
      {[&]() -> TDActionButton& { return Button<TDApplyButton>(); }, "apply", "Применить", true},
      {[&]() -> TDActionButton& { return Button<TDCancelButton>(); }, "cancel", "Отмена", false},
      {[&]() -> TDActionButton& { return Button<TGridCreateButton>(); }, "new", "Создать в сетке", true},
  };
  for (const TCase& c : cases) {
    // The image name does not identify a case by itself: "new" and "cancel" each stand for two
    // kinds. The caption in the failure tells them apart.
    SCOPED_TRACE(c.image);
    TDActionButton& button = c.make();
    EXPECT_EQ(button.Button()->Image().ImageName(), c.image);
    // The table holds UTF-8 literals while the controls keep their text in code page 1251, so the
    // expected caption is converted before the comparison.
    EXPECT_EQ(button.Button()->Text().Text(), Utf8ToCp1251(c.caption));
    EXPECT_EQ((button.Options() & kEntityFollowsData) != 0, c.follows);
  }
  // Copies the names out of the class list so that std::find can search them. Other registered
  // classes and their order do not matter to the check.
  const Strings registered = [] {
    Strings names;
    TClassList& list = GetScenarioEntityClasses();
    for (int32_t i = 0; i < list.GetCount(); ++i) names.push_back(std::string(list.GetItem(i).Name));
    return names;
  }();
  for (const char* name : {"TDCreateButton", "TDModifyButton", "TDDeleteButton", "TDOkButton", "TDApplyButton",
                           "TDCancelButton", "TGridCreateButton"})
    EXPECT_NE(std::find(registered.begin(), registered.end(), name), registered.end()) << name;
}

// The button follows IsModifying of the source: disabled before BeginModify, enabled during the
// modification and disabled again after EndModify. Each of these changes reaches the control
// through Sync.
TEST_F(ActionButtonsTest, TheApplyButtonIsEnabledWhileTheSourceModifiesAndAlwaysInDesignMode) {
  auto& apply = Button<TDApplyButton>();
  EXPECT_TRUE(apply.IsRunMode());
  EXPECT_FALSE(apply.CanExecute());
  EXPECT_FALSE(apply.Button()->GetEnabled());
  source_->BeginModify(1, nullptr, false);
  Sync();
  EXPECT_TRUE(apply.Button()->GetEnabled());
  source_->EndModify(false, false);
  Sync();
  EXPECT_FALSE(apply.Button()->GetEnabled());
  // No modification is open at this point, so the design mode alone has to enable the button. No
  // Sync follows the switch; the new state must hold at once.
  session_->SetDesignMode(true);
  EXPECT_TRUE(apply.CanExecute());
  EXPECT_TRUE(apply.Button()->GetEnabled());
}

// A failed OK must leave nothing half done: no finish code, the modification still open and the
// closing flag down. The same form then takes the missing value, answers a re-query and closes
// with the next press.
TEST_F(ActionButtonsTest, OkWithARequiredFieldEmptyKeepsTheFormUsableAndClosesOnceItIsFilled) {
  RequireCode();
  HearFinishes();
  TDPAttr& code = Part(Addr(*code_));
  auto& ok = Button<TDOkButton>();
  source_->BeginModify(1, nullptr, false);
  Sync();
  std::string error;
  // The refusal arrives as an exception out of Press. If none is thrown, error stays empty and the
  // comparison below fails.
  try {
    ok.Press(mbLeft);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Применение невозможно:\rПоле \"Код\" не заполнено"_cp);
  EXPECT_TRUE(finishes_.Codes.empty());
  EXPECT_TRUE(source_->IsModifying());
  EXPECT_FALSE(source_->GetClosingFlag());
  // The user types the code; the server still answers the form's re-query.
  code.SetText("К-1"_cp);
  // The counter is read and Requeried cleared just before Sync, so the checks see this round
  // alone. One entry in Requeried shows that the form asked; a grown SelectionCount shows that an
  // answer came back.
  const int32_t selections = source_->SelectionCount;
  Requeried.clear();
  Sync();
  EXPECT_EQ(Requeried.size(), 1u);
  EXPECT_GT(source_->SelectionCount, selections);
  // The re-query must not overwrite what was typed, because the next press applies exactly this
  // text.
  EXPECT_EQ(code.GetText(), "К-1"_cp);
  ok.Press(mbLeft);
  EXPECT_EQ(finishes_.Codes, std::vector<int32_t>{dsfOk});
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(StoredText(thing_, *code_), "К-1"_cp);
}

TEST_F(ActionButtonsTest, ApplyAndCancelEndTheModificationWithTheirCodes) {
  HearFinishes();
  auto& apply = Button<TDApplyButton>();
  auto& cancel = Button<TDCancelButton>();
  source_->BeginModify(1, nullptr, false);
  Sync();
  // The commands of opening the modification are taken away before the press. For the cancel press
  // below this matters to the check: front() then has to be the first command that the press
  // itself sent.
  TakeCommands();
  apply.Press(mbLeft);
  EXPECT_FALSE(source_->IsModifying());
  // Apply has ended the first modification, so cancel needs a new one to end.
  source_->BeginModify(1, nullptr, false);
  Sync();
  TakeCommands();
  cancel.Press(mbLeft);
  EXPECT_EQ(TakeCommands().front(), "9 cancel");
  EXPECT_EQ(finishes_.Codes, (std::vector<int32_t>{dsfApply, dsfCancel}));
}

// The question names the object, and the delete command goes out only after mrYes. With mrNo no
// command and no finish code may appear, and the object stays available to the next case.
TEST_F(ActionButtonsTest, DeleteAsksWithTheObjectsNameAndClosesOnlyAFormOfOneObject) {
  struct TCase {
    bool list;
    int32_t answer;
    bool deleted;
    std::vector<int32_t> finishes;
  } const cases[] = {
      {true, mrNo, false, {}},
      {true, mrYes, true, {}},
      {false, mrYes, true, {dsfOk}},
  };
  HearFinishes();
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.list << " " << c.answer);
    finishes_.Codes.clear();
    source_->SetIsList(c.list);
    Sync();
    auto& remove = Button<TDDeleteButton>();
    ASSERT_TRUE(remove.Button()->GetEnabled());
    std::vector<TAsked> asked;
    // The answer has to be waiting before Press, which does not return while the question is open.
    Answer(asked, {c.answer});
    TakeCommands();
    remove.Press(mbLeft);
    Pump();
    // An assertion that stops the test, since asked[0] is read right after it.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Caption, "Удаление"_cp);
    EXPECT_EQ(asked[0].Text, "Удаляется \"Вещь\".\r\nПродолжить?"_cp);
    const Strings commands = TakeCommands();
    // Commands are recorded as text, so the command number is turned into a string to be counted.
    // Other commands sent by the press do not disturb the count.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), std::to_string(kDSCmdDeleteCurrent)), c.deleted ? 1 : 0);
    EXPECT_EQ(finishes_.Codes, c.finishes);
    remove.Release();
    Pump();
    if (c.deleted) break;  // the object is gone
  }
}

// The stored name has 120 characters and the subject 100: 48 from the start, three dots and 49
// from the end. Of the 97 characters kept, the odd one goes to the tail. Without a source the
// subject is empty.
TEST_F(ActionButtonsTest, TheQuestionsSubjectIsTheNamingTextShortenedInTheMiddle) {
  const std::string longName = std::string(60, 'a') + std::string(60, 'b');
  Store(thing_, *thingT_, *name_, *TAtomString::CreateValue(longName));
  Sync();
  const std::string subject = ObjectNamingText(source_);
  EXPECT_EQ(subject, std::string(48, 'a') + "..." + std::string(49, 'b'));
  EXPECT_EQ(ObjectNamingText(nullptr), "");
}

TEST_F(ActionButtonsTest, ADeleteButtonStoresItsQuestionOnlyWhenChanged) {
  struct TCase {
    const char* text;  // nil: the default question
    const char* stored;
  } const cases[] = {{nullptr, "absent"}, {"Точно?", "stored"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stored);
    auto& remove = Button<TDDeleteButton>();
    if (c.text != nullptr) remove.Notifier().Before.Message = Utf8ToCp1251(c.text);
    // Read before saving, because it serves two checks: that SaveToMaker leaves the button's
    // message as it was, and that a loaded button ends up with the same text.
    const std::string kept = remove.Notifier().Before.Message;
    auto tree = TObjMaker::CreateNew();
    remove.SaveToMaker(*tree);
    EXPECT_EQ(Named(*tree, kButtonNotifierKey), c.stored);
    // Saving gives the default back.
    EXPECT_EQ(remove.Notifier().Before.Message, kept);
    // A new button starts with the default question. When the key is absent, loading therefore has
    // to leave that default alone for the comparison with kept to hold.
    TDDeleteButton loaded;
    loaded.LoadFromMaker(*tree);
    EXPECT_EQ(loaded.Notifier().Before.Message, kept);
    EXPECT_EQ(loaded.Notifier().Before.Kind, snkYesNo);
    remove.Release();
  }
  // The same rule for a create button that nobody changed: neither its form options nor its
  // messages may show up in the stored form.
  auto& create = Button<TDCreateButton>();
  auto tree = TObjMaker::CreateNew();
  create.SaveToMaker(*tree);
  EXPECT_EQ(Named(*tree, kButtonFormOptionsKey), "absent");
  EXPECT_EQ(Named(*tree, kButtonNotifierKey), "absent");
}

// The form holds a page and, beside it, the grid later. The page holds a grid of another source
// and the entity inner with the grid deep. Depth first, deep is met before later although it lies
// two levels further down; a search level by level would answer later.
TEST_F(ActionButtonsTest, TheGridOfTheSourceIsFoundDepthFirstFromTheDirectoryOwner) {
  zn::TClDataSource* other = group().AddSource();
  other->SetClassAddr(std::make_unique<TOMTypeAddr>(owner_->IDT));
  // Puts a grid under the parent twice over, as the component's owner in the constructor and as
  // the owner entity, and then binds it to the source by which the search tells grids apart.
  auto grid = [&](TCustomScenarioEntity& parent, TCustomDataSource* source) {
    auto* made = new TDGrid(&parent);
    made->SetOwnerEntity(&parent);
    made->SetDataSource(source);
    return made;
  };
  auto* page = new TScenarioEntity(&Form());
  page->SetOwnerEntity(&Form());
  auto* inner = new TScenarioEntity(page);
  inner->SetOwnerEntity(page);
  grid(*page, other);
  TDGrid* deep = grid(*inner, source_);
  TDGrid* later = grid(Form(), source_);
  auto& button = Button<TGridCreateButton>();
  EXPECT_EQ(button.FindGridOfSource(), deep);
  // Moving deep to the other source takes it out of the answer, so the search has to go on past
  // the page and reach later.
  deep->SetDataSource(other);
  EXPECT_EQ(button.FindGridOfSource(), later);
  later->SetDataSource(other);
  EXPECT_EQ(button.FindGridOfSource(), nullptr);
  button.Execute();  // nothing to run
  delete other;
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

TEST_F(ActionButtonsTest, TheModifyButtonIsDisabledWhenItsOptionsForbidAnObjectFormForTheClass) {
  auto& modify = Button<TDModifyButton>();
  EXPECT_TRUE(modify.CanExecute());
  EXPECT_TRUE(modify.Button()->GetEnabled());
  auto options = TFormLoadOptions::CreateForClass(TOMTypeAddr(thingT_->IDT), global_.get());
  options->Forms().SetAllowed(1, false);
  // The options now belong to the button; the test reaches them through FormOptions() from here
  // on. Their class is that of the button's source, so they are kept.
  modify.SetFormOptions(std::move(options));
  // The enabled state is worked out anew in DataChanged. The options are changed directly, so the
  // test calls it after each change before looking at the control.
  modify.DataChanged();
  EXPECT_FALSE(modify.CanExecute());
  EXPECT_FALSE(modify.Button()->GetEnabled());
  // The list form stays allowed: only the object form matters here.
  modify.FormOptions()->Forms().SetAllowed(1, true);
  modify.FormOptions()->Forms().SetAllowed(2, false);
  modify.DataChanged();
  EXPECT_TRUE(modify.Button()->GetEnabled());
  // Options of another class go when the button gets a source of that class.
  modify.FormOptions()->SetClassAddr(std::make_unique<TOMTypeAddr>(owner_->IDT));
  // Detaching first makes the next call a real change of source. That is the moment when the
  // options' class, now the owner's, is compared with the source's class and the options are
  // dropped.
  modify.SetDataSource(nullptr);
  modify.SetDataSource(source_);
  EXPECT_EQ(modify.FormOptions(), nullptr);
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

TEST_F(ActionButtonsTest, ACaptionBoundToDataShowsInRunModeAndTheDesignCaptionComesBack) {
  auto& button = Button<TCountingButton>();
  button.Button()->Text().SetText("Жми"_cp);
  auto part = std::make_unique<TDPAttr>();
  part->SetAttrAddr(Addr(*name_));
  button.CaptionProp().SetDataPart(std::move(part));
  // The part is activated once it sits in the caption property; the Sync after it brings the
  // object's name.
  button.CaptionProp().DataPart()->Activate();
  Sync();
  button.UpdateRunState();
  // The second call finds the data's text already on the button. It must not take "Вещь" for the
  // design caption, or the switch to design mode below would show that instead of "Жми".
  button.UpdateRunState();
  EXPECT_EQ(button.Button()->Text().Text(), "Вещь"_cp);
  session_->SetDesignMode(true);
  button.UpdateRunState();
  EXPECT_EQ(button.Button()->Text().Text(), "Жми"_cp);
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

// The designer's options panel as the forms page gets it: it names a form for the class
// in the options it was made for, when the page applies it.
class TScriptedFormsPanel : public TZnPropPanelCustom {
 public:
  TScriptedFormsPanel(TComponent* owner, TFormLoadOptions& options, int32_t formIdt)
      : TZnPropPanelCustom(owner), options_(options), formIdt_(formIdt) {}
  void ApplyChanges() override {
    options_.Forms().SetForm(1, std::make_unique<TOMFormAddr>(formIdt_, TGUID{7, 0, 0, {}}));
  }

 private:
  // A reference to the page's working options, not a copy, so ApplyChanges writes straight into
  // what the page then hands to the button. The options must outlive the panel.
  TFormLoadOptions& options_;
  int32_t formIdt_;
};

class ButtonsFormPanelTest : public ActionButtonsTest {
 protected:
  void TearDown() override {
    // The factory is static and would outlast the test, while the lambda a test installs captures
    // that test's local variables by reference. It has to go before another test makes a page.
    TButtonsFormPanel::SetOptionsPanelFactory(nullptr);
    ActionButtonsTest::TearDown();
  }
};

// For create and modify the forms page must be the front entry and occur once; for delete and OK
// it must be absent. The emptiness check guards the call of front().
TEST_F(ButtonsFormPanelTest, OnlyTheModalFormKindsListTheFormsPageFirst) {
  struct TCase {
    const char* kind;
    std::function<TDActionButton&()> make;
    bool listed;
  };
  const std::vector<TCase> cases = {
      {"create", [&]() -> TDActionButton& { return Button<TDCreateButton>(); }, true},
      {"modify", [&]() -> TDActionButton& { return Button<TDModifyButton>(); }, true},
      {"delete", [&]() -> TDActionButton& { return Button<TDDeleteButton>(); }, false},
      {"ok", [&]() -> TDActionButton& { return Button<TDOkButton>(); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    TPropPanelClasses pages = c.make().GetPropPanelClassList();
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front() == &TButtonsFormPanel::StaticClass(), c.listed);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), &TButtonsFormPanel::StaticClass()), c.listed ? 1 : 0);
  }
}

TEST_F(ButtonsFormPanelTest, ThePageHostsTheOptionsPanelInTheKindsModeAndTheButtonGetsACopyOnApply) {
  struct TCase {
    const char* kind;
    std::function<TDModalFormButton&()> make;
    int32_t mode;
  };
  const std::vector<TCase> cases = {
      {"create", [&]() -> TDModalFormButton& { return Button<TDCreateButton>(); }, 1},
      {"modify", [&]() -> TDModalFormButton& { return Button<TDModifyButton>(); }, 2},
  };
  // Starts at -1 so that a factory that is never called fails the check. In the second case the
  // value left over is 1 while 2 is expected, so a missed call shows there too.
  int32_t mode = -1;
  int32_t classIdt = 0;
  TButtonsFormPanel::SetOptionsPanelFactory([&](TWinControl& parent, TFormLoadOptions& options, int32_t asked) {
    mode = asked;
    classIdt = options.ClassAddr() != nullptr ? options.ClassAddr()->IDT : 0;
    auto* panel = new TScriptedFormsPanel(&parent, options, thingT_->IDT);
    panel->SetParent(&parent);
    return panel;
  });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    TDModalFormButton& button = c.make();
    auto* page = Make<TButtonsFormPanel>(TRect{0, 0, 300, 200});
    EXPECT_EQ(page->Caption, "Формы"_cp);
    EXPECT_EQ(page->ImageName, "forms");
    // Setting the entity loads the page: the factory is called with the kind's mode, and options
    // are made for the source's class because the button has none yet.
    page->SetEntity(&button);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(classIdt, thingT_->IDT) << "options made for the source's class";
    ASSERT_NE(page->OptionsPanel(), nullptr);
    EXPECT_EQ(page->ModalCheck().Checked(), 1);
    EXPECT_EQ(page->UpdateCheck().Checked(), 1);
    page->ModalCheck().SetChecked(0);
    // Applies the hosted panel first and the button after it. The form that the scripted panel
    // names in its ApplyChanges can therefore be found in the button's options below.
    page->ApplyChanges();
    EXPECT_FALSE(button.Modal);
    EXPECT_TRUE(button.UpdateAfterClose);
    ASSERT_NE(button.FormOptions(), nullptr);
    EXPECT_NE(button.FormOptions(), page->WorkingOptions()) << "the button holds its own copy";
    EXPECT_NE(button.FormOptions()->FindForm(TOMTypeAddr(thingT_->IDT), 1, global_.get()), nullptr);
    // Loading again starts from the button's options; an unapplied edit never reaches it.
    page->LoadControls();
    page->UpdateCheck().SetChecked(0);
    EXPECT_TRUE(button.UpdateAfterClose);
    EXPECT_NE(button.FormOptions()->FindForm(TOMTypeAddr(thingT_->IDT), 1, global_.get()), nullptr);
    delete page;
  }
}

// No factory is installed here, so the page has no options panel and works with its two checks
// alone. They load from the button, 0 for the cleared UpdateAfterClose, and are written back on
// apply.
TEST_F(ButtonsFormPanelTest, WithoutTheDesignersPanelThePageHoldsTheChecksAndStillApplies) {
  auto& button = Button<TDCreateButton>();
  button.UpdateAfterClose = false;
  auto* page = Make<TButtonsFormPanel>(TRect{0, 0, 300, 200});
  page->SetEntity(&button);
  EXPECT_EQ(page->OptionsPanel(), nullptr);
  EXPECT_EQ(page->UpdateCheck().Checked(), 0);
  page->UpdateCheck().SetChecked(1);
  page->ApplyChanges();
  EXPECT_TRUE(button.UpdateAfterClose);
  EXPECT_TRUE(button.Modal);
  // Untouched options stay out of the stored form.
  auto tree = TObjMaker::CreateNew();
  button.SaveToMaker(*tree);
  EXPECT_EQ(Named(*tree, kButtonFormOptionsKey), "absent");
}

// The page stays while the count of registrations is above zero. SetUp made it 1, the extra call
// makes it 2, the first stop leaves 1 and the page stays; the second reaches 0 and the page goes.
TEST_F(ButtonsFormPanelTest, TheFormsPageLeavesTheRegistryWithTheLastStop) {
  EXPECT_EQ(FindDesignerPage(kButtonsFormPanelPage), &TButtonsFormPanel::StaticClass());
  RegisterActionButtons();
  UnregisterActionButtons();
  EXPECT_EQ(FindDesignerPage(kButtonsFormPanelPage), &TButtonsFormPanel::StaticClass());
  UnregisterActionButtons();
  EXPECT_EQ(FindDesignerPage(kButtonsFormPanelPage), nullptr);
  RegisterActionButtons();  // the fixture's stop
}

}  // namespace
}  // namespace zn::test
