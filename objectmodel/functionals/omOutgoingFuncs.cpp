/*
 * Holds what outgoing functionals share: declarations that create them, default settings,
 * parameter guards, result builders and the write back into lists. A declaration's factory makes a
 * functional and BindDecl ties the two together; the guards read the settings back through
 * GetDecl, so binding must come first. A result is a node made for the point, filled and wrapped
 * in a TOutResult. List write back runs from Reverse through a frame to ReverseList, and the edit
 * helpers change the list, then propagate each change.
 */
#include "objectmodel/functionals/omOutgoingFuncs.h"

#include <utility>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

constinit TUnitLog gOutgoingFuncsLog("omOutgoingFuncs");

namespace {

// The ShapeSet bytes of the bases.
constexpr uint8_t kAtomSourceShapes = 172;   // non-array, single, base, complex
// The bytes are sums of bits: 4 complex, 8 base, 16 list, 32 single, 64 array, 128 non-array. Here
// 64 + 32 + 8 = 104.
constexpr uint8_t kArraySourceShapes = 104;  // array, single, base
constexpr uint8_t kListSourceShapes = 156;   // non-array, list, base, complex
constexpr uint8_t kBaseListShapes = 152;     // non-array, list, base
constexpr uint8_t kComplexListShapes = 148;  // non-array, list, complex

}  // namespace

// --- Declarations --------------------------------------------------------------------

TOutFuncDeclImpl::TOutFuncDeclImpl(TFactory factory) : factory_(factory), prototype_(factory()) {}

TOutFuncDeclImpl::~TOutFuncDeclImpl() = default;

const TClassInfo& TOutFuncDeclImpl::GetFuncClass() const {
  return Fields.FuncClass != nullptr ? *Fields.FuncClass : prototype_->ClassType();
}

std::unique_ptr<TFuncEx> TOutFuncDeclImpl::CreateFunc() const {
  std::unique_ptr<TOutgoingFunc> func = factory_();
  auto* binding = dynamic_cast<TFuncExBinding*>(func.get());
  // A functional without the binding side could not learn its declaration, so it is refused; the
  // unique_ptr frees it on the throw.
  if (binding == nullptr) throw EAbstractError();
  binding->BindDecl(this);
  return func;
}

TType* StandardTypeAtPoint(const TFuncPnt& point, int32_t idt) {
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(idt) : nullptr;
}

std::unique_ptr<TOutFuncDeclImpl> CreateBareOutDecl() {
  return CreateOutDecl<TBareOutgoingFunc>();
}

// Both casts are done before the test, and one error covers either failing, so on return the
// modifier is not null. The returned value itself is not checked.
const TCustomVal* WrittenValue(TOutReverseExec& exec, TSingleModifier*& modifier) {
  const auto* single = dynamic_cast<const TSingleReverseImpulse*>(&exec.Impulse());
  modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  if (single == nullptr || modifier == nullptr) AlgorithmicError("not (Impulse is TSingleReverseImpulse)");
  return single->GetValue();
}

// --- TOutgoingFuncBase ---------------------------------------------------------------

void TOutgoingFuncBase::FillDecl(TOutFuncDeclImpl& decl) const {
  // The settings below are overwritten whatever they held, so an override must call this first and
  // put its own choices after; the reverse order would lose them.
  decl.Fields.Caption = "Custom исходящий функционал"_cp;
  decl.Fields.Description = decl.Fields.Caption;
  decl.Fields.Symbol = decl.Fields.Caption;
  decl.Fields.ImageName.clear();
  decl.Fields.FuncClass = &TOutgoingFunc::StaticClass();
  decl.SourceType_ = 1;  // the root type: any attribute
  decl.SourceShapes_ = 0;
  decl.NotActive_ = false;
  decl.Reversible_ = false;
  decl.IterativeMemory_ = false;
  decl.RefusesSetEnd_ = false;
  decl.AllowsMode1_ = false;
  decl.ReverseToModified = false;
  decl.ListPassThrough = false;
  decl.TargetParam_ = 0;
  decl.SourceParam_ = 0;
  decl.SourceParam2 = 0;
  decl.KeyEqual = false;
  decl.ComparisonKind = 0;
  decl.SourceParamCaption.clear();
  decl.TargetParamCaption.clear();
  decl.SourceParam2Caption.clear();
}

namespace {

const TOutFuncDeclImpl& DeclOf(const TOutgoingFuncBase& func) {
  // A functional that was never bound to a declaration of this class ends here rather than in a
  // null dereference.
  const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(func.GetDecl());
  if (decl == nullptr) throw EAbstractError();
  return *decl;
}

}  // namespace

const TOutFuncDeclImpl& TOutgoingFuncBase::CheckSourceParam() const {
  const TOutFuncDeclImpl& decl = DeclOf(*this);
  // A zero setting means the functional takes no such parameter, so asking for one is an error.
  if (decl.SourceParam_ == 0)
    RaiseError("исходящий функционал не требует наличия ближнего параметра"_cp);
  return decl;
}

const TOutFuncDeclImpl& TOutgoingFuncBase::CheckSourceParam2() const {
  const TOutFuncDeclImpl& decl = DeclOf(*this);
  if (decl.SourceParam2 == 0)
    RaiseError("исходящий функционал не требует наличия ближнего параметра2"_cp);
  return decl;
}

// The default fills in nothing: it only refuses when the asked parameter is not declared. A
// functional with parameters overrides it to write the spec.
void TOutgoingFuncBase::GetSourceParamSpec(const TFuncPnt&, TOutParamSpec&, bool second) const {
  if (second)
    CheckSourceParam2();
  else
    CheckSourceParam();
}

void TOutgoingFuncBase::GetTargetParamSpec(const TFuncPnt&, TOutParamSpec&) const {
  if (DeclOf(*this).TargetParam_ == 0)
    RaiseError("исходящий функционал не требует наличия дальнего параметра"_cp);
}

// A socket reads an array attribute one element at a time (its element, or each element
// of a package), so the value it delivers is never an array: non-array whatever the array
// bit, as the metadata's shapes of an attribute are.
uint8_t TOutgoingFuncBase::PointShapes(const TFuncPnt& point) {
  const uint8_t physics = point.Physic();
  // A list whose fourth physics flag is set gives 4 + 16 + 128 = 148, the same byte as
  // kComplexListShapes; a single value without the flag gives 8 + 32 + 128 = 168.
  return static_cast<uint8_t>((PhysicsFourth(physics) ? 4 : 8) | (PhysicsIsList(physics) ? 16 : 32) | 128);
}

uint8_t TOutgoingFuncBase::KeyShapes(uint8_t keyComplex) {
  switch (keyComplex) {
    case 0:
      return 168;
    case 1:
      return 164;
    default:
      CaseOutOfRange("AComplex");
  }
}

// The type comes from GetResultTypeFor while the physics stay the point's, so a functional that
// overrides the type gets a node of its result type, not the attribute's.
std::unique_ptr<TCustomVal> TOutgoingFuncBase::NewValueFor(const TFuncPnt& point) const {
  return CreateValByPackedPhysics(GetResultTypeFor(point), point.Physic());
}

std::unique_ptr<TOutResult> TOutgoingFuncBase::Refer(TCustomVal* value, TCustomVal* second) {
  auto result = std::make_unique<TOutResult>();
  // The values are wrapped without being taken over, so they must outlive the result; Own moves
  // its node into the result instead.
  result->SetValue(std::make_unique<TValRef>(value, false));
  if (second != nullptr) result->SetSecond(std::make_unique<TValRef>(second, false));
  return result;
}

std::unique_ptr<TOutResult> TOutgoingFuncBase::Own(std::unique_ptr<TCustomVal> value) {
  auto result = std::make_unique<TOutResult>();
  result->SetValue(std::make_unique<TValRef>(std::move(value)));
  return result;
}

std::unique_ptr<TOutResult> TOutgoingFuncBase::NewResultFloat(const TFuncPnt& point,
                                                              long double value) const {
  std::unique_ptr<TCustomVal> node = NewValueFor(point);
  ValSetFloat(node.get(), value);
  return Own(std::move(node));
}

std::unique_ptr<TOutResult> TOutgoingFuncBase::NewResultLogic(const TFuncPnt& point, bool value) const {
  std::unique_ptr<TCustomVal> node = NewValueFor(point);
  ValSetLogic(node.get(), value);
  return Own(std::move(node));
}

std::unique_ptr<TOutResult> TOutgoingFuncBase::NewResultString(const TFuncPnt& point,
                                                               std::string_view value) const {
  std::unique_ptr<TCustomVal> node = NewValueFor(point);
  ValSetString(node.get(), value);
  return Own(std::move(node));
}

namespace {

// The result node's atom as an atom of kind A; "Несоответствие типов" for another.
template <typename A>
A& ResultAtomOf(TCustomVal* node) {
  auto* atom = dynamic_cast<A*>(GetAtomOfOrNil(node));
  if (atom == nullptr) RaiseError("Несоответствие типов"_cp);
  return *atom;
}

}  // namespace

std::unique_ptr<TOutResult> TOutgoingFuncBase::NewResultDate(const TFuncPnt& point, int32_t dayNumber) const {
  std::unique_ptr<TCustomVal> node = NewValueFor(point);
  // The cast to unsigned would wrap a negative day into a huge one, -1 into 4294967295, so callers
  // must pass day numbers from 0 up.
  ResultAtomOf<TAtomDate>(node.get()).SetValue(static_cast<uint32_t>(dayNumber));
  return Own(std::move(node));
}

std::unique_ptr<TOutResult> TOutgoingFuncBase::NewResultTime(const TFuncPnt& point, int32_t seconds) const {
  std::unique_ptr<TCustomVal> node = NewValueFor(point);
  ResultAtomOf<TAtomTime>(node.get()).SetValue(static_cast<uint32_t>(seconds));
  return Own(std::move(node));
}

// --- The three bases -----------------------------------------------------------------

void TAtomOutgoingFunc::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutgoingFuncBase::FillDecl(decl);
  decl.SourceShapes_ = kAtomSourceShapes;
}

void TArrayAtomOutgoingFunc::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutgoingFuncBase::FillDecl(decl);
  decl.SourceShapes_ = kArraySourceShapes;
}

void TListOutgoingFunc::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutgoingFuncBase::FillDecl(decl);
  decl.SourceShapes_ = kListSourceShapes;
}

uint8_t TListOutgoingFunc::GetShapes(const TFuncPnt& point) const {
  switch (static_cast<uint8_t>(point.isInterval() ? 1 : 0)) {
    case 0:
      return kBaseListShapes;
    case 1:
      return kComplexListShapes;
    default:
      CaseOutOfRange("Attr.Complex");
  }
}

std::unique_ptr<TInImpulseData> TListOutgoingFunc::CreateListImpulse(const TModifier* modifier) const {
  const auto* list = dynamic_cast<const TListModifier*>(modifier);
  std::unique_ptr<TListInsDelIID> impulse;
  // A missing or foreign modifier counts as lmkNone and falls to the default branch, so list is
  // not null when its fields are read below.
  switch (list != nullptr ? list->Kind : static_cast<uint8_t>(lmkNone)) {
    case lmkInsert:
      impulse = std::make_unique<TListInsertIID>();
      break;
    case lmkDelete:
      impulse = std::make_unique<TListDeleteIID>();
      break;
    default:
      CaseOutOfRange("Rec.ListModifier.Kind");
  }
  impulse->SetList(list->GetList());
  impulse->SetKey(list->GetKey());
  impulse->SetData(list->GetData());
  return impulse;
}

// --- List frames ---------------------------------------------------------------------

TListModifier& TOutListFrame::List() const {
  auto* list = ModifierAs<TListModifier>(exec_.GetModifier());
  // Raising here lets callers use the modifier and its list without null tests of their own.
  if (list == nullptr || list->GetList() == nullptr) RaiseError("нет модификатора списка"_cp);
  return *list;
}

TEngineOutListFrame::TEngineOutListFrame(TFullOutReverseExec& exec) : TOutListFrame(exec), full_(exec) {}

void TEngineOutListFrame::PropagateListChange() {
  ThreadContextImpl().Engine().EmitListReverse(full_);
}

TAttr* TEngineOutListFrame::Attr() const {
  return &full_.Point().Attribute();
}

int32_t TEngineOutListFrame::Element() const {
  return full_.Point().Element();
}

std::unique_ptr<TAtomDataAddr> TEngineOutListFrame::ObjectAddr() const {
  return CloneAsDataAddr(&full_.Point().Object().Addr());
}

// --- List write back -----------------------------------------------------------------

void TListOutgoingFunc::Reverse(TOutReverseExec& exec) {
  // Only the full execution carries the point that the engine frame reads, so another kind is an
  // algorithmic error. The frame lives on the stack and serves this one ReverseList call.
  auto* full = dynamic_cast<TFullOutReverseExec*>(&exec);
  if (full == nullptr) AlgorithmicError("not (Exec is TFullOutReverseExec)");
  TEngineOutListFrame frame(*full);
  ReverseList(frame);
}

void TListOutgoingFunc::DeleteCurrent(TOutListFrame& frame) {
  // The list must already stand on the element to go, as after a successful Find. The change is
  // sent out at once because the modifier holds one kind of change at a time, an insert or a
  // delete.
  DeleteListCurrent(frame.List());
  frame.PropagateListChange();
}

void TListOutgoingFunc::InsertElement(TOutListFrame& frame, const TAtomValue* key, const TAtomValue* data) {
  // The address is passed as a callable, so a copy is made only when InsertListElement asks for
  // one. The frame is captured by reference, which holds for this call only.
  InsertListElement(frame.List(), key, data, frame.Attr(), [&frame] { return frame.ObjectAddr(); });
  frame.PropagateListChange();
}

namespace {

// The stored data with the added data: the stored text followed by the added one, or
// the sum of two floats (an absent added value adds nothing); nil when the two are not
// both texts or both floats.
std::unique_ptr<TAtomValue> Accumulated(const TAtomValue* stored, const TAtomValue* added) {
  // An absent addition is not a type conflict: "ab" with nothing added stays "ab", while adding
  // the number 5 to a stored text gives nil.
  const bool addsNothing = added == nullptr || added->IsNull();
  if (const auto* text = dynamic_cast<const TAtomString*>(stored)) {
    const auto* more = dynamic_cast<const TAtomString*>(added);
    if (more == nullptr && !addsNothing) return nullptr;
    return TAtomString::CreateValue(text->GetValue() + TAtomString::GetValue(more));
  }
  if (const auto* number = dynamic_cast<const TAtomFloat*>(stored)) {
    const auto* more = dynamic_cast<const TAtomFloat*>(added);
    if (more == nullptr && !addsNothing) return nullptr;
    return TAtomFloat::CreateValue(number->GetValue() + TAtomFloat::GetValue(more));
  }
  return nullptr;
}

}  // namespace

void TListOutgoingFunc::AccumulateElement(TOutListFrame& frame, const TAtomValue* key,
                                          const TAtomValue* data) {
  TListVal& list = *frame.List().GetList();
  // Find also places the list on the element, which GetValueAtom and DeleteCurrent below rely on.
  // Without the key there is nothing to add to, so this becomes a plain insert.
  if (!list.Find(0, key, nullptr)) {
    InsertElement(frame, key, data);
    return;
  }
  // The sum is made before the element goes, so a refusal leaves it in place.
  const TAtomValue* stored = list.GetValueAtom();
  std::unique_ptr<TAtomValue> sum = Accumulated(stored, data);
  if (sum == nullptr)
    throw ETransactError(Format("Накопление в элементе списка невозможно: данные не текст и не число "
                                "Key=%s Val=%s Add=%s"_cp,
                                {TAtomValue::GetDebugText(key, false), TAtomValue::GetDebugText(stored, false),
                                 TAtomValue::GetDebugText(data, false)}),
                         1, frame.Element(), frame.Attr(), frame.ObjectAddr());
  // The key is copied before the deletion because the caller's pointer may belong to the element
  // that goes. A stored 10 with 5 added is deleted and inserted again as 15, so two changes are
  // propagated.
  std::unique_ptr<TAtomValue> sameKey = TAtomValue::Clone(key);
  DeleteCurrent(frame);
  InsertElement(frame, sameKey.get(), sum.get());
}

void TListOutgoingFunc::ReplaceElement(TOutListFrame& frame, const TAtomValue* key, const TAtomValue* data) {
  // With the key present this propagates two changes, a deletion and an insertion; without it,
  // one. Key and data are used uncopied after the deletion, so they must not belong to the removed
  // element.
  if (frame.List().GetList()->Find(0, key, nullptr)) DeleteCurrent(frame);
  InsertElement(frame, key, data);
}

}  // namespace zn
