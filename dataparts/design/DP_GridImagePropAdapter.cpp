/*
 * Lets the designer's property sheet edit the border of a grid's image column. The constructor
 * adds one integer descriptor. Reading copies the column's ImageBorder into it, and writing copies
 * it back and tells the grid. Registration adds the adapter class to the property manager unless
 * it is already listed.
 */
#include "dataparts/design/DP_GridImagePropAdapter.h"

#include "dataparts/grid/DP_Grid.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "designer/properties/StdProps.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

using ComProps::TComPropCustom;
using StdProps::TCPropInteger;

TDGridImagePropAdapter::TDGridImagePropAdapter() {
  AddProps(TComPropCustom::CreateProp<TCPropInteger>(kGridImageBorderPropKey, "Визуальные\\Изображение"_cp, "prop_width",
                                                     "Ширина границы строки"_cp));
}

bool TDGridImagePropAdapter::Accepts(TObject* object) { return dynamic_cast<TDGridImage*>(object) != nullptr; }

void TDGridImagePropAdapter::ReadProp(TComPropCustom& descriptor) {
  auto* column = dynamic_cast<TDGridImage*>(Entity());
  auto* value = dynamic_cast<TCPropInteger*>(&descriptor);
  // Entity, value kind and key must all match; otherwise the descriptor stays as it was.
  if (column == nullptr || value == nullptr || descriptor.Key != kGridImageBorderPropKey) return;
  value->SetValue(column->ImageBorder);
}

void TDGridImagePropAdapter::WriteProp(TComPropCustom& descriptor) {
  auto* column = dynamic_cast<TDGridImage*>(Entity());
  auto* value = dynamic_cast<TCPropInteger*>(&descriptor);
  if (column == nullptr || value == nullptr || descriptor.Key != kGridImageBorderPropKey) return;
  // An unchanged value ends here, so the grid is not told of a data change for nothing.
  if (column->ImageBorder == value->Value) return;
  column->ImageBorder = value->Value;
  // The rows show the new border with the next fill.
  if (TDGrid* grid = column->GetGrid()) grid->DataChanged();
}

void RegisterGridImagePropAdapter() {
  ComProps::TPropMan* manager = ComProps::PropMan();
  if (manager == nullptr) return;
  const TClassInfo& cls = ComProps::AdapterClassOf<TDGridImagePropAdapter>();
  const TClassList& known = manager->AdapterClasses();
  // Classes are compared by the address of their class info, so a second call finds the first
  // registration and adds nothing.
  for (int32_t i = 0; i < known.GetCount(); ++i)
    if (&known.GetItem(i) == &cls) return;
  manager->RegisterAdapter(cls);
}

}  // namespace zn
