/*
 * Implements the containers' change counting and their saving and loading, where SaveProps and
 * LoadProps of the descendant do the actual work through a saver laid over a value block.
 */
#include "controls/images/ZnControlsCommon.h"

#include <memory>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

void TZnCustomContainer::Changed() {
  if (OnChange) OnChange(this);
}

void TZnCustomContainer::EndUpdate(bool changed) {
  if (updateCount_ <= 0) RaiseError("Счетчик меньше нуля"_cp);
  --updateCount_;
  if (changed) pending_ |= 1;
  if (updateCount_ == 0 && (pending_ & 1) != 0) {
    // The mark is cleared before the report, so a handler that opens and closes its own update
    // block with false does not report the same change again.
    pending_ &= static_cast<uint8_t>(~1u);
    NotifyChange();
  }
}

void TZnCustomContainer::NotifyChange() {
  if (updateCount_ == 0) Changed();
}

PCell TZnCustomContainer::SaveToCell() {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  TComponentSaver saver(*maker);
  SaveProps(saver);
  // With no properties written there is nothing to store, and the caller gets nil rather than an
  // empty object.
  if (maker->IsEmpty()) return nullptr;
  return maker->ExtractObj(true);
}

void TZnCustomContainer::LoadFromCell(PCell block) {
  if (block == nullptr) return;
  // A stored value of another type would be walked as if it held an object's references.
  if (CellGetType(block) != CELL_OBJECT) RaiseError("Значение свойства не является объектом"_cp);
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
  TComponentSaver saver(*maker);
  LoadProps(saver);
}

}  // namespace zn
