/*
 * Builds, reads and compares the values that identify a picture and its effects, and raises the
 * image code's errors. A source is either a store address or a held cell, and the two comparisons
 * of source keys differ in strictness: one matches a cached key by the part that identifies it,
 * the other reports a difference in any part. Effects are compared only for the kinds in a bit
 * set.
 */
#include "controls/images/ZnImageCommon.h"

#include <cstring>

#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

void RaiseImageError(std::string_view message) { throw EZnImage(message); }

void RaiseImageErrorFmt(std::string_view fmt, FmtArgs args) { throw EZnImage(Format(fmt, args)); }

bool TImageSourceKey::IsEmpty() const {
  // An address needs both a store index and a path; a held cell is enough alone.
  return Source.HeldCell == nullptr &&
         (Source.Address.StoreIndex == 0 || Source.Address.Path.empty());
}

TZnImageAddress MakeImageAddress(int32_t storeIndex, std::string_view path) {
  return TZnImageAddress{storeIndex, std::string(path)};
}

TZnImageSource ImageSourceFromAddress(const TZnImageAddress& address) {
  return TZnImageSource{address, nullptr};
}

TZnImageSource ImageSourceFromCell(PCell cell) { return TZnImageSource{{}, cell}; }

bool SameImageAddress(const TZnImageAddress& a, const TZnImageAddress& b) { return a == b; }

TZnImageAddress ReadImageAddressCell(PCell cell) {
  if (cell == nullptr) return {};
  if (CellGetType(cell) != 14) RaiseImageError("Ячейка не является адресом изображения"_cp);
  const int32_t size = CellGetDataSize(cell);
  const uint8_t* data = CellGetData(cell);
  // The store index takes four bytes, so this must precede reading it. Exactly four bytes give an
  // empty path.
  if (size < 4) RaiseImageError("Ячейка не является адресом изображения"_cp);
  TZnImageAddress address;
  address.StoreIndex = GetI32(data);
  // The path runs to its zero byte, or to the end of the cell when it has none.
  const char* path = reinterpret_cast<const char*>(data + 4);
  const std::size_t left = static_cast<std::size_t>(size - 4);
  const void* zero = std::memchr(path, 0, left);
  address.Path.assign(path, zero ? static_cast<const char*>(zero) - path : left);
  return address;
}

bool SameImageSource(const TImageSourceKey& cached, const TImageSourceKey& key) {
  if (cached.HoldsCell()) {
    // The cell pointers are not compared, so another cell with the same content matches.
    return key.HoldsCell() && cached.Check == key.Check && cached.Header == key.Header;
  }
  return !key.HoldsCell() && cached.Source.Address == key.Source.Address;
}

bool ImageSourceDiffers(const TImageSourceKey& a, const TImageSourceKey& b) {
  // Unlike SameImageSource, this also compares check value and header for address keys. Cell
  // pointers count only as null or not.
  return a.HoldsCell() != b.HoldsCell() || a.Source.Address != b.Source.Address ||
         a.Check != b.Check || a.Header != b.Header;
}

bool HasEffects(const TImageEffects& block, TImageEffectSet kinds) {
  for (int32_t k = 0; k < kImageEffectCount; ++k) {
    // A kind with Value 0 is inactive whatever its Param. Bit k selects entry k, so kinds 0x09
    // looks at entries 0 and 3.
    if ((kinds & (1u << k)) && block[k].Value != 0) return true;
  }
  return false;
}

bool SameEffects(const TImageEffects& a, const TImageEffects& b, TImageEffectSet kinds) {
  for (int32_t k = 0; k < kImageEffectCount; ++k) {
    // Compares Value and Param both, so a changed Param counts even where Value is 0.
    if ((kinds & (1u << k)) && a[k] != b[k]) return false;
  }
  return true;
}

}  // namespace zn
