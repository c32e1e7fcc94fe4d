// The modification session: attribute and resource edits and their inheritance.
#include "foundation/Errors.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"

namespace zn {

TAttr* TMetaStructAlteration::RedefineAttr(TType&, int32_t, uint8_t) { NotImplemented(); }
void TMetaStructAlteration::EnsureAttrSlots(TType&, int32_t) { NotImplemented(); }
void TMetaStructAlteration::AssignAttrOrder(TType&, int32_t) { NotImplemented(); }
void TMetaStructAlteration::CopyAttrOrder(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::MoveAttrPlacement(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::RemoveAttrSlot(TType&, int32_t) { NotImplemented(); }
void TMetaStructAlteration::ReplaceAttrRefs(TAttr*, TAttr*) { NotImplemented(); }
bool TMetaStructAlteration::AttrEqualsInherited(const TAttr&, const TAttr&) const { NotImplemented(); }
void TMetaStructAlteration::AddAttr(int32_t, const TAttrProps&, std::unique_ptr<TAttrAddr>*, int32_t) { NotImplemented(); }
void TMetaStructAlteration::ChangeAttr(int32_t, int32_t, const TAttrProps&) { NotImplemented(); }
void TMetaStructAlteration::MoveAttr(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::PropagateAttr(int32_t, TType&, TType&, const TAttrProps*, bool) { NotImplemented(); }
void TMetaStructAlteration::MergeAttr(TType&, TType&, bool&, const TAttrProps*, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::MergeAttrProps(TType&, TType&, bool&, int32_t, const TAttrProps*, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::DetachAncestorAttr(TType&, TType&, int32_t) { NotImplemented(); }
bool TMetaStructAlteration::PhysicsFitsMask(uint8_t, uint8_t) { NotImplemented(); }
void TMetaStructAlteration::EnsureResourceSlots(TType&, int32_t) { NotImplemented(); }
TResource* TMetaStructAlteration::RedefineResource(TType&, int32_t) { NotImplemented(); }
void TMetaStructAlteration::PropagateResource(int32_t, TType&, TType&) { NotImplemented(); }
void TMetaStructAlteration::InheritResource(TType&, TType&, bool&, int32_t) { NotImplemented(); }
void TMetaStructAlteration::MoveResource(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::HoleResource(TType&, int32_t) { NotImplemented(); }

}  // namespace zn
