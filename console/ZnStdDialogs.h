// The console's standard dialogs: a dialog with a row of up to five standard buttons, a
// property dialog that adds a content area, and a message box with a picture and a text.
//
// They stand on the control set's dialog frame (ZnCustomDialog.h: the main column, the
// button row, the five actions of category "Диалог" with their images, hints and modal
// results, LoadControls once at the first showing, the centred placement and the close on
// Escape without shift keys). What the console's family does differently is how an
// action ends the dialog: OK and Yes apply the changes before they set their results (1
// and 6), Apply applies and reloads the controls (result 20, which keeps the dialog open),
// Cancel and No only set theirs (2 and 7). An error of applying is raised again as the
// system's error with the same text: the action's result is not set, so the dialog stays
// open and the error goes to the application's error display. Execute is true for 1 and 6.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "controls/forms/ZnCustomDialog.h"

namespace zn {

class TZnStdDialog : public TZnCustomDialog {
  ZN_CLASS(TZnStdDialog, TZnCustomDialog)

 public:
  // OK and Cancel; the content layout is the builder's current layout afterwards, so
  // that a subclass's constructor adds its controls there.
  explicit TZnStdDialog(TComponent* owner = nullptr);
  ~TZnStdDialog() override;

  // Modal; true when the dialog closed with OK (1) or Yes (6). Its first run places it
  // (PlaceForRun) and fits it to its content.
  bool Execute() override;
  // Over the application's main form while that shows; while it is hidden (the console
  // lives in the tray) a window of its own in the screen's centre.
  void PlaceForRun();
  // A dialog without a parent is a window of its own.
  bool ShowsAsTopLevel() const override { return Parent() == nullptr; }
  // ApplyChanges, its error raised again as the system's error; with reload then
  // LoadControls.
  void Apply(bool reload);

  void ExecuteDialogAction(TZnAction& action) override;

 protected:
  // The results are set by the actions after applying; setting one applies nothing.
  void ModalResultChanging(int32_t& result) override;
  // Escape with a shift key held does not close the dialog.
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  bool fitted_ = false;
};

class TZnStdPropDialog : public TZnStdDialog {
  ZN_CLASS(TZnStdPropDialog, TZnStdDialog)

 public:
  // The frameless content panel in the main layout, with the property area's column in
  // it as the builder's current layout.
  explicit TZnStdPropDialog(TComponent* owner = nullptr);
  ~TZnStdPropDialog() override;

  TZnPanel& ContentPanel() const { return *content_; }
  TZnLayout& PropLayout() const { return *propLayout_; }

 private:
  TZnPanel* content_ = nullptr;      // a child of the client panel
  TZnLayout* propLayout_ = nullptr;  // owned by the content panel
};

class TZnStdMessageBox : public TZnStdDialog {
  ZN_CLASS(TZnStdMessageBox, TZnStdDialog)

 public:
  // No caption until one is set and no header icon; a row of the 32 x 32 picture and
  // the text, 10 pixels apart; OK's hint "Согласиться", Cancel's "Не согласиться".
  explicit TZnStdMessageBox(TComponent* owner = nullptr);
  ~TZnStdMessageBox() override;

  TZnImagePanel& Picture() const { return *picture_; }
  TZnImagePanel& TextPanel() const { return *text_; }
  void SetImageName(std::string_view name);
  void SetText(std::string_view text);

 private:
  TZnImagePanel* picture_ = nullptr;  // children of the client panel
  TZnImagePanel* text_ = nullptr;
};

// A message box with the picture (when a name is given), caption, text and button set
// (the bits of ZnCustomDialog.h), shown modally over the main form and freed; the modal
// result.
int32_t MessageBox(std::string_view imageName, std::string_view caption, std::string_view text,
                      uint8_t buttons);
// A question with "res>help", Yes and No; true only for Yes.
bool Confirm(std::string_view caption, std::string_view text);

}  // namespace zn
