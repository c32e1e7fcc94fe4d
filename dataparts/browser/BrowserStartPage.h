// The browser's start page ("start:"): four link tiles to the main pages. A left click on
// a tile opens its address in the same tab; a right click without modifier keys shows the
// link menu for it.
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "dataparts/browser/Browser.h"

namespace zn {

class TZnButton;
struct TZnClickRecord;

class TBrowserStartPage : public TBrowserCustom {
  ZN_CLASS(TBrowserStartPage, TBrowserCustom)

 public:
  explicit TBrowserStartPage(TComponent* owner = nullptr) : TBrowserCustom(owner) {}

  static std::string GetScheme() { return "start"; }
  // The parameters are ignored.
  TControl* CreatePage(std::string_view params, TWinControl* parent) override;
  std::string GetCaption() override;
  std::string GetImage() override { return "types\\bookmark"; }

  // A tile of the current layout: an 80 x 80 flat button showing the image, its hint the
  // address, over a label with the caption.
  TZnButton* AddLinkTile(std::string_view imageName, std::string_view caption, std::string_view address);
  // Opens the tile's address in the current tab.
  void LinkClick(TObject* sender);
  // A right click without modifier keys shows the link menu for the tile's address.
  void LinkMouseClick(TObject* sender, const TZnClickRecord& record);
};

void RegisterBrowserStartPage();

}  // namespace zn
