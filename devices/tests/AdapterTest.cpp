// The device adapters' commands in their block form, the command list, the registries,
// and the Shtrih-M adapter against the emulated register.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "devices/DrvFR.h"
#include "devices/FREmulator.h"
#include "devices/FRProtocol.h"
#include "devices/tests/DeviceTestSupport.h"
#include "devices/znAdapterCustom.h"
#include "devices/znShtrihMFrkAdapter.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/IniFiles.h"

namespace zn {
namespace {

using namespace zna;
using test::EmulatorTest;
using test::kAnswerMs;

// The cell at a route of children below the block.
PCell CellAt(PCell block, std::initializer_list<int32_t> route) {
  // The maker is gone when this returns, yet callers go on reading the cell, so the result belongs
  // to the block and is valid only as long as the block lives. Callers do not free it.
  auto maker = TObjMaker::CreateOn(block, false);
  std::vector<int32_t> steps(route);
  // The last step is read rather than entered: {3, 2} enters child 3 and reads its child 2, while
  // {1} enters nothing and reads child 1 of the block itself. The route must not be empty, since
  // back() on an empty vector is undefined.
  const int32_t last = steps.back();
  steps.pop_back();
  for (int32_t step : steps) maker->Enter(step);
  return maker->ReadCell(last);
}

// Copies the first four bytes of the cell as they are stored, without asking for its type, so a
// test can see the raw value of a BOOL cell. The cell must hold at least four bytes.
int32_t IntCell(PCell cell) {
  int32_t value = 0;
  std::memcpy(&value, CellGetData(cell), sizeof value);
  return value;
}

TEST(AdapterCommandBlocks, AReceiptCommandPutsEveryFieldAtItsChild) {
  // Amounts are whole units of 1/10000, so the price 123456 stands for 12.3456, and 123456 * 1.5 =
  // 185184 gives the sum 18.5184. Nearly every field has a value of its own, so two fields swapped
  // in the layout would show up. Line2 is left empty to prove that an empty string still takes its
  // child.
  TFRDC_Salecheque sale(4, 123456, 1.5, 185184, "Хлеб"_cp, "Строка 1"_cp, "", "Строка 3"_cp, 30);
  sale.Result = 0;
  sale.ResultText = "Ошибок нет"_cp;
  sale.DocumentNumber = 11;
  sale.KPKNumber = 12;
  sale.KPK = 185184;
  sale.KPKDate = EncodeDate(2026, 3, 5);
  sale.KPKTime = EncodeTime(9, 8, 7, 0);
  sale.EKLZNumber = "0000123456";
  TCellPtr block(sale.SaveToBlock());

  // One row of the expected layout: the index of a child inside child 3, and the cell type it must
  // have.
  struct TChild {
    int32_t Index;
    uint8_t Type;
  };
  // A command's block has three children: the result, the result text, and an object with the
  // fields of its class.
  EXPECT_EQ(CellGetType(CellAt(block.get(), {1})), CELL_INT);
  EXPECT_EQ(CellGetType(CellAt(block.get(), {2})), CELL_STR);
  const TChild layout[] = {{1, CELL_FLOAT}, {2, CELL_FLOAT}, {3, CELL_INT},  {4, CELL_STR},  {5, CELL_FLOAT},
                           {6, CELL_STR},   {7, CELL_STR},   {8, CELL_STR},  {9, CELL_INT},  {10, CELL_INT},
                           {11, CELL_FLOAT}, {12, CELL_STR}, {13, CELL_STR}, {14, CELL_STR}, {15, CELL_INT}};
  // The types are checked apart from the values, because another program that reads the block
  // depends on both. The ASSERT stops at a missing child before its type is asked for.
  for (const TChild& c : layout) {
    const PCell cell = CellAt(block.get(), {3, c.Index});
    ASSERT_NE(cell, nullptr) << c.Index;
    EXPECT_EQ(CellGetType(cell), c.Type) << c.Index;
  }
  auto maker = TObjMaker::CreateOn(block.get(), false);
  EXPECT_EQ(maker->ReadInt(1), 0);
  EXPECT_EQ(maker->ReadStr(2), sale.ResultText);
  // After this call the indexes count within the fields, so ReadInt(3) below is the department and
  // no longer the third child of the block.
  maker->Enter(3);
  EXPECT_DOUBLE_EQ(maker->ReadFloat(1), 12.3456);
  EXPECT_DOUBLE_EQ(maker->ReadFloat(2), 1.5);
  EXPECT_EQ(maker->ReadInt(3), 4);
  EXPECT_EQ(maker->ReadStr(4), sale.GoodsText);
  EXPECT_DOUBLE_EQ(maker->ReadFloat(5), 18.5184);
  EXPECT_EQ(maker->ReadStr(6), sale.Line1);
  EXPECT_EQ(maker->ReadStr(7), "");
  EXPECT_EQ(maker->ReadStr(8), sale.Line3);
  EXPECT_EQ(maker->ReadInt(9), 11);
  EXPECT_EQ(maker->ReadInt(10), 12);
  EXPECT_DOUBLE_EQ(maker->ReadFloat(11), 18.5184);
  // Dates and times travel as text, day first and padded with zeros, so 5 March 2026 becomes
  // "05.03.2026" and 9:08:07 becomes "09:08:07".
  EXPECT_EQ(maker->ReadStr(12), "05.03.2026");
  EXPECT_EQ(maker->ReadStr(13), "09:08:07");
  EXPECT_EQ(maker->ReadStr(14), "0000123456");
  EXPECT_EQ(maker->ReadInt(15), 30);

  // Starts from a default command, so each value compared below must have come out of the block.
  TFRDC_Salecheque back;
  back.LoadFromBlock(block.get());
  EXPECT_EQ(back.Result, 0);
  EXPECT_EQ(back.ResultText, sale.ResultText);
  EXPECT_EQ(back.Price, 123456);
  EXPECT_EQ(back.Quantity, 1.5);
  EXPECT_EQ(back.Department, 4);
  EXPECT_EQ(back.GoodsText, sale.GoodsText);
  EXPECT_EQ(back.Sum, 185184);
  EXPECT_EQ(back.Line1, sale.Line1);
  EXPECT_EQ(back.Line2, "");
  EXPECT_EQ(back.Line3, sale.Line3);
  EXPECT_EQ(back.Password, 30);
  EXPECT_EQ(back.DocumentNumber, 11);
  EXPECT_EQ(back.KPKNumber, 12);
  EXPECT_EQ(back.KPK, 185184);
  EXPECT_EQ(back.KPKDate, sale.KPKDate);
  // The time is rebuilt from its text, so it is compared with the few units in the last place that
  // EXPECT_DOUBLE_EQ allows, while the date has to match exactly.
  EXPECT_DOUBLE_EQ(back.KPKTime, sale.KPKTime);
  EXPECT_EQ(back.EKLZNumber, sale.EKLZNumber);

  // Clone and AssignFrom copy all of it.
  std::unique_ptr<TZnAdapterCommand> clone = sale.Clone();
  // A cast to a reference throws if Clone made an object of another class, which fails the test
  // here instead of comparing the wrong fields.
  auto& copy = dynamic_cast<TFRDC_Salecheque&>(*clone);
  EXPECT_EQ(copy.Line3, sale.Line3);
  EXPECT_EQ(copy.KPK, sale.KPK);
  EXPECT_EQ(copy.ResultText, sale.ResultText);
  TFRDC_Salecheque assigned;
  assigned.AssignFrom(sale);
  EXPECT_EQ(assigned.Password, 30);
  EXPECT_EQ(assigned.EKLZNumber, sale.EKLZNumber);
  // Assigning from another class is refused, since its fields would sit at the same child numbers
  // with other meanings.
  EXPECT_THROW(assigned.AssignFrom(TFRDC_Beep()), EZnException);
}

TEST(AdapterCommandBlocks, FieldsOfEveryClassComeBack) {
  TFRDC_PRINTSTRING line;
  line.Text = "Текст"_cp;
  line.ReceiptRibbon = true;
  TCellPtr lineBlock(line.SaveToBlock());
  // A BOOL cell stores true as -1.
  EXPECT_EQ(CellGetType(CellAt(lineBlock.get(), {3, 2})), CELL_BOOL);
  EXPECT_EQ(IntCell(CellAt(lineBlock.get(), {3, 2})), -1);
  // JournalRibbon was left alone, so this is the default false, stored as 0.
  EXPECT_EQ(IntCell(CellAt(lineBlock.get(), {3, 3})), 0);
  TFRDC_PrintWideString wide;
  // The block holds no class name, so the wide command can read what the plain one wrote. That
  // works because both keep text, receipt flag and journal flag at the same children. Telling
  // classes apart is left to whoever stores the block; the command list puts the name beside it.
  wide.LoadFromBlock(lineBlock.get());
  EXPECT_EQ(wide.Text, line.Text);
  EXPECT_TRUE(wide.ReceiptRibbon);
  EXPECT_FALSE(wide.JournalRibbon);

  TFRDC_CHEQUECLOSE close;
  close.DocumentNumber = 5;
  // A negative value shows that the sign survives the trip through the block.
  close.KPK = -7;
  close.KPKDate = EncodeDate(2025, 12, 31);
  close.EKLZNumber = "E";
  TFRDC_CHEQUECLOSE closeBack;
  closeBack.AssignFrom(close);
  EXPECT_EQ(closeBack.DocumentNumber, 5);
  EXPECT_EQ(closeBack.KPK, -7);
  EXPECT_EQ(closeBack.KPKDate, close.KPKDate);
  EXPECT_EQ(closeBack.EKLZNumber, "E");

  TFRDC_SALE sale;
  // 10000 units at a quantity of 0.333 make 3330 units, that is 1.0000 * 0.333 = 0.3330.
  sale.Price = 10000;
  sale.Quantity = 0.333;
  sale.Department = 2;
  sale.Text = "Соль"_cp;
  sale.Sum = 3330;
  sale.Tax1 = 1;
  sale.Tax4 = 4;
  TCellPtr saleBlock(sale.SaveToBlock());
  // The result text was not set, yet its child is written as an empty string, so the fields stay
  // at child 3.
  EXPECT_EQ(TObjMaker::CreateOn(saleBlock.get(), false)->ReadStr(2), "");
  TFRDC_SALE saleBack;
  saleBack.LoadFromBlock(saleBlock.get());
  EXPECT_EQ(saleBack.Price, 10000);
  EXPECT_EQ(saleBack.Quantity, 0.333);
  EXPECT_EQ(saleBack.Text, sale.Text);
  EXPECT_EQ(saleBack.Sum, 3330);
  EXPECT_EQ(saleBack.Tax1, 1);
  EXPECT_EQ(saleBack.Tax4, 4);
  EXPECT_EQ(CellGetType(CellAt(saleBlock.get(), {3, 1})), CELL_FLOAT);
  // Tax4 is child 9 of the fields. A round trip alone would not notice a shifted layout, because
  // writer and reader would shift together, so the place is checked directly.
  EXPECT_EQ(IntCell(CellAt(saleBlock.get(), {3, 9})), 4);

  TFRDC_SetDate setDate;
  setDate.Date = EncodeDate(2026, 1, 2);
  TCellPtr dateBlock(setDate.SaveToBlock());
  EXPECT_EQ(CellGetType(CellAt(dateBlock.get(), {3, 1})), CELL_STR);
  TFRDC_SetDate dateBack;
  dateBack.LoadFromBlock(dateBlock.get());
  EXPECT_EQ(dateBack.Date, setDate.Date);

  TFRDC_GetDateTime dateTime;
  dateTime.Date = EncodeDate(2026, 1, 2);
  dateTime.Time = EncodeTime(23, 59, 58, 0);
  TCellPtr dtBlock(dateTime.SaveToBlock());
  // Reads the stored text itself; loading it into a second command would hide a wrong date format
  // that both directions share.
  auto dt = TObjMaker::CreateOn(dtBlock.get(), false);
  dt->Enter(3);
  EXPECT_EQ(dt->ReadStr(1), "02.01.2026");
  EXPECT_EQ(dt->ReadStr(2), "23:59:58");

  TFRDC_Connect connect(1000, 6, 100, "host");
  TFRDC_Connect connectBack;
  // AssignFrom carries over what the block form holds and no more, which is why the host below
  // comes back empty although the source has one.
  connectBack.AssignFrom(connect);
  EXPECT_EQ(connectBack.Port, 1000);
  EXPECT_EQ(connectBack.Rate, 6);
  EXPECT_EQ(connectBack.Timeout, 100);
  EXPECT_EQ(connectBack.Host, "");  // the host is not packed

  TFRDC_ModeInfo info;
  info.Info = "i";
  info.InfoFull = "full\r\n";
  TFRDC_ModeInfo infoBack;
  infoBack.AssignFrom(info);
  EXPECT_EQ(infoBack.InfoFull, "full\r\n");

  TFRDC_PrintDocumentTitle title;
  title.DocumentNumber = 3;
  title.DocumentName = "Акт"_cp;
  TCellPtr titleBlock(title.SaveToBlock());
  EXPECT_EQ(CellGetType(CellAt(titleBlock.get(), {3, 1})), CELL_INT);
  EXPECT_EQ(CellGetType(CellAt(titleBlock.get(), {3, 2})), CELL_STR);

  TFRDC_GetEKLZResultCode eklz;
  eklz.EKLZResultCode = 9;
  TFRDC_GetEKLZResultCode eklzBack;
  eklzBack.AssignFrom(eklz);
  EXPECT_EQ(eklzBack.EKLZResultCode, 9);
  EXPECT_EQ(TFRDC_SetPassword(7).Clone()->ClassName(), "TFRDC_SetPassword");
  // The clone is a temporary that lives to the end of the full expression, so the reference from
  // the cast is still valid when Password is read.
  EXPECT_EQ(dynamic_cast<TFRDC_SetPassword&>(*TFRDC_SetPassword(7).Clone()).Password, 7);
}

TEST(AdapterCommandBlocks, AmountsRoundTripAndRefuseWhatIsNoCurrency) {
  // Covers zero, the smallest step on either side and large amounts of both signs.
  // 1000000000000000 units are below 2^53, so a double holds the number exactly and the round trip
  // must return the same integer.
  for (const int64_t units : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{123456}, int64_t{1000000000000000},
                              int64_t{-1000000000000000}}) {
    TFRDC_CashInCome cash;
    cash.Sum = units;
    TCellPtr block(cash.SaveToBlock());
    auto maker = TObjMaker::CreateOn(block.get(), false);
    maker->Enter(3);
    // The exact comparison is intended: the stored amount has to be the same double that dividing
    // the units by 10000 gives.
    EXPECT_EQ(maker->ReadFloat(1), static_cast<double>(units) / 10000.0) << units;
    TFRDC_CashInCome back;
    back.LoadFromBlock(block.get());
    EXPECT_EQ(back.Sum, units);
  }
  // Amounts written by another end: rounded to the unit; outside the currency range or
  // not a number they fail the read.
  const struct {
    double Amount;
    int64_t Units;
    bool Fails;
  } cases[] = {
      {12.34567, 123457, false},
      {-12.34567, -123457, false},
      {0.00004, 0, false},
      {1e300, 0, true},
      {-1e16, 0, true},
      {std::numeric_limits<double>::infinity(), 0, true},
      {std::nan(""), 0, true},
  };
  // Reading multiplies by 10000 and rounds: 12.34567 gives 123456.7 and so 123457, and 0.00004
  // gives 0.4 and so 0. The amount -1e16 would be -1e20 units, beyond the 64-bit limit of about
  // 9.2e18, so it fails, as do 1e300, infinity and NaN.
  for (const auto& c : cases) {
    TFRDC_CashInCome cash;
    TCellPtr block(cash.SaveToBlock());
    auto maker = TObjMaker::CreateOn(block.get(), false);
    maker->Enter(3);
    // Overwrites the amount in a block that is otherwise well formed. Setting Sum could not
    // produce these values, because Sum is an integer count of units.
    maker->WriteFloat(1, c.Amount);
    // Goes back up to the whole block, which is what LoadFromBlock below expects, not the fields
    // object.
    maker->Leave();
    TFRDC_CashInCome back;
    // The value 99 makes the row that expects 0 units meaningful: the read must really store 0,
    // not leave the field as it was.
    back.Sum = 99;
    if (c.Fails) {
      EXPECT_THROW(back.LoadFromBlock(maker->Obj()), EZnException) << c.Amount;
    } else {
      back.LoadFromBlock(maker->Obj());
      EXPECT_EQ(back.Sum, c.Units) << c.Amount;
    }
  }
}

TEST(AdapterCommandLists, ClassNamesAndBlocksAlternate) {
  TZnAdapterCommands list;
  list.Add(std::make_unique<TFRDC_Beep>());
  list.Add(std::make_unique<TFRDC_SetPassword>(30));
  list.Add(std::make_unique<TFRDC_Connect>(1, 6, 100, ""));
  TCellPtr block(list.SaveToBlock());
  auto maker = TObjMaker::CreateOn(block.get(), false);
  // Each command takes two children, its class name and then its block: command i has the name at
  // 2i - 1 and the block at 2i. Three commands make six children, with the names at 1, 3 and 5.
  EXPECT_EQ(maker->ChildCount(0), 6);
  EXPECT_EQ(maker->ReadStr(1), "TFRDC_Beep");
  EXPECT_EQ(maker->ReadStr(3), "TFRDC_SetPassword");
  EXPECT_EQ(maker->ReadStr(5), "TFRDC_Connect");
  for (int32_t i : {2, 4, 6}) EXPECT_EQ(CellGetType(maker->ReadCell(i)), CELL_OBJECT) << i;

  TZnAdapterCommands back;
  // The list is not empty before loading, so the count of 3 below proves that loading replaces the
  // contents rather than appending to them.
  back.Add(std::make_unique<TFRDC_Beep>());
  back.LoadFromBlock(block.get());
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Items(2).ClassName(), "TFRDC_SetPassword");
  EXPECT_EQ(dynamic_cast<TFRDC_SetPassword&>(back.Items(2)).Password, 30);
  EXPECT_EQ(dynamic_cast<TFRDC_Connect&>(back.Items(3)).Port, 1);
  // Items counts from 1. Both 0 and Count() + 1 raise an error.
  EXPECT_THROW(back.Items(0), EListError);
  EXPECT_THROW(back.Items(4), EListError);

  // An odd last child is ignored.
  maker->WriteStr(7, "TFRDC_Beep");
  // Seven children are three full pairs and a name without a block, so three commands come back.
  back.LoadFromBlock(maker->Obj());
  EXPECT_EQ(back.Count(), 3);

  // An unknown name fails with the registry's error and keeps what was read before.
  maker->WriteStr(3, "TNoSuchCommand");
  // The expected message is taken from the registry itself, so the test does not depend on its
  // wording. The check that follows guards against comparing two empty strings when nothing was
  // raised.
  const std::string expected = test::ErrorOf([] { TZnaCommands().ClassByName("TNoSuchCommand"); });
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(test::ErrorOf([&] { back.LoadFromBlock(maker->Obj()); }), expected);
  // The list held three commands before this load. It was emptied first, then the pair before the
  // unknown name was added, so a failed load leaves a partial list and not the old one.
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Items(1).ClassName(), "TFRDC_Beep");

  // A null block counts as an empty list and is no error.
  back.LoadFromBlock(nullptr);
  EXPECT_EQ(back.Count(), 0);
}

TEST(AdapterRegistries, HoldTheAdapterAndTheThirtyCommands) {
  // Adding or removing a registered command class means changing this count. Lists are loaded by
  // class name through this registry, so a class that is not in it cannot be read back.
  EXPECT_EQ(TZnaCommands().GetCount(), 30);
  for (const char* name : {"TFRDC_Beep", "TFRDC_PrintWideString", "TFRDC_Salecheque", "TFRDC_ModeInfo",
                           "TFRDC_StopEKLZDocumentPrinting", "TFRDC_SMENAREPWITHGASHENIE"})
    EXPECT_EQ(TZnaCommands().ClassByName(name).Name, name);
  EXPECT_EQ(TZnAdapters().GetCount(), 1);
  EXPECT_EQ(TZnAdapters().ClassByName("TZnShtrihMFrkAdapter").Name, "TZnShtrihMFrkAdapter");
}

// A command that notes when it is freed.
class TTracked : public TZnAdapterCommand {
  ZN_CLASS(TTracked, TZnAdapterCommand)

 public:
  TTracked() = default;
  // The flag is borrowed: the destructor writes through the pointer, so the bool must outlive the
  // command. With the default constructor the pointer is null and nothing is written.
  explicit TTracked(bool* freed) : freed_(freed) {}
  ~TTracked() override {
    if (freed_) *freed_ = true;
  }

 private:
  bool* freed_ = nullptr;
};

// An adapter whose Execute raises instead of returning a code, to test that the command is freed
// and the result recorded on that path too.
class TRaisingAdapter : public TZnAdapterCustom {
  ZN_CLASS(TRaisingAdapter, TZnAdapterCustom)

 public:
  int32_t Execute(TZnAdapterCommand&) override { RaiseError("отказ"_cp); }
};

TEST(AdapterBase, ExecutesNothingAndFreesWhatItIsGiven) {
  TZnAdapterCustom base;
  EXPECT_EQ(base.GetName(), "Custom");
  EXPECT_EQ(base.GetModeText(), "");
  EXPECT_EQ(base.GetStatusText(), "");
  TFRDC_Beep beep;
  // The base adapter accepts a command and does nothing, with the result 0. ExecuteCommand stores
  // that result both in the command and in LastResult.
  EXPECT_EQ(base.ExecuteCommand(beep), 0);
  EXPECT_EQ(beep.Result, 0);
  EXPECT_TRUE(beep.Succeeded());
  EXPECT_EQ(base.LastResult, 0);

  bool freed = false;
  EXPECT_EQ(base.ExecuteAndFree(std::make_unique<TTracked>(&freed)), 0);
  EXPECT_TRUE(freed);
  TRaisingAdapter raising;
  // The first call left the flag set, so it has to be cleared or the second check would pass
  // without any freeing.
  freed = false;
  EXPECT_THROW(raising.ExecuteAndFree(std::make_unique<TTracked>(&freed)), EZnException);
  EXPECT_TRUE(freed);
  // An exception leaves LastResult at -1, so the 0 of an earlier success is not mistaken for the
  // outcome of this call.
  EXPECT_EQ(raising.LastResult, -1);
}

// --- The Shtrih-M adapter -------------------------------------------------------------------

class ShtrihMAdapterTest : public EmulatorTest {
 protected:
  // The adapter connected on COM port 1; the emulator forgets the connect.
  void Ready() {
    TFRDC_Connect connect(1, 6, kAnswerMs, "");
    // A fatal assertion returns from Ready only; the calling test goes on after it.
    ASSERT_EQ(adapter_.ExecuteCommand(connect), 0) << connect.ResultText;
    emulator_.ClearRequests();
  }
  // Executes the command with a cleared request log and returns the operations the register saw
  // for it alone. It also checks that the command's result text is the driver's own, on success as
  // well as on failure.
  std::vector<int32_t> Run(TZnAdapterCommand& command, int32_t expected = 0) {
    emulator_.ClearRequests();
    EXPECT_EQ(adapter_.ExecuteCommand(command), expected) << command.ResultText;
    EXPECT_EQ(command.ResultText, adapter_.Driver().GetText(dispResultText));
    return emulator_.Operations();
  }
  using Ops = std::vector<int32_t>;

  // The fixture is built anew for each test, so the driver's port, password and other settings do
  // not carry over from one test to the next.
  TZnShtrihMFrkAdapter adapter_;
};

TEST_F(ShtrihMAdapterTest, AConnectChoosesComNumberOrPortNumber) {
  EXPECT_EQ(adapter_.GetName(), "shtrih-m frk");
  // Ports from 1000 up are port numbers counted from 1000, so 1000 becomes PortNumber 0. Smaller
  // ones are COM numbers: 999 below is still taken as a COM number, which pins the border between
  // the two.
  TFRDC_Connect byPort(1000, 6, kAnswerMs, "");
  EXPECT_EQ(Run(byPort), Ops{opConnect});
  EXPECT_EQ(adapter_.Driver().GetInteger(dispPortNumber), 0);
  EXPECT_EQ(adapter_.Driver().GetInteger(dispTimeout), kAnswerMs);
  EXPECT_EQ(adapter_.Driver().PortPath(), emulator_.SlavePath());

  TFRDC_Connect byCom(999, 5, 500, "");
  emulator_.ClearRequests();
  // The settings reach the driver before the connect is tried, so they can be read back although
  // the connect fails. PortNumber still has the 0 left by the first connect.
  EXPECT_NE(adapter_.ExecuteCommand(byCom), 0);
  EXPECT_EQ(adapter_.Driver().GetInteger(dispComNumber), 999);
  EXPECT_EQ(adapter_.Driver().GetInteger(dispBaudRate), 5);
  EXPECT_EQ(adapter_.Driver().GetInteger(dispPortNumber), 0);
  EXPECT_FALSE(byCom.ResultText.empty());
}

TEST_F(ShtrihMAdapterTest, EveryCommandConnectsFirstAndRunsItsOperation) {
  Ready();
  // The 28 rows leave out TFRDC_Connect and TFRDC_Salecheque, which have tests of their own. A row
  // holds a factory, so its command is made when its turn comes.
  const struct {
    std::function<std::unique_ptr<TZnAdapterCommand>()> Make;
    // The connect comes first in each row. Rows with nothing after it send no operation of their
    // own, such as setting the password or reading a property the driver holds already.
    Ops Expected;
  } rows[] = {
      {[] { return std::make_unique<TFRDC_Beep>(); }, {opConnect, opBeep}},
      {[] { return std::make_unique<TFRDC_SmenaRep>(); }, {opConnect, opReportWithoutCleaning}},
      {[] { return std::make_unique<TFRDC_SMENAREPWITHGASHENIE>(); }, {opConnect, opReportWithCleaning}},
      {[] { return std::make_unique<TFRDC_PrintDepartmentReport>(); }, {opConnect, opDepartmentReport}},
      {[] { return std::make_unique<TFRDC_PrintTaxReport>(); }, {opConnect, opTaxReport}},
      {[] { return std::make_unique<TFRDC_PrintOperationReg>(); }, {opConnect, opOperationRegReport}},
      {[] { return std::make_unique<TFRDC_DocRepeat>(); }, {opConnect, opRepeatDocument}},
      {[] { return std::make_unique<TFRDC_CancelCheck>(); }, {opConnect, opCancelCheck}},
      {[] { return std::make_unique<TFRDC_SysAdminCancelCheck>(); }, {opConnect, opSysAdminCancelCheck}},
      {[] { return std::make_unique<TFRDC_CUTCHEQUE>(); }, {opConnect, opCutCheck}},
      {[] { return std::make_unique<TFRDC_CHEQUEOPEN>(); }, {opConnect, opOpenCheck}},
      {[] { return std::make_unique<TFRDC_ContinuePrint>(); }, {opConnect, opContinuePrint}},
      {[] { return std::make_unique<TFRDC_StopEKLZDocumentPrinting>(); }, {opConnect, opStopEKLZDocumentPrinting}},
      {[] { return std::make_unique<TFRDC_CashInCome>(); }, {opConnect, opCashIncome}},
      {[] { return std::make_unique<TFRDC_PRINTSTRING>(); }, {opConnect, opPrintString}},
      {[] { return std::make_unique<TFRDC_PrintWideString>(); }, {opConnect, opPrintWideString}},
      {[] { return std::make_unique<TFRDC_CHEQUECLOSE>(); }, {opConnect, opCloseCheck}},
      {[] { return std::make_unique<TFRDC_SALE>(); }, {opConnect, opSale}},
      {[] { return std::make_unique<TFRDC_SetDate>(); }, {opConnect, opSetDate}},
      {[] { return std::make_unique<TFRDC_SetTime>(); }, {opConnect, opSetTime}},
      {[] { return std::make_unique<TFRDC_PrintDocumentTitle>(); }, {opConnect, opPrintDocumentTitle}},
      {[] { return std::make_unique<TFRDC_FeedDocument>(); }, {opConnect, opFeedDocument}},
      {[] { return std::make_unique<TFRDC_PrintBarcode>(); }, {opConnect, opPrintBarCode}},
      {[] { return std::make_unique<TFRDC_SetPassword>(30); }, {opConnect}},
      {[] { return std::make_unique<TFRDC_GetEKLZResultCode>(); }, {opConnect}},
      {[] { return std::make_unique<TFRDC_GetDateTime>(); }, {opConnect}},
      {[] { return std::make_unique<TFRDC_WorkTest>(); }, {opConnect}},
      {[] { return std::make_unique<TFRDC_ModeInfo>(); }, {opConnect, opGetStatus}},
  };
  for (const auto& row : rows) {
    std::unique_ptr<TZnAdapterCommand> command = row.Make();
    SCOPED_TRACE(command->ClassName());
    emulator_.ClearRequests();
    // The result is not required to be 0. All rows share one register and send default fields, so
    // an operation may be refused in the state the earlier rows left. What is checked is that the
    // code and text are passed on unchanged.
    const int32_t result = adapter_.ExecuteCommand(*command);
    EXPECT_EQ(command->Result, result);
    EXPECT_EQ(adapter_.LastResult, result);
    EXPECT_EQ(command->ResultText, adapter_.Driver().GetText(dispResultText));
    EXPECT_EQ(emulator_.Operations(), row.Expected);
    EXPECT_EQ(adapter_.Driver().GetText(dispStringForPrinting), "");
  }
  // A class the adapter does not know: connected, then -1.
  TTracked unknown;
  EXPECT_EQ(Run(unknown, -1), Ops{opConnect});
}

TEST_F(ShtrihMAdapterTest, CommandsCarryTheirFieldsAndReadTheDriver) {
  Ready();
  TFRDC_PrintWideString wide;
  wide.Text = "Широкая"_cp;
  wide.JournalRibbon = true;
  Run(wide);
  // Takes a copy, since later calls of Run clear the emulator's requests. The connect comes first,
  // so the print is the last request.
  const TFRRequest printed = emulator_.Requests().back();
  EXPECT_EQ(printed.Find(dispStringForPrinting)->Value.Text, wide.Text);
  EXPECT_EQ(printed.Find(dispUseReceiptRibbon)->Value.Int, 0);
  EXPECT_EQ(printed.Find(dispUseJournalRibbon)->Value.Int, 1);

  TFRDC_SetPassword password(30);
  Run(password);
  EXPECT_EQ(adapter_.Driver().GetInteger(dispPassword), 30);
  TFRDC_GetDateTime dateTime;
  Run(dateTime);
  EXPECT_EQ(dateTime.Date, adapter_.Driver().GetDate(dispDate));
  TFRDC_ModeInfo info;
  Run(info);
  EXPECT_EQ(info.Info, adapter_.GetModeText());
  size_t lines = 0;
  // Each search starts two characters after the last hit, past the whole "\r\n". It counts line
  // ends, so a last line without one would not be counted.
  for (size_t at = info.InfoFull.find("\r\n"); at != std::string::npos; at = info.InfoFull.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 50u);
  EXPECT_EQ(adapter_.GetStatusText().empty(), false);
}

TEST_F(ShtrihMAdapterTest, AFailingConnectIsReturnedWithTheOutputsUntouched) {
  TFRDC_Connect connect(2, 6, kAnswerMs, "");
  EXPECT_EQ(adapter_.ExecuteCommand(connect), frPortUnavailable);
  // The port settings stay in the driver, so each later command tries the same connect first and
  // returns its error. The values 77 and "keep" show that the output fields are not cleared or
  // filled on that path.
  TFRDC_CHEQUECLOSE close;
  close.DocumentNumber = 77;
  close.EKLZNumber = "keep";
  EXPECT_EQ(adapter_.ExecuteCommand(close), frPortUnavailable);
  EXPECT_EQ(close.DocumentNumber, 77);
  EXPECT_EQ(close.EKLZNumber, "keep");
  EXPECT_EQ(close.ResultText, adapter_.Driver().GetText(dispResultText));
  TFRDC_GetDateTime dateTime;
  dateTime.Date = 5;
  EXPECT_EQ(adapter_.ExecuteCommand(dateTime), frPortUnavailable);
  EXPECT_EQ(dateTime.Date, 5);
  EXPECT_TRUE(emulator_.Operations().empty());
}

// One command runs a whole receipt: open, sale, one print for each line that is not empty, close.
// Then the document data is read back into the command.
TEST_F(ShtrihMAdapterTest, AReceiptOpensSellsPrintsItsLinesAndCloses) {
  Ready();
  const struct {
    const char* Line1;
    const char* Line2;
    const char* Line3;
    std::vector<std::string> Printed;
  } cases[] = {
      {"Первая", "", "Третья", {"Первая", "Третья"}},
      {"", "", "", {}},
      {"А", "Б", "В", {"А", "Б", "В"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line1);
    // The printed lines add up over the cases, so the size is noted in order to look only at what
    // this receipt adds.
    const size_t printedBefore = emulator_.Printed().size();
    TFRDC_Salecheque sale(2, 15000, 2, 30000, "Товар"_cp, Utf8ToCp1251(c.Line1), Utf8ToCp1251(c.Line2),
                          Utf8ToCp1251(c.Line3), 0);
    // The first case has two lines and an empty one between them, so the list becomes connect,
    // open, sale, print, print, close. With no lines the close follows the sale directly.
    Ops expected = {opConnect, opOpenCheck, opSale};
    for (size_t i = 0; i < c.Printed.size(); ++i) expected.push_back(opPrintString);
    expected.push_back(opCloseCheck);
    EXPECT_EQ(Run(sale), expected);

    const std::vector<TFRRequest> seen = emulator_.Requests();
    // The driver's password: a password of 0 keeps it.
    EXPECT_EQ(seen[1].Find(dispPassword)->Value.Int, 30);
    // Requests are in the order of the operations: 0 is the connect, 1 the open, 2 the sale, and
    // the printed lines start at 3.
    const TFRRequest& saleRequest = seen[2];
    EXPECT_EQ(saleRequest.Find(dispPrice)->Value.Int, 15000);
    EXPECT_EQ(saleRequest.Find(dispSumm1)->Value.Int, 30000);
    EXPECT_EQ(saleRequest.Find(dispQuantity)->Value.Float, 2.0);
    EXPECT_EQ(saleRequest.Find(dispDepartment)->Value.Int, 2);
    EXPECT_EQ(saleRequest.Find(dispStringForPrinting)->Value.Text, "Товар"_cp);
    for (int32_t tax : {dispTax1, dispTax2, dispTax3, dispTax4}) EXPECT_EQ(saleRequest.Find(tax)->Value.Int, 0);
    for (size_t i = 0; i < c.Printed.size(); ++i) {
      EXPECT_EQ(seen[3 + i].Find(dispUseReceiptRibbon)->Value.Int, 1);
      EXPECT_EQ(seen[3 + i].Find(dispUseJournalRibbon)->Value.Int, 1);
    }
    const std::vector<std::string> printed = emulator_.Printed();
    std::vector<std::string> lines;
    for (size_t i = printedBefore; i < printed.size(); ++i) lines.push_back(Cp1251ToUtf8(printed[i]));
    // The sale prints its own line first.
    ASSERT_FALSE(lines.empty());
    // Compares the tail of what was printed, as many entries as there are lines, because the
    // sale's own output comes before them. In the case without lines both sides are empty.
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<ptrdiff_t>(c.Printed.size()), lines.end()),
              c.Printed);

    const TFRRegisterState state = emulator_.State();
    EXPECT_EQ(sale.DocumentNumber, state.DocumentNumber);
    EXPECT_EQ(sale.KPKNumber, state.KPKNumber);
    EXPECT_EQ(sale.KPK, state.KPK);
    EXPECT_EQ(sale.EKLZNumber, state.EKLZNumber);
    EXPECT_EQ(sale.KPKDate, adapter_.Driver().GetDate(dispDate));
    EXPECT_FALSE(state.CheckOpen);
  }
}

TEST_F(ShtrihMAdapterTest, AReceiptStopsAtTheFirstRefusal) {
  Ready();
  // A password the register does not know: the open is refused.
  TFRDC_Salecheque wrong(1, 10000, 1, 10000, "Товар"_cp, "Строка"_cp, "", "", 5);
  // A value the register would not give, so the check below shows that a refused receipt leaves
  // the outputs alone.
  wrong.DocumentNumber = -9;
  EXPECT_EQ(Run(wrong, frWrongPassword), (Ops{opConnect, opOpenCheck}));
  // A password other than 0 is stored in the driver and stays there after the refusal, so the test
  // has to set 30 again before it can go on.
  EXPECT_EQ(adapter_.Driver().GetInteger(dispPassword), 5);
  EXPECT_EQ(wrong.DocumentNumber, -9);

  TFRDC_SetPassword right(30);
  Run(right);
  // A receipt is open already.
  TFRDC_CHEQUEOPEN open;
  Run(open);
  TFRDC_Salecheque again(1, 10000, 1, 10000, "Товар"_cp, "", "", "", 0);
  // The password 0 keeps the 30 set above, so this refusal comes from the open receipt and not
  // from the password. No sale is sent after a refused open.
  EXPECT_EQ(Run(again, frCheckOpen), (Ops{opConnect, opOpenCheck}));
}

TEST_F(ShtrihMAdapterTest, ConfigureConnectsWithTheSectionsSettings) {
  TMemIniFile ini;
  // The port follows the same rule as in the connect command: 1000 becomes PortNumber 0.
  ini.SetText("[frk]\nport=1000\nrate=5\ntimeout=" + std::to_string(kAnswerMs) + "\n");
  adapter_.Configure(ini, "frk");
  EXPECT_EQ(adapter_.LastResult, 0);
  EXPECT_EQ(adapter_.Driver().GetInteger(dispPortNumber), 0);
  EXPECT_EQ(adapter_.Driver().GetInteger(dispBaudRate), 5);
  EXPECT_EQ(emulator_.Operations(), Ops{opConnect});

  // The defaults.
  TZnShtrihMFrkAdapter other;
  // The section does not exist, so port, rate and timeout fall back to 1, 6 and 100.
  other.Configure(ini, "missing");
  EXPECT_EQ(other.Driver().GetInteger(dispComNumber), 1);
  EXPECT_EQ(other.Driver().GetInteger(dispBaudRate), 6);
  EXPECT_EQ(other.Driver().GetInteger(dispTimeout), 100);
}

}  // namespace
}  // namespace zn
