// A Gantt chart control on the headless backend: the control fills the panel fixture's
// 300 x 200 root; rows of a fixed height are filled directly, with bands given dates.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "controls/core/tests/PanelFixture.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/gantt/GanttCtrl.h"

namespace zn::testing {

// A row of a fixed height.
class TFixedGanttRow : public TZnGanttTreeItem {
 public:
  explicit TFixedGanttRow(int32_t height) : height_(height) {}
  void Measure(TSize& size) override {
    TZnGanttTreeItem::Measure(size);
    size.cy = height_;
  }

 private:
  int32_t height_;
};

class GanttTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ctrl_ = Make<TZnGanttTreeCtrl>(TRect{0, 0, 300, 200});
    // The splitter at a third: the chart gets the room to show its scales.
    ctrl_->Splitter().SetPosition(3333);
    Pump();
  }

  TZnGanttTreeCtrl& Ctrl() { return *ctrl_; }
  TZnGanttPanel& Chart() { return ctrl_->Chart(); }
  TZnGanttTree& Tree() { return ctrl_->Tree(); }
  TWinControl& ChartClient() { return Chart().ClientPanel(); }

  TFixedGanttRow* AddRow(int32_t height = 40, TObject* parent = nullptr) {
    auto* row = CreateTreeItem<TFixedGanttRow>(parent != nullptr ? parent : &Tree(), height);
    return row;
  }
  TZnGanttBand* AddBand(TZnGanttTreeItem* row, double start, double end, TColor color = 0xC80000) {
    auto band = std::make_unique<TZnGanttBand>(row);
    band->SetStartDate(start);
    band->SetEndDate(end);
    band->SetBandColor(color);
    TZnGanttBand* raw = band.get();
    row->SetElement(row->ElementCount(), std::move(band));
    return raw;
  }
  // Writes a part of the control's pixels, enlarged, to ZN_GUI_DUMP (when set).
  void DumpZoomed(TWinControl& control, const std::string& name, const TRect& part, int32_t factor) {
    const char* folder = std::getenv("ZN_GUI_DUMP");
    if (folder == nullptr || *folder == 0) return;
    TPixelSurface shot = Shot(control);
    TPixelSurface big;
    big.Width = (part.Right - part.Left) * factor;
    big.Height = (part.Bottom - part.Top) * factor;
    big.Pixels.assign(static_cast<size_t>(big.Width) * big.Height * 4, 0xFF);
    TCanvas canvas(big);
    canvas.StretchBlt(TRect{0, 0, big.Width, big.Height}, shot, part);
    SavePng(big, std::string(folder) + "/" + name + ".png");
  }
  // Paints what is pending and answers the chart client's pixel.
  TColor ChartAt(int32_t x, int32_t y) {
    Pump();
    return At(ChartClient(), x, y);
  }

 private:
  TZnGanttTreeCtrl* ctrl_ = nullptr;
};

}  // namespace zn::testing
