// The data actions: every change of data is one of these small objects. Each names what
// to change (an object address, an attribute path, a list key, raw value bytes),
// executes the change through the data engine of the calling thread's session context,
// describes itself for logs and saves itself into a value point, so that a transaction
// record can hold, send and execute it again.
//
// Saved form: numbered children of the point, each a raw cell (HDSPPtr::WriteData). An
// atom is kept as its raw data and loads as a new atom of the field's class, a missing
// child as a null atom; a 4-byte child holds a little-endian 32-bit integer. The
// intermediate classes write their children first, subclasses add theirs:
//
//   TActionDObjCustom and subclasses     1 object address
//   TActionDObjDeleteEx, ...NewObjState  1 object address, 2 IDA, 3 referring object
//   TActionCustomSingleAttr              1 attribute path
//   TActionSetAtomValue                  1 path, 3 value bytes, 5 outgoing functional
//   TActionSetAtomValue2                 as above, 4 object address
//   TActionListCustom and subclasses     1 path, 2 key bytes, 3 data bytes
//   TActionOnlyAttrPathData and subs     the point itself holds the path's raw data
//   TActionAttrOfObjectCustom and subs   2 attribute path, 1 object address (in that order)
//   TActionRecalcPath, TActionClearPath  as above, 3 type filter (IDT, 0 none)
//   TActionPeriodClosing                 1 start event, 2 end event
//   TActionCreateNewObject               1 IDT, 2 IDO
//   TDisappearObj                        1 IDO
//
// The 4-byte children of TActionDObjDeleteEx, TActionCreateNewObject, TDisappearObj,
// TActionRecalcPath and TActionClearPath must be there: a record without one is damaged
// and its load raises. The outgoing functional of TActionSetAtomValue is taken only from
// a child of exactly 4 bytes; otherwise the number stays as it was.
//
// Every atom and buffer is the action's own; a setter frees what it replaces. An action
// is made, executed and saved by the thread of its session context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SysLog.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

class TStructValImpl;

// The unit's channel "omTrActionRealization".
extern constinit TUnitLog gTrActionRealizationLog;

// --- The fields that several kinds name ----------------------------------------------

// An atom field of an action (an attribute path or an object address): owned, replaced
// by Set, copied as a clone, shown as its text (empty for none).
template <typename TAtom>
class TActionAtomField {
 public:
  void Set(std::unique_ptr<TAtom> atom) { atom_ = std::move(atom); }
  const TAtom* Get() const { return atom_.get(); }
  std::string Text() const { return atom_ ? atom_->GetAsString() : std::string(); }
  // The atom, for the engine; none raises "TransactionAction: <what> = nil".
  const TAtom& Ref(const char* what) const;
  void CopyFrom(const TActionAtomField& other);
  void Save(HDSPPtr& point, int32_t index) const;
  void Load(const HDSPPtr& point, int32_t index);

 private:
  std::unique_ptr<TAtom> atom_;
};

using TActionPathField = TActionAtomField<TAtomPath>;
using TActionAddrField = TActionAtomField<TAtomDataAddr>;

// --- Intermediate classes ----------------------------------------------------------

class TActionDObjCustom : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionDObjCustom, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption() { return TOMDataAction::ClassGetCaption(); }
  static std::string ClassGetHint() { return ClassGetCaption(); }
  void SetObjAddr(std::unique_ptr<TAtomDataAddr> address) { addr_.Set(std::move(address)); }
  const TAtomDataAddr* ObjAddr() const { return addr_.Get(); }
  // The address's text; empty without one.
  std::string AddrText() const { return addr_.Text(); }
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;
  const TAtomDataAddr* GetTargetObj() const override { return addr_.Get(); }

 protected:
  // The address, for the engine; a missing one raises.
  const TAtomDataAddr& Addr() const { return addr_.Ref("ObjAddr"); }

 private:
  TActionAddrField addr_;
};

class TActionCustomSingleAttr : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionCustomSingleAttr, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption() { return TOMDataAction::ClassGetCaption(); }
  static std::string ClassGetHint() { return ClassGetCaption(); }
  void SetPath(std::unique_ptr<TAtomPath> path) { path_.Set(std::move(path)); }
  const TAtomPath* Path() const { return path_.Get(); }
  std::string PathText() const { return path_.Text(); }
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;

 protected:
  const TAtomPath& PathRef() const { return path_.Ref("Path"); }

 private:
  TActionPathField path_;
};

// The list actions' key and element data bytes.
class TActionListCustom : public TActionCustomSingleAttr {
  ZN_ACTION_CLASS(TActionListCustom, TActionCustomSingleAttr)

 public:
  static std::string ClassGetCaption() { return TOMDataAction::ClassGetCaption(); }
  static std::string ClassGetHint() { return ClassGetCaption(); }
  // Copy the bytes (nil data with size 0 clears).
  void SetData(const void* data, int32_t size);
  void SetKey(const void* key, int32_t size);
  const std::vector<uint8_t>& Data() const { return data_; }
  const std::vector<uint8_t>& Key() const { return key_; }
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;

 protected:
  // "<text>: path=%s keyS=%d DataS=%d".
  std::string ListDescription(const std::string& text) const;

 private:
  std::vector<uint8_t> data_;
  std::vector<uint8_t> key_;
};

// A path kept as the point's own raw data.
class TActionOnlyAttrPathData : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionOnlyAttrPathData, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption() { return TOMDataAction::ClassGetCaption(); }
  static std::string ClassGetHint() { return ClassGetCaption(); }
  void SetPath(std::unique_ptr<TAtomPath> path) { path_.Set(std::move(path)); }
  const TAtomPath* Path() const { return path_.Get(); }
  std::string PathText() const { return path_.Text(); }
  void Assign(const TOMDataAction& source, bool deep) override;
  // The point must be a value point of the engine (its own raw cell is written).
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;

 protected:
  const TAtomPath& PathRef() const { return path_.Ref("Path"); }

 private:
  TActionPathField path_;
};

class TActionAttrOfObjectCustom : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionAttrOfObjectCustom, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption() { return TOMDataAction::ClassGetCaption(); }
  static std::string ClassGetHint() { return ClassGetCaption(); }
  void SetObjAddr(std::unique_ptr<TAtomDataAddr> address) { addr_.Set(std::move(address)); }
  void SetPath(std::unique_ptr<TAtomPath> path) { path_.Set(std::move(path)); }
  const TAtomDataAddr* ObjAddr() const { return addr_.Get(); }
  const TAtomPath* Path() const { return path_.Get(); }
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;
  const TAtomDataAddr* GetTargetObj() const override { return addr_.Get(); }

 protected:
  // "<text>obj=%s path=%s".
  std::string ObjPathDescription(const std::string& text) const {
    return text + "obj=" + addr_.Text() + " path=" + path_.Text();
  }
  const TAtomDataAddr& Addr() const { return addr_.Ref("ObjAddr"); }
  const TAtomPath& PathRef() const { return path_.Ref("Path"); }

 private:
  TActionAddrField addr_;
  TActionPathField path_;
};

// --- Object actions ------------------------------------------------------------------

class TActionDObjSetCurrent : public TActionDObjCustom {
  ZN_ACTION_CLASS(TActionDObjSetCurrent, TActionDObjCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;
  bool isReexecutable() const override { return false; }

 protected:
  void Execute() override;
};

class TActionDObjDelete : public TActionDObjCustom {
  ZN_ACTION_CLASS(TActionDObjDelete, TActionDObjCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionDObjDeleteOptional : public TActionDObjDelete {
  ZN_ACTION_CLASS(TActionDObjDeleteOptional, TActionDObjDelete)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint();
  std::string GetDescription() const override;
  bool IsOptional() const override { return true; }

 protected:
  void Execute() override;
};

class TActionDObjRestore : public TActionDObjCustom {
  ZN_ACTION_CLASS(TActionDObjRestore, TActionDObjCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionDObjDestroy : public TActionDObjCustom {
  ZN_ACTION_CLASS(TActionDObjDestroy, TActionDObjCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

// A delete that the engine knows to come from a referring attribute of another object.
class TActionDObjDeleteEx : public TActionDObjCustom {
  ZN_ACTION_CLASS(TActionDObjDeleteEx, TActionDObjCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;
  void SetIda(uint32_t ida) { ida_ = ida; }
  uint32_t Ida() const { return ida_; }
  void SetRefAddr(std::unique_ptr<TAtomDataAddr> address) { refAddr_.Set(std::move(address)); }
  const TAtomDataAddr* RefAddr() const { return refAddr_.Get(); }
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;

 protected:
  void Execute() override;

 private:
  uint32_t ida_ = 0;
  TActionAddrField refAddr_;
};

// The change of an object's state between normal and deleted; the state flag is neither
// saved nor copied.
class TActionNewObjState : public TActionDObjDeleteEx {
  ZN_ACTION_CLASS(TActionNewObjState, TActionDObjDeleteEx)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;
  void SetState(bool deleted) { deleted_ = deleted; }
  bool State() const { return deleted_; }

 protected:
  void Execute() override;

 private:
  bool deleted_ = false;
};

class TActionObjReLateFill : public TActionDObjCustom {
  ZN_ACTION_CLASS(TActionObjReLateFill, TActionDObjCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override { return ClassGetCaption(); }

 protected:
  void Execute() override;
};

// --- Value actions -------------------------------------------------------------------

class TActionSetAtomValue : public TActionCustomSingleAttr {
  ZN_ACTION_CLASS(TActionSetAtomValue, TActionCustomSingleAttr)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;
  // Copies the bytes.
  void SetData(const void* data, int32_t size);
  const std::vector<uint8_t>& Data() const { return data_; }
  // 0: the attribute's default outgoing functional.
  void SetOutFunc(int32_t number) { outFunc_ = number; }
  int32_t OutFunc() const { return outFunc_; }
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;

 protected:
  void Execute() override;

 private:
  std::vector<uint8_t> data_;
  int32_t outFunc_ = 0;
};

// The same below the object of an address, through the default outgoing functional.
class TActionSetAtomValue2 : public TActionSetAtomValue {
  ZN_ACTION_CLASS(TActionSetAtomValue2, TActionSetAtomValue)

 public:
  static std::string ClassGetCaption() { return TActionSetAtomValue::ClassGetCaption(); }
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;
  void SetAddr(std::unique_ptr<TAtomDataAddr> address) { addr_.Set(std::move(address)); }
  const TAtomDataAddr* Addr() const { return addr_.Get(); }
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;
  const TAtomDataAddr* GetTargetObj() const override { return addr_.Get(); }

 protected:
  void Execute() override;

 private:
  TActionAddrField addr_;
};

class TActionListInsert : public TActionListCustom {
  ZN_ACTION_CLASS(TActionListInsert, TActionListCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionListDelete : public TActionListCustom {
  ZN_ACTION_CLASS(TActionListDelete, TActionListCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionListErase : public TActionListCustom {
  ZN_ACTION_CLASS(TActionListErase, TActionListCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionListUpdate : public TActionListCustom {
  ZN_ACTION_CLASS(TActionListUpdate, TActionListCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionListTotalize : public TActionListCustom {
  ZN_ACTION_CLASS(TActionListTotalize, TActionListCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionRecalc : public TActionOnlyAttrPathData {
  ZN_ACTION_CLASS(TActionRecalc, TActionOnlyAttrPathData)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionClear : public TActionOnlyAttrPathData {
  ZN_ACTION_CLASS(TActionClear, TActionOnlyAttrPathData)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionScenarioClear : public TActionOnlyAttrPathData {
  ZN_ACTION_CLASS(TActionScenarioClear, TActionOnlyAttrPathData)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint();
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionFillEmpty : public TActionAttrOfObjectCustom {
  ZN_ACTION_CLASS(TActionFillEmpty, TActionAttrOfObjectCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionRecalc2 : public TActionAttrOfObjectCustom {
  ZN_ACTION_CLASS(TActionRecalc2, TActionAttrOfObjectCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionBlinkValue : public TActionAttrOfObjectCustom {
  ZN_ACTION_CLASS(TActionBlinkValue, TActionAttrOfObjectCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint();
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

// The path actions with their type filter (IDT; 0 none).
class TActionPathFilterCustom : public TActionAttrOfObjectCustom {
  ZN_ACTION_CLASS(TActionPathFilterCustom, TActionAttrOfObjectCustom)

 public:
  static std::string ClassGetCaption() { return TOMDataAction::ClassGetCaption(); }
  static std::string ClassGetHint() { return ClassGetCaption(); }
  void SetTypeFilter(int32_t idt) { typeFilter_ = idt; }
  int32_t TypeFilter() const { return typeFilter_; }
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;

 private:
  int32_t typeFilter_ = 0;
};

class TActionRecalcPath : public TActionPathFilterCustom {
  ZN_ACTION_CLASS(TActionRecalcPath, TActionPathFilterCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

class TActionClearPath : public TActionPathFilterCustom {
  ZN_ACTION_CLASS(TActionClearPath, TActionPathFilterCustom)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;

 protected:
  void Execute() override;
};

// --- Other actions -------------------------------------------------------------------

class TActionPeriodClosing : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionPeriodClosing, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;
  void SetStart(std::unique_ptr<TAtomEvent> event) { start_ = std::move(event); }
  void SetEnd(std::unique_ptr<TAtomEvent> event) { end_ = std::move(event); }
  const TAtomEvent* Start() const { return start_.get(); }
  const TAtomEvent* End() const { return end_.get(); }
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;

 protected:
  void Execute() override;

 private:
  std::unique_ptr<TAtomEvent> start_;
  std::unique_ptr<TAtomEvent> end_;
};

class TActionCreateNewObject : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionCreateNewObject, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;
  void SetTypeId(int32_t idt) { idt_ = idt; }
  int32_t TypeId() const { return idt_; }
  // 0 before the first execution; a replay keeps the stored one.
  void SetIdo(uint32_t ido) { ido_ = ido; }
  uint32_t Ido() const { return ido_; }
  // Read by the data engine while the object is created (not saved, not copied): set, it
  // keeps the new object's late-filled attributes from queueing their fill.
  uint8_t NoLateFill = 0;
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;
  // Also forgets the object, so that executing again creates a new one.
  void Reset() override;

 protected:
  void Execute() override;

 private:
  int32_t idt_ = 0;
  uint32_t ido_ = 0;
};

class TDisappearObj : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TDisappearObj, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  void SetIdo(uint32_t ido) { ido_ = ido; }
  uint32_t Ido() const { return ido_; }
  bool isReexecutable() const override { return false; }
  void Assign(const TOMDataAction& source, bool deep) override;
  void SaveToPoint(HDSPPtr& point) const override;
  void LoadFromPoint(const HDSPPtr& point) override;

 protected:
  void Execute() override;

 private:
  uint32_t ido_ = 0;
};

// The value-state flag of an element of the current object; nothing is saved.
class TActionValSetState : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionValSetState, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;
  void Assign(const TOMDataAction& source, bool deep) override;

  uint32_t Ida = 0;
  int32_t Element = 0;
  uint8_t State = 0;

 protected:
  void Execute() override;
};

// Clears a value or a list element of the current object without events; nothing is
// saved.
class TActionValClearing : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionValClearing, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override;
  void SetData(std::unique_ptr<TAtomValue> data) { data_ = std::move(data); }
  void SetKey(std::unique_ptr<TAtomValue> key) { key_ = std::move(key); }
  const TAtomValue* Data() const { return data_.get(); }
  const TAtomValue* Key() const { return key_.get(); }
  void Assign(const TOMDataAction& source, bool deep) override;

  uint32_t Ida = 0;
  int32_t Element = 0;

 protected:
  void Execute() override;

 private:
  std::unique_ptr<TAtomValue> data_;
  std::unique_ptr<TAtomValue> key_;
};

// Initialises the object of a structure value (not owned); nothing is saved.
class TActionObjInit : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TActionObjInit, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption();
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override { return ClassGetCaption(); }
  void Assign(const TOMDataAction& source, bool deep) override;

  TStructValImpl* Object = nullptr;

 protected:
  void Execute() override;
};

// The unit's start-up and shutdown: its channel.
void RegisterTrActionRealization();
void UnregisterTrActionRealization();

}  // namespace zn
