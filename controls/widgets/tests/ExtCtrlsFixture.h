// The controls of ZnExtCtrls on the headless backend with the standard skin current and
// the image manager's stores open (check boxes show pictures of the resource store).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/images/tests/ImageFixture.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {

class ExtCtrlsTest : public PanelTestOn<test::ImageTest> {
 protected:
  void SetUp() override {
    PanelTestOn<test::ImageTest>::SetUp();
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
  }
  void TearDown() override {
    SetSimpleDrag(false);
    PanelTestOn<test::ImageTest>::TearDown();
  }

  void Key(uint16_t key, uint8_t shift = 0) {
    Backend().QueueKey(key, shift);
    Pump();
  }
  void Focus(TWinControl& c) {
    c.SetFocus();
    Pump();
  }
  // Counts the frees of a panel.
  void WatchFree(TZnCustomPanel& panel, int& frees) {
    panel.Properties().OnDestroy = [&frees](TObject*) { ++frees; };
  }
};

}  // namespace zn::testing
