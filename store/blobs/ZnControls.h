// The controls of the control set as the layers below it fill them: image panels and
// tree items that show a picture and a text, panels and tree items that carry one
// attached object and point at a data source, and trees with their item lists.
//
// This is the controls' part of the control set's interface (ZnImageServices.h holds its
// images, pictures and prompts). Here the controls are plain objects that keep what they
// are given; the control set's windows derive from them and draw it.
//
// Ownership: an image container owns its image, a panel its owned object and a tree item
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

class TZnImageContainer {
 public:
  // Takes the image over and frees the one held before; nil leaves it empty.
  void SetImage(std::unique_ptr<TZnImage> image) { image_ = std::move(image); }
  TZnImage* GetImage() const { return image_.get(); }

 private:
  std::unique_ptr<TZnImage> image_;
};

class TZnTextContainer {
 public:
  void SetText(std::string_view text) { text_ = text; }
  const std::string& GetText() const { return text_; }

 private:
  std::string text_;
};

// What panels and tree items share: the data-source reference (not owned).
class TZnDataSourceLink {
 public:
  void SetDataSource(TOMDataSource* source) { dataSource_ = source; }
  TOMDataSource* GetDataSource() const { return dataSource_; }

 private:
  TOMDataSource* dataSource_ = nullptr;
};

// The base of every control. It owns one attached object; shared objects (entities) are
// held by one share of their own.
class TZnCustomPanel : public TObject, public TZnDataSourceLink {
  ZN_CLASS(TZnCustomPanel, TObject)

 public:
  // Frees (lets go of) the object held before; nil leaves none.
  void SetOwnedObject(std::shared_ptr<TObject> object) { ownedObject_ = std::move(object); }
  TObject* GetOwnedObject() const { return ownedObject_.get(); }

 private:
  std::shared_ptr<TObject> ownedObject_;
};

// A panel showing a picture and a text.
class TZnCustomImagePanel : public TZnCustomPanel {
  ZN_CLASS(TZnCustomImagePanel, TZnCustomPanel)

 public:
  TZnImageContainer& ImageContainer() { return image_; }
  TZnTextContainer& TextContainer() { return text_; }

 private:
  TZnImageContainer image_;
  TZnTextContainer text_;
};

// A non-visual object of the control set that carries one data object.
class TZnObject : public TObject, public TZnDataSourceLink {
  ZN_CLASS(TZnObject, TObject)

 public:
  // Frees (lets go of) the object held before; nil leaves none.
  void SetData(std::shared_ptr<TObject> data) { data_ = std::move(data); }
  TObject* GetData() const { return data_.get(); }

 private:
  std::shared_ptr<TObject> data_;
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

class TZnCustomTreeItem : public TZnObject {
  ZN_CLASS(TZnCustomTreeItem, TZnObject)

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
  TZnImageContainer Image;
  TZnTextContainer Text;
};

// A tree item whose first value shows a picture and a text.
class TZnTreeItem : public TZnCustomTreeItem {
  ZN_CLASS(TZnTreeItem, TZnCustomTreeItem)

 public:
  TZnTreeItemValue& FirstValue() { return firstValue_; }

 private:
  TZnTreeItemValue firstValue_;
};

class TZnCustomTree : public TZnCustomPanel {
  ZN_CLASS(TZnCustomTree, TZnCustomPanel)

 public:
  // The root items.
  TZnTreeItemList& Items() { return items_; }
  const TZnTreeItemList& Items() const { return items_; }

 private:
  TZnTreeItemList items_;
};

}  // namespace zn
