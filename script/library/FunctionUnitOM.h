// The OM unit (one option bit of an attribute socket, an attribute's unit count) and the
// SHMEM unit (named values in the shared memory of a user session).
//
// SOCKETSETFLAG changes the metadata in a modification session of the global meta
// constructor, applied at once (the outermost close saves the metadata); any failure
// while the session is open closes it without applying and raises again, so the stored
// metadata stays as it was. A client's script on a server is refused first
// (ClientScriptRefusal.h).
//
// The shared memory is a script context that a running script finds through
// "funcs/shmem/ctx" in its chain: a plain reference, never an owner; an empty reference
// counts as none. Its values are script variables under "vars/" + the name as given, so
// "a" and "A" are two values. GET gives the stored value itself, not a copy.
#pragma once

#include <memory>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

class TFD_SocketSetFlag : public TLibraryDecl {
  ZN_CLASS(TFD_SocketSetFlag, TLibraryDecl)

 public:
  TFD_SocketSetFlag();
  TValue* Execute(TContext& context, TParams& params) override;
};

class TFD_AttrUnitCount : public TLibraryDecl {
  ZN_CLASS(TFD_AttrUnitCount, TLibraryDecl)

 public:
  TFD_AttrUnitCount();
  TValue* Execute(TContext& context, TParams& params) override;
};

class TFuncUnitOM : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitOM, TFuncUnitCustom)

 public:
  TFuncUnitOM() : TFuncUnitCustom("OM") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

// The shared memory of the chain; nil when none is installed (or the reference is empty).
TContext* FindSharedMemory(const TContext& context);

namespace shmem {

class TFD_Get : public TLibraryDecl {
  ZN_CLASS(TFD_Get, TLibraryDecl)

 public:
  TFD_Get();
  TValue* Execute(TContext& context, TParams& params) override;
};

class TFD_Set : public TLibraryDecl {
  ZN_CLASS(TFD_Set, TLibraryDecl)

 public:
  TFD_Set();
  TValue* Execute(TContext& context, TParams& params) override;
};

class TFShMem_Add : public TLibraryDecl {
  ZN_CLASS(TFShMem_Add, TLibraryDecl)

 public:
  TFShMem_Add();
  TValue* Execute(TContext& context, TParams& params) override;
};

}  // namespace shmem

class TFuncUnitShMem : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitShMem, TFuncUnitCustom)

 public:
  TFuncUnitShMem() : TFuncUnitCustom("SHMEM") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitOM();
std::unique_ptr<TFuncUnitCustom> CreateFuncUnitShMem();

// Start-up: each unit's slot in the root context and its entry in the script
// functional's units; the shutdown empties both.
void RegisterFunctionUnitOM();
void UnregisterFunctionUnitOM();
void RegisterFunctionUnitShMem();
void UnregisterFunctionUnitShMem();

}  // namespace zn
