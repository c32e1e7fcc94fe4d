/*
 * Starts and stops the parts of the control set through two fixed lists of calls, with one flag
 * between them. The flag makes a repeated start or an unmatched stop return at once, and after a
 * stop the set can be started again. It is a plain bool without a lock, so both functions belong
 * on one thread.
 */
#include "controls/core/Controls.h"

#include "controls/core/SizeEditor.h"
#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnDocking.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnForms.h"
#include "controls/images/ZnImage.h"
#include "controls/images/ZnLiteSkin.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnTextContainer.h"

namespace zn {

namespace {

bool gStarted = false;

}  // namespace

void InitializeControls() {
  if (gStarted) return;
  RegisterImageManager();
  RegisterSkinTools();
  RegisterStandardSkin();
  RegisterLiteSkin();
  RegisterZnControls();
  RegisterTextContainer();
  RegisterActions();
  RegisterEditCtrls();
  RegisterForms();
  RegisterDialogs();
  RegisterSizeEditors();
  RegisterDocking();
  gStarted = true;
}

void FinalizeControls() {
  if (!gStarted) return;
  // Cleared before the calls, so that a nested call of this function returns at once.
  gStarted = false;
  UnregisterDocking();
  UnregisterDialogBuilder();
  UnregisterSizeEditors();
  UnregisterDialogs();
  UnregisterForms();
  UnregisterEditCtrls();
  UnregisterActions();
  UnregisterTextContainer();
  UnregisterZnControls();
  UnregisterSkinTools();
  UnregisterImageManager();
}

}  // namespace zn
