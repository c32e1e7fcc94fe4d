// The user notifier of data fields: how each kind of message is shown and answered, the
// value text put into its texts, its stored form and its designer page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnComboBox.h"
#include "foundation/ObjectMaker.h"
#include "shell/ScenarioNotifier.h"
#include "shell/tests/DataPartFixture.h"

namespace zn::testing {
namespace {

// Checks TScenarioNotifier by the prompts it raises as well as by its fields. A message is a kind
// with a caption and a text; showing it fills in the value text, presents a box, a notice or a
// popup by kind, and returns a bool. For a box the tests register a During callback before
// ShowBefore, because the button has to be clicked while that call is still waiting. The last two
// tests take the before and after messages through their cell form and through the property page,
// which edits a notifier it is given by address.
class ScenarioNotifierTest : public DataPartTest {};

// The value itself holds a '#', so a replacement that scanned its own output again would keep
// meeting that sign and never finish. "##" must give "x#x#", one value for each sign of the source
// text.
TEST_F(ScenarioNotifierTest, EveryHashIsReplacedByTheValueTextInOnePass) {
  TScenarioNotifier notifier;
  notifier.ValueText = "x#";
  struct TCase {
    const char* text;
    const char* shown;
  } const cases[] = {{"#", "x#"}, {"a # b #", "a x# b x#"}, {"##", "x#x#"}, {"без знака", "без знака"}, {"", ""}};
  for (const TCase& c : cases) EXPECT_EQ(notifier.ApplyValueText(c.text), c.shown) << c.text;
}

TEST_F(ScenarioNotifierTest, EachKindIsShownAsItsPresentationAndAnswers) {
  TRecordedPrompts prompts;
  using TButton = TZnButton& (TZnMessageBox::*)() const;
  // One row for a kind and an answer: the two question kinds come twice, since there the clicked
  // button decides the result. The other kinds give true.
  struct TCase {
    uint8_t kind;
    TButton answer;       // nil: no box
    const char* image;    // of the box or the notice popup
    uint8_t buttons;      // of the box
    bool result;
  } const cases[] = {
      {snkNone, nullptr, "", 0, true},
      {snkInfoNotice, nullptr, "", 0, true},
      {snkErrorNotice, nullptr, "", 0, true},
      {snkWarningNotice, nullptr, "res>warning", 0, true},
      {snkInfoBox, &TZnMessageBox::OkButton, "res>info", dbOk, true},
      {snkWarningBox, &TZnMessageBox::OkButton, "res>warning", dbOk, true},
      {snkErrorBox, &TZnMessageBox::OkButton, "res>error", dbOk, true},
      {snkOkCancel, &TZnMessageBox::YesButton, "res>help", dbYes | dbNo, true},
      {snkOkCancel, &TZnMessageBox::NoButton, "res>help", dbYes | dbNo, false},
      {snkYesNo, &TZnMessageBox::YesButton, "res>help", 24, true},
      {snkYesNo, &TZnMessageBox::NoButton, "res>help", 24, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    ResetPrompts();
    TScenarioNotifier notifier;
    notifier.ValueText = "x";
    notifier.Before = TSNMessage{c.kind, "Удаление #"_cp, "# и #"_cp};
    std::vector<std::string> seen;
    uint8_t buttons = 0;
    if (c.answer != nullptr) {
      // Registered ahead of ShowBefore and run while the box is live. The texts are copied out
      // because they are compared after the call has returned.
      During([&] {
        TZnMessageBox* box = LivePanel<TZnMessageBox>();
        // A failed ASSERT leaves just the lambda; seen then stays empty and the comparison after
        // ShowBefore fails as well.
        ASSERT_NE(box, nullptr);
        seen = {box->IconPanel().Image().ImageName(), box->GetCaption()->Text(), box->TextPanel().Text().Text()};
        buttons = box->Buttons();
        ClickButton((box->*c.answer)());
      });
    }
    EXPECT_EQ(notifier.ShowBefore(), c.result);
    Pump();
    const std::vector<TShownPrompt> shown = ShownPrompts();
    TZnPopupWindow* popup = TZnPopupWindow::Current();
    const bool popupShown = popup != nullptr && popup->Visible();
    if (c.answer != nullptr) {
      EXPECT_EQ(seen, (std::vector<std::string>{c.image, "Удаление x"_cp, "x и x"_cp}));
      EXPECT_EQ(buttons, c.buttons);
    } else if (c.kind == snkInfoNotice || c.kind == snkErrorNotice) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].Kind, c.kind == snkInfoNotice ? TShownPrompt::pkNotice : TShownPrompt::pkErrorNotice);
      EXPECT_EQ(shown[0].Caption, "Удаление x"_cp);
      EXPECT_EQ(shown[0].Text, "x и x"_cp);
    } else if (c.kind == snkWarningNotice) {
      // The warning notice is looked for in the popup window, with its icon. The info and error
      // notices are read from the recorded prompts, where no image is compared, so their image
      // column stays empty.
      ASSERT_TRUE(popupShown);
      EXPECT_EQ(popup->IconImage().ImageName(), c.image);
      EXPECT_EQ(popup->TextLabel().Text().Text(), "x и x"_cp);
      EXPECT_EQ(popup->CaptionLabel().Text().Text(), "Удаление x"_cp);
    } else {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(LiveCount<TZnMessageBox>(), 0);
    }
    // Drops this row's popup so that Current() does not hand it to the next row.
    if (popup != nullptr) popup->Release();
    Pump();
  }
}

TEST_F(ScenarioNotifierTest, TheStoredFormReadsBackAndAKindWithoutTextsShowsEmptyTexts) {
  // Only a kind stored for the before message: the info box comes with empty texts.
  auto tree = TObjMaker::CreateNew();
  tree->Enter(1);
  tree->WriteInt(1, snkInfoBox);
  tree->Leave();
  TCellPtr cell(tree->ExtractObj(true));
  TScenarioNotifier notifier;
  // Filled beforehand to prove that loading replaces both messages: the cell holds nothing for
  // After, so the old text has to go.
  notifier.After = TSNMessage{snkErrorBox, "старое"_cp, ""};
  notifier.LoadFromCell(cell.get());
  EXPECT_EQ(notifier.Before.Kind, snkInfoBox);
  EXPECT_TRUE(notifier.Before.Caption.empty());
  EXPECT_TRUE(notifier.After.IsEmpty());
  EXPECT_FALSE(notifier.IsEmpty());
  std::vector<std::string> seen;
  During([&] {
    TZnMessageBox* box = LivePanel<TZnMessageBox>();
    ASSERT_NE(box, nullptr);
    seen = {box->IconPanel().Image().ImageName(), box->GetCaption()->Text(), box->TextPanel().Text().Text()};
    ClickButton(box->OkButton());
  });
  EXPECT_TRUE(notifier.ShowBefore());
  EXPECT_EQ(seen, (std::vector<std::string>{"res>info", "", ""}));

  // Written and read back; a caption alone makes a message that is not empty.
  TScenarioNotifier written;
  written.Before = TSNMessage{snkYesNo, "Удаление"_cp, "Удалить #?"_cp};
  written.After = TSNMessage{snkNone, "только заголовок"_cp, ""};
  EXPECT_FALSE(written.After.IsEmpty());
  TCellPtr stored(written.SaveToCell());
  TScenarioNotifier read;
  read.LoadFromCell(stored.get());
  EXPECT_EQ(read.Before.Kind, snkYesNo);
  EXPECT_EQ(read.Before.Caption, "Удаление"_cp);
  EXPECT_EQ(read.Before.Message, "Удалить #?"_cp);
  // The caption survives although its kind is snkNone, so saving must not drop a message by its
  // kind alone.
  EXPECT_EQ(read.After.Caption, "только заголовок"_cp);
  // Nil clears.
  read.LoadFromCell(nullptr);
  EXPECT_TRUE(read.IsEmpty());
}

TEST_F(ScenarioNotifierTest, ThePageListsTheKindsAndEditsTheMessagesInPlace) {
  TScenarioNotifier notifier;
  notifier.Before = TSNMessage{snkYesNo, "Удаление"_cp, "Удалить #?"_cp};
  auto* page = new TScenarioNotifierPropPanel();
  page->SetParent(&Desktop());
  page->SetBounds(10, 10, 420, 260);
  // LoadControls comes after this call so that there are messages to show; ApplyChanges later
  // writes into the same object.
  page->SetNotifier(&notifier);
  page->Show();
  page->LoadControls();
  Pump();
  EXPECT_EQ(page->Caption, "Настройка оповещения пользователя"_cp);
  EXPECT_EQ(page->ImageName, "bell");

  TZnComboBox& kinds = page->BeforePanel().KindCombo();
  // The kind codes in list order. A row's index is not its kind, for example row 1 carries 7, so a
  // kind is chosen by SelectByData and not by position.
  const intptr_t order[] = {0, 7, 8, 1, 4, 2, 5, 3, 6};
  const char* const images[] = {"", "res>help", "res>help", "res>info", "res>info",
                                "res>warning", "res>warning", "res>error", "res>error"};
  ASSERT_EQ(kinds.Items().Count(), 9);
  for (int32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    auto* item = dynamic_cast<TZnTreeItem*>(kinds.Items().GetItem(i));
    EXPECT_EQ(item->TagObject, order[i]);
    EXPECT_EQ(item->GetText().Text(), SNMessageKindCaption(static_cast<uint8_t>(order[i])));
    EXPECT_EQ(item->GetImage().ImageName(), images[i]);
  }
  EXPECT_EQ(SNMessageKindCaption(snkOkCancel), "Вопрос \"Oк/Отмена\" (диалог)"_cp);
  // Indexes bytes in code page 1251, where a Cyrillic letter takes one: six letters, a space and
  // the quote fill 0 to 7, so the O is at 8.
  EXPECT_EQ(SNMessageKindCaption(snkOkCancel)[8], 'O');  // a Latin O

  // The before message is loaded; the after message has kind 0, so its texts are off.
  EXPECT_EQ(page->BeforePanel().ChosenKind(), snkYesNo);
  EXPECT_EQ(page->BeforePanel().CaptionEdit().Text().Text(), "Удаление"_cp);
  EXPECT_TRUE(page->BeforePanel().CaptionEdit().GetEnabled());
  EXPECT_EQ(page->AfterPanel().ChosenKind(), snkNone);
  EXPECT_FALSE(page->AfterPanel().CaptionEdit().GetEnabled());
  EXPECT_FALSE(page->AfterPanel().TextEdit().GetEnabled());

  // Choosing a kind turns the texts on; applying writes both messages.
  page->AfterPanel().KindCombo().SelectByData(snkInfoNotice);
  EXPECT_TRUE(page->AfterPanel().TextEdit().GetEnabled());
  page->AfterPanel().TextEdit().Text().SetText("Сохранено #"_cp);
  page->BeforePanel().KindCombo().SelectByData(snkNone);
  EXPECT_FALSE(page->BeforePanel().CaptionEdit().GetEnabled());
  page->ApplyChanges();
  EXPECT_EQ(notifier.After.Kind, snkInfoNotice);
  // The '#' is stored as typed; the value goes in when a message is shown.
  EXPECT_EQ(notifier.After.Message, "Сохранено #"_cp);
  EXPECT_EQ(notifier.Before.Kind, snkNone);
  Pump();
  Dump(*page, "notifier-page");
  // The page goes while the notifier it was given is still alive.
  delete page;
}

}  // namespace
}  // namespace zn::testing
