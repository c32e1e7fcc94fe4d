// The document type plug-in: every declaration that has the standard external-data type
// gets the standard type "Документ" as its child, and the declaration's types container
// records it as the document type (nil when the declaration has none). Its attributes
// hold documents of the blob store: an external atom whose data begins with the
// document's 32-bit id. It lives beside the document store's server half, so that the
// server's metadata knows the type as the client's does.
#pragma once

#include <string_view>

#include "objectmodel/declarations/omMetaConstructor.h"

namespace zn {

inline constexpr std::string_view kDocumentTypeGUID = "{01ABAA11-41B5-430C-AEA1-13144F426DA1}";

class TBlobTypePlugin : public TCustomTypePlugin {
  ZN_CLASS(TBlobTypePlugin, TCustomTypePlugin)

 public:
  // Finds (or, unless onlyFind, creates under the external-data type) the document type
  // and records it in tcsDocumentType, nil when absent.
  void EnsureType(TMetaConstructor& constructor, bool onlyFind) override;
};

// Start-up: the plug-in joins the meta constructor's type plug-ins (once: the list is
// freed with the declarations' own start-up).
void RegisterBlobTypePlugin();

}  // namespace zn
