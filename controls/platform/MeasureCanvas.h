// A canvas on a one-pixel surface of its own, made at its first use: what a control
// measures texts on outside painting, when it has no canvas of its own.
#pragma once

#include <memory>

#include "controls/platform/Canvas.h"

namespace zn {

class TMeasureCanvas {
 public:
  TMeasureCanvas();
  ~TMeasureCanvas();
  TMeasureCanvas(const TMeasureCanvas&) = delete;
  TMeasureCanvas& operator=(const TMeasureCanvas&) = delete;

  TCanvas& Get();

 private:
  std::unique_ptr<TPixelSurface> surface_;
  std::unique_ptr<TCanvas> canvas_;
};

}  // namespace zn
