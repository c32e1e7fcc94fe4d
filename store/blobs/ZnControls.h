// The controls of the control set as the layers below it fill them: image panels and
// tree items that show a picture and a text, the interfaces of panels and windowless
// elements that carry one attached object and point at a data source, and trees with
// their item lists.
//
// This is the controls' part of the control set's interface (ZnImageServices.h holds its
// images, pictures and prompts). The picture and caption parts, the image panel, the
// trees, their item lists and items are interfaces that the control set's classes
// implement; the plain panel, element and container stand-ins keep what they are given,
// for the layers below whose tests need a control without the control set.
//
// Ownership: an image container owns its image, a panel its owned object and an element
// its data object, each freeing the previous one when given a new one. The data-source
// reference is not owned: whoever points a control at a source clears the reference
// before the source goes.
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

// Containers that keep what they are given.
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

// A panel that keeps what the panel interface gives it.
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

// An element that keeps what the element interface gives it.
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

class IZnCustomTreeItem;

// The items of one level of a tree, in display order. The control set's item list
// implements it.
class IZnTreeItemList {
 public:
  virtual int32_t Count() const = 0;
  // From 0; outside the list the list index error.
  virtual IZnCustomTreeItem& ItemAt(int32_t index) const = 0;

 protected:
  ~IZnTreeItemList() = default;
};

// A tree item: a windowless element (IZnObject) with its children. The control set's
// tree item implements it.
class IZnCustomTreeItem {
 public:
  // The children; nil while the item has none.
  virtual const IZnTreeItemList* ChildItems() const = 0;
  // The number of children.
  virtual int32_t GetCount() const = 0;

 protected:
  ~IZnCustomTreeItem() = default;
};

// A tree item whose first value shows a picture and a text. The control set's standard
// tree item implements it.
class IZnTreeItem {
 public:
  // The first value's containers, made when missing.
  virtual IZnImageContainer& GetImage() = 0;
  virtual IZnTextContainer& GetText() = 0;

 protected:
  ~IZnTreeItem() = default;
};

// A tree: its root items. The control set's tree implements it.
class IZnCustomTree {
 public:
  virtual const IZnTreeItemList& TreeItems() const = 0;

 protected:
  ~IZnCustomTree() = default;
};

}  // namespace zn
