// The standard value kinds of the property model: for each a descriptor that holds the
// value, its cell form, and the editors of the property sheet and of tool bars.
//
// Every kind keeps one pattern: SetValue stores a differing value and shows it in the
// bound editors (firing nothing); AssignValue takes another descriptor's value through
// SetValue; an editor writes a user edit straight into its descriptor and calls Changed,
// and mutes its control's change handler while it shows a value. An editor whose
// descriptor has gone ignores user edits. Editors own their controls (components).
//
// The colour kind shares one palette, the STR value "Colors" of the configuration store
// "TCPropColor" (hexadecimal colour values joined by ","), and asks the control set's
// colour dialog service for other colours.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/images/ZnImageDialog.h"
#include "controls/lists/ZnSimpleGrid.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/platform/Colors.h"
#include "controls/widgets/ZnComboBox.h"
#include "designer/properties/ComProps.h"

namespace zn {
class TZnEdit;
class TZnSpinEdit;
class TZnCheckBox;
class TZnComboBox;
class TZnButton;
class TZnToolSizer;
class TFontCombobox;
class TZnImage;
class TZnData;
}  // namespace zn

namespace zn::StdProps {

using ComProps::TComPropCustom;
using ComProps::TListPropEditor;
using ComProps::TTBPropEditor;

// The square size of tool-bar buttons.
inline constexpr int32_t kStandardToolSize = 30;

// --- Text ------------------------------------------------------------------------------

class TCPropString : public TComPropCustom {
  ZN_CLASS(TCPropString, TComPropCustom)

 public:
  TCPropString();
  std::unique_ptr<TListPropEditor> CreateListEditor() override;
  std::unique_ptr<TTBPropEditor> CreateToolBarEditor() override;
  void AssignValue(const TComPropCustom& source) override;
  TCellPtr SaveValue() const override;
  void LoadValue(PCell cell) override;

  void SetValue(std::string_view value);
  std::string Value;
};

class TCPropTextFont : public TCPropString {
  ZN_CLASS(TCPropTextFont, TCPropString)

 public:
  TCPropTextFont();
  std::unique_ptr<TListPropEditor> CreateListEditor() override;
  std::unique_ptr<TTBPropEditor> CreateToolBarEditor() override;
};

// --- Boolean ---------------------------------------------------------------------------

class TCPropBoolean : public TComPropCustom {
  ZN_CLASS(TCPropBoolean, TComPropCustom)

 public:
  TCPropBoolean();
  std::unique_ptr<TListPropEditor> CreateListEditor() override;
  std::unique_ptr<TTBPropEditor> CreateToolBarEditor() override;
  void AssignValue(const TComPropCustom& source) override;
  TCellPtr SaveValue() const override;
  void LoadValue(PCell cell) override;

  void SetValue(bool value);
  bool Value = false;
  std::string ImageOff;
  std::string ImageOn;

 protected:
  // ImageOff follows the image given (or the default).
  void PropCreated() override;
};

// --- Integers --------------------------------------------------------------------------

class TCPropInteger : public TComPropCustom {
  ZN_CLASS(TCPropInteger, TComPropCustom)

 public:
  TCPropInteger();
  std::unique_ptr<TListPropEditor> CreateListEditor() override;
  std::unique_ptr<TTBPropEditor> CreateToolBarEditor() override;
  void AssignValue(const TComPropCustom& source) override;
  TCellPtr SaveValue() const override;
  void LoadValue(PCell cell) override;

  void SetValue(int32_t value);
  int32_t Value = 0;
};

struct TPropEnumRec {
  int32_t Value = 0;
  std::string ImageName;
  std::string Caption;
};

class TCPropEnum : public TCPropInteger {
  ZN_CLASS(TCPropEnum, TCPropInteger)

 public:
  TCPropEnum() = default;
  std::unique_ptr<TListPropEditor> CreateListEditor() override;
  std::unique_ptr<TTBPropEditor> CreateToolBarEditor() override;
  // The value, and the items replaced by copies of the source's.
  void AssignValue(const TComPropCustom& source) override;

  void AddItem(int32_t value, std::string_view caption, std::string_view imageName);
  const std::vector<TPropEnumRec>& Items() const { return items_; }

 private:
  std::vector<TPropEnumRec> items_;
};

// Frame styles 0..6, one byte of a control.
class TCPropFrameStyle : public TCPropEnum {
  ZN_CLASS(TCPropFrameStyle, TCPropEnum)

 public:
  TCPropFrameStyle();
  uint8_t GetByte() const { return static_cast<uint8_t>(Value); }
  void SetByte(uint8_t value) { SetValue(value); }
};

class TCPropFontSize : public TCPropInteger {
  ZN_CLASS(TCPropFontSize, TCPropInteger)

 public:
  TCPropFontSize();
  std::unique_ptr<TListPropEditor> CreateListEditor() override;
  std::unique_ptr<TTBPropEditor> CreateToolBarEditor() override;
};

// The sizes of the tool-bar font size list.
const std::vector<int32_t>& FontSizeList();

// --- Colour ----------------------------------------------------------------------------

class TCPropColor : public TComPropCustom {
  ZN_CLASS(TCPropColor, TComPropCustom)

 public:
  TCPropColor();
  std::unique_ptr<TListPropEditor> CreateListEditor() override;
  std::unique_ptr<TTBPropEditor> CreateToolBarEditor() override;
  void AssignValue(const TComPropCustom& source) override;
  TCellPtr SaveValue() const override;
  void LoadValue(PCell cell) override;

  void SetValue(TColor value);
  TColor Value = 0;
};

// The palette text of 16 colours used when the store holds none.
std::string_view DefaultPalette();
// The stored palette, else the default.
std::string ReadPalette();
void WritePalette(std::string_view palette);
// The palette's colours in order; an item that is no hexadecimal number is left out.
std::vector<TColor> ParsePalette(std::string_view palette);
// The custom colours handed to the colour dialog: "ColorA=<item>", "ColorB=...".
std::vector<std::string> PaletteToCustomColors(std::string_view palette);
// The palette of the dialog's custom colours: each text ending in 6 to 8 upper-case
// hexadecimal digits gives those digits.
std::string CustomColorsToPalette(const std::vector<std::string>& customColors);
// The side of the square grid of n colours.
int32_t PaletteGridSide(int32_t count);

// The control set's colour dialog (through its dialog service) on the colour with the
// stored palette as custom colours; on confirmation the palette of the custom colours it
// hands back is stored and the colour put back. False (nothing stored) when cancelled.
bool RunColorDialog(TColor& color);

// --- Text alignment --------------------------------------------------------------------

class TCPropTextAlign : public TComPropCustom {
  ZN_CLASS(TCPropTextAlign, TComPropCustom)

 public:
  TCPropTextAlign() = default;
  std::unique_ptr<TListPropEditor> CreateListEditor() override;
  std::unique_ptr<TTBPropEditor> CreateToolBarEditor() override;
  void AssignValue(const TComPropCustom& source) override;
  TCellPtr SaveValue() const override;
  void LoadValue(PCell cell) override;

  void SetValue(uint16_t value);
  uint16_t Value = 0;
};

// The position 0..8 that shows the alignment set.
int32_t AlignPosition(uint16_t value);
// The set of a position, and its image name.
uint16_t AlignPositionValue(int32_t position);
std::string_view AlignPositionImage(int32_t position);

// --- Image -----------------------------------------------------------------------------

class TCPropImage : public TComPropCustom {
  ZN_CLASS(TCPropImage, TComPropCustom)

 public:
  TCPropImage();
  ~TCPropImage() override;
  std::unique_ptr<TListPropEditor> CreateListEditor() override;
  void AssignValue(const TComPropCustom& source) override;
  TCellPtr SaveValue() const override;
  void LoadValue(PCell cell) override;

  // Takes the image (none allowed), always, and shows it.
  void SetValue(std::unique_ptr<TZnImage> image);
  TZnImage* Value() const { return value_.get(); }
  // Destroys the image without showing anything.
  void ClearValue() { value_.reset(); }

 private:
  std::unique_ptr<TZnImage> value_;
};


// A stand-in for the image editor's dialog, given the current picture: true when
// confirmed, with the chosen picture. Without one (the program) the editor runs
// `TImageSelectDialog`.
using TImageSelectHook = std::function<bool(const TZnImage* current, std::unique_ptr<TZnImage>& chosen)>;
void SetImageSelectHook(TImageSelectHook hook);
// The image without its empty parts; none for none.
std::unique_ptr<TZnImage> WithoutEmptyParts(const TZnImage* image);

// --- Controls of the colour and alignment editors --------------------------------------

// A palette swatch of a list item: a black-outlined rectangle of the colour, centred in
// the item's rectangle and shrunk by 4 pixels on each side.
class TColorValue : public TZnCustomItemValue {
  ZN_CLASS(TColorValue, TZnCustomItemValue)

 public:
  explicit TColorValue(TColor colour = 0) : Colour(colour) {}
  void Paint(TCanvas& canvas, const TRect& cell) override;
  void Measure(TCanvas& canvas, TSize& size) override;

  TColor Colour;
  int32_t Width = 50;
  int32_t Height = 20;
};

// A drop-down list that paints the values of its selected item side by side in its edit
// part instead of copying their text and image there.
class TColorCombo : public TZnComboBox {
  ZN_CLASS(TColorCombo, TZnComboBox)

 public:
  explicit TColorCombo(TComponent* owner = nullptr);
  void SelectionChanged() override;
  void PaintForeground(TCanvas& canvas) override;
  // Every swatch takes the width of the content area.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  // The edit part's rectangle, left of the buttons.
  TRect ContentRect() const;
};

// The tool-bar colour button: the skin's button, the colour inside a 4-pixel margin, then
// its picture.
class TColorButton : public TZnCustomComboButton {
  ZN_CLASS(TColorButton, TZnCustomComboButton)

 public:
  explicit TColorButton(TComponent* owner = nullptr) : TZnCustomComboButton(owner) {}
  void PaintForeground(TCanvas& canvas) override;
  void DropDown() override;

  TColor Colour = 0;
  std::function<void()> OnDropDown;
};

// A cell of the colour grid: its colour; the current one outlined black, white one pixel
// inside and black two pixels inside.
class TColorCell : public ZnSimpleGrid::TSimpleCell {
 public:
  explicit TColorCell(TColor colour) : Colour(colour) {}
  void Draw(const ZnSimpleGrid::TGridCellPaint& paint) override;
  TColor Colour;
};

// A simple grid whose click on a cell is reported with that cell.
class TPickGrid : public ZnSimpleGrid::TZnSimpleGrid {
  ZN_CLASS(TPickGrid, ZnSimpleGrid::TZnSimpleGrid)

 public:
  using ZnSimpleGrid::TZnSimpleGrid::TZnSimpleGrid;
  void DoClick(const TZnClickRecord& record) override;
  std::function<void(TPoint cell)> OnPick;
  // A square side x side matrix filling the grid, no lines, no header.
  void SetSquare(int32_t side);
};

// The popup of a combo button at 100 x 100 with the grid (and an optional button below).
TZnCustomPanel& PreparePickPopup(TZnCustomComboButton& button, TPickGrid*& grid, TZnButton** below);

// --- Editors ---------------------------------------------------------------------------
// The classes are public so that callers can reach the controls they made.

class TStringListEditor : public TListPropEditor {
  ZN_CLASS(TStringListEditor, TListPropEditor)

 public:
  TStringListEditor();
  void ShowValue() override;
  TControl* GetControl() override;
  TZnEdit& Edit() const { return *edit_; }

 private:
  void EditChanged();
  TZnEdit* edit_ = nullptr;
};

class TStringTBEditor : public TTBPropEditor {
  ZN_CLASS(TStringTBEditor, TTBPropEditor)

 public:
  TStringTBEditor();
  void UpdateEnabled() override;
  void ShowValue() override;
  TControl* GetControl() override;
  TZnEdit& Edit() const { return *edit_; }

 private:
  void EditChanged();
  TZnToolSizer* sizer_ = nullptr;
  TZnEdit* edit_ = nullptr;
};

class TBooleanListEditor : public TListPropEditor {
  ZN_CLASS(TBooleanListEditor, TListPropEditor)

 public:
  TBooleanListEditor();
  void ShowValue() override;
  TControl* GetControl() override;
  TZnCheckBox& CheckBox() const { return *check_; }

 private:
  void CheckChanged();
  TZnCheckBox* check_ = nullptr;
  bool showing_ = false;
};

class TBooleanTBEditor : public TTBPropEditor {
  ZN_CLASS(TBooleanTBEditor, TTBPropEditor)

 public:
  TBooleanTBEditor();
  void UpdateEnabled() override;
  void ShowValue() override;
  TControl* GetControl() override;
  TZnButton& Button() const { return *button_; }

 private:
  void ButtonClicked();
  TZnButton* button_ = nullptr;
};

class TIntegerListEditor : public TListPropEditor {
  ZN_CLASS(TIntegerListEditor, TListPropEditor)

 public:
  TIntegerListEditor();
  void ShowValue() override;
  TControl* GetControl() override;
  TZnSpinEdit& Spin() const { return *spin_; }

 private:
  void SpinChanged();
  TZnSpinEdit* spin_ = nullptr;
};

// The sheet's font size: a spin edit as for integers.
class TFontSizeListEditor : public TIntegerListEditor {
  ZN_CLASS(TFontSizeListEditor, TIntegerListEditor)

 public:
  TFontSizeListEditor() = default;
};

class TIntegerTBEditor : public TTBPropEditor {
  ZN_CLASS(TIntegerTBEditor, TTBPropEditor)

 public:
  TIntegerTBEditor();
  void UpdateEnabled() override;
  void ShowValue() override;
  TControl* GetControl() override;
  TZnSpinEdit& Spin() const { return *spin_; }

 private:
  void SpinChanged();
  TZnToolSizer* sizer_ = nullptr;
  TZnSpinEdit* spin_ = nullptr;
};

// The enumeration editors: a combo of the descriptor's items, filled once.
class TEnumListEditor : public TListPropEditor {
  ZN_CLASS(TEnumListEditor, TListPropEditor)

 public:
  TEnumListEditor();
  void ShowValue() override;
  TControl* GetControl() override;
  TColorCombo& Combo() const { return *combo_; }

 private:
  void ComboChanged();
  TColorCombo* combo_ = nullptr;
  bool showing_ = false;
};

class TEnumTBEditor : public TTBPropEditor {
  ZN_CLASS(TEnumTBEditor, TTBPropEditor)

 public:
  TEnumTBEditor();
  void UpdateEnabled() override;
  void ShowValue() override;
  TControl* GetControl() override;
  TZnComboBox& Combo() const { return *combo_; }

 private:
  void ComboChanged();
  TZnToolSizer* sizer_ = nullptr;
  TZnComboBox* combo_ = nullptr;
  bool showing_ = false;
};

class TTextFontListEditor : public TListPropEditor {
  ZN_CLASS(TTextFontListEditor, TListPropEditor)

 public:
  TTextFontListEditor();
  void ShowValue() override;
  TControl* GetControl() override;
  TFontCombobox& Combo() const { return *combo_; }

 private:
  void ComboChanged();
  TFontCombobox* combo_ = nullptr;
  bool showing_ = false;
};

class TTextFontTBEditor : public TTBPropEditor {
  ZN_CLASS(TTextFontTBEditor, TTBPropEditor)

 public:
  TTextFontTBEditor();
  void UpdateEnabled() override;
  void ShowValue() override;
  TControl* GetControl() override;
  TFontCombobox& Combo() const { return *combo_; }

 private:
  void ComboChanged();
  TZnToolSizer* sizer_ = nullptr;
  TFontCombobox* combo_ = nullptr;
  bool showing_ = false;
};

// The font size tool's combo: an accepted edit of its text is handed on.
class TFontSizeCombo : public TZnComboBox {
  ZN_CLASS(TFontSizeCombo, TZnComboBox)

 public:
  using TZnComboBox::TZnComboBox;
  void EditEnded(uint8_t code) override;
  std::function<void(std::string_view text)> OnTextEntered;
};

class TFontSizeTBEditor : public TTBPropEditor {
  ZN_CLASS(TFontSizeTBEditor, TTBPropEditor)

 public:
  TFontSizeTBEditor();
  void UpdateEnabled() override;
  void ShowValue() override;
  TControl* GetControl() override;
  TFontSizeCombo& Combo() const { return *combo_; }
  // The text typed or chosen: an integer is stored, anything else puts the value back.
  void TextEntered(std::string_view text);

 private:
  void ComboChanged();
  TFontSizeCombo* combo_ = nullptr;
  bool showing_ = false;
};

class TTextAlignListEditor : public TListPropEditor {
  ZN_CLASS(TTextAlignListEditor, TListPropEditor)

 public:
  TTextAlignListEditor();
  void ShowValue() override;
  TControl* GetControl() override;
  TZnComboBox& Combo() const { return *combo_; }

 private:
  void ComboChanged();
  TZnComboBox* combo_ = nullptr;
  bool showing_ = false;
};

class TTextAlignTBEditor : public TTBPropEditor {
  ZN_CLASS(TTextAlignTBEditor, TTBPropEditor)

 public:
  TTextAlignTBEditor();
  void UpdateEnabled() override;
  void ShowValue() override;
  TControl* GetControl() override;
  TZnComboButton& Button() const { return *button_; }
  // The drop-down's grid of the nine positions.
  TPickGrid& Grid() const { return *grid_; }
  // A choice of position 0..8 (a cell of the drop-down grid).
  void PositionChosen(int32_t position);

 private:
  TZnComboButton* button_ = nullptr;
  TPickGrid* grid_ = nullptr;
};

// The sheet's colour editor: a combo of palette colours with a button for the dialog.
class TColorListEditor : public TListPropEditor {
  ZN_CLASS(TColorListEditor, TListPropEditor)

 public:
  TColorListEditor();
  void ShowValue() override;
  TControl* GetControl() override;
  TColorCombo& Combo() const { return *combo_; }
  // Fills the list from the stored palette (the value added when missing).
  void RebuildList();
  // The dialog button's click.
  void ChooseColor();

 private:
  void ComboChanged();
  TColorCombo* combo_ = nullptr;
  bool showing_ = false;
};

class TColorTBEditor : public TTBPropEditor {
  ZN_CLASS(TColorTBEditor, TTBPropEditor)

 public:
  TColorTBEditor();
  void UpdateEnabled() override;
  void ShowValue() override;
  TControl* GetControl() override;
  TColorButton& Button() const { return *button_; }
  TPickGrid& Grid() const { return *grid_; }
  TZnButton& OtherButton() const { return *other_; }
  // The colour the button shows (0 while disabled).
  TColor ShownColor() const { return button_->Colour; }
  // Fills the grid from the stored palette, the current colour's cell focused.
  void RebuildGrid();
  // The grid of the drop-down: the palette's colours, cells beyond it colour 0.
  std::vector<TColor> GridColors() const;
  // A colour taken from the grid or the dialog.
  void ColorChosen(TColor color);
  // "Другой цвет".
  void ChooseOther();

 private:
  TColorButton* button_ = nullptr;
  TPickGrid* grid_ = nullptr;
  TZnButton* other_ = nullptr;
};

// The sheet's image editor: a data field showing a copy of the picture, with a button
// that opens the picture chooser and one that clears the picture.
// The image editor's dialog: one image selector filling the dialog, preset with a
// picture; after OK `GetImage` is the selector's picture without its empty parts.
class TImageSelectDialog : public TZnCustomDialog {
  ZN_CLASS(TImageSelectDialog, TZnCustomDialog)

 public:
  explicit TImageSelectDialog(TComponent* owner = nullptr);
  ~TImageSelectDialog() override;

  TZnImageSelector& Selector() const { return *selector_; }
  // Presets the selector (none empties it); no change event.
  void SetImage(const TZnImage* image);
  // A new picture (the caller's) without the empty parts; none when every part is empty.
  std::unique_ptr<TZnImage> GetImage() const;

 private:
  TZnImageSelector* selector_ = nullptr;  // a child of the client panel
};

class TImageListEditor : public TListPropEditor {
  ZN_CLASS(TImageListEditor, TListPropEditor)

 public:
  TImageListEditor();
  void ShowValue() override;
  TControl* GetControl() override;
  TZnData& Field() const { return *field_; }
  TZnButton& ViewButton() const { return *view_; }
  TZnButton& EraseButton() const { return *erase_; }
  void Choose();
  void Erase();

 private:
  TZnData* field_ = nullptr;
  TZnButton* view_ = nullptr;
  TZnButton* erase_ = nullptr;
};

}  // namespace zn::StdProps
