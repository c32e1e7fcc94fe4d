// The fiscal register driver: the driver object that the register's adapters call, with
// the register maker's properties and operations, over a serial line.
//
// `TDrvFR` keeps a value for every property of its table (FRProtocol.h names them by
// dispatch identifier) and offers every operation by its method number. A property
// keeps its value until it is set again or, for the read-only ones and those the
// register reports (its date and time, serial number, taxpayer number, counters and
// EKLZ result code), until a reply of the register brings a new one. An operation sends
// the register one request with the properties the operation reads and answers the
// register's result code; property 202 then holds the description of that result.
//
// Port map. Connecting (operation 18) uses the one of ComNumber and PortNumber that was
// set last (ComNumber while neither was): COM port N is the device file named by the
// setting devices\ComN, by default "/dev/ttyS" followed by N - 1; port number P is the
// one named by devices\PortP, by default "/dev/ttyUSB" followed by P. The port opens in
// raw mode at the rate of BaudRate's code (SerialPort.h) and stays open, unchanged while
// a later connect names the same device and rate, until a connect fails or the driver is
// freed.
//
// Failures of the line are result codes, never exceptions: port 0 (frNoPort), a device
// that cannot be opened (frPortUnavailable), a rate code outside the table (frBadRate),
// an operation before a connection (frNotConnected), no reply within Timeout
// milliseconds (frNoLink), a reply that breaks the protocol (frDamagedReply). Every
// exchange, the write of the request and the read of the reply, ends by Timeout after it
// began. What raises is a misuse of the driver object itself, as a failed dispatch call
// would: an unknown dispatch identifier or method number, writing a read-only property,
// a value of another kind, a text longer than a frame may carry.
//
// A driver belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "devices/FRProtocol.h"
#include "foundation/platform/DateUtils.h"

namespace zn {

class TSerialPort;

// The settings of the port map.
inline constexpr std::string_view kDevicesSection = "devices";

struct TDrvPropInfo {
  int32_t Id;
  std::string_view Name;  // the published name; empty for the unnamed ones
  TDrvKind Kind;
  bool ReadOnly;
  // Set by a reply of the register: the read-only properties and the writable ones the
  // register reports.
  bool Reported;
};

class TDrvFR {
 public:
  TDrvFR();
  ~TDrvFR();
  TDrvFR(const TDrvFR&) = delete;
  TDrvFR& operator=(const TDrvFR&) = delete;

  // The entry of the table; nullptr for an identifier that is not in it.
  static const TDrvPropInfo* FindProperty(int32_t dispId);
  // Every property of the table, by identifier.
  static const std::map<int32_t, TDrvPropInfo>& Properties();

  // Raise EZnException for an identifier outside the table, and the setters also for a
  // read-only property, a value of another kind or a text over kFRMaxText bytes.
  TDrvValue GetProperty(int32_t dispId) const;
  void SetProperty(int32_t dispId, const TDrvValue& value);

  int32_t GetInteger(int32_t dispId) const;
  bool GetBoolean(int32_t dispId) const;
  int64_t GetCurrency(int32_t dispId) const;
  double GetDouble(int32_t dispId) const;
  TDateTime GetDate(int32_t dispId) const;
  std::string GetText(int32_t dispId) const;
  void SetInteger(int32_t dispId, int32_t value);
  void SetBoolean(int32_t dispId, bool value);
  void SetCurrency(int32_t dispId, int64_t units);
  void SetDouble(int32_t dispId, double value);
  void SetDate(int32_t dispId, TDateTime value);
  void SetText(int32_t dispId, std::string_view value);

  // Runs the operation of that method number and answers its result code; raises
  // EZnException for a number that is no operation of the driver.
  int32_t CallMethod(int32_t number);

  bool Connected() const;
  // The device file of the open port; empty when none is open.
  std::string PortPath() const;

 private:
  TDrvValue& Slot(int32_t dispId, TDrvKind kind, bool writing);
  const TDrvValue& Slot(int32_t dispId, TDrvKind kind) const;
  // The device file of the port that ComNumber or PortNumber names; frOK or the code
  // that refuses it.
  int32_t ResolvePort(std::string& osPath) const;
  int32_t Connect();
  // One request and its reply within Timeout.
  int32_t Exchange(int32_t operation);
  int32_t ApplyReply(const TFRReply& reply);
  // Stores the result code's description in property 202 and answers the code.
  int32_t Finish(int32_t code, std::string_view text);
  int32_t Fail(int32_t code);

  std::map<int32_t, TDrvValue> values_;
  bool byPortNumber_ = false;
  uint8_t sequence_ = 0;
  std::unique_ptr<TSerialPort> port_;
};

}  // namespace zn
