// Named trees for exports: nodes with a name, a value, named attributes and child
// elements, and their XML form.
//
// `TKeeper` is one node of such a tree; every child it gives is a new keeper object over
// that node, owned by the caller. `TXMLKeeper` is a keeper over a node of an XML document
// owned by a `TXMLFileKeeper`, which moves the document to and from streams and files;
// its keepers must not outlive it. Names and values are CP1251 texts inside the system
// and UTF-8 in the XML; values are converted to text when they are set (Booleans as
// "True" and "False", numbers and dates with the process's format settings) and read back
// as texts. Missing values read as Empty.
//
// A tree and its keepers are used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/Rtti.h"
#include "foundation/platform/Streams.h"
#include "store/local/IndexKeeper.h"

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

namespace zn {

// Start-up: the log channel "omValueSaver"; shutdown frees it.
void RegisterValueSaver();
void UnregisterValueSaver();

class TKeeper : public TObject {
  ZN_CLASS(TKeeper, TObject)

 public:
  virtual std::string GetName() const = 0;
  // Child elements only; text and other kinds of children are not counted.
  virtual int32_t ChildCount() const = 0;
  // True when FindChild finds one.
  virtual bool HasChild(std::string_view name) const = 0;
  virtual int32_t AttributeCount() const = 0;
  virtual TKeeperValue GetValue() const = 0;
  virtual void SetValue(const TKeeperValue& value) = 0;
  // The value of the first child element of that name; Empty without one.
  virtual TKeeperValue GetChildValue(std::string_view name) const = 0;
  // Sets it, appending the child when there is none.
  virtual void SetChildValue(std::string_view name, const TKeeperValue& value) = 0;
  virtual TKeeperValue GetAttribute(std::string_view name) const = 0;
  virtual void SetAttribute(std::string_view name, const TKeeperValue& value) = 0;
  virtual bool HasAttribute(std::string_view name) const = 0;
  // Child element n, counted from 1; nil when there are fewer.
  virtual std::unique_ptr<TKeeper> GetChild(int32_t n) const = 0;
  // The first child element of that name; nil when none.
  virtual std::unique_ptr<TKeeper> FindChild(std::string_view name) const = 0;
  // Appends a new child element with that name.
  virtual std::unique_ptr<TKeeper> AddChild(std::string_view name) = 0;
};

// SetAttribute when write is set.
void WriteAttr(TKeeper& keeper, std::string_view name, const TKeeperValue& value, bool write);
// The attribute as a 32-bit integer, left out for 0 with skipZero.
void WriteIntAttr(TKeeper& keeper, std::string_view name, int32_t number, bool skipZero);
// As a Boolean, left out for False with skipFalse.
void WriteBoolAttr(TKeeper& keeper, std::string_view name, bool flag, bool skipFalse);
// As a text, left out for the empty text with skipEmpty.
void WriteStrAttr(TKeeper& keeper, std::string_view name, std::string_view text, bool skipEmpty);

// A keeper over one element of an XML document.
class TXMLKeeper : public TKeeper {
  ZN_CLASS(TXMLKeeper, TKeeper)

 public:
  explicit TXMLKeeper(pugi::xml_node_struct* node) : node_(node) {}

  std::string GetName() const override;
  int32_t ChildCount() const override;
  bool HasChild(std::string_view name) const override;
  int32_t AttributeCount() const override;
  TKeeperValue GetValue() const override;
  void SetValue(const TKeeperValue& value) override;
  TKeeperValue GetChildValue(std::string_view name) const override;
  void SetChildValue(std::string_view name, const TKeeperValue& value) override;
  TKeeperValue GetAttribute(std::string_view name) const override;
  void SetAttribute(std::string_view name, const TKeeperValue& value) override;
  bool HasAttribute(std::string_view name) const override;
  std::unique_ptr<TKeeper> GetChild(int32_t n) const override;
  std::unique_ptr<TKeeper> FindChild(std::string_view name) const override;
  std::unique_ptr<TKeeper> AddChild(std::string_view name) override;

 private:
  pugi::xml_node_struct* node_;  // the document's
};

// A tree that lives in a stream.
class TCustomStreamKeeper : public TObject {
  ZN_CLASS(TCustomStreamKeeper, TObject)

 public:
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  // The root node.
  virtual std::unique_ptr<TKeeper> GetRoot() = 0;
};

// A tree that lives in a named file.
class TCustomFileKeeper : public TCustomStreamKeeper {
  ZN_CLASS(TCustomFileKeeper, TCustomStreamKeeper)

 public:
  virtual std::string GetFileName() const = 0;
  // Writes the tree into the file named by GetFileName, replacing it as a whole.
  void SaveToFile();
};

class TXMLFileKeeper : public TCustomFileKeeper {
  ZN_CLASS(TXMLFileKeeper, TCustomFileKeeper)

 public:
  // An empty document; nodes are written indented.
  TXMLFileKeeper();
  explicit TXMLFileKeeper(std::string_view fileName);
  ~TXMLFileKeeper() override;
  TXMLFileKeeper(const TXMLFileKeeper&) = delete;
  TXMLFileKeeper& operator=(const TXMLFileKeeper&) = delete;

  // Reads the document; the encoding is taken from the byte-order mark or the
  // declaration (UTF-8, UTF-16, UTF-32, ISO-8859-1 and windows-1251). A document that
  // does not parse raises and leaves the old one; otherwise the keepers of the old
  // document are no longer valid.
  void LoadFromStream(TStream& stream) override;
  // Writes the document in UTF-8.
  void SaveToStream(TStream& stream) override;
  // The document element, made as "Top" when the document has none.
  std::unique_ptr<TKeeper> GetRoot() override;
  std::string GetFileName() const override { return fileName_; }

 private:
  std::string fileName_;
  std::unique_ptr<pugi::xml_document> document_;
};

}  // namespace zn
