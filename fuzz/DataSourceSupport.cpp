// The shared part of the data-source reader targets (see DataSourceSupport.h).
#include "fuzz/DataSourceSupport.h"

#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "store/Store.h"

namespace zn::fuzz {

void StartLayers() {
  static bool started = false;
  if (started) return;
  started = true;
  Start();
  // In the order in which a program starts them; they stay up until the process ends.
  InitializeEngineValues();
  InitializeDeclarations();
  InitializeStore();
  InitializeSessionTransport();
  InitializeEngine();
  InitializeAccess();
  InitializeSession();
}

TCellPtr RawCellOf(const uint8_t* data, std::size_t size) {
  return TCellPtr(CellCreate(CELL_NONE, data, static_cast<int32_t>(size)));
}

std::vector<uint8_t> DataOf(PCell cell) {
  const uint8_t* data = CellGetData(cell);
  return std::vector<uint8_t>(data, data + CellGetDataSize(cell));
}

}  // namespace zn::fuzz
