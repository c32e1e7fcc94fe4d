// The document base: documents, their versions, check-outs and users kept as data objects
// of an object model of its own, in a database of its own.
//
// `TZnBDoc` builds a private stack over its database folder: the enterprise object
// service over the standard store, a data engine and a transaction engine that is never
// the global one (one thread may hold contexts of both; each access of an engine saves
// and restores the thread's context). Opening makes sure the database's metadata holds
// the model's types and attributes, found by GUID and created through the meta
// constructor when missing; a changed model is applied as new metadata, so it is
// journalled like any metadata change, and a database whose model is complete is opened
// without a transaction.
//
// The model (type wrappers below): Document, Version, CheckOut, Label, Folder, DocLabel,
// DocFolder, User and the superclass. The User type is looked up by DocFolder's GUID, so
// users and document-folder links are objects of one type, named "DocFolder"; existing
// databases hold it so. Each link is a single reference whose reverse list (the
// declaration's opposite attribute on the target type) is kept in the wrappers too.
//
// Data: every object of a type is reached through the super-object's list of that
// type's objects; a lookup by number or GUID walks it. Every change runs as data actions
// of the caller's modify transaction on the document base's engine: the target object is
// made current, then the attribute is set. A new object joins its type's list and a link
// joins the target's reverse list through list actions, unless the list holds it
// already.
//
// Threads: the operations run on the calling thread's context of the document base's
// engine, which the caller opens (BeginRead/BeginModify) and closes; the engine
// serialises the commits and the object service the modify transactions. Open and Close
// are the owner's, before and after any other call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/DateUtils.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TAtomExternal;
class TAttr;
class TDeclaration;
class TMetaConstructor;
class TStructValImpl;
class TTransactionEngineImpl;
class TType;

class TZnBDocParams : public TObject {
  ZN_CLASS(TZnBDocParams, TObject)

 public:
  std::string DatabasePath;
  std::string RollbackPath;
};

// A declared type of the model and the attributes of it the document base uses.
class TZnBDocType : public TObject {
  ZN_CLASS(TZnBDocType, TObject)

 public:
  TType* Type = nullptr;
};

class TZnBDocType_Document : public TZnBDocType {
  ZN_CLASS(TZnBDocType_Document, TZnBDocType)

 public:
  TAttr* Descr = nullptr;
  TAttr* CheckOut = nullptr;
  TAttr* Folders = nullptr;   // reverse list of DocFolder's document link
  TAttr* Versions = nullptr;  // reverse list of Version's document link
  TAttr* Labels = nullptr;    // reverse list of DocLabel's document link
  TAttr* User = nullptr;
  TAttr* Name = nullptr;
  TAttr* Num = nullptr;
  TAttr* LastVerNum = nullptr;
};

class TZnBDocType_Version : public TZnBDocType {
  ZN_CLASS(TZnBDocType_Version, TZnBDocType)

 public:
  TAttr* Document = nullptr;
  TAttr* Num = nullptr;
  TAttr* User = nullptr;
  TAttr* Event = nullptr;
  TAttr* File = nullptr;
};

class TZnBDocType_CheckOut : public TZnBDocType {
  ZN_CLASS(TZnBDocType_CheckOut, TZnBDocType)

 public:
  TAttr* Document = nullptr;  // the reverse of Document's check-out link
  TAttr* User = nullptr;
  TAttr* Event = nullptr;
};

class TZnBDocType_Label : public TZnBDocType {
  ZN_CLASS(TZnBDocType_Label, TZnBDocType)

 public:
  TAttr* Count = nullptr;
  TAttr* Documents = nullptr;  // reverse list of DocLabel's label link
  TAttr* Name = nullptr;
};

class TZnBDocType_Folder : public TZnBDocType {
  ZN_CLASS(TZnBDocType_Folder, TZnBDocType)

 public:
  TAttr* Parent = nullptr;
  TAttr* Documents = nullptr;  // reverse list of DocFolder's folder link
  TAttr* Children = nullptr;   // reverse list of the parent link
  TAttr* Name = nullptr;
};

class TZnBDocType_DocLabel : public TZnBDocType {
  ZN_CLASS(TZnBDocType_DocLabel, TZnBDocType)

 public:
  TAttr* Document = nullptr;
  TAttr* Label = nullptr;
};

class TZnBDocType_DocFolder : public TZnBDocType {
  ZN_CLASS(TZnBDocType_DocFolder, TZnBDocType)

 public:
  TAttr* Document = nullptr;
  TAttr* Folder = nullptr;
};

class TZnBDocType_User : public TZnBDocType {
  ZN_CLASS(TZnBDocType_User, TZnBDocType)

 public:
  TAttr* Documents = nullptr;  // reverse list of Document's user link
  TAttr* CheckOuts = nullptr;  // reverse list of CheckOut's user link
  TAttr* Versions = nullptr;   // reverse list of Version's user link
  TAttr* Guid = nullptr;
};

class TZnBDocType_SuperCls : public TZnBDocType {
  ZN_CLASS(TZnBDocType_SuperCls, TZnBDocType)

 public:
  TAttr* LastDocNum = nullptr;
};

// The GUIDs of the model that callers and tests name.
inline constexpr std::string_view kZnBDocMetadataGUID = "{1D51A2C3-EC28-4450-A6CA-CBD71463097E}";
inline constexpr std::string_view kZnBDocDocumentGUID = "{707238AE-4E96-40A7-8DC2-D6DABE14A7EE}";
inline constexpr std::string_view kZnBDocDocFolderGUID = "{E79CF363-04DC-4905-BAB2-E5676241F506}";
inline constexpr std::string_view kZnBDocUserGuidGUID = "{13E92034-B466-49B5-A0A3-5C2E8B916F3D}";

class TZnBDoc : public TObject {
  ZN_CLASS(TZnBDoc, TObject)

 public:
  // Takes the parameters over.
  explicit TZnBDoc(std::unique_ptr<TZnBDocParams> params);
  // Close, then the wrappers and the parameters.
  ~TZnBDoc() override;
  TZnBDoc(const TZnBDoc&) = delete;
  TZnBDoc& operator=(const TZnBDoc&) = delete;

  // Builds and starts the engine stack and ensures the model; nothing when it is open.
  // A failure frees what it built and passes on.
  void Open();
  // Stops the object service and frees the engine; nothing when it is closed.
  void Close();
  bool IsOpen() const { return engine_ != nullptr; }
  TTransactionEngineImpl& Engine() const;

  // --- Transactions of the calling thread on the document base's engine ---
  void BeginRead();
  void EndRead();
  void BeginModify();
  void EndModify(bool commit);

  // --- Documents ---
  // Num 0 is LastDocNum + 1; LastDocNum rises to the number when it is above it.
  int32_t CreateDocument(std::string_view name, std::string_view descr, int32_t num);
  // The document's IDO; 0 when missing ("Объект не найден." with mustExist).
  uint32_t FindDocument(int32_t num, bool mustExist);
  void DocumentName(int32_t num, std::string& text);
  void RenameDocument(int32_t num, std::string_view text);
  int32_t DocumentCount();
  std::vector<int32_t> AllDocuments();
  // Positions 1 .. DocumentCount; pos 0 starts; false at the end, with num the number.
  bool NextDocument(int32_t& pos, int32_t& num);

  // --- Check-out ---
  // The document's CheckOut object; 0 when free.
  uint32_t CheckOutObject(int32_t num);
  // "Попытка повторного CheckOut" when the document is checked out.
  void CheckOut(int32_t num, uint32_t user, TDateTime time);
  // "Попытка возврата незабранного документа." when it is free.
  void CancelCheckOut(int32_t num);
  TDateTime CheckOutTime(int32_t num);
  void CheckOutUserGuid(int32_t num, std::string& text);
  std::vector<int32_t> CheckedOutDocuments();
  std::vector<int32_t> CheckedOutByUser(uint32_t user);

  // --- Versions ---
  // LastVerNum + 1, stored, and a Version object of that number linked to the document.
  int32_t NewVersion(int32_t num);
  int32_t VersionCount(int32_t num);
  // The Version's IDO; 0 when missing ("Объект версии документа не получен." with
  // mustExist).
  uint32_t FindVersion(int32_t num, int32_t verNum, bool mustExist);
  uint32_t VersionByIndex(int32_t num, int32_t index, bool mustExist);
  // -1 when missing.
  int32_t VersionNumberByIndex(int32_t num, int32_t index, bool mustExist);
  // "не удалось удалить объект" when the deletion does not go through.
  void DeleteVersion(int32_t num, int32_t index);
  // The "File" atom (the caller owns it); nil when none.
  std::unique_ptr<TAtomExternal> VersionFile(int32_t num, int32_t verNum);
  void SetVersionFile(int32_t num, int32_t verNum, const TAtomExternal& atom);
  TDateTime VersionTime(int32_t num, int32_t verNum);
  void SetVersionTime(int32_t num, int32_t verNum, TDateTime time);
  void VersionUserGuid(int32_t num, int32_t verNum, std::string& text);
  void SetVersionUser(int32_t num, int32_t verNum, uint32_t user);

  // --- Users ---
  // The user object whose "GUID" is the text; 0 when none.
  uint32_t FindUser(std::string_view guid);
  uint32_t EnsureUser(std::string_view guid);

  // --- The model ---
  const TZnBDocType_Document& DocumentType() const { return *document_; }
  const TZnBDocType_Version& VersionType() const { return *version_; }
  const TZnBDocType_CheckOut& CheckOutType() const { return *checkOut_; }
  const TZnBDocType_User& UserType() const { return *user_; }
  const TZnBDocType_DocFolder& DocFolderType() const { return *docFolder_; }
  const TZnBDocType_SuperCls& SuperClsType() const { return *superCls_; }

 private:
  // Finds the model in the declaration (made with the standard types when nil) and
  // creates what is missing; answers whether anything was created. The declaration is
  // the caller's, or with nil a new one given back in created.
  bool EnsureModel(TDeclaration* declaration, std::unique_ptr<TDeclaration>* created);
  void BindModel(TMetaConstructor& constructor, bool& changed);
  // The IDOs of the objects of the type's list on the super-object, in list order.
  std::vector<uint32_t> ObjectsOf(const TZnBDocType& type);
  // The first object of the list whose attribute reads the number (the text).
  uint32_t FindByNumber(const TZnBDocType& type, const TAttr& key, int32_t number);
  uint32_t FindByText(const TZnBDocType& type, const TAttr& key, std::string_view text);
  // A new object of the type, made current and added to its type's list.
  uint32_t NewObject(const TZnBDocType& type);
  // Sets the link of the object and adds the object to the link's reverse list on the
  // target.
  void SetLink(uint32_t ido, const TAttr& link, uint32_t target);
  std::vector<uint32_t> ListOf(uint32_t ido, const TAttr& list);

  std::unique_ptr<TZnBDocParams> params_;
  std::unique_ptr<TZnBDocType_User> user_;
  std::unique_ptr<TZnBDocType_CheckOut> checkOut_;
  std::unique_ptr<TZnBDocType_DocFolder> docFolder_;
  std::unique_ptr<TZnBDocType_Version> version_;
  std::unique_ptr<TZnBDocType_DocLabel> docLabel_;
  std::unique_ptr<TZnBDocType_Folder> folder_;
  std::unique_ptr<TZnBDocType_Label> label_;
  std::unique_ptr<TZnBDocType_Document> document_;
  std::unique_ptr<TTransactionEngineImpl> engine_;
  std::unique_ptr<TZnBDocType_SuperCls> superCls_;
};

// The user GUID text of a blob-store user id ("ZnUserID-" and the id) and back (an empty
// text is 0; otherwise the text after the first 9 characters, read as a number).
std::string ZnBDocUserGuid(uint32_t user);
uint32_t ZnBDocUserId(std::string_view guid);

}  // namespace zn
