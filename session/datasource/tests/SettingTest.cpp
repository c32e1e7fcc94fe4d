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
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/SC_Setting.h"
#include "session/datasource/SC_SettingStruct.h"
#include "session/datasource/tests/ServerDSFixture.h"

namespace zn::test {
namespace {

// Adds to the fixture's model what the scenario steps need: the subclass V for lookups through
// inheritance and a deleted attribute for the usability checks. The helpers build addresses and
// steps over it, make settings on the recording transport, and read back the frames those settings
// send.
class SettingTest : public ServerDSTest {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    sub_ = AddType(decl, "V", tkClass, {type_->IDT});
    gone_ = AddAttr(*type_, "Gone", decl.GetType(kStringIdt));
    // The attribute stays in the model with its id and is only marked, so an address of it can
    // still be made. This makes it a different case from an id that does not exist.
    gone_->SetDeleted(true);
  }

  std::unique_ptr<TOMAttrAddr> Ref(int32_t elem = 0) const {
    return std::make_unique<TOMAttrAddr>(type_->IDT, elem, ref_->IDA);
  }
  // The two addresses are independent: idt is the class the step shows, while the attribute
  // address is built on W in any case. Step(sub_->IDT, *text_) therefore shows V and names an
  // attribute of W.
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
    // The channel name contains the number, so the number is set before the transport and the
    // setting is registered under its final name from the start.
    setting->SetNumber(number);
    setting->SetTransport(&transport_);
    return setting;
  }
  // The frames sent on the channel with the command.
  std::vector<size_t> SentOn(std::string_view channel, int32_t command) {
    std::vector<size_t> found;
    for (size_t i = 0; i < transport_.Sent.size(); ++i) {
      std::unique_ptr<TObjMaker> frame = TObjMaker::CreateOn(transport_.Sent[i].get(), false);
      // Both must match, because different commands share a channel. The positions returned are
      // indexes into transport_.Sent and become stale once that list is cleared.
      if (frame->ReadStr(MSG_CHANNEL) == channel && frame->ReadInt(MSG_COMMAND) == command)
        found.push_back(i);
    }
    return found;
  }
  // The cursor is left inside the parameters, so callers read the children by their numbers
  // directly. An index outside the list throws through at() instead of reading beyond it.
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
  // Type 0 is no valid type. The address object exists all the same, so the form has to look at
  // its content and not just at whether it is null.
  form.SetTypeAddr(std::make_unique<TOMTypeAddr>(0));
  form.DSIndex = 4;
  auto maker = TObjMaker::CreateNew();
  form.SaveTo(*maker);
  EXPECT_EQ(maker->GetCell(kSettingFormType), nullptr);
  EXPECT_EQ(maker->GetCell(kSettingFormForm), nullptr);
  // The index is written even though the form has no type or form child, so a reader can rely on
  // finding it.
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
  // The valid form left its index alone, so this is the default after a round trip.
  EXPECT_EQ(loaded.DSIndex, 0);
}

TEST_F(SettingTest, OptionsSurviveTheirBlockAndCopiesAreDeep) {
  TSettingOptions options;
  TSettingOption& first = options.Add(Step(type_->IDT, *ref_));
  auto form = std::make_unique<TSettingForm>();
  form->SetTypeAddr(std::make_unique<TOMTypeAddr>(sub_->IDT));
  form->DSIndex = 2;
  first.AddForm(std::move(form));
  // Flag2 and the form are set on the first step only. The second step stays bare and is not
  // included, so a value leaking from one step to the next while loading would be seen.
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
  // The original is changed after the copy was made, once inside a nested form and once inside an
  // address. A copy that shared either object would now show 9 or 99.
  options.GetItem(0).GetForm(0).DSIndex = 9;
  options.GetItem(0).AttrAddr->IDA = 99;
  EXPECT_EQ(copy->GetItem(0).GetForm(0).DSIndex, 2);
  EXPECT_EQ(copy->GetItem(0).AttrAddr->IDA, ref_->IDA);
  // A null source gives a null copy, so callers can copy an optional scenario without testing it
  // first.
  EXPECT_EQ(TSettingOptions::Copy(nullptr), nullptr);
}

TEST_F(SettingTest, UsableOnlyWhenEveryStepNamesALiveClassAndAttribute) {
  struct Case {
    const char* name;
    std::function<void(TSettingOptions&)> fill;
    bool usable;
  };
  // An empty list counts as unusable, since it has no step to run. The row with the deleted
  // attribute starts with a live step, which shows that one bad step is enough to spoil the whole
  // list.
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
         // The class is real and only the attribute id has no match, so this row isolates the
         // attribute lookup from the class lookup.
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
  // "Ref" leads from W to W, so the class of the step is the reference's target and equals its
  // owner here. The attribute of the step is the reference itself.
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
  // V inherits from W, but an exact search does not look at the ancestors, so the step for W is
  // found only when the flag allows it, as the next line shows.
  EXPECT_EQ(options.FindForType(sub, false, global_.get()), nullptr);
  EXPECT_EQ(options.FindForType(sub, true, global_.get()), &options.GetItem(0));
}

TEST_F(SettingTest, RecordsFollowTheOptionsAndTheirCallPathIsTheNextSteps) {
  TSettingOptions options;
  options.Add(Step(type_->IDT, *ref_));
  options.Add(Step(type_->IDT, *text_));
  // An element other than 0 is used so that the call path below can prove that it takes over the
  // element and not just the attribute id.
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
  // The path is made of the steps after the first record: two records give one step, namely the
  // second option's attribute with its element 2.
  std::unique_ptr<TAtomPath> path = records.CallPath();
  ASSERT_EQ(path->GetCount(), 1);
  EXPECT_EQ(path->GetStepAttr(1), text_->IDA);
  EXPECT_EQ(path->GetStepElem(1), 2);

  // The second option's address now has a step of its own. The call path takes one attribute from
  // each option and cannot hold an address that is itself a path, so it is refused.
  options.GetItem(1).AttrAddr->AddStep(ref_->IDA, 0);
  records.FromOptions(options);
  EXPECT_EQ(ErrorOf([&] { records.CallPath(); }), "Недопустимый адрес с путями"_cp);
}

TEST_F(SettingTest, RelNumberIsThatOfTheFirstRelationFilter) {
  TSettingExecRec record;
  EXPECT_EQ(record.RelNumber(), 0);
  auto filters = std::make_unique<TRVSFilters>();
  // The locker comes first to show that filters of another kind are passed over. Of the two
  // relation filters the earlier one decides, hence 3 and not 5. A record without filters gives 0.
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
  // A change of number on a live transport moves the registration: the old name must be gone, or
  // messages for number 7 would still reach this setting.
  setting->SetNumber(8);
  EXPECT_EQ(transport_.FindHandler("TServerSetting7"), nullptr);
  EXPECT_NE(transport_.FindHandler("TServerSetting8"), nullptr);
  // Taking the transport away also takes the setting off its channel.
  setting->SetTransport(nullptr);
  EXPECT_EQ(transport_.FindHandler("TServerSetting8"), nullptr);
}

// A binding that names no source or brings a block that does not read sends the empty
// choice, fails, and touches no source.
TEST_F(SettingTest, ABindingThatCannotReadFailsWithAnEmptyChoice) {
  // This source is the witness. It gets a current object before the bindings, so a failing one
  // that moved the cursor would be noticed in the last check of the loop.
  TSrvDataSource& source = NewSource(3);
  const uint32_t object = NewW();
  MakeCurrent(source, object);
  struct Case {
    const char* name;
    std::function<void(TObjMaker&)> fill;
  };
  // The children are 1 for the source number, 2 for the scenario and 3 for the attribute. Apart
  // from the first row, each one names the existing source 3, so the failure comes from the other
  // children.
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
    // A new setting for each row: the checks for no source and no records mean something only if
    // no earlier binding could have left any behind.
    std::unique_ptr<TServerSetting> setting = NewSetting();
    transport_.Sent.clear();
    auto params = TObjMaker::CreateNew();
    c.fill(*params);
    EXPECT_THROW(setting->HandleCommand(kSettingBind, *params, nullptr), EZnException) << c.name;
    // The exception alone would leave the client half waiting for an outcome, so an empty choice
    // must go out as well, and exactly once.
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
  // The whole byte is compared, not one bit, so any other flag set before a step is shown fails
  // the check.
  EXPECT_EQ(CellGetData(flags)[0], kSettingStateBack);
}

TEST_F(SettingTest, CancelSendsAnEmptyChoiceAndAChoiceCarriesBothAddresses) {
  std::unique_ptr<TServerSetting> setting = NewSetting(2);
  auto params = TObjMaker::CreateNew();
  // Cancelling is told by a choice message without addresses, the same message that carries a real
  // choice below.
  setting->HandleCommand(kSettingCancel, *params, nullptr);
  EXPECT_EQ(SentOn("TClientSetting2", kSettingSelected).size(), 1u);
  const uint32_t object = NewW();
  std::unique_ptr<TOMDObjAddr> chosen = TOMDObjAddr::CreateByID(object);
  setting->SendSelected(chosen.get(), Ref().get());
  std::vector<size_t> choices = SentOn("TClientSetting2", kSettingSelected);
  // The frames were not cleared, so the cancelled choice is still at position 0 and the real one
  // follows at position 1.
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
  // The record shown is number 1 of 0 to 2. A single-level run makes records 0 and 1 visible, a
  // multi-level run records 1 and 2. The one shown is visible in both cases.
  for (const Case& c : {Case{false, {1, 1, 0}}, Case{true, {0, 1, 1}}}) {
    std::unique_ptr<TServerSetting> setting = NewSetting();
    transport_.Sent.clear();
    TSettingOptions options;
    for (int i = 0; i < 3; ++i) options.Add(Step(type_->IDT, *ref_));
    setting->ExecRecs().FromOptions(options);
    // The third record gets no source, so its number in the message must be 0.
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
      // Each record takes eight bytes, with the source number at its start and the visibility at
      // offset 4. For record 1 these are bytes 8 and 12, which must hold 5 and 1. Comparing a
      // single byte of the number is enough because the numbers are small.
      EXPECT_EQ(bytes[i * 8], numbers[i]) << i;
      EXPECT_EQ(bytes[i * 8 + 4], c.visible[i]) << "record " << i << " multi " << c.multiLevel;
      // Sending also updates the records themselves, so the server's own idea of visibility must
      // agree with the bytes it sent.
      EXPECT_EQ(setting->ExecRecs().GetItem(static_cast<int32_t>(i))->Visible, c.visible[i] != 0);
    }
    EXPECT_EQ(params->ReadInt(2), 5);
  }
}

// --- A run over the selector -------------------------------------------------------

// An access object that answers the model's questions through a meta constructor bound
// to it (the relations' opposite sides).
class TRunGlobal : public TOMGlobal {
 public:
  // Both objects are borrowed. The fixture therefore destroys this access object before the
  // constructor it points to.
  TRunGlobal(TDeclaration& declaration, TMetaConstructor& constructor)
      : declaration_(declaration), constructor_(constructor) {}
  TDeclaration* GetDeclaration() const override { return &declaration_; }
  TMetaConstructor* MetaConstructor() const override { return &constructor_; }

 private:
  TDeclaration& declaration_;
  TMetaConstructor& constructor_;
};

// Records what is posted and answers the calls of the setting's client peer: 4 opens a
// server source of the number Next, 6 is only noted.
class TPeerTransport : public TCustomTransport {
 public:
  // Overrides the whole call, so no frame is sent and no wait takes place: calls are found in
  // Calls and posted messages in Sent. The reply is returned by reference and lives in reply_
  // until the next call replaces it.
  TObjMaker& Call(std::string_view channel, int32_t command, TTransportArgs) override {
    Calls.push_back(command);
    reply_ = TObjMaker::CreateNew();
    if (std::string(channel).rfind("TClientSetting", 0) == 0 && command == kSettingOpenSource) {
      // The source is opened before its number is reported, because the setting looks for it in
      // the group as soon as it has the reply.
      OpenSource(Next);
      reply_->WriteInt(1, Next);
      ++Next;
    }
    return *reply_;
  }
  // The cursors work on the frames in Sent, which must stay untouched while they are in use. Each
  // one stands inside the parameters already.
  std::vector<std::unique_ptr<TObjMaker>> Posted(int32_t command) const {
    std::vector<std::unique_ptr<TObjMaker>> found;
    for (const TCellPtr& frame : Sent) {
      std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(frame.get(), false);
      if (maker->ReadInt(MSG_COMMAND) != command) continue;
      maker->Enter(MSG_PARAMS);
      found.push_back(std::move(maker));
    }
    return found;
  }

  // Must be set before a setting asks for a source; the run fixture does this in its SetUp.
  std::function<void(int32_t)> OpenSource;
  // Starts at 10, away from the number 3 of the bound source, and grows with each opening, so a
  // source's number also tells in which order it was opened.
  int32_t Next = 10;
  std::vector<int32_t> Calls;
  std::vector<TCellPtr> Sent;

 protected:
  void SendFrame(PCell& frame, uint32_t) override { Sent.emplace_back(CellCopy(frame)); }

 private:
  std::unique_ptr<TObjMaker> reply_;
};

// W's reference "Goods" to the class "Товар" (with "Имя"), whose objects are the root's
// list "Товар", the opposite of their super-object reference.
class SettingRunTest : public SettingTest {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    SettingTest::ExtendModel(decl);
    TType& root = *decl.GetType(30);
    goods_ = AddType(decl, "Товар"_cp, tkClass, {31});
    AddAttr(*goods_, "Тип"_cp, number_);
    AddAttr(*goods_, "Удален"_cp, decl.GetType(4));
    AddAttr(*goods_, "Сам"_cp, goods_, PhysOuter);
    super_ = AddAttr(*goods_, "суперобъект"_cp, &root, PhysOuter);
    rootList_ = AddAttr(root, "Товар"_cp, goods_, 0x28);
    // The opposites are set on both attributes, so that giving a product its super-object also
    // puts it into the root's list. SetUp fills only the reference and then checks the list.
    super_->OppositeAttr = rootList_;
    rootList_->OppositeAttr = super_;
    name_ = AddAttr(*goods_, "Имя"_cp, decl.GetType(kStringIdt));
    goodsRef_ = AddAttr(*type_, "Goods", goods_, PhysOuter);
    // References of one unit each; the model declares no relation sockets between them.
    for (TAttr* ref : {super_, rootList_, goodsRef_}) ref->RefDescr.RefCount = 1;
  }
  // The order matters: the access object is built on the constructor, the group is switched to it,
  // and only then are the sources and objects made. The last step puts an object of W under the
  // bound source's cursor, as the one whose reference is being chosen.
  void SetUp() override {
    SettingTest::SetUp();
    constructor_ = std::make_unique<TMetaConstructor>();
    constructor_->Alteration->SetMetaRef(TMetaObjectRef::CreateNew(model_, false, false));
    runGlobal_ = std::make_unique<TRunGlobal>(*model_, *constructor_);
    group_->Global = runGlobal_.get();
    // Stands in for the client, which would open a form and with it a source. The source gets the
    // class of the goods as its content.
    peer_.OpenSource = [this](int32_t number) {
      TSrvDataSource& source = NewSource(number, true, false);
      source.SetClassAddr(std::make_unique<TOMTypeAddr>(goods_->IDT));
    };
    bound_ = &NewSource(3);
    // Made and set through the engine, so that the transaction records them and commits.
    for (const char* name : {"apple", "pear"}) {
      Modify([&] {
        TActionCreateNewObject create;
        create.SetTypeId(goods_->IDT);
        ASSERT_TRUE(Context().ExecuteAction(create));
        std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(create.Ido());
        Data().SetValue(*object, *name_, nullptr, 0, 0, nullptr, TAtomString::CreateValue(name).get(), 0);
        // The new product is attached to the root here. Without this it would exist but not appear
        // in the list that the run selects from.
        Data().SetValue(*object, *super_, nullptr, 0, 0, nullptr,
                        TAtomDataAddr::CreateIdo(kRootObjectIdo).get(), 0);
        // Kept in the order of the names: index 0 is "apple", index 1 is "pear".
        goodsObjects_.push_back(create.Ido());
      });
    }
    Read([&] {
      std::unique_ptr<TCustomVal> node =
          TStructValImpl::CreateByIdo(kRootObjectIdo)->GetAttrVal(rootList_->IDA, 0);
      // Checked before a run starts, so that a mistake in the model's opposites shows up here and
      // not as a puzzling empty selection later. A node that is no list makes the cast throw.
      ASSERT_EQ(dynamic_cast<TListVal&>(*node).Count(), 2) << "the root lists the goods";
    });
    edited_ = NewW();
    MakeCurrent(*bound_, edited_);
  }
  // The setting goes first, while its group and transport are still there. The access object
  // outlives the base teardown because the group points to it, and it goes before the constructor
  // it refers to.
  void TearDown() override {
    setting_.reset();
    SettingTest::TearDown();
    runGlobal_.reset();
    constructor_.reset();
  }

  // Binds a setting of number 1 for W.Goods, searching "Имя" for the text when given.
  void Bind(const char* typed = nullptr) {
    setting_ = std::make_unique<TServerSetting>();
    setting_->Group = group_;
    setting_->SetNumber(1);
    setting_->SetTransport(&peer_);
    auto params = TObjMaker::CreateNew();
    // Child 2, the scenario, is left out on purpose, so the setting has to run on its default
    // single step.
    params->WriteInt(1, bound_->Number());
    params->WriteValue(3, AttrCell(*goodsRef_));
    // Children 4 and 5 belong together: the attribute to search by and the text to look for.
    // Without typed text neither is written and the run opens its step directly.
    if (typed != nullptr) {
      TOMAttrAddr search(goods_->IDT, 0, name_->IDA);
      params->WriteValue(4, SaveToCell(&search));
      params->WriteCell(5, TextCell(typed));
    }
    setting_->HandleCommand(kSettingBind, *params, nullptr);
  }
  // Asks through the command instead of reading fields, so it sees what the client would. The
  // flags arrive as a cell whose first byte is returned.
  uint8_t State() {
    auto params = TObjMaker::CreateNew();
    auto result = TObjMaker::CreateNew();
    setting_->HandleCommand(kSettingGetState, *params, result.get());
    return CellGetData(result->GetCell(1))[0];
  }

  TType* goods_ = nullptr;
  TAttr* super_ = nullptr;
  TAttr* rootList_ = nullptr;
  TAttr* name_ = nullptr;
  TAttr* goodsRef_ = nullptr;
  std::unique_ptr<TMetaConstructor> constructor_;
  std::unique_ptr<TRunGlobal> runGlobal_;
  TPeerTransport peer_;
  TSrvDataSource* bound_ = nullptr;
  std::vector<uint32_t> goodsObjects_;
  uint32_t edited_ = 0;
  std::unique_ptr<TServerSetting> setting_;
};

TEST_F(SettingRunTest, AReferenceWithoutScenarioRunsOneStepWithoutDownOrUp) {
  Bind();
  ASSERT_EQ(setting_->ExecRecs().Count(), 1);
  ASSERT_NE(setting_->Current(), nullptr);
  EXPECT_EQ(setting_->Current()->Level, 0);
  ASSERT_NE(setting_->Current()->Source, nullptr);
  // The peer hands out 10 first, so this is the source opened for the step and not the bound
  // source 3.
  EXPECT_EQ(setting_->Current()->Source->Number(), 10);
  EXPECT_EQ(peer_.Calls, (std::vector<int32_t>{kSettingOpenSource}));
  std::vector<std::unique_ptr<TObjMaker>> visible = peer_.Posted(kSettingVisible);
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0]->ReadInt(2), 10);
  const uint8_t state = State();
  EXPECT_NE(state & kSettingStateBack, 0);
  // One step has nothing below it and nothing above it, so both moves must be off while going back
  // remains possible.
  EXPECT_EQ(state & (kSettingStateDown | kSettingStateUp), 0);

  auto params = TObjMaker::CreateNew();
  // Going back from the only step ends the run, and the client learns this from a choice without
  // an object.
  params->WriteInt(1, kSettingNavBack);
  setting_->HandleCommand(kSettingNavigate, *params, nullptr);
  std::vector<std::unique_ptr<TObjMaker>> choices = peer_.Posted(kSettingSelected);
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0]->GetCell(1), nullptr);
}

TEST_F(SettingRunTest, ATypedWildcardOpensTheStepWithoutASearch) {
  // The text would match "apple" as a pattern, yet it is not resolved to an object: the form
  // opens, no choice is sent and the record has no current object.
  Bind("ap*");
  EXPECT_EQ(peer_.Calls, (std::vector<int32_t>{kSettingOpenSource}));
  EXPECT_EQ(peer_.Posted(kSettingVisible).size(), 1u);
  EXPECT_TRUE(peer_.Posted(kSettingSelected).empty());
  ASSERT_NE(setting_->Current(), nullptr);
  EXPECT_EQ(setting_->Current()->CurObj, nullptr);
}

TEST_F(SettingRunTest, ATypedValueEqualToAnObjectsChoosesItWithoutAForm) {
  Bind("pear");
  // The exact match is found before a form is needed, so the peer is not even asked to open a
  // source and the only message is the choice.
  EXPECT_TRUE(peer_.Calls.empty()) << "no form was opened";
  EXPECT_TRUE(peer_.Posted(kSettingVisible).empty());
  std::vector<std::unique_ptr<TObjMaker>> choices = peer_.Posted(kSettingSelected);
  ASSERT_EQ(choices.size(), 1u);
  std::unique_ptr<TOMDObjAddr> chosen = TCustomValue::CreateFromCell<TOMDObjAddr>(choices[0]->GetCell(1));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->GetDataAddr().GetIdo(), goodsObjects_[1]);
  const TOMAttrAddr field(type_->IDT, 0, goodsRef_->IDA);
  // The choice names the field that was bound, W's reference, and not the attribute the text was
  // searched by.
  EXPECT_TRUE(SameAs(TCustomValue::CreateFromCell<TOMAttrAddr>(choices[0]->GetCell(2)).get(), &field));
}

// A route of two levels above W.Goods: the goods' reference "Группа" to the class
// "Группа", whose objects list their goods ("Товары", the opposite). The run starts at
// the groups; down shows the goods of the group under the cursor, up the groups again.
class SettingRouteTest : public SettingRunTest {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    SettingRunTest::ExtendModel(decl);
    TType& root = *decl.GetType(30);
    groupType_ = AddType(decl, "Группа"_cp, tkClass, {31});
    // The standard attributes first, in their places, as the goods have them.
    AddAttr(*groupType_, "Тип"_cp, number_);
    AddAttr(*groupType_, "Удален"_cp, decl.GetType(4));
    AddAttr(*groupType_, "Сам"_cp, groupType_, PhysOuter);
    TAttr* super = AddAttr(*groupType_, "суперобъект"_cp, &root, PhysOuter);
    TAttr* rootGroups = AddAttr(root, "Группа"_cp, groupType_, 0x28);
    // Both directions are set here and for the goods' own group below. Walking down needs the list
    // side of the relation and walking up the reference side.
    super->OppositeAttr = rootGroups;
    rootGroups->OppositeAttr = super;
    goodsGroup_ = AddAttr(*goods_, "Группа"_cp, groupType_, PhysOuter);
    TAttr* groupGoods = AddAttr(*groupType_, "Товары"_cp, goods_, 0x28);
    goodsGroup_->OppositeAttr = groupGoods;
    groupGoods->OppositeAttr = goodsGroup_;
    groupSuper_ = super;
    for (TAttr* ref : {super, rootGroups, goodsGroup_, groupGoods}) ref->RefDescr.RefCount = 1;
  }
  void SetUp() override {
    // The base creates the goods first; the loop below then makes one group for each of them.
    SettingRunTest::SetUp();
    // apple in the first group, pear in the second.
    for (uint32_t goods : goodsObjects_) {
      Modify([&] {
        TActionCreateNewObject create;
        create.SetTypeId(groupType_->IDT);
        ASSERT_TRUE(Context().ExecuteAction(create));
        std::unique_ptr<TStructValImpl> group = TStructValImpl::CreateByIdo(create.Ido());
        Data().SetValue(*group, *groupSuper_, nullptr, 0, 0, nullptr,
                        TAtomDataAddr::CreateIdo(kRootObjectIdo).get(), 0);
        std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(goods);
        // Only the reference on the product is set; the group's list is its opposite. groups_[k]
        // therefore belongs to goodsObjects_[k], so pear is found under groups_[1].
        Data().SetValue(*object, *goodsGroup_, nullptr, 0, 0, nullptr,
                        TAtomDataAddr::CreateIdo(create.Ido()).get(), 0);
        groups_.push_back(create.Ido());
      });
    }
  }
  // Binds with the two steps: the goods of W.Goods, then the groups of the goods.
  void BindRoute() {
    // Does the same as Bind but writes the scenario into child 2, with the steps as its children 1
    // and 2. The order runs from the bound reference outwards, so the goods become level 0 and the
    // groups level 1.
    setting_ = std::make_unique<TServerSetting>();
    setting_->Group = group_;
    setting_->SetNumber(1);
    setting_->SetTransport(&peer_);
    auto params = TObjMaker::CreateNew();
    params->WriteInt(1, bound_->Number());
    params->Enter(2);
    const struct {
      int32_t Idt;
      int32_t Owner;
      int32_t Ida;
    } steps[] = {{goods_->IDT, type_->IDT, goodsRef_->IDA}, {groupType_->IDT, goods_->IDT, goodsGroup_->IDA}};
    for (size_t k = 0; k < 2; ++k) {
      TSettingOption option;
      option.SetTypeAddr(std::make_unique<TOMTypeAddr>(steps[k].Idt));
      option.SetAttrAddr(std::make_unique<TOMAttrAddr>(steps[k].Owner, 0, steps[k].Ida));
      option.Included = true;
      params->Enter(static_cast<int32_t>(k) + 1);
      option.SaveTo(*params);
      // Closes the step entered in this pass. Each Enter needs its Leave, or the second step would
      // end up inside the first and the attribute below in the wrong place.
      params->Leave();
    }
    params->Leave();
    params->WriteValue(3, AttrCell(*goodsRef_));
    setting_->HandleCommand(kSettingBind, *params, nullptr);
  }
  void Navigate(int32_t code) {
    auto params = TObjMaker::CreateNew();
    params->WriteInt(1, code);
    setting_->HandleCommand(kSettingNavigate, *params, nullptr);
  }
  // The object under the cursor of the level shown.
  uint32_t Shown() {
    // Returns 0 both when the source has no current object and when its address has no target, so
    // a failed comparison shows a number and does not crash.
    TOMDObjAddr* object = setting_->Current()->Source->GetCurrentObject();
    return object != nullptr && object->HasTarget() ? object->GetDataAddr().GetIdo() : 0;
  }
  // Moves the cursor as a user would by selecting a row. The next command works from this object.
  void Put(uint32_t ido) {
    setting_->Current()->Source->SetCurrentObject(TOMDObjAddr::CreateByID(ido));
  }

  TType* groupType_ = nullptr;
  TAttr* groupSuper_ = nullptr;
  TAttr* goodsGroup_ = nullptr;
  std::vector<uint32_t> groups_;
};

TEST_F(SettingRouteTest, DownAndUpWalkTheRouteBetweenTheGroupsAndTheirGoods) {
  BindRoute();
  ASSERT_NE(setting_->Current(), nullptr);
  EXPECT_TRUE(setting_->MultiLevel);
  // The run starts at the highest level and walks down to level 0, the only one where an object
  // can be chosen for the bound reference.
  EXPECT_EQ(setting_->Current()->Level, 1) << "the run starts at the groups";
  ASSERT_NE(setting_->Current()->Source, nullptr);
  TSrvDataSource* groups = setting_->Current()->Source;
  Put(groups_[1]);
  uint8_t state = State();
  EXPECT_NE(state & kSettingStateDown, 0);
  // Choosing is off because a group is no valid value for W.Goods, which refers to goods.
  EXPECT_EQ(state & (kSettingStateUp | kSettingStateChoose), 0) << "no level above, no choice here";

  Navigate(kSettingNavDown);
  ASSERT_NE(setting_->Current(), nullptr);
  EXPECT_EQ(setting_->Current()->Level, 0) << "down: the goods";
  ASSERT_NE(setting_->Current()->Source, nullptr);
  // Each level has its own source. The one for the groups is kept in groups so that the two can be
  // told apart.
  EXPECT_NE(setting_->Current()->Source, groups);
  ASSERT_NE(setting_->Current()->ObjAddr, nullptr);
  EXPECT_EQ(setting_->Current()->ObjAddr->GetDataAddr().GetIdo(), groups_[1])
      << "the list of the group under the cursor";
  std::vector<std::unique_ptr<TObjMaker>> visible = peer_.Posted(kSettingVisible);
  // One message came from the binding and one from the step down. The second must name the source
  // of the goods as the one shown.
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_EQ(visible[1]->ReadInt(2), setting_->Current()->Source->Number());
  Put(goodsObjects_[1]);
  state = State();
  // At the lowest level the flags are reversed: up and choose are on, down is off, because pear is
  // a product and there is no further step.
  EXPECT_NE(state & kSettingStateUp, 0);
  EXPECT_NE(state & kSettingStateChoose, 0);
  EXPECT_EQ(state & kSettingStateDown, 0);

  Navigate(kSettingNavUp);
  ASSERT_NE(setting_->Current(), nullptr);
  EXPECT_EQ(setting_->Current()->Level, 1) << "up: the groups again";
  // The cursor is found again from the product's own group, so the user returns to the place the
  // walk came from.
  EXPECT_EQ(Shown(), groups_[1]) << "with the goods' group under the cursor";

  // One command with two meanings: at the groups it goes down, and at the goods, a few lines
  // below, it chooses the object under the cursor.
  Navigate(kSettingNavChooseOrDown);
  EXPECT_EQ(setting_->Current()->Level, 0);
  Put(goodsObjects_[1]);
  Navigate(kSettingNavChooseOrDown);
  std::vector<std::unique_ptr<TObjMaker>> choices = peer_.Posted(kSettingSelected);
  // The walk down, up and down again must not have sent a choice, so the only one is from the last
  // command.
  ASSERT_EQ(choices.size(), 1u);
  std::unique_ptr<TOMDObjAddr> chosen = TCustomValue::CreateFromCell<TOMDObjAddr>(choices[0]->GetCell(1));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->GetDataAddr().GetIdo(), goodsObjects_[1]);
}

}  // namespace
}  // namespace zn::test
