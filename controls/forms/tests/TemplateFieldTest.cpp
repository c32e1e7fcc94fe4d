// The template field: reading and writing stored templates, the inherited template shown
// while nothing overrides it, the override, the user's choices and edits, and the
// typical templates of each kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnTemplateField.h"
#include "controls/forms/ZnTemplateText.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// Holds the helpers the tests share. changes_ counts the field's OnChange calls, so a test can
// tell the user's changes, which fire the event, from texts set by code, which do not.
class TemplateFieldTest : public PanelTest {
 protected:
  // The kind is set before OnChange is attached, so filling the list for it can never count as a
  // change.
  TTemplateField* MakeField(uint8_t kind = tkNumber) {
    auto* f = Make<TTemplateField>(TRect{10, 10, 290, 35});
    f->SetKind(kind);
    f->OnChange = [this](TObject*) { ++changes_; };
    Pump();
    return f;
  }
  // Opens the list and clicks the first row, as the user chooses an item.
  void ChooseFirstItem(TTemplateField& f) {
    f.ComboBox().DropDown();
    Pump();
    Click(f.ComboBox().List(), 30, 5);
  }
  // Two clicks a double-click time apart.
  void ClickCheckBox(TTemplateField& f) {
    Click(f.CheckBox(), 5, 5);
    Backend().Advance(1000);
  }
  // The darkest green level of the combo box's edit part: its text's ink.
  int32_t DarkestInk(TTemplateField& f) {
    const TPixelSurface shot = Shot(f.ComboBox());
    int32_t darkest = 255;
    // The 30 rightmost columns are left out to keep the drop-down button's own dark pixels from
    // being taken for text. Green is the middle byte of the colour, hence the shift by 8.
    for (int32_t y = 0; y < shot.Height; ++y)
      for (int32_t x = 0; x < shot.Width - 30; ++x)
        darkest = std::min(darkest, static_cast<int32_t>((PixelAt(shot, x, y) >> 8) & 0xFF));
    return darkest;
  }
  std::vector<std::string> Items(TTemplateField& f) {
    std::vector<std::string> out;
    f.ComboBox().GetStrings(out);
    return out;
  }
  int32_t changes_ = 0;
};

TEST_F(TemplateFieldTest, StoredTemplatesReadIntoTheTextAndCountAndBack) {
  struct Case {
    const char* stored;
    uint8_t kind;
    const char* text;
    int32_t count;
    const char* back;
  } cases[] = {
      {"|n|@999999999990.00|", tkNumber, "@999999999990*00", 1, "|n1|@999999999990*00|"},
      {"|n2|0.00|", tkNumber, "0.00", 2, "|n2|0.00|"},
      {"|s|###|", tkString, "###", 0, "|s|###|"},
      {"|d|D.M.CY", tkNumber, "", 0, ""},
      {"", tkNumber, "", 0, ""},
      {"|s|###|", tkNumber, "###", 0, "|n1|###|"},  // the letter read never sets the kind
      {"|n2|0.00|", 0, "0.00", 2, ""},               // no kind, no stored text
  };
  // A number stored without a count reads as count 1 with its first point turned into a star, so
  // "|n|@999999999990.00|" is written back as "|n1|@999999999990*00|". With count 2 the point
  // stays and the text returns unchanged.
  for (const Case& c : cases) {
    TTemplateField* f = MakeField(c.kind);
    f->SetTemplateText(c.stored);
    EXPECT_EQ(f->CurrentText(), c.text) << c.stored;
    EXPECT_EQ(f->Count(), c.count) << c.stored;
    EXPECT_EQ(f->GetTemplateText(), c.back) << c.stored;
    EXPECT_EQ(f->Kind(), c.kind) << c.stored;
    // The override is on exactly when the stored text gave a template; a text that cannot be read
    // leaves it off, like an empty one.
    EXPECT_EQ(f->CheckBox().Checked() != 0, *c.text != 0) << c.stored;
    delete f;
  }
  EXPECT_EQ(changes_, 0) << "texts set from code fire nothing";
}

TEST_F(TemplateFieldTest, WithoutOverrideTheInheritedTextShowsDisabled) {
  TTemplateField* f = MakeField();
  EXPECT_EQ(f->CheckBox().Hint(), "Переопределить"_cp);
  // No count is stored here, so the point becomes a star and the field shows 0*00.
  f->SetInheritedTemplate("|n|0.00|");
  EXPECT_EQ(f->InheritedText(), "0*00");
  EXPECT_EQ(f->ComboBox().GetText(), "0*00");
  EXPECT_FALSE(f->ComboBox().GetEnabled());
  EXPECT_EQ(f->GetTemplateText(), "");
  Pump();
  Dump(Root(), "template-inherited");
  // Measured while the combo box is still disabled, as the reference for the enabled text below.
  const int32_t greyed = DarkestInk(*f);

  f->SetTemplateText("|n2|0.000|");
  Pump();
  Dump(Root(), "template-own");
  // Lower green means darker ink. The own text must be more than 40 levels darker, so small
  // differences in glyph shape cannot pass for a change of state.
  EXPECT_LT(DarkestInk(*f) + 40, greyed) << "the inherited text shows greyed out, the own one dark";
  EXPECT_TRUE(f->ComboBox().GetEnabled());
  EXPECT_EQ(f->ComboBox().GetText(), "0.000");
  // The closing bar is absent, so nothing is parsed and the field falls back to the inherited
  // text.
  f->SetTemplateText("|n2|0.000");
  EXPECT_EQ(f->CheckBox().Checked(), 0) << "a malformed text clears the override";
  EXPECT_EQ(f->ComboBox().GetText(), "0*00");
  EXPECT_EQ(f->GetTemplateText(), "");
  EXPECT_EQ(changes_, 0);
}

TEST_F(TemplateFieldTest, TurningTheOverrideOnStartsFromTheInheritedText) {
  TTemplateField* f = MakeField();
  f->SetInheritedTemplate("|n2|0.00|");
  ClickCheckBox(*f);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(f->CheckBox().Checked(), 1);
  EXPECT_TRUE(f->ComboBox().GetEnabled());
  EXPECT_EQ(f->CurrentText(), "0.00");
  EXPECT_EQ(f->OwnText(), "");
  // Only the inherited text is taken over, not its count of 2. The field has no count of its own,
  // and a number with count 0 is written with count 1.
  EXPECT_EQ(f->GetTemplateText(), "|n1|0.00|");

  ClickCheckBox(*f);
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(f->GetTemplateText(), "");
  EXPECT_FALSE(f->ComboBox().GetEnabled());
}

TEST_F(TemplateFieldTest, TheOwnTextOutlivesTheOverrideBeingOff) {
  TTemplateField* f = MakeField();
  f->SetInheritedTemplate("|n|0.00|");
  f->SetTemplateText("|n3|0.000|");
  // The first click turns the override off and the second turns it on again. The count 3 comes
  // back with the text, so both are kept while the inherited template shows.
  ClickCheckBox(*f);
  EXPECT_EQ(f->GetTemplateText(), "");
  EXPECT_EQ(f->ComboBox().GetText(), "0*00");
  ClickCheckBox(*f);
  EXPECT_EQ(f->GetTemplateText(), "|n3|0.000|") << "the own text comes back";
  EXPECT_EQ(changes_, 2);
}

TEST_F(TemplateFieldTest, TheDialogBuilderPlacesTheFieldAndKeepsItsCurrentLayout) {
  TZnLayout* column = NewLayout(&Root(), lkColumn, 0, 0);
  auto* field = AddControl<TTemplateField>();
  // The field builds a row of its own while it is created. If that row stayed current, the
  // dialog's next control would land inside the field instead of below it.
  EXPECT_EQ(CurrentLayout(), column) << "the field's own row is no longer current";
  EXPECT_EQ(field->Layout(), column);
  TZnLayout* row = field->OwnLayout();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Kind(), lkRow);
  EXPECT_EQ(row->IndexOf(&field->CheckBox()), 0);
  EXPECT_EQ(row->IndexOf(&field->ComboBox()), 1);
  EXPECT_EQ(field->CheckBox().WidthMode(), 1);
  EXPECT_EQ(field->HeightMode(), 1);
  EXPECT_TRUE(field->ComboBox().Editable());
  // The current layout outlives a single test, so it is reset before the panel that holds the
  // column goes away.
  SetCurrentLayout(nullptr);
}

TEST_F(TemplateFieldTest, EachKindOffersItsTypicalTemplates) {
  TTemplateField* f = MakeField(0);
  EXPECT_TRUE(Items(*f).empty());
  f->SetKind(tkString);
  // In the last item each doubled backslash is one character, so the template holds a single
  // backslash before each point.
  EXPECT_EQ(Items(*f), (std::vector<std::string>{"*", "###-######", "000\\.000\\.000\\.000"}));
  f->SetKind(tkNumber);
  EXPECT_EQ(Items(*f), (std::vector<std::string>{"@999999999990*999999", "@999 999 999 990*00", "@999999999990.00",
                                                 "@999 999 999 990", "999 999 999 990"}));
  f->SetKind(tkDate);
  EXPECT_EQ(Items(*f), (std::vector<std::string>{"D.M.CY", "D MM CY", "D.M.CY h:m:s", "h:m:s"}));
  // A kind without templates empties the list left by the previous kind.
  f->SetKind(7);
  EXPECT_TRUE(Items(*f).empty());
  EXPECT_EQ(changes_, 0);
}

TEST_F(TemplateFieldTest, AChosenItemBecomesTheOwnAndCurrentText) {
  TTemplateField* f = MakeField();
  f->SetInheritedTemplate("|n|0.00|");
  // The stored template turns the override on, which enables the combo box; without it the click
  // on the list could not choose anything.
  f->SetTemplateText("|n2|0.000|");
  ChooseFirstItem(*f);
  EXPECT_FALSE(f->ComboBox().IsDroppedDown());
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(f->CurrentText(), "@999999999990*999999");
  EXPECT_EQ(f->OwnText(), "@999999999990*999999");
  // The choice replaces the text alone: the count 2 of the earlier template is kept.
  EXPECT_EQ(f->GetTemplateText(), "|n2|@999999999990*999999|");
}

TEST_F(TemplateFieldTest, AnAcceptedEditSetsTheTextAndACancelledOneChangesNothing) {
  TTemplateField* f = MakeField();
  f->SetTemplateText("|n2|0.00|");
  // The click puts the focus into the edit part, where the queued keys then go.
  Click(f->ComboBox(), 20, 10);
  Backend().QueueText("0.0000");
  Backend().QueueKey(VK_RETURN);
  Pump();
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(f->CurrentText(), "0.0000");
  EXPECT_EQ(f->GetTemplateText(), "|n2|0.0000|");

  // Escape drops the typed text: the box shows the last accepted text again and the change count
  // stays at 1.
  Backend().QueueText("#");
  Backend().QueueKey(VK_ESCAPE);
  Pump();
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(f->CurrentText(), "0.0000");
  EXPECT_EQ(f->ComboBox().GetText(), "0.0000");
}

TEST_F(TemplateFieldTest, ANewKindClearsTheSelectionAndTheSameKindDoesNothing) {
  TTemplateField* f = MakeField(tkDate);
  f->SetTemplateText("|d|D.M.CY|");
  ChooseFirstItem(*f);
  ASSERT_NE(f->ComboBox().Selected(), nullptr);
  f->SetKind(tkDate);
  EXPECT_NE(f->ComboBox().Selected(), nullptr) << "the same kind refills nothing";
  // Refilling the list removes the chosen date item, so the selection must go with it, while the
  // template in force does not depend on the list.
  f->SetKind(tkString);
  EXPECT_EQ(f->ComboBox().Selected(), nullptr);
  EXPECT_EQ(f->ComboBox().GetText(), "D.M.CY") << "the text in force still shows";
  EXPECT_EQ(f->CurrentText(), "D.M.CY");
  EXPECT_EQ(changes_, 1) << "only the user's choice fired";
}

}  // namespace
}  // namespace zn::testing
