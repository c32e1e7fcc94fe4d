// The client half of a reference choice: the session's numbering and the request for the
// server peer, the messages the setting sends, the forms it opens for the server's
// steps, the visibility it follows and what it tells the field and the forms.
//
// The model: the standard types, a class "Товар" and its subclass "Штучный товар". The
// forms come from a test form-opening handler that makes a plain entity with one client
// source of "Товар"; the transport records what is posted and answers calls from a script.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "session/client/ClientSession.h"
#include "session/client/ClientSetting.h"
#include "session/client/DesignContext.h"
#include "session/client/ScenarioEntity.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DataSource.h"
#include "session/transport/Transport.h"

namespace zn::testing {
namespace {

// Records posted frames and every call; a call is answered by Answer (empty without).
class TScriptTransport : public TCustomTransport {
 public:
  // Each call replaces the previous reply, and the transport keeps ownership. The returned
  // reference therefore stays good only until the next Call, so a caller has to read its answer
  // before calling again.
  TObjMaker& Call(std::string_view channel, int32_t command, TTransportArgs) override {
    Calls.emplace_back(std::string(channel), command);
    reply_ = TObjMaker::CreateNew();
    if (Answer) Answer(channel, command, *reply_);
    return *reply_;
  }
  // The posted frames on the channel with the command, as their parameter nodes.
  std::vector<std::unique_ptr<TObjMaker>> Posted(std::string_view channel, int32_t command) const {
    // Results keep the order of sending, so created[0] or binds[2] means the first or third
    // matching message. The makers are built directly on the cells in Sent, so use them while the
    // transport is alive.
    std::vector<std::unique_ptr<TObjMaker>> found;
    for (const TCellPtr& frame : Sent) {
      std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(frame.get(), false);
      // Channel and command are read at the top level of the frame, so this filter has to come
      // before Enter. After Enter the maker stands on the parameters, and tests read them directly
      // by index, as in ReadInt(1).
      if (maker->ReadStr(MSG_CHANNEL) != channel || maker->ReadInt(MSG_COMMAND) != command) continue;
      maker->Enter(MSG_PARAMS);
      found.push_back(std::move(maker));
    }
    return found;
  }

  // Sent and Calls only grow during a test. A check that concerns one phase must remember the size
  // beforehand, as the visibility test does with callsBefore.
  std::vector<TCellPtr> Sent;
  std::vector<std::pair<std::string, int32_t>> Calls;
  // May be set or replaced in the middle of a test. It sees every call, so a script has to check
  // channel and command itself and leave other replies empty.
  std::function<void(std::string_view, int32_t, TObjMaker&)> Answer;

 protected:
  // Copying keeps the frame readable after the send returns, whatever the sender then does with
  // its own cell.
  void SendFrame(PCell& frame, uint32_t) override { Sent.emplace_back(CellCopy(frame)); }

 private:
  std::unique_ptr<TObjMaker> reply_;
};

// Gives the session's source group the test's type model. It holds a reference only, so the
// declaration must outlive it; in the fixture decl_ is declared before global_ and is thus
// destroyed after it.
class TModelGlobal : public TOMGlobal {
 public:
  explicit TModelGlobal(TDeclaration& declaration) : declaration_(declaration) {}
  TDeclaration* GetDeclaration() const override { return &declaration_; }

 private:
  TDeclaration& declaration_;
};

// Records what the signals of a setting tell.
class TSettingWatcher : public TObject {
 public:
  // The signal passes a pointer to TSettingChoice packed into an integer. A null choice and a
  // choice without an object are both recorded as 0, so the length of Choices counts the signals
  // and its values tell which object came.
  void Selected(TObject*, intptr_t param) {
    auto* choice = reinterpret_cast<TSettingChoice*>(param);
    Choices.push_back(choice != nullptr && choice->Object != nullptr
                          ? static_cast<int32_t>(const_cast<TOMDObjAddr*>(choice->Object)->GetDataAddr().GetIdo())
                          : 0);
  }
  // Only the value is copied out, so the record doesn't depend on the state structure living past
  // the signal.
  void EntityState(TObject*, intptr_t param) {
    States.push_back(reinterpret_cast<TSettingEntityState*>(param)->State);
  }
  void SourceVisible(TObject*, intptr_t param) {
    auto* state = reinterpret_cast<TSettingSourceState*>(param);
    // The number is stored instead of the source pointer, so a later comparison doesn't touch the
    // source. The flag is Current, not visibility: a source that is visible but not current is
    // recorded as false.
    Sources.emplace_back(state->Source->Number(), state->Current);
  }
  std::vector<int32_t> Choices;
  std::vector<int32_t> States;
  std::vector<std::pair<int32_t, bool>> Sources;
};

class ClientSettingTest : public ::testing::Test {
 protected:
  // The order matters: the subclass needs the IDT of its parent, the application needs its
  // transport and session, and the group must have Global and the transport before a test creates
  // a setting or opens a source.
  void SetUp() override {
    test::AddStandardTypes(decl_);
    goods_ = test::AddType(decl_, "Товар"_cp, tkClass, {31});
    pieces_ = test::AddType(decl_, "Штучный товар"_cp, tkClass, {goods_->IDT});
    global_ = std::make_unique<TModelGlobal>(decl_);
    app_ = std::make_unique<TCustomApplication>();
    auto transport = std::make_unique<TScriptTransport>();
    // The raw pointer is taken before the move empties the unique_ptr. The application owns the
    // transport from then on, so transport_ is good until app_ is reset.
    transport_ = transport.get();
    app_->SetTransport(std::move(transport));
    session_ = new TClientSession(*app_);
    app_->SetSession(session_);
    session_->GetDSGroup().Global = global_.get();
    session_->GetDSGroup().SetTransport(transport_);
  }
  void TearDown() override {
    // The entities made by OpenForm belong to the fixture and go before the application that owns
    // the session. Settings are locals of the test bodies, so they are already destroyed here and
    // could still post their last messages through the transport.
    for (TScenarioEntity* entity : entities_) delete entity;
    app_.reset();
  }

  // All settings of a test report to the same watcher_, so their signals land in common lists. The
  // handlers capture the fixture, which outlives the settings because those are locals of a test.
  std::unique_ptr<TClientSetting> NewSetting() {
    std::unique_ptr<TClientSetting> setting = session_->CreateSetting();
    setting->OnOpenForm = [this](TFormLoadParams& params) { OpenForm(params); };
    // A fixed mouse point makes form positions computable; the placement test counts its offsets
    // from (300, 200).
    setting->MousePos = [] { return TPoint{300, 200}; };
    setting->OnSelected().Connect(SignalMethod<&TSettingWatcher::Selected>(&watcher_));
    setting->OnEntityState().Connect(SignalMethod<&TSettingWatcher::EntityState>(&watcher_));
    setting->OnSourceVisible().Connect(SignalMethod<&TSettingWatcher::SourceVisible>(&watcher_));
    return setting;
  }
  // A scenario whose one step lists a form of "Товар" for the class.
  static std::unique_ptr<TSettingOptions> GoodsScenario(int32_t idt) {
    // The step and its form get the same class. DSIndex keeps its default, with which the tests
    // find the source that OpenForm registers at directory index 1; a test that wants a mismatch
    // changes it afterwards.
    auto options = std::make_unique<TSettingOptions>();
    auto option = std::make_unique<TSettingOption>();
    option->SetTypeAddr(std::make_unique<TOMTypeAddr>(idt));
    auto form = std::make_unique<TSettingForm>();
    form->SetTypeAddr(std::make_unique<TOMTypeAddr>(idt));
    form->SetFormAddr(std::make_unique<TOMFormAddr>(idt, TGUID{7, 0, 0, {1}}));
    option->AddForm(std::move(form));
    options->Add(std::move(option));
    return options;
  }
  // The test form plug-in: a plain entity with one client source of "Товар".
  void OpenForm(TFormLoadParams& params) {
    // The position is noted first, so opened_ counts every run of the handler and also shows where
    // each form was asked to appear.
    opened_.push_back(params.TargetPos);
    auto* entity = new TScenarioEntity();
    entities_.push_back(entity);
    entity->SetDSDirectory(std::make_unique<TDSDirectory>());
    auto* source = static_cast<TClDataSource*>(
        static_cast<TDSGroup&>(session_->GetDSGroup()).AddSource(TClDataSource::StaticClass(), 0));
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(goods_->IDT));
    // This index is what a scenario form's DSIndex is matched against. Every test form has its one
    // source at 1, so asking for 2 finds nothing.
    source->SetDirectoryIndex(1);
    entity->GetDSDirectory()->Register(*source);
    sources_.push_back(source);
    // The handler returns its form through the parameters. It leaves the entity's Setting alone,
    // so the link checked in the placement test was made by the setting itself.
    params.FormEntity = entity;
  }
  // Command 7 from the server: (number, visible) records and the current number.
  static void Visible(TClientSetting& setting, const std::vector<std::pair<int32_t, bool>>& records,
                      int32_t current, int32_t extraBytes = 0) {
    // Each record takes 8 bytes: the number in four bytes, lowest first, one byte for visibility
    // and three zero bytes. Number 5, visible, becomes 05 00 00 00 01 00 00 00. Shifting byte by
    // byte gives this layout on any host.
    std::vector<uint8_t> bytes;
    for (const auto& [number, visible] : records) {
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(number >> (8 * b)));
      bytes.push_back(visible ? 1 : 0);
      bytes.insert(bytes.end(), 3, 0);
    }
    // Extra bytes make the length something other than a multiple of 8, which is how a test builds
    // a misshapen array.
    bytes.insert(bytes.end(), static_cast<size_t>(extraBytes), 0);
    auto params = TObjMaker::CreateNew();
    params->WriteCell(1, CellCreate(CELL_NONE, bytes.data(), static_cast<int32_t>(bytes.size())));
    params->WriteInt(2, current);
    // The command is handed straight to the setting, without passing through the transport, so
    // nothing is added to Sent or Calls by the delivery itself.
    setting.HandleCommand(kSettingVisible, *params, nullptr);
  }

  TDeclaration decl_;
  TType* goods_ = nullptr;
  TType* pieces_ = nullptr;
  std::unique_ptr<TModelGlobal> global_;
  std::unique_ptr<TCustomApplication> app_;
  TScriptTransport* transport_ = nullptr;  // the application's
  TClientSession* session_ = nullptr;      // the application's
  TSettingWatcher watcher_;
  std::vector<TPoint> opened_;
  std::vector<TScenarioEntity*> entities_;
  std::vector<TClDataSource*> sources_;
};

TEST_F(ClientSettingTest, TheSessionNumbersSettingsAndAsksTheServerForEachPeer) {
  // Every test gets a new session from SetUp, so numbering starts at 1 again. That is why the
  // other tests can name the channel TServerSetting1 outright.
  std::unique_ptr<TClientSetting> first = NewSetting();
  std::unique_ptr<TClientSetting> second = NewSetting();
  EXPECT_EQ(first->Number(), 1);
  EXPECT_EQ(second->Number(), 2);
  EXPECT_EQ(first->GetChannelName(), "TClientSetting1");
  EXPECT_EQ(second->GetPeerChannelName(), "TServerSetting2");
  EXPECT_EQ(first->Group, &session_->GetDSGroup());
  // A handler registered under the setting's own channel name is what lets messages from the
  // server reach it.
  EXPECT_NE(transport_->FindHandler("TClientSetting2"), nullptr);
  std::vector<std::unique_ptr<TObjMaker>> created = transport_->Posted("SrvSession", 3);
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0]->ReadInt(1), 1);
  EXPECT_EQ(created[1]->ReadInt(1), 2);
}

TEST_F(ClientSettingTest, BindingSendsTheSourceScenarioAttributesAndTypedValue) {
  std::unique_ptr<TClientSetting> setting = NewSetting();
  auto* source = static_cast<TClDataSource*>(
      static_cast<TDSGroup&>(session_->GetDSGroup()).AddSource(TClDataSource::StaticClass(), 5));
  setting->SetBoundSource(source);
  setting->SetRefAttr(std::make_unique<TOMAttrAddr>(goods_->IDT, 0, 6));
  // Three binds differ in one thing at a time: no scenario, then a scenario with an invalid search
  // attribute, then a valid one. Exactly three messages also shows that setting the source,
  // attribute or options posts no bind of its own.
  setting->Bind(nullptr, nullptr);
  setting->SetOptions(GoodsScenario(goods_->IDT));
  const TOMAttrAddr search(goods_->IDT, 0, 5);
  const TOMAttrAddr invalid;
  setting->Bind(&invalid, nullptr);
  setting->Bind(&search, nullptr);
  std::vector<std::unique_ptr<TObjMaker>> binds = transport_->Posted("TServerSetting1", kSettingBind);
  ASSERT_EQ(binds.size(), 3u);
  for (const auto& bind : binds) {
    EXPECT_EQ(bind->ReadInt(1), 5);
    EXPECT_EQ(TCustomValue::CreateFromCell<TOMAttrAddr>(bind->GetCell(3))->IDA, 6);
    EXPECT_EQ(bind->GetCell(5), nullptr);
  }
  EXPECT_EQ(binds[0]->GetCell(2), nullptr) << "no scenario";
  EXPECT_NE(binds[1]->GetCell(2), nullptr);
  EXPECT_EQ(binds[1]->GetCell(4), nullptr) << "an invalid search attribute is left out";
  EXPECT_EQ(TCustomValue::CreateFromCell<TOMAttrAddr>(binds[2]->GetCell(4))->IDA, 5);
}

TEST_F(ClientSettingTest, StateAnswersTheBitOfTheServersFlags) {
  std::unique_ptr<TClientSetting> setting = NewSetting();
  transport_->Answer = [](std::string_view channel, int32_t command, TObjMaker& reply) {
    if (channel == "TServerSetting1" && command == kSettingGetState) {
      const uint8_t flags = kSettingStateBack | kSettingStateDown;
      reply.WriteCell(1, CellCreate(CELL_FLAGS, &flags, 1));
    }
  };
  // The argument is a bit index, not a mask: the two flags in the reply sit at indexes 2 and 3, so
  // 0 and 4 answer false. State keeps the whole flag byte.
  EXPECT_TRUE(setting->GetState(2));
  EXPECT_EQ(setting->State, kSettingStateBack | kSettingStateDown);
  EXPECT_TRUE(setting->GetState(3));
  EXPECT_FALSE(setting->GetState(0));
  EXPECT_FALSE(setting->GetState(4));
}

TEST_F(ClientSettingTest, TheChoiceReachesTheFieldOnlyWithAValidObject) {
  std::unique_ptr<TClientSetting> setting = NewSetting();
  auto params = TObjMaker::CreateNew();
  params->WriteValue(1, SaveToCell(TOMDObjAddr::CreateByID(42).get()));
  setting->HandleCommand(kSettingSelected, *params, nullptr);
  auto empty = TObjMaker::CreateNew();
  setting->HandleCommand(kSettingSelected, *empty, nullptr);
  auto zero = TObjMaker::CreateNew();
  zero->WriteValue(1, SaveToCell(TOMDObjAddr::CreateByID(0).get()));
  setting->HandleCommand(kSettingSelected, *zero, nullptr);
  // Three entries mean the signal fires for every command, even when the parameter is absent or
  // the object's id is 0; only the first carries an object to the field.
  EXPECT_EQ(watcher_.Choices, (std::vector<int32_t>{42, 0, 0}));
}

TEST_F(ClientSettingTest, WithoutAnyFormTheOpeningFailsAndCancelsTheRun) {
  std::unique_ptr<TClientSetting> setting = NewSetting();
  // No options were set, so there is no form to offer. The server's run is cancelled once, and the
  // empty opened_ shows that the failure comes before the form handler is called.
  EXPECT_EQ(test::ErrorOf([&] { setting->OpenSourceForType(TOMTypeAddr(goods_->IDT), 0); }),
            "Не удалось получить адрес формы для выбора"_cp);
  EXPECT_EQ(transport_->Posted("TServerSetting1", kSettingCancel).size(), 1u);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(ClientSettingTest, AFormWithoutARelatedSourceFailsToLoad) {
  std::unique_ptr<TClientSetting> setting = NewSetting();
  // The scenario lists a form of "Штучный товар" whose source shows "Товар" at another
  // directory index.
  std::unique_ptr<TSettingOptions> options = GoodsScenario(pieces_->IDT);
  // The form asks for directory index 2 while OpenForm registers its source at 1.
  options->GetItem(0).GetForm(0).DSIndex = 2;
  setting->SetOptions(std::move(options));
  EXPECT_EQ(test::ErrorOf([&] { setting->OpenSourceForType(TOMTypeAddr(pieces_->IDT), 0); }),
            "Не удалось загрузить DS"_cp);
  EXPECT_EQ(transport_->Posted("TServerSetting1", kSettingCancel).size(), 1u);
}

TEST_F(ClientSettingTest, FormsOpenUpAndLeftByLevelAndTheSourceTakesTheAskedClass) {
  std::unique_ptr<TClientSetting> setting = NewSetting();
  setting->SetOptions(GoodsScenario(goods_->IDT));
  // The form of the ancestor "Товар" shows "Штучный товар": its source takes that class.
  TClDataSource* first = setting->OpenSourceForType(TOMTypeAddr(pieces_->IDT), 0);
  ASSERT_EQ(sources_.size(), 1u);
  EXPECT_EQ(first, sources_[0]);
  EXPECT_EQ(first->GetClassAddr()->IDT, pieces_->IDT);
  EXPECT_EQ(entities_[0]->Setting, setting.get());
  // Asked again for the class, the opened source is found without a new form.
  EXPECT_EQ(setting->OpenSourceForType(TOMTypeAddr(pieces_->IDT), 1), first);
  // The first source was switched to the subclass, so none shows the parent class any more and a
  // second form has to open. Two entries in opened_ also prove that the repeated request above
  // opened nothing.
  TClDataSource* second = setting->OpenSourceForType(TOMTypeAddr(goods_->IDT), 2);
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_NE(second, first);
  EXPECT_EQ(opened_[0].X, 300);
  EXPECT_EQ(opened_[0].Y, 200);
  // Level 0 opens at the mouse point, and each level moves the form 20 up and left: at level 2,
  // 300 - 2 * 20 = 260 and 200 - 2 * 20 = 160.
  EXPECT_EQ(opened_[1].X, 260);
  EXPECT_EQ(opened_[1].Y, 160);
  EXPECT_EQ(setting->Opened().size(), 2u);
}

TEST_F(ClientSettingTest, VisibilityGivesEntityStatesAndAMisshapenArrayIsRefused) {
  std::unique_ptr<TClientSetting> setting = NewSetting();
  setting->SetOptions(GoodsScenario(goods_->IDT));
  TClDataSource* first = setting->OpenSourceForType(TOMTypeAddr(goods_->IDT), 0);
  TClDataSource* second = setting->OpenSourceForType(TOMTypeAddr(pieces_->IDT), 1);
  // Calls made while opening the forms are left out of the later count of re-queries.
  const size_t callsBefore = transport_->Calls.size();
  // The group's re-query is answered with no selections.
  transport_->Answer = [](std::string_view channel, int32_t command, TObjMaker& reply) {
    if (channel == "SrvDSGroup" && command == kDSGroupRequery)
      reply.WriteCell(kDSReplyResult, TDSGroupReplyWriter(1).TakeCell().release());
  };

  // Two records of 8 bytes plus 3 make 19. The array is refused as a whole, although its first 16
  // bytes are well formed: the current number isn't taken either, and the re-query stays pending.
  Visible(*setting, {{first->Number(), true}, {second->Number(), true}}, second->Number(), 3);
  EXPECT_TRUE(watcher_.States.empty()) << "an array of 19 bytes changes nothing";
  EXPECT_EQ(setting->CurrentSource(), nullptr);
  EXPECT_NE(setting->PendingRequery(), nullptr);

  // A record naming no opened source (99) is skipped.
  Visible(*setting, {{first->Number(), true}, {99, true}, {second->Number(), true}}, second->Number());
  // One state per known entity, in record order. The second source is both visible and current,
  // and is told only as current.
  EXPECT_EQ(watcher_.States, (std::vector<int32_t>{kSettingEntityVisible, kSettingEntityCurrent}));
  EXPECT_EQ(watcher_.Sources, (std::vector<std::pair<int32_t, bool>>{{first->Number(), false},
                                                                     {second->Number(), true}}));
  EXPECT_EQ(setting->CurrentSource(), second);
  EXPECT_EQ(setting->PendingRequery(), nullptr) << "the pending sources are re-queried once";
  int32_t requeries = 0;
  for (size_t i = callsBefore; i < transport_->Calls.size(); ++i)
    if (transport_->Calls[i].first == "SrvDSGroup") ++requeries;
  EXPECT_EQ(requeries, 1);

  watcher_.States.clear();
  Visible(*setting, {{first->Number(), false}, {second->Number(), true}}, second->Number());
  // The second entity is told that it is current again, although nothing changed for it.
  EXPECT_EQ(watcher_.States, (std::vector<int32_t>{kSettingEntityHidden, kSettingEntityCurrent}));

  // Freeing the setting closes both forms, then frees the server half.
  watcher_.States.clear();
  setting.reset();
  // The form hidden just before is closed as well, not only the visible one.
  EXPECT_EQ(watcher_.States, (std::vector<int32_t>{kSettingEntityClosed, kSettingEntityClosed}));
  EXPECT_EQ(transport_->Posted("TServerSetting1", kSettingFree).size(), 1u);
}

}  // namespace
}  // namespace zn::testing
