// JPEG through libjpeg-turbo.
//
// libjpeg reports a fatal error by calling error_exit, which must not return; it jumps
// back to the frame that started the work (setjmp). The frames it jumps over are
// libjpeg's own C frames, and the starting frame's only object is made before the
// setjmp and outlives it, so the jump skips no destructor. The message
// is copied out before the jump and raised as the system's error afterwards.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {

namespace {

struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, error->Message);
  std::longjmp(error->Jump, 1);
}

// Warnings (for example a file cut short, which libjpeg fills with grey) are not fatal
// to libjpeg; a damaged file is refused here instead of shown half grey.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0) OnJpegError(info);
}

jpeg_error_mgr* InitError(TJpegError& error) {
  jpeg_error_mgr* manager = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = OnJpegError;
  error.Manager.emit_message = OnJpegMessage;
  error.Message[0] = 0;
  return manager;
}

[[noreturn]] void RaiseJpeg(const char* message) {
  RaiseErrorFmt("Ошибка JPEG: %s"_cp, {message});
}

}  // namespace

namespace {

// The state of one decoding or encoding, on the heap: what the code between setjmp and
// longjmp changes is then no local variable of the jumping frame.
struct TJpegDecode {
  jpeg_decompress_struct Info{};
  TJpegError Error;
  TDecodedImage Result;
};

struct TJpegEncode {
  jpeg_compress_struct Info{};
  TJpegError Error;
  unsigned char* Buffer = nullptr;
  unsigned long Size = 0;
  ~TJpegEncode() { std::free(Buffer); }
};

}  // namespace

TDecodedImage DecodeJpeg(const uint8_t* data, std::size_t size) {
  auto d = std::make_unique<TJpegDecode>();
  d->Info.err = InitError(d->Error);
  if (setjmp(d->Error.Jump)) {
    jpeg_destroy_decompress(&d->Info);
    RaiseJpeg(d->Error.Message);
  }
  jpeg_create_decompress(&d->Info);
  jpeg_mem_src(&d->Info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->Info, TRUE);
  const int64_t width = d->Info.image_width, height = d->Info.image_height;
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      width * height > kMaxImagePixels) {
    jpeg_destroy_decompress(&d->Info);
    CheckImageSize(width, height);
  }
  d->Info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&d->Info);
  TPixelSurface& s = d->Result.Surface;
  s.Width = static_cast<int32_t>(d->Info.output_width);
  s.Height = static_cast<int32_t>(d->Info.output_height);
  s.Pixels.resize(static_cast<std::size_t>(s.Width) * s.Height * 4);
  while (d->Info.output_scanline < d->Info.output_height) {
    JSAMPROW row = s.Row(static_cast<int32_t>(d->Info.output_scanline));
    jpeg_read_scanlines(&d->Info, &row, 1);
  }
  jpeg_finish_decompress(&d->Info);
  jpeg_destroy_decompress(&d->Info);
  return std::move(d->Result);
}

std::vector<uint8_t> EncodeJpeg(const TPixelSurface& surface, int32_t quality) {
  CheckImageSize(surface.Width, surface.Height);
  auto e = std::make_unique<TJpegEncode>();
  e->Info.err = InitError(e->Error);
  if (setjmp(e->Error.Jump)) {
    jpeg_destroy_compress(&e->Info);
    RaiseJpeg(e->Error.Message);
  }
  jpeg_create_compress(&e->Info);
  jpeg_mem_dest(&e->Info, &e->Buffer, &e->Size);
  e->Info.image_width = static_cast<JDIMENSION>(surface.Width);
  e->Info.image_height = static_cast<JDIMENSION>(surface.Height);
  e->Info.input_components = 4;
  e->Info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&e->Info);
  jpeg_set_quality(&e->Info, quality < 0 ? 0 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&e->Info, TRUE);
  while (e->Info.next_scanline < e->Info.image_height) {
    // libjpeg does not write through the row pointer.
    JSAMPROW row = const_cast<uint8_t*>(surface.Row(static_cast<int32_t>(e->Info.next_scanline)));
    jpeg_write_scanlines(&e->Info, &row, 1);
  }
  jpeg_finish_compress(&e->Info);
  std::vector<uint8_t> out(e->Buffer, e->Buffer + e->Size);
  jpeg_destroy_compress(&e->Info);
  return out;
}

}  // namespace zn
