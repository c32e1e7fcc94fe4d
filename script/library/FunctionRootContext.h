// The root script context: the one context every script's chain ends in.
//
// It is built once at start-up, after every subsystem's Initialize…(): a thread-safe
// unit manager under "unitman" holding one unit of each slot below, in this order (the
// order in which the manager lists them), and the SYSTEM unit's context as its only
// parent, so that every script sees SYSTEM without USE. A unit's own Register…() step
// fills its slot; empty slots are skipped. The root is read-only once built: it is shared
// by every thread, so a parse or run straight on it fails instead of writing into it.
#pragma once

#include <memory>

namespace zn {

class TFuncUnitCustom;

// The slots in the manager's order, each with the class of its unit (and the unit's name).
enum class TRootUnitSlot {
  System,      // TFuncUnitSystem "SYSTEM"
  String,      // TFuncUnitString "STR"
  DB,          // TFuncUnitDB "DB"
  OM,          // TFuncUnitOM "OM"
  List,        // TFuncUnitList "LIST"
  Debug,       // TFuncUnitDebug "DEBUG"
  RegExp,      // TFuncUnitRegExp "REGEXP"
  File,        // TFuncUnitFile "FILE"
  DS,          // TFuncUnitDS "DS"
  Dialogs,     // TFuncUnitDialogs "DIALOGS"
  FR,          // TFuncUnitFR "FR"
  ShtrihMFRK,  // TFuncUnitShtrihMFRK "SHTRIHMFRK"
  Mail,        // TFuncUnitMail "MAIL"
  ShMem,       // TFuncUnitShMem "SHMEM"
  Date,        // TFuncUnitDate "DATE"
  ExternalDB,  // TFuncUnitExternalDB "EXTERNALDB"
  DBTrash,     // TFuncUnitDBTrash "DBTRASH"
  Errors,      // TFuncUnitErrors "ERRORS"
  LongJobs,    // TFuncUnitLongJobs "LONGJOB"
  StrParser,   // TFuncUnitStrParser "STRPARSER"
  CPMOrion,    // TFuncUnitCPMOrion "CPMORION"
  Math,        // TFuncUnitMath "MATH"
  XML,         // TFuncUnitXML "XML"
  Ean13,       // TFuncUnitEan13 "Ean13"
  DSClient,    // TFuncUnitDSClient "DSCL"
};
inline constexpr int kRootUnitSlotCount = 25;

using TFuncUnitFactory = std::unique_ptr<TFuncUnitCustom> (*)();

// Fills a slot (nil empties it); start-up only. SYSTEM's slot is filled from the start.
void SetRootUnitSlot(TRootUnitSlot slot, TFuncUnitFactory factory);

// Builds the root context and sets it. A second call raises EScript "Корневой контекст
// уже проинициализирован" and keeps the first root; any failure frees the new context
// and passes on.
void InitRootScriptContext();

}  // namespace zn
