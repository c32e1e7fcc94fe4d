#include "objectmodel/functionals/omOutgoingFuncs.h"

#include <utility>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"

namespace zn {

constinit TUnitLog gOutgoingFuncsLog("omOutgoingFuncs");

namespace {

// The ShapeSet bytes of the bases.
constexpr uint8_t kAtomSourceShapes = 172;   // non-array, single, base, complex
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
  if (binding == nullptr) throw EAbstractError();
  binding->BindDecl(this);
  return func;
}

std::unique_ptr<TOutFuncDeclImpl> CreateBareOutDecl() {
  return CreateOutDecl<TBareOutgoingFunc>();
}

// --- TOutgoingFuncBase ---------------------------------------------------------------

void TOutgoingFuncBase::FillDecl(TOutFuncDeclImpl& decl) const {
  decl.Fields.Caption = "Custom исходящий функционал"_cp;
  decl.Fields.Description = decl.Fields.Caption;
  decl.Fields.Symbol = decl.Fields.Caption;
  decl.Fields.ImageName.clear();
  decl.Fields.FuncClass = &TOutgoingFunc::StaticClass();
  decl.SourceType_ = 0;
  decl.SourceShapes_ = 0;
  decl.NotActive_ = false;
  decl.Reversible_ = false;
  decl.IterativeMemory_ = false;
  decl.RefusesSetEnd_ = false;
  decl.AllowsMode1_ = false;
  decl.ReverseToModified = false;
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
  const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(func.GetDecl());
  if (decl == nullptr) throw EAbstractError();
  return *decl;
}

}  // namespace

const TOutFuncDeclImpl& TOutgoingFuncBase::CheckSourceParam() const {
  const TOutFuncDeclImpl& decl = DeclOf(*this);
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

uint8_t TOutgoingFuncBase::PointShapes(const TFuncPnt& point) {
  const uint8_t physics = point.Physic();
  return static_cast<uint8_t>((PhysicsFourth(physics) ? 4 : 8) | (PhysicsIsList(physics) ? 16 : 32) |
                              (PhysicsIsArray(physics) ? 64 : 128));
}

std::unique_ptr<TCustomVal> TOutgoingFuncBase::NewValueFor(const TFuncPnt& point) const {
  return CreateValByPackedPhysics(GetResultTypeFor(point), point.Physic());
}

namespace {

std::unique_ptr<TOutResult> ResultOf(std::unique_ptr<TCustomVal> node) {
  auto result = std::make_unique<TOutResult>();
  result->Value = std::make_unique<TValRef>(std::move(node));
  return result;
}

}  // namespace

std::unique_ptr<TOutResult> TOutgoingFuncBase::NewResultFloat(const TFuncPnt& point,
                                                              long double value) const {
  std::unique_ptr<TCustomVal> node = NewValueFor(point);
  ValSetFloat(node.get(), value);
  return ResultOf(std::move(node));
}

std::unique_ptr<TOutResult> TOutgoingFuncBase::NewResultLogic(const TFuncPnt& point, bool value) const {
  std::unique_ptr<TCustomVal> node = NewValueFor(point);
  ValSetLogic(node.get(), value);
  return ResultOf(std::move(node));
}

std::unique_ptr<TOutResult> TOutgoingFuncBase::NewResultString(const TFuncPnt& point,
                                                               std::string_view value) const {
  std::unique_ptr<TCustomVal> node = NewValueFor(point);
  ValSetString(node.get(), value);
  return ResultOf(std::move(node));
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

}  // namespace zn
