// The shutdown timer's window: the user enters a time of day, and once the clock passes
// it the program asks the system to power the machine off.
//
// The accepted end time is whatever the label "lEndTime" shows; it is not stored. Each
// tick of the timer (1,000 ms, running from the start) shows the current time and either
// the whole seconds left or, once the time of day is later than the end time, starts the
// power-off: a plain request first, then, after a wait of 300,000 ms inside the tick (the
// window does not react meanwhile), a forced one. Later ticks repeat the request as long
// as the time stays due. Times are read and written in the process's long time format and
// compared as times of day to the millisecond.
//
// The clock, the wait and the power-off are seams, so that tests drive the ticks without
// waiting and without powering anything off. The power-off routine of the process is the
// dry run until the program installs the real one.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/platform/Control.h"
#include "foundation/platform/DateUtils.h"

namespace zn {

class TTimer;
class TZnButton;
class TZnEdit;
class TZnImagePanel;
class TZnPanel;

// Asks the system to power the machine off at once (force: applications and inhibitors
// are not waited for); true when the request was accepted. Goes to the installed routine.
bool ShutdownWindows(bool force);
// The process's power-off routine; an empty one puts back the dry run.
using TPowerOffRoutine = std::function<bool(bool force)>;
void SetPowerOffRoutine(TPowerOffRoutine routine);
// The dry run: logs the call it would make on standard error and answers accepted.
bool DryRunPowerOff(bool force);
// "systemctl poweroff", with "--ignore-inhibitors" when forced, started with an argument
// vector; accepted when it exits with 0. A systemctl that cannot be found or started is
// a refusal.
bool SystemPowerOff(bool force);
// The argument vector of that call.
std::vector<std::string> PowerOffArguments(bool force);

class TForm1 : public TCustomControl {
  ZN_CLASS(TForm1, TCustomControl)

 public:
  struct TSeams {
    // The local date and time.
    std::function<TDateTime()> Clock;
    // Blocks for the milliseconds.
    std::function<void(uint32_t ms)> Wait;
  };

  // The real clock and a real wait unless the seams give others.
  explicit TForm1(TSeams seams = {}, TComponent* owner = nullptr);
  ~TForm1() override;

  // The window's title.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);

  // "Принять введенное время": the edit's text becomes the end time; a text that is not
  // a time raises the conversion error and changes nothing.
  void AcceptTime();
  // The small button: the current time plus 10 seconds into the edit.
  void PlusTenSeconds();
  // One tick of the timer.
  void Tick();

  TZnEdit& EnterTime() const { return *enterTime_; }
  TZnImagePanel& CurTime() const { return *curTime_; }
  TZnImagePanel& EndTime() const { return *endTime_; }
  TZnImagePanel& Ostatok() const { return *ostatok_; }
  TZnButton& AcceptButton() const { return *acceptButton_; }
  TZnButton& PlusButton() const { return *plusButton_; }
  TTimer& Timer() const { return *timer_; }
  TZnPanel& ClientPanel() const { return *client_; }

  bool ShowsAsTopLevel() const override { return true; }

 protected:
  void CreateParams(TControlParams& params) override;
  void CreateWnd() override;
  void WndProc(TMessage& message) override;

 private:
  void BuildControls();
  std::string TimeText(TDateTime value) const;

  TSeams seams_;
  std::string caption_;
  TZnPanel* client_ = nullptr;  // children
  TZnEdit* enterTime_ = nullptr;
  TZnButton* acceptButton_ = nullptr;
  TZnButton* plusButton_ = nullptr;
  TZnImagePanel* curTime_ = nullptr;
  TZnImagePanel* endTime_ = nullptr;
  TZnImagePanel* ostatok_ = nullptr;
  std::unique_ptr<TTimer> timer_;
};

}  // namespace zn
