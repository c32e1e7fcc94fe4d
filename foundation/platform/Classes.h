// The runtime's containers: the pointer list and the string list.
//
// `TList` is a list of untyped pointers with 0-based positions and a capacity of its
// own. It owns nothing, but tells a virtual `Notify` of every non-nil item that enters
// it, is extracted or is deleted (deleted also by `Clear`, by lowering the count and by
// overwriting a position); subclasses build ownership on that (foundation/Lists.h).
// A position outside the list raises EListError "List index out of bounds (%d)".
//
// The string list holds texts with an optional object pointer each, kept in order or
// sorted, with name=value access and the line and comma forms. Comparison follows
// `CaseSensitive` (false by default) with the locale-aware CP1251 order. Objects are not
// owned. `Text` joins lines with `LineBreak` (CR LF, the form stored data uses) and
// splits on CR LF, LF or CR.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Rtti.h"

namespace zn {

enum class TListNotification : uint8_t { lnAdded, lnExtracted, lnDeleted };

class TList : public TObject {
  ZN_CLASS(TList, TObject)

 public:
  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  // Empties the list. Notify runs as TList's own here (a destructor does not reach an
  // override), so a subclass that acts on deletions clears the list in its destructor.
  ~TList() override;

  // Appends; answers the new position.
  int32_t Add(void* item);
  // Inserts before index; index Count appends.
  void Insert(int32_t index, void* item);
  // Removes the item at index (the item is notified as deleted after it left the list).
  void Delete(int32_t index);
  // Deletes the first position holding the item; answers it, -1 when absent.
  int32_t Remove(const void* item);
  // Removes the first position holding the item without deleting it; answers the item,
  // nil when absent.
  void* Extract(const void* item);
  int32_t IndexOf(const void* item) const;
  // Count 0, then capacity 0.
  virtual void Clear();

  void* Get(int32_t index) const;
  // Replaces the item at index: the old one is notified as deleted, the new as added.
  void Put(int32_t index, void* item);
  void* First() const { return Get(0); }
  void* Last() const { return Get(count_ - 1); }
  // Exchange, Move and Sort reorder without notifications.
  void Exchange(int32_t index1, int32_t index2);
  void Move(int32_t curIndex, int32_t newIndex);
  // compare(a, b): negative when a sorts first.
  void Sort(const std::function<int32_t(void*, void*)>& compare);

  int32_t Count() const { return count_; }
  // Raising adds nil places; lowering deletes the last positions one by one, last first.
  void SetCount(int32_t newCount);
  int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
  void SetCapacity(int32_t newCapacity);

 protected:
  // Capacity +4 while at most 8, +16 up to 64, then a quarter more.
  virtual void Grow();
  virtual void Notify(void* item, TListNotification action);
  [[noreturn]] virtual void Error(std::string_view fmt, int32_t data) const;

 private:
  void CheckIndex(int32_t index) const;
  std::vector<void*> items_;  // Capacity places; the first count_ are in use
  int32_t count_ = 0;
};

class TStream;

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int index) const;
  const std::string& Get(int index) const { return (*this)[index]; }
  void Put(int index, std::string_view s);
  void* GetObject(int index) const;
  void PutObject(int index, void* object);

  // Add answers the index of the new (or, with dupIgnore, the existing) line.
  int Add(std::string_view s) { return AddObject(s, nullptr); }
  int AddObject(std::string_view s, void* object);
  void Insert(int index, std::string_view s) { InsertObject(index, s, nullptr); }
  void InsertObject(int index, std::string_view s, void* object);
  void Delete(int index);
  void Clear() { items_.clear(); }
  void Exchange(int a, int b);
  void Move(int from, int to);
  void AddStrings(const TStringList& other);
  void Assign(const TStringList& other);

  int IndexOf(std::string_view s) const;
  int IndexOfObject(const void* object) const;
  // Binary search in a sorted list: true and the index when found, else false and the
  // index where the text would go.
  bool Find(std::string_view s, int& index) const;
  void Sort();
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

  // name=value lines (separator `NameValueSeparator`).
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(std::string_view name) const;
  // Sets the value of the named line; an empty value deletes the line.
  void SetValue(std::string_view name, std::string_view value);
  int IndexOfName(std::string_view name) const;

  std::string Text() const;
  void SetText(std::string_view text);
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);

  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(std::string_view fileName);
  void SaveToFile(std::string_view fileName) const;

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);
  TDuplicates Duplicates = TDuplicates::dupIgnore;
  char NameValueSeparator = '=';
  char Delimiter = ',';
  char QuoteChar = '"';
  bool StrictDelimiter = false;
  std::string LineBreak = "\r\n";

  int CompareStrings(std::string_view a, std::string_view b) const;

 private:
  struct Item {
    std::string text;
    void* object = nullptr;
  };
  void CheckIndex(int index) const;
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
};

}  // namespace zn
