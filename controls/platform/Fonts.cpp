// Font resolution and the font list, on fontconfig; the text faces on Pango.
//
// Pango runs on a font map of its own, set for the layer's text rules: 96 pixels per
// inch, grey smoothing, no hinting, unhinted metrics, glyph positions rounded to whole
// pixels, and no kerning or ligatures (font features off on every layout). Fontconfig
// resolves family names for it as for ResolveFontFile, so that the file a test checks is
// the file drawn with.
#include "controls/platform/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "controls/platform/FontFace.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

struct TAlias {
  const char* name;
  const char* family;
};

// The names the control set uses, drawn with the DejaVu families.
constexpr TAlias kAliases[] = {
    {"Tahoma", "DejaVu Sans"},          {"MS Sans Serif", "DejaVu Sans"},
    {"Arial", "DejaVu Sans"},           {"Small Fonts", "DejaVu Sans"},
    {"Courier New", "DejaVu Sans Mono"}, {"Time New Roman", "DejaVu Serif"},
    {"Wingdings", "DejaVu Sans"},
};

// The symbol font has no file of its own: its characters are drawn with the glyphs of
// DejaVu Sans that they stand for. Only the dot of password edits is mapped.
constexpr const char* kSymbolFont = "Wingdings";

bool IsSymbolFont(std::string_view name) { return AnsiSameText(name, kSymbolFont); }

// The UTF-8 of one character of a face.
std::string FaceCharUtf8(bool symbols, char ch) {
  // Wingdings 108: a black circle.
  if (symbols && static_cast<unsigned char>(ch) == 108) return "\xE2\x97\x8F";
  return Cp1251ToUtf8(std::string_view(&ch, 1));
}

std::vector<std::string> ReadFontFamilies() {
  std::vector<std::string> families;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = (pattern && objects) ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
        const std::string utf8(reinterpret_cast<const char*>(family));
        const std::string text = Utf8ToCp1251(utf8);
        // A family that CP1251 cannot write would come back with '?' in it.
        if (std::count(text.begin(), text.end(), '?') != std::count(utf8.begin(), utf8.end(), '?'))
          continue;
        families.push_back(text);
      }
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  std::sort(families.begin(), families.end(),
            [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  families.erase(std::unique(families.begin(), families.end(),
                             [](const std::string& a, const std::string& b) { return AnsiSameText(a, b); }),
                 families.end());
  return families;
}

std::vector<std::string>& FontList() {
  static std::vector<std::string> list;
  return list;
}

// --- Pango ------------------------------------------------------------------

struct TTextSystem {
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  PangoAttrList* attributes = nullptr;
  std::map<std::tuple<std::string, int32_t, bool, bool>, std::unique_ptr<TFontFace>> faces;

  TTextSystem() {
    fontMap = pango_cairo_font_map_new();
    if (!fontMap) RaiseError("Pango: нет шрифтов"_cp);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap), 96.0);
    context = pango_font_map_create_context(fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 96.0);
    pango_context_set_round_glyph_positions(context, TRUE);
    attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes,
                           pango_attr_font_features_new("kern=0,liga=0,clig=0,dlig=0,calt=0"));
  }
};

TTextSystem& Text() {
  static TTextSystem* system = new TTextSystem();  // kept to the end of the program
  return *system;
}

int32_t RoundPango(int units) {
  return static_cast<int32_t>(std::lround(static_cast<double>(units) / PANGO_SCALE));
}

std::unique_ptr<TFontFace> MakeFace(const std::string& family, int32_t em, bool bold, bool italic,
                                    bool symbols) {
  TTextSystem& text = Text();
  auto face = std::make_unique<TFontFace>();
  face->Em = em;
  face->Symbols = symbols;
  face->Description = pango_font_description_new();
  pango_font_description_set_family(face->Description, family.c_str());
  pango_font_description_set_absolute_size(face->Description, em * PANGO_SCALE);
  pango_font_description_set_weight(face->Description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(face->Description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

  PangoLayout* layout = pango_layout_new(text.context);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_font_description(layout, face->Description);
  pango_layout_set_attributes(layout, text.attributes);
  int32_t widest = 0;
  for (int c = 0x20; c < 0x100; ++c) {
    const std::string utf8 = FaceCharUtf8(symbols, static_cast<char>(c));
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    face->Advances[c] = std::max(0, RoundPango(logical.width));
    widest = std::max(widest, face->Advances[c]);
  }
  g_object_unref(layout);

  PangoFont* font = pango_font_map_load_font(text.fontMap, text.context, face->Description);
  if (!font) RaiseError("Pango: шрифт не загружен"_cp);
  PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
  TTextMetric& m = face->Metric;
  m.Ascent = RoundPango(pango_font_metrics_get_ascent(metrics));
  m.Descent = RoundPango(pango_font_metrics_get_descent(metrics));
  m.Height = m.Ascent + m.Descent;
  m.InternalLeading = std::max(0, m.Height - em);
  m.ExternalLeading = 0;
  m.AveCharWidth = face->Advances[static_cast<unsigned char>('x')];
  m.MaxCharWidth = widest;
  // Pango gives the line positions above the baseline; rows count from the cell's top.
  face->UnderlineHeight = std::max(1, RoundPango(pango_font_metrics_get_underline_thickness(metrics)));
  face->UnderlineTop = m.Ascent - RoundPango(pango_font_metrics_get_underline_position(metrics));
  face->StrikeHeight = std::max(1, RoundPango(pango_font_metrics_get_strikethrough_thickness(metrics)));
  face->StrikeTop = m.Ascent - RoundPango(pango_font_metrics_get_strikethrough_position(metrics));
  pango_font_metrics_unref(metrics);
  g_object_unref(font);
  return face;
}

}  // namespace

std::string FontFamilyFor(std::string_view name) {
  for (const TAlias& alias : kAliases)
    if (AnsiSameText(name, alias.name)) return alias.family;
  return Cp1251ToUtf8(name);
}

std::string ResolveFontFile(std::string_view name, bool bold) {
  const std::string family = FontFamilyFor(name);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  std::string file;
  if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<const char*>(path);
      FcPatternDestroy(match);
    }
  }
  FcPatternDestroy(pattern);
  return file;
}

const std::vector<std::string>& ScreenFonts() {
  std::vector<std::string>& list = FontList();
  if (list.empty()) list = ReadFontFamilies();
  return list;
}

void SetScreenFonts(std::vector<std::string> fonts) { FontList() = std::move(fonts); }

const TFontFace& FontFaceOf(const TFont& font) {
  TTextSystem& text = Text();
  const bool bold = (font.Style & fsBold) != 0, italic = (font.Style & fsItalic) != 0;
  const bool symbols = IsSymbolFont(font.Name);
  // The symbol font's faces are kept apart from those of the family it is drawn with.
  auto key = std::make_tuple(symbols ? std::string(kSymbolFont) : FontFamilyFor(font.Name),
                             std::max(1, font.EmPixels()), bold, italic);
  auto found = text.faces.find(key);
  if (found != text.faces.end()) return *found->second;
  auto face = MakeFace(FontFamilyFor(font.Name), std::get<1>(key), bold, italic, symbols);
  return *text.faces.emplace(std::move(key), std::move(face)).first->second;
}

PangoLayout* NewLineLayout(const TFontFace& face, std::string_view text) {
  TTextSystem& system = Text();
  // The UTF-8 of the text without bytes below 0x20, and for each UTF-8 byte the CP1251
  // byte it came from.
  std::string utf8;
  std::vector<unsigned char> source;
  utf8.reserve(text.size() * 2);
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20) continue;
    const std::string one = FaceCharUtf8(face.Symbols, ch);
    utf8 += one;
    source.insert(source.end(), one.size(), c);
  }
  PangoLayout* layout = pango_layout_new(system.context);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_font_description(layout, face.Description);
  pango_layout_set_attributes(layout, system.attributes);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  PangoLayoutLine* line = pango_layout_get_line(layout, 0);
  for (GSList* run = line ? line->runs : nullptr; run; run = run->next) {
    auto* item = static_cast<PangoGlyphItem*>(run->data);
    PangoGlyphString* glyphs = item->glyphs;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      const int cluster = glyphs->log_clusters[i];
      const bool first = i == 0 || glyphs->log_clusters[i - 1] != cluster;
      const std::size_t at = static_cast<std::size_t>(item->item->offset + cluster);
      PangoGlyphGeometry& g = glyphs->glyphs[i].geometry;
      g.width = first && at < source.size() ? face.Advances[source[at]] * PANGO_SCALE : 0;
      g.x_offset = RoundPango(g.x_offset) * PANGO_SCALE;
      g.y_offset = RoundPango(g.y_offset) * PANGO_SCALE;
    }
  }
  return layout;
}

}  // namespace zn
