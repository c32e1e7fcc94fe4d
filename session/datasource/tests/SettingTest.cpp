// Reference choice settings: the scenario steps with their stored form and checks, the
// run-time records, and the server half's binding, state, choice and visibility messages,
// over the server data-source fixture's model (W with "Ref", a reference to W) and a
// subclass V of W with a reference "Up" to W.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omRefValSelector.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/SC_Setting.h"
#include "session/datasource/SC_SettingStruct.h"
#include "session/datasource/tests/ServerDSFixture.h"

namespace zn::test {
namespace {

class SettingTest : public ServerDSTest {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    sub_ = AddType(decl, "V", tkClass, {type_->IDT});
    gone_ = AddAttr(*type_, "Gone", decl.GetType(kStringIdt));
    gone_->SetDeleted(true);
  }

  std::unique_ptr<TOMAttrAddr> Ref(int32_t elem = 0) const {
    return std::make_unique<TOMAttrAddr>(type_->IDT, elem, ref_->IDA);
  }
  std::unique_ptr<TSettingOption> Step(int32_t idt, const TAttr& attr) const {
    auto option = std::make_unique<TSettingOption>();
    option->SetTypeAddr(std::make_unique<TOMTypeAddr>(idt));
    option->SetAttrAddr(std::make_unique<TOMAttrAddr>(type_->IDT, 0, attr.IDA));
    option->Included = true;
    return option;
  }

  // A server setting on the recording transport, in the fixture's group.
  std::unique_ptr<TServerSetting> NewSetting(int32_t number = 1) {
    auto setting = std::make_unique<TServerSetting>();
    setting->Group = group_;
    setting->SetNumber(number);
    setting->SetTransport(&transport_);
    return setting;
  }
  // The frames sent on the channel with the command.
  std::vector<size_t> SentOn(std::string_view channel, int32_t command) {
    std::vector<size_t> found;
    for (size_t i = 0; i < transport_.Sent.size(); ++i) {
      std::unique_ptr<TObjMaker> frame = TObjMaker::CreateOn(transport_.Sent[i].get(), false);
      if (frame->ReadStr(MSG_CHANNEL) == channel && frame->ReadInt(MSG_COMMAND) == command)
        found.push_back(i);
    }
    return found;
  }
  std::unique_ptr<TObjMaker> ParamsOf(size_t frame) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(transport_.Sent.at(frame).get(), false);
    maker->Enter(MSG_PARAMS);
    return maker;
  }

  TType* sub_ = nullptr;
  TAttr* gone_ = nullptr;
};

// --- Structures --------------------------------------------------------------------

TEST_F(SettingTest, AFormWithAnInvalidTypeStoresNoTypeChildButAlwaysItsIndex) {
  TSettingForm form;
  form.SetTypeAddr(std::make_unique<TOMTypeAddr>(0));
  form.DSIndex = 4;
  auto maker = TObjMaker::CreateNew();
  form.SaveTo(*maker);
  EXPECT_EQ(maker->GetCell(kSettingFormType), nullptr);
  EXPECT_EQ(maker->GetCell(kSettingFormForm), nullptr);
  EXPECT_EQ(maker->ReadInt(kSettingFormDSIndex), 4);

  TSettingForm valid;
  valid.SetTypeAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
  valid.SetFormAddr(std::make_unique<TOMFormAddr>(type_->IDT, TGUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}));
  auto stored = TObjMaker::CreateNew();
  valid.SaveTo(*stored);
  TSettingForm loaded;
  loaded.LoadFrom(*stored);
  EXPECT_TRUE(SameAs(loaded.TypeAddr.get(), valid.TypeAddr.get()));
  EXPECT_TRUE(SameAs(loaded.FormAddr.get(), valid.FormAddr.get()));
  EXPECT_EQ(loaded.DSIndex, 0);
}

TEST_F(SettingTest, OptionsSurviveTheirBlockAndCopiesAreDeep) {
  TSettingOptions options;
  TSettingOption& first = options.Add(Step(type_->IDT, *ref_));
  auto form = std::make_unique<TSettingForm>();
  form->SetTypeAddr(std::make_unique<TOMTypeAddr>(sub_->IDT));
  form->DSIndex = 2;
  first.AddForm(std::move(form));
  first.Flag2 = true;
  options.Add(Step(sub_->IDT, *text_)).Included = false;

  TCellPtr block(options.SaveToBlock());
  TSettingOptions loaded;
  loaded.LoadFromBlock(block.get());
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_TRUE(SameAs(loaded.GetItem(0).AttrAddr.get(), Ref().get()));
  EXPECT_TRUE(loaded.GetItem(0).Included);
  EXPECT_TRUE(loaded.GetItem(0).Flag2);
  ASSERT_EQ(loaded.GetItem(0).FormCount(), 1);
  EXPECT_EQ(loaded.GetItem(0).GetForm(0).DSIndex, 2);
  EXPECT_EQ(loaded.GetItem(0).GetForm(0).TypeAddr->IDT, sub_->IDT);
  EXPECT_FALSE(loaded.GetItem(1).Included);
  EXPECT_EQ(loaded.GetItem(1).FormCount(), 0);

  std::unique_ptr<TSettingOptions> copy = TSettingOptions::Copy(&options);
  options.GetItem(0).GetForm(0).DSIndex = 9;
  options.GetItem(0).AttrAddr->IDA = 99;
  EXPECT_EQ(copy->GetItem(0).GetForm(0).DSIndex, 2);
  EXPECT_EQ(copy->GetItem(0).AttrAddr->IDA, ref_->IDA);
  EXPECT_EQ(TSettingOptions::Copy(nullptr), nullptr);
}

TEST_F(SettingTest, UsableOnlyWhenEveryStepNamesALiveClassAndAttribute) {
  struct Case {
    const char* name;
    std::function<void(TSettingOptions&)> fill;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"empty", [](TSettingOptions&) {}, false},
      {"one live step", [&](TSettingOptions& o) { o.Add(Step(type_->IDT, *ref_)); }, true},
      {"deleted attribute",
       [&](TSettingOptions& o) {
         o.Add(Step(type_->IDT, *ref_));
         o.Add(Step(type_->IDT, *gone_));
       },
       false},
      {"no such attribute",
       [&](TSettingOptions& o) {
         auto step = Step(type_->IDT, *ref_);
         step->AttrAddr->IDA = 200;
         o.Add(std::move(step));
       },
       false},
      {"no such class", [&](TSettingOptions& o) { o.Add(Step(999, *ref_)); }, false},
      {"no attribute",
       [&](TSettingOptions& o) {
         auto step = Step(type_->IDT, *ref_);
         step->AttrAddr.reset();
         o.Add(std::move(step));
       },
       false},
  };
  for (const Case& c : cases) {
    TSettingOptions options;
    c.fill(options);
    EXPECT_EQ(options.IsUsable(global_.get()), c.usable) << c.name;
  }
}

TEST_F(SettingTest, DefaultOptionsAreOneIncludedStepOfTheTargetClass) {
  std::unique_ptr<TSettingOptions> options = TSettingOptions::DefaultOptions(*Ref(), global_.get());
  ASSERT_EQ(options->Count(), 1);
  const TSettingOption& step = options->GetItem(0);
  EXPECT_TRUE(step.Included);
  EXPECT_EQ(step.TypeAddr->IDT, type_->IDT);
  EXPECT_TRUE(SameAs(step.AttrAddr.get(), Ref().get()));
  EXPECT_TRUE(options->IsUsable(global_.get()));
}

TEST_F(SettingTest, FindForTypeMatchesExactlyOrThroughInheritanceWhenCompatible) {
  TSettingOptions options;
  options.Add(Step(type_->IDT, *ref_));
  const TOMTypeAddr sub(sub_->IDT);
  const TOMTypeAddr w(type_->IDT);
  EXPECT_EQ(options.FindForType(w, false, global_.get()), &options.GetItem(0));
  EXPECT_EQ(options.FindForType(sub, false, global_.get()), nullptr);
  EXPECT_EQ(options.FindForType(sub, true, global_.get()), &options.GetItem(0));
}

TEST_F(SettingTest, RecordsFollowTheOptionsAndTheirCallPathIsTheNextSteps) {
  TSettingOptions options;
  options.Add(Step(type_->IDT, *ref_));
  options.Add(Step(type_->IDT, *text_));
  options.GetItem(1).AttrAddr->Elem = 2;
  TSettingExecRecs records;
  records.FromOptions(options);
  ASSERT_EQ(records.Count(), 2);
  EXPECT_EQ(records.First()->Level, 0);
  EXPECT_EQ(records.First()->Next(), records.GetItem(1));
  EXPECT_EQ(records.GetItem(1)->Prev(), records.First());
  EXPECT_EQ(records.First()->Prev(), nullptr);
  EXPECT_EQ(records.GetItem(1)->Next(), nullptr);
  EXPECT_EQ(records.GetItem(1)->NextOptionAttr(), nullptr);
  std::unique_ptr<TAtomPath> path = records.CallPath();
  ASSERT_EQ(path->GetCount(), 1);
  EXPECT_EQ(path->GetStepAttr(1), text_->IDA);
  EXPECT_EQ(path->GetStepElem(1), 2);

  options.GetItem(1).AttrAddr->AddStep(ref_->IDA, 0);
  records.FromOptions(options);
  EXPECT_EQ(ErrorOf([&] { records.CallPath(); }), "Недопустимый адрес с путями"_cp);
}

TEST_F(SettingTest, RelNumberIsThatOfTheFirstRelationFilter) {
  TSettingExecRec record;
  EXPECT_EQ(record.RelNumber(), 0);
  auto filters = std::make_unique<TRVSFilters>();
  filters->Add(std::make_unique<TRVSFilterLocker>());
  filters->Add(std::make_unique<TRVSFilterRelNum>(3));
  filters->Add(std::make_unique<TRVSFilterRelNum>(5));
  record.SetFilters(std::move(filters));
  EXPECT_EQ(record.RelNumber(), 3);
}

// --- The server half ---------------------------------------------------------------

TEST_F(SettingTest, ChannelsAreNamedAfterTheClassesAndTheNumber) {
  std::unique_ptr<TServerSetting> setting = NewSetting(7);
  EXPECT_EQ(setting->GetChannelName(), "TServerSetting7");
  EXPECT_EQ(setting->GetPeerChannelName(), "TClientSetting7");
  EXPECT_NE(transport_.FindHandler("TServerSetting7"), nullptr);
  setting->SetNumber(8);
  EXPECT_EQ(transport_.FindHandler("TServerSetting7"), nullptr);
  EXPECT_NE(transport_.FindHandler("TServerSetting8"), nullptr);
  setting->SetTransport(nullptr);
  EXPECT_EQ(transport_.FindHandler("TServerSetting8"), nullptr);
}

// A binding that names no source or brings a block that does not read sends the empty
// choice, fails, and touches no source.
TEST_F(SettingTest, ABindingThatCannotReadFailsWithAnEmptyChoice) {
  TSrvDataSource& source = NewSource(3);
  const uint32_t object = NewW();
  MakeCurrent(source, object);
  struct Case {
    const char* name;
    std::function<void(TObjMaker&)> fill;
  };
  const std::vector<Case> cases = {
      {"no source of the number",
       [&](TObjMaker& p) {
         p.WriteInt(1, 42);
         p.WriteValue(3, AttrCell(*ref_));
       }},
      {"attribute child holds a text",
       [&](TObjMaker& p) {
         p.WriteInt(1, 3);
         p.WriteStr(3, "x");
       }},
      {"attribute child holds an object address",
       [&](TObjMaker& p) {
         p.WriteInt(1, 3);
         p.WriteValue(3, ObjCell(object));
       }},
      {"no attribute",
       [&](TObjMaker& p) { p.WriteInt(1, 3); }},
      {"scenario child is no block",
       [&](TObjMaker& p) {
         p.WriteInt(1, 3);
         p.WriteInt(2, 5);
         p.WriteValue(3, AttrCell(*ref_));
       }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TServerSetting> setting = NewSetting();
    transport_.Sent.clear();
    auto params = TObjMaker::CreateNew();
    c.fill(*params);
    EXPECT_THROW(setting->HandleCommand(kSettingBind, *params, nullptr), EZnException) << c.name;
    std::vector<size_t> choices = SentOn("TClientSetting1", kSettingSelected);
    ASSERT_EQ(choices.size(), 1u) << c.name;
    std::unique_ptr<TObjMaker> choice = ParamsOf(choices[0]);
    EXPECT_EQ(choice->GetCell(1), nullptr) << c.name;
    EXPECT_EQ(choice->GetCell(2), nullptr) << c.name;
    EXPECT_EQ(setting->Source(), nullptr) << c.name;
    EXPECT_EQ(setting->ExecRecs().Count(), 0) << c.name;
    ASSERT_NE(source.GetCurrentObject(), nullptr);
    EXPECT_EQ(source.GetCurrentObject()->GetDataAddr().GetIdo(), object) << c.name;
  }
}

TEST_F(SettingTest, BackIsAlwaysOfferedAndNothingElseBeforeAStepIsShown) {
  std::unique_ptr<TServerSetting> setting = NewSetting();
  auto params = TObjMaker::CreateNew();
  auto result = TObjMaker::CreateNew();
  setting->HandleCommand(kSettingGetState, *params, result.get());
  PCell flags = result->GetCell(1);
  ASSERT_NE(flags, nullptr);
  ASSERT_EQ(CellGetType(flags), CELL_FLAGS);
  ASSERT_EQ(CellGetDataSize(flags), 1);
  EXPECT_EQ(CellGetData(flags)[0], kSettingStateBack);
}

TEST_F(SettingTest, CancelSendsAnEmptyChoiceAndAChoiceCarriesBothAddresses) {
  std::unique_ptr<TServerSetting> setting = NewSetting(2);
  auto params = TObjMaker::CreateNew();
  setting->HandleCommand(kSettingCancel, *params, nullptr);
  EXPECT_EQ(SentOn("TClientSetting2", kSettingSelected).size(), 1u);
  const uint32_t object = NewW();
  std::unique_ptr<TOMDObjAddr> chosen = TOMDObjAddr::CreateByID(object);
  setting->SendSelected(chosen.get(), Ref().get());
  std::vector<size_t> choices = SentOn("TClientSetting2", kSettingSelected);
  ASSERT_EQ(choices.size(), 2u);
  std::unique_ptr<TObjMaker> choice = ParamsOf(choices[1]);
  std::unique_ptr<TOMDObjAddr> sentObject = TCustomValue::CreateFromCell<TOMDObjAddr>(choice->GetCell(1));
  EXPECT_EQ(sentObject->GetDataAddr().GetIdo(), object);
  EXPECT_TRUE(SameAs(TCustomValue::CreateFromCell<TOMAttrAddr>(choice->GetCell(2)).get(), Ref().get()));
}

// Three records with the second shown: a single-level run shows the records up to it, a
// multi-level run the records from it on.
TEST_F(SettingTest, VisibilityOfTheRecordsAroundTheOneShown) {
  TSrvDataSource& first = NewSource(4);
  TSrvDataSource& second = NewSource(5);
  struct Case {
    bool multiLevel;
    std::vector<uint8_t> visible;
  };
  for (const Case& c : {Case{false, {1, 1, 0}}, Case{true, {0, 1, 1}}}) {
    std::unique_ptr<TServerSetting> setting = NewSetting();
    transport_.Sent.clear();
    TSettingOptions options;
    for (int i = 0; i < 3; ++i) options.Add(Step(type_->IDT, *ref_));
    setting->ExecRecs().FromOptions(options);
    setting->ExecRecs().GetItem(0)->Source = &first;
    setting->ExecRecs().GetItem(1)->Source = &second;
    setting->MultiLevel = c.multiLevel;
    setting->SendVisible(*setting->ExecRecs().GetItem(1));
    std::vector<size_t> sent = SentOn("TClientSetting1", kSettingVisible);
    ASSERT_EQ(sent.size(), 1u);
    std::unique_ptr<TObjMaker> params = ParamsOf(sent[0]);
    PCell array = params->GetCell(1);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(CellGetDataSize(array), 3 * kSettingVisibleRecSize);
    const uint8_t* bytes = CellGetData(array);
    const std::vector<uint8_t> numbers = {4, 5, 0};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(bytes[i * 8], numbers[i]) << i;
      EXPECT_EQ(bytes[i * 8 + 4], c.visible[i]) << "record " << i << " multi " << c.multiLevel;
      EXPECT_EQ(setting->ExecRecs().GetItem(static_cast<int32_t>(i))->Visible, c.visible[i] != 0);
    }
    EXPECT_EQ(params->ReadInt(2), 5);
  }
}

}  // namespace
}  // namespace zn::test
