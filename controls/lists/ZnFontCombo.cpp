// The font combo box.
#include "controls/lists/ZnFontCombo.h"

#include <algorithm>
#include <memory>

#include "controls/platform/Fonts.h"
#include "controls/widgets/ZnStoredTexts.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "session/transport/AppSignals.h"

namespace zn {

namespace {

constexpr int32_t kRecentShown = 10;
constexpr int32_t kFontSize = 10;
// The data value of the entry that lists every font.
constexpr intptr_t kMoreFontsData = 1;

// Gives the text container a font of its own (a copy of the source when given).
TZnFont& OwnFont(TZnTextContainer& text, const TZnFont* source) {
  auto font = std::make_unique<TZnFont>();
  if (source != nullptr) font->Assign(*source);
  TZnFont* own = font.release();
  text.SetFont(own);  // frees the previous font when it was the container's own
  text.FontOwned = true;
  return *own;
}

}  // namespace

TFontCombobox::TFontCombobox(TComponent* owner) : TZnComboBox(owner) {}

TFontCombobox::~TFontCombobox() {
  MarkDestroying();
  reopenPending_ = false;
}

const std::string& TFontCombobox::MoreFontsText() {
  static const std::string text = "Еще шрифты >>>"_cp;
  return text;
}

bool TFontCombobox::IsInstalled(std::string_view name) const {
  const std::vector<std::string>& fonts = ScreenFonts();
  return std::find(fonts.begin(), fonts.end(), name) != fonts.end();
}

TZnTreeItem* TFontCombobox::AddFontItem(std::string_view name) {
  TZnTreeItem* item = AddItem(name, "", 0);
  TZnTextContainer& text = item->GetText();
  TZnFont* font = text.FontOwned ? text.Font() : nullptr;
  if (font == nullptr) {
    font = &OwnFont(text, nullptr);
    font->SetSize(kFontSize);
  }
  font->SetName(name);
  return item;
}

void TFontCombobox::LoadRecent() {
  TConfigStore store("FontComboBox");
  PCell cell = store.ReadCell("LastFonts");
  if (cell == nullptr) return;
  recent_ = SplitNameLines(CellToStr(cell));
}

void TFontCombobox::SaveRecent() {
  if (!Dirty) return;
  if (!recent_.empty()) {
    TConfigStore store("FontComboBox");
    store.WriteCell("LastFonts", StrToCell(JoinNameLines(recent_)));
  }
  Dirty = false;
}

void TFontCombobox::FillFonts() {
  LoadRecent();
  // The lock and the detached change event hold until the end, also on failure.
  struct TRefill {
    TFontCombobox& Combo;
    TZnNotifyHandler Saved;
    explicit TRefill(TFontCombobox& combo) : Combo(combo), Saved(std::move(combo.OnItemChange)) {
      Combo.OnItemChange = nullptr;
      ++Combo.refillLock_;
    }
    ~TRefill() {
      --Combo.refillLock_;
      Combo.OnItemChange = std::move(Saved);
    }
    TRefill(const TRefill&) = delete;
    TRefill& operator=(const TRefill&) = delete;
  } refill(*this);

  const std::string caption = Selected() != nullptr ? Selected()->GetText().Text() : std::string();
  Clear();
  if (recent_.empty()) AllFontsMode = true;
  if (AllFontsMode) {
    // A copy: the list may be read again while entries are made.
    const std::vector<std::string> fonts = ScreenFonts();
    for (const std::string& name : fonts) AddFontItem(name);
  } else {
    int32_t added = 0;
    for (size_t i = recent_.size(); i-- > 0;) {
      if (added < kRecentShown && IsInstalled(recent_[i])) {
        AddFontItem(recent_[i]);
        ++added;
        continue;
      }
      recent_.erase(recent_.begin() + static_cast<std::ptrdiff_t>(i));
      Dirty = true;
    }
    AddItem(MoreFontsText(), "", kMoreFontsData);
  }
  if (!caption.empty()) SelectByText(caption);
  SaveRecent();
}

void TFontCombobox::DropDown() {
  if (Items().Count() == 0 || !AllFontsMode) FillFonts();
  TZnComboBox::DropDown();
}

void TFontCombobox::ReopenPosted(TObject*, TObject* sender, intptr_t) {
  // The combo box may have gone before the deferred call ran: only a live one whose call
  // is pending opens.
  const std::vector<TZnCustomPanel*>& live = LivePanels();
  auto* panel = dynamic_cast<TZnCustomPanel*>(sender);
  if (panel == nullptr || std::find(live.begin(), live.end(), panel) == live.end()) return;
  auto* combo = dynamic_cast<TFontCombobox*>(panel);
  if (combo == nullptr || !combo->reopenPending_ || combo->IsDestroyingControl()) return;
  combo->reopenPending_ = false;
  if (!combo->IsDroppedDown()) combo->DropDown();
}

void TFontCombobox::ListItemChosen() {
  TZnCustomTreeItem* focused = List().FocusedItem();
  if (focused == nullptr || focused->TagObject != kMoreFontsData) {
    TZnComboBox::ListItemChosen();
    return;
  }
  AllFontsMode = true;
  CloseUp();
  FillFonts();
  reopenPending_ = true;
  AppSignals().PostSignal(TSignalHandler{&TFontCombobox::ReopenPosted, nullptr}, this);
}

void TFontCombobox::Remember(const std::string& name) {
  auto found = std::find(recent_.begin(), recent_.end(), name);
  if (found != recent_.end()) recent_.erase(found);
  recent_.push_back(name);
  Dirty = true;
  AllFontsMode = false;
  SaveRecent();
}

void TFontCombobox::SelectionChanged() {
  if (refillLock_ > 0) return;
  ++refillLock_;
  try {
    TZnComboBox::SelectionChanged();
    TZnTreeItem* item = Selected();
    // The entry that lists every font is no font: the recent list keeps out of it.
    if (item != nullptr && item->TagObject != kMoreFontsData) {
      const std::string name = item->GetText().Text();
      OwnFont(Text(), item->GetText().Font());
      Text().SetText(name);
      ArrangeContent();
      Invalidate();
      Remember(name);
    }
  } catch (...) {
    --refillLock_;
    throw;
  }
  --refillLock_;
}

void TFontCombobox::SelectByText(std::string_view text) {
  if (TZnTreeItem* item = FindByText(text)) {
    SetItemIndex(item->GetIndex());
    return;
  }
  if (text.empty()) return;
  TZnTreeItem* item = AddFontItem(text);
  item->SetIndex(0);
  SetItemIndex(0);
}

}  // namespace zn
