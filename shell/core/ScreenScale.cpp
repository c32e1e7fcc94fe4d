#include "shell/core/ScreenScale.h"

#include <utility>

namespace zn {

namespace {

TScreenScaleHook& Hook() {
  static TScreenScaleHook hook;
  return hook;
}

TReportDisplaySizeHook& DisplaySizeHook() {
  static TReportDisplaySizeHook hook;
  return hook;
}

}  // namespace

TScreenScaleHook SetScreenScaleHook(TScreenScaleHook hook) {
  return std::exchange(Hook(), std::move(hook));
}

void UpdateScreenScale(int32_t screenWidth) {
  if (Hook()) Hook()(screenWidth < 0 ? 0 : screenWidth);
}

TReportDisplaySizeHook SetReportDisplaySizeHook(TReportDisplaySizeHook hook) {
  return std::exchange(DisplaySizeHook(), std::move(hook));
}

void SetReportDisplaySize(int32_t width, int32_t height) {
  if (DisplaySizeHook()) DisplaySizeHook()(width < 0 ? 0 : width, height < 0 ? 0 : height);
}

}  // namespace zn
