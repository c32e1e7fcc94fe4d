/*
 * Runs the registration steps behind one flag, so a repeated start or stop returns at once. The
 * flag is set after the last registration and cleared before the first removal, which keeps the
 * pair balanced.
 */
#include "devices/Devices.h"

#include "devices/trdListener.h"
#include "devices/uFRDriver.h"
#include "devices/znAdapterCustom.h"
#include "devices/znCmdServer.h"
#include "devices/znShtrihMFrkAdapter.h"

namespace zn {

namespace {

bool gStarted = false;

}  // namespace

void InitializeDevices() {
  if (gStarted) return;
  RegisterFRDriver();
  RegisterZnAdapterCustom();
  RegisterZnShtrihMFrkAdapter();
  RegisterZnCmdServer();
  devicelistener::RegisterTrdListener();
  gStarted = true;
}

void FinalizeDevices() {
  if (!gStarted) return;
  gStarted = false;
  devicelistener::UnregisterTrdListener();
  UnregisterZnCmdServer();
  UnregisterZnShtrihMFrkAdapter();
  UnregisterZnAdapterCustom();
  UnregisterFRDriver();
}

}  // namespace zn
