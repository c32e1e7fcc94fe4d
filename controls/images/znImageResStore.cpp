/*
 * Turns the PNG pictures compiled into the program into picture cells and hands them out in two
 * ways. The store looks up "res" pictures by name and lists them but refuses every change, while
 * the seeding step copies "sys" pictures into the registry where none exists yet. Both ways build
 * their cells through BuiltInPictureCell, which splits a PNG into frames with the help of a small
 * table. Nothing is cached here: each read decodes the PNG again and gives the caller a new cell.
 */
#include "controls/images/znImageResStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/images/ZnImageBitmap.h"
#include "controls/images/ZnImageCommon.h"
#include "foundation/StartDir.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {

namespace {

// The built-in pictures of more than one frame; all others have one, and none animates.
struct TFrames {
  std::string_view Group, Name;
  int32_t Count, FramesPerSecond;
};
// BuiltInPictureCell compares these names exactly, case included, with the picture's own name, not
// with the name a caller asked for. A picture of several frames that has no entry here becomes one
// tall frame.
constexpr TFrames kFrames[] = {{"res", "ctl_checkbox", 2, 5}, {"res", "ctl_radio", 2, 5},
                               {"sys", "checkbox", 2, 5},     {"sys", "radio", 2, 5},
                               {"sys", "tree_status", 2, 5}};

// The version that built-in pictures carry.
constexpr int32_t kBuiltInVersion = 0x201;

// Only A to Z change; other bytes, such as Cyrillic letters, stay as they are and so match only
// themselves.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The names of an enumeration of the resource store.
class TResEnum : public TImageEnumHandle {
 public:
  std::vector<std::string> Names;
  std::size_t Next = 0;
};

// Whether the registry holds a value at the path (a missing key or value: false).
bool RegistryHasValue(std::string_view path) {
  // The lock is held from opening the key to closing it. A value of size 0 still counts as
  // present, because only a negative size means that it is missing.
  std::lock_guard guard(ZnRegLock());
  const int32_t key = ZnRegOpenKey(0, ExtractKeyPath(path));
  if (key == -1) return false;
  const bool has = ZnRegDataSize(key, ExtractValueName(path)) >= 0;
  ZnRegCloseKey(key);
  return has;
}

}  // namespace

const TBuiltInPicture* FindBuiltInPicture(std::string_view group, std::string_view name) {
  for (const TBuiltInPicture& p : BuiltInPictures()) {
    if (p.Group == group && SameIgnoringAsciiCase(p.Name, name)) return &p;
  }
  return nullptr;
}

PCell BuiltInPictureCell(const TBuiltInPicture& picture) {
  const TDecodedImage decoded = DecodePng(picture.Png, picture.Size);
  int32_t frames = 1, fps = 0;
  for (const TFrames& f : kFrames) {
    if (f.Group == picture.Group && f.Name == picture.Name) {
      frames = f.Count;
      fps = f.FramesPerSecond;
    }
  }
  TZnBitmap bitmap;
  bitmap.SetFormatFlags(kPictureAlpha);
  // The frames lie one below another, so only the height is divided: a PNG 16 wide and 32 high
  // with 2 frames gives frames of 16 by 16. Size and count must be set before the copy below,
  // which depends on both.
  bitmap.SetFrameSize(decoded.Surface.Width, decoded.Surface.Height / frames);
  bitmap.SetFrameCount(frames);
  bitmap.SetFramesPerSecond(fps);
  const std::size_t bytes = static_cast<std::size_t>(bitmap.FrameSize() * frames);
  std::memcpy(bitmap.FramePixels(0), decoded.Surface.Pixels.data(), bytes);
  PCell cell = bitmap.SaveToCell();
  // The version is written over the finished cell, at byte 4 of its data, so it has to follow
  // SaveToCell.
  PutI32(CellGetData(cell) + 4, kBuiltInVersion);
  return cell;
}

int32_t SeedSystemImages() {
  if (!ZnRegIsOpen()) return 0;
  int32_t written = 0;
  for (const TBuiltInPicture& p : BuiltInPictures()) {
    if (p.Group != "sys") continue;
    const std::string path = ConcatPath(kSystemImagesKey, p.Name);
    // A value that is already there is skipped and not counted, so a second run over a full
    // registry answers 0.
    if (RegistryHasValue(path)) continue;
    TCellPtr cell(BuiltInPictureCell(p));
    if (!ZnRegWriteCellByPath(path, cell.get())) {
      // The first failed write ends the run. Pictures written before it stay, and a later call
      // goes on with those still lacking.
      RaiseImageErrorFmt("Не удалось разместить в реестре изображение \"%s\""_cp, {path});
    }
    ++written;
  }
  return written;
}

// --- Resource store -----------------------------------------------------------------------

TImageResStore::TImageResStore(std::string_view caption, std::string_view resourceType,
                               std::string_view prefix)
    : TImageCustomStore(caption, prefix), resourceType_(resourceType) {}

PCell TImageResStore::ReadImage(std::string_view path) {
  // A store made with another resource type finds no picture, so every read from it raises the
  // error below.
  const TBuiltInPicture* picture =
      resourceType_ == kResourceImageType ? FindBuiltInPicture("res", path) : nullptr;
  if (picture == nullptr) {
    RaiseErrorFmt("Не найден ресурс изображения \"%s\""_cp, {std::string(path)});
  }
  return BuiltInPictureCell(*picture);
}

void TImageResStore::WriteImage(PCell, std::string_view) {
  RaiseImageError("Недопустимая операция"_cp);
}

void TImageResStore::DeleteItem(std::string_view) { RaiseImageError("Недопустимая операция"_cp); }

void TImageResStore::CreateFolder(std::string_view) {
  RaiseImageError("Недопустимая операция"_cp);
}

void TImageResStore::DeleteFolder(std::string_view) {
  RaiseImageError("Недопустимая операция"_cp);
}

bool TImageResStore::EnumNext(TImageItemEnumRec& rec) {
  // The position lives in the record's handle. The first call finds none there and builds the
  // whole list of names; later calls only step through it.
  auto* state = dynamic_cast<TResEnum*>(rec.Handle.get());
  if (state == nullptr) {
    auto made = std::make_unique<TResEnum>();
    if (resourceType_ == kResourceImageType) {
      for (const TBuiltInPicture& p : BuiltInPictures()) {
        if (p.Group != "res") continue;
        std::string name(p.Name);
        for (char& c : name) c = LowerAscii(c);
        made->Names.push_back(std::move(name));
      }
    }
    // Sorting follows the change to lower case, so the order is that of the names as the caller
    // sees them.
    std::sort(made->Names.begin(), made->Names.end());
    // The pointer is taken before the move, which leaves made empty; the record then owns the
    // state until EndEnum.
    state = made.get();
    rec.Handle = std::move(made);
    rec.IsFolder = false;
  }
  if (state->Next >= state->Names.size()) return false;
  rec.Name = state->Names[state->Next++];
  rec.IsFolder = false;
  return true;
}

void TImageResStore::EndEnum(TImageItemEnumRec& rec) { rec.Handle.reset(); }

void ApplyImageName(TZnImage& image, std::string_view name) {
  if (name.empty()) return;
  try {
    image.SetName(name, kDefaultImageStore);
  } catch (const std::exception&) {
    // A name that cannot be read leaves the image as it is.
  }
}

}  // namespace zn
