// The designer's property model: descriptors, their editors, adapters and the property
// manager.
//
// A descriptor (`TComPropCustom`) is one editable property, known by a key of 32
// upper-case hexadecimal digits and grouped by a backslash-separated category path. It
// holds its value itself and knows nothing of the edited object. An adapter
// (`TComPropAdapter`) makes the descriptors it offers, reads their values from one
// object and writes changed values back. Editors (`TComPropEditor`) are the controls
// that show one descriptor's value, in the property sheet or on a tool bar.
//
// Invariants:
// - Showing a value never fires the descriptor's ChangeSignal; only a user edit (through
//   Changed) or AssignAndFire does. The adapter writes its object on that signal.
// - An adapter lives as long as one of its descriptors: when its last descriptor dies it
//   destroys itself and its owner (manager or selection) forgets it. An adapter
//   destroyed with descriptors left destroys them, and their end no longer reaches it.
// - A descriptor's editors are not owned by it; a dying descriptor unbinds them, and an
//   unbound editor ignores user edits and reads as disabled.
// - A `TPropList` owns its descriptors, in key order.
//
// The class operations of an adapter class (Accepts, IsReportAdapter and the virtual
// constructor) are kept per class reference in a small registry filled by
// AdapterClassOf<T>(); the manager's class list keeps the name order and the base check.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ClassList.h"
#include "foundation/Lists.h"
#include "foundation/Signals.h"
#include "foundation/platform/Component.h"

namespace zn {
class TControl;
}

namespace zn::ComProps {

class TComPropCustom;
class TComPropAdapter;

// --- Editors -------------------------------------------------------------------------

class TComPropEditor : public TComponent {
  ZN_CLASS(TComPropEditor, TComponent)

 public:
  explicit TComPropEditor(TComponent* owner = nullptr) : TComponent(owner) {}
  // Leaves its descriptor's Editors.
  ~TComPropEditor() override;

  // Adapts the control to the descriptor's Enabled.
  virtual void UpdateEnabled() {}
  // Puts the descriptor's value into the control, never taken for an edit.
  virtual void ShowValue() {}
  // The control to place in the sheet or on the tool bar.
  virtual TControl* GetControl() = 0;

  // Fires the descriptor's ChangeSignal; nothing when unbound.
  void Changed();
  // The descriptor's Enabled; false when unbound.
  bool IsEnabled() const;
  TComPropCustom* Descriptor() const { return descriptor_; }

 private:
  friend class TComPropCustom;
  TComPropCustom* descriptor_ = nullptr;
};

// Editors of the property sheet.
class TListPropEditor : public TComPropEditor {
  ZN_CLASS(TListPropEditor, TComPropEditor)

 public:
  using TComPropEditor::TComPropEditor;
};

// Editors of tool bars.
class TTBPropEditor : public TComPropEditor {
  ZN_CLASS(TTBPropEditor, TComPropEditor)

 public:
  using TComPropEditor::TComPropEditor;
};

// --- Descriptors ---------------------------------------------------------------------

class TComPropCustom : public TObject {
  ZN_CLASS(TComPropCustom, TObject)

 public:
  // Create: Enabled true, signal made.
  TComPropCustom();
  // OnDestroy, then the editors lose their descriptor, then the signal goes.
  ~TComPropCustom() override;
  TComPropCustom(const TComPropCustom&) = delete;
  TComPropCustom& operator=(const TComPropCustom&) = delete;

  // A new descriptor of class T; an empty image keeps T's default.
  template <typename T>
  static std::unique_ptr<T> CreateProp(std::string_view key, std::string_view category,
                                       std::string_view imageName, std::string_view caption) {
    auto prop = std::make_unique<T>();
    prop->InitProp(key, category, imageName, caption);
    return prop;
  }
  // A new descriptor of the source's class with its Category, Key, Caption and
  // ImageName; the value stays the kind's default.
  static std::unique_ptr<TComPropCustom> CreateCopy(const TComPropCustom& source);

  // A new sheet editor, or none when the kind has none.
  virtual std::unique_ptr<TListPropEditor> CreateListEditor() { return nullptr; }
  // A new tool-bar editor, or none.
  virtual std::unique_ptr<TTBPropEditor> CreateToolBarEditor() { return nullptr; }
  // Takes the value of a descriptor of the same kind; EInvalidCast for another kind.
  virtual void AssignValue(const TComPropCustom& source) = 0;
  // Run when Enabled changes.
  virtual void Changed() {}
  // The value as a new cell (the caller owns it); none for kinds without a stored form.
  virtual TCellPtr SaveValue() const { return nullptr; }
  // Sets the value from a cell; the converter's error for a cell of the wrong type.
  virtual void LoadValue(PCell cell) = 0;

  // Caption without its ordering token ("%03 Ширина" shows "Ширина").
  std::string GetCaption() const;
  // CreateListEditor, bound and showing the value; none when the kind has no editor.
  std::unique_ptr<TListPropEditor> NewListEditor();
  // CreateToolBarEditor, bound and adapted to Enabled.
  std::unique_ptr<TTBPropEditor> NewToolBarEditor();
  void SetEnabled(bool value);
  bool IsEnabled() const { return enabled_; }
  // ShowValue of every bound editor.
  void ValueChanged();
  void FireChanged();
  void AssignAndFire(const TComPropCustom& source);
  // Asks the adapter to load the value.
  void Reload();

  TSignal& ChangeSignal() const { return *changeSignal_; }
  const std::vector<TComPropEditor*>& Editors() const { return editors_; }

  std::string Category;
  std::string Key;
  std::string Caption;
  std::string ImageName;
  std::function<void(TComPropCustom*)> OnDestroy;
  std::function<void(TComPropCustom*)> OnRead;

 protected:
  // Binds an editor that the kind made.
  void Bind(TComPropEditor& editor);
  // Run once the fields are set by CreateProp or CreateCopy.
  virtual void PropCreated() {}

 private:
  friend class TComPropEditor;
  void InitProp(std::string_view key, std::string_view category, std::string_view imageName,
                std::string_view caption);
  void Unbind(TComPropEditor& editor);

  bool enabled_ = true;
  std::vector<TComPropEditor*> editors_;  // bound, not owned
  std::unique_ptr<TSignal> changeSignal_;
};

// --- Adapters ------------------------------------------------------------------------

class TComPropAdapter : public TObject {
  ZN_CLASS(TComPropAdapter, TObject)

 public:
  TComPropAdapter();
  // OnDestroy first; then descriptors still held are destroyed without reaching back.
  ~TComPropAdapter() override;
  TComPropAdapter(const TComPropAdapter&) = delete;
  TComPropAdapter& operator=(const TComPropAdapter&) = delete;

  // Run when an entity is set.
  virtual void Init() {}
  // Loads the descriptor's value from Entity.
  virtual void ReadProp(TComPropCustom& /*descriptor*/) {}
  // Writes the descriptor's value into Entity.
  virtual void WriteProp(TComPropCustom& /*descriptor*/) {}

  // Class operations, hidden by descendants of the same name (see AdapterClassOf).
  static bool IsReportAdapter() { return false; }

  // Takes the descriptor over as one of the adapter's (none is ignored); the caller
  // hands its ownership on to a property list.
  TComPropCustom* AddProp(std::unique_ptr<TComPropCustom> descriptor);
  void SetEntity(TObject* object);
  TObject* Entity() const { return entity_; }
  int32_t PropCount() const { return static_cast<int32_t>(props_.size()); }
  TComPropCustom* GetProp(int32_t index) const;
  // The descriptors made but not yet placed in a list; the list takes them over.
  std::vector<std::unique_ptr<TComPropCustom>> TakeNewProps();

  TSignalConnections& Connections() const { return *connections_; }
  std::function<void(TComPropAdapter*)> OnDestroy;

 protected:
  // AddProp for each, in order.
  template <typename... T>
  void AddProps(std::unique_ptr<T>... descriptors) {
    (AddProp(std::move(descriptors)), ...);
  }

 private:
  void DescriptorChanged(TObject* sender, intptr_t param);
  void ReadIfAttached(TComPropCustom* descriptor);
  void DescriptorDestroyed(TComPropCustom* descriptor);

  TObject* entity_ = nullptr;
  std::vector<TComPropCustom*> props_;                      // creation order, not owned
  std::vector<std::unique_ptr<TComPropCustom>> newProps_;   // made, not yet in a list
  std::unique_ptr<TSignalConnections> connections_;
  bool destroying_ = false;
};

// The class operations of one adapter class.
struct TAdapterClassOps {
  bool (*Accepts)(TObject* object) = nullptr;
  bool (*IsReportAdapter)() = nullptr;
  std::unique_ptr<TComPropAdapter> (*Create)() = nullptr;
};

// The operations of a registered adapter class; nullptr for a class never described.
const TAdapterClassOps* FindAdapterClassOps(const TClassInfo& adapterClass);
void DescribeAdapterClass(const TClassInfo& adapterClass, const TAdapterClassOps& ops);

// The class reference of adapter class T with its operations described: T provides
// `static bool Accepts(TObject*)` and may hide `IsReportAdapter`.
template <typename T>
const TClassInfo& AdapterClassOf() {
  static const bool described = [] {
    TAdapterClassOps ops;
    ops.Accepts = &T::Accepts;
    ops.IsReportAdapter = &T::IsReportAdapter;
    ops.Create = [] { return std::unique_ptr<TComPropAdapter>(std::make_unique<T>()); };
    DescribeAdapterClass(T::StaticClass(), ops);
    return true;
  }();
  (void)described;
  return T::StaticClass();
}

// --- Lists, manager and selections --------------------------------------------------

// Descriptors by Key, in key order, owned.
class TPropList : public TStrMap {
  ZN_CLASS(TPropList, TStrMap)

 public:
  TPropList();
  // Stores under the descriptor's Key, destroying an earlier one of that key.
  void StoreProp(std::unique_ptr<TComPropCustom> descriptor);
  TComPropCustom* PropAt(int32_t index) const;
  // nil when the key is absent.
  TComPropCustom* FindProp(std::string_view key) const;
};

class TSelectionProps;

// The adapters one owner (manager or selection) made, forgotten as they die.
class TAdapterOwner {
 public:
  TAdapterOwner() = default;
  // Destroys the adapters left.
  ~TAdapterOwner();
  TAdapterOwner(const TAdapterOwner&) = delete;
  TAdapterOwner& operator=(const TAdapterOwner&) = delete;

  int32_t AdapterCount() const { return static_cast<int32_t>(adapters_.size()); }
  // The descriptors of the adapters chosen for the object (nil: every class, without
  // entity and without Accepts), each adapter kept here.
  std::unique_ptr<TPropList> BuildList(const TClassList& classes, TObject* object, bool all);
  void DestroyAdapters();

 private:
  void AddAdapter(std::unique_ptr<TComPropAdapter> adapter);
  void Forget(TComPropAdapter* adapter);
  std::unique_ptr<TComPropAdapter> MakeAdapter(const TClassInfo& adapterClass, TObject* object,
                                               TPropList& list);

  std::vector<TComPropAdapter*> adapters_;  // owned
};

class TPropMan : public TComponent {
  ZN_CLASS(TPropMan, TComponent)

 public:
  explicit TPropMan(TComponent* owner = nullptr);
  ~TPropMan() override;

  // Raises the class list's error for a class that is not an adapter.
  void RegisterAdapter(const TClassInfo& adapterClass);
  void RegisterAdapters(std::initializer_list<const TClassInfo*> classes);

  // A new list (the caller owns it) of the object's descriptors bound to it.
  std::unique_ptr<TPropList> PropsFor(TObject* object);
  // Every registered class's descriptors, with the kinds' defaults and no entity.
  std::unique_ptr<TPropList> AllProps();
  std::unique_ptr<TSelectionProps> NewSelection(const std::vector<TObject*>& objects);
  std::unique_ptr<TSelectionProps> NewSelectionForOne(TObject* object);

  const TClassList& AdapterClasses() const { return adapterClasses_; }
  int32_t AdapterCount() const { return adapters_.AdapterCount(); }

 private:
  TClassList adapterClasses_;
  TAdapterOwner adapters_;
};

class TSelectionProps : public TObject {
  ZN_CLASS(TSelectionProps, TObject)

 public:
  TSelectionProps(const std::vector<TObject*>& objects, const TClassList& adapterClasses);
  // Connections, then the maps (and with them the adapters), then the objects, then any
  // adapters left.
  ~TSelectionProps() override;

  // The properties all objects share, bound to the first; nil without objects.
  TPropList* CommonProps() const { return maps_.empty() ? nullptr : maps_.front().get(); }
  int32_t ObjectCount() const { return static_cast<int32_t>(entities_.size()); }
  const std::vector<TObject*>& Entities() const { return entities_; }
  int32_t AdapterCount() const { return adapters_.AdapterCount(); }
  // Reload of every common descriptor, in key order.
  void ReloadValues();

 private:
  void PropagateChange(TObject* sender, intptr_t param);

  TAdapterOwner adapters_;
  std::vector<std::unique_ptr<TPropList>> maps_;
  std::vector<TObject*> entities_;
  const TClassList& adapterClasses_;
  std::unique_ptr<TSignalConnections> connections_;
};

// The global manager; nil outside RegisterComProps .. UnregisterComProps.
TPropMan* PropMan();
void RegisterComProps();
void UnregisterComProps();

}  // namespace zn::ComProps
