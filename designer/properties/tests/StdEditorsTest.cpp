// The editors of the value kinds on the headless backend: the controls they make, that
// showing a value is never an edit, what a user edit stores, the tool-bar editors'
// disabled look, the colour palette with its dialog, and the image editor's dialog.
#include <gtest/gtest.h>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/forms/tests/FormFixture.h"
#include "controls/images/ZnImageStore.h"
#include "controls/lists/ZnFontCombo.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "designer/properties/tests/PropFixture.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"

namespace zn::test {
namespace {

// Counts deliveries of a descriptor's change signal and ignores the sender and the argument. It
// derives from TObject like the other signal receivers here, and a test reads the count to tell a
// stored user edit from a mere display of a value.
class TFireCounter : public TObject {
 public:
  void Fired(TObject*, intptr_t) { ++count; }
  int count = 0;
};

// The colour dialog answered as scripted: it records what it was handed and gives back
// exactly the answer's colour and custom colours.
class TColorAnswer : public IZnDialogService {
 public:
  // Construction installs this object as the dialog service and keeps the one it replaced;
  // destruction puts that one back. Instances may nest, but they must be destroyed in the reverse
  // order of their creation, or an earlier service is put back too soon.
  TColorAnswer(bool ok, TColor colour, std::vector<std::string> custom)
      : ok_(ok), colour_(colour), custom_(std::move(custom)) {
    previous_ = SetDialogService(this);
  }
  ~TColorAnswer() override { SetDialogService(previous_); }
  bool OpenFiles(const TFileDialogParams&, std::vector<std::string>&) override { return false; }
  bool SaveFile(const TFileDialogParams&, std::string&) override { return false; }
  bool SelectFolder(std::string_view, std::string&) override { return false; }
  // The arguments are recorded before the refusal check, so a cancelled call is counted too. On
  // refusal neither reference is written, which is how a caller sees a cancelled dialog.
  bool SelectColor(uint32_t& color, std::vector<std::string>& customColors) override {
    Given = color;
    Handed = customColors;
    ++Calls;
    if (!ok_) return false;
    color = colour_;
    customColors = custom_;
    return true;
  }
  TColor Given = 0;
  std::vector<std::string> Handed;
  int Calls = 0;

 private:
  bool ok_;
  TColor colour_;
  std::vector<std::string> custom_;
  IZnDialogService* previous_ = nullptr;
};

class StdEditorsTest : public zn::testing::StoredFormTest {
 protected:
  // The hook a test installs captures that test's locals by reference. Clearing it here covers a
  // test that an ASSERT left early, before its own reset at the end.
  void TearDown() override {
    SetImageSelectHook(nullptr);
    zn::testing::StoredFormTest::TearDown();
  }

  // Makes a descriptor through CreateProp and ties its change signal to the shared counter. The
  // parameters run caption, image, category, because tests vary the caption most, while CreateProp
  // takes them the other way round; swapping two would still compile, since all are string views.
  template <typename T>
  std::unique_ptr<T> Make(std::string_view caption = "Prop", std::string_view image = "",
                          std::string_view category = "") {
    auto prop = TComPropCustom::CreateProp<T>(kTextKey, category, image, caption);
    prop->ChangeSignal().Connect(SignalMethod<&TFireCounter::Fired>(&fired_));
    return prop;
  }
  int Fired() const { return fired_.count; }

  // One counter for all descriptors that Make returns within a test, so Fired() is a running
  // total. A test with several descriptors compares against an earlier reading or adds up the
  // expected edits.
  TFireCounter fired_;
};

// Every kind of descriptor, one each.
std::vector<std::unique_ptr<TComPropCustom>> EveryKind() {
  // These descriptors are built directly, without key, caption or the shared counter. A new kind
  // has to be added here to be covered by the test that showing never fires.
  std::vector<std::unique_ptr<TComPropCustom>> kinds;
  kinds.push_back(std::make_unique<TCPropString>());
  kinds.push_back(std::make_unique<TCPropTextFont>());
  kinds.push_back(std::make_unique<TCPropBoolean>());
  kinds.push_back(std::make_unique<TCPropInteger>());
  kinds.push_back(std::make_unique<TCPropEnum>());
  kinds.push_back(std::make_unique<TCPropFrameStyle>());
  kinds.push_back(std::make_unique<TCPropFontSize>());
  kinds.push_back(std::make_unique<TCPropColor>());
  kinds.push_back(std::make_unique<TCPropTextAlign>());
  kinds.push_back(std::make_unique<TCPropImage>());
  return kinds;
}

TEST_F(StdEditorsTest, ShowingValuesInEveryEditorNeverFires) {
  for (std::unique_ptr<TComPropCustom>& prop : EveryKind()) {
    SCOPED_TRACE(std::string(prop->ClassName()));
    TFireCounter counter;
    prop->ChangeSignal().Connect(SignalMethod<&TFireCounter::Fired>(&counter));
    // Both editors stay alive in locals until the end of the pass, so they are still bound to the
    // descriptor when the assignment and the enable switches below refresh them. An editor dropped
    // earlier would leave nothing to check.
    auto list = prop->NewListEditor();
    auto tool = prop->NewToolBarEditor();
    // A value other than the default, shown in every bound editor.
    auto source = TComPropCustom::CreateCopy(*prop);
    // The casts are separate tests and not an else chain, and they also match derived kinds: the
    // font kind takes "Arial" as a string, and the enum, frame style and font size kinds take 3 as
    // an integer. The image kind matches none and keeps its empty value.
    if (auto* s = dynamic_cast<TCPropString*>(source.get())) s->SetValue("Arial");
    if (auto* b = dynamic_cast<TCPropBoolean*>(source.get())) b->SetValue(true);
    if (auto* i = dynamic_cast<TCPropInteger*>(source.get())) i->SetValue(3);
    if (auto* c = dynamic_cast<TCPropColor*>(source.get())) c->SetValue(0x123456);
    if (auto* a = dynamic_cast<TCPropTextAlign*>(source.get())) a->SetValue(18);
    prop->AssignValue(*source);
    for (TComPropEditor* editor : prop->Editors()) editor->ShowValue();
    // Disabling blanks the tool-bar controls and enabling fills them again. Both change control
    // contents from code, so they could be mistaken for user edits if the editors did not tell the
    // two apart.
    prop->SetEnabled(false);
    prop->SetEnabled(true);
    EXPECT_EQ(counter.count, 0);
    // The comparison works in both directions: the image kind must have no tool-bar editor, and
    // each other kind must have one.
    EXPECT_EQ(tool == nullptr, prop->InheritsFrom(TCPropImage::StaticClass()));
  }
}

TEST_F(StdEditorsTest, ToolBarEditorsMakeTheirControls) {
  auto text = Make<TCPropString>();
  auto textTool = text->NewToolBarEditor();
  // The string tool's outer control is a sizer and the edit box is its child, so the width is
  // checked on the sizer and the hint on the edit. The font size tool below differs: there the
  // control is the combo itself.
  auto* sizer = dynamic_cast<TZnToolSizer*>(textTool->GetControl());
  ASSERT_NE(sizer, nullptr);
  EXPECT_EQ(sizer->Width(), 200);
  EXPECT_GE(sizer->Height(), 20);
  EXPECT_GE(sizer->Constraints().MinHeight(), 20);
  EXPECT_EQ(static_cast<TStringTBEditor&>(*textTool).Edit().Hint(), "Текст компонента"_cp);
  EXPECT_EQ(static_cast<TStringTBEditor&>(*textTool).Edit().Parent(), sizer);

  auto number = Make<TCPropInteger>();
  auto numberTool = number->NewToolBarEditor();
  EXPECT_EQ(numberTool->GetControl()->Width(), 100);
  EXPECT_EQ(static_cast<TIntegerTBEditor&>(*numberTool).Spin().Parent(), numberTool->GetControl());

  auto choice = Make<TCPropEnum>();
  auto choiceTool = choice->NewToolBarEditor();
  EXPECT_EQ(choiceTool->GetControl()->Width(), 100);
  EXPECT_EQ(static_cast<TEnumTBEditor&>(*choiceTool).Combo().Parent(), choiceTool->GetControl());

  auto font = Make<TCPropTextFont>();
  auto fontTool = font->NewToolBarEditor();
  EXPECT_EQ(fontTool->GetControl()->Width(), 200);
  EXPECT_EQ(static_cast<TTextFontTBEditor&>(*fontTool).Combo().Hint(), "Шрифт"_cp);

  auto size = Make<TCPropFontSize>();
  auto sizeTool = size->NewToolBarEditor();
  auto* sizeCombo = dynamic_cast<TZnComboBox*>(sizeTool->GetControl());
  ASSERT_NE(sizeCombo, nullptr);
  EXPECT_GE(sizeCombo->Width(), 50);
  EXPECT_EQ(sizeCombo->Hint(), "Размер шрифта"_cp);
  // One item for each size in FontSizeList, which has 29 entries.
  EXPECT_EQ(sizeCombo->Items().Count(), 29);

  std::vector<std::unique_ptr<TComPropCustom>> buttons;
  buttons.push_back(Make<TCPropBoolean>());
  buttons.push_back(Make<TCPropColor>());
  buttons.push_back(Make<TCPropTextAlign>());
  // The three button kinds share one look, so one loop checks them through the common button base
  // class. The class name in the failure text tells which kind broke.
  for (auto& prop : buttons) {
    auto tool = prop->NewToolBarEditor();
    auto* button = dynamic_cast<TZnCustomButton*>(tool->GetControl());
    ASSERT_NE(button, nullptr) << prop->ClassName();
    EXPECT_EQ(button->Width(), 30);
    EXPECT_EQ(button->Height(), 30);
    EXPECT_TRUE(button->Flat());
  }
  EXPECT_EQ(Make<TCPropImage>()->NewToolBarEditor(), nullptr);
}

TEST_F(StdEditorsTest, SheetEditorsAreTwentyOneHighAndTheCheckBoxHasABlankCaption) {
  std::vector<std::unique_ptr<TComPropCustom>> tall;
  tall.push_back(Make<TCPropString>());
  tall.push_back(Make<TCPropEnum>());
  tall.push_back(Make<TCPropTextAlign>());
  tall.push_back(Make<TCPropTextFont>());
  // The editor is a temporary that lives until the end of the full expression, so its control
  // still exists while the height is read. Keeping the control pointer for a later statement would
  // leave it dangling.
  for (auto& prop : tall) EXPECT_EQ(prop->NewListEditor()->GetControl()->Height(), 21) << prop->ClassName();
  auto flag = Make<TCPropBoolean>();
  auto editor = flag->NewListEditor();
  EXPECT_EQ(static_cast<TBooleanListEditor&>(*editor).CheckBox().Text().Text(), " ");
}

TEST_F(StdEditorsTest, UserEditsStoreTheValueAndCallChangedOnce) {
  auto text = Make<TCPropString>();
  auto textEditor = text->NewListEditor();
  // Changing the control's own text goes through the path of a user edit, so it must store and
  // fire. SetValue on the descriptor goes the other way, from value to control, and does not fire.
  static_cast<TStringListEditor&>(*textEditor).Edit().Text().SetText("typed");
  EXPECT_EQ(text->Value, "typed");
  EXPECT_EQ(Fired(), 1);

  // Spin kinds truncate.
  for (const auto& [typed, stored] : std::vector<std::pair<double, int32_t>>{{12.7, 12}, {-3.5, -3}}) {
    // A fresh descriptor and editor for each pair, so the second result cannot lean on the first.
    // The pairs tell truncation from its neighbours: 12.7 gives 12 and not the rounded 13, and
    // -3.5 gives -3 and not the floor -4.
    auto number = Make<TCPropInteger>();
    auto editor = number->NewListEditor();
    TZnSpinEdit& spin = static_cast<TIntegerListEditor&>(*editor).Spin();
    // One decimal place is set before the value, so that a fraction can reach the editor at all.
    spin.SetDecimals(1);
    spin.SetValue(typed);
    EXPECT_EQ(number->Value, stored) << typed;
  }

  // Combo kinds store the selected item's data, 0 with nothing selected.
  auto choice = Make<TCPropEnum>();
  // The items have to be added before the editor is made, because it fills its list once and does
  // not pick up later additions.
  choice->AddItem(5, "five", "");
  choice->AddItem(7, "seven", "");
  auto choiceEditor = choice->NewListEditor();
  TZnComboBox& combo = static_cast<TEnumListEditor&>(*choiceEditor).Combo();
  // Earlier edits in this test have already raised the shared counter, so only the difference is
  // checked. The two steps take the value from 0 to 7 and back to 0, and each counts as one edit.
  const int before = Fired();
  combo.SetItemIndex(1);
  EXPECT_EQ(choice->Value, 7);
  combo.SetItemIndex(-1);
  EXPECT_EQ(choice->Value, 0);
  EXPECT_EQ(Fired(), before + 2);

  // Alignment: item data is position + 1; data 8 stores position 7's set.
  auto align = Make<TCPropTextAlign>();
  // Set 48 is position 1, so the combo must select data 2. The way back subtracts one again: data
  // 8 means position 7, whose set is 20. The offset leaves data 0 free, so it belongs to no
  // position.
  align->SetValue(48);
  auto alignEditor = align->NewListEditor();
  TZnComboBox& alignCombo = static_cast<TTextAlignListEditor&>(*alignEditor).Combo();
  EXPECT_EQ(alignCombo.SelectedData(), 2);
  alignCombo.SelectByData(8);
  EXPECT_EQ(align->Value, 20);

  auto flag = Make<TCPropBoolean>();
  auto flagEditor = flag->NewListEditor();
  static_cast<TBooleanListEditor&>(*flagEditor).CheckBox().SetChecked(1);
  EXPECT_TRUE(flag->Value);
}

TEST_F(StdEditorsTest, AnEditorWhoseDescriptorDiedIgnoresEdits) {
  auto text = Make<TCPropString>();
  auto editor = text->NewListEditor();
  // The editor outlives its descriptor here. From then on it must report itself disabled and drop
  // edits, since there is no value left to store them in.
  text.reset();
  EXPECT_FALSE(editor->IsEnabled());
  static_cast<TStringListEditor&>(*editor).Edit().Text().SetText("late");
  EXPECT_EQ(Fired(), 0);
  // Nothing is checked after this call; the test passes if showing without a descriptor simply
  // returns.
  editor->ShowValue();
}

TEST_F(StdEditorsTest, DisabledToolBarEditorsBlankTheirControlsAndShowTheValueAgain) {
  auto text = Make<TCPropString>();
  text->SetValue("abc");
  auto textTool = text->NewToolBarEditor();
  // The control is filled explicitly before the switch, so the blank text seen afterwards comes
  // from disabling and not from an editor that never showed anything.
  textTool->ShowValue();
  TZnEdit& edit = static_cast<TStringTBEditor&>(*textTool).Edit();
  EXPECT_EQ(edit.Text().Text(), "abc");
  text->SetEnabled(false);
  EXPECT_EQ(edit.Text().Text(), "");
  // Only the control was blanked; the descriptor kept "abc", and enabling reads it from there.
  text->SetEnabled(true);
  EXPECT_EQ(edit.Text().Text(), "abc");

  auto font = Make<TCPropTextFont>();
  font->SetValue("Sans");
  auto fontTool = font->NewToolBarEditor();
  fontTool->ShowValue();
  TFontCombobox& fonts = static_cast<TTextFontTBEditor&>(*fontTool).Combo();
  EXPECT_NE(fonts.Selected(), nullptr);
  // For the font combo, blank means no selected item. Clearing the selection must not store an
  // empty font name, which the return of "Sans" on enabling proves.
  font->SetEnabled(false);
  EXPECT_EQ(fonts.Selected(), nullptr);
  font->SetEnabled(true);
  ASSERT_NE(fonts.Selected(), nullptr);
  EXPECT_EQ(fonts.GetText(), "Sans");

  auto colour = Make<TCPropColor>();
  // A colour other than 0 is needed, because the disabled button shows 0 and a black value would
  // look the same in both states.
  colour->SetValue(0x00FF00);
  auto colourTool = colour->NewToolBarEditor();
  colourTool->ShowValue();
  auto& colours = static_cast<TColorTBEditor&>(*colourTool);
  EXPECT_EQ(colours.ShownColor(), 0x00FF00u);
  colour->SetEnabled(false);
  EXPECT_EQ(colours.ShownColor(), 0u);
  colour->SetEnabled(true);
  EXPECT_EQ(colours.ShownColor(), 0x00FF00u);
  // The total covers all three descriptors above, each of them blanked and filled again.
  EXPECT_EQ(Fired(), 0);
}

TEST_F(StdEditorsTest, FontSizeToolTakesOnlyIntegers) {
  auto size = Make<TCPropFontSize>();
  size->SetValue(10);
  auto tool = size->NewToolBarEditor();
  tool->ShowValue();
  auto& sizes = static_cast<TFontSizeTBEditor&>(*tool);
  // An edit of the combo's text, accepted.
  auto typed = [&](std::string_view text) {
    sizes.Combo().Text().SetText(text);
    sizes.Combo().EditEnded(1);
  };
  // Text that is no integer is refused in full: the value stays 10, the combo's text goes back to
  // "10", and no change is signalled.
  typed("abc");
  EXPECT_EQ(size->Value, 10);
  EXPECT_EQ(sizes.Combo().GetText(), "10");
  EXPECT_EQ(Fired(), 0);
  typed("14");
  EXPECT_EQ(size->Value, 14);
  EXPECT_EQ(Fired(), 1);
  // Choosing from the list stores the item's size.
  sizes.Combo().SetItemIndex(0);
  EXPECT_EQ(size->Value, 6);
}

TEST_F(StdEditorsTest, BooleanButtonImagesHintsAndClicks) {
  // The caption's leading "%05 " must not appear in the hint, which is built from the rest of the
  // caption, a colon and the word for the current state. With no image given, the button falls
  // back to the kind's default image.
  auto plain = Make<TCPropBoolean>("%05 Прозрачный"_cp);
  auto plainTool = plain->NewToolBarEditor();
  TZnButton& plainButton = static_cast<TBooleanTBEditor&>(*plainTool).Button();
  EXPECT_EQ(plainButton.Image().ImageName(), "types\\ok");
  EXPECT_EQ(plainButton.Hint(), "Прозрачный: Выключено"_cp);

  auto own = Make<TCPropBoolean>("%05 Прозрачный"_cp, "transparent");
  auto ownTool = own->NewToolBarEditor();
  TZnButton& ownButton = static_cast<TBooleanTBEditor&>(*ownTool).Button();
  EXPECT_EQ(ownButton.Image().ImageName(), "transparent");
  // The bound editor refreshes on SetValue by itself. ImageOn is still empty, so the switched-on
  // button keeps the descriptor's own image and only the hint changes.
  own->SetValue(true);
  EXPECT_EQ(ownButton.Image().ImageName(), "transparent");
  EXPECT_EQ(ownButton.Hint(), "Прозрачный: Включено"_cp);
  // ImageOn is a plain field and assigning it notifies nobody, so ShowValue must be called for the
  // button to take the new image.
  own->ImageOn = "on";
  ownTool->ShowValue();
  EXPECT_EQ(ownButton.Image().ImageName(), "on");
  EXPECT_TRUE(ownButton.Down());

  // A click on the placed button toggles it, stores the value and calls Changed once.
  ownButton.SetParent(&Desktop());
  ownButton.Show();
  Pump();
  Click(ownButton, 10, 10);
  EXPECT_FALSE(ownButton.Down());
  EXPECT_FALSE(own->Value);
  EXPECT_EQ(Fired(), 1);
  // The value went from true to false, so the button leaves the "on" image and returns to the
  // descriptor's own one. The editor refreshed itself after its own edit, without a call to
  // ShowValue.
  EXPECT_EQ(ownButton.Image().ImageName(), "transparent");
  EXPECT_EQ(ownButton.Hint(), "Прозрачный: Выключено"_cp);
}

TEST_F(StdEditorsTest, EnumEditorsFillTheirListOnce) {
  auto choice = Make<TCPropEnum>();
  choice->AddItem(1, "one", "i1");
  choice->SetValue(1);
  auto editor = choice->NewListEditor();
  TZnComboBox& combo = static_cast<TEnumListEditor&>(*editor).Combo();
  EXPECT_EQ(combo.Items().Count(), 1);
  // Added after the editor was made, so the descriptor now has two items and the combo still one.
  // Value 2 then matches nothing in the combo, which must show no selection and must not store the
  // 0 that an empty selection means for a user edit.
  choice->AddItem(2, "two", "i2");
  choice->SetValue(2);  // no item of the editor has it
  EXPECT_EQ(combo.Items().Count(), 1);
  EXPECT_EQ(combo.Selected(), nullptr);
  EXPECT_EQ(Fired(), 0);

  auto styles = Make<TCPropFrameStyle>();
  auto stylesTool = styles->NewToolBarEditor();
  // The explicit ShowValue must not add the seven frame styles a second time.
  stylesTool->ShowValue();
  EXPECT_EQ(static_cast<TEnumTBEditor&>(*stylesTool).Combo().Items().Count(), 7);
}

TEST_F(StdEditorsTest, ColourListEditorShowsThePaletteAndAddsAStrangeValue) {
  auto colour = Make<TCPropColor>();
  auto editor = colour->NewListEditor();
  TZnComboBox& combo = static_cast<TColorListEditor&>(*editor).Combo();
  // Later lines index into the list, so a wrong count has to stop the test here.
  ASSERT_EQ(combo.Items().Count(), 16);
  EXPECT_EQ(combo.Items().GetItem(9)->TagObject, 0x0000FF);
  EXPECT_EQ(combo.SelectedData(), 0);
  // The colour is not among the 16 of the palette, so showing it appends a seventeenth item and
  // selects it. Without that the combo could not display the current value.
  colour->SetValue(0x123456);
  EXPECT_EQ(combo.Items().Count(), 17);
  EXPECT_EQ(combo.SelectedData(), 0x123456);

  // -1 and items that are no number stay out of the list; the grid keeps -1.
  WritePalette("FF,FFFFFFFF,,00FF00");
  auto stored = Make<TCPropColor>();
  auto storedEditor = stored->NewListEditor();
  auto& storedList = static_cast<TColorListEditor&>(*storedEditor);
  storedList.RebuildList();
  EXPECT_EQ(storedList.Combo().Items().Count(), 2);
  auto tool = stored->NewToolBarEditor();
  // Three colours need a grid with a side of 2, so there are four cells and the last one is filled
  // with 0.
  EXPECT_EQ(static_cast<TColorTBEditor&>(*tool).GridColors(),
            (std::vector<TColor>{0xFF, 0xFFFFFFFFu, 0x00FF00, 0}));
  EXPECT_EQ(Fired(), 0);
}

TEST_F(StdEditorsTest, ColourGridOfSeventeenIsFiveByFive) {
  // Sixteen default colours and one more make 17, which no longer fit a side of 4. The side
  // becomes 5 and gives 25 cells: the extra colour sits at index 16 and cells 17 to 24 are 0.
  std::string palette = std::string(DefaultPalette()) + ",123456";
  WritePalette(palette);
  auto colour = Make<TCPropColor>();
  auto tool = colour->NewToolBarEditor();
  const std::vector<TColor> grid = static_cast<TColorTBEditor&>(*tool).GridColors();
  ASSERT_EQ(grid.size(), 25u);
  EXPECT_EQ(grid[16], 0x123456u);
  for (size_t i = 17; i < 25; ++i) EXPECT_EQ(grid[i], 0u) << i;
}

TEST_F(StdEditorsTest, ColourDialogConfirmedStoresThePaletteAndTheValue) {
  auto colour = Make<TCPropColor>("%02 Цвет"_cp, "", "Визуальные\\Фон"_cp);
  colour->SetValue(0x00FF00);
  // Held by pointer so that it can be released in the middle of the test. Its second custom colour
  // is not hexadecimal, so only 1A2B3C may reach the stored palette.
  auto answer = std::make_unique<TColorAnswer>(true, 0x123456, std::vector<std::string>{"ColorA=1A2B3C", "ColorB=zz"});
  auto editor = colour->NewListEditor();
  auto& list = static_cast<TColorListEditor&>(*editor);
  list.ChooseColor();
  // The dialog gets the current value as its starting colour and the whole palette as custom
  // colours, named by letter from ColorA to ColorP for 16 entries.
  EXPECT_EQ(answer->Given, 0x00FF00u);
  ASSERT_EQ(answer->Handed.size(), 16u);
  EXPECT_EQ(answer->Handed.front(), "ColorA=000000");
  EXPECT_EQ(answer->Handed.back(), "ColorP=FFFFFF");
  EXPECT_EQ(ReadPalette(), "1A2B3C");
  EXPECT_EQ(colour->Value, 0x123456u);
  EXPECT_EQ(Fired(), 1);
  // The list is rebuilt from the new palette, with the value as an extra swatch.
  EXPECT_EQ(list.Combo().Items().Count(), 2);
  EXPECT_EQ(list.Combo().SelectedData(), 0x123456);

  // The tool button's hint and the dialog from its drop-down.
  auto tool = colour->NewToolBarEditor();
  tool->ShowValue();
  auto& button = static_cast<TColorTBEditor&>(*tool);
  // The hint joins the category and the caption with a backslash and leaves out the caption's "%02
  // " prefix.
  EXPECT_EQ(button.Button().Hint(), "Визуальные\\Фон\\Цвет"_cp);
  {
    // Installed on top of the first answer for this block only; at the closing brace the first one
    // is the dialog service again. The two returned colours give a palette grid with a side of 2,
    // hence the two columns.
    TColorAnswer other(true, 0x00AA00, {"ColorA=00AA00", "ColorB=1A2B3C"});
    button.ChooseOther();
    EXPECT_EQ(colour->Value, 0x00AA00u);
    EXPECT_EQ(button.ShownColor(), 0x00AA00u);
    EXPECT_EQ(ReadPalette(), "00AA00,1A2B3C");
    EXPECT_EQ(button.Grid().GetColumnCount(), 2);
    EXPECT_EQ(Fired(), 2);
  }

  // Released before the next service is installed. Releasing it later would put the original
  // service back while the cancelling one was meant to be active.
  answer.reset();
  TColorAnswer cancel(false, 0x654321, {});
  list.ChooseColor();
  button.ChooseOther();
  // Two calls show that both editors really opened the dialog, so the unchanged value, palette and
  // count below are the effect of cancelling.
  EXPECT_EQ(cancel.Calls, 2);
  EXPECT_EQ(colour->Value, 0x00AA00u);
  EXPECT_EQ(ReadPalette(), "00AA00,1A2B3C");
  EXPECT_EQ(Fired(), 2);
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

// A picture of one named part, and an empty part after it.
std::unique_ptr<TZnImage> NamedPicture(std::string_view name) {
  // The trailing empty part is deliberate: the editor has to drop it, so a picture made here with
  // two parts must be stored with one.
  auto image = std::make_unique<TZnImage>();
  image->BasePart().SetSourceName(name);
  image->AddPart();
  return image;
}

TEST_F(StdEditorsTest, ImageEditorChoosesAndErasesThePicture) {
  auto image = Make<TCPropImage>();
  auto editor = image->NewListEditor();
  auto& field = static_cast<TImageListEditor&>(*editor);
  EXPECT_EQ(field.GetControl()->Height(), 21);
  EXPECT_EQ(field.ViewButton().Hint(), "Выбор"_cp);
  EXPECT_EQ(field.EraseButton().Hint(), "Очистка"_cp);

  // A marker address that is never dereferenced. Starting from null would let the check below pass
  // even if the hook had never run.
  const TZnImage* shown = reinterpret_cast<const TZnImage*>(1);
  bool answer = false;
  SetImageSelectHook([&](const TZnImage* current, std::unique_ptr<TZnImage>& chosen) {
    shown = current;
    if (answer) chosen = NamedPicture("pic");
    return answer;
  });
  field.Choose();  // cancelled
  EXPECT_EQ(shown, nullptr);
  EXPECT_EQ(image->Value(), nullptr);
  EXPECT_EQ(Fired(), 0);

  answer = true;
  field.Choose();
  ASSERT_NE(image->Value(), nullptr);
  EXPECT_EQ(image->Value()->PartCount(), 1);
  EXPECT_EQ(Fired(), 1);
  EXPECT_FALSE(field.Field().Image().IsEmpty());
  // Only the address is kept, for comparison. The next Choose replaces the picture, so this
  // pointer must not be followed afterwards.
  const TZnImage* before = image->Value();
  field.Choose();
  EXPECT_EQ(shown, before);

  field.Erase();
  EXPECT_EQ(image->Value(), nullptr);
  EXPECT_TRUE(field.Field().Image().IsEmpty());
  // Two accepted choices and one erase; the cancelled first call added nothing.
  EXPECT_EQ(Fired(), 3);
  SetImageSelectHook(nullptr);
}

}  // namespace
}  // namespace zn::test

namespace zn::testing {
namespace {

using namespace zn::ComProps;
using namespace zn::StdProps;

// The image editor on a form of its own, running its real dialog; the dialog is driven
// from inside its modal run.
class ImageSelectDialogTest : public DialogTestOn<StoredFormTest> {
 protected:
  // The base fixture is set up first, then the picture store, then the editor on its form. The
  // store is registered under 2, the same number the test passes to MakeImageAddress, and names
  // starting with "sys>" resolve in it.
  void SetUp() override {
    DialogTestOn<StoredFormTest>::SetUp();
    // The system pictures, as the client application registers them.
    ImageMan()->RegisterStore(
        std::make_unique<TImageRegStore>("Системные иконы"_cp, "SystemImages", "sys"), 2);
    form_ = MakeForm<TZnForm>(TRect{10, 10, 310, 110});
    prop_ = TComPropCustom::CreateProp<TCPropImage>(test::kTextKey, "", "", "Картинка"_cp);
    prop_->ChangeSignal().Connect(SignalMethod<&Counter::Fired>(&fired_));
    editor_ = prop_->NewListEditor();
    // The editor's control sits on a real, shown form because the dialog places itself by the
    // screen position of the view button.
    field().GetControl()->SetParent(form_);
    field().GetControl()->SetBounds(10, 10, 200, 21);
    form_->Show();
    Pump();
  }
  void TearDown() override {
    // The editor goes before its descriptor, and both go before the base fixture takes down the
    // form, which this class holds only as a plain pointer.
    editor_.reset();
    prop_.reset();
    DialogTestOn<StoredFormTest>::TearDown();
  }
  TImageListEditor& field() { return static_cast<TImageListEditor&>(*editor_); }
  // Runs the editor's view button; the step sees the open dialog.
  void ChooseWith(const std::function<void(TImageSelectDialog&)>& step) {
    // The step must be queued before Choose, which does not return until the modal dialog closes.
    // Each step therefore has to end by clicking a button. The ASSERT leaves only this lambda and
    // not the calling test.
    During([this, step] {
      auto* d = LivePanel<TImageSelectDialog>();
      ASSERT_NE(d, nullptr);
      step(*d);
    });
    field().Choose();
  }
  static std::unique_ptr<TZnImage> Composite(std::string_view names) {
    auto image = std::make_unique<TZnImage>();
    // A colon separates the names of the parts, so "sys>image:sys>view" makes an image of two
    // parts.
    image->SetName(names, 1);
    return image;
  }

  struct Counter : TObject {
    void Fired(TObject*, intptr_t) { ++count; }
    int count = 0;
  };
  TZnForm* form_ = nullptr;
  std::unique_ptr<TCPropImage> prop_;
  std::unique_ptr<TListPropEditor> editor_;
  // Declared after prop_, so it would be destroyed first while the descriptor's signal still
  // points to it; TearDown has released the descriptor by then.
  Counter fired_;
};

TEST_F(ImageSelectDialogTest, OpensBesideTheButtonPresetAndCancelChangesNothing) {
  // The current picture: a base part, then an empty part.
  auto current = Composite("sys>image");
  // The empty part makes the count 2, which lets the check after Cancel show that the picture was
  // not even tidied up.
  current->AddPart();
  prop_->SetValue(std::move(current));
  const TZnImage* before = prop_->Value();
  // Read before the dialog opens and compared inside the modal run with the dialog's top-left
  // corner.
  const TPoint button = GetTargetScreenCenter(&field().ViewButton());
  ChooseWith([&](TImageSelectDialog& d) {
    EXPECT_EQ(d.GetCaption()->Text(), "Редакция картинки"_cp);
    EXPECT_EQ(d.GetIcon()->ImageName(), "image");
    EXPECT_TRUE(d.IsModal());
    // The one selector fills the content above the button row.
    TZnImageSelector& s = d.Selector();
    EXPECT_EQ(s.Parent(), d.OkButton().Parent());
    EXPECT_GT(s.Width(), d.ClientWidth() - 20);
    EXPECT_LT(s.Top() + s.Height(), d.OkButton().Top());
    EXPECT_EQ(LiveCount<TZnImageSelector>(), 1);
    // Its top-left corner at the centre of the button, as it fits on the screen there.
    const TRect r = d.GetScreenBounds();
    EXPECT_EQ((TPoint{r.Left, r.Top}), button);
    // Preset: the base picture in the whole square, every other slot empty.
    EXPECT_EQ(s.Image().Part(0).GetSource().Address, MakeImageAddress(2, "image"));
    for (int32_t slot = 1; slot < s.SlotCount(); ++slot) EXPECT_TRUE(s.Image().Part(slot).IsEmpty());
    // The picture is drawn in the square; clearing its slot leaves the background.
    const TRect square = s.SquareRect();
    // Samples the middle of the width and three quarters of the height, a spot the picture covers.
    // In a square from 0 to 100 that is 50, 75. The background is taken one pixel inside the
    // corner instead.
    const TPoint inPicture{square.Left + (square.Right - square.Left) / 2,
                           square.Top + (square.Bottom - square.Top) * 3 / 4};
    auto pixel = [&](const TPoint& p) {
      // Pending messages are handled first, so the snapshot shows the selector after its latest
      // repaint and not the state before ClearSlot.
      Pump();
      return PixelAt(Backend().Snapshot(s.Handle()), p.X, p.Y);
    };
    const TColor background = pixel(TPoint{square.Left + 1, square.Top + 1});
    EXPECT_NE(pixel(inPicture), background);
    Dump(d, "image-select-dialog");
    s.ClearSlot(0);  // an edit that Cancel throws away
    EXPECT_EQ(pixel(inPicture), background);
    ClickButton(d.CancelButton());
  });
  // The addresses are equal, so the value is the same object and not an equal copy. With the count
  // still at 2, Cancel has left it untouched.
  EXPECT_EQ(prop_->Value(), before);
  EXPECT_EQ(prop_->Value()->PartCount(), 2);
  EXPECT_EQ(fired_.count, 0);
  EXPECT_FALSE(field().Field().Image().IsEmpty());
  EXPECT_EQ(LiveCount<TImageSelectDialog>(), 0);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(ImageSelectDialogTest, OkMakesTheSelectorsPictureWithoutEmptyPartsTheValue) {
  struct Case {
    const char* names;   // what the selector shows at OK; "" clears every slot
    int32_t parts;       // parts of the new value; -1: no value
  };
  // The counter is never reset between cases, so the expected total grows by one per OK. The
  // SetValue at the start of each case adds nothing to it.
  int expectFired = 0;
  for (const Case& c : {Case{"sys>image:sys>view", 2}, Case{"sys>view", 1}, Case{"", -1}}) {
    SCOPED_TRACE(c.names);
    // Each case starts from a picture that differs from its result, so an OK that stored nothing
    // would be noticed, also in the case that clears the value.
    prop_->SetValue(Composite("sys>eraser"));
    ChooseWith([&](TImageSelectDialog& d) {
      auto shown = Composite(c.names);
      d.Selector().SetImage(*c.names != 0 ? shown.get() : nullptr);
      ClickButton(d.OkButton());
    });
    EXPECT_EQ(fired_.count, ++expectFired);
    // With all slots empty the value becomes null and not an image without parts.
    if (c.parts < 0) {
      EXPECT_EQ(prop_->Value(), nullptr);
      EXPECT_TRUE(field().Field().Image().IsEmpty());
      continue;
    }
    ASSERT_NE(prop_->Value(), nullptr);
    ASSERT_EQ(prop_->Value()->PartCount(), c.parts);
    auto expected = Composite(c.names);
    // The expected image is built from the same names, and the parts are compared by index, so
    // their order is checked as well as their sources.
    for (int32_t i = 0; i < c.parts; ++i)
      EXPECT_EQ(prop_->Value()->Part(i).GetSource().Address, expected->Part(i).GetSource().Address)
          << i;
    EXPECT_FALSE(field().Field().Image().IsEmpty());
  }
  EXPECT_TRUE(Errors.empty());
}

}  // namespace
}  // namespace zn::testing
