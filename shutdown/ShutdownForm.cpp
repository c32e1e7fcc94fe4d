/*
 * Counts down to a time of day in a small window and then asks the system to power off. The timer
 * drives Tick, which reads the clock seam and the end time label that AcceptTime fills from the
 * edit, and either shows the seconds left or calls ShutdownWindows. That call goes to a routine
 * shared by the whole process behind a mutex, or to the dry run while none is set, so
 * SystemPowerOff is used by the window only once it has been installed.
 */
#include "shutdown/ShutdownForm.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/platform/Application.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Timers.h"
#include "controls/platform/Windows.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// In milliseconds, five minutes; the caption set in Tick names the same length, so change both
// together.
constexpr uint32_t kForcedWait = 300000;
constexpr int64_t kMsPerDay = 86400000;

// Guarded by gPowerOffLock: the installed routine.
std::mutex gPowerOffLock;
TPowerOffRoutine gPowerOff;

// The time of day of a date-time, in whole milliseconds since midnight.
int64_t MsOfDay(TDateTime value) {
  // Floor keeps the fraction from being negative: -0.25 gives day -1 and fraction 0.75, hence
  // 64,800,000 ms.
  const double day = std::floor(value);
  const auto ms = static_cast<int64_t>(std::llround((value - day) * kMsPerDay));
  // Rounding in the last half millisecond of a day reaches 86,400,000, which is cut to 86,399,999
  // to stay within the day.
  return ms >= kMsPerDay ? kMsPerDay - 1 : ms;
}

std::string CommandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + arg;
  return text;
}

}  // namespace

std::vector<std::string> PowerOffArguments(bool force) {
  std::vector<std::string> argv{"systemctl", "poweroff"};
  // Never --force: that would skip the orderly stop of the services.
  if (force) argv.emplace_back("--ignore-inhibitors");
  return argv;
}

bool DryRunPowerOff(bool force) {
  std::fprintf(stderr, "sundown: dry run: %s\n", CommandText(PowerOffArguments(force)).c_str());
  return true;
}

bool SystemPowerOff(bool force) {
  const std::string program = FindProgramOnPath("systemctl");
  if (program.empty()) {
    std::fprintf(stderr, "sundown: systemctl not found\n");
    return false;
  }
  try {
    // Blocks until systemctl has exited. A standard exception from the start or the wait becomes a
    // refusal below, so the caller just sees false.
    const int code = WaitForProgram(SpawnProgramArgv(program, PowerOffArguments(force), {}));
    if (code != 0) std::fprintf(stderr, "sundown: systemctl poweroff exited with %d\n", code);
    return code == 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sundown: systemctl poweroff not started: %s\n", e.what());
    return false;
  }
}

void SetPowerOffRoutine(TPowerOffRoutine routine) {
  std::lock_guard<std::mutex> lock(gPowerOffLock);
  gPowerOff = std::move(routine);
}

bool ShutdownWindows(bool force) {
  TPowerOffRoutine routine;
  {
    // Copied under the lock and called after it is released. A routine that waits for a process
    // would otherwise hold up SetPowerOffRoutine, and one that calls SetPowerOffRoutine itself
    // would lock a non-recursive mutex twice.
    std::lock_guard<std::mutex> lock(gPowerOffLock);
    routine = gPowerOff;
  }
  return routine ? routine(force) : DryRunPowerOff(force);
}

// --- TForm1 ----------------------------------------------------------------------------------

TForm1::TForm1(TSeams seams, TComponent* owner) : TCustomControl(owner), seams_(std::move(seams)) {
  if (!seams_.Clock) seams_.Clock = [] { return Now(); };
  if (!seams_.Wait)
    seams_.Wait = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  SetVisible(false);
  SetBounds(0, 0, 460, 220);
  caption_ = "Автоматическое завершение работы Windows"_cp;
  BuildControls();
  // Created after BuildControls and after the seams have their defaults, because Tick uses the
  // labels and the seams without checking them.
  timer_ = std::make_unique<TTimer>(nullptr);
  timer_->SetOnTimer([this](TTimer&) { Tick(); });
}

TForm1::~TForm1() {
  MarkDestroying();
  // The handler captures this, so the timer goes before the controls and seams that a tick would
  // use.
  timer_.reset();
}

void TForm1::BuildControls() {
  client_ = new TZnPanel(this);
  client_->SetParent(this);
  client_->SetAlign(alClient);
  TZnLayout* column = TZnLayout::CreateFor(client_, false, lkColumn);
  column->SetMargin(10);
  column->SetSpacing(8);
  TBuilderTarget target(*column);

  TZnLayout* entry = NewSubLayout(*column, lkRow, 0, 6);
  {
    // The Add functions fill the layout of the innermost living target; when this block ends, the
    // column is the target again and takes the accept button.
    TBuilderTarget row(*entry);
    enterTime_ = AddEdit("Введите время завершения работы"_cp, ckLeft);
    CaptionLabelOf(*enterTime_)->SetLayoutWidth(260);
    enterTime_->SetLayoutWidth(120);
    enterTime_->Text().SetText("16:00:00");
    plusButton_ = AddButton(5, "", "", [this](TObject*, const TZnClickRecord&) { PlusTenSeconds(); }, "", ckLeft);
  }
  acceptButton_ = AddButton(0, "Принять введенное время"_cp, "", [this](TObject*, const TZnClickRecord&) { AcceptTime(); },
                            "", ckLeft);
  curTime_ = AddLabel("", "", 0);
  curTime_->Text().Font()->SetSize(14);

  TZnLayout* endRow = NewSubLayout(*column, lkRow, 0, 4);
  {
    TBuilderTarget row(*endRow);
    AddLabel("Работа будет завершена: "_cp, "", 0);
    endTime_ = AddLabel("16:00:00", "", 0);
  }
  TZnLayout* leftRow = NewSubLayout(*column, lkRow, 0, 4);
  {
    TBuilderTarget row(*leftRow);
    AddLabel("До завершения:"_cp, "", 0);
    ostatok_ = AddLabel("", "", 0);
    ostatok_->Text().Font()->SetSize(14);
    ostatok_->Text().Font()->SetStyle(fsBold);
  }
}

void TForm1::SetCaption(std::string_view caption) {
  caption_ = caption;
  // Before the window exists the text is just kept; CreateWnd puts it on the new handle.
  if (HandleAllocated()) SetWindowText(HandleOrZero(), caption_);
}

void TForm1::CreateParams(TControlParams& params) {
  TCustomControl::CreateParams(params);
  params.Style |= WS_POPUP | WS_CLIPCHILDREN;
}

void TForm1::CreateWnd() {
  TCustomControl::CreateWnd();
  SetWindowText(HandleOrZero(), caption_);
}

void TForm1::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_ERASEBKGND:
      message.Result = 1;  // the client panel paints everything
      return;
    case WM_CLOSE:
      // The window is the program: closing it ends the loop.
      Application().Terminate();
      return;
    default:
      TCustomControl::WndProc(message);
      return;
  }
}

std::string TForm1::TimeText(TDateTime value) const {
  return FormatDateTime(FormatSettings().LongTimeFormat, value);
}

// StrToTime is called for its exception alone and has to come before SetText. The label receives
// the text as typed, and Tick parses it again.
void TForm1::AcceptTime() {
  const std::string text = enterTime_->Text().Text();
  StrToTime(text);  // the conversion error goes to the application's error display
  endTime_->Text().SetText(text);
}

void TForm1::PlusTenSeconds() {
  enterTime_->Text().SetText(TimeText(seams_.Clock() + 10.0 / 86400.0));
}

void TForm1::Tick() {
  const TDateTime now = seams_.Clock();
  curTime_->Text().SetText(TimeText(now));
  TDateTime end = 0;
  if (!TryStrToTime(endTime_->Text().Text(), end)) return;  // never due
  const int64_t nowMs = MsOfDay(now);
  const int64_t endMs = MsOfDay(end);
  // Equal times are not due yet. At 15:59:30.500 with an end of 16:00:00, 29,500 ms are left and
  // the integer division shows 29.
  if (nowMs <= endMs) {
    ostatok_->Text().SetText(std::to_string((endMs - nowMs) / 1000) + " секунд"_cp);
    return;
  }
  const std::string started = "Начато завершение"_cp;
  const std::string refused = "Завершение не смогло начаться"_cp;
  // The parentheses let the waiting note follow either text; without them it would join the
  // refusal alone. The forced request after the wait is made whichever way this one went.
  SetCaption((ShutdownWindows(false) ? started : refused) + " ожидание 5 минут."_cp);
  seams_.Wait(kForcedWait);
  SetCaption(ShutdownWindows(true) ? started : refused);
}

}  // namespace zn
