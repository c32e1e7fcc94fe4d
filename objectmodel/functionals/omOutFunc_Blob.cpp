/*
 * Turns a blob reference held in an attribute into text: the blob's caption or the content of its
 * last version. Both Calculate methods take the same path, from the identifier in the value
 * through the session's store to a text node made by TextResult. Reverse runs the caption path
 * backwards, taking the identifier from the modifier's old value and the new text from the
 * impulse. The shared base supplies the declaration, the test for blob attributes and the result
 * type.
 */
#include "objectmodel/functionals/omOutFunc_Blob.h"

#include <cstring>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"
#include "store/blobs/ZnBlobStore.h"

namespace zn {

namespace {

constexpr int32_t kDataTypesIDT = 1;
// Used both for the declared result type and for the node TextResult builds; the two must stay
// equal, or a result would differ from its declaration.
constexpr int32_t kStringIDT = 10;

// The result of both functionals: a text node of the standard string type.
std::unique_ptr<TOutResult> TextResult(const TOutCallRec& call, std::string_view text) {
  // Each link may be absent; a null type is then handed on and the text is still wrapped.
  const TDeclaration* declaration = call.Point != nullptr ? call.Point->Declaration() : nullptr;
  TType* stringType = declaration != nullptr ? declaration->GetType(kStringIDT) : nullptr;
  return TOutgoingFuncBase::Own(CreateAtomValOf(stringType, TAtomString::CreateValue(text), vcSimple));
}

}  // namespace

// --- Blob references -----------------------------------------------------------------

TZnBlobStoreCustom* SessionBlobStore() {
  // The cast gives null for a missing context as well as for one of another class, and the same
  // holds for the store below, so callers test only the returned pointer.
  auto* context = dynamic_cast<TSessionContextImpl*>(CurrentSessionContext());
  return context != nullptr ? dynamic_cast<TZnBlobStoreCustom*>(context->BlobStore()) : nullptr;
}

TType* MetadataBlobType(const TDeclaration* declaration) {
  if (declaration == nullptr) return nullptr;
  return dynamic_cast<TType*>(declaration->Types().Cache[tcsDocumentType]);
}

bool IsBlobType(const TType* type, const TDeclaration* declaration) {
  const TType* blobType = MetadataBlobType(declaration);
  // With no blob type in the declaration no type qualifies, even when both pointers are null.
  return type != nullptr && blobType != nullptr && type->GetISA(blobType);
}

uint32_t BlobIdOfValue(const TCustomVal* node) {
  const TAtomValue* atom = GetAtomOfOrNil(node);
  if (atom == nullptr || TAtomValue::IsNullOrEmpty(atom)) return 0;
  const auto& external = CheckedCast<TAtomExternal>(*atom);
  // A block shorter than an identifier names no blob: reading 4 bytes would run past it.
  if (external.GetSize() < static_cast<int32_t>(sizeof(uint32_t)))
    RaiseError("Неверная ссылка на большой объект: данные короче идентификатора"_cp);
  uint32_t id = 0;
  // Copied bytewise because the block need not be aligned for a 32-bit read. Bytes beyond the
  // fourth are ignored, and the host's byte order applies: on a little-endian machine 05 01 00 00
  // gives 5 + 256 = 261.
  std::memcpy(&id, external.GetData(), sizeof(id));
  return id;
}

std::unique_ptr<TAtomExternal> BlobIdToAtom(uint32_t id) {
  auto atom = std::make_unique<TAtomExternal>();
  // Written in the host's byte order, the same way BlobIdOfValue reads it, so an identifier
  // survives the round trip.
  atom->LoadData(&id, sizeof(id));
  return atom;
}

// --- The shared base -----------------------------------------------------------------

bool TBlobOutFuncBase::IsSpecificFor(const TFuncPnt& point) const {
  return IsBlobType(point.AType(), point.Declaration());
}

TType* TBlobOutFuncBase::GetResultTypeFor(const TFuncPnt& point) const {
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(kStringIDT) : nullptr;
}

void TBlobOutFuncBase::FillBlobDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                    std::string_view caption, std::string_view description,
                                    bool reversible) const {
  // The base declaration comes first so that the assignments below override it. The class is a
  // parameter because each functional has to name its own StaticClass.
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Description = description;
  decl.SourceType_ = kDataTypesIDT;
  decl.NotActive_ = true;
  decl.Reversible_ = reversible;
}

// --- TOutFunc_BlobCaption ------------------------------------------------------------

void TOutFunc_BlobCaption::FillDecl(TOutFuncDeclImpl& decl) const {
  FillBlobDecl(decl, StaticClass(), "Имя большого объекта"_cp,
               "Возвращает имя большого объекта, поддерживает реверс."_cp, true);
  // Set after FillBlobDecl, which runs the base declaration and would otherwise have the last
  // word.
  decl.Fields.Symbol = "BlobCaption";
}

std::unique_ptr<TOutResult> TOutFunc_BlobCaption::Calculate(const TOutCallRec& call) {
  const uint32_t id = BlobIdOfValue(call.Value);
  TZnBlobStoreCustom* store = SessionBlobStore();
  // No identifier or no store means no value; an empty caption, by contrast, still becomes a text
  // node.
  if (id == 0 || store == nullptr) return nullptr;
  std::string caption;
  store->GetCaption(id, caption);
  return TextResult(call, caption);
}

void TOutFunc_BlobCaption::Reverse(TOutReverseExec& exec) {
  const auto* impulse = dynamic_cast<const TSingleReverseImpulse*>(&ReverseImpulseOf(exec));
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  // One message serves both tests, so it also appears when the impulse is right but the modifier
  // is not a single one.
  if (impulse == nullptr || modifier == nullptr) AlgorithmicError("not (Impulse is TSingleReverseImpulse)");
  const std::string text = AsText(impulse->GetValue());
  // The impulse carries the new caption, not a reference, so the blob can only be found through
  // the old value.
  const uint32_t id = BlobIdOfValue(modifier->GetOldValue());
  TZnBlobStoreCustom* store = SessionBlobStore();
  if (id == 0 || store == nullptr)
    RaiseError("Не удалось получить большой объект для изменения имени"_cp);
  // The store is changed before the modifier gets its new value; if this call throws, the modifier
  // is left without one.
  TZnBlob(id, store).SetCaption(text);
  // Only the caption changes: the stored reference stays.
  modifier->SetNewValue(TCustomVal::Clone(modifier->GetOldValue(), true));
}

// --- TOutFunc_BlobLastVersionValue ---------------------------------------------------

void TOutFunc_BlobLastVersionValue::FillDecl(TOutFuncDeclImpl& decl) const {
  FillBlobDecl(decl, StaticClass(), "Сожержимое последней версии блоба"_cp,
               "Сожержимое последней версии блоба"_cp, false);
}

std::unique_ptr<TOutResult> TOutFunc_BlobLastVersionValue::Calculate(const TOutCallRec& call) {
  const uint32_t id = BlobIdOfValue(call.Value);
  TZnBlobStoreCustom* store = SessionBlobStore();
  // The order counts: the store is tested before it is used, and the blob's existence before its
  // last version number is asked for.
  if (id == 0 || store == nullptr || !store->BlobExists(id)) return nullptr;
  std::string text;
  store->ReadVersionText(id, store->LastVersionNumber(id), text);
  return TextResult(call, text);
}

}  // namespace zn
