// Class references: the root object class and one small metaclass.
//
// Registries of the system (classes found by stored name, functionals, actions, plug-ins,
// data parts) keep references to classes rather than to objects. A class reference is a
// `const TClassInfo&`: one static object per class holding the class's name, its parent's
// info (for "this class or a descendant") and, when the class can be made without
// arguments, its factory (the virtual constructor).
//
// A class joins in by deriving from `TObject` and naming itself and its parent once:
//
//     class TMyList : public TObjList {
//       ZN_CLASS(TMyList, TObjList)
//      public:
//       ...
//     };
//
//     const TClassInfo& c = TMyList::StaticClass();   // the class reference
//     obj->ClassType() == c; obj->InheritsFrom(TObjList::StaticClass());
//     std::unique_ptr<TObject> o = c.CreateInstance();  // nullptr without a factory
//
// The info of a class is made at its first use (a function-local static, safe from any
// thread) and lives to the end of the process, so class references never dangle. No
// registry learns of a class by itself: registration is always an explicit call.
// A class without ZN_CLASS answers its nearest ancestor's info.
#pragma once

#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "foundation/platform/Exceptions.h"

namespace zn {

class TObject;

// The default constructor of a class, behind a plain function pointer.
using TClassFactory = TObject* (*)();

class TClassInfo {
 public:
  constexpr TClassInfo(std::string_view name, const TClassInfo* parent, TClassFactory factory)
      : Name(name), Parent(parent), Factory(factory) {}
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  // True for this class itself and for every descendant of base.
  bool InheritsFrom(const TClassInfo& base) const;
  // A new object of the class by its default constructor; nullptr when it has none.
  std::unique_ptr<TObject> CreateInstance() const;

  const std::string_view Name;     // CP1251 text, as the class is spelt
  const TClassInfo* const Parent;  // nullptr only for TObject
  const TClassFactory Factory;     // nullptr when the class has no default constructor
};

// Class references are compared by identity: there is one info object per class.
inline bool operator==(const TClassInfo& a, const TClassInfo& b) {
  return &a == &b;
}

namespace detail {

template <typename T>
TObject* NewDefault() {
  return new T();
}

// The factory of T, or nullptr when T is abstract or has no public default constructor.
template <typename T>
constexpr TClassFactory DefaultFactoryOf() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
    return &NewDefault<T>;
  else
    return nullptr;
}

}  // namespace detail

// Declares the class's info and answers it from ClassType. Put it first in the class
// body; it leaves the access at private.
#define ZN_CLASS(Self, ParentClass)                                             \
 public:                                                                        \
  static const ::zn::TClassInfo& StaticClass() {                                \
    static const ::zn::TClassInfo info(#Self, &ParentClass::StaticClass(),      \
                                       ::zn::detail::DefaultFactoryOf<Self>()); \
    return info;                                                                \
  }                                                                             \
  const ::zn::TClassInfo& ClassType() const override {                          \
    return Self::StaticClass();                                                 \
  }                                                                             \
                                                                                \
 private:

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;

  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassType() const { return StaticClass(); }

  std::string_view ClassName() const { return ClassType().Name; }
  bool InheritsFrom(const TClassInfo& base) const { return ClassType().InheritsFrom(base); }
};

// The runtime's checked conversion of an object to a class it must be: the object as a
// T, or EInvalidCast.
template <typename T, typename S>
const T& CheckedCast(const S& object) {
  const T* result = dynamic_cast<const T*>(&object);
  if (result == nullptr) throw EInvalidCast();
  return *result;
}

// Whether the object is surely of exactly class T: a class has one type_info object in a
// program linked as one, so the address answers without the name comparison typeid's
// own test falls back to (and without the registers that call costs its caller). False
// also for a second copy of T's type_info, as a class seen through a shared library may
// have: every caller then takes its general path, which answers the same.
template <typename T, typename U>
bool IsSurelyExactly(const U& object) {
  return &typeid(object) == &typeid(T);
}

// A new object of the object's own class, made by its class reference's constructor, as
// a T; EInvalidCast for a class without a constructor (or one that makes no T).
template <typename T>
std::unique_ptr<T> NewOfOwnClass(const T& object) {
  std::unique_ptr<TObject> instance = object.ClassType().CreateInstance();
  auto* result = dynamic_cast<T*>(instance.get());
  if (result == nullptr) throw EInvalidCast();
  instance.release();
  return std::unique_ptr<T>(result);
}

}  // namespace zn
