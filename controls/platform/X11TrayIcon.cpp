/*
 * Shows a picture with a hint in the desktop's notification area, through an X window that is
 * offered to the tray for embedding. SetShown makes the window and docks it; from then on Poll,
 * run by a main-loop timer, follows what the server reports: a new tray, a lost one, a new size,
 * exposure and presses. The state is shared through TX, where icon and tray are 0 while there is
 * no window or no tray. The hint and the picture are kept there too, so they can be set before the
 * window exists and outlive it.
 */
#include "controls/platform/X11TrayIcon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/platform/Canvas.h"
#include "controls/platform/Colors.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"

// Last: X11's headers define macros (None, Status, Bool) that nothing above may meet.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zn {

namespace {

constexpr long kRequestDock = 0;  // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kXEmbedMapped = 1;  // XEMBED_MAPPED

// The first X error while a request is checked; Xlib's default handler would end the
// process. Main thread only.
std::string gXError;
// Keeps the first error only, since later ones are often just its consequences. The event is
// turned into text here because Checked raises after the handler has returned; X ignores the
// return value.
int NoteXError(Display* display, XErrorEvent* event) {
  if (gXError.empty()) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    gXError = text[0] != '\0' ? text : "X error " + std::to_string(event->error_code);
  }
  return 0;
}

// Runs the requests and waits for the server's answer to them; raises with the X error
// they caused.
template <typename F>
void Checked(Display* display, F&& requests) {
  gXError.clear();
  auto previous = XSetErrorHandler(NoteXError);
  requests();
  // Xlib buffers requests and the server reports errors later. Without this round trip an error
  // could arrive after the previous handler is back, and would not be raised for these requests.
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!gXError.empty()) {
    // The text is moved out and the global cleared before raising, so the next error is noted as a
    // first one again.
    const std::string text = std::move(gXError);
    gXError.clear();
    RaiseError("Область уведомлений не приняла значок: "_cp + text);
  }
}

// Scales an 8-bit value to the width of the mask and shifts it into place. With mask 0xF800, 255
// becomes 31 and gives 0xF800; 128 becomes 3968 / 255 = 15 and gives 0x7800. An empty mask gives
// 0, which also keeps the shift loop from running on without end.
unsigned long Pack(uint8_t value, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  return ((static_cast<unsigned long>(value) * (mask >> shift) / 255UL) << shift) & mask;
}

}  // namespace

struct TX11TrayIcon::TX {
  Display* display = nullptr;
  int screen = 0;
  Window root = 0;
  Window icon = 0;   // while shown
  Window tray = 0;   // the selection's owner that holds the icon; 0 when undocked
  Atom selection = 0, opcode = 0, manager = 0, xembedInfo = 0, netName = 0, utf8 = 0;
  // Says that the icon is wanted, not that a tray holds it: with no tray running it is true while
  // tray is 0, and Poll then docks the icon when a tray appears.
  bool shown = false;
  // In CP1251; WriteName converts it.
  std::string hint;
  TPixelSurface picture;
  // The last size the tray gave. DestroyIcon leaves it alone, so an icon shown again starts at
  // that size.
  int32_t width = kDefaultSize, height = kDefaultSize;

  void MakeIcon();
  void DestroyIcon();
  // Offers the icon to the selection's owner, when there is one.
  void Dock();
  void WriteName();
  void Paint();
};

void TX11TrayIcon::TX::MakeIcon() {
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = ParentRelative;
  // These masks bring the events Poll waits for: Expose, ButtonPress, and with StructureNotifyMask
  // both ConfigureNotify and DestroyNotify.
  attributes.event_mask = ExposureMask | ButtonPressMask | StructureNotifyMask;
  Checked(display, [&] {
    icon = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    // Xlib takes format-32 property data as an array of long, even where long has 64 bits, so the
    // element type must stay long.
    const long info[2] = {0, kXEmbedMapped};  // protocol version 0, mapped
    XChangeProperty(display, icon, xembedInfo, xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
  });
  WriteName();
}

void TX11TrayIcon::TX::DestroyIcon() {
  // Poll zeroes the id when the server reports the window destroyed, so a window already gone is
  // not destroyed a second time.
  if (icon == 0) return;
  XDestroyWindow(display, icon);
  XFlush(display);
  icon = 0;
  tray = 0;
}

void TX11TrayIcon::TX::Dock() {
  // The grab keeps the owner from vanishing between the query and XSelectInput. Otherwise its
  // DestroyNotify could be missed and tray would go on naming a dead window.
  XGrabServer(display);
  const Window owner = XGetSelectionOwner(display, selection);
  if (owner != 0) XSelectInput(display, owner, StructureNotifyMask);
  XUngrabServer(display);
  XFlush(display);
  // Cleared before the request, so that a refusal, which raises out of Checked, leaves the icon
  // undocked.
  tray = 0;
  // No tray is not an error: the icon window stays and waits for a MANAGER announcement.
  if (owner == 0) return;
  Checked(display, [&] {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = owner;
    event.xclient.message_type = opcode;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = kRequestDock;
    event.xclient.data.l[2] = static_cast<long>(icon);
    // With an empty event mask the server delivers the message to the client that created the
    // owner window, which is the tray.
    XSendEvent(display, owner, False, NoEventMask, &event);
  });
  tray = owner;
}

void TX11TrayIcon::TX::WriteName() {
  if (icon == 0) return;
  const std::string utf8Hint = Cp1251ToUtf8(hint);
  XChangeProperty(display, icon, netName, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8Hint.data()),
                  static_cast<int>(utf8Hint.size()));
  // The same text again as the older WM_NAME property, for trays that do not read _NET_WM_NAME.
  XStoreName(display, icon, utf8Hint.c_str());
  XFlush(display);
}

// Composes the icon in memory, the picture stretched over the button-face colour, then converts it
// pixel by pixel to the screen's visual and puts it on the window. Without a window it does
// nothing, so SetPicture may come before SetShown.
void TX11TrayIcon::TX::Paint() {
  if (icon == 0 || width <= 0 || height <= 0) return;
  TPixelSurface surface;
  surface.Width = width;
  surface.Height = height;
  surface.Pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  {
    TCanvas canvas(surface);
    canvas.FillRect(TRect{0, 0, width, height}, clBtnFace);
    if (picture.Width > 0 && picture.Height > 0)
      canvas.AlphaBlend(TRect{0, 0, width, height}, picture,
                      TRect{0, 0, picture.Width, picture.Height}, 255, true);
  }
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  // The image's own buffer, freed by XDestroyImage.
  char* data = static_cast<char*>(std::malloc(static_cast<size_t>(width) * height * 4));
  if (data == nullptr) return;
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  // Until XCreateImage succeeds the buffer still belongs to this method.
  if (image == nullptr) {
    std::free(data);
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = surface.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + x * 4;
      // Surface pixels are blue, green, red in memory, so red is p[2]. XPutPixel takes care of the
      // image's own depth and byte order.
      XPutPixel(image, x, y,
                Pack(p[2], visual->red_mask) | Pack(p[1], visual->green_mask) |
                    Pack(p[0], visual->blue_mask));
    }
  }
  GC gc = XCreateGC(display, icon, 0, nullptr);
  XPutImage(display, icon, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  XFreeGC(display, gc);
  XDestroyImage(image);
  XFlush(display);
}

TX11TrayIcon::TX11TrayIcon(TTrayPress press) : x_(std::make_unique<TX>()), press_(std::move(press)) {
  x_->display = XOpenDisplay(nullptr);
  if (x_->display == nullptr) RaiseError("Нет соединения с X-сервером для значка"_cp);
  x_->screen = DefaultScreen(x_->display);
  x_->root = RootWindow(x_->display, x_->screen);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(x_->screen);
  // False makes the server create the atom when it does not exist yet. The ids are therefore valid
  // even if no tray has run so far, and can be compared with later announcements.
  x_->selection = XInternAtom(x_->display, selection.c_str(), False);
  x_->opcode = XInternAtom(x_->display, "_NET_SYSTEM_TRAY_OPCODE", False);
  x_->manager = XInternAtom(x_->display, "MANAGER", False);
  x_->xembedInfo = XInternAtom(x_->display, "_XEMBED_INFO", False);
  x_->netName = XInternAtom(x_->display, "_NET_WM_NAME", False);
  x_->utf8 = XInternAtom(x_->display, "UTF8_STRING", False);
  // A new tray announces itself on the root window.
  XSelectInput(x_->display, x_->root, StructureNotifyMask);
  XFlush(x_->display);
  timer_ = MainLoop().SetTimer(kPollMs, [this] { Poll(); });
}

TX11TrayIcon::~TX11TrayIcon() {
  // The timer's callback holds this object, so it is stopped before the window and the connection
  // go.
  if (timer_ != 0) MainLoop().KillTimer(timer_);
  x_->DestroyIcon();
  XCloseDisplay(x_->display);
}

void TX11TrayIcon::SetHint(std::string_view hint) {
  x_->hint = std::string(hint);
  x_->WriteName();
}

void TX11TrayIcon::SetPicture(const TPixelSurface& picture) {
  x_->picture = picture;
  x_->Paint();
}

void TX11TrayIcon::SetShown(bool shown) {
  if (!shown) {
    x_->shown = false;
    x_->DestroyIcon();
    return;
  }
  // Showing twice neither makes a second window nor docks again.
  if (x_->shown) return;
  x_->MakeIcon();
  try {
    x_->Dock();
  } catch (...) {
    // After a refusal the window is removed and shown stays false, so a later call starts from the
    // beginning.
    x_->DestroyIcon();
    throw;
  }
  x_->shown = true;
}

bool TX11TrayIcon::Docked() const { return x_->shown && x_->tray != 0; }

unsigned long TX11TrayIcon::NativeWindow() const { return x_->icon; }

void TX11TrayIcon::Poll() {
  Display* display = x_->display;
  // At most what is queued now: a tray that floods the connection cannot hold the loop.
  for (int pending = XPending(display); pending > 0; --pending) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case ClientMessage:
        // Managers of other selections announce themselves with the same message; data.l[1] names
        // the selection, and only the tray's on this screen counts.
        if (event.xclient.window == x_->root && event.xclient.message_type == x_->manager &&
            static_cast<Atom>(event.xclient.data.l[1]) == x_->selection && x_->shown) {
          try {
            x_->Dock();
          } catch (const std::exception&) {
            // The new tray refused the icon: it stays undocked until the next one.
            x_->tray = 0;
          }
        }
        break;
      case DestroyNotify:
        if (event.xdestroywindow.window == x_->tray) x_->tray = 0;
        // Forgetting the id keeps WriteName, Paint and DestroyIcon away from a window that no
        // longer exists.
        if (event.xdestroywindow.window == x_->icon) x_->icon = 0;
        break;
      case ConfigureNotify:
        if (event.xconfigure.window == x_->icon &&
            (event.xconfigure.width != x_->width || event.xconfigure.height != x_->height)) {
          // The tray chooses the size, so it is bounded before Paint allocates by it: a width of
          // 600 is kept as 512, a width of 0 as 1.
          x_->width = std::clamp(event.xconfigure.width, 1, 512);
          x_->height = std::clamp(event.xconfigure.height, 1, 512);
          x_->Paint();
        }
        break;
      case Expose:
        // A count above 0 means more Expose events of the same series follow. Paint redraws the
        // whole icon, so once at the last one is enough.
        if (event.xexpose.window == x_->icon && event.xexpose.count == 0) x_->Paint();
        break;
      case ButtonPress:
        if (event.xbutton.window == x_->icon) {
          // X numbers the buttons left 1, middle 2, right 3; the handler gets left 0, right 1,
          // middle 2. Others, such as the wheel's 4 and 5, become 255 and are dropped.
          const uint8_t button = event.xbutton.button == Button1   ? 0
                                 : event.xbutton.button == Button3 ? 1
                                 : event.xbutton.button == Button2 ? 2
                                                                   : 255;
          if (button != 255 && press_) {
            // Last: the handler may free the icon.
            press_(button, TPoint{event.xbutton.x_root, event.xbutton.y_root});
            // Leaves without touching a member again. Events still queued wait for the next tick
            // of the timer, if the icon is still there.
            return;
          }
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace zn
