/*
 * Builds the text of a physics byte part by part; 0xA8, for example, gives "A/EL/O/S".
 */
#include "foundation/ValuePhysic.h"

namespace zn {

std::string PhysicsToText(uint8_t phys) {
  static constexpr const char* kListKinds[] = {"S", "IL", "EL"};
  const uint8_t kind = PhysicsListKind(phys);
  std::string text = PhysicsIsArray(phys) ? "A" : "U";
  text += '/';
  // Three mask bits allow kinds 3 to 7.
  text += kind < 3 ? kListKinds[kind] : "?";
  text += PhysicsIsOuter(phys) ? "/O" : "/I";
  text += PhysicsFourth(phys) ? "/I" : "/S";
  return text;
}

}  // namespace zn
