#include "script/values/ScriptValues.h"

#include <atomic>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// The info text of an entry: "<nil>" for nil, the info of a TObjectInfo (its class name
// when the info is empty), the class name of any other object.
std::string EntryText(const TObject* object) {
  if (object == nullptr) return "<nil>";
  if (const auto* info = dynamic_cast<const TObjectInfo*>(object)) {
    std::string text = info->GetInfo();
    if (!text.empty()) return text;
  }
  return std::string(object->ClassName());
}

}  // namespace

namespace {

std::atomic<uint64_t> gContextSerial{0};

[[noreturn]] void RaiseTooDeep() {
  throw Exception("Превышен максимальный уровень вложенности контекстов исполнения"_cp);
}

// Depth first without a heap: the parents from the last to the first, each searched
// whole; the first parent is walked in the loop, the later ones by recursion, so a plain
// chain costs no stack. The depth is bounded by the level limit.
TObject* FindInChain(const TContext* context, std::string_view name, uint64_t keyBit,
                     TContext*& holder) {
  for (;;) {
    TObject* own = nullptr;
    if (context->MayHold(keyBit) && context->FindOwnEntry(name, own)) {
      holder = const_cast<TContext*>(context);
      return own;
    }
    const TContextParents& parents = context->Parents();
    if (parents.empty()) return nullptr;
    for (std::size_t i = parents.size() - 1; i > 0; --i) {
      TObject* found = FindInChain(parents[i], name, keyBit, holder);
      // A holder found ends the search, even when it holds nil.
      if (holder != nullptr) return found;
    }
    context = parents.front();
  }
}

// Serials are handed to each thread in blocks, so that making a context takes no
// interlocked step as a rule; 0 is never handed out.
uint64_t NextSerial() {
  constexpr uint64_t kBlock = 1024;
  thread_local uint64_t next = 0;
  thread_local uint64_t end = 0;
  if (next == end) {
    next = gContextSerial.fetch_add(kBlock, std::memory_order_relaxed) + 1;
    end = next + kBlock;
  }
  return next++;
}

}  // namespace

TContext::TContext(TContext* parent) : serial_(NextSerial()) {
  if (parent == nullptr) return;
  // AddParent's steps for the first parent of a context that no one watches yet.
  const int32_t level = parent->level_ + 1;
  if (level > kMaxContextLevel) RaiseTooDeep();
  parents_.push_back(parent);
  level_ = level;
  ++changes_;
  if (!parent->readOnly_) parent->watched_ = true;
}

TContext::~TContext() = default;

void TContext::AddParent(TContext* parent) {
  if (parent == nullptr) return;
  int32_t level = level_;
  if (parents_.empty() || parent->level_ + 1 > level) level = parent->level_ + 1;
  if (level > kMaxContextLevel) RaiseTooDeep();
  parents_.push_back(parent);
  level_ = level;
  ++changes_;
  // A read-only parent never changes; a writable one belongs to this thread.
  if (!parent->readOnly_) parent->watched_ = true;
  if (watched_) ChangeChains();
}

void TContext::ChangeChains() {
  chainEpoch_.fetch_add(1, std::memory_order_relaxed);
  varEpoch_.fetch_add(1, std::memory_order_relaxed);
}

uint64_t TContext::KeyBit(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return uint64_t{1} << ((hash ^ (hash >> 32)) & 63);
}

TObject* TContext::FindValueEx(std::string_view name, TContext*& holder) const {
  return FindValueEx(name, KeyBit(name), holder);
}

TObject* TContext::FindValueEx(std::string_view name, uint64_t keyBit, TContext*& holder) const {
  holder = nullptr;
  return FindInChain(this, name, keyBit, holder);
}

TObject* TContext::FindValue(std::string_view name) const {
  TContext* holder = nullptr;
  return FindValueEx(name, holder);
}

void TContext::SetValue(std::string_view name, std::unique_ptr<TObject> object, bool local) {
  TContext* target = this;
  if (!local) {
    TContext* holder = nullptr;
    FindValueEx(name, holder);
    if (holder != nullptr) target = holder;
  }
  if (target->readOnly_) throw EScript("Изменение значения запрещено"_cp, 0);
  target->keyBits_ |= KeyBit(name);
  ++target->changes_;
  if (target->watched_) {
    if (name.substr(0, 6) == "funcs/") ChangeChains();
    else if (name.substr(0, 5) == "vars/") varEpoch_.fetch_add(1, std::memory_order_relaxed);
  }
  auto found = target->entries_.find(name);
  if (found == target->entries_.end()) {
    target->entries_.emplace(std::string(name), std::move(object));
  } else if (found->second != object) {
    found->second = std::move(object);
  } else {
    object.release();  // the entry holds it already
  }
}

TContext* TContext::GetParent(int32_t index) const {
  if (index < 0 || index >= ParentCount())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  return parents_[static_cast<std::size_t>(index)];
}

std::string TContext::GetInfo() const {
  std::string text;
  for (const auto& [name, object] : entries_) {
    if (!text.empty()) text += ", ";
    text += name + ":" + EntryText(object.get());
  }
  return text;
}

void ListContextNames(const TContext& context, TStringList& list) {
  for (const auto& entry : context.entries_) list.Add(entry.first);
}

}  // namespace zn
