/*
 * Runs data scripts for the transaction engine and prepares the store that holds them. Timer
 * ticks, the schedule script and the before-restart script go through executeOmScript, which
 * admits one run at a time and wraps it in a modify transaction of the system user; the last two
 * first suspend the timer and wait for a running script to end. At start-up PrepareScripts
 * installs a fresh store, writes the default texts for a designer, and runs the autorun folder
 * directly through RunDataScript, without that wrapper. The counter periodicalScriptExecuting_ and
 * the flag timerSuspended_ tie the timer and the other runs together.
 */
#include "objectmodel/engine/transactions/omMetadataScripts.h"

#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Lists.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omAccessLayer.h"
#include "objectmodel/engine/transactions/omPeriodicalTimer.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "script/values/ScriptRun.h"
#include "script/values/ScriptTree.h"

namespace zn {

namespace {

void Log(std::string_view text) {
  gDataEngineLog.Write(text);
}

// The generated texts, line by line, as the designer's tools expect them.
const std::string* const kDriverLines[] = {
    &R"zn(// Внимание! Данный скрипт генерится программно.)zn"_cp,
    &R"zn(use db, file, ds, longjob, list, errors, debug;)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(usefileunit("om:\\DBVERSIONALTERATIONS\\alts");)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn($curver := 0; // текущая версия данных)zn"_cp,
    &R"zn($NewVer := 0; // новая версия данных)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(// функция исполнения стороннего файла)zn"_cp,
    &R"zn(func exec_alt(iAlt) ()zn"_cp,
    &R"zn(  $ACaption  := Alts_GetCaption(iAlt);)zn"_cp,
    &R"zn(  $ANewVer   := Alts_GetDBVersion(iAlt);)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(  // новая версия)zn"_cp,
    &R"zn(  if $ANewVer > $NewVer then)zn"_cp,
    &R"zn(    $NewVer := $ANewVer;)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(  // выполняем, если скрипт не переводит БД в новую версию)zn"_cp,
    &R"zn(  // или переводит в более старшую)zn"_cp,
    &R"zn(  if not (($ANewVer = 0) or ($ANewVer > $curver)) then)zn"_cp,
    &R"zn(     return;)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(  // исполняем функцию)zn"_cp,
    &R"zn(  $job := longjob::newjob($NewVer + ": " + $ACaption);)zn"_cp,
    &R"zn(  Alts_Exec(iAlt);)zn"_cp,
    &R"zn();)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(// читаем текущую версию данных)zn"_cp,
    &R"zn($curver := Alts_DBVerRead;)zn"_cp,
    &R"zn($NewVer := $curver;)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(// количество функций)zn"_cp,
    &R"zn($N := Alts_GetCount;)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(// глобальное действие)zn"_cp,
    &R"zn($job := longjob::newcountedjob("Перевод БД в новую версию. ", $N, false);)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(// исполнение списка скриптов)zn"_cp,
    &R"zn($i := 0;)zn"_cp,
    &R"zn(if $N > 0 then)zn"_cp,
    &R"zn(while $i < $N do ()zn"_cp,
    &R"zn(  errors::skip()zn"_cp,
    &R"zn(    exec_alt($i))zn"_cp,
    &R"zn(  );)zn"_cp,
    &R"zn(  $i := $i + 1;)zn"_cp,
    &R"zn(  longjob::setcount($job, $i);)zn"_cp,
    &R"zn();)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(// запись новой версии базы)zn"_cp,
    &R"zn(Alts_DBVerWrite($NewVer);)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(if $curver <> $NewVer then)zn"_cp,
    &R"zn(  syslog("Версия данных переведена в " + $NewVer);)zn"_cp,
};

// The functions the driver script calls, as stubs. Alts_GetCount returns 0, so the driver's loop
// makes no pass; Alts_DBVerRead returns 0 as well, so the driver ends with version 0 and
// Alts_DBVerWrite returns before its write block.
const std::string* const kAltsLines[] = {
    &R"zn(use List, db;)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(//usefileunit("om:\\DBVERSIONALTERATIONS\\alt1");)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(func Alts_GetCount()()zn"_cp,
    &R"zn(  Return(0);)zn"_cp,
    &R"zn();)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(func Alts_GetCaption(iAlt) ()zn"_cp,
    &R"zn(  if iAlt = 0 then ()zn"_cp,
    &R"zn(    return("????"))zn"_cp,
    &R"zn(  ) else return("???"))zn"_cp,
    &R"zn();)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(func Alts_GetDBVersion(iAlt) ()zn"_cp,
    &R"zn(  if iAlt = 0 then ()zn"_cp,
    &R"zn(    return(0))zn"_cp,
    &R"zn(  ) else return(0);)zn"_cp,
    &R"zn();)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(func Alts_Exec(iAlt) ()zn"_cp,
    &R"zn(  if iAlt = 0 then ()zn"_cp,
    &R"zn(    return(0);)zn"_cp,
    &R"zn(    //return(alt1_mainfunc))zn"_cp,
    &R"zn(  ) else return(0);)zn"_cp,
    &R"zn();)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(// чтение версии данных. в разных метаданных разные пути.)zn"_cp,
    &R"zn(func Alts_DBVerRead()()zn"_cp,
    &R"zn(  transread()zn"_cp,
    &R"zn(    return(0))zn"_cp,
    &R"zn(    //return(db::get((*версия данных*)%{157}, db::superobj)) // почт рассылка)zn"_cp,
    &R"zn(  );)zn"_cp,
    &R"zn();)zn"_cp,
    &R"zn()zn"_cp,
    &R"zn(// запись версии данных. в разных метаданных разные пути.)zn"_cp,
    &R"zn(func Alts_DBVerWrite(ANewVal)()zn"_cp,
    &R"zn(  if Alts_DBVerRead = ANewVal then)zn"_cp,
    &R"zn(    return(0);)zn"_cp,
    &R"zn(  transwrite()zn"_cp,
    &R"zn(    //db::set((*версия данных*)%{157}, ANewVal, db::superobj); // почт рассылка)zn"_cp,
    &R"zn(  );)zn"_cp,
    &R"zn();)zn"_cp,
};

// Line breaks go between lines, not after the last: two lines give one "\r\n", and a count of 0
// gives an empty text.
std::string JoinLines(const std::string* const* lines, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += "\r\n";
    text += *lines[i];
  }
  return text;
}

// The IDO of the built-in user "system", looked up in a read transaction.
uint32_t ReadSystemUser(TTransactionEngineImpl& engine) {
  // The read transaction is closed on both paths before control leaves, so the caller can open a
  // modify transaction next.
  engine.BeginRead(0, 0);
  uint32_t user = 0;
  try {
    user = SystemUserIdo();
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  return user;
}

// The text of a script-store file; empty when there is none.
std::string ReadScript(TVFSCustom& store, std::string_view name) {
  // A missing file is not an error here; callers cannot tell it from a file with no text.
  if (!store.FileExists(name)) return {};
  TCellPtr cell = store.ReadFile(name);
  return CellToStr(cell.get());
}

}  // namespace

// The parameters keep plain pointers to reader and superObject, so both must outlive the context.
// The variable __CUROBJECT gets a clone of its own instead.
void RegisterScriptParams(TContext& context, TObject* reader, const TAtomDataAddr& superObject,
                          uint32_t user) {
  auto params = std::make_unique<TFuncGetParams>();
  params->Reader = reader;
  params->CurObject = &superObject;
  params->User = user;
  context.SetValue("funcs/get/params", std::move(params), true);
  SetScriptVar(context, "__CUROBJECT", new TValueAtom(TAtomValue::Clone(&superObject)), true);
}

std::string RunDataScript(std::string_view text, uint32_t user) {
  // The parameters point at these two; the contexts that hold the pointers go first.
  std::unique_ptr<TObject> reader = CreateCachedReader();
  std::unique_ptr<TAtomDataAddr> superObject = TAtomDataAddr::CreateIdo(kRootObjectIdo);
  std::unique_ptr<TContext> context = CreateScriptContext();
  RegisterScriptParams(*context, reader.get(), *superObject, user);
  TValueRef tree;
  {
    // Parsing uses a context of its own that is gone before the run starts; the tree is held
    // outside the block because the run needs it.
    TContext parseContext(context.get());
    tree.Reset(ParseScript(parseContext, text));
  }
  if (!tree) return std::string(kNoScriptResult);
  TContext runContext(context.get());
  // Declared after the tree and the run context, so the result is released before either of them.
  TValueRef result(RunScriptValue(runContext, *tree.Get(), text));
  // Only a result that is an atom with a value has a text. Anything else gives the same
  // kNoScriptResult as a text that parsed to nothing.
  const auto* atom = dynamic_cast<const TValueAtomCustom*>(result.Get());
  if (atom == nullptr || atom->GetAtom() == nullptr) return std::string(kNoScriptResult);
  return atom->GetAtom()->GetAsString();
}

// --- The engine's runner --------------------------------------------------------------

bool TTransactionEngineImpl::executeOmScript(std::string_view fileName, std::string& result) {
  int32_t idle = 0;
  // The exchange from 0 to 1 succeeds for one caller only. A second one gets false at once; it
  // neither waits nor changes the counter.
  if (!periodicalScriptExecuting_.compare_exchange_strong(idle, 1)) {
    Log("WARNING: executeOmScript not notmal exit: FPeriodicalScriptExecuting > 0");
    return false;
  }
  // Set up only after the exchange has succeeded, so a refused caller does not lower the count of
  // the run in progress. From here on it covers the early returns and exceptions too.
  TScopeExit lower([this] { --periodicalScriptExecuting_; });
  if (!omScripts_) {
    Log("WARNING: executeOmScript not notmal exit: OMScripts = nil");
    return false;
  }
  // The run opens its own read and modify transactions, so a thread that already has a session
  // context is turned away.
  if (CurrentSessionContext() != nullptr) {
    Log("WARNING: executeOmScript not notmal exit: AssignedThreadContext");
    return false;
  }
  // Looked up first, because BeginModify needs the user and the lookup has a read transaction of
  // its own.
  const uint32_t user = ReadSystemUser(*this);
  BeginModify(user, false, 0.0);
  bool commit = true;
  try {
    const std::string text = ReadScript(*omScripts_, fileName);
    // A missing or blank script ends the transaction without a commit, yet the method still
    // answers true with an empty result. False is kept for runs that were refused.
    if (Trim(text).empty()) {
      result.clear();
      commit = false;
    } else {
      result = RunDataScript(text, user);
    }
  } catch (...) {
    // What the script changed stays, unless a data error marked the block.
    EndModify(commit);
    throw;
  }
  EndModify(commit);
  return true;
}

// A tick that meets a running script is dropped, not queued, because executeOmScript refuses it
// and its answer is ignored here. An exception from the script passes on to the caller.
void TTransactionEngineImpl::DoPeriodicalTimer() {
  if (!TimerEnabled()) {
    Log("WARNING: DoPeriodicalTimer not notmal exit: FPeriodicalTimer.Enabled = false");
    return;
  }
  std::string dropped;
  executeOmScript(kPeriodicScript, dropped);
}

void TTransactionEngineImpl::StopTimerAndWait() {
  // The flag goes up before any waiting, so the pauses below count from a moment when the timer is
  // already suspended.
  timerSuspended_.store(true);
  auto wait = [this](uint32_t ms) {
    if (timerWait_)
      timerWait_(ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  // A tick let through just before the flag rose may not have raised the counter yet, so each
  // check follows a pause. With nothing running the call takes 1000 + 3000 ms; a script that ends
  // 2.5 seconds in makes it 6 seconds, with checks at 1, 2 and 3 and then the long pause. Calling
  // this from a script run by executeOmScript would wait for that script's own end.
  wait(1000);
  while (periodicalScriptExecuting_.load() > 0) {
    Log("wait for script completed");
    wait(1000);
  }
  wait(3000);
  while (periodicalScriptExecuting_.load() > 0) {
    Log("wait for script completed 2");
    wait(1000);
  }
}

// A flag, not a count: one call undoes any number of earlier stops.
void TTransactionEngineImpl::ResumeTimer() {
  timerSuspended_.store(false);
}

std::string TTransactionEngineImpl::RunScheduleScript() {
  StopTimerAndWait();
  std::string result;
  {
    // The inner block ends before the logging, so the timer resumes as soon as the script is done,
    // and also when it throws.
    TScopeExit resume([this] { ResumeTimer(); });
    executeOmScript(kScheduleScript, result);
  }
  Log("scriptResult: " + result);
  return result;
}

bool TTransactionEngineImpl::RunBeforeRestartScript() {
  StopTimerAndWait();
  std::string result;
  {
    TScopeExit resume([this] { ResumeTimer(); });
    // The answer is not used: a refused run leaves result empty, just as a blank script does.
    executeOmScript(kBeforeRestartScript, result);
  }
  Log("scriptResult: " + result);
  // An empty result counts as consent, so without a script the answer is true. Otherwise only the
  // word "true" in any letter case passes; a result text of "1" gives false.
  return result.empty() || AnsiLowerCase(result) == "true";
}

// --- Data start-up's part ---------------------------------------------------------------

std::string TDataStarter::BuildDataVersionScript() {
  return JoinLines(kDriverLines, std::size(kDriverLines));
}

std::string TDataStarter::BuildAltsScript() {
  return JoinLines(kAltsLines, std::size(kAltsLines));
}

std::string TDataStarter::BuildPeriodicScript() {
  // One comment line, so the new script is not blank: executeOmScript parses and runs it, unlike
  // the two scripts that PrepareScripts creates empty.
  return "// Внимание! Скрипт выполняется сервером каждую минуту."_cp + "\r\n";
}

void TDataStarter::CreateScriptStore() {
  TTransactionEngineImpl* engine = GlobalTransactionEngine();
  auto store = std::make_unique<TConstructorVFSLocalCS>();
  // The lambda asks the engine for the file store at each call instead of keeping the one of this
  // moment. It holds a plain engine pointer, and the store itself is handed to that engine below.
  store->ImageProvider = [engine] { return engine->GetScriptFileStore(); };
  store->Constructor = metaConstructor_.load();
  engine->SetOMScripts(std::move(store));
}

void TDataStarter::PrepareScripts() {
  // The store is made again: it binds the constructor of this start.
  CreateScriptStore();
  TTransactionEngineImpl& engine = *GlobalTransactionEngine();
  // The cast relies on CreateScriptStore having just installed a store of exactly this type.
  auto& store = static_cast<TConstructorVFSLocalCS&>(*engine.OMScripts());
  // For other user kinds the scripts are used as found. The periodic, before-restart and schedule
  // scripts are written only when missing, so edited ones survive the next start.
  if (userKind_ == kDesignerUserKind) {
    store.WriteTextIfChanged(kDataVersionScript, BuildDataVersionScript(), false);
    store.WriteTextIfChanged(kAltsScript, BuildAltsScript(), true);
    if (!store.FileExists(kPeriodicScript))
      store.WriteTextIfChanged(kPeriodicScript, BuildPeriodicScript(), true);
    if (!store.FileExists(kBeforeRestartScript))
      store.WriteTextIfChanged(kBeforeRestartScript, "", true);
    if (!store.FileExists(kScheduleScript)) store.WriteTextIfChanged(kScheduleScript, "", true);
  }
  RunAutorunScripts();
}

void TDataStarter::RunAutorunScripts() {
  TTransactionEngineImpl& engine = *GlobalTransactionEngine();
  TVFSCustom& store = *engine.OMScripts();
  // The folder is optional; without it there is nothing to run and no user is looked up.
  if (!store.DirectoryExists(kAutorunFolder)) return;
  TStringList files;
  store.ListFiles(kAutorunFolder, files);
  // Read once for all the files, and closed before the first script starts.
  const uint32_t user = ReadSystemUser(engine);
  for (int32_t i = 0; i < files.Count(); ++i) {
    // The listing supplies names relative to the folder, so the folder is put back in front.
    // Results are dropped, and an exception ends the loop, leaving the remaining files unrun.
    // These runs do not raise periodicalScriptExecuting_, so StopTimerAndWait does not wait for
    // them.
    const std::string text = ReadScript(store, std::string(kAutorunFolder) + "\\" + files[i]);
    // No transaction around the scripts: they open their own.
    RunDataScript(text, user);
  }
}

}  // namespace zn
