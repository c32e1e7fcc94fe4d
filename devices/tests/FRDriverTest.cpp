// The register facade: every command code against the emulated register, the kind
// command, the status report, the flag texts, HexStrToInt and the commands' XML form.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "devices/DrvFR.h"
#include "devices/FREmulator.h"
#include "devices/FRProtocol.h"
#include "devices/tests/DeviceTestSupport.h"
#include "devices/uFRDriver.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {
namespace {

using namespace fr;
using test::EmulatorTest;
using test::kAnswerMs;

// A command of a code that has no class of its own; the adapter needs only the code.
class TCodeOnly : public TFRDriverCommand {
  ZN_CLASS(TCodeOnly, TFRDriverCommand)

 public:
  TCodeOnly() = default;
  explicit TCodeOnly(int32_t code) : Code(code) {}
  // The answer comes from the field, so one class can stand for each code in the table below that
  // is given by number alone, such as 2, 5 or 31.
  int32_t GetCode() const override { return Code; }
  int32_t Code = 0;
};

// Adds a facade to the emulated register of the base fixture. As a member of the derived class,
// facade_ is destroyed after TearDown has stopped the emulator and before emulator_ itself goes.
class FRDriverTest : public EmulatorTest {
 protected:
  // A facade with a Shtrih-M adapter connected to the emulated register on COM port 1;
  // the emulator forgets the connect.
  void Ready() {
    // The kind has to come first: without an adapter the facade raises on any command such as a
    // receipt opening, and Driver() would have nothing to look into.
    TFRDC_SelectKind kind(0);
    ASSERT_EQ(facade_.Execute(kind), 0);
    // The arguments are port, rate code and timeout in milliseconds, then a text that the command
    // does not write to its XML form.
    TFRDC_Connect connect(1, 6, kAnswerMs, "");
    ASSERT_EQ(facade_.Execute(connect), 0) << connect.ResultText;
    // Drops the opConnect request made just above, so that a test comparing the whole list of
    // operations sees only its own.
    emulator_.ClearRequests();
  }
  // The cast is unchecked and relies on kind 0 having been selected. Ask for the driver anew after
  // each kind command rather than keeping the reference, because that command replaces the adapter
  // holding it.
  TDrvFR& Driver() { return static_cast<TShtrihMFRKDriver*>(facade_.Adapter())->Driver(); }

  TFRDriver facade_;
};

// Searches from the end, so a repeated operation yields its latest request. The pointer leads into
// the caller's vector, which must therefore be a named object that outlives it; null means the
// operation was not seen.
const TFRRequest* LastOf(const std::vector<TFRRequest>& requests, int32_t op) {
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    if (it->Operation == op) return &*it;
  return nullptr;
}

// Runs the commands of codes 2 to 31 through one facade and compares the operations that reach the
// emulator, in order, with the row. For chosen operations it also compares the property values
// carried in the request.
TEST_F(FRDriverTest, EveryCodeRunsItsOperationsWithTheirProperties) {
  struct TRow {
    int32_t Code;
    // A factory rather than a finished command: the rows are copied out of an initializer list,
    // and a unique_ptr could not be copied.
    std::function<std::unique_ptr<TFRDriverCommand>()> Make;
    // The exact sequence expected at the register. An empty list means that the command must be
    // served from the driver alone.
    std::vector<int32_t> Operations;
    // The properties the named operation must carry.
    int32_t CheckedOp = 0;
    // Only the listed properties are compared; a request may carry others without failing the row.
    std::map<int32_t, TDrvValue> Carried;
    // A row that leaves out the last two arguments gets operation 0, which turns the property
    // check off.
    TRow(int32_t c, std::function<std::unique_ptr<TFRDriverCommand>()> make, std::vector<int32_t> ops,
         int32_t checkedOp = 0, std::map<int32_t, TDrvValue> carried = {})
        : Code(c), Make(std::move(make)), Operations(std::move(ops)), CheckedOp(checkedOp),
          Carried(std::move(carried)) {}
  };
  // Two steps: the outer call fixes the code, and the lambda it returns is the factory that makes
  // a command of that code.
  auto code = [](int32_t c) { return [c] { return std::make_unique<TCodeOnly>(c); }; };
  // The argument serves only to name the type. The rows pass a null pointer cast to the wanted
  // class, and it is never dereferenced.
  auto plain = [](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    return [] { return std::make_unique<T>(); };
  };
  // Codes 7 and 20 share one command class and differ in its Code field. Setting it to 20 must
  // turn the same text into opPrintWideString instead of opPrintString.
  auto wide = [] {
    auto c = std::make_unique<TFRDC_PRINTSTRING>("Широкая"_cp, false, true);
    c->Code = 20;
    return c;
  };
  const TDateTime date = EncodeDate(2026, 3, 5);
  const TDateTime time = EncodeTime(10, 20, 30, 0);
  // The rows run in this order against one register, so each meets the state left by those before
  // it. Money is in ten-thousandths: the sale of code 10 has price 15000, which is 1.5, times
  // quantity 2.5, giving the sum 37500, which is 3.75. The facade does not have to compute that
  // sum; it is handed over ready.
  const std::vector<TRow> rows = {
      {2, code(2), {opBeep}},
      {3, plain((TFRDC_SmenaRep*)nullptr), {opReportWithoutCleaning}},
      {4, plain((TFRDC_SMENAREPWITHGASHENIE*)nullptr), {opReportWithCleaning}},
      {5, code(5), {opRepeatDocument}},
      {6, code(6), {opCutCheck}},
      {7, [] { return std::make_unique<TFRDC_PRINTSTRING>("Строка"_cp, true, false); }, {opPrintString},
       opPrintString,
       {{dispStringForPrinting, TDrvValue::OfText("Строка"_cp)},
        {dispUseReceiptRibbon, TDrvValue::OfBoolean(true)},
        {dispUseJournalRibbon, TDrvValue::OfBoolean(false)}}},
      {8, plain((TFRDC_CHEQUEOPEN*)nullptr), {opOpenCheck}},
      {9, plain((TFRDC_CHEQUECLOSE*)nullptr), {opCloseCheck}},
      {10, [] { return std::make_unique<TFRDC_SALE>(3, 15000, 2.5, 37500, "Хлеб"_cp, 1, 2, 3, 4); }, {opSale},
       opSale,
       {{dispSumm1, TDrvValue::OfCurrency(37500)},
        {dispPrice, TDrvValue::OfCurrency(15000)},
        {dispQuantity, TDrvValue::OfDouble(2.5)},
        {dispDepartment, TDrvValue::OfInteger(3)},
        {dispTax1, TDrvValue::OfInteger(1)},
        {dispTax2, TDrvValue::OfInteger(2)},
        {dispTax3, TDrvValue::OfInteger(3)},
        {dispTax4, TDrvValue::OfInteger(4)},
        {dispStringForPrinting, TDrvValue::OfText("Хлеб"_cp)}}},
      {11, code(11), {opDepartmentReport}},
      {12, code(12), {opTaxReport}},
      {13, code(13), {opOperationRegReport}},
      {14, plain((TFRDC_CancelCheck*)nullptr), {opCancelCheck}},
      {15, plain((TFRDC_SysAdminCancelCheck*)nullptr), {opSysAdminCancelCheck}},
      {16, [] {
         auto c = std::make_unique<TFRDC_CashInCome>();
         // 50000 ten-thousandths, that is 5 units of money, expected unchanged in dispSumm1.
         c->Sum = 50000;
         return c;
       }, {opCashIncome}, opCashIncome, {{dispSumm1, TDrvValue::OfCurrency(50000)}}},
      {17, [date] {
         auto c = std::make_unique<TFRDC_SetDate>();
         c->Date = date;
         return c;
       }, {opSetDate}, opSetDate, {{dispDate, TDrvValue::OfDate(date)}}},
      {18, [time] {
         auto c = std::make_unique<TFRDC_SetTime>();
         // The time of day travels as a value of the Date kind, since the property table has no
         // separate kind for times.
         c->Time = time;
         return c;
       }, {opSetTime}, opSetTime, {{dispTime, TDrvValue::OfDate(time)}}},
      {19, plain((TFRDC_ContinuePrint*)nullptr), {opContinuePrint}},
      {20, wide, {opPrintWideString}, opPrintWideString,
       {{dispStringForPrinting, TDrvValue::OfText("Широкая"_cp)},
        {dispUseReceiptRibbon, TDrvValue::OfBoolean(false)},
        {dispUseJournalRibbon, TDrvValue::OfBoolean(true)}}},
      {21, [] {
         auto c = std::make_unique<TFRDC_PrintDocumentTitle>();
         c->DocumentName = "Накладная"_cp;
         c->DocumentNumber = 42;
         return c;
       }, {opPrintDocumentTitle}, opPrintDocumentTitle,
       {{dispDocumentName, TDrvValue::OfText("Накладная"_cp)}, {dispDocumentNumber, TDrvValue::OfInteger(42)}}},
      {22, [] {
         auto c = std::make_unique<TFRDC_FeedDocument>();
         c->LineCount = 3;
         // Code 20 left the driver with the receipt ribbon off, so finding it on in the request
         // proves that this command sets the flag itself.
         c->ReceiptRibbon = true;
         c->JournalRibbon = true;
         return c;
       }, {opFeedDocument}, opFeedDocument,
       {{dispStringQuantity, TDrvValue::OfInteger(3)},
        {dispUseReceiptRibbon, TDrvValue::OfBoolean(true)},
        {dispUseJournalRibbon, TDrvValue::OfBoolean(true)}}},
      {23, [] {
         auto c = std::make_unique<TFRDC_PrintBarcode>();
         c->Barcode = "4600000000001";
         return c;
       }, {opPrintBarCode}, opPrintBarCode, {{dispBarCode, TDrvValue::OfText("4600000000001")}}},
      {24, code(24), {opStopEKLZDocumentPrinting}},
      {25, [] { return std::make_unique<TFRDC_SetPassword>(30); }, {}},
      {26, plain((TFRDC_GetEKLZResultCode*)nullptr), {}},
      {27, plain((TFRDC_WorkTest*)nullptr), {opConnect, opConnectCheck}},
      {28, plain((TFRDC_GetDateTime*)nullptr), {}},
      {29, [] { return std::make_unique<TFRDC_Connect>(1, 6, kAnswerMs, "host"); }, {opConnect}, opConnect,
       {{dispComNumber, TDrvValue::OfInteger(1)},
        {dispBaudRate, TDrvValue::OfInteger(6)},
        {dispTimeout, TDrvValue::OfInteger(kAnswerMs)}}},
      {30, plain((TFRDC_ModeInfo*)nullptr), {opGetStatus}},
      {31, code(31), {}},
  };
  // Called once for the whole table: the connection is shared by the rows, and code 29 later
  // connects again to the same port at the same rate.
  Ready();
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Code);
    // Without this the comparison of operations would also count those of the earlier rows.
    emulator_.ClearRequests();
    std::unique_ptr<TFRDriverCommand> command = row.Make();
    ASSERT_EQ(command->GetCode(), row.Code);
    // A marker that no register text equals, so that a facade which forgot to write the result
    // text would be caught.
    command->ResultText = "stale";
    const int32_t result = facade_.Execute(*command);
    // The return value, the command's Result and the facade's LastResult must be one and the same
    // number, whether the register accepted or refused.
    EXPECT_EQ(result, command->Result);
    EXPECT_EQ(facade_.LastResult, result);
    EXPECT_EQ(command->ResultText, Driver().GetText(dispResultText));
    EXPECT_NE(command->ResultText, "stale");
    // Compares length, order and content at once: for code 27 the list must be opConnect followed
    // by opConnectCheck, and nothing more.
    EXPECT_EQ(emulator_.Operations(), row.Operations);
    // Success is demanded only where the register is not asked at all, and for the status query.
    // Other rows may be refused because of the receipt or shift state, and for them the operations
    // and texts are what counts.
    if (row.Operations.empty() || row.Code == 30) {
      EXPECT_EQ(result, 0);
    }
    if (row.CheckedOp != 0) {
      // A named copy, because the request found in it is used by the loop below.
      const std::vector<TFRRequest> seen = emulator_.Requests();
      const TFRRequest* request = LastOf(seen, row.CheckedOp);
      ASSERT_NE(request, nullptr);
      for (const auto& [id, value] : row.Carried) {
        const TFRProperty* p = request->Find(id);
        // Stops the test before the null pointer could be used; the remaining rows are then not
        // run.
        ASSERT_NE(p, nullptr) << id;
        EXPECT_TRUE(p->Value == value) << id;
      }
    }
    // The line to print or sell is never left behind in the driver.
    EXPECT_EQ(Driver().GetText(dispStringForPrinting), "");
  }
}

// The outputs of a close are copied from the driver's properties after the operation whatever its
// result, so a refused close shows the values the driver held rather than leaving the fields
// untouched.
TEST_F(FRDriverTest, ClosingFillsTheOutputsAlsoWhenTheRegisterRefuses) {
  Ready();
  // No receipt is open: the register refuses the close.
  TFRDC_CHEQUECLOSE refused;
  EXPECT_EQ(facade_.Execute(refused), frCheckNotOpen);
  EXPECT_EQ(refused.ResultText, Driver().GetText(dispResultText));
  EXPECT_EQ(refused.EKLZNumber, Driver().GetText(dispReceiptEKLZNumber));
  EXPECT_EQ(refused.KPKDate, Driver().GetDate(dispDate));

  TFRDC_CHEQUEOPEN open;
  ASSERT_EQ(facade_.Execute(open), 0) << open.ResultText;
  // Price 12345 times quantity 2 is 24690, in ten-thousandths 1.2345 and 2.4690. The four zeros
  // are the tax numbers.
  TFRDC_SALE sale(1, 12345, 2, 24690, "Товар"_cp, 0, 0, 0, 0);
  ASSERT_EQ(facade_.Execute(sale), 0) << sale.ResultText;
  TFRDC_CHEQUECLOSE close;
  ASSERT_EQ(facade_.Execute(close), 0) << close.ResultText;
  // Taken after the close, so that the numbers are those the register assigned to this very
  // receipt.
  const TFRRegisterState state = emulator_.State();
  EXPECT_EQ(close.DocumentNumber, state.DocumentNumber);
  EXPECT_EQ(close.KPKNumber, state.KPKNumber);
  EXPECT_EQ(close.KPK, state.KPK);
  EXPECT_EQ(close.EKLZNumber, state.EKLZNumber);
  EXPECT_EQ(close.KPK, Driver().GetCurrency(dispReceiptKPK));
}

// Selects a kind but never connects. These codes only write or read properties held by the driver,
// and the empty list of operations at the end shows that nothing was sent.
TEST_F(FRDriverTest, CodesThatReadTheDriverNeedNoLine) {
  TFRDC_SelectKind kind(0);
  ASSERT_EQ(facade_.Execute(kind), 0);
  emulator_.SetSilent(true);
  TFRDC_SetPassword password(77);
  EXPECT_EQ(facade_.Execute(password), 0);
  EXPECT_EQ(Driver().GetInteger(dispPassword), 77);
  TFRDC_GetEKLZResultCode eklz;
  EXPECT_EQ(facade_.Execute(eklz), 0);
  EXPECT_EQ(eklz.EKLZResultCode, Driver().GetInteger(dispEKLZResultCode));
  TFRDC_GetDateTime dateTime;
  EXPECT_EQ(facade_.Execute(dateTime), 0);
  EXPECT_EQ(dateTime.Date, Driver().GetDate(dispDate));
  EXPECT_EQ(dateTime.Time, Driver().GetDate(dispTime));
  // Not connected: the status query fails, so the full info is empty, yet the code
  // answers 0.
  TFRDC_ModeInfo info;
  EXPECT_EQ(facade_.Execute(info), 0);
  EXPECT_EQ(info.InfoFull, "");
  EXPECT_EQ(info.Info, FRModeText(Driver()));
  EXPECT_TRUE(emulator_.Operations().empty());
}

// The work test has no port of its own and uses the settings that the failed connect left in the
// driver.
TEST_F(FRDriverTest, TheWorkTestChecksOnlyAfterASuccessfulConnect) {
  TFRDC_SelectKind kind(0);
  ASSERT_EQ(facade_.Execute(kind), 0);
  // COM port 2 is a device that does not exist.
  TFRDC_Connect connect(2, 6, kAnswerMs, "");
  EXPECT_EQ(facade_.Execute(connect), frPortUnavailable);
  TFRDC_WorkTest test;
  // The code of the failed connect has to come through. Had the check been run as well, its own
  // result would have replaced this one.
  EXPECT_EQ(facade_.Execute(test), frPortUnavailable);
  EXPECT_TRUE(emulator_.Operations().empty());
  EXPECT_FALSE(test.ResultText.empty());
}

TEST_F(FRDriverTest, TheKindCommandReplacesTheAdapterAndRefusesOtherKinds) {
  TFRDC_CHEQUEOPEN early;
  // With no adapter the facade raises instead of returning a code. The number 8 in the message is
  // the code of the receipt opening.
  EXPECT_EQ(test::ErrorOf([&] { facade_.Execute(early); }),
            "Тип фискального регистратора не выбран: команда 8 не выполнена"_cp);
  Ready();
  // Kept for comparison only; the kind command does away with the adapter it points to, so it must
  // not be followed afterwards.
  const TFRAdapter* first = facade_.Adapter();
  ASSERT_TRUE(Driver().Connected());
  // Counted while the first adapter's line is open. The new adapter starts unconnected, so exactly
  // one descriptor fewer is expected below.
  const int32_t before = test::OpenDescriptors();
  TFRDC_SelectKind again(0);
  EXPECT_EQ(facade_.Execute(again), 0);
  EXPECT_NE(facade_.Adapter(), first);
  EXPECT_FALSE(Driver().Connected());
  // The first adapter's port is closed.
  EXPECT_EQ(test::OpenDescriptors(), before - 1);

  TFRDC_SelectKind other(1);
  EXPECT_EQ(test::ErrorOf([&] { facade_.Execute(other); }), "CASE OUT OF RANGE: ACommand");
  // A raised command still leaves a result behind: -1 marks a command that did not complete.
  EXPECT_EQ(facade_.LastResult, -1);
}

TEST_F(FRDriverTest, TheResultTextIsRefreshedWhenAStepRaises) {
  Ready();
  // A successful print first, so that the driver holds a result text for the failing command to
  // pick up.
  TFRDC_PRINTSTRING ok("Строка"_cp, true, true);
  ASSERT_EQ(facade_.Execute(ok), 0);
  // One character over the limit, so the driver refuses the property itself and the exception
  // arises before any print request is made.
  TFRDC_PRINTSTRING tooLong(std::string(kFRMaxText + 1, 'x'), true, true);
  tooLong.ResultText = "stale";
  EXPECT_THROW(facade_.Execute(tooLong), EZnException);
  EXPECT_EQ(tooLong.ResultText, Driver().GetText(dispResultText));
}

// --- The status report ----------------------------------------------------------------------

struct TFlagRow {
  // A label of the report with the texts for a cleared and a set flag. The literals are UTF-8
  // without _cp, because the report is converted before it is compared.
  const char* Label;
  const char* False;
  const char* True;
};

// The position in the array is the bit number taken by StatusBitTextFR as well as the order in the
// report. Labels are compared byte for byte, with their tab, trailing space and spelling.
const TFlagRow kFRFlags[16] = {
    {"\tРулон операционного журнала ", "<нет>", "<есть>"},
    {"\tРулон чековой ленты ", "<нет>", "<есть>"},
    {"\tВерхний датчик подкладного документа ", "<нет>", "<есть>"},
    {"\tНижний датчик подкаладного документа ", "<нет>", "<есть>"},
    {"\tПоложение десятичной точки ", "<0 знаков>", "<2 знака>"},
    {"\tЭКЛЗ ", "<нет>", "<есть>"},
    {"\tОптический датчик операционного журнала ", "<нет>", "<есть>"},
    {"\tОптический датчик чек. ленты ", "<нет>", "<есть>"},
    {"\tРычаг термоголовки операционного журнала ", "<поднят>", "<опущен>"},
    {"\tРычаг термоголовки чек. ленты ", "<поднят>", "<опущен>"},
    {"\tКрышка корпуса ФР ", "<опущена>", "<поднята>"},
    {"\tДенежный ящик ", "<закрыт>", "<открыт>"},
    {"\tОтказ правого датчика принтера ", "<нет>", "<есть>"},
    {"\tОтказ левого датчика принтера ", "<нет>", "<есть>"},
    {"\tЭКЛЗ почти заполнена ", "<нет>", "<да>"},
    {"\tПоложение точки в количестве ", "<6 знаков>", "<3 знака>"},
};

// Positions are the bit numbers of StatusBitTextFP. The battery texts contain angle brackets of
// their own, and the label of the last record has no trailing space.
const TFlagRow kFMFlags[8] = {
    {"\tФП1 ", "<нет>", "<есть>"},
    {"\tФП2 ", "<нет>", "<есть>"},
    {"\tЛицензия ", "<не введена>", "<введена>"},
    {"\tПереполнение ФП ", "<нет>", "<есть>"},
    {"\tБатарея ФП ", "< <80% >", "< >80% >"},
    {"\tПоследняя запись в ФП", "<корректна>", "<повреждена>"},
    {"\tСмена в ФП ", "<закрыта>", "<открыта>"},
    {"\t24 часа в ФП ", "<не кончились>", "<кончились>"},
};

// The report expected of the state, in UTF-8 lines without their ends; the time line
// holds only its prefix, since the register's clock runs on.
std::vector<std::string> ExpectedReport(const TFRRegisterState& s, bool flags, const std::string& modeLine,
                                        const std::string& submodeLine) {
  // Nine lines come from this list. The sixteen flags are also shown as one number, so all set
  // gives 65535, which is 2 to the power 16 minus 1.
  std::vector<std::string> l = {"ПО ФР:", "\tВерсия: " + s.SoftVersion, "\tСборка: " + std::to_string(s.SoftBuild),
                                "\tДата: 15.06.2004", "ПО ФП:", "\tВерсия: " + s.FMSoftVersion,
                                "\tСборка: " + std::to_string(s.FMSoftBuild), "\tДата: 20.11.2003",
                                std::string("Флаги ФР:<") + (flags ? "65535" : "0") + ">"};
  for (const TFlagRow& f : kFRFlags) l.push_back(std::string(f.Label) + (flags ? f.True : f.False));
  // The two paper sensors are printed among the flags but are fields of their own in the state and
  // do not enter the number above, which covers sixteen bits.
  l.push_back(std::string("\tБумага на входе в накопитель ") + (flags ? "<есть>" : "<нет>"));
  l.push_back(std::string("\tБумага на выходе из накопителя ") + (flags ? "<есть>" : "<нет>"));
  // Eight flags, so all set gives 255.
  l.push_back(std::string("Флаги ФП:<") + (flags ? "255" : "0") + ">");
  for (const TFlagRow& f : kFMFlags) l.push_back(std::string(f.Label) + (flags ? f.True : f.False));
  l.push_back("Номер ККМ в зале: " + std::to_string(s.HallNumber));
  l.push_back("Номер документа: " + std::to_string(s.DocumentNumber));
  l.push_back("Порт ФР: 0");
  l.push_back(modeLine);
  l.push_back("Статус режима: " + std::to_string(s.ModeStatus));
  l.push_back(submodeLine);
  l.push_back("Кол-во фискализаций: " + std::to_string(s.RegistrationNumber));
  l.push_back("Кол-во оставшихся фискализаций: " + std::to_string(s.FreeRegistrations));
  l.push_back("Последняя закрытая смена: " + std::to_string(s.SessionNumber));
  l.push_back("Свободных записей в ФП: " + std::to_string(s.FreeFMRecords));
  l.push_back("Дата: 05.03.2026");
  // This is the entry with index 47: 9 lines of heading, 16 and 2 of flags, 1 and 8 of the second
  // group make 36, and eleven more precede it. The test treats that index apart, so a line added
  // above must move it there too.
  l.push_back("Время: 12:00:");
  l.push_back("Заводской номер: " + s.SerialNumber);
  l.push_back("ИНН: " + s.INN);
  return l;
}

// Two passes, with all flags cleared and then all set, reach both texts of each flag row.
TEST_F(FRDriverTest, TheStatusReportHasFiftyLinesWithEveryFlagText) {
  for (const bool flags : {false, true}) {
    SCOPED_TRACE(flags);
    TFRRegisterState state = emulator_.State();
    for (bool& f : state.FRFlags) f = flags;
    for (bool& f : state.FMFlags) f = flags;
    state.PaperAtEntry = state.PaperAtExit = flags;
    // A date is a count of days and a time a fraction of one, so the sum is noon of that date.
    state.Clock = EncodeDate(2026, 3, 5) + EncodeTime(12, 0, 0, 0);
    state.DocumentNumber = 17;
    state.SessionNumber = 4;
    emulator_.SetState(state);
    // On the second pass this selects the kind again, which gives a fresh adapter, and connects it
    // to the register with the changed state.
    Ready();
    TFRDC_ModeInfo info;
    ASSERT_EQ(facade_.Execute(info), 0);
    EXPECT_EQ(emulator_.Operations(), std::vector<int32_t>{opGetStatus});
    // The facade answers in code page 1251 while the expected lines and the regular expressions
    // are UTF-8.
    const std::string report = Cp1251ToUtf8(info.InfoFull);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < report.size()) {
      // Each line, the last one included, must end in CR LF; a tail without it fails here instead
      // of being taken as a line.
      const size_t end = report.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << "a line without CR LF";
      lines.push_back(report.substr(start, end - start));
      // Steps over both characters of the line end.
      start = end + 2;
    }
    // Must hold before the loop below, which indexes both lists up to 49.
    ASSERT_EQ(lines.size(), 50u);
    const std::string mode = Cp1251ToUtf8(FRModeText(Driver()));
    // Splits the short text into number and name of the mode and of the submode. From "8-Открытый
    // документ; 0-Бумага есть" come 8, "Открытый документ", 0 and "Бумага есть"; the report shows
    // each pair on its own line with a space in place of the hyphen.
    const std::regex modeForm(R"((\d+)-(.*); (\d+)-(.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(mode, m, modeForm)) << mode;
    EXPECT_EQ(info.Info, FRModeText(Driver()));
    const std::vector<std::string> expected =
        ExpectedReport(state, flags, "Режим ФР: " + m[1].str() + " " + m[2].str(),
                       "Подрежим ФР: " + m[3].str() + " " + m[4].str());
    for (size_t i = 0; i < 50; ++i) {
      if (i == 47) {
        // The emulated clock runs on after SetState, so any seconds are accepted, but the minute
        // must still be 12:00.
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("Время: 12:00:\\d\\d"))) << lines[i];
        continue;
      }
      EXPECT_EQ(lines[i], expected[i]) << i;
    }
    // Valid bits are 0 to 15 here and 0 to 7 for StatusBitTextFP. A number just outside yields a
    // text, not an exception.
    EXPECT_EQ(StatusBitTextFR(16, Driver()), "Неправильный номер бита"_cp);
    EXPECT_EQ(StatusBitTextFR(-1, Driver()), "Неправильный номер бита"_cp);
    EXPECT_EQ(StatusBitTextFP(8, Driver()), "Неправильный номер бита"_cp);
    EXPECT_EQ(Cp1251ToUtf8(StatusBitTextFR(14, Driver())), flags ? "<да>" : "<нет>");
  }
  EXPECT_EQ(PresenceText(true), "<есть>"_cp);
  EXPECT_EQ(PresenceText(false), "<нет>"_cp);
}

TEST_F(FRDriverTest, TheModeTextIsReadAsTheDriverHoldsIt) {
  TFRDC_SelectKind kind(0);
  ASSERT_EQ(facade_.Execute(kind), 0);
  // Nothing asked of the register: the values are the driver's defaults.
  TFRDC_ModeInfo info;
  ASSERT_EQ(facade_.Execute(info), 0);
  // Both numbers are 0 and both names empty, which leaves only the separators of the form
  // number-name; number-name.
  EXPECT_EQ(info.Info, "0-; 0-");
  Ready();
  TFRDC_CHEQUEOPEN open;
  ASSERT_EQ(facade_.Execute(open), 0);
  // The same info object is used again, so the earlier text has to be overwritten.
  ASSERT_EQ(facade_.Execute(info), 0);
  EXPECT_EQ(Cp1251ToUtf8(info.Info), "8-Открытый документ; 0-Бумага есть");
}

// Characters up to the space, control characters included, are trimmed from both ends, then up to
// 32 bits are read. A sign, a 0x prefix, a foreign character or overflow gives 0. The limit is on
// the value and not on the length: "000000001" is 1 but "123456789" is 0. From 80000000 on the
// bits are taken as a negative number.
TEST(HexStrToInt, ReadsTrimmedHexadecimalDigits) {
  const struct {
    const char* Text;
    int32_t Value;
  } cases[] = {
      {" ff ", 255},       {"FFFFFFFF", -1}, {"", 0},          {"1G", 0},
      {"123456789", 0},    {"-1", 0},        {"7fffffff", 2147483647},
      {"\t\r\n0a\x01", 10}, {"   ", 0},      {"0x10", 0},      {"80000000", -2147483647 - 1},
      {"000000001", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(HexStrToInt(c.Text), c.Value) << '"' << c.Text << '"';
}

// --- The XML form ---------------------------------------------------------------------------

// The attributes the command writes, by name, in UTF-8.
std::map<std::string, std::string> AttributesOf(const TFRDriverCommand& command) {
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("c");
  command.SaveToXML(node);
  std::map<std::string, std::string> result;
  // The map sorts by name, so the comparisons below do not depend on the order in which a command
  // writes its attributes.
  for (pugi::xml_attribute a : node.attributes()) result[a.name()] = a.value();
  return result;
}

// Saves a command and loads it into a newly made one. A field that is not carried by the XML
// therefore shows its default in the result instead of the original value.
template <typename T>
T Reloaded(const T& command) {
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("c");
  command.SaveToXML(node);
  T back;
  back.LoadFromXML(node);
  return back;
}

TEST(FRCommandXml, EveryCommandRoundTripsThroughItsAttributes) {
  using A = std::map<std::string, std::string>;
  const TDateTime date = EncodeDate(2026, 3, 5);
  const TDateTime time = EncodeTime(9, 8, 7, 0);

  EXPECT_EQ(AttributesOf(TFRDC_SelectKind(0)), (A{{"kind", "0"}}));
  // The XML form takes any number; an unsupported kind is refused only when the facade executes
  // the command.
  EXPECT_EQ(Reloaded(TFRDC_SelectKind(7)).Kind, 7);

  TFRDC_PRINTSTRING line("Строка"_cp, true, false);
  // The field holds code page 1251 and the attribute UTF-8, so saving converts the text and
  // loading must convert it back. Booleans are written as True and False.
  EXPECT_EQ(AttributesOf(line), (A{{"str", "Строка"}, {"UseReceiptRibbon", "True"}, {"UseJournalRibbon", "False"}}));
  const TFRDC_PRINTSTRING lineBack = Reloaded(line);
  EXPECT_EQ(lineBack.Text, line.Text);
  EXPECT_TRUE(lineBack.ReceiptRibbon);
  EXPECT_FALSE(lineBack.JournalRibbon);

  TFRDC_CHEQUECLOSE close;
  close.KPKDate = date;
  close.KPKTime = time;
  close.KPKNumber = 12;
  close.DocumentNumber = 34;
  // Written with a decimal comma and four places: 123456 ten-thousandths become "12,3456".
  close.KPK = 123456;
  close.EKLZNumber = "0000123456";
  EXPECT_EQ(AttributesOf(close), (A{{"ResDocumentNumber", "34"},
                                    {"ResKPKNumber", "12"},
                                    {"ResKPKDocumentResult", "12,3456"},
                                    {"ResKPKDate", "05.03.2026"},
                                    {"ResKPKTime", "09:08:07"},
                                    {"ResEKLZNumber", "0000123456"}}));
  const TFRDC_CHEQUECLOSE closeBack = Reloaded(close);
  EXPECT_EQ(closeBack.KPK, 123456);
  EXPECT_EQ(closeBack.KPKDate, date);
  // The time is rebuilt from hours, minutes and seconds, so it is compared within floating-point
  // tolerance, whereas a whole date compares exactly.
  EXPECT_DOUBLE_EQ(closeBack.KPKTime, time);
  EXPECT_EQ(closeBack.DocumentNumber, 34);
  EXPECT_EQ(closeBack.KPKNumber, 12);
  EXPECT_EQ(closeBack.EKLZNumber, close.EKLZNumber);

  // 12.3456 times 1.5 is 18.5184, hence the sum 185184.
  TFRDC_SALE sale(3, 123456, 1.5, 185184, "Хлеб"_cp, 1, 2, 3, 4);
  // Nine attributes in all, together with the check of nine names below, means that no other
  // attribute is written.
  EXPECT_EQ(AttributesOf(sale).size(), 9u);
  const TFRDC_SALE saleBack = Reloaded(sale);
  EXPECT_EQ(saleBack.Price, 123456);
  EXPECT_EQ(saleBack.Sum, 185184);
  EXPECT_EQ(saleBack.Quantity, 1.5);
  EXPECT_EQ(saleBack.Department, 3);
  EXPECT_EQ(saleBack.Text, sale.Text);
  EXPECT_EQ(std::vector<int32_t>({saleBack.Tax1, saleBack.Tax2, saleBack.Tax3, saleBack.Tax4}),
            std::vector<int32_t>({1, 2, 3, 4}));
  for (const char* name : {"Price", "Quantity", "Department", "Str", "Summ", "Tax1", "Tax2", "Tax3", "Tax4"})
    EXPECT_EQ(AttributesOf(sale).count(name), 1u) << name;

  TFRDC_CashInCome cash;
  // A negative sum, -12.3456, must keep its sign through the text form.
  cash.Sum = -123456;
  EXPECT_EQ(Reloaded(cash).Sum, -123456);
  EXPECT_EQ(AttributesOf(cash).count("Summ"), 1u);

  TFRDC_SetDate setDate;
  setDate.Date = date;
  EXPECT_EQ(Reloaded(setDate).Date, date);
  EXPECT_EQ(AttributesOf(setDate).count("Date"), 1u);
  TFRDC_SetTime setTime;
  setTime.Time = time;
  EXPECT_DOUBLE_EQ(Reloaded(setTime).Time, time);
  EXPECT_EQ(AttributesOf(setTime).count("Time"), 1u);

  TFRDC_PrintDocumentTitle title;
  title.DocumentName = "Акт"_cp;
  title.DocumentNumber = 9;
  EXPECT_EQ(AttributesOf(title), (A{{"DocumentNumber", "9"}, {"DocumentName", "Акт"}}));
  EXPECT_EQ(Reloaded(title).DocumentName, title.DocumentName);

  TFRDC_FeedDocument feed;
  feed.LineCount = 5;
  feed.JournalRibbon = true;
  EXPECT_EQ(AttributesOf(feed), (A{{"StringQuantity", "5"}, {"UseReceiptRibbon", "False"}, {"UseJournalRibbon", "True"}}));
  EXPECT_EQ(Reloaded(feed).LineCount, 5);
  EXPECT_TRUE(Reloaded(feed).JournalRibbon);

  TFRDC_PrintBarcode barcode;
  barcode.Barcode = "123";
  EXPECT_EQ(AttributesOf(barcode), (A{{"Barcode", "123"}}));
  EXPECT_EQ(Reloaded(TFRDC_SetPassword(30)).Password, 30);
  EXPECT_EQ(AttributesOf(TFRDC_SetPassword(30)), (A{{"Password", "30"}}));

  TFRDC_GetDateTime dateTime;
  dateTime.Date = date;
  dateTime.Time = time;
  EXPECT_EQ(AttributesOf(dateTime), (A{{"Date", "05.03.2026"}, {"Time", "09:08:07"}}));
  EXPECT_EQ(Reloaded(dateTime).Date, date);

  const TFRDC_Connect connectBack = Reloaded(TFRDC_Connect(1001, 6, 100, "host"));
  // The fourth argument is not among the attributes, so a connect restored from XML has only port,
  // rate and timeout.
  EXPECT_EQ(AttributesOf(TFRDC_Connect(1001, 6, 100, "host")), (A{{"Port", "1001"}, {"Rate", "6"}, {"TimeOut", "100"}}));
  EXPECT_EQ(connectBack.Port, 1001);
  EXPECT_EQ(connectBack.Rate, 6);
  EXPECT_EQ(connectBack.Timeout, 100);

  TFRDC_ModeInfo info;
  info.Info = "a";
  // The line end survives because the node is read back in memory, without the document being
  // written out and parsed.
  info.InfoFull = "b\r\nc";
  EXPECT_EQ(AttributesOf(info), (A{{"info", "a"}, {"infoFull", "b\r\nc"}}));
  EXPECT_EQ(Reloaded(info).InfoFull, info.InfoFull);

  // Commands without fields write nothing.
  EXPECT_TRUE(AttributesOf(TFRDC_SmenaRep()).empty());
  EXPECT_TRUE(AttributesOf(TFRDC_CHEQUEOPEN()).empty());
  EXPECT_TRUE(AttributesOf(TFRDC_WorkTest()).empty());
  EXPECT_TRUE(AttributesOf(TFRDC_GetEKLZResultCode()).empty());
}

TEST(FRCommandXml, ACurrencyIsReadThroughAFloatRounded) {
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("c");
  // Five decimals, one more than a currency holds: 12.34567 is 123456.7 ten-thousandths and must
  // round to 123457, where cutting off would give 123456.
  node.append_attribute("Summ") = "12,34567";
  TFRDC_CashInCome cash;
  cash.LoadFromXML(node);
  EXPECT_EQ(cash.Sum, 123457);
  // Text that is no number must raise rather than be read as zero; the kind of exception is left
  // open.
  node.attribute("Summ") = "nonsense";
  EXPECT_ANY_THROW(cash.LoadFromXML(node));
}

}  // namespace
}  // namespace zn
