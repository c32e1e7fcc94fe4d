// The variable part over the source's variable "k": when it reads the variable, what an
// edit writes and re-queries, its stored form, and the designer's placing action with its
// dialog driven by a scripted run.
#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/PartsFixture.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "dataparts/fields/RecalcOptionDialog.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;
using zn::test::ErrorOf;

class VarsPartTest : public PartsTest {
 protected:
  TDPVar& KPart() { return Bound(TDPVar::CreateForVar(KAddr())); }
  int32_t Requeries() const {
    return static_cast<int32_t>(std::count(Commands.begin(), Commands.end(), std::string("102")));
  }
};

TEST_F(VarsPartTest, TheFieldReadsKWithTheFirstSelectionAndWhenKChangesButNotWithLaterSelections) {
  TDPVar& part = KPart();
  EXPECT_EQ(part.GetBindingText(), "k");
  EXPECT_TRUE(part.GetCanEdit());
  // The first selection tells the host and shows k.
  source_->Requery(false);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Number(part), 1);
  EXPECT_TRUE(part.IsLoaded());
  // A later selection alone neither tells the host nor reads the list again.
  OverwriteK(4);
  source_->Requery(false);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Number(part), 1);
  // k changing does both.
  SetK(5);
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Number(part), 5);
  // Another variable changing does neither.
  auto other = std::make_shared<TOMLocalVar>();
  other->SetName("m");
  global_->AddVar(other);
  designer_->Global().AddVar(other);
  other->SetValueType(global_->GetType(number_->IDT).get());
  source_->Vars().AddVar(std::make_unique<TOMVarAddr>(other->Id));
  OverwriteK(6);
  source_->Vars().ValueChanged(TOMVarAddr(other->Id));
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Number(part), 5);
}

TEST_F(VarsPartTest, AnEditSetsKForTheSourceAndPostsOneDeferredRequery) {
  source_->SetLoopBack(wire_.Transport);
  TDPVar& part = KPart();
  source_->Requery(false);
  Commands.clear();
  part.SetText("7");
  EXPECT_EQ(K(), 7);
  part.SetText("8");
  EXPECT_EQ(K(), 8);
  // Nothing went to the server yet, and no modification was opened.
  EXPECT_EQ(TakeCommands(), Strings{});
  EXPECT_FALSE(source_->IsModifying());
  wire_.Deliver();
  EXPECT_EQ(Requeries(), 1) << "the two edits share one re-query";
  wire_.Deliver();
  EXPECT_EQ(Requeries(), 1);
  // The re-query flushed k to the server half.
  EXPECT_EQ(ServerK(), 8);
  EXPECT_EQ(Number(part), 8);
}

TEST_F(VarsPartTest, BackInRunModeTheFieldShowsItsValueAgain) {
  TDPVar& part = KPart();
  Changes = 0;
  session_->SetDesignMode(true);
  EXPECT_EQ(Changes, 0) << "not in design mode";
  session_->SetDesignMode(false);
  EXPECT_EQ(Changes, 1);
  // A part bound again hears the mode once, not twice.
  part.Activate();
  session_->SetDesignMode(true);
  session_->SetDesignMode(false);
  EXPECT_EQ(Changes, 2);
}

TEST_F(VarsPartTest, OutsideRunModeAnEditIsRefusedAndKStays) {
  TDPVar& part = KPart();
  session_->SetDesignMode(true);
  EXPECT_EQ(ErrorOf([&] { part.SetText("3"); }), "Не допустима модификация"_cp);
  EXPECT_EQ(K(), 1);
}

TEST_F(VarsPartTest, WithoutAnAddressThePartHasNoValueAndCannotEdit) {
  TDPVar& part = Bound(std::make_unique<TDPVar>());
  EXPECT_EQ(part.GetValue(), nullptr);
  EXPECT_FALSE(part.GetCanEdit());
  EXPECT_EQ(part.GetBindingText(), "");
  EXPECT_EQ(part.GetTemplate(), "");
  EXPECT_EQ(part.ValueClass(), nullptr);
  // Given the address later, it takes the variable's class and reads it.
  int32_t applied = 0;
  part.OnApplied = [&](TCustomDataPart*) { ++applied; };
  part.SetVarAddr(KAddr());
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(part.ValueClass(), number_->AtomClass());
  EXPECT_EQ(Number(part), 1);
  EXPECT_EQ(part.GetKindCaption(), "Переменная"_cp);
  EXPECT_EQ(part.GetKindDescription(), "Ввод/вывод значения переменной источника данных"_cp);
  EXPECT_EQ(part.GetPropPanelClass(), &TDPVarPropPanel::StaticClass());
}

TEST_F(VarsPartTest, TheAddressIsStoredAndReadBackAsACopy) {
  TDPVar& part = KPart();
  TCellPtr stored(SaveDataPart(part));
  std::unique_ptr<TCustomDataPart> loaded = CreateDataPartOfClass("TDPVar");
  LoadDataPart(*loaded, stored.get());
  auto* copy = dynamic_cast<TDPVar*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->VarAddr(), nullptr);
  EXPECT_NE(copy->VarAddr(), part.VarAddr());
  EXPECT_EQ(copy->VarAddr()->VarId, k_->Id);
}

TEST_F(VarsPartTest, ThePageListsTheSourcesVariablesAndAppliesTheChosenOne) {
  TDPVar& part = Bound(std::make_unique<TDPVar>());
  TDPVarPropPanel page(nullptr);
  page.SetParent(&Root());
  page.SetDataPart(&part);
  page.LoadControls();
  ASSERT_EQ(page.VarCombo().Items().Count(), 1);
  EXPECT_EQ(page.VarCombo().Selected(), nullptr) << "the part has no variable yet";
  page.VarCombo().SetItemIndex(0);
  EXPECT_EQ(page.VarCombo().GetText(), "k");
  page.ApplyChanges();
  ASSERT_NE(part.VarAddr(), nullptr);
  EXPECT_EQ(part.VarAddr()->VarId, k_->Id);
  // Loading again selects the part's variable.
  page.VarCombo().SetItemIndex(-1);
  page.LoadControls();
  EXPECT_EQ(page.VarCombo().GetItemIndex(), 0);
}

// --- Placing ------------------------------------------------------------------------------

class VarPlaceTest : public VarsPartTest {
 protected:
  void SetUp() override {
    VarsPartTest::SetUp();
    plugin_ = TCoreCustomPlugin::CreateForApp(TVarsPlugin::StaticClass(), *app_);
    plugin_->SessionStarted();
    session_->SetDesignMode(true);
    action_ = session_->Actions().FindByName("PlaceVarAction");
  }
  void TearDown() override {
    session_->Selection().SetPrimary(nullptr);
    plugin_.reset();
    VarsPartTest::TearDown();
  }
  TVarsPlugin& Plugin() const { return dynamic_cast<TVarsPlugin&>(*plugin_); }
  bool Offered(TCustomScenarioEntity* selected) {
    session_->Selection().SetPrimary(selected);
    session_->ContextActions().Clear();
    std::unique_ptr<TCustomActionMapper> mapper =
        TCustomActionMapper::CreateForSession(TVarsActionMapper::StaticClass(), session_);
    mapper->MapActions();
    return session_->ContextActions().IsAllowed(action_);
  }
  // The item of the tree with the text; nil when none.
  static TZnCustomTreeItem* ItemNamed(TZnTree& tree, const std::string& text) {
    for (int32_t i = 0; i < tree.Items().Count(); ++i) {
      auto* item = dynamic_cast<TZnTreeItem*>(tree.Items().GetItem(i));
      if (item != nullptr && item->GetText().Text() == text) return item;
    }
    return nullptr;
  }

  std::unique_ptr<TCoreCustomPlugin> plugin_;
  TZnCustomAction* action_ = nullptr;
};

TEST_F(VarPlaceTest, TheActionIsTheNamedDesignActionOfThePlugin) {
  ASSERT_NE(action_, nullptr);
  EXPECT_EQ(action_, &Plugin().PlaceVarAction());
  EXPECT_EQ(action_->Caption(), "Разместить переменную"_cp);
  EXPECT_EQ(action_->ImageName(), "globalvar::::place");
  EXPECT_TRUE(Plugin().PlaceVarAction().OfferedForKind(4));
  EXPECT_EQ(Plugin().Caption(), "Переменные"_cp);
  EXPECT_EQ(Plugin().Description(), "Получатель, предназначенный для работы со сценарными переменными"_cp);
  EXPECT_EQ(Plugin().Category(), "Дизайн"_cp);
  EXPECT_EQ(Plugin().ImageName(), "globalvar");
}

TEST_F(VarPlaceTest, TheActionIsOfferedOnAComponentThatLaysOutChildrenAndSeesASource) {
  EXPECT_TRUE(Offered(&Form()));
  TTestDataForm bare;
  bare.SetSession(session_);
  EXPECT_FALSE(Offered(&bare)) << "no source";
  Form().Layout = 0;
  EXPECT_FALSE(Offered(&Form())) << "lays out no children";
  Form().Layout = 2;
}

TEST_F(VarPlaceTest, WithoutDataSourcesPlacingRaisesAndMakesNothing) {
  bool ran = false;
  TVarPlaceDialog::SetRunner([&](TVarPlaceDialog&) { return ran = true; });
  TTestDataForm bare;
  bare.SetSession(session_);
  session_->Selection().SetPrimary(&bare);
  EXPECT_EQ(ErrorOf([&] { Plugin().PlaceVar(); }), "Нет источника данных"_cp);
  EXPECT_FALSE(ran);
  EXPECT_EQ(bare.GetEntityCount(), 0);
}

TEST_F(VarPlaceTest, TheDialogEnablesOkOnlyWithAFieldKindAndPlacesAFocusedFieldOnACopyOfTheVariable) {
  TTestDataForm& form = Form();
  session_->Selection().SetPrimary(&form);
  session_->Selection().ClickPoint = TPoint{37, 52};
  std::string chosenKind;
  TVarPlaceDialog::SetRunner([&](TVarPlaceDialog& dialog) -> bool {
    EXPECT_EQ(dialog.GetCaption()->Text(), "Размещение переменной"_cp);
    EXPECT_EQ(dialog.ChosenSource(), source_) << "the form's directory source, preselected";
    EXPECT_NE(dialog.PlainSourceCombo(), nullptr);
    if (dialog.PlainSourceCombo() == nullptr) return false;
    EXPECT_FALSE(dialog.PlainSourceCombo()->GetEnabled()) << "no designer source choice";
    // No variable chosen yet: no kinds, no OK.
    EXPECT_EQ(dialog.KindTree().Items().Count(), 0);
    EXPECT_FALSE(dialog.OkAction().Enabled());
    TZnCustomTreeItem* k = ItemNamed(dialog.VarTree(), "k");
    EXPECT_NE(k, nullptr);
    if (k == nullptr) return false;
    dialog.VarTree().SetSelected(k);
    // The kinds that take a number; the first is selected and OK is on.
    EXPECT_GT(dialog.KindTree().Items().Count(), 0);
    EXPECT_TRUE(dialog.OkAction().Enabled());
    EXPECT_EQ(dialog.ChosenFieldClass(), &TDEditField::StaticClass());
    dialog.KindTree().ClearSelection();
    EXPECT_FALSE(dialog.OkAction().Enabled());
    TZnCustomTreeItem* edit = ItemNamed(dialog.KindTree(), TDEditField::ClassKindCaption(TDEditField::StaticClass()));
    EXPECT_NE(edit, nullptr);
    if (edit == nullptr) return false;
    dialog.KindTree().SetSelected(edit);
    EXPECT_TRUE(dialog.OkAction().Enabled());
    chosenKind = dialog.ChosenFieldClass()->Name;
    return true;
  });
  TEditableDataFieldCustom* placed = Plugin().PlaceVar();
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(chosenKind, "TDEditField");
  ASSERT_EQ(ChildrenOf<TEditableDataFieldCustom>(form).size(), 1u);
  auto* field = dynamic_cast<TDEditField*>(placed);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(ChildrenOf<TEditableDataFieldCustom>(form).front(), placed);
  auto* part = dynamic_cast<TDPVar*>(field->DataPart());
  ASSERT_NE(part, nullptr);
  ASSERT_NE(part->VarAddr(), nullptr);
  EXPECT_EQ(part->VarAddr()->VarId, k_->Id);
  EXPECT_EQ(field->DataSource(), source_);
  EXPECT_EQ(field->GetSession(), session_);
  EXPECT_EQ(field->Owner(), &form);
  auto* control = dynamic_cast<TWinControl*>(field->GetControl());
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->Visible());
  // Placed at the snapped click point.
  EXPECT_EQ(control->Left(), 35);
  EXPECT_EQ(control->Top(), 50);
  Pump();
  EXPECT_TRUE(control->Focused() || (field->Editor() != nullptr && field->Editor()->Focused()));
}

// The designer's data-source choice, scripted: it offers what it is shown and lets the
// test choose.
class TScriptedSourceChoice : public IRecalcSourceCombo {
 public:
  explicit TScriptedSourceChoice(TWinControl& parent) : control_(new TZnCustomPanel()) { control_->SetParent(&parent); }
  TControl& Control() override { return *control_; }
  void Show(const std::vector<TCustomDataSource*>& sources, TCustomDataSource* chosen) override {
    Offered = sources;
    Chosen_ = chosen;
  }
  TCustomDataSource* Chosen() override { return Chosen_; }
  void Choose(TCustomDataSource* source) {
    Chosen_ = source;
    if (OnChange) OnChange();
  }

  std::vector<TCustomDataSource*> Offered;

 private:
  TZnCustomPanel* control_;  // a child of the dialog
  TCustomDataSource* Chosen_ = nullptr;
};

TEST_F(VarPlaceTest, TheDesignersSourceChoiceOffersTheSourcesAndChoosingOneShowsItsVariables) {
  TTestDataForm& form = Form();
  // A second source of the form, without variables.
  zn::TClDataSource* other = group().AddSource();
  other->SetClassAddr(std::make_unique<TOMTypeAddr>(thingT_->IDT));
  other->SetDirectoryIndex(2);
  form.OwnDSDirectory()->Register(*other);
  form.SetDataSource(other);
  session_->Selection().SetPrimary(&form);
  TScriptedSourceChoice* made = nullptr;
  TVarPlaceDialog::SetSourceChoiceFactory([&](TWinControl& parent) {
    auto choice = std::make_unique<TScriptedSourceChoice>(parent);
    made = choice.get();
    return choice;
  });
  TVarPlaceDialog::SetRunner([&](TVarPlaceDialog& dialog) -> bool {
    EXPECT_EQ(dialog.PlainSourceCombo(), nullptr);
    EXPECT_NE(made, nullptr);
    if (made == nullptr) return false;
    EXPECT_EQ(made->Offered, (std::vector<TCustomDataSource*>{source_, other}));
    EXPECT_EQ(dialog.ChosenSource(), other) << "the form's own source, preselected";
    EXPECT_EQ(dialog.VarTree().Items().Count(), 0);
    made->Choose(source_);
    EXPECT_EQ(dialog.ChosenSource(), source_);
    EXPECT_EQ(dialog.VarTree().Items().Count(), 1);
    dialog.VarTree().SetSelected(dialog.VarTree().Items().GetItem(0));
    return dialog.OkAction().Enabled();
  });
  TEditableDataFieldCustom* placed = Plugin().PlaceVar();
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->DataSource(), source_) << "the chosen source";
  form.SetDataSource(nullptr);
  form.OwnDSDirectory()->Unregister(*other);
  delete other;
}

TEST_F(VarPlaceTest, CancellingPlacesNothingAndAFailedPlacementFreesTheNewField) {
  TTestDataForm& form = Form();
  session_->Selection().SetPrimary(&form);
  TVarPlaceDialog::SetRunner([](TVarPlaceDialog&) { return false; });
  EXPECT_EQ(Plugin().PlaceVar(), nullptr);
  EXPECT_EQ(form.GetEntityCount(), 0);
  // An owner without a control of its own cannot take the field: it is freed.
  std::unique_ptr<TTestDataForm> bare = ControllessChild();
  session_->Selection().SetPrimary(bare.get());
  const int32_t owned = bare->ComponentCount();
  bool ran = false;
  TVarPlaceDialog::SetRunner([&](TVarPlaceDialog& dialog) -> bool {
    ran = true;
    if (dialog.VarTree().Items().Count() > 0) dialog.VarTree().SetSelected(dialog.VarTree().Items().GetItem(0));
    return dialog.OkAction().Enabled();
  });
  EXPECT_NE(ErrorOf([&] { Plugin().PlaceVar(); }), "<no error>");
  EXPECT_TRUE(ran);
  EXPECT_EQ(bare->GetEntityCount(), 0);
  EXPECT_EQ(bare->ComponentCount(), owned);
}

}  // namespace
}  // namespace zn::test
