/*
 * Builds dialog content around one current layout. Every control passes through AddControl, which
 * saves the layout, runs the factory, parents the result, restores the layout and then places the
 * control in it. AddCaptionedControl adds its own push and pop around that, so a row, column or
 * group box can be current while the control is made. The typed helpers call one of these two and
 * then set properties on what comes back. All of them share gCurrentLayout and gLayoutStack, so a
 * layout must be current before the first control is added.
 */
#include "controls/forms/ZnDialogBuilder.h"

#include <memory>

#include "foundation/platform/Classes.h"

namespace zn {

namespace {

// Main thread only.
TZnLayout* gCurrentLayout = nullptr;
std::unique_ptr<TList> gLayoutStack;  // made by the first push

// Caption label styles: right-aligned wrapped beside the control, left-aligned above it.
constexpr TTextStyle kLeftCaptionStyle = tsWordWrap | tsHorizAlignRight | tsVertAlignCenter;
constexpr TTextStyle kTopCaptionStyle = tsHorizAlignLeft | tsVertAlignCenter;
constexpr int32_t kCaptionLabelWidth = 100;
constexpr int32_t kControlWidth = 300;

// The panel whose client panel receives what the builder adds.
TWinControl* BuilderParent() {
  TObject* owner = gCurrentLayout;
  while (auto* layout = dynamic_cast<TZnLayout*>(owner)) owner = layout->LayoutOwner();
  // A row inside a column on a panel takes two steps: row to column, then column to panel, where
  // the layout cast fails and the loop ends. With no current layout the loop never runs, the cast
  // of null gives null, and the throw below covers that case too.
  auto* panel = dynamic_cast<TZnCustomPanel*>(owner);
  if (panel == nullptr) throw EInvalidCast();
  // A panel may keep its children in an inner panel, as TDockHostPanel does with its slot panel,
  // so the client panel is asked for instead of using the panel itself.
  return panel->GetClientPanel();
}

// A fixed size (mode 2) fits as mode 1 around the control.
uint8_t ModeAround(uint8_t mode) { return mode == 2 ? 1 : mode; }

// The lambda keeps a reference to panelClass, so the class info must outlive the factory.
TControlFactory FactoryOf(const TClassInfo& panelClass) {
  return [&panelClass](TComponent* owner) -> TZnCustomPanel* {
    std::unique_ptr<TObject> instance = panelClass.CreateInstance();
    auto* panel = dynamic_cast<TZnCustomPanel*>(instance.get());
    if (panel == nullptr) throw EInvalidCast();
    // Ownership is given up only after the cast has succeeded; a throw before this still frees the
    // instance.
    instance.release();
    if (owner != nullptr) owner->InsertComponent(panel);
    return panel;
  };
}

}  // namespace

// --- Layouts ---------------------------------------------------------------------------------

TZnLayout* CurrentLayout() { return gCurrentLayout; }

void SetCurrentLayout(TZnLayout* layout) { gCurrentLayout = layout; }

int32_t LayoutStackCount() { return gLayoutStack != nullptr ? gLayoutStack->Count() : 0; }

TZnLayout* NewLayout(TObject* owner, uint8_t kind, int32_t margin, int32_t spacing) {
  TZnLayout* layout = TZnLayout::CreateFor(owner, false, kind);
  if (margin >= 0) layout->SetMargin(margin);
  if (spacing >= 0) layout->SetSpacing(spacing);
  // Set last, so a failure in the calls above leaves the former layout current.
  gCurrentLayout = layout;
  return layout;
}

// Replaces the current layout without saving it: call PushLayout first if building is to go on in
// the outer layout afterwards.
TZnLayout* NewSubLayout(uint8_t kind, int32_t margin, int32_t spacing) {
  return NewLayout(gCurrentLayout, kind, margin, spacing);
}

void PushLayout() {
  if (gLayoutStack == nullptr) gLayoutStack = std::make_unique<TList>();
  // A null layout is saved like any other, so a push before the first layout is matched by a pop
  // that restores null.
  gLayoutStack->Add(gCurrentLayout);
}

void PopLayout() {
  // An empty stack raises the list's index error, also before the first push.
  if (gLayoutStack == nullptr) TList().Last();
  // The cast relies on PushLayout being the only place that adds to the list. The stack holds
  // plain pointers, so a saved layout must still exist when it is popped.
  auto* layout = static_cast<TZnLayout*>(gLayoutStack->Last());
  gLayoutStack->Delete(gLayoutStack->Count() - 1);
  gCurrentLayout = layout;
}

TZnLayout* NewFreeLayout() {
  auto layout = std::make_unique<TZnLayout>();
  layout->SetMargin(0);
  layout->SetSpacing(0);
  layout->SetWidth(kControlWidth);
  // The unique_ptr holds the layout until this call is done, so an error in the setup frees it.
  layout->SetOwner(gCurrentLayout);
  return layout.release();
}

void UnregisterDialogBuilder() {
  gCurrentLayout = nullptr;
  gLayoutStack.reset();
}

// --- Controls --------------------------------------------------------------------------------

TZnCustomPanel* AddControl(const TControlFactory& factory) {
  PushLayout();
  TZnCustomPanel* control = nullptr;
  try {
    TWinControl* parent = BuilderParent();
    // The constructor may build with the builder; what it leaves current is undone below.
    control = factory(parent);
    control->SetParent(parent);
  } catch (...) {
    PopLayout();
    throw;
  }
  // Takes just the top entry, so a constructor that uses the builder must pop as often as it
  // pushes; otherwise the wrong layout comes back here.
  PopLayout();
  control->SetLayout(gCurrentLayout);
  return control;
}

TZnCustomPanel* AddControl(const TClassInfo& panelClass) { return AddControl(FactoryOf(panelClass)); }

// With ckLeft and current layout L, L is pushed, a row under L becomes current, the label becomes
// its item 0, the control its item 1, and the pop makes L current again. The label has to come
// first because CaptionLabelOf reads item 0.
TZnCustomPanel* AddCaptionedControl(const TControlFactory& factory, std::string_view caption, uint8_t kind) {
  PushLayout();
  TZnCustomPanel* control = nullptr;
  try {
    TZnLayout* around = nullptr;
    TZnGroupBox* box = nullptr;
    if (!caption.empty()) {
      switch (kind) {
        case ckLeft:
          around = NewSubLayout(lkRow, 0, -1);
          AddLabel(caption, "", kLeftCaptionStyle);
          break;
        case ckTop:
          around = NewSubLayout(lkColumn, 0, 4);
          AddLabel(caption, "", kTopCaptionStyle)->SetHeightMode(1);
          break;
        case ckGroupBox:
          box = AddGroupBox(caption, gbColumn);
          break;
        case ckLightGroupBox:
          box = AddGroupBox(caption, gbColumn | gbLight);
          break;
        // ckHint needs no container, and its text is set below once the control exists. An unknown
        // kind adds the control without showing the caption.
        default:
          break;
      }
    }
    control = AddControl(factory);
    control->SetLayoutWidth(kControlWidth);
    // The modes are copied once, at this point; what a helper sets on the returned control later
    // is not passed on by this function.
    const uint8_t widthMode = ModeAround(control->WidthMode());
    const uint8_t heightMode = ModeAround(control->HeightMode());
    if (around != nullptr) {
      around->SetWidthMode(widthMode);
      around->SetHeightMode(heightMode);
    }
    if (box != nullptr) {
      box->SetWidthMode(widthMode);
      box->SetHeightMode(heightMode);
    }
    if (!caption.empty() && kind == ckHint) {
      control->SetShowHint(true);
      control->SetHint(caption);
    }
  } catch (...) {
    PopLayout();
    throw;
  }
  PopLayout();
  return control;
}

TZnCustomPanel* AddCaptionedControl(const TClassInfo& panelClass, std::string_view caption, uint8_t kind) {
  return AddCaptionedControl(FactoryOf(panelClass), caption, kind);
}

TZnImagePanel* AddLabel(std::string_view text, std::string_view imageName, TTextStyle textStyle) {
  auto* label = AddControl<TZnImagePanel>();
  label->Image().SetImageName(imageName);
  label->Image().SetStyle(9);
  label->Text().SetText(text);
  label->Text().SetTextStyle(textStyle);
  label->SetLayoutWidth(kCaptionLabelWidth);
  label->SetFrameWidth(0);
  label->SetOptions(label->Options() | opFullRepaint);
  return label;
}

TZnGroupBox* AddGroupBox(std::string_view caption, uint8_t flags) {
  // Pushed before the box's own layout replaces the current one, so the caller's pop leads back
  // outside the box. With gbColumn | gbPush the next controls land inside the box until that pop.
  if ((flags & gbPush) != 0) PushLayout();  // the caller pops
  auto* box = AddControl<TZnGroupBox>();
  box->Caption().SetText(caption);
  box->SetGroupStyle((flags & gbLight) != 0);
  // Read after SetGroupStyle, so the margin follows the style just chosen.
  const int32_t margin = box->IsGroupStyle2() ? 0 : 5;
  // The column wins if both flags are set. With neither, the current layout stays the one that
  // holds the box.
  if ((flags & gbColumn) != 0) {
    NewLayout(box, lkColumn, margin, -1);
  } else if ((flags & gbRow) != 0) {
    NewLayout(box, lkRow, margin, -1);
  }
  return box;
}

// The label is found by position alone, so the result is meaningful for a control added with
// caption kind 0 or 1; in another layout the first item may be an unrelated image panel or the
// control itself.
TZnImagePanel* CaptionLabelOf(const TZnCustomPanel& control) {
  TZnLayout* layout = control.Layout();
  if (layout == nullptr || layout->GetCount() == 0) return nullptr;
  return dynamic_cast<TZnImagePanel*>(layout->GetItem(0).Panel);
}

TZnEdit* AddEdit(std::string_view caption, uint8_t kind) { return AddCaptionedControl<TZnEdit>(caption, kind); }

TZnData* AddDataField(std::string_view imageName, std::string_view caption, uint8_t kind,
                      TZnNotifyHandler handler) {
  auto* field = AddCaptionedControl<TZnData>(caption, kind);
  // The handler must be tested before it is moved from below.
  if (!imageName.empty() || handler) {
    field->SetShowButton(true);
    if (TZnButton* button = field->FirstButton()) button->Image().SetImageName(imageName);
    field->OnButtonClick = std::move(handler);
  }
  return field;
}

TZnCheckBox* AddCheckBox(std::string_view caption, TZnNotifyHandler handler) {
  auto* box = AddControl<TZnCheckBox>();
  box->Text().SetText(caption);
  box->OnChange = std::move(handler);
  box->SetHeightMode(1);
  return box;
}

TZnRadioButton* AddRadioButton(std::string_view caption, TZnNotifyHandler handler) {
  auto* button = AddControl<TZnRadioButton>();
  button->Text().SetText(caption);
  button->OnChange = std::move(handler);
  return button;
}

TZnComboBox* AddComboBox(std::string_view caption, uint8_t kind, TZnNotifyHandler handler) {
  auto* combo = AddCaptionedControl<TZnComboBox>(caption, kind);
  combo->OnItemChange = std::move(handler);
  return combo;
}

TZnTree* AddTree(bool listStyle, std::string_view caption, uint8_t kind) {
  auto* tree = AddCaptionedControl<TZnTree>(caption, kind);
  if (listStyle) tree->SetListStyle();
  return tree;
}

TZnToolBar* AddToolBar(uint8_t orientation, uint8_t buttonStyle, int32_t margin) {
  auto* bar = AddControl<TZnToolBar>();
  bar->SetOrientation(orientation);
  bar->SetButtonStyle(buttonStyle);
  // OwnLayout is the bar's inner layout; Layout() would be the builder's layout that AddControl
  // placed the bar in.
  if (margin >= 0) bar->OwnLayout()->SetMargin(margin);
  return bar;
}

TZnSpacer* AddSpacer(bool sizable) {
  auto* spacer = AddControl<TZnSpacer>();
  spacer->SetSizable(sizable);
  return spacer;
}

TZnSpinEdit* AddSpinEdit(std::string_view caption, uint8_t kind) {
  return AddCaptionedControl<TZnSpinEdit>(caption, kind);
}

TZnButton* AddButton(uint8_t sizeStyle, std::string_view text, std::string_view imageName,
                     TZnClickHandler handler, std::string_view caption, uint8_t kind) {
  auto* button = AddCaptionedControl<TZnButton>(caption, kind);
  button->Text().SetText(text);
  button->Image().SetImageName(imageName);
  button->Image().SetStyle(9);
  button->Properties().OnClick = std::move(handler);
  // Runs after AddCaptionedControl has set the layout width to 300, so style 2 turns that into 30
  // x 30, while a style without a case, such as 0 or 4, keeps the 300.
  switch (sizeStyle) {
    case 1:
      button->SetLayoutSize(TSize{75, 23});
      button->SetHeightMode(2);
      button->SetWidthMode(1);
      button->Constraints().SetMinWidth(75);
      break;
    case 2:
    case 3: {
      const int32_t side = sizeStyle == 2 ? 30 : 25;
      button->SetLayoutSize(TSize{side, side});
      button->SetHeightMode(2);
      button->SetWidthMode(2);
      button->SetFlat(true);
      button->SetParentColor(true);
      break;
    }
    case 5:
      button->SetLayoutSize(TSize{25, 25});
      button->SetHeightMode(2);
      button->SetWidthMode(2);
      break;
    default:
      break;
  }
  return button;
}

TZnMemo* AddMemo(bool editable, std::string_view caption, uint8_t kind) {
  auto* memo = AddCaptionedControl<TZnMemo>(caption, kind);
  if (!editable) memo->SetOptions(memo->Options() | opReadOnly);
  // Only for these kinds with a caption is the memo's layout the row or column made for it;
  // without the test the caller's own layout would be changed. The 0 replaces the height mode
  // copied from the memo.
  if (!caption.empty() && (kind == ckLeft || kind == ckTop) && memo->Layout() != nullptr)
    memo->Layout()->SetHeightMode(0);
  return memo;
}

TZnProgressBar* AddProgressBar(uint8_t orientation, std::string_view caption, uint8_t kind) {
  auto* bar = AddCaptionedControl<TZnProgressBar>(caption, kind);
  bar->SetOrientation(orientation);
  return bar;
}

}  // namespace zn
