/*
 * Builds a white one-pixel surface at the first Get, then the canvas that draws on it, and returns
 * that same canvas from then on.
 */
#include "controls/platform/MeasureCanvas.h"

#include "store/blobs/ZnImageServices.h"

namespace zn {

TMeasureCanvas::TMeasureCanvas() = default;
TMeasureCanvas::~TMeasureCanvas() = default;

TCanvas& TMeasureCanvas::Get() {
  if (canvas_ == nullptr) {
    surface_ = std::make_unique<TPixelSurface>();
    surface_->Width = 1;
    surface_->Height = 1;
    surface_->Pixels.assign(4, 0xFF);
    canvas_ = std::make_unique<TCanvas>(*surface_);
  }
  return *canvas_;
}

}  // namespace zn
