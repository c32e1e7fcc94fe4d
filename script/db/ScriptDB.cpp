#include "script/db/ScriptDB.h"

#include <memory>

#include "script/db/DBReader.h"
#include "script/values/ScriptRun.h"

namespace zn {

void InitializeScriptDB() {
  SetCachedReaderFactory([]() -> std::unique_ptr<TObject> { return std::make_unique<TDBReader>(); });
}

void FinalizeScriptDB() {
  SetCachedReaderFactory(nullptr);
}

}  // namespace zn
