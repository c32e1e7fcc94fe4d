// The EXTERNALDB unit: a script opens a second store of this system that lies in another
// folder (an outside database) inside the running process, with an object service, a
// data engine and a transaction engine of its own, opens one read or modify session on
// it and runs parts of the script against it: inside ACCESS the thread's current session
// context is the outside session, so the DB unit's functions read and change the outside
// store; inside a DEACCESS nested in it they reach the process's own data again.
//
// States of one outside database: 0 no session, 1 session open, 2 inside ACCESS, 3 inside
// DEACCESS within ACCESS. Every step checks the state it needs and changes nothing when
// the check fails. The session context is kept by the database (the engine's accesses
// never free it); closing the session applies or rolls back its transaction and frees it.
//
// Ownership: OPEN answers an atom (TAtomObjectRefZnB) that shares the database; copies of
// the atom share it too, and the database goes with its last holder: its session is
// rolled back, its engine stopped and the outside store's files closed, so that the store
// can be opened again at once. ACCESS and DEACCESS hold a share for their whole run, so
// a BODY that drops the script's value does not free the database under them.
//
// Threads: a database belongs to the script (and thread) that opened it; entering ACCESS
// changes only the calling thread's context. The outside engine's commits go through the
// commit lock that every engine of the process shares.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionUnitSupport.h"

namespace zn {

class TFuncGetParams;
class TSessionContextImpl;
class TTransactionEngineImpl;

inline constexpr std::string_view kExternalDBLogChannel = "FunctionUnitExternalDB";

class TExternalDB : public TObject {
  ZN_CLASS(TExternalDB, TObject)

 public:
  // Takes the started engine over.
  explicit TExternalDB(std::unique_ptr<TTransactionEngineImpl> engine);
  // Rolls an open session back and frees it, then stops and frees the engine; failures
  // are logged.
  ~TExternalDB() override;
  TExternalDB(const TExternalDB&) = delete;
  TExternalDB& operator=(const TExternalDB&) = delete;

  uint8_t State() const { return state_; }
  TTransactionEngineImpl& Engine() const { return *engine_; }
  TSessionContextImpl* Session() const { return context_.get(); }

  // EScript "Нарушение порядка работы с внешней базой данных: " + text unless the state is
  // the one given.
  void RequireState(uint8_t state, std::string_view text) const;

  // The steps of the state table.
  void OpenReadSession();
  void OpenModifySession();
  void CloseReadSession();
  void CloseModifySession(bool apply);
  void EnterAccess();
  void LeaveAccess();
  void EnterDeAccess();
  void LeaveDeAccess();

  // The access parameters as they were before ACCESS, kept for its length (nil outside).
  TFuncGetParams* SavedParams() const { return saved_.get(); }
  void SetSavedParams(std::unique_ptr<TFuncGetParams> saved);

 private:
  // Ends the session context: a modify session rolled back, a read one freed.
  void DropSession();

  std::unique_ptr<TTransactionEngineImpl> engine_;
  std::unique_ptr<TSessionContextImpl> context_;
  int32_t accessMode_ = 0;  // 1 modify session, 0 read session
  std::unique_ptr<TFuncGetParams> saved_;
  uint8_t state_ = 0;
};

// The script value of an outside database: an object-reference atom that holds a share of
// it. A clone or an assignment shares the same database; another object given to it
// lets go of the share it held.
class TAtomObjectRefZnB : public TAtomObjectRef {
  ZN_ATOM_CLASS(TAtomObjectRefZnB, TAtomObjectRef)

 public:
  static std::unique_ptr<TAtomObjectRefZnB> CreateDB(std::shared_ptr<TExternalDB> db);

  TExternalDB* GetDB() const { return db_.get(); }
  const std::shared_ptr<TExternalDB>& SharedDB() const { return db_; }
  // Holds the database given (nil: none); the one held before is let go.
  void SetDB(std::shared_ptr<TExternalDB> db);

  // Another atom of this class shares its database; one of another class is refused.
  void AssignData(const TAtomValue& source) override;
  // Only the nil reference is written: a database is never taken from raw bytes.
  void WriteData(const void* data, int32_t size) override;
  void SetAsString(std::string_view text) override;

 private:
  std::shared_ptr<TExternalDB> db_;
};

class TFuncUnitExternalDB : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitExternalDB, TFuncUnitCustom)

 public:
  TFuncUnitExternalDB() : TFuncUnitCustom("EXTERNALDB") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitExternalDB();

// Start-up: the log channel and the unit's slot in the root context.
void RegisterFunctionUnitExternalDB();
void UnregisterFunctionUnitExternalDB();

}  // namespace zn
