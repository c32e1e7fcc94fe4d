/*
 * Turns key codes into shortcut values and texts and back, and keeps the two-way connection
 * between an action and its links. A setter that really alters a value calls Change, which tells
 * the registered links first and OnChange last. Both sides hold plain pointers to each other, so
 * registration, unregistration and the two destructors must stay in step: whichever side goes
 * first clears the other's pointer.
 */
#include "controls/platform/Actions.h"

#include <algorithm>
#include <utility>

#include "controls/platform/Messages.h"
#include "controls/platform/ShortCutText.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

// --- Shortcuts --------------------------------------------------------------------------

TShortCut ShortCut(uint16_t key, uint8_t shift) {
  // The key is cut to its low byte because the modifiers occupy the high bits. Key 0x41 with Shift
  // and Ctrl gives 0x41 + 0x2000 + 0x4000 = 0x6041.
  TShortCut result = static_cast<TShortCut>(key & 0xFF);
  if ((shift & kShiftBit) != 0) result |= scShift;
  if ((shift & kCtrlBit) != 0) result |= scCtrl;
  if ((shift & kAltBit) != 0) result |= scAlt;
  return result;
}

namespace {

// Serves both directions of the text conversion; an empty result means the key has no name. Some
// names belong to two keys, such as "-" for VK_SUBTRACT and VK_OEM_MINUS.
std::string KeyName(uint8_t key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
  if (key >= VK_F1 && key < VK_F1 + 24) return "F" + std::to_string(key - VK_F1 + 1);
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return "Num " + std::to_string(key - VK_NUMPAD0);
  switch (key) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "PgUp";
    case VK_NEXT: return "PgDn";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Ins";
    case VK_DELETE: return "Del";
    case VK_MULTIPLY: return "*";
    case VK_ADD: return "+";
    case VK_SUBTRACT: return "-";
    case VK_DECIMAL: return ".";
    case VK_DIVIDE: return "/";
    case VK_OEM_1: return ";";
    case VK_OEM_PLUS: return "=";
    case VK_OEM_COMMA: return ",";
    case VK_OEM_MINUS: return "-";
    case VK_OEM_PERIOD: return ".";
    case VK_OEM_2: return "/";
    case VK_OEM_3: return "`";
    case VK_OEM_4: return "[";
    case VK_OEM_5: return "\\";
    case VK_OEM_6: return "]";
    case VK_OEM_7: return "'";
    default: return {};
  }
}

}  // namespace

std::string ShortCutToText(TShortCut shortCut) {
  const std::string name = KeyName(static_cast<uint8_t>(shortCut & 0xFF));
  if (name.empty()) return {};
  std::string text;
  if ((shortCut & scShift) != 0) text += "Shift+";
  if ((shortCut & scCtrl) != 0) text += "Ctrl+";
  if ((shortCut & scAlt) != 0) text += "Alt+";
  return text + name;
}

TShortCut TextToShortCut(std::string_view text) {
  TShortCut modifiers = 0;
  static constexpr std::pair<std::string_view, TShortCut> kModifiers[] = {
      {"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}};
  // Passes repeat until no prefix matches, so modifiers are accepted in any order and letter case.
  // A prefix is stripped only when something follows it: "Ctrl++" leaves "+", which names VK_ADD.
  for (bool found = true; found;) {
    found = false;
    for (const auto& [prefix, bit] : kModifiers)
      if (text.size() > prefix.size() && CompareText(text.substr(0, prefix.size()), prefix) == 0) {
        modifiers |= bit;
        text.remove_prefix(prefix.size());
        found = true;
      }
  }
  if (text.empty()) return 0;
  // The lowest key code with a matching name wins, so "-" reads back as VK_SUBTRACT and not
  // VK_OEM_MINUS.
  for (int32_t key = 1; key < 256; ++key)
    if (const std::string name = KeyName(static_cast<uint8_t>(key)); !name.empty() && CompareText(name, text) == 0)
      return static_cast<TShortCut>(key | modifiers);
  // Without a known key the modifiers already read are dropped too.
  return 0;
}

// --- Links --------------------------------------------------------------------------------

TBasicActionLink::~TBasicActionLink() { SetAction(nullptr); }

void TBasicActionLink::SetAction(TCustomAction* action) {
  if (action == action_) return;
  if (action_ != nullptr) action_->UnregisterLink(this);
  action_ = action;
  if (action_ != nullptr) action_->RegisterLink(this);
}

// --- Actions ------------------------------------------------------------------------------

TCustomAction::TCustomAction(TComponent* owner) : TComponent(owner) {}

TCustomAction::~TCustomAction() {
  // The links outlive the action only as empty links.
  for (TBasicActionLink* link : clients_) link->action_ = nullptr;
  // Each link's pointer is cleared directly, without SetAction, which would erase from the list
  // being walked.
  clients_.clear();
}

void TCustomAction::RegisterLink(TBasicActionLink* link) {
  if (std::find(clients_.begin(), clients_.end(), link) == clients_.end()) clients_.push_back(link);
}

void TCustomAction::UnregisterLink(TBasicActionLink* link) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), link), clients_.end());
}

void TCustomAction::Change() {
  // A link may drop itself while it is told: walk a copy.
  const std::vector<TBasicActionLink*> links = clients_;
  for (TBasicActionLink* link : links) {
    // A link told earlier may have destroyed this one; its pointer in the copy would then dangle,
    // so membership is checked again before the call.
    if (std::find(clients_.begin(), clients_.end(), link) != clients_.end()) link->Changed();
  }
  if (OnChange) OnChange(this);
}

// Unlike the other setters this one tells nobody, because Change is not called.
void TCustomAction::SetName(std::string_view name) { name_ = name; }

void TCustomAction::SetCaption(std::string_view caption) {
  // The equality test in the setters keeps an unchanged value from setting off a round of
  // notifications.
  if (caption == caption_) return;
  caption_ = caption;
  Change();
}

void TCustomAction::SetHint(std::string_view hint) {
  if (hint == hint_) return;
  hint_ = hint;
  Change();
}

void TCustomAction::SetCategory(std::string_view category) {
  if (category == category_) return;
  category_ = category;
  Change();
}

void TCustomAction::SetShortCut(TShortCut shortCut) {
  if (shortCut == shortCut_) return;
  shortCut_ = shortCut;
  Change();
}

void TCustomAction::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Change();
}

void TCustomAction::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Change();
}

void TCustomAction::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Change();
}

void TCustomAction::SetAutoCheck(bool autoCheck) {
  if (autoCheck == autoCheck_) return;
  autoCheck_ = autoCheck;
  Change();
}

bool TCustomAction::Execute() {
  // The flip comes before the handler, so the handler sees the new checked state, and it happens
  // even when there is no handler and the answer is false.
  if (autoCheck_) SetChecked(!checked_);
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

void TCustomAction::Assign(const TCustomAction& source) {
  if (&source == this) return;
  caption_ = source.caption_;
  hint_ = source.hint_;
  category_ = source.category_;
  shortCut_ = source.shortCut_;
  enabled_ = source.enabled_;
  visible_ = source.visible_;
  checked_ = source.checked_;
  autoCheck_ = source.autoCheck_;
  OnExecute = source.OnExecute;
  // The fields are copied directly, not through the setters, so the links are told once, after the
  // whole state is in place. The name, the links and OnChange stay this action's own.
  Change();
}

}  // namespace zn
