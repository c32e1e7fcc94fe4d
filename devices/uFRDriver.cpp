/*
 * Carries out fiscal register commands by setting properties and calling methods on a TDrvFR, and
 * moves the commands' fields to and from XML attributes. TFRDriver takes a command: code 1 creates
 * the adapter and any other code is passed to it, so a select command has to come first. The
 * adapter creates its driver on first use and keeps it, which is why values set or read by one
 * command are still there for the next. Inputs are copied into the driver before the call, outputs
 * back into the command after it. The status report is put together from that same driver after a
 * status query.
 */
#include "devices/uFRDriver.h"

#include <pugixml.hpp>

#include <cmath>

#include "devices/DeviceValues.h"
#include "devices/DrvFR.h"
#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("uFRDriver");

// --- XML attributes ---------------------------------------------------------------------

pugi::xml_attribute AttributeFor(pugi::xml_node& node, const char* name) {
  // An existing attribute is reused, so saving twice into one node overwrites the value and does
  // not add a second attribute of the same name.
  pugi::xml_attribute a = node.attribute(name);
  return a ? a : node.append_attribute(name);
}

void PutText(pugi::xml_node& node, const char* name, std::string_view text) {
  // The program's texts are CP1251 while pugixml holds UTF-8. set_value copies the characters, so
  // the temporary string may die here.
  AttributeFor(node, name).set_value(Cp1251ToUtf8(text).c_str());
}

// The attribute's text in CP1251; false when the node has no such attribute.
bool GetText(const pugi::xml_node& node, const char* name, std::string& text) {
  const pugi::xml_attribute a = node.attribute(name);
  // The caller's text stays as it was. An attribute that is present but empty returns true with an
  // empty text, so the typed getters go on to convert it.
  if (!a) return false;
  text = Utf8ToCp1251(a.value());
  return true;
}

void PutInt(pugi::xml_node& node, const char* name, int64_t value) {
  PutText(node, name, IntToStr(value));
}
void PutBool(pugi::xml_node& node, const char* name, bool value) {
  // GetBool reads these two words back in any letter case.
  PutText(node, name, value ? "True" : "False");
}
void PutCurrency(pugi::xml_node& node, const char* name, int64_t units) {
  PutText(node, name, CurrencyText(units));
}
void PutDate(pugi::xml_node& node, const char* name, TDateTime value) {
  // Only the date part is written, in the short format set at the time of saving; a time of day in
  // the value is lost.
  PutText(node, name, FormatDateTime(FormatSettings().ShortDateFormat, value));
}
void PutTime(pugi::xml_node& node, const char* name, TDateTime value) {
  PutText(node, name, FormatDateTime(FormatSettings().LongTimeFormat, value));
}
void PutDateTime(pugi::xml_node& node, const char* name, TDateTime value) {
  PutText(node, name, DateTimeToStr(value));
}

void GetInt(const pugi::xml_node& node, const char* name, int32_t& value) {
  std::string text;
  // As in the other getters, a missing attribute leaves the field at the value it had, so a
  // command's defaults survive an incomplete node.
  if (GetText(node, name, text)) value = StrToInt(Trim(text));
}
void GetByte(const pugi::xml_node& node, const char* name, uint8_t& value) {
  std::string text;
  if (!GetText(node, name, text)) return;
  const int32_t v = StrToInt(Trim(text));
  // The number is checked at full width before it is narrowed: 256 is refused here, where a plain
  // cast would turn it into 0.
  if (v < 0 || v > 255) throw EConvertError(Format("'%s' is not a valid byte value", {text}));
  value = static_cast<uint8_t>(v);
}
void GetBool(const pugi::xml_node& node, const char* name, bool& value) {
  std::string text;
  if (!GetText(node, name, text)) return;
  const std::string t = Trim(text);
  if (SameText(t, "True")) {
    value = true;
    return;
  }
  if (SameText(t, "False")) {
    value = false;
    return;
  }
  // Neither word matched, so the text may still be a number: "0" is false and any other integer,
  // such as "-1", is true. What is not a number raises, and the message quotes the text untrimmed.
  int32_t number = 0;
  if (!TryStrToInt(t, number)) throw EConvertError(Format("'%s' is not a valid boolean value", {text}));
  value = number != 0;
}
void GetCurrency(const pugi::xml_node& node, const char* name, int64_t& units) {
  std::string text;
  if (GetText(node, name, text)) units = CurrencyOfAmount(StrToFloat(Trim(text)));
}
void GetDouble(const pugi::xml_node& node, const char* name, double& value) {
  std::string text;
  if (!GetText(node, name, text)) return;
  const long double v = StrToFloat(Trim(text));
  // The check follows the narrowing to double: where long double is wider, "1e400" is finite
  // before the cast and infinite after it. The field is assigned only once the value has passed.
  if (!std::isfinite(static_cast<double>(v)))
    throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
  value = static_cast<double>(v);
}
void GetStr(const pugi::xml_node& node, const char* name, std::string& value) {
  GetText(node, name, value);
}
void GetDate(const pugi::xml_node& node, const char* name, TDateTime& value) {
  std::string text;
  if (GetText(node, name, text)) value = StrToDate(text);
}
void GetTime(const pugi::xml_node& node, const char* name, TDateTime& value) {
  std::string text;
  if (GetText(node, name, text)) value = StrToTime(text);
}
void GetDateTime(const pugi::xml_node& node, const char* name, TDateTime& value) {
  std::string text;
  if (GetText(node, name, text)) value = StrToDateTime(text);
}

// The command as the class its code says it is.
template <typename T>
T& As(fr::TFRDriverCommand& command) {
  // A command whose code and class disagree raises EInvalidCast here, before any field is touched.
  T* typed = dynamic_cast<T*>(&command);
  if (!typed) throw EInvalidCast();
  return *typed;
}

}  // namespace

// --- The commands' XML form ---------------------------------------------------------------

namespace fr {

// A command without fields of its own inherits these two and neither reads nor writes an
// attribute.
void TFRDriverCommand::LoadFromXML(const pugi::xml_node&) {}
void TFRDriverCommand::SaveToXML(pugi::xml_node&) const {}

// Kind is a single byte, so a number outside 0..255 raises while loading; whether the kind is
// supported is decided later, in TFRDriver::Execute.
void TFRDC_SelectKind::LoadFromXML(const pugi::xml_node& node) {
  GetByte(node, "kind", Kind);
}
void TFRDC_SelectKind::SaveToXML(pugi::xml_node& node) const {
  PutInt(node, "kind", Kind);
}

// Attribute names are case-sensitive in pugixml: the text is "str" here but "Str" in a sale. Load
// and save must keep the same spelling, or a saved value is silently not found again.
void TFRDC_PRINTSTRING::LoadFromXML(const pugi::xml_node& node) {
  GetStr(node, "str", Text);
  GetBool(node, "UseReceiptRibbon", ReceiptRibbon);
  GetBool(node, "UseJournalRibbon", JournalRibbon);
}
void TFRDC_PRINTSTRING::SaveToXML(pugi::xml_node& node) const {
  PutText(node, "str", Text);
  PutBool(node, "UseReceiptRibbon", ReceiptRibbon);
  PutBool(node, "UseJournalRibbon", JournalRibbon);
}

// These fields are results that Run fills after closing the check; the XML form carries them along
// with the command. Date and time travel as two attributes, each with only its own part.
void TFRDC_CHEQUECLOSE::LoadFromXML(const pugi::xml_node& node) {
  GetInt(node, "ResDocumentNumber", DocumentNumber);
  GetInt(node, "ResKPKNumber", KPKNumber);
  GetCurrency(node, "ResKPKDocumentResult", KPK);
  GetDate(node, "ResKPKDate", KPKDate);
  GetTime(node, "ResKPKTime", KPKTime);
  GetStr(node, "ResEKLZNumber", EKLZNumber);
}
void TFRDC_CHEQUECLOSE::SaveToXML(pugi::xml_node& node) const {
  PutInt(node, "ResDocumentNumber", DocumentNumber);
  PutInt(node, "ResKPKNumber", KPKNumber);
  PutCurrency(node, "ResKPKDocumentResult", KPK);
  PutDate(node, "ResKPKDate", KPKDate);
  PutTime(node, "ResKPKTime", KPKTime);
  PutText(node, "ResEKLZNumber", EKLZNumber);
}

// Price and Sum are whole currency units and go through the currency conversions, while Quantity
// is a double. The sum's attribute is spelled "Summ".
void TFRDC_SALE::LoadFromXML(const pugi::xml_node& node) {
  GetCurrency(node, "Price", Price);
  GetDouble(node, "Quantity", Quantity);
  GetInt(node, "Department", Department);
  GetStr(node, "Str", Text);
  GetCurrency(node, "Summ", Sum);
  GetInt(node, "Tax1", Tax1);
  GetInt(node, "Tax2", Tax2);
  GetInt(node, "Tax3", Tax3);
  GetInt(node, "Tax4", Tax4);
}
void TFRDC_SALE::SaveToXML(pugi::xml_node& node) const {
  PutCurrency(node, "Price", Price);
  PutText(node, "Quantity", FloatToStr(Quantity));
  PutInt(node, "Department", Department);
  PutText(node, "Str", Text);
  PutCurrency(node, "Summ", Sum);
  PutInt(node, "Tax1", Tax1);
  PutInt(node, "Tax2", Tax2);
  PutInt(node, "Tax3", Tax3);
  PutInt(node, "Tax4", Tax4);
}

void TFRDC_CashInCome::LoadFromXML(const pugi::xml_node& node) {
  GetCurrency(node, "Summ", Sum);
}
void TFRDC_CashInCome::SaveToXML(pugi::xml_node& node) const {
  PutCurrency(node, "Summ", Sum);
}

// The value is saved as a full date and time, unlike TFRDC_GetDateTime, which splits the two parts
// over two attributes.
void TFRDC_SetDate::LoadFromXML(const pugi::xml_node& node) {
  GetDateTime(node, "Date", Date);
}
void TFRDC_SetDate::SaveToXML(pugi::xml_node& node) const {
  PutDateTime(node, "Date", Date);
}

// Also a full date and time under the one name "Time", so the date part comes back as well.
void TFRDC_SetTime::LoadFromXML(const pugi::xml_node& node) {
  GetDateTime(node, "Time", Time);
}
void TFRDC_SetTime::SaveToXML(pugi::xml_node& node) const {
  PutDateTime(node, "Time", Time);
}

void TFRDC_PrintDocumentTitle::LoadFromXML(const pugi::xml_node& node) {
  GetInt(node, "DocumentNumber", DocumentNumber);
  GetStr(node, "DocumentName", DocumentName);
}
void TFRDC_PrintDocumentTitle::SaveToXML(pugi::xml_node& node) const {
  PutInt(node, "DocumentNumber", DocumentNumber);
  PutText(node, "DocumentName", DocumentName);
}

// The line count is stored as "StringQuantity", matching the driver property it is copied to; the
// two ribbon flags use the same names as the print commands.
void TFRDC_FeedDocument::LoadFromXML(const pugi::xml_node& node) {
  GetInt(node, "StringQuantity", LineCount);
  GetBool(node, "UseReceiptRibbon", ReceiptRibbon);
  GetBool(node, "UseJournalRibbon", JournalRibbon);
}
void TFRDC_FeedDocument::SaveToXML(pugi::xml_node& node) const {
  PutInt(node, "StringQuantity", LineCount);
  PutBool(node, "UseReceiptRibbon", ReceiptRibbon);
  PutBool(node, "UseJournalRibbon", JournalRibbon);
}

void TFRDC_PrintBarcode::LoadFromXML(const pugi::xml_node& node) {
  GetStr(node, "Barcode", Barcode);
}
void TFRDC_PrintBarcode::SaveToXML(pugi::xml_node& node) const {
  PutText(node, "Barcode", Barcode);
}

void TFRDC_SetPassword::LoadFromXML(const pugi::xml_node& node) {
  GetInt(node, "Password", Password);
}
void TFRDC_SetPassword::SaveToXML(pugi::xml_node& node) const {
  PutInt(node, "Password", Password);
}

// Date and Time are results copied from the driver; each attribute holds one part, so a time of
// day inside Date does not survive saving.
void TFRDC_GetDateTime::LoadFromXML(const pugi::xml_node& node) {
  GetDate(node, "Date", Date);
  GetTime(node, "Time", Time);
}
void TFRDC_GetDateTime::SaveToXML(pugi::xml_node& node) const {
  PutDate(node, "Date", Date);
  PutTime(node, "Time", Time);
}

void TFRDC_Connect::LoadFromXML(const pugi::xml_node& node) {
  GetInt(node, "Port", Port);
  GetInt(node, "Rate", Rate);
  GetInt(node, "TimeOut", Timeout);
}
void TFRDC_Connect::SaveToXML(pugi::xml_node& node) const {
  PutInt(node, "Port", Port);
  PutInt(node, "Rate", Rate);
  PutInt(node, "TimeOut", Timeout);
}

// Both texts are results written by Run: the short mode line and the whole status report.
void TFRDC_ModeInfo::LoadFromXML(const pugi::xml_node& node) {
  GetStr(node, "info", Info);
  GetStr(node, "infoFull", InfoFull);
}
void TFRDC_ModeInfo::SaveToXML(pugi::xml_node& node) const {
  PutText(node, "info", Info);
  PutText(node, "infoFull", InfoFull);
}

}  // namespace fr

// --- The Shtrih-M adapter -------------------------------------------------------------------

TShtrihMFRKDriver::TShtrihMFRKDriver() = default;
// Destroying the owned driver needs the full TDrvFR type, which is included here.
TShtrihMFRKDriver::~TShtrihMFRKDriver() = default;

// The driver is made on the first call and kept for the adapter's life. All access goes through
// here, so a setting made by one command reaches the next.
TDrvFR& TShtrihMFRKDriver::Driver() {
  if (!driver_) driver_ = std::make_unique<TDrvFR>();
  return *driver_;
}

// Sends a status query to the register each time; the text is empty when that query fails.
std::string TShtrihMFRKDriver::StatusText() {
  return FRStatusReport(Driver());
}

// Sends nothing: the mode is the one the driver holds from earlier calls.
std::string TShtrihMFRKDriver::ModeText() {
  return FRModeText(Driver());
}

int32_t TShtrihMFRKDriver::Execute(fr::TFRDriverCommand& command) {
  // The description of the last result, also when a step raised.
  TScopeExit refresh([&] { command.ResultText = Driver().GetText(dispResultText); });
  // The return value is computed before the guard runs, so the text read belongs to the call that
  // has just ended. The numeric result is stored by the facade, not here.
  return Run(command);
}

// The code picks the case, and As then checks that the object really has the class of that code.
// Most cases return the driver's own result, where 0 means success; those that only read or set
// properties return 0.
int32_t TShtrihMFRKDriver::Run(fr::TFRDriverCommand& command) {
  using namespace fr;
  TDrvFR& d = Driver();
  switch (command.GetCode()) {
    case 2:
      return d.CallMethod(opBeep);
    case 3:
      return d.CallMethod(opReportWithoutCleaning);
    case 4:
      return d.CallMethod(opReportWithCleaning);
    case 5:
      return d.CallMethod(opRepeatDocument);
    case 6:
      return d.CallMethod(opCutCheck);
    case 7:
    case 20: {
      // Codes 7 and 20 share one class and differ only in the method: 7 prints an ordinary string,
      // 20 a wide one.
      auto& c = As<TFRDC_PRINTSTRING>(command);
      d.SetBoolean(dispUseReceiptRibbon, c.ReceiptRibbon);
      d.SetBoolean(dispUseJournalRibbon, c.JournalRibbon);
      d.SetText(dispStringForPrinting, c.Text);
      const int32_t result = d.CallMethod(command.GetCode() == 7 ? opPrintString : opPrintWideString);
      // The driver keeps its properties between calls and a sale reads this same one, so the text
      // is cleared to keep it out of a later operation. The result is saved first, to be returned
      // after the clearing.
      d.SetText(dispStringForPrinting, "");
      return result;
    }
    case 8:
      return d.CallMethod(opOpenCheck);
    case 9: {
      auto& c = As<TFRDC_CHEQUECLOSE>(command);
      const int32_t result = d.CallMethod(opCloseCheck);
      // Whatever the register answered, the outputs are what the driver now holds.
      c.KPKDate = d.GetDate(dispDate);
      // The time property holds a TDateTime too, so it is read with GetDate.
      c.KPKTime = d.GetDate(dispTime);
      c.KPKNumber = d.GetInteger(dispReceiptKPKNumber);
      c.KPK = d.GetCurrency(dispReceiptKPK);
      c.DocumentNumber = d.GetInteger(dispLastDocumentNumber);
      c.EKLZNumber = d.GetText(dispReceiptEKLZNumber);
      return result;
    }
    case 10: {
      auto& c = As<TFRDC_SALE>(command);
      // Every input is written each time, zeros included, since anything left out would keep the
      // value of the sale before. The sum goes to the same property that cash income uses.
      d.SetCurrency(dispSumm1, c.Sum);
      d.SetCurrency(dispPrice, c.Price);
      d.SetDouble(dispQuantity, c.Quantity);
      d.SetInteger(dispDepartment, c.Department);
      d.SetInteger(dispTax1, c.Tax1);
      d.SetInteger(dispTax2, c.Tax2);
      d.SetInteger(dispTax3, c.Tax3);
      d.SetInteger(dispTax4, c.Tax4);
      d.SetText(dispStringForPrinting, c.Text);
      const int32_t result = d.CallMethod(opSale);
      d.SetText(dispStringForPrinting, "");
      return result;
    }
    case 11:
      return d.CallMethod(opDepartmentReport);
    case 12:
      return d.CallMethod(opTaxReport);
    case 13:
      return d.CallMethod(opOperationRegReport);
    case 14:
      return d.CallMethod(opCancelCheck);
    case 15:
      return d.CallMethod(opSysAdminCancelCheck);
    case 16:
      d.SetCurrency(dispSumm1, As<TFRDC_CashInCome>(command).Sum);
      return d.CallMethod(opCashIncome);
    case 17:
      // The date and the time go to separate properties, and each has a method of its own; setting
      // both on the register takes two commands, 17 and 18.
      d.SetDate(dispDate, As<TFRDC_SetDate>(command).Date);
      return d.CallMethod(opSetDate);
    case 18:
      d.SetDate(dispTime, As<TFRDC_SetTime>(command).Time);
      return d.CallMethod(opSetTime);
    case 19:
      return d.CallMethod(opContinuePrint);
    case 21: {
      auto& c = As<TFRDC_PrintDocumentTitle>(command);
      d.SetInteger(dispDocumentNumber, c.DocumentNumber);
      d.SetText(dispDocumentName, c.DocumentName);
      return d.CallMethod(opPrintDocumentTitle);
    }
    case 22: {
      auto& c = As<TFRDC_FeedDocument>(command);
      d.SetInteger(dispStringQuantity, c.LineCount);
      d.SetBoolean(dispUseReceiptRibbon, c.ReceiptRibbon);
      d.SetBoolean(dispUseJournalRibbon, c.JournalRibbon);
      return d.CallMethod(opFeedDocument);
    }
    case 23:
      // The barcode is passed on as text.
      d.SetText(dispBarCode, As<TFRDC_PrintBarcode>(command).Barcode);
      return d.CallMethod(opPrintBarCode);
    case 24:
      return d.CallMethod(opStopEKLZDocumentPrinting);
    case 25:
      // Nothing is sent to the register. The value stays in the driver, where the later operations
      // read it, so this command belongs before them.
      d.SetInteger(dispPassword, As<TFRDC_SetPassword>(command).Password);
      return 0;
    case 26:
      // Reads the code the driver already holds, without a call to the register.
      As<TFRDC_GetEKLZResultCode>(command).EKLZResultCode = d.GetInteger(dispEKLZResultCode);
      return 0;
    case 27: {
      // Connects with the port, rate and timeout already in the driver. The check runs only after
      // a successful connect; if opConnect answers -1, that -1 is returned and opConnectCheck is
      // skipped.
      const int32_t result = d.CallMethod(opConnect);
      return result == 0 ? d.CallMethod(opConnectCheck) : result;
    }
    case 28: {
      // These are the values the driver holds from earlier calls; the register itself is not
      // asked.
      auto& c = As<TFRDC_GetDateTime>(command);
      c.Date = d.GetDate(dispDate);
      c.Time = d.GetDate(dispTime);
      return 0;
    }
    case 29: {
      // Unlike code 27, this sets the connection's parameters first and makes no check afterwards.
      // The parameters stay in the driver, so a later code 27 uses them again.
      auto& c = As<TFRDC_Connect>(command);
      d.SetInteger(dispComNumber, c.Port);
      d.SetInteger(dispBaudRate, c.Rate);
      d.SetInteger(dispTimeout, c.Timeout);
      return d.CallMethod(opConnect);
    }
    case 30: {
      auto& c = As<TFRDC_ModeInfo>(command);
      c.Info = FRModeText(d);
      // Building the report sends a status query, and Execute takes ResultText after it, so that
      // text describes this query.
      c.InfoFull = FRStatusReport(d);
      return 0;
    }
    default:
      // A code with no case does nothing and counts as a success.
      return 0;
  }
}

// --- The facade ---------------------------------------------------------------------------

TFRDriver::TFRDriver() = default;
TFRDriver::~TFRDriver() = default;

int32_t TFRDriver::Execute(fr::TFRDriverCommand& command) {
  // -1 stands until the command has run to its end, so after an exception LastResult does not show
  // the result of an earlier command.
  LastResult = -1;
  int32_t result = 0;
  if (command.GetCode() == 1) {
    // Kind 0 is the only one with an adapter. The check comes before the assignment, so a refused
    // kind leaves the current adapter in place.
    if (As<fr::TFRDC_SelectKind>(command).Kind != 0) CaseOutOfRange("ACommand");
    // The adapter in place is freed, and its driver's port closed, only once the new one
    // exists.
    adapter_ = std::make_unique<TShtrihMFRKDriver>();
  } else {
    // Without an adapter there is no driver to take the command, so it raises and names the code.
    if (!adapter_)
      RaiseErrorFmt("Тип фискального регистратора не выбран: команда %d не выполнена"_cp,
                    {command.GetCode()});
    result = adapter_->Execute(command);
  }
  // Reached only when nothing raised. The result goes to the facade, to the command and to the
  // caller alike; after an exception the command keeps the Result it had.
  LastResult = result;
  command.Result = result;
  return result;
}

// --- The status report ----------------------------------------------------------------------

namespace {

// The label and the two texts of one flag. The members are references, so the strings must live as
// long as the static tables that hold them.
struct TFlagText {
  const std::string& Label;
  const std::string& False;
  const std::string& True;
};

// The row number is the bit number and must keep step with kFRFlagProperties: row n is printed
// with the property at index n. Row 4, for instance, gives "<0 знаков>" when its property is false
// and "<2 знака>" when it is true.
const TFlagText* RegisterFlags() {
  static const TFlagText flags[16] = {
      {"\tРулон операционного журнала "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tРулон чековой ленты "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tВерхний датчик подкладного документа "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tНижний датчик подкаладного документа "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tПоложение десятичной точки "_cp, "<0 знаков>"_cp, "<2 знака>"_cp},
      {"\tЭКЛЗ "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tОптический датчик операционного журнала "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tОптический датчик чек. ленты "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tРычаг термоголовки операционного журнала "_cp, "<поднят>"_cp, "<опущен>"_cp},
      {"\tРычаг термоголовки чек. ленты "_cp, "<поднят>"_cp, "<опущен>"_cp},
      {"\tКрышка корпуса ФР "_cp, "<опущена>"_cp, "<поднята>"_cp},
      {"\tДенежный ящик "_cp, "<закрыт>"_cp, "<открыт>"_cp},
      {"\tОтказ правого датчика принтера "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tОтказ левого датчика принтера "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tЭКЛЗ почти заполнена "_cp, "<нет>"_cp, "<да>"_cp},
      {"\tПоложение точки в количестве "_cp, "<6 знаков>"_cp, "<3 знака>"_cp},
  };
  return flags;
}

// Eight rows for the fiscal memory, paired by index with kFMFlagProperties. The texts are not
// uniform yes and no: in row 5 true means a damaged last record.
const TFlagText* MemoryFlags() {
  static const TFlagText flags[8] = {
      {"\tФП1 "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tФП2 "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tЛицензия "_cp, "<не введена>"_cp, "<введена>"_cp},
      {"\tПереполнение ФП "_cp, "<нет>"_cp, "<есть>"_cp},
      {"\tБатарея ФП "_cp, "< <80% >"_cp, "< >80% >"_cp},
      {"\tПоследняя запись в ФП"_cp, "<корректна>"_cp, "<повреждена>"_cp},
      {"\tСмена в ФП "_cp, "<закрыта>"_cp, "<открыта>"_cp},
      {"\t24 часа в ФП "_cp, "<не кончились>"_cp, "<кончились>"_cp},
  };
  return flags;
}

std::string ShortDate(TDateTime value) {
  return FormatDateTime(FormatSettings().ShortDateFormat, value);
}

std::string LongTime(TDateTime value) {
  return FormatDateTime(FormatSettings().LongTimeFormat, value);
}

}  // namespace

// For flags outside the two tables, such as the paper sensors of the report.
std::string PresenceText(bool flag) {
  return flag ? "<есть>"_cp : "<нет>"_cp;
}

std::string StatusBitTextFR(int32_t bit, const TDrvFR& driver) {
  // The range is checked before the table is indexed. A bad number, such as 16, gives a message as
  // the text and does not raise.
  if (bit < 0 || bit > 15) return "Неправильный номер бита"_cp;
  const TFlagText& f = RegisterFlags()[bit];
  return driver.GetBoolean(kFRFlagProperties[bit]) ? f.True : f.False;
}

std::string StatusBitTextFP(int32_t bit, const TDrvFR& driver) {
  // The fiscal memory has eight flags, so 8 is already out of range here though it is valid for
  // the register.
  if (bit < 0 || bit > 7) return "Неправильный номер бита"_cp;
  const TFlagText& f = MemoryFlags()[bit];
  return driver.GetBoolean(kFMFlagProperties[bit]) ? f.True : f.False;
}

std::string FRModeText(const TDrvFR& driver) {
  // Number and name of the mode, then of the submode: mode 2 named "A" with submode 0 named "B"
  // gives "2-A; 0-B". It only reads the driver, so the text is as fresh as the last call that
  // updated these properties.
  return Format("%d-%s; %d-%s", {driver.GetInteger(dispMode), driver.GetText(dispModeText),
                                 driver.GetInteger(dispSubmode), driver.GetText(dispSubmodeText)});
}

std::string FRStatusReport(TDrvFR& d) {
  // The query refreshes the properties read below, so it has to come first. An empty result means
  // that it failed, since a finished report has at least its headings.
  if (d.CallMethod(opGetStatus) != 0) return {};
  std::string report;
  // Each line ends in CR LF, the last one too.
  auto line = [&report](std::string_view text) {
    report += text;
    report += "\r\n";
  };
  auto number = [&d](int32_t id) { return IntToStr(d.GetInteger(id)); };
  line("ПО ФР:"_cp);
  line("\tВерсия: "_cp + d.GetText(dispSoftVersion));
  line("\tСборка: "_cp + number(dispSoftBuild));
  line("\tДата: "_cp + ShortDate(d.GetDate(dispSoftDate)));
  line("ПО ФП:"_cp);
  line("\tВерсия: "_cp + d.GetText(dispFMSoftVersion));
  line("\tСборка: "_cp + number(dispFMSoftBuild));
  line("\tДата: "_cp + ShortDate(d.GetDate(dispFMSoftDate)));
  // The flag word is printed as a plain number, and the lines under it spell out the single flags.
  // Those come from the Boolean properties, not from taking this number apart.
  line("Флаги ФР:<"_cp + number(dispFlags) + ">");
  for (int32_t bit = 0; bit < 16; ++bit) line(RegisterFlags()[bit].Label + StatusBitTextFR(bit, d));
  line("\tБумага на входе в накопитель "_cp + PresenceText(d.GetBoolean(dispPaperAtEntry)));
  line("\tБумага на выходе из накопителя "_cp + PresenceText(d.GetBoolean(dispPaperAtExit)));
  line("Флаги ФП:<"_cp + number(dispFMFlags) + ">");
  // The label and the value come from the same row of the table, so the bound must stay equal to
  // its eight rows.
  for (int32_t bit = 0; bit < 8; ++bit) line(MemoryFlags()[bit].Label + StatusBitTextFP(bit, d));
  line("Номер ККМ в зале: "_cp + number(dispHallNumber));
  line("Номер документа: "_cp + number(dispLastDocumentNumber));
  line("Порт ФР: "_cp + number(dispPortNumber));
  line("Режим ФР: "_cp + number(dispMode) + " " + d.GetText(dispModeText));
  line("Статус режима: "_cp + number(dispModeStatus));
  line("Подрежим ФР: "_cp + number(dispSubmode) + " " + d.GetText(dispSubmodeText));
  line("Кол-во фискализаций: "_cp + number(dispRegistrationNumber));
  line("Кол-во оставшихся фискализаций: "_cp + number(dispFMFreeRegistrations));
  line("Последняя закрытая смена: "_cp + number(dispSessionNumber));
  line("Свободных записей в ФП: "_cp + number(dispFMFreeRecords));
  // The date and the time come from two properties, each formatted for its own part alone.
  line("Дата: "_cp + ShortDate(d.GetDate(dispDate)));
  line("Время: "_cp + LongTime(d.GetDate(dispTime)));
  line("Заводской номер: "_cp + d.GetText(dispSerialNumber));
  line("ИНН: "_cp + d.GetText(dispINN));
  return report;
}

// --- Hexadecimal texts ----------------------------------------------------------------------

int32_t HexStrToInt(std::string_view text) {
  // Surrounding blanks are ignored. An empty text, a character that is no hexadecimal digit or a
  // value over 32 bits gives 0, so the caller cannot tell these from a real zero. "1F" gives 1 *
  // 16 + 15 = 31.
  const std::string digits = Trim(text);
  if (digits.empty()) return 0;
  uint64_t value = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return 0;
    value = value * 16 + static_cast<uint64_t>(digit);
    // Tested after each digit, so the value is at most 0xFFFFFFFF before the next multiplication
    // and the 64-bit sum cannot overflow however long the text is. Leading zeros do no harm.
    if (value > 0xFFFFFFFFu) return 0;
  }
  // All 32 bits are kept, so the upper half of the range comes out negative: "FFFFFFFF" gives -1
  // and "80000000" the smallest integer.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

void RegisterFRDriver() {
  gLog.Open();
}

void UnregisterFRDriver() {
  gLog.Close();
}

}  // namespace zn
