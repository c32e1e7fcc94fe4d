/*
 * Keeps the settings of a data source in a replicated tree and holds the sources in numbered
 * arrays, in form directories and in the group that creates them. Setters write straight into the
 * tree; what the peer sends is checked before it is stored, and the source then reacts to the
 * nodes that have state outside the tree, the class and the attribute options. A group places a
 * new source in its slot and then connects it, so the group needs its transport before the first
 * source is added. Destruction runs backwards through the same ties: links, directory slot,
 * channels, group slot.
 */
#include "session/datasource/SC_DSBase.h"

#include <algorithm>
#include <utility>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omValueSaver.h"

namespace zn {

namespace {

// The settings tree of a source: address nodes from the peer must hold an address of the
// class the node keeps, a class address must not hold a path, and a block node must hold
// a block its reader accepts. All are refused before anything is written, so the value in
// force stays. Blocks are probed on objects of their own, so nothing of the source
// changes and nothing is logged for them.
class TDSSettingsTree : public TDistributedMaker {
  ZN_CLASS(TDSSettingsTree, TDistributedMaker)

 protected:
  // Raising is how a node is refused, and a plain return lets it through. The first step of the
  // path picks the rule and the length tells how deep the write goes; a null cell means that the
  // node is being cleared.
  void CheckReceived(PRoute path, PCell cell) override {
    const int32_t length = RouteLength(path);
    const int32_t node = RouteAt(path, 0);
    if (node == kDSNodeLinks) {
      // A path of length 3 is the links node, a link, then a field of that link, so step 2 names
      // the field. Other depths hold no address to test here.
      if (cell != nullptr && length == 3) CheckLinkNode(RouteAt(path, 2), cell);
      return;
    }
    if (node == kDSNodeDynamicFilters) {
      // A child per filter; the node itself is only ever cleared as a whole.
      if (length > 2) RaiseError("Задан неверный путь"_cp);
      // Clearing one filter, or the whole node, is allowed at either depth.
      if (cell == nullptr) return;
      // At length 1 a cell would replace the parent of all filters. Only a path such as {13, k}
      // may carry one, and that cell must be a formula block.
      if (length == 1) RaiseError("Узел должен хранить поддерево"_cp);
      CheckFormulaBlock(cell);
      return;
    }
    const bool blockNode = node == kDSNodeUserFilter || node == kDSNodeAttrOptions ||
                           node == kDSNodeSortingProps;
    // A path into a block node would write a node into the middle of a block.
    if (blockNode && length > 1) RaiseError("Задан неверный путь"_cp);
    // From here on there is a cell and it sits directly under the root, so the branches below need
    // no further test for null or depth.
    if (cell == nullptr || length != 1) return;
    // The type is settled before the probes below, whose readers take the cell as a block.
    if (blockNode && CellGetType(cell) != CELL_OBJECT)
      RaiseError("Ячейка узла не является блоком"_cp);
    if (node == kDSNodeClassAddr) {
      // DecodeAddr has already matched the class with TOMTypeAddr, which is what makes the
      // static_cast on the next line valid.
      std::unique_ptr<TOMAddr> addr = DecodeAddr(cell, TOMTypeAddr::StaticClass());
      if (static_cast<TOMTypeAddr&>(*addr).StepCount() > 0)
        RaiseError("Недопустим адрес класса с путем"_cp);
    } else if (node == kDSNodeDefSortingAttrAddr || node == kDSNodeRecursiveRef) {
      // The decoded address is dropped at once; decoding without an exception is the whole test.
      DecodeAddr(cell, TOMAttrAddr::StaticClass());
    } else if (node == kDSNodeUserFilter) {
      CheckFormulaBlock(cell);
    } else if (node == kDSNodeAttrOptions) {
      // Read once without a class: a damaged block raises before it is written.
      TDSAttrOptions probe;
      probe.LoadFromBlock(cell);
    } else if (node == kDSNodeSortingProps) {
      TDSSortingProps probe;
      probe.LoadFromBlock(cell);
    }
  }

 private:
  // A link's attribute addresses; the empty leaf that makes a link's node passes.
  static void CheckLinkNode(int32_t linkNode, PCell cell) {
    // Both conditions count: a cell without a type that still carries data is not the empty leaf
    // and goes on to DecodeAddr.
    const bool empty = CellGetType(cell) == CELL_NONE && CellGetDataSize(cell) == 0;
    if ((linkNode == kLinkNodeMasterRefAddr || linkNode == kLinkNodeSlaveRefAddr) && !empty)
      DecodeAddr(cell, TOMAttrAddr::StaticClass());
  }
  static void CheckFormulaBlock(PCell cell) {
    // The probe gets no class, variables or access object, so the block is judged by itself and
    // not against this source.
    TDSFilter probe;
    probe.CheckBlock(cell);
  }
  // Turns a route cell into an address object or raises. The class is checked before the object is
  // made, so a value of an unexpected class is never constructed from the cell.
  static std::unique_ptr<TOMAddr> DecodeAddr(PCell cell, const TClassInfo& expected) {
    if (CellGetType(cell) != CELL_ROUTE || CellGetDataSize(cell) < 1)
      RaiseError("Ячейка узла не является адресом"_cp);
    // The first data byte selects the value class; the size test above guarantees that this byte
    // exists.
    const TValueClassInfo* valueClass = FindValueClass(CellGetData(cell)[0]);
    if (valueClass == nullptr || !valueClass->InheritsFrom(expected))
      RaiseErrorFmt("Узел должен хранить адрес класса %s"_cp, {expected.Name});
    std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
    return std::unique_ptr<TOMAddr>(static_cast<TOMAddr*>(value.release()));
  }
};

// A nil address counts as IDO 0, so "no object" can be compared like any other value. The
// const_cast is needed because GetDataAddr is not a const method.
uint32_t IdoOf(const TOMDObjAddr* addr) {
  if (addr == nullptr) return 0;
  return const_cast<TOMDObjAddr*>(addr)->GetDataAddr().GetIdo();
}

}  // namespace

void CheckDSNumber(int32_t n) {
  if (n < 1 || n > kMaxDSNumber)
    RaiseErrorFmt("Недопустимый номер источника данных: %d"_cp, {n});
}

// --- TDSArray ----------------------------------------------------------------------

TDSArray::~TDSArray() {
  if (!Owning) return;
  // A source freed here leaves its group's array through RemoveSource; the slots are
  // taken first, so that nothing is freed twice.
  std::vector<TCustomDataSource*> held;
  // After the swap Count() is 0, so a lookup made while the sources are being freed answers nil
  // instead of a pointer to a freed one. Empty slots in held are harmless, since deleting null
  // does nothing.
  held.swap(slots_);
  for (TCustomDataSource* source : held) delete source;
}

int32_t TDSArray::FirstFreeNumber() const {
  // With slots {A, nil, C} the answer is 2; with three occupied slots it is 4. The result may
  // exceed kMaxDSNumber when the array is full, so AddSource still runs CheckDSNumber on it.
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i] == nullptr) return static_cast<int32_t>(i + 1);
  return Count() + 1;
}

TCustomDataSource* TDSArray::GetSource(int32_t n) const {
  if (n < 1 || n > Count()) return nullptr;
  return slots_[static_cast<size_t>(n - 1)];
}

// Put(5, s) on an empty array makes five slots, the first four nil. A source already in the slot
// is overwritten without being freed, even with Owning set, and emptying the last slot does not
// shrink the array, so Count() is the highest slot ever used and not the number of sources.
void TDSArray::Put(int32_t n, TCustomDataSource* source) {
  CheckDSNumber(n);
  if (n > Count()) slots_.resize(static_cast<size_t>(n), nullptr);
  slots_[static_cast<size_t>(n - 1)] = source;
  if (OnChange) OnChange(*this);
}

// --- Diagnostics -------------------------------------------------------------------

namespace {

void DumpLinks(TKeeper& entry, const TDSLinkList& links) {
  std::unique_ptr<TKeeper> list = entry.AddChild("MasterLinks");
  for (size_t i = 0; i < links.size(); ++i) {
    const TDSLink& link = *links[i];
    const int32_t position = static_cast<int32_t>(i + 1);
    std::unique_ptr<TKeeper> item =
        list->AddChild(Format("%s%d", {std::string(link.ClassName()), position}));
    item->SetChildValue("MasterDS", link.Master() != nullptr ? link.Master()->Number() : 0);
    item->SetChildValue("IsStatic", link.HasStaticMaster());
    const TOMAttrAddr* refAttr = link.GetMasterRefAddr();
    item->SetChildValue("RefAttr", refAttr != nullptr ? refAttr->GetText() : std::string());
    item->SetChildValue("Blocked", link.GetBlocked());
    item->SetChildValue("Owner", link.GetOwner());
  }
}

// Hands the file to the desktop's default program and lets it run on.
void ShowDumpFile(const std::string& path) {
  // The dump is already saved when this runs, so a failure to open it is logged and must not make
  // the dump itself fail.
  try {
    if (FindProgramOnPath("xdg-open").empty()) {
      DSLinksLog("Файл источников данных не открыт: нет программы xdg-open: "_cp + path);
      return;
    }
    DetachProgram(OpenDocument(path));
  } catch (const std::exception& e) {
    DSLinksLog(std::string("Файл источников данных не открыт: "_cp) + e.what());
  }
}

}  // namespace

std::string DumpDSArray(const TDSArray& array) {
  const std::string path = CreatePrivateTempFile(CELL_OBJ_SHOW_FOLDER, "ds", ".xml");
  try {
    TXMLFileKeeper file(path);
    std::unique_ptr<TKeeper> root = file.GetRoot();
    // The loop goes by slot number and skips gaps, so the number in an element's name stays the
    // source's slot: sources in slots 1 and 4 give elements ending in 1 and 4.
    for (int32_t n = 1; n <= array.Count(); ++n) {
      TCustomDataSource* source = array.GetSource(n);
      if (source == nullptr) continue;
      std::unique_ptr<TKeeper> entry =
          root->AddChild(Format("%s%d", {std::string(source->ClassName()), n}));
      entry->SetChildValue("Info", source->GetDebugCaption());
      entry->SetChildValue("IsList", source->GetIsList());
      if (!source->MasterLinks().empty()) DumpLinks(*entry, source->MasterLinks());
    }
    file.SaveToFile();
  } catch (...) {
    // A half-written file is of no use to the caller, who gets the exception and never learns the
    // path, so it is removed here.
    DeleteFile(path);
    throw;
  }
  // Called only after the save and outside the try block, so trouble with the viewer cannot delete
  // a finished file.
  ShowDumpFile(path);
  return path;
}

// --- TDSDirectory ------------------------------------------------------------------

TDSDirectory::~TDSDirectory() {
  // The sources live on without the directory. Their pointer is cleared here because their
  // destructor and SetDirectory would otherwise call into a freed object.
  for (int32_t i = 1; i <= Count(); ++i) {
    TCustomDataSource* source = GetSource(i);
    if (source != nullptr && source->directory_ == this) source->directory_ = nullptr;
  }
}

// Both checks come before Put, so a refused source leaves the directory as it was. The source's
// own directory pointer is not touched here; SetDirectory looks after it.
void TDSDirectory::Register(TCustomDataSource& source) {
  const int32_t index = source.DirectoryIndex();
  if (index == 0) RaiseError("DS.DirectoryIndex не присвоен"_cp);
  if (GetSource(index) != nullptr) RaiseError("DS с заданным индексом уже зарегистрирован"_cp);
  Put(index, &source);
}

void TDSDirectory::Unregister(TCustomDataSource& source) {
  const int32_t index = source.DirectoryIndex();
  if (GetSource(index) == nullptr) RaiseError("DS с заданным индексом не зарегистрирован"_cp);
  // The slot is emptied but kept, because the other sources are found by their index and must not
  // shift.
  Put(index, nullptr);
}

// The lowest index wins, not the closest match: with an ancestor class in slot 1 and the exact
// class in slot 3, the answer is slot 1 when compatible is set and slot 3 when it is not.
TCustomDataSource* TDSDirectory::FindByClass(const TOMTypeAddr& typeAddr, bool compatible) const {
  for (int32_t i = 1; i <= Count(); ++i) {
    TCustomDataSource* source = GetSource(i);
    if (source == nullptr) continue;
    const TOMTypeAddr* classAddr = source->GetClassAddr();
    if (!TOMAddr::IsValid(classAddr)) continue;
    // Equal IDTs settle the match without the access object, so an exact match is found even for a
    // source that has none.
    if (classAddr->IDT == typeAddr.IDT) return source;
    if (!compatible) continue;
    // The given type must be the source's class or inherit from it.
    TOMGlobal* global = source->AccessObject();
    if (global == nullptr) continue;
    std::shared_ptr<TOMType> given = global->GetTypeByAddr(typeAddr);
    std::shared_ptr<TOMType> own = global->GetTypeByAddr(*classAddr);
    // Either type may fail to resolve; such a source is passed over and the search goes on.
    if (given && own && given->Decl()->GetISA(own->Decl())) return source;
  }
  return nullptr;
}

// --- TCustomDataSource -------------------------------------------------------------

TCustomDataSource::TCustomDataSource(TComponent* owner) : TCustomDataSource(owner, true) {}

TCustomDataSource::TCustomDataSource(TComponent* owner, bool ownsColumns)
    : TCoreComponent(owner),
      tree_(TObjMaker::CreateNew<TDSSettingsTree>()),
      vars_(new TSCVarList(this)),
      attrOptions_(std::make_unique<TDSAttrOptions>()),
      columns_(ownsColumns) {
  tree_->OnNodeChange = [this](TDistributedMaker&, PRoute path) { NodeChanged(path); };
  // A missing node reads as False, so a setting that starts out as true has to be written
  // explicitly.
  SetForceMasterModifyApply(true);
  // A callback instead of a stored pointer, so the list asks for the access object at the moment
  // of a lookup and sees one that was set or replaced after construction.
  vars_->AccessOf = [this] { return AccessObject(); };
}

TCustomDataSource::~TCustomDataSource() {
  // The list outlives this body (a component of the source): it no longer asks the source.
  vars_->AccessOf = nullptr;
  // The links that use this source lose their master; the links to its masters go, before
  // the settings tree their trees are linked into.
  while (!slaveLinks_.empty()) slaveLinks_.back()->SetMaster(nullptr);
  while (!masterLinks_.empty()) delete masterLinks_.back();
  currentObject_.reset();
  // The slot is cleared only when it really holds this source. Put is used instead of Unregister
  // because Unregister raises on an empty slot, and an exception leaving a destructor ends the
  // program.
  if (directory_ != nullptr && directoryIndex_ != 0 &&
      directory_->GetSource(directoryIndex_) == this) {
    directory_->Put(directoryIndex_, nullptr);
  }
  directory_ = nullptr;
  commandChannel_.reset();
  tree_.reset();
  // By now the tree and the command channel are gone, so an override of RemoveSource may use the
  // source's number and identity but not its settings.
  if (group_ != nullptr) group_->RemoveSource(*this);
}

std::string TCustomDataSource::GetName() const { return tree_->ReadStr(kDSNodeName); }
void TCustomDataSource::SetName(std::string_view name) { tree_->WriteStr(kDSNodeName, name); }

const TOMTypeAddr* TCustomDataSource::GetClassAddr() const {
  // The cast answers nil both for an empty node and for an address of another class.
  return dynamic_cast<const TOMTypeAddr*>(NodeAddr(kDSNodeClassAddr));
}

void TCustomDataSource::SetClassAddr(std::unique_ptr<TOMTypeAddr> addr) {
  // Checked before the write: a refused address is neither kept nor sent.
  if (addr != nullptr && addr->StepCount() > 0) RaiseError("Недопустим адрес класса с путем"_cp);
  // The tree receives a plain pointer while addr keeps ownership, so the caller's object is freed
  // when this method returns.
  tree_->SetAddr(kDSNodeClassAddr, addr.get());
  ClassChanged();
}

bool TCustomDataSource::GetIsList() const { return tree_->ReadBool(kDSNodeIsList); }
void TCustomDataSource::SetIsList(bool value) { tree_->WriteBool(kDSNodeIsList, value); }
int32_t TCustomDataSource::GetRowCount() const { return tree_->ReadInt(kDSNodeRowCount); }
void TCustomDataSource::SetRowCount(int32_t value) { tree_->WriteInt(kDSNodeRowCount, value); }
bool TCustomDataSource::GetClosingFlag() const { return tree_->ReadBool(kDSNodeClosing); }
void TCustomDataSource::SetClosingFlag(bool value) { tree_->WriteBool(kDSNodeClosing, value); }

bool TCustomDataSource::GetUserFilterUsed() const {
  return tree_->ReadBool(kDSNodeUserFilterUsed);
}
void TCustomDataSource::SetUserFilterUsed(bool value) {
  tree_->WriteBool(kDSNodeUserFilterUsed, value);
}
bool TCustomDataSource::GetDependModify() const { return tree_->ReadBool(kDSNodeDependModify); }
void TCustomDataSource::SetDependModify(bool value) {
  tree_->WriteBool(kDSNodeDependModify, value);
}
bool TCustomDataSource::GetForceMasterModifyApply() const {
  return tree_->ReadBool(kDSNodeForceMasterModifyApply);
}
void TCustomDataSource::SetForceMasterModifyApply(bool value) {
  tree_->WriteBool(kDSNodeForceMasterModifyApply, value);
}

const TOMAttrAddr* TCustomDataSource::GetDefSortingAttrAddr() const {
  return dynamic_cast<const TOMAttrAddr*>(NodeAddr(kDSNodeDefSortingAttrAddr));
}
void TCustomDataSource::SetDefSortingAttrAddr(std::unique_ptr<TOMAttrAddr> addr) {
  tree_->SetAddr(kDSNodeDefSortingAttrAddr, addr.get());
}

bool TCustomDataSource::GetInvertList() const { return tree_->ReadBool(kDSNodeInvertList); }
void TCustomDataSource::SetInvertList(bool value) { tree_->WriteBool(kDSNodeInvertList, value); }
int32_t TCustomDataSource::GetFixedType() const { return tree_->ReadInt(kDSNodeFixedType); }
void TCustomDataSource::SetFixedType(int32_t idt) { tree_->WriteInt(kDSNodeFixedType, idt); }

const TOMAttrAddr* TCustomDataSource::GetRecursiveRef() const {
  return dynamic_cast<const TOMAttrAddr*>(NodeAddr(kDSNodeRecursiveRef));
}
void TCustomDataSource::SetRecursiveRef(std::unique_ptr<TOMAttrAddr> addr) {
  tree_->SetAddr(kDSNodeRecursiveRef, addr.get());
}

std::string TCustomDataSource::GetScriptFilter() const {
  return tree_->ReadStr(kDSNodeScriptFilter);
}
void TCustomDataSource::SetScriptFilter(std::string_view text) {
  tree_->WriteStr(kDSNodeScriptFilter, text);
}

TDSLink* TCustomDataSource::GetActiveLink() const {
  // The node holds a 1-based position and the list is 0-based: a stored 1 gives index 0, and the
  // stored 0 for "none" gives -1, which finds no link.
  return DSLinkAt(masterLinks_, tree_->ReadInt(kDSNodeActiveLink) - 1);
}

// The third link of the list is written as 3. A position is stored because a pointer would mean
// nothing to the other half.
void TCustomDataSource::SetActiveLink(TDSLink* link) {
  const auto found = std::find(masterLinks_.begin(), masterLinks_.end(), link);
  const int32_t index =
      link != nullptr && found != masterLinks_.end()
          ? static_cast<int32_t>(found - masterLinks_.begin()) + 1
          : 0;
  tree_->WriteInt(kDSNodeActiveLink, index);
}

// A fixed type overrides the class address completely. If it cannot be resolved the result is nil,
// with no fallback to ClassAddr.
std::shared_ptr<TOMType> TCustomDataSource::GetClassType() const {
  const int32_t fixedType = GetFixedType();
  if (fixedType == 0) return TOMDataSource::GetClassType();
  TOMGlobal* global = AccessObject();
  if (global == nullptr) return nullptr;
  return global->GetTypeByAddr(TOMTypeAddr(fixedType));
}

// A source named "Orders" without a class gives "Orders ()".
std::string TCustomDataSource::GetDebugCaption() const {
  const TOMTypeAddr* classAddr = GetClassAddr();
  const std::string classText = classAddr != nullptr ? classAddr->GetText() : std::string();
  return GetName() + " (" + classText + ")";
}

void TCustomDataSource::SetCurrentObject(std::unique_ptr<TOMDObjAddr> addr) {
  // Read before the move, because the assignment below frees the old object.
  const uint32_t before = IdoOf(currentObject_.get());
  currentObject_ = std::move(addr);
  // The new object is already in place here, so whoever is notified reads the new one. An address
  // with the same IDO still replaces the old one, only silently.
  if (IdoOf(currentObject_.get()) != before) CurrentChanged();
}

// A variable is global when the access object resolves its address to a TOMGlobalVar. Without an
// access object nothing can be told to be global, so the source's own list is used.
TSCVarList& TCustomDataSource::VarListOf(const TOMVarAddr& addr) const {
  TOMGlobal* global = AccessObject();
  const bool isGlobal =
      global != nullptr && dynamic_cast<TOMGlobalVar*>(global->GetEntity(addr).get()) != nullptr;
  if (!isGlobal) return *vars_;
  if (globalVars_ == nullptr)
    RaiseError("Источнику данных не передан список глобальных переменных"_cp);
  return *globalVars_;
}

TOMValue& TCustomDataSource::GetVarValue(const TOMVarAddr& addr) {
  return VarListOf(addr).GetValue(addr);
}

void TCustomDataSource::SetVarValue(const TOMVarAddr& addr, const TOMValue& value) {
  TSCVarList& list = VarListOf(addr);
  // The value is copied into the list's own object before ValueChanged, so that the list reports
  // the new value and not the old one.
  list.GetValue(addr).Assign(value);
  list.ValueChanged(addr);
}

void TCustomDataSource::SetDirectory(TDSDirectory* directory) {
  // Without this return, setting the same directory again would take the source out of its slot
  // and put it back, firing OnChange twice.
  if (directory == directory_) return;
  TDSDirectory* old = directory_;
  directory_ = directory;
  if (directoryIndex_ != 0 && old != nullptr) old->Unregister(*this);
  // With index 0 the directory is only remembered; SetDirectoryIndex does the registering once
  // there is an index.
  if (directoryIndex_ == 0 || directory_ == nullptr) return;
  try {
    directory_->Register(*this);
  } catch (...) {
    // Not registered: the source must not point at a directory that does not know it.
    directory_ = nullptr;
    throw;
  }
}

// Moving from index 2 to 5 empties slot 2 and fills slot 5 of the same directory. The source has
// to leave while it still carries the old index, because Unregister finds the slot by it. If slot
// 5 is occupied, Register raises and the source is left with index 5 and no directory.
void TCustomDataSource::SetDirectoryIndex(int32_t index) {
  if (index == directoryIndex_) return;
  // Checked before the source leaves its directory, so a refused number changes nothing. 0 is let
  // through because it means "no index".
  if (index != 0) CheckDSNumber(index);
  TDSDirectory* directory = directory_;
  SetDirectory(nullptr);
  directoryIndex_ = index;
  SetDirectory(directory);
}

void TCustomDataSource::SaveTo(TObjMaker& maker) {
  maker.Enter(1);
  SaveSettings(maker);
  TComponentSaver::SaveObject(*this, maker);
  maker.Leave();
  // Child 2 is written only when there is a static link; LoadFrom takes its absence to mean that
  // there are no links to load.
  if (!HasNoStaticLink()) {
    maker.Enter(2);
    SaveLinks(maker);
    maker.Leave();
  }
}

void TCustomDataSource::LoadFrom(TObjMaker& maker) {
  // The setters called during the load write many nodes, and the block groups them. Each
  // BeginUpdate needs its EndUpdate, which is why both the failing and the normal way out call it.
  tree_->BeginUpdate();
  try {
    maker.Enter(1);
    LoadSettings(maker);
    propsLoading_ = true;
    TComponentSaver::LoadObject(*this, maker);
    propsLoading_ = false;
    maker.Leave();
    if (maker.GetCell(2) != nullptr) {
      maker.Enter(2);
      LoadLinks(maker);
      maker.Leave();
    }
  } catch (...) {
    // If the flag stayed set after a failed load, the published address properties would go on
    // answering nil.
    propsLoading_ = false;
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
}

void TCustomDataSource::SaveSettings(TObjMaker& maker) {
  TComponentSaver::StoreValue(maker, "Vars", vars_->SaveTo());
  TComponentSaver::StoreValue(maker, "DirectoryIndex", IntToCell(directoryIndex_));
  // SaveToBlock returns an owned cell, and release hands the raw cell over to StoreValue.
  TComponentSaver::StoreValue(maker, "AttrOptions", AttrOptions().SaveToBlock().release());
}

void TCustomDataSource::LoadSettings(TObjMaker& maker) {
  if (PCell vars = TComponentSaver::FindValue(maker, "Vars")) vars_->LoadFrom(vars);
  PCell index = TComponentSaver::FindValue(maker, "DirectoryIndex");
  // A stored form without the entry takes the source out of its directory slot, since a missing
  // index counts as 0.
  SetDirectoryIndex(index != nullptr ? CellToInt(index) : 0);
  if (PCell options = TComponentSaver::FindValue(maker, "AttrOptions")) {
    AttrOptions().LoadFromBlock(options);
    // Set after the load, so that whatever reading the block does to the mark, the next
    // FlushAttrOptions sends these options to the peer.
    attrOptions_->Changed = true;
  }
}

void TCustomDataSource::Assign(const TObject& source) {
  const auto* other = dynamic_cast<const TCustomDataSource*>(&source);
  if (other == nullptr) return;
  tree_->BeginUpdate();
  try {
    SetName(other->GetName());
    std::unique_ptr<TOMTypeAddr> classAddr;
    if (const TOMTypeAddr* from = other->GetClassAddr()) {
      // SetClassAddr takes ownership, and the other source's address belongs to that source, so a
      // separate copy is made. If the other source has no class, nil is passed on.
      classAddr = std::make_unique<TOMTypeAddr>();
      classAddr->Assign(*from);
    }
    SetClassAddr(std::move(classAddr));
    DeleteProtect = other->DeleteProtect;
    SetIsList(other->GetIsList());
    SetUserFilterUsed(other->GetUserFilterUsed());
    SetDependModify(other->GetDependModify());
    SetForceMasterModifyApply(other->GetForceMasterModifyApply());
    // Copied after SetClassAddr on purpose: ClassChanged fits the options held at that moment to
    // the new class, and the copied ones then replace them.
    AttrOptions().Assign(*other->attrOptions_);
    attrOptions_->Changed = true;
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
}

std::unique_ptr<TCQuery> TCustomDataSource::BuildQuery(TColumnKinds kinds,
                                                       const TDSLink* link) const {
  TOMGlobal* global = AccessObject();
  if (global == nullptr) RaiseError("Источнику данных не задан объект доступа"_cp);
  return BuildColumnsQuery(*global, columns_, kinds,
                           link != nullptr ? link->GetSlaveRefAddr() : nullptr);
}

std::unique_ptr<TCQuery> TCustomDataSource::BuildQuery() const {
  return BuildQuery(kAllRowKinds, nullptr);
}

// Works against the class address currently in the tree, so it belongs after the class has been
// changed. In a master link this source is the slave, so the slave-side address is moved; in a
// slave link it is the master, so the master-side one is.
void TCustomDataSource::AdaptToClass() {
  const TOMTypeAddr* classAddr = GetClassAddr();
  TOMGlobal* global = AccessObject();
  if (classAddr == nullptr || global == nullptr) return;
  // Each address on this class is carried over; nil from the re-targeting keeps it.
  auto retarget = [&](const TOMAttrAddr* addr) -> std::unique_ptr<TOMAttrAddr> {
    return addr != nullptr ? RetargetAttrAddr(*global, *addr, *classAddr) : nullptr;
  };
  for (TDSLink* link : masterLinks_)
    if (auto moved = retarget(link->GetSlaveRefAddr())) link->SetSlaveRefAddr(std::move(moved));
  for (TDSLink* link : slaveLinks_)
    if (auto moved = retarget(link->GetMasterRefAddr())) link->SetMasterRefAddr(std::move(moved));
  if (auto moved = retarget(GetDefSortingAttrAddr())) SetDefSortingAttrAddr(std::move(moved));
}

void TCustomDataSource::ClassChanged() {
  const TOMTypeAddr* classAddr = GetClassAddr();
  if (classAddr != nullptr && classAddr->StepCount() > 0)
    RaiseError("Недопустим адрес класса с путем"_cp);
  // Class 0 stands for "no valid class" towards the options.
  AttrOptions().SetClass(TOMAddr::IsValid(classAddr) ? classAddr->IDT : 0);
}

// The getters read the tree directly, so most nodes need no reaction. Only the class and the
// attribute options have state outside the tree that must follow.
void TCustomDataSource::NodeChanged(PRoute path) {
  if (RouteLength(path) != 1) return;
  const int32_t node = RouteAt(path, 0);
  if (node == kDSNodeClassAddr) {
    ClassChanged();
  } else if (node == kDSNodeAttrOptions) {
    // The peer's options: loaded as they are, nothing left to send back.
    PCell block = tree_->GetCell(kDSNodeAttrOptions);
    // A cleared node leaves the options as they are.
    if (block == nullptr) return;
    AttrOptions().LoadFromBlock(block);
    // Without clearing the mark, the next FlushAttrOptions would send the peer its own options
    // back.
    attrOptions_->Changed = false;
  }
}

TDSAttrOptions& TCustomDataSource::AttrOptions() const {
  // The access object may be replaced by a derived class, so it is bound on each use.
  attrOptions_->SetGlobal(AccessObject());
  return *attrOptions_;
}

void TCustomDataSource::SetAttrOptions(std::unique_ptr<TDSAttrOptions> options) {
  if (options == nullptr) return;
  attrOptions_ = std::move(options);
  attrOptions_->Changed = true;
}

// Setters only mark the options as changed, so several changes cost one write. Until this runs,
// the peer keeps seeing the old block.
void TCustomDataSource::FlushAttrOptions() {
  if (!attrOptions_->Changed) return;
  // Packed, so that the node is one self-contained cell that copies byte for byte.
  PCell block = AttrOptions().SaveToBlock().release();
  CellObjPack(block);
  tree_->WriteNode(kDSNodeAttrOptions, block);
  // Cleared last: if saving or writing raises, the mark survives and the next flush tries again.
  attrOptions_->Changed = false;
}

void TCustomDataSource::HandleCommand(int32_t, TObjMaker&, TObjMaker*) {}

std::unique_ptr<TDSFilter> TCustomDataSource::CreateFilter(PCell block) {
  auto filter = std::make_unique<TDSFilter>();
  if (const TOMTypeAddr* classAddr = GetClassAddr())
    filter->SetClassAddr(std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(
        Clone(classAddr).release())));
  filter->Vars = vars_;
  filter->Global = AccessObject();
  filter->OnGetValue = [this](TDataFormulaItem& item) { return FilterValue(item); };
  // Loaded last, so that the class, the variables and the access object are already in place when
  // the formula is read.
  if (block != nullptr) filter->LoadFromBlock(block);
  return filter;
}

std::unique_ptr<TAtomValue> TCustomDataSource::FilterValue(TDataFormulaItem&) {
  return nullptr;
}

// Needs group_ and number_, which AddSource sets beforehand. The checks come before any naming, so
// a refused call leaves the names and the transport of both trees as they were. For class A with
// peer B and number 3 the settings tree is "AMaker3" and its remote name "BMaker3"; the peer half
// builds the mirror image, and so the two meet.
void TCustomDataSource::Connect() {
  TCustomTransport* transport = group_ != nullptr ? group_->Transport() : nullptr;
  if (transport == nullptr) RaiseError("Источнику данных не задан транспорт группы"_cp);
  const TClassInfo* peer = GetPeerClass();
  if (peer == nullptr) RaiseError("Не задан класс парного источника данных"_cp);
  const std::string own(ClassName());
  const std::string remote(peer->Name);
  const int32_t n = number_;
  tree_->SetName(Format("%sMaker%d", {own, n}));
  tree_->RemoteName = Format("%sMaker%d", {remote, n});
  tree_->SetTransport(transport);
  TSCVarTree& varTree = vars_->Tree();
  varTree.SetName(Format("%sVars%d", {own, n}));
  varTree.RemoteName = Format("%sVars%d", {remote, n});
  varTree.SetTransport(transport);
  // The old channel is freed first. A plain assignment would build the new channel while the old
  // one was still open under the same name.
  commandChannel_.reset();
  commandChannel_ = std::make_unique<TTransportConnection>(
      *transport,
      [this](int32_t command, TObjMaker& params, TObjMaker* result) {
        HandleCommand(command, params, result);
      },
      this, Format("%s%d", {remote, n}), Format("%s%d", {own, n}));
}

// --- Published properties ---------------------------------------------------------

void RegisterDSBase() {
  using DS = TCustomDataSource;
  // Wraps a bool getter and setter as an ordinal property: it reads as 0 or 1, and any value other
  // than 0 is taken as true.
  auto boolProp = [](const char* name, std::optional<int32_t> def, bool (DS::*get)() const,
                     void (DS::*set)(bool)) {
    return OrdinalProp<DS>(
        name, TPropKind::Boolean, def, [get](const DS& o) { return (o.*get)() ? 1 : 0; },
        [set](DS& o, int32_t v) { (o.*set)(v != 0); });
  };
  // These are the properties this class hands to TComponentSaver for SaveTo and LoadFrom. The
  // variables, the directory index and the attribute options go through SaveSettings instead,
  // while RowCount, InvertList, FixedType and DefSortingAttrAddr are not published here.
  RegisterPublishedProps(
      DS::StaticClass(),
      {
          TextProp<DS>(
              "Name", [](const DS& o) { return o.GetName(); },
              [](DS& o, std::string_view v) { o.SetName(v); }),
          ObjectProp<DS>(
              "ClassAddr", TOMTypeAddr::StaticClass(),
              [](const DS& o) -> TObject* {
                return o.propsLoading_ ? nullptr : const_cast<TOMTypeAddr*>(o.GetClassAddr());
              },
              [](DS& o, std::unique_ptr<TObject> v) {
                o.SetClassAddr(std::unique_ptr<TOMTypeAddr>(
                    &dynamic_cast<TOMTypeAddr&>(*v.release())));
              }),
          OrdinalProp<DS>(
              "DeleteProtect", TPropKind::Boolean, 0,
              [](const DS& o) { return o.DeleteProtect ? 1 : 0; },
              [](DS& o, int32_t v) { o.DeleteProtect = v != 0; }),
          boolProp("IsList", 0, &DS::GetIsList, &DS::SetIsList),
          boolProp("UserFilterUsed", std::nullopt, &DS::GetUserFilterUsed,
                   &DS::SetUserFilterUsed),
          boolProp("DependModify", std::nullopt, &DS::GetDependModify, &DS::SetDependModify),
          boolProp("ForceMasterModifyApply", std::nullopt, &DS::GetForceMasterModifyApply,
                   &DS::SetForceMasterModifyApply),
          ObjectProp<DS>(
              "RecursiveRef", TOMAttrAddr::StaticClass(),
              [](const DS& o) -> TObject* {
                return o.propsLoading_ ? nullptr : const_cast<TOMAttrAddr*>(o.GetRecursiveRef());
              },
              [](DS& o, std::unique_ptr<TObject> v) {
                o.SetRecursiveRef(std::unique_ptr<TOMAttrAddr>(
                    &dynamic_cast<TOMAttrAddr&>(*v.release())));
              }),
          TextProp<DS>(
              "ScriptFilter", [](const DS& o) { return o.GetScriptFilter(); },
              [](DS& o, std::string_view v) { o.SetScriptFilter(v); }),
      });
}

void UnregisterDSBase() { UnregisterPublishedProps(TCustomDataSource::StaticClass()); }

// --- TDSGroup ----------------------------------------------------------------------

TDSGroup::TDSGroup(TComponent* owner)
    : TCoreComponent(owner), sources_(std::make_unique<TDSArray>()) {}

TDSGroup::~TDSGroup() {
  // Freeing an owning array runs the destructors of the sources, which call back into
  // RemoveSource; the flag makes those calls return at once.
  destroying_ = true;
  // Sources the group does not free must not point at it afterwards.
  if (!sources_->Owning) {
    for (int32_t i = 1; i <= sources_->Count(); ++i) {
      if (TCustomDataSource* source = sources_->GetSource(i)) source->group_ = nullptr;
    }
  }
  groupChannel_.reset();
  sources_.reset();
}

TCustomDataSource* TDSGroup::AddSource(const TClassInfo& dsClass, int32_t number) {
  // Numbers given up by removed sources are used again, because the lowest empty slot is taken
  // first.
  if (number == 0) number = sources_->FirstFreeNumber();
  CheckDSNumber(number);
  if (sources_->GetSource(number) != nullptr)
    RaiseError("Источник данных с заданным индексом уже зарегистрирован"_cp);
  // All checks, this one included, come before the instance is made, so a refusal has nothing to
  // undo. It also makes the static_cast below valid.
  if (!dsClass.InheritsFrom(TCustomDataSource::StaticClass()))
    RaiseErrorFmt("Класс %s не является источником данных"_cp, {dsClass.Name});
  std::unique_ptr<TObject> made = dsClass.CreateInstance();
  std::unique_ptr<TCustomDataSource> source(static_cast<TCustomDataSource*>(made.release()));
  // Group and number must be set before Put and Connect: Connect takes the transport from the one
  // and the channel names from the other, and the cleanup below finds the slot through both.
  source->group_ = this;
  source->number_ = number;
  source->SetGlobalVars(globalVars_);
  try {
    sources_->Put(number, source.get());
    source->Connect();
  } catch (...) {
    // Freeing the source empties its slot through RemoveSource.
    source.reset();
    throw;
  }
  // The caller gets a plain pointer. The array frees the source later only if Owning is set;
  // otherwise someone else has to.
  return source.release();
}

void TDSGroup::RemoveSource(TCustomDataSource& source) {
  if (destroying_ || sources_ == nullptr) return;
  // Guards the slot of another source: one that was never placed, such as number 0, or whose slot
  // holds a different source, must not empty anything.
  if (sources_->GetSource(source.Number()) != &source) return;
  const bool owning = sources_->Owning;
  sources_->Owning = false;
  sources_->Put(source.Number(), nullptr);
  sources_->Owning = owning;
}

void TDSGroup::SetConnection(std::unique_ptr<TTransportConnection> channel) {
  groupChannel_ = std::move(channel);
}

// Connect here is the group's own. A source takes the transport from the group in its own Connect,
// which AddSource runs, so the transport has to be stored before sources are added.
void TDSGroup::SetTransport(TCustomTransport* transport) {
  transport_ = transport;
  Connect();
}

void TDSGroup::SetGlobalVars(TSCVarList* list) {
  // Kept for the sources AddSource makes later; the loop reaches those already held.
  globalVars_ = list;
  for (int32_t i = 1; i <= sources_->Count(); ++i) {
    if (TCustomDataSource* source = sources_->GetSource(i)) source->SetGlobalVars(list);
  }
}

}  // namespace zn
