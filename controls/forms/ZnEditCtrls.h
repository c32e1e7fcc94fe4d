// The single-line edit of the control set and the caption editor.
//
// `TZnEdit` is an image panel whose caption is edited in place by its text container:
// the panel lends the container its window, canvas and text rectangle, and the container
// keeps caret, selection and keys. With `AutoEdit` the edit is in edit mode whenever it
// has the focus and is writable: editing starts on the focus and again after every end.
// Copy and paste are two actions of the panel's action list (so their shortcuts run
// through it) and the items of a context menu.
//
// `TZnCaptionEditor` is an edit placed over another control to edit that control's
// caption, or any text container, and write the result back. At most one is open: a new
// one commits the open one first. It opens through `TZnCustomPanel::EditCaption`, as a
// top-level tool window over the panel's inner rectangle in screen coordinates, and
// grows with its text (never shrinking). Enter commits, Escape closes without writing
// back, a focus loss commits and leaves the focus where it went; any other close gives
// the focus back to the target. The editor is released (deferred) when it closes; one
// still open at the end of the control set is freed then.
//
// The editor's own text always has `tsSemiMultiline`, so the key rules that depend on a
// semi-multiline caption read the source's style: Ctrl+Enter breaks the line of a
// semi-multiline source, and otherwise commits and passes the Enter to the target; Up
// and Down reach a panel target when the source is not semi-multiline.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/core/ZnImagePanel.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/MeasureCanvas.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnTextContainer.h"

namespace zn {

// The control set's one notice hook: shows a short non-modal notice (text, caption).
// The dialogs install it; while none is installed nothing is shown.
using TZnNoticeHook = std::function<void(std::string_view text, std::string_view caption)>;
void SetNoticeHook(TZnNoticeHook hook);
const TZnNoticeHook& NoticeHook();

// The edit's change event: the sender and the container that changed.
using TZnEditChangeEvent = std::function<void(TObject* sender, TObject* argument)>;

class TZnEdit : public TZnImagePanel {
  ZN_CLASS(TZnEdit, TZnImagePanel)

 public:
  explicit TZnEdit(TComponent* owner = nullptr);
  ~TZnEdit() override;

  TZnEditChangeEvent OnChange;
  // 1: always editing while focused and writable.
  uint8_t AutoEdit = 1;
  // 1: a right click without modifier keys opens the context menu.
  uint8_t ContextMenuOn = 1;

  TZnAction* CopyAction() const { return copyAction_; }
  TZnAction* PasteAction() const { return pasteAction_; }
  // The context menu, made at its first use.
  TZnPopupMenu& ContextMenu();
  TMenuItem* CopyItem() const { return copyItem_; }
  TMenuItem* PasteItem() const { return pasteItem_; }

  // The text with OnChange detached meanwhile; the container's modified mark is cleared.
  void SetTextNoEvent(std::string_view text);
  // The same through the container's display format.
  void SetValueTextNoEvent(std::string_view text);

  // The selected text, or the whole text when nothing is selected, to the clipboard,
  // and the notice of what was copied.
  void Copy();
  // Types the clipboard's text at the caret, starting the edit when needed.
  void Paste();
  // Shows the context menu at the screen point.
  void PopupContextMenu(const TPoint& screen);

  bool IsReadOnly() const { return (Options() & opReadOnly) != 0; }

  virtual void TextChanged(TObject* argument);

  void FocusChanged() override;
  void DoClick(const TZnClickRecord& record) override;
  void EditEnded(uint8_t code) override;
  void HandleEditMessage(TMessage& message) override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  // Editing starts when focused, in AutoEdit mode and writable.
  void StartAutoEdit();

 private:
  void PrepareContextMenu();
  std::string CopyText() const;

  TZnPopupMenu* contextMenu_ = nullptr;  // owned by the edit (component)
  TMenuItem* copyItem_ = nullptr;
  TMenuItem* pasteItem_ = nullptr;
  TZnAction* copyAction_ = nullptr;   // owned by the edit (component)
  TZnAction* pasteAction_ = nullptr;  // owned by the edit (component)
  bool noEvent_ = false;
};

class TZnCaptionEditor : public TZnEdit {
  ZN_CLASS(TZnCaptionEditor, TZnEdit)

 public:
  // Commits the caption editor that is open and becomes the open one.
  explicit TZnCaptionEditor(TComponent* owner = nullptr);
  ~TZnCaptionEditor() override;

  // The open caption editor; nullptr when none.
  static TZnCaptionEditor* Current();

  TObject* Target() const { return target_; }
  // Nothing when unchanged; otherwise stores and refreshes from the source.
  void SetTarget(TObject* target);
  TZnTextContainer* SourceContainer() const { return container_; }
  void SetTextContainer(TZnTextContainer* container);
  // The text container written back on commit: the explicit one, else the target's
  // caption when the target is an image panel; nullptr otherwise.
  TZnTextContainer* Source() const;

  // Before the window exists: a top-level tool window in screen coordinates (default),
  // or a child window of its parent.
  bool PopupWindow() const { return popup_; }
  void SetPopupWindow(bool popup) { popup_ = popup; }
  bool Grow = true;
  bool WriteBack = true;
  bool Closed() const { return closed_; }
  bool Modified() const { return modified_; }

  TZnNotifyHandler OnClose;

  // Unless closed: accepts the edit (writing back when modified) and closes. Errors are
  // logged; an accept that fails leaves the editor open.
  void Commit();
  void Close();
  // Shows the placed editor: as its own top-level window, or as a child of the parent.
  void ShowOver(TWinControl& parent);

  TSize GetContentSize() const override;
  void TextChanged(TObject* argument) override;
  void EditEnded(uint8_t code) override;
  void FocusChanged() override;
  bool ShowsAsTopLevel() const override { return popup_; }
  void WndProc(TMessage& message) override;

 protected:
  void CreateParams(TControlParams& params) override;

 private:
  void Refresh();
  void Accept();
  // Handles the editor's own keys; true when the key is done with.
  bool EditorKey(uint16_t key);
  void PassKeyToTarget(uint16_t key, intptr_t keyData);
  TCanvas& MeasureCanvas() const;

  TObject* target_ = nullptr;          // not owned
  TZnTextContainer* container_ = nullptr;  // not owned
  bool closed_ = false;
  bool modified_ = false;
  bool popup_ = true;
  bool focusLoss_ = false;
  bool inChange_ = false;
  bool committing_ = false;
  // The source's style had tsSemiMultiline at the last refresh.
  bool sourceSemiMultiline_ = false;
  mutable TMeasureCanvas measure_;
};

// Opens a caption editor over the panel's inner rectangle for the container (nil: the
// panel's caption): the panel is its owner and target; focused, editing, all selected.
TZnCaptionEditor* OpenCaptionEditor(TZnCustomPanel& panel, TZnTextContainer* container);
// Frees a caption editor still open.
void FreeCaptionEditor();
// Installs the caption editor as the panels' one (EditCaption); the end frees one still
// open.
void RegisterEditCtrls();
void UnregisterEditCtrls();

}  // namespace zn
