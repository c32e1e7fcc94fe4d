#include "script/Script.h"

#include "script/FuncParser.h"
#include "script/omDataReader.h"
#include "script/values/ScriptRun.h"

namespace zn {

void InitializeScript() {
  SetScriptParser(&ParseScriptText);
  RegisterDataReader();
}

void FinalizeScript() {
  UnregisterDataReader();
  SetScriptParser(nullptr);
}

}  // namespace zn
