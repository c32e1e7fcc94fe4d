// The designer page of the attribute part over the attribute parts' session fixture, on
// the headless backend: what the page loads from a part and writes back, the entity
// dialogs it opens for the attribute and the editable reference, the function list and
// the parameter captions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The session fixture first: its names of the test library must not meet the panel
// fixture's namespace.
#include "dataparts/tests/AttrPartFixture.h"
#include "controls/core/tests/PanelFixture.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/DP_AttrPropPanel.h"
#include "objectmodel/access/omEntityView.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/Errors.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"
#include "shell/SC_DataPart.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

std::string TextOfAddr(const TOMAttrAddr* addr) { return addr != nullptr ? addr->GetText() : "none"; }

class AttrPropPanelTest : public testing::PanelTestOn<AttrPartTest> {
 protected:
  void TearDown() override {
    TDPAttrPropPanel::SetEntityDialogRunner(nullptr);
    PanelTestOn::TearDown();
  }

  // A page over the part, loaded.
  TDPAttrPropPanel& Page(TDPAttr& part) {
    auto* page = Make<TDPAttrPropPanel>(TRect{0, 0, 300, 200});
    page->SetDataPart(&part);
    Pump();
    return *page;
  }
  std::unique_ptr<TOMAttrAddr> DeptNameAddr() const {
    auto addr = OwnerAddr(*deptName_);
    addr->AddStep(ownerDept_->IDA, 0);
    return addr;
  }
  // The captions of the combo's items in order.
  static Strings Items(TZnComboBox& combo) {
    Strings strings;
    combo.GetStrings(strings);
    return strings;
  }
  // A dialog stand-in: records what the dialog was given, then selects the item of the
  // address among the top level (or below the item of the parent address).
  struct TSeen {
    std::string Root;
    uint32_t Options = 0;
    int32_t Extras = -1;
    // The attributes of the top-level items.
    std::vector<int32_t> Top;
  };
  static bool Has(const std::vector<int32_t>& ids, const TAttr& attr) {
    return std::find(ids.begin(), ids.end(), attr.IDA) != ids.end();
  }
  void AnswerWith(TSeen& seen, std::unique_ptr<TOMAttrAddr> pick, const TOMAttrAddr* parent = nullptr,
                  bool confirm = true) {
    std::shared_ptr<TOMAttrAddr> chosen(pick.release());
    std::shared_ptr<TOMAttrAddr> above;
    if (parent != nullptr) {
      above = std::make_shared<TOMAttrAddr>();
      above->Assign(*parent);
    }
    TDPAttrPropPanel::SetEntityDialogRunner([&seen, chosen, above, confirm](TOMSelectEntityDialog& dialog) {
      seen.Root = dialog.Manager().RootAddr() != nullptr ? dialog.Manager().RootAddr()->GetText() : "none";
      seen.Options = dialog.Manager().Options;
      seen.Extras = dialog.Manager().ExtraRootAddrs != nullptr ? dialog.Manager().ExtraRootAddrs->Count() : -1;
      dialog.LoadControls();
      TZnTreeItemList& top = dialog.List().Items();
      for (int32_t i = 0; i < top.Count(); ++i)
        if (const auto* addr = dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(top.GetItem(i))))
          seen.Top.push_back(addr->IDA);
      if (above != nullptr) {
        for (int32_t i = 0; i < top.Count(); ++i)
          if (SameAddr(GetControlEntityAddr(top.GetItem(i)), above.get())) top.GetItem(i)->SetExpanded(true);
      }
      if (chosen != nullptr) dialog.Manager().SelectEntity(chosen.get());
      return confirm;
    });
  }
};

TEST_F(AttrPropPanelTest, TheKindChooserShowsThePageOfAnAttributePart) {
  // The chooser's group boxes need the standard skin's group-box tool.
  SkinManager().SetSkin(std::make_unique<TSkinStandart>());
  TDPAttr& part = Part(OwnerAddr(*ownerName_), dpaeSelect);
  auto* chooser = Make<TSelectDataPartPropPanel>(TRect{0, 0, 400, 300});
  chooser->SetEditedPart(&part);
  chooser->LoadControls();
  Pump();
  auto* page = dynamic_cast<TDPAttrPropPanel*>(chooser->KindPanel());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->DataPart(), chooser->WorkingPart());
}

TEST_F(AttrPropPanelTest, TheChecksShowModeAndMethodAndApplyingWritesThemBack) {
  struct Case {
    TDPEditMode Mode;
    TDPAEditMethod Method;
    bool Typing, Choosing;
  };
  const Case loads[] = {
      {dpemAuto, dpaeDirect, true, false},
      {dpemAuto, dpaeSelect, false, true},
      {dpemAuto, dpaeFindAndSelect, true, true},
      {dpemAlwaysOn, dpaeFindAndSelect, true, true},
      {dpemAlwaysOff, dpaeFindAndSelect, false, false},
  };
  TDPAttr& part = Part(OwnerAddr(*ownerName_), dpaeSelect);
  TDPAttrPropPanel& page = Page(part);
  for (const Case& c : loads) {
    part.SetEditMode(c.Mode);
    part.SetEditMethod(c.Method);
    page.LoadControls();
    EXPECT_EQ(page.TypeCheck().IsChecked(), c.Typing) << int(c.Mode) << " " << int(c.Method);
    EXPECT_EQ(page.SelectCheck().IsChecked(), c.Choosing) << int(c.Mode) << " " << int(c.Method);
  }

  struct Apply {
    bool Typing, Choosing;
    TDPEditMode Mode;
    TDPAEditMethod Method;
  };
  // Neither check leaves the method as it was (dpaeSelect before each row).
  const Apply applies[] = {
      {true, false, dpemAuto, dpaeDirect},
      {false, true, dpemAuto, dpaeSelect},
      {true, true, dpemAuto, dpaeFindAndSelect},
      {false, false, dpemAlwaysOff, dpaeSelect},
  };
  for (const Apply& a : applies) {
    part.SetEditMode(dpemAuto);
    part.SetEditMethod(dpaeSelect);
    page.LoadControls();
    page.TypeCheck().SetChecked(a.Typing ? 1 : 0);
    page.SelectCheck().SetChecked(a.Choosing ? 1 : 0);
    page.ApplyChanges();
    EXPECT_EQ(part.EditMode(), a.Mode) << a.Typing << a.Choosing;
    EXPECT_EQ(part.EditMethod(), a.Method) << a.Typing << a.Choosing;
  }

  // The three flags travel both ways.
  part.AutoApply = true;
  part.SetDirectEdit(false);
  part.ApplyUnchanged = false;
  page.LoadControls();
  EXPECT_TRUE(page.AutoApplyCheck().IsChecked());
  EXPECT_FALSE(page.DirectEditCheck().IsChecked());
  EXPECT_FALSE(page.ApplyUnchangedCheck().IsChecked());
  page.AutoApplyCheck().SetChecked(0);
  page.DirectEditCheck().SetChecked(1);
  page.ApplyUnchangedCheck().SetChecked(1);
  page.ApplyChanges();
  EXPECT_FALSE(part.AutoApply);
  EXPECT_TRUE(part.DirectEdit());
  EXPECT_TRUE(part.ApplyUnchanged);
}

TEST_F(AttrPropPanelTest, TheAddressesAreShownAndTheChoiceCheckNeedsAnEditableReference) {
  TDPAttr& owned = Part(OwnerAddr(*ownerName_), dpaeSelect);
  TDPAttrPropPanel& page = Page(owned);
  EXPECT_FALSE(page.EditCheck().Visible()) << "the base's box is hidden";
  EXPECT_EQ(TextOfAddr(page.ShownAttrAddr()), TextOfAddr(owned.AttrAddr()));
  EXPECT_EQ(TextOfAddr(page.ShownEditRefAddr()), TextOfAddr(Addr(*ownerRef_).get()));
  EXPECT_FALSE(page.AttrField().Text().GetText().empty());
  EXPECT_FALSE(page.EditRefField().Text().GetText().empty());
  EXPECT_TRUE(page.SelectCheck().Visible());
  Dump(page, "attr-prop-panel");

  // "Имя" of the thing itself has no editable reference.
  TDPAttr& plain = Part(Addr(*name_));
  page.SetDataPart(&plain);
  EXPECT_EQ(page.ShownEditRefAddr(), nullptr);
  EXPECT_EQ(page.EditRefField().Text().GetText(), "");
  EXPECT_FALSE(page.SelectCheck().Visible());
  page.SelectCheck().SetChecked(1);
  page.TypeCheck().SetChecked(0);
  page.ApplyChanges();
  EXPECT_EQ(plain.EditMode(), dpemAlwaysOff) << "a hidden choice check does not count";

  // With the edit settings off only the attribute and the function stay.
  page.SetEditSettingsEnabled(false);
  for (TControl* control : {static_cast<TControl*>(&page.TypeCheck()), static_cast<TControl*>(&page.SelectCheck()),
                            static_cast<TControl*>(&page.EditRefField()),
                            static_cast<TControl*>(&page.AutoApplyCheck()),
                            static_cast<TControl*>(&page.DirectEditCheck()),
                            static_cast<TControl*>(&page.ApplyUnchangedCheck())})
    EXPECT_FALSE(control->Visible());
  EXPECT_TRUE(page.AttrField().Visible());
  EXPECT_TRUE(page.FuncCombo().Visible());
}

TEST_F(AttrPropPanelTest, ApplyingAnUnchangedPageKeepsACustomReferenceAndItsSteps) {
  // Department name reached through the owner, but choosing the owner: applying the
  // page as loaded must neither reset the reference nor drop its steps.
  TDPAttr& part = Part(DeptNameAddr(), dpaeSelect);
  part.SetEditRefAddr(Addr(*ownerRef_));
  auto steps = std::make_unique<TSettingOptions>();
  auto option = std::make_unique<TSettingOption>();
  option->SetTypeAddr(std::make_unique<TOMTypeAddr>(owner_->IDT));
  option->SetAttrAddr(Addr(*ownerRef_));
  steps->Add(std::move(option));
  part.SetSelectOptions(std::move(steps));
  TDPAttrPropPanel& page = Page(part);
  const Strings before = rec_.Lines(" ");
  page.ApplyChanges();
  EXPECT_EQ(rec_.Lines(" "), before);
  EXPECT_EQ(TextOfAddr(part.EditRefAddr()), TextOfAddr(Addr(*ownerRef_).get()));
  EXPECT_NE(part.SelectOptions(), nullptr);
}

TEST_F(AttrPropPanelTest, ChoosingTheAttributeShowsItsDefaultReferenceAndResetsTheFunction) {
  TDPAttr& part = Part(Addr(*name_));
  TDPAttrPropPanel& page = Page(part);
  TSeen seen;
  // "Владелец"."Отдел": its default editable reference is "Владелец".
  AnswerWith(seen, OwnerAddr(*ownerDept_), Addr(*ownerRef_).get());
  page.FuncCombo().SetItemIndex(page.FuncCombo().Items().Count() - 1);
  page.ChooseAttribute();
  EXPECT_EQ(seen.Root, TOMTypeAddr(thingT_->IDT).GetText());
  EXPECT_EQ(seen.Options, kSelectEntityOptions);
  EXPECT_EQ(seen.Extras, static_cast<int32_t>(source_->GetTransferRefAddrs().size()));
  EXPECT_TRUE(Has(seen.Top, *name_));
  EXPECT_EQ(TextOfAddr(page.ShownAttrAddr()), TextOfAddr(OwnerAddr(*ownerDept_).get()));
  EXPECT_EQ(TextOfAddr(page.ShownEditRefAddr()), TextOfAddr(Addr(*ownerRef_).get()));
  EXPECT_EQ(page.FuncCombo().GetItemIndex(), 0);
  EXPECT_TRUE(page.SelectCheck().Visible());
  EXPECT_EQ(TextOfAddr(part.AttrAddr()), TextOfAddr(Addr(*name_).get())) << "the part waits for Apply";
  page.ApplyChanges();
  EXPECT_EQ(TextOfAddr(part.AttrAddr()), TextOfAddr(OwnerAddr(*ownerDept_).get()));
  EXPECT_EQ(TextOfAddr(part.EditRefAddr()), TextOfAddr(Addr(*ownerRef_).get()));

  // A cancelled dialog changes nothing.
  TSeen cancelled;
  AnswerWith(cancelled, Addr(*numberAttr_), nullptr, false);
  page.ChooseAttribute();
  EXPECT_EQ(TextOfAddr(page.ShownAttrAddr()), TextOfAddr(OwnerAddr(*ownerDept_).get()));
}

TEST_F(AttrPropPanelTest, TheEditableReferenceIsChosenAmongReferencesOnly) {
  TDPAttr& part = Part(DeptNameAddr(), dpaeSelect);
  TDPAttrPropPanel& page = Page(part);
  TSeen seen;
  AnswerWith(seen, Addr(*ownerRef_));
  page.ChooseEditRef();
  EXPECT_EQ(seen.Options, kEditRefEntityOptions);
  EXPECT_FALSE(Has(seen.Top, *name_)) << "no atom attribute";
  EXPECT_TRUE(Has(seen.Top, *ownerRef_));
  EXPECT_EQ(TextOfAddr(page.ShownEditRefAddr()), TextOfAddr(Addr(*ownerRef_).get()));
  EXPECT_EQ(TextOfAddr(page.ShownAttrAddr()), TextOfAddr(DeptNameAddr().get())) << "the attribute stays";
}

TEST_F(AttrPropPanelTest, ChoosingNeedsAClassOnTheSource) {
  TDPAttr& part = Part(Addr(*name_));
  TDPAttrPropPanel& page = Page(part);
  TSeen seen;
  AnswerWith(seen, Addr(*numberAttr_));
  part.SetDataSource(nullptr);
  for (bool ref : {false, true}) {
    try {
      ref ? page.ChooseEditRef() : page.ChooseAttribute();
      ADD_FAILURE() << "no error";
    } catch (const EZnException& e) {
      EXPECT_EQ(std::string(e.what()), "В источнике данных не назначен класс"_cp);
    }
  }
  EXPECT_EQ(seen.Options, 0u) << "no dialog opened";
}

TEST_F(AttrPropPanelTest, TheFunctionListStartsWithNoneAndOffersNoParameterWithoutAFunction) {
  TDPAttr& part = Part(Addr(*name_));
  TDPAttrPropPanel& page = Page(part);
  Strings all = Items(page.FuncCombo());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "[Нет функции]"_cp);
  EXPECT_EQ(page.FuncCombo().GetItemIndex(), 0);
  // Without a functional neither parameter field is offered.
  EXPECT_FALSE(page.NearEdit().Visible());
  EXPECT_FALSE(page.FarEdit().Visible());
  // Choosing "none" again empties what was typed into the parameters.
  page.NearEdit().SetTextNoEvent("7");
  page.FuncCombo().SetItemIndex(-1);
  page.FuncCombo().SetItemIndex(0);
  EXPECT_EQ(page.NearEdit().Text().GetText(), "");
}


// --- The function list over the functionals' own registry ------------------------------------

// The page over the registry of the real functionals (with their captions and parameters)
// and an access object whose meta constructor offers their outgoing declarations.
class AttrPropPanelFunctionsTest : public AttrPropPanelTest {
 protected:
  void SetUp() override {
    AttrPropPanelTest::SetUp();
    modelRegistry_ = &FuncManager();
    SetFuncManager(&registry_);
    designGlobal_ = std::make_unique<TConstructorGlobal>(*model_);
    group().Global = designGlobal_.get();
  }
  void TearDown() override {
    group().Global = global_.get();
    SetFuncManager(modelRegistry_);
    AttrPropPanelTest::TearDown();
  }
  // Chooses the list's item of that caption, as the user does.
  static void Choose(TDPAttrPropPanel& page, const std::string& caption) {
    const Strings all = Items(page.FuncCombo());
    const auto found = std::find(all.begin(), all.end(), caption);
    ASSERT_NE(found, all.end()) << caption;
    page.FuncCombo().SetItemIndex(static_cast<int32_t>(found - all.begin()));
  }
  static std::string Caption(TZnEdit& edit) {
    TZnImagePanel* label = CaptionLabelOf(edit);
    return label != nullptr && label->Visible() ? label->Text().GetText() : "hidden";
  }

  TFuncManagerImpl registry_;
  TFuncManager* modelRegistry_ = nullptr;
  std::unique_ptr<TConstructorGlobal> designGlobal_;
};

TEST_F(AttrPropPanelFunctionsTest, TheListOffersTheFittingFunctionalsAndTheirParametersAreCaptioned) {
  TDPAttr& part = Part(Addr(*name_));
  TDPAttrPropPanel& page = Page(part);
  const Strings all = Items(page.FuncCombo());
  ASSERT_GT(all.size(), 1u);
  EXPECT_EQ(all.front(), "[Нет функции]"_cp);

  // Each parameter is captioned with the functional's text and its type's name.
  const std::string logic = model_->GetType(4)->Name;
  const std::string numbers = model_->GetType(14)->Name;
  struct TCase {
    std::string Func;
    std::string Near;
    std::string Far;
  };
  const TCase cases[] = {
      {"Равно"_cp, "hidden", "hidden"},
      {"Передача значения с логической блокировкой"_cp,
       "значение для блокирования передачи у источника ("_cp + logic + ")",
       "значение для блокирования передачи у цели ("_cp + logic + ")"},
      {"Равно с блокировкой по номеру элемента массива"_cp, "Номер элемента массива ("_cp + numbers + ")",
       "Номер элемента массива ("_cp + numbers + ")"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Func);
    page.NearEdit().SetTextNoEvent("1");
    Choose(page, c.Func);
    EXPECT_EQ(Caption(page.NearEdit()), c.Near);
    EXPECT_EQ(Caption(page.FarEdit()), c.Far);
    EXPECT_EQ(page.NearEdit().Visible(), c.Near != "hidden");
    EXPECT_EQ(page.FarEdit().Visible(), c.Far != "hidden");
    // Another functional starts with empty parameters.
    EXPECT_EQ(page.NearEdit().Text().GetText(), "");
  }
  // A number offers the numbers' functionals, which a text does not.
  EXPECT_EQ(std::count(all.begin(), all.end(), "Равно ли число нулю?"_cp), 0);
  const Strings forNumber = Items(Page(Part(Addr(*numberAttr_))).FuncCombo());
  EXPECT_EQ(std::count(forNumber.begin(), forNumber.end(), "Равно ли число нулю?"_cp), 1);
}

}  // namespace
}  // namespace zn::test
