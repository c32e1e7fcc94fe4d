// The metadata container's reader: a declaration rebuilt from the slots of an index
// keeper (the format is in omDeclarationKeeperFormat.h).
//
// The load runs in passes, because the container stores references as numbers:
//   1. the root values, then every type's own values, while the places for entities are
//      counted (types, roles, and in each type its attribute slots with their socket
//      slots and its resource slots); the types are registered once that count bounds
//      their UIDs (a type is known by IDT and UID from then on), and every UID read later
//      is held to the same bound before its entity is registered;
//   2. every type's ancestors by UID, then a check that the inheritance has no cycle;
//   3. every type's resource and attribute slots with their sockets; value and key types
//      resolve by UID here, socket steps are kept as their stored numbers;
//   4. the roles, then their access records (whose subjects are types or roles by GUID);
//   5. the inherited slots filled from the ancestors;
//   6. the relinking: the name and primary attributes by IDA, and the socket chains from
//      the stored step numbers, each hop resolved once so that damaged data cannot loop.
// A step number that still names nothing after the relinking is cleared (its socket
// deleted when the parameters ask) and reported. Broken references are repaired or
// dropped with a message; a failure raises and frees everything built so far.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omDeclarationKeeperFormat.h"
#include "objectmodel/declarations/omFuncs.h"

namespace zn::declkeeper {

namespace {

// The GUIDs of the metadata that embed data objects the old way.
constexpr std::array<std::string_view, 4> kOldEmbeddingGUIDs = {
    "{7821EEAF-007A-4A01-910D-9E8843719B7D}", "{2FE918CC-6466-4435-A0F5-A45F4434E49C}",
    "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}", "{49D42F06-B473-442C-B533-2B3CE982D940}"};

constexpr std::string_view kOldFuncName = "TInFunc_AnyMultySimpleEqualWithoutUnset";
constexpr std::string_view kOldFuncReplacement = "TInFunc_AtomBack";
constexpr std::string_view kScriptFunc = "TInFunc_Script";

// A raw record of at least size bytes (longer ones are read as far as the format goes).
std::vector<uint8_t> ReadRaw(const TCustomIndexKeeper& k, int32_t n, int32_t size) {
  if (!k.Exists(n)) CaseOutOfRange("CellGetType(ACell)");
  const int32_t stored = k.DataSize(n);
  if (stored < size) {
    RaiseErrorFmt("Ошибка в метаданных: запись %d длиной %d байт вместо %d"_cp, {n, stored, size});
  }
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  k.ReadData(n, bytes.data(), size);
  return bytes;
}

std::string KindName(uint8_t kind) {
  static constexpr std::array<const char*, 5> names = {"skMain", "skParam", "skTrpGet",
                                                       "skTrpSet", "skConstant"};
  return kind < names.size() ? names[kind] : IntToStr(kind);
}

std::string VectorName(uint8_t vector) {
  return vector == svOut ? "svOut" : vector == svIn ? "svIn" : IntToStr(vector);
}

class TContainerReader {
 public:
  TContainerReader(TCustomIndexKeeper& keeper, const TOmDeclarationKeeperParams& params,
                   int32_t format)
      : k_(keeper), params_(params), format_(format) {}

  std::unique_ptr<TDeclaration> Read(std::unique_ptr<TDeclaration> declaration) {
    d_ = declaration.get();
    ReadRoot();
    const int32_t typeCount = k_.ItemCount(rlTypes);
    typeRefs_.assign(static_cast<std::size_t>(typeCount) + 1, {});
    int64_t places = int64_t{typeCount} + k_.ItemCount(rlRoles);
    std::vector<std::unique_ptr<TType>> read;
    read.reserve(static_cast<std::size_t>(typeCount));
    for (int32_t idt = 1; idt <= typeCount; ++idt) {
      InElement(k_, rlTypes, idt, [&] {
        read.push_back(ReadType(idt));
        places += MemberPlaces();
      });
    }
    uidLimit_ = places + kRemovedUIDAllowance;
    for (std::unique_ptr<TType>& type : read) {
      CheckUID(type->UID, [&] { return "тип "_cp + type->Name; });
      d_->Types().Add(type.get());
      type.release();
    }
    for (int32_t idt = 1; idt <= typeCount; ++idt)
      InElement(k_, rlTypes, idt, [&] { ReadAncestors(*d_->GetType(idt)); });
    CheckAncestorCycles();
    for (int32_t idt = 1; idt <= typeCount; ++idt)
      InElement(k_, rlTypes, idt, [&] { ReadMembers(*d_->GetType(idt)); });
    const int32_t roleCount = k_.ItemCount(rlRoles);
    for (int32_t n = 1; n <= roleCount; ++n) InElement(k_, rlRoles, n, [&] { ReadRole(); });
    for (int32_t n = 1; n <= roleCount; ++n)
      InElement(k_, rlRoles, n, [&] { ReadAccess(*d_->Roles().GetRole(n)); });
    d_->SetLastUID(d_->MaxUID());
    FillInherited();
    Relink();
    return declaration;
  }

 private:
  // The stored numbers of a socket's eight steps, in TStep order; 0 is none. A step keeps
  // its number until the relinking gives it its references.
  using TStoredSteps = std::array<int32_t, 8>;
  // The stored IDAs of a type's name and primary attributes.
  struct TTypeRefs {
    int32_t NameAttr = 0;
    int32_t PrimaryAttr = 0;
  };

  // --- Root and types ---

  void ReadRoot() {
    d_->Version = ReadStr(k_, rvVersion);
    if (k_.Exists(rvExtData)) d_->SetExtData(HexToCell(ReadStr(k_, rvExtData)));
    d_->GUID = ReadStr(k_, rvGUID, "");
    d_->MetaConstructorVersion = ReadInt(k_, rvMetaConstructorVersion, 0);
    d_->VersionNum = ReadInt(k_, rvVersionNum, 0);
    d_->LastModifyTime = ReadStr(k_, rvLastModifyTime, "");
    d_->isOldEmbedding = false;
    for (std::string_view guid : kOldEmbeddingGUIDs)
      if (d_->GUID == guid) d_->isOldEmbedding = true;
    KeeperLog(d_->isOldEmbedding ? "Старый способ вложения объектов данных"_cp
                                 : "Новый способ вложения объектов данных"_cp);
    if (k_.Exists(rvPropObject)) {
      std::vector<uint8_t> block(static_cast<std::size_t>(k_.DataSize(rvPropObject)));
      k_.ReadData(rvPropObject, block.data(), static_cast<int32_t>(block.size()));
      d_->SetPropObject(CellObjFromBuffer(block.data(), static_cast<int64_t>(block.size())));
    } else {
      d_->SetPropObject(CellObjCreate(0));
    }
  }

  // Refuses a UID that the container cannot hold, before its entity is registered; the
  // entity's name is made only for the error.
  template <typename F>
  void CheckUID(int64_t uid, F entity) const {
    if (uid > uidLimit_) {
      RaiseErrorFmt("Ошибка в метаданных: UID %d (%s) больше, чем может быть в контейнере (%d)"_cp,
                    {uid, entity(), uidLimit_});
    }
  }

  // The places for entities in the open type element: its attribute slots, the socket
  // slots of each, and its resource slots.
  int64_t MemberPlaces() {
    const int32_t attrCount = k_.ItemCount(tlAttrs);
    int64_t places = int64_t{attrCount} + k_.ItemCount(tlResources);
    for (int32_t ida = 1; ida <= attrCount; ++ida)
      InElement(k_, tlAttrs, ida, [&] { places += k_.ItemCount(alSockets); });
    return places;
  }

  // The type's own values; it is registered by the caller.
  std::unique_ptr<TType> ReadType(int32_t idt) {
    auto type = std::make_unique<TType>(d_);
    type->UID = ReadInt(k_, tvUID);
    type->Name = ReadStr(k_, tvName);
    type->Kind = static_cast<uint8_t>(ReadInt(k_, tvKind));
    type->CID = ReadInt(k_, tvCID);
    type->isDeleted = ReadBool(k_, tvDeleted);
    type->PriorAnc = ReadInt(k_, tvPriorAnc);
    type->Exactness = static_cast<uint16_t>(ReadInt(k_, tvExactness));
    type->SetIcon(HexToCell(ReadStr(k_, tvIcon)));
    TTypeRefs& refs = typeRefs_[static_cast<std::size_t>(idt)];
    refs.NameAttr = ReadInt(k_, tvNameAttr, 0);
    type->FormCreate = ReadInt(k_, tvFormCreate, 0);
    type->FormModify = ReadInt(k_, tvFormModify, 0);
    type->FormList = ReadInt(k_, tvFormList, 0);
    type->FormSelect = ReadInt(k_, tvFormSelect, 0);
    type->IOMask = ReadStr(k_, tvIOMask);
    type->Task = ReadStr(k_, tvTask);
    type->GUID = ReadStr(k_, tvGUID, "");
    refs.PrimaryAttr = ReadInt(k_, tvPrimaryAttr, 0);
    if (type->isAtom() && type->isDeleted) {
      type->SetDeleted(false);
      ShowAndLog("ERROR!: Тип данных "_cp + type->Name + " восстановлен при загрузке метаданных"_cp);
    }
    return type;
  }

  // The type registered under the UID; nil for 0, for a free UID and for another entity.
  TType* TypeOfUID(int32_t uid) const {
    return dynamic_cast<TType*>(d_->EntityByUID(uid));
  }

  // A type reference of a list: a UID that names no type is logged and skipped.
  TType* ListedType(int32_t uid, const std::string& where) const {
    TType* type = TypeOfUID(uid);
    if (type == nullptr) {
      KeeperLog(Format("Ошибка в метаданных: тип с UID = %d не найден (%s), ссылка пропущена"_cp,
                       {uid, where}));
    }
    return type;
  }

  // A type the attribute cannot do without: a UID that names no type fails the load.
  TType* RequiredType(int32_t uid, std::string_view what, const TType& type,
                      const TAttr& attr) const {
    TType* found = TypeOfUID(uid);
    if (found == nullptr) {
      RaiseErrorFmt("Ошибка в метаданных: не найден %s атрибута %s.%s (UID = %d)"_cp,
                    {what, type.Name, attr.Name, uid});
    }
    return found;
  }

  void ReadAncestors(TType& type) {
    const int32_t count = k_.ItemCount(tlAncestors);
    for (int32_t i = 1; i <= count; ++i) {
      int32_t uid = 0;
      InElement(k_, tlAncestors, i, [&] { uid = ReadInt(k_, 1); });
      if (TType* ancestor = ListedType(uid, "предок типа "_cp + type.Name))
        type.Ancestors().Add(ancestor);
    }
  }

  // The inheritance must be a hierarchy: a type among its own ancestors would make every
  // walk up the ancestors endless.
  void CheckAncestorCycles() const {
    const TTypes& types = d_->Types();
    // 0 not visited, 1 on the current path, 2 done.
    std::vector<uint8_t> mark(static_cast<std::size_t>(types.Count()) + 1, 0);
    struct TFrame {
      const TType* type;
      int32_t next;
    };
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      if (mark[static_cast<std::size_t>(idt)] != 0) continue;
      std::vector<TFrame> path{{types.GetType(idt), 1}};
      mark[static_cast<std::size_t>(idt)] = 1;
      while (!path.empty()) {
        TFrame& frame = path.back();
        const TTypeList& ancestors = frame.type->Ancestors();
        if (frame.next > ancestors.Count()) {
          mark[static_cast<std::size_t>(frame.type->IDT)] = 2;
          path.pop_back();
          continue;
        }
        const TType* ancestor = ancestors.GetItem(frame.next++);
        uint8_t& state = mark[static_cast<std::size_t>(ancestor->IDT)];
        if (state == 1) {
          RaiseErrorFmt("Ошибка в метаданных: тип %s наследует сам себя"_cp, {ancestor->Name});
        }
        if (state == 0) {
          state = 1;
          path.push_back({ancestor, 1});
        }
      }
    }
  }

  // --- Members ---

  void ReadMembers(TType& type) {
    const int32_t resourceCount = k_.ItemCount(tlResources);
    for (int32_t idf = 1; idf <= resourceCount; ++idf)
      InElement(k_, tlResources, idf, [&] { ReadResource(type); });
    const int32_t attrCount = k_.ItemCount(tlAttrs);
    for (int32_t ida = 1; ida <= attrCount; ++ida)
      InElement(k_, tlAttrs, ida, [&] { ReadAttrSlot(type); });
  }

  void ReadResource(TType& type) {
    const auto state = static_cast<uint8_t>(ReadInt(k_, fvState));
    std::unique_ptr<TResource> resource;
    if (IsOwnResourceState(state)) {
      resource = std::make_unique<TResource>(d_);
      resource->UID = ReadInt(k_, fvUID);
      resource->isDeleted = ReadBool(k_, fvDeleted);
      resource->Name = ReadStr(k_, fvName);
      resource->ResFlag2 = static_cast<uint8_t>(ReadInt(k_, fvFlag2));
      resource->ResFlag1 = static_cast<uint8_t>(ReadInt(k_, fvFlag1));
      resource->ResValue = ReadInt(k_, fvValue);
      CheckUID(resource->UID, [&] { return "ресурс "_cp + type.Name + "." + resource->Name; });
    }
    type.Resources()->Add(state, resource.get());
    resource.release();
  }

  void ReadAttrSlot(TType& type) {
    TAttrsRecord record;
    std::unique_ptr<TAttr> attr;
    if (format_ >= 2) {
      attr = ReadPackedAttr(type, record);
    } else {
      attr = ReadFieldAttr(type, record);
    }
    if (attr) CheckUID(attr->UID, [&] { return "атрибут "_cp + type.Name + "." + attr->Name; });
    record.Attr = attr.get();
    type.Attrs()->AddRecord(record);
    TAttr* added = attr.release();
    if (added == nullptr) return;
    const int32_t socketCount = k_.ItemCount(alSockets);
    for (int32_t ids = 1; ids <= socketCount; ++ids)
      InElement(k_, alSockets, ids, [&] { ReadSocketSlot(type, *added); });
  }

  std::unique_ptr<TAttr> ReadPackedAttr(TType& type, TAttrsRecord& record) {
    const int32_t headerSize = format_ >= 3 ? kAttrHeaderV3 : kAttrHeaderV2;
    const std::vector<uint8_t> header = ReadRaw(k_, avHeader, headerSize);
    record.State = GetU8(&header[0]);
    record.Origin = GetU16(&header[1]);
    record.IDV = format_ >= 3 ? GetU16(&header[3]) : 0;
    if (!IsOwnAttrState(record.State)) return nullptr;

    const std::vector<uint8_t> r = ReadRaw(k_, avRecord, kAttrRecordSize);
    auto attr = std::make_unique<TAttr>(d_);
    attr->Name = ReadStr(k_, avName, "");
    const uint16_t options = GetU16(&r[arOptions]);
    attr->isDeleted = (options & kAttrStoredDeleted) != 0;
    attr->isHidden = (options & kAttrStoredHidden) != 0;
    attr->Options = options & ~(kAttrStoredDeleted | kAttrStoredHidden);
    attr->UID = GetI32(&r[arUID]);
    attr->Physic = GetU8(&r[arPhysic]);
    attr->AType = RequiredType(GetI32(&r[arAType]), "тип значения"_cp, type, *attr);
    attr->Exactness = GetU16(&r[arExactness]);
    attr->ElementCount = GetU16(&r[arElementCount]);
    if (const int32_t key = GetI32(&r[arKeyType]); key != 0)
      attr->KeyType = RequiredType(key, "тип ключа"_cp, type, *attr);
    attr->KeyComplex = GetU8(&r[arKeyComplex]);
    attr->KeyEtn = GetU16(&r[arKeyEtn]);
    attr->RefDescr.RefCount = GetU8(&r[arRefDescr + 0]);
    attr->RefDescr.RefKind = GetU8(&r[arRefDescr + 1]);
    attr->RefDescr.RefInverse = GetU8(&r[arRefDescr + 2]);
    attr->RefDescr.RefRole = GetU8(&r[arRefDescr + 3]);
    for (std::size_t i = 0; i < attr->RefDescr.Extra.size(); ++i)
      attr->RefDescr.Extra[i] = GetU8(&r[arRefDescr + 4 + i]);
    attr->CID = GetI32(&r[arCID]);
    attr->DelTrigger = GetU8(&r[arDelTrigger]);
    attr->RstrDelTrgr = GetU8(&r[arRstrDelTrgr]);
    attr->RstrLackTrgr = GetU8(&r[arRstrLackTrgr]);
    attr->Store = GetU8(&r[arStore]);
    attr->EVisibility = GetU8(&r[arEVisibility]);
    attr->IOMask = ReadStr(k_, avIOMask, "");
    attr->SetInitFunc(ReadFunc(avInitFunc, fkIncoming, attr.get(), ifkInit, type));
    attr->SetCalcFunc(ReadFunc(avCalcFunc, fkIncoming, attr.get(), ifkCalculate, type));
    attr->SetLimitFunc(ReadFunc(avLimitFunc, fkIncoming, attr.get(), ifkLimit, type));
    attr->ElementNames.SetText(ReadStr(k_, avElementNames, ""));
    attr->GUID = ReadStr(k_, avGUID, "").substr(0, kGUIDTextLength);
    attr->AuxText = ReadStr(k_, avAuxText, "");
    ReadTypeList(alLegal, attr->VTL_LEGAL, type, *attr);
    ReadTypeList(alTaboo, attr->VTL_TABOO, type, *attr);
    return attr;
  }

  std::unique_ptr<TAttr> ReadFieldAttr(TType& type, TAttrsRecord& record) {
    record.State = static_cast<uint8_t>(ReadInt(k_, a0State));
    record.Origin = ReadInt(k_, a0Origin);
    record.IDV = 0;
    if (!IsOwnAttrState(record.State)) return nullptr;

    auto attr = std::make_unique<TAttr>(d_);
    attr->isDeleted = ReadBool(k_, a0Deleted);
    attr->UID = ReadInt(k_, a0UID);
    attr->Name = ReadStr(k_, a0Name);
    attr->Physic = static_cast<uint8_t>(ReadInt(k_, a0Physic));
    attr->AType = RequiredType(ReadInt(k_, a0AType), "тип значения"_cp, type, *attr);
    if (const int32_t key = ReadInt(k_, a0KeyType); key != 0)
      attr->KeyType = RequiredType(key, "тип ключа"_cp, type, *attr);
    ReadTypeList(alLegal, attr->VTL_LEGAL, type, *attr);
    ReadTypeList(alTaboo, attr->VTL_TABOO, type, *attr);
    attr->Exactness = static_cast<uint16_t>(ReadInt(k_, a0Exactness));
    attr->SetOption(TAttr::isDynamic, ReadBool(k_, a0Dynamic));
    attr->SetOption(TAttr::isAutoFill, ReadBool(k_, a0AutoFill));
    attr->SetOption(TAttr::isLateFill, ReadBool(k_, a0LateFill));
    attr->ElementCount = ReadInt(k_, a0ElementCount);
    attr->ElementNames.SetText(ReadStr(k_, a0ElementNames));
    attr->KeyComplex = static_cast<uint8_t>(ReadInt(k_, a0KeyComplex));
    attr->KeyEtn = static_cast<uint16_t>(ReadInt(k_, a0KeyEtn));
    attr->SetOption(TAttr::KeyUnique, ReadBool(k_, a0KeyUnique));
    attr->AuxText = ReadStr(k_, a0AuxText);
    // The descriptor was stored as one number; its 64-bit value is the 32-bit cell's.
    const auto refDescr = static_cast<uint64_t>(static_cast<int64_t>(ReadInt(k_, a0RefDescr)));
    std::array<uint8_t, 8> bytes{};
    PutU64(bytes.data(), refDescr);
    attr->RefDescr.RefCount = bytes[0];
    attr->RefDescr.RefKind = bytes[1];
    attr->RefDescr.RefInverse = bytes[2];
    attr->RefDescr.RefRole = bytes[3];
    for (std::size_t i = 0; i < attr->RefDescr.Extra.size(); ++i)
      attr->RefDescr.Extra[i] = bytes[4 + i];
    attr->SetInitFunc(ReadFunc(a0InitFunc, fkIncoming, attr.get(), ifkInit, type));
    attr->SetCalcFunc(ReadFunc(a0CalcFunc, fkIncoming, attr.get(), ifkCalculate, type));
    attr->SetLimitFunc(ReadFunc(a0LimitFunc, fkIncoming, attr.get(), ifkLimit, type));
    attr->CID = ReadInt(k_, a0CID);
    attr->DelTrigger = static_cast<uint8_t>(ReadInt(k_, a0DelTrigger));
    attr->RstrDelTrgr = static_cast<uint8_t>(ReadInt(k_, a0RstrDelTrgr));
    attr->RstrLackTrgr = static_cast<uint8_t>(ReadInt(k_, a0RstrLackTrgr));
    attr->IOMask = ReadStr(k_, a0IOMask);
    attr->Store = static_cast<uint8_t>(ReadInt(k_, a0Store, 0));
    attr->EVisibility = static_cast<uint8_t>(ReadInt(k_, a0EVisibility, 0));
    attr->SetOption(TAttr::isObjHEntry, ReadBool(k_, a0ObjHEntry, false));
    attr->isHidden = ReadBool(k_, a0Hidden, false);
    attr->GUID = ReadStr(k_, a0GUID, "").substr(0, kGUIDTextLength);
    return attr;
  }

  void ReadTypeList(int32_t list, TTypeList& types, const TType& type, const TAttr& attr) {
    const int32_t count = k_.ItemCount(list);
    for (int32_t i = 1; i <= count; ++i) {
      int32_t uid = 0;
      InElement(k_, list, i, [&] { uid = ReadInt(k_, 1); });
      if (TType* found = ListedType(uid, "список типов атрибута "_cp + type.Name + "." + attr.Name))
        types.Add(found);
    }
  }

  void ReadSocketSlot(TType& type, TAttr& attr) {
    TSocketsRecord record;
    std::unique_ptr<TSocket> socket;
    TStoredSteps steps{};
    bool hasSteps = false;
    if (format_ >= 2) {
      socket = ReadPackedSocket(type, attr, record, steps, hasSteps);
    } else {
      socket = ReadFieldSocket(type, attr, record, steps, hasSteps);
    }
    if (socket) {
      CheckUID(socket->UID, [&] {
        return Format("сокет %s.%s.%d"_cp, {type.Name, attr.Name, attr.SocketCount() + 1});
      });
    }
    record.Socket = socket.get();
    attr.Sockets()->AddRecord(record);
    TSocket* added = socket.release();
    if (added != nullptr && hasSteps) stored_[added] = steps;
  }

  // Steps and the Mst type are taken only where the writer kept them.
  bool KeepsSteps(const TType& type, const TAttr& attr, const TSocket& socket) const {
    return !type.isDeleted && !attr.isDeleted && !socket.isDeleted;
  }

  TType* MstOfUID(int32_t uid, const TType& type, const TAttr& attr, int32_t ids) const {
    if (uid == 0) return nullptr;
    return ListedType(uid, "Mst сокета "_cp + type.Name + "." + attr.Name + "." + IntToStr(ids));
  }

  std::unique_ptr<TSocket> ReadPackedSocket(TType& type, TAttr& attr, TSocketsRecord& record,
                                            TStoredSteps& steps, bool& hasSteps) {
    const std::vector<uint8_t> header = ReadRaw(k_, svHeader, kSocketHeaderSize);
    record.State = GetU8(&header[0]);
    record.Passive = GetU8(&header[1]);
    if (!IsBaseSocketState(record.State)) return nullptr;
    auto socket = std::make_unique<TSocket>(d_);
    const uint16_t options = GetU16(&header[2]);
    socket->isDeleted = (options & kSocketStoredDeleted) != 0;
    socket->Options = options & ~kSocketStoredDeleted;
    socket->UID = GetI32(&header[4]);
    if (socket->isDeleted) return socket;

    const std::vector<uint8_t> r = ReadRaw(k_, svRecord, kSocketRecordSize);
    socket->Kind = GetU8(&r[srKind]);
    socket->Element = GetU16(&r[srElement]);
    if (KeepsSteps(type, attr, *socket)) {
      for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = GetU16(&r[srSteps + 2 * i]);
      hasSteps = true;
      socket->Mst = MstOfUID(GetI32(&r[srMst]), type, attr, attr.SocketCount() + 1);
    }
    socket->Vector = GetU8(&r[srVector]);
    socket->InFuncKind = GetU8(&r[srInFuncKind]);
    socket->INParam = GetU16(&r[srINParam]);
    socket->ModifierGetKind = GetU8(&r[srModifierGetKind]);
    socket->CID = GetI32(&r[srCID]);
    socket->SetFunc(ReadFunc(svFunc, fkOutgoing, &attr, ifkNone, type));
    socket->SetSourceFunc(ReadFunc(svSourceFunc, fkSource, &attr, ifkNone, type));
    socket->Priority = static_cast<int8_t>(ReadInt(k_, svPriority, 0));
    return socket;
  }

  std::unique_ptr<TSocket> ReadFieldSocket(TType& type, TAttr& attr, TSocketsRecord& record,
                                           TStoredSteps& steps, bool& hasSteps) {
    record.State = static_cast<uint8_t>(ReadInt(k_, s0State));
    record.Passive = ReadBool(k_, s0Passive) ? 1 : 0;
    const bool deleted = ReadBool(k_, s0Deleted);
    const int32_t uid = ReadInt(k_, s0UID, 0);
    if (!IsBaseSocketState(record.State)) return nullptr;
    auto socket = std::make_unique<TSocket>(d_);
    socket->isDeleted = deleted;
    socket->UID = uid;
    if (deleted) return socket;

    socket->Kind = static_cast<uint8_t>(ReadInt(k_, s0Kind));
    socket->Element = ReadInt(k_, s0Element);
    socket->SetOption(TSocket::PackageAccess, ReadBool(k_, s0PackageAccess));
    socket->SetOption(TSocket::RecaclBacking, ReadBool(k_, s0RecaclBacking));
    socket->SetOption(TSocket::UNSET, ReadBool(k_, s0UNSET));
    socket->SetOption(TSocket::RESET, ReadBool(k_, s0RESET));
    socket->SetOption(TSocket::SET, ReadBool(k_, s0SET));
    socket->SetOption(TSocket::REVERSE, ReadBool(k_, s0REVERSE));
    socket->SetOption(TSocket::Ignore2dModify, ReadBool(k_, s0Ignore2dModify));
    socket->Vector = static_cast<uint8_t>(ReadInt(k_, s0Vector));
    socket->InFuncKind = static_cast<uint8_t>(ReadInt(k_, s0InFuncKind));
    socket->INParam = ReadInt(k_, s0INParam);
    socket->ModifierGetKind = static_cast<uint8_t>(ReadInt(k_, s0ModifierGetKind));
    const int32_t mst = ReadInt(k_, s0Mst);
    socket->CID = ReadInt(k_, s0CID);
    socket->SetFunc(ReadFunc(s0Func, fkOutgoing, &attr, ifkNone, type));
    socket->SetSourceFunc(ReadFunc(s0SourceFunc, fkSource, &attr, ifkNone, type));
    if (KeepsSteps(type, attr, *socket)) {
      for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = ReadInt(k_, kSteps0[i], 0);
      hasSteps = true;
      socket->Mst = MstOfUID(mst, type, attr, attr.SocketCount() + 1);
    }
    return socket;
  }

  // A functional slot (value p and list p + 1) of the lookup kind; nil when value p is
  // absent. A class the registry does not know is kept as a placeholder that carries the
  // class name and the parameter lines, so that saving writes it back unchanged.
  std::unique_ptr<TFunctional> ReadFunc(int32_t p, int32_t kind, TAttr* attr, uint8_t inFuncKind,
                                        const TType& type) {
    if (!k_.Exists(p)) return nullptr;
    std::string name = ReadStr(k_, p);
    if (name == kOldFuncName) name = kOldFuncReplacement;
    const TFuncManager& registry = FuncManager();
    std::unique_ptr<TFuncEx> func = registry.CreateFuncByName(kind, name);
    // A script functional stored under a mangled name of the same length.
    if (!func && name.size() == 15 && name.compare(11, 4, "ript") == 0)
      func = registry.CreateFuncByName(kind, kScriptFunc);
    bool placeholder = false;
    if (!func) {
      KeeperLog(Format("Функционал [%s] для атрибута [%s] не найден."_cp, {name, type.Name}));
      func = registry.CreatePlaceholder(name, attr, inFuncKind, kind);
      placeholder = true;
      if (!func) return nullptr;
    }
    std::string lines;
    const int32_t count = k_.ItemCount(p + 1);
    for (int32_t i = 1; i <= count; ++i) {
      std::string text;
      InElement(k_, p + 1, i, [&] { text = ReadStr(k_, 1, ""); });
      if (placeholder) {
        if (i > 1) lines += kCRLF;
        lines += text;
      } else if (!text.empty()) {
        if (TAtomValue* param = func->GetParam(i)) param->SetAsString(text);
      }
    }
    if (placeholder) func->SetPlaceholderParams(lines);
    return func;
  }

  // --- Roles ---

  void ReadRole() {
    auto role = std::make_unique<TRoleEntity>(d_);
    role->UID = ReadInt(k_, ovUID);
    role->isDeleted = ReadBool(k_, ovDeleted);
    role->isHidden = ReadBool(k_, ovHidden);
    role->CID = ReadInt(k_, ovCID);
    role->Name = ReadStr(k_, ovName);
    role->GUID = ReadStr(k_, ovGUID);
    CheckUID(role->UID, [&] { return "роль "_cp + role->Name; });
    d_->Roles().Add(role.get());
    role.release();
  }

  void ReadAccess(TRoleEntity& role) {
    const int32_t count = k_.ItemCount(olAccess);
    for (int32_t i = 1; i <= count; ++i) {
      InElement(k_, olAccess, i, [&] {
        auto info = std::make_unique<TAccessInfo>();
        info->AccessKind = ReadBool(k_, xvKind) ? 1 : 0;
        info->AccessOption = ReadRaw(k_, xvOption, 1)[0];
        const std::string guid = ReadStr(k_, xvSubject);
        info->AccessValue = ReadInt(k_, xvValue);
        // The empty text is how a record without subject is stored: it names nothing.
        if (!guid.empty()) {
          info->Subject = d_->Types().FindByGUID(guid);
          if (info->Subject == nullptr) info->Subject = d_->Roles().FindByGUID(guid);
        }
        if (info->Subject == nullptr)
          KeeperLog(Format("При загрузке сущность %s не найдена!"_cp, {guid}));
        role.AddAccess(info.get());
        info.release();
      });
    }
  }

  // --- Inherited slots ---

  void FillInherited() {
    const TTypes& types = d_->Types();
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      TType& type = *types.GetType(idt);
      for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) FillAttr(type, ida);
    }
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      TType& type = *types.GetType(idt);
      for (int32_t idf = 1; idf <= type.Resources()->Count(); ++idf) {
        if (!FillResource(type, idf)) RaiseError("предок ресурса не найден"_cp);
      }
    }
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      TType& type = *types.GetType(idt);
      if (type.isDeleted) continue;
      for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
        const TAttrsRecord record = type.Attrs()->GetRecord(ida);
        if (!IsOwnAttrState(record.State) || record.Attr == nullptr) continue;
        for (int32_t ids = 1; ids <= record.Attr->SocketCount(); ++ids) FillSocket(type, ida, ids);
      }
    }
    CheckInherited();
  }

  static bool CanSupplyAttr(const TType* source, int32_t ida) {
    return source != nullptr && source->HasIDA(ida) && !source->Attrs()->isHole(ida);
  }

  // An inherited attribute slot without attribute takes the attribute of its origin
  // type, when that is still an ancestor that has it, else of the first ancestor that
  // has it; an empty inherited slot of the source is filled first.
  void FillAttr(TType& type, int32_t ida) {
    TAttrs& attrs = *type.Attrs();
    const TAttrsRecord record = attrs.GetRecord(ida);
    if (record.State != amrsInherited || record.Attr != nullptr) return;
    TType* source = nullptr;
    const int32_t origin = record.Origin;
    if (origin != 0 && d_->Types().HasIDT(origin)) {
      TType* originType = d_->GetType(origin);
      if (type.HasAncestor(originType) && CanSupplyAttr(originType, ida)) source = originType;
    }
    for (int32_t i = 1; source == nullptr && i <= type.Ancestors().Count(); ++i) {
      TType* ancestor = type.Ancestors().GetItem(i);
      if (CanSupplyAttr(ancestor, ida)) source = ancestor;
    }
    if (source == nullptr) return;
    FillAttr(*source, ida);
    if (TAttr* attr = source->Attrs()->GetAttr(ida)) attrs.SetAttr(ida, attr);
  }

  // True when the slot needs nothing or got its resource from an ancestor.
  bool FillResource(TType& type, int32_t idf) {
    TResources& resources = *type.Resources();
    const TResourcesRecord record = resources.GetRecord(idf);
    if (record.State != rrsInherited || record.Resource != nullptr) return true;
    const TTypeList& ancestors = type.Ancestors();
    for (int32_t i = 1; i <= ancestors.Count(); ++i) {
      TType& ancestor = *ancestors.GetItem(i);
      if (!ancestor.HasIDF(idf)) continue;
      const TResourcesRecord from = ancestor.Resources()->GetRecord(idf);
      const bool emptyInherited = from.State == rrsInherited && from.Resource == nullptr;
      if (emptyInherited && !FillResource(ancestor, idf)) continue;
      if (TResource* resource = ancestor.Resources()->GetResource(idf))
        resources.SetResource(idf, resource);
      return true;
    }
    return false;
  }

  static bool CanSupplySocket(const TType& source, int32_t ida, int32_t ids) {
    if (!CanSupplyAttr(&source, ida)) return false;
    const TAttr* attr = source.Attrs()->GetAttr(ida);
    return attr != nullptr && attr->HasIDS(ids) && attr->Sockets()->GetState(ids) != srsHole;
  }

  // An inherited socket slot without socket takes the socket of the first ancestor that
  // has the attribute and the socket slot; an empty inherited slot there is filled first.
  // An attribute shared with an ancestor shares its socket map too: the slot may be
  // filled by the time the recursion returns.
  void FillSocket(TType& type, int32_t ida, int32_t ids) {
    TAttr* attr = type.Attrs()->GetAttr(ida);
    if (attr == nullptr || !attr->HasIDS(ids)) return;
    TSockets& sockets = *attr->Sockets();
    if (sockets.GetState(ids) != srsInherited || sockets.GetSocket(ids) != nullptr) return;
    const TTypeList& ancestors = type.Ancestors();
    for (int32_t i = 1; i <= ancestors.Count(); ++i) {
      TType& ancestor = *ancestors.GetItem(i);
      if (!CanSupplySocket(ancestor, ida, ids)) continue;
      FillSocket(ancestor, ida, ids);
      if (sockets.GetSocket(ids) != nullptr) return;
      TSocket* socket = ancestor.Attrs()->GetAttr(ida)->Sockets()->GetSocket(ids);
      if (socket != nullptr) sockets.SetSocket(ids, socket);
      return;
    }
  }

  void CheckInherited() const {
    const TTypes& types = d_->Types();
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      const TType& type = *types.GetType(idt);
      for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
        const TAttrsRecord record = type.Attrs()->GetRecord(ida);
        if (record.State == amrsInherited && record.Attr == nullptr)
          KeeperLog("незаполненный унаследованный атрибут"_cp);
      }
      if (type.isDeleted) continue;
      for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
        const TAttrsRecord record = type.Attrs()->GetRecord(ida);
        if (!IsOwnAttrState(record.State) || record.Attr == nullptr) continue;
        const TSockets& sockets = *record.Attr->Sockets();
        for (int32_t ids = 1; ids <= sockets.Count(); ++ids) {
          if (sockets.GetState(ids) == srsInherited && sockets.GetSocket(ids) == nullptr) {
            KeeperLog("незаполненный унаследованный сокет ... "_cp +
                      Format("type=%s attr=%s socket=%d", {type.Name, record.Attr->Name, ids}));
          }
        }
      }
    }
  }

  // --- Relinking ---

  bool Stored(const TSocket* socket, TStep step) const {
    const auto found = stored_.find(socket);
    return found != stored_.end() && found->second[step] != 0;
  }
  int32_t StoredNumber(const TSocket* socket, TStep step) const {
    const auto found = stored_.find(socket);
    return found != stored_.end() ? found->second[step] : 0;
  }
  bool StoredPair(const TSocket* socket, TStepPair pair) const {
    return Stored(socket, static_cast<TStep>(2 * pair)) ||
           Stored(socket, static_cast<TStep>(2 * pair + 1));
  }

  // Gives the step its references; its stored numbers are gone from then on.
  void SetStep(TSocket& socket, TStepPair pair, TAttr* attr, TSocket* target) {
    switch (pair) {
      case spGet:
        socket.GetA = attr;
        socket.GetS = target;
        break;
      case spSet:
        socket.SetA = attr;
        socket.SetS = target;
        break;
      case spCtx:
        socket.GetCtxA = attr;
        socket.GetCtxS = target;
        break;
      case spCtx2:
        socket.GetCtxA2 = attr;
        socket.GetCtxS2 = target;
        break;
    }
    const auto found = stored_.find(&socket);
    if (found != stored_.end()) {
      found->second[2 * pair] = 0;
      found->second[2 * pair + 1] = 0;
    }
  }

  // Attribute IDA of the type; 0 is none, an IDA outside the map is reported.
  TAttr* ResolveAttr(const TType* type, int32_t ida) const {
    if (ida == 0) return nullptr;
    if (type == nullptr || !type->HasIDA(ida)) {
      ShowAndLog(Format("Ошибка в метаданных: Атрибут не найден: %s.%d"_cp, {NameOf(type), ida}));
      return nullptr;
    }
    return type->Attrs()->GetAttr(ida);
  }

  // Socket IDS of the attribute; 0 is none, a missing attribute or an IDS outside the map
  // is reported.
  TSocket* ResolveSocket(const TAttr* attr, int32_t ids) const {
    if (ids == 0) return nullptr;
    if (attr == nullptr) {
      ShowAndLog(Format("Ошибка в метаданных: Атрибут = nil, IDS = %d"_cp, {ids}));
      return nullptr;
    }
    if (!attr->HasIDS(ids)) {
      ShowAndLog(Format("Ошибка в метаданных: Сокет не найден: %s.%d"_cp, {attr->Name, ids}));
      return nullptr;
    }
    return attr->Sockets()->GetSocket(ids);
  }

  void Relink() {
    const TTypes& types = d_->Types();
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      TType& type = *types.GetType(idt);
      const TTypeRefs& refs = typeRefs_[static_cast<std::size_t>(idt)];
      type.NameAttr = ResolveAttr(&type, refs.NameAttr);
      type.PrimaryAttr = ResolveAttr(&type, refs.PrimaryAttr);
    }
    // Only sockets whose steps were kept have steps to link: those of live types and
    // attributes.
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      TType& type = *types.GetType(idt);
      if (type.isDeleted) continue;
      for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
        const TAttrsRecord record = type.Attrs()->GetRecord(ida);
        if (!IsOwnAttrState(record.State) || record.Attr == nullptr || record.Attr->isDeleted)
          continue;
        TAttr& attr = *record.Attr;
        for (int32_t ids = 1; ids <= attr.SocketCount(); ++ids) {
          const TSocketsRecord slot = attr.Sockets()->GetRecord(ids);
          if (!IsBaseSocketState(slot.State) || slot.Socket == nullptr || slot.Socket->isDeleted)
            continue;
          RelinkSocket(type, attr, *slot.Socket);
        }
      }
    }
    CheckUnlinked();
  }

  void RelinkSocket(TType& type, TAttr& attr, TSocket& socket) {
    switch (socket.Kind) {
      case skMain:
        if (socket.isIn()) {
          Chain(type, attr, socket, 0);
          ContextChains(type, attr, socket);
          if (socket.GetS == nullptr) {
            ShowAndLog(Format("Несвязанный входящий сокет удаляется: %s.%s.%d"_cp,
                              {type.Name, attr.GetFullName(), socket.IDS}));
            socket.SetDeleted(true);
          }
        } else {
          ContextChains(type, attr, socket);
        }
        break;
      case skTrpGet:
      case skTrpSet:
        if (Stored(&socket, stCtxS)) {
          TAttr* ctxAttr = ResolveAttr(&type, StoredNumber(&socket, stCtxA));
          TSocket* ctx = ResolveSocket(ctxAttr, StoredNumber(&socket, stCtxS));
          SetStep(socket, spCtx, ctxAttr, ctx);
          if (ctx != nullptr) SetStep(*ctx, spSet, &attr, &socket);
        }
        break;
      default:
        break;
    }
  }

  void ContextChains(TType& type, TAttr& attr, TSocket& socket) {
    if (Stored(&socket, stCtxA)) Chain(type, attr, socket, 1);
    if (Stored(&socket, stCtxA2)) Chain(type, attr, socket, 2);
  }

  // Chain k of socket S of attribute A in type T: from S's get (k 0), context (1) or
  // second context (2) step down the hops, each hop's get step resolved in the type of
  // its values, with the set steps pointing back. Every hop's get step is resolved once,
  // so the walk ends even on damaged data.
  void Chain(TType& type, TAttr& attr, TSocket& socket, int32_t k) {
    const TStepPair pair = k == 0 ? spGet : k == 1 ? spCtx : spCtx2;
    TAttr* hopAttr = ResolveAttr(&type, StoredNumber(&socket, static_cast<TStep>(2 * pair)));
    TSocket* hop = ResolveSocket(hopAttr, StoredNumber(&socket, static_cast<TStep>(2 * pair + 1)));
    TSocket* prev = &socket;
    TAttr* prevAttr = &attr;
    bool first = true;
    while (hop != nullptr) {
      if (first && k > 0) {
        SetStep(socket, pair, hopAttr, hop);
      } else if (prev != nullptr) {
        SetStep(*prev, spGet, hopAttr, hop);
      }
      SetStep(*hop, spSet, prevAttr, prevAttr != nullptr ? prev : nullptr);
      TAttr* nextAttr = nullptr;
      TSocket* next = nullptr;
      TAttr* backAttr = nullptr;
      TSocket* back = nullptr;
      if (StoredPair(hop, spGet)) {
        const TType* nextType = hop->Mst != nullptr ? hop->Mst : hopAttr->AType;
        nextAttr = ResolveAttr(nextType, StoredNumber(hop, stGetA));
        next = ResolveSocket(nextAttr, StoredNumber(hop, stGetS));
        if (next != nullptr && StoredPair(next, spSet)) {
          backAttr = ResolveAttr(nextType, StoredNumber(next, stSetA));
          back = ResolveSocket(backAttr, StoredNumber(next, stSetS));
          if (back != nullptr) SetStep(*back, spSet, prevAttr, prev);
        }
        SetStep(*hop, spGet, nextAttr, next);
      }
      prev = back;
      prevAttr = backAttr;
      hop = next;
      hopAttr = nextAttr;
      first = false;
    }
  }

  // Steps still holding stored numbers link nowhere: they are cleared (and with
  // RemoveUnlinkedSockets their sockets deleted) and counted.
  void CheckUnlinked() {
    int32_t count = 0;
    const TTypes& types = d_->Types();
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      const TType& type = *types.GetType(idt);
      if (type.isDeleted) continue;
      for (int32_t ida = 1; ida <= type.AttrCount(); ++ida) {
        const TAttrsRecord record = type.Attrs()->GetRecord(ida);
        if (record.State == amrsHole || record.Attr == nullptr || record.Attr->isDeleted) continue;
        const TAttr& attr = *record.Attr;
        for (int32_t ids = 1; ids <= attr.SocketCount(); ++ids) {
          const TSocketsRecord slot = attr.Sockets()->GetRecord(ids);
          if (slot.State == srsHole || slot.Socket == nullptr || slot.Socket->isDeleted) continue;
          count += ClearUnlinkedSteps(type, attr, ids, *slot.Socket);
        }
      }
    }
    if (count > 0) ReportUnlinked(count);
  }

  // Clears the socket's steps that still hold a stored number, each logged (and with
  // RemoveUnlinkedSockets the socket deleted); their count.
  int32_t ClearUnlinkedSteps(const TType& type, const TAttr& attr, int32_t ids, TSocket& socket) {
    int32_t count = 0;
    for (int32_t step = stGetA; step <= stCtxS2; ++step) {
      const int32_t number = StoredNumber(&socket, static_cast<TStep>(step));
      if (number == 0) continue;
      std::string text = Format("%s.%s ids=%d kind=%s %s",
                                {type.Name, attr.Name, ids, KindName(socket.Kind),
                                 kStepNames[static_cast<std::size_t>(step)]});
      if (socket.isMain()) text += "  " + VectorName(socket.Vector);
      text = Format("%s  PtrVal = %d", {text, number});
      if (params_.RemoveUnlinkedSockets) {
        KeeperLog(Format("Несвязанный сокет удаляется: %s.%s.%d"_cp,
                         {type.Name, attr.GetFullName(), ids}));
        socket.SetDeleted(true);
      } else {
        KeeperLog("Найден несвязанный указатель ... "_cp + text);
      }
      stored_[&socket][static_cast<std::size_t>(step)] = 0;
      ++count;
    }
    return count;
  }

  // The user's message after a load that found unlinked steps.
  void ReportUnlinked(int32_t count) const {
    std::string text = "Внимание, при загрузке метаданных обнаружены ошибки."_cp;
    if (params_.RemoveUnlinkedSockets) {
      text += kCRLF + "Несвязанные сокеты были удалены. (N="_cp + IntToStr(count) + ")" + kCRLF +
              "Исправления вступят в силу после первой модификации метаданных."_cp;
    }
    ShowAndLog(text);
  }

  TCustomIndexKeeper& k_;
  const TOmDeclarationKeeperParams& params_;
  const int32_t format_;
  TDeclaration* d_ = nullptr;
  // The largest UID the container can hold; set once the types are read.
  int64_t uidLimit_ = 0;
  std::vector<TTypeRefs> typeRefs_;  // by IDT
  std::unordered_map<const TSocket*, TStoredSteps> stored_;
};

}  // namespace

std::unique_ptr<TDeclaration> ReadContainer(TCustomIndexKeeper& keeper,
                                            const TOmDeclarationKeeperParams& params,
                                            int32_t format,
                                            std::unique_ptr<TDeclaration> declaration) {
  return TContainerReader(keeper, params, format).Read(std::move(declaration));
}

}  // namespace zn::declkeeper
