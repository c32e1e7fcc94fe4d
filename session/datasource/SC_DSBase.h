// The data-source base: what the client half and the server half of a data source share,
// the group that numbers a session's sources, and the numbered arrays of sources.
//
// A data source is the selection of objects one part of a form works on. It exists
// twice, once in the client session and once in the server session, paired by its number
// in its session's group. The two halves talk over three channels of the session's
// transport, named after the class and the number of each half: "%s%d" for commands,
// "%sMaker%d" for the replicated settings tree and "%sVars%d" for the variables.
//
// Settings both halves must agree on live in the settings tree (a replicated value tree):
// a setting written on one half reaches the other without a command of its own. Node map
// (children of the tree's root):
//
//   1 Name (STR)             2 ClassAddr (type address)     3 IsList (BOOL)
//   4 RowCount (INT)         7 Closing (BOOL)               9 UserFilterUsed (BOOL)
//   10 DependModify (BOOL)   11 ForceMasterModifyApply (BOOL)
//   12 DefSortingAttrAddr (attribute address)              17 InvertList (BOOL)
//   14 ActiveLink (INT: 1-based index in MasterLinks, 0 none)
//   18 FixedType (INT, an IDT)                              20 RecursiveRef (attribute
//   address)                 21 ScriptFilter (STR)
//   5 holds the trees of the links to the masters (SC_DSLinks.h).
//   15 AttrOptions (the attribute options block, SC_DSColumns.h): written by
//   FlushAttrOptions only after a change, so that a setter need not send it each time.
//   Written by the client half: 8 UserFilter (a formula block, DataValueFormula.h),
//   13 DynamicFilters (child k: the formula block of dynamic filter k, empty for a
//   removed one), 16 SortingProps (the sorting block, SC_DSColumns.h).
//
// A missing node reads as '', False, 0 or nil. Nodes 6 and 19 are never written.
//
// Invariants:
// - A class address never holds an attribute path: such an address is refused before it
//   is stored or sent, and the settings tree refuses one from the peer before it is
//   written.
// - Source numbers and directory indices lie between 1 and kMaxDSNumber; a number from
//   outside the range is refused before any array grows.
// - A source is in the slot of its Number in its group and, with a DirectoryIndex and a
//   Directory, in that slot of the directory; freeing the source clears both slots, and
//   freeing a directory clears the Directory of every source in it.
// - Global variables are read from the list the group binds to every source it holds;
//   a read with no list bound is refused.
// - A block node from the peer (8, the children of 13, 15, 16) holds a whole cell object
//   that its reader accepts; anything else is refused before it is written, so the
//   block in force stays.
//
// A source and its group are used by one thread: on the client the main thread, on the
// server the thread of the session's connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectMaker.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omDataSource.h"
#include "session/core/SC_Core.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/DistributedMaker.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_DSFilter.h"
#include "session/datasource/SC_DSLinks.h"
#include "session/datasource/Variables.h"
#include "session/transport/Transport.h"

namespace zn {

class TCustomDataSource;
class TDSDirectory;
class TDSGroup;

// The highest source number and directory index accepted.
inline constexpr int32_t kMaxDSNumber = 65535;

// Nodes of the settings tree.
inline constexpr int32_t kDSNodeName = 1;
inline constexpr int32_t kDSNodeClassAddr = 2;
inline constexpr int32_t kDSNodeIsList = 3;
inline constexpr int32_t kDSNodeRowCount = 4;
inline constexpr int32_t kDSNodeClosing = 7;
inline constexpr int32_t kDSNodeUserFilter = 8;
inline constexpr int32_t kDSNodeUserFilterUsed = 9;
inline constexpr int32_t kDSNodeDependModify = 10;
inline constexpr int32_t kDSNodeForceMasterModifyApply = 11;
inline constexpr int32_t kDSNodeDefSortingAttrAddr = 12;
inline constexpr int32_t kDSNodeDynamicFilters = 13;
inline constexpr int32_t kDSNodeActiveLink = 14;
inline constexpr int32_t kDSNodeAttrOptions = 15;
inline constexpr int32_t kDSNodeSortingProps = 16;
inline constexpr int32_t kDSNodeInvertList = 17;
inline constexpr int32_t kDSNodeFixedType = 18;
inline constexpr int32_t kDSNodeRecursiveRef = 20;
inline constexpr int32_t kDSNodeScriptFilter = 21;

// --- TDSArray ----------------------------------------------------------------------

// Sources by 1-based slot. With Owning set the array frees the sources it holds when it
// is freed.
class TDSArray : public TObject {
  ZN_CLASS(TDSArray, TObject)

 public:
  TDSArray() = default;
  ~TDSArray() override;
  TDSArray(const TDSArray&) = delete;
  TDSArray& operator=(const TDSArray&) = delete;

  int32_t Count() const { return static_cast<int32_t>(slots_.size()); }
  // The lowest empty slot, else Count + 1.
  int32_t FirstFreeNumber() const;
  int32_t NextNumber() const { return Count() + 1; }
  // Nil for 0, a negative number or one above Count.
  TCustomDataSource* GetSource(int32_t n) const;
  // Grows the array to n slots as needed, stores the source (nil empties the slot) and
  // fires OnChange. A number below 1 or above kMaxDSNumber raises EZnException, the
  // array unchanged.
  void Put(int32_t n, TCustomDataSource* source);

  bool Owning = false;
  // Fired after every change of a slot.
  std::function<void(TDSArray& array)> OnChange;

 private:
  std::vector<TCustomDataSource*> slots_;
};

// Raises EZnException unless 1 <= n <= kMaxDSNumber.
void CheckDSNumber(int32_t n);

// Diagnostics: writes the sources of the array into a new XML file of this user's private
// temporary folder (the sub-folder CELL_OBJ_SHOW_FOLDER, cleared of old files at start-up),
// hands it to the desktop's default program without waiting (as CellObjShow does; no
// program or a failing one is only logged) and answers the file's path. Under the
// document element, one element "%s%d" (class name, slot) per source holding "Info" (its
// debug caption), "IsList" and, when it has master links, "MasterLinks" with one element
// "%s%d" (class name, 1-based position) per link holding "MasterDS" (the master's number,
// 0 without one), "IsStatic", "RefAttr" (the text of MasterRefAddr), "Blocked" and
// "Owner". A file that cannot be made or written raises.
std::string DumpDSArray(const TDSArray& array);

// --- TDSDirectory ------------------------------------------------------------------

// The directory of one form: slot n holds the source whose DirectoryIndex is n.
class TDSDirectory : public TDSArray {
  ZN_CLASS(TDSDirectory, TDSArray)

 public:
  TDSDirectory() = default;
  // Clears the Directory of every source in it.
  ~TDSDirectory() override;

  // A source without DirectoryIndex raises "DS.DirectoryIndex не присвоен", an occupied
  // index "DS с заданным индексом уже зарегистрирован".
  void Register(TCustomDataSource& source);
  // An index that holds no source raises "DS с заданным индексом не зарегистрирован".
  void Unregister(TCustomDataSource& source);
  // The registered source of the lowest index whose class is the type or, with
  // compatible, whose class is the type or one of its ancestors; nil when none.
  TCustomDataSource* FindByClass(const TOMTypeAddr& typeAddr, bool compatible) const;
};

// --- TCustomDataSource -------------------------------------------------------------

class TCustomDataSource : public TCoreComponent, public TOMDataSource, public TDSColumnsOwner {
  ZN_CLASS(TCustomDataSource, TCoreComponent)

 public:
  // The settings tree, the own variable list (owner: the source); ForceMasterModifyApply
  // set.
  explicit TCustomDataSource(TComponent* owner = nullptr);
  // The same, with a column list that owns its columns or not.
  TCustomDataSource(TComponent* owner, bool ownsColumns);
  // Frees the current object, leaves the directory, frees the command channel and the
  // tree, then leaves the group.
  ~TCustomDataSource() override;

  // --- Settings tree accessors -----------------------------------------------------

  std::string GetName() const override;
  void SetName(std::string_view name);
  // Nil when node 2 is empty.
  const TOMTypeAddr* GetClassAddr() const override;
  // An address with an attribute path raises "Недопустим адрес класса с путем" before
  // anything is stored or sent; otherwise the address is written, then ClassChanged.
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> addr);
  bool GetIsList() const override;
  void SetIsList(bool value);
  int32_t GetRowCount() const;
  void SetRowCount(int32_t value);
  bool GetClosingFlag() const;
  void SetClosingFlag(bool value);
  bool GetUserFilterUsed() const;
  void SetUserFilterUsed(bool value);
  bool GetDependModify() const;
  void SetDependModify(bool value);
  bool GetForceMasterModifyApply() const;
  void SetForceMasterModifyApply(bool value);
  const TOMAttrAddr* GetDefSortingAttrAddr() const;
  void SetDefSortingAttrAddr(std::unique_ptr<TOMAttrAddr> addr);
  bool GetInvertList() const;
  void SetInvertList(bool value);
  int32_t GetFixedType() const;
  void SetFixedType(int32_t idt);
  const TOMAttrAddr* GetRecursiveRef() const;
  void SetRecursiveRef(std::unique_ptr<TOMAttrAddr> addr);
  std::string GetScriptFilter() const;
  void SetScriptFilter(std::string_view text);
  // The master link at node 14's 1-based index; nil for 0 or beyond the list.
  TDSLink* GetActiveLink() const;
  // The link's index + 1, 0 for nil or a link not in MasterLinks.
  void SetActiveLink(TDSLink* link);

  // --- Attribute options ----------------------------------------------------------

  // The options of this source's attributes (owned), for its class.
  TDSAttrOptions& AttrOptions() const;
  // Replaces the options (taken over; nil keeps the current ones) and marks them changed.
  void SetAttrOptions(std::unique_ptr<TDSAttrOptions> options);
  // Writes the options block into node 15 when the options are marked changed, then
  // clears the mark.
  void FlushAttrOptions();

  // --- Class and current object ----------------------------------------------------

  // The type of FixedType when it is not 0, else the type of ClassAddr; nil when none.
  std::shared_ptr<TOMType> GetClassType() const override;
  // "%s (%s)": Name and the text of ClassAddr.
  std::string GetDebugCaption() const;
  // Replaces the current object (taken over); CurrentChanged only when the object's IDO
  // differs from the previous one (nil counts as none).
  void SetCurrentObject(std::unique_ptr<TOMDObjAddr> addr);
  // Drops the current object without notification.
  void ClearCurrentObject() { currentObject_.reset(); }

  // --- Links -----------------------------------------------------------------------

  // The links to this source's masters (owned) and the links that use it as master.
  const TDSLinkList& MasterLinks() const { return masterLinks_; }
  const TDSLinkList& SlaveLinks() const { return slaveLinks_; }
  // Frees a link of MasterLinks; nothing for another one.
  virtual void RemoveMasterLink(TDSLink* link);
  // A new link to master (nil raises "MasterDS = nil"). With addr: MasterRefAddr a copy
  // of it and, for an object attribute, SlaveRefAddr its inverse (with addr's element
  // when the inverse is an array or an embedding). A deleted attribute logs and answers
  // nil; without addr, unrelated classes log and answer the link without master. With
  // isStatic the master is found through the directory, else by its number.
  TDSLink* AddLink(TCustomDataSource* master, const TOMAttrAddr* addr, bool isStatic);
  // Links this source to master when a form is opened for it: through addr, by class,
  // through master's own masters, and through each single reference of this class whose
  // target is found among master and its masters. Links already there are not repeated.
  void LinkToMaster(TCustomDataSource& master, const TOMAttrAddr* addr);
  // No master link is static.
  bool HasNoStaticLink() const;
  // Copies of the SlaveRefAddr of every transfer link among MasterLinks.
  std::vector<std::unique_ptr<TOMAttrAddr>> GetTransferRefAddrs() const;
  // The address to read through link: a copy of addr, on a transfer link with the side
  // of the current object's layer put into the step of the link's attribute; nil when
  // the side cannot be told.
  std::unique_ptr<TOMAttrAddr> GetLinkedAttrAddr(const TDSLink* link,
                                                 const TOMAttrAddr& addr) const;
  // Inserts source so that masters come before their slaves: after the last of its
  // masters, else before the first of its slaves, else at the end; nothing when listed.
  static void InsertOrdered(std::vector<TCustomDataSource*>& list, TCustomDataSource& source);

  // --- Filters ---------------------------------------------------------------------

  // A new filter over a copy of ClassAddr (none without one), with this source's own
  // variables and access object, and this source as its value provider (FilterValue),
  // loaded from the formula block (nil: empty; a refused block raises). The filter
  // must not outlive the source.
  std::unique_ptr<TDSFilter> CreateFilter(PCell block = nullptr);
  // The value of an operand with an address of one of this source's filters, for the
  // object being filtered; nil in the base (the half that filters answers it).
  virtual std::unique_ptr<TAtomValue> FilterValue(TDataFormulaItem& item);

  // --- Variables -------------------------------------------------------------------

  // A global variable's value from GlobalVars (none bound raises EZnException), any
  // other from Vars; a variable not in the list raises the list's error.
  TOMValue& GetVarValue(const TOMVarAddr& addr);
  // Stores a copy of the value into the same list and marks it changed.
  void SetVarValue(const TOMVarAddr& addr, const TOMValue& value);
  // The own list; it looks its variables up in AccessObject unless its Global is set.
  TSCVarList& Vars() const { return *vars_; }
  TSCVarList* GlobalVars() const { return globalVars_; }
  // The session's global variable list (not owned); the group binds it.
  void SetGlobalVars(TSCVarList* list) { globalVars_ = list; }

  // --- Directory -------------------------------------------------------------------

  TDSDirectory* Directory() const { return directory_; }
  int32_t DirectoryIndex() const { return directoryIndex_; }
  // Leaves the old directory and enters the new one (each when there is one and the
  // source has an index).
  void SetDirectory(TDSDirectory* directory);
  // Leaves the directory, takes the index and enters the same directory again. An index
  // below 0 or above kMaxDSNumber raises EZnException, nothing changed.
  void SetDirectoryIndex(int32_t index);

  // --- Stored form and copy --------------------------------------------------------

  // The stored form at the maker's current node: child 1 the settings (SaveSettings,
  // then the published properties), child 2 the static master links as children 1..k
  // in list order, each with the link's published properties.
  void SaveTo(TObjMaker& maker);
  // Reads child 1 back (LoadSettings, then the published properties), then makes a link
  // for each child of child 2, inside one update block of the settings tree.
  void LoadFrom(TObjMaker& maker);
  // From another data source, inside one update block: Name, ClassAddr (through
  // SetClassAddr), DeleteProtect, IsList, UserFilterUsed, DependModify,
  // ForceMasterModifyApply and a copy of the attribute options (marked changed). RecursiveRef and ScriptFilter are not copied; nothing for an
  // object that is no data source.
  void Assign(const TObject& source);

  // --- The access layer's view -----------------------------------------------------

  // The selection columns (owned, owning their columns); a column made for this source
  // joins them.
  TASCList& GetColumns() override { return columns_; }
  const TASCList& Columns() const { return columns_; }
  // The cortege query of the columns of the kinds (BuildColumnsQuery) in the access
  // object, with the link's SlaveRefAddr (none without a link). No access object raises
  // EZnException.
  std::unique_ptr<TCQuery> BuildQuery(TColumnKinds kinds, const TDSLink* link) const;
  // The query of the columns of kinds 0 and 1, without a link.
  std::unique_ptr<TCQuery> BuildQuery() const override;

  // --- Virtual operations ----------------------------------------------------------

  // Carries the SlaveRefAddr of the master links, the MasterRefAddr of the slave links
  // and the default sorting attribute over to the current class.
  virtual void AdaptToClass();
  // Refuses a class address with a path ("Недопустим адрес класса с путем"), then gives
  // the attribute options the class (none without a valid address): options of
  // attributes the class lacks are dropped, the others re-targeted.
  virtual void ClassChanged();
  // The class of the other half; nil in the base.
  virtual const TClassInfo* GetPeerClass() const { return nullptr; }
  // A node of the settings tree that the peer changed: node 2 runs ClassChanged; node 15
  // reloads the attribute options, unmarked (a damaged block raises, the options stay).
  virtual void NodeChanged(PRoute path);
  // The command channel's handler; nothing in the base.
  virtual void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result);
  // After the current object changed: unless QuietCurrentChange, every slave link from
  // the last to the first hears that its master's current object changed.
  virtual void CurrentChanged();
  // A link's master changed its current object; nothing in the base.
  virtual void MasterObjectChanged(TDSLink& link);
  // A link was given another master; nothing in the base.
  virtual void LinkMasterChanged(TDSLink& link);
  // A new link whose slave is this source.
  virtual TDSLink* CreateLink();
  // Names the three channels after this class, the peer class and Number and opens
  // them on the group's transport. Without a group, a transport or a peer class it
  // raises EZnException.
  virtual void Connect();
  // Opens the master links.
  virtual void Open();
  virtual TOMDObjAddr* GetCurrentObject() const { return currentObject_.get(); }
  // The named entries "Vars", "DirectoryIndex" and "AttrOptions" of the settings node.
  virtual void SaveSettings(TObjMaker& maker);
  // Reads them back: "Vars" when present, "DirectoryIndex" (0 when missing),
  // "AttrOptions" when present (then marked changed, so that the next flush sends them).
  virtual void LoadSettings(TObjMaker& maker);

  // --- State -----------------------------------------------------------------------

  TDistributedMaker& Tree() const { return *tree_; }
  TTransportConnection* CommandChannel() const { return commandChannel_.get(); }
  TDSGroup* Group() const { return group_; }
  int32_t Number() const { return number_; }

  bool DeleteProtect = false;
  // Set by the form entity while the form loads.
  bool Loading = false;
  // While set, a change of the current object does not notify.
  bool QuietCurrentChange = false;

 private:
  friend class TDSGroup;
  friend class TDSDirectory;
  friend class TDSLink;
  friend void RegisterDSBase();

  TOMAddr* NodeAddr(int32_t node) const { return tree_->GetAddr(node); }
  // The link-by-class step and the steps through master's own masters of LinkToMaster.
  void LinkThroughMasters(TCustomDataSource& master, TOMType& own);
  // The step of LinkToMaster through this class's single references.
  void LinkThroughReferences(TCustomDataSource& master, TOMType& own);
  // Child 2 of the stored form.
  void SaveLinks(TObjMaker& maker);
  void LoadLinks(TObjMaker& maker);
  // GlobalVars for a global variable (none bound raises), else Vars.
  TSCVarList& VarListOf(const TOMVarAddr& addr) const;

  int32_t number_ = 0;
  std::unique_ptr<TDistributedMaker> tree_;
  int32_t directoryIndex_ = 0;
  TDSDirectory* directory_ = nullptr;  // not owned
  std::unique_ptr<TOMDObjAddr> currentObject_;
  TSCVarList* vars_;                   // a component of the source
  TSCVarList* globalVars_ = nullptr;   // not owned
  std::unique_ptr<TDSAttrOptions> attrOptions_;
  // Freed after the destructor's body: the list frees (owning) or detaches its columns.
  TASCList columns_;
  std::unique_ptr<TTransportConnection> commandChannel_;
  TDSGroup* group_ = nullptr;  // not owned
  TDSLinkList masterLinks_;     // owned links
  TDSLinkList slaveLinks_;      // links owned by their slaves
  // While the published properties load, the address properties answer nil, so that the
  // saver hands them new addresses through their setters instead of changing the
  // cached ones in place.
  bool propsLoading_ = false;
};

// --- TDSGroup ----------------------------------------------------------------------

class TDSGroup : public TCoreComponent, public TSessionDSGroup {
  ZN_CLASS(TDSGroup, TCoreComponent)

 public:
  explicit TDSGroup(TComponent* owner = nullptr);
  // Frees the group channel, then the array (and with it the sources when Owning).
  ~TDSGroup() override;

  // A new source of the data-source class with that number, or the first free number
  // for 0, connected. A used number raises "Источник данных с заданным индексом уже
  // зарегистрирован", nothing created; a class that is no data source, a number out of
  // range or a failing Connect raise, the new source freed and the slot left empty.
  TCustomDataSource* AddSource(const TClassInfo& dsClass, int32_t number);
  // Empties the source's slot without freeing it; nothing while the group is freed.
  virtual void RemoveSource(TCustomDataSource& source);
  // Opens the group channel; nothing in the base.
  virtual void Connect() {}

  int32_t Count() const { return sources_ ? sources_->Count() : 0; }
  TCustomDataSource* GetSource(int32_t number) const {
    return sources_ ? sources_->GetSource(number) : nullptr;
  }
  TDSArray& Sources() const { return *sources_; }

  // Frees the old group channel and keeps the new one.
  void SetConnection(std::unique_ptr<TTransportConnection> channel);
  TTransportConnection* GroupChannel() const { return groupChannel_.get(); }
  // Stores the transport, then Connect.
  void SetTransport(TCustomTransport* transport);
  TCustomTransport* Transport() const { return transport_; }
  void BindTransport(TCustomTransport* transport) override { SetTransport(transport); }

  // The session's global variable list (not owned), bound to every source held now and
  // to every source made later; nil unbinds.
  void SetGlobalVars(TSCVarList* list);
  TSCVarList* GlobalVars() const { return globalVars_; }

 private:
  TCustomTransport* transport_ = nullptr;  // not owned
  std::unique_ptr<TTransportConnection> groupChannel_;
  std::unique_ptr<TDSArray> sources_;
  TSCVarList* globalVars_ = nullptr;  // not owned
  bool destroying_ = false;
};

// Start-up of the unit: the published properties of the data sources.
void RegisterDSBase();
void UnregisterDSBase();

}  // namespace zn
