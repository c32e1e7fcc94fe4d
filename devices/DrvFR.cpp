/*
 * Keeps the properties of a fiscal register driver in typed slots and carries out its operations
 * as request and reply frames over a serial port. A static table fixes the kind of each property,
 * whether callers may write it and whether the register may report it. CallMethod checks the
 * operation and the connection, then Exchange sends the properties that the operation reads, and
 * ApplyReply stores the answer. Wrong ids, kinds or values raise an exception, while failures of
 * the line come back as codes with their text in dispResultText. Operations other than opConnect
 * need an open port.
 */
#include "devices/DrvFR.h"

#include <algorithm>
#include <cmath>

#include "devices/platform/SerialPort.h"
#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

using K = TDrvKind;

// id, published name, kind, read-only, reported by the register.
const std::map<int32_t, TDrvPropInfo>& PropertyTable() {
  // Built once, on the first call, and not changed afterwards, so the references and pointers
  // given out by Properties and FindProperty stay valid.
  static const std::map<int32_t, TDrvPropInfo> table = [] {
    // The two flags are independent: Date may be both written and reported, Price only written, a
    // mode only reported. dispResultText is neither, so only Finish changes it.
    const TDrvPropInfo list[] = {
        {dispBarCode, "BarCode", K::Text, false, false},
        {dispBaudRate, "BaudRate", K::Integer, false, false},
        {dispComNumber, "ComNumber", K::Integer, false, false},
        {dispDate, "Date", K::Date, false, true},
        {dispDepartment, "Department", K::Integer, false, false},
        {dispDocumentName, "DocumentName", K::Text, false, false},
        {dispDocumentNumber, "DocumentNumber", K::Integer, false, false},
        {dispSubmode, "", K::Integer, true, true},
        {dispSubmodeText, "", K::Text, true, true},
        {dispSoftBuild, "", K::Integer, true, true},
        {dispFlags, "", K::Integer, true, true},
        {dispMode, "", K::Integer, true, true},
        {dispModeText, "", K::Text, true, true},
        {dispSoftDate, "", K::Date, true, true},
        {dispSoftVersion, "", K::Text, true, true},
        {dispFMSoftBuild, "", K::Integer, true, true},
        {dispFMFlags, "", K::Integer, true, true},
        {dispFMSoftDate, "", K::Date, true, true},
        {dispFMSoftVersion, "", K::Text, true, true},
        {dispFMFreeRecords, "", K::Integer, true, true},
        {dispFMFreeRegistrations, "", K::Integer, true, true},
        {dispINN, "INN", K::Text, false, true},
        {dispHallNumber, "", K::Integer, true, true},
        {dispLastDocumentNumber, "", K::Integer, true, true},
        {dispPassword, "Password", K::Integer, false, false},
        {dispPortNumber, "PortNumber", K::Integer, false, false},
        {dispPrice, "Price", K::Currency, false, false},
        {dispQuantity, "Quantity", K::Double, false, false},
        {dispRegistrationNumber, "RegistrationNumber", K::Integer, false, true},
        {dispResultText, "", K::Text, true, false},
        {dispSerialNumber, "SerialNumber", K::Text, false, true},
        {dispSessionNumber, "SessionNumber", K::Integer, false, true},
        {dispStringForPrinting, "StringForPrinting", K::Text, false, false},
        {dispStringQuantity, "StringQuantity", K::Integer, false, false},
        {dispSumm1, "Summ1", K::Currency, false, false},
        {dispTax1, "Tax1", K::Integer, false, false},
        {dispTax2, "Tax2", K::Integer, false, false},
        {dispTax3, "Tax3", K::Integer, false, false},
        {dispTax4, "Tax4", K::Integer, false, false},
        {dispTime, "Time", K::Date, false, true},
        {dispTimeout, "Timeout", K::Integer, false, false},
        {dispUseJournalRibbon, "UseJournalRibbon", K::Boolean, false, false},
        {dispUseReceiptRibbon, "UseReceiptRibbon", K::Boolean, false, false},
        {dispReceiptEKLZNumber, "", K::Text, true, true},
        {dispReceiptKPK, "", K::Currency, true, true},
        {dispReceiptKPKNumber, "", K::Integer, true, true},
        {dispEKLZResultCode, "EKLZResultCode", K::Integer, false, true},
        {dispModeStatus, "", K::Integer, true, true},
        {dispPaperAtEntry, "", K::Boolean, true, true},
        {dispPaperAtExit, "", K::Boolean, true, true},
    };
    std::map<int32_t, TDrvPropInfo> map;
    for (const TDrvPropInfo& p : list) map.emplace(p.Id, p);
    // emplace keeps an existing entry, so an id already listed above would retain its own row.
    for (int32_t id : kFRFlagProperties) map.emplace(id, TDrvPropInfo{id, "", K::Boolean, true, true});
    for (int32_t id : kFMFlagProperties) map.emplace(id, TDrvPropInfo{id, "", K::Boolean, true, true});
    return map;
  }();
  return table;
}

const char* KindName(TDrvKind kind) {
  switch (kind) {
    case K::Integer:
      return "Integer";
    case K::Boolean:
      return "Boolean";
    case K::Currency:
      return "Currency";
    case K::Double:
      return "Double";
    case K::Date:
      return "Date";
    case K::Text:
      return "Text";
  }
  // Reached only by a value outside the enumerators above.
  return "?";
}

}  // namespace

// Gives every id of the table a slot, so an id absent from values_ is an unknown property.
TDrvFR::TDrvFR() {
  for (const auto& [id, info] : PropertyTable()) {
    TDrvValue v;
    // The kind is fixed here for the life of the slot: setters change only the payload, and
    // ApplyReply refuses a value of another kind.
    v.Kind = info.Kind;
    values_.emplace(id, v);
  }
  // The defaults of a new driver: the first COM port at the fastest rate of the table,
  // 100 ms for an answer, the register's default operator password, one line to feed,
  // a sale of one piece in department 1 on the receipt ribbon.
  values_[dispComNumber].Int = 1;
  values_[dispBaudRate].Int = 6;
  values_[dispTimeout].Int = 100;
  values_[dispPassword].Int = 30;
  values_[dispStringQuantity].Int = 1;
  values_[dispQuantity].Float = 1;
  values_[dispDepartment].Int = 1;
  values_[dispUseReceiptRibbon].Int = 1;
}

TDrvFR::~TDrvFR() = default;

// Returns null for an unknown id, where Slot and GetProperty raise.
const TDrvPropInfo* TDrvFR::FindProperty(int32_t dispId) {
  const auto& table = PropertyTable();
  auto it = table.find(dispId);
  return it == table.end() ? nullptr : &it->second;
}

const std::map<int32_t, TDrvPropInfo>& TDrvFR::Properties() {
  return PropertyTable();
}

// The common check of the typed getters: the id must exist and its kind must match exactly.
// Nothing is converted, so reading a Currency property as an Integer raises.
const TDrvValue& TDrvFR::Slot(int32_t dispId, TDrvKind kind) const {
  auto it = values_.find(dispId);
  if (it == values_.end()) RaiseErrorFmt("Неизвестное свойство драйвера ФР: %d"_cp, {dispId});
  if (it->second.Kind != kind)
    RaiseErrorFmt("Свойство драйвера ФР %d имеет тип %s, а не %s"_cp,
                  {dispId, KindName(it->second.Kind), KindName(kind)});
  return it->second;
}

// Adds the read-only check to the const overload. FindProperty cannot return null here, because
// the slot was found and the slots come from the same table.
TDrvValue& TDrvFR::Slot(int32_t dispId, TDrvKind kind, bool writing) {
  const TDrvValue& slot = static_cast<const TDrvFR&>(*this).Slot(dispId, kind);
  if (writing && FindProperty(dispId)->ReadOnly)
    RaiseErrorFmt("Свойство драйвера ФР %d доступно только для чтения"_cp, {dispId});
  return const_cast<TDrvValue&>(slot);
}

TDrvValue TDrvFR::GetProperty(int32_t dispId) const {
  auto it = values_.find(dispId);
  if (it == values_.end()) RaiseErrorFmt("Неизвестное свойство драйвера ФР: %d"_cp, {dispId});
  return it->second;
}

// The kind of the value, not that of the property, picks the setter. The setter then compares the
// two, so a mismatch raises instead of converting.
void TDrvFR::SetProperty(int32_t dispId, const TDrvValue& value) {
  switch (value.Kind) {
    case K::Integer:
      SetInteger(dispId, static_cast<int32_t>(value.Int));
      return;
    case K::Boolean:
      SetBoolean(dispId, value.Int != 0);
      return;
    case K::Currency:
      SetCurrency(dispId, value.Int);
      return;
    case K::Double:
      SetDouble(dispId, value.Float);
      return;
    case K::Date:
      SetDate(dispId, value.Float);
      return;
    case K::Text:
      SetText(dispId, value.Text);
      return;
  }
  CaseOutOfRange("value.Kind");
}

int32_t TDrvFR::GetInteger(int32_t dispId) const {
  return static_cast<int32_t>(Slot(dispId, K::Integer).Int);
}
bool TDrvFR::GetBoolean(int32_t dispId) const {
  return Slot(dispId, K::Boolean).Int != 0;
}
// The amount is in units of 1/10,000: 15000 stands for 1.5.
int64_t TDrvFR::GetCurrency(int32_t dispId) const {
  return Slot(dispId, K::Currency).Int;
}
double TDrvFR::GetDouble(int32_t dispId) const {
  return Slot(dispId, K::Double).Float;
}
TDateTime TDrvFR::GetDate(int32_t dispId) const {
  return Slot(dispId, K::Date).Float;
}
std::string TDrvFR::GetText(int32_t dispId) const {
  return Slot(dispId, K::Text).Text;
}

// The property written last decides how ResolvePort looks for the device: ComNumber or PortNumber.
// The switch follows the checked write, so a refused write leaves the choice as it was.
void TDrvFR::SetInteger(int32_t dispId, int32_t value) {
  Slot(dispId, K::Integer, true).Int = value;
  if (dispId == dispComNumber) byPortNumber_ = false;
  if (dispId == dispPortNumber) byPortNumber_ = true;
}
void TDrvFR::SetBoolean(int32_t dispId, bool value) {
  Slot(dispId, K::Boolean, true).Int = value ? 1 : 0;
}
void TDrvFR::SetCurrency(int32_t dispId, int64_t units) {
  Slot(dispId, K::Currency, true).Int = units;
}
void TDrvFR::SetDouble(int32_t dispId, double value) {
  // A NaN or an infinity is refused before the slot is looked up, so the stored value stays finite
  // on this path.
  if (!std::isfinite(value)) RaiseErrorFmt("Нечисловое значение свойства драйвера ФР %d"_cp, {dispId});
  Slot(dispId, K::Double, true).Float = value;
}
void TDrvFR::SetDate(int32_t dispId, TDateTime value) {
  if (!std::isfinite(value)) RaiseErrorFmt("Нечисловое значение свойства драйвера ФР %d"_cp, {dispId});
  Slot(dispId, K::Date, true).Float = value;
}
void TDrvFR::SetText(int32_t dispId, std::string_view value) {
  TDrvValue& slot = Slot(dispId, K::Text, true);
  // The limit counts bytes, not characters, and a text of exactly kFRMaxText bytes is accepted.
  // The old text survives a refusal.
  if (value.size() > kFRMaxText)
    RaiseErrorFmt("Текст свойства драйвера ФР %d длиной %d байт длиннее допустимых %d"_cp,
                  {dispId, value.size(), kFRMaxText});
  slot.Text = value;
}

// port_ is null until the first Connect gets as far as opening a port, and may later exist but be
// closed.
bool TDrvFR::Connected() const {
  return port_ && port_->IsOpen();
}

std::string TDrvFR::PortPath() const {
  return Connected() ? port_->Path() : std::string();
}

// An operation with no list of properties to read counts as unknown and raises, whereas a missing
// connection is an ordinary result code. opConnect passes before the connection check because it
// is what opens the port.
int32_t TDrvFR::CallMethod(int32_t number) {
  if (FROperationReads(number).empty())
    RaiseErrorFmt("Неизвестная операция драйвера ФР: %d"_cp, {number});
  if (number == opConnect) return Connect();
  if (!Connected()) return Fail(frNotConnected);
  return Exchange(number);
}

// Returns a bare code and sets no result text; Connect does that through Fail. The path comes from
// the devices section of the configuration, with a conventional device name as the default.
int32_t TDrvFR::ResolvePort(std::string& osPath) const {
  std::string key;
  std::string fallback;
  if (byPortNumber_) {
    const int32_t port = GetInteger(dispPortNumber);
    // Port numbers start at 0, so PortNumber 0 means key "Port0" and default "/dev/ttyUSB0".
    if (port < 0) return frNoPort;
    key = "Port" + std::to_string(port);
    fallback = "/dev/ttyUSB" + std::to_string(port);
  } else {
    const int32_t com = GetInteger(dispComNumber);
    // COM numbers start at 1 and the system's at 0: ComNumber 1 means key "Com1" and default
    // "/dev/ttyS0".
    if (com <= 0) return frNoPort;
    key = "Com" + std::to_string(com);
    fallback = "/dev/ttyS" + std::to_string(com - 1);
  }
  const std::string path = AppConfigValue(kDevicesSection, key).ReadString(fallback);
  if (Trim(path).empty()) return frNoPort;
  try {
    osPath = ToOsPath(Trim(path));
  } catch (const std::exception&) {
    // A path the drive map refuses names no device here.
    return frPortUnavailable;
  }
  return frOK;
}

// Settles the path and the rate before touching the port, so a bad setting leaves an existing
// connection open.
int32_t TDrvFR::Connect() {
  std::string osPath;
  const int32_t resolved = ResolvePort(osPath);
  if (resolved != frOK) return Fail(resolved);
  const int32_t rate = GetInteger(dispBaudRate);
  if (BaudOfRateCode(rate) == 0) return Fail(frBadRate);
  // An open port is reused only if both path and rate are unchanged; otherwise it is opened anew
  // with the current settings.
  if (!Connected() || port_->Path() != osPath || port_->RateCode() != rate) {
    if (!port_) port_ = std::make_unique<TSerialPort>();
    if (!port_->Open(osPath, rate)) return Fail(frPortUnavailable);
  }
  // The exchange runs even on a reused port, so a repeated connect still asks the register for an
  // answer.
  const int32_t code = Exchange(opConnect);
  // A line that does not answer is given up; a register that refuses stays connected.
  if (code < 0) port_->Close();
  return code;
}

// One request and its reply. Needs an open port, which CallMethod and Connect ensure.
int32_t TDrvFR::Exchange(int32_t operation) {
  TFRRequest request;
  // Each exchange takes a new number, which is how a late reply to an earlier one is told apart.
  request.Sequence = ++sequence_;
  request.Operation = operation;
  for (int32_t id : FROperationReads(operation)) request.Properties.push_back({id, values_.at(id)});
  const std::vector<uint8_t> frame = EncodeFRRequest(request);

  // One deadline covers the write and all the reads: with a timeout of 100 ms and 30 spent on
  // writing, 70 remain for the reply. Skipped replies do not extend it, and a negative timeout
  // counts as 0.
  const auto deadline = TSerialClock::now() + std::chrono::milliseconds(std::max(0, GetInteger(dispTimeout)));
  // What is left of an earlier, abandoned reply is not this one's.
  port_->DiscardInput();
  if (!port_->WriteAll(frame.data(), frame.size(), deadline))
    return Fail(MillisecondsLeft(deadline) == 0 ? frNoLink : frWriteFailed);
  // Lives outside the read loop, because a frame may arrive split over several reads.
  TFRFrameReader reader;
  uint8_t buffer[512];
  while (true) {
    const int64_t n = port_->ReadSome(buffer, sizeof buffer, deadline);
    if (n <= 0) return Fail(frNoLink);
    for (int64_t i = 0; i < n; ++i) {
      switch (reader.Feed(buffer[i])) {
        case TFRFrameReader::TFeed::Nothing:
          break;
        case TFRFrameReader::TFeed::Damaged:
          // A damaged frame ends the exchange at once; the request is not repeated.
          return Fail(frDamagedReply);
        case TFRFrameReader::TFeed::Frame: {
          TFRReply reply;
          if (!DecodeFRReply(reader.Payload(), reply)) return Fail(frDamagedReply);
          // A late reply to an earlier request is skipped.
          if (reply.Sequence != request.Sequence || reply.Operation != operation) break;
          return ApplyReply(reply);
        }
      }
    }
  }
}

// Accepts only properties marked as reported and of the right kind. A reply that carries Price,
// for example, fails as damaged, and even valid values beside it are not stored; only the result
// text changes.
int32_t TDrvFR::ApplyReply(const TFRReply& reply) {
  // Checked whole before anything is stored, so a refused reply changes nothing.
  for (const TFRProperty& p : reply.Properties) {
    const TDrvPropInfo* info = FindProperty(p.Id);
    if (!info || !info->Reported || info->Kind != p.Value.Kind) return Fail(frDamagedReply);
  }
  for (const TFRProperty& p : reply.Properties) values_[p.Id] = p.Value;
  // The register's own code is returned as it came, together with its text, so a refusal by the
  // device takes the same way as success.
  return Finish(reply.Result, reply.Text);
}

int32_t TDrvFR::Finish(int32_t code, std::string_view text) {
  // Written directly, since Slot would refuse this read-only property.
  values_[dispResultText].Text = text;
  return code;
}

// For failures found by the driver itself, where the text comes from the code and not from the
// register.
int32_t TDrvFR::Fail(int32_t code) {
  return Finish(code, FRResultText(code));
}

}  // namespace zn
