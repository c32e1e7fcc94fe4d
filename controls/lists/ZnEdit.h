// The multi-line editor: a text container drawn into the client panel of a scroll panel,
// always in edit mode while it holds the focus.
//
// Editing starts when the editor gets the focus and again whenever an edit ends (Enter in
// a single-line style, Escape), as long as the focus stays, `AutoEdit` is on and the
// editor is writable; leaving the editor accepts the edit. The container gets the window messages first while it edits, so an
// Escape that reverts a modified text is consumed before the form's dialog keys see it;
// an Escape on an unmodified text counts as not handled and goes on to the form. Keys of
// child windows are never passed to the parents.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/forms/ZnScrollBars.h"
#include "controls/platform/MeasureCanvas.h"
#include "controls/widgets/ZnTextContainer.h"

namespace zn {

class TZnEdit3 : public TZnCustomScrollPanel {
  ZN_CLASS(TZnEdit3, TZnCustomScrollPanel)

 public:
  explicit TZnEdit3(TComponent* owner = nullptr);
  // The text container goes before the base.
  ~TZnEdit3() override;

  TZnTextContainer& Text() const { return *text_; }
  // 1: editing starts by itself on the focus and after every end of an edit.
  uint8_t AutoEdit = 1;
  // 1: the whole text is selected when editing starts.
  uint8_t SelectAllOnEdit = 1;

  // StartEditing when AutoEdit is on and the editor is writable.
  void TryBeginEdit();
  // False while it runs already, while the text is being edited and without option
  // 0x800; otherwise focuses the editor, lends the container the client panel and begins
  // the edit.
  bool StartEditing();
  bool IsEditing() const { return text_->IsEditing(); }
  bool IsReadOnly() const { return (Options() & opReadOnly) != 0; }

  // --- Virtual operations ---
  virtual void EditMessage(TMessage& message);
  virtual void EditEnded(uint8_t code);

  void FocusChanged() override;
  void PaintClient(TCanvas& canvas) override;
  void WndProc(TMessage& message) override;

 private:
  TCanvas& MeasureCanvas() const;

  std::unique_ptr<TZnTextContainer> text_;
  bool starting_ = false;
  mutable TMeasureCanvas measure_;
};

}  // namespace zn
