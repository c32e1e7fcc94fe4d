// The window layer's start and end: the layer over the main loop, its backend, its
// application object and the foundation's user-interface hooks.
#include "controls/platform/WindowLayer.h"

#include "controls/platform/Application.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/WindowCore.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/Errors.h"

namespace zn {

namespace {

// Null means that no layer runs; CoreOrNull hands that null on, while Core raises on it.
std::unique_ptr<TWindowCore> gCore;
// Lives apart from the core, so a hook set before the layer starts is picked up at start and
// outlasts FinalizeWindowLayer.
std::function<void(std::string_view text)> gMessageHook;

// The message hook is copied in as it stands at the call, so a later change takes effect only when
// the hooks are built and installed again, as SetMessageBoxHook does.
TUiHooks LayerHooks() {
  TUiHooks hooks;
  hooks.ShowMessage = gMessageHook;
  hooks.GetCursorPos = [](TPoint& position) {
    // Without a running layer this hook answers false, whereas the screen and clipboard hooks go
    // through Core and raise.
    TWindowCore* core = CoreOrNull();
    if (core == nullptr) return false;
    position = core->Backend->CursorPos();
    return true;
  };
  hooks.GetShiftState = [] { return GetShiftState(); };
  hooks.PostChar = [](TWindowHandle window, char c) {
    // A char may be signed: without the cast to uint8_t the byte 0xE0 could be widened as -32
    // instead of 224.
    PostMessage(window, WM_CHAR, static_cast<uint8_t>(c), 1);
  };
  hooks.GetScreenRect = [](bool workArea) {
    TWindowCore& core = Core();
    return workArea ? core.Backend->WorkArea() : core.Backend->ScreenRect();
  };
  hooks.SetClipRect = [](TCanvasHandle canvas, const TRect& rect) {
    if (canvas != nullptr) static_cast<TCanvas*>(canvas)->SelectClipRect(rect);
  };
  hooks.ClearClipRect = [](TCanvasHandle canvas) {
    if (canvas != nullptr) static_cast<TCanvas*>(canvas)->ResetClip();
  };
  hooks.SetClipboardText = [](std::string_view text, uint32_t localeId) {
    Core().Backend->SetClipboardText(text, localeId);
  };
  hooks.GetClipboardText = [] { return Core().Backend->GetClipboardText(); };
  return hooks;
}

}  // namespace

TWindowCore::TWindowCore(std::unique_ptr<TWindowBackend> backend)
    : Backend(std::move(backend)), Loop(&MainLoop()), LoopThread(std::this_thread::get_id()) {}

TWindowCore::~TWindowCore() = default;

TWindowCore* CoreOrNull() {
  return gCore.get();
}

TWindowCore& Core() {
  if (!gCore) throw EZnException("Оконный слой не запущен"_cp);
  return *gCore;
}

void InitializeWindowLayer(std::unique_ptr<TWindowBackend> backend) {
  if (gCore) throw EZnException("Оконный слой уже запущен"_cp);
  if (!backend) throw EZnException("Оконному слою не дан показ окон"_cp);
  gCore = std::make_unique<TWindowCore>(std::move(backend));
  // gCore is already set here, so code run by the application's constructor can call Core.
  gCore->Application = std::make_unique<TApplication>(*gCore->Loop);
  gCore->Loop->SetTargets(gCore.get());
  gCore->Loop->SetSource(gCore.get());
  InstallUiHooks(LayerHooks());
}

void SetMessageBoxHook(std::function<void(std::string_view text)> hook) {
  gMessageHook = std::move(hook);
  if (gCore) InstallUiHooks(LayerHooks());
}

void FinalizeWindowLayer() {
  if (!gCore) return;
  TWindowCore& core = *gCore;
  // The neutral hooks go in first, so nothing that runs while the windows are destroyed reaches
  // the layer through them. gCore itself stays set until the end, because destroying windows still
  // needs the core.
  InstallUiHooks(TUiHooks{});
  // The windows go front to back; each takes its children along.
  while (!core.TopLevels.empty()) core.Destroy(*core.TopLevels.back());
  core.StopBlink();
  // The loop was given plain pointers to the core; both are cleared before the core is freed.
  core.Loop->SetSource(nullptr);
  core.Loop->SetTargets(nullptr);
  gCore.reset();
}

bool WindowLayerRunning() {
  return gCore != nullptr;
}

TWindowBackend& WindowBackend() {
  return *Core().Backend;
}

}  // namespace zn
