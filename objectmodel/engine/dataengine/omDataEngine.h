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
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "objectmodel/declarations/omDataEngine.h"
#include "objectmodel/engine/dataengine/omDataEngineParams.h"
#include "objectmodel/engine/dataengine/omDebugEvent.h"
#include "objectmodel/engine/dataengine/omModifyLocker.h"
#include "objectmodel/engine/values/DataCounter.h"

namespace zn {

class TAtomDataAddr;
class TAtomEvent;
class TAtomPath;
class TAtomValue;
class TAttr;
class TFullInExec;
class TFullIncomingImpulse;
class TFullOutReverseExec;
class TFunctional;
class TGetParamDataRec;
class TIncomingFunc;
class TModifier;
class TModifyCustom;
class TOutgoingFunc;
class TReverseImpulse;
class TSocket;
class TValRef;
struct TReverseParams;
struct TSkipSource;
class THDSPoint;
struct TOutCallRec;
struct TRecalcElem;
class TCustomVal;
class TDObjTrash;
class TDeclaration;
class TOMDataAction;
class TOMDataActionList;
class TSessionContextImpl;
class TStructValImpl;
class TType;

// The channel of both engines; open between RegisterDataEngine and UnregisterDataEngine.
extern constinit TUnitLog gDataEngineLog;

inline constexpr uint32_t kRootObjectIdo = 1;
inline constexpr uint32_t kMetadataObjectIdo = 2;
inline constexpr uint32_t kReservedObjectIdo = 3;
// The address of reserved object 1, 2 or 3 (not owned); nil outside the unit's life and
// for another IDO.
const TAtomDataAddr* ReservedObjectAddr(uint32_t ido);

// How DeleteObject deletes: plainly, as an optional action, or for a referring object.
enum TDeleteMode : uint8_t { dmNormal, dmOptional, dmReferred };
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
// The same, nil when the thread has none of the engine's kind.
TSessionContextImpl* ThreadContextImplOrNil();

// The recycle bin as the object lifecycle uses it: a deleted top-level object goes in, a
// restored or destroyed one comes out. The bin marks the object's record itself.
class TObjectBin {
 public:
  virtual ~TObjectBin() = default;
  virtual void Put(TStructValImpl& object) = 0;
  virtual void TakeOut(TStructValImpl& object) = 0;
};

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
  // Asked at every changed element (the modify locker's exit), so inline.
  TDeclaration* GetDeclaration() const {
    if (!metaRef_ || metaRef_->Meta() == nullptr) return nullptr;
    return static_cast<TDeclaration*>(metaRef_->Meta()->Obj());
  }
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
  // as an object of the declaration's first type; a new store then gets the reserved
  // object (IDO 3, of the first type) and the root object (IDO 1) of the superclass type,
  // created by a create-object action ("нет суперкласса в метаданных" without one).
  void StartNewMetadata(PCell compressedCell, int32_t size) override;

  // --- Parameters and services ---

  const TDataEngineParams& Params() const { return *params_; }
  // For the set-up of the data layer only.
  TDataEngineParams& MutableParams() { return *params_; }
  // Frees the parameters held and takes the new ones (nil: the defaults); the recycle
  // bin, when it is the bin, takes their limits.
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
  // The atom node of a plain element (no list, no reference, no structure) from its raw
  // data and fill state, as CreateElementValue makes it.
  static std::unique_ptr<TCustomVal> CreatePlainElementValue(TType* refType, uint8_t complexity,
                                                             const void* data, int32_t size,
                                                             uint8_t fill);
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

  // --- Data operations: one for each kind of transaction action ---
  // Those that the object lifecycle implements are pure here.

  // Sets the attribute at the end of the path from the current object (from the object
  // of the address) to the raw data (size 0: no data) through the outgoing functional of
  // that number (0: the default); changed, when given, is set when the value changed.
  void SetAtomValue(const TAtomPath& path, const void* data, bool* changed, int32_t outFunc,
                    int32_t size);
  void SetAtomValueAt(const TAtomDataAddr& address, const TAtomPath& path, const void* data,
                      bool* changed, int32_t outFunc, int32_t size);
  // List writes at the end of the path from the current object. Insert and delete take
  // the outgoing functional of that number (0: the default); erase, update and totalize
  // always use the default list functional.
  void ListInsert(const TAtomPath& path, const void* key, int32_t keySize, const void* data,
                  int32_t dataSize, int32_t outFunc);
  void ListDelete(const TAtomPath& path, const void* key, int32_t keySize, const void* data,
                  int32_t dataSize, int32_t outFunc);
  void ListErase(const TAtomPath& path, const void* key, int32_t keySize, const void* data,
                 int32_t dataSize, int32_t outFunc);
  void ListUpdate(const TAtomPath& path, const void* key, int32_t keySize, const void* data,
                  int32_t dataSize, int32_t outFunc);
  void ListTotalize(const TAtomPath& path, const void* key, int32_t keySize, const void* data,
                    int32_t dataSize, int32_t outFunc);
  // Recalculation, clearing and re-sending at the end of a path; true when done.
  bool RecalcByPath(const TAtomPath& path);
  bool RecalcByAddr(const TAtomDataAddr& address, const TAtomPath& path);
  bool ClearByPath(const TAtomPath& path, int32_t mode);
  bool BlinkValue(const TAtomDataAddr& address, const TAtomPath& path);
  // The value state of an element of the current object.
  void SetValueStateOfCurrent(int32_t ida, int32_t element, uint8_t state);

  // --- The object lifecycle (omObjectLifecycle.cpp) ---
  // Virtual so that tests can watch the actions reach the engine.

  // A new object of the type in the session's write state (IDO 0 draws one), its
  // never-written elements made empty and its attributes initialised; the caller's.
  std::unique_ptr<TStructValImpl> CreateObject(TType& type, uint32_t ido);
  // CreateObject for the type of the IDT, made current; answers its IDO.
  virtual uint32_t CreateNewObject(int32_t idt, uint32_t ido);
  // Set the DELETED attribute to true, respectively false, through the write path; the
  // change records the object-state action that runs the triggers.
  virtual void DeleteObject(const TAtomDataAddr& address, uint8_t mode);  // TDeleteMode
  virtual void RestoreObject(const TAtomDataAddr& address);
  void MarkDeleted(TStructValImpl& object);
  void MarkRestored(TStructValImpl& object);
  // Deletes when needed, takes the object out of the bin and sets its destroyed flag.
  virtual void DestroyObject(const TAtomDataAddr& address);
  // Drops the object, its outer lists and embedded objects from the session's state.
  virtual void DisappearObject(uint32_t ido);
  // The delete triggers or the restore checks of an object whose DELETED changed.
  virtual void ApplyObjectState(const TAtomDataAddr& address, bool deleted);
  // On the current object, without propagation: removes the key/data pair from a list
  // element, or clears a single element.
  virtual void ValClearing(int32_t ida, int32_t element, const TAtomValue* key,
                           const TAtomValue* data);
  // Creates and links the object an empty reference at the end of the path needs.
  virtual bool FillEmpty(const TAtomDataAddr& address, const TAtomPath& path);
  virtual void InitObject(TStructValImpl& object);
  virtual void LateFillObject(const TAtomDataAddr& address);
  // Sets the TYPE attribute (IDA 1) to the type's IDT as a float atom, through the write
  // path, and makes the type the object's.
  void SetTypeAttr(TStructValImpl& object, TType& type);
  // Initialises the late-filled class references with an inverse of the root object.
  void AfterNewMetadata() override;
  // The bin deleted objects go to (owned; nil: none, then only the record is marked): the
  // recycle bin with the parameters' limits from construction on, replaced by tests.
  void SetObjectBin(std::unique_ptr<TObjectBin> bin) { bin_ = std::move(bin); }
  TObjectBin* ObjectBin() const { return bin_.get(); }
  // The elements the path reaches from the object of the address (omValueIterators.cpp):
  // at the last step the step's element of every object reached whose type inherits the
  // IDT (any type for 0); earlier steps go on through every object the element refers to.
  std::vector<std::unique_ptr<TRecalcElem>> CollectPathElems(const TAtomDataAddr& address,
                                                             const TAtomPath& path, int32_t idt);
  // The elements the path reaches from the object, of objects of every type: the targets
  // of a recalculation of a list.
  std::vector<std::unique_ptr<TRecalcElem>> CollectPathTargets(const TAtomDataAddr& address,
                                                               const TAtomPath& path);
  // Recalculates, respectively clears in mode 1, every collected element.
  virtual void RecalcPathElems(const TAtomDataAddr& address, const TAtomPath& path, int32_t idt);
  virtual void ClearPathElems(const TAtomDataAddr& address, const TAtomPath& path, int32_t idt);
  // Records the change of an object's DELETED attribute in the executing action.
  virtual void AddObjectStateChangeAction(TStructValImpl& object, bool deleted);

  // --- Modification points (omModification.cpp) ---

  // Opens the point (taken over; the caller gets it back and must hand it to EndModify
  // exactly once): enters the loop trap and the wave scope, counts it on the attribute
  // and logs the begin line. A wave already as deep as the parameters' MaxWaveDepth
  // raises ETransactError instead.
  std::unique_ptr<TModifyCustom> BeginModify(std::unique_ptr<TModifyCustom> point);
  std::unique_ptr<TModifyCustom> BeginModify(TStructValImpl& object, TAttr& attr, bool loadOld,
                                             int32_t element);
  // Closes and frees the point: with apply, decides the change, checks it, propagates
  // it and writes it; without, only leaves the trap and the scope.
  void EndModify(std::unique_ptr<TModifyCustom>& point, bool apply, bool* changed,
                 const TSkipSource* skip, bool reverse);
  std::unique_ptr<TModifier> CreateModifier(TStructValImpl& object, TAttr& attr,
                                            TModifier*& prev, bool loadOld, bool state,
                                            int32_t element);
  void SetValueState(TStructValImpl& object, int32_t ida, uint8_t state, int32_t element);

  // --- The wave (omPropagation.cpp) ---

  void Emit(TModifyCustom& point, bool listIterate, const TSkipSource* skip);
  // Emit for an attribute with outgoing sockets; the modifier is the point's.
  void EmitThroughSockets(TModifyCustom& point, TModifier& modifier, bool listIterate,
                          const TSkipSource* skip);
  // After a list functional changed its list modifier in place.
  void EmitListChange(TFullInExec& exec);
  void EmitListReverse(TFullOutReverseExec& exec);
  // Main emission from the socket of the object's attribute: in the set phase from the
  // modifier's new and old value, else from the element's value read through the socket.
  // Element 0: the socket's wave kind decides (with the point's element).
  void EmitMain(TStructValImpl& object, TAttr& attr, TModifier* modifier, const TSocket& socket,
                uint8_t phase, TCustomVal* context1, TCustomVal* context2,
                const TSkipSource* skip, int32_t element, int32_t pointElement);
  void DeliverEvent(TStructValImpl& object, TAttr& attr, TCustomVal* value, const TSocket& socket,
                    uint8_t phase, int32_t element);

  // --- Incoming impulses and calculation (omCalculation.cpp) ---

  void HandleIncoming(TStructValImpl& object, TAttr& attr, TFullIncomingImpulse& impulse,
                      int32_t element);
  // The impulse's target point done on the target's cell where all it can do is move a
  // plain stored number (omNumberMove.cpp); false, with nothing done: the general point
  // must handle it.
  bool MoveNumberInPlace(TStructValImpl& object, TAttr& attr, const TSocket& socket,
                         TFullIncomingImpulse& impulse, int32_t element);
  // Takes from the impulse a direct record as a plain set lends it (of its class, both
  // references borrowing, no second value) and keeps it as the thread's spare record, so
  // that the target's own emission lends it again; anything else stays in the impulse.
  static void ReturnLentRecord(TFullIncomingImpulse& impulse);
  void CalcAttr(TStructValImpl& object, TAttr& attr, bool force, TFullIncomingImpulse* impulse,
                uint8_t kind, TFunctional* functional, int32_t element);
  bool NeedsCalc(TStructValImpl& object, TAttr& attr, int32_t paramIndex, uint8_t kind,
                 int32_t element);
  // Whether a socket of the functional of that kind feeds the element; with an object
  // given, only a socket whose source is actual for it counts.
  bool HasActiveSource(TStructValImpl* object, TAttr& attr, uint8_t kind, int32_t element);
  // Whether the socket's source exists for the object: the hierarchy entries it reads are
  // filled (and of the socket's layer), and for an embedded object every reference on
  // the way up its get chain is set and of the layer and type the chain asks for.
  bool Source_isActual(TStructValImpl& object, const TSocket& socket, int32_t element);
  bool IsEditable(TStructValImpl* object, TAttr& attr, int32_t mode, int32_t element);
  bool Recalc(TStructValImpl& object, TAttr& attr, int32_t element);
  bool ClearValue(TStructValImpl& object, TAttr& attr, int32_t mode, int32_t element);
  bool BlinkElement(TStructValImpl& object, TAttr& attr, int32_t element);
  // The value the calculation gives now, stored nowhere; nil without an active source.
  std::unique_ptr<TCustomVal> CalcValueNow(TStructValImpl& object, TAttr& attr, int32_t element);

  // The initialisation of an element by its calculation or init functional.
  void InitAttrElem(TStructValImpl& object, TAttr& attr, bool lateFill,
                    TFullIncomingImpulse* impulse, int32_t element);
  // InitAttrElem for element 0, or for every element of an array attribute; for every
  // attribute of the object's type in declaration order.
  void InitAttr(TStructValImpl& object, TAttr& attr, bool lateFill);
  void InitObjectAttrs(TStructValImpl& object, bool lateFill);

  // --- Reverse execution (omReverse.cpp) ---

  // Writes the impulse back through the functional at the element; a write through a
  // socket hands the functional the socket's parameters (nil: none).
  void ReverseExec(TStructValImpl& object, TAttr& attr, bool* changed, const TSkipSource* skip,
                   const TReverseImpulse& impulse, TOutgoingFunc& functional, int32_t element,
                   const TReverseParams* params = nullptr);
  // Sets the element to the atom (when given) or to the raw data.
  void SetValue(TStructValImpl& object, TAttr& attr, bool* changed, int32_t outFunc,
                int32_t size, const void* data, const TAtomValue* atom, int32_t element);
  void ReverseCalc(TModifyCustom& point, bool* changed);
  // Sets the element to the struct value (the caller's) through the outgoing functional
  // of that number (0: the default).
  void SetStructValue(TStructValImpl& object, TAttr& attr, bool* changed, int32_t outFunc,
                      TStructValImpl& value, int32_t element);

  // --- Parameter values (omParamData.cpp) ---

  std::unique_ptr<TGetParamDataRec> OpenParamData(TModifyCustom& point, int32_t paramIndex,
                                                  bool onlyImpulseSocket,
                                                  TFullIncomingImpulse* impulse, uint8_t kind);
  bool NextParamData(TGetParamDataRec& record);
  void CloseParamData(std::unique_ptr<TGetParamDataRec>& record);
  // Hands every value of the parameter to the functional's CalcParamValue and answers
  // what it accumulated (nil without values).
  std::unique_ptr<TCustomVal> ForEachParamValue(TModifyCustom& point,
                                                const TIncomingFunc& functional,
                                                int32_t paramIndex,
                                                TFullIncomingImpulse* impulse, uint8_t kind);
  // Advances the socket to the next incoming main or constant socket of the point's
  // attribute for the parameter, kind and element (IDS order); nil and false at the end.
  bool FindParamSocket(const TModifyCustom& point, int32_t paramIndex, uint8_t kind,
                       const TSocket*& socket, int32_t skipIds = 0);
  // The far end of the socket's get chain: its attribute and element.
  static TAttr* GetSocketSourceEnd(const TSocket& socket, int32_t& element);
  // The precision (Exactness) of the attribute at the far end of the socket's set chain,
  // the attribute of the chain's main socket, which the walk's targets are elements of;
  // 0 without a set step.
  static uint16_t SetChainPrecision(const TSocket& socket);
  // The far end of the first incoming main socket of the attribute for the parameter,
  // kind and element; nil when there is none.
  TAttr* FindParamSourceAttr(int32_t paramIndex, uint8_t kind, int32_t element, const TAttr& attr,
                             int32_t& sourceElement);

  // --- Domains, limits and debug events (omDomains.cpp) ---

  // An attribute has a value domain when it is not SELF and its value type is a class
  // other than the superclass.
  static bool HasValueDomain(const TAttr& attr);
  // Whether the type fits the attribute's domain: it must inherit the value type ("код 1"),
  // one type of a non-empty legal list ("код 2") and none of the forbidden list ("код 3").
  // A failure is logged with debug\domain; unless checkOnly it raises
  // ETransactValueDomain with the code as its domain text, else the answer is false.
  bool CheckTypeDomain(TAttr& attr, const TType* type, bool checkOnly);
  // For a data-address atom: IDO 0 passes, otherwise the referenced object's type is
  // checked; an atom of another class raises.
  bool CheckAtomDomain(TAttr& attr, const TAtomValue* atom, bool checkOnly);
  // A struct value checks its own type, an atom value its atom; another value raises
  // "AValue is ...".
  bool CheckValueDomain(TAttr& attr, const TCustomVal* value, bool checkOnly);
  // "Нарушение ограничения значения: " and the text, kind 1; in re-execution mode only
  // logged.
  void RaiseLimitViolation(const TAtomDataAddr* object, TAttr* attr, std::string_view text,
                           int32_t element);
  // The debugger attaches (nil handler: detaches); the receiver goes to every call.
  void SetDebugHandler(TDEDebugHandler handler, void* receiver);
  bool HasDebugHandler() const { return debugHandler_.load(std::memory_order_acquire) != nullptr; }
  // Fills the calling thread's event object (made when missing) and hands it to the
  // handler; nothing without a handler. Kinds: 4 a modification point (begin 1 opening,
  // 0 closing), 5 the initialisation of an element (1 before, 0 after).
  void DebugEvent(uint8_t kind, uint8_t begin, int32_t element, int32_t ida, int32_t idt,
                  const TAtomDataAddr* address);
  // The calling thread's event object; nil while none was made.
  static const TDEDebugEvent* ThreadDebugEvent();
  // The period lock, consulted before every action and for every changed element.
  TModifyLocker& ModifyLocker() { return modifyLocker_; }
  // The bin when it is the recycle bin (omDObjTrash.h); nil otherwise.
  TDObjTrash* Trash() const;

  // "modify" and "empty modify" (step 5000), "actions" and "obj created" (step 1000).
  dataengine::TCounter& ModifyCounter() { return modifyCounter_; }
  dataengine::TCounter& EmptyModifyCounter() { return emptyModifyCounter_; }
  dataengine::TCounter& ActionsCounter() { return actionsCounter_; }
  dataengine::TCounter& ObjCreatedCounter() { return objCreatedCounter_; }

 private:
  // The code of the type event handlers told before an object is modified.
  static constexpr int32_t kEventBeforeModify = 1;

  // Steps of the wave.
  void RunBeforeModifyHandlers(TModifyCustom& point);
  void CheckLimit(TModifyCustom& point);
  void CopyInternalRelation(TModifyCustom& point);
  void PropagateToHierarchy(TModifyCustom& point);
  void EmitParam(TModifyCustom& point, const TSocket& socket, uint8_t phase, TCustomVal* value);
  void EmitTransport(TModifyCustom& point, uint8_t phase, const TSocket& socket);
  std::unique_ptr<TValRef> TransportValue(TModifyCustom& point, uint8_t phase,
                                          const TSocket& socket);
  void EmitListModifier(TModifyCustom& point);
  void InitByRules(TStructValImpl& object, TAttr& attr, TFullIncomingImpulse* impulse,
                   int32_t paramIndex, uint8_t kind, int32_t element);
  void CreateEmbeddedObject(TStructValImpl& object, TAttr& attr, int32_t element);
  void QueueLateFill(TStructValImpl& object, TAttr& attr, int32_t element);
  void NotifyReverseWrite(TModifyCustom& point);
  // The owner of the path's last step from the current object.
  std::unique_ptr<TStructValImpl> CurrentPathOwner(const TAtomPath& path, TAttr*& attr,
                                                   int32_t& element);
  void ListWrite(uint8_t kind, const TAtomPath& path, const void* key, int32_t keySize,
                 const void* data, int32_t dataSize, int32_t outFunc);
  void StartParamIterator(TGetParamDataRec& record, int32_t element);
  void EnterParamSocket(TGetParamDataRec& record);

  // Steps of the object lifecycle.
  void ObjectStateChanged(TStructValImpl& object, bool deleted);
  void RestoreChecks(TStructValImpl& object, TAttr& attr);
  void RunDeleteTrigger(TStructValImpl& object, TAttr& attr);
  void MarkRecordDeleted(TStructValImpl& object, bool deleted);
  void KeepTypeList(TStructValImpl& object, bool add);
  void DropObjectStorage(TStructValImpl& object);
  void CreateAndLink(const TAtomDataAddr& address, const TAtomPath& path, TType& type);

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
  std::atomic<TDEDebugHandler> debugHandler_{nullptr};
  std::atomic<void*> debugReceiver_{nullptr};
  TModifyLocker modifyLocker_;
  std::unique_ptr<TObjectBin> bin_;
};

// The unit's start-up and shutdown: the channel and the reserved addresses.
void RegisterDataEngine();
void UnregisterDataEngine();

}  // namespace zn
