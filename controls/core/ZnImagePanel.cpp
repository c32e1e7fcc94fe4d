// The image panel: arrangement, content size, painting, container reports, animation,
// caption editing, stored keys, and the image name of a layered image.
#include "controls/core/ZnImagePanel.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

// Sets or clears style bits of the image container without a change report: the panel
// sets its looks while it paints or measures, which must not invalidate it again.
void SetImageStyleQuietly(TZnImageContainer& image, uint16_t bits, bool on) {
  const uint16_t style = on ? image.Style() | bits : image.Style() & ~bits;
  // Returning early on an unchanged style skips the update block, so a repaint in a steady state
  // writes nothing to the container.
  if (style == image.Style()) return;
  image.BeginUpdate();
  image.SetStyle(style);
  image.EndUpdate(false);
}

// Holds the proportional bit for one measurement or painting when both containers hold
// something; puts the style back afterwards unless the bit was there.
class TProportionalScope {
 public:
  TProportionalScope(TZnImageContainer& image, bool both)
      : image_(image), set_(both && (image.Style() & isProportional) == 0) {
    // set_ has to be worked out before this change: read afterwards, the bit would look as if the
    // image had brought it along, and the destructor would leave it set.
    if (set_) SetImageStyleQuietly(image_, isProportional, true);
  }
  ~TProportionalScope() {
    if (set_) SetImageStyleQuietly(image_, isProportional, false);
  }
  // A copy would clear the bit in its own destructor while the first scope is still measuring or
  // painting.
  TProportionalScope(const TProportionalScope&) = delete;
  TProportionalScope& operator=(const TProportionalScope&) = delete;

 private:
  // Held by reference, so the container must outlive the scope.
  TZnImageContainer& image_;
  bool set_;
};

// Rectangles that merely share an edge do not meet: 0..50 and 50..100 intersect in 50..50, which
// is empty.
bool Meets(const TRect& a, const TRect& b) {
  return !IsRectEmpty(IntersectRects(a, b));
}

}  // namespace

// --- Construction -------------------------------------------------------------------------

TZnCustomImagePanel::TZnCustomImagePanel(TComponent* owner)
    : TZnCustomPanel(owner),
      image_(std::make_unique<TZnImageContainer>()),
      text_(std::make_unique<TZnTextContainer>()),
      imageSignal_(std::make_unique<TSignal>()),
      imageSetSignal_(std::make_unique<TSignal>()),
      textSignal_(std::make_unique<TSignal>()) {
  // The caption works on its own copy of the panel's font. FontOwned marks that copy as the one
  // SyncTextFont may overwrite; without the flag, later font changes of the panel would not reach
  // the caption.
  text_->SetFont(new TZnFont(Font().Value()));
  text_->FontOwned = true;
  text_->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
  text_->SetBorders(TRect{4, 0, 4, 0});
  ConstrainOnContentChange = true;
  // The handlers go in after the caption's initial settings, so those settings are not reported to
  // a panel that is still being built. They capture this, which is why the destructor takes them
  // out before the containers go.
  image_->OnChange = [this](TObject*) { ContentChanged(*image_); };
  image_->OnImageChanged = [this](TObject*) { ImageChanged(*image_); };
  text_->OnTextChanged = [this](TObject*) {
    ContentChanged(*text_);
    // Outside an update block the container's change report follows at once; inside one
    // it may never come.
    textReported_ = !text_->IsUpdating();
  };
  text_->OnChange = [this](TObject*) {
    // The change that follows a text event is the same change.
    if (textReported_) {
      textReported_ = false;
      return;
    }
    ContentChanged(*text_);
  };
  text_->OnEditEnd = [this](TObject*, uint8_t code) { EditEnded(code); };
}

TZnCustomImagePanel::~TZnCustomImagePanel() {
  // Marking comes first because the report, paint and focus methods test IsDestroyingControl and
  // return early from here on.
  MarkDestroying();
  // The timer goes before the image, since AnimationTick reads image_ without a null test.
  animationTimer_.reset();
  // Nothing the containers report on their way out reaches the dying panel.
  text_->OnTextChanged = nullptr;
  text_->OnChange = nullptr;
  text_->OnEditEnd = nullptr;
  image_->OnChange = nullptr;
  image_->OnImageChanged = nullptr;
  text_.reset();
  image_.reset();
  placeholder_.reset();
}

// Usable from the const GetContentSize because measure_ is mutable. In-place editing receives the
// same canvas through the owner info.
TCanvas& TZnCustomImagePanel::MeasureCanvas() const {
  return measure_.Get();
}

void TZnCustomImagePanel::SyncTextFont() {
  if (text_ == nullptr || text_->Font() == nullptr || !text_->FontOwned) return;
  // Assigns into the existing font object instead of replacing it, so a pointer to the caption's
  // font stays valid. The null tests above matter because the window procedure can run while text_
  // is not there.
  text_->Font()->Assign(TZnFont(Font().Value()));
}

void TZnCustomImagePanel::SetTextAlign(TIPTextAlign align) {
  if (align == textAlign_) return;
  textAlign_ = align;
  // No arrangement is needed here: PaintForeground calls ArrangeContent before it draws.
  Invalidate();
}

void TZnCustomImagePanel::SetPlaceholderImage(std::string_view name) {
  if (name == placeholderName_) return;
  placeholderName_ = name;
  placeholder_.reset();
  if (!placeholderName_.empty())
    placeholder_ = TZnImageContainer::CreateWithName(placeholderName_, 0);
  // The placeholder is drawn just while the image container is empty, so with a picture present
  // there is nothing to repaint.
  if (image_->IsEmpty()) Invalidate();
}

// --- Arrangement and size -------------------------------------------------------------------

void TZnCustomImagePanel::ArrangeContent() {
  const TRect inner = GetInnerRect();
  // Both parts start with the whole inner rectangle, and this stands when one container is empty
  // or the caption is above or below. An empty part therefore takes no room from the other.
  imageRect_ = inner;
  textRect_ = inner;
  if (!ArrangeAlways && (image_->IsEmpty() || text_->IsEmpty())) return;
  if (textAlign_ != itaLeft && textAlign_ != itaRight) return;
  const int32_t h = std::max(0, inner.Bottom - inner.Top);
  // The zero width leaves that side open, so the picture tells how wide it is at height h. With an
  // inner rectangle of 0,0,200,50 and w = 80, itaRight gives the picture 0..80 and the caption
  // 80..200; itaLeft gives the picture 120..200 and the caption 0..120.
  const int32_t w = image_->MeasureSize(0, h).cx;
  if (textAlign_ == itaRight) {
    imageRect_ = TRect{inner.Left, inner.Top, inner.Left + w, inner.Top + h};
    textRect_ = TRect{inner.Left + w, inner.Top, inner.Right, inner.Bottom};
  } else {
    imageRect_ = TRect{inner.Right - w, inner.Top, inner.Right, inner.Top + h};
    textRect_ = TRect{inner.Left, inner.Top, inner.Right - w, inner.Bottom};
  }
}

TSize TZnCustomImagePanel::GetContentSize() const {
  const TSize base = TZnCustomPanel::GetContentSize();
  const bool imageEmpty = image_->IsEmpty();
  const bool textEmpty = text_->IsEmpty();
  const bool sideBySide = textAlign_ == itaLeft || textAlign_ == itaRight;
  TSize picture{0, 0};
  TSize caption{0, 0};
  {
    // The block ends the scope as soon as the picture is measured, which puts the image style back
    // before the caption is handled.
    TProportionalScope proportional(*image_, !imageEmpty && !textEmpty);
    if (!imageEmpty) {
      // A stretched picture beside a caption has no size of its own to ask for. Just its extent
      // along the line of the two parts is taken, measured from the panel's present height or
      // width; the other extent stays 0, so the picture does not hold the panel at its current
      // size in that direction.
      if (!textEmpty && (image_->Style() & isStretch) != 0) {
        if (sideBySide) {
          picture.cx = image_->MeasureSize(0, std::max(0, Height())).cx;
        } else {
          picture.cy = image_->MeasureSize(std::max(0, Width()), 0).cy;
        }
      } else {
        picture = image_->MeasureSize(0, 0);
      }
    }
  }
  if (!textEmpty) {
    const TRect inner = GetInnerRect();
    caption = text_->GetPreferredSize(
        MeasureCanvas(), TRect{inner.Left + picture.cx, inner.Top, inner.Right, inner.Bottom});
  }
  // Sizes add up along the arrangement and the larger one counts across it. A 32x32 picture with a
  // 60x16 caption needs 92x32 side by side and 60x48 stacked. The base panel's content size is
  // then a lower limit for each side.
  TSize size = sideBySide ? TSize{picture.cx + caption.cx, std::max(picture.cy, caption.cy)}
                          : TSize{std::max(picture.cx, caption.cx), picture.cy + caption.cy};
  size.cx = std::max(size.cx, base.cx);
  size.cy = std::max(size.cy, base.cy);
  return size;
}

// --- Painting ---------------------------------------------------------------------------------

void TZnCustomImagePanel::PaintForeground(TCanvas& canvas) {
  TZnCustomPanel::PaintForeground(canvas);
  if (IsDestroyingControl()) return;
  // The rectangles are worked out anew at each painting, because setters such as SetTextAlign
  // invalidate without arranging.
  ArrangeContent();
  const TRect clip = canvas.ClipRect();
  const bool drawImage = Meets(imageRect_, clip);
  const bool drawText = Meets(textRect_, clip);
  // A clear brush keeps the text output from filling its background over what is already drawn.
  canvas.Brush.Style = TBrushStyle::bsClear;
  const bool both = !image_->IsEmpty() && !text_->IsEmpty();
  // Called for an empty image too, since that is the case in which PaintImagePart draws the
  // placeholder.
  if (drawImage) PaintImagePart(canvas, both);
  if (drawText && !text_->IsEmpty()) PaintTextPart(canvas);
}

void TZnCustomImagePanel::PaintImagePart(TCanvas& canvas, bool proportional) {
  if (image_->IsEmpty()) {
    if (placeholder_ != nullptr && !placeholder_->IsEmpty())
      placeholder_->Paint(canvas, imageRect_);
    return;
  }
  TProportionalScope scope(*image_, proportional);
  // Dimmed follows the blocked state at each painting, so a value set on the container from
  // outside lasts until the next one. Unlike the proportional bit it is not put back afterwards.
  SetImageStyleQuietly(*image_, isDimmed, (VisualState() & vsBlocked) != 0);
  if (Transparent()) {
    SetImageStyleQuietly(*image_, isSelected, HasInternalState(9));
    if (image_->Border() != 0) {
      // The border is removed for good, not just for this painting; the update block keeps the
      // change from being reported while the panel paints.
      image_->BeginUpdate();
      image_->SetBorder(0);
      image_->EndUpdate(false);
    }
  }
  image_->Paint(canvas, imageRect_);
}

void TZnCustomImagePanel::PaintTextPart(TCanvas& canvas) {
  TZnFont* font = text_->Font();
  if (font == nullptr) {
    text_->Paint(canvas, textRect_);
    return;
  }
  const TColor color = font->Color();
  // The font's change handler is set aside while the color is switched for painting. Otherwise the
  // temporary color would be reported as a real font change from inside the paint.
  std::function<void()> onChange = std::move(font->OnChange);
  font->OnChange = nullptr;
  if ((VisualState() & vsBlocked) != 0)
    font->SetColor(BlendColors(ResolveColor(color), ResolveColor(Color()), 128));
  try {
    text_->Paint(canvas, textRect_);
  } catch (...) {
    // Color first, handler second, here and on the normal path: restoring the color must go
    // unreported as well. Without this branch a failed paint would leave the caption with the
    // blended color and a font that reports nothing.
    font->SetColor(color);
    font->OnChange = std::move(onChange);
    throw;
  }
  font->SetColor(color);
  font->OnChange = std::move(onChange);
}

// --- Container reports and animation ---------------------------------------------------------

void TZnCustomImagePanel::ContentChanged(TZnCustomContainer& container) {
  if (IsDestroyingControl()) return;
  // The order matters. Auto sizing and constraints may change the panel's size, so the rectangles
  // are arranged after them, then the right one is invalidated, and the signal goes last so that
  // receivers find the new arrangement in place.
  UpdateAutoSize();
  if (HandleAllocated() && ConstrainOnContentChange) ApplyConstraints();
  ArrangeContent();
  if (&container == image_.get()) {
    InvalidateRect(imageRect_);
    imageSignal_->Send(this, nullptr, 0);
  } else if (&container == text_.get()) {
    InvalidateRect(textRect_);
    textSignal_->Send(this, nullptr, 0);
  }
}

void TZnCustomImagePanel::ImageChanged(TZnCustomContainer&) {
  if (IsDestroyingControl()) return;
  // The timer is matched to the new image before receivers of the signal hear of it.
  UpdateAnimation();
  imageSetSignal_->Send(this, nullptr, 0);
}

void TZnCustomImagePanel::UpdateAnimation() {
  if (image_ == nullptr || !Visible()) return;
  TZnImage* image = image_->GetImage();
  if (TZnImage::IsEmpty(image) || !image->IsAnimated()) {
    // A still or missing picture drops the timer altogether, which is what makes AnimationTimer
    // return null.
    animationTimer_.reset();
    return;
  }
  if (animationTimer_ == nullptr) {
    animationTimer_ = std::make_unique<TTimer>();
    animationTimer_->SetOnTimer([this](TTimer&) { AnimationTick(); });
  }
  // FramePeriod divides, so it works as a rate: 25 gives an interval of 40, and a larger value a
  // shorter one. An animated image must report a nonzero value.
  animationTimer_->SetInterval(static_cast<uint32_t>(1000 / image->FramePeriod()));
  animationTimer_->SetEnabled(true);
}

void TZnCustomImagePanel::AnimationTick() {
  // The image is fetched at each tick instead of being remembered by the timer, so replacing the
  // picture leaves no stale pointer behind.
  TZnImage* image = image_->GetImage();
  if (TZnImage::IsEmpty(image)) return;
  image->AnimationTick();
  Invalidate();
}

void TZnCustomImagePanel::ShowingChanged() {
  TZnCustomPanel::ShowingChanged();
  // UpdateAnimation does nothing while the panel is not visible, so a picture set in the meantime
  // gets its timer here or in SetVisible.
  UpdateAnimation();
}

void TZnCustomImagePanel::SetVisible(bool visible) {
  TZnCustomPanel::SetVisible(visible);
  if (!IsDestroyingControl()) UpdateAnimation();
}

// --- Caption editing ----------------------------------------------------------------------------

bool TZnCustomImagePanel::IsEditing() const {
  if (text_ != nullptr && text_->IsEditing()) return true;
  const TCaptionEditorHooks& hooks = CaptionEditorHooks();
  return hooks.Edits && hooks.Edits(*this);
}

bool TZnCustomImagePanel::StartEdit(uint8_t mode) {
  if (startingEdit_) return false;
  if (IsEditing() || (Options() & opFocusable) == 0) return false;
  // OnBeforeEdit and the focus change below run other code that may call StartEdit again; the flag
  // turns such a nested call away. The guard clears it on each return and when something throws.
  startingEdit_ = true;
  struct TGuard {
    bool& flag;
    ~TGuard() { flag = false; }
  } guard{startingEdit_};
  if (OnBeforeEdit) OnBeforeEdit(this);
  if (mode == emInPlace) {
    if (!Focused()) SetFocus();
    // The owner info has to be complete before BeginEdit. The rectangle is handed over as a
    // callback that arranges first, so the editor gets the current caption area even after the
    // panel has changed size.
    TTextOwnerInfo& info = text_->OwnerInfo();
    info.Canvas = &MeasureCanvas();
    info.Handle = Handle();
    info.OnGetRect = [this](TObject*, TRect& rect) {
      ArrangeContent();
      rect = textRect_;
    };
    text_->BeginEdit();
    if (SelectAllOnEdit) text_->SelectAll();
  } else if (mode == emCaptionEditor) {
    TZnCustomPanel* editor = EditCaption(text_.get());
    if (editor == nullptr) return false;
    // An editor that is itself an image panel passes its end of editing on to this panel, which is
    // how EditEnded runs for an edit that took place elsewhere.
    if (auto* panel = dynamic_cast<TZnCustomImagePanel*>(editor))
      panel->OnEditEnd = [this](TObject*, uint8_t code) { EditEnded(code); };
    captionEditor_ = editor;
  } else {
    return false;
  }
  EditStarted();
  return true;
}

void TZnCustomImagePanel::EditEnded(uint8_t code) {
  // Codes 2 and 3 mark the text modified, 0 and 1 do not.
  if ((code & 2) != 0) text_->SetModified(true);
  // Cleared before OnEditEnd runs, so a handler that opens a new caption editor does not have its
  // pointer wiped.
  captionEditor_ = nullptr;
  if (OnEditEnd) OnEditEnd(this, code);
}

void TZnCustomImagePanel::EditStarted() {
  if (OnEditStart) OnEditStart(this);
}

void TZnCustomImagePanel::HandleEditMessage(TMessage& message) {
  if (text_->IsEditing()) text_->HandleMessage(message);
}

bool TZnCustomImagePanel::UserMayEdit() const {
  // Guards the user's ways in: double click, Enter and typing. StartEdit does not ask it, so a
  // program can start an edit in a read-only panel.
  return EditMode != emNone && (Options() & opReadOnly) == 0;
}

void TZnCustomImagePanel::DoDblClick(const TZnClickRecord& record) {
  TZnCustomPanel::DoDblClick(record);
  if (!IsDestroyingControl() && UserMayEdit()) StartEdit(EditMode);
}

void TZnCustomImagePanel::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && (shift & (ssShift | ssAlt | ssCtrl)) == 0 && UserMayEdit() &&
      !IsEditing()) {
    // The Enter that starts the edit is not typed into it; one that starts nothing leaves
    // no character to skip behind.
    text_->SkipChar = '\r';
    if (!StartEdit(EditMode)) text_->SkipChar = 0;
    // The key is used up even if no edit started, and zeroing it before the base call keeps the
    // base from acting on Enter.
    key = 0;
  }
  TZnCustomPanel::KeyDown(key, shift);
}

void TZnCustomImagePanel::KeyPress(char& key) {
  TZnCustomPanel::KeyPress(key);
  // The cast matters for characters above 127, such as Cyrillic in code page 1251: as a signed
  // char 0xC0 is -64 and would count as a control character, as a byte it is 192.
  if (static_cast<uint8_t>(key) < 32 || !UserMayEdit() || IsEditing() || IsDestroyingControl())
    return;
  // Copied because OnBeforeEdit may change EditMode during StartEdit, and the branch below must
  // match the mode that was really started.
  const uint8_t mode = EditMode;
  if (!StartEdit(mode)) return;
  // The character becomes the first one typed into the edit.
  if (mode == emInPlace) {
    PostChar(key);
  } else if (captionEditor_ != nullptr) {
    captionEditor_->PostChar(key);
  }
}

void TZnCustomImagePanel::FocusChanged() {
  TZnCustomPanel::FocusChanged();
  if (IsDestroyingControl()) return;
  // Losing the focus keeps what was typed: the edit is accepted, not dropped.
  if ((InternalState() & isFocused) == 0 && text_->IsEditing()) text_->AcceptEdit();
}

// --- The window procedure ------------------------------------------------------------------

void TZnCustomImagePanel::WndProc(TMessage& m) {
  if (text_ != nullptr && text_->IsEditing() && !IsDestroyingControl()) {
    if (m.Msg == CM_CHILDKEY) {
      const uint16_t key = static_cast<uint16_t>(m.WParam);
      // Up and Down belong to the editor just when the caption can have several lines; in a
      // single-line caption they stay available for focus navigation.
      const bool lines = (text_->TextStyle() & (tsSemiMultiline | tsMultiline)) != 0;
      if (key == VK_LEFT || key == VK_RIGHT || (lines && (key == VK_UP || key == VK_DOWN))) {
        m.Result = 0;  // the editor moves the caret; no focus navigation
        return;
      }
    }
    HandleEditMessage(m);
    // A nonzero result means the editor consumed the message, so the base does not see it.
    if (m.Result != 0) return;
  }
  TZnCustomPanel::WndProc(m);
  // Runs after the base has handled the message, so the caption copies the panel's font as it
  // stands after the change.
  if (m.Msg == CM_FONTCHANGED && !IsDestroyingControl()) SyncTextFont();
}

// --- Stored keys ---------------------------------------------------------------------------------

void TZnCustomImagePanel::SaveProps(TObjMaker& block) {
  TZnCustomPanel::SaveProps(block);
  TComponentSaver saver(block);
  if ((StoreParts & spText) != 0) {
    if (PCell cell = text_->SaveToCell()) saver.WriteValue("Text", cell);
  }
  if ((StoreParts & spImage) != 0) {
    if (PCell cell = image_->SaveToCell()) saver.WriteValue("Image", cell);
  }
}

void TZnCustomImagePanel::LoadProps(TObjMaker& block) {
  {
    // The inner block ends this saver before the base class reads from the same maker.
    TComponentSaver saver(block);
    if ((StoreParts & spText) != 0) {
      if (PCell cell = saver.ReadValue("Text")) text_->LoadFromCell(cell);
    }
    if ((StoreParts & spImage) != 0) {
      if (PCell cell = saver.ReadValue("Image")) image_->LoadFromCell(cell);
    }
  }
  TZnCustomPanel::LoadProps(block);
}

// --- Image names ---------------------------------------------------------------------------------

std::string ImageNameOf(TZnImage& image) {
  // Checked for all parts up front, so a foreign layer in any place stops the call before a name
  // is begun.
  for (int32_t i = 0; i < image.PartCount(); ++i) {
    if (image.Part(i).GetSource().Address.StoreIndex != kDefaultImageStore)
      RaiseError("Все части изображения должны быть из системного хранилища"_cp);
  }
  // The shape of each piece's layer rectangle, in thousandths.
  auto shapeOf = [](int32_t position, const TRect& r) {
    // The six shapes exclude one another, so a layer fits at most one piece: 0 covers everything,
    // 1 lies inside touching no edge, 2 to 5 sit in the corners clockwise from the top left. A
    // rectangle such as 0,0,1000,500 fits none and does not appear in the name.
    const bool l0 = r.Left == 0, t0 = r.Top == 0, rFull = r.Right == 1000, bFull = r.Bottom == 1000;
    const bool lIn = r.Left > 0, tIn = r.Top > 0, rIn = r.Right < 1000, bIn = r.Bottom < 1000;
    switch (position) {
      case 0:
        return l0 && t0 && rFull && bFull;
      case 1:
        return lIn && tIn && rIn && bIn;
      case 2:
        return l0 && t0 && rIn && bIn;
      case 3:
        return lIn && t0 && rFull && bIn;
      case 4:
        return lIn && tIn && rFull && bFull;
      case 5:
        return l0 && tIn && rIn && bFull;
      default:
        return false;
    }
  };
  std::string name;
  for (int32_t position = 0; position < 6; ++position) {
    // Separators are written for missing pieces too, since a path's place tells its piece. A full
    // layer "a" and a top right layer "b" give "a:::b" once the trailing colons are cut.
    if (position > 0) name += ':';
    for (int32_t i = 0; i < image.PartCount(); ++i) {
      TImagePart& part = image.Part(i);
      if (!shapeOf(position, part.GetRect())) continue;
      name += part.GetSource().Address.Path;
      // The first matching layer in part order wins; later ones of the same shape are left out.
      break;
    }
  }
  while (!name.empty() && name.back() == ':') name.pop_back();
  return name;
}

}  // namespace zn
