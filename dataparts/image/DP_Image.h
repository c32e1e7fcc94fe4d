// The image field of designed data forms: it shows a picture attribute of the current
// object and lets the user load it from a file, take it from the camera, pick up a new file
// dropped into the capture folder, view it large, save it to a file or clear it.
//
// The value. The field's part holds the picture as an external atom whose bytes are one
// whole picture cell (cell type 4, its header included); an atom without bytes is no
// picture. A new picture is fitted before it is stored (FitPicture): cropped to the
// centred part of the ratio MaxWidth : MaxHeight and scaled down to MaxWidth x MaxHeight
// when MaxWidth is smaller than its width. With only one limit set there is no crop and a
// picture larger than that limit is scaled down to it keeping its proportions.
//
// Folder capture (run mode, UseCapture). Starting takes a snapshot of the image files of
// the capture folder and its subfolders and lists the folder again every
// kCaptureIntervalMs; the first file not in the snapshot stops capturing. The file is then
// loaded once its writer is done: a non-blocking exclusive flock succeeds and its size did
// not change since the previous try, tried every kCaptureWaitStepMs from a timer and given
// up after kCaptureWaitLimitMs with the error of a file that cannot be read.
//
// Camera. One capture component serves the process (made at the first use, freed by
// UnregisterDPImage); the capture dialog waits for a grabbed frame in the loop's messages,
// at most kCameraWaitMs.
//
// Invariants:
// - The field owns its control from CreateControl until DestroyControl; the capture timer
//   and the clock indicator live only while capturing runs (the indicator, once made, stays
//   a hidden child of the control).
// - Capturing runs only in run mode with UseCapture; leaving run mode stops it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnStoredForm.h"
#include "dataparts/platform/VideoCapture.h"
#include "session/client/DesignContext.h"
#include "shell/DataField.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

class TDeclaration;
class TTimer;
class TZnAction;
class TZnCheckBox;
class TZnPopupMenu;
class TZnSpinEdit;

inline constexpr uint32_t kCaptureIntervalMs = 500;
inline constexpr uint32_t kCaptureWaitStepMs = 100;
inline constexpr uint32_t kCaptureWaitLimitMs = 10000;
inline constexpr uint32_t kCameraWaitMs = 3000;
inline constexpr int32_t kImageFieldSize = 100;
// The log channel of pictures that cannot be shown.
inline constexpr std::string_view kImageLogChannel = "DP_Image";

// --- Fitting -------------------------------------------------------------------------------

// The part of a width x height picture that is kept: the whole picture without both
// limits, else the centred part of the limits' ratio.
TRect FitCropRect(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);
// The size the kept part is stored at.
TSize FitScaledSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);
// A new one-frame picture of the source fitted to the limits.
std::unique_ptr<IZnBitmap> FitPicture(const TPixelSurface& source, bool alpha, int32_t maxWidth,
                                      int32_t maxHeight);
// Whether a value of the kind is a single picture of the declaration's image type or a
// kind of it (false without a declaration or an image type).
bool IsImageValueKind(const TDeclaration* declaration, const TDPTypeFilterRec& rec);

// The image files of a folder and its subfolders (".jpg", ".bmp", ".png" in any case),
// full paths, in the folder listing's order; a folder that cannot be read adds nothing.
std::vector<std::string> ListCaptureFiles(const std::string& folder);
// The capture folder of the settings (common\ImageCaptureFolder, joined to the start
// folder when relative), created when missing; an input/output error when it cannot be.
std::string PrepareCaptureFolder();

// --- TImageCtrl ----------------------------------------------------------------------------

class TImageCtrl : public TZnImagePanel {
  ZN_CLASS(TImageCtrl, TZnImagePanel)

 public:
  // A sunken frame of width 1.
  explicit TImageCtrl(TComponent* owner = nullptr);
};

// --- TDImage -------------------------------------------------------------------------------

class TDImage : public TEditableDataFieldCustom {
  ZN_CLASS(TDImage, TEditableDataFieldCustom)

 public:
  explicit TDImage(TComponent* owner = nullptr);
  ~TDImage() override;

  // --- Published properties ---
  bool UseCapture = false;
  int32_t MaxWidth = 0;
  int32_t MaxHeight = 0;

  TImageCtrl* ImageCtrl() const { return ctrl_; }
  TZnPopupMenu& PopupMenu() const { return *popup_; }
  TZnAction& LoadAction() const { return *load_; }
  TZnAction& ViewAction() const { return *view_; }
  TZnAction& CaptureAction() const { return *capture_; }
  TZnAction& CameraAction() const { return *camera_; }
  TZnAction& ClearAction() const { return *clear_; }
  TZnAction& SaveAction() const { return *save_; }
  // Whether the control shows a picture.
  bool HasPicture() const;

  // --- Folder capture ---
  bool Capturing() const { return captureTimer_ != nullptr; }
  const std::vector<std::string>& Snapshot() const { return snapshot_; }
  // The clock indicator; nil until capturing first started.
  TZnImagePanel* Indicator() const { return indicator_; }
  // The file waited for; empty when none.
  const std::string& PendingFile() const { return pending_; }
  // Starts or stops capturing (only in run mode with UseCapture).
  void ToggleCapture();
  void StopCapture();

  // --- The actions' work ---
  void LoadFromFile();
  // Decodes the file by its extension, fits and stores it.
  void LoadFile(const std::string& fileName);
  void ViewImage();
  void CaptureFromCamera();
  void ClearImage();
  void SaveImage();
  // Fits the picture and stores it.
  void StoreSurface(const TPixelSurface& surface, bool alpha);
  // Packs the picture into the part's value, applies it and fires the after-apply event.
  void StorePicture(IZnBitmap& picture);

  // --- Class operations ---
  static bool ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec);
  static bool ClassCanPlaceIn(const TClassInfo& cls, TCustomScenarioEntity* owner);
  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindImage(const TClassInfo& cls);
  static int32_t ClassFieldKindCode(const TClassInfo& cls);

  // --- Overrides ---
  void CreateControl() override;
  void DestroyControl() override;
  void DataPartAttach() override;
  void ShowValue() override;
  void UpdateRunState() override;
  void UpdateControl() override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;

 private:
  void MakeActions();
  void RebuildPopup();
  void UpdateActionsVisibility();
  void UpdateLook();
  void CaptureTick();
  void WaitTick();
  void ShowIndicator(bool shown);

  TImageCtrl* ctrl_ = nullptr;       // owned from CreateControl
  TZnPopupMenu* popup_ = nullptr;    // owned by the field
  TZnAction* load_ = nullptr;        // the six, owned by the field
  TZnAction* view_ = nullptr;
  TZnAction* capture_ = nullptr;
  TZnAction* camera_ = nullptr;
  TZnAction* clear_ = nullptr;
  TZnAction* save_ = nullptr;
  TZnImagePanel* indicator_ = nullptr;  // a child of the control
  std::unique_ptr<TTimer> captureTimer_;
  std::vector<std::string> snapshot_;
  std::string folder_;
  // The new file waited for, its size at the previous try and the time waited.
  std::unique_ptr<TTimer> waitTimer_;
  std::string pending_;
  int64_t pendingSize_ = -1;
  uint32_t waited_ = 0;
};

// --- TDImagePropPanel ----------------------------------------------------------------------

class TDImagePropPanel : public TSEPropPanel {
  ZN_CLASS(TDImagePropPanel, TSEPropPanel)

 public:
  explicit TDImagePropPanel(TComponent* owner = nullptr);

  TZnCheckBox& CaptureCheck() const { return *capture_; }
  TZnSpinEdit& WidthEdit() const { return *width_; }
  TZnSpinEdit& HeightEdit() const { return *height_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TDImage* Field() const;

  TZnCheckBox* capture_ = nullptr;  // children
  TZnSpinEdit* width_ = nullptr;
  TZnSpinEdit* height_ = nullptr;
};

// --- TImageViewForm ------------------------------------------------------------------------

class TImageViewForm : public TZnStoredForm {
  ZN_CLASS(TImageViewForm, TZnStoredForm)

 public:
  explicit TImageViewForm(TComponent* owner = nullptr);

  TZnImagePanel& Panel() const { return *panel_; }
  TZnPopupMenu& Menu() const { return *menu_; }
  TZnAction& SaveAction() const { return *save_; }
  // Shows a copy of the image.
  void SetImage(const TZnImage& image);

 private:
  TZnImagePanel* panel_ = nullptr;  // a child of the client panel
  TZnPopupMenu* menu_ = nullptr;    // owned by the form
  TZnAction* save_ = nullptr;       // owned by the form
};

// --- The camera dialogs --------------------------------------------------------------------

class TCapPropDialog : public TZnPropDialog {
  ZN_CLASS(TCapPropDialog, TZnPropDialog)

 public:
  using TZnPropDialog::TZnPropDialog;
};

class TImageCamCaptureDialog : public TZnPropDialog {
  ZN_CLASS(TImageCamCaptureDialog, TZnPropDialog)

 public:
  explicit TImageCamCaptureDialog(TComponent* owner = nullptr);
  ~TImageCamCaptureDialog() override;

  int32_t MaxWidth = 0;
  int32_t MaxHeight = 0;

  TZnAction& SetupAction() const { return *setup_; }
  TZnAction& DeviceAction() const { return *device_; }
  TZnImagePanel& Preview() const { return *preview_; }
  // The format chosen when the dialog was shown.
  const TVideoFormat& Format() const { return format_; }
  // The fitted picture of the last frame; nil before one arrived.
  IZnBitmap* Picture() const { return picture_.get(); }
  std::unique_ptr<IZnBitmap> TakePicture() { return std::move(picture_); }

  // Binds the process's capture component ("Камера не подключена!..." when none is
  // present), selects the first device and its best format and starts the preview.
  void StartCamera();
  // OK grabs one frame and waits for it.
  void ExecuteDialogAction(TZnAction& action) override;
  void FrameArrived(const TPixelSurface& frame);

 protected:
  void ModalResultChanging(int32_t& result) override;

 private:
  void GrabAndWait();
  void StopCamera();

  TZnAction* setup_ = nullptr;   // owned by the dialog
  TZnAction* device_ = nullptr;
  TZnImagePanel* preview_ = nullptr;  // a child of the property area
  TVideoFormat format_;
  std::unique_ptr<IZnBitmap> picture_;
  bool started_ = false;
  bool frameArrived_ = false;
};

// The process's capture component; nil until the first camera capture.
TVideoCapture* ImageCaptureComponent();

// --- Start-up ------------------------------------------------------------------------------

// TDImage in the scenario-entity classes and the field registry, its published
// properties and the log channel; after the standard fields. Nested calls count.
void RegisterDPImage();
void UnregisterDPImage();

}  // namespace zn
