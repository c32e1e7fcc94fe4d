/*
 * Connects a property editor to the look of Gantt bands, Gantt graphs and the current-date colour
 * of a Gantt tree. Each adapter creates its descriptors in its constructor; ReadProp then copies a
 * value from the edited object into a descriptor and WriteProp copies it back, with the
 * descriptor's key as the link between the two. Bands and graphs find the matching pair of
 * functions in a route table, while the tree adapter goes straight to the chart. Label placement
 * has its own descriptor type and combo editor. The label template is handled by a replaceable
 * hook, which must be set before a band adapter is constructed for that adapter to offer the
 * template.
 */
#include "dataparts/design/DP_GanttPropAdapters.h"

#include <utility>

#include "controls/platform/Canvas.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/gantt/GanttCtrl.h"
#include "dataparts/gantt/GanttRowElements.h"
#include "dataparts/gantt/GanttTree.h"
#include "dataparts/tree/TreePages.h"
#include "designer/properties/StdProps.h"
#include "shell/SC_DataPart.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Rtti.h"

namespace zn {

using ComProps::TComPropCustom;
using ComProps::TListPropEditor;
using StdProps::TCPropBoolean;
using StdProps::TCPropColor;
using StdProps::TCPropFontSize;
using StdProps::TCPropInteger;
using StdProps::TCPropTextFont;

namespace {

// Shared by every band adapter. The constructor consults it once to decide whether the template
// descriptor exists, and the template route consults it again on each read and write.
TLabelTemplatePropHook gTemplateHook;

// The highest label placement (inside, centred).
constexpr uint8_t kMaxLabelPlace = 2;

// One descriptor of an adapter: how it reads its value from the object and writes it back.
template <typename Object>
struct TPropRoute {
  // Must equal the key the adapter's constructor gives the descriptor, since this text is the sole
  // link between them. It is a view, so the characters behind it must outlive the table.
  std::string_view Key;
  void (*Read)(Object& object, TComPropCustom& descriptor);
  void (*Write)(Object& object, TComPropCustom& descriptor);
};

// Linear search where the first match wins. An unknown key gives nullptr, which ReadProp and
// WriteProp treat as nothing to do.
template <typename Object, size_t N>
const TPropRoute<Object>* FindRoute(const TPropRoute<Object> (&routes)[N], std::string_view key) {
  for (const TPropRoute<Object>& route : routes)
    if (route.Key == key) return &route;
  return nullptr;
}

// The descriptor as the kind its route expects; EInvalidCast for another.
template <typename T>
T& As(TComPropCustom& descriptor) {
  // The checked cast turns a mismatch between a constructor's CreateProp type and the type named
  // in the route into an exception instead of a read through the wrong type.
  auto* result = dynamic_cast<T*>(&descriptor);
  if (result == nullptr) throw EInvalidCast();
  return *result;
}

// --- The band's routes ---

TZnFont* LabelFont(TGanttBand& band) { return band.LabelOpts().Font(); }

// A font edit is kept in the band's stored label options.
template <typename Edit>
void EditLabelFont(TGanttBand& band, Edit edit) {
  // Without a font the edit is dropped and no flag is raised, so the options are not marked as
  // changed when nothing was. The flag is OR-ed in, which keeps earlier marks such as
  // kTextStyleModified.
  TZnFont* font = LabelFont(band);
  if (font == nullptr) return;
  edit(*font);
  band.LabelOpts().SetModifyFlags(band.LabelOpts().ModifyFlags() | kTextFontModified);
}

// A band without a label font reads as not having the style, so the bold and italic descriptors
// get false, while the colour, name and size routes leave their descriptor untouched in that case.
bool HasStyle(TGanttBand& band, uint8_t bit) {
  TZnFont* font = LabelFont(band);
  return font != nullptr && (font->Style() & bit) != 0;
}

// Changes one bit and keeps the others: clearing fsBold on a font that is bold and italic leaves
// it italic. The casts are needed because the bit operators promote uint8_t to int.
void SetStyleBit(TGanttBand& band, uint8_t bit, bool on) {
  EditLabelFont(band, [&](TZnFont& font) {
    font.SetStyle(on ? static_cast<uint8_t>(font.Style() | bit) : static_cast<uint8_t>(font.Style() & ~bit));
  });
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// TPropRoute. Anything beyond the object and the descriptor, such as the template hook, must
// therefore be fetched inside the body. The order of the entries has no meaning as long as the
// keys differ.
const TPropRoute<TGanttBand> kBandRoutes[] = {
    {kBandColorKey, [](TGanttBand& b, TComPropCustom& d) { As<TCPropColor>(d).SetValue(b.BandColor); },
     [](TGanttBand& b, TComPropCustom& d) { b.BandColor = As<TCPropColor>(d).Value; }},
    {kBandFontColorKey,
     [](TGanttBand& b, TComPropCustom& d) {
       if (TZnFont* font = LabelFont(b)) As<TCPropColor>(d).SetValue(font->Color());
     },
     [](TGanttBand& b, TComPropCustom& d) {
       EditLabelFont(b, [&](TZnFont& font) { font.SetColor(As<TCPropColor>(d).Value); });
     }},
    {kBandFontNameKey,
     [](TGanttBand& b, TComPropCustom& d) {
       if (TZnFont* font = LabelFont(b)) As<TCPropTextFont>(d).SetValue(font->Name());
     },
     [](TGanttBand& b, TComPropCustom& d) {
       EditLabelFont(b, [&](TZnFont& font) { font.SetName(As<TCPropTextFont>(d).Value); });
     }},
    {kBandFontBoldKey, [](TGanttBand& b, TComPropCustom& d) { As<TCPropBoolean>(d).SetValue(HasStyle(b, fsBold)); },
     [](TGanttBand& b, TComPropCustom& d) { SetStyleBit(b, fsBold, As<TCPropBoolean>(d).Value); }},
    {kBandFontItalicKey,
     [](TGanttBand& b, TComPropCustom& d) { As<TCPropBoolean>(d).SetValue(HasStyle(b, fsItalic)); },
     [](TGanttBand& b, TComPropCustom& d) { SetStyleBit(b, fsItalic, As<TCPropBoolean>(d).Value); }},
    {kBandShowBandKey, [](TGanttBand& b, TComPropCustom& d) { As<TCPropBoolean>(d).SetValue(b.ShowBand); },
     [](TGanttBand& b, TComPropCustom& d) { b.ShowBand = As<TCPropBoolean>(d).Value; }},
    {kBandShowLabelKey, [](TGanttBand& b, TComPropCustom& d) { As<TCPropBoolean>(d).SetValue(b.ShowLabel); },
     [](TGanttBand& b, TComPropCustom& d) { b.ShowLabel = As<TCPropBoolean>(d).Value; }},
    {kBandFontSizeKey,
     [](TGanttBand& b, TComPropCustom& d) {
       if (TZnFont* font = LabelFont(b)) As<TCPropFontSize>(d).SetValue(font->Size());
     },
     [](TGanttBand& b, TComPropCustom& d) {
       EditLabelFont(b, [&](TZnFont& font) { font.SetSize(As<TCPropFontSize>(d).Value); });
     }},
    {kBandTemplateKey,
     [](TGanttBand& b, TComPropCustom& d) {
       const TLabelTemplatePropHook& hook = LabelTemplatePropHook();
       if (!hook.IsSet()) return;
       // The hook gets the band's own template together with the format kind and template of the
       // label's data part. With no part chosen it gets kind 0 and an empty string.
       TCustomDataPart* part = b.GetPart(kLabelDP);
       const uint8_t kind = part != nullptr ? AtomValueFormatKind(part->ValueClass()) : 0;
       hook.Read(d, b.LabelTemplate, kind, part != nullptr ? part->GetTemplate() : std::string());
     },
     [](TGanttBand& b, TComPropCustom& d) {
       const TLabelTemplatePropHook& hook = LabelTemplatePropHook();
       if (hook.IsSet()) b.LabelTemplate = hook.Text(d);
     }},
    {kBandLabelPlaceKey, [](TGanttBand& b, TComPropCustom& d) { As<TCPropLabelPos>(d).SetValue(b.LabelPlace); },
     [](TGanttBand& b, TComPropCustom& d) { b.LabelPlace = As<TCPropLabelPos>(d).Value; }},
    {kBandShadowKey,
     [](TGanttBand& b, TComPropCustom& d) {
       As<TCPropBoolean>(d).SetValue((b.LabelOpts().TextStyle() & tsShadow) != 0);
     },
     [](TGanttBand& b, TComPropCustom& d) {
       // The shadow is a bit of the container's text style and not of the font, so it bypasses
       // EditLabelFont, works without a font and raises its own modify flag.
       TZnTextContainer& text = b.LabelOpts();
       const TTextStyle style = text.TextStyle();
       text.SetTextStyle(As<TCPropBoolean>(d).Value ? static_cast<TTextStyle>(style | tsShadow)
                                                    : static_cast<TTextStyle>(style & ~tsShadow));
       text.SetModifyFlags(text.ModifyFlags() | kTextStyleModified);
     }},
};

// --- The graph's routes ---

template <TColor TGanttGraphic::*Field>
constexpr TPropRoute<TGanttGraphic> ColorRoute(std::string_view key) {
  // The field is a template argument and not a function parameter, so the lambdas can use it
  // without a capture and still become function pointers. Each instantiation yields its own pair
  // for one field.
  return {key, [](TGanttGraphic& g, TComPropCustom& d) { As<TCPropColor>(d).SetValue(g.*Field); },
          [](TGanttGraphic& g, TComPropCustom& d) { g.*Field = As<TCPropColor>(d).Value; }};
}

template <int32_t TGanttGraphic::*Field>
constexpr TPropRoute<TGanttGraphic> WidthRoute(std::string_view key) {
  return {key, [](TGanttGraphic& g, TComPropCustom& d) { As<TCPropInteger>(d).SetValue(g.*Field); },
          [](TGanttGraphic& g, TComPropCustom& d) { g.*Field = As<TCPropInteger>(d).Value; }};
}

// A new graph property needs an entry here and a descriptor in the TDPGanttGraphicPropAdapter
// constructor, with the same key and matching value type.
const TPropRoute<TGanttGraphic> kGraphicRoutes[] = {
    ColorRoute<&TGanttGraphic::FillColor>(kGraphFillColorKey),
    ColorRoute<&TGanttGraphic::FillColor2>(kGraphFillColor2Key),
    ColorRoute<&TGanttGraphic::ZeroLineColor>(kGraphZeroColorKey),
    WidthRoute<&TGanttGraphic::ZeroLineWidth>(kGraphZeroWidthKey),
    ColorRoute<&TGanttGraphic::OutlineColor>(kGraphOutlineColorKey),
    WidthRoute<&TGanttGraphic::OutlineWidth>(kGraphOutlineWidthKey),
};

}  // namespace

// --- TCPropLabelPos ----------------------------------------------------------------------------

TCPropLabelPos::TCPropLabelPos() { ImageName = "format-left"; }

// The editor casts its descriptor statically to TCPropLabelPos, so it may be paired with this
// descriptor type or one derived from it, and no other.
std::unique_ptr<TListPropEditor> TCPropLabelPos::CreateListEditor() {
  return std::make_unique<TLabelPlaceListEditor>();
}

// Goes through SetValue, so copying from a source with an equal value raises no change
// notification.
void TCPropLabelPos::AssignValue(const TComPropCustom& source) { SetValue(CheckedCast<TCPropLabelPos>(source).Value); }

// The cell holds the bare placement number that LoadValue reads back, so renumbering the
// placements would change the meaning of cells already saved.
TCellPtr TCPropLabelPos::SaveValue() const { return TCellPtr(IntToCell(Value)); }

void TCPropLabelPos::LoadValue(PCell cell) {
  // The range is tested on the full int32_t before narrowing. A cell with 256 would otherwise be
  // cut to 0 and pass as a valid placement; 0, 1 and 2 are accepted.
  const int32_t value = CellToInt(cell);
  if (value < 0 || value > kMaxLabelPlace)
    RaiseError(std::string("Недопустимое размещение подписи: "_cp) + std::to_string(value));
  SetValue(static_cast<uint8_t>(value));
}

// An equal value returns before ValueChanged, so reading the same band again does not announce a
// change. The range is not checked here but in LoadValue.
void TCPropLabelPos::SetValue(uint8_t value) {
  if (Value == value) return;
  Value = value;
  ValueChanged();
}

// --- TLabelPlaceListEditor ---------------------------------------------------------------------

TLabelPlaceListEditor::TLabelPlaceListEditor() {
  combo_ = new TZnComboBox(this);
  combo_->SetBounds(0, 0, 100, 21);
  // Item data is the placement plus one, giving 1 to 3, so that 0 never names a placement and
  // ComboChanged can ignore it. ShowValue and ComboChanged must keep the same offset.
  combo_->AddItem("Слева"_cp, "format-left", 1);
  combo_->AddItem("Справа"_cp, "format-right", 2);
  combo_->AddItem("Внутри по центру"_cp, "format-center", 3);
  combo_->OnItemChange = [this](TObject*) { ComboChanged(); };
}

void TLabelPlaceListEditor::ShowValue() {
  TListPropEditor::ShowValue();
  auto* prop = static_cast<TCPropLabelPos*>(Descriptor());
  if (prop == nullptr) return;
  // Selecting an item from code can fire OnItemChange; the flag makes ComboChanged ignore that, so
  // showing a value is not taken for a user's edit. The previous state is restored instead of
  // false, so a nested call does not lift the guard of the outer one.
  const bool before = showing_;
  showing_ = true;
  TZnCustomTreeItem* item = combo_->Items().FindByData(prop->Value + 1);
  combo_->SetSelected(dynamic_cast<TZnTreeItem*>(item));
  showing_ = before;
}

TControl* TLabelPlaceListEditor::GetControl() { return combo_; }

void TLabelPlaceListEditor::ComboChanged() {
  auto* prop = static_cast<TCPropLabelPos*>(Descriptor());
  if (showing_ || prop == nullptr) return;
  const intptr_t data = combo_->SelectedData();
  // Accepts 1 to 3. Data 3, the centred item, becomes placement 2 below; anything outside the
  // range leaves the value as it was.
  if (data < 1 || data > kMaxLabelPlace + 1) return;
  // The field is assigned directly, without SetValue, so the edit is reported through the editor's
  // Changed and not through ValueChanged.
  prop->Value = static_cast<uint8_t>(data - 1);
  Changed();
}

// --- The template hook -------------------------------------------------------------------------

void SetLabelTemplatePropHook(TLabelTemplatePropHook hook) { gTemplateHook = std::move(hook); }

// Returns a reference to the shared hook, so a caller that keeps it sees a later
// SetLabelTemplatePropHook take effect.
const TLabelTemplatePropHook& LabelTemplatePropHook() { return gTemplateHook; }

// --- TGanttTreePropAdapter -----------------------------------------------------------------------

namespace {

// Gives nullptr for a null entity, for an object that is not a Gantt tree and for a tree that has
// no control yet. The read and write below then do nothing.
TZnGanttPanel* ChartOf(TObject* entity) {
  auto* tree = dynamic_cast<TDPGanttTree*>(entity);
  return tree != nullptr && tree->GanttControl() != nullptr ? &tree->GanttControl()->Chart() : nullptr;
}

}  // namespace

TGanttTreePropAdapter::TGanttTreePropAdapter() {
  AddProp(TComPropCustom::CreateProp<TCPropColor>(kGanttCurDateColorKey, "Визуальные"_cp, "",
                                                  "Цвет полоски  текущей даты"_cp));
}

bool TGanttTreePropAdapter::Accepts(TObject* object) { return dynamic_cast<TDPGanttTree*>(object) != nullptr; }

// The colour lives in the chart and not in the tree, so without a chart the descriptor keeps the
// value it had.
void TGanttTreePropAdapter::ReadProp(TComPropCustom& descriptor) {
  TZnGanttPanel* chart = ChartOf(Entity());
  if (chart != nullptr && descriptor.Key == kGanttCurDateColorKey)
    As<TCPropColor>(descriptor).SetValue(chart->CurDateColor());
}

void TGanttTreePropAdapter::WriteProp(TComPropCustom& descriptor) {
  TZnGanttPanel* chart = ChartOf(Entity());
  if (chart != nullptr && descriptor.Key == kGanttCurDateColorKey)
    chart->SetCurDateColor(As<TCPropColor>(descriptor).Value);
}

void RegisterGanttPropAdapters() {
  ComProps::TPropMan* manager = ComProps::PropMan();
  // Without a property manager nothing is registered or remembered, so the call has to be repeated
  // once a manager exists.
  if (manager == nullptr) return;
  const TClassInfo& cls = ComProps::AdapterClassOf<TGanttTreePropAdapter>();
  const TClassList& known = manager->AdapterClasses();
  // Makes repeated calls harmless: the class is looked up by address among those the manager
  // already knows and is not added twice.
  for (int32_t i = 0; i < known.GetCount(); ++i)
    if (&known.GetItem(i) == &cls) return;
  manager->RegisterAdapter(cls);
}

// --- TDPGanttBandPropAdapter ---------------------------------------------------------------------

TDPGanttBandPropAdapter::TDPGanttBandPropAdapter() {
  using ComProps::TComPropCustom;
  // The part before the backslash repeats the label group's name, so the two strings should be
  // renamed together.
  const std::string font = "Подпись\\Шрифт"_cp;
  const std::string band = "Полоска"_cp;
  const std::string label = "Подпись"_cp;
  AddProps(TComPropCustom::CreateProp<TCPropColor>(kBandColorKey, band, "", "Цвет полоски"_cp),
           TComPropCustom::CreateProp<TCPropColor>(kBandFontColorKey, font, "", "Цвет"_cp),
           TComPropCustom::CreateProp<TCPropTextFont>(kBandFontNameKey, font, "", "Имя"_cp),
           TComPropCustom::CreateProp<TCPropBoolean>(kBandFontBoldKey, font, "format-text-bold", "Жирный"_cp),
           TComPropCustom::CreateProp<TCPropBoolean>(kBandFontItalicKey, font, "format-text-italic", "Наклонный"_cp),
           TComPropCustom::CreateProp<TCPropBoolean>(kBandShowBandKey, band, "xeyes", "Показывать"_cp),
           TComPropCustom::CreateProp<TCPropBoolean>(kBandShowLabelKey, label, "xeyes", "Показывать"_cp),
           TComPropCustom::CreateProp<TCPropFontSize>(kBandFontSizeKey, font, "", "Размер"_cp));
  // Decided once per adapter: a hook set after construction does not add the descriptor to it. The
  // descriptors are added in separate calls so that the template stands between the font size and
  // the placement.
  const TLabelTemplatePropHook& hook = LabelTemplatePropHook();
  if (hook.IsSet()) AddProp(hook.Create(kBandTemplateKey, label, "", "Шаблон"_cp));
  AddProps(TComPropCustom::CreateProp<TCPropLabelPos>(kBandLabelPlaceKey, label, "", "Размещение"_cp),
           TComPropCustom::CreateProp<TCPropBoolean>(kBandShadowKey, font, "shadow", "Тень"_cp));
}

bool TDPGanttBandPropAdapter::Accepts(TObject* object) { return dynamic_cast<TGanttBand*>(object) != nullptr; }

// Resolved from the current entity on each call, so nothing stale is kept when the adapter is
// given another object. The result is nullptr when the entity is not a band.
TGanttBand* TDPGanttBandPropAdapter::Band() const { return dynamic_cast<TGanttBand*>(Entity()); }

// A descriptor added in the constructor without an entry in kBandRoutes is silently skipped here:
// it would appear in the editor but never receive the band's value.
void TDPGanttBandPropAdapter::ReadProp(TComPropCustom& descriptor) {
  TGanttBand* band = Band();
  const TPropRoute<TGanttBand>* route = FindRoute(kBandRoutes, descriptor.Key);
  if (band != nullptr && route != nullptr) route->Read(*band, descriptor);
}

// Writes straight into the band that is the current entity. A dialog that must be able to cancel
// therefore has to hand the adapter a copy.
void TDPGanttBandPropAdapter::WriteProp(TComPropCustom& descriptor) {
  TGanttBand* band = Band();
  const TPropRoute<TGanttBand>* route = FindRoute(kBandRoutes, descriptor.Key);
  if (band != nullptr && route != nullptr) route->Write(*band, descriptor);
}

// --- TDPGanttGraphicPropAdapter ------------------------------------------------------------------

TDPGanttGraphicPropAdapter::TDPGanttGraphicPropAdapter() {
  using ComProps::TComPropCustom;
  const std::string graph = "График"_cp;
  const std::string zero = "Линия нуля"_cp;
  const std::string outline = "Линия обводки"_cp;
  // Captions repeat between the groups, as with the colour and the width of the zero line and the
  // outline. The key tells such descriptors apart, so it must be unique within the adapter.
  AddProps(TComPropCustom::CreateProp<TCPropColor>(kGraphFillColorKey, graph, "", "Цвет 1"_cp),
           TComPropCustom::CreateProp<TCPropColor>(kGraphFillColor2Key, graph, "", "Цвет 2"_cp),
           TComPropCustom::CreateProp<TCPropColor>(kGraphZeroColorKey, zero, "", "Цвет"_cp),
           TComPropCustom::CreateProp<TCPropInteger>(kGraphZeroWidthKey, zero, "", "Толщина"_cp),
           TComPropCustom::CreateProp<TCPropColor>(kGraphOutlineColorKey, outline, "", "Цвет"_cp),
           TComPropCustom::CreateProp<TCPropInteger>(kGraphOutlineWidthKey, outline, "", "Толщина"_cp));
}

bool TDPGanttGraphicPropAdapter::Accepts(TObject* object) {
  return dynamic_cast<TGanttGraphic*>(object) != nullptr;
}

TGanttGraphic* TDPGanttGraphicPropAdapter::Graphic() const { return dynamic_cast<TGanttGraphic*>(Entity()); }

// Follows the band adapter's pattern with the graph's table: a missing graph or an unknown key
// leaves the descriptor unchanged.
void TDPGanttGraphicPropAdapter::ReadProp(TComPropCustom& descriptor) {
  TGanttGraphic* graphic = Graphic();
  const TPropRoute<TGanttGraphic>* route = FindRoute(kGraphicRoutes, descriptor.Key);
  if (graphic != nullptr && route != nullptr) route->Read(*graphic, descriptor);
}

// The value goes into the graph's field as it stands in the descriptor; no modify flag is
// involved, unlike the band's font and shadow.
void TDPGanttGraphicPropAdapter::WriteProp(TComPropCustom& descriptor) {
  TGanttGraphic* graphic = Graphic();
  const TPropRoute<TGanttGraphic>* route = FindRoute(kGraphicRoutes, descriptor.Key);
  if (graphic != nullptr && route != nullptr) route->Write(*graphic, descriptor);
}

}  // namespace zn
