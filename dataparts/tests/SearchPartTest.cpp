// The search part: what it sends when the field applies the typed text, what a refused
// search leaves, its page's attribute chooser, and the designer's placing action.
#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/PartsFixture.h"
#include "dataparts/forms/DP_DesignForm.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/tests/TestSupport.h"
#include "shell/DP_Decor.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;
using zn::test::ErrorOf;
using zn::test::ErrorOfClass;

// The fixture gives the source a second object named "ab*" next to the one named "Вещь", so a test
// can tell from the shown name whether a search moved the current object. The asterisk belongs to
// the stored name, which lets the tests check that it is passed on as an ordinary character.
class SearchPartTest : public PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    // The server searches a list that is the inverse of a reference.
    things_->RefDescr.RefRole = rrBase;
    things_->RefDescr.RefInverse = 1;
    // The reference description was changed directly in the object above, so the caches on both
    // sides are dropped. Otherwise descriptions read before the change could still be used.
    global_->ClearCaches();
    designer_->Global().ClearCaches();
    Modify([&] { second_ = Create(*thingT_); });
    Store(second_, *thingT_, *name_, *TAtomString::CreateValue("ab*"_cp));
    Sync();
    // The commands sent during the set-up are thrown away, so the tests look at their own traffic.
    Commands.clear();
  }
  TDPSearch& Search(std::unique_ptr<TOMAttrAddr> addr) { return Bound(TDPSearch::CreateForAttr(std::move(addr))); }
  // The attribute part on Имя shows the current object's name.
  std::string CurrentName() { return Part(Addr(*name_)).GetText(); }

  uint32_t second_ = 0;
};

TEST_F(SearchPartTest, WithoutAnAttributeThePartHasNoValueAndCannotEdit) {
  // The part is bound to a source but has no attribute. The missing value, the refusal to edit and
  // the empty quotes in the binding text are therefore due to the attribute alone.
  TDPSearch& part = Bound(std::make_unique<TDPSearch>());
  EXPECT_EQ(part.GetValue(), nullptr);
  EXPECT_FALSE(part.GetCanEdit());
  EXPECT_EQ(part.GetText(), "");
  EXPECT_EQ(part.GetBindingText(), "Поиск по \"\""_cp);
  EXPECT_EQ(part.GetKindCaption(), "Поиск объекта"_cp);
  EXPECT_EQ(part.GetKindDescription(), "Осуществляет поиск и позиционирование на объекте"_cp);
  EXPECT_EQ(part.GetPropPanelClass(), &TDPSearchPropPanel::StaticClass());
}

TEST_F(SearchPartTest, ApplyingTheTextSendsItUnchangedAndMakesTheFoundObjectCurrent) {
  TDPSearch& part = Search(Addr(*name_));
  EXPECT_TRUE(part.GetCanEdit());
  EXPECT_EQ(part.GetBindingText(), "Поиск по \"Имя\""_cp);
  ASSERT_NE(part.GetValue(), nullptr);
  // Even with an attribute the text is empty and not the name of the current object, which is
  // "Вещь" at this moment. The field is there for typing what to look for.
  EXPECT_EQ(part.GetText(), "");
  ASSERT_EQ(CurrentName(), "Вещь"_cp);
  Commands.clear();
  part.SetText("ab*");
  // The search alone: no modification, the "*" no mask.
  const Strings sent = TakeCommands();
  ASSERT_FALSE(sent.empty());
  // The first command must be the search itself, with the address of the attribute and the typed
  // text, asterisk included. Anything sent ahead of it would fail here.
  EXPECT_EQ(sent.front(), "13 " + Addr(*name_)->GetText() + " ab*");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("8 mode 1")), 0);
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(CurrentName(), "ab*");
}

TEST_F(SearchPartTest, ASingleObjectSourcesRefusalReachesTheUserAndTheCurrentObjectStays) {
  zn::TClDataSource* single = group().AddSource();
  single->SetClassAddr(std::make_unique<TOMTypeAddr>(thingT_->IDT));
  single->SetIsList(false);
  Record("TSrvDataSource" + std::to_string(single->Number()));
  wire_.Deliver();
  single->GoToObject(TOMDObjAddr::CreateByID(thing_).get());
  // The part is bound by hand, because it has to stand on the source made here and not on the one
  // of the fixture.
  auto part = TDPSearch::CreateForAttr(Addr(*name_));
  part->SetSession(session_);
  part->SetDataSource(single);
  EXPECT_EQ(ErrorOf([&] { part->SetText("ab*"); }), "Источник данных не списковый. Поиск не возможен."_cp);
  const TOMDObjAddr* current = single->GetCurrentObjAddr();
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->IsEqual(*TOMDObjAddr::CreateByID(thing_)));
  // The part refers to the source, so it has to go before the source is deleted.
  part.reset();
  delete single;
}

TEST_F(SearchPartTest, ATextThatIsNoValueOfTheAttributesTypeFailsAndTheCurrentObjectStays) {
  TDPSearch& part = Search(Addr(*numberAttr_));
  // The server's value parser refuses the text.
  EXPECT_EQ(ErrorOfClass<Exception>([&] { part.SetText("abc"); }), "'abc' is not a valid floating point value");
  EXPECT_EQ(CurrentName(), "Вещь"_cp);
}

TEST_F(SearchPartTest, OutsideRunModeNothingIsSent) {
  TDPSearch& part = Search(Addr(*name_));
  // The part is made in run mode and the switch comes afterwards, so the refusal depends on the
  // mode at the time of SetText. The empty command list also shows that making the part sends
  // nothing.
  session_->SetDesignMode(true);
  EXPECT_EQ(ErrorOf([&] { part.SetText("ab*"); }), "Не допустима модификация"_cp);
  EXPECT_EQ(TakeCommands(), Strings{});
}

TEST_F(SearchPartTest, TheAttributeIsStoredAndReadBack) {
  TDPSearch& part = Search(Addr(*name_));
  TCellPtr stored(SaveDataPart(part));
  std::unique_ptr<TCustomDataPart> loaded = CreateDataPartOfClass("TDPSearch");
  LoadDataPart(*loaded, stored.get());
  auto* copy = dynamic_cast<TDPSearch*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->AttrAddr(), nullptr);
  // The addresses are compared by content, since the loaded part has an address object of its own.
  EXPECT_TRUE(copy->AttrAddr()->IsEqual(*part.AttrAddr()));
}

TEST_F(SearchPartTest, ThePageChoosesTheAttributeOfTheSourcesClass) {
  TDPSearch& part = Bound(std::make_unique<TDPSearch>());
  TDPSearchPropPanel page(nullptr);
  page.SetParent(&Root());
  page.SetDataPart(&part);
  page.LoadControls();
  EXPECT_EQ(page.ShownAddr(), nullptr);
  const TOMTypeAddr* root = nullptr;
  bool answer = true;
  // The runner stands in for showing the dialog: it looks at the dialog and returns the answer as
  // if the user had given it. The class id is compared inside, while the dialog is alive. Outside,
  // root serves as a sign that the chooser was opened with a class.
  TDPSearchPropPanel::SetChooserRunner([&](TOMSelectEntityDialog& dialog) {
    root = dynamic_cast<const TOMTypeAddr*>(dialog.Manager().RootAddr());
    if (root != nullptr) {
      EXPECT_EQ(root->IDT, thingT_->IDT);
    }
    return answer;
  });
  // Cancelled: nothing shown. Confirmed without a choice: nothing shown either.
  answer = false;
  page.ChooseAttribute();
  EXPECT_EQ(page.ShownAddr(), nullptr);
  answer = true;
  page.ChooseAttribute();
  EXPECT_NE(root, nullptr);
  // Applied, the shown address (nil) stays none; an attribute loaded shows.
  part.SetAttrAddr(Addr(*name_));
  page.LoadControls();
  ASSERT_NE(page.ShownAddr(), nullptr);
  EXPECT_EQ(page.AttrField().Text().GetValueText(), "Имя"_cp);
  part.SetAttrAddr(nullptr);
  // The part has lost its attribute while the page still shows the loaded one, so applying must
  // bring it back from the page.
  page.ApplyChanges();
  ASSERT_NE(part.AttrAddr(), nullptr);
  EXPECT_NE(part.AttrAddr(), page.ShownAddr()) << "a copy";
  EXPECT_EQ(part.AttrAddr()->IDA, name_->IDA);
  // Without a class the chooser does not open.
  auto bare = std::make_unique<TDPSearch>();
  TDPSearchPropPanel other(nullptr);
  other.SetParent(&Root());
  other.SetDataPart(bare.get());
  // Reset here, root can become non-null again through the runner alone. That it stays null shows
  // that the error came before the chooser opened.
  root = nullptr;
  EXPECT_EQ(ErrorOf([&] { other.ChooseAttribute(); }), "В источнике данных не назначен класс"_cp);
  EXPECT_EQ(root, nullptr);
}

// --- Placing ------------------------------------------------------------------------------

class SearchPlaceTest : public SearchPartTest {
 protected:
  void SetUp() override {
    SearchPartTest::SetUp();
    plugin_ = TCoreCustomPlugin::CreateForApp(TObjectSearcherPlugin::StaticClass(), *app_);
    plugin_->SessionStarted();
    session_->SetDesignMode(true);
    // The action is looked up after SessionStarted, which is when it can be found in the session.
    // The pointer is borrowed: it is the plug-in's own action and must not be used after the
    // plug-in is reset.
    action_ = session_->Actions().FindByName("PlaceSearchAction");
  }
  void TearDown() override {
    session_->Selection().SetPrimary(nullptr);
    plugin_.reset();
    SearchPartTest::TearDown();
  }
  TObjectSearcherPlugin& Plugin() const { return dynamic_cast<TObjectSearcherPlugin&>(*plugin_); }
  // Each call makes a new mapper and clears the context actions before mapping, so the answer
  // depends on the selected entity and the state of the session, not on earlier calls.
  bool Offered(TCustomScenarioEntity* selected) {
    session_->Selection().SetPrimary(selected);
    session_->ContextActions().Clear();
    std::unique_ptr<TCustomActionMapper> mapper =
        TCustomActionMapper::CreateForSession(TSearchActionMapper::StaticClass(), session_);
    mapper->MapActions();
    return session_->ContextActions().IsAllowed(action_);
  }

  std::unique_ptr<TCoreCustomPlugin> plugin_;
  TZnCustomAction* action_ = nullptr;
};

TEST_F(SearchPlaceTest, TheActionIsTheNamedDesignActionOfThePlugin) {
  ASSERT_NE(action_, nullptr);
  EXPECT_EQ(action_, &Plugin().PlaceSearchAction());
  EXPECT_EQ(action_->Caption(), "Разместить поиск"_cp);
  EXPECT_EQ(action_->ImageName(), "view");
  EXPECT_TRUE(Plugin().PlaceSearchAction().OfferedForKind(4));
  EXPECT_EQ(Plugin().Caption(), "Поиск объекта"_cp);
  EXPECT_EQ(Plugin().Description(), "Компонент поиска и позиционирования на объекте по строке"_cp);
  EXPECT_EQ(Plugin().Category(), "Дизайн"_cp);
  EXPECT_EQ(Plugin().ImageName(), "classes");
}

TEST_F(SearchPlaceTest, TheActionIsOfferedOnDesignedFormsAndDecorPanelsUnlessEditingIsLocked) {
  TDesignCustomForm designed;
  TDecorPanel panel;
  EXPECT_TRUE(Offered(&designed));
  EXPECT_TRUE(Offered(&panel));
  EXPECT_FALSE(Offered(&Form())) << "another kind of entity";
  // The same designed form that was accepted above is refused under the lock, so the lock alone
  // makes the difference.
  session_->SetEditLock(true);
  EXPECT_FALSE(Offered(&designed));
  session_->SetEditLock(false);
}

TEST_F(SearchPlaceTest, WithoutDataSourcesPlacingRaisesAndMakesNothing) {
  TTestDataForm bare;
  // The form gets a session but no data source, so the session cannot be the reason for the
  // refusal.
  bare.SetSession(session_);
  session_->Selection().SetPrimary(&bare);
  const int32_t owned = bare.ComponentCount();
  EXPECT_EQ(ErrorOf([&] { Plugin().PlaceSearch(); }), "Нет источника данных"_cp);
  EXPECT_EQ(bare.GetEntityCount(), 0);
  EXPECT_EQ(bare.ComponentCount(), owned);
}

TEST_F(SearchPlaceTest, PlacingMakesAFocusedTextFieldWithASearchPartOnTheFirstSource) {
  TTestDataForm& form = Form();
  session_->Selection().SetPrimary(&form);
  session_->Selection().ClickPoint = TPoint{37, 52};
  TDEditField* placed = Plugin().PlaceSearch();
  ASSERT_NE(placed, nullptr);
  ASSERT_EQ(ChildrenOf<TEditableDataFieldCustom>(form).size(), 1u);
  EXPECT_EQ(ChildrenOf<TEditableDataFieldCustom>(form).front(), placed);
  auto* part = dynamic_cast<TDPSearch*>(placed->DataPart());
  ASSERT_NE(part, nullptr);
  // The new part has no attribute yet and cannot search until one is set, for instance on its
  // property page.
  EXPECT_EQ(part->AttrAddr(), nullptr);
  EXPECT_EQ(placed->DataSource(), source_);
  EXPECT_EQ(part->DataSource(), source_);
  auto* control = dynamic_cast<TWinControl*>(placed->GetControl());
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->Visible());
  // The control does not stand exactly at the click point: a click at 37, 52 puts it at 35, 50.
  EXPECT_EQ(control->Left(), 35);
  EXPECT_EQ(control->Top(), 50);
  Pump();
  // After the messages are pumped the focus may be on the control or on the editor inside it, so
  // either one counts.
  EXPECT_TRUE(control->Focused() || (placed->Editor() != nullptr && placed->Editor()->Focused()));
  // An owner without a control of its own cannot take the field: it is freed.
  std::unique_ptr<TTestDataForm> bare = ControllessChild();
  session_->Selection().SetPrimary(bare.get());
  const int32_t owned = bare->ComponentCount();
  const std::string error = ErrorOf([&] { Plugin().PlaceSearch(); });
  EXPECT_NE(error, "<no error>");
  // The exact message is left open, but it must not be the one about missing sources. That would
  // mean the attempt ended before the owner's lack of a control came into play.
  EXPECT_NE(error, "Нет источника данных"_cp);
  EXPECT_EQ(bare->GetEntityCount(), 0);
  EXPECT_EQ(bare->ComponentCount(), owned);
}

}  // namespace
}  // namespace zn::test
