// Small value types of the window system that the foundation stores and exchanges:
// points (also used for sizes and ranges), rectangles with exclusive right and bottom
// edges, and 16-byte digests.
#pragma once

#include <array>
#include <cstdint>

namespace zn {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// A 16-byte digest (MD5).
using TDigest = std::array<uint8_t, 16>;

}  // namespace zn
