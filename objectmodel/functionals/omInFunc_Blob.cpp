/*
 * Computes a blob reference for the target attribute and keeps the blob behind it in step with a
 * name and a body. CalcResult starts from the old reference, reads the parameters, then checks the
 * store, the body and the current blob before it writes anything. After that it stores a changed
 * body as a version or a new blob, points the target to a new blob if one was made, and sets the
 * caption last.
 */
#include "objectmodel/functionals/omInFunc_Blob.h"

#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omInFuncStrings.h"
#include "objectmodel/functionals/omOutFunc_Blob.h"
#include "store/blobs/ZnBlobStore.h"

namespace zn {

constinit TUnitLog gInFuncBlobLog("omInFunc_Blob");

namespace {

constexpr int32_t kLogicIDT = 4;
constexpr int32_t kStringIDT = 10;
constexpr uint8_t kAtomShapes = 168;

}  // namespace

void TInFunc_Blob_Make::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Создание блоба"_cp;
  decl.Fields.Symbol = "BlobMake";
  decl.Fields.ImageName = "list:new";
  decl.Fields.Description =
      "Создает новый блоб с переданным именем и телом. Возможна блокировка создания по условию. "
      "Если указано \"Всегда создавать\" то, даже если уже есть блоб, всегда создается новый."_cp;
  decl.ResultType = 0;
  decl.TargetShapes_ = kAtomShapes;
  decl.Params_.AddParam("Имя"_cp, "", false, false);
  for (std::string_view caption : {"Тело блоба"_cp, "Всегда создавать новый блоб (false)"_cp,
                                   "Блокировка создания блоба (логика) (false)"_cp}) {
    TInParamRec& param = decl.Params_.AddParam(caption, "", true, false);
    param.HandlesUnset = true;
    param.AllowsSetSource = true;
  }
}

bool TInFunc_Blob_Make::AcceptsTarget(const TFuncPnt& point) const {
  return IsBlobType(point.AType(), point.Declaration());
}

TType* TInFunc_Blob_Make::GetParamType(int32_t n, const TFuncPnt& point) const {
  int32_t idt = 0;
  switch (n) {
    case 1:
    case 2:
      idt = kStringIDT;
      break;
    case 3:
    case 4:
      idt = kLogicIDT;
      break;
    default:
      CaseOutOfRange("Param");
  }
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(idt) : nullptr;
}

void TInFunc_Blob_Make::CalcResult(TInFrame& frame, int32_t) {
  TSingleModifier& modifier = frame.Single();
  // The old value is put in first, so each early return below leaves the target as it was.
  modifier.SetNewValue(TCustomVal::Clone(modifier.GetOldValue(), true));
  {
    // The block condition is read on its own, so a blocked call returns before the other
    // parameters are computed.
    std::unique_ptr<TCustomVal> blocked = GetParamValueAt(frame, 4);
    if (LogicOrFalse(blocked.get())) return;
  }
  std::unique_ptr<TCustomVal> nameValue = GetParamValueAt(frame, 1);
  std::unique_ptr<TCustomVal> bodyValue = GetParamValueAt(frame, 2);
  std::unique_ptr<TCustomVal> alwaysNewValue = GetParamValueAt(frame, 3);
  const std::string name = ValidFileName(TStringFuncBase::TextOf(nameValue.get()), '_');
  const std::string body = TStringFuncBase::TextOf(bodyValue.get());
  const bool alwaysNew = LogicOrFalse(alwaysNewValue.get());
  uint32_t current = BlobIdOfValue(modifier.GetOldValue());

  TZnBlobStoreCustom* store = SessionBlobStore();
  if (store == nullptr) {
    gInFuncBlobLog.Write("TInFunc_Blob_Make: хранилище блобов не доступно."_cp);
    return;
  }
  // An empty body ends the call before the caption is set, so neither the content nor the name of
  // an existing blob changes.
  if (body.empty()) return;
  // A reference to a blob the store no longer has: a version added to it would be lost,
  // so the body goes into a new blob.
  if (current != 0 && !store->BlobExists(current)) current = 0;
  if (!alwaysNew && current != 0 && store->IsCheckedOut(current))
    RaiseError("Нет возможности выполнить модификацию блоба. Блоб занят."_cp);

  uint32_t id = current;
  std::string lastText;
  if (current != 0) store->LastVersionText(current, lastText);
  // Take blob 7 with "a" as its last text. Body "a" writes no content, even with alwaysNew. Body
  // "b" adds a version to 7, and body "b" with alwaysNew makes another blob and leaves 7 as it is.
  if (current == 0 || lastText != body) {
    TZnBlobValue content;
    content.SetAsString(body);
    if (current == 0 || alwaysNew)
      id = store->AddBlob(content, static_cast<int32_t>(ThreadContextImpl().User()), 0, 0);
    else
      store->AddVersion(current, content, 0, static_cast<int32_t>(ThreadContextImpl().User()));
  }
  // A new version keeps the blob's id, so the reference changes only when a blob was added.
  if (id != current) {
    TType* blobType = MetadataBlobType(frame.Attr().Declaration());
    modifier.SetNewValue(CreateAtomValOf(blobType != nullptr ? blobType : frame.Attr().AType,
                                         BlobIdToAtom(id), vcSimple));
  }
  // This runs also when the content was unchanged, which is how a new name alone reaches the blob.
  TZnBlob(id, store).SetCaption(name);
}

}  // namespace zn
