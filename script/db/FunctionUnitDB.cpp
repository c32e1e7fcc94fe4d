/*
 * Implements the script functions that read, write, create, delete and recalculate database
 * objects, import data and steer transactions, and the unit that registers them. A constructor
 * declares a function's name, parameters and types; Execute evaluates the parameters itself and
 * then turns to the session, the engine or an installed service. Reads go through ReadShared,
 * whose reader may keep values until TRANSREAD or TRANSWRITE clears it. Immediate writes depend on
 * order: the target becomes the session's current object first, then an action runs that carries
 * only a path.
 */
#include "script/db/FunctionUnitDB.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/omTypeAtoms.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptValuesOM.h"
#include "script/omDataReader.h"
#include "script/db/DBServices.h"
#include "script/values/ScriptRun.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

// --- Declared types --------------------------------------------------------------------

const TValuePhys kUnspecified{};
const TValuePhys kAnyValue = PhysOf(vpkAny);

// Without a class name this gives an atom type that names no class, which SET uses for VALUE and
// for its result.
TValuePhys AtomPhys(std::string_view atomClass = {}) {
  return PhysOf(vpkAtom, atomClass);
}
TValuePhys PathPhys() { return AtomPhys("TAtomPath"); }
TValuePhys AddrPhys() { return AtomPhys("TAtomDataAddr"); }
TValuePhys FloatPhys() { return AtomPhys("TAtomFloat"); }
TValuePhys LogicPhys() { return AtomPhys("TAtomLogic"); }
TValuePhys StringPhys() { return AtomPhys("TAtomString"); }

// --- Access ----------------------------------------------------------------------------

const std::string& NoAccessText() {
  return "Отсутствует доступ к базе, возможно идет исполнение на клиентской стороне?"_cp;
}
// Missing access parameters, a missing or foreign session context and a missing engine all end
// here, so a script sees one text for all of them. As the function never returns, callers may
// dereference right after their null check.
[[noreturn]] void RaiseNoAccess() {
  throw EScript(NoAccessText(), 0);
}
[[noreturn]] void RaiseNoCurrentObject() {
  throw EScript("Отсутствует текущий объект"_cp, 0);
}

// Fallback engine for threads whose context brings none. It is atomic because one thread may
// install it while others read it in DBTransactionEngine; the pointer is borrowed and not freed
// here.
std::atomic<TTransactionEngineImpl*> gEngine{nullptr};

// The thread's context as the engine's own; the access message for none or another.
TSessionContextImpl& RequireContextImpl() {
  // The cast goes through a pointer, so a context of another class gives null and then the access
  // message, where a reference cast would throw std::bad_cast.
  auto* context = dynamic_cast<TSessionContextImpl*>(&RequireSessionContext());
  if (context == nullptr) RaiseNoAccess();
  return *context;
}

// The context is looked up anew for each action, so an action runs on the session that the calling
// thread has at that moment.
void ExecuteOnSession(TOMDataAction& action) {
  RequireSessionContext().ExecuteAction(action);
}

// Makes a copy of the address the session's current object.
void MakeCurrent(const TAtomDataAddr& address) {
  // Nothing here puts the former current object back, so after SET or a list function its target
  // stays the session's current object. This is session state, separate from access.CurObject,
  // which ObjectAddress falls back to.
  TActionDObjSetCurrent action;
  action.SetObjAddr(CloneAsDataAddr(&address));
  ExecuteOnSession(action);
}

// The body's result; a data-engine error becomes a script error with its message.
template <typename TBody>
auto EngineErrorsAsScript(TBody&& body) -> decltype(body()) {
  // Only ETransactError and classes derived from it are translated; other exceptions pass
  // unchanged. The result type is the body's own, so a lambda that returns different value classes
  // has to name TValue* as its return type.
  try {
    return body();
  } catch (const ETransactError& e) {
    throw EScript(e.Message(), 0);
  }
}

// --- Parameters ------------------------------------------------------------------------

const TAtomValue* AtomOf(const TValue* value) {
  // A null value and a value of another class both give null, which the writers pass on through
  // SafeData and SafeDataSize. The atom still belongs to value, so the pointer must not be used
  // after value is gone.
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value);
  return atomValue != nullptr ? atomValue->GetAtom() : nullptr;
}

// The attribute path of the parameter; every function that takes one needs it.
std::unique_ptr<TAtomPath> RequirePath(const TParams& params, TContext& context) {
  // The caller owns the path it gets, which is why SET can move it into an action and
  // PATH_CHANGE_IDE can edit it in place.
  std::unique_ptr<TAtomPath> path = TFunctionDecl::GetParamAsPath(params, context, "PATH");
  if (path == nullptr) throw EScript("Не задан путь к атрибуту (PATH)"_cp, 0);
  return path;
}

// The address parameter, else a copy of the access parameters' current object; nil when
// there is neither.
std::unique_ptr<TAtomDataAddr> ObjectAddress(const TParams& params, TContext& context,
                                             std::string_view name, const TFuncGetParams& access) {
  // An explicit address wins over the current object. GET calls this directly and raises the error
  // for nil only after it has evaluated OUTFUNC, while callers of RequireObjectAddress stop at
  // once.
  std::unique_ptr<TAtomDataAddr> address = TFunctionDecl::GetParamAsObjAddr(params, context, name);
  if (address == nullptr) address = CloneAsDataAddr(access.CurObject);
  return address;
}
std::unique_ptr<TAtomDataAddr> RequireObjectAddress(const TParams& params, TContext& context,
                                                    std::string_view name,
                                                    const TFuncGetParams& access) {
  std::unique_ptr<TAtomDataAddr> address = ObjectAddress(params, context, name, access);
  if (address == nullptr) RaiseNoCurrentObject();
  return address;
}

// The float of the parameter truncated towards zero; 0 when absent.
int32_t TruncatedParam(const TParams& params, TContext& context, std::string_view name) {
  const long double value = std::trunc(TFunctionDecl::GetParamAsFloat(params, context, name, 0));
  // The test is a negated "in range", so NaN, which fails both comparisons, is refused as well.
  // 2.9 gives 2 and -2.9 gives -2; 3000000000 is refused before the cast, whose result would be
  // undefined for it.
  if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()))
    throw EScript(Format("Недопустимое значение %s"_cp, {name}), 0);
  return static_cast<int32_t>(value);
}

int32_t RoundedParam(const TParams& params, TContext& context, std::string_view name) {
  // Rounds where TruncatedParam cuts off. The number arrives in 64 bits and is checked before it
  // is narrowed, so 2147483648 raises an error and does not turn into a negative number.
  const int64_t value = TFunctionDecl::GetParamAsRoundInt(params, context, name, 0);
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EScript(Format("Недопустимое значение %s"_cp, {name}), 0);
  return static_cast<int32_t>(value);
}

// The address of an IDO given as a number; one outside the IDOs is refused.
TValue* AddressOfIdo(int64_t ido) {
  // The check in 64 bits admits 0 to 4294967295, so 3000000000 is a valid IDO here although
  // int32_t could not hold it. An IDO that comes through IdoOfText reaches 2147483647 at most.
  if (ido < 0 || ido > std::numeric_limits<uint32_t>::max())
    throw EScript(Format("Недопустимый IDO объекта: %d"_cp, {ido}), 0);
  return new TValueAtom(TAtomDataAddr::CreateIdo(static_cast<uint32_t>(ido)));
}

// --- Reading ---------------------------------------------------------------------------

// A holder sharing the value read at the path: the reader keeps its own share, so the
// value lives at least until the reader is cleared. Without a reader the result's share
// is the only one.
std::unique_ptr<TSharedObj> ReadShared(const TFuncGetParams& access, const TAtomDataAddr& address,
                                       const TAtomPath& path, int32_t funcId) {
  // The reader is recognised by its class, so a null Reader and one of another class both lead to
  // the direct read below.
  if (auto* reader = dynamic_cast<TCachedReader*>(access.Reader)) {
    TSharedObj* kept = reader->Read(address, path, nullptr, nullptr, funcId);
    // A null from the reader becomes a holder with nothing in it, so callers can ask the holder
    // for its object without testing the holder first.
    return kept != nullptr ? TSharedObj::CreateShared(*kept) : std::make_unique<TSharedObj>(nullptr);
  }
  // Direct read without a cache: the object is opened for this one call, and nothing but the
  // returned holder refers to the value.
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  return std::make_unique<TSharedObj>(
      ReadStructValueByPath(*object, path, funcId, nullptr, nullptr).release());
}

// The atom class of a list node's elements in the session's declaration; nil when it
// cannot be told.
const TAtomClass* ElementClassOf(const TListVal& list) {
  const TDeclaration* declaration = RequireSessionContext().GetDeclaration();
  // An absent declaration or list type only leaves the class unknown, whereas a thread without a
  // session context has already raised the access error in the line above.
  if (declaration == nullptr || list.GetType() == nullptr) return nullptr;
  return GetAtomValueClass(*declaration, list.GetType()->IDT);
}

// The script value of what a read gave, unless it is an atom node: nil for nothing, a
// list over the holder (taken over) for a list node, the unsupported error for another
// node. An atom node is handed to the caller in atomNode, the holder left as it is.
TValue* ValueOfNonAtom(std::unique_ptr<TSharedObj>& holder, const TAtomVal*& atomNode) {
  TObject* node = holder->GetObj();
  atomNode = dynamic_cast<const TAtomVal*>(node);
  // Null is returned both for nothing read and for an atom node, so callers must test atomNode to
  // tell the two apart. atomNode points into the object behind holder and is valid only while a
  // share of it lives.
  if (node == nullptr || atomNode != nullptr) return nullptr;
  if (auto* list = dynamic_cast<TListVal*>(node)) {
    // The class is worked out before the holder is moved: list is reached through that holder,
    // whose share goes to the new value in the next statement.
    const TAtomClass* elementClass = ElementClassOf(*list);
    return new TValueListOM(std::move(holder), elementClass);
  }
  throw EScript("Прочитано не поддерживаемое значение"_cp, 0);
}

// The whole type-13 cell of a layered image whose base layer shows the external atom's
// picture, as hexadecimal text; empty when there is no control set or the data is no
// whole cell.
std::string ImageReportText(const TAtomValue& atom) {
  const auto* data = static_cast<const uint8_t*>(atom.GetData());
  const int32_t size = atom.GetDataSize();
  // The picture cell must fill the atom's data exactly: its header tells its size.
  if (data == nullptr || size < 4 || CellGetSize(const_cast<uint8_t*>(data)) != size) return {};
  IZnImageServices* services = ImageServices();
  // Without image services, or when they create no image, the report gets an empty text and no
  // error, so it can still be built without the picture.
  if (services == nullptr) return {};
  std::unique_ptr<IZnImage> image = services->CreateImage();
  if (image == nullptr) return {};
  // The bytes belong to atom, which outlives image, so they are still there when SaveToCell runs
  // below.
  image->BasePart().SetSourceCell(const_cast<uint8_t*>(data));
  TCellPtr cell(image->SaveToCell());
  // The text is made while cell still holds the saved data; a save that yields no cell gives the
  // empty text.
  return cell ? CellToHex(cell.get()) : std::string();
}

// The access parameters' reader is cleared (nothing without one).
void ClearReader(const TFuncGetParams& access) {
  // Script values that are still in use survive this, since ReadShared gave each of them a share
  // of its own. TRANSREAD and TRANSWRITE call it before they end their transaction.
  if (auto* reader = dynamic_cast<TCachedReader*>(access.Reader)) reader->Clear();
}

// The services are looked up at each call, so an import works as soon as they are installed and is
// refused again once they are removed. The routine name serves only the message.
TDBImportServices& RequireImports(std::string_view routine) {
  TDBImportServices* services = DBImportServices();
  if (services == nullptr)
    throw EScript(Format("Импорт недоступен в этой программе: %s"_cp, {routine}), 0);
  return *services;
}

// RECALC and the OBJBYKEY functions come here after their parameters are evaluated, so a faulty
// parameter is reported before a missing access layer.
TDBAccessServices& RequireAccessServices(std::string_view routine) {
  TDBAccessServices* services = DBAccessServices();
  if (services == nullptr)
    throw EScript(Format("Слой доступа не запущен: %s"_cp, {routine}), 0);
  return *services;
}

}  // namespace

// --- Access --------------------------------------------------------------------------------

TFuncGetParams& RequireDataAccess(const TContext& context) {
  // Another object under the name is no access either.
  auto* params = dynamic_cast<TFuncGetParams*>(context.FindValue("funcs/get/params"));
  if (params == nullptr) RaiseNoAccess();
  return *params;
}

TSessionContext& RequireSessionContext() {
  TSessionContext* context = CurrentSessionContext();
  // GET, CLEAR and DELETE call this function and drop its result. The call is there to fail before
  // a parameter is evaluated, so that no side effect of a parameter expression happens without a
  // session.
  if (context == nullptr) RaiseNoAccess();
  return *context;
}

void SetDBTransactionEngine(TTransactionEngineImpl* engine) {
  // Null takes the engine out again, after which DBTransactionEngine falls back to
  // GlobalTransactionEngine.
  gEngine.store(engine);
}

TTransactionEngineImpl& DBTransactionEngine() {
  // A thread that entered a context (an outside database's session among them) works
  // with that context's engine.
  if (TTransactionEngineImpl* own = EngineOfContext(CurrentSessionContext())) return *own;
  // For a thread whose context yields no engine, the one installed for this unit comes before the
  // global one. TRANSREAD, TRANSWRITE and TRANSCOMMIT rely on this choice, as none of them calls
  // RequireSessionContext first.
  TTransactionEngineImpl* engine = gEngine.load();
  if (engine == nullptr) engine = GlobalTransactionEngine();
  if (engine == nullptr) RaiseNoAccess();
  return *engine;
}

// --- GET -----------------------------------------------------------------------------------

TFD_Get::TFD_Get() {
  SetDecl("GET",
          "Получение значения из базы. По умолчанию идет обращение к объекту в переменной "
          "$__curobject."_cp,
          {"PATH", "OBJADDR", "OUTFUNC", "PARAM1", "PARAM2"});
  // The first argument is the type of parameters without an entry of their own, the second is the
  // result's type. GET may return an atom or a list, so its result is declared as any value.
  SetTypes(kUnspecified, kAnyValue, {{"PATH", PathPhys()}});
}

TValue* TFD_Get::Execute(TContext& context, TParams& params) {
  const TFuncGetParams& access = RequireDataAccess(context);
  RequireSessionContext();
  // Parameters are evaluated in the order of these calls, PATH, OBJADDR, OUTFUNC, whatever order
  // the script gave them in.
  std::unique_ptr<TAtomPath> path = RequirePath(params, context);
  std::unique_ptr<TAtomDataAddr> address = ObjectAddress(params, context, "OBJADDR", access);
  const int32_t funcId = TruncatedParam(params, context, "OUTFUNC");
  // PARAM1 and PARAM2 are declared but never read: the functional gets empty values.
  if (address == nullptr) RaiseNoCurrentObject();
  return EngineErrorsAsScript([&]() -> TValue* {
    std::unique_ptr<TSharedObj> holder = ReadShared(access, *address, *path, funcId);
    const TAtomVal* atomNode = nullptr;
    // A null here may stand for an atom node, so other is the final answer only when the next test
    // finds no atom with a value. A list has already taken the holder over by then.
    TValue* other = ValueOfNonAtom(holder, atomNode);
    // An element without value reads as nothing.
    if (atomNode == nullptr || atomNode->IsNull()) return other;
    // The value takes this share of the holder with it, so the node stays alive after the reader
    // is cleared.
    return new TValueAtomOM(std::move(holder));
  });
}

// --- SET, SET2, CLEAR ------------------------------------------------------------------

TFD_Set::TFD_Set() {
  SetDecl("SET", "Запись значения в базу."_cp, {"PATH", "VALUE", "OBJADDR", "OUTFUNC", "DEFER"});
  SetTypes(kUnspecified, AtomPhys(),
           {{"PATH", PathPhys()}, {"VALUE", AtomPhys()}, {"OBJADDR", AddrPhys()},
            {"OUTFUNC", FloatPhys()}, {"DEFER", LogicPhys()}});
}

TValue* TFD_Set::Execute(TContext& context, TParams& params) {
  const TFuncGetParams& access = RequireDataAccess(context);
  // The engine's own context class is required even for an immediate write, since only the
  // evaluation of DEFER below tells whether QueuePostAction will be needed.
  TSessionContextImpl& session = RequireContextImpl();
  std::unique_ptr<TAtomPath> path = RequirePath(params, context);
  const bool defer = GetParamAsBool(params, context, "DEFER", false);
  std::unique_ptr<TAtomDataAddr> address = RequireObjectAddress(params, context, "OBJADDR", access);
  // VALUE is held for the whole call because it serves twice: atom, taken from it below, feeds the
  // action, and the value itself is the function's result.
  TValueRef value(EvaluateParam(params, "VALUE", context));
  const int32_t funcId = TruncatedParam(params, context, "OUTFUNC");
  const TAtomValue* atom = AtomOf(value.Get());
  EngineErrorsAsScript([&] {
    if (defer) {
      // Runs when the current block closes with apply.
      // Recorded: the deferred write is a change of its own, stored with the transaction
      // and replayed with it.
      auto action = TCustomTransactionAction::CreateRecorded<TActionSetAtomValue2>();
      // The path moves into the action. That is possible in both branches because only one of them
      // runs.
      action->SetPath(std::move(path));
      action->SetData(TAtomValue::SafeData(atom), TAtomValue::SafeDataSize(atom));
      action->SetOutFunc(funcId);
      // The address travels with the deferred action, as the session's current object may be
      // another one by the time the block closes. For the same reason this branch does not call
      // MakeCurrent.
      action->SetAddr(std::move(address));
      session.QueuePostAction(std::move(action));
      // Leaves only the lambda; SET still returns its value below.
      return;
    }
    // The immediate action is given no address, so the target has to be made current on the same
    // session before it runs.
    MakeCurrent(*address);
    TActionSetAtomValue action;
    action.SetPath(std::move(path));
    action.SetData(TAtomValue::SafeData(atom), TAtomValue::SafeDataSize(atom));
    action.SetOutFunc(funcId);
    ExecuteOnSession(action);
  });
  // The script gets back the very value it passed; nothing is read back from the database to see
  // what was stored. Until this point value owns it, also when the write throws.
  return value.Detach();
}

TFD_Set2::TFD_Set2() {
  SetDecl("SET2", "Запись значения в объект. VALUE - строка. Удобно для импорта из текстового файла."_cp,
          {"OBJADDR", "VALUE", "PATH", "OUTFUNC"});
  SetTypes(kUnspecified, AtomPhys(),
           {{"OBJADDR", AddrPhys()}, {"VALUE", StringPhys()}, {"PATH", PathPhys()},
            {"OUTFUNC", FloatPhys()}});
}

TValue* TFD_Set2::Execute(TContext& context, TParams& params) {
  const TFuncGetParams& access = RequireDataAccess(context);
  RequireSessionContext();
  std::unique_ptr<TAtomDataAddr> address = RequireObjectAddress(params, context, "OBJADDR", access);
  const std::string text = GetParamAsString(params, context, "VALUE");
  std::unique_ptr<TAtomPath> path = RequirePath(params, context);
  // OUTFUNC is rounded here but truncated in GET and SET: 1.6 gives functional 2 in SET2 and
  // functional 1 in those two.
  const int32_t funcId = RoundedParam(params, context, "OUTFUNC");
  return EngineErrorsAsScript([&]() -> TValue* {
    MakeCurrent(*address);
    // The object is opened only to find the attribute at the end of the path, because the text can
    // be converted only once the attribute's kind of atom is known.
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*address);
    TAttr* attr = nullptr;
    int32_t element = 0;
    // This moves object itself, which does no harm as it is not used again. The path must still be
    // whole here; it is given away to the action further down.
    object->GoToPathOwner(*path, attr, element);
    if (attr == nullptr) RaiseError("Attr = nil");
    // The attribute decides the class of the atom, so the same text may become a number for one
    // path and a string for another.
    std::unique_ptr<TAtomValue> atom = CreateAtomForAttr(*attr);
    atom->SetAsString(text);
    TActionSetAtomValue action;
    action.SetPath(std::move(path));
    action.SetData(atom->GetData(), atom->GetDataSize());
    action.SetOutFunc(funcId);
    ExecuteOnSession(action);
    // Unlike SET, which returns what it was given, SET2 returns the converted atom and not the
    // text.
    return new TValueAtom(std::move(atom));
  });
}

TFD_Clear::TFD_Clear() {
  SetDecl("CLEAR", "Очистка значения в базе."_cp, {"PATH", "OBJADDR"});
  SetTypes(kUnspecified, AtomPhys(), {{"PATH", PathPhys()}, {"OBJADDR", AddrPhys()}});
}

TValue* TFD_Clear::Execute(TContext& context, TParams& params) {
  const TFuncGetParams& access = RequireDataAccess(context);
  RequireSessionContext();
  std::unique_ptr<TAtomPath> path = RequirePath(params, context);
  std::unique_ptr<TAtomDataAddr> address = RequireObjectAddress(params, context, "OBJADDR", access);
  EngineErrorsAsScript([&] {
    // TActionClear is given only a path here, so the object has to be current before it runs, as
    // for an immediate SET.
    MakeCurrent(*address);
    TActionClear action;
    action.SetPath(std::move(path));
    ExecuteOnSession(action);
  });
  return nullptr;
}

// --- CREATE, CREATEWITHIDO, DELETE -----------------------------------------------------------

namespace {

// The type id of IDT, or without it the access parameters' default type; checked before
// anything is evaluated.
int32_t CreationType(TContext& context, TParams& params) {
  // Tests only whether the parameter is there, without evaluating it. With IDT given, the access
  // parameters are not needed at all, so a script that has a session but no access parameters can
  // still create objects.
  const bool given = GetParamNode(params, "IDT") != nullptr;
  const int32_t defaultType = given ? 0 : RequireDataAccess(context).DefaultType;
  RequireSessionContext();
  // IDT is evaluated only after the session check, so its side effects cannot happen when the
  // creation is bound to fail for lack of a session.
  return given ? TruncatedParam(params, context, "IDT") : defaultType;
}

TValue* CreateObject(int32_t idt, uint32_t ido) {
  return EngineErrorsAsScript([&]() -> TValue* {
    TActionCreateNewObject action;
    action.SetTypeId(idt);
    // CREATE passes 0 and CREATEWITHIDO the number from the script.
    action.SetIdo(ido);
    ExecuteOnSession(action);
    // The IDO is read back from the action after the run, so the address names the object that the
    // action reports and not the number that was asked for.
    return new TValueAtom(TAtomDataAddr::CreateIdo(action.Ido()));
  });
}

// The IDO written in a text, blanks trimmed.
uint32_t IdoOfText(std::string_view text) {
  // The text " 42 " gives 42, while "-5" is parsed and then refused below. The result is signed,
  // so the upper half of the unsigned IDO range cannot be reached through text.
  const int32_t ido = StrToInt(Trim(text));
  if (ido < 0) throw EScript(Format("Недопустимый IDO объекта: %d"_cp, {ido}), 0);
  return static_cast<uint32_t>(ido);
}

}  // namespace

TFD_CreateObject::TFD_CreateObject() {
  SetDecl("CREATE", "Создание нового объекта"_cp, {"IDT"});
  SetTypes(kUnspecified, AddrPhys(), {{"IDT", FloatPhys()}});
}

TValue* TFD_CreateObject::Execute(TContext& context, TParams& params) {
  return CreateObject(CreationType(context, params), 0);
}

TFD_CreateObjectWithIDO::TFD_CreateObjectWithIDO() {
  SetDecl("CREATEWITHIDO", "Создание нового объекта с заданным IDO"_cp, {"IDT", "IDO"});
  SetTypes(AtomPhys(), AddrPhys());
}

TValue* TFD_CreateObjectWithIDO::Execute(TContext& context, TParams& params) {
  // The type and the session are settled before IDO is evaluated, so a missing session is reported
  // ahead of a bad number.
  const int32_t idt = CreationType(context, params);
  const uint32_t ido = IdoOfText(GetParamAsString(params, context, "IDO"));
  return CreateObject(idt, ido);
}

TFD_DELETE_OBJECT::TFD_DELETE_OBJECT() {
  SetDecl("DELETE", "Удаление объекта. "_cp, {"ADDR"});
  SetTypes(kUnspecified, LogicPhys(), {{"ADDR", AddrPhys()}});
}

TValue* TFD_DELETE_OBJECT::Execute(TContext& context, TParams& params) {
  RequireSessionContext();
  std::unique_ptr<TAtomDataAddr> address = GetParamAsObjAddr(params, context, "ADDR");
  // There is no fallback to the current object, unlike in CLEAR: a forgotten ADDR raises an error
  // and does not delete the object the script is working on.
  if (address == nullptr) throw EScript("Не задан адрес объекта (ADDR)"_cp, 0);
  return EngineErrorsAsScript([&]() -> TValue* {
    TActionDObjDelete action;
    // This action carries its own address, so the session's current object is left alone.
    action.SetObjAddr(std::move(address));
    ExecuteOnSession(action);
    // True is the only result; a deletion that fails leaves by an exception.
    return new TValueAtom(TAtomLogic::CreateValue(true));
  });
}

// --- RECALC ----------------------------------------------------------------------------------

TFD_Recalc::TFD_Recalc() {
  SetDecl("RECALC",
          "Пересчет значения по пути. В том числе пересчеты 'списков значений. Если OBJADDR "
          "не передан, то путь отчитывается от текущего объекта источника.SOFT = false - "
          "пересчет в одной транзакции."_cp,
          {"PATH", "OBJADDR", "SOFT"});
  SetTypes(kUnspecified, kUnspecified,
           {{"PATH", PathPhys()}, {"OBJADDR", AddrPhys()}, {"SOFT", LogicPhys()}});
}

TValue* TFD_Recalc::Execute(TContext& context, TParams& params) {
  const TFuncGetParams& access = RequireDataAccess(context);
  RequireSessionContext();
  std::unique_ptr<TAtomPath> path = RequirePath(params, context);
  std::unique_ptr<TAtomDataAddr> address = RequireObjectAddress(params, context, "OBJADDR", access);
  // SOFT chooses the service. True sends the engine along to RecalcList; false, also the default,
  // recalculates within the transaction that is already open. Both need the session checked above
  // and the same explicit address, so the session's current object is not touched.
  const bool soft = GetParamAsBool(params, context, "SOFT", false);
  // Errors of the engine pass as they are.
  if (soft)
    RequireAccessServices("RecalcList").RecalcList(DBTransactionEngine(), *address, *path);
  else
    RequireAccessServices("RecalcObjectAttr").RecalcObjectAttr(*address, *path);
  return nullptr;
}

// --- OBJBYKEY, OBJBYKEY2 -----------------------------------------------------------------

namespace {

// The element stored under the key in the keyed list at the path of the object (the
// super-object without OBJ); the key atom is made from the list attribute by makeKey.
template <typename TMakeKey>
TValue* ObjectByKey(TContext& context, TParams& params, TMakeKey&& makeKey) {
  RequireDataAccess(context);
  RequireSessionContext();
  std::unique_ptr<TAtomPath> path = RequirePath(params, context);
  // The key is made in two stages. This call evaluates KEY together with the other parameters; the
  // function it returns builds the atom later, when the list's attribute is known. An error in the
  // KEY expression thus shows before an object is opened.
  auto keyMaker = makeKey(params, context);
  std::unique_ptr<TAtomDataAddr> object = TFunctionDecl::GetParamAsObjAddr(params, context, "OBJ");
  if (object == nullptr) object = TAtomDataAddr::CreateIdo(kRootObjectIdo);
  // Asked for before the object is opened, so that without the access layer the call ends with its
  // refusal and no needless reading.
  TDBAccessServices& services = RequireAccessServices("GetListValueByKey");
  std::unique_ptr<TStructValImpl> owner = TStructValImpl::CreateByAddr(*object);
  TAttr* attr = nullptr;
  int32_t element = 0;
  // This moves owner from the object to the structure that holds the list. Together with attr->IDA
  // and element it then tells the service which list to search, so owner must not be moved again
  // in between.
  owner->GoToPathOwner(*path, attr, element);
  if (attr == nullptr) RaiseError("Attr = nil");
  std::unique_ptr<TAtomValue> key = keyMaker(*attr);
  // When the service finds no element, the script still gets a value object, one that wraps a null
  // atom. There is no EngineErrorsAsScript around this lookup, so engine errors leave the function
  // as they are.
  return new TValueAtom(services.GetListValueByKey(*owner, attr->IDA, element, *key));
}

}  // namespace

TFD_ObjByKey::TFD_ObjByKey() {
  SetDecl("OBJBYKEY",
          "Получить объект из списка по ключу. Список берется по пути PATH из объекта OBJ. "
          "Если OBJ не указан, то берется суперобъект. KEY - ключ строкой, по которому ищется "
          "объект в списке."_cp,
          {"PATH", "KEY", "OBJ"});
  SetTypes(kUnspecified, AddrPhys(),
           {{"PATH", PathPhys()}, {"KEY", StringPhys()}, {"OBJ", AddrPhys()}});
}

TValue* TFD_ObjByKey::Execute(TContext& context, TParams& params) {
  return ObjectByKey(context, params, [](TParams& p, TContext& c) {
    std::string text = GetParamAsString(p, c, "KEY");
    // The text is moved into the returned lambda, because that one runs after this lambda and its
    // locals are gone.
    return [text = std::move(text)](const TAttr& attr) {
      // The list's attribute decides the class of the key atom, so a KEY text such as "15" is
      // converted to the kind of key that this list uses.
      std::unique_ptr<TAtomValue> key = CreateKeyAtomForAttr(attr);
      key->SetAsString(text);
      return key;
    };
  });
}

TFD_ObjByKey2::TFD_ObjByKey2() {
  SetDecl("OBJBYKEY2",
          "Получить объект из списка по ключу. Список берется по пути PATH из объекта OBJ. "
          "Если OBJ не указан, то берется суперобъект. KEY - ключ Адрес объекта, по которому "
          "ищется объект в списке."_cp,
          {"PATH", "KEY", "OBJ"});
  SetTypes(kUnspecified, AddrPhys(),
           {{"PATH", PathPhys()}, {"KEY", StringPhys()}, {"OBJ", AddrPhys()}});
}

TValue* TFD_ObjByKey2::Execute(TContext& context, TParams& params) {
  return ObjectByKey(context, params, [](TParams& p, TContext& c) {
    // The shared pointer lets the lambda below capture the address by copy and own it after this
    // one has ended.
    std::shared_ptr<TAtomDataAddr> key = GetParamAsObjAddr(p, c, "KEY");
    // An address is already a finished key, so the attribute is ignored. The caller gets a clone,
    // because the captured address stays with the lambda.
    return [key](const TAttr&) -> std::unique_ptr<TAtomValue> {
      // No key address: the empty address, which no element has.
      return key ? TAtomValue::Clone(key.get()) : std::make_unique<TAtomDataAddr>();
    };
  });
}

// --- Addresses and paths ---------------------------------------------------------------------

TFD_ObjAddr_Make::TFD_ObjAddr_Make() {
  SetDecl("OBJADDR_MAKE", "Создать адрес объекта из переданного IDO."_cp, {"IDO"});
  SetTypes(FloatPhys(), AddrPhys());
}

TValue* TFD_ObjAddr_Make::Execute(TContext& context, TParams& params) {
  // The number is rounded and checked for range only; whether such an object exists is not looked
  // up. An absent IDO counts as 0 and still gives an address.
  return AddressOfIdo(GetParamAsRoundInt(params, context, "IDO", 0));
}

TFD_ObjAddr_MakeStr::TFD_ObjAddr_MakeStr() {
  SetDecl("OBJADDR_MAKE_STR", "Адрес объекта из строки ."_cp, {"VALUE"});
  SetTypes(StringPhys(), AddrPhys());
}

TValue* TFD_ObjAddr_MakeStr::Execute(TContext& context, TParams& params) {
  // The address is built from the text alone, so neither a session nor access parameters are
  // needed.
  return AddressOfIdo(IdoOfText(GetParamAsString(params, context, "VALUE")));
}

TFD_PATH_CHANGE_IDE::TFD_PATH_CHANGE_IDE() {
  SetDecl("PATH_CHANGE_IDE",
          "Замена IDE в адресе объекта. Возвращает копию пути с произведеной заменой. Если "
          "PathPos не передан, то используется последний элемент пути."_cp,
          {"PATH", "IDE", "PATHPOS"});
  SetTypes(kUnspecified, PathPhys(),
           {{"PATH", PathPhys()}, {"IDE", FloatPhys()}, {"PATHPOS", FloatPhys()}});
}

TValue* TFD_PATH_CHANGE_IDE::Execute(TContext& context, TParams& params) {
  std::unique_ptr<TAtomPath> path = RequirePath(params, context);
  const int32_t ide = RoundedParam(params, context, "IDE");
  // Positions count from 1, and 0, which an absent parameter also gives, stands for the last step.
  // In a path of three steps, 1 to 3 name a step, 0 changes step 3 and 4 is refused.
  const int32_t position = RoundedParam(params, context, "PATHPOS");
  const int32_t count = path->GetCount();
  // An empty path is refused even for position 0, as it has no last step to change.
  if (position < 0 || position > count || count == 0)
    throw EScript(Format("PATHPOS вне пути: %d (шагов пути: %d)"_cp, {position, count}), 0);
  if (position != 0)
    path->SetStepElem(position, ide);
  else
    path->SetLastElem(ide);
  // The function works on its own path object and never touches the database, so it needs no
  // session.
  return new TValueAtom(std::move(path));
}

// --- Facts of the data layer -----------------------------------------------------------------

TFD_MetaGUID::TFD_MetaGUID() {
  SetDecl("METAGUID", "GUID метаданных исполнения."_cp, {});
  SetTypes(kUnspecified, StringPhys());
}

TValue* TFD_MetaGUID::Execute(TContext&, TParams&) {
  const TDeclaration* declaration = RequireSessionContext().GetDeclaration();
  // A session without a declaration gives an empty text and no error; a thread without a session
  // has already raised the access message.
  return new TValueAtom(TAtomString::CreateValue(declaration != nullptr ? declaration->GUID : ""));
}

TFD_isReexec::TFD_isReexec() {
  SetDecl("ISREEXEC", "Флаг переисполнения транзакций."_cp, {});
  SetTypes(kUnspecified, LogicPhys());
}

TValue* TFD_isReexec::Execute(TContext&, TParams&) {
  // The flag is read from the engine's own context class, so a context of another class raises the
  // access error and does not answer false.
  return new TValueAtom(TAtomLogic::CreateValue(RequireContextImpl().IsReexecMode()));
}

TFD_SuperObjectAddr::TFD_SuperObjectAddr() {
  SetDecl("SUPEROBJ", "Адрес суперобъекта. "_cp, {});
  SetTypes(kUnspecified, AddrPhys());
}

TValue* TFD_SuperObjectAddr::Execute(TContext&, TParams&) {
  // Built from a constant, so it works without a session. OBJBYKEY and OBJBYKEY2 use the same
  // address when OBJ is not given.
  return new TValueAtom(TAtomDataAddr::CreateIdo(kRootObjectIdo));
}

TFD_CurObject::TFD_CurObject() {
  SetDecl("___CURO",
          "Устаревшая функция!!!! Текущий объект. Можно использовать и с двумя "
          "подчеркиваниями без префикса db::."_cp,
          {});
  SetTypes(kUnspecified, AddrPhys());
}

TValue* TFD_CurObject::Execute(TContext& context, TParams&) {
  // The source is the script variable, not access.CurObject and not the session's current object
  // that MakeCurrent sets. The clone gives the script a value of its own and leaves the variable
  // untouched.
  return TValue::CloneOf(GetScriptVar(context, "__CUROBJECT"));
}

// --- GETIMAGEFORREPORT -----------------------------------------------------------------------

TFD_GetImageForReport::TFD_GetImageForReport() {
  SetDecl("GETIMAGEFORREPORT", "Получение значения IMAGE как строки для отчёта."_cp,
          {"PATH", "OBJADDR"});
  SetTypes(kUnspecified, kAnyValue, {{"PATH", PathPhys()}});
}

TValue* TFD_GetImageForReport::Execute(TContext& context, TParams& params) {
  const TFuncGetParams& access = RequireDataAccess(context);
  RequireSessionContext();
  std::unique_ptr<TAtomPath> path = RequirePath(params, context);
  std::unique_ptr<TAtomDataAddr> address = RequireObjectAddress(params, context, "OBJADDR", access);
  return EngineErrorsAsScript([&]() -> TValue* {
    // There is no OUTFUNC parameter here, so functional 0, the attribute's default, is used.
    std::unique_ptr<TSharedObj> holder = ReadShared(access, *address, *path, 0);
    const TAtomVal* atomNode = nullptr;
    TValue* other = ValueOfNonAtom(holder, atomNode);
    // Nothing and lists come back just as in GET; only an atom node is turned into text.
    if (atomNode == nullptr) return other;
    const auto* external = dynamic_cast<const TAtomExternal*>(atomNode->GetAtom());
    // A missing atom, an atom that is not external and an external one without data all give the
    // empty text. The result for an atom node is therefore a string in each case, and a report
    // never receives the raw atom.
    const std::string text =
        external != nullptr && external->GetSize() > 0 ? ImageReportText(*external) : std::string();
    return new TValueAtom(TAtomString::CreateValue(text));
  });
}

// --- Imports ---------------------------------------------------------------------------------

#define ZN_DB_IMPORT_DECL(Class, Name, Description, ...)                         \
  Class::Class() {                                                               \
    SetDecl(Name, Description, {__VA_ARGS__});                                   \
    SetTypes(StringPhys(), kUnspecified);                                        \
  }

// The macro writes only the constructors: every parameter is a string, and its trailing arguments
// are the parameter names. The Execute methods are written out below because each calls a
// different import routine.
ZN_DB_IMPORT_DECL(TFD_KORDAIMPORT, "KORDAIMPORT", "Специфичный импорт данных"_cp, "FILE_TEXT")
ZN_DB_IMPORT_DECL(TFD_KORDAIMPORT_FOTO, "KORDAIMPORT_FOTO", "Специфичный импорт данных - фото"_cp,
                  "FILE_TEXT")
ZN_DB_IMPORT_DECL(TFD_KORDAIMPORT_DOGOVORS, "KORDAIMPORT_DOGOVORS",
                  "Специфичный импорт данных - договора"_cp, "FILE_TEXT")
ZN_DB_IMPORT_DECL(TFD_SOCHIIMPORT, "SOCHIIMPORT", "Сочинский импорт"_cp, "FILE_TEXT", "PARAM")
ZN_DB_IMPORT_DECL(TFD_SOCHIIMPORT2, "SOCHIIMPORT2",
                  "Сочинский импорт 2 (param=prodavci - для импорта продавцов)"_cp, "FILE_TEXT",
                  "PARAM")

#undef ZN_DB_IMPORT_DECL

TValue* TFD_KORDAIMPORT::Execute(TContext& context, TParams& params) {
  const std::string text = GetParamAsString(params, context, "FILE_TEXT");
  // The text is evaluated before the services are looked up, so an error in FILE_TEXT shows first
  // even in a program without imports.
  RequireImports("StallgateImportTenants").StallgateImportTenants(text);
  return nullptr;
}

TValue* TFD_KORDAIMPORT_FOTO::Execute(TContext& context, TParams& params) {
  const std::string text = GetParamAsString(params, context, "FILE_TEXT");
  // The photo folder is fixed here. The script supplies only the text, so the photos have to lie
  // in this folder where the import runs.
  RequireImports("StallgateImportPhotos").StallgateImportPhotos(text, "c:\\temp\\foto");
  return nullptr;
}

TValue* TFD_KORDAIMPORT_DOGOVORS::Execute(TContext& context, TParams& params) {
  const std::string text = GetParamAsString(params, context, "FILE_TEXT");
  RequireImports("StallgateImportContracts").StallgateImportContracts(text);
  return nullptr;
}

TValue* TFD_SOCHIIMPORT::Execute(TContext& context, TParams& params) {
  const std::string text = GetParamAsString(params, context, "FILE_TEXT");
  // PARAM is evaluated and its text dropped: errors and side effects of the expression still take
  // place, but it does not influence the import.
  GetParamAsString(params, context, "PARAM");
  RequireImports("StallgateImportPlaces").StallgateImportPlaces(text);
  return nullptr;
}

TValue* TFD_SOCHIIMPORT2::Execute(TContext& context, TParams& params) {
  const std::string text = GetParamAsString(params, context, "FILE_TEXT");
  // An empty text imports the contracts. A text such as "Prodavci" matches neither branch, and the
  // call then returns without importing.
  const std::string param = GetParamAsString(params, context, "PARAM");
  // The sellers' import is chosen by the exact lower-case word.
  if (param.empty())
    RequireImports("StallgateImportContracts2").StallgateImportContracts2(text);
  else if (param == "prodavci")
    RequireImports("StallgateImportSellers").StallgateImportSellers(text);
  return nullptr;
}

// --- Transactions ----------------------------------------------------------------------------

TFD_TransRead::TFD_TransRead() {
  SetDecl("TRANSREAD",
          "Исполнение BODY внутри транзакции на чтение. Возвращает результат исполнения BODY."_cp,
          {"BODY"});
  SetTypes(kAnyValue, kAnyValue);
}

TValue* TFD_TransRead::Execute(TContext& context, TParams& params) {
  const TFuncGetParams& access = RequireDataAccess(context);
  // No session is required beforehand, since the read transaction opened next is what the reads
  // inside BODY work in.
  TTransactionEngineImpl& engine = DBTransactionEngine();
  // From here on each way out has to pass EndRead exactly once: the catch block does it for
  // exceptions, the lines after it for a normal end.
  engine.BeginRead(access.User, access.ClientNumber);
  TValueRef body;
  try {
    // BODY is evaluated only here, inside the open transaction. An evaluation together with the
    // other parameters before BeginRead would run its reads outside of it.
    body.Reset(EvaluateParam(params, "BODY", context));
  } catch (...) {
    // The kept values go while the transaction they were read in is still open. Then the exception
    // travels on unchanged, so a RETURN inside BODY still reaches its target.
    ClearReader(access);
    engine.EndRead();
    throw;
  }
  ClearReader(access);
  engine.EndRead();
  // The result may be a value read from the database; it holds its own share of the node, so
  // clearing the reader has not destroyed it.
  return body.Detach();
}

namespace {

// Opens a modify transaction for the script's user. A refusal of the thread (a session
// whose user may not change data) reaches the script with its own text.
void BeginScriptModify(TTransactionEngineImpl& engine, const TFuncGetParams& access) {
  try {
    // Only EModifyRefused is translated. Another error from BeginModify passes to the caller as it
    // is.
    engine.BeginModify(access.User, false, 0.0, access.ClientNumber);
  } catch (const EModifyRefused& e) {
    throw EScript(e.Message(), 0);
  }
}

}  // namespace

TFD_TransWrite::TFD_TransWrite() {
  SetDecl("TRANSWRITE",
          "Исполнение BODY внутри транзакции на запись. Возвращает результат исполнения "
          "BODY. APPLY - применять или откатывать транзакцию (по-умолчанию = true). "_cp,
          {"BODY", "APPLY"});
  SetTypes(kAnyValue, kAnyValue);
}

TValue* TFD_TransWrite::Execute(TContext& context, TParams& params) {
  const TFuncGetParams& access = RequireDataAccess(context);
  TTransactionEngineImpl& engine = DBTransactionEngine();
  // Opened before the try block on purpose: if the engine refuses, no level was opened and
  // EndModify must not run.
  BeginScriptModify(engine, access);
  TValueRef body;
  bool apply = true;
  // The inner block clears the reader when BODY fails. The outer one closes the transaction, and
  // it also covers APPLY, whose evaluation can fail after BODY has succeeded.
  try {
    try {
      body.Reset(EvaluateParam(params, "BODY", context));
    } catch (...) {
      ClearReader(access);
      throw;
    }
    ClearReader(access);
    // APPLY is evaluated after BODY and inside the same transaction, so it can depend on what BODY
    // did, for example on a variable that BODY set.
    apply = GetParamAsBool(params, context, "APPLY", true);
  } catch (...) {
    // Whatever leaves the body, RETURN among it, rolls the outermost level back.
    engine.EndModify(false);
    throw;
  }
  // Stands outside the try block, so that an error while applying does not reach the handler above
  // and close the same level a second time.
  engine.EndModify(apply);
  // The body's result is returned even when APPLY was false and the changes were rolled back.
  return body.Detach();
}

TFD_TransCommit::TFD_TransCommit() {
  SetDecl("TRANSCOMMIT",
          "Применение текущей транзакции. И открытие новой бесшовно для скрипта. Исполнение "
          "только в открытой транзакции."_cp,
          {});
  SetTypes(kAnyValue, kAnyValue);
}

TValue* TFD_TransCommit::Execute(TContext& context, TParams&) {
  // The access parameters are needed for the user and client number under which the next
  // transaction is opened.
  const TFuncGetParams& access = RequireDataAccess(context);
  TTransactionEngineImpl& engine = DBTransactionEngine();
  // The bottom modify level of a kept context that hosts no transaction is its keeper's
  // (an outside database's modify session): the keeper applies it, and closing it here
  // would end the session under its keeper.
  if (auto* current = dynamic_cast<TSessionContextImpl*>(CurrentSessionContext());
      current != nullptr && current->Kept() && !current->HostsTransaction() && current->ModifyDeep() == 1)
    throw EScript("TRANSCOMMIT вне транзакции TRANSWRITE: сессию применяет её владелец"_cp, 0);
  // Closing has to come first: a level opened before it would nest inside the current one. The
  // enclosing TRANSWRITE later closes the level opened here, so openings and closings stay paired
  // however often a script commits.
  engine.EndModify(true);
  BeginScriptModify(engine, access);
  return nullptr;
}

// --- Keyed lists -----------------------------------------------------------------------------

namespace {

// Indexed by the number from GetListOpKind. The order must match ListDescription, and a further
// kind needs an entry in both tables and a wider check in InitListDecl.
const char* const kListNames[] = {"INSERT", "UPDATE", "TOTALIZE", "ERASE"};

const std::string& ListDescription(int32_t kind) {
  // The table keeps the addresses of the converted texts, so it relies on each _cp literal
  // yielding a string that lives as long as the program.
  static const std::string* const kDescriptions[] = {
      &"Вставляет key-value в список"_cp,
      &"Меняет value по ключу key в списке, если такого ключа нет вставляет key-value в список"_cp,
      &"Добавляет value к значению по ключу в списке, если такого значения нет, вставляет "
       "key-value в список"_cp,
      &"Удялет все записи в списке по ключу или по key-value"_cp};
  return *kDescriptions[kind];
}

template <typename TAction>
void RunListAction(const TAtomPath& path, const TAtomValue* value, const TAtomValue* key) {
  TAction action;
  // The path is only borrowed from Execute while the action wants one of its own, so a copy is
  // handed over.
  action.SetPath(CloneAsPath(&path));
  // Value and key go in as raw data with a size. Either atom may be null, which is why both are
  // read through the Safe functions and not directly.
  action.SetData(TAtomValue::SafeData(value), TAtomValue::SafeDataSize(value));
  action.SetKey(TAtomValue::SafeData(key), TAtomValue::SafeDataSize(key));
  ExecuteOnSession(action);
}

}  // namespace

void TFD_CustomListFunction::InitListDecl() {
  const int32_t kind = GetListOpKind();
  // Checked before the kind is used as an index, since both tables have just the entries 0 to 3.
  if (kind < 0 || kind > 3) CaseOutOfRange("GetListOpKind");
  SetDecl(kListNames[kind], ListDescription(kind), {"PATH", "KEY", "VALUE", "OBJADDR"});
  SetTypes(kUnspecified, AtomPhys(),
           {{"PATH", PathPhys()}, {"KEY", AtomPhys()}, {"VALUE", AtomPhys()},
            {"OBJADDR", AddrPhys()}});
}

TValue* TFD_CustomListFunction::Execute(TContext& context, TParams& params) {
  const TFuncGetParams& access = RequireDataAccess(context);
  RequireSessionContext();
  std::unique_ptr<TAtomPath> path = RequirePath(params, context);
  std::unique_ptr<TAtomDataAddr> address = RequireObjectAddress(params, context, "OBJADDR", access);
  // VALUE is evaluated before KEY although KEY is declared first, which matters when the
  // expressions have side effects. Both are held until the action has run, because AtomOf only
  // borrows their atoms.
  TValueRef value(EvaluateParam(params, "VALUE", context));
  TValueRef key(EvaluateParam(params, "KEY", context));
  EngineErrorsAsScript([&] {
    // The list actions are given a path but no address, so the object must be current before
    // ApplyListAction runs. That call is the only step in which the four list functions differ.
    MakeCurrent(*address);
    ApplyListAction(*path, AtomOf(value.Get()), AtomOf(key.Get()));
  });
  // The result is the VALUE that was passed in. For TOTALIZE this is the amount added, not the new
  // total.
  return value.Detach();
}

void TFD_Insert::ApplyListAction(const TAtomPath& path, const TAtomValue* value,
                                 const TAtomValue* key) {
  // This method and its three siblings below differ only in the action class, which they pick as
  // the template argument.
  RunListAction<TActionListInsert>(path, value, key);
}

void TFD_Update::ApplyListAction(const TAtomPath& path, const TAtomValue* value,
                                 const TAtomValue* key) {
  RunListAction<TActionListUpdate>(path, value, key);
}

void TFD_Totalize::ApplyListAction(const TAtomPath& path, const TAtomValue* value,
                                   const TAtomValue* key) {
  RunListAction<TActionListTotalize>(path, value, key);
}

void TFD_Erase::ApplyListAction(const TAtomPath& path, const TAtomValue* value,
                                const TAtomValue* key) {
  // Both value and key are handed on, as ERASE is described to the script as working by key or by
  // key and value.
  RunListAction<TActionListErase>(path, value, key);
}

// --- The unit --------------------------------------------------------------------------------

void TFuncUnitDB::RegisterFunctions(TContext& context) {
  // Ownership of each function object passes on with the call. A new function class needs a line
  // in this list, or the unit does not offer it to scripts.
  RegisterFunction(context, std::make_unique<TFD_Get>());
  RegisterFunction(context, std::make_unique<TFD_Set>());
  RegisterFunction(context, std::make_unique<TFD_Clear>());
  RegisterFunction(context, std::make_unique<TFD_TransRead>());
  RegisterFunction(context, std::make_unique<TFD_TransWrite>());
  RegisterFunction(context, std::make_unique<TFD_CreateObject>());
  RegisterFunction(context, std::make_unique<TFD_SuperObjectAddr>());
  RegisterFunction(context, std::make_unique<TFD_isReexec>());
  RegisterFunction(context, std::make_unique<TFD_CurObject>());
  RegisterFunction(context, std::make_unique<TFD_PATH_CHANGE_IDE>());
  RegisterFunction(context, std::make_unique<TFD_DELETE_OBJECT>());
  RegisterFunction(context, std::make_unique<TFD_MetaGUID>());
  RegisterFunction(context, std::make_unique<TFD_ObjAddr_Make>());
  RegisterFunction(context, std::make_unique<TFD_Recalc>());
  RegisterFunction(context, std::make_unique<TFD_Set2>());
  RegisterFunction(context, std::make_unique<TFD_ObjByKey>());
  RegisterFunction(context, std::make_unique<TFD_ObjByKey2>());
  RegisterFunction(context, std::make_unique<TFD_KORDAIMPORT>());
  RegisterFunction(context, std::make_unique<TFD_KORDAIMPORT_FOTO>());
  RegisterFunction(context, std::make_unique<TFD_KORDAIMPORT_DOGOVORS>());
  RegisterFunction(context, std::make_unique<TFD_SOCHIIMPORT>());
  RegisterFunction(context, std::make_unique<TFD_SOCHIIMPORT2>());
  RegisterFunction(context, std::make_unique<TFD_GetImageForReport>());
  RegisterFunction(context, std::make_unique<TFD_Insert>());
  RegisterFunction(context, std::make_unique<TFD_Update>());
  RegisterFunction(context, std::make_unique<TFD_Totalize>());
  RegisterFunction(context, std::make_unique<TFD_Erase>());
  RegisterFunction(context, std::make_unique<TFD_ObjAddr_MakeStr>());
  RegisterFunction(context, std::make_unique<TFD_TransCommit>());
  RegisterFunction(context, std::make_unique<TFD_CreateObjectWithIDO>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDB() {
  // The caller sees only the base class. The functions appear in a script context once
  // RegisterFunctions has run for that context.
  return std::make_unique<TFuncUnitDB>();
}

}  // namespace zn
