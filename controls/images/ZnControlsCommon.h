// Containers: the small persistent parts of a control (its picture, its caption) that
// paint into a rectangle the control gives, tell the control when they changed, and
// save and load their settings as named values of a value block.
//
// Change notification. NotifyChange reports a change through Changed (and so OnChange)
// at once outside update blocks and never inside one; a block closed by EndUpdate(true)
// marks a pending change, reported once when the outermost block closes. EndUpdate(false)
// reports nothing, whatever was changed inside.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"
#include "foundation/platform/Types.h"

namespace zn {

class TCanvas;
class TComponentSaver;

using TContainerEvent = std::function<void(TObject* sender)>;

class TZnCustomContainer : public TObject {
  ZN_CLASS(TZnCustomContainer, TObject)

 public:
  TZnCustomContainer() = default;
  TZnCustomContainer(const TZnCustomContainer&) = delete;
  TZnCustomContainer& operator=(const TZnCustomContainer&) = delete;
  // The notification is dropped first: nothing is reported while the container dies.
  ~TZnCustomContainer() override { OnChange = nullptr; }

  // Set by the owning control.
  TContainerEvent OnChange;

  virtual void Assign(const TZnCustomContainer* source) { (void)source; }
  // Calls OnChange when it is set.
  virtual void Changed();
  virtual void SaveProps(TComponentSaver& saver) { (void)saver; }
  virtual void LoadProps(TComponentSaver& saver) { (void)saver; }
  virtual void Paint(TCanvas& canvas, const TRect& rect) {
    (void)canvas;
    (void)rect;
  }
  virtual void Clear() = 0;
  virtual bool IsEmpty() const { return true; }

  void BeginUpdate() { ++updateCount_; }
  // Below zero: "Счетчик меньше нуля" (the count stays).
  void EndUpdate(bool changed);
  bool IsUpdating() const { return updateCount_ > 0; }
  // Changed unless an update block is open.
  void NotifyChange();

  // A new block (the caller's) of what SaveProps writes; nil when it writes nothing.
  PCell SaveToCell();
  // LoadProps over the block, which stays the caller's; nothing for nil. A block that is
  // no cell object raises "Значение свойства не является объектом" before anything is read.
  void LoadFromCell(PCell block);

 private:
  int32_t updateCount_ = 0;
  uint8_t pending_ = 0;  // bit 0: a block closed with a change
};

}  // namespace zn
