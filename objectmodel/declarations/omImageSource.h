// The image source: how the declarations get pictures from the control set.
//
// The control set installs its image source at its start-up; it builds a picture from an
// image name of its image stores (for example "types\list") with a layout mode and
// serialises it into a value cell. Until one is installed, and in programs without the
// control set, there are no pictures: icons stay empty.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/Cells.h"

namespace zn {

class TImageSource {
 public:
  virtual ~TImageSource() = default;
  // A new cell, owned by the caller, holding the picture of the image name; nil when
  // the name names no picture.
  virtual PCell ImageCellByName(std::string_view name, int32_t layoutMode) = 0;
};

// Installs the source (not owned; nil removes it). The installer keeps it alive until it
// removes it again.
void SetImageSource(TImageSource* source);
// The installed source; nil when none.
TImageSource* ImageSource();

}  // namespace zn
