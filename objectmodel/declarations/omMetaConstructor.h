// The meta constructor: the one editor of the metadata of a running system.
//
// `TMetaConstructor` binds a declaration (through the modification session's metadata
// reference) and the keeper that stores it, and opens nested modification sessions on
// it. Every structural change goes: BeginAlteration; the change (through the session
// object or a virtual meta object); EndAlteration(true), or EndAlteration(false) when
// the change raised. Only the outermost level does work:
//   open   the metadata lock is taken, the keeper's background save is cancelled (and,
//          when that save had not reached the store, the declaration is written in the
//          calling thread, so that a later rollback returns to the last commit), the
//          cached properties are marked stale and the revision is stamped (a new
//          revision GUID, the modification counter + 1, the modification time);
//   commit the placement maps are checked (only logged), OnRecalculate fires, the
//          cached properties are recomputed and the type plug-ins find their types; a
//          failure of these steps rolls back; then the declaration goes to the keeper to
//          be saved in the background (a failure of an earlier save that the keeper
//          reports then reaches the caller, and this commit stands);
//   roll back  the keeper's stored declaration replaces the edited one, OnRolledBack
//          fires; without a keeper (a server keeps its metadata in its data) the
//          outermost open saved the declaration as it found it into a container in
//          memory, and that one replaces the edited one the same way, when the holder
//          owns the declaration (one that somebody else owns stays as the failed edit
//          left it, for that owner to drop);
// and the lock is released either way. Only the outermost argument of EndAlteration
// counts: an inner EndAlteration(false) under an outer commit commits.
//
// Threads. The session belongs to the thread that opened its outermost level. Another
// thread's BeginAlteration waits for the metadata lock before it counts a level, so it
// opens a session of its own once the first one has closed; an EndAlteration of a thread
// that does not hold the session is an extra close. The keeper's save thread takes the
// same lock only while it serialises a declaration, in short timed tries that give up
// once its save is cancelled, so the hand-shake with the keeper runs under the lock. The
// holder must therefore not wait for a save it has not cancelled (WaitSaved) while its
// session is open.
//
// Also here: the constructor's parameters, the type plug-ins (classes that make sure the
// metadata holds a standard type of theirs; registered at start-up, run in registration
// order), the reference accessors of attributes, and `TConstructorVFSLocalCS`, the script
// store kept inside the declaration, whose every write is a metadata change.
//
// The module's start-up creates its log channel "omMetaConstructor" and the type plug-in
// list; its shutdown frees both.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ClassList.h"
#include "foundation/Signals.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/omDeclEntityProps.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFileMetaDeclKeeper.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "script/vfs/VFS.h"

namespace zn {

class TAddrList;
class TAtomPath;
class TConnection;
class TCustomSource;
class TInFuncDeclList;
class TMetaConstructor;
class TMetaRoute;
class TInterimMetaRouteUnit;
class TRelation;
class TSorting;
class TVSocket;
class TVAttr;
class TVType;

// --- Module ------------------------------------------------------------------------

// Start-up: the log channel "omMetaConstructor" and the type plug-in list; shutdown
// frees both. Repeated calls change nothing.
void RegisterMetaConstructor();
void UnregisterMetaConstructor();

// Writes a line to the channel "omMetaConstructor" (nothing outside the module's life).
void MetaConstructorLog(std::string_view text);
void MetaConstructorLogFmt(std::string_view fmt, FmtArgs args);

// Shows a message of the constructor to the user. The shell installs a notifier that
// hands the text to whoever shows it and returns at once (it is called on the editing
// thread, which may be a server thread); the text is logged either way. Nil removes it.
using TMetaConstructorNotifier = std::function<void(const std::string& message)>;
void SetMetaConstructorNotifier(TMetaConstructorNotifier notifier);
void ShowMetaConstructorMessage(std::string_view message);

// --- Reference descriptions ----------------------------------------------------------

// Relation kinds (byte 1 of an attribute's reference description).
enum TRelKind : uint8_t {
  rkBUNG = 0,
  rkSingle = 1,
  rkEmbedding = 2,
  rkAccordance = 3,
  rkChain = 4,
  rkChaotic = 5,
  rkEnumeration = 6,
  rkInternal = 7,
  rkTransfer = 8,
  rkSingleInv = 9,
  rkUnique = 10,
  rkProjection = 11,
  rkGroupByRef = 12,
  rkGroupByKey = 13,
};
inline constexpr int32_t kRelKindCount = 14;
// The names of the relation kinds, by kind.
inline constexpr std::string_view kRelKindNames[kRelKindCount] = {
    "rkBUNG",     "rkSingle",      "rkEmbedding", "rkAccordance", "rkChain",
    "rkChaotic",  "rkEnumeration", "rkInternal",  "rkTransfer",   "rkSingleInv",
    "rkUnique",   "rkProjection",  "rkGroupByRef", "rkGroupByKey"};
// The kind's name; "" for a value outside the kinds.
inline std::string_view RelKindName(uint8_t kind) {
  return kind < kRelKindCount ? kRelKindNames[kind] : std::string_view();
}

// Roles of a reference attribute in its relation (byte 3).
enum TRefRole : uint8_t { rrNone = 0, rrBase = 1, rrSorting = 2 };

// --- Shortcuts of the types container ------------------------------------------------

// The slots of TTypes::Cache: the system entities found by GUID (FillSystemShortcuts)
// and the types of the type plug-ins. Never stored.
enum TTypesCacheSlot : int32_t {
  tcsExternalDataType = 0,  // "Внешние данные", the base of the plug-in types
  tcsUserType,
  tcsLoginAttr,
  tcsPasswordAttr,
  tcsDesktopsAttr,
  tcsConfigurationAttr,
  tcsRecycleBinAttr,
  tcsDataVersionAttr,
  tcsLocalVarsType,
  tcsUserVarsAttr,
  tcsCurrentUserAttr,
  tcsInternalDataType,
  tcsInternalDataAttr,
  tcsIdAttr,
  tcsKeysAttr,
  tcsRunNumberAttr,
  tcsFirstRunDateAttr,
  // Entities that other builds make; this one only looks them up.
  tcsForeignType1,  // {E94B3A77-91C9-49FE-8BF3-AEFEBB160FF4}
  tcsForeignType1Attr1,
  tcsForeignType1Attr2,
  tcsForeignType2,  // {0F058806-B2DA-4F47-9C23-142F215217A9}
  tcsForeignType2Attr1,
  tcsForeignType3,  // {E10A8CD9-F7A1-49AE-AC39-3B72E6BB7072}
  tcsForeignType3Attr1,
  tcsForeignType3Attr2,
  tcsForeignType4,  // {07AD370B-23FA-4FF7-A906-A616E2DF72FB}
  tcsForeignType4Attr1,
  tcsForeignType5,  // {1040295A-8672-4B58-A316-AF7F9E53AF70}
  tcsForeignType5Attr1,
  tcsForeignType5Attr2,
  tcsForeignType5Attr3,
  tcsForeignType5Attr4,
  tcsForeignType5Attr5,
  tcsForeignSuperClassAttr,  // {8E750FC0-6DDB-495D-AD77-9F8D5B14D6A3}
  // The type plug-ins record their types here (image, scheme, document, one spare).
  tcsPluginSlot0,
  tcsPluginSlot1,
  tcsPluginSlot2,
  tcsPluginSlot3,
};
static_assert(tcsPluginSlot3 + 1 == kTypesCacheSlots);
// The slot where the blob type plug-in records the metadata's document (blob) type.
inline constexpr TTypesCacheSlot tcsDocumentType = tcsPluginSlot2;

// The GUID of the external-data type, the ancestor of the plug-in types.
inline constexpr std::string_view kExternalDataTypeGUID = "{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}";

// --- TMetaConstructorParams ----------------------------------------------------------

class TMetaConstructorParams : public TObject {
  ZN_CLASS(TMetaConstructorParams, TObject)

 public:
  TMetaConstructorParams(bool idvLock, bool idvSavePosition)
      : IdvSavePosition(idvSavePosition), IdvLock(idvLock) {}
  // Both true.
  static std::unique_ptr<TMetaConstructorParams> CreateDefault() {
    return std::make_unique<TMetaConstructorParams>(true, true);
  }

  // How the IDV conversion numbers attributes.
  bool IdvSavePosition = false;
  // IDV numbers are neither given to new attributes nor required nor converted.
  bool IdvLock = false;
};

// --- Type plug-ins -------------------------------------------------------------------

// The base of the type plug-ins. A descendant is registered at start-up
// (RegisterTypePlugin); RunTypePlugins makes one instance of each, asks it to ensure its
// type and frees it.
class TCustomTypePlugin : public TObject {
  ZN_CLASS(TCustomTypePlugin, TObject)

 public:
  // Finds (or, unless onlyFind, creates) the plug-in's type in the constructor's
  // declaration and records it, nil when absent, in the plug-in's slot of the types
  // container.
  virtual void EnsureType(TMetaConstructor& constructor, bool onlyFind) = 0;

  // The type with the GUID. When there is none: nil with onlyFind; otherwise a new type
  // of that name and GUID with the ancestor as its parent and the ancestor's kind, made
  // in a session of its own. Refusals: no ancestor "не удалось получить предка", an
  // ancestor that is no atomic type (IDT 2 or below it) "передок не атомарный тип".
  TType* FindOrCreateStdType(TMetaConstructor& constructor, bool onlyFind, TType* ancestor,
                             std::string_view guid, std::string_view name);
};

// The registered plug-in classes, in registration order (the module's list; empty
// outside its life). A class that is no TCustomTypePlugin descendant, or one registered
// twice, is refused with the class list's messages.
void RegisterTypePlugin(const TClassInfo& pluginClass);
std::vector<const TClassInfo*> TypePluginClasses();

// --- TMetaConstructor ----------------------------------------------------------------

// A helper class through which the cached-property computation reaches the constructor.
class TCachedPropsCalc;

class TMetaConstructor : public TObject {
  ZN_CLASS(TMetaConstructor, TObject)
  friend class TCachedPropsCalc;

 public:
  // Takes the parameters over; nil gives IdvLock false and IdvSavePosition false. The
  // session object is made without declaration; it gives IDV numbers to new attributes
  // exactly when IdvLock is false. The three signals are made last.
  explicit TMetaConstructor(std::unique_ptr<TMetaConstructorParams> params = nullptr);
  // Waits for the keeper's save, then frees the signals, the session object and the
  // parameters. A session still open on this thread is abandoned: its lock is released
  // and the declaration stays as it is.
  ~TMetaConstructor() override;
  TMetaConstructor(const TMetaConstructor&) = delete;
  TMetaConstructor& operator=(const TMetaConstructor&) = delete;

  // --- Keeper and declaration ---
  // Binds the keeper (not owned; nil unbinds).
  void SetKeeper(TCustomMetaDeclKeeper* keeper);
  TCustomMetaDeclKeeper* GetKeeper() const;
  bool IsSaving() const;
  // Waits for the keeper's save (raising a failure of it nobody has seen); nothing
  // without a keeper.
  void WaitSaved();
  TDeclaration* GetDeclaration() const;
  TTypes& GetTypes() const;
  TFuncPnt& GetFuncPoint() const;
  TMetaObjectRef* GetMetaRef() const;
  // Binds the reference (taken over; the old one is freed), then DeclarationLoaded.
  void SetMetaRef(std::unique_ptr<TMetaObjectRef> ref);
  // Points the session's reference at the holder (making a reference through SetMetaRef
  // when there is none) and gives it the ownership of the holder as asked.
  void BindMetaObj(TMetaObj* holder, bool ownsHolder);

  // --- Sessions ---
  void BeginAlteration();
  // "Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)" when the calling
  // thread has no open level.
  void EndAlteration(bool commit);
  // The calling thread holds the open session.
  bool HoldsAlteration() const;
  // The nesting depth; meaningful to the thread that holds the session.
  int32_t AlterationDeep() const;
  // Reload from the bound keeper; without one, inside a session, back to the declaration
  // as the outermost open found it; otherwise nothing.
  void Rollback(bool reloaded);
  // Replaces the declaration by the keeper's stored one and announces it (RolledBack
  // when reloaded, else DeclarationLoaded). The stored one is read before the bound one
  // is let go, so a failed load leaves the declaration as it was. A holder that owns its
  // declaration takes the new one; otherwise the reference gets a new owning holder.
  void Reload(TCustomMetaDeclKeeper& keeper, bool reloaded);

  // --- Notifications ---
  // OnRecalculate, CalcCachedProps(true), RunTypePlugins(true).
  void Recalculate();
  // OnDeclarationLoaded, then Recalculate.
  void DeclarationLoaded();
  // OnRolledBack, Recalculate, RunTypePlugins(true).
  void RolledBack();
  // Each registered plug-in in order ensures its type; nothing without a declaration.
  void RunTypePlugins(bool onlyFind);
  // Gives the declaration a metadata GUID when it has none (in a session of its own
  // unless noSession).
  void EnsureMetadataGuid(bool noSession);
  // Computes the cached properties of a declaration no constructor holds; the
  // declaration stays the caller's.
  static void CalcDeclarationCache(TDeclaration& declaration);

  // --- Sortings and automatic groupings (omMetaConstructorSortings.cpp) ---
  // A sorting of base attribute baseIDA of type baseIDT, keyed by keyPath and filtered by
  // filterPath (nil: none), both taken over; KeyUnique := flag. Applied; returned with
  // keep (the caller frees), otherwise nil.
  std::unique_ptr<TSorting> NewSorting(bool keep, std::string_view name, int32_t setElem,
                                       std::unique_ptr<TMetaRoute> filterPath,
                                       std::unique_ptr<TMetaRoute> keyPath, bool flag,
                                       int32_t baseIDA, int32_t baseIDT);
  // The first sorting attribute of the type (IDA order) over the base attribute whose key
  // and filter routes end in the given attributes (by IDA; nil matches only a missing
  // route); nil when none. Both nil raise "(KeyAttr = nil) and (FilterAttr = nil)".
  TAttr* FindSortingByAttrs(TType* type, const TAttr* baseAttr, const TAttr* filterAttr,
                            const TAttr* keyAttr);
  // The same with the routes compared as attribute paths (RouteToAtomPath from the base
  // attribute's referenced type); both nil raise "(KeyPath = nil) and (FilterPath = nil)".
  TAttr* FindSortingByPaths(TType* type, const TAttr* baseAttr, const TAtomPath* filterPath,
                            const TAtomPath* keyPath);
  // A new list of the IDAs (integer items) of the type's sorting attributes over the base
  // attribute; "атрибут не является базовым для сортировок" unless it is a base list.
  std::unique_ptr<TIndexList> GetSortingsOfBase(TType* type, const TAttr* baseAttr);
  // The attribute that keys the list IDA: for a sorting the last attribute of its key
  // route (unit: that route's element), for a base list the class-name attribute of its
  // value type (unit 0); nil for an attribute that is no keyed reference list.
  TAttr* GetSortingKeyTarget(TType* type, int32_t ida, int32_t& unit);
  // Appends the sortings that hold the type's objects: those at the consumer end of the
  // set transports of its base references, keyed by a reference (refKeys) or by anything
  // else (otherKeys), with onlyFlagged only the KeyUnique ones.
  void CollectSortings(TType* type, std::vector<std::unique_ptr<TSorting>>& list,
                       bool onlyFlagged, bool refKeys, bool otherKeys);
  // The type's objects are held in a unique sorting keyed by a reference: refA the base
  // reference the sorting lists them through, refC its key, sortingAddr the sorting
  // attribute. Raises "ref1 = nil", "ref2 = nil", "sourceType = nil" or
  // "not sourceType.Compare(AType)" for a sorting that does not resolve so.
  bool GetUniqueClassInfo(TType* type, TAttr*& refA, std::unique_ptr<TAttrAddr>& sortingAddr,
                          TAttr*& refC);
  bool IsUniqueClass(TType* type);
  // Builds the groupings by which this type's references to the unique classes it relates
  // to choose their object; every reason for building none is logged ("autoCreateGroupings: ").
  void AutoCreateGroupings(TType* thisType, TType* oppType);
  // A link class "<=Новый класс->" under IDT 31 with a two-unit transfer relation to the
  // opposite type, the unique sorting of the links and a single reference from the type
  // to it, then the automatic groupings; answers the new class.
  TType* CreateTransferClass(TType* type, TType* oppType);

  // --- Connections, reverse sockets, corrections and socket optimisation
  //     (omMetaConstructorConnections.cpp) ---
  // A connection (applied) into parameter `param` of the functional of kind inFuncKind of
  // attribute targetIDA (element `element`) of the type, from attribute mainIDA of the
  // same type (element mainUnit, package access mainPA, the outgoing functional outFunc
  // or the default one); keyRoute and lockerRoute (taken over, nil: none) become the two
  // source parameters. Answers the new socket's address.
  std::unique_ptr<TSocketAddr> CreateConnection(uint8_t activity, TType* type, uint8_t inFuncKind,
                                                std::unique_ptr<TMetaRoute> lockerRoute,
                                                std::unique_ptr<TMetaRoute> keyRoute,
                                                bool mainPA, const TFunctional* outFunc,
                                                int32_t mainUnit, int32_t mainIDA,
                                                bool packageAccess, int32_t param,
                                                int32_t element, int32_t targetIDA);
  // CreateConnection, passive, of kind ifkCloseCtx without parameter routes.
  std::unique_ptr<TSocketAddr> CreateCloseContextConnection(int32_t param, TType* type,
                                                            bool mainPA, bool packageAccess,
                                                            int32_t mainUnit, int32_t mainIDA,
                                                            int32_t element, int32_t targetIDA);
  // Whether socket IDS may carry REVERSE; the refusal goes to message.
  bool CanMakeReverse(int32_t idt, int32_t ida, std::string& message, int32_t ids);
  // Marks the socket REVERSE in a session of its own (clearing, unless the calculation
  // functional takes one source, the other reverse sockets of its unit); a socket that
  // already is, or may not be, reverse is only logged.
  void MakeReverse(int32_t idt, int32_t ida, int32_t ids);
  void ClearReverse(int32_t idt, int32_t ida, int32_t ids);
  // The automatic activity of a connection: passive for close contexts, dynamic targets
  // and always-active parameters, the additive-analytic outgoing functional, detalization
  // activity, and the transport flag (the main route's ResetCount, 0 or 1) of one-step
  // connections through a base reference. changed tells whether the object was changed.
  void Connection_Transport_Auto_Activity(TConnection& connection, bool& changed);
  // Corrects every connection of the metadata until nothing changes (inside the caller's
  // session); "(tc1 <> tc2) or (ac1 <> ac2)" when the counts of types and attributes moved.
  void CorrectConnections();
  // The sockets NeedsLockerFix finds, as a new address list.
  std::unique_ptr<TAddrList> FindLockerSocketsToFix();
  bool NeedsLockerFix(TType* type, int32_t ida, int32_t ids);
  // The attribute's calculation functional becomes TInFunc_AnySimpleEqual (logged).
  void FixLockerSocket(int32_t idt, int32_t ida, int32_t ids);
  void FixLockerSocketIfNeeded(TType* type, int32_t ida, int32_t ids);
  // Removes the socket slots that hold nothing live anywhere in their attribute's family,
  // in a session of its own opened at the first removal.
  void OptimizeSockets();
  // Adds to list (made when empty) the open-context attributes (sf_openctx) that the
  // attribute's values (of the unit; 0 every unit) depend on; visited (attribute and unit;
  // nil: a list of the call's own) guards the walk, with close the contexts the attribute
  // closes are taken out again.
  void CollectOpenContexts(TType* type, int32_t ida, std::vector<std::pair<const TAttr*, int32_t>>* visited,
                           bool close, std::unique_ptr<TAddrList>& list, int32_t unit);
  // Appends to list (made when empty) the close-context sockets of the attribute for the
  // parameter (0 any) and unit.
  void GetCloseContextSockets(TType* type, int32_t ida, std::unique_ptr<TAddrList>& list,
                              int32_t param, int32_t unit);
  // The designer's one-line description of a socket; failures are reported in the text.
  void DescribeSocket(int32_t idt, int32_t ida, std::string& text, bool withSource, int32_t ids);

  // --- Cached properties ---
  // Recomputes every cached value of the declaration; with markValid isPropCalced is set
  // at the end. Nothing without a declaration or while isPropCalced is set.
  void CalcCachedProps(bool markValid);
  // The metadata consistency report: with report the faults are logged; found (when
  // given) tells whether there was one.
  void CheckMetadata(bool report, bool* found = nullptr);
  // Sets every shortcut of the types container (TTypesCacheSlot) from the GUIDs: nil
  // where the entity is missing.
  void FillSystemShortcuts();

  // --- Standard metadata, system entities, user variables, mount points, upgrade ---
  // (omMetaConstructorStd.cpp, omMetaConstructorUpgrade.cpp)

  // The metadata version this constructor writes.
  static constexpr int32_t kMetadataVersion = 16;

  // Fills a fresh declaration with the 31 standard types in IDT order (own session; the
  // declaration's creating flag is set meanwhile) and gives it version 16.
  void CreateStandardTypes();
  // A new declaration holding the standard types, made by a constructor of its own with
  // the parameters; the caller owns it.
  static std::unique_ptr<TDeclaration> CreateStandardMetadata(
      std::unique_ptr<TMetaConstructorParams> params);
  // Creates the system entities that are missing, found by GUID, then lets the type
  // plug-ins ensure their types. The session is opened only when something is missing.
  void EnsureSystemEntities();

  // The first attribute of the type (IDA order) that holds the user's local variables:
  // value type the local-variables type, store kind sf_uservars. False when the
  // declaration has no user-variables attribute at all.
  bool FindUserVarsAttr(const TType* type, TAttr*& attr) const;
  // A new unnamed single outer reference of the type to the local-variables type with
  // store kind sf_uservars.
  TAttr* CreateUserVarsAttr(TType* type);
  // The attribute is computed from its copy among the local variables through a reverse
  // connection over the type's user-variables attribute.
  bool IsUserVar(TType* type, int32_t ida);
  // Refusals raise; an attribute that already is one is logged and answers false.
  bool CanMakeUserVar(TType* type, int32_t ida);
  // Turns the attribute into a user variable: "атрибут не может стать пользовательской
  // переменной" when CanMakeUserVar answers false.
  void MakeUserVar(TType* type, int32_t ida);
  // Gives a user variable back the store kind it had (kept by its copy among the local
  // variables; sf_std when the copy is gone) and removes its calculation functional.
  void UnmakeUserVar(TType* type, int32_t ida);
  // The mount point of the type (own session): "Класс уже содержит точку монтажа" when
  // it has one, "Точка монтажа не может быть создана в старых сборках." for metadata of
  // the old embedding.
  TAttr* CreateMountPoint(int32_t idt);
  // The live attribute of the type with the mount-point option; nil when none.
  TAttr* GetMountPointAttr(int32_t idt) const;

  // The version ladder up to version 16 (own session); newer metadata raises
  // "конструктор метаданных младше метаданных" before any session is opened.
  void UpgradeMetadata();
  // The steps of the ladder.
  void CompactConglomerateNumbers();
  void RenumberConglomerate(int32_t oldCID, int32_t newCID);
  void FixEventDiscreteAncestor();
  void ConvertOldGroupings();
  void RegroupKnownEntities();
  void ClearBaseRefNames();
  void SetCurrentUserStoreKind();
  void ClearPhysicsLowBits();
  void FixSelfValueTypes();
  void SyncSortingValueTypes();
  void FixSelfSocketParams();
  void MarkRecycleBin();
  void ResetRestoreTriggers();
  void MakeDynamicConnectionsPassive();
  void FixAdditiveAnalyticSources();
  void FixLockerSockets();
  void AssignSystemGuids();
  void ConvertIdv();
  void AssignStandardTypeGuids();

  // --- Reference accessors (nil-safe: false, 0) ---
  static bool isRefAttr(const TAttr* attr);
  static uint8_t GetRefUnits(const TAttr* attr);
  static TRelKind GetRefKind(const TAttr* attr);
  static bool GetRefInverse(const TAttr* attr);
  static TRefRole GetRefRole(const TAttr* attr);
  static bool isBaseRefAttr(const TAttr* attr);
  static bool isSortingAttr(const TAttr* attr);
  static bool isInternalRefAttr(const TAttr* attr);
  // rrBase and a list (inner or external).
  static bool isBaseListRefAttr(const TAttr* attr);

  // --- Types (omMetaConstructorTypes.cpp) ---
  // Every operation runs inside the caller's open session; a refusal raises its text.
  //
  // Creates a type in a conglomerate of its own. Kind 3 or below: from the record as it
  // is. A structure, class or the external-data type: without ancestors first, then
  // AddAncestor for each of the record's in order; the class root gets "Тип", "Удален"
  // and "Объект" (IDA 1 to 3); a class whose first ancestor is under the standard class
  // and that has no slot 4 the single reference "суперобъект" to the superclass; any
  // other class (but the class root, the superclass and the standard class) whose
  // ancestors are not the class root alone a list of its objects in the superclass.
  // Answers the type's address.
  std::unique_ptr<TTypeAddr> CreateType(const TTypeProps& props);
  // Through a new TVType with the name, kind and single ancestor (0: none); the caller
  // gets the virtual type.
  std::unique_ptr<TVType> NewType(std::string_view name, uint8_t kind, int32_t parentIDT);
  TType* NewTypeDecl(std::string_view name, uint8_t kind, int32_t parentIDT);
  TType* NewTypeWithGuid(std::string_view name, std::string_view guid, int32_t parentIDT,
                         uint8_t kind);
  void SetTypeGuid(int32_t idt, std::string_view guid);
  // False, with the log line "тип не найден: " and the name, when no live type has it.
  bool SetTypeGuidByName(std::string_view name, std::string_view guid);
  void SetTypeClassNameAttr(int32_t idt, int32_t ida);
  // The refusal text goes to message; true when the ancestor may be added.
  bool CanAddAncestor(const TType* type, const TType* ancestor, std::string& message) const;
  // Inherits the ancestor's attribute slots (a conflicting family of the type moves to a
  // free number; slot 4 never moves) and resources, then appends it to the ancestors.
  void AddAncestor(TType* type, TType* ancestor);
  bool CanRemoveAncestor(const TType* type, const TType* ancestor, std::string& message) const;
  void RemoveAncestor(TType* type, TType* ancestor);
  // The session's ChangeType.
  void ChangeTypeProps(int32_t idt, const TTypeProps& props);
  // The session's DeleteType.
  void DeleteType(TType& type);
  // The first attribute (IDA order) of relation kind rkInternal; attr is it (its opposite
  // when it is the inverse side) and opposite the opposite of that (nil when none).
  bool HasInternalRefAttr(TType* type, TAttr*& attr, TAttr*& opposite);
  // The largest attribute slot count over the type and all its descendants.
  int32_t MaxAttrSlot(const TType* type) const;
  int32_t MaxAttrSlotOf(const TTypeList& types) const;
  // The largest resource slot count over the type and all its descendants.
  int32_t MaxResSlot(const TType* type) const;
  // A class under the class root held by the superclass through an accordance relation;
  // "нет возможности создать настройки" without the superclass. The address when asked.
  std::unique_ptr<TTypeAddr> CreateSettingsClass(std::string_view name, bool wantAddress);
  TType* CreateSettingsClassWithGuid(std::string_view name, std::string_view guid);
  // The attribute family of slot IDA around the type: the types joined to it through
  // inheritance in which the slot is the same attribute (the descendant's slot not
  // declared anew). Nothing when the type has no live slot IDA.
  void AttrFamily(TType* type, int32_t ida, TTypeList& family) const;
  // The family's types that declare the slot (amrsBase).
  void AttrFamilyBases(TType* type, int32_t ida, TTypeList& bases) const;

  // The designer's permission tests.
  static bool IsSuperclass(const TType* type);
  static bool CanCreateAttr(const TType* type);
  static bool CanCreateChild(const TType* type);
  static bool CanCreateChild2(const TType* type);
  static bool CanCreateSingleRel(const TType* type);
  static bool CanCreateTransRel(const TType* type);
  static bool CanCreateEnumRel(const TType* type);
  static bool CanCreateEmbeddingRel(const TType* type);
  static bool CanCreateAccordanceRel(const TType* type);
  static bool CanCreateUniqueRel(const TType* type);
  static bool CanCreateProjectionRel(const TType* type);
  static bool CanCreateOne2OneRel(const TType* type);
  bool CanCreateInternalRel(TType* type);
  static bool CanCreateSuccessorClass(const TType* type);
  static bool CanCreateMountPoint(const TType* type);
  static bool CanHoldUserVars(const TType* type);

  // --- Attributes (omMetaConstructorAttrs.cpp) ---
  // Through a new TVAttr of the type: name, store kind, precision, comment (the
  // attribute's AuxText), units (ElementCount), key complex, key type, calculation
  // functional (nil: none), physics, value type. The caller gets the virtual attribute.
  std::unique_ptr<TVAttr> NewAttr(int32_t idt, std::string_view name, uint8_t storeKind,
                                  int16_t precision, std::string_view comment, int32_t units,
                                  uint8_t keyComplex, const TType* keyType,
                                  const TClassInfo* calcFunc, uint8_t physics,
                                  const TType* valueType);
  TAttr* NewAttrDecl(int32_t idt, std::string_view name, uint8_t storeKind, int16_t precision,
                     std::string_view comment, int32_t units, uint8_t keyComplex,
                     const TType* keyType, const TClassInfo* calcFunc, uint8_t physics,
                     const TType* valueType);
  // A single inner value, nothing else set.
  TAttr* NewAttrSimple(int32_t idt, std::string_view name, const TType* valueType,
                       uint8_t storeKind, int16_t precision);
  // NewAttr with store kind sf_std.
  void AddStdAttr(int32_t idt, std::string_view name, int16_t precision, std::string_view comment,
                  int32_t units, uint8_t keyComplex, const TType* keyType,
                  const TClassInfo* calcFunc, uint8_t physics, const TType* valueType);
  // The session's AddAttr at slot MaxAttrSlot + 1; answers the new attribute's address.
  std::unique_ptr<TAttrAddr> AddAttrFromProps(int32_t idt, const TAttrProps& props);
  // The session's ChangeAttr.
  void ChangeAttrProps(int32_t idt, int32_t ida, const TAttrProps& props);
  // The session's DeleteAttr.
  void DeleteAttr(int32_t idt, int32_t ida);
  // Single properties, each through a TVAttr.
  void SetAttrName(int32_t idt, int32_t ida, std::string_view name);
  void SetAttrStoreKind(int32_t idt, int32_t ida, uint8_t storeKind);
  void SetAttrGuid(int32_t idt, int32_t ida, std::string_view guid);
  // The entity flag byte (EVisibility) := 1.
  void SetAttrEntityFlag(int32_t idt, int32_t ida);
  // The first derived byte of the reference description (byte 4).
  void SetAttrDerivedByte(int32_t idt, int32_t ida, uint8_t value);
  // Functional kind 1 init, 2 calculation, 3 limit; nil clears it. Another kind raises
  // "CASE OUT OF RANGE: AFuncKind".
  void SetAttrFunc(int32_t idt, int32_t ida, int32_t funcKind, const TClassInfo* funcClass);
  // Raising the attribute's declaration into a direct ancestor.
  bool CanRaiseAttr(TType* type, int32_t ida, std::string& message, TType* ancestor);
  void RaiseAttr(TType* type, int32_t ida, TType* ancestor);
  // Putting two attributes of one hierarchy into one new common slot.
  bool CanMergeAttrs(TType* type, int32_t a, std::string& message, int32_t b);
  void MergeAttrs(TType* type, int32_t a, int32_t b);
  // The session's MoveAttr of slot IDA to newIDA in each listed type.
  void MoveAttrSlots(const TTypeList& types, int32_t ida, int32_t newIDA);
  // Adds the type and every descendant in which the slot is amrsBase or amrsRedefined.
  void TypesWithAttr(TType* type, int32_t ida, TTypeList& list) const;
  // Makes attribute IDA (0: nothing) the class name of the type: every list of the class
  // held through a base reference gets it as key, and the direct descendants get it as
  // class-name attribute. The type's own PrimaryAttr is written by the caller.
  void AssignClassNameAttr(TType* type, int32_t ida);
  // The one-type step of FixSelfValueTypes and the one-attribute step of
  // SyncSortingValueTypes.
  void FixSelfValueTypesOf(TType* type);
  void SyncSortingValueTypesOf(TType* type, int32_t ida);

  // --- Sockets, functionals and roles ---
  // The session's AddSocket at slot MaxSocketCount + 1; answers the socket's address.
  std::unique_ptr<TSocketAddr> AddSocket(int32_t idt, int32_t ida, const TSocketProps& props);
  // The session's ChangeSocket.
  void ChangeSocket(int32_t idt, int32_t ida, const TSocketProps& props, int32_t ids);
  // Whether incoming declaration `index` of the registry fits the point: a hidden class
  // only with allowHidden; with excludeSpecial no class whose capability word has bit 0
  // or 2; the declaration must accept the point, and its shape mask the point's physics.
  bool InFuncFits(const TFuncPnt& point, int32_t index, bool allowHidden, bool excludeSpecial);
  // Gives the record a GUID when it has none, then the session's AddRole; answers the
  // role's address.
  std::unique_ptr<TRoleAddr> AddRole(TRoleProps& props);
  // The session's ChangeRole and DeleteRole of role `roleIndex`.
  void ChangeRole(int32_t roleIndex, const TRoleProps& props);
  void DeleteRole(int32_t roleIndex);

  // --- References, relations, routes and sources (omMetaConstructorRefs.cpp) ---
  // The socket that ties the reference attribute to its relation: for an inverse
  // reference an svIn main socket whose upstream socket reads from SELF, otherwise a
  // transport socket reading from SELF whose downstream attribute is a base reference, a
  // mount point or class-valued, no sorting and not the attribute itself; when that rule
  // finds nothing (a relation entered on its inverse side) the other one is tried. A
  // declared (base) socket wins over an inherited one met first. Nil when none;
  // "атрибут не является ссылочным" for an attribute that is no reference.
  TSocket* GetRefSocket(TType* type, int32_t ida);
  // The IDA of the attribute at the other end of the reference socket; 0 without one.
  int32_t GetOppositeAttrId(TType* type, int32_t ida);
  // The opposite attribute and its type; "Оппозитный атрибут не получен" when none.
  TAttr* GetOppositeAttr(TType* type, int32_t ida, TType*& oppositeType);
  int32_t GetOppositeAttrIdOf(const TAttrAddr& addr);
  TAttr* GetOppositeAttrOf(const TAttrAddr& addr, TType*& oppositeType);
  int32_t GetOppositeAttrIdByIdt(int32_t idt, int32_t ida);
  // The opposite of the opposite, taken in the type (for a sorting attribute the base
  // attribute it sorts); nil when the walk ends nowhere.
  TAttr* GetSortingBaseAttr(TType* type, int32_t ida);
  // The first base reference attribute of the type whose value type is the target.
  TAttr* FindRefAttrTo(const TType* type, const TType* target);
  // The first live socket of the attribute of that kind; unit -1 and parameter 0 match
  // any; vectorTest 0 wants svOut, 1 anything else, another value does not test.
  TSocket* FindSocket(const TAttr* attr, uint8_t kind, int32_t unit, int32_t param,
                      int32_t vectorTest);

  // Relations (TRelation). With keep the new relation is returned (the caller frees it),
  // otherwise it is freed and nil returned. The key elements KeyA and KeyB are named by
  // element number and attribute (elemAType, elemBType: its IDA), given when not 0.
  std::unique_ptr<TRelation> CreateRelation(bool keep, TType* typeA, int32_t elemANumber,
                                            int32_t elemAType, int32_t elemBNumber,
                                            int32_t elemBType, int32_t units, bool inverse,
                                            TRelKind kind, std::string_view nameB,
                                            std::string_view nameA, TType* typeB);
  // CreateRelation with the conventional names: "->B" on the direct side and "/A/" on
  // the inverse one (the two change sides with inverse).
  std::unique_ptr<TRelation> CreateRelationNamed(bool keep, const TVType& typeA,
                                                 int32_t elemANumber, int32_t elemAType,
                                                 int32_t elemBNumber, int32_t elemBType,
                                                 int32_t units, bool inverse, TRelKind kind,
                                                 const TVType& typeB);
  // CreateRelation with empty names; answers the attribute made on side A.
  TAttr* CreateRelationAttr(TType* typeA, TType* typeB, int32_t elemANumber, int32_t elemAType,
                            int32_t elemBNumber, int32_t elemBType, int32_t units, bool inverse,
                            TRelKind kind);

  // Socket chains: the forward (get) walk to the value source and the backward (set)
  // walk to the consumer. True when at least one step was taken.
  bool FollowToSource(int32_t idt, int32_t ida, int32_t ids, int32_t& endIDT, int32_t& endIDA,
                      int32_t& endIDS);
  bool FollowToSourceDecl(int32_t idt, int32_t ida, int32_t ids, TSocket*& socket, TAttr*& attr,
                          TType*& type);
  bool FollowToConsumer(int32_t idt, int32_t ida, int32_t ids, TSocket*& socket, TAttr*& attr,
                        TType*& type);
  // A refreshed socket object for the end of the forward walk from the socket.
  std::unique_ptr<TVSocket> SourceSocketOf(const TTypeAddr& typeAddr, int32_t ida, int32_t ids);

  // Routes. BuildSourceRoute turns the chain from the socket to its value source into a
  // new route (nil for IDS 0): an interim unit per transport-get socket passed, then the
  // last unit at the first socket that is none. A step over a mount point names the
  // attribute of its set socket as its opposite.
  std::unique_ptr<TMetaRoute> BuildSourceRoute(int32_t idt, int32_t ida, int32_t ids);
  // Walks count transport-get steps from the socket; unit gets the interim-unit data of
  // the last step, cur the get socket of that step and next the socket it leads to.
  void WalkRouteSteps(int32_t idt, int32_t ida, int32_t ids, int32_t count,
                      TInterimMetaRouteUnit& unit, int32_t& curIDT, int32_t& curIDA,
                      int32_t& curIDS, int32_t& nextIDT, int32_t& nextIDA, int32_t& nextIDS);
  // The type at the end of the route walked from the type, and its last attribute.
  TType* RouteTarget(TType* type, const TMetaRoute& route, TAttr*& attr);
  // Some step passes an attribute that is no reference (a mount point passed by a step
  // that names its opposite attribute excepted).
  bool RouteHasNonRef(TType* type, const TMetaRoute& route);

  // Value sources: the source object behind an svIn main or constant socket (the caller
  // frees it), "сокет не является сокетом источника" for any other socket.
  std::unique_ptr<TCustomSource> GetSource(const TSocketAddr& addr);
  void DeleteSource(const TSocketAddr& addr);

  // Operations the relations call that other parts of the constructor provide:
  // HasInternalRefAttr: see the types above; GetMountPointAttr and CreateMountPoint: see
  // the standard metadata above.
  // A sorting of the base attribute keyed by the key attribute and filtered by the
  // filter attribute (0: none), each a route without steps; returned with keep
  // (omMetaConstructorSortings.cpp).
  std::unique_ptr<TSorting> NewSortingByIds(bool keep, std::string_view name, int32_t setElem,
                                            int32_t filterElem, int32_t filterIDA, int32_t keyElem,
                                            int32_t keyIDA, bool keyUnique, int32_t baseIDA,
                                            int32_t baseIDT);

  // The session's compatibility test of a value type.
  bool IsValueTypeCompatible(const TType* required, const TType* given) const;
  // The relation kind a TInFunc_Direct parameter stands for; 3 for another functional.
  TRelKind RelKindOfDirectParam(int32_t funcIndex, int32_t param) const;
  // New lists of the incoming declarations that fit the point (limit functionals only,
  // or all but them) and of the outgoing declarations that fit physics and value type.
  std::unique_ptr<TInFuncDeclList> GetInFuncDeclList(const TFuncPnt& point, bool limits);
  std::unique_ptr<TInFuncDeclList> GetOutFuncDeclList(uint8_t physics, const TType* type);
  // The type inherits the declaration's type and the physics fits its source shapes.
  bool OutFuncFits(uint8_t physics, const TType* type, int32_t index) const;

  // --- Fields ---
  std::unique_ptr<TMetaStructAlteration> Alteration;
  uint32_t StartTick = 0;
  uint32_t EndTick = 0;
  std::unique_ptr<TSignal> OnRolledBack;
  std::unique_ptr<TSignal> OnRecalculate;
  std::unique_ptr<TSignal> OnDeclarationLoaded;
  std::unique_ptr<TMetaConstructorParams> Params;
  // Logs the time CalcCachedProps takes.
  bool LogCalcTime = false;

 private:
  // The steps of CreateType after the ancestors: the class root's attributes, the
  // super-object reference or the superclass's list of the class.
  void CreateAutomaticAttrs(TType* type, const TType* firstAncestor);
  void CreateSuperclassList(TType* type);
  // The holder's outermost open: keeper hand-shake, the saved start without a keeper,
  // stale cache, stamp.
  void OpenOutermost();
  // Undoes a refused outermost session: the keeper's last commit, else the declaration
  // saved in start (nil: nothing to go back to).
  void RollbackSession(PCell start);
  // The declaration of a container replaces the bound one (as Reload does), announced as
  // rolled back.
  void RestoreFrom(PCell container);
  // Under the metadata lock: the loaded declaration replaces the bound one.
  void InstallDeclaration(std::unique_ptr<TDeclaration> loaded);
  // After a replacement: stale cache, the CID counter, the signals, a metadata GUID.
  void AnnounceReplaced(bool reloaded);
  // Cancels the keeper's save, writing the declaration when the save had not.
  void SettleSaveUnderLock();
  void StampRevision();
  void LogPlacementErrors();
  // Fires a signal with the constructor as its parameter.
  void FireSignal(TSignal* signal);
  // Lets go of the session (holder and lock) of the calling thread.
  void ReleaseSession();
  // The grouping step of AutoCreateGroupings for one opposite type.
  void doAutoCreateGroupings(TType* thisType, TType* oppType);
  // A registered outgoing functional of the class that routes may name (routes hold
  // functionals by identity): one per class, kept while the constructor lives; nil when
  // the registry has none of it.
  const TFunctional* RouteFunc(std::string_view className);

  // The thread holding the open session; no thread while none is open.
  std::atomic<std::thread::id> holder_{};
  // How often the holder has taken the metadata lock for outermost sessions (more than
  // once only for a session opened while the last one closes); the holder's alone.
  int32_t lockDepth_ = 0;
  // The open session's declaration as its outermost open found it, saved only while no
  // keeper is bound (a keeper holds the last commit); the holder's alone.
  TCellPtr sessionStart_;
  std::vector<std::unique_ptr<TFunctional>> routeFuncs_;
};

// --- TConstructorVFSLocalCS ----------------------------------------------------------

// The script store inside the declaration: a TVFSLocal without an image of its own.
// Every operation runs under Lock with the image that ImageProvider gives attached for
// that one operation (never freed by the store); a write is also a metadata change made
// in a session of Constructor (taken before Lock), committed when the write succeeds and
// rolled back otherwise.
class TConstructorVFSLocalCS : public TVFSLocal {
  ZN_CLASS(TConstructorVFSLocalCS, TVFSLocal)

 public:
  // The script image of the current declaration (a cell object); nil when none.
  using TImageProvider = std::function<PCell()>;

  TConstructorVFSLocalCS();
  ~TConstructorVFSLocalCS() override;

  void ListFiles(std::string_view path, TStringList& list) override;
  bool DirectoryExists(std::string_view path) override;
  void CreateDir(std::string_view path) override;
  void DeleteFile(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  void WriteFile(std::string_view path, PCell cell) override;
  TCellPtr ReadFile(std::string_view path) override;
  // ImageProvider's image; nil without a provider.
  PCell GetImage() override;
  // Always raises "Запрещено менять указатель".
  void SetImage(PCell image) override;
  void Clear() override;

  // Puts GetImage under the store; DetachImage takes it away again (never freed).
  void AttachImage();
  void DetachImage();
  // "Нет конструтора метаданных" without Constructor, before anything changes; then
  // BeginAlteration, Lock, AttachImage. EndWrite: DetachImage, Lock released,
  // EndAlteration(commit).
  void BeginWrite();
  void EndWrite(bool commit);

  // Writes the text as a string cell when the file is missing, or when it differs from
  // the stored text unless keepExisting and the stored text is not blank.
  void WriteTextIfChanged(std::string_view path, std::string_view text, bool keepExisting);
  // The file's text; empty when there is no file. Answers whether there is one.
  bool ReadText(std::string_view path, std::string& text);

  std::recursive_mutex Lock;
  TMetaConstructor* Constructor = nullptr;  // not owned
  TImageProvider ImageProvider;
};

}  // namespace zn
