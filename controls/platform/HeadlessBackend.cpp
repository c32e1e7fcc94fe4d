/*
 * Stands in for a real window system by keeping all of its state in plain members. Queue calls
 * append events to one deque, which NextInput empties from the front, and RunIdle does the same
 * for test steps. Calls about top-level windows only update a record per handle, which
 * TopLevelState shows. Pixels are not kept here: Snapshot and ComposeScreen read them from the
 * window core, so they show whatever it holds at the time of the call. Tray icons enter themselves
 * in a list that the backend shares with them.
 */
#include "controls/platform/HeadlessBackend.h"

#include <cstring>

#include "controls/platform/Colors.h"
#include "controls/platform/WindowCore.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/Errors.h"

namespace zn {

THeadlessBackend::THeadlessBackend(uint64_t clockStart) : clock_(MainLoop(), clockStart) {}

THeadlessBackend::~THeadlessBackend() = default;

// --- The recording tray ---------------------------------------------------------------

THeadlessTrayIcon::THeadlessTrayIcon(TTrayPress press, std::weak_ptr<TList> list, bool trayPresent)
    : press_(std::move(press)), list_(std::move(list)), trayPresent_(trayPresent) {
  // The list is held weakly, so an icon may outlive the backend: lock() then gives null and
  // neither the constructor nor the destructor touches a list.
  if (std::shared_ptr<TList> l = list_.lock()) l->push_back(this);
}

THeadlessTrayIcon::~THeadlessTrayIcon() {
  if (std::shared_ptr<TList> l = list_.lock()) std::erase(*l, this);
}

void THeadlessTrayIcon::SetShown(bool shown) {
  if (shown && !refusal_.empty()) {
    // The text is taken out and cleared before the raise, so one refusal fails one showing and the
    // next SetShown(true) succeeds. The raise leaves shown_ as it was. Hiding does not use the
    // refusal up.
    const std::string text = std::move(refusal_);
    refusal_.clear();
    RaiseError(text);
  }
  shown_ = shown;
}

THeadlessTrayIcon* THeadlessBackend::TrayIcon(size_t index) const {
  return index < trays_->size() ? (*trays_)[index] : nullptr;
}

// The tray state and the refusal are copied into the icon here, so later SetTrayPresent or
// SetTrayRefusal calls on the backend reach only icons made after them. The caller owns the icon;
// trays_ keeps a bare pointer that the icon's destructor takes out.
std::unique_ptr<TTrayIconHost> THeadlessBackend::CreateTrayIcon(TTrayPress press) {
  auto icon = std::make_unique<THeadlessTrayIcon>(std::move(press), trays_, trayPresent_);
  icon->SetRefusal(trayRefusal_);
  return icon;
}

// Like the other setters of top-level state, this looks the handle up with find, so an unknown or
// destroyed window is ignored; tops_[window] would bring back an entry for it. CreateTopLevel
// alone adds entries.
void THeadlessBackend::MinimizeTopLevel(TWindowHandle window, bool minimized) {
  if (auto it = tops_.find(window); it != tops_.end()) it->second.Minimized = minimized;
}

void THeadlessBackend::SetScreen(const TRect& screen, const TRect& workArea) {
  screen_ = screen;
  workArea_ = workArea;
}

// --- Input -----------------------------------------------------------------------------------

void THeadlessBackend::QueueMouse(TInputEvent::TKind kind, const TPoint& screen,
                                  uint8_t button, uint8_t shift, int32_t delta) {
  TInputEvent e;
  e.Kind = kind;
  e.Screen = screen;
  e.Button = button;
  e.Shift = shift;
  e.WheelDelta = delta;
  input_.push_back(e);
}

void THeadlessBackend::QueueMouseMove(const TPoint& screen, uint8_t shift) {
  QueueMouse(TInputEvent::MouseMove, screen, 0, shift, 0);
}

void THeadlessBackend::QueueMouseDown(const TPoint& screen, uint8_t button, uint8_t shift) {
  QueueMouse(TInputEvent::MouseDown, screen, button, shift, 0);
}

void THeadlessBackend::QueueMouseUp(const TPoint& screen, uint8_t button, uint8_t shift) {
  QueueMouse(TInputEvent::MouseUp, screen, button, shift, 0);
}

// Two separate events, so the loop handles the press in one turn and the release in a later one.
void THeadlessBackend::QueueClick(const TPoint& screen, uint8_t button, uint8_t shift) {
  QueueMouseDown(screen, button, shift);
  QueueMouseUp(screen, button, shift);
}

void THeadlessBackend::QueueWheel(const TPoint& screen, int32_t delta, uint8_t shift) {
  QueueMouse(TInputEvent::MouseWheel, screen, 0, shift, delta);
}

TPoint THeadlessBackend::At(TWindowHandle window, const TPoint& client) {
  return ClientToScreen(window, client);
}

void THeadlessBackend::QueueKeyDown(uint16_t virtualKey, uint8_t shift, bool repeat) {
  TInputEvent e;
  e.Kind = TInputEvent::KeyDown;
  e.Key = virtualKey;
  e.Shift = shift;
  e.Repeat = repeat;
  input_.push_back(e);
}

void THeadlessBackend::QueueKeyUp(uint16_t virtualKey, uint8_t shift) {
  TInputEvent e;
  e.Kind = TInputEvent::KeyUp;
  e.Key = virtualKey;
  e.Shift = shift;
  input_.push_back(e);
}

void THeadlessBackend::QueueKey(uint16_t virtualKey, uint8_t shift) {
  QueueKeyDown(virtualKey, shift);
  QueueKeyUp(virtualKey, shift);
}

// The bytes are queued as they are, without conversion, so the text must be CP1251 already;
// QueueUtf8Text converts.
void THeadlessBackend::QueueText(std::string_view text) {
  for (char c : text) {
    TInputEvent e;
    e.Kind = TInputEvent::Char;
    e.Character = c;
    input_.push_back(e);
  }
}

void THeadlessBackend::QueueUtf8Text(std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    // One code point; a malformed sequence counts as one character without a CP1251 form.
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    // The lead byte tells how many continuation bytes follow, and its low bits start the code. For
    // D0 B6, more is 1 and code starts as 0x10; the next byte adds its low six bits, giving (0x10
    // << 6) | 0x36 = 0x436, the letter "ж". A stray continuation byte, 80 to BF, has more at 0 and
    // is not valid.
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t code = more == 3 ? lead & 0x07 : more == 2 ? lead & 0x0F : more == 1 ? lead & 0x1F : lead;
    bool valid = lead < 0x80 || more > 0;
    for (; more > 0; --more) {
      // The byte that breaks a sequence is not consumed, so it is read again as the start of the
      // next character: C3 followed by "A" drops the C3 and still types "A".
      if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      code = (code << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
    }
    const int c = valid ? detail::UnicodeToCp1251(code) : -1;
    if (c < 0) continue;
    TInputEvent e;
    e.Kind = TInputEvent::Char;
    e.Character = static_cast<char>(c);
    input_.push_back(e);
  }
}

bool THeadlessBackend::NextInput(TInputEvent& event) {
  if (input_.empty()) return false;
  event = input_.front();
  input_.pop_front();
  // The pointer moves when an event is taken, not when it is queued, so CursorPos agrees with the
  // event being handled. The range test relies on the mouse kinds standing together in TKind, from
  // MouseMove to MouseWheel.
  if (event.Kind >= TInputEvent::MouseMove && event.Kind <= TInputEvent::MouseWheel)
    pointer_ = event.Screen;
  return true;
}

void THeadlessBackend::AddIdleAction(std::function<void()> action) {
  idle_.push_back(std::move(action));
}

bool THeadlessBackend::RunIdle() {
  if (idle_.empty()) return false;
  // The action leaves the queue before it runs. It may therefore add further actions, or run a
  // modal loop that calls RunIdle again, without being started twice.
  std::function<void()> action = std::move(idle_.front());
  idle_.pop_front();
  action();
  return true;
}

// --- Top-level windows ---------------------------------------------------------------------

void THeadlessBackend::CreateTopLevel(TWindowHandle window, const TRect& bounds, uint32_t style,
                                      uint32_t exStyle, std::string_view caption) {
  TTopLevelState& s = tops_[window];
  s.Bounds = bounds;
  s.Style = style;
  s.ExStyle = exStyle;
  s.Caption = std::string(caption);
}

void THeadlessBackend::DestroyTopLevel(TWindowHandle window) {
  tops_.erase(window);
}

void THeadlessBackend::SetTopLevelBounds(TWindowHandle window, const TRect& bounds) {
  if (auto it = tops_.find(window); it != tops_.end()) it->second.Bounds = bounds;
}

void THeadlessBackend::ShowTopLevel(TWindowHandle window, bool show) {
  if (auto it = tops_.find(window); it != tops_.end()) it->second.Shown = show;
}

void THeadlessBackend::SetTopLevelCaption(TWindowHandle window, std::string_view caption) {
  if (auto it = tops_.find(window); it != tops_.end()) it->second.Caption = std::string(caption);
}

void THeadlessBackend::SetTopLevelIcon(TWindowHandle window, const TPixelSurface& icon) {
  if (auto it = tops_.find(window); it != tops_.end()) it->second.Icon = icon;
}

void THeadlessBackend::Present(TWindowHandle window, const TPixelSurface&, const TRegion&) {
  // The layer keeps the presented image; a snapshot reads it there.
  if (auto it = tops_.find(window); it != tops_.end()) ++it->second.Presents;
}

// The pointer leads into a std::map entry, so it stays good while other windows are created or
// destroyed, and ends with DestroyTopLevel of this window.
const THeadlessBackend::TTopLevelState* THeadlessBackend::TopLevelState(
    TWindowHandle window) const {
  auto it = tops_.find(window);
  return it == tops_.end() ? nullptr : &it->second;
}

// --- Snapshots ---------------------------------------------------------------------------------

namespace {

// The top-level's Presented image counts only while Composed is set; otherwise Backing is what is
// shown.
const TPixelSurface& PresentedOf(const TWindow& top) {
  const TTopLevelPixels& px = *top.Pixels;
  return px.Composed ? px.Presented : px.Backing;
}

TPixelSurface Blank(int32_t width, int32_t height, TColor color) {
  TPixelSurface s;
  // Negative sizes become 0, so an empty or inverted rectangle gives an empty surface instead of a
  // huge allocation. A pixel takes four bytes.
  s.Width = std::max(width, 0);
  s.Height = std::max(height, 0);
  s.Pixels.resize(static_cast<size_t>(s.Width) * s.Height * 4);
  const uint32_t p = PixelOf(color);
  for (size_t i = 0; i < s.Pixels.size(); i += 4) std::memcpy(&s.Pixels[i], &p, 4);
  return s;
}

}  // namespace

TPixelSurface THeadlessBackend::Snapshot(TWindowHandle window) const {
  TWindowCore& core = Core();
  TWindow& w = core.Get(window);
  const TWindow& top = core.TopOf(w);
  const TPixelSurface& from = PresentedOf(top);
  // The rectangle is in the top-level's co-ordinates and is cut to the image, so the copy never
  // reads past it. Parts of the window outside the image stay black in the result.
  const TRect r = IntersectRects(ToTop(w, w.ClientRect()), TRect{0, 0, from.Width, from.Height});
  TPixelSurface out = Blank(w.Width(), w.Height(), clBlack);
  const TPoint o = TWindowCore::OriginInTop(w);
  // Subtracting the origin turns top-level rows and columns into the window's own: for a child at
  // (10, 20), image row 25 goes to row 5 of the result.
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    std::memcpy(out.Row(y - o.Y) + (r.Left - o.X) * 4, from.Row(y) + r.Left * 4,
                static_cast<size_t>(r.Right - r.Left) * 4);
  return out;
}

bool THeadlessBackend::ReadScreen(TPixelSurface& into) {
  TPixelSurface shot = ScreenSnapshot();
  into.Width = shot.Width;
  into.Height = shot.Height;
  into.Pixels.assign(shot.Pixels.begin(), shot.Pixels.end());
  return true;
}

TPixelSurface THeadlessBackend::ScreenSnapshot() const { return ComposeScreen(screen_); }

// Works in co-ordinates that start at the screen's top left corner, so each window and overlay
// rectangle is shifted by -screen.Left and -screen.Top before use. It needs the running layer's
// core, but no headless backend.
TPixelSurface ComposeScreen(const TRect& screen) {
  TWindowCore& core = Core();
  const int32_t sw = screen.Right - screen.Left;
  const int32_t sh = screen.Bottom - screen.Top;
  TPixelSurface out = Blank(sw, sh, GetSysColor(COLOR_BACKGROUND));
  const TRect all{0, 0, sw, sh};
  // Inverts the three colour bytes and leaves the fourth alone. The bounds test is needed because
  // overlay rectangles are not cut to the screen beforehand. Inverting a pixel twice restores it.
  auto invert = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= sw || y >= sh) return;
    uint8_t* p = out.Row(y) + x * 4;
    p[0] ^= 0xFF;
    p[1] ^= 0xFF;
    p[2] ^= 0xFF;
  };
  // Window pixels first, back to front, inside their regions.
  for (const TWindow* top : core.TopLevels) {
    if (!top->Visible) continue;
    // Backing is read here, not the Presented image that Snapshot may use, because the overlay and
    // the caret are inverted over the whole screen further down.
    const TPixelSurface& from = top->Pixels->Backing;
    TRegion area(TRect{0, 0, from.Width, from.Height});
    // The window's region is in its own co-ordinates, so it has to be applied before the area is
    // moved to its place on the screen. The cut to the screen comes after the move and keeps the
    // row copies inside the output.
    if (top->Region) area.Intersect(*top->Region);
    area.Offset(top->Bounds.Left - screen.Left, top->Bounds.Top - screen.Top);
    area.Intersect(all);
    for (const TRect& r : area.Rects()) {
      for (int32_t y = r.Top; y < r.Bottom; ++y) {
        // Back from screen to window co-ordinates: with the screen at 0 and the window's top at
        // 100, screen row 130 is read from row 30 of the window.
        const int32_t fy = y - (top->Bounds.Top - screen.Top);
        const int32_t fx = r.Left - (top->Bounds.Left - screen.Left);
        std::memcpy(out.Row(y) + r.Left * 4, from.Row(fy) + fx * 4,
                    static_cast<size_t>(r.Right - r.Left) * 4);
      }
    }
  }
  // Then what is inverted over them, as in the presented images.
  for (const TRect& s : core.Overlay)
    ForFocusPixels(OffsetRect(s, -screen.Left, -screen.Top), invert);
  TWindow* caretTop = nullptr;
  // The call also sets caretTop, the top-level window the caret's region is relative to; it stays
  // null when there is no caret to draw.
  TRegion caret = core.CaretRegionInTop(caretTop);
  if (caretTop != nullptr && caretTop->Visible) {
    caret.Offset(caretTop->Bounds.Left - screen.Left, caretTop->Bounds.Top - screen.Top);
    for (const TRect& r0 : caret.Rects()) {
      const TRect r = IntersectRects(r0, all);
      for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) invert(x, y);
    }
  }
  return out;
}

// --- Clipboard, cursor, keyboard -----------------------------------------------------------------

void THeadlessBackend::SetClipboardUtf8(std::string_view text, uint32_t localeId) {
  clipboardUtf8_ = std::string(text);
  clipboardLocale_ = localeId;
}

// The text comes as CP1251 and is stored as UTF-8, the one form the clipboard is kept in;
// GetClipboardText converts back.
void THeadlessBackend::SetClipboardText(std::string_view text, uint32_t localeId) {
  clipboardUtf8_ = Cp1251ToUtf8(text);
  clipboardLocale_ = localeId;
}

std::string THeadlessBackend::GetClipboardText() {
  return Utf8ToCp1251(clipboardUtf8_);
}

void THeadlessBackend::SetCursor(TCursorKind kind, bool visible) {
  cursor_ = kind;
  cursorVisible_ = visible;
}

// Returns the character as a CP1251 code from 0 to 255, or -1 when the key types nothing. With
// Ctrl or Alt held it is -1 for every key.
int32_t THeadlessBackend::TranslateKey(uint16_t virtualKey, uint8_t shiftState) {
  // The layout of a US keyboard, or the Russian one's letters over it.
  const bool shift = (shiftState & kShiftBit) != 0;
  const uint16_t k = virtualKey & 0xFF;
  if ((shiftState & (kCtrlBit | kAltBit)) != 0) return -1;
  if (russianLayout_) {
    // The Russian layout's letters (CP1251, lower case) on the keys A to Z and on the
    // punctuation keys that carry letters there.
    static const std::string kLetters = "фисвуапршолдьтщзйкыегмцчня"_cp;
    struct TLetter {
      uint16_t Key;
      unsigned char Lower;
    };
    static const TLetter kOthers[] = {
        {VK_OEM_1, static_cast<unsigned char>("ж"_cp[0])}, {VK_OEM_7, static_cast<unsigned char>("э"_cp[0])},
        {VK_OEM_4, static_cast<unsigned char>("х"_cp[0])}, {VK_OEM_6, static_cast<unsigned char>("ъ"_cp[0])},
        {VK_OEM_COMMA, static_cast<unsigned char>("б"_cp[0])}, {VK_OEM_PERIOD, static_cast<unsigned char>("ю"_cp[0])},
        {VK_OEM_3, static_cast<unsigned char>("ё"_cp[0])},
    };
    int32_t lower = -1;
    // The string is indexed by the key's place in the alphabet: 'Q' is 16 places after 'A' and
    // gives "й". The cast to unsigned char matters, since "я" is byte 0xFF and as a signed char
    // would be -1, the mark for no letter.
    if (k >= 'A' && k <= 'Z') lower = static_cast<unsigned char>(kLetters[k - 'A']);
    for (const TLetter& l : kOthers)
      if (l.Key == k) lower = l.Lower;
    // A key without a Russian letter, such as a digit or the space, goes on to the US tables
    // below.
    if (lower >= 0) return shift ? static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(lower))) : lower;
  }
  if (k >= 'A' && k <= 'Z') return shift ? k : k + ('a' - 'A');
  // The string holds the shifted characters of the keys 0 to 9 in that order, so Shift with 2
  // gives "@".
  if (k >= '0' && k <= '9') return shift ? ")!@#$%^&*("[k - '0'] : k;
  if (k == VK_SPACE) return ' ';
  if (k >= VK_NUMPAD0 && k <= VK_NUMPAD0 + 9) return '0' + (k - VK_NUMPAD0);
  struct TPair {
    uint16_t Key;
    char Plain, Shifted;
  };
  static constexpr TPair kPunctuation[] = {
      {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'},  {VK_OEM_COMMA, ',', '<'},
      {VK_OEM_MINUS, '-', '_'},  {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
      {VK_OEM_3, '`', '~'},      {VK_OEM_4, '[', '{'},     {VK_OEM_5, '\\', '|'},
      {VK_OEM_6, ']', '}'},      {VK_OEM_7, '\'', '"'},    {VK_MULTIPLY, '*', '*'},
      {VK_ADD, '+', '+'},        {VK_SUBTRACT, '-', '-'},  {VK_DECIMAL, '.', '.'},
      {VK_DIVIDE, '/', '/'},
  };
  for (const TPair& p : kPunctuation)
    if (p.Key == k) return static_cast<unsigned char>(shift ? p.Shifted : p.Plain);
  return -1;
}

// Raises instead of returning null, so a caller may use the result unchecked; it works only while
// a headless backend is the running one.
THeadlessBackend& HeadlessBackend() {
  auto* backend = dynamic_cast<THeadlessBackend*>(&WindowBackend());
  if (backend == nullptr) throw EZnException("Оконный слой запущен не без экрана"_cp);
  return *backend;
}

}  // namespace zn
