// The font combo box: a combo box for choosing a font name, each entry drawn in its own
// typeface.
//
// By default the list shows the fonts chosen most recently, newest first, at most ten
// (names no longer installed and older ones leave the recent list), then the entry
// "Еще шрифты >>>" (data 1), which switches the list to every installed font (the window
// layer's screen font list) and opens it again once the current message is done. An
// empty recent list shows every font. Choosing a font puts it at the end (newest) of the
// recent list, which is written at once to the configuration store "FontComboBox", value
// "LastFonts": a STR cell of the names, oldest first, each line ended by CR LF.
//
// Invariant: while the refill lock is above 0 (the list being rebuilt) a selection
// change neither fires OnItemChange nor touches the recent list.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/widgets/ZnComboBox.h"

namespace zn {

class TFontCombobox : public TZnComboBox {
  ZN_CLASS(TFontCombobox, TZnComboBox)

 public:
  explicit TFontCombobox(TComponent* owner = nullptr);
  ~TFontCombobox() override;

  // The entry that switches the list to every installed font.
  static const std::string& MoreFontsText();

  bool AllFontsMode = false;
  bool Dirty = false;
  // Oldest first.
  const std::vector<std::string>& RecentFonts() const { return recent_; }
  int32_t RefillLock() const { return refillLock_; }

  // Rebuilds the entries from the stored recent list (or every installed font).
  void FillFonts();
  // A font entry at the end: data 0 and a font of its own of size 10 with the name.
  TZnTreeItem* AddFontItem(std::string_view name);
  // The stored list replaces the recent list when there is one.
  void LoadRecent();
  // Only when Dirty: writes a non-empty recent list; Dirty is cleared either way.
  void SaveRecent();

  void DropDown() override;
  void ListItemChosen() override;
  void SelectionChanged() override;
  // A text no entry has (other than the empty one) becomes the first entry, selected.
  void SelectByText(std::string_view text) override;

 private:
  static void ReopenPosted(TObject* self, TObject* sender, intptr_t param);
  bool IsInstalled(std::string_view name) const;
  void Remember(const std::string& name);

  std::vector<std::string> recent_;
  int32_t refillLock_ = 0;
  // A deferred reopening is posted and not yet run.
  bool reopenPending_ = false;
};

}  // namespace zn
