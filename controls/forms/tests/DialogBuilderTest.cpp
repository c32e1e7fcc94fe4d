// The dialog builder: captioned controls in their rows, columns and group boxes, the
// current layout and its stack around nested and failing constructors, the button size
// styles and the other building routines.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/widgets/tests/ExtCtrlsFixture.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// A compound control that builds its inside with the builder.
class TSelfBuilding : public TZnCustomPanel {
  ZN_CLASS(TSelfBuilding, TZnCustomPanel)

 public:
  explicit TSelfBuilding(TComponent* owner = nullptr) : TZnCustomPanel(owner) {
    // NewLayout makes Inner the current layout, so the AddControl on the next line puts Part
    // inside this panel. The constructor does not put the caller's layout back; the builder
    // routine that runs it has to.
    Inner = NewLayout(this, lkColumn, 0, 0);
    Part = AddControl<TZnPanel>();
  }
  TZnLayout* Inner = nullptr;
  TZnPanel* Part = nullptr;
};

// A control whose constructor fails after it opened a layout of its own.
class TFailing : public TZnCustomPanel {
  ZN_CLASS(TFailing, TZnCustomPanel)

 public:
  explicit TFailing(TComponent* owner = nullptr) : TZnCustomPanel(owner) {
    // The exception leaves while this layout is the current one, so the builder has a changed
    // current layout to undo.
    NewLayout(this, lkRow, -1, -1);
    throw std::runtime_error("no");
  }
};

// Gives each test a host panel with a column layout that is already the builder's current layout.
// A test that makes another layout current has to return to outer_ before it adds more controls to
// the host.
class DialogBuilderTest : public ExtCtrlsTest {
 protected:
  void SetUp() override {
    ExtCtrlsTest::SetUp();
    // The host's width of 300 is where the layout sizes of 300 expected in the tests below come
    // from.
    host_ = Make<TZnCustomPanel>(TRect{0, 0, 300, 200});
    // A margin or spacing of -1 asks for the default, while 0 is taken literally. The call also
    // makes outer_ current.
    outer_ = NewLayout(host_, lkColumn, -1, -1);
  }

  TZnCustomPanel* host_ = nullptr;
  TZnLayout* outer_ = nullptr;
};

TEST_F(DialogBuilderTest, CaptionKindsBuildTheirRowColumnGroupBoxOrHint) {
  const auto caption = "Имя"_cp;
  const struct {
    const char* What;
    std::string Caption;
    uint8_t Kind;
  } cases[] = {
      {"left", caption, ckLeft},  {"top", caption, ckTop},   {"group box", caption, ckGroupBox},
      {"light group box", caption, ckLightGroupBox}, {"hint", caption, ckHint}, {"no caption", "", ckLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // All cases add to the same outer layout, so the item of this case sits at the count taken
    // before the call: 0 for the first case, 1 for the second and so on.
    const int32_t index = outer_->GetCount();
    TZnEdit* edit = AddEdit(c.Caption, c.Kind);
    EXPECT_EQ(CurrentLayout(), outer_) << "the outer layout is current again";
    EXPECT_EQ(LayoutStackCount(), 0);
    ASSERT_EQ(outer_->GetCount(), index + 1) << "one item of the outer layout";
    EXPECT_EQ(edit->Parent() != nullptr, true);
    // The layout size is a share for the aligner, not the final width: it is 300 in every case,
    // with nothing taken off for margins or a label.
    EXPECT_EQ(edit->GetLayoutSize().cx, 300);
    const TZnLayoutItem& item = outer_->GetItem(index);
    TZnImagePanel* label = CaptionLabelOf(*edit);
    // Without a caption, or with one shown as a hint, no container is built and the edit itself is
    // the item. An empty caption wins over the kind, here ckLeft.
    if (c.Caption.empty() || c.Kind == ckHint) {
      EXPECT_EQ(item.Panel, edit);
      EXPECT_EQ(edit->ShowHint(), c.Kind == ckHint && !c.Caption.empty());
      EXPECT_EQ(edit->Hint(), c.Caption.empty() ? "" : c.Caption);
      EXPECT_EQ(edit->Parent(), host_);
    } else if (c.Kind == ckLeft || c.Kind == ckTop) {
      // For a left or top caption the item is a bare layout and not a panel, so the label and the
      // edit stay children of the host.
      TZnLayout* around = item.Layout;
      ASSERT_NE(around, nullptr);
      EXPECT_EQ(around->Kind(), c.Kind == ckLeft ? lkRow : lkColumn);
      EXPECT_EQ(around->Margin(), 0);
      EXPECT_EQ(around->Spacing(), c.Kind == ckLeft ? 10 : 4);
      ASSERT_EQ(around->GetCount(), 2);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(around->GetItem(0).Panel, label);
      EXPECT_EQ(around->GetItem(1).Panel, edit);
      EXPECT_EQ(label->Text().Text(), c.Caption);
      EXPECT_EQ(label->Text().TextStyle(), c.Kind == ckLeft ? 98 : 10);
      EXPECT_EQ(label->GetLayoutSize().cx, 100);
      EXPECT_EQ(label->FrameWidth(), 0);
      EXPECT_EQ(label->Image().Style(), 9);
      EXPECT_NE(label->Options() & opFullRepaint, 0u);
      // A top label fits its own height. A left label has mode 0 and takes the height of its row,
      // which the edit decides.
      EXPECT_EQ(label->HeightMode(), c.Kind == ckTop ? 1 : 0);
      // The edit stretches (width mode 0) and fits its height (1): so does the caption line.
      EXPECT_EQ(around->WidthMode(), 0);
      EXPECT_EQ(around->HeightMode(), 1);
      EXPECT_EQ(edit->Parent(), host_);
    } else {
      // A group box is a panel with a layout of its own, so here the edit's parent changes from
      // the host to the box.
      auto* box = dynamic_cast<TZnGroupBox*>(item.Panel);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->Caption().Text(), c.Caption);
      EXPECT_EQ(box->SkinType(), c.Kind == ckLightGroupBox ? skGroupBoxLight : skGroupBox);
      ASSERT_NE(box->OwnLayout(), nullptr);
      EXPECT_EQ(box->OwnLayout()->Kind(), lkColumn);
      EXPECT_EQ(box->OwnLayout()->Margin(), c.Kind == ckLightGroupBox ? 0 : 5);
      EXPECT_EQ(edit->Layout(), box->OwnLayout());
      EXPECT_EQ(edit->Parent(), box);
      // The box takes over the behaviour of the edit inside it: it stretches in width and fits in
      // height.
      EXPECT_EQ(box->WidthMode(), 0);
      EXPECT_EQ(box->HeightMode(), 1);
    }
  }
}

TEST_F(DialogBuilderTest, ALeftCaptionRowShowsTheLabelBeforeTheEdit) {
  // With a margin of 5 the rows run from 5 to 295, which is 290 wide. Less the spacing of 10, 280
  // is shared 100 to 300: the label gets 70 and the edit 210, from 85 to 295.
  outer_->SetMargin(5);
  TZnEdit* edit = AddEdit("Имя"_cp, ckLeft);
  AddEdit("Фамилия"_cp, ckLeft);
  RealignLayoutsBelow(*host_);  // as showing a dialog does
  Pump();
  TZnImagePanel* label = CaptionLabelOf(*edit);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Left(), 5);
  EXPECT_EQ(label->Top(), edit->Top()) << "one row";
  EXPECT_EQ(label->Height(), edit->Height()) << "the row fits the edit's height";
  EXPECT_GT(edit->Left(), label->Left() + label->Width()) << "the edit follows the label";
  EXPECT_EQ(edit->Left() + edit->Width(), 295) << "the row stretches across the host";
  // 100 to 300 of the rest: the label takes a quarter of what the spacing leaves.
  EXPECT_EQ(label->Width(), (290 - 10) / 4);
  Dump(*host_, "builder_rows");
}

TEST_F(DialogBuilderTest, AConstructorThatBuildsIsStillPlacedInTheCallersLayout) {
  auto* self = AddControl<TSelfBuilding>();
  EXPECT_EQ(CurrentLayout(), outer_);
  // The layout that counts is the one current before the constructor ran, although Inner was
  // current when it returned.
  EXPECT_EQ(self->Layout(), outer_);
  EXPECT_EQ(outer_->GetCount(), 1);
  EXPECT_EQ(self->Parent(), host_);
  ASSERT_NE(self->Part, nullptr);
  EXPECT_EQ(self->Part->Layout(), self->Inner);
  EXPECT_EQ(self->Part->Parent(), self) << "the inside lands in the compound control";

  // The same with a caption row around it.
  auto* captioned = AddCaptionedControl<TSelfBuilding>("Часть"_cp, ckLeft);
  EXPECT_EQ(CurrentLayout(), outer_);
  ASSERT_NE(captioned->Layout(), nullptr);
  // The control lies in the caption row, and that row is nested in the outer layout, so its own
  // layout is not outer_.
  EXPECT_EQ(captioned->Layout()->LayoutOwner(), outer_);
  EXPECT_EQ(captioned->Part->Parent(), captioned);
}

TEST_F(DialogBuilderTest, AFailingConstructorRestoresTheLayoutAndPassesTheError) {
  EXPECT_THROW(AddControl<TFailing>(), std::runtime_error);
  EXPECT_EQ(CurrentLayout(), outer_);
  EXPECT_EQ(LayoutStackCount(), 0);
  // A group box caption brings a container with its own layout besides the one opened by the
  // constructor. The current layout has to come back past both.
  EXPECT_THROW(AddCaptionedControl<TFailing>("Имя"_cp, ckGroupBox), std::runtime_error);
  EXPECT_EQ(CurrentLayout(), outer_);
  EXPECT_EQ(LayoutStackCount(), 0);
  // The builder goes on as before.
  TZnEdit* edit = AddEdit("", ckLeft);
  EXPECT_EQ(edit->Layout(), outer_);
}

TEST_F(DialogBuilderTest, TheStackNewLayoutDefaultsAndChainsWithoutAPanel) {
  // gbPush saves outer_ on the stack before the box's layout becomes current. The caller owes one
  // PopLayout for it.
  TZnGroupBox* box = AddGroupBox("Г"_cp, gbColumn | gbPush);
  EXPECT_EQ(LayoutStackCount(), 1) << "flag 8 leaves one saved layout for the caller";
  ASSERT_NE(box->OwnLayout(), nullptr);
  EXPECT_EQ(CurrentLayout(), box->OwnLayout()) << "what follows goes into the box";
  TZnEdit* inside = AddEdit("", ckLeft);
  EXPECT_EQ(inside->Parent(), box);
  PopLayout();
  EXPECT_EQ(CurrentLayout(), outer_);
  EXPECT_EQ(LayoutStackCount(), 0);
  // Popping an empty stack raises the error and leaves the current layout as it was.
  EXPECT_THROW(PopLayout(), EListError);
  EXPECT_EQ(CurrentLayout(), outer_);

  TZnGroupBox* row = AddGroupBox("Р"_cp, gbRow);
  EXPECT_EQ(CurrentLayout()->Kind(), lkRow);
  EXPECT_EQ(CurrentLayout(), row->OwnLayout());
  // Without gbPush nothing was saved, so PopLayout cannot lead back out of the row box; the layout
  // has to be set by hand.
  SetCurrentLayout(outer_);
  TZnGroupBox* bare = AddGroupBox("Б"_cp, 0);
  EXPECT_EQ(bare->OwnLayout(), nullptr) << "no inner layout without flags 1 or 2";
  EXPECT_EQ(CurrentLayout(), outer_);

  auto* panel = Make<TZnCustomPanel>(TRect{0, 0, 10, 10});
  // Opening a layout on another panel replaces the current one without touching the stack. Both
  // values of -1 become 10 here.
  TZnLayout* defaults = NewLayout(panel, lkRow, -1, -1);
  EXPECT_EQ(defaults->Margin(), 10);
  EXPECT_EQ(defaults->Spacing(), 10);
  EXPECT_EQ(CurrentLayout(), defaults);
  // A sub-layout is nested in the layout that is current at the call, and its margin of 2 and
  // spacing of 3 are used as given.
  TZnLayout* sub = NewSubLayout(lkGrid, 2, 3);
  EXPECT_EQ(sub->LayoutOwner(), defaults);
  EXPECT_EQ(sub->Kind(), lkGrid);
  EXPECT_EQ(sub->Margin(), 2);
  EXPECT_EQ(sub->Spacing(), 3);

  SetCurrentLayout(outer_);
  TZnLayout* free = NewFreeLayout();
  EXPECT_EQ(CurrentLayout(), outer_) << "a free layout does not become current";
  EXPECT_EQ(free->LayoutOwner(), outer_);
  EXPECT_EQ(free->Margin(), 0);
  EXPECT_EQ(free->Spacing(), 0);
  EXPECT_EQ(outer_->GetItem(outer_->IndexOf(free)).Width, 300);

  // A chain that ends at no panel.
  TZnLayout loose;
  // The owner chain of nested leads to loose and ends there, as loose belongs to no panel.
  TZnLayout* nested = TZnLayout::CreateFor(&loose, false, lkRow);
  for (TZnLayout* start : {&loose, nested, static_cast<TZnLayout*>(nullptr)}) {
    SetCurrentLayout(start);
    // A new control needs a parent, which is the panel found up the chain of layouts. A chain
    // without one, or no current layout at all, raises the error and leaves the starting layout
    // current.
    EXPECT_THROW(AddEdit("", ckLeft), EInvalidCast);
    EXPECT_EQ(CurrentLayout(), start);
    EXPECT_EQ(LayoutStackCount(), 0);
  }
  // The last pass left the builder without a current layout.
  SetCurrentLayout(outer_);
}

TEST_F(DialogBuilderTest, ButtonSizeStylesSetTheirSizesModesAndFlatness) {
  const int32_t joined = TZnButton().Height();  // the height a new button joins with
  // Width and height modes are 0 for stretching, 1 for fitting and 2 for a fixed size. Style 1 is
  // thus 23 high and fits its text in width, but not below 75; style 4 stretches both ways; the
  // others are fixed squares. Styles 3 and 5 share the size of 25 and differ in flatness and
  // parent colour.
  const struct {
    uint8_t Style;
    TSize Size;
    uint8_t HeightMode;
    uint8_t WidthMode;
    int32_t MinWidth;
    bool Flat;
    bool ParentColor;
  } cases[] = {
      {1, {75, 23}, 2, 1, 75, false, false}, {2, {30, 30}, 2, 2, 0, true, true},
      {3, {25, 25}, 2, 2, 0, true, true},    {5, {25, 25}, 2, 2, 0, false, false},
      {4, {300, joined}, 0, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Style);
    TZnButton* b = AddButton(c.Style, "OK", "btn", nullptr, "", ckLeft);
    EXPECT_EQ(b->GetLayoutSize(), c.Size);
    EXPECT_EQ(b->HeightMode(), c.HeightMode);
    EXPECT_EQ(b->WidthMode(), c.WidthMode);
    EXPECT_EQ(b->Constraints().MinWidth(), c.MinWidth);
    EXPECT_EQ(b->Flat(), c.Flat);
    EXPECT_EQ(b->ParentColor(), c.ParentColor);
    EXPECT_EQ(b->Text().Text(), "OK");
    EXPECT_EQ(b->Image().ImageName(), "btn");
    EXPECT_EQ(b->Image().Style(), 9);
  }
  int32_t clicks = 0;
  // The caption adds a label beside the button, while "Go" remains the button's own text. The row
  // must not stretch the button: it stays 23 high after the realign.
  TZnButton* b = AddButton(1, "Go", "", [&](TObject*, const TZnClickRecord&) { ++clicks; }, "Пуск"_cp, ckLeft);
  RealignLayoutsBelow(*host_);
  Pump();
  ASSERT_NE(CaptionLabelOf(*b), nullptr);
  EXPECT_EQ(b->Height(), 23);
  Click(*b, 5, 5);
  EXPECT_EQ(clicks, 1);
}

TEST_F(DialogBuilderTest, TheOtherRoutinesMakeTheirControlsReady) {
  int32_t changes = 0;
  TZnCheckBox* check = AddCheckBox("Флаг"_cp, [&](TObject*) { ++changes; });
  EXPECT_EQ(check->Layout(), outer_) << "no caption container";
  EXPECT_EQ(check->Text().Text(), "Флаг"_cp);
  EXPECT_EQ(check->HeightMode(), 1);
  TZnRadioButton* radio = AddRadioButton("Выбор"_cp, [&](TObject*) { ++changes; });
  EXPECT_EQ(radio->Text().Text(), "Выбор"_cp);

  int32_t presses = 0;
  // With neither an image name nor a handler the field shows no button. The next field gets both,
  // and its button carries the image.
  TZnData* plain = AddDataField("", "", ckLeft, nullptr);
  EXPECT_FALSE(plain->ShowButton());
  TZnData* field = AddDataField("btn", "Поле"_cp, ckTop, [&](TObject*) { ++presses; });
  EXPECT_TRUE(field->ShowButton());
  ASSERT_NE(field->FirstButton(), nullptr);
  EXPECT_EQ(field->FirstButton()->Image().ImageName(), "btn");

  // The first argument says whether the memo can be edited, so false sets opReadOnly.
  TZnMemo* memo = AddMemo(false, "Текст"_cp, ckLeft);
  EXPECT_NE(memo->Options() & opReadOnly, 0u);
  EXPECT_EQ(memo->Layout()->HeightMode(), 0) << "a captioned memo may grow in height";
  TZnMemo* editable = AddMemo(true, "", ckLeft);
  EXPECT_EQ(editable->Options() & opReadOnly, 0u);

  TZnSpinEdit* spin = AddSpinEdit("Число"_cp, ckLeft);
  EXPECT_EQ(spin->GetLayoutSize().cx, 300);
  EXPECT_EQ(spin->Layout()->HeightMode(), 1) << "a fixed height fits as mode 1 around it";
  int32_t choices = 0;
  TZnComboBox* combo = AddComboBox("Вид"_cp, ckLeft, [&](TObject*) { ++choices; });
  ASSERT_NE(CaptionLabelOf(*combo), nullptr);
  EXPECT_EQ(combo->GetLayoutSize().cx, 300);
  combo->AddItem("Один"_cp, "", 1);
  // Choosing an item from code raises the choice event too, once for this change.
  combo->SetItemIndex(0);
  EXPECT_EQ(choices, 1) << "the handler is the combo box's choice event";

  // The list style turns off buttons, lines and indent and selects whole rows; the tree style does
  // the opposite in all four.
  for (bool listStyle : {true, false}) {
    SCOPED_TRACE(listStyle);
    TZnTree* tree = AddTree(listStyle, "Список"_cp, ckTop);
    ASSERT_NE(CaptionLabelOf(*tree), nullptr);
    EXPECT_EQ(CaptionLabelOf(*tree)->Text().Text(), "Список"_cp);
    EXPECT_EQ(tree->GetLayoutSize().cx, 300);
    EXPECT_EQ(tree->ShowButtons(), !listStyle);
    EXPECT_EQ(tree->ShowLines(), !listStyle);
    EXPECT_EQ(tree->RowSelect(), listStyle);
    EXPECT_EQ(tree->Indent() == 0, listStyle);
  }
  TZnToolBar* bar = AddToolBar(1, 1, 2);
  EXPECT_EQ(bar->Orientation(), 1);
  EXPECT_EQ(bar->ButtonSize(), 20);
  EXPECT_EQ(bar->OwnLayout()->Margin(), 2);
  // For a tool bar a margin of -1 means 4, not the 10 that NewLayout uses.
  EXPECT_EQ(AddToolBar(0, 0, -1)->OwnLayout()->Margin(), 4);
  TZnSpacer* spacer = AddSpacer(true);
  EXPECT_TRUE(spacer->Sizable());
  TZnProgressBar* progress = AddProgressBar(1, "Ход"_cp, ckHint);
  EXPECT_EQ(progress->Orientation(), 1);
  EXPECT_TRUE(progress->ShowHint());
  TZnImagePanel* label = AddLabel("Заметка"_cp, "btn", tsHorizAlignLeft);
  EXPECT_EQ(label->Image().ImageName(), "btn");
  EXPECT_EQ(label->Text().TextStyle(), tsHorizAlignLeft);
  EXPECT_EQ(CurrentLayout(), outer_);

  // An edit that was never placed has no layout to search for a label; the answer is nil and not
  // an error.
  TZnEdit unplaced;
  EXPECT_EQ(CaptionLabelOf(unplaced), nullptr);
  EXPECT_EQ(CaptionLabelOf(*check), nullptr) << "the first item of the outer layout is no label";

  // By class reference, as stored dialogs name their controls.
  TZnCustomPanel* byClass = AddControl(TZnEdit::StaticClass());
  EXPECT_NE(dynamic_cast<TZnEdit*>(byClass), nullptr);
  // The owner is the panel of the current layout, as no owner is passed to the call.
  EXPECT_EQ(byClass->Owner(), host_);
  EXPECT_EQ(byClass->Layout(), outer_);
  // A layout class is registered but is no panel, so it is refused, and the refusal changes
  // neither the current layout nor the stack.
  EXPECT_THROW(AddControl(TZnLayout::StaticClass()), EInvalidCast);
  EXPECT_EQ(CurrentLayout(), outer_);
  EXPECT_EQ(LayoutStackCount(), 0);
}

}  // namespace
}  // namespace zn::testing
