/*
 * Keeps, for a tree of classes, which form serves each purpose, and answers lookups on it. A node
 * holds a class address, five slots and its sub-nodes; creating, searching, saving and loading all
 * recurse over that shape. Find matches class addresses exactly, while FindForm asks the model
 * about inheritance and falls back from the deepest matching class to its ancestors. Loading a
 * stored tree ends by synchronising it with the live model, and Clone takes the same route through
 * a cell. RegisterFormLoadOptions must run before a purpose can be forbidden, because that copies
 * the shared marker.
 */
#include "shell/FormLoadOptions.h"

#include <string>
#include <utility>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {
namespace {

// The children of a stored node.
constexpr int32_t kNodeClass = 1;
// These numbers and the entry name below are the stored layout. If one changes, trees saved
// earlier load with that part missing.
constexpr int32_t kNodeForms = 2;
constexpr int32_t kNodeSubs = 3;
constexpr std::string_view kClassAddrEntry = "ClassAddr";
// A stored tree deeper than this is damaged: the class tree it mirrors is far flatter,
// and the limit keeps a crafted block from exhausting the stack.
constexpr int32_t kMaxDepth = 64;

// Lives from RegisterFormLoadOptions to UnregisterFormLoadOptions. Slots hold copies, so freeing
// it does not touch them.
std::unique_ptr<TOMFormAddr> gNoFormMarker;

void CheckPurpose(int32_t purpose) {
  // With a count of 5, purposes 0 to 4 pass and 5 raises. This guards the plain array index in
  // GetSlot and SetForm.
  if (purpose < 0 || purpose >= kFormPurposeCount)
    RaiseErrorFmt("Неверное назначение формы %d"_cp, {purpose});
}

TOMGlobal& GlobalOr(TOMGlobal* global) {
  if (global != nullptr) return *global;
  TOMGlobal* process = OMGlobal();
  if (process == nullptr) RaiseError("Нет объекта доступа к модели"_cp);
  return *process;
}

// The value of class T in the cell; nil when it is none or holds another kind of value.
template <typename T>
std::unique_ptr<T> ValueOf(PCell cell) {
  // The size is checked because the next line reads the first data byte to find the value's class.
  if (cell == nullptr || CellGetType(cell) != CELL_ROUTE || CellGetDataSize(cell) < 1) return nullptr;
  // The class must match exactly, which is what makes the static cast below valid; a value of a
  // derived class also gives nil.
  if (FindValueClass(CellGetData(cell)[0]) != &T::StaticClass()) return nullptr;
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
  return std::unique_ptr<T>(static_cast<T*>(value.release()));
}

template <typename T>
std::unique_ptr<T> CopyOf(const T& value) {
  return std::unique_ptr<T>(static_cast<T*>(Clone(&value).release()));
}

// The live type the address names; nil when the model has none.
std::shared_ptr<TOMType> LiveType(TOMGlobal& global, const TOMTypeAddr& addr) {
  // Text addresses are turned away before the lookup. A type that is still found but marked
  // deleted counts as gone.
  if (addr.IsText) return nullptr;
  std::shared_ptr<TOMType> type = global.GetTypeByAddr(addr);
  if (!type || type->IsDeleted()) return nullptr;
  return type;
}

bool SameClass(const TOMTypeAddr& a, const TOMTypeAddr& b) {
  // The qualified call uses the comparison of TOMTypeAddr itself, even when the address is of a
  // derived class.
  return a.TOMTypeAddr::IsEqual(b);
}

}  // namespace

const TOMFormAddr& NoFormMarker() {
  if (!gNoFormMarker) RaiseError("Маркер запрета формы не создан"_cp);
  return *gNoFormMarker;
}

bool IsNoFormMarker(const TOMFormAddr* addr) {
  // Recognised by content, not by identity, because slots and loaded trees hold copies of the
  // marker.
  return addr != nullptr && !addr->IsText && addr->IDT == 0 && addr->GUID == TGUID{};
}

// --- TClassSpecForms -------------------------------------------------------------------

TClassSpecForms::TClassSpecForms() = default;
TClassSpecForms::~TClassSpecForms() = default;

bool TClassSpecForms::IsAllowed(int32_t purpose) const {
  return !IsNoFormMarker(GetSlot(purpose));
}

TOMFormAddr* TClassSpecForms::GetForm(int32_t purpose) const {
  TOMFormAddr* slot = GetSlot(purpose);
  // The slot keeps ownership, so the pointer is good only until the slot is set again.
  return IsNoFormMarker(slot) ? nullptr : slot;
}

TOMFormAddr* TClassSpecForms::GetSlot(int32_t purpose) const {
  CheckPurpose(purpose);
  return forms_[purpose].get();
}

void TClassSpecForms::SetForm(int32_t purpose, std::unique_ptr<TOMFormAddr> addr) {
  CheckPurpose(purpose);
  forms_[purpose] = std::move(addr);
}

void TClassSpecForms::SetAllowed(int32_t purpose, bool allowed) {
  // A slot that names a form is already allowed, so allowing it keeps the form. Forbidding
  // replaces the form with the marker, and allowing it after that leaves the slot empty: the
  // earlier form does not come back.
  if (IsAllowed(purpose) == allowed) return;
  SetForm(purpose, allowed ? nullptr : CopyOf(NoFormMarker()));
}

bool TClassSpecForms::IsEmpty() const {
  // A marker counts as content, so a class with a forbidden purpose is not empty.
  for (const auto& slot : forms_)
    if (slot) return false;
  return true;
}

// --- TFormLoadOptions ------------------------------------------------------------------

TFormLoadOptions::TFormLoadOptions() : forms_(std::make_unique<TClassSpecForms>()) {}
TFormLoadOptions::~TFormLoadOptions() = default;

std::unique_ptr<TFormLoadOptions> TFormLoadOptions::CreateForClass(const TOMTypeAddr& classAddr,
                                                                   TOMGlobal* global) {
  auto options = std::make_unique<TFormLoadOptions>();
  options->classAddr_ = std::make_unique<TOMTypeAddr>();
  options->classAddr_->Assign(classAddr);
  // An address that is not valid gives a node without sub-options, and the model is not needed.
  if (!TOMAddr::IsValid(&classAddr)) return options;
  TOMGlobal& access = GlobalOr(global);
  std::shared_ptr<TOMType> type = LiveType(access, classAddr);
  if (!type) return options;
  std::shared_ptr<TOMType> child;
  // The child variable is also the cursor: nil asks for the first descendant, and each call moves
  // it to the next.
  while (type->NextDescendant(child)) {
    // A deleted class is skipped together with everything below it, since there is no recursion
    // into it.
    if (child->IsDeleted()) continue;
    TOMTypeAddr childAddr(child->Id);
    options->subs_.push_back(CreateForClass(childAddr, &access));
  }
  return options;
}

std::unique_ptr<TFormLoadOptions> TFormLoadOptions::Clone(const TFormLoadOptions* options,
                                                          TOMGlobal* global) {
  if (options == nullptr) return nullptr;
  // Copying through the stored form also synchronises, so the copy can differ from the source when
  // the model has changed since.
  TCellPtr stored(options->SaveToCell());
  auto copy = std::make_unique<TFormLoadOptions>();
  copy->LoadFromCell(stored.get(), global);
  return copy;
}

void TFormLoadOptions::SetClassAddr(std::unique_ptr<TOMTypeAddr> addr) {
  classAddr_ = std::move(addr);
}

TFormLoadOptions* TFormLoadOptions::GetSub(int32_t index) const {
  // A negative index becomes a huge unsigned one, so at() raises for it as well.
  return subs_.at(static_cast<size_t>(index)).get();
}

TFormLoadOptions& TFormLoadOptions::AddSub(std::unique_ptr<TFormLoadOptions> sub) {
  subs_.push_back(std::move(sub));
  return *subs_.back();
}

TFormLoadOptions* TFormLoadOptions::Find(const TOMTypeAddr& classAddr) {
  if (classAddr_ && SameClass(*classAddr_, classAddr)) return this;
  for (const auto& sub : subs_)
    if (TFormLoadOptions* found = sub->Find(classAddr)) return found;
  return nullptr;
}

bool TFormLoadOptions::IsAllowedFor(const TOMTypeAddr& classAddr, int32_t purpose) {
  TFormLoadOptions* found = Find(classAddr);
  // Only the class's own node counts; a ban on one of its ancestors is not consulted.
  return found == nullptr || found->forms_->IsAllowed(purpose);
}

TOMFormAddr* TFormLoadOptions::FindForm(const TOMTypeAddr& classAddr, int32_t purpose,
                                        TOMGlobal* global) {
  CheckPurpose(purpose);
  TOMGlobal& access = GlobalOr(global);
  TType* wanted = access.GetMetaTypeOf(classAddr);
  if (wanted == nullptr) return nullptr;
  return FindFormIn(access, *wanted, purpose);
}

TOMFormAddr* TFormLoadOptions::FindFormIn(TOMGlobal& global, const TType& wanted, int32_t purpose) {
  if (!classAddr_) return nullptr;
  TType* own = global.GetMetaTypeOf(*classAddr_);
  // A branch whose class is not an ancestor of the wanted one, or that class itself, is cut off
  // here.
  if (own == nullptr || !wanted.GetISA(own)) return nullptr;
  // The more specific classes below decide first.
  for (const auto& sub : subs_)
    if (TOMFormAddr* found = sub->FindFormIn(global, wanted, purpose)) return found;
  // A forbidden slot reads as nil here, so the search goes on upwards. Say A names form F, its
  // subclass B is forbidden and C below B is empty: asking for C gives nil at C, nil at B, then F
  // from A. A caller that must respect bans has to ask IsAllowedFor separately.
  return forms_->GetForm(purpose);
}

std::vector<std::unique_ptr<TOMTypeAddr>> TFormLoadOptions::CollectForbidden(int32_t purpose) const {
  CheckPurpose(purpose);
  std::vector<std::unique_ptr<TOMTypeAddr>> list;
  CollectInto(purpose, list);
  return list;
}

void TFormLoadOptions::CollectInto(int32_t purpose,
                                   std::vector<std::unique_ptr<TOMTypeAddr>>& list) const {
  // A node without a class address is not listed, but its sub-options are still visited.
  if (classAddr_ && !forms_->IsAllowed(purpose)) list.push_back(CopyOf(*classAddr_));
  for (const auto& sub : subs_) sub->CollectInto(purpose, list);
}

bool TFormLoadOptions::IsDefault() const {
  // Only the slots matter; class addresses and the shape of the tree play no part.
  if (!forms_->IsEmpty()) return false;
  for (const auto& sub : subs_)
    if (!sub->IsDefault()) return false;
  return true;
}

void TFormLoadOptions::Clear() {
  classAddr_.reset();
  // Replaced rather than just freed, because the other methods use forms_ without a nil check.
  forms_ = std::make_unique<TClassSpecForms>();
  subs_.clear();
}

void TFormLoadOptions::LoadFromCell(PCell cell, TOMGlobal* global) {
  Clear();
  // A nil cell leaves empty options and never asks for the model.
  if (cell == nullptr) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(cell, false);
  LoadNode(*maker, 0);
  Synchronize(global);
}

void TFormLoadOptions::LoadNode(TObjMaker& maker, int32_t depth) {
  // The root is depth 0, so depth 64 still loads and 65 raises.
  if (depth > kMaxDepth) RaiseError("Слишком глубокое дерево настроек форм"_cp);
  // Each Enter is paired with a Leave, so the maker is back on this node before the next part is
  // looked for.
  if (maker.IsNode(kNodeClass)) {
    maker.Enter(kNodeClass);
    classAddr_ = ValueOf<TOMTypeAddr>(TComponentSaver::FindValue(maker, kClassAddrEntry));
    maker.Leave();
  }
  if (maker.IsNode(kNodeForms)) {
    maker.Enter(kNodeForms);
    for (int32_t purpose = 0; purpose < kFormPurposeCount; ++purpose)
      forms_->SetForm(purpose, ValueOf<TOMFormAddr>(maker.GetCell(purpose + 1)));
    maker.Leave();
  }
  if (maker.IsNode(kNodeSubs)) {
    maker.Enter(kNodeSubs);
    const int32_t count = maker.ChildCount(0);
    for (int32_t i = 1; i <= count; ++i) {
      // Gaps are skipped and the list closes up: children 1 and 3 become sub-options 0 and 1.
      if (!maker.IsNode(i)) continue;
      auto sub = std::make_unique<TFormLoadOptions>();
      maker.Enter(i);
      sub->LoadNode(maker, depth + 1);
      maker.Leave();
      subs_.push_back(std::move(sub));
    }
    maker.Leave();
  }
}

PCell TFormLoadOptions::SaveToCell() const {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  SaveNode(*maker);
  return maker->ExtractObj(true);
}

void TFormLoadOptions::SaveNode(TObjMaker& maker) const {
  maker.Enter(kNodeClass);
  // The zn:: prefix is needed because the member SaveToCell hides the free function of that name.
  TComponentSaver::StoreValue(maker, kClassAddrEntry, zn::SaveToCell(classAddr_.get()));
  maker.Leave();
  maker.Enter(kNodeForms);
  for (int32_t purpose = 0; purpose < kFormPurposeCount; ++purpose) {
    const TOMFormAddr* slot = forms_->GetSlot(purpose);
    // Empty slots are left out but the numbers stay fixed: with only purposes 0 and 3 set,
    // children 1 and 4 are written.
    if (slot == nullptr) continue;
    TCellPtr value(zn::SaveToCell(slot));
    maker.WriteValue(purpose + 1, value.release());  // the tree holds it now
  }
  maker.Leave();
  maker.Enter(kNodeSubs);
  for (size_t i = 0; i < subs_.size(); ++i) {
    maker.Enter(static_cast<int32_t>(i + 1));
    subs_[i]->SaveNode(maker);
    maker.Leave();
  }
  maker.Leave();
}

void TFormLoadOptions::Synchronize(TOMGlobal* global) {
  // Options without a valid class return before the model is looked up, so they do not raise when
  // there is none.
  if (!TOMAddr::IsValid(classAddr_.get())) return;
  SynchronizeWith(GlobalOr(global));
}

void TFormLoadOptions::SynchronizeWith(TOMGlobal& global) {
  if (!TOMAddr::IsValid(classAddr_.get())) return;
  // Sub-options of classes that are gone.
  std::erase_if(subs_, [&](const std::unique_ptr<TFormLoadOptions>& sub) {
    // Validity is tested first, so the address is dereferenced only when valid. Every node that
    // survives therefore has a class address, which the comparison below relies on. A dropped node
    // takes its whole branch and its choices with it.
    return !TOMAddr::IsValid(sub->classAddr_.get()) || !LiveType(global, *sub->classAddr_);
  });
  // Direct subclasses without a node.
  if (std::shared_ptr<TOMType> type = LiveType(global, *classAddr_)) {
    std::shared_ptr<TOMType> child;
    while (type->NextDescendant(child)) {
      if (child->IsDeleted()) continue;
      TOMTypeAddr childAddr(child->Id);
      bool present = false;
      for (const auto& sub : subs_)
        if (SameClass(*sub->classAddr_, childAddr)) present = true;
      // Adds the whole branch below the missing class. It goes to the end of the list, so the
      // order can differ from the model's.
      if (!present) subs_.push_back(CreateForClass(childAddr, &global));
    }
  }
  // Runs last, so that it visits only the nodes that were kept or just added.
  for (const auto& sub : subs_) sub->SynchronizeWith(global);
}

// --- Start-up --------------------------------------------------------------------------

void RegisterFormLoadOptions() {
  // A repeated call keeps the existing marker.
  if (!gNoFormMarker) gNoFormMarker = std::make_unique<TOMFormAddr>(0, TGUID{});
}

// From here on forbidding a purpose raises, while IsNoFormMarker still works, as it compares
// content only.
void UnregisterFormLoadOptions() { gNoFormMarker.reset(); }

}  // namespace zn
