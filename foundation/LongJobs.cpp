/*
 * Ties the lifetime of a job object to its entry at the job manager: the constructor counts and
 * announces it, SetProgress forwards its state, and the destructor withdraws it. Each of these
 * asks LongJobMan() anew and skips the link when that is null, so a job also works without one.
 * The live count and both hooks are process-wide atomics.
 */
#include "foundation/LongJobs.h"

#include "foundation/Helpers.h"
#include "foundation/LongJobMan.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// More live jobs than this make a beep at each further creation.
constexpr int32_t kQuietJobCount = 10;

std::atomic<int32_t> gLiveJobs{0};
std::atomic<TLongJobBeep> gBeep{nullptr};
std::atomic<TLongJobTick> gTick{nullptr};

void DoBeep() {
  TLongJobBeep beep = gBeep.load();
  if (beep)
    beep();
  else
    Beep();
}

}  // namespace

void SetLongJobHooks(TLongJobBeep beep, TLongJobTick tick) {
  gBeep.store(beep);
  gTick.store(tick);
}

uint32_t LongJobTick() {
  TLongJobTick tick = gTick.load();
  return tick ? tick() : GetTickCount();
}

int32_t LiveLongJobCount() {
  return gLiveJobs.load();
}

TLongJob::TLongJob(std::string_view id, std::string_view caption, uint8_t kind, uint8_t flags,
                   int32_t stepCount)
    : ID(id), Caption(caption), Kind(kind), Flags(flags), StepCount(stepCount) {
  // fetch_add answers the old count, so with the limit of 10 the eleventh live job is the first to
  // beep.
  if (gLiveJobs.fetch_add(1) + 1 > kQuietJobCount) DoBeep();
  try {
    if (TLongJobMan* manager = LongJobMan()) {
      manager->Announce(*this);
      Announced = true;
    }
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so the count is taken back here.
    gLiveJobs.fetch_sub(1);
    throw;
  }
  LastTick = LongJobTick();
}

TLongJob::~TLongJob() {
  gLiveJobs.fetch_sub(1);
  if (!Announced) return;
  if (TLongJobMan* manager = LongJobMan()) {
    try {
      manager->Withdraw(*this);
    } catch (...) {
      // A destructor cannot pass the pipe's failure on; the job is gone either way.
    }
  }
}

void TLongJob::SetProgress(int32_t position, std::string_view statusText) {
  Position = position;
  StatusText = statusText;
  if (TLongJobMan* manager = LongJobMan()) manager->Progress(*this);
}

bool TLongJob::Due(uint32_t interval) {
  // With LastTick 1000, interval 200 and the tick at 1450, two calls answer true and move LastTick
  // to 1200, then 1400; the third sees 50 and answers false.
  const uint32_t elapsed = TickDiff(LastTick, LongJobTick());
  if (elapsed < interval) return false;
  LastTick += interval;
  return true;
}

bool TCustomScaner::BeginScan() {
  Active = true;
  return true;
}

void TCustomScaner::EndScan() {
  Active = false;
}

void TCustomScaner::Scan() {
  TLongJob job("{D6D60448-8D62-41DE-984C-E9CE108DD991}", "Сканирование"_cp, ljkUncounted, 0, 0);
  BeginScan();
  try {
    DoScan();
  } catch (...) {
    EndScan();
    throw;
  }
  EndScan();
}

}  // namespace zn
