/*
 * Provides the decorative parts of a scenario: labels, images, panels and shapes, whose caption,
 * colours, visibility and enabled state can follow data. The constructors make the slots, a slot's
 * change reaches PropChanged, and that sets the control. UpdateRunState switches between the
 * designed look and the data-driven one. The plugin's actions create decors under the selected
 * entity, and CreateLinkedLabel puts a label beside a field. In both cases the entity is realized
 * before it is placed and shown, since its panel or shape exists only from then on.
 */
#include "shell/DP_Decor.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/core/ZnImagePanel.h"
#include "controls/core/ZnShape.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientSession.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn {

namespace {

std::unique_ptr<TDPProp> Slot(std::string_view guid, std::string_view image, std::string_view caption) {
  return std::make_unique<TDPProp>(guid, image, caption);
}

// The colour a slot's text names; the current colour when the text names none.
TColor SlotColor(TDPProp& prop, TColor current) {
  try {
    return ParseColorText(prop.GetText(), current);
  } catch (const std::exception&) {
    // A text that is no colour, or a receiver that cannot be read, keeps the colour.
    return current;
  }
}

// The control of a decor: hidden, with the decor options, under the owner's client panel,
// bound to the entity.
void BindDecorControl(TCustomScenarioEntity& entity, TZnCustomPanel& control) {
  // The control stays hidden until the creating code has given it a place and calls ShowControl,
  // so it does not flash up in the wrong spot.
  control.SetVisible(false);
  control.SetOptions(control.Options() | kDecorOptions);
  control.SetParent(entity.GetOwnerPanel());
  entity.SetControl(&control);
}

// Design mode: shown, enabled and focusable; run mode: not focusable.
void ApplyDecorRunState(TZnCustomPanel& control, bool runMode) {
  // Run mode leaves visibility and the enabled state alone; the callers set them from the slots
  // afterwards.
  if (runMode) {
    control.SetOptions(control.Options() & ~opFocusable);
    return;
  }
  control.SetOptions(control.Options() | opFocusable);
  control.SetEnabled(true);
  control.SetVisible(true);
}

// The registered class lists of the unit; a class already present stays as it is.
void RegisterOnce(TClassList& list, const TClassInfo& cls) {
  // A class counts as present when the list holds the very same TClassInfo object; names are not
  // compared.
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (&list.GetItem(i) == &cls) return;
  list.RegisterClass(cls);
}

// Starts not yet matched by a stop. Only the step from 0 to 1 registers the classes.
int32_t gDecorStarts = 0;

}  // namespace

// --- TDecorEntity ----------------------------------------------------------------------

TDecorEntity::TDecorEntity(TComponent* owner) : TDPListEntity(owner) {
  std::vector<std::unique_ptr<TDPProp>> slots;
  slots.push_back(Slot(kDecorCaptionGuid, "caption", "Заголовок"_cp));
  slots.push_back(Slot(kDecorVisibilityGuid, "xeyes", "Видимость"_cp));
  slots.push_back(Slot(kDecorUnlockedGuid, "res>ok", "Разблокированность"_cp));
  slots.push_back(Slot(kDecorBackColorGuid, "res>ok", "Цвет фона"_cp));
  slots.push_back(Slot(kDecorFontColorGuid, "res>ok", "Цвет шрифта"_cp));
  // The plain pointers are taken before the vector is moved into the list. The move hands over
  // ownership but leaves each slot at its address, so they stay valid. The indexes must follow the
  // order of the pushes above.
  caption_ = slots[0].get();
  visibility_ = slots[1].get();
  unlocked_ = slots[2].get();
  backColor_ = slots[3].get();
  fontColor_ = slots[4].get();
  GetProps().AddProps(std::move(slots));
}

TDecorEntity::~TDecorEntity() {
  // The children's controls lie on this panel: they go first.
  FreeChildren();
  FreePanel();
}

// Clearing the pointer makes a second call harmless, as when the destructor runs after
// DestroyControl. A null panel_ is also how the other methods know that there is no control.
void TDecorEntity::FreePanel() {
  delete panel_;
  panel_ = nullptr;
}

std::string TDecorEntity::GetText() const {
  return panel_ != nullptr ? panel_->Text().Text() : std::string();
}

// The text set here counts as the user's own: the modified flag makes SetLinkedText leave it alone
// from then on. Without a panel the call has no effect.
void TDecorEntity::SetText(std::string_view text) {
  if (panel_ == nullptr) return;
  TZnTextContainer& container = panel_->Text();
  container.SetText(text);
  container.SetModifyFlags(container.ModifyFlags() | kTextModified);
  designText_ = std::string(text);
}

// Follows the linked field's text only as long as the user has set none. It does not raise the
// modified flag, so a later linked text can still replace this one.
void TDecorEntity::SetLinkedText(std::string_view text) {
  if (panel_ == nullptr || IsTextSetByUser()) return;
  panel_->Text().SetText(text);
  designText_ = std::string(text);
}

bool TDecorEntity::IsTextSetByUser() const {
  return panel_ != nullptr && (panel_->Text().ModifyFlags() & kTextModified) != 0;
}

void TDecorEntity::CreateControl() {
  TDPListEntity::CreateControl();
  // The unique_ptr frees the panel if a step before release() throws; after that FreePanel is
  // responsible for it.
  auto panel = std::make_unique<TZnImagePanel>();
  // The default size and frame are meant for new decors only. While loading, fresh is false, so
  // that the defaults do not get in the way of stored values.
  InitPanel(*panel, !IsLoading());
  BindDecorControl(*this, *panel);
  panel_ = panel.release();
}

void TDecorEntity::DestroyControl() {
  // The inherited step comes first, while the panel still exists, and only then is the panel
  // deleted.
  TDPListEntity::DestroyControl();
  FreePanel();
}

void TDecorEntity::PropChanged(TDPProp* prop) {
  // Slots can report changes before the control is made or after it is gone; these are dropped.
  if (panel_ == nullptr || prop == nullptr) return;
  // In design mode the control shows what was designed, whatever the data says.
  const bool runMode = IsRunMode();
  if (prop == caption_) {
    if (runMode) panel_->Text().SetText(prop->GetText());
  } else if (prop == visibility_) {
    if (runMode) panel_->SetVisible(prop->GetBoolean(true));
  } else if (prop == unlocked_) {
    if (runMode) panel_->SetEnabled(prop->GetBoolean(true));
  } else if (prop == backColor_) {
    // Unlike the three slots above, the two colours are applied in design mode as well. A text
    // that gives no colour sets the present one again.
    panel_->SetColor(SlotColor(*prop, panel_->Color()));
  } else if (prop == fontColor_) {
    panel_->Font().SetColor(SlotColor(*prop, panel_->Font().Color()));
  }
}

void TDecorEntity::UpdateRunState() {
  TDPListEntity::UpdateRunState();
  if (!IsRealized() || panel_ == nullptr) return;
  const bool runMode = IsRunMode();
  // Only a caption with a data part needs its designed text kept. Say "Price" was designed and the
  // data shows "12": designText_ holds "Price", and the return to design mode puts it back.
  const bool driven = caption_->HasDataPart();
  if (runMode) {
    if (driven) designText_ = panel_->Text().Text();
    panel_->EditMode = emNone;
    ApplyDecorRunState(*panel_, true);
    // What design mode overrode comes back from the slots.
    if (visibility_->HasDataPart()) PropChanged(visibility_);
    if (unlocked_->HasDataPart()) PropChanged(unlocked_);
    return;
  }
  if (driven) panel_->Text().SetText(designText_);
  panel_->EditMode = emCaptionEditor;
  ApplyDecorRunState(*panel_, false);
}

// --- Kinds -----------------------------------------------------------------------------

void TDecorLabel::InitPanel(TZnImagePanel& panel, bool fresh) {
  if (!fresh) return;
  panel.SetBounds(panel.Left(), panel.Top(), 100, 20);
  panel.SetFrameWidth(0);
}

void TDecorPanel::InitPanel(TZnImagePanel& panel, bool fresh) {
  // The options belong to the kind and are set on loaded panels too; the sunken frame is only a
  // default for new ones.
  panel.SetOptions(panel.Options() | kDecorPanelOptions);
  if (fresh) panel.SetFrame(fsSunken);
}

int32_t TDecorPanel::GetLayoutKind() const {
  // A panel has no layout of its own: it reports that of the entity it lies in, or 0 when it has
  // none.
  TCustomScenarioEntity* owner = OwnerEntity();
  return owner != nullptr ? owner->GetLayoutKind() : 0;
}

// --- TDecorShape -----------------------------------------------------------------------

TDecorShape::TDecorShape(TComponent* owner) : TDPListEntity(owner) {
  std::vector<std::unique_ptr<TDPProp>> slots;
  slots.push_back(Slot(kDecorVisibilityGuid, "xeyes", "Видимость"_cp));
  slots.push_back(Slot(kDecorUnlockedGuid, "res>ok", "Разблокированность"_cp));
  visibility_ = slots[0].get();
  unlocked_ = slots[1].get();
  GetProps().AddProps(std::move(slots));
}

TDecorShape::~TDecorShape() {
  // The controls of child entities lie on the shape's control, so the children are freed before
  // it.
  FreeChildren();
  FreeShape();
}

void TDecorShape::FreeShape() {
  delete shape_;
  shape_ = nullptr;
}

void TDecorShape::CreateControl() {
  TDPListEntity::CreateControl();
  auto shape = std::make_unique<TZnShape>();
  BindDecorControl(*this, *shape);
  shape_ = shape.release();
}

void TDecorShape::DestroyControl() {
  TDPListEntity::DestroyControl();
  FreeShape();
}

void TDecorShape::PropChanged(TDPProp* prop) {
  // A shape has no slot that matters in design mode, so all changes are ignored there.
  // UpdateRunState catches up on them when run mode begins.
  if (shape_ == nullptr || prop == nullptr || !IsRunMode()) return;
  if (prop == visibility_) shape_->SetVisible(prop->GetBoolean(true));
  if (prop == unlocked_) shape_->SetEnabled(prop->GetBoolean(true));
}

void TDecorShape::UpdateRunState() {
  TDPListEntity::UpdateRunState();
  if (!IsRealized() || shape_ == nullptr) return;
  const bool runMode = IsRunMode();
  ApplyDecorRunState(*shape_, runMode);
  if (!runMode) return;
  // Only slots with a data part are applied. Without one, the visibility and the enabled state
  // remain as they were.
  if (visibility_->HasDataPart()) PropChanged(visibility_);
  if (unlocked_->HasDataPart()) PropChanged(unlocked_);
}

// --- TDecorEntityPlugin ----------------------------------------------------------------

TDecorEntityPlugin::TDecorEntityPlugin() {
  struct TDef {
    // Points at the plugin's member that receives the action, so one loop can fill all four.
    TDesignAction** slot;
    std::string_view name;
    std::string_view image;
    std::string caption;
    std::string hint;
    const TClassInfo* cls;
  };
  const TDef defs[] = {
      {&panelAction_, "CreatePanelAction", "panel", "Создать панель 1"_cp, "Создать панель"_cp,
       &TDecorPanel::StaticClass()},
      {&imageAction_, "CreateImageAction", "image", "Создать картинку"_cp, "Создать картинку"_cp,
       &TDecorImage::StaticClass()},
      {&labelAction_, "CreateLabelAction", "text", "Создать метку 1"_cp, "Создать метку"_cp,
       &TDecorLabel::StaticClass()},
      {&shapeAction_, "CreateShapeAction", "unit_count", "Создать фигуру 1"_cp, "Создать фигуру"_cp,
       &TDecorShape::StaticClass()},
  };
  for (const TDef& def : defs) {
    // The action outlives this constructor while the defs table does not, so the lambda copies the
    // class pointer instead of referring to def.
    const TClassInfo* cls = def.cls;
    *def.slot = TDesignAction::Create(this, def.name, def.caption, def.hint, def.image, 0,
                                      [this, cls](TObject*) { CreateDecor(*cls); }, {4});
  }
}

void TDecorEntityPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  // The cast gives null both when there is no application or session and when the session is of
  // another kind, so a single check is enough.
  auto* session = dynamic_cast<TClientSession*>(Application() != nullptr ? Application()->Session() : nullptr);
  if (session == nullptr) return;
  session->RegisterAction(panelAction_);
  session->RegisterAction(shapeAction_);
}

// Creates a decor of the given class inside the primary selected entity, at the last click point.
// Returns null without a client session or a selection, and throws when the class is no scenario
// entity.
TCustomScenarioEntity* TDecorEntityPlugin::CreateDecor(const TClassInfo& decorClass) {
  auto* session = dynamic_cast<TClientSession*>(Application() != nullptr ? Application()->Session() : nullptr);
  if (session == nullptr) return nullptr;
  TScenarioSelection& selection = session->Selection();
  TCustomScenarioEntity* owner = selection.Primary();
  if (owner == nullptr) return nullptr;
  std::unique_ptr<TObject> made = decorClass.CreateInstance();
  auto* entity = dynamic_cast<TCustomScenarioEntity*>(made.get());
  // made still owns the object here, so the throw also frees it. Past this point a failure is
  // handled by the Release in the catch block.
  if (entity == nullptr) throw EInvalidCast();
  made.release();
  try {
    owner->InsertComponent(entity);
    // The owner must be set before Realize, because the new control takes its parent from the
    // owner's client panel. Placing comes before showing, so the decor first appears where it
    // belongs.
    entity->SetOwnerEntity(owner);
    entity->Realize();
    PlaceEntity(*entity, selection.ClickPoint, DesignGridStep);
    entity->ShowControl();
    if (auto* scenario = dynamic_cast<TScenarioEntity*>(entity)) scenario->FocusControl();
  } catch (...) {
    entity->Release();
    throw;
  }
  return entity;
}

// --- Linked labels ----------------------------------------------------------------------

TDecorLabel* CreateLinkedLabel(TCustomScenarioEntity& field, std::string_view text, int32_t placement) {
  // The label becomes a sibling of the field: it has the same component owner and the same owner
  // entity, so both lie on one panel and share its coordinates.
  auto* label = new TDecorLabel(field.Owner());
  try {
    label->SetOwnerEntity(field.OwnerEntity());
    // Must come before SetLinkedText, which does nothing while there is no panel.
    label->Realize();
    label->SetLinkedText(text);
    TZnImagePanel& panel = *label->Panel();
    // Fits the panel to the new text first, since the width and height read below decide the
    // position.
    panel.FitToContent();

    // A field without a control counts as an empty rectangle at the origin.
    const TRect f = field.ControlInterface() != nullptr ? field.ControlInterface()->GetBoundsRect() : TRect{};
    int32_t w = panel.Width();
    int32_t h = panel.Height();
    const int32_t s = DesignGridStep;
    // Halves truncate toward zero.
    auto half = [](int32_t v) { return v / 2; };
    int32_t left = f.Left;
    int32_t top = f.Top;
    // Take a field from (100, 50) to (200, 70), a label of 40 by 16 and a grid step of 8. On the
    // left it goes to 100 - 8 - 40 = 52 and down to 50 + (20 - 16) / 2 = 52; on the right to 208,
    // at the same height.
    switch (placement) {
      case kLabelLeft:
        left = f.Left - s - w;
        top = f.Top + half((f.Bottom - f.Top) - h);
        break;
      case kLabelAbove:
        // The fixed height replaces the fitted one, so the label's lower edge meets the field's
        // upper edge exactly.
        h = kLabelAboveHeight;
        left = f.Left;
        top = f.Top - kLabelAboveHeight;
        break;
      case kLabelRight:
        left = f.Right + s;
        top = f.Top + half((f.Bottom - f.Top) - h);
        break;
      case kLabelBelow:
        // Centres the label under the field. With a field 20 wide and a label 50 wide the offset
        // is (20 - 50) / 2 = -15, so it sticks out by 15 on both sides. A negative field width
        // counts as 0.
        left = f.Left + half(std::max(f.Right - f.Left, 0) - w);
        top = f.Bottom;
        break;
      // Any other placement leaves the label on the field's upper left corner.
      default:
        break;
    }
    panel.SetBoundsRect(TRect{left, top, left + w, top + h});
    label->Link().LinkTo(&field);
    label->ShowControl();
  } catch (...) {
    label->Release();
    throw;
  }
  return label;
}

// --- Start-up ---------------------------------------------------------------------------

void RegisterDecor() {
  // The count is compared before it is raised, so only the first start goes on; later ones are
  // merely counted.
  if (gDecorStarts++ > 0) return;
  TClassList& entities = GetScenarioEntityClasses();
  for (const TClassInfo* cls : {&TDecorLabel::StaticClass(), &TDecorImage::StaticClass(),
                                &TDecorPanel::StaticClass(), &TDecorShape::StaticClass()})
    RegisterOnce(entities, *cls);
  RegisterOnce(GetPluginClasses(), TDecorEntityPlugin::StaticClass());
}

void UnregisterDecor() {
  // A stop without a start is ignored, so the count never goes below zero.
  if (gDecorStarts == 0 || --gDecorStarts > 0) return;
  // The class registries keep their classes until the session layer frees them.
}

}  // namespace zn
