// Blob references and the blob outgoing functionals.
//
// An attribute of the metadata's blob type (the document type that the blob type
// plug-in records in the type cache) holds a reference to a blob of the session's blob
// store: an external atom whose data block begins with the blob's 32-bit identifier in
// little-endian order; identifier 0 is no blob. BlobIdToAtom makes such a reference of
// exactly 4 bytes; BlobIdOfValue reads it back and refuses a block too short to hold an
// identifier instead of reading past it.
//
// The functionals reach the blob store only through the calling thread's session
// context. Without a store (or without a reference) they give no value; the caption
// write raises, since it has nowhere to go.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

class TAtomExternal;
class TCustomVal;
class TDeclaration;
class TType;
class TZnBlobStoreCustom;

// The blob store of the thread's session context; nil without a context or a store.
TZnBlobStoreCustom* SessionBlobStore();
// The metadata's blob type; nil when the declaration has none.
TType* MetadataBlobType(const TDeclaration* declaration);
// Whether the type is the declaration's blob type or inherits it; false for nil.
bool IsBlobType(const TType* type, const TDeclaration* declaration);

// The blob identifier of a value node: 0 for nil, a node that is no atom node, no atom
// or a null or empty atom. An atom that is no external atom raises the invalid-cast
// error; a data block shorter than 4 bytes raises "Неверная ссылка на большой объект".
uint32_t BlobIdOfValue(const TCustomVal* node);
// A new external atom holding exactly the 4 bytes of the identifier; the caller owns it.
std::unique_ptr<TAtomExternal> BlobIdToAtom(uint32_t id);

// The base of both: no parameters, the atom base's shapes, offered in particular for
// blob attributes, a text result.
class TBlobOutFuncBase : public TAtomOutgoingFunc {
 public:
  bool IsSpecificFor(const TFuncPnt& point) const override;
  // The standard type "строка".
  TType* GetResultTypeFor(const TFuncPnt& point) const override;

 protected:
  // The declaration's texts and flags.
  void FillBlobDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                    std::string_view description, bool reversible) const;
};

// The blob's caption; a write sets the caption and keeps the stored reference.
class TOutFunc_BlobCaption : public TBlobOutFuncBase {
  ZN_CLASS(TOutFunc_BlobCaption, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void Reverse(TOutReverseExec& exec) override;
};

// The content of the blob's last version, byte for byte.
class TOutFunc_BlobLastVersionValue : public TBlobOutFuncBase {
  ZN_CLASS(TOutFunc_BlobLastVersionValue, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
};

}  // namespace zn
