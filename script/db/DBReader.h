// The reader of the DB script functions: reads single values by path and keeps every
// value it read until it is cleared, so that script values built on them stay valid for
// the whole run. The DB unit's start-up installs it as the cached reader of the script
// environments (CreateCachedReader). A reader belongs to one script environment and is
// used by one thread at a time, inside the transaction that the caller holds open.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TAtomDataAddr;
class TAtomPath;
class TCustomVal;
class TStructValImpl;

class TDBReader : public TObject {
  ZN_CLASS(TDBReader, TObject)

 public:
  TDBReader() = default;
  ~TDBReader() override = default;
  TDBReader(const TDBReader&) = delete;
  TDBReader& operator=(const TDBReader&) = delete;

  // The value at the path of the addressed object through the outgoing functional (0:
  // the attribute's default), in a holder the reader keeps (holding nothing when there
  // is no value). The caller shares the holder to keep the value past Clear.
  TSharedObj& Read(const TAtomDataAddr& address, const TAtomPath& path, TCustomVal* source,
                   TCustomVal* target, int32_t funcId);
  // Lets go of every kept value.
  void Clear() { kept_.clear(); }
  int32_t KeptCount() const { return static_cast<int32_t>(kept_.size()); }

 private:
  std::vector<std::unique_ptr<TSharedObj>> kept_;
};

// The node at the end of the path from the object, computed by the outgoing functional;
// nil when a step before the last leads nowhere. A last step naming no attribute raises
// "Attr = nil". The node is the caller's.
std::unique_ptr<TCustomVal> ReadStructValueByPath(TStructValImpl& object, const TAtomPath& path,
                                                  int32_t funcId, TCustomVal* source,
                                                  TCustomVal* target);

}  // namespace zn
