// The cached properties of a declaration and the metadata consistency report.
//
// Beside what the designer edits, types, attributes and sockets carry derived values
// that the data engine, the object-model access layer and the editing operations read
// many times (atom classes, opposite attributes, socket activity and iteration flags,
// chain widths, the IDV map, ...). CalcCachedProps derives all of them in one sweep over
// the whole declaration; the consumers then read fields instead of walking socket chains.
//
// The sweep runs in passes because later values read earlier ones: pass 1 resets the
// per-type values, pass 2 the per-attribute and per-socket values that need only the
// socket's own chains, pass 3 the mount points, pass 4 the values that read pass 2's
// flags of other sockets (set-iteration, internal-reference), pass 5 orders sockets and
// derives the chain-iteration flag from pass 4's widths, pass 6 the shared-transport
// marks. Inherited attribute and socket records share the ancestor's object, so their
// own values are computed once, where the object is owned; only the handlers, the
// activity flags and the mount point, which belong to the type, look at every record.
//
// The caller holds the metadata critical section (an open session, a load, or a
// declaration no other thread sees yet).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omVirtualSources.h"

namespace zn {

namespace {

// The one application whose metadata is exempt from the IDV check and sets the ERP flag.
constexpr std::string_view kERPMetadataGUID = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
// Attributes must carry an IDV from this metadata version on.
constexpr int32_t kIdvRequiredVersion = 15;
// The before-modify event of a type: every handler made here goes under it.
constexpr int32_t kBeforeModifyEvent = 1;

// A socket with the attribute and type it was reached in.
struct TSockPos {
  TType* Type = nullptr;
  TAttr* Attr = nullptr;
  TSocket* Socket = nullptr;
  // The attribute's slot in the type; the maps are read by slot, so that an attribute
  // whose own IDA went wrong (the commit only logs such placement errors) is still found.
  int32_t Ida = 0;

  bool Valid() const { return Socket != nullptr; }
  int32_t IDT() const { return Type->IDT; }
  int32_t IDA() const { return Ida; }
  int32_t IDS() const { return Socket->IDS; }
};

bool IsFuncClass(const TFunctional* func, std::string_view className) {
  return func != nullptr && func->ClassName() == className;
}

// The socket at a chain position; invalid when the position names none.
TSockPos Resolve(const TTypes& types, int32_t idt, int32_t ida, int32_t ids) {
  TSockPos pos;
  if (!types.HasIDT(idt)) return pos;
  pos.Type = types.GetType(idt);
  pos.Attr = AttrOfType(pos.Type, ida);
  pos.Ida = ida;
  if (pos.Attr == nullptr || !pos.Attr->HasIDS(ids)) return TSockPos{};
  pos.Socket = pos.Attr->Sockets()->GetSocket(ids);
  return pos.Socket != nullptr ? pos : TSockPos{};
}

// The last socket of the upstream (GET) chain; the socket itself without a step.
TSockPos UpstreamEnd(const TMetaStructAlteration& alt, const TTypes& types, const TSockPos& pos) {
  int32_t idt = 0, ida = 0, ids = 0;
  alt.FollowGetChain(pos.IDT(), pos.IDA(), pos.IDS(), idt, ida, ids);
  return Resolve(types, idt, ida, ids);
}

// The record of a socket is marked passive (the socket takes no part in computing).
bool IsPassiveRecord(const TSockPos& pos) {
  const TSockets* sockets = pos.Attr->Sockets();
  return sockets->HasIDS(pos.IDS()) && sockets->isPassive(pos.IDS()) != 0;
}

// --- Consistency report ----------------------------------------------------------------

// The faults of the attributes declared or redefined in the type, as report lines.
void CollectTypeFaults(const TMetaStructAlteration& alt, TType& type,
                       std::vector<std::string>& entries) {
  for (int32_t ida = 0; type.NextAttrIDA(ida);) {
    if (type.Attrs()->GetState(ida) == amrsInherited) continue;
    TAttr* attr = type.Attrs()->GetAttr(ida);
    const auto add = [&](std::string_view message) {
      entries.push_back(type.Name + "." + attr->GetFullName() + ": " + std::string(message));
    };
    const bool analytic = IsFuncClass(attr->CalcFunc(), "TInFunc_AdditiveAnalytic");
    if (analytic && attr->KeyType == nullptr) add("У аддитивной аналитики не задан ключ"_cp);
    TSocket* socket = nullptr;
    while (attr->NextSocket(socket, 1)) {
      if (!socket->isIn() || !socket->isMain()) continue;
      const TSockPos source =
          UpstreamEnd(alt, type.Declaration()->Types(), {&type, attr, socket, ida});
      const TAttr* farAttr = source.Attr;
      const TSocket* far = source.Socket;
      if (attr->Store == sf_openctx)
        add("недопустимо входящее соединение у открытого контекста"_cp);
      if (attr->Store == sf_dynamic && far != nullptr && far->HasOption(TSocket::SET))
        add("активный входящий источник у динамического атрибута"_cp);
      if (analytic && farAttr != nullptr &&
          IsFuncClass(farAttr->CalcFunc(), "TInFunc_AdditiveAnalytic") && far != nullptr &&
          !IsFuncClass(far->Func(), "TOutFunc_AdditiveAnalytic"))
        add("источник второго уровеня аддитивной аналитики построен некорректно"_cp);
      if ((attr->Store == sf_dynamic || attr->Store == sf_openctx) &&
          (socket->HasOption(TSocket::SET) || socket->HasOption(TSocket::UNSET) ||
           socket->HasOption(TSocket::RESET)))
        add("недопустимо исходящая активность (динамика или открытый контекст)"_cp);
    }
  }
}

}  // namespace

// One sweep over a declaration (the constructor's friend).
class TCachedPropsCalc {
 public:
  TCachedPropsCalc(TMetaConstructor& constructor, TDeclaration& declaration)
      : mc_(constructor),
        alt_(*constructor.Alteration),
        decl_(declaration),
        types_(declaration.Types()) {}

  void Run() {
    types_.Cache[tcsExternalDataType] = types_.FindByGUID(kExternalDataTypeGUID);
    idvCheck_ = !mc_.Params->IdvLock && decl_.MetaConstructorVersion >= kIdvRequiredVersion &&
                decl_.GUID != kERPMetadataGUID;
    decl_.isERP = decl_.GUID == kERPMetadataGUID;
    ForEachType([this](TType& type) { ResetType(type); });
    ForEachType([this](TType& type) { AttrsAndSockets(type); });
    ForEachType([this](TType& type) { MountPoint(type); });
    ForEachType([this](TType& type) { DependentFlags(type); });
    ForEachType([this](TType& type) { OrderAndIterate(type); });
    ForEachType([this](TType& type) { SharedTransports(type); });
  }

 private:
  template <typename F>
  void ForEachType(F f) {
    TType* type = nullptr;
    while (decl_.NextType(type)) f(*type);
  }
  // Every live attribute of the type, inherited ones with ownOnly false.
  template <typename F>
  static void ForEachAttr(TType& type, bool ownOnly, F f) {
    for (int32_t ida = 0; type.NextAttrIDA(ida);)
      if (!ownOnly || type.Attrs()->GetState(ida) != amrsInherited)
        f(*type.Attrs()->GetAttr(ida), ida);
  }
  // The live sockets (passive records left out), own ones only with ownOnly.
  template <typename F>
  static void ForEachSocket(TType& type, TAttr& attr, int32_t ida, bool ownOnly, F f) {
    TSocket* socket = nullptr;
    while (attr.NextSocket(socket, 1))
      if (!ownOnly || attr.Sockets()->GetState(socket->IDS) != srsInherited)
        f(TSockPos{&type, &attr, socket, ida});
  }

  TSockPos Resolve(int32_t idt, int32_t ida, int32_t ids) const {
    return zn::Resolve(types_, idt, ida, ids);
  }
  TSockPos UpstreamEnd(const TSockPos& pos) const { return zn::UpstreamEnd(alt_, types_, pos); }
  // The last socket of the downstream (SET) chain; invalid without a downstream step.
  TSockPos DownstreamEnd(const TSockPos& pos) const {
    int32_t idt = 0, ida = 0, ids = 0;
    if (!alt_.FollowSetChain(pos.IDT(), pos.IDA(), pos.IDS(), idt, ida, ids)) return {};
    return Resolve(idt, ida, ids);
  }
  // The socket and every socket after it on its upstream (get) or downstream chain.
  template <typename F>
  void WalkChain(const TSockPos& start, bool upstream, F f) const {
    TSockPos pos = start;
    while (pos.Valid()) {
      f(pos);
      int32_t idt = 0, ida = 0, ids = 0;
      const bool stepped = upstream ? alt_.GetStep(pos.IDT(), pos.IDA(), pos.IDS(), idt, ida, ids)
                                    : alt_.SetStep(pos.IDT(), pos.IDA(), pos.IDS(), idt, ida, ids);
      if (!stepped) break;
      pos = Resolve(idt, ida, ids);
    }
  }
  // The key (second false) or locker link of a socket; its steps lie in the own type.
  static TSockPos ContextLink(const TSockPos& pos, bool second) {
    TSocket* socket = pos.Socket->GetCtxSocketOf(second);
    TAttr* attr = pos.Socket->GetCtxAttrOf(second);
    if (socket == nullptr || attr == nullptr) return {};
    return TSockPos{pos.Type, attr, socket, IDAOf(attr)};
  }
  // The socket's upstream and downstream chains and the upstream chains of the key and
  // locker links of both ends (the socket and its upstream end).
  template <typename F>
  void WalkWholeChain(const TSockPos& pos, F f) const {
    WalkChain(pos, true, f);
    WalkChain(pos, false, f);
    for (const TSockPos& end : {pos, UpstreamEnd(pos)}) {
      if (!end.Valid()) continue;
      for (bool second : {false, true})
        if (TSockPos link = ContextLink(end, second); link.Valid()) WalkChain(link, true, f);
    }
  }

  // The sockets that carry a source's package: the socket's whole chain and the
  // downstream chain of its upstream end. The set transports of the chain's steps hang
  // only on that downstream chain (the source's set step leads through them to the
  // socket), so without it they never learn the chain's width.
  template <typename F>
  void WalkPackageChain(const TSockPos& pos, F f) const {
    WalkWholeChain(pos, f);
    if (const TSockPos end = UpstreamEnd(pos); end.Valid() && end.Socket != pos.Socket)
      WalkChain(end, false, f);
  }

  // --- Pass 1 ---------------------------------------------------------------------

  void ResetType(TType& type) {
    type.SetAtomClass(TMetaStructAlteration::AtomClassOfType(decl_, type.IDT));
    type.ObjHierAttr = nullptr;
    ForEachAttr(type, false, [&type](TAttr& attr, int32_t) {
      if (type.ObjHierAttr == nullptr && TMetaConstructor::isInternalRefAttr(&attr) &&
          !TMetaConstructor::GetRefInverse(&attr))
        type.ObjHierAttr = &attr;
    });
    int32_t children = 0;
    for (TType* child = nullptr; type.NextChild(child);) ++children;
    type.ChildCount = children;
    type.ClearEventHandlers();
    type.MountAttr = nullptr;
    type.SetEmbeddingTypes(nullptr);
    type.SetEmbeddingAttrs(nullptr);
    type.BuildIDVIndex();
    // User dependence is marked across attributes and types in pass 2, so every own
    // attribute is cleared before any is marked.
    ForEachAttr(type, true, [](TAttr& attr, int32_t) { attr.isUserDependent = false; });
  }

  // --- Pass 2 ---------------------------------------------------------------------

  void AttrsAndSockets(TType& type) {
    ForEachAttr(type, false, [&](TAttr& attr, int32_t ida) {
      AddEventHandlers(type, attr, ida);
      if (type.Attrs()->GetState(ida) == amrsInherited) return;
      OwnAttr(type, attr, ida);
      TSocket* socket = nullptr;
      while (attr.NextSocket(socket, 1)) OwnAttrSocket(TSockPos{&type, &attr, socket, ida});
    });
  }

  void AddEventHandlers(TType& type, const TAttr& attr, int32_t ida) {
    for (uint8_t kind : {ifkInit, ifkCalculate, ifkLimit}) {
      const auto* func = dynamic_cast<const TIncomingFunc*>(attr.GetInFunc(kind));
      if (func != nullptr && (func->GetTypeEvents() & ieTypeEventBeforeModify) != 0)
        type.AddEventHandler(kBeforeModifyEvent, new TTypeEventHandler(ida, kind));
    }
  }

  void OwnAttr(TType& type, TAttr& attr, int32_t ida) {
    if (idvCheck_ && attr.Store == sf_std && type.Attrs()->GetIDV(ida) == 0)
      RaiseErrorFmt("Атрибут не получил IDV: %s.%s (%d.%d)"_cp,
                    {type.Name, attr.GetFullName(), type.IDT, ida});
    attr.HasActiveOutput = false;
    attr.HasSelfSource = false;
    attr.HasReverse = false;
    TAttr* opposite = nullptr;
    if (TMetaConstructor::isBaseRefAttr(&attr)) {
      TType* oppositeType = nullptr;
      opposite = mc_.GetOppositeAttr(&type, ida, oppositeType);
    }
    attr.OppositeAttr = opposite;
    attr.isInternalRef = TMetaConstructor::isInternalRefAttr(&attr);
    attr.isInverseListRef = attr.isList() && TMetaConstructor::isRefAttr(&attr) &&
                            TMetaConstructor::GetRefInverse(&attr) &&
                            !TMetaConstructor::isSortingAttr(&attr);
    attr.isPrimary = type.PrimaryAttr != nullptr && type.PrimaryAttr->IDA == ida;
    attr.isNC = attr.Name.size() > 2 && attr.Name.compare(0, 3, "NC-") == 0;
    if (!attr.isNC && (attr.Store == sf_user || attr.Store == sf_uservars))
      MarkUserDependent(type, attr, ida);
    if (decl_.isNewEmbedding() && TMetaConstructor::GetRefKind(&attr) == rkEmbedding &&
        !TMetaConstructor::GetRefInverse(&attr) && type.Attrs()->GetState(ida) == amrsBase &&
        attr.AType != nullptr)
      AddEmbedding(*attr.AType, type, attr);
  }

  static void AddEmbedding(TType& valueType, TType& owner, TAttr& attr) {
    if (valueType.EmbeddingTypes() == nullptr)
      valueType.SetEmbeddingTypes(std::make_unique<TTypeList>());
    if (valueType.EmbeddingAttrs() == nullptr)
      valueType.SetEmbeddingAttrs(std::make_unique<TIndexList>(freeKeep));
    valueType.EmbeddingTypes()->Add(&owner);
    valueType.EmbeddingAttrs()->Add(&attr);
  }

  // Marks the attribute and, through the consumers of its values and its descendants'
  // records, every dynamic or user attribute whose values depend on it.
  void MarkUserDependent(TType& type, TAttr& attr, int32_t ida) {
    const uint8_t state = type.Attrs()->GetState(ida);
    if (attr.isUserDependent ||
        (attr.Store != sf_dynamic && attr.Store != sf_user && attr.Store != sf_uservars) ||
        (state != amrsBase && state != amrsRedefined))
      return;
    attr.isUserDependent = true;
    TSocket* socket = nullptr;
    while (attr.NextSocket(socket, 0)) {
      if (!socket->isOut()) continue;
      WalkChain(TSockPos{&type, &attr, socket, ida}, false, [&](const TSockPos& pos) {
        if (pos.Socket != socket) MarkUserDependent(*pos.Type, *pos.Attr, pos.IDA());
      });
    }
    for (TType* child = nullptr; type.NextChild(child);)
      if (TAttr* own = child->HasIDA(ida) ? child->Attrs()->GetAttr(ida) : nullptr)
        MarkUserDependent(*child, *own, ida);
  }

  void OwnAttrSocket(const TSockPos& pos) {
    TAttr& attr = *pos.Attr;
    TSocket& s = *pos.Socket;
    if (s.HasOption(TSocket::REVERSE)) attr.HasReverse = true;
    s.isListIterate = attr.isList() && s.isOut() && ActiveOutput(pos);
    if (s.isListIterate) attr.HasActiveOutput = true;
    if (attr.Sockets()->GetState(s.IDS) == srsInherited) return;

    ClearDeletedLink(s, false);
    ClearDeletedLink(s, true);
    if (s.isOut() && (s.isMain() || s.isParam()) && s.Func() == nullptr)
      s.SetFunc(
          FuncManager().CreateFunc(fkOutgoing, FuncManager().OutFuncOrDefault(0, attr.isList())));
    s.isPkgStart = false;
    s.PackagePower = 0;
    s.isSetRelNum = SetIteration(pos);
    s.RelNum = StructureUnit(pos);
    s.isIterativeReverse = s.isIn() && s.isMain() && s.HasOption(TSocket::REVERSE) &&
                           TMetaStructAlteration::ChainHasListTrip(s);
    s.isCtx2Way = MainLink(pos);
    s.isSkipBug1 =
        pos.Type->IDT == 31 && attr.AType != nullptr && attr.AType->IDT == 30 && s.IDS == 1;
    if (auto* out = dynamic_cast<TOutgoingFunc*>(s.Func());
        out != nullptr && s.isOut() && s.isMain()) {
      const TSockPos end = DownstreamEnd(pos);
      out->LinkFlags = static_cast<uint8_t>(
          (s.GetCtxS != nullptr ? olKeyLink : 0) | (s.GetCtxS2 != nullptr ? olLockerLink : 0) |
          (end.Valid() && end.Socket->GetCtxS != nullptr ? olFarKeyLink : 0));
    }
    if (s.isIn() && !s.isConstant()) {
      const TSockPos source = UpstreamEnd(pos);
      s.isSourceActive = source.Valid() && source.Socket->HasOption(TSocket::SET);
    } else {
      s.isSourceActive = false;
    }
  }

  // The active output of a list attribute: a transport, or a main socket whose consumer
  // takes part in computing and asks for active output, through an outgoing functional
  // that may stand in an active connection.
  bool ActiveOutput(const TSockPos& pos) const {
    const TSocket& s = *pos.Socket;
    if (!s.isMain()) return s.isTransport();
    const TSockPos far = DownstreamEnd(pos);
    if (!far.Valid() || IsPassiveRecord(far)) return false;
    const auto* in =
        dynamic_cast<const TIncomingFunc*>(far.Attr->GetInFunc(far.Socket->InFuncKind));
    const TInParam* param = in != nullptr ? in->GetParamDecl(far.Socket->INParam) : nullptr;
    if (param == nullptr || !param->ActiveOutput()) return false;
    if (s.Func() == nullptr) return true;
    const auto* out = dynamic_cast<const TOutgoingFunc*>(s.Func());
    const TOutFuncDecl* decl = out != nullptr ? out->GetDecl() : nullptr;
    if (decl == nullptr) RaiseError("not assigned((Socket.OutFunc as TOutgoingFunc).Decl)");
    return !decl->NotActive();
  }

  // A key or locker link to a deleted socket is dropped, with its attribute.
  static void ClearDeletedLink(TSocket& s, bool second) {
    TSocket* link = s.GetCtxSocketOf(second);
    if (link == nullptr || !link->isDeleted) return;
    if (second) {
      s.GetCtxS2 = nullptr;
      s.GetCtxA2 = nullptr;
    } else {
      s.GetCtxS = nullptr;
      s.GetCtxA = nullptr;
    }
    ShowMetaConstructorMessage(second ? "ClearDeletedRefs! 2" : "ClearDeletedRefs! 1");
  }

  bool SetIteration(const TSockPos& pos) const {
    const TAttr& attr = *pos.Attr;
    const TSocket& s = *pos.Socket;
    if (s.isTrpSet()) return s.HasOption(TSocket::PackageAccess) && attr.isSingle();
    if (!s.isTrpGet() || !attr.isList()) return false;
    if (!TMetaConstructor::isBaseListRefAttr(&attr) || TMetaConstructor::GetRefUnits(&attr) <= 1 ||
        !TMetaConstructor::isSortingAttr(s.SetA))
      return false;
    const TSocket* upstream = s.GetS;
    return upstream != nullptr && upstream->SetS != nullptr && upstream->SetS->Element == 0;
  }

  // The unit of a structure that a transport of a base reference or mount point reads or
  // writes: the element of the single array socket its far socket links back to.
  int32_t StructureUnit(const TSockPos& pos) const {
    const TAttr& attr = *pos.Attr;
    const TSocket& s = *pos.Socket;
    if (!s.isTransport() || attr.AType == nullptr || !attr.AType->GetISA(types_.StructureType()) ||
        !(TMetaConstructor::isBaseRefAttr(&attr) || attr.HasOption(TAttr::isMount)))
      return 0;
    const TSocket* far = s.isTrpGet() ? s.GetS : s.SetS;
    if (far == nullptr) {
      MetaConstructorLog("Ошибка в метаданных - отсутствие сокета."_cp);
      return 0;
    }
    const TSocket* back = s.isTrpGet() ? far->SetS : far->GetS;
    const TAttr* backAttr = s.isTrpGet() ? far->SetA : far->GetA;
    if (back == nullptr || backAttr == nullptr || !backAttr->isArray() || !backAttr->isSingle())
      return 0;
    return back->Element;
  }

  // Whether the first main socket downstream of a non-main socket takes it as its
  // locker link: the value then comes in as the second context.
  static bool MainLink(const TSockPos& pos) {
    const TSocket* s = pos.Socket;
    if (s->isMain() || s->isConstant()) return false;
    const TSocket* last = s;
    for (const TSocket* next = s->SetS;; next = next->SetS) {
      if (next == nullptr) {
        MetaConstructorLog("Ошибка в метаданных - нет сокета"_cp);
        return false;
      }
      if (next->isMain()) return next->GetCtxS2 != nullptr && next->GetCtxS2 == last;
      last = next;
    }
  }

  // --- Pass 3 ---------------------------------------------------------------------

  static void MountPoint(TType& type) {
    ForEachAttr(type, false, [&type](TAttr& attr, int32_t) {
      if (attr.HasOption(TAttr::isMount)) type.MountAttr = &attr;
    });
  }

  // --- Pass 4 ---------------------------------------------------------------------

  void DependentFlags(TType& type) {
    ForEachAttr(type, true, [&](TAttr& attr, int32_t ida) {
      DirectGroupings(type, attr, ida);
      ForEachSocket(type, attr, ida, false, [&](const TSockPos& pos) {
        if (SelfSource(pos)) attr.HasSelfSource = true;
      });
      ForEachSocket(type, attr, ida, true, [&](const TSockPos& pos) { OwnSocketFlags(pos); });
    });
  }

  // A direct reference chosen by a grouping (parameter 5) over a class-valued list whose
  // sorting key is a list: its functional learns the list, the socket the grouping reads
  // it through, the reference's opposite attribute and the permission to create objects.
  void DirectGroupings(TType& type, TAttr& attr, int32_t ida) {
    if (!IsFuncClass(attr.CalcFunc(), "TInFunc_Direct")) return;
    auto* direct = dynamic_cast<TCalcIncomingFunc*>(attr.CalcFunc());
    if (direct == nullptr) return;
    direct->DirectGrouping = TDirectGroupingData{};
    ForEachSocket(type, attr, ida, false, [&](const TSockPos& pos) {
      if (!pos.Socket->isIn() || !pos.Socket->isMain() || pos.Socket->INParam != 5) return;
      auto grouping = TCustomSource::CreateByAddr<TGrouping>(
          &mc_, true, std::make_unique<TSocketAddr>(pos.IDT(), pos.IDA(), pos.IDS()));
      TAttr* list = grouping->ResolveList();
      if (list == nullptr || list->AType == nullptr ||
          !list->AType->GetISA(types_.ClassBaseType()))
        return;
      const TAttr* key = grouping->GetListKeyAttr();
      if (key == nullptr || !key->isList()) return;
      const TSockPos end = UpstreamEnd(pos);
      TDirectGroupingData& data = direct->DirectGrouping;
      data.LastAttr = list;
      data.LastIDS = end.Valid() && end.Attr == list ? end.IDS() : 0;
      data.OppositeIDA = attr.OppositeAttr != nullptr ? attr.OppositeAttr->IDA : 0;
      data.AutoCreateConst = grouping->AutoCreateConst;
      data.AutoCreate = grouping->AutoCreate;
      if (data.LastIDS != 0) {
        const TSocket& last = *end.Socket;
        data.GroupElem = last.Element;
        data.GroupAllElems = last.Element == 0 && list->isArray();
        data.GroupByPointElem = data.GroupAllElems && last.HasOption(TSocket::PackageAccess);
      }
    });
  }

  // An in main socket fed through a transport that reads SELF with set iteration.
  static bool SelfSource(const TSockPos& pos) {
    const TSocket& s = *pos.Socket;
    if (!s.isIn() || !s.isMain() || s.GetS == nullptr) return false;
    const TSocket* upstream = s.GetS;
    if (upstream->GetA == nullptr || !upstream->GetA->isSelfAttr() || upstream->GetS == nullptr)
      return false;
    const TSocket* back = upstream->GetS->SetS;
    return back != nullptr && back->isSetRelNum;
  }

  void OwnSocketFlags(const TSockPos& pos) {
    TAttr& attr = *pos.Attr;
    TSocket& s = *pos.Socket;
    const bool inMain = s.isIn() && s.isMain();
    s.isCalcAgain = inMain && ParamLosesPrecision(pos);
    if (inMain) {
      const int32_t width =
          s.GetS != nullptr ? TMetaStructAlteration::MaxPackageElementCount(&attr, s) : 0;
      s.PackagePower = width;
      if (width != 0)
        WalkPackageChain(pos, [width](const TSockPos& p) { p.Socket->PackagePower = width; });
    }
    s.isOutFuncSkipOldValue = inMain && s.GetS != nullptr && s.GetS->isTransport() &&
                              s.GetA != nullptr && s.GetA->isInternalRef;
    s.isSkipNoTop = s.isOut() && s.isMain() && s.HasOption(TSocket::SET) && SourceAccepts(pos);
    s.isObjHierWorking = attr.HasOption(TAttr::isObjHEntry) && s.isTransport() &&
                         s.GetA != nullptr && s.GetA->isSelfAttr() && s.SetA != nullptr &&
                         s.SetA->isList() && TMetaConstructor::isRefAttr(s.SetA);
  }

  bool ParamLosesPrecision(const TSockPos& pos) {
    const auto* func =
        dynamic_cast<const TCalcIncomingFunc*>(pos.Attr->GetInFunc(pos.Socket->InFuncKind));
    if (func == nullptr) return false;
    const TSockPos source = UpstreamEnd(pos);
    if (!source.Valid()) return false;
    TFuncPnt& point = alt_.FuncPnt();
    point.InitFromSocket(pos.Type, pos.Attr, *pos.Socket);
    return func->LosesPrecision(point, source.Attr->Exactness);
  }

  // Whether the consumer at the far end of an active out socket accepts the source.
  bool SourceAccepts(const TSockPos& pos) const {
    const TSockPos far = DownstreamEnd(pos);
    if (!far.Valid()) return false;
    if (IsPassiveRecord(far)) return true;
    const TFunctional* func = far.Attr->GetInFunc(far.Socket->InFuncKind);
    if (func == nullptr) {
      MetaConstructorLog("Ошибка метаданных - целевой сокет без функционала."_cp);
      return false;
    }
    if (FuncManager().IsBaseFunc(func)) return true;
    const auto* in = dynamic_cast<const TIncomingFunc*>(func);
    const TInParam* param = in != nullptr ? in->GetParamDecl(far.Socket->INParam) : nullptr;
    return param != nullptr && param->SourceAccepts();
  }

  // --- Pass 5 ---------------------------------------------------------------------

  void OrderAndIterate(TType& type) {
    ForEachAttr(type, true, [&](TAttr& attr, int32_t ida) {
      attr.OrderSockets();
      ForEachSocket(type, attr, ida, false, [&](const TSockPos& pos) {
        attr.Sockets()->SetMarked(pos.IDS(), false);
        if (attr.Sockets()->GetState(pos.IDS()) == srsInherited || pos.Socket->PackagePower == 0)
          return;
        bool access = false;
        WalkWholeChain(pos, [&access](const TSockPos& p) {
          if (p.Socket->HasOption(TSocket::PackageAccess)) access = true;
        });
        pos.Socket->isPkgStart = access;
      });
    });
  }

  // --- Pass 6 ---------------------------------------------------------------------

  // Two sources of one calculation whose parameters share their transports: transports
  // of the same attribute on both chains are marked, so the engine moves them once.
  void SharedTransports(TType& type) {
    ForEachAttr(type, true, [&](TAttr& attr, int32_t ida) {
      if (attr.Store != sf_std) return;
      std::vector<TSockPos> sources;
      ForEachSocket(type, attr, ida, false, [&sources](const TSockPos& pos) {
        if (pos.Socket->isIn() && pos.Socket->isMain()) sources.push_back(pos);
      });
      for (size_t i = 0; i < sources.size(); ++i)
        for (size_t j = i + 1; j < sources.size(); ++j) MarkSharedPair(sources[i], sources[j]);
    });
  }

  void MarkSharedPair(const TSockPos& a, const TSockPos& b) {
    if (a.Socket->InFuncKind != b.Socket->InFuncKind) return;
    const auto* func =
        dynamic_cast<const TCalcIncomingFunc*>(a.Attr->GetInFunc(a.Socket->InFuncKind));
    if (func == nullptr || !func->ParamJoinsSources(a.Socket->INParam) ||
        !func->ParamJoinsSources(b.Socket->INParam))
      return;
    const std::vector<TSockPos> first = Transports(a);
    const std::vector<TSockPos> second = Transports(b);
    for (const TSockPos& x : first)
      for (const TSockPos& y : second)
        if (x.Attr == y.Attr) {
          x.Attr->Sockets()->SetMarked(x.IDS(), true);
          y.Attr->Sockets()->SetMarked(y.IDS(), true);
        }
  }

  std::vector<TSockPos> Transports(const TSockPos& source) const {
    std::vector<TSockPos> result;
    WalkChain(source, true, [&result](const TSockPos& pos) {
      if (pos.Socket->isTransport()) result.push_back(pos);
    });
    return result;
  }

  TMetaConstructor& mc_;
  TMetaStructAlteration& alt_;
  TDeclaration& decl_;
  TTypes& types_;
  bool idvCheck_ = false;
};

void TMetaConstructor::CalcCachedProps(bool markValid) {
  TDeclaration* declaration = GetDeclaration();
  if (declaration == nullptr || declaration->isPropCalced) return;
  const uint32_t start = GetTickCount();
  TCachedPropsCalc(*this, *declaration).Run();
  FillSystemShortcuts();
  if (markValid) declaration->isPropCalced = true;
  if (LogCalcTime)
    MetaConstructorLogFmt("на расчет кэшируемых свойств потрачено: %d ms"_cp,
                          {static_cast<int32_t>(GetTickCount() - start)});
  CheckMetadata(true);
}

void TMetaConstructor::CheckMetadata(bool report, bool* found) {
  std::vector<std::string> entries;
  if (TDeclaration* declaration = GetDeclaration()) {
    // The report reads the chains of possibly broken metadata; a failure there must not
    // stop the commit that asked for the report.
    try {
      TType* type = nullptr;
      while (declaration->NextType(type)) CollectTypeFaults(*Alteration, *type, entries);
    } catch (const std::exception& e) {
      entries.push_back(e.what());
    }
  }
  if (report && !entries.empty()) {
    MetaConstructorLog("");
    MetaConstructorLog(std::string(54, '+'));
    MetaConstructorLog("ВНИМАНИЕ! Необходима/желательна корректировка метаданных ..."_cp);
    for (const std::string& entry : entries) MetaConstructorLog(entry);
  }
  if (found != nullptr) *found = !entries.empty();
}

}  // namespace zn
