// The event the data engine hands to the object-model debugger while it works.
//
// Each atom slot holds its atom with an owns flag: setting a slot frees the atom held
// before when the slot owned it. The engine fills events with atoms it does not give
// away (owns flags clear); a deep clone copies the atoms and owns them. The engine keeps
// one event object per thread, so that two sessions never fill the same object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zn {

class TAtomDataAddr;
class TAtomValue;

class TDEDebugEvent {
 public:
  // One atom and whether the event owns it.
  struct TSlot {
    const TAtomValue* atom = nullptr;
    bool owns = false;
  };

  TDEDebugEvent() = default;
  // Every field in the order of the event; the atoms are not owned.
  TDEDebugEvent(uint8_t kind, uint8_t begin, const TAtomValue* atomA, const TAtomDataAddr* address,
                int32_t reserved, const TAtomValue* atomB, int32_t idt, const TAtomValue* atomC,
                std::string text, int32_t ida, int32_t element);
  ~TDEDebugEvent();
  TDEDebugEvent(const TDEDebugEvent&) = delete;
  TDEDebugEvent& operator=(const TDEDebugEvent&) = delete;

  // A copy of the event; deep copies the atoms too and owns the copies, else shares them.
  static std::unique_ptr<TDEDebugEvent> Clone(const TDEDebugEvent& event, bool deep);

  // Kinds below 6 report data work.
  bool IsDataEvent() const { return kind < 6; }

  // Each frees the atom held before when it was owned.
  void SetAtomA(const TAtomValue* atom, bool owns) { Set(atomA_, atom, owns); }
  void SetAddress(const TAtomDataAddr* address, bool owns);
  void SetAtomB(const TAtomValue* atom, bool owns) { Set(atomB_, atom, owns); }
  void SetAtomC(const TAtomValue* atom, bool owns) { Set(atomC_, atom, owns); }
  const TAtomValue* AtomA() const { return atomA_.atom; }
  const TAtomDataAddr* Address() const;
  const TAtomValue* AtomB() const { return atomB_.atom; }
  const TAtomValue* AtomC() const { return atomC_.atom; }
  bool OwnsAtomA() const { return atomA_.owns; }
  bool OwnsAddress() const { return address_.owns; }
  bool OwnsAtomB() const { return atomB_.owns; }
  bool OwnsAtomC() const { return atomC_.owns; }

  uint8_t kind = 0;
  uint8_t begin = 0;
  int32_t reserved = 0;  // the debugger's own
  int32_t idt = 0;
  std::string text;
  int32_t ida = 0;
  int32_t element = 0;

 private:
  static void Set(TSlot& slot, const TAtomValue* atom, bool owns);

  TSlot atomA_;
  TSlot address_;
  TSlot atomB_;
  TSlot atomC_;
};

// The debugger's handler: called with its receiver and the event, in the thread that
// reported it; what it raises passes into the engine's work that reported the event.
using TDEDebugHandler = void (*)(void* receiver, const TDEDebugEvent& event);

}  // namespace zn
