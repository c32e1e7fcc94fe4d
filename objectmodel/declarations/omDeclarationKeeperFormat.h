// The stored format of the metadata container (see omDeclarationKeeper.h), shared by its
// writer (omDeclarationKeeper.cpp) and its reader (omDeclarationReader.cpp); neither
// side names a slot by any number but these. Internal to those two units.
//
// Kinds: INT a 32-bit integer cell, BOOL a Boolean cell, STR a CP1251 text cell, raw a
// type-0 cell of exactly the given bytes; multi-byte numbers in raw records are
// little-endian. "req" marks values that must be present.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "store/local/IndexKeeper.h"

namespace zn::declkeeper {

// --- Format ------------------------------------------------------------------------

// Root values: 1 STR req Version; 3 STR ExtData as CellToHex; 4 STR GUID; 5 INT
// MetaConstructorVersion; 6 INT req format version; 7 INT VersionNum; 8 STR
// LastModifyTime; 9 raw PropObject, its packed block. Lists: 1 types, 3 roles.
inline constexpr int32_t rvVersion = 1;
inline constexpr int32_t rvExtData = 3;
inline constexpr int32_t rvGUID = 4;
inline constexpr int32_t rvMetaConstructorVersion = 5;
inline constexpr int32_t rvFormatVersion = 6;
inline constexpr int32_t rvVersionNum = 7;
inline constexpr int32_t rvLastModifyTime = 8;
inline constexpr int32_t rvPropObject = 9;
inline constexpr int32_t rlTypes = 1;
inline constexpr int32_t rlRoles = 3;
inline constexpr int32_t kWrittenFormat = 3;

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
inline constexpr int32_t tlAncestors = 1;
inline constexpr int32_t tlAttrs = 2;
inline constexpr int32_t tlResources = 3;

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
inline constexpr int32_t alLegal = 1;
inline constexpr int32_t alTaboo = 2;
inline constexpr int32_t alSockets = 3;

// Attribute slot header: byte 0 state, bytes 1-2 origin IDT, bytes 3-4 IDV (version 3).
inline constexpr int32_t kAttrHeaderV2 = 3;
inline constexpr int32_t kAttrHeaderV3 = 5;

// Attribute record (39 bytes).
inline constexpr int32_t kAttrRecordSize = 39;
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
inline constexpr uint16_t kAttrStoredDeleted = 1u << TAttr::optStoredDeleted;
inline constexpr uint16_t kAttrStoredHidden = 1u << TAttr::optStoredHidden;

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
inline constexpr int32_t kSocketHeaderSize = 8;
inline constexpr uint16_t kSocketStoredDeleted = 1u << TSocket::optStoredDeleted;

// Socket record (32 bytes).
inline constexpr int32_t kSocketRecordSize = 32;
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
inline constexpr std::array<int32_t, 8> kSteps0 = {8, 9, 10, 11, 12, 13, 30, 31};

// Role element: 1 INT 0 (not read); 2 INT UID; 3 BOOL deleted; 4 BOOL isHidden; 5 INT
// CID; 6 STR name; 7 STR GUID (2 to 7 req). List 1 access records: 1 BOOL AccessKind
// (not 0 is True, True reads as 1); 2 raw 1 byte AccessOption; 3 STR the subject's GUID;
// 4 INT AccessValue.
enum : int32_t { ovZero = 1, ovUID, ovDeleted, ovHidden, ovCID, ovName, ovGUID };
inline constexpr int32_t olAccess = 1;
enum : int32_t { xvKind = 1, xvOption, xvSubject, xvValue };

// A functional slot is value p (STR, the class name) and list p + 1 (element i's value 1
// the text of parameter i; an empty parameter has no value).

// The steps of a socket in stored order; pairs (attribute, socket) of the get, set,
// context and second context steps.
enum TStep : int32_t { stGetA, stGetS, stSetA, stSetS, stCtxA, stCtxS, stCtxA2, stCtxS2 };
enum TStepPair : int32_t { spGet = 0, spSet = 1, spCtx = 2, spCtx2 = 3 };
inline constexpr std::array<const char*, 8> kStepNames = {"GetA",    "GetS",    "SetA",     "SetS",
                                                    "GetCtxA", "GetCtxS", "GetCtxA2", "GetCtxS2"};

inline constexpr std::size_t kGUIDTextLength = 38;
inline constexpr const char* kCRLF = "\r\n";

// --- Keeper reads ------------------------------------------------------------------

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
inline int32_t ReadInt(const TCustomIndexKeeper& k, int32_t n) {
  return k.ReadValue(n).AsInteger();
}
inline int32_t ReadInt(const TCustomIndexKeeper& k, int32_t n, int32_t deflt) {
  return k.Exists(n) ? ReadInt(k, n) : deflt;
}
inline bool ReadBool(const TCustomIndexKeeper& k, int32_t n) {
  return k.ReadValue(n).AsBoolean();
}
inline bool ReadBool(const TCustomIndexKeeper& k, int32_t n, bool deflt) {
  return k.Exists(n) ? ReadBool(k, n) : deflt;
}
inline std::string ReadStr(const TCustomIndexKeeper& k, int32_t n) {
  return k.ReadValue(n).AsString();
}
inline std::string ReadStr(const TCustomIndexKeeper& k, int32_t n, std::string_view deflt) {
  return k.Exists(n) ? ReadStr(k, n) : std::string(deflt);
}

// --- Slot states -------------------------------------------------------------------

inline bool IsOwnAttrState(uint8_t state) {
  return state == amrsBase || state == amrsRedefined;
}
inline bool IsOwnResourceState(uint8_t state) {
  return state == rrsBase || state == rrsRedefined;
}
// States above the hole count as base sockets.
inline bool IsBaseSocketState(uint8_t state) {
  return state == srsBase || state > srsHole;
}

// --- The module's messages (omDeclarationKeeper.cpp) --------------------------------

// A line on the module's log channel.
void KeeperLog(std::string_view text);
// A message for the user: logged, and handed to the notifier when there is one.
void ShowAndLog(const std::string& text);

// --- The reader (omDeclarationReader.cpp) --------------------------------------------

// Reads the keeper's tree, of the given format version, into the empty declaration and
// gives it back whole; any failure raises and frees it.
std::unique_ptr<TDeclaration> ReadContainer(TCustomIndexKeeper& keeper,
                                            const TOmDeclarationKeeperParams& params,
                                            int32_t format,
                                            std::unique_ptr<TDeclaration> declaration);

}  // namespace zn::declkeeper
