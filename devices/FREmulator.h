// The emulated fiscal register: what stands in for the hardware on the other end of the
// driver's serial line (FRProtocol.h).
//
// `TFREmulator` keeps the state of one register (its shift, the open receipt and its
// total, the shift's totals, the document and KPK counters, the EKLZ number, its clock,
// its flags and the operator password) and answers requests as a register does:
// operations it cannot do now are refused with the register's result codes of
// FRProtocol.h, and the state then stays as it was. Lines it prints are kept (and handed
// to OnPrint).
//
// `Start` opens a pseudo-terminal pair and serves its master side on a thread of its
// own; the driver opens the slave side (SlavePath) as its COM port. The emulator keeps a
// descriptor of the slave open itself, so that the line never hangs up when a driver
// closes its port, and puts the line into raw mode before anyone writes to it. Damaged
// requests are dropped unanswered, as a register drops a frame it cannot read.
//
// State, the requests seen and the printed lines are guarded by one lock, so a test may
// read and change them while the thread serves; Handle is the register's logic alone and
// takes the same lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "devices/FRProtocol.h"
#include "foundation/platform/DateUtils.h"

namespace zn {

struct TFRRegisterState {
  int32_t OperatorPassword = 30;
  bool ShiftOpen = false;
  bool CheckOpen = false;
  int64_t CheckTotal = 0;       // of the open receipt, units of 1/10,000
  int64_t ShiftSales = 0;       // receipts closed in the shift
  int64_t ShiftCashIncome = 0;  // cash put in during the shift
  int32_t DocumentNumber = 0;   // of the last document
  bool HasLastDocument = false;
  int32_t KPKNumber = 0;        // of the last closed receipt
  int64_t KPK = 0;              // of the last closed receipt
  std::string EKLZNumber = "0000123456";
  int32_t EKLZResultCode = 0;
  int32_t SessionNumber = 0;    // of the last closed shift
  int32_t RegistrationNumber = 1;
  int32_t FreeRegistrations = 15;
  int32_t FreeFMRecords = 2100;
  int32_t HallNumber = 1;
  int32_t ModeStatus = 0;
  std::string SerialNumber = "00012345";
  std::string INN = "7700000000";
  std::string SoftVersion = "A.4";
  int32_t SoftBuild = 4000;
  TDateTime SoftDate = 0;
  std::string FMSoftVersion = "A.1";
  int32_t FMSoftBuild = 120;
  TDateTime FMSoftDate = 0;
  // The clock: its reading when it was last set; it runs on from there.
  TDateTime Clock = 0;
  // By bit, as the status report lists them; PaperAtEntry and PaperAtExit apart.
  bool FRFlags[16] = {};
  bool FMFlags[8] = {};
  bool PaperAtEntry = true;
  bool PaperAtExit = true;

  // A register as it leaves the factory: both ribbons in, levers down, EKLZ fitted, two
  // decimal places, its clock at the moment of the call.
  static TFRRegisterState Default();
};


class TFREmulator {
 public:
  TFREmulator();
  ~TFREmulator();
  TFREmulator(const TFREmulator&) = delete;
  TFREmulator& operator=(const TFREmulator&) = delete;

  // Opens the pseudo-terminal and starts serving; raises EOSError when the system
  // refuses a pseudo-terminal.
  void Start();
  // Stops the thread and closes the line; nothing when not started.
  void Stop();
  // The file-system path of the slave side; empty before Start.
  std::string SlavePath() const { return slavePath_; }

  // The register's answer to a request (no line involved).
  TFRReply Handle(const TFRRequest& request);

  TFRRegisterState State() const;
  void SetState(const TFRRegisterState& state);
  // The requests received, in order.
  std::vector<TFRRequest> Requests() const;
  // The operations of the requests seen, in order.
  std::vector<int32_t> Operations() const;
  void ClearRequests();
  std::vector<std::string> Printed() const;
  // While silent the register reads requests and answers none.
  void SetSilent(bool silent) { silent_ = silent; }
  // Bytes of each reply frame pass through the filter before they are written, so that a
  // test can damage, delay or precede them; nothing by default.
  void SetReplyFilter(std::function<std::vector<uint8_t>(std::vector<uint8_t>)> filter);

  // Called on the serving thread with every line printed; set before Start.
  std::function<void(const std::string& line, bool wide)> OnPrint;

 private:
  void Serve();
  void Answer(std::span<const uint8_t> payload);
  // The register's logic of one operation under the lock; frOK or the refusal.
  int32_t Operate(const TFRRequest& request);
  void AddReported(const TFRRequest& request, TFRReply& reply) const;
  TDateTime ClockNow() const;
  void SetClock(TDateTime value);
  void Print(const std::string& line, bool wide);
  int32_t PrintLine(const TFRRequest& request, bool wide);

  // Guarded by lock_: the register's state, what it saw and printed, the reply filter.
  mutable std::mutex lock_;
  TFRRegisterState state_;
  std::chrono::steady_clock::time_point clockSetAt_;
  std::vector<TFRRequest> requests_;
  std::vector<std::string> printed_;
  std::function<std::vector<uint8_t>(std::vector<uint8_t>)> replyFilter_;

  std::atomic<bool> silent_{false};
  int master_ = -1;
  int slave_ = -1;
  int wake_[2] = {-1, -1};
  std::string slavePath_;
  std::thread thread_;
};

}  // namespace zn
