// The XML unit: a script loads an XML document from a text and walks its nodes, reading
// names, texts and attributes. Writing XML is not offered.
//
// A `TValueXMLNode` holds a shared document and one node of it; every function that
// gives a node gives a new value sharing the document, so the tree lives as long as any
// node value of it. The tree is the one a DOM reader builds: the document node holds the
// declaration, comments and processing instructions as nodes, and text made only of
// white space between elements is no node. Names, texts and attribute values leave the
// document as CP1251 (characters CP1251 lacks become "?").
//
// Loading. A text whose declaration names encoding="cp1251" loses that attribute and is
// converted to UTF-8; a text declaring another spelling of the Windows Cyrillic code
// page, or cp866, is converted as it stands; a text declaring an encoding that is not
// known fails with a message naming it; any other text is parsed as it is (UTF-8, or
// the encoding its byte order mark or declaration gives).
//
// Every function given no node answers nil. Positions and counts are bounded by the
// document; children and attributes are indexed once per node, so a walk by index is
// linear. Values belong to the script that made them: nothing here locks.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "script/library/FunctionUnitSupport.h"

namespace pugi {
class xml_node;
}

namespace zn {

class TXMLDocumentRef;

class TValueXMLNode : public TValue {
  ZN_CLASS(TValueXMLNode, TValue)

 public:
  // The document node of the document parsed from the CP1251 text; raises EZnException
  // with the parser's message for a text that is not well formed.
  static TValueXMLNode* LoadFromText(std::string_view text);

  // "XML=" and the whole document's text.
  std::string GetInfo() const override;
  // Raises EZnException "Не реализовано".
  TValue* Clone() const override;
  TValue* Evaluate(TContext& context) override;
  // One value of class "XMLNODE".
  void GetPhys(TContext& context, TValuePhys& phys) override;

  // The node's name (the DOM's: "#document", "#text", "#cdata-section", "#comment" for
  // nodes without one of their own).
  std::string Name() const;
  int32_t ChildCount() const;
  // The child at the 0-based index; outside the list the list index error.
  TValueXMLNode* Child(int32_t index) const;
  // The first child of that name (case-sensitive); nil when none.
  TValueXMLNode* ChildByName(std::string_view name) const;
  int32_t AttrCount() const;
  // The attribute at the 0-based index; outside the list the list index error.
  std::string AttrName(int32_t index) const;
  std::string AttrValue(int32_t index) const;
  // The value of the attribute of that name; false when there is none.
  bool AttrByName(std::string_view name, std::string& value) const;
  // An element node.
  bool IsElement() const;
  // A text node, or an element whose only child is one text or CDATA node, or none.
  bool HasText() const;
  // The text of a text element, a text or a CDATA node; EZnException for another node.
  std::string Text() const;

 protected:
  ~TValueXMLNode() override;

 private:
  struct TNode;
  TValueXMLNode(std::shared_ptr<TXMLDocumentRef> document, const pugi::xml_node& node);
  TValueXMLNode* NewNode(const pugi::xml_node& node) const;

  std::shared_ptr<TXMLDocumentRef> document_;
  std::unique_ptr<TNode> node_;
};

const TValuePhys& XMLNodePhys();

#define ZN_XML_DECL(Name)                                         \
  class Name : public TLibraryDecl {                              \
    ZN_CLASS(Name, TLibraryDecl)                                  \
                                                                  \
   public:                                                        \
    Name();                                                       \
    TValue* Execute(TContext& context, TParams& params) override; \
  };

ZN_XML_DECL(TFD_XMLLoadFromText)
ZN_XML_DECL(TFD_XMLGetName)
ZN_XML_DECL(TFD_XMLGetChildCount)
ZN_XML_DECL(TFD_XMLGetChild)
ZN_XML_DECL(TFD_XMLGetChildByName)
ZN_XML_DECL(TFD_XMLGetAttrByName)
ZN_XML_DECL(TFD_XMLGetAttrCount)
ZN_XML_DECL(TFD_XMLGetAttrName)
ZN_XML_DECL(TFD_XMLGetAttrValue)
ZN_XML_DECL(TFD_XMLIsNode)
ZN_XML_DECL(TFD_XMLHasText)
ZN_XML_DECL(TFD_XMLGetText)

#undef ZN_XML_DECL

class TFuncUnitXML : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitXML, TFuncUnitCustom)

 public:
  TFuncUnitXML() : TFuncUnitCustom("XML") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitXML();

// Start-up: the unit's slot in the root context; the shutdown empties it.
void RegisterFunctionUnitXML();
void UnregisterFunctionUnitXML();

}  // namespace zn
