#include "shell/core/ScreenScale.h"

#include <utility>

namespace zn {

namespace {

TScreenScaleHook& Hook() {
  static TScreenScaleHook hook;
  return hook;
}

}  // namespace

TScreenScaleHook SetScreenScaleHook(TScreenScaleHook hook) {
  return std::exchange(Hook(), std::move(hook));
}

void UpdateScreenScale(int32_t screenWidth) {
  if (Hook()) Hook()(screenWidth < 0 ? 0 : screenWidth);
}

}  // namespace zn
