// Decor entities: the passive elements of a form (labels, pictures, panels that group
// other elements, drawn shapes). They hold no value of their own; their look follows data
// through property slots.
//
//   class                base            control         slots (list order)
//   TDecorEntity         TDPListEntity   TZnImagePanel   caption, visibility, unlocked,
//                                                        background colour, font colour
//   TDecorLabel          TDecorEntity    the same; new: 100 x 20, frame width 0
//   TDecorImage          TDecorEntity    the same
//   TDecorPanel          TDecorEntity    the same with the options 0x800040; new: a sunken
//                                        frame; lays its children out as its owner does
//   TDecorShape          TDPListEntity   TZnShape        visibility, unlocked
//   TDecorEntityPlugin   the four design actions that create them
//
// Run and design mode. In run mode the slots drive the control and the control cannot
// take the focus; in design mode the control is shown, enabled and focusable whatever the
// slots say, and a label whose caption slot has a receiver shows its designed text again
// (the text it had when run mode began, kept as the design text). A double click or
// Enter starts the caption editor in design mode only.
//
// The user's text. SetText marks the text as the user's (the text container's modified
// flag, which also makes the text stored with the control); SetLinkedText, which a data
// field uses for its caption label, changes only a text the user has not set.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"
#include "shell/DPListEntity.h"

namespace zn {

class TZnCustomPanel;
class TZnImagePanel;
class TZnShape;

// The GUIDs of the slots.
inline constexpr std::string_view kDecorCaptionGuid = "40AC46044E40470C911DDACE6E1AD190";
inline constexpr std::string_view kDecorVisibilityGuid = "5BEE8C83D7F44E1FAAE5F2473FE73DC9";
inline constexpr std::string_view kDecorUnlockedGuid = "9AD04765D2A14F1DB57823A08C5BBA03";
inline constexpr std::string_view kDecorBackColorGuid = "9AD04765D2A14F1DB57823A08C5BBA04";
inline constexpr std::string_view kDecorFontColorGuid = "9AD04765D2A14F1DB57823A08C5BBA05";

// Panel options every decor control gets, and those a decor panel adds.
inline constexpr uint32_t kDecorOptions = 0xA8;
inline constexpr uint32_t kDecorPanelOptions = 0x800040;

// Where a field's caption label stands.
inline constexpr int32_t kLabelLeft = 0;
inline constexpr int32_t kLabelAbove = 1;
inline constexpr int32_t kLabelRight = 2;
inline constexpr int32_t kLabelBelow = 3;
// The height of a label placed above its field.
inline constexpr int32_t kLabelAboveHeight = 20;

// --- TDecorEntity ----------------------------------------------------------------------

class TDecorEntity : public TDPListEntity {
  ZN_CLASS(TDecorEntity, TDPListEntity)

 public:
  explicit TDecorEntity(TComponent* owner = nullptr);
  // Frees the children, then the control.
  ~TDecorEntity() override;

  // Nil before the entity is realised.
  TZnImagePanel* Panel() const { return panel_; }
  TDPProp& CaptionProp() const { return *caption_; }
  TDPProp& VisibilityProp() const { return *visibility_; }
  TDPProp& UnlockedProp() const { return *unlocked_; }
  TDPProp& BackColorProp() const { return *backColor_; }
  TDPProp& FontColorProp() const { return *fontColor_; }
  // The text as designed, kept while the caption slot drives the text.
  const std::string& DesignText() const { return designText_; }

  // The panel's text; empty before the entity is realised.
  std::string GetText() const;
  // Sets the text and marks it as set by the user.
  void SetText(std::string_view text);
  // Sets the text unless the user has set it.
  void SetLinkedText(std::string_view text);
  // Whether the user has set the text.
  bool IsTextSetByUser() const;

  void CreateControl() override;
  void DestroyControl() override;
  void PropChanged(TDPProp* prop) override;
  void UpdateRunState() override;

 protected:
  // The control was just made (hidden, with the decor options); a kind adds its own
  // defaults, those of a new entity only when fresh.
  virtual void InitPanel(TZnImagePanel& panel, bool fresh) {
    (void)panel;
    (void)fresh;
  }

 private:
  void FreePanel();

  TZnImagePanel* panel_ = nullptr;  // owned; freed with the control
  TDPProp* caption_ = nullptr;      // the slots belong to the property list
  TDPProp* visibility_ = nullptr;
  TDPProp* unlocked_ = nullptr;
  TDPProp* backColor_ = nullptr;
  TDPProp* fontColor_ = nullptr;
  std::string designText_;
};

class TDecorLabel : public TDecorEntity {
  ZN_CLASS(TDecorLabel, TDecorEntity)

 public:
  explicit TDecorLabel(TComponent* owner = nullptr) : TDecorEntity(owner) {}

 protected:
  void InitPanel(TZnImagePanel& panel, bool fresh) override;
};

class TDecorImage : public TDecorEntity {
  ZN_CLASS(TDecorImage, TDecorEntity)

 public:
  explicit TDecorImage(TComponent* owner = nullptr) : TDecorEntity(owner) {}
};

class TDecorPanel : public TDecorEntity {
  ZN_CLASS(TDecorPanel, TDecorEntity)

 public:
  explicit TDecorPanel(TComponent* owner = nullptr) : TDecorEntity(owner) {}

  // The owner entity's layout kind; 0 without an owner.
  int32_t GetLayoutKind() const override;

 protected:
  void InitPanel(TZnImagePanel& panel, bool fresh) override;
};

// --- TDecorShape -----------------------------------------------------------------------

class TDecorShape : public TDPListEntity {
  ZN_CLASS(TDecorShape, TDPListEntity)

 public:
  explicit TDecorShape(TComponent* owner = nullptr);
  ~TDecorShape() override;

  // Nil before the entity is realised.
  TZnShape* Shape() const { return shape_; }
  TDPProp& VisibilityProp() const { return *visibility_; }
  TDPProp& UnlockedProp() const { return *unlocked_; }

  void CreateControl() override;
  void DestroyControl() override;
  void PropChanged(TDPProp* prop) override;
  void UpdateRunState() override;

 private:
  void FreeShape();

  TZnShape* shape_ = nullptr;  // owned; freed with the control
  TDPProp* visibility_ = nullptr;
  TDPProp* unlocked_ = nullptr;
};

// --- TDecorEntityPlugin ----------------------------------------------------------------

class TDecorEntityPlugin : public TCoreClientPlugin {
  ZN_CLASS(TDecorEntityPlugin, TCoreClientPlugin)

 public:
  TDecorEntityPlugin();

  TDesignAction& CreatePanelAction() const { return *panelAction_; }
  TDesignAction& CreateImageAction() const { return *imageAction_; }
  TDesignAction& CreateLabelAction() const { return *labelAction_; }
  TDesignAction& CreateShapeAction() const { return *shapeAction_; }

  // Registers "CreatePanelAction" and "CreateShapeAction" with the session.
  void SessionStarted() override;

  // A new decor of the class under the session's selected entity, placed at the
  // selection's click point on the design grid, shown and focused; nil without a session
  // or a selected entity.
  TCustomScenarioEntity* CreateDecor(const TClassInfo& decorClass);

 private:
  TDesignAction* panelAction_ = nullptr;  // owned by the plug-in
  TDesignAction* imageAction_ = nullptr;
  TDesignAction* labelAction_ = nullptr;
  TDesignAction* shapeAction_ = nullptr;
};

// --- Linked labels ----------------------------------------------------------------------

// A new label under the field's owner entity (made with the field's owner component),
// realised, given the text as linked text, sized to its content, placed by the placement
// (kLabelLeft .. kLabelBelow) next to the field on the design grid, linked to the field as
// its slave and shown.
TDecorLabel* CreateLinkedLabel(TCustomScenarioEntity& field, std::string_view text, int32_t placement);

// Start-up: the published properties, the four classes in the scenario entity registry
// (label, image, panel, shape) and the plug-in in the plug-in registry.
void RegisterDecor();
void UnregisterDecor();

}  // namespace zn
