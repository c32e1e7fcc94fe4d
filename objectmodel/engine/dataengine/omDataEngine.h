// The data engine: the one object through which every change of data objects passes.
//
// Transaction actions are executed by it (ExecuteAction) in the calling thread's session
// context: the action is pushed on the current block's data-action stack, executed
// (unless it only records a change already made), the actions it queued meanwhile run
// right after it in queue order, and it is popped again, also on a failure. While an
// action runs with the collect flag, the actions recorded meanwhile become its children;
// without the no-copy flag a deep copy of it, carrying those children, is then appended
// to the list that was current before (or, when there was none, to the current block's
// recorded list). The session context applies single actions with both flags (the
// action itself is recorded); queued and post actions run with the collect flag equal to
// their engine mode. In re-execution mode nothing is recorded or copied. An optional
// action runs in a nested block of its own: a failure drops the block's changes and does
// not reach the caller. Only actions of a registered class (omTransactionAction.h) are
// ever copied into a recorded list.
//
// The transaction engine makes one data engine and every session context of every thread
// uses it: ExecuteAction and the data operations work on the calling thread's context
// alone; the counters count atomically; the metadata reference and the parameters change
// only while the data layer is set up (and the metadata by a new-metadata action).
//
// The unit's start-up opens the log channel "omDataEngine", which the transaction engine
// writes too, and makes the addresses of the three reserved objects (IDO 1 the root
// object of the superclass type, 2 the metadata object, 3 reserved) for the life of the
// process.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "foundation/Cells.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "objectmodel/declarations/omDataEngine.h"
#include "objectmodel/engine/dataengine/omDataEngineParams.h"
#include "objectmodel/engine/values/DataCounter.h"

namespace zn {

class TAtomDataAddr;
class TAtomEvent;
class TAttr;
class THDSPoint;
class TSocket;
struct TOutCallRec;
class TCustomVal;
class TDeclaration;
class TOMDataAction;
class TOMDataActionList;
class TSessionContextImpl;
class TStructValImpl;
class TType;
class TValRef;

// The channel of both engines; open between RegisterDataEngine and UnregisterDataEngine.
extern constinit TUnitLog gDataEngineLog;

inline constexpr uint32_t kRootObjectIdo = 1;
inline constexpr uint32_t kMetadataObjectIdo = 2;
inline constexpr uint32_t kReservedObjectIdo = 3;
// The address of reserved object 1, 2 or 3 (not owned); nil outside the unit's life and
// for another IDO.
const TAtomDataAddr* ReservedObjectAddr(uint32_t ido);

// The value state of an element: a hidden value (dsHidden) is kept, with its value-state
// flag set, but counts as empty where the engine says so.
enum TDataState : uint8_t { dsNormal = 0, dsHidden = 1 };

// The flags of ExecuteAction.
inline constexpr uint8_t deCollect = 1;  // the actions recorded meanwhile become children
inline constexpr uint8_t deNoCopy = 2;   // with deCollect: no copy of the action is recorded

// Whether the action may enter a recorded list: a transaction action of a registered
// class.
bool IsRecordableAction(const TOMDataAction& action);

// The thread's session context of the engine; EZnException "нет контекста сессии" when
// the thread has none of the engine's kind.
TSessionContextImpl& ThreadContextImpl();

// Abstract while the late fill of the root object's attributes (AfterNewMetadata) comes
// with the object lifecycle; tests derive from it.
class TDataEngineImpl : public TDataEngine {
  ZN_CLASS(TDataEngineImpl, TDataEngine)

 public:
  // Takes the parameters over (nil: the defaults).
  explicit TDataEngineImpl(std::unique_ptr<TDataEngineParams> params);
  ~TDataEngineImpl() override;
  TDataEngineImpl(const TDataEngineImpl&) = delete;
  TDataEngineImpl& operator=(const TDataEngineImpl&) = delete;

  // --- Actions ---

  // Executes the action in the calling thread's session context (see the head of the
  // file). A failure that is not a transaction error is logged ("действие [%s]: %s" with
  // the caption and the hint) before it passes on; a failing optional action is not
  // reported to the caller.
  void ExecuteAction(TOMDataAction& action, uint8_t flags);
  // Appends the action to the list of the innermost action executing now, to run right
  // after it; answers its index there. Without an action executing, the list index
  // error.
  int32_t QueueAction(std::unique_ptr<TOMDataAction> action);

  // --- Metadata ---

  // The current declaration; nil without metadata.
  TDeclaration* GetDeclaration() const;
  // Makes the holder the current metadata (the reference is made when there is none;
  // the holder replaced is freed) and records the by-transaction flag.
  void SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction);
  // The same, handing the holder replaced (nil when none) and its flag back.
  std::unique_ptr<TMetaObj> ExchangeMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction,
                                             bool& previousByTransaction);
  bool MetadataByTransaction() const { return metadataByTransaction_; }
  TMetaObjectRef* MetaRef() const { return metaRef_.get(); }
  // Frees the reference held and takes the new one (nil allowed).
  void SetMetaRef(std::unique_ptr<TMetaObjectRef> metaRef);
  // Reserves the three fixed identifiers in a new store and writes the compressed
  // container (size data bytes) into the metadata object (IDO 2), created in a new store
  // as an object of the declaration's first type.
  void StartNewMetadata(PCell compressedCell, int32_t size) override;

  // --- Parameters and services ---

  const TDataEngineParams& Params() const { return *params_; }
  // For the set-up of the data layer only.
  TDataEngineParams& MutableParams() { return *params_; }
  // Frees the parameters held and takes the new ones (nil: the defaults).
  void SetParams(std::unique_ptr<TDataEngineParams> params);
  // True when the parameters ask for a trace of nested modifications.
  bool ModifyLog() const { return modifyLog_; }
  // The type whose IDT is the value's number rounded half to even; nil for 0, for an
  // empty or null value and for a value that is no atom.
  TType* TypeByValue(const TCustomVal* value) const;
  // False while the calling thread's session works in a temporary state.
  bool StatisticsEnabled() const;
  // The next free object identifier of the calling thread's write state.
  uint32_t AllocateIdo();
  // A new struct value of the root object (IDO 1), the caller's.
  std::unique_ptr<TStructValImpl> GetRootObject() const;
  // The root object's "Версия данных" (the superclass's attribute of that GUID) as an
  // integer; 0 when the declaration has no such attribute.
  int32_t GetDataVersion() const;
  // The object becomes the session's current object.
  void SetCurrentObject(std::unique_ptr<TStructValImpl> object);
  // The object of the address becomes current; false when it already is.
  bool SetCurrentByAddr(const TAtomDataAddr& address);
  // Grows with every metadata installed.
  uint32_t MetadataStamp() const { return metadataStamp_.load(); }
  // --- Value readers (omValueAccess.cpp) ---
  // An element is under modification while it is pending (fill state 3): its value is
  // the modifier's, which a socket sees in the modifier's phase; a value a socket cannot
  // see yet is reported as not worked, and whoever gets that report drops the item. Each
  // works on the calling thread's session context; the nodes answered are the caller's.

  // The node of one element from its storage (the point is not kept; a node that keeps a
  // point keeps a clone): list kind 1 an inner list, 2 an outer list; a single element with
  // outer flag 1 an atom node over a data address, with 0 and a structure type the
  // embedded object (nil while its cell holds no value; its address is the owner's with
  // the step (IDA, element)), else an atom node of the referenced type. Another outer flag
  // raises "CASE OUT OF RANGE: AMethod". The node records the outer flag, its type (not an
  // embedded object), the complexity and a list's key description.
  static std::unique_ptr<TCustomVal> CreateElementValue(const TAtomDataAddr* owner,
                                                        const THDSPoint& storage, bool keyUnique,
                                                        uint8_t keyComplex, TType* keyType,
                                                        uint8_t outer, uint8_t complexity,
                                                        TType* refType, uint8_t listKind,
                                                        int32_t element, int32_t ida);

  // The element as a reader sees it: nil for a socket with isSkipNoTop on an object below
  // the top of its hierarchy, and for an array read whole through a socket without
  // Element; a pending element gives the modifier's value (through a socket in its phase,
  // with the not-worked report); a transport socket sees no hidden value; otherwise the
  // stored value.
  static std::unique_ptr<TCustomVal> ReadValue(TStructValImpl& object, const TAttr& attr,
                                               bool* notWorked, const TSocket* socket,
                                               int32_t element);
  // The first item of a get chain along the socket; a socket marked deleted logs "Помарка
  // в метаданных! Запрос значения через удаленный сокет: <type>.<attribute>.<IDS>" and
  // answers nil.
  static std::unique_ptr<TValRef> GetValueViaSocket(TStructValImpl& object, const TAttr* attr,
                                                    bool* notWorked, int32_t element,
                                                    const TSocket& socket);
  // The first non-empty value along the socket's get chain; nil when there is none.
  static std::unique_ptr<TCustomVal> FirstValueViaSocket(TStructValImpl& object, const TAttr& attr,
                                                         const TSocket& socket, int32_t element);
  // The value of the element as the outgoing functional of the id (0: the default
  // equality functional of the attribute's list-ness) presents it; nil when it gives none.
  static std::unique_ptr<TCustomVal> GetOutFuncValue(TStructValImpl& object, int32_t ida,
                                                     TCustomVal* newValue, TCustomVal* oldValue,
                                                     int32_t outFuncId, int32_t element);
  // ReadValue for the record's object, attribute and socket.
  static std::unique_ptr<TCustomVal> ReadPointValue(const TOutCallRec& call, int32_t element);

  // The engine closes no periods: raises "пусто".
  virtual void ClosePeriod(const TAtomEvent* start, const TAtomEvent* end);

  // "modify" and "empty modify" (step 5000), "actions" and "obj created" (step 1000).
  dataengine::TCounter& ModifyCounter() { return modifyCounter_; }
  dataengine::TCounter& EmptyModifyCounter() { return emptyModifyCounter_; }
  dataengine::TCounter& ActionsCounter() { return actionsCounter_; }
  dataengine::TCounter& ObjCreatedCounter() { return objCreatedCounter_; }

 private:
  // Steps of ExecuteAction.
  // Closes the block of an optional action: with commit after success (a failure of the
  // commit becomes the action's), without commit after a failure, which it clears.
  // Answers what the block recorded when it committed.
  std::unique_ptr<TOMDataActionList> CloseOptionalBlock(TSessionContextImpl& context,
                                                        std::exception_ptr& failure);
  void RunAction(TSessionContextImpl& context, TOMDataAction& action);
  void RunQueuedActions(TOMDataActionList& queued);
  void FinishRecording(TSessionContextImpl& context, TOMDataAction& action, uint8_t flags,
                       TOMDataActionList* remembered,
                       std::unique_ptr<TOMDataActionList> nestedRecorded);
  void LogFailure(TOMDataAction& action, const std::exception_ptr& failure);
  void CountAction(TSessionContextImpl& context, TOMDataAction& action);

  std::unique_ptr<TMetaObjectRef> metaRef_;
  bool metadataByTransaction_ = false;
  std::unique_ptr<TDataEngineParams> params_;
  dataengine::TCounter modifyCounter_{"modify", false, 5000};
  dataengine::TCounter emptyModifyCounter_{"empty modify", false, 5000};
  dataengine::TCounter actionsCounter_{"actions", false, 1000};
  dataengine::TCounter objCreatedCounter_{"obj created", false, 1000};
  bool modifyLog_ = false;
  std::atomic<uint32_t> metadataStamp_{0};
};

// The unit's start-up and shutdown: the channel and the reserved addresses.
void RegisterDataEngine();
void UnregisterDataEngine();

}  // namespace zn
