// The values of one parameter of an incoming functional, one after another: the values
// that came with the impulse (a direct impulse always, an unset or reset one only in its
// reset phase, before the socket's own values), the items of each feeding socket's get
// chain, and the values of constant sockets. Feeding sockets are taken in IDS order.
#include <memory>
#include <typeinfo>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omSourceFunc.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/dataengine/omSocketIterators.h"
#include "objectmodel/engine/dataengine/omValueAccess.h"

namespace zn {

TGetParamDataRec::TGetParamDataRec(TModifyCustom& point, int32_t paramIndex,
                                   bool onlyImpulseSocket, TFullIncomingImpulse* impulse,
                                   uint8_t kind)
    : TGetParamState(&point),
      modify_(point),
      kind_(kind),
      paramIndex_(paramIndex),
      onlyImpulseSocket_(onlyImpulseSocket),
      impulse_(impulse) {}

TGetParamDataRec::~TGetParamDataRec() = default;

std::unique_ptr<TGetParamDataRec> TDataEngineImpl::OpenParamData(TModifyCustom& point,
                                                                 int32_t paramIndex,
                                                                 bool onlyImpulseSocket,
                                                                 TFullIncomingImpulse* impulse,
                                                                 uint8_t kind) {
  return std::make_unique<TGetParamDataRec>(point, paramIndex, onlyImpulseSocket, impulse, kind);
}

void TDataEngineImpl::CloseParamData(std::unique_ptr<TGetParamDataRec>& record) {
  record.reset();
}

std::unique_ptr<TCustomVal> TDataEngineImpl::ForEachParamValue(TModifyCustom& point,
                                                               const TIncomingFunc& functional,
                                                               int32_t paramIndex,
                                                               TFullIncomingImpulse* impulse,
                                                               uint8_t kind) {
  // The cursor is freed on every way out, the failing one included.
  std::unique_ptr<TGetParamDataRec> values = OpenParamData(point, paramIndex, false, impulse, kind);
  TParamAccumRec record;
  record.Point = &point;
  record.ParamIndex = paramIndex;
  record.Source = values.get();
  while (NextParamData(*values)) functional.CalcParamValue(record);
  CloseParamData(values);
  return std::move(record.Accumulated);
}

bool TDataEngineImpl::FindParamSocket(const TModifyCustom& point, int32_t paramIndex,
                                      uint8_t kind, const TSocket*& socket, int32_t skipIds) {
  const TAttr& attr = point.Attribute();
  auto* next = const_cast<TSocket*>(socket);
  while (attr.NextSocket(next, 0)) {
    if (!next->isIn() || !(next->isMain() || next->isConstant())) continue;
    if (next->INParam != paramIndex || next->InFuncKind != kind) continue;
    if (next->Element != 0 && next->Element != point.Element()) continue;
    if (skipIds != 0 && next->IDS == skipIds) continue;
    socket = next;
    return true;
  }
  socket = nullptr;
  return false;
}

TAttr* TDataEngineImpl::GetSocketSourceEnd(const TSocket& socket, int32_t& element) {
  const TSocket* current = &socket;
  TCycleWatch<const TSocket*> watch(current);
  while (current->GetS != nullptr && current->GetS->GetS != nullptr) {
    if (watch.Revisits(current->GetS)) RaiseSocketChainCycle(NameOf(current->GetA));
    current = current->GetS;
  }
  element = current->GetS != nullptr ? current->GetS->Element : 0;
  return current->GetA;
}

uint16_t TDataEngineImpl::SetChainPrecision(const TSocket& socket) {
  // The walk nests along SetS until a main socket, as a set iterator does.
  const TSocket* current = &socket;
  while (current->SetS != nullptr && !current->SetS->isMain()) current = current->SetS;
  return current->SetA != nullptr ? current->SetA->Exactness : uint16_t{0};
}

TAttr* TDataEngineImpl::FindParamSourceAttr(int32_t paramIndex, uint8_t kind, int32_t element,
                                             const TAttr& attr, int32_t& sourceElement) {
  sourceElement = 0;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0)) {
    if (!socket->isIn() || !socket->isMain()) continue;
    if (socket->INParam != paramIndex || socket->InFuncKind != kind) continue;
    if (socket->Element != 0 && socket->Element != element) continue;
    return GetSocketSourceEnd(*socket, sourceElement);
  }
  return nullptr;
}

namespace {

// The impulse's own values when it came through the socket: a direct one always, an
// unset or reset one only in the reset phase.
bool ImpulseValues(const TFullIncomingImpulse* impulse, const TSocket* socket,
                   std::unique_ptr<TValRef>& value, std::unique_ptr<TValRef>& context) {
  if (impulse == nullptr || impulse->Socket() != socket) return false;
  const TInImpulseData* data = impulse->GetData();
  if (data == nullptr) return false;
  // TDirectIID is final: its records are told by their exact class, without the cast's
  // search through the hierarchy.
  if (typeid(*data) == typeid(TDirectIID)) {
    const auto* direct = static_cast<const TDirectIID*>(data);
    value = TValRef::CloneRef(direct->NewValue.get());
    context = TValRef::CloneRef(direct->Second.get());
    return true;
  }
  if (const auto* ur = dynamic_cast<const TURDataIID*>(data)) {
    if (ur->GetPhase() != wpReset) return false;
    value = TValRef::CloneRef(ur->GetValue());
    context = TValRef::CloneRef(ur->GetSecond());
    return true;
  }
  return false;
}

}  // namespace

// Opens the get iterator of the current socket for the element.
namespace {

// Whether the record is the change of one list element. A direct record, the commonest,
// is told by its exact class (it is final) without the cast's search.
bool IsListChange(const TInImpulseData* data) {
  return data != nullptr && !IsSurelyExactly<TDirectIID>(*data) &&
         dynamic_cast<const TListIterateIID*>(data) != nullptr;
}

}  // namespace

void TDataEngineImpl::StartParamIterator(TGetParamDataRec& record, int32_t element) {
  const TSocket& socket = *record.socket_;
  TStructValImpl& object = record.modify_.Object();
  TCustomVal* context = nullptr;
  // The impulse's source object is left out of the chain of the socket it came through
  // (its value came with the impulse), and only of that one. The change of one list
  // element brings no value of the socket's: its source is read along the chain as the
  // others are, the list as it is now.
  const bool throughThis = record.impulse_ != nullptr && record.impulse_->Socket() == &socket;
  const bool skipsSource = throughThis && !IsListChange(record.impulse_->GetData());
  if (throughThis) {
    context = record.impulse_->Context();
  } else if (socket.GetCtxS != nullptr) {
    record.socketContext_ = GetValueViaSocket(object, socket.GetCtxA, nullptr, element, *socket.GetCtxS);
    context = TValRef::GetVal(record.socketContext_.get());
  }
  record.iterator_ = std::make_unique<TGetIterator>(&object, skipsSource ? record.impulse_ : nullptr,
                                                    context, &object,
                                                    element, socket.GetS, socket.GetA);
}

// Enters the socket: the impulse's values are due first, then its chain.
void TDataEngineImpl::EnterParamSocket(TGetParamDataRec& record) {
  record.state_ = 1;
  record.impulseConsumed_ = false;
  record.iterator_.reset();
  record.packageElem_ = 0;
  const TSocket& socket = *record.socket_;
  if (socket.isMain()) {
    const bool package = socket.isPkgStart && record.modify_.Element() == 0;
    record.packageElem_ = package ? 1 : 0;
    if (!package || socket.PackagePower >= 1)
      StartParamIterator(record, package ? 1 : record.modify_.Element());
  }
}

bool TDataEngineImpl::NextParamData(TGetParamDataRec& record) {
  for (;;) {
    switch (record.state_) {
      case 0:
        record.socket_ = nullptr;
        record.impulseConsumed_ = false;
        if (record.onlyImpulseSocket_) {
          record.socket_ = record.impulse_ != nullptr ? record.impulse_->Socket() : nullptr;
        } else {
          FindParamSocket(record.modify_, record.paramIndex_, record.kind_, record.socket_,
                          record.skipIds_);
        }
        if (record.socket_ == nullptr) {
          record.state_ = 3;
          return false;
        }
        EnterParamSocket(record);
        continue;
      case 1: {
        const TSocket& socket = *record.socket_;
        if (socket.isConstant()) {
          record.state_ = 2;
          const auto* source = dynamic_cast<const TSourceFunc*>(socket.SourceFunc());
          if (source == nullptr) continue;
          const auto* functional = dynamic_cast<const TIncomingFunc*>(
              record.modify_.Attribute().GetInFunc(record.kind_));
          const TInParam* param =
              functional != nullptr ? functional->GetParamDecl(record.paramIndex_) : nullptr;
          const TFuncPnt at(record.modify_.GetType(), &record.modify_.Attribute(), record.kind_,
                            record.modify_.Element());
          TType* paramType = SourceParamType(functional, record.paramIndex_, at);
          record.value_ =
              std::make_unique<TValRef>(source->GetValue(&record.modify_.Object(), param, paramType));
          record.context_.reset();
          ++record.ordinal_;
          return true;
        }
        if (!socket.isMain()) CaseOutOfRange("Rec.CurSocket.Kind");
        if (!record.impulseConsumed_) {
          record.impulseConsumed_ = true;
          if (ImpulseValues(record.impulse_, &socket, record.value_, record.context_)) {
            ++record.ordinal_;
            return true;
          }
        }
        while (record.iterator_ && record.iterator_->Next()) {
          if (record.iterator_->NotWorked()) continue;
          record.value_ = record.iterator_->TakeValue();
          record.context_ = TValRef::CloneRef(nullptr);
          if (record.iterator_->Context() != nullptr)
            record.context_ = std::make_unique<TValRef>(record.iterator_->Context(), false);
          ++record.ordinal_;
          return true;
        }
        if (record.packageElem_ > 0 && record.packageElem_ < socket.PackagePower) {
          ++record.packageElem_;
          StartParamIterator(record, record.packageElem_);
          continue;
        }
        record.state_ = 2;
        continue;
      }
      case 2:
        if (record.onlyImpulseSocket_ ||
            !FindParamSocket(record.modify_, record.paramIndex_, record.kind_, record.socket_,
                             record.skipIds_)) {
          record.state_ = 3;
          return false;
        }
        EnterParamSocket(record);
        continue;
      case 3:
        return false;
      default:
        CaseOutOfRange("ParamDataRec.State");
    }
  }
}

}  // namespace zn
