// Links between data sources: a link ties a slave source to a master source of the same
// group; the slave shows the objects related to the master's current object.
//
// A link records which attribute relates the two classes and how it was made: statically
// (stored with the form and resolved through the form's directory, StaticMasterIndex) or
// dynamically (built at run time by LinkToMaster). Each link has its own replicated tree,
// linked under node 5 of its slave's settings tree at the first free index, so the link
// exists on both halves of the slave with the same settings: both halves create their
// links in the same order, so the k-th sub-tree pairs with the peer's k-th. Nodes of a
// link's tree:
//
//   1 MasterRefAddr (attribute address: the master's attribute reaching the slave's objects)
//   2 SlaveRefAddr (attribute address: the slave's attribute pointing back to the master)
//   4 Blocked (BOOL)   5 Owner (BOOL)   6 MasterNumber (INT: the master's number in the
//   group)   7 DynamicLevel (INT: link steps between slave and master, LinkToMaster only)
//
// Node 6 holds a number rather than the master itself, so that each half resolves the
// master within its own group, also when node 6 arrives from the peer.
//
// Invariants: a link is in exactly one master-link list (its slave's; that list owns it)
// and in at most one slave-link list (its master's; that list does not own it). Freeing a
// link takes it out of both lists; freeing a master's slave-link list leaves its links
// without master.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/platform/Rtti.h"
#include "objectmodel/access/omAddrs.h"
#include "session/datasource/DistributedMaker.h"

namespace zn {

class TCustomDataSource;

// Nodes of a link's tree.
inline constexpr int32_t kLinkNodeMasterRefAddr = 1;
inline constexpr int32_t kLinkNodeSlaveRefAddr = 2;
inline constexpr int32_t kLinkNodeBlocked = 4;
inline constexpr int32_t kLinkNodeOwner = 5;
inline constexpr int32_t kLinkNodeMasterNumber = 6;
inline constexpr int32_t kLinkNodeDynamicLevel = 7;
// The node of a source's settings tree under which its links' trees are linked.
inline constexpr int32_t kDSNodeLinks = 5;
// Relation kinds a link looks at.
inline constexpr int32_t kRelKindEmbedding = 2;
inline constexpr int32_t kRelKindTransfer = 8;

class TDSLink : public TObject {
  ZN_CLASS(TDSLink, TObject)

 public:
  // A link with an empty tree, no master and no slave.
  TDSLink();
  // Leaves the master's and the slave's lists; frees the tree and the kept object.
  ~TDSLink() override;
  TDSLink(const TDSLink&) = delete;
  TDSLink& operator=(const TDSLink&) = delete;

  // --- Tree accessors ----------------------------------------------------------------

  const TOMAttrAddr* GetMasterRefAddr() const;
  void SetMasterRefAddr(std::unique_ptr<TOMAttrAddr> addr);
  const TOMAttrAddr* GetSlaveRefAddr() const;
  void SetSlaveRefAddr(std::unique_ptr<TOMAttrAddr> addr);
  bool GetBlocked() const;
  void SetBlocked(bool value);
  bool GetOwner() const;
  void SetOwner(bool value);
  int32_t GetDynamicLevel() const;
  void SetDynamicLevel(int32_t value);
  int32_t GetMasterNumber() const;
  // When n differs from node 6: node 6 := n, then ResolveMaster.
  void SetMasterNumber(int32_t n);

  int32_t StaticMasterIndex() const { return staticMasterIndex_; }
  void SetStaticMasterIndex(int32_t index) { staticMasterIndex_ = index; }
  bool HasStaticMaster() const { return staticMasterIndex_ != 0; }

  // --- Ends ----------------------------------------------------------------------------

  TCustomDataSource* Master() const { return master_; }
  TCustomDataSource* Slave() const { return slave_; }
  // Leaves the old master's slave links, joins the new one's, then the slave's
  // LinkMasterChanged.
  void SetMaster(TCustomDataSource* master);
  // Detaches the tree from the old slave and leaves its master links; with a new slave,
  // joins its master links and links the tree under node 5 of the slave's settings tree
  // at the first free index.
  void SetSlave(TCustomDataSource* slave);

  // Master := the source of the slave's group numbered MasterNumber (nil when none).
  void ResolveMaster();
  // When the slave's directory holds a source in slot StaticMasterIndex, MasterNumber :=
  // its number.
  void ResolveStaticMaster();
  // A static link still without master number resolves it through the directory.
  void Open();

  // --- The master's current object -----------------------------------------------------

  // KeptMasterObject := a copy of the master's current object (nothing without master).
  void TakeMasterObject();
  // Takes the object on first use, then answers the kept copy (nil when none).
  TOMDObjAddr* GetMasterObject();
  // Replaces the kept object (taken over) and marks it taken.
  void SetKeptMasterObject(std::unique_ptr<TOMDObjAddr> addr);
  // The master changed its current object: TakeMasterObject, then the slave's
  // MasterObjectChanged, with the thread's session context restored afterwards, also
  // when the slave raises.
  void MasterCurrentChanged();

  // --- Questions ---------------------------------------------------------------------

  // Both ends exist and one's class is the other's or inherits from it.
  bool IsClassCompatible() const;
  // The attribute of MasterRefAddr holds a list of objects.
  bool IsListLink() const;
  // SlaveRefAddr has element 0 and its attribute the transfer relation kind.
  bool IsTransferLink() const;

  TDistributedMaker& Tree() const { return *tree_; }

 private:
  friend class TCustomDataSource;
  friend void RegisterDSLinks();

  void TreeChanged(PRoute path);

  TCustomDataSource* master_ = nullptr;  // not owned
  TCustomDataSource* slave_ = nullptr;   // not owned
  std::unique_ptr<TDistributedMaker> tree_;
  int32_t staticMasterIndex_ = 0;
  std::unique_ptr<TOMDObjAddr> keptMasterObject_;
  bool masterObjectTaken_ = false;
  // While the published properties load, the address properties answer nil, so that the
  // saver hands them new addresses through their setters.
  bool propsLoading_ = false;
};

// A plain list of links (not owned).
using TDSLinkList = std::vector<TDSLink*>;

// The index of the first link of the list whose master or slave is the source; -1 when
// none.
int32_t FindDSLink(const TDSLinkList& list, const TCustomDataSource* source);
// The link at a 0-based index; nil outside the list.
TDSLink* DSLinkAt(const TDSLinkList& list, int32_t index);

// Start-up of the unit: its log channel "SC_DataSource" and the published properties of
// the links (StaticMasterIndex, MasterRefAddr, SlaveRefAddr, Blocked, Owner).
void RegisterDSLinks();
void UnregisterDSLinks();
// Writes a line to the channel "SC_DataSource".
void DSLinksLog(std::string_view text);

}  // namespace zn
