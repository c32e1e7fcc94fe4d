/*
 * Supplies the ready-made property kinds (text, font, boolean, integer, enumeration, colour,
 * alignment, picture) and the controls that edit them in the sheet and on tool bars. A kind's
 * SetValue stores the value and refreshes the bound editors through ValueChanged, without the
 * change signal. Pictures apart, an editor's handler writes Value directly and then calls Changed,
 * which lets the adapter write its object. Handlers must not take a shown value for an edit, so
 * editors use silent setters or the showing_ flag. The colour editors also share one palette kept
 * in the configuration store.
 */
#include "designer/properties/StdProps.h"

#include <cmath>
#include <cstdlib>
#include <regex>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/images/ZnImage.h"
#include "controls/lists/ZnFontCombo.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn::StdProps {

namespace {

// Runs f with the flag set, so that the control's change handler knows a value is shown.
template <typename F>
void Showing(bool& flag, F&& f) {
  // The earlier state is put back rather than false, because calls nest:
  // TColorListEditor::ShowValue runs RebuildList inside its own Showing, and the flag has to stay
  // set for the selection that follows.
  const bool before = flag;
  flag = true;
  try {
    f();
  } catch (...) {
    // Restored on an exception too; a flag left set would make the change handler ignore later
    // user edits.
    flag = before;
    throw;
  }
  flag = before;
}

// The descriptor of an editor as the kind's class; nil when unbound.
template <typename T>
T* Bound(const ComProps::TComPropEditor& editor) {
  // The cast is unchecked. It holds because a descriptor binds the editors its own kind created,
  // so an editor must ask for that kind or a base of it, as the font editors do with TCPropString.
  return static_cast<T*>(editor.Descriptor());
}

// The frame that a tool-bar editor returns from GetControl in place of its inner control; the
// editor therefore enables and disables both.
TZnToolSizer* NewSizer(TComponent* owner, int32_t width) {
  auto* sizer = new TZnToolSizer(owner);
  sizer->SetBounds(0, 0, width, 22);
  sizer->Constraints().SetMinHeight(20);
  return sizer;
}

void PlaceInSizer(TZnToolSizer& sizer, TZnCustomPanel& control) {
  control.SetParent(&sizer);
  control.SetLayout(sizer.OwnLayout());
}

// Returns the pointer it was given, which lets callers cast the result back to the derived button
// class they have just created.
TZnButton* NewToolButton(TComponent* owner, TZnButton* button) {
  (void)owner;
  button->SetFlat(true);
  button->SetBounds(0, 0, kStandardToolSize, kStandardToolSize);
  button->SetShowHint(true);
  return button;
}

// Selects the combo's item of the data, none when no item has it.
void SelectData(TZnComboBox& combo, intptr_t data) {
  TZnCustomTreeItem* item = combo.Items().FindByData(data);
  combo.SetSelected(dynamic_cast<TZnTreeItem*>(item));
}

// A palette item: a swatch as the item's value, the colour as its data.
void AddSwatch(TColorCombo& combo, TColor colour) {
  TZnTreeItem* item = combo.AddItem("", "", static_cast<intptr_t>(colour));
  auto swatch = std::make_unique<TColorValue>(colour);
  // The width is that of the combo at this moment, and TColorCombo::SetBounds corrects it on later
  // resizes. A combo still without content width gives 0, and 50 stands in until then.
  swatch->Width = std::max(0, combo.ContentRect().Right - combo.ContentRect().Left);
  if (swatch->Width == 0) swatch->Width = 50;
  item->SetValue(0, std::move(swatch));
}

void FillEnumItems(TZnComboBox& combo, const TCPropEnum& prop) {
  // Only an empty combo is filled, so showing a value again does not double the items.
  if (combo.Items().Count() > 0) return;
  for (const TPropEnumRec& item : prop.Items()) combo.AddItem(item.Caption, item.ImageName, item.Value);
}

}  // namespace

// --- TCPropString --------------------------------------------------------------------

TCPropString::TCPropString() {
  ImageName = "caption";
}

void TCPropString::SetValue(std::string_view value) {
  // The early return spares the bound editors a ShowValue when a reload brings the value already
  // held.
  if (Value == value) return;
  Value = value;
  ValueChanged();
}

void TCPropString::AssignValue(const TComPropCustom& source) {
  SetValue(CheckedCast<TCPropString>(source).Value);
}

TCellPtr TCPropString::SaveValue() const {
  return TCellPtr(StrToCell(Value));
}

void TCPropString::LoadValue(PCell cell) {
  SetValue(CellToStr(cell));
}

std::unique_ptr<TListPropEditor> TCPropString::CreateListEditor() {
  return std::make_unique<TStringListEditor>();
}

std::unique_ptr<TTBPropEditor> TCPropString::CreateToolBarEditor() {
  return std::make_unique<TStringTBEditor>();
}

TCPropTextFont::TCPropTextFont() {
  ImageName = "types\\font";
}

std::unique_ptr<TListPropEditor> TCPropTextFont::CreateListEditor() {
  return std::make_unique<TTextFontListEditor>();
}

std::unique_ptr<TTBPropEditor> TCPropTextFont::CreateToolBarEditor() {
  return std::make_unique<TTextFontTBEditor>();
}

// --- TCPropBoolean -------------------------------------------------------------------

TCPropBoolean::TCPropBoolean() {
  ImageName = "types\\ok";
  // PropCreated replaces this once the descriptor's own ImageName is known.
  ImageOff = ImageName;
}

// Runs after CreateProp or CreateCopy has filled the fields. Without it the off state would keep
// the constructor's default picture although the caller named another one.
void TCPropBoolean::PropCreated() {
  if (!ImageName.empty()) ImageOff = ImageName;
}

void TCPropBoolean::SetValue(bool value) {
  if (Value == value) return;
  Value = value;
  ValueChanged();
}

void TCPropBoolean::AssignValue(const TComPropCustom& source) {
  SetValue(CheckedCast<TCPropBoolean>(source).Value);
}

TCellPtr TCPropBoolean::SaveValue() const {
  // True is passed on as -1, all bits set, and not as 1.
  return TCellPtr(BoolToCell(Value ? -1 : 0));
}

void TCPropBoolean::LoadValue(PCell cell) {
  SetValue(CellToBool(cell, false));
}

std::unique_ptr<TListPropEditor> TCPropBoolean::CreateListEditor() {
  return std::make_unique<TBooleanListEditor>();
}

std::unique_ptr<TTBPropEditor> TCPropBoolean::CreateToolBarEditor() {
  return std::make_unique<TBooleanTBEditor>();
}

// --- Integers ------------------------------------------------------------------------

TCPropInteger::TCPropInteger() {
  ImageName = "types\\NUMBERS 41";
}

void TCPropInteger::SetValue(int32_t value) {
  if (Value == value) return;
  Value = value;
  ValueChanged();
}

void TCPropInteger::AssignValue(const TComPropCustom& source) {
  SetValue(CheckedCast<TCPropInteger>(source).Value);
}

TCellPtr TCPropInteger::SaveValue() const {
  return TCellPtr(IntToCell(Value));
}

void TCPropInteger::LoadValue(PCell cell) {
  SetValue(CellToInt(cell));
}

std::unique_ptr<TListPropEditor> TCPropInteger::CreateListEditor() {
  return std::make_unique<TIntegerListEditor>();
}

std::unique_ptr<TTBPropEditor> TCPropInteger::CreateToolBarEditor() {
  return std::make_unique<TIntegerTBEditor>();
}

void TCPropEnum::AddItem(int32_t value, std::string_view caption, std::string_view imageName) {
  items_.push_back(TPropEnumRec{value, std::string(imageName), std::string(caption)});
}

void TCPropEnum::AssignValue(const TComPropCustom& source) {
  const auto& other = CheckedCast<TCPropEnum>(source);
  // The items are replaced before SetValue, because SetValue may refresh editors that fill an
  // empty combo from them and then look the value up there.
  items_ = other.items_;
  SetValue(other.Value);
}

std::unique_ptr<TListPropEditor> TCPropEnum::CreateListEditor() {
  return std::make_unique<TEnumListEditor>();
}

std::unique_ptr<TTBPropEditor> TCPropEnum::CreateToolBarEditor() {
  return std::make_unique<TEnumTBEditor>();
}

TCPropFrameStyle::TCPropFrameStyle() {
  ImageName = "line_style";
  // The seven styles have no caption, only a picture: value 3 gets the image line_styles#3.
  for (int32_t style = 0; style <= 6; ++style) AddItem(style, "", Format("line_styles#%d", {style}));
}

TCPropFontSize::TCPropFontSize() {
  ImageName = "prop_font_size";
}

std::unique_ptr<TListPropEditor> TCPropFontSize::CreateListEditor() {
  return std::make_unique<TFontSizeListEditor>();
}

std::unique_ptr<TTBPropEditor> TCPropFontSize::CreateToolBarEditor() {
  return std::make_unique<TFontSizeTBEditor>();
}

// Built on the first call and shared afterwards. The steps widen as the sizes grow; the run from
// 54 to 72 by 6, for instance, adds 54, 60, 66 and 72. Sizes between the steps, such as 17 or 30,
// are absent, which is why TFontSizeTBEditor shows its value as text and not as a selected item.
const std::vector<int32_t>& FontSizeList() {
  static const std::vector<int32_t> sizes = [] {
    std::vector<int32_t> list;
    const struct {
      int32_t From, To, Step;
    } runs[] = {{6, 16, 1}, {18, 28, 2}, {32, 48, 4}, {54, 72, 6}, {80, 96, 8}};
    for (const auto& run : runs)
      for (int32_t size = run.From; size <= run.To; size += run.Step) list.push_back(size);
    return list;
  }();
  return sizes;
}

// --- Colour --------------------------------------------------------------------------

namespace {

constexpr std::string_view kPaletteStore = "TCPropColor";
constexpr std::string_view kPaletteValue = "Colors";

// Splits at each comma and keeps empty pieces, so "A,,B" gives three items. Dropping unusable
// pieces is left to ParseColorItem.
std::vector<std::string> SplitPalette(std::string_view palette) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = palette.find(',', start);
    items.emplace_back(palette.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                            : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

// A palette item as a colour: 1 to 8 hexadecimal digits, nothing else.
bool ParseColorItem(std::string_view item, TColor& color) {
  // Eight digits fill the 32 bits exactly, so this limit also keeps the accumulation below from
  // losing digits. "C0C0C0" becomes 0xC0C0C0, while " FF" fails on its space. The output colour is
  // not touched on failure.
  if (item.empty() || item.size() > 8) return false;
  uint32_t value = 0;
  for (char c : item) {
    int32_t digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  color = value;
  return true;
}

}  // namespace

std::string_view DefaultPalette() {
  return "000000,000080,008000,008080,800000,800080,808000,808080,C0C0C0,0000FF,00FF00,00FFFF,"
         "FF0000,FF00FF,FFFF00,FFFFFF";
}

std::string ReadPalette() {
  TConfigStore store(kPaletteStore);
  PCell cell = store.ReadCell(kPaletteValue);
  // Without a stored cell the sixteen built-in colours apply. A stored palette is returned as it
  // is, and its items are checked only by ParsePalette.
  if (cell == nullptr) return std::string(DefaultPalette());
  return CellToStr(cell);
}

void WritePalette(std::string_view palette) {
  TConfigStore store(kPaletteStore);
  store.WriteCell(kPaletteValue, StrToCell(palette));
}

// Unusable items are dropped without an error, so the result can be shorter than the number of
// items in the text, or empty.
std::vector<TColor> ParsePalette(std::string_view palette) {
  std::vector<TColor> colors;
  for (const std::string& item : SplitPalette(palette)) {
    TColor color;
    if (ParseColorItem(item, color)) colors.push_back(color);
  }
  return colors;
}

// Items go through unparsed and are named by their place: the default palette starts with
// ColorA=000000 and ColorB=000080. Items after the 26th are left out.
std::vector<std::string> PaletteToCustomColors(std::string_view palette) {
  std::vector<std::string> custom;
  const std::vector<std::string> items = SplitPalette(palette);
  // The dialog names its custom colours by the letters A to Z.
  for (size_t i = 0; i < items.size() && i < 26; ++i)
    custom.push_back(Format("Color%s=%s", {std::string(1, static_cast<char>('A' + i)), items[i]}));
  return custom;
}

// The way back from PaletteToCustomColors: takes the 6 to 8 upper-case digits at the end of each
// entry, so ColorB=000080 gives 000080. Entries without such an ending are skipped, and commas are
// put only between the items kept.
std::string CustomColorsToPalette(const std::vector<std::string>& customColors) {
  static const std::regex digits("([0-9A-F]{6,8})$");
  std::string palette;
  for (const std::string& text : customColors) {
    std::smatch match;
    if (!std::regex_search(text, match, digits)) continue;
    if (!palette.empty()) palette += ',';
    palette += match[1].str();
  }
  return palette;
}

// The side of the smallest square grid that holds count cells: 16 gives 4, 17 gives 5 and 0 gives
// 0. Counting up in integers avoids the rounding of a square root.
int32_t PaletteGridSide(int32_t count) {
  int32_t side = 0;
  while (side * side < count) ++side;
  return side;
}

// Works on copies, so a cancelled dialog leaves the caller's colour and the stored palette
// untouched. On acceptance the custom colours are stored, and the colour editors meet them when
// they next read the palette to build a list or grid.
bool RunColorDialog(TColor& color) {
  std::vector<std::string> custom = PaletteToCustomColors(ReadPalette());
  uint32_t chosen = color;
  if (!SelectColorDialog(chosen, custom)) return false;
  WritePalette(CustomColorsToPalette(custom));
  color = chosen;
  return true;
}

TCPropColor::TCPropColor() {
  ImageName = "colors";
}

void TCPropColor::SetValue(TColor value) {
  if (Value == value) return;
  Value = value;
  ValueChanged();
}

void TCPropColor::AssignValue(const TComPropCustom& source) {
  SetValue(CheckedCast<TCPropColor>(source).Value);
}

TCellPtr TCPropColor::SaveValue() const {
  // Colours from 0x80000000 up become negative integers in the cell, and the cast in LoadValue
  // brings the same bits back: 0xFFFFFFFF travels as -1.
  return TCellPtr(IntToCell(static_cast<int32_t>(Value)));
}

void TCPropColor::LoadValue(PCell cell) {
  SetValue(static_cast<TColor>(CellToInt(cell)));
}

std::unique_ptr<TListPropEditor> TCPropColor::CreateListEditor() {
  return std::make_unique<TColorListEditor>();
}

std::unique_ptr<TTBPropEditor> TCPropColor::CreateToolBarEditor() {
  return std::make_unique<TColorTBEditor>();
}

// --- Text alignment ------------------------------------------------------------------

namespace {

// One cell of the three by three alignment picker: its image and the flag word it stands for. The
// table runs left to right, then top to bottom, and the editors depend on that order when they
// turn a position into column position % 3 and row position / 3.
struct TAlignRow {
  std::string_view Image;
  uint16_t Value;
};

// Each value joins one vertical bit (1 up, 2 middle, 4 down) with one horizontal bit (8 left, 16
// centre, 32 right); the middle cell is 2 + 16 = 18.
constexpr TAlignRow kAlignRows[9] = {
    {"format-up-left", 9},    {"format-up-center", 17},   {"format-up-right", 33},
    {"format-left", 10},      {"format-center", 18},      {"format-right", 34},
    {"format-down-left", 12}, {"format-down-center", 20}, {"format-down-right", 36},
};

// Positions outside 0 to 8 fall back to 0, the upper left cell.
int32_t ClampPosition(int32_t position) {
  return position < 0 || position > 8 ? 0 : position;
}

}  // namespace

// Finds the picker cell for a flag word, including incomplete ones. Only the low six bits count.
// Without a middle or down bit the up bit is added, and without a centre or right bit the left
// bit, so 0 becomes 9 (position 0) and 2 becomes 10 (position 3). When several bits of one
// direction are set, the first matching row wins: 6 becomes 14 and gives position 3, not 6.
int32_t AlignPosition(uint16_t value) {
  uint16_t bits = value & 0x3F;
  if ((bits & 0x06) == 0) bits |= 0x01;
  if ((bits & 0x30) == 0) bits |= 0x08;
  for (int32_t position = 0; position < 9; ++position)
    if ((bits & kAlignRows[position].Value) == kAlignRows[position].Value) return position;
  // No value gets here: after the two defaults at least one vertical and one horizontal bit are
  // set, and the table holds every pair of them.
  return 0;
}

uint16_t AlignPositionValue(int32_t position) {
  return kAlignRows[ClampPosition(position)].Value;
}

std::string_view AlignPositionImage(int32_t position) {
  return kAlignRows[ClampPosition(position)].Image;
}

void TCPropTextAlign::SetValue(uint16_t value) {
  if (Value == value) return;
  Value = value;
  ValueChanged();
}

void TCPropTextAlign::AssignValue(const TComPropCustom& source) {
  SetValue(CheckedCast<TCPropTextAlign>(source).Value);
}

TCellPtr TCPropTextAlign::SaveValue() const {
  // The low byte goes first whatever the machine's byte order, so 18 is stored as 0x12, 0x00.
  // LoadValue joins the bytes in the same order.
  const uint8_t bytes[2] = {static_cast<uint8_t>(Value & 0xFF), static_cast<uint8_t>(Value >> 8)};
  return TCellPtr(FlagsToCell(bytes, 2));
}

void TCPropTextAlign::LoadValue(PCell cell) {
  // No cell means no flags. The value stays 0 and is merely shown as the upper left position by
  // AlignPosition.
  if (cell == nullptr) {
    SetValue(0);
    return;
  }
  uint8_t bytes[2];
  CellReadBuffer(cell, bytes, 2);
  SetValue(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

std::unique_ptr<TListPropEditor> TCPropTextAlign::CreateListEditor() {
  return std::make_unique<TTextAlignListEditor>();
}

std::unique_ptr<TTBPropEditor> TCPropTextAlign::CreateToolBarEditor() {
  return std::make_unique<TTextAlignTBEditor>();
}

// --- Image ---------------------------------------------------------------------------

TCPropImage::TCPropImage() {
  ImageName = "image";
}

TCPropImage::~TCPropImage() = default;

// Takes ownership of the image. Pictures are not compared, so the editors are refreshed on each
// call, even for an equal picture. The previous image is destroyed here, and a pointer obtained
// earlier from Value() must not be used afterwards.
void TCPropImage::SetValue(std::unique_ptr<TZnImage> image) {
  value_ = std::move(image);
  ValueChanged();
}

void TCPropImage::AssignValue(const TComPropCustom& source) {
  // Each descriptor owns its image, so the source keeps its own and this one receives a clone.
  SetValue(TZnImage::Clone(CheckedCast<TCPropImage>(source).value_.get()));
}

TCellPtr TCPropImage::SaveValue() const {
  // No picture is saved as no cell, which LoadValue turns back into a descriptor without a
  // picture.
  if (!value_) return nullptr;
  return TCellPtr(value_->SaveToCell());
}

std::unique_ptr<TListPropEditor> TCPropImage::CreateListEditor() {
  return std::make_unique<TImageListEditor>();
}

void TCPropImage::LoadValue(PCell cell) {
  SetValue(cell == nullptr ? nullptr : TZnImage::CreateFromCell(cell));
}

namespace {

// A function-local static is made on first use, so the hook can be set at any point of start-up.
TImageSelectHook& ImageSelectHook() {
  static TImageSelectHook hook;
  return hook;
}

}  // namespace

// While a hook is set, TImageListEditor::Choose calls it in place of the dialog and treats a false
// result as a cancel. An empty hook brings the dialog back.
void SetImageSelectHook(TImageSelectHook hook) {
  ImageSelectHook() = std::move(hook);
}

std::unique_ptr<TZnImage> WithoutEmptyParts(const TZnImage* image) {
  std::unique_ptr<TZnImage> copy = TZnImage::Clone(image);
  if (!copy) return nullptr;
  // Counting down keeps a deletion from shifting the indexes still to be visited.
  for (int32_t i = copy->PartCount() - 1; i >= 0; --i)
    if (copy->Part(i).IsEmpty()) copy->DeletePart(i);
  return copy;
}

TImageListEditor::TImageListEditor() {
  field_ = new TZnData(this);
  field_->SetBounds(0, 0, 100, 21);
  field_->SetShowButton(false);
  // The field only displays the picture; changes come through the two buttons below.
  field_->SetOptions(field_->Options() | opReadOnly);
  view_ = field_->AddButton(1);
  view_->Image().SetImageName("view");
  view_->SetHint("Выбор"_cp);
  view_->SetShowHint(true);
  view_->Properties().OnClick = [this](TObject*, const TZnClickRecord&) { Choose(); };
  erase_ = field_->AddButton(1);
  erase_->Image().SetImageName("eraser");
  erase_->SetHint("Очистка"_cp);
  erase_->SetShowHint(true);
  erase_->Properties().OnClick = [this](TObject*, const TZnClickRecord&) { Erase(); };
}

void TImageListEditor::ShowValue() {
  auto* prop = Bound<TCPropImage>(*this);
  if (prop == nullptr) return;
  // The field takes ownership of the image it is given, so it gets a clone while the descriptor
  // keeps the original.
  std::unique_ptr<TZnImage> copy = TZnImage::Clone(prop->Value());
  if (copy) field_->Image().SetImage(std::move(copy));
  else field_->Image().Clear();
}

TControl* TImageListEditor::GetControl() {
  return field_;
}

TImageSelectDialog::TImageSelectDialog(TComponent* owner) : TZnCustomDialog(owner) {
  GetCaption()->SetText("Редакция картинки"_cp);
  GetIcon()->SetImageName("image");
  SetBounds(0, 0, 260, 300);
  selector_ = AddLayoutControl<TZnImageSelector>(ContentLayout());
  selector_->SetBounds(0, 0, 220, 220);
}

TImageSelectDialog::~TImageSelectDialog() = default;

void TImageSelectDialog::SetImage(const TZnImage* image) {
  // The selector gives each part the slot of the nearest rectangle, the later part
  // winning: an empty part after a picture of the same place would hide it.
  std::unique_ptr<TZnImage> parts = WithoutEmptyParts(image);
  selector_->SetImage(parts.get());
}

std::unique_ptr<TZnImage> TImageSelectDialog::GetImage() const {
  // A selector with every slot cleared means no picture, as the eraser does.
  std::unique_ptr<TZnImage> image = selector_->GetImage();
  if (image && image->PartCount() == 0) return nullptr;
  return image;
}

// Asks for a picture through the hook or the dialog; a cancel returns before the descriptor is
// touched. The accepted picture loses its empty parts and is stored before Changed fires, because
// the adapter takes the value from the descriptor when the signal arrives.
void TImageListEditor::Choose() {
  auto* prop = Bound<TCPropImage>(*this);
  if (prop == nullptr) return;
  std::unique_ptr<TZnImage> chosen;
  if (ImageSelectHook()) {
    if (!ImageSelectHook()(prop->Value(), chosen)) return;
  } else {
    auto dialog = std::make_unique<TImageSelectDialog>();
    AttachToMainForm(*dialog);
    dialog->SetPlaceAction(view_);
    dialog->SetImage(prop->Value());
    if (!dialog->Execute()) return;
    chosen = dialog->GetImage();
  }
  std::unique_ptr<TZnImage> value = WithoutEmptyParts(chosen.get());
  prop->SetValue(std::move(value));  // shows a copy in the field
  Changed();
}

void TImageListEditor::Erase() {
  auto* prop = Bound<TCPropImage>(*this);
  if (prop == nullptr) return;
  // The descriptor is emptied before the signal, so the adapter finds no picture when it writes
  // the object.
  prop->ClearValue();
  field_->Image().Clear();
  Changed();
}

// --- String editors ------------------------------------------------------------------

TStringListEditor::TStringListEditor() {
  edit_ = new TZnEdit(this);
  edit_->SetBounds(0, 0, 100, 21);
  edit_->OnChange = [this](TObject*, TObject*) { EditChanged(); };
}

void TStringListEditor::ShowValue() {
  // The silent setter keeps EditChanged from running, so the text editors need no showing_ flag.
  if (auto* prop = Bound<TCPropString>(*this)) edit_->SetTextNoEvent(prop->Value);
}

TControl* TStringListEditor::GetControl() {
  return edit_;
}

void TStringListEditor::EditChanged() {
  auto* prop = Bound<TCPropString>(*this);
  if (prop == nullptr) return;
  // Assigned directly and not through SetValue, whose refresh would set the text of this same edit
  // again while the user is typing. Other editors of the descriptor are not refreshed from here.
  prop->Value = edit_->Text().Text();
  Changed();
}

TStringTBEditor::TStringTBEditor() {
  sizer_ = NewSizer(this, 200);
  edit_ = new TZnEdit(this);
  PlaceInSizer(*sizer_, *edit_);
  edit_->SetHint("Текст компонента"_cp);
  edit_->SetShowHint(true);
  sizer_->SetHint(edit_->Hint());
  edit_->OnChange = [this](TObject*, TObject*) { EditChanged(); };
}

// Disabling also blanks the field. This happens silently, so the descriptor keeps its value.
// Enabling alone does not bring the text back; that takes the next ShowValue.
void TStringTBEditor::UpdateEnabled() {
  const bool enabled = IsEnabled();
  sizer_->SetEnabled(enabled);
  edit_->SetEnabled(enabled);
  if (!enabled) edit_->SetTextNoEvent("");
}

void TStringTBEditor::ShowValue() {
  if (auto* prop = Bound<TCPropString>(*this)) edit_->SetTextNoEvent(prop->Value);
}

TControl* TStringTBEditor::GetControl() {
  return sizer_;
}

void TStringTBEditor::EditChanged() {
  auto* prop = Bound<TCPropString>(*this);
  if (prop == nullptr) return;
  prop->Value = edit_->Text().Text();
  Changed();
}

// --- Boolean editors -----------------------------------------------------------------

TBooleanListEditor::TBooleanListEditor() {
  check_ = new TZnCheckBox(this);
  check_->SetBounds(0, 0, 100, 21);
  check_->Text().SetText(" ");
  check_->OnChange = [this](TObject*) { CheckChanged(); };
}

void TBooleanListEditor::ShowValue() {
  // Setting the check mark can raise OnChange, so it is done under the flag, and CheckChanged then
  // returns at once.
  if (auto* prop = Bound<TCPropBoolean>(*this))
    Showing(showing_, [&] { check_->SetChecked(prop->Value ? 1 : 0); });
}

TControl* TBooleanListEditor::GetControl() {
  return check_;
}

void TBooleanListEditor::CheckChanged() {
  auto* prop = Bound<TCPropBoolean>(*this);
  if (showing_ || prop == nullptr) return;
  prop->Value = check_->Checked() != 0;
  Changed();
}

TBooleanTBEditor::TBooleanTBEditor() {
  button_ = NewToolButton(this, new TZnButton(this));
  button_->Toggle = true;
  button_->Properties().OnClick = [this](TObject*, const TZnClickRecord&) { ButtonClicked(); };
}

void TBooleanTBEditor::UpdateEnabled() {
  button_->SetEnabled(IsEnabled());
  ShowValue();
}

void TBooleanTBEditor::ShowValue() {
  auto* prop = Bound<TCPropBoolean>(*this);
  if (prop == nullptr) return;
  button_->SetDown(prop->Value);
  // The picture falls back in steps: ImageOn for a true value that has one, otherwise ImageOff,
  // otherwise this default. A true value without ImageOn thus shows the off picture, and only the
  // pressed state and the hint tell the two apart.
  std::string image = "res>ok";
  if (prop->Value && !prop->ImageOn.empty()) image = prop->ImageOn;
  else if (!prop->ImageOff.empty()) image = prop->ImageOff;
  button_->Image().SetImageName(image);
  button_->SetHint(Format("%s: %s", {prop->GetCaption(), prop->Value ? "Включено"_cp : "Выключено"_cp}));
}

TControl* TBooleanTBEditor::GetControl() {
  return button_;
}

void TBooleanTBEditor::ButtonClicked() {
  auto* prop = Bound<TCPropBoolean>(*this);
  if (prop == nullptr) return;
  // Relies on the toggle button having switched Down before it reports the click.
  prop->Value = button_->Down();
  Changed();
  // The direct assignment above bypasses ValueChanged, so the picture and the hint are renewed
  // here.
  ShowValue();
}

// --- Integer editors -----------------------------------------------------------------

namespace {

TZnSpinEdit* NewSpin(TComponent* owner) {
  auto* spin = new TZnSpinEdit(owner);
  // The limits are those of int32_t, and a double holds both exactly, so each whole number in the
  // range survives the way through the spin's floating-point value.
  spin->MinValue = -2147483648.0;
  spin->MaxValue = 2147483647.0;
  spin->SetBounds(0, 0, 100, 21);
  spin->SetHint("");
  return spin;
}

int32_t Truncated(double value) {
  // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. The cast is defined only for
  // results within int32_t, the range that NewSpin sets.
  return static_cast<int32_t>(std::trunc(value));
}

}  // namespace

TIntegerListEditor::TIntegerListEditor() {
  spin_ = NewSpin(this);
  spin_->OnChange = [this](TObject*) { SpinChanged(); };
}

void TIntegerListEditor::ShowValue() {
  // SpinChanged has no flag to test, so the value must be set by the call that raises no OnChange.
  if (auto* prop = Bound<TCPropInteger>(*this)) spin_->SetValueSilently(prop->Value);
}

TControl* TIntegerListEditor::GetControl() {
  return spin_;
}

void TIntegerListEditor::SpinChanged() {
  auto* prop = Bound<TCPropInteger>(*this);
  if (prop == nullptr) return;
  prop->Value = Truncated(spin_->Value);
  Changed();
}

TIntegerTBEditor::TIntegerTBEditor() {
  sizer_ = NewSizer(this, 100);
  spin_ = NewSpin(this);
  PlaceInSizer(*sizer_, *spin_);
  spin_->OnChange = [this](TObject*) { SpinChanged(); };
}

void TIntegerTBEditor::UpdateEnabled() {
  sizer_->SetEnabled(IsEnabled());
  spin_->SetEnabled(IsEnabled());
}

void TIntegerTBEditor::ShowValue() {
  if (auto* prop = Bound<TCPropInteger>(*this)) spin_->SetValueSilently(prop->Value);
}

TControl* TIntegerTBEditor::GetControl() {
  return sizer_;
}

void TIntegerTBEditor::SpinChanged() {
  auto* prop = Bound<TCPropInteger>(*this);
  if (prop == nullptr) return;
  prop->Value = Truncated(spin_->Value);
  Changed();
}

// --- Enumeration editors -------------------------------------------------------------

TEnumListEditor::TEnumListEditor() {
  combo_ = new TColorCombo(this);
  combo_->SetBounds(0, 0, 100, 21);
  combo_->OnItemChange = [this](TObject*) { ComboChanged(); };
}

void TEnumListEditor::ShowValue() {
  auto* prop = Bound<TCPropEnum>(*this);
  if (prop == nullptr) return;
  // Both steps can change the selection and raise OnItemChange, which ComboChanged ignores under
  // the flag. Filling comes first, since a value can be selected only once its item exists. A
  // value that no item carries leaves nothing selected.
  Showing(showing_, [&] {
    FillEnumItems(*combo_, *prop);
    SelectData(*combo_, prop->Value);
  });
}

TControl* TEnumListEditor::GetControl() {
  return combo_;
}

void TEnumListEditor::ComboChanged() {
  auto* prop = Bound<TCPropEnum>(*this);
  if (showing_ || prop == nullptr) return;
  // FillEnumItems stored each enumeration value as its item's data, so the selection converts
  // straight back.
  prop->Value = static_cast<int32_t>(combo_->SelectedData());
  Changed();
}

TEnumTBEditor::TEnumTBEditor() {
  sizer_ = NewSizer(this, 100);
  combo_ = new TZnComboBox(this);
  PlaceInSizer(*sizer_, *combo_);
  combo_->OnItemChange = [this](TObject*) { ComboChanged(); };
}

void TEnumTBEditor::UpdateEnabled() {
  sizer_->SetEnabled(IsEnabled());
  combo_->SetEnabled(IsEnabled());
}

void TEnumTBEditor::ShowValue() {
  auto* prop = Bound<TCPropEnum>(*this);
  if (prop == nullptr) return;
  Showing(showing_, [&] {
    FillEnumItems(*combo_, *prop);
    SelectData(*combo_, prop->Value);
  });
}

TControl* TEnumTBEditor::GetControl() {
  return sizer_;
}

void TEnumTBEditor::ComboChanged() {
  auto* prop = Bound<TCPropEnum>(*this);
  if (showing_ || prop == nullptr) return;
  prop->Value = static_cast<int32_t>(combo_->SelectedData());
  Changed();
}

// --- Font editors --------------------------------------------------------------------

TTextFontListEditor::TTextFontListEditor() {
  combo_ = new TFontCombobox(this);
  combo_->SetBounds(0, 0, 100, 21);
  combo_->OnItemChange = [this](TObject*) { ComboChanged(); };
}

void TTextFontListEditor::ShowValue() {
  if (auto* prop = Bound<TCPropString>(*this))
    Showing(showing_, [&] { combo_->SelectByText(prop->Value); });
}

TControl* TTextFontListEditor::GetControl() {
  return combo_;
}

void TTextFontListEditor::ComboChanged() {
  auto* prop = Bound<TCPropString>(*this);
  if (showing_ || prop == nullptr) return;
  // The descriptor holds the font as plain text, the same text that ShowValue passes to
  // SelectByText.
  prop->Value = combo_->GetText();
  Changed();
}

TTextFontTBEditor::TTextFontTBEditor() {
  sizer_ = NewSizer(this, 200);
  combo_ = new TFontCombobox(this);
  PlaceInSizer(*sizer_, *combo_);
  combo_->SetHint("Шрифт"_cp);
  combo_->SetShowHint(true);
  sizer_->SetHint(combo_->Hint());
  combo_->OnItemChange = [this](TObject*) { ComboChanged(); };
}

void TTextFontTBEditor::UpdateEnabled() {
  const bool enabled = IsEnabled();
  sizer_->SetEnabled(enabled);
  combo_->SetEnabled(enabled);
  // Without the flag, clearing the selection would count as a user's choice and overwrite the
  // descriptor's font.
  if (!enabled) Showing(showing_, [&] { combo_->SetSelected(nullptr); });
}

void TTextFontTBEditor::ShowValue() {
  if (auto* prop = Bound<TCPropString>(*this))
    Showing(showing_, [&] { combo_->SelectByText(prop->Value); });
}

TControl* TTextFontTBEditor::GetControl() {
  return sizer_;
}

void TTextFontTBEditor::ComboChanged() {
  auto* prop = Bound<TCPropString>(*this);
  if (showing_ || prop == nullptr) return;
  prop->Value = combo_->GetText();
  Changed();
}

void TFontSizeCombo::EditEnded(uint8_t code) {
  // The base class deals with the end of the edit first; the text is read only after that.
  TZnComboBox::EditEnded(code);
  // Bit 0: the edit was accepted.
  if ((code & 1) != 0 && OnTextEntered) OnTextEntered(GetText());
}

TFontSizeTBEditor::TFontSizeTBEditor() {
  combo_ = new TFontSizeCombo(this);
  combo_->SetEditable(true);
  combo_->SetBounds(0, 0, 50, 22);
  combo_->Constraints().SetMinWidth(50);
  combo_->SetHint("Размер шрифта"_cp);
  combo_->SetShowHint(true);
  // These are suggestions only: the combo is editable, and other sizes arrive through
  // OnTextEntered.
  for (int32_t size : FontSizeList()) combo_->AddItem(IntToStr(size), "", size);
  combo_->OnItemChange = [this](TObject*) { ComboChanged(); };
  combo_->OnTextEntered = [this](std::string_view text) { TextEntered(text); };
}

void TFontSizeTBEditor::UpdateEnabled() {
  combo_->SetEnabled(IsEnabled());
}

void TFontSizeTBEditor::ShowValue() {
  auto* prop = Bound<TCPropInteger>(*this);
  if (prop == nullptr) return;
  Showing(showing_, [&] {
    // The selection is cleared and the number written as text, so a size missing from the list,
    // such as 17, is shown in the same way as a listed one.
    combo_->SetSelected(nullptr);
    combo_->SetTextNoEvent(IntToStr(prop->Value));
  });
}

TControl* TFontSizeTBEditor::GetControl() {
  return combo_;
}

// Typed text and, through ComboChanged, the caption of a chosen item both end here. Surrounding
// blanks are ignored, so " 17 " stores 17. Text that is not an integer puts the descriptor's value
// back into the combo and fires nothing.
void TFontSizeTBEditor::TextEntered(std::string_view text) {
  auto* prop = Bound<TCPropInteger>(*this);
  if (showing_ || prop == nullptr) return;
  int32_t size = 0;
  if (!TryStrToInt(Trim(text), size)) {
    ShowValue();
    return;
  }
  prop->Value = size;
  Changed();
}

void TFontSizeTBEditor::ComboChanged() {
  if (showing_) return;
  TextEntered(combo_->GetText());
}

// --- Alignment editors ---------------------------------------------------------------

TTextAlignListEditor::TTextAlignListEditor() {
  combo_ = new TZnComboBox(this);
  combo_->SetBounds(0, 0, 100, 21);
  // The item data is the position plus one, 1 to 9, which leaves 0 outside the range that
  // ComboChanged accepts as a position.
  for (int32_t position = 0; position < 9; ++position)
    combo_->AddItem("", AlignPositionImage(position), position + 1);
  combo_->OnItemChange = [this](TObject*) { ComboChanged(); };
}

void TTextAlignListEditor::ShowValue() {
  if (auto* prop = Bound<TCPropTextAlign>(*this))
    Showing(showing_, [&] { SelectData(*combo_, AlignPosition(prop->Value) + 1); });
}

TControl* TTextAlignListEditor::GetControl() {
  return combo_;
}

void TTextAlignListEditor::ComboChanged() {
  auto* prop = Bound<TCPropTextAlign>(*this);
  if (showing_ || prop == nullptr) return;
  const intptr_t data = combo_->SelectedData();
  // Data 5 is position 4 and gives the value 18; data outside 1 to 9 gives 0.
  prop->Value = data >= 1 && data <= 9 ? AlignPositionValue(static_cast<int32_t>(data - 1)) : 0;
  Changed();
}

TTextAlignTBEditor::TTextAlignTBEditor() {
  button_ = static_cast<TZnComboButton*>(NewToolButton(this, new TZnComboButton(this)));
  button_->SetHint("Выравнивание текста"_cp);
  PreparePickPopup(*button_, grid_, nullptr);
  grid_->SetSquare(3);
  // Position 5 goes to column 2, row 1, and OnPick turns that cell back into 1 * 3 + 2 = 5.
  for (int32_t position = 0; position < 9; ++position)
    grid_->SetCell(position % 3, position / 3,
                   std::make_unique<ZnSimpleGrid::TIconCell>(AlignPositionImage(position), position));
  grid_->OnPick = [this](TPoint cell) {
    button_->ClosePopup();
    PositionChosen(cell.Y * 3 + cell.X);
  };
}

void TTextAlignTBEditor::UpdateEnabled() {
  button_->SetEnabled(IsEnabled());
}

void TTextAlignTBEditor::ShowValue() {
  auto* prop = Bound<TCPropTextAlign>(*this);
  if (prop == nullptr) return;
  // The button's picture and the grid's focused cell both follow this position, so the popup marks
  // the current alignment when it opens.
  const int32_t position = AlignPosition(prop->Value);
  button_->Image().SetImageName(AlignPositionImage(position));
  grid_->SetFocusedCell(TPoint{position % 3, position / 3});
}

TControl* TTextAlignTBEditor::GetControl() {
  return button_;
}

void TTextAlignTBEditor::PositionChosen(int32_t position) {
  auto* prop = Bound<TCPropTextAlign>(*this);
  // Positions out of range are refused here, because AlignPositionValue would turn them into the
  // upper left cell.
  if (prop == nullptr || position < 0 || position > 8) return;
  prop->Value = AlignPositionValue(position);
  Changed();
  ShowValue();
}

// --- Colour editors ------------------------------------------------------------------

TColorListEditor::TColorListEditor() {
  combo_ = new TColorCombo(this);
  combo_->SetBounds(0, 0, 100, 21);
  // The pointer is tested first; without the button the editor still works from its list, only
  // without the dialog.
  if (TZnButton* button = combo_->AddButton(1)) {
    button->Image().SetImageName("new");
    button->SetHint("Выбрать цвет"_cp);
    button->SetShowHint(true);
    button->Properties().OnClick = [this](TObject*, const TZnClickRecord&) { ChooseColor(); };
  }
  combo_->OnItemChange = [this](TObject*) { ComboChanged(); };
}

// Refills the combo from the stored palette. Clearing it drops the selection and any swatch that
// ShowValue added for a colour outside the palette, so a caller has to select the value again
// afterwards.
void TColorListEditor::RebuildList() {
  Showing(showing_, [&] {
    combo_->Clear();
    // 0xFFFFFFFF parses as a valid colour but gets no swatch.
    for (TColor color : ParsePalette(ReadPalette()))
      if (color != 0xFFFFFFFFu) AddSwatch(*combo_, color);
  });
}

void TColorListEditor::ShowValue() {
  auto* prop = Bound<TCPropColor>(*this);
  if (prop == nullptr) return;
  Showing(showing_, [&] {
    // The palette is read only while the list is empty; later showings reuse the swatches already
    // there.
    if (combo_->Items().Count() == 0) RebuildList();
    const auto data = static_cast<intptr_t>(prop->Value);
    // Only an existing item can be selected, so a colour outside the palette gets a swatch of its
    // own. It is added to this combo alone and not to the stored palette.
    if (combo_->Items().FindByData(data) == nullptr) AddSwatch(*combo_, prop->Value);
    SelectData(*combo_, data);
  });
}

TControl* TColorListEditor::GetControl() {
  return combo_;
}

void TColorListEditor::ComboChanged() {
  auto* prop = Bound<TCPropColor>(*this);
  if (showing_ || prop == nullptr) return;
  prop->Value = static_cast<TColor>(combo_->SelectedData());
  Changed();
}

void TColorListEditor::ChooseColor() {
  auto* prop = Bound<TCPropColor>(*this);
  if (prop == nullptr) return;
  TColor color = prop->Value;
  if (!RunColorDialog(color)) return;
  // The accepted dialog has stored a new palette, so the list is rebuilt here, and ShowValue at
  // the end selects the chosen colour in it, adding a swatch if the palette lacks it.
  RebuildList();
  prop->Value = color;
  Changed();
  ShowValue();
}

TColorTBEditor::TColorTBEditor() {
  button_ = static_cast<TColorButton*>(NewToolButton(this, new TColorButton(this)));
  PreparePickPopup(*button_, grid_, &other_);
  other_->Text().SetText("Другой цвет"_cp);
  other_->Text().SetBorders(TRect{4, 2, 8, 4});
  other_->Properties().OnClick = [this](TObject*, const TZnClickRecord&) { ChooseOther(); };
  grid_->OnPick = [this](TPoint cell) {
    auto* picked = dynamic_cast<TColorCell*>(grid_->GetCell(cell.X, cell.Y));
    if (picked == nullptr) return;
    // Copied out before the popup closes, so that nothing below depends on the cell still
    // existing.
    const TColor colour = picked->Colour;
    button_->ClosePopup();
    ColorChosen(colour);
  };
  // The palette is shared and another editor may have changed it, so the grid is refilled each
  // time the popup opens.
  button_->OnDropDown = [this] { RebuildGrid(); };
}

void TColorTBEditor::UpdateEnabled() {
  button_->SetEnabled(IsEnabled());
  if (!IsEnabled()) {
    // Only the button's swatch goes to 0 while disabled. The descriptor's value is untouched and
    // is shown again by the next ShowValue.
    button_->Colour = 0;
    button_->Invalidate();
  }
}

void TColorTBEditor::ShowValue() {
  auto* prop = Bound<TCPropColor>(*this);
  if (prop == nullptr) return;
  button_->Colour = prop->Value;
  button_->SetHint(prop->Category + "\\" + prop->GetCaption());
  button_->Invalidate();
}

TControl* TColorTBEditor::GetControl() {
  return button_;
}

// Pads the palette with colour 0 to a full square, so that each grid cell has a colour: 17 colours
// need a side of 5 and get 8 zeros, while 16 fill a side of 4 exactly.
std::vector<TColor> TColorTBEditor::GridColors() const {
  std::vector<TColor> colors = ParsePalette(ReadPalette());
  const int32_t side = PaletteGridSide(static_cast<int32_t>(colors.size()));
  colors.resize(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
  return colors;
}

void TColorTBEditor::RebuildGrid() {
  const std::vector<TColor> colours = GridColors();
  // The padded count is a perfect square, so this is the side GridColors used. For an empty
  // palette it is 0, but then the loop below does not run and nothing is divided by it.
  const int32_t side = PaletteGridSide(static_cast<int32_t>(colours.size()));
  grid_->SetSquare(side);
  // Stays at -1 when the button's colour is not in the grid. The test of X below keeps the first
  // match when a colour occurs more than once.
  TPoint current{-1, -1};
  for (int32_t i = 0; i < static_cast<int32_t>(colours.size()); ++i) {
    const TColor colour = colours[static_cast<size_t>(i)];
    grid_->SetCell(i % side, i / side, std::make_unique<TColorCell>(colour));
    if (current.X < 0 && colour == button_->Colour) current = TPoint{i % side, i / side};
  }
  grid_->SetFocusedCell(current);
  grid_->Invalidate();
}

void TColorTBEditor::ColorChosen(TColor color) {
  auto* prop = Bound<TCPropColor>(*this);
  if (prop == nullptr) return;
  // The button is updated by hand, because assigning Value below does not lead to ShowValue.
  button_->Colour = color;
  button_->Invalidate();
  prop->Value = color;
  Changed();
}

void TColorTBEditor::ChooseOther() {
  auto* prop = Bound<TCPropColor>(*this);
  if (prop == nullptr) return;
  TColor color = prop->Value;
  if (!RunColorDialog(color)) return;
  ColorChosen(color);
  // Done last, because the dialog has stored a new palette and RebuildGrid finds the cell to focus
  // by the button's colour, which ColorChosen has just set.
  RebuildGrid();
}

// --- Colour and alignment controls ---------------------------------------------------

namespace {

void FillLine(TCanvas& canvas, const TRect& r, TColor colour) {
  // Empty and inverted rectangles are skipped, so callers can pass the result of Shrunk for small
  // areas without checking it.
  if (r.Right > r.Left && r.Bottom > r.Top) canvas.FillRect(r, colour);
}

// A one-pixel outline just inside the rectangle.
void Outline(TCanvas& canvas, const TRect& r, TColor colour) {
  // Right and Bottom are exclusive, so the last row lies at Bottom - 1 and the last column at
  // Right - 1.
  FillLine(canvas, TRect{r.Left, r.Top, r.Right, r.Top + 1}, colour);
  FillLine(canvas, TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom}, colour);
  FillLine(canvas, TRect{r.Left, r.Top, r.Left + 1, r.Bottom}, colour);
  FillLine(canvas, TRect{r.Right - 1, r.Top, r.Right, r.Bottom}, colour);
}

TRect Shrunk(const TRect& r, int32_t by) {
  return TRect{r.Left + by, r.Top + by, r.Right - by, r.Bottom - by};
}

}  // namespace

// Centres the swatch in the cell, cut to the cell's size, with a margin of 4. A Width of 50 in a
// cell from 0 to 100 starts at 25; the frame then runs from 29 to 71 and the filling from 30 to
// 70. A swatch of 8 pixels or less in either direction has nothing left after the margin and is
// not drawn.
void TColorValue::Paint(TCanvas& canvas, const TRect& cell) {
  const int32_t width = std::min(Width, cell.Right - cell.Left);
  const int32_t height = std::min(Height, cell.Bottom - cell.Top);
  const int32_t left = cell.Left + (cell.Right - cell.Left - width) / 2;
  const int32_t top = cell.Top + (cell.Bottom - cell.Top - height) / 2;
  const TRect swatch = Shrunk(TRect{left, top, left + width, top + height}, 4);
  if (swatch.Right <= swatch.Left || swatch.Bottom <= swatch.Top) return;
  FillLine(canvas, Shrunk(swatch, 1), Colour);
  Outline(canvas, swatch, clBlack);
}

// Reports the wanted size without regard to the room; TColorCombo::PaintForeground cuts it where
// the content ends.
void TColorValue::Measure(TCanvas& /*canvas*/, TSize& size) {
  size = TSize{Width, Height};
}

TColorCombo::TColorCombo(TComponent* owner) : TZnComboBox(owner) {}

void TColorCombo::SelectionChanged() {
  // The repaint is needed because PaintForeground draws the values of the selected item.
  Invalidate();
  if (OnItemChange) OnItemChange(this);
}

// The inner rectangle less the widths of the buttons on both sides. When the buttons leave no
// room, the result is an empty rectangle and not an inverted one.
TRect TColorCombo::ContentRect() const {
  TRect r = GetInnerRect();
  for (int32_t i = 0; i < RightButtonCount(); ++i) r.Right -= RightButtons(i)->Width();
  for (int32_t i = 0; i < LeftButtonCount(); ++i) r.Left += LeftButtons(i)->Width();
  if (r.Right < r.Left) r.Right = r.Left;
  return r;
}

void TColorCombo::PaintForeground(TCanvas& canvas) {
  TZnComboBox::PaintForeground(canvas);
  TZnTreeItem* item = Selected();
  if (item == nullptr) return;
  const TRect content = ContentRect();
  int32_t left = content.Left;
  // Lays the item's values side by side from the left. Each gets its measured width, cut at the
  // right edge of the content, and a missing value takes no room. A negative width counts as 0, so
  // the position does not move back.
  for (int32_t i = 0; i < item->GetValueCount() && left < content.Right; ++i) {
    TZnCustomItemValue* value = item->FindValue(i);
    if (value == nullptr) continue;
    TSize size{0, 0};
    value->Measure(canvas, size);
    const int32_t right = std::min(content.Right, left + std::max(0, size.cx));
    value->Paint(canvas, TRect{left, content.Top, right, content.Bottom});
    left = right;
  }
}

// A swatch keeps the width AddSwatch gave it, so a resize has to pass the new content width on.
// The base call comes first, since ContentRect is computed from the new bounds. Changed is called
// only for a swatch whose width really differs.
void TColorCombo::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  TZnComboBox::SetBounds(left, top, width, height);
  const TRect content = ContentRect();
  const int32_t swatchWidth = std::max(0, content.Right - content.Left);
  for (int32_t i = 0; i < Items().Count(); ++i) {
    auto* item = dynamic_cast<TZnTreeItem*>(Items().GetItem(i));
    if (item == nullptr) continue;
    if (auto* swatch = dynamic_cast<TColorValue*>(item->FindValue(0))) {
      if (swatch->Width == swatchWidth) continue;
      swatch->Width = swatchWidth;
      swatch->Changed();
    }
  }
}

void TColorButton::PaintForeground(TCanvas& canvas) {
  const TRect r = ClientRect();
  // Painted before the base foreground, which would otherwise be covered by the colour.
  FillLine(canvas, Shrunk(r, 4), Colour);
  TZnCustomComboButton::PaintForeground(canvas);
}

void TColorButton::DropDown() {
  // Has to run before the base call, or the popup would open with the cells of the previous
  // palette.
  if (OnDropDown) OnDropDown();
  TZnCustomComboButton::DropDown();
}

void TColorCell::Draw(const ZnSimpleGrid::TGridCellPaint& paint) {
  TCanvas& canvas = *paint.Canvas;
  FillLine(canvas, paint.Rect, Colour);
  // The focus is three nested outlines, black, white and black, so it stays visible on dark and
  // light colours alike.
  if (!paint.Focused) return;
  Outline(canvas, paint.Rect, clBlack);
  Outline(canvas, Shrunk(paint.Rect, 1), clWhite);
  Outline(canvas, Shrunk(paint.Rect, 2), clBlack);
}

void TPickGrid::DoClick(const TZnClickRecord& record) {
  ZnSimpleGrid::TZnSimpleGrid::DoClick(record);
  // The base class has handled the click by now, and its focused cell is taken as the picked one.
  // A negative coordinate means no cell, and OnPick is not called.
  const TPoint cell = FocusedCell();
  if (OnPick && cell.X >= 0 && cell.Y >= 0) OnPick(cell);
}

void TPickGrid::SetSquare(int32_t side) {
  SetHeaderVisible(false);
  SetDrawLines(false);
  SetColumnCount(side);
  SetRowCount(side);
  SetFitRows(true);
}

// Builds the popup content shared by the alignment and colour buttons: a column with the grid and,
// when below is given, a button under it. The popup is the owner of the content panel, and the
// panel that of the grid and the button, so callers keep the returned pointers without deleting
// them.
TZnCustomPanel& PreparePickPopup(TZnCustomComboButton& button, TPickGrid*& grid, TZnButton** below) {
  TZnCtlPopupPanel& popup = button.Popup();
  popup.SetBounds(0, 0, 100, 100);
  popup.OnGetSize = [](TObject*, TSize& size) { size = TSize{100, 100}; };
  auto* content = new TZnCustomPanel(&popup);
  content->SetParent(&popup);
  content->SetAlignClient(true);
  TZnLayout* layout = TZnLayout::CreateFor(content, false, lkColumn);
  layout->SetMargin(0);
  layout->SetSpacing(0);
  grid = new TPickGrid(content);
  grid->SetParent(content);
  grid->SetLayout(layout);
  grid->SetLayoutHeight(100);
  if (below != nullptr) {
    *below = new TZnButton(content);
    (*below)->SetParent(content);
    (*below)->SetLayout(layout);
    (*below)->SetHeightMode(2);
    (*below)->SetLayoutHeight(22);
  }
  return *content;
}

}  // namespace zn::StdProps
