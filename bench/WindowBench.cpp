// The window layer's benchmark: input routing through the SDL2 backend against a bare
// SDL event loop, and paint passes of the headless backend against cairo alone.
//
// Input: N mouse-motion events are pushed into SDL's queue (dummy video driver) and
// drained by a bare SDL_PollEvent loop; then the same events go through the SDL2 backend,
// which routes each as WM_MOUSEMOVE (with its WM_SETCURSOR) to a window 4 levels deep,
// each level holding 50 siblings with the path's window tested last. Events and messages
// per second (medians over batches of 20,000, the two loops taking turns) and their ratio
// (goal: the backend at least half the bare rate).
//
// Paint: the paint scene of bench/PaintBenchSupport.h (a 1000 x 700 top-level with 1,000
// children, each filling and framing itself) as windows of the headless backend. A full
// paint pass against cairo drawing the same fills and frames on one surface (goal at most
// 2x); the pass after one invalidated child among 1,000 against one among 10 (goal at most
// 1.5x). Each figure is the median of R runs.
//
//     zn_window_bench [N events, default 500000] [R runs, default 50]
#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "bench/PaintBenchSupport.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/SdlBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"

namespace zn::bench {
namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point from) {
  return std::chrono::duration<double>(TClock::now() - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// SDL's queue holds at most 65,535 events: they go in batches.
constexpr int kBatch = 20000;

void PushMotions(uint32_t windowId, int count, int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = windowId;
  for (int i = 0; i < count; ++i) {
    e.motion.x = x + (i & 1);
    e.motion.y = y;
    if (SDL_PushEvent(&e) != 1) {
      std::fprintf(stderr, "SDL_PushEvent: %s\n", SDL_GetError());
      std::exit(1);
    }
  }
}

// --- Input ------------------------------------------------------------------------------

void InputBench(int events) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  InitializeWindowLayer(std::make_unique<TSdlBackend>());
  auto* sdl = static_cast<TSdlBackend*>(&WindowBackend());
  int64_t routed = 0;
  auto proc = [&routed](TWindowHandle w, TMessage& m) {
    if (m.Msg == WM_MOUSEMOVE) ++routed;
    if (m.Msg == WM_SETCURSOR) {
      m.Result = 1;  // the target sets its cursor
      return;
    }
    DefWindowProc(w, m);
  };
  TCreateParams p;
  p.Bounds = TRect{0, 0, 1000, 800};
  p.Style = WS_VISIBLE | WS_CLIPCHILDREN;
  const TWindowHandle top = CreateWindow(p);
  TWindowHandle parent = top;
  TWindowHandle target = 0;
  for (int level = 0; level < 4; ++level) {
    // The path's window first (at the back), then 49 siblings in front of it elsewhere.
    const int size = 400 - level * 80;
    p.Parent = parent;
    p.Style = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    p.Bounds = TRect{10, 10, 10 + size, 10 + size};
    p.Proc = proc;
    const TWindowHandle path = CreateWindow(p);
    for (int i = 1; i < 50; ++i) {
      p.Bounds = TRect{10 + size + 2 + i, 10, 12 + size + i + 1, 12};
      p.Proc = nullptr;
      CreateWindow(p);
    }
    parent = target = path;
  }
  MainLoop().ProcessMessages();
  const uint32_t id = SDL_GetWindowID(sdl->NativeWindow(top));
  const TPoint at = ClientToScreen(target, TPoint{5, 5});

  // Batches alternate between the two loops, so that both see the same machine; each
  // figure is the median of the batches' rates.
  std::vector<double> bareRates, layerRates;
  for (int done = 0; done < events; done += kBatch) {
    const int n = std::min(kBatch, events - done);
    PushMotions(id, n, at.X, at.Y);
    auto start = TClock::now();
    SDL_Event e;
    int taken = 0;
    while (SDL_PollEvent(&e) == 1) taken += e.type == SDL_MOUSEMOTION;
    bareRates.push_back(taken / Seconds(start));
    if (taken != n) std::fprintf(stderr, "bare loop took %d of %d events\n", taken, n);
    PushMotions(id, n, at.X, at.Y);
    const int64_t before = routed;
    start = TClock::now();
    MainLoop().ProcessMessages();
    layerRates.push_back(static_cast<double>(routed - before) / Seconds(start));
  }
  FinalizeWindowLayer();
  const double bareRate = Median(bareRates);
  const double layerRate = Median(layerRates);
  std::printf("input: %d events\n", events);
  std::printf("  bare SDL_PollEvent loop:        %12.0f events/s\n", bareRate);
  std::printf("  SDL2 backend to depth 4 (x50):  %12.0f messages/s (%lld routed)\n", layerRate,
              static_cast<long long>(routed));
  std::printf("  ratio backend/bare:             %12.2f (goal >= 0.5)\n", layerRate / bareRate);
}

// --- Paint --------------------------------------------------------------------------------

struct TPaintScene {
  TWindowHandle Top = 0;
  std::vector<TWindowHandle> Children;
};

TPaintScene BuildPaintScene(const std::vector<TPaintChild>& children) {
  TPaintScene scene;
  TCreateParams p;
  p.Bounds = TRect{0, 0, kPaintWidth, kPaintHeight};
  p.Style = WS_VISIBLE | WS_CLIPCHILDREN;
  p.Proc = [](TWindowHandle w, TMessage& m) {
    if (m.Msg != WM_PAINT) return DefWindowProc(w, m);
    if (TCanvas* c = BeginPaint(w)) c->FillRect(GetClientRect(w), 0x00F0F0F0);
  };
  scene.Top = CreateWindow(p);
  for (const TPaintChild& child : children) {
    p.Parent = scene.Top;
    p.Bounds = child.Bounds;
    p.Style = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    p.Proc = [child](TWindowHandle w, TMessage& m) {
      if (m.Msg != WM_PAINT) return DefWindowProc(w, m);
      TCanvas* c = BeginPaint(w);
      if (c == nullptr) return;
      const TRect client = GetClientRect(w);
      c->Brush.Style = TBrushStyle::bsSolid;
      c->Brush.Color = child.Fill;
      c->FillRect(client);
      c->Brush.Color = child.Frame;
      c->FrameRect(client);
    };
    scene.Children.push_back(CreateWindow(p));
  }
  MainLoop().ProcessMessages();
  return scene;
}

// The median seconds of one paint pass after `invalidate`.
double TimePass(int runs, const std::function<void()>& invalidate) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    invalidate();
    const auto start = TClock::now();
    MainLoop().ProcessMessages();
    times.push_back(Seconds(start));
  }
  return Median(times);
}

void PaintBench(int runs) {
  const std::vector<TPaintChild> children = PaintScene(1000);
  // Cairo alone.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPaintWidth, kPaintHeight);
  std::vector<double> bare;
  for (int i = 0; i < runs; ++i) {
    const auto start = TClock::now();
    cairo_t* cr = cairo_create(surface);
    PaintBareCairo(cr, children);
    cairo_destroy(cr);
    bare.push_back(Seconds(start));
  }
  cairo_surface_destroy(surface);

  InitializeWindowLayer(std::make_unique<THeadlessBackend>());
  TPaintScene scene = BuildPaintScene(children);
  const double full = TimePass(runs, [&] {
    InvalidateRect(scene.Top, nullptr, false);
    for (TWindowHandle c : scene.Children) InvalidateRect(c, nullptr, false);
  });
  // Both scenes repaint the same ten children in turn (the first ten of the scene lie
  // alike in both), so that their pixels are as near in the cache and only the number
  // of siblings differs.
  size_t k = 0;
  const double oneOf1000 = TimePass(runs * 20, [&] {
    InvalidateRect(scene.Children[(k++ * 3) % 10], nullptr, false);
  });
  // For comparison: children all over the surface, whose pixels are farther in memory.
  k = 0;
  const double spread = TimePass(runs * 20, [&] {
    InvalidateRect(scene.Children[(k++ * 37) % scene.Children.size()], nullptr, false);
  });
  FinalizeWindowLayer();

  InitializeWindowLayer(std::make_unique<THeadlessBackend>());
  TPaintScene small = BuildPaintScene(PaintScene(10));
  k = 0;
  const double oneOf10 = TimePass(runs * 20, [&] {
    InvalidateRect(small.Children[(k++ * 3) % 10], nullptr, false);
  });
  FinalizeWindowLayer();

  const double bareMedian = Median(bare);
  std::printf("paint: 1000 x 700, %zu children, median of %d runs\n", children.size(), runs);
  std::printf("  cairo alone:                    %10.3f ms\n", bareMedian * 1e3);
  std::printf("  full headless paint pass:       %10.3f ms\n", full * 1e3);
  std::printf("  ratio pass/cairo:               %10.2f (goal <= 2)\n", full / bareMedian);
  std::printf("  one invalid child of 1,000:     %10.3f us\n", oneOf1000 * 1e6);
  std::printf("  one invalid child of 10:        %10.3f us\n", oneOf10 * 1e6);
  std::printf("  ratio 1,000/10:                 %10.2f (goal <= 1.5)\n", oneOf1000 / oneOf10);
  std::printf("  one of 1,000 anywhere (cache):  %10.3f us\n", spread * 1e6);
}

}  // namespace
}  // namespace zn::bench

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  try {
    zn::bench::InputBench(events);
    zn::bench::PaintBench(runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
