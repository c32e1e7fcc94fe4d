// The canvas's rectangles, lines, shapes, paths and copies.
//
// Rectangles, one-pixel lines, pixels and copies write the pixel words directly, clipped
// by the effective clip rectangles: that keeps the system's exact pixel rules (right and
// bottom edges out, the end point of a line out, dash runs counted in pixels) and is the
// fast path of painting. Curved shapes, wide lines and paths go through cairo without
// smoothing unless it is asked for; a pixel is covered when its centre lies inside.
#include "controls/platform/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "controls/platform/CanvasState.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

// The three colour bytes of a pixel word. Inverting with this mask leaves the top byte, the alpha,
// as it was.
constexpr uint32_t kRgbMask = 0x00FFFFFF;

// Takes a rectangle from the caller's coordinates to device pixels. Clip lists and row access work
// in device pixels, so the drawing methods convert first.
TRect Moved(const TRect& r, const TPoint& by) { return OffsetRect(r, by.X, by.Y); }

// cairo reports failures in the context's status; a failed context draws nothing more.
void CheckCairo(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS)
    RaiseError(std::string(what) + ": " + cairo_status_to_string(status));
}

void SetSourceColor(cairo_t* cr, TColor color, double alpha = 1.0) {
  const TColor c = ResolveColor(color);
  // A TColor holds red in its lowest byte and blue in its third, so 0x0000FF becomes red 1.0,
  // green 0, blue 0.
  cairo_set_source_rgba(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                        ((c >> 16) & 0xFF) / 255.0, alpha);
}

// The runs of a dashed pen: on, off, on, off ... in pixels.
struct TPattern {
  // A null pointer here means an unbroken line; PatternOn then answers true for any position.
  const int32_t* runs;
  int32_t count;
  // The sum of the runs, after which the pattern repeats: 9 + 6 + 3 + 6 = 24 for kDashDot. It must
  // be changed together with the run table.
  int32_t length;
};

constexpr int32_t kDash[] = {18, 6};
constexpr int32_t kDot[] = {3, 3};
constexpr int32_t kDashDot[] = {9, 6, 3, 6};
constexpr int32_t kDashDotDot[] = {9, 3, 3, 3, 3, 3};

TPattern PatternOf(TPenStyle style) {
  switch (style) {
    case TPenStyle::psDash: return {kDash, 2, 24};
    case TPenStyle::psDot: return {kDot, 2, 6};
    case TPenStyle::psDashDot: return {kDashDot, 4, 24};
    case TPenStyle::psDashDotDot: return {kDashDotDot, 6, 24};
    // Both solid and clear pens land here, so callers have to deal with psClear before they ask
    // for a pattern.
    default: return {nullptr, 0, 0};
  }
}

// True when the pixel at that position of the pattern is drawn.
bool PatternOn(const TPattern& p, int32_t pos) {
  if (!p.runs) return true;
  // Runs with an even index are drawn and those with an odd index are gaps. For kDashDot position
  // 40 becomes 16; taking off 9 and 6 leaves 1, which falls in run 2, a drawn one.
  pos %= p.length;
  for (int32_t i = 0; i < p.count; ++i) {
    if (pos < p.runs[i]) return (i % 2) == 0;
    pos -= p.runs[i];
  }
  return true;
}

// a * b / 255, rounded.
inline uint32_t Mul255(uint32_t a, uint32_t b) {
  // Gives the rounded quotient without a division, for factors up to 255. 255 * 255 + 128 = 65153;
  // adding its own 254 and shifting gives 255, so full alpha keeps a colour exact.
  const uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// The rectangle of a source with its pixels and row length.
struct TSourcePixels {
  const uint8_t* bits;
  int32_t width;
  int32_t height;
  // Counted in bytes, not pixels, and possibly longer than width * 4.
  int32_t stride;
  TPoint origin;
  uint32_t At(int32_t x, int32_t y) const {
    uint32_t v;
    std::memcpy(&v, bits + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4, 4);
    return v;
  }
};

TSourcePixels SourceOf(const TCanvas& canvas) {
  // The source canvas's origin goes along, so source coordinates are read in that canvas's own
  // logical system; a bare surface below has origin zero.
  return {canvas.Bits(), canvas.Width(), canvas.Height(), canvas.Stride(), canvas.Origin()};
}

TSourcePixels SourceOf(const TPixelSurface& surface) {
  return {surface.Pixels.data(), surface.Width, surface.Height, surface.RowBytes(), TPoint{}};
}

// A private copy of a source block, so that copies within one buffer may overlap.
struct TSourceCopy {
  std::vector<uint32_t> pixels;
  TRect rect;  // in source device pixels, clipped to the source
  uint32_t At(int32_t x, int32_t y) const {
    // The coordinates are source device pixels, not offsets into the block, and are not checked
    // here: the caller must stay inside rect.
    return pixels[static_cast<std::size_t>(y - rect.Top) * (rect.Right - rect.Left) +
                  (x - rect.Left)];
  }
};

TSourceCopy CopyBlock(const TSourcePixels& src, const TRect& want) {
  TSourceCopy copy;
  // Only the part that lies inside the source is kept. A request for {-5, 0, 5, 4} from a 100 by
  // 100 source gives rect {0, 0, 5, 4} and 20 words, and callers compare against rect to leave out
  // the rest.
  copy.rect = IntersectRects(want, TRect{0, 0, src.width, src.height});
  const int32_t w = copy.rect.Right - copy.rect.Left;
  const int32_t h = copy.rect.Bottom - copy.rect.Top;
  copy.pixels.resize(static_cast<std::size_t>(std::max(0, w)) * std::max(0, h));
  // Rows are packed without the source's padding, so the copy's row length is w pixels whatever
  // the source stride was.
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(copy.pixels.data() + static_cast<std::size_t>(y) * w,
                src.bits + static_cast<std::size_t>(copy.rect.Top + y) * src.stride +
                    static_cast<std::size_t>(copy.rect.Left) * 4,
                static_cast<std::size_t>(w) * 4);
  return copy;
}

// Each result is made opaque by setting the top byte, and the inverting operations mask it out
// first. For SRCINVERT, 0xFFFF0000 over 0xFF00FF00 gives 0xFFFFFF00. Blit refuses unknown codes
// beforehand, so the default case is reached by DSTINVERT alone.
uint32_t ApplyRop(uint32_t rop, uint32_t src, uint32_t dst) {
  switch (rop) {
    case SRCCOPY: return src | 0xFF000000u;
    case SRCPAINT: return (src | dst) | 0xFF000000u;
    case SRCAND: return (src & dst) | 0xFF000000u;
    case SRCINVERT: return ((src ^ dst) & kRgbMask) | 0xFF000000u;
    default: return (~dst & kRgbMask) | 0xFF000000u;  // DSTINVERT
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// State

const std::vector<TRect>& TCanvas::TState::Clip() {
  // The list is cached until the clip is marked dirty, so each change to base, clip or their flags
  // has to be followed by ClipChanged.
  if (!clipDirty) return clipRects;
  const TRect all{0, 0, width, height};
  clipRects.clear();
  if (!hasBase && !hasClip) {
    if (!IsRectEmpty(all)) clipRects.push_back(all);
  } else {
    // The region starts from the whole surface and is only ever narrowed. That bounds the direct
    // pixel writes: ForSpans and ThinLine do no other check against the buffer's edges.
    TRegion visible(all);
    if (hasBase) visible.Intersect(base);
    if (hasClip) visible.Intersect(clip);
    clipRects = visible.Rects();
  }
  clipDirty = false;
  return clipRects;
}

bool TCanvas::TState::Visible(int32_t x, int32_t y) {
  for (const TRect& r : Clip())
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return true;
  return false;
}

cairo_t* TCanvas::TState::Cairo() {
  // Surface and context are made on first need, so a canvas that only fills rectangles and copies
  // never creates a context.
  if (!surface) {
    surface = cairo_image_surface_create_for_data(bits, CAIRO_FORMAT_ARGB32, width, height,
                                                  stride);
    CheckCairo(cairo_surface_status(surface), "cairo surface");
  }
  if (!cr) {
    cr = cairo_create(surface);
    CheckCairo(cairo_status(cr), "cairo context");
    cairoClipSerial = 0;
  }
  if (cairoClipSerial != clipSerial) {
    // A cairo clip can only shrink, so the old one is dropped before the new rectangles are
    // loaded. They are device pixels, hence the identity matrix. An empty list makes an empty
    // clip, and nothing is drawn.
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    for (const TRect& r : Clip())
      cairo_rectangle(cr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    cairo_clip(cr);
    cairoClipSerial = clipSerial;
  }
  // This reset runs on each call, even when the clip is current. It discards the context's current
  // path, so a path under construction is lost if a cairo-drawn shape or wide line comes between
  // BeginPath and EndPath.
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_set_antialias(cr, smoothing ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  return cr;
}

cairo_t* TCanvas::TState::BeginDraw() {
  cairo_t* c = Cairo();
  // Pixels may have been written directly since cairo last looked, so it is told to read the
  // buffer afresh. Each BeginDraw needs its EndDraw, which undoes the saved state and the shift by
  // the origin.
  cairo_surface_mark_dirty(surface);
  cairo_save(c);
  cairo_translate(c, origin.X, origin.Y);
  return c;
}

void TCanvas::TState::EndDraw() {
  cairo_restore(cr);
  // The flush finishes cairo's pending work before the next direct access to the pixels. The
  // status is checked last, when the context's state has already been restored.
  cairo_surface_flush(surface);
  CheckCairo(cairo_status(cr), "cairo drawing");
}

// ---------------------------------------------------------------------------
// Construction

int32_t TFont::EmPixels() const {
  // A nonzero Height wins over Size and its sign is dropped. Otherwise Size is in points at 96
  // pixels to the inch: 10 points are 13.33 and give 13, 8 points are 10.67 and give 11.
  if (Height != 0) return Height < 0 ? -Height : Height;
  return static_cast<int32_t>(std::lround(Size * 96.0 / 72.0));
}

TCanvas::TCanvas(TPixelSurface& surface)
    : TCanvas(surface.Pixels.data(), surface.Width, surface.Height, surface.RowBytes()) {
  // The other constructor checked the dimensions but cannot know the buffer's length. The canvas
  // keeps a plain pointer into Pixels, so the surface must outlive it and the vector must not be
  // reallocated meanwhile.
  if (surface.Pixels.size() < static_cast<std::size_t>(surface.RowBytes()) * surface.Height)
    RaiseError("Размер поверхности не соответствует её пикселям"_cp);
}

TCanvas::TCanvas(uint8_t* pixels, int32_t width, int32_t height, int32_t stride)
    : state_(std::make_unique<TState>()) {
  // Rows are addressed as 32-bit words, so the stride must be a multiple of 4 and hold the whole
  // row: a width of 3 needs at least 12 bytes. Padding beyond that is allowed, and a null pointer
  // is accepted for an empty area.
  if (width < 0 || height < 0 || stride % 4 != 0 || stride < width * 4 ||
      (!pixels && width > 0 && height > 0))
    RaiseError("Неверные размеры поверхности рисования"_cp);
  state_->bits = pixels;
  state_->width = width;
  state_->height = height;
  state_->stride = stride;
}

TCanvas::TCanvas(cairo_surface_t* surface) : state_(std::make_unique<TState>()) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
       cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24))
    RaiseError("Холст рисует только на 32-битных поверхностях"_cp);
  // Pending cairo drawing has to reach the buffer before its address is used for direct writes.
  cairo_surface_flush(surface);
  // The canvas takes its own reference, released in the destructor, so the caller may drop its
  // reference earlier.
  state_->surface = cairo_surface_reference(surface);
  state_->bits = cairo_image_surface_get_data(surface);
  state_->width = cairo_image_surface_get_width(surface);
  state_->height = cairo_image_surface_get_height(surface);
  state_->stride = cairo_image_surface_get_stride(surface);
}

// The context goes before the surface it draws on. The surface is marked dirty before its release,
// because another holder may go on using it and must see the pixels written directly.
TCanvas::~TCanvas() {
  if (state_->path) cairo_path_destroy(state_->path);
  if (state_->cr) cairo_destroy(state_->cr);
  if (state_->surface) {
    cairo_surface_mark_dirty(state_->surface);
    cairo_surface_destroy(state_->surface);
  }
}

int32_t TCanvas::Width() const { return state_->width; }
int32_t TCanvas::Height() const { return state_->height; }
uint8_t* TCanvas::Bits() const { return state_->bits; }
int32_t TCanvas::Stride() const { return state_->stride; }

void TCanvas::SetSmoothing(bool on) { state_->smoothing = on; }
bool TCanvas::Smoothing() const { return state_->smoothing; }
// Moving the origin leaves the clip where it is on the surface, because clips are converted to
// device pixels when they are set.
void TCanvas::SetOrigin(const TPoint& origin) { state_->origin = origin; }
TPoint TCanvas::Origin() const { return state_->origin; }
void TCanvas::OffsetOrigin(int32_t dx, int32_t dy) {
  state_->origin.X += dx;
  state_->origin.Y += dy;
}

// ---------------------------------------------------------------------------
// Clipping

void TCanvas::SetBaseClip(const TRegion& deviceRegion) {
  // The base clip arrives in device pixels and ignores the origin. ResetClip and Restore leave it
  // in place, so drawing code can narrow its own clip but not widen it past this region.
  state_->base = deviceRegion;
  state_->hasBase = true;
  state_->ClipChanged();
}

void TCanvas::ClearBaseClip() {
  state_->hasBase = false;
  state_->base.Clear();
  state_->ClipChanged();
}

void TCanvas::SelectClipRect(const TRect& rect) {
  state_->clip = TRegion(Moved(rect, state_->origin));
  state_->hasClip = true;
  state_->ClipChanged();
}

void TCanvas::SelectClipRegion(const TRegion& region) {
  state_->clip = region;
  state_->clip.Offset(state_->origin.X, state_->origin.Y);
  state_->hasClip = true;
  state_->ClipChanged();
}

void TCanvas::IntersectClipRect(const TRect& rect) {
  const TRect device = Moved(rect, state_->origin);
  // With no clip of its own yet, the canvas takes the rectangle as the new clip; intersecting with
  // the unused, empty region would hide everything.
  if (state_->hasClip) {
    state_->clip.Intersect(device);
  } else {
    state_->clip = TRegion(device);
    state_->hasClip = true;
  }
  state_->ClipChanged();
}

void TCanvas::ExcludeClipRect(const TRect& rect) {
  // Subtraction needs an area to start from, so a missing clip first becomes the whole surface.
  if (!state_->hasClip) {
    state_->clip = TRegion(TRect{0, 0, state_->width, state_->height});
    state_->hasClip = true;
  }
  state_->clip.Subtract(Moved(rect, state_->origin));
  state_->ClipChanged();
}

void TCanvas::ResetClip() {
  state_->hasClip = false;
  state_->clip.Clear();
  state_->ClipChanged();
}

bool TCanvas::GetClipRegion(TRegion& region) const {
  // Reports the canvas's own clip and not the base clip. On false the caller's region is left
  // untouched.
  if (!state_->hasClip) return false;
  region = state_->clip;
  region.Offset(-state_->origin.X, -state_->origin.Y);
  return true;
}

TRegion TCanvas::VisibleRegion() const {
  TRegion r;
  for (const TRect& c : state_->Clip()) r.Union(c);
  r.Offset(-state_->origin.X, -state_->origin.Y);
  return r;
}

TRect TCanvas::ClipRect() const {
  TRect box;
  // The bounding box of the visible pieces, so it may take in hidden pixels: pieces {0, 0, 10, 10}
  // and {20, 0, 30, 10} give {0, 0, 30, 10}. RectVisible tests the pieces one by one and is exact.
  for (const TRect& c : state_->Clip()) box = UnionRects(box, c);
  return IsRectEmpty(box) ? TRect{} : OffsetRect(box, -state_->origin.X, -state_->origin.Y);
}

bool TCanvas::RectVisible(const TRect& rect) const {
  const TRect device = Moved(rect, state_->origin);
  for (const TRect& c : state_->Clip())
    if (!IsRectEmpty(IntersectRects(c, device))) return true;
  return false;
}

void TCanvas::Save() {
  // Tools, origin, pen position, smoothing and the canvas's own clip are saved. The base clip, the
  // dash position and any path are not, so changes to those outlast Restore.
  TCanvasSaved s;
  s.pen = Pen;
  s.brush = Brush;
  s.font = Font;
  s.origin = state_->origin;
  s.penPos = state_->penPos;
  s.smoothing = state_->smoothing;
  s.hasClip = state_->hasClip;
  s.clip = state_->clip;
  state_->saved.push_back(std::move(s));
}

void TCanvas::Restore() {
  // A Restore without a matching Save does nothing.
  if (state_->saved.empty()) return;
  TCanvasSaved& s = state_->saved.back();
  Pen = s.pen;
  Brush = s.brush;
  Font = s.font;
  state_->origin = s.origin;
  state_->penPos = s.penPos;
  state_->smoothing = s.smoothing;
  state_->hasClip = s.hasClip;
  state_->clip = std::move(s.clip);
  state_->saved.pop_back();
  // The cached rectangles still describe the clip from before, so they have to be rebuilt.
  state_->ClipChanged();
}

// ---------------------------------------------------------------------------
// Rectangles

namespace {

// Calls fn(row pointer, x from, x to, y) for each clipped span of the device rectangle.
template <typename Fn>
void ForSpans(TCanvas::TState& s, const TRect& device, Fn&& fn) {
  if (IsRectEmpty(device)) return;
  // Each clip rectangle is handled separately, so a pixel covered by two of them would be visited
  // twice. The inverting fills need rectangles that do not overlap, or such a pixel would flip
  // back.
  for (const TRect& c : s.Clip()) {
    const TRect r = IntersectRects(c, device);
    if (IsRectEmpty(r)) continue;
    for (int32_t y = r.Top; y < r.Bottom; ++y) fn(s.Row(y), r.Left, r.Right, y);
  }
}

void FillDevice(TCanvas::TState& s, const TRect& device, uint32_t pixel) {
  ForSpans(s, device, [pixel](uint32_t* row, int32_t x0, int32_t x1, int32_t) {
    std::fill(row + x0, row + x1, pixel);
  });
}

void XorDevice(TCanvas::TState& s, const TRect& device, uint32_t mask) {
  ForSpans(s, device, [mask](uint32_t* row, int32_t x0, int32_t x1, int32_t) {
    for (int32_t x = x0; x < x1; ++x) row[x] ^= mask;
  });
}

// The four sides of a frame of the thickness inside the device rectangle, without
// overlap, so that inverting modes touch each pixel once.
void FrameSides(const TRect& r, int32_t t, TRect out[4]) {
  // Half the size, rounded up, caps the thickness. With width 5 and thickness 10, tx is 3: the
  // left side covers 0 to 3, and std::max starts the right side at 3, so the two meet without
  // overlap.
  const int32_t tx = std::min(t, (r.Right - r.Left + 1) / 2);
  const int32_t ty = std::min(t, (r.Bottom - r.Top + 1) / 2);
  out[0] = TRect{r.Left, r.Top, r.Right, r.Top + ty};
  out[1] = TRect{r.Left, std::max(r.Top + ty, r.Bottom - ty), r.Right, r.Bottom};
  out[2] = TRect{r.Left, r.Top + ty, r.Left + tx, r.Bottom - ty};
  out[3] = TRect{std::max(r.Left + tx, r.Right - tx), r.Top + ty, r.Right, r.Bottom - ty};
}

}  // namespace

void TCanvas::FillRect(const TRect& rect) {
  // A clear brush draws nothing here, while the overload with an explicit colour does not look at
  // the brush.
  if (Brush.Style == TBrushStyle::bsClear) return;
  FillRect(rect, Brush.Color);
}

void TCanvas::FillRect(const TRect& rect, TColor color) {
  FillDevice(*state_, Moved(rect, state_->origin), PixelOf(color));
}

void TCanvas::FrameRect(const TRect& rect) {
  if (Brush.Style == TBrushStyle::bsClear) return;
  const TRect d = Moved(rect, state_->origin);
  if (IsRectEmpty(d)) return;
  TRect sides[4];
  FrameSides(d, 1, sides);
  const uint32_t pixel = PixelOf(Brush.Color);
  for (const TRect& side : sides) FillDevice(*state_, side, pixel);
}

void TCanvas::InvertRect(const TRect& rect) {
  // The same call repeated restores the pixels, as XOR with one mask undoes itself.
  XorDevice(*state_, Moved(rect, state_->origin), kRgbMask);
}

void TCanvas::DrawFocusRect(const TRect& rect) {
  const TRect d = Moved(rect, state_->origin);
  if (IsRectEmpty(d)) return;
  TRect sides[4];
  FrameSides(d, 1, sides);
  for (const TRect& side : sides)
    ForSpans(*state_, side, [&d](uint32_t* row, int32_t x0, int32_t x1, int32_t y) {
      for (int32_t x = x0; x < x1; ++x)
        if (((x - d.Left) + (y - d.Top)) % 2 == 0) row[x] ^= kRgbMask;
    });
}

void TCanvas::Rectangle(const TRect& rect) {
  const TRect d = Moved(rect, state_->origin);
  if (IsRectEmpty(d)) return;
  const bool pen = Pen.Style != TPenStyle::psClear;
  if (Brush.Style == TBrushStyle::bsSolid) {
    // The fill is inset by one pixel whatever the pen's width; a wider outline is painted
    // afterwards and covers the inner part of its own band.
    const TRect inner = pen ? TRect{d.Left + 1, d.Top + 1, d.Right - 1, d.Bottom - 1} : d;
    FillDevice(*state_, inner, PixelOf(Brush.Color));
  }
  if (!pen) return;
  const int32_t w = std::max(1, Pen.Width);
  if (w == 1 && (Pen.Style != TPenStyle::psSolid || Pen.Mode != TPenMode::pmCopy)) {
    // A styled or inverting outline runs as one closed figure, each corner once.
    const int32_t r = rect.Right - 1, b = rect.Bottom - 1;
    // Each segment leaves out its end point, which the next one draws as its start, so an
    // inverting pen touches each corner once. The dash pattern starts at the top left corner and
    // runs on around the others.
    Polyline({{rect.Left, rect.Top}, {r, rect.Top}, {r, b}, {rect.Left, b}, {rect.Left, rect.Top}});
    return;
  }
  // A wide pen is centred on the one-pixel outline.
  const TRect outer{d.Left - (w - 1) / 2, d.Top - (w - 1) / 2, d.Right + w / 2, d.Bottom + w / 2};
  TRect sides[4];
  // Width 3 on edges 10 and 20 makes the outer edges 9 and 21. The left side covers 9 to 12 and
  // the right 18 to 21, centred on pixels 10 and 19. An even width puts its extra pixel to the
  // right and below.
  FrameSides(outer, w, sides);
  for (const TRect& side : sides) {
    // Copy mode replaces pixels, pmXor combines them with the pen's colour, and any other mode
    // inverts them.
    if (Pen.Mode == TPenMode::pmCopy) FillDevice(*state_, side, PixelOf(Pen.Color));
    else XorDevice(*state_, side, Pen.Mode == TPenMode::pmXor ? (PixelOf(Pen.Color) & kRgbMask) : kRgbMask);
  }
}

void TCanvas::GradientFill(const TRect& rect, TColor from, TColor to, bool vertical) {
  const TRect d = Moved(rect, state_->origin);
  if (IsRectEmpty(d)) return;
  const TColor a = ResolveColor(from), b = ResolveColor(to);
  const int32_t n = vertical ? d.Bottom - d.Top : d.Right - d.Left;
  auto colorAt = [&](int32_t i) {
    TColor c = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
      // Dividing by n - 1 lets the last step reach the end colour exactly; a single step takes the
      // start colour and avoids dividing by zero. From 0 to 255 over 5 steps the values are 0, 63,
      // 127, 191, 255.
      const int32_t v = n <= 1 ? ca : ca + (cb - ca) * i / (n - 1);
      c |= static_cast<TColor>(v) << shift;
    }
    return PixelOf(c);
  };
  if (vertical) {
    for (int32_t i = 0; i < n; ++i)
      FillDevice(*state_, TRect{d.Left, d.Top + i, d.Right, d.Top + i + 1}, colorAt(i));
  } else {
    // One row is worked out for the full width and copied into each visible row. Taking the offset
    // from d.Left keeps the colours in place when the clip cuts the rectangle.
    std::vector<uint32_t> line(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) line[static_cast<std::size_t>(i)] = colorAt(i);
    ForSpans(*state_, d, [&](uint32_t* row, int32_t x0, int32_t x1, int32_t) {
      std::copy(line.begin() + (x0 - d.Left), line.begin() + (x1 - d.Left), row + x0);
    });
  }
}

// ---------------------------------------------------------------------------
// Pixels and lines

TColor TCanvas::GetPixel(int32_t x, int32_t y) const {
  const int32_t dx = x + state_->origin.X, dy = y + state_->origin.Y;
  // Outside the surface the answer is 0xFFFFFFFF. The clip plays no part in reading, but SetPixel
  // obeys it.
  if (dx < 0 || dy < 0 || dx >= state_->width || dy >= state_->height) return 0xFFFFFFFF;
  return ColorOfPixel(state_->Row(dy)[dx]);
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor color) {
  const int32_t dx = x + state_->origin.X, dy = y + state_->origin.Y;
  if (state_->Visible(dx, dy)) state_->Row(dy)[dx] = PixelOf(color);
}

void TCanvas::MoveTo(int32_t x, int32_t y) {
  state_->penPos = TPoint{x, y};
  // The dash pattern restarts only here. Successive LineTo calls carry it on, so a bend does not
  // begin a new dash.
  state_->patternPos = 0;
}

TPoint TCanvas::PenPos() const { return state_->penPos; }

namespace {

// Draws a one-pixel line from (x0, y0) to (x1, y1) in device pixels, the end point left
// out, the pen's pattern continued from patternPos.
void ThinLine(TCanvas::TState& s, const TPen& pen, int32_t x0, int32_t y0, int32_t x1,
              int32_t y1) {
  const TPattern pattern = PatternOf(pen.Style);
  const uint32_t pixel = PixelOf(pen.Color);
  const uint32_t xorMask = pen.Mode == TPenMode::pmXor ? (pixel & kRgbMask) : kRgbMask;
  const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Counting the longer axis and stopping before the end point leaves that point out; a line of
  // zero length draws nothing.
  const int32_t steps = std::max(dx, dy);
  // Bresenham: the major axis steps every pixel, the error decides the minor one.
  int32_t err = (dx > dy ? dx : -dy) / 2;
  // From (0, 0) to (4, 2) the error starts at 2 and the pixels drawn are (0, 0), (1, 0), (2, 1)
  // and (3, 1).
  int32_t x = x0, y = y0;
  for (int32_t i = 0; i < steps; ++i) {
    if (PatternOn(pattern, s.patternPos) && s.Visible(x, y)) {
      uint32_t& p = s.Row(y)[x];
      p = pen.Mode == TPenMode::pmCopy ? pixel : (p ^ xorMask);
    }
    // The position advances for clipped pixels and gaps too, so repainting part of a dashed line
    // puts its dashes in the same places.
    ++s.patternPos;
    // Both tests need the error as it was at the start of the step; testing the value changed by
    // the first would bend the line.
    const int32_t e = err;
    if (e > -dx) {
      err -= dy;
      x += sx;
    }
    if (e < dy) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

void TCanvas::LineTo(int32_t x, int32_t y) {
  const TPoint from = state_->penPos;
  // The position moves even with a clear pen, so the next segment starts in the right place.
  state_->penPos = TPoint{x, y};
  if (Pen.Style == TPenStyle::psClear) return;
  const TPoint o = state_->origin;
  if (Pen.Width <= 1) {
    ThinLine(*state_, Pen, from.X + o.X, from.Y + o.Y, x + o.X, y + o.Y);
    return;
  }
  // Wide lines are drawn by cairo, unbroken and in the pen's plain colour: the dash runs and
  // inverting modes apply to thin lines. The added 0.5 moves the ends from pixel corners to pixel
  // centres.
  cairo_t* cr = state_->BeginDraw();
  cairo_set_line_width(cr, Pen.Width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, from.X + 0.5, from.Y + 0.5);
  cairo_line_to(cr, x + 0.5, y + 0.5);
  SetSourceColor(cr, Pen.Color);
  cairo_stroke(cr);
  state_->EndDraw();
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  // The pen position is put back at the end, because the thin branch moves it through MoveTo and
  // LineTo. The dash position is not put back.
  const TPoint keep = state_->penPos;
  if (Pen.Width > 1 && Pen.Style != TPenStyle::psClear) {
    cairo_t* cr = state_->BeginDraw();
    cairo_set_line_width(cr, Pen.Width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The first cairo_line_to has no current point and acts as a move. Putting the points in one
    // path lets cairo round the joints.
    for (const TPoint& p : points) cairo_line_to(cr, p.X + 0.5, p.Y + 0.5);
    SetSourceColor(cr, Pen.Color);
    cairo_stroke(cr);
    state_->EndDraw();
  } else {
    MoveTo(points[0].X, points[0].Y);
    for (std::size_t i = 1; i < points.size(); ++i) LineTo(points[i].X, points[i].Y);
  }
  state_->penPos = keep;
}

// ---------------------------------------------------------------------------
// Shapes

namespace {

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
  // Scaling by zero would put the context into a lasting error state, so an empty ellipse adds
  // nothing. Ellipse relies on this when the pen is wider than the radius: no inner outline is
  // added and the band fills the whole shape.
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // Without a new sub-path cairo would join the previous point to the start of the arc with a
  // line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  // Points are transformed as they are added, so undoing the scale leaves the outline as it is.
  cairo_restore(cr);
}

void RoundRectPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  if (r <= l || b <= t) return;
  // The radii are capped at half the sides, so opposite corners cannot cross. A radius of zero or
  // less means square corners: an outer radius of 2 inset by a pen of 3 gives -1 and a plain inner
  // rectangle.
  rx = std::min(rx, (r - l) / 2);
  ry = std::min(ry, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  const double pi = std::numbers::pi;
  auto corner = [cr, rx, ry](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + std::numbers::pi / 2);
    cairo_restore(cr);
  };
  cairo_new_sub_path(cr);
  // The corners run clockwise from the top right. The straight sides need no calls, as each
  // cairo_arc first draws a line from the current point to its start.
  corner(r - rx, t + ry, -pi / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, pi / 2);
  corner(l + rx, t + ry, pi);
  cairo_close_path(cr);
}

}  // namespace

// Ellipse and RoundRect: the brush covers the shape less the pen's band, the pen the band
// between the shape and the shape inset by the pen's width.
void TCanvas::Ellipse(const TRect& rect) {
  if (IsRectEmpty(rect)) return;
  const double cx = (rect.Left + rect.Right) / 2.0, cy = (rect.Top + rect.Bottom) / 2.0;
  const double rx = (rect.Right - rect.Left) / 2.0, ry = (rect.Bottom - rect.Top) / 2.0;
  const bool pen = Pen.Style != TPenStyle::psClear;
  const double w = pen ? std::max(1, Pen.Width) : 0;
  cairo_t* cr = state_->BeginDraw();
  if (Brush.Style == TBrushStyle::bsSolid) {
    EllipsePath(cr, cx, cy, rx - w, ry - w);
    SetSourceColor(cr, Brush.Color);
    cairo_fill(cr);
  }
  if (pen) {
    // With two nested outlines the even-odd rule fills the ring between them. A rectangle 10 wide
    // with a pen of 2 has radii 5 and 3, so the band is 2 wide.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    EllipsePath(cr, cx, cy, rx, ry);
    EllipsePath(cr, cx, cy, rx - w, ry - w);
    SetSourceColor(cr, Pen.Color);
    cairo_fill(cr);
  }
  state_->EndDraw();
}

void TCanvas::RoundRect(const TRect& rect, int32_t ellipseWidth, int32_t ellipseHeight) {
  if (IsRectEmpty(rect)) return;
  // The arguments are full ellipse diameters, halved here to radii.
  const double rx = ellipseWidth / 2.0, ry = ellipseHeight / 2.0;
  const bool pen = Pen.Style != TPenStyle::psClear;
  const double w = pen ? std::max(1, Pen.Width) : 0;
  const double l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  cairo_t* cr = state_->BeginDraw();
  if (Brush.Style == TBrushStyle::bsSolid) {
    // The same inset outline bounds the brush here and the pen's band below, so the two areas meet
    // at one edge.
    RoundRectPath(cr, l + w, t + w, r - w, b - w, rx - w, ry - w);
    SetSourceColor(cr, Brush.Color);
    cairo_fill(cr);
  }
  if (pen) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    RoundRectPath(cr, l, t, r, b, rx, ry);
    RoundRectPath(cr, l + w, t + w, r - w, b - w, rx - w, ry - w);
    SetSourceColor(cr, Pen.Color);
    cairo_fill(cr);
  }
  state_->EndDraw();
}

// The vertices are pixels: the brush covers the inside of the figure through their
// centres (alternate rule), the pen then runs through them back to the first.
void TCanvas::Polygon(const std::vector<TPoint>& points) {
  // Two points give a line there and back without a fill; fewer draw nothing.
  if (points.size() < 2) return;
  if (Brush.Style == TBrushStyle::bsSolid && points.size() >= 3) {
    cairo_t* cr = state_->BeginDraw();
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (const TPoint& p : points) cairo_line_to(cr, p.X + 0.5, p.Y + 0.5);
    cairo_close_path(cr);
    SetSourceColor(cr, Brush.Color);
    cairo_fill(cr);
    state_->EndDraw();
  }
  std::vector<TPoint> closed = points;
  closed.push_back(points.front());
  Polyline(closed);
}

// ---------------------------------------------------------------------------
// Paths

namespace {
constexpr double kDegree = std::numbers::pi / 180.0;
}

void TCanvas::BeginPath() {
  // Cairo() loads the clip and sets the identity matrix, so the path methods add the origin to
  // each coordinate themselves. A finished path that was never drawn is dropped.
  cairo_t* cr = state_->Cairo();
  cairo_new_path(cr);
  if (state_->path) {
    cairo_path_destroy(state_->path);
    state_->path = nullptr;
  }
  state_->inPath = true;
}

void TCanvas::PathMoveTo(double x, double y) {
  if (!state_->inPath) return;
  cairo_move_to(state_->cr, x + state_->origin.X, y + state_->origin.Y);
}

void TCanvas::PathLineTo(double x, double y) {
  if (!state_->inPath) return;
  cairo_line_to(state_->cr, x + state_->origin.X, y + state_->origin.Y);
}

void TCanvas::PathArc(double x, double y, double width, double height, double startAngle,
                      double sweepAngle) {
  if (!state_->inPath || width <= 0 || height <= 0) return;
  cairo_t* cr = state_->cr;
  cairo_save(cr);
  // The box is mapped to a unit circle round its centre. Angles are in degrees and, with y
  // pointing down, grow clockwise from the right.
  cairo_translate(cr, x + state_->origin.X + width / 2, y + state_->origin.Y + height / 2);
  cairo_scale(cr, width / 2, height / 2);
  const double a0 = startAngle * kDegree, a1 = (startAngle + sweepAngle) * kDegree;
  // cairo_arc raises an end angle that lies below the start by full turns. A start of 90 with a
  // sweep of -90 would cover 270 degrees forwards, so negative sweeps take the other function.
  if (sweepAngle >= 0) cairo_arc(cr, 0, 0, 1, a0, a1);
  else cairo_arc_negative(cr, 0, 0, 1, a0, a1);
  cairo_restore(cr);
}

void TCanvas::PathRectangle(double x, double y, double width, double height) {
  if (!state_->inPath) return;
  cairo_rectangle(state_->cr, x + state_->origin.X, y + state_->origin.Y, width, height);
}

void TCanvas::PathEllipse(double x, double y, double width, double height) {
  if (!state_->inPath) return;
  EllipsePath(state_->cr, x + state_->origin.X + width / 2, y + state_->origin.Y + height / 2,
              width / 2, height / 2);
}

void TCanvas::CloseFigure() {
  if (state_->inPath) cairo_close_path(state_->cr);
}

void TCanvas::EndPath() {
  if (!state_->inPath) return;
  state_->inPath = false;
  // The path is copied out of the context, so other drawing may follow before it is filled or
  // stroked.
  state_->path = cairo_copy_path(state_->cr);
  cairo_new_path(state_->cr);
  CheckCairo(state_->path->status, "cairo path");
}

namespace {

// Draws the closed path with fn(cr) and drops it; nothing when there is none.
template <typename Fn>
void WithPath(TCanvas::TState& s, Fn&& fn) {
  // An open path is not drawn: EndPath must come first.
  if (s.inPath || !s.path) return;
  // Cairo() empties the context's path and sets the identity matrix, so it has to run before the
  // stored path, kept in device pixels, is appended.
  cairo_t* cr = s.Cairo();
  cairo_surface_mark_dirty(s.surface);
  cairo_save(cr);
  cairo_append_path(cr, s.path);
  fn(cr);
  cairo_restore(cr);
  cairo_surface_flush(s.surface);
  // The path is used up by one drawing call, even when the callback returns early for a clear pen
  // or brush. It is freed before the status check, so an error does not leave it behind.
  cairo_path_destroy(s.path);
  s.path = nullptr;
  CheckCairo(cairo_status(cr), "cairo drawing");
}

}  // namespace

void TCanvas::FillPath() {
  WithPath(*state_, [this](cairo_t* cr) {
    if (Brush.Style == TBrushStyle::bsClear) return;
    SetSourceColor(cr, Brush.Color);
    cairo_fill(cr);
  });
}

void TCanvas::StrokePath() {
  WithPath(*state_, [this](cairo_t* cr) {
    if (Pen.Style == TPenStyle::psClear) return;
    // A width of zero or less is drawn as one pixel.
    cairo_set_line_width(cr, std::max(1, Pen.Width));
    SetSourceColor(cr, Pen.Color);
    cairo_stroke(cr);
  });
}

void TCanvas::StrokeAndFillPath() {
  WithPath(*state_, [this](cairo_t* cr) {
    if (Brush.Style == TBrushStyle::bsSolid) {
      SetSourceColor(cr, Brush.Color);
      // The preserving fill keeps the path in the context, where the stroke still needs it; a
      // plain cairo_fill would clear it.
      cairo_fill_preserve(cr);
    }
    if (Pen.Style != TPenStyle::psClear) {
      cairo_set_line_width(cr, std::max(1, Pen.Width));
      SetSourceColor(cr, Pen.Color);
      cairo_stroke(cr);
    }
  });
}

void TCanvas::FillPathAlpha(TColor color, uint8_t alpha) {
  WithPath(*state_, [&](cairo_t* cr) {
    SetSourceColor(cr, color, alpha / 255.0);
    cairo_fill(cr);
  });
}

void TCanvas::FillPathGradient(const TRect& rect, TColor from, uint8_t fromAlpha, TColor to,
                               uint8_t toAlpha, bool vertical) {
  WithPath(*state_, [&](cairo_t* cr) {
    // WithPath does not shift by the origin, so the gradient's ends are converted to device pixels
    // to match the stored path. Parts of the path beyond the rectangle take the nearer end colour.
    const TRect d = Moved(rect, state_->origin);
    cairo_pattern_t* g = vertical ? cairo_pattern_create_linear(0, d.Top, 0, d.Bottom)
                                  : cairo_pattern_create_linear(d.Left, 0, d.Right, 0);
    const TColor a = ResolveColor(from), b = ResolveColor(to);
    cairo_pattern_add_color_stop_rgba(g, 0, (a & 0xFF) / 255.0, ((a >> 8) & 0xFF) / 255.0,
                                      ((a >> 16) & 0xFF) / 255.0, fromAlpha / 255.0);
    cairo_pattern_add_color_stop_rgba(g, 1, (b & 0xFF) / 255.0, ((b >> 8) & 0xFF) / 255.0,
                                      ((b >> 16) & 0xFF) / 255.0, toAlpha / 255.0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    // The context holds its own reference to the pattern, so this releases only the local one.
    cairo_pattern_destroy(g);
  });
}

// ---------------------------------------------------------------------------
// Copies

namespace {

void Blit(TCanvas::TState& s, const TRect& target, const TSourcePixels& src, int32_t sx,
          int32_t sy, uint32_t rop) {
  if (rop != SRCCOPY && rop != SRCPAINT && rop != SRCAND && rop != SRCINVERT && rop != DSTINVERT)
    RaiseError("Неизвестная растровая операция"_cp);
  if (IsRectEmpty(target)) return;
  // Source device rectangle of the same size; pixels outside the source are left out.
  const int32_t ox = sx + src.origin.X - target.Left, oy = sy + src.origin.Y - target.Top;
  const TSourceCopy copy =
      CopyBlock(src, OffsetRect(target, ox, oy));
  // The part of the target that has source pixels behind it. Restricting the spans to it keeps
  // copy.At inside the block; elsewhere the target stays unchanged.
  const TRect drawable = OffsetRect(copy.rect, -ox, -oy);
  ForSpans(s, IntersectRects(target, drawable),
           [&](uint32_t* row, int32_t x0, int32_t x1, int32_t y) {
             for (int32_t x = x0; x < x1; ++x) row[x] = ApplyRop(rop, copy.At(x + ox, y + oy), row[x]);
           });
}

// Calls fn(destination pixel, source pixel) for each target pixel, nearest source pixel.
template <typename Fn>
void Stretch(TCanvas::TState& s, const TRect& target, const TSourcePixels& src,
             const TRect& sourceRect, Fn&& fn) {
  const int32_t tw = target.Right - target.Left, th = target.Bottom - target.Top;
  const int32_t sw = sourceRect.Right - sourceRect.Left, sh = sourceRect.Bottom - sourceRect.Top;
  if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0) return;
  const TRect srcDevice = OffsetRect(sourceRect, src.origin.X, src.origin.Y);
  const TSourceCopy copy = CopyBlock(src, srcDevice);
  // Positions are measured from the target's own edge and not the clip's, so a partial repaint
  // picks the same source pixels. Stretching 2 pixels to 4 maps offsets 0, 1, 2, 3 to 0, 0, 1, 1;
  // the 64-bit product avoids overflow.
  ForSpans(s, target, [&](uint32_t* row, int32_t x0, int32_t x1, int32_t y) {
    const int32_t syy = srcDevice.Top + static_cast<int32_t>(
                                             static_cast<int64_t>(y - target.Top) * sh / th);
    if (syy < copy.rect.Top || syy >= copy.rect.Bottom) return;
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t sxx = srcDevice.Left + static_cast<int32_t>(
                                               static_cast<int64_t>(x - target.Left) * sw / tw);
      if (sxx < copy.rect.Left || sxx >= copy.rect.Right) continue;
      fn(row[x], copy.At(sxx, syy));
    }
  });
}

void Blend(uint32_t& dst, uint32_t src, uint8_t constantAlpha, bool sourceAlpha) {
  // The source's alpha, or 255 when it is not asked for, is scaled by the constant one. The
  // colours are then multiplied by the result, so they are taken as not yet multiplied by alpha.
  // With 200 over 100 and alpha 128 the channel is 100 + 50 = 150.
  const uint32_t a = Mul255(sourceAlpha ? (src >> 24) : 255u, constantAlpha);
  if (a == 0) return;
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t sc = (src >> shift) & 0xFF, dc = (dst >> shift) & 0xFF;
    out |= (Mul255(sc, a) + Mul255(dc, 255 - a)) << shift;
  }
  dst = out;
}

}  // namespace

void TCanvas::BitBlt(int32_t x, int32_t y, int32_t width, int32_t height,
                     const TCanvas& source, int32_t sourceX, int32_t sourceY, uint32_t rop) {
  // The target is shifted by this canvas's origin; the source position is shifted in Blit by the
  // source's own.
  const TRect target = Moved(TRect{x, y, x + width, y + height}, state_->origin);
  Blit(*state_, target, SourceOf(source), sourceX, sourceY, rop);
}

void TCanvas::BitBlt(int32_t x, int32_t y, int32_t width, int32_t height,
                     const TPixelSurface& source, int32_t sourceX, int32_t sourceY,
                     uint32_t rop) {
  const TRect target = Moved(TRect{x, y, x + width, y + height}, state_->origin);
  Blit(*state_, target, SourceOf(source), sourceX, sourceY, rop);
}

void TCanvas::StretchBlt(const TRect& target, const TCanvas& source, const TRect& sourceRect) {
  // Both overloads set the top byte, so the stretched pixels are opaque whatever alpha the source
  // held.
  Stretch(*state_, Moved(target, state_->origin), SourceOf(source), sourceRect,
          [](uint32_t& d, uint32_t s) { d = s | 0xFF000000u; });
}

void TCanvas::StretchBlt(const TRect& target, const TPixelSurface& source,
                         const TRect& sourceRect) {
  Stretch(*state_, Moved(target, state_->origin), SourceOf(source), sourceRect,
          [](uint32_t& d, uint32_t s) { d = s | 0xFF000000u; });
}

void TCanvas::AlphaBlend(const TRect& target, const TCanvas& source, const TRect& sourceRect,
                         uint8_t constantAlpha, bool sourceAlpha) {
  Stretch(*state_, Moved(target, state_->origin), SourceOf(source), sourceRect,
          [=](uint32_t& d, uint32_t s) { Blend(d, s, constantAlpha, sourceAlpha); });
}

void TCanvas::AlphaBlend(const TRect& target, const TPixelSurface& source,
                         const TRect& sourceRect, uint8_t constantAlpha, bool sourceAlpha) {
  Stretch(*state_, Moved(target, state_->origin), SourceOf(source), sourceRect,
          [=](uint32_t& d, uint32_t s) { Blend(d, s, constantAlpha, sourceAlpha); });
}

// ---------------------------------------------------------------------------
// Direct cairo drawing

cairo_t* TCanvas::BeginCairo() {
  // Only one direct session may be open. The caller gets the shared context, clipped and shifted
  // by the origin. Wide lines, shapes and paths drawn before EndCairo use that same context and
  // reset its matrix and current path.
  if (state_->inCairo) RaiseError("Рисование cairo уже начато"_cp);
  state_->inCairo = true;
  return state_->BeginDraw();
}

void TCanvas::EndCairo() {
  // A call without BeginCairo is ignored, so the saved state is not restored twice.
  if (!state_->inCairo) return;
  state_->inCairo = false;
  state_->EndDraw();
}

}  // namespace zn
