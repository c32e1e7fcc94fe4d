// The standard data fields on a designed form over a real pair of data-source halves:
// which kinds are offered where, the controls they make, the text field's editing and
// error display, the combo box, the check box and the action button.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/DataFieldsFixture.h"
#include "controls/forms/ZnButtons.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/Helpers.h"
#include "controls/forms/ZnCustomDialog.h"
#include "session/client/ClientSession.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn::test {
namespace {

using Names = std::vector<std::string>;

// RGB(254, 215, 215): white blended with red at 40 of 256.
constexpr TColor kErrorBack = 0xD7D7FE;

// Takes the text from a logic atom, so the check box tests compare with the wording the value
// class itself gives instead of holding a copy of it.
std::string LogicText(bool value) {
  return TAtomLogic::CreateValue(value)->GetAsString();
}

// Keeps the order of the list, so comparing the names with an expected list checks the order in
// which the kinds are offered as well as which ones are.
Names NamesOf(const std::vector<const TClassInfo*>& classes) {
  Names names;
  for (const TClassInfo* cls : classes) names.emplace_back(cls->Name);
  return names;
}

// The rows share the one form that Form() makes on first use, so each pass writes both FormKind
// and Layout; a row that skipped one would inherit it from the row before.
TEST_F(DataFieldsTest, TheKindsOfferedFollowTheValueAndThePlace) {
  struct TOwner {
    int32_t FormKind;
    int32_t Layout;
  };
  // Each pair is the form kind, then the layout. The other three owners differ from the first in a
  // single number, so a changed offer can be put down to that number: a reference gets TDRefButton
  // at layout 2, TDRefIcon at layout 1 and nothing at layout 3.
  const TOwner form{2, 2}, desktop{2, 1}, grid{2, 3}, otherForm{1, 2};
  struct TCase {
    const char* what;
    const TAtomClass* value;
    uint32_t kind;
    TOwner owner;
    Names offered;
  } const cases[] = {
      {"string", &TAtomString::StaticClass(), 0, form, {"TDEditField", "TFieldActionButton"}},
      {"number", &TAtomFloat::StaticClass(), 0, form, {"TDEditField", "TFieldActionButton"}},
      {"date", &TAtomDate::StaticClass(), 0, form, {"TDEditField", "TFieldActionButton"}},
      // Logic is an enumeration too: the check box and the drop-down list both show it.
      {"logic", &TAtomLogic::StaticClass(), 0, form, {"TDCheckField", "TDComboField", "TFieldActionButton"}},
      {"enumeration", &TAtomDayOfWeek::StaticClass(), 0, form, {"TDComboField", "TFieldActionButton"}},
      {"reference on a form", &TAtomDataAddr::StaticClass(), 0, form, {"TDRefButton", "TFieldActionButton"}},
      {"reference on a desktop", &TAtomDataAddr::StaticClass(), 0, desktop, {"TDRefIcon", "TFieldActionButton"}},
      {"string with bit 2", &TAtomString::StaticClass(), 4, form, {"TFieldActionButton"}},
      {"string list", &TAtomString::StaticClass(), 0x10, form, {"TFieldActionButton"}},
      {"string in a grid", &TAtomString::StaticClass(), 0, grid, {}},
      {"reference in a grid", &TAtomDataAddr::StaticClass(), 0, grid, {}},
      {"string on another form kind", &TAtomString::StaticClass(), 0, otherForm, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Form().FormKind = c.owner.FormKind;
    Form().Layout = c.owner.Layout;
    // A fresh record for each case: the init call fills it, then the two fields under test are
    // overwritten, so nothing carries over from the previous row.
    TDPTypeFilterRec rec;
    InitDPTypeFilterRec(rec);
    rec.ValueClass = c.value;
    // For a string on the same form, a word of 0 offers the text field and the action button,
    // while 4 or 0x10 leaves the action button alone.
    rec.SourceWord = c.kind;
    EXPECT_EQ(NamesOf(GetFieldClassesFor(rec, &Form())), c.offered);
  }
}

TEST_F(DataFieldsTest, EachKindAnswersItsCaptionImageAndOrder) {
  struct TCase {
    const TClassInfo* cls;
    std::string caption;
    std::string image;
    int32_t code;
  } const cases[] = {
      {&TDEditField::StaticClass(), "Текстовое поле"_cp, "attribute", 1},
      {&TDComboField::StaticClass(), "Выпадающий список"_cp, "button:combo_down", 2},
      {&TDCheckField::StaticClass(), "Чекбокс"_cp, "checkbox#1", 0},
      {&TFieldActionButton::StaticClass(), "Кнопка действия"_cp, "button:special_field", 2},
      {&TDRefButton::StaticClass(), "Кнопка класса"_cp, "button:classes", 1},
      {&TDRefIcon::StaticClass(), "Икона класса"_cp, "classes", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cls->Name);
    // No field is created here. The answers come from the operations registered for the class, and
    // the class is passed along with each call.
    const TDataFieldClassOps& ops = DataFieldClassOps(*c.cls);
    EXPECT_EQ(ops.GetKindCaption(*c.cls), c.caption);
    EXPECT_EQ(ops.GetKindImage(*c.cls), c.image);
    // The code does not identify a kind: the combo box and the action button share 2, and the text
    // field and both reference kinds share 1.
    EXPECT_EQ(ops.GetFieldKindCode(*c.cls), c.code);
  }
  // The common reference class is never offered and sorts with the buttons.
  TDPTypeFilterRec rec;
  // The record describes a reference value, for which the concrete reference kinds are offered on
  // a form or desktop, so the refusal below is down to the common class and not to the value.
  InitDPTypeFilterRec(rec);
  rec.ValueClass = &TAtomDataAddr::StaticClass();
  const TClassInfo& common = TDCustomRefButton::StaticClass();
  EXPECT_FALSE(DataFieldClassOps(common).AcceptsValueKind(common, rec));
  EXPECT_EQ(DataFieldClassOps(common).GetFieldKindCode(common), 1);
  // Stored forms name the kinds by class: each is a scenario-entity class.
  for (const char* name : {"TDEditField", "TDComboField", "TDCheckField", "TDRefButton", "TDRefIcon",
                           "TFieldActionButton"})
    EXPECT_NO_THROW(GetScenarioEntityClasses().ClassByName(name)) << name;
}

TEST_F(DataFieldsTest, NewControlsTakeTheirSizesAndLabels) {
  struct TCase {
    const char* what;
    std::function<TEditableDataFieldCustom&()> make;
    int32_t width, height;
    bool labelled;
  };
  // The rows hold factories and not fields, so each field is made inside the loop, after shown_
  // has been turned off. Fields made while the table is built would already have been shown, and
  // their sizes could have grown.
  const TCase cases[] = {
      {"text", [&]() -> TEditableDataFieldCustom& { return Field<TDEditField>(Addr(*name_)); }, 100, 20, true},
      {"check", [&]() -> TEditableDataFieldCustom& { return Field<TDCheckField>(Addr(*ready_)); }, 100, 20, false},
      {"combo", [&]() -> TEditableDataFieldCustom& { return Field<TDComboField>(Addr(*sort_)); }, 100, 25, true},
      {"action", [&]() -> TEditableDataFieldCustom& { return Field<TFieldActionButton>(Addr(*name_)); }, 30, 30,
       false},
      {"reference", [&]() -> TEditableDataFieldCustom& { return Field<TDRefButton>(Addr(*ownerRef_)); }, 30, 30,
       false},
      {"icon", [&]() -> TEditableDataFieldCustom& { return Field<TDRefIcon>(Addr(*ownerRef_)); }, 40, 40, true},
  };
  // The sizes a new control is given; shown, a panel grows to its content.
  shown_ = false;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TEditableDataFieldCustom& field = c.make();
    auto* control = dynamic_cast<TZnCustomPanel*>(field.GetControl());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Width(), c.width);
    EXPECT_EQ(control->Height(), c.height);
    // The masked options are compared with the whole mask, so all three bits must be set; a test
    // against zero would pass with just one of them.
    EXPECT_EQ((control->Options() & (opSizeEditor | opDesign | opFullRepaint)),
              opSizeEditor | opDesign | opFullRepaint);
    EXPECT_EQ(field.LinkedLabel() != nullptr, c.labelled);
    // The kind is let go before the next one is made, and the reference is not used after this
    // call.
    field.Release();
  }
  // The loop has released its own icon, so another is made for the check of the inner button.
  // shown_ is still off here.
  TDRefIcon& icon = Field<TDRefIcon>(Addr(*ownerRef_));
  EXPECT_NE(icon.Button()->Options() & opTransparent, 0u);
}

// --- The text field -----------------------------------------------------------------------

TEST_F(DataFieldsTest, NumbersAndDatesHideAnEmptyValueAndAnEditStartsFromThePartsText) {
  // Field() does not write HideZeroValue, so the different flags on these three fields come from
  // the kind of attribute behind each part.
  TDEditField& number = Field<TDEditField>(Addr(*numberAttr_));
  TDEditField& date = Field<TDEditField>(Addr(*date_));
  TDEditField& text = Field<TDEditField>(Addr(*name_));
  EXPECT_TRUE(number.HideZeroValue);
  EXPECT_TRUE(date.HideZeroValue);
  EXPECT_FALSE(text.HideZeroValue);
  EXPECT_EQ(number.Editor()->Text().Text(), "");
  EXPECT_EQ(text.Editor()->Text().Text(), "Вещь"_cp);
  // The edit of the hidden value starts from what the part shows.
  const std::string partText = PartOf(number).GetText();
  // The part's text was read before this call, so the comparison below is with the value as it
  // stood before the edit, while the editor itself was showing an empty string.
  number.BeginEdit(kEditStartRequest);
  Pump();
  ASSERT_TRUE(number.Editor()->IsEditing());
  EXPECT_EQ(number.Editor()->Text().Text(), partText);
  // A field read from storage keeps what it stored: loading sets nothing.
  auto* loaded = new TDEditField(&Form());
  // The loading bit has to be set before the part is attached. The same attribute gave true on the
  // first field; here the flag must stay false, or loading a form would override what the form had
  // stored.
  loaded->SetState(loaded->State() | kEntityLoading);
  loaded->SetDataPart(TDPAttr::CreateForAttr(Addr(*numberAttr_)));
  EXPECT_FALSE(loaded->HideZeroValue);
}

// Each row edits the name in a new pair of fields and ends the edit with one code, then checks
// three separate results: how many value writes were sent, what is stored, and whether the second
// field has gone into editing.
TEST_F(DataFieldsTest, EndingAnEditWritesOnlyAChangedTextAndEnterMovesOn) {
  struct TCase {
    const char* what;
    std::string typed;  // empty: nothing typed
    uint8_t code;
    std::string stored;
    int32_t writes;
    bool movedOn;
    bool closedByApply = false;
  } const cases[] = {
      {"Enter on a changed text", "Новая"_cp, kEditEnter, "Новая"_cp, 1, true},
      {"Enter on an unchanged text", "", kEditEnter, "Вещь"_cp, 0, true},
      {"leaving unchanged", "", kEditAccepted, "Вещь"_cp, 0, false},
      {"leaving a changed text", "Другая"_cp, kEditAccepted, "Другая"_cp, 1, false},
      {"Esc on a changed text", "Третья"_cp, kEditCancelled, "Вещь"_cp, 0, false},
      {"Enter after the apply closed the form", "Пятая"_cp, kEditEnter, "Пятая"_cp, 1, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Dropping the form makes the next Field call build a new one. Otherwise the fields of earlier
    // rows would stay on it with the same edit orders, 1 and 2, and the move to the next field
    // would be ambiguous.
    form_.reset();
    TDEditField& field = Field<TDEditField>(Addr(*name_));
    TDEditField& next = Field<TDEditField>(Addr(*numberAttr_));
    // The order numbers make the number field the successor of the name field, which is where
    // Enter is expected to lead.
    field.SetEditOrder(1);
    next.SetEditOrder(2);
    // Earlier rows change the stored name, so it is put back before each edit. The first row
    // leaves "Новая", for example, while the second expects "Вещь" to be there still.
    Store(thing_, *thingT_, *name_, *TAtomString::CreateValue("Вещь"_cp));
    Sync();
    Pump();
    // Cleared after the value is restored and synchronised, so that Writes() counts what the edit
    // sends and not the preparation.
    Commands.clear();
    field.BeginEdit(kEditStartRequest);
    Pump();
    ASSERT_TRUE(field.Editor()->IsEditing());
    if (!c.typed.empty()) {
      // With everything selected, the queued text replaces the old name instead of being inserted
      // into it.
      field.Editor()->Text().SelectAll();
      Backend().QueueText(c.typed);
      Pump();
    }
    // Set just around the end of the edit and taken back afterwards, because the source outlives
    // the form and would carry the flag into later steps. In the last row the value is still
    // written once, but editing does not move on.
    source_->ClosedByApply = c.closedByApply;
    field.Editor()->Text().FinishEdit(c.code);
    Pump();
    source_->ClosedByApply = false;
    EXPECT_EQ(Writes(), c.writes);
    EXPECT_EQ(StoredText(thing_, *name_), c.stored);
    EXPECT_EQ(next.Editor()->IsEditing(), c.movedOn);
  }
}

TEST_F(DataFieldsTest, AnEditThatCannotBeWrittenShowsHashesAndTheErrorGoesOn) {
  TDEditField& field = Field<TDEditField>(Addr(*date_));
  // kErrorBack holds for a white editor only. Green and blue come to 255 * 216 / 256 = 215 (0xD7),
  // and red, the low byte, to 215 + 39 = 254 (0xFE).
  field.Editor()->SetColor(clWhite);
  field.BeginEdit(kEditStartRequest);
  Pump();
  ASSERT_TRUE(field.Editor()->IsEditing());
  Backend().QueueText("не дата"_cp);
  Pump();
  // The exception reaches the caller, yet the field has already switched to its error look by
  // then: the checks that follow read the state left behind by the failed call.
  EXPECT_THROW(field.Editor()->Text().FinishEdit(kEditEnter), EZnException);
  EXPECT_EQ(field.Editor()->Text().Text(), "###");
  EXPECT_TRUE(field.ErrorShown());
  EXPECT_EQ(field.Editor()->Color(), kErrorBack);
  EXPECT_EQ(Writes(), 0);
  // The next edit starts from an empty text without the template.
  field.BeginEdit(kEditStartRequest);
  Pump();
  // The hashes are a display of the failure and must not become the text the user goes on editing.
  EXPECT_EQ(field.Editor()->Text().Text(), "");
  EXPECT_EQ(field.Editor()->Text().DisplayFormat, "*");
}

// The table of edit endings calls FinishEdit directly; here Enter arrives as a queued key, so the
// way from the keyboard to the stored value is covered too.
TEST_F(DataFieldsTest, TypingAndEnterWriteTheValue) {
  TDEditField& field = Field<TDEditField>(Addr(*name_));
  field.BeginEdit(kEditStartRequest);
  Pump();
  ASSERT_TRUE(field.Editor()->IsEditing());
  field.Editor()->Text().SelectAll();
  Backend().QueueText("Стол"_cp);
  Backend().QueueKey(VK_RETURN);
  Pump();
  EXPECT_EQ(StoredText(thing_, *name_), "Стол"_cp);
  EXPECT_EQ(field.Editor()->Text().Text(), "Стол"_cp);
}

TEST_F(DataFieldsTest, AValueThatCannotBeShownGivesHashesOnReddishAndTheStoredFormKeepsTheColour) {
  TDEditField& field = Field<TDEditField>(Addr(*name_));
  field.Editor()->SetColor(clWhite);
  // A number template cannot show the text "Вещь".
  field.SetTemplate("|n|990.00|");
  field.ShowValue();
  Pump();
  EXPECT_EQ(field.Editor()->Text().Text(), "###");
  EXPECT_TRUE(field.ErrorShown());
  EXPECT_EQ(field.Editor()->Color(), kErrorBack);
  Dump(Root(), "edit-field-error");
  // Shown a second time, the colour is not blended again.
  field.ShowValue();
  // A second blend over the already reddish colour would take green and blue from 215 down to 215
  // * 216 / 256 = 181, and the editor would darken with each refresh.
  EXPECT_EQ(field.Editor()->Color(), kErrorBack);
  std::unique_ptr<TObjMaker> stored = TObjMaker::CreateNew();
  field.SaveToMaker(*stored);
  // Saving puts the field's own colour back on the editor, so the error colour does not end up in
  // the stored form as if it had been chosen. A SavedColor of -1 goes with no colour being held
  // back.
  EXPECT_EQ(field.Editor()->Color(), clWhite);
  EXPECT_EQ(field.SavedColor(), -1);
  // A value that can be shown again takes the field's own colour back.
  field.SetTemplate("");
  // The template is emptied first: with the number template still in place, showing the text would
  // fail again.
  field.ShowValue();
  EXPECT_EQ(field.Editor()->Text().Text(), "Вещь"_cp);
  EXPECT_EQ(field.Editor()->Color(), clWhite);
}

TEST_F(DataFieldsTest, TheEditorShowsOneButtonPerSelectedActionOrOneMenuButton) {
  TDEditField& field = Field<TDEditField>(Addr(*name_));
  TDPAttr& part = PartOf(field);
  Unselect(part);
  // Every action selected: the buttons are those of the visible ones, in list order.
  std::vector<TCustomAction*> visible;
  for (int32_t i = 0; i < part.Actions().Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(part.Actions().GetAction(i));
    action->Selected = true;
  }
  field.UpdateControl();
  for (int32_t i = 0; i < part.Actions().Count(); ++i)
    if (part.Actions().GetAction(i)->Visible()) visible.push_back(part.Actions().GetAction(i));
  // These two assertions guard the rest of the test. Without a hidden action the comparison could
  // not show that hidden ones are left out, and visible[0] and visible[1] are used by index
  // further down.
  ASSERT_LT(visible.size(), static_cast<size_t>(part.Actions().Count())) << "some action is hidden";
  ASSERT_GE(visible.size(), 2u);
  TZnData& editor = *field.Editor();
  std::vector<TCustomAction*> shown;
  for (int32_t i = 0; i < editor.RightButtonCount(); ++i) shown.push_back(editor.RightButtons(i)->Action());
  EXPECT_EQ(shown, visible);
  EXPECT_EQ(editor.RightButtons(0)->Text().Text(), "");
  Unselect(part);
  dynamic_cast<TDPAction*>(visible[0])->Selected = true;
  dynamic_cast<TDPAction*>(visible[1])->Selected = true;
  field.UpdateControl();
  Pump();
  ASSERT_EQ(editor.RightButtonCount(), 2);
  // Fewer buttons: the count is cut after the current message.
  dynamic_cast<TDPAction*>(visible[1])->Selected = false;
  field.UpdateControl();
  // Two is still the old count: code that reads the buttons straight after UpdateControl sees the
  // one that is about to go.
  EXPECT_EQ(editor.RightButtonCount(), 2);
  Pump();
  EXPECT_EQ(editor.RightButtonCount(), 1);

  field.SetShowPopupMenu(true);
  Pump();
  // One selected action had already left one button, so the count alone would not show the switch
  // to the menu; the image and the hint do.
  ASSERT_EQ(editor.RightButtonCount(), 1);
  EXPECT_EQ(editor.RightButtons(0)->Image().ImageName(), "res>ctl_combo_down");
  EXPECT_EQ(editor.RightButtons(0)->Hint(), "Выпадающее меню с действиями"_cp);
  // The menu lists the selected actions that are enabled.
  for (TCustomAction* action : visible) dynamic_cast<TDPAction*>(action)->Selected = true;
  visible[0]->SetEnabled(false);
  // The hidden actions were left unselected above, so the one selected action that should be
  // missing is the disabled visible[0]: n visible actions give n - 1 menu items, in the same
  // order.
  field.FillActionMenu();
  ASSERT_NE(field.ActionMenu(), nullptr);
  std::vector<TCustomAction*> listed;
  for (int32_t i = 0; i < field.ActionMenu()->Items().Count(); ++i)
    listed.push_back(field.ActionMenu()->Items().Items(i)->Action());
  EXPECT_EQ(listed, std::vector<TCustomAction*>(visible.begin() + 1, visible.end()));
}

TEST_F(DataFieldsTest, TheReadOnlyLookAndTheAutoSelectFollowModeSlotPartAndTemplate) {
  struct TCase {
    const char* what;
    bool designMode;
    TDPAEditMethod method;
    std::string editable;  // the slot's text; empty: unbound
    bool readOnly;
  } const cases[] = {
      {"run mode, typing", false, dpaeDirect, "", false},
      {"design mode", true, dpaeDirect, "", true},
      {"choosing only", false, dpaeSelect, "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_->SetDesignMode(c.designMode);
    TDEditField& field = Field<TDEditField>(Addr(*name_), c.method);
    field.UpdateRunState();
    EXPECT_EQ((field.Editor()->Options() & opReadOnly) != 0, c.readOnly);
    // Read-only must not cost the field its focus: the focusable option is expected in all three
    // rows, including the two that forbid typing.
    EXPECT_NE(field.Editor()->Options() & opFocusable, 0u);
    field.Release();
  }
  // The last row already ends in run mode; setting it again keeps the second half independent of
  // the order of the rows.
  session_->SetDesignMode(false);
  struct TSelect {
    std::string templ;
    bool deny;
    bool selects;
  } const selects[] = {{"", false, true}, {"", true, false}, {"|d|D.M.CY|", false, false}, {"|n|990.00|", false, true}};
  TDEditField& field = Field<TDEditField>(Addr(*name_));
  // One field serves all the rows, so both settings are written in each pass. A date template
  // turns the selection off even though DenyAutoSelect is false, while a number template leaves it
  // on.
  for (const TSelect& s : selects) {
    field.DenyAutoSelect = s.deny;
    field.SetTemplate(s.templ);
    field.UpdateLabel();
    EXPECT_EQ(field.Editor()->SelectAllOnEdit, s.selects) << s.templ << " " << s.deny;
  }
}

// --- Combo, check box, action button ---------------------------------------------------------

TEST_F(DataFieldsTest, TheComboListsTheEnumerationAndAChoiceWritesItsText) {
  TDComboField& field = Field<TDComboField>(Addr(*sort_));
  TZnComboBox& combo = *field.Combo();
  std::vector<std::string> items;
  combo.GetStrings(items);
  std::vector<std::string> expected;
  // The walk starts from null, and each value found is passed back in to get the next, until
  // NextValue returns false.
  const TAtomValue* value = nullptr;
  while (TEnumAtom::NextValue(TAtomDayOfWeek::StaticClass(), value)) expected.push_back(value->GetAsString());
  // Guards the comparison below, which would also hold if both lists were empty.
  ASSERT_EQ(expected.size(), 7u);
  EXPECT_EQ(items, expected);
  // Nothing stored yet: the empty value is none of them.
  EXPECT_EQ(combo.GetItemIndex(), -1);
  combo.SetItemIndex(2);
  Pump();
  // Fetched synchronises with the source before reading the part, so this sees the value that was
  // written and not just the choice made in the list.
  EXPECT_EQ(Fetched(field), expected[2]);
  field.ShowValue();
  EXPECT_EQ(combo.GetItemIndex(), 2);
  // In design mode nothing is selected and nothing is written.
  session_->SetDesignMode(true);
  field.UpdateRunState();
  // A value is stored by now, so the -1 comes from design mode and not from an empty attribute as
  // it did at the start.
  EXPECT_EQ(combo.GetItemIndex(), -1);
  Commands.clear();
  combo.SetItemIndex(4);
  EXPECT_EQ(Writes(), 0);
}

TEST_F(DataFieldsTest, TheCheckBoxWritesTrueOrFalseOnlyInRunMode) {
  TDCheckField& field = Field<TDCheckField>(Addr(*ready_));
  TZnCheckBox& box = *field.Box();
  EXPECT_EQ(box.Text().Text(), PartOf(field).GetBindingText());
  // Without this check the comparison above would pass if the binding text and the caption were
  // both empty.
  EXPECT_FALSE(box.Text().Text().empty());
  box.SetVisible(true);
  Pump();
  Click(box, 5, 10);
  EXPECT_EQ(box.Checked(), 1);
  EXPECT_EQ(Fetched(field), LogicText(true));
  // A second click at once would be a double click.
  Backend().Advance(1000);
  Click(box, 5, 10);
  EXPECT_EQ(box.Checked(), 0);
  EXPECT_EQ(Fetched(field), LogicText(false));

  session_->SetDesignMode(true);
  field.UpdateRunState();
  Commands.clear();
  // Without the pause, an unchanged box could be down to the double-click rule instead of design
  // mode. The box stands at 0, so a click that got through would show as 1.
  Backend().Advance(1000);
  Click(box, 5, 10);
  EXPECT_EQ(box.Checked(), 0);
  EXPECT_EQ(Writes(), 0);
  session_->SetDesignMode(false);
  EXPECT_EQ(Fetched(field), LogicText(false));
}

TEST_F(DataFieldsTest, TheActionButtonRunsTheFirstSelectedActionOnAPlainLeftClickInRunMode) {
  TFieldActionButton& field = Field<TFieldActionButton>(Addr(*name_));
  // With no action selected the button has nothing to run: its action is null, and a click must
  // pass without sending a command.
  Unselect(PartOf(field));
  field.ShowValue();
  EXPECT_EQ(field.Action(), nullptr);
  TZnButton& button = *field.Button();
  button.SetVisible(true);
  Pump();
  Click(button, 15, 15);
  EXPECT_TRUE(Commands.empty());

  TDPAttr& part = PartOf(field);
  part.ActionNamed("Clear").Selected = true;
  part.ActionNamed("Calc").Selected = true;
  field.ShowValue();
  // Two actions are selected, so the pointer shows which one wins: the first in the part's list,
  // not the last one selected.
  ASSERT_EQ(field.Action(), &part.ActionNamed("Clear"));
  EXPECT_EQ(button.Text().Text(), part.ActionNamed("Clear").Caption());
  // An action is in place and the session is in run mode, so the held Shift is the reason this
  // click sends nothing. The plain click that follows clears the value.
  Backend().QueueClick(ScreenOf(button, 15, 15), 0, kShiftBit);
  Pump();
  EXPECT_TRUE(Commands.empty());
  Click(button, 15, 15);
  EXPECT_EQ(StoredText(thing_, *name_), "");

  // A value is put back so that Clear would again have something to remove if the design mode
  // click got through. The commands are cleared after this, just before the click.
  Store(thing_, *thingT_, *name_, *TAtomString::CreateValue("Вещь"_cp));
  session_->SetDesignMode(true);
  field.UpdateRunState();
  Commands.clear();
  Click(button, 15, 15);
  EXPECT_TRUE(Commands.empty());
}

TEST_F(DataFieldsTest, ARefusingNotifierKeepsTheCheckBoxAsItWas) {
  TDCheckField& field = Field<TDCheckField>(Addr(*ready_));
  // The # in the question is replaced by the part's binding text, as the check of the asked text
  // shows.
  field.Notifier().Before = TSNMessage{snkYesNo, "Изменение"_cp, "Изменить #?"_cp};
  TZnCheckBox& box = *field.Box();
  std::string asked;
  // Answers the question once it shows, looking again at each idle moment (a bounded
  // number of times), with the modal result of No or Yes.
  std::function<void(int32_t, int32_t)> answer = [&](int32_t result, int32_t tries) {
    // The action runs after this call of answer has returned, so result and tries are copied,
    // while asked and answer itself are held by reference and must live until the pump is done.
    Backend().AddIdleAction([this, &asked, &answer, result, tries] {
      TZnMessageBox* question = nullptr;
      for (TZnCustomPanel* p : LivePanels())
        if (auto* found = dynamic_cast<TZnMessageBox*>(p); found != nullptr && found->Visible()) question = found;
      if (question == nullptr) {
        // Starting from 20 tries, the box is looked for up to 21 times; the last look, at 0,
        // reports the failure. The assertion leaves this idle action only, not the test, but it
        // ends the rescheduling.
        ASSERT_GT(tries, 0) << "no question was shown";
        answer(result, tries - 1);
        return;
      }
      // The text is taken before the result is set, as the box may be gone once it has its answer.
      asked = question->TextPanel().Text().Text();
      question->SetModalResult(result);
    });
  };
  // The click is only queued here. The answer is scheduled before Pump, so it is already waiting
  // when the click brings up the question; otherwise nothing would close the box.
  Backend().QueueClick(ScreenOf(box, 5, 10));
  answer(mrNo, 20);
  Pump();
  EXPECT_EQ(asked, "Изменить "_cp + PartOf(field).GetBindingText() + "?");
  EXPECT_EQ(box.Checked(), 0);
  EXPECT_EQ(Writes(), 0);
  Backend().Advance(1000);
  Backend().QueueClick(ScreenOf(box, 5, 10));
  answer(mrYes, 20);
  Pump();
  EXPECT_EQ(box.Checked(), 1);
  EXPECT_EQ(Fetched(field), LogicText(true));
}

TEST_F(DataFieldsTest, AfterLoadingAPartThatEditsInPlaceWithADefaultActionEndsTheEditWithEnter) {
  struct TCase {
    TDPAEditMethod method;
    bool semiMultiline;
  } const cases[] = {{dpaeFindAndSelect, false}, {dpaeSelect, true}};
  for (const TCase& c : cases) {
    TDEditField& field = Field<TDEditField>(OwnerAddr(*ownerName_), c.method);
    // Both rows need a default action, so that the edit method alone accounts for the different
    // outcomes.
    ASSERT_NE(PartOf(field).DefaultAction(), nullptr) << int(c.method);
    TZnTextContainer& text = field.Editor()->Text();
    // The style bit is set by hand before loading. AfterLoad must clear it for dpaeFindAndSelect
    // and leave it for dpaeSelect, and the second case could not be told apart from a bit that was
    // never set.
    text.SetTextStyle(text.TextStyle() | tsSemiMultiline);
    field.AfterLoad();
    EXPECT_EQ((text.TextStyle() & tsSemiMultiline) != 0, c.semiMultiline) << int(c.method);
  }
}

TEST_F(DataFieldsTest, TheEditorPageReplacesTheFieldPageAndEditsTheTextFieldsProperties) {
  TDEditField& field = Field<TDEditField>(Addr(*numberAttr_));
  TPropPanelClasses pages = field.GetPropPanelClassList();
  EXPECT_NE(std::find(pages.begin(), pages.end(), &TDEditPropPanel::StaticClass()), pages.end());
  EXPECT_EQ(std::find(pages.begin(), pages.end(), &TDataFieldPropPanel::StaticClass()), pages.end());

  auto* page = Make<TDEditPropPanel>(TRect{0, 0, 300, 200});
  EXPECT_EQ(page->Caption, "Редактор"_cp);
  page->SetEntity(&field);
  page->LoadControls();
  EXPECT_EQ(page->TemplateKind(), 2);
  EXPECT_EQ(page->HideZeroCheck().Checked(), 1);
  EXPECT_EQ(page->AutoSelectCheck().Checked(), 1);
  EXPECT_EQ(page->PopupMenuCheck().Checked(), 0);
  // These calls change the page's boxes; the field is checked after ApplyChanges has carried them
  // over.
  page->HideZeroCheck().SetChecked(0);
  page->AutoSelectCheck().SetChecked(0);
  page->PopupMenuCheck().SetChecked(1);
  page->ApplyChanges();
  EXPECT_FALSE(field.HideZeroValue);
  // The box and the property have opposite senses: clearing the box for automatic selection sets
  // DenyAutoSelect.
  EXPECT_TRUE(field.DenyAutoSelect);
  EXPECT_TRUE(field.ShowPopupMenu());
  struct TKind {
    TAttr* attr;
    int32_t kind;
  } const kinds[] = {{name_, 1}, {date_, 3}, {ready_, 0}};
  // The same page is pointed at one field after another, so LoadControls must replace the template
  // kind of the previous one: text gives 1, a date 3 and logic 0, after the number's 2.
  for (const TKind& k : kinds) {
    TDEditField& other = Field<TDEditField>(Addr(*k.attr));
    page->SetEntity(&other);
    page->LoadControls();
    EXPECT_EQ(page->TemplateKind(), k.kind) << k.attr->Name;
  }
}

TEST_F(DataFieldsTest, TheMapperOffersTheFieldActionsForTheSelectedKind) {
  std::unique_ptr<TCoreCustomPlugin> plugin =
      TCoreCustomPlugin::CreateForApp(TDataFieldsPlugin::StaticClass(), *app_);
  // The actions are looked up by name in the session only after the plugin has been told that the
  // session started.
  plugin->SessionStarted();
  TZnCustomAction* showForms = session_->Actions().FindByName("ShowFormsAction");
  TZnCustomAction* attrProps = session_->Actions().FindByName("AttrPropsAction");
  ASSERT_NE(showForms, nullptr);
  ASSERT_NE(attrProps, nullptr);
  EXPECT_EQ(showForms->Caption(), "Показать формы класса"_cp);
  EXPECT_EQ(attrProps->Caption(), "Свойства атрибута"_cp);
  // Without the designer's panels the actions cannot run.
  EXPECT_FALSE(showForms->Enabled());
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateForSession(TDataFieldsActionMapper::StaticClass(), session_);
  TDRefButton& button = Field<TDRefButton>(Addr(*ownerRef_));
  TDEditField& text = Field<TDEditField>(Addr(*name_));
  struct TCase {
    TCustomScenarioEntity* selected;
    bool forms, props;
  } const cases[] = {{&button, true, true}, {&text, false, true}, {&Form(), false, false}};
  for (const TCase& c : cases) {
    // Permissions are cleared before each mapping: the button allows the forms action, and without
    // this it could still count as allowed when the text field is selected.
    session_->ContextActions().Clear();
    session_->Selection().SetPrimary(c.selected);
    mapper->MapActions();
    EXPECT_EQ(session_->ContextActions().IsAllowed(showForms), c.forms) << c.selected->ClassName();
    EXPECT_EQ(session_->ContextActions().IsAllowed(attrProps), c.props) << c.selected->ClassName();
  }
  // With the designer's form list the action shows the list of the button's type.
  std::string title;
  // The hook stands in for the designer's form list and keeps the title it is given, so the result
  // can be checked without opening a window.
  TDataFieldsPlugin::SetFormListHook([&](TDCustomRefButton&, TOMType&, std::string_view t) { title = t; });
  session_->Selection().SetPrimary(&button);
  // Called on the plugin directly, as the action itself was found disabled above. The button is
  // taken from the primary selection, and the type in the title is the one its reference attribute
  // points to.
  dynamic_cast<TDataFieldsPlugin&>(*plugin).ShowForms();
  EXPECT_EQ(title, Format("Список форм класса \"%s\""_cp, {owner_->Name}));
  // The selection holds a plain pointer to a field on the form, and TearDown destroys the form
  // first, so the pointer is dropped here.
  session_->Selection().SetPrimary(nullptr);
}

}  // namespace
}  // namespace zn::test
