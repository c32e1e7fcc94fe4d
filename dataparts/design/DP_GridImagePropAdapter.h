// The property adapter of the grid's image columns: the designer's property sheet edits
// a column's ImageBorder as one integer property.
//
// Main thread only.
#pragma once

#include <string_view>

#include "designer/properties/ComProps.h"

namespace zn {

class TDGridImagePropAdapter : public ComProps::TComPropAdapter {
  ZN_CLASS(TDGridImagePropAdapter, ComProps::TComPropAdapter)

 public:
  // The one descriptor: key "73FD18C649E644C6BCD0694518A055EB", image "prop_width".
  TDGridImagePropAdapter();

  // Image columns of a grid.
  static bool Accepts(TObject* object);
  void ReadProp(ComProps::TComPropCustom& descriptor) override;
  void WriteProp(ComProps::TComPropCustom& descriptor) override;
};

// The adapter in the property manager's classes, once; nothing without a manager.
void RegisterGridImagePropAdapter();

}  // namespace zn
