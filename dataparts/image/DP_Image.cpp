/*
 * Lets a data field take a picture from a file, a watched folder or a camera, fits it to the
 * field's size limits and stores it as a cell inside an external atom of the data part. Showing
 * goes the opposite way: the atom's bytes are checked, decoded and handed to the control. The
 * folder watch runs on two timers in turn, one to find a new file and one to wait for its writer.
 * Camera dialogs share one capture component, so a dialog must detach its handlers before it goes
 * away.
 */
#include "dataparts/image/DP_Image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageBitmap.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Timers.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "dataparts/fields/DP_DataFields.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/PublishedProps.h"
#include "foundation/platform/Streams.h"
#include "objectmodel/access/omImageTypePlugin.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "store/blobs/ZnImageImport.h"

namespace zn {

namespace {

constinit TUnitLog gLog("DP_Image");
int32_t gStarts = 0;
// Made on first use of the camera and kept between dialogs; the last UnregisterDPImage frees it.
std::unique_ptr<TVideoCapture> gCapture;

constexpr uint32_t kFieldPanelOptions = opSizeEditor | opDesign | opFullRepaint;
constexpr uint16_t kImageStyle = 9;
constexpr int32_t kImageBorder = 5;
constexpr int32_t kIndicatorSize = 16;
constexpr int32_t kCameraSettingsDialog = 3;
constexpr int32_t kPictureCellType = 4;
constexpr int32_t kSavedJpegQuality = 100;
constexpr std::string_view kClockImage = "folder::::types\\clock";

// Narrower than what LoadFile takes: an .ico file can be loaded by hand but does not trigger the
// folder watch.
bool IsCaptureName(std::string_view name) {
  for (std::string_view pattern : {"*.jpg", "*.bmp", "*.png"})
    if (MatchesFilePattern(name, pattern)) return true;
  return false;
}

// Appends to the list in directory order, descending into subfolders. The start folder has depth
// 0, so depth 32 is still listed and 33 is not. A folder that cannot be read adds nothing and
// raises no error.
void ListInto(const std::string& folder, std::vector<std::string>& files, int32_t depth) {
  // Links to folders are not followed, so a loop of links cannot keep the timer busy.
  constexpr int32_t kMaxDepth = 32;
  std::vector<TDirEntry> entries;
  if (depth > kMaxDepth || !ListDirectory(folder, entries)) return;
  for (const TDirEntry& entry : entries) {
    const std::string path = IncludeTrailingPathDelimiter(folder) + entry.Name;
    if (entry.IsDir) {
      if (!entry.IsLink) ListInto(path, files, depth + 1);
    } else if (IsCaptureName(entry.Name)) {
      files.push_back(path);
    }
  }
}

// A copy of the rectangle of the source.
TPixelSurface CopyRect(const TPixelSurface& source, const TRect& rect) {
  // The rectangle is not clipped, so the caller must keep it inside the source.
  const int32_t width = rect.Right - rect.Left;
  const int32_t height = rect.Bottom - rect.Top;
  TPixelSurface out = MakeSurface(width, height, 0, 0, 0, 0);
  // Copied row by row because the two surfaces may differ in width; a pixel takes 4 bytes.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(out.Row(y), source.Row(rect.Top + y) + static_cast<std::size_t>(rect.Left) * 4,
                static_cast<std::size_t>(width) * 4);
  return out;
}

// The picture's first frame at the size: resampled where the picture and the size allow
// it, nearest pixels otherwise (a side below 2).
std::unique_ptr<IZnBitmap> ScalePicture(IZnBitmap& picture, const TSize& size) {
  if (auto* bitmap = dynamic_cast<TZnBitmap*>(&picture)) {
    if (std::unique_ptr<TZnBitmap> scaled = bitmap->Resample(0, size.cx, size.cy)) return scaled;
  }
  std::unique_ptr<IZnBitmap> out = ImageServices()->NewBitmap();
  // The pixels below are copied unconverted, so the new bitmap has to carry the source's format
  // flags.
  out->SetFormatFlags(picture.FormatFlags());
  out->SetFrameSize(size.cx, size.cy);
  out->SetFrameCount(1);
  const uint8_t* src = picture.FramePixels(0);
  uint8_t* dst = out->FramePixels(0);
  for (int32_t y = 0; y < size.cy; ++y) {
    // Nearest pixel by integer division: 10 source rows over 4 target rows take rows 0, 2, 5 and
    // 7. The 64-bit product cannot overflow for large sides, and y below the target height keeps
    // the result inside the source.
    const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * picture.FrameHeight() / size.cy);
    for (int32_t x = 0; x < size.cx; ++x) {
      const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * picture.FrameWidth() / size.cx);
      std::memcpy(dst + (static_cast<std::size_t>(y) * size.cx + x) * 4,
                  src + (static_cast<std::size_t>(sy) * picture.FrameWidth() + sx) * 4, 4);
    }
  }
  return out;
}

// A new cell copied from an external atom's bytes: one whole picture cell.
PCell PictureCellOf(const void* data, int32_t size) {
  // The length is tested before the header is read, since shorter data has no complete header.
  if (data == nullptr || size < CELL_HEADER_SIZE) RaiseError("Ячейка не изображение"_cp);
  PCell view = static_cast<PCell>(const_cast<void*>(data));
  // The size recorded in the cell must equal the atom's size, which refuses cut-off data and
  // trailing bytes alike.
  if (CellGetSize(view) != size || CellGetType(view) != kPictureCellType) RaiseError("Ячейка не изображение"_cp);
  // The new cell belongs to the caller, who releases it with CellFree.
  return CellCreate(kPictureCellType, CellGetData(view), size - CELL_HEADER_SIZE);
}

// Whether the file's writer is done: nobody holds a lock on it and its size is the one of
// the previous try (then -1 or the size go to lastSize).
bool WriterFinished(const std::string& path, int64_t& lastSize) {
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer, as this runs from a
  // timer.
  const int fd = ::open(ToOsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    lastSize = -1;
    return false;
  }
  bool finished = false;
  // LOCK_NB answers at once instead of waiting. The lock is advisory, so a writer that takes none
  // is not noticed here; the size comparison covers that case.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
      // Compared before the old size is overwritten. Starting from -1, sizes 3000, 5000, 5000
      // finish on the third try; a failed try sets -1 again, so two equal readings in a row are
      // needed.
      finished = info.st_size == lastSize;
      lastSize = info.st_size;
    } else {
      lastSize = -1;
    }
    ::flock(fd, LOCK_UN);
  } else {
    lastSize = -1;
  }
  ::close(fd);
  return finished;
}

TVideoCapture& CaptureComponent() {
  if (!gCapture) gCapture = CreateVideoCapture();
  // A component without devices is dropped rather than kept, so the next attempt creates a new one
  // and can find a camera plugged in meanwhile.
  if (!gCapture || gCapture->Devices().empty()) {
    gCapture.reset();
    RaiseError("Камера не подключена!\r Установите драйвера и подключите камеру."_cp);
  }
  return *gCapture;
}

// The image of a picture, made over a copy of its cell.
std::unique_ptr<TZnImage> ImageOfPicture(IZnBitmap& picture) {
  // The cell is ours to free, both after the image has taken its copy and when taking it fails.
  PCell cell = picture.SaveToCell();
  auto image = std::make_unique<TZnImage>();
  try {
    image->BasePart().SetSourceCell(cell);
  } catch (...) {
    CellFree(cell);
    throw;
  }
  CellFree(cell);
  return image;
}

// Asks for a file name and writes the image by its extension (JPEG at quality 100), then
// shows the notice; nothing for no image or a cancelled dialog.
void SaveImageToFile(TZnImage* image) {
  // SaveImage passes nil when the field has no control; that counts as an empty image too.
  if (TZnImage::IsEmpty(image)) return;
  TFileDialogParams params;
  params.Title = "Сохранение изображения"_cp;
  params.DefaultExt = "*.png";
  params.Filter = "BMP|*.bmp|PNG|*.png|JPG|*.jpg";
  params.Options = fdOverwritePrompt;
  std::string file;
  if (!SaveFileDialog(params, file)) return;
  TZnImageImport::ExportToFile(*image, file, kSavedJpegQuality);
  ShowInfoNotice(file, "Файл сохранен"_cp);
}

}  // namespace

// --- Fitting -----------------------------------------------------------------------------------

TRect FitCropRect(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight) {
  // The proportion is defined by two limits together; with one of them missing nothing is cropped.
  if (maxWidth <= 0 || maxHeight <= 0) return TRect{0, 0, width, height};
  // The largest centred rectangle of the wanted proportion. For 1600x1200 and limits 300x400 the
  // ratio is 0.75: full width would need a height of 2133, more than there is, so the height stays
  // 1200, the width becomes 900 and the left edge 350.
  const double ratio = static_cast<double>(maxWidth) / maxHeight;
  int32_t cropWidth = width;
  int32_t cropHeight = static_cast<int32_t>(std::nearbyint(width / ratio));
  if (height < cropHeight) {
    cropWidth = static_cast<int32_t>(std::nearbyint(height * ratio));
    cropHeight = height;
  }
  // Rounding an extreme ratio can give 0, which is raised to 1 here. std::clamp needs an upper
  // bound not below 1, so width and height must be positive.
  cropWidth = std::clamp(cropWidth, 1, width);
  cropHeight = std::clamp(cropHeight, 1, height);
  const int32_t left = (width - cropWidth) / 2;
  const int32_t top = (height - cropHeight) / 2;
  return TRect{left, top, left + cropWidth, top + cropHeight};
}

// Gives the final size for a picture that FitCropRect has already brought to the limits'
// proportion. A zero or negative limit counts as none.
TSize FitScaledSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight) {
  const int32_t limitW = std::max(maxWidth, 0);
  const int32_t limitH = std::max(maxHeight, 0);
  if (limitW > 0 && limitH > 0) {
    // Comparing widths is enough, as the cropped picture has the same proportion as the limits:
    // 900x1200 with limits 300x400 becomes 300x400, while 150x200 keeps its size.
    if (limitW < width) return TSize{limitW, limitH};
  } else if (limitW > 0) {
    // With one limit the other side follows in proportion: 1600x1200 at width 800 gives 800x600.
    // The lower bound of 1 matters for thin pictures, as 2000x1 at width 100 would round to height
    // 0.
    if (limitW < width)
      return TSize{limitW, std::max(1, static_cast<int32_t>(std::nearbyint(static_cast<double>(height) * limitW / width)))};
  } else if (limitH > 0) {
    if (limitH < height)
      return TSize{std::max(1, static_cast<int32_t>(std::nearbyint(static_cast<double>(width) * limitH / height))), limitH};
  }
  return TSize{width, height};
}

std::unique_ptr<IZnBitmap> FitPicture(const TPixelSurface& source, bool alpha, int32_t maxWidth, int32_t maxHeight) {
  // Checked first because the cropping below divides and clamps by these sides.
  CheckImageSize(source.Width, source.Height);
  // Cropping comes before scaling: it settles the proportion, so that the scaling to both limits
  // does not distort the picture. Limits of 0 and 0 leave the shape and size as they are.
  const TRect crop = FitCropRect(source.Width, source.Height, maxWidth, maxHeight);
  TDecodedImage part;
  part.Is32Bit = alpha;
  part.Surface = (crop.Left == 0 && crop.Top == 0 && crop.Right == source.Width && crop.Bottom == source.Height)
                     ? source
                     : CopyRect(source, crop);
  std::unique_ptr<IZnBitmap> picture = TZnImageImport::FromBitmap(part, 1, true);
  const TSize size = FitScaledSize(picture->FrameWidth(), picture->FrameHeight(), maxWidth, maxHeight);
  if (size.cx != picture->FrameWidth() || size.cy != picture->FrameHeight()) return ScalePicture(*picture, size);
  return picture;
}

bool IsImageValueKind(const TDeclaration* declaration, const TDPTypeFilterRec& rec) {
  // The declaration is tested before its types are asked for; a record with a source word or
  // without an object type is refused.
  if (declaration == nullptr || rec.SourceWord != 0) return false;
  TType* image = GetImageType(declaration->Types());
  TType* type = rec.ObjectType != 0 ? declaration->TypeOrNil(static_cast<int32_t>(rec.ObjectType)) : nullptr;
  return image != nullptr && type != nullptr && type->GetISA(image);
}

std::vector<std::string> ListCaptureFiles(const std::string& folder) {
  std::vector<std::string> files;
  // ListInto adds the delimiter itself, so it is removed here and the listed paths have one
  // spelling whether or not the folder was given with it.
  ListInto(ExcludeTrailingPathDelimiter(folder), files, 0);
  return files;
}

std::string PrepareCaptureFolder() {
  std::string folder = ExpandStartPath(GlobalInfo().GetImageCaptureFolder());
  if (!DirectoryExists(folder) && !ForceDirectories(folder))
    throw EInOutError("Unable to create directory " + folder);
  // The listed names are compared as texts: one spelling of the folder for all of them.
  std::string normal;
  // If normalizing fails, the expanded path is used as it stands.
  if (NormalizeDialogPath(folder, normal)) folder = normal;
  return folder;
}

// --- TImageCtrl ------------------------------------------------------------------------------

TImageCtrl::TImageCtrl(TComponent* owner) : TZnImagePanel(owner) {
  SetFrame(fsSunken);
  SetFrameWidth(1);
}

// --- TDImage ---------------------------------------------------------------------------------

TDImage::TDImage(TComponent* owner) : TEditableDataFieldCustom(owner) {
  popup_ = new TZnPopupMenu(this);
  MakeActions();
}

TDImage::~TDImage() {
  // The timers go first, since their handlers call methods of this object that use the control.
  captureTimer_.reset();
  waitTimer_.reset();
  FreeChildren();
  delete ctrl_;
  ctrl_ = nullptr;
}

void TDImage::MakeActions() {
  // Builds an action owned by the field, with its caption repeated as the hint. The handlers
  // capture the field, whose methods repeat their own checks instead of relying on the action
  // being hidden.
  auto make = [this](std::string_view name, std::string_view caption, std::string_view image,
                     std::function<void()> run) {
    TZnAction* action =
        TZnAction::CreateNamedShortCut(this, name, caption, image, 0, [run](TObject*) { run(); });
    action->SetHint(caption);
    return action;
  };
  load_ = make("LoadFromFile", "Загрузить из файла"_cp, "fileopen", [this] { LoadFromFile(); });
  view_ = make("View", "Просмотр"_cp, "view", [this] { ViewImage(); });
  capture_ = make("FolderCapture", "Захват из папки"_cp, kClockImage, [this] { ToggleCapture(); });
  // Hidden until UpdateLook or UpdateActionsVisibility finds that the watch can be used.
  capture_->SetVisible(false);
  camera_ = make("CameraCapture", "Захват с камеры"_cp, "camera_unmount", [this] { CaptureFromCamera(); });
  clear_ = make("Clear", "Очистить"_cp, "eraser", [this] { ClearImage(); });
  save_ = make("SaveAs", "Сохранить как ..."_cp, "filesave", [this] { SaveImage(); });
}

void TDImage::RebuildPopup() {
  TMenuItem& items = popup_->Items();
  // Emptied from the end, and each item is taken out of the menu before it is deleted, so the menu
  // holds no pointer to a freed item. The menu is rebuilt on every attach, hence the clearing.
  while (items.Count() > 0) {
    TMenuItem* item = items.Items(items.Count() - 1);
    items.Remove(item);
    delete item;
  }
  TZnMenuItem::CreateForAction(popup_, camera_);
  TZnMenuItem::CreateForAction(popup_, load_);
  TZnMenuItem::CreateSeparator(popup_);
  TZnMenuItem::CreateForAction(popup_, view_);
  TZnMenuItem::CreateForAction(popup_, clear_);
  TZnMenuItem::CreateForAction(popup_, save_);
}

bool TDImage::HasPicture() const {
  return ctrl_ != nullptr && !TZnImage::IsEmpty(ctrl_->Image().GetImage());
}

bool TDImage::ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec& rec) {
  return IsImageValueKind(GetCurrentDeclaration(), rec);
}

bool TDImage::ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity* owner) {
  return IsOnDataForm(owner, true, true);
}

std::string TDImage::ClassKindCaption(const TClassInfo&) {
  return "Изображение"_cp;
}

std::string TDImage::ClassKindImage(const TClassInfo&) {
  return "image";
}

int32_t TDImage::ClassFieldKindCode(const TClassInfo&) {
  return 0;
}

void TDImage::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  // Held by the smart pointer until SetControl has accepted it, so an exception during the setup
  // frees it. Until ctrl_ is set, the methods that test it treat the field as having no control.
  auto ctrl = std::make_unique<TImageCtrl>();
  ctrl->SetVisible(false);
  ctrl->SetOptions(ctrl->Options() | kFieldPanelOptions);
  ctrl->Image().SetStyle(kImageStyle);
  ctrl->Image().SetBorder(kImageBorder);
  // The default size is for a newly placed field; while loading, the bounds are left alone.
  if (!IsLoading()) ctrl->SetBounds(ctrl->Left(), ctrl->Top(), kImageFieldSize, kImageFieldSize);
  ctrl->SetDoubleBuffered(true);
  ctrl->SetPopupMenu(popup_);
  // A left click starts or stops the folder watch. ToggleCapture ignores it when the field is not
  // running or does not use capture.
  ctrl->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) {
    if (record.Button == mbLeft) ToggleCapture();
  };
  ctrl->Properties().OnDblClick = [this](TObject*, const TZnClickRecord&) { ViewImage(); };
  ctrl->SetParent(GetOwnerPanel());
  SetControl(ctrl.get());
  ctrl_ = ctrl.release();
  UpdateControl();
}

void TDImage::DestroyControl() {
  // Must come before the control is deleted, as stopping also hides the indicator that lives on
  // it. A file still being waited for is dropped with its timer.
  StopCapture();
  waitTimer_.reset();
  pending_.clear();
  TEditableDataFieldCustom::DestroyControl();
  // The indicator is owned by the control and freed with it. Clearing the pointer makes
  // ShowIndicator build a new one on the next control.
  indicator_ = nullptr;
  delete ctrl_;
  ctrl_ = nullptr;
}

void TDImage::DataPartAttach() {
  TEditableDataFieldCustom::DataPartAttach();
  RebuildPopup();
  UpdateActionsVisibility();
}

// Editing actions follow the part's present editability. Saving depends on the picture alone, so
// it stays available for a read-only value.
void TDImage::UpdateActionsVisibility() {
  TCustomDataPart* part = DataPart();
  const bool editable = part != nullptr && part->CanEditNow();
  load_->SetVisible(editable);
  camera_->SetVisible(editable);
  clear_->SetVisible(editable);
  capture_->SetVisible(editable && UseCapture && IsRunMode());
  save_->SetVisible(HasPicture());
}

void TDImage::ShowValue() {
  if (ctrl_ == nullptr) return;
  TCustomDataPart* part = DataPart();
  TAtomValue* atom = part != nullptr ? part->GetAtomValue() : nullptr;
  const void* data = atom != nullptr ? atom->GetData() : nullptr;
  const int32_t size = atom != nullptr ? atom->GetDataSize() : 0;
  // No part, no atom and an atom without bytes are all shown as an empty picture, with no log
  // entry.
  if (data == nullptr || size == 0) {
    ctrl_->Image().Clear();
  } else {
    // A damaged value is logged and shown as empty, so that one bad picture does not keep the rest
    // of the form from showing.
    try {
      PCell cell = PictureCellOf(data, size);
      auto image = std::make_unique<TZnImage>();
      try {
        // Decoded once on its own first: a damaged cell is refused here, not left as an
        // empty picture. The image keeps a copy of the cell.
        (void)TZnBitmap::CreateFromCell(cell);
        image->BasePart().SetSourceCell(cell);
      } catch (...) {
        CellFree(cell);
        throw;
      }
      CellFree(cell);
      // Reached after the cell has been checked, decoded and freed, so the control's image is
      // replaced by a complete one.
      ctrl_->Image().SetImage(std::move(image));
    } catch (const std::exception&) {
      gLog.WriteOrByName("Ошибка при загрузке изображения"_cp);
      ctrl_->Image().Clear();
    }
  }
  // Comes last because the visibility of the save action depends on the picture just set.
  UpdateActionsVisibility();
}

void TDImage::UpdateLook() {
  if (ctrl_ == nullptr) return;
  // Starts from the present options so that the bits set in CreateControl survive; the focus bit
  // alone is changed here.
  uint32_t options = ctrl_->Options();
  if (IsRunMode()) {
    ctrl_->SetPlaceholderImage("");
    options &= ~opFocusable;
    ctrl_->SetPopupMenu(popup_);
  } else {
    ctrl_->SetPlaceholderImage("image");
    options |= opFocusable;
    ctrl_->SetPopupMenu(nullptr);
  }
  ctrl_->SetOptions(options);
  capture_->SetVisible(IsRunMode() && UseCapture && DataPart() != nullptr && DataPart()->CanEditNow());
}

void TDImage::UpdateRunState() {
  TEditableDataFieldCustom::UpdateRunState();
  // The watch belongs to run mode, so leaving it frees the timer and hides the indicator.
  if (!IsRunMode()) StopCapture();
  UpdateLook();
}

void TDImage::UpdateControl() {
  TEditableDataFieldCustom::UpdateControl();
  UpdateLook();
}

void TDImage::GetPropPanelClasses(TPropPanelClasses& list) {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  list.push_back(&TDImagePropPanel::StaticClass());
}

// --- TDImage: loading, storing, saving ----------------------------------------------------------

void TDImage::StorePicture(IZnBitmap& picture) {
  TCustomDataPart* part = DataPart();
  // Without a data part there is nowhere to store the picture, and it is dropped without an error.
  if (part == nullptr) return;
  // The picture travels as a cell whose bytes are loaded into the atom. The cell is freed here
  // whether loading succeeds or throws.
  PCell cell = picture.SaveToCell();
  auto atom = std::make_unique<TAtomExternal>();
  try {
    atom->LoadData(cell, CellGetSize(cell));
  } catch (...) {
    CellFree(cell);
    throw;
  }
  CellFree(cell);
  // The new value keeps the type of the current one; with no current value the type is nil.
  TCustomVal* current = part->PeekValue();
  part->SetValue(TAtomValImpl::Create(std::move(atom), current != nullptr ? current->GetType() : nullptr));
}

void TDImage::StoreSurface(const TPixelSurface& surface, bool alpha) {
  std::unique_ptr<IZnBitmap> picture = FitPicture(surface, alpha, MaxWidth, MaxHeight);
  StorePicture(*picture);
}

void TDImage::LoadFile(const std::string& fileName) {
  // The format comes from the extension, and an unsupported one is refused before the file is
  // opened.
  const int32_t format = TZnImageImport::FormatByExt(fileName);
  if (format < kImageFormatJpeg || format > kImageFormatIco) RaiseError("Формат изображения пока не поддерживается"_cp);
  TDecodedImage decoded;
  {
    // The inner block closes the file as soon as it is decoded, before the value is changed.
    // Sharing is left open to other users of the file.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
    decoded = TZnImageImport::LoadBitmap(format, stream);
  }
  StoreSurface(decoded.Surface, decoded.Is32Bit);
}

void TDImage::LoadFromFile() {
  TFileDialogParams params;
  params.Title = "Загрузка изображения из файла"_cp;
  params.Filter = "Изображения (jpg, png, bmp, ico)|*.jpg;*.png;*.bmp;*.ico|Все файлы (*.*)|*.*"_cp;
  params.FilterIndex = 1;
  params.Options = fdFileMustExist;
  std::string file;
  if (!OpenFileDialog(params, file)) return;
  LoadFile(file);
}

void TDImage::ClearImage() {
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  // Asked after the part is checked, so a field without data does not put the question.
  if (!AskConfirmation("Очистка изображения"_cp, "Вы уверены ?"_cp)) return;
  TCustomVal* current = part->PeekValue();
  // Clearing stores an atom with nothing loaded, keeping the current type, rather than removing
  // the value.
  part->SetValue(TAtomValImpl::Create(std::make_unique<TAtomExternal>(), current != nullptr ? current->GetType() : nullptr));
}

void TDImage::SaveImage() {
  SaveImageToFile(ctrl_ != nullptr ? ctrl_->Image().GetImage() : nullptr);
}

void TDImage::ViewImage() {
  TZnImage* image = ctrl_ != nullptr ? ctrl_->Image().GetImage() : nullptr;
  if (TZnImage::IsEmpty(image)) return;
  TImageViewForm form;
  form.SetPlaceAction(ctrl_);
  // The form takes a clone, so it does not depend on the field's image while it is open.
  form.SetImage(*image);
  form.ShowModal();
}

void TDImage::CaptureFromCamera() {
  TImageCamCaptureDialog dialog;
  // Set before the camera starts, because the dialog fits the arriving frame to these limits
  // itself; the picture taken below is stored without further fitting.
  dialog.MaxWidth = MaxWidth;
  dialog.MaxHeight = MaxHeight;
  dialog.SetPlaceAction(ctrl_);
  // Started before the dialog is shown: with no camera connected it raises here and the dialog
  // does not appear.
  dialog.StartCamera();
  if (dialog.ShowModal() != mrOk) return;
  if (std::unique_ptr<IZnBitmap> picture = dialog.TakePicture()) StorePicture(*picture);
}

// --- TDImage: folder capture ------------------------------------------------------------------

void TDImage::ToggleCapture() {
  if (!IsRunMode() || !UseCapture || ctrl_ == nullptr) return;
  // Stopping is tested before editability, so a running watch can be ended even when the value has
  // become read-only.
  if (Capturing()) {
    StopCapture();
    return;
  }
  // A click on a field whose value cannot be changed now starts nothing.
  if (DataPart() == nullptr || !DataPart()->CanEditNow()) return;
  folder_ = PrepareCaptureFolder();
  // Taken before the timer starts, so that files already in the folder do not count as new.
  snapshot_ = ListCaptureFiles(folder_);
  // CaptureTick searches this list by halves, which needs it sorted.
  std::sort(snapshot_.begin(), snapshot_.end());
  captureTimer_ = std::make_unique<TTimer>();
  captureTimer_->SetInterval(kCaptureIntervalMs);
  captureTimer_->SetOnTimer([this](TTimer&) { CaptureTick(); });
  ShowIndicator(true);
}

void TDImage::StopCapture() {
  // Without a timer there is nothing to stop, so callers need not ask whether a watch is running.
  if (!captureTimer_) return;
  captureTimer_.reset();
  ShowIndicator(false);
}

void TDImage::ShowIndicator(bool shown) {
  if (ctrl_ == nullptr) return;
  if (indicator_ == nullptr) {
    // Hiding an indicator that was not yet made does not create one. Once made it is kept and
    // merely shown or hidden.
    if (!shown) return;
    // The indicator is the first item of the control's layout, made when it has none.
    TZnLayout* layout = ctrl_->OwnLayout();
    if (layout == nullptr) layout = TZnLayout::CreateFor(ctrl_, false, lkRow);
    indicator_ = new TZnImagePanel(ctrl_);
    indicator_->Image().SetImageName(kClockImage);
    indicator_->SetBounds(0, 0, kIndicatorSize, kIndicatorSize);
    // The indicator covers part of the control and receives the clicks there, so it needs the same
    // toggle.
    indicator_->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) {
      if (record.Button == mbLeft) ToggleCapture();
    };
    indicator_->SetParent(ctrl_);
    // A fixed square, whatever room the row offers.
    indicator_->SetLayout(layout);
    indicator_->SetLayoutIndex(0);
    indicator_->SetWidthMode(2);
    indicator_->SetHeightMode(2);
    indicator_->SetLayoutSize(TSize{kIndicatorSize, kIndicatorSize});
  }
  indicator_->SetVisible(shown);
}

void TDImage::CaptureTick() {
  std::vector<std::string> files = ListCaptureFiles(folder_);
  // Files are told apart by path alone: one rewritten under an old name is not noticed. If several
  // are new, the first in directory order is taken and the watch ends, so one start loads at most
  // one picture.
  auto fresh = std::find_if(files.begin(), files.end(), [this](const std::string& file) {
    return !std::binary_search(snapshot_.begin(), snapshot_.end(), file);
  });
  if (fresh == files.end()) return;
  // Copied into the field before the watch stops, because the next timer works from it.
  pending_ = *fresh;
  StopCapture();  // frees the timer that runs this call: nothing of it is touched after
  // No file has size -1, so the first probe cannot succeed and at least two steps pass before the
  // file is loaded.
  pendingSize_ = -1;
  waited_ = 0;
  waitTimer_ = std::make_unique<TTimer>();
  waitTimer_->SetInterval(kCaptureWaitStepMs);
  waitTimer_->SetOnTimer([this](TTimer&) { WaitTick(); });
}

void TDImage::WaitTick() {
  // Counts nominal steps rather than measured time, so a busy main loop can make the real wait
  // longer than the limit.
  waited_ += kCaptureWaitStepMs;
  const bool finished = WriterFinished(pending_, pendingSize_);
  // Success is looked at together with the limit, so a file that proves finished on the last step
  // is still loaded.
  if (!finished && waited_ < kCaptureWaitLimitMs) return;
  // The name is moved out and the timer freed before anything can raise. Otherwise an error in
  // LoadFile would leave the timer running and the same file would be tried again. Nothing of the
  // timer is touched after the reset.
  const std::string file = std::move(pending_);
  pending_.clear();
  waitTimer_.reset();
  if (!finished) throw EFOpenError("Cannot open file \"" + file + "\". " + std::strerror(EBUSY));
  LoadFile(file);
}

// --- TDImagePropPanel --------------------------------------------------------------------------

TDImagePropPanel::TDImagePropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Изображение"_cp;
  ImageName = "image";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  capture_ = AddCheckBox("Использовать захват изображения из папки"_cp, nullptr);
  AddGroupBox("Максимальный размер изображения и пропорция"_cp, gbColumn);
  width_ = AddSpinEdit("Ширина"_cp, ckLeft);
  height_ = AddSpinEdit("Высота"_cp, ckLeft);
  // Zero is allowed because the fitting functions read it as no limit on that side.
  width_->MinValue = 0;
  height_->MinValue = 0;
}

TDImage* TDImagePropPanel::Field() const {
  return dynamic_cast<TDImage*>(Entity());
}

void TDImagePropPanel::LoadControls() {
  TSEPropPanel::LoadControls();
  TDImage* field = Field();
  if (field == nullptr) return;
  capture_->SetChecked(field->UseCapture ? 1 : 0);
  width_->SetValueSilently(field->MaxWidth);
  height_->SetValueSilently(field->MaxHeight);
}

void TDImagePropPanel::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  TDImage* field = Field();
  if (field == nullptr) return;
  field->UseCapture = capture_->Checked() != 0;
  // The edit holds a floating value, which is rounded to the nearest integer; by default an exact
  // half goes to the even neighbour, so 2.5 gives 2.
  field->MaxWidth = static_cast<int32_t>(std::nearbyint(width_->Value));
  field->MaxHeight = static_cast<int32_t>(std::nearbyint(height_->Value));
  // Brings the capture action in line with the new flag. The size limits act on pictures stored
  // later; the present one is not rescaled.
  field->UpdateControl();
}

// --- TImageViewForm ----------------------------------------------------------------------------

TImageViewForm::TImageViewForm(TComponent* owner) : TZnStoredForm(owner) {
  GetCaption()->SetText("Просмотр изображения"_cp);
  GetIcon()->SetImageName("view");
  SetColor(clWhite);
  // The panel is made further down; the handler reads the member when it runs, so the order does
  // not matter.
  save_ = TZnAction::CreateNamedShortCut(this, "SaveToFile", "Сохранить в файл"_cp, "filesave", 0, [this](TObject*) {
    SaveImageToFile(panel_->Image().GetImage());
  });
  menu_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(menu_, save_);
  panel_ = new TZnImagePanel(this);
  panel_->SetFrame(fsSunken);
  panel_->SetFrameWidth(1);
  panel_->SetDoubleBuffered(true);
  panel_->Image().SetBorder(kImageBorder);
  panel_->SetPopupMenu(menu_);
  panel_->SetAlign(alClient);
  panel_->SetParent(GetClientPanel());
}

void TImageViewForm::SetImage(const TZnImage& image) {
  // Cloned because the caller keeps its image.
  panel_->Image().SetImage(TZnImage::Clone(&image));
}

// --- TImageCamCaptureDialog ----------------------------------------------------------------------

TImageCamCaptureDialog::TImageCamCaptureDialog(TComponent* owner) : TZnPropDialog(owner) {
  GetCaption()->SetText("Захват с камеры"_cp);
  GetIcon()->SetImageName("camera_unmount");
  SetButtons(dbOk | dbCancel);
  setup_ = TZnAction::CreateNamedShortCut(this, "Setup", "Настройка изображения"_cp, "configure", 0, [this](TObject*) {
    // The component is shared and may be gone, and a driver need not offer this dialog, so both
    // are tested at the moment of the click.
    if (gCapture && gCapture->HasDriverDialog(kCameraSettingsDialog)) gCapture->ShowDriverDialog(kCameraSettingsDialog);
  });
  device_ = TZnAction::CreateNamedShortCut(this, "Device", "Выбор устройства захвата"_cp, "view", 0, [this](TObject*) {
    TCapPropDialog dialog;
    dialog.SetButtons(dbOk | dbCancel);
    dialog.SetPlaceAction(device_);
    dialog.ShowModal();
  });
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  TZnLayout* row = column->AddRow();
  row->SetSpacing(2);
  {
    // While this inner target lives, the buttons go into the row; when the block ends, the preview
    // is added to the column again.
    TBuilderTarget tools(*row);
    auto bind = [](TZnAction* action) {
      TZnButton* button = AddButton(2, "", action->ImageName(), nullptr, "", ckLeft);
      button->SetAction(action);
    };
    bind(setup_);
    bind(device_);
  }
  preview_ = AddControl<TZnImagePanel>();
  preview_->SetFrame(fsSunken);
  preview_->SetFrameWidth(1);
  preview_->SetDoubleBuffered(true);
}

// The capture component outlives the dialog and its handlers point here, so they must be detached
// even if the dialog was never shown.
TImageCamCaptureDialog::~TImageCamCaptureDialog() { StopCamera(); }

void TImageCamCaptureDialog::StartCamera() {
  TVideoCapture& capture = CaptureComponent();
  capture.SelectDevice(0);
  const std::vector<TVideoFormat> formats = capture.Formats();
  const int32_t best = ChooseVideoFormat(formats);
  // A negative index means that no format was chosen: the camera then keeps its own and the
  // preview its size.
  if (best >= 0) {
    format_ = formats[static_cast<std::size_t>(best)];
    capture.SetFormat(format_);
    preview_->SetBounds(preview_->Left(), preview_->Top(), format_.Width, format_.Height);
  }
  // Both handlers are set before the preview starts, so its first frames find them.
  capture.OnFrame = [this](const TPixelSurface& frame) { FrameArrived(frame); };
  capture.OnPreview = [this](const TPixelSurface& frame) {
    // The preview takes frames without limits, so the user sees the whole view; the limits are
    // applied in FrameArrived to the picture that is kept.
    std::unique_ptr<IZnBitmap> picture = FitPicture(frame, true, 0, 0);
    preview_->Image().SetImage(ImageOfPicture(*picture));
  };
  // Set before StartPreview: if that raises, the destructor still finds the camera started and
  // removes the handlers.
  started_ = true;
  capture.StartPreview();
  setup_->SetEnabled(capture.HasDriverDialog(kCameraSettingsDialog));
}

void TImageCamCaptureDialog::StopCamera() {
  if (!started_) return;
  // Cleared first, so the second call, from the destructor after the dialog has closed, returns at
  // once.
  started_ = false;
  if (!gCapture) return;
  // Closing must not fail: the camera's errors here are of no use to the user.
  try {
    gCapture->StopPreview();
  } catch (const std::exception&) {
  }
  // Reached even when stopping the preview failed, so the shared component keeps no handler
  // pointing to this dialog.
  gCapture->OnFrame = nullptr;
  gCapture->OnPreview = nullptr;
}

void TImageCamCaptureDialog::FrameArrived(const TPixelSurface& frame) {
  // The old picture goes before the new one is fitted. If fitting raises, no stale picture remains
  // and frameArrived_ stays as it was.
  picture_.reset();
  picture_ = FitPicture(frame, false, MaxWidth, MaxHeight);
  frameArrived_ = true;
}

void TImageCamCaptureDialog::GrabAndWait() {
  if (!started_ || !gCapture) RaiseError("Не удалось захватить изображение"_cp);
  // Cleared before the grab, as the frame may arrive during the call itself; clearing it
  // afterwards would lose that arrival.
  frameArrived_ = false;
  if (!gCapture->GrabFrame()) RaiseError("Не удалось захватить изображение"_cp);
  TMainLoop& loop = MainLoop();
  const uint64_t deadline = loop.Clock().Now() + kCameraWaitMs;
  // Messages are handled while waiting, since the frame can be delivered through the main loop.
  // With the deadline at 5000 and the clock at 4200, one pass waits at most 800.
  while (!frameArrived_) {
    const uint64_t now = loop.Clock().Now();
    // Leaves the loop before the subtraction below, which is unsigned and would wrap to a huge
    // wait once the deadline has passed.
    if (now >= deadline) break;
    loop.HandleMessage(static_cast<uint32_t>(deadline - now));
  }
  if (!frameArrived_) RaiseError("Не удалось захватить изображение (2)"_cp);
}

void TImageCamCaptureDialog::ExecuteDialogAction(TZnAction& action) {
  // The grab comes before the base class handles the button: if it raises, the confirmation does
  // not go through and the user can try again.
  if (&action == &OkAction()) GrabAndWait();
  TZnPropDialog::ExecuteDialogAction(action);
}

void TImageCamCaptureDialog::ModalResultChanging(int32_t& result) {
  // The base class gets the result by reference and may change it, so it is tested afterwards.
  // With mrNone the dialog stays open and the preview goes on.
  TZnPropDialog::ModalResultChanging(result);
  if (result != mrNone) StopCamera();
}

// Nil until a camera has been used, and again after a failed attempt to find one.
TVideoCapture* ImageCaptureComponent() { return gCapture.get(); }

// --- Start-up ----------------------------------------------------------------------------------

void RegisterDPImage() {
  // Later starts are only counted; the log, the properties and the class lists are set up by the
  // first.
  if (gStarts++ > 0) return;
  gLog.Open();
  using I = TDImage;
  RegisterPublishedProps(
      I::StaticClass(),
      {
          OrdinalProp<I>(
              "UseCapture", TPropKind::Boolean, 0, [](const I& o) { return o.UseCapture ? 1 : 0; },
              [](I& o, int32_t v) { o.UseCapture = v != 0; }),
          OrdinalProp<I>(
              "MaxWidth", TPropKind::Integer, 0, [](const I& o) { return o.MaxWidth; },
              [](I& o, int32_t v) { o.MaxWidth = v; }),
          OrdinalProp<I>(
              "MaxHeight", TPropKind::Integer, 0, [](const I& o) { return o.MaxHeight; },
              [](I& o, int32_t v) { o.MaxHeight = v; }),
      });
  // Both registries outlive a restart of the unit: the class joins each once.
  auto joinOnce = [](TClassList& list, const TClassInfo& cls) {
    // Classes are compared by the address of their class info, so a repeated start finds the
    // earlier entry and adds no second one.
    for (int32_t i = 0; i < list.GetCount(); ++i)
      if (&list.GetItem(i) == &cls) return;
    list.RegisterClass(cls);
  };
  joinOnce(GetScenarioEntityClasses(), I::StaticClass());
  TClassList* fields = DataFieldClassList();
  if (fields == nullptr) throw EInvalidOperation("DataFieldClassList");
  joinOnce(*fields, DataFieldClassOf<TDImage>());
}

void UnregisterDPImage() {
  if (gStarts == 0 || --gStarts > 0) return;
  // The last stop frees the shared camera component first, while the log is still open.
  gCapture.reset();
  UnregisterPublishedProps(TDImage::StaticClass());
  gLog.Close();
}

}  // namespace zn
