// The DB unit: the script functions through which scripts reach the data of the object
// model. They read and write attribute values, create, delete and recalculate objects,
// find objects in keyed lists, make object addresses and paths, run blocks of script in
// read or modify transactions, commit mid-run and edit keyed lists.
//
// Access. The data functions run only where the owner of a script environment gave it
// access to the data: the access parameters (TFuncGetParams) under "funcs/get/params" in
// the call's context chain. A data function that finds none there (or finds another
// object under that name) refuses with the access message before it evaluates any
// parameter, so it changes nothing; so does every function that would work on the
// thread's session context when the thread has none.
//
// Every action a function makes is executed on the calling thread's session context and
// freed by the function. Data-engine errors of the reading and writing functions reach the
// script as script errors with the engine's message; RECALC and the transaction functions
// let them pass as they are. The declarations keep no state: one serves every thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "script/FuncDecl.h"
#include "script/FuncUnitSystem.h"

namespace zn {

class TFuncGetParams;
class TSessionContext;
class TTransactionEngineImpl;

// The access parameters of the call's chain; EScript with the access message when none.
TFuncGetParams& RequireDataAccess(const TContext& context);
// The thread's session context; EScript with the access message when the thread has none.
TSessionContext& RequireSessionContext();

// The transaction engine the transaction functions open transactions on: the engine of
// the thread's current session context when the thread has entered one (so that inside an
// outside database's access they work on that database), else the one set here, else the
// data starter's global engine. For a process whose data layer is not set
// up by the data starter (tools, tests); nil goes back to the global engine.
void SetDBTransactionEngine(TTransactionEngineImpl* engine);
// EScript with the access message when there is none.
TTransactionEngineImpl& DBTransactionEngine();

// A declaration of the unit: a table of types as the system unit's.
class TDBDecl : public TSystemDecl {
  ZN_CLASS(TDBDecl, TSystemDecl)
};

#define ZN_DB_DECL(Name)                                               \
  class Name : public TDBDecl {                                        \
    ZN_CLASS(Name, TDBDecl)                                            \
                                                                       \
   public:                                                             \
    Name();                                                            \
    TValue* Execute(TContext& context, TParams& params) override;

// --- Object functions ---
ZN_DB_DECL(TFD_Get)
};
ZN_DB_DECL(TFD_Set)
};
ZN_DB_DECL(TFD_Set2)
};
ZN_DB_DECL(TFD_Clear)
};
ZN_DB_DECL(TFD_CreateObject)
};
ZN_DB_DECL(TFD_CreateObjectWithIDO)
};
ZN_DB_DECL(TFD_DELETE_OBJECT)
};
ZN_DB_DECL(TFD_Recalc)
};
ZN_DB_DECL(TFD_ObjByKey)
};
ZN_DB_DECL(TFD_ObjByKey2)
};
ZN_DB_DECL(TFD_ObjAddr_Make)
};
ZN_DB_DECL(TFD_ObjAddr_MakeStr)
};
ZN_DB_DECL(TFD_PATH_CHANGE_IDE)
};
ZN_DB_DECL(TFD_MetaGUID)
};
ZN_DB_DECL(TFD_isReexec)
};
ZN_DB_DECL(TFD_SuperObjectAddr)
};
ZN_DB_DECL(TFD_CurObject)
};
ZN_DB_DECL(TFD_GetImageForReport)
};
ZN_DB_DECL(TFD_KORDAIMPORT)
};
ZN_DB_DECL(TFD_KORDAIMPORT_FOTO)
};
ZN_DB_DECL(TFD_KORDAIMPORT_DOGOVORS)
};
ZN_DB_DECL(TFD_SOCHIIMPORT)
};
ZN_DB_DECL(TFD_SOCHIIMPORT2)
};

// --- Transactions ---
ZN_DB_DECL(TFD_TransRead)
};
ZN_DB_DECL(TFD_TransWrite)
};
ZN_DB_DECL(TFD_TransCommit)
};

// --- Keyed lists ---

// The four list operations, told apart by their kind: 0 insert, 1 update, 2 totalize,
// 3 erase. Name and description come from the kind.
class TFD_CustomListFunction : public TDBDecl {
  ZN_CLASS(TFD_CustomListFunction, TDBDecl)

 public:
  TValue* Execute(TContext& context, TParams& params) override;
  virtual int32_t GetListOpKind() const = 0;
  // Builds the kind's list action over a copy of the path with the raw data of the value
  // and key atoms (empty data for nil), executes it on the session context, frees it.
  virtual void ApplyListAction(const TAtomPath& path, const TAtomValue* value,
                               const TAtomValue* key) = 0;

 protected:
  // Sets the name, description, parameters and types of the kind.
  void InitListDecl();
};

#define ZN_DB_LIST_DECL(Name, Kind)                                                    \
  class Name : public TFD_CustomListFunction {                                         \
    ZN_CLASS(Name, TFD_CustomListFunction)                                             \
                                                                                       \
   public:                                                                             \
    Name() { InitListDecl(); }                                                         \
    int32_t GetListOpKind() const override { return Kind; }                            \
    void ApplyListAction(const TAtomPath& path, const TAtomValue* value,               \
                         const TAtomValue* key) override;                              \
  };

ZN_DB_LIST_DECL(TFD_Insert, 0)
ZN_DB_LIST_DECL(TFD_Update, 1)
ZN_DB_LIST_DECL(TFD_Totalize, 2)
ZN_DB_LIST_DECL(TFD_Erase, 3)

#undef ZN_DB_LIST_DECL
#undef ZN_DB_DECL

class TFuncUnitDB : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitDB, TFuncUnitCustom)

 public:
  TFuncUnitDB() : TFuncUnitCustom("DB") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

// A new DB unit, the factory of its slot in the root set-up.
std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDB();

}  // namespace zn
