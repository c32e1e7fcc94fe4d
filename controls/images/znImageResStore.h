// The pictures built into the program, and the read-only store over them.
//
// The built-in pictures are PNG files of the project (controls/images/pictures/, frames
// stacked from the top), compiled into the program: "res" holds the 19 of store 1,
// "sys" the system pictures that a fresh "SystemImages" is seeded with (paths with "\"
// between folders, such as "types\list"). Each becomes a picture cell with the alpha
// flag, of version 0x201 as built-in pictures carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageStore.h"

namespace zn {

// The resource type of the built-in pictures of store 1.
inline constexpr std::string_view kResourceImageType = "ZNIMAGE";
// The registry root of the system's pictures (store 2).
inline constexpr std::string_view kSystemImagesKey = "SystemImages";

struct TBuiltInPicture {
  std::string_view Group;  // "res" or "sys"
  std::string_view Name;   // "help", "types\list"
  const uint8_t* Png;
  std::size_t Size;
};
// Every compiled-in picture, by group and name (made by the build from the PNG files).
std::span<const TBuiltInPicture> BuiltInPictures();

// A new picture cell (the caller's) of a built-in picture.
PCell BuiltInPictureCell(const TBuiltInPicture& picture);
// The built-in picture of the group whose name equals the name ignoring ASCII case; nil
// when none.
const TBuiltInPicture* FindBuiltInPicture(std::string_view group, std::string_view name);

// Writes every built-in system picture that "SystemImages" lacks, never overwriting one
// that is there; answers how many it wrote. Nothing without an open registry.
int32_t SeedSystemImages();

class TImageResStore : public TImageCustomStore {
 public:
  TImageResStore(std::string_view caption, std::string_view resourceType, std::string_view prefix);

  // The built-in picture of that name (ASCII case ignored); a missing one raises
  // "Не найден ресурс изображения \"<name>\"".
  PCell ReadImage(std::string_view path) override;
  // All refused with "Недопустимая операция".
  void WriteImage(PCell cell, std::string_view path) override;
  void DeleteItem(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  void DeleteFolder(std::string_view path) override;
  // Every picture's name in lower case, in name order, whatever the folder.
  bool EnumNext(TImageItemEnumRec& rec) override;
  void EndEnum(TImageItemEnumRec& rec) override;

 private:
  std::string resourceType_;
};

// For a non-empty name, the image's SetName(name, 2); every error is ignored. (New
// images of a name come from the image services' LoadNamedImage.)
void ApplyImageName(TZnImage& image, std::string_view name);

}  // namespace zn
