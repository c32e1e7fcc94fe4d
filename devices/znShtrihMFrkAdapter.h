// The Shtrih-M fiscal register adapter and the 30 command classes it executes.
//
// The commands (`zna::TFRDC_*`) carry their fields in child 3 of their block
// (znAdapterCustom.h) at the positions below. FLOAT amounts hold the currency value
// divided by 10,000 and are read back times 10,000 rounded to the nearest unit, halves
// to even; an amount outside the currency range, or one that is not a number, fails the
// read with EZnException. Quantities are plain doubles. Dates are texts in the system's
// short date format and times in its long time format, so both ends need the same
// formats.
//
//   TFRDC_PRINTSTRING, TFRDC_PrintWideString  1 STR text, 2 BOOL receipt ribbon,
//                                             3 BOOL journal ribbon
//   TFRDC_CHEQUECLOSE   outputs 1 INT document number, 2 INT KPK number, 3 FLOAT KPK,
//                       4 STR KPK date, 5 STR KPK time, 6 STR EKLZ number
//   TFRDC_SALE          1 FLOAT price, 2 FLOAT quantity, 3 INT department, 4 STR text,
//                       5 FLOAT sum, 6..9 INT tax 1..4
//   TFRDC_CashInCome    1 FLOAT sum
//   TFRDC_SetDate       1 STR date;  TFRDC_SetTime 1 STR time
//   TFRDC_PrintDocumentTitle  1 INT document number, 2 STR document name
//   TFRDC_FeedDocument  1 INT line count, 2 BOOL receipt ribbon, 3 BOOL journal ribbon
//   TFRDC_PrintBarcode  1 STR barcode
//   TFRDC_SetPassword   1 INT password
//   TFRDC_GetEKLZResultCode  output 1 INT EKLZ result code
//   TFRDC_GetDateTime   outputs 1 STR date, 2 STR time
//   TFRDC_Connect       1 INT port, 2 INT rate, 3 INT timeout (the host is not packed)
//   TFRDC_ModeInfo      outputs 1 STR info, 2 STR full info
//   TFRDC_Salecheque    inputs 1 FLOAT price, 2 FLOAT quantity, 3 INT department,
//                       4 STR goods text, 5 FLOAT sum, 6..8 STR lines 1..3,
//                       15 INT password (0 keeps the driver's); outputs 9 INT document
//                       number, 10 INT KPK number, 11 FLOAT KPK, 12 STR KPK date,
//                       13 STR KPK time, 14 STR EKLZ number
//
// The other fourteen classes have no fields.
//
// `TZnShtrihMFrkAdapter` owns one driver object (DrvFR.h), made at its first use and
// kept with its property values (password, connection settings) for the adapter's life.
// A connect command sets the connection; every other command first connects with the
// settings the driver holds and returns a failing connect's code at once, its outputs
// untouched. After every command, also when a step raised, its result text is the
// driver's description of the last result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/znAdapterCustom.h"
#include "foundation/platform/DateUtils.h"

namespace zn {

class TDrvFR;

namespace zna {

// A command without fields of its own.
#define ZN_PLAIN_ADAPTER_COMMAND(Name)       \
  class Name : public TZnAdapterCommand {    \
    ZN_CLASS(Name, TZnAdapterCommand)        \
                                             \
   public:                                   \
    Name() = default;                        \
  };

ZN_PLAIN_ADAPTER_COMMAND(TFRDC_Beep)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_DocRepeat)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_CUTCHEQUE)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_CHEQUEOPEN)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_SmenaRep)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_SMENAREPWITHGASHENIE)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_PrintDepartmentReport)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_PrintTaxReport)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_PrintOperationReg)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_CancelCheck)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_SysAdminCancelCheck)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_ContinuePrint)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_StopEKLZDocumentPrinting)
ZN_PLAIN_ADAPTER_COMMAND(TFRDC_WorkTest)

#undef ZN_PLAIN_ADAPTER_COMMAND

class TFRDC_PRINTSTRING : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_PRINTSTRING, TZnAdapterCommand)

 public:
  TFRDC_PRINTSTRING() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  std::string Text;
  bool ReceiptRibbon = false;
  bool JournalRibbon = false;
};

class TFRDC_PrintWideString : public TFRDC_PRINTSTRING {
  ZN_CLASS(TFRDC_PrintWideString, TFRDC_PRINTSTRING)

 public:
  TFRDC_PrintWideString() = default;
};

class TFRDC_CHEQUECLOSE : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_CHEQUECLOSE, TZnAdapterCommand)

 public:
  TFRDC_CHEQUECLOSE() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  int32_t DocumentNumber = 0;
  int32_t KPKNumber = 0;
  int64_t KPK = 0;
  TDateTime KPKDate = 0;
  TDateTime KPKTime = 0;
  std::string EKLZNumber;
};

class TFRDC_SALE : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_SALE, TZnAdapterCommand)

 public:
  TFRDC_SALE() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  int64_t Price = 0;
  double Quantity = 0;
  int32_t Department = 0;
  std::string Text;
  int64_t Sum = 0;
  int32_t Tax1 = 0;
  int32_t Tax2 = 0;
  int32_t Tax3 = 0;
  int32_t Tax4 = 0;
};

class TFRDC_CashInCome : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_CashInCome, TZnAdapterCommand)

 public:
  TFRDC_CashInCome() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  int64_t Sum = 0;
};

class TFRDC_SetDate : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_SetDate, TZnAdapterCommand)

 public:
  TFRDC_SetDate() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  TDateTime Date = 0;
};

class TFRDC_SetTime : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_SetTime, TZnAdapterCommand)

 public:
  TFRDC_SetTime() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  TDateTime Time = 0;
};

class TFRDC_PrintDocumentTitle : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_PrintDocumentTitle, TZnAdapterCommand)

 public:
  TFRDC_PrintDocumentTitle() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  int32_t DocumentNumber = 0;
  std::string DocumentName;
};

class TFRDC_FeedDocument : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_FeedDocument, TZnAdapterCommand)

 public:
  TFRDC_FeedDocument() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  int32_t LineCount = 0;
  bool ReceiptRibbon = false;
  bool JournalRibbon = false;
};

class TFRDC_PrintBarcode : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_PrintBarcode, TZnAdapterCommand)

 public:
  TFRDC_PrintBarcode() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  std::string Barcode;
};

class TFRDC_SetPassword : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_SetPassword, TZnAdapterCommand)

 public:
  TFRDC_SetPassword() = default;
  explicit TFRDC_SetPassword(int32_t password) : Password(password) {}
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  int32_t Password = 0;
};

class TFRDC_GetEKLZResultCode : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_GetEKLZResultCode, TZnAdapterCommand)

 public:
  TFRDC_GetEKLZResultCode() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  int32_t EKLZResultCode = 0;
};

class TFRDC_GetDateTime : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_GetDateTime, TZnAdapterCommand)

 public:
  TFRDC_GetDateTime() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  TDateTime Date = 0;
  TDateTime Time = 0;
};

class TFRDC_Connect : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_Connect, TZnAdapterCommand)

 public:
  TFRDC_Connect() = default;
  TFRDC_Connect(int32_t port, int32_t rate, int32_t timeout, std::string_view host)
      : Port(port), Rate(rate), Timeout(timeout), Host(host) {}
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  int32_t Port = 0;
  int32_t Rate = 0;
  int32_t Timeout = 0;
  std::string Host;  // kept in the object, not packed
};

class TFRDC_ModeInfo : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_ModeInfo, TZnAdapterCommand)

 public:
  TFRDC_ModeInfo() = default;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  std::string Info;
  std::string InfoFull;
};

// A whole receipt: open, one sale, up to three lines, close.
class TFRDC_Salecheque : public TZnAdapterCommand {
  ZN_CLASS(TFRDC_Salecheque, TZnAdapterCommand)

 public:
  TFRDC_Salecheque() = default;
  TFRDC_Salecheque(int32_t department, int64_t price, double quantity, int64_t sum,
                   std::string_view goodsText, std::string_view line1, std::string_view line2,
                   std::string_view line3, int32_t password)
      : Price(price), Quantity(quantity), Department(department), GoodsText(goodsText),
        Sum(sum), Line1(line1), Line2(line2), Line3(line3), Password(password) {}
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) const override;

  int64_t Price = 0;
  double Quantity = 0;
  int32_t Department = 0;
  std::string GoodsText;
  int64_t Sum = 0;
  std::string Line1;
  std::string Line2;
  std::string Line3;
  int32_t Password = 0;
  // Outputs.
  int32_t DocumentNumber = 0;
  int32_t KPKNumber = 0;
  int64_t KPK = 0;
  TDateTime KPKDate = 0;
  TDateTime KPKTime = 0;
  std::string EKLZNumber;
};

}  // namespace zna

class TZnShtrihMFrkAdapter : public TZnAdapterCustom {
  ZN_CLASS(TZnShtrihMFrkAdapter, TZnAdapterCustom)

 public:
  TZnShtrihMFrkAdapter();
  ~TZnShtrihMFrkAdapter() override;

  int32_t Execute(TZnAdapterCommand& command) override;
  // "shtrih-m frk".
  std::string GetName() const override;
  // Connects with the integers "port" (1), "rate" (6) and "timeout" (100) of the section.
  void Configure(const TMemIniFile& ini, std::string_view section) override;
  std::string GetModeText() override { return ModeText(); }
  std::string GetStatusText() override { return StatusText(); }

  std::string ModeText();
  std::string StatusText();
  // The driver object, made at its first use.
  TDrvFR& Driver();

 private:
  int32_t Run(TZnAdapterCommand& command);

  std::unique_ptr<TDrvFR> driver_;
};

// Start-up of the unit: the log channel "znShtrihMFrkAdapter", the adapter in
// TZnAdapters and the 30 commands in TZnaCommands (after RegisterZnAdapterCustom).
void RegisterZnShtrihMFrkAdapter();
void UnregisterZnShtrihMFrkAdapter();

}  // namespace zn
