// The image type plug-in: every declaration that has the standard external-data type
// gets the standard type "Изображение" as its child, and the declaration's types
// container records it as the image type (nil when the declaration has none).
#pragma once

#include <string_view>

#include "objectmodel/declarations/omMetaConstructor.h"

namespace zn {

class TType;
class TTypes;

inline constexpr std::string_view kImageTypeGUID = "{B6F54013-2306-41F4-BE61-3C22E4DEB694}";

class TImageTypePlugin : public TCustomTypePlugin {
  ZN_CLASS(TImageTypePlugin, TCustomTypePlugin)

 public:
  // Finds (or, unless onlyFind, creates under the external-data type) the image type and
  // records it, nil when absent.
  void EnsureType(TMetaConstructor& constructor, bool onlyFind) override;
};

// The image type the plug-in recorded; nil when none.
TType* GetImageType(const TTypes& types);

// Start-up: the plug-in joins the meta constructor's type plug-ins (once: the list is
// freed with the declarations' own start-up).
void RegisterImageTypePlugin();

}  // namespace zn
