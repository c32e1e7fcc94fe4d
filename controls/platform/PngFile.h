// PNG files of window-layer pixels.
#pragma once

#include <string_view>

namespace zn {

struct TPixelSurface;
class TCanvas;

// Writes the surface as an 8-bit RGB PNG file (file name CP1251); raises the system's
// error when the file cannot be written.
void SavePng(const TPixelSurface& surface, std::string_view fileName);
// The same for the pixels of a canvas.
void SavePng(const TCanvas& canvas, std::string_view fileName);

}  // namespace zn
