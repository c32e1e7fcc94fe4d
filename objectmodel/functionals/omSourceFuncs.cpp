/*
 * Produces values that come from no stored attribute: a constant text with a few special forms,
 * the address of the session's user and the address of the super object. A declaration holds a
 * factory and a prototype; the prototype answers for the class, and the factory makes the
 * instances that are bound to the declaration. To create a value, the address sources first find
 * the metadata through the object or the session and take the value's type from it, while the
 * constant source is handed its type by the caller.
 */
#include "objectmodel/functionals/omSourceFuncs.h"

#include <exception>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/TimeEngine.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransaction.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

constexpr int32_t kAtomicTypesIDT = 2;
constexpr int32_t kSuperClassIDT = 30;
// Outer: the value is a reference to a stored object.
constexpr uint8_t kReferencePhysics = 8;

// Checks HasIDT first, so a declaration without the type gives null and callers have to allow for
// a null type.
TType* StandardTypeOf(const TDeclaration& declaration, int32_t idt) {
  return declaration.Types().HasIDT(idt) ? declaration.GetType(idt) : nullptr;
}

// The declaration the value types come from: the object's, else the session's.
const TDeclaration& DeclarationFor(const TStructVal* object) {
  // Each link is tested because an object may have no type, or a type no declaration; in either
  // case the session's declaration is tried next.
  if (object != nullptr && object->GetType() != nullptr && object->GetType()->Declaration() != nullptr)
    return *object->GetType()->Declaration();
  if (TSessionContextImpl* context = ThreadContextImplOrNil())
    if (const TDeclaration* declaration = context->GetDeclaration()) return *declaration;
  // Reached when neither the object nor the session offers a declaration; raising here lets the
  // function return a reference.
  RaiseError("нет метаданных для значения источника"_cp);
}

// The moment "*" stands for: the current transaction's time stamp, else the clock.
TEvent CurrentMoment() {
  if (TSessionContextImpl* context = ThreadContextImplOrNil())
    if (const TTransaction* transaction = context->Transaction())
      return DateTimeToEvent(transaction->GetTime());
  // Reached without a session context and also with one that has no transaction.
  return DateTimeToEvent(Now());
}

std::string NewGuidText() {
  try {
    return GUIDToString(NewGUID());
  } catch (const std::exception& e) {
    // The cause's text is appended to the message, so the caller sees one error that still says
    // why.
    RaiseError("GUID не получен"_cp + std::string(": ") + e.what());
  }
}

}  // namespace

// --- TSourceFuncDecl -----------------------------------------------------------------

TSourceFuncDecl::TSourceFuncDecl(TFactory factory) : factory_(factory), prototype_(factory()) {}

TSourceFuncDecl::~TSourceFuncDecl() = default;

const TClassInfo& TSourceFuncDecl::GetFuncClass() const {
  // A fill that leaves FuncClass null is covered by the prototype's own class.
  return Fields.FuncClass != nullptr ? *Fields.FuncClass : prototype_->ClassType();
}

std::unique_ptr<TFuncEx> TSourceFuncDecl::CreateFunc() const {
  std::unique_ptr<TSourceFuncBase> func = factory_();
  // The instance is given a plain pointer to this declaration, which therefore has to outlive the
  // instance's use of it.
  func->BindDecl(this);
  return func;
}

// --- TSourceFuncBase -----------------------------------------------------------------

void TSourceFuncBase::FillDecl(TSourceFuncDecl& decl) const {
  // Derived fills call this first and then replace what differs. Description and Symbol are copied
  // from the caption at this moment, so a later change of Caption alone does not reach them.
  decl.Fields.Caption = "Custom Source Function";
  decl.Fields.Description = decl.Fields.Caption;
  decl.Fields.Symbol = decl.Fields.Caption;
  decl.Fields.ImageName.clear();
  decl.Fields.FuncClass = &TSourceFunc::StaticClass();
}

TType* TSourceFuncBase::GetValueType(const TDeclaration&) const {
  throw EAbstractError();
}

// --- TAtomConstSourceFunc ------------------------------------------------------------

TAtomConstSourceFunc::TAtomConstSourceFunc() : const_(TAtomString::CreateValue("")) {}

void TAtomConstSourceFunc::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFuncBase::FillDecl(decl);
  decl.Fields.Caption = "Константное значение"_cp;
  decl.Fields.FuncClass = &StaticClass();
}

TType* TAtomConstSourceFunc::GetValueType(const TDeclaration& declaration) const {
  return StandardTypeOf(declaration, kAtomicTypesIDT);
}

std::string TAtomConstSourceFunc::GetText() const {
  return const_->GetAsString();
}

// Parameters count from 1 and there is just one. The pointer stays owned by this object and is
// invalid once SetConst replaces the constant.
TAtomValue* TAtomConstSourceFunc::GetParam(int32_t n) const {
  if (n != 1) CaseOutOfRange("index");
  return const_.get();
}

void TAtomConstSourceFunc::SetParam(int32_t, std::unique_ptr<TAtomValue> value) {
  // Null resets the constant to the empty text instead of being refused.
  if (value == nullptr) {
    SetConst(TAtomString::CreateValue(""));
    return;
  }
  // The kind is checked while value still owns the atom, so a refused atom is freed and the old
  // constant stays. After the check, release and the static cast only move ownership to the
  // narrower pointer type.
  if (dynamic_cast<TAtomString*>(value.get()) == nullptr) throw EInvalidCast();
  SetConst(std::unique_ptr<TAtomString>(static_cast<TAtomString*>(value.release())));
}

std::string TAtomConstSourceFunc::GetParamCaption(int32_t n) const {
  if (n != 1) CaseOutOfRange("index");
  return "значение"_cp;
}

std::unique_ptr<TAtomValue> TAtomConstSourceFunc::CreateDefaultParam(int32_t n) const {
  if (n != 1) CaseOutOfRange("index");
  return TAtomString::CreateValue("");
}

// Refusing null keeps const_ set from the constructor on; GetText and CreateValueOf dereference it
// without a check.
void TAtomConstSourceFunc::SetConst(std::unique_ptr<TAtomString> value) {
  if (value == nullptr) throw EInvalidCast();
  const_ = std::move(value);
}

// The special texts "*" and "*uid" compare exactly; only "*getclassname" ignores case
// and blanks. An external atom takes the constant's bytes whatever they say.
std::unique_ptr<TCustomVal> TAtomConstSourceFunc::CreateValueOf(TStructVal* object, const TInParam*,
                                                                TType* paramType) const {
  // With a parameter type the node follows that type and this source's physics; without one it is
  // a string atom that carries no type.
  std::unique_ptr<TCustomVal> node =
      paramType != nullptr ? CreateValByPackedPhysics(paramType, GetPhysics())
                           : std::unique_ptr<TCustomVal>(TAtomValImpl::Create(TAtomString::CreateValue(""), nullptr));
  const std::string text = const_->GetAsString();
  // A node that holds no atom takes the text as it stands, so the special forms below do not apply
  // to it.
  TAtomValue* atom = GetAtomOfOrNil(node.get());
  if (atom == nullptr) {
    ValSetString(node.get(), text);
    return node;
  }
  // The order matters: the external test comes before the text tests, so "*uid" reaches an
  // external atom as four bytes and not as a new GUID.
  if (auto* external = dynamic_cast<TAtomExternal*>(atom)) {
    external->LoadData(text.data(), static_cast<int32_t>(text.size()));
  } else if (text == "*") {
    // Only date and time atoms can take the moment; on another atom, such as a string, "*" stays a
    // literal asterisk.
    if (dynamic_cast<TAtomDate*>(atom) != nullptr || dynamic_cast<TAtomTime*>(atom) != nullptr)
      atom->SetAsEvent(CurrentMoment());
    else
      atom->SetAsString(text);
  } else if (text == "*uid") {
    atom->SetAsString(NewGuidText());
  } else if (LowerCase(Trim(text)) == "*getclassname") {
    // A text like " *GetClassName " gets here, whereas " *uid" with its blank matches nothing and
    // is stored literally. Without an object the class name is empty.
    atom->SetAsString(object != nullptr ? NameOf(object->GetType()) : std::string());
  } else {
    // Ordinary text is left to the atom to convert, so what it accepts depends on the atom's kind.
    atom->SetAsString(text);
  }
  return node;
}

// --- TAttrIDASourceFunc --------------------------------------------------------------

void TAttrIDASourceFunc::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFuncBase::FillDecl(decl);
  decl.Fields.Caption = "IDA атрибута (НЕ ИСПОЛЬЗОВАТЬ)"_cp;
  decl.Fields.FuncClass = &StaticClass();
}

// --- TSourceFunc_CurrentUserAddr -----------------------------------------------------

void TSourceFunc_CurrentUserAddr::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFuncBase::FillDecl(decl);
  decl.Fields.Caption = "текущий пользователь"_cp;
  decl.Fields.FuncClass = &StaticClass();
}

// The type is read from the super class's attribute of this name, so renaming that attribute in
// the metadata makes the result null. A missing super class gives null too.
TType* TSourceFunc_CurrentUserAddr::GetValueType(const TDeclaration& declaration) const {
  const TType* super = StandardTypeOf(declaration, kSuperClassIDT);
  const TAttr* current = super != nullptr ? super->FindAttr("текущий пользователь"_cp) : nullptr;
  return current != nullptr ? current->AType : nullptr;
}

std::string TSourceFunc_CurrentUserAddr::GetText() const {
  return "текущий пользователь"_cp;
}

uint8_t TSourceFunc_CurrentUserAddr::GetPhysics() const {
  return kReferencePhysics;
}

std::unique_ptr<TCustomVal> TSourceFunc_CurrentUserAddr::CreateValue(TStructVal* object,
                                                                     const TInParam*) const {
  // The user comes from the calling thread's session, not from the object, which only helps to
  // find the declaration.
  const uint32_t user = ThreadContextImpl().User();
  return TAtomValImpl::Create(TAtomDataAddr::CreateIdo(user), GetValueType(DeclarationFor(object)));
}

// --- TSourceFunc_SuperObjectAddr -----------------------------------------------------

void TSourceFunc_SuperObjectAddr::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFuncBase::FillDecl(decl);
  decl.Fields.Caption = "Суперобъект"_cp;
  decl.Fields.FuncClass = &StaticClass();
}

TType* TSourceFunc_SuperObjectAddr::GetValueType(const TDeclaration& declaration) const {
  return StandardTypeOf(declaration, kSuperClassIDT);
}

std::string TSourceFunc_SuperObjectAddr::GetText() const {
  return "суперобъект"_cp;
}

uint8_t TSourceFunc_SuperObjectAddr::GetPhysics() const {
  return kReferencePhysics;
}

std::unique_ptr<TCustomVal> TSourceFunc_SuperObjectAddr::CreateValue(TStructVal* object,
                                                                     const TInParam*) const {
  // The address is always that of object 1, whatever object is passed in; the object only selects
  // the declaration that supplies the type.
  return TAtomValImpl::Create(TAtomDataAddr::CreateIdo(1), GetValueType(DeclarationFor(object)));
}

}  // namespace zn
