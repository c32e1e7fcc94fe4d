/*
 * Turns objects of the model (entities, addresses, data sources) into captions and pictures, and
 * links them to panels and tree items. Captions and pictures start with Resolve, which sorts the
 * given object into address, entity or data source, and then branch on the entity's class, going
 * down through attributes to their target type and through constant sockets to their value type.
 * ShowEntity puts the results on a control and can attach a clone of the object's address;
 * GetControlEntityAddr reads that address back, and the tree search compares it item by item.
 * Where a function takes an access object, nil means the one OMGlobal() returns.
 */
#include "objectmodel/access/omEntityView.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omDataSource.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omImageTypePlugin.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omSourceFunc.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

// The result may still be nil. Callers that can do without the access object test for that and
// give an empty result; those that can't go through RequireAccessObject, which raises instead.
TOMGlobal* AccessObject(TOMGlobal* global) { return global != nullptr ? global : OMGlobal(); }

// What an object given as an entity stands for. A resolved address holds a share of its
// entity for the call.
struct TShownEntity {
  TOMAddr* Addr = nullptr;                 // the object, when it is an address
  TOMEntity* Entity = nullptr;             // the entity, given or resolved
  TOMDataSource* DataSource = nullptr;  // the object, when it is a data source
  std::shared_ptr<TOMEntity> Held;
};

// Classifies the object; a text address is not resolved (callers take it as it stands).
TShownEntity Resolve(TObject* object, TOMGlobal* global) {
  // All fields nil is a valid answer: it stands for a null object or one of a class that is none
  // of the three. An address that could not be resolved has Addr set and Entity nil, so callers
  // must test Entity before using it.
  TShownEntity shown;
  if (object == nullptr) return shown;
  if (auto* addr = dynamic_cast<TOMAddr*>(object)) {
    shown.Addr = addr;
    TOMGlobal* access = AccessObject(global);
    if (!addr->IsText && access != nullptr) {
      // Held must live as long as Entity is used: the caches may be emptied meanwhile, and then
      // this share is what keeps the entity from being freed. For an entity given directly Held
      // stays empty, and the caller's own share has to last for the call.
      shown.Held = access->GetEntity(*addr);
      shown.Entity = shown.Held.get();
    }
  } else if (auto* entity = dynamic_cast<TOMEntity*>(object)) {
    shown.Entity = entity;
  } else {
    shown.DataSource = dynamic_cast<TOMDataSource*>(object);
  }
  return shown;
}

// Compares class records by identity, so a descendant does not match its ancestor. The dispatchers
// below rely on this: an entity of a derived class falls through to their closing error unless it
// gets a branch of its own.
bool IsClass(const TObject& object, const TClassInfo& classInfo) {
  return &object.ClassType() == &classInfo;
}

TOMGlobal& RequireAccessObject(TOMGlobal* global) {
  TOMGlobal* access = AccessObject(global);
  if (access == nullptr) RaiseError("OMGlobal = nil");
  return *access;
}

// Raises a separate error for each missing link, first the access object, then its meta
// constructor, so the message tells which one was absent.
TMetaConstructor& RequireMetaConstructor(TOMGlobal* global) {
  TMetaConstructor* constructor = RequireAccessObject(global).MetaConstructor();
  if (constructor == nullptr) RaiseError("GetMetaConstructor = nil");
  return *constructor;
}

// The image type of the current declaration; nil when it has none.
TType* ImageTypeOf(TOMGlobal* global) {
  TOMGlobal* access = AccessObject(global);
  TDeclaration* declaration = access != nullptr ? access->GetDeclaration() : nullptr;
  return declaration != nullptr ? GetImageType(declaration->Types()) : nullptr;
}

// The value type of a constant socket is the image type or one of its descendants; a
// socket without a value type is no image.
bool IsImageConstSocket(const TOMSocket& socket, TOMGlobal* global) {
  // The value type is found first, and the image type is looked up only when there is one. A
  // passive socket, or one that is not constant, gets no value type from ConstSocketValueType and
  // so is never an image here.
  std::shared_ptr<TOMType> valueType = ConstSocketValueType(socket, global);
  TType* imageType = valueType != nullptr ? ImageTypeOf(global) : nullptr;
  return imageType != nullptr && valueType->Decl()->GetISA(imageType);
}

// --- Captions ---

std::string MainSocketCaption(const TOMSocket& socket, TOMGlobal* global) {
  TMetaConstructor& constructor = RequireMetaConstructor(global);
  // The connection read for the socket holds both the route from the socket to its
  // value source and the activity of the chain.
  std::unique_ptr<TConnection> connection =
      TCustomSource::CreateByAddr<TConnection>(&constructor, true, socket.ToMetaAddr());
  // The route is worded from the owner type of the socket's attribute and read out of the
  // connection, which therefore has to stay alive up to this point. It is built for every activity
  // mode; modes 0 to 2 only put a word in front of it, and another mode shows the bare route.
  const std::string route =
      RouteToText(socket.Attr().Owner().Decl(), connection->SourceRoute.get());
  switch (connection->ActivityMode) {
    case 0:
      return "активный| "_cp + route;
    case 1:
      return "полуактивный| "_cp + route;
    case 2:
      return "неактивный| "_cp + route;
    default:
      return route;
  }
}

std::string SocketCaption(const TOMSocket& socket, TOMGlobal* global) {
  switch (socket.Decl()->Kind) {
    case skMain:
      return MainSocketCaption(socket, global);
    case skConstant: {
      // An image constant has no text: its caption is empty, and SocketImage shows the constant
      // itself as the icon.
      if (IsImageConstSocket(socket, global)) return {};
      const TFunctional* constant = socket.Decl()->SourceFunc();
      return constant != nullptr ? constant->GetText() : std::string();
    }
    default:
      return {};
  }
}

std::string EntityCaption(TOMEntity& entity, TOMAddr* givenAddr, TOMGlobal* global) {
  if (IsClass(entity, TOMAttr::StaticClass())) {
    // A given attribute address shows its path steps too.
    auto* addr = dynamic_cast<TOMAttrAddr*>(givenAddr);
    // Reached when the entity itself was given, or an address of another class. The address
    // belongs to the entity, so the pointer is good while the entity is held; the cast relies on
    // an attribute's CreateAddr making a TOMAttrAddr.
    if (addr == nullptr) addr = &static_cast<TOMAttrAddr&>(entity.CreateAddr());
    return GetAttrPathText(RequireAccessObject(global), *addr);
  }
  if (IsClass(entity, TOMType::StaticClass())) return static_cast<TOMType&>(entity).Decl()->Name;
  if (IsClass(entity, TOMForm::StaticClass())) {
    const auto& form = static_cast<TOMForm&>(entity);
    // The shared pointer keeps the form's declaration alive while FormCaption reads it. A form
    // without a declaration has an empty caption and, in EntityImage, no icon.
    std::shared_ptr<const TFormDecl> decl = form.GetDecl();
    return decl != nullptr ? FormCaption(form.OwnerType().Id, *decl, global) : std::string();
  }
  if (IsClass(entity, TOMSocket::StaticClass()))
    return SocketCaption(static_cast<TOMSocket&>(entity), global);
  // Variables are the one group matched by inheritance, so each descendant of TOMCustomVar shows
  // its name. EntityImage differs: it matches three variable classes exactly.
  if (entity.InheritsFrom(TOMCustomVar::StaticClass()))
    return static_cast<TOMCustomVar&>(entity).GetName();
  RaiseError("Недопустимая сущность"_cp);
}

// --- Icons ---

// A new image of one base layer without picture; nil without the control set.
std::unique_ptr<IZnImage> NewEmptyImage() {
  IZnImageServices* services = ImageServices();
  return services != nullptr ? services->CreateImage() : nullptr;
}

// Appends a part showing the named picture in the lower right corner, where the marks
// of references, lists and data sources go.
void AddCornerMark(IZnImage& image, std::string_view pictureName) {
  IImagePart& part = image.AddPart();
  part.SetSourceName(pictureName);
  // The mark takes 600 of 1000 units each way, which leaves a strip of 400 at the left and at the
  // top where the picture below stays uncovered.
  part.SetRect({400, 400, 1000, 1000});
}

std::unique_ptr<IZnImage> DataSourceImage(const TOMDataSource& source) {
  std::unique_ptr<IZnImage> image;
  TCellPtr picture(source.GetClassImage());
  // A data source's own picture wins over the stock "ds" one. The corner mark is added after
  // either, so a list and a single object can be told apart even when they share a picture.
  if (picture != nullptr) {
    image = NewEmptyImage();
    if (image != nullptr) image->LoadFromCell(picture.get());
  } else {
    image = LoadNamedImage("ds");
  }
  if (image != nullptr) AddCornerMark(*image, source.GetIsList() ? "scroll" : "object");
  return image;
}

// An atom attribute: "list" over the whole image, the type's picture shrunk into the
// middle.
std::unique_ptr<IZnImage> AtomAttrImage(const TOMAttr& attr) {
  std::unique_ptr<IZnImage> image;
  if (attr.Target() != nullptr) image = TypeImage(*attr.Target());
  // Covers both an attribute without a target and a target whose picture could not be made: the
  // "list" layer is then still shown. Only when no empty image can be made either is the result
  // nil.
  if (image == nullptr) image = NewEmptyImage();
  if (image == nullptr) return nullptr;
  // The list layer must go in at index 0 before the loop. The loop starts at 1, so this layer
  // keeps its full size while the parts of the type's picture, now moved up by one, are shrunk.
  image->InsertPart(0).SetSourceName("list");
  // Scales to 60 percent and shifts by 200, which centres the result: 0 becomes 200, 500 stays
  // 500, 1000 becomes 800. A corner at 400 moves to 440. The product is taken in 64 bits so that a
  // large coordinate can't overflow before the division.
  const auto shrink = [](int32_t c) { return static_cast<int32_t>(int64_t{c} * 600 / 1000) + 200; };
  for (int32_t i = 1; i < image->PartCount(); ++i) {
    IImagePart& part = image->Part(i);
    const TRect r = part.GetRect();
    part.SetRect({shrink(r.Left), shrink(r.Top), shrink(r.Right), shrink(r.Bottom)});
  }
  return image;
}

std::unique_ptr<IZnImage> AttrImage(const TOMAttr& attr) {
  if (!attr.IsObjectAttr()) return AtomAttrImage(attr);
  std::unique_ptr<IZnImage> image;
  if (attr.Target() != nullptr) image = TypeImage(*attr.Target());
  // Unlike an atom attribute, an object attribute gets no substitute picture: without a target or
  // a type picture the result is nil and no mark is added.
  if (image != nullptr) AddCornerMark(*image, attr.IsObjectRef() ? "ref16" : "scroll");
  return image;
}

// A constant socket of the image type shows the picture of its constant.
std::unique_ptr<IZnImage> ImageConstSocketImage(const TOMSocket& socket, TOMGlobal* global) {
  std::unique_ptr<IZnImage> image = NewEmptyImage();
  const auto* constant = dynamic_cast<const TSourceFunc*>(socket.Decl()->SourceFunc());
  // A socket whose source is not a TSourceFunc shows the empty image, not nil. The same image
  // comes back when the value below is no atom node, its atom is not a TAtomExternal, or the data
  // fails the size check.
  if (image == nullptr || constant == nullptr) return image;
  std::unique_ptr<TCustomVal> value = constant->GetValue(nullptr, nullptr, ImageTypeOf(global));
  const auto* node = dynamic_cast<const TAtomVal*>(value.get());
  const auto* picture = dynamic_cast<const TAtomExternal*>(node != nullptr ? node->GetAtom() : nullptr);
  const auto* data = static_cast<const uint8_t*>(TAtomValue::SafeData(picture));
  // The size is needed before the data is looked at: the check below asks for at least 4 bytes
  // first, so CellGetSize is not called on a shorter block.
  const int32_t size = TAtomValue::SafeDataSize(picture);
  // The picture cell must fill the atom's data exactly: its header tells its size.
  if (data != nullptr && size >= 4 && CellGetSize(const_cast<uint8_t*>(data)) == size)
    image->BasePart().SetSourceCell(const_cast<uint8_t*>(data));
  return image;
}

std::unique_ptr<IZnImage> SocketImage(const TOMSocket& socket, TOMGlobal* global) {
  switch (socket.Decl()->Kind) {
    case skMain:
      return LoadNamedImage("move_left");
    case skConstant:
      if (IsImageConstSocket(socket, global)) return ImageConstSocketImage(socket, global);
      return LoadNamedImage("const");
    default:
      return nullptr;
  }
}

std::unique_ptr<IZnImage> EntityImage(TOMEntity& entity, TOMGlobal* global) {
  if (IsClass(entity, TOMType::StaticClass())) return TypeImage(static_cast<TOMType&>(entity));
  if (IsClass(entity, TOMForm::StaticClass())) {
    std::shared_ptr<const TFormDecl> decl = static_cast<TOMForm&>(entity).GetDecl();
    return decl != nullptr ? FormKindImage(*decl) : nullptr;
  }
  if (IsClass(entity, TOMAttr::StaticClass())) return AttrImage(static_cast<TOMAttr&>(entity));
  if (IsClass(entity, TOMSocket::StaticClass()))
    return SocketImage(static_cast<TOMSocket&>(entity), global);
  if (IsClass(entity, TOMGlobalVar::StaticClass())) return LoadNamedImage("globalvar");
  if (IsClass(entity, TOMLocalVar::StaticClass())) return LoadNamedImage("localvar");
  if (IsClass(entity, TOMRefVar::StaticClass())) return LoadNamedImage("refvar");
  RaiseError("Недопустимый тип сущности"_cp);
}

// The picture of a text address by the kind of address it stands for.
std::string_view TextAddrImageName(const TOMAddr& addr) {
  switch (addr.ValueKind()) {
    case 1:
      return "classes:res>help";
    case 2:
      return "list:res>help";
    case 4:
      return "form:res>help";
    default:
      return "res>help";
  }
}

// --- Controls ---

// The number shown in front of a caption: an entity's identifier, the IDT of a type
// address (and of attribute and socket addresses); 0 for the others.
int32_t EntityNumber(TObject* object) {
  if (auto* entity = dynamic_cast<TOMEntity*>(object)) return entity->Id;
  if (auto* addr = dynamic_cast<TOMTypeAddr*>(object)) return addr->IDT;
  return 0;
}

[[noreturn]] void NoIconError() { RaiseError("Компонент не имеет иконки"_cp); }

void ShowIcon(TObject& control, TObject* entity, TOMGlobal* global) {
  // The image is made before the control is examined, so an entity that can't be shown raises its
  // own error first. A nil image is handed to the control as well.
  std::unique_ptr<IZnImage> image = CreateEntityImage(entity, global);
  if (auto* panel = dynamic_cast<IZnCustomImagePanel*>(&control)) {
    panel->ImageContainer().SetImage(std::move(image));
  } else if (auto* item = dynamic_cast<IZnTreeItem*>(&control)) {
    item->GetImage().SetImage(std::move(image));
  } else {
    NoIconError();
  }
}

void ShowCaption(TObject& control, TObject* entity, bool withNumber, TOMGlobal* global) {
  std::string text = GetEntityCaption(entity, global);
  const int32_t number = withNumber ? EntityNumber(entity) : 0;
  // Number 0 means there is nothing to show in front. A type with Id 12 and the name "Order" reads
  // "12. Order", and with withNumber false just "Order".
  if (number != 0) text = Format("%d. %s", {number, text});
  if (auto* panel = dynamic_cast<IZnCustomImagePanel*>(&control)) {
    panel->TextContainer().SetText(text);
  } else if (auto* item = dynamic_cast<IZnTreeItem*>(&control)) {
    item->GetText().SetText(text);
  } else {
    NoIconError();
  }
}

// Gives the control its own copy of the address, so the control depends neither on the caller's
// address nor on the one the entity keeps. For a data source addr stays nil and the source is set
// separately. A control that is neither kind is left as it is without an error, whereas ShowIcon
// and ShowCaption raise.
void Attach(TObject& control, TObject* entity) {
  TOMAddr* addr = nullptr;
  TOMDataSource* source = nullptr;
  if (entity != nullptr) {
    if (auto* given = dynamic_cast<TOMAddr*>(entity)) {
      addr = given;
    } else if (auto* shown = dynamic_cast<TOMEntity*>(entity)) {
      addr = &shown->CreateAddr();
    } else if ((source = dynamic_cast<TOMDataSource*>(entity)) == nullptr) {
      RaiseError("Недопустимый тип сущности Ent"_cp);
    }
  }
  std::shared_ptr<TObject> copy(Clone(addr));
  if (auto* panel = dynamic_cast<IZnCustomPanel*>(&control)) {
    panel->SetOwnedObject(std::move(copy));
    if (source != nullptr) panel->SetDataSource(source);
  } else if (auto* item = dynamic_cast<IZnObject*>(&control)) {
    item->SetData(std::move(copy));
    if (source != nullptr) item->SetDataSource(source);
  }
}

}  // namespace

// --- Captions ---

std::string GetEntityCaption(TObject* entity, TOMGlobal* global) {
  if (entity == nullptr) return {};
  TShownEntity shown = Resolve(entity, global);
  // Text addresses must be caught before the Entity test: Resolve leaves them unresolved, so they
  // would otherwise end up as the error caption.
  if (shown.Addr != nullptr && shown.Addr->IsText) return shown.Addr->Text;
  if (shown.DataSource != nullptr) return shown.DataSource->GetCaption();
  // An address that leads to no entity gives a visible error text here, so a list can still be
  // drawn; CreateEntityImage raises in the same case.
  if (shown.Entity == nullptr) return "<Ошибка>"_cp;
  return EntityCaption(*shown.Entity, shown.Addr, global);
}

// A caption stored in the declaration wins. Otherwise it is composed from form type, form kind and
// the type's name: ftClass with fkObject for a type named "Order" gives the object wording with
// "Order" in quotes. Desktop forms have no composed caption and return an empty string.
std::string FormCaption(int32_t idt, const TFormDecl& decl, TOMGlobal* global) {
  if (!decl.Caption.empty()) return decl.Caption;
  std::string_view format;
  switch (decl.FormType) {
    case ftClass:
      format = decl.FormKind == fkObject ? "Объект класса \"%s\""_cp : "Список класса \"%s\""_cp;
      break;
    case ftReport:
      format = decl.FormKind == fkObject ? "Объектный отчет класса \"%s\""_cp
                                         : "Списковый отчет класса \"%s\""_cp;
      break;
    case ftConstruct:
      format = "Конструкторская форма \"%s\""_cp;
      break;
    case ftFolder:
      format = decl.FormKind == fkObject ? "Объектная папка класса \"%s\""_cp
                                         : "Списковая папка класса \"%s\""_cp;
      break;
    default:
      return {};
  }
  // The switch treats every kind but fkObject as a list, so other kinds have to be turned away
  // here before the text is built.
  if (decl.FormKind != fkObject && decl.FormKind != fkList) return {};
  TOMGlobal* access = AccessObject(global);
  // A type that can't be found, or a nil access object, leaves the quotes in the caption empty and
  // raises nothing.
  std::shared_ptr<TOMType> type = access != nullptr ? access->GetType(idt) : nullptr;
  return Format(format, {type != nullptr ? type->Decl()->Name : std::string()});
}

// A constant socket feeds one parameter of one of the attribute's functionals, and the type of
// that parameter is the value type. InFuncKind picks the functional, INParam the parameter, and
// the function point gives SourceParamType the owner type and attribute to judge it on. The type
// record found is then exchanged for the cached entity by its IDT.
std::shared_ptr<TOMType> ConstSocketValueType(const TOMSocket& socket, TOMGlobal* global) {
  // Decl() raises when the current declaration lacks the socket or its attribute. Both references
  // point into that declaration, which is freed when it is replaced, so they must not be kept
  // beyond the call.
  const TSocket& decl = *socket.Decl();
  TAttr& attr = *socket.Attr().Decl();
  if (attr.Sockets()->isPassive(socket.Id) || decl.Kind != skConstant) return nullptr;
  // Only functional kinds from ifkInit to ifkLimit go on to GetInFunc. The test depends on the
  // order of the enumeration, so a kind added between the two is let through.
  if (decl.InFuncKind < ifkInit || decl.InFuncKind > ifkLimit) return nullptr;
  const TFunctional* functional = attr.GetInFunc(decl.InFuncKind);
  const TFuncPnt point(socket.Attr().Owner().Decl(), &attr, 0, 0);
  TType* paramType = SourceParamType(functional, decl.INParam, point);
  TOMGlobal* access = AccessObject(global);
  if (paramType == nullptr || access == nullptr) return nullptr;
  return access->GetType(paramType->IDT);
}

// --- Icons ---

std::unique_ptr<IZnImage> CreateEntityImage(TObject* entity, TOMGlobal* global) {
  if (entity == nullptr) return nullptr;
  TShownEntity shown = Resolve(entity, global);
  if (shown.Addr != nullptr && shown.Addr->IsText)
    return LoadNamedImage(TextAddrImageName(*shown.Addr));
  if (shown.DataSource != nullptr) return DataSourceImage(*shown.DataSource);
  if (shown.Entity == nullptr) RaiseError("Недопустимый тип сущности Ent"_cp);
  return EntityImage(*shown.Entity, global);
}

// The type's own icon comes first. If it has one but there are no image services, the result is
// nil and the stock picture is not tried.
std::unique_ptr<IZnImage> TypeImage(const TOMType& type) {
  if (PCell picture = type.Decl()->Icon()) {
    IZnImageServices* services = ImageServices();
    return services != nullptr ? services->CreateImageFromCell(picture) : nullptr;
  }
  return LoadNamedImage(type.Decl()->isAtom() ? "unit" : "classes");
}

std::unique_ptr<IZnImage> FormKindImage(const TFormDecl& decl) {
  // The kind matters only for class and report forms. Desktop, constructor and folder forms get
  // their picture whatever the kind, although FormCaption asks constructor and folder forms for an
  // object or list kind too.
  const bool objectOrList = decl.FormKind == fkObject || decl.FormKind == fkList;
  switch (decl.FormType) {
    case ftClass:
      if (!objectOrList) return nullptr;
      return LoadNamedImage(decl.FormKind == fkObject ? "form:object" : "form:list2");
    case ftReport:
      if (!objectOrList) return nullptr;
      return LoadNamedImage(decl.FormKind == fkObject ? "list:object" : "list:list2");
    case ftDesktop:
      return LoadNamedImage("desktop:");
    case ftConstructDesktop:
      return LoadNamedImage("desktop:classes");
    case ftConstruct:
      return LoadNamedImage("form:classes");
    case ftFolder:
      return LoadNamedImage("folder:");
    default:
      return nullptr;
  }
}

// --- Controls ---

void ShowEntity(TObject& control, TObject* entity, uint8_t flags, TOMGlobal* global) {
  // The steps are independent, but seNumber has an effect only together with seCaption. An error
  // in one step stops those after it, so a control that takes no icon gets no address attached
  // when both are asked for.
  if ((flags & seIcon) != 0) ShowIcon(control, entity, global);
  if ((flags & seCaption) != 0) ShowCaption(control, entity, (flags & seNumber) != 0, global);
  if ((flags & seAttach) != 0) Attach(control, entity);
}

// The address returned belongs to the attached object, so the caller must not free it and has to
// clone it to keep it. A null control or one with nothing attached gives nil. An attached entity,
// as opposed to an address, answers with the address it keeps.
TOMAddr* GetControlEntityAddr(const TObject* control) {
  TObject* attached = nullptr;
  if (auto* panel = dynamic_cast<const IZnCustomPanel*>(control)) {
    attached = panel->GetOwnedObject();
  } else if (auto* item = dynamic_cast<const IZnObject*>(control)) {
    attached = item->GetData();
  }
  if (auto* addr = dynamic_cast<TOMAddr*>(attached)) return addr;
  if (auto* entity = dynamic_cast<TOMEntity*>(attached)) return &entity->CreateAddr();
  return nullptr;
}

IZnCustomTreeItem* FindEntityTreeItem(const IZnCustomTree& tree, TObject* entity) {
  if (entity == nullptr) return nullptr;
  // The address is used as given and is not resolved, so a text address can be searched for too. A
  // data source is neither address nor entity and raises.
  const TOMAddr* addr = dynamic_cast<TOMAddr*>(entity);
  if (addr == nullptr) {
    auto* shown = dynamic_cast<TOMEntity*>(entity);
    if (shown == nullptr) RaiseError("Неизвестный тип сущности"_cp);
    addr = &shown->CreateAddr();
  }
  return FindTreeItemByAddr(tree.TreeItems(), addr);
}

IZnCustomTreeItem* FindTreeItemByAddr(const IZnTreeItemList& items, const TOMAddr* addr) {
  for (int32_t i = 0; i < items.Count(); ++i) {
    IZnCustomTreeItem& item = items.ItemAt(i);
    // Each item is tested before its children and a branch is finished before the next sibling, so
    // with several matches the topmost one is returned. An item that is no TObject casts to null,
    // for which GetControlEntityAddr gives nil.
    if (SameAs(addr, GetControlEntityAddr(dynamic_cast<const TObject*>(&item)))) return &item;
    // The count is tested first because ChildItems() is dereferenced right after.
    if (item.GetCount() > 0) {
      if (IZnCustomTreeItem* found = FindTreeItemByAddr(*item.ChildItems(), addr)) return found;
    }
  }
  return nullptr;
}

}  // namespace zn
