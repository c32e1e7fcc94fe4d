/*
 * Yields running numbers for reads: a counter name is built from the point, the calling thread's
 * session context returns the next number under it, and the result carries it as a float or as
 * text. The count lives in the session, so calculating has a side effect and a repeated read gets
 * another number. The plain and relative classes share one Calculate and differ in the key they
 * pass; the in-words class asks the session directly.
 */
#include "objectmodel/functionals/omSessionNumInc.h"

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/functionals/omOutFunc_NumInWords.h"

namespace zn {

namespace {

constexpr int32_t kAtomicIDT = 2;
constexpr int32_t kStringIDT = 10;

// The next number of the counter in the calling thread's session.
int32_t NextSessionNumber(const std::string& name, const TAtomDataAddr* key) {
  return ThreadContextImpl().GetSessionNumber(name, key);
}

}  // namespace

// A missing attribute raises, while a missing declaring type only leaves the part before the dot
// empty.
std::string TSessionNumInc::CounterNameOf(const TFuncPnt& point) {
  const TAttr* attr = point.GetAttr();
  if (attr == nullptr) AlgorithmicError("нет атрибута точки"_cp);
  const TType* declaring = DeclaringTypeOf(point.GetType(), attr->IDA);
  return (declaring != nullptr ? declaring->Name : std::string()) + "." + attr->GetFullName();
}

void TSessionNumInc::FillNumIncDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                    std::string_view caption, std::string_view description) const {
  // The parent's fill has to run first, since the lines below overwrite what it set.
  TOutFunc_AtomEqual::FillDecl(decl);
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Symbol = caption;
  decl.Fields.Description = description;
  decl.Reversible_ = false;
}

void TSessionNumInc::FillDecl(TOutFuncDeclImpl& decl) const {
  FillNumIncDecl(decl, StaticClass(), "Сессионный инкремент"_cp,
                 "Инкрементирует числовое значение в пределах выборки"_cp);
}

int32_t TSessionNumInc::NextNumberFor(const TOutCallRec& call, const TAtomDataAddr* key) {
  // The name is kept after the first call, so an instance reused for another attribute would go on
  // raising the first one's counter.
  if (CounterName.empty()) CounterName = CounterNameOf(*call.Point);
  return NextSessionNumber(CounterName, key);
}

int32_t TSessionNumInc::NextNumber(const TOutCallRec& call) {
  return NextNumberFor(call, nullptr);
}

std::unique_ptr<TOutResult> TSessionNumInc::Calculate(const TOutCallRec& call) {
  // Without a point the result is null and no number is used up; NextNumber relies on this check
  // when it dereferences the point.
  if (call.Point == nullptr) return nullptr;
  return NewResultFloat(*call.Point, NextNumber(call));
}

void TSessionNumIncRelative::FillDecl(TOutFuncDeclImpl& decl) const {
  FillNumIncDecl(decl, StaticClass(), "Сессионный инкремент относительный"_cp,
                 "Инкрементирует числовое значение в пределах объекта в пределах выборки"_cp);
}

int32_t TSessionNumIncRelative::NextNumber(const TOutCallRec& call) {
  // An object that is absent or not a TStructValImpl gives a null key, the same request the plain
  // variant makes.
  const auto* object = dynamic_cast<const TStructValImpl*>(call.Point->GetObj());
  return NextNumberFor(call, object != nullptr ? &object->Addr() : nullptr);
}

void TSessionNumIncInWords::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Сессионный инкремент прописью"_cp;
  decl.Fields.Symbol = decl.Fields.Caption;
  decl.Fields.Description = "Инкрементирует числовое значение в пределах выборки"_cp;
  decl.SourceType_ = kAtomicIDT;
  decl.Reversible_ = false;
}

TType* TSessionNumIncInWords::GetResultTypeFor(const TFuncPnt& point) const {
  return StandardTypeAtPoint(point, kStringIDT);
}

std::unique_ptr<TOutResult> TSessionNumIncInWords::Calculate(const TOutCallRec& call) {
  if (call.Point == nullptr) return nullptr;
  // On a fresh counter, a plain read gives 1 and an in-words read after it gives the words for 2.
  const int32_t number = NextSessionNumber(TSessionNumInc::CounterNameOf(*call.Point), nullptr);
  return NewResultString(*call.Point, NumberInWordsText(number, false));
}

}  // namespace zn
