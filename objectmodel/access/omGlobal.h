// The object-model access object: the one process-wide view of the current model that
// forms, scripts, the designer and the server's data sources work with.
//
// It hands out entities (omEntities.h) for types, attributes and sockets and the
// variables, finds them by entity addresses (omAddrs.h), owns the form-configuration
// manager while open in mode 0 or 1, keeps the variables in the declaration's extension
// data and brackets metadata changes so that the extension data is written when the
// outermost change commits.
//
// Threads: on the server the client threads use it at once. The caches (the type cache,
// the caches below each type and attribute, the variable slots) are filled and emptied
// under one lock, lock_, and entities are handed out as shared references, so that
// emptying a cache never frees an entity under a reader. The lock is never held while
// the declaration's other users or the meta constructor are called, nor while an
// entity is made that needs another lookup. Open, Close and the metadata brackets are
// the session's (the client's main thread, the server's starter).
//
// Extension data (a value tree): child 1 one node per type slot (the type's stored
// properties), child 2 the variables: for identifier k, child 2k-1 the class name (STR)
// and child 2k its named values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omVars.h"

namespace zn {

class TDeclaration;
class TFRConfManager;
class TMetaConstructor;
class TSignalConnections;
class TObjMaker;

// The variable classes that the extension data may name, "TOMLocalVar", "TOMGlobalVar"
// and "TOMRefVar": a factory per name, replacing one registered before; an empty
// factory removes the name.
using TOMVarFactory = std::function<std::shared_ptr<TOMCustomVar>()>;
void RegisterOMVarClass(std::string_view className, TOMVarFactory factory);

class TOMGlobal : public TObject, public TAddrTextSource {
  ZN_CLASS(TOMGlobal, TObject)

 public:
  enum : uint8_t { omDesigner = 0, omClient = 1, omServer = 2 };

  TOMGlobal();
  ~TOMGlobal() override;
  TOMGlobal(const TOMGlobal&) = delete;
  TOMGlobal& operator=(const TOMGlobal&) = delete;

  // The model it shows: the data starter's meta constructor and its declaration. A
  // holder of a model of its own (a test, a tool) replaces them.
  virtual TMetaConstructor* MetaConstructor() const;
  virtual TDeclaration* GetDeclaration() const;

  // --- Lookups by address (a text address raises "TA.IsText !" and its siblings) ---
  std::shared_ptr<TOMType> GetTypeByAddr(const TOMTypeAddr& addr);
  std::shared_ptr<TOMAttr> GetAttr(const TOMAttrAddr& addr);
  std::shared_ptr<TOMSocket> GetSocket(const TOMSocketAddr& addr);
  // The form of type IDT whose declaration has the GUID; nothing when none.
  std::shared_ptr<TOMForm> GetForm(const TOMFormAddr& addr);
  std::shared_ptr<TOMCustomVar> GetVar(const TOMVarAddr& addr);
  // By the address's kind masked with 127: 1 type, 2 attribute, 3 socket, 6 variable,
  // 10 form; nothing for the others.
  std::shared_ptr<TOMEntity> GetEntity(const TOMAddr& addr);
  // Delete of the entity the address names; the caller holds a metadata change open.
  void DeleteEntity(const TOMAddr& addr);

  // --- Lookups by identifier ---
  // Nothing for IDT 0, beyond the declaration and for an empty slot; nothing is cached
  // then.
  std::shared_ptr<TOMType> GetType(int32_t idt);
  int32_t TypeCount() const;
  std::shared_ptr<TOMType> GetTypeByMetaAddr(const TTypeAddr& addr);
  std::shared_ptr<TOMAttr> GetAttrByMetaAddr(const TAttrAddr& addr);
  std::shared_ptr<TOMSocket> GetSocketByMetaAddr(const TSocketAddr& addr);
  std::shared_ptr<TOMType> GetRootType() { return GetType(30); }
  // The type of the object at the data address, read from the object's stored class;
  // the object must exist (a missing one raises the store's error).
  int32_t GetObjectTypeId(const TAtomDataAddr& address);
  // GetType of GetObjectTypeId.
  std::shared_ptr<TOMType> GetObjectType(const TAtomDataAddr& address);
  // The declaration's type that the address designates (through its path); nil when
  // none.
  TType* GetMetaTypeOf(const TOMTypeAddr& addr) const;
  // From the type, along the attributes of all but the last step of the data path (each
  // time to the attribute's target), then the attribute of the last step; nil when a
  // step names nothing or the path is empty.
  std::shared_ptr<TOMAttr> GetAttrByPath(TOMType& type, const TAtomCustomPath& path);
  // Live types in IDT order; nil starts, false (the variable nil) at the end.
  bool NextType(std::shared_ptr<TOMType>& type);

  // --- Variables ---
  int32_t VarCount() const;
  std::shared_ptr<TOMCustomVar> GetVarById(int32_t id) const;
  // Grows the slots and stores the variable in slot id; the variable belongs to this
  // object from then on (TOMCustomVar::Global).
  void SetVar(int32_t id, std::shared_ptr<TOMCustomVar> var);
  // The variable gets identifier VarCount + 1 and is appended (and belongs to this object).
  void AddVar(std::shared_ptr<TOMCustomVar> var);
  bool NextVar(std::shared_ptr<TOMCustomVar>& var) const;

  // "Имя не может быть пустым"; unless duplicates are allowed, "Имя не уникально" for
  // the name of a live type.
  void CheckTypeName(std::string_view name, bool allowDuplicates) const;

  // --- Session ---
  // Mode 0 designer, 1 client, 2 server. A failure closes again and passes on.
  void Open(uint8_t mode, std::string_view configurationName);
  void Close();
  uint8_t OpenMode() const { return openMode_; }
  TFRConfManager* FormConfigurations() const { return formConfigurations_.get(); }

  // Only the outermost bracket opens, commits or rolls back the meta constructor's
  // session; the commit writes the extension data first.
  void BeginMetaChange();
  void EndMetaChange();
  void CancelMetaChange();
  int32_t MetaChangeDepth() const { return metaChangeDepth_; }

  void LoadExtData();
  void SaveExtData();
  void ReadVars(TObjMaker& maker);
  void WriteVars(TObjMaker& maker);

  // Every type reads its forms and default forms again on next use.
  void ReloadForms();
  void RefreshTypes();
  // Empties the type cache and the variables.
  void ClearCaches();
  // Empties the type cache only.
  void ClearTypeCache();

  // The debug texts of type, attribute and variable addresses.
  std::string TypeText(const TOMTypeAddr& addr) override;
  std::string AttrText(const TOMAttrAddr& addr) override;
  std::string VarName(const TOMVarAddr& addr) override;

  // The lock of the caches (entities fill theirs under it).
  std::mutex& CacheLock() const { return lock_; }

 private:
  // The signal handlers.
  void MetaReloaded(TObject* sender, intptr_t param);
  void MetaChanged(TObject* sender, intptr_t param);
  void TypesChanged(TObject* sender, intptr_t param);
  void OpenFormConfigurations(std::string_view configurationName);

  uint8_t openMode_ = omServer;
  int32_t metaChangeDepth_ = 0;
  TMetaConstructor* connected_ = nullptr;  // whose signals are connected
  std::unique_ptr<TSignalConnections> connections_;
  std::unique_ptr<TFRConfManager> formConfigurations_;

  mutable std::mutex lock_;
  // Guarded by lock_:
  std::vector<std::shared_ptr<TOMType>> typeCache_;    // slot IDT-1
  std::vector<std::shared_ptr<TOMCustomVar>> vars_;    // slot id-1
};

// The process-wide access object; nil outside the access layer's life.
TOMGlobal* OMGlobal();
// Made and freed by the access layer's start-up; the log channel "ExtObjectModel" is
// opened first and closed last.
void RegisterOMGlobal();
void UnregisterOMGlobal();
// A line on the access object's channel "ExtObjectModel".
void WriteExtObjectModelLog(std::string_view text);

}  // namespace zn
