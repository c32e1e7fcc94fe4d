// The metadata version ladder: metadata of older builds is brought up to the version this
// constructor writes, one step per threshold, inside one session; a step that fails rolls
// the whole upgrade back. The ladder writes a few fields directly (physics bits, socket
// parameters, IDV numbers, the ancestor of the event discretes and conglomerate numbers);
// everything else goes through virtual meta objects.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/omVirtualSources.h"

namespace zn {

using namespace metastd;  // the shared editing helpers and GUIDs

namespace {

// Conglomerate numbers from this one on are compacted.
constexpr int32_t kConglomerateLimit = 0x1000000;

// ConvertIdv compares the declaration's GUID with this one and leaves matching metadata without
// new IDV numbers.
constexpr std::string_view kERPMetadataGUID = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";

// Steps that cannot work without a declaration go through this check, so a null one ends in an
// error rather than a null dereference. UpgradeMetadata itself tests for null first and simply
// returns.
TDeclaration& RequireDeclaration(const TMetaConstructor& constructor) {
  TDeclaration* decl = constructor.GetDeclaration();
  if (decl == nullptr) RaiseError("конструктор метаданных не связан с метаданными"_cp);
  return *decl;
}

// HasIDA is tested before isHole, so an IDA outside the type's range never reaches the attribute
// table. Null comes back for a null type, an unknown IDA and a hole. Deleted attributes are still
// returned, so callers that need live ones test isDeleted or use OwnAttrAt.
TAttr* AttrAt(const TType* type, int32_t ida) {
  return type != nullptr && type->HasIDA(ida) && !type->Attrs()->isHole(ida)
             ? type->Attrs()->GetAttr(ida)
             : nullptr;
}

// The live attribute declared or redefined in the type at the IDA; nil otherwise.
TAttr* OwnAttrAt(const TType* type, int32_t ida) {
  TAttr* attr = AttrAt(type, ida);
  if (attr == nullptr || attr->isDeleted) return nullptr;
  // The state tells what the type itself holds at this IDA. Any state but base or redefined gives
  // null, so a step that walks all types edits an attribute where it is declared or redefined and
  // not again in each type that merely has it.
  const uint8_t state = type->Attrs()->GetState(ida);
  return state == amrsBase || state == amrsRedefined ? attr : nullptr;
}

// The live types in IDT order.
template <typename F>
void ForEachLiveType(const TDeclaration& decl, F&& f) {
  const TTypes& types = decl.Types();
  // IDTs start at 1, and Count is read again on each pass, so a type appended by the callback
  // would be visited too.
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    TType* type = types.GetType(idt);
    if (type != nullptr && !type->isDeleted) f(*type);
  }
}

// The IDS of the live incoming main sockets of the attribute, taken before anything is
// edited (rebuilding a source may add slots).
std::vector<int32_t> InMainSockets(const TAttr& attr, bool baseOnly) {
  std::vector<int32_t> result;
  for (int32_t ids = 1; ids <= attr.SocketCount(); ++ids) {
    // With baseOnly, only slots in state srsBase are kept; without it, slots in any state qualify
    // as long as the socket is live, incoming and main.
    if (baseOnly && attr.Sockets()->GetState(ids) != srsBase) continue;
    const TSocket* socket = attr.Sockets()->GetSocket(ids);
    if (socket != nullptr && !socket->isDeleted && socket->isIn() && socket->isMain())
      result.push_back(ids);
  }
  return result;
}

bool IsClassNamed(const TFunctional* functional, std::string_view name) {
  return functional != nullptr && functional->ClassName() == name;
}

// The comparison depends on order: lists holding A, B and B, A count as different. Items are
// numbered from 1, and the counts are compared first so that GetItem stays within both lists.
bool SameTypeList(const TTypeList& a, const TTypeList& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 1; i <= a.Count(); ++i)
    if (a.GetItem(i) != b.GetItem(i)) return false;
  return true;
}

// The target is emptied first, so it ends with exactly the source's items in the source's order;
// an empty source leaves an empty target.
void CopyTypeList(TTypeAddrL& target, const TTypeList& source) {
  target.Clear();
  for (int32_t i = 1; i <= source.Count(); ++i) target.AddType(source.GetItem(i));
}

// A member of a known group: a socket, or an attribute when IDS is 0.
struct TGroupMember {
  int32_t IDT, IDA, IDS;
};
struct TKnownGroup {
  // The conglomerate number that every member must still carry for the group to be recognised.
  int32_t CID;
  std::vector<TGroupMember> Members;
};

// Each level is checked before it is entered: the type, then the attribute, then the socket. A
// missing level gives null, which RegroupKnownEntities takes as a sign that the group is not
// present. For {58, 49, 0} the result is the attribute itself, for {58, 49, 1} its socket 1.
TDeclEntity* ResolveMember(const TDeclaration& decl, const TGroupMember& m) {
  if (!decl.Types().HasIDT(m.IDT)) return nullptr;
  TAttr* attr = AttrAt(decl.GetType(m.IDT), m.IDA);
  if (attr == nullptr || m.IDS == 0) return attr;
  return attr->HasIDS(m.IDS) ? attr->Sockets()->GetSocket(m.IDS) : nullptr;
}

}  // namespace

// --- The ladder ---------------------------------------------------------------------------

void TMetaConstructor::UpgradeMetadata() {
  // Without a declaration, or with one already at kMetadataVersion, the method returns before any
  // session is opened. Metadata newer than this constructor is refused, since the ladder only goes
  // upwards.
  TDeclaration* stored = GetDeclaration();
  if (stored == nullptr) return;
  if (stored->MetaConstructorVersion == kMetadataVersion) return;
  if (stored->MetaConstructorVersion > kMetadataVersion)
    RaiseError("конструктор метаданных младше метаданных"_cp);
  BeginAlteration();
  try {
    // The version is read before each step; it changes only at the end.
    auto version = [&] { return RequireDeclaration(*this).MetaConstructorVersion; };
    // Each threshold lets in its own version and all older ones, so the steps add up. Metadata at
    // version 13 runs CorrectConnections, ConvertIdv and AssignStandardTypeGuids; at version 14
    // only the last two; at version 0 every step runs, with CorrectConnections called twice. A new
    // step belongs at the end, together with a higher kMetadataVersion.
    if (version() == 0) {
      MetaConstructorLog(
          "метаданные сильно устарели! посмотреть можно, использовать не рекомендуется"_cp);
      CompactConglomerateNumbers();
      FixEventDiscreteAncestor();
      ConvertOldGroupings();
    }
    if (version() < 2) {
      RegroupKnownEntities();
      CorrectConnections();
    }
    if (version() <= 2) ClearBaseRefNames();
    if (version() <= 3) SetCurrentUserStoreKind();
    if (version() <= 4) ClearPhysicsLowBits();
    if (version() <= 5) FixSelfValueTypes();
    if (version() <= 6) SyncSortingValueTypes();
    if (version() <= 7) {
      FixSelfSocketParams();
      MarkRecycleBin();
    }
    if (version() <= 8) ResetRestoreTriggers();
    if (version() <= 9) MakeDynamicConnectionsPassive();
    if (version() <= 10) FixAdditiveAnalyticSources();
    if (version() <= 11) FixLockerSockets();
    if (version() <= 12) AssignSystemGuids();
    if (version() <= 13) CorrectConnections();
    if (version() <= 14) ConvertIdv();
    if (version() <= 15) AssignStandardTypeGuids();
    // The version is written last and inside the session, so metadata is marked as upgraded only
    // after every step has passed. Writing it earlier would make the later version() tests skip
    // their steps.
    RequireDeclaration(*this).MetaConstructorVersion = kMetadataVersion;
  } catch (...) {
    // The session is closed as failed before the exception goes on, so the caller still receives
    // the original error.
    EndAlteration(false);
    throw;
  }
  EndAlteration(true);
}

// --- Conglomerate numbers -----------------------------------------------------------------

void TMetaConstructor::CompactConglomerateNumbers() {
  TDeclaration& decl = RequireDeclaration(*this);
  // A number already handed out in this session takes precedence; LastCID equal to 0 means there
  // is none, and the highest number in the declaration is used. Below 0x1000000 nothing is
  // renumbered.
  const int32_t highest = Alteration->LastCID != 0 ? Alteration->LastCID : decl.MaxCID();
  if (highest < kConglomerateLimit) return;
  int32_t found = 0;
  // The loop counts on FindNextCID giving the smallest number in use from i upwards. With 1, 5 and
  // 9 in use, 1 stays, 5 becomes 2 and 9 becomes 3. Since found is then never below i, a number is
  // only moved down into a free place and two conglomerates are not merged.
  for (int32_t i = 1; decl.FindNextCID(i, found); ++i)
    if (found != i) RenumberConglomerate(found, i);
  // New conglomerates go on after the compacted numbers.
  Alteration->LastCID = decl.MaxCID();
}

// Every kind of entity that carries a conglomerate number is visited: types, attributes, sockets
// and resources. Deleted ones are included, because leaving the old number on them would split the
// conglomerate and keep the high number in use.
void TMetaConstructor::RenumberConglomerate(int32_t oldCID, int32_t newCID) {
  TDeclaration& decl = RequireDeclaration(*this);
  auto renumber = [&](TDeclEntity* entity) {
    if (entity != nullptr && entity->CID == oldCID) entity->CID = newCID;
  };
  const TTypes& types = decl.Types();
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    TType* type = types.GetType(idt);
    if (type == nullptr) continue;
    renumber(type);
    for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      TAttr* attr = type->Attrs()->GetAttr(ida);
      if (attr == nullptr) continue;
      renumber(attr);
      for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
        renumber(attr->Sockets()->GetSocket(ids));
    }
    for (int32_t idf = 1; idf <= type->ResourceCount(); ++idf)
      renumber(type->Resources()->GetResource(idf));
  }
}

void TMetaConstructor::RegroupKnownEntities() {
  static const std::vector<TKnownGroup> groups = {
      {261, {{50, 6, 3}, {50, 16, 7}, {76, 5, 1}, {76, 6, 8}}},
      {262, {{58, 49, 0}, {58, 23, 6}, {58, 49, 1}, {76, 3, 6}, {76, 5, 2}, {76, 7, 6}}},
      {589, {{50, 16, 6}, {50, 17, 5}, {76, 6, 7}, {76, 9, 5}, {76, 10, 6}}},
  };
  const TDeclaration& decl = RequireDeclaration(*this);
  for (const TKnownGroup& group : groups) {
    std::vector<TDeclEntity*> members;
    for (const TGroupMember& m : group.Members) {
      TDeclEntity* entity = ResolveMember(decl, m);
      // One missing member, or one whose number has changed, ends the search and leaves the list
      // short. The size test below then skips the whole group, so a group is never restamped in
      // part.
      if (entity == nullptr || entity->CID != group.CID) break;
      members.push_back(entity);
    }
    if (members.size() != group.Members.size()) continue;
    // The members are stamped between Begin and End so that they share one conglomerate. All of
    // them were resolved beforehand, so nothing can drop out halfway through the stamping.
    Alteration->BeginConglomerate(0);
    for (TDeclEntity* entity : members) Alteration->StampCID(*entity);
    Alteration->EndConglomerate();
  }
}

// --- Types and attributes -----------------------------------------------------------------

void TMetaConstructor::FixEventDiscreteAncestor() {
  TTypes& types = GetTypes();
  // Metadata without type 20 has nothing to correct.
  if (!types.HasIDT(20)) return;
  TType* discretes = types.TimeDiscreteTypes();
  TType* number = types.NumberType();
  if (!discretes->GetISA(number)) {
    // The previous ancestors are dropped, leaving the number type as the only direct one. The
    // relation is tested again afterwards, and if it still does not hold the error makes
    // UpgradeMetadata roll back.
    discretes->Ancestors().Clear();
    discretes->Ancestors().Add(number);
  }
  if (!discretes->GetISA(number)) RaiseError("not Types.EventDiscreteType.ISA[Types.NumberType]");
}

void TMetaConstructor::ConvertOldGroupings() {
  const TDeclaration& decl = RequireDeclaration(*this);
  const TTypes& types = decl.Types();
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    const TType* type = types.GetType(idt);
    if (type == nullptr || type->isDeleted) continue;
    for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      const TAttr* attr = OwnAttrAt(type, ida);
      // Only single attributes in the base role, held by the type itself, are considered. Of their
      // sockets, those in base state with INParam 5 are read as old groupings.
      if (attr == nullptr || !attr->isSingle() || GetRefRole(attr) != rrBase) continue;
      // The slots the conversion adds are not visited again.
      const int32_t socketCount = attr->SocketCount();
      for (int32_t ids = 1; ids <= socketCount; ++ids) {
        if (attr->Sockets()->GetState(ids) != srsBase) continue;
        const TSocket* socket = attr->Sockets()->GetSocket(ids);
        if (socket == nullptr || socket->isDeleted || socket->INParam != 5) continue;
        std::unique_ptr<TGroupingVersion_Zero> old =
            TCustomSource::CreateByAddr<TGroupingVersion_Zero>(
                this, true, std::make_unique<TSocketAddr>(idt, ida, ids));
        // The new grouping is filled completely while the old one still exists. Only then is the
        // old one deleted and the new one applied, so nothing is read from a grouping that has
        // already been removed.
        auto grouping = std::make_unique<TGrouping>(this, true);
        if (old->TargetElem != nullptr) {
          auto elem = std::make_unique<TElemAddr>();
          elem->Assign(*old->TargetElem);
          grouping->SetTargetElem(std::move(elem));
        }
        grouping->InFuncKind = old->InFuncKind;
        // The old grouping owns its routes and is destroyed at the end of this pass, so the new
        // one receives clones rather than the same objects.
        grouping->SetKeyRoute(TMetaRoute::Clone(old->KeyRoute.get()));
        grouping->SetListRoute(TMetaRoute::Clone(old->ListRoute.get()));
        grouping->SetAutoCreateRoute(TMetaRoute::Clone(old->AutoCreateRoute.get()));
        grouping->AutoCreateConst = old->AutoCreateConst;
        grouping->AutoCreate = old->AutoCreate;
        grouping->MustDel = old->MustDel;
        old->Delete();
        grouping->Apply();
        // The edits may have replaced or removed the attribute, so the pointer is fetched again
        // before the next socket is examined. If the type no longer holds a live attribute here,
        // its remaining sockets are skipped.
        attr = OwnAttrAt(types.GetType(idt), ida);
        if (attr == nullptr) break;
      }
    }
  }
}

void TMetaConstructor::ClearBaseRefNames() {
  ForEachLiveType(RequireDeclaration(*this), [&](TType& type) {
    for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
      const TAttr* attr = OwnAttrAt(&type, ida);
      // Attributes that already have an empty name are passed over, so SetAttrName is called only
      // where something changes.
      if (attr == nullptr || GetRefRole(attr) != rrBase || attr->Name.empty()) continue;
      SetAttrName(type.IDT, ida, "");
    }
  });
}

void TMetaConstructor::SetCurrentUserStoreKind() {
  TType* super = GetTypes().SuperClassType();
  const TAttr* attr = super != nullptr ? super->FindAttrByGUID(kCurrentUserGUID) : nullptr;
  // Nothing is edited when the GUID finds no attribute or the store kind is already sf_user.
  if (attr == nullptr || attr->Store == sf_user) return;
  SetAttrStoreKind(super->IDT, attr->IDA, sf_user);
}

void TMetaConstructor::ClearPhysicsLowBits() {
  ForEachLiveType(RequireDeclaration(*this), [](TType& type) {
    // NextAttr starts from null and moves the pointer on until it returns false. The bits are
    // written straight into the attribute, without a virtual meta object.
    TAttr* attr = nullptr;
    while (type.NextAttr(attr)) attr->Physic = PhysicsClearLowBits(attr->Physic);
  });
}

void TMetaConstructor::FixSelfValueTypes() {
  ForEachLiveType(RequireDeclaration(*this), [&](TType& type) { FixSelfValueTypesOf(&type); });
}

void TMetaConstructor::FixSelfValueTypesOf(TType* type) {
  if (type == nullptr) return;
  const TTypes& types = GetTypes();
  // Only types that descend from type 29 are concerned, and metadata without that type is left
  // alone.
  if (!types.HasIDT(29) || !type->GetISA(types.GetType(29))) return;
  const TAttr* self = type->SelfAttr();
  // A self attribute that already refers to its own type needs no edit. Otherwise the list of
  // legal types is replaced, not extended, so the type itself becomes its only entry.
  if (self == nullptr || self->GetRefType() == type) return;
  EditAttr(*this, type->IDT, self->IDA, [&](TAttrProps& p) {
    p.VTL_LEGAL->Clear();
    p.VTL_LEGAL->AddType(type);
  });
}

void TMetaConstructor::SyncSortingValueTypes() {
  ForEachLiveType(RequireDeclaration(*this), [&](TType& type) {
    for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
      const TAttr* attr = AttrAt(&type, ida);
      if (attr != nullptr && !attr->isDeleted && isBaseListRefAttr(attr))
        SyncSortingValueTypesOf(&type, ida);
    }
  });
}

// Brings the legal and taboo type lists of the sortings of one base list into line with that list,
// first in this type and then down through its children. SyncSortingValueTypes calls it for every
// live type, so a child may be reached more than once; a sorting whose lists already match is not
// collected, so a repeated visit edits nothing.
void TMetaConstructor::SyncSortingValueTypesOf(TType* type, int32_t ida) {
  const TAttr* base = AttrAt(type, ida);
  if (!isBaseListRefAttr(base)) return;
  // The IDAs are collected first and edited afterwards, so that EditAttr does not change the
  // attributes while NextAttr is walking them.
  std::vector<int32_t> sortings;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    // A sorting without its relation has no base to follow.
    if (!isSortingAttr(attr) || GetOppositeAttrId(type, attr->IDA) == 0) continue;
    const TAttr* sorted = GetSortingBaseAttr(type, attr->IDA);
    if (sorted != nullptr && sorted->IDA == ida &&
        (!SameTypeList(attr->VTL_LEGAL, base->VTL_LEGAL) ||
         !SameTypeList(attr->VTL_TABOO, base->VTL_TABOO)))
      sortings.push_back(attr->IDA);
  }
  for (int32_t sortingIDA : sortings) {
    // The base is looked up again for each sorting, because the edit before it may have replaced
    // the attribute objects.
    base = AttrAt(type, ida);
    EditAttr(*this, type->IDT, sortingIDA, [&](TAttrProps& p) {
      CopyTypeList(*p.VTL_LEGAL, base->VTL_LEGAL);
      CopyTypeList(*p.VTL_TABOO, base->VTL_TABOO);
    });
  }
  TType* child = nullptr;
  // The children come after this type's own edits, so they are compared with the state the parent
  // has already reached. Children without the IDA are skipped along with their descendants.
  while (type->NextChild(child))
    if (child->HasIDA(ida)) SyncSortingValueTypesOf(child, ida);
}

void TMetaConstructor::MarkRecycleBin() {
  TType* super = GetTypes().SuperClassType();
  const TAttr* attr = super != nullptr ? super->FindAttrByGUID(kRecycleBinGUID) : nullptr;
  if (attr == nullptr) return;
  SetAttrEntityFlag(super->IDT, attr->IDA);
}

void TMetaConstructor::ResetRestoreTriggers() {
  ForEachLiveType(RequireDeclaration(*this), [&](TType& type) {
    for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
      const TAttr* attr = OwnAttrAt(&type, ida);
      // A value of 1 in either trigger resets both. With RstrDelTrgr 1 and RstrLackTrgr 0, the
      // second one is also replaced by its default.
      if (attr == nullptr || (attr->RstrDelTrgr != 1 && attr->RstrLackTrgr != 1)) continue;
      // The kind and direction are copied out before the edit, so the callback does not depend on
      // the attribute pointer remaining valid.
      const uint8_t kind = attr->RefDescr.RefKind;
      const bool inverse = attr->RefDescr.RefInverse != 0;
      EditAttr(*this, type.IDT, ida, [&](TAttrProps& p) {
        p.RstrDelTrgr = DefaultRestoreOnDeletedTrigger(kind, inverse);
        p.RstrLackTrgr = DefaultRestoreOnDestroyedTrigger(kind, inverse);
      });
    }
  });
}

// --- Sockets and connections --------------------------------------------------------------

void TMetaConstructor::FixSelfSocketParams() {
  ForEachLiveType(RequireDeclaration(*this), [](TType& type) {
    for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
      const TAttr* attr = AttrAt(&type, ida);
      // Only attributes declared in this very type pass; redefined ones are left out, unlike in
      // the steps that use OwnAttrAt.
      if (attr == nullptr || attr->isDeleted || type.Attrs()->GetState(ida) != amrsBase) continue;
      const TRelKind kind = GetRefKind(attr);
      if (GetRefRole(attr) != rrBase || (kind != rkAccordance && kind != rkChain)) continue;
      TSocket* socket = nullptr;
      while (attr->NextSocket(socket, 0)) {
        // The parameter changes from 1 to 7 only when the source socket has a source of its own
        // and belongs to a self attribute. A socket fed by nothing, or by a self attribute's
        // socket with no further source, keeps its value.
        const TSocket* up = socket->GetS;
        if (socket->isIn() && socket->isMain() && socket->INParam == 1 && up != nullptr &&
            up->GetS != nullptr && up->GetA != nullptr && up->GetA->isSelfAttr())
          socket->INParam = 7;
      }
    }
  });
}

void TMetaConstructor::MakeDynamicConnectionsPassive() {
  ForEachLiveType(RequireDeclaration(*this), [&](TType& type) {
    for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
      const TAttr* attr = OwnAttrAt(&type, ida);
      if (attr == nullptr || attr->Store != sf_dynamic) continue;
      for (int32_t ids : InMainSockets(*attr, false)) {
        std::unique_ptr<TConnection> connection = TCustomSource::CreateByAddr<TConnection>(
            this, true, std::make_unique<TSocketAddr>(type.IDT, ida, ids));
        // Connections already in mode 2 are not applied again, which avoids rebuilding sources
        // that would not change.
        if (connection->ActivityMode == 2) continue;
        connection->ActivityMode = 2;
        connection->Apply();
      }
    }
  });
}

void TMetaConstructor::FixAdditiveAnalyticSources() {
  static constexpr std::string_view kInAdditive = "TInFunc_AdditiveAnalytic";
  static constexpr std::string_view kOutAdditive = "TOutFunc_AdditiveAnalytic";
  ForEachLiveType(RequireDeclaration(*this), [&](TType& type) {
    for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
      const TAttr* attr = OwnAttrAt(&type, ida);
      if (attr == nullptr || !IsClassNamed(attr->CalcFunc(), kInAdditive)) continue;
      for (int32_t ids : InMainSockets(*attr, true)) {
        // An earlier pass may have rebuilt the attribute through Apply, so the attribute and
        // socket are looked up anew for each collected IDS.
        const TAttr* current = AttrAt(&type, ida);
        const TSocket* socket = current != nullptr ? current->Sockets()->GetSocket(ids) : nullptr;
        if (socket == nullptr || socket->GetS == nullptr || socket->GetA == nullptr) continue;
        TAttr* sourceAttr = nullptr;
        // The source is taken from the chain, not from the nearest socket. The connection needs
        // correcting when the source attribute is also calculated by the incoming additive
        // functional but its socket lacks the outgoing one; a null source socket counts as lacking
        // it.
        const TSocket* source = Alteration->ChainSource(type.IDT, *socket, &sourceAttr);
        if (sourceAttr == nullptr || !IsClassNamed(sourceAttr->CalcFunc(), kInAdditive)) continue;
        if (source != nullptr && IsClassNamed(source->Func(), kOutAdditive)) continue;
        // The route names its outgoing functional by an instance that lives until the
        // connection is applied.
        std::unique_ptr<TFuncEx> out = FuncManager().CreateFuncByName(fkOutgoing, kOutAdditive);
        if (out == nullptr) {
          MetaConstructorLogFmt("нет функционала %s: %s(%d).%d(%d) пропущен"_cp,
                                {std::string(kOutAdditive), type.Name, type.IDT, ida, ids});
          continue;
        }
        // The connection is declared after the functional and so is destroyed before it. Swapping
        // the two declarations would leave the route pointing at a destroyed functional while the
        // connection is being torn down.
        std::unique_ptr<TConnection> connection = TCustomSource::CreateByAddr<TConnection>(
            this, true, std::make_unique<TSocketAddr>(type.IDT, ida, ids));
        if (connection->SourceRoute == nullptr) continue;
        connection->SourceRoute->Last().Func = out.get();
        connection->Apply();
      }
    }
  });
}

void TMetaConstructor::FixLockerSockets() {
  // The addresses are gathered before the first fix. A null list ends the loop at once, and an
  // item that is not a socket address is passed over.
  std::unique_ptr<TAddrList> sockets = FindLockerSocketsToFix();
  for (int32_t i = 1; sockets != nullptr && i <= sockets->Count(); ++i) {
    const auto* addr = dynamic_cast<const TSocketAddr*>(sockets->GetItem(i));
    if (addr != nullptr) FixLockerSocket(addr->IDT, addr->IDA, addr->IDS);
  }
}

// --- GUIDs and IDV numbers ----------------------------------------------------------------

void TMetaConstructor::AssignSystemGuids() {
  // This step opens a session of its own inside the one held by UpgradeMetadata. On failure it
  // closes its own session and rethrows, so the outer one is rolled back as well.
  BeginAlteration();
  try {
    const TTypes& types = GetTypes();
    // A type that is not there is logged by the setter and skipped.
    auto typeGuid = [&](const std::string& name, std::string_view guid) {
      SetTypeGuidByName(name, guid);
    };
    auto attrGuid = [&](TType* owner, const std::string& ownerName, const std::string& name,
                        std::string_view guid) {
      // A missing owner and a missing attribute are treated alike: the pair is logged and the
      // remaining GUIDs are still assigned.
      TAttr* attr = owner != nullptr ? owner->FindAttr(name) : nullptr;
      if (attr == nullptr) {
        MetaConstructorLogFmt("AssignSystemGuids: нет атрибута \"%s.%s\""_cp, {ownerName, name});
        return;
      }
      SetAttrGuid(owner->IDT, attr->IDA, guid);
    };
    const std::string& userName = "_____user"_cp;
    const std::string& internalName = "_____InternalData"_cp;
    const std::string& superName = "Суперкласс"_cp;
    typeGuid(userName, kUserTypeGUID);
    attrGuid(types.FindByName(userName), userName, "_____name"_cp, kLoginGUID);
    attrGuid(types.FindByName(userName), userName, "_____password"_cp, kPasswordGUID);
    attrGuid(types.FindByName(userName), userName, "_____localvars"_cp, kUserVarsGUID);
    typeGuid("Локальные переменные"_cp, kLocalVarsTypeGUID);
    attrGuid(types.SuperClassType(), superName, "_____dobjtrash"_cp, kRecycleBinGUID);
    attrGuid(types.SuperClassType(), superName, "текущий пользователь"_cp, kCurrentUserGUID);
    typeGuid(internalName, kInternalDataTypeGUID);
    attrGuid(types.FindByName(internalName), internalName, "ID"_cp, kIdGUID);
    attrGuid(types.FindByName(internalName), internalName, "Keys"_cp, kKeysGUID);

    TType* super = types.SuperClassType();
    // The internal data type is looked up by the GUID assigned to it a few steps above, so this
    // block has to stay after that assignment.
    const TType* internal = types.FindByGUID(kInternalDataTypeGUID);
    if (super != nullptr && internal != nullptr) {
      TAttr* attr = nullptr;
      while (super->NextAttr(attr)) {
        if (attr->AType != nullptr && attr->AType->GetISA(internal)) {
          SetAttrGuid(super->IDT, attr->IDA, kInternalDataAttrGUID);
          // Only the first matching attribute of the superclass receives the GUID; going on would
          // give the same GUID to several attributes.
          break;
        }
      }
    }
  } catch (...) {
    EndAlteration(false);
    throw;
  }
  EndAlteration(true);
}

void TMetaConstructor::ConvertIdv() {
  // A locked setting is not a failure: the step returns normally, the ladder goes on and the new
  // version is still written.
  if (Params != nullptr && Params->IdvLock) {
    MetaConstructorLog(
        "Внимание! Конвертирование IDV пропускается, так как заблокированов настройке."_cp);
    return;
  }
  const TDeclaration& decl = RequireDeclaration(*this);
  if (decl.GUID == kERPMetadataGUID) {
    MetaConstructorLog("Метаданные ERP: IDV не выдается, работаем по-старому"_cp);
    return;
  }
  const bool savePosition = Params != nullptr && Params->IdvSavePosition;
  const TTypes& types = decl.Types();
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    TType* type = types.GetType(idt);
    if (type == nullptr) continue;
    TAttrs& attrs = *type->Attrs();
    // Numbering starts anew in each type. If attributes 1 and 4 are sf_std, 2 is dynamic and 3 is
    // a hole, they get 1, 2 and 0, and the hole is not touched. With IdvSavePosition, 1, 2 and 4
    // simply keep their IDA as the number.
    int32_t next = 0;
    for (int32_t ida = 1; ida <= attrs.Count(); ++ida) {
      if (attrs.isHole(ida)) continue;
      const TAttr* attr = attrs.GetAttr(ida);
      if (savePosition) {
        attrs.SetIDV(ida, static_cast<uint16_t>(ida));
      } else {
        // Only stored values are numbered; an old number elsewhere would collide.
        const bool numbered = attr != nullptr && attr->Store == sf_std;
        attrs.SetIDV(ida, numbered ? static_cast<uint16_t>(++next) : 0);
      }
    }
    // The index is rebuilt once all numbers of the type are set, as the numbers it was built from
    // may have changed.
    type->BuildIDVIndex();
  }
}

void TMetaConstructor::AssignStandardTypeGuids() {
  const TTypes& types = GetTypes();
  auto assign = [&](int32_t idt) {
    if (!types.HasIDT(idt)) {
      MetaConstructorLogFmt("AssignStandardTypeGuids: нет типа %d"_cp, {idt});
      return;
    }
    // The table is indexed from 0 while IDTs start at 1, so type 1 takes entry 0 and type 28 takes
    // entry 27. The external data type takes no entry, and the table must hold at least
    // kStandardTypeCount of them.
    SetTypeGuid(idt, kStandardTypeGUIDs[idt - 1]);
  };
  for (int32_t idt = 1; idt <= 27; ++idt) assign(idt);
  // Entities are found by GUID: the external-data type has it already or is not there.
  TType* external = types.FindByGUID(kExternalDataTypeGUID);
  if (external != nullptr)
    SetTypeGuid(external->IDT, kExternalDataTypeGUID);
  else
    MetaConstructorLog("AssignStandardTypeGuids: нет типа \"Внешние данные\""_cp);
  for (int32_t idt = 28; idt <= kStandardTypeCount; ++idt) assign(idt);
}

}  // namespace zn
