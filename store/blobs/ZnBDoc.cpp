/*
 * Keeps a base of numbered documents, with their versions, check-outs, folders, labels and users,
 * as linked objects of a transaction engine. Open starts the engine and has EnsureModel find or
 * create each class and attribute by GUID; the pointers cached there are what the later methods
 * address data with. Callers pass document and version numbers, which are turned into object ids
 * by scanning lists, with id 0 meaning no object. Reads build a value view of an object, while
 * writes run as actions on the calling thread's context. The data methods open no transaction
 * themselves, so BeginRead or BeginModify is a separate step for the caller.
 */
#include "store/blobs/ZnBDoc.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omTrAction_Meta.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omValueIterators.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "store/service/EnterpriseObjectService.h"

namespace zn {

namespace {

constexpr int32_t kStandardClassIDT = 31;
constexpr uint8_t kEventOption = 6;

// --- The model's table ------------------------------------------------------------------

enum class TValueKind { Number, String, Event, External };

// Gives null when the cached external type is absent or is not a TType; BindModel turns that into
// an error before it creates an attribute.
TType* ValueType(const TTypes& types, TValueKind kind) {
  switch (kind) {
    case TValueKind::Number:
      return types.NumberType();
    case TValueKind::String:
      return types.StringType();
    case TValueKind::Event:
      return types.EventType();
    case TValueKind::External:
      return dynamic_cast<TType*>(types.Cache[tcsExternalDataType]);
  }
  return nullptr;
}

// --- Data actions on the calling thread's context ----------------------------------------

void Execute(TOMDataAction& action) {
  // An action reports failure by its result, and raising here lets the callers chain several
  // actions without testing each one.
  if (!ThreadContextImpl().ExecuteAction(action)) RaiseError("действие не выполнено"_cp);
}

void MakeCurrent(uint32_t ido) {
  // The set and insert actions are given only an attribute path, no object, so the object they
  // work on has to be made current first.
  TActionDObjSetCurrent action;
  action.SetObjAddr(TAtomDataAddr::CreateIdo(ido));
  Execute(action);
}

std::unique_ptr<TAtomPath> AttrPath(const TAttr& attr) {
  // The path has a single step, the attribute's own id, at index 0.
  return TAtomPath::CreateSteps({static_cast<uint16_t>(attr.IDA)}, {0});
}

// Sets the attribute of the object to the atom's value.
void SetAtom(uint32_t ido, const TAttr& attr, const TAtomValue& atom) {
  MakeCurrent(ido);
  TActionSetAtomValue action;
  action.SetPath(AttrPath(attr));
  action.SetData(atom.GetData(), atom.GetDataSize());
  Execute(action);
}

void SetNumber(uint32_t ido, const TAttr& attr, long double value) {
  // The temporary atom lives until the end of the whole statement, so the reference stays valid
  // throughout SetAtom. The text and event variants rely on the same rule.
  SetAtom(ido, attr, *TAtomFloat::CreateValue(value));
}

void SetText(uint32_t ido, const TAttr& attr, std::string_view text) {
  SetAtom(ido, attr, *TAtomString::CreateValue(text));
}

void SetEvent(uint32_t ido, const TAttr& attr, TDateTime time) {
  SetAtom(ido, attr, *TAtomEvent::CreateDateTime(time));
}

void InsertIntoList(uint32_t ido, const TAttr& list, uint32_t element) {
  MakeCurrent(ido);
  // Held in a local so that the data pointer given to the action is still valid when Execute runs.
  // Nothing here looks for duplicates; the callers search the list first.
  const std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(element);
  TActionListInsert action;
  action.SetPath(AttrPath(list));
  action.SetData(address->GetData(), address->GetDataSize());
  Execute(action);
}

// The atom of an attribute of an object (the caller owns it); nil when it holds none.
std::unique_ptr<TAtomValue> ReadAtom(uint32_t ido, const TAttr& attr) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
  std::unique_ptr<TCustomVal> node = object->GetAttrVal(attr.IDA, 0);
  const TAtomValue* atom = GetAtomOfOrNil(node.get());
  // A missing node, a node without an atom and a null atom all end as nullptr, so callers have one
  // case to test.
  if (atom == nullptr || atom->GetIsNull()) return nullptr;
  // The atom belongs to the value node, which is destroyed on return, so the caller gets a copy.
  return TAtomValue::Clone(atom);
}

long double ReadNumber(uint32_t ido, const TAttr& attr) {
  return TAtomValue::GetFloat(ReadAtom(ido, attr).get());
}

std::string ReadText(uint32_t ido, const TAttr& attr) {
  const std::unique_ptr<TAtomValue> atom = ReadAtom(ido, attr);
  return atom != nullptr ? atom->GetAsString() : std::string();
}

// Returns 0 for an unset attribute, a value that is not an address, and a null address alike. A
// link to a deleted object still gives its id, so callers who care must test IsDeletedObject.
uint32_t ReadLink(uint32_t ido, const TAttr& attr) {
  const std::unique_ptr<TAtomValue> atom = ReadAtom(ido, attr);
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom.get());
  return address != nullptr && !address->IsNull() ? address->GetIdo() : 0;
}

bool IsDeletedObject(uint32_t ido) {
  return TStructValImpl::CreateByIdo(ido)->IsDeleted();
}

}  // namespace

// --- User ids ------------------------------------------------------------------------------

std::string ZnBDocUserGuid(uint32_t user) {
  return "ZnUserID-" + std::to_string(user);
}

uint32_t ZnBDocUserId(std::string_view guid) {
  if (guid.empty()) return 0;
  // The prefix "ZnUserID-" is nine characters long, so "ZnUserID-42" leaves "42" and gives user
  // 42. An empty guid has already returned 0.
  const std::string rest = guid.size() > 9 ? std::string(guid.substr(9)) : std::string();
  return static_cast<uint32_t>(StrToInt(rest));
}

// --- Opening and closing -----------------------------------------------------------------

TZnBDoc::TZnBDoc(std::unique_ptr<TZnBDocParams> params)
    : params_(std::move(params)),
      user_(std::make_unique<TZnBDocType_User>()),
      checkOut_(std::make_unique<TZnBDocType_CheckOut>()),
      docFolder_(std::make_unique<TZnBDocType_DocFolder>()),
      version_(std::make_unique<TZnBDocType_Version>()),
      docLabel_(std::make_unique<TZnBDocType_DocLabel>()),
      folder_(std::make_unique<TZnBDocType_Folder>()),
      label_(std::make_unique<TZnBDocType_Label>()),
      document_(std::make_unique<TZnBDocType_Document>()),
      superCls_(std::make_unique<TZnBDocType_SuperCls>()) {
  // Open reads the paths without a test, so null parameters are replaced by default ones here.
  if (!params_) params_ = std::make_unique<TZnBDocParams>();
}

TZnBDoc::~TZnBDoc() {
  // An exception leaving a destructor would end the program, so a standard exception from Close
  // stops here.
  try {
    Close();
  } catch (const std::exception&) {
    // The engine is freed regardless; a failing stop has nobody to tell here.
  }
}

TTransactionEngineImpl& TZnBDoc::Engine() const {
  if (!engine_) RaiseError("база документов не открыта"_cp);
  return *engine_;
}

void TZnBDoc::Open() {
  // A second call on an open base does nothing, so the engine and the cached model pointers stay
  // as they are.
  if (engine_) return;
  auto serviceParams = std::make_unique<TObjServParams>();
  serviceParams->WorkFolder = params_->DatabasePath;
  serviceParams->RollbackFolder = params_->RollbackPath;
  auto service = std::make_unique<TEnterpriseObjectService>(std::move(serviceParams));
  auto engineParams = std::make_unique<TTransactionEngineParams>();
  engineParams->AutoTrashClear = true;
  engineParams->PeriodicTimer = false;
  engine_ = std::make_unique<TTransactionEngineImpl>(std::make_unique<TDataEngineImpl>(nullptr),
                                                     std::move(engineParams), 1,
                                                     std::move(service));
  try {
    engine_->ZnBStart(false, true, nullptr, true);
    engine_->ReloadMetadata();
    bool changed = false;
    // An existing declaration is only completed where something is missing. An empty base gets a
    // whole new declaration, which is handed to the engine and counts as changed.
    if (TDeclaration* current = engine_->GetDeclaration(); current != nullptr) {
      changed = EnsureModel(current, nullptr);
    } else {
      std::unique_ptr<TDeclaration> created;
      EnsureModel(nullptr, &created);
      engine_->SetMetadataFromDeclaration(std::move(created), false);
      changed = true;
    }
    // The changed declaration is saved to a cell and applied as new metadata. EnsureModel then
    // runs once more so that the cached pointers refer to the declaration the engine holds after
    // that.
    if (changed) {
      TCellPtr container(TomDeclarationKeeper::SaveToCellObj(*engine_->GetDeclaration()));
      ApplyNewMetadata(*engine_, container.get());
      EnsureModel(engine_->GetDeclaration(), nullptr);
    }
  } catch (...) {
    try {
      // The engine is already stored at this point. Without closing it, the next Open would see
      // it, return early and leave the caller with a half-opened base.
      Close();
    } catch (const std::exception&) {
      // The failure to open is the one the caller hears of.
    }
    throw;
  }
}

void TZnBDoc::Close() {
  if (!engine_) return;
  // Moving the engine into a local marks the base closed before anything can fail. If the stop
  // throws, the engine is still freed and another Close returns at once.
  std::unique_ptr<TTransactionEngineImpl> engine = std::move(engine_);
  // These pointers lead into the engine's declaration, so they are cleared before the engine goes.
  for (TZnBDocType* type : std::initializer_list<TZnBDocType*>{
           user_.get(), checkOut_.get(), docFolder_.get(), version_.get(), docLabel_.get(),
           folder_.get(), label_.get(), document_.get(), superCls_.get()})
    type->Type = nullptr;
  // The engine stops first, while the object service it was built with is still running.
  engine->ZnBStop();
  engine->ObjService()->Stop(0);
}

// --- The model -----------------------------------------------------------------------------

bool TZnBDoc::EnsureModel(TDeclaration* declaration, std::unique_ptr<TDeclaration>* created) {
  std::unique_ptr<TDeclaration> fresh;
  // Without a declaration a standard one is built under the fixed metadata GUID. The local keeps
  // ownership until the end, so a failure on the way frees it.
  if (declaration == nullptr) {
    fresh = TMetaConstructor::CreateStandardMetadata(TMetaConstructorParams::CreateDefault());
    fresh->GUID = std::string(kZnBDocMetadataGUID);
    declaration = fresh.get();
  }
  TMetaConstructor constructor(TMetaConstructorParams::CreateDefault());
  constructor.SetMetaRef(TMetaObjectRef::CreateNew(declaration, true, false));
  // The alteration opens at the first thing missing, so a complete model is left as it
  // is.
  bool changed = false;
  try {
    BindModel(constructor, changed);
  } catch (...) {
    // The alteration is ended as failed only if BindModel really opened one; the flag is passed by
    // reference so that it is right even after a throw.
    if (changed) constructor.EndAlteration(false);
    throw;
  }
  if (changed) constructor.EndAlteration(true);
  // The reverse lists are the links' opposite attributes, known once the cached
  // properties are computed (a commit computes them).
  document_->Folders = docFolder_->Document->OppositeAttr;
  document_->Versions = version_->Document->OppositeAttr;
  document_->Labels = docLabel_->Document->OppositeAttr;
  checkOut_->Document = document_->CheckOut->OppositeAttr;
  label_->Documents = docLabel_->Label->OppositeAttr;
  folder_->Documents = docFolder_->Folder->OppositeAttr;
  folder_->Children = folder_->Parent->OppositeAttr;
  user_->Documents = document_->User->OppositeAttr;
  user_->CheckOuts = checkOut_->User->OppositeAttr;
  user_->Versions = version_->User->OppositeAttr;
  // Only ownership moves, not the declaration itself, so the pointers cached above stay valid for
  // the caller's use.
  if (created != nullptr) *created = std::move(fresh);
  return changed || created != nullptr;
}

// Works through tables in a fixed order: types, value attributes, links between types, then key
// attributes. Each pass uses pointers set by the ones before. Lookup goes by GUID and not by name,
// so a renamed class or attribute is still found.
void TZnBDoc::BindModel(TMetaConstructor& constructor, bool& changed) {
  TTypes& types = constructor.GetTypes();
  // Called before each creation but effective only once. The flag is set after BeginAlteration, so
  // an alteration that failed to begin is not ended by EnsureModel.
  const auto alter = [&] {
    if (changed) return;
    constructor.BeginAlteration();
    changed = true;
  };
  constructor.EnsureSystemEntities();
  struct TTypeRow {
    TZnBDocType* Wrapper;
    const char* Name;
    std::string_view Guid;
  };
  // DocFolder stands before User because both rows carry one GUID: in a new base the first creates
  // the type under the name DocFolder and the second finds it. Both wrappers then point to the
  // same type.
  const TTypeRow typeRows[] = {
      {document_.get(), "Document", kZnBDocDocumentGUID},
      {version_.get(), "Version", "{B74C93D6-6E50-466A-BA50-B8AB1138BBE9}"},
      {checkOut_.get(), "CheckOut", "{07733CE5-6F96-4504-8120-CBC54F3B25D3}"},
      {label_.get(), "Label", "{C5BF364A-C0C6-4918-B791-CABE45726AC0}"},
      {folder_.get(), "Folder", "{5B7E8A8D-3B75-4E46-A1DA-11BD38177EE5}"},
      {docLabel_.get(), "DocLabel", "{0571083F-168D-40C6-A192-69D0F999B48C}"},
      {docFolder_.get(), "DocFolder", kZnBDocDocFolderGUID},
      // Found by DocFolder's GUID: existing databases keep users in that type.
      {user_.get(), "User", kZnBDocDocFolderGUID},
  };
  for (const TTypeRow& row : typeRows) {
    TType* type = types.FindByGUID(row.Guid);
    if (type == nullptr) {
      alter();
      type = constructor.NewTypeWithGuid(row.Name, row.Guid, kStandardClassIDT, tkClass);
    }
    row.Wrapper->Type = type;
  }
  // The superclass is taken from the metadata and not created here. It carries the counter
  // LastDocNum, so binding cannot go on without it.
  superCls_->Type = types.SuperClassType();
  if (superCls_->Type == nullptr) RaiseError("нет суперкласса в метаданных"_cp);

  struct TAttrRow {
    TZnBDocType* Wrapper;
    TAttr** Field;
    const char* Name;
    TValueKind Kind;
    std::string_view Guid;
  };
  // Names such as Num, Name and Event recur in several classes, so each attribute has its own GUID
  // and is looked up within its own type.
  const TAttrRow attrRows[] = {
      {document_.get(), &document_->Num, "Num", TValueKind::Number, "{2A91E9B7-AB40-46B6-BC23-76B3A8B52644}"},
      {document_.get(), &document_->Name, "Name", TValueKind::String, "{56B2826F-C4D1-4D22-BEC9-B8FE34FBBF2B}"},
      {document_.get(), &document_->Descr, "Descr", TValueKind::String, "{CFF9A67A-D2D4-460C-8EAE-2F2BF39A7D0F}"},
      {document_.get(), &document_->LastVerNum, "LastVerNum", TValueKind::Number, "{EFB1AA08-AC7A-4197-A622-D2265DA3BB86}"},
      {version_.get(), &version_->Num, "Num", TValueKind::Number, "{8F7A7B0F-0C83-46B7-80DB-BC8C4ED18B0D}"},
      {version_.get(), &version_->File, "File", TValueKind::External, "{B1EBA67E-8D70-4A7B-BCEF-58C75396D0A4}"},
      {version_.get(), &version_->Event, "Event", TValueKind::Event, "{2798BC74-9129-4E6A-AC94-E57C0DE568F9}"},
      {checkOut_.get(), &checkOut_->Event, "Event", TValueKind::Event, "{9EFE678F-A59D-4AE9-BA5F-4CB38A10DED7}"},
      {label_.get(), &label_->Name, "Name", TValueKind::String, "{BD59F4B9-782A-4603-8A23-A7AD65942010}"},
      {label_.get(), &label_->Count, "Count", TValueKind::Number, "{205CDB1A-9E6B-4B7F-A21A-FBA1C341E1A9}"},
      {folder_.get(), &folder_->Name, "Name", TValueKind::String, "{023BEF47-4000-45B0-82CE-B17DBB5D1C66}"},
      {user_.get(), &user_->Guid, "GUID", TValueKind::String, kZnBDocUserGuidGUID},
      {superCls_.get(), &superCls_->LastDocNum, "LastDocNum", TValueKind::Number, "{1BCDA530-44AC-41C9-B62A-41949984431F}"},
  };
  for (const TAttrRow& row : attrRows) {
    TType* type = row.Wrapper->Type;
    TAttr* attr = type->FindAttrByGUID(row.Guid);
    if (attr == nullptr) {
      alter();
      const bool event = row.Kind == TValueKind::Event;
      TType* valueType = ValueType(types, row.Kind);
      // Checked before NewAttrDecl, so no attribute is declared without a value type; the
      // exception makes EnsureModel end the alteration as failed.
      if (valueType == nullptr) RaiseError("нет стандартного типа для атрибута "_cp + row.Name);
      attr = constructor.NewAttrDecl(type->IDT, row.Name, sf_std, event ? kEventOption : 0, "",
                                     0, 0, nullptr, nullptr, 0, valueType);
      // Without the GUID the next Open would not recognise the attribute and would create a second
      // one.
      constructor.SetAttrGuid(type->IDT, attr->IDA, row.Guid);
    }
    *row.Field = attr;
  }

  struct TLinkRow {
    TZnBDocType* From;
    TAttr** Field;
    TZnBDocType* To;
    TRelKind Kind;
    std::string_view Guid;
  };
  const TLinkRow linkRows[] = {
      {document_.get(), &document_->User, user_.get(), rkSingle, "{41E2FEBE-9480-4DA4-AC26-593751A6B06B}"},
      {document_.get(), &document_->CheckOut, checkOut_.get(), rkChain, "{9DF8AA8D-CB5A-41B2-8EC2-A52A7C2E528D}"},
      {version_.get(), &version_->Document, document_.get(), rkSingle, "{DCBD296A-42A9-4649-973A-1BE794D88A79}"},
      {version_.get(), &version_->User, user_.get(), rkSingle, "{45754EE8-EFED-4107-A6E1-CE9E2F18C9E6}"},
      {checkOut_.get(), &checkOut_->User, user_.get(), rkSingle, "{E9E99CDC-3730-4347-9C42-675AC1A8E7C2}"},
      {folder_.get(), &folder_->Parent, folder_.get(), rkSingle, "{82CE3D50-E28C-4F9A-BCAF-EDE7145FD378}"},
      {docLabel_.get(), &docLabel_->Document, document_.get(), rkSingle, "{FD5A817D-B197-44DA-950B-1DE9D88B65F6}"},
      {docLabel_.get(), &docLabel_->Label, label_.get(), rkSingle, "{AC709E90-2A3A-4D49-9C07-486D1A5D0027}"},
      {docFolder_.get(), &docFolder_->Document, document_.get(), rkSingle, "{085EDDE6-8169-4D25-B81E-9620D7C4C818}"},
      {docFolder_.get(), &docFolder_->Folder, folder_.get(), rkSingle, "{3C53F06B-CFBA-4B1D-9C55-451C403241CA}"},
  };
  // Both ends of a link need their types, which the first pass has bound by now. A folder's Parent
  // links the folder type to itself.
  for (const TLinkRow& row : linkRows) {
    TType* type = row.From->Type;
    TAttr* attr = type->FindAttrByGUID(row.Guid);
    if (attr == nullptr) {
      alter();
      attr = constructor.CreateRelationAttr(type, row.To->Type, 0, 0, 0, 0, 1, false, row.Kind);
      constructor.SetAttrGuid(type->IDT, attr->IDA, row.Guid);
    }
    *row.Field = attr;
  }

  const std::pair<TZnBDocType*, TAttr*> keys[] = {
      {document_.get(), document_->Num}, {version_.get(), version_->Num}, {user_.get(), user_->Guid}};
  for (const auto& [wrapper, key] : keys) {
    // A key already in place is skipped without opening an alteration, so a complete model remains
    // unchanged.
    if (wrapper->Type->PrimaryAttr == key) continue;
    alter();
    constructor.SetTypeClassNameAttr(wrapper->Type->IDT, key->IDA);
  }
}

// --- Transactions ----------------------------------------------------------------------

void TZnBDoc::BeginRead() { Engine().BeginRead(0, 0); }
void TZnBDoc::EndRead() { Engine().EndRead(); }
// Operations such as CheckOut run several actions in a row; bracketing them with BeginModify and
// EndModify puts them in one transaction. All four calls raise an error while the base is closed.
void TZnBDoc::BeginModify() { Engine().BeginModify(0, false, 0.0); }
void TZnBDoc::EndModify(bool commit) { Engine().EndModify(commit); }

// --- Objects -------------------------------------------------------------------------------

std::vector<uint32_t> TZnBDoc::ListOf(uint32_t ido, const TAttr& list) {
  std::vector<uint32_t> idos;
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
  std::unique_ptr<TCustomVal> node = object->GetAttrVal(list.IDA, 0);
  if (node == nullptr) return idos;
  TValueValsIterator values(node.get());
  while (values.Next()) {
    const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(values.Current()));
    // Null and zero addresses are passed over, and so are deleted objects below, so callers get
    // ids of live objects in list order. A missing list gives an empty result, and duplicates are
    // kept.
    if (address == nullptr || address->IsNull() || address->GetIdo() == 0) continue;
    if (IsDeletedObject(address->GetIdo())) continue;
    idos.push_back(address->GetIdo());
  }
  return idos;
}

std::vector<uint32_t> TZnBDoc::ObjectsOf(const TZnBDocType& type) {
  // Objects of a class are found through the root object: its list is the opposite side of the
  // class's super-object attribute. A class lacking either side cannot be listed and raises an
  // error.
  const TAttr* super = type.Type->SuperObjectAttr();
  if (super == nullptr || super->OppositeAttr == nullptr)
    RaiseError("нет списка объектов класса "_cp + type.Type->Name);
  // The engine's reverse list of the super-object reference may hold an object that
  // NewObject also inserted: each object counts once, in its first place.
  std::vector<uint32_t> listed = ListOf(kRootObjectIdo, *super->OppositeAttr);
  std::vector<uint32_t> objects;
  objects.reserve(listed.size());
  for (uint32_t ido : listed)
    if (std::find(objects.begin(), objects.end(), ido) == objects.end()) objects.push_back(ido);
  return objects;
}

uint32_t TZnBDoc::FindByNumber(const TZnBDocType& type, const TAttr& key, int32_t number) {
  // A linear scan that reads the key of one object after another, so the cost grows with the
  // class. If two objects share a number, the first in list order wins.
  for (uint32_t ido : ObjectsOf(type))
    if (ReadNumber(ido, key) == number) return ido;
  return 0;
}

uint32_t TZnBDoc::FindByText(const TZnBDocType& type, const TAttr& key, std::string_view text) {
  for (uint32_t ido : ObjectsOf(type))
    if (ReadText(ido, key) == text) return ido;
  return 0;
}

uint32_t TZnBDoc::NewObject(const TZnBDocType& type) {
  TActionCreateNewObject action;
  action.SetTypeId(type.Type->IDT);
  Execute(action);
  // The id exists only once the action has run.
  const uint32_t ido = action.Ido();
  const TAttr* super = type.Type->SuperObjectAttr();
  if (super != nullptr && super->OppositeAttr != nullptr) {
    // The engine may already have listed the new object under the root, so it is inserted only
    // when absent. Without an entry there, ObjectsOf would not find it.
    const std::vector<uint32_t> listed = ListOf(kRootObjectIdo, *super->OppositeAttr);
    if (std::find(listed.begin(), listed.end(), ido) == listed.end())
      InsertIntoList(kRootObjectIdo, *super->OppositeAttr, ido);
  }
  // The insertion above may have left the root object current, so the new object is made current
  // again before returning.
  MakeCurrent(ido);
  return ido;
}

void TZnBDoc::SetLink(uint32_t ido, const TAttr& link, uint32_t target) {
  // The forward side is written first, then the target's opposite attribute. Linking version 12 to
  // document 5 stores 5 in the version and adds 12 to the document's list unless it is there.
  // Target 0 writes an empty address and touches no reverse side.
  SetAtom(ido, link, *TAtomDataAddr::CreateIdo(target));
  const TAttr* reverse = link.OppositeAttr;
  if (reverse == nullptr || target == 0) return;
  if (reverse->isList()) {
    const std::vector<uint32_t> listed = ListOf(target, *reverse);
    if (std::find(listed.begin(), listed.end(), ido) == listed.end())
      InsertIntoList(target, *reverse, ido);
  } else if (ReadLink(target, *reverse) != ido) {
    SetAtom(target, *reverse, *TAtomDataAddr::CreateIdo(ido));
  }
}

// --- Documents -----------------------------------------------------------------------------

int32_t TZnBDoc::CreateDocument(std::string_view name, std::string_view descr, int32_t num) {
  const int32_t last = static_cast<int32_t>(ReadNumber(kRootObjectIdo, *superCls_->LastDocNum));
  // Number 0 asks for the next free count: with the counter at 7 the document becomes 8.
  if (num == 0) num = last + 1;
  const uint32_t ido = NewObject(*document_);
  SetNumber(ido, *document_->Num, num);
  SetText(ido, *document_->Name, name);
  SetText(ido, *document_->Descr, descr);
  // The counter only moves up. From 7, an explicit 20 raises it to 20, so the next automatic
  // number is 21, while an explicit 3 leaves it at 7.
  if (num > last) SetNumber(kRootObjectIdo, *superCls_->LastDocNum, num);
  return num;
}

// With mustExist false an unknown number gives 0 instead of an error; the methods that go on to
// use the object pass true.
uint32_t TZnBDoc::FindDocument(int32_t num, bool mustExist) {
  const uint32_t ido = FindByNumber(*document_, *document_->Num, num);
  if (ido == 0 && mustExist) RaiseError("Объект не найден."_cp);
  return ido;
}

void TZnBDoc::DocumentName(int32_t num, std::string& text) {
  text = ReadText(FindDocument(num, true), *document_->Name);
}

void TZnBDoc::RenameDocument(int32_t num, std::string_view text) {
  SetText(FindDocument(num, true), *document_->Name, text);
}

int32_t TZnBDoc::DocumentCount() {
  return static_cast<int32_t>(ObjectsOf(*document_).size());
}

std::vector<int32_t> TZnBDoc::AllDocuments() {
  std::vector<int32_t> numbers;
  for (uint32_t ido : ObjectsOf(*document_))
    numbers.push_back(static_cast<int32_t>(ReadNumber(ido, *document_->Num)));
  return numbers;
}

bool TZnBDoc::NextDocument(int32_t& pos, int32_t& num) {
  const std::vector<uint32_t> documents = ObjectsOf(*document_);
  // The position counts the documents already delivered: starting from 0, the first call returns
  // the first document and leaves 1. At the end, or for a negative position, both arguments stay
  // unchanged. The list is read anew on each call, so changes between calls shift the positions.
  if (pos < 0 || pos >= static_cast<int32_t>(documents.size())) return false;
  ++pos;
  num = static_cast<int32_t>(ReadNumber(documents[static_cast<size_t>(pos - 1)], *document_->Num));
  return true;
}

// --- Check-out -----------------------------------------------------------------------------

uint32_t TZnBDoc::CheckOutObject(int32_t num) {
  const uint32_t checkOut = ReadLink(FindDocument(num, true), *document_->CheckOut);
  // A check-out counts only while its object is live, so a link left on a deleted one reads as not
  // checked out. An unknown document number raises an error instead of giving 0.
  return checkOut != 0 && !IsDeletedObject(checkOut) ? checkOut : 0;
}

void TZnBDoc::CheckOut(int32_t num, uint32_t user, TDateTime time) {
  // Tested before anything is written, so a refused check-out leaves no stray object behind.
  if (CheckOutObject(num) != 0) RaiseError("Попытка повторного CheckOut"_cp);
  const uint32_t document = FindDocument(num, true);
  const uint32_t checkOut = NewObject(*checkOut_);
  SetEvent(checkOut, *checkOut_->Event, time);
  SetLink(checkOut, *checkOut_->User, user);
  // The document is linked last, after the check-out has its time and user. From here on
  // CheckOutObject finds it.
  SetLink(document, *document_->CheckOut, checkOut);
}

void TZnBDoc::CancelCheckOut(int32_t num) {
  const uint32_t checkOut = CheckOutObject(num);
  if (checkOut == 0) RaiseError("Попытка возврата незабранного документа."_cp);
  const uint32_t document = FindDocument(num, true);
  // The link is emptied before the object is deleted, so the document does not keep pointing at a
  // deleted check-out.
  SetAtom(document, *document_->CheckOut, *TAtomDataAddr::CreateIdo(0));
  TActionDObjDelete action;
  action.SetObjAddr(TAtomDataAddr::CreateIdo(checkOut));
  Execute(action);
}

TDateTime TZnBDoc::CheckOutTime(int32_t num) {
  const uint32_t checkOut = CheckOutObject(num);
  // The result 0.0 stands both for a document that is not checked out and for a check-out without
  // a stored time.
  if (checkOut == 0) return 0.0;
  const std::unique_ptr<TAtomValue> atom = ReadAtom(checkOut, *checkOut_->Event);
  const auto* event = dynamic_cast<const TAtomEvent*>(atom.get());
  return event != nullptr ? event->GetDateTime() : 0.0;
}

void TZnBDoc::CheckOutUserGuid(int32_t num, std::string& text) {
  // Cleared first, so that text from an earlier call is not taken for the user when there is no
  // check-out or no user link.
  text.clear();
  const uint32_t checkOut = CheckOutObject(num);
  if (checkOut == 0) return;
  const uint32_t user = ReadLink(checkOut, *checkOut_->User);
  if (user != 0) text = ReadText(user, *user_->Guid);
}

std::vector<int32_t> TZnBDoc::CheckedOutDocuments() {
  std::vector<int32_t> numbers;
  // Repeats the test of CheckOutObject on ids already in hand, which saves a search by number for
  // each document.
  for (uint32_t document : ObjectsOf(*document_))
    if (const uint32_t checkOut = ReadLink(document, *document_->CheckOut);
        checkOut != 0 && !IsDeletedObject(checkOut))
      numbers.push_back(static_cast<int32_t>(ReadNumber(document, *document_->Num)));
  return numbers;
}

std::vector<int32_t> TZnBDoc::CheckedOutByUser(uint32_t user) {
  std::vector<int32_t> numbers;
  for (uint32_t document : ObjectsOf(*document_)) {
    const uint32_t checkOut = ReadLink(document, *document_->CheckOut);
    // The order matters: the user is read only from a check-out that exists and is not deleted.
    if (checkOut == 0 || IsDeletedObject(checkOut) || ReadLink(checkOut, *checkOut_->User) != user)
      continue;
    numbers.push_back(static_cast<int32_t>(ReadNumber(document, *document_->Num)));
  }
  return numbers;
}

// --- Versions ------------------------------------------------------------------------------

int32_t TZnBDoc::NewVersion(int32_t num) {
  const uint32_t document = FindDocument(num, true);
  // The number comes from a counter on the document and not from the length of its list, so
  // deleting does not free a number: after versions 1, 2 and 3, with 3 deleted, the next is 4.
  const int32_t number = static_cast<int32_t>(ReadNumber(document, *document_->LastVerNum)) + 1;
  SetNumber(document, *document_->LastVerNum, number);
  const uint32_t version = NewObject(*version_);
  SetNumber(version, *version_->Num, number);
  // Also enters the version in the document's Versions list, which is where counting and lookup
  // find it.
  SetLink(version, *version_->Document, document);
  return number;
}

int32_t TZnBDoc::VersionCount(int32_t num) {
  // Deleted versions are left out by ListOf, so this can be less than the highest version number.
  return static_cast<int32_t>(ListOf(FindDocument(num, true), *document_->Versions).size());
}

uint32_t TZnBDoc::FindVersion(int32_t num, int32_t verNum, bool mustExist) {
  // Searches by version number, not by place in the list. An unknown document raises an error even
  // when mustExist is false, since that flag covers the version alone.
  for (uint32_t version : ListOf(FindDocument(num, true), *document_->Versions))
    if (ReadNumber(version, *version_->Num) == verNum) return version;
  if (mustExist) RaiseError("Объект версии документа не получен."_cp);
  return 0;
}

uint32_t TZnBDoc::VersionByIndex(int32_t num, int32_t index, bool mustExist) {
  const std::vector<uint32_t> versions = ListOf(FindDocument(num, true), *document_->Versions);
  // The index starts at 1 and counts live versions: if version 1 of 1, 2 and 3 is deleted, index 1
  // gives version 2. An index of 0 or beyond the end counts as not found.
  if (index >= 1 && index <= static_cast<int32_t>(versions.size()))
    return versions[static_cast<size_t>(index - 1)];
  if (mustExist) RaiseError("Объект версии документа не получен."_cp);
  return 0;
}

int32_t TZnBDoc::VersionNumberByIndex(int32_t num, int32_t index, bool mustExist) {
  const uint32_t version = VersionByIndex(num, index, mustExist);
  // With mustExist false, -1 marks an index that has no version.
  return version != 0 ? static_cast<int32_t>(ReadNumber(version, *version_->Num)) : -1;
}

void TZnBDoc::DeleteVersion(int32_t num, int32_t index) {
  // Takes the place in the list, unlike the file, time and user methods, which take the version
  // number. Later versions move down one place after a deletion.
  const uint32_t version = VersionByIndex(num, index, true);
  TActionDObjDelete action;
  action.SetObjAddr(TAtomDataAddr::CreateIdo(version));
  Execute(action);
  // The object's state is read back, because a completed action alone is not taken as proof of
  // deletion.
  if (!IsDeletedObject(version)) RaiseError("не удалось удалить объект"_cp);
}

std::unique_ptr<TAtomExternal> TZnBDoc::VersionFile(int32_t num, int32_t verNum) {
  std::unique_ptr<TAtomValue> atom = ReadAtom(FindVersion(num, verNum, true), *version_->File);
  // The type is tested before ownership is released, so an atom of another kind is still freed by
  // its pointer. The caller gets null for it, as for a version without a file.
  if (dynamic_cast<TAtomExternal*>(atom.get()) == nullptr) return nullptr;
  return std::unique_ptr<TAtomExternal>(static_cast<TAtomExternal*>(atom.release()));
}

void TZnBDoc::SetVersionFile(int32_t num, int32_t verNum, const TAtomExternal& atom) {
  SetAtom(FindVersion(num, verNum, true), *version_->File, atom);
}

TDateTime TZnBDoc::VersionTime(int32_t num, int32_t verNum) {
  const std::unique_ptr<TAtomValue> atom = ReadAtom(FindVersion(num, verNum, true), *version_->Event);
  const auto* event = dynamic_cast<const TAtomEvent*>(atom.get());
  // A version without a stored time gives 0.0, while a missing version has already raised an
  // error.
  return event != nullptr ? event->GetDateTime() : 0.0;
}

void TZnBDoc::SetVersionTime(int32_t num, int32_t verNum, TDateTime time) {
  SetEvent(FindVersion(num, verNum, true), *version_->Event, time);
}

void TZnBDoc::VersionUserGuid(int32_t num, int32_t verNum, std::string& text) {
  text.clear();
  const uint32_t user = ReadLink(FindVersion(num, verNum, true), *version_->User);
  if (user != 0) text = ReadText(user, *user_->Guid);
}

void TZnBDoc::SetVersionUser(int32_t num, int32_t verNum, uint32_t user) {
  // Going through SetLink also enters the version on the user's side of the link, which a plain
  // SetAtom would not do.
  SetLink(FindVersion(num, verNum, true), *version_->User, user);
}

// --- Users ---------------------------------------------------------------------------------

uint32_t TZnBDoc::FindUser(std::string_view guid) {
  return FindByText(*user_, *user_->Guid, guid);
}

uint32_t TZnBDoc::EnsureUser(std::string_view guid) {
  // Looking first keeps one object per guid. Only an unknown guid leads to writing, so this call
  // may need a modifying transaction where FindUser needs just a read.
  if (const uint32_t found = FindUser(guid); found != 0) return found;
  const uint32_t user = NewObject(*user_);
  SetText(user, *user_->Guid, guid);
  return user;
}

}  // namespace zn
