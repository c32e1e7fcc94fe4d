/*
 * Turns requests and replies into checksummed frames and back. On the way out a message goes
 * through TPayloadWriter, whose Frame adds the start byte, the length and the checksum. On the way
 * in TFRFrameReader takes single bytes until a frame is whole, and the Decode functions read its
 * payload through TPayloadReader. Encoding raises on values the format cannot hold, while decoding
 * answers false and leaves the caller's message alone. The tables at the end give the properties
 * each operation reads and the text of each result code.
 */
#include "devices/FRProtocol.h"

#include <bit>
#include <cmath>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

// --- Values -----------------------------------------------------------------------------

TDrvValue TDrvValue::OfInteger(int32_t value) {
  TDrvValue v;
  v.Kind = TDrvKind::Integer;
  v.Int = value;
  return v;
}

TDrvValue TDrvValue::OfBoolean(bool value) {
  TDrvValue v;
  v.Kind = TDrvKind::Boolean;
  // Stored as exactly 0 or 1, so that two true values compare equal.
  v.Int = value ? 1 : 0;
  return v;
}

TDrvValue TDrvValue::OfCurrency(int64_t units) {
  TDrvValue v;
  v.Kind = TDrvKind::Currency;
  v.Int = units;
  return v;
}

TDrvValue TDrvValue::OfDouble(double value) {
  TDrvValue v;
  v.Kind = TDrvKind::Double;
  v.Float = value;
  return v;
}

TDrvValue TDrvValue::OfDate(double value) {
  TDrvValue v;
  v.Kind = TDrvKind::Date;
  v.Float = value;
  return v;
}

TDrvValue TDrvValue::OfText(std::string_view value) {
  TDrvValue v;
  v.Kind = TDrvKind::Text;
  v.Text = value;
  return v;
}

// Compares only the field that the kind uses. Values of different kinds are never equal, so
// Integer 1 differs from Boolean 1; floating values must match exactly.
bool TDrvValue::operator==(const TDrvValue& other) const {
  if (Kind != other.Kind) return false;
  switch (Kind) {
    case TDrvKind::Double:
    case TDrvKind::Date:
      return Float == other.Float;
    case TDrvKind::Text:
      return Text == other.Text;
    default:
      return Int == other.Int;
  }
}

// Answers the first match if an identifier occurs twice, and nullptr if it does not occur. The
// pointer leads into Properties and is valid only while that vector is unchanged.
const TFRProperty* TFRRequest::Find(int32_t id) const {
  for (const TFRProperty& p : Properties)
    if (p.Id == id) return &p;
  return nullptr;
}

// --- Checksum and frames ----------------------------------------------------------------

uint16_t FRChecksumStep(uint16_t crc, uint8_t byte) {
  // The byte enters the high half and is then shifted out bit by bit, highest first. From crc 0
  // and byte 1 the value is 0x0100; seven shifts make it 0x8000, and the eighth drops the top bit
  // and leaves 0x1021.
  crc ^= static_cast<uint16_t>(byte << 8);
  for (int i = 0; i < 8; ++i)
    crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                              : static_cast<uint16_t>(crc << 1);
  return crc;
}

uint16_t FRChecksum(std::span<const uint8_t> bytes) {
  // Starting from 0xFFFF makes leading zero bytes count; from 0 they would leave the checksum at
  // 0.
  uint16_t crc = 0xFFFF;
  for (uint8_t b : bytes) crc = FRChecksumStep(crc, b);
  return crc;
}

namespace {

// Appends little-endian values to a payload.
class TPayloadWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    uint8_t b[2];
    PutU16(b, v);
    bytes_.insert(bytes_.end(), b, b + 2);
  }
  void I32(int32_t v) {
    uint8_t b[4];
    PutI32(b, v);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  void I64(int64_t v) {
    uint8_t b[8];
    PutI64(b, v);
    bytes_.insert(bytes_.end(), b, b + 8);
  }
  void Text(std::string_view text) {
    // Checked before the size is narrowed to 16 bits below, where a longer text would get a wrong
    // length.
    if (text.size() > kFRMaxText)
      RaiseErrorFmt("Текст длиной %d байт не помещается в кадр ФР (не более %d)"_cp,
                    {text.size(), kFRMaxText});
    // The length is in bytes and no terminator follows: "AB" becomes 02 00 41 42.
    U16(static_cast<uint16_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  void Properties(const std::vector<TFRProperty>& properties) {
    // The count travels in a single byte, so the limit must hold before the cast below.
    if (properties.size() > kFRMaxProperties)
      RaiseErrorFmt("Слишком много свойств в кадре ФР: %d (не более %d)"_cp,
                    {properties.size(), kFRMaxProperties});
    U8(static_cast<uint8_t>(properties.size()));
    for (const TFRProperty& p : properties) {
      if (p.Id < 0 || p.Id > 0xFFFF) RaiseErrorFmt("Неверный номер свойства %d"_cp, {p.Id});
      U16(static_cast<uint16_t>(p.Id));
      // The kind goes ahead of the value because it alone tells the reader how many bytes follow.
      U8(static_cast<uint8_t>(p.Value.Kind));
      switch (p.Value.Kind) {
        case TDrvKind::Integer:
          I32(static_cast<int32_t>(p.Value.Int));
          break;
        case TDrvKind::Boolean:
          U8(p.Value.Int != 0 ? 1 : 0);
          break;
        case TDrvKind::Currency:
          I64(p.Value.Int);
          break;
        case TDrvKind::Double:
        case TDrvKind::Date:
          // TPayloadReader refuses infinities and NaN, so such a value is stopped here rather than
          // sent in a frame the other side would reject.
          if (!std::isfinite(p.Value.Float))
            RaiseErrorFmt("Нечисловое значение свойства %d"_cp, {p.Id});
          // Sends the bit pattern, so the value arrives exactly: 1.0 travels as
          // 0x3FF0000000000000.
          I64(std::bit_cast<int64_t>(p.Value.Float));
          break;
        case TDrvKind::Text:
          Text(p.Value.Text);
          break;
        // A new kind needs a case here, in TPayloadReader::Value and, unless it lives in Int, in
        // the comparison operator.
        default:
          CaseOutOfRange("p.Value.Kind");
      }
    }
  }
  // The whole frame around the payload.
  std::vector<uint8_t> Frame() const {
    // An empty payload is refused because the frame reader takes a length of 0 as a false start
    // and would never deliver it.
    if (bytes_.empty() || bytes_.size() > kFRMaxPayload)
      RaiseErrorFmt("Кадр ФР длиной %d байт не допускается (не более %d)"_cp,
                    {bytes_.size(), kFRMaxPayload});
    std::vector<uint8_t> frame;
    frame.reserve(bytes_.size() + kFRFrameOverhead);
    frame.push_back(kFRFrameStart);
    uint8_t b[2];
    PutU16(b, static_cast<uint16_t>(bytes_.size()));
    frame.insert(frame.end(), b, b + 2);
    frame.insert(frame.end(), bytes_.begin(), bytes_.end());
    // Leaves out the start byte, so the checksum covers the length and the payload. The frame
    // reader counts the same bytes; the two must change together.
    PutU16(b, FRChecksum(std::span<const uint8_t>(frame).subspan(1)));
    frame.insert(frame.end(), b, b + 2);
    return frame;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads a payload front to back; every read first checks that the bytes are there.
class TPayloadReader {
 public:
  explicit TPayloadReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool U8(uint8_t& v) {
    if (!Has(1)) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (!Has(2)) return false;
    v = GetU16(bytes_.data() + pos_);
    pos_ += 2;
    return true;
  }
  bool I32(int32_t& v) {
    if (!Has(4)) return false;
    v = GetI32(bytes_.data() + pos_);
    pos_ += 4;
    return true;
  }
  bool I64(int64_t& v) {
    if (!Has(8)) return false;
    v = GetI64(bytes_.data() + pos_);
    pos_ += 8;
    return true;
  }
  bool Text(std::string& text) {
    uint16_t size = 0;
    // A length over the limit is refused even when the bytes are there, so nothing is accepted
    // that the writer could not have produced.
    if (!U16(size) || size > kFRMaxText || !Has(size)) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), size);
    pos_ += size;
    return true;
  }
  bool Value(TDrvValue& value) {
    uint8_t kind = 0;
    if (!U8(kind)) return false;
    // Clears what the caller passed in, so a failed read leaves an empty value and not the
    // previous one.
    value = TDrvValue();
    switch (static_cast<TDrvKind>(kind)) {
      case TDrvKind::Integer: {
        int32_t v = 0;
        if (!I32(v)) return false;
        value = TDrvValue::OfInteger(v);
        return true;
      }
      case TDrvKind::Boolean: {
        uint8_t v = 0;
        // Only 0 and 1 are valid, the two bytes the writer produces.
        if (!U8(v) || v > 1) return false;
        value = TDrvValue::OfBoolean(v != 0);
        return true;
      }
      case TDrvKind::Currency: {
        int64_t v = 0;
        if (!I64(v)) return false;
        value = TDrvValue::OfCurrency(v);
        return true;
      }
      case TDrvKind::Double:
      case TDrvKind::Date: {
        int64_t bits = 0;
        if (!I64(bits)) return false;
        const double v = std::bit_cast<double>(bits);
        if (!std::isfinite(v)) return false;
        // Both kinds have the same eight bytes on the line and differ only in the kind byte.
        value = kind == static_cast<uint8_t>(TDrvKind::Date) ? TDrvValue::OfDate(v)
                                                             : TDrvValue::OfDouble(v);
        return true;
      }
      case TDrvKind::Text: {
        std::string text;
        if (!Text(text)) return false;
        value = TDrvValue::OfText(text);
        return true;
      }
      default:
        // The width of an unknown kind is not known, so the properties after it cannot be found
        // and the whole payload is refused.
        return false;
    }
  }
  bool Properties(std::vector<TFRProperty>& properties) {
    uint8_t count = 0;
    // The limit also bounds the reserve below, whatever count the payload claims.
    if (!U8(count) || count > kFRMaxProperties) return false;
    properties.clear();
    properties.reserve(count);
    for (uint8_t i = 0; i < count; ++i) {
      uint16_t id = 0;
      TFRProperty p;
      if (!U16(id) || !Value(p.Value)) return false;
      p.Id = id;
      properties.push_back(std::move(p));
    }
    return true;
  }
  // The decoders require this at the end, so a payload with bytes left over is refused.
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  // Compares with what is left instead of adding n to pos_. The subtraction cannot wrap, because
  // pos_ moves only after this check has passed.
  bool Has(size_t n) const { return bytes_.size() - pos_ >= n; }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace

// Field order is tag, sequence, operation, properties, and DecodeFRRequest reads the same order.
// Without properties the payload is 5 bytes, and with start byte, length and checksum the frame is
// 10.
std::vector<uint8_t> EncodeFRRequest(const TFRRequest& request) {
  if (request.Operation < 0 || request.Operation > 0xFFFF)
    RaiseErrorFmt("Неверный номер операции %d"_cp, {request.Operation});
  TPayloadWriter w;
  w.U8(kFRRequestTag);
  w.U8(request.Sequence);
  w.U16(static_cast<uint16_t>(request.Operation));
  w.Properties(request.Properties);
  return w.Frame();
}

// Differs from a request in its tag and in the result code and text that stand before the
// properties. With an empty text and no properties the payload is 11 bytes.
std::vector<uint8_t> EncodeFRReply(const TFRReply& reply) {
  if (reply.Operation < 0 || reply.Operation > 0xFFFF)
    RaiseErrorFmt("Неверный номер операции %d"_cp, {reply.Operation});
  TPayloadWriter w;
  w.U8(kFRReplyTag);
  w.U8(reply.Sequence);
  w.U16(static_cast<uint16_t>(reply.Operation));
  w.I32(reply.Result);
  w.Text(reply.Text);
  w.Properties(reply.Properties);
  return w.Frame();
}

bool DecodeFRRequest(std::span<const uint8_t> payload, TFRRequest& request) {
  TPayloadReader r(payload);
  uint8_t tag = 0;
  uint16_t operation = 0;
  // Filled in place of the caller's request, which is assigned only after the whole payload has
  // been read.
  TFRRequest out;
  // The reads run left to right and stop at the first failure, so their order is the payload's
  // layout.
  if (!r.U8(tag) || tag != kFRRequestTag || !r.U8(out.Sequence) || !r.U16(operation) ||
      !r.Properties(out.Properties) || !r.AtEnd())
    return false;
  out.Operation = operation;
  request = std::move(out);
  return true;
}

bool DecodeFRReply(std::span<const uint8_t> payload, TFRReply& reply) {
  TPayloadReader r(payload);
  uint8_t tag = 0;
  uint16_t operation = 0;
  TFRReply out;
  // The tag test keeps a request from being taken for a reply, although both use the same frame.
  if (!r.U8(tag) || tag != kFRReplyTag || !r.U8(out.Sequence) || !r.U16(operation) ||
      !r.I32(out.Result) || !r.Text(out.Text) || !r.Properties(out.Properties) || !r.AtEnd())
    return false;
  out.Operation = operation;
  reply = std::move(out);
  return true;
}

// --- Frame reader -----------------------------------------------------------------------

TFRFrameReader::TFeed TFRFrameReader::Feed(uint8_t byte) {
  // One byte moves the state at most one step along start, length, payload and checksum. Bytes
  // before a start byte are skipped. Frame is answered on the last checksum byte, and the payload
  // then stays in place until the next frame's length has been accepted or Reset is called.
  switch (state_) {
    case TState::Start:
      if (byte == kFRFrameStart) state_ = TState::Length1;
      return TFeed::Nothing;
    case TState::Length1:
      // Kept for two uses: as half of the length and, if that length proves impossible, as a
      // possible start byte.
      lengthLow_ = byte;
      state_ = TState::Length2;
      return TFeed::Nothing;
    case TState::Length2: {
      const uint8_t b[2] = {lengthLow_, byte};
      length_ = GetU16(b);
      if (length_ == 0 || length_ > kFRMaxPayload) {
        // The start byte was none: search again from the byte after it.
        state_ = lengthLow_ == kFRFrameStart ? TState::Length1 : TState::Start;
        // Feeds the current byte again under the corrected state. Neither Start nor Length1 calls
        // Feed, so this goes one level deep. If noise equal to the start byte comes just before a
        // real frame, the second start byte is recognised here and that frame is still read.
        return Feed(byte);
      }
      // The checksum begins with the two length bytes, as in Frame, and then grows with every
      // payload byte.
      crc_ = FRChecksum(b);
      payload_.clear();
      payload_.reserve(length_);
      state_ = TState::Payload;
      return TFeed::Nothing;
    }
    case TState::Payload:
      payload_.push_back(byte);
      crc_ = FRChecksumStep(crc_, byte);
      // The length is at least 1 by the check above, so this equality is always reached.
      if (payload_.size() == length_) state_ = TState::Check1;
      return TFeed::Nothing;
    case TState::Check1:
      checkLow_ = byte;
      state_ = TState::Check2;
      return TFeed::Nothing;
    case TState::Check2: {
      // Set before the comparison, so a good frame and a damaged one both leave the reader looking
      // for the next start byte.
      state_ = TState::Start;
      const uint8_t b[2] = {checkLow_, byte};
      if (GetU16(b) != crc_) {
        payload_.clear();
        return TFeed::Damaged;
      }
      return TFeed::Frame;
    }
  }
  return TFeed::Nothing;
}

void TFRFrameReader::Reset() {
  // The length and checksum need no clearing, since they are set anew once the next frame's length
  // is read.
  state_ = TState::Start;
  payload_.clear();
}

// --- Operations -------------------------------------------------------------------------

namespace {

// One operation with the identifiers of the properties it reads.
struct TOperationReads {
  int32_t Operation;
  std::vector<int32_t> Reads;
};

// Built on the first call and kept until the program ends, so spans into it stay valid. A new
// operation needs a row here, or the emulator answers frUnknownCommand; the row must name at least
// one property, because an empty list is how an unknown operation is recognised.
const std::vector<TOperationReads>& OperationTable() {
  static const std::vector<TOperationReads> table = {
      {opBeep, {dispPassword}},
      {opCancelCheck, {dispPassword}},
      {opCashIncome, {dispPassword, dispSumm1}},
      {opCloseCheck, {dispPassword}},
      {opConnect, {dispComNumber, dispPortNumber, dispBaudRate, dispTimeout, dispPassword}},
      {opContinuePrint, {dispPassword}},
      {opCutCheck, {dispPassword}},
      {opConnectCheck, {dispPassword}},
      {opFeedDocument, {dispPassword, dispStringQuantity, dispUseReceiptRibbon, dispUseJournalRibbon}},
      {opGetStatus, {dispPassword}},
      {opOpenCheck, {dispPassword}},
      {opPrintBarCode, {dispPassword, dispBarCode}},
      {opDepartmentReport, {dispPassword}},
      {opPrintDocumentTitle, {dispPassword, dispDocumentName, dispDocumentNumber}},
      {opOperationRegReport, {dispPassword}},
      {opReportWithCleaning, {dispPassword}},
      {opReportWithoutCleaning, {dispPassword}},
      {opPrintString, {dispPassword, dispStringForPrinting, dispUseReceiptRibbon, dispUseJournalRibbon}},
      {opPrintWideString,
       {dispPassword, dispStringForPrinting, dispUseReceiptRibbon, dispUseJournalRibbon}},
      {opRepeatDocument, {dispPassword}},
      {opSale,
       {dispPassword, dispSumm1, dispPrice, dispQuantity, dispDepartment, dispTax1, dispTax2,
        dispTax3, dispTax4, dispStringForPrinting}},
      {opSetDate, {dispPassword, dispDate}},
      {opSetTime, {dispPassword, dispTime}},
      {opStopEKLZDocumentPrinting, {dispPassword}},
      {opSysAdminCancelCheck, {dispPassword}},
      {opTaxReport, {dispPassword}},
  };
  return table;
}

}  // namespace

// Lists the operations in the order of the table's rows. The list is made once, so the span handed
// out does not dangle.
std::span<const int32_t> FROperations() {
  static const std::vector<int32_t> operations = [] {
    std::vector<int32_t> list;
    for (const TOperationReads& o : OperationTable()) list.push_back(o.Operation);
    return list;
  }();
  return operations;
}

// Answers an empty span for an operation without a row; this is a normal answer and not an error.
std::span<const int32_t> FROperationReads(int32_t operation) {
  for (const TOperationReads& o : OperationTable())
    if (o.Operation == operation) return o.Reads;
  return {};
}

// --- Result codes -----------------------------------------------------------------------

std::string FRResultText(int32_t code) {
  // The emulator sends these texts inside its replies, so a new one must not exceed kFRMaxText
  // bytes.
  struct TEntry {
    int32_t Code;
    const std::string& Text;
  };
  static const TEntry table[] = {
      {frOK, "Ошибок нет"_cp},
      {frNoLink, "Нет связи"_cp},
      {frNoPort, "Порт не задан"_cp},
      {frPortUnavailable, "COM порт недоступен"_cp},
      {frBadRate, "Неверная скорость обмена"_cp},
      {frDamagedReply, "Искажённый ответ ФР"_cp},
      {frNotConnected, "Порт не открыт"_cp},
      {frWriteFailed, "Ошибка записи в порт"_cp},
      {frUnknownCommand, "Неизвестная команда"_cp},
      {frWrongPassword, "Неверный пароль"_cp},
      {frCheckOpen, "Открыт чек - операция невозможна"_cp},
      {frCheckNotOpen, "Чек не открыт - операция невозможна"_cp},
      {frShiftOpen, "Открыта смена - операция невозможна"_cp},
      {frShiftClosed, "Смена закрыта - операция невозможна"_cp},
      {frBadParameter, "Неверное значение параметра"_cp},
      {frNoPaper, "Нет бумаги"_cp},
      {frOverflow, "Переполнение денежного счётчика"_cp},
      {frNoDocument, "Нет документа для повтора"_cp},
  };
  for (const TEntry& e : table)
    if (e.Code == code) return e.Text;
  // A code without a row still gets a text, with the number in it, so the result is never empty.
  return Format("Ошибка %d"_cp, {code});
}

}  // namespace zn
