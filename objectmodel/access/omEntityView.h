// How the pieces of the object model show in designer windows, dialogs, trees and
// property panels: one caption and one composed icon per entity, the filling of an
// image panel or a tree item from an entity (with the entity's address attached, so that
// a click finds the entity again) and the search of a tree for the item of an entity.
//
// What every operation accepts as an entity, tested in this order: an entity address
// (a text address is taken as it stands, any other is resolved through the access
// object), an entity (types, attributes, sockets, forms, variables), a data source of a
// form. Anything else counts as unresolved.
//
// Icons are layered images of the control set (store/blobs/ZnImageServices.h): parts of
// named pictures placed in thousandths of the drawn size. Without the control set there
// are no images, and every icon is nothing.
//
// The operations work over an access object given by the caller, nil meaning the
// process-wide one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omFormDecl.h"
#include "store/blobs/ZnControls.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

class TOMGlobal;

// --- Captions ---

// The caption of an entity; empty for nothing. An address whose entity is not found and
// an object that is neither address, entity nor data source give "<Ошибка>"; an entity
// of a class the rules do not name raises "Недопустимая сущность".
std::string GetEntityCaption(TObject* entity, TOMGlobal* global = nullptr);
// The caption of a form of type IDT: its own caption when set, else the one made of its
// form type, kind and the type's name; empty for the combinations that make none.
std::string FormCaption(int32_t idt, const TFormDecl& decl, TOMGlobal* global = nullptr);
// The type of the value of a constant socket, from the parameter of the attribute's
// incoming functional that the socket feeds; nil for other sockets, passive ones and
// functionals that do not tell.
std::shared_ptr<TOMType> ConstSocketValueType(const TOMSocket& socket, TOMGlobal* global = nullptr);

// --- Icons (new images owned by the caller, or nil) ---

// An unresolved entity raises "Недопустимый тип сущности Ent", an entity of a class the
// rules do not name "Недопустимый тип сущности".
std::unique_ptr<IZnImage> CreateEntityImage(TObject* entity, TOMGlobal* global = nullptr);
// The type's own picture, else "unit" for an atomic type and "classes" for the others.
std::unique_ptr<IZnImage> TypeImage(const TOMType& type);
// The picture of the form's type and kind.
std::unique_ptr<IZnImage> FormKindImage(const TFormDecl& decl);

// --- Controls ---

// Bits of ShowEntity, carried out in this order.
enum : uint8_t {
  seIcon = 1,     // the entity's icon
  seCaption = 2,  // the entity's caption
  seAttach = 4,   // the entity's address attached (a data source: the control points at it)
  seNumber = 8,   // with seCaption: the identifier in front, "%d. %s"
};

// Fills an image panel or a tree item from the entity. An icon or caption asked of
// another control raises "Компонент не имеет иконки"; attaching an object that is neither
// address, entity nor data source raises "Недопустимый тип сущности Ent".
void ShowEntity(TObject& control, TObject* entity, uint8_t flags, TOMGlobal* global = nullptr);
// The entity address a panel or tree item carries: its attached address, or the address
// of its attached entity (kept by the entity); nil otherwise and for other controls.
// The caller does not free it.
TOMAddr* GetControlEntityAddr(const TObject* control);
// The first item in display order whose carried address equals the entity's address
// (an entity's own, an address as given); nil when none, and for nothing. Another object
// raises "Неизвестный тип сущности".
IZnCustomTreeItem* FindEntityTreeItem(const IZnCustomTree& tree, TObject* entity);
// Depth first over the items: an item before its children, its children before its next
// sibling.
IZnCustomTreeItem* FindTreeItemByAddr(const IZnTreeItemList& items, const TOMAddr* addr);

}  // namespace zn
