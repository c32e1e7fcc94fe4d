// Value points: cursors over the data block (a cell object) that holds one stored data
// object, one value or one transaction.
//
// `HDSPPtr` works on a block in memory, either a new empty block that it owns or a given
// cell object that it only borrows. `HDSPService` works on the data of one stored data
// object, opened in the session's store. Both are made by the engine; code below the
// engine gets them from the engine's factory (omEngineFactory.h). A point belongs to the
// thread of its session. Cells a point gives out are borrowed: they stay valid until the
// place is written again.
#pragma once

#include <cstdint>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class HDSPPtr : public TObject {
  ZN_CLASS(HDSPPtr, TObject)

 public:
  // Entry index (from 1) is child index of the point's place in the block; item j of
  // it (from 1) its child j, item 0 the entry itself.
  //
  // The cell stored at entry index, not copied; nil when there is none.
  virtual PCell ReadData(int32_t index) const = 0;
  // Stores size bytes (zeros for nil data) as the raw cell of entry index; the value
  // state byte found there is kept.
  virtual void WriteData(int32_t index, const void* data, int32_t size) = 0;
  // The address and size of the data stored at (index, item); nil and 0 when there is
  // none or the cell there is marked as written empty.
  virtual const void* ReadItem(int32_t index, int32_t item, int32_t& size) const = 0;
  // The point's cell object (owned by the point when it made the block).
  virtual PCell GetCellObj() const = 0;
};

class HDSPService : public TObject {
  ZN_CLASS(HDSPService, TObject)

 public:
  // Stores the first size data bytes of the cell as the object's data; the cell stays
  // the caller's.
  virtual void WriteData(PCell cell, int32_t size) = 0;
  // The stored data cell, not copied; nil when there is none.
  virtual PCell GetData() const = 0;
};

}  // namespace zn
