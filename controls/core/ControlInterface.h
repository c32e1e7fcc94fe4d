// One set of operations over the kinds of visual element that a scenario entity is bound
// to: a panel of the control set, a report item on a report sheet, another windowless
// element (`TZnObject`), another component, or any other object.
//
// Each operation acts on the kind of `Element`; what a kind cannot do raises "Не
// поддерживается", what it has no part in answers an empty value or does nothing.
//
// The tag object binds an element to its entity. What SetTagObject stores is kept as an
// object reference beside the element's numeric tag, and GetTagObject answers only that
// reference (nil when none was stored): a number that other code keeps in a tag (tree
// item or combo box data) never reads as an object. SetTagObject still writes the
// reference's value into a control's `Tag`, so code that reads `Tag` sees what it saw
// before. The references of components are forgotten when the component is destroyed.
//
// Main thread only.
#pragma once

#include "controls/core/ZnControls.h"

namespace zn {

// What the control interface needs of a report item. A report item is a `TZnObject`,
// whose property object carries its visibility and whose tag reference its entity; this
// adds its rectangle on the sheet, its signals, its selected flag and its page's
// selection. The report items implement it.
class IZnReportItemElement {
 public:
  virtual TRect GetItemRect() const = 0;
  virtual void SetItemRect(const TRect& rect) = 0;
  virtual TSignal* GetItemBoundsSignal() = 0;
  virtual TSignal* GetItemClickSignal() = 0;
  virtual bool GetItemSelected() const = 0;
  virtual void SetItemSelected(bool value) = 0;
  // Clears the selection of the page that holds the item.
  virtual void ClearPageSelection() = 0;

 protected:
  ~IZnReportItemElement() = default;
};

class TControlInterface : public TObject {
  ZN_CLASS(TControlInterface, TObject)

 public:
  TControlInterface() = default;

  // The wrapped object, not owned.
  TObject* Element = nullptr;

  TRect GetBoundsRect() const;
  void SetBoundsRect(const TRect& rect);
  TRect GetInnerRect() const;
  TSignal* GetBoundsSignal() const;
  // A signal that a click on the element's inner area fires.
  TSignal* GetClickSignal() const;
  bool GetSelected() const;
  void SetSelected(bool value);
  void Select();
  TZnActionList* GetActionList() const;
  void SetEnabled(bool value);
  void SetFocus();
  void SetHint(std::string_view text);
  void SetTabOrder(int32_t order);
  void SetVisible(bool value);
  TObject* GetTagObject() const;
  void SetTagObject(TObject* object);

 private:
  TZnCustomPanel* Panel() const;
  // A report item (also a TZnObject).
  IZnReportItemElement* ReportItem() const;
  TZnObject* WindowlessElement() const;
  TComponent* Component() const;
};

}  // namespace zn
