/*
 * Presents the properties of objects as keyed descriptors, with editors on one side and adapters
 * that read and write the object on the other. An editor's change goes through its descriptor's
 * signal to the adapter's WriteProp and, in a multiple selection, on to the descriptors with the
 * same key of the other objects. Property lists own the descriptors; an adapter goes when its last
 * descriptor does, or earlier when its owner deletes it, and destroy hooks unhook the survivors.
 * An adapter class must be described with its operations before it is registered.
 */
#include "designer/properties/ComProps.h"

#include <algorithm>
#include <map>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn::ComProps {

// --- TComPropEditor ------------------------------------------------------------------

TComPropEditor::~TComPropEditor() {
  // The descriptor keeps a raw pointer to the editor, so the editor must leave its list here. A
  // descriptor that died first has already set descriptor_ to null.
  if (descriptor_ != nullptr) descriptor_->Unbind(*this);
}

void TComPropEditor::Changed() {
  if (descriptor_ != nullptr) descriptor_->FireChanged();
}

bool TComPropEditor::IsEnabled() const {
  return descriptor_ != nullptr && descriptor_->IsEnabled();
}

// --- TComPropCustom ------------------------------------------------------------------

TComPropCustom::TComPropCustom() : changeSignal_(std::make_unique<TSignal>()) {}

// The adapter is told first and may delete itself inside this call, when this was its last
// descriptor. The signal is released last, so it still exists while the adapter drops its
// connections.
TComPropCustom::~TComPropCustom() {
  if (OnDestroy) {
    auto onDestroy = std::move(OnDestroy);
    OnDestroy = nullptr;
    onDestroy(this);
  }
  // Editors may outlive the descriptor: with a null link they report disabled and their Changed
  // does nothing.
  for (TComPropEditor* editor : editors_) editor->descriptor_ = nullptr;
  editors_.clear();
  changeSignal_.reset();
}

void TComPropCustom::InitProp(std::string_view key, std::string_view category,
                              std::string_view imageName, std::string_view caption) {
  Key = key;
  Category = category;
  Caption = caption;
  // An empty name keeps the image already set, whereas CreateCopy takes over the source's name
  // even when it is empty.
  if (!imageName.empty()) ImageName = imageName;
  PropCreated();
}

// Carries over the describing fields and then runs PropCreated, as InitProp does. The value, the
// hooks and the bound editors are not copied here.
std::unique_ptr<TComPropCustom> TComPropCustom::CreateCopy(const TComPropCustom& source) {
  std::unique_ptr<TComPropCustom> copy = NewOfOwnClass(source);
  copy->Category = source.Category;
  copy->Key = source.Key;
  copy->Caption = source.Caption;
  copy->ImageName = source.ImageName;
  copy->PropCreated();
  return copy;
}

// A caption starting with '%' has its first word cut off: "%10 Width" gives "Width", while
// "%Width" has no blank and gives an empty string.
std::string TComPropCustom::GetCaption() const {
  if (Caption.empty() || Caption[0] != '%') return Caption;
  const size_t blank = Caption.find(' ');
  if (blank == std::string::npos) return {};
  return Trim(std::string_view(Caption).substr(blank + 1));
}

void TComPropCustom::Bind(TComPropEditor& editor) {
  // Binding twice to the same descriptor must not add a second entry, or the editor would be
  // refreshed twice. An editor bound elsewhere leaves that descriptor first, so it has one
  // descriptor at most.
  if (editor.descriptor_ == this) return;
  if (editor.descriptor_ != nullptr) editor.descriptor_->Unbind(editor);
  editor.descriptor_ = this;
  editors_.push_back(&editor);
}

// Call it for an editor of this descriptor: the editor's link is cleared without checking where it
// points.
void TComPropCustom::Unbind(TComPropEditor& editor) {
  editors_.erase(std::remove(editors_.begin(), editors_.end(), &editor), editors_.end());
  editor.descriptor_ = nullptr;
}

std::unique_ptr<TListPropEditor> TComPropCustom::NewListEditor() {
  std::unique_ptr<TListPropEditor> editor = CreateListEditor();
  if (editor) {
    // Binding comes before the first display, because the editor reaches its descriptor and its
    // enabled state through this link. A class that creates no list editor yields null.
    Bind(*editor);
    editor->ShowValue();
  }
  return editor;
}

std::unique_ptr<TTBPropEditor> TComPropCustom::NewToolBarEditor() {
  std::unique_ptr<TTBPropEditor> editor = CreateToolBarEditor();
  if (editor) {
    Bind(*editor);
    editor->UpdateEnabled();
  }
  return editor;
}

void TComPropCustom::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  Changed();
  // A copy: an editor's handler may drop editors of this descriptor.
  const std::vector<TComPropEditor*> editors = editors_;
  for (TComPropEditor* editor : editors) editor->UpdateEnabled();
  // Values are shown again only on enabling, and after the loop above has updated the enabled
  // state of the editors.
  if (value)
    for (TComPropEditor* editor : editors) editor->ShowValue();
}

// Refreshes the editors without sending the signal, so nothing is written to the object.
// FireChanged is the counterpart: it sends the signal and leaves the editors alone.
void TComPropCustom::ValueChanged() {
  const std::vector<TComPropEditor*> editors = editors_;
  for (TComPropEditor* editor : editors) editor->ShowValue();
}

void TComPropCustom::FireChanged() {
  changeSignal_->Send(this, nullptr, 0);
}

void TComPropCustom::AssignAndFire(const TComPropCustom& source) {
  AssignValue(source);
  FireChanged();
}

// The hook leads to the adapter's ReadProp. Without an adapter, or once it is gone, this does
// nothing.
void TComPropCustom::Reload() {
  if (OnRead) OnRead(this);
}

// --- TComPropAdapter -----------------------------------------------------------------

TComPropAdapter::TComPropAdapter() : connections_(TSignalConnections::CreateFor(this)) {}

TComPropAdapter::~TComPropAdapter() {
  // Keeps DescriptorDestroyed from deleting this adapter a second time while its destructor runs.
  destroying_ = true;
  if (OnDestroy) {
    auto onDestroy = std::move(OnDestroy);
    OnDestroy = nullptr;
    onDestroy(this);
  }
  connections_.reset();
  // Descriptors placed in a list belong to it: they only stop reaching this adapter.
  for (TComPropCustom* descriptor : props_) {
    // The hooks capture this adapter and must go before newProps_ is cleared, since descriptors
    // not yet taken by a list are destroyed there.
    descriptor->OnDestroy = nullptr;
    descriptor->OnRead = nullptr;
  }
  props_.clear();
  newProps_.clear();
}

// The adapter keeps a raw pointer in props_ for its whole life, but ownership waits in newProps_
// only until TakeNewProps hands it on. The hooks set here stay in force after that.
TComPropCustom* TComPropAdapter::AddProp(std::unique_ptr<TComPropCustom> descriptor) {
  if (!descriptor) return nullptr;
  TComPropCustom* prop = descriptor.get();
  props_.push_back(prop);
  newProps_.push_back(std::move(descriptor));
  prop->OnDestroy = [this](TComPropCustom* d) { DescriptorDestroyed(d); };
  prop->OnRead = [this](TComPropCustom* d) { ReadIfAttached(d); };
  connections_->Connect(prop->ChangeSignal(), SignalMethod<&TComPropAdapter::DescriptorChanged>(this));
  return prop;
}

std::vector<std::unique_ptr<TComPropCustom>> TComPropAdapter::TakeNewProps() {
  return std::move(newProps_);
}

// A null object skips Init, and later change signals and reloads are then ignored, so descriptors
// can be listed without an object behind them.
void TComPropAdapter::SetEntity(TObject* object) {
  entity_ = object;
  if (object != nullptr) Init();
}

TComPropCustom* TComPropAdapter::GetProp(int32_t index) const {
  if (index < 0 || index >= PropCount())
    RaiseErrorFmt("Индекс свойства вне диапазона (%d)"_cp, {index});
  return props_[static_cast<size_t>(index)];
}

// The cast relies on FireChanged sending the descriptor itself as the sender.
void TComPropAdapter::DescriptorChanged(TObject* sender, intptr_t /*param*/) {
  if (entity_ != nullptr) WriteProp(*static_cast<TComPropCustom*>(sender));
}

void TComPropAdapter::ReadIfAttached(TComPropCustom* descriptor) {
  if (entity_ != nullptr) ReadProp(*descriptor);
}

void TComPropAdapter::DescriptorDestroyed(TComPropCustom* descriptor) {
  props_.erase(std::remove(props_.begin(), props_.end(), descriptor), props_.end());
  // The adapter lives on its descriptors: when the last one goes, it deletes itself. Nothing may
  // touch the adapter after this line.
  if (props_.empty() && !destroying_) delete this;
}

// --- Class operations ----------------------------------------------------------------

namespace {

std::map<const TClassInfo*, TAdapterClassOps>& ClassOps() {
  // Built on the first call, so classes can be described during static initialization whatever the
  // order of the source files.
  static std::map<const TClassInfo*, TAdapterClassOps> ops;
  return ops;
}

}  // namespace

// The result points into the map. It stays valid when other classes are described, and describing
// the same class again overwrites it in place.
const TAdapterClassOps* FindAdapterClassOps(const TClassInfo& adapterClass) {
  auto it = ClassOps().find(&adapterClass);
  return it == ClassOps().end() ? nullptr : &it->second;
}

void DescribeAdapterClass(const TClassInfo& adapterClass, const TAdapterClassOps& ops) {
  ClassOps()[&adapterClass] = ops;
}

namespace {

const TAdapterClassOps& OpsOf(const TClassInfo& adapterClass) {
  const TAdapterClassOps* ops = FindAdapterClassOps(adapterClass);
  if (ops == nullptr)
    RaiseErrorFmt("Класс \"%s\" не описан как адаптер свойств"_cp, {adapterClass.Name});
  return *ops;
}

}  // namespace

// --- TPropList -----------------------------------------------------------------------

TPropList::TPropList() : TStrMap(freeObject) {}

void TPropList::StoreProp(std::unique_ptr<TComPropCustom> descriptor) {
  if (!descriptor) return;
  const std::string key = descriptor->Key;
  // The pointer is stored as TObject*, and PropAt and FindProp cast back through the same type;
  // keep the three in step.
  SetValue(key, static_cast<TObject*>(descriptor.release()));
}

TComPropCustom* TPropList::PropAt(int32_t index) const {
  return static_cast<TComPropCustom*>(static_cast<TObject*>(GetRec(index)->Value));
}

TComPropCustom* TPropList::FindProp(std::string_view key) const {
  return static_cast<TComPropCustom*>(static_cast<TObject*>(GetValue(key)));
}

// --- TAdapterOwner -------------------------------------------------------------------

TAdapterOwner::~TAdapterOwner() {
  DestroyAdapters();
}

// The loop ends because MakeAdapter hooks Forget into OnDestroy; an adapter without that hook
// would never leave the vector. Descriptors already in lists survive, cut off from their objects.
void TAdapterOwner::DestroyAdapters() {
  while (!adapters_.empty()) delete adapters_.back();  // OnDestroy forgets it
}

void TAdapterOwner::Forget(TComPropAdapter* adapter) {
  adapters_.erase(std::remove(adapters_.begin(), adapters_.end(), adapter), adapters_.end());
}

void TAdapterOwner::AddAdapter(std::unique_ptr<TComPropAdapter> adapter) {
  TComPropAdapter* raw = adapter.release();
  // Entered before the count is checked, so that deleting an empty adapter removes it again
  // through Forget.
  adapters_.push_back(raw);
  // An adapter that offered nothing has no descriptor to keep it: it goes at once.
  if (raw->PropCount() == 0) delete raw;
}

std::unique_ptr<TComPropAdapter> TAdapterOwner::MakeAdapter(const TClassInfo& adapterClass,
                                                            TObject* object, TPropList& list) {
  std::unique_ptr<TComPropAdapter> adapter = OpsOf(adapterClass).Create();
  // Set before SetEntity, which may raise. The adapter is then destroyed before it was entered,
  // and Forget simply finds nothing to remove.
  adapter->OnDestroy = [this](TComPropAdapter* a) { Forget(a); };
  adapter->SetEntity(object);
  for (std::unique_ptr<TComPropCustom>& descriptor : adapter->TakeNewProps())
    list.StoreProp(std::move(descriptor));
  return adapter;
}

// With all set, the classes are taken without asking Accepts. Otherwise the first report adapter
// that accepts the object is used alone, and only if there is none do the accepting classes all
// contribute. If plain A and report adapters B and C accept, in that order, just B is chosen.
std::unique_ptr<TPropList> TAdapterOwner::BuildList(const TClassList& classes, TObject* object,
                                                    bool all) {
  auto list = std::make_unique<TPropList>();
  const size_t before = adapters_.size();
  try {
    const int32_t count = classes.GetCount();
    std::vector<const TClassInfo*> chosen;
    if (all) {
      for (int32_t i = 0; i < count; ++i) chosen.push_back(&classes.GetItem(i));
    } else {
      for (int32_t i = 0; i < count && chosen.empty(); ++i) {
        const TClassInfo& c = classes.GetItem(i);
        const TAdapterClassOps& ops = OpsOf(c);
        if (ops.IsReportAdapter() && ops.Accepts(object)) chosen.push_back(&c);
      }
      if (chosen.empty())
        for (int32_t i = 0; i < count; ++i) {
          const TClassInfo& c = classes.GetItem(i);
          if (OpsOf(c).Accepts(object)) chosen.push_back(&c);
        }
    }
    for (const TClassInfo* c : chosen) AddAdapter(MakeAdapter(*c, all ? nullptr : object, *list));
  } catch (...) {
    // Freeing the list first lets its descriptors take their adapters along. The loop then deletes
    // what is left above the old count, leaving adapters of earlier calls alone.
    list.reset();
    // Adapters of this call that no descriptor held any more.
    while (adapters_.size() > before) delete adapters_.back();
    throw;
  }
  return list;
}

// --- TPropMan ------------------------------------------------------------------------

TPropMan::TPropMan(TComponent* owner)
    : TComponent(owner), adapterClasses_(&TComPropAdapter::StaticClass()) {}

TPropMan::~TPropMan() = default;

void TPropMan::RegisterAdapter(const TClassInfo& adapterClass) {
  // Raises for an adapter class that was not described, so the mistake shows at registration and
  // not when a list is built.
  if (adapterClass.InheritsFrom(TComPropAdapter::StaticClass())) OpsOf(adapterClass);
  adapterClasses_.RegisterClass(adapterClass);
}

void TPropMan::RegisterAdapters(std::initializer_list<const TClassInfo*> classes) {
  for (const TClassInfo* c : classes) RegisterAdapter(*c);
}

// The caller owns the list, the manager the adapters behind it. Destroying the list ends those
// adapters; if the manager goes first, the descriptors remain but no longer reach the object.
std::unique_ptr<TPropList> TPropMan::PropsFor(TObject* object) {
  return adapters_.BuildList(adapterClasses_, object, false);
}

std::unique_ptr<TPropList> TPropMan::AllProps() {
  return adapters_.BuildList(adapterClasses_, nullptr, true);
}

std::unique_ptr<TSelectionProps> TPropMan::NewSelection(const std::vector<TObject*>& objects) {
  return std::make_unique<TSelectionProps>(objects, adapterClasses_);
}

std::unique_ptr<TSelectionProps> TPropMan::NewSelectionForOne(TObject* object) {
  return NewSelection(std::vector<TObject*>{object});
}

// --- TSelectionProps -----------------------------------------------------------------

TSelectionProps::TSelectionProps(const std::vector<TObject*>& objects,
                                 const TClassList& adapterClasses)
    : entities_(objects),
      adapterClasses_(adapterClasses),
      connections_(TSignalConnections::CreateFor(this)) {
  try {
    for (TObject* object : entities_) maps_.push_back(adapters_.BuildList(adapterClasses_, object, false));
    if (maps_.size() > 1) {
      TPropList& first = *maps_.front();
      // Both lists are in key order (bytes): one merge walk per other list finds the keys
      // it lacks, so a large selection reads each list once, in order.
      std::vector<bool> shared(static_cast<size_t>(first.Count()), true);
      // With keys A, C, D in the first list and B, C in the other, A meets B and is unmarked, C
      // matches, and D finds the other list at its end, so only C stays.
      for (size_t m = 1; m < maps_.size(); ++m) {
        const TPropList& other = *maps_[m];
        int32_t j = 0;
        for (int32_t i = 0; i < first.Count(); ++i) {
          const std::string& key = first.GetRec(i)->Name;
          while (j < other.Count() && other.GetRec(j)->Name < key) ++j;
          if (j == other.Count() || other.GetRec(j)->Name != key) shared[static_cast<size_t>(i)] = false;
        }
      }
      // Runs backwards so that the indexes in shared still fit the records not yet visited. The
      // name is copied because the record holding it is being deleted.
      for (int32_t i = first.Count() - 1; i >= 0; --i)
        if (!shared[static_cast<size_t>(i)]) first.Delete(std::string(first.GetRec(i)->Name));
      // Connected after the trimming, and to the first list only: its descriptors are the ones
      // whose changes are passed on.
      for (int32_t i = 0; i < first.Count(); ++i)
        connections_->Connect(first.PropAt(i)->ChangeSignal(),
                              SignalMethod<&TSelectionProps::PropagateChange>(this));
    }
  } catch (...) {
    connections_.reset();
    maps_.clear();
    throw;
  }
}

TSelectionProps::~TSelectionProps() {
  // Connections go before the descriptors whose signals they use. Freeing the lists ends the
  // adapters that have descriptors there, and DestroyAdapters takes any left over.
  connections_.reset();
  maps_.clear();
  entities_.clear();
  adapters_.DestroyAdapters();
}

void TSelectionProps::ReloadValues() {
  TPropList* common = CommonProps();
  if (common == nullptr) return;
  for (int32_t i = 0; i < common->Count(); ++i) common->PropAt(i)->Reload();
}

void TSelectionProps::PropagateChange(TObject* sender, intptr_t /*param*/) {
  const auto& source = *static_cast<TComPropCustom*>(sender);
  // Starts at 1 because list 0 is the source, already written by its own adapter. The other lists
  // are not connected to this method, so firing them writes their objects without coming back
  // here.
  for (size_t i = 1; i < maps_.size(); ++i)
    if (TComPropCustom* other = maps_[i]->FindProp(source.Key)) other->AssignAndFire(source);
}

// --- The global manager --------------------------------------------------------------

namespace {
TPropMan* gPropMan = nullptr;
}

TPropMan* PropMan() {
  return gPropMan;
}

void RegisterComProps() {
  // A repeated call keeps the existing manager and the adapters registered with it.
  if (gPropMan == nullptr) gPropMan = new TPropMan();
}

void UnregisterComProps() {
  delete gPropMan;
  gPropMan = nullptr;
}

}  // namespace zn::ComProps
