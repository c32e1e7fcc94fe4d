// What the attribute part derives from its address and keeps with the form: the edit
// address the server reports editability for, the default editable reference, the
// element of a non-array attribute, the stored keys (the old "CanSelectRef" among them),
// and the notices written when a reference choice no longer fits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/AttrPartFixture.h"
#include "foundation/ExtCells.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "dataparts/SettingDialogs.h"
#include "shell/DataField.h"
#include "session/datasource/SC_DSColumns.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// A missing address becomes the text "none", so tables can expect an absent address in the same
// string column as a real one, and no comparison dereferences null.
std::string TextOfAddr(const TOMAttrAddr* addr) {
  return addr != nullptr ? addr->GetText() : "none";
}

class AttrPartSettingsTest : public AttrPartTest {
 protected:
  // One step on "Владелец" whose attribute address is (idt, ida).
  std::unique_ptr<TSettingOptions> Steps(const TType& type, const TAttr& attr) const {
    // The step's class is owner_ whatever type is passed; the two parameters pick just the
    // attribute address. That lets a test build a step that fits the source's class, as OwnerSteps
    // does, or one that doesn't, as Steps(*owner_, *ownerName_) does.
    auto options = std::make_unique<TSettingOptions>();
    auto option = std::make_unique<TSettingOption>();
    option->SetTypeAddr(std::make_unique<TOMTypeAddr>(owner_->IDT));
    option->SetAttrAddr(std::make_unique<TOMAttrAddr>(type.IDT, 0, attr.IDA));
    options->Add(std::move(option));
    return options;
  }
  std::unique_ptr<TSettingOptions> OwnerSteps() const { return Steps(*thingT_, *ownerRef_); }
  std::unique_ptr<TOMAttrAddr> DeptNameAddr() const {
    // The constructor takes the end of the path and the steps then give the way to it in walking
    // order: from the thing over "Владелец", then over its department, to the department's name.
    // Swapping the two AddStep calls would describe a different path.
    auto addr = std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, deptName_->IDA);
    addr->AddStep(ownerRef_->IDA, 0);
    addr->AddStep(ownerDept_->IDA, 0);
    return addr;
  }
};

TEST_F(AttrPartSettingsTest, TheEditAddressFollowsAddressModeMethodAndSteps) {
  const std::string ownerRef = Addr(*ownerRef_)->GetText();
  struct TCase {
    const char* Name;
    std::unique_ptr<TOMAttrAddr> Attr;
    TDPEditMode Mode;
    TDPAEditMethod Method;
    bool Steps;
    std::string Edit;
  };
  // With dpaeSelect the attribute of the choice step wins over the editable reference: the row
  // with steps expects numberAttr_, while the same address without steps falls back to "Владелец".
  // An invalid address and dpemAlwaysOn both leave no edit address.
  TCase cases[] = {
      {"invalid", std::make_unique<TOMAttrAddr>(), dpemAuto, dpaeDirect, false, "none"},
      {"direct", Addr(*name_), dpemAuto, dpaeDirect, false, Addr(*name_)->GetText()},
      {"choice with steps", OwnerAddr(*ownerName_), dpemAuto, dpaeSelect, true, Addr(*numberAttr_)->GetText()},
      {"choice without steps", OwnerAddr(*ownerName_), dpemAuto, dpaeSelect, false, ownerRef},
      {"always on", Addr(*name_), dpemAlwaysOn, dpaeDirect, false, "none"},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDPAttr& part = Part(std::move(c.Attr), c.Method);
    part.SetEditMode(c.Mode);
    if (c.Steps) part.SetSelectOptions(Steps(*thingT_, *numberAttr_));
    // Mode and steps are set after Part has received the address, so the edit address is derived
    // again here with all the inputs of the row in place.
    part.UpdateEditAddr();
    EXPECT_EQ(TextOfAddr(part.Context().ChoiceAttr()), c.Edit);
  }
}

TEST_F(AttrPartSettingsTest, TheDefaultEditableReferenceIsTheLastReferenceOfThePath) {
  // The expected reference for the path owner, department, name: the department attribute itself,
  // reached by one step over the owner. It is DeptNameAddr without its last leg.
  auto ownerDept = std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, ownerDept_->IDA);
  ownerDept->AddStep(ownerRef_->IDA, 0);
  struct TCase {
    const char* Name;
    std::unique_ptr<TOMAttrAddr> Attr;
    std::string Ref;
  };
  TCase cases[] = {
      {"a reference itself", Addr(*ownerRef_), Addr(*ownerRef_)->GetText()},
      {"a plain attribute", Addr(*name_), "none"},
      {"through two references", DeptNameAddr(), ownerDept->GetText()},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDPAttr& part = Part(std::move(c.Attr));
    EXPECT_EQ(TextOfAddr(part.GetDefaultEditRefAddr().get()), c.Ref);
    // No reference was set by hand, so the one the part holds must equal the computed default.
    EXPECT_EQ(TextOfAddr(part.EditRefAddr()), c.Ref);
  }
}

TEST_F(AttrPartSettingsTest, AnElementIsKeptOnlyOnAnArray) {
  // Both parts ask for element 3. The plain attribute falls back to 0, the array keeps 3.
  TDPAttr& name = Part(Addr(*name_, 3));
  EXPECT_EQ(name.AttrAddr()->Elem, 0);
  TDPAttr& array = Part(Addr(*array_, 3));
  EXPECT_EQ(array.AttrAddr()->Elem, 3);
}

TEST_F(AttrPartSettingsTest, StoredSettingsLoadBackAndTheOldChoiceFlagIsRead) {
  TDPAttr& part = Part(OwnerAddr(*ownerName_), dpaeSelect);
  part.AutoApply = false;
  part.SetSelectOptions(OwnerSteps());
  part.SetSelectDirectOptions(OwnerSteps());
  TCellPtr stored(SaveDataPart(part));
  // Trees are built on copies of the stored cell, so the same saved settings can be loaded and
  // altered several times below.
  auto tree = TObjMaker::CreateOn(CellCopy(stored.get()), true);
  // The old key is read but no longer written: a fresh save must not contain it.
  EXPECT_EQ(TComponentSaver::FindValue(*tree, "CanSelectRef"), nullptr);

  auto loaded = std::make_unique<TDPAttr>();
  loaded->SetLoading(true);
  LoadDataPart(*loaded, stored.get());
  loaded->SetLoading(false);
  EXPECT_EQ(TextOfAddr(loaded->AttrAddr()), TextOfAddr(part.AttrAddr()));
  EXPECT_EQ(TextOfAddr(loaded->EditRefAddr()), TextOfAddr(part.EditRefAddr()));
  EXPECT_EQ(loaded->EditMethod(), dpaeSelect);
  EXPECT_FALSE(loaded->AutoApply);
  ASSERT_NE(loaded->SelectOptions(), nullptr);
  EXPECT_EQ(loaded->SelectOptions()->Count(), 1);
  ASSERT_NE(loaded->SelectDirectOptions(), nullptr);

  // The part was saved with dpaeSelect, so both expected methods show that the old flag decides
  // when it is present: 1 gives dpaeFindAndSelect, 0 gives dpaeDirect.
  for (const auto& [flag, method] : {std::pair{1, dpaeFindAndSelect}, std::pair{0, dpaeDirect}}) {
    SCOPED_TRACE(flag);
    auto old = TObjMaker::CreateOn(CellCopy(stored.get()), true);
    TComponentSaver::StoreValue(*old, "CanSelectRef", IntToCell(flag));
    // A damaged step list is skipped; everything else loads.
    auto damaged = TObjMaker::CreateNew();
    damaged->Enter(1);
    damaged->WriteCell(kSettingOptionIncluded, StrToCell("да"_cp));
    damaged->Leave();
    // This replaces the good list in the copy. The direct step list stays intact, which is how the
    // checks below tell skipping one list from giving up the whole load.
    TComponentSaver::StoreValue(*old, "SelectOptions", damaged->ExtractObj(true));
    auto again = std::make_unique<TDPAttr>();
    again->SetLoading(true);
    EXPECT_EQ(ErrorOf([&] { again->LoadFromMaker(*old); }), "<no error>");
    again->SetLoading(false);
    EXPECT_EQ(again->EditMethod(), method);
    EXPECT_EQ(again->SelectOptions(), nullptr);
    EXPECT_NE(again->SelectDirectOptions(), nullptr);
    EXPECT_FALSE(again->AutoApply);
  }
}

TEST_F(AttrPartSettingsTest, ANewEditableReferenceDropsTheStepsWithANotice) {
  const std::string notice = "Внимание! Настройка сеттинга сброшена из-за изменения атрибута."_cp;
  TDPAttr& part = Part(OwnerAddr(*ownerName_), dpaeSelect);
  part.SetSelectOptions(OwnerSteps());
  // The same editable reference: nothing is written and the steps stay.
  part.SetAttrAddr(OwnerAddr(*ownerDept_));
  EXPECT_EQ(rec_.Lines(" "), Strings{});
  EXPECT_NE(part.SelectOptions(), nullptr);
  // The path now runs on through the department, so the editable reference moves from the owner to
  // the owner's department and steps chosen for the old one no longer apply.
  part.SetAttrAddr(DeptNameAddr());
  EXPECT_EQ(rec_.Lines(" "), Strings{notice});
  EXPECT_EQ(part.SelectOptions(), nullptr);
}

TEST_F(AttrPartSettingsTest, StepsThatDoNotFitTheSourcesClassAreDroppedWithANotice) {
  TDPAttr& part = Part(OwnerAddr(*ownerName_), dpaeSelect);
  // This step starts from an attribute of the owner's class, while the source holds things; the
  // direct steps start from the thing's own reference and fit.
  part.SetSelectOptions(Steps(*owner_, *ownerName_));
  part.SetSelectDirectOptions(OwnerSteps());
  // Detaching first makes the next call a real change of source, on which the steps are checked
  // against its class.
  part.SetDataSource(nullptr);
  part.SetDataSource(source_);
  EXPECT_EQ(rec_.Lines("DP_AttrPart"),
            Strings{"Внимание! Ошибка в настройке выбора атрибута \""_cp +
                    AttrAddrToText(*global_, *part.AttrAddr()) + "\". Настройка сброшена!"_cp});
  EXPECT_EQ(part.SelectOptions(), nullptr);
  // The two step lists are judged separately, so the fitting one survives the reset of the other.
  EXPECT_NE(part.SelectDirectOptions(), nullptr);
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

TEST_F(AttrPartSettingsTest, TheRouteDialogStartsFromTheDefaultStepAndKeepsWhatIsConfirmed) {
  TDPAttr& part = Part(OwnerAddr(*ownerName_), dpaeSelect);
  int32_t opened = 0;
  bool confirm = false;
  // The runner is static and captures locals by reference, so it has to be cleared before this
  // test returns.
  TDPAttr::SetSettingDialogRunner([&](TDPAttr&, TSettingPropPanel& panel) {
    ++opened;
    EXPECT_TRUE(panel.RefAddr() != nullptr && panel.RefAddr()->IsEqual(*part.EditRefAddr()));
    // The part has no steps yet, so the one option seen here is the default the dialog was given.
    EXPECT_TRUE(panel.Options() != nullptr && panel.Options()->Count() == 1);
    return confirm;
  });
  part.ConfigureSelection();
  // A refused dialog must not leave that default step in the part.
  EXPECT_EQ(part.SelectOptions(), nullptr);
  confirm = true;
  part.ConfigureSelection();
  TDPAttr::SetSettingDialogRunner(nullptr);
  EXPECT_EQ(opened, 2);
  ASSERT_NE(part.SelectOptions(), nullptr);
  EXPECT_EQ(part.SelectOptions()->Count(), 1);
  // The default step leads to the class that "Владелец" refers to.
  EXPECT_EQ(part.SelectOptions()->GetItem(0).TypeAddr->IDT, owner_->IDT);
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

TEST_F(AttrPartSettingsTest, TheRouteActionIsOfferedForAFieldWhosePartEditsAReference) {
  std::unique_ptr<TCoreCustomPlugin> plugin = TCoreCustomPlugin::CreateForApp(TDPAttrPlugin::StaticClass(), *app_);
  plugin->SessionStarted();
  TZnCustomAction* action = session_->Actions().FindByName("RefSettingAction");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->Caption(), "Сценарий выбора ссылки"_cp);
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateForSession(TDPAttrActionMapper::StaticClass(), session_);
  struct TCase {
    const char* Name;
    TDPAEditMethod Method;
    bool Offered;
  };
  // Allowed actions stay allowed until the context is rebuilt: the refusal comes first.
  const TCase cases[] = {{"typing only", dpaeDirect, false}, {"choice", dpaeSelect, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto field = std::make_unique<TEditableDataFieldCustom>();
    auto part = std::make_unique<TDPAttr>();
    part->SetDataSource(source_);
    part->SetEditMethod(c.Method);
    part->SetAttrAddr(OwnerAddr(*ownerName_));
    // The field takes ownership of the part, so the plain pointer for the comparison is taken
    // before the move.
    TDPAttr* held = part.get();
    field->SetDataPart(std::move(part));
    EXPECT_EQ(FieldAttrPart(field.get()), held);
    // The mapper works from the session's primary selection, so the field is selected before
    // MapActions. Both rows have the same editable reference; the edit method alone decides
    // whether the action is offered.
    session_->Selection().SetPrimary(field.get());
    mapper->MapActions();
    EXPECT_EQ(session_->ContextActions().IsAllowed(action), c.Offered);
    // The field dies at the end of this pass, so the selection must let go of it first.
    session_->Selection().SetPrimary(nullptr);
  }
  EXPECT_EQ(FieldAttrPart(nullptr), nullptr);
}

}  // namespace
}  // namespace zn::test
