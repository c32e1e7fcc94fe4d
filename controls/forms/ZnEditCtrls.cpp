/*
 * Implements a single-line edit that reports its text changes and serves the clipboard, and an
 * editor laid over a panel that writes its text back into a source container. A change reaches the
 * edit through the container's OnTextChanged, passes TextChanged and ends in OnChange unless a
 * silent setter has raised noEvent_. The overlay copies text, style, borders and font in Refresh,
 * and an end by Enter, Escape or focus loss leads to Commit or Close. The flags closed_ and
 * committing_ keep those two from running twice, since ending an edit calls back into EditEnded.
 * gEditor holds the open overlay across all panels, and RegisterEditCtrls gives the panels access
 * to it through hooks.
 */
#include "controls/forms/ZnEditCtrls.h"

#include <algorithm>
#include <exception>

#include "foundation/Helpers.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constinit TUnitLog gLog("CaptionEditor");

// Empty until SetNoticeHook is called, so it is tested before each call.
TZnNoticeHook gNoticeHook;
// Not an owning pointer: Close and the destructor reset it, each after checking that it still
// points to the same editor.
TZnCaptionEditor* gEditor = nullptr;

// The notice of a copy shows at most this many characters of the copied text.
constexpr int32_t kNoticeTextLimit = 100;

// Tests just these three bits, so other bits set in the shift state do not matter.
bool NoModifiers(TShiftState shift) { return (shift & (ssShift | ssAlt | ssCtrl)) == 0; }

}  // namespace

void SetNoticeHook(TZnNoticeHook hook) { gNoticeHook = std::move(hook); }

const TZnNoticeHook& NoticeHook() { return gNoticeHook; }

// --- TZnEdit ------------------------------------------------------------------------------

TZnEdit::TZnEdit(TComponent* owner) : TZnImagePanel(owner) {
  SetTabStop(true);
  SetFrame(fsSunken);
  SetHeightMode(1);
  SetDoubleBuffered(true);
  SetOptions(Options() | opFullRepaint | opFocusable);
  SetSkinType(skEditor);
  TZnTextContainer& text = Text();
  TRect borders = text.Borders();
  borders.Left = 4;
  borders.Right = 4;
  text.SetBorders(borders);
  text.SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  // The panel's own report of a new text goes first, then the edit's change event.
  text.OnTextChanged = [this, panelReport = std::move(text.OnTextChanged)](TObject* sender) {
    // The earlier handler was moved into the lambda before the assignment replaced it; it may be
    // empty.
    if (panelReport) panelReport(sender);
    TextChanged(sender);
  };
  EditMode = emInPlace;
  ArrangeAlways = true;
  Constraints().SetMinHeight(21);
  SetColor(0xFFFFFF);
  copyAction_ = TZnAction::CreateShortCut(this, "Скопировать"_cp, "editcopy", ShortCut('C', kCtrlBit),
                                          [this](TObject*) { Copy(); });
  copyAction_->AddShortCut(ShortCut(VK_INSERT, kCtrlBit));
  pasteAction_ = TZnAction::CreateShortCut(this, "Вставить"_cp, "editpaste", ShortCut('V', kCtrlBit),
                                           [this](TObject*) { Paste(); });
  pasteAction_->AddShortCut(ShortCut(VK_INSERT, kShiftBit));
  // On the panel's action list, whose shortcuts the panel's key handling runs.
  AddAction({copyAction_, pasteAction_});
}

TZnEdit::~TZnEdit() = default;

void TZnEdit::TextChanged(TObject* argument) {
  if (!noEvent_ && OnChange) OnChange(this, argument);
}

// The flag is lowered on both paths, since an exception that left it raised would silence OnChange
// for good. The modified mark is cleared after a successful change; a failed one leaves the mark
// alone.
void TZnEdit::SetTextNoEvent(std::string_view text) {
  noEvent_ = true;
  try {
    Text().SetText(text);
  } catch (...) {
    noEvent_ = false;
    throw;
  }
  noEvent_ = false;
  Text().SetModified(false);
}

void TZnEdit::SetValueTextNoEvent(std::string_view text) {
  noEvent_ = true;
  try {
    Text().SetValueText(text);
  } catch (...) {
    noEvent_ = false;
    throw;
  }
  noEvent_ = false;
  Text().SetModified(false);
}

// Called after a focus change and after an edit has ended. The IsEditing test keeps a running edit
// from being started a second time.
void TZnEdit::StartAutoEdit() {
  if (IsDestroyingControl() || AutoEdit == 0 || IsReadOnly() || IsEditing()) return;
  if (!TCustomControl::Focused()) return;
  StartEdit(1);
}

void TZnEdit::FocusChanged() {
  TZnImagePanel::FocusChanged();
  StartAutoEdit();
}

void TZnEdit::EditEnded(uint8_t code) {
  TZnImagePanel::EditEnded(code);
  StartAutoEdit();
}

void TZnEdit::HandleEditMessage(TMessage& m) {
  // The shift state must be zero, so Escape together with a modifier takes the ordinary path.
  const bool escape = m.Msg == CN_KEYDOWN && (m.WParam & 0xFFFF) == VK_ESCAPE && GetShiftState() == 0;
  if (!escape || AutoEdit == 0) {
    TZnImagePanel::HandleEditMessage(m);
    return;
  }
  if (Text().Modified()) {
    // The text goes back to what it was; editing starts again at once.
    Text().CancelEdit();
    m.Result = 1;
    return;
  }
  // Nothing to revert: the container sees the key, and the form gets it too.
  TZnImagePanel::HandleEditMessage(m);
  m.Result = 0;
}

void TZnEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_APPS) {
    // The menu key has no mouse position, so the menu opens at the middle of the edit: screen
    // edges 100 and 300 give x = 200.
    const TRect r = GetScreenBounds();
    PopupContextMenu(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    key = 0;
    return;
  }
  TZnImagePanel::KeyDown(key, shift);
}

void TZnEdit::DoClick(const TZnClickRecord& record) {
  if (record.Button == mbRight && NoModifiers(record.Shift) && ContextMenuOn != 0) {
    PopupContextMenu(record.ScreenPoint);
    return;
  }
  TZnImagePanel::DoClick(record);
}

// A selection counts while editing and when its start lies before its end; in every other case the
// whole text is returned.
std::string TZnEdit::CopyText() const {
  TZnTextContainer& text = const_cast<TZnEdit*>(this)->Text();
  if (text.IsEditing() && text.SelStart() < text.SelEnd()) return text.GetSelText();
  return text.Text();
}

void TZnEdit::Copy() {
  const std::string text = CopyText();
  SetClipboardText(text);
  // The clipboard has received the full text by now; just the notice is shortened.
  if (gNoticeHook) gNoticeHook(EllipsisText(text, kNoticeTextLimit, 1), "Скопировано в буфер обмена"_cp);
}

void TZnEdit::Paste() {
  // A read-only edit takes no typing, pasted or not.
  if (IsReadOnly()) return;
  const std::string text = GetClipboardText();
  if (text.empty()) return;
  // The edit has to be running before the characters are posted, as they arrive as typed input. An
  // empty clipboard has returned earlier, so it does not start an edit.
  if (!IsEditing()) StartEdit(1);
  PostTextAsChars(Handle(), text);
}

TZnPopupMenu& TZnEdit::ContextMenu() {
  // The two item pointers stay null until this block has run, so code that uses them must call
  // ContextMenu first.
  if (contextMenu_ == nullptr) {
    contextMenu_ = new TZnPopupMenu(this);
    copyItem_ = TZnMenuItem::CreateForAction(contextMenu_, copyAction_);
    pasteItem_ = TZnMenuItem::CreateForAction(contextMenu_, pasteAction_);
  }
  return *contextMenu_;
}

void TZnEdit::PrepareContextMenu() {
  // Called for its side effect: it creates the items that the next lines set. Their visibility is
  // worked out again at each popup because text and options may have changed.
  ContextMenu();
  copyItem_->SetVisible(Text().PasswordChar == 0 && !CopyText().empty());
  pasteItem_->SetVisible(!IsReadOnly());
}

void TZnEdit::PopupContextMenu(const TPoint& screen) {
  PrepareContextMenu();
  static_cast<TPopupMenuBase&>(ContextMenu()).Popup(*this, screen);
}

// --- TZnCaptionEditor ---------------------------------------------------------------------

TZnCaptionEditor::TZnCaptionEditor(TComponent* owner) : TZnEdit(owner) {
  if (gEditor != nullptr) gEditor->Commit();
  gEditor = this;
  SetFrame(fsSolid);
  SetFrameWidth(0);
  SetHeightMode(0);
  SetDoubleBuffered(true);
  // Lifts the minimum of 21 set by the base constructor, so the editor can be as low as the panel
  // area it covers.
  Constraints().SetMinHeight(0);
  SetHeight(0);
  Text().SetTextStyle(static_cast<TTextStyle>(Text().TextStyle() | tsSemiMultiline));
}

TZnCaptionEditor::~TZnCaptionEditor() {
  MarkDestroying();
  // Release is deferred, so a closed editor may be destroyed after a new one has taken the
  // pointer; the check leaves the new one registered.
  if (gEditor == this) gEditor = nullptr;
}

TZnCaptionEditor* TZnCaptionEditor::Current() { return gEditor; }

void TZnCaptionEditor::CreateParams(TControlParams& params) {
  TZnEdit::CreateParams(params);
  // Read while the window is created, so SetPopupWindow has no effect on this style afterwards.
  if (popup_) {
    params.Style |= WS_POPUP;
    params.ExStyle |= WS_EX_TOOLWINDOW;
  }
}

void TZnCaptionEditor::SetTarget(TObject* target) {
  if (target == target_) return;
  target_ = target;
  Refresh();
}

void TZnCaptionEditor::SetTextContainer(TZnTextContainer* container) {
  if (container == container_) return;
  container_ = container;
  Refresh();
}

TZnTextContainer* TZnCaptionEditor::Source() const {
  if (container_ != nullptr) return container_;
  if (auto* panel = dynamic_cast<TZnCustomImagePanel*>(target_)) return &panel->Text();
  return nullptr;
}

// Without a source the editor keeps its present text and style. Otherwise any unsaved text is
// replaced.
void TZnCaptionEditor::Refresh() {
  TZnTextContainer* source = Source();
  if (source == nullptr) return;
  TZnTextContainer& own = Text();
  own.BeginUpdate();
  try {
    own.SetText(source->Text());
    own.SetTextStyle(static_cast<TTextStyle>((source->TextStyle() & ~tsShadow) | tsSemiMultiline));
    own.SetBorders(source->Borders());
  } catch (...) {
    own.EndUpdate(false);
    throw;
  }
  own.EndUpdate(false);
  // The source's font in black, at the source's size and pixels per inch.
  TFont font = source->Font() != nullptr ? source->Font()->Value() : Font().Value();
  Font().SetName(font.Name);
  Font().SetSize(font.Size);
  Font().SetStyle(font.Style);
  Font().SetColor(clBlack);
  // The resolution comes from the target control, even when the text comes from an explicit
  // container.
  if (auto* control = dynamic_cast<TControl*>(target_)) Font().SetPixelsPerInch(control->Font().PixelsPerInch());
  sourceSemiMultiline_ = (source->TextStyle() & tsSemiMultiline) != 0;
  // Reset after the copying, because SetText can run TextChanged, which sets the mark.
  modified_ = false;
  Invalidate();
}

TSize TZnCaptionEditor::GetContentSize() const {
  TSize size = TZnEdit::GetContentSize();
  const TSize preferred = Text().GetPreferredSize(MeasureCanvas(), GetInnerRect());
  // Takes the larger value per axis: a base size of 80 x 21 and a preferred text size of 120 x 18
  // give 120 x 21.
  return TSize{std::max(size.cx, preferred.cx), std::max(size.cy, preferred.cy)};
}

void TZnCaptionEditor::TextChanged(TObject* argument) {
  TZnEdit::TextChanged(argument);
  // Resizing can change the text layout and lead back here, so inChange_ blocks a nested pass.
  // Each side keeps the larger value: at 200 x 20 with 150 x 34 wanted, the editor becomes 200 x
  // 34.
  if (!inChange_ && Grow && HandleAllocated()) {
    inChange_ = true;
    try {
      const TSize wanted = CalcAutoSize();
      const int32_t w = std::max(Width(), wanted.cx);
      const int32_t h = std::max(Height(), wanted.cy);
      if (w != Width() || h != Height()) SetBounds(Left(), Top(), w, h);
    } catch (...) {
      inChange_ = false;
      throw;
    }
    inChange_ = false;
  }
  modified_ = true;
}

void TZnCaptionEditor::EditEnded(uint8_t code) {
  TZnEdit::EditEnded(code);
  // With AutoEdit on, the base has its own restart logic and the end of an edit must not close the
  // editor. The other two flags stop the ends caused by Commit and Close themselves from coming
  // back in.
  if (AutoEdit != 0 || committing_ || closed_) return;
  if ((code & 2) != 0) {
    Commit();
  } else {
    Close();
  }
}

void TZnCaptionEditor::FocusChanged() {
  const bool lost = !TCustomControl::Focused() && !closed_ && !IsDestroyingControl();
  // Set before the edit's own handling, whose accept may close the editor already.
  if (lost) focusLoss_ = true;
  TZnEdit::FocusChanged();
  // Does nothing if the base handling has already closed the editor.
  if (lost) Commit();
}

// An unmodified text leaves the source untouched. With WriteBack off the edit is accepted but goes
// no further, and modified_ is cleared all the same.
void TZnCaptionEditor::Accept() {
  if (!modified_) return;
  Text().AcceptEdit();
  modified_ = false;
  if (!WriteBack) return;
  TZnTextContainer* source = Source();
  if (source == nullptr) return;
  try {
    source->SetText(Text().Text());
    source->SetModified(true);
  } catch (...) {
    // The edited text is still the editor's: a later commit writes it again.
    modified_ = true;
    throw;
  }
}

void TZnCaptionEditor::Commit() {
  if (closed_ || committing_) return;
  // AcceptEdit can end the edit and call EditEnded, which would otherwise commit again from inside
  // this commit.
  committing_ = true;
  try {
    Accept();
    committing_ = false;
    Close();
  } catch (const std::exception& e) {
    committing_ = false;
    gLog.WriteOrByName(e.what());
  }
}

void TZnCaptionEditor::Close() {
  const bool fromFocusLoss = focusLoss_;
  focusLoss_ = false;
  if (closed_) return;
  // Set before CancelEdit, whose end of editing would otherwise close the editor a second time.
  closed_ = true;
  Text().CancelEdit();
  if (OnClose) OnClose(this);
  // OnClose may have opened another editor, which then owns the pointer and must keep it.
  if (gEditor == this) gEditor = nullptr;
  if (!fromFocusLoss) {
    if (auto* target = dynamic_cast<TWinControl*>(target_); target != nullptr && target->CanFocus())
      target->SetFocus();
  }
  // Deferred, because callers up the stack, such as EditorKey and WndProc, still use this object.
  Release();
}

void TZnCaptionEditor::PassKeyToTarget(uint16_t key, intptr_t keyData) {
  if (auto* target = dynamic_cast<TWinControl*>(target_)) target->Perform(WM_KEYDOWN, key, keyData);
}

bool TZnCaptionEditor::EditorKey(uint16_t key) {
  const bool ctrl = (GetShiftState() & kCtrlBit) != 0;
  switch (key) {
    case VK_RETURN:
      if (!ctrl) {
        // If the container refuses to finish, the editor stays open, yet the key counts as
        // handled.
        if (Text().FinishEdit(kEditEnter)) Commit();
        return true;
      }
      if (sourceSemiMultiline_) return false;  // the container breaks the line
      if (Text().FinishEdit(kEditAccepted)) Commit();
      PassKeyToTarget(key, 0);
      return true;
    case VK_ESCAPE:
      Text().FinishEdit(kEditCancelled);
      // FinishEdit may have closed the editor through EditEnded already; a second Close then
      // returns early.
      Close();
      return true;
    case VK_UP:
    case VK_DOWN:
      // A list can move while the caption of its item is edited.
      if (!sourceSemiMultiline_ && dynamic_cast<TZnCustomPanel*>(target_) != nullptr) PassKeyToTarget(key, 0);
      return false;
    default:
      return false;
  }
}

void TZnCaptionEditor::WndProc(TMessage& m) {
  // A closed editor can still receive messages until its release, and those keys skip the editor's
  // own rules.
  if (m.Msg == WM_KEYDOWN && !closed_ && EditorKey(static_cast<uint16_t>(m.WParam))) {
    m.Result = 1;
    return;
  }
  if (m.Msg == CM_CHILDKEY && (m.WParam == VK_UP || m.WParam == VK_DOWN)) {
    m.Result = 0;
    return;
  }
  TZnEdit::WndProc(m);
}

void TZnCaptionEditor::ShowOver(TWinControl& parent) {
  if (popup_) {
    UpdateControlState();
  } else {
    SetParent(&parent);
  }
}

TCanvas& TZnCaptionEditor::MeasureCanvas() const {
  return measure_.Get();
}

// With no editor open this deletes null, which does nothing; otherwise the destructor clears
// gEditor.
void FreeCaptionEditor() { delete gEditor; }

void RegisterEditCtrls() {
  TCaptionEditorHooks hooks;
  hooks.Open = [](TZnCustomPanel& panel, TZnTextContainer* text) -> TZnCustomPanel* {
    return OpenCaptionEditor(panel, text);
  };
  hooks.Edits = [](const TZnCustomPanel& panel) {
    // Looks at gEditor at call time, so the answer follows whichever editor is open. A closed
    // editor awaiting release does not count.
    return gEditor != nullptr && !gEditor->Closed() && gEditor->Target() == &panel;
  };
  SetCaptionEditorHooks(std::move(hooks));
}

void UnregisterEditCtrls() {
  FreeCaptionEditor();
  SetCaptionEditorHooks({});
}

// --- Opening over a panel -------------------------------------------------------------------

TZnCaptionEditor* OpenCaptionEditor(TZnCustomPanel& panel, TZnTextContainer* container) {
  auto* editor = new TZnCaptionEditor(&panel);
  const TRect inner = panel.GetInnerRect();
  const int32_t w = inner.Right - inner.Left;
  const int32_t h = inner.Bottom - inner.Top;
  if (editor->PopupWindow()) {
    // A top-level window is placed in screen coordinates, a child in those of the panel. An inner
    // rectangle from (4, 2) to (204, 22) gives a size of 200 x 20 in both cases.
    const TPoint topLeft = panel.ClientToScreen(TPoint{inner.Left, inner.Top});
    editor->SetBounds(topLeft.X, topLeft.Y, w, h);
  } else {
    editor->SetBounds(inner.Left, inner.Top, w, h);
  }
  // The panel is the target also with an explicit container: it gets the focus back
  // and the keys the editor passes on.
  editor->SetTarget(&panel);
  // Refreshes again with the container as source, replacing the caption text that SetTarget may
  // have copied.
  if (container != nullptr) editor->SetTextContainer(container);
  // Must precede SetFocus: with AutoEdit on, gaining the focus would start the edit by itself, and
  // EditEnded would return without committing or closing.
  editor->AutoEdit = 0;
  editor->ShowOver(panel);
  editor->SetFocus();
  editor->StartEdit(1);
  editor->Text().SelectAll();
  return editor;
}

}  // namespace zn
