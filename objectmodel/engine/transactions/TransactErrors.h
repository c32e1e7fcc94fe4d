// Transaction errors: what an action, a functional or the data engine raises when the
// data forbid a change.
//
// `ETransactError` carries, besides the message and the user-error flag of EZnException,
// the object concerned (a data address, owned), the attribute (not owned) and the
// element (0 for none), and keeps a detailed text for the log:
//
//   <message>[ / объект = <address>[ / тип = <type name>]][ / атрибут = <name>[ / элемент = <n>]]
//
// The type part is there only when the calling thread has a session context and the
// struct value's unit has installed the reader of object types (SetObjectTypeNameReader);
// when reading the type fails, the part is left out (the failure goes to the log) and
// the error stays the one being raised. The code byte is 1 for an error the user caused
// (the base's UserError flag) and 0 for an internal or configuration error.
//
// Every setter rebuilds the message and the detailed text at once, unless an update is
// open (BeginUpdate .. EndUpdate), which rebuilds them once at its end. Subclasses add to
// the texts through the virtual BuildMessage and BuildFullText; a subclass's constructor
// runs Update again once its own fields are set, since the base's constructor reaches
// only the base's builders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Errors.h"

namespace zn {

class TAtomDataAddr;
class TAtomValue;
class TAttr;
class TType;

// The type name of the object at a data address; raises when it cannot be read.
using TObjectTypeNameReader = std::string (*)(const TAtomDataAddr& object);
// Installed by the struct value's unit at its start-up, removed (nil) at its shutdown.
void SetObjectTypeNameReader(TObjectTypeNameReader reader);

class ETransactError : public EZnException {
 public:
  // The object address is taken over (nil: none); the attribute may be nil.
  ETransactError(std::string_view message, uint8_t code, int32_t element, TAttr* attr,
                 std::unique_ptr<TAtomDataAddr> object);
  // A copy holds a copy of the object address.
  ETransactError(const ETransactError& other);
  ETransactError& operator=(const ETransactError&) = delete;
  ~ETransactError() override;

  // Each sets its field and updates the texts.
  void SetMessage(std::string_view message);
  // Frees the previous object address.
  void SetObject(std::unique_ptr<TAtomDataAddr> object);
  void SetAttr(TAttr* attr);
  void SetElement(int32_t element);

  void BeginUpdate() { ++updateLock_; }
  // Closes an update; the last one rebuilds the texts.
  void EndUpdate();
  // Rebuilds the message and the detailed text unless an update is open.
  void Update();

  uint8_t Code() const { return code_; }
  TAttr* Attr() const { return attr_; }
  const TAtomDataAddr* Object() const { return object_.get(); }
  int32_t Element() const { return element_; }
  const std::string& BaseMessage() const { return baseMessage_; }
  const std::string& FullText() const { return fullText_; }

 protected:
  // The exception's message becomes the base message.
  virtual void BuildMessage();
  // The detailed text as the header describes it.
  virtual void BuildFullText();

  void SetBaseMessage(std::string_view message) { baseMessage_ = message; }
  void SetFullText(std::string text) { fullText_ = std::move(text); }

 private:
  uint8_t code_;
  TAttr* attr_ = nullptr;
  std::unique_ptr<TAtomDataAddr> object_;
  int32_t element_ = 0;
  std::string baseMessage_;
  int32_t updateLock_ = 0;
  std::string fullText_;
};

// A key repeated in a unique list. With an attribute and a key the message is "Объект
// [<the attribute's owner type>] со значением [<key text>] уже существует", otherwise
// "Повтор значения"; the message is also the base message.
class TTR_List_Unique_Violation : public ETransactError {
 public:
  // Both values are taken over (nil allowed).
  TTR_List_Unique_Violation(std::unique_ptr<TAtomValue> key, uint8_t code,
                            std::unique_ptr<TAtomValue> element);
  TTR_List_Unique_Violation(const TTR_List_Unique_Violation& other);
  ~TTR_List_Unique_Violation() override;

  const TAtomValue* Key() const { return key_.get(); }
  const TAtomValue* ElementValue() const { return elementValue_.get(); }

 protected:
  void BuildMessage() override;

 private:
  std::unique_ptr<TAtomValue> elementValue_;
  std::unique_ptr<TAtomValue> key_;
};

// A value outside an attribute's narrowed domain: the message is "Несоответствие типа
// значения сужению домена атрибута", the detailed text ends with " / " and the domain
// text.
class ETransactValueDomain : public ETransactError {
 public:
  ETransactValueDomain(std::string_view domainText, uint8_t code, int32_t element, TAttr* attr,
                       std::unique_ptr<TAtomDataAddr> object);

  const std::string& DomainText() const { return domainText_; }

 protected:
  void BuildFullText() override;

 private:
  std::string domainText_;
};

// The type that declares the attribute in the attribute's declaration (the record that
// holds it and is not inherited); nil when the attribute has no declaration or no type
// holds it.
TType* AttrOwnerType(const TAttr& attr);

}  // namespace zn
