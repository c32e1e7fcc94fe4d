/*
 * Drives one run of choosing an object by walking a reference-value selector and showing its
 * levels through data sources that the peer opens on request. Bind reads the start command and
 * Start builds the step records and the selector. CurrentRec then copies the selector's position
 * into a record, and OpenLevel points that record's source at the list to show. Navigation moves
 * the selector and shows the new level the same way, reopens a neighbouring record, or ends in
 * SendSelected. OpenLevel sets current_ as its last step, and the choose and move checks read it,
 * so they need one finished OpenLevel first.
 */
#include "session/datasource/SC_Setting.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ScopeExit.h"
#include "foundation/Signals.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omRefValSelector.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/datasource/SC_DSLinks.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/SC_SrvList.h"
#include "session/datasource/SC_SrvSearch.h"
#include "session/transport/Transport.h"

namespace zn {
namespace {

// Clone hands back an owning pointer to a base class. Releasing it and casting only changes the
// pointer's type, so ownership passes straight on to the result.
template <typename T>
std::unique_ptr<T> CopyAddr(const T* value) {
  return std::unique_ptr<T>(static_cast<T*>(Clone(value).release()));
}

// The value of class T (or a descendant) at the child; nil when the child is missing.
// A child that holds anything else raises, so that a block that does not read fails.
template <typename T>
std::unique_ptr<T> ReadAddrParam(const TObjMaker& maker, int32_t index) {
  PCell cell = maker.GetCell(index);
  if (cell == nullptr || CellGetType(cell) == CELL_NONE) return nullptr;
  // The size test also protects the read of byte 0 just below.
  if (CellGetType(cell) != CELL_ROUTE || CellGetDataSize(cell) < 1)
    RaiseError("Неверный параметр настройки выбора"_cp);
  // The first byte of the cell selects the value class. The class is checked before the value is
  // created, which is what makes the static_cast at the end valid.
  const TValueClassInfo* valueClass = FindValueClass(CellGetData(cell)[0]);
  if (valueClass == nullptr || !valueClass->InheritsFrom(T::StaticClass()))
    RaiseError("Неверный параметр настройки выбора"_cp);
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
  return std::unique_ptr<T>(static_cast<T*>(value.release()));
}

std::unique_ptr<TAtomDataAddr> CopyAtomAddr(const TAtomDataAddr& addr) {
  return std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(TAtomValue::Clone(&addr).release()));
}

PCell AddrCell(const TCustomValue* value) { return value != nullptr ? SaveToCell(value) : nullptr; }

// Null gives null, so a record field set from the result is cleared when the selector has nothing
// there.
std::unique_ptr<TOMDObjAddr> ObjAddrOf(const TAtomDataAddr* addr) {
  if (addr == nullptr) return nullptr;
  return TOMDObjAddr::CreateByAddr(CopyAtomAddr(*addr));
}

// The atom path of an attribute address: its path steps, then the attribute itself.
std::unique_ptr<TAtomPath> AttrPath(const TOMAttrAddr& attr) {
  auto path = std::make_unique<TAtomPath>();
  for (int32_t i = 1; i <= attr.FullStepCount(); ++i) {
    const TOMAddrStep step = attr.GetFullStep(i);
    path->AddStepOf(static_cast<uint16_t>(step.IDA), step.Elem, 0);
  }
  return path;
}

// The holder of the inverse attribute ida below Y whose target is O (see OpenLevel).
std::shared_ptr<TOMType> FindInverseHolder(const std::shared_ptr<TOMType>& y, int32_t ida,
                                           TOMType& o, int32_t depth) {
  if (depth > 64) return nullptr;  // inheritance is acyclic; this only bounds a damaged model
  std::shared_ptr<TOMType> found;
  int32_t yielding = 0;
  std::shared_ptr<TOMType> child;
  // Descendants are searched before Y itself, so the deepest holder on a single yielding branch
  // wins over the classes above it.
  while (y->NextDescendant(child)) {
    std::shared_ptr<TOMType> result = FindInverseHolder(child, ida, o, depth + 1);
    if (result == nullptr) continue;
    ++yielding;
    found = std::move(result);
  }
  // Two or more yielding branches have no single narrower class in common, so Y stands for them
  // all. If A and B below Y both yield, the result is Y; if A alone yields, it is whatever A
  // returned.
  if (yielding > 1) return y;
  if (yielding == 1) return found;
  // Reached when no descendant yields. The target is compared by identity, so an attribute that
  // points to an ancestor or descendant of O does not count.
  std::shared_ptr<TOMAttr> attr = y->GetAttr(ida);
  if (attr != nullptr && !attr->IsDeleted() && attr->Target() == &o) return y;
  return nullptr;
}

}  // namespace

// --- TCustomSetting ------------------------------------------------------------------

TCustomSetting::TCustomSetting(TComponent* owner) : TCoreComponent(owner) {}

// Defined here because the header only forward-declares the connection class, and unique_ptr needs
// the complete type to delete it.
TCustomSetting::~TCustomSetting() = default;

std::string TCustomSetting::GetChannelName() const {
  return std::string(ClassName()) + std::to_string(number_);
}

// The channel names contain the number, so the channel is closed under the old number and reopened
// under the new one. Without a transport the number is just stored.
void TCustomSetting::SetNumber(int32_t number) {
  channel_.reset();
  number_ = number;
  Reconnect(transport_, transport_);
}

void TCustomSetting::SetTransport(TCustomTransport* transport) {
  if (transport == transport_) return;
  TCustomTransport* old = transport_;
  transport_ = transport;
  Reconnect(old, transport);
}

void TCustomSetting::Reconnect(TCustomTransport*, TCustomTransport* newTransport) {
  // The old connection is destroyed before the new one is made. Assigning alone would build the
  // new connection while the old one still existed.
  channel_.reset();
  if (newTransport == nullptr) return;
  // The handler captures this, which holds because the setting owns the connection. Both the
  // handler and the peer name go through virtual methods, so a derived setting receives its own
  // commands.
  channel_ = std::make_unique<TTransportConnection>(
      *newTransport,
      [this](int32_t command, TObjMaker& params, TObjMaker* result) {
        HandleCommand(command, params, result);
      },
      this, GetPeerChannelName(), GetChannelName());
}

void TCustomSetting::HandleCommand(int32_t, TObjMaker&, TObjMaker*) {}

// --- TServerSetting ------------------------------------------------------------------

TServerSetting::TServerSetting(TComponent* owner)
    : TCustomSetting(owner), execRecs_(std::make_unique<TSettingExecRecs>()) {}

// The filtered source is not owned and can outlive the setting, so its signals must drop their
// handlers here or they would call a destroyed object.
TServerSetting::~TServerSetting() {
  if (filteredSource_ != nullptr) {
    filteredSource_->ListAccess().OnCheckObject().DisconnectObject(this);
    filteredSource_->ListAccess().OnDescribeFilters().DisconnectObject(this);
  }
}

std::string TServerSetting::GetPeerChannelName() const {
  return "TClientSetting" + std::to_string(Number());
}

void TServerSetting::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) {
  switch (command) {
    case kSettingBind:
      Bind(params);
      break;
    case kSettingFree: {
      // Freed once the message is done with, so the channel outlives its own dispatch.
      TCustomTransport* transport = Transport();
      // When RunAfterReply returns true it has taken over the deletion. With no transport, or when
      // it returns false, the object is deleted right here, so nothing after this line may touch a
      // member.
      if (transport == nullptr || !transport->RunAfterReply([this] { delete this; })) delete this;
      break;
    }
    case kSettingNavigate:
      Navigate(params.ReadInt(1));
      break;
    case kSettingCancel:
      SendSelected(nullptr, nullptr);
      break;
    case kSettingGetState: {
      const uint8_t flags = GetStateFlags();
      // The caller may pass no result, in which case the flags are worked out but not written.
      if (result != nullptr) result->WriteCell(1, CellCreate(CELL_FLAGS, &flags, 1));
      break;
    }
    default:
      break;
  }
}

TOMGlobal& TServerSetting::Access() const {
  // Once a source is bound, its access object is the one used. If that is null the call raises and
  // does not fall back to the global one.
  TOMGlobal* global = source_ != nullptr ? source_->AccessObject() : OMGlobal();
  if (global == nullptr) RaiseError("Нет объекта доступа к модели"_cp);
  return *global;
}

template <typename F>
void TServerSetting::InRead(F&& work) {
  if (source_ == nullptr) RaiseError("Источник данных настройки не задан"_cp);
  source_->BeginRead();
  // The read scope is closed even when the work throws. Scopes nest: Navigate opens one and
  // OpenLevel opens another inside it.
  TScopeExit end([this] { source_->EndRead(); });
  work();
}

void TServerSetting::Bind(TObjMaker& params) {
  try {
    const int32_t number = params.ReadInt(1);
    auto* group = dynamic_cast<TDSSrvGroup*>(Group);
    TSrvDataSource* source = group != nullptr ? group->GetSource(number) : nullptr;
    if (source == nullptr)
      RaiseError("Источник данных настройки не найден: "_cp + std::to_string(number));
    auto options = std::make_unique<TSettingOptions>();
    // A missing or empty block leaves the option list empty; the usability test further down
    // decides whether defaults replace it.
    if (PCell block = params.GetCell(2); block != nullptr && CellGetType(block) != CELL_NONE) {
      if (!params.IsNode(2)) RaiseError("Неверный параметр настройки выбора"_cp);
      params.Enter(2);
      TScopeExit leave([&params] { params.Leave(); });
      const int32_t count = params.ChildCount(0);
      for (int32_t k = 1; k <= count; ++k) {
        if (!params.IsNode(k)) continue;
        auto option = std::make_unique<TSettingOption>();
        params.Enter(k);
        // Declared inside the loop body, so each option node is left before the next is entered,
        // also when LoadFrom throws.
        TScopeExit leaveOption([&params] { params.Leave(); });
        option->LoadFrom(params);
        options->Add(std::move(option));
      }
    }
    std::unique_ptr<TOMAttrAddr> refAttr = ReadAddrParam<TOMAttrAddr>(params, 3);
    if (!TOMAddr::IsValid(refAttr.get())) RaiseError("Атрибут ссылки настройки не задан"_cp);
    std::unique_ptr<TOMAttrAddr> searchAttr = ReadAddrParam<TOMAttrAddr>(params, 4);
    std::unique_ptr<TAtomValue> typed;
    // A packed atom value is an untyped cell: only an empty cell stands for none.
    if (PCell cell = params.GetCell(5); cell != nullptr && CellGetDataSize(cell) > 0)
      typed = UnpackAtomValue(cell);
    // Members are set only after every parameter has been read, so a block that does not read
    // leaves the earlier binding as it was. InRead and Access below already work on the new
    // source.
    source_ = source;
    refAttr_ = std::move(refAttr);
    InRead([&] {
      std::unique_ptr<TSettingOptions> used;
      // Unusable options are replaced as a whole by a default set derived from the reference
      // attribute; they are not mended one by one.
      if (!options->IsUsable(&Access())) used = TSettingOptions::DefaultOptions(*refAttr_, &Access());
      Start(used != nullptr ? *used : *options, searchAttr.get(), std::move(typed));
    });
  } catch (...) {
    SendSelected(nullptr, nullptr);
    throw;
  }
}

void TServerSetting::Start(const TSettingOptions& options, const TOMAttrAddr* searchAttr,
                           std::unique_ptr<TAtomValue> typed) {
  // The records are filled first because the selector takes its call path from them below.
  execRecs_->FromOptions(options);
  // current_ points into the records that were just refilled, so the old pointer is dropped.
  current_ = nullptr;
  const TSettingOption& first = options.GetItem(0);
  if (first.AttrAddr == nullptr) RaiseError("Атрибут шага выбора не задан"_cp);
  TOMDObjAddr* prime = source_->GetCurrentObject();
  std::unique_ptr<TAtomDataAddr> primeObject;
  // A current object without a target gives the selector a null prime object.
  if (prime != nullptr && prime->HasTarget())
    primeObject = CopyAtomAddr(prime->GetDataAddr());
  selector_ = std::make_unique<TRefValSelector>(std::move(primeObject), true, execRecs_->CallPath(),
                                                AttrPath(*first.AttrAddr));
  // The constructor object is set before Exec_Begin, and CurCallPos is read after it, since
  // Exec_Begin settles the starting position.
  selector_->Constructor = Access().MetaConstructor();
  selector_->Exec_Begin();
  // A start at position 1 is a single-level run. A start at position 3 is a multi-level run whose
  // first shown record has index 2.
  MultiLevel = selector_->CurCallPos > 1;
  const bool search = TOMAddr::IsValid(searchAttr) && typed != nullptr && !typed->GetIsNull() &&
                      !typed->GetIsEmpty();
  if (search)
    ApplyTypedValue(*searchAttr, std::move(typed));
  else
    ShowCurrent();
}

TSettingExecRec& TServerSetting::CurrentRec() {
  // Selector positions count from 1 and records from 0, so position 1 is record 0.
  TSettingExecRec* record = execRecs_->GetItem(selector_->CurCallPos - 1);
  if (record == nullptr)
    RaiseError("Нет шага выбора на уровне "_cp + std::to_string(selector_->CurCallPos));
  // Filters, owner, attribute and current object are overwritten on each visit. Source and
  // LinkIndex are left alone, so OpenLevel can reuse a source that is already open.
  record->SetFilters(TRVSFilters::Copy(selector_->Filters.get()));
  record->SetObjAddr(ObjAddrOf(selector_->ListOwner.get()));
  std::unique_ptr<TOMAttrAddr> attr;
  // Without a list owner or a path the attribute stays null and the record's old one is cleared.
  // Otherwise it is built from the owner's type and the last step of the path.
  if (selector_->ListOwner != nullptr && selector_->ListPath != nullptr &&
      selector_->ListPath->GetCount() > 0) {
    const int32_t idt = Access().GetObjectTypeId(*selector_->ListOwner);
    const TPathStep step = selector_->ListPath->GetLastStep();
    attr = std::make_unique<TOMAttrAddr>(idt, step.Elem, step.Attr);
  }
  record->SetAttrAddr(std::move(attr));
  record->SetCurObj(ObjAddrOf(selector_->PosObject.get()));
  return *record;
}

void TServerSetting::ApplyTypedValue(const TOMAttrAddr& searchAttr,
                                     std::unique_ptr<TAtomValue> typed) {
  // A value with wildcards cannot name one object, so the level is shown without a search.
  if (HasWildcard(typed.get())) {
    ShowCurrent();
    return;
  }
  TSettingExecRec& record = CurrentRec();
  // Without an owner object and a list attribute there is no list to search, so the level is
  // opened as it stands.
  if (record.ObjAddr == nullptr || record.AttrAddr == nullptr) {
    OpenLevel(record);
    return;
  }
  TSearchRequest request;
  // The request borrows pointers into the record, and the filter check below does too, so the
  // record must not be refilled until SearchList returns.
  request.MasterObject = record.ObjAddr.get();
  request.ListAttr = record.AttrAddr.get();
  request.SearchAttr = &searchAttr;
  request.SearchValue = std::move(typed);
  request.ExactMode = true;
  request.Global = &Access();
  if (TRVSFilters::HasAny(record.Filters.get())) {
    const TRVSFilters* filters = record.Filters.get();
    request.FilterCheck = [this, filters](const TOMDObjAddr& object) {
      return PassesFilters(*filters, object);
    };
  }
  // The result is kept even without an exact match; OpenLevel then makes it the current object of
  // the list.
  record.SetCurObj(SearchList(request));
  // An exact match ends the choice at once and no source is opened for it.
  if (request.ExactFound && record.CurObj != nullptr) {
    SendSelected(record.CurObj.get(), record.Option ? record.Option->AttrAddr.get() : nullptr);
    return;
  }
  OpenLevel(record);
}

// Starts from the class C of the option and narrows it where the list attribute allows. X is the
// attribute's target and O its owner. If X is below C, X is shown; if X is a direct ancestor of C,
// a holder of the inverse attribute may be shown. When neither applies, or a piece of the model is
// missing, C is kept.
int32_t TServerSetting::ClassToShow(TSettingExecRec& record) {
  TOMGlobal& access = Access();
  if (record.Option == nullptr || !TOMAddr::IsValid(record.Option->TypeAddr.get()))
    RaiseError("Класс шага выбора не задан"_cp);
  std::shared_ptr<TOMType> c = access.GetTypeByAddr(*record.Option->TypeAddr);
  if (c == nullptr) RaiseError("Класс шага выбора не найден"_cp);
  int32_t shown = c->Id;
  std::shared_ptr<TOMAttr> a;
  if (TOMAddr::IsValid(record.AttrAddr.get())) a = access.GetAttr(*record.AttrAddr);
  if (a == nullptr || a->Target() == nullptr) return shown;
  TOMType* x = a->Target();
  TOMType& o = a->Owner();
  if (x != c.get() && x->Decl()->GetISA(c->Decl())) shown = x->Id;
  // X one of C's direct ancestors: a subclass below X that holds the inverse attribute
  // may be the narrower class to show.
  if (!c->Decl()->Ancestors().Contains(x->Decl())) return shown;
  std::shared_ptr<TOMAttr> inverse = a->GetInverseAttr();
  if (inverse == nullptr) return shown;
  // The search starts at X and looks for an inverse attribute that points back to exactly O.
  std::shared_ptr<TOMType> holder =
      FindInverseHolder(access.GetType(x->Id), inverse->Id, o, 0);
  std::shared_ptr<TOMAttr> ref = access.GetAttr(*refAttr_);
  // The holder must also fit the target class of the reference attribute being filled; otherwise
  // the class found so far stays.
  if (holder != nullptr && ref != nullptr && ref->Target() != nullptr &&
      holder->Decl()->GetISA(ref->Target()->Decl()))
    shown = holder->Id;
  return shown;
}

void TServerSetting::OpenLevel(TSettingExecRec& record) {
  InRead([&] {
    const int32_t shown = ClassToShow(record);
    TOMTypeAddr shownAddr(shown);
    if (record.Source != nullptr) {
      const TOMTypeAddr* own = record.Source->GetClassAddr();
      // The qualified call bypasses virtual dispatch, so the two are compared as type addresses
      // even if the source's class address is of a derived kind.
      if (own == nullptr || !own->TOMTypeAddr::IsEqual(shownAddr)) {
        // A source of another class cannot show this level. It is released at the peer and
        // forgotten here together with its link index, which has no meaning for the next source.
        Channel()->SendCall(kSettingReleaseSource, {record.Source->Number()});
        record.Source = nullptr;
        record.LinkIndex = -1;
      }
    }
    if (record.Source == nullptr) {
      TObjMaker& reply =
          Channel()->SendCall(kSettingOpenSource, {SaveToCell(&shownAddr), record.Level});
      // The peer answers with the number of the source it opened, and that number must resolve to
      // a server source in this session's group.
      const int32_t number = reply.ReadInt(1);
      auto* group = dynamic_cast<TDSSrvGroup*>(Group);
      TSrvDataSource* opened = group != nullptr ? group->GetSource(number) : nullptr;
      if (opened == nullptr)
        RaiseError("Источник данных настройки не найден: "_cp + std::to_string(number));
      TDSLink* link = opened->CreateLink();
      record.Source = opened;
      const TDSLinkList& links = opened->MasterLinks();
      // The link is remembered by its position, not by pointer: a link standing after two others
      // gets index 2. Each opening looks it up again through DSLinkAt.
      record.LinkIndex = static_cast<int32_t>(std::find(links.begin(), links.end(), link) - links.begin());
    }
    // Filters are connected before the master object changes, so a list read because of that
    // change already passes through them.
    ConnectFilters(record);
    TSrvDataSource& source = *record.Source;
    TDSLink* link = DSLinkAt(source.MasterLinks(), record.LinkIndex);
    if (link == nullptr) RaiseError("Связь шага выбора не найдена"_cp);
    // The tree stays locked while the link and the current object change together. The inner block
    // ends before SendVisible, so the peer is told after the tree is unlocked, and a throw unlocks
    // it as well.
    source.LockTree();
    {
      TScopeExit unlock([&source] { source.UnlockTree(); });
      link->SetKeptMasterObject(CopyAddr(record.ObjAddr.get()));
      link->SetMasterRefAddr(CopyAddr(record.AttrAddr.get()));
      std::unique_ptr<TOMAttrAddr> slaveRef;
      if (TOMAddr::IsValid(record.AttrAddr.get())) {
        if (std::shared_ptr<TOMAttr> a = Access().GetAttr(*record.AttrAddr)) {
          if (std::shared_ptr<TOMAttr> inverse = a->GetInverseAttr()) {
            // The inverse attribute's address is cloned because SetElem changes it. Without an
            // inverse, slaveRef stays null and replaces whatever the link held from an earlier
            // level.
            slaveRef.reset(static_cast<TOMAttrAddr*>(Clone(&inverse->CreateAddr()).release()));
            slaveRef->SetElem(record.RelNumber());
          }
        }
      }
      link->SetSlaveRefAddr(std::move(slaveRef));
      // Called after all three link fields are set, so the source sees a consistent link. The
      // current object follows, so that it is placed in the new list and not in the old one.
      source.MasterObjectChanged(*link);
      if (record.CurObj != nullptr) source.SetCurrentObject(CopyAddr(record.CurObj.get()));
    }
    SendVisible(record);
    current_ = &record;
  });
}

void TServerSetting::ConnectFilters(TSettingExecRec& record) {
  // The old handlers go first even when the source is the same; otherwise reopening a level would
  // connect them twice. At most one source is connected at a time.
  if (filteredSource_ != nullptr) {
    filteredSource_->ListAccess().OnCheckObject().DisconnectObject(this);
    filteredSource_->ListAccess().OnDescribeFilters().DisconnectObject(this);
    filteredSource_ = nullptr;
  }
  if (!TRVSFilters::HasAny(record.Filters.get()) || record.Source == nullptr) return;
  TSrvList& list = record.Source->ListAccess();
  list.OnCheckObject().Connect(SignalMethod<&TServerSetting::FilterCheck>(this));
  list.OnDescribeFilters().Connect(SignalMethod<&TServerSetting::FilterTexts>(this));
  filteredSource_ = record.Source;
}

bool TServerSetting::PassesFilters(const TRVSFilters& filters, const TOMDObjAddr& object) const {
  auto& addr = const_cast<TOMDObjAddr&>(object);
  // An object without a target has no values to test and counts as rejected.
  if (!addr.HasTarget()) return false;
  std::unique_ptr<TStructValImpl> value = TStructValImpl::CreateByAddr(addr.GetDataAddr());
  return filters.PassesAll(*value);
}

void TServerSetting::FilterCheck(TObject*, intptr_t param) {
  auto& check = *reinterpret_cast<TCheckObjectParam*>(param);
  // The record is found by its source and not through current_, because the filter can run inside
  // OpenLevel before current_ is set.
  TSettingExecRec* record = execRecs_->FindBySource(filteredSource_);
  if (record == nullptr || record->Filters == nullptr || check.Object == nullptr) return;
  // Pass is lowered but not raised, so a rejection by another handler stands.
  if (!record->Filters->PassesAll(*check.Object)) check.Pass = false;
}

void TServerSetting::FilterTexts(TObject*, intptr_t param) {
  auto& texts = *reinterpret_cast<std::vector<std::string>*>(param);
  TSettingExecRec* record = execRecs_->FindBySource(filteredSource_);
  if (record == nullptr || record->Filters == nullptr) return;
  // Filters count from 1, unlike the records.
  for (int32_t i = 1; i <= record->Filters->Count(); ++i)
    texts.push_back(record->Filters->Item(i)->GetText());
}

void TServerSetting::SendVisible(TSettingExecRec& record) {
  std::vector<uint8_t> bytes;
  bool after = false;
  for (int32_t i = 0; i < execRecs_->Count(); ++i) {
    TSettingExecRec& item = *execRecs_->GetItem(i);
    if (&item == &record) {
      item.Visible = true;
      after = true;
    } else {
      // Before the record shown: visible in a single-level run; after it the other way.
      item.Visible = after ? MultiLevel : !MultiLevel;
    }
    const int32_t number = item.Source != nullptr ? item.Source->Number() : 0;
    // The number is written low byte first: 258 becomes 2, 1, 0, 0. The visible byte and three
    // zero bytes complete the 8-byte record, and a record without a source is sent with number 0.
    for (int32_t b = 0; b < 4; ++b)
      bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(number) >> (8 * b)) & 0xFF));
    bytes.push_back(item.Visible ? 1 : 0);
    bytes.insert(bytes.end(), 3, 0);
  }
  const int32_t current = record.Source != nullptr ? record.Source->Number() : 0;
  PCell array = CellCreate(CELL_NONE, bytes.data(), static_cast<int32_t>(bytes.size()));
  Channel()->Post(kSettingVisible, {array, current});
}

std::unique_ptr<TAtomDataAddr> TServerSetting::BoundObject() const {
  TOMDObjAddr* object = source_ != nullptr ? source_->GetCurrentObject() : nullptr;
  if (object == nullptr || !object->HasTarget()) return nullptr;
  return CopyAtomAddr(object->GetDataAddr());
}

// Level 0 is the record at selector position 1. A source in the middle of a modify offers no
// choice.
bool TServerSetting::CanChoose() const {
  return current_ != nullptr && current_->Level == 0 && current_->Source != nullptr &&
         current_->Source->ModifyMode() == TDSModifyType::dmtNone;
}

bool TServerSetting::CanMove(bool up) {
  if (current_ == nullptr || current_->Source == nullptr || selector_ == nullptr) return false;
  if (current_->Source->ModifyMode() != TDSModifyType::dmtNone) return false;
  std::unique_ptr<TAtomDataAddr> bound = BoundObject();
  TOMDObjAddr* shown = current_->Source->GetCurrentObject();
  if (bound == nullptr || shown == nullptr || !shown->HasTarget()) return false;
  // The bound source's current object may have changed since the start, so the selector's prime
  // object is refreshed before each check.
  selector_->SetPrimeObject(std::move(bound));
  const TAtomDataAddr& object = shown->GetDataAddr();
  // The selector expects a position counted from 1, so the record of level 0 is passed as 1.
  return up ? selector_->Up_Avail(object, current_->Level + 1)
            : selector_->Select_Avail(object, current_->Level + 1);
}

bool TServerSetting::CanGoDown() { return CanMove(false); }
bool TServerSetting::CanGoUp() { return CanMove(true); }

void TServerSetting::Move(bool up) {
  // Besides testing, CanMove refreshes the prime object and ensures that current_ and selector_
  // are set, which the lines below rely on.
  if (!CanMove(up)) return;
  // The row the user stands on in the source is copied into the record, and the move starts from
  // that copy.
  current_->TakeCurObjFromSource();
  if (current_->CurObj == nullptr || !current_->CurObj->HasTarget()) return;
  const TAtomDataAddr& object = current_->CurObj->GetDataAddr();
  const bool moved = up ? selector_->Up_Exec(object, current_->Level + 1)
                        : selector_->Select_Exec(object, current_->Level + 1);
  // A successful move changes the selector's position, which ShowCurrent then reads. A failed one
  // leaves the shown level as it is.
  if (moved) ShowCurrent();
}

void TServerSetting::Back() {
  TSettingExecRec* target = nullptr;
  // A multi-level run starts at a high position and walks towards the first record, so going back
  // means the next record; a single-level run goes back to the previous one.
  if (current_ != nullptr) target = MultiLevel ? current_->Next() : current_->Prev();
  // A record without an owner object has no list to return to, so Back ends the run with an empty
  // choice. The selector itself is not moved here; later moves pass their position explicitly.
  if (target != nullptr && target->ObjAddr != nullptr)
    OpenLevel(*target);
  else
    SendSelected(nullptr, nullptr);
}

void TServerSetting::Navigate(int32_t code) {
  // With no current object nothing is sent, so the run stays open and the user can pick again.
  auto choose = [this] {
    if (current_ == nullptr) return;
    current_->TakeCurObjFromSource();
    if (current_->CurObj != nullptr)
      SendSelected(current_->CurObj.get(),
                   current_->Option ? current_->Option->AttrAddr.get() : nullptr);
  };
  InRead([&] {
    switch (code) {
      case kSettingNavChoose:
        choose();
        break;
      case kSettingNavChooseOrDown:
        // One code serves both cases: it descends while a lower level is available for the current
        // object and chooses the object otherwise.
        if (CanGoDown())
          Move(false);
        else
          choose();
        break;
      case kSettingNavBack:
        Back();
        break;
      case kSettingNavDown:
        Move(false);
        break;
      case kSettingNavUp:
        Move(true);
        break;
      default:
        break;
    }
  });
}

uint8_t TServerSetting::GetStateFlags() {
  // Back is offered in every state, even before a source is bound. If choosing and going down are
  // possible too, the byte is 0x04 | 0x01 | 0x08 = 0x0D.
  uint8_t flags = kSettingStateBack;
  if (source_ == nullptr) return flags;
  InRead([&] {
    if (CanChoose()) flags |= kSettingStateChoose;
    if (CanGoDown()) flags |= kSettingStateDown;
    if (CanGoUp()) flags |= kSettingStateUp;
  });
  return flags;
}

void TServerSetting::SendSelected(const TOMDObjAddr* object, const TOMAttrAddr* attr) {
  // Without a channel there is no peer to tell, and the choice is dropped quietly.
  if (Channel() == nullptr) return;
  Channel()->Post(kSettingSelected, {AddrCell(object), AddrCell(attr)});
}

}  // namespace zn
