// The camera of the form data parts: one capture component over the system's video
// devices, which shows a preview, offers the formats of its device and delivers single
// frames as 32-bit pictures.
//
// The component is made by the installed factory (SetVideoCaptureFactory); the standard
// factory opens the Video4Linux devices (/dev/video0 .. /dev/video63) that capture video
// and answers nil when there is none, which callers report as "no camera". Tests install
// a factory of their own that makes a fake device.
//
// Frames. GrabFrame asks for the next frame and returns at once; the frame arrives later
// through OnFrame on the main loop (never inside GrabFrame). A component that cannot grab
// answers false. Formats carry the bit count of the device's pixel format (16 for YUYV,
// 24 for RGB and JPEG streams, 32 for 32-bit RGB) and the frame size.
//
// Main thread only; the standard component polls its device from a timer of the window
// layer and never blocks the loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/blobs/ZnImageServices.h"

namespace zn {

struct TVideoFormat {
  int32_t BitCount = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TVideoFormat&) const = default;
};

class TVideoCapture {
 public:
  virtual ~TVideoCapture() = default;

  // The names of the capture devices; never empty for a component the factory made.
  virtual std::vector<std::string> Devices() const = 0;
  // Opens the device of the index (0-based); the device's error when it cannot be opened.
  virtual void SelectDevice(int32_t index) = 0;
  // The formats of the selected device, in the device's order.
  virtual std::vector<TVideoFormat> Formats() const = 0;
  virtual void SetFormat(const TVideoFormat& format) = 0;
  // The preview runs between these; StopPreview does nothing when none runs.
  virtual void StartPreview() = 0;
  virtual void StopPreview() = 0;
  // Asks for one frame; false when the device refuses.
  virtual bool GrabFrame() = 0;
  // Whether the device has the settings dialog of the number; Video4Linux devices have
  // none.
  virtual bool HasDriverDialog(int32_t number) const = 0;
  virtual void ShowDriverDialog(int32_t number) = 0;

  // A frame that arrived; the surface is valid during the call.
  std::function<void(const TPixelSurface& frame)> OnFrame;
  // The latest preview frame arrived; nil when the component shows none.
  std::function<void(const TPixelSurface& frame)> OnPreview;
};

using TVideoCaptureFactory = std::function<std::unique_ptr<TVideoCapture>()>;

// nullptr restores the standard factory.
void SetVideoCaptureFactory(TVideoCaptureFactory factory);
// A new component of the installed factory; nil when no camera is present.
std::unique_ptr<TVideoCapture> CreateVideoCapture();

// A frame of the device's pixel format (a fourcc of Video4Linux: YUYV, RGB24, BGR24,
// 32-bit BGR, MJPEG or JPEG) as a 32-bit picture; false when the bytes do not fill
// height rows of stride (at least width pixels) bytes, or the format is another one.
bool ConvertVideoFrame(uint32_t fourcc, int32_t width, int32_t height, uint32_t stride, const uint8_t* data,
                       std::size_t size, TPixelSurface& out);

// The format with the highest bit count and, among those, the largest width and height
// (each strictly larger than the best so far; ties keep the earlier one); -1 for none.
int32_t ChooseVideoFormat(const std::vector<TVideoFormat>& formats);

}  // namespace zn
