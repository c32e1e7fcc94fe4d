// The property object, the windowless element and the panel's stored properties.
//
// Stored form (named values of TComponentSaver, each key once, sorted by the saver):
//   "BoundsRect"   raw, 16 bytes: left, top, right, bottom as int32 little-endian; with
//                  option 0x100000 moved to (0, 0); absent with option 0x200000
//   "Color", "FrameColor1", "FrameColor2", "FrameWidth"   INT
//   "Frame", "Sides"   FLAGS, 1 byte (the frame style's ordinal; the side bits)
//   "Cursor"       STR, the cursor's name
//   "Transparent"  BOOL, option 0x2
//   "SkinType"     INT, only when SkinTypeStored
//   "AlignClient"  BOOL, only when set; an absent key reads as false
//   "Anchors"      FLAGS, 1 byte (left, top, right, bottom as bits 0-3), only when not
//                  left and top
// Reading goes in the same order through the setters, so a key that fails leaves the
// ones before it applied.
#include "controls/core/ZnControls.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

uint8_t ReadByteSet(PCell cell) {
  uint8_t value = 0;
  CellReadBuffer(cell, &value, 1);
  return value;
}

PCell ByteSetToCell(uint8_t value) { return FlagsToCell(&value, 1); }

}  // namespace

// --- TZnProperties ------------------------------------------------------------------------

TZnProperties::TZnProperties(TObject* owner) : owner_(owner) {}

TZnProperties::~TZnProperties() = default;

bool TZnProperties::GetVisible() const {
  if (auto* panel = dynamic_cast<const TZnCustomPanel*>(owner_)) return panel->Visible();
  return (flags_ & 1) != 0;
}

void TZnProperties::SetVisible(bool value) {
  if (value == GetVisible()) return;
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(owner_)) {
    panel->SetVisible(value);
    return;
  }
  Changing(pcVisible);
  flags_ = value ? 1 : 0;
  Changed(pcVisible);
}

void TZnProperties::SetParent(TObject* parent) {
  if (parent == parent_) return;
  Changing(pcParent);
  TObject* old = parent_;
  parent_ = parent;
  try {
    Changed(pcParent);
  } catch (...) {
    parent_ = old;
    throw;
  }
}

void TZnProperties::Changing(uint8_t kind) {
  if (auto* element = dynamic_cast<TZnObject*>(owner_)) element->PropertiesChanging(kind);
}

void TZnProperties::Changed(uint8_t kind) {
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(owner_)) {
    panel->PropertiesChanged(kind);
  } else if (auto* element = dynamic_cast<TZnObject*>(owner_)) {
    element->PropertiesChanged(kind);
  }
}

int32_t TZnProperties::GetIndex() const {
  auto* control = dynamic_cast<const TWinControl*>(owner_);
  if (control == nullptr || control->Parent() == nullptr) return 0;
  const TWinControl* parent = control->Parent();
  for (int32_t i = 0; i < parent->ControlCount(); ++i)
    if (parent->Controls(i) == control) return i + 1;
  return 0;
}

void TZnProperties::SaveProps(TObjMaker& block) {
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(owner_)) panel->SaveProps(block);
}

void TZnProperties::LoadProps(TObjMaker& block) {
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(owner_)) panel->LoadProps(block);
}

// --- TZnObject --------------------------------------------------------------------------------

TZnObject::TZnObject() = default;

TZnObject::~TZnObject() {
  if (properties_ != nullptr) {
    if (properties_->OnDestroy) properties_->OnDestroy(this);
    properties_.reset();
  }
  data_.reset();
}

TZnProperties& TZnObject::Properties() {
  if (properties_ == nullptr) properties_ = CreateProperties();
  return *properties_;
}

std::unique_ptr<TZnProperties> TZnObject::CreateProperties() {
  return std::make_unique<TZnProperties>(this);
}

void TZnObject::Load(TObjMaker& block) {
  loading_ = true;
  try {
    LoadProps(block);
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
}

void TZnObject::Save(TObjMaker& block) { SaveProps(block); }

// --- The panel's stored properties -----------------------------------------------------------

void TZnCustomPanel::SaveProps(TObjMaker& block) {
  TComponentSaver saver(block);
  if ((options_ & opNoStoreBounds) == 0) {
    TRect r = BoundsRect();
    if ((options_ & opStoreSizeOnly) != 0) r = OffsetRect(r, -r.Left, -r.Top);
    saver.WriteValue("BoundsRect", RectToCell(r));
  }
  saver.WriteValue("Color", IntToCell(static_cast<int32_t>(Color())));
  saver.WriteValue("Frame", ByteSetToCell(frame_));
  saver.WriteValue("FrameColor1", IntToCell(static_cast<int32_t>(frameColor1_)));
  saver.WriteValue("FrameColor2", IntToCell(static_cast<int32_t>(frameColor2_)));
  saver.WriteValue("FrameWidth", IntToCell(frameWidth_));
  saver.WriteValue("Sides", ByteSetToCell(sides_));
  saver.WriteValue("Cursor", StrToCell(cursor_->Name()));
  saver.WriteValue("Transparent", BoolToCell(Transparent() ? -1 : 0));
  if (SkinTypeStored) saver.WriteValue("SkinType", IntToCell(skinType_));
  if (alignClient_) saver.WriteValue("AlignClient", BoolToCell(-1));
  if (Anchors() != kDefaultAnchors) saver.WriteValue("Anchors", ByteSetToCell(Anchors()));
}

void TZnCustomPanel::LoadProps(TObjMaker& block) {
  TComponentSaver saver(block);
  if ((options_ & opNoStoreBounds) == 0) {
    if (PCell cell = saver.ReadValue("BoundsRect")) {
      TRect r = CellToRect(cell);
      if ((options_ & opStoreSizeOnly) != 0) r = OffsetRect(r, Left() - r.Left, Top() - r.Top);
      SetBoundsRect(r);
    }
  }
  if (PCell cell = saver.ReadValue("Color")) SetColor(static_cast<TColor>(CellToInt(cell)));
  if (PCell cell = saver.ReadValue("Frame")) {
    const uint8_t style = ReadByteSet(cell);
    // A style the frame does not have would paint nothing known.
    if (style >= kFrameStyleCount) RaiseError("Недопустимый стиль рамки"_cp);
    SetFrame(static_cast<TFrameStyle>(style));
  }
  if (PCell cell = saver.ReadValue("FrameColor1")) SetFrameColor1(static_cast<TColor>(CellToInt(cell)));
  if (PCell cell = saver.ReadValue("FrameColor2")) SetFrameColor2(static_cast<TColor>(CellToInt(cell)));
  if (PCell cell = saver.ReadValue("FrameWidth")) SetFrameWidth(CellToInt(cell));
  if (PCell cell = saver.ReadValue("Sides")) SetSides(ReadByteSet(cell));
  if (PCell cell = saver.ReadValue("Cursor")) cursor_->SetName(CellToStr(cell));
  if (PCell cell = saver.ReadValue("Transparent")) SetTransparent(CellToBool(cell, false));
  if (PCell cell = saver.ReadValue("SkinType")) {
    SkinTypeStored = true;
    SetSkinType(static_cast<uint8_t>(CellToInt(cell)));
  }
  PCell alignClient = saver.ReadValue("AlignClient");
  SetAlignClient(alignClient != nullptr && CellToBool(alignClient, false));
  if (PCell cell = saver.ReadValue("Anchors")) SetAnchors(ReadByteSet(cell));
}

}  // namespace zn
