// The object service: the interface through which the data layer reaches the stored
// objects, lists and the journal of committed transactions. The services themselves
// (over the standard store, or the personal one over local files) derive from
// `TCustomObjService`; the transaction engine owns one and every thread uses it.
//
// This header holds the part of the interface that starting a store needs: opening and
// closing the service and the re-execution of journaled transactions, which a store
// keeps after it was restored from a backup and replays before normal service. The
// transaction engine drives it in this order:
//
//   Start
//   if IsReexecPending:
//     GetReexecLastId, GetReexecFirstId
//     while ReexecFetchNext: GetCurrentRecord, GetCurrentRecordId (replay the record)
//     ReexecFinished          (the service makes sure that the replay does not run again)
//     Stop(1), Start          (IsReexecPending must be false afterwards)
//   ... work ...
//   Stop, destroy
//
// It runs on the starting thread before the service takes any other work. Transaction
// ids are 32-bit, counted up from 1; 0 means none.
#pragma once

#include <cstdint>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TCustomObjService : public TObject {
  ZN_CLASS(TCustomObjService, TObject)

 public:
  TCustomObjService(const TCustomObjService&) = delete;
  TCustomObjService& operator=(const TCustomObjService&) = delete;
  ~TCustomObjService() override = default;

  // Opens the store and makes the service usable.
  virtual void Start() = 0;
  // Closes everything; the meaning of the flag is the service's (the re-execution passes
  // 1 before it starts the service again).
  virtual void Stop(int32_t flag) = 0;

  // True while journaled transactions wait to be re-executed; none in the base.
  virtual bool IsReexecPending() { return false; }
  // The ids of the last and the first transaction to re-execute; 0 when there is none.
  virtual int32_t GetReexecLastId() = 0;
  virtual int32_t GetReexecFirstId() = 0;
  // Moves to the next transaction to re-execute and makes it the current record; false
  // when there is none left.
  virtual bool ReexecFetchNext() = 0;
  // The stored record (a cell object) of the current transaction, still the service's
  // and valid until the next fetch; nil when there is none.
  virtual PCell GetCurrentRecord() = 0;
  // Its transaction id; 0 when there is none.
  virtual int32_t GetCurrentRecordId() = 0;
  // Re-execution is over; nothing to do in the base.
  virtual void ReexecFinished() {}

 protected:
  TCustomObjService() = default;
};

}  // namespace zn
