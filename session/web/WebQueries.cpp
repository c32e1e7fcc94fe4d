/*
 * Turns the text of one query into the text of one XML reply. RunWebQuery parses the text, opens
 * the transaction that the query's kind calls for and hands both to a TQueryRun, whose Run picks
 * one handler and whose Text serialises what that handler added. The handlers share the writers
 * for objects, attribute names and list items, so a value looks the same whichever query returned
 * it. Lists and pictures are written as short keys of three numbers, which a later query can send
 * back to fetch their contents. Handlers report refusals as "error" attributes and failures as
 * exceptions, and an exception that leaves a handler discards the whole document.
 */
#include "session/web/WebQueries.h"

#include <pugixml.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/SqlQueryParser.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omImageTypePlugin.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/ArrayValues.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "store/blobs/ImageCodecs.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

constinit TUnitLog gWebServerLog("ZnWebServer");
constinit TUnitLog gWebImageLog("DP_Image");

namespace {

// Both functions start out empty, and Notify skips an empty one, so nothing has to be installed
// before queries run.
TWebQueryHooks gHooks;

void Notify(const std::function<void(int)>& hook, int delta) {
  if (hook) hook(delta);
}

// --- The document ------------------------------------------------------------------------

void SetAttr(pugi::xml_node node, const std::string& name, std::string_view value) {
  // Texts arrive in CP1251 while pugixml holds UTF-8, so the conversion has to happen here. The
  // attribute is appended without a search for one of the same name, so a caller must use each
  // name once per node.
  node.append_attribute(name.c_str()).set_value(Cp1251ToUtf8(value).c_str());
}
void SetAttr(pugi::xml_node node, const std::string& name, int64_t value) {
  node.append_attribute(name.c_str()).set_value(std::to_string(value).c_str());
}

std::string DocumentText(const pugi::xml_document& doc) {
  // The tree is saved as UTF-8 and only then converted as a whole, which makes the bytes agree
  // with the "windows-1251" that the declaration announces. pugixml adds no declaration of its own
  // here because the document already has one.
  std::ostringstream out;
  doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
  return Utf8ToCp1251(out.str());
}

// --- Values --------------------------------------------------------------------------------

bool IsImageType(const TTypes& types, const TType* type) {
  // When the declaration has no image type, no type counts as one and external data is written
  // like other atoms.
  const TType* image = GetImageType(types);
  return type != nullptr && image != nullptr && (type == image || type->GetISA(image));
}

// An atom type, of external data included (pictures are atoms of it), or an outer
// attribute.
bool IsOutputAttr(const TAttr& attr) {
  const TType* type = attr.AType;
  return (type != nullptr && (type->isAtom() || type->Kind == tkExternal)) || attr.isOuter();
}

std::string ValueText(const TTypes& types, const TCustomVal* value, const TType* attrType,
                      const std::string& key) {
  // A missing value reads "nil", whereas an atom node that holds no atom gives an empty text
  // further down. A client can tell the two apart.
  if (value == nullptr) return "nil";
  if (const TAtomVal* node = value->AsAtomNode()) {
    const TAtomValue* atom = node->GetAtom();
    // A picture is not written inline. The reply carries its key, for example "Image:120-7-0", and
    // the three numbers are the ones that Image() splits again to load the picture.
    if (dynamic_cast<const TAtomExternal*>(atom) != nullptr && IsImageType(types, attrType))
      return "Image:" + key;
    return atom != nullptr ? atom->GetAsString() : std::string();
  }
  if (const auto* list = dynamic_cast<const TOuterListValImpl*>(value)) {
    const TType* element = list->GetType();
    const TType* second = list->GetKeyType();
    // The key of the list is its id, its element type and its key type, in the order in which
    // SelectIdl reads them back. A list 15 of type 40 without a key type gives "15-40-0".
    return std::to_string(list->GetListId()) + "-" +
           std::to_string(element != nullptr ? element->IDT : 0) + "-" +
           std::to_string(second != nullptr ? second->IDT : 0);
  }
  if (const auto* array = dynamic_cast<const TArrayVal*>(value)) {
    // Elements are numbered from 1, and each text is followed by "|", the last one too: a, b and c
    // give "a|b|c|", and an empty array gives an empty text. The key is passed down unchanged, so
    // pictures inside one array value all show the key of that value.
    std::string text;
    const int32_t count = array->Count();
    for (int32_t i = 1; i <= count; ++i) {
      const std::unique_ptr<TCustomVal> element = array->GetElement(i);
      text += ValueText(types, element.get(), attrType, key) + "|";
    }
    return text;
  }
  return "unknown value";
}

std::string ObjectKey(uint32_t ido, int32_t ida, int32_t element) {
  // Object 120, attribute 7, element 2 gives "120-7-2". Element 0 stands for the attribute itself
  // rather than one of its elements.
  return std::to_string(ido) + "-" + std::to_string(ida) + "-" + std::to_string(element);
}

// The class of the object: the stored one, else the value's.
TType* ObjectType(TStructValImpl& object) {
  TType* type = object.ReadStoredType();
  return type != nullptr ? type : object.GetType();
}

// --- The handlers -------------------------------------------------------------------------

class TQueryRun {
 public:
  // The initialisers run in the order of the member declarations, and types_ is read through
  // declaration_, so declaration_ has to stay declared before types_.
  TQueryRun(TTransactionEngineImpl& engine, const TZnSqlQueryParser& query)
      : query_(query), declaration_(RequireDeclaration(engine)), types_(declaration_.Types()) {
    // The declaration node goes in first so that it precedes whatever a handler adds. If the
    // handler adds nothing, the reply consists of this declaration alone.
    doc_.append_child(pugi::node_declaration);
    pugi::xml_node declaration = doc_.first_child();
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("windows-1251");
  }

  // Meant to be called once per object, inside an open transaction. A handler that raises leaves
  // the document half built, and RunWebQuery then never asks for its text.
  void Run() {
    switch (query_.Kind) {
      case qkSelectFrom: SelectFrom(); break;
      case qkSelectIdl: SelectIdl(); break;
      case qkObject: Object(); break;
      case qkCreate: Create(); break;
      case qkDelete: Delete(); break;
      case qkModify: Modify(); break;
      case qkType: Type(); break;
      case qkImage: Image(); break;
      default: break;  // no query: the document stays empty
    }
  }
  std::string Text() const { return DocumentText(doc_); }

 private:
  // Static because it runs in the initialiser list, before the object is complete. It turns a
  // missing declaration into an exception, since the reference members could not be bound to null.
  static TDeclaration& RequireDeclaration(TTransactionEngineImpl& engine) {
    TDeclaration* declaration = engine.GetDeclaration();
    if (declaration == nullptr) RaiseError("нет метаданных"_cp);
    return *declaration;
  }
  // Adds an element at document level. Each handler reaches it at most once on any path, which
  // keeps the XML to a single document element.
  pugi::xml_node Top(const std::string& name) { return doc_.append_child(name.c_str()); }

  // Writes one object onto the node as attributes. A null object or a refused class becomes an
  // "error" attribute instead of an exception, so one such entry in a list does not spoil the
  // rest.
  void WriteObjectValues(pugi::xml_node node, TStructValImpl* object) {
    if (object == nullptr) {
      SetAttr(node, "error", "Obj = nil");
      return;
    }
    TType* type = ObjectType(*object);
    // This check comes before anything of the object is written. It also refuses a null type,
    // which is what makes the use of type->Name below valid.
    if (!IsWebTypeAccessible(types_, type)) {
      SetAttr(node, "error", "access denied");
      return;
    }
    SetAttr(node, "object_type", type->Name);
    const uint32_t ido = object->GetIdo();
    // NextAttrIDA moves ida on to the next attribute id and ends the loop by returning false, so
    // the body must not change ida.
    for (int32_t ida = 0; type->NextAttrIDA(ida);) {
      const TAttr* attr = type->Attrs()->GetAttr(ida);
      if (attr == nullptr || !IsOutputAttr(*attr)) continue;
      const std::string name = "a_" + std::to_string(ida);
      {
        // Element 0 is written for arrays as well as for single values. An array attribute 7 with
        // two elements therefore yields "a_7", "a_7_e_1" and "a_7_e_2". The inner block releases
        // this value before the elements are read.
        const std::unique_ptr<TCustomVal> value = GetStructAttrValue(*object, ida, 0);
        SetAttr(node, name, ValueText(types_, value.get(), attr->AType, ObjectKey(ido, ida, 0)));
      }
      if (!attr->isArray()) continue;
      for (int32_t n = 1; n <= attr->ElementCount; ++n) {
        const std::unique_ptr<TCustomVal> value = GetStructAttrValue(*object, ida, n);
        SetAttr(node, name + "_e_" + std::to_string(n),
                ValueText(types_, value.get(), attr->AType, ObjectKey(ido, ida, n)));
      }
    }
  }

  // The "a_" attributes of the type's output attributes.
  void WriteAttrNames(pugi::xml_node node, const TType& type) {
    // Uses the same filter and the same "a_" names as WriteObjectValues, so that "a_7" on the top
    // element is the caption of "a_7" on every item. Array elements get no caption of their own.
    for (int32_t ida = 0; type.NextAttrIDA(ida);) {
      const TAttr* attr = type.Attrs()->GetAttr(ida);
      if (attr != nullptr && IsOutputAttr(*attr))
        SetAttr(node, "a_" + std::to_string(ida), attr->GetFullName());
    }
  }

  // One "item_" child per element of the list, in list order.
  void WriteItems(pugi::xml_node node, TListVal& list) {
    const int32_t count = list.Count();
    for (int32_t i = 0; i < count; ++i) {
      // The list is read through a cursor: SetPosition must come before GetValueAtom. Positions
      // count from 0 and the element names from 1, so position 0 becomes "item_1".
      list.SetPosition(i);
      pugi::xml_node item = node.append_child(("item_" + std::to_string(i + 1)).c_str());
      const auto* address = dynamic_cast<const TAtomDataAddr*>(list.GetValueAtom());
      // An entry that is no address, or whose object id is 0, gives a null object. Its item is
      // still written, with the "Obj = nil" error, so the number of items matches the count.
      std::unique_ptr<TStructValImpl> object =
          address != nullptr && address->GetIdo() != 0 ? TStructValImpl::CreateByAddr(*address)
                                                       : nullptr;
      WriteObjectValues(item, object.get());
    }
  }

  void SelectFrom() {
    int32_t idt = 0;
    // A source that is not a number, or that names no known type id, adds nothing to the document;
    // it is not treated as a failure.
    if (!TryStrToInt(query_.Source, idt) || !types_.HasIDT(idt)) return;
    TType* type = types_.GetType(idt);
    if (type == nullptr) return;
    // The objects of a type are found through the link to their super object: the opposite side of
    // that link is an attribute which, read on the root object, gives the objects. A type without
    // such a link, or whose link has no opposite, cannot be listed and is answered with an error
    // element.
    const TAttr* holder = type->SuperObjectAttr();
    const TAttr* inverse = holder != nullptr ? holder->OppositeAttr : nullptr;
    if (inverse == nullptr) {
      Top("Error_addr_not_find_2");
      return;
    }
    const std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
    const std::unique_ptr<TCustomVal> value =
        TDataEngineImpl::GetOutFuncValue(*root, inverse->IDA, nullptr, nullptr, 0, 0);
    if (value == nullptr) return;
    // The opposite attribute may hold one address instead of a list. The reply then has the form
    // of an object query, an "IDO_" element with the values directly on it.
    if (const TAtomVal* node = value->AsAtomNode()) {
      const auto* address = dynamic_cast<const TAtomDataAddr*>(node->GetAtom());
      if (address == nullptr) {
        Top("Error_addr_not_find");
        return;
      }
      std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*address);
      WriteObjectValues(Top("IDO_" + std::to_string(address->GetIdo())), object.get());
      return;
    }
    auto* list = dynamic_cast<TListVal*>(value.get());
    if (list == nullptr) return;
    // The type's id is in the element name, while the captions and the count are attributes of the
    // element and the objects are its children.
    pugi::xml_node top = Top("Top_" + std::to_string(idt));
    SetAttr(top, "type_name", type->Name);
    SetAttr(top, "object_count", list->Count());
    WriteAttrNames(top, *type);
    WriteItems(top, *list);
  }

  // Three numbers joined by "-".
  static std::vector<int32_t> Numbers(std::string_view text) {
    // Splits a key such as "120-7-0" into 120, 7 and 0. Since "-" is the separator, no part can
    // carry a minus sign.
    std::vector<int32_t> numbers;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('-', start);
      // Tested before the conversion, so a fourth part raises because of the count, whatever its
      // text is.
      if (numbers.size() == 3) throw EConvertError("'" + std::string(text) + "': three numbers expected");
      // The last part has no separator after it and runs to the end of the text, hence the npos
      // length.
      numbers.push_back(StrToInt(text.substr(start, end == std::string_view::npos ? end : end - start)));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // Reached when the text ended early: "120-7" leaves two numbers. Callers can therefore index 0
    // to 2 without a check.
    if (numbers.size() != 3) throw EConvertError("'" + std::string(text) + "': three numbers expected");
    return numbers;
  }

  void SelectIdl() {
    // The numbers are the list id, the element type and the key type, as ValueText wrote them.
    const std::vector<int32_t> n = Numbers(query_.Source);
    TType* element = declaration_.TypeOrNil(n[1]);
    TType* second = declaration_.TypeOrNil(n[2]);
    std::unique_ptr<TOuterListValImpl> list =
        TOuterListValImpl::CreateOfId(static_cast<uint32_t>(n[0]));
    // The list is opened by its id alone, so both types come from the query. Either may be null,
    // because a key holds 0 where there was no type.
    list->SetType(element);
    list->SetKeyType(second);
    pugi::xml_node top = Top("select_from_idl");
    SetAttr(top, "idl", "0");
    if (element != nullptr) {
      SetAttr(top, "objects_type", element->Name);
      SetAttr(top, "objects_type_IDT", element->IDT);
    }
    SetAttr(top, "object_count", list->Count());
    // Without an element type there are no captions to write, but the items still follow, each
    // described by the class of its own object.
    if (element != nullptr) WriteAttrNames(top, *element);
    WriteItems(top, *list);
  }

  void Object() {
    // No test is made here: WriteObjectValues answers both a null object and a class that is not
    // accessible.
    std::unique_ptr<TStructValImpl> object =
        TStructValImpl::CreateByIdo(static_cast<uint32_t>(query_.ObjectID));
    WriteObjectValues(Top("IDO_" + std::to_string(query_.ObjectID)), object.get());
  }

  void Create() {
    const TType* type = declaration_.GetType(query_.CreateTypeID);
    if (type == nullptr) RaiseError("тип не найден: "_cp + std::to_string(query_.CreateTypeID));
    // The action runs in the calling thread's context, inside the modify transaction that
    // RunWebQuery has opened. Nothing is final until that transaction is committed.
    TActionCreateNewObject action;
    action.SetTypeId(type->IDT);
    action.NoLateFill = 1;
    // A refused action has to become an exception: a plain return would let RunWebQuery commit and
    // report success. The new object's id is read only after this point.
    if (!ThreadContextImpl().ExecuteAction(action)) RaiseError("not DoAction_CreateObject");
    pugi::xml_node result = Top("result");
    SetAttr(result, "ido", static_cast<int64_t>(action.Ido()));
    SetAttr(result, "comment", "Object created: " + type->Name);
  }

  void Delete() { SetAttr(Top("result"), "comment", "Удаление не реализовано"_cp); }

  // A null atom of the class that the attribute's type takes.
  std::unique_ptr<TAtomValue> AtomFor(const TAttr& attr) const {
    // Any structure type takes an address atom, so that test comes first. The other types are
    // compared by identity, so a type that is none of those listed ends in the exception at the
    // bottom. The class chosen here decides how SetAsString reads the query's text.
    const TType* type = attr.AType;
    if (type != nullptr && type->isStruct()) return std::make_unique<TAtomDataAddr>();
    if (type != nullptr && type == types_.StringType()) return std::make_unique<TAtomString>();
    if (type != nullptr && type == types_.LogicType()) return std::make_unique<TAtomLogic>();
    if (type != nullptr && type == types_.DateType()) return std::make_unique<TAtomDate>();
    if (type != nullptr && type == types_.TimeType()) return std::make_unique<TAtomTime>();
    if (type != nullptr && type == types_.EventType()) return std::make_unique<TAtomEvent>();
    if (type != nullptr && (type == types_.NumericTypes() || type == types_.NumberType()))
      return std::make_unique<TAtomFloat>();
    RaiseError("8be1e3d4-6076-45c2-a91d-fa163f7e9650");
  }

  void Modify() {
    const auto ido = static_cast<uint32_t>(query_.ModifyObjectID);
    // The attribute is looked up on the object itself, so an id that its class does not have is
    // rejected before an atom is made.
    const std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
    const TAttr* attr = object->GetAttr(query_.ModifyAttrID);
    if (attr == nullptr) RaiseError("атрибут не найден: "_cp + std::to_string(query_.ModifyAttrID));
    std::unique_ptr<TAtomValue> atom = AtomFor(*attr);
    // The text is parsed by the atom's own class, and the action then receives the resulting
    // binary data instead of the text.
    atom->SetAsString(query_.ModifyValue);
    TActionSetAtomValue2 action;
    action.SetAddr(TAtomDataAddr::CreateIdo(ido));
    action.SetPath(MakeAttrPath({query_.ModifyAttrID}, {query_.ModifyElement}));
    // The data pointer is taken from atom, which is declared before the action and so stays alive
    // until ExecuteAction has finished.
    action.SetData(TAtomValue::SafeData(atom.get()), TAtomValue::SafeDataSize(atom.get()));
    // As in Create, a refusal must raise so that the transaction is rolled back.
    if (!ThreadContextImpl().ExecuteAction(action)) RaiseError("значение не изменено"_cp);
    SetAttr(Top("result"), "comment", "Value modified");
  }

  void Type() {
    const TType* type = declaration_.GetType(query_.TypeID);
    pugi::xml_node top = Top("Top_" + std::to_string(query_.TypeID));
    // A null type is refused as well, so type can be dereferenced after this block.
    if (!IsWebTypeAccessible(types_, type)) {
      SetAttr(top, "error", "access denied");
      return;
    }
    SetAttr(top, "type_name", type->Name);
    for (int32_t ida = 0; type->NextAttrIDA(ida);) {
      const TAttr* attr = type->Attrs()->GetAttr(ida);
      if (attr == nullptr || !IsOutputAttr(*attr)) continue;
      // The name of an array attribute carries its length: attribute 12 with five elements is
      // "array_5_12", and a single value is "a_12". From this a client can tell that object
      // queries will give "a_12_e_1" to "a_12_e_5".
      const std::string name =
          attr->isArray() ? "array_" + std::to_string(attr->ElementCount) + "_" + std::to_string(ida)
                          : "a_" + std::to_string(ida);
      SetAttr(top, name, attr->GetFullName());
    }
  }

  void Image() {
    // The key is object id, attribute id and element, as built by ObjectKey. A malformed one
    // raises here, before the "Image" element exists, and fails the whole query.
    const std::vector<int32_t> n = Numbers(query_.ImageName);
    pugi::xml_node top = Top("Image");
    // The text as given, less the blank that parts it from the keyword.
    const std::size_t start = query_.ImageName.find_first_not_of(' ');
    SetAttr(top, "id", start == std::string::npos ? std::string() : query_.ImageName.substr(start));
    const auto ido = static_cast<uint32_t>(n[0]);
    const std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
    const TAttr* attr = object->GetAttr(n[1]);
    const std::unique_ptr<TCustomVal> value = GetStructAttrValue(*object, n[1], n[2]);
    const TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
    if (node == nullptr) {
      SetAttr(top, "error", "NULL");
      return;
    }
    const auto* external = dynamic_cast<const TAtomExternal*>(node->GetAtom());
    // A null atom arrives here too, because dynamic_cast of a null pointer gives null. In an
    // attribute of an image type that is an empty picture, answered "NULL"; everything else that
    // lands here is reported as not being an image.
    if (external == nullptr || attr == nullptr || !IsImageType(types_, attr->AType)) {
      if (node->GetAtom() == nullptr && attr != nullptr && IsImageType(types_, attr->AType))
        SetAttr(top, "error", "NULL");
      else
        SetAttr(top, "error", "Value is not a image");
      return;
    }
    if (external->GetData() == nullptr) {
      SetAttr(top, "error", "NULL");
      return;
    }
    // A picture that cannot be read is logged on the image channel and the query still succeeds.
    // The reply keeps the "id" and whatever attributes were written before the failure, without an
    // "error" attribute.
    try {
      WritePicture(top, *external);
    } catch (const std::exception& e) {
      gWebImageLog.WriteOrByName("Ошибка при загрузке изображения"_cp + ": " + e.what());
    }
  }

  // The picture of the atom's cell drawn at its size onto magenta, as a PNG in Base64.
  static void WritePicture(pugi::xml_node top, const TAtomExternal& external) {
    const int32_t size = external.GetDataSize();
    const auto* bytes = static_cast<const uint8_t*>(external.GetData());
    auto* cell = const_cast<uint8_t*>(bytes);
    // The order matters: CellGetSize reads the cell's header, so the data must be known to be at
    // least that long. The size in the header must then equal the atom's data size exactly.
    if (size < CELL_HEADER_SIZE || CellGetSize(cell) != size)
      RaiseError("ячейка изображения повреждена"_cp);
    IZnImageServices* services = ImageServices();
    if (services == nullptr) RaiseError("нет сервисов изображений"_cp);
    std::unique_ptr<IZnImage> image = services->CreateImage();
    if (image == nullptr) RaiseError("нет сервисов изображений"_cp);
    image->BasePart().SetSourceCell(cell);
    const TSize picture = image->GetSize();
    // A picture without an area is no failure: the reply has just the "id".
    if (picture.cx <= 0 || picture.cy <= 0) return;
    // A size read from stored bytes: over the limits it is a load failure, not a drawing.
    CheckImageSize(picture.cx, picture.cy);
    SetAttr(top, "width", picture.cx);
    SetAttr(top, "height", picture.cy);
    SetAttr(top, "cell_data_size", CellGetDataSize(cell));
    // The surface is filled before drawing, so whatever the picture leaves undrawn shows up as
    // magenta in the PNG.
    TPixelSurface surface = MakeSurface(picture.cx, picture.cy, 0xFF, 0x00, 0xFF, 0xFF);
    image->Draw(surface, TRect{0, 0, picture.cx, picture.cy});
    // Encoding comes before the last three attributes, so they appear together or not at all if it
    // fails. "size" counts the PNG bytes, not the longer Base64 text: 300 bytes become 400
    // characters.
    const std::vector<uint8_t> png = EncodePng(surface);
    SetAttr(top, "format", "png");
    SetAttr(top, "size", static_cast<int64_t>(png.size()));
    SetAttr(top, "base64", EncodeBase64(png.data(), png.size()));
  }

  // A reference, so the parser must outlive the run. In RunWebQuery it is declared earlier in the
  // same block.
  const TZnSqlQueryParser& query_;
  TDeclaration& declaration_;
  TTypes& types_;
  pugi::xml_document doc_;
};

}  // namespace

void SetWebQueryHooks(TWebQueryHooks hooks) { gHooks = std::move(hooks); }
const TWebQueryHooks& WebQueryHooks() { return gHooks; }

bool IsWebTypeAccessible(const TTypes& types, const TType* type) {
  // Callers rely on null being refused: they use the type without a further test once this
  // function returns true.
  if (type == nullptr || !type->isUserClass()) return false;
  // The classes that the declaration finds by their GUIDs when it is set up.
  for (const TTypesCacheSlot slot :
       {tcsUserType, tcsLocalVarsType, tcsInternalDataType, tcsForeignType1, tcsForeignType2,
        tcsForeignType3, tcsForeignType4, tcsForeignType5})
    if (types.Cache[slot] == type) return false;
  return true;
}

std::string RunWebQuery(std::string_view queryText) {
  TTransactionEngineImpl* engine = GlobalTransactionEngine();
  // Both flags live outside the try block because the handler below needs them to know whether
  // there is a transaction to end, and of which sort.
  bool modifying = false;
  bool open = false;
  try {
    // Raised inside the try block, so a missing engine is logged and answered "error" like any
    // other failure.
    if (engine == nullptr) RaiseError("нет транзакционного движка"_cp);
    // Parsing comes before the transaction, so a text that the parser rejects never opens one.
    const TZnSqlQueryParser query(queryText);
    modifying = query.IsModifying();
    if (modifying)
      engine->BeginModify(0, false, 0.0);
    else
      engine->BeginRead(0, 0);
    // Set only once Begin has returned: if Begin throws, there is nothing for the handler to end.
    open = true;
    Notify(gHooks.Transaction, 1);
    TQueryRun run(*engine, query);
    run.Run();
    // The text is made while the transaction is still open, so a failure in serialising a
    // modifying query still leads to a rollback.
    std::string body = run.Text() + "\r\n";
    Notify(gHooks.Transaction, -1);
    // Cleared before the transaction is ended. If the commit itself throws, the handler must not
    // end the same transaction a second time; it just logs and answers "error".
    open = false;
    if (modifying)
      engine->EndModify(true);
    else
      engine->EndRead();
    return body;
  } catch (const std::exception& e) {
    if (open) {
      Notify(gHooks.Transaction, -1);
      // An exception while closing is logged here and goes no further, so the original error is
      // still logged and answered below.
      try {
        if (modifying)
          engine->EndModify(false);
        else
          engine->EndRead();
      } catch (const std::exception& end) {
        gWebServerLog.WriteOrByName("Ошибка при закрытии транзакции запроса: "_cp + end.what());
      }
    }
    gWebServerLog.WriteOrByName("Ошибка запроса \""_cp + std::string(queryText) + "\": " + e.what());
    return "error\r\n";
  }
}

}  // namespace zn
