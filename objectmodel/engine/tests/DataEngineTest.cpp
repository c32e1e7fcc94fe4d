// The data engine's parameters and services, the transaction engine's start, stop and
// periodic timer, and the access-layer services while none are installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/AppConfig.h"
#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/transactions/omAccessLayer.h"
#include "objectmodel/engine/transactions/omPeriodicalTimer.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::TTestAction;

// --- Parameters ----------------------------------------------------------------------

// Settings of the test, looked up by "section\key".
class TSettings {
 public:
  explicit TSettings(std::map<std::string, std::string> values) {
    for (auto& [name, value] : values) values_[name] = TACValue(name, value);
  }
  // The returned function keeps a pointer to this object and gives out references into it, so the
  // TSettings must outlive it. A name that was not set yields missing_, which keeps the reference
  // valid and lets the reader fall back to its default.
  TSettingLookup Lookup() {
    return [this](std::string_view section, std::string_view key) -> const TACValue& {
      // The match is exact, case included, so the names in the tests must be spelled as the reader
      // asks for them.
      auto found = values_.find(std::string(section) + "\\" + std::string(key));
      return found != values_.end() ? found->second : missing_;
    };
  }

 private:
  std::map<std::string, TACValue> values_;
  TACValue missing_;
};

TEST(DataEngineParamsTest, SettingsFillTheParametersAndBadTextsStopTheStart) {
  TSettings none(std::map<std::string, std::string>{});
  // With no setting found, the lock date and its path stay nil, the bin keeps 1000 objects with
  // 200 more as the clearing margin, and IDV addressing is on.
  std::unique_ptr<TDataEngineParams> defaults = ReadDataEngineParams(none.Lookup());
  EXPECT_EQ(defaults->LockDate(), nullptr);
  EXPECT_EQ(defaults->LockDatePath(), nullptr);
  EXPECT_EQ(defaults->LockMessage(), "");
  EXPECT_EQ(defaults->TrashKeepMinimum, 1000);
  EXPECT_EQ(defaults->TrashClearMinimum, 200);
  EXPECT_TRUE(defaults->IDVAddressing);
  EXPECT_FALSE(defaults->LogsModifications());

  TSettings some({{"locker\\eventclass", "32"},
                  {"locker\\eventattr", "5"},
                  {"locker\\errorstr", "закрыто"_cp},
                  {"locker\\lockdate", "01.02.2020"},
                  {"locker\\lockdatepath", "4/7.2"},
                  {"debug\\LogListDataModify", "yes"},
                  {"debug\\LogInFuncCalcTime", "250"},
                  {"objtrash\\keepminimum", "10"}});
  std::unique_ptr<TDataEngineParams> params = ReadDataEngineParams(some.Lookup());
  EXPECT_EQ(params->LockClass(), 32);
  EXPECT_EQ(params->LockAttr(), 5);
  EXPECT_EQ(params->LockMessage(), "закрыто"_cp);
  ASSERT_NE(params->LockDate(), nullptr);
  EXPECT_EQ(params->LockDate()->GetAsString(), "01.02.2020");
  ASSERT_NE(params->LockDatePath(), nullptr);
  // The slash parts the steps: "4/7.2" gives two, "4" and "7.2".
  EXPECT_EQ(params->LockDatePath()->GetCount(), 2);
  EXPECT_TRUE(params->LogsModifications());
  EXPECT_EQ(params->LogInFuncCalcTime, 250);
  EXPECT_EQ(params->TrashKeepMinimum, 10);
  // The engine takes ownership of the parameters here, so params must not be used after this line.
  // The logging setting reaches the engine as ModifyLog.
  test::TTestDataEngine engine(std::move(params));
  EXPECT_TRUE(engine.ModifyLog());

  // A step that ends in a dot lacks its second number. The conversion error leaves
  // ReadDataEngineParams, so no half-filled parameters come back.
  TSettings badPath(std::map<std::string, std::string>{{"locker\\lockdatepath", "4."}});
  EXPECT_THROW(ReadDataEngineParams(badPath.Lookup()), EConvertError);
}

// --- The data engine -----------------------------------------------------------------

class DataEngineTest : public test::TransactionTest {};

TEST_F(DataEngineTest, TheEngineServesTheThreadsContext) {
  TDataEngineImpl& data = Engine().DataEngine();
  // Identifiers are handed out by the session context, so asking before BeginModify raises. Inside
  // the transaction a new store counts from 1.
  EXPECT_EQ(ErrorOf([&] { data.AllocateIdo(); }), "нет контекста сессии"_cp);
  Engine().BeginModify(0, false, 0.0);
  EXPECT_EQ(data.AllocateIdo(), 1u);
  EXPECT_EQ(data.AllocateIdo(), 2u);
  EXPECT_TRUE(data.StatisticsEnabled());
  // A queued action is attached to the one being executed; with none running the list access fails
  // with EListError.
  EXPECT_THROW(data.QueueAction(std::make_unique<TTestAction>()), EListError)
      << "no action executing";
  EXPECT_EQ(ErrorOf([&] { data.ClosePeriod(nullptr, nullptr); }), "пусто"_cp);
  Engine().EndModify(false);

  EXPECT_EQ(data.TypeByValue(nullptr), nullptr);
  Engine().SetMetadataFromDeclaration(test::MakeSmallDeclaration(), false);
  auto number = [](long double value) {
    return CreateAtomValOf(nullptr, TAtomFloat::CreateValue(value), vcSimple);
  };
  // The value is taken as a type number without its fraction, so 32.4 finds type 32.
  EXPECT_EQ(data.TypeByValue(number(32.4).get()), Engine().GetDeclaration()->GetType(32));
  EXPECT_EQ(data.TypeByValue(number(0).get()), nullptr);
  EXPECT_EQ(data.TypeByValue(number(100000).get()), nullptr) << "no such type";
  // 1e30 does not fit any integer type number; the answer is nil, as for an unknown type, and not
  // an error.
  EXPECT_EQ(data.TypeByValue(number(1e30L).get()), nullptr);

  ASSERT_NE(ReservedObjectAddr(kRootObjectIdo), nullptr);
  EXPECT_EQ(ReservedObjectAddr(kRootObjectIdo)->GetIdo(), 1u);
  EXPECT_EQ(ReservedObjectAddr(kReservedObjectIdo)->GetIdo(), 3u);
  // The lookup knows the fixed identifiers, among them 1 and 3, and answers nil for 4, the first
  // one past them.
  EXPECT_EQ(ReservedObjectAddr(4), nullptr);
}

TEST_F(DataEngineTest, NewMetadataReservesTheFixedObjectsOfANewStore) {
  Engine().SetMetadataFromDeclaration(test::MakeSmallDeclaration(), false);
  Engine().BeginModify(0, false, 0.0);
  EXPECT_TRUE(Context().IsStateNumberOne());
  // An action is recorded so that the commit below is not discarded as empty; the later check that
  // the state is no longer the first relies on that commit.
  TTestAction recorded("recorded", 0, 0);
  Context().ExecuteAction(recorded);
  TCellPtr meta(StrToCell("meta"));
  // cell is only borrowed from meta, which must live until the last StartNewMetadata call of this
  // test.
  PCell cell = meta.get();
  Engine().DataEngine().StartNewMetadata(cell, CellGetDataSize(cell));
  EXPECT_TRUE(Context().IsObjectAlive(kMetadataObjectIdo));
  // In the first state the reservation takes identifiers 1 to 3, so the last one given out is 3.
  // The next call, in a later state, leaves that number as it is because it reserves nothing.
  EXPECT_EQ(Context().CurrentBlock().State().GetLastObjId(), 3u);
  Engine().EndModify(true);

  // The next state is no longer the first; its metadata goes to the object there.
  Engine().BeginModify(0, false, 0.0);
  EXPECT_FALSE(Context().IsStateNumberOne());
  Engine().DataEngine().StartNewMetadata(cell, CellGetDataSize(cell));
  EXPECT_EQ(Context().CurrentBlock().State().GetLastObjId(), 3u);
  Engine().EndModify(false);

  // In a new store whose first identifier is taken already, the reservation refuses.
  Engine().ObjService()->Stop(0);
  Engine().ObjService()->Start();
  Engine().BeginModify(0, false, 0.0);
  // This takes identifier 1. The reservation then cannot obtain it for the first fixed object, and
  // the message ends with the number that failed.
  Engine().DataEngine().AllocateIdo();
  EXPECT_EQ(ErrorOf([&] { Engine().DataEngine().StartNewMetadata(cell, CellGetDataSize(cell)); }),
            "ошибка при резервировании дескрипторов 1"_cp);
  Engine().EndModify(false);
}

// --- Start, stop and the timer -------------------------------------------------------

TEST_F(DataEngineTest, AnEngineWithTheTimerRunsItFromTheStartToTheStop) {
  // The timer is shared by the engines of the process, so the test watches this one pointer
  // through the life of two engines.
  TPeriodicalTimer* timer = PeriodicalTimer();
  ASSERT_NE(timer, nullptr);
  auto params = std::make_unique<TTransactionEngineParams>();
  params->PeriodicTimer = true;
  test::TJournalingService* service = nullptr;
  std::unique_ptr<TTransactionEngineImpl> engine = MakeEngine(std::move(params), service);
  // Constructing the engine sets the interval but does not enable the timer; that waits for
  // ZnBStart.
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), kPeriodicalTimerInterval);
  engine->ZnBStart(false, false, nullptr, false);
  EXPECT_TRUE(timer->Enabled());
  // An engine without the parameter leaves the timer alone.
  test::TJournalingService* otherService = nullptr;
  std::unique_ptr<TTransactionEngineImpl> other = MakeEngine(nullptr, otherService);
  // Destroying an engine that does not hold the timer must not switch it off for the one that
  // does.
  other.reset();
  EXPECT_TRUE(timer->Enabled());
  engine->ZnBStop();
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(CurrentSessionContext(), nullptr);
  for (const char* line : {"TTransactionEngine.ZnBStart", "  TTransactionEngine.ZnBStop begin...",
                           "  TTransactionEngine.ZnBStop P1", "  TTransactionEngine.ZnBStop end"})
    EXPECT_TRUE(Logged("omDataEngine", line)) << line;
  // A stopped engine can be started again, and it takes the timer up again as well.
  engine->ZnBStart(false, false, nullptr, false);
  EXPECT_TRUE(timer->Enabled());
  // This time only the object service is stopped and ZnBStop is not called, so the timer is still
  // running when the engine is destroyed and the destructor has to disable it.
  engine->ObjService()->Stop(0);
  engine.reset();
  EXPECT_FALSE(timer->Enabled()) << "the engine that holds the timer stops it";
}

TEST(MainLoopTimerTest, TheTimerRunsItsHandlerOnTheLoopWhileEnabled) {
  TMainLoopTimer timer;
  int fired = 0;
  timer.SetOnTimer([&fired] { ++fired; });
  timer.SetInterval(5);
  timer.SetEnabled(true);
  // The handler runs only while this thread works the message loop. The deadline ends the loop
  // after about 10 seconds if the timer never fires, and the check below then fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fired < 2 && std::chrono::steady_clock::now() < deadline) MainLoop().HandleMessage(100);
  EXPECT_GE(fired, 2);
  timer.SetEnabled(false);
  // The count is taken after disabling, then the messages still waiting are worked off. A tick
  // queued before the timer was disabled must not reach the handler any more.
  const int before = fired;
  while (MainLoop().ProcessMessage()) {
  }
  EXPECT_EQ(fired, before);
}

// --- The access layer ----------------------------------------------------------------

TEST(AccessLayerTest, WithoutServicesTheSystemUserIsNoneAndTheRestRefuses) {
  // The services are held globally, so they are cleared explicitly and the test does not depend on
  // what ran before it.
  SetAccessLayerServices(nullptr);
  EXPECT_EQ(AccessLayerServices(), nullptr);
  // Without services the system user is reported as 0, so callers can ask at any time, while
  // RequireAccessLayerServices raises for those that cannot work without them.
  EXPECT_EQ(SystemUserIdo(), 0u);
  EXPECT_EQ(ErrorOf([] { RequireAccessLayerServices(); }),
            "Сервисы слоя доступа к объектной модели не установлены"_cp);
}

}  // namespace
}  // namespace zn
