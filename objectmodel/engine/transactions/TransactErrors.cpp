/*
 * Exceptions for refused data changes, each keeping two texts built from its fields: the
 * exception's own message and a detailed one. Every setter ends in Update, which runs the virtual
 * BuildMessage and then BuildFullText, so a subclass changes a text by overriding its builder. The
 * type part of the detailed text comes from one process-wide reader function held in an atomic,
 * and AttrOwnerType searches a declaration for the type named in the unique-list message.
 */
#include "objectmodel/engine/transactions/TransactErrors.h"

#include <atomic>
#include <exception>
#include <utility>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

std::atomic<TObjectTypeNameReader> gTypeNameReader{nullptr};

// " / тип = <name>" of the object, or nothing when it cannot be told.
std::string TypePart(const TAtomDataAddr& object) {
  // Loaded once into a local, so a reader removed by another thread after the test cannot turn the
  // call below into a null call.
  const TObjectTypeNameReader reader = gTypeNameReader.load();
  if (reader == nullptr || !HasSessionContext()) return {};
  try {
    return " / тип = "_cp + reader(object);
  } catch (const std::exception& e) {
    ValueEngineLog("ETransactError: тип объекта не прочитан: "_cp + e.what());
    return {};
  }
}

}  // namespace

void SetObjectTypeNameReader(TObjectTypeNameReader reader) {
  gTypeNameReader.store(reader);
}

TType* AttrOwnerType(const TAttr& attr) {
  TDeclaration* declaration = attr.Declaration();
  if (declaration == nullptr) return nullptr;
  TType* type = nullptr;
  while (declaration->NextType(type)) {
    const TAttrs* attrs = type->Attrs();
    if (attrs == nullptr || !attrs->HasIDA(attr.IDA)) continue;
    // The ID may also match in a type that merely inherits the attribute, so the entry must be
    // this very object and its state must not be inherited.
    if (attrs->GetAttr(attr.IDA) == &attr && attrs->GetState(attr.IDA) != amrsInherited) {
      return type;
    }
  }
  return nullptr;
}

// --- ETransactError ------------------------------------------------------------------

ETransactError::ETransactError(std::string_view message, uint8_t code, int32_t element,
                               TAttr* attr, std::unique_ptr<TAtomDataAddr> object)
    : EZnException("", code == 1), code_(code) {
  // With the update open, the four setters only store their fields and EndUpdate builds the texts
  // once.
  BeginUpdate();
  SetMessage(message);
  SetObject(std::move(object));
  SetAttr(attr);
  SetElement(element);
  EndUpdate();
}

// The texts are copied, not rebuilt. The lock counter is not copied: it starts at 0 even when the
// source has an update open.
ETransactError::ETransactError(const ETransactError& other)
    : EZnException(other),
      code_(other.code_),
      attr_(other.attr_),
      object_(CloneAsDataAddr(other.object_.get())),
      element_(other.element_),
      baseMessage_(other.baseMessage_),
      fullText_(other.fullText_) {}

// Defined here because the header only forward-declares TAtomDataAddr, and unique_ptr needs the
// complete type to delete it.
ETransactError::~ETransactError() = default;

void ETransactError::SetMessage(std::string_view message) {
  baseMessage_ = message;
  Update();
}

void ETransactError::SetObject(std::unique_ptr<TAtomDataAddr> object) {
  object_ = std::move(object);
  Update();
}

void ETransactError::SetAttr(TAttr* attr) {
  attr_ = attr;
  Update();
}

void ETransactError::SetElement(int32_t element) {
  element_ = element;
  Update();
}

void ETransactError::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate leaves the counter at 0 and still rebuilds the
  // texts.
  if (updateLock_ > 0) --updateLock_;
  Update();
}

void ETransactError::Update() {
  if (updateLock_ > 0) return;
  // Held during the build, so a setter called from a builder stores its field without starting a
  // nested rebuild. The catch branch must release it too, or a failed build would block every
  // later update.
  ++updateLock_;
  try {
    // The message comes first, since an override may replace the base message from which
    // BuildFullText starts.
    BuildMessage();
    BuildFullText();
  } catch (...) {
    --updateLock_;
    throw;
  }
  --updateLock_;
}

void ETransactError::BuildMessage() {
  Exception::SetMessage(baseMessage_);
}

// For message M, object address A of type T, attribute N and element 3 the result is "M / объект =
// A / тип = T / атрибут = N / элемент = 3". An element without an attribute is not shown. The text
// grows in a local, so a failure midway keeps the previous one.
void ETransactError::BuildFullText() {
  std::string text = baseMessage_;
  if (object_) {
    text += " / объект = "_cp + object_->GetAsString();
    text += TypePart(*object_);
  }
  if (attr_ != nullptr) {
    text += " / атрибут = "_cp + attr_->Name;
    if (element_ != 0) text += " / элемент = "_cp + IntToStr(element_);
  }
  fullText_ = std::move(text);
}

// --- TTR_List_Unique_Violation -------------------------------------------------------

TTR_List_Unique_Violation::TTR_List_Unique_Violation(std::unique_ptr<TAtomValue> key,
                                                     uint8_t code,
                                                     std::unique_ptr<TAtomValue> element)
    : ETransactError("", code, 0, nullptr, nullptr),
      elementValue_(std::move(element)),
      key_(std::move(key)) {
  // The base received no attribute, so the text here is the short "Повтор значения". A later
  // SetAttr gives the long form when a key is held, because its Update reaches the override below.
  Update();
}

TTR_List_Unique_Violation::TTR_List_Unique_Violation(const TTR_List_Unique_Violation& other)
    : ETransactError(other),
      elementValue_(TAtomValue::Clone(other.elementValue_.get())),
      key_(TAtomValue::Clone(other.key_.get())) {}

TTR_List_Unique_Violation::~TTR_List_Unique_Violation() = default;

void TTR_List_Unique_Violation::BuildMessage() {
  ETransactError::BuildMessage();
  std::string message;
  if (Attr() != nullptr && key_) {
    message = Format("Объект [%s] со значением [%s] уже существует"_cp,
                     {NameOf(AttrOwnerType(*Attr())), key_->GetAsString()});
  } else {
    message = "Повтор значения"_cp;
  }
  // Unlike SetMessage, this does not call Update. It replaces any text stored by SetMessage, so
  // the message and the start of the detailed text agree.
  SetBaseMessage(message);
  Exception::SetMessage(message);
}

// --- ETransactValueDomain ------------------------------------------------------------

ETransactValueDomain::ETransactValueDomain(std::string_view domainText, uint8_t code,
                                           int32_t element, TAttr* attr,
                                           std::unique_ptr<TAtomDataAddr> object)
    : ETransactError("Несоответствие типа значения сужению домена атрибута"_cp, code, element,
                     attr, std::move(object)),
      domainText_(domainText) {
  Update();
}

void ETransactValueDomain::BuildFullText() {
  // The base call starts the text afresh, so the domain part appears once however often Update
  // runs.
  ETransactError::BuildFullText();
  SetFullText(FullText() + " / " + domainText_);
}

}  // namespace zn
