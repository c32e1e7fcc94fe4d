// The canvas against cairo alone: the paint figure's scene (PaintBenchSupport.h) drawn N
// times through the canvas, with a base clip and origin per child as a paint pass sets
// them, and N times by cairo straight onto one surface. Prints the median time of a
// scene for each, their ratio (goal: at most 2), and checks that both give the same
// pixels.
//
//   zn_canvas_bench [N]   (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/PaintBenchSupport.h"

using namespace zn;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void Fail(const char* text) {
  std::fprintf(stderr, "zn_canvas_bench: %s\n", text);
  std::exit(1);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 200;
  if (n <= 0) Fail("N must be positive");
  const std::vector<bench::TPaintChild> scene = bench::PaintScene();

  cairo_surface_t* bare = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bench::kPaintWidth,
                                                     bench::kPaintHeight);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bench::kPaintWidth,
                                                       bench::kPaintHeight);
  if (cairo_surface_status(bare) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
    Fail("no cairo surface");
  cairo_t* cr = cairo_create(bare);
  TCanvas canvas(target);

  std::vector<double> bareTimes, canvasTimes;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    bench::PaintBareCairo(cr, scene);
    auto t1 = Clock::now();
    bench::PaintWithCanvas(canvas, scene);
    auto t2 = Clock::now();
    bareTimes.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    canvasTimes.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }

  const int stride = cairo_image_surface_get_stride(bare);
  const bool same = std::memcmp(cairo_image_surface_get_data(bare), cairo_image_surface_get_data(target),
                                static_cast<std::size_t>(stride) * bench::kPaintHeight) == 0;
  const double b = Median(bareTimes), c = Median(canvasTimes);
  std::printf("scene: %zu children of 40 x 25 on %d x %d, %d runs\n", scene.size(), bench::kPaintWidth,
              bench::kPaintHeight, n);
  std::printf("cairo alone:  %9.1f us a scene\n", b);
  std::printf("canvas:       %9.1f us a scene\n", c);
  std::printf("ratio canvas / cairo: %.2f (goal <= 2)\n", c / b);
  std::printf("pixels equal: %s\n", same ? "yes" : "NO");
  cairo_destroy(cr);
  cairo_surface_destroy(bare);
  cairo_surface_destroy(target);
  return same ? 0 : 1;
}
