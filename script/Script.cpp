#include "script/Script.h"

#include "script/FuncParser.h"
#include "script/values/ScriptRun.h"

namespace zn {

void InitializeScript() {
  SetScriptParser(&ParseScriptText);
}

void FinalizeScript() {
  SetScriptParser(nullptr);
}

}  // namespace zn
