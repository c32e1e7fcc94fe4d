// What every unit of the image code shares: its error class, the picture header, the
// addresses and sources of pictures with the keys under which decoded pictures are
// cached, and the effects block.
//
// A picture source names a picture either by an address in an image store (store index
// and path) or by a picture cell held directly. A cache key adds the check value and the
// header of a held cell: two held cells are the same picture only when both agree, since
// the check value covers the pixel data alone (one strip packed as one tall frame and as
// two frames has the same check value).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/platform/Types.h"

namespace zn {

// The image code's refusals; raised with the user-error flag clear.
class EZnImage : public EZnException {
 public:
  explicit EZnImage(std::string_view message) : EZnException(message, false) {}
};
[[noreturn]] void RaiseImageError(std::string_view message);
[[noreturn]] void RaiseImageErrorFmt(std::string_view fmt, FmtArgs args);

// The log channel of failed picture loads.
inline constexpr std::string_view kImageManChannel = "ImageMan";

// Picture flags.
inline constexpr uint8_t kPictureAlpha = 0x01;  // the fourth byte of a pixel is its alpha
inline constexpr uint8_t kPictureJpeg = 0x02;   // held and stored as a JPEG stream

// Animation modes.
inline constexpr uint8_t kAnimateNone = 0;
inline constexpr uint8_t kAnimateLoop = 1;
inline constexpr uint8_t kAnimateBackAndForth = 2;

// The fields that describe a picture, as a picture cell stores them (all zero: no picture).
struct TZnImageHeader {
  int32_t Width = 0;
  int32_t Height = 0;  // of one frame
  uint8_t Flags = 0;
  std::array<uint8_t, 8> Reserved{};
  int32_t FrameCount = 0;
  int32_t FramesPerSecond = 0;
  uint8_t AnimationMode = 0;
  friend bool operator==(const TZnImageHeader&, const TZnImageHeader&) = default;
};

using TImageCheck = std::array<uint8_t, 16>;

// A picture in a store: its 1-based store index (0 none) and its path there ("\" between
// folders). Paths compare case-sensitively.
struct TZnImageAddress {
  int32_t StoreIndex = 0;
  std::string Path;
  friend bool operator==(const TZnImageAddress&, const TZnImageAddress&) = default;
};

// A picture source: an address, or a picture cell held directly (the caller's; it need
// only stay valid during the call that passes it).
struct TZnImageSource {
  TZnImageAddress Address;
  PCell HeldCell = nullptr;
};

// The key of a decoded picture in the source cache: the source, and for a held cell its
// check value and header (read from the cell, not computed again). Once the picture is
// decoded, HeldCell only marks that a cell was held; it is never read again.
struct TImageSourceKey {
  TZnImageSource Source;
  TImageCheck Check{};
  TZnImageHeader Header;

  bool HoldsCell() const { return Source.HeldCell != nullptr; }
  // No held cell and no complete address.
  bool IsEmpty() const;
};

TZnImageAddress MakeImageAddress(int32_t storeIndex, std::string_view path);
TZnImageSource ImageSourceFromAddress(const TZnImageAddress& address);
TZnImageSource ImageSourceFromCell(PCell cell);
bool SameImageAddress(const TZnImageAddress& a, const TZnImageAddress& b);
// The address of an image-address cell (type 14): store index, then a zero-terminated
// path; nil gives index 0 and an empty path.
TZnImageAddress ReadImageAddressCell(PCell cell);
// Whether a cached key stands for the key asked for: held cells by check value and
// header, addresses by store index and path.
bool SameImageSource(const TImageSourceKey& cached, const TImageSourceKey& key);
// Whether a layer must reload: the keys differ in holding a cell, store index, path,
// check value or header.
bool ImageSourceDiffers(const TImageSourceKey& a, const TImageSourceKey& b);

// --- Effects ----------------------------------------------------------------------------

// Entry kinds of an effects block.
enum TImageEffectKind : uint8_t {
  ekTransparency = 0,  // 0..256 removed of the drawn picture
  ekTint = 1,          // weight 0..256; parameter the colour 0x00BBGGRR
  ekUnused = 2,
  ekContrast = 3,    // -128..127
  ekBrightness = 4,  // added to every tone
  ekSize = 5,        // request blocks only: width, parameter height
};
inline constexpr int32_t kImageEffectCount = 6;

struct TImageEffect {
  int32_t Value = 0;  // active when not 0
  int32_t Param = 0;
  friend bool operator==(const TImageEffect&, const TImageEffect&) = default;
};
using TImageEffects = std::array<TImageEffect, kImageEffectCount>;

// A set of kinds: bit k for kind k.
using TImageEffectSet = uint8_t;
inline constexpr TImageEffectSet EffectBit(TImageEffectKind kind) {
  return static_cast<TImageEffectSet>(1u << kind);
}
bool HasEffects(const TImageEffects& block, TImageEffectSet kinds);
bool SameEffects(const TImageEffects& a, const TImageEffects& b, TImageEffectSet kinds);

}  // namespace zn
