// The property model: captions, copies, values and editors of descriptors; the manager
// choosing adapters; the common properties of a selection and the change copied to all.
#include <gtest/gtest.h>

#include "designer/properties/DesignerCore.h"
#include "designer/properties/tests/PropFixture.h"
#include "foundation/tests/FoundationEnvironment.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {
namespace {

// An editor without control that counts its calls.
class TCountingEditor : public TListPropEditor {
 public:
  void UpdateEnabled() override { calls.push_back("UpdateEnabled"); }
  void ShowValue() override { calls.push_back("ShowValue"); }
  // No test here needs a real control, so the null only satisfies the interface.
  TControl* GetControl() override { return nullptr; }
  std::vector<std::string> calls;
};

// NewListEditor builds its editor through CreateListEditor, so descriptors of this kind hand out
// counting editors and the tests can static_cast the result.
class TCountingKind : public TCPropInteger {
  ZN_CLASS(TCountingKind, TCPropInteger)

 public:
  std::unique_ptr<TListPropEditor> CreateListEditor() override { return std::make_unique<TCountingEditor>(); }
};

// Receiver for a descriptor's change signal; the count shows how often the signal fired.
class TCounter : public TObject {
 public:
  void Fired(TObject*, intptr_t) { ++count; }
  int count = 0;
};

// The token is the percent sign with what follows up to the first space, digits or not, and the
// rest is trimmed at both ends: "%x  a b " shows "a b", and "%01" alone shows nothing.
TEST(PropDescriptor, CaptionDropsTheOrderingToken) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%03 Ширина"_cp, "Ширина"_cp}, {"Тип"_cp, "Тип"_cp}, {"%01", ""}, {"%x  a b ", "a b"}, {"", ""}};
  for (const auto& [caption, shown] : cases) {
    auto prop = TComPropCustom::CreateProp<TCPropString>(kTextKey, "", "", caption);
    EXPECT_EQ(prop->GetCaption(), shown) << caption;
  }
}

TEST(PropDescriptor, CreatePropKeepsTheDefaultImageAndCopiesTakeNoValue) {
  auto plain = TComPropCustom::CreateProp<TCPropInteger>(kWidthKey, "A\\B", "", "%01 W");
  // An empty image argument leaves the image that the integer kind sets for itself, while "pic"
  // below replaces it.
  EXPECT_EQ(plain->ImageName, "types\\NUMBERS 41");
  auto own = TComPropCustom::CreateProp<TCPropInteger>(kWidthKey, "A\\B", "pic", "%01 W");
  // The 7 is there to be lost: the copy takes key, category, caption and image, but its value
  // starts at 0.
  own->SetValue(7);
  std::unique_ptr<TComPropCustom> copy = TComPropCustom::CreateCopy(*own);
  auto& typed = CheckedCast<TCPropInteger>(*copy);
  EXPECT_EQ(copy->ClassType(), TCPropInteger::StaticClass());
  EXPECT_EQ(copy->Category, "A\\B");
  EXPECT_EQ(copy->Key, kWidthKey);
  EXPECT_EQ(copy->Caption, "%01 W");
  EXPECT_EQ(copy->ImageName, "pic");
  EXPECT_EQ(typed.Value, 0);
  // Another kind cannot be assigned.
  auto text = TComPropCustom::CreateProp<TCPropString>(kTextKey, "", "", "");
  EXPECT_THROW(own->AssignValue(*text), EInvalidCast);
}

TEST(PropDescriptor, ValuesShowInEditorsAndNeverFire) {
  auto prop = TComPropCustom::CreateProp<TCountingKind>(kWidthKey, "", "", "");
  TCounter counter;
  // The counter listens from the start, so the zero checked further down covers both SetValue and
  // SetEnabled calls.
  prop->ChangeSignal().Connect(SignalMethod<&TCounter::Fired>(&counter));
  auto e1 = prop->NewListEditor();
  auto e2 = prop->NewListEditor();
  auto& c1 = static_cast<TCountingEditor&>(*e1);
  auto& c2 = static_cast<TCountingEditor&>(*e2);
  // A new editor has already shown the value once by the time NewListEditor returns, so both logs
  // are cleared before the real checks.
  EXPECT_EQ(c1.calls, std::vector<std::string>{"ShowValue"});
  c1.calls.clear();
  c2.calls.clear();

  prop->SetValue(0);  // the value held
  EXPECT_TRUE(c1.calls.empty());
  prop->SetValue(5);
  EXPECT_EQ(c1.calls, std::vector<std::string>{"ShowValue"});
  EXPECT_EQ(c2.calls, std::vector<std::string>{"ShowValue"});
  c1.calls.clear();

  // Disabling only updates the enabled state. Enabling again also shows the value, and setting the
  // state already held calls nothing.
  prop->SetEnabled(false);
  EXPECT_EQ(c1.calls, std::vector<std::string>{"UpdateEnabled"});
  c1.calls.clear();
  prop->SetEnabled(false);
  EXPECT_TRUE(c1.calls.empty());
  prop->SetEnabled(true);
  EXPECT_EQ(c1.calls, (std::vector<std::string>{"UpdateEnabled", "ShowValue"}));
  EXPECT_EQ(counter.count, 0);

  // Changed is the path of a user's edit: the editor passes it to its descriptor, which fires the
  // signal, so the count goes from 0 to 1.
  e1->Changed();
  EXPECT_EQ(counter.count, 1);
  // A destroyed editor takes itself off its descriptor's list, leaving one of the two.
  e2.reset();
  EXPECT_EQ(prop->Editors().size(), 1u);
  // The counter is declared after prop and so dies before it; without this the signal would keep a
  // pointer to a dead receiver.
  prop->ChangeSignal().Disconnect(SignalMethod<&TCounter::Fired>(&counter));
}

TEST(PropDescriptor, DyingDescriptorRunsOnDestroyFirstThenUnbindsItsEditors) {
  auto prop = TComPropCustom::CreateProp<TCountingKind>(kWidthKey, "", "", "");
  auto editor = prop->NewListEditor();
  // A start value that cannot be a real count here, so the test also fails if OnDestroy never
  // runs.
  size_t editorsAtDestroy = 99;
  // During reset the unique_ptr is already null when the descriptor's destructor runs, so the
  // callback has to reach it through a plain pointer.
  TComPropCustom* raw = prop.get();
  prop->OnDestroy = [&](TComPropCustom*) { editorsAtDestroy = raw->Editors().size(); };
  prop.reset();
  // The editor is still bound when OnDestroy runs; it loses its descriptor only afterwards and
  // then reports itself disabled.
  EXPECT_EQ(editorsAtDestroy, 1u);
  EXPECT_EQ(editor->Descriptor(), nullptr);
  EXPECT_FALSE(editor->IsEnabled());
  editor->Changed();  // nothing to reach
}

// --- The manager -----------------------------------------------------------------------

class PropManTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The journal is one static shared by all tests, so entries of an earlier test would otherwise
    // break the exact comparisons.
    Journal().clear();
    man_.RegisterAdapters({&AdapterClassOf<TBoxAdapter>(), &AdapterClassOf<TLabelAdapter>(),
                           &AdapterClassOf<TbReportAdapter>(), &AdapterClassOf<TCReportAdapter>()});
    box1_.Name = "box1";
    box2_.Name = "box2";
    label_.Name = "label";
  }
  // The lists and selections are locals of the test bodies, so they die before the manager that
  // made their adapters.
  TPropMan man_;
  TBox box1_, box2_;
  TLabelObj label_;
};

TEST_F(PropManTest, RegisteringAClassThatIsNoAdapterNamesBothClasses) {
  EXPECT_EQ(ErrorOf([&] { man_.RegisterAdapter(TBox::StaticClass()); }),
            "Попытка зарегистрировать класс \"TBox\" в списке, котором разрешены наследники "
            "\"TComPropAdapter\""_cp);
}

TEST_F(PropManTest, PropsForJoinsTheAcceptingAdaptersInKeyOrderTheLaterWinningAKey) {
  TObject stranger;
  // An object that no adapter accepts gets an empty list, not a null one.
  EXPECT_EQ(man_.PropsFor(&stranger)->Count(), 0);

  std::unique_ptr<TPropList> list = man_.PropsFor(&box1_);
  // The box adapter offers five keys and the label adapter two; they share the text key, which
  // leaves six, sorted by key and not by the order of AddProps.
  EXPECT_EQ(KeysOf(*list),
            (std::vector<std::string>{kWidthKey, kHeightKey, kTextKey, kFlagKey, kColourKey, kBoxOnlyKey}));
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Init box1", "Init box1"}));
  // The label adapter comes after the box adapter by class name: its text stays.
  TComPropCustom* text = list->FindProp(kTextKey);
  // The box adapter lost its text descriptor but still has four others in the list, so both
  // adapters live.
  EXPECT_EQ(man_.AdapterCount(), 2);
  text->FireChanged();
  EXPECT_EQ(Journal().back(), "Write box1 " + std::string(kTextKey));
  // Two Init entries and one Write make three.
  EXPECT_EQ(Journal().size(), 3u);  // only the label adapter wrote
  list.reset();
  EXPECT_EQ(man_.AdapterCount(), 0);
}

TEST_F(PropManTest, TheFirstReportAdapterByLocaleOrderIsTheOnlyOne) {
  // The flag makes both report adapters accept the box, while the box and label adapters still
  // accept it too. Only one report adapter may serve it: "b" sorts before "C" in locale order,
  // though byte order would put "C" first.
  box1_.Report = true;
  std::unique_ptr<TPropList> list = man_.PropsFor(&box1_);
  EXPECT_EQ(KeysOf(*list), std::vector<std::string>{kReportKey});
  EXPECT_EQ(man_.AdapterCount(), 1);
}

TEST_F(PropManTest, AnAdapterGoesWithItsLastDescriptor) {
  std::unique_ptr<TPropList> list = man_.PropsFor(&label_);
  // Only the label adapter accepts a label, and it holds two descriptors, text and flag. The
  // adapter survives the first deletion and goes with the second.
  ASSERT_EQ(man_.AdapterCount(), 1);
  list->Delete(kTextKey);
  EXPECT_EQ(man_.AdapterCount(), 1);
  list->Delete(kFlagKey);
  EXPECT_EQ(man_.AdapterCount(), 0);
}

TEST_F(PropManTest, AllPropsListsEveryClassWithoutEntityOrInit) {
  std::unique_ptr<TPropList> all = man_.AllProps();
  // Five keys of the box adapter and two of the label adapter share one, which makes six; the two
  // report adapters add one key each.
  EXPECT_EQ(all->Count(), 8);
  EXPECT_TRUE(Journal().empty());
  // Nothing was read from an object, so the value is 0 and not the default width of a box.
  EXPECT_EQ(CheckedCast<TCPropInteger>(*all->FindProp(kWidthKey)).Value, 0);
  all.reset();
  EXPECT_EQ(man_.AdapterCount(), 0);
}

TEST_F(PropManTest, AFailingInitLeavesNoListAndNoAdapter) {
  box1_.Name = "bad";
  EXPECT_THROW(man_.PropsFor(&box1_), std::runtime_error);
  EXPECT_EQ(man_.AdapterCount(), 0);
  // The label itself initialises without error; its adapter must not outlive the failure of the
  // other object.
  EXPECT_THROW(man_.NewSelection({&label_, &box1_}), std::runtime_error);
  EXPECT_EQ(man_.AdapterCount(), 0);
}

// --- Selections -----------------------------------------------------------------------

TEST_F(PropManTest, NoObjectsHaveNoCommonProperties) {
  std::unique_ptr<TSelectionProps> none = man_.NewSelection({});
  // With no objects the list is null, unlike the empty list of objects that share no key.
  // ReloadValues must cope with the null.
  EXPECT_EQ(none->CommonProps(), nullptr);
  EXPECT_EQ(none->ObjectCount(), 0);
  none->ReloadValues();
}

TEST_F(PropManTest, ObjectsSharingNoKeyHaveAnEmptyCommonList) {
  box1_.Report = true;
  std::unique_ptr<TSelectionProps> selection = man_.NewSelection({&box1_, &label_});
  EXPECT_EQ(selection->CommonProps()->Count(), 0);
  EXPECT_EQ(selection->ObjectCount(), 2);
}

TEST_F(PropManTest, ACommonPropertyShowsTheFirstValueAndAnEditWritesEveryObjectOnce) {
  box1_.Text = "first";
  box2_.Text = "second";
  label_.Text = "label";
  std::unique_ptr<TSelectionProps> selection = man_.NewSelection({&box1_, &box2_, &label_});
  TPropList& common = *selection->CommonProps();
  // The boxes have six keys and the label two, so only the label's two are common to all three.
  EXPECT_EQ(KeysOf(common), (std::vector<std::string>{kTextKey, kFlagKey}));
  Journal().clear();
  selection->ReloadValues();
  auto& text = dynamic_cast<TCPropString&>(*common.FindProp(kTextKey));
  EXPECT_EQ(text.Value, "first");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // values shown come from the first object alone.
  for (const std::string& entry : Journal()) EXPECT_EQ(entry.rfind("Read box1 ", 0), 0u) << entry;

  // An edit as an editor makes it: the value goes into the descriptor, then the signal.
  Journal().clear();
  text.Value = "new";
  text.FireChanged();
  const std::string key = kTextKey;
  // The other objects are written first and the first object last. Each box appears once although
  // two adapters accept it, because only the label adapter's text descriptor stayed in its list.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Write box2 " + key, "Write label " + key, "Write box1 " + key}));
  EXPECT_EQ(box1_.Text, "new");
  EXPECT_EQ(box2_.Text, "new");
  EXPECT_EQ(label_.Text, "new");
  selection.reset();
  EXPECT_EQ(man_.AdapterCount(), 0);
}

TEST(PropManGlobal, StartUpMakesTheManagerAndTheLastEndFreesIt) {
  EXPECT_EQ(PropMan(), nullptr);
  InitializeDesignerCore();
  // Start-ups are counted: after two of them the first end leaves the same manager in place and
  // the second frees it.
  InitializeDesignerCore();
  TPropMan* man = PropMan();
  ASSERT_NE(man, nullptr);
  FinalizeDesignerCore();
  EXPECT_EQ(PropMan(), man);
  FinalizeDesignerCore();
  EXPECT_EQ(PropMan(), nullptr);
  FinalizeDesignerCore();  // one too many does nothing
}

}  // namespace
}  // namespace zn::test
