// The reference choice of the attribute part on "Владелец"."Имя": a typed search text or an
// emptied text starts it (or clears the reference), the setting's answer writes the chosen
// object into the reference, and the setting leaves the part on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/AttrPartFixture.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "session/datasource/SC_DSColumns.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;
using Ints = std::vector<int32_t>;

// "abort" for the silent abort, else what ErrorOf tells.
std::string Outcome(const std::function<void()>& f) {
  try {
    f();
  } catch (const EAbort&) {
    return "abort";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

// Each test plays both sides of a choice: the part starts a setting whose server half only records
// messages, and Answer then hands the client half the reply a server would send. Notices and
// AfterApply gather what the part's callbacks report, while Commands holds what reached the
// source's server half.
class AttrPartChoiceTest : public AttrPartTest {
 protected:
  void SetUp() override {
    AttrPartTest::SetUp();
    // The recorder wraps the handler of the server session's channel, so it can be put in only
    // after the base set-up has opened that session.
    StandInForSettings();
    // A second owner with a name of its own makes a changed reference visible: the part shows
    // "Пётр" before the choice and "Иван" after it.
    Modify([&] { owner2_ = Create(*owner_); });
    Store(owner2_, *owner_, *ownerName_, *TAtomString::CreateValue("Иван"_cp));
  }

  TDPAttr& OwnerPart(TDPAEditMethod method = dpaeFindAndSelect) {
    TDPAttr& part = Part(OwnerAddr(*ownerName_), method);
    // The callbacks are attached after Part has activated and synchronised the part, so Notices
    // holds nothing from that phase. They capture the fixture, which keeps the part in parts_
    // until TearDown; parts from earlier loop passes therefore stay alive beside the new one.
    part.OnNotify = [this](TDPAction* action, bool success) {
      Notices.push_back(action->Name() + (success ? " done" : " failed"));
    };
    part.OnMessage = [this](TDPAction* action) { Notices.push_back(action->Name() + " started"); };
    part.OnAfterApply = [this](TCustomDataPart*) { ++AfterApply; };
    return part;
  }
  // The option of the source for "Владелец".
  void OwnerOption(bool required) {
    auto option = std::make_unique<TDSAttrOption>();
    option->SetAttrAddr(Addr(*ownerRef_));
    option->SetRequired(required);
    source_->AttrOptions().Add(std::move(option));
  }
  // One step on "Владелец" through the reference.
  std::unique_ptr<TSettingOptions> Steps(int32_t count) const {
    // The steps are all alike because the recorder keeps only their number.
    auto options = std::make_unique<TSettingOptions>();
    for (int32_t i = 0; i < count; ++i) {
      auto option = std::make_unique<TSettingOption>();
      option->SetTypeAddr(std::make_unique<TOMTypeAddr>(owner_->IDT));
      option->SetAttrAddr(Addr(*ownerRef_));
      options->Add(std::move(option));
    }
    return options;
  }
  // The server's answer of setting number: the object (0: none) for the reference.
  void Answer(TDPAttr& part, uint32_t ido, std::unique_ptr<TOMAttrAddr> attr) {
    auto params = TObjMaker::CreateNew();
    // For 0 the first cell is left unwritten, which is how the answer says that nothing was
    // chosen; the attribute is sent either way.
    if (ido != 0) {
      std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::CreateByID(ido);
      params->WriteCell(1, SaveToCell(object.get()));
    }
    params->WriteCell(2, SaveToCell(attr.get()));
    // A failed assertion leaves this helper only, not the calling test, but it does keep the next
    // line from using a null setting.
    ASSERT_NE(part.RunningSetting(), nullptr);
    // The client half is called directly rather than through the wire, so an exception from
    // handling the answer reaches the caller, where a test can catch it.
    part.RunningSetting()->HandleCommand(kSettingSelected, *params, nullptr);
  }
  std::string OwnerText() const { return Addr(*ownerRef_)->GetText(); }
  std::string OwnerNameText() const { return TOMAttrAddr(owner_->IDT, 0, ownerName_->IDA).GetText(); }

  uint32_t owner2_ = 0;
  Strings Notices;
  int32_t AfterApply = 0;
};

TEST_F(AttrPartChoiceTest, TypingSearchesTheReferenceAndWritesNothing) {
  struct TCase {
    const char* Name;
    int32_t SelectSteps;
    int32_t DirectSteps;
    int32_t SentSteps;
  };
  // SentSteps of -1 is the recorder's default, meaning that the bind carried no step list. Two
  // choice steps are cut to 1 for a typed search, but 3 search steps of the part's own go out
  // whole and take precedence.
  const TCase cases[] = {
      {"no steps", 0, 0, -1},
      {"the first of the choice's steps", 2, 0, 1},
      {"the steps of a typed search", 2, 3, 3},
  };
  // Settings are numbered from 1 within a test, and each pass starts exactly one, so this count is
  // also the key of the newest record.
  int32_t number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDPAttr& part = OwnerPart();
    if (c.SelectSteps > 0) part.SetSelectOptions(Steps(c.SelectSteps));
    if (c.DirectSteps > 0) part.SetSelectDirectOptions(Steps(c.DirectSteps));
    EXPECT_EQ(Outcome([&] { part.SetText("abc"); }), "abort");
    // The bind is certain to have reached the recorder only once the wire has been delivered.
    wire_.Deliver();
    ++number;
    const TSettingRecord& record = Settings[number];
    EXPECT_EQ(record.Messages, Ints{kSettingBind});
    EXPECT_EQ(record.Source, source_->Number());
    EXPECT_EQ(record.Search, OwnerNameText());
    EXPECT_EQ(record.Typed, "abc");
    EXPECT_EQ(record.Steps, c.SentSteps);
    EXPECT_EQ(TakeCommands(), (Strings{"8 mode 1", "102"}));
    EXPECT_EQ(StoredText(owner1_, *ownerName_), "Пётр"_cp);
    // A second choice while this one runs is refused and sends nothing.
    EXPECT_EQ(ErrorOf([&] { part.SelectActionExecute(nullptr); }), "Процесс выбора уже запущен"_cp);
    // Anything the refused choice had posted would arrive here and add a record, so the unchanged
    // size shows that nothing was sent.
    wire_.Deliver();
    EXPECT_EQ(Settings.size(), static_cast<size_t>(number));
    // The empty answer ends the running choice and EndModify closes the modification it began;
    // without both, the next pass would not start from a fresh "8 mode 1".
    Answer(part, 0, Addr(*ownerRef_));
    source_->EndModify(false, false);
    Commands.clear();
  }
}

TEST_F(AttrPartChoiceTest, AnEmptiedTextClearsAnOptionalReferenceElseOpensTheChoice) {
  struct TCase {
    const char* Name;
    int Option;  // -1 none, 0 optional, 1 required
    bool Clears;
  };
  const TCase cases[] = {{"optional", 0, true}, {"required", 1, false}, {"no option", -1, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The optional case clears the stored reference, so each pass puts the first owner back before
    // making its part.
    Store(thing_, *thingT_, *ownerRef_, TOMDObjAddr::CreateByID(owner1_)->GetDataAddr());
    while (source_->AttrOptions().Count() > 0) source_->AttrOptions().Remove(source_->AttrOptions().GetItem(0));
    if (c.Option >= 0) OwnerOption(c.Option == 1);
    // The clearing case adds no setting, so the expected number is taken relative to this count
    // instead of the pass number.
    const size_t before = Settings.size();
    TDPAttr& part = OwnerPart();
    ASSERT_EQ(Shown(part), "Пётр"_cp);
    const std::string error = Outcome([&] { part.SetText(""); });
    wire_.Deliver();
    if (c.Clears) {
      EXPECT_EQ(error, "<no error>");
      EXPECT_EQ(Settings.size(), before);
      const Strings commands = TakeCommands();
      EXPECT_NE(std::find(commands.begin(), commands.end(), "18"), commands.end());
      EXPECT_EQ(commands.back(), "102");
      EXPECT_FALSE(source_->IsModifying());
      EXPECT_EQ(Shown(part), "");
    } else {
      EXPECT_EQ(error, "abort");
      ASSERT_EQ(Settings.size(), before + 1);
      // The map is ordered by setting number, so its last entry is the newest choice.
      const TSettingRecord& record = Settings.rbegin()->second;
      EXPECT_EQ(record.Messages, Ints{kSettingBind});
      // A dash is the recorder's default: an emptied text opens the choice with neither a search
      // attribute nor a typed text.
      EXPECT_EQ(record.Search, "-");
      EXPECT_EQ(record.Typed, "-");
      Answer(part, 0, Addr(*ownerRef_));
      source_->EndModify(false, false);
    }
    Commands.clear();
  }
}

TEST_F(AttrPartChoiceTest, TheChosenObjectIsWrittenIntoTheReference) {
  for (const bool autoApply : {true, false}) {
    SCOPED_TRACE(autoApply);
    // The first pass leaves the second owner in the reference. It is set back in the store, and
    // the re-query makes the source read it again.
    Store(thing_, *thingT_, *ownerRef_, TOMDObjAddr::CreateByID(owner1_)->GetDataAddr());
    source_->Requery(false);
    TDPAttr& part = OwnerPart(dpaeSelect);
    part.AutoApply = autoApply;
    part.SelectActionExecute(nullptr);
    // Dropping the records of the start leaves only what the answer causes, so the front and back
    // checks below frame the write itself.
    Commands.clear();
    Notices.clear();
    AfterApply = 0;
    TClientSetting* setting = part.RunningSetting();
    // The number is read now because the part lets go of the setting while handling the answer.
    const int32_t number = setting->Number();
    Answer(part, owner2_, Addr(*ownerRef_));
    EXPECT_EQ(part.RunningSetting(), nullptr);
    EXPECT_EQ(AfterApply, 1);
    EXPECT_EQ(Notices, Strings{"Select done"});
    const Strings commands = TakeCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "15");
    EXPECT_EQ(commands.back(), "102");
    // With AutoApply the answer also ends the modification; without it the write stays pending and
    // the modification is left open for the caller to finish.
    EXPECT_EQ(source_->IsModifying(), !autoApply);
    if (autoApply) {
      EXPECT_NE(std::find(commands.begin(), commands.end(), "9 apply"), commands.end());
      EXPECT_EQ(Shown(part), "Иван"_cp);
    }
    if (source_->IsModifying()) source_->EndModify(true, false);
    // The setting is freed later, on the loop: then its server half is told.
    EXPECT_EQ(Settings[number].Messages, Ints{kSettingBind});
    wire_.Deliver();
    EXPECT_EQ(Settings[number].Messages, (Ints{kSettingBind, kSettingFree}));
  }
}

TEST_F(AttrPartChoiceTest, ACancelledOrFailedChoiceReleasesTheSetting) {
  TDPAttr& part = OwnerPart(dpaeSelect);
  part.SelectActionExecute(nullptr);
  EXPECT_EQ(Notices, Strings{"Select started"});
  Commands.clear();
  Answer(part, 0, Addr(*ownerRef_));
  EXPECT_EQ(part.RunningSetting(), nullptr);
  EXPECT_EQ(TakeCommands(), Strings{});
  EXPECT_EQ(AfterApply, 0);
  // The cancelled choice sent no command, so the modification begun with it is still open and is
  // closed here before the second choice starts.
  source_->EndModify(false, false);

  Notices.clear();
  part.SelectActionExecute(nullptr);
  Commands.clear();
  // An attribute the model does not have: the server refuses the write.
  auto unknown = std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, 99);
  auto params = TObjMaker::CreateNew();
  params->WriteCell(1, SaveToCell(TOMDObjAddr::CreateByID(owner2_).get()));
  params->WriteCell(2, SaveToCell(unknown.get()));
  // The error passes through to the caller, yet the part has already dropped the setting and
  // reported the failure; AfterApply stays at 0.
  EXPECT_NE(ErrorOf([&] { part.RunningSetting()->HandleCommand(kSettingSelected, *params, nullptr); }),
            "<no error>");
  EXPECT_EQ(part.RunningSetting(), nullptr);
  EXPECT_EQ(Notices, (Strings{"Select started", "Select failed"}));
  EXPECT_EQ(AfterApply, 0);
  source_->EndModify(false, false);
  EXPECT_EQ(StoredText(owner1_, *ownerName_), "Пётр"_cp);
}

TEST_F(AttrPartChoiceTest, DirectEditingHasNoChoiceAndNoClearingOutsideAModification) {
  TDPAttr& part = OwnerPart(dpaeSelect);
  // The choice is started while direct editing is still off, and its modification is ended before
  // the switch, so the answer meets a part in direct mode with no modification open.
  part.SelectActionExecute(nullptr);
  source_->EndModify(false, false);
  part.SetDirectEdit(true);
  // Even when the answer is refused with this error, the part must release the setting, as the
  // next check shows.
  EXPECT_EQ(ErrorOf([&] { Answer(part, owner2_, Addr(*ownerRef_)); }), "Прямой сеттинг пока не реализован"_cp);
  EXPECT_EQ(part.RunningSetting(), nullptr);
  EXPECT_EQ(ErrorOf([&] { part.ClearValue(); }), "Прямая очистка пока не реализована"_cp);
}

}  // namespace
}  // namespace zn::test
