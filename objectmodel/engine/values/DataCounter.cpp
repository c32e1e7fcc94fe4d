/*
 * Logs the steps that TCounter::Inc detects and manages three counters for the starting thread.
 * Registration creates them and points that thread's slots at them; the nil-safe functions accept
 * a slot that was never filled. gLock guards the start count and the table, while the dumper is a
 * separate atomic, so counting never takes gLock.
 */
#include "objectmodel/engine/values/DataCounter.h"

#include <memory>
#include <mutex>

#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn::dataengine {

namespace {

constexpr std::string_view kChannel = "omDataEngine";

std::atomic<TTraceDumper> gTraceDumper{nullptr};

// The counters of the starting thread and the addresses of that thread's slots, so that
// shutdown clears the right slots even when it runs on another thread.
struct TThreadCounter {
  std::unique_ptr<TCounter> Counter;
  TCounter** Slot = nullptr;
};
std::mutex gLock;
int32_t gStartCount = 0;
TThreadCounter gCounters[3];

}  // namespace

bool TCounter::LogStep(int32_t count) {
  TSysLog::WriteTo(kChannel, "cnt " + Name + " = " + IntToStr(count));
  // Loaded once into a local, so a dumper swapped out by another thread cannot turn null between
  // test and call.
  if (Dump != 0)
    if (TTraceDumper dumper = gTraceDumper.load()) dumper();
  return true;
}

bool TCounter::IncWithMessage(std::string_view message) {
  // With a step of 100 the message is written at 100, 200 and so on; other counts return here.
  if (!Inc()) return false;
  TSysLog::WriteTo(kChannel, "cnt " + Name + " msg: " + std::string(message));
  return true;
}

bool CounterInc(TCounter* counter) {
  return counter != nullptr && counter->Inc();
}

bool CounterIncWithMessage(TCounter* counter, std::string_view message) {
  return counter != nullptr && counter->IncWithMessage(message);
}

void CounterReset(TCounter* counter) {
  if (counter != nullptr) counter->Reset();
}

void SetCounterTraceDumper(TTraceDumper dumper) {
  gTraceDumper.store(dumper);
}

void RegisterDataCounters() {
  std::lock_guard<std::mutex> guard(gLock);
  // Only the call that finds 0 creates counters; a nested one leaves its own thread's slots
  // untouched.
  if (gStartCount++ > 0) return;
  const struct {
    const std::string& Name;
    int32_t Step;
    TCounter** Slot;
  } counters[3] = {{"детализация"_cp, 100, &DetailCounter},
                   {"итераций детализации"_cp, 1000, &DetailIterCounter},
                   {"итераций A+"_cp, 1000, &APlusIterCounter}};
  for (int i = 0; i < 3; ++i) {
    gCounters[i].Counter = std::make_unique<TCounter>(counters[i].Name, false, counters[i].Step);
    gCounters[i].Slot = counters[i].Slot;
    *gCounters[i].Slot = gCounters[i].Counter.get();
  }
}

void UnregisterDataCounters() {
  std::lock_guard<std::mutex> guard(gLock);
  if (gStartCount == 0) return;
  if (--gStartCount > 0) return;
  for (int i = 2; i >= 0; --i) {
    *gCounters[i].Slot = nullptr;
    gCounters[i].Slot = nullptr;
    // Freed after its slot is cleared, so the slot never points at a freed counter.
    gCounters[i].Counter.reset();
  }
}

}  // namespace zn::dataengine
