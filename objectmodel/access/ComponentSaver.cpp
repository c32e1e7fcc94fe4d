/*
 * Turns an object's published properties into named cells and back. Saving walks the class's
 * property list, makes a cell for each property and files it by name; loading walks the same list
 * and applies the cells it finds. Nested objects recurse with a maker of their own. Lookups and
 * writes act on the node at the maker's current route, so the caller must position the maker
 * first.
 */
#include "objectmodel/access/ComponentSaver.h"

#include <memory>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"

namespace zn {

namespace {

[[noreturn]] void Unsupported() {
  RaiseError("Неподдерживаемый тип свойства"_cp);
}

// Sets are left out although they also go through GetOrd and SetOrd: their stored form is text,
// not INT.
bool IsOrdinal(TPropKind kind) {
  return kind == TPropKind::Integer || kind == TPropKind::Enumeration ||
         kind == TPropKind::Boolean;
}

// The cell of one property, or nil when the property is not stored.
PCell PropertyCell(TObject& object, const TPropInfo& prop) {
  if (IsOrdinal(prop.Kind)) {
    const int32_t value = prop.GetOrd(object);
    // With a declared default of 1, value 1 yields nil and is not written, while value 0 yields
    // INT 0. Loading skips missing names, so it relies on the target already holding its defaults.
    if (prop.Default && *prop.Default == value) return nullptr;
    return IntToCell(value);
  }
  switch (prop.Kind) {
    case TPropKind::String: {
      const std::string text = prop.GetStr(object);
      return text.empty() ? nullptr : StrToCell(text);
    }
    case TPropKind::Set:
      // There is no emptiness test as for strings: an empty set is written too, so loading can
      // clear elements the target already has.
      return StrToCell(SetToText(prop, static_cast<uint32_t>(prop.GetOrd(object))));
    case TPropKind::Object: {
      TObject* held = prop.GetObject(object);
      if (held == nullptr) return nullptr;
      // Tested before the general case, because a value object is a TObject too and would
      // otherwise be saved property by property.
      if (auto* value = dynamic_cast<TCustomValue*>(held))
        return value->IsEmpty() ? nullptr : zn::SaveToCell(value);
      return TComponentSaver::SaveToCell(*held);
    }
    default:
      Unsupported();
  }
}

void LoadProperty(TObject& object, const TPropInfo& prop, PCell cell) {
  if (IsOrdinal(prop.Kind)) {
    prop.SetOrd(object, CellToInt(cell));
    return;
  }
  switch (prop.Kind) {
    case TPropKind::String:
      prop.SetStr(object, CellToStr(cell));
      return;
    case TPropKind::Set:
      prop.SetOrd(object, static_cast<int32_t>(TextToSet(prop, CellToStr(cell))));
      return;
    case TPropKind::Object: {
      TObject* held = prop.GetObject(object);
      if (held == nullptr) {
        // Only value classes are created on demand; for any other class a nil property stays nil
        // and its stored cell is ignored.
        if (prop.ObjectClass == nullptr ||
            !prop.ObjectClass->InheritsFrom(TCustomValue::StaticClass()))
          return;
        std::unique_ptr<TObject> made = prop.ObjectClass->CreateInstance();
        auto* value = dynamic_cast<TCustomValue*>(made.get());
        if (value == nullptr) throw EInvalidCast();
        zn::LoadFromCell(*value, cell);
        // Attached only after loading succeeded: if LoadFromCell raises, the new object is freed
        // and the property stays nil.
        prop.SetObject(object, std::move(made));
      } else if (auto* value = dynamic_cast<TCustomValue*>(held)) {
        zn::LoadFromCell(*value, cell);
      } else {
        TComponentSaver::LoadFromCell(*held, cell);
      }
      return;
    }
    default:
      Unsupported();
  }
}

// Child `child` of entry `entry` of the node at the maker's current route.
PCell EntryChild(const TObjMaker& maker, int32_t entry, int32_t child) {
  PRoute route = RouteMake({entry, child});
  PCell cell = nullptr;
  try {
    cell = maker.FindCell(route);
  } catch (...) {
    RouteFree(route);
    throw;
  }
  RouteFree(route);
  return cell;
}

}  // namespace

bool TComponentSaver::IsSortedForm(const TObjMaker& maker) {
  return maker.GetCell(1) == nullptr;
}

bool TComponentSaver::FindPosition(const TObjMaker& maker, std::string_view name,
                                   int32_t& position) {
  // Entries begin at 2 because child 1 is the empty marker. A node without entries skips the loop
  // and gives position 2, not found.
  int32_t lo = 2;
  int32_t hi = maker.ChildCount(0);
  position = 2;
  bool found = false;
  while (hi >= lo) {
    const int32_t mid = (lo + hi) / 2;
    position = mid;
    const int c = AnsiCompareStr(name, CellToStr(EntryChild(maker, mid, 1)));
    if (c > 0) {
      lo = mid + 1;
      // With "b" and "d" at 2 and 3, "c" ends at position 3, in front of "d"; "e" is greater than
      // the last entry and gets 4 through this line.
      if (hi < lo) position = mid + 1;
    } else {
      hi = mid - 1;
      // The search goes on to the left after a match. For "d" among "b", "d", "f" it matches at 3,
      // then compares with "b" at 2, and the branch above sets the position back to 3.
      if (c == 0) found = true;
    }
  }
  return found;
}

PCell TComponentSaver::FindValue(const TObjMaker& maker, std::string_view name) {
  if (!IsSortedForm(maker)) return maker.ReadNamed(name);
  int32_t position = 0;
  if (!FindPosition(maker, name, position)) return nullptr;
  return EntryChild(maker, position, 2);
}

void TComponentSaver::StoreValue(TObjMaker& maker, std::string_view name, PCell cell) {
  // Takes the cell before the first call that can raise; the release at the end runs only once the
  // tree holds it.
  TCellPtr owned(cell);
  int32_t position = 0;
  if (FindPosition(maker, name, position)) {
    TMakerLevel level(maker, position);
    maker.SetCell(2, owned.get());
  } else {
    // Room is made only when an entry already stands at the position. With entries at 2 to 4,
    // position 3 shifts the later ones, while position 5 is simply written after them.
    if (position <= maker.ChildCount(0)) maker.Insert(position, nullptr);
    maker.WriteNamed(position, name, owned.get());
  }
  owned.release();
}

void TComponentSaver::LoadObject(TObject& object, TObjMaker& maker) {
  TComponentSaver(object, maker).LoadProperties();
}

void TComponentSaver::SaveObject(TObject& object, TObjMaker& maker) {
  TComponentSaver(object, maker).SaveProperties();
}

void TComponentSaver::LoadFromCell(TObject& object, PCell cell) {
  // A stored value of another type would be walked as if it held an object's references.
  if (cell == nullptr || CellGetType(cell) != CELL_OBJECT)
    RaiseError("Значение свойства не является объектом"_cp);
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(cell, false);
  LoadObject(object, *maker);
}

PCell TComponentSaver::SaveToCell(TObject& object) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  SaveObject(object, *maker);
  return maker->ExtractObj(true);
}

void TComponentSaver::SaveProperties() {
  if (object_ == nullptr) return;
  for (const TPropInfo* prop : PublishedProps(object_->ClassType())) {
    PCell cell = PropertyCell(*object_, *prop);
    if (cell != nullptr) WriteValue(prop->Name, cell);
  }
}

void TComponentSaver::LoadProperties() {
  if (object_ == nullptr) return;
  for (const TPropInfo* prop : PublishedProps(object_->ClassType())) {
    // A missing name leaves the property as it is.
    PCell cell = ReadValue(prop->Name);
    if (cell != nullptr) LoadProperty(*object_, *prop, cell);
  }
}

}  // namespace zn
