/*
 * Builds, stores, animates and draws pictures made of layers. A layer holds a source key, takes
 * the decoded picture from the source manager and resized variants from the modify manager, and
 * gives both back in Reset. DrawTo composes the layers on a work surface: GetBitmap or a resampled
 * window supplies the pixels, BlendPart applies the effects, and the result goes to the target's
 * writable rectangles. An image comes from a name, a cell or another image. RegisterImageManager
 * creates the shared manager and the services, and UnregisterImageManager removes them.
 */
#include "controls/images/ZnImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <numeric>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/images/ZnImageStore.h"
#include "controls/images/znImageResStore.h"
#include "foundation/ExtCells.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"

namespace zn {

namespace {

// Set only between RegisterImageManager and UnregisterImageManager; the code here tests it for
// null before use.
TZnImageMan* gImageMan = nullptr;
TZnImageServices* gServices = nullptr;
// Every living TZnImage, whether or not a manager exists.
std::atomic<int32_t> gLiveImages{0};

// A layer whose pixel rectangle holds more than this many times the pixels of the area it
// is drawn in is resampled only where it is visible, and not kept in the caches.
constexpr int64_t kWindowedLayerFactor = 4;

// The rectangle of each image-name position.
constexpr TRect kNamePositions[6] = {{0, 0, 1000, 1000},     {200, 200, 800, 800},
                                     {0, 0, 600, 600},       {400, 0, 1000, 600},
                                     {400, 400, 1000, 1000}, {0, 400, 600, 1000}};

// Reads a layered-image cell's data; running short raises the stream's read error.
class TCellReader {
 public:
  // Keeps a pointer to the data without copying it, so the cell must outlive the reader.
  TCellReader(const uint8_t* data, int32_t size) : data_(data), size_(size) {}
  int32_t Left() const { return size_ - pos_; }
  const uint8_t* Take(int32_t count) {
    // Checked before the position moves, so nothing beyond the cell is read and a failed read
    // leaves the position as it was.
    if (count < 0 || count > Left()) throw EReadError("Stream read error");
    const uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
  }
  int32_t I32() { return GetI32(Take(4)); }
  uint32_t U32() { return GetU32(Take(4)); }

 private:
  const uint8_t* data_;
  int32_t size_;
  int32_t pos_ = 0;
};

void PutI32To(std::vector<uint8_t>& out, int32_t value) {
  uint8_t b[4];
  PutI32(b, value);
  out.insert(out.end(), b, b + 4);
}

// Rectangles that do not meet give an empty result and no negative side: for 0 to 10 and 20 to 30,
// Left is 20 and Right is raised from 10 to 20.
TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

bool IsEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// A layer's pixel rectangle inside an area of w x h. Each edge is held within ±2^30, so
// that a side (right - left) fits 32 bits: an edge that far out makes a side beyond the
// picture limits, or lies wholly outside the area, with or without the bound.
TRect PixelRect(const TRect& thousandths, int32_t w, int32_t h) {
  // Works in 64 bits because the product can exceed 32. With a size of 50, the value 200 gives 10;
  // division drops the fraction towards zero.
  auto scale = [](int32_t v, int32_t size) {
    constexpr int64_t kEdge = int64_t{1} << 30;
    return static_cast<int32_t>(std::clamp(static_cast<int64_t>(v) * size / 1000, -kEdge, kEdge));
  };
  return TRect{scale(thousandths.Left, w), scale(thousandths.Top, h), scale(thousandths.Right, w),
               scale(thousandths.Bottom, h)};
}

// Sides only grow, and independently: a 100 x 20 surface asked for 50 x 40 becomes 100 x 40.
// Growing clears the pixels, while a surface already large enough keeps its old contents, so the
// caller must not rely on a blank one.
void GrowSurface(TPixelSurface& s, int32_t width, int32_t height) {
  if (s.Width >= width && s.Height >= height) return;
  const int32_t w = std::max(s.Width, width), h = std::max(s.Height, height);
  CheckPictureSize(w, h, 1);
  s.Width = w;
  s.Height = h;
  s.Pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
}

}  // namespace

TZnImageMan* ImageMan() { return gImageMan; }

// --- Layers -------------------------------------------------------------------------------

TImagePart::TImagePart(TZnImage* owner) : owner_(owner) {}

TImagePart::~TImagePart() { Reset(); }

void TImagePart::Assign(const TImagePart& other) {
  // The source goes first, because SetFrame checks the frame number against the frame count of the
  // source then in place.
  SetImageSource(other.source_);
  rect_ = other.rect_;
  SetFrame(other.frame_);
}

void TImagePart::SetSource(const TZnImageSource& source) {
  TImageSourceKey key;
  key.Source = source;
  SetImageSource(key);
}

void TImagePart::SetAddress(const TZnImageAddress& address) {
  SetSource(ImageSourceFromAddress(address));
}

void TImagePart::SetSourceCell(PCell cell) { SetSource(ImageSourceFromCell(cell)); }

void TImagePart::SetSourceName(std::string_view name) {
  // The part before the mark names the store and the rest is the path, as in "res>info". A name
  // without the mark belongs to the default store.
  const std::size_t mark = name.find('>');
  if (mark == std::string_view::npos) {
    SetAddress(MakeImageAddress(kDefaultImageStore, name));
    return;
  }
  // Index 0 stands for an unknown prefix and also for the lack of a manager; both end in the
  // error.
  const int32_t index = gImageMan ? gImageMan->StoreIndexByPrefix(name.substr(0, mark)) : 0;
  if (index == 0) {
    RaiseImageErrorFmt("Неверный префикс хранилища в имени \"%s\""_cp, {std::string(name)});
  }
  SetAddress(MakeImageAddress(index, name.substr(mark + 1)));
}

void TImagePart::SetImageSource(const TImageSourceKey& given) {
  TImageSourceKey key = given;
  if (key.HoldsCell()) {
    TImageCheck check{};
    const TZnImageHeader header = TZnBitmap::CellHeader(key.Source.HeldCell, &check);
    // A check supplied by the caller is kept; only a blank one is filled from the cell.
    if (key.Check == TImageCheck{}) key.Check = check;
    key.Header = header;
  }
  // A held cell without a record is taken as new even when the keys agree, since its picture has
  // yet to be decoded. Reset comes before the key is replaced, so the records of the old source
  // are released.
  if (ImageSourceDiffers(key, source_) || (key.HoldsCell() && sourceRecord_ == nullptr)) {
    Reset();
    source_ = key;
  }
  if (key.HoldsCell() && sourceRecord_ == nullptr) {
    // Decoded now, while the caller's cell is valid; the mark then names the picture's own
    // copy of it.
    source_.Source.HeldCell = key.Source.HeldCell;
    EnsureSource();
    if (sourceRecord_ != nullptr) source_.Source.HeldCell = sourceRecord_->Key.Source.HeldCell;
  }
}

// The table is indexed by frame and may have empty entries. The records belong to the modify
// manager, so they are released to it, not deleted.
void TImagePart::ClearVariants() {
  TImageModifyMan* modifies = ImageModifyMan();
  for (TModifyRec* record : variants_) {
    if (record != nullptr && modifies != nullptr) modifies->Release(record);
  }
  variants_.clear();
}

void TImagePart::Reset() {
  ClearVariants();
  if (sourceRecord_ != nullptr) {
    // When the manager no longer exists, the pointer is simply dropped.
    if (TImageSourceMan* sources = ImageSourceMan()) sources->Release(sourceRecord_);
    sourceRecord_ = nullptr;
  }
}

// Loads the picture on first need, so naming a source costs nothing until its size or pixels are
// wanted. A held cell is the exception: SetImageSource calls this at once.
void TImagePart::EnsureSource() {
  if (sourceRecord_ != nullptr || IsEmpty()) return;
  if (TImageSourceMan* sources = ImageSourceMan()) sourceRecord_ = sources->GetSource(source_);
}

// Loads the source if needed. Without a picture the header is blank, so callers see a size and a
// frame count of 0.
TZnImageHeader TImagePart::GetInfo() {
  EnsureSource();
  if (sourceRecord_ == nullptr || !sourceRecord_->Picture) return {};
  return sourceRecord_->Picture->Header();
}

void TImagePart::SetFrame(int32_t frame) {
  // The current number passes before the range check. A layer without a picture has a frame count
  // of 0, so otherwise even the frame it already has would raise.
  if (frame == frame_) return;
  if (frame < 0 || frame >= GetInfo().FrameCount) {
    RaiseImageError("Попытка установить недопустимый номер кадра"_cp);
  }
  frame_ = frame;
}

// Only the size goes into the request; tint, tone and transparency are applied later in BlendPart.
// A size of 0 x 0 asks for the original picture.
void TImagePart::SetRequestSize(int32_t width, int32_t height) {
  request_ = TImageEffects{};
  request_[ekSize] = TImageEffect{width, height};
}

TModifyRec* TImagePart::Variant(int32_t frame) const {
  if (frame < 0 || frame >= static_cast<int32_t>(variants_.size())) return nullptr;
  return variants_[static_cast<std::size_t>(frame)];
}

// Returns the original picture for a 0 x 0 request and a resized variant otherwise, or nil when
// there is none. The frame to read is passed out: frame_ in the original, but 0 in a variant,
// which is made for one frame. With shared set, the bitmap's current frame is moved as well.
TZnBitmap* TImagePart::GetBitmap(bool shared, int32_t& frame) {
  frame = 0;
  if (request_[ekSize].Value == 0 && request_[ekSize].Param == 0) {
    ClearVariants();
    EnsureSource();
    if (sourceRecord_ == nullptr || !sourceRecord_->Picture) return nullptr;
    if (shared) sourceRecord_->Picture->SetCurrentFrame(frame_);
    frame = frame_;
    return sourceRecord_->Picture.get();
  }
  TImageModifyMan* modifies = ImageModifyMan();
  if (modifies == nullptr) return nullptr;
  EnsureSource();
  // The table grows up to the current frame: at frame 3 an empty table gets four entries, the
  // first three of which stay null.
  if (static_cast<int32_t>(variants_.size()) < frame_ + 1) {
    variants_.resize(static_cast<std::size_t>(frame_) + 1, nullptr);
  }
  TModifyRec*& entry = variants_[static_cast<std::size_t>(frame_)];
  if (entry == nullptr) {
    entry = modifies->Acquire(source_, request_, frame_);
  } else if (entry->Request[ekSize] != request_[ekSize]) {
    // Update releases or reuses the old record itself.
    TModifyRec* old = entry;
    // The entry is emptied first, so that if Update raises, the table does not keep a record that
    // may already be released.
    entry = nullptr;
    entry = modifies->Update(old, request_);
  }
  if (!entry->Bitmap) return nullptr;
  if (shared) entry->Bitmap->SetCurrentFrame(0);
  return entry->Bitmap.get();
}

PCell TImagePart::PackCell() {
  EnsureSource();
  if (sourceRecord_ == nullptr || !sourceRecord_->Picture) return nullptr;
  return sourceRecord_->Picture->SaveToCell();
}

// --- Images -------------------------------------------------------------------------------

TZnImage::TZnImage() { ++gLiveImages; }

TZnImage::~TZnImage() {
  // The layers release their records before the image stops being counted as living.
  parts_.clear();
  --gLiveImages;
}

std::unique_ptr<TZnImage> TZnImage::CreateFromCell(PCell cell) {
  auto image = std::make_unique<TZnImage>();
  image->LoadFromCell(cell);
  return image;
}

std::unique_ptr<TZnImage> TZnImage::CreateByName(std::string_view name, int32_t defaultStore) {
  auto image = std::make_unique<TZnImage>();
  image->SetName(name, defaultStore);
  return image;
}

std::unique_ptr<TZnImage> TZnImage::Clone(const TZnImage* image) {
  if (image == nullptr) return nullptr;
  auto copy = std::make_unique<TZnImage>();
  copy->Assign(*image);
  return copy;
}

void TZnImage::Assign(const TZnImage& other) {
  // Assigning an image to itself would clear the layers before they are copied.
  if (&other == this) return;
  nominalWidth_ = other.nominalWidth_;
  nominalHeight_ = other.nominalHeight_;
  effects_ = other.effects_;
  // The tone table and the frame period are derived from the effects and the layers, so both are
  // computed anew when next needed.
  tableValid_ = false;
  periodComputed_ = false;
  parts_.clear();
  for (const auto& part : other.parts_) AddPart().Assign(*part);
}

void TZnImage::Clear() {
  parts_.clear();
  SetEffects(TImageEffects{});
  periodComputed_ = false;
}

TImagePart& TZnImage::Part(int32_t index) {
  if (index < 0 || index >= PartCount()) {
    throw EListError(Format("List index out of bounds (%d)", {index}));
  }
  return *parts_[static_cast<std::size_t>(index)];
}

// Adds a layer when there is none, so even a query such as GetSize leaves an empty image with one
// empty layer.
TImagePart& TZnImage::BasePart() {
  if (parts_.empty()) return AddPart();
  return *parts_.front();
}

TImagePart& TZnImage::AddPart() {
  parts_.push_back(std::make_unique<TImagePart>(this));
  // A layer may bring another speed, so the cached frame period no longer holds.
  periodComputed_ = false;
  return *parts_.back();
}

TImagePart& TZnImage::InsertPart(int32_t index) {
  index = std::clamp(index, 0, PartCount());
  auto it = parts_.insert(parts_.begin() + index, std::make_unique<TImagePart>(this));
  periodComputed_ = false;
  return **it;
}

void TZnImage::DeletePart(int32_t index) {
  // Called for its range check alone: a bad index raises before anything is erased.
  Part(index);
  parts_.erase(parts_.begin() + index);
  periodComputed_ = false;
}

// Layers are drawn in list order, so the last one is on top. The frame period stays valid, as it
// does not depend on the order.
void TZnImage::BringToFront(TImagePart& part) {
  auto it = std::find_if(parts_.begin(), parts_.end(),
                         [&](const std::unique_ptr<TImagePart>& p) { return p.get() == &part; });
  if (it == parts_.end()) return;
  std::unique_ptr<TImagePart> moved = std::move(*it);
  parts_.erase(it);
  parts_.push_back(std::move(moved));
}

void TZnImage::SetPartCount(int32_t count) {
  count = std::max(count, 0);
  while (PartCount() < count) AddPart();
  // Shrinking drops layers from the top of the drawing order.
  if (PartCount() > count) parts_.resize(static_cast<std::size_t>(count));
  periodComputed_ = false;
}

void TZnImage::SetNominalSize(int32_t width, int32_t height) {
  nominalWidth_ = width;
  nominalHeight_ = height;
}

// A composite image reports its nominal size; a single layer reports the size of its own picture,
// which loads it.
TSize TZnImage::GetSize() {
  if (IsComposite()) return {nominalWidth_, nominalHeight_};
  const TZnImageHeader info = BasePart().GetInfo();
  return {info.Width, info.Height};
}

// Splits the name at colons and adds a layer for each piece that is not empty. Empty pieces still
// count as positions: in "a::b", a has position 0 and b position 2, so b gets the rectangle 0, 0,
// 600, 600. The new layers join those already present.
void TZnImage::SetName(std::string_view name, int32_t defaultStore) {
  int32_t position = 0;
  TImagePart* centre = nullptr;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find(':', start);
    const std::string_view piece =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) {
      TZnImageAddress address;
      const std::size_t mark = piece.find('>');
      if (mark != std::string_view::npos) {
        address.StoreIndex = gImageMan ? gImageMan->StoreIndexByPrefix(piece.substr(0, mark)) : 0;
        if (address.StoreIndex == 0) {
          RaiseImageErrorFmt("Неверный префикс хранилища в имени \"%s\""_cp,
                             {std::string(piece)});
        }
        address.Path = std::string(piece.substr(mark + 1));
      } else {
        address.StoreIndex = defaultStore;
        address.Path = std::string(piece);
      }
      TImagePart& part = AddPart();
      // Position 0 and positions beyond 5 keep the rectangle a new layer starts with.
      if (position >= 1 && position <= 5) part.SetRect(kNamePositions[position]);
      if (position == 1) centre = &part;
      part.SetAddress(address);
    }
    ++position;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The centre layer is read before the corner ones, so it is moved to the end to be drawn over
  // them.
  if (centre != nullptr) BringToFront(*centre);
}

void TZnImage::LoadFromCell(PCell cell) {
  const uint8_t type = CellGetType(cell);
  if (cell != nullptr && type == kImageAddressCellType) {
    // An address cell changes the source of the base layer only; further layers and their
    // rectangles stay.
    BasePart().SetAddress(ReadImageAddressCell(cell));
    periodComputed_ = false;
    return;
  }
  if (cell != nullptr && type == kPictureCellType) {
    // Decoded into a part of its own first, so that a refused cell changes nothing.
    auto part = std::make_unique<TImagePart>(this);
    part->SetSourceCell(cell);
    parts_.clear();
    parts_.push_back(std::move(part));
    periodComputed_ = false;
    return;
  }
  if (cell == nullptr || type != kLayeredImageCellType) {
    RaiseImageError("Ячейка не является ресурсом изображения"_cp);
  }
  TCellReader in(CellGetData(cell), CellGetDataSize(cell));
  in.I32();  // version, not checked
  const int32_t width = in.I32();
  const int32_t height = in.I32();
  const int32_t count = in.I32();
  // Each part takes a rectangle and a cell header at least.
  if (count < 0 || count > in.Left() / 20) {
    if (count < 0) RaiseImageErrorFmt("Неверное число слоёв изображения: %d"_cp, {count});
    throw EReadError("Stream read error");
  }
  std::vector<std::unique_ptr<TImagePart>> parts;
  parts.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto part = std::make_unique<TImagePart>(this);
    TRect rect;
    rect.Left = in.I32();
    rect.Top = in.I32();
    rect.Right = in.I32();
    rect.Bottom = in.I32();
    part->SetRect(rect);
    const uint32_t header = in.U32();
    // The low 24 bits hold the cell's size with its header and the high 8 its type. For 0x05000010
    // the type is 5 and the size 16, so 12 bytes of data follow the 4-byte header.
    const int32_t total = static_cast<int32_t>(header & 0xFFFFFF);
    if (total < CELL_HEADER_SIZE) {
      RaiseImageErrorFmt("Неверный размер ячейки слоя изображения: %d"_cp, {total});
    }
    const uint8_t* data = in.Take(total - CELL_HEADER_SIZE);
    // A cell of header size alone is the empty one that SaveToCell writes for a layer without a
    // picture; the layer then gets no source.
    if (total > CELL_HEADER_SIZE) {
      // The temporary cell is freed at the end of this block. That works because SetSourceCell
      // decodes the picture at once and keeps the picture's own copy.
      TCellPtr inner(CellCreate(static_cast<uint8_t>(header >> 24), data, total - CELL_HEADER_SIZE));
      part->SetSourceCell(inner.get());
    }
    parts.push_back(std::move(part));
  }
  nominalWidth_ = width;
  nominalHeight_ = height;
  // The layers and the nominal size are replaced only after the whole cell has been read, so an
  // error above leaves the image as it was.
  parts_ = std::move(parts);
  periodComputed_ = false;
}

// Writes the version, the nominal size, the layer count and then a rectangle and a picture cell
// for each layer, in the order LoadFromCell reads them. Effects and the current frames are not
// stored.
PCell TZnImage::SaveToCell() {
  std::vector<uint8_t> out;
  PutI32To(out, 1);
  PutI32To(out, nominalWidth_);
  PutI32To(out, nominalHeight_);
  PutI32To(out, PartCount());
  for (const auto& part : parts_) {
    const TRect r = part->GetRect();
    PutI32To(out, r.Left);
    PutI32To(out, r.Top);
    PutI32To(out, r.Right);
    PutI32To(out, r.Bottom);
    // The picture itself is saved, not its address, so a named image must be loaded first and no
    // longer needs its store when read back.
    part->EnsureSource();
    TSourceRec* record = part->SourceRecord();
    TZnBitmap* picture = record ? record->Picture.get() : nullptr;
    if (picture != nullptr && picture->FrameCount() > 0 && picture->Width() > 0 &&
        picture->Height() > 0) {
      PCell stored = picture->GetCell();
      // The cell is copied with its header, which the loader reads as the layer's type and size.
      out.insert(out.end(), stored, stored + CellGetSize(stored));
    } else {
      PutI32To(out, CELL_HEADER_SIZE);  // the empty cell: type 0, size 4
    }
  }
  if (out.size() + CELL_HEADER_SIZE > static_cast<std::size_t>(CELL_MAX_SIZE)) {
    RaiseError("Размер ячейки >8Mb"_cp);
  }
  return CellCreate(kLayeredImageCellType, out.data(), static_cast<int32_t>(out.size()));
}

void TZnImage::SetEffect(TImageEffectKind kind, int32_t value, int32_t param) {
  if (kind >= kImageEffectCount) return;
  // Goes through SetEffects with a changed copy, so the decision to rebuild the tone table is made
  // in one place.
  TImageEffects block = effects_;
  block[kind] = TImageEffect{value, param};
  SetEffects(block);
}

void TZnImage::SetEffects(const TImageEffects& block) {
  // The table depends on contrast and brightness alone; a new tint or transparency leaves it
  // valid.
  if (!SameEffects(block, effects_, EffectBit(ekContrast) | EffectBit(ekBrightness))) {
    tableValid_ = false;
  }
  effects_ = block;
}

// Maps a channel value i to brightness + 255 * (i / 255) ^ d, held within 0 to 255. Contrast 0
// gives d = 1, so only brightness acts: at brightness 20, 100 becomes 120 and 250 becomes 255.
// Contrast 127 gives d = 0 and lifts values from 1 up to 255; contrast -128 gives d = 11 and
// darkens the middle tones. An empty table means that no tone is applied.
void TZnImage::PrepareTable() {
  if (tableValid_) return;
  const int32_t contrast = effects_[ekContrast].Value;
  const int32_t brightness = effects_[ekBrightness].Value;
  if (contrast == 0 && brightness == 0) {
    toneTable_.clear();
  } else {
    toneTable_.assign(256, 0);
    const float d = contrast >= 0 ? static_cast<float>(1.0 - contrast / 127.0)
                                  : static_cast<float>(1.0 + 10.0 * (contrast / -128.0));
    auto clamp = [](double v) {
      const double t = std::trunc(v);
      return static_cast<uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
    };
    // Set apart from the loop because the logarithm of 0 is not finite.
    toneTable_[0] = clamp(brightness);
    for (int32_t i = 1; i < 256; ++i) {
      // Rounding to float absorbs tiny errors of the exponent, so a result just under 100 is not
      // cut to 99 by the truncation.
      const float term =
          static_cast<float>(255.0 * std::exp(static_cast<double>(d) * std::log(i / 255.0)));
      toneTable_[static_cast<std::size_t>(i)] = clamp(brightness + static_cast<double>(term));
    }
  }
  tableValid_ = true;
}

bool TZnImage::IsAnimated() {
  for (const auto& part : parts_) {
    const TZnImageHeader info = part->GetInfo();
    if (info.AnimationMode != kAnimateNone && info.FramesPerSecond > 0) return true;
  }
  return false;
}

// Gives the ticks per second that suit every animated layer: the least common multiple of their
// speeds. For speeds 10 and 15 it is 30, so the first steps every 3 ticks and the second every 2.
// Without animated layers it is 1.
int32_t TZnImage::FramePeriod() {
  if (periodComputed_) return framePeriod_;
  // In 64 bits and capped, so that many speeds never overflow nor make the interval 0.
  int64_t period = 1;
  for (const auto& part : parts_) {
    const TZnImageHeader info = part->GetInfo();
    if (info.AnimationMode == kAnimateNone || info.FramesPerSecond <= 0) continue;
    period = std::lcm(period, static_cast<int64_t>(info.FramesPerSecond));
    if (period >= 1000) {
      period = 1000;
      break;
    }
  }
  framePeriod_ = static_cast<int32_t>(period);
  periodComputed_ = true;
  return framePeriod_;
}

// At 30 ticks a second the interval is 33 ms; at the cap of 1000 it is 1 ms.
int32_t TZnImage::TimerInterval() { return std::max(1, 1000 / FramePeriod()); }

void TZnImage::AnimationTick() {
  const int32_t period = FramePeriod();
  for (const auto& part : parts_) {
    const TZnImageHeader info = part->GetInfo();
    if (info.AnimationMode == kAnimateNone || info.FramesPerSecond <= 0) continue;
    ++part->TickCounter;
    // A layer waits until its share of ticks has passed, then starts counting again from 0.
    if (part->TickCounter < period / info.FramesPerSecond) continue;
    part->TickCounter = 0;
    const int32_t count = info.FrameCount;
    if (count < 1) continue;
    int32_t next = 0;
    if (info.AnimationMode == kAnimateBackAndForth) {
      if (count >= 2) {
        next = std::clamp(part->Frame() + part->Direction, 0, count - 1);
        // The direction turns on reaching an end, so end frames are not shown twice in a row. With
        // three frames, starting at 0 and going forward, the order is 1, 2, 1, 0, 1. A single
        // frame stays at 0.
        if ((part->Direction > 0 && next >= count - 1) || (part->Direction < 0 && next == 0)) {
          part->Direction = -part->Direction;
        }
      }
    } else {
      next = part->Frame() + 1 >= count ? 0 : part->Frame() + 1;
    }
    part->SetFrame(next);
  }
}

TZnPictureSource TZnImage::BasePartSource() {
  TImagePart& base = BasePart();
  const TZnImageSource source = base.GetSource();
  TZnPictureSource result{source.Address.StoreIndex, source.Address.Path, nullptr};
  // The cell handed out is the loaded picture's own, so it lasts only as long as that picture and
  // must not be freed by the receiver.
  if (source.HeldCell != nullptr) {
    base.EnsureSource();
    if (TSourceRec* record = base.SourceRecord(); record && record->Picture)
      result.HeldCell = record->Picture->GetCell();
  }
  return result;
}

void TZnImage::ShowInViewer() {
  try {
    TCellPtr cell(SaveToCell());
    // Without the opener program no file is created at all.
    if (FindProgramOnPath("xdg-open").empty()) return;
    const std::string path = CreatePrivateTempFile(CELL_OBJ_SHOW_FOLDER, "image", ".zni");
    int pid = 0;
    try {
      CellSaveToFile(cell.get(), path);
      pid = OpenDocument(path);
    } catch (...) {
      // The temporary file is removed on failure too, before the outer handler swallows the error.
      DeleteFile(path);
      throw;
    }
    // The file must stay until the started program ends, or it could vanish before being read.
    WaitForProgram(pid);
    DeleteFile(path);
  } catch (...) {
    // A diagnostic aid: every failure is ignored.
  }
}

// --- Drawing ------------------------------------------------------------------------------

bool TZnImage::BlendPart(TPixelSurface& work, int32_t width, int32_t height,
                         const TZnBitmap* picture, int32_t frame, const TPoint& position) {
  // Blends one frame into the work surface at the given position, with tint first, then tone, then
  // transparency. The result tells whether there was anything to draw; false leaves the surface
  // untouched.
  if (picture == nullptr || picture->Width() <= 0 || picture->Height() <= 0) return false;
  const uint8_t* source = picture->PixelsOf(frame);
  if (source == nullptr) return false;
  PrepareTable();
  // Clipped to the drawn area and to the surface, so a layer reaching outside never addresses
  // pixels beyond either. The source offset below skips the columns and rows cut off.
  const TRect area = Intersect(TRect{position.X, position.Y, position.X + picture->Width(),
                                     position.Y + picture->Height()},
                               TRect{0, 0, std::min(width, work.Width), std::min(height, work.Height)});
  if (IsEmptyRect(area)) return false;

  const bool tint = effects_[ekTint].Value != 0;
  const uint32_t t = static_cast<uint32_t>(effects_[ekTint].Value);
  const uint32_t colour = static_cast<uint32_t>(effects_[ekTint].Param);
  // The tint colour keeps red in its low byte, while the pixels start with blue, so the channels
  // are taken apart here.
  const uint32_t cr = colour & 0xFF, cg = (colour >> 8) & 0xFF, cb = (colour >> 16) & 0xFF;
  const bool tone = !toneTable_.empty();
  const bool alpha = (picture->Flags() & kPictureAlpha) != 0;
  const bool transparent = effects_[ekTransparency].Value != 0;
  const uint32_t v = static_cast<uint32_t>(effects_[ekTransparency].Value);
  const bool blend = transparent || alpha;
  const uint8_t* table = toneTable_.data();

  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    const uint8_t* s = source + static_cast<std::size_t>(y - position.Y) * picture->RowStride() +
                       static_cast<std::size_t>(area.Left - position.X) * 4;
    uint8_t* d = work.Row(y) + static_cast<std::size_t>(area.Left) * 4;
    for (int32_t x = area.Left; x < area.Right; ++x, s += 4, d += 4) {
      uint32_t b = s[0], g = s[1], r = s[2];
      const uint32_t a = s[3];
      if (tint) {
        // The tint is a weight out of 256: at 128, a blue of 100 tinted with 200 becomes (200 *
        // 128 + 100 * 128) >> 8 = 150.
        b = (cb * t + b * (256 - t)) >> 8;
        g = (cg * t + g * (256 - t)) >> 8;
        r = (cr * t + r * (256 - t)) >> 8;
      }
      if (tone) {
        b = table[b & 0xFF];
        g = table[g & 0xFF];
        r = table[r & 0xFF];
      }
      if (blend) {
        // The layer's weight out of 256, where 256 replaces the background fully. With alpha 255
        // and transparency 128 it is 255 * 128 >> 8 = 127, so 200 over black gives 99.
        uint32_t m = alpha ? a : 256;
        if (transparent) m = (m * (256 - v)) >> 8;
        b = (d[0] * (256 - m) + b * m) >> 8;
        g = (d[1] * (256 - m) + g * m) >> 8;
        r = (d[2] * (256 - m) + r * m) >> 8;
      }
      d[0] = static_cast<uint8_t>(b);
      d[1] = static_cast<uint8_t>(g);
      d[2] = static_cast<uint8_t>(r);
      // This alpha does not affect later layers, which blend by their own, and DrawTo writes 0xFF
      // to the target.
      d[3] = static_cast<uint8_t>(a);
    }
  }
  return true;
}

void TZnImage::DrawTo(TImageTarget& target, const TRect& deviceRect, bool scaled,
                      bool isPrivate) {
  if (IsEmpty()) return;
  try {
    TRect r = deviceRect;
    // Without scaling only the top left corner of the given rectangle counts; the sides come from
    // the image's own size.
    if (!scaled) {
      const TSize size = GetSize();
      r.Right = r.Left + size.cx;
      r.Bottom = r.Top + size.cy;
    }
    const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    if (w <= 0 || h <= 0) return;
    TPixelSurface own;
    TPixelSurface* work = &own;
    // A private draw uses a surface of its own and does not move the shared pictures' current
    // frame, so it leaves the state of other draws alone.
    if (isPrivate || gImageMan == nullptr) GrowSurface(own, w, h);
    else work = &gImageMan->WorkBitmap(w, h);

    TImagePart& base = *parts_.front();
    const bool many = IsComposite();
    const bool transparent = effects_[ekTransparency].Value != 0;
    const bool baseAlpha = (base.GetInfo().Flags & kPictureAlpha) != 0;
    // The background is needed wherever it can show through: between several layers, behind alpha,
    // or under a transparent picture. Otherwise the layer overwrites the area and the copy is
    // saved.
    bool copyBackground = many || baseAlpha || transparent;
    if (scaled) {
      // One layer that leaves part of the area uncovered lets the background show there.
      const TRect px = PixelRect(base.GetRect(), w, h);
      const bool covers = px.Left <= 0 && px.Top <= 0 && px.Right >= w && px.Bottom >= h;
      copyBackground = copyBackground || base.IsEmpty() || !covers;
    }

    if (copyBackground) {
      // Only the part of the area inside the target can be read. If the area starts at column -5,
      // target column 0 goes to work column 5.
      const TRect inside = Intersect(r, TRect{0, 0, target.Width, target.Height});
      for (int32_t y = inside.Top; y < inside.Bottom; ++y) {
        std::memcpy(work->Row(y - r.Top) + static_cast<std::size_t>(inside.Left - r.Left) * 4,
                    target.Pixels + static_cast<std::size_t>(y) * target.Stride +
                        static_cast<std::size_t>(inside.Left) * 4,
                    static_cast<std::size_t>(inside.Right - inside.Left) * 4);
      }
    }

    bool blended = false;
    int32_t frame = 0;
    // Several layers are placed by their rectangles even without scaling; only a single layer at
    // its own size skips this.
    if (scaled || many) {
      for (const auto& part : parts_) {
        if (part->IsEmpty()) continue;
        const TRect px = PixelRect(part->GetRect(), w, h);
        const int64_t pw = std::max(0, px.Right - px.Left), ph = std::max(0, px.Bottom - px.Top);
        // In an area of 100 x 100 the limit is 40000 pixels: a layer of 200 x 200 is still resized
        // whole and cached, one of 300 x 300 goes through the window.
        if (pw * ph > kWindowedLayerFactor * w * h) {
          if (BlendLayerWindow(*part, *work, w, h, px, !isPrivate)) blended = true;
          continue;
        }
        part->SetRequestSize(static_cast<int32_t>(pw), static_cast<int32_t>(ph));
        const TZnBitmap* bitmap = part->GetBitmap(!isPrivate, frame);
        if (BlendPart(*work, w, h, bitmap, frame, TPoint{px.Left, px.Top})) blended = true;
      }
    } else {
      base.SetRequestSize(0, 0);
      const TZnBitmap* bitmap = base.GetBitmap(!isPrivate, frame);
      blended = BlendPart(*work, w, h, bitmap, frame, TPoint{0, 0});
    }
    // With nothing drawn and no background copied, the work surface may hold pixels of an earlier
    // draw, which must not reach the target.
    if (!blended && !copyBackground) return;

    // Pixels outside the writable rectangles stay untouched, though the layers were composed for
    // the whole area.
    for (const TRect& allowed : target.Writable) {
      const TRect out = Intersect(Intersect(allowed, r), TRect{0, 0, target.Width, target.Height});
      for (int32_t y = out.Top; y < out.Bottom; ++y) {
        const uint8_t* s = work->Row(y - r.Top) + static_cast<std::size_t>(out.Left - r.Left) * 4;
        uint8_t* d = target.Pixels + static_cast<std::size_t>(y) * target.Stride +
                     static_cast<std::size_t>(out.Left) * 4;
        for (int32_t x = out.Left; x < out.Right; ++x, s += 4, d += 4) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = 0xFF;
        }
      }
    }
  } catch (const std::exception&) {
    // A picture that cannot be loaded or resized ends the draw.
  }
}

bool TZnImage::BlendLayerWindow(TImagePart& part, TPixelSurface& work, int32_t w, int32_t h,
                                const TRect& px, bool shared) {
  // Asks for the original picture, which also releases the layer's resized variants.
  part.SetRequestSize(0, 0);
  int32_t frame = 0;
  const TZnBitmap* picture = part.GetBitmap(shared, frame);
  if (picture == nullptr) return false;
  const TRect visible = Intersect(px, TRect{0, 0, w, h});
  // The visible part in the coordinates of the resized layer. A layer from -100 to 300 in an area
  // 100 wide is visible from 0 to 100, which is 100 to 200 within the layer.
  const TRect window{visible.Left - px.Left, visible.Top - px.Top, visible.Right - px.Left,
                     visible.Bottom - px.Top};
  const std::unique_ptr<TZnBitmap> resized =
      picture->ResampleWindow(frame, px.Right - px.Left, px.Bottom - px.Top, window);
  return BlendPart(work, w, h, resized.get(), 0, TPoint{visible.Left, visible.Top});
}

void TZnImage::Draw(TPixelSurface& surface, const TRect& rect) {
  // The whole surface is writable, and the image is scaled to the rectangle through the shared
  // work bitmap.
  TImageTarget target{surface.Pixels.data(), surface.Width, surface.Height, surface.RowBytes(),
                      {TRect{0, 0, surface.Width, surface.Height}}};
  DrawTo(target, rect, true, false);
}

// --- Manager ------------------------------------------------------------------------------

TZnImageMan::TZnImageMan()
    : sources_(std::make_unique<TImageSourceMan>()), modifies_(std::make_unique<TImageModifyMan>()) {}

TZnImageMan::~TZnImageMan() {
  work_ = TPixelSurface{};
  // The variants made from the sources go before the sources themselves.
  modifies_.reset();
  sources_.reset();
}

// One surface serves the draws that are not private and keeps the largest sides asked for so far.
// The reference is good for one draw: the next call may grow and clear the surface.
TPixelSurface& TZnImageMan::WorkBitmap(int32_t width, int32_t height) {
  GrowSurface(work_, width, height);
  return work_;
}

void TZnImageMan::RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index) {
  sources_->RegisterStore(std::move(store), index);
}

int32_t TZnImageMan::StoreIndexByPrefix(std::string_view prefix) const {
  return sources_->StoreIndexByPrefix(prefix);
}

int32_t TZnImageMan::LiveImageCount() const { return gLiveImages.load(); }

// --- Services -----------------------------------------------------------------------------

PCell TZnImageServices::ImageCellByName(std::string_view name, int32_t layoutMode) {
  if (name.empty()) return nullptr;
  try {
    // layoutMode is passed on as the default store, used for the pieces of the name that carry no
    // prefix.
    std::unique_ptr<TZnImage> image = TZnImage::CreateByName(name, layoutMode);
    bool shows = false;
    for (int32_t i = 0; i < image->PartCount(); ++i) {
      // One layer with a picture is enough; when no layer has any, the result is nil instead of a
      // cell of empty layers.
      if (image->Part(i).GetInfo().Width > 0) shows = true;
    }
    return shows ? image->SaveToCell() : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<IZnBitmap> TZnImageServices::NewBitmap() { return std::make_unique<TZnBitmap>(); }

PCell TZnImageServices::ReadStoredPicture(const TZnPictureSource& source) {
  // A held cell takes precedence over the address, and the caller receives a copy of it.
  if (source.HeldCell != nullptr) return CellCopy(source.HeldCell);
  TImageCustomStore* store = gImageMan ? gImageMan->Stores(source.StoreIndex) : nullptr;
  if (store == nullptr || source.Path.empty()) return nullptr;
  return store->ReadImage(source.Path);
}

std::unique_ptr<IZnImage> TZnImageServices::CreateImage() {
  auto image = std::make_unique<TZnImage>();
  // The caller gets an image that already has its base layer, still without a source.
  image->BasePart();
  return image;
}

std::unique_ptr<IZnImage> TZnImageServices::CreateImageFromCell(PCell cell) {
  return TZnImage::CreateFromCell(cell);
}

std::unique_ptr<IZnImage> TZnImageServices::LoadNamedImage(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return TZnImage::CreateByName(name, kDefaultImageStore);
  } catch (const std::exception&) {
    // An unknown store prefix or a name that cannot be read: no image.
    return nullptr;
  }
}

bool TZnImageServices::AskConfirmation(std::string_view caption, std::string_view question) {
  // The qualified name reaches the free function; the plain one would find this method first.
  return ::zn::AskConfirmation(caption, question, nullptr);
}

void TZnImageServices::ShowInfoNotice(std::string_view text, std::string_view caption) {
  // The picture name uses the prefix "res", under which RegisterImageManager registers the
  // resource store.
  ShowNotice(text, caption, "res>info");
}

void TZnImageServices::ShowErrorNotice(std::string_view text, std::string_view caption) {
  ShowNotice(text, caption, "res>error");
}

void TZnImageServices::ShowErrorMessage(std::string_view text) { ::zn::ShowErrorMessage(text, ""); }

// --- Start-up -----------------------------------------------------------------------------

void RegisterImageManager() {
  // A second call changes nothing, so the stores and services are set up once.
  if (gImageMan != nullptr) return;
  auto manager = std::make_unique<TZnImageMan>();
  manager->RegisterStore(std::make_unique<TImageResStore>("Встроенные системные иконы"_cp,
                                                          kResourceImageType, "res"),
                         1);
  gImageMan = manager.release();
  gServices = new TZnImageServices();
  SetImageSource(gServices);
  // Comes last, when the manager and the services are in place, and only with an open registry.
  if (ZnRegIsOpen()) SeedSystemImages();
}

void UnregisterImageManager() {
  if (gImageMan == nullptr) return;
  // The services are withdrawn before they are deleted, so no dangling pointer stays behind. A
  // source that someone else has set since is left in place.
  if (ImageSource() == gServices) SetImageSource(nullptr);
  delete gServices;
  gServices = nullptr;
  delete gImageMan;
  gImageMan = nullptr;
}

}  // namespace zn
