// What the layers below the control set need of it: its pictures, its layered images,
// the read of a stored picture, named images, and the few questions and notices that
// non-visual code shows the user.
//
// The control set implements these classes and installs one object of
// `IZnImageServices` as the declarations' image source (SetImageSource): it is one
// interface, whose base part the declarations use to build icons by name, whose picture
// part the import and export use, and whose layered images the script functions use.
// Until the control set is installed, and in programs without it, there is no picture
// factory: import and export refuse, there are no layered or named images, a question is
// answered No and notices and error messages go to the log (channel "ControlSet").
//
// Pixels everywhere are 32 bits: blue, green, red, alpha bytes, rows from the top down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Types.h"
#include "objectmodel/declarations/omImageSource.h"

namespace zn {

// Format flags of a picture.
// The picture was made from a 32-bit source: its alpha bytes are used when drawn.
inline constexpr uint8_t kZnBitmapAlpha = 0x01;
// The picture was made from a source without alpha: it is kept as a lossy stream.
inline constexpr uint8_t kZnBitmapJpeg = 0x02;

// A multi-frame picture: frames of one size, each FrameHeight rows of FrameRowBytes.
class IZnBitmap {
 public:
  virtual ~IZnBitmap() = default;

  virtual uint8_t FormatFlags() const = 0;
  virtual void SetFormatFlags(uint8_t flags) = 0;
  virtual int32_t FrameWidth() const = 0;
  virtual int32_t FrameHeight() const = 0;
  virtual void SetFrameSize(int32_t width, int32_t height) = 0;
  virtual int32_t FrameCount() const = 0;
  // Sets the number of frames; an existing pixel block is resized to the new total.
  virtual void SetFrameCount(int32_t count) = 0;
  // The pixels of frame index (from 0), row after row, zero-filled when first asked for;
  // FrameHeight() x FrameRowBytes() bytes.
  virtual uint8_t* FramePixels(int32_t index) = 0;
  // FrameWidth() x 4.
  virtual int32_t FrameRowBytes() const = 0;
  // A new picture cell (owned by the caller) packing the frames and the header.
  virtual PCell SaveToCell() = 0;
};

// Where a layer's picture comes from: an address in an image store, or a picture cell
// the layer holds (borrowed; valid during the call that hands it out).
struct TZnPictureSource {
  int32_t StoreIndex = 0;  // 1-based place in the image manager's store list; 0 none
  std::string Path;        // the entry's path inside that store
  PCell HeldCell = nullptr;
};

// A 32-bit surface that the control set's canvas draws onto.
struct TPixelSurface {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;  // Height rows of Width x 4 bytes

  int32_t RowBytes() const { return Width * 4; }
  uint8_t* Row(int32_t y) { return Pixels.data() + static_cast<std::size_t>(y) * RowBytes(); }
  const uint8_t* Row(int32_t y) const {
    return Pixels.data() + static_cast<std::size_t>(y) * RowBytes();
  }
};

// One layer of a layered image: a picture source and the rectangle the layer covers, in
// thousandths of the image's drawn size (0 to 1000 on both axes).
class IImagePart {
 public:
  virtual ~IImagePart() = default;
  virtual TRect GetRect() const = 0;
  virtual void SetRect(const TRect& rect) = 0;
  // The layer's picture becomes the picture of the data cell, copied (the cell stays the
  // caller's).
  virtual void SetSourceCell(PCell cell) = 0;
  // The layer's picture becomes the picture of that name in the default image store.
  virtual void SetSourceName(std::string_view name) = 0;
};

// A layered image; the control set implements it.
class IZnImage {
 public:
  virtual ~IZnImage() = default;
  // Draws the image scaled into the rectangle (right and bottom exclusive).
  virtual void Draw(TPixelSurface& surface, const TRect& rect) = 0;
  // The natural size.
  virtual TSize GetSize() = 0;
  // The picture source of the first layer.
  virtual TZnPictureSource BasePartSource() = 0;

  // The first layer, which every image has.
  virtual IImagePart& BasePart() = 0;
  // A new layer after the last, or in front of the 0-based index; it covers 0, 0, 1000,
  // 1000. The image owns it.
  virtual IImagePart& AddPart() = 0;
  virtual IImagePart& InsertPart(int32_t index) = 0;
  virtual int32_t PartCount() const = 0;
  // The 0-based layer; outside the list the list index error.
  virtual IImagePart& Part(int32_t index) = 0;
  // The layers become those of a cell that SaveToCell wrote.
  virtual void LoadFromCell(PCell cell) = 0;
  // A new cell of type 13 (the caller's) holding the layers.
  virtual PCell SaveToCell() = 0;
};

// The cell type of a serialised layered image.
inline constexpr uint8_t kZnImageCellType = 13;

// The control set's services: the image source of the declarations, the picture
// factory and the image manager's read of stored pictures.
class IZnImageServices : public TImageSource {
 public:
  // A new empty picture.
  virtual std::unique_ptr<IZnBitmap> NewBitmap() = 0;
  // A new cell (owned by the caller) holding the stored picture cell of the source, as
  // its store keeps it; nil when the source names no picture.
  virtual PCell ReadStoredPicture(const TZnPictureSource& source) = 0;

  // The layered images and the user's questions and notices; each base body is what a
  // program without the control set's windows does.
  // A new image of one base layer without picture; nil in the base.
  virtual std::unique_ptr<IZnImage> CreateImage() { return nullptr; }
  // A new image loaded from a cell that SaveToCell wrote; nil in the base.
  virtual std::unique_ptr<IZnImage> CreateImageFromCell(PCell) { return nullptr; }
  // A new image of an image name text (layers separated by ":", each a store prefix, ">"
  // and a picture name, or a bare name of the default store); nil for an empty name or
  // a name that cannot be loaded, and in the base.
  virtual std::unique_ptr<IZnImage> LoadNamedImage(std::string_view) { return nullptr; }
  // A modal Yes/No question; true for Yes. The base logs it, records it and gives the
  // next scripted answer (No when none is left).
  virtual bool AskConfirmation(std::string_view caption, std::string_view question);
  // A non-modal notice; the base logs and records it.
  virtual void ShowInfoNotice(std::string_view text, std::string_view caption);
  // A non-modal notice of an error; the base logs and records it.
  virtual void ShowErrorNotice(std::string_view text, std::string_view caption);
  // An error box; the base logs and records it.
  virtual void ShowErrorMessage(std::string_view text);
};

// The installed services: the installed image source when it is one; nil otherwise.
inline IZnImageServices* ImageServices() {
  return dynamic_cast<IZnImageServices*>(ImageSource());
}

// The same through the installed services, and without them as the base bodies above:
// no image, No, the log.
std::unique_ptr<IZnImage> LoadNamedImage(std::string_view name);
bool AskConfirmation(std::string_view caption, std::string_view question);
void ShowInfoNotice(std::string_view text, std::string_view caption = {});
void ShowErrorNotice(std::string_view text, std::string_view caption = {});
void ShowErrorMessage(std::string_view text);

// The base bodies themselves, whatever services are installed: for callers that must not
// show a window (another thread than the main one, a program without a client).
bool AskConfirmationWithoutWindow(std::string_view caption, std::string_view question);
void ShowInfoNoticeWithoutWindow(std::string_view text, std::string_view caption);

// The prompts of a program without the control set's windows (the base bodies above),
// which tests drive: the answers of the coming questions may be scripted in advance,
// taken in order and No once they run out, and every question, notice and error message
// is recorded with its texts (the latest kMaxShownPrompts).
struct TShownPrompt {
  enum TKind : uint8_t { pkQuestion, pkNotice, pkError, pkErrorNotice };
  TKind Kind = pkNotice;
  std::string Caption;
  std::string Text;
  bool Answer = false;  // the answer given to a question
};
inline constexpr std::size_t kMaxShownPrompts = 1000;
// Appends answers for the coming questions.
void ScriptPromptAnswers(std::initializer_list<bool> answers);
std::vector<TShownPrompt> ShownPrompts();
// Drops the scripted answers and the record.
void ResetPrompts();

}  // namespace zn
