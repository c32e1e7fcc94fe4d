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

enum class TRootUnitSlot {
  System, String, DB, OM, List, Debug, RegExp, File, DS, Dialogs, FR, ShtrihMFRK, Mail,
  ShMem, Date, ExternalDB, DBTrash, Errors, LongJobs, StrParser, CPMOrion, Math, XML, Ean13,
  DSClient,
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
