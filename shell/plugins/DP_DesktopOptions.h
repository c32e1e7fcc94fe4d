// The desktop background: the editor of a desktop painter (two colours and a picture),
// the option page with the user's and the system desktop, and the plug-in that offers
// "Настройка" on a right press on the desktop in run mode.
//
// The client application owns the system painter, stored under "Painter" of its
// configuration store when it changes; the client session owns the user's painter,
// stored with the session's desktop layout once the layout is marked changed.
//
// The wallpaper of the desktop environment has no source on this platform
// (GetWallpaperFile answers nothing), so "Взять с рабочего стола Windows" leaves the
// picture as it is unless a file is known and exists.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "controls/widgets/ZnDesktopPainter.h"
#include "session/core/SC_Plugins.h"
#include "shell/plugins/AppOptions.h"

namespace zn {

class TClientSession;
class TZnAction;
class TZnButton;
class TZnDesktopPanel;
class TZnImagePanel;
class TZnPageControl;
class TZnPopupMenu;
class TZnPropHostDialog;

inline constexpr std::string_view kDesktopDialogName = "DesktopPropDialog";

class TDesktopOptions : public TZnPropPanelCustom {
  ZN_CLASS(TDesktopOptions, TZnPropPanelCustom)

 public:
  explicit TDesktopOptions(TComponent* owner = nullptr);
  ~TDesktopOptions() override;

  TDesktopPainterImage* Painter() const { return painter_; }
  // Not owned; the caller keeps it alive while bound.
  void SetPainter(TDesktopPainterImage* painter) { painter_ = painter; }

  TZnButton& Color1Button() const { return *color1_; }
  TZnButton& Color2Button() const { return *color2_; }
  TZnButton& LoadButton() const { return *load_; }
  TZnButton& WallpaperButton() const { return *wallpaper_; }
  TZnButton& ClearButton() const { return *clear_; }
  TZnImagePanel& ImageView() const { return *view_; }
  TColor Color1() const { return colors_[0]; }
  TColor Color2() const { return colors_[1]; }
  // The view's picture; nil when it shows none.
  TZnImage* ViewImage() const;

  // The painter's colours and a copy of its picture.
  void LoadControls() override;
  // The painter's colours and a copy of the view's picture.
  void ApplyChanges() override;

  // The buttons' steps.
  void ChooseColor(int32_t index);
  void ChoosePicture();
  void TakeWallpaper();
  void ClearPicture();
  // The picture of a bmp, jpg, png or ico file into the view; an unreadable file raises.
  void LoadPictureFile(std::string_view fileName);

 private:
  void SetButtonColor(int32_t index, TColor color);

  TDesktopPainterImage* painter_ = nullptr;
  TColor colors_[2] = {0, 0};
  TZnButton* color1_ = nullptr;  // children
  TZnButton* color2_ = nullptr;
  TZnButton* load_ = nullptr;
  TZnButton* wallpaper_ = nullptr;
  TZnButton* clear_ = nullptr;
  TZnImagePanel* view_ = nullptr;
};

class TDesktopAppOptPanel : public TAppOptPropPanelCustom {
  ZN_CLASS(TDesktopAppOptPanel, TAppOptPropPanelCustom)

 public:
  explicit TDesktopAppOptPanel(TComponent* owner = nullptr);

  TZnPageControl& Pages() const { return *pages_; }
  TDesktopOptions& UserOptions() const { return *user_; }
  TDesktopOptions& SystemOptions() const { return *system_; }
  // The application whose painters the tabs edit; nil: the client application.
  TCustomApplication* Application = nullptr;

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TCustomApplication* App() const;
  TClientSession* Session() const;

  TZnPageControl* pages_ = nullptr;  // children
  TDesktopOptions* user_ = nullptr;
  TDesktopOptions* system_ = nullptr;
};

class TDesktopUserOptPlugin : public TCoreClientPlugin {
  ZN_CLASS(TDesktopUserOptPlugin, TCoreClientPlugin)

 public:
  TDesktopUserOptPlugin();
  ~TDesktopUserOptPlugin() override;

  const std::string Caption;
  const std::string ImageName = "desktop";
  const std::string Category;

  TZnAction& SetupAction() const { return *action_; }
  // Made on first use.
  TZnPopupMenu* DesktopMenu() const { return menu_; }

  void SessionStarted() override;
  // Hears the desktop's button presses from now on.
  void HookDesktop(TZnDesktopPanel& desktop);
  // The modal dialog over the session's painter; OK marks the layout changed.
  void ShowDesktopDialog();

 private:
  TClientSession* Session() const;
  void OnFormOpened(TObject* sender, intptr_t param);
  void OnDesktopMouse(TObject* sender, intptr_t param);

  TZnAction* action_ = nullptr;  // components of the plug-in
  TZnPopupMenu* menu_ = nullptr;
};

// The plug-in class and the page; the option page registry must exist.
void RegisterDesktopOptions();

}  // namespace zn
