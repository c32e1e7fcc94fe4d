// The dialog builder: global routines that create a control, parent it and place it as
// the next item of the current layout, so that dialogs, property pages and tool windows
// are built in a few calls instead of being laid out by hand.
//
// State. `CurrentLayout` receives the next control; dialog code may also set it to a
// layout that already exists. `LayoutStack` saves layouts (PushLayout / PopLayout, one pop
// for each push); it is made by the first push and freed when the control set ends.
//
// Invariants:
// - AddControl and AddCaptionedControl leave CurrentLayout as they found it, also when a
//   constructor fails (its error passes on). A constructor may use the builder itself:
//   CurrentLayout is restored before the new control is placed.
// - A control goes into the client panel of the first panel up the owner chain of
//   CurrentLayout; a chain that ends at no panel raises the invalid-cast error.
//
// Captions (kind, used only with a non-empty caption): 0 a row of a right-aligned label
// 100 wide and the control; 1 a column of the label on top and the control; 2 a group box
// with the caption; 3 a light group box; 4 the caption as the control's hint. The row,
// column or group box fits a control of fixed size and stretches with a free one.
//
// Main thread only; the state is global and not locked.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "controls/core/ZnControls.h"
#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "controls/widgets/ZnTextContainer.h"

namespace zn {

// Caption kinds.
inline constexpr uint8_t ckLeft = 0;
inline constexpr uint8_t ckTop = 1;
inline constexpr uint8_t ckGroupBox = 2;
inline constexpr uint8_t ckLightGroupBox = 3;
inline constexpr uint8_t ckHint = 4;

// Flags of AddGroupBox.
inline constexpr uint8_t gbColumn = 1;
inline constexpr uint8_t gbRow = 2;
inline constexpr uint8_t gbLight = 4;
inline constexpr uint8_t gbPush = 8;

// Makes a control with the given owner.
using TControlFactory = std::function<TZnCustomPanel*(TComponent* owner)>;

// --- Layouts ---------------------------------------------------------------------------------

TZnLayout* CurrentLayout();
void SetCurrentLayout(TZnLayout* layout);
// The saved layouts now on the stack.
int32_t LayoutStackCount();
// A layout of the kind (1 row, 2 column, 3 grid) under a panel or a layout; margin and
// spacing are set only when not negative. It becomes the current one.
TZnLayout* NewLayout(TObject* owner, uint8_t kind, int32_t margin, int32_t spacing);
TZnLayout* NewSubLayout(uint8_t kind, int32_t margin, int32_t spacing);
void PushLayout();
// The list's index error with an empty stack.
void PopLayout();
// A layout with margin and spacing 0 and width 300 under the current layout; it does not
// become current.
TZnLayout* NewFreeLayout();

// --- Controls --------------------------------------------------------------------------------

TZnCustomPanel* AddControl(const TControlFactory& factory);
// By class reference: the invalid-cast error for a class that cannot be made without
// arguments or is no panel.
TZnCustomPanel* AddControl(const TClassInfo& panelClass);
template <class T>
T* AddControl() {
  return static_cast<T*>(AddControl([](TComponent* owner) -> TZnCustomPanel* { return new T(owner); }));
}

TZnCustomPanel* AddCaptionedControl(const TControlFactory& factory, std::string_view caption, uint8_t kind);
TZnCustomPanel* AddCaptionedControl(const TClassInfo& panelClass, std::string_view caption, uint8_t kind);
template <class T>
T* AddCaptionedControl(std::string_view caption, uint8_t kind) {
  return static_cast<T*>(AddCaptionedControl(
      [](TComponent* owner) -> TZnCustomPanel* { return new T(owner); }, caption, kind));
}

TZnImagePanel* AddLabel(std::string_view text, std::string_view imageName, TTextStyle textStyle);
TZnGroupBox* AddGroupBox(std::string_view caption, uint8_t flags);
// The first item of the layout holding the control as an image panel: the caption label
// of kinds 0 and 1; nil when the control is in no layout or that item is no image panel.
TZnImagePanel* CaptionLabelOf(const TZnCustomPanel& control);
TZnEdit* AddEdit(std::string_view caption, uint8_t kind);
// With an image name or a handler the field shows its button, which gets both.
TZnData* AddDataField(std::string_view imageName, std::string_view caption, uint8_t kind,
                      TZnNotifyHandler handler);
TZnCheckBox* AddCheckBox(std::string_view caption, TZnNotifyHandler handler);
TZnRadioButton* AddRadioButton(std::string_view caption, TZnNotifyHandler handler);
// The handler hears every choice of an item.
TZnComboBox* AddComboBox(std::string_view caption, uint8_t kind, TZnNotifyHandler handler);
// A list-style tree (rows without buttons, lines or indentation) when asked.
TZnTree* AddTree(bool listStyle, std::string_view caption, uint8_t kind);
// A margin that is not negative goes to the tool bar's layout.
TZnToolBar* AddToolBar(uint8_t orientation, uint8_t buttonStyle, int32_t margin);
TZnSpacer* AddSpacer(bool sizable);
TZnSpinEdit* AddSpinEdit(std::string_view caption, uint8_t kind);
// Size styles: 1 a dialog button (75 x 23, at least 75 wide, fits its text), 2 a flat
// square of 30, 3 a flat square of 25, 5 a square of 25; others keep the size.
TZnButton* AddButton(uint8_t sizeStyle, std::string_view text, std::string_view imageName,
                     TZnClickHandler handler, std::string_view caption, uint8_t kind);
// Read-only unless editable; a captioned memo (kinds 0 and 1) may grow in height.
TZnMemo* AddMemo(bool editable, std::string_view caption, uint8_t kind);
TZnProgressBar* AddProgressBar(uint8_t orientation, std::string_view caption, uint8_t kind);

// Forgets the current layout and frees the stack (the end of the control set).
void UnregisterDialogBuilder();

}  // namespace zn
