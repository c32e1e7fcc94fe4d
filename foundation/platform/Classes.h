// The runtime's string list: texts with an optional object pointer each, kept in order
// or sorted, with name=value access and the line and comma forms.
//
// Comparison follows `CaseSensitive` (false by default) with the locale-aware CP1251
// order. Objects are not owned. `Text` joins lines with `LineBreak` (CR LF, the form
// stored data uses) and splits on CR LF, LF or CR.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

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
