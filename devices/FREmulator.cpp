/*
 * Plays the register's end of a serial line. Bytes that Serve reads from the master side of a
 * pseudo-terminal are built into frames, decoded by Answer, run through Handle and answered on the
 * same descriptor. Handle holds lock_ from start to finish, so Operate, AddReported, ClockNow,
 * SetClock and the printing helpers rely on their caller's lock; locking again inside them would
 * deadlock, since the mutex is not recursive. Start creates the descriptors before the thread that
 * uses them, and Stop ends the thread before it closes them.
 */
#include "devices/FREmulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "devices/platform/SerialPort.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// The register's limits: departments, tax groups, lines one feed may advance.
constexpr int32_t kDepartments = 16;
constexpr int32_t kTaxGroups = 4;
constexpr int32_t kMaxFeedLines = 255;
// The currency range, in units.
constexpr long double kCurrencyLimit = 9223372036854775807.0L;

// Mode numbers and their descriptions.
constexpr int32_t kModeShiftOpen = 2;
constexpr int32_t kModeShiftClosed = 4;
constexpr int32_t kModeDocumentOpen = 8;

// Adds only when the sum fits in 64 bits. On overflow the total keeps its old value, which lets
// Operate refuse an operation without undoing anything.
bool AddChecked(int64_t& total, int64_t amount) {
  int64_t sum = 0;
  if (__builtin_add_overflow(total, amount, &sum)) return false;
  total = sum;
  return true;
}

// Leaves -1 behind, so closing the same descriptor twice does nothing. Start's failure path and
// repeated Stop calls depend on this.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// Flags 0 and 1 stand for journal and receipt paper in PrintLine and in the feed operation. Both
// start true here, otherwise a request naming a ribbon would be answered with frNoPaper.
TFRRegisterState TFRRegisterState::Default() {
  TFRRegisterState s;
  s.Clock = Now();
  s.SoftDate = EncodeDate(2004, 6, 15);
  s.FMSoftDate = EncodeDate(2003, 11, 20);
  // Journal and receipt rolls, two decimal places, EKLZ, both optical sensors, both
  // thermal-head levers down, three decimal places in quantities.
  for (int bit : {0, 1, 4, 5, 6, 7, 8, 9, 15}) s.FRFlags[bit] = true;
  // Fiscal memory 1, licence entered, battery above 80 %.
  for (int bit : {0, 2, 4}) s.FMFlags[bit] = true;
  return s;
}

// Takes the steady-clock mark right after the state reads the time, so ClockNow runs on from the
// moment of construction.
TFREmulator::TFREmulator()
    : state_(TFRRegisterState::Default()), clockSetAt_(std::chrono::steady_clock::now()) {}

TFREmulator::~TFREmulator() {
  Stop();
}

// --- The line ---------------------------------------------------------------------------

void TFREmulator::Start() {
  // A second Start while the thread runs keeps the existing line and its path.
  if (thread_.joinable()) return;
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) RaiseLastOSError("posix_openpt");
  char name[256];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
    // errno is saved before CloseFd, because close may overwrite it and the exception would then
    // name the wrong error.
    const int err = errno;
    CloseFd(master_);
    RaiseOSError(err, "pseudo-terminal");
  }
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The master is made non-blocking so that a write to a full line returns EAGAIN and Answer can
  // keep its deadline instead of hanging in write.
  if (slave_ < 0 || !SetRawTerminal(slave_, BaudOfRateCode(6)) ||
      fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    const int err = errno;
    // Whichever step failed, descriptors not yet opened are still -1 and CloseFd skips them.
    // Afterwards everything is -1 again, so Start can be tried anew.
    CloseFd(slave_);
    CloseFd(master_);
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
    RaiseOSError(err, "pseudo-terminal");
  }
  slavePath_ = name;
  // Started last: Serve reads master_ and wake_ without the lock, so they must be final before the
  // thread exists.
  thread_ = std::thread([this] { Serve(); });
}

void TFREmulator::Stop() {
  if (thread_.joinable()) {
    // The value of the byte does not matter. Serve ends as soon as the read end of the pipe
    // reports anything, and this interrupts its poll, which has no timeout.
    const char byte = 1;
    // A full pipe is already a pending wake-up.
    while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // Waits for an answer in progress, which may take up to its write deadline. Stop must not be
    // called from the serving thread, for instance out of OnPrint, because a thread cannot join
    // itself.
    thread_.join();
  }
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
  CloseFd(slave_);
  CloseFd(master_);
}

void TFREmulator::Serve() {
  // Lives across reads, since one read may deliver half a frame or several frames.
  TFRFrameReader reader;
  uint8_t buffer[1024];
  while (true) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int rc = poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the line, so a stop request wins even while requests keep arriving.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n < 0) {
      // These errors are passing conditions of the line, so the loop polls again. Other read
      // errors end the thread, and Stop then still joins it and closes the descriptors.
      if (errno == EINTR || errno == EAGAIN || errno == EIO) continue;
      return;
    }
    // Each finished frame is answered before the next byte is fed, because the reader reuses its
    // payload buffer for the following frame.
    for (ssize_t i = 0; i < n; ++i)
      if (reader.Feed(buffer[i]) == TFRFrameReader::TFeed::Frame) Answer(reader.Payload());
  }
}

void TFREmulator::Answer(std::span<const uint8_t> payload) {
  TFRRequest request;
  if (!DecodeFRRequest(payload, request)) return;
  const TFRReply reply = Handle(request);
  // Tested only after Handle, so a silent register still records the request and carries out the
  // operation; only the reply is missing.
  if (silent_) return;
  std::vector<uint8_t> frame = EncodeFRReply(reply);
  {
    // The filter runs with lock_ held, so it must not call members that take the lock, such as
    // State or Requests. It may return an empty vector, and then nothing is written.
    std::lock_guard<std::mutex> guard(lock_);
    if (replyFilter_) frame = replyFilter_(std::move(frame));
  }
  // A driver that stopped reading gets no more than a second of patience.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = write(master_, frame.data() + done, frame.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A full line or an interrupted write falls through to the poll below, which waits for room
    // for whatever is left of the one second. When that runs out, the rest of the frame is
    // dropped.
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    pollfd p{master_, POLLOUT, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return;
  }
}

// --- State ------------------------------------------------------------------------------

TFRRegisterState TFREmulator::State() const {
  std::lock_guard<std::mutex> guard(lock_);
  TFRRegisterState s = state_;
  // The stored Clock is only the reading at the last setting, so the copy gets the current time
  // instead. Passing the copy back to SetState therefore does not turn the clock back to that old
  // reading.
  s.Clock = ClockNow();
  return s;
}

void TFREmulator::SetState(const TFRRegisterState& state) {
  std::lock_guard<std::mutex> guard(lock_);
  state_ = state;
  clockSetAt_ = std::chrono::steady_clock::now();
}

std::vector<TFRRequest> TFREmulator::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

std::vector<int32_t> TFREmulator::Operations() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<int32_t> ops;
  for (const TFRRequest& r : requests_) ops.push_back(r.Operation);
  return ops;
}

void TFREmulator::ClearRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.clear();
}

std::vector<std::string> TFREmulator::Printed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return printed_;
}

void TFREmulator::SetReplyFilter(std::function<std::vector<uint8_t>(std::vector<uint8_t>)> filter) {
  std::lock_guard<std::mutex> guard(lock_);
  replyFilter_ = std::move(filter);
}

// Nothing ticks: the time is the last set reading plus the elapsed steady time as a fraction of a
// day, so twelve hours add 0.5. Changes to the system clock do not move it.
TDateTime TFREmulator::ClockNow() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - clockSetAt_)
                      .count();
  return state_.Clock + static_cast<double>(ms) / MSecsPerDay;
}

void TFREmulator::SetClock(TDateTime value) {
  // Both members change together; a new reading with the old mark would add the earlier elapsed
  // time a second time.
  state_.Clock = value;
  clockSetAt_ = std::chrono::steady_clock::now();
}

// --- The register's logic ---------------------------------------------------------------

namespace {

// A property that is missing or of another kind gives the fallback, so Operate needs no separate
// check for it: the range tests that follow refuse the zero or -1 where a value is required.
int32_t IntOf(const TFRRequest& r, int32_t id, int32_t fallback = 0) {
  const TFRProperty* p = r.Find(id);
  return p && p->Value.Kind == TDrvKind::Integer ? static_cast<int32_t>(p->Value.Int) : fallback;
}
bool BoolOf(const TFRRequest& r, int32_t id) {
  const TFRProperty* p = r.Find(id);
  return p && p->Value.Kind == TDrvKind::Boolean && p->Value.Int != 0;
}
int64_t CurrencyOf(const TFRRequest& r, int32_t id) {
  const TFRProperty* p = r.Find(id);
  return p && p->Value.Kind == TDrvKind::Currency ? p->Value.Int : 0;
}
// Double and Date values share the Float field, so the caller names the kind it accepts.
double FloatOf(const TFRRequest& r, int32_t id, TDrvKind kind) {
  const TFRProperty* p = r.Find(id);
  return p && p->Value.Kind == kind ? p->Value.Float : 0;
}
std::string TextOf(const TFRRequest& r, int32_t id) {
  const TFRProperty* p = r.Find(id);
  return p && p->Value.Kind == TDrvKind::Text ? p->Value.Text : std::string();
}

}  // namespace

TFRReply TFREmulator::Handle(const TFRRequest& request) {
  std::lock_guard<std::mutex> guard(lock_);
  // Recorded before Operate, so refused and unknown operations show up in Requests as well.
  requests_.push_back(request);
  TFRReply reply;
  reply.Sequence = request.Sequence;
  reply.Operation = request.Operation;
  reply.Result = Operate(request);
  reply.Text = FRResultText(reply.Result);
  // Runs after Operate, so the reply carries the state as the operation left it, also when the
  // operation was refused.
  AddReported(request, reply);
  return reply;
}

// Paper is checked for each ribbon asked for, and one ribbon without paper refuses the whole line.
// With both ribbons the line is kept once; with neither nothing is printed and the result is still
// frOK.
int32_t TFREmulator::PrintLine(const TFRRequest& request, bool wide) {
  const bool receipt = BoolOf(request, dispUseReceiptRibbon);
  const bool journal = BoolOf(request, dispUseJournalRibbon);
  if ((receipt && !state_.FRFlags[1]) || (journal && !state_.FRFlags[0])) return frNoPaper;
  if (receipt || journal) Print(TextOf(request, dispStringForPrinting), wide);
  return frOK;
}

void TFREmulator::Print(const std::string& line, bool wide) {
  printed_.push_back(line);
  // Called with lock_ held, so the handler must not call members of the emulator that take the
  // lock.
  if (OnPrint) OnPrint(line, wide);
}

int32_t TFREmulator::Operate(const TFRRequest& r) {
  TFRRegisterState& s = state_;
  const int32_t op = r.Operation;
  // Every row of the operation table lists at least the password, so an empty list means that the
  // operation is not in the table.
  if (FROperationReads(op).empty()) return frUnknownCommand;
  // The link check of a connect needs no password; everything else does.
  if (op == opConnect) return frOK;
  // The fallback of -1 makes a request without a password differ from the default password 30 and
  // be refused.
  if (IntOf(r, dispPassword, -1) != s.OperatorPassword) return frWrongPassword;
  switch (op) {
    case opBeep:
    case opContinuePrint:
    case opCutCheck:
    case opConnectCheck:
    case opGetStatus:
    case opStopEKLZDocumentPrinting:
      return frOK;
    case opCancelCheck:
    case opSysAdminCancelCheck:
      if (!s.CheckOpen) return frCheckNotOpen;
      // The receipt's total is dropped without reaching ShiftSales or the document counter. The
      // shift stays open, even if this receipt opened it.
      s.CheckOpen = false;
      s.CheckTotal = 0;
      return frOK;
    case opCashIncome: {
      const int64_t sum = CurrencyOf(r, dispSumm1);
      if (s.CheckOpen) return frCheckOpen;
      if (sum <= 0) return frBadParameter;
      // The last check that can refuse; the flag and the counter below change only after it
      // succeeds.
      if (!AddChecked(s.ShiftCashIncome, sum)) return frOverflow;
      s.ShiftOpen = true;
      ++s.DocumentNumber;
      return frOK;
    }
    case opOpenCheck:
      if (s.CheckOpen) return frCheckOpen;
      s.CheckOpen = true;
      s.CheckTotal = 0;
      s.ShiftOpen = true;
      return frOK;
    case opSale: {
      const int64_t price = CurrencyOf(r, dispPrice);
      const double quantity = FloatOf(r, dispQuantity, TDrvKind::Double);
      const int32_t department = IntOf(r, dispDepartment);
      // Written as a negated comparison so that a NaN quantity is refused too. A missing
      // department reads as 0 and fails the range, while a price of 0 is allowed.
      if (price < 0 || !(quantity > 0) || department < 1 || department > kDepartments) return frBadParameter;
      for (int32_t id : {dispTax1, dispTax2, dispTax3, dispTax4}) {
        // A tax that was not sent reads as 0, which is accepted; otherwise 1 to 4.
        const int32_t tax = IntOf(r, id);
        if (tax < 0 || tax > kTaxGroups) return frBadParameter;
      }
      // Price is in units of 1/10,000, like the total: 12.50 is 125,000, and a quantity of 2 adds
      // 250,000, which is 25.00. The range test comes before Round, whose result must fit 64 bits.
      const long double amount = static_cast<long double>(price) * quantity;
      if (!(std::fabs(amount) < kCurrencyLimit)) return frOverflow;
      // The sum is made on a copy, and the state is written only once nothing can refuse the sale
      // any more.
      int64_t total = s.CheckTotal;
      if (!AddChecked(total, Round(amount))) return frOverflow;
      // A sale outside a receipt opens one, as the register does.
      s.CheckOpen = true;
      s.ShiftOpen = true;
      s.CheckTotal = total;
      Print(TextOf(r, dispStringForPrinting), false);
      return frOK;
    }
    case opCloseCheck: {
      if (!s.CheckOpen) return frCheckNotOpen;
      // Comes first because it may refuse; the receipt then stays open with its total intact.
      if (!AddChecked(s.ShiftSales, s.CheckTotal)) return frOverflow;
      s.CheckOpen = false;
      // Must precede the reset of CheckTotal on the next line, or KPK would be 0.
      s.KPK = s.CheckTotal;
      s.CheckTotal = 0;
      ++s.KPKNumber;
      ++s.DocumentNumber;
      s.HasLastDocument = true;
      return frOK;
    }
    case opPrintString:
      return PrintLine(r, false);
    case opPrintWideString:
      return PrintLine(r, true);
    case opFeedDocument: {
      const int32_t lines = IntOf(r, dispStringQuantity);
      // A missing line count reads as 0 and is refused here.
      if (lines < 1 || lines > kMaxFeedLines) return frBadParameter;
      const bool receipt = BoolOf(r, dispUseReceiptRibbon);
      const bool journal = BoolOf(r, dispUseJournalRibbon);
      if ((receipt && !s.FRFlags[1]) || (journal && !s.FRFlags[0])) return frNoPaper;
      return frOK;
    }
    case opPrintBarCode: {
      const std::string code = TextOf(r, dispBarCode);
      if (code.empty()) return frBadParameter;
      Print(code, false);
      return frOK;
    }
    case opPrintDocumentTitle:
      Print(TextOf(r, dispDocumentName) + " " + std::to_string(IntOf(r, dispDocumentNumber)), false);
      return frOK;
    case opDepartmentReport:
    case opOperationRegReport:
    case opTaxReport:
    case opReportWithoutCleaning:
      // These reports count as documents but leave the shift and its totals alone, unlike the
      // report with cleaning below.
      if (s.CheckOpen) return frCheckOpen;
      ++s.DocumentNumber;
      return frOK;
    case opReportWithCleaning:
      if (s.CheckOpen) return frCheckOpen;
      if (!s.ShiftOpen) return frShiftClosed;
      ++s.DocumentNumber;
      ++s.SessionNumber;
      s.ShiftOpen = false;
      s.ShiftSales = 0;
      s.ShiftCashIncome = 0;
      return frOK;
    case opRepeatDocument:
      if (!s.HasLastDocument) return frNoDocument;
      return frOK;
    case opSetDate: {
      const double date = FloatOf(r, dispDate, TDrvKind::Date);
      if (s.ShiftOpen) return frShiftOpen;
      if (date < 1) return frBadParameter;
      const TDateTime now = ClockNow();
      // Replaces the day and keeps the time: at 45000.25, a date of 45010.6 sets the clock to
      // 45010.25.
      SetClock(std::trunc(date) + (now - std::trunc(now)));
      return frOK;
    }
    case opSetTime: {
      const double time = FloatOf(r, dispTime, TDrvKind::Date);
      // Only the fraction counts, taken without its sign: 1.75 gives 0.75 and -1.25 gives 0.25.
      const double ofDay = std::fabs(time - std::trunc(time));
      SetClock(std::trunc(ClockNow()) + ofDay);
      return frOK;
    }
    default:
      // Reached by an operation that was added to the table but has no case here.
      return frUnknownCommand;
  }
}

// Each property added here counts towards kFRMaxProperties and each text is held to kFRMaxText;
// EncodeFRReply raises when either is exceeded.
void TFREmulator::AddReported(const TFRRequest& request, TFRReply& reply) const {
  const TFRRegisterState& s = state_;
  auto add = [&reply](int32_t id, TDrvValue v) { reply.Properties.push_back({id, std::move(v)}); };
  // The receipt is tested first because opening one also opens the shift; the other way round its
  // mode would never be reported.
  const int32_t mode = s.CheckOpen ? kModeDocumentOpen : s.ShiftOpen ? kModeShiftOpen : kModeShiftClosed;
  const std::string& modeText = mode == kModeDocumentOpen ? "Открытый документ"_cp
                                : mode == kModeShiftOpen  ? "Открытая смена, 24 часа не кончились"_cp
                                                          : "Закрытая смена"_cp;
  const bool paper = s.FRFlags[1];
  // Packs flag n into bit n. The default flags 0, 1, 4 to 9 and 15 give 33779, and the fiscal
  // memory's 0, 2 and 4 give 21.
  int32_t flags = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (s.FRFlags[bit]) flags |= 1 << bit;
  int32_t fmFlags = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (s.FMFlags[bit]) fmFlags |= 1 << bit;
  add(dispSubmode, TDrvValue::OfInteger(paper ? 0 : 1));
  add(dispSubmodeText, TDrvValue::OfText(paper ? "Бумага есть"_cp : "Пассивное отсутствие бумаги"_cp));
  add(dispSoftBuild, TDrvValue::OfInteger(s.SoftBuild));
  add(dispFlags, TDrvValue::OfInteger(flags));
  add(dispMode, TDrvValue::OfInteger(mode));
  add(dispModeText, TDrvValue::OfText(modeText));
  add(dispSoftDate, TDrvValue::OfDate(s.SoftDate));
  add(dispSoftVersion, TDrvValue::OfText(s.SoftVersion));
  add(dispFMSoftBuild, TDrvValue::OfInteger(s.FMSoftBuild));
  add(dispFMFlags, TDrvValue::OfInteger(fmFlags));
  add(dispFMSoftDate, TDrvValue::OfDate(s.FMSoftDate));
  add(dispFMSoftVersion, TDrvValue::OfText(s.FMSoftVersion));
  add(dispFMFreeRecords, TDrvValue::OfInteger(s.FreeFMRecords));
  add(dispFMFreeRegistrations, TDrvValue::OfInteger(s.FreeRegistrations));
  add(dispHallNumber, TDrvValue::OfInteger(s.HallNumber));
  add(dispLastDocumentNumber, TDrvValue::OfInteger(s.DocumentNumber));
  add(dispReceiptEKLZNumber, TDrvValue::OfText(s.EKLZNumber));
  add(dispReceiptKPK, TDrvValue::OfCurrency(s.KPK));
  add(dispReceiptKPKNumber, TDrvValue::OfInteger(s.KPKNumber));
  add(dispModeStatus, TDrvValue::OfInteger(s.ModeStatus));
  add(dispPaperAtEntry, TDrvValue::OfBoolean(s.PaperAtEntry));
  add(dispPaperAtExit, TDrvValue::OfBoolean(s.PaperAtExit));
  // The same flags once more as single Boolean properties, so they agree with the packed numbers
  // above.
  for (int bit = 0; bit < 16; ++bit) add(kFRFlagProperties[bit], TDrvValue::OfBoolean(s.FRFlags[bit]));
  for (int bit = 0; bit < 8; ++bit) add(kFMFlagProperties[bit], TDrvValue::OfBoolean(s.FMFlags[bit]));
  add(dispEKLZResultCode, TDrvValue::OfInteger(s.EKLZResultCode));
  if (request.Operation == opGetStatus || request.Operation == opCloseCheck) {
    // One reading serves both properties, so midnight cannot fall between them: 45000.5 is sent as
    // 45000 and 0.5.
    const TDateTime now = ClockNow();
    add(dispDate, TDrvValue::OfDate(std::trunc(now)));
    add(dispTime, TDrvValue::OfDate(now - std::trunc(now)));
  }
  if (request.Operation == opGetStatus) {
    add(dispSerialNumber, TDrvValue::OfText(s.SerialNumber));
    add(dispINN, TDrvValue::OfText(s.INN));
    add(dispSessionNumber, TDrvValue::OfInteger(s.SessionNumber));
    add(dispRegistrationNumber, TDrvValue::OfInteger(s.RegistrationNumber));
  }
}

}  // namespace zn
