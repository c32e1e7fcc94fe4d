// The fiscal register facade that scripts use in the same process, and the register's
// status report.
//
// A `TFRDriver` holds one register adapter and runs commands on it. A command of this
// family (`fr::TFRDriverCommand` and its descendants) is a small record of input and
// output fields with a numeric code; the adapter `TShtrihMFRKDriver` executes each code
// on its own driver object (DrvFR.h), which it makes at its first operation and keeps,
// with every property value, until it is freed. After every code, also when an operation
// raised, the command's result text is the driver's description of the last result
// (property 202). The kind command (code 1) is the facade's own: kind 0 puts a new
// Shtrih-M adapter in place of the current one, which is freed and so closes its port.
//
// The commands' XML form puts each field in an attribute of the given node: integers in
// decimal, Booleans as "True" or "False" (read back also as a number, non-zero true),
// currencies as decimal amounts in the system's number format ("12,3456"; read back
// through a float rounded to the nearest ten-thousandth), the dates and times of codes
// 9 and 28 in the short date and long time formats, those of codes 17 and 18 as a date
// and time; texts are CP1251 inside and UTF-8 in the document. An attribute that is
// missing leaves its field as it is; one that cannot be read raises EConvertError.
//
// A driver, its adapter and their commands belong to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/DateUtils.h"
#include "foundation/platform/Rtti.h"

namespace pugi {
class xml_node;
}

namespace zn {

class TDrvFR;

namespace fr {

class TFRDriverCommand : public TObject {
  ZN_CLASS(TFRDriverCommand, TObject)

 public:
  TFRDriverCommand() = default;

  virtual void LoadFromXML(const pugi::xml_node& node);
  virtual void SaveToXML(pugi::xml_node& node) const;
  virtual int32_t GetCode() const = 0;
  bool Succeeded() const { return Result == 0; }

  int32_t Result = -1;
  std::string ResultText;
};

// Code 1: the kind of register (0 Shtrih-M).
class TFRDC_SelectKind : public TFRDriverCommand {
  ZN_CLASS(TFRDC_SelectKind, TFRDriverCommand)

 public:
  TFRDC_SelectKind() = default;
  explicit TFRDC_SelectKind(uint8_t kind) : Kind(kind) {}
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 1; }

  uint8_t Kind = 0;
};

// Code 3: shift report without clearing.
class TFRDC_SmenaRep : public TFRDriverCommand {
  ZN_CLASS(TFRDC_SmenaRep, TFRDriverCommand)

 public:
  int32_t GetCode() const override { return 3; }
};

// Code 4: shift report with clearing.
class TFRDC_SMENAREPWITHGASHENIE : public TFRDriverCommand {
  ZN_CLASS(TFRDC_SMENAREPWITHGASHENIE, TFRDriverCommand)

 public:
  int32_t GetCode() const override { return 4; }
};

// Code 7 (or 20, a wide line, with Code set so): a line to print.
class TFRDC_PRINTSTRING : public TFRDriverCommand {
  ZN_CLASS(TFRDC_PRINTSTRING, TFRDriverCommand)

 public:
  TFRDC_PRINTSTRING() = default;
  TFRDC_PRINTSTRING(std::string_view text, bool receiptRibbon, bool journalRibbon)
      : Text(text), ReceiptRibbon(receiptRibbon), JournalRibbon(journalRibbon) {}
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return Code; }

  std::string Text;
  bool ReceiptRibbon = false;
  bool JournalRibbon = false;
  int32_t Code = 7;
};

// Code 8: open a receipt.
class TFRDC_CHEQUEOPEN : public TFRDriverCommand {
  ZN_CLASS(TFRDC_CHEQUEOPEN, TFRDriverCommand)

 public:
  int32_t GetCode() const override { return 8; }
};

// Code 9: close the receipt; the outputs come from the driver afterwards.
class TFRDC_CHEQUECLOSE : public TFRDriverCommand {
  ZN_CLASS(TFRDC_CHEQUECLOSE, TFRDriverCommand)

 public:
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 9; }

  TDateTime KPKTime = 0;
  int32_t KPKNumber = 0;
  TDateTime KPKDate = 0;
  int32_t DocumentNumber = 0;
  int64_t KPK = 0;  // the document's result, units of 1/10,000
  std::string EKLZNumber;
};

// Code 10: a sale.
class TFRDC_SALE : public TFRDriverCommand {
  ZN_CLASS(TFRDC_SALE, TFRDriverCommand)

 public:
  TFRDC_SALE() = default;
  TFRDC_SALE(int32_t department, int64_t price, double quantity, int64_t sum, std::string_view text,
             int32_t tax1, int32_t tax2, int32_t tax3, int32_t tax4)
      : Text(text), Department(department), Price(price), Quantity(quantity), Sum(sum),
        Tax2(tax2), Tax3(tax3), Tax1(tax1), Tax4(tax4) {}
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 10; }

  std::string Text;
  int32_t Department = 0;
  int64_t Price = 0;
  double Quantity = 0;
  int64_t Sum = 0;
  int32_t Tax2 = 0;
  int32_t Tax3 = 0;
  int32_t Tax1 = 0;
  int32_t Tax4 = 0;
};

// Code 14: cancel the open receipt.
class TFRDC_CancelCheck : public TFRDriverCommand {
  ZN_CLASS(TFRDC_CancelCheck, TFRDriverCommand)

 public:
  int32_t GetCode() const override { return 14; }
};

// Code 15: cancel the open receipt with the system administrator's rights.
class TFRDC_SysAdminCancelCheck : public TFRDriverCommand {
  ZN_CLASS(TFRDC_SysAdminCancelCheck, TFRDriverCommand)

 public:
  int32_t GetCode() const override { return 15; }
};

// Code 16: cash income.
class TFRDC_CashInCome : public TFRDriverCommand {
  ZN_CLASS(TFRDC_CashInCome, TFRDriverCommand)

 public:
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 16; }

  int64_t Sum = 0;
};

// Code 17: set the register's date.
class TFRDC_SetDate : public TFRDriverCommand {
  ZN_CLASS(TFRDC_SetDate, TFRDriverCommand)

 public:
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 17; }

  TDateTime Date = 0;
};

// Code 18: set the register's time.
class TFRDC_SetTime : public TFRDriverCommand {
  ZN_CLASS(TFRDC_SetTime, TFRDriverCommand)

 public:
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 18; }

  TDateTime Time = 0;
};

// Code 19: continue interrupted printing.
class TFRDC_ContinuePrint : public TFRDriverCommand {
  ZN_CLASS(TFRDC_ContinuePrint, TFRDriverCommand)

 public:
  int32_t GetCode() const override { return 19; }
};

// Code 21: print a document title.
class TFRDC_PrintDocumentTitle : public TFRDriverCommand {
  ZN_CLASS(TFRDC_PrintDocumentTitle, TFRDriverCommand)

 public:
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 21; }

  std::string DocumentName;
  int32_t DocumentNumber = 0;
};

// Code 22: feed lines.
class TFRDC_FeedDocument : public TFRDriverCommand {
  ZN_CLASS(TFRDC_FeedDocument, TFRDriverCommand)

 public:
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 22; }

  int32_t LineCount = 0;
  bool ReceiptRibbon = false;
  bool JournalRibbon = false;
};

// Code 23: print a barcode.
class TFRDC_PrintBarcode : public TFRDriverCommand {
  ZN_CLASS(TFRDC_PrintBarcode, TFRDriverCommand)

 public:
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 23; }

  std::string Barcode;
};

// Code 25: the operator password the driver uses from now on.
class TFRDC_SetPassword : public TFRDriverCommand {
  ZN_CLASS(TFRDC_SetPassword, TFRDriverCommand)

 public:
  TFRDC_SetPassword() = default;
  explicit TFRDC_SetPassword(int32_t password) : Password(password) {}
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 25; }

  int32_t Password = 0;
};

// Code 26: the EKLZ result code the driver holds.
class TFRDC_GetEKLZResultCode : public TFRDriverCommand {
  ZN_CLASS(TFRDC_GetEKLZResultCode, TFRDriverCommand)

 public:
  int32_t GetCode() const override { return 26; }

  int32_t EKLZResultCode = 0;
};

// Code 27: connect and run the work test.
class TFRDC_WorkTest : public TFRDriverCommand {
  ZN_CLASS(TFRDC_WorkTest, TFRDriverCommand)

 public:
  int32_t GetCode() const override { return 27; }
};

// Code 28: the date and time the driver holds.
class TFRDC_GetDateTime : public TFRDriverCommand {
  ZN_CLASS(TFRDC_GetDateTime, TFRDriverCommand)

 public:
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 28; }

  TDateTime Date = 0;
  TDateTime Time = 0;
};

// Code 29: connect with these settings.
class TFRDC_Connect : public TFRDriverCommand {
  ZN_CLASS(TFRDC_Connect, TFRDriverCommand)

 public:
  TFRDC_Connect() = default;
  TFRDC_Connect(int32_t port, int32_t rate, int32_t timeout, std::string_view host)
      : Rate(rate), Port(port), Timeout(timeout), Host(host) {}
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 29; }

  int32_t Rate = 0;
  int32_t Port = 0;
  int32_t Timeout = 0;
  std::string Host;  // kept; the register adapter does not use it
};

// Code 30: the mode text and the full status report.
class TFRDC_ModeInfo : public TFRDriverCommand {
  ZN_CLASS(TFRDC_ModeInfo, TFRDriverCommand)

 public:
  void LoadFromXML(const pugi::xml_node& node) override;
  void SaveToXML(pugi::xml_node& node) const override;
  int32_t GetCode() const override { return 30; }

  std::string Info;
  std::string InfoFull;
};

}  // namespace fr

// A register adapter: executes commands of the facade on one kind of register.
class TFRAdapter : public TObject {
  ZN_CLASS(TFRAdapter, TObject)

 public:
  virtual int32_t Execute(fr::TFRDriverCommand& command) = 0;
};

class TShtrihMFRKDriver : public TFRAdapter {
  ZN_CLASS(TShtrihMFRKDriver, TFRAdapter)

 public:
  TShtrihMFRKDriver();
  ~TShtrihMFRKDriver() override;

  int32_t Execute(fr::TFRDriverCommand& command) override;
  // The status report and the mode text of the register.
  std::string StatusText();
  std::string ModeText();
  // The driver object, made at its first use.
  TDrvFR& Driver();

 private:
  int32_t Run(fr::TFRDriverCommand& command);

  std::unique_ptr<TDrvFR> driver_;
};

class TFRDriver {
 public:
  TFRDriver();
  ~TFRDriver();
  TFRDriver(const TFRDriver&) = delete;
  TFRDriver& operator=(const TFRDriver&) = delete;

  // Runs the command and answers its result, which the command and LastResult keep
  // too. A command other than the kind command before any adapter was chosen raises
  // EZnException.
  int32_t Execute(fr::TFRDriverCommand& command);

  int32_t LastResult = -1;
  // nullptr until a kind command chose one.
  TFRAdapter* Adapter() const { return adapter_.get(); }

 private:
  std::unique_ptr<TFRAdapter> adapter_;
};

// The status report of the register behind the driver: empty when the status query (44)
// fails, else 50 lines, each ended by CR LF.
std::string FRStatusReport(TDrvFR& driver);
// "%d-%s; %d-%s" of the mode and submode numbers and descriptions the driver holds.
std::string FRModeText(const TDrvFR& driver);
// The text of register flag bit 0..15 and of fiscal-memory flag bit 0..7 as the driver
// holds them; "Неправильный номер бита" for another bit.
std::string StatusBitTextFR(int32_t bit, const TDrvFR& driver);
std::string StatusBitTextFP(int32_t bit, const TDrvFR& driver);
// "<есть>" or "<нет>".
std::string PresenceText(bool flag);

// A trimmed text of hexadecimal digits as a 32-bit integer (eight digits with the top
// bit set give a negative number); 0 for an empty text, another character, a sign or a
// value over 32 bits.
int32_t HexStrToInt(std::string_view text);

// Start-up of the unit: its log channel "uFRDriver".
void RegisterFRDriver();
void UnregisterFRDriver();

}  // namespace zn
