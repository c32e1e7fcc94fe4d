// The recycle bin: deleted data objects wait here until they are restored or destroyed
// for good.
//
// The bin is the outer list attribute of the root object (IDO 1, the superclass type)
// whose GUID marks it as the recycle bin; its elements are the data addresses (IDO only)
// of the deleted top-level objects, and each of them has the deleted and the
// in-recycle-bin flag set in its object record. Objects leave the bin when they are
// restored (TakeOut) or destroyed for good one by one through the disappear action
// (Release). The transaction engine cleans a bin that grew past its limits after a
// committed modify transaction (NeedsCleaning, Clean).
//
// Open and Close nest; every other operation opens and closes around its own work, so
// that the list is read once per outermost use and written back (when this use made it)
// when the outermost use closes. The data engine owns one bin, made with its limits; the
// open count, the list and the new-list flag are kept per session context
// (TDObjTrashState in TSessionContextImpl), so that the threads sharing the data engine
// never see each other's list. Every operation works in the calling thread's session
// context.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/SysLog.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"

namespace zn {

class TOuterListValImpl;
class TStructValImpl;

// The unit's channel "omDObjTrash".
extern constinit TUnitLog gDObjTrashLog;

struct TDObjTrashParams {
  // The number of objects the clean-up leaves in the bin.
  int32_t KeepMinimum = 1000;
  // How far the bin must exceed the keep minimum before the clean-up starts.
  int32_t ClearMinimum = 200;
};

// The bin as one session context sees it.
struct TDObjTrashState {
  TDObjTrashState();
  ~TDObjTrashState();
  TDObjTrashState(const TDObjTrashState&) = delete;
  TDObjTrashState& operator=(const TDObjTrashState&) = delete;

  // Before the block's uncommitted changes are discarded: the list lets go of the stored
  // list it holds open, and a list this use made, which goes with the changes, is
  // forgotten (the bin is then empty and its list still new).
  void BeforeReset();

  int32_t OpenCount = 0;
  // The bin attribute's list; held while the bin is open.
  std::unique_ptr<TOuterListValImpl> List;
  // The list had no list id when it was read: this use made it.
  bool NewList = false;
};

class TDObjTrash final : public TObjectBin {
 public:
  explicit TDObjTrash(const TDObjTrashParams& params) : params_(params) {}

  const TDObjTrashParams& Params() const { return params_; }
  void SetParams(const TDObjTrashParams& params) { params_ = params; }

  // At the first level reads the bin attribute of the root object. A declaration without
  // the attribute raises "в метаданных нет атрибута корзины".
  void Open();
  // Below the first level "алгоритмическая ошибка". At the last level a list made by
  // this use is written into the bin attribute; the list is let go.
  void Close();
  bool IsOpen() const;
  // "некорректный доступ к корзине " while the bin is not open.
  void CheckOpen() const;
  // The number of objects in the open bin.
  int32_t Count() const;

  // Puts a deleted top-level object into the bin: an embedded object, one already in the
  // bin and one not deleted are refused.
  void Put(TStructValImpl& object) override;
  // Clears the object's in-recycle-bin flag and takes its address out of the bin.
  void TakeOut(TStructValImpl& object) override;
  // Destroys for good the first count objects of the bin (all when it holds fewer), each
  // by a disappear action executed in the thread's context; answers how many. A count
  // below 1 destroys nothing. A failure to destroy passes on.
  int32_t Release(int32_t count);
  // More objects than keep minimum + clear minimum.
  bool NeedsCleaning();
  // When the bin needs cleaning, releases count - keep minimum objects, at most 1000,
  // logs the figures and answers the number sent to destruction; otherwise 0.
  int32_t Clean();

 private:
  // At most this many objects leave the bin in one clean-up.
  static constexpr int32_t kMaxCleanBatch = 1000;

  bool ExceedsLimits() const;

  TDObjTrashParams params_;
};

// The unit's start-up and shutdown: the channel.
void RegisterDObjTrash();
void UnregisterDObjTrash();

}  // namespace zn
