// The multi-line editor.
#include "controls/lists/ZnEdit.h"

#include "controls/platform/Windows.h"

namespace zn {

TZnEdit3::TZnEdit3(TComponent* owner) : TZnCustomScrollPanel(owner) {
  SetSkinType(skEditor);
  text_ = std::make_unique<TZnTextContainer>();
  text_->SetFont(new TZnFont(Font().Value()));
  text_->FontOwned = true;
  text_->OnChange = [this](TObject*) { InvalidateClient(); };
  text_->OnTextChanged = [this](TObject*) { InvalidateClient(); };
  text_->OnEditEnd = [this](TObject*, uint8_t code) { EditEnded(code); };
  AutoEdit = 1;
  SelectAllOnEdit = 1;
  SetOptions(Options() | opFocusable);
}

TZnEdit3::~TZnEdit3() {
  text_->OnChange = nullptr;
  text_->OnTextChanged = nullptr;
  text_->OnEditEnd = nullptr;
  text_.reset();
}

TCanvas& TZnEdit3::MeasureCanvas() const {
  return measure_.Get();
}

void TZnEdit3::TryBeginEdit() {
  if (AutoEdit != 0 && !IsReadOnly()) StartEditing();
}

bool TZnEdit3::StartEditing() {
  if (starting_ || text_ == nullptr || text_->IsEditing() || (Options() & opFocusable) == 0 ||
      IsDestroyingControl())
    return false;
  starting_ = true;
  try {
    // Focusing calls FocusChanged, which would start a second edit without the flag.
    if (!TCustomControl::Focused()) SetFocus();
    TTextOwnerInfo& info = text_->OwnerInfo();
    info.Canvas = &MeasureCanvas();
    info.Handle = ClientPanel().Handle();
    info.OnGetRect = [this](TObject*, TRect& rect) { rect = ClientPanel().GetInnerRect(); };
    text_->BeginEdit();
    if (SelectAllOnEdit != 0) text_->SelectAll();
  } catch (...) {
    starting_ = false;
    throw;
  }
  starting_ = false;
  InvalidateClient();
  return true;
}

void TZnEdit3::FocusChanged() {
  TZnCustomScrollPanel::FocusChanged();
  if (IsDestroyingControl()) return;
  if (TCustomControl::Focused()) {
    TryBeginEdit();
  } else if (text_->IsEditing()) {
    // Leaving the editor keeps what was typed.
    text_->AcceptEdit();
  }
}

void TZnEdit3::EditEnded(uint8_t code) {
  (void)code;
  InvalidateClient();
  if (!IsDestroyingControl() && TCustomControl::Focused()) TryBeginEdit();
}

void TZnEdit3::EditMessage(TMessage& message) {
  const bool plainEscape = message.Msg == CN_KEYDOWN && (message.WParam & 0xFFFF) == VK_ESCAPE &&
                           GetShiftState() == 0 && AutoEdit != 0 && !text_->Modified();
  text_->HandleMessage(message);
  // Nothing was reverted: the key counts as not handled and reaches the form.
  if (plainEscape) message.Result = 0;
}

void TZnEdit3::WndProc(TMessage& message) {
  // Keys of child windows stay here.
  if (message.Msg == CM_CHILDKEY) {
    message.Result = 0;
    return;
  }
  // The container sees the message first, so that a key it consumes is not also a
  // dialog key of the form.
  if (text_ != nullptr && text_->IsEditing() && !IsDestroyingControl()) {
    EditMessage(message);
    if (message.Result != 0) return;
  }
  TZnCustomScrollPanel::WndProc(message);
  if (message.Msg == CM_FONTCHANGED && !IsDestroyingControl() && text_ != nullptr && text_->Font() != nullptr)
    text_->Font()->Assign(TZnFont(Font().Value()));
}

void TZnEdit3::PaintClient(TCanvas& canvas) {
  TZnCustomScrollPanel::PaintClient(canvas);
  if (text_ != nullptr) text_->Paint(canvas, ClientPanel().GetInnerRect());
}

}  // namespace zn
