// Context menus with the control set's look: an owner-drawn popup menu whose items keep
// their picture in an image container and their caption and shortcut texts in text
// containers, and paint themselves into an off-screen bitmap (a grey image column, the
// caption, the shortcut at the right, the current skin's item look for the selected
// item, thin separator lines and bold section headers).
//
// The native caption of an item is empty, or "-" for a separator; what the user sees is
// drawn from the containers. An item is enabled exactly when it is neither header nor
// separator, unless its action says otherwise. The shortcut container uses the caption's
// font object, so a header's bold caption makes its shortcut bold too.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Menus.h"
#include "controls/widgets/ZnTextContainer.h"

namespace zn {

class TZnMenuItem;

class TZnPopupMenu : public TPopupMenu {
  ZN_CLASS(TZnPopupMenu, TPopupMenu)

 public:
  explicit TZnPopupMenu(TComponent* owner = nullptr);

  // The only item that is visible, enabled and has an action or a click handler, sub-menus
  // included; nullptr when there is none or more than one.
  TMenuItem* SingleActiveItem() const;
};

class TZnMenuActionLink : public TZnCustomMenuActionLink {
 public:
  void SetImageName(std::string_view name) override;
};

class TZnMenuItem : public TMenuItem {
  ZN_CLASS(TZnMenuItem, TMenuItem)

 public:
  explicit TZnMenuItem(TComponent* owner = nullptr);
  ~TZnMenuItem() override;

  // Under a popup menu (its root items) or a menu item; another parent raises EAbort
  // "Передан неверный родитель" and nothing is made. The image is taken over.
  static TZnMenuItem* CreateItem(TObject* parent, TNotifyEvent onClick, std::string_view caption,
                                 std::unique_ptr<TZnImage> image);
  static TZnMenuItem* CreateWithImageName(TObject* parent, TNotifyEvent onClick, std::string_view caption,
                                          std::string_view imageName);
  static TZnMenuItem* CreateForAction(TObject* parent, TCustomAction* action);
  static TZnMenuItem* CreateHeader(TObject* parent, std::string_view caption);
  static TZnMenuItem* CreateSeparator(TObject* parent);

  // Only switched on; setting the current value does nothing.
  void SetHeader(bool header);
  bool IsHeader() const { return header_; }
  bool IsSeparator() const { return (kind_ & kSeparator) != 0; }

  TZnImageContainer& ImageContainer() { return image_; }
  TZnTextContainer& CaptionContainer() { return caption_; }
  TZnTextContainer& ShortCutContainer() { return shortCut_; }
  int32_t ImageColumnWidth() const { return imageColumn_; }
  TColor Background() const { return background_; }

  void MeasureItem(TCanvas& canvas, int32_t& width, int32_t& height) override;
  void AdvancedDrawItem(TCanvas& canvas, const TRect& rect, uint32_t state) override;
  // The action must be a TZnCustomAction (else the invalid-cast error).
  void ActionChange(TCustomAction* action) override;

 protected:
  std::unique_ptr<TMenuActionLink> CreateActionLink() override;

 private:
  static constexpr uint8_t kHeader = 1;
  static constexpr uint8_t kSeparator = 2;

  void ContainerChanged();
  void UpdateEnabled();
  void DrawBackground(TCanvas& canvas, const TRect& item, const TRect& column, const TRect& text, bool selected);
  void DrawTexts(TCanvas& canvas, TRect text);

  TZnImageContainer image_;
  TZnTextContainer caption_;
  TZnTextContainer shortCut_;
  int32_t imageColumn_ = 30;
  uint8_t kind_ = 0;
  TColor background_ = 0xFFFFFF;
  bool header_ = false;
  std::string seenText_;
};

}  // namespace zn
