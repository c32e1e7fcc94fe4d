// Declarations of functional classes and the common base of functionals.
//
// A functional class describes itself once, at start-up, in a declaration: its texts,
// its class, its number in the registry list of its kind and, for incoming
// functionals, its parameters. CreateInDecl<T>() makes the declaration of class T: a
// prototype instance fills it (FillDecl, each class first calling its parent's) and the
// declaration keeps the prototype for the class-level questions asked without an
// instance (AcceptsTarget, CheckParam, CreateDefaultParam) and makes new instances.
// Declarations are immutable once their list numbered them and are read from any
// thread.
//
// TFuncExCore<Base> gives a functional interface class (omFuncBase.h) the fields every
// functional holds: its declaration (not owned), the placeholder texts of a class the
// registry did not know, and its parameter values as atoms. A functional keeps nothing
// of a call: one instance serves every thread.
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncDecl.h"

namespace zn {

class TAtomDataAddr;
class TCustomVal;
class TListModifier;

// --- Source values -------------------------------------------------------------------

// True for a value without an atom or with a null atom: a source that gives nothing.
bool IsAbsentValue(const TCustomVal* value);
// The value as a number; 0 when it is absent.
long double NumberOrZero(const TCustomVal* value);
// ValSetFloat: sets the number of an atom node over a float atom, raising as it does
// for anything else.
void SetNumber(TCustomVal* value, long double number);
// The value as a logic value; false when it is absent.
bool LogicOrFalse(const TCustomVal* value);

// --- Element changes of list functionals ---------------------------------------------

// Each marks the list modifier with the change and copies of the element's key and data
// (no key for a list without keys) and changes its list; the caller propagates.
// Deletes the list's current element.
void DeleteListCurrent(TListModifier& modifier);
// Inserts the element; a uniqueness violation gets the attribute and the object's
// address (asked only then) and is raised again.
void InsertListElement(TListModifier& modifier, const TAtomValue* key, const TAtomValue* data, TAttr* attr,
                       const std::function<std::unique_ptr<TAtomDataAddr>()>& objectAddr);

// --- Parameter declarations ----------------------------------------------------------

class TInParamRec final : public TInParam {
 public:
  TInParamRec(std::string caption, std::string hint, bool multiSource, bool isList)
      : MultiSource(multiSource), Hint(std::move(hint)), Caption_(std::move(caption)), IsList(isList) {}

  std::string Caption() const override { return Caption_; }
  int32_t Index() const override { return Index_; }
  bool AcceptsSeveral() const override { return MultiSource; }
  bool AllowsReverse() const override { return AllowsReverseSource; }
  bool AllowsReverseList() const override { return IterativeReverse_; }
  bool WaivesUnset() const override { return HandlesUnset; }
  bool WaivesReset() const override { return HandlesReset; }
  bool AllowsSetEnd() const override { return AllowsSetSource; }
  // A parameter that takes list values asks its list sources for their element changes.
  bool ActiveOutput() const override { return IsList; }
  bool DetalizationActive() const override { return false; }
  bool SourceAccepts() const override { return false; }
  bool CanReverse() const override { return AllowsReverseSource; }
  bool IterativeReverse() const override { return IterativeReverse_; }
  bool AlwaysActive() const override { return false; }

  bool MultiSource;
  std::string Hint;
  std::string Caption_;
  bool IsList;
  int32_t Index_ = 0;
  bool HandlesUnset = false;
  bool HandlesReset = false;
  bool AllowsSetSource = false;
  bool AllowsReverseSource = false;
  bool IterativeReverse_ = false;
  bool ReadSourcesThroughFunc = false;
};

// The owning parameter list, numbered from 1.
class TInParamListImpl final : public TInParamList {
 public:
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  // Nil outside 1 .. Count.
  const TInParam* GetParam(int32_t n) const override { return Item(n); }
  TInParamRec* Item(int32_t n) const {
    return n >= 1 && n <= Count() ? items_[static_cast<size_t>(n - 1)].get() : nullptr;
  }
  // Appends and numbers the parameter; answers its number.
  int32_t Add(std::unique_ptr<TInParamRec> param);
  // A new parameter appended; its number is its Index_.
  TInParamRec& AddParam(std::string_view caption, std::string_view hint, bool multiSource,
                        bool isList);
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TInParamRec>> items_;
};

// --- Functional declarations ---------------------------------------------------------

class TFuncEx;
class TInFuncDeclImpl;

// The class-level operations of an incoming functional class, asked of a prototype.
class TInFuncClassOps {
 public:
  virtual ~TInFuncClassOps() = default;
  virtual bool AcceptsTarget(const TFuncPnt& point) const = 0;
  virtual void FillDecl(TInFuncDeclImpl& decl) const = 0;
};

// The fields of every declaration.
struct TFuncDeclFields {
  std::string ImageName;
  std::string Description;
  std::string Caption;
  const TClassInfo* FuncClass = nullptr;
  int32_t Index = 0;
  std::string Symbol;
};

// The declaration of an incoming functional class.
class TInFuncDeclImpl final : public TInFuncDecl {
 public:
  using TFactory = std::unique_ptr<TIncomingFunc> (*)();
  // The prototype is made by the factory and fills nothing yet: CreateInDecl lets it.
  explicit TInFuncDeclImpl(TFactory factory);
  ~TInFuncDeclImpl() override;

  const TClassInfo& GetFuncClass() const override;
  int32_t Index() const override { return Fields.Index; }
  std::string Caption() const override { return Fields.Caption; }
  uint8_t TargetShapes() const override { return TargetShapes_; }
  const TInParamList& Params() const override { return Params_; }
  // ResultType other than 0: the attribute's value type is that standard type or
  // inherits it; else the class's AcceptsTarget.
  bool FitsTarget(const TFuncPnt& point) const override;
  bool WantsReverseNotice() const override { return NotifyAfterReverse; }
  // The class, its texts and image, and what it computes for: the fields a class's
  // FillDecl sets after its parent's.
  void Declare(const TClassInfo& funcClass, std::string_view caption, std::string_view symbol,
               std::string_view image, std::string_view description, uint8_t resultType,
               uint8_t targetShapes) {
    Fields.FuncClass = &funcClass;
    Fields.Caption = caption;
    Fields.Symbol = symbol;
    Fields.ImageName = image;
    Fields.Description = description;
    ResultType = resultType;
    TargetShapes_ = targetShapes;
  }

  // A new bound instance of the class: its declaration set and every parameter set to
  // its default.
  std::unique_ptr<TFuncEx> CreateFunc() const;
  // The class-level operations, asked of the prototype.
  const TIncomingFunc& Prototype() const { return *prototype_; }
  const TInFuncClassOps& ClassOps() const;

  TFuncDeclFields Fields;
  TInParamListImpl Params_;
  uint8_t ResultType = 0;
  uint8_t TargetShapes_ = 252;
  bool NotifyAfterReverse = false;

 private:
  TFactory factory_;
  std::unique_ptr<TIncomingFunc> prototype_;
};

// An owning list of declarations numbered from 1; adding stores the number.
class TFuncDelcListImpl final : public TFuncDelcList {
 public:
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  const TFuncDecl* GetItem(int32_t n) const override {
    return n >= 1 && n <= Count() ? items_[static_cast<size_t>(n - 1)].get() : nullptr;
  }
  // Appends; a hole (nil) keeps its number free. Answers the number.
  int32_t Add(std::unique_ptr<TInFuncDeclImpl> decl);

 private:
  std::vector<std::unique_ptr<TInFuncDeclImpl>> items_;
};

// --- Free operations on functionals --------------------------------------------------

// Whether the number is the functional's declaration number (nil matches 0).
bool IsFuncDeclIndex(int32_t number, const TFunctional* functional);
// Two nils, or two functionals of the same declaration number; false when only one is
// nil.
bool SameFuncDecl(const TFunctional* a, const TFunctional* b);

// --- The common base -----------------------------------------------------------------

// The operations of TFuncEx that the declarations' interface leaves out; every
// functional of this library answers them.
class TFuncExOps {
 public:
  virtual ~TFuncExOps() = default;
  // Stores the value as parameter n, freeing the old one; nil frees it.
  virtual void SetParam(int32_t n, std::unique_ptr<TAtomValue> value) = 0;
  virtual std::string GetParamCaption(int32_t n) const = 0;
  virtual std::string GetParamDomain(int32_t n) const = 0;
  // Class-level: whether the value may become parameter n.
  virtual bool CheckParam(int32_t n, const TAtomValue* value) const = 0;
  // Refused by CheckParam: "значение не может быть установлено свойтсву" (the value is
  // freed). Onto a parameter holding an atom the value is copied into it; else taken.
  virtual void SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) = 0;
  virtual bool IsPlaceholder() const = 0;
};

// Sets the declaration and the default of every parameter; done by whoever creates the
// functional, right after the constructor.
class TFuncExBinding {
 public:
  virtual ~TFuncExBinding() = default;
  virtual void BindDecl(const TFuncDecl* decl) = 0;
  virtual void SetPlaceholderClassName(std::string_view name) = 0;
};

template <typename Base>
class TFuncExCore : public Base, public TFuncExOps, public TFuncExBinding {
  static_assert(std::is_base_of_v<TFuncEx, Base>);
  using DeclT = std::remove_const_t<std::remove_pointer_t<decltype(std::declval<const Base&>().GetDecl())>>;

 public:
  TFuncExCore() = default;
  ~TFuncExCore() override = default;

  const DeclT* GetDecl() const override { return static_cast<const DeclT*>(decl_); }
  int32_t GetParamCount() const override { return 0; }
  TAtomValue* GetParam(int32_t n) const override {
    return n >= 1 && n <= static_cast<int32_t>(params_.size()) ? params_[static_cast<size_t>(n - 1)].get()
                                                                : nullptr;
  }
  void SetParam(int32_t n, std::unique_ptr<TAtomValue> value) override {
    if (n < 1 || n > GetParamCount()) CaseOutOfRange("Index");
    if (params_.size() < static_cast<size_t>(GetParamCount()))
      params_.resize(static_cast<size_t>(GetParamCount()));
    params_[static_cast<size_t>(n - 1)] = std::move(value);
  }
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t) const override {
    RaiseError("вызов абстрактной функции"_cp);
  }
  std::string GetParamCaption(int32_t) const override { throw EAbstractError(); }
  std::string GetParamDomain(int32_t) const override {
    return "Разработчик не утрудился написанием ОДЗ"_cp;
  }
  bool CheckParam(int32_t, const TAtomValue*) const override { return true; }
  void SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) override {
    if (!CheckParam(n, value.get())) RaiseError("значение не может быть установлено свойтсву"_cp);
    if (TAtomValue* held = GetParam(n); held != nullptr && value != nullptr) {
      held->Assign(value.get());
      return;
    }
    SetParam(n, std::move(value));
  }
  bool IsPlaceholder() const override { return !placeholderClass_.empty(); }
  std::string PlaceholderClassName() const override { return placeholderClass_; }
  std::string PlaceholderParams() const override { return placeholderParams_; }
  void SetPlaceholderParams(std::string_view text) override {
    if (IsPlaceholder()) placeholderParams_ = text;
  }
  void SetPlaceholderClassName(std::string_view name) override { placeholderClass_ = name; }

  void BindDecl(const TFuncDecl* decl) override {
    decl_ = decl;
    for (int32_t n = 1; n <= GetParamCount(); ++n) SetParamValue(n, CreateDefaultParam(n));
  }

  // The declaration is shared and each parameter value copied; a missing parameter on
  // either side is made equal: a nil source frees the target's, a nil target takes a
  // clone. A placeholder's saved class name and parameter lines go with it, so that the
  // copy writes them back unchanged.
  TFunctional& Assign(const TFunctional& source) override {
    Base::Assign(source);
    const auto* func = dynamic_cast<const TFuncEx*>(&source);
    if (func == nullptr || func == this) return *this;
    decl_ = func->GetDecl();
    placeholderClass_ = func->PlaceholderClassName();
    placeholderParams_ = func->PlaceholderParams();
    const int32_t count = std::min(GetParamCount(), func->GetParamCount());
    for (int32_t n = 1; n <= count; ++n) {
      const TAtomValue* from = func->GetParam(n);
      TAtomValue* into = GetParam(n);
      if (from == nullptr)
        SetParam(n, nullptr);
      else if (into == nullptr)
        SetParam(n, TAtomValue::Clone(from));
      else
        into->Assign(from);
    }
    return *this;
  }

 private:
  const TFuncDecl* decl_ = nullptr;
  std::string placeholderClass_;
  std::string placeholderParams_;
  std::vector<std::unique_ptr<TAtomValue>> params_;
};

// The operations of a functional of this library, nil for another functional.
inline TFuncExOps* FuncOps(TFunctional* functional) {
  return dynamic_cast<TFuncExOps*>(functional);
}

}  // namespace zn
