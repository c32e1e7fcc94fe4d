// The canvas half of unit ZnImage: an image drawn onto a canvas writes the canvas's device
// pixels directly, only inside the canvas's visible region (its base clip, clip region and
// surface), with the canvas's origin applied. Kept apart so that the picture format, the
// caches and the stores link no display library.
#include "controls/images/ZnImage.h"
#include "controls/platform/Canvas.h"

namespace zn {

namespace {

TImageTarget TargetOf(TCanvas& canvas) {
  TImageTarget target{canvas.Bits(), canvas.Width(), canvas.Height(), canvas.Stride(), {}};
  TRegion visible = canvas.VisibleRegion();
  const TPoint origin = canvas.Origin();
  visible.Offset(origin.X, origin.Y);
  target.Writable = visible.Rects();
  return target;
}

TRect ToDevice(const TCanvas& canvas, const TRect& rect) {
  const TPoint o = canvas.Origin();
  return TRect{rect.Left + o.X, rect.Top + o.Y, rect.Right + o.X, rect.Bottom + o.Y};
}

}  // namespace

void TZnImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (IsEmpty()) return;
  TImageTarget target = TargetOf(canvas);
  DrawTo(target, ToDevice(canvas, rect), true, false);
}

void TZnImage::DrawAt(TCanvas& canvas, const TPoint& point) {
  if (IsEmpty()) return;
  TImageTarget target = TargetOf(canvas);
  DrawTo(target, ToDevice(canvas, TRect{point.X, point.Y, point.X, point.Y}), false, false);
}

void TZnImage::DrawAtPrivate(TCanvas& canvas, const TPoint& point) {
  if (IsEmpty()) return;
  TImageTarget target = TargetOf(canvas);
  DrawTo(target, ToDevice(canvas, TRect{point.X, point.Y, point.X, point.Y}), false, true);
}

}  // namespace zn
