// The image library dialog, the cache statistics window, the image import dialog and the
// image selector.
//
// `TZnImageDialog` shows the image stores of the image manager as a tree of stores and
// their folders, the pictures of the selected folder in a grid of 40 x 40 cells
// (`TZnImageList`), a preview that plays an animated picture and an information line. Its
// actions create and delete folders, delete and copy pictures, import files simply or
// through `TZnImageImportDialog`, export a folder as ".zni" files and open the cache
// statistics (`TZnImageStateDialog`). Run modally it is a picker: `SelectedImage` is the
// chosen picture. Each grid item keeps the entry's own name and store index
// (`TIconInfo`), so that deleting, copying and exporting act on layered-image entries as
// on pictures. A folder path is the names below the store's root joined by "\".
//
// `TZnImageSelector` shows a layered image in a square divided into click slots (the
// whole square, four quarters and the centre, or one slot in single mode); a left click
// picks a slot's picture from the library dialog, a right click clears it. Picked store
// pictures are kept by their address, so that the stores refuse to delete them while the
// selector shows them.
//
// File, folder and answers come from the control set's dialog service (ZnFileDialogs.h).
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnScrollBars.h"
#include "controls/images/ZnImage.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {

class TCustomCache;
class TMenuItem;
class TTimer;
class TZnCheckBox;
class TZnComboBox;
class TZnCustomTreeItem;
class TZnData;
class TZnEdit;
class TZnImageList;
class TZnPopupMenu;
class TZnTree;

// --- The picture grid --------------------------------------------------------------------

// The entry of a grid item: its name in the folder and its store.
struct TIconInfo {
  std::string Name;
  int32_t StoreIndex = 0;
};

class TZnImageListItem {
 public:
  explicit TZnImageListItem(TZnImageList* grid)
      : grid_(grid), image_(std::make_unique<TZnImage>()) {}
  TZnImageList* Grid() const { return grid_; }
  TZnImage& Image() const { return *image_; }
  TIconInfo Info;

 private:
  TZnImageList* grid_;
  std::unique_ptr<TZnImage> image_;
};

class TZnImageList : public TZnCustomScrollPanel {
  ZN_CLASS(TZnImageList, TZnCustomScrollPanel)

 public:
  explicit TZnImageList(TComponent* owner = nullptr);
  ~TZnImageList() override;

  static constexpr int32_t kCellWidth = 40;
  static constexpr int32_t kCellHeight = 40;

  TZnImageListItem& AddItem();
  // Frees the item; the selection stays at its index, at most the new last one.
  void RemoveItem(TZnImageListItem* item);
  void Clear();
  int32_t ItemCount() const { return static_cast<int32_t>(items_.size()); }
  TZnImageListItem& Items(int32_t index) const {
    return *items_.at(static_cast<std::size_t>(index));
  }
  TZnImageListItem* Selected() const;
  int32_t ItemIndex() const { return selected_; }
  // Repaints the old and the new cell, scrolls the new one into view and fires OnChange.
  void SetItemIndex(int32_t index);
  // The index of the cell at a point of the client panel, -1 outside the items.
  int32_t IndexAt(const TPoint& point) const;
  // The cell's rectangle in the client panel, scrolled.
  TRect CellRect(int32_t index) const;
  int32_t ColumnCount() const;
  int32_t ContentHeight() const;
  void BeginUpdate();
  void EndUpdate();

  std::function<void(TZnImageList& grid)> OnChange;
  std::function<void(TZnImageList& grid)> OnDeleteKey;
  // A double click or a typed character.
  std::function<void(TZnImageList& grid)> OnChoose;

  void UpdateScrollBars() override;

 protected:
  void PaintClient(TCanvas& canvas) override;
  void ClientResized() override;
  void Scrolled(TZnCustomScrollBar& bar, int32_t& position) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void DoDblClick(const TZnClickRecord& record) override;
  void DoEnter() override;
  void WndProc(TMessage& message) override;

 private:
  TPoint ToClient(int32_t x, int32_t y) const;
  void RepaintCell(int32_t index);
  void ScrollCellIntoView(int32_t index);

  std::vector<std::unique_ptr<TZnImageListItem>> items_;
  int32_t lastColumns_ = 0;
  int32_t selected_ = -1;
  int32_t updateCount_ = 0;
  bool leftDown_ = false;
};

// --- The library dialog --------------------------------------------------------------------

class TZnImagePreview;

class TZnImageDialog : public TZnCustomDialog {
  ZN_CLASS(TZnImageDialog, TZnCustomDialog)

 public:
  explicit TZnImageDialog(TComponent* owner = nullptr);
  ~TZnImageDialog() override;

  // Before the dialog shows: limits the tree to the stores added (none: every store).
  void AddStore(int32_t index);
  const std::vector<int32_t>& StoreFilter() const { return filter_; }
  // The image of the selected grid item, or nil.
  TZnImage* SelectedImage() const;

  TZnAction& SimpleImportAction() const { return *actions_[0]; }
  TZnAction& ImportAction() const { return *actions_[1]; }
  TZnAction& ExportAction() const { return *actions_[2]; }
  TZnAction& CreateFolderAction() const { return *actions_[3]; }
  TZnAction& DeleteFolderAction() const { return *actions_[4]; }
  TZnAction& DeleteImageAction() const { return *actions_[5]; }
  TZnAction& StatisticsAction() const { return *actions_[6]; }
  // In tool bar order.
  const std::array<TZnAction*, 7>& Actions() const { return actions_; }
  TZnToolBar& ToolBar() const { return *toolBar_; }
  TZnTree& Tree() const { return *tree_; }
  TZnImageList& Grid() const { return *grid_; }
  TZnEdit& InfoLine() const { return *info_; }
  TZnImagePreview& Preview() const { return *preview_; }
  TZnImage* PreviewImage() const { return previewImage_.get(); }
  int32_t PreviewFrame() const { return previewFrame_; }
  TTimer& AnimationTimer() const { return *timer_; }
  TZnPopupMenu& FolderMenu() const { return *folderMenu_; }
  TZnPopupMenu& ImageMenu() const { return *imageMenu_; }
  TMenuItem& CopyItem() const { return *copyItem_; }

  // The store index and the folder path of a tree item.
  int32_t StoreIndexOf(const TZnCustomTreeItem& item) const;
  std::string FolderPathOf(const TZnCustomTreeItem& item) const;
  // Selects the tree item of the store and path; false when there is none.
  bool SelectFolder(int32_t storeIndex, std::string_view path);

  // The steps of the actions, also for callers that drive the dialog.
  void CreateFolder();
  void DeleteFolder();
  void DeleteImage();
  void SimpleImport();
  void Import();
  void Export();
  void ShowStatistics();
  // Writes the selected picture's cell into the folder of the tree item.
  void CopyImageTo(TZnCustomTreeItem& target);
  // Refills the copy item of the image menu (as the menu does when it opens).
  void FillCopyItem();
  void AnimationTick();

  void LoadControls() override;
  void SavePlacement(TConfigStore& store) override;
  void LoadPlacement(TConfigStore& store) override;

 private:
  void SaveSelection(TConfigStore& store);
  void LoadTree();
  void AddStoreRoot(int32_t index);
  void AddFolders(TZnCustomTreeItem& item, int32_t storeIndex, const std::string& path);
  void LoadImages();
  void TreeChanged();
  void GridChanged();
  void ShowSelection();
  void ShowInfo();
  void UpdateFolderActions();
  void UpdateImageActions();
  TImageCustomStore* CurrentStore() const;
  std::string CurrentFolderPath() const;

  std::array<TZnAction*, 7> actions_{};  // owned by the dialog
  TZnToolBar* toolBar_ = nullptr;        // children of the client panel
  TZnTree* tree_ = nullptr;
  TZnImagePreview* preview_ = nullptr;
  TZnImageList* grid_ = nullptr;
  TZnEdit* info_ = nullptr;
  std::unique_ptr<TZnImage> previewImage_;
  TZnPopupMenu* folderMenu_ = nullptr;  // owned by the dialog
  TZnPopupMenu* imageMenu_ = nullptr;
  TMenuItem* copyItem_ = nullptr;
  std::unique_ptr<TTimer> timer_;
  int32_t previewFrame_ = 0;
  int32_t previewDirection_ = 1;
  std::vector<int32_t> filter_;
  bool prepared_ = false;
};

// The preview of the library dialog: the preview image drawn fitted and centred, and the
// frame number.
class TZnImagePreview : public TZnCustomPanel {
  ZN_CLASS(TZnImagePreview, TZnCustomPanel)

 public:
  TZnImagePreview(TComponent* owner, TZnImageDialog& dialog);
  // The rectangle the picture is drawn into; empty without one.
  TRect DrawRect();

 protected:
  void PaintForeground(TCanvas& canvas) override;

 private:
  TZnImageDialog& dialog_;
};

// --- The statistics window ---------------------------------------------------------------

// The figures of one cache: used slots, the sum of locks and the memory size.
class TCacheInfoPanel : public TZnGroupBox {
  ZN_CLASS(TCacheInfoPanel, TZnGroupBox)

 public:
  explicit TCacheInfoPanel(TComponent* owner = nullptr) : TZnGroupBox(owner) {}
  TCustomCache* Cache = nullptr;
  TZnEdit* Used = nullptr;  // children of the group box
  TZnEdit* Locks = nullptr;
  TZnEdit* Memory = nullptr;
  void Refresh();
};

class TZnImageStateDialog : public TZnForm {
  ZN_CLASS(TZnImageStateDialog, TZnForm)

 public:
  explicit TZnImageStateDialog(TComponent* owner = nullptr);
  ~TZnImageStateDialog() override;

  TCacheInfoPanel& SourcePanel() const { return *sourcePanel_; }
  TCacheInfoPanel& ModifyPanel() const { return *modifyPanel_; }
  TZnEdit& LiveField() const { return *liveField_; }
  TTimer& Timer() const { return *timer_; }
  void Refresh();

 private:
  TCacheInfoPanel* sourcePanel_ = nullptr;  // children of the client panel
  TCacheInfoPanel* modifyPanel_ = nullptr;
  TZnEdit* liveField_ = nullptr;
  std::unique_ptr<TTimer> timer_;
};

// --- The import dialog -------------------------------------------------------------------

class TZnImportPreview;

class TZnImageImportDialog : public TZnCustomDialog {
  ZN_CLASS(TZnImageImportDialog, TZnCustomDialog)

 public:
  explicit TZnImageImportDialog(TComponent* owner = nullptr);
  ~TZnImageImportDialog() override;

  // Reads the picture file (system path); the reader's error passes on and the previous
  // picture stays.
  void LoadFile(std::string_view fileName);
  // The file chooser of the name field's button.
  void ChooseFile();

  bool HasBitmap() const { return bitmap_ != nullptr; }
  const TDecodedImage* Bitmap() const { return bitmap_.get(); }
  int32_t FrameCount() const { return frameCount_; }
  // The frame count the cutter gets: at most the strip's length in the direction.
  int32_t EffectiveFrameCount() const;
  bool Horizontal() const { return horizontal_; }
  void SetHorizontal(bool horizontal);
  TZnData& NameField() const { return *nameField_; }
  TZnEdit& FrameCountEdit() const { return *frameEdit_; }
  TZnCheckBox& TransparencyBox() const { return *transparency_; }
  TZnButton& HorizontalButton() const { return *horizButton_; }
  TZnButton& VerticalButton() const { return *vertButton_; }
  TZnComboBox& TypeBox() const { return *typeBox_; }
  TZnEdit& FpsEdit() const { return *fpsEdit_; }
  TZnScrollBox& PreviewBox() const { return *previewBox_; }
  TZnImportPreview& Preview() const { return *preview_; }
  // The bitmap's place in the preview.
  TRect BitmapRect() const;

  // The cell made by OK; the dialog frees it unless taken.
  PCell ResultCell() const { return resultCell_.get(); }
  PCell TakeResultCell() { return resultCell_.release(); }
  const std::string& ResultName() const { return resultName_; }

  void ApplyChanges() override;

 private:
  void FrameCountEdited();
  void SyncControls();
  void UpdateOkState();

  TZnScrollBox* previewBox_ = nullptr;  // children of the client panel
  TZnImportPreview* preview_ = nullptr;
  std::unique_ptr<TDecodedImage> bitmap_;
  TZnData* nameField_ = nullptr;
  int32_t frameCount_ = 3;
  bool horizontal_ = true;
  TZnButton* horizButton_ = nullptr;
  TZnButton* vertButton_ = nullptr;
  TZnEdit* frameEdit_ = nullptr;
  TZnCheckBox* transparency_ = nullptr;
  TCellPtr resultCell_;
  std::string resultName_;
  TZnComboBox* typeBox_ = nullptr;
  TZnEdit* fpsEdit_ = nullptr;
  bool syncing_ = false;
};

class TZnImportPreview : public TZnCustomPanel {
  ZN_CLASS(TZnImportPreview, TZnCustomPanel)

 public:
  TZnImportPreview(TComponent* owner, TZnImageImportDialog& dialog);

 protected:
  void PaintForeground(TCanvas& canvas) override;

 private:
  TZnImageImportDialog& dialog_;
};

// --- The selector --------------------------------------------------------------------------

class TZnImageSelector : public TZnCustomPanel {
  ZN_CLASS(TZnImageSelector, TZnCustomPanel)

 public:
  explicit TZnImageSelector(TComponent* owner = nullptr);
  ~TZnImageSelector() override;

  // Takes the parts of the image by nearest rectangle; nil empties every slot. No OnChange.
  void SetImage(const TZnImage* image);
  // A new image (the caller's) without the empty parts.
  std::unique_ptr<TZnImage> GetImage() const;
  TZnImage& Image() const { return *image_; }
  void SetChoices(const std::vector<int32_t>& stores);
  const std::vector<int32_t>& Choices() const { return choices_; }
  bool Single() const { return single_; }
  void SetSingle(bool single);
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t margin);
  int32_t HotSlot() const { return hotSlot_; }
  void SetHotSlot(int32_t slot);
  int32_t SlotCount() const { return static_cast<int32_t>(slots_.size()); }
  TRect GetSlot(int32_t index) const { return slots_.at(static_cast<std::size_t>(index)); }
  void SetSlot(int32_t index, const TRect& rect);
  void SetSlotCount(int32_t count);
  TRect SquareRect() const;
  TRect SlotRect(int32_t index, const TRect& square) const;
  int32_t HitTest(const TPoint& point) const;
  void ClearSlot(int32_t slot);
  void PickImage(int32_t slot);

  std::function<void(TObject* sender)> OnChange;

 protected:
  void PaintForeground(TCanvas& canvas) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseLeave() override;

 private:
  void BuildSlots();
  void Changed();

  std::unique_ptr<TZnImage> image_;
  std::vector<TRect> slots_;
  int32_t hotSlot_ = -1;
  int32_t margin_ = 5;
  bool single_ = false;
  std::vector<int32_t> choices_{3, 4};
};

}  // namespace zn
