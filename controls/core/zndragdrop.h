// Dragging a 32-bit value from a panel onto another window of the program.
//
// A drag object is a window of its own that is never shown. Started on a left press, it
// first waits for the system's drag detection; when the pointer does not leave the drag
// rectangle with the button held, it frees itself and nothing is sent. Otherwise it
// takes the mouse capture, hides the pointer and tells the window under the pointer of
// the drag through three messages, sent (never posted) so that the receivers run inside
// the drag: 1125 when it begins, 1126 on every move, 1127 where it is dropped; wParam is
// the data, lParam the pointer on the screen (x in the low 16 bits, y in the high 16).
// Messages go only to windows of the window layer, so a pointer over no window of the
// process reaches nobody.
//
// Invariants:
// - At most one drag runs (it holds the mouse capture); `TZnDragObject::Current` is it.
// - The drag ends exactly once: at the left button's release (with 1127), or when the
//   capture is taken away (another window takes it, the drag window goes), which ends it
//   like a release without 1127. Either way the pointer is shown again, the cursor of the
//   start is set back and the object frees itself with its image.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/platform/Control.h"
#include "controls/platform/WindowLayer.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

// The drag messages.
inline constexpr uint32_t WM_ZN_DRAGSTART = 1125;
inline constexpr uint32_t WM_ZN_DRAGOVER = 1126;
inline constexpr uint32_t WM_ZN_DRAGDROP = 1127;

class TZnDragObject : public TWinControl {
  ZN_CLASS(TZnDragObject, TWinControl)

 public:
  TZnDragObject();
  ~TZnDragObject() override;

  // The image handed by the starter; owned and freed with the drag.
  void SetImage(std::unique_ptr<TPixelSurface> image) { image_ = std::move(image); }
  const TPixelSurface* Image() const { return image_.get(); }
  // Runs the drag detection and, on a drag, takes the mouse over with the data. The
  // object frees itself when the detection refuses: the caller must not use it after.
  void Start(int32_t data);

  int32_t Data() const { return data_; }
  TPoint LastPoint() const { return lastPoint_; }
  bool Dragging() const { return dragging_; }

  void WndProc(TMessage& message) override;

  // The running drag; nullptr when none runs.
  static TZnDragObject* Current();
  // The drag objects alive (a drag ended by a capture loss is freed at the next turn of
  // the loop).
  static int32_t LiveCount();

 private:
  // Sends a drag message to the window under the screen point, when there is one.
  void SendToWindowAt(uint32_t msg, const TPoint& screen);
  TPoint ScreenPointOf(intptr_t lParam);
  // Ends the drag: capture released, pointer shown, cursor set back, 1127 when dropped,
  // image freed, then the object (deferred when the capture was taken from it, since its
  // window may be on its way out then).
  void Finish(bool drop, const TPoint& screen, bool deferFree);

  int32_t data_ = 0;
  std::unique_ptr<TPixelSurface> image_;
  TCursorKind cursor_ = TCursorKind::Arrow;
  TPoint lastPoint_{0, 0};
  bool dragging_ = false;
  bool pointerHidden_ = false;
  bool finishing_ = false;
};

// Makes a drag object, hands it the image and starts it with the data.
void StartDrag(int32_t data, std::unique_ptr<TPixelSurface> image);

}  // namespace zn
