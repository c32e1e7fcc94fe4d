#include "controls/core/Controls.h"

#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/images/ZnImage.h"

namespace zn {

namespace {

bool gStarted = false;

}  // namespace

void InitializeControls() {
  if (gStarted) return;
  RegisterImageManager();
  RegisterSkinTools();
  RegisterZnControls();
  gStarted = true;
}

void FinalizeControls() {
  if (!gStarted) return;
  gStarted = false;
  UnregisterZnControls();
  UnregisterSkinTools();
  UnregisterImageManager();
}

}  // namespace zn
