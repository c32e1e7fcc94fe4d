// A form that keeps its placement and the state of some of its controls in the named
// configuration store of its name (its class name when it has none).
//
// Stored values: "Maximized" (a Boolean cell), "Rect" (a rectangle cell: the normal
// bounds), and one value per stored part under its key: the part's class name followed
// by the decimal index (from 0) of the part and of each parent below the form among its
// parent's controls, joined without separators (so indexes 1, 12 and 11, 2 give one key:
// stored configurations rely on the joined form). A part stores and loads itself through
// IZnStoredPart; a part that stands for other controls lists them instead.
//
// Loading runs in LoadControls, saving before the form is destroyed; an error of either
// ends it and is logged on "Forms", and the form keeps its bounds.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/forms/ZnForms.h"
#include "foundation/Cells.h"

namespace zn {

class TConfigStore;

// What a stored part of a form does with its state.
class IZnStoredPart {
 public:
  virtual ~IZnStoredPart() = default;
  // A new cell of the state (the caller's); nil stores nothing.
  virtual PCell SaveStoredState() = 0;
  // The cell stays the caller's.
  virtual void LoadStoredState(PCell cell) = 0;
  // A part that stands for other controls fills the list and answers true; they are
  // stored in its place (and may stand for others in turn).
  virtual bool StandsForParts(std::vector<TControl*>& parts) {
    (void)parts;
    return false;
  }
};

class TZnStoredForm : public TZnForm {
  ZN_CLASS(TZnStoredForm, TZnForm)

 public:
  explicit TZnStoredForm(TComponent* owner = nullptr);
  // Saves the placement first.
  ~TZnStoredForm() override;

  // Off by default.
  bool StorePlacement = false;
  // The stored parts (forgotten when they are freed).
  const std::vector<TControl*>& StoredParts() const { return parts_; }
  void AddStoredPart(TControl* part);
  // Nothing for a control that is not a stored part.
  void RemoveStoredPart(TControl* part);

  // The store's name: the form's name, else its class name.
  std::string StoreName() const;
  // The key of a stored control.
  std::string PartKey(const TControl& part) const;

  virtual void SavePlacement(TConfigStore& store);
  virtual void LoadPlacement(TConfigStore& store);
  void LoadControls() override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  // The parts with their stand-ins replaced, recursively (bounded).
  std::vector<TControl*> ExpandedParts() const;

  std::vector<TControl*> parts_;
  // The class name as it was while the form was whole: the destructor sees only this
  // class, and the placement must be saved under the name it was loaded from.
  std::string className_;
};

}  // namespace zn
