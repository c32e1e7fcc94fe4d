// Pixel comparisons of the window layer's tests.
//
// SamePixels compares two surfaces byte for byte. When they differ and the environment
// variable ZN_GUI_DUMP names a folder, it writes three PNG files there, named after the
// running test and the label: "<suite>.<test>-<label>-actual.png", "...-expected.png" and
// "...-difference.png" (pixels that differ in red, the others a pale copy of the
// expected image), so that a failure can be looked at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "controls/platform/Canvas.h"
#include "controls/platform/Colors.h"
#include "controls/platform/PngFile.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::testing {

// A surface of the size filled with one opaque colour (0x00BBGGRR).
inline TPixelSurface MakeSurface(int32_t width, int32_t height, TColor color = clWhite) {
  TPixelSurface s;
  s.Width = width;
  s.Height = height;
  s.Pixels.resize(static_cast<std::size_t>(width) * height * 4);
  const uint32_t p = PixelOf(color);
  for (std::size_t i = 0; i < s.Pixels.size(); i += 4) {
    s.Pixels[i] = static_cast<uint8_t>(p);
    s.Pixels[i + 1] = static_cast<uint8_t>(p >> 8);
    s.Pixels[i + 2] = static_cast<uint8_t>(p >> 16);
    s.Pixels[i + 3] = static_cast<uint8_t>(p >> 24);
  }
  return s;
}

// The colour (0x00BBGGRR) of a pixel of the surface.
inline TColor PixelAt(const TPixelSurface& s, int32_t x, int32_t y) {
  const uint8_t* p = s.Row(y) + x * 4;
  return static_cast<TColor>(p[2]) | (static_cast<TColor>(p[1]) << 8) |
         (static_cast<TColor>(p[0]) << 16);
}

// The number of pixels of the colour.
inline int32_t CountColor(const TPixelSurface& s, TColor color) {
  int32_t n = 0;
  for (int32_t y = 0; y < s.Height; ++y)
    for (int32_t x = 0; x < s.Width; ++x)
      if (PixelAt(s, x, y) == ResolveColor(color)) ++n;
  return n;
}

// Writes actual, expected and difference images into the ZN_GUI_DUMP folder, when set.
inline void DumpPixelMismatch(const TPixelSurface& actual, const TPixelSurface& expected,
                              std::string_view label) {
  const char* folder = std::getenv("ZN_GUI_DUMP");
  if (!folder || !*folder) return;
  std::string base = std::string(folder) + "/";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    base += std::string(info->test_suite_name()) + "." + info->name() + "-";
  base += std::string(label);
  // Parameterised test names hold '/', which is no part of a file name here.
  for (std::size_t i = std::string(folder).size() + 1; i < base.size(); ++i)
    if (base[i] == '/') base[i] = '_';
  SavePng(actual, base + "-actual.png");
  SavePng(expected, base + "-expected.png");
  const int32_t w = std::max(actual.Width, expected.Width);
  const int32_t h = std::max(actual.Height, expected.Height);
  TPixelSurface diff = MakeSurface(w, h, clWhite);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool inA = x < actual.Width && y < actual.Height;
      const bool inE = x < expected.Width && y < expected.Height;
      uint8_t* d = diff.Row(y) + x * 4;
      if (inA && inE && std::equal(actual.Row(y) + x * 4, actual.Row(y) + x * 4 + 4,
                                   expected.Row(y) + x * 4)) {
        const uint8_t* e = expected.Row(y) + x * 4;
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(192 + e[k] / 4);
      } else {
        d[0] = 0;
        d[1] = 0;
        d[2] = 0xFF;
      }
    }
  SavePng(diff, base + "-difference.png");
}

// Byte-for-byte equality of two surfaces, with the first differing pixel in the message.
inline ::testing::AssertionResult SamePixels(const TPixelSurface& actual,
                                             const TPixelSurface& expected,
                                             std::string_view label = "pixels") {
  if (actual.Width != expected.Width || actual.Height != expected.Height) {
    DumpPixelMismatch(actual, expected, label);
    return ::testing::AssertionFailure()
           << label << ": size " << actual.Width << "x" << actual.Height << ", expected "
           << expected.Width << "x" << expected.Height;
  }
  int32_t differing = 0;
  int32_t firstX = -1, firstY = -1;
  for (int32_t y = 0; y < actual.Height; ++y)
    for (int32_t x = 0; x < actual.Width; ++x)
      if (!std::equal(actual.Row(y) + x * 4, actual.Row(y) + x * 4 + 4,
                      expected.Row(y) + x * 4)) {
        if (differing++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
  if (differing == 0) return ::testing::AssertionSuccess();
  DumpPixelMismatch(actual, expected, label);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%06X, expected %06X", PixelAt(actual, firstX, firstY),
                PixelAt(expected, firstX, firstY));
  return ::testing::AssertionFailure()
         << label << ": " << differing << " pixels differ, the first at (" << firstX << ", "
         << firstY << "): " << buf;
}

}  // namespace zn::testing
