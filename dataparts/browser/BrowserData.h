// The browser's data page ("data:<object id>"): one object of the data store as a tree
// item with its type's icon, name and identifier; expanding it lists the type's live
// attributes, an atom attribute with the text of its value for the object.
//
// The object's type is read on the server by a client script through the page's data
// source (created on first use from the current client session); the attribute values
// come through the same source, positioned on the object. The root item owns the
// manager that holds the address, the source and the read state.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dataparts/browser/Browser.h"

namespace zn {

class TAttrSelectionContext;
class TAtomDataAddr;
class TClDataSource;
class TOMAttr;
class TOMDObjAddr;
class TZnCustomTreeItem;
class TZnTree;
class TZnTreeItem;

// The object whose id is the decimal number in the text; a text that is not an integer
// raises the conversion error.
std::unique_ptr<TOMDObjAddr> ObjectAddressOf(std::string_view text);
// The type id of the object at the data address, read by a server script through the
// source; an answer that is no float raises.
int32_t QueryObjectType(TClDataSource& source, const TAtomDataAddr& address);
// The script that reads an object's type.
inline constexpr std::string_view kObjectTypeScript = "use db; transread(get(%{1}, $PARAM))";

// An attribute of the listed type and, for an atom attribute, its selection column.
class TAttrRec : public TObject {
  ZN_CLASS(TAttrRec, TObject)

 public:
  TAttrRec();
  ~TAttrRec() override;

  std::shared_ptr<TOMAttr> Attr;
  std::unique_ptr<TAttrSelectionContext> AttrContext;  // nil for an object attribute
};

class TItemManager : public TComponent {
  ZN_CLASS(TItemManager, TComponent)

 public:
  explicit TItemManager(TComponent* owner = nullptr);
  ~TItemManager() override;

  // The provider whose window gives the access object and the session; set by the page.
  TBrowserCustom* Browser = nullptr;
  int32_t ObjectTypeId = 0;
  TZnTreeItem* Item = nullptr;
  bool AttrFilled = false;

  const TOMDObjAddr* Address() const { return address_.get(); }
  TClDataSource* DataSource() const { return dataSource_.get(); }
  // Takes the address over (the previous one freed).
  void SetAddress(std::unique_ptr<TOMDObjAddr> address);
  // The source of the current client session; "Нет клиентской сессии" without one.
  void EnsureDataSource();
  // The header of a plain object (an address with path steps shows nothing).
  void ShowObject();
  // The attributes, once.
  void ExpandObject();
  void FillAttributes(int32_t typeId, const TOMDObjAddr& address);
  void ShowObjectHeader(TZnTreeItem& item, int32_t typeId, uint32_t objectId);

 private:
  std::unique_ptr<TOMDObjAddr> address_;
  std::unique_ptr<TClDataSource> dataSource_;
};

class TBrowserData : public TBrowserCustom {
  ZN_CLASS(TBrowserData, TBrowserCustom)

 public:
  explicit TBrowserData(TComponent* owner = nullptr) : TBrowserCustom(owner) {}

  static std::string GetScheme() { return "data"; }
  TControl* CreatePage(std::string_view params, TWinControl* parent) override;
  std::string GetCaption() override;
  std::string GetImage() override { return "ds"; }

  // Nil before the page is built.
  TZnTree* ObjectTree() const { return objectTree_; }
  // The manager of the page's root item; nil before the page is built.
  TItemManager* Manager() const;
  void TreeExpanding(TZnCustomTreeItem& item, bool& expanding);

 private:
  TZnTree* objectTree_ = nullptr;  // in the page
};

void RegisterBrowserData();

}  // namespace zn
