// The standard capture component: Video4Linux devices through their ioctl interface.
//
// A selected device streams through kBufferCount memory-mapped buffers while the preview
// runs. A timer of the window layer takes each filled buffer without waiting (the device
// is opened non-blocking), converts it to a 32-bit picture, hands it to OnPreview and, when
// a frame was asked for, to OnFrame, and gives the buffer back. Every size the driver
// reports is checked against the mapped buffer before a pixel is read.
#include "dataparts/platform/VideoCapture.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "controls/platform/Timers.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {

namespace {

constexpr int32_t kMaxDevices = 64;
// The count asked of the driver, which may grant another one; MapBuffers accepts up to four times
// as many.
constexpr uint32_t kBufferCount = 2;
// About 30 polls a second (1000 / 33).
constexpr uint32_t kPollIntervalMs = 33;
// Bounds on what a driver lists, so that a broken one cannot keep the loop busy.
constexpr uint32_t kMaxPixelFormats = 64;
constexpr uint32_t kMaxFrameSizes = 64;

// While empty, CreateVideoCapture looks for real devices.
TVideoCaptureFactory gFactory;

// A signal may interrupt the call before it has done anything, so EINTR repeats it. Other errors,
// EAGAIN among them, go back to the caller with errno set.
int Ioctl(int fd, unsigned long request, void* arg) {
  int result;
  do {
    result = ::ioctl(fd, request, arg);
  } while (result < 0 && errno == EINTR);
  return result;
}

// The text is made from errno as it stands at the call, which is why Poll puts the saved value
// back after its cleanup.
[[noreturn]] void RaiseDeviceError(const std::string& what) {
  RaiseError(what + ": " + std::strerror(errno));
}

// The bit count of a pixel format the component converts; 0 for others.
int32_t BitCountOf(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
      return 16;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
    // Compressed formats count by their decoded picture, so ChooseVideoFormat ranks them above
    // 16-bit YUYV.
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
      return 24;
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
      return 32;
    default:
      return 0;
  }
}

// The YUYV sums can leave the byte range: luma 255 with neutral chroma gives (298 * 239 + 128) >>
// 8 = 278, which becomes 255.
uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// Returns false for a format it does not know, a size out of bounds or data too short for the
// picture, leaving the output as it was. An exception from the JPEG decoder passes through to the
// caller.
bool ConvertVideoFrame(uint32_t fourcc, int32_t width, int32_t height, uint32_t stride, const uint8_t* data,
                       std::size_t size, TPixelSurface& out) {
  // A JPEG carries its own dimensions, so width, height and stride are not consulted here.
  if (fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG) {
    out = DecodeJpeg(data, size).Surface;
    return true;
  }
  const int32_t bytes = BitCountOf(fourcc) / 8;
  if (bytes == 0) return false;
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
  // YUYV packs two pixels in four bytes: an odd width still takes a whole last pair.
  const std::size_t pixelBytes = fourcc == V4L2_PIX_FMT_YUYV ? static_cast<std::size_t>((width + 1) / 2) * 4
                                                             : static_cast<std::size_t>(width) * bytes;
  // The driver's stride wins when rows are padded; a stride of 0 or one too small falls back to
  // packed rows. YUYV at width 5 needs 12 bytes, so a stride of 16 gives 16 and a stride of 0
  // gives 12.
  const std::size_t rowBytes = std::max<std::size_t>(stride, pixelBytes);
  // A partly filled buffer is refused here, before any row is read: 640 x 480 YUYV without padding
  // needs 614400 bytes.
  if (rowBytes * static_cast<std::size_t>(height) > size) return false;
  out = MakeSurface(width, height, 0, 0, 0, 255);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = data + rowBytes * static_cast<std::size_t>(y);
    uint8_t* dst = out.Row(y);
    for (int32_t x = 0; x < width; ++x, dst += 4) {
      switch (fourcc) {
        case V4L2_PIX_FMT_YUYV: {
          // Four bytes hold luma, U, luma, V for two neighbours that share the chroma. For x = 3
          // the pair starts at byte 4 and the luma is its third byte.
          const uint8_t* pair = src + (x / 2) * 4;
          const int32_t c = (x % 2 == 0 ? pair[0] : pair[2]) - 16;
          const int32_t d = pair[1] - 128;
          const int32_t e = pair[3] - 128;
          // Fixed-point conversion with 8 fractional bits; adding 128 rounds before the shift.
          // Luma runs from 16 to 235: with neutral chroma, 16 gives 0 and 235 gives (298 * 219 +
          // 128) >> 8 = 255. The output order is blue, green, red.
          dst[0] = Clamp((298 * c + 516 * d + 128) >> 8);
          dst[1] = Clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
          dst[2] = Clamp((298 * c + 409 * e + 128) >> 8);
          break;
        }
        case V4L2_PIX_FMT_RGB24:
          dst[0] = src[x * 3 + 2], dst[1] = src[x * 3 + 1], dst[2] = src[x * 3];
          break;
        case V4L2_PIX_FMT_BGR24:
          dst[0] = src[x * 3], dst[1] = src[x * 3 + 1], dst[2] = src[x * 3 + 2];
          break;
        default:  // the 32-bit formats: blue, green, red, unused
          dst[0] = src[x * 4], dst[1] = src[x * 4 + 1], dst[2] = src[x * 4 + 2];
          break;
      }
      // The picture is opaque in every format; a fourth source byte is ignored.
      dst[3] = 255;
    }
  }
  return true;
}

namespace {

class TV4L2Capture final : public TVideoCapture {
 public:
  struct TDevice {
    std::string Path;
    std::string Name;
  };

  explicit TV4L2Capture(std::vector<TDevice> devices) : devices_(std::move(devices)) {}
  ~TV4L2Capture() override { CloseDevice(); }

  std::vector<std::string> Devices() const override {
    std::vector<std::string> names;
    for (const TDevice& d : devices_) names.push_back(d.Name);
    return names;
  }

  // The index is checked first, so a wrong one leaves the current device running. Past that point
  // the old device is closed, even if opening the new one fails.
  void SelectDevice(int32_t index) override {
    if (index < 0 || index >= static_cast<int32_t>(devices_.size())) RaiseError("Устройство захвата не найдено"_cp);
    CloseDevice();
    fd_ = ::open(devices_[static_cast<std::size_t>(index)].Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) RaiseDeviceError(devices_[static_cast<std::size_t>(index)].Path);
    ListFormats();
  }

  std::vector<TVideoFormat> Formats() const override {
    std::vector<TVideoFormat> list;
    for (const TFormat& f : formats_) list.push_back(f.Format);
    return list;
  }

  // The comparison does not see the FourCC: when two pixel formats yield equal entries, the one
  // the driver listed first is taken. A running preview keeps its format, since the choice is read
  // only by StartPreview.
  void SetFormat(const TVideoFormat& format) override {
    for (const TFormat& f : formats_)
      if (f.Format == format) {
        chosen_ = f;
        return;
      }
    RaiseError("Формат захвата не поддерживается"_cp);
  }

  void StartPreview() override {
    if (fd_ < 0) RaiseError("Устройство захвата не выбрано"_cp);
    if (streaming_) return;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<uint32_t>(chosen_.Format.Width);
    fmt.fmt.pix.height = static_cast<uint32_t>(chosen_.Format.Height);
    fmt.fmt.pix.pixelformat = chosen_.FourCC;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (Ioctl(fd_, VIDIOC_S_FMT, &fmt) < 0) RaiseDeviceError("VIDIOC_S_FMT");
    // The driver may adjust the requested size and pixel format instead of failing, so the values
    // it wrote back are the ones frames are converted with. The format is checked again below for
    // the same reason.
    width_ = static_cast<int32_t>(fmt.fmt.pix.width);
    height_ = static_cast<int32_t>(fmt.fmt.pix.height);
    stride_ = fmt.fmt.pix.bytesperline;
    fourcc_ = fmt.fmt.pix.pixelformat;
    if (BitCountOf(fourcc_) == 0) RaiseError("Формат захвата не поддерживается"_cp);
    // The buffers are mapped and queued before streaming starts, so that the driver has somewhere
    // to put the first frame.
    MapBuffers();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
      UnmapBuffers();
      RaiseDeviceError("VIDIOC_STREAMON");
    }
    streaming_ = true;
    // The timer comes last: a failure in any earlier step leaves nothing polling.
    timer_ = std::make_unique<TTimer>();
    timer_->SetInterval(kPollIntervalMs);
    timer_->SetOnTimer([this](TTimer&) { Poll(); });
  }

  void StopPreview() override {
    // Polling ends before the buffers go away. The flag is cleared before anything can raise, so a
    // repeated call returns at once, and the error of the driver is raised only after the buffers
    // are released.
    timer_.reset();
    if (!streaming_) return;
    streaming_ = false;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const bool stopped = Ioctl(fd_, VIDIOC_STREAMOFF, &type) == 0;
    UnmapBuffers();
    if (!stopped) RaiseDeviceError("VIDIOC_STREAMOFF");
  }

  // Only marks the wish; the picture comes later through OnFrame, from Poll. Several calls before
  // the next converted frame yield one OnFrame.
  bool GrabFrame() override {
    if (!streaming_) return false;
    wanted_ = true;
    return true;
  }

  bool HasDriverDialog(int32_t) const override { return false; }
  void ShowDriverDialog(int32_t) override {}

 private:
  struct TFormat {
    TVideoFormat Format;
    uint32_t FourCC = 0;
  };
  struct TBuffer {
    void* Start = MAP_FAILED;
    std::size_t Length = 0;
  };

  // Replaces the format list with what the open device offers and the component can convert, and
  // preselects the first entry, so StartPreview works without SetFormat.
  void ListFormats() {
    formats_.clear();
    for (uint32_t i = 0; i < kMaxPixelFormats; ++i) {
      v4l2_fmtdesc desc{};
      desc.index = i;
      desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // The driver reports the end of its list as an error, so a failure here ends the enumeration
      // normally; the same holds for the sizes below.
      if (Ioctl(fd_, VIDIOC_ENUM_FMT, &desc) < 0) break;
      const int32_t bits = BitCountOf(desc.pixelformat);
      if (bits == 0) continue;
      for (uint32_t k = 0; k < kMaxFrameSizes; ++k) {
        v4l2_frmsizeenum size{};
        size.index = k;
        size.pixel_format = desc.pixelformat;
        if (Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          AddFormat(bits, size.discrete.width, size.discrete.height, desc.pixelformat);
        } else {
          // A range: its largest size stands for it.
          AddFormat(bits, size.stepwise.max_width, size.stepwise.max_height, desc.pixelformat);
          break;
        }
      }
    }
    if (formats_.empty()) RaiseError("Устройство захвата не предлагает поддерживаемых форматов"_cp);
    chosen_ = formats_.front();
  }

  void AddFormat(int32_t bits, uint32_t width, uint32_t height, uint32_t fourcc) {
    // The limits are compared unsigned, before the casts, so a huge value from the driver cannot
    // turn negative and slip through.
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(kMaxImageSide) ||
        height > static_cast<uint32_t>(kMaxImageSide))
      return;
    formats_.push_back({{bits, static_cast<int32_t>(width), static_cast<int32_t>(height)}, fourcc});
  }

  void MapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(fd_, VIDIOC_REQBUFS, &request) < 0) RaiseDeviceError("VIDIOC_REQBUFS");
    if (request.count == 0) RaiseError("Устройство захвата не выделило буферов"_cp);
    // At most 8 buffers are mapped, however many the driver granted.
    const uint32_t count = std::min(request.count, kBufferCount * 4);
    for (uint32_t i = 0; i < count; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) {
        UnmapBuffers();
        RaiseDeviceError("VIDIOC_QUERYBUF");
      }
      TBuffer mapped;
      mapped.Length = buffer.length;
      mapped.Start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
      if (mapped.Start == MAP_FAILED) {
        UnmapBuffers();
        RaiseDeviceError("mmap");
      }
      // Appended in index order, so the position in the list equals the driver's buffer index,
      // which Poll relies on. A failed mapping never gets here, and the cleanup sees only real
      // ones.
      buffers_.push_back(mapped);
      if (Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
        UnmapBuffers();
        RaiseDeviceError("VIDIOC_QBUF");
      }
    }
  }

  // The mappings go first, as a driver may refuse to free buffers that are still mapped. The count
  // left at 0 in the request is what asks for the release; without it the next VIDIOC_S_FMT could
  // be refused as busy.
  void UnmapBuffers() {
    for (TBuffer& b : buffers_)
      if (b.Start != MAP_FAILED) ::munmap(b.Start, b.Length);
    buffers_.clear();
    if (fd_ < 0) return;
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    Ioctl(fd_, VIDIOC_REQBUFS, &request);  // freeing the driver's buffers; nothing to report
  }

  // Takes every filled buffer without waiting; the latest one is shown.
  void Poll() {
    // One turn per buffer at most, so a fast device cannot hold the window loop. The size is read
    // anew each turn, so a handler that stops the preview also ends the loop.
    for (std::size_t turn = 0; turn < buffers_.size(); ++turn) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      if (Ioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
        // No filled buffer is waiting: the normal end of a poll.
        if (errno == EAGAIN) return;
        // A device that fails (unplugged, say) is reported once: the preview stops.
        const int error = errno;
        Abandon();
        errno = error;
        RaiseDeviceError("VIDIOC_DQBUF");
      }
      TPixelSurface frame;
      bool converted = false;
      if (buffer.index < buffers_.size()) {
        const TBuffer& mapped = buffers_[buffer.index];
        // The driver's byte count is not taken beyond the mapping.
        const std::size_t used = std::min<std::size_t>(buffer.bytesused, mapped.Length);
        try {
          converted = ConvertVideoFrame(fourcc_, width_, height_, stride_, static_cast<const uint8_t*>(mapped.Start), used,
                                   frame);
        } catch (...) {
          // The buffer goes back even when decoding fails; otherwise each damaged frame would cost
          // one buffer until the driver had none left to fill.
          Ioctl(fd_, VIDIOC_QBUF, &buffer);
          throw;
        }
      }
      // Requeued before the handlers run: the frame is a converted copy, so the driver may refill
      // the buffer while they work.
      if (Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
        const int error = errno;
        Abandon();
        errno = error;
        RaiseDeviceError("VIDIOC_QBUF");
      }
      // An unconverted frame leaves a pending grab in force, and the next good frame serves it.
      if (!converted) continue;
      if (OnPreview) OnPreview(frame);
      if (wanted_) {
        // Cleared before the call, so the handler can ask for another frame from inside OnFrame.
        wanted_ = false;
        if (OnFrame) OnFrame(frame);
      }
    }
  }

  // Stops streaming after a failure of the device; its own errors add nothing.
  void Abandon() {
    try {
      StopPreview();
    } catch (const std::exception&) {
    }
  }

  // Also runs from the destructor, so the errors of stopping are swallowed. Streaming ends while
  // the descriptor is still open, since both the stop and the buffer release need it.
  void CloseDevice() {
    Abandon();  // the device goes anyway; nothing is left to undo
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::vector<TDevice> devices_;
  int fd_ = -1;
  std::vector<TFormat> formats_;
  // What StartPreview will ask for; the fields from width_ to fourcc_ hold what the driver settled
  // on.
  TFormat chosen_;
  std::vector<TBuffer> buffers_;
  bool streaming_ = false;
  bool wanted_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t stride_ = 0;
  uint32_t fourcc_ = 0;
  std::unique_ptr<TTimer> timer_;
};

// The video devices that capture, in number order.
std::vector<TV4L2Capture::TDevice> FindDevices() {
  std::vector<TV4L2Capture::TDevice> found;
  for (int32_t n = 0; n < kMaxDevices; ++n) {
    const std::string path = "/dev/video" + std::to_string(n);
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Numbers may have gaps, so a node that does not open is skipped and the search goes on.
    if (fd < 0) continue;
    v4l2_capability caps{};
    if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
      // One physical device can have several nodes. Where the driver fills device_caps, they
      // describe this node alone, while capabilities covers the whole device and could let in a
      // node that does not capture.
      const uint32_t mode = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
      if ((mode & V4L2_CAP_VIDEO_CAPTURE) != 0 && (mode & V4L2_CAP_STREAMING) != 0) {
        const char* card = reinterpret_cast<const char*>(caps.card);
        // The length is bounded by the field, in case the name fills it without a terminating
        // zero.
        found.push_back({path, std::string(card, strnlen(card, sizeof caps.card))});
      }
    }
    ::close(fd);
  }
  return found;
}

}  // namespace

// An empty factory brings back the search for devices.
void SetVideoCaptureFactory(TVideoCaptureFactory factory) { gFactory = std::move(factory); }

// A factory's result is returned as it is, nil included. Otherwise nil means that no capture
// device was found; the list is taken once, so a device plugged in later needs a new object.
std::unique_ptr<TVideoCapture> CreateVideoCapture() {
  if (gFactory) return gFactory();
  std::vector<TV4L2Capture::TDevice> devices = FindDevices();
  if (devices.empty()) return nullptr;
  return std::make_unique<TV4L2Capture>(std::move(devices));
}

// Returns an index into the list, or -1 for an empty one.
int32_t ChooseVideoFormat(const std::vector<TVideoFormat>& formats) {
  int32_t best = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(formats.size()); ++i) {
    const TVideoFormat& f = formats[static_cast<std::size_t>(i)];
    if (best < 0) {
      best = i;
      continue;
    }
    const TVideoFormat& b = formats[static_cast<std::size_t>(best)];
    // Depth outranks size: 24 bits at 640 x 480 beat 16 bits at 1920 x 1080. At equal depth both
    // sides must be larger, so 1280 x 480 does not replace 640 x 480, and on a tie the earlier
    // entry stays.
    if (f.BitCount > b.BitCount || (f.BitCount == b.BitCount && f.Width > b.Width && f.Height > b.Height)) best = i;
  }
  return best;
}

}  // namespace zn
