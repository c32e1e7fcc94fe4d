// The FR unit against the emulated register on a pseudo-terminal: what CREATE sends and
// how it fails, what each device function runs and answers, the receipt of FASTCHECK,
// the life of a register object and its copies, and the DEVICE check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/FREmulator.h"
#include "devices/FRProtocol.h"
#include "foundation/platform/Cp1251.h"
#include "script/library/FunctionUnitFR.h"
#include "script/library/FunctionUnitShtrihMFRK.h"
#include "script/library/tests/DeviceUnitTestSupport.h"

namespace zn::test {
namespace {

// Drives the register units against an emulator that records each request and can be given a state
// or made silent. A test usually creates a register object from script, clears the recorded
// requests, runs one call and compares both the answer and the operations sent. Objects that must
// outlive one script are stored as variables in the root context. Failures are read either as a
// script sees them or, through RaisedBy, with their own class. The count of open descriptors shows
// when a port is really closed.
const std::string kUse = "USE FR, SHTRIHMFRK; ";
const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;
// A register object on COM port 1 with an answer time for a loaded machine.
const std::string kCreate = "$D := FR::CREATE(KIND: 0, PORT: 1, RATE: 6, TOUT: 10000); ";

class FRUnitTest : public DeviceFolderTest {
 protected:
  // The order matters: the settings name the emulator's terminal, which exists only after Start,
  // and the folder they are written to, which the base class creates. The base writes empty
  // settings, so the register's own are written last.
  void SetUp() override {
    emulator_.Start();
    DeviceFolderTest::SetUp();
    WriteRegisterSettings("");
  }
  void TearDown() override {
    // The root context goes first because its variables may still hold register objects with open
    // ports; they must be freed while the emulator and the folder are there.
    base_.reset();
    DeviceFolderTest::TearDown();
    emulator_.Stop();
  }

  // COM port 1 is the emulated register, COM port 2 a device that does not exist.
  void WriteRegisterSettings(const std::string& extra) {
    // The file is replaced as a whole, so the two ports are written again each time. The extra
    // lines come last and therefore belong to the devices section.
    WriteSettings("[devices]\nCom1=" + emulator_.SlavePath() + "\nCom2=" + dir_ + "/no-such-tty\n" + extra);
  }

  // Every text uses both register units.
  std::string Outcome(std::string_view text) { return DeviceFolderTest::Outcome(kUse + std::string(text)); }
  // These methods hide the ones of the same name in the base class, so the base must be named in
  // the call; without it each would call itself without end.
  std::string RawOutcome(std::string_view text) { return DeviceFolderTest::RawOutcome(kUse + std::string(text)); }
  std::string Result(std::string_view text) { return DeviceFolderTest::Result(kUse + std::string(text)); }
  TValue* Run(std::string_view text) { return DeviceFolderTest::Run(kUse + std::string(text)); }

  // The class and message of what the text's last call raises, called straight (the
  // call node would turn every script error into a plain one): "EScriptFR ",
  // "EScript " or "other " and the message; "no error" when it returns.
  std::string RaisedBy(std::string_view text) {
    // Does by hand what running a script does, up to the last statement: parse the text, evaluate
    // all statements but the last, then execute the last one's declaration directly so that the
    // exception arrives with its own class.
    const std::string full = kUseUnits + kUse + std::string(text);
    TValueRef tree;
    {
      TContext parse(base_.get());
      // The parse context ends with this block, while the tree lives on in the outer reference and
      // is run in a context of its own.
      tree.Reset(ParseScriptText(parse, full));
    }
    // The parsed text is itself a function node, and its LIST parameter holds the statements in
    // order.
    auto* block = dynamic_cast<TValueFunction*>(tree.Get());
    auto* statements = dynamic_cast<TValueListCustom*>(block->Params().Find("LIST"));
    TContext run(base_.get());
    // The earlier statements prepare the run context, for example by setting $D. Their values are
    // released at once, since only their effects are wanted.
    for (int32_t i = 0; i + 1 < statements->GetCount(); ++i) {
      TValueRef statement(statements->GetItem(i));
      TValue::Release(statement->Evaluate(run));
    }
    TValueRef statement(statements->GetItem(statements->GetCount() - 1));
    // The last statement has to be a function call; anything else gives null here and cannot be
    // executed below.
    auto* call = dynamic_cast<TValueFunction*>(statement.Get());
    // Handlers are tried in the order written, so the unit's own error class stands ahead of the
    // more general ones and the answer names the closest class.
    try {
      // The result is held by a reference so that a register object created by a successful call
      // is freed again and its port closed.
      TValueRef result(call->FindDecl(run).Execute(run, call->Params()));
      return "no error";
    } catch (const fr_unit::EScriptFR& e) {
      return "EScriptFR " + e.Message();
    } catch (const EScript& e) {
      return "EScript " + e.Message();
    } catch (const std::exception& e) {
      return std::string("other ") + e.what();
    }
  }

  // The password of the last request of the operation; -1 when none was seen.
  int64_t PasswordOf(int32_t operation) const {
    // Later matches overwrite earlier ones, so the last request that carries a password wins.
    // Starting from -1 keeps "not seen" apart from a password of 0.
    int64_t password = -1;
    for (const TFRRequest& request : emulator_.Requests())
      if (request.Operation == operation)
        if (const TFRProperty* p = request.Find(dispPassword)) password = p->Value.Int;
    return password;
  }

  TFREmulator emulator_;
};

TEST_F(FRUnitTest, CreateConnectsWithItsSettingsAndTheOperatorPassword) {
  // A password of 0 counts as not given and falls back to the default, as a missing one does; 25
  // in the call is sent as it is, and without an argument the 44 of the settings replaces the
  // default.
  const struct {
    std::string Password;  // the PSWD argument
    std::string Settings;  // extra settings
    int64_t Sent;
  } cases[] = {
      {"", "", kFRDefaultOperatorPassword},
      {", PSWD: 0", "", kFRDefaultOperatorPassword},
      {", PSWD: 25", "", 25},
      {"", "FROperatorPassword=44\n", 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Password + " " + c.Settings);
    WriteRegisterSettings(c.Settings);
    // With the list emptied, the first request recorded below is the connect of this row.
    emulator_.ClearRequests();
    // The password is read from the status request, so a device function has to follow CREATE. The
    // answer itself is not checked here.
    Outcome("$D := FR::CREATE(KIND: 0, PORT: 1, RATE: 6, TOUT: 10000" + c.Password + "); FR::MODEINFOEX(DEVICE: $D)");
    const std::vector<TFRRequest> requests = emulator_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().Operation, opConnect);
    EXPECT_EQ(requests.front().Find(dispComNumber)->Value.Int, 1);
    EXPECT_EQ(requests.front().Find(dispBaudRate)->Value.Int, 6);
    EXPECT_EQ(requests.front().Find(dispTimeout)->Value.Int, 10000);
    // The connect request is checked for the port settings and the status request for the
    // password, because they travel in different operations.
    EXPECT_EQ(PasswordOf(opGetStatus), c.Sent);
  }
}

TEST_F(FRUnitTest, AnotherKindFailsAndOpensNoPort) {
  // Taken before the calls, so that the comparison at the end shows a port left open by any of the
  // three failures.
  const int32_t before = OpenDescriptorCount();
  // 256 is no kind either: it must not wrap around to kind 0.
  for (const char* kind : {"1", "256", "-1"}) {
    SCOPED_TRACE(kind);
    const std::string call = "FR::CREATE(KIND: " + std::string(kind) + ", PORT: 1, RATE: 6, TOUT: 10000)";
    EXPECT_EQ(Outcome(call), kInternal);
    // The message beneath shows that the kind was refused by its value and that the call did not
    // fail for some other reason, such as the port.
    EXPECT_EQ(RawOutcome(call), "raised CASE OUT OF RANGE: ACommand");
  }
  // No request at all means the refusal came before the connect.
  EXPECT_TRUE(emulator_.Requests().empty());
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(FRUnitTest, AFailedConnectRaisesTheUnitsErrorWithTheSettings) {
  const int32_t before = OpenDescriptorCount();
  // Port 2 leads to a path that does not exist, so opening it fails at once. The message repeats
  // the port, rate and timeout of the call and adds the driver's text for the result. RaisedBy is
  // needed because Outcome would show the class as a plain EScript.
  EXPECT_EQ(RaisedBy("FR::CREATE(KIND: 0, PORT: 2, RATE: 6, TOUT: 300)"),
            "EScriptFR "
            "Не удалось выполнить команду: Установка параметров связи с фискальным регистратором: port=2, rate=6, "
            "timeout=300 (ФР: "_cp +
                FRResultText(frPortUnavailable) + ")");
  // A failed connect must give back whatever it opened, since no object reaches the script that
  // could close it later.
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(FRUnitTest, EachDeviceFunctionRunsItsOperationsAndAnswers) {
  const std::string ok = "result true";
  // The operations are compared as a complete list, so an extra or missing request fails the row.
  // GETDATE and GETTIME expect an empty one: they answer from what the driver already holds. The
  // texts of the status functions and the moving date and time are left out of the comparison.
  const struct {
    std::string Call;
    std::vector<int32_t> Operations;
    std::string Expected;  // empty: not compared
  } cases[] = {
      // The work test connects anew; the others use the connection the driver holds.
      {"FR::WORKTEST(DEVICE: $D)", {opConnect, opConnectCheck}, ok},
      {"FR::CONTINUE(DEVICE: $D)", {opContinuePrint}, ok},
      {"FR::SMENAREP(DEVICE: $D)", {opReportWithoutCleaning}, ok},
      {"FR::OPENCHECK(DEVICE: $D)", {opOpenCheck}, ok},
      {"FR::OPENCHECK(DEVICE: $D); FR::ADMINCANCELCHECK(DEVICE: $D)", {opOpenCheck, opSysAdminCancelCheck}, ok},
      {"FR::SMENAREPWITHGASHENIE(DEVICE: $D)", {opReportWithCleaning}, ok},
      {"FR::MODEINFO(DEVICE: $D)", {opGetStatus}, ""},
      {"FR::MODEINFOEX(DEVICE: $D)", {opGetStatus}, ""},
      {"FR::GETDATE(DEVICE: $D)", {}, ""},
      {"FR::GETTIME(DEVICE: $D)", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Call);
    TFRRegisterState state = TFRRegisterState::Default();
    // Each row starts from a default register with an open shift, so a receipt opened or a shift
    // closed by the row before has no effect on it.
    state.ShiftOpen = true;
    emulator_.SetState(state);
    TValueRef device(Run(kCreate + "$D"));
    // The variable lives in the root context, where the next script finds it. Detach hands over
    // the reference, so the variable alone keeps the object alive.
    SetScriptVar(*base_, "D", device.Detach(), true);
    // CREATE has already sent its connect; clearing here leaves only the operations of the call
    // under test.
    emulator_.ClearRequests();
    const std::string outcome = Outcome(c.Call);
    if (!c.Expected.empty()) {
      EXPECT_EQ(outcome, c.Expected) << Cp1251ToUtf8(outcome);
    }
    EXPECT_EQ(emulator_.Operations(), c.Operations);
  }
}

TEST_F(FRUnitTest, CancelCheckAnswersTheResultAndRaisesOnARefusal) {
  EXPECT_EQ(Outcome(kCreate + "FR::OPENCHECK(DEVICE: $D); FR::CANCELCHECK(DEVICE: $D)"),
            "result [true, 0, " + FRResultText(frOK) + "]");
  // With no receipt open the refusal is raised as an error. The script does not get a list with
  // false in it.
  EXPECT_EQ(Outcome(kCreate + "FR::CANCELCHECK(DEVICE: $D)"),
            "EScript Не удалось выполнить команду: Аннулирование чека. (ФР: "_cp + FRResultText(frCheckNotOpen) + ")");
}

TEST_F(FRUnitTest, ModeInfoGivesTheModeTextAndModeInfoExTheStatusReport) {
  const std::string mode = Result(kCreate + "FR::MODEINFO(DEVICE: $D)");
  EXPECT_NE(mode.find("; "), std::string::npos) << Cp1251ToUtf8(mode);
  const std::string report = Result(kCreate + "FR::MODEINFOEX(DEVICE: $D)");
  int32_t lines = 0;
  // The search goes on two characters after each hit, past the whole line end, so each CR LF pair
  // is counted once.
  for (std::size_t at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 50);
  // A reverse search limited to position 0 finds the text only at the very start, so this tests
  // the beginning of the report.
  EXPECT_EQ(report.rfind("ПО ФР:"_cp, 0), 0u);
}

TEST_F(FRUnitTest, ASilentRegisterFailsTheWorkTestButGivesTheHeldDateAndTime) {
  // MODEINFOEX fetches the status once while the register still answers, so there is a date and a
  // time to hold. The short timeout of 300 keeps the failing work test further down from waiting
  // long.
  TValueRef device(Run("$D := FR::CREATE(KIND: 0, PORT: 1, RATE: 6, TOUT: 300); FR::MODEINFOEX(DEVICE: $D); $D"));
  SetScriptVar(*base_, "D", device.Detach(), true);
  const std::string date = Outcome("FR::GETDATE(DEVICE: $D)");
  const std::string time = Outcome("FR::GETTIME(DEVICE: $D)");
  // From here on the emulator does not answer. The two reads still give their former values, which
  // shows that they ask nothing of the register; the work test connects anew and so notices the
  // lost link.
  emulator_.SetSilent(true);
  EXPECT_EQ(Outcome("FR::GETDATE(DEVICE: $D)"), date);
  EXPECT_EQ(Outcome("FR::GETTIME(DEVICE: $D)"), time);
  EXPECT_EQ(Outcome("FR::WORKTEST(DEVICE: $D)"),
            "EScript Не удалось выполнить команду: Проверка связи с устройством. (ФР: "_cp + FRResultText(frNoLink) +
                ")");
}

TEST_F(FRUnitTest, FastCheckSellsPrintsTheGivenLinesAndAnswersTheReceipt) {
  TFRRegisterState state = TFRRegisterState::Default();
  // The clock is set to 10:00, which is 36000 seconds after midnight; the bounds on the time
  // further down are built on this.
  state.Clock = EncodeDate(2026, 12, 27) + EncodeTime(10, 0, 0, 0);
  emulator_.SetState(state);
  emulator_.ClearRequests();
  const std::string outcome = Outcome(
      kCreate +
      "FR::FASTCHECK(DEVICE: $D, PRICE: 12.34, QUANTITY: 2, SUMM: 24.68, DEPARTMENT: 3.9, TOVAR: \"Хлеб\", STR1: \"\", "
      "STR2: \"вторая\")"_cp);
  const TFRRegisterState after = emulator_.State();
  ASSERT_EQ(outcome.rfind("result [", 0), 0u) << Cp1251ToUtf8(outcome);
  // Only one line is printed: STR1 is empty and STR3 is missing, and neither sends a request. The
  // line comes between the sale and the close, while the receipt is still open.
  EXPECT_EQ(emulator_.Operations(), (std::vector<int32_t>{opConnect, opOpenCheck, opSale, opPrintString, opCloseCheck}));
  // A named copy is needed because the two pointers below point into it and are used to the end of
  // the first half of the test.
  const std::vector<TFRRequest> requests = emulator_.Requests();
  const TFRRequest* sale = nullptr;
  const TFRRequest* line = nullptr;
  for (const TFRRequest& r : requests) {
    if (r.Operation == opSale) sale = &r;
    if (r.Operation == opPrintString) line = &r;
  }
  ASSERT_NE(sale, nullptr);
  // Money is carried in ten-thousandths, so 12.34 becomes 123400 and the sum 24.68 becomes 246800,
  // while the quantity travels as a double.
  EXPECT_EQ(sale->Find(dispPrice)->Value, TDrvValue::OfCurrency(123400));
  EXPECT_EQ(sale->Find(dispQuantity)->Value, TDrvValue::OfDouble(2));
  EXPECT_EQ(sale->Find(dispSumm1)->Value, TDrvValue::OfCurrency(246800));
  // The department is cut and not rounded: 3.9 is sent as 3.
  EXPECT_EQ(sale->Find(dispDepartment)->Value.Int, 3);
  for (int32_t tax : {dispTax1, dispTax2, dispTax3, dispTax4}) EXPECT_EQ(sale->Find(tax)->Value.Int, 0);
  EXPECT_EQ(sale->Find(dispStringForPrinting)->Value.Text, "Хлеб"_cp);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Find(dispStringForPrinting)->Value.Text, "вторая"_cp);
  // The line must go to both ribbons, the customer's receipt and the journal.
  EXPECT_EQ(line->Find(dispUseReceiptRibbon)->Value.Int, 1);
  EXPECT_EQ(line->Find(dispUseJournalRibbon)->Value.Int, 1);

  TValueRef list(Run(kCreate + "FR::FASTCHECK(DEVICE: $D, PRICE: 1, QUANTITY: 1, SUMM: 1, DEPARTMENT: 1)"));
  // The state is read right after the second sale, because the list is compared with the numbers
  // the register holds now.
  const TFRRegisterState last = emulator_.State();
  const auto* items = dynamic_cast<const TValueListCustom*>(list.Get());
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->GetCount(), 6);
  auto atomAt = [&](int32_t i) {
    // The item reference is released when the lambda returns, so the atom is copied out first.
    TValueRef item(items->GetItem(i));
    return TAtomValue::Clone(dynamic_cast<const TValueAtomCustom*>(item.Get())->GetAtom());
  };
  EXPECT_EQ(atomAt(0)->GetAsFloat(), last.DocumentNumber);
  EXPECT_EQ(atomAt(1)->GetAsFloat(), last.KPKNumber);
  // The register keeps this value as a whole number and the list gives it divided by 10000, so a
  // stored 1234567 would be answered as 123.4567.
  EXPECT_EQ(atomAt(2)->GetAsFloat(), static_cast<long double>(last.KPK) / 10000.0L);
  EXPECT_EQ(atomAt(3)->ClassName(), "TAtomDate");
  EXPECT_EQ(atomAt(3)->GetAsString(), "27.12.2026");
  EXPECT_EQ(atomAt(4)->ClassName(), "TAtomTime");
  // The emulator's clock runs on while the test works, so the time is accepted within ten minutes
  // after 10:00.
  EXPECT_GE(atomAt(4)->GetAsFloat(), 36000);
  EXPECT_LT(atomAt(4)->GetAsFloat(), 36000 + 600);
  EXPECT_EQ(atomAt(5)->GetAsString(), last.EKLZNumber);
  // One sale lies between the two states, so the number must have grown by exactly one.
  EXPECT_EQ(last.KPKNumber, after.KPKNumber + 1);
}

TEST_F(FRUnitTest, FastCheckRaisesARefusedSaleAndIgnoresARefusedLine) {
  EXPECT_EQ(Outcome(kCreate + "FR::FASTCHECK(DEVICE: $D, PRICE: 1, QUANTITY: 1, SUMM: 1, DEPARTMENT: 0)"),
            "EScript Не удалось выполнить команду: Продажа. (ФР: "_cp + FRResultText(frBadParameter) + ")");
  // A whole new state also clears what the refused sale left behind. With these two flags off the
  // emulator refuses the line of STR1, while the sale itself remains possible.
  TFRRegisterState state = TFRRegisterState::Default();
  state.FRFlags[0] = false;
  state.FRFlags[1] = false;
  emulator_.SetState(state);
  const std::string outcome =
      Outcome(kCreate + "FR::FASTCHECK(DEVICE: $D, PRICE: 1, QUANTITY: 1, SUMM: 1, DEPARTMENT: 1, STR1: \"x\")");
  EXPECT_EQ(outcome.rfind("result [", 0), 0u) << Cp1251ToUtf8(outcome);
  // The receipt was closed and counted in spite of the refused line.
  EXPECT_EQ(emulator_.State().KPKNumber, 1);
}

TEST_F(FRUnitTest, TheObjectLivesWithItsLastValueAndCopiesFreeItOnce) {
  // The port's descriptor stands for the object's life: one more than this number means that it is
  // open, the same number that it is closed.
  const int32_t before = OpenDescriptorCount();
  // A result nobody keeps closes its port at once.
  EXPECT_EQ(Outcome(kCreate + "1"), "result 1");
  EXPECT_EQ(OpenDescriptorCount(), before);
  // Both orders of release are tried, since either the original or the copy may be the last to let
  // go, and the port must close at that moment in both cases.
  for (bool originalFirst : {true, false}) {
    SCOPED_TRACE(originalFirst);
    TValueRef original(Run(kCreate + "$D"));
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    // The variable gets a reference of its own through AddRef, because the local one is still
    // needed and is released separately later.
    SetScriptVar(*base_, "D", TValue::AddRef(original.Get()), true);
    TValueRef holder(Run("$L := LIST::NEW(); LIST::PUSH(LIST: $L, VALUE: $D); $L"));
    SetScriptVar(*base_, "L", holder.Detach(), true);
    // A new list made from the old one also carries the register object, which is what brings a
    // second holder into being.
    TValueRef copy(Run("LIST::NEW(SRCLIST: $L)"));
    // Clearing both variables leaves just two holders, the local original and the copied list, so
    // the counts below depend on these alone.
    SetScriptVar(*base_, "D", nullptr, true);
    SetScriptVar(*base_, "L", nullptr, true);
    ASSERT_NE(copy.Get(), nullptr);
    if (originalFirst) {
      original.Reset();
      // The original is gone, yet the port stays open for the copy.
      EXPECT_EQ(OpenDescriptorCount(), before + 1);
      // The copy's object still works.
      SetScriptVar(*base_, "C", copy.Detach(), true);
      // An open descriptor alone would not show a usable object, so the copy is put to work as
      // well.
      EXPECT_EQ(Outcome("FR::WORKTEST(DEVICE: LIST::GET($C, 0))"), "result true");
      // Detach has moved the copy into the variable, so clearing the variable is what frees the
      // last holder.
      SetScriptVar(*base_, "C", nullptr, true);
    } else {
      copy.Reset();
      EXPECT_EQ(OpenDescriptorCount(), before + 1);
      original.Reset();
    }
    // Back at the starting count: the last holder closed the port and none was left behind.
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
}

TEST_F(FRUnitTest, DeviceMustHoldARegisterObjectOfTheUnit) {
  const struct {
    std::string Text;
    std::string Function;
  } cases[] = {
      {"FR::WORKTEST()", "FR::WORKTEST"},
      {"FR::GETDATE(DEVICE: 5)", "FR::GETDATE"},
      {"$X := 5; FR::MODEINFO(DEVICE: $X)", "FR::MODEINFO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // These texts fail at different stages, a literal in the parser and a variable in the run, so
    // just an error class at the start is required, and not the general internal error.
    const std::string outcome = Outcome(c.Text);
    EXPECT_EQ(outcome.rfind("E", 0), 0u) << Cp1251ToUtf8(outcome);
    EXPECT_NE(outcome, kInternal);
  }
  // The parser does not know what a variable will hold, so this check falls to the run, and its
  // message names the function and the unit.
  EXPECT_EQ(Outcome("$X := 5; FR::MODEINFO(DEVICE: $X)"),
            "EScript Функция FR::MODEINFO: параметр DEVICE не содержит объект доступа к регистратору FR"_cp);
  // The parser lets the other unit's object pass, since both classes share the name; the
  // run refuses it by class.
  EXPECT_EQ(Outcome(kCreate + "SHTRIHMFRK::WORKTEST(DEVICE: $D)"),
            "EScript Функция SHTRIHMFRK::WORKTEST: параметр DEVICE не содержит объект доступа к регистратору "
            "SHTRIHMFRK"_cp);
}

}  // namespace
}  // namespace zn::test
