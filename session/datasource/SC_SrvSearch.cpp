/*
 * Finds an element of a master object's list by the value of one attribute and makes it the
 * source's current object. A command supplies an attribute address and a text; the text becomes a
 * value of that attribute's kind, and one request record carries it, the list and the filters
 * through the search. A list keyed by the attribute is entered at the key, while a mask, or a list
 * with no such sorted variant, is walked element by element. The whole search runs inside one read
 * scope of the source, which also covers the move to the object found.
 */
#include "session/datasource/SC_SrvSearch.h"

#include <memory>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/Values.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/RegExpr.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_DSLinks.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/SC_SrvBuild.h"
#include "session/datasource/SC_SrvList.h"
#include "session/datasource/SC_SrvListCursor.h"

namespace zn {

namespace {

// Turns an address into its attribute or raises, so callers use the result without a null check.
std::shared_ptr<TOMAttr> RequireAttr(TOMGlobal* global, const TOMAttrAddr* addr) {
  if (global == nullptr || !TOMAddr::IsValid(addr)) RaiseError("Атрибут не задан"_cp);
  std::shared_ptr<TOMAttr> attr = global->GetAttr(*addr);
  if (attr == nullptr) RaiseError("Атрибут не найден"_cp);
  return attr;
}

const TAtomString* AsString(const TAtomValue* value) {
  return dynamic_cast<const TAtomString*>(value);
}

// The list attribute (IDA) of the master object read as a list; a value that is not a
// list raises the invalid cast.
std::unique_ptr<TCustomVal> ReadList(const TOMDObjAddr& master, int32_t ida, TListVal*& list) {
  // The caller must keep the returned node while it uses list, which only points into it. A null
  // node leaves list null without raising, and both searches treat that as nothing found.
  std::unique_ptr<TStructValImpl> owner =
      TStructValImpl::CreateByAddr(const_cast<TOMDObjAddr&>(master).GetDataAddr());
  std::unique_ptr<TCustomVal> node = owner->GetAttrVal(ida, 0);
  list = dynamic_cast<TListVal*>(node.get());
  if (node != nullptr && list == nullptr) throw EInvalidCast();
  return node;
}

// The master object's stored type.
TType* MasterType(const TOMDObjAddr& master) {
  std::unique_ptr<TStructValImpl> owner =
      TStructValImpl::CreateByAddr(const_cast<TOMDObjAddr&>(master).GetDataAddr());
  return owner->ReadStoredType();
}

// The sorted variant of the list by the search attribute (and the filter key); nil when
// the model has none.
TAttr* FindSorted(TSearchRequest& request) {
  // Reads the master's stored type, so MasterObject must be a valid address before any search
  // function is called; Search checks this first.
  TMetaConstructor* constructor =
      request.Global != nullptr ? request.Global->MetaConstructor() : nullptr;
  if (constructor == nullptr) return nullptr;
  TType* type = MasterType(*request.MasterObject);
  if (type == nullptr) return nullptr;
  std::shared_ptr<TOMAttr> base = RequireAttr(request.Global, request.ListAttr);
  std::shared_ptr<TOMAttr> key = RequireAttr(request.Global, request.SearchAttr);
  std::shared_ptr<TOMAttr> filter =
      TOMAddr::IsValid(request.FilterKeyAttr) ? RequireAttr(request.Global, request.FilterKeyAttr)
                                              : nullptr;
  return constructor->FindSortingByAttrs(type, base->Decl(), filter ? filter->Decl() : nullptr,
                                         key->Decl());
}

// Reads the element at the list's current position, so SetPosition or ListLocate must come first.
// The address is cloned, so the result stays usable after the list moves on or is freed.
std::unique_ptr<TOMDObjAddr> ElementObject(TListVal& list) {
  auto* data = dynamic_cast<TAtomDataAddr*>(list.GetValueAtom());
  if (data == nullptr) return nullptr;
  return TOMDObjAddr::CreateByAddr(CloneAsDataAddr(data));
}

bool Passes(TSearchRequest& request, const TOMDObjAddr& object) {
  return !request.FilterCheck || request.FilterCheck(object);
}

// The value matched against: the element's key atom in a sorted list, else the search
// attribute's value of the element's object (nil: skipped).
std::unique_ptr<TAtomValue> ElementValue(TSearchRequest& request, TListVal& list, bool sorted,
                                         TType* declaring) {
  // The key of a sorted variant already holds the search attribute's value, which spares opening
  // every element's object.
  if (sorted) return TAtomValue::Clone(list.GetKeyAtom());
  auto* data = dynamic_cast<TAtomDataAddr*>(list.GetValueAtom());
  if (data == nullptr) return nullptr;
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*data);
  TType* type = object->ReadStoredType();
  // The attribute is read only from objects whose type is, or descends from, the type that
  // declares it; others give null and the walk skips them.
  if (type == nullptr || declaring == nullptr || !type->GetISA(declaring)) return nullptr;
  std::unique_ptr<TCustomVal> node = object->GetAttrVal(request.SearchAttr->IDA, 0);
  if (node == nullptr) return nullptr;
  const TAtomVal* atom = node->AsAtomNode();
  if (atom == nullptr) throw EInvalidCast();
  return TAtomValue::Clone(atom->GetAtom());
}

}  // namespace

// A star is a mask only in a string value. Null and values of other kinds answer false, so they
// may still take the keyed path.
bool HasWildcard(const TAtomValue* value) {
  const TAtomString* text = AsString(value);
  return text != nullptr && text->GetAsString().find('*') != std::string::npos;
}

// A mask goes first because it cannot be located as a key. A list attribute that is itself a
// sorting needs no lookup of a variant; otherwise the keyed search is chosen only if FindSorted
// has one to offer.
std::unique_ptr<TOMDObjAddr> SearchList(TSearchRequest& request) {
  if (HasWildcard(request.SearchValue.get())) return SearchLinear(request);
  std::shared_ptr<TOMAttr> listAttr = RequireAttr(request.Global, request.ListAttr);
  if (listAttr->IsSortingAttr()) return SearchKeyed(request);
  return FindSorted(request) != nullptr ? SearchKeyed(request) : SearchLinear(request);
}

std::unique_ptr<TOMDObjAddr> SearchLinear(TSearchRequest& request) {
  const TAtomString* text = AsString(request.SearchValue.get());
  // Compiled once for the whole walk, not once per element.
  std::unique_ptr<TRegExpr> mask;
  if (text != nullptr) mask = std::make_unique<TRegExpr>(MaskToRegExpr(text->GetAsString()));
  // Even the linear walk prefers the sorted variant, both for its ready keys and because the first
  // match is then the first in sorted order.
  TAttr* sortedAttr = FindSorted(request);
  const int32_t ida = sortedAttr != nullptr ? sortedAttr->IDA : request.ListAttr->IDA;
  TListVal* list = nullptr;
  std::unique_ptr<TCustomVal> node = ReadList(*request.MasterObject, ida, list);
  if (list == nullptr || list->Count() == 0) return nullptr;
  std::shared_ptr<TOMAttr> searchAttr = RequireAttr(request.Global, request.SearchAttr);
  TType* declaring = searchAttr->Owner().Decl();
  for (int32_t position = 0; position < list->Count(); ++position) {
    list->SetPosition(position);
    std::unique_ptr<TAtomValue> value = ElementValue(request, *list, sortedAttr != nullptr, declaring);
    if (value == nullptr) continue;
    // Strings are matched by the mask, with or without a star; other kinds are compared as atoms,
    // where a Compare result of 1 is taken as equal.
    const bool matches = text != nullptr
                             ? mask->Exec(value->GetAsString())
                             : TAtomValue::Compare(request.SearchValue.get(), value.get()) == 1;
    if (!matches) continue;
    std::unique_ptr<TOMDObjAddr> object = ElementObject(*list);
    if (object == nullptr || !Passes(request, *object)) continue;
    if (!request.ExactMode) return object;
    // In exact mode a mask match is not enough. With the text "ab*", an element "abc" accepted by
    // the mask differs from the text itself, so the walk goes on; letter case is ignored.
    const bool equal = text != nullptr ? AnsiSameText(value->GetAsString(), text->GetAsString())
                                       : TAtomValue::Compare(request.SearchValue.get(), value.get()) == 1;
    if (equal) {
      request.ExactFound = true;
      return object;
    }
  }
  return nullptr;
}

std::unique_ptr<TOMDObjAddr> SearchKeyed(TSearchRequest& request) {
  std::shared_ptr<TOMAttr> listAttr = RequireAttr(request.Global, request.ListAttr);
  int32_t ida = request.ListAttr->IDA;
  // A plain list attribute is swapped for its sorted variant, since ListLocate needs a list
  // ordered by the search key.
  if (!listAttr->IsSortingAttr()) {
    TAttr* sorted = FindSorted(request);
    if (sorted == nullptr) return nullptr;
    ida = sorted->IDA;
  }
  TListVal* list = nullptr;
  std::unique_ptr<TCustomVal> node = ReadList(*request.MasterObject, ida, list);
  if (list == nullptr || !ListLocate(*list, 0, request.SearchValue.get(), nullptr)) return nullptr;
  const int32_t located = list->GetPosition();
  std::unique_ptr<TOMDObjAddr> first = ElementObject(*list);
  // Without exact mode or filters, the located element is already the answer and no walk is
  // needed.
  if (!request.ExactMode && !request.FilterCheck) return first;
  // Starts at the located element itself, as it has not been checked yet. Say it is position 3,
  // with equal keys at 3 and 4 and a greater one at 5: if 3 fails the filter, 4 is tried; 5 can be
  // returned only outside exact mode.
  for (int32_t position = located; position < list->Count(); ++position) {
    list->SetPosition(position);
    std::unique_ptr<TOMDObjAddr> object = ElementObject(*list);
    if (object == nullptr) continue;
    if (request.ExactMode &&
        TAtomValue::Compare(request.SearchValue.get(), list->GetKeyAtom()) != 1)
      continue;
    if (!Passes(request, *object)) continue;
    // In exact mode this point is reached only with an equal key, so the mode itself gives the
    // flag.
    request.ExactFound = request.ExactMode;
    return object;
  }
  // In exact mode with no equal key the located element is still returned, but ExactFound is left
  // as it was; the flag, not the pointer, tells an exact hit.
  return first;
}

// --- The source's side ---------------------------------------------------------------

bool TSrvDataSource::Search(const TOMAttrAddr& attr, std::string_view text) {
  if (!GetIsList()) RaiseError("Источник данных не списковый. Поиск не возможен."_cp);
  TSrvList& list = ListAccess();
  TDSLink* link = list.ListLink();
  if (link == nullptr) RaiseError("Не доступен список для поиска"_cp);
  if (!link->IsListLink()) RaiseError("Ссылка мастера должна быть обратной"_cp);
  // The refusals above come before the read scope opens, so they have nothing to close; from here
  // on, each way out must call EndRead.
  BeginRead();
  try {
    TSearchRequest request;
    request.Global = AccessObject();
    // Left empty when no filter is active, which lets SearchKeyed return the located element at
    // once.
    if (list.Filters().FiltersActive())
      request.FilterCheck = [this](const TOMDObjAddr& object) { return PassesFilters(object); };
    request.MasterObject = link->GetMasterObject();
    request.ListAttr = link->GetMasterRefAddr();
    request.SearchAttr = &attr;
    std::shared_ptr<TOMAttr> searchAttr = RequireAttr(request.Global, &attr);
    TType* kind = searchAttr->Decl() != nullptr ? searchAttr->Decl()->AType : nullptr;
    if (kind == nullptr || kind->AtomClass() == nullptr)
      RaiseError("Атрибут поиска не хранит значений"_cp);
    // The atom is created from the attribute's own type, so the text is converted to the kind the
    // list's values have. Only a string kind can therefore lead to a mask search.
    request.SearchValue = kind->AtomClass()->Create();
    request.SearchValue->SetAsString(text);
    if (const TDSSortingProps* sorting = ListHost().ListSortingProps())
      request.FilterKeyAttr = sorting->FilterKeyAttr();
    // With no valid master, or nothing found, the current object stays where it was.
    if (TOMAddr::IsValid(request.MasterObject)) {
      std::unique_ptr<TOMDObjAddr> found = SearchList(request);
      if (TOMAddr::IsValid(found.get())) GoTo(*found);
    }
  } catch (...) {
    // Errors from the search and from GoTo both pass here, so the read scope is closed before they
    // reach the caller.
    EndRead();
    throw;
  }
  EndRead();
  return true;
}

void TSrvDataSource::CmdSearch(TObjMaker& params, TObjMaker* result) {
  std::unique_ptr<TCustomValue> value;
  PCell cell = params.GetCell(TDSSearchParam::AttrAddr);
  // A missing or empty cell leaves value null, and the cast below then gives null too, so it
  // raises the same error as a value that is not an attribute address.
  if (cell != nullptr && CellGetDataSize(cell) != 0) value = CreateValueFromCell(cell);
  auto* attr = dynamic_cast<TOMAttrAddr*>(value.get());
  if (attr == nullptr) RaiseError("Адрес не передан"_cp);
  // The attribute is borrowed from value, which has to outlive this call because the search
  // request keeps a pointer to it.
  const bool found = Search(*attr, params.ReadStr(TDSSearchParam::Text));
  if (result != nullptr) result->WriteBool(kDSReplyResult, found);
}

}  // namespace zn
