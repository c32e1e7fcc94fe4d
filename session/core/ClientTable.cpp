/*
 * Keeps the numbered slots of the connected clients and the one table of the process. Slot numbers
 * start at 1 and vector indexes at 0, so the code converts by one in both directions. No method
 * here enters the lock; that is left to the caller.
 */
#include "session/core/ClientTable.h"

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// Made and freed by the unit's start-up and end.
TClientTable* gClientTable = nullptr;  // owned

}  // namespace

TClientTable::TClientTable()
    : lock_(std::make_unique<TZnCriticalSection>()), slots_(kDefaultCount) {
  lock_->SetGroupName("ZnClientTable");
  lock_->SetName("Section");
  lock_->SetDescription("Основная блокировка на таблицу"_cp);
}

void TClientTable::SetCount(int32_t n) {
  if (n == Count()) return;
  if (n < 0) RaiseErrorFmt("Недопустимое число слотов таблицы клиентов: %d"_cp, {n});
  // Looks at the slots that would go, from the top: shrinking 20 to 10 checks 20 down to 11, and
  // growing checks none.
  for (int32_t number = Count(); number > n; --number) {
    if (slots_[static_cast<std::size_t>(number - 1)].Used) {
      RaiseErrorFmt("Нельзя уменьшить таблицу клиентов до %d: слот %d занят"_cp, {n, number});
    }
  }
  slots_.resize(static_cast<std::size_t>(n));
}

// The lowest free number is given out first.
int32_t TClientTable::Alloc() {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].Used) continue;
    slots_[i] = TClientSlot();
    slots_[i].Used = true;
    return static_cast<int32_t>(i) + 1;
  }
  return 0;
}

void TClientTable::Release(int32_t number) {
  GetSlot(number).Used = false;
}

TClientSlot& TClientTable::GetSlot(int32_t number) {
  CheckNumber(number);
  return slots_[static_cast<std::size_t>(number - 1)];
}

int32_t TClientTable::UsedCount() const {
  int32_t used = 0;
  for (const TClientSlot& slot : slots_) used += slot.Used ? 1 : 0;
  return used;
}

void TClientTable::CheckNumber(int32_t number) const {
  if (number <= 0 || number > Count()) RaiseError("Неверный ClientID"_cp);
}

TClientTable* ClientTable() {
  return gClientTable;
}

void RegisterClientTable() {
  // A second call keeps the existing table and its slots.
  if (!gClientTable) gClientTable = new TClientTable();
}

void UnregisterClientTable() {
  // Deleting null does nothing, so this may run without a table.
  delete gClientTable;
  gClientTable = nullptr;
}

}  // namespace zn
