// The group box, the caption panel, the spacer, the progress bar, the memo, the split button and the tool
// sizer.
#include <algorithm>
#include <cmath>
#include <string>

#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

namespace {

// Delphi's Round: halves go to the even neighbour.
int32_t RoundEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

}  // namespace

// --- TZnGroupBox ----------------------------------------------------------------------------

TZnGroupBox::TZnGroupBox(TComponent* owner) : TZnCustomPanel(owner) {
  caption_ = std::make_unique<TZnTextContainer>();
  caption_->SetFont(new TZnFont(Font().Value()));
  caption_->FontOwned = true;
  caption_->SetBorders(TRect{4, 0, 4, 0});
  caption_->OnChange = [this](TObject*) { Invalidate(); };
  SetSkinType(skGroupBox);
  SetFrameColor1(0x808080);
  SetDoubleBuffered(true);
  SetHeightMode(1);
}

TZnGroupBox::~TZnGroupBox() {
  caption_->OnChange = nullptr;
}

void TZnGroupBox::SetGroupStyle(bool flag) {
  SetSkinType(flag ? skGroupBoxLight : skGroupBox);
}

TCanvas& TZnGroupBox::MeasureCanvas() const {
  return measure_.Get();
}

TSize TZnGroupBox::CaptionSize() const {
  if (caption_->IsEmpty()) return TSize{0, 0};
  return caption_->GetPreferredSize(MeasureCanvas(), TRect{0, 0, 0, 0});
}

TCustomGroupBoxSkin* TZnGroupBox::PreparedTool() const {
  TSkinToolCustom* tool = GetSkinTool();
  if (tool == nullptr) return nullptr;
  auto* box = dynamic_cast<TCustomGroupBoxSkin*>(tool);
  if (box == nullptr) throw EInvalidCast();
  const TSize caption = CaptionSize();
  box->CaptionWidth = caption.cx;
  box->CaptionHeight = caption.cy;
  return box;
}

TRect TZnGroupBox::GetInnerRect() const {
  TCustomGroupBoxSkin* tool = PreparedTool();
  if (tool == nullptr) return TZnCustomPanel::GetInnerRect();
  TRect inner;
  tool->GetInnerRect(ClientRect(), Frame(), inner, FrameWidth(), Sides());
  return inner;
}

TSize TZnGroupBox::GetContentSize() const {
  TSize size = TZnCustomPanel::GetContentSize();
  if (caption_->IsEmpty()) return size;
  TCustomGroupBoxSkin* tool = PreparedTool();
  if (tool == nullptr) return size;
  const TRect client = ClientRect();
  const TRect inner = GetInnerRect();
  const int32_t frame = (client.Right - client.Left) - (inner.Right - inner.Left);
  size.cx = std::max(size.cx, tool->CaptionWidth + 2 * tool->CaptionIndent - frame);
  return size;
}

void TZnGroupBox::PaintForeground(TCanvas& canvas) {
  if ((Options() & opNoFrame) != 0) return;
  TCustomGroupBoxSkin* tool = PreparedTool();
  if (tool == nullptr) return;
  TRect captionRect;
  {
    tool->BeginPaint(canvas);
    try {
      tool->FrameColor = FrameColor1();
      tool->BackgroundColor = Color();
      tool->PaintFrame(ClientRect(), Frame(), FrameWidth(), Sides(), VisualState());
      tool->GetCaptionRect(ClientRect(), captionRect);
    } catch (...) {
      tool->EndPaint();
      throw;
    }
    tool->EndPaint();
  }
  if (!caption_->IsEmpty()) {
    canvas.Brush.Style = TBrushStyle::bsClear;
    caption_->Paint(canvas, captionRect);
  }
}

void TZnGroupBox::WndProc(TMessage& message) {
  TZnCustomPanel::WndProc(message);
  if (message.Msg == CM_FONTCHANGED && !IsDestroyingControl() && caption_->Font() != nullptr)
    caption_->Font()->Assign(TZnFont(Font().Value()));
}

// --- TZnCaptionPanel ---------------------------------------------------------------------------

TZnCaptionPanel::TZnCaptionPanel(TComponent* owner) : TZnCustomPanel(owner) {
  // Made while GetClientPanel still answers the panel itself, so the column is its own.
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  header_ = new TZnFormHeader(this);
  header_->SetHeightMode(1);
  header_->CloseButton().SetVisible(false);
  header_->DragFlag = false;
  header_->AddTextLine()->Font()->SetStyle(fsBold);
  header_->SetParent(this);
  header_->SetLayout(column);
  auto* client = new TZnClientPanel(this);
  client->SetFrameWidth(0);
  client->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) {
    TZnClickRecord own = record;
    own.Panel = this;
    DoClick(own);
  };
  client->SetParent(this);
  client->SetLayout(column);
  client_ = client;
}

TZnTextContainer& TZnCaptionPanel::Caption() const { return *header_->Line(0); }

TWinControl* TZnCaptionPanel::GetClientPanel() {
  if (client_ == nullptr) return this;
  return client_;
}

void TZnCaptionPanel::VisualStateChanged(TVisualState changed) {
  if ((changed & vsFocused) != 0 && header_ != nullptr) header_->SetVisualState(VisualState());
  TZnCustomPanel::VisualStateChanged(changed);
}

// --- TZnSpacer ------------------------------------------------------------------------------

TZnSpacer::TZnSpacer(TComponent* owner) : TZnCustomPanel(owner) {
  SetSizable(false);
}

TZnSpacer::~TZnSpacer() = default;

void TZnSpacer::SetSizable(bool flag) {
  sizable_ = flag;
  const uint32_t bits = opFullRepaint | opHotTrack;
  if (flag) {
    SetSkinType(skSplitter);
    SetFrame(fsSolid);
    SetFrameWidth(0);
    SetOptions(Options() | bits);
    Constraints().SetMinWidth(6);
    Constraints().SetMinHeight(6);
  } else {
    SetSkinType(skPanel);
    SetFrame(fsSunken);
    SetFrameWidth(0);
    SetOptions(Options() & ~bits);
    Constraints().SetMinWidth(0);
    Constraints().SetMinHeight(0);
  }
  UpdateOrientation();
}

bool TZnSpacer::InRow() const { return Layout() != nullptr && Layout()->Kind() == lkRow; }

void TZnSpacer::UpdateOrientation() {
  TZnLayout* layout = Layout();
  if (layout == nullptr) return;
  if (layout->Kind() == lkRow) {
    SetHeightMode(0);
    SetWidthMode(1);
    SetSides(fsLeft | fsRight);
    Cursor().SetName(sizable_ ? "sizew" : "arrow");
  } else if (layout->Kind() == lkColumn) {
    SetHeightMode(1);
    SetWidthMode(0);
    SetSides(fsTop | fsBottom);
    Cursor().SetName(sizable_ ? "sizeh" : "arrow");
  }
}

namespace {

bool ItemVisible(const TZnLayoutItem& item) {
  if (item.Panel != nullptr) return item.Panel->Visible();
  return item.Layout != nullptr && item.Layout->IsVisible();
}

}  // namespace

int32_t TZnSpacer::IndexInLayout() const { return Layout() != nullptr ? Layout()->IndexOf(this) : -1; }

void TZnSpacer::UpdateVisibility() {
  TZnLayout* layout = Layout();
  const int32_t at = IndexInLayout();
  if (layout == nullptr || at < 0) return;
  bool before = false;
  bool after = false;
  for (int32_t i = 0; i < layout->GetCount(); ++i) {
    if (i == at || !ItemVisible(layout->GetItem(i))) continue;
    if (i < at) before = true;
    if (i > at) after = true;
  }
  SetVisible(before && after);
}

void TZnSpacer::LayoutChanged() {
  TZnCustomPanel::LayoutChanged();
  UpdateOrientation();
  UpdateVisibility();
}

TObject* TZnSpacer::PrevItem() const {
  const int32_t at = IndexInLayout();
  if (at <= 0) return nullptr;
  const TZnLayoutItem& item = Layout()->GetItem(at - 1);
  return item.Panel != nullptr ? static_cast<TObject*>(item.Panel) : item.Layout;
}

TObject* TZnSpacer::NextItem() const {
  const int32_t at = IndexInLayout();
  if (at < 0 || at + 1 >= Layout()->GetCount()) return nullptr;
  const TZnLayoutItem& item = Layout()->GetItem(at + 1);
  return item.Panel != nullptr ? static_cast<TObject*>(item.Panel) : item.Layout;
}

int32_t TZnSpacer::GetPosition() const {
  const int32_t at = IndexInLayout();
  if (at < 0) return 0;
  if (at == 0) return 0;
  if (at == Layout()->GetCount() - 1) return kSpacerPositionMax;
  const TZnLayoutItem& prev = Layout()->GetItem(at - 1);
  const TZnLayoutItem& next = Layout()->GetItem(at + 1);
  const bool row = InRow();
  const double before = row ? prev.Width : prev.Height;
  const double after = row ? next.Width : next.Height;
  // Two items without sizes split nothing yet.
  if (before + after <= 0) return 0;
  return RoundEven(100.0 * (100.0 * before / (before + after)));
}

void TZnSpacer::SetPosition(int32_t position) {
  TObject* prev = PrevItem();
  TObject* next = NextItem();
  if (prev == nullptr || next == nullptr) return;
  // A stored position may lie outside the range; the item after must not get a negative
  // share.
  const int32_t p = std::clamp(position, 0, kSpacerPositionMax);
  TZnLayout* layout = Layout();
  layout->BeginUpdate();
  try {
    SetItemLength(prev, p);
    SetItemLength(next, kSpacerPositionMax - p);
  } catch (...) {
    layout->EndUpdate();
    throw;
  }
  layout->EndUpdate();
  layout->Realign();
}

PCell TZnSpacer::SaveStoredState() { return IntToCell(GetPosition()); }

void TZnSpacer::LoadStoredState(PCell cell) {
  if (cell != nullptr) SetPosition(CellToInt(cell));
}

int32_t TZnSpacer::ItemLength(const TObject* item) const {
  const bool row = InRow();
  if (const auto* panel = dynamic_cast<const TZnCustomPanel*>(item)) return row ? panel->Width() : panel->Height();
  if (const auto* layout = dynamic_cast<const TZnLayout*>(item)) return row ? layout->GetWidth() : layout->GetHeight();
  return 0;
}

int32_t TZnSpacer::FittedLength(TObject* item) const {
  const bool row = InRow();
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(item)) {
    const TSize s = panel->CalcAutoSize();
    return row ? s.cx : s.cy;
  }
  if (auto* layout = dynamic_cast<TZnLayout*>(item)) {
    const TSize s = layout->GetContentSize();
    return row ? s.cx : s.cy;
  }
  return 0;
}

void TZnSpacer::SetItemLength(TObject* item, int32_t length) {
  const bool row = InRow();
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(item)) {
    if (row) {
      panel->SetLayoutWidth(length);
    } else {
      panel->SetLayoutHeight(length);
    }
  } else if (auto* layout = dynamic_cast<TZnLayout*>(item)) {
    if (row) {
      layout->SetWidth(length);
    } else {
      layout->SetHeight(length);
    }
  }
}

int32_t TZnSpacer::Delta(const TPoint& screen) const {
  return InRow() ? screen.X - dragStart_.X : screen.Y - dragStart_.Y;
}

void TZnSpacer::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseDown(button, shift, x, y);
  if (IsDestroyingControl() || button != mbLeft || !sizable_ || Layout() == nullptr) return;
  TObject* prev = PrevItem();
  TObject* next = NextItem();
  if (prev == nullptr || next == nullptr) return;
  dragging_ = true;
  dragStart_ = ClientToScreen(TPoint{x, y});
  const int32_t before = ItemLength(prev);
  const int32_t after = ItemLength(next);
  prevStart_ = TSize{before, before};
  nextStart_ = TSize{after, after};
  SetMouseCapture(this);
  if (SimpleDrag() && Parent() != nullptr) {
    outline_ = std::make_unique<TZnCustomPanel>();
    outline_->SetFrame(fsRaised);
    outline_->SetFrameWidth(1);
    outlineStart_ = BoundsRect();
    outline_->SetBoundsRect(outlineStart_);
    outline_->SetParent(Parent());
  }
}

void TZnSpacer::MoveOutline(int32_t delta) {
  TRect r = outlineStart_;
  if (InRow()) {
    r.Left += delta;
    r.Right += delta;
  } else {
    r.Top += delta;
    r.Bottom += delta;
  }
  outline_->SetBoundsRect(r);
}

void TZnSpacer::ApplyDrag(int32_t delta) {
  TObject* prev = PrevItem();
  TObject* next = NextItem();
  if (prev == nullptr || next == nullptr) return;
  TZnLayout* layout = Layout();
  layout->BeginUpdate();
  try {
    SetItemLength(prev, std::max(FittedLength(prev), prevStart_.cx + delta));
    SetItemLength(next, std::max(FittedLength(next), nextStart_.cx - delta));
  } catch (...) {
    layout->EndUpdate();
    throw;
  }
  layout->EndUpdate();
  layout->Realign();
}

void TZnSpacer::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseMove(shift, x, y);
  if (!dragging_ || IsDestroyingControl()) return;
  const int32_t delta = Delta(ClientToScreen(TPoint{x, y}));
  if (outline_ != nullptr) {
    MoveOutline(delta);
  } else {
    ApplyDrag(delta);
  }
}

void TZnSpacer::EndDrag(const TPoint& screen) {
  dragging_ = false;
  ReleaseCapture();
  outline_.reset();
  ApplyDrag(Delta(screen));
}

void TZnSpacer::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (dragging_ && button == mbLeft) EndDrag(ClientToScreen(TPoint{x, y}));
  TZnCustomPanel::MouseUp(button, shift, x, y);
}

// --- TZnProgressBar -------------------------------------------------------------------------

TZnProgressBar::TZnProgressBar(TComponent* owner) : TZnCustomImagePanel(owner) {
  SetSkinType(skEditor);
  SetFrame(fsSunken);
  SetColor(0xFFFFFF);
  SetOptions(Options() | opFullRepaint);
  Font().SetBold(true);
  SetDoubleBuffered(true);
  UpdateText();
  SetBounds(Left(), Top(), Width(), 23);
  SetHeightMode(2);
}

void TZnProgressBar::SetPosition(int32_t position) {
  if (position == position_) return;
  position_ = position;
  UpdateText();
}

void TZnProgressBar::SetMax(int32_t max) {
  if (max == max_) return;
  max_ = max;
  UpdateText();
}

void TZnProgressBar::SetTextMode(uint8_t mode) {
  // Refused before it is stored: a stored bad mode would fail every later update.
  if (mode > 3) RaiseError("case");
  if (mode == textMode_) return;
  textMode_ = mode;
  UpdateText();
}

void TZnProgressBar::SetOrientation(uint8_t orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  TZnLayout* layout = Layout();
  if (layout != nullptr) layout->BeginUpdate();
  try {
    const TSize layoutSize = GetLayoutSize();
    const uint8_t widthMode = WidthMode();
    const uint8_t heightMode = HeightMode();
    SetBounds(Left(), Top(), Height(), Width());
    if (layout != nullptr) SetLayoutSize(TSize{layoutSize.cy, layoutSize.cx});
    SetWidthMode(heightMode);
    SetHeightMode(widthMode);
  } catch (...) {
    if (layout != nullptr) layout->EndUpdate();
    throw;
  }
  if (layout != nullptr) layout->EndUpdate();
  Invalidate();
}

void TZnProgressBar::UpdateText() {
  const double ratio = max_ != 0 ? static_cast<double>(position_) / max_ : 0.0;
  if (HandleAllocated()) {
    const TRect inner = GetInnerRect();
    barLength_ = RoundEven((inner.Right - inner.Left) * ratio);
  }
  std::string text;
  switch (textMode_) {
    case 1:
      text = std::to_string(RoundEven(100 * ratio)) + " %";
      break;
    case 2:
      text = std::to_string(position_);
      break;
    case 0:
    case 3:
      break;
    default:
      RaiseError("case");
  }
  Text().SetText(text);
  Invalidate();
  if (HandleAllocated() && !IsDestroyingControl()) UpdateWindow(Handle());
}

TRect TZnProgressBar::BarRect() const {
  const TRect r = GetInnerRect();
  TRect b = r;
  const bool horizontal = orientation_ == 0;
  if (textMode_ <= 2 && max_ > 0) {
    const double ratio = static_cast<double>(position_) / max_;
    if (position_ <= 0) {
      if (horizontal) {
        b.Right = b.Left;
      } else {
        b.Top = b.Bottom;
      }
    } else if (horizontal) {
      b.Right = std::min(r.Left + RoundEven(ratio * (r.Right - r.Left)), r.Right);
    } else {
      b.Top = std::max(r.Bottom - RoundEven(ratio * (r.Bottom - r.Top)), r.Top);
    }
  } else if (textMode_ == 3 && horizontal) {
    const int32_t width = r.Right - r.Left;
    const auto w = static_cast<int32_t>(std::trunc(0.2 * width));
    const auto left = static_cast<int32_t>(std::trunc((1 - std::cos(position_ / 5.0)) / 2 * (width - w)));
    b.Left = r.Left + left;
    b.Right = b.Left + w;
  }
  return b;
}

void TZnProgressBar::PaintForeground(TCanvas& canvas) {
  TZnCustomImagePanel::PaintForeground(canvas);
  if (IsDestroyingControl() || !HandleAllocated()) return;
  const TRect b = BarRect();
  if (b.Right <= b.Left || b.Bottom <= b.Top) return;
  if (TSkinToolCustom* tool = SkinManager().GetTool(skItem)) {
    tool->BeginPaint(canvas);
    try {
      tool->FrameColor = BarColor;
      tool->BackgroundColor = BarColor;
      TRect inner;
      tool->GetInnerRect(b, fsRaised, inner, 1, kAllSides);
      if (inner.Right > inner.Left && inner.Bottom > inner.Top) {
        tool->PaintFrame(b, fsRaised, 1, kAllSides, vsFocused);
        tool->PaintBackground(inner, vsFocused);
      } else {
        tool->PaintBackground(b, vsFocused);
      }
    } catch (...) {
      tool->EndPaint();
      throw;
    }
    tool->EndPaint();
  }
  if (Text().IsEmpty() || Text().Font() == nullptr) return;
  // The part of the caption over the bar reads white.
  canvas.SelectClipRect(b);
  TZnFont& font = *Text().Font();
  Text().BeginUpdate();
  font.SetColor(clWhite);
  try {
    canvas.Brush.Style = TBrushStyle::bsClear;
    Text().Paint(canvas, TextRect());
  } catch (...) {
    font.SetColor(clBlack);
    Text().EndUpdate(false);
    canvas.ResetClip();
    throw;
  }
  font.SetColor(clBlack);
  Text().EndUpdate(false);
  canvas.ResetClip();
}

// --- TZnMemo, TZnSplittedButton, TZnToolSizer -----------------------------------------------------

TZnMemo::TZnMemo(TComponent* owner) : TZnEdit(owner) {
  SetHeightMode(0);
  Text().SetTextStyle(tsVertAlignTop | tsHorizAlignLeft | tsWordWrap | tsMultiline);
  Text().SetBorders(TRect{4, 4, 4, 4});
}

TZnSplittedButton::TZnSplittedButton(TComponent* owner) : TZnButton(owner) {
  split_ = new TZnButton(this);
  split_->SetOptions((split_->Options() & ~opFocusable) | opNoContentSize);
  split_->Image().SetStyle(9);
  split_->Image().SetBorder(0);
  split_->SetSides(fsLeft);
  split_->SetParent(this);
}

TRect TZnSplittedButton::SplitSquare() const {
  const TRect r = TZnButton::GetInnerRect();
  const int32_t h = std::max(r.Bottom - r.Top, 0);
  return TRect{r.Right - h, r.Top, r.Right, r.Top + h};
}

TRect TZnSplittedButton::GetInnerRect() const {
  TRect r = TZnButton::GetInnerRect();
  if (split_ != nullptr && split_->Visible()) r.Right -= std::max(r.Bottom - r.Top, 0);
  return r;
}

void TZnSplittedButton::AlignControls(TControl* control, TRect& rect) {
  TZnButton::AlignControls(control, rect);
  if (split_ != nullptr && split_->Visible()) split_->SetBoundsRect(SplitSquare());
}

TZnToolSizer::TZnToolSizer(TComponent* owner) : TZnCustomPanel(owner) {
  SetSkinType(skSplitter);
  SetSides(fsRight);
  SetFrameWidth(5);
  SetOptions(Options() | opNoBackground | opBorderSizing);
  SetWidthMode(2);
  TZnLayout* layout = TZnLayout::CreateFor(this, false, lkRow);
  layout->SetMargin(0);
  layout->SetSpacing(0);
}

}  // namespace zn
