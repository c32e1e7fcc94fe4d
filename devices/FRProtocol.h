// The serial protocol between the fiscal register driver (DrvFR.h) and a register, as
// the emulated register (FREmulator.h) speaks it. Both ends include this header and
// nothing else packs or reads these bytes.
//
// Frame (all integers little-endian):
//
//   offset  width  content
//   0       1      0x02, the start byte
//   1       2      N, the length of the payload, 1 .. kFRMaxPayload
//   3       N      payload
//   3 + N   2      CRC-16 (polynomial 0x1021, initial 0xFFFF, not reflected) of the
//                  length and the payload, bytes 1 .. 2 + N
//
// A reader skips every byte until a start byte; a start byte followed by a length out of
// range is dropped and the search goes on with the byte after it. A frame whose checksum
// does not match is damaged and dropped as a whole.
//
// Request payload (driver to register):
//
//   0  1  'Q'
//   1  1  sequence number: the reply carries it back
//   2  2  operation: the method number of the driver
//   4  1  count of properties, at most kFRMaxProperties
//   5  .  the properties the operation reads, each as below
//
// Reply payload (register to driver):
//
//   0  1  'R'
//   1  1  the request's sequence number
//   2  2  the request's operation
//   4  4  result code, signed (0: done)
//   8  2  L, length of the result's description, at most kFRMaxText
//   10 L  the description, CP1251
//   .  1  count of properties, at most kFRMaxProperties
//   .  .  the register's read-only properties, and on a status query (and after closing
//         a receipt) its date and time, serial number, taxpayer number and counters
//
// Property: dispatch identifier (2), kind (1), value by kind: Integer 4 bytes signed;
// Boolean 1 byte, 0 or 1; Currency 8 bytes signed, units of 1/10,000; Double and Date 8
// bytes of an IEEE double, finite; Text a 2-byte length of at most kFRMaxText and the
// CP1251 bytes.
//
// Every length and count is checked against the bounds and against the bytes that are
// there before it is used; a payload that breaks any rule, or holds bytes after its
// last property, is refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

inline constexpr uint8_t kFRFrameStart = 0x02;
inline constexpr size_t kFRMaxPayload = 4096;
inline constexpr size_t kFRFrameOverhead = 5;  // start byte, length, checksum
inline constexpr size_t kFRMaxText = 1024;
inline constexpr size_t kFRMaxProperties = 96;
inline constexpr uint8_t kFRRequestTag = 'Q';
inline constexpr uint8_t kFRReplyTag = 'R';

// The kinds of the driver's property values.
enum class TDrvKind : uint8_t { Integer = 1, Boolean = 2, Currency = 3, Double = 4, Date = 5, Text = 6 };

// One property value. Integer and Boolean (0 or 1) and Currency (units of 1/10,000) use
// Int; Double and Date (a TDateTime) use Float; Text uses Text.
struct TDrvValue {
  TDrvKind Kind = TDrvKind::Integer;
  int64_t Int = 0;
  double Float = 0;
  std::string Text;

  static TDrvValue OfInteger(int32_t value);
  static TDrvValue OfBoolean(bool value);
  static TDrvValue OfCurrency(int64_t units);
  static TDrvValue OfDouble(double value);
  static TDrvValue OfDate(double value);
  static TDrvValue OfText(std::string_view value);
  bool operator==(const TDrvValue& other) const;
};

struct TFRProperty {
  int32_t Id = 0;
  TDrvValue Value;
};

struct TFRRequest {
  uint8_t Sequence = 0;
  int32_t Operation = 0;
  std::vector<TFRProperty> Properties;
  // The property of that identifier; nullptr when the request carries none.
  const TFRProperty* Find(int32_t id) const;
};

struct TFRReply {
  uint8_t Sequence = 0;
  int32_t Operation = 0;
  int32_t Result = 0;
  std::string Text;
  std::vector<TFRProperty> Properties;
};

// The CRC-16 of the frame's bytes, and the step that adds one byte to it.
uint16_t FRChecksum(std::span<const uint8_t> bytes);
uint16_t FRChecksumStep(uint16_t crc, uint8_t byte);

// The whole frames. A request or reply that breaks a bound (too many properties, a text
// too long, a payload too large) raises EZnException: the caller made it.
std::vector<uint8_t> EncodeFRRequest(const TFRRequest& request);
std::vector<uint8_t> EncodeFRReply(const TFRReply& reply);
// The payload as a request or a reply; false when it is not one.
bool DecodeFRRequest(std::span<const uint8_t> payload, TFRRequest& request);
bool DecodeFRReply(std::span<const uint8_t> payload, TFRReply& reply);

// Finds frames in a stream of bytes fed to it in pieces of any size. It holds at most one
// frame's bytes.
class TFRFrameReader {
 public:
  enum class TFeed { Nothing, Frame, Damaged };
  // Takes one byte: Frame when it completed a frame (its payload is Payload() until the
  // next call), Damaged when it completed a frame whose checksum is wrong.
  TFeed Feed(uint8_t byte);
  std::span<const uint8_t> Payload() const { return payload_; }
  // Forgets a frame begun.
  void Reset();

 private:
  enum class TState { Start, Length1, Length2, Payload, Check1, Check2 };
  TState state_ = TState::Start;
  uint8_t lengthLow_ = 0;
  size_t length_ = 0;
  uint8_t checkLow_ = 0;
  uint16_t crc_ = 0;  // of the length and the payload bytes so far
  std::vector<uint8_t> payload_;
};

// The driver's properties by dispatch identifier; a name is the published one where the
// driver has one, else one of its role.
inline constexpr int32_t dispBarCode = 103;
inline constexpr int32_t dispBaudRate = 110;
inline constexpr int32_t dispComNumber = 114;
inline constexpr int32_t dispDate = 122;
inline constexpr int32_t dispDepartment = 123;
inline constexpr int32_t dispDocumentName = 127;
inline constexpr int32_t dispDocumentNumber = 128;
inline constexpr int32_t dispSubmode = 132;
inline constexpr int32_t dispSubmodeText = 133;
inline constexpr int32_t dispSoftBuild = 134;
inline constexpr int32_t dispFlags = 135;
inline constexpr int32_t dispMode = 137;
inline constexpr int32_t dispModeText = 139;
inline constexpr int32_t dispSoftDate = 141;
inline constexpr int32_t dispSoftVersion = 142;
inline constexpr int32_t dispFMSoftBuild = 155;
inline constexpr int32_t dispFMFlags = 156;
inline constexpr int32_t dispFMSoftDate = 158;
inline constexpr int32_t dispFMSoftVersion = 159;
inline constexpr int32_t dispFMFreeRecords = 160;
inline constexpr int32_t dispFMFreeRegistrations = 161;
inline constexpr int32_t dispINN = 162;
inline constexpr int32_t dispHallNumber = 179;
inline constexpr int32_t dispLastDocumentNumber = 186;
inline constexpr int32_t dispPassword = 188;
inline constexpr int32_t dispPortNumber = 191;
inline constexpr int32_t dispPrice = 192;
inline constexpr int32_t dispQuantity = 193;
inline constexpr int32_t dispRegistrationNumber = 199;
inline constexpr int32_t dispResultText = 202;
inline constexpr int32_t dispSerialNumber = 208;
inline constexpr int32_t dispSessionNumber = 209;
inline constexpr int32_t dispStringForPrinting = 216;
inline constexpr int32_t dispStringQuantity = 217;
inline constexpr int32_t dispSumm1 = 218;
inline constexpr int32_t dispTax1 = 224;
inline constexpr int32_t dispTax2 = 225;
inline constexpr int32_t dispTax3 = 226;
inline constexpr int32_t dispTax4 = 227;
inline constexpr int32_t dispTime = 228;
inline constexpr int32_t dispTimeout = 229;
inline constexpr int32_t dispUseJournalRibbon = 242;
inline constexpr int32_t dispUseReceiptRibbon = 243;
inline constexpr int32_t dispReceiptEKLZNumber = 261;
inline constexpr int32_t dispReceiptKPK = 264;
inline constexpr int32_t dispReceiptKPKNumber = 267;
inline constexpr int32_t dispEKLZResultCode = 286;
inline constexpr int32_t dispModeStatus = 481;
inline constexpr int32_t dispPaperAtEntry = 547;
inline constexpr int32_t dispPaperAtExit = 548;

// The Boolean properties of the register's 16 flags and of the fiscal memory's 8, by bit.
inline constexpr int32_t kFRFlagProperties[16] = {166, 195, 210, 211, 190, 143, 168, 197,
                                                  167, 196, 176, 165, 256, 255, 289, 470};
inline constexpr int32_t kFMFlagProperties[8] = {153, 154, 175, 157, 476, 477, 478, 479};

// The driver's operations that the register knows (method numbers).
inline constexpr int32_t opBeep = 8;
inline constexpr int32_t opCancelCheck = 11;
inline constexpr int32_t opCashIncome = 12;
inline constexpr int32_t opCloseCheck = 16;
inline constexpr int32_t opConnect = 18;
inline constexpr int32_t opContinuePrint = 19;
inline constexpr int32_t opCutCheck = 21;
inline constexpr int32_t opConnectCheck = 24;
inline constexpr int32_t opFeedDocument = 34;
inline constexpr int32_t opGetStatus = 44;
inline constexpr int32_t opOpenCheck = 65;
inline constexpr int32_t opPrintBarCode = 67;
inline constexpr int32_t opDepartmentReport = 68;
inline constexpr int32_t opPrintDocumentTitle = 69;
inline constexpr int32_t opOperationRegReport = 70;
inline constexpr int32_t opReportWithCleaning = 71;
inline constexpr int32_t opReportWithoutCleaning = 72;
inline constexpr int32_t opPrintString = 73;
inline constexpr int32_t opPrintWideString = 74;
inline constexpr int32_t opRepeatDocument = 79;
inline constexpr int32_t opSale = 88;
inline constexpr int32_t opSetDate = 91;
inline constexpr int32_t opSetTime = 99;
inline constexpr int32_t opStopEKLZDocumentPrinting = 101;
inline constexpr int32_t opSysAdminCancelCheck = 108;
inline constexpr int32_t opTaxReport = 709;

// Every operation, in method-number order.
std::span<const int32_t> FROperations();
// The properties (dispatch identifiers) that a request of the operation carries; empty
// for a number that is no operation.
std::span<const int32_t> FROperationReads(int32_t operation);

// Result codes. The driver's own (no register involved) are negative, the register's
// refusals positive; FRResultText holds the description of each.
inline constexpr int32_t frOK = 0;
inline constexpr int32_t frNoLink = -1;           // no answer within Timeout
inline constexpr int32_t frNoPort = -2;           // port 0 or a negative port
inline constexpr int32_t frPortUnavailable = -3;  // the device cannot be opened
inline constexpr int32_t frBadRate = -4;          // a rate code outside the table
inline constexpr int32_t frDamagedReply = -5;     // a reply that is not one
inline constexpr int32_t frNotConnected = -6;     // an operation before a connection
inline constexpr int32_t frWriteFailed = -7;      // the request could not be sent
inline constexpr int32_t frUnknownCommand = 1;
inline constexpr int32_t frWrongPassword = 2;
inline constexpr int32_t frCheckOpen = 3;
inline constexpr int32_t frCheckNotOpen = 4;
inline constexpr int32_t frShiftOpen = 5;
inline constexpr int32_t frShiftClosed = 6;
inline constexpr int32_t frBadParameter = 7;
inline constexpr int32_t frNoPaper = 8;
inline constexpr int32_t frOverflow = 9;
inline constexpr int32_t frNoDocument = 10;

// The description of a result code; "Ошибка %d" for a code outside the table.
std::string FRResultText(int32_t code);

}  // namespace zn
