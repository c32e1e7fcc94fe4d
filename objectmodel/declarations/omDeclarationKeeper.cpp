// The metadata container's reader and writer. The layouts below are the stored format;
// both sides use only these constants. Kinds: INT a 32-bit integer cell, BOOL a Boolean
// cell, STR a CP1251 text cell, raw a type-0 cell of exactly the given bytes; multi-byte
// numbers in raw records are little-endian. "req" marks values that must be present.
#include "objectmodel/declarations/omDeclarationKeeper.h"

#include <array>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncs.h"

namespace zn {

namespace {

// --- Format ------------------------------------------------------------------------

// Root values: 1 STR req Version; 3 STR ExtData as CellToHex; 4 STR GUID; 5 INT
// MetaConstructorVersion; 6 INT req format version; 7 INT VersionNum; 8 STR
// LastModifyTime; 9 raw PropObject, its packed block. Lists: 1 types, 3 roles.
constexpr int32_t rvVersion = 1;
constexpr int32_t rvExtData = 3;
constexpr int32_t rvGUID = 4;
constexpr int32_t rvMetaConstructorVersion = 5;
constexpr int32_t rvFormatVersion = 6;
constexpr int32_t rvVersionNum = 7;
constexpr int32_t rvLastModifyTime = 8;
constexpr int32_t rvPropObject = 9;
constexpr int32_t rlTypes = 1;
constexpr int32_t rlRoles = 3;
constexpr int32_t kWrittenFormat = 3;

// Type element: 1 INT req UID; 2 STR req Name; 3 INT req Kind; 4 INT req CID; 5 BOOL req
// deleted; 6 INT req PriorAnc; 7 INT req Exactness; 8 STR req Icon as CellToHex; 9 INT
// NameAttr (IDA); 10..13 INT FormCreate, FormModify, FormList, FormSelect (IDF); 14 STR
// req IOMask; 15 STR req Task; 16 STR GUID; 17 INT PrimaryAttr (IDA). Lists: 1 ancestors
// (element value 1 INT the UID), 2 attribute slots, 3 resource slots.
enum : int32_t {
  tvUID = 1,
  tvName,
  tvKind,
  tvCID,
  tvDeleted,
  tvPriorAnc,
  tvExactness,
  tvIcon,
  tvNameAttr,
  tvFormCreate,
  tvFormModify,
  tvFormList,
  tvFormSelect,
  tvIOMask,
  tvTask,
  tvGUID,
  tvPrimaryAttr,
};
constexpr int32_t tlAncestors = 1;
constexpr int32_t tlAttrs = 2;
constexpr int32_t tlResources = 3;

// Resource slot: 1 INT req state; base and redefined slots: 2 INT UID, 3 BOOL deleted,
// 4 STR Name, 5 INT ResFlag2, 6 INT ResFlag1, 7 INT ResValue (all req).
enum : int32_t { fvState = 1, fvUID, fvDeleted, fvName, fvFlag2, fvFlag1, fvValue };

// Attribute slot, versions 2 and 3: 1 raw header (3 bytes in version 2, 5 in 3); base
// and redefined slots: 2 raw 39-byte record; 3 STR Name; 4 STR IOMask; 5/6 InitFunc;
// 7/8 CalcFunc; 9/10 LimitFunc; 11 STR ElementNames, CR LF between lines; 14 STR GUID;
// 15 STR AuxText (the texts only when not empty). Lists: 1 VTL_LEGAL, 2 VTL_TABOO
// (element value 1 INT a type UID), 3 socket slots.
enum : int32_t {
  avHeader = 1,
  avRecord = 2,
  avName = 3,
  avIOMask = 4,
  avInitFunc = 5,
  avCalcFunc = 7,
  avLimitFunc = 9,
  avElementNames = 11,
  avGUID = 14,
  avAuxText = 15,
};
constexpr int32_t alLegal = 1;
constexpr int32_t alTaboo = 2;
constexpr int32_t alSockets = 3;

// Attribute slot header: byte 0 state, bytes 1-2 origin IDT, bytes 3-4 IDV (version 3).
constexpr int32_t kAttrHeaderV2 = 3;
constexpr int32_t kAttrHeaderV3 = 5;

// Attribute record (39 bytes).
constexpr int32_t kAttrRecordSize = 39;
enum : int32_t {
  arOptions = 0,       // 16: option bits; bit 4 the deleted flag, bit 6 isHidden
  arUID = 2,           // 32
  arPhysic = 6,        // 8
  arAType = 7,         // 32: UID of the value type
  arExactness = 11,    // 16
  arElementCount = 13, // 16
  arKeyType = 15,      // 32: UID, 0 none
  arKeyComplex = 19,   // 8
  arKeyEtn = 20,       // 16
  arRefDescr = 22,     // 8 bytes: RefCount, RefKind, RefInverse, RefRole, 4 more
  arCID = 30,          // 32
  arDelTrigger = 34,   // 8
  arRstrDelTrgr = 35,  // 8
  arRstrLackTrgr = 36, // 8
  arStore = 37,        // 8
  arEVisibility = 38,  // 8
};
constexpr uint16_t kAttrStoredDeleted = 1u << TAttr::optStoredDeleted;
constexpr uint16_t kAttrStoredHidden = 1u << TAttr::optStoredHidden;

// Attribute slot, versions 0 and 1, one value per field: 1 INT req state; 2 INT req
// origin IDT; base and redefined slots (req unless said otherwise): 26 BOOL deleted; 3
// UID; 4 STR Name; 5 Physic; 6 value type UID; 19 KeyType UID; lists 1 and 2 as above;
// 7 Exactness; 8, 9, 10 BOOL isDynamic, isAutoFill, isLateFill; 17 ElementCount; 18 STR
// ElementNames; 20 KeyComplex; 21 KeyEtn; 22 BOOL KeyUnique; 23 STR AuxText; 24 RefDescr
// as one integer (a 64-bit number: low half bytes 0-3, high half 4-7); 11/12, 13/14,
// 15/16 the functionals; 25 CID; 27 DelTrigger; 28 RstrDelTrgr; 29 RstrLackTrgr; 30 STR
// IOMask; optional: 31 Store, 32 EVisibility, 33 BOOL isObjHEntry, 34 BOOL isHidden, 35
// STR GUID.
enum : int32_t {
  a0State = 1,
  a0Origin = 2,
  a0UID = 3,
  a0Name = 4,
  a0Physic = 5,
  a0AType = 6,
  a0Exactness = 7,
  a0Dynamic = 8,
  a0AutoFill = 9,
  a0LateFill = 10,
  a0InitFunc = 11,
  a0CalcFunc = 13,
  a0LimitFunc = 15,
  a0ElementCount = 17,
  a0ElementNames = 18,
  a0KeyType = 19,
  a0KeyComplex = 20,
  a0KeyEtn = 21,
  a0KeyUnique = 22,
  a0AuxText = 23,
  a0RefDescr = 24,
  a0CID = 25,
  a0Deleted = 26,
  a0DelTrigger = 27,
  a0RstrDelTrgr = 28,
  a0RstrLackTrgr = 29,
  a0IOMask = 30,
  a0Store = 31,
  a0EVisibility = 32,
  a0ObjHEntry = 33,
  a0Hidden = 34,
  a0GUID = 35,
};

// Socket slot, versions 2 and 3: 1 raw 8-byte header: byte 0 state, byte 1 passive mask,
// bytes 2-3 option bits (bit 6 the deleted flag), bytes 4-7 UID. A base socket that is
// not deleted adds: 2 raw 32-byte record; 3/4 Func; 5/6 SourceFunc; 7 INT Priority (only
// when not 0).
enum : int32_t { svHeader = 1, svRecord = 2, svFunc = 3, svSourceFunc = 5, svPriority = 7 };
constexpr int32_t kSocketHeaderSize = 8;
constexpr uint16_t kSocketStoredDeleted = 1u << TSocket::optStoredDeleted;

// Socket record (32 bytes).
constexpr int32_t kSocketRecordSize = 32;
enum : int32_t {
  srKind = 0,              // 8
  srElement = 1,           // 16
  srSteps = 3,             // 8 x 16: GetA, GetS, SetA, SetS, GetCtxA, GetCtxS, GetCtxA2, GetCtxS2
  srVector = 19,           // 8
  srInFuncKind = 20,       // 8
  srINParam = 21,          // 16
  srModifierGetKind = 23,  // 8
  srMst = 24,              // 32: UID, 0 none
  srCID = 28,              // 32
};

// Socket slot, versions 0 and 1: 1 INT req state; 2 BOOL req passive mask (True is 1);
// 28 BOOL req deleted; 3 INT UID (absent 0); a base socket that is not deleted (req
// unless said otherwise): 4 kind; 5 Element; BOOL options 6 PackageAccess, 7
// RecaclBacking, 14 UNSET, 15 RESET, 17 SET, 20 REVERSE, 29 Ignore2dModify; 16 vector; 18
// InFuncKind; 19 INParam; 25 ModifierGetKind; 26 Mst UID; 27 CID; 21/22 Func; 23/24
// SourceFunc; optional steps 8 GetA, 9 GetS, 10 SetA, 11 SetS, 12 GetCtxA, 13 GetCtxS,
// 30 GetCtxA2, 31 GetCtxS2.
enum : int32_t {
  s0State = 1,
  s0Passive = 2,
  s0UID = 3,
  s0Kind = 4,
  s0Element = 5,
  s0PackageAccess = 6,
  s0RecaclBacking = 7,
  s0UNSET = 14,
  s0RESET = 15,
  s0Vector = 16,
  s0SET = 17,
  s0InFuncKind = 18,
  s0INParam = 19,
  s0REVERSE = 20,
  s0Func = 21,
  s0SourceFunc = 23,
  s0ModifierGetKind = 25,
  s0Mst = 26,
  s0CID = 27,
  s0Deleted = 28,
  s0Ignore2dModify = 29,
};
constexpr std::array<int32_t, 8> kSteps0 = {8, 9, 10, 11, 12, 13, 30, 31};

// Role element: 1 INT 0 (not read); 2 INT UID; 3 BOOL deleted; 4 BOOL isHidden; 5 INT
// CID; 6 STR name; 7 STR GUID (2 to 7 req). List 1 access records: 1 BOOL AccessKind
// (not 0 is True, True reads as 1); 2 raw 1 byte AccessOption; 3 STR the subject's GUID;
// 4 INT AccessValue.
enum : int32_t { ovZero = 1, ovUID, ovDeleted, ovHidden, ovCID, ovName, ovGUID };
constexpr int32_t olAccess = 1;
enum : int32_t { xvKind = 1, xvOption, xvSubject, xvValue };

// A functional slot is value p (STR, the class name) and list p + 1 (element i's value 1
// the text of parameter i; an empty parameter has no value).

// The steps of a socket in stored order; pairs (attribute, socket) of the get, set,
// context and second context steps.
enum TStep : int32_t { stGetA, stGetS, stSetA, stSetS, stCtxA, stCtxS, stCtxA2, stCtxS2 };
enum TStepPair : int32_t { spGet = 0, spSet = 1, spCtx = 2, spCtx2 = 3 };
constexpr std::array<const char*, 8> kStepNames = {"GetA",    "GetS",    "SetA",     "SetS",
                                                    "GetCtxA", "GetCtxS", "GetCtxA2", "GetCtxS2"};

// The GUIDs of the metadata that embed data objects the old way.
constexpr std::array<std::string_view, 4> kOldEmbeddingGUIDs = {
    "{7821EEAF-007A-4A01-910D-9E8843719B7D}", "{2FE918CC-6466-4435-A0F5-A45F4434E49C}",
    "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}", "{49D42F06-B473-442C-B533-2B3CE982D940}"};

constexpr std::string_view kOldFuncName = "TInFunc_AnyMultySimpleEqualWithoutUnset";
constexpr std::string_view kOldFuncReplacement = "TInFunc_AtomBack";
constexpr std::string_view kScriptFunc = "TInFunc_Script";
constexpr std::size_t kGUIDTextLength = 38;
constexpr const char* kCRLF = "\r\n";

// --- Module ------------------------------------------------------------------------

std::atomic<TSysLog*> gLog{nullptr};
std::mutex gNotifierLock;
TMetaLoadNotifier gNotifier;

void KeeperLog(std::string_view text) {
  if (TSysLog* log = gLog.load()) log->Write(text);
}

// A message for the user: logged, and handed to the notifier when there is one.
void ShowAndLog(const std::string& text) {
  KeeperLog(text);
  TMetaLoadNotifier notifier;
  {
    std::lock_guard<std::mutex> lock(gNotifierLock);
    notifier = gNotifier;
  }
  if (notifier) notifier(text);
}

// --- Keeper helpers ----------------------------------------------------------------

// Runs body inside element item of list, leaving the element also when body raises.
template <typename F>
void InElement(TCustomIndexKeeper& keeper, int32_t list, int32_t item, F&& body) {
  keeper.OpenChild(list, item);
  try {
    body();
  } catch (...) {
    try {
      keeper.CloseChild();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  keeper.CloseChild();
}

// Required reads raise the keeper's "CASE OUT OF RANGE: CellGetType(ACell)" when the
// value is missing; optional reads give the default.
int32_t ReadInt(const TCustomIndexKeeper& k, int32_t n) {
  return k.ReadValue(n).AsInteger();
}
int32_t ReadInt(const TCustomIndexKeeper& k, int32_t n, int32_t deflt) {
  return k.Exists(n) ? ReadInt(k, n) : deflt;
}
bool ReadBool(const TCustomIndexKeeper& k, int32_t n) {
  return k.ReadValue(n).AsBoolean();
}
bool ReadBool(const TCustomIndexKeeper& k, int32_t n, bool deflt) {
  return k.Exists(n) ? ReadBool(k, n) : deflt;
}
std::string ReadStr(const TCustomIndexKeeper& k, int32_t n) {
  return k.ReadValue(n).AsString();
}
std::string ReadStr(const TCustomIndexKeeper& k, int32_t n, std::string_view deflt) {
  return k.Exists(n) ? ReadStr(k, n) : std::string(deflt);
}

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

void WriteText(TCustomIndexKeeper& k, int32_t n, const std::string& text) {
  k.WriteValue(n, TKeeperValue(text));
}
void WriteTextIfAny(TCustomIndexKeeper& k, int32_t n, const std::string& text) {
  if (!text.empty()) WriteText(k, n, text);
}
void WriteInt(TCustomIndexKeeper& k, int32_t n, int32_t value) {
  k.WriteValue(n, TKeeperValue(value));
}
void WriteBool(TCustomIndexKeeper& k, int32_t n, bool value) {
  k.WriteValue(n, TKeeperValue(value));
}

// The lines of a text separated by CR LF, an empty last line included.
std::vector<std::string> SplitCRLF(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(kCRLF, start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

// Lines joined with CR LF between them, no line break after the last.
std::string JoinLines(const TStringList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0) text += kCRLF;
    text += list[i];
  }
  return text;
}

bool IsOwnAttrState(uint8_t state) {
  return state == amrsBase || state == amrsRedefined;
}
bool IsOwnResourceState(uint8_t state) {
  return state == rrsBase || state == rrsRedefined;
}
// States above the hole count as base sockets.
bool IsBaseSocketState(uint8_t state) {
  return state == srsBase || state > srsHole;
}

std::string KindName(uint8_t kind) {
  static constexpr std::array<const char*, 5> names = {"skMain", "skParam", "skTrpGet",
                                                       "skTrpSet", "skConstant"};
  return kind < names.size() ? names[kind] : IntToStr(kind);
}

std::string VectorName(uint8_t vector) {
  return vector == svOut ? "svOut" : vector == svIn ? "svIn" : IntToStr(vector);
}

// --- Writer ------------------------------------------------------------------------

// Raised inside the writer when Cancelled is found set; the writer's levels close on
// the way out.
struct TSaveCancelled {};

class TContainerWriter {
 public:
  TContainerWriter(const TDeclaration& declaration, TCustomIndexKeeper& keeper,
                   const std::atomic<bool>& cancelled)
      : d_(declaration), k_(keeper), cancelled_(cancelled) {}

  void WriteRoot() {
    WriteText(k_, rvVersion, d_.Version);
    WriteText(k_, rvExtData, CellToHex(d_.ExtData()));
    WriteText(k_, rvGUID, d_.GUID);
    WriteInt(k_, rvMetaConstructorVersion, d_.MetaConstructorVersion);
    WriteInt(k_, rvVersionNum, d_.VersionNum);
    WriteText(k_, rvLastModifyTime, d_.LastModifyTime);
    if (PCell props = d_.PropObject()) {
      TCellPtr packed(CellObjCopy(props));
      k_.WriteData(rvPropObject, packed.get(), CellGetSize(packed.get()));
    }
  }

  void WriteTypes() {
    const TTypes& types = d_.Types();
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      const TType* type = types.GetType(idt);
      if (type == nullptr) AlgorithmicError("TomDeclarationKeeper.Save: пустой слот типа"_cp);
      InElement(k_, rlTypes, idt, [&] { WriteType(*type); });
    }
  }

  void WriteRoles() {
    const TDeclRoles& roles = d_.Roles();
    for (int32_t n = 1; n <= roles.Count(); ++n) {
      const TRoleEntity* role = roles.GetRole(n);
      if (role == nullptr) AlgorithmicError("TomDeclarationKeeper.Save: пустой слот роли"_cp);
      InElement(k_, rlRoles, n, [&] { WriteRole(*role); });
    }
  }

 private:
  void CheckCancelled() const {
    if (cancelled_.load()) throw TSaveCancelled{};
  }

  // A value of a 16-bit field; a value outside it refuses the save, naming the entity and
  // the field, so that a link never silently names another entity.
  static uint16_t Field16(int64_t value, const std::string& entity, std::string_view field) {
    if (value < 0 || value > 0xFFFF) {
      RaiseErrorFmt(
          "Метаданные не сохранены: %s, поле %s = %d не умещается в 16 бит формата метаданных"_cp,
          {entity, field, value});
    }
    return static_cast<uint16_t>(value);
  }

  void WriteType(const TType& type) {
    WriteInt(k_, tvUID, type.UID);
    WriteText(k_, tvName, type.Name);
    WriteInt(k_, tvKind, type.Kind);
    WriteInt(k_, tvCID, type.CID);
    WriteBool(k_, tvDeleted, type.isDeleted);
    WriteInt(k_, tvPriorAnc, type.PriorAnc);
    WriteInt(k_, tvExactness, type.Exactness);
    WriteText(k_, tvIcon, CellToHex(type.Icon()));
    WriteInt(k_, tvNameAttr, IDAOf(type.NameAttr));
    WriteInt(k_, tvFormCreate, type.FormCreate);
    WriteInt(k_, tvFormModify, type.FormModify);
    WriteInt(k_, tvFormList, type.FormList);
    WriteInt(k_, tvFormSelect, type.FormSelect);
    WriteText(k_, tvIOMask, type.IOMask);
    WriteText(k_, tvTask, type.Task);
    WriteText(k_, tvGUID, type.GUID);
    WriteInt(k_, tvPrimaryAttr, IDAOf(type.PrimaryAttr));
    const TTypeList& ancestors = type.Ancestors();
    for (int32_t i = 1; i <= ancestors.Count(); ++i)
      InElement(k_, tlAncestors, i, [&] { WriteInt(k_, 1, UIDOf(ancestors.GetItem(i))); });
    const TResources& resources = *type.Resources();
    for (int32_t idf = 1; idf <= resources.Count(); ++idf)
      InElement(k_, tlResources, idf, [&] { WriteResource(type, idf); });
    const TAttrs& attrs = *type.Attrs();
    for (int32_t ida = 1; ida <= attrs.Count(); ++ida) {
      CheckCancelled();
      InElement(k_, tlAttrs, ida, [&] { WriteAttrSlot(type, ida); });
    }
  }

  void WriteResource(const TType& type, int32_t idf) {
    const TResourcesRecord record = type.Resources()->GetRecord(idf);
    WriteInt(k_, fvState, record.State);
    if (!IsOwnResourceState(record.State)) return;
    const TResource* resource = record.Resource;
    if (resource == nullptr)
      AlgorithmicError(Format("TomDeclarationKeeper.Save: %s IDF=%d без ресурса"_cp, {type.Name, idf}));
    WriteInt(k_, fvUID, resource->UID);
    WriteBool(k_, fvDeleted, resource->isDeleted);
    WriteText(k_, fvName, resource->Name);
    WriteInt(k_, fvFlag2, resource->ResFlag2);
    WriteInt(k_, fvFlag1, resource->ResFlag1);
    WriteInt(k_, fvValue, resource->ResValue);
  }

  void WriteAttrSlot(const TType& type, int32_t ida) {
    const TAttrsRecord record = type.Attrs()->GetRecord(ida);
    const TAttr* attr = IsOwnAttrState(record.State) ? record.Attr : nullptr;
    const std::string entity =
        type.Name + "." + (attr != nullptr ? attr->Name : "IDA " + IntToStr(ida));
    std::array<uint8_t, kAttrHeaderV3> header{};
    PutU8(&header[0], record.State);
    PutU16(&header[1], Field16(record.Origin, entity, "Origin"));
    PutU16(&header[3], record.IDV);
    k_.WriteData(avHeader, header.data(), kAttrHeaderV3);
    if (!IsOwnAttrState(record.State)) return;
    if (attr == nullptr)
      AlgorithmicError(Format("TomDeclarationKeeper.Save: %s IDA=%d без атрибута"_cp, {type.Name, ida}));

    std::array<uint8_t, kAttrRecordSize> r{};
    uint16_t options = attr->Options & ~(kAttrStoredDeleted | kAttrStoredHidden);
    if (attr->isDeleted) options |= kAttrStoredDeleted;
    if (attr->isHidden) options |= kAttrStoredHidden;
    PutU16(&r[arOptions], options);
    PutI32(&r[arUID], attr->UID);
    PutU8(&r[arPhysic], attr->Physic);
    PutI32(&r[arAType], UIDOf(attr->AType));
    PutU16(&r[arExactness], attr->Exactness);
    PutU16(&r[arElementCount], Field16(attr->ElementCount, entity, "ElementCount"));
    PutI32(&r[arKeyType], UIDOf(attr->KeyType));
    PutU8(&r[arKeyComplex], attr->KeyComplex);
    PutU16(&r[arKeyEtn], attr->KeyEtn);
    PutU8(&r[arRefDescr + 0], attr->RefDescr.RefCount);
    PutU8(&r[arRefDescr + 1], attr->RefDescr.RefKind);
    PutU8(&r[arRefDescr + 2], attr->RefDescr.RefInverse);
    PutU8(&r[arRefDescr + 3], attr->RefDescr.RefRole);
    for (std::size_t i = 0; i < attr->RefDescr.Extra.size(); ++i)
      PutU8(&r[arRefDescr + 4 + i], attr->RefDescr.Extra[i]);
    PutI32(&r[arCID], attr->CID);
    PutU8(&r[arDelTrigger], attr->DelTrigger);
    PutU8(&r[arRstrDelTrgr], attr->RstrDelTrgr);
    PutU8(&r[arRstrLackTrgr], attr->RstrLackTrgr);
    PutU8(&r[arStore], attr->Store);
    PutU8(&r[arEVisibility], attr->EVisibility);
    k_.WriteData(avRecord, r.data(), kAttrRecordSize);

    WriteTextIfAny(k_, avName, attr->Name);
    WriteTextIfAny(k_, avIOMask, attr->IOMask);
    WriteFunc(avInitFunc, attr->InitFunc());
    WriteFunc(avCalcFunc, attr->CalcFunc());
    WriteFunc(avLimitFunc, attr->LimitFunc());
    WriteTextIfAny(k_, avElementNames, JoinLines(attr->ElementNames));
    WriteTextIfAny(k_, avGUID, attr->GUID.substr(0, kGUIDTextLength));
    WriteTextIfAny(k_, avAuxText, attr->AuxText);
    WriteTypeList(alLegal, attr->VTL_LEGAL);
    WriteTypeList(alTaboo, attr->VTL_TABOO);
    const TSockets& sockets = *attr->Sockets();
    for (int32_t ids = 1; ids <= sockets.Count(); ++ids) {
      CheckCancelled();
      InElement(k_, alSockets, ids, [&] { WriteSocketSlot(type, *attr, ids, entity); });
    }
  }

  void WriteTypeList(int32_t list, const TTypeList& types) {
    for (int32_t i = 1; i <= types.Count(); ++i)
      InElement(k_, list, i, [&] { WriteInt(k_, 1, UIDOf(types.GetItem(i))); });
  }

  void WriteSocketSlot(const TType& type, const TAttr& attr, int32_t ids,
                       const std::string& attrEntity) {
    const TSocketsRecord record = attr.Sockets()->GetRecord(ids);
    const TSocket* socket = IsBaseSocketState(record.State) ? record.Socket : nullptr;
    if (IsBaseSocketState(record.State) && socket == nullptr)
      AlgorithmicError(Format("TomDeclarationKeeper.Save: %s IDS=%d без сокета"_cp, {attrEntity, ids}));
    std::array<uint8_t, kSocketHeaderSize> header{};
    PutU8(&header[0], record.State);
    PutU8(&header[1], record.Passive);
    if (socket != nullptr) {
      uint16_t options = socket->Options & ~kSocketStoredDeleted;
      if (socket->isDeleted) options |= kSocketStoredDeleted;
      PutU16(&header[2], options);
      PutI32(&header[4], socket->UID);
    }
    k_.WriteData(svHeader, header.data(), kSocketHeaderSize);
    if (socket == nullptr || socket->isDeleted) return;

    const std::string entity = attrEntity + "." + IntToStr(ids);
    std::array<uint8_t, kSocketRecordSize> r{};
    PutU8(&r[srKind], socket->Kind);
    PutU16(&r[srElement], Field16(socket->Element, entity, "Element"));
    // Steps of deleted types and attributes are not kept: their targets may be gone.
    if (!type.isDeleted && !attr.isDeleted) {
      const std::array<int32_t, 8> steps = {
          IDAOf(socket->GetA),    IdsOf(socket->GetS),    IDAOf(socket->SetA),
          IdsOf(socket->SetS),    IDAOf(socket->GetCtxA), IdsOf(socket->GetCtxS),
          IDAOf(socket->GetCtxA2), IdsOf(socket->GetCtxS2)};
      for (std::size_t i = 0; i < steps.size(); ++i)
        PutU16(&r[srSteps + 2 * i], Field16(steps[i], entity, kStepNames[i]));
    }
    PutU8(&r[srVector], socket->Vector);
    PutU8(&r[srInFuncKind], socket->InFuncKind);
    PutU16(&r[srINParam], Field16(socket->INParam, entity, "INParam"));
    PutU8(&r[srModifierGetKind], socket->ModifierGetKind);
    PutI32(&r[srMst], UIDOf(socket->Mst));
    PutI32(&r[srCID], socket->CID);
    k_.WriteData(svRecord, r.data(), kSocketRecordSize);
    WriteFunc(svFunc, socket->Func());
    WriteFunc(svSourceFunc, socket->SourceFunc());
    if (socket->Priority != 0) WriteInt(k_, svPriority, socket->Priority);
  }

  static int32_t IdsOf(const TSocket* socket) { return socket != nullptr ? socket->IDS : 0; }

  void WriteFunc(int32_t p, const TFunctional* func) {
    if (func == nullptr) return;
    const auto* ex = dynamic_cast<const TFuncEx*>(func);
    std::vector<std::string> params;
    if (ex != nullptr && !ex->PlaceholderClassName().empty()) {
      WriteText(k_, p, ex->PlaceholderClassName());
      params = SplitCRLF(ex->PlaceholderParams());
    } else {
      WriteText(k_, p, std::string(func->ClassName()));
      if (ex != nullptr) {
        for (int32_t i = 1; i <= ex->GetParamCount(); ++i) {
          const TAtomValue* atom = ex->GetParam(i);
          params.push_back(atom != nullptr ? atom->GetAsString() : std::string());
        }
      }
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].empty()) continue;
      InElement(k_, p + 1, static_cast<int32_t>(i + 1), [&] { WriteText(k_, 1, params[i]); });
    }
  }

  void WriteRole(const TRoleEntity& role) {
    WriteInt(k_, ovZero, 0);
    WriteInt(k_, ovUID, role.UID);
    WriteBool(k_, ovDeleted, role.isDeleted);
    WriteBool(k_, ovHidden, role.isHidden);
    WriteInt(k_, ovCID, role.CID);
    WriteText(k_, ovName, role.Name);
    WriteText(k_, ovGUID, role.GUID);
    for (int32_t i = 1; i <= role.AccessCount(); ++i) {
      const TAccessInfo& info = *role.GetAccess(i);
      InElement(k_, olAccess, i, [&] {
        WriteBool(k_, xvKind, info.AccessKind != 0);
        const uint8_t option = info.AccessOption;
        k_.WriteData(xvOption, &option, 1);
        WriteText(k_, xvSubject, info.SubjectGUID());
        WriteInt(k_, xvValue, info.AccessValue);
      });
    }
  }

  const TDeclaration& d_;
  TCustomIndexKeeper& k_;
  const std::atomic<bool>& cancelled_;
};

// --- Reader ------------------------------------------------------------------------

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
    for (int32_t idt = 1; idt <= typeCount; ++idt)
      InElement(k_, rlTypes, idt, [&] { ReadType(idt); });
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

  void ReadType(int32_t idt) {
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
    d_->Types().Add(type.get());
    type.release();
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
    const bool remove = params_.RemoveUnlinkedSockets;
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
          TSocket& socket = *slot.Socket;
          for (int32_t step = stGetA; step <= stCtxS2; ++step) {
            const int32_t number = StoredNumber(&socket, static_cast<TStep>(step));
            if (number == 0) continue;
            std::string text = Format("%s.%s ids=%d kind=%s %s",
                                      {type.Name, attr.Name, ids, KindName(socket.Kind),
                                       kStepNames[static_cast<std::size_t>(step)]});
            if (socket.isMain()) text += "  " + VectorName(socket.Vector);
            text = Format("%s  PtrVal = %d", {text, number});
            if (remove) {
              KeeperLog(Format("Несвязанный сокет удаляется: %s.%s.%d"_cp,
                               {type.Name, attr.GetFullName(), ids}));
              socket.SetDeleted(true);
            } else {
              KeeperLog("Найден несвязанный указатель ... "_cp + text);
            }
            stored_[&socket][static_cast<std::size_t>(step)] = 0;
            ++count;
          }
        }
      }
    }
    if (count > 0) {
      std::string text = "Внимание, при загрузке метаданных обнаружены ошибки."_cp;
      if (remove) {
        text += kCRLF + "Несвязанные сокеты были удалены. (N="_cp + IntToStr(count) + ")" + kCRLF +
                "Исправления вступят в силу после первой модификации метаданных."_cp;
      }
      ShowAndLog(text);
    }
  }

  TCustomIndexKeeper& k_;
  const TOmDeclarationKeeperParams& params_;
  const int32_t format_;
  TDeclaration* d_ = nullptr;
  std::vector<TTypeRefs> typeRefs_;  // by IDT
  std::unordered_map<const TSocket*, TStoredSteps> stored_;
};

}  // namespace

// --- Module ------------------------------------------------------------------------

void RegisterDeclarationKeeper() {
  if (!gLog.load()) gLog.store(new TSysLog("omDeclarationKeeper"));
}

void UnregisterDeclarationKeeper() {
  delete gLog.exchange(nullptr);
}

void SetMetaLoadNotifier(TMetaLoadNotifier notifier) {
  std::lock_guard<std::mutex> lock(gNotifierLock);
  gNotifier = std::move(notifier);
}

// --- TomDeclarationKeeper ----------------------------------------------------------

TomDeclarationKeeper::TomDeclarationKeeper(std::unique_ptr<TOmDeclarationKeeperParams> params)
    : params_(params ? std::move(params) : std::make_unique<TOmDeclarationKeeperParams>()) {}

void TomDeclarationKeeper::SetParams(std::unique_ptr<TOmDeclarationKeeperParams> params) {
  params_ = params ? std::move(params) : std::make_unique<TOmDeclarationKeeperParams>();
}

std::unique_ptr<TDeclaration> TomDeclarationKeeper::Load(TCustomIndexKeeper& keeper) {
  auto declaration = std::make_unique<TDeclaration>();
  if (keeper.ValueCount() == 0) RaiseError("Переданы пустые метаданные"_cp);
  ReadFormatVersion(keeper);
  return TContainerReader(keeper, *params_, FormatVersion).Read(std::move(declaration));
}

void TomDeclarationKeeper::Save(const TDeclaration& declaration, TCustomIndexKeeper& keeper) {
  WriteInt(keeper, rvFormatVersion, kWrittenFormat);
  ReadFormatVersion(keeper);
  TContainerWriter writer(declaration, keeper, Cancelled);
  writer.WriteRoot();
  try {
    writer.WriteTypes();
    writer.WriteRoles();
  } catch (const TSaveCancelled&) {
    // The levels are closed; the caller throws the incomplete tree away.
  }
}

std::unique_ptr<TDeclaration> TomDeclarationKeeper::LoadFromCellObj(PCell cellObject) {
  TContainerIndexKeeper keeper(TObjMaker::CreateOn(cellObject, false));
  TomDeclarationKeeper loader;
  return loader.Load(keeper);
}

PCell TomDeclarationKeeper::SaveToCellObj(const TDeclaration& declaration) {
  std::unique_ptr<TContainerIndexKeeper> keeper = CreateEmptyKeeper();
  TomDeclarationKeeper saver;
  saver.Save(declaration, *keeper);
  return keeper->ExtractObject();
}

std::string TomDeclarationKeeper::ReadVersion(TCustomIndexKeeper& keeper) {
  return keeper.Exists(rvVersion) ? ReadStr(keeper, rvVersion) : std::string();
}

void TomDeclarationKeeper::ReadFormatVersion(TCustomIndexKeeper& keeper) {
  FormatVersion = ReadInt(keeper, rvFormatVersion);
  keeper.SetMode(FormatVersion == 0 ? 0 : 1);
}

}  // namespace zn
