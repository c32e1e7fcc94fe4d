// Long jobs: long-running work announced to the outside job manager (LongJobMan.h), which
// shows its caption and progress and may let the user cancel it.
//
// The working code makes a `TLongJob`, updates it between steps (throttled with `Due`),
// checks `Cancelled`, and frees it when done. A job works the same whether or not a
// manager runs. `TCustomScaner` runs a scan as one such job.
//
// The beep (more than ten live jobs) and the millisecond tick go through replaceable
// hooks, so that tests can count beeps and move time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/platform/Rtti.h"

namespace zn {

// Kinds of jobs.
enum : uint8_t {
  ljkCounted = 0,  // StepCount steps
  ljkUncounted = 1,
  ljkUnknown = 2,  // neither duration nor step count known
};

// Flag bits of jobs; their meaning is the manager's.
enum : uint8_t {
  ljfByteSteps = 0x02,   // the steps are bytes (a download); also bit 1 of replies
  ljfCancelable = 0x04,  // the user may cancel the job
};

class TLongJob : public TObject {
  ZN_CLASS(TLongJob, TObject)

 public:
  // Counts the live job, announces it (command 2), sets Announced and LastTick.
  TLongJob(std::string_view id, std::string_view caption, uint8_t kind, uint8_t flags,
           int32_t stepCount);
  // Uncounts the job; an announced one is withdrawn (command 4). Errors of the pipe are
  // not raised from here.
  ~TLongJob() override;
  TLongJob(const TLongJob&) = delete;
  TLongJob& operator=(const TLongJob&) = delete;

  // Stores both and sends command 3.
  void SetProgress(int32_t position, std::string_view statusText);
  // True at most once per interval (milliseconds): when the interval has passed since
  // LastTick, LastTick moves on by exactly one interval, so a late caller catches up
  // with several True answers in a row.
  bool Due(uint32_t interval);

  std::string StatusText;
  const std::string ID;  // a GUID text, fixed per feature or new per job
  const std::string Caption;
  const uint8_t Kind;
  std::atomic<uint8_t> Flags;
  bool Announced = false;
  const int32_t StepCount;  // the number of steps of a counted job, else 0
  int32_t Position = 0;
  // Set by the manager's reader when the user cancelled; only goes from false to true.
  std::atomic<bool> Cancelled{false};
  uint32_t LastTick = 0;
};

// The number of jobs alive in the process.
int32_t LiveLongJobCount();

// Hooks of the module; nullptr restores the system's (Beep, GetTickCount).
using TLongJobBeep = void (*)();
using TLongJobTick = uint32_t (*)();
void SetLongJobHooks(TLongJobBeep beep, TLongJobTick tick);
uint32_t LongJobTick();

// A base for scanners that run as one long job.
class TCustomScaner : public TObject {
  ZN_CLASS(TCustomScaner, TObject)

 public:
  TCustomScaner() = default;

  // Sets Active; answers true.
  virtual bool BeginScan();
  // Clears Active.
  virtual void EndScan();
  virtual void DoScan() = 0;

  // BeginScan, DoScan and EndScan while the job "Сканирование" is shown. EndScan runs
  // exactly once, also when DoScan fails; the failure is passed on after the job is
  // freed.
  void Scan();

  bool Active = false;
};

}  // namespace zn
