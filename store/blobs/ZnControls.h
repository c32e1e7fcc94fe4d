// The controls of the control set as the layers below it fill them: image panels and
// tree items that show a picture and a text, the interfaces of panels and windowless
// elements that carry one attached object and point at a data source, and trees with
// their item lists.
//
// This is the controls' part of the control set's interface (ZnImageServices.h holds its
// images, pictures and prompts). The picture and caption parts are interfaces that the
// control set's image and text containers implement; the panels and trees here are
// plain stand-ins that keep what they are given until the control set's own classes
// take their place; the image panel is an interface the control set's class implements.
//
// Ownership: an image container owns its image, a panel its owned object and an element
// its data object, each freeing the previous one when given a new one; an item list owns
// its items. The data-source reference is not owned: whoever points a control at a
// source clears the reference before the source goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Rtti.h"
#include "foundation/platform/SysUtils.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

// The sessions' data sources; the controls only point at one.
class TOMDataSource;

// A control's picture part. The control set's image container implements it.
class IZnImageContainer {
 public:
  // Takes the image over and frees the one held before; nil leaves it empty.
  virtual void SetImage(std::unique_ptr<IZnImage> image) = 0;
  virtual IZnImage* GetImage() const = 0;

 protected:
  ~IZnImageContainer() = default;
};

// A control's caption part. The control set's text container implements it.
class IZnTextContainer {
 public:
  virtual void SetText(std::string_view text) = 0;
  virtual const std::string& GetText() const = 0;

 protected:
  ~IZnTextContainer() = default;
};

// The containers of the stand-ins below: they keep what they are given.
class TZnImageContainerStandIn final : public IZnImageContainer {
 public:
  void SetImage(std::unique_ptr<IZnImage> image) override { image_ = std::move(image); }
  IZnImage* GetImage() const override { return image_.get(); }

 private:
  std::unique_ptr<IZnImage> image_;
};

class TZnTextContainerStandIn final : public IZnTextContainer {
 public:
  void SetText(std::string_view text) override { text_ = text; }
  const std::string& GetText() const override { return text_; }

 private:
  std::string text_;
};

// What the control set's panels offer the layers below: one owned object (freed when
// replaced and with the panel) and the data-source reference (not owned). The control
// set's base panel implements it.
class IZnCustomPanel {
 public:
  // Frees (lets go of) the object held before; nil leaves none.
  virtual void SetOwnedObject(std::shared_ptr<TObject> object) = 0;
  virtual TObject* GetOwnedObject() const = 0;
  virtual void SetDataSource(TOMDataSource* source) = 0;
  virtual TOMDataSource* GetDataSource() const = 0;

 protected:
  ~IZnCustomPanel() = default;
};

// What the control set's windowless elements (tree items, grid cells) offer: one owned
// data object and the data-source reference. The control set's TZnObject implements it.
class IZnObject {
 public:
  // Frees (lets go of) the object held before; nil leaves none.
  virtual void SetData(std::shared_ptr<TObject> data) = 0;
  virtual TObject* GetData() const = 0;
  virtual void SetDataSource(TOMDataSource* source) = 0;
  virtual TOMDataSource* GetDataSource() const = 0;

 protected:
  ~IZnObject() = default;
};

// The image panels and trees below keep what the panel interface gives themselves until
// the control set's own classes take their place.
class TZnPanelStandIn : public TObject, public IZnCustomPanel {
  ZN_CLASS(TZnPanelStandIn, TObject)

 public:
  void SetOwnedObject(std::shared_ptr<TObject> object) override { ownedObject_ = std::move(object); }
  TObject* GetOwnedObject() const override { return ownedObject_.get(); }
  void SetDataSource(TOMDataSource* source) override { dataSource_ = source; }
  TOMDataSource* GetDataSource() const override { return dataSource_; }

 private:
  std::shared_ptr<TObject> ownedObject_;
  TOMDataSource* dataSource_ = nullptr;
};

// A panel showing a picture and a text: its picture and caption parts. The control set's
// image panel implements it.
class IZnCustomImagePanel {
 public:
  virtual IZnImageContainer& ImageContainer() = 0;
  virtual IZnTextContainer& TextContainer() = 0;

 protected:
  ~IZnCustomImagePanel() = default;
};

// The tree items below keep what the element interface gives themselves until the
// control set's own items take their place.
class TZnObjectStandIn : public TObject, public IZnObject {
  ZN_CLASS(TZnObjectStandIn, TObject)

 public:
  void SetData(std::shared_ptr<TObject> data) override { data_ = std::move(data); }
  TObject* GetData() const override { return data_.get(); }
  void SetDataSource(TOMDataSource* source) override { dataSource_ = source; }
  TOMDataSource* GetDataSource() const override { return dataSource_; }

 private:
  std::shared_ptr<TObject> data_;
  TOMDataSource* dataSource_ = nullptr;
};

class TZnCustomTreeItem;

// The items of one level of a tree, in display order; it owns them.
class TZnTreeItemList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // From 0; outside the list the list index error.
  TZnCustomTreeItem& GetItem(int32_t index) const {
    if (index < 0 || index >= Count())
      throw EListError(Format("List index out of bounds (%d)", {index}));
    return *items_[static_cast<size_t>(index)];
  }
  // Appends the item (taken over); answers it.
  template <typename T>
  T& Add(std::unique_ptr<T> item) {
    T& added = *item;
    items_.push_back(std::move(item));
    return added;
  }

 private:
  std::vector<std::unique_ptr<TZnCustomTreeItem>> items_;
};

class TZnCustomTreeItem : public TZnObjectStandIn {
  ZN_CLASS(TZnCustomTreeItem, TZnObjectStandIn)

 public:
  TZnTreeItemList& Items() { return children_; }
  const TZnTreeItemList& Items() const { return children_; }
  // The number of children.
  int32_t GetCount() const { return children_.Count(); }

 private:
  TZnTreeItemList children_;
};

// The value of a tree item's column: a picture and a text.
struct TZnTreeItemValue {
  TZnImageContainerStandIn Image;
  TZnTextContainerStandIn Text;
};

// A tree item whose first value shows a picture and a text.
class TZnTreeItem : public TZnCustomTreeItem {
  ZN_CLASS(TZnTreeItem, TZnCustomTreeItem)

 public:
  TZnTreeItemValue& FirstValue() { return firstValue_; }

 private:
  TZnTreeItemValue firstValue_;
};

class TZnCustomTree : public TZnPanelStandIn {
  ZN_CLASS(TZnCustomTree, TZnPanelStandIn)

 public:
  // The root items.
  TZnTreeItemList& Items() { return items_; }
  const TZnTreeItemList& Items() const { return items_; }

 private:
  TZnTreeItemList items_;
};

}  // namespace zn
