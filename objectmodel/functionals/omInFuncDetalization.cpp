/*
 * Creates an object for each object of a source list that is not skipped, and joins it to the
 * target list by setting its back reference to the owner. An impulse reaches Detalize, which
 * builds a TDetalization; that asks the functional for its rules once, collects the actions for
 * the source objects and runs them, or hands them to the session as late actions. The subclasses
 * differ in parameters and in the rules they answer. One family takes the source list as parameter
 * 1; the other, built on TInFunc_ListOfValues, takes it as parameter 2 and leaves impulses of the
 * values to that base.
 */
#include "objectmodel/functionals/omInFuncDetalization.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

// Constant initialisation makes the log exist before any constructor of a static object runs; the
// two functions below open and close it.
constinit TUnitLog gInFuncDetalizationLog("omInFuncDetalization");

void RegisterInFuncDetalization() {
  gInFuncDetalizationLog.Open();
}

void UnregisterInFuncDetalization() {
  gInFuncDetalizationLog.Close();
}

namespace {

// Standard types of the parameters.
constexpr uint8_t kLogicIDT = 4;
constexpr uint8_t kNumbersIDT = 14;
constexpr uint8_t kClassIDT = 29;
constexpr uint8_t kStdClassIDT = 31;
// Shapes: non-array list base, non-array single base, every shape.
constexpr uint8_t kListShapes = 152;
constexpr uint8_t kAtomShapes = 168;
constexpr uint8_t kAnyShapes = 252;

constexpr std::string_view kEmpty = "<empty>";

// --- Declarations --------------------------------------------------------------------

// A parameter whose sources may be several (a fill or type attribute), or one.
TInParamRec& AddParam(TInFuncDeclImpl& decl, std::string_view caption, std::string_view hint,
                      bool multiSource) {
  TInParamRec& param = decl.Params_.AddParam(caption, hint, multiSource, false);
  param.HandlesUnset = true;
  param.HandlesReset = true;
  param.AllowsSetSource = true;
  return param;
}

// A parameter that only keeps the numbering; it has no type, so it cannot be connected.
void AddFiller(TInFuncDeclImpl& decl) {
  AddParam(decl, kEmpty, kEmpty, false);
}

// The source list: several sources, unset handled, no reset.
TInParamRec& AddSourceList(TInFuncDeclImpl& decl, std::string_view caption) {
  TInParamRec& param = decl.Params_.AddParam(caption, "", true, false);
  param.HandlesUnset = true;
  param.AllowsSetSource = true;
  return param;
}

// The value is read as a number, the count of source objects from which creation is late. Callers
// must add it as parameter 5, the number GetLateThreshold reads.
void AddLateParam(TInFuncDeclImpl& decl) {
  AddParam(decl, "Позднее создание объектов(false)"_cp, "Для огромных транзакций"_cp, false);
}

void SetSortedParam(TInParamRec& param) {
  param.Caption_ = "Список, сортированный по адресу объекта"_cp;
  param.Hint.clear();
}

TInParamRec& AddTypeAttrParam(TInFuncDeclImpl& decl) {
  return AddParam(decl, "Атриубт - тип создаваемого объекта."_cp,
                  "Берется тип атрибута. Атрибут должен располагаться в классе, чей список используется, как источник значения."_cp,
                  true);
}

// The texts of the variants with a fill attribute, and their class.
void SetFillTexts(TInFuncDeclImpl& decl, const TClassInfo& funcClass) {
  decl.Fields.Caption = "Детализация расширенная"_cp;
  decl.Fields.Description = "Создание списка объектов по исходному списку с указанием атрибута заполнения"_cp;
  decl.Fields.FuncClass = &funcClass;
}

// The fill attribute is parameter first, the type attribute the next one: IDT and shapes,
// 0 for another parameter.
uint8_t FillParamTypeId(int32_t n, int32_t first) {
  // With first 2 the numbers 2 and 3 get the class type, with first 3 the numbers 3 and 4. The 0
  // for the rest makes the caller ask its parent class.
  return n == first || n == first + 1 ? kClassIDT : 0;
}

uint8_t FillParamShapes(int32_t n, int32_t first) {
  if (n == first) return kAtomShapes;
  return n == first + 1 ? kAnyShapes : 0;
}

TType* StandardType(const TFuncPnt& point, uint8_t idt) {
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(idt) : nullptr;
}

// --- Values --------------------------------------------------------------------------

TListVal* AsList(TCustomVal* value) {
  return dynamic_cast<TListVal*>(value);
}

// The object address an element holds; anything else is a metadata error.
const TAtomDataAddr& ElementAddr(TListVal& list) {
  const auto* address = dynamic_cast<const TAtomDataAddr*>(list.GetValueAtom());
  if (address == nullptr) throw EInvalidCast();
  return *address;
}

// Whether the sorted list holds the object: as the key of a list with keys, as the
// element of a list without (an outer list of objects is sorted by their addresses).
bool SortedHolds(TCustomVal* sorted, const TAtomDataAddr& object) {
  TListVal* list = AsList(sorted);
  // No list or an empty one holds nothing, so a sorted list that could not be read causes no
  // source object to be skipped.
  if (list == nullptr || list->Count() == 0) return false;
  return list->HasKey() ? list->Find(0, &object, nullptr) : list->Find(0, nullptr, &object);
}

// The value of parameter n read at the point when it is a list; else the value is freed,
// the metadata error logged under the class's name, and nil answered (also when the
// read fails).
template <typename F>
std::unique_ptr<TCustomVal> SortedListOf(F& func, TInFrame& frame, int32_t n, std::string_view className) {
  std::unique_ptr<TCustomVal> value;
  try {
    value = func.GetParamValueAt(frame, n);
  } catch (const std::exception&) {
    // A failed read then takes the same way as a value that is no list: it is logged, and the
    // detalization goes on without skipping.
    value.reset();
  }
  if (AsList(value.get()) != nullptr) return value;
  gInFuncDetalizationLog.Write(
      std::string(className) +
      ".GetObjSortedList: Ошибка в построеных метаданных. Источникм значения ожидался список."_cp);
  return nullptr;
}

// The attribute of the object's class with the IDA; nil when the class has none.
TAttr* AttrOfClass(const TType* type, int32_t ida) {
  // An IDA of 0 means no attribute here and in the rules, and HasIDA is asked before GetAttr.
  return type != nullptr && ida != 0 && type->HasIDA(ida) ? type->Attrs()->GetAttr(ida) : nullptr;
}

// The IDA at the far end of parameter n's connection and the element it names there.
int32_t ParamSourceIda(const TInFrame& frame, int32_t n, int32_t& element) {
  TAttr* attr = frame.ParamSourceAttr(n, element);
  if (attr == nullptr) element = 0;
  return attr != nullptr ? attr->IDA : 0;
}

// --- The walk ------------------------------------------------------------------------

// One detalization: what the rules answered, prepared once, and the actions collected.
class TDetalization {
 public:
  // Keeps references to the frame and the rules, so it may live only within the call that made it.
  // An error raised in Prepare comes before any action is collected.
  TDetalization(TInFrame& frame, TDetalizationRules& rules, TType* sourceType, int32_t sourceCount)
      : frame_(frame), rules_(rules) {
    Prepare(sourceType, sourceCount);
  }

  // Every source object of the list in its order, numbered from 1 on.
  void AddList(TListVal& list) {
    const int32_t count = list.Count();
    for (int32_t i = 0; i < count; ++i) {
      list.SetPosition(i);
      // A copy, so that the address does not depend on the list's position while the object is
      // detailed.
      std::unique_ptr<TAtomDataAddr> source = CloneAsDataAddr(&ElementAddr(list));
      AddDetail(*source, i + 1);
    }
  }
  void AddOne(const TAtomDataAddr& source, int32_t number) { AddDetail(source, number); }

  // The collected actions through the data engine, in order; the session's current object
  // is taken out for the run and put back afterwards, also on a failure.
  void Run() {
    // Also the way out when creation is late, since Add then puts nothing into actions_.
    if (actions_.empty()) return;
    TSessionContextImpl& context = ThreadContextImpl();
    // The collected settings act on the current object, so the one in use by the caller must be
    // out of their way.
    std::unique_ptr<TStructValImpl> kept = context.TakeCurrentObject();
    try {
      for (const std::unique_ptr<TCustomTransactionAction>& action : actions_)
        context.Engine().ExecuteAction(*action, deCollect);
    } catch (...) {
      PutBack(context, std::move(kept));
      throw;
    }
    PutBack(context, std::move(kept));
  }

 private:
  void Prepare(TType* sourceType, int32_t sourceCount) {
    const TAttr& target = frame_.Attr();
    const TAttr* own = &target;
    // The class of the actual object may declare the attribute under the same IDA; its
    // declaration, and so its back reference, goes before the frame's.
    if (auto* object = dynamic_cast<TStructValImpl*>(frame_.Exec().GetObjPnt()))
      if (TAttr* declared = AttrOfClass(object->GetType(), target.IDA)) own = declared;
    const TAttr* link = own->OppositeAttr;
    // Without the back reference a new object could not join the list.
    if (link == nullptr)
      RaiseError("Детализация: у целевого списка нет обратного атрибута: "_cp + target.GetFullName());
    linkIda_ = link->IDA;
    // An array back reference is written in element 1, any other in element 0.
    linkElement_ = link->isArray() ? 1 : 0;
    elementClass_ = target.GetRefType();
    if (elementClass_ == nullptr)
      RaiseError("Детализация: у целевого списка нет класса элементов: "_cp + target.GetFullName());
    autoFill_ = rules_.GetAutoFillAttr(frame_, elementClass_, autoFillElement_, sourceType);
    typeIda_ = rules_.GetTypeAttr(frame_);
    const int32_t threshold = rules_.GetLateThreshold(frame_);
    skips_ = rules_.SkipsExisting();
    if (skips_) sorted_ = rules_.GetObjSortedList(frame_);
    // A threshold of 0 turns late creation off. With 100 a count of 99 runs at once and 100 is
    // late; the count includes objects that are skipped afterwards.
    late_ = threshold != 0 && sourceCount >= threshold;
    owner_ = frame_.ObjectAddr();
    if (owner_ == nullptr) RaiseError("Детализация: нет адреса объекта"_cp);
  }

  void AddDetail(const TAtomDataAddr& source, int32_t number) {
    // A skipped object still uses up its number: if the second of three is skipped, the others
    // keep 1 and 3.
    if (skips_ && SortedHolds(sorted_.get(), source)) return;
    TType* created = ClassFor(source);
    // The order matters: the new object must be the current one before its back reference and fill
    // attribute are set. With a fill attribute a source object yields three actions, without one
    // two, all under the same number.
    auto create = std::make_unique<TActionCreateNewObject>();
    create->SetTypeId(created->IDT);
    Add(std::move(create), number);
    Add(SetAction(linkIda_, linkElement_, *owner_), number);
    if (autoFill_ != 0) Add(SetAction(autoFill_, autoFillElement_, source), number);
  }

  // The element class, or the referenced class of the source's type attribute when that
  // is the element class or inherits from it.
  TType* ClassFor(const TAtomDataAddr& source) const {
    // Saves loading the source object when there is no type attribute.
    if (typeIda_ == 0) return elementClass_;
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(source);
    const TAttr* attr = AttrOfClass(object->GetType(), typeIda_);
    TType* type = attr != nullptr ? attr->GetRefType() : nullptr;
    // A class that does not inherit from the element class, or none at all, falls back to the
    // element class without an error.
    return type != nullptr && type->GetISA(elementClass_) ? type : elementClass_;
  }

  // The setting of one attribute (one step) of the session's current object.
  static std::unique_ptr<TCustomTransactionAction> SetAction(int32_t ida, int32_t element,
                                                             const TAtomDataAddr& value) {
    auto action = std::make_unique<TActionSetAtomValue>();
    action->SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(ida)}, {element}));
    action->SetData(TAtomValue::SafeData(&value), TAtomValue::SafeDataSize(&value));
    return action;
  }

  // Only the late way uses the number, which is the same for the actions of one source object.
  void Add(std::unique_ptr<TCustomTransactionAction> action, int32_t number) {
    if (late_)
      ThreadContextImpl().AddLateAction(*action, number);
    else
      actions_.push_back(std::move(action));
  }

  static void PutBack(TSessionContextImpl& context, std::unique_ptr<TStructValImpl> kept) {
    if (context.HasBlock()) context.SetCurrentObject(std::move(kept));
  }

  TInFrame& frame_;
  TDetalizationRules& rules_;
  // The back reference in the element class; owner_ is what gets written to it.
  int32_t linkIda_ = 0;
  int32_t linkElement_ = 0;
  TType* elementClass_ = nullptr;
  int32_t autoFill_ = 0;
  int32_t autoFillElement_ = 0;
  int32_t typeIda_ = 0;
  bool skips_ = false;
  bool late_ = false;
  // Nil when nothing is skipped or the list could not be read; SortedHolds accepts that.
  std::unique_ptr<TCustomVal> sorted_;
  std::unique_ptr<TAtomDataAddr> owner_;
  // Stays empty while late_ is set.
  std::vector<std::unique_ptr<TCustomTransactionAction>> actions_;
};

// The source list, then the single object, detailed; nothing while recorded
// transactions are re-executed or when there is nothing to detail.
void Detalize(TInFrame& frame, TDetalizationRules& rules, TCustomVal* value, const TAtomDataAddr* single) {
  if (frame.IsReexecMode()) return;
  TListVal* list = AsList(value);
  const int32_t count = list != nullptr ? list->Count() : 0;
  // A null address or one whose Ido is 0 counts as no object.
  const bool one = single != nullptr && !single->IsNull() && single->GetIdo() != 0;
  // Leaves before Prepare, so a target without back reference raises its error only when there is
  // something to detail.
  if (count == 0 && !one) return;
  // Without a list the source type is nil. The count covers both kinds of source: three list
  // elements and a single object give 4, and the single one gets number 4.
  TDetalization detalization(frame, rules, list != nullptr ? list->GetType() : nullptr, count + (one ? 1 : 0));
  if (count > 0) detalization.AddList(*list);
  if (one) detalization.AddOne(*single, count + 1);
  detalization.Run();
}

// An unset or reset impulse: the reset detalizes, the unset leaves everything as it is.
template <typename F>
void OnReset(uint8_t phase, F detalize) {
  // The work is passed in as a function, so an unset does not even read the source.
  switch (phase) {
    case wpReset:
      detalize();
      return;
    case wpUnset:
      return;
    default:
      CaseOutOfRange("D.Phase");
  }
}

// A value state that asks for the calculation (never written, emptied), or a list that
// is empty: in its pending modifier, or stored.
bool EmptyOrUncalculated(TStructVal& object, const TAttr& attr, int32_t element) {
  // The value states are read from a TStructValImpl; for another kind of object no calculation is
  // asked for.
  auto* impl = dynamic_cast<TStructValImpl*>(&object);
  if (impl == nullptr) return false;
  const uint8_t state = impl->GetState(attr.IDA, element);
  if (state == vsNeverWritten || state == vsEmpty) return true;
  if (!attr.isList()) return false;
  // The pending value is not stored yet, so it is looked at in the modifier; one with two elements
  // needs no calculation, one with none does.
  if (state == vsPending) {
    TListVal* list = AsList(impl->GetModifier(attr.IDA, element).GetNewValue());
    return list == nullptr || list->Count() == 0;
  }
  if (state == 1) {
    std::unique_ptr<TCustomVal> stored = impl->GetAttrVal(attr.IDA, element);
    TListVal* list = AsList(stored.get());
      return list == nullptr || list->Count() == 0;
  }
  return false;
}

}  // namespace

// --- TInFunc_DetalizationCustom ------------------------------------------------------

void TInFunc_DetalizationCustom::FillDecl(TInFuncDeclImpl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  decl.ResultType = kClassIDT;
  decl.TargetShapes_ = kListShapes;
  // Becomes parameter 1, the number Calc_Again reads; subclasses append theirs from 2 on.
  AddSourceList(decl, "исходный список"_cp);
}

// Adds parameters 2 to 5. The filler at 4 is there so that the late threshold lands on 5.
void TInFunc_DetalizationCustom::AddFillParams(TInFuncDeclImpl& decl) {
  AddParam(decl, "атриубт для автозаполнения"_cp, "", true);
  AddTypeAttrParam(decl);
  AddFiller(decl);
  AddLateParam(decl);
}

// 0 means that the number is not known here. Subclasses test their own numbers first and pass the
// rest up to this table.
uint8_t TInFunc_DetalizationCustom::ParamTypeId(int32_t n) const {
  return n == 1 ? kStdClassIDT : n == 5 ? kNumbersIDT : 0;
}

uint8_t TInFunc_DetalizationCustom::ParamShapes(int32_t n) const {
  return n == 1 ? kListShapes : n == 5 ? kAtomShapes : 0;
}

TType* TInFunc_DetalizationCustom::GetParamType(int32_t n, const TFuncPnt& point) const {
  const uint8_t idt = ParamTypeId(n);
  // Fillers end here too, as no table gives them a type.
  if (idt == 0) CaseOutOfRange("Param");
  return StandardType(point, idt);
}

uint8_t TInFunc_DetalizationCustom::GetParamShapes(int32_t n, const TFuncPnt&) const {
  const uint8_t shapes = ParamShapes(n);
  if (shapes == 0) CaseOutOfRange("Index");
  return shapes;
}

bool TInFunc_DetalizationCustom::NeedsRecalculation(TStructVal& object, const TAttr& attr, int32_t element,
                                                    int32_t) const {
  return EmptyOrUncalculated(object, attr, element);
}

// An unset parameter gives 0, which turns late creation off, and so does 0.5; 1.5 and 2.5 both
// give 2.
int32_t TInFunc_DetalizationCustom::GetLateThreshold(TInFrame& frame) {
  std::unique_ptr<TCustomVal> value = GetParamValueAt(frame, 5);
  // The default rounding mode goes to the nearest integer, a half to the even one.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(NumberOrZero(value.get()))));
}

// No new value is set on the target list: its elements come in through the back references of the
// created objects. The source has to live until Detalize returns, which gets only a plain pointer.
void TInFunc_DetalizationCustom::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> source = GetParamValueAt(frame, 1);
  Detalize(frame, *this, source.get(), nullptr);
}

void TInFunc_DetalizationCustom::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  Detalize(frame, *this, TValRef::GetVal(data.NewValue.get()), nullptr);
}

void TInFunc_DetalizationCustom::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  // Of the event only the phase is used, so parameter 1 is read anew.
  OnReset(data.GetPhase(), [&] { Calc_Again(frame); });
}

void TInFunc_DetalizationCustom::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  OnReset(data.GetPhase(), [&] { Detalize(frame, *this, TValRef::GetVal(data.GetValue()), nullptr); });
}

// --- TInFunc_DetalizationSimple ------------------------------------------------------

void TInFunc_DetalizationSimple::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_DetalizationCustom::FillDecl(decl);
  decl.Fields.Caption = "Детализация простая"_cp;
  decl.Fields.Description = "Создание списка объектов по исходному списку с поиском атрибута автозаполнения"_cp;
  decl.Fields.FuncClass = &StaticClass();
  // This order gives 2 to autofill, 3 and 4 to fillers and 5 to the late threshold, as the number
  // tables expect.
  AddParam(decl, "автозаполнение"_cp, "Если не задано, то TRUE"_cp, false);
  AddFiller(decl);
  AddFiller(decl);
  AddLateParam(decl);
}

uint8_t TInFunc_DetalizationSimple::ParamTypeId(int32_t n) const {
  return n == 2 ? kLogicIDT : TInFunc_DetalizationCustom::ParamTypeId(n);
}

uint8_t TInFunc_DetalizationSimple::ParamShapes(int32_t n) const {
  return n == 2 ? kAtomShapes : TInFunc_DetalizationCustom::ParamShapes(n);
}

// The hint's "TRUE when not given" is only a text: an unset parameter fills nothing.
int32_t TInFunc_DetalizationSimple::GetAutoFillAttr(TInFrame& frame, TType* elementClass, int32_t& element,
                                                    TType* sourceType) {
  element = 0;
  std::unique_ptr<TCustomVal> value = GetParamValueAt(frame, 2);
  if (!LogicOrFalse(value.get()) || elementClass == nullptr || sourceType == nullptr) return 0;
  TAttr* attr = nullptr;
  // Starting from nil, NextAttr goes through the class's attributes; the first match ends the
  // search, so the order decides between several.
  while (elementClass->NextAttr(attr)) {
    const TType* referenced = attr->GetRefType();
    if (referenced != nullptr && referenced->GetISA(sourceType)) return attr->IDA;
  }
  return 0;
}

// --- TInFunc_DetalizationEx ----------------------------------------------------------

void TInFunc_DetalizationEx::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_DetalizationCustom::FillDecl(decl);
  SetFillTexts(decl, StaticClass());
  AddFillParams(decl);
}

uint8_t TInFunc_DetalizationEx::ParamTypeId(int32_t n) const {
  const uint8_t idt = FillParamTypeId(n, 2);
  return idt != 0 ? idt : TInFunc_DetalizationCustom::ParamTypeId(n);
}

uint8_t TInFunc_DetalizationEx::ParamShapes(int32_t n) const {
  const uint8_t shapes = FillParamShapes(n, 2);
  return shapes != 0 ? shapes : TInFunc_DetalizationCustom::ParamShapes(n);
}

// The parameter's value is not read. The attribute at the far end of its connection is the answer
// itself: connected to one with IDA 17, parameter 2 yields 17; unconnected it yields 0 and nothing
// is filled.
int32_t TInFunc_DetalizationEx::GetAutoFillAttr(TInFrame& frame, TType*, int32_t& element, TType*) {
  return ParamSourceIda(frame, 2, element);
}

int32_t TInFunc_DetalizationEx::GetTypeAttr(TInFrame& frame) {
  int32_t element = 0;
  return ParamSourceIda(frame, 3, element);
}

// --- TInFunc_DetalizationExActive ----------------------------------------------------

void TInFunc_DetalizationExActive::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_DetalizationEx::FillDecl(decl);
  decl.Fields.Caption = "НЕ Использовать (просто свободный индекс)"_cp;
  decl.Fields.FuncClass = &StaticClass();
  decl.Params_.Item(1)->IsList = true;
  // The filler 4 becomes the sorted list, so the late threshold can stay at 5.
  SetSortedParam(*decl.Params_.Item(4));
}

uint8_t TInFunc_DetalizationExActive::ParamTypeId(int32_t n) const {
  return n == 4 ? kClassIDT : TInFunc_DetalizationEx::ParamTypeId(n);
}

uint8_t TInFunc_DetalizationExActive::ParamShapes(int32_t n) const {
  return n == 4 ? kListShapes : TInFunc_DetalizationEx::ParamShapes(n);
}

std::unique_ptr<TCustomVal> TInFunc_DetalizationExActive::GetObjSortedList(TInFrame& frame) {
  return SortedListOf(*this, frame, 4, "TInFunc_DetalizationExActive");
}

// --- TInFunc_DetalizationCustom2 -----------------------------------------------------

void TInFunc_DetalizationCustom2::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_ListOfValues::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.ResultType = kClassIDT;
  decl.TargetShapes_ = kListShapes;
  // The base declaration comes first, so that this list is parameter 2, the number read and tested
  // below.
  AddSourceList(decl, "Исходный список"_cp);
}

uint8_t TInFunc_DetalizationCustom2::ParamTypeId(int32_t n) const {
  return n == 2 ? kStdClassIDT : 0;
}

uint8_t TInFunc_DetalizationCustom2::ParamShapes(int32_t n) const {
  return n == 2 ? kListShapes : 0;
}

TType* TInFunc_DetalizationCustom2::GetParamType(int32_t n, const TFuncPnt& point) const {
  const uint8_t idt = ParamTypeId(n);
  // Unlike the first family, a number not known here is no error but is passed on to the base
  // class.
  return idt != 0 ? StandardType(point, idt) : TInFunc_ListOfValues::GetParamType(n, point);
}

uint8_t TInFunc_DetalizationCustom2::GetParamShapes(int32_t n, const TFuncPnt& point) const {
  const uint8_t shapes = ParamShapes(n);
  return shapes != 0 ? shapes : TInFunc_ListOfValues::GetParamShapes(n, point);
}

bool TInFunc_DetalizationCustom2::NeedsRecalculation(TStructVal& object, const TAttr& attr, int32_t element,
                                                     int32_t) const {
  return EmptyOrUncalculated(object, attr, element);
}

void TInFunc_DetalizationCustom2::Calc_Again(TInFrame& frame) {
  // An impulse of the values is left to the base class completely and creates no objects here.
  if (ImpulseOfValues(frame)) {
    TInFunc_ListOfValues::Calc_Again(frame);
    return;
  }
  std::unique_ptr<TCustomVal> source = GetParamValueAt(frame, 2);
  Detalize(frame, *this, source.get(), nullptr);
}

void TInFunc_DetalizationCustom2::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  if (ImpulseOfValues(frame)) {
    TInFunc_ListOfValues::Calc_Direct(frame, data);
    return;
  }
  Detalize(frame, *this, TValRef::GetVal(data.NewValue.get()), nullptr);
}

void TInFunc_DetalizationCustom2::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  if (ImpulseOfValues(frame)) {
    TInFunc_ListOfValues::Calc_URData(frame, data);
    return;
  }
  OnReset(data.GetPhase(), [&] { Detalize(frame, *this, TValRef::GetVal(data.GetValue()), nullptr); });
}

void TInFunc_DetalizationCustom2::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  if (ImpulseOfValues(frame)) {
    TInFunc_ListOfValues::Calc_UREvent(frame, data);
    return;
  }
  OnReset(data.GetPhase(), [&] {
    std::unique_ptr<TCustomVal> source = GetParamValueAt(frame, 2);
    Detalize(frame, *this, source.get(), nullptr);
  });
}

void TInFunc_DetalizationCustom2::Calc_ListInsert(TInFrame& frame, const TListInsertIID& data) {
  // An insertion through any parameter other than the values and the source list is ignored;
  // SourceInserted lets a subclass detail the one new object.
  if (ImpulseOfValues(frame))
    TInFunc_ListOfValues::Calc_ListInsert(frame, data);
  else if (frame.ImpulseParam() == 2)
    SourceInserted(frame, data);
}

void TInFunc_DetalizationCustom2::Calc_ListDelete(TInFrame& frame, const TListDeleteIID& data) {
  // An object leaving the source list has no effect here: nothing that was created for it is
  // removed.
  if (ImpulseOfValues(frame)) TInFunc_ListOfValues::Calc_ListDelete(frame, data);
}

// --- TInFunc_DetalizationEx2 ---------------------------------------------------------

void TInFunc_DetalizationEx2::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_DetalizationCustom2::FillDecl(decl);
  SetFillTexts(decl, StaticClass());
  AddParam(decl, "атриубт для автозаполнения"_cp, "", true);
  AddTypeAttrParam(decl);
}

uint8_t TInFunc_DetalizationEx2::ParamTypeId(int32_t n) const {
  // The pair starts at 3 here, one further than in the first family, because the source list is at
  // 2.
  const uint8_t idt = FillParamTypeId(n, 3);
  return idt != 0 ? idt : TInFunc_DetalizationCustom2::ParamTypeId(n);
}

uint8_t TInFunc_DetalizationEx2::ParamShapes(int32_t n) const {
  const uint8_t shapes = FillParamShapes(n, 3);
  return shapes != 0 ? shapes : TInFunc_DetalizationCustom2::ParamShapes(n);
}

int32_t TInFunc_DetalizationEx2::GetAutoFillAttr(TInFrame& frame, TType*, int32_t& element, TType*) {
  return ParamSourceIda(frame, 3, element);
}

int32_t TInFunc_DetalizationEx2::GetTypeAttr(TInFrame& frame) {
  int32_t element = 0;
  return ParamSourceIda(frame, 4, element);
}

// --- TInFunc_DetalizationExActive2 ---------------------------------------------------

void TInFunc_DetalizationExActive2::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_DetalizationEx2::FillDecl(decl);
  decl.Fields.Caption = "Детализация активная 2"_cp;
  decl.Fields.Description =
      "Можно ставить вместо обратной ссылки! Поддерживает целевой список в актуальном состоянии"_cp;
  decl.Fields.FuncClass = &StaticClass();
  decl.Params_.Item(2)->IsList = true;
  // Appended as parameter 5, behind the type attribute at 4; SetSortedParam sets the caption, so
  // no text is given here.
  SetSortedParam(AddParam(decl, "", "", false));
}

uint8_t TInFunc_DetalizationExActive2::ParamTypeId(int32_t n) const {
  return n == 5 ? kClassIDT : TInFunc_DetalizationEx2::ParamTypeId(n);
}

uint8_t TInFunc_DetalizationExActive2::ParamShapes(int32_t n) const {
  return n == 5 ? kListShapes : TInFunc_DetalizationEx2::ParamShapes(n);
}

std::unique_ptr<TCustomVal> TInFunc_DetalizationExActive2::GetObjSortedList(TInFrame& frame) {
  return SortedListOf(*this, frame, 5, "TInFunc_DetalizationExActive2");
}

// Details only the inserted object, as number 1, and not the whole list again. Data that is no
// object address gives nil from the cast, and Detalize does nothing. The source type is nil on
// this way, which does not matter, since the fill attribute comes from the connection of parameter
// 3.
void TInFunc_DetalizationExActive2::SourceInserted(TInFrame& frame, const TListInsertIID& data) {
  Detalize(frame, *this, nullptr, dynamic_cast<const TAtomDataAddr*>(data.GetData()));
}

}  // namespace zn
