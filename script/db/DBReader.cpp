/*
 * Resolves an attribute path against an object, has the data engine compute the value and hands it
 * out in a holder that the reader owns. Read builds the object from its address and
 * ReadStructValueByPath does the walking and computing. Each holder then joins kept_, which grows
 * with every read until Clear.
 */
#include "script/db/DBReader.h"

#include "foundation/Errors.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

std::unique_ptr<TCustomVal> ReadStructValueByPath(TStructValImpl& object, const TAtomPath& path,
                                                  int32_t funcId, TCustomVal* source,
                                                  TCustomVal* target) {
  const int32_t count = path.GetCount();
  if (count >= 2) {
    // The trial walk uses a copy, so object still stands at its start for CreatePathOwner. A path
    // of three steps tests steps 1 and 2, a path of one step tests nothing.
    std::unique_ptr<TStructValImpl> walker = object.Copy();
    for (int32_t i = 1; i < count; ++i) {
      const TPathStep step = path.GetStep(i);
      if (!walker->CanStepInto(step.Attr, step.Elem, step.Flag)) return nullptr;
      walker->StepInto(step.Attr, step.Elem, step.Flag);
    }
  }
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValImpl> owner = object.CreatePathOwner(path, attr, element);
  if (attr == nullptr) RaiseError("Attr = nil");
  return TDataEngineImpl::GetOutFuncValue(*owner, attr->IDA, source, target, funcId, element);
}

TSharedObj& TDBReader::Read(const TAtomDataAddr& address, const TAtomPath& path,
                            TCustomVal* source, TCustomVal* target, int32_t funcId) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  std::unique_ptr<TCustomVal> value = ReadStructValueByPath(*object, path, funcId, source, target);
  // The vector stores pointers to the holders, so the returned reference stays valid when later
  // reads make the vector grow.
  kept_.push_back(std::make_unique<TSharedObj>(value.release()));
  return *kept_.back();
}

}  // namespace zn
