// Data editing operations: each builds one transaction action, executes it on the
// calling thread's session context and reports whether the engine executed it. They
// work on the context's current object unless they take an object address, and the
// caller holds the modify transaction open (the data-version steps and the imports do).
// Exceptions of the engine pass through unchanged, except in SetDateFromText (a text
// that is no date sets nothing and answers false) and in RecalcList, which opens its own
// transactions.
//
// RecalcList recalculates every element that a path of two or more steps reaches from an
// object, ten targets per transaction. A failed target rolls its batch back and logs
// "Внимание! При пересчете произошла ошибка."; the run then goes on one target per
// transaction from the first target of the failed batch ("Изменен режим пересчета.
// Теперь по-одному объекту."), so that one bad target costs only itself.
//
// The unit's channel "omQActions" is opened by RegisterQActions.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/DateUtils.h"

namespace zn {

class TAtomDataAddr;
class TAtomPath;
class TAtomValue;
class TCustomVal;
class TStructValImpl;
class TTransactionEngineImpl;
class TType;

extern constinit TUnitLog gQActionsLog;

// A path of the parallel lists (attribute ids, element indexes).
std::unique_ptr<TAtomPath> MakeAttrPath(const std::vector<int32_t>& idas,
                                        const std::vector<int32_t>& elements);

// --- Actions ---
// Creates an object of the type (it becomes current); ido, when given, gets its IDO.
bool CreateObjectOfType(const TType& type, uint32_t* ido);
bool DeleteDataObject(uint32_t ido);
bool SetCurrentObject(uint32_t ido);
bool SetCurrentObjectAt(const TAtomDataAddr& address);
// The action gets a copy of the atom's raw value; the atom stays the caller's.
bool SetAtomValueAt(const TAtomValue& atom, const std::vector<int32_t>& idas,
                    const std::vector<int32_t>& elements);
bool SetAtomValue(int32_t ida, int32_t element, const TAtomValue& atom);
bool SetFloatValue(int32_t ida, int32_t element, long double value);
bool SetLogicValue(int32_t ida, int32_t element, bool value);
bool SetDateValue(int32_t ida, int32_t element, uint32_t dayNumber);
bool SetDateFromParts(int32_t year, int32_t month, int32_t day, const std::vector<int32_t>& idas,
                      const std::vector<int32_t>& elements);
bool SetDateFromText(int32_t ida, std::string_view text, int32_t element);
bool SetEventValue(int32_t ida, int32_t element, TDateTime value);
bool SetStringValueAt(std::string_view text, const std::vector<int32_t>& idas,
                      const std::vector<int32_t>& elements);
bool SetStringValue(int32_t ida, int32_t element, std::string_view text);
bool SetObjRefValueAt(uint32_t ido, const std::vector<int32_t>& idas,
                      const std::vector<int32_t>& elements);
bool SetObjRefValue(int32_t ida, int32_t element, uint32_t ido);
bool RecalcPath(const TAtomPath& path);
bool RecalcAttr(int32_t ida, int32_t element);
bool RecalcObjectAttr(const TAtomDataAddr& address, const TAtomPath& path);
bool RecalcObjectPath(const TAtomDataAddr& address, const TAtomPath& path);

// --- Further operations ---

// The list node of all objects of the type, read on the super-object; nil when the type
// has no super-object reference or it has no reverse list. The caller's.
std::unique_ptr<TCustomVal> TypeObjectList(const TType& type);
// CreateObjectOfType and a struct value over the new object; "not DoAction_CreateObject"
// when the engine refused.
std::unique_ptr<TStructValImpl> CreateObjectValue(const TType& type);
// The IDO of a new object of the type of that IDT in the session's declaration; 0 when
// the engine refused. A type the declaration lacks raises.
uint32_t CreateObjectById(int32_t idt);
// See the head of the file; true, or for a path of one step whether its one transaction
// went through.
bool RecalcList(TTransactionEngineImpl& engine, const TAtomDataAddr& address,
                const TAtomPath& path);

void RegisterQActions();
void UnregisterQActions();

}  // namespace zn
