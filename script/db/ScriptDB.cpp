#include "script/db/ScriptDB.h"

#include <memory>

#include "script/omDataReader.h"
#include "script/values/ScriptRun.h"

namespace zn {

void InitializeScriptDB() {
  SetCachedReaderFactory(
      []() -> std::unique_ptr<TObject> { return std::make_unique<TCachedReader>(); });
}

void FinalizeScriptDB() {
  SetCachedReaderFactory(nullptr);
}

}  // namespace zn
