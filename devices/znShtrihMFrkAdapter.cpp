/*
 * Packs the fields of the register commands into value blocks and back, and carries the commands
 * out on one driver object. A command passes from Execute to Run, which copies its inputs into
 * driver properties, calls the driver operation and, for commands with outputs, copies properties
 * back. Driver properties keep their values between commands, so branches set what they depend on
 * and clear the print text after use. Connection settings and the password rely on that same
 * persistence: they are set once and used by later commands. The registration at the end has to
 * run before the adapter and its commands can be found in their registries.
 */
#include "devices/znShtrihMFrkAdapter.h"

#include "devices/DeviceValues.h"
#include "devices/DrvFR.h"
#include "devices/uFRDriver.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ScopeExit.h"
#include "foundation/SysLog.h"
#include "foundation/platform/IniFiles.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("znShtrihMFrkAdapter");

// Amounts are whole units of 1/10,000: 125000 units are written as 12.5, and ReadCurrency turns
// 12.5 back into 125000.
void WriteCurrency(TObjMaker& maker, int32_t index, int64_t units) {
  maker.WriteFloat(index, AmountOfCurrency(units));
}
int64_t ReadCurrency(const TObjMaker& maker, int32_t index) {
  return CurrencyOfAmount(CellToFloat(maker.ReadCell(index), 0));
}
void WriteDate(TObjMaker& maker, int32_t index, TDateTime value) {
  // The text follows this machine's settings. If the reading end orders day and month differently,
  // 3 April can come back as 4 March without any error.
  maker.WriteStr(index, FormatDateTime(FormatSettings().ShortDateFormat, value));
}
TDateTime ReadDate(const TObjMaker& maker, int32_t index) {
  return StrToDate(maker.ReadStr(index));
}
void WriteTime(TObjMaker& maker, int32_t index, TDateTime value) {
  maker.WriteStr(index, FormatDateTime(FormatSettings().LongTimeFormat, value));
}
TDateTime ReadTime(const TObjMaker& maker, int32_t index) {
  return StrToTime(maker.ReadStr(index));
}

// The outputs of a closed receipt, as the driver holds them after the close.
template <typename T>
void ReadReceiptOutputs(TDrvFR& d, T& command) {
  // A template because the close command and the whole-receipt command have the same output names
  // but no common base that declares them. It has to run right after opCloseCheck, before another
  // operation can change these properties.
  command.KPKDate = d.GetDate(dispDate);
  command.KPKTime = d.GetDate(dispTime);
  command.KPKNumber = d.GetInteger(dispReceiptKPKNumber);
  command.KPK = d.GetCurrency(dispReceiptKPK);
  command.DocumentNumber = d.GetInteger(dispLastDocumentNumber);
  command.EKLZNumber = d.GetText(dispReceiptEKLZNumber);
}

}  // namespace

// --- Fields ---------------------------------------------------------------------------------

namespace zna {

// The child positions are the format both ends share, so each Load must mirror its Save; changing
// a number on one side only shifts the fields. TFRDC_PrintWideString inherits this pair unchanged.
void TFRDC_PRINTSTRING::LoadFromMaker(TObjMaker& m) {
  Text = m.ReadStr(1);
  ReceiptRibbon = m.ReadBool(2);
  JournalRibbon = m.ReadBool(3);
}
void TFRDC_PRINTSTRING::SaveToMaker(TObjMaker& m) const {
  m.WriteStr(1, Text);
  m.WriteBool(2, ReceiptRibbon);
  m.WriteBool(3, JournalRibbon);
}

// These fields are outputs, yet they are packed in both directions: the request carries whatever
// the object holds, and the reply carries what Run filled in.
void TFRDC_CHEQUECLOSE::LoadFromMaker(TObjMaker& m) {
  DocumentNumber = m.ReadInt(1);
  KPKNumber = m.ReadInt(2);
  KPK = ReadCurrency(m, 3);
  KPKDate = ReadDate(m, 4);
  KPKTime = ReadTime(m, 5);
  EKLZNumber = m.ReadStr(6);
}
void TFRDC_CHEQUECLOSE::SaveToMaker(TObjMaker& m) const {
  m.WriteInt(1, DocumentNumber);
  m.WriteInt(2, KPKNumber);
  WriteCurrency(m, 3, KPK);
  WriteDate(m, 4, KPKDate);
  WriteTime(m, 5, KPKTime);
  m.WriteStr(6, EKLZNumber);
}

// Sum travels as a field of its own and is not worked out from Price and Quantity. Quantity skips
// the currency conversion, so it is not rounded to 1/10,000.
void TFRDC_SALE::LoadFromMaker(TObjMaker& m) {
  Price = ReadCurrency(m, 1);
  Quantity = m.ReadFloat(2);
  Department = m.ReadInt(3);
  Text = m.ReadStr(4);
  Sum = ReadCurrency(m, 5);
  Tax1 = m.ReadInt(6);
  Tax2 = m.ReadInt(7);
  Tax3 = m.ReadInt(8);
  Tax4 = m.ReadInt(9);
}
void TFRDC_SALE::SaveToMaker(TObjMaker& m) const {
  WriteCurrency(m, 1, Price);
  m.WriteFloat(2, Quantity);
  m.WriteInt(3, Department);
  m.WriteStr(4, Text);
  WriteCurrency(m, 5, Sum);
  m.WriteInt(6, Tax1);
  m.WriteInt(7, Tax2);
  m.WriteInt(8, Tax3);
  m.WriteInt(9, Tax4);
}

void TFRDC_CashInCome::LoadFromMaker(TObjMaker& m) {
  Sum = ReadCurrency(m, 1);
}
void TFRDC_CashInCome::SaveToMaker(TObjMaker& m) const {
  WriteCurrency(m, 1, Sum);
}

void TFRDC_SetDate::LoadFromMaker(TObjMaker& m) {
  Date = ReadDate(m, 1);
}
void TFRDC_SetDate::SaveToMaker(TObjMaker& m) const {
  WriteDate(m, 1, Date);
}

void TFRDC_SetTime::LoadFromMaker(TObjMaker& m) {
  Time = ReadTime(m, 1);
}
void TFRDC_SetTime::SaveToMaker(TObjMaker& m) const {
  WriteTime(m, 1, Time);
}

void TFRDC_PrintDocumentTitle::LoadFromMaker(TObjMaker& m) {
  DocumentNumber = m.ReadInt(1);
  DocumentName = m.ReadStr(2);
}
void TFRDC_PrintDocumentTitle::SaveToMaker(TObjMaker& m) const {
  m.WriteInt(1, DocumentNumber);
  m.WriteStr(2, DocumentName);
}

void TFRDC_FeedDocument::LoadFromMaker(TObjMaker& m) {
  LineCount = m.ReadInt(1);
  ReceiptRibbon = m.ReadBool(2);
  JournalRibbon = m.ReadBool(3);
}
void TFRDC_FeedDocument::SaveToMaker(TObjMaker& m) const {
  m.WriteInt(1, LineCount);
  m.WriteBool(2, ReceiptRibbon);
  m.WriteBool(3, JournalRibbon);
}

void TFRDC_PrintBarcode::LoadFromMaker(TObjMaker& m) {
  Barcode = m.ReadStr(1);
}
void TFRDC_PrintBarcode::SaveToMaker(TObjMaker& m) const {
  m.WriteStr(1, Barcode);
}

void TFRDC_SetPassword::LoadFromMaker(TObjMaker& m) {
  Password = m.ReadInt(1);
}
void TFRDC_SetPassword::SaveToMaker(TObjMaker& m) const {
  m.WriteInt(1, Password);
}

void TFRDC_GetEKLZResultCode::LoadFromMaker(TObjMaker& m) {
  EKLZResultCode = m.ReadInt(1);
}
void TFRDC_GetEKLZResultCode::SaveToMaker(TObjMaker& m) const {
  m.WriteInt(1, EKLZResultCode);
}

// Date and time travel as two texts, each keeping only its own part of the TDateTime.
void TFRDC_GetDateTime::LoadFromMaker(TObjMaker& m) {
  Date = ReadDate(m, 1);
  Time = ReadTime(m, 2);
}
void TFRDC_GetDateTime::SaveToMaker(TObjMaker& m) const {
  WriteDate(m, 1, Date);
  WriteTime(m, 2, Time);
}

// Host is left as the object had it, since the block has no child for it.
void TFRDC_Connect::LoadFromMaker(TObjMaker& m) {
  Port = m.ReadInt(1);
  Rate = m.ReadInt(2);
  Timeout = m.ReadInt(3);
}
void TFRDC_Connect::SaveToMaker(TObjMaker& m) const {
  m.WriteInt(1, Port);
  m.WriteInt(2, Rate);
  m.WriteInt(3, Timeout);
}

void TFRDC_ModeInfo::LoadFromMaker(TObjMaker& m) {
  Info = m.ReadStr(1);
  InfoFull = m.ReadStr(2);
}
void TFRDC_ModeInfo::SaveToMaker(TObjMaker& m) const {
  m.WriteStr(1, Info);
  m.WriteStr(2, InfoFull);
}

// The password sits at 15, after the outputs at 9 to 14, so the positions do not follow the split
// into inputs and outputs.
void TFRDC_Salecheque::LoadFromMaker(TObjMaker& m) {
  Price = ReadCurrency(m, 1);
  Quantity = m.ReadFloat(2);
  Department = m.ReadInt(3);
  GoodsText = m.ReadStr(4);
  Sum = ReadCurrency(m, 5);
  Line1 = m.ReadStr(6);
  Line2 = m.ReadStr(7);
  Line3 = m.ReadStr(8);
  DocumentNumber = m.ReadInt(9);
  KPKNumber = m.ReadInt(10);
  KPK = ReadCurrency(m, 11);
  KPKDate = ReadDate(m, 12);
  KPKTime = ReadTime(m, 13);
  EKLZNumber = m.ReadStr(14);
  Password = m.ReadInt(15);
}
void TFRDC_Salecheque::SaveToMaker(TObjMaker& m) const {
  WriteCurrency(m, 1, Price);
  m.WriteFloat(2, Quantity);
  m.WriteInt(3, Department);
  m.WriteStr(4, GoodsText);
  WriteCurrency(m, 5, Sum);
  m.WriteStr(6, Line1);
  m.WriteStr(7, Line2);
  m.WriteStr(8, Line3);
  m.WriteInt(9, DocumentNumber);
  m.WriteInt(10, KPKNumber);
  WriteCurrency(m, 11, KPK);
  WriteDate(m, 12, KPKDate);
  WriteTime(m, 13, KPKTime);
  m.WriteStr(14, EKLZNumber);
  m.WriteInt(15, Password);
}

}  // namespace zna

// --- The adapter ----------------------------------------------------------------------------

TZnShtrihMFrkAdapter::TZnShtrihMFrkAdapter() = default;
// Defined here and not in the header because freeing driver_ needs the complete TDrvFR, which the
// header only declares.
TZnShtrihMFrkAdapter::~TZnShtrihMFrkAdapter() = default;

// Reached from Run, the text getters and the refresh in Execute, so whichever comes first creates
// the driver; the later ones see the properties left by the earlier ones.
TDrvFR& TZnShtrihMFrkAdapter::Driver() {
  if (!driver_) driver_ = std::make_unique<TDrvFR>();
  return *driver_;
}

std::string TZnShtrihMFrkAdapter::GetName() const {
  return "shtrih-m frk";
}

void TZnShtrihMFrkAdapter::Configure(const TMemIniFile& ini, std::string_view section) {
  // A missing key and a text that is no integer both end in the default: " 3 " gives 3, while
  // "abc" gives 1.
  const int32_t port = StrToIntDef(Trim(ini.ReadString(section, "port", "1")), 1);
  const int32_t rate = StrToIntDef(Trim(ini.ReadString(section, "rate", "6")), 6);
  const int32_t timeout = StrToIntDef(Trim(ini.ReadString(section, "timeout", "100")), 100);
  // Goes through the normal command path, so the settings stay in the driver and the connect
  // before each later command uses them.
  ExecuteAndFree(std::make_unique<zna::TFRDC_Connect>(port, rate, timeout, ""));
}

// Asks the driver directly and not through Run, so the opConnect step made there is not taken
// first.
std::string TZnShtrihMFrkAdapter::ModeText() {
  return FRModeText(Driver());
}

std::string TZnShtrihMFrkAdapter::StatusText() {
  return FRStatusReport(Driver());
}

int32_t TZnShtrihMFrkAdapter::Execute(TZnAdapterCommand& command) {
  // The description of the last result, also when a step raised.
  TScopeExit refresh([&] { command.ResultText = Driver().GetText(dispResultText); });
  // The return value is fixed before the scope guard runs, so the text is read after the last
  // driver call of Run.
  return Run(command);
}

// Picks the branch by the command's class, in an order that matters: connect first, as it must set
// the connection properties before any opConnect, then the shared connect, then the single
// commands. Returns the code of the operation that decided the outcome, 0 for success.
int32_t TZnShtrihMFrkAdapter::Run(TZnAdapterCommand& command) {
  using namespace zna;
  TDrvFR& d = Driver();
  if (auto* c = dynamic_cast<TFRDC_Connect*>(&command)) {
    // One number selects between two driver properties: port 3 sets dispComNumber to 3, while 1005
    // sets dispPortNumber to 5 and 1000 sets it to 0.
    if (c->Port >= 1000)
      d.SetInteger(dispPortNumber, c->Port - 1000);
    else
      d.SetInteger(dispComNumber, c->Port);
    d.SetInteger(dispBaudRate, c->Rate);
    d.SetInteger(dispTimeout, c->Timeout);
    return d.CallMethod(opConnect);
  }
  // Also applies to commands that only touch driver properties, such as TFRDC_SetPassword: if the
  // connect fails, the password is not stored.
  if (const int32_t connected = d.CallMethod(opConnect); connected != 0) return connected;

  // Getting here means the connect succeeded, and that is the whole test.
  if (dynamic_cast<TFRDC_WorkTest*>(&command)) return 0;
  if (auto* c = dynamic_cast<TFRDC_Salecheque*>(&command)) {
    // A password given here stays in the driver and serves the commands after this one too.
    if (c->Password != 0) d.SetInteger(dispPassword, c->Password);
    if (const int32_t opened = d.CallMethod(opOpenCheck); opened != 0) return opened;
    // Set once for the whole receipt: no later step of this branch sets dispSumm1 again before
    // opCloseCheck.
    d.SetCurrency(dispSumm1, c->Sum);
    d.SetCurrency(dispPrice, c->Price);
    d.SetDouble(dispQuantity, c->Quantity);
    d.SetInteger(dispDepartment, c->Department);
    // This command has no tax fields, so the taxes are zeroed; otherwise those of an earlier
    // TFRDC_SALE would still be in the driver.
    for (int32_t tax : {dispTax1, dispTax2, dispTax3, dispTax4}) d.SetInteger(tax, 0);
    d.SetText(dispStringForPrinting, c->GoodsText);
    const int32_t sold = d.CallMethod(opSale);
    // Cleared before the result is looked at, so the goods text does not stay behind for a later
    // operation when the sale fails.
    d.SetText(dispStringForPrinting, "");
    if (sold != 0) return sold;
    // An earlier print or feed command may have switched a ribbon off, and its choice would still
    // hold.
    d.SetBoolean(dispUseReceiptRibbon, true);
    d.SetBoolean(dispUseJournalRibbon, true);
    for (const std::string* line : {&c->Line1, &c->Line2, &c->Line3}) {
      // Empty lines are skipped, not printed blank: "A", "", "B" prints two lines.
      if (line->empty()) continue;
      d.SetText(dispStringForPrinting, *line);
      if (const int32_t printed = d.CallMethod(opPrintString); printed != 0) return printed;
    }
    // Keeps the last printed line from being set while the receipt is closed.
    d.SetText(dispStringForPrinting, "");
    const int32_t closed = d.CallMethod(opCloseCheck);
    // The outputs are copied whatever the close returned, so they count only when the code is 0. A
    // failure in an earlier step returns before this point and leaves them as they were.
    ReadReceiptOutputs(d, *c);
    return closed;
  }

  struct TPlain {
    const TClassInfo& Class;
    int32_t Operation;
  };
  // Commands that need no properties set, one driver operation each. TFRDC_WorkTest has no fields
  // either but is missing here because it calls no operation and was answered above.
  static const TPlain plain[] = {
      {TFRDC_Beep::StaticClass(), opBeep},
      {TFRDC_SmenaRep::StaticClass(), opReportWithoutCleaning},
      {TFRDC_SMENAREPWITHGASHENIE::StaticClass(), opReportWithCleaning},
      {TFRDC_PrintDepartmentReport::StaticClass(), opDepartmentReport},
      {TFRDC_PrintTaxReport::StaticClass(), opTaxReport},
      {TFRDC_PrintOperationReg::StaticClass(), opOperationRegReport},
      {TFRDC_DocRepeat::StaticClass(), opRepeatDocument},
      {TFRDC_CancelCheck::StaticClass(), opCancelCheck},
      {TFRDC_SysAdminCancelCheck::StaticClass(), opSysAdminCancelCheck},
      {TFRDC_CUTCHEQUE::StaticClass(), opCutCheck},
      {TFRDC_CHEQUEOPEN::StaticClass(), opOpenCheck},
      {TFRDC_ContinuePrint::StaticClass(), opContinuePrint},
      {TFRDC_StopEKLZDocumentPrinting::StaticClass(), opStopEKLZDocumentPrinting},
  };
  // InheritsFrom also accepts descendants, so a class derived from one in the table is caught here
  // and never reaches a branch below.
  for (const TPlain& p : plain)
    if (command.InheritsFrom(p.Class)) return d.CallMethod(p.Operation);

  if (auto* c = dynamic_cast<TFRDC_CashInCome*>(&command)) {
    d.SetCurrency(dispSumm1, c->Sum);
    return d.CallMethod(opCashIncome);
  }
  // Takes the wide command too, as it derives from this class; only the operation differs. A
  // separate branch for the wide class would have to stand before this one.
  if (auto* c = dynamic_cast<TFRDC_PRINTSTRING*>(&command)) {
    d.SetBoolean(dispUseReceiptRibbon, c->ReceiptRibbon);
    d.SetBoolean(dispUseJournalRibbon, c->JournalRibbon);
    d.SetText(dispStringForPrinting, c->Text);
    const bool wide = dynamic_cast<TFRDC_PrintWideString*>(c) != nullptr;
    // The code is kept first so that the text can be cleared on success and on failure alike.
    const int32_t result = d.CallMethod(wide ? opPrintWideString : opPrintString);
    d.SetText(dispStringForPrinting, "");
    return result;
  }
  // Sets no properties of its own: the close works with what earlier commands left in the driver,
  // such as the sum of a TFRDC_SALE.
  if (auto* c = dynamic_cast<TFRDC_CHEQUECLOSE*>(&command)) {
    const int32_t closed = d.CallMethod(opCloseCheck);
    ReadReceiptOutputs(d, *c);
    return closed;
  }
  // Only the sale step: unlike TFRDC_Salecheque it neither opens nor closes the receipt, so
  // TFRDC_CHEQUEOPEN and TFRDC_CHEQUECLOSE go around it. The taxes come from the command.
  if (auto* c = dynamic_cast<TFRDC_SALE*>(&command)) {
    d.SetCurrency(dispSumm1, c->Sum);
    d.SetCurrency(dispPrice, c->Price);
    d.SetDouble(dispQuantity, c->Quantity);
    d.SetInteger(dispDepartment, c->Department);
    d.SetInteger(dispTax1, c->Tax1);
    d.SetInteger(dispTax2, c->Tax2);
    d.SetInteger(dispTax3, c->Tax3);
    d.SetInteger(dispTax4, c->Tax4);
    d.SetText(dispStringForPrinting, c->Text);
    const int32_t result = d.CallMethod(opSale);
    d.SetText(dispStringForPrinting, "");
    return result;
  }
  if (auto* c = dynamic_cast<TFRDC_SetDate*>(&command)) {
    d.SetDate(dispDate, c->Date);
    return d.CallMethod(opSetDate);
  }
  if (auto* c = dynamic_cast<TFRDC_SetTime*>(&command)) {
    // SetDate serves times as well, since a TDateTime holds either; the property index tells them
    // apart.
    d.SetDate(dispTime, c->Time);
    return d.CallMethod(opSetTime);
  }
  if (auto* c = dynamic_cast<TFRDC_PrintDocumentTitle*>(&command)) {
    d.SetInteger(dispDocumentNumber, c->DocumentNumber);
    d.SetText(dispDocumentName, c->DocumentName);
    return d.CallMethod(opPrintDocumentTitle);
  }
  if (auto* c = dynamic_cast<TFRDC_FeedDocument*>(&command)) {
    d.SetInteger(dispStringQuantity, c->LineCount);
    // The ribbon choice outlives this command, which is why the printing branches set both flags
    // again.
    d.SetBoolean(dispUseReceiptRibbon, c->ReceiptRibbon);
    d.SetBoolean(dispUseJournalRibbon, c->JournalRibbon);
    return d.CallMethod(opFeedDocument);
  }
  if (auto* c = dynamic_cast<TFRDC_PrintBarcode*>(&command)) {
    d.SetText(dispBarCode, c->Barcode);
    return d.CallMethod(opPrintBarCode);
  }
  if (auto* c = dynamic_cast<TFRDC_SetPassword*>(&command)) {
    // Only stores the value for later operations; nothing checks it against the device here, so 0
    // does not mean the password is right.
    d.SetInteger(dispPassword, c->Password);
    return 0;
  }
  if (auto* c = dynamic_cast<TFRDC_GetEKLZResultCode*>(&command)) {
    // Reads what the driver holds; the connect above is the only operation called for this
    // command.
    c->EKLZResultCode = d.GetInteger(dispEKLZResultCode);
    return 0;
  }
  if (auto* c = dynamic_cast<TFRDC_GetDateTime*>(&command)) {
    // Both values are read from driver properties after the connect, with no further operation
    // called.
    c->Date = d.GetDate(dispDate);
    c->Time = d.GetDate(dispTime);
    return 0;
  }
  if (auto* c = dynamic_cast<TFRDC_ModeInfo*>(&command)) {
    c->Info = FRModeText(d);
    c->InfoFull = FRStatusReport(d);
    return 0;
  }
  // Each of the command classes registered below returns earlier, so -1 marks a command of some
  // other class. By then the connect has already been made.
  return -1;
}

// --- Start-up -------------------------------------------------------------------------------

void RegisterZnShtrihMFrkAdapter() {
  using namespace zna;
  gLog.Open();
  TZnAdapters().RegisterClass(TZnShtrihMFrkAdapter::StaticClass());
  // A new command class needs an entry here as well as a branch or table row in Run, where it
  // would otherwise end in -1.
  TZnaCommands().RegisterClasses({
      &TFRDC_Beep::StaticClass(),
      &TFRDC_DocRepeat::StaticClass(),
      &TFRDC_CUTCHEQUE::StaticClass(),
      &TFRDC_PRINTSTRING::StaticClass(),
      &TFRDC_CHEQUEOPEN::StaticClass(),
      &TFRDC_CHEQUECLOSE::StaticClass(),
      &TFRDC_SALE::StaticClass(),
      &TFRDC_SmenaRep::StaticClass(),
      &TFRDC_SMENAREPWITHGASHENIE::StaticClass(),
      &TFRDC_PrintDepartmentReport::StaticClass(),
      &TFRDC_PrintTaxReport::StaticClass(),
      &TFRDC_PrintOperationReg::StaticClass(),
      &TFRDC_CancelCheck::StaticClass(),
      &TFRDC_SysAdminCancelCheck::StaticClass(),
      &TFRDC_CashInCome::StaticClass(),
      &TFRDC_SetDate::StaticClass(),
      &TFRDC_SetTime::StaticClass(),
      &TFRDC_ContinuePrint::StaticClass(),
      &TFRDC_PrintWideString::StaticClass(),
      &TFRDC_PrintDocumentTitle::StaticClass(),
      &TFRDC_FeedDocument::StaticClass(),
      &TFRDC_PrintBarcode::StaticClass(),
      &TFRDC_StopEKLZDocumentPrinting::StaticClass(),
      &TFRDC_SetPassword::StaticClass(),
      &TFRDC_GetEKLZResultCode::StaticClass(),
      &TFRDC_WorkTest::StaticClass(),
      &TFRDC_GetDateTime::StaticClass(),
      &TFRDC_Connect::StaticClass(),
      &TFRDC_ModeInfo::StaticClass(),
      &TFRDC_Salecheque::StaticClass(),
  });
}

void UnregisterZnShtrihMFrkAdapter() {
  // Closes the log channel only; the adapter and command classes are not taken out of their
  // registries here.
  gLog.Close();
}

}  // namespace zn
