// Decor entities on a form of the headless backend: their controls, the slots that drive
// them in run mode, design mode overriding the slots, the design actions of the plug-in
// and the caption labels of data fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/ZnImagePanel.h"
#include "controls/core/ZnShape.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/platform/Application.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/client/ClientSession.h"
#include "session/core/SC_Plugins.h"
#include "shell/DP_Decor.h"
#include "shell/DataField.h"
#include "shell/tests/DataPartFixture.h"

namespace zn::testing {
namespace {

// A slot part holding one atom; reading it raises when asked to.
class TSlotPart : public TTestTextPart {
  ZN_CLASS(TSlotPart, TTestTextPart)

 public:
  explicit TSlotPart(TComponent* owner = nullptr) : TTestTextPart(owner) {}
  // The base refresh is not called, so the value a test put into the atom stays as it is. With
  // Fails set, each refresh raises, which stands for a value that cannot be read.
  void UpdateValue() override {
    if (Fails) RaiseError("нет значения"_cp);
  }
  // Fields take their name from this text, and their linked labels show it.
  std::string GetBindingText() override { return Binding; }
  bool Fails = false;
  std::string Binding = "Товар.Имя"_cp;
};

std::unique_ptr<TSlotPart> TextSlot(std::string_view text) {
  auto part = std::make_unique<TSlotPart>();
  part->EnsureValue()->AsAtomNode()->GetAtom()->SetAsString(text);
  return part;
}

std::unique_ptr<TSlotPart> LogicSlot(bool value) {
  auto part = std::make_unique<TSlotPart>();
  // Must come before EnsureValue: the cast on the next line is valid only because the node is then
  // made with a logic atom.
  part->AtomKind = &TAtomLogic::StaticClass();
  static_cast<TAtomLogic*>(part->EnsureValue()->AsAtomNode()->GetAtom())->SetValue(value);
  return part;
}

std::unique_ptr<TSlotPart> FailingSlot() {
  // The value underneath is false, so a decor that ignored the error and used the atom anyway
  // would be hidden or locked, and the test would notice.
  auto part = LogicSlot(false);
  part->Fails = true;
  return part;
}

// A field kind whose control is a plain panel at (100, 100, 200, 120) under its owner's
// panel.
class TLabelledField : public TEditableDataFieldCustom {
  ZN_CLASS(TLabelledField, TEditableDataFieldCustom)

 public:
  explicit TLabelledField(TComponent* owner = nullptr) : TEditableDataFieldCustom(owner) {}
  ~TLabelledField() override {
    // Children go while the field's control still exists; the control itself is deleted after
    // them.
    FreeChildren();
    delete edit_;
  }
  void CreateControl() override {
    TEditableDataFieldCustom::CreateControl();
    edit_ = new TZnPanel();
    // The last two numbers are width and height, so the right edge is at 200 and the lower one at
    // 120. The expected label bounds further down are derived from these edges.
    edit_->SetBounds(100, 100, 100, 20);
    edit_->SetParent(GetOwnerPanel());
    SetControl(edit_);
  }
  void DestroyControl() override {
    // The inherited part runs first, while the control is still there. Clearing the pointer
    // afterwards keeps the destructor from deleting the control a second time.
    TEditableDataFieldCustom::DestroyControl();
    delete edit_;
    edit_ = nullptr;
  }
  TZnPanel* Edit() const { return edit_; }

 private:
  TZnPanel* edit_ = nullptr;
};

class DecorTest : public DataPartTest {
 protected:
  void SetUp() override {
    DataPartTest::SetUp();
    // Classes have to be registered before a test makes entities of them or looks them up by name.
    RegisterDataFields();
    RegisterDecor();
    RegisterEditCtrls();
  }
  void TearDown() override {
    UnregisterEditCtrls();
    // The plug-in and the form are destroyed while their classes are still registered, and the
    // inherited teardown comes last.
    plugin_.reset();
    form_.reset();
    UnregisterDecor();
    UnregisterDataFields();
    DataPartTest::TearDown();
  }

  // A realised, shown form entity of 400 x 300 on the session.
  TSessionPanelEntity& Form() {
    // The form is made on the first call and shared afterwards, so every decor and field of a test
    // stands on the same one.
    if (form_) return *form_;
    form_ = std::make_unique<TSessionPanelEntity>();
    // The flag is added to the state before Realize, so the control is made for an entity that is
    // already a form.
    form_->SetState(form_->State() | kEntityFormEntity);
    form_->Realize();
    form_->Panel()->SetBounds(0, 0, 400, 300);
    form_->ShowControl();
    return *form_;
  }

  // A realised decor of the kind on the form and the session.
  template <typename T>
  T& NewDecor(TClientSession& session) {
    // The form is the owner, so tests hold a plain reference and do not delete the decor. Those
    // that want it gone earlier call Release.
    auto* decor = new T(&Form());
    decor->SetOwnerEntity(&Form());
    decor->SetSession(&session);
    // Realize makes the control, so the form and the session are set before it. The control stays
    // hidden until ShowControl or design mode.
    decor->Realize();
    return *decor;
  }

  TLabelledField& NewField(TClientSession& session) {
    auto* field = new TLabelledField(&Form());
    field->SetOwnerEntity(&Form());
    field->SetSession(&session);
    // The part is set before the field is realised, so the name "Цена" is there when a label is
    // made. After the move the local pointer is empty; tests reach the part through DataPart().
    auto part = std::make_unique<TSlotPart>();
    part->Binding = "Цена"_cp;
    field->SetDataPart(std::move(part));
    field->Realize();
    field->ShowControl();
    return *field;
  }

  std::unique_ptr<TSessionPanelEntity> form_;
  std::unique_ptr<TCoreCustomPlugin> plugin_;
};

// --- Classes and controls --------------------------------------------------------------

TEST_F(DecorTest, TheClassesAreRegisteredAndTheirControlsMadeHidden) {
  TClassList& classes = GetScenarioEntityClasses();
  for (const char* name : {"TDecorLabel", "TDecorImage", "TDecorPanel", "TDecorShape"})
    EXPECT_NO_THROW((void)classes.ClassByName(name)) << name;
  EXPECT_NO_THROW((void)GetPluginClasses().ClassByName("TDecorEntityPlugin"));

  TRecordingSession& session = NewSession();
  TDecorLabel& label = NewDecor<TDecorLabel>(session);
  TDecorPanel& panel = NewDecor<TDecorPanel>(session);
  TDecorImage& image = NewDecor<TDecorImage>(session);
  TDecorShape& shape = NewDecor<TDecorShape>(session);
  // A shape has no Panel() like the others; its control comes from Shape(). The common base class
  // lets one loop check all four.
  for (TZnCustomPanel* control : std::vector<TZnCustomPanel*>{label.Panel(), panel.Panel(), image.Panel(), shape.Shape()}) {
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->Visible());
    // Comparing with the mask itself requires every bit of it. The check of the image below
    // compares with 0 and so requires that none of the panel bits is set.
    EXPECT_EQ(control->Options() & kDecorOptions, kDecorOptions);
    EXPECT_EQ(control->Parent(), Form().Panel());
  }
  EXPECT_EQ(label.Panel()->Width(), 100);
  EXPECT_EQ(label.Panel()->Height(), 20);
  EXPECT_EQ(label.Panel()->FrameWidth(), 0);
  EXPECT_EQ(panel.Panel()->Options() & kDecorPanelOptions, kDecorPanelOptions);
  EXPECT_EQ(panel.Panel()->Frame(), fsSunken);
  EXPECT_EQ(image.Panel()->Options() & kDecorPanelOptions, 0u);

  // The slots of a decor and of a shape.
  ASSERT_EQ(label.GetProps().GetCount(), 5);
  // The order matters: the tests below pick slots by their position, which is caption, visibility,
  // unlocked, background and font colour.
  const char* const guids[] = {"40AC46044E40470C911DDACE6E1AD190", "5BEE8C83D7F44E1FAAE5F2473FE73DC9",
                               "9AD04765D2A14F1DB57823A08C5BBA03", "9AD04765D2A14F1DB57823A08C5BBA04",
                               "9AD04765D2A14F1DB57823A08C5BBA05"};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(label.GetProps().GetProp(i)->Guid(), guids[i]);
  EXPECT_EQ(label.GetProps().GetProp(0)->Caption(), "Заголовок"_cp);
  EXPECT_EQ(label.GetProps().GetProp(0)->ImageName(), "caption");
  ASSERT_EQ(shape.GetProps().GetCount(), 2);
  // A shape has just the visibility and unlocked slots, under the same guids as in the other
  // decors, so position 0 here is position 1 there.
  EXPECT_EQ(shape.GetProps().GetProp(0)->Guid(), guids[1]);
  EXPECT_EQ(shape.GetProps().GetProp(1)->Guid(), guids[2]);
}

// --- Slots in run mode ------------------------------------------------------------------

TEST_F(DecorTest, SlotsDriveTheControlInRunMode) {
  TRecordingSession& session = NewSession();
  ASSERT_TRUE(session.RunMode());
  struct TCase {
    const char* name;
    int32_t slot;  // position in the list
    // A maker and not a part, because a unique_ptr cannot be copied out of the constant table.
    // Each call gives a new part.
    std::unique_ptr<TSlotPart> (*make)();
    std::string text;
    bool visible;
    bool enabled;
    TColor color;
    TColor fontColor;
  };
  // Neither start colour occurs as an expected new colour, so a colour that was left alone cannot
  // be mistaken for one that was set.
  const TColor startColor = 0x00123456;
  const TColor startFont = 0x00654321;
  // The text gives red, green, blue, while TColor keeps red in the lowest byte: "#FF0000" becomes
  // 0x000000FF and "#0000FF" becomes 0x00FF0000. Spaces around the text are ignored. A text of the
  // wrong length or with other letters leaves the colour, and a slot that raises leaves the
  // control visible, enabled and in its old colour.
  const TCase cases[] = {
      {"caption", 0, [] { return TextSlot("abc"); }, "abc", true, true, startColor, startFont},
      {"hidden", 1, [] { return LogicSlot(false); }, "", false, true, startColor, startFont},
      {"locked", 2, [] { return LogicSlot(false); }, "", true, false, startColor, startFont},
      {"visibility that cannot be read", 1, FailingSlot, "", true, true, startColor, startFont},
      {"unlocked that cannot be read", 2, FailingSlot, "", true, true, startColor, startFont},
      {"background", 3, [] { return TextSlot("#FF0000"); }, "", true, true, 0x000000FF, startFont},
      {"background padded", 3, [] { return TextSlot(" #0000FF "); }, "", true, true, 0x00FF0000, startFont},
      {"background too short", 3, [] { return TextSlot("#FF00"); }, "", true, true, startColor, startFont},
      {"background no number", 3, [] { return TextSlot("#GGHHII"); }, "", true, true, startColor, startFont},
      {"background that cannot be read", 3, FailingSlot, "", true, true, startColor, startFont},
      {"font", 4, [] { return TextSlot("#00FF00"); }, "", true, true, startColor, 0x0000FF00},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a label of its own and releases it at the end, so the effect of one slot
    // cannot carry over to the next row.
    TDecorLabel& label = NewDecor<TDecorLabel>(session);
    TZnImagePanel& panel = *label.Panel();
    label.ShowControl();
    panel.SetColor(startColor);
    panel.Font().SetColor(startFont);
    TDPProp& slot = *label.GetProps().GetProp(c.slot);
    slot.SetDataPart(c.make());
    // The part's change signal makes the decor read the slot, so the signal is raised by hand
    // after the part is set.
    slot.DataPart()->DoChanged();
    EXPECT_EQ(panel.Text().Text(), c.text);
    EXPECT_EQ(panel.Visible(), c.visible);
    EXPECT_EQ(panel.GetEnabled(), c.enabled);
    EXPECT_EQ(panel.Color(), c.color);
    EXPECT_EQ(panel.Font().Color(), c.fontColor);
    label.Release();
  }

  // A shape hears visibility and unlocked only.
  TDecorShape& shape = NewDecor<TDecorShape>(session);
  shape.ShowControl();
  shape.VisibilityProp().SetDataPart(LogicSlot(false));
  shape.UnlockedProp().SetDataPart(LogicSlot(false));
  shape.VisibilityProp().DataPart()->DoChanged();
  shape.UnlockedProp().DataPart()->DoChanged();
  // Both slots apply side by side: the shape is hidden and locked at once.
  EXPECT_FALSE(shape.Shape()->Visible());
  EXPECT_FALSE(shape.Shape()->GetEnabled());
}

// --- Run and design mode ----------------------------------------------------------------

TEST_F(DecorTest, DesignModeShowsWhatWasDesignedWhateverTheSlotsSay) {
  TRecordingSession& session = NewSession();
  TDecorLabel& label = NewDecor<TDecorLabel>(session);
  TZnImagePanel& panel = *label.Panel();
  // The designed text is set before any slot is filled, so it can be told apart from the slot's
  // "42".
  label.SetText("Итого"_cp);
  label.ShowControl();
  label.CaptionProp().SetDataPart(TextSlot("42"));
  label.VisibilityProp().SetDataPart(LogicSlot(false));
  label.UnlockedProp().SetDataPart(LogicSlot(false));
  session.SetDesignMode(true);
  session.SetDesignMode(false);  // run mode begins: the designed text is kept
  for (TDPProp* slot : {&label.CaptionProp(), &label.VisibilityProp(), &label.UnlockedProp()})
    slot->DataPart()->DoChanged();
  // In run mode the slot's value covers the designed text on the control; the designed text itself
  // is kept aside.
  EXPECT_EQ(panel.Text().Text(), "42");
  EXPECT_FALSE(panel.Visible());
  EXPECT_FALSE(panel.GetEnabled());
  EXPECT_EQ(panel.Options() & opFocusable, 0u);
  EXPECT_EQ(panel.EditMode, emNone);

  session.SetDesignMode(true);
  // Switching to design mode restores the text, visibility and enabled state by itself, without a
  // signal from the slots.
  EXPECT_EQ(panel.Text().Text(), "Итого"_cp);
  EXPECT_TRUE(panel.Visible());
  EXPECT_TRUE(panel.GetEnabled());
  EXPECT_NE(panel.Options() & opFocusable, 0u);
  EXPECT_EQ(panel.EditMode, emCaptionEditor);
  // Data arriving in design mode changes none of it.
  for (TDPProp* slot : {&label.CaptionProp(), &label.VisibilityProp(), &label.UnlockedProp()})
    slot->DataPart()->DoChanged();
  EXPECT_EQ(panel.Text().Text(), "Итого"_cp);
  EXPECT_TRUE(panel.Visible());
  EXPECT_TRUE(panel.GetEnabled());

  // Back in run mode the slots that design mode overrode apply again.
  session.SetDesignMode(false);
  // No signal was raised after the switch: leaving design mode is enough to make the slots apply
  // again.
  EXPECT_FALSE(panel.Visible());
  EXPECT_FALSE(panel.GetEnabled());
  EXPECT_EQ(label.DesignText(), "Итого"_cp);

  // The shape follows the same modes.
  TDecorShape& shape = NewDecor<TDecorShape>(session);
  session.SetDesignMode(true);
  // This shape was never shown by ShowControl, so it is design mode that makes it visible.
  EXPECT_TRUE(shape.Shape()->Visible());
  EXPECT_NE(shape.Shape()->Options() & opFocusable, 0u);
  session.SetDesignMode(false);
  EXPECT_EQ(shape.Shape()->Options() & opFocusable, 0u);
}

TEST_F(DecorTest, ADoubleClickEditsTheCaptionInDesignModeOnly) {
  TRecordingSession& session = NewSession();
  TDecorLabel& label = NewDecor<TDecorLabel>(session);
  label.SetText("Метка"_cp);
  label.Panel()->SetBounds(10, 10, 100, 20);
  label.ShowControl();
  Pump();
  TZnImagePanel& panel = *label.Panel();
  auto doubleClick = [&] {
    // Moves the clock on, so that the first click of the pair does not count as the second click
    // of an earlier one. The two clicks that follow have no time between them.
    Backend().Advance(1000);
    Click(panel, 20, 10);
    Click(panel, 20, 10);
  };
  doubleClick();
  EXPECT_FALSE(panel.IsEditing());

  session.SetDesignMode(true);
  Pump();
  // The first click selects the decor in the designer; a double click on the selected
  // decor edits its caption.
  Click(panel, 20, 10);
  // The clock moves on before the pair, so the selecting click above stays a single click.
  doubleClick();
  EXPECT_TRUE(panel.IsEditing());
}

// --- Design actions --------------------------------------------------------------------

TEST_F(DecorTest, TheDesignActionsCreateDecorsAtTheClickPoint) {
  // The plug-in is kept in the fixture's member, so that TearDown can destroy it before the decor
  // classes are unregistered.
  plugin_ = TCoreCustomPlugin::CreateForApp(TDecorEntityPlugin::StaticClass(), *app_);
  auto& plugin = dynamic_cast<TDecorEntityPlugin&>(*plugin_);
  struct TAction {
    TDesignAction* action;
    const char* name;
    const char* image;
    std::string caption;
    std::string hint;
  } const actions[] = {
      {&plugin.CreatePanelAction(), "CreatePanelAction", "panel", "Создать панель 1"_cp, "Создать панель"_cp},
      {&plugin.CreateImageAction(), "CreateImageAction", "image", "Создать картинку"_cp, "Создать картинку"_cp},
      {&plugin.CreateLabelAction(), "CreateLabelAction", "text", "Создать метку 1"_cp, "Создать метку"_cp},
      {&plugin.CreateShapeAction(), "CreateShapeAction", "unit_count", "Создать фигуру 1"_cp, "Создать фигуру"_cp},
  };
  for (const TAction& a : actions) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.action->Name(), a.name);
    EXPECT_EQ(a.action->ImageName(), a.image);
    EXPECT_EQ(a.action->Caption(), a.caption);
    EXPECT_EQ(a.action->Hint(), a.hint);
    EXPECT_EQ(a.action->FormKinds, 1u << 4);
    EXPECT_EQ(a.action->GetShortCut(), 0);
  }

  // At session start the panel and shape actions join the session's actions.
  TRecordingSession& session = NewSession();
  // Called by hand once the session exists, since the actions are added to the list of that
  // session.
  plugin.SessionStarted();
  auto registered = [&](TZnCustomAction* action) {
    for (int32_t i = 0; i < session.Actions().Count(); ++i)
      if (session.Actions().GetAction(i) == action) return true;
    return false;
  };
  EXPECT_TRUE(registered(&plugin.CreatePanelAction()));
  EXPECT_TRUE(registered(&plugin.CreateShapeAction()));
  EXPECT_FALSE(registered(&plugin.CreateLabelAction()));

  // The action takes its form from the selection and its position from the click point, so design
  // mode, selection and point are set up before Execute.
  session.SetDesignMode(true);
  session.Selection().SetPrimary(&Form());
  session.Selection().ClickPoint = TPoint{13, 22};
  plugin.CreateLabelAction().Execute();
  ASSERT_EQ(Form().GetEntityCount(), 1);
  auto* label = dynamic_cast<TDecorLabel*>(Form().GetEntity(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Owner(), &Form());
  // The click point (13, 22) lands on (15, 20), the nearest multiples of 5. With the default size
  // of 100 x 20 the right edge is 115 and the lower one 40.
  EXPECT_EQ(label->Panel()->BoundsRect(), (TRect{15, 20, 115, 40}));
  EXPECT_TRUE(label->Panel()->Visible());
  EXPECT_TRUE(label->Panel()->Focused());
}

// --- Caption labels of fields ------------------------------------------------------------

TEST_F(DecorTest, ALinkedLabelStandsByItsPlacementNextToTheField) {
  TRecordingSession& session = NewSession();
  // The label of the text "Цена" measures 38 x 13 with the bundled font.
  TDecorLabel& probe = NewDecor<TDecorLabel>(session);
  // The probe is measured first because the bounds in the table are computed from its size. If the
  // font gave another size, the two ASSERTs below would stop the test before any placement is
  // compared.
  probe.SetLinkedText("Цена"_cp);
  probe.Panel()->FitToContent();
  const int32_t w = probe.Panel()->Width();
  const int32_t h = probe.Panel()->Height();
  probe.Release();
  ASSERT_EQ(w, 38);
  ASSERT_EQ(h, 13);

  // The field covers (100, 100, 200, 120). On the left the label ends 5 before it, from 95 - 38 =
  // 57 to 95, and is centred in height: 100 + (20 - 13) / 2 = 103. On the right it starts at 205.
  // Above, it is 20 high and touches the field at 100. Below, it keeps its height of 13 and is
  // centred in width: 100 + (100 - 38) / 2 = 131.
  struct TCase {
    int32_t placement;
    TRect bounds;
  } const cases[] = {
      {kLabelLeft, TRect{57, 103, 95, 116}},
      {kLabelAbove, TRect{100, 80, 138, 100}},
      {kLabelRight, TRect{205, 103, 243, 116}},
      {kLabelBelow, TRect{131, 120, 169, 133}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.placement);
    TLabelledField& field = NewField(session);
    TDecorLabel* label = field.CreateLabel(c.placement);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), "Цена"_cp);
    EXPECT_EQ(label->Panel()->BoundsRect(), c.bounds);
    EXPECT_TRUE(label->Panel()->Visible());
    EXPECT_EQ(label->Link().GetMaster(), &field);
    EXPECT_EQ(field.LinkedLabel(), label);
    TZnTextContainer& text = label->Panel()->Text();
    // Comparing each property with this flag checks both directions: a label below the field is
    // transparent, shadowed and white, and the other placements have none of that.
    const bool below = c.placement == kLabelBelow;
    EXPECT_EQ(label->Panel()->Transparent(), below);
    EXPECT_EQ((text.TextStyle() & tsShadow) != 0, below);
    EXPECT_EQ(label->Panel()->Font().Color() == 16777215, below);
    EXPECT_EQ(text.ModifyFlags() == 6, below);
    // A text that came from the field does not count as the user's, so the label can go on
    // following the field's name.
    EXPECT_FALSE(label->IsTextSetByUser());
    // A field with a label gets no second one.
    EXPECT_EQ(field.CreateLabel(c.placement), nullptr);
    // Releases the field, so that the next placement starts with a new one that has no label yet.
    field.Release();
  }
}

TEST_F(DecorTest, ALinkedLabelFollowsItsFieldAndKeepsTheUsersText) {
  TRecordingSession& session = NewSession();
  TLabelledField& field = NewField(session);
  TDecorLabel* label = field.CreateLabel(kLabelLeft);
  ASSERT_NE(label, nullptr);
  Pump();
  Dump(*Form().Panel(), "decor-linked-label");
  const TRect before = label->Panel()->BoundsRect();
  // The size stays and only the position changes, by 30 and 50. The label has to move by the same
  // amounts: from (57, 103, 95, 116) to (87, 153, 125, 166).
  field.Edit()->SetBounds(130, 150, 100, 20);
  EXPECT_EQ(label->Panel()->BoundsRect(),
            (TRect{before.Left + 30, before.Top + 50, before.Right + 30, before.Bottom + 50}));

  // The field's name follows its part until the user sets the label's text.
  auto& part = dynamic_cast<TSlotPart&>(*field.DataPart());
  part.Binding = "Стоимость"_cp;
  // The label takes over the new binding text when the part reports that it was applied; assigning
  // Binding alone signals nothing.
  part.DoApplied();
  EXPECT_EQ(label->GetText(), "Стоимость"_cp);
  // SetText marks the text as the user's, while the text taken from the field leaves that mark
  // clear. From here on the field's name is not copied to the label any more.
  label->SetText("Моя подпись"_cp);
  EXPECT_TRUE(label->IsTextSetByUser());
  part.Binding = "Сумма"_cp;
  part.DoApplied();
  EXPECT_EQ(label->GetText(), "Моя подпись"_cp);

  // A field left without a part names itself so on a label the user did not set.
  TLabelledField& other = NewField(session);
  other.Edit()->SetBounds(100, 200, 100, 20);
  TDecorLabel* otherLabel = other.CreateLabel(kLabelRight);
  ASSERT_NE(otherLabel, nullptr);
  // Removing the part is enough to rename the label, with no further signal. The text is the
  // field's own name for the case without a part.
  other.SetDataPart(nullptr);
  EXPECT_EQ(otherLabel->GetText(), "Поле ввода/вывода"_cp);

  // While loading nothing is made.
  TLabelledField& loading = NewField(session);
  // The loading bit is added to the state by hand, on a field that could otherwise have a label.
  // CreateLabel answers null and leaves no link behind.
  loading.SetState(loading.State() | kEntityLoading);
  EXPECT_EQ(loading.CreateLabel(kLabelLeft), nullptr);
  EXPECT_EQ(loading.LinkedLabel(), nullptr);
}

}  // namespace
}  // namespace zn::testing
