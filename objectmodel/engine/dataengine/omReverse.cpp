// Reverse execution: every write of a value goes through the attribute's outgoing
// functional, which receives a reverse impulse and fills a modification point with the
// element's new value; the point then propagates like any change. When a calculated
// attribute is written, its REVERSE sockets write back into the sources what they must
// become, and the emission back skips the attribute the write started from.
#include <memory>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/dataengine/omSocketIterators.h"
#include "objectmodel/engine/dataengine/omValueAccess.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"

namespace zn {

namespace {

// The outgoing functional of the number (0: the default of the attribute's list-ness),
// made for this one write.
std::unique_ptr<TOutgoingFunc> MakeOutFunc(int32_t number, bool isList) {
  TFuncManager& manager = FuncManager();
  std::unique_ptr<TFuncEx> functional =
      manager.CreateFunc(fkOutgoing, manager.OutFuncOrDefault(number, isList));
  // Ownership moves in two steps: while the cast is being tested the functional still belongs to
  // the first pointer, so the error below also destroys it. The release comes after the cast has
  // succeeded, and from there the returned pointer is the owner.
  auto* outgoing = dynamic_cast<TOutgoingFunc*>(functional.get());
  if (outgoing == nullptr) RaiseError("нет исходящего функционала "_cp + IntToStr(number));
  functional.release();
  return std::unique_ptr<TOutgoingFunc>(outgoing);
}

// The type is local to this file, so the List methods hand the kind to ListWrite as a uint8_t and
// it is cast back there. A new kind needs its own case in that switch, since the impulse is
// created nowhere else.
enum class TListWrite { Insert, Delete, Erase, Update, Totalize };

}  // namespace

// Carries one write from opening the point to closing it; SetValue, SetStructValue, ListWrite and
// ReverseCalc all end here. ReverseCalc alone passes skip and params. For the others skip is null,
// and the functional gets default-constructed parameters.
void TDataEngineImpl::ReverseExec(TStructValImpl& object, TAttr& attr, bool* changed,
                                  const TSkipSource* skip, const TReverseImpulse& impulse,
                                  TOutgoingFunc& functional, int32_t element,
                                  const TReverseParams* params) {
  const TOutFuncDecl* declaration = functional.GetDecl();
  // The old value is loaded into the point just when both hold: the functional's declaration asks
  // for it and the attribute's store is dynamic. A functional without a declaration gets no old
  // value.
  const bool loadOld = declaration != nullptr && declaration->NeedsOldValueWhenDynamic() &&
                       StoreOfAttr(attr).IsDynamic();
  std::unique_ptr<TModifyCustom> point = BeginModify(object, attr, loadOld, element);
  try {
    TFullOutReverseExec exec(*point, impulse, params != nullptr ? *params : TReverseParams{});
    functional.Reverse(exec);
    // Called before the point is closed, because the calculating functional may still alter the
    // new value. It stands inside the try so that an exception from it closes the point as failed
    // too.
    NotifyReverseWrite(*point);
  } catch (...) {
    // A failed write still has to close its point: false marks the failure, and the null arguments
    // mean that the caller's changed flag and the skip source take no part. The exception then
    // goes on to the caller.
    EndModify(point, false, nullptr, nullptr, true);
    throw;
  }
  // Stands outside the try on purpose: if closing the point throws, the handler above does not
  // close it a second time.
  EndModify(point, true, changed, skip, true);
}

// A calculating functional that asked for it hears of the hand-written new value.
void TDataEngineImpl::NotifyReverseWrite(TModifyCustom& point) {
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(point.Attribute().CalcFunc());
  // The modifier is tested first because the new value handed to AfterReverse at the end is taken
  // from it.
  if (calc == nullptr || !point.HasModifier()) return;
  const TInFuncDecl* declaration = calc->GetInDecl();
  if (declaration == nullptr || !declaration->WantsReverseNotice()) return;
  // A write that leaves the value as it was is not announced.
  if (!point.IsChanged()) return;
  // The point itself: a functional may read its sources through it or change the value
  // that is about to be written.
  calc->AfterReverse(point, point.Modifier()->GetNewValue());
}

// Turns raw bytes or an atom into a value node of the right type and writes it as a single
// impulse. The node is built by the outgoing functional if it has one to offer, otherwise from the
// attribute's own type. When an atom is given, data and size are ignored.
void TDataEngineImpl::SetValue(TStructValImpl& object, TAttr& attr, bool* changed,
                               int32_t outFunc, int32_t size, const void* data,
                               const TAtomValue* atom, int32_t element) {
  std::unique_ptr<TOutgoingFunc> functional = MakeOutFunc(outFunc, attr.isList());
  TFuncPnt point(object.GetType(), &attr, ifkNone, element);
  std::unique_ptr<TCustomVal> node = functional->NewValueFor(point);
  // An element of an array (element 1 and above) is one atom of the element type: the
  // functional's node is the whole array's.
  if (node && attr.isArray() && element > 0 && node->AsAtomNode() == nullptr) node.reset();
  // Reached when the functional offered no node or when its array node was dropped above. The new
  // atom has the attribute's element type, with complexity 1 for an interval and 0 otherwise.
  if (!node) node = CreateAtomValOfType(attr.GetRefType(), attr.isInterval() ? 1 : 0, nullptr, 0);
  TAtomValue* target = GetAtomOfOrNil(node.get());
  if (target == nullptr) RaiseError("нет атома значения"_cp);
  // Atoms of the same class are assigned directly. An atom of another class passes its bytes
  // through SetData, where a null atom becomes a null pointer with size 0. Without an atom the raw
  // data is used, and a size of 0 or less counts as no data even if the pointer is set: size 4
  // passes four bytes, size 0 passes nullptr and 0.
  if (atom != nullptr && &atom->AtomClass() == &target->AtomClass())
    target->Assign(atom);
  else if (atom != nullptr)
    target->SetData(atom->IsNull() ? nullptr : TAtomValue::SafeData(atom),
                    atom->IsNull() ? 0 : TAtomValue::SafeDataSize(atom));
  else
    target->SetData(size > 0 ? data : nullptr, size > 0 ? size : 0);
  // The impulse is built on a bare pointer to the node, which therefore stays owned by this method
  // until ReverseExec has returned.
  TSingleReverseImpulse impulse(node.get());
  ReverseExec(object, attr, changed, nullptr, impulse, *functional, element);
}

// Needs no conversion, unlike SetValue: the impulse points straight at the caller's structure,
// which must stay alive during the call.
void TDataEngineImpl::SetStructValue(TStructValImpl& object, TAttr& attr, bool* changed,
                                     int32_t outFunc, TStructValImpl& value, int32_t element) {
  std::unique_ptr<TOutgoingFunc> functional = MakeOutFunc(outFunc, attr.isList());
  TSingleReverseImpulse impulse(&value);
  ReverseExec(object, attr, changed, nullptr, impulse, *functional, element);
}

void TDataEngineImpl::SetAtomValue(const TAtomPath& path, const void* data, bool* changed,
                                   int32_t outFunc, int32_t size) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  // The path lookup fills in attr and element besides returning the owner. The owner is held here
  // until the write is finished, because SetValue works on it by reference.
  std::unique_ptr<TStructValImpl> owner = CurrentPathOwner(path, attr, element);
  SetValue(*owner, *attr, changed, outFunc, size, data, nullptr, element);
}

// Same write as SetAtomValue, but the path starts from the object at the given address instead of
// the current one.
void TDataEngineImpl::SetAtomValueAt(const TAtomDataAddr& address, const TAtomPath& path,
                                     const void* data, bool* changed, int32_t outFunc,
                                     int32_t size) {
  // Declared before the owner taken from it, so it is destroyed after the owner.
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValImpl> owner = object->CreatePathOwner(path, attr, element);
  SetValue(*owner, *attr, changed, outFunc, size, data, nullptr, element);
}

// Common body of the five list writes: builds the key and item atoms, picks the impulse for the
// kind and sends it through a list functional. No changed flag is passed on, so callers do not
// learn whether the list really changed.
void TDataEngineImpl::ListWrite(uint8_t kind, const TAtomPath& path, const void* key,
                                int32_t keySize, const void* data, int32_t dataSize,
                                int32_t outFunc) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValImpl> owner = CurrentPathOwner(path, attr, element);
  std::unique_ptr<TAtomValue> keyAtom;
  // The key is converted to the attribute's key type. For an attribute without a key type the
  // given key is ignored and the impulse gets a null key.
  if (attr->KeyType != nullptr) keyAtom = CreateTypeAtom(attr->KeyType, attr->KeyComplex, key, keySize);
  std::unique_ptr<TAtomValue> item;
  // Null data means no item, not an empty one: a delete given a key and null data produces an
  // impulse with a key atom and a null item.
  if (data != nullptr) item = CreateTypeAtom(attr->GetRefType(), 0, data, dataSize);
  std::unique_ptr<TReverseImpulse> impulse;
  switch (static_cast<TListWrite>(kind)) {
    case TListWrite::Insert:
      impulse = std::make_unique<TInsertListReverseImpulse>(keyAtom.get(), item.get());
      break;
    case TListWrite::Delete:
      impulse = std::make_unique<TDeleteListReverseImpulse>(keyAtom.get(), item.get());
      break;
    case TListWrite::Erase:
      impulse = std::make_unique<TEraseListReverseImpulse>(keyAtom.get(), item.get());
      break;
    case TListWrite::Update:
      impulse = std::make_unique<TUpdateListReverseImpulse>(keyAtom.get(), item.get());
      break;
    case TListWrite::Totalize:
      impulse = std::make_unique<TTotalizeListReverseImpulse>(keyAtom.get(), item.get());
      break;
  }
  // List-ness is passed as true whatever the attribute says, so number 0 selects the default list
  // functional here.
  std::unique_ptr<TOutgoingFunc> functional = MakeOutFunc(outFunc, true);
  ReverseExec(*owner, *attr, nullptr, nullptr, *impulse, *functional, element);
}

void TDataEngineImpl::ListInsert(const TAtomPath& path, const void* key, int32_t keySize,
                                 const void* data, int32_t dataSize, int32_t outFunc) {
  ListWrite(static_cast<uint8_t>(TListWrite::Insert), path, key, keySize, data, dataSize, outFunc);
}

void TDataEngineImpl::ListDelete(const TAtomPath& path, const void* key, int32_t keySize,
                                 const void* data, int32_t dataSize, int32_t outFunc) {
  ListWrite(static_cast<uint8_t>(TListWrite::Delete), path, key, keySize, data, dataSize, outFunc);
}

// Erase, update and totalize always go through the default list functional.
void TDataEngineImpl::ListErase(const TAtomPath& path, const void* key, int32_t keySize,
                                const void* data, int32_t dataSize, int32_t) {
  ListWrite(static_cast<uint8_t>(TListWrite::Erase), path, key, keySize, data, dataSize, 0);
}

void TDataEngineImpl::ListUpdate(const TAtomPath& path, const void* key, int32_t keySize,
                                 const void* data, int32_t dataSize, int32_t) {
  ListWrite(static_cast<uint8_t>(TListWrite::Update), path, key, keySize, data, dataSize, 0);
}

void TDataEngineImpl::ListTotalize(const TAtomPath& path, const void* key, int32_t keySize,
                                   const void* data, int32_t dataSize, int32_t) {
  ListWrite(static_cast<uint8_t>(TListWrite::Totalize), path, key, keySize, data, dataSize, 0);
}

// Pushes the value written into a calculated attribute back to its sources. For each matching
// REVERSE socket the functional works out a reverse value from the point and the parameter's other
// values; the sources are then walked and written one by one through ReverseExec. An attribute
// without a calculating functional is left alone.
void TDataEngineImpl::ReverseCalc(TModifyCustom& point, bool* changed) {
  TAttr& attr = point.Attribute();
  auto* functional = dynamic_cast<TCalcIncomingFunc*>(attr.CalcFunc());
  if (functional == nullptr) return;
  TStructValImpl& object = point.Object();
  for (TSocket* socket : attr.OrderedSockets()) {
    if (!socket->HasOption(TSocket::REVERSE)) continue;
    // A socket with Element 0 serves every element, any other just its own: for a point on element
    // 2, sockets with Element 0 or 2 run and one with Element 3 is passed over.
    if (socket->Element != 0 && socket->Element != point.Element()) continue;
    TFullInExec exec(point, ifkCalculate, nullptr);
    exec.ParamIndex = socket->INParam;
    // The parameter's other values (the reverse socket's own left out), kept while the
    // functional computes from them.
    std::vector<std::unique_ptr<TCustomVal>> kept;
    std::vector<TCustomVal*> others;
    if (!functional->NeedsNoParamValues()) {
      std::unique_ptr<TGetParamDataRec> values =
          OpenParamData(point, socket->INParam, false, nullptr, ifkCalculate);
      // Has to be set before the first NextParamData, otherwise the value coming through this very
      // socket would be counted among the others.
      values->skipIds_ = socket->IDS;
      while (NextParamData(*values)) {
        // Values are cloned because the reader moves on with each step; kept owns the clones and
        // others lists them for the functional.
        kept.push_back(TCustomVal::Clone(values->Value(), true));
        others.push_back(kept.back().get());
      }
    }
    std::unique_ptr<TCustomVal> reverse = functional->ReverseValue(exec, socket->INParam, others);
    // Iteratively the functional shares the reverse value out source by source.
    const bool iterative = functional->ParamIsIterative(socket->INParam);
    std::unique_ptr<TIterativeReverseParams> iteration;
    if (iterative) {
      int32_t farElement = 0;
      const TAttr* far = GetSocketSourceEnd(*socket, farElement);
      // The far attribute's exactness tells the functional how finely to share the value out; it
      // is 0 when the socket has no far attribute.
      iteration = std::make_unique<TIterativeReverseParams>(
          &point.GetModifier(), far != nullptr ? far->Exactness : uint16_t{0}, socket->INParam,
          &exec);
      // Borrowed: reverse stays the owner and outlives the loop over the sources.
      iteration->ReverseValue = reverse.get();
      functional->BeginIterativeReverse(*iteration);
    }
    int32_t element = 0;
    // Kind 1 keeps the element of the written point, so a write to element 3 reads the sources for
    // element 3. Kind 2 works with element 0 whatever was written. Kind 0 is not allowed on a
    // reverse socket.
    switch (ChooseWaveKind(*socket)) {
      case 0:
        RaiseError("недопустимая ветка"_cp);
      case 1:
        element = point.Element();
        break;
      case 2:
        element = 0;
        break;
      default:
        CaseOutOfRange("ChooseWaveKind(ReverseSocket)");
    }
    bool notWorked = false;
    std::unique_ptr<TValRef> context;
    if (socket->GetCtxS != nullptr)
      context = GetValueViaSocket(object, socket->GetCtxA, &notWorked, element, *socket->GetCtxS);
    // Without a valid context the sources cannot be determined, so the write fails here before
    // this socket's sources are touched.
    if (notWorked)
      throw ETransactError(
          "реверс не смог отработать, так как реверсный источник находится в деотработанном "
          "состоянии"_cp,
          1, point.Element(), &attr, CloneAsDataAddr(&object.Addr()));
    // The impulse argument is null, so the iterator leaves out no object as the origin of a wave.
    // The written object serves both as start and as owner.
    TGetIterator sources(&object, nullptr, TValRef::GetVal(context.get()), &object, element,
                         socket->GetS, socket->GetA);
    const TInParam* param = functional->GetParamDecl(socket->INParam);
    // Reading the sources' old values is skipped unless the functional shares iteratively and the
    // parameter wants them. A parameter without a declaration counts as wanting them.
    sources.NoValues = !iterative || (param != nullptr && !param->WantsValues());
    while (sources.Next()) {
      TStructValImpl* source = sources.CurrentObject();
      auto* sourceAttr = const_cast<TAttr*>(sources.CurrentAttr());
      const TSocket* sourceSocket = sources.CurrentSocket();
      if (source == nullptr || sourceAttr == nullptr || sourceSocket == nullptr) continue;
      TCustomVal* value = reverse.get();
      if (iterative) {
        iteration->SourceValue = sources.Value();
        iteration->SourceKey = sources.Context();
        // Cleared before each step so that a result left from the previous source cannot be
        // written into this one.
        iteration->Result.reset();
        // False passes over this source alone; the loop goes on with the next.
        if (!functional->IterativeReverseStep(*iteration)) continue;
        value = iteration->Result.get();
      }
      auto* own = dynamic_cast<TOutgoingFunc*>(sourceSocket->Func());
      std::unique_ptr<TOutgoingFunc> made;
      // A source socket without an outgoing functional of its own falls back to the default for
      // the source attribute, which lives just for this one write.
      if (own == nullptr) {
        made = MakeOutFunc(0, sourceAttr->isList());
        own = made.get();
      }
      TSingleReverseImpulse impulse(value);
      // Names the object, socket and element the write came from, so that the change emitted by
      // the source does not run back into them.
      const TSkipSource skip{&object, socket->IDS, point.Element()};
      // The parameters as a read through this chain has them: the source's read by its
      // socket's route (given with the route), the target's by the reverse socket's
      // (given with a value).
      TReverseParams params;
      params.Source = sources.SourceParam();
      params.HasSource = sourceSocket->GetCtxS != nullptr || params.Source != nullptr;
      params.Target = TValRef::GetVal(context.get());
      params.HasTarget = params.Target != nullptr;
      ReverseExec(*source, *sourceAttr, changed, &skip, impulse, *own,
                  sourceSocket->ElementFor(element), &params);
    }
  }
}

}  // namespace zn
