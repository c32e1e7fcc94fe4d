/*
 * Runs the client side of a choice that the server half drives over a channel. Server commands
 * enter through HandleCommand, which reports the choice, opens a form for a type or applies
 * visibility, while Bind, Navigate, GetState and Cancel send the other way. Opening a form fills
 * opened_ and pendingRequery_; the next accepted visibility command picks currentSource_ from
 * those records, signals entity and source states, then requeries. These members hold plain
 * pointers to objects owned elsewhere, so they depend on free notifications ending in Forget. A
 * channel and a bound source must be in place before Bind.
 */
#include "session/client/ClientSetting.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "controls/core/ZnControls.h"
#include "controls/platform/WindowLayer.h"
#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "session/client/DesignContext.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSBase.h"
#include "shell/core/SC_ScenarioEntity.h"
#include "session/transport/Transport.h"

namespace zn {
namespace {

constinit TUnitLog gLog("SC_Setting");

// Clone returns a pointer typed for a base class, so it is released and cast down unchecked; this
// relies on a clone having the same class as its source.
template <typename T>
std::unique_ptr<T> CopyAddr(const T* value) {
  return std::unique_ptr<T>(static_cast<T*>(Clone(value).release()));
}

// The value of class T at the child; nil when missing or of another kind.
template <typename T>
std::unique_ptr<T> ReadAddrChild(const TObjMaker& maker, int32_t index) {
  PCell cell = maker.GetCell(index);
  // The first data byte selects the value class, so the cell must hold at least one byte before it
  // is read.
  if (cell == nullptr || CellGetType(cell) != CELL_ROUTE || CellGetDataSize(cell) < 1) return nullptr;
  const TValueClassInfo* valueClass = FindValueClass(CellGetData(cell)[0]);
  // Testing the class before the value is built is what makes the unchecked cast below valid: a
  // cell of an unrelated class gives null instead of a wrongly typed pointer.
  if (valueClass == nullptr || !valueClass->InheritsFrom(T::StaticClass())) return nullptr;
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
  return std::unique_ptr<T>(static_cast<T*>(value.release()));
}

// Prefers the access object of the setting's own group and falls back to OMGlobal() when the group
// is null, is no client group or has no Global. It raises instead of returning null, so callers
// use the reference unchecked.
TOMGlobal& AccessOf(TDSGroup* group) {
  auto* clGroup = dynamic_cast<TDSClGroup*>(group);
  TOMGlobal* global = clGroup != nullptr && clGroup->Global != nullptr ? clGroup->Global : OMGlobal();
  if (global == nullptr) RaiseError("Нет объекта доступа к модели"_cp);
  return *global;
}

// The qualified call bypasses any override of IsEqual, so an address of a derived class is still
// compared purely as a type address.
bool SameType(const TOMTypeAddr* a, const TOMTypeAddr& b) {
  return a != nullptr && a->TOMTypeAddr::IsEqual(b);
}

// a is b or inherits from it.
bool Isa(TType* a, TType* b) { return a != nullptr && b != nullptr && a->GetISA(b); }

std::unique_ptr<TOMFormAddr> FormAddrOf(TOMForm& form) {
  return CopyAddr(dynamic_cast<TOMFormAddr*>(&form.CreateAddr()));
}

}  // namespace

TClientSetting::TClientSetting(TComponent* owner)
    : TCustomSetting(owner),
      onSelected_(new TSignal(this)),
      onSourceVisible_(new TSignal(this)),
      onEntityState_(new TSignal(this)) {}

TClientSetting::~TClientSetting() {
  // Comes first because it still needs the records and signals: listeners hear that the entities
  // are closed before the server half is told to go.
  CloseForms();
  if (Channel() != nullptr) {
    // An exception leaving a destructor would end the process, so a failed post is only logged.
    try {
      Channel()->PostNoArgs(kSettingFree);
    } catch (const std::exception& error) {
      gLog.WriteOrByName(std::string("Освобождение настройки: "_cp) + error.what());
    }
  }
}

std::string TClientSetting::GetPeerChannelName() const {
  return "TServerSetting" + std::to_string(Number());
}

// The setting does not own the source. The free notification lets Forget clear the pointer when
// the source dies, after which Bind raises instead of using a dead object. Null unbinds.
void TClientSetting::SetBoundSource(TClDataSource* source) {
  if (source == boundSource_) return;
  if (boundSource_ != nullptr) RemoveFreeNotification(boundSource_);
  boundSource_ = source;
  if (source != nullptr) FreeNotification(source);
}

void TClientSetting::Notification(TComponent* component, TComponentOperation operation) {
  TCustomSetting::Notification(component, operation);
  if (operation == opRemove) Forget(component);
}

// The component is being destroyed, so its address serves only to find references to it. A record
// goes when either half dies: an entity with three recorded sources takes three records with it.
void TClientSetting::Forget(TComponent* component) {
  if (component == boundSource_) boundSource_ = nullptr;
  if (component == currentSource_) currentSource_ = nullptr;
  if (pendingRequery_ != nullptr) pendingRequery_->Remove(component);
  std::erase_if(opened_, [component](const TCSDSRecord& record) {
    return record.Source == component || record.Entity == component;
  });
}

void TClientSetting::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) {
  switch (command) {
    case kSettingSelected:
      HandleSelected(params);
      break;
    case kSettingOpenSource: {
      std::unique_ptr<TOMTypeAddr> type = ReadAddrChild<TOMTypeAddr>(params, 1);
      if (type == nullptr) RaiseError("Не задан тип источника данных настройки"_cp);
      TClDataSource* source = OpenSourceForType(*type, params.ReadInt(2));
      // A one-way command has no result to fill. For a call the answer is the source's number, the
      // same number by which ApplyVisible later recognizes the source.
      if (result != nullptr) result->WriteInt(1, source->Number());
      break;
    }
    case kSettingVisible:
      ApplyVisible(params);
      break;
    default:
      // 6 among them: the server's release only ends its own use of the source.
      break;
  }
}

void TClientSetting::HandleSelected(TObjMaker& params) {
  std::unique_ptr<TOMDObjAddr> object = ReadAddrChild<TOMDObjAddr>(params, 1);
  std::unique_ptr<TOMAttrAddr> attr = ReadAddrChild<TOMAttrAddr>(params, 2);
  // A missing object, one of the wrong class and one without a target all count as the empty
  // choice. A missing attribute alone does not: the choice then goes out with a null Attr.
  if (object == nullptr || !object->HasTarget()) {
    onSelected_->Send(this, nullptr, 0);
    return;
  }
  // The choice and both addresses live only until this method returns, so a handler must copy
  // whatever it wants to keep.
  TSettingChoice choice{object.get(), attr.get()};
  onSelected_->Send(this, nullptr, reinterpret_cast<intptr_t>(&choice));
}

void TClientSetting::Bind(const TOMAttrAddr* searchAttr, const TAtomValue* typed) {
  // Navigate and Cancel do nothing without a channel, but a binding that went nowhere would leave
  // the caller waiting for a choice, so this raises.
  if (Channel() == nullptr) RaiseError("Настройка выбора не подключена"_cp);
  if (boundSource_ == nullptr) RaiseError("Источник данных настройки не задан"_cp);
  PCell options = options_ != nullptr ? options_->SaveToBlock() : nullptr;
  PCell ref = refAttr_ != nullptr ? SaveToCell(refAttr_.get()) : nullptr;
  // An absent part is sent as a null cell and keeps its place in the list, so the search attribute
  // is always fourth and the typed value fifth.
  PCell search = TOMAddr::IsValid(searchAttr) ? SaveToCell(searchAttr) : nullptr;
  PCell value = nullptr;
  if (typed != nullptr && !typed->GetIsNull() && !typed->GetIsEmpty())
    value = PackAtomValue(*typed).release();
  Channel()->Post(kSettingBind, {boundSource_->Number(), options, ref, search, value});
}

void TClientSetting::Navigate(int32_t code) {
  if (Channel() != nullptr) Channel()->Post(kSettingNavigate, {code});
}

bool TClientSetting::GetState(int32_t code) {
  if (Channel() == nullptr) return false;
  // This call needs its reply before going on, unlike the one-way posts. A missing or empty flags
  // cell sets State to 0; without a channel State keeps its earlier value.
  TObjMaker& reply = Channel()->SendCallNoArgs(kSettingGetState);
  PCell flags = reply.GetCell(1);
  State = flags != nullptr && CellGetDataSize(flags) >= 1 ? CellGetData(flags)[0] : 0;
  // With State 0x05, codes 0 and 2 answer true and code 1 false. The range check keeps the shift
  // within the eight bits of State.
  return code >= 0 && code < 8 && ((State >> code) & 1) != 0;
}

void TClientSetting::Cancel() {
  if (Channel() != nullptr) Channel()->PostNoArgs(kSettingCancel);
}

void TClientSetting::CloseForms() {
  // Each entity once, in the order opened; its owner frees it on state 3.
  std::vector<TCustomScenarioEntity*> entities;
  for (const TCSDSRecord& record : opened_)
    if (record.Entity != nullptr &&
        std::find(entities.begin(), entities.end(), record.Entity) == entities.end())
      entities.push_back(record.Entity);
  // The members are emptied before any signal goes out, so a handler that looks at Opened() or
  // calls CloseForms again finds nothing left to close.
  opened_.clear();
  currentSource_ = nullptr;
  pendingRequery_.reset();
  for (TCustomScenarioEntity* entity : entities) {
    // The handler may destroy the entity, so the notification is withdrawn beforehand and the
    // entity is not touched after Send.
    RemoveFreeNotification(entity);
    TSettingEntityState state{entity, kSettingEntityClosed};
    onEntityState_->Send(this, nullptr, reinterpret_cast<intptr_t>(&state));
  }
}

// Searches in opening order. OpenSourceForType gives its chosen source the requested class
// address, so a repeated request for that type is found here and opens no second form.
TClDataSource* TClientSetting::OpenedSourceOf(const TOMTypeAddr& type) const {
  for (const TCSDSRecord& record : opened_)
    if (auto* source = dynamic_cast<TClDataSource*>(record.Source))
      if (SameType(source->GetClassAddr(), type)) return source;
  return nullptr;
}

// A scenario form belonging to the requested type wins at once. A scenario form belonging to
// another type is held back and used only if neither a choice form nor a class list form turns up
// in the model.
std::unique_ptr<TOMFormAddr> TClientSetting::ChooseForm(const TOMTypeAddr& type, int32_t& dsIndex) {
  TOMGlobal& access = AccessOf(Group);
  std::shared_ptr<TOMType> own = access.GetTypeByAddr(type);
  if (own == nullptr) RaiseError("Не удалось получить адрес формы для выбора"_cp);
  // The scenario's form: up T's ancestry, the option for the class and, among its forms,
  // the first whose class T is or inherits from.
  std::unique_ptr<TOMFormAddr> optionForm;
  bool optionFormOwn = false;
  dsIndex = 0;
  if (options_ != nullptr) {
    // Stops at the nearest ancestor that yields a usable form. If C inherits from B and B from A,
    // an option listed only for A is reached on the third pass.
    for (std::shared_ptr<TOMType> x = own; x != nullptr && optionForm == nullptr; x = x->GetMainParent()) {
      const TOMTypeAddr xAddr(x->Id);
      TSettingOption* option = options_->FindForType(xAddr, true, &access);
      if (option == nullptr) continue;
      for (int32_t i = 0; i < option->FormCount(); ++i) {
        TSettingForm& form = option->GetForm(i);
        if (!TOMAddr::IsValid(form.FormAddr.get())) continue;
        TType* formClass = form.TypeAddr != nullptr ? access.GetMetaTypeOf(*form.TypeAddr) : nullptr;
        // A form without a resolvable type is passed over, and the class test uses the ancestor
        // being visited, not the type first asked for.
        if (formClass == nullptr || !Isa(x->Decl(), formClass)) continue;
        optionForm = CopyAddr(form.FormAddr.get());
        dsIndex = form.DSIndex;
        // The form's owning type is compared with the requested type. For a request for C, a form
        // owned by A leaves this false and so becomes the fallback.
        optionFormOwn = form.FormAddr->IDT == own->Id;
        break;
      }
    }
  }
  if (optionForm != nullptr && optionFormOwn) return optionForm;
  // T's own choice form, then its first class list form, each up the ancestry.
  for (std::shared_ptr<TOMType> x = own; x != nullptr; x = x->GetMainParent())
    if (std::shared_ptr<TOMForm> form = x->SelectObjectForm()) return FormAddrOf(*form);
  for (std::shared_ptr<TOMType> x = own; x != nullptr; x = x->GetMainParent()) {
    std::shared_ptr<TOMForm> form;
    // An empty form starts the enumeration and each call replaces it with the next one, so the
    // variable has to be fresh for every type visited.
    while (x->NextForm(form)) {
      std::shared_ptr<const TFormDecl> decl = form->GetDecl();
      if (decl != nullptr && decl->FormType == ftClass && decl->FormKind == fkList) {
        std::unique_ptr<TOMFormAddr> addr = FormAddrOf(*form);
        return addr;
      }
    }
  }
  if (optionForm != nullptr) return optionForm;
  RaiseError("Не удалось получить адрес формы для выбора"_cp);
}

TPoint TClientSetting::AnchorPoint() const {
  if (Anchor != nullptr) return GetTargetScreenCenter(Anchor);
  if (MousePos) return MousePos();
  return WindowBackend().CursorPos();
}

// Returns an already opened source of the type if there is one. Otherwise it opens the chosen form
// through OnOpenForm, records the form's client sources and picks one of them as the answer.
TClDataSource* TClientSetting::OpenSourceForType(const TOMTypeAddr& type, int32_t level) {
  try {
    if (TClDataSource* known = OpenedSourceOf(type)) return known;
    int32_t dsIndex = 0;
    std::unique_ptr<TOMFormAddr> formAddr = ChooseForm(type, dsIndex);
    if (!OnOpenForm) RaiseError("Не удалось загрузить DS"_cp);
    TFormLoadParams params(CopyAddr(formAddr.get()));
    params.Setting = this;
    const TPoint centre = AnchorPoint();
    // Each level shifts the form up and to the left, so stacked forms do not cover each other
    // exactly: centre (500, 400) at level 2 gives (460, 360).
    params.TargetPos = TPoint{centre.X - 20 * level, centre.Y - 20 * level};
    OnOpenForm(params);
    // The handler reports the form it opened through the parameters; null means that nothing was
    // opened.
    TCustomScenarioEntity* entity = params.FormEntity;
    if (entity == nullptr) RaiseError("Не удалось загрузить DS"_cp);
    entity->Setting = this;
    FreeNotification(entity);

    TOMGlobal& access = AccessOf(Group);
    TType* openedClass = access.GetMetaTypeOf(TOMTypeAddr(formAddr->IDT));
    TType* wanted = access.GetMetaTypeOf(type);
    pendingRequery_ = std::make_unique<TDSList>();
    std::vector<TClDataSource*> joined;
    if (TDSDirectory* directory = entity->GetDSDirectory()) {
      for (int32_t n = 1; n <= directory->Count(); ++n) {
        auto* source = dynamic_cast<TClDataSource*>(directory->GetSource(n));
        if (source == nullptr) continue;
        // Added before the exclusion test, so an excluded source is still requeried with its form.
        // Exclusion only keeps it out of opened_, and so out of the visibility handling and the
        // selection below.
        pendingRequery_->Add(source);
        FreeNotification(source);
        const TOMTypeAddr* classAddr = source->GetClassAddr();
        TType* sourceClass = classAddr != nullptr ? access.GetMetaTypeOf(*classAddr) : nullptr;
        // A form of another class that the scenario lists for the source's class shows
        // that class's objects itself: such a source stays out of the run.
        bool excluded = false;
        // Say an Orders form also holds a Customers source. If the option for Customers lists
        // another Customers form, the source is left out; if it lists only the form being opened,
        // the source stays.
        if (!Isa(openedClass, sourceClass) && options_ != nullptr && classAddr != nullptr) {
          if (TSettingOption* option = options_->FindForType(*classAddr, true, &access)) {
            for (int32_t i = 0; i < option->FormCount() && !excluded; ++i) {
              TSettingForm& form = option->GetForm(i);
              excluded = form.TypeAddr != nullptr && sourceClass != nullptr &&
                         access.GetMetaTypeOf(*form.TypeAddr) == sourceClass &&
                         form.FormAddr != nullptr && !form.FormAddr->IsEqual(*formAddr);
            }
          }
        }
        if (excluded) continue;
        opened_.push_back({source, entity});
        joined.push_back(source);
      }
    }
    // A nonzero dsIndex demands the source at that directory position; with 0 the first source of
    // a related class is taken. Only joined sources are looked at, so an excluded one is not
    // chosen even when its position matches.
    TClDataSource* chosen = nullptr;
    for (TClDataSource* source : joined) {
      if (dsIndex != 0 ? source->DirectoryIndex() == dsIndex
                       : [&] {
                           const TOMTypeAddr* classAddr = source->GetClassAddr();
                           TType* sourceClass =
                               classAddr != nullptr ? access.GetMetaTypeOf(*classAddr) : nullptr;
                           return TType::isRelated(sourceClass, wanted);
                         }()) {
        chosen = source;
        break;
      }
    }
    if (chosen == nullptr) RaiseError("Не удалось загрузить DS"_cp);
    // The server compares the source's class with the one it asked for.
    if (!SameType(chosen->GetClassAddr(), type)) chosen->SetClassAddr(CopyAddr(&type));
    return chosen;
  } catch (...) {
    // Cancel can fail too. Its error is logged here so that the rethrow below still passes on the
    // original exception.
    try {
      Cancel();
    } catch (const std::exception& error) {
      gLog.WriteOrByName(std::string("Отмена настройки: "_cp) + error.what());
    }
    throw;
  }
}

void TClientSetting::ApplyVisible(TObjMaker& params) {
  PCell array = params.GetCell(1);
  const int32_t size = array != nullptr ? CellGetDataSize(array) : 0;
  // A present but empty array passes this test and hides every opened entity, since no source is
  // then listed as visible.
  if (array == nullptr || size % kSettingVisibleRecSize != 0) {
    gLog.WriteOrByName("Видимость источников настройки: неверный размер массива "_cp +
                       std::to_string(size));
    return;
  }
  const uint8_t* bytes = CellGetData(array);
  const int32_t currentNumber = params.ReadInt(2);
  std::vector<int32_t> visibleNumbers;
  for (int32_t at = 0; at < size; at += kSettingVisibleRecSize) {
    // A record starts with the source number, low byte first, followed by the visibility byte: 2C
    // 01 00 00 01 means source 300, visible. The casts to unsigned keep a high top byte from
    // overflowing a signed shift.
    const int32_t number = static_cast<int32_t>(
        static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
        (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24));
    if (bytes[at + 4] != 0 && number != 0) visibleNumbers.push_back(number);
  }
  auto isVisible = [&](TCustomDataSource* source) {
    return std::find(visibleNumbers.begin(), visibleNumbers.end(), source->Number()) !=
           visibleNumbers.end();
  };
  // Stays null when the number matches no opened source; every source is then reported as not
  // current.
  currentSource_ = nullptr;
  for (const TCSDSRecord& record : opened_)
    if (record.Source->Number() == currentNumber)
      currentSource_ = dynamic_cast<TClDataSource*>(record.Source);

  // A copy: a handler may free an entity, which leaves the list.
  const std::vector<TCSDSRecord> opened = opened_;
  std::vector<TCustomScenarioEntity*> entities;
  for (const TCSDSRecord& record : opened)
    if (std::find(entities.begin(), entities.end(), record.Entity) == entities.end())
      entities.push_back(record.Entity);
  for (TCustomScenarioEntity* entity : entities) {
    bool visible = false;
    bool current = false;
    for (const TCSDSRecord& record : opened) {
      if (record.Entity != entity) continue;
      visible = visible || isVisible(record.Source);
      current = current || (currentSource_ != nullptr && record.Source == currentSource_);
    }
    // The flags are gathered over all sources of the entity, so one visible source and a different
    // current one together give the current state. A current source with no visible one in the
    // entity still gives hidden.
    TSettingEntityState state{entity, current && visible ? kSettingEntityCurrent
                                      : visible          ? kSettingEntityVisible
                                                         : kSettingEntityHidden};
    onEntityState_->Send(this, nullptr, reinterpret_cast<intptr_t>(&state));
  }
  for (const TCSDSRecord& record : opened) {
    TSettingSourceState state{dynamic_cast<TClDataSource*>(record.Source),
                              record.Source == currentSource_};
    onSourceVisible_->Send(this, nullptr, reinterpret_cast<intptr_t>(&state));
  }
  auto* group = dynamic_cast<TDSClGroup*>(Group);
  // The first visibility command after a form was opened requeries all of that form's client
  // sources in one group call; later commands requery just the current source.
  if (pendingRequery_ != nullptr) {
    // Taken out of the member before the requery starts, so the list is used once and a form
    // opened meanwhile can set up its own.
    std::unique_ptr<TDSList> pending = std::move(pendingRequery_);
    std::vector<TClDataSource*> list;
    for (TCustomDataSource* source : pending->Items())
      if (auto* clSource = dynamic_cast<TClDataSource*>(source)) list.push_back(clSource);
    if (group != nullptr && !list.empty()) group->RequeryList(list, true, false, false);
  } else if (currentSource_ != nullptr) {
    currentSource_->AsyncRequery(true);
  }
}

}  // namespace zn
