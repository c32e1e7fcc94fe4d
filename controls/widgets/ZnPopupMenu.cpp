#include "controls/widgets/ZnPopupMenu.h"

#include <algorithm>

#include "controls/core/SkinTools.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

namespace {

constexpr TColor kColumnColor = 0xE0E0E0;
constexpr TColor kSelectedColor = 0xE06828;
constexpr TColor kSeparatorColor = 0xC0C0C0;
constexpr uint16_t kDisabledLook = 0x80;
constexpr TTextStyle kCaptionStyle = tsVertAlignCenter | tsHorizAlignLeft;

// Depth first, in order: the usable commands, the last one kept.
void CountActive(const TMenuItem& item, int32_t& count, TMenuItem*& last) {
  for (int32_t i = 0; i < item.Count(); ++i) {
    TMenuItem* child = item.Items(i);
    if (child->Visible() && child->Enabled() && (child->Action() != nullptr || child->OnClick)) {
      ++count;
      last = child;
    }
    CountActive(*child, count, last);
  }
}

}  // namespace

// --- TZnPopupMenu ----------------------------------------------------------------------------

TZnPopupMenu::TZnPopupMenu(TComponent* owner) : TPopupMenu(owner) { OwnerDraw = true; }

TMenuItem* TZnPopupMenu::SingleActiveItem() const {
  int32_t count = 0;
  TMenuItem* last = nullptr;
  CountActive(Items(), count, last);
  return count == 1 ? last : nullptr;
}

// --- TZnMenuActionLink -----------------------------------------------------------------------

void TZnMenuActionLink::SetImageName(std::string_view name) {
  if (auto* item = dynamic_cast<TZnMenuItem*>(Client)) item->ImageContainer().SetImageName(name);
}

// --- TZnMenuItem -----------------------------------------------------------------------------

TZnMenuItem::TZnMenuItem(TComponent* owner) : TMenuItem(owner) {
  image_.SetStyle(9);
  image_.SetBorder(3);
  caption_.SetTextStyle(kCaptionStyle);
  caption_.SetBorders(TRect{8, 0, 8, 0});
  auto* font = new TZnFont();
  font->SetName("Tahoma");
  font->SetColor(clBlack);
  caption_.FontOwned = true;
  caption_.SetFont(font);
  shortCut_.SetTextStyle(tsVertAlignCenter | tsHorizAlignRight);
  shortCut_.SetBorders(TRect{8, 0, 8, 0});
  shortCut_.SetFont(font);
  caption_.OnChange = [this](TObject*) { ContainerChanged(); };
  shortCut_.OnChange = [this](TObject*) { ContainerChanged(); };
}

TZnMenuItem::~TZnMenuItem() {
  caption_.OnChange = nullptr;
  shortCut_.OnChange = nullptr;
  // The shortcut borrows the caption's font: let it go before the caption frees it.
  shortCut_.SetFont(nullptr);
}

TZnMenuItem* TZnMenuItem::CreateItem(TObject* parent, TNotifyEvent onClick, std::string_view caption,
                                     std::unique_ptr<TZnImage> image) {
  TZnMenuItem* item = nullptr;
  if (auto* menu = dynamic_cast<TPopupMenu*>(parent)) {
    item = new TZnMenuItem(menu);
    menu->Items().Add(item);
  } else if (auto* owner = dynamic_cast<TMenuItem*>(parent)) {
    item = new TZnMenuItem(owner->GetParentMenu());
    owner->Add(item);
  } else {
    throw EAbort("Передан неверный родитель"_cp);
  }
  if (image != nullptr) item->image_.SetImage(std::move(image));
  if (!caption.empty()) item->caption_.SetText(caption);
  item->OnClick = std::move(onClick);
  return item;
}

TZnMenuItem* TZnMenuItem::CreateWithImageName(TObject* parent, TNotifyEvent onClick, std::string_view caption,
                                              std::string_view imageName) {
  TZnMenuItem* item = CreateItem(parent, std::move(onClick), caption, nullptr);
  item->image_.SetImageName(imageName);
  return item;
}

TZnMenuItem* TZnMenuItem::CreateForAction(TObject* parent, TCustomAction* action) {
  TZnMenuItem* item = CreateItem(parent, nullptr, "", nullptr);
  try {
    item->SetAction(action);
  } catch (...) {
    delete item;
    throw;
  }
  return item;
}

TZnMenuItem* TZnMenuItem::CreateHeader(TObject* parent, std::string_view caption) {
  TZnMenuItem* item = CreateItem(parent, nullptr, caption, nullptr);
  item->SetHeader(true);
  return item;
}

TZnMenuItem* TZnMenuItem::CreateSeparator(TObject* parent) { return CreateItem(parent, nullptr, "-", nullptr); }

std::unique_ptr<TMenuActionLink> TZnMenuItem::CreateActionLink() { return std::make_unique<TZnMenuActionLink>(); }

void TZnMenuItem::ContainerChanged() {
  // Only a new caption text counts: a font colour set while drawing must not enable an
  // item that its action disabled.
  if (caption_.Text() == seenText_) return;
  seenText_ = caption_.Text();
  if (caption_.Text() == "-") {
    kind_ |= kSeparator;
  } else {
    kind_ &= static_cast<uint8_t>(~kSeparator);
  }
  UpdateEnabled();
  SetCaption(IsSeparator() ? "-" : "");
}

void TZnMenuItem::UpdateEnabled() { SetEnabled(!header_ && !IsSeparator()); }

void TZnMenuItem::SetHeader(bool header) {
  if (!header || header_) return;
  header_ = true;
  image_.SetImageName("menuheader");
  image_.SetStyle(1);
  image_.SetBorder(0);
  SetGrayed(true);
  caption_.Font()->SetStyle(static_cast<uint8_t>(caption_.Font()->Style() | fsBold));
  caption_.ResetLayout();
  shortCut_.ResetLayout();
  background_ = kColumnColor;
  caption_.SetTextStyle(kCaptionStyle);
  caption_.SetBorders(TRect{8, 4, 8, 8});
  imageColumn_ = 0;
  kind_ = kHeader;
  UpdateEnabled();
}

void TZnMenuItem::ActionChange(TCustomAction* action) {
  auto* znAction = dynamic_cast<TZnCustomAction*>(action);
  if (znAction == nullptr) throw EInvalidCast();
  caption_.SetText(znAction->Caption());
  shortCut_.SetText(ShortCutToText(znAction->GetShortCut()));
  SetShortCut(znAction->GetShortCut());
  SetHint(znAction->Hint());
  image_.SetImageName(znAction->ImageName());
  SetEnabled(znAction->Enabled());
  SetVisible(znAction->Visible());
}

void TZnMenuItem::MeasureItem(TCanvas& canvas, int32_t& width, int32_t& height) {
  TMenuItem::MeasureItem(canvas, width, height);
  if (IsSeparator()) {
    width = 0;
    height = 3;
    return;
  }
  const TSize c = caption_.GetPreferredSize(canvas, TRect{});
  const TSize s = shortCut_.Text().empty() ? TSize{0, 0} : shortCut_.GetPreferredSize(canvas, TRect{});
  width = c.cx + s.cx + imageColumn_;
  height = std::max({imageColumn_, c.cy, s.cy});
  if (header_ && image_.GetImage() != nullptr) height = std::max(height, image_.GetImage()->GetSize().cy);
}

void TZnMenuItem::DrawBackground(TCanvas& canvas, const TRect& item, const TRect& column, const TRect& text,
                                 bool selected) {
  TSkinToolCustom* tool = selected && SkinManagerOrNull() != nullptr ? SkinManager().GetTool(skItem) : nullptr;
  if (tool != nullptr) {
    tool->BeginPaint(canvas);
    try {
      tool->FrameColor = kSelectedColor;
      tool->BackgroundColor = kSelectedColor;
      tool->PaintFrame(item, fsSolid, 0, kAllSides, vsFocused);
      TRect inner;
      tool->GetInnerRect(item, fsSolid, inner, 0, kAllSides);
      tool->PaintBackground(inner, vsFocused);
    } catch (...) {
      tool->EndPaint();
      throw;
    }
    tool->EndPaint();
    caption_.Font()->SetColor(0xFFFFFF);
    return;
  }
  canvas.FillRect(column, kColumnColor);
  canvas.FillRect(text, background_);
  caption_.Font()->SetColor(clBlack);
}

void TZnMenuItem::DrawTexts(TCanvas& canvas, TRect text) {
  if (header_) {
    // A white caption over an outline in the current colour.
    for (const TPoint shift : {TPoint{-1, 0}, TPoint{0, -1}, TPoint{1, 0}, TPoint{0, 1}})
      caption_.Paint(canvas, TRect{text.Left + shift.X, text.Top + shift.Y, text.Right + shift.X,
                                   text.Bottom + shift.Y});
    caption_.Font()->SetColor(0xFFFFFF);
    caption_.Paint(canvas, text);
    return;
  }
  if (!shortCut_.Text().empty()) {
    const TSize s = shortCut_.GetPreferredSize(canvas, TRect{});
    shortCut_.Paint(canvas, TRect{text.Right - s.cx, text.Top, text.Right, text.Bottom});
    text.Right -= s.cx;
  }
  caption_.Paint(canvas, text);
}

void TZnMenuItem::AdvancedDrawItem(TCanvas& canvas, const TRect& rect, uint32_t state) {
  const int32_t w = std::max(rect.Right - rect.Left, 0), h = std::max(rect.Bottom - rect.Top, 0);
  TPixelSurface bitmap;
  bitmap.Width = w;
  bitmap.Height = h;
  bitmap.Pixels.assign(static_cast<std::size_t>(w) * h * 4, 0xFF);
  TCanvas target(bitmap);
  const TRect item{0, 0, w, h};
  const TRect column{0, 0, imageColumn_, h};
  TRect text{imageColumn_, 0, w, h};
  const bool selected = Enabled() && (state & odSelected) != 0 && !header_ && !IsSeparator();
  DrawBackground(target, item, column, text, selected);
  if (IsSeparator()) {
    target.Pen.Color = kSeparatorColor;
    target.Pen.Width = 1;
    target.Pen.Style = TPenStyle::psSolid;
    target.MoveTo(text.Left + 2, text.Top + 1);
    target.LineTo(text.Right, text.Top + 1);
  } else {
    if (header_) {
      image_.Paint(target, item);
    } else {
      const uint16_t style = Enabled() ? static_cast<uint16_t>(image_.Style() & ~kDisabledLook)
                                       : static_cast<uint16_t>(image_.Style() | kDisabledLook);
      image_.BeginUpdate();
      image_.SetStyle(style);
      image_.EndUpdate(false);
      image_.Paint(target, column);
    }
    target.Brush.Style = TBrushStyle::bsClear;
    DrawTexts(target, text);
  }
  canvas.BitBlt(rect.Left, rect.Top, w, h, bitmap, 0, 0);
}

}  // namespace zn
