/*
 * Implements a list of raw pointers and a list of texts with attached objects. TList keeps its
 * used items in the first count_ slots of items_ and null in the spare ones; changes of content
 * are reported through Notify after the slots are updated. TStringList can keep itself sorted:
 * AddObject then asks Find for the place, and operations that would put a text at a chosen index
 * are refused. Its text, delimited and stream forms are built on one another, with files going
 * through streams and streams through Text and SetText.
 */
#include "foundation/platform/Classes.h"

#include <algorithm>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

// --- TList ---------------------------------------------------------------------------

namespace {

// The largest count and capacity of a pointer list.
constexpr int32_t kMaxListSize = 0x7FFFFFF;

}  // namespace

// Inside this destructor a subclass's Notify is no longer reached, so a subclass that frees its
// items on deletion has to clear the list in its own destructor.
TList::~TList() {
  // Notify cannot throw here: TList's own does nothing.
  Clear();
}

// Checks against the count and not the capacity, so spare slots cannot be reached by index.
void TList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= count_) Error("List index out of bounds (%d)", index);
}

void TList::Error(std::string_view fmt, int32_t data) const {
  throw EListError(Format(fmt, {data}));
}

int32_t TList::Add(void* item) {
  int32_t index = count_;
  // Growing comes before the store, as the slot at index does not exist while the list is full.
  if (index == Capacity()) Grow();
  items_[static_cast<std::size_t>(index)] = item;
  ++count_;
  if (item) Notify(item, TListNotification::lnAdded);
  return index;
}

void TList::Insert(int32_t index, void* item) {
  if (index < 0 || index > count_) Error("List index out of bounds (%d)", index);
  if (count_ == Capacity()) Grow();
  // Taken after Grow, because resizing the vector invalidates iterators.
  auto at = items_.begin() + index;
  // Shifts from the end, since source and target overlap: inserting at 1 in A, B, C first gives A,
  // B, B, C, and the new item then replaces the first B.
  std::move_backward(at, items_.begin() + count_, items_.begin() + count_ + 1);
  *at = item;
  ++count_;
  if (item) Notify(item, TListNotification::lnAdded);
}

void TList::Delete(int32_t index) {
  CheckIndex(index);
  void* item = items_[static_cast<std::size_t>(index)];
  std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
  --count_;
  // The vacated slot must become null, because SetCount can later bring it back into the count
  // without writing to it.
  items_[static_cast<std::size_t>(count_)] = nullptr;
  if (item) Notify(item, TListNotification::lnDeleted);
}

int32_t TList::Remove(const void* item) {
  int32_t index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void* TList::Extract(const void* item) {
  int32_t index = IndexOf(item);
  if (index < 0) return nullptr;
  void* found = items_[static_cast<std::size_t>(index)];
  // Emptied first, so that the deletion does not notify it.
  items_[static_cast<std::size_t>(index)] = nullptr;
  Delete(index);
  // Reported as extracted and not as deleted, so a subclass that owns its items can tell a
  // handover from a removal.
  if (found) Notify(found, TListNotification::lnExtracted);
  return found;
}

// Returns the first match of a linear scan; searching for null finds the first empty slot within
// the count.
int32_t TList::IndexOf(const void* item) const {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[static_cast<std::size_t>(i)] == item) return i;
  return -1;
}

void TList::Clear() {
  // The count goes first, since SetCapacity raises for a capacity below the count.
  SetCount(0);
  SetCapacity(0);
}

void* TList::Get(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

void TList::Put(int32_t index, void* item) {
  CheckIndex(index);
  void*& place = items_[static_cast<std::size_t>(index)];
  // Storing the same pointer again sends no notices; otherwise a subclass that frees on deletion
  // would free an item still in the list.
  if (item == place) return;
  void* old = place;
  place = item;
  if (old) Notify(old, TListNotification::lnDeleted);
  if (item) Notify(item, TListNotification::lnAdded);
}

void TList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
}

// The item ends up at newIndex and those between shift by one. With A, B, C, D, moving 0 to 2
// gives B, C, A, D, and moving 2 to 0 gives C, A, B, D. No notice is sent, as the content stays
// the same.
void TList::Move(int32_t curIndex, int32_t newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  auto from = items_.begin() + curIndex;
  auto to = items_.begin() + newIndex;
  if (curIndex < newIndex)
    std::rotate(from, from + 1, to + 1);
  else
    std::rotate(to, from, from + 1);
}

void TList::Sort(const std::function<int32_t(void*, void*)>& compare) {
  // Spare slots are left out, so compare sees only items within the count. Items that compare
  // equal keep their order.
  std::stable_sort(items_.begin(), items_.begin() + count_,
                   [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::SetCount(int32_t newCount) {
  if (newCount < 0 || newCount > kMaxListSize) Error("List count out of bounds (%d)", newCount);
  if (newCount > Capacity()) SetCapacity(newCount);
  if (newCount > count_) {
    // Places beyond the count are always nil.
    count_ = newCount;
    return;
  }
  // Deletes from the end, so nothing has to shift and each non-null item still gets its notice.
  for (int32_t i = count_ - 1; i >= newCount; --i) Delete(i);
}

void TList::SetCapacity(int32_t newCapacity) {
  if (newCapacity < count_ || newCapacity > kMaxListSize)
    Error("List capacity out of bounds (%d)", newCapacity);
  items_.resize(static_cast<std::size_t>(newCapacity), nullptr);
  // Resizing to 0 alone would keep the vector's memory.
  if (newCapacity == 0) items_.shrink_to_fit();
}

void TList::Grow() {
  int32_t capacity = Capacity();
  // From an empty list the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: small steps up to 12, then
  // 16 at a time, and a quarter of the capacity once it exceeds 64.
  int32_t delta = capacity > 64 ? capacity / 4 : (capacity > 8 ? 16 : 4);
  SetCapacity(capacity + delta);
}

void TList::Notify(void*, TListNotification) {}

// --- TStringList ---------------------------------------------------------------------

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(Format("List index out of bounds (%d)", {index}));
  }
}

const std::string& TStringList::operator[](int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

void TStringList::Put(int index, std::string_view s) {
  // A new text at a fixed index could break the order that Find's binary search depends on.
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  CheckIndex(index);
  items_[static_cast<std::size_t>(index)].text = s;
}

void* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void TStringList::PutObject(int index, void* object) {
  CheckIndex(index);
  items_[static_cast<std::size_t>(index)].object = object;
}

// Sort, Find, IndexOf and the name lookup all compare through here, so they agree on letter case.
int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

int TStringList::AddObject(std::string_view s, void* object) {
  int index = Count();
  if (sorted_) {
    // Find sets index even when it finds nothing; it is then the place that keeps the order.
    // Duplicates has an effect only here, so an unsorted list takes repeated texts whatever it
    // says.
    if (Find(s, index)) {
      switch (Duplicates) {
        // The existing entry keeps its own object; the one passed in is not stored.
        case TDuplicates::dupIgnore: return index;
        case TDuplicates::dupError: throw EListError("String list does not allow duplicates");
        case TDuplicates::dupAccept: break;
      }
    }
  }
  items_.insert(items_.begin() + index, Item{std::string(s), object});
  return index;
}

void TStringList::InsertObject(int index, std::string_view s, void* object) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  items_.insert(items_.begin() + index, Item{std::string(s), object});
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
}

void TStringList::Move(int from, int to) {
  if (from == to) return;
  CheckIndex(from);
  CheckIndex(to);
  // Copied before the erase. The target index counts positions after the removal, so moving 0 to 2
  // in A, B, C, D gives B, C, A, D.
  Item item = items_[static_cast<std::size_t>(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
}

void TStringList::AddStrings(const TStringList& other) {
  for (const auto& it : other.items_) AddObject(it.text, it.object);
}

void TStringList::Assign(const TStringList& other) {
  // Clearing would otherwise empty the source as well. Only texts and objects are taken over;
  // separators, sorting and case settings stay those of this list.
  if (&other == this) return;
  items_.clear();
  AddStrings(other);
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[static_cast<std::size_t>(i)].text, s) == 0) return i;
  return -1;
}

int TStringList::IndexOfObject(const void* object) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)].object == object) return i;
  return -1;
}

// Binary search that needs the list ordered by CompareStrings. Items before lo are less than s, so
// on a miss index is the insertion place: "b" in a, c gives 1.
bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(items_[static_cast<std::size_t>(mid)].text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Ends the loop at this match, as hi is already mid - 1. With dupAccept the search goes on
        // to the left for the first equal item: "b" in a, b, b, c meets index 1, checks index 0
        // and ends at 1.
        if (Duplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return CompareStrings(a.text, b.text) < 0;
  });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  // A sorted list keeps its own order, so the call does nothing.
  if (sorted_) return;
  // Sort a permutation, since the comparer reads the list by index.
  std::vector<int> order(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return compare(*this, a, b) < 0; });
  // The result is built aside and replaces items_ at the end, so the list stays unchanged if the
  // comparer throws.
  std::vector<Item> sortedItems;
  sortedItems.reserve(items_.size());
  for (int i : order) sortedItems.push_back(items_[static_cast<std::size_t>(i)]);
  items_ = std::move(sortedItems);
}

void TStringList::SetSorted(bool sorted) {
  // Sorted before the flag is set, since lookups switch to binary search with it. Switching the
  // flag off leaves the order as it is.
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == caseSensitive_) return;
  caseSensitive_ = value;
  // The order depends on the comparison, so a sorted list must be sorted anew or Find would miss
  // items.
  if (sorted_) Sort();
}

// Splits at the first separator: with '=', "a=b=c" has the name "a" and the value "b=c". A bad
// index raises here, while ValueFromIndex gives an empty text.
std::string TStringList::Names(int index) const {
  const std::string& s = (*this)[index];
  std::size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const {
  if (index < 0 || index >= Count()) return {};
  const std::string& s = items_[static_cast<std::size_t>(index)].text;
  std::size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// Scans even a sorted list, and passes over lines without a separator.
int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<std::size_t>(i)].text;
    std::size_t p = s.find(NameValueSeparator);
    if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), name) == 0)
      return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  std::string line = std::string(name) + NameValueSeparator + std::string(value);
  // An empty value means removal: an existing line is deleted and a missing one is not created.
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(line);
  } else {
    items_[static_cast<std::size_t>(i)].text = line;
  }
}

// The last line gets a line break too, so an empty list and a list of one empty text give
// different results.
std::string TStringList::Text() const {
  std::string out;
  for (const auto& it : items_) {
    out += it.text;
    out += LineBreak;
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  items_.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    Add(text.substr(start, i - start));
    // CR, LF and the pair CR LF each count as one break. "a\r\nb\n" gives a and b, with no empty
    // item for the final break, while "a\n\nb" has an empty item in the middle.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
}

std::string TStringList::DelimitedText() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<std::size_t>(i)].text;
    // An empty item among others is written as a pair of quotes; a lone empty item gives an empty
    // text.
    bool quote = s.empty() && Count() > 1;
    for (char c : s) {
      // The cast keeps CP1251 letters above 127 from counting as negative and so as blanks.
      if (c == QuoteChar || c == Delimiter || (!StrictDelimiter && static_cast<unsigned char>(c) <= ' ')) {
        quote = true;
        break;
      }
    }
    if (i > 0) out += Delimiter;
    out += quote ? QuotedStr(s, QuoteChar) : s;
  }
  return out;
}

// With ',' and '"' in non-strict mode, the text a, "b ""c""", gives three items: a, then b "c",
// then an empty one. Blanks also separate items in that mode, so "a b" gives two.
void TStringList::SetDelimitedText(std::string_view text) {
  items_.clear();
  std::size_t i = 0;
  auto isSpace = [this](char c) { return !StrictDelimiter && static_cast<unsigned char>(c) <= ' '; };
  while (i < text.size() && isSpace(text[i])) ++i;
  while (i < text.size()) {
    std::string item;
    if (text[i] == QuoteChar) {
      ++i;
      while (i < text.size()) {
        if (text[i] == QuoteChar) {
          // A doubled quote stands for one quote character; a single one closes the item. An item
          // left unclosed runs to the end of the text.
          if (i + 1 < text.size() && text[i + 1] == QuoteChar) {
            item += QuoteChar;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      // Text right after the closing quote belongs to the same item.
      while (i < text.size() && text[i] != Delimiter && !isSpace(text[i])) item += text[i++];
    } else {
      while (i < text.size() && text[i] != Delimiter && !isSpace(text[i])) item += text[i++];
    }
    Add(item);
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && text[i] == Delimiter) {
      ++i;
      while (i < text.size() && isSpace(text[i])) ++i;
      // A delimiter at the very end announces one more item, which is empty.
      if (i >= text.size()) Add("");
    }
  }
}

std::string TStringList::CommaText() const {
  // Works on a copy, because the method is const and the comma format needs its own separators.
  TStringList copy;
  copy.Assign(*this);
  copy.Delimiter = ',';
  copy.QuoteChar = '"';
  copy.StrictDelimiter = false;
  return copy.DelimitedText();
}

void TStringList::SetCommaText(std::string_view text) {
  // SetDelimitedText reads its format from the fields, so they are switched to the comma format
  // for the call and put back after it.
  char d = Delimiter, q = QuoteChar;
  bool strict = StrictDelimiter;
  Delimiter = ',';
  QuoteChar = '"';
  StrictDelimiter = false;
  SetDelimitedText(text);
  Delimiter = d;
  QuoteChar = q;
  StrictDelimiter = strict;
}

void TStringList::LoadFromStream(TStream& stream) {
  // Reads from the current position to the end, not the whole stream; a position at or past the
  // end gives an empty list.
  int64_t size = stream.GetSize() - stream.GetPosition();
  std::string data(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (!data.empty()) stream.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  SetText(data);
}

void TStringList::SaveToStream(TStream& stream) const {
  std::string data = Text();
  stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

void TStringList::LoadFromFile(std::string_view fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TStringList::SaveToFile(std::string_view fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

}  // namespace zn
