// The property adapters of the Gantt tree's designer: the marker colour of the tree, the
// look of a band definition (bar, label font, label template and placement) and of a
// graph definition (fill, zero line, outline), with the label placement's own value kind.
//
// The band's label template row needs the designer's template descriptor, which lives in
// a higher subsystem: it comes through a factory hook that the designer fills. While the
// hook is unset the band adapter offers its other ten descriptors and no template row.
//
// A font edit of a band marks the label's font as changed (ModifyFlags), so that the
// band's stored "LabelOpts" carries it; the shadow marks the text style the same way.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "designer/properties/ComProps.h"

namespace zn {

class TGanttBand;
class TGanttGraphic;
class TZnGanttPanel;
class TZnComboBox;

// --- Keys of the descriptors --------------------------------------------------------------

inline constexpr std::string_view kGanttCurDateColorKey = "B2CB44016C794FFD8C10B2ED08F11558";

inline constexpr std::string_view kBandColorKey = "D70CABC97E8D4960BF1989042C935D6E";
inline constexpr std::string_view kBandFontColorKey = "C61CF985EB574DA4A29C9ECC802A6AB1";
inline constexpr std::string_view kBandFontNameKey = "1070CD5EA8A5412C9D6192ECD77AB6F4";
inline constexpr std::string_view kBandFontBoldKey = "B6A985282F7C44098786E5459CB926EB";
inline constexpr std::string_view kBandFontItalicKey = "806A5D2AB01C42A8965CC3F5D0972F63";
inline constexpr std::string_view kBandShowBandKey = "D0137824ABFE450A8373605BB51DB98A";
inline constexpr std::string_view kBandShowLabelKey = "6493922BFFD14CD6BD7D73AC42E29961";
inline constexpr std::string_view kBandFontSizeKey = "EA05D184065A4A028A5CF881C5BEFBC3";
inline constexpr std::string_view kBandTemplateKey = "AD04EA34AD0041F6B9AE54B8108A9B52";
inline constexpr std::string_view kBandLabelPlaceKey = "35703295123B47BDA185EB3DAD26307C";
inline constexpr std::string_view kBandShadowKey = "7E2EC5D08002468FAA6D7FFDC3C9E627";

inline constexpr std::string_view kGraphFillColorKey = "4AE599B284774C9A9DC147807923629C";
inline constexpr std::string_view kGraphFillColor2Key = "38D50991AB7F48409A3310F06F90D441";
inline constexpr std::string_view kGraphZeroColorKey = "4D70833354244D2C928055AE138DF9C9";
inline constexpr std::string_view kGraphZeroWidthKey = "11B67805B50F4079A5ABD628EDF14F42";
inline constexpr std::string_view kGraphOutlineColorKey = "27A16DDF70084893839DE8C250672732";
inline constexpr std::string_view kGraphOutlineWidthKey = "3FEBC8C9E7FA47C8B860497374351276";

// --- The label placement --------------------------------------------------------------------

// A label placement 0..2 (left, right, inside centred); stored as an INT cell.
class TCPropLabelPos : public ComProps::TComPropCustom {
  ZN_CLASS(TCPropLabelPos, ComProps::TComPropCustom)

 public:
  TCPropLabelPos();

  std::unique_ptr<ComProps::TListPropEditor> CreateListEditor() override;
  // No tool-bar editor.
  std::unique_ptr<ComProps::TTBPropEditor> CreateToolBarEditor() override { return nullptr; }
  // EInvalidCast for another kind.
  void AssignValue(const ComProps::TComPropCustom& source) override;
  TCellPtr SaveValue() const override;
  // A value outside 0..2 is refused with an error and the value kept.
  void LoadValue(PCell cell) override;
  // Nothing when unchanged; else stores it and every editor shows it.
  void SetValue(uint8_t value);

  uint8_t Value = 0;
};

// The sheet editor: a combo box of the three placements (item data is the value + 1).
class TLabelPlaceListEditor : public ComProps::TListPropEditor {
  ZN_CLASS(TLabelPlaceListEditor, ComProps::TListPropEditor)

 public:
  TLabelPlaceListEditor();
  void ShowValue() override;
  TControl* GetControl() override;
  TZnComboBox& Combo() const { return *combo_; }

 private:
  void ComboChanged();

  TZnComboBox* combo_ = nullptr;  // owned (component)
  bool showing_ = false;
};

// --- The label template row -------------------------------------------------------------------

// The designer's template descriptor, reached through these three steps.
struct TLabelTemplatePropHook {
  // A new template descriptor with the key, category, image and caption.
  std::function<std::unique_ptr<ComProps::TComPropCustom>(std::string_view key, std::string_view category,
                                                          std::string_view imageName, std::string_view caption)>
      Create;
  // Shows the band's template in the descriptor, with the value kind of the label part
  // (AtomValueFormatKind; 0 without a part) and the part's own template.
  std::function<void(ComProps::TComPropCustom& descriptor, std::string_view labelTemplate, uint8_t valueKind,
                     std::string_view partTemplate)>
      Read;
  // The template text the descriptor holds.
  std::function<std::string(const ComProps::TComPropCustom& descriptor)> Text;

  bool IsSet() const { return Create && Read && Text; }
};
// Filled by the designer; an empty hook takes the template row away.
void SetLabelTemplatePropHook(TLabelTemplatePropHook hook);
const TLabelTemplatePropHook& LabelTemplatePropHook();

// The tree's adapter in the property manager's classes, once; nothing without a manager.
void RegisterGanttPropAdapters();

// --- Adapters -----------------------------------------------------------------------------------

// The marker colour of a Gantt tree's chart (nothing while the tree has no view).
class TGanttTreePropAdapter : public ComProps::TComPropAdapter {
  ZN_CLASS(TGanttTreePropAdapter, ComProps::TComPropAdapter)

 public:
  TGanttTreePropAdapter();

  static bool Accepts(TObject* object);
  void ReadProp(ComProps::TComPropCustom& descriptor) override;
  void WriteProp(ComProps::TComPropCustom& descriptor) override;
};

// The look of a band definition: the bar colour, the label's font (colour, name, bold,
// italic, size, shadow), whether bar and label show, the label template (with the hook)
// and the label placement.
class TDPGanttBandPropAdapter : public ComProps::TComPropAdapter {
  ZN_CLASS(TDPGanttBandPropAdapter, ComProps::TComPropAdapter)

 public:
  TDPGanttBandPropAdapter();

  static bool Accepts(TObject* object);
  void ReadProp(ComProps::TComPropCustom& descriptor) override;
  void WriteProp(ComProps::TComPropCustom& descriptor) override;

 private:
  TGanttBand* Band() const;
};

// The look of a graph definition: the two fill colours, the zero line and the outline.
class TDPGanttGraphicPropAdapter : public ComProps::TComPropAdapter {
  ZN_CLASS(TDPGanttGraphicPropAdapter, ComProps::TComPropAdapter)

 public:
  TDPGanttGraphicPropAdapter();

  static bool Accepts(TObject* object);
  void ReadProp(ComProps::TComPropCustom& descriptor) override;
  void WriteProp(ComProps::TComPropCustom& descriptor) override;

 private:
  TGanttGraphic* Graphic() const;
};

}  // namespace zn
