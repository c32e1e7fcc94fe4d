#include "controls/core/zndragdrop.h"

#include "controls/platform/Application.h"
#include "controls/platform/Windows.h"

namespace zn {

namespace {

TZnDragObject* gCurrent = nullptr;
int32_t gLive = 0;

// A message of no window that only carries the object to free; its release frees it
// whether the loop handles the message or drops it.
constexpr uint32_t kFreeDragObject = WM_USER + 1125;

void FreeDragObject(uintptr_t object) { delete reinterpret_cast<TZnDragObject*>(object); }

}  // namespace

TZnDragObject::TZnDragObject() : TWinControl(nullptr) {
  ++gLive;
  // The window exists to hold the capture; it is never shown.
  SetVisible(false);
}

TZnDragObject::~TZnDragObject() {
  MarkDestroying();
  if (gCurrent == this) gCurrent = nullptr;
  --gLive;
}

TZnDragObject* TZnDragObject::Current() { return gCurrent; }

int32_t TZnDragObject::LiveCount() { return gLive; }

void TZnDragObject::Start(int32_t data) {
  if (const TWindowHandle main = Application().MainWindow(); main != 0 && IsWindow(main))
    SetParentWindow(main);
  const TWindowHandle h = Handle();
  if (gCurrent != nullptr) {
    delete this;
    return;
  }
  // The system's drag detection holds the capture while it watches the pointer, so the
  // pressed window loses it also when no drag follows (its release was read here).
  SetCapture(h);
  if (!DragDetect(h, ::zn::ScreenToClient(h, GetCursorPos()))) {
    if (GetCapture() == h) ReleaseCapture();
    delete this;
    return;
  }
  data_ = data;
  dragging_ = true;
  gCurrent = this;
  lastPoint_ = GetCursorPos();
  SendToWindowAt(WM_ZN_DRAGSTART, lastPoint_);
  if (!dragging_) return;  // a receiver took the capture away: the drag is over
  cursor_ = GetCursor();
  ShowCursor(false);
  pointerHidden_ = true;
}

TPoint TZnDragObject::ScreenPointOf(intptr_t lParam) {
  return ::zn::ClientToScreen(HandleOrZero(), TPoint{ParamX(lParam), ParamY(lParam)});
}

void TZnDragObject::SendToWindowAt(uint32_t msg, const TPoint& screen) {
  const TWindowHandle target = WindowFromPoint(screen);
  if (target == 0 || target == HandleOrZero()) return;
  SendMessage(target, msg, static_cast<uintptr_t>(static_cast<uint32_t>(data_)),
              MakePointParam(screen.X, screen.Y));
}

void TZnDragObject::WndProc(TMessage& m) {
  if (!dragging_) {
    TWinControl::WndProc(m);
    return;
  }
  switch (m.Msg) {
    case WM_MOUSEMOVE:
      lastPoint_ = ScreenPointOf(m.LParam);
      SendToWindowAt(WM_ZN_DRAGOVER, lastPoint_);
      return;
    case WM_LBUTTONUP:
      Finish(true, ScreenPointOf(m.LParam), false);
      return;  // the object is gone
    case WM_CAPTURECHANGED:
      if (!finishing_) Finish(false, lastPoint_, true);
      return;
    case WM_SETCURSOR:
      m.Result = 1;  // the pointer is hidden: the cursor stays as it was
      return;
    default:
      TWinControl::WndProc(m);
      return;
  }
}

void TZnDragObject::Finish(bool drop, const TPoint& screen, bool deferFree) {
  finishing_ = true;
  dragging_ = false;
  if (gCurrent == this) gCurrent = nullptr;
  const TWindowHandle h = HandleOrZero();
  if (h != 0 && GetCapture() == h) ReleaseCapture();
  if (pointerHidden_) {
    pointerHidden_ = false;
    ShowCursor(true);
    SetCursor(cursor_);
  }
  if (drop) {
    lastPoint_ = screen;
    SendToWindowAt(WM_ZN_DRAGDROP, screen);
  }
  image_.reset();
  if (deferFree) {
    MainLoop().PostMessage(kFreeDragObject, reinterpret_cast<uintptr_t>(this), 0, &FreeDragObject);
  } else {
    delete this;
  }
}

void StartDrag(int32_t data, std::unique_ptr<TPixelSurface> image) {
  auto* drag = new TZnDragObject();
  drag->SetImage(std::move(image));
  drag->Start(data);
}

}  // namespace zn
