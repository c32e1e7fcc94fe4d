// The code editor with the ZnL highlighter on the headless backend: one letter typed into
// a word and taken back again, each followed by the repaint, at line 100 of a 200-line
// script and at line 10,000 of a 20,000-line one. The keystroke's cost (scanning the
// changed lines again and painting the visible ones) should not grow with the script.
//
//   zn_code_edit_bench [keystrokes]   (default 400)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ControlBenchSupport.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/platform/Messages.h"
#include "controls/widgets/ZnCodeEdit.h"
#include "foundation/Foundation.h"
#include "foundation/platform/MainLoop.h"
#include "script/editor/SynHighlighterZnL.h"

namespace zn {
namespace {

using TClock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A script of the lines, each a little of everything the highlighter colours.
std::string Script(int32_t lines) {
  std::string text;
  for (int32_t i = 0; i < lines; ++i)
    text += i % 4 == 0 ? "(* step " + std::to_string(i) + " *)\r\n"
            : i % 4 == 1 ? "if total > 0 then total := DB::GET(%{Order.Sum}, \"list\");\r\n"
            : i % 4 == 2 ? "  foreach item do count := count + 1; // tally\r\n"
                         : "return value;\r\n";
  return text;
}

double KeystrokeMs(int32_t lines, int32_t line, int32_t keystrokes) {
  auto backend = std::make_unique<THeadlessBackend>();
  THeadlessBackend* input = backend.get();
  const TWindowHandle top = bench::StartControlBench(std::move(backend), std::make_unique<TSkinStandart>(), 800, 600);
  TSynZnLSyn highlighter;
  auto* root = new TZnCustomPanel();
  root->SetBounds(0, 0, 800, 600);
  root->SetParentWindow(top);
  auto* edit = new TZnCodeEdit();
  edit->SetBounds(0, 0, 800, 600);
  edit->SetParent(root);
  edit->SetHighlighter(&highlighter);
  edit->SetText(Script(lines));
  edit->SetFocus();
  // Inside the word "total" of the line.
  const int32_t target = line - line % 4 + 1;
  edit->SetCaretXY(TZnCaretPos{5, target});
  edit->SetTopLine(target - 10);
  MainLoop().ProcessMessages();
  std::vector<double> times;
  for (int32_t i = 0; i < keystrokes; ++i) {
    const auto start = TClock::now();
    if (i % 2 == 0) input->QueueText("a");
    else input->QueueKey(VK_BACK);
    MainLoop().ProcessMessages();
    times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
  }
  if (edit->Line(target).substr(0, 8) != "if total") std::fprintf(stderr, "the line changed: %s\n", edit->Line(target).c_str());
  delete root;
  bench::EndControlBench();
  return Median(times);
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  const int32_t keystrokes = argc > 1 ? std::clamp(std::atoi(argv[1]), 2, 100000) : 400;
  zn::InitializeFoundation();
  const double shortMs = zn::KeystrokeMs(200, 100, keystrokes);
  const double longMs = zn::KeystrokeMs(20000, 10000, keystrokes);
  std::printf("TZnCodeEdit, 800 x 600, median of %d keystrokes with the repaint\n", keystrokes);
  std::printf("line 100 of 200 lines: %.3f ms   line 10,000 of 20,000 lines: %.3f ms   ratio %.2f (goal: within 1.5)\n",
              shortMs, longMs, longMs / shortMs);
  zn::FinalizeFoundation();
  return 0;
}
