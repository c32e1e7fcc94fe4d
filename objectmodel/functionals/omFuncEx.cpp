#include "objectmodel/functionals/omFuncEx.h"

#include <typeinfo>
#include <utility>

#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

// GetAtomOfOrNil, here inline: the wave asks it of every source and target value.
const TAtomValue* AtomOrNil(const TCustomVal* value) {
  const TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
  return node != nullptr ? node->GetAtom() : nullptr;
}

}  // namespace

bool IsAbsentValue(const TCustomVal* value) {
  const TAtomValue* atom = AtomOrNil(value);
  return atom == nullptr || atom->IsNull();
}

namespace {

// NumberOrZero of anything but the engine's atom node over a float atom: a float atom in
// another node is read directly, any other kind goes through ValAsFloat, which reads it
// or raises.
__attribute__((noinline)) long double NumberOrZeroOfOther(const TCustomVal* value) {
  const TAtomValue* atom = AtomOrNil(value);
  if (atom == nullptr || atom->IsNull()) return 0;
  if (typeid(*atom) == typeid(TAtomFloat)) return static_cast<const TAtomFloat*>(atom)->GetValue();
  return ValAsFloat(value, 0);
}

}  // namespace

// The usual number, the engine's atom node over a float atom (both of exactly those
// classes), is read without a virtual call: the node class is final, and the float class
// keeps the base's null flag.
long double NumberOrZero(const TCustomVal* value) {
  if (value != nullptr && IsSurelyExactly<TAtomValImpl>(*value)) {
    const TAtomValue* atom = static_cast<const TAtomValImpl*>(value)->GetAtom();
    if (atom != nullptr && IsSurelyExactly<TAtomFloat>(*atom)) {
      const auto* number = static_cast<const TAtomFloat*>(atom);
      return number->TAtomFloat::GetIsNull() ? 0 : number->GetValue();
    }
  }
  return NumberOrZeroOfOther(value);
}

// The engine's atom node over a float atom (both of exactly those classes) is set
// directly; anything else goes through ValSetFloat, which sets it or raises.
void SetNumber(TCustomVal* value, long double number) {
  if (value != nullptr && IsSurelyExactly<TAtomValImpl>(*value)) {
    TAtomValue* atom = static_cast<TAtomValImpl*>(value)->GetAtom();
    if (atom != nullptr && IsSurelyExactly<TAtomFloat>(*atom)) {
      static_cast<TAtomFloat*>(atom)->SetValue(number);
      return;
    }
  }
  ValSetFloat(value, number);
}

bool LogicOrFalse(const TCustomVal* value) {
  return !IsAbsentValue(value) && ValAsLogic(value, false);
}

void DeleteListCurrent(TListModifier& modifier) {
  TListVal& list = *modifier.GetList();
  modifier.Kind = lmkDelete;
  modifier.SetKey(list.IsSimple() ? nullptr : TAtomValue::Clone(list.GetKeyAtom()));
  modifier.SetData(TAtomValue::Clone(list.GetValueAtom()));
  list.DeleteCurrent();
}

void InsertListElement(TListModifier& modifier, const TAtomValue* key, const TAtomValue* data, TAttr* attr,
                       const std::function<std::unique_ptr<TAtomDataAddr>()>& objectAddr) {
  modifier.Kind = lmkInsert;
  modifier.SetData(TAtomValue::Clone(data));
  modifier.SetKey(TAtomValue::Clone(key));
  try {
    modifier.GetList()->Insert(key, data);
  } catch (TTR_List_Unique_Violation& violation) {
    violation.BeginUpdate();
    violation.SetAttr(attr);
    violation.SetObject(objectAddr());
    violation.EndUpdate();
    throw;
  }
}

int32_t TInParamListImpl::Add(std::unique_ptr<TInParamRec> param) {
  items_.push_back(std::move(param));
  items_.back()->Index_ = Count();
  return Count();
}

TInParamRec& TInParamListImpl::AddParam(std::string_view caption, std::string_view hint,
                                        bool multiSource, bool isList) {
  const int32_t n = Add(std::make_unique<TInParamRec>(std::string(caption), std::string(hint),
                                                       multiSource, isList));
  return *Item(n);
}

TInFuncDeclImpl::TInFuncDeclImpl(TFactory factory) : factory_(factory), prototype_(factory()) {}

TInFuncDeclImpl::~TInFuncDeclImpl() = default;

const TClassInfo& TInFuncDeclImpl::GetFuncClass() const {
  return Fields.FuncClass != nullptr ? *Fields.FuncClass : prototype_->ClassType();
}

const TInFuncClassOps& TInFuncDeclImpl::ClassOps() const {
  const auto* ops = dynamic_cast<const TInFuncClassOps*>(prototype_.get());
  if (ops == nullptr) throw EAbstractError();
  return *ops;
}

bool TInFuncDeclImpl::FitsTarget(const TFuncPnt& point) const {
  if (ResultType != 0) {
    const TType* type = point.AType();
    const TDeclaration* declaration = point.Declaration();
    const TType* result = declaration != nullptr ? declaration->GetType(ResultType) : nullptr;
    return type != nullptr && result != nullptr && type->GetISA(result);
  }
  return ClassOps().AcceptsTarget(point);
}

std::unique_ptr<TFuncEx> TInFuncDeclImpl::CreateFunc() const {
  std::unique_ptr<TIncomingFunc> func = factory_();
  auto* binding = dynamic_cast<TFuncExBinding*>(func.get());
  if (binding == nullptr) throw EAbstractError();
  binding->BindDecl(this);
  return func;
}

int32_t TFuncDelcListImpl::Add(std::unique_ptr<TInFuncDeclImpl> decl) {
  items_.push_back(std::move(decl));
  if (items_.back() != nullptr) items_.back()->Fields.Index = Count();
  return Count();
}

bool IsFuncDeclIndex(int32_t number, const TFunctional* functional) {
  return GetFuncDeclIndex(functional) == number;
}

bool SameFuncDecl(const TFunctional* a, const TFunctional* b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return GetFuncDeclIndex(a) == GetFuncDeclIndex(b);
}

}  // namespace zn
