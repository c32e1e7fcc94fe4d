// Operations on the forms held in the form configurations of an access object (its
// TFRConfManager), for the designer's configuration tools: reading and writing a form's
// items, deleting a form from a configuration, comparing two configurations' histories
// of a form and copying a form between configurations.
//
// A configuration is named by its GUID text, the empty text meaning the current one; an
// unknown GUID raises "Неверный GUID конфигурации", except for the writes of
// CopyFormToConfiguration, which only log when the target configuration is gone. A
// form is named by its form address (IDT and form GUID).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omFormDecl.h"

namespace zn {

class TOMFormAddr;
class TOMGlobal;

// The form's declaration (item 0), history (item 2) and the type's default forms in the
// configuration; nil when it has none. The caller owns them.
std::unique_ptr<TFormDecl> LoadFormDecl(TOMGlobal& global, std::string_view conf,
                                        const TOMFormAddr& addr);
std::unique_ptr<TFormHistory> LoadFormHistory(TOMGlobal& global, std::string_view conf,
                                              const TOMFormAddr& addr);
std::unique_ptr<TFormTypeDecl> LoadFormTypeDecl(TOMGlobal& global, std::string_view conf,
                                                int32_t idt);
void SaveFormTypeDecl(TOMGlobal& global, std::string_view conf, int32_t idt,
                      const TFormTypeDecl& decl);

// "<type name>.<form caption>", the caption as FormCaption gives it (the declared one,
// else one made from the form's type and kind and the class); the caption is empty when
// the configuration has no declaration of the form.
std::string FormDisplayName(TOMGlobal& global, std::string_view conf, const TOMFormAddr& addr);

// Deletes items 0, 1 and 2 of the form, then makes the type read its forms again.
void DeleteFormFromConfiguration(TOMGlobal& global, std::string_view conf,
                                 const TOMFormAddr& addr);

// How the form's history in A stands to the one in B (A is looked at first; when A has
// no history, B is not read):
enum : uint8_t {
  fhcNoHistory = 0,    // A has the declaration but no history; or B has no history
                       // but the declaration
  fhcEqual = 1,        // equal histories
  fhcNoForm = 2,       // A has neither; or A has a history and B neither
  fhcANewer = 3,       // B's history is a proper beginning of A's
  fhcAOlder = 4,       // A's history is a proper beginning of B's
  fhcDifferent = 5,    // they differ within their common length
};
uint8_t CompareFormHistories(TOMGlobal& global, std::string_view confA, std::string_view confB,
                             const TOMFormAddr& addr);

// Copies the form's declaration, resource and (unless withoutHistory) history, each as
// ReadInheritedFormItem finds it in the source, to the target under the form's own
// address; without history a compressed resource is written inflated. The default-form
// purposes that name the form in the source's type declaration are set in the target's;
// the type then reads its forms again.
void CopyFormToConfiguration(TOMGlobal& global, std::string_view source,
                             std::string_view target, const TOMFormAddr& addr,
                             bool withoutHistory);

// The item under the form's type in the configuration; when it has none, the same item
// (same GUID) under each direct ancestor of the type in order, each searched the same
// way, depth first. Nil when none has it; the caller owns the cell.
PCell ReadInheritedFormItem(TOMGlobal& global, TFREntryKind kind, const TOMFormAddr& addr,
                            std::string_view conf);

}  // namespace zn
