// Form load options: which form opens the objects of a class, per purpose, for the class
// and each of its subclasses.
//
//   TClassSpecForms   the five choices of one class, one slot per purpose
//   TFormLoadOptions  one node per class: its class address, its choices and one
//                     sub-option per direct subclass, mirroring the class tree below
//                     the root class
//
// A slot holds nothing (the class's default form, the purpose allowed), the no-form
// marker (the purpose forbidden; a form address without type and with the null GUID,
// made once at start-up) or the address of the form to use.
//
// Stored form (value tree), per node:
//   child 1  a named-value tree with the entry "ClassAddr" (the class address)
//   child 2  the choices: child p + 1 the form address of purpose p, only for slots that
//            hold something (a forbidden slot stores the marker)
//   child 3  the sub-options: child i the i-th sub-option, in the same form
// Reading rebuilds the tree and then synchronises it with the current model: a node
// whose class is gone is dropped, a direct subclass without a node gets a default one.
//
// The model is the given access object; nil stands for the process-wide one.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TObjMaker;
class TOMFormAddr;
class TOMGlobal;
class TOMTypeAddr;
class TType;

// Purposes: the index of a choice.
enum : int32_t {
  flpCreate = 0,  // "Создание объекта"
  flpModify = 1,  // "Модификация объекта"
  flpList = 2,    // "Список объектов"
  flpSelect = 3,  // "Выбор объекта"
};
// Slot 4 is stored and counted like the others, though no caller asks for it.
inline constexpr int32_t kFormPurposeCount = 5;

// The no-form marker; "Маркер запрета формы не создан" outside the unit's start-up.
const TOMFormAddr& NoFormMarker();
// Whether the address is a copy of the marker (no type, the null GUID); false for nil.
bool IsNoFormMarker(const TOMFormAddr* addr);

// --- TClassSpecForms -------------------------------------------------------------------

class TClassSpecForms : public TObject {
  ZN_CLASS(TClassSpecForms, TObject)

 public:
  TClassSpecForms();
  ~TClassSpecForms() override;

  // Purposes outside 0..4 raise "Неверное назначение формы %d".
  // False only when the slot holds the marker.
  bool IsAllowed(int32_t purpose) const;
  // The slot's form; nil when empty or forbidden.
  TOMFormAddr* GetForm(int32_t purpose) const;
  // What the slot holds, the marker included; nil when empty.
  TOMFormAddr* GetSlot(int32_t purpose) const;
  // Frees the previous value and takes the new one over (nil clears).
  void SetForm(int32_t purpose, std::unique_ptr<TOMFormAddr> addr);
  // Nothing when unchanged; allowed clears the slot, forbidden puts a copy of the marker
  // in it.
  void SetAllowed(int32_t purpose, bool allowed);
  // No slot holds anything.
  bool IsEmpty() const;

 private:
  std::unique_ptr<TOMFormAddr> forms_[kFormPurposeCount];
};

// --- TFormLoadOptions ------------------------------------------------------------------

class TFormLoadOptions : public TObject {
  ZN_CLASS(TFormLoadOptions, TObject)

 public:
  // Empty options: no class, no choices, no sub-options.
  TFormLoadOptions();
  ~TFormLoadOptions() override;

  // Options for a copy of the class address and, when the address is valid, one
  // sub-option per direct subclass (in the model's order), recursively.
  static std::unique_ptr<TFormLoadOptions> CreateForClass(const TOMTypeAddr& classAddr,
                                                          TOMGlobal* global = nullptr);
  // Nil for nil; else a new tree read from this one's stored form (synchronised).
  static std::unique_ptr<TFormLoadOptions> Clone(const TFormLoadOptions* options,
                                                 TOMGlobal* global = nullptr);

  // Nil when none was set.
  TOMTypeAddr* ClassAddr() const { return classAddr_.get(); }
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> addr);
  TClassSpecForms& Forms() const { return *forms_; }

  int32_t GetCount() const { return static_cast<int32_t>(subs_.size()); }
  // From 0; outside the list raises.
  TFormLoadOptions* GetSub(int32_t index) const;
  // Takes the sub-option over; answers it.
  TFormLoadOptions& AddSub(std::unique_ptr<TFormLoadOptions> sub);

  // Depth first, a node before its sub-options: the options of that class; nil if none.
  TFormLoadOptions* Find(const TOMTypeAddr& classAddr);
  // IsAllowed of the found options; true when there are none.
  bool IsAllowedFor(const TOMTypeAddr& classAddr, int32_t purpose);
  // The form of the most specific class on the way from this node's class down to the
  // given one that names a form for the purpose; nil when none does.
  TOMFormAddr* FindForm(const TOMTypeAddr& classAddr, int32_t purpose,
                        TOMGlobal* global = nullptr);
  // Copies of the class addresses of every node (pre-order) that forbids the purpose.
  std::vector<std::unique_ptr<TOMTypeAddr>> CollectForbidden(int32_t purpose) const;
  // No node of the tree holds anything in any slot.
  bool IsDefault() const;

  // Replaces the tree by the stored one (nil: empty options), then synchronises it.
  void LoadFromCell(PCell cell, TOMGlobal* global = nullptr);
  // A new packed cell object; the caller owns it.
  PCell SaveToCell() const;
  // Brings the tree in line with the current model (see the head of the file).
  void Synchronize(TOMGlobal* global = nullptr);

 private:
  void Clear();
  void LoadNode(TObjMaker& maker, int32_t depth);
  void SaveNode(TObjMaker& maker) const;
  void SynchronizeWith(TOMGlobal& global);
  TOMFormAddr* FindFormIn(TOMGlobal& global, const TType& wanted, int32_t purpose);
  void CollectInto(int32_t purpose, std::vector<std::unique_ptr<TOMTypeAddr>>& list) const;

  std::unique_ptr<TOMTypeAddr> classAddr_;
  std::unique_ptr<TClassSpecForms> forms_;
  std::vector<std::unique_ptr<TFormLoadOptions>> subs_;
};

// Start-up of the unit: the no-form marker is made, and freed at the end.
void RegisterFormLoadOptions();
void UnregisterFormLoadOptions();

}  // namespace zn
