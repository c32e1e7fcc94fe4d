// The design selection: size editors, their list, and the rubber band.
//
// A size editor is a window over its edited panel (the panel's client area enlarged by
// half a grip on every side) on the client panel of the panel's form; its window region
// is the union of its eight grips, so only they show and take the mouse. Dragging a grip
// or the body draws an outline snapped to the design grid and gives the panel the result
// at the release. The list of editors is the selection; the first editor made into an
// empty list is the primary one, the only one that resizes.
//
// Invariants: an editor is in the list from its making to its freeing; a panel's
// `SizeEditor` is its editor while the editor lives; an editor's drag record exists from
// StartSizing to the end of that drag.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/core/ZnControls.h"
#include "controls/platform/Timers.h"
#include "foundation/Signals.h"

namespace zn {

// The rubber band of a design selection: where it started and where it ends now.
class TFrameSelector {
 public:
  TPoint StartPoint{0, 0};
  TPoint EndPoint{0, 0};
};

// What the list's change signal carries (as its parameter).
struct TSizeEditorChange {
  TSizeEditor* Editor = nullptr;
  uint8_t Kind = 0;  // 1 inserted, 0 removed
};

class TSizeEditor : public TCustomControl {
  ZN_CLASS(TSizeEditor, TCustomControl)

 public:
  explicit TSizeEditor(TComponent* owner = nullptr);
  // Ends a drag, frees the record, clears the panel's SizeEditor and leaves the list.
  ~TSizeEditor() override;

  TZnCustomPanel* EditedControl() const { return edited_; }
  int32_t HandleSize() const { return handleSize_; }
  bool Primary() const { return primary_; }
  void SetPrimary(bool primary) { primary_ = primary; }
  TSkinBoxSides SizeSides() const { return sizeSides_; }
  void SetSizeSides(TSkinBoxSides sides);
  TSkinBoxSides MoveSides() const { return moveSides_; }
  void SetMoveSides(TSkinBoxSides sides) { moveSides_ = sides; }
  const TRect& HandleRect(int32_t index) const { return handles_.at(static_cast<size_t>(index)); }
  // The grip under a point of the editor (0: the body).
  int32_t HandleAt(const TPoint& point) const;
  // The table sides of a grip masked by SizeSides; 0 on an editor that is not primary.
  TSkinBoxSides HandleSides(int32_t handle) const;
  const TSizingRecord* Dragging() const { return drag_.get(); }
  // The kind of the pointer over the editor (the kinds of TZnCursor).
  uint8_t CursorKind() const { return cursorKind_; }

  // Hides, binds, places and shows the editor over the control.
  void SetControl(TZnCustomPanel* control);
  // Starts a drag of the sides from a point of the editor; ignored while one runs.
  void StartSizing(TSkinBoxSides sides, const TPoint& point);
  // Puts the editor over its control again.
  void PlaceOverControl();
  void WndProc(TMessage& message) override;

 protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  void UpdateHandles();
  void Track(const TPoint& screen, TShiftState shift);
  void EndDrag();
  void TimerTick(TTimer& timer);
  void UpdateCursorAt(const TPoint& point);

  std::array<TRect, 9> handles_{};
  TZnCustomPanel* edited_ = nullptr;
  int32_t handleSize_ = 8;
  std::unique_ptr<TSizingRecord> drag_;
  uint8_t cursorKind_ = 0;
  std::unique_ptr<TTimer> timer_;
  TRect lastScreen_{0, 0, 0, 0};
  TSkinBoxSides sizeSides_ = kAllSides;
  TSkinBoxSides moveSides_ = kAllSides;
  bool primary_ = true;
  bool ending_ = false;
};

class TSizeEditorList : public TObject {
  ZN_CLASS(TSizeEditorList, TObject)

 public:
  TSizeEditorList();
  // Frees every editor.
  ~TSizeEditorList() override;

  int32_t Count() const { return static_cast<int32_t>(editors_.size()); }
  TSizeEditor* GetEditor(int32_t index) const { return editors_.at(static_cast<size_t>(index)); }
  // Takes the editor over.
  void Add(TSizeEditor* editor);
  // Forgets an editor that is being freed.
  void Remove(TSizeEditor* editor);
  // Frees every editor, which deselects every panel.
  void Clear();
  // Moves the edges of the sides of every edited panel.
  void MoveBy(int32_t dx, int32_t dy, TSkinBoxSides sides);
  void NotifyMoved(TSizeEditor* editor);

  // Fired with a TSizeEditorChange for every insertion and removal, before it is made.
  TSignal& OnChanged() { return *onChanged_; }
  // Fired with the editor as sender when a drag by it ends.
  TSignal& OnMoved() { return *onMoved_; }

 private:
  std::vector<TSizeEditor*> editors_;  // owned
  std::unique_ptr<TSignal> onChanged_;
  std::unique_ptr<TSignal> onMoved_;
};

// The one list (the design selection); nil outside RegisterSizeEditors ..
// UnregisterSizeEditors.
TSizeEditorList* SizeEditors();
void RegisterSizeEditors();
void UnregisterSizeEditors();

// The arrow keys of the selection: Shift resizes by the right and bottom edges, Alt
// steps by 1 pixel instead of the grid step; any other modifier leaves the key. A
// consumed key becomes 0.
void SizeEditorKey(TZnCustomPanel& control, uint16_t& key, TShiftState shift);

}  // namespace zn
