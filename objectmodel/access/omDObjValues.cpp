// Typed reads of stored data objects (see the head of omDObjValues.h).
#include "objectmodel/access/omDObjValues.h"

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

// The node as an atom node; nil for nil, EInvalidCast for another class.
TAtomVal* AtomNode(TCustomVal* node) {
  // Nil is passed on rather than refused, so that each reader decides for itself what a missing
  // value means. Only a node of the wrong class is an error here.
  if (node == nullptr) return nullptr;
  auto* atom = dynamic_cast<TAtomVal*>(node);
  if (atom == nullptr) throw EInvalidCast();
  return atom;
}

// The node as a list node; nil for nil, EInvalidCast for another class.
TListVal* ListNode(TCustomVal* node) {
  if (node == nullptr) return nullptr;
  auto* list = dynamic_cast<TListVal*>(node);
  if (list == nullptr) throw EInvalidCast();
  return list;
}

// The IDO of a data-address atom; EInvalidCast for nil and for another atom.
uint32_t DataAddrIdo(const TAtomValue* atom) {
  // A dynamic_cast of nil gives nil, so this one test refuses both a missing atom and an atom of
  // another kind.
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  if (address == nullptr) throw EInvalidCast();
  return address->GetIdo();
}

// The reader run on the element's node taken as an atom node (nil for no node); the node
// is freed when the reader is done.
template <typename F>
auto OnAtomNode(TStructValImpl& object, int32_t ida, int32_t element, F&& reader) {
  // The node lives until the reader has returned, so a reader must not hand back a pointer into
  // it. That is why the list readers below return clones of atoms.
  std::unique_ptr<TCustomVal> node = GetStructAttrValue(object, ida, element);
  return reader(AtomNode(node.get()));
}

// The same on the node taken as a list node.
template <typename F>
auto OnListNode(TStructValImpl& object, int32_t ida, int32_t element, F&& reader) {
  std::unique_ptr<TCustomVal> node = GetStructAttrValue(object, ida, element);
  return reader(ListNode(node.get()));
}

// The struct-value getter run on the object of the IDO, whose reference is freed before
// the result is handed back.
template <typename F>
auto ByObject(uint32_t ido, F&& getter) {
  // The cast selects the signed 64-bit alternative of the designator. An unsigned 32-bit IDO
  // always fits there without a change of sign, and DObjRefFromVariant gets it back by narrowing:
  // 4000000000 stays 4000000000.
  std::unique_ptr<TDObjRef> ref = DObjRefFromVariant(static_cast<int64_t>(ido));
  return getter(*ref->GetVal());
}

}  // namespace

// Turns any accepted designator into a reference to an object. A number or a data address opens a
// new object that the reference takes over; a struct value passed in is wrapped as it is.
std::unique_ptr<TDObjRef> DObjRefFromVariant(const TDObjDesignator& designator) {
  // Only the low 32 bits of the number are used as the IDO.
  if (const auto* value = std::get_if<int64_t>(&designator))
    return std::make_unique<TDObjRef>(TStructValImpl::CreateByIdo(static_cast<uint32_t>(*value)));
  if (const auto* value = std::get_if<uint64_t>(&designator))
    return std::make_unique<TDObjRef>(TStructValImpl::CreateByIdo(static_cast<uint32_t>(*value)));
  if (const auto* object = std::get_if<TObject*>(&designator)) {
    // The object was not created here, so it goes in as a plain pointer with false, whereas the
    // other branches hand over a unique_ptr.
    if (auto* structVal = dynamic_cast<TStructValImpl*>(*object))
      return std::make_unique<TDObjRef>(structVal, false);
    if (const auto* address = dynamic_cast<const TAtomDataAddr*>(*object))
      return std::make_unique<TDObjRef>(TStructValImpl::CreateByAddr(*address));
    // A nil object pointer ends here too, since both casts give nil for it.
    IfElseOutOfRange("Obj is ");
  }
  CaseOutOfRange("VarType(ADObj)");
}

// --- Generic reads ----------------------------------------------------------------------

std::unique_ptr<TCustomVal> GetStructAttrValue(TStructValImpl& object, int32_t ida,
                                               int32_t element) {
  // The typed getters, the path reads and the list searches all fetch their nodes through this one
  // call.
  return object.GetAttrVal(ida, element);
}

std::unique_ptr<TCustomVal> GetObjAttrValue(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructAttrValue(o, ida, element); });
}

// --- Typed getters ----------------------------------------------------------------------

uint32_t GetStructDateDay(TStructValImpl& object, int32_t ida, int32_t element) {
  // A missing node reaches ValAsDate as nil together with 0, while a node that is no atom node has
  // already thrown EInvalidCast in AtomNode. The event, float, logic and string getters below
  // follow the same pattern.
  return OnAtomNode(object, ida, element, [](TAtomVal* node) { return ValAsDate(node, 0); });
}

uint32_t GetObjDateDay(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructDateDay(o, ida, element); });
}

TPackedDate GetObjDate(uint32_t ido, int32_t ida, int32_t element) {
  // The conversions are stacked: GetObjDateDay reads the day number, this turns it into a packed
  // date, and GetObjDateTime builds on that. A change to how the date is read belongs in
  // GetStructDateDay, where all of them pick it up.
  return DayNumberToDate(static_cast<int32_t>(GetObjDateDay(ido, ida, element)));
}

TDateTime GetObjDateTime(uint32_t ido, int32_t ida, int32_t element) {
  return PackedDateToDateTime(GetObjDate(ido, ida, element));
}

int64_t GetStructEventSeconds(TStructValImpl& object, int32_t ida, int32_t element) {
  return OnAtomNode(object, ida, element, [](TAtomVal* node) { return ValAsEvent(node, 0); });
}

int64_t GetObjEventSeconds(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructEventSeconds(o, ida, element); });
}

TEvent GetObjEvent(uint32_t ido, int32_t ida, int32_t element) {
  // Events are layered like dates: seconds are read first, then made into a TEvent, and
  // GetObjEventDateTime converts that further.
  return SecondsToEvent(GetObjEventSeconds(ido, ida, element));
}

TDateTime GetObjEventDateTime(uint32_t ido, int32_t ida, int32_t element) {
  return EventToDateTime(GetObjEvent(ido, ida, element));
}

long double GetStructFloat(TStructValImpl& object, int32_t ida, int32_t element) {
  return OnAtomNode(object, ida, element, [](TAtomVal* node) { return ValAsFloat(node, 0); });
}

long double GetObjFloat(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructFloat(o, ida, element); });
}

bool GetStructLogic(TStructValImpl& object, int32_t ida, int32_t element) {
  return OnAtomNode(object, ida, element, [](TAtomVal* node) { return ValAsLogic(node, false); });
}

bool GetObjLogic(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructLogic(o, ida, element); });
}

std::string GetStructString(TStructValImpl& object, int32_t ida, int32_t element) {
  return OnAtomNode(object, ida, element, [](TAtomVal* node) { return ValAsString(node, ""); });
}

std::string GetObjString(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructString(o, ida, element); });
}

// The strict form: a missing node, a node without an atom and an atom that is no data address all
// throw EInvalidCast. Use GetStructRefIdoOrNil where an empty reference is a normal case.
uint32_t GetStructRefIdo(TStructValImpl& object, int32_t ida, int32_t element) {
  return OnAtomNode(object, ida, element, [](TAtomVal* node) {
    if (node == nullptr) throw EInvalidCast();
    return DataAddrIdo(node->GetAtom());
  });
}

uint32_t GetObjRefIdo(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructRefIdo(o, ida, element); });
}

uint32_t GetStructRefIdoOrNil(TStructValImpl& object, int32_t ida, int32_t element) {
  return OnAtomNode(object, ida, element, [](TAtomVal* node) -> uint32_t {
    // Only absence gives 0, either of the node or of its atom. An atom of another kind still
    // throws in DataAddrIdo, so a wrong attribute is not mistaken for an empty reference.
    if (node == nullptr || node->GetAtom() == nullptr) return 0;
    return DataAddrIdo(node->GetAtom());
  });
}

uint32_t GetObjRefIdoOrNil(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructRefIdoOrNil(o, ida, element); });
}

std::unique_ptr<TStructValImpl> GetObjRefStruct(uint32_t ido, int32_t ida, int32_t element) {
  const uint32_t target = GetObjRefIdoOrNil(ido, ida, element);
  // IDO 0 stands for no reference here, so no object is opened for it and the caller gets nil.
  return target != 0 ? TStructValImpl::CreateByIdo(target) : nullptr;
}

int32_t GetStructListCount(TStructValImpl& object, int32_t ida, int32_t element) {
  return OnListNode(object, ida, element,
                    [](TListVal* list) { return list != nullptr ? list->Count() : 0; });
}

int32_t GetObjListCount(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructListCount(o, ida, element); });
}

std::unique_ptr<TAtomValue> GetStructFirstListAtom(TStructValImpl& object, int32_t ida,
                                                   int32_t element) {
  return OnListNode(object, ida, element, [](TListVal* list) -> std::unique_ptr<TAtomValue> {
    if (list == nullptr || list->Count() == 0) return nullptr;
    // The list has to be placed on an element before GetValueAtom is read. The atom is cloned
    // because the list node is freed as soon as OnListNode returns.
    list->First();
    return TAtomValue::Clone(list->GetValueAtom());
  });
}

std::unique_ptr<TAtomValue> GetObjFirstListAtom(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructFirstListAtom(o, ida, element); });
}

std::unique_ptr<TAtomValue> GetListValueByKey(TStructValImpl& object, int32_t ida,
                                              int32_t element, const TAtomValue& key) {
  return OnListNode(object, ida, element, [&key](TListVal* list) -> std::unique_ptr<TAtomValue> {
    // The tests run from left to right, so Find is called only on a list that exists and has
    // elements. After a hit, GetValueAtom reads the element Find has stopped at; the clone
    // outlives the node.
    if (list == nullptr || list->Count() == 0 || !list->Find(0, &key, nullptr)) return nullptr;
    return TAtomValue::Clone(list->GetValueAtom());
  });
}

bool GetStructIsNullOrEmpty(TStructValImpl& object, int32_t ida, int32_t element) {
  return OnAtomNode(object, ida, element, [](TAtomVal* node) {
    // A missing node counts as empty, but a node that is no atom node, such as a list, throws
    // EInvalidCast instead of giving an answer.
    return node == nullptr || TAtomValue::IsNullOrEmpty(node->GetAtom());
  });
}

bool GetObjIsNullOrEmpty(uint32_t ido, int32_t ida, int32_t element) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructIsNullOrEmpty(o, ida, element); });
}

// --- Searches ---------------------------------------------------------------------------

uint32_t FindListIdoByKey(uint32_t ido, int32_t ida, int32_t element, const TAtomValue& key) {
  return ByObject(ido, [&](TStructValImpl& o) {
    return OnListNode(o, ida, element, [&key](TListVal* list) -> uint32_t {
      // The result 0 covers a missing list, an empty one and a key that is not found. An element
      // that is found but holds no data address throws EInvalidCast.
      if (list == nullptr || list->Count() == 0 || !list->Find(0, &key, nullptr)) return 0;
      return DataAddrIdo(list->GetValueAtom());
    });
  });
}

// Works on the caller's own list and moves its current position, which then stays on the element
// found.
uint32_t LocateListIdoByText(TListVal& list, std::string_view text) {
  std::unique_ptr<TAtomString> atom = TAtomString::CreateValue(text);
  if (!list.Find(0, atom.get(), nullptr)) return 0;
  return DataAddrIdo(list.GetValueAtom());
}

// Opens the object behind each element in turn and compares one attribute of it, so the cost grows
// with the length of the list. The caller's list is moved and is left on the matching element.
std::unique_ptr<TStructValImpl> FindListObjectByAttr(TListVal* list, int32_t ida,
                                                     int32_t element, const TCustomVal& wanted) {
  if (list == nullptr || list->Count() == 0) return nullptr;
  // If the wanted value is no atom value this is nil, and then no element can match.
  const TAtomValImpl* wantedAtom = dynamic_cast<const TAtomValImpl*>(&wanted);
  list->First();
  while (true) {
    // The try block covers a single element, so one unreadable object costs only its own
    // comparison.
    try {
      const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetValueAtom());
      // Thrown only to reach the handler below: an element that is no data address is skipped like
      // one whose object cannot be read.
      if (address == nullptr) throw EInvalidCast();
      std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*address);
      std::unique_ptr<TCustomVal> node = GetStructAttrValue(*object, ida, element);
      const auto* atom = dynamic_cast<const TAtomValImpl*>(node.get());
      if (atom != nullptr && wantedAtom != nullptr && atom->IsEqual(*wantedAtom)) return object;
    } catch (const std::exception&) {
      // An element whose object cannot be read does not match; the search goes on.
    }
    // Kept outside the try block on purpose: if an error in moving on were swallowed there, the
    // loop would try the same element again without end.
    if (!ListValNext(*list, true)) return nullptr;
  }
}

std::unique_ptr<TStructValImpl> FindListObjectByString(TListVal* list, int32_t ida,
                                                       int32_t element, std::string_view text) {
  // The text is wrapped as an atom value so that the shared search can compare it with IsEqual;
  // FindListObjectByFloat does the same with a number.
  std::unique_ptr<TAtomValImpl> wanted = TAtomValImpl::Create(TAtomString::CreateValue(text), nullptr);
  return FindListObjectByAttr(list, ida, element, *wanted);
}

std::unique_ptr<TStructValImpl> FindListObjectByFloat(TListVal* list, int32_t ida,
                                                      int32_t element, long double value) {
  std::unique_ptr<TAtomValImpl> wanted = TAtomValImpl::Create(TAtomFloat::CreateValue(value), nullptr);
  return FindListObjectByAttr(list, ida, element, *wanted);
}

uint32_t FindListIdoByString(TListVal* list, int32_t ida, int32_t element, std::string_view text) {
  std::unique_ptr<TStructValImpl> found = FindListObjectByString(list, ida, element, text);
  // The object found is opened only to read its IDO and is freed on return; 0 means that nothing
  // matched.
  return found != nullptr ? found->GetIdo() : 0;
}

// --- Path reads -------------------------------------------------------------------------

std::unique_ptr<TCustomVal> GetStructValueAtPath(TStructValImpl& object, const TAtomPath& path) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  // Gives the object that directly holds the last attribute of the path, and fills attr and
  // element for that last step. The owner is kept in a variable because the value is still to be
  // read from it below.
  std::unique_ptr<TStructValImpl> owner = object.CreatePathOwner(path, attr, element);
  // attr stays nil when the path names no attribute, and must be tested before its IDA is used.
  if (attr == nullptr) RaiseError("пустой путь атрибута"_cp);
  return GetStructAttrValue(*owner, attr->IDA, element);
}

std::unique_ptr<TCustomVal> GetObjValueAtPath(uint32_t ido, const TAtomPath& path) {
  return ByObject(ido, [&](TStructValImpl& o) { return GetStructValueAtPath(o, path); });
}

std::unique_ptr<TCustomVal> GetObjValueAtSteps(uint32_t ido, const std::vector<int32_t>& idas,
                                               const std::vector<int32_t>& elements) {
  // The path is owned here and lent to GetObjValueAtPath for the length of the call.
  std::unique_ptr<TAtomPath> path = AtomPathFromArrays(idas, elements);
  return GetObjValueAtPath(ido, *path);
}

// The lenient counterpart of DataAddrIdo: nil and an atom of another kind both give 0 where that
// one throws EInvalidCast.
uint32_t AtomIdoOrNil(const TAtomValue* atom) {
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  return address != nullptr ? address->GetIdo() : 0;
}

}  // namespace zn
