// The form with a header: the header's lines, icon place, layout, painting and mouse, and
// the form's alignment of header and client panel, content size, look and stored keys.
#include <algorithm>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnForms.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/platform/SystemValues.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

// Colour values are 0x00BBGGRR, so 0xE06828 has blue E0, green 68 and red 28, a strong blue. In
// the same order 0x00FFFF is yellow and 0xFFDCC8 a pale blue.
constexpr TColor kHeaderColor = 0x808080;
constexpr TColor kActiveHeaderColor = 0xE06828;
constexpr TColor kHotLineColor = 0x00FFFF;
constexpr TColor kClickableLineColor = 0xFFDCC8;

// A canvas for measuring texts outside a paint pass.
TCanvas& MeasureCanvas() {
  // One pixel of four bytes is enough, since nothing is drawn here. The canvas is built on the
  // surface, so the surface is declared first and, both being static, is destroyed last.
  static TPixelSurface surface{1, 1, std::vector<uint8_t>(4, 0)};
  static TCanvas canvas(surface);
  return canvas;
}

// A header button: showing or hiding it gives the header's row its new width.
class THeaderButton : public TZnButton {
 public:
  using TZnButton::TZnButton;
  void ShowingChanged() override {
    TZnButton::ShowingChanged();
    // The cast also covers a button that has no parent yet, and the destroying test keeps a header
    // that is being torn down from laying out its row again.
    if (auto* header = dynamic_cast<TZnCustomPanel*>(Parent()); header != nullptr && !header->IsDestroyingControl())
      if (TZnLayout* row = header->OwnLayout()) row->Realign();
  }
  // The lines end where the buttons begin.
  void BoundsChanged() override {
    TZnButton::BoundsChanged();
    // AddButton sets bounds before it sets the parent; the cast then gives null and nothing is
    // laid out. Later moves reach LayoutLines, which reads the buttons' left edges.
    if (auto* header = dynamic_cast<TZnFormHeader*>(Parent()); header != nullptr && !header->IsDestroyingControl())
      header->UpdateLineRects();
  }
};

}  // namespace

// --- TZnHeaderTextContainer -------------------------------------------------------------------

TZnHeaderTextContainer::TZnHeaderTextContainer() {
  auto* font = new TZnFont();
  font->SetName("Tahoma");
  font->SetColor(clWhite);
  SetFont(font);
  FontOwned = true;
}

TZnHeaderTextContainer::~TZnHeaderTextContainer() = default;

// --- TZnFormHeader ------------------------------------------------------------------------------

TZnFormHeader::TZnFormHeader(TComponent* owner) : TZnCustomPanel(owner) {
  SetColor(kHeaderColor);
  SetSkinType(skFormHeader);
  SetFrameWidth(0);
  SetDoubleBuffered(true);
  SetOptions(Options() | opFullRepaint);
  TZnLayout* row = TZnLayout::CreateFor(this, true, lkRow);
  row->SetMargin(2);
  row->SetSpacing(3);
  textRow_ = row->AddRow();
  textRow_->SetMargin(0);
  buttonRow_ = row->AddRow();
  buttonRow_->SetMargin(0);
  buttonRow_->SetSpacing(3);
  buttonRow_->SetWidthMode(1);
  // The lines take what the buttons leave, once the row has placed them.
  row->OnRealign = [this](TZnLayout&) {
    if (!IsDestroyingControl()) LayoutLines();
  };
  iconButton_ = new TZnButton();
  iconButton_->SetOptions((iconButton_->Options() | opTransparent) & ~opFocusable);
  iconButton_->Image().SetImageName("res>folder");
  iconButton_->Image().SetStyle(9);
  iconButton_->Image().SetBorder(0);
  iconButton_->SetParent(this);
  // AddButton puts each new button at index 0 of the button row, so the order of these calls runs
  // from right to left: close ends up last, with maximize and then collapse before it.
  closeButton_ = AddButton("res>ctl_close", "Закрыть"_cp);
  maximizeButton_ = AddButton("res>ctl_maximize", "Развернуть"_cp);
  // While this button is hidden, a double click on the header does not maximize the form, because
  // DoDblClick tests its visibility.
  maximizeButton_->Hide();
  collapseButton_ = AddButton("res>ctl_scroll_down", "Свернуть"_cp);
  collapseButton_->Hide();
  row->EndUpdate();
}

// Makes a header button that cannot take the focus, parents it to the header and puts it first in
// the button row. Because the header is the parent, the button's Left is in header coordinates,
// which LayoutLines relies on.
TZnButton* TZnFormHeader::AddButton(std::string_view imageName, std::string_view hint) {
  auto* button = new THeaderButton();
  button->SetOptions(button->Options() & ~opFocusable);
  button->Image().SetImageName(imageName);
  button->Image().SetStyle(9);
  button->Image().SetBorder(0);
  button->SetHint(hint);
  button->SetShowHint(!hint.empty());
  button->SetWidthMode(2);
  button->SetHeightMode(2);
  button->SetBounds(0, 0, 17, 17);
  button->SetParent(this);
  button->SetLayout(buttonRow_);
  buttonRow_->MoveItem(button, 0);
  // The button row is as wide as its buttons: the header's row gives it the new width.
  if (OwnLayout() != nullptr) OwnLayout()->Realign();
  return button;
}

TZnFormHeader::~TZnFormHeader() {
  // Marked before the lines go, so that a change or end-of-edit callback from a dying line finds
  // the flag set and does not lay out the header again.
  MarkDestroying();
  lines_.clear();
}

// The header owns the line; the returned pointer stays good when more lines are added, because the
// list holds pointers and not the lines themselves. The line and its rectangle are both appended
// before LineChanged, since the layout it starts writes one rectangle per line by the same index.
TZnHeaderTextContainer* TZnFormHeader::AddTextLine() {
  auto line = std::make_unique<TZnHeaderTextContainer>();
  TZnHeaderTextContainer* added = line.get();
  line->OnChange = [this](TObject*) { LineChanged(); };
  lines_.push_back(std::move(line));
  lineRects_.push_back(TRect{0, 0, 0, 0});
  LineChanged();
  return added;
}

void TZnFormHeader::LineChanged() {
  if (IsDestroyingControl()) return;
  Realign();
  // The form places the header by its content height.
  if (Parent() != nullptr) Parent()->Realign();
  Invalidate();
}

bool TZnFormHeader::IconVisible() const { return iconButton_ != nullptr && iconButton_->Visible(); }

void TZnFormHeader::SetIconVisible(bool visible) {
  if (iconButton_ == nullptr || visible == iconButton_->Visible()) return;
  iconButton_->SetVisible(visible);
  // The icon shifts the lines to the right and can make the header taller, so this takes the same
  // path as a changed line, up to the parent's alignment.
  LineChanged();
}

int32_t TZnFormHeader::LinesHeight() const {
  int32_t sum = 0;
  for (const auto& line : lines_) sum += line->MeasureSize(MeasureCanvas()).cy;
  return sum;
}

bool TZnFormHeader::IsEditingCaption() const { return !lines_.empty() && lines_[0]->IsEditing(); }

void TZnFormHeader::EditCaption() {
  if (lines_.empty() || IsEditingCaption()) return;
  TZnHeaderTextContainer& line = *lines_[0];
  TTextOwnerInfo& info = line.OwnerInfo();
  // The line has no window of its own, so it gets a measuring canvas, the header's handle and its
  // rectangle from here, before BeginEdit. The rectangle is looked up at each call and so follows
  // a layout that changes during the edit.
  info.Canvas = &MeasureCanvas();
  info.Handle = Handle();
  info.OnGetRect = [this](TObject*, TRect& rect) { rect = lineRects_.empty() ? TRect{0, 0, 0, 0} : lineRects_[0]; };
  line.OnEditEnd = [this](TObject*, uint8_t) {
    if (!IsDestroyingControl()) SetOptions(Options() & ~opFocusable);
    Invalidate();
  };
  line.BeginEdit();
  line.SelectAll();
  // The header can take the focus only while its caption is edited: the option goes on before
  // SetFocus and OnEditEnd takes it off again.
  SetOptions(Options() | opFocusable);
  SetFocus();
  Invalidate();
}

void TZnFormHeader::FocusChanged() {
  TZnCustomPanel::FocusChanged();
  // Leaving the header ends the edit.
  if (!IsDestroyingControl() && (InternalState() & isFocused) == 0 && IsEditingCaption()) lines_[0]->AcceptEdit();
}

void TZnFormHeader::UpdateLineRects() {
  LayoutLines();
  Invalidate();
}

// Places the icon at the left, then stacks the lines between it and the leftmost visible button.
// With one line of 14 the icon's side is max(20, 18) = 20; with two such lines it is 32. A visible
// button at 380 ends the lines at 377.
void TZnFormHeader::LayoutLines() {
  const TRect inner = GetInnerRect();
  std::vector<int32_t> heights;
  heights.reserve(lines_.size());
  int32_t sum = 0;
  for (const auto& line : lines_) {
    heights.push_back(line->MeasureSize(MeasureCanvas()).cy);
    sum += heights.back();
  }
  const int32_t side = std::max(20, sum + 4);
  iconRect_ = IconVisible() ? TRect{inner.Left, inner.Top, inner.Left + side, inner.Top + side} : TRect{0, 0, 0, 0};
  if (IconVisible()) iconButton_->SetBoundsRect(iconRect_);
  const int32_t left = iconRect_.Right + 2;
  // The text row takes what the buttons leave.
  int32_t right = inner.Right - 2;
  // An alignment may run before the constructor has made the row. Items without a panel and hidden
  // buttons take no room from the lines.
  if (buttonRow_ != nullptr) {
    for (int32_t i = 0; i < buttonRow_->GetCount(); ++i) {
      const TZnCustomPanel* button = buttonRow_->GetItem(i).Panel;
      if (button != nullptr && button->Visible()) right = std::min(right, button->Left() - 3);
    }
  }
  int32_t y = inner.Top + 2;
  for (size_t i = 0; i < lines_.size(); ++i) {
    lineRects_[i] = TRect{left, y, right, y + heights[i]};
    y += heights[i];
  }
}

void TZnFormHeader::AlignControls(TControl* control, TRect& rect) {
  TZnCustomPanel::AlignControls(control, rect);
  // The inherited alignment has placed the buttons by now. LayoutLines moves the icon button, and
  // alignment is held off so that this move does not start another pass.
  DisableAlign();
  LayoutLines();
  EnableAlign();
}

// Uses the same sums as LayoutLines and must change together with it: one line of 14 needs 18, or
// 20 with the icon shown. The form takes its header height from this.
TSize TZnFormHeader::GetContentSize() const {
  TSize size = TZnCustomPanel::GetContentSize();
  const int32_t sum = LinesHeight();
  size.cy = std::max(size.cy, 4 + sum);
  if (IconVisible()) size.cy = std::max(size.cy, std::max(20, sum + 4));
  return size;
}

int32_t TZnFormHeader::LineAt(const TPoint& point) const {
  for (size_t i = 0; i < lineRects_.size(); ++i)
    if (PtInRect(lineRects_[i], point)) return static_cast<int32_t>(i);
  return -1;
}

void TZnFormHeader::SetVisualState(TVisualState state) {
  // The exclusive-or leaves the colour alone unless the focused bit changes, so a colour set from
  // outside lasts until the form is next activated or deactivated. The test must come before the
  // inherited call, while VisualState still gives the old state.
  if (((state ^ VisualState()) & vsFocused) != 0)
    SetColor((state & vsFocused) != 0 ? kActiveHeaderColor : kHeaderColor);
  TZnCustomPanel::SetVisualState(state);
}

void TZnFormHeader::PaintForeground(TCanvas& canvas) {
  TZnCustomPanel::PaintForeground(canvas);
  for (size_t i = 0; i < lines_.size(); ++i) {
    canvas.Brush.Style = TBrushStyle::bsClear;
    lines_[i]->Paint(canvas, lineRects_[i]);
  }
  canvas.Brush.Style = TBrushStyle::bsSolid;
}

// Takes a valid line index or -1 for none. The line left behind gets the fixed clickable colour,
// not the colour it had before. The old index is checked against the line count before it is used.
void TZnFormHeader::SetHotLine(int32_t line) {
  if (line == hotLine_) return;
  if (hotLine_ >= 0 && hotLine_ < LineCount()) {
    lines_[static_cast<size_t>(hotLine_)]->Font()->SetColor(kClickableLineColor);
    InvalidateRect(lineRects_[static_cast<size_t>(hotLine_)]);
  }
  hotLine_ = line;
  if (line >= 0) {
    lines_[static_cast<size_t>(line)]->Font()->SetColor(kHotLineColor);
    InvalidateRect(lineRects_[static_cast<size_t>(line)]);
  }
}

void TZnFormHeader::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // The flag keeps a press that arrives during the drag detection from starting a second one.
  // Double clicks and presses during a caption edit go straight to the inherited handling. With
  // DragFlag off no detection runs and the press counts as a click at once.
  if (button == mbLeft && (shift & ssDouble) == 0 && !handlingPress_ && !IsEditingCaption()) {
    handlingPress_ = true;
    const bool drag = DragFlag && DragDetect(Handle(), TPoint{x, y});
    handlingPress_ = false;
    if (drag) {
      // The parent moves with the mouse by all four sides; a maximized form stays.
      auto* form = dynamic_cast<TZnCustomForm*>(Parent());
      auto* parent = dynamic_cast<TZnCustomPanel*>(Parent());
      if (parent != nullptr && (form == nullptr || !form->Maximized()))
        parent->BeginSizingAt(kAllSides, ClientToScreen(TPoint{x, y}));
      return;
    }
    // The release went to the detection: the press is the click.
    DoClick(MakeClickRecord(button, shift, x, y));
    // The click handlers run inside DoClick and may have begun to close the form, so the press
    // goes no further once the header is being destroyed.
    if (IsDestroyingControl()) return;
    SetInternalState(InternalState() | isNoClick);
  }
  TZnCustomPanel::MouseDown(button, shift, x, y);
}

void TZnFormHeader::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  const int32_t line = LineAt(TPoint{x, y});
  if (line >= 0 && lines_[static_cast<size_t>(line)]->Clickable) {
    SetHotLine(line);
    Cursor().SetKind(2);
    return;
  }
  TZnCustomPanel::MouseMove(shift, x, y);
}

void TZnFormHeader::MouseLeave() {
  SetHotLine(-1);
  TZnCustomPanel::MouseLeave();
}

void TZnFormHeader::DoClick(const TZnClickRecord& record) {
  TZnCustomPanel::DoClick(record);
  const int32_t line = LineAt(record.Point);
  if (line >= 0 && OnTextClick) OnTextClick(this, line);
}

void TZnFormHeader::DoDblClick(const TZnClickRecord& record) {
  TZnCustomPanel::DoDblClick(record);
  const int32_t line = LineAt(record.Point);
  if (line >= 0 && OnTextDblClick) OnTextDblClick(this, line);
  // Goes through the button's own click, so a double click does whatever the button's handler
  // does: in TZnForm it maximizes the form or restores it.
  if (maximizeButton_ != nullptr && maximizeButton_->Visible() && !IsDestroyingControl())
    maximizeButton_->Click(record);
}

void TZnFormHeader::WndProc(TMessage& m) {
  const bool mouse = m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MOUSEWHEEL;
  // While the caption is edited its line sees every message first.
  if (IsEditingCaption() && !IsDestroyingControl()) {
    if (m.Msg == CM_CHILDKEY) {
      const uint16_t key = static_cast<uint16_t>(m.WParam);
      if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
        m.Result = 0;  // the caret moves; no focus navigation
        return;
      }
    }
    lines_[0]->HandleMessage(m);
    // A result other than 0 means the line has used the message up; the others go on to the normal
    // handling.
    if (m.Result != 0) return;
  }
  // A header of a blocked form still takes its press when asked to.
  if (m.Msg == WM_LBUTTONDOWN && ClickWhileBlocked && IsBlocked()) {
    // Calls MouseDown directly instead of leaving the message to the inherited procedure, so a
    // header with ClickWhileBlocked set can still be dragged or clicked. TZnForm sets it.
    MouseDown(mbLeft, MouseShift(m.WParam), ParamX(m.LParam), ParamY(m.LParam));
    m.Result = 1;
    return;
  }
  TZnCustomPanel::WndProc(m);
  if (mouse && !DragFlag && !IsDestroyingControl() && Parent() != nullptr) {
    // A header that does not drag passes its mouse messages on to the parent as well, with the
    // point converted by way of the screen. For a header at (2, 2), its point (10, 5) becomes (12,
    // 7).
    const TPoint p = Parent()->ScreenToClient(ClientToScreen(TPoint{ParamX(m.LParam), ParamY(m.LParam)}));
    Parent()->Perform(m.Msg, m.WParam, MakePointParam(p.X, p.Y));
  }
}

// --- TZnForm --------------------------------------------------------------------------------------

TZnForm::TZnForm(TComponent* owner) : TZnCustomForm(owner) {
  SetSkinType(skForm);
  SetFrame(fsRaised);
  SetFrameWidth(2);
  header_ = new TZnFormHeader();
  header_->SetAlign(alCustom);
  header_->ClickWhileBlocked = true;
  header_->SetParent(this);
  header_->CloseButton().OnClick = [this](TControl&) { Close(); };
  header_->MaximizeButton().OnClick = [this](TControl&) {
    if (Maximized()) {
      Restore();
    } else {
      Maximize();
    }
  };
  TZnHeaderTextContainer* line = header_->AddTextLine();
  line->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  line->Font()->SetStyle(fsBold);
  line->SetText("Form");
  clientPanel_ = new TZnFormClientPanel();
  clientPanel_->SetAlign(alCustom);
  clientPanel_->SetFrameWidth(0);
  clientPanel_->Cursor().Assign(Cursor());
  clientPanel_->OnClick = [this](TControl&) {
    // OnClick is looked up at the time of the click, so a handler assigned to the form later is
    // still called.
    if (OnClick) OnClick(*this);
  };
  clientPanel_->SetParent(this);
  SetBounds(Left(), Top(), 400, 300);
  SetPosition(poNone);
  SetOptions(Options() | opNoContentSize | opGrowToContent);
  // From here on AlignControls may grow the form with its header; while the flag was set, the
  // constructor's own realigning could not change the size given above.
  creating_ = false;
}

TZnForm::~TZnForm() { MarkDestroying(); }

TZnHeaderTextContainer* TZnForm::AddTextLine() { return header_->AddTextLine(); }

TZnImageContainer* TZnForm::GetIcon() { return &header_->IconButton().Image(); }

TZnTextContainer* TZnForm::GetCaption() { return header_->LineCount() > 0 ? header_->Line(0) : nullptr; }

// The header and client panel are stacked, so widths take the larger and heights add up. A client
// of 200 by 100 under a header of 150 by 22 gives 200 by 122; an own layout of 220 by 90 then
// widens it to 220 by 122.
TSize TZnForm::GetContentSize() const {
  TSize size = clientPanel_->CalcAutoSize();
  // The header stands above the client panel: a fitted form keeps room for both.
  if (header_->Visible()) {
    const TSize header = header_->CalcAutoSize();
    size.cx = std::max(size.cx, header.cx);
    size.cy += header.cy;
  }
  if (OwnLayout() != nullptr) {
    const TSize own = OwnLayout()->GetContentSize();
    size.cx = std::max(size.cx, own.cx);
    size.cy = std::max(size.cy, own.cy);
  }
  return size;
}

void TZnForm::AlignControls(TControl* control, TRect& rect) {
  // Alignment can run while the constructor is still making the two children; until both exist the
  // inherited alignment does the work alone.
  if (header_ == nullptr || clientPanel_ == nullptr) {
    TZnCustomForm::AlignControls(control, rect);
    return;
  }
  auto compute = [this](TRect& headerRect, TRect& clientRect) {
    // The qualified call takes the panel's inner rectangle even where a form class overrides
    // GetInnerRect. The lambda reads it afresh each time, as the second call comes after the form
    // has changed its height.
    const TRect inner = TZnCustomPanel::GetInnerRect();
    const int32_t h = header_->Visible() ? header_->CalcAutoSize().cy : 0;
    headerRect = TRect{inner.Left, inner.Top, inner.Right, inner.Top + h};
    clientRect = TRect{inner.Left, headerRect.Bottom, inner.Right, std::max(headerRect.Bottom, inner.Bottom)};
  };
  TRect headerRect;
  TRect clientRect;
  compute(headerRect, clientRect);
  // When a second line raises the header from 18 to 32, grow is 14 and a form 300 high becomes
  // 314, so the client panel keeps its height. A header that gets lower shrinks the form the same
  // way. The first placing and a hidden header never resize it.
  const int32_t grow = (headerRect.Bottom - headerRect.Top) - header_->Height();
  if (headerPlaced_ && !creating_ && header_->Visible() && grow != 0) {
    // The client area keeps its height: the form grows with its header.
    DisableAlign();
    SetBounds(Left(), Top(), Width(), Height() + grow);
    EnableAlign();
    compute(headerRect, clientRect);
  }
  clientRect_ = clientRect;
  headerRect_ = headerRect;
  TZnCustomForm::AlignControls(control, rect);
  DisableAlign();
  header_->SetBoundsRect(headerRect);
  headerPlaced_ = true;
  clientPanel_->SetBoundsRect(clientRect);
  EnableAlign();
}

void TZnForm::ActiveChanged() {
  TZnCustomForm::ActiveChanged();
  if (IsDestroyingControl()) return;
  header_->SetVisualState(VisualState());
  header_->Invalidate();
  // Only the focus bit is changed and the panel's other state bits are kept, so the client panel
  // follows the form's activation without really having the focus.
  const uint16_t state = clientPanel_->InternalState();
  clientPanel_->SetInternalState(Active() ? state | isFocused : state & ~isFocused);
  Invalidate();
  if (HandleAllocated() && Showing()) UpdateWindow(HandleOrZero());
}

void TZnForm::KeyDown(uint16_t& key, TShiftState shift) {
  TZnCustomForm::KeyDown(key, shift);
  // The inherited handler goes first, and if it clears the key nothing happens here. Setting the
  // key to 0 marks Escape as used.
  if (key == VK_ESCAPE && ((FormOptions() & foEscapeCloses) != 0 || IsModal())) {
    key = 0;
    SetModalResult(mrCancel);
  }
}

void TZnForm::SaveProps(TObjMaker& block) {
  {
    // The saver lives in its own block so that it is gone before the inherited call works on the
    // same property block. LoadProps does the same.
    TComponentSaver saver(block);
    if (TZnTextContainer* caption = GetCaption()) {
      if (PCell cell = caption->SaveToCell()) saver.WriteValue("Caption", cell);
    }
    if (TZnImageContainer* icon = GetIcon()) {
      if (PCell cell = icon->SaveToCell()) saver.WriteValue("Icon", cell);
    }
  }
  TZnCustomForm::SaveProps(block);
}

void TZnForm::LoadProps(TObjMaker& block) {
  {
    TComponentSaver saver(block);
    // A key that was not stored leaves the present caption or icon as it is.
    if (PCell cell = saver.ReadValue("Caption")) {
      if (TZnTextContainer* caption = GetCaption()) caption->LoadFromCell(cell);
    }
    if (PCell cell = saver.ReadValue("Icon")) {
      if (TZnImageContainer* icon = GetIcon()) icon->LoadFromCell(cell);
    }
  }
  TZnCustomForm::LoadProps(block);
  // A stored size never passes the screen's work area.
  const TRect work = GetWorkArea();
  // Runs after the inherited load, which may set the stored bounds. A stored width of 2500 on a
  // work area 1920 wide becomes 1920; the position is not changed.
  SetBounds(Left(), Top(), std::min(Width(), work.Right - work.Left), std::min(Height(), work.Bottom - work.Top));
}

}  // namespace zn
