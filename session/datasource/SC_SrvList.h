// The list of a server list data source: which object list of the store it shows, how it
// is opened and closed through the data engine, the cursor kept in it, and the one object
// a single-object source derives from its links.
//
// The list is the list attribute of an owner object: the master object of the source's
// list link (the active link when it reaches a list, else the first master link with list
// physics), or, when the source has no such link, the list of every object of its class
// that the root object holds (a link to the root object is made for it). A sorting chosen
// in the settings (the default sorting attribute, or the key of the sorting properties)
// picks a sorted variant of that list attribute; the list's key is the sorting attribute
// or the list's natural key.
//
// Opening nests: the first OpenList at open count 0 finds the list (once per list source),
// reads it and, with the position flag, puts the cursor on the current object or a
// neighbour of it; it then narrows the key range of the filters. Later openings only
// count. The list is opened only inside a read scope that the caller holds, and closed
// again before that scope ends: no list value outlives the command that opened it.
//
// States: list source unknown (after creation and ResetList) -> known and closed (the
// first OpenList found it; CloseList down to 0) -> open (open count > 0).
//
// Invariants: the owner value and the list value exist only while the open count is
// above 0; the list link, once found, stays until that link is removed (ForgetLink). A
// derivation visits every master at most once, so a cycle of DependModify masters ends.
//
// The list belongs to the thread of its source's session and takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Signals.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/datasource/SC_SrvListFilters.h"

namespace zn {

class TCortegeReader;
class TCustomDataSource;
class TCustomVal;
class TDSLink;
class TDSSelection;
class TDSSortingProps;
class TListVal;
class TStrTreeWrite;
class TStructValImpl;

// What the list needs of its server data source beyond the data-source base.
class TSrvListHost {
 public:
  // The source of the list.
  virtual TCustomDataSource& ListSource() = 0;
  // The sorting properties the client sent; nil when none.
  virtual const TDSSortingProps* ListSortingProps() = 0;
  // The key attribute's address goes into the selection (nil: none).
  virtual void SetSelectionKeyAttr(std::unique_ptr<TOMAttrAddr> addr) = 0;
  // The last selection built (nil before the first), and the selection the moves set up
  // for the next build (made when there is none).
  virtual TDSSelection* LastSelection() = 0;
  virtual TDSSelection& WindowSelection() = 0;
  // A read scope of the source's seance.
  virtual void BeginListRead() = 0;
  virtual void EndListRead() = 0;
  // The objects of the previous window's rows and the index of its current row.
  virtual int32_t PreviousRowCount() = 0;
  virtual const TOMDObjAddr* PreviousRow(int32_t index) = 0;
  virtual int32_t PreviousCurrentIndex() = 0;
  // The source's lock, held while the cursor is put on the current object.
  virtual void LockSource() = 0;
  virtual void UnlockSource() = 0;
  // Puts the source on its group's pending list (a queued list build needs a re-query).
  virtual void RequestRequery() = 0;
  // A modify scope of the source's seance for the queued list builds.
  virtual void BeginListModify() = 0;
  virtual void EndListModify(bool commit) = 0;
  // The dynamic filters, slots 1..n (nil: an empty slot).
  virtual int32_t DynamicFilterCount() = 0;
  virtual TDSFilter* DynamicFilter(int32_t k) = 0;
  // The script filter.
  virtual bool HasScriptFilter() { return false; }
  virtual bool ScriptFilterPasses(TStructValImpl* /*object*/) { return true; }
  // Modification state, for deriving the object of a single-object source.
  virtual bool ModificationOpen() = 0;
  virtual bool NewModificationOpen() = 0;
  virtual bool SingleNewApplied() = 0;

  virtual ~TSrvListHost() = default;
};

// The parameter of OnCheckObject: the object checked (nil for key-only filters) and the
// result, which starts true and which any handler may clear to reject the object.
struct TCheckObjectParam {
  TStructValImpl* Object = nullptr;
  bool Pass = true;
};

class TSrvList : private TSrvFilterHost {
 public:
  explicit TSrvList(TSrvListHost& host);
  ~TSrvList();
  TSrvList(const TSrvList&) = delete;
  TSrvList& operator=(const TSrvList&) = delete;

  // The host of a data source that is a server data source (or a host itself); nil
  // otherwise. Defined with the server data source's side of the list.
  static TSrvListHost* HostOf(TCustomDataSource* source);

  // --- Finding the list ----------------------------------------------------------------

  // The active link when it reaches a list of objects, else the first master link whose
  // master attribute has list physics, else a new link to the root object through the
  // class's attribute referring to the root type; the link found becomes the active link.
  // Nil when there is none.
  TDSLink* FindListLink();
  // Finds owner, list path, key path and key attribute for the sorting attribute (nil:
  // none). Without a link: "Не удалось получить список объектов"; a filtering key the
  // store keeps no sorted variant for: "Не удалось получить список с заданным фильтром
  // по "%s"". On a failure nothing of the list source is kept.
  void FindListSource(const TOMAttrAddr* sortingAttr);

  // --- Opening -------------------------------------------------------------------------

  // Nests; see the header. A single-object source raises "DS должен быть списковым".
  void OpenList(bool position);
  // "DS должен быть списковым" for a single-object source, "Список не был открыт" at
  // count 0; at 0 the list and owner values are freed.
  void CloseList();
  // Forgets the list source (owner, paths, states) and marks the columns changed; a
  // single-object source raises "DS должен быть списковым".
  void ResetList();
  // Forgets the list source without the single-object check, for the notifications that
  // reach every source.
  void ForgetListSource();
  // The filters changed: their flags are computed again and the user filter is built
  // anew from the settings.
  void ForgetFilters();
  // The link is going away: it is no longer the list link.
  void ForgetLink(const TDSLink* link);

  // The "List" entry of the description: the owner, the link's reference, the list
  // attribute on the owner's type, the element count and the active filters, each only
  // when known; the list is open with positioning meanwhile.
  void Describe(TStrTreeWrite& tree);

  // The readers get the column queries when the columns changed.
  void PrepareReaders();
  void MarkColumnsChanged() { columnsChanged_ = true; }
  TCortegeReader& CurrentRowReader() const { return *currentReader_; }
  TCortegeReader& RowReader() const { return *rowReader_; }

  // Queues (object, path) of a list attribute to build before the next selection.
  void QueueListBuild(const TAtomDataAddr& object, const TAtomPath& path);
  // Runs the queued builds in one modify scope: "Список не удалось построить" for a build
  // that reports failure or raises (its reason is logged); a failure rolls the scope back
  // and keeps the queue.
  void RunQueuedBuilds();
  int32_t QueuedBuildCount() const { return static_cast<int32_t>(queue_.size()); }

  // --- The cursor ----------------------------------------------------------------------

  // The key atom of the object at the key path; nil without a key path or when it is no
  // atom.
  std::unique_ptr<TAtomValue> GetObjectKey(const TAtomDataAddr& object);
  // Puts the cursor on the object; false (the cursor where it was) when it is not in the
  // open list.
  bool LocateObject(const TOMDObjAddr* object);
  // On the current object (the source's own, also while a modification is open), else
  // on the previous window's rows alternately after and before the previous current row.
  bool LocateCurrent();

  // --- The object of a single-object source --------------------------------------------

  // 0 or 1 object addresses (see the cpp).
  std::vector<std::unique_ptr<TOMDObjAddr>> DeriveObject(bool rederive);

  // --- State ---------------------------------------------------------------------------

  TSrvListFilters& Filters() { return filters_; }
  // The external filter: fired with a TCheckObjectParam* as its parameter.
  TSignal& OnCheckObject() const { return *onCheckObject_; }
  // The description of the external filters: each handler adds one text per filter to
  // the std::vector<std::string>* of its parameter.
  TSignal& OnDescribeFilters() const { return *onDescribeFilters_; }
  // The key attribute found with the list source; nil when none.
  const TOMAttrAddr* KeyAttr() const { return keyAttr_.get(); }
  TListVal* List() const { return list_; }
  TStructValImpl* OwnerValue() const { return ownerValue_.get(); }
  int32_t OpenCount() const { return openCount_; }
  // The list link while it is still one of the source's master links; a link that was
  // removed is forgotten here, with the list source found through it.
  TDSLink* ListLink();
  const TOMDObjAddr* OwnerObject() const { return ownerObject_.get(); }
  const TAtomPath* ListPath() const { return listPath_.get(); }
  const TAtomPath* KeyPath() const { return keyPath_.get(); }
  uint32_t OwnerState() const { return ownerState_; }
  uint32_t ListState() const { return listState_; }
  // +1, or -1 for an inverted list.
  int32_t Direction() const { return direction_; }
  void SetDirection(int32_t direction) { direction_ = direction < 0 ? -1 : 1; }
  // The first position in display order: 0, or the last for an inverted list.
  void ToFirstInDisplayOrder();

 private:
  // --- TSrvFilterHost ---
  TCustomDataSource& FilterSource() override;
  TDSLink* FilterListLink() override { return ListLink(); }
  TListVal* FilterList() override { return list_; }
  const TAtomPath* FilterKeyPath() override { return keyPath_.get(); }
  int32_t DynamicFilterCount() override { return host_.DynamicFilterCount(); }
  TDSFilter* DynamicFilter(int32_t k) override { return host_.DynamicFilter(k); }
  bool HasCheckObjectHandler() override { return onCheckObject_->HasHandlers(); }
  void CheckObject(TStructValImpl* object, bool& pass) override;
  bool HasScriptFilter() override { return host_.HasScriptFilter(); }
  bool ScriptFilterPasses(TStructValImpl* object) override {
    return host_.ScriptFilterPasses(object);
  }

  void CheckIsList();
  // Step 2 of the first opening: reads the owner and its list.
  void ReadList();
  void DropListValues();
  // Positions the cursor under the lock; its failures are ignored.
  void PositionCursor();
  bool LetsDerive(TCustomDataSource& master, std::vector<const TCustomDataSource*>& visited);
  std::unique_ptr<TOMDObjAddr> DeriveFromLink(TDSLink& link);

  TSrvListHost& host_;
  TSrvListFilters filters_;
  std::unique_ptr<TOMDObjAddr> ownerObject_;
  std::unique_ptr<TAtomPath> listPath_;
  std::unique_ptr<TAtomPath> keyPath_;
  std::unique_ptr<TOMAttrAddr> keyAttr_;
  std::unique_ptr<TSignal> onCheckObject_;
  std::unique_ptr<TSignal> onDescribeFilters_;
  TDSLink* listLink_ = nullptr;  // not owned: checked against the master links before use
  std::unique_ptr<TStructValImpl> ownerValue_;
  std::unique_ptr<TCustomVal> listNode_;  // the list value read
  TListVal* list_ = nullptr;              // listNode_ as a list
  int32_t openCount_ = 0;
  uint32_t ownerState_ = 0;
  uint32_t listState_ = 0;
  bool columnsChanged_ = true;
  std::unique_ptr<TCortegeReader> currentReader_;
  std::unique_ptr<TCortegeReader> rowReader_;
  int32_t direction_ = 1;
  struct TQueuedBuild {
    std::unique_ptr<TAtomDataAddr> Object;
    std::unique_ptr<TAtomPath> Path;
  };
  std::vector<TQueuedBuild> queue_;
};

// Writes a line to the channel "SC_ServerDS".
void SrvListLog(std::string_view text);

}  // namespace zn
