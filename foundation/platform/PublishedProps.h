// Published properties: the run-time list of the properties a class shows to savers and
// designers, with their kinds, declared defaults and accessors.
//
// A class registers its own properties in its Register…() step by one explicit call; the
// list of a class is its ancestors' lists first (the root's first), then its own, each in
// registration order. Properties are reached through accessors on `TObject&`, so the
// list never depends on a class's layout.
//
//     RegisterPublishedProps(TMyThing::StaticClass(), {
//         OrdinalProp<TMyThing>("Width", TPropKind::Integer, 5,
//             [](const TMyThing& o) { return o.Width; },
//             [](TMyThing& o, int32_t v) { o.Width = v; }),
//         TextProp<TMyThing>("Caption", ...),
//     });
//
// Ordinal kinds (integer, enumeration, boolean, set) go through one 32-bit ordinal: the
// value, the element's position, 0/1, or the set's bit mask (element i is bit i).
//
// Registration happens at start-up and at shutdown; reads may come from any thread at
// any time in between, and the infos handed out stay put until their class is
// unregistered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Rtti.h"

namespace zn {

enum class TPropKind : uint8_t {
  Integer,
  Enumeration,
  Boolean,
  String,
  Set,
  Object,
  // Kinds that exist but that no saver stores.
  Char,
  Float,
  Int64,
  Method,
  Variant,
  Interface,
  Array,
  Record,
};

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  // Ordinal kinds: the declared default; none means the value is always stored.
  std::optional<int32_t> Default;
  // Enumerations and sets: the element names by position.
  std::vector<std::string> Elements;
  // Object kind: the declared class of the property.
  const TClassInfo* ObjectClass = nullptr;

  // The accessors of the property's kind; the others stay empty.
  std::function<int32_t(const TObject&)> GetOrd;
  std::function<void(TObject&, int32_t)> SetOrd;
  std::function<std::string(const TObject&)> GetStr;
  std::function<void(TObject&, std::string_view)> SetStr;
  // The object the property holds (not owned), or nil.
  std::function<TObject*(const TObject&)> GetObject;
  // Hands a new object to the property, which takes it over.
  std::function<void(TObject&, std::unique_ptr<TObject>)> SetObject;
};

// Replaces the own properties of the class.
void RegisterPublishedProps(const TClassInfo& cls, std::vector<TPropInfo> props);
void UnregisterPublishedProps(const TClassInfo& cls);
// The properties of the class and its ancestors, ancestors first.
std::vector<const TPropInfo*> PublishedProps(const TClassInfo& cls);

// The text of a set: the names of its elements in position order, joined by ",".
std::string SetToText(const TPropInfo& prop, uint32_t mask);
// The mask of a set text (brackets and spaces around names allowed); an unknown name
// raises EConvertError "Invalid property element: <name>".
uint32_t TextToSet(const TPropInfo& prop, std::string_view text);

// --- Typed makers of infos ---------------------------------------------------------

template <typename T, typename Get, typename Set>
TPropInfo OrdinalProp(std::string name, TPropKind kind, std::optional<int32_t> def, Get get,
                      Set set, std::vector<std::string> elements = {}) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = kind;
  p.Default = def;
  p.Elements = std::move(elements);
  p.GetOrd = [get](const TObject& o) { return static_cast<int32_t>(get(static_cast<const T&>(o))); };
  p.SetOrd = [set](TObject& o, int32_t v) { set(static_cast<T&>(o), v); };
  return p;
}

template <typename T, typename Get, typename Set>
TPropInfo TextProp(std::string name, Get get, Set set) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::String;
  p.GetStr = [get](const TObject& o) { return std::string(get(static_cast<const T&>(o))); };
  p.SetStr = [set](TObject& o, std::string_view v) { set(static_cast<T&>(o), v); };
  return p;
}

// get answers the held object or nil; set takes a new object over (may be empty for a
// property whose object always exists).
template <typename T, typename Get, typename Set>
TPropInfo ObjectProp(std::string name, const TClassInfo& cls, Get get, Set set) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Object;
  p.ObjectClass = &cls;
  p.GetObject = [get](const TObject& o) -> TObject* { return get(static_cast<const T&>(o)); };
  p.SetObject = [set](TObject& o, std::unique_ptr<TObject> v) {
    set(static_cast<T&>(o), std::move(v));
  };
  return p;
}

// A property of a kind without accessors (for the kinds no saver stores).
inline TPropInfo OpaqueProp(std::string name, TPropKind kind) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = kind;
  return p;
}

}  // namespace zn
