/*
 * Paints the desktop background from two colours and an optional picture, and keeps those settings
 * in a value block. Setters that change something end in Changed, which drops the composed screen
 * before the signal fires; LoadFrom drops it silently. Paint works lazily: without a picture it
 * draws the background straight to the canvas, otherwise it has BuildCache compose the screen when
 * no cache is held, then copies from it. The base class wraps a block in a maker around the
 * virtual SaveTo and LoadFrom.
 */
#include "controls/widgets/ZnDesktopPainter.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "controls/core/SkinTools.h"
#include "controls/images/ZnImageCommon.h"
#include "controls/platform/Colors.h"
#include "controls/platform/Messages.h"
#include "controls/platform/SystemValues.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

constexpr std::string_view kColor1 = "Color1";
constexpr std::string_view kColor2 = "Color2";
constexpr std::string_view kImage = "Image";

}  // namespace

// --- TDesktopPainterCustom -----------------------------------------------------------------

TDesktopPainterCustom::TDesktopPainterCustom() : onChange_(std::make_unique<TSignal>()) {}

TDesktopPainterCustom::~TDesktopPainterCustom() = default;

void TDesktopPainterCustom::Changed() { onChange_->Fire(); }

void TDesktopPainterCustom::LoadFromBlock(PCell block) {
  if (block == nullptr) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
  LoadFrom(*maker);
}

PCell TDesktopPainterCustom::SaveToBlock() {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  SaveTo(*maker);
  return maker->ExtractObj(true);
}

// --- TDesktopPainterImage ------------------------------------------------------------------

TDesktopPainterImage::TDesktopPainterImage() = default;
TDesktopPainterImage::~TDesktopPainterImage() = default;

// The cache goes first, so a handler that paints at once composes from the new values instead of
// copying the old screen.
void TDesktopPainterImage::Changed() {
  cache_.reset();
  TDesktopPainterCustom::Changed();
}

void TDesktopPainterImage::SetColor1(TColor value) {
  if (value == color1_) return;
  color1_ = value;
  Changed();
}

void TDesktopPainterImage::SetColor2(TColor value) {
  if (value == color2_) return;
  color2_ = value;
  Changed();
}

void TDesktopPainterImage::SetPlacement(uint8_t value) {
  if (value == placement_) return;
  placement_ = value;
  Changed();
}

// There is no equality test, so even nullptr over nullptr drops the cache and fires the signal.
void TDesktopPainterImage::SetImage(std::unique_ptr<TZnImage> image) {
  image_ = std::move(image);
  Changed();
}

void TDesktopPainterImage::SaveTo(TObjMaker& maker) {
  TComponentSaver saver(maker);
  saver.WriteValue(kColor1, IntToCell(static_cast<int32_t>(color1_)));
  saver.WriteValue(kColor2, IntToCell(static_cast<int32_t>(color2_)));
  // Without a picture the key is left out, which LoadFrom takes to mean none.
  if (image_ != nullptr) saver.WriteValue(kImage, image_->SaveToCell());
}

void TDesktopPainterImage::LoadFrom(TObjMaker& maker) {
  TComponentSaver saver(maker);
  PCell c1 = saver.ReadValue(kColor1);
  PCell c2 = saver.ReadValue(kColor2);
  // Both read before either is kept, so a colour that is no number changes nothing.
  const TColor color1 = c1 != nullptr ? static_cast<TColor>(CellToInt(c1)) : color1_;
  const TColor color2 = c2 != nullptr ? static_cast<TColor>(CellToInt(c2)) : color2_;
  color1_ = color1;
  color2_ = color2;
  // Dropped before the stored picture is read, so a block without one leaves none. The cache is
  // reset directly because Changed would also fire the signal.
  image_.reset();
  cache_.reset();
  PCell cell = saver.ReadValue(kImage);
  if (cell == nullptr) return;
  // A damaged picture must not stop whoever loads the settings (the client loads them
  // before it makes its main form): it is logged and the painter goes on without one.
  try {
    image_ = TZnImage::CreateFromCell(cell);
  } catch (const std::exception& e) {
    TSysLog::WriteToFmt(kImageManChannel, "Не удалось прочитать картинку рабочего стола: %s"_cp, {e.what()});
    image_.reset();
  }
}

// A null source or a painter of another class changes nothing. Up to three signals fire: one for
// each differing colour and one for the picture. The clone is made before the old picture is
// released, so a painter can be assigned to itself.
void TDesktopPainterImage::Assign(const TDesktopPainterCustom* source) {
  const auto* painter = dynamic_cast<const TDesktopPainterImage*>(source);
  if (painter == nullptr) return;
  SetColor1(painter->color1_);
  SetColor2(painter->color2_);
  SetImage(TZnImage::Clone(painter->image_.get()));
}

void TDesktopPainterImage::PaintBackground(TCanvas& canvas, const TRect& rect) const {
  // Compared after resolving, so two different stored values that resolve to one colour give a
  // plain fill.
  const TColor c1 = ResolveColor(color1_), c2 = ResolveColor(color2_);
  if (c1 == c2) {
    canvas.FillRect(rect, c1);
  } else {
    FillGradient(canvas, rect, c1, 1, c2);
  }
}

// Needs a picture, which Paint checks first. The surface stays local until it is finished: if
// drawing throws, cache_ is still null and the next Paint composes again.
void TDesktopPainterImage::BuildCache() {
  const int32_t w = std::max(GetSystemMetrics(SM_CXSCREEN), 0);
  const int32_t h = std::max(GetSystemMetrics(SM_CYSCREEN), 0);
  auto cache = std::make_unique<TPixelSurface>();
  cache->Width = w;
  cache->Height = h;
  // Four bytes a pixel, multiplied in size_t because the cast comes first: 1920 by 1080 takes
  // 8294400 bytes.
  cache->Pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
  TCanvas canvas(*cache);
  PaintBackground(canvas, TRect{0, 0, w, h});
  const TSize size = image_->GetSize();
  if (placement_ == kStretch) {
    image_->Draw(canvas, TRect{0, 0, w, h});
  } else if ((placement_ == kFit || placement_ == kCover) && size.cx > 0 && size.cy > 0) {
    const double sx = static_cast<double>(w) / size.cx, sy = static_cast<double>(h) / size.cy;
    // An 800 by 600 picture on a 1920 by 1080 screen has ratios 2.4 and 1.8. Fit takes 1.8 and
    // draws 1440 by 1080, leaving background at the right; cover takes 2.4 and draws 1920 by 1440,
    // losing the bottom 360 rows.
    const double s = placement_ == kFit ? std::min(sx, sy) : std::max(sx, sy);
    image_->Draw(canvas, TRect{0, 0, static_cast<int32_t>(std::lround(size.cx * s)),
                               static_cast<int32_t>(std::lround(size.cy * s))});
  }
  cache_ = std::move(cache);
  ++cacheBuilds_;
}

void TDesktopPainterImage::Paint(TCanvas& canvas, const TRect& rect) {
  if (TZnImage::IsEmpty(image_.get())) {
    cache_.reset();
    PaintBackground(canvas, rect);
    return;
  }
  if (cache_ == nullptr) BuildCache();
  const int32_t w = std::max(rect.Right - rect.Left, 0), h = std::max(rect.Bottom - rect.Top, 0);
  // The block is cut to the cache's size, so the copy never reads past its pixels.
  canvas.BitBlt(rect.Left, rect.Top, std::min(w, cache_->Width), std::min(h, cache_->Height), *cache_, 0, 0);
}

}  // namespace zn
