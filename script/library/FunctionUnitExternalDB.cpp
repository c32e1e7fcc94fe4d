/*
 * Lets a script open a second store, hold one session on it and run script code against it. OPEN
 * builds and starts an engine, wraps it in a TExternalDB and answers an atom that shares it; the
 * other functions take that atom back as ZNB and drive the state steps of TExternalDB. ACCESS
 * points the context's access parameters at an outside reader, enters the session, evaluates BODY
 * and puts the parameters back, while DEACCESS undoes that redirection for a nested BODY. A script
 * opens a session, runs its ACCESS calls and then closes the session.
 */
#include "script/library/FunctionUnitExternalDB.h"

#include <exception>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omDataEngineParams.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "script/library/ClientScriptRefusal.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/FunctionUnitFile.h"
#include "script/omDataReader.h"
#include "script/values/ScriptRun.h"

namespace zn {

namespace {

// Takes the failures that cannot be raised, such as those met in destructors. It stays closed
// until RegisterFunctionUnitExternalDB opens it.
constinit TUnitLog gExternalDBLog(kExternalDBLogChannel);

// The context key under which TAccessParamsScope looks for the TFuncGetParams object, and under
// which it stores a temporary one when there is none.
constexpr std::string_view kParamsKey = "funcs/get/params";
// What the DB functions default to inside ACCESS: the super-object and its class.
constexpr uint32_t kDefaultObjectIdo = 1;
constexpr int32_t kDefaultObjectType = 30;

// Stops the engine's use of its store and closes the store's files; failures are logged,
// since this runs while the engine is given up.
void StopEngine(TTransactionEngineImpl& engine) {
  // The two stops are guarded apart, so that a failing ZnBStop does not keep the object service
  // from being stopped and its files from being closed.
  try {
    engine.ZnBStop();
  } catch (const std::exception& e) {
    gExternalDBLog.Write(e.what());
  }
  try {
    if (TCustomObjService* service = engine.ObjService()) service->Stop(1);
  } catch (const std::exception& e) {
    gExternalDBLog.Write(e.what());
  }
}

}  // namespace

// --- TExternalDB -----------------------------------------------------------------------------

TExternalDB::TExternalDB(std::unique_ptr<TTransactionEngineImpl> engine) : engine_(std::move(engine)) {}

// The session goes first because ending it needs a live engine, and the engine is stopped before
// it is freed. DropSession and StopEngine log standard exceptions rather than pass them on, since
// a destructor must not throw.
TExternalDB::~TExternalDB() {
  DropSession();
  saved_.reset();
  if (engine_) {
    StopEngine(*engine_);
    engine_.reset();
  }
}

// Goes round the state checks of the Close functions, because the destructor has to end a session
// without raising an order error. With no context there is nothing to do, so a database that never
// opened a session passes straight through.
void TExternalDB::DropSession() {
  if (!context_) return;
  try {
    if (accessMode_ == amModify)
      engine_->ApplyContext(std::move(context_), false);
    else
      engine_->FreeReadContext(std::move(context_));
  } catch (const std::exception& e) {
    gExternalDBLog.Write(e.what());
  }
  // Covers a failed engine call that left the context in place; after a successful hand-over the
  // pointer is already empty and this does nothing.
  context_.reset();
  state_ = 0;
}

// The match is exact, not "at least": state 2 does not satisfy a step that needs state 1. That is
// what stops a BODY running inside ACCESS from closing the session it runs in.
void TExternalDB::RequireState(uint8_t state, std::string_view text) const {
  if (state_ != state)
    throw EScript("Нарушение порядка работы с внешней базой данных: "_cp + std::string(text), 0);
}

void TExternalDB::OpenReadSession() {
  RequireState(0, "Попытка повторного открытия контекста доступа"_cp);
  // The state is raised only at the end, so if the engine cannot create the context the database
  // stays in state 0 and a session can be opened again.
  context_ = engine_->CreateReadContext(0, 0);
  // The database keeps the context: the accesses opened in it never free it.
  context_->SetKept(true);
  accessMode_ = amRead;
  state_ = 1;
}

void TExternalDB::OpenModifySession() {
  RequireState(0, "Попытка повторного открытия контекста доступа"_cp);
  // Differs from a read session in the kind of context and in the mode recorded below; that mode
  // later decides how the session is entered and whether closing it applies or merely frees.
  context_ = engine_->CreateModifyContext(0, false, 0.0, 0);
  context_->SetKept(true);
  accessMode_ = amModify;
  state_ = 1;
}

void TExternalDB::CloseReadSession() {
  RequireState(1, "Попытка закрыть отсутствующий контекст"_cp);
  // Set before the engine is called, so that an exception from the engine does not leave the
  // database claiming an open session.
  state_ = 0;
  engine_->FreeReadContext(std::move(context_));
}

// Ends the session with the transaction applied when the flag is true and rolled back when it is
// false. For example, OPENREADSESSION followed by CLOSEMODIFYSESSION with APPLY true passes the
// state check, finds the read mode and frees the context without applying anything.
void TExternalDB::CloseModifySession(bool apply) {
  RequireState(1, "Попытка закрыть отсутствующий контекст"_cp);
  state_ = 0;
  // A read session closed here is freed, never applied.
  if (accessMode_ != amModify) {
    engine_->FreeReadContext(std::move(context_));
    return;
  }
  engine_->ApplyContext(std::move(context_), apply);
}

// Makes the kept context the current one in the mode the session was opened with. State 2 is set
// only after the engine has agreed, so a refused access leaves the session open in state 1, ready
// to be closed or tried again.
void TExternalDB::EnterAccess() {
  RequireState(1, "Попытка открыть доступ без контекста"_cp);
  engine_->OpenAccess(*context_, accessMode_);
  state_ = 2;
}

void TExternalDB::LeaveAccess() {
  RequireState(2, "Попытка закрыть неоткрытый доступ"_cp);
  engine_->CloseAccess(accessMode_);
  state_ = 1;
}

// Closes the engine access just as LeaveAccess does but goes to state 3 instead of 1. The session
// context is kept, and because the state is not 1 the nested BODY can neither close the session
// nor enter it a second time.
void TExternalDB::EnterDeAccess() {
  RequireState(2, "неуместный вызов deaccess"_cp);
  engine_->CloseAccess(accessMode_);
  state_ = 3;
}

// Opens the access again on the same context, which brings back state 2 for the rest of the
// enclosing ACCESS.
void TExternalDB::LeaveDeAccess() {
  RequireState(3, "неуместный вызов deaccessend"_cp);
  engine_->OpenAccess(*context_, accessMode_);
  state_ = 2;
}

void TExternalDB::SetSavedParams(std::unique_ptr<TFuncGetParams> saved) {
  saved_ = std::move(saved);
}

// --- TAtomObjectRefZnB -------------------------------------------------------------------------

std::unique_ptr<TAtomObjectRefZnB> TAtomObjectRefZnB::CreateDB(std::shared_ptr<TExternalDB> db) {
  auto atom = std::make_unique<TAtomObjectRefZnB>();
  atom->SetDB(std::move(db));
  // SetDB does not touch the null mark, so a new atom that holds a database has to have it cleared
  // here.
  atom->ClearNull();
  return atom;
}

// The share in db_ owns the database, while the base class keeps a plain pointer to the same
// object; the two must change together. Letting go of the last share here runs the TExternalDB
// destructor, which rolls back an open session and stops the engine.
void TAtomObjectRefZnB::SetDB(std::shared_ptr<TExternalDB> db) {
  db_ = std::move(db);
  SetObject(db_.get());
}

void TAtomObjectRefZnB::AssignData(const TAtomValue& source) {
  const auto* other = dynamic_cast<const TAtomObjectRefZnB*>(&source);
  if (other == nullptr) RaiseError("Несоответствие типов"_cp);
  SetDB(other->db_);
}

void TAtomObjectRefZnB::WriteData(const void* data, int32_t size) {
  if (data != nullptr) {
    // The bytes of the reference it holds leave it as it is; any other is no database.
    TAtomObjectRef::WriteData(data, size);
    if (GetObject() == db_.get()) return;
    // The base class has already taken the foreign pointer, so the old one is put back before
    // raising; otherwise the atom would refer to one object and own a share of another.
    SetObject(db_.get());
    RaiseError("Ссылка на внешнюю базу данных не создаётся из данных"_cp);
  }
  SetDB(nullptr);
}

void TAtomObjectRefZnB::SetAsString(std::string_view text) {
  // The base class handles the text first. If it raises, the share is kept; if it accepts the
  // text, the share is dropped whatever the text was, since a database cannot be named by text.
  TAtomObjectRef::SetAsString(text);
  SetDB(nullptr);
}

// --- Declarations ------------------------------------------------------------------------------

namespace externaldb_unit {

// Built on first use and kept for the life of the process. The string has to match the class name
// of the atom, as that is how a parameter is declared to carry a database.
const TValuePhys& DBPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomObjectRefZnB");
  return phys;
}

class TFD_Open : public TLibraryDecl {
  ZN_CLASS(TFD_Open, TLibraryDecl)

 public:
  TFD_Open() {
    Declare("OPEN",
            "Открыть внешнюю базу данных Zenbar. Возвращает указатель на открытую базу, который нужно "
            "передавать во все остальные функции данного модуя."_cp,
            {{"PATH", StringPhys()}, {"OPENWRITE", LogicPhys()}}, DBPhys());
  }

  TValue* Execute(TContext& context, TParams& params) override {
    // Checked before any parameter is evaluated, so a refused script causes no file access.
    CheckClientScriptAllowed(context, "EXTERNALDB::OPEN");
    const std::string path = BranchToPath(GetParamAsString(params, context, "PATH"));
    const bool openWrite = GetParamAsBool(params, context, "OPENWRITE", false);
    // PATH has to name an existing file, though only its folder goes on to the engine:
    // "D:\Second\main.dat" opens the store in "D:\Second\".
    if (!FileExists(path)) RaiseError("По переданному пути нет файлов"_cp);
    // Declared outside the try block so that the handler can still reach an engine that was built
    // but failed to start.
    std::unique_ptr<TTransactionEngineImpl> engine;
    try {
      engine = CreateEngine(ExtractFilePath(path), !openWrite);
      engine->ZnBStart(false, false, nullptr, false);
      engine->ReloadMetadata();
      if (!engine->HasMetadata()) RaiseError("В сторонней базе данных отсутствую метаданные"_cp);
    } catch (const std::exception& e) {
      const std::string message = e.what();
      // No TExternalDB owns the engine yet, so its destructor will not do the stopping; without
      // this step a half-started engine could keep the store's files open. A failure inside
      // CreateEngine leaves the pointer empty and skips it.
      if (engine) {
        StopEngine(*engine);
        engine.reset();
      }
      throw EScript("Подключение к внешнй базе: "_cp + message, 0);
    }
    return new TValueAtom(TAtomObjectRefZnB::CreateDB(std::make_shared<TExternalDB>(std::move(engine))));
  }

 private:
  // The engine over an enterprise service of the folder: a data engine of default
  // parameters, no recycle-bin clean-up, no periodic timer, no blob store.
  static std::unique_ptr<TTransactionEngineImpl> CreateEngine(const std::string& folder, bool readOnly) {
    // For the folder "D:\Second\" the trailing delimiter is cut, the parent "D:\" is taken and the
    // rollback folder becomes "D:\RollBack". Without the cut, ExtractFilePath would give the
    // folder itself back.
    auto serviceParams = std::make_unique<TObjServParams>();
    serviceParams->WorkFolder = folder;
    // The store's rollback points lie beside its folder, as the program's own store keeps
    // them; left empty they would go to the current directory.
    serviceParams->RollbackFolder =
        ConcatPath(ExtractFilePath(ExcludeTrailingPathDelimiter(folder)), "RollBack");
    serviceParams->ReadOnly = readOnly;
    std::unique_ptr<TCustomObjService> service = CreateObjectService(1, std::move(serviceParams));
    auto dataEngine = std::make_unique<TDataEngineImpl>(std::make_unique<TDataEngineParams>());
    auto engineParams = std::make_unique<TTransactionEngineParams>();
    engineParams->AutoTrashClear = false;
    engineParams->PeriodicTimer = false;
    return std::make_unique<TTransactionEngineImpl>(std::move(dataEngine), std::move(engineParams), 0,
                                                    std::move(service));
  }
};

// The base of the functions over an opened database: ZNB first, and every failure of the
// function's own work reaches the script as EScript with its message (the script's
// return, break and continue signals among them).
class TFD_CustomFunction : public TLibraryDecl {
  ZN_CLASS(TFD_CustomFunction, TLibraryDecl)

 public:
  // Final, so that derived functions put their work in Run and cannot bypass the translation of
  // exceptions. An EScript passes unchanged and keeps its position in the script; other standard
  // exceptions are rebuilt with position 0.
  TValue* Execute(TContext& context, TParams& params) final {
    try {
      return Run(context, params);
    } catch (const EScript&) {
      throw;
    } catch (const std::exception& e) {
      throw EScript(e.what(), 0);
    }
  }

 protected:
  // The function's own work.
  virtual TValue* Run(TContext& context, TParams& params) = 0;

  // The database of ZNB, shared for the call.
  std::shared_ptr<TExternalDB> TakeDB(const TParams& params, TContext& context) const {
    // The evaluated value is released when this function returns, which is why the answer is a
    // share and not a plain pointer. An empty ZNB, a value that is not an atom, an atom of another
    // class and an atom without a database end in the same error.
    TValueRef value(EvaluateParam(params, "ZNB", context));
    const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.Get());
    const auto* atom = atomValue != nullptr ? dynamic_cast<const TAtomObjectRefZnB*>(atomValue->GetAtom()) : nullptr;
    if (atom == nullptr || atom->GetDB() == nullptr)
      throw EScript(Format("Выполнение скрипта. Функция %s не получила указатель на внешнюю базу данных"_cp,
                           {Name()}),
                    0);
    return atom->SharedDB();
  }
};

class TFD_OpenReadSession : public TFD_CustomFunction {
  ZN_CLASS(TFD_OpenReadSession, TFD_CustomFunction)

 public:
  TFD_OpenReadSession() {
    Declare("OPENREADSESSION",
            "Открыть сессию чтения. Внимание! Доступ к сессии выполняйте в функции Access()"_cp,
            {{"ZNB", DBPhys()}}, UncheckedPhys());
  }

 protected:
  TValue* Run(TContext& context, TParams& params) override {
    // The temporary share lives until the end of the statement, so the database cannot go while
    // the step runs. The null result means that the function answers no value.
    TakeDB(params, context)->OpenReadSession();
    return nullptr;
  }
};

class TFD_CLOSEReadSession : public TFD_CustomFunction {
  ZN_CLASS(TFD_CLOSEReadSession, TFD_CustomFunction)

 public:
  TFD_CLOSEReadSession() {
    Declare("CLOSEREADSESSION", "Закрыть сессию чтения."_cp, {{"ZNB", DBPhys()}}, UncheckedPhys());
  }

 protected:
  TValue* Run(TContext& context, TParams& params) override {
    TakeDB(params, context)->CloseReadSession();
    return nullptr;
  }
};

class TFD_OpenMODIFYSession : public TFD_CustomFunction {
  ZN_CLASS(TFD_OpenMODIFYSession, TFD_CustomFunction)

 public:
  TFD_OpenMODIFYSession() {
    Declare("OPENMODIFYSESSION",
            "Открыть сессию модификации. Внимание! Доступ к сессии выполняйте в функции Access()"_cp,
            {{"ZNB", DBPhys()}}, UncheckedPhys());
  }

 protected:
  TValue* Run(TContext& context, TParams& params) override {
    TakeDB(params, context)->OpenModifySession();
    return nullptr;
  }
};

class TFD_CLOSEMODIFYSession : public TFD_CustomFunction {
  ZN_CLASS(TFD_CLOSEMODIFYSession, TFD_CustomFunction)

 public:
  TFD_CLOSEMODIFYSession() {
    Declare("CLOSEMODIFYSESSION", "Закрыть сессию модификации."_cp,
            {{"ZNB", DBPhys()}, {"APPLY", UncheckedPhys()}}, UncheckedPhys());
  }

 protected:
  TValue* Run(TContext& context, TParams& params) override {
    std::shared_ptr<TExternalDB> db = TakeDB(params, context);
    // The state is checked before APPLY is read, as every step checks first.
    db->RequireState(1, "Попытка закрыть отсутствующий контекст"_cp);
    // CloseModifySession checks the state once more, which matters because evaluating APPLY may
    // itself run script code. The default of false makes a missing APPLY a rollback, so changes
    // are kept only on an explicit request.
    db->CloseModifySession(GetParamAsBool(params, context, "APPLY", false));
    return nullptr;
  }
};

// The context's access parameters, made for the length of the call when it has none.
class TAccessParamsScope {
 public:
  // Parameters already found in the context are used in place, so a nested call changes the same
  // object as the enclosing one. Otherwise the context takes over a new object, and the plain
  // pointer stays good until the destructor removes it.
  explicit TAccessParamsScope(TContext& context) : context_(context) {
    params_ = dynamic_cast<TFuncGetParams*>(context.FindValue(kParamsKey));
    if (params_ != nullptr) return;
    auto made = std::make_unique<TFuncGetParams>();
    params_ = made.get();
    context.SetValue(kParamsKey, std::move(made), true);
    made_ = true;
  }
  ~TAccessParamsScope() {
    if (!made_) return;
    // This may run while another exception is on its way out, and a second one leaving a
    // destructor would end the process, so a failure is only logged.
    try {
      context_.SetValue(kParamsKey, nullptr, true);
    } catch (const std::exception& e) {
      gExternalDBLog.Write(e.what());
    }
  }
  TAccessParamsScope(const TAccessParamsScope&) = delete;
  TAccessParamsScope& operator=(const TAccessParamsScope&) = delete;

  TFuncGetParams& Params() const { return *params_; }

 private:
  TContext& context_;
  TFuncGetParams* params_ = nullptr;
  bool made_ = false;
};

// BODY evaluated; whatever it raises is kept for the caller to raise once it has put
// everything back.
TValue* EvaluateBody(const TParams& params, TContext& context, std::exception_ptr& failure) {
  try {
    // The catch-all below also holds back the script's return, break and continue signals, so
    // leaving BODY early still closes the access before the signal travels on.
    return EvaluateParam(params, "BODY", context);
  } catch (...) {
    failure = std::current_exception();
    return nullptr;
  }
}

class TFD_Access : public TFD_CustomFunction {
  ZN_CLASS(TFD_Access, TFD_CustomFunction)

 public:
  TFD_Access() {
    Declare("ACCESS",
            "Исполнение BODY внутри сесии доступа к данным внешней базы. Возвращает результат исполнения "
            "BODY.Все обращения к данным внешней БД быть обрамлены данной функций, точно так же, как "
            "TransWrite. В теле данной функции все вызовы модуля DB будут обращены к внешней базе данных."_cp,
            {{"ZNB", AnyPhys()}, {"BODY", AnyPhys()}}, AnyPhys());
  }

 protected:
  TValue* Run(TContext& context, TParams& params) override {
    std::shared_ptr<TExternalDB> db = TakeDB(params, context);
    db->RequireState(1, "Попытка открыть доступ без контекста"_cp);
    TAccessParamsScope scope(context);
    TFuncGetParams& access = scope.Params();
    // The copy is stored before EnterAccess, so whenever the state is 2 SavedParams is filled.
    // DEACCESS relies on that when it assigns from it.
    db->SetSavedParams(TFuncGetParams::Clone(&access));
    // The DB functions read the outside data through a reader of their own, with the
    // outside super-object as their default object.
    TCachedReader reader;
    const std::unique_ptr<TAtomDataAddr> superObject = TAtomDataAddr::CreateIdo(kDefaultObjectIdo);
    // The parameters now point at objects local to this call. They must be assigned back before
    // the function returns on any path, or the context would keep pointers to destroyed objects.
    access.Reader = &reader;
    access.CurObject = superObject.get();
    access.DefaultType = kDefaultObjectType;
    std::exception_ptr failure;
    TValueRef body;
    try {
      db->EnterAccess();
      body.Reset(EvaluateBody(params, context, failure));
      // Emptied while the access is still open, so no cached outside data outlives the access it
      // was read in. A failing BODY reaches this line too, because EvaluateBody does not throw.
      reader.Clear();
      db->LeaveAccess();
    } catch (...) {
      // The first failure wins: an error in closing the access does not hide the one that BODY
      // raised.
      if (!failure) failure = std::current_exception();
    }
    // Restores first and frees the copy second, as the assignment reads from it. Only then is a
    // kept failure raised, so the caller's handlers already see the old parameters.
    access.Assign(db->SavedParams());
    db->SetSavedParams(nullptr);
    if (failure) std::rethrow_exception(failure);
    return body.Detach();
  }
};

class TFD_DeAccess : public TFD_CustomFunction {
  ZN_CLASS(TFD_DeAccess, TFD_CustomFunction)

 public:
  TFD_DeAccess() {
    Declare("DEACCESS",
            "НЕ РЕАЛИЗОВАНО!. Подавление функции access. Вызывать при необходимости доступа к данным "
            "исходной базы внутри доступа к внешней базе. Позволяет реализовывать в скрипте цельные "
            "циклы, доступающиеся к двум базам данных"_cp,
            {{"ZNB", AnyPhys()}, {"BODY", AnyPhys()}}, AnyPhys());
  }

 protected:
  TValue* Run(TContext& context, TParams& params) override {
    std::shared_ptr<TExternalDB> db = TakeDB(params, context);
    // Refuses a call outside ACCESS before the parameters are touched, as only inside ACCESS is
    // there an earlier set to go back to.
    db->RequireState(2, "неуместный вызов deaccess"_cp);
    TAccessParamsScope scope(context);
    TFuncGetParams& access = scope.Params();
    // Keeps the outside reader and default object, so the rest of the enclosing ACCESS finds them
    // again once this BODY is done.
    const std::unique_ptr<TFuncGetParams> inside = TFuncGetParams::Clone(&access);
    // The parameters as they were before the enclosing ACCESS.
    access.Assign(db->SavedParams());
    std::exception_ptr failure;
    TValueRef body;
    db->EnterDeAccess();
    body.Reset(EvaluateBody(params, context, failure));
    try {
      // Runs whether BODY succeeded or not. The enclosing ACCESS expects state 2 when it leaves,
      // so the path through both calls is 1, 2, 3, 2, 1.
      db->LeaveDeAccess();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    access.Assign(inside.get());
    if (failure) std::rethrow_exception(failure);
    return body.Detach();
  }
};

}  // namespace externaldb_unit

void TFuncUnitExternalDB::RegisterFunctions(TContext& context) {
  // The context takes ownership of each declaration, and a script calls it by the name given in
  // its Declare call, not by the class name.
  RegisterFunction(context, std::make_unique<externaldb_unit::TFD_Open>());
  RegisterFunction(context, std::make_unique<externaldb_unit::TFD_OpenReadSession>());
  RegisterFunction(context, std::make_unique<externaldb_unit::TFD_CLOSEReadSession>());
  RegisterFunction(context, std::make_unique<externaldb_unit::TFD_Access>());
  RegisterFunction(context, std::make_unique<externaldb_unit::TFD_OpenMODIFYSession>());
  RegisterFunction(context, std::make_unique<externaldb_unit::TFD_CLOSEMODIFYSession>());
  RegisterFunction(context, std::make_unique<externaldb_unit::TFD_DeAccess>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitExternalDB() {
  return std::make_unique<TFuncUnitExternalDB>();
}

void RegisterFunctionUnitExternalDB() {
  // The log is opened before the slot is filled, so a unit created from the slot can write to it
  // at once. The shutdown goes the other way round.
  gExternalDBLog.Open();
  SetRootUnitSlot(TRootUnitSlot::ExternalDB, &CreateFuncUnitExternalDB);
}

void UnregisterFunctionUnitExternalDB() {
  SetRootUnitSlot(TRootUnitSlot::ExternalDB, nullptr);
  gExternalDBLog.Close();
}

}  // namespace zn
